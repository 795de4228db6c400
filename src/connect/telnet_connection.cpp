/*
 * Runs a telnet session over a socket obtained from TcpConnector. While the name is looked up and
 * the connect is pending, calls go to the connector and Connecting follows its phase; Opened then
 * sets up libtelnet and offers the options. Received bytes go through telnet_recv, which calls
 * HandleEvent before it returns: text gathers in got_, protocol answers in out_, and changes in
 * flags that OnReadable reports afterwards. Bytes to send also pass through libtelnet into out_,
 * and Flush writes what the socket will take. The owner may destroy the object inside an event,
 * which OnReadable and Opened detect with AliveGuard.
 */
#include "connect/telnet_connection.h"

#include <netinet/in.h>
#include <netinet/tcp.h>
#include <sys/socket.h>
#include <unistd.h>

#include <libtelnet.h>

#include <cerrno>
#include <cstring>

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

}  // namespace

TelnetConnection::TelnetConnection(ConnectionEvents events) : events_(std::move(events)) {}

// Tells the innermost guard, if a method is still running further up the stack, so that it returns
// without touching members.
TelnetConnection::~TelnetConnection() {
  if (alive_) *alive_ = false;
  Reset();
}

// Throws away output that was not yet written and leaves state_ to the caller.
void TelnetConnection::Reset() {
  if (telnet_) telnet_free(telnet_);
  telnet_ = nullptr;
  if (sock_ >= 0) ::close(sock_);
  sock_ = -1;
  tcp_.Reset();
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
  state_ = ConnectionState::Resolving;
  tcp_.Start(host, port, now + timeout);
  // Needed at once, because the connector can already have failed inside its Start; the closed
  // event then comes before this method returns.
  Connecting();
}

// Follows the connector: the look-up, the connect, then the session.
void TelnetConnection::Connecting() {
  switch (tcp_.Step()) {
    case TcpConnector::Phase::Resolving: state_ = ConnectionState::Resolving; break;
    case TcpConnector::Phase::Connecting: state_ = ConnectionState::Connecting; break;
    case TcpConnector::Phase::Connected:
      // Ownership moves to sock_ here, so a later tcp_.Reset() no longer closes the socket.
      sock_ = tcp_.TakeSocket();
      Opened();
      break;
    // Message() is a reference into tcp_, which Fail resets before it uses the text. That works
    // because TcpConnector::Reset leaves message_ alone.
    case TcpConnector::Phase::Failed: Fail(tcp_.Error(), tcp_.Message()); break;
    case TcpConnector::Phase::Idle: break;
  }
}

int TelnetConnection::Fd() const {
  switch (state_) {
    case ConnectionState::Resolving:
    case ConnectionState::Connecting: return tcp_.Fd();
    case ConnectionState::Open: return sock_;
    default: return -1;
  }
}

bool TelnetConnection::WantsRead() const {
  if (state_ == ConnectionState::Resolving || state_ == ConnectionState::Connecting) return tcp_.WantsRead();
  // Reading resumes once Flush has brought out_ below the mark.
  return state_ == ConnectionState::Open && out_.size() < kOutputHigh;
}

bool TelnetConnection::WantsWrite() const {
  if (state_ == ConnectionState::Resolving || state_ == ConnectionState::Connecting) return tcp_.WantsWrite();
  return state_ == ConnectionState::Open && !out_.empty();
}

std::optional<Clock::time_point> TelnetConnection::Deadline() const {
  if (state_ == ConnectionState::Resolving || state_ == ConnectionState::Connecting) return tcp_.Deadline();
  return std::nullopt;
}

void TelnetConnection::OnTimer(Clock::time_point now) {
  // Connecting must not run once the session is open: the connector still says Connected after
  // TakeSocket, and a second take would put -1 in sock_.
  if (state_ != ConnectionState::Resolving && state_ != ConnectionState::Connecting) return;
  tcp_.OnTimer(now);
  Connecting();
}

void TelnetConnection::Fail(ConnectError e, const std::string& message) {
  Reset();
  state_ = ConnectionState::Closed;
  // The event comes last because the owner may destroy the object in it. Callers must not touch a
  // member after Fail.
  if (events_.closed) events_.closed(e, message);
}

void TelnetConnection::Close() {
  // One attempt without waiting; what the socket does not take now is lost in Reset.
  if (state_ == ConnectionState::Open) Flush();
  Reset();
  state_ = ConnectionState::Closed;
}

