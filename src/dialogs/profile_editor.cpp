#include "dialogs/profile_editor.h"

#include <QCheckBox>
#include <QComboBox>
#include <QFrame>
#include <QIntValidator>
#include <QLabel>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QRegularExpression>
#include <QSignalBlocker>
#include <QTabBar>

#include "dialogs/byte_limit.h"
#include "dialogs/dialog_parts.h"
#include "mainwin/pltform.h"
#include "platform/platform.h"
#include "settings/nick_check.h"
#include "settings/pl_param.h"
#include "settings/settings_location.h"
#include "text/bytes.h"

using dialogparts::MakeButton;
using dialogparts::MakeLabel;
using dialogparts::PixelFont;

namespace {

const char* const kNewTab = QT_TRANSLATE_NOOP("TBBSEDitForm", "新規登録");

QLineEdit* MakeBox(QWidget* parent, const char* name, const QRect& r) {
  auto* e = new QLineEdit(parent);
  e->setObjectName(QString::fromLatin1(name));
  e->setGeometry(r);
  return e;
}

}  // namespace

TBBSEDitForm::TBBSEDitForm(QWidget* parent, Guard guard) : QDialog(parent), guard_(std::move(guard)) {
  setObjectName(QStringLiteral("TBBSEDitForm"));
  dialogparts::FixedDialog(*this, QSize(397, 324), QStringLiteral("Pelto BBS Config"), false);

  Bevel1 = dialogparts::MakeBevel(this, "Bevel1", QRect(9, 9, 379, 250));
  Image1 = dialogparts::MakePicture(this, "Image1", QRect(12, 264, 32, 32));

  // The labels' face is a little smaller than the form's, so that the
  // longest ones end before the boxes at x 111 in the face that stands in
  // for the original one.
  const QFont form = PixelFont(QStringLiteral("System"), 12);
  const QFont gothic12 = PixelFont(QStringLiteral("ＭＳ ゴシック"), 12);
  Label1 = MakeLabel(this, "Label1", tr("略称"), form, QRect(21, 24, 0, 0));
  Label2 = MakeLabel(this, "Label2", tr("ネットワーク名"), form, QRect(21, 48, 0, 0));
  // The two long Latin labels take a pixel less, as the fixed-pitch face
  // gives every letter the same width.
  const QFont narrow = PixelFont(QStringLiteral("System"), 11);
  Label3 = MakeLabel(this, "Label3", QStringLiteral("LogFile Directry"), narrow, QRect(21, 72, 0, 0));
  Label4 = MakeLabel(this, "Label4", QStringLiteral("LogFiles Fillter"), narrow, QRect(21, 96, 0, 0));
  Label5 = MakeLabel(this, "Label5", QStringLiteral("UPFileDirectry & UPFileName"), form, QRect(20, 120, 0, 0));
  Label6 = MakeLabel(this, "Label6", tr("引用文字"), form, QRect(22, 162, 0, 0));
  Label7 = MakeLabel(this, "Label7", tr("シグネチャ:設定すると自動的にメッセージの最後に付与されます"),
                     gothic12, QRect(18, 183, 0, 0));
  // The three labels of what a profile needs stand on yellow.
  for (QLabel* l : {Label1, Label2, Label3}) {
    QPalette pal = l->palette();
    pal.setColor(QPalette::Window, Qt::yellow);
    pal.setColor(QPalette::WindowText, Qt::black);
    l->setPalette(pal);
    l->setAutoFillBackground(true);
  }
  {
    QPalette pal = Label7->palette();
    pal.setColor(QPalette::WindowText, Qt::black);
    Label7->setPalette(pal);
  }

  BBSNIC_TXT = MakeBox(this, "BBSNIC_TXT", QRect(111, 21, 76, 19));
  BBSNAME_TXT = MakeBox(this, "BBSNAME_TXT", QRect(111, 45, 265, 19));
  LOGDIR = MakeBox(this, "LOGDIR", QRect(111, 69, 265, 19));
  LOGFILE = MakeBox(this, "LOGFILE", QRect(111, 93, 85, 19));
  LOGFILE->setText(QStringLiteral("*.log"));
  UPFILENAME_TXT = MakeBox(this, "UPFILENAME_TXT", QRect(111, 135, 265, 19));
  INYOU_TXT = MakeBox(this, "INYOU_TXT", QRect(111, 159, 64, 19));
  Label1->setBuddy(BBSNIC_TXT);
  Label2->setBuddy(BBSNAME_TXT);
  Label3->setBuddy(LOGDIR);
  Label4->setBuddy(LOGFILE);
  // As a buddy, Label5's "&" would mark a space as an accelerator (Alt+Space,
  // the window menu's key): its field is named by the label's text instead.
  UPFILENAME_TXT->setAccessibleName(Label5->text());
  Label6->setBuddy(INYOU_TXT);
  dialogparts::LimitCp932Bytes(BBSNIC_TXT, 8);
  dialogparts::LimitCp932Bytes(INYOU_TXT, 6);

  OKBtn = MakeButton(this, "OKBtn", tr("登録"), QRect(150, 267, 82, 28));
  OKBtn->setEnabled(false);
  OKBtn->setDefault(true);
  BitBtn1 = MakeButton(this, "BitBtn1", tr("キャンセル"), QRect(309, 267, 79, 28));
  DELNET_BTN = MakeButton(this, "DELNET_BTN", tr("削除"), QRect(231, 267, 79, 28));
  Button1 = MakeButton(this, "Button1", tr("参照"), QRect(318, 93, 61, 22));
  Button1->setFont(gothic12);
  Button1->setAccessibleDescription(tr("ログファイルのディレクトリを選びます"));
  {
    QPalette pal = Button1->palette();
    pal.setColor(QPalette::ButtonText, Qt::black);
    Button1->setPalette(pal);
  }

  SigMemo = new QPlainTextEdit(this);
  SigMemo->setObjectName(QStringLiteral("SigMemo"));
  Label7->setBuddy(SigMemo);
  SigMemo->setGeometry(18, 198, 361, 55);
  SigMemo->setTabChangesFocus(true);
  SigMemo->setLineWrapMode(QPlainTextEdit::NoWrap);

  TabSet1 = new QTabBar(this);
  TabSet1->setObjectName(QStringLiteral("TabSet1"));
  TabSet1->setAccessibleName(tr("ネットワーク"));
  TabSet1->setAccessibleDescription(tr("編集するネットワーク、または新規登録を選びます"));
  TabSet1->setShape(QTabBar::RoundedSouth);
  TabSet1->setExpanding(false);
  TabSet1->setUsesScrollButtons(true);
  FitTabBar();

  QWidget* order[] = {BBSNIC_TXT, BBSNAME_TXT, LOGDIR, LOGFILE, UPFILENAME_TXT, INYOU_TXT,
                      OKBtn,      BitBtn1,     TabSet1, Button1, DELNET_BTN,   SigMemo};
  for (std::size_t i = 0; i + 1 < std::size(order); ++i) setTabOrder(order[i], order[i + 1]);

  for (QLineEdit* box : {BBSNIC_TXT, BBSNAME_TXT, LOGDIR, LOGFILE, UPFILENAME_TXT, INYOU_TXT})
    connect(box, &QLineEdit::textChanged, this, [this] { BBSDATAChange(); });
  connect(TabSet1, &QTabBar::currentChanged, this, [this] { TabSet1Click(); });
  basic_ = {Label1, Label2, Label3, Label4, Label5, Label6, Label7, BBSNIC_TXT, BBSNAME_TXT, LOGDIR,
            LOGFILE, UPFILENAME_TXT, INYOU_TXT, Button1, SigMemo};
  BuildConnectPage();
  connect(OKBtn, &QPushButton::clicked, this, [this] { OKBtnClick(); });
  connect(BitBtn1, &QPushButton::clicked, this, [this] { BitBtn1Click(); });
  connect(DELNET_BTN, &QPushButton::clicked, this, [this] { DELNET_BTNClick(); });
  connect(Button1, &QPushButton::clicked, this, [this] { Button1Click(); });
}

