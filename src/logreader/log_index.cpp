#include "logreader/log_index.h"

#include <sched.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <condition_variable>
#include <cstring>
#include <exception>
#include <limits>
#include <mutex>
#include <optional>
#include <stdexcept>
#include <thread>
#include <unordered_map>

#include "logreader/line_class.h"
#include "logreader/log_text.h"
#include "text/bytes.h"
#include "text/cp932.h"
#include "text/errors.h"
#include "text/file_path.h"

namespace logreader {

namespace {

// "《 気軽な伝言板 》", the free-post heading, as the whole line.
const std::string& FreePostMarker() {
  static const std::string m = text::L("《 気軽な伝言板 》");
  return m;
}
// "日付が": a line of the host's date scan begins with it.
const std::string& DateScanMarker() {
  static const std::string m = text::L("日付が");
  return m;
}
// "検索": in a date-scan line it marks the end of the scan.
const std::string& SearchWord() {
  static const std::string m = text::L("検索");
  return m;
}

// The first bytes of every line the indexing pass acts on besides status
// lines: the header and prompt markers, the free-post heading, the date-scan
// lines. Lines that begin otherwise and hold no status word are passed over
// unread.
struct IndexFirstBytes {
  LogText::LineStarts Starts;
  IndexFirstBytes() {
    auto add = [this](std::string_view m) { Starts.Add(static_cast<unsigned char>(m[0]), static_cast<unsigned char>(m[1])); };
    for (const detail::PrefixRule& r : detail::kPrefixRules) add(std::string_view(r.Marker, r.Len));
    add(FreePostMarker());
    add(DateScanMarker());
  }
};

bool StartsWith(std::string_view s, std::string_view prefix) {
  return s.size() >= prefix.size() && s[0] == prefix[0] && std::memcmp(s.data(), prefix.data(), prefix.size()) == 0;
}

// ReadPos while the reader's position is not known (a pass stopped half-way):
// the next retrieval rewinds.
constexpr std::int64_t kUnknownReadPos = std::numeric_limits<std::int64_t>::max();

// Header fields are cut out as views of the lines; only what the index
// keeps is copied.

// 1-based position of sub in s, 0 when absent (text::Pos on views).
int PosV(std::string_view sub, std::string_view s) {
  auto p = s.find(sub);
  return p == std::string_view::npos ? 0 : static_cast<int>(p) + 1;
}
// count bytes of s from the 1-based index (text::Copy on views).
std::string_view CopyV(std::string_view s, long index, long count) {
  if (index < 1) index = 1;
  if (count <= 0 || static_cast<std::size_t>(index) > s.size()) return {};
  return s.substr(static_cast<std::size_t>(index - 1), static_cast<std::size_t>(count));
}
std::string_view CopyFromV(std::string_view s, long index) {
  if (index < 1) index = 1;
  if (static_cast<std::size_t>(index) > s.size()) return {};
  return s.substr(static_cast<std::size_t>(index - 1));
}
std::string_view CutV(std::string_view s, std::size_t n) { return s.substr(0, n < s.size() ? n : s.size()); }

// Sender ID and handle of a header line.
struct Sender {
  std::string_view ID, Handle;
};
Sender SenderOf(std::string_view line, bool mail) {
  int p = PosV("from: ", line);
  std::string_view r = CopyFromV(line, p + 6);
  int q = PosV(" ", r);
  Sender s;
  s.ID = q > 1 ? r.substr(0, static_cast<std::size_t>(q - 1)) : std::string_view();
  r = CopyFromV(r, q + 1);
  if (mail) {
    int t = PosV("to:", r);
    r = t > 0 ? r.substr(0, static_cast<std::size_t>(t - 1)) : std::string_view();
  }
  s.Handle = CutV(r, 255);
  return s;
}

std::string_view TitleOf(std::string_view titleLine) { return CutV(CopyFromV(titleLine, 6), 80); }

// The number a title replies to: "Re:(15)..." gives 15. A text that is not
// an integer, or one outside the 16-bit range, gives 0.
std::int32_t ReplyNumber(std::string_view title) {
  if (PosV("Re:", title) == 0) return 0;
  int q = PosV(")", title);
  if (q <= 5) return 0;
  return text::ParseIntText16(CopyV(title, 5, q - 5)).value_or(0);
}

}  // namespace

// The index being built by one pass over the log.
struct TLogMess::Builder {
  TLogMess& Log;
  std::unordered_map<std::int32_t, TBoardTag*> ByNumber;
  TBoardTag* Last = nullptr;  // board of the message created last
  std::int32_t Headers = 0;
  std::int32_t Mails = 0;

