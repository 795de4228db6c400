// The text reader over a log file, with the line rules of the log:
// CR ends a line (a following LF belongs to it), a lone LF is an ordinary
// byte, 0x1A ends the text, lines are cut at 255 bytes, reading past the end
// gives an empty line.
//
// The reader works on big chunks of the file (never the whole file) and
// hands out each line as a view into its buffer, valid until the next read.
// It knows the byte offset at which the next line begins, so a caller can
// come back to a line with Seek instead of reading everything before it.
#pragma once

#include <cstddef>
#include <cstdint>
#include <cstring>
#include <ctime>
#include <memory>
#include <string>
#include <string_view>

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

namespace logreader {

// The reason given when a log name is not a regular file.
const std::string& NotRegularFileReason();

// Opens the log file for reading and gives its descriptor (the caller
// closes it) and size. Opening never waits: a named pipe, a device or a
// directory in the log's place is refused with text::InOutError
// (NotRegularFileReason), as is a name that cannot be opened.
int OpenLogFile(const std::string& osName, std::uint64_t& size);

namespace detail {
// Test seam: true makes the line pass use its portable scan (SSE2 or plain
// bytes) even where the processor has AVX2, so that both are tested.
void UsePortableScan(bool on);
}  // namespace detail

// Lines are delivered as their first 255 bytes.
inline constexpr std::size_t kMaxLineBytes = 255;

class LogText {
 public:
  LogText();
  ~LogText();
  LogText(const LogText&) = delete;
  LogText& operator=(const LogText&) = delete;

  // Opens the file (CP932 name) and positions the reader at the first line.
  // An open reader is closed first. Only a regular file (or a link to one)
  // is opened: anything else (a named pipe, a device, a directory) is never
  // read and fails at once, without waiting for a writer. Throws
  // text::InOutError.
  void Open(const std::string& osName);
  // As Open of the same name, but the open descriptor is kept when the name
  // still leads to the same file (device and inode) and the file's status
  // has not changed since it was opened (size, last status change: any
  // write or change of mode); otherwise the file is opened anew. Throws
  // text::InOutError.
  void Reopen(const std::string& osName);
  void Close();
  // How many times a log file has been opened by Open or Reopen in this
  // process; tests look at it.
  static std::uint64_t Opens();
  bool IsOpen() const { return fd_ >= 0; }

  // Positions the reader at the line that begins at the byte offset (an
  // offset given by Offset() for this file). Throws text::InOutError.
  void Seek(std::int64_t offset);

  // Test seam: every following Open makes the text read as if n empty lines
  // came before the file's first byte, so that line numbers past 2^31 can be
  // reached without a file of billions of lines. 0 (the default) turns it off.
  void SetLeadingEmptyLines(std::int64_t n) { leadingLines_ = n; }

  // Size of the open file when it was opened; bytes read from it so far.
  std::uint64_t FileSize() const { return fileSize_; }
  std::uint64_t BytesRead() const { return static_cast<std::uint64_t>(bufStart_) + end_; }

  // True when the text has ended (end of the file or a 0x1A byte).
  // Throws text::InOutError when the file cannot be read.
  bool Eof() {
    if (leadLeft_ > 0) return false;
    if (pendingLf_) ResolveLf();
    if (pos_ < end_) return false;
    return !Fill();
  }

  // Byte offset of the line the reader delivers next.
  std::int64_t Offset() {
    if (pendingLf_) ResolveLf();
    return bufStart_ + static_cast<std::int64_t>(pos_);
  }

  // The next line, cut to 255 bytes; the empty line once the text has ended.
  // The view stays valid until the next call of the reader.
  // Throws text::InOutError when the file cannot be read.
  std::string_view ReadLine() {
    if (leadLeft_ > 0) {
      --leadLeft_;
      return {};
    }
    if (pendingLf_) ResolveLf();
    std::size_t cr;
    if (pos_ < end_ && FindCr(cr)) {
      const char* p = buf_.get() + pos_;
      std::size_t len = cr - pos_;
      pos_ = cr + 1;
      pendingLf_ = true;
      return std::string_view(p, len < kMaxLineBytes ? len : kMaxLineBytes);
    }
    return ReadLineSlow();
  }

  // The line beginnings a pass acts on, by their first two bytes (a line of
  // one byte is taken with the CR after it; an empty line never counts).
  struct LineStarts {
    std::uint64_t Bits[1024] = {};
    // The distinct first bytes of the marks, while there are at most eight
    // (FirstCount -1: more), and the same as two tables by the low and the
    // high half of a byte: byte v is one of them when Low[v & 15] and
    // High[v >> 4] share a bit. The pass looks for them 32 bytes at a time.
    static constexpr int kMaxFirst = 8;
    unsigned char First[kMaxFirst] = {};
    int FirstCount = 0;
    unsigned char Low[16] = {}, High[16] = {};
    // Lines that begin with the two bytes.
    constexpr void Add(unsigned char first, unsigned char second) {
      const unsigned k = static_cast<unsigned>(first) << 8 | second;
      Bits[k >> 6] |= std::uint64_t{1} << (k & 63);
      NoteFirst(first);
    }
    // Lines that begin with the byte, whatever follows.
    constexpr void AddFirst(unsigned char first) {
      for (unsigned k = 0; k < 4; ++k) Bits[(static_cast<unsigned>(first) << 2) + k] = ~std::uint64_t{0};
      NoteFirst(first);
    }
    bool Has(unsigned char first, unsigned char second) const {
      const unsigned k = static_cast<unsigned>(first) << 8 | second;
      return Bits[k >> 6] >> (k & 63) & 1;
    }

