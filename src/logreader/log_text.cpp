#include "logreader/log_text.h"

#if defined(__x86_64__)
#include <immintrin.h>
#endif

#include <fcntl.h>
#include <sys/stat.h>
#include <sys/types.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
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
// See detail::UsePortableScan.
bool g_portableScan = false;
}  // namespace

namespace detail {
void UsePortableScan(bool on) { g_portableScan = on; }
}  // namespace detail

const std::string& NotRegularFileReason() {
  static const std::string m = text::L("通常のファイルではありません");
  return m;
}

LogText::LogText()
    : buf_(new char[kBigChunk + 64]()),
      blocks_(new BlockBits[kBigChunk / 64 + 1]) {}

LogText::~LogText() { Close(); }

int OpenLogFile(const std::string& osName, std::uint64_t& size) {
  const std::string& os = osName;
  const text::OsName name{osName};
  // Not blocking, so that opening a named pipe does not wait for a writer;
  // only a regular file is read on.
  int fd;
  do {
    fd = ::open(os.c_str(), O_RDONLY | O_CLOEXEC | O_NONBLOCK);
  } while (fd < 0 && errno == EINTR);
  if (fd < 0) throw text::InOutError(errno, name);
  struct stat st;
  if (::fstat(fd, &st) != 0) {
    const int e = errno;
    ::close(fd);
    throw text::InOutError(e, name);
  }
  if (!S_ISREG(st.st_mode)) {
    ::close(fd);
    throw text::InOutError(NotRegularFileReason(), name, S_ISDIR(st.st_mode) ? EISDIR : EINVAL);
  }
  ::fcntl(fd, F_SETFL, ::fcntl(fd, F_GETFL) & ~O_NONBLOCK);
  size = static_cast<std::uint64_t>(st.st_size);
  return fd;
}

namespace {

std::atomic<std::uint64_t> g_opens{0};


}  // namespace

std::uint64_t LogText::Opens() { return g_opens.load(std::memory_order_relaxed); }

void LogText::Open(const std::string& osName) {
  Close();
  name_ = osName;
  g_opens.fetch_add(1, std::memory_order_relaxed);
  fd_ = OpenLogFile(osName, fileSize_);
  struct stat st {};
  openedChange_ = ::fstat(fd_, &st) == 0 ? st.st_ctim : timespec{-1, -1};
  StartOver();
}

void LogText::Reopen(const std::string& osName) {
  // The name still leads to the open file, and nothing (a write, a change
  // of its mode) has touched the file since: a fresh open would read the
  // same bytes.
  struct stat named {}, held {};
  const bool same = fd_ >= 0 && osName == name_ && ::stat(osName.c_str(), &named) == 0 &&
                    ::fstat(fd_, &held) == 0 && named.st_dev == held.st_dev && named.st_ino == held.st_ino &&
                    static_cast<std::uint64_t>(held.st_size) == fileSize_ && openedChange_.tv_sec >= 0 &&
                    held.st_ctim.tv_sec == openedChange_.tv_sec && held.st_ctim.tv_nsec == openedChange_.tv_nsec;
  if (!same || ::lseek(fd_, 0, SEEK_SET) != 0) {
    Open(osName);
    return;
  }
  StartOver();
}

