#include "dialogs/ish_form.h"

#include <QButtonGroup>
#include <QCoreApplication>
#include <QFileInfo>
#include <QFrame>
#include <QGroupBox>
#include <QIcon>
#include <QLabel>
#include <QPainter>
#include <QPushButton>
#include <QRadioButton>
#include <QSvgRenderer>
#include <QVBoxLayout>

#include <cctype>
#include <cstdlib>
#include <vector>
#include <functional>
#include <string_view>

#include "dialogs/dialog_parts.h"
#include "platform/platform.h"
#include "text/errors.h"
#include "text/file_path.h"

static void PeltoInitIshFormResources() { Q_INIT_RESOURCE(pelto); }

namespace {

// The first (released) picture of a two-picture glyph strip.
QIcon FirstGlyph(const QString& resource) {
  QPixmap pm(16, 16);
  pm.fill(Qt::transparent);
  QSvgRenderer svg(resource);
  QPainter p(&pm);
  p.setRenderHint(QPainter::Antialiasing);
  svg.render(&p, QRectF(0, 0, 32, 16));  // the strip is two pictures wide
  return QIcon(pm);
}

QLabel* MakeLabel(QWidget* parent, const char* name, const QString& text, const QPoint& at) {
  auto* l = new QLabel(text, parent);
  l->setObjectName(QString::fromLatin1(name));
  l->move(at);
  l->adjustSize();
  return l;
}

QPushButton* MakeButton(QWidget* parent, const char* name, const QString& caption, const QString& glyph,
                        const QRect& r) {
  QPushButton* b = dialogparts::MakeButton(parent, name, caption, r);
  b->setIcon(FirstGlyph(glyph));
  return b;
}

// Whether the text holds what the library reads as a switch on its command
// line: " /f=", or " /a" or " /q" followed by a blank or the end (either
// case).
bool ReadsAsSwitch(std::string_view s) {
  for (std::size_t i = 0; i + 3 <= s.size(); ++i) {
    if (s[i] != ' ' || s[i + 1] != '/') continue;
    const char c = static_cast<char>(std::tolower(static_cast<unsigned char>(s[i + 2])));
    if (c == 'f' && i + 3 < s.size() && s[i + 3] == '=') return true;
    if ((c == 'a' || c == 'q') && (i + 3 == s.size() || s[i + 3] == ' ')) return true;
  }
  return false;
}

void Say(const QString& text) { platform::Ask(platform::MsgKind::Plain, text, platform::Ok); }

// The library's codes that the summary names (see the library's header).
constexpr uint16_t kCodeCancelled = 0x8006, kCodeExists = 0x8005, kCodeKept = 0x8007;

QString Reason(uint16_t code) {
  switch (code) {
    case 0x8002: return QCoreApplication::translate("TIshForm", "データが欠けているか壊れていて復元できません");
    case 0x8003: return QCoreApplication::translate("TIshForm", "CRCが合いません");
    case 0x8004: return QCoreApplication::translate("TIshForm", "書き込めません");
    case kCodeExists: return QCoreApplication::translate("TIshForm", "同じ名前のファイルがあるため上書きしませんでした");
    case kCodeCancelled: return QCoreApplication::translate("TIshForm", "中止しました");
    case kCodeKept: return QCoreApplication::translate("TIshForm", "分割ファイルの一部を保存しました（残りを待っています）");
    case 0x800C: return QCoreApplication::translate("TIshForm", "大きすぎるため書き込みませんでした");
    default: return QStringLiteral("code=") + QString::number(code);
  }
}

}  // namespace

// What one unpacking did: the result first (a cancel or a declined
// overwrite as the user's choice, not as an error), then, from the
// library's report, the files restored with their paths and sizes and the
// files not restored with the reason.
QString TIshForm::UnpackSummary(uint16_t r, bool reported, const std::string& report, const std::string& destCp932) {
  struct File {
    std::string name;
    uint16_t code;
  };
  std::vector<File> files;
  bool othersFailed = false;
  std::size_t at = 0;
  while (reported && at < report.size()) {
    std::size_t nl = report.find('\n', at);
    if (nl == std::string::npos) nl = report.size();
    const std::string line = report.substr(at, nl - at);
    at = nl + 1;
    const std::size_t tab = line.rfind('\t');
    if (tab == std::string::npos) continue;
    const uint16_t code = static_cast<uint16_t>(std::strtoul(line.c_str() + tab + 1, nullptr, 16));
    files.push_back({line.substr(0, tab), code});
    othersFailed = othersFailed || (code != 0 && code != kCodeExists && code != kCodeCancelled && code != kCodeKept);
  }
  QString text;
  if (r == 0)
    text = tr("解凍しました");
  else if (r == kCodeCancelled && !othersFailed)
    text = tr("解凍を中止しました");
  else if (r == kCodeExists && !othersFailed)
    text = tr("既にあるファイルは上書きしませんでした");
  else
    text = tr("エラーが発生しました。code=") + QString::number(r);
  std::string dir = destCp932.empty() ? std::string(".") : destCp932;
  if (dir.back() != '/') dir += '/';
  QStringList done, skipped;
  for (const File& f : files) {
    if (f.code == 0) {
      const std::string path = dir + f.name;
      QString size = QStringLiteral("?");
      try {
        const QFileInfo info(QString::fromStdString(text::OsPath(path)));
        if (info.exists()) size = QString::number(info.size());
      } catch (const text::PeltoError&) {
        // a name the file system cannot take: shown without its size
      }
      done << QStringLiteral("  ") + platform::FromCp932(path) + tr("（%1バイト）").arg(size);
    } else {
      skipped << QStringLiteral("  ") + platform::FromCp932(f.name) + QStringLiteral(": ") + Reason(f.code);
    }
  }
  if (!done.isEmpty()) text += tr("\n\n解凍したファイル:\n") + done.join(QLatin1Char('\n'));
  if (!skipped.isEmpty()) text += tr("\n\n解凍しなかったファイル:\n") + skipped.join(QLatin1Char('\n'));
  return text;
}

