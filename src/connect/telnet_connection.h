// Telnet to the host over a non-blocking socket, through libtelnet:
// BINARY both ways, SUPPRESS-GO-AHEAD, ECHO from the host, NAWS and
// TERMINAL-TYPE "VT100"; other options are refused as the protocol says.
#pragma once

#include <memory>
#include <string>

#include "connect/connection.h"
#include "connect/tcp_connect.h"

struct telnet_t;
union telnet_event_t;

namespace netconn {

class TelnetConnection final : public Connection {
 public:
  static constexpr std::chrono::milliseconds kDefaultTimeout{10000};
  static constexpr const char* kTerminalType = "VT100";

  explicit TelnetConnection(ConnectionEvents events);
  ~TelnetConnection() override;
  TelnetConnection(const TelnetConnection&) = delete;
  TelnetConnection& operator=(const TelnetConnection&) = delete;

  // Starts resolving host and connecting to port; the events tell the rest.
  // The timeout covers the name look-up and the connect.
  void Start(const std::string& host, int port, int cols, int rows,
             std::chrono::milliseconds timeout = kDefaultTimeout, Clock::time_point now = Clock::now());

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

  // At most this many bytes are read in one OnReadable (1 MiB by default),
  // so that a window can keep each turn of its event loop short.
  void SetReadBudget(std::size_t bytes) { readBudget_ = bytes > 0 ? bytes : 1; }

  // What has been agreed on, for the tests and the status line.
  bool BinaryOut() const { return binaryOut_; }
  bool BinaryIn() const { return binaryIn_; }
  bool HostEchoes() const { return hostEcho_; }

 private:
  static void Event(telnet_t* t, telnet_event_t* ev, void* self);
  void HandleEvent(telnet_event_t* ev);
  void Connecting();
  void Opened();
  void Flush();
  void SendNaws();
  void Fail(ConnectError e, const std::string& message);
  void Reset();

  ConnectionEvents events_;
  ConnectionState state_ = ConnectionState::Idle;
  std::string host_;
  int port_ = 0;
  int cols_ = 80, rows_ = 24;
  TcpConnector tcp_;
  int sock_ = -1;
  telnet_t* telnet_ = nullptr;
  std::string out_;  // bytes waiting for the socket
  bool binaryOut_ = false, binaryIn_ = false, hostEcho_ = false, naws_ = false;
  bool* alive_ = nullptr;  // cleared when the object goes inside a callback
  std::string* got_ = nullptr;  // where the data of one read is gathered
  bool echoChanged_ = false, protocolError_ = false;
  std::size_t readBudget_ = std::size_t{1} << 20;
};

}  // namespace netconn
