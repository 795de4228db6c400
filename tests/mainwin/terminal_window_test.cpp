// The terminal window against the test host on loopback: logging in by
// typing into the widget, the host's menu in the screen's cells, the
// password from the secret store, the capture opened in the main window at
// the session's end, and repaints coalesced while the host floods.
#include <QKeyEvent>
#include <QScrollBar>
#include <QTest>
#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>

#include <algorithm>
#include <filesystem>
#include <atomic>
#include <chrono>
#include <thread>

#include "connect/terminal_session.h"
#include "host_process.h"
#include "sshd.h"
#include "mainwin/terminal_view.h"
#include "mainwin/toolbar_button.h"
#include "platform/termination.h"
#include "mainwin/terminal_window.h"
#include "text/cp932.h"
#include "text/file_path.h"
#include "window_fixture.h"

using testsupport::J;

namespace {

QString U(const char* utf8) { return QString::fromUtf8(utf8); }

// A TCP socket bound to a loopback port the system chooses (listening when
// asked); its port in port.
int LoopbackSocket(bool listening, int& port) {
  const int fd = ::socket(AF_INET, SOCK_STREAM, 0);
  sockaddr_in a{};
  a.sin_family = AF_INET;
  a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  if (::bind(fd, reinterpret_cast<sockaddr*>(&a), sizeof a) != 0 || (listening && ::listen(fd, 1) != 0)) return -1;
  socklen_t len = sizeof a;
  ::getsockname(fd, reinterpret_cast<sockaddr*>(&a), &len);
  port = ntohs(a.sin_port);
  return fd;
}

class TerminalWindowTest : public WindowFixture {
 protected:
  std::unique_ptr<testsupport::HostProcess> host;
  testsupport::TempDir store;