TBBSEDitForm::~TBBSEDitForm() = default;

// The connection's boxes stand on a page of their own over the profile's
// boxes, chosen by a small tab bar beside the buttons; the designed boxes
// keep their places and their order.
void TBBSEDitForm::BuildConnectPage() {
  auto* barBox = new QWidget(this);
  barBox->setObjectName(QStringLiteral("PageTabsBox"));
  barBox->setGeometry(48, 267, 100, 28);
  PageTabs = new QTabBar(barBox);
  PageTabs->setObjectName(QStringLiteral("PageTabs"));
  PageTabs->setAccessibleName(tr("ページ"));
  PageTabs->setAccessibleDescription(tr("プロファイルの基本の設定か、接続の設定かを選びます"));
  PageTabs->setExpanding(false);
  PageTabs->setDrawBase(false);
  PageTabs->addTab(tr("基本"));
  PageTabs->addTab(tr("接続"));
  PageTabs->setGeometry(0, 0, 100, 28);

  ConnectPage = new QWidget(this);
  ConnectPage->setObjectName(QStringLiteral("ConnectPage"));
  ConnectPage->setGeometry(12, 12, 373, 244);
  const QFont form = PixelFont(QStringLiteral("System"), 12);
  auto label = [&](const char* name, const QString& text, int y) {
    QLabel* l = MakeLabel(ConnectPage, name, text, form, QRect(9, y + 3, 0, 0));
    return l;
  };
  HostLabel = label("HostLabel", tr("ホスト(&H)"), 9);
  PortLabel = label("PortLabel", tr("ポート(&R)"), 33);
  ProtocolLabel = label("ProtocolLabel", tr("プロトコル(&T)"), 57);
  UserLabel = label("UserLabel", tr("ユーザーID(&I)"), 81);
  ScriptLabel = label("ScriptLabel", tr("スクリプト(&S)"), 105);
  HOST_TXT = MakeBox(ConnectPage, "HOST_TXT", QRect(99, 9, 265, 19));
  PORT_TXT = MakeBox(ConnectPage, "PORT_TXT", QRect(99, 33, 64, 19));
  PORT_TXT->setValidator(new QIntValidator(1, 65535, PORT_TXT));
  PORT_TXT->setMaxLength(5);
  PROTOCOL_BOX = new QComboBox(ConnectPage);
  PROTOCOL_BOX->setObjectName(QStringLiteral("PROTOCOL_BOX"));
  PROTOCOL_BOX->addItems({QStringLiteral("telnet"), QStringLiteral("ssh")});
  PROTOCOL_BOX->setGeometry(99, 57, 100, 21);
  USER_TXT = MakeBox(ConnectPage, "USER_TXT", QRect(99, 81, 160, 19));
  SCRIPT_TXT = MakeBox(ConnectPage, "SCRIPT_TXT", QRect(99, 105, 265, 19));
  CAPTURE_CHECK = new QCheckBox(tr("ログを取り込む(&L)"), ConnectPage);
  CAPTURE_CHECK->setObjectName(QStringLiteral("CAPTURE_CHECK"));
  CAPTURE_CHECK->setGeometry(99, 131, 265, 21);
  CAPTURE_CHECK->setChecked(true);
  HostLabel->setBuddy(HOST_TXT);
  PortLabel->setBuddy(PORT_TXT);
  ProtocolLabel->setBuddy(PROTOCOL_BOX);
  UserLabel->setBuddy(USER_TXT);
  ScriptLabel->setBuddy(SCRIPT_TXT);
  PORT_TXT->setPlaceholderText(QStringLiteral("23"));
  dialogparts::LimitCp932Bytes(HOST_TXT, 255);
  dialogparts::LimitCp932Bytes(USER_TXT, 255);
  for (QLineEdit* box : {HOST_TXT, PORT_TXT, USER_TXT, SCRIPT_TXT})
    connect(box, &QLineEdit::textChanged, this, [this] { BBSDATAChange(); });
  connect(PROTOCOL_BOX, &QComboBox::currentIndexChanged, this, [this] {
    PORT_TXT->setPlaceholderText(PROTOCOL_BOX->currentIndex() == 1 ? QStringLiteral("22") : QStringLiteral("23"));
    BBSDATAChange();
  });
  connect(CAPTURE_CHECK, &QCheckBox::toggled, this, [this] { BBSDATAChange(); });
  setTabOrder(SigMemo, PageTabs);
  QWidget* order[] = {PageTabs, HOST_TXT, PORT_TXT, PROTOCOL_BOX, USER_TXT, SCRIPT_TXT, CAPTURE_CHECK};
  for (std::size_t i = 0; i + 1 < std::size(order); ++i) setTabOrder(order[i], order[i + 1]);
  connect(PageTabs, &QTabBar::currentChanged, this, [this](int i) { ShowPage(i); });
  ShowPage(0);
}

