/*
 * Turns the byte stream from a host into a plain text log on disk. Session bytes first pass a
 * state machine that strips control characters and escape sequences, and what is left goes into a
 * pending buffer that is written by size, by time or on closing. A log takes bytes only between a
 * successful open and the first stop, whether that comes from the size limit, a failed write or a
 * close. The status and error number left by that stop are what the user message is built from.
 */
#include "connect/capture.h"

#include <fcntl.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>

#include "text/cp932.h"
#include "text/errors.h"
#include "text/file_path.h"

namespace netconn {

// Appends to out and never clears it. The state outlives the call, so a sequence split between two
// chunks, such as ESC [ 3 in one and 1 m in the next, is still removed whole.
void CaptureFilter::Feed(std::string_view in, std::string& out) {
  // Plain text runs are appended in one piece.
  std::size_t runStart = 0;
  auto endRun = [&](std::size_t i) {
    if (i > runStart) out.append(in.data() + runStart, i - runStart);
  };
  const std::size_t n = in.size();
  for (std::size_t i = 0; i < n; ++i) {
    const unsigned char b = static_cast<unsigned char>(in[i]);
    if (state_ == State::Text) {
      // Bytes from 0x80 up count as text, which keeps double-byte characters intact.
      if (b >= 0x20 || b == '\r' || b == '\n' || b == '\t') continue;
      endRun(i);
      runStart = i + 1;
      if (b == 0x1B) state_ = State::Esc;
      continue;  // any other C0 control (0x1A too) is dropped
    }
    // Inside a sequence nothing is kept but the line-end controls a
    // terminal would carry out in the middle of it.
    switch (state_) {
      // The pending run was appended before this state was entered, so a line end written straight
      // to out here keeps its place. For a byte that belongs to no sequence, --i cancels the
      // loop's ++i and the same byte is read again as text.
      case State::Esc:
        if (b == '[') state_ = State::Csi;
        else if (b == ']') state_ = State::Osc;
        else if (b == 'P' || b == 'X' || b == '^' || b == '_') state_ = State::Str;
        else if (b >= 0x20 && b <= 0x2F) state_ = State::EscIntermediate;
        else if (b >= 0x30 && b <= 0x7E) state_ = State::Text;  // a two-byte escape
        else if (b == 0x1B) state_ = State::Esc;
        else if (b == 0x18 || b == 0x1A) state_ = State::Text;  // CAN, SUB cancel
        else if (b < 0x20) { if (b == '\r' || b == '\n' || b == '\t') out += static_cast<char>(b); }
        else { state_ = State::Text; runStart = i; --i; continue; }  // not a sequence: the byte is text
        break;
      case State::EscIntermediate:
      case State::Csi:
        // The final byte differs: ESC ( B ends at B, as anything from 0x30 does after an
        // intermediate, while in ESC [ 3 1 m the digits are parameters and only m, from 0x40 up,
        // ends it.
        if (b >= 0x40 && b <= 0x7E && (state_ == State::Csi || b >= 0x30)) state_ = State::Text;
        else if (state_ == State::EscIntermediate && b >= 0x30 && b <= 0x7E) state_ = State::Text;
        else if (b >= 0x20 && b <= 0x3F) {}  // parameters and intermediates
        else if (b == 0x1B) state_ = State::Esc;
        else if (b == 0x18 || b == 0x1A) state_ = State::Text;
        else if (b < 0x20) { if (b == '\r' || b == '\n' || b == '\t') out += static_cast<char>(b); }
        else { state_ = State::Text; runStart = i; --i; continue; }  // a broken sequence ends; the byte is text
        break;
      // Everything in these strings is dropped, line ends too. BEL ends only an OSC; both kinds
      // end at ESC \, and an ESC followed by another byte resumes the string.
      case State::Osc:
      case State::Str:
        if (b == 0x07 && state_ == State::Osc) state_ = State::Text;
        else if (b == 0x1B) state_ = state_ == State::Osc ? State::OscEsc : State::StrEsc;
        else if (b == 0x18 || b == 0x1A) state_ = State::Text;
        break;
      case State::OscEsc:
      case State::StrEsc:
        if (b == '\\') state_ = State::Text;
        else if (b == 0x1B) {}
        else state_ = state_ == State::OscEsc ? State::Osc : State::Str;
        break;
      case State::Text:
        break;
    }
    runStart = i + 1;
  }
  if (state_ == State::Text) endRun(n);
}

// Only the first star is replaced: "HOST*.TXT" with suffix 2 gives HOST, the local time, "-2" and
// ".TXT".
std::string CaptureFileName(std::string_view pattern, std::time_t start, int suffix) {
  std::tm tm{};
  ::localtime_r(&start, &tm);
  char stamp[32];
  std::strftime(stamp, sizeof stamp, "%Y%m%d-%H%M%S", &tm);
  std::string mark = stamp;
  if (suffix > 1) mark += "-" + std::to_string(suffix);
  const auto star = pattern.find('*');
  if (star == std::string_view::npos) return mark + ".LOG";
  return std::string(pattern.substr(0, star)) + mark + std::string(pattern.substr(star + 1));
}

CaptureFile::~CaptureFile() { Close(); }

bool CaptureFile::Open(std::string_view logDir, std::string_view pattern, std::time_t start, Clock::time_point now) {
  Close();
  std::string dir(logDir);
  if (!dir.empty() && dir.back() != '/') dir += '/';
  pending_.clear();
  accepted_ = written_ = 0;
  error_ = 0;
  for (int suffix = 1; suffix < 10000; ++suffix) {
    std::string path = dir + CaptureFileName(pattern, start, suffix);
    std::string os;
    if (!text::Cp932ToUtf8Strict(path, os)) {
      path_ = path;
      Stop(CaptureStatus::OpenFailed, EINVAL);
      return false;
    }
    // O_EXCL makes a taken name fail with EEXIST, which leads to the next suffix, so an existing
    // log is never overwritten.
    const int fd = ::open(os.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0666);
    if (fd >= 0) {
      fd_ = fd;
      path_ = path;
      status_ = CaptureStatus::Capturing;
      lastFlush_ = now;
      return true;
    }
    if (errno != EEXIST) {
      path_ = path;
      Stop(CaptureStatus::OpenFailed, errno);
      return false;
    }
  }
  Stop(CaptureStatus::OpenFailed, EEXIST);
  return false;
}

void CaptureFile::Write(std::string_view bytes, Clock::time_point now) {
  if (status_ != CaptureStatus::Capturing) return;
  bool full = false;
  // With a limit of 100 and 90 accepted, a chunk of 15 is cut to 10 and capture stops. A chunk of
  // exactly 10 fits, and the stop comes with the next byte.
  if (bytes.size() > limit_ - accepted_) {
    bytes = bytes.substr(0, limit_ - accepted_);
    full = true;
  }
  pending_.append(bytes);
  accepted_ += bytes.size();
  if (full) {
    Flush(now);
    // Flush may already have stopped on a write error, and that status must not be replaced.
    if (status_ == CaptureStatus::Capturing) Stop(CaptureStatus::LimitReached, 0);
    return;
  }
  if (pending_.size() >= (1u << 16) || now - lastFlush_ >= std::chrono::seconds(1)) Flush(now);
}

// Write checks the time only when bytes arrive; this gets the tail to disk while the host is
// silent.
void CaptureFile::Tick(Clock::time_point now) {
  if (status_ == CaptureStatus::Capturing && now - lastFlush_ >= std::chrono::seconds(1)) Flush(now);
}

void CaptureFile::Flush(Clock::time_point now) {
  lastFlush_ = now;
  if (fd_ < 0 || pending_.empty()) return;
  std::string_view rest = pending_;
  while (!rest.empty()) {
    const ssize_t n = ::write(fd_, rest.data(), rest.size());
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) {
      // A write of zero bytes sets no errno, so ENOSPC is reported, and giving up avoids an
      // endless loop.
      const int err = n < 0 ? errno : ENOSPC;
      pending_.clear();
      Stop(CaptureStatus::WriteFailed, err);
      return;
    }
    written_ += static_cast<std::uint64_t>(n);
    rest.remove_prefix(static_cast<std::size_t>(n));
  }
  pending_.clear();
}

