// One session at the terminal: the connection, the text path, the screen
// and the capture wired together, so that a window (or a command-line
// tool) only drives the connection's descriptor and a timer, paints the
// screen, and passes on what is typed.
#pragma once

#include <ctime>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>

#include "connect/capture.h"
#include "connect/connection.h"
#include "connect/ssh_connection.h"
#include "connect/terminal_screen.h"
#include "connect/terminal_text.h"

namespace netconn {

struct TerminalSessionEvents {
  std::function<void()> connected;
  // The session ended: why, and the message for the user (CP932).
  std::function<void(ConnectError, const std::string&)> ended;
  // A message for the status line (CP932): a refused character, the
  // capture stopping.
  std::function<void(const std::string&)> status;
  std::function<void()> bell;
  // The host's bytes as they came (telnet removed), after the capture and
  // the screen have had them: for an auto-pilot that reads along.
  std::function<void(std::string_view)> data;
};

// Where a session connects, as a network's profile gives it.
struct ConnectTarget {
  std::string protocol = "telnet";  // "telnet" or "ssh"
  std::string host;
  int port = 0;  // 0: 23 for telnet, 22 for SSH
  std::string user;  // SSH: empty for the local user
  std::chrono::milliseconds timeout{10000};
  // SSH only.
  SshCallbacks ssh;
  std::string knownHosts, keyDir;  // empty: under $HOME/.ssh
  bool useAgent = true;
};

class TerminalSession {
 public:
  // makeConnection builds the connection (telnet now; SSH can be another)
  // from the events the session hands it.
  using ConnectionFactory = std::function<std::unique_ptr<Connection>(ConnectionEvents)>;

  TerminalSession(int rows, int cols, TerminalSessionEvents events, const ConnectionFactory& makeConnection);
  // A session with the connection target.protocol names (telnet or SSH);
  // Start() connects it. Another protocol throws std::invalid_argument.
  TerminalSession(int rows, int cols, TerminalSessionEvents events, ConnectTarget target);
  ~TerminalSession();
  TerminalSession(const TerminalSession&) = delete;
  TerminalSession& operator=(const TerminalSession&) = delete;

  // Starts capturing into a new file of logDir (before the connection is
  // started, so that nothing the host sends is missed). False when the
  // file cannot be made (the status says why; the session can go on).
  bool StartCapture(std::string_view logDir, std::string_view logFilePattern, std::time_t start);
  // Connects to the target given to the constructor, at the screen's size.
  void Start(Clock::time_point now = Clock::now());

  Connection& Conn() { return *conn_; }
  TerminalScreen& Screen() { return screen_; }
  const CaptureFile& Capture() const { return capture_.File(); }
  bool Ended() const { return ended_; }

  // Typed text (UTF-8): sent as CP932, or refused whole with a status
  // message when a character cannot be held by CP932 (false).
  bool Type(std::string_view utf8);
  void Key(TerminalKey key) { screen_.Key(key); }
  void Resize(int rows, int cols);
  // Drives the capture's clock; call at least once a second.
  void Tick(Clock::time_point now);
  // Ends the session by the user's wish; the capture is closed and synced.
  void Close();

 private:
  void HostData(std::string_view bytes);
  void CaptureStatusChanged();

  TerminalSessionEvents events_;
  TerminalScreen screen_;
  Cp932StreamDecoder decoder_;
  SessionCapture capture_;
  CaptureStatus lastStatus_ = CaptureStatus::Closed;
  std::unique_ptr<Connection> conn_;
  std::optional<ConnectTarget> target_;
  std::string utf8_;
  bool ended_ = false;
};

}  // namespace netconn