void TBBSEDitForm::ShowPage(int page) {
  for (QWidget* w : basic_) w->setVisible(page == 0);
  ConnectPage->setVisible(page == 1);
  if (PageTabs->currentIndex() != page) {
    QSignalBlocker block(PageTabs);
    PageTabs->setCurrentIndex(page);
  }
}

void TBBSEDitForm::SetConnection(const settings::TNetParam& p) {
  const bool changed = OKBtn->isEnabled();
  SetBox(HOST_TXT, p.Host);
  PORT_TXT->setText(p.Port > 0 ? QString::number(p.Port) : QString());
  PROTOCOL_BOX->setCurrentIndex(p.Protocol == "ssh" ? 1 : 0);
  SetBox(USER_TXT, p.User);
  SetBox(SCRIPT_TXT, p.Script);
  CAPTURE_CHECK->setChecked(p.Capture);
  OKBtn->setEnabled(changed);
}

std::string TBBSEDitForm::TabNick(int i) const {
  if (i >= 0 && i < static_cast<int>(nicks_.size())) return nicks_[static_cast<std::size_t>(i)];
  return platform::ToCp932(tr(kNewTab));
}

bool TBBSEDitForm::NewTabChosen() const { return TabSet1->currentIndex() >= static_cast<int>(nicks_.size()); }