namespace {

// Runs a button's work; a file name that cannot be converted (or another
// error of the program) is shown in an error box and ends only that work.
void Guarded(const std::function<void()>& work) {
  try {
    work();
  } catch (const text::PeltoError& e) {
    platform::Ask(platform::MsgKind::Error, QString::fromStdString(e.DisplayText()), platform::Ok);
  }
}

}  // namespace

TIshForm::TIshForm(QWidget* parent) : QDialog(parent) {
  PeltoInitIshFormResources();
  setObjectName(QStringLiteral("TIshForm"));
  setWindowTitle(QStringLiteral("Pelto's Ish Tool"));
  setFont(dialogparts::PixelFont(QStringLiteral("System"), 13));
  setFixedSize(258, 153);
  setWindowFlags(Qt::Dialog | Qt::MSWindowsFixedSizeDialogHint | Qt::WindowTitleHint | Qt::WindowCloseButtonHint);

  Bevel1 = new QFrame(this);
  Bevel1->setObjectName(QStringLiteral("Bevel1"));
  Bevel1->setFrameStyle(QFrame::Box | QFrame::Sunken);
  Bevel1->setGeometry(11, 8, 236, 26);
  Label1 = MakeLabel(this, "Label1", QString(), QPoint(27, 15));
  Label3 = MakeLabel(this, "Label3", tr("ISHファイルリスト"), QPoint(30, 45));
  Label2 = MakeLabel(this, "Label2", QStringLiteral("Ish.DLL"), QPoint(15, 132));

  RadioGroup1 = new QGroupBox(tr("解凍方法"), this);
  RadioGroup1->setObjectName(QStringLiteral("RadioGroup1"));
  // A little taller than laid out (still above Label2), so that both items
  // stand whole below the title in the face that stands in for the
  // fixed one.
  RadioGroup1->setGeometry(12, 69, 154, 60);
  // The two items one below the other in the room the title leaves, laid
  // out once the group's style has said how much room that is (fixed
  // places would stand across the title's frame line in the face that
  // stands in for the original one).
  auto* rows = new QVBoxLayout(RadioGroup1);
  rows->setContentsMargins(8, 0, 4, 0);
  rows->setSpacing(0);
  RadioItem0 = new QRadioButton(tr("上書き確認しない"), RadioGroup1);
  RadioItem0->setObjectName(QStringLiteral("RadioItem0"));
  rows->addWidget(RadioItem0, 1);
  RadioItem1 = new QRadioButton(tr("上書き確認する"), RadioGroup1);
  RadioItem1->setObjectName(QStringLiteral("RadioItem1"));
  rows->addWidget(RadioItem1, 1);
  RadioGroup1->setFont(dialogparts::PixelFont(QStringLiteral("System"), 11));
  RadioGroup1->ensurePolished();
  rows->activate();
  radioButtons_ = new QButtonGroup(this);  // exclusive, and no item selected at first
  radioButtons_->addButton(RadioItem0, 0);
  radioButtons_->addButton(RadioItem1, 1);
  RadioGroup1->setEnabled(false);

  UnPackBTN = MakeButton(this, "UnPackBTN", tr("解凍"), QStringLiteral(":/glyphs/ishunpack.svg"),
                         QRect(177, 39, 70, 27));
  {
    QPalette pal = UnPackBTN->palette();
    pal.setColor(QPalette::ButtonText, QColor(0, 0, 128));  // navy
    UnPackBTN->setPalette(pal);
  }
  UnPackBTN->setEnabled(false);
  NewFileBTN = MakeButton(this, "NewFileBTN", tr("他ﾌｧｲﾙ"), QStringLiteral(":/glyphs/logopen.svg"),
                          QRect(177, 66, 70, 27));
  NewFileBTN->setEnabled(false);
  CancelBtn = MakeButton(this, "CancelBtn", tr("閉じる"), QStringLiteral(":/glyphs/exit.svg"),
                         QRect(177, 120, 70, 27));
  // The standard cancel button: closes the tool; Esc does the same (QDialog).
  connect(CancelBtn, &QPushButton::clicked, this, &QDialog::reject);
  connect(UnPackBTN, &QPushButton::clicked, this, [this] { Guarded([this] { UnPackBTNClick(); }); });
  connect(NewFileBTN, &QPushButton::clicked, this, [this] { Guarded([this] { NewFileBTNClick(); }); });

  dialogparts::CentreOnScreen(*this);
}

