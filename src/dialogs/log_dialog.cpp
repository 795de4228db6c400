/*
 * Builds a fixed-size window by hand-placed geometry and animates an icon in it, with figures that
 * stand inside gaps of their captions. The constructor makes the widgets with empty counts and
 * starts the timer; ShowLogInfo then fills in the texts, measures again and runs the window
 * modally. A caption and its count are separate sibling labels, so FitCounts has to run after a
 * change to either count's text. VersionText must be set before ShowLogInfo, which reads it once.
 */
#include "dialogs/log_dialog.h"

#include <QFrame>
#include <QIcon>
#include <QLabel>
#include <QPainter>
#include <QPushButton>
#include <QTimer>
#include <qdrawutil.h>

#include <algorithm>

#include "dialogs/dialog_parts.h"
#include "platform/platform.h"

// Registers the resources compiled under the name pelto, which a static library would not do by
// itself. The macro declares a function, so it has to stand outside any namespace.
static void PeltoInitLogDlgResources() { Q_INIT_RESOURCE(pelto); }

using dialogparts::IconPicture;
using dialogparts::MakeLabel;
using dialogparts::PixelFont;

namespace {

// A panel with a lowered outer and a raised inner bevel.
class BevelPanel : public QFrame {
 public:
  using QFrame::QFrame;

 protected:
  // The second panel is inset by one pixel on each side, so the raised line lies just inside the
  // sunken one instead of painting over it. No fill brush is passed, which leaves the aqua
  // background as it is.
  void paintEvent(QPaintEvent* e) override {
    QFrame::paintEvent(e);
    QPainter p(this);
    qDrawShadePanel(&p, rect(), palette(), true, 1);
    qDrawShadePanel(&p, rect().adjusted(1, 1, -1, -1), palette(), false, 1);
  }
};

// A caption whose ideographic blanks leave a gap for a count ("未読数　　　個"):
// the text stays as laid out, and the gap is drawn at least as wide as
// asked, so that a count of any width stands in it whole.
class GapCaption : public QLabel {
 public:
  // gap_ stays 0 until SetGapWidth runs; painted before that, the unit would stand right against
  // the word.
  GapCaption(const QString& text, QWidget* parent) : QLabel(text, parent) {}

  // Both widths are measured with the font in force at the call, so a change of font needs a new
  // SetGapWidth.
  int WordWidth() const { return fontMetrics().horizontalAdvance(Before()); }
  int NaturalGap() const { return fontMetrics().horizontalAdvance(Gap()); }
  // The blanks' own width is the lower limit. The label itself grows but does not shrink again:
  // after a long count, a shorter one narrows the gap and leaves the label wide.
  void SetGapWidth(int pixels) {
    gap_ = std::max(pixels, NaturalGap());
    resize(std::max(width(), WordWidth() + gap_ + fontMetrics().horizontalAdvance(After())), height());
    update();
  }

 protected:
  // QLabel's own painting is left out on purpose, since it would draw the whole text with its
  // original blanks underneath. The baseline lies one ascent below the top, so the text is
  // top-aligned whatever alignment the label has.
  void paintEvent(QPaintEvent*) override {
    QPainter p(this);
    p.setPen(palette().color(QPalette::WindowText));
    const QFontMetrics fm = fontMetrics();
    const int base = fm.ascent();
    p.drawText(0, base, Before());
    p.drawText(WordWidth() + gap_, base, After());
  }

 private:
  qsizetype First() const { return text().indexOf(QChar(0x3000)); }
  qsizetype Last() const { return text().lastIndexOf(QChar(0x3000)); }
  QString Before() const { return text().left(First()); }
  QString Gap() const { return text().mid(First(), Last() - First() + 1); }
  QString After() const { return text().mid(Last() + 1); }

  int gap_ = 0;
};

}  // namespace

