// SSH against a real OpenSSH server on a loopback port, with the test host
// behind its ForceCommand. These tests need /usr/sbin/sshd; where it cannot
// run they are skipped with a message.
#include <gtest/gtest.h>
#include <pwd.h>
#include <sys/prctl.h>
#include <signal.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdio>
#include <ctime>
#include <filesystem>

#include "connect/capture.h"
#include "connect/ssh_connection.h"
#include "connect/terminal_session.h"
#include "net_loop.h"
#include "sshd.h"
#include "text/cp932.h"
#include "test_support.h"

using netconn::ConnectError;
using netconn::HostKeyAnswer;
using netconn::SshConnection;
using testsupport::FingerprintOf;
using testsupport::J;
using testsupport::KeyGen;
using testsupport::LocalUser;
using testsupport::Shell;
using testsupport::Sshd;

namespace {

#define SKIP_WITHOUT_SSHD(d) \
  if (!(d).why().empty()) GTEST_SKIP() << "needs sshd: " << (d).why()

std::string HostCommand(const std::string& args) { return std::string(PELTO_TESTHOST) + " " + args + " --stdio"; }

// One connection run to its end; what came and how it ended.
struct Outcome {
  std::string data;
  ConnectError error = ConnectError::None;
  std::string message;
  bool connected = false;
};

Outcome RunSsh(const netconn::SshOptions& o, netconn::SshCallbacks cb, netconn::SessionCapture* capture = nullptr,
               std::string* method = nullptr) {
  Outcome out;
  bool ended = false;
  SshConnection conn({[&] { out.connected = true; },
                      [&](std::string_view d) {
                        out.data.append(d);
                        if (capture) capture->Feed(d, netconn::Clock::now());
                      },
                      nullptr,
                      [&](ConnectError e, const std::string& m) {
                        ended = true;
                        out.error = e;
                        out.message = m;
                      }},
                     std::move(cb));
  conn.Start(o);
  EXPECT_TRUE(nettest::RunUntil(conn, [&] { return ended; }, nullptr, -1, std::chrono::seconds(30)));
  if (method) *method = conn.AuthMethod();
  return out;
}

}  // namespace

// Key auth; the host prints a log over the SSH channel and the capture of
// it indexes as the log. The unknown key is accepted and remembered, and the
// next connection does not ask.
TEST(Ssh, KeyAuthCapturesTheLogAndARememberedHostKeyIsNotAskedAgain) {
  const std::string log = std::string(PELTO_TEST_DATA) + "/sample.log";
  Sshd sshd(HostCommand("--log " + log) + " 2>/dev/null");
  SKIP_WITHOUT_SSHD(sshd);
  testsupport::TempDir logs;
  std::vector<std::string> asked;
  netconn::SshCallbacks cb;
  cb.unknownHostKey = [&](const std::string& where, const std::string& fp) {
    asked.push_back(where + " " + fp);
    return HostKeyAnswer::AcceptAndRemember;
  };
  cb.password = [](const std::string&, bool) -> std::optional<std::string> {
    ADD_FAILURE() << "password asked";
    return std::nullopt;
  };
  netconn::SessionCapture capture;
  ASSERT_TRUE(capture.Open(logs.path(), "*.LOG", std::time(nullptr), netconn::Clock::now()));
  std::string method;
  const Outcome first = RunSsh(sshd.Options(), cb, &capture, &method);
  capture.Close();
  EXPECT_TRUE(first.connected);
  EXPECT_EQ(first.error, ConnectError::Closed) << first.message;
  EXPECT_EQ(method, "publickey");
  ASSERT_EQ(asked.size(), 1u);
  EXPECT_EQ(asked[0], "127.0.0.1:" + std::to_string(sshd.port()) + " " + FingerprintOf(sshd.file("host_key.pub")));
  EXPECT_EQ(first.data.find("\r\r\n"), std::string::npos);  // the host's pty is raw
  EXPECT_EQ(testsupport::ReadFile(capture.File().Path()), testsupport::ReadFile(log));
  const std::string dump = nettest::LogDump(log);
  ASSERT_NE(dump.find("state\tindexed"), std::string::npos);
  EXPECT_EQ(nettest::LogDump(capture.File().Path()), dump);

  // The line written is the server's key under "[host]:port".
  const std::string known = testsupport::ReadFile(sshd.file("known_hosts"));
  const std::string key = testsupport::ReadFile(sshd.file("host_key.pub"));
  EXPECT_EQ(known.rfind("[127.0.0.1]:" + std::to_string(sshd.port()) + " ", 0), 0u) << known;
  EXPECT_NE(known.find(key.substr(0, key.find(" pelto"))), std::string::npos) << known;

  const Outcome second = RunSsh(sshd.Options(), cb);
  EXPECT_EQ(second.error, ConnectError::Closed) << second.message;
  EXPECT_EQ(asked.size(), 1u);
  EXPECT_EQ(second.data, first.data);
}

