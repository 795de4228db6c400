/*
 * Lays out the settings dialog at pixel positions and carries values between its controls and a
 * TPlParam. The constructor builds and wires the controls and has FormCreate read the stored board
 * name; Execute then fills the controls, runs the dialog modally, and copies the values back and
 * saves them only when it was accepted. OkBtnClick stands before that acceptance and keeps the
 * dialog open while the editor name has a character CP932 lacks. The rows of DefNet_COMB and the
 * entries of nicks_ run in step, so a row number leads back to the nickname's own bytes.
 */
#include "dialogs/settings_dialog.h"

#include <QButtonGroup>
#include <QCheckBox>
#include <QComboBox>
#include <QFrame>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QRadioButton>

#include <algorithm>

#include "dialogs/byte_limit.h"
#include "dialogs/dialog_parts.h"
#include "platform/accessible_combo.h"
#include "platform/platform.h"
#include "settings/ini_file.h"
#include "text/bytes.h"

using dialogparts::MakeLabel;

namespace {

QCheckBox* MakeCheck(QWidget* parent, const char* name, const QString& caption, const QRect& r) {
  auto* c = new QCheckBox(caption, parent);
  c->setObjectName(QString::fromLatin1(name));
  c->setGeometry(r);
  return c;
}

// The height asked for is only a minimum: with 20 asked and a size hint of 26 the box becomes 26
// high, so code that places something below it must read geometry().
QComboBox* MakeList(QWidget* parent, const char* name, const QRect& r) {
  auto* c = new QComboBox(parent);
  c->setObjectName(QString::fromLatin1(name));
  c->setEditable(false);
  c->setGeometry(r.x(), r.y(), r.width(), std::max(r.height(), c->sizeHint().height()));
  return c;
}

// A group's title stands on the bevel's top line and hides it behind itself.
QLabel* GroupTitle(QWidget* parent, const char* name, const QString& text, const QPoint& at) {
  QLabel* l = MakeLabel(parent, name, text, parent->font(), QRect(at, QSize()));
  l->setAutoFillBackground(true);
  l->raise();
  return l;
}

}  // namespace

