// The auto-pilot's runner: a state machine over a parsed script, with no
// network and no clock of its own. The session that drives it (telnet or
// SSH, in the window or without one) feeds it what the host sent, after the
// protocol has been taken off, and the current time; it answers with
// actions, which the session carries out in order:
//
//   runner.Start(now);
//   loop:
//     for (Action& a : runner.TakeActions()) ...   // send, password, end
//     wait for host bytes or runner.Deadline(), whichever comes first;
//     runner.Received(bytes, now) or runner.Tick(now);
//   the connection dropped or the user stopped:  runner.Abort(reason, now)
//
// After Finished or Failed the runner is Done() and ignores further input;
// Delivery() and Snapshot() then say what sendup achieved, for
// SettleUpFile. While sendup runs the runner keeps the UP file's progress
// file up to date (see up_delivery.h), so a session killed half-way is
// settled at the next snapshot.
//
// The password never passes through the runner: on SendPassword the
// session sends the network's password followed by CR itself (from the
// secret store, or asked), then calls PasswordSent(); no action, progress
// text or message of the runner holds it.
#pragma once

#include <chrono>
#include <memory>
#include <cstddef>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "connect/autopilot/autopilot_script.h"
#include "connect/autopilot/up_delivery.h"

namespace autopilot {

using Clock = std::chrono::steady_clock;

enum class ActionKind {
  Send,          // Bytes: CP932 bytes for the host, as they stand
  SendPassword,  // send the password and CR, then call PasswordSent (or Abort)
  Progress,      // Bytes: a line for the user (CP932), what the script does
  Disconnect,    // the script's disconnect: end the session (Finished follows)
  Finished,      // the script ended normally (without disconnect: the session may go on)
  Failed,        // Bytes: why (CP932); the script stopped
};

struct Action {
  ActionKind Kind;
  std::string Bytes;
};

class Runner {
 public:
  // What wait looks through at most: the last bytes the host sent since the
  // previous wait matched.
  static constexpr std::size_t kWaitWindow = 1 << 20;

  // upFile: the network's UP file (CP932 path), which sendup sends.
  Runner(Script script, std::string upFile);
  Runner(const Runner&) = delete;
  Runner& operator=(const Runner&) = delete;

  void Start(Clock::time_point now);
  // Bytes from the host (after telnet decoding), received at now.
  void Received(std::string_view bytes, Clock::time_point now);
  // Time has passed (at Deadline() at the latest).
  void Tick(Clock::time_point now);
  // The session has sent the password (after SendPassword).
  void PasswordSent(Clock::time_point now);
  // The session ended the script: the connection dropped, the user
  // stopped, no password could be had. reason (CP932) heads the message.
  void Abort(std::string_view cp932Reason, Clock::time_point now);

  // When Tick is to be called next; none while only host bytes can move on.
  std::optional<Clock::time_point> Deadline() const;
  std::vector<Action> TakeActions();

  bool Done() const { return state_ == State::Done; }
  bool Failed() const { return failed_; }
  // The 1-based script line of the command running (0 before and after).
  int CurrentLine() const;

  const UpSnapshot& Snapshot() const { return snapshot_; }
  const DeliveryReport& Delivery() const { return report_; }

 private:
  enum class State { Idle, Running, Waiting, Pausing, Password, SendUp, Done };

  void Run(Clock::time_point now);
  void Advance(Clock::time_point now);
  bool Match();
  void Keep(std::size_t from);
  void SendLine(Clock::time_point now);
  bool RecordProgress(std::size_t record);
  void LineAcknowledged(Clock::time_point now, bool goOn);
  void Fail(std::string cp932Message);
  void Emit(ActionKind kind, std::string bytes = {});
  std::string Where() const;
  std::string WhereShort() const;
  std::string SendUpPosition() const;
  const Command& Current() const { return script_.Commands[pc_]; }

  Script script_;
  std::string upFile_;
  State state_ = State::Idle;
  bool failed_ = false;
  std::size_t pc_ = 0;  // the command running, or the next one
  std::vector<Action> actions_;

  std::string text_;     // host bytes since the previous match; begins on a character
  std::size_t scan_ = 0;  // no match begins on a character before this
  Clock::time_point deadline_{};

  UpSnapshot snapshot_;
  DeliveryReport report_;
  std::unique_ptr<SendProgress> progress_;
  std::size_t line_ = 0;    // sendup: the line sent last
  std::size_t record_ = 0;  // sendup: the record it belongs to
  std::size_t sentInRecord_ = 0;  // sendup: lines of record_ sent
  Clock::time_point sentAt_{}, heardAt_{};
};

}  // namespace autopilot
