// Start-up, network selection and shut-down of the main window.
#include <dirent.h>
#include <fcntl.h>
#include <signal.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <QAction>
#include <QMenu>
#include <QComboBox>
#include <QListWidget>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QTreeView>
#include <ctime>
#include <filesystem>
#include <functional>
#include <new>

#include <QLabel>
#include <QLineEdit>

#include "dialogs/profile_editor.h"
#include "log_builder.h"
#include "logreader/log_text.h"
#include "mainwin/toolbar_button.h"
#include "outgoing/up_writer.h"
#include "window_fixture.h"

using testsupport::J;

namespace {

// Sets a file's last-write time (seconds since the epoch, nanoseconds).
void SetMTime(const std::string& path, time_t sec, long nsec = 0) {
  struct timespec times[2] = {{sec, nsec}, {sec, nsec}};
  ASSERT_EQ(::utimensat(AT_FDCWD, path.c_str(), times, 0), 0) << path;
}

class StartupTest : public WindowFixture {};

TEST_F(StartupTest, FirstStartCreatesSettingsFileAndAsksWithEmptyList) {
  writeIni = false;
  bool okEnabled = true;
  int rows = -1;
  onModal = [&](QDialog& d) {
    if (auto* n = qobject_cast<TNetWorkDlg*>(&d)) {
      okEnabled = n->OKBtn->isEnabled();
      rows = n->NetList->count();
    }
    return int(QDialog::Rejected);
  };
  Start();
  EXPECT_TRUE(form->Started());
  EXPECT_TRUE(testsupport::Exists(iniPath));
  ASSERT_EQ(CountModals("TNetWorkDlg"), 1);
  EXPECT_EQ(modals[0].title, QStringLiteral("Pelto : ネットワーク選択画面"));
  EXPECT_EQ(rows, 0);
  EXPECT_FALSE(okEnabled);
  // No network: the log commands stay off, "BB&S" stays on.
  EXPECT_TRUE(form->PlParam->CurNet.empty());
  EXPECT_FALSE(form->BSBTN_LogOpen->isEnabled());
  EXPECT_FALSE(form->LogOpen1->isEnabled());
  EXPECT_FALSE(form->BSBTN_Mess->isEnabled());
  EXPECT_TRUE(form->BSBTN_BBS->isEnabled());
  EXPECT_TRUE(asks.empty());
}

// With no network at all the selection dialog says so and offers to create
// one: the profile editor opens on a new profile, and the network saved
// there is the one the window starts with.
TEST_F(StartupTest, FirstStartOffersToCreateANetwork) {
  writeIni = false;
  QString label;
  bool editorOnNewTab = false;
  onModal = [&](QDialog& d) {
    if (auto* n = qobject_cast<TNetWorkDlg*>(&d)) {
      label = n->Label1->text();
      if (!n->NewBtn || !n->NewBtn->isVisibleTo(n)) return int(QDialog::Rejected);
      EXPECT_TRUE(n->NewBtn->isDefault());
      n->NewBtn->click();
      return d.result();
    }
    if (auto* e = qobject_cast<TBBSEDitForm*>(&d)) {
      editorOnNewTab = e->NewTabChosen();
      e->BBSNIC_TXT->setText(QStringLiteral("first"));
      e->BBSNAME_TXT->setText(QStringLiteral("最初の網"));
      e->LOGDIR->setText(QString::fromStdString(logDir));
      e->UPFILENAME_TXT->setText(QString::fromStdString(upFile));
      e->OKBtn->click();
      return d.result();
    }
    return int(QDialog::Rejected);
  };
  Start();
  EXPECT_EQ(label, QStringLiteral("ネットワークがまだ登録されていません"));
  EXPECT_TRUE(editorOnNewTab);
  EXPECT_EQ(CountModals("TNetWorkDlg"), 1);
  EXPECT_EQ(CountModals("TBBSEDitForm"), 1);
  EXPECT_EQ(form->PlParam->CurNet, "first");
  EXPECT_EQ(form->windowTitle(), QStringLiteral("Pelto :最初の網"));
  EXPECT_TRUE(form->BSBTN_LogOpen->isEnabled());

  // Once a network exists the dialog is the fixed one again.
  TNetWorkDlg again;
  platform::hooks().runModal = [](QDialog&) { return int(QDialog::Rejected); };
  again.Execute({"first"});
  EXPECT_EQ(again.Label1->text(), QStringLiteral("ネットワーク名を選択してください"));
  EXPECT_EQ(again.NewBtn, nullptr);
}

TEST_F(StartupTest, SettingsFileThatCannotBeCreatedEndsStartUp) {
  settings::SetExecutablePath(dir.file("missing/pelto"));  // no such directory
  writeIni = false;
  Start();
  EXPECT_FALSE(form->Started());
  ASSERT_EQ(asks.size(), 1u);
  EXPECT_EQ(asks[0].kind, platform::MsgKind::Plain);
  EXPECT_EQ(asks[0].text, QStringLiteral("iniファイルが作成できません"));
  EXPECT_EQ(asks[0].buttons, platform::Ok);
  EXPECT_TRUE(modals.empty());
}

TEST_F(StartupTest, SettingsFileThatCannotBeReadEndsStartUp) {
  writeIni = false;
  struct Case {
    const char* what;
    std::function<void()> make;
    const char* reason;
  };
  const std::vector<Case> cases = {
      {"named pipe", [&] { ASSERT_EQ(::mkfifo(iniPath.c_str(), 0644), 0); }, "通常のファイルではありません"},
      {"link to /dev/zero", [&] { ASSERT_EQ(::symlink("/dev/zero", iniPath.c_str()), 0); },
       "通常のファイルではありません"},
      {"too large",
       [&] {
         testsupport::WriteFile(iniPath, "[PLT]\r\n");
         ASSERT_EQ(::truncate(iniPath.c_str(), (off_t{64} << 20) + 1), 0);
       },
       "64 MiB を超えています"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    std::filesystem::remove(iniPath);
    c.make();
    asks.clear();
    Start();
    EXPECT_FALSE(form->Started());
    ASSERT_EQ(asks.size(), 1u);
    EXPECT_EQ(asks[0].kind, platform::MsgKind::Plain);
    EXPECT_EQ(asks[0].text, QStringLiteral("設定ファイル ") + QString::fromStdString(iniPath) +
                                QStringLiteral(" を読めません: ") + QString::fromUtf8(c.reason));
    EXPECT_TRUE(modals.empty());
    form.reset();
  }
}

TEST_F(StartupTest, StaleTemporaryFilesOfTheSettingsFileAreRemoved) {
  const std::string stale = dir.file(".pelto.INI.pelto-tmp-k1LL3d"), fresh = dir.file(".pelto.INI.pelto-tmp-n0wR1t");
  testsupport::WriteFile(stale, "[PLT]\r\n");
  testsupport::WriteFile(fresh, "[PLT]\r\n");
  SetMTime(stale, ::time(nullptr) - 3600);
  Start();
  EXPECT_TRUE(form->Started());
  EXPECT_FALSE(testsupport::Exists(stale));
  EXPECT_TRUE(testsupport::Exists(fresh));  // another copy of the program may be writing it
}

// Edits of the UP file killed before their rename leave ".pelto-save."
// and six letters or digits beside the UP file (and beside the temporary
// file): those older than ten minutes go at start-up, nothing else.
TEST_F(StartupTest, StaleSaveFilesOfUpFileEditsAreRemoved) {
  const std::string upDir = dir.file("ups");
  std::filesystem::create_directories(upDir);
  net[2].second = upDir + "/UP.TXT";
  const time_t old = ::time(nullptr) - 3600;
  struct Planted {
    std::string path;
    bool goes;
  };
  std::vector<Planted> planted = {
      {upDir + "/.pelto-save.k1LL3d", true},   {dir.file(".pelto-save.Ab12Cd"), true},
      {upDir + "/.pelto-save.n0wR1t", false},  // fresh: a running copy may be writing it
      {upDir + "/.pelto-save.k1LL3", false},   {upDir + "/.pelto-save.k1LL3d.txt", false},
      {upDir + "/pelto-save.k1LL3d", false},   {upDir + "/.pelto-save.k1-L3d", false},
  };
  for (const Planted& p : planted) {
    testsupport::WriteFile(p.path, "EW1\r\n");
    if (p.path.find("n0wR1t") == std::string::npos) SetMTime(p.path, old);
  }
  // Only plain files: a folder or a link of that name stays.
  const std::string folder = upDir + "/.pelto-save.f0lder", link = upDir + "/.pelto-save.l1nk00";
  std::filesystem::create_directories(folder + "/x");
  ASSERT_EQ(::symlink("/etc/hostname", link.c_str()), 0);
  SetMTime(folder, old);
  Start();
  for (const Planted& p : planted) EXPECT_EQ(testsupport::Exists(p.path), !p.goes) << p.path;
  EXPECT_TRUE(std::filesystem::is_directory(folder));
  EXPECT_TRUE(std::filesystem::is_symlink(link));
}

// An append killed half-way (here by the file size limit's signal, which
// ends the writing process in the middle of the record) is undone when the
// network is chosen at the next start: the UP file is its old bytes again,
// Ctrl-Z tail and all.
TEST_F(StartupTest, AnAppendKilledHalfWayIsUndoneAtTheNextStart) {
  const std::string old = "EW1\r\nold\r\nY\r\n//\r\nS\r\n\x1a";
  testsupport::WriteFile(upFile, old);
  pid_t pid = ::fork();
  if (pid == 0) {
    struct rlimit lim {4096, 4096};
    ::setrlimit(RLIMIT_FSIZE, &lim);
    ::signal(SIGXFSZ, SIG_DFL);
    outgoing::AppendFreePost(upFile, std::vector<std::string>(100, std::string(200, 'x')));
    ::_exit(0);
  }
  int status = 0;
  ASSERT_EQ(::waitpid(pid, &status, 0), pid);
  ASSERT_TRUE(WIFSIGNALED(status) && WTERMSIG(status) == SIGXFSZ);
  ASSERT_EQ(std::filesystem::file_size(upFile), 4096u);  // the torn record
  Start();
  EXPECT_EQ(testsupport::ReadFile(upFile), old);
  EXPECT_FALSE(testsupport::Exists(dir.file(".UP.TXT.pelto-journal")));
}

TEST_F(StartupTest, DefaultNetworkIsSetUpWithoutQuestion) {
  for (bool withBoards : {false, true}) {
    SCOPED_TRACE(withBoards ? "with stored boards" : "without stored boards");
    boards = withBoards ? std::vector<std::string>{"MAIN", "CHAT"} : std::vector<std::string>{};
    modals.clear();
    Start();
    EXPECT_EQ(CountModals("TNetWorkDlg"), 0);
    EXPECT_TRUE(asks.empty());
    EXPECT_EQ(form->windowTitle(), QStringLiteral("Pelto :デモネット"));
    EXPECT_EQ(form->OpenDialog1Dir, QString::fromStdString(logDir));
    EXPECT_EQ(form->OpenDialog1Filter, QStringLiteral("ﾛｸﾞﾌｧｲﾙ|*.log"));
    EXPECT_TRUE(form->BSBTN_LogOpen->isEnabled());
    EXPECT_TRUE(form->LogOpen1->isEnabled());
    EXPECT_EQ(form->BSBTN_Mess->isEnabled(), withBoards);
    EXPECT_FALSE(form->BSBTN_NRead->isEnabled());
    EXPECT_TRUE(form->PlParam->CurLogFile.empty());  // NewFileOpen is off
  }
}

TEST_F(StartupTest, StoredTreeSettingsAreApplied) {
  struct Case {
    const char *treeOpen, *treePos, *treeMem, *treeNo;
    bool shown, left, k8, k9;
  };
  const Case cases[] = {
      {"1", "0", "1", "0", true, false, true, false},
      {"0", "1", "0", "1", false, true, false, true},
      {"1", "5", "0", "0", true, true, false, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::Message() << "TreeOpen " << c.treeOpen << " TreePos " << c.treePos);
    plt = {{"OpenNet", "0"}, {"DefNet", "demo"}, {"TreeOpen", c.treeOpen}, {"TreePos", c.treePos},
           {"TreeMem", c.treeMem}, {"TreeNo", c.treeNo}};
    Start();
    EXPECT_EQ(!form->Panel3->isHidden(), c.shown);
    EXPECT_EQ(form->BSBTN_MessList->isChecked(), c.shown);
    EXPECT_EQ(form->TreePaneLeft(), c.left);
    EXPECT_EQ(form->K8->isChecked(), c.k8);
    EXPECT_EQ(form->K9->isChecked(), c.k9);
    EXPECT_TRUE(form->Memo1->toPlainText().isEmpty());
    EXPECT_FALSE(form->BSBTN_NRead->isEnabled());
  }
}

TEST_F(StartupTest, NetworkWithoutProfileStillSetUp) {
  plt = {{"OpenNet", "0"}, {"DefNet", "nowhere"}};
  Start();
  EXPECT_EQ(form->windowTitle(), QStringLiteral("Pelto :"));
  EXPECT_EQ(form->OpenDialog1Dir, QString());
  EXPECT_EQ(form->OpenDialog1Filter, QStringLiteral("ﾛｸﾞﾌｧｲﾙ|"));
  EXPECT_FALSE(form->BSBTN_Mess->isEnabled());
  EXPECT_TRUE(form->BSBTN_LogOpen->isEnabled());
}

TEST_F(StartupTest, OldUpFileQuestionBothWays) {
  for (int answer : {int(platform::No), int(platform::Yes)}) {
    SCOPED_TRACE(answer == platform::Yes ? "Yes" : "No");
    testsupport::WriteFile(upFile, "EM\r\n");
    asks.clear();
    answers = {answer};
    Start();
    ASSERT_EQ(asks.size(), 1u);
    EXPECT_EQ(asks[0].kind, platform::MsgKind::Confirm);
    EXPECT_EQ(asks[0].text, QStringLiteral("以前のアップファイルが存在します。削除しますか？"));
    EXPECT_EQ(asks[0].defaultButton, platform::No);  // Return keeps the unsent records
    EXPECT_EQ(asks[0].buttons, platform::Yes | platform::No);
    EXPECT_EQ(testsupport::Exists(upFile), answer == platform::No);
    EXPECT_EQ(form->windowTitle(), QStringLiteral("Pelto :デモネット"));
  }
}

TEST_F(StartupTest, UpFileThatCannotBeDeletedStopsTheSetUp) {
  // A directory with an entry cannot be unlinked, not even by root.
  std::filesystem::create_directories(upFile + "/inside");
  answers = {platform::Yes};
  Start();
  ASSERT_EQ(asks.size(), 2u);
  EXPECT_EQ(asks[1].kind, platform::MsgKind::Error);
  EXPECT_TRUE(asks[1].text.contains(QString::fromStdString(upFile))) << asks[1].text.toStdString();
  EXPECT_TRUE(testsupport::Exists(upFile));
  // Caption, log-open dialog and commands were not prepared.
  EXPECT_EQ(form->windowTitle(), QStringLiteral("Pelto"));
  EXPECT_EQ(form->OpenDialog1Filter, QStringLiteral("Logfile|*.log"));
  EXPECT_FALSE(form->BSBTN_LogOpen->isEnabled());
}

TEST(NewestLogFileTest, PicksStrictlyLatestMatchIgnoringCase) {
  testsupport::TempDir d;
  const time_t ten = 1700000000, eleven = ten + 3600;
  for (const char* name : {"a.log", "b.LOG", "c.txt", "d.Log"}) testsupport::WriteFile(d.file(name), "x");
  SetMTime(d.file("a.log"), ten);
  SetMTime(d.file("b.LOG"), eleven);
  SetMTime(d.file("c.txt"), eleven + 60);  // newest, but does not match
  SetMTime(d.file("d.Log"), ten, 500);     // later than a.log by nanoseconds only
  EXPECT_EQ(TPLTForm::NewestLogFile(d.path() + "/*.Log"), "b.LOG");
  EXPECT_EQ(TPLTForm::NewestLogFile(d.path() + "/*.log"), "b.LOG");
  EXPECT_EQ(TPLTForm::NewestLogFile(d.path() + "/?.txt"), "c.txt");
  EXPECT_EQ(TPLTForm::NewestLogFile(d.path() + "/*.*"), "c.txt");
  EXPECT_EQ(TPLTForm::NewestLogFile(d.path() + "/[ad].log"), "");  // no such wildcard: literal
  EXPECT_EQ(TPLTForm::NewestLogFile(d.path() + "/*.dat"), "");
  EXPECT_EQ(TPLTForm::NewestLogFile(d.path() + "/nodir/*.log"), "");
  SetMTime(d.file("b.LOG"), ten);
  EXPECT_EQ(TPLTForm::NewestLogFile(d.path() + "/*.log"), "d.Log");
}

TEST(NewestLogFileTest, EqualTimesKeepTheEntryListedFirst) {
  testsupport::TempDir d;
  for (const char* name : {"p.log", "q.log", "r.log"}) {
    testsupport::WriteFile(d.file(name), "x");
    SetMTime(d.file(name), 1700000000);
  }
  std::string first;
  DIR* dd = ::opendir(d.path().c_str());
  ASSERT_NE(dd, nullptr);
  while (struct dirent* e = ::readdir(dd)) {
    std::string n = e->d_name;
    if (n.size() > 4 && n.substr(n.size() - 4) == ".log") {
      first = n;
      break;
    }
  }
  ::closedir(dd);
  EXPECT_EQ(TPLTForm::NewestLogFile(d.path() + "/*.log"), first);
}

TEST(NewestLogFileTest, SubdirectoriesTakePart) {
  testsupport::TempDir d;
  testsupport::WriteFile(d.file("old.log"), "x");
  std::filesystem::create_directories(d.file("new.log"));
  SetMTime(d.file("old.log"), 1700000000);
  SetMTime(d.file("new.log"), 1700003600);
  EXPECT_EQ(TPLTForm::NewestLogFile(d.path() + "/*.log"), "new.log");
}

TEST_F(StartupTest, NewFileOpenOpensTheNewestLog) {
  testsupport::WriteFile(logDir + "/z1000.log", "no header here\r\n");
  testsupport::WriteFile(logDir + "/z1100.log", "no header here\r\n");
  for (const auto& e : std::filesystem::directory_iterator(logDir)) SetMTime(e.path().string(), 1700000000);
  SetMTime(logDir + "/z1100.log", 1700003600);
  plt.push_back({"NewFileOpen", "1"});
  Start();
  EXPECT_EQ(form->PlParam->CurLogFile, logDir + "/z1100.log");
  EXPECT_EQ(CountModals("TLogDlg"), 1);
}

TEST_F(StartupTest, NewFileOpenWithoutMatchReportsNotFound) {
  net = {{"LogDir", logDir + "/"}, {"LogFile", "*.none"}};
  plt.push_back({"NewFileOpen", "1"});
  Start();
  // The separator is inserted also after a directory ending in one.
  EXPECT_EQ(form->PlParam->CurLogFile, logDir + "//");
  ASSERT_FALSE(asks.empty());
  EXPECT_EQ(asks[0].text, QStringLiteral("指定されたログファイルが見つかりません"));
  EXPECT_EQ(CountModals("TLogDlg"), 1);
}

class NetSelTest : public WindowFixture {
 protected:
  void SetUp() override {
    WindowFixture::SetUp();
    extraNets = testsupport::CrLf({"other=" + J("別の網")});
    extraIni = testsupport::CrLf({"[other]", "LogDir=/nowhere", "LogFile=*.Log", "UpFile=" + dir.file("UP2.TXT")});
    plt.push_back({"NewFileOpen", "1"});
    // The newest log of the demo network: two boards.
    LogBuilder log;
    log.Main()
        .Mess(1, 1, "MAIN", "ID001", "alice", "first", {"hello"})
        .Mess(2, 1, "MAIN", "ID002", "bob", "second", {"world"})
        .Mess(3, 2, "CHAT", "ID001", "alice", "third", {"again"})
        .Main();
    testsupport::WriteFile(logDir + "/zz.log", log.Bytes());
    for (const auto& e : std::filesystem::directory_iterator(logDir)) SetMTime(e.path().string(), 1700000000);
    SetMTime(logDir + "/zz.log", 1700003600);
  }
};

TEST_F(NetSelTest, CancelClosesTheLogAndEmptiesWhatShowedIt) {
  Start();
  ASSERT_FALSE(form->PlParam->CurLogFile.empty());
  ASSERT_EQ(form->PlParam->CurLogFile, logDir + "/zz.log");
  ASSERT_EQ(form->LogMess->BoardCount, 2);
  ASSERT_EQ(form->BoardBox->count(), 2);
  ASSERT_GT(form->ItemCount(), 0);
  ASSERT_TRUE(form->BSBTN_NRead->isChecked());
  modals.clear();
  form->NetSelOpen(form->BSBTN_BBS);  // the dialog is cancelled
  EXPECT_EQ(CountModals("TNetWorkDlg"), 1);
  EXPECT_TRUE(form->PlParam->CurLogFile.empty());
  EXPECT_EQ(form->LogMess->BoardCount, 0);
  EXPECT_FALSE(form->LogMess->LogOpened());
  EXPECT_EQ(form->PlParam->CurNet, "demo");
  EXPECT_EQ(form->BoardBox->count(), 0);
  EXPECT_EQ(form->ItemCount(), 0);
  EXPECT_EQ(form->Outline1->model()->rowCount(), 0);
  EXPECT_TRUE(form->Memo1->toPlainText().isEmpty());
  EXPECT_FALSE(form->BSBTN_NRead->isEnabled());
  EXPECT_FALSE(form->BSBTN_NRead->isChecked());
  EXPECT_TRUE(form->BSBTN_LogOpen->isEnabled());
  EXPECT_EQ(form->windowTitle(), QStringLiteral("Pelto :デモネット"));
  // The reading commands and keys find nothing to move to.
  for (int key : {Qt::Key_Right, Qt::Key_Left, Qt::Key_Up, Qt::Key_Down}) form->FormKeyDown(key, Qt::NoModifier);
  form->MoveClick(form->NextMessage_SBTN);
  form->BoardBoxChange(form->NextBoard_SBTN);
  form->PopupMenu1Popup(form->PopupMenu1);
  EXPECT_FALSE(form->K1->isEnabled());
  EXPECT_FALSE(form->K4->isEnabled());
  EXPECT_TRUE(form->Memo1->toPlainText().isEmpty());
}

// Start-up reads the settings file once for all its loaders (the program's
// settings, the network list, the profile with its ID and board lists, the
// placement, fonts and colours) and opens the log once, also to show the
// first message; a switch of network reads it once for the dialog's list
// and once for the profile.
TEST_F(NetSelTest, StartReadsTheSettingsFileOnceAndOpensTheLogOnce) {
  plt.push_back({"PLFormParam", "1"});
  const std::uint64_t reads = settings::IniFile::FileReads();
  const std::uint64_t opens = logreader::LogText::Opens();
  Start();
  ASSERT_EQ(form->PlParam->CurLogFile, logDir + "/zz.log");
  EXPECT_TRUE(form->Memo1->toPlainText().contains(QStringLiteral("題名:first")));
  // The one more reading belongs to the write of the log's senders into the
  // ID list, which reads the file as it stands before replacing it.
  EXPECT_EQ(settings::IniFile::FileReads() - reads, 2u);
  EXPECT_EQ(logreader::LogText::Opens() - opens, 1u);

  onModal = PickNet(1);  // "other": its newest log is not found
  const std::uint64_t switchReads = settings::IniFile::FileReads();
  form->NetSelOpen(form->BSBTN_BBS);
  ASSERT_EQ(form->PlParam->CurNet, "other");
  EXPECT_EQ(settings::IniFile::FileReads() - switchReads, 2u);
}

TEST_F(NetSelTest, ConfirmedSwitchesTheNetwork) {
  Start();
  modals.clear();
  asks.clear();
  onModal = PickNet(1);  // "other"
  form->NetSelOpen(form->BSBTN_BBS);
  EXPECT_EQ(form->PlParam->CurNet, "other");
  // The caption names the network, then the log being opened.
  EXPECT_EQ(form->windowTitle(), QStringLiteral("Pelto : [/nowhere/]"));
  EXPECT_EQ(form->OpenDialog1Dir, QStringLiteral("/nowhere"));
  EXPECT_EQ(form->OpenDialog1Filter, QStringLiteral("ﾛｸﾞﾌｧｲﾙ|*.Log"));
  EXPECT_FALSE(form->BSBTN_Mess->isEnabled());
  EXPECT_TRUE(form->BSBTN_LogOpen->isEnabled());
  // NewFileOpen: the newest file of /nowhere is looked for and not found.
  EXPECT_EQ(form->PlParam->CurLogFile, "/nowhere/");
  ASSERT_FALSE(asks.empty());
  EXPECT_EQ(asks[0].text, QStringLiteral("指定されたログファイルが見つかりません"));
  EXPECT_EQ(CountModals("TNetWorkDlg"), 1);
  EXPECT_EQ(CountModals("TLogDlg"), 1);
}

class ShutdownTest : public WindowFixture {};

TEST_F(ShutdownTest, SavesPltAndPlacement) {
  plt = {{"OpenNet", "0"}, {"DefNet", "demo"}, {"PLFormParam", "1"}, {"TreeOpen", "1"}, {"TreePos", "0"}};
  Start();
  form->show();
  form->setGeometry(40, 50, 600, 420);
  form->PlParam->TreeNo = true;
  form->PlParam->Editer = "vi";
  const QRect g = form->geometry();
  EXPECT_TRUE(form->close());
  EXPECT_EQ(form->PlParam, nullptr);
  EXPECT_EQ(form->LogMess, nullptr);
  form.reset();
  const std::string keys[][2] = {{"OpenNet", "0"}, {"PLFormParam", "1"}, {"TreeOpen", "1"}, {"TreeNo", "1"},
                                {"TreeMem", "0"}, {"NewFileOpen", "0"}, {"Editer", "vi"}, {"DefNet", "demo"},
                                {"TreePos", "0"}, {"ButtunSize", "1"}};
  for (const auto& kv : keys) EXPECT_EQ(IniValue("PLT", kv[0]), kv[1]) << kv[0];
  EXPECT_EQ(IniValue("TPLTForm", "PlaceShowCmd"), "1");
  EXPECT_EQ(IniValue("TPLTForm", "PlaceNormalPos.Left"), std::to_string(g.left()));
  EXPECT_EQ(IniValue("TPLTForm", "PlaceNormalPos.Top"), std::to_string(g.top()));
  EXPECT_EQ(IniValue("TPLTForm", "PlaceNormalPos.Right"), std::to_string(g.left() + g.width()));
  EXPECT_EQ(IniValue("TPLTForm", "PlaceNormalPos.Bottom"), std::to_string(g.top() + g.height()));
  for (const char* key : {"PlaceFlags", "PlaceMinPos.X", "PlaceMinPos.Y", "PlaceMaxPos.X", "PlaceMaxPos.Y"})
    EXPECT_NE(IniValue("TPLTForm", key), "") << key;

  // The next start puts the window back there.
  Restart();
  EXPECT_EQ(form->geometry(), g);
}

TEST_F(ShutdownTest, NoStoredPlacementLeavesTheWindowWhereTheSystemPutsIt) {
  plt.push_back({"PLFormParam", "1"});
  Start();
  EXPECT_FALSE(form->testAttribute(Qt::WA_Moved));
  EXPECT_TRUE(form->close());
  for (const char* key : {"PlaceFlags", "PlaceShowCmd", "PlaceMinPos.X", "PlaceMinPos.Y", "PlaceMaxPos.X",
                          "PlaceMaxPos.Y", "PlaceNormalPos.Left", "PlaceNormalPos.Top", "PlaceNormalPos.Right",
                          "PlaceNormalPos.Bottom"})
    EXPECT_NE(IniValue("TPLTForm", key), "") << key;
}

TEST_F(ShutdownTest, PlacementNotWrittenWhenSwitchedOff) {
  Start();
  form->PlParam->DefNet = "else";
  EXPECT_TRUE(form->close());
  EXPECT_EQ(IniValue("PLT", "DefNet"), "else");
  EXPECT_EQ(IniValue("TPLTForm", "PlaceShowCmd"), "");
}

TEST_F(ShutdownTest, MaximisedWindowKeepsItsNormalRectangle) {
  plt.push_back({"PLFormParam", "1"});
  Start();
  form->show();
  form->setGeometry(30, 40, 500, 380);
  const QRect normal = form->geometry();
  form->showMaximized();
  QApplication::processEvents();
  ASSERT_TRUE(form->isMaximized());
  EXPECT_TRUE(form->close());
  EXPECT_EQ(IniValue("TPLTForm", "PlaceShowCmd"), "3");
  EXPECT_EQ(IniValue("TPLTForm", "PlaceNormalPos.Left"), std::to_string(normal.left()));
  EXPECT_EQ(IniValue("TPLTForm", "PlaceNormalPos.Right"), std::to_string(normal.left() + normal.width()));
  Restart();
  EXPECT_TRUE(form->windowState() & Qt::WindowMaximized);
  EXPECT_EQ(form->normalGeometry().isValid() ? form->normalGeometry() : form->geometry(), normal);
}

using testsupport::FileSizeLimit;

TEST_F(ShutdownTest, RefusedSettingsWriteAsksWhetherToEndWithoutSaving) {
  const QString question = QStringLiteral("設定を保存せずに終了しますか？");
  for (bool endAnyway : {false, true}) {
    SCOPED_TRACE(endAnyway ? "Yes: ends" : "No: stays open");
    Start();
    form->show();
    form->PlParam->Editer = "emacs";
    const std::string before = testsupport::ReadFile(iniPath);
    asks.clear();
    answers = {platform::Ok, endAnyway ? platform::Yes : platform::No};
    {
      FileSizeLimit limit(16);
      EXPECT_EQ(form->close(), endAnyway);
    }
    ASSERT_EQ(asks.size(), 2u);
    EXPECT_EQ(asks[0].kind, platform::MsgKind::Error);
    EXPECT_TRUE(asks[0].text.endsWith(QStringLiteral(" に書き込めません"))) << asks[0].text.toStdString();
    EXPECT_EQ(asks[1].kind, platform::MsgKind::Confirm);
    EXPECT_EQ(asks[1].text, question);
    EXPECT_EQ(asks[1].buttons, platform::Yes | platform::No);
    EXPECT_EQ(asks[1].defaultButton, platform::No);  // Return keeps the window and the settings
    EXPECT_EQ(testsupport::ReadFile(iniPath), before);  // the file was left as it was
    if (endAnyway) {
      EXPECT_FALSE(form->isVisible());
      EXPECT_EQ(form->PlParam, nullptr);
      EXPECT_EQ(form->LogMess, nullptr);
      continue;
    }
    EXPECT_TRUE(form->isVisible());
    ASSERT_NE(form->PlParam, nullptr);
    ASSERT_NE(form->LogMess, nullptr);
    // Closing again repeats the shut-down, which succeeds once there is room.
    EXPECT_TRUE(form->close());
    EXPECT_EQ(IniValue("PLT", "Editer"), "emacs");
  }
}

TEST_F(ShutdownTest, OutOfMemoryInACommandIsReportedAndTheWindowKeepsRunning) {
  Start();
  form->RunCommand([] { throw std::bad_alloc(); });
  ASSERT_EQ(asks.size(), 1u);
  EXPECT_EQ(asks[0].kind, platform::MsgKind::Error);
  EXPECT_EQ(asks[0].text, QStringLiteral("メモリが足りないため、操作を中止しました"));
  form->RunCommand([&] { form->GetOpenMessage(logDir + "/sample.log"); });
  EXPECT_GT(form->BoardBox->count(), 0);
}

// Opening a log while the settings file refuses writes: the error box, and
// the log shown all the same; the stored lists stay as they were.
TEST_F(ShutdownTest, RefusedStoredListWritesStillShowTheLog) {
  boards = {"old board"};
  Start();
  const std::string before = testsupport::ReadFile(iniPath);
  answerAsk = [](const platform::AskRequest& r) {
    return (r.buttons & platform::Yes) ? int(platform::Yes) : int(platform::Ok);
  };
  {
    FileSizeLimit limit(16);
    form->RunCommand([&] { form->GetOpenMessage(logDir + "/sample.log"); });
  }
  int errors = 0;
  for (const auto& a : asks) errors += a.kind == platform::MsgKind::Error;
  EXPECT_EQ(errors, 2);  // the board list after the question, then the ID list
  EXPECT_EQ(testsupport::ReadFile(iniPath), before);
  EXPECT_GT(form->BoardBox->count(), 0);
  EXPECT_TRUE(form->BSBTN_NRead->isChecked());
  EXPECT_FALSE(form->Memo1->toPlainText().isEmpty());
  EXPECT_EQ(CountModals("TLogDlg"), 1);
}

}  // namespace
