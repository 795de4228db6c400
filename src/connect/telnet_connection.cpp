#include "connect/telnet_connection.h"

#include <arpa/inet.h>
#include <fcntl.h>
#include <netdb.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <sys/socket.h>
#include <unistd.h>

#include <libtelnet.h>

#include <cerrno>
#include <cstring>
#include <mutex>
#include <thread>
#include <vector>

#include "text/cp932.h"

namespace netconn {

namespace {

// What we do (us) and let the host do (him); everything else is refused.
const telnet_telopt_t kOptions[] = {
    {TELNET_TELOPT_BINARY, TELNET_WILL, TELNET_DO},
    {TELNET_TELOPT_SGA, TELNET_WILL, TELNET_DO},
    {TELNET_TELOPT_ECHO, TELNET_WONT, TELNET_DO},
    {TELNET_TELOPT_NAWS, TELNET_WILL, TELNET_DONT},
    {TELNET_TELOPT_TTYPE, TELNET_WILL, TELNET_DONT},
    {-1, 0, 0},
};

// At most this much is read in one OnReadable, so a fast host cannot keep
// the caller's loop to itself; and reading pauses while this much of our
// own output (answers to the host's negotiations) waits for the socket.
constexpr std::size_t kOutputHigh = 1 << 20;

std::string Where(const std::string& host, int port) {
  return text::Utf8ToCp932(host) + ":" + std::to_string(port);
}

// Notices, through the connection's alive_ slot, whether the owner destroyed
// the connection inside one of its events.
#if defined(__GNUC__) && !defined(__clang__)
#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Wdangling-pointer"  // the destructor clears the slot
#endif
struct AliveGuard {
  bool alive = true;
  bool*& slot;
  explicit AliveGuard(bool*& s) : slot(s) { slot = &alive; }
  ~AliveGuard() {
    if (alive) slot = nullptr;
  }
};
#if defined(__GNUC__) && !defined(__clang__)
#pragma GCC diagnostic pop
#endif

}  // namespace

// The name look-up runs on a thread of its own (getaddrinfo blocks); it
// hands its result over and says so through a socket pair. The state is
// shared, so a connection closed meanwhile leaves the thread nothing to
// touch but its own.
struct TelnetConnection::Resolve {
  std::mutex mutex;
  int error = 0;
  addrinfo* result = nullptr;
  ~Resolve() {
    if (result) ::freeaddrinfo(result);
  }
};

struct TelnetConnection::AddrList {
  std::vector<sockaddr_storage> addrs;
  std::vector<socklen_t> lens;
  std::size_t next = 0;
};

TelnetConnection::TelnetConnection(ConnectionEvents events) : events_(std::move(events)) {}

TelnetConnection::~TelnetConnection() {
  if (alive_) *alive_ = false;
  Reset();
}

void TelnetConnection::Reset() {
  if (telnet_) telnet_free(telnet_);
  telnet_ = nullptr;
  if (sock_ >= 0) ::close(sock_);
  sock_ = -1;
  if (resolveFd_ >= 0) ::close(resolveFd_);
  resolveFd_ = -1;
  resolve_.reset();
  addrs_.reset();
  out_.clear();
}

void TelnetConnection::Start(const std::string& host, int port, int cols, int rows,
                             std::chrono::milliseconds timeout, Clock::time_point now) {
  Reset();
  host_ = host;
  port_ = port;
  cols_ = cols;
  rows_ = rows;
  binaryOut_ = binaryIn_ = hostEcho_ = naws_ = false;
  deadline_ = now + timeout;
  state_ = ConnectionState::Resolving;
  int pair[2];
  if (::socketpair(AF_UNIX, SOCK_STREAM | SOCK_NONBLOCK | SOCK_CLOEXEC, 0, pair) != 0) {
    lastErrno_ = errno;
    Fail(ConnectError::Network, text::L("接続できません: ") + Where(host_, port_) + " (" + std::strerror(lastErrno_) + ")");
    return;
  }
  resolveFd_ = pair[0];
  resolve_ = std::make_shared<Resolve>();
  std::thread([state = resolve_, host, service = std::to_string(port), fd = pair[1]] {
    addrinfo hints{};
    hints.ai_family = AF_UNSPEC;
    hints.ai_socktype = SOCK_STREAM;
    addrinfo* res = nullptr;
    const int err = ::getaddrinfo(host.c_str(), service.c_str(), &hints, &res);
    {
      std::lock_guard<std::mutex> lock(state->mutex);
      state->error = err;
      state->result = res;
    }
    ::send(fd, "r", 1, MSG_NOSIGNAL);
    ::close(fd);
  }).detach();
}

int TelnetConnection::Fd() const {
  switch (state_) {
    case ConnectionState::Resolving: return resolveFd_;
    case ConnectionState::Connecting:
    case ConnectionState::Open: return sock_;
    default: return -1;
  }
}

bool TelnetConnection::WantsRead() const {
  if (state_ == ConnectionState::Resolving) return true;
  return state_ == ConnectionState::Open && out_.size() < kOutputHigh;
}

bool TelnetConnection::WantsWrite() const {
  return state_ == ConnectionState::Connecting || (state_ == ConnectionState::Open && !out_.empty());
}

std::optional<Clock::time_point> TelnetConnection::Deadline() const {
  if (state_ == ConnectionState::Resolving || state_ == ConnectionState::Connecting) return deadline_;
  return std::nullopt;
}

void TelnetConnection::OnTimer(Clock::time_point now) {
  if ((state_ == ConnectionState::Resolving || state_ == ConnectionState::Connecting) && now >= deadline_)
    Fail(ConnectError::Timeout, text::L("接続がタイムアウトしました: ") + Where(host_, port_));
}

void TelnetConnection::Fail(ConnectError e, const std::string& message) {
  Reset();
  state_ = ConnectionState::Closed;
  if (events_.closed) events_.closed(e, message);
}

void TelnetConnection::Close() {
  if (state_ == ConnectionState::Open) Flush();
  Reset();
  state_ = ConnectionState::Closed;
}

void TelnetConnection::OnReadable() {
  if (state_ == ConnectionState::Resolving) {
    Resolved();
    return;
  }
  if (state_ == ConnectionState::Connecting) {
    OnWritable();  // a failed connect shows as an error or hang-up on the socket
    return;
  }
  if (state_ != ConnectionState::Open) return;
  AliveGuard guard(alive_);
  std::string got;
  std::size_t budget = readBudget_;
  char buf[65536];
  bool ended = false;
  int err = 0;
  while (budget > 0) {
    const ssize_t n = ::recv(sock_, buf, sizeof buf < budget ? sizeof buf : budget, 0);
    if (n < 0 && errno == EINTR) continue;
    if (n < 0) {
      if (errno != EAGAIN && errno != EWOULDBLOCK) err = errno;
      break;
    }
    if (n == 0) {
      ended = true;
      break;
    }
    budget -= static_cast<std::size_t>(n);
    got_ = &got;
    telnet_recv(telnet_, buf, static_cast<std::size_t>(n));
    got_ = nullptr;
    if (protocolError_) break;
  }
  // Everything that arrived goes to the owner before any ending.
  if (!got.empty() && events_.data) events_.data(got);
  if (!guard.alive) return;
  if (echoChanged_) {
    echoChanged_ = false;
    if (events_.hostEcho) events_.hostEcho(hostEcho_);
    if (!guard.alive) return;
  }
  if (protocolError_) {
    protocolError_ = false;
    Fail(ConnectError::Protocol, text::L("ホストとのやりとりが乱れたので接続を切りました: ") + Where(host_, port_));
  } else if (ended) {
    Fail(ConnectError::Closed, text::L("ホストが接続を切りました: ") + Where(host_, port_));
  } else if (err) {
    Fail(ConnectError::Network, text::L("接続が切れました: ") + Where(host_, port_) + " (" + std::strerror(err) + ")");
  } else {
    Flush();
  }
}

void TelnetConnection::Resolved() {
  char c;
  if (::recv(resolveFd_, &c, 1, 0) != 1) return;
  int err;
  addrinfo* res;
  {
    std::lock_guard<std::mutex> lock(resolve_->mutex);
    err = resolve_->error;
    res = resolve_->result;
  }
  if (err != 0 || !res) {
    // Without a name server a name fails as EAI_AGAIN; that too is a name
    // that does not resolve, as far as the user can tell.
    Fail(err == EAI_SYSTEM || err == EAI_MEMORY ? ConnectError::Network : ConnectError::Unresolvable,
         text::L("ホスト名が見つかりません: ") + text::Utf8ToCp932(host_) + " (" + ::gai_strerror(err) + ")");
    return;
  }
  addrs_ = std::make_unique<AddrList>();
  for (addrinfo* a = res; a; a = a->ai_next) {
    sockaddr_storage s{};
    std::memcpy(&s, a->ai_addr, a->ai_addrlen);
    addrs_->addrs.push_back(s);
    addrs_->lens.push_back(a->ai_addrlen);
  }
  ::close(resolveFd_);
  resolveFd_ = -1;
  resolve_.reset();
  state_ = ConnectionState::Connecting;
  lastErrno_ = 0;
  TryConnect();
}

// Tries the addresses in turn until one connects or starts connecting.
void TelnetConnection::TryConnect() {
  while (addrs_->next < addrs_->addrs.size()) {
    const auto& a = addrs_->addrs[addrs_->next];
    const socklen_t len = addrs_->lens[addrs_->next];
    ++addrs_->next;
    const int s = ::socket(a.ss_family, SOCK_STREAM | SOCK_NONBLOCK | SOCK_CLOEXEC, 0);
    if (s < 0) {
      lastErrno_ = errno;
      continue;
    }
    if (::connect(s, reinterpret_cast<const sockaddr*>(&a), len) == 0 || errno == EINPROGRESS) {
      sock_ = s;
      return;  // OnWritable tells how it went
    }
    lastErrno_ = errno;
    ::close(s);
  }
  if (lastErrno_ == ECONNREFUSED)
    Fail(ConnectError::Refused, text::L("接続を拒否されました: ") + Where(host_, port_));
  else if (lastErrno_ == ETIMEDOUT)
    Fail(ConnectError::Timeout, text::L("接続がタイムアウトしました: ") + Where(host_, port_));
  else
    Fail(ConnectError::Network, text::L("接続できません: ") + Where(host_, port_) + " (" + std::strerror(lastErrno_) + ")");
}

void TelnetConnection::OnWritable() {
  if (state_ == ConnectionState::Connecting) {
    int err = 0;
    socklen_t len = sizeof err;
    if (::getsockopt(sock_, SOL_SOCKET, SO_ERROR, &err, &len) != 0) err = errno;
    if (err == 0) {
      // A call before the connect has finished (the caller's descriptor
      // was the look-up's a moment ago) finds no peer yet.
      sockaddr_storage peer;
      socklen_t plen = sizeof peer;
      if (::getpeername(sock_, reinterpret_cast<sockaddr*>(&peer), &plen) != 0 && errno == ENOTCONN) return;
    }
    if (err == EINPROGRESS) return;
    if (err != 0) {
      lastErrno_ = err;
      ::close(sock_);
      sock_ = -1;
      TryConnect();
      return;
    }
    Opened();
    return;
  }
  if (state_ == ConnectionState::Open) Flush();
}

void TelnetConnection::Opened() {
  addrs_.reset();
  const int one = 1;
  ::setsockopt(sock_, IPPROTO_TCP, TCP_NODELAY, &one, sizeof one);
  state_ = ConnectionState::Open;
  telnet_ = telnet_init(kOptions, &TelnetConnection::Event, 0, this);
  // Offer and ask for what we need; the host's answers complete it.
  telnet_negotiate(telnet_, TELNET_WILL, TELNET_TELOPT_BINARY);
  telnet_negotiate(telnet_, TELNET_DO, TELNET_TELOPT_BINARY);
  telnet_negotiate(telnet_, TELNET_DO, TELNET_TELOPT_SGA);
  telnet_negotiate(telnet_, TELNET_WILL, TELNET_TELOPT_NAWS);
  AliveGuard guard(alive_);
  if (events_.connected) events_.connected();
  if (!guard.alive) return;
  Flush();
}

void TelnetConnection::Event(telnet_t*, telnet_event_t* ev, void* self) {
  static_cast<TelnetConnection*>(self)->HandleEvent(ev);
}

void TelnetConnection::HandleEvent(telnet_event_t* ev) {
  switch (ev->type) {
    case TELNET_EV_DATA:
      if (got_) got_->append(ev->data.buffer, ev->data.size);
      break;
    case TELNET_EV_SEND:
      out_.append(ev->data.buffer, ev->data.size);
      break;
    case TELNET_EV_DO:
      if (ev->neg.telopt == TELNET_TELOPT_BINARY) binaryOut_ = true;
      if (ev->neg.telopt == TELNET_TELOPT_NAWS) {
        naws_ = true;
        SendNaws();
      }
      break;
    case TELNET_EV_DONT:
      if (ev->neg.telopt == TELNET_TELOPT_BINARY) binaryOut_ = false;
      if (ev->neg.telopt == TELNET_TELOPT_NAWS) naws_ = false;
      break;
    case TELNET_EV_WILL:
      if (ev->neg.telopt == TELNET_TELOPT_BINARY) binaryIn_ = true;
      if (ev->neg.telopt == TELNET_TELOPT_ECHO && !hostEcho_) hostEcho_ = echoChanged_ = true;
      break;
    case TELNET_EV_WONT:
      if (ev->neg.telopt == TELNET_TELOPT_BINARY) binaryIn_ = false;
      if (ev->neg.telopt == TELNET_TELOPT_ECHO && hostEcho_) {
        hostEcho_ = false;
        echoChanged_ = true;
      }
      break;
    case TELNET_EV_TTYPE:
      if (ev->ttype.cmd == TELNET_TTYPE_SEND) telnet_ttype_is(telnet_, kTerminalType);
      break;
    case TELNET_EV_ERROR:
      protocolError_ = true;
      break;
    default:
      break;
  }
}

void TelnetConnection::SendNaws() {
  if (!telnet_ || !naws_) return;
  const unsigned char size[4] = {static_cast<unsigned char>(cols_ >> 8), static_cast<unsigned char>(cols_ & 0xFF),
                                 static_cast<unsigned char>(rows_ >> 8), static_cast<unsigned char>(rows_ & 0xFF)};
  telnet_subnegotiation(telnet_, TELNET_TELOPT_NAWS, reinterpret_cast<const char*>(size), sizeof size);
}

void TelnetConnection::Resize(int cols, int rows) {
  cols_ = cols;
  rows_ = rows;
  if (state_ != ConnectionState::Open) return;
  SendNaws();
  Flush();
}

void TelnetConnection::Send(std::string_view bytes) {
  if (state_ != ConnectionState::Open) return;
  if (binaryOut_) {
    telnet_send(telnet_, bytes.data(), bytes.size());
  } else {
    // Outside BINARY a CR alone goes as CR NUL.
    std::string s;
    for (std::size_t i = 0; i < bytes.size(); ++i) {
      s += bytes[i];
      if (bytes[i] == '\r' && (i + 1 == bytes.size() || bytes[i + 1] != '\n')) s += '\0';
    }
    telnet_send(telnet_, s.data(), s.size());
  }
  Flush();
}

void TelnetConnection::Flush() {
  while (!out_.empty() && sock_ >= 0) {
    const ssize_t n = ::send(sock_, out_.data(), out_.size(), MSG_NOSIGNAL);
    if (n < 0 && errno == EINTR) continue;
    if (n < 0) {
      if (errno == EAGAIN || errno == EWOULDBLOCK) return;
      // A failed write shows as the reading side's end or error next.
      const int err = errno;
      out_.clear();
      Fail(err == EPIPE || err == ECONNRESET ? ConnectError::Closed : ConnectError::Network,
           (err == EPIPE || err == ECONNRESET ? text::L("ホストが接続を切りました: ")
                                              : text::L("接続が切れました: ")) +
               Where(host_, port_) + " (" + std::strerror(err) + ")");
      return;
    }
    out_.erase(0, static_cast<std::size_t>(n));
  }
}

}  // namespace netconn