  void StartWithHost(const std::string& host, int port, bool capture = true) {
    net.push_back({"Host", host});
    net.push_back({"Port", std::to_string(port)});
    net.push_back({"Protocol", "telnet"});
    net.push_back({"User", "PXA01234"});
    net.push_back({"Capture", capture ? "1" : "0"});
    Start();
  }
  void StartHost() {
    host = std::make_unique<testsupport::HostProcess>(PELTO_TESTHOST, std::vector<std::string>{store.path()});
    ASSERT_NE(host->port(), 0);
    StartWithHost("127.0.0.1", host->port());
  }
  TTerminalWindow* Term() const { return form->TerminalWin; }
  bool ScreenHas(const char* utf8) const {
    if (!Term() || !Term()->Session()) return false;
    const netconn::TerminalScreen& s = Term()->Session()->Screen();
    for (int r = 0; r < s.Rows(); ++r)
      if (s.RowText(r).find(utf8) != std::string::npos) return true;
    return false;
  }
  bool WaitScreen(const char* utf8) {
    return QTest::qWaitFor([&] { return ScreenHas(utf8); }, 20000);
  }
  // Logs in by typing through the widget; the password by its command.
  void LogIn() {
    TTerminalView* v = Term()->View();
    ASSERT_TRUE(WaitScreen("ＩＤを入力してください : "));
    QTest::keyClicks(v, QStringLiteral("PXA01234"));
    QTest::keyClick(v, Qt::Key_Return);
    ASSERT_TRUE(WaitScreen("パスワード : "));
    Term()->SendPassword1->trigger();
    ASSERT_TRUE(WaitScreen("[RET]を押してください > "));
    QTest::keyClick(v, Qt::Key_Return);
    ASSERT_TRUE(WaitScreen("MAIN [1-4,G,?] > "));
  }
};

TEST_F(TerminalWindowTest, LogsInThroughTheWidgetAndOpensTheCaptureAtTheEnd) {
  plt.push_back({"NewFileOpen", "1"});
  passwordAnswer = platform::PasswordAnswer{true, QStringLiteral("pelto"), true};
  StartHost();
  form->show();
  form->activateWindow();
  ASSERT_TRUE(QTest::qWaitForWindowActive(form.get()));
  QTest::keySequence(form.get(), QKeySequence(QStringLiteral("Ctrl+T")));
  ASSERT_NE(Term(), nullptr);
  EXPECT_TRUE(Term()->isVisible());
  // Asked once, at the start, offered to be kept, and kept.
  ASSERT_EQ(passwordAsks.size(), 1u);
  EXPECT_TRUE(passwordAsks[0].offerKeep);
  EXPECT_EQ(secrets[QStringLiteral("demo")], QStringLiteral("pelto"));
  LogIn();
  EXPECT_TRUE(ScreenHas("ようこそ 山田たろう さん。"));
  // The menu's full-width text takes two cells a character.
  const netconn::TerminalScreen& s = Term()->Session()->Screen();
  int row = -1;
  for (int r = 0; r < s.Rows(); ++r)
    if (s.RowText(r).rfind("ようこそ", 0) == 0) row = r;
  ASSERT_GE(row, 0);
  EXPECT_EQ(s.Cell(row, 0).chars, U"よ");
  EXPECT_EQ(s.Cell(row, 0).width, 2);
  EXPECT_EQ(s.Cell(row, 1).width, 0);
  EXPECT_EQ(s.Cell(row, 2).chars, U"う");
  EXPECT_GT(Term()->View()->PaintCount(), 0);

  // A character CP932 cannot hold: nothing sent, the status says so.
  QKeyEvent accented(QEvent::KeyPress, Qt::Key_unknown, Qt::NoModifier, U("é"));
  QApplication::sendEvent(Term()->View(), &accented);
  EXPECT_EQ(Term()->StatusText(), U("CP932 にない文字は送れません: U+00E9"));

  const std::string capture = Term()->CapturePath();
  ASSERT_FALSE(capture.empty());
  QTest::keyClicks(Term()->View(), QStringLiteral("G"));
  QTest::keyClick(Term()->View(), Qt::Key_Return);
  const std::string os = text::OsPath(capture);
  ASSERT_TRUE(QTest::qWaitFor([&] { return form->PlParam->CurLogFile == os; }, 20000));
  EXPECT_FALSE(Term()->SessionRunning());
  const std::string bytes = testsupport::ReadFile(os);
  EXPECT_NE(bytes.find(J("MAIN [1-4,G,?] > G\r\n")), std::string::npos);
  EXPECT_EQ(bytes.find("pelto"), std::string::npos);  // the password is not in the capture
  EXPECT_FALSE(Term()->StatusText().contains(QStringLiteral("pelto")));
  EXPECT_EQ(capture.rfind(logDir + "/", 0), 0u);

  // The next session takes the kept password without asking.
  form->Connect1->trigger();
  LogIn();
  EXPECT_EQ(passwordAsks.size(), 1u);
  Term()->EndSession();
  EXPECT_FALSE(Term()->SessionRunning());
}

TEST_F(TerminalWindowTest, WithoutAStoreThePasswordIsAskedEachTimeAndNotOfferedToBeKept) {
  storeRuns = false;
  passwordAnswer = platform::PasswordAnswer{true, QStringLiteral("pelto"), true};
  StartHost();
  for (int i = 0; i < 2; ++i) {
    form->Connect1->trigger();
    LogIn();
    Term()->EndSession();
  }
  ASSERT_EQ(passwordAsks.size(), 2u);
  EXPECT_FALSE(passwordAsks[0].offerKeep);
  EXPECT_FALSE(passwordAsks[1].offerKeep);
  EXPECT_TRUE(secrets.empty());
}

// The program ended during a session: the capture is closed with what came.
TEST_F(TerminalWindowTest, EndingTheProgramClosesTheCapture) {
  passwordAnswer = platform::PasswordAnswer{true, QStringLiteral("pelto"), false};
  StartHost();
  form->Connect1->trigger();
  LogIn();
  const std::string os = text::OsPath(Term()->CapturePath());
  EXPECT_TRUE(secrets.empty());  // not kept when not asked to
  // What SIGTERM leads to: the request, then the window's close.
  platform::RequestTermination();
  EXPECT_TRUE(form->close());
  platform::ResetTermination();
  EXPECT_FALSE(Term()->SessionRunning());
  EXPECT_EQ(Term()->Session()->Capture().Status(), netconn::CaptureStatus::Closed);
  Stop();
  const std::string bytes = testsupport::ReadFile(os);
  EXPECT_NE(bytes.find(J("MAIN [1-4,G,?] > ")), std::string::npos);
}

TEST_F(TerminalWindowTest, AProfileWithoutAHostHasNoConnection) {
  Start();
  form->Connect1->trigger();
  EXPECT_EQ(Term(), nullptr);
  ASSERT_EQ(asks.size(), 1u);
  EXPECT_TRUE(asks[0].text.contains(U("接続先がありません")));
}

TEST_F(TerminalWindowTest, ARefusedConnectionEndsWithItsMessage) {
  // A port nothing listens on: bound, never listened to.
  int port = 0;
  const int fd = LoopbackSocket(false, port);
  ASSERT_GE(fd, 0);
  StartWithHost("127.0.0.1", port, false);
  form->Connect1->trigger();
  ASSERT_TRUE(QTest::qWaitFor([&] { return !Term()->SessionRunning(); }, 20000));
  EXPECT_TRUE(Term()->StatusText().startsWith(U("接続を拒否されました: 127.0.0.1:"))) << Term()->StatusText().toStdString();
  EXPECT_TRUE(Term()->CapturePath().empty());
  ::close(fd);
}

// A host that sends a large burst in small pieces, each of which the window
// reads and shows at once: the widget still repaints at most once in
// kMinPaintGapMs, and shows the end of the burst.
TEST_F(TerminalWindowTest, ABurstIsPaintedAtMostSixtyTimesASecond) {
  int port = 0;
  const int lfd = LoopbackSocket(true, port);
  ASSERT_GE(lfd, 0);
  std::string burst;
  for (int i = 0; burst.size() < (1u << 20); ++i)
    burst += "\x1b[3" + std::to_string(i % 8) + "m" + J("行") + std::to_string(i) + " " + std::string(60, 'x') + "\r\n";
  burst += "END-OF-BURST\r\n";
  std::thread server([&] {
    const int c = ::accept(lfd, nullptr, nullptr);
    // The host's pace: a piece every 50 µs, each a read of its own.
    for (std::size_t off = 0; c >= 0 && off < burst.size();) {
      const ssize_t n = ::send(c, burst.data() + off, std::min<std::size_t>(512, burst.size() - off), MSG_NOSIGNAL);
      if (n <= 0) break;
      off += static_cast<std::size_t>(n);
      std::this_thread::sleep_for(std::chrono::microseconds(50));
    }
    // Closed only once the client has closed, so that what it sent unread
    // does not reset the connection before the burst is read.
    ::shutdown(c, SHUT_WR);
    char sink[4096];
    while (c >= 0 && ::recv(c, sink, sizeof sink, 0) > 0) {
    }
    ::close(c);
  });
  StartWithHost("127.0.0.1", port, false);
  form->Connect1->trigger();
  Term()->show();
  QElapsedTimer clock;
  clock.start();
  Term()->View()->ResetPaintStats();
  const bool ended = QTest::qWaitFor([&] { return !Term()->SessionRunning(); }, 120000);
  server.join();
  ::close(lfd);
  ASSERT_TRUE(ended);
  QTest::qWait(2 * TTerminalView::kMinPaintGapMs);  // the last repaint
  const qint64 ms = clock.elapsed();
  const long paints = Term()->View()->PaintCount();
  EXPECT_GE(paints, 1);
  EXPECT_LE(paints, ms / TTerminalView::kMinPaintGapMs + 2) << paints << " paints in " << ms << " ms";
  EXPECT_GE(Term()->View()->ShortestPaintIntervalMs(), TTerminalView::kMinPaintGapMs - 1);
  EXPECT_TRUE(ScreenHas("END-OF-BURST"));
  const netconn::TerminalScreen& s = Term()->Session()->Screen();
  EXPECT_EQ(s.ScrollbackSize(), netconn::TerminalScreen::kScrollback);
  EXPECT_EQ(Term()->View()->verticalScrollBar()->maximum(), static_cast<int>(netconn::TerminalScreen::kScrollback));
}


// An SSH profile against sshd (the test host behind its ForceCommand), with
// $HOME/.ssh holding the client's key: the unknown host key is asked with its
// fingerprint and three choices; refused, nothing is written; remembered, the
// host's screen comes and the next session does not ask; a changed key is
// refused with a warning.
TEST_F(TerminalWindowTest, SshAsksTheHostKeyThroughTheHooks) {
  testsupport::Sshd sshd(std::string(PELTO_TESTHOST) + " " + store.path() + " --stdio");
  if (!sshd.why().empty()) GTEST_SKIP() << "needs sshd: " << sshd.why();
  testsupport::TempDir home;
  const QByteArray oldHome = qgetenv("HOME"), oldAgent = qgetenv("SSH_AUTH_SOCK");
  const bool hadAgent = qEnvironmentVariableIsSet("SSH_AUTH_SOCK");
  qputenv("HOME", QByteArray::fromStdString(home.path()));
  qunsetenv("SSH_AUTH_SOCK");
  struct Restore {
    QByteArray home, agent;
    bool hadAgent;
    ~Restore() {
      qputenv("HOME", home);
      if (hadAgent) qputenv("SSH_AUTH_SOCK", agent);
    }
  } restore{oldHome, oldAgent, hadAgent};
  ::mkdir(home.file(".ssh").c_str(), 0700);
  testsupport::WriteFile(home.file(".ssh/id_ed25519"), testsupport::ReadFile(sshd.file("client/id_ed25519")));
  ::chmod(home.file(".ssh/id_ed25519").c_str(), 0600);
  testsupport::WriteFile(home.file(".ssh/id_ed25519.pub"), testsupport::ReadFile(sshd.file("client/id_ed25519.pub")));
  const std::string knownHosts = home.file(".ssh/known_hosts");

  passwordAnswer = platform::PasswordAnswer{true, QStringLiteral("unused"), false};
  net.push_back({"Host", "127.0.0.1"});
  net.push_back({"Port", std::to_string(sshd.port())});
  net.push_back({"Protocol", "ssh"});
  net.push_back({"User", testsupport::LocalUser()});
  Start();
  const QString where = QStringLiteral("127.0.0.1:%1").arg(sshd.port());
  const QString fingerprint = QString::fromStdString(testsupport::FingerprintOf(sshd.file("host_key.pub")));
  ASSERT_FALSE(fingerprint.isEmpty());
  const auto hostKeyAsks = [&] {
    return std::count_if(asks.begin(), asks.end(), [&](const AskRecord& a) { return a.kind == platform::MsgKind::Confirm && a.text.contains(fingerprint); });
  };

  // Refused: the session ends, nothing is remembered.
  answers = {platform::Cancel};
  form->Connect1->trigger();
  ASSERT_TRUE(QTest::qWaitFor([&] { return !Term()->SessionRunning(); }, 20000));
  ASSERT_EQ(hostKeyAsks(), 1);
  const AskRecord& q = asks.back();
  EXPECT_TRUE(q.text.contains(where)) << q.text.toStdString();
  EXPECT_EQ(q.buttons, platform::Yes | platform::No | platform::Cancel);
  EXPECT_EQ(q.defaultButton, platform::Cancel);
  EXPECT_TRUE(Term()->StatusText().startsWith(U("ホスト鍵を受け入れなかったので接続しませんでした"))) << Term()->StatusText().toStdString();
  EXPECT_FALSE(std::filesystem::exists(knownHosts));

  // Accepted and remembered: the host's screen, and the key on record.
  answers = {platform::Yes};
  form->Connect1->trigger();
  ASSERT_TRUE(WaitScreen("ＩＤを入力してください : ")) << Term()->StatusText().toStdString();
  EXPECT_EQ(hostKeyAsks(), 2);
  EXPECT_NE(testsupport::ReadFile(knownHosts).find(sshd.KnownHostsLine().substr(0, 40)), std::string::npos);
  Term()->EndSession();

  // Known now: not asked.
  form->Connect1->trigger();
  ASSERT_TRUE(WaitScreen("ＩＤを入力してください : ")) << Term()->StatusText().toStdString();
  EXPECT_EQ(hostKeyAsks(), 2);
  Term()->EndSession();

  // Another key on record: refused, with a warning box.
  testsupport::KeyGen(home.file("other"));
  testsupport::WriteFile(knownHosts, "[127.0.0.1]:" + std::to_string(sshd.port()) + " " +
                                         testsupport::ReadFile(home.file("other.pub")));
  const std::size_t before = asks.size();
  form->Connect1->trigger();
  ASSERT_TRUE(QTest::qWaitFor([&] { return !Term()->SessionRunning(); }, 20000));
  ASSERT_EQ(asks.size(), before + 1);
  EXPECT_EQ(asks.back().kind, platform::MsgKind::Warning);
  EXPECT_TRUE(asks.back().text.startsWith(U("ホスト鍵が known_hosts の記録と違います"))) << asks.back().text.toStdString();
  EXPECT_EQ(hostKeyAsks(), 2);
}

}  // namespace
