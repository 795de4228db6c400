#include "logreader/log_search.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstring>

#include "logreader/log_index.h"
#include "logreader/log_text.h"
#include "text/bytes.h"
#include "text/errors.h"
#include "text/file_path.h"

#if defined(__SSE2__)
#include <emmintrin.h>
#endif
#if defined(__x86_64__) && (defined(__GNUC__) || defined(__clang__))
#include <immintrin.h>
#define PELTO_SEARCH_AVX2 1
#endif

namespace logreader {

namespace {

// The size of one read of the log.
constexpr std::int64_t kChunk = std::int64_t{4} << 20;
// Looking at one message's fields counts as this many bytes of a step.
constexpr std::size_t kFieldCost = 64;
// The lines of a header block (header, section or ignored line, title).
constexpr std::int64_t kHeaderLines = 3;
constexpr std::int64_t kLine = static_cast<std::int64_t>(kMaxLineBytes);

inline bool IsAsciiLetter(unsigned char b) { return (b | 0x20) >= 'a' && (b | 0x20) <= 'z'; }

// Needle and hay agree from hay position i (a character boundary) on.
bool MatchAt(std::string_view hay, std::size_t i, std::string_view needle, bool ignoreCase) {
  const auto* h = reinterpret_cast<const unsigned char*>(hay.data()) + i;
  const auto* n = reinterpret_cast<const unsigned char*>(needle.data());
  const std::size_t len = needle.size();
  std::size_t j = 0;
  while (j < len) {
    const unsigned char b = n[j];
    if (text::IsCp932Lead(b)) {
      if (h[j] != b) return false;
      if (j + 1 == len) {
        // A lead byte that ends the needle matches only a lead byte that
        // ends the hay: anything else would end inside a character.
        return i + j + 1 == hay.size();
      }
      if (h[j + 1] != n[j + 1]) return false;
      j += 2;
    } else {
      // Letters are never lead bytes, so hay and needle split into
      // characters alike as long as they agree.
      if (h[j] != b && !(ignoreCase && IsAsciiLetter(b) && (h[j] | 0x20) == (b | 0x20))) return false;
      ++j;
    }
  }
  return true;
}

// How often a byte stands in a log of Japanese text and ASCII, roughly (a
// higher figure for a more frequent byte): the filter compares the needle's
// two rarest bytes, so that few places agree by chance. Which bytes are
// taken changes the speed only, never what is found.
int ByteWeight(unsigned char b) {
  if (b == ' ') return 120;
  if (b == '\r' || b == '\n') return 80;
  if (b < 0x20 || b == 0x7F || b == 0x80 || b == 0xA0 || b >= 0xFD) return 1;
  if (b >= 'a' && b <= 'z') return 40;
  if (b >= 'A' && b <= 'Z') return 20;
  if (b >= '0' && b <= '9') return 30;
  if (b < 0x80) return 15;
  if (b >= 0x81 && b <= 0x83) return 200;  // symbols, hiragana, katakana
  if (b >= 0x84 && b <= 0x87) return 6;
  if (b <= 0x9F) return 30;  // kanji lead bytes, hiragana trail bytes
  if (b <= 0xDF) return 10;  // half-width katakana, trail bytes
  if (b <= 0xEF) return 15;
  return 5;
}

// The filter: the bytes of the needle at two of its positions (the rarest
// ones), with the case bit to set before comparing (letters only, when case
// does not count), then the whole needle byte by byte.
struct Probe {
  std::string_view needle;
  bool ignoreCase;
  std::size_t off1 = 0, off2 = 0;
  unsigned char b1, b2, or1, or2;
  explicit Probe(std::string_view n, bool ic) : needle(n), ignoreCase(ic) {
    auto weight = [&](std::size_t i) {
      const auto b = static_cast<unsigned char>(n[i]);
      if (!(ic && IsAsciiLetter(b))) return ByteWeight(b);
      return ByteWeight(static_cast<unsigned char>(b | 0x20)) + ByteWeight(static_cast<unsigned char>(b & ~0x20));
    };
    for (std::size_t i = 1; i < n.size(); ++i)
      if (weight(i) < weight(off1)) off1 = i;
    off2 = off1 == 0 && n.size() > 1 ? 1 : 0;
    for (std::size_t i = 0; i < n.size(); ++i)
      if (i != off1 && weight(i) < weight(off2)) off2 = i;
    auto take = [&](std::size_t i, unsigned char& b, unsigned char& o) {
      const auto c = static_cast<unsigned char>(n[i]);
      o = ic && IsAsciiLetter(c) ? 0x20 : 0;
      b = c | o;
    };
    take(off1, b1, or1);
    take(off2, b2, or2);
  }
  // The bytes agree, letters taken without case where asked; a superset of
  // the real matches (a trail byte may agree without case here).
  bool Agrees(const unsigned char* s) const {
    const auto* n = reinterpret_cast<const unsigned char*>(needle.data());
    for (std::size_t j = 0; j < needle.size(); ++j) {
      if (s[j] == n[j]) continue;
      if (!(ignoreCase && IsAsciiLetter(n[j]) && (s[j] | 0x20) == (n[j] | 0x20))) return false;
    }
    return true;
  }
  bool Pair(const unsigned char* s) const { return (s[off1] | or1) == b1 && (s[off2] | or2) == b2; }
  // The first position i (i + needle size <= len) at which the bytes agree;
  // npos when there is none.
  std::size_t Find(const unsigned char* s, std::size_t len) const {
    const std::size_t n = needle.size();
    if (len < n) return std::string_view::npos;
    std::size_t i = 0;
#ifdef PELTO_SEARCH_AVX2
    if (HaveAvx2()) i = FindAvx2(s, len);
#endif
#if defined(__SSE2__)
    if (i + n - 1 + 16 <= len) i = FindSse2(s, len, i);
#endif
    for (; i + n <= len; ++i)
      if (Pair(s + i) && Agrees(s + i)) return i;
    return std::string_view::npos;
  }