TIshForm::~TIshForm() = default;  // lib_ unloads itself

std::string TIshForm::LabelPath() const { return platform::ToCp932(Label1->text()); }

bool TIshForm::IshLoad() {
  setEnabled(false);
  if (!lib_.Load()) {
    Label2->setText(tr("ISH.DLLが読み込めません"));
    Label2->adjustSize();
    return false;
  }
  const uint16_t n = lib_.GetVersion();  // above 32767 it is shown as read
  if (lib_.GetRunning() != 0) {
    Label2->setText(tr("使用不可です"));
    Label2->adjustSize();
    return false;
  }
  Label2->setText(QStringLiteral("Ish.DLL Version 0.") + QString::number(n));
  Label2->adjustSize();
  setEnabled(true);
  return true;
}

void TIshForm::IshOpen(const std::string& path) {
  const bool usable = IshLoad();
  NewFileBTN->setEnabled(usable);
  if (usable) {
    if (!path.empty()) {
      Label1->setText(platform::FromCp932(path));
      Label1->adjustSize();
      IshCheckFile(path);
    }
    platform::RunModal(*this);
  } else {
    Say(tr("ISH機能は使用出来ません。ISH.DLLはある？"));
  }
  lib_.Unload();
}

void TIshForm::IshCheckFile(const std::string& path) {
  const bool found = lib_.CheckArchive(path, 1) != 0;
  UnPackBTN->setEnabled(found);
  RadioGroup1->setEnabled(found);
  Label3->setText(found ? tr("ISHファイル有り") : tr("ISHファイル無し"));
  Label3->adjustSize();
}

void TIshForm::NewFileBTNClick() {
  const QString chosen = platform::GetOpenFileName(this, QString(), OpenDialog1Filter);
  if (chosen.isEmpty()) return;
  const std::string path = text::FromOsPath(chosen.toStdString());  // throws when not CP932
  Label1->setText(platform::FromCp932(path));
  Label1->adjustSize();
  IshCheckFile(path);
}

std::string TIshForm::IshCommandLine(const std::string& path, const std::string& dir, bool noOverwriteQuestion) {
  std::string line = "/s " + path;
  if (!dir.empty()) line += " /f=" + dir;
  line += noOverwriteQuestion ? " /a" : " /q";
  return line;
}

void TIshForm::UnPackBTNClick() {
  const std::string path = LabelPath();
  QString start;
  try {
    start = QString::fromStdString(text::OsPath(text::DirPart(path)));
  } catch (const text::InOutError&) {
    // no start directory then
  }
  const QString chosen = platform::ChooseDirectory(this, start);
  const std::string dir = chosen.isEmpty() ? std::string() : text::FromOsPath(chosen.toStdString());
  if (ReadsAsSwitch(path) || ReadsAsSwitch(dir)) {
    // The library would end the path there: another file to read, or the
    // files put into another directory than the one chosen.
    platform::Ask(platform::MsgKind::Error,
                  tr("パスに解凍の指定と同じ文字列（\" /a\"、\" /q\"、\" /f=\"）があるため解凍できません。"),
                  platform::Ok);
    return;
  }
  const std::string line = IshCommandLine(path, dir, RadioItem0->isChecked());
  if (line.size() > kMaxCommandLine) {
    // The library reads at most 255 bytes; a cut path would name another
    // file or directory, so nothing is unpacked.
    platform::Ask(platform::MsgKind::Error,
                  tr("パスが長すぎて解凍できません（解凍の指定が%1バイトで、%2バイトを超えます）。")
                      .arg(line.size())
                      .arg(kMaxCommandLine),
                  platform::Ok);
    return;
  }
  std::string report;
  bool reported = false;
  const uint16_t r = lib_.IshReport(static_cast<uintptr_t>(winId()), line, report, reported);
  // The library puts the files into the chosen directory, else beside the
  // file.
  Say(UnpackSummary(r, reported, report, dir.empty() ? text::DirPart(path) : dir));
}