TPLcfg::TPLcfg(QWidget* parent) : QDialog(parent) {
  setObjectName(QStringLiteral("TPLcfg"));
  // Taller than laid out by the note under the editor box.
  dialogparts::FixedDialog(*this, QSize(346, 350), QStringLiteral("PLcfg"), true);
  const QFont form = font();

  Bevel1 = dialogparts::MakeBevel(this, "Bevel1", QRect(15, 12, 319, 109));
  Bevel2 = dialogparts::MakeBevel(this, "Bevel2", QRect(15, 132, 319, 79));
  Bevel3 = dialogparts::MakeBevel(this, "Bevel3", QRect(15, 222, 319, 87));
  Image1 = dialogparts::MakePicture(this, "Image1", QRect(21, 33, 32, 32));

  Label1 = GroupTitle(this, "Label1", tr("起動／終了時設定"), QPoint(24, 6));
  NetOpen_Chk = MakeCheck(this, "NetOpen_Chk", tr("起動時にＢＢＳ選択画面を表示する"), QRect(69, 27, 226, 17));
  Label2 = MakeLabel(this, "Label2", tr("起動時ＢＢＳ"), form, QRect(105, 51, 0, 0));
  DefNet_COMB = MakeList(this, "DefNet_COMB", QRect(189, 48, 106, 20));
  Label2->setBuddy(DefNet_COMB);
  NewLogOpen_Check =
      MakeCheck(this, "NewLogOpen_Check", tr("起動時に最新のファイルを読み込む"), QRect(69, 75, 226, 17));
  PLTSave_Check = MakeCheck(this, "PLTSave_Check", tr("終了時に表示位置を保存する"), QRect(69, 96, 226, 17));

  Label3 = GroupTitle(this, "Label3", tr("画面表示設定"), QPoint(24, 126));
  // A little smaller than the form's face, to end before the box at x 234.
  Label4 = MakeLabel(this, "Label4", tr("メッセージリストの表示位置"),
                     dialogparts::PixelFont(QStringLiteral("System"), 12), QRect(69, 147, 0, 0));
  ComboBox1 = MakeList(this, "ComboBox1", QRect(234, 144, 64, 20));
  Label4->setBuddy(ComboBox1);
  // The row numbers are the stored values: Execute writes the current row straight into TreePos,
  // so another order here would change what saved settings mean.
  ComboBox1->addItems({tr("上"), tr("左")});

  SBTNGroup = new QGroupBox(tr("ｽﾋﾟｰﾄﾞﾎﾞﾀﾝ"), this);
  SBTNGroup->setObjectName(QStringLiteral("SBTNGroup"));
  // Taller than laid out, down to the bevel's bottom line, so that the
  // items stand whole below the title in the face that stands in for the
  // fixed one.
  SBTNGroup->setGeometry(69, 169, 256, 42);
  SBTNItems = new QButtonGroup(this);
  const QString items[] = {tr("大"), tr("大＋文字"), tr("小")};
  // Three columns in the room the title leaves, laid out once the group's
  // style has said how much room that is.
  SBTNGroup->setFont(dialogparts::PixelFont(QStringLiteral("System"), 11));
  auto* columns = new QHBoxLayout(SBTNGroup);
  columns->setContentsMargins(8, 0, 4, 0);
  columns->setSpacing(2);
  for (int i = 0; i < 3; ++i) {
    auto* r = new QRadioButton(items[i], SBTNGroup);
    r->setObjectName(QStringLiteral("SBTNGroup%1").arg(i));
    columns->addWidget(r, 1);
    // The explicit id makes checkedId() return 0, 1 or 2, the value kept in ButtunSize; without
    // one Qt hands out negative ids.
    SBTNItems->addButton(r, i);
  }
  SBTNGroup->ensurePolished();
  columns->activate();

  Label5 = GroupTitle(this, "Label5", tr("ユーザアプリケーション"), QPoint(24, 216));
  Label6 = MakeLabel(this, "Label6", tr("使用するエディター名"), form, QRect(66, 237, 0, 0));
  // The boxes stand below their caption and the note below the boxes, as
  // far down as the face's line heights need; the frame, the buttons and
  // the dialog grow with them.
  const int boxTop = std::max(252, Label6->geometry().bottom() + 2);
  EditerName_TXT = new QLineEdit(this);
  EditerName_TXT->setObjectName(QStringLiteral("EditerName_TXT"));
  Label6->setBuddy(EditerName_TXT);
  EditerName_TXT->setGeometry(69, boxTop, 173, 19);
  EditerName_TXT->setPlaceholderText(tr("空欄: 内蔵エディター"));
  dialogparts::LimitCp932Bytes(EditerName_TXT, 255);
  EditerCharset_COMB = MakeList(this, "EditerCharset_COMB", QRect(246, boxTop, 76, 19));
  EditerCharset_COMB->addItems({QStringLiteral("UTF-8"), QStringLiteral("CP932")});
  EditerCharset_COMB->setToolTip(tr("外部エディターに渡すファイルの文字コード"));
  // QRect::bottom() is the last pixel row inside, so +2 leaves one free row: boxes at 252 and 26
  // high end at 277 and put the note at 279, while boxes 19 high end at 270 and the minimum of 274
  // holds.
  const int noteTop =
      std::max(274, std::max(EditerName_TXT->geometry().bottom(), EditerCharset_COMB->geometry().bottom()) + 2);
  platform::NameComboBox(EditerCharset_COMB, tr("エディターの文字コード"), EditerCharset_COMB->toolTip());
  Label7 = MakeLabel(this, "Label7",
                     tr("外部エディターは閉じるまで戻らない形で指定してください"
                                    "（gedit --wait、kate --block、code --wait など）"),
                     dialogparts::PixelFont(QStringLiteral("System"), 11), QRect(24, noteTop, 302, 33));
  Label7->setWordWrap(true);
  Label7->resize(302, std::max(33, Label7->heightForWidth(302)));
  // 222 is the bevel's own top. A note at 274 and 33 high has its bottom at 306, and 306 + 3 - 222
  // = 87 is the frame's first height. In that smallest case the buttons stand at 315 and the
  // dialog is 315 + 28 + 7 = 350 high.
  Bevel3->resize(319, std::max(87, Label7->geometry().bottom() + 3 - 222));
  const int buttonTop = std::max(315, Bevel3->geometry().bottom() + 6);

  OkBtn = dialogparts::MakeButton(this, "OkBtn", QStringLiteral("OK"), QRect(171, buttonTop, 82, 28));
  OkBtn->setDefault(true);
  CancelBtn = dialogparts::MakeButton(this, "CancelBtn", tr("キャンセル"), QRect(255, buttonTop, 82, 28));
  setFixedSize(346, std::max(350, buttonTop + 28 + 7));

  QWidget* order[] = {OkBtn,         CancelBtn,        NetOpen_Chk, EditerName_TXT, EditerCharset_COMB,
                      PLTSave_Check, NewLogOpen_Check, DefNet_COMB, ComboBox1,      SBTNItems->button(0)};
  for (std::size_t i = 0; i + 1 < std::size(order); ++i) setTabOrder(order[i], order[i + 1]);

  connect(NetOpen_Chk, &QCheckBox::toggled, this, [this] { NetOpen_ChkClick(); });
  connect(OkBtn, &QPushButton::clicked, this, [this] { OkBtnClick(); });
  connect(CancelBtn, &QPushButton::clicked, this, &QDialog::reject);
  FormCreate();
}