TLogDlg::TLogDlg(QWidget* parent) : QDialog(parent) {
  PeltoInitLogDlgResources();
  setObjectName(QStringLiteral("TLogDlg"));
  setFont(PixelFont(QStringLiteral("System"), 13));
  setFixedSize(321, 226);
  setWindowFlags(Qt::Dialog | Qt::MSWindowsFixedSizeDialogHint | Qt::WindowTitleHint | Qt::WindowCloseButtonHint);

  const QFont gothic13 = PixelFont(QStringLiteral("ＭＳ ゴシック"), 13);
  const QColor grey(128, 128, 128);

  Pl_ver = new BevelPanel(this);
  Pl_ver->setObjectName(QStringLiteral("Pl_ver"));
  Pl_ver->setGeometry(5, 5, 311, 188);
  {
    QPalette pal = Pl_ver->palette();
    pal.setColor(QPalette::Window, QColor(0, 255, 255));  // aqua
    pal.setColor(QPalette::WindowText, Qt::black);
    Pl_ver->setPalette(pal);
    Pl_ver->setAutoFillBackground(true);
  }

  // ProductName and Version get an empty rectangle because their texts are not known yet;
  // ShowLogInfo sets the texts and then calls adjustSize on both.
  ProductName = MakeLabel(Pl_ver, "ProductName", QString(), PixelFont(QStringLiteral("Arial"), 20), QRect(10, 7, 0, 0));
  Version = MakeLabel(Pl_ver, "Version", QString(), PixelFont(QStringLiteral("Arial"), 12), QRect(85, 13, 0, 0));
  // The caption is created before its count. Later siblings are stacked on top, so the count is
  // painted over the caption's gap and not hidden by it.
  Label1 = MakeCaption(Pl_ver, "Label1", tr("未読数　　　個"), gothic13, QRect(21, 45, 103, 16));
  MessMax_LB = MakeLabel(Pl_ver, "MessMax_LB", QString(), gothic13, QRect(66, 45, 31, 16),
                         Qt::AlignRight | Qt::AlignTop);
  Label2 = MakeCaption(Pl_ver, "Label2", tr("メール　　　通"), gothic13, QRect(21, 60, 94, 14));
  MailCount_LB = MakeLabel(Pl_ver, "MailCount_LB", QString(), gothic13, QRect(66, 60, 31, 13),
                           Qt::AlignRight | Qt::AlignTop);
  Label3 = MakeLabel(Pl_ver, "Label3", tr("フリーポスト"), gothic13, QRect(129, 45, 94, 14),
                     Qt::AlignRight | Qt::AlignTop);
  Label7 = MakeLabel(Pl_ver, "Label7", QString(), PixelFont(QStringLiteral("ＭＳ ゴシック"), 15),
                     QRect(235, 45, 54, 13), Qt::AlignRight | Qt::AlignTop);
  Label4 = MakeLabel(Pl_ver, "Label4", tr("アクセスログ"), gothic13, QRect(129, 60, 94, 14),
                     Qt::AlignRight | Qt::AlignTop);
  Label5 = MakeLabel(Pl_ver, "Label5", tr("新規ファイル"), gothic13, QRect(129, 75, 94, 14),
                     Qt::AlignRight | Qt::AlignTop);
  // Label4 and Label5 have no value label beside them, unlike Label3, whose value is Label7.
  for (QLabel* l : {Label4, Label5}) {
    QPalette pal = l->palette();
    pal.setColor(QPalette::WindowText, grey);
    l->setPalette(pal);
  }
  ProgramIcon = new QLabel(Pl_ver);
  ProgramIcon->setObjectName(QStringLiteral("ProgramIcon"));
  ProgramIcon->setGeometry(53, 101, 44, 41);
  // Scaling makes a pixmap of any size fill the 44 by 41 label. The label is in no layout, so
  // Timer1Timer can move it freely.
  ProgramIcon->setScaledContents(true);
  Label6 = MakeLabel(Pl_ver, "Label6", tr("BBS のログをオフラインで読み書きするリーダー"),
                     PixelFont(QStringLiteral("Arial"), 13), QRect(6, 150, 301, 19), Qt::AlignHCenter | Qt::AlignTop);
  Label6->setWordWrap(true);

  // Both counts are still empty here, so the seven-digit minimum decides the gaps.
  FitCounts();

  OKBtn = new QPushButton(QStringLiteral("OK"), this);
  OKBtn->setObjectName(QStringLiteral("OKBtn"));
  OKBtn->setGeometry(121, 195, 77, 27);
  OKBtn->setFont(gothic13);
  OKBtn->setIcon(QIcon(QStringLiteral(":/check.svg")));
  OKBtn->setDefault(true);
  connect(OKBtn, &QPushButton::clicked, this, &QDialog::accept);
  OKBtn->setFocus();

  // The timer runs from construction on, not just while the window is shown, so the icon may have
  // left its starting place before ShowLogInfo is called.
  Timer1 = new QTimer(this);
  Timer1->setInterval(500);
  connect(Timer1, &QTimer::timeout, this, &TLogDlg::Timer1Timer);
  Timer1->start();
}

