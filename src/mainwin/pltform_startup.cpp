// Start-up, network selection and shut-down of the main window.
#include <dirent.h>
#include <sys/stat.h>
#include <unistd.h>

#include <QApplication>
#include <QComboBox>
#include <QLabel>
#include <QMenuBar>
#include <QPlainTextEdit>
#include <QSignalBlocker>
#include <QTimer>
#include <QTreeView>
#include <algorithm>
#include <cerrno>
#include <memory>
#include <optional>

#include "dialogs/network_dialog.h"
#include "dialogs/profile_editor.h"
#include "mainwin/pltform.h"
#include "mainwin/terminal_window.h"
#include "mainwin/toolbar_button.h"
#include "mainwin/window_settings.h"
#include "platform/app_setup.h"
#include "outgoing/up_writer.h"
#include "platform/platform.h"
#include "settings/ini_file.h"
#include "settings/settings_location.h"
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

// The settings file made ready at start-up: created when missing, read
// (into `ini`, the one reading every loader of start-up takes), checked to
// be a regular file the program can read, and cleared of the temporary
// files that earlier writes cut short left beside it. Gives false, with the
// message to show, when it cannot serve; the program then ends.
bool PrepareSettingsFile(QString& problem, std::optional<settings::IniFile>& ini) {
  const std::string path = settings::CheckIniFile();
  if (path.empty()) {
    problem = QCoreApplication::translate("TPLTForm", "iniファイルが作成できません");
    return false;
  }
  ini.emplace(path);
  if (const std::string& why = ini->ProblemText(); !why.empty()) {
    problem = QString::fromStdString(why);
    return false;
  }
  settings::RemoveStaleTempFiles(path);
  return true;
}

}  // namespace

void TPLTForm::SetLogDialogFor(const settings::TNetParam& net) {
  OpenDialog1Dir = platform::FromCp932(net.LogDir);
  OpenDialog1Filter = tr("ﾛｸﾞﾌｧｲﾙ|") + platform::FromCp932(net.LogFile);
}

void TPLTForm::FormCreate() {
  InstallPanel3Filter();
  // The menus as the desktop shows menus; the panes keep the program's face.
  platform::UseDesktopFont(*menuBar());
  FontDialogFont = QFont(QStringLiteral("System"));
  FontDialogFont.setPixelSize(13);

  QString problem;
  std::optional<settings::IniFile> ini;
  if (!PrepareSettingsFile(problem, ini)) {
    platform::Ask(platform::MsgKind::Plain, problem, platform::Ok);
    started_ = false;
    return;
  }
  // The temporary file stands beside the settings file (settings_location.h).
  try {
    TempFile = settings::TempFileDirectory(settings::IniFileName()) + "PELTO$$$.TXT";
  } catch (const text::InOutError& e) {
    // Without a place for it nothing could be written: as without a
    // settings file, the program ends.
    ShowError(e);
    started_ = false;
    return;
  }
  // Those of the edits whose copies pass through the temporary file's folder.
  outgoing::RemoveStaleSaveFiles(TempFile);
  PlParam = std::make_unique<settings::TPlParam>(*ini);
  // Networks whose nickname cannot name its sections are left out, saying so.
  for (const std::string& why : PlParam->SkippedNets)
    platform::Ask(platform::MsgKind::Warning, platform::FromCp932(why), platform::Ok);
  LogMess = std::make_unique<logreader::TLogMess>();
  started_ = true;
  FormInitial(*ini);
}

void TPLTForm::FormInitial(const settings::IniFile& ini) {
  settings::TPlParam& p = *PlParam;
  if (p.PLFormParam) RestorePlacement(ini);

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

  ApplyFontSetting(ini, "TPLTForm", Memo1);
  ApplyFontSetting(ini, "FormTree", Outline1);
  ApplyColours(ini, "TPLTForm", Memo1, true);
  ApplyColours(ini, "FormTree", Outline1, false);

  Memo1->clear();
  ButtonsFalse();

  // Placed and styled, the window is seen before the first question, so
  // that the questions of start-up have something to belong to.
  show();

  // The profile of a network chosen in the dialog is read afresh: the
  // dialog may have changed the file.
  if (!p.CurNet.empty()) {
    SetNetParam(&ini);
    return;
  }
  p.CurNet = GetNetNic();
  if (!p.CurNet.empty()) SetNetParam();
}

