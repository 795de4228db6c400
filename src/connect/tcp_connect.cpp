/*
 * Turns a host name and port into a connected, non-blocking socket without blocking the caller.
 * Start hands the look-up to a detached thread, whose one byte on a socket pair makes Fd()
 * readable; OnReadable then collects the addresses, which are tried one by one, and OnWritable
 * judges each attempt. The phase decides which descriptor the caller is given, so Fd() changes
 * between calls. A failure ends in Fail, which closes what is open and keeps the reason; success
 * leaves the socket for TakeSocket.
 */
#include "connect/tcp_connect.h"

#include <netdb.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <mutex>
#include <thread>
#include <vector>

#include "text/cp932.h"

namespace netconn {

std::string Where(const std::string& host, int port) {
  return text::Utf8ToCp932(host) + ":" + std::to_string(port);
}

// The look-up's state is shared, so a connector reset meanwhile leaves the
// thread nothing to touch but its own.
struct TcpConnector::Resolve {
  // Guards error and result. The thread sets both before it sends its byte, so a reader that has
  // received the byte finds them complete.
  std::mutex mutex;
  int error = 0;
  addrinfo* result = nullptr;
  // Runs when the last of connector and thread lets go, so the list is freed once, whichever of
  // them finishes later.
  ~Resolve() {
    if (result) ::freeaddrinfo(result);
  }
};

// addrs and lens run in parallel. next is the address to try next and keeps its place while a
// connect is pending.
struct TcpConnector::AddrList {
  std::vector<sockaddr_storage> addrs;
  std::vector<socklen_t> lens;
  std::size_t next = 0;
};

TcpConnector::TcpConnector() = default;

TcpConnector::~TcpConnector() { Reset(); }

// May run in any phase and more than once, since closed descriptors become -1. It does not stop a
// running look-up, and it leaves error_ and message_ as they are.
void TcpConnector::Reset() {
  if (sock_ >= 0) ::close(sock_);
  sock_ = -1;
  if (resolveFd_ >= 0) ::close(resolveFd_);
  resolveFd_ = -1;
  resolve_.reset();
  addrs_.reset();
  phase_ = Phase::Idle;
}

void TcpConnector::Start(const std::string& host, int port, Clock::time_point deadline) {
  Reset();
  host_ = host;
  port_ = port;
  deadline_ = deadline;
  error_ = ConnectError::None;
  message_.clear();
  phase_ = Phase::Resolving;
  int pair[2];
  if (::socketpair(AF_UNIX, SOCK_STREAM | SOCK_NONBLOCK | SOCK_CLOEXEC, 0, pair) != 0) {
    lastErrno_ = errno;
    Fail(ConnectError::Network, text::L("接続できません: ") + Where(host_, port_) + " (" + std::strerror(lastErrno_) + ")");
    return;
  }
  resolveFd_ = pair[0];
  resolve_ = std::make_shared<Resolve>();
  // The thread gets copies and its own reference to the state, never this, because the connector
  // may be gone before getaddrinfo returns.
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

int TcpConnector::Fd() const {
  switch (phase_) {
    case Phase::Resolving: return resolveFd_;
    case Phase::Connecting: return sock_;
    default: return -1;
  }
}

std::optional<Clock::time_point> TcpConnector::Deadline() const {
  if (phase_ == Phase::Resolving || phase_ == Phase::Connecting) return deadline_;
  return std::nullopt;
}

void TcpConnector::OnTimer(Clock::time_point now) {
  if ((phase_ == Phase::Resolving || phase_ == Phase::Connecting) && now >= deadline_)
    Fail(ConnectError::Timeout, text::L("接続がタイムアウトしました: ") + Where(host_, port_));
}

void TcpConnector::Fail(ConnectError e, const std::string& message) {
  // Reset has to come first, as it sets the phase back to Idle.
  Reset();
  phase_ = Phase::Failed;
  error_ = e;
  message_ = message;
}

void TcpConnector::OnReadable() {
  if (phase_ == Phase::Resolving) Resolved();
  else if (phase_ == Phase::Connecting) OnWritable();  // a failed connect shows as an error or hang-up
}

void TcpConnector::Resolved() {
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
  // res belongs to resolve_, so the addresses are copied out before resolve_ is dropped below.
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
  phase_ = Phase::Connecting;
  lastErrno_ = 0;
  TryConnect();
}

// Tries the addresses in turn until one connects or starts connecting.
void TcpConnector::TryConnect() {
  while (addrs_->next < addrs_->addrs.size()) {
    const auto& a = addrs_->addrs[addrs_->next];
    const socklen_t len = addrs_->lens[addrs_->next];
    // Moves on before the attempt, so that after a failure OnWritable's call to TryConnect takes
    // the following address.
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
  // Only the last error chooses the message: one address refused and then one unreachable is
  // reported as Network.
  if (lastErrno_ == ECONNREFUSED)
    Fail(ConnectError::Refused, text::L("接続を拒否されました: ") + Where(host_, port_));
  else if (lastErrno_ == ETIMEDOUT)
    Fail(ConnectError::Timeout, text::L("接続がタイムアウトしました: ") + Where(host_, port_));
  else
    Fail(ConnectError::Network, text::L("接続できません: ") + Where(host_, port_) + " (" + std::strerror(lastErrno_) + ")");
}

void TcpConnector::OnWritable() {
  if (phase_ != Phase::Connecting) return;
  int err = 0;
  socklen_t len = sizeof err;
  // SO_ERROR gives the outcome of the connect. Zero can also mean that it is still under way,
  // hence the question about the peer.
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
  addrs_.reset();
  phase_ = Phase::Connected;
}

// The caller owns the socket from here on. The phase stays Connected, and a second call gives -1.
int TcpConnector::TakeSocket() {
  const int s = sock_;
  sock_ = -1;
  return s;
}

}  // namespace netconn