  explicit Builder(TLogMess& log) : Log(log) {}

  // Counts and indexes of messages are 32-bit, and a mail's number is 10000
  // plus its running number: a log with more messages than that stops with
  // a clear error (no real log comes near it; memory runs out long before).
  void CountHeader() {
    if (Headers >= std::numeric_limits<std::int32_t>::max() - 10000)
      throw text::InOutError(text::L("メッセージが多すぎます"), text::OsName{Log.fileName_}, EOVERFLOW);
    ++Headers;
  }

  // The message gets a new record with these texts in the board with that
  // number; a new board takes the name text.
  TMessTag& AddMess(std::int32_t boardNo, std::string_view nameText, std::string_view title, Sender from) {
    TBoardTag* b = nullptr;
    if (Last && Last->BoardNo == boardNo) {
      b = Last;
    } else {
      auto it = ByNumber.find(boardNo);
      if (it != ByNumber.end()) {
        b = it->second;
      } else {
        auto nb = std::make_unique<TBoardTag>();
        nb->BoardNo = boardNo;
        nb->BoardName = text::Cut(nameText, 80);
        b = nb.get();
        Log.Boards.push_back(std::move(nb));
        ByNumber.emplace(boardNo, b);
      }
    }
    Last = b;
    return b->AddMess(title, from.ID, from.Handle);
  }

  // A board message's header block: header line, section line, title line.
  void BoardMessage(std::string_view head, std::string_view section, std::string_view title,
                    std::int64_t line, std::int64_t offset) {
    CountHeader();
    int p = PosV("Section", section);
    std::string_view two = CopyV(section, p + 8, 2);
    char num[2];
    std::size_t len = 0;
    bool colonRemoved = false;
    for (char c : two) {
      if (c == ':' && !colonRemoved)
        colonRemoved = true;
      else
        num[len++] = c;
    }
    std::int16_t boardNo = text::IntText16(std::string_view(num, len));
    const std::int32_t messNo = text::IntText16(CopyV(head, 11, 4));
    const std::string_view titleText = TitleOf(title);
    TMessTag& m = AddMess(boardNo, CopyV(section, p + 8, 36), titleText, SenderOf(head, false));
    m.FirstLine = line;
    m.FirstOffset = offset;
    m.MessNo = messNo;
    m.ResNo = ReplyNumber(titleText);
  }

