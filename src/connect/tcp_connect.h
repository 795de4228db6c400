// The first steps of a connection over TCP, shared by telnet and SSH: the
// name look-up (on a thread of its own, since getaddrinfo blocks; it says
// it is done through a socket pair) and a non-blocking connect to each
// address in turn, within one timeout. Driven like a Connection: Fd(),
// WantsRead(), WantsWrite(), Deadline() are read again after each call.
#pragma once

#include <memory>
#include <optional>
#include <string>

#include "connect/connection.h"

namespace netconn {

// Notices, through a connection's alive_ slot, whether the owner destroyed
// the connection inside one of its events. Guards nest: the innermost is
// told, and tells the ones around it as it goes.
#if defined(__GNUC__) && !defined(__clang__)
#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Wdangling-pointer"  // the destructor clears the slot
#endif
struct AliveGuard {
  bool alive = true;
  bool*& slot;
  bool* outer;
  explicit AliveGuard(bool*& s) : slot(s), outer(s) { slot = &alive; }
  ~AliveGuard() {
    if (alive) slot = outer;
    else if (outer) *outer = false;
  }
};
#if defined(__GNUC__) && !defined(__clang__)
#pragma GCC diagnostic pop
#endif

// "host:port" for the messages (CP932).
std::string Where(const std::string& host, int port);

class TcpConnector {
 public:
  enum class Phase { Idle, Resolving, Connecting, Connected, Failed };

  TcpConnector();
  ~TcpConnector();
  TcpConnector(const TcpConnector&) = delete;
  TcpConnector& operator=(const TcpConnector&) = delete;

  void Start(const std::string& host, int port, Clock::time_point deadline);
  Phase Step() const { return phase_; }
  int Fd() const;
  bool WantsRead() const { return phase_ == Phase::Resolving; }
  bool WantsWrite() const { return phase_ == Phase::Connecting; }
  std::optional<Clock::time_point> Deadline() const;
  void OnReadable();
  void OnWritable();
  void OnTimer(Clock::time_point now);
  // The connected socket (non-blocking), handed over once connected.
  int TakeSocket();
  // Why it failed, and the message for the user.
  ConnectError Error() const { return error_; }
  const std::string& Message() const { return message_; }
  void Reset();

 private:
  struct Resolve;
  struct AddrList;
  void Resolved();
  void TryConnect();
  void Fail(ConnectError e, const std::string& message);

  Phase phase_ = Phase::Idle;
  std::string host_;
  int port_ = 0;
  Clock::time_point deadline_{};
  std::shared_ptr<Resolve> resolve_;
  int resolveFd_ = -1;
  std::unique_ptr<AddrList> addrs_;
  int sock_ = -1;
  int lastErrno_ = 0;
  ConnectError error_ = ConnectError::None;
  std::string message_;
};

}  // namespace netconn