void TelnetConnection::OnReadable() {
  if (state_ == ConnectionState::Resolving || state_ == ConnectionState::Connecting) {
    tcp_.OnReadable();
    Connecting();
    return;
  }
  if (state_ != ConnectionState::Open) return;
  AliveGuard guard(alive_);
  std::string got;
  // With the default of 1 MiB, 16 full reads of 65536 bytes use up the budget. The rest stays in
  // the socket for the next call.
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
    // Set only around telnet_recv, so that data events land in the local string. The string is
    // handed to the owner after the library has returned, when destroying the object no longer
    // pulls telnet_ from under it.
    got_ = &got;
    telnet_recv(telnet_, buf, static_cast<std::size_t>(n));
    got_ = nullptr;
    if (protocolError_) break;
  }
  // Everything that arrived goes to the owner before any ending.
  if (!got.empty() && events_.data) events_.data(got);
  if (!guard.alive) return;
  // One event per call at most, with the final value: if ECHO goes on and off again within one
  // call, the owner hears only that it is off.
  if (echoChanged_) {
    echoChanged_ = false;
    if (events_.hostEcho) events_.hostEcho(hostEcho_);
    if (!guard.alive) return;
  }
  if (protocolError_) {
    // Cleared before Fail, since the object may not exist afterwards.
    protocolError_ = false;
    Fail(ConnectError::Protocol, text::L("ホストとのやりとりが乱れたので接続を切りました: ") + Where(host_, port_));
  } else if (ended) {
    Fail(ConnectError::Closed, text::L("ホストが接続を切りました: ") + Where(host_, port_));
  } else if (err) {
    Fail(ConnectError::Network, text::L("接続が切れました: ") + Where(host_, port_) + " (" + std::strerror(err) + ")");
  } else {
    // Sends the answers that telnet_recv has queued in out_.
    Flush();
  }
}

void TelnetConnection::OnWritable() {
  if (state_ == ConnectionState::Resolving || state_ == ConnectionState::Connecting) {
    tcp_.OnWritable();
    Connecting();
    return;
  }
  if (state_ == ConnectionState::Open) Flush();
}

void TelnetConnection::Opened() {
  // Without this, small writes such as single keystrokes could be held back until earlier data is
  // acknowledged.
  const int one = 1;
  ::setsockopt(sock_, IPPROTO_TCP, TCP_NODELAY, &one, sizeof one);
  // Must be Open before connected() is called, because Send ignores bytes in any other state.
  state_ = ConnectionState::Open;
  telnet_ = telnet_init(kOptions, &TelnetConnection::Event, 0, this);
  // Offer and ask for what we need; the host's answers complete it.
  telnet_negotiate(telnet_, TELNET_WILL, TELNET_TELOPT_BINARY);
  // These calls only queue bytes through TELNET_EV_SEND, so the requests stand in out_ ahead of
  // anything the owner sends from connected().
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

// Runs inside libtelnet calls, so it only records and queues. Calling the owner from here could
// free telnet_ while the library is still using it.
void TelnetConnection::HandleEvent(telnet_event_t* ev) {
  switch (ev->type) {
    case TELNET_EV_DATA:
      if (got_) got_->append(ev->data.buffer, ev->data.size);
      break;
    case TELNET_EV_SEND:
      out_.append(ev->data.buffer, ev->data.size);
      break;
    case TELNET_EV_DO:
      // DO and DONT concern what we send, WILL and WONT what the host sends, so the two directions
      // of BINARY are tracked apart.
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
      // Only a real change sets echoChanged_; a repeated WILL causes no event.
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
  // Width then height, each as two bytes with the high one first: 300 columns give 1 and 44, as 1
  // * 256 + 44 = 300. libtelnet doubles a byte of 255 itself.
  const unsigned char size[4] = {static_cast<unsigned char>(cols_ >> 8), static_cast<unsigned char>(cols_ & 0xFF),
                                 static_cast<unsigned char>(rows_ >> 8), static_cast<unsigned char>(rows_ & 0xFF)};
  telnet_subnegotiation(telnet_, TELNET_TELOPT_NAWS, reinterpret_cast<const char*>(size), sizeof size);
}

void TelnetConnection::Resize(int cols, int rows) {
  cols_ = cols;
  rows_ = rows;
  // Before the session is open the size is only remembered; it goes out when the host answers DO
  // NAWS.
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
    // "a\rb" becomes "a\r\0b", while "\r\n" stays as it is. A CR at the end of bytes counts as
    // alone, so a CR LF pair must come in one call.
    for (std::size_t i = 0; i < bytes.size(); ++i) {
      s += bytes[i];
      if (bytes[i] == '\r' && (i + 1 == bytes.size() || bytes[i + 1] != '\n')) s += '\0';
    }
    telnet_send(telnet_, s.data(), s.size());
  }
  Flush();
}

// Writes until out_ is empty or the socket is full. In the latter case the rest stays in out_,
// which keeps WantsWrite() true.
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
      // Leaves at once, because the loop condition would read members of an object that may be
      // gone.
      return;
    }
    out_.erase(0, static_cast<std::size_t>(n));
  }
}

}  // namespace netconn
