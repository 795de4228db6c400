// Start-up, network selection and shut-down of the main window.
#include <dirent.h>
#include <sys/stat.h>
#include <unistd.h>

#include <QComboBox>
#include <QLabel>
#include <QPlainTextEdit>
#include <QSignalBlocker>
#include <QTreeView>
#include <cerrno>
#include <memory>

#include "dialogs/network_dialog.h"
#include "mainwin/pltform.h"
#include "mainwin/toolbar_button.h"
#include "mainwin/window_settings.h"
#include "platform/platform.h"
#include "settings/ini_file.h"
#include "text/bytes.h"
#include "text/cp932.h"
#include "text/errors.h"
#include "text/file_path.h"

namespace {

// Decodes one UTF-8 code point starting at s[i]; advances i.
char32_t NextCodePoint(const std::string& s, std::size_t& i) {
  auto b = static_cast<unsigned char>(s[i]);
  int extra = b < 0x80 ? 0 : (b >> 5) == 0x6 ? 1 : (b >> 4) == 0xE ? 2 : (b >> 3) == 0x1E ? 3 : 0;
  char32_t cp = extra == 0 ? b : extra == 1 ? (b & 0x1F) : extra == 2 ? (b & 0x0F) : (b & 0x07);
  ++i;
  for (int k = 0; k < extra && i < s.size(); ++k, ++i) cp = (cp << 6) | (static_cast<unsigned char>(s[i]) & 0x3F);
  return cp;
}

std::u32string CodePoints(const std::string& utf8) {
  std::u32string out;
  for (std::size_t i = 0; i < utf8.size();) out.push_back(NextCodePoint(utf8, i));
  return out;
}

char32_t FoldAscii(char32_t c) { return (c >= 'a' && c <= 'z') ? c - 'a' + 'A' : c; }

// Wildcard match of a file name: "*" any run of characters, "?" one
// character, ASCII letters without regard to case.
bool WildMatch(const std::u32string& mask, const std::u32string& name) {
  std::size_t m = 0, n = 0, starM = std::u32string::npos, starN = 0;
  while (n < name.size()) {
    if (m < mask.size() && (mask[m] == U'?' || FoldAscii(mask[m]) == FoldAscii(name[n]))) {
      ++m;
      ++n;
    } else if (m < mask.size() && mask[m] == U'*') {
      starM = m++;
      starN = n;
    } else if (starM != std::u32string::npos) {
      m = starM + 1;
      n = ++starN;
    } else {
      return false;
    }
  }
  while (m < mask.size() && mask[m] == U'*') ++m;
  return m == mask.size();
}

// The settings file made ready at start-up: created when missing, checked
// to be a regular file the program can read, and cleared of the temporary
// files that earlier writes cut short left beside it. Gives false, with the
// message to show, when it cannot serve; the program then ends.
bool PrepareSettingsFile(QString& problem) {
  const std::string path = settings::CheckIniFile();
  if (path.empty()) {
    problem = QStringLiteral("iniファイルが作成できません");
    return false;
  }
  if (std::string why = settings::IniFileProblem(path); !why.empty()) {
    problem = platform::FromCp932(why);
    return false;
  }
  settings::RemoveStaleTempFiles(path);
  return true;
}

}  // namespace

void TPLTForm::SetLogDialogFor(const settings::TNetParam& net) {
  OpenDialog1Dir = platform::FromCp932(net.LogDir);
  OpenDialog1Filter = QStringLiteral("ﾛｸﾞﾌｧｲﾙ|") + platform::FromCp932(net.LogFile);
}

void TPLTForm::FormCreate() {
  InstallPanel3Filter();
  FontDialogFont = QFont(QStringLiteral("System"));
  FontDialogFont.setPixelSize(13);
  ColorDialog1Color = Qt::black;

  QString problem;
  if (!PrepareSettingsFile(problem)) {
    platform::Ask(platform::MsgKind::Plain, problem, platform::Ok);
    started_ = false;
    return;
  }
  PlParam = std::make_unique<settings::TPlParam>();
  // Networks whose nickname cannot name its sections are left out, saying so.
  for (const std::string& why : PlParam->SkippedNets)
    platform::Ask(platform::MsgKind::Warning, platform::FromCp932(why), platform::Ok);
  LogMess = std::make_unique<logreader::TLogMess>();
  // The temporary file stands beside the settings file (settings_location.h).
  TempFile = text::DirPart(settings::IniFileName()) + "PELTO$$$.TXT";
  started_ = true;
  FormInitial();
}

void TPLTForm::FormInitial() {
  settings::TPlParam& p = *PlParam;
  if (p.PLFormParam) RestorePlacement();

  DockTreePane(p.TreePos != 0);
  Panel3->setVisible(p.TreeOpen);
  {
    QSignalBlocker block(BSBTN_MessList);
    BSBTN_MessList->setChecked(p.TreeOpen);
  }
  AlignRegions();
  K8->setChecked(p.TreeMem);
  K9->setChecked(p.TreeNo);

  SBTN_Size_SET();

  ApplyFontSetting("TPLTForm", Memo1);
  ApplyFontSetting("FormTree", Outline1);
  SetBackColor(Memo1, winsettings::LoadBackColor("TPLTForm"));

  Memo1->clear();
  ButtonsFalse();

  // Placed and styled, the window is seen before the first question, so
  // that the questions of start-up have something to belong to.
  show();

  if (p.CurNet.empty()) p.CurNet = GetNetNic();
  if (!p.CurNet.empty()) SetNetParam();
}

