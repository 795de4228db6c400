// Password and keyboard-interactive logins, against a small SSH server the
// test runs with libssh's server side (OpenSSH takes passwords only for a
// real account's password or through PAM, neither of which a test can
// set up).
#include <gtest/gtest.h>
#include <libssh/libssh.h>
#include <libssh/server.h>
#include <netinet/in.h>
#include <sys/socket.h>

#include <cstring>
#include <thread>

#include "connect/ssh_connection.h"
#include "net_loop.h"
#include "test_support.h"

using netconn::ConnectError;

namespace {

// The server compares each login with this, and the test's callback gives it as its second answer.
constexpr const char* kPassword = "hiraketegoma";

// The password of a request; libssh marks this server call deprecated in
// favour of its callback interface, which a one-connection server does not
// need.
#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Wdeprecated-declarations"
const char* Password(ssh_message m) { return ssh_message_auth_password(m); }
#pragma GCC diagnostic pop

// Serves one connection: lets in with kPassword through the methods given,
// opens a session, sends "welcome" and closes.
class PasswordServer {
 public:
  // Any step that fails returns early, leaving port_ at 0 and no thread running, which the test
  // checks through port(). The socket listens before the thread starts, so a client may connect at
  // once and wait to be accepted.
  explicit PasswordServer(int methods) : methods_(methods) {
    if (std::system(("ssh-keygen -q -t ed25519 -N '' -C pelto -f '" + dir_.file("host_key") + "' </dev/null").c_str()) != 0)
      return;
    bind_ = ssh_bind_new();
    const unsigned port = 0;
    ssh_bind_options_set(bind_, SSH_BIND_OPTIONS_BINDADDR, "127.0.0.1");
    ssh_bind_options_set(bind_, SSH_BIND_OPTIONS_BINDPORT, &port);
    ssh_bind_options_set(bind_, SSH_BIND_OPTIONS_HOSTKEY, dir_.file("host_key").c_str());
    if (ssh_bind_listen(bind_) != SSH_OK) return;
    sockaddr_in a{};
    socklen_t len = sizeof a;
    ::getsockname(ssh_bind_get_fd(bind_), reinterpret_cast<sockaddr*>(&a), &len);
    port_ = ntohs(a.sin_port);
    testsupport::WriteFile(dir_.file("known_hosts"), "[127.0.0.1]:" + std::to_string(port_) + " " +
                                                         testsupport::ReadFile(dir_.file("host_key.pub")));
    thread_ = std::thread([this] { Serve(); });
  }
  // Serve() uses bind_, so the thread is joined before bind_ is freed. The join waits for Serve()
  // to return, so a server that started needs a client to connect to it.
  ~PasswordServer() {
    if (thread_.joinable()) thread_.join();
    ssh_bind_free(bind_);
  }
  int port() const { return port_; }
  std::string file(const std::string& name) const { return dir_.file(name); }

 private:
  // Runs on thread_ and answers the client's requests one by one: login, channel, terminal, shell.
  // It ends after the shell request is served, or when no further message can be had.
  void Serve() {
    ssh_session s = ssh_new();
    if (ssh_bind_accept(bind_, s) != SSH_OK || ssh_handle_key_exchange(s) != SSH_OK) {
      ssh_free(s);
      return;
    }
    ssh_channel channel = nullptr;
    bool done = false;
    while (!done) {
      ssh_message m = ssh_message_get(s);
      if (!m) break;
      const int type = ssh_message_type(m), sub = ssh_message_subtype(m);
      // A wrong password fails this condition and falls through to the general SSH_REQUEST_AUTH
      // branch, which refuses it.
      if (type == SSH_REQUEST_AUTH && sub == SSH_AUTH_METHOD_PASSWORD && (methods_ & SSH_AUTH_METHOD_PASSWORD) &&
          std::strcmp(Password(m), kPassword) == 0) {
        ssh_message_auth_reply_success(m, 0);
      } else if (type == SSH_REQUEST_AUTH && sub == SSH_AUTH_METHOD_INTERACTIVE &&
                 (methods_ & SSH_AUTH_METHOD_INTERACTIVE) && !ssh_message_auth_kbdint_is_response(m)) {
        // Keyboard-interactive takes two messages. The first is no response yet and gets this one
        // prompt, with echo 0 so that the typing is hidden; the answer comes in a later message
        // and is compared in the next branch.
        const char* prompts[] = {"Password: "};
        char echo[] = {0};
        ssh_message_auth_interactive_request(m, "", "", 1, prompts, echo);
      } else if (type == SSH_REQUEST_AUTH && sub == SSH_AUTH_METHOD_INTERACTIVE &&
                 ssh_userauth_kbdint_getnanswers(s) == 1 &&
                 std::strcmp(ssh_userauth_kbdint_getanswer(s, 0), kPassword) == 0) {
        ssh_message_auth_reply_success(m, 0);
      } else if (type == SSH_REQUEST_AUTH) {
        // Every login attempt not accepted above ends here. The refusal names the methods still
        // open, so the client can try again.
        ssh_message_auth_set_methods(m, methods_);
        ssh_message_reply_default(m);
      } else if (type == SSH_REQUEST_CHANNEL_OPEN && sub == SSH_CHANNEL_SESSION) {
        channel = ssh_message_channel_request_open_reply_accept(m);
      } else if (type == SSH_REQUEST_CHANNEL && (sub == SSH_CHANNEL_REQUEST_PTY || sub == SSH_CHANNEL_REQUEST_SHELL)) {
        ssh_message_channel_request_reply_success(m);
        // The 9 bytes are "welcome" and its line end. Nothing is read from the client first, and
        // done ends the loop once this message is freed.
        if (sub == SSH_CHANNEL_REQUEST_SHELL && channel) {
          ssh_channel_write(channel, "welcome\r\n", 9);
          ssh_channel_send_eof(channel);
          ssh_channel_close(channel);
          done = true;
        }
      } else {
        ssh_message_reply_default(m);
      }
      ssh_message_free(m);
    }
    // Gives the queued output up to 2 seconds to leave before the disconnect; the test expects the
    // whole welcome.
    ssh_blocking_flush(s, 2000);
    // The channel belongs to the session, so it is freed before it.
    if (channel) ssh_channel_free(channel);
    ssh_disconnect(s);
    ssh_free(s);
  }