// The host key checks that end the connection: unknown and refused, changed.
TEST(Ssh, AnUnknownKeyRefusedOrAChangedKeyEndsWithAClearMessage) {
  Sshd sshd(HostCommand("--log /dev/null"));
  SKIP_WITHOUT_SSHD(sshd);
  const std::string fp = FingerprintOf(sshd.file("host_key.pub"));
  ASSERT_FALSE(fp.empty());
  int asked = 0;
  netconn::SshCallbacks cb;
  cb.unknownHostKey = [&](const std::string&, const std::string& f) {
    ++asked;
    EXPECT_EQ(f, fp);
    return HostKeyAnswer::Refuse;
  };
  const Outcome refused = RunSsh(sshd.Options(), cb);
  EXPECT_FALSE(refused.connected);
  EXPECT_EQ(refused.error, ConnectError::HostKeyRefused);
  EXPECT_EQ(refused.message, J("ホスト鍵を受け入れなかったので接続しませんでした: 127.0.0.1:") +
                                 std::to_string(sshd.port()) + " " + fp);
  EXPECT_EQ(asked, 1);
  EXPECT_FALSE(testsupport::Exists(sshd.file("known_hosts")));

  // A window's loop runs while the question is open: the connection waits
  // for the answer, neither asking twice nor timing out meanwhile.
  {
    std::unique_ptr<SshConnection> conn;
    ConnectError why = ConnectError::None;
    netconn::SshCallbacks nested;
    nested.unknownHostKey = [&](const std::string&, const std::string&) {
      ++asked;
      conn->OnReadable();
      conn->OnWritable();
      conn->OnTimer(netconn::Clock::now() + std::chrono::minutes(1));
      EXPECT_EQ(conn->State(), netconn::ConnectionState::Connecting);
      return HostKeyAnswer::Refuse;
    };
    conn = std::make_unique<SshConnection>(
        netconn::ConnectionEvents{nullptr, nullptr, nullptr, [&](ConnectError e, const std::string&) { why = e; }},
        nested);
    conn->Start(sshd.Options());
    ASSERT_TRUE(nettest::RunUntil(*conn, [&] { return why != ConnectError::None; }));
    EXPECT_EQ(why, ConnectError::HostKeyRefused);
    EXPECT_EQ(asked, 2);
  }

  // Accepted once: the session runs, nothing is remembered.
  cb.unknownHostKey = [&](const std::string&, const std::string&) {
    ++asked;
    return HostKeyAnswer::AcceptOnce;
  };
  const Outcome once = RunSsh(sshd.Options(), cb);
  EXPECT_TRUE(once.connected);
  EXPECT_EQ(once.error, ConnectError::Closed) << once.message;
  EXPECT_EQ(asked, 3);
  EXPECT_FALSE(testsupport::Exists(sshd.file("known_hosts")));

  // Another key on record for this host and port: refused, never asked.
  KeyGen(sshd.file("other_key"));
  testsupport::WriteFile(sshd.file("known_hosts"), "[127.0.0.1]:" + std::to_string(sshd.port()) + " " +
                                                       testsupport::ReadFile(sshd.file("other_key.pub")));
  const Outcome changed = RunSsh(sshd.Options(), cb);
  EXPECT_FALSE(changed.connected);
  EXPECT_EQ(changed.error, ConnectError::HostKeyChanged);
  EXPECT_NE(changed.message.find(J("ホスト鍵が known_hosts の記録と違います。なりすましの恐れがあるので接続しません: ")),
            std::string::npos)
      << changed.message;
  EXPECT_NE(changed.message.find(fp), std::string::npos);
  EXPECT_EQ(asked, 3);
}

