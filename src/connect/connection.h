// A connection to the host, driven by the caller's event loop: it has one
// descriptor at a time, says whether it wants to read or write, and is told
// when the descriptor is ready and when its deadline has passed. The window
// drives it from socket notifiers and a timer, a command-line tool from
// poll(). After each call the caller looks at Fd(), WantsRead(),
// WantsWrite() and Deadline() again: the descriptor changes while the
// connection is being made.
#pragma once

#include <chrono>
#include <functional>
#include <optional>
#include <string>
#include <string_view>

namespace netconn {

using Clock = std::chrono::steady_clock;

// Why a connection ended (or never came).
enum class ConnectError {
  None,          // still open, or closed by our own Close()
  Refused,       // the host refused the connection
  Unresolvable,  // the host's name does not resolve
  Timeout,       // no connection within the connect timeout
  Closed,        // the host closed the connection
  Network,       // any other network failure
  Protocol,      // the host broke the protocol
  AuthFailed,    // the host took none of our ways to log in (SSH)
  HostKeyRefused,  // the host's key was unknown and not accepted (SSH)
  HostKeyChanged,  // the host's key is not the one known for it (SSH)
};

enum class ConnectionState { Idle, Resolving, Connecting, Open, Closed };

// What the connection reports to its owner. Each may be left empty.
struct ConnectionEvents {
  std::function<void()> connected;
  // The host's bytes as the terminal is to see them (protocol removed).
  std::function<void(std::string_view)> data;
  // Whether the host echoes what is typed (so the terminal does not).
  std::function<void(bool)> hostEcho;
  // The connection ended; message (CP932) says why for the user. Not
  // called for the owner's own Close().
  std::function<void(ConnectError, const std::string&)> closed;
};

class Connection {
 public:
  virtual ~Connection() = default;
  virtual ConnectionState State() const = 0;
  virtual int Fd() const = 0;  // -1 when there is none
  virtual bool WantsRead() const = 0;
  virtual bool WantsWrite() const = 0;
  virtual void OnReadable() = 0;
  virtual void OnWritable() = 0;
  // When OnTimer is to be called next (while connecting).
  virtual std::optional<Clock::time_point> Deadline() const = 0;
  virtual void OnTimer(Clock::time_point now) = 0;
  // Bytes for the host (CP932, typed or sent by a script).
  virtual void Send(std::string_view bytes) = 0;
  // The terminal's size changed.
  virtual void Resize(int cols, int rows) = 0;
  // Ends the connection; no closed event follows.
  virtual void Close() = 0;
};

}  // namespace netconn