 private:
#if defined(__SSE2__)
  // Runs whole 16-byte blocks from i on and gives the first candidate, or
  // where the blocks end (fewer than 16 places left).
  std::size_t FindSse2(const unsigned char* s, std::size_t len, std::size_t i) const {
    const std::size_t last = needle.size() - 1;
    const __m128i B1 = _mm_set1_epi8(static_cast<char>(b1)), O1 = _mm_set1_epi8(static_cast<char>(or1));
    const __m128i B2 = _mm_set1_epi8(static_cast<char>(b2)), O2 = _mm_set1_epi8(static_cast<char>(or2));
    for (; i + last + 16 <= len; i += 16) {
      const __m128i a = _mm_or_si128(_mm_loadu_si128(reinterpret_cast<const __m128i*>(s + i + off1)), O1);
      const __m128i b = _mm_or_si128(_mm_loadu_si128(reinterpret_cast<const __m128i*>(s + i + off2)), O2);
      unsigned m = static_cast<unsigned>(_mm_movemask_epi8(_mm_and_si128(_mm_cmpeq_epi8(a, B1), _mm_cmpeq_epi8(b, B2))));
      while (m) {
        const std::size_t k = i + static_cast<std::size_t>(__builtin_ctz(m));
        if (Agrees(s + k)) return k;
        m &= m - 1;
      }
    }
    return i;
  }
#endif
#ifdef PELTO_SEARCH_AVX2
  static bool HaveAvx2() {
    static const bool have = __builtin_cpu_supports("avx2");
    return have;
  }
  // The same 64 bytes at a time; gives a candidate or where it stopped
  // (fewer than 64 places left), for the 16-byte loop to go on from.
  __attribute__((target("avx2"))) std::size_t FindAvx2(const unsigned char* s, std::size_t len) const {
    const std::size_t last = needle.size() - 1;
    const __m256i B1 = _mm256_set1_epi8(static_cast<char>(b1)), O1 = _mm256_set1_epi8(static_cast<char>(or1));
    const __m256i B2 = _mm256_set1_epi8(static_cast<char>(b2)), O2 = _mm256_set1_epi8(static_cast<char>(or2));
    const unsigned char* p1 = s + off1;
    const unsigned char* p2 = s + off2;
    std::size_t i = 0;
    for (; i + last + 64 <= len; i += 64) {
      const __m256i a0 = _mm256_or_si256(_mm256_loadu_si256(reinterpret_cast<const __m256i*>(p1 + i)), O1);
      const __m256i a1 = _mm256_or_si256(_mm256_loadu_si256(reinterpret_cast<const __m256i*>(p1 + i + 32)), O1);
      const __m256i c0 = _mm256_or_si256(_mm256_loadu_si256(reinterpret_cast<const __m256i*>(p2 + i)), O2);
      const __m256i c1 = _mm256_or_si256(_mm256_loadu_si256(reinterpret_cast<const __m256i*>(p2 + i + 32)), O2);
      const __m256i m0 = _mm256_and_si256(_mm256_cmpeq_epi8(a0, B1), _mm256_cmpeq_epi8(c0, B2));
      const __m256i m1 = _mm256_and_si256(_mm256_cmpeq_epi8(a1, B1), _mm256_cmpeq_epi8(c1, B2));
      if (_mm256_testz_si256(_mm256_or_si256(m0, m1), _mm256_or_si256(m0, m1))) continue;
      std::uint64_t m = static_cast<std::uint32_t>(_mm256_movemask_epi8(m0)) |
                        (std::uint64_t{static_cast<std::uint32_t>(_mm256_movemask_epi8(m1))} << 32);
      while (m) {
        const std::size_t k = i + static_cast<std::size_t>(__builtin_ctzll(m));
        if (Agrees(s + k)) return k;
        m &= m - 1;
      }
    }
    return i;
  }
#endif
};

// A text that can be found in a line at all.
bool Searchable(std::string_view t) {
  return !t.empty() && t.size() <= kMaxLineBytes && t.find_first_of(std::string_view("\r\n\x1a", 3)) == std::string_view::npos;
}

}  // namespace

std::size_t FindCp932(std::string_view hay, std::string_view needle, bool ignoreCase) {
  if (needle.empty() || needle.size() > hay.size()) return std::string_view::npos;
  const auto* h = reinterpret_cast<const unsigned char*>(hay.data());
  for (std::size_t i = 0; i + needle.size() <= hay.size();) {
    if (MatchAt(hay, i, needle, ignoreCase)) return i;
    i += text::IsCp932Lead(h[i]) && i + 1 < hay.size() ? 2 : 1;
  }
  return std::string_view::npos;
}

// One message of the log, by the byte offset of its header line.
struct TLogSearch::Entry {
  std::int64_t Offset;
  std::int64_t FirstLine, LastLine;
  int Board, Mess;
};

// A stretch of the log in memory, read through a handle of its own.
class TLogSearch::Window {
 public:
  explicit Window(const std::string& osName) : name_(osName) {
    std::uint64_t size = 0;
    fd_ = OpenLogFile(osName, size);
    size_ = static_cast<std::int64_t>(size);
  }
  ~Window() { ::close(fd_); }
  Window(const Window&) = delete;
  Window& operator=(const Window&) = delete;