// ssh-agent on a socket of its own, holding one key; ended with the object.
class Agent {
 public:
  Agent(const std::string& socket, const std::string& key) : socket_(socket) {
    int out[2];
    if (::access("/usr/bin/ssh-agent", X_OK) != 0 || ::pipe(out) != 0) return;
    pid_ = ::fork();
    if (pid_ == 0) {
      ::prctl(PR_SET_PDEATHSIG, SIGTERM);
      ::dup2(out[1], 1);
      ::close(out[0]);
      ::close(out[1]);
      ::execl("/usr/bin/ssh-agent", "ssh-agent", "-D", "-a", socket.c_str(), static_cast<char*>(nullptr));
      ::_exit(127);
    }
    ::close(out[1]);
    // It tells its socket once it listens.
    FILE* f = ::fdopen(out[0], "r");
    char line[512];
    if (f && std::fgets(line, sizeof line, f))
      ready_ = Shell("SSH_AUTH_SOCK='" + socket + "' ssh-add '" + key + "' 2>&1").find("Identity added") != std::string::npos;
    if (f) std::fclose(f);
  }
  ~Agent() {
    if (pid_ > 0) {
      ::kill(pid_, SIGTERM);
      int status;
      ::waitpid(pid_, &status, 0);
    }
  }
  bool ready() const { return ready_; }

 private:
  std::string socket_;
  pid_t pid_ = -1;
  bool ready_ = false;
};

// The user's agent comes before the key files; without it the key file
// lets the user in.
TEST(Ssh, TheAgentIsTriedBeforeTheKeyFiles) {
  Sshd sshd(HostCommand("--log /dev/null"));
  SKIP_WITHOUT_SSHD(sshd);
  testsupport::WriteFile(sshd.file("known_hosts"), sshd.KnownHostsLine());
  Agent agent(sshd.file("agent.sock"), sshd.file("client/id_ed25519"));
  if (!agent.ready()) GTEST_SKIP() << "needs ssh-agent and ssh-add";
  const char* before = std::getenv("SSH_AUTH_SOCK");
  const std::string saved = before ? before : "";
  ::setenv("SSH_AUTH_SOCK", sshd.file("agent.sock").c_str(), 1);
  netconn::SshOptions o = sshd.Options();
  o.useAgent = true;
  std::string method;
  const Outcome viaAgent = RunSsh(o, {}, nullptr, &method);
  EXPECT_TRUE(viaAgent.connected) << viaAgent.message;
  EXPECT_EQ(method, "agent");
  o.useAgent = false;
  const Outcome viaFile = RunSsh(o, {}, nullptr, &method);
  EXPECT_TRUE(viaFile.connected) << viaFile.message;
  EXPECT_EQ(method, "publickey");
  if (before) ::setenv("SSH_AUTH_SOCK", saved.c_str(), 1);
  else ::unsetenv("SSH_AUTH_SOCK");
}

// Key files with and without a passphrase; a key the server does not know
// falls back to the password, which is asked again when refused and never
// shows in the message.
TEST(Ssh, KeyFilesThenPasswordsAndAuthFailure) {
  Sshd sshd(HostCommand("--log /dev/null"), true);
  SKIP_WITHOUT_SSHD(sshd);
  testsupport::WriteFile(sshd.file("known_hosts"), sshd.KnownHostsLine());
  std::vector<std::string> secrets;
  std::vector<std::pair<std::string, bool>> passwords;
  netconn::SshCallbacks cb;
  cb.secret = [&](const std::string& path) -> std::optional<std::string> {
    secrets.push_back(path);
    return std::string("kagi-no-kotoba");
  };
  cb.password = [&](const std::string& prompt, bool again) -> std::optional<std::string> {
    passwords.emplace_back(prompt, again);
    return std::string("not-the-password");
  };

  std::string method;
  Outcome plain = RunSsh(sshd.Options(), cb, nullptr, &method);
  EXPECT_TRUE(plain.connected) << plain.message;
  EXPECT_EQ(method, "publickey");
  EXPECT_TRUE(secrets.empty());

  // The authorized key, now under a passphrase.
  const std::string key = sshd.file("client/id_ed25519");
  Shell("ssh-keygen -q -p -P '' -N kagi-no-kotoba -f '" + key + "' 2>&1");
  ASSERT_NE(testsupport::ReadFile(key).find("OPENSSH PRIVATE KEY"), std::string::npos);
  Outcome locked = RunSsh(sshd.Options(), cb, nullptr, &method);
  EXPECT_TRUE(locked.connected) << locked.message;
  EXPECT_EQ(method, "publickey");
  ASSERT_EQ(secrets.size(), 1u);
  EXPECT_EQ(secrets[0], key);
  EXPECT_TRUE(passwords.empty());

  // A key the server does not take: the password, three times, then the end.
  ::unlink(key.c_str());
  ::unlink((key + ".pub").c_str());
  KeyGen(sshd.file("client/id_ecdsa"));
  Outcome denied = RunSsh(sshd.Options(), cb, nullptr, &method);
  EXPECT_FALSE(denied.connected);
  EXPECT_EQ(denied.error, ConnectError::AuthFailed);
  EXPECT_EQ(denied.message, J("ログインできません (認証に失敗しました): ") + LocalUser() + "@127.0.0.1:" +
                                std::to_string(sshd.port()));
  EXPECT_EQ(denied.message.find("not-the-password"), std::string::npos);
  ASSERT_EQ(passwords.size(), 3u);
  EXPECT_EQ(passwords[0].first, LocalUser() + "@127.0.0.1:" + std::to_string(sshd.port()) + J(" のパスワード"));
  EXPECT_FALSE(passwords[0].second);
  EXPECT_TRUE(passwords[1].second);
  EXPECT_TRUE(passwords[2].second);

  // Giving up at the first question ends it there.
  passwords.clear();
  cb.password = [&](const std::string& prompt, bool again) -> std::optional<std::string> {
    passwords.emplace_back(prompt, again);
    return std::nullopt;
  };
  Outcome cancelled = RunSsh(sshd.Options(), cb);
  EXPECT_EQ(cancelled.error, ConnectError::AuthFailed);
  EXPECT_EQ(passwords.size(), 1u);
}

