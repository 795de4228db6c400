// The capture of a session: the host's bytes as received (after the telnet
// layer), less the terminal's control sequences, written to a new log file
// of the network as they arrive.
#pragma once

#include <chrono>
#include <cstdint>
#include <ctime>
#include <string>
#include <string_view>

namespace netconn {

// Keeps the text of the host's output: drops ESC sequences, CSI sequences,
// OSC and the other string sequences (DCS, SOS, PM, APC), and the C0
// controls other than CR, LF and TAB (0x1A included, which would end the
// text for the log reader). CR LF pass as they came. The state carries over
// between calls, so a sequence split across reads is dropped whole; nothing
// of a sequence is buffered, so a flood of them costs no memory.
class CaptureFilter {
 public:
  // Appends the kept bytes of in to out.
  void Feed(std::string_view in, std::string& out);
  // Back to plain text (a new session).
  void Reset() { state_ = State::Text; }

 private:
  enum class State : std::uint8_t { Text, Esc, EscIntermediate, Csi, Osc, OscEsc, Str, StrEsc };
  State state_ = State::Text;
};

// The file name of a capture started at `start` (local time): the LogFile
// pattern with its first "*" replaced by YYYYMMDD-HHMMSS, or
// YYYYMMDD-HHMMSS.LOG when the pattern has no "*". suffix > 1 adds "-2",
// "-3" ... after the time. CP932 bytes.
std::string CaptureFileName(std::string_view logFilePattern, std::time_t start, int suffix = 1);

// What became of the capture, for the window's status line.
enum class CaptureStatus {
  Closed,        // not open (yet, or any more)
  Capturing,
  LimitReached,  // the file reached its size limit; capturing stopped
  WriteFailed,   // a write failed (full disk, ...); capturing stopped
  OpenFailed,
};

// One capture file. Bytes are kept in memory and written when Tick sees a
// second pass since the last write, when the buffer is large, and at Close;
// the caller drives time (no thread). A write failure or the size limit
// stops the capture, keeps what was written, and shows in Status(); the
// session goes on.
class CaptureFile {
 public:
  using Clock = std::chrono::steady_clock;
  static constexpr std::uint64_t kDefaultLimit = std::uint64_t{1} << 30;  // 1 GiB

  explicit CaptureFile(std::uint64_t limit = kDefaultLimit) : limit_(limit) {}
  ~CaptureFile();
  CaptureFile(const CaptureFile&) = delete;
  CaptureFile& operator=(const CaptureFile&) = delete;

  // Creates a new file in logDir (CP932 path) named by the pattern and the
  // start time; never replaces an existing file. False (Status OpenFailed,
  // Error() the errno) when it cannot be created.
  bool Open(std::string_view logDir, std::string_view logFilePattern, std::time_t start, Clock::time_point now);
  // Appends bytes (already filtered); writes when a second has passed.
  void Write(std::string_view bytes, Clock::time_point now);
  // Writes what is held if the last write is a second old or more.
  void Tick(Clock::time_point now);
  // Writes what is held, syncs and closes. Safe to call more than once.
  void Close();

  CaptureStatus Status() const { return status_; }
  int Error() const { return error_; }
  // The file's path (CP932), empty before a successful Open.
  const std::string& Path() const { return path_; }
  std::uint64_t BytesWritten() const { return written_; }
  // The status as a message for the user (CP932), empty while capturing.
  std::string StatusMessage() const;

 private:
  void Flush(Clock::time_point now);
  void Stop(CaptureStatus s, int err);

  std::uint64_t limit_;
  int fd_ = -1;
  CaptureStatus status_ = CaptureStatus::Closed;
  int error_ = 0;
  std::string path_;
  std::string pending_;
  std::uint64_t accepted_ = 0;  // bytes taken into pending_ or written
  std::uint64_t written_ = 0;
  Clock::time_point lastFlush_{};
};

// A session's capture: the filter in front of the file.
class SessionCapture {
 public:
  using Clock = CaptureFile::Clock;
  explicit SessionCapture(std::uint64_t limit = CaptureFile::kDefaultLimit) : file_(limit) {}
  bool Open(std::string_view logDir, std::string_view logFilePattern, std::time_t start, Clock::time_point now) {
    filter_.Reset();
    return file_.Open(logDir, logFilePattern, start, now);
  }
  // The host's bytes as received (telnet commands already removed).
  void Feed(std::string_view hostBytes, Clock::time_point now);
  void Tick(Clock::time_point now) { file_.Tick(now); }
  void Close() { file_.Close(); }
  const CaptureFile& File() const { return file_; }

 private:
  CaptureFilter filter_;
  CaptureFile file_;
  std::string kept_;
};

}  // namespace netconn