void LogText::StartOver() {
  leadLeft_ = leadingLines_;
  pos_ = end_ = 0;
  crBase_ = kNoBlock;
  blockBitsValid_ = false;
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
  blockBitsValid_ = false;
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
  blockBitsValid_ = false;
  if (offset >= bufStart_ && offset <= bufStart_ + static_cast<std::int64_t>(end_)) {
    pos_ = static_cast<std::size_t>(offset - bufStart_);
    return;
  }
  if (fd_ < 0) throw text::InOutError(EBADF, text::OsName{name_});
  if (textEnd_ >= 0 && offset >= textEnd_) {
    // Nothing after the 0x1A is ever read.
    bufStart_ = textEnd_;
    pos_ = end_ = 0;
    ended_ = true;
    return;
  }
  if (::lseek(fd_, static_cast<off_t>(offset), SEEK_SET) < 0) throw text::InOutError(errno, text::OsName{name_});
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
  blockBitsValid_ = false;
  ssize_t got;
  do {
    got = ::read(fd_, buf_.get(), chunk_);
  } while (got < 0 && errno == EINTR);
  if (got < 0) {
    ended_ = true;
    throw text::InOutError(errno, text::OsName{name_});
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

namespace {

// The masks of the 64-byte blocks from p on (bit k of a mask stands for byte
// 64 * i + k of the blocks): CRs, status-word starts (either word's first two
// bytes), line starts (a byte after a CR, or after a CR and its LF) whose
// byte is one of the marks' first bytes (any byte when they are too many to
// list), and the number of CRs. A line start at the first byte is not seen
// (the caller checks it). Reads up to 64 bytes past the last block.
template <class Blocks, class Starts>
using ScanFn = void (*)(const char* p, std::size_t blocks, const Starts& starts, Blocks* out);

// The line starts from the CR and LF bits of a block and of the block
// before it.
inline std::uint64_t LineStartBits(std::uint64_t cr, std::uint64_t lf, std::uint64_t prevCr, std::uint64_t prevLf) {
  return (((cr << 1) | (prevCr >> 63)) & ~lf) | (((cr << 2) | (prevCr >> 62)) & ((lf << 1) | (prevLf >> 63)));
}

// Stores one block's masks from its CR, LF, status-word and first-byte bits;
// the CR and LF bits become the block before the next one.
template <class Blocks>
inline void Store(Blocks& out, std::uint64_t cr, std::uint64_t lf, std::uint64_t pair, std::uint64_t first,
                  std::uint64_t& prevCr, std::uint64_t& prevLf) {
  out.Cr = cr;
  out.Pair = pair;
  out.Marked = LineStartBits(cr, lf, prevCr, prevLf) & first;
  out.Crs = static_cast<std::uint32_t>(__builtin_popcountll(cr));
  prevCr = cr;
  prevLf = lf;
}

template <class Blocks, class Starts>
void ScanPlain(const char* p, std::size_t blocks, const Starts& starts, Blocks* out) {
  const unsigned char* first = starts.First;
  const int count = starts.FirstCount;
  std::uint64_t prevCr = 0, prevLf = 0;
  for (std::size_t i = 0; i < blocks; ++i, p += 64) {
    std::uint64_t c = 0, l = 0, q = 0, f = 0;
    const unsigned char* u = reinterpret_cast<const unsigned char*>(p);
#if defined(__SSE2__)
    for (int k = 0; k < 4; ++k) {
      const __m128i v = _mm_loadu_si128(reinterpret_cast<const __m128i*>(p + 16 * k));
      const auto shift = static_cast<unsigned>(16 * k);
      auto bits = [&](__m128i x) { return static_cast<std::uint64_t>(static_cast<unsigned>(_mm_movemask_epi8(x))) << shift; };
      c |= bits(_mm_cmpeq_epi8(v, _mm_set1_epi8('\r')));
      l |= bits(_mm_cmpeq_epi8(v, _mm_set1_epi8('\n')));
      q |= static_cast<std::uint64_t>(detail::StatusPairMask(u + 16 * k)) << shift;
      __m128i m = _mm_setzero_si128();
      for (int j = 0; j < count; ++j) m = _mm_or_si128(m, _mm_cmpeq_epi8(v, _mm_set1_epi8(static_cast<char>(first[j]))));
      f |= count < 0 ? ~std::uint64_t{0} : bits(m);
    }
#else
    for (int k = 0; k < 64; ++k) {
      const std::uint64_t bit = std::uint64_t{1} << k;
      if (u[k] == '\r') c |= bit;
      if (u[k] == '\n') l |= bit;
      if (detail::IsStatusPair(u + k)) q |= bit;
      bool isFirst = count < 0;
      for (int j = 0; j < count; ++j) isFirst |= u[k] == first[j];
      if (isFirst) f |= bit;
    }
#endif
    Store(out[i], c, l, q, f, prevCr, prevLf);
  }
}

#if defined(__x86_64__) && (defined(__GNUC__) || defined(__clang__))
#define PELTO_SCAN_AVX2 1
__attribute__((target("avx2"))) inline std::uint64_t Bits32(__m256i x, unsigned shift) {
  return static_cast<std::uint64_t>(static_cast<unsigned>(_mm256_movemask_epi8(x))) << shift;
}

// The same with 32 bytes at a time, on processors that have AVX2.
template <class Blocks, class Starts>
__attribute__((target("avx2,popcnt"))) void ScanAvx2(const char* p, std::size_t blocks, const Starts& starts,
                                                     Blocks* out) {
  const __m256i vcr = _mm256_set1_epi8('\r'), vlf = _mm256_set1_epi8('\n');
  const __m256i a0 = _mm256_set1_epi8(static_cast<char>(0x96)), a1 = _mm256_set1_epi8(static_cast<char>(0xa2));
  const __m256i b0 = _mm256_set1_epi8(static_cast<char>(0x8c)), b1 = _mm256_set1_epi8(static_cast<char>(0x9f));
  const __m256i low = _mm256_broadcastsi128_si256(_mm_loadu_si128(reinterpret_cast<const __m128i*>(starts.Low)));
  const __m256i high = _mm256_broadcastsi128_si256(_mm_loadu_si128(reinterpret_cast<const __m128i*>(starts.High)));
  const __m256i nibble = _mm256_set1_epi8(0x0f), zero = _mm256_setzero_si256();
  const bool any = starts.FirstCount < 0;
  std::uint64_t prevCr = 0, prevLf = 0;
  for (std::size_t i = 0; i < blocks; ++i, p += 64) {
    std::uint64_t c = 0, l = 0, q = 0, f = 0;
    for (int k = 0; k < 2; ++k) {
      const __m256i v0 = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(p + 32 * k));
      const __m256i v1 = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(p + 32 * k + 1));
      const auto shift = static_cast<unsigned>(32 * k);
      c |= Bits32(_mm256_cmpeq_epi8(v0, vcr), shift);
      l |= Bits32(_mm256_cmpeq_epi8(v0, vlf), shift);
      q |= Bits32(_mm256_or_si256(_mm256_and_si256(_mm256_cmpeq_epi8(v0, a0), _mm256_cmpeq_epi8(v1, a1)),
                                _mm256_and_si256(_mm256_cmpeq_epi8(v0, b0), _mm256_cmpeq_epi8(v1, b1))), shift);
      // A first byte: its two halves' table entries share a bit.
      const __m256i lo = _mm256_shuffle_epi8(low, _mm256_and_si256(v0, nibble));
      const __m256i hi = _mm256_shuffle_epi8(high, _mm256_and_si256(_mm256_srli_epi16(v0, 4), nibble));
      f |= Bits32(_mm256_cmpeq_epi8(_mm256_and_si256(lo, hi), zero), shift);
    }
    f = any ? ~std::uint64_t{0} : ~f;  // f held the bytes that are none of them
    Store(out[i], c, l, q, f, prevCr, prevLf);
  }
}
#endif

template <class Blocks, class Starts>
ScanFn<Blocks, Starts> ChooseScan(bool portable) {
#ifdef PELTO_SCAN_AVX2
  if (!portable && __builtin_cpu_supports("avx2")) return ScanAvx2<Blocks, Starts>;
#endif
  return ScanPlain<Blocks, Starts>;
}

// Bits from..63 set (from < 64).
inline std::uint64_t BitsFrom(std::size_t from) { return ~std::uint64_t{0} << from; }
// Bits 0..to-1 set (to <= 64).
inline std::uint64_t BitsBelow(std::size_t to) { return to >= 64 ? ~std::uint64_t{0} : (std::uint64_t{1} << to) - 1; }
inline std::size_t HighBit(std::uint64_t x) { return 63 - static_cast<std::size_t>(__builtin_clzll(x)); }
inline std::size_t LowBit(std::uint64_t x) { return static_cast<std::size_t>(__builtin_ctzll(x)); }

}  // namespace