// Before any login: nobody listening, a listener that never speaks, and
// one that hangs up at once.
TEST(Ssh, RefusedSilentAndHangingUpHostsSaySo) {
  netconn::SshOptions o;
  o.host = "127.0.0.1";
  o.useAgent = false;
  {
    ::close(nettest::Listen(o.port));
    const Outcome r = RunSsh(o, {});
    EXPECT_EQ(r.error, ConnectError::Refused);
    EXPECT_EQ(r.message, J("接続を拒否されました: 127.0.0.1:") + std::to_string(o.port));
  }
  {
    const int l = nettest::Listen(o.port);
    o.timeout = std::chrono::milliseconds(300);
    const Outcome r = RunSsh(o, {});
    EXPECT_EQ(r.error, ConnectError::Timeout);
    EXPECT_EQ(r.message, J("接続がタイムアウトしました: 127.0.0.1:") + std::to_string(o.port));
    ::close(l);
  }
  {
    const int l = nettest::Listen(o.port);
    o.timeout = std::chrono::seconds(10);
    Outcome r;
    bool ended = false;
    SshConnection conn({nullptr, nullptr, nullptr,
                        [&](ConnectError e, const std::string& m) {
                          ended = true;
                          r.error = e;
                          r.message = m;
                        }},
                       {});
    conn.Start(o);
    nettest::Peer peer;
    ASSERT_TRUE(nettest::RunUntil(conn, [&] {
      if (peer.fd >= 0) peer.CloseNow();
      return ended;
    }, &peer, l));
    EXPECT_EQ(r.error, ConnectError::Closed) << r.message;
    EXPECT_EQ(r.message.rfind(J("SSH の接続を始められません: 127.0.0.1:") + std::to_string(o.port), 0), 0u) << r.message;
    ::close(l);
  }
}

using nettest::ScreenHas;

// A terminal session made for "ssh": the host's screens, typing, a resize
// that the host's pty sees, and the end.
TEST(Ssh, ATerminalSessionOverSshResizesThePty) {
  testsupport::TempDir store, logs;
  Sshd sshd(HostCommand(store.path()));
  SKIP_WITHOUT_SSHD(sshd);
  testsupport::WriteFile(sshd.file("known_hosts"), sshd.KnownHostsLine());
  netconn::ConnectTarget target;
  target.protocol = "ssh";
  target.host = "127.0.0.1";
  target.port = sshd.port();
  target.user = LocalUser();
  target.knownHosts = sshd.file("known_hosts");
  target.keyDir = sshd.file("client");
  target.useAgent = false;
  nettest::EndWatch end;
  netconn::TerminalSession session(24, 80, end.Events(), target);
  const bool& ended = end.ended;
  const ConnectError& why = end.why;
  ASSERT_TRUE(session.StartCapture(logs.path(), "*.LOG", std::time(nullptr)));
  session.Start();
  ASSERT_TRUE(nettest::LogIn(session, ended));
  EXPECT_TRUE(ScreenHas(session.Screen(), J("ようこそ 山田たろう さん。")));
  session.Resize(30, 100);
  EXPECT_TRUE(session.Type("G\r"));
  ASSERT_TRUE(nettest::RunUntil(session.Conn(), [&] { return ended; }));
  EXPECT_EQ(why, ConnectError::Closed);
  const std::string captured = testsupport::ReadFile(session.Capture().Path());
  EXPECT_NE(captured.find(J("ご利用ありがとうございました。\r\n")), std::string::npos);
  // The host says what its terminal was at the end.
  EXPECT_NE(captured.find("session ended (terminal vt100, 100x30)"), std::string::npos) << captured;
}
