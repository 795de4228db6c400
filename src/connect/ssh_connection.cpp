/*
 * Carries a session from the host look-up to a running shell as a state machine, then moves bytes
 * both ways. step_ is the place in the login and state_ what the owner sees. The owner's
 * OnReadable, OnWritable and OnTimer drive TcpStep until the socket is connected and then Advance,
 * which repeats StepOnce until a step has to wait. Once open, ReadChannel hands the host's bytes
 * to events_.data and Flush sends out_ as the channel's window allows. Failures end in Fail, which
 * releases everything before it reports. Callbacks may destroy this object or run a nested loop,
 * hence the AliveGuard tests and inCallback_.
 */
#include "connect/ssh_connection.h"

#include <pwd.h>
#include <unistd.h>

#include <libssh/libssh.h>

#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <filesystem>

#include "text/cp932.h"

namespace netconn {

namespace {

// Caps one call at 1 MiB, 16 full reads of ReadChannel's 64 KiB buffer, so that a flooding host
// cannot keep the caller's loop from its other work.
constexpr std::size_t kReadBudget = 1 << 20;  // per OnReadable, as for telnet
// How soon a waiting handshake looks again without a socket event: libssh may already have read
// the awaited packet into its own buffers, and the descriptor then stays quiet.
constexpr std::chrono::milliseconds kKick{50};

// A set but empty HOME counts as unset. With neither HOME nor a passwd entry the paths built on
// this become relative to the working directory.
std::string Home() {
  if (const char* h = std::getenv("HOME"); h && *h) return h;
  if (const passwd* pw = ::getpwuid(::getuid())) return pw->pw_dir;
  return ".";
}

// Goes by the real user id, not by $USER; empty when that id has no passwd entry.
std::string LocalUser() {
  if (const passwd* pw = ::getpwuid(::getuid())) return pw->pw_name;
  return "";
}

void Wipe(std::string& s) {
  std::fill(s.begin(), s.end(), '\0');
  s.clear();
}

// The SHA256 fingerprint of the host's key, "SHA256:…", or "" when it
// cannot be had.
std::string Fingerprint(ssh_session s) {
  // Key, hash and text each have their own libssh release function. The text is copied into out
  // before it is freed, and a failure at any stage leaves out empty.
  ssh_key key = nullptr;
  if (ssh_get_server_publickey(s, &key) != SSH_OK) return "";
  unsigned char* hash = nullptr;
  std::size_t len = 0;
  std::string out;
  if (ssh_get_publickey_hash(key, SSH_PUBLICKEY_HASH_SHA256, &hash, &len) == 0) {
    if (char* fp = ssh_get_fingerprint_hash(SSH_PUBLICKEY_HASH_SHA256, hash, len)) {
      out = fp;
      ssh_string_free_char(fp);
    }
    ssh_clean_pubkey_hash(&hash);
  }
  ssh_key_free(key);
  return out;
}

}  // namespace

SshConnection::SshConnection(ConnectionEvents events, SshCallbacks callbacks)
    : events_(std::move(events)), callbacks_(std::move(callbacks)) {}

// The flag goes down first: a method still on the stack, whose callback destroyed this object,
// sees it in its guard and returns without touching members. No closed event is sent from here.
SshConnection::~SshConnection() {
  if (alive_) *alive_ = false;
  Reset();
}

void SshConnection::ForgetSecret() {
  Wipe(secret_);
  haveSecret_ = false;
}

// Gives up the key at the front of keys_ with whatever was loaded of it, so the next KeyFile call
// starts clean on the following one. Works with nothing loaded and with an empty list, as Reset
// and a successful login need.
void SshConnection::DropKey() {
  if (pub_) ssh_key_free(pub_);
  if (priv_) ssh_key_free(priv_);
  pub_ = priv_ = nullptr;
  pubAccepted_ = false;
  if (!keys_.empty()) keys_.erase(keys_.begin());
}

// Brings back the state before Start, apart from step_, state_ and the options. The channel
// belongs to the session and is freed before it. sock_ is closed here only while it is still ours;
// StepOnce sets it to -1 once libssh owns the descriptor, which avoids a double close.
void SshConnection::Reset() {
  keys_.clear();
  DropKey();
  ForgetSecret();
  if (channel_) ssh_channel_free(channel_);
  channel_ = nullptr;
  if (session_) ssh_free(session_);  // closes the socket once libssh has it
  session_ = nullptr;
  if (sock_ >= 0) ::close(sock_);
  sock_ = -1;
  tcp_.Reset();
  out_.clear();
}

// May be called again on a used object, since Reset drops the former session first. The connector
// gets the same deadline as the handshake, so look-up, connect and login share one timeout. A
// failure known at once is reported through the closed event before this returns.
void SshConnection::Start(const SshOptions& options, Clock::time_point now) {
  Reset();
  options_ = options;
  if (options_.user.empty()) options_.user = LocalUser();
  if (options_.knownHosts.empty()) options_.knownHosts = Home() + "/.ssh/known_hosts";
  if (options_.keyDir.empty()) options_.keyDir = Home() + "/.ssh";
  methods_ = 0;
  passwordTries_ = 0;
  gaveUp_ = kbdStarted_ = false;
  authMethod_.clear();
  step_ = Step::Tcp;
  state_ = ConnectionState::Resolving;
  deadline_ = now + options_.timeout;
  tcp_.Start(options_.host, options_.port, deadline_);
  TcpStep();
}

std::string SshConnection::WhereUser() const {
  return text::Utf8ToCp932(options_.user) + "@" + Where(options_.host, options_.port);
}

// The text lives in the session, so it has to be fetched before Reset frees that. The Fail calls
// do so by building their message as an argument.
std::string SshConnection::LibError() const {
  return session_ ? ssh_get_error(session_) : "";
}

// Tells a lost connection from a refusal on a live one, which libssh may report with the same
// error code. No session counts as dead.
bool SshConnection::Dead() const {
  return !session_ || (ssh_get_status(session_) & (SSH_CLOSED | SSH_CLOSED_ERROR)) != 0;
}

// Grants a whole new timeout, not the remainder: with the default 10 s, an answer given 40 s after
// the start moves the deadline to about 50 s.
void SshConnection::CallbackDone() {
  // The user may have pondered; the timeout is for the network.
  deadline_ = Clock::now() + options_.timeout;
}

// Follows the connector; once connected, libssh takes the socket over.
void SshConnection::TcpStep() {
  switch (tcp_.Step()) {
    case TcpConnector::Phase::Resolving: state_ = ConnectionState::Resolving; return;
    case TcpConnector::Phase::Connecting: state_ = ConnectionState::Connecting; return;
    case TcpConnector::Phase::Failed: Fail(tcp_.Error(), tcp_.Message()); return;
    case TcpConnector::Phase::Idle: return;
    case TcpConnector::Phase::Connected: break;
  }
  state_ = ConnectionState::Connecting;
  // The descriptor is ours from here until the first ssh_connect; if ssh_new fails below, Reset
  // closes it.
  sock_ = tcp_.TakeSocket();
  session_ = ssh_new();
  if (!session_) {
    Fail(ConnectError::Network, text::L("接続できません: ") + Where(options_.host, options_.port));
    return;
  }
  const int fd = sock_;
  const int no = 0;
  const unsigned port = static_cast<unsigned>(options_.port);
  // The profile says where and who; the user's ssh configuration is not
  // read, so a session is what the profile makes it.
  ssh_options_set(session_, SSH_OPTIONS_PROCESS_CONFIG, &no);
  ssh_options_set(session_, SSH_OPTIONS_HOST, options_.host.c_str());
  ssh_options_set(session_, SSH_OPTIONS_PORT, &port);
  ssh_options_set(session_, SSH_OPTIONS_USER, options_.user.c_str());
  ssh_options_set(session_, SSH_OPTIONS_KNOWNHOSTS, options_.knownHosts.c_str());
  ssh_options_set(session_, SSH_OPTIONS_SSH_DIR, options_.keyDir.c_str());
  ssh_options_set(session_, SSH_OPTIONS_FD, &fd);
  // Makes the libssh calls return SSH_AGAIN instead of waiting, which StepOnce turns into
  // Go::Wait.
  ssh_set_blocking(session_, 0);
  step_ = Step::Kex;
  Advance();
}

// A failed look-up or connect leaves step_ at Tcp, so the closed state is tested there too. Later
// the descriptor is sock_ until ssh_connect has run, and after that libssh is asked for it.
int SshConnection::Fd() const {
  if (step_ == Step::Tcp) return state_ == ConnectionState::Closed ? -1 : tcp_.Fd();
  if (state_ == ConnectionState::Closed || !session_) return -1;
  return sock_ >= 0 ? sock_ : ssh_get_fd(session_);
}

bool SshConnection::WantsRead() const {
  if (step_ == Step::Tcp) return tcp_.WantsRead();
  return session_ != nullptr && state_ != ConnectionState::Closed;
}

// Unsent bytes alone do not ask for writability. With the host's window at 0 the socket would be
// ready again and again with nothing to send, and the caller's loop would spin.
bool SshConnection::WantsWrite() const {
  if (step_ == Step::Tcp) return tcp_.WantsWrite();
  if (!session_ || state_ == ConnectionState::Closed) return false;
  if (ssh_get_poll_flags(session_) & SSH_WRITE_PENDING) return true;
  return step_ == Step::Open && !out_.empty() && ssh_channel_window_size(channel_) > 0;
}

// While the handshake waits this is the earlier of the timeout and the next kick, so OnTimer is
// mostly a retry and only sometimes the timeout. An open session needs no timer.
std::optional<Clock::time_point> SshConnection::Deadline() const {
  if (state_ == ConnectionState::Closed || state_ == ConnectionState::Idle || state_ == ConnectionState::Open)
    return std::nullopt;
  if (step_ == Step::Tcp) return tcp_.Deadline();
  return std::min(deadline_, kick_);
}

void SshConnection::OnTimer(Clock::time_point now) {
  if (step_ == Step::Tcp) {
    tcp_.OnTimer(now);
    TcpStep();
    return;
  }
  // A nested loop in a callback may deliver timer events; the connection must not time out under
  // the user's question.
  if (state_ != ConnectionState::Connecting || inCallback_) return;
  if (now >= deadline_) {
    Fail(ConnectError::Timeout, text::L("接続がタイムアウトしました: ") + Where(options_.host, options_.port));
    return;
  }
  Advance();
}

void SshConnection::OnReadable() {
  if (step_ == Step::Tcp) {
    tcp_.OnReadable();
    TcpStep();
  } else if (step_ == Step::Open) {
    ReadChannel();
  } else if (state_ == ConnectionState::Connecting) {
    Advance();
  }
}

void SshConnection::OnWritable() {
  if (step_ == Step::Tcp) {
    tcp_.OnWritable();
    TcpStep();
  } else if (step_ == Step::Open) {
    // Two buffers are emptied in turn: libssh's packets already made, then our own out_.
    ssh_blocking_flush(session_, 0);
    Flush();
    // Flushing also reads what is there; it waits in the channel now.
    if (state_ == ConnectionState::Open) ReadChannel();
  } else if (state_ == ConnectionState::Connecting) {
    Advance();
  }
}

void SshConnection::Advance() {
  // A window asking the user runs its loop inside the callback; the
  // handshake waits for the answer instead of asking again.
  if (inCallback_) return;
  // Any step may call the owner, who may destroy this object, so the guard is tested before any
  // member is used again.
  AliveGuard guard(alive_);
  for (;;) {
    const Go go = StepOnce();
    if (!guard.alive) return;
    if (go == Go::Stop) return;
    if (go == Go::Wait) {
      kick_ = Clock::now() + kKick;
      return;
    }
  }
}

// Takes one step of the handshake. A call that answers SSH_AGAIN leaves step_ as it is, so the
// same request is continued on the next event; On means that the next step can be tried without
// waiting.
SshConnection::Go SshConnection::StepOnce() {
  switch (step_) {
    case Step::Kex: {
      const int rc = ssh_connect(session_);
      sock_ = -1;  // libssh has the socket now
      if (rc == SSH_AGAIN) return Go::Wait;
      if (rc != SSH_OK) {
        Fail(Dead() ? ConnectError::Closed : ConnectError::Protocol,
             text::L("SSH の接続を始められません: ") + Where(options_.host, options_.port) + " (" + LibError() + ")");
        return Go::Stop;
      }
      step_ = Step::HostKey;
      return Go::On;
    }
    // Comes before every login step, so nothing secret is sent to a host whose key was not
    // accepted.
    case Step::HostKey: return HostKey();
    // Seldom succeeds, but the host's refusal carries the list of methods it allows, which
    // ssh_userauth_list cannot give before a first attempt.
    case Step::AuthNone: return AuthAnswer(ssh_userauth_none(session_, nullptr), "none");
    case Step::Agent: return AuthAnswer(ssh_userauth_agent(session_, nullptr), "agent");
    case Step::KeyFiles: return KeyFile();
    case Step::Password: return Password();
    case Step::KbdInt: return KbdInt();
    // The channel is made once and kept in channel_, as this step is entered again after each
    // SSH_AGAIN.
    case Step::Channel: {
      if (!channel_) channel_ = ssh_channel_new(session_);
      const int rc = channel_ ? ssh_channel_open_session(channel_) : SSH_ERROR;
      if (rc == SSH_AGAIN) return Go::Wait;
      if (rc != SSH_OK) return StepFailed();
      step_ = Step::Pty;
      return Go::On;
    }
    case Step::Pty: {
      const int rc = ssh_channel_request_pty_size(channel_, kTerminalType, options_.cols, options_.rows);
      if (rc == SSH_AGAIN) return Go::Wait;
      if (rc != SSH_OK) return StepFailed();
      step_ = Step::Shell;
      return Go::On;
    }
    case Step::Shell: {
      const int rc = ssh_channel_request_shell(channel_);
      if (rc == SSH_AGAIN) return Go::Wait;
      if (rc != SSH_OK) return StepFailed();
      return Opened();
    }
    case Step::Tcp:
    case Step::Open: return Go::Stop;
  }
  return StepFailed();
}

// A step failed: the host went away, or would not give us a session.
SshConnection::Go SshConnection::StepFailed() {
  if (Dead())
    Fail(ConnectError::Closed, text::L("ホストが接続を切りました: ") + Where(options_.host, options_.port) + " (" + LibError() + ")");
  else
    Fail(ConnectError::Protocol,
         text::L("ホストがセッションを開きません: ") + Where(options_.host, options_.port) + " (" + LibError() + ")");
  return Go::Stop;
}

SshConnection::Go SshConnection::HostKey() {
  const std::string where = Where(options_.host, options_.port);
  const std::string fp = Fingerprint(session_);
  switch (ssh_session_is_known_server(session_)) {
    case SSH_KNOWN_HOSTS_OK: break;
    case SSH_KNOWN_HOSTS_CHANGED:
    // A known host showing a key of another type is treated like a changed key; otherwise an
    // impostor could avoid the mismatch by offering a type not on record.
    case SSH_KNOWN_HOSTS_OTHER:
      Fail(ConnectError::HostKeyChanged,
           text::L("ホスト鍵が known_hosts の記録と違います。なりすましの恐れがあるので接続しません: ") + where + " " +
               fp + " (" + text::Utf8ToCp932(options_.knownHosts) + ")");
      return Go::Stop;
    case SSH_KNOWN_HOSTS_NOT_FOUND:
    case SSH_KNOWN_HOSTS_UNKNOWN: {
      AliveGuard guard(alive_);
      // Without a callback the key is refused. The flag stays set while the user is asked, so that
      // socket and timer events of a nested loop do not enter this step again.
      inCallback_ = true;
      const HostKeyAnswer a = callbacks_.unknownHostKey ? callbacks_.unknownHostKey(where, fp) : HostKeyAnswer::Refuse;
      if (!guard.alive) return Go::Stop;
      inCallback_ = false;
      CallbackDone();
      if (a == HostKeyAnswer::Refuse) {
        Fail(ConnectError::HostKeyRefused,
             text::L("ホスト鍵を受け入れなかったので接続しませんでした: ") + where + " " + fp);
        return Go::Stop;
      }
      // Not remembered when known_hosts cannot be written; the session
      // goes on as accepted once.
      if (a == HostKeyAnswer::AcceptAndRemember) {
        std::error_code ec;
        std::filesystem::create_directories(std::filesystem::path(options_.knownHosts).parent_path(), ec);
        ssh_session_update_known_hosts(session_);
      }
      break;
    }
    case SSH_KNOWN_HOSTS_ERROR:
    default:
      Fail(ConnectError::Network, text::L("known_hosts を読めません: ") + text::Utf8ToCp932(options_.knownHosts) + " (" +
                                      LibError() + ")");
      return Go::Stop;
  }
  step_ = Step::AuthNone;
  return Go::On;
}

// Where an attempt's answer leads: waiting, in, or the next way.
SshConnection::Go SshConnection::AuthAnswer(int rc, const char* method) {
  if (rc == SSH_AUTH_AGAIN) return Go::Wait;
  if (rc == SSH_AUTH_SUCCESS) {
    authMethod_ = method;
    step_ = Step::Channel;
    return Go::On;
  }
  // An error on a live session, such as an agent that does not answer, counts as a refusal and
  // leads to the next way.
  if (rc == SSH_AUTH_ERROR && Dead()) return StepFailed();
  methods_ = ssh_userauth_list(session_, nullptr);
  return NextAuth();
}

// Moves on to the next way of logging in the host allows, or fails.
SshConnection::Go SshConnection::NextAuth() {
  for (;;) {
    // The case is the way being left; it sets the following one and returns On if that is usable,
    // else the loop leaves that one too. A host allowing only passwords goes AuthNone, Agent,
    // KeyFiles, Password in one call. The order only runs forward, so the search ends.
    switch (step_) {
      case Step::AuthNone:
        step_ = Step::Agent;
        if (options_.useAgent && std::getenv("SSH_AUTH_SOCK") && (methods_ & SSH_AUTH_METHOD_PUBLICKEY)) return Go::On;
        break;
      case Step::Agent:
        step_ = Step::KeyFiles;
        keys_.clear();
        for (const char* name : {"id_ed25519", "id_ecdsa", "id_rsa"}) {
          const std::string path = options_.keyDir + "/" + name;
          if (::access(path.c_str(), R_OK) == 0) keys_.push_back(path);
        }
        if ((methods_ & SSH_AUTH_METHOD_PUBLICKEY) && !keys_.empty()) return Go::On;
        break;
      case Step::KeyFiles:
        step_ = Step::Password;
        if ((methods_ & SSH_AUTH_METHOD_PASSWORD) && callbacks_.password && !gaveUp_) return Go::On;
        break;
      case Step::Password:
        step_ = Step::KbdInt;
        // A password the host refused through one way is not asked again
        // through the other.
        if ((methods_ & SSH_AUTH_METHOD_INTERACTIVE) && callbacks_.password && !gaveUp_ && passwordTries_ == 0)
          return Go::On;
        break;
      default:
        Fail(ConnectError::AuthFailed, text::L("ログインできません (認証に失敗しました): ") + WhereUser());
        return Go::Stop;
    }
  }
}

// Called by libssh from within KeyFile's import, so the key in question is keys_.front().
// Returning -1 makes the import fail, and KeyFile then drops that key and goes on.
int SshConnection::KeyPassphrase(const char*, char* buf, std::size_t len, int, int, void* self) {
  auto* c = static_cast<SshConnection*>(self);
  if (!c->callbacks_.secret || c->keys_.empty()) return -1;
  AliveGuard guard(c->alive_);
  c->inCallback_ = true;
  std::optional<std::string> p = c->callbacks_.secret(c->keys_.front());
  if (!guard.alive) {
    if (p) Wipe(*p);
    return -1;
  }
  c->inCallback_ = false;
  c->CallbackDone();
  // The terminating NUL needs room as well: with len 128, 127 characters fit and 128 are refused
  // rather than cut short.
  if (!p || p->size() + 1 > len) {
    if (p) Wipe(*p);
    return -1;
  }
  std::memcpy(buf, p->c_str(), p->size() + 1);
  Wipe(*p);
  return 0;
}

// One key file: its public half offered first (so a passphrase is asked
// only for a key the host would take), then the key itself.
SshConnection::Go SshConnection::KeyFile() {
  if (keys_.empty()) return NextAuth();
  // Entered again after every SSH_AGAIN; pub_, pubAccepted_ and priv_ tell how far this key has
  // come. A finished import is therefore not repeated, and the passphrase is not asked twice for
  // one key.
  AliveGuard guard(alive_);  // the passphrase is asked inside the import
  const std::string path = keys_.front();
  if (!pub_ && ssh_pki_import_pubkey_file((path + ".pub").c_str(), &pub_) != SSH_OK) {
    pub_ = nullptr;
    // No public half beside it: the key itself tells it.
    const int rc = ssh_pki_import_privkey_file(path.c_str(), nullptr, &SshConnection::KeyPassphrase, this, &priv_);
    if (!guard.alive) return Go::Stop;
    if (rc != SSH_OK || ssh_pki_export_privkey_to_pubkey(priv_, &pub_) != SSH_OK) {
      DropKey();
      return Go::On;
    }
  }
  if (!pubAccepted_) {
    const int rc = ssh_userauth_try_publickey(session_, nullptr, pub_);
    if (rc == SSH_AUTH_AGAIN) return Go::Wait;
    if (rc != SSH_AUTH_SUCCESS) {
      if (rc == SSH_AUTH_ERROR && Dead()) return StepFailed();
      DropKey();
      return Go::On;
    }
    pubAccepted_ = true;
  }
  if (!priv_) {
    const int rc = ssh_pki_import_privkey_file(path.c_str(), nullptr, &SshConnection::KeyPassphrase, this, &priv_);
    if (!guard.alive) return Go::Stop;
    if (rc != SSH_OK) {
      // Keeps DropKey from freeing a pointer that a failed import may have left behind.
      priv_ = nullptr;
      DropKey();
      return Go::On;
    }
  }
  const int rc = ssh_userauth_publickey(session_, nullptr, priv_);
  if (rc == SSH_AUTH_AGAIN) return Go::Wait;
  if (rc == SSH_AUTH_SUCCESS) {
    authMethod_ = "publickey";
    // The remaining keys are no longer needed; with the list empty, DropKey only frees the two
    // halves.
    keys_.clear();
    DropKey();
    step_ = Step::Channel;
    return Go::On;
  }
  if (rc == SSH_AUTH_ERROR && Dead()) return StepFailed();
  methods_ = ssh_userauth_list(session_, nullptr);
  DropKey();
  return Go::On;
}

SshConnection::Go SshConnection::Password() {
  // A held secret means that an attempt is under way and must be continued with the same password.
  // Only a new attempt asks the user and counts. After a third refusal passwordTries_ is 3,
  // NextAuth passes over keyboard-interactive, and the login fails.
  if (!haveSecret_) {
    if (passwordTries_ >= kPasswordTries) return NextAuth();
    AliveGuard guard(alive_);
    inCallback_ = true;
    std::optional<std::string> p = callbacks_.password(WhereUser() + text::L(" のパスワード"), passwordTries_ > 0);
    if (!guard.alive) return Go::Stop;
    inCallback_ = false;
    CallbackDone();
    if (!p) {
      // Also rules out the keyboard-interactive way, which would ask the user much the same thing
      // again.
      gaveUp_ = true;
      return NextAuth();
    }
    secret_ = std::move(*p);
    haveSecret_ = true;
    ++passwordTries_;
  }
  const int rc = ssh_userauth_password(session_, nullptr, secret_.c_str());
  if (rc == SSH_AUTH_AGAIN) return Go::Wait;  // the same password goes on
  ForgetSecret();
  if (rc == SSH_AUTH_SUCCESS) {
    authMethod_ = "password";
    step_ = Step::Channel;
    return Go::On;
  }
  if (rc == SSH_AUTH_ERROR && Dead()) return StepFailed();
  // The list may have changed with this answer, so password is repeated only if the host still
  // offers it.
  methods_ = ssh_userauth_list(session_, nullptr);
  if (!(methods_ & SSH_AUTH_METHOD_PASSWORD)) return NextAuth();
  return Go::On;  // asks again, up to kPasswordTries
}

// A dialogue in rounds: SSH_AUTH_INFO brings prompts, their answers are set, and the next call
// sends them and fetches the verdict or more prompts. A round without prompts goes straight to
// that next call.
SshConnection::Go SshConnection::KbdInt() {
  const int rc = ssh_userauth_kbdint(session_, nullptr, nullptr);
  if (rc == SSH_AUTH_AGAIN) return Go::Wait;
  if (rc == SSH_AUTH_SUCCESS) {
    authMethod_ = "keyboard-interactive";
    step_ = Step::Channel;
    return Go::On;
  }
  if (rc == SSH_AUTH_INFO) {
    const int n = ssh_userauth_kbdint_getnprompts(session_);
    for (int i = 0; i < n; ++i) {
      char echo = 0;
      const char* prompt = ssh_userauth_kbdint_getprompt(session_, static_cast<unsigned>(i), &echo);
      if (echo) {
        // A prompt that shows what is typed asks for the user's name.
        ssh_userauth_kbdint_setanswer(session_, static_cast<unsigned>(i), options_.user.c_str());
        continue;
      }
      // Each hidden prompt uses up one of the kPasswordTries answers, also when several come in
      // one round, so a host cannot keep asking without end.
      if (passwordTries_ >= kPasswordTries) return NextAuth();
      AliveGuard guard(alive_);
      inCallback_ = true;
      std::optional<std::string> p =
          callbacks_.password(text::Utf8ToCp932(prompt ? prompt : ""), passwordTries_ > 0);
      if (!guard.alive) return Go::Stop;
      inCallback_ = false;
      CallbackDone();
      if (!p) {
        gaveUp_ = true;
        return NextAuth();
      }
      ++passwordTries_;
      ssh_userauth_kbdint_setanswer(session_, static_cast<unsigned>(i), p->c_str());
      Wipe(*p);
    }
    return Go::On;
  }
  if (rc == SSH_AUTH_ERROR && Dead()) return StepFailed();
  methods_ = ssh_userauth_list(session_, nullptr);
  // Refused: asked anew, up to kPasswordTries answers in all.
  if (rc == SSH_AUTH_DENIED && (methods_ & SSH_AUTH_METHOD_INTERACTIVE) && passwordTries_ > 0 &&
      passwordTries_ < kPasswordTries)
    return Go::On;
  return NextAuth();
}

// The state is Open before the events, so the owner may already call Send from connected. Either
// event may also close or destroy the connection, which is why both are followed by a test.
SshConnection::Go SshConnection::Opened() {
  step_ = Step::Open;
  state_ = ConnectionState::Open;
  AliveGuard guard(alive_);
  // The host's pty echoes what is typed.
  if (events_.hostEcho) events_.hostEcho(true);
  if (!guard.alive) return Go::Stop;
  if (events_.connected) events_.connected();
  if (!guard.alive || state_ != ConnectionState::Open) return Go::Stop;
  Flush();
  // What came with the last answer waits in the channel already.
  if (state_ == ConnectionState::Open) ReadChannel();
  return Go::Stop;
}

// Collects what is there in one string, up to the budget, and reports it with a single data event.
// Both streams are joined in the order they are read.
void SshConnection::ReadChannel() {
  if (state_ != ConnectionState::Open) return;
  AliveGuard guard(alive_);
  std::string got;
  std::size_t budget = kReadBudget;
  char buf[65536];
  bool ended = false, failed = false;
  while (budget > 0) {
    // Never more than the budget left, so the subtraction below cannot wrap round.
    const uint32_t want = static_cast<uint32_t>(std::min(sizeof buf, budget));
    int n = ssh_channel_read_nonblocking(channel_, buf, want, 0);
    if (n == 0) n = ssh_channel_read_nonblocking(channel_, buf, want, 1);  // stderr, should a host use it
    if (n > 0) {
      got.append(buf, static_cast<std::size_t>(n));
      budget -= static_cast<std::size_t>(n);
      continue;
    }
    // Nothing read means either nothing yet or the end; the channel's own state tells them apart.
    // A plain 0 on a live channel just ends the loop.
    if (n == SSH_EOF || ssh_channel_is_eof(channel_) || ssh_channel_is_closed(channel_)) ended = true;
    else if (n == SSH_ERROR) failed = true;
    break;
  }
  // Everything that arrived goes to the owner before any ending.
  if (!got.empty() && events_.data) events_.data(got);
  // The owner may have closed the connection while taking the data, and channel_ is then gone.
  if (!guard.alive || state_ != ConnectionState::Open) return;
  if (ended || (failed && Dead())) {
    Fail(ConnectError::Closed, text::L("ホストが接続を切りました: ") + Where(options_.host, options_.port));
  } else if (failed) {
    Fail(ConnectError::Network, text::L("接続が切れました: ") + Where(options_.host, options_.port) + " (" + LibError() + ")");
  } else {
    Flush();  // the host may have opened its window
  }
}

// Bytes given before the shell runs are dropped, not kept for later.
void SshConnection::Send(std::string_view bytes) {
  if (state_ != ConnectionState::Open) return;
  out_.append(bytes);
  Flush();
}

// Sends from the front of out_ and keeps the rest for a later call. With 40000 bytes and a window
// of 35000, full writes send 32768, then 2232, and 5000 stay until the host opens its window and
// ReadChannel or OnWritable comes back here.
void SshConnection::Flush() {
  while (!out_.empty() && state_ == ConnectionState::Open) {
    const uint32_t window = ssh_channel_window_size(channel_);
    if (window == 0) return;  // sent when the host makes room
    const std::size_t n = std::min<std::size_t>({out_.size(), window, 32768});
    const int w = ssh_channel_write(channel_, out_.data(), static_cast<uint32_t>(n));
    if (w == SSH_ERROR) {
      Fail(ConnectError::Closed, text::L("ホストが接続を切りました: ") + Where(options_.host, options_.port) + " (" +
                                     LibError() + ")");
      return;
    }
    // Nothing was taken just now; going round again would spin.
    if (w <= 0) return;
    out_.erase(0, static_cast<std::size_t>(w));
  }
}

// The size is stored in any state, so a change during the handshake reaches the host with the pty
// request.
void SshConnection::Resize(int cols, int rows) {
  options_.cols = cols;
  options_.rows = rows;
  if (state_ != ConnectionState::Open) return;
  ssh_channel_change_pty_size(channel_, cols, rows);
}

// The event comes last, after the release and the change of state: the owner sees a closed
// connection, may start a new one or destroy this one, and no member is used afterwards.
void SshConnection::Fail(ConnectError e, const std::string& message) {
  const std::string m = message;  // it may live in what Reset clears
  Reset();
  state_ = ConnectionState::Closed;
  if (events_.closed) events_.closed(e, m);
}

// Only an open session gets its waiting bytes pushed out and a proper disconnect; at an earlier
// stage releasing the resources is enough.
void SshConnection::Close() {
  if (state_ == ConnectionState::Open) {
    Flush();
    // ssh_disconnect frees the session's channels: ours goes first, so
    // that Reset does not free it again.
    if (channel_) ssh_channel_free(channel_);
    channel_ = nullptr;
    ssh_disconnect(session_);
  }
  Reset();
  state_ = ConnectionState::Closed;
}

}  // namespace netconn
