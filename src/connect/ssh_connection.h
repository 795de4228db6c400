// SSH to the host through libssh, driven by the caller's loop like telnet:
// the look-up and connect of TcpConnector, then libssh in non-blocking mode
// on that socket (key exchange, host key check against known_hosts, the
// user's agent, key files, password or keyboard-interactive), then a pty
// "vt100" of the terminal's size with a shell. The host's bytes come as
// they are (no telnet decoding).
#pragma once

#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "connect/connection.h"
#include "connect/tcp_connect.h"

struct ssh_session_struct;
struct ssh_channel_struct;
struct ssh_key_struct;

namespace netconn {

enum class HostKeyAnswer { Refuse, AcceptOnce, AcceptAndRemember };

struct SshOptions {
  std::string host;
  int port = 22;
  std::string user;  // empty: the local user's name
  int cols = 80, rows = 24;
  std::string knownHosts;  // empty: $HOME/.ssh/known_hosts
  std::string keyDir;      // empty: $HOME/.ssh (id_ed25519, id_ecdsa, id_rsa)
  bool useAgent = true;    // when SSH_AUTH_SOCK is set
  std::chrono::milliseconds timeout{10000};  // from the start until the shell runs
};

// Asked while connecting; each is called on the caller's thread and its
// answer is used at once (a window asks the user modally). The time spent
// in them does not count against the timeout.
struct SshCallbacks {
  // The host's key is not in known_hosts: where ("host:port") and its
  // fingerprint ("SHA256:…").
  std::function<HostKeyAnswer(const std::string& where, const std::string& fingerprint)> unknownHostKey;
  // The passphrase of an encrypted key file; nullopt skips that key.
  std::function<std::optional<std::string>(const std::string& keyPath)> secret;
  // The password (or the hidden answer of keyboard-interactive). again is
  // true when the host refused the one given before; nullopt gives up.
  std::function<std::optional<std::string>(const std::string& prompt, bool again)> password;
};

class SshConnection final : public Connection {
 public:
  static constexpr const char* kTerminalType = "vt100";
  static constexpr int kPasswordTries = 3;

  SshConnection(ConnectionEvents events, SshCallbacks callbacks);
  ~SshConnection() override;
  SshConnection(const SshConnection&) = delete;
  SshConnection& operator=(const SshConnection&) = delete;

  void Start(const SshOptions& options, Clock::time_point now = Clock::now());

  ConnectionState State() const override { return state_; }
  int Fd() const override;
  bool WantsRead() const override;
  bool WantsWrite() const override;
  void OnReadable() override;
  void OnWritable() override;
  std::optional<Clock::time_point> Deadline() const override;
  void OnTimer(Clock::time_point now) override;
  void Send(std::string_view bytes) override;
  void Resize(int cols, int rows) override;
  void Close() override;

  // How the user was let in ("agent", "publickey", "password",
  // "keyboard-interactive", "none"), for the tests and the status line.
  const std::string& AuthMethod() const { return authMethod_; }

 private:
  enum class Step { Tcp, Kex, HostKey, AuthNone, Agent, KeyFiles, Password, KbdInt, Channel, Pty, Shell, Open };

  enum class Go { On, Wait, Stop };  // take the next step, wait for the socket, or stop
  void TcpStep();
  void Advance();
  Go StepOnce();
  Go StepFailed();
  Go HostKey();
  Go AuthAnswer(int rc, const char* method);
  Go NextAuth();
  Go KeyFile();
  void DropKey();
  Go Password();
  Go KbdInt();
  Go Opened();
  bool Dead() const;
  void ReadChannel();
  void Flush();
  void Fail(ConnectError e, const std::string& message);
  void Reset();
  void ForgetSecret();
  std::string LibError() const;
  std::string WhereUser() const;
  void CallbackDone();
  static int KeyPassphrase(const char* prompt, char* buf, std::size_t len, int echo, int verify, void* self);

  ConnectionEvents events_;
  SshCallbacks callbacks_;
  SshOptions options_;
  ConnectionState state_ = ConnectionState::Idle;
  Step step_ = Step::Tcp;
  TcpConnector tcp_;
  Clock::time_point deadline_{};
  Clock::time_point kick_{};  // a look at libssh's buffers while the handshake waits
  ssh_session_struct* session_ = nullptr;
  ssh_channel_struct* channel_ = nullptr;
  int sock_ = -1;
  int methods_ = 0;  // what the host lets us try
  std::vector<std::string> keys_;  // key files still to try
  ssh_key_struct* pub_ = nullptr;  // the key file's public half being offered
  bool pubAccepted_ = false;
  ssh_key_struct* priv_ = nullptr;
  std::string secret_;  // the password being sent (wiped after)
  bool haveSecret_ = false;
  bool gaveUp_ = false;  // the user declined to give a password
  int passwordTries_ = 0;
  bool kbdStarted_ = false;
  std::string authMethod_;
  std::string out_;  // bytes waiting for the channel's window
  bool* alive_ = nullptr;
  bool inCallback_ = false;  // a callback is asking the user
};

}  // namespace netconn