void TBBSEDitForm::SetTabs(const std::vector<std::string>& nicks) {
  QSignalBlocker block(TabSet1);
  while (TabSet1->count() > 0) TabSet1->removeTab(0);
  nicks_ = nicks;
  for (const std::string& n : nicks_) TabSet1->addTab(platform::FromCp932(n));
  TabSet1->addTab(tr(kNewTab));
  TabSet1->setCurrentIndex(0);
  FitTabBar();
}

// The tab bar along the bottom edge is as high as its tabs need in the
// face shown (at least the fixed 21 pixels); the dialog grows by what
// it needs more, so the bar never covers the buttons above it.
void TBBSEDitForm::FitTabBar() {
  const bool empty = TabSet1->count() == 0;
  if (empty) TabSet1->addTab(tr(kNewTab));  // a tab's height, whatever its text
  const int h = std::max(21, TabSet1->sizeHint().height());
  if (empty) TabSet1->removeTab(0);
  setFixedSize(397, 324 - 21 + h);
  TabSet1->setGeometry(0, 324 - 21, 397, h);
}

bool TBBSEDitForm::Execute() {
  NetParam = std::make_unique<settings::TNetParam>();
  std::vector<std::string> nicks;
  settings::TPlParam::ReadNetList(nicks);
  SetTabs(nicks);
  if (NewProfile) {
    TabSet1->setCurrentIndex(TabSet1->count() - 1);
    TabSet1Click();
  } else {
    ReadBBSDATA();
  }
  TPLTForm::ApplyFontSetting("SigForm", SigMemo);
  TPLTForm::ApplyColours("SigForm", SigMemo, true);
  // The filling before the editor is shown is no change of the user's.
  OKBtn->setEnabled(false);
  dialogparts::CentreOnScreen(*this);
  ShowPage(0);
  BBSNIC_TXT->setFocus();
  const bool ok = platform::RunModal(*this) == QDialog::Accepted;
  NetParam.reset();
  return ok;
}