  // A mail's header block: header line, a line not looked at, title line.
  void Mail(std::string_view head, std::string_view title, std::int64_t line, std::int64_t offset) {
    CountHeader();
    ++Mails;
    TMessTag& m = AddMess(0, "Mail", TitleOf(title), SenderOf(head, true));
    m.FirstLine = line;
    m.FirstOffset = offset;
    m.MessNo = 10000 + Mails;
  }
};

// ---- boards --------------------------------------------------------------------

TBoardTag::TBoardTag(const TBoardTag& other)
    : BoardNo(other.BoardNo), BoardName(other.BoardName), Messes(other.Messes), Texts(other.Texts),
      TreeKeys(other.TreeKeys) {
  for (TMessTag& m : Messes)
    if (m.TextSize() > 0) m.texts_ = Texts.data() + (m.texts_ - other.Texts.data());
}

TBoardTag& TBoardTag::operator=(const TBoardTag& other) {
  if (this != &other) *this = TBoardTag(other);
  return *this;
}

void TBoardTag::MoveTexts(std::size_t capacity) {
  std::vector<char> moved;
  moved.reserve(capacity);
  moved.assign(Texts.begin(), Texts.end());
  for (TMessTag& m : Messes)
    if (m.TextSize() > 0) m.texts_ = moved.data() + (m.texts_ - Texts.data());
  Texts.swap(moved);
}

const char* TBoardTag::PutTexts(std::string_view handle, std::string_view title, std::string_view id) {
  const std::size_t size = handle.size() + title.size() + id.size();
  if (size == 0) return "";
  if (Texts.capacity() - Texts.size() < size) MoveTexts(std::max<std::size_t>(2 * Texts.capacity(), Texts.size() + size + 256));
  const std::size_t at = Texts.size();
  Texts.insert(Texts.end(), handle.begin(), handle.end());
  Texts.insert(Texts.end(), title.begin(), title.end());
  Texts.insert(Texts.end(), id.begin(), id.end());
  return Texts.data() + at;
}

void TBoardTag::Place(TMessTag& m, std::string_view handle, std::string_view title, std::string_view id) {
  handle = CutV(handle, 255);
  title = CutV(title, 255);
  id = CutV(id, 255);
  // A move of the texts while they are put points every message there at
  // the moved bytes; m's then gets its new ones.
  m.texts_ = PutTexts(handle, title, id);
  m.handleSize_ = static_cast<std::uint8_t>(handle.size());
  m.titleSize_ = static_cast<std::uint8_t>(title.size());
  m.idSize_ = static_cast<std::uint8_t>(id.size());
}

TMessTag& TBoardTag::AddMess(std::string_view title, std::string_view id, std::string_view handle) {
  TMessTag& m = Messes.emplace_back();
  m.Index = Count() - 1;
  Place(m, handle, title, id);
  return m;
}

void TBoardTag::SetTexts(TMessTag& m, std::string_view title, std::string_view id, std::string_view handle) {
  if (std::none_of(Messes.begin(), Messes.end(), [&m](const TMessTag& x) { return &x == &m; }))
    throw std::invalid_argument("SetTexts: the message is not one of the board's");
  // Copies first: the new texts may be views of the old ones, which a move
  // of the texts would leave behind.
  const std::string t(CutV(title, 255)), i(CutV(id, 255)), h(CutV(handle, 255));
  // The old bytes stay where they are, so the texts are no longer in the
  // messages' order.
  TreeKeys.clear();
  Place(m, h, t, i);
}

void TBoardTag::ShrinkTexts() {
  if (Texts.capacity() > Texts.size()) MoveTexts(Texts.size());
  Messes.shrink_to_fit();
}

namespace detail {

namespace {

constexpr std::uint64_t kDefaultChunk = std::uint64_t{8} << 20;
constexpr std::uint64_t kDefaultParallelMin = std::uint64_t{256} << 20;
constexpr unsigned kMaxThreads = 6;
std::atomic<std::uint64_t> g_chunk{0}, g_parallelMin{0};
std::atomic<unsigned> g_threads{0};
std::atomic<int> g_fallbacks{0};

// A growing byte buffer that is never cleared to zeros.
struct ReadBuf {
  std::unique_ptr<char[]> Data;
  std::size_t Cap = 0, Size = 0;
  void Reserve(std::size_t n) {
    if (n <= Cap) return;
    // 64 spare bytes: the CR scan reads whole blocks.
    const std::size_t cap = std::max(n, Cap * 2);
    std::unique_ptr<char[]> bigger(new char[cap + 64]);
    if (Size) std::memcpy(bigger.get(), Data.get(), Size);
    Data.swap(bigger);
    Cap = cap;
  }
};

// Reads [from, to) of the file onto the end of buf; the bytes got.
std::size_t ReadAt(int fd, const std::string& name, std::uint64_t from, std::uint64_t to, ReadBuf& buf) {
  buf.Reserve(buf.Size + static_cast<std::size_t>(to - from));
  std::size_t got = 0;
  while (got < to - from) {
    const ssize_t r = ::pread(fd, buf.Data.get() + buf.Size + got, static_cast<std::size_t>(to - from) - got,
                              static_cast<off_t>(from + got));
    if (r < 0) {
      if (errno == EINTR) continue;
      throw text::InOutError(errno, name);
    }
    if (r == 0) break;
    got += static_cast<std::size_t>(r);
  }
  buf.Size += got;
  return got;
}

// Whether a status word's first two bytes begin at byte 47 or later of the
// line (cut at 255 bytes), the second byte within it.
bool HasLateStatusPair(const unsigned char* u, std::size_t cut) {
  std::size_t i = 47;
#if defined(__SSE2__)
  for (; i + 17 <= cut; i += 16)
    if (StatusPairMask(u + i)) return true;
#endif
  for (; i + 1 < cut; ++i)
    if (IsStatusPair(u + i)) return true;
  return false;
}

// Piece k of the file, nominally bytes [k * size, (k + 1) * size): it
// begins after the first CR at or after its nominal start - 1 (and the LF
// after that CR), and ends where piece k + 1 begins, so that the pieces
// split the text at line ends. Reads and scans its lines.
void ScanChunk(int fd, const std::string& name, std::uint64_t k, std::uint64_t chunk, std::uint64_t size,
               const LogText::LineStarts& starts, ReadBuf& buf, ChunkLines& out) {
  const std::uint64_t a = k * chunk, bnom = std::min(size, a + chunk);
  const std::uint64_t from = a == 0 ? 0 : a - 1;
  buf.Size = 0;
  ReadAt(fd, name, from, std::min(size, bnom + 1), buf);
  // The bytes [from, from + buf.Size) are in buf; more are read on demand.
  auto byteAt = [&](std::uint64_t pos) -> int {
    while (pos >= from + buf.Size) {
      const std::uint64_t have = from + buf.Size;
      if (have >= size) return -1;
      if (ReadAt(fd, name, have, std::min(size, have + (std::uint64_t{1} << 20)), buf) == 0) return -1;
    }
    return static_cast<unsigned char>(buf.Data[static_cast<std::size_t>(pos - from)]);
  };
  // After the first CR at or after pos (and its LF); size when none.
  auto lineStartAfter = [&](std::uint64_t pos) -> std::uint64_t {
    for (std::uint64_t q = pos;; ++q) {
      const int c = byteAt(q);
      if (c < 0) return size;
      if (c == '\r') return byteAt(q + 1) == '\n' ? q + 2 : q + 1;
    }
  };
  std::uint64_t start = a == 0 ? 0 : lineStartAfter(a - 1);
  std::uint64_t end = bnom >= size ? size : lineStartAfter(bnom - 1);
  out = ChunkLines{};
  if (start < end) byteAt(end - 1);  // the whole piece in buf
  // A file that became shorter while it is read ends where the bytes end.
  end = std::min(end, from + buf.Size);
  start = std::min(start, end);
  out.End = end;
  if (start >= end) return;
  const char* t = buf.Data.get() + (start - from);
  std::size_t len = static_cast<std::size_t>(end - start);
  if (const void* z = std::memchr(t, 0x1a, len)) {
    len = static_cast<std::size_t>(static_cast<const char*>(z) - t);
    out.Ended = true;
  }
  const bool textEnds = out.Ended || end >= size;
  int follow = 0;  // lines still to keep after a header-like line
  std::int64_t rel = 0;
  // The CRs of the piece, 64 bytes at a time.
  std::size_t base = 0;
  std::uint64_t crs = 0;
  auto loadCrs = [&](std::size_t at) {
    base = at;
    crs = 0;
    const std::size_t n = len - at < 64 ? len - at : 64;
#if defined(__SSE2__)
    if (n == 64) {
      const __m128i cr = _mm_set1_epi8('\r');
      for (int q = 0; q < 4; ++q)
        crs |= std::uint64_t{static_cast<unsigned>(_mm_movemask_epi8(
                   _mm_cmpeq_epi8(_mm_loadu_si128(reinterpret_cast<const __m128i*>(t + at + 16 * q)), cr)))}
               << (16 * q);
      return;
    }
#endif
    for (std::size_t q = 0; q < n; ++q)
      if (t[at + q] == '\r') crs |= std::uint64_t{1} << q;
  };
  if (len > 0) loadCrs(0);
  // The next CR at or after s, or len.
  auto nextCr = [&](std::size_t s) -> std::size_t {
    if (s >= base + 64) loadCrs(s & ~std::size_t{63});
    for (;;) {
      const std::uint64_t m = s > base ? crs & (~std::uint64_t{0} << (s - base)) : crs;
      if (m) return base + static_cast<std::size_t>(__builtin_ctzll(m));
      if (base + 64 >= len) return len;
      loadCrs(base + 64);
    }
  };
  for (std::size_t s = 0; s < len; ++rel) {
    const std::size_t e = nextCr(s);
    const bool cr = e < len;
    const std::size_t lineLen = e - s;
    const std::size_t cut = lineLen < kMaxLineBytes ? lineLen : kMaxLineBytes;
    const auto* u = reinterpret_cast<const unsigned char*>(t + s);
    bool marked = !cr && textEnds;  // the last line of the text is always read
    if (cut >= 4 && !marked) marked = starts.Has(u[0], u[1]) || (cut > 48 && HasLateStatusPair(u, cut));
    if (marked || follow > 0 || rel < 2) {
      ChunkLines::Line l;
      l.Rel = rel;
      l.Offset = static_cast<std::int64_t>(start + s);
      l.TextOff = out.Text.size();
      l.Len = static_cast<std::uint32_t>(cut);
      l.Marked = marked;
      out.Text.append(t + s, cut);
      out.Lines.push_back(l);
      if (follow > 0) --follow;
      if (marked) {
        const TLineClass c = ClassifyLine(std::string_view(t + s, cut));
        if (c != lcText && c < lcStatus) follow = 2;
      }
    }
    if (!cr) {
      ++rel;
      break;
    }
    s = e + 1;
    if (s < len && t[s] == '\n') ++s;
  }
  out.Count = rel;
}

unsigned CpuCount() {
  cpu_set_t set;
  CPU_ZERO(&set);
  if (sched_getaffinity(0, sizeof set, &set) == 0) return static_cast<unsigned>(CPU_COUNT(&set));
  const unsigned n = std::thread::hardware_concurrency();
  return n ? n : 1;
}

}  // namespace

unsigned LoadThreads(std::uint64_t fileSize, std::int64_t leadingLines) {
  const std::uint64_t min = g_parallelMin.load() ? g_parallelMin.load() : kDefaultParallelMin;
  if (leadingLines != 0 || fileSize < min) return 1;
  unsigned n = std::min(CpuCount(), kMaxThreads);
  if (const unsigned cap = g_threads.load()) n = std::min(n, cap);
  return std::max(n, 1u);
}

void SetParallelLoad(std::uint64_t chunkBytes, std::uint64_t minFileSize, unsigned threads) {
  g_chunk = chunkBytes;
  g_parallelMin = minFileSize;
  g_threads = threads;
}

int ParallelFallbacks() { return g_fallbacks.load(); }

// Scans the pieces of the file on `threads` worker threads and hands them to
// join in their order on the calling thread; false when join refused one
// (the caller then makes one pass). Errors of a worker (the file cannot be
// read) are thrown here when their piece's turn comes.
bool ParallelLines(const std::string& name, std::uint64_t size, unsigned threads, const LogText::LineStarts& starts,
                   const std::function<bool(const ChunkLines&)>& join) {
  const std::uint64_t chunk = g_chunk.load() ? g_chunk.load() : kDefaultChunk;
  const std::size_t count = size == 0 ? 0 : static_cast<std::size_t>((size + chunk - 1) / chunk);
  std::mutex m;
  std::condition_variable cv;
  std::vector<std::unique_ptr<ChunkLines>> ready(count);
  std::vector<std::exception_ptr> errors(count);
  std::size_t claimed = 0, joined = 0;
  bool stop = false;
  const std::size_t window = std::size_t{threads} * 2;
  auto work = [&] {
    int fd = -1;
    ReadBuf buf;
    for (;;) {
      std::size_t k;
      {
        std::unique_lock<std::mutex> lock(m);
        cv.wait(lock, [&] { return stop || claimed >= count || claimed < joined + window; });
        if (stop || claimed >= count) break;
        k = claimed++;
      }
      auto piece = std::make_unique<ChunkLines>();
      std::exception_ptr error;
      try {
        if (fd < 0) {
          std::uint64_t ignored = 0;
          fd = OpenLogFile(name, ignored);
        }
        ScanChunk(fd, name, k, chunk, size, starts, buf, *piece);
      } catch (...) {
        error = std::current_exception();
      }
      {
        std::lock_guard<std::mutex> lock(m);
        ready[k] = std::move(piece);
        errors[k] = error;
      }
      cv.notify_all();
    }
    if (fd >= 0) ::close(fd);
  };
  std::vector<std::thread> pool;
  struct Stopper {
    std::mutex& m;
    std::condition_variable& cv;
    bool& stop;
    std::vector<std::thread>& pool;
    ~Stopper() {
      {
        std::lock_guard<std::mutex> lock(m);
        stop = true;
      }
      cv.notify_all();
      for (auto& t : pool) t.join();
    }
  } stopper{m, cv, stop, pool};
  for (unsigned i = 0; i < threads; ++i) pool.emplace_back(work);
  for (std::size_t k = 0; k < count; ++k) {
    std::unique_ptr<ChunkLines> piece;
    {
      std::unique_lock<std::mutex> lock(m);
      cv.wait(lock, [&] { return ready[k] != nullptr; });
      if (errors[k]) std::rethrow_exception(errors[k]);
      piece = std::move(ready[k]);
      joined = k + 1;
    }
    cv.notify_all();
    if (!join(*piece)) {
      ++g_fallbacks;
      return false;
    }
    if (piece->Ended) break;
  }
  return true;
}

}  // namespace detail

TLogMess::TLogMess() : logText_(std::make_unique<LogText>()) {}

TLogMess::~TLogMess() = default;

void TLogMess::DropIndex() {
  Boards.clear();
  NewBoardList.clear();
  MessCount = MailCount = BoardCount = BoardIndex = MessOffset = 0;
  Board = nullptr;
  Mess = nullptr;
}

void TLogMess::Clear() {
  DropIndex();
  if (logOpened_) logText_->Close();
  logOpened_ = false;
  FreePost = false;
  readPos_ = 0;
}

std::int16_t TLogMess::CurBoardNo() const { return Board ? static_cast<std::int16_t>(Board->BoardNo) : 0; }

TLogMess::LoadResult TLogMess::LoadLog(const std::string& fileName) {
  Clear();
  fileName_ = fileName;
  // A directory is no log file: it is reported like a missing one (the
  // newest-log search names the bare log directory when nothing matches).
  if (!text::OsFileExists(fileName) || text::OsIsDirectory(fileName)) return LoadResult::NotFound;
  logText_->Open(fileName);
  logOpened_ = true;
  readPos_ = kUnknownReadPos;

  // One pass does the work of the counting pass and of the indexing pass:
  // every line is checked for the free-post heading (the counting pass sees
  // all lines), and the index follows the header blocks. The counting pass
  // finds a header exactly when the indexing pass does, since the first
  // header of the log is never inside another header block.
  const std::string& freeMarker = FreePostMarker();
  const std::string& dateMarker = DateScanMarker();
  const std::string& searchWord = SearchWord();
  std::optional<Builder> builder;
  builder.emplace(*this);
  Builder& b = *builder;
  LogText& r = *logText_;
  std::int64_t n = 0;
  bool dateScan = false;
  bool open = false;         // a message is open
  TMessTag* last = nullptr;  // the message created last (valid until the next header)
  // A header block in progress: its header line and the lines still to come.
  TLineClass blockKind = lcText;
  int blockLeft = 0;
  std::string head, section;
  std::int64_t headLine = 0;
  std::int64_t headOffset = 0;
  std::optional<text::ConvertError> failed;

  auto finishBlock = [&](std::string_view title) {
    try {
      if (blockKind == lcMessHead)
        b.BoardMessage(head, section, title, headLine, headOffset);
      else
        b.Mail(head, title, headLine, headOffset);
      last = &b.Last->Messes.back();
    } catch (const text::ConvertError& e) {
      failed = e;
    }
  };

  // Progress: once before the first read and once after each chunk.
  const std::uint64_t total = r.FileSize();
  std::uint64_t reported = 0;
  auto report = [&](std::uint64_t done) {
    reported = done;
    Progress(std::min(done, total), total);
  };
  static const IndexFirstBytes kFirstBytes;
  // One line of the pass (n already counts it).
  auto process = [&](std::string_view line, std::int64_t offset) {
    if (line.size() == freeMarker.size() && std::memcmp(line.data(), freeMarker.data(), line.size()) == 0)
      FreePost = true;
    if (failed) return;  // the counting pass still reads to the end
    if (blockLeft == 2) {
      section.assign(line);
      blockLeft = 1;
      return;
    }
    if (blockLeft == 1) {
      blockLeft = 0;
      finishBlock(line);
      return;
    }
    if (StartsWith(line, dateMarker)) dateScan = line.find(searchWord) == std::string_view::npos;
    TLineClass c = ClassifyLine(line);
    if (c == lcText) return;
    if (open) last->LastLine = n - 1;
    if (c >= lcStatus) {
      open = false;
      if (c == lcStatus && dateScan) {
        std::string entry(line);
        TrimBoardLine(entry);
        NewBoardList.push_back(std::move(entry));
      }
      return;
    }
    open = true;
    blockKind = c;
    blockLeft = 2;
    head.assign(line);
    headLine = n;
    headOffset = offset;
  };
  try {
    if (Progress) report(0);
    const unsigned threads = detail::LoadThreads(total, leadingLines_);
    bool parallel = false;
    if (threads > 1) {
      parallel = detail::ParallelLines(
          fileName, r.FileSize(), threads, kFirstBytes.Starts,
          [&](const detail::ChunkLines& chunk) {
            const std::int64_t base = n;
            for (const detail::ChunkLines::Line& l : chunk.Lines) {
              if (blockLeft == 0 && !l.Marked) continue;
              const std::int64_t no = base + l.Rel + 1;
              // A line of a header block must be the line right after the
              // one before.
              if (blockLeft > 0 && no != n + 1) return false;
              n = no;
              process(std::string_view(chunk.Text.data() + l.TextOff, l.Len), l.Offset);
            }
            n = base + chunk.Count;
            if (Progress) report(chunk.End);
            return true;
          });
      if (!parallel) {
        // Back to the start for one pass.
        DropIndex();
        builder.emplace(*this);
        n = 0;
        dateScan = open = false;
        last = nullptr;
        blockKind = lcText;
        blockLeft = 0;
        failed.reset();
        FreePost = false;
        r.Seek(0);
      }
    }
    while (!parallel && !r.Eof()) {
      if (Progress && r.BytesRead() != reported) report(r.BytesRead());
      if (blockLeft == 0) {
        n += r.SkipPlainLines(kFirstBytes.Starts);
        if (r.Eof()) break;
      }
      std::int64_t offset = r.Offset();
      std::string_view line = r.ReadLine();
      ++n;
      process(line, offset);
    }
    // The text ended inside a header block: its missing lines read as empty
    // lines and are counted.
    if (!failed && blockLeft > 0) {
      if (blockLeft == 2) {
        section.clear();
        ++n;
      }
      ++n;
      blockLeft = 0;
      finishBlock(std::string_view());
    }
    if (Progress) Progress(total, total);
  } catch (...) {
    DropIndex();
    throw;
  }
  readPos_ = n;
  if (failed) {
    DropIndex();
    throw *failed;
  }
  if (b.Headers == 0) {
    // No header: the indexing pass does not run, so nothing is collected.
    DropIndex();
    return LoadResult::NoMessage;
  }
  if (open) last->LastLine = n;
  MessCount = b.Headers;
  MailCount = b.Mails;
  // Board numbers are unique, so any sort gives the order of the exchange
  // sort: ascending numbers, the mail board (0) before the sections.
  std::sort(Boards.begin(), Boards.end(),
            [](const std::unique_ptr<TBoardTag>& x, const std::unique_ptr<TBoardTag>& y) {
              return x->BoardNo < y->BoardNo;
            });
  for (auto& board : Boards) {
    board->ShrinkTexts();
    board->PackTree();
  }
  BoardCount = static_cast<std::int32_t>(Boards.size());
  BoardIndex = 0;
  MessOffset = 0;
  Board = Boards.front().get();
  Mess = &Board->Messes.front();
  return LoadResult::Indexed;
}

bool TLogMess::SetBoard(int index) {
  if (index < 0 || index > BoardCount - 1) return false;
  std::int32_t offset = 0;
  for (int i = 0; i < index; ++i) offset += Boards[static_cast<std::size_t>(i)]->Count();
  MessOffset = offset;
  BoardIndex = index;
  Board = Boards[static_cast<std::size_t>(index)].get();
  Mess = Board->Messes.empty() ? nullptr : &Board->Messes.front();
  return true;
}

void TLogMess::SelectMess(int index) {
  if (!Board) return;
  if (index >= 0 && index <= Board->Count() - 1) Mess = &Board->Messes[static_cast<std::size_t>(index)];
}

void TLogMess::GetBoardNames(std::vector<std::string>& list) const {
  for (const auto& b : Boards) list.push_back(b->BoardName);
}

void TLogMess::Rewind() {
  readPos_ = kUnknownReadPos;
  // The descriptor of the log as indexed serves as long as the file stays
  // as it was.
  logText_->Reopen(fileName_);
  logOpened_ = true;
  readPos_ = 0;
}

void TLogMess::GetMessText(std::vector<std::string>& list) {
  GetMessText([&list](std::string_view line) { list.emplace_back(line); });
}

void TLogMess::GetMessText(const std::function<void(std::string_view)>& each) {
  if (!Mess) return;
  const TMessTag& m = *Mess;
  std::int64_t k;
  if (m.FirstLine - 1 < readPos_) {
    Rewind();
    k = 1;
  } else {
    k = readPos_ + 1;
  }
  LogText& r = *logText_;
  readPos_ = kUnknownReadPos;
  if (k < m.FirstLine) {
    // Going to the header line directly is the same as skipping every line
    // before it.
    r.Seek(m.FirstOffset);
    k = m.FirstLine;
  }
  for (; k < m.LastLine; ++k) each(r.ReadLine());
  readPos_ = m.LastLine - 1;
}

namespace {

// Whether the line holds "FILE NEWS" or "FILENEWS": one search for "FILE".
bool IsFileNewsHeading(std::string_view line) {
  for (auto p = line.find("FILE"); p != std::string_view::npos; p = line.find("FILE", p + 1)) {
    const std::string_view rest = line.substr(p + 4);
    if (rest.substr(0, 4) == "NEWS" || rest.substr(0, 5) == " NEWS") return true;
  }
  return false;
}

}  // namespace

bool TStretchFinder::Feed(std::string_view line) {
  if (!collecting_) {
    collecting_ = fileNews_ ? IsFileNewsHeading(line) : line == FreePostMarker();
    return false;
  }
  if (ClassifyLine(line) >= 0) {
    collecting_ = false;
    return false;
  }
  return true;
}

void TLogMess::CollectStretches(const std::function<void(std::string_view)>& each, bool fileNews) {
  Rewind();
  readPos_ = kUnknownReadPos;
  readPos_ = CollectStretchLines(*logText_, fileNews, each);
}

std::int64_t CollectStretchLines(LogText& r, bool fileNews, const std::function<void(std::string_view)>& each) {
  std::int64_t lines = 0;
  TStretchFinder finder(fileNews);
  // Outside a free-post stretch only a line beginning like the heading
  // matters.
  static const auto kHeadingFirst = [] {
    LogText::LineStarts t;
    t.Add(static_cast<unsigned char>(FreePostMarker()[0]), static_cast<unsigned char>(FreePostMarker()[1]));
    return t;
  }();
  while (!r.Eof()) {
    if (!finder.Collecting() && !fileNews) {
      lines += r.SkipPlainLines(kHeadingFirst);
      if (r.Eof()) break;
    }
    std::string_view line = r.ReadLine();
    ++lines;
    if (finder.Feed(line)) each(line);
  }
  return lines;
}

void TLogMess::GetFreePost(const std::function<void(std::string_view)>& each) { CollectStretches(each, false); }

void TLogMess::GetFileNews(const std::function<void(std::string_view)>& each) { CollectStretches(each, true); }

void TLogMess::GetFreePost(std::vector<std::string>& list) {
  GetFreePost([&list](std::string_view line) { list.emplace_back(line); });
}

void TLogMess::GetFileNews(std::vector<std::string>& list) {
  GetFileNews([&list](std::string_view line) { list.emplace_back(line); });
}

}  // namespace logreader