std::string TPLTForm::GetNetNic() {
  auto dlg = std::make_unique<TNetWorkDlg>(this);
  std::string nic;
  if (dlg->Execute(PlParam->BBSList)) nic = dlg->SelNic;
  return nic;
}

void TPLTForm::ClearLogView() {
  // The index no longer holds the log: nothing on screen may point into it.
  {
    QSignalBlocker b1(BSBTN_NRead), b2(BSBTN_FreePost), b3(BSBTN_FB);
    BSBTN_NRead->setChecked(false);
    BSBTN_FreePost->setChecked(false);
    BSBTN_FB->setChecked(false);
  }
  ButtonsFalse();
  PopupMenu1Enabled = true;
  Memo1->clear();
  {
    QSignalBlocker block(BoardBox);
    BoardBox->clear();
  }
  BoardBox->setEnabled(true);
  ClearTree();
  MessNoPanel->clear();
  Panel2->setVisible(true);
  setWindowTitle(QStringLiteral("Pelto :") + platform::FromCp932(PlParam->NetParam.NetName));
}

void TPLTForm::NetSelOpen(QObject* sender) {
  settings::TPlParam& p = *PlParam;
  if (!p.CurLogFile.empty()) {
    p.CurLogFile.clear();
    if (OnLogClosing) OnLogClosing();
    LogMess->Clear();
    ClearLogView();
  }
  std::string nic = GetNetNic();
  if (nic.empty()) return;
  p.CurNet = nic;

  Memo1->clear();
  {
    QSignalBlocker block(BoardBox);
    BoardBox->clear();
  }
  ClearTree();
  BSBTN_Mess->setEnabled(false);
  ButtonsFalse();
  SetNetParam();
}

void TPLTForm::SetNetParam() {
  settings::TPlParam& p = *PlParam;
  settings::TNetParam& net = p.NetParam;
  net.Init(p.CurNet);

  if (!net.UpFile.empty() && text::FileExists(net.UpFile)) {
    // Return keeps the file: it holds what was written and not yet sent.
    int answer = platform::Ask(platform::MsgKind::Confirm,
                               QStringLiteral("以前のアップファイルが存在します。削除しますか？"),
                               platform::Yes | platform::No, platform::No);
    if (answer == platform::Yes) {
      std::string os = text::OsPath(net.UpFile);
      if (::unlink(os.c_str()) != 0) throw text::InOutError(errno, net.UpFile);
    }
  }
  // Another network, another UP file (or the old one deleted).
  if (OnUpFileChanged) OnUpFileChanged();

  setWindowTitle(QStringLiteral("Pelto :") + platform::FromCp932(net.NetName));
  SetLogDialogFor(net);

  if (net.LoadBoardList() > 0) BSBTN_Mess->setEnabled(true);
  BSBTN_LogOpen->setEnabled(true);
  LogOpen1->setEnabled(true);

  // A log named on the command line is opened in place of the newest one.
  if (!p.NewFileOpen || !startLogFile_.isEmpty()) return;
  // The separator is always inserted, also after a directory that ends in one.
  std::string name = NewestLogFile(net.LogDir + "/" + net.LogFile);
  p.CurLogFile = net.LogDir + "/" + name;
  GetOpenMessage(p.CurLogFile);
}

std::string TPLTForm::NewestLogFile(const std::string& pattern) {
  std::string dir = text::DirPart(pattern);
  std::string mask = text::CopyFrom(pattern, static_cast<long>(dir.size()) + 1);
  std::string osDir, osMask;
  if (!text::Cp932ToUtf8Strict(dir, osDir) || !text::Cp932ToUtf8Strict(mask, osMask)) return {};
  if (osMask == "*.*") osMask = "*";
  const std::u32string maskCp = CodePoints(osMask);

  std::unique_ptr<DIR, int (*)(DIR*)> d(::opendir(osDir.empty() ? "." : osDir.c_str()), ::closedir);
  if (!d) return {};
  std::string best;
  struct timespec bestTime {};
  bool found = false;
  while (struct dirent* e = ::readdir(d.get())) {
    std::string osName = e->d_name;
    if (osName == "." || osName == "..") continue;
    if (!WildMatch(maskCp, CodePoints(osName))) continue;
    std::string cpName;
    if (!text::Utf8ToCp932Strict(osName, cpName)) continue;  // could not be opened by its name
    struct stat st {};
    if (::stat((osDir + osName).c_str(), &st) != 0 && ::lstat((osDir + osName).c_str(), &st) != 0) continue;
    const struct timespec& t = st.st_mtim;
    if (!found || t.tv_sec > bestTime.tv_sec || (t.tv_sec == bestTime.tv_sec && t.tv_nsec > bestTime.tv_nsec)) {
      best = cpName;
      bestTime = t;
      found = true;
    }
  }
  return best;
}

bool TPLTForm::FormClose() {
  if (!PlParam) return true;  // already shut down, or never started
  try {
    if (PlParam->PLFormParam) SavePlacement();
    PlParam->Save();
  } catch (const text::IniWriteError& e) {
    // Without a way out, a file system that stays full or read-only would
    // keep the program from ever ending.
    ShowError(e);
    // Return (pressed once more after the error box) keeps the window open.
    if (platform::Ask(platform::MsgKind::Confirm, QStringLiteral("設定を保存せずに終了しますか？"),
                      platform::Yes | platform::No, platform::No) != platform::Yes)
      return false;
  }
  if (OnLogClosing) OnLogClosing();
  LogMess.reset();
  PlParam.reset();
  return true;
}