std::string TPLTForm::GetNetNic() {
  auto dlg = std::make_unique<TNetWorkDlg>(this);
  std::string nic;
  if (dlg->Execute(PlParam->BBSList)) nic = dlg->SelNic;
  else if (dlg->CreateRequested) nic = CreateFirstNetwork();
  return nic;
}

std::string TPLTForm::CreateFirstNetwork() {
  const std::vector<std::string> before = PlParam->BBSList;
  {
    auto editor = std::make_unique<TBBSEDitForm>(this, [this](const std::function<void()>& f) { RunCommand(f); });
    editor->NewProfile = true;
    editor->Execute();
  }
  PlParam->Reload();
  for (const std::string& nick : PlParam->BBSList)
    if (std::find(before.begin(), before.end(), nick) == before.end()) return nick;
  return {};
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

void TPLTForm::SetNetParam(const settings::IniFile* read) {
  settings::TPlParam& p = *PlParam;
  settings::TNetParam& net = p.NetParam;
  std::optional<settings::IniFile> fresh;
  if (!read) {
    fresh.emplace(settings::IniFileName());
    net.Init(p.CurNet, *fresh);
  }
  const settings::IniFile& ini = read ? *read : *fresh;

  // An append or an edit of the UP file cut short by the program's end
  // (killed, power gone) is put right before anything looks at the file.
  if (!net.UpFile.empty()) {
    outgoing::RemoveStaleSaveFiles(net.UpFile);
    try {
      outgoing::RecoverUpFile(net.UpFile);
    } catch (const text::PeltoError& e) {
      platform::Ask(platform::MsgKind::Error, platform::FromCp932(e.Message()), platform::Ok);
    }
  }
  if (!net.UpFile.empty() && text::FileExists(net.UpFile)) {
    // Return keeps the file: it holds what was written and not yet sent.
    int answer = platform::Ask(platform::MsgKind::Confirm,
                               tr("以前のアップファイルが存在します。削除しますか？"),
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

  if (net.LoadBoardList(ini) > 0) BSBTN_Mess->setEnabled(true);
  BSBTN_LogOpen->setEnabled(true);
  LogOpen1->setEnabled(true);

  // A log named on the command line is opened in place of the newest one.
  if (!p.NewFileOpen || !startLogFile_.isEmpty()) return;
  // The separator is always inserted, also after a directory that ends in one.
  // The log is named as the file system has it: any name there opens.
  std::string name = NewestLogFile(net.LogDir + "/" + net.LogFile);
  p.CurLogFile = text::OsPath(net.LogDir) + "/" + name;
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
    struct stat st {};
    if (::stat((osDir + osName).c_str(), &st) != 0 && ::lstat((osDir + osName).c_str(), &st) != 0) continue;
    const struct timespec& t = st.st_mtim;
    if (!found || t.tv_sec > bestTime.tv_sec || (t.tv_sec == bestTime.tv_sec && t.tv_nsec > bestTime.tv_nsec)) {
      best = osName;
      bestTime = t;
      found = true;
    }
  }
  return best;
}

void TPLTForm::HandOver(const QString& osPath) {
  if (isMinimized()) showNormal();
  else show();
  raise();
  activateWindow();
  if (osPath.isEmpty()) return;
  // Not under a dialog nor in the middle of reading a log: once it is over.
  if (QApplication::activeModalWidget() || openWait_) {
    QTimer::singleShot(kHandOverRetryMs, this, [this, osPath] { HandOver(osPath); });
    return;
  }
  // Without a network the log commands are off: the same as for a log named
  // on the command line.
  if (!BSBTN_LogOpen->isEnabled()) return;
  RunCommand([&] { OpenLogFromOs(osPath); });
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
    if (platform::Ask(platform::MsgKind::Confirm, tr("設定を保存せずに終了しますか？"),
                      platform::Yes | platform::No, platform::No) != platform::Yes)
      return false;
  }
  // A running session ends with the program: its capture is synced and
  // closed, and nothing more is opened from it.
  if (TerminalWin) {
    TerminalWin->OnSessionEnded = nullptr;
    TerminalWin->EndSession();
  }
  if (OnLogClosing) OnLogClosing();
  LogMess.reset();
  PlParam.reset();
  return true;
}
