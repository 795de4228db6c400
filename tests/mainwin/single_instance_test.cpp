#include "platform/single_instance.h"

#include <gtest/gtest.h>
#include <signal.h>
#include <sys/time.h>
#include <sys/wait.h>
#include <unistd.h>

#include <QCoreApplication>
#include <QDeadlineTimer>
#include <QFile>
#include <QLockFile>
#include <QProcess>
#include <QProcessEnvironment>
#include <filesystem>
#include <ctime>
#include <functional>
#include <utility>

#include "test_support.h"
#include <QComboBox>

#include "logreader/log_index.h"
#include "mainwin/toolbar_button.h"
#include "settings/net_param.h"
#include "settings/settings_location.h"
#include "window_fixture.h"

using platform::SingleInstance;

namespace {

// Runs the event loop until done() holds; false when 5 s pass first.
bool EventsUntil(const std::function<bool()>& done) {
  QDeadlineTimer deadline(5000);
  while (!done() && !deadline.hasExpired()) QCoreApplication::processEvents(QEventLoop::AllEvents, 20);
  return done();
}

QString Dir(const testsupport::TempDir& d) { return QFile::decodeName(QByteArray::fromStdString(d.path())); }

// A child process that claims the directory (or only locks it) and waits to
// be killed; gives its pid once the claim stands.
pid_t ChildHolding(const QString& dir, bool serve) {
  int ready[2];
  if (::pipe(ready) != 0) return -1;
  const pid_t pid = ::fork();
  if (pid == 0) {
    ::close(ready[0]);
    std::unique_ptr<SingleInstance> claim;
    std::unique_ptr<QLockFile> lock;
    if (serve) {
      claim = std::make_unique<SingleInstance>(dir, QString());
    } else {
      lock = std::make_unique<QLockFile>(dir + QStringLiteral("/") + SingleInstance::LockFileName());
      lock->tryLock(0);
    }
    const char c = 'r';
    (void)!::write(ready[1], &c, 1);
    for (;;) ::pause();
  }
  ::close(ready[1]);
  char c = 0;
  const bool ok = ::read(ready[0], &c, 1) == 1;
  ::close(ready[0]);
  return ok ? pid : -1;
}

void Kill(pid_t pid) {
  ::kill(pid, SIGKILL);
  ::waitpid(pid, nullptr, 0);
}

// Kills the child when the test ends early.
struct Reaper {
  pid_t pid;
  ~Reaper() {
    if (pid > 0) Kill(pid);
  }
};

TEST(SingleInstanceTest, LaterStartsHandTheirLogToTheRunningCopy) {
  testsupport::TempDir d, other;
  SingleInstance first(Dir(d), QString());
  ASSERT_TRUE(first.Primary()) << first.Problem().toStdString();
  EXPECT_TRUE(QFile::exists(Dir(d) + QStringLiteral("/pelto.lock")));

  // Two hand-overs before the window serves, then one more: all arrive in
  // order, the names as the file system spells them.
  const QString cafe = QStringLiteral("/home/u/logs/café.log");
  SingleInstance second(Dir(d), cafe);
  EXPECT_EQ(second.role(), SingleInstance::Role::HandedOver) << second.Problem().toStdString();
  SingleInstance third(Dir(d), QString());
  EXPECT_EQ(third.role(), SingleInstance::Role::HandedOver);
  QStringList got;
  first.Serve([&](const QString& f) { got << f; });
  ASSERT_TRUE(EventsUntil([&] { return got.size() == 2; }));
  SingleInstance fourth(Dir(d), QStringLiteral("/tmp/x.log"));
  EXPECT_TRUE(EventsUntil([&] { return got.size() == 3; }));
  EXPECT_EQ(got, (QStringList{cafe, QString(), QStringLiteral("/tmp/x.log")}));

  // Another settings directory is another program.
  SingleInstance elsewhere(Dir(other), QString());
  EXPECT_TRUE(elsewhere.Primary());
}

TEST(SingleInstanceTest, KilledCopysLockIsTakenOverALiveOneIsNot) {
  testsupport::TempDir d;
  Reaper killed{ChildHolding(Dir(d), true)};
  ASSERT_GT(killed.pid, 0);
  Kill(std::exchange(killed.pid, 0));
  // Its lock file and its socket stay behind.
  ASSERT_TRUE(QFile::exists(Dir(d) + QStringLiteral("/pelto.lock")));
  SingleInstance next(Dir(d), QString());
  ASSERT_TRUE(next.Primary());
  EXPECT_TRUE(next.Problem().isEmpty()) << next.Problem().toStdString();
  QStringList got;
  next.Serve([&](const QString& f) { got << f; });
  SingleInstance after(Dir(d), QStringLiteral("/b.log"));
  EXPECT_EQ(after.role(), SingleInstance::Role::HandedOver);
  EXPECT_TRUE(EventsUntil([&] { return got == QStringList{QStringLiteral("/b.log")}; }));
}

TEST(SingleInstanceTest, LockOfALiveCopyThatDoesNotAnswerIsKept) {
  testsupport::TempDir d;
  const Reaper holder{ChildHolding(Dir(d), false)};
  ASSERT_GT(holder.pid, 0);
  // However long the copy has been running.
  const std::string lock = d.file("pelto.lock");
  struct timeval old[2] = {{::time(nullptr) - 40 * 86400, 0}, {::time(nullptr) - 40 * 86400, 0}};
  ASSERT_EQ(::utimes(lock.c_str(), old), 0);
  SingleInstance late(Dir(d), QString(), 300);
  EXPECT_EQ(late.role(), SingleInstance::Role::Unreachable);
  EXPECT_FALSE(late.Problem().isEmpty());
}

// The claim of program entry: for a settings directory of any name the
// system allows, the first claim runs and a second hands over.
TEST(SingleInstanceTest, SettingsDirectoryOfAnyName) {
  testsupport::TempDir d;
  std::filesystem::create_directories(d.file("run"));
  std::filesystem::permissions(d.file("run"), std::filesystem::perms::owner_all);
  ::setenv("XDG_RUNTIME_DIR", d.file("run").c_str(), 1);
  for (const std::string name : {std::string("caf\xC3\xA9 pelto"), std::string("raw\xFF")}) {
    std::filesystem::create_directories(d.file(name));
    settings::SetSettingsFileOverride(d.file(name + "/pelto.INI"));
    const auto first = platform::ClaimSettingsDirectory(QString());
    EXPECT_TRUE(first->Primary()) << name;
    EXPECT_TRUE(first->Problem().isEmpty()) << first->Problem().toStdString();
    // The lock stands in the directory when Qt can name it (UTF-8), else
    // in the runtime directory.
    EXPECT_EQ(testsupport::Exists(d.file(name + "/pelto.lock")), name.rfind("caf", 0) == 0) << name;
    QStringList got;
    first->Serve([&](const QString& f) { got << f; });
    const auto second = platform::ClaimSettingsDirectory(QStringLiteral("/logs/a.log"));
    EXPECT_EQ(second->role(), SingleInstance::Role::HandedOver) << name << second->Problem().toStdString();
    EXPECT_TRUE(EventsUntil([&] { return got == QStringList{QStringLiteral("/logs/a.log")}; })) << name;
  }
  settings::SetSettingsFileOverride("");
  ::unsetenv("XDG_RUNTIME_DIR");
}

// The program itself: a second start hands its log file to the first and
// ends; the first opens it (and so writes the senders of the log into the
// network's ID list).
TEST(SingleInstanceProgramTest, SecondStartHandsItsLogToTheFirst) {
  testsupport::TempDir d;
  std::filesystem::create_directories(d.file("logs"));
  std::filesystem::create_directories(d.file("run"));
  std::filesystem::permissions(d.file("run"), std::filesystem::perms::owner_all);
  const std::string log = d.file("logs/café.log");
  std::filesystem::copy_file(std::string(PELTO_TEST_DATA) + "/sample.log", log);
  // The log's boards are known already: no question comes up when it opens.
  logreader::TLogMess index;
  ASSERT_EQ(index.LoadLog(log), logreader::TLogMess::LoadResult::Indexed);
  std::string ini = "[PLT]\r\nOpenNet=0\r\nDefNet=demo\r\n[BBSList]\r\ndemo=Demo\r\n[demo]\r\nLogDir=" +
                    d.file("logs") + "\r\nLogFile=*.log\r\nUpFile=" + d.file("UP.TXT") + "\r\n";
  const std::string iniPath = d.file("pelto.INI");
  testsupport::WriteFile(iniPath, ini);
  settings::SetSettingsFileOverride(iniPath);
  {
    settings::TNetParam net;
    net.Init("demo");
    net.ReplaceBoardList(index.NewBoardList);
  }
  settings::SetSettingsFileOverride("");

  QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
  env.insert(QStringLiteral("QT_QPA_PLATFORM"), QStringLiteral("offscreen"));
  env.insert(QStringLiteral("XDG_RUNTIME_DIR"), QString::fromStdString(d.file("run")));
  const QStringList settings{QStringLiteral("--settings"), QString::fromStdString(iniPath)};
  QProcess first;
  first.setProcessEnvironment(env);
  first.start(QStringLiteral(PELTO_PROGRAM), settings);
  ASSERT_TRUE(first.waitForStarted());
  ASSERT_TRUE(EventsUntil([&] { return testsupport::Exists(d.file("pelto.lock")); }));

  QProcess second;
  second.setProcessEnvironment(env);
  second.start(QStringLiteral(PELTO_PROGRAM), settings + QStringList{QString::fromStdString(log)});
  ASSERT_TRUE(second.waitForFinished(20000));
  EXPECT_EQ(second.exitStatus(), QProcess::NormalExit);
  EXPECT_EQ(second.exitCode(), 0);
  EXPECT_TRUE(EventsUntil([&] { return testsupport::ReadFile(iniPath).find("[demo_IDList]") != std::string::npos; }))
      << testsupport::ReadFile(iniPath);
  EXPECT_EQ(first.state(), QProcess::Running);
  first.terminate();
  EXPECT_TRUE(first.waitForFinished(20000));
}

class HandOverWindowTest : public WindowFixture {};

TEST_F(HandOverWindowTest, HandedLogOpensAfterTheDialogThatIsOpen) {
  Start();
  const std::string log = logDir + "/sample.log";
  // Under a modal dialog the log waits for it to close.
  QDialog blocker(form.get());
  blocker.setModal(true);
  blocker.show();
  form->HandOver(QString::fromStdString(log));
  QCoreApplication::processEvents();
  EXPECT_EQ(form->PlParam->CurLogFile, "");
  blocker.hide();
  ASSERT_TRUE(EventsUntil([&] { return !form->PlParam->CurLogFile.empty(); }));
  EXPECT_EQ(form->PlParam->CurLogFile, log);
  EXPECT_GT(form->BoardBox->count(), 0);
  EXPECT_TRUE(form->isVisible());
}

}  // namespace