// The counts are set before FitCounts, which measures their texts, and everything is in place
// before RunModal, which returns when the window is closed.
void TLogDlg::ShowLogInfo(int unread, int mails, bool freePost) {
  const QString title = platform::TitleFor(platform::MsgKind::Plain);
  MailCount_LB->setText(QString::number(mails));
  MessMax_LB->setText(QString::number(unread));
  Label7->setText(freePost ? tr("有り") : tr("無し"));
  setWindowTitle(QStringLiteral("About ") + title);
  ProductName->setText(title);
  ProductName->adjustSize();
  Version->setText(QStringLiteral("Version ") + platform::FromCp932(VersionText));
  Version->adjustSize();
  ProgramIcon->setPixmap(IconPicture(ProgramIcon->size()));
  FitCounts();
  dialogparts::CentreOnScreen(*this);
  OKBtn->setFocus();
  platform::RunModal(*this);
}

// A caption with a gap for its count, placed as MakeLabel places a label.
QLabel* TLogDlg::MakeCaption(QWidget* parent, const char* name, const QString& text, const QFont& font, const QRect& r) {
  // The height is raised to the font's line height where the rectangle is lower, or the bottom of
  // the glyphs would be cut off.
  auto* l = new GapCaption(text, parent);
  l->setObjectName(QString::fromLatin1(name));
  l->setFont(font);
  l->setGeometry(r.x(), r.y(), r.width(), std::max(r.height(), l->fontMetrics().height()));
  return l;
}

// The count stands right-aligned in its caption's gap, as wide as its text
// and never narrower than seven digits; the gap widens to hold it.
void TLogDlg::FitCount(QLabel* captionLabel, QLabel* count) {
  // The cast is unchecked: captionLabel must come from MakeCaption, as Label1 and Label2 do.
  auto* caption = static_cast<GapCaption*>(captionLabel);
  const QFontMetrics fm = count->fontMetrics();
  // With 7-pixel digits, a 39-pixel word and the caption at x 21, a short count gets the width 49
  // + 2 = 51 and the gap 6 + 51 + 2 = 59. The count then starts at 21 + 39 + 59 - 2 - 51 = 66.
  const int width =
      std::max(fm.horizontalAdvance(count->text()), fm.horizontalAdvance(QStringLiteral("0000000"))) + 2;
  // The room the fixed places leave: 6 pixels after the word, 2 before
  // the unit.
  caption->SetGapWidth(6 + width + 2);
  // Repeats the limit that SetGapWidth applies. The two must agree, or the count would no longer
  // end 2 pixels before the unit.
  const int gap = std::max(6 + width + 2, caption->NaturalGap());
  count->setGeometry(caption->x() + caption->WordWidth() + gap - 2 - width, count->y(), width,
                     count->height());
}

void TLogDlg::FitCounts() {
  FitCount(Label1, MessMax_LB);
  FitCount(Label2, MailCount_LB);
}

void TLogDlg::Timer1Timer() {
  // The jump is made before the step, so x 150 is followed by 51, not 50. From 53 the icon walks
  // up to 150 and then repeats 51 to 150, 100 ticks or about 50 seconds a round.
  QPoint p = ProgramIcon->pos();
  if (p.x() >= 150) p.setX(50);
  p.setX(p.x() + 1);
  ProgramIcon->move(p);
}