std::int64_t LogText::SkipPlainLines(const LineStarts& starts) {
  if (leadLeft_ > 0) {
    const std::int64_t n = leadLeft_;
    leadLeft_ = 0;
    return n;
  }
  if (pendingLf_) ResolveLf();
  if (pos_ >= end_) return 0;
  // The buffer is looked at in blocks of 64 bytes: the CR bits of a block
  // give its line ends, each followed by the next line's start (after the
  // LF, if one follows), and the status-word bits are few. A line is passed
  // when its CR is in the buffer, its start is not marked and no status
  // word's first two bytes stand at its bytes 47 to 254.
  const char* b = buf_.get();
  const unsigned char* u = reinterpret_cast<const unsigned char*>(b);
  // The start of the line after the CR at c (end_ when the CR or the LF
  // after it is the buffer's last byte).
  auto after = [&](std::size_t c) {
    std::size_t s = c + 1;
    if (s < end_ && b[s] == '\n') ++s;
    return s;
  };
  // Whether the line starting at s is marked (its second byte, at most its
  // CR, lies in the buffer; an empty line is never marked).
  auto marked = [&](std::size_t s) { return starts.Has(u[s], u[s + 1]); };

  if (marked(pos_)) return 0;
  std::int64_t skipped = 0;
  std::size_t lineStart = pos_;  // start of the line the bytes looked at belong to
  if (!blockBitsValid_ || blockStarts_ != &starts) {
    // Once per chunk: the bits of the whole buffer.
    static const ScanFn<BlockBits, LineStarts> fast = ChooseScan<BlockBits, LineStarts>(false);
    const ScanFn<BlockBits, LineStarts> scan = g_portableScan ? ChooseScan<BlockBits, LineStarts>(true) : fast;
    scan(b, (end_ + 63) / 64, starts, blocks_.get());
    blockBitsValid_ = true;
    blockStarts_ = &starts;
  }
  bool lineStartKnown = true;
  std::size_t lastCr = 0;
  for (std::size_t base = pos_ & ~std::size_t{63}; base < end_; base += 64) {
    BlockBits m = blocks_[base / 64];
    if (base >= pos_ && base + 64 <= end_ && (m.Marked | m.Pair) == 0) {
      // No line of this block needs a look: its lines are passed by
      // counting its CRs.
      if (m.Cr) {
        skipped += m.Crs;
        lastCr = base + 63 - static_cast<std::size_t>(__builtin_clzll(m.Cr));
        lineStartKnown = false;
      }
      continue;
    }
    if (!lineStartKnown) {
      // The line after the last CR passed, which may begin in this block.
      lineStart = after(lastCr);
      lineStartKnown = true;
      if (lineStart >= end_) break;
      if (marked(lineStart)) {
        pos_ = lineStart;
        return skipped;
      }
    }
    std::uint64_t valid = BitsBelow(end_ - base);
    if (base < pos_) valid &= BitsFrom(pos_ - base);
    m.Cr &= valid;
    // A start needs its second byte in the buffer.
    m.Pair &= valid & BitsBelow(end_ - base - 1);

    // The first status-word start that falls in its line's bytes 47 to 254
    // stops the pass at that line.
    std::size_t stopLine = kNoBlock;
    for (std::uint64_t x = m.Pair; x; x &= x - 1) {
      const std::size_t k = LowBit(x);
      const std::uint64_t crs = m.Cr & BitsBelow(k);
      const std::size_t s = crs ? after(base + HighBit(crs)) : lineStart;
      const std::size_t at = base + k - s;
      if (at >= 46 && at <= 253) {
        stopLine = s;
        break;
      }
    }
    for (std::uint64_t x = m.Cr; x; x &= x - 1) {
      const std::size_t c = base + LowBit(x);
      if (c >= stopLine) break;
      ++skipped;
      const std::size_t s = after(c);
      if (s >= end_) {
        // The LF after the buffer's last CR, if any, is in the next chunk.
        pos_ = s;
        pendingLf_ = s == c + 1;
        return skipped;
      }
      lineStart = s;
      if (marked(s)) {
        pos_ = s;
        return skipped;
      }
    }
    if (stopLine != kNoBlock) {
      pos_ = stopLine;
      return skipped;
    }
  }
  if (!lineStartKnown) lineStart = after(lastCr);
  if (lineStart >= end_) {
    // The buffer ends with a CR (or a CR and an LF): its LF, if any, is in
    // the next chunk.
    pos_ = end_;
    pendingLf_ = b[end_ - 1] == '\r';
    return skipped;
  }
  // The last line in the buffer has no CR there yet.
  pos_ = lineStart;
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