void TPLcfg::FormCreate() {
  // Execute preselects from this copy and not from p.DefNet; the copy stays as read here until
  // FormCreate is called again.
  settings::IniFile ini(settings::IniFileName());
  storedDefNet_ = ini.ReadString("PLT", "DefNet", "");
}

// Only the enabled state follows the check box; a disabled list keeps its row, and Execute still
// stores it.
void TPLcfg::NetOpen_ChkClick() { DefNet_COMB->setEnabled(!NetOpen_Chk->isChecked()); }

int TPLcfg::SBTNGroupIndex() const { return SBTNItems->checkedId(); }

// An index outside 0 to 2 leaves no button chosen, and SBTNGroupIndex then returns -1.
void TPLcfg::SetSBTNGroupIndex(int i) {
  if (i >= 0 && i < 3) {
    SBTNItems->button(i)->setChecked(true);
    return;
  }
  // An exclusive group cannot be emptied; for a moment it is not one.
  SBTNItems->setExclusive(false);
  for (QAbstractButton* b : SBTNItems->buttons()) b->setChecked(false);
  SBTNItems->setExclusive(true);
}

void TPLcfg::OkBtnClick() {
  const QString bad = dialogparts::FirstNonCp932(EditerName_TXT->text());
  if (!bad.isEmpty()) {
    platform::Ask(platform::MsgKind::Warning,
                  tr("「%1」は設定ファイル（シフトJIS）に書けない文字です").arg(bad), platform::Ok);
    EditerName_TXT->setFocus();
    return;
  }
  accept();
}

bool TPLcfg::Execute(settings::TPlParam& p) {
  DefNet_COMB->clear();
  nicks_ = p.BBSList;
  // The first match wins when nicknames differ only in ASCII case; -1 means no match.
  int selected = -1;
  for (std::size_t i = 0; i < nicks_.size(); ++i) {
    DefNet_COMB->addItem(platform::FromCp932(nicks_[i]));
    // Nicknames compare as the settings file compares its names.
    if (selected < 0 && text::AsciiIEquals(nicks_[i], storedDefNet_)) selected = static_cast<int>(i);
  }
  // Adding to an empty combo box makes Qt select the first row, so -1 has to be set explicitly;
  // otherwise an unknown stored name would turn into the first board on OK.
  DefNet_COMB->setCurrentIndex(selected);
  NetOpen_Chk->setChecked(p.OpenNet);
  // Setting the box to the state it already has emits no toggled signal, so the list's enabled
  // state is brought in line by hand.
  NetOpen_ChkClick();
  dialogparts::SetTextWhole(EditerName_TXT, platform::FromCp932(p.Editer));
  // Any value other than exactly "CP932" shows as UTF-8, and OK then stores "UTF-8".
  EditerCharset_COMB->setCurrentIndex(p.EditerCharset == "CP932" ? 1 : 0);
  PLTSave_Check->setChecked(p.PLFormParam);
  ComboBox1->setCurrentIndex(p.TreePos == 0 || p.TreePos == 1 ? p.TreePos : -1);
  // A stored 5 becomes 2, while a negative value passes through, clears all three buttons and is
  // stored as -1 on OK.
  SetSBTNGroupIndex(p.ButtunSize > 2 ? 2 : p.ButtunSize);
  NewLogOpen_Check->setChecked(p.NewFileOpen);

  dialogparts::CentreOnScreen(*this);
  OkBtn->setFocus();
  if (platform::RunModal(*this) != QDialog::Accepted) return false;

  p.OpenNet = NetOpen_Chk->isChecked();
  p.PLFormParam = PLTSave_Check->isChecked();
  p.Editer = text::Cut(platform::ToCp932(EditerName_TXT->text()), 255);
  p.EditerCharset = EditerCharset_COMB->currentIndex() == 1 ? "CP932" : "UTF-8";
  const int net = DefNet_COMB->currentIndex();
  // With no row chosen net is -1 and the name is stored empty; the test for that comes before the
  // cast, which would make -1 a huge index.
  p.DefNet = net >= 0 && net < static_cast<int>(nicks_.size()) ? nicks_[static_cast<std::size_t>(net)] : "";
  p.TreePos = static_cast<std::int16_t>(ComboBox1->currentIndex());
  p.ButtunSize = static_cast<std::int16_t>(SBTNGroupIndex());
  p.NewFileOpen = NewLogOpen_Check->isChecked();
  p.Save();
  return true;
}