// Does not write pending bytes, so a caller that wants them kept must flush first.
void CaptureFile::Stop(CaptureStatus s, int err) {
  status_ = s;
  error_ = err;
  if (fd_ >= 0) {
    ::fsync(fd_);
    ::close(fd_);
    fd_ = -1;
  }
}

void CaptureFile::Close() {
  // A capture that already stopped keeps its status, so its message survives closing.
  if (fd_ < 0) return;
  Flush(Clock::now());
  if (fd_ < 0) return;  // the last write failed; Stop closed the file
  // EINVAL means the file does not support syncing, which is not taken as lost data.
  const bool synced = ::fsync(fd_) == 0 || errno == EINVAL;
  // Saved now because close may overwrite errno.
  const int err = errno;
  const bool closed = ::close(fd_) == 0;
  fd_ = -1;
  if (!synced || !closed) {
    status_ = CaptureStatus::WriteFailed;
    error_ = synced ? errno : err;
    return;
  }
  if (status_ == CaptureStatus::Capturing) status_ = CaptureStatus::Closed;
}

std::string CaptureFile::StatusMessage() const {
  const std::string sys = error_ ? std::string(" (") + std::strerror(error_) + ")" : std::string();
  switch (status_) {
    case CaptureStatus::LimitReached:
      return text::L("ログが上限の大きさに達したので取り込みを止めました: ") + path_;
    case CaptureStatus::WriteFailed:
      return text::L("ログに書き込めないので取り込みを止めました: ") + path_ + sys;
    case CaptureStatus::OpenFailed:
      return text::L("ログファイルを作れません: ") + path_ + sys;
    case CaptureStatus::Capturing:
    case CaptureStatus::Closed:
      break;
  }
  return {};
}

void SessionCapture::Feed(std::string_view hostBytes, Clock::time_point now) {
  if (file_.Status() != CaptureStatus::Capturing) return;
  // The filter appends, so bytes left from the last call would be logged twice.
  kept_.clear();
  filter_.Feed(hostBytes, kept_);
  file_.Write(kept_, now);
}

}  // namespace netconn
