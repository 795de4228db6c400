/*
 * Steps through a parsed script without blocking and queues what the session has to do. Run
 * carries out commands until one needs the host, the clock or the password; state_ then says
 * which, and pc_ stays on that command. Received, Tick and PasswordSent complete it, move pc_ on
 * and enter Run again. During sendup record_ and line_ hold the place in snapshot_, and
 * LineAcknowledged moves them. Nothing leaves Done.
 */
#include "connect/autopilot/autopilot_runner.h"

#include <algorithm>
#include <utility>

#include "text/bytes.h"
#include "text/cp932.h"
#include "text/errors.h"

namespace autopilot {

namespace {

using text::IntToStr;
using text::L;

std::string Num(std::size_t n) { return IntToStr(static_cast<long long>(n)); }

}  // namespace

Runner::Runner(Script script, std::string upFile) : script_(std::move(script)), upFile_(std::move(upFile)) {}

void Runner::Emit(ActionKind kind, std::string bytes) { actions_.push_back({kind, std::move(bytes)}); }

std::vector<Action> Runner::TakeActions() { return std::exchange(actions_, {}); }

int Runner::CurrentLine() const {
  if (state_ == State::Idle || state_ == State::Done || pc_ >= script_.Commands.size()) return 0;
  return Current().Line;
}

// Looks at pc_ alone and not at state_, so an Abort before Start names the first command's line,
// where CurrentLine gives 0.
std::string Runner::WhereShort() const {
  const int line = pc_ < script_.Commands.size() ? Current().Line : 0;
  if (line == 0) return script_.File + L(" の終わり");
  return script_.File + L(" の ") + IntToStr(line) + L(" 行目");
}

std::string Runner::Where() const { return WhereShort() + L(": "); }

// Added to failure messages. With 5 records and 2 delivered it names record 3, which is
// Records[2]; line numbers are 0-based inside and get 1 added for the user.
std::string Runner::SendUpPosition() const {
  if (!report_.Ran || report_.Records == 0) return {};
  std::string s = L("\nUP ファイルの記録 ") + Num(report_.Records) + L(" 件のうち ") + Num(report_.Delivered) +
                  L(" 件を送りました。");
  if (report_.Delivered < report_.Records) {
    const UpRecordSpan& r = snapshot_.Records[report_.Delivered];
    s += L("送っていない最初の記録は ") + Num(report_.Delivered + 1) + L(" 件目 (") +
         std::string(snapshot_.Line(r.FirstLine)) + L("、UP ファイルの ") + Num(r.FirstLine + 1) + L(" 行目から) です");
    if (report_.Cut)
      s += L("。この記録は ") + Num(r.LineCount) + L(" 行のうち ") + Num(report_.CutLinesSent) +
           L(" 行を送ったところで切れました (ホストが受け取ったかもしれません)");
    s += L("。");
  }
  return s;
}

void Runner::Start(Clock::time_point now) {
  if (state_ != State::Idle) return;
  state_ = State::Running;
  Run(now);
}

// A break in the switch means the command is finished and pc_ moves on; a return leaves pc_ on it
// until an event completes it. Consecutive send commands are therefore all queued in one call.
void Runner::Run(Clock::time_point now) {
  while (state_ == State::Running) {
    if (pc_ >= script_.Commands.size()) {
      state_ = State::Done;
      Emit(ActionKind::Finished);
      return;
    }
    const Command& c = Current();
    const std::string at = IntToStr(c.Line) + L(" 行目: ");
    switch (c.Kind) {
      case CommandKind::Wait:
        Emit(ActionKind::Progress, at + "wait " + c.Literal);
        state_ = State::Waiting;
        deadline_ = now + std::chrono::seconds(c.Seconds);
        scan_ = 0;
        // The text may have come already, during a pause for example, so the kept bytes are
        // searched before waiting for new ones.
        if (!Match()) return;
        state_ = State::Running;
        break;
      case CommandKind::Send:
        Emit(ActionKind::Progress, at + "send " + c.Literal);
        Emit(ActionKind::Send, c.Text);
        break;
      case CommandKind::Password:
        Emit(ActionKind::Progress, at + "password");
        Emit(ActionKind::SendPassword);
        state_ = State::Password;
        return;
      case CommandKind::Pause:
        Emit(ActionKind::Progress, at + "pause " + IntToStr(c.Millis));
        if (c.Millis == 0) break;
        state_ = State::Pausing;
        deadline_ = now + std::chrono::milliseconds(c.Millis);
        return;
      case CommandKind::SendUp: {
        try {
          snapshot_ = TakeUpSnapshot(upFile_);
        } catch (const text::PeltoError& e) {
          Fail(Where() + e.Message());
          return;
        }
        report_ = DeliveryReport{};
        report_.Ran = true;
        report_.Records = snapshot_.Records.size();
        if (report_.Records == 0) {
          Emit(ActionKind::Progress, at + (snapshot_.Exists ? L("sendup: UP ファイルに記録がありません。何も送りません")
                                                            : L("sendup: UP ファイルがありません。何も送りません")));
          break;
        }
        Emit(ActionKind::Progress, at + L("sendup: 記録 ") + Num(report_.Records) + L(" 件 (") +
                                       Num(snapshot_.Lines.size()) + L(" 行) を送ります"));
        state_ = State::SendUp;
        record_ = 0;
        line_ = 0;
        sentInRecord_ = 0;
        progress_ = std::make_unique<SendProgress>(upFile_, snapshot_);
        if (RecordProgress(0)) SendLine(now);
        return;
      }
      case CommandKind::Disconnect:
        Emit(ActionKind::Progress, at + "disconnect");
        state_ = State::Done;
        Emit(ActionKind::Disconnect);
        Emit(ActionKind::Finished);
        return;
    }
    ++pc_;
  }
}

// The progress file says record `record` is on its way; false (the script
// failed) when it cannot be written, and then nothing more is sent.
bool Runner::RecordProgress(std::size_t record) {
  try {
    progress_->Sending(record);
    return true;
  } catch (const text::PeltoError& e) {
    Fail(Where() + e.Message());
    return false;
  }
}

void Runner::SendLine(Clock::time_point now) {
  // A line goes out with a CR alone, whatever line end it has in the UP file.
  Emit(ActionKind::Send, std::string(snapshot_.Line(line_)) + "\r");
  sentAt_ = now;
  ++sentInRecord_;
}

// The quiet after line_ came: its record is delivered when it was the last.
// goOn: send what follows (not when the session has ended).
void Runner::LineAcknowledged(Clock::time_point now, bool goOn) {
  const UpRecordSpan& r = snapshot_.Records[record_];
  ++line_;
  const bool recordDone = line_ == r.FirstLine + r.LineCount;
  if (recordDone) {
    // Counted before the progress file is written, so a failed write below still reports this
    // record as delivered, and with sentInRecord_ at 0 Fail does not call it cut.
    report_.Delivered = ++record_;
    sentInRecord_ = 0;
    Emit(ActionKind::Progress, L("sendup: 記録 ") + Num(record_) + "/" + Num(report_.Records) + L(" を送りました"));
  }
  if (!goOn) return;
  if (recordDone && !RecordProgress(record_)) return;
  if (record_ >= snapshot_.Records.size()) {
    ++pc_;
    state_ = State::Running;
    Run(now);
    return;
  }
  SendLine(now);
}

// During sendup the earlier of two times: with quiet=300 and timeout=30, a line sent at 0 s and
// host bytes at 2 s give 2.3 s; bytes at 29.9 s give 30 s, not 30.2 s.
std::optional<Clock::time_point> Runner::Deadline() const {
  switch (state_) {
    case State::Waiting:
    case State::Pausing:
      return deadline_;
    case State::SendUp: {
      const Command& c = Current();
      return std::min(std::max(sentAt_, heardAt_) + std::chrono::milliseconds(c.Millis),
                      sentAt_ + std::chrono::seconds(c.Seconds));
    }
    default:
      return std::nullopt;
  }
}

void Runner::Advance(Clock::time_point now) {
  switch (state_) {
    case State::Waiting:
      if (now >= deadline_)
        Fail(Where() + "wait " + Current().Literal + L(" が ") + IntToStr(Current().Seconds) +
             L(" 秒のうちにホストから来ませんでした"));
      break;
    case State::Pausing:
      if (now >= deadline_) {
        ++pc_;
        state_ = State::Running;
        Run(now);
      }
      break;
    case State::SendUp: {
      const Command& c = Current();
      const auto quietAt = std::max(sentAt_, heardAt_) + std::chrono::milliseconds(c.Millis);
      const auto timeoutAt = sentAt_ + std::chrono::seconds(c.Seconds);
      // Judged by when the quiet ended, not by when the call came: a quiet reached at 2.3 s still
      // acknowledges the line in a call at 40 s, while one that would end after the timeout does
      // not.
      if (quietAt <= timeoutAt && now >= quietAt) {
        LineAcknowledged(now, true);
      } else if (now >= timeoutAt) {
        Fail(Where() + L("sendup: 行を送ってから ") + IntToStr(c.Seconds) + L(" 秒たっても、ホストが ") +
             IntToStr(c.Millis) + L(" ミリ秒静かになりませんでした"));
      }
      break;
    }
    default:
      break;
  }
}

void Runner::Received(std::string_view bytes, Clock::time_point now) {
  if (state_ == State::Done) return;
  // Time is judged before the new bytes: a wait whose limit has passed fails even when they hold
  // its text, and a sendup line whose quiet is over is acknowledged before they can restart it.
  Advance(now);
  if (state_ == State::Done) return;
  text_.append(bytes);
  if (!bytes.empty()) heardAt_ = now;
  if (state_ == State::Waiting) {
    if (Match()) {
      ++pc_;
      state_ = State::Running;
      Run(now);
    }
  } else if (text_.size() > 2 * kWaitWindow) {
    // Trimming only at twice the window, back to one, spares moving the buffer at each arrival. A
    // waiting script is not trimmed here because Match drops what can no longer match.
    Keep(text_.size() - kWaitWindow);
  }
}

void Runner::Tick(Clock::time_point now) {
  if (state_ != State::Done && state_ != State::Idle) Advance(now);
}

void Runner::PasswordSent(Clock::time_point now) {
  if (state_ != State::Password) return;
  ++pc_;
  state_ = State::Running;
  Run(now);
}

void Runner::Abort(std::string_view cp932Reason, Clock::time_point now) {
  if (state_ == State::Done) return;
  if (state_ == State::SendUp) {
    // A quiet that came before the end still counts; nothing more is sent.
    const Command& c = Current();
    // The same rule as in Advance, applied at the moment the session ends.
    const auto quietAt = std::max(sentAt_, heardAt_) + std::chrono::milliseconds(c.Millis);
    if (quietAt <= sentAt_ + std::chrono::seconds(c.Seconds) && now >= quietAt) LineAcknowledged(now, false);
  }
  Fail(std::string(cp932Reason) + L(" (") + WhereShort() + L("で止まりました)"));
}

void Runner::Fail(std::string cp932Message) {
  // Has to come before state_ becomes Done and before SendUpPosition reads report_.
  if (state_ == State::SendUp && sentInRecord_ > 0) {
    report_.Cut = true;
    report_.CutLinesSent = sentInRecord_;
  }
  state_ = State::Done;
  failed_ = true;
  Emit(ActionKind::Failed, cp932Message + SendUpPosition());
}

// Drops the bytes before `from`, which begins a character.
void Runner::Keep(std::size_t from) {
  // Step to the first character that begins at or after `from`, never past
  // a lead byte whose trail byte has not come yet.
  std::size_t b = 0;
  // Characters can be told apart only from a known start, so the walk begins at 0. With a one-byte
  // character, then two double-byte ones, and from = 2, b goes 0, 1, 3 and three bytes are
  // dropped.
  while (b < from) {
    const std::size_t step = text::IsCp932Lead(static_cast<unsigned char>(text_[b])) ? 2 : 1;
    if (b + step > text_.size()) break;
    b += step;
  }
  text_.erase(0, b);
  scan_ = 0;
}

// Whether what the wait waits for is in the text: the first match that
// begins on a character (not on the trail byte of a double-byte one). The
// text up to its end is used up; without one only what could still begin a
// match is kept.
bool Runner::Match() {
  const std::string& pat = Current().Text;
  for (;;) {
    const std::size_t p = text_.find(pat, scan_);
    if (p == std::string::npos) break;
    // find compares bytes and may hit a trail byte. Waiting for 41 in the bytes 83 41 gives p = 1,
    // but the walk goes from 0 to 2, so it is no match and the search goes on at 2.
    std::size_t b = scan_;
    while (b < p) b += text::IsCp932Lead(static_cast<unsigned char>(text_[b])) ? 2 : 1;
    if (b == p) {
      text_.erase(0, p + pat.size());
      scan_ = 0;
      return true;
    }
    scan_ = b;
  }
  // A match still to come can begin at most pat.size() - 1 bytes before the end: with 100 bytes of
  // text and a pattern of 6, the bytes from 95 on are kept.
  const std::size_t keepFrom = text_.size() >= pat.size() ? text_.size() - pat.size() + 1 : 0;
  if (keepFrom > scan_) {
    // Start the walk at scan_, a known character start.
    std::size_t b = scan_;
    while (b < keepFrom) {
      const std::size_t step = text::IsCp932Lead(static_cast<unsigned char>(text_[b])) ? 2 : 1;
      if (b + step > text_.size()) break;
      b += step;
    }
    text_.erase(0, b);
    scan_ = 0;
  }
  return false;
}

}  // namespace autopilot
