// Placement, fonts and colours, the tree pane splitter, the pop-up menus'
// enabling and the quoted clipboard copy.
#include <QAction>
#include <QEvent>
#include <QFrame>
#include <QMouseEvent>
#include <QPalette>
#include <QPlainTextEdit>
#include <QTextCursor>
#include <QTreeView>

#include "mainwin/pltform.h"
#include "mainwin/toolbar_button.h"
#include "mainwin/window_settings.h"
#include "settings/ini_file.h"
#include "platform/platform.h"
#include "text/bytes.h"

namespace {

// Hands Panel3's mouse events to the window's splitter handlers. While a
// button that went down on the pane is held, Qt keeps sending the moves and
// the release to the pane, wherever the mouse is.
class Panel3Filter : public QObject {
 public:
  explicit Panel3Filter(TPLTForm* form) : QObject(form), form_(form) {}

 protected:
  bool eventFilter(QObject* watched, QEvent* event) override {
    switch (event->type()) {
      case QEvent::MouseButtonPress: {
        auto* me = static_cast<QMouseEvent*>(event);
        QPoint p = me->position().toPoint();
        form_->Panel3MouseDown(me->button(), p.x(), p.y());
        break;
      }
      case QEvent::MouseMove: {
        auto* me = static_cast<QMouseEvent*>(event);
        QPoint p = me->position().toPoint();
        form_->Panel3MouseMove(p.x(), p.y());
        break;
      }
      case QEvent::MouseButtonRelease: {
        auto* me = static_cast<QMouseEvent*>(event);
        QPoint p = me->position().toPoint();
        form_->Panel3MouseUp(me->button(), p.x(), p.y());
        break;
      }
      default:
        break;
    }
    return QObject::eventFilter(watched, event);
  }

 private:
  TPLTForm* form_;
};

}  // namespace

void TPLTForm::InstallPanel3Filter() {
  if (!Panel3) return;
  Panel3->setMouseTracking(true);  // moves without a button set the cursor
  Panel3->installEventFilter(new Panel3Filter(this));
}

// ---- placement ------------------------------------------------------------

// The tree pane's extents travel with the placement: the pane comes back
// as wide (docked left) and as high (docked at the top) as it was left.
void TPLTForm::RestorePlacement(const settings::IniFile& ini) {
  const std::string section = metaObject()->className();
  winsettings::Placement current = winsettings::GetPlacement(*this);
  current.TreeWidth = treePaneWidth_;
  current.TreeHeight = treePaneHeight_;
  const winsettings::Placement p = winsettings::ReadPlacement(ini, section, current);
  winsettings::SetPlacement(*this, p);
  // A value the splitter would never give (10 pixels or less) is not taken.
  if (p.TreeWidth > 10) treePaneWidth_ = p.TreeWidth;
  if (p.TreeHeight > 10) treePaneHeight_ = p.TreeHeight;
  AlignRegions();
}

void TPLTForm::SavePlacement() {
  const std::string section = metaObject()->className();
  winsettings::Placement p = winsettings::GetPlacement(*this);
  p.TreeWidth = treePaneWidth_;
  p.TreeHeight = treePaneHeight_;
  winsettings::WritePlacement(section, p);
}

// ---- fonts and colours ----------------------------------------------------

void TPLTForm::ApplyFontSetting(const std::string& section, QWidget* target) {
  ApplyFontSetting(settings::IniFile(settings::IniFileName()), section, target);
}

void TPLTForm::ApplyFontSetting(const settings::IniFile& ini, const std::string& section, QWidget* target) {
  QFont font;  // starts without any style
  winsettings::LoadFontSetting(ini, section, font);
  target->setFont(font);
}

// Text and background are set as a pair, so that a stored text colour never
// stands on the desktop's background (black on a dark theme's near-black);
// left alone, both follow the desktop palette, also when it changes.
void TPLTForm::ApplyColours(const std::string& section, QWidget* target, bool storedBackground) {
  ApplyColours(settings::IniFile(settings::IniFileName()), section, target, storedBackground);
}

void TPLTForm::ApplyColours(const settings::IniFile& ini, const std::string& section, QWidget* target,
                            bool storedBackground) {
  const winsettings::AreaColours c = winsettings::LoadAreaColours(ini, section, storedBackground);
  if (c.chosen) SetColours(target, c.text, c.back);
}

void TPLTForm::SetColours(QWidget* target, const QColor& text, const QColor& back) {
  QPalette pal = target->palette();
  pal.setColor(QPalette::Text, text);
  pal.setColor(QPalette::Base, back);
  target->setPalette(pal);
}