void TBBSEDitForm::SetBox(QLineEdit* box, const std::string& cp932) {
  dialogparts::SetTextWhole(box, platform::FromCp932(cp932));
}

void TBBSEDitForm::ReadBBSDATA() {
  settings::TNetParam& p = *NetParam;
  // The profile's own keys only: the editor neither shows nor writes the
  // network's ID list and board list.
  p.NetNic = TabNick(TabSet1->currentIndex());
  p.LoadParam();
  SetBox(BBSNIC_TXT, p.NetNic);
  SetBox(BBSNAME_TXT, p.NetName);
  SetBox(LOGDIR, p.LogDir);
  SetBox(LOGFILE, p.LogFile);
  SetBox(UPFILENAME_TXT, p.UpFile);
  SetBox(INYOU_TXT, p.INYOU);
  SetConnection(p);
  QString memo;
  for (std::size_t i = 0; i < p.SigLines.size(); ++i) {
    if (i) memo += u'\n';
    memo += platform::FromCp932(p.SigLines[i]);
  }
  // A last empty line is kept by a line break after it (see SigMemoLines).
  if (!p.SigLines.empty() && p.SigLines.back().empty()) memo += u'\n';
  SigMemo->setPlainText(memo);
}

std::vector<std::string> TBBSEDitForm::SigMemoLines() const {
  std::vector<std::string> lines;
  const QString all = SigMemo->toPlainText();
  if (all.isEmpty()) return lines;
  QStringList parts = all.split(u'\n');
  if (all.endsWith(u'\n')) parts.removeLast();
  for (const QString& l : parts) lines.push_back(platform::ToCp932(l));
  return lines;
}

void TBBSEDitForm::TabSet1Click() {
  if (!NewTabChosen()) {
    ReadBBSDATA();
    return;
  }
  // A new profile starts with the log directory and the signature shown before.
  SetBox(BBSNIC_TXT, "");
  SetBox(BBSNAME_TXT, "");
  SetBox(LOGFILE, "*.Log");
  const std::string up = settings::NewProfileUpFile();
  if (up.empty()) SetBox(UPFILENAME_TXT, "*.TXT");
  else dialogparts::SetTextWhole(UPFILENAME_TXT, QString::fromUtf8(up.data(), static_cast<qsizetype>(up.size())));
  SetBox(INYOU_TXT, ">");
  SetConnection(settings::TNetParam{});
}

void TBBSEDitForm::BBSDATAChange() { OKBtn->setEnabled(true); }

QString TBBSEDitForm::Unsavable(QWidget*& where) const {
  const std::pair<QWidget*, QString> boxes[] = {
      {BBSNIC_TXT, BBSNIC_TXT->text()},         {BBSNAME_TXT, BBSNAME_TXT->text()},
      {LOGDIR, LOGDIR->text()},                 {LOGFILE, LOGFILE->text()},
      {UPFILENAME_TXT, UPFILENAME_TXT->text()}, {INYOU_TXT, INYOU_TXT->text()},
      {SigMemo, SigMemo->toPlainText()},
      {HOST_TXT, HOST_TXT->text()},             {USER_TXT, USER_TXT->text()},
      {SCRIPT_TXT, SCRIPT_TXT->text()}};
  const QLabel* captions[] = {Label1, Label2, Label3, Label4, Label5, Label6, nullptr, HostLabel, UserLabel, ScriptLabel};
  for (std::size_t i = 0; i < std::size(boxes); ++i) {
    const QString bad = dialogparts::FirstNonCp932(boxes[i].second);
    if (bad.isEmpty()) continue;
    where = boxes[i].first;
    QString name = captions[i] ? captions[i]->text() : tr("シグネチャ");
    name.remove(QRegularExpression(QStringLiteral("\\(&.\\)$")));
    QString why = tr("「%1」の「%2」は設定ファイル（シフトJIS）に書けない文字です").arg(name, bad);
    // A path (from the directory chooser, say) is named whole, as the file
    // system spells it.
    if (where == LOGDIR || where == UPFILENAME_TXT || where == SCRIPT_TXT) why += tr("：") + boxes[i].second;
    return why;
  }
  return {};
}