   private:
    constexpr void NoteFirst(unsigned char first) {
      if (FirstCount < 0) return;
      for (int i = 0; i < FirstCount; ++i)
        if (First[i] == first) return;
      if (FirstCount == kMaxFirst) {
        FirstCount = -1;
        return;
      }
      Low[first & 15] |= static_cast<unsigned char>(1u << FirstCount);
      High[first >> 4] |= static_cast<unsigned char>(1u << FirstCount);
      First[FirstCount++] = first;
    }
  };

  // Passes over the following lines that need no look by a caller which
  // only cares about lines that begin as marked in starts, and about lines
  // that may hold a status word ("未読なし", "検索中") at byte 47 or later:
  // lines that begin otherwise and hold neither word's first two bytes at
  // byte 47 or later (within their first 255 bytes) are consumed unread.
  // Gives the number of lines passed over; stops at the first other line
  // and at the end of the buffered text. What the pass finds in a chunk is
  // kept for the same starts object: marks must not change while a reader
  // uses them (the callers pass constant tables).
  std::int64_t SkipPlainLines(const LineStarts& starts);

 private:
  static constexpr std::size_t kNoBlock = ~std::size_t{0};

  // Bits of the CR bytes among the 64 buffer bytes from base (none at or
  // after end_). The buffer has 64 spare bytes after its capacity.
  std::uint64_t CrBits(std::size_t base) const {
    const char* p = buf_.get() + base;
    std::uint64_t bits;
#if defined(__SSE2__)
    const __m128i cr = _mm_set1_epi8('\r');
    auto part = [&](int k) {
      __m128i v = _mm_loadu_si128(reinterpret_cast<const __m128i*>(p + 16 * k));
      return static_cast<std::uint64_t>(static_cast<unsigned>(_mm_movemask_epi8(_mm_cmpeq_epi8(v, cr))));
    };
    bits = part(0) | part(1) << 16 | part(2) << 32 | part(3) << 48;
#else
    bits = 0;
    for (int k = 0; k < 64; ++k)
      if (p[k] == '\r') bits |= std::uint64_t{1} << k;
#endif
    if (base + 64 > end_) bits &= (std::uint64_t{1} << (end_ - base)) - 1;
    return bits;
  }

  // The next CR at or after pos_ in the buffer; false when the buffer holds
  // none. The CRs of one 64-byte block are found at once and handed out one
  // by one, so short lines cost no search call each.
  bool FindCr(std::size_t& cr) {
    if (crBase_ == kNoBlock || pos_ < crBase_ || pos_ >= crBase_ + 64) {
      crBase_ = pos_ & ~std::size_t{63};
      crMask_ = CrBits(crBase_);
    }
    crMask_ &= ~std::uint64_t{0} << (pos_ - crBase_);
    while (crMask_ == 0) {
      crBase_ += 64;
      if (crBase_ >= end_) {
        crBase_ = kNoBlock;
        return false;
      }
      crMask_ = CrBits(crBase_);
    }
    cr = crBase_ + static_cast<std::size_t>(__builtin_ctzll(crMask_));
    return true;
  }

  // Skips the LF that directly follows the CR just read, if there is one.
  void ResolveLf() {
    pendingLf_ = false;
    if (pos_ >= end_ && !Fill()) return;
    if (buf_[pos_] == '\n') ++pos_;
  }
  // Replaces the consumed buffer by the next chunk; false when the text has
  // ended (nothing more to read).
  bool Fill();
  // A line that runs past the buffer's end, or the read past the end.
  std::string_view ReadLineSlow();

  // Positions at the first line of the open file, as Open does.
  void StartOver();

  std::string name_;
  int fd_ = -1;
  timespec openedChange_{-1, -1};  // st_ctim when opened
  std::unique_ptr<char[]> buf_;
  std::size_t pos_ = 0;         // next byte to deliver, in buf_
  std::size_t end_ = 0;         // bytes of text in buf_
  std::int64_t bufStart_ = 0;   // file offset of buf_[0]
  std::int64_t textEnd_ = -1;   // file offset of the first 0x1A, once found
  bool ended_ = false;          // nothing follows buf_'s text
  bool pendingLf_ = false;      // a CR was consumed; an LF after it is skipped
  std::size_t chunk_ = 0;       // size of the next read
  std::string carry_;           // a line spanning two chunks
  std::size_t crBase_ = kNoBlock;  // the block whose CRs crMask_ holds
  std::uint64_t crMask_ = 0;
  // Per 64-byte block of the buffer, for SkipPlainLines: its CR bits, its
  // status-word start bits, its line starts whose first byte is one of the
  // marks' first bytes, and its number of CRs; made once per chunk and set
  // of marks, when first needed.
  struct BlockBits {
    std::uint64_t Cr, Pair, Marked;
    std::uint32_t Crs;
  };
  std::unique_ptr<BlockBits[]> blocks_;
  bool blockBitsValid_ = false;
  const LineStarts* blockStarts_ = nullptr;
  std::uint64_t fileSize_ = 0;
  std::int64_t leadingLines_ = 0;  // see SetLeadingEmptyLines
  std::int64_t leadLeft_ = 0;      // of those, still to deliver
};

}  // namespace logreader