void TPLTForm::FontSetting(QObject* sender) {
  QFont font = FontDialogFont;
  if (!platform::ChooseFont(this, font)) return;
  FontDialogFont = font;
  // The font dialog chooses no colour: the section keeps its stored one.
  // The stored font colour now stands in the section: the area shows it
  // with its background, as it will at the next start.
  if (sender == MemoFont) {
    Memo1->setFont(font);
    winsettings::SaveFontSetting("TPLTForm", font, winsettings::LoadFontColor("TPLTForm"));
    ApplyColours("TPLTForm", Memo1, true);
  } else if (sender == SigFont) {
    winsettings::SaveFontSetting("SigForm", font, winsettings::LoadFontColor("SigForm"));
  } else if (sender == TreeFont) {
    Outline1->setFont(font);
    winsettings::SaveFontSetting("FormTree", font, winsettings::LoadFontColor("FormTree"));
    ApplyColours("FormTree", Outline1, false);
  }
}

void TPLTForm::Color1Click(QObject* sender) {
  // The dialog opens on the colour the area has now.
  QColor color;
  if (sender == Color1) {
    color = Memo1->palette().color(QPalette::Base);
  } else if (sender == Color2) {
    const winsettings::AreaColours sig = winsettings::LoadAreaColours("SigForm", true);
    color = sig.chosen ? sig.back : palette().color(QPalette::Base);
  } else {
    return;
  }
  if (!platform::ChooseColor(this, color)) return;
  if (sender == Color1) {
    winsettings::SaveBackColor("TPLTForm", color);
    SetColours(Memo1, winsettings::LoadFontColor("TPLTForm"), color);
  } else if (sender == Color2) {
    winsettings::SaveBackColor("SigForm", color);
  }
}

// ---- splitter -------------------------------------------------------------

void TPLTForm::Panel3MouseDown(Qt::MouseButton, int x, int y) {
  if (TreePaneLeft()) {
    if (x > Panel3->width() - 4) Splitting = true;
  } else if (y > Panel3->height() - 4) {
    Splitting = true;
  }
}

void TPLTForm::Panel3MouseMove(int x, int y) {
  // Docked left the rule works on x, the pane's width and the window's
  // width; docked at the top on y and the heights.
  const bool left = TreePaneLeft();
  const int at = left ? x : y;
  if (Splitting) {
    const int window = left ? frameGeometry().width() : frameGeometry().height();
    if (at > 10 && at < window - 20) SetTreePaneExtent(at);
  } else if (at > (left ? Panel3->width() : Panel3->height()) - 4) {
    Panel3->setCursor(left ? Qt::SplitHCursor : Qt::SplitVCursor);
  } else {
    Panel3->unsetCursor();
  }
}

void TPLTForm::Panel3MouseUp(Qt::MouseButton, int, int) { Splitting = false; }

// ---- pop-up menus ---------------------------------------------------------

void TPLTForm::PopupMenu1Popup(QObject*) {
  const bool f = LogMess && LogMess->Board && LogMess->Board->BoardNo > 0;
  const bool readEnabled = BSBTN_NRead->isEnabled();
  const bool readDown = BSBTN_NRead->isChecked();
  K1->setEnabled((readEnabled && f) || BSBTN_FreePost->isChecked());
  K2->setEnabled(readDown && f);
  K5->setEnabled(readDown && f);
  K3->setEnabled(readDown);
  K4->setEnabled(readEnabled);
  K7->setEnabled(Memo1->textCursor().hasSelection());
}

// ---- clipboard copy -------------------------------------------------------

// Other programs of the desktop take text from the clipboard with the
// platform's own line ends: LF here, CR LF on Windows.
#ifdef Q_OS_WIN
constexpr const char* kClipboardLineEnd = "\r\n";
#else
constexpr const char* kClipboardLineEnd = "\n";
#endif

std::string TPLTForm::QuotedSelection() const {
  QTextCursor cursor = Memo1->textCursor();
  if (!cursor.hasSelection()) return {};
  const std::string prefix = PlParam ? PlParam->NetParam.INYOU : std::string(">");
  // The memo separates its lines with U+2029; a line may also hold CR or LF
  // characters of its own. Lines are split as text, so the bytes the memo
  // keeps as private-use characters come back unchanged.
  const QString sel = cursor.selectedText();
  std::string out;
  int start = 0;
  const int n = static_cast<int>(sel.size());
  while (start < n) {
    int end = start;
    while (end < n && sel[end] != QChar(0x2029) && sel[end] != QChar('\r') && sel[end] != QChar('\n')) ++end;
    std::string line = platform::ToCp932(sel.mid(start, end - start));
    out += text::Cut(prefix + text::Cut(line, 255), 255);
    out += kClipboardLineEnd;
    if (end >= n) break;
    start = end + ((sel[end] == QChar('\r') && end + 1 < n && sel[end + 1] == QChar('\n')) ? 2 : 1);
  }
  return out;
}

void TPLTForm::K7Click(QObject*) {
  if (!Memo1->textCursor().hasSelection()) return;
  platform::SetClipboardText(platform::FromCp932(QuotedSelection()));
}
