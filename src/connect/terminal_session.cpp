/*
 * Runs one terminal session. The constructor wires the paths: the host's bytes go to the capture,
 * then through the CP932 decoder to the screen, and last to the data event, while typed text and
 * the screen's key sequences and answers leave through the connection. Start connects only a
 * session built from a ConnectTarget. After the capture is opened, fed or ticked, its status is
 * compared with the last one seen, so a change is told once.
 */
#include "connect/terminal_session.h"

#include <cstdio>
#include <stdexcept>

#include "connect/telnet_connection.h"
#include "text/cp932.h"

namespace netconn {

TerminalSession::TerminalSession(int rows, int cols, TerminalSessionEvents events,
                                 const ConnectionFactory& makeConnection)
    : events_(std::move(events)), screen_(rows, cols) {
  ConnectionEvents ce;
  ce.connected = [this] {
    if (events_.connected) events_.connected();
  };
  ce.data = [this](std::string_view d) { HostData(d); };
  // Finish gives out a lead byte whose trail byte can no longer come, so the screen is complete
  // before the ended event. Ended() is already true inside that handler.
  ce.closed = [this](ConnectError e, const std::string& message) {
    ended_ = true;
    std::string rest;
    decoder_.Finish(rest);
    if (!rest.empty()) screen_.Feed(rest);
    capture_.Close();  // what came stays, synced
    CaptureStatusChanged();
    if (events_.ended) events_.ended(e, message);
  };
  conn_ = makeConnection(std::move(ce));
  // Uses conn_ unchecked, so it is set only once the connection exists.
  screen_.SetOutput([this](std::string_view b) { conn_->Send(b); });
  screen_.SetBell([this] {
    if (events_.bell) events_.bell();
  });
}

namespace {

TerminalSession::ConnectionFactory FactoryFor(const ConnectTarget& target) {
  if (target.protocol == "telnet")
    return [](ConnectionEvents ev) { return std::make_unique<TelnetConnection>(std::move(ev)); };
  if (target.protocol == "ssh")
    return [callbacks = target.ssh](ConnectionEvents ev) {
      return std::make_unique<SshConnection>(std::move(ev), callbacks);
    };
  throw std::invalid_argument("unknown protocol: " + target.protocol);
}

}  // namespace

// FactoryFor reads target before the body runs, so the move into target_ comes after its last use.
TerminalSession::TerminalSession(int rows, int cols, TerminalSessionEvents events, ConnectTarget target)
    : TerminalSession(rows, cols, std::move(events), FactoryFor(target)) {
  target_ = std::move(target);
}

void TerminalSession::Start(Clock::time_point now) {
  if (!target_) return;
  const ConnectTarget& t = *target_;
  if (auto* telnet = dynamic_cast<TelnetConnection*>(conn_.get())) {
    telnet->Start(t.host, t.port ? t.port : 23, screen_.Cols(), screen_.Rows(), t.timeout, now);
  } else if (auto* ssh = dynamic_cast<SshConnection*>(conn_.get())) {
    SshOptions o;
    o.host = t.host;
    o.port = t.port ? t.port : 22;
    o.user = t.user;
    o.cols = screen_.Cols();
    o.rows = screen_.Rows();
    o.knownHosts = t.knownHosts;
    o.keyDir = t.keyDir;
    o.useAgent = t.useAgent;
    o.timeout = t.timeout;
    ssh->Start(o, now);
  }
}

TerminalSession::~TerminalSession() {
  conn_->Close();
  capture_.Close();
}

bool TerminalSession::StartCapture(std::string_view logDir, std::string_view pattern, std::time_t start) {
  const bool ok = capture_.Open(logDir, pattern, start, Clock::now());
  // Taking Capturing for granted makes a good open count as no change, while a failed one differs
  // and its message goes to the status event.
  lastStatus_ = CaptureStatus::Capturing;
  CaptureStatusChanged();
  return ok;
}

void TerminalSession::HostData(std::string_view bytes) {
  capture_.Feed(bytes, Clock::now());
  CaptureStatusChanged();
  // The decoder appends, so text of the last read would be shown twice without this.
  utf8_.clear();
  decoder_.Feed(bytes, utf8_);
  screen_.Feed(utf8_);
  if (events_.data) events_.data(bytes);
}

void TerminalSession::CaptureStatusChanged() {
  const CaptureStatus now = capture_.File().Status();
  if (now == lastStatus_) return;
  // Noted even when there is no message or handler, so the same status is not looked at again.
  lastStatus_ = now;
  const std::string message = capture_.File().StatusMessage();
  if (!message.empty() && events_.status) events_.status(message);
}

bool TerminalSession::Type(std::string_view utf8) {
  const TypedBytes t = EncodeTyped(utf8);
  if (!t.ok) {
    if (events_.bell) events_.bell();
    if (events_.status) {
      // The character itself cannot be shown in CP932; its code can.
      char32_t cp = 0;
      const auto* u = reinterpret_cast<const unsigned char*>(t.refused.data());
      const std::size_t n = t.refused.size();
      // Rebuilds the code point from its UTF-8 bytes: C3 A9 gives 3 << 6 | 0x29 = 0xE9, shown as
      // U+00E9.
      if (n == 1) cp = u[0];
      else if (n == 2) cp = (u[0] & 0x1F) << 6 | (u[1] & 0x3F);
      else if (n == 3) cp = (u[0] & 0x0F) << 12 | (u[1] & 0x3F) << 6 | (u[2] & 0x3F);
      else if (n >= 4) cp = (u[0] & 0x07) << 18 | (u[1] & 0x3F) << 12 | (u[2] & 0x3F) << 6 | (u[3] & 0x3F);
      char code[16];
      std::snprintf(code, sizeof code, "U+%04X", static_cast<unsigned>(cp));
      events_.status(text::L("CP932 にない文字は送れません: ") + code);
    }
    return false;
  }
  conn_->Send(t.bytes);
  return true;
}

void TerminalSession::Resize(int rows, int cols) {
  screen_.Resize(rows, cols);
  // The connection takes columns first, the screen rows first.
  conn_->Resize(cols, rows);
}

void TerminalSession::Tick(Clock::time_point now) {
  capture_.Tick(now);
  // The capture's status can change on the timer too, with no host data arriving.
  CaptureStatusChanged();
}

void TerminalSession::Close() {
  conn_->Close();
  capture_.Close();
  CaptureStatusChanged();
  ended_ = true;
}

}  // namespace netconn
