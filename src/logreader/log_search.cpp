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

// The needle's first and last bytes, with the case bit to set before
// comparing (letters only, when case does not count).
struct Probe {
  std::string_view needle;
  bool ignoreCase;
  unsigned char first, last, firstOr, lastOr;
  explicit Probe(std::string_view n, bool ic) : needle(n), ignoreCase(ic) {
    const auto f = static_cast<unsigned char>(n.front());
    const auto l = static_cast<unsigned char>(n.back());
    firstOr = ic && IsAsciiLetter(f) ? 0x20 : 0;
    lastOr = ic && IsAsciiLetter(l) ? 0x20 : 0;
    first = f | firstOr;
    last = l | lastOr;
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
  // The first position i (i + needle size <= len) at which the bytes agree;
  // npos when there is none.
  std::size_t Find(const unsigned char* s, std::size_t len) const {
    const std::size_t n = needle.size();
    if (len < n) return std::string_view::npos;
    const std::size_t lastAt = n - 1;
    std::size_t i = 0;
#if defined(__SSE2__)
    const __m128i F = _mm_set1_epi8(static_cast<char>(first));
    const __m128i L = _mm_set1_epi8(static_cast<char>(last));
    const __m128i FO = _mm_set1_epi8(static_cast<char>(firstOr));
    const __m128i LO = _mm_set1_epi8(static_cast<char>(lastOr));
    for (; i + lastAt + 16 <= len; i += 16) {
      const __m128i a = _mm_or_si128(_mm_loadu_si128(reinterpret_cast<const __m128i*>(s + i)), FO);
      const __m128i b = _mm_or_si128(_mm_loadu_si128(reinterpret_cast<const __m128i*>(s + i + lastAt)), LO);
      unsigned m = static_cast<unsigned>(_mm_movemask_epi8(_mm_and_si128(_mm_cmpeq_epi8(a, F), _mm_cmpeq_epi8(b, L))));
      while (m) {
        const std::size_t k = i + static_cast<std::size_t>(__builtin_ctz(m));
        if (Agrees(s + k)) return k;
        m &= m - 1;
      }
    }
#endif
    for (; i + lastAt < len; ++i) {
      if ((s[i] | firstOr) == first && (s[i + lastAt] | lastOr) == last && Agrees(s + i)) return i;
    }
    return std::string_view::npos;
  }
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

TLogSearch::TLogSearch(const TLogMess& log, TSearchQuery query, HitFn onHit)
    : log_(log), query_(std::move(query)), onHit_(std::move(onHit)) {
  if (!Searchable(query_.Text) || (query_.Fields & sfAll) == 0) return;
  for (std::size_t b = 0; b < log.Boards.size(); ++b) {
    const auto& msgs = log.Boards[b]->Messes;
    for (std::size_t m = 0; m < msgs.size(); ++m)
      order_.push_back({msgs[m].FirstOffset, static_cast<std::int64_t>(msgs[m].FirstLine),
                        static_cast<std::int64_t>(msgs[m].LastLine), static_cast<int>(b), static_cast<int>(m)});
  }
  std::sort(order_.begin(), order_.end(), [](const Entry& a, const Entry& b) { return a.Offset < b.Offset; });
  for (std::size_t k = 0; k < order_.size(); ++k)
    if (query_.WholeLog || (log.Board && order_[k].Board == log.BoardIndex)) scope_.push_back(k);
  searchText_ = (query_.Fields & sfText) != 0;
  if (searchText_ && !scope_.empty()) win_ = std::make_unique<Window>(log.FileName());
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
    bodyLines_ = e.LastLine - e.FirstLine - kHeaderLines;
    if (!searchText_ || bodyLines_ <= 0) {
      ++next_;
      return true;
    }
    inBody_ = true;
    regionEnd_ = k + 1 < order_.size() ? order_[k + 1].Offset : win_->Size();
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
  while (!stopped_) {
    if (p_ >= regionEnd_) return true;
    const unsigned char* base = win_->Need(p_, std::min(regionEnd_, p_ + kChunk));
    const std::int64_t avail = std::min(regionEnd_, win_->End()) - p_;
    if (avail < n) return true;
    const std::size_t c = probe.Find(base, static_cast<std::size_t>(avail));
    if (c == std::string_view::npos) {
      if (p_ + avail >= regionEnd_) {
        budget -= std::min(budget, static_cast<std::size_t>(avail));
        return true;
      }
      // The message goes on past the bytes in memory: count its lines so
      // far, so that the lines need not be read again, and read on.
      const std::int64_t np = p_ + avail - (n - 1);
      if (!CountLines(np)) return true;
      budget -= std::min(budget, static_cast<std::size_t>(np - p_));
      p_ = np;
      if (budget == 0) return false;
      continue;
    }
    const std::int64_t at = p_ + static_cast<std::int64_t>(c);
    budget -= std::min(budget, c + 1);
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