  std::int64_t Size() const { return size_; }
  std::int64_t End() const { return end_; }

  // Makes the bytes [from, to) available (to cut at the file's end, or where
  // the file turns out shorter) and gives a pointer to the byte at from.
  // Reads at least a chunk when it must read.
  const unsigned char* Need(std::int64_t from, std::int64_t to) {
    to = std::min(to, size_);
    // A read takes a chunk, or the rest of a shorter file.
    if (from < start_ || to > end_) Read(from, std::max(std::min(kChunk, size_ - from), to - from));
    return reinterpret_cast<const unsigned char*>(buf_.get()) + (from - start_);
  }

 private:
  void Read(std::int64_t from, std::int64_t count) {
    count = std::max<std::int64_t>(count, 0);
    if (cap_ < count || !buf_) {
      cap_ = std::max<std::int64_t>(count, 1);
      buf_.reset(new char[static_cast<std::size_t>(cap_)]);
    }
    std::int64_t got = 0;
    while (got < count) {
      const ssize_t r = ::pread(fd_, buf_.get() + got, static_cast<std::size_t>(count - got), from + got);
      if (r < 0) {
        if (errno == EINTR) continue;
        throw text::InOutError(errno, text::OsName{name_});
      }
      if (r == 0) break;
      got += r;
    }
    start_ = from;
    end_ = from + got;
    // A file that became shorter ends here.
    if (got < count) size_ = std::min(size_, end_);
  }