void TBBSEDitForm::OKBtnClick() {
  // Every refusal leaves the editor open with what was typed, the focus in
  // the box to put right; nothing is saved.
  if (BBSNIC_TXT->text().isEmpty()) {
    platform::Ask(platform::MsgKind::Plain, tr("略称は必ず入れてちょうだいね"), platform::Ok);
    ShowPage(0);
    BBSNIC_TXT->setFocus();
    return;
  }
  std::vector<std::string> nicks;
  settings::TPlParam::ReadNetList(nicks);
  const std::string problem = settings::NicknameProblem(platform::ToCp932(BBSNIC_TXT->text()), nicks);
  if (!problem.empty()) {
    platform::Ask(platform::MsgKind::Warning, platform::FromCp932(problem), platform::Ok);
    ShowPage(0);
    BBSNIC_TXT->setFocus();
    return;
  }
  QWidget* where = nullptr;
  if (const QString bad = Unsavable(where); !bad.isEmpty()) {
    platform::Ask(platform::MsgKind::Warning, bad, platform::Ok);
    ShowPage(ConnectPage->isAncestorOf(where) ? 1 : 0);
    where->setFocus();
    return;
  }
  if (!PORT_TXT->text().isEmpty() && !PORT_TXT->hasAcceptableInput()) {
    platform::Ask(platform::MsgKind::Warning, tr("ポートには 1 から 65535 までの番号を入れてください"),
                  platform::Ok);
    ShowPage(1);
    PORT_TXT->setFocus();
    return;
  }
  // The new profile's template "*.TXT" is a pattern, not a file: records
  // would go to a file of that very name in whatever the current directory
  // is, where the terminal never looks.
  if (UPFILENAME_TXT->text().contains(u'*') || UPFILENAME_TXT->text().contains(u'?')) {
    platform::Ask(platform::MsgKind::Warning,
                  tr("ＵＰファイルには送信するファイルの名前を入れてください（「*」「?」は使えません）"),
                  platform::Ok);
    ShowPage(0);
    UPFILENAME_TXT->setFocus();
    return;
  }
  if (BBSNAME_TXT->text().isEmpty()) {
    if (platform::Ask(platform::MsgKind::Warning, tr("ネットワーク名をななしのごんべに設定しますか？"),
                      platform::No | platform::Ok) == platform::No) {
      ShowPage(0);
      BBSNAME_TXT->setFocus();
      return;
    }
    BBSNAME_TXT->setText(QStringLiteral("ななしのごんべ"));
  }
  // A network's tab with another nickname: the network itself moves to the
  // new name, or a copy of the profile is saved beside it.
  bool rename = false;
  const std::string oldNick = TabNick(TabSet1->currentIndex());
  const std::string newNick = platform::ToCp932(BBSNIC_TXT->text());
  if (!NewTabChosen() && !text::AsciiIEquals(oldNick, newNick)) {
    const int a = platform::Ask(
        platform::MsgKind::Confirm,
        tr("「%1」の略称を「%2」に変えますか？\n\n"
                       "はい: 名前を変えます（ID リストと会議室リストも移ります）\n"
                       "いいえ: 「%2」として別に保存し、「%1」も残します")
            .arg(platform::FromCp932(oldNick), BBSNIC_TXT->text()),
        platform::Yes | platform::No | platform::Cancel, platform::Yes);
    if (a == platform::Cancel) {
      ShowPage(0);
      BBSNIC_TXT->setFocus();
      return;
    }
    rename = a == platform::Yes;
  }
  bool saved = false;
  guard_([&] {
    if (rename) settings::TNetParam::RenameNet(oldNick, newNick);
    DATAtoFile();
    saved = true;
  });
  if (!saved) return;
  if (rename) {
    Renamed.emplace_back(oldNick, newNick);
    nicks_[static_cast<std::size_t>(TabSet1->currentIndex())] = newNick;
    QSignalBlocker block(TabSet1);
    TabSet1->setTabText(TabSet1->currentIndex(), BBSNIC_TXT->text());
  }
  if (NewTabChosen()) {
    QSignalBlocker block(TabSet1);
    const int i = TabSet1->currentIndex();
    nicks_.push_back(NetParam->NetNic);
    TabSet1->setTabText(i, BBSNIC_TXT->text());
    TabSet1->addTab(tr(kNewTab));
  }
  accept();
}

