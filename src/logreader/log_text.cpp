#include "logreader/log_text.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <sys/types.h>
#include <unistd.h>

#include <cerrno>

#include "logreader/line_class.h"
#include "text/cp932.h"
#include "text/errors.h"
#include "text/file_path.h"

namespace logreader {

namespace {
// Whole passes read big chunks; after a seek (showing one message) the first
// reads are small and grow, so showing a message costs about its own bytes.
constexpr std::size_t kBigChunk = std::size_t{1} << 20;
constexpr std::size_t kSmallChunk = std::size_t{16} << 10;
}  // namespace

const std::string& NotRegularFileReason() {
  static const std::string m = text::L("通常のファイルではありません");
  return m;
}

LogText::LogText() : buf_(new char[kBigChunk + 64]()) {}

LogText::~LogText() { Close(); }

void LogText::Open(const std::string& cp932Name) {
  Close();
  name_ = cp932Name;
  std::string os = text::OsPath(cp932Name);
  // Not blocking, so that opening a named pipe does not wait for a writer;
  // only a regular file is read on.
  int fd;
  do {
    fd = ::open(os.c_str(), O_RDONLY | O_CLOEXEC | O_NONBLOCK);
  } while (fd < 0 && errno == EINTR);
  if (fd < 0) throw text::InOutError(errno, cp932Name);
  struct stat st;
  if (::fstat(fd, &st) != 0) {
    const int e = errno;
    ::close(fd);
    throw text::InOutError(e, cp932Name);
  }
  if (!S_ISREG(st.st_mode)) {
    ::close(fd);
    throw text::InOutError(NotRegularFileReason(), cp932Name, S_ISDIR(st.st_mode) ? EISDIR : EINVAL);
  }
  ::fcntl(fd, F_SETFL, ::fcntl(fd, F_GETFL) & ~O_NONBLOCK);
  fd_ = fd;
  fileSize_ = static_cast<std::uint64_t>(st.st_size);
  leadLeft_ = leadingLines_;
  pos_ = end_ = 0;
  crBase_ = kNoBlock;
  pairFrom_ = kNoBlock;
  bufStart_ = 0;
  textEnd_ = -1;
  ended_ = false;
  pendingLf_ = false;
  chunk_ = kBigChunk;
}

void LogText::Close() {
  if (fd_ >= 0) ::close(fd_);
  fd_ = -1;
  pos_ = end_ = 0;
  crBase_ = kNoBlock;
  pairFrom_ = kNoBlock;
  bufStart_ = 0;
  fileSize_ = 0;
  leadLeft_ = 0;
  ended_ = true;
  pendingLf_ = false;
}

void LogText::Seek(std::int64_t offset) {
  leadLeft_ = 0;
  pendingLf_ = false;
  crBase_ = kNoBlock;
  pairFrom_ = kNoBlock;
  if (offset >= bufStart_ && offset <= bufStart_ + static_cast<std::int64_t>(end_)) {
    pos_ = static_cast<std::size_t>(offset - bufStart_);
    return;
  }
  if (fd_ < 0) throw text::InOutError(EBADF, name_);
  if (textEnd_ >= 0 && offset >= textEnd_) {
    // Nothing after the 0x1A is ever read.
    bufStart_ = textEnd_;
    pos_ = end_ = 0;
    ended_ = true;
    return;
  }
  if (::lseek(fd_, static_cast<off_t>(offset), SEEK_SET) < 0) throw text::InOutError(errno, name_);
  bufStart_ = offset;
  pos_ = end_ = 0;
  ended_ = false;
  chunk_ = kSmallChunk;
}

bool LogText::Fill() {
  if (ended_ || fd_ < 0) return false;
  bufStart_ += static_cast<std::int64_t>(end_);
  pos_ = end_ = 0;
  crBase_ = kNoBlock;
  pairFrom_ = kNoBlock;
  ssize_t got;
  do {
    got = ::read(fd_, buf_.get(), chunk_);
  } while (got < 0 && errno == EINTR);
  if (got < 0) {
    ended_ = true;
    throw text::InOutError(errno, name_);
  }
  if (chunk_ < kBigChunk) chunk_ = chunk_ * 4 < kBigChunk ? chunk_ * 4 : kBigChunk;
  if (got == 0) {
    ended_ = true;
    return false;
  }
  end_ = static_cast<std::size_t>(got);
  if (const void* z = std::memchr(buf_.get(), 0x1a, end_)) {
    end_ = static_cast<std::size_t>(static_cast<const char*>(z) - buf_.get());
    textEnd_ = bufStart_ + static_cast<std::int64_t>(end_);
    ended_ = true;
  }
  return end_ > 0;
}

std::size_t LogText::NextStatusPair(std::size_t from) {
  if (pairFrom_ != kNoBlock && pairFrom_ <= from && from <= pairNext_) return pairNext_;
  const unsigned char* p = reinterpret_cast<const unsigned char*>(buf_.get());
  std::size_t i = from;
#if defined(__SSE2__)
  // 16 starts at a time; the second byte may be read up to 16 bytes past
  // end_, into the buffer's spare bytes, and such starts are not counted.
  for (; i + 1 < end_; i += 16) {
    if (unsigned mask = detail::StatusPairMask(p + i)) {
      std::size_t at = i + static_cast<std::size_t>(__builtin_ctz(mask));
      i = at + 1 < end_ ? at : end_;
      break;
    }
  }
#else
  for (; i + 1 < end_; ++i)
    if (detail::IsStatusPair(p + i)) break;
#endif
  if (i + 1 >= end_) i = end_;
  pairFrom_ = from;
  pairNext_ = i;
  return i;
}

std::int64_t LogText::SkipPlainLines(const bool (&firstBytes)[256]) {
  if (leadLeft_ > 0) {
    const std::int64_t n = leadLeft_;
    leadLeft_ = 0;
    return n;
  }
  if (pendingLf_) ResolveLf();
  std::int64_t skipped = 0;
  const char* b = buf_.get();
  while (pos_ < end_) {
    std::size_t cr;
    if (!FindCr(cr)) break;  // the line does not end in the buffer
    std::size_t s = pos_;
    if (cr > s && firstBytes[static_cast<unsigned char>(b[s])]) break;
    std::size_t len = cr - s < kMaxLineBytes ? cr - s : kMaxLineBytes;
    // A status word's start at byte 47 or later, within the line as cut.
    if (len >= 52 && NextStatusPair(s + 46) + 1 < s + len) break;
    ++skipped;
    pos_ = cr + 1;
    if (pos_ >= end_) {
      pendingLf_ = true;
      break;
    }
    if (b[pos_] == '\n') ++pos_;
  }
  return skipped;
}

std::string_view LogText::ReadLineSlow() {
  if (pos_ >= end_ && !Fill()) return {};
  carry_.clear();
  for (;;) {
    const char* p = buf_.get() + pos_;
    std::size_t avail = end_ - pos_;
    const void* cr = std::memchr(p, '\r', avail);
    std::size_t len = cr ? static_cast<std::size_t>(static_cast<const char*>(cr) - p) : avail;
    if (carry_.size() < kMaxLineBytes) {
      std::size_t room = kMaxLineBytes - carry_.size();
      carry_.append(p, len < room ? len : room);
    }
    pos_ += len;
    if (cr) {
      ++pos_;
      pendingLf_ = true;
      break;
    }
    if (!Fill()) break;
  }
  return carry_;
}

}  // namespace logreader