  std::string name_;
  int fd_ = -1;
  std::int64_t size_ = 0;
  std::unique_ptr<char[]> buf_;
  std::int64_t cap_ = 0;
  std::int64_t start_ = 0, end_ = 0;
};

// The entries of each board in the order of their offsets (a board's
// messages stand in the log in the order they were indexed, so each run is
// sorted already and merely checked), then the runs merged two by two. Equal
// offsets keep the board's and the message's order.
void TLogSearch::OrderByOffset(std::vector<Entry>& order, std::vector<std::size_t> runs) {
  auto less = [](const Entry& a, const Entry& b) { return a.Offset < b.Offset; };
  for (std::size_t r = 0; r + 1 < runs.size(); ++r)
    if (!std::is_sorted(order.begin() + static_cast<std::ptrdiff_t>(runs[r]),
                        order.begin() + static_cast<std::ptrdiff_t>(runs[r + 1]), less))
      std::stable_sort(order.begin() + static_cast<std::ptrdiff_t>(runs[r]),
                       order.begin() + static_cast<std::ptrdiff_t>(runs[r + 1]), less);
  std::vector<Entry> other(order.size());
  while (runs.size() > 2) {
    std::vector<std::size_t> merged{0};
    for (std::size_t r = 0; r + 1 < runs.size(); r += 2) {
      const auto from = order.begin() + static_cast<std::ptrdiff_t>(runs[r]);
      const auto mid = order.begin() + static_cast<std::ptrdiff_t>(runs[r + 1]);
      const auto to = r + 2 < runs.size() ? order.begin() + static_cast<std::ptrdiff_t>(runs[r + 2]) : mid;
      std::merge(from, mid, mid, to, other.begin() + static_cast<std::ptrdiff_t>(runs[r]), less);
      merged.push_back(r + 2 < runs.size() ? runs[r + 2] : runs[r + 1]);
    }
    order.swap(other);
    runs.swap(merged);
  }
}

TLogSearch::TLogSearch(const TLogMess& log, TSearchQuery query, HitFn onHit)
    : log_(log), query_(std::move(query)), onHit_(std::move(onHit)) {
  if (!Searchable(query_.Text) || (query_.Fields & sfAll) == 0) return;
  std::size_t total = 0;
  for (const auto& board : log.Boards) total += board->Messes.size();
  order_.reserve(total);
  std::vector<std::size_t> runs{0};
  for (std::size_t b = 0; b < log.Boards.size(); ++b) {
    const auto& msgs = log.Boards[b]->Messes;
    for (std::size_t m = 0; m < msgs.size(); ++m)
      order_.push_back({msgs[m].FirstOffset, static_cast<std::int64_t>(msgs[m].FirstLine),
                        static_cast<std::int64_t>(msgs[m].LastLine), static_cast<int>(b), static_cast<int>(m)});
    runs.push_back(order_.size());
  }
  OrderByOffset(order_, std::move(runs));
  for (std::size_t k = 0; k < order_.size(); ++k)
    if (query_.WholeLog || (log.Board && order_[k].Board == log.BoardIndex)) scope_.push_back(k);
  // Where the run of messages in scope that each one begins ends: the text
  // filter may look on to there without reading bytes of no interest.
  runEnd_.resize(scope_.size());
  std::int64_t size = -1;
  if (query_.Fields & (sfTitle | sfSender)) MarkFieldCandidates();
  searchText_ = (query_.Fields & sfText) != 0;
  if (searchText_ && !scope_.empty()) {
    win_ = std::make_unique<Window>(log.FileName());
    size = win_->Size();
  }
  for (std::size_t i = scope_.size(); i-- > 0;) {
    const std::size_t k = scope_[i];
    if (k + 1 >= order_.size()) runEnd_[i] = size;
    else if (i + 1 < scope_.size() && scope_[i + 1] == k + 1) runEnd_[i] = runEnd_[i + 1];
    else runEnd_[i] = order_[k + 1].Offset;
  }
}

void TLogSearch::MarkFieldCandidates() {
  const std::string_view needle = query_.Text;
  // A match in "ID handle" that holds the blank may span both: every
  // message is then looked at.
  const bool all = needle.find(' ') != std::string_view::npos;
  const Probe probe(needle, query_.IgnoreCase);
  fieldCand_.assign(log_.Boards.size(), {});
  for (std::size_t b = 0; b < log_.Boards.size(); ++b) {
    const TBoardTag& board = *log_.Boards[b];
    auto& marks = fieldCand_[b];
    marks.assign(board.Messes.size(), all ? 1 : 0);
    if (all) continue;
    // The texts (handle, title, ID) of every message, back to back in the
    // messages' order, are searched in one pass; otherwise message by
    // message.
    const char* cursor = board.Texts.data();
    bool packed = true;
    for (const TMessTag& m : board.Messes) {
      const std::size_t n = m.Handle().size() + m.Title().size() + m.ID().size();
      if (n == 0) continue;
      if (m.Handle().data() != cursor) {
        packed = false;
        break;
      }
      cursor += n;
    }
    if (packed) {
      const auto* base = reinterpret_cast<const unsigned char*>(board.Texts.data());
      const std::size_t len = static_cast<std::size_t>(cursor - board.Texts.data());
      std::size_t pos = 0, mi = 0, mEnd = 0;
      while (pos < len) {
        const std::size_t c = probe.Find(base + pos, len - pos);
        if (c == std::string_view::npos) break;
        const std::size_t at = pos + c;
        // The message whose texts hold the candidate's first byte.
        for (;; ++mi) {
          const TMessTag& m = board.Messes[mi];
          const std::size_t n = m.Handle().size() + m.Title().size() + m.ID().size();
          if (n == 0) continue;
          mEnd = static_cast<std::size_t>(m.Handle().data() - board.Texts.data()) + n;
          if (at < mEnd) break;
        }
        marks[mi] = 1;
        pos = mEnd;
      }
      continue;
    }
    for (std::size_t mi = 0; mi < board.Messes.size(); ++mi) {
      const TMessTag& m = board.Messes[mi];
      for (std::string_view f : {m.Handle(), m.Title(), m.ID()})
        if (probe.Find(reinterpret_cast<const unsigned char*>(f.data()), f.size()) != std::string_view::npos) marks[mi] = 1;
    }
  }
}

TLogSearch::~TLogSearch() = default;

void TLogSearch::Report(TSearchHit hit) {
  if (stopped_) return;
  ++hits_;
  if (onHit_) onHit_(hit);
}

bool TLogSearch::Step(std::size_t budgetBytes) {
  std::size_t budget = budgetBytes;
  while (!Finished() && budget > 0) {
    if (!Visit(budget)) break;
  }
  return Finished();
}

void TLogSearch::Run() {
  while (!Step(std::size_t{1} << 30)) {
  }
}

bool TLogSearch::Visit(std::size_t& budget) {
  const std::size_t k = scope_[next_];
  const Entry& e = order_[k];
  if (!inBody_) {
    budget -= std::min(budget, kFieldCost);
    const TMessTag& m = log_.Boards[static_cast<std::size_t>(e.Board)]->Messes[static_cast<std::size_t>(e.Mess)];
    if (!fieldCand_.empty() && fieldCand_[static_cast<std::size_t>(e.Board)][static_cast<std::size_t>(e.Mess)]) {
      TSearchHit hit;
      hit.BoardIndex = e.Board;
      hit.MessIndex = e.Mess;
      hit.MatchLen = query_.Text.size();
      // The fields in the order the message shows them: the sender in the
      // header line, then the title.
      if (query_.Fields & sfSender) {
        std::string sender = std::string(m.ID()) + " " + std::string(m.Handle());
        std::size_t pos = FindCp932(sender, query_.Text, query_.IgnoreCase);
        if (pos != std::string::npos) {
          hit.Field = sfSender;
          hit.Line = std::move(sender);
          hit.MatchPos = pos;
          Report(std::move(hit));
          ++next_;
          return true;
        }
      }
      if (query_.Fields & sfTitle) {
        std::size_t pos = FindCp932(m.Title(), query_.Text, query_.IgnoreCase);
        if (pos != std::string::npos) {
          hit.Field = sfTitle;
          hit.Line = m.Title();
          hit.MatchPos = pos;
          Report(std::move(hit));
          ++next_;
          return true;
        }
      }
    }
    bodyLines_ = e.LastLine - e.FirstLine - kHeaderLines;
    if (!searchText_ || bodyLines_ <= 0) {
      ++next_;
      return true;
    }
    regionEnd_ = k + 1 < order_.size() ? order_[k + 1].Offset : win_->Size();
    // No candidate before the one the filter found last: a message that
    // ends before it has none.
    const auto n = static_cast<std::int64_t>(query_.Text.size());
    if (e.Offset >= clearFrom_ && e.Offset <= clearTo_ && clearTo_ + n > regionEnd_) {
      ++next_;
      return true;
    }
    inBody_ = true;
    p_ = lineStart_ = crScan_ = e.Offset;
    lineIdx_ = -kHeaderLines;  // the text's first line is 0
  }
  if (!ScanBody(budget)) return false;
  inBody_ = false;
  ++next_;
  return true;
}

bool TLogSearch::CountLines(std::int64_t to) {
  while (crScan_ < to) {
    const unsigned char* s = win_->Need(crScan_, to);
    const std::int64_t len = std::min(to, win_->End()) - crScan_;
    if (len <= 0) {
      crScan_ = to;
      break;
    }
    const void* r = std::memchr(s, '\r', static_cast<std::size_t>(len));
    if (!r) {
      crScan_ += len;
      continue;
    }
    std::int64_t next = crScan_ + (static_cast<const unsigned char*>(r) - s) + 1;
    if (++lineIdx_ >= bodyLines_) return false;
    // An LF right after the CR belongs to the line end.
    const unsigned char* q = win_->Need(next, next + 1);
    if (next < win_->End() && *q == '\n') ++next;
    lineStart_ = crScan_ = next;
  }
  return true;
}

bool TLogSearch::ScanBody(std::size_t& budget) {
  const Probe probe(query_.Text, query_.IgnoreCase);
  const auto n = static_cast<std::int64_t>(query_.Text.size());
  // The filter may look past this message, up to the end of the run of
  // messages in scope and no further than the step's budget reaches; what
  // it finds there is kept for the messages after, the bytes it looked at
  // counted in this step.
  const std::int64_t runLimit = runEnd_[next_] < 0 ? win_->Size() : runEnd_[next_];
  while (!stopped_) {
    const std::int64_t limit =
        std::max(regionEnd_, std::min(runLimit, p_ + static_cast<std::int64_t>(std::min(budget, std::size_t{1} << 40))));
    if (p_ >= clearFrom_ && p_ < clearTo_) p_ = clearTo_;
    if (p_ + n > regionEnd_) return true;
    // The window holds the message from where its lines are counted (the
    // line counts need those bytes) to its end or a chunk on.
    const unsigned char* base =
        win_->Need(crScan_, std::min(regionEnd_, std::max(p_ + n, crScan_ + kChunk))) + (p_ - crScan_);
    const std::int64_t avail = std::min(limit, win_->End()) - p_;
    if (avail < n) return true;
    const std::size_t c = probe.Find(base, static_cast<std::size_t>(avail));
    const std::int64_t at = c == std::string_view::npos ? p_ + avail - (n - 1) : p_ + static_cast<std::int64_t>(c);
    // No candidate starts in [p_, at).
    clearFrom_ = p_;
    clearTo_ = at;
    if (at + n > regionEnd_) {
      // None in this message.
      budget -= std::min(budget, static_cast<std::size_t>(at - p_));
      return true;
    }
    if (c == std::string_view::npos) {
      // The message goes on past the bytes in memory: count its lines so
      // far, so that the lines need not be read again, and read on.
      if (!CountLines(at)) return true;
      budget -= std::min(budget, static_cast<std::size_t>(at - p_));
      p_ = at;
      if (budget == 0) return false;
      continue;
    }
    budget -= std::min(budget, static_cast<std::size_t>(at - p_) + 1);
    if (!CountLines(at)) return true;
    if (lineIdx_ < 0 || at + n > lineStart_ + kLine) {
      // In the header block, or past the 255 bytes a line shows.
      p_ = at + 1;
      continue;
    }
    const unsigned char* ls = win_->Need(lineStart_, lineStart_ + kLine);
    const std::int64_t lavail = std::min(win_->End(), lineStart_ + kLine) - lineStart_;
    if (lavail <= 0) return true;  // the file became shorter
    const void* cr = std::memchr(ls, '\r', static_cast<std::size_t>(lavail));
    const std::size_t llen =
        cr ? static_cast<std::size_t>(static_cast<const unsigned char*>(cr) - ls) : static_cast<std::size_t>(lavail);
    const std::string_view line(reinterpret_cast<const char*>(ls), llen);
    const std::size_t pos = FindCp932(line, query_.Text, query_.IgnoreCase);
    if (pos != std::string_view::npos) {
      TSearchHit hit;
      hit.BoardIndex = order_[scope_[next_]].Board;
      hit.MessIndex = order_[scope_[next_]].Mess;
      hit.Field = sfText;
      hit.Line.assign(line);
      hit.MatchPos = pos;
      hit.MatchLen = query_.Text.size();
      hit.LineNo = order_[scope_[next_]].FirstLine + kHeaderLines + lineIdx_;
      Report(std::move(hit));
      return true;
    }
    // Nothing in this line: on with the next one.
    p_ = std::max(at + 1, lineStart_ + static_cast<std::int64_t>(llen));
    if (budget == 0) return false;
  }
  return true;
}

}  // namespace logreader