void TBBSEDitForm::DATAtoFile() {
  settings::TNetParam& p = *NetParam;
  // Paths are held whole; the other boxes at most 255 bytes.
  p.NetNic = platform::ToCp932(BBSNIC_TXT->text());
  p.NetName = text::Cut(platform::ToCp932(BBSNAME_TXT->text()), 255);
  p.LogDir = platform::ToCp932(LOGDIR->text());
  p.LogFile = text::Cut(platform::ToCp932(LOGFILE->text()), 255);
  p.UpFile = platform::ToCp932(UPFILENAME_TXT->text());
  p.INYOU = text::Cut(platform::ToCp932(INYOU_TXT->text()), 255);
  p.SigLines = SigMemoLines();
  p.Host = text::Cut(platform::ToCp932(HOST_TXT->text()), 255);
  p.Port = PORT_TXT->hasAcceptableInput() ? PORT_TXT->text().toInt() : 0;
  p.Protocol = PROTOCOL_BOX->currentIndex() == 1 ? "ssh" : "telnet";
  p.User = text::Cut(platform::ToCp932(USER_TXT->text()), 255);
  p.Script = platform::ToCp932(SCRIPT_TXT->text());
  p.Capture = CAPTURE_CHECK->isChecked();
  // A UP file in the user's data directory needs that directory; should it
  // fail, the first record written says why.
  settings::PrepareDataDirectory(p.UpFile);
  p.SaveParam();
}

void TBBSEDitForm::DELNET_BTNClick() {
  if (NewTabChosen()) return;
  const int i = TabSet1->currentIndex();
  if (platform::Ask(platform::MsgKind::Warning, tr("%1を削除しますか？").arg(TabSet1->tabText(i)),
                    platform::Yes | platform::No) != platform::Yes)
    return;
  bool deleted = false;
  guard_([&] {
    settings::TNetParam::DeleteNet(nicks_[static_cast<std::size_t>(i)]);
    deleted = true;
  });
  if (!deleted) return;
  nicks_.erase(nicks_.begin() + i);
  {
    QSignalBlocker block(TabSet1);
    TabSet1->removeTab(i);
    TabSet1->setCurrentIndex(i);
  }
  // The tab that moved into its place is shown as if clicked.
  TabSet1Click();
}

void TBBSEDitForm::Button1Click() {
  // The chooser opens at the directory in the box, else at the profile's
  // stored log directory.
  QString start = LOGDIR->text();
  if (start.isEmpty() && NetParam) start = platform::FromCp932(NetParam->LogDir);
  const QString dir = platform::ChooseDirectory(this, start);
  if (!dir.isEmpty()) LOGDIR->setText(dir);
}

void TBBSEDitForm::BitBtn1Click() { reject(); }