  // Holds the host key pair and known_hosts for as long as the server object lives.
  testsupport::TempDir dir_;
  int methods_;
  ssh_bind bind_ = nullptr;
  // Stays 0 unless the listener came up.
  int port_ = 0;
  std::thread thread_;
};

}  // namespace

// The password asked for, a wrong one refused and asked again, the right
// one let in; the same through keyboard-interactive.
TEST(SshPassword, PasswordAndKeyboardInteractiveLogIn) {
  // The bit in methods sets what the server accepts, and method is the name the client must report
  // for it afterwards.
  const struct {
    int methods;
    const char* method;
    const char* prompt;  // what the callback is asked with; "" for ours
  } cases[] = {
      {SSH_AUTH_METHOD_PASSWORD, "password", ""},
      {SSH_AUTH_METHOD_INTERACTIVE, "keyboard-interactive", "Password: "},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.method);
    PasswordServer server(c.methods);
    ASSERT_NE(server.port(), 0);
    netconn::SshOptions o;
    o.host = "127.0.0.1";
    o.port = server.port();
    o.user = "pelto";
    // The server's key is already on record here, so no host key question comes up and no callback
    // for one is set.
    o.knownHosts = server.file("known_hosts");
    // The test never creates this directory; with no key files and no agent, the login has to come
    // from the password callback.
    o.keyDir = server.file("nokeys");
    o.useAgent = false;
    std::vector<std::pair<std::string, bool>> asked;
    netconn::SshCallbacks cb;
    cb.password = [&](const std::string& prompt, bool again) -> std::optional<std::string> {
      asked.emplace_back(prompt, again);
      // The question is recorded first, so the size is 1 at the first call and gives "wrong"; at
      // the second it is 2 and gives the right password.
      return std::string(asked.size() == 1 ? "wrong" : kPassword);
    };
    std::string data, message;
    bool ended = false, connected = false;
    ConnectError why = ConnectError::None;
    netconn::SshConnection conn({[&] { connected = true; }, [&](std::string_view d) { data.append(d); }, nullptr,
                                 [&](ConnectError e, const std::string& m) {
                                   ended = true;
                                   why = e;
                                   message = m;
                                 }},
                                cb);
    conn.Start(o);
    ASSERT_TRUE(nettest::RunUntil(conn, [&] { return ended; }));
    EXPECT_TRUE(connected) << message;
    EXPECT_EQ(conn.AuthMethod(), c.method);
    EXPECT_EQ(data, "welcome\r\n");
    EXPECT_EQ(why, ConnectError::Closed) << message;
    // Exactly two questions, one for each answer; this has to hold before asked[1] is read below.
    ASSERT_EQ(asked.size(), 2u);
    // An empty c.prompt means the client words the question itself, from user, host and port;
    // otherwise the server's own prompt must arrive unchanged.
    EXPECT_EQ(asked[0].first, *c.prompt ? std::string(c.prompt)
                                        : "pelto@127.0.0.1:" + std::to_string(server.port()) + testsupport::J(" のパスワード"));
    EXPECT_FALSE(asked[0].second);
    EXPECT_TRUE(asked[1].second);
  }
}
