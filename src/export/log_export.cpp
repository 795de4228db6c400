#include "export/log_export.h"

#include <fcntl.h>
#include <pthread.h>
#include <sched.h>
#include <signal.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <condition_variable>
#include <cerrno>
#include <cstring>
#include <exception>
#include <memory>
#include <mutex>
#include <optional>
#include <system_error>
#include <thread>
#include <unordered_map>
#include <vector>

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

#include "export/mail_format.h"
#include "export/message_key.h"
#include "logreader/line_class.h"
#include "logreader/log_text.h"
#include "logreader/outline.h"
#include "text/cp932.h"
#include "text/errors.h"
#include "text/file_path.h"

namespace logexport {

namespace {

using logreader::TBoardTag;
using logreader::TMessTag;

// The export is put together in pieces of about this many bytes of the
// log, by several threads where the machine has the cores.
constexpr std::int64_t kPieceBytes = std::int64_t{1} << 20;
// The first pieces are smaller (this, then twice as many bytes each until
// kPieceBytes), so that the sink has the first one early.
constexpr std::int64_t kFirstPieceBytes = std::int64_t{1} << 17;
// Threads that put pieces together at most, besides the caller's (which
// hands them to the sink: writes the file).
constexpr std::size_t kMaxWorkers = 6;

// The board's name without the number and colon its section text begins
// with, and without blanks at either end.
std::string_view BoardTitle(const TBoardTag& b) {
  std::string_view n = TrimBlanks(b.BoardName);
  std::size_t i = 0;
  while (i < n.size() && n[i] >= '0' && n[i] <= '9') ++i;
  if (i > 0 && i < n.size() && n[i] == ':') n.remove_prefix(i + 1);
  return TrimBlanks(n);
}

// The output being put together: a plain buffer, so that converting into
// it writes each byte once (a std::string would be filled on resize).
class OutBuf {
 public:
  // Makes room for `more` bytes after the end.
  void Reserve(std::size_t more) {
    if (len_ + more <= cap_) return;
    std::size_t cap = std::max(len_ + more, cap_ * 2);
    std::unique_ptr<char[]> grown(new char[cap]);  // not cleared: written before read
    if (len_) std::memcpy(grown.get(), buf_.get(), len_);
    buf_ = std::move(grown);
    cap_ = cap;
  }
  char* End() { return buf_.get() + len_; }
  void SetEnd(char* p) { len_ = static_cast<std::size_t>(p - buf_.get()); }
  OutBuf& operator+=(std::string_view s) {
    Reserve(s.size());
    if (!s.empty()) std::memcpy(End(), s.data(), s.size());
    len_ += s.size();
    return *this;
  }
  OutBuf& operator+=(char c) { return *this += std::string_view(&c, 1); }
  std::size_t size() const { return len_; }
  bool empty() const { return len_ == 0; }
  std::string_view view() const { return {buf_.get(), len_}; }
  void clear() { len_ = 0; }

 private:
  std::unique_ptr<char[]> buf_;
  std::size_t len_ = 0, cap_ = 0;
};

// References name the thread's first message and at most this many of the
// nearest ancestors (a long chain of replies would make the field
// unreasonably long; mail programs thread on the nearest ones).
constexpr std::size_t kNearestReferences = 9;

// The UTF-8 form of CP932 text for a header field.
std::string Utf8(std::string_view cp932) {
  std::string out;
  text::AppendCp932AsUtf8(out, cp932);
  return out;
}

// The first place of word (two bytes at least) in [p, p + n), or nullptr.
const char* FindWord(const char* p, std::size_t n, std::string_view word) {
  const std::size_t w = word.size();
  if (n < w) return nullptr;
  const std::size_t last = n - w;  // the last place the word may begin
  std::size_t i = 0;
#if defined(__SSE2__)
  // Sixteen places at a time, by the word's first and last bytes.
  const __m128i first = _mm_set1_epi8(word[0]), end = _mm_set1_epi8(word[w - 1]);
  for (; i + 16 <= last + 1; i += 16) {
    const __m128i a = _mm_loadu_si128(reinterpret_cast<const __m128i*>(p + i));
    const __m128i b = _mm_loadu_si128(reinterpret_cast<const __m128i*>(p + i + w - 1));
    unsigned m = static_cast<unsigned>(_mm_movemask_epi8(_mm_and_si128(_mm_cmpeq_epi8(a, first), _mm_cmpeq_epi8(b, end))));
    for (; m; m &= m - 1) {
      const std::size_t k = i + static_cast<std::size_t>(__builtin_ctz(m));
      if (std::memcmp(p + k + 1, word.data() + 1, w - 2) == 0) return p + k;
    }
  }
#endif
  for (; i <= last; ++i)
    if (p[i] == word[0] && std::memcmp(p + i + 1, word.data() + 1, w - 1) == 0) return p + i;
  return nullptr;
}

// The text of a log (up to its end: the end of the file or a 0x1A byte)
// read ahead in big chunks, to find the lines that hold a word without
// reading the log line by line.
class RawText {
 public:
  // Never waits on a named pipe put in the log's place: only a regular
  // file is read, as by the log reader.
  explicit RawText(const std::string& osName) : name_(osName) {
    std::uint64_t size = 0;
    fd_ = logreader::OpenLogFile(osName, size);
  }
  ~RawText() { ::close(fd_); }
  RawText(const RawText&) = delete;
  RawText& operator=(const RawText&) = delete;

  // The beginning of the first line at or after pos (the beginning of a
  // line) that holds the word, as the log reader cuts lines (at a CR, an LF
  // after it skipped); -1 when no line holds it.
  std::int64_t LineWithWord(std::int64_t pos, std::string_view word) {
    if (pos < base_ || pos >= base_ + Len()) {
      if (ended_ && pos >= base_ + Len()) return -1;
      Load(pos);
    }
    // No CR stands in [pos, base_) (the line that begins at pos may have
    // begun before the chunk).
    for (;;) {
      const char* b = buf_.data();
      const std::size_t floor = static_cast<std::size_t>(std::max(pos, base_) - base_);
      if (const char* hit = FindWord(b + floor, len_ - floor, word)) {
        const auto h = static_cast<std::size_t>(hit - b);
        const void* cr = ::memrchr(b + floor, '\r', h - floor);
        if (!cr) return pos;
        std::size_t start = static_cast<std::size_t>(static_cast<const char*>(cr) - b) + 1;
        if (b[start] == '\n') ++start;  // start <= h: within the chunk
        return base_ + static_cast<std::int64_t>(start);
      }
      if (ended_) return -1;
      // On with the next chunk: from the last CR (the line after it begins
      // there), else keeping the bytes a word may begin in.
      const void* cr = ::memrchr(b + floor, '\r', len_ - floor);
      if (cr) {
        const std::int64_t at = base_ + (static_cast<const char*>(cr) - b);
        Load(at);
        pos = at + 1;
        if (len_ > 1 && buf_[1] == '\n') ++pos;
      } else {
        Load(base_ + Len() - static_cast<std::int64_t>(word.size() - 1));
      }
    }
  }

 private:
  static constexpr std::size_t kChunk = std::size_t{4} << 20;

  std::int64_t Len() const { return static_cast<std::int64_t>(len_); }

  void Load(std::int64_t at) {
    buf_.resize(kChunk);
    std::size_t got = 0;
    while (got < kChunk) {
      const ssize_t n = ::pread(fd_, buf_.data() + got, kChunk - got, static_cast<off_t>(at) + static_cast<off_t>(got));
      if (n < 0 && errno == EINTR) continue;
      if (n < 0) throw text::InOutError(errno, text::OsName{name_});
      if (n == 0) break;
      got += static_cast<std::size_t>(n);
    }
    base_ = at;
    len_ = got;
    ended_ = got < kChunk;
    if (const void* z = std::memchr(buf_.data(), 0x1a, len_)) {
      len_ = static_cast<std::size_t>(static_cast<const char*>(z) - buf_.data());
      ended_ = true;
    }
  }

  std::string name_;
  int fd_ = -1;
  std::vector<char> buf_;
  std::int64_t base_ = 0;
  std::size_t len_ = 0;
  bool ended_ = false;
};

// The parts of the log that a piece holds in place of messages.
constexpr int kFreePost = 1, kFileNews = 2;

// The output of one piece of the export, put together apart from the others
// and handed to the sink in the log's order.
struct Piece {
  std::size_t begin = 0, end = 0;  // its records: order_[begin .. end)
  int stretches = 0;               // instead: kFreePost, kFileNews or both
  std::int64_t itemsBefore = 0;    // items that come before it in the export
  OutBuf out;
  Result result;
  std::exception_ptr error;
  bool ready = false;
};

// What one thread needs of its own to put pieces together.
struct Lane {
  logreader::LogText reader;
  std::string head[3];  // the header block of the message being written
};

class Exporter {
 public:
  Exporter(logreader::TLogMess& log, const Options& o, const std::function<void(std::string_view)>& sink)
      : log_(log),
        o_(o),
        sink_(sink),
        domain_("@" + AddressAtom(o.netNick) + ".invalid"),
        eol_(o.crlf && o.format == Format::Text ? "\r\n" : "\n") {}

  Result Run() {
    Collect(order_);
    if (o_.format == Format::Mbox) LinkReplies();
    std::vector<Piece> pieces = Pieces();
    const unsigned workers = Workers(pieces.size());
    if (o_.format == Format::Mbox)
      for (std::size_t b = 0; b < log_.Boards.size(); ++b) boardField_.push_back(MakeBoardField(static_cast<int>(b)));
    if (workers > 0) {
      RunParallel(pieces, workers);
    } else {
      RunInTurn(pieces);
    }
    Result total;
    for (const Piece& p : pieces) {
      total.items += p.result.items;
      total.undecodable += p.result.undecodable;
      total.repeated += p.result.repeated;
    }
    return total;
  }

 private:
  // One message of the log: its board (index into the log's boards), its
  // parent and the first message of its thread (record numbers, -1: none).
  struct Rec {
    const TMessTag* mess = nullptr;
    int board = 0;
    int parent = -1;
    int root = -1;
    std::string id;  // once known
  };

  // A record for every message of the log, board by board; the numbers of
  // those to write, in the log's order.
  void Collect(std::vector<int>& order) {
    std::size_t total = 0;
    for (const auto& b : log_.Boards) total += b->Messes.size();
    recs_.reserve(total);
    written_.resize(log_.Boards.size(), false);
    for (std::size_t bi = 0; bi < log_.Boards.size(); ++bi) {
      const TBoardTag& b = *log_.Boards[bi];
      const bool wanted = !o_.message && (o_.boards.empty() || std::find(o_.boards.begin(), o_.boards.end(),
                                                                          b.BoardNo) != o_.boards.end());
      boardBase_.push_back(static_cast<int>(recs_.size()));
      for (const TMessTag& m : b.Messes) {
        if (wanted || &m == o_.message) {
          order.push_back(static_cast<int>(recs_.size()));
          written_[bi] = true;
        }
        recs_.push_back({&m, static_cast<int>(bi), -1, -1, {}});
      }
    }
    // By the first line, in the records' order where it is the same (as
    // a stable sort of order by the first line gives).
    std::vector<std::pair<std::int64_t, int>> keys;
    keys.reserve(order.size());
    for (int r : order) keys.emplace_back(Mess(r).FirstLine, r);
    std::sort(keys.begin(), keys.end());
    for (std::size_t k = 0; k < keys.size(); ++k) order[k] = keys[k].second;
    if (o_.format == Format::Mbox) LinkSameKeys(order);
  }

  // For each message to write, the one before it (a place in order_, -1:
  // none) that may have the same Message-ID: messages that share a key
  // that every two messages of one Message-ID share (the board and the
  // number; for a mail, whose number runs, the sender and the title). Only
  // those are compared by their IDs.
  void LinkSameKeys(const std::vector<int>& order) {
    prevSame_.assign(order.size(), -1);
    std::unordered_map<std::uint64_t, int> last;
    last.reserve(order.size());
    for (std::size_t k = 0; k < order.size(); ++k) {
      const Rec& r = recs_[static_cast<std::size_t>(order[k])];
      const TMessTag& m = *r.mess;
      const bool mail = log_.Boards[static_cast<std::size_t>(r.board)]->BoardNo == 0 && m.MessNo >= 10000;
      std::uint64_t h = Fnv1a(std::string_view(reinterpret_cast<const char*>(&r.board), sizeof r.board));
      if (mail) {
        h = Fnv1a(m.Title(), Fnv1a("\n", Fnv1a(m.ID(), h)));
      } else {
        h = Fnv1a(std::string_view(reinterpret_cast<const char*>(&m.MessNo), sizeof m.MessNo), h);
      }
      auto [it, added] = last.try_emplace(h, static_cast<int>(k));
      if (!added) {
        prevSame_[k] = it->second;
        it->second = static_cast<int>(k);
      }
    }
  }

  // Whether the message at place k of order_ has the Message-ID of one
  // before it (whose ID is known: those before it are written first).
  bool Repeated(std::size_t k) const {
    if (prevSame_.empty()) return false;
    const std::string& id = IdOf(order_[k]);
    for (int j = prevSame_[k]; j >= 0; j = prevSame_[static_cast<std::size_t>(j)])
      if (IdOf(order_[static_cast<std::size_t>(j)]) == id) return true;
    return false;
  }

  // The records to write cut into pieces of about kPieceBytes of the log,
  // then (for the whole log) the piece of the free-post board and the file
  // news.
  std::vector<Piece> Pieces() const {
    std::vector<Piece> pieces;
    for (std::size_t k = 0; k < order_.size(); ++k) {
      const std::int64_t at = Mess(order_[k]).FirstOffset;
      const std::int64_t size = std::min(kPieceBytes, kFirstPieceBytes << std::min<std::size_t>(pieces.empty() ? 0 : pieces.size() - 1, 16));
      if (pieces.empty() || at - Mess(order_[pieces.back().begin]).FirstOffset >= size) {
        if (!pieces.empty()) pieces.back().end = k;
        pieces.emplace_back();
        pieces.back().begin = k;
        pieces.back().itemsBefore = static_cast<std::int64_t>(k);
      }
    }
    if (!pieces.empty()) pieces.back().end = order_.size();
    if (o_.boards.empty() && !o_.message) {
      // Two pieces, each a pass of its own over the log, where messages
      // come before them (then each piece's items have some before them);
      // else one.
      const bool apart = !order_.empty();
      for (int part : apart ? std::vector<int>{kFreePost, kFileNews} : std::vector<int>{kFreePost | kFileNews}) {
        pieces.emplace_back();
        pieces.back().stretches = part;
        pieces.back().itemsBefore = static_cast<std::int64_t>(order_.size());
      }
    }
    return pieces;
  }

  // Threads to put the pieces together besides the caller's, which hands
  // them to the sink; none for a small export or a single core.
  static unsigned Workers(std::size_t pieces) {
    if (pieces < 2) return 0;
    unsigned cores = std::thread::hardware_concurrency();
#if defined(__linux__)
    // The cores this thread may run on (a process kept to fewer).
    cpu_set_t set;
    if (::sched_getaffinity(0, sizeof set, &set) == 0) cores = static_cast<unsigned>(CPU_COUNT(&set));
#endif
    if (cores < 2) return 0;
    return static_cast<unsigned>(std::min<std::size_t>({kMaxWorkers, cores - 1, pieces}));
  }

  const TMessTag& Mess(int r) const { return *recs_[static_cast<std::size_t>(r)].mess; }

  int RecOf(int board, const TMessTag* m) const {
    return boardBase_[static_cast<std::size_t>(board)] +
           static_cast<int>(m - log_.Boards[static_cast<std::size_t>(board)]->Messes.data());
  }

  // Every message's parent in the thread tree of its board, as the window's
  // tree places it (a parent stands before its children there). The index's
  // current board and message are kept.
  void LinkReplies() {
    const std::int32_t savedIndex = log_.BoardIndex;
    TMessTag* const savedMess = log_.Mess;
    logreader::TOutline tree;
    std::vector<int> itemRec;
    for (std::size_t bi = 0; bi < log_.Boards.size(); ++bi) {
      if (!written_[bi]) continue;
      log_.SetBoard(static_cast<int>(bi));
      log_.SetTree(tree, false, false);
      itemRec.assign(static_cast<std::size_t>(tree.Count()) + 1, -1);
      int n = 0;
      for (const auto& item : tree.Items()) {
        const int r = itemRec[static_cast<std::size_t>(++n)] = RecOf(static_cast<int>(bi), item.Mess);
        if (!item.Parent) continue;
        const int p = itemRec[static_cast<std::size_t>(item.Parent)];
        Rec& rec = recs_[static_cast<std::size_t>(r)];
        rec.parent = p;
        const int pr = recs_[static_cast<std::size_t>(p)].root;
        rec.root = pr >= 0 ? pr : p;
      }
    }
    log_.SetBoard(savedIndex);
    log_.Mess = savedMess;
  }

  std::string MessageId(const Rec& r, std::string_view header, std::string_view second) const {
    const TMessTag& m = *r.mess;
    return "<" + MessageKey(header, second, m.Title(), m.ID(), m.MessNo,
                            log_.Boards[static_cast<std::size_t>(r.board)]->BoardNo) + domain_ + ">";
  }

  // Sets the ID of record ri from its first two lines.
  void ReadId(Lane& lane, int ri) {
    Rec& r = recs_[static_cast<std::size_t>(ri)];
    const TMessTag& m = *r.mess;
    if (!lane.reader.IsOpen()) lane.reader.Open(log_.FileName());
    lane.reader.Seek(m.FirstOffset);
    lane.head[0].assign(m.LastLine - m.FirstLine >= 1 ? lane.reader.ReadLine() : std::string_view());
    lane.head[1].assign(m.LastLine - m.FirstLine >= 2 ? lane.reader.ReadLine() : std::string_view());
    r.id = MessageId(r, lane.head[0], lane.head[1]);
  }

  // The IDs of the messages of a piece, known before the piece is put
  // together, so that putting pieces together only reads them.
  void PieceIds(Lane& lane, const Piece& p) {
    for (std::size_t k = p.begin; k < p.end; ++k) ReadId(lane, order_[k]);
  }

  // Calls f for every message that the links of record r name.
  template <typename F>
  void ForLinks(int r, F&& f) const {
    const Rec& rec = recs_[static_cast<std::size_t>(r)];
    if (rec.parent < 0) return;
    f(rec.root);
    std::size_t n = 0;
    for (int a = rec.parent; a >= 0 && n < kNearestReferences; a = recs_[static_cast<std::size_t>(a)].parent, ++n) f(a);
  }

  // Without workers: the ID of a message from its lines as it is written,
  // those of the messages its links name (mostly written before it) read
  // apart when not known yet.
  void KnowIds(int r, std::string_view header, std::string_view second) {
    Rec& rec = recs_[static_cast<std::size_t>(r)];
    rec.id = MessageId(rec, header, second);
    ForLinks(r, [&](int a) {
      if (recs_[static_cast<std::size_t>(a)].id.empty()) ReadId(side_, a);
    });
  }

  // For each piece, the last piece whose IDs its links need (itself at
  // least). Only messages written are linked to here: a parent stands in
  // the same board, and a board is written whole.
  std::vector<std::size_t> LastNeeded(const std::vector<Piece>& pieces) const {
    std::vector<std::size_t> pieceOf(recs_.size(), 0), last(pieces.size(), 0);
    for (std::size_t i = 0; i < pieces.size(); ++i)
      for (std::size_t k = pieces[i].begin; k < pieces[i].end; ++k) pieceOf[static_cast<std::size_t>(order_[k])] = i;
    for (std::size_t i = 0; i < pieces.size(); ++i) {
      last[i] = i;
      for (std::size_t k = pieces[i].begin; k < pieces[i].end; ++k)
        ForLinks(order_[k], [&](int a) { last[i] = std::max(last[i], pieceOf[static_cast<std::size_t>(a)]); });
    }
    return last;
  }

  const std::string& IdOf(int ri) const { return recs_[static_cast<std::size_t>(ri)].id; }

  std::string MakeBoardField(int board) const {
    const TBoardTag& b = *log_.Boards[static_cast<std::size_t>(board)];
    return std::to_string(b.BoardNo) + " " + EncodeHeaderText(Utf8(BoardTitle(b)));
  }

  // Puts each piece together and hands it to the sink, one after the other.
  void RunInTurn(std::vector<Piece>& pieces) {
    inTurn_ = true;
    Lane lane;
    for (Piece& p : pieces) {
      Fill(lane, p);
      Hand(p);
    }
  }

  // A task of the workers: the IDs of a piece, or putting it together.
  struct Task {
    bool ids;
    std::size_t piece;
  };

  // The workers' tasks in the order they are taken. The IDs of the pieces
  // come in the pieces' order, those a piece's links need before it (a
  // worker that waits for IDs waits for tasks taken already), so that the
  // first pieces are ready early. The pieces of the free-post board and
  // the file news (the last ones) each read the whole log and wait for
  // nothing: they are taken right after the first piece.
  std::vector<Task> Tasks(const std::vector<Piece>& pieces, const std::vector<std::size_t>& lastNeeded) const {
    std::vector<Task> tasks;
    std::size_t firstStretch = pieces.size();
    while (firstStretch > 0 && pieces[firstStretch - 1].stretches) --firstStretch;
    std::size_t idsTaken = 0;
    auto idsUpTo = [&](std::size_t last) {
      for (; !lastNeeded.empty() && idsTaken <= last && idsTaken < pieces.size(); ++idsTaken) tasks.push_back({true, idsTaken});
    };
    auto stretches = [&] {
      for (std::size_t i = firstStretch; i < pieces.size(); ++i) tasks.push_back({false, i});
    };
    for (std::size_t i = 0; i < firstStretch; ++i) {
      if (!lastNeeded.empty()) idsUpTo(lastNeeded[i]);
      tasks.push_back({false, i});
      if (i == 0) stretches();
    }
    if (firstStretch == 0) stretches();
    idsUpTo(pieces.size() - 1);
    return tasks;
  }

  // Puts the pieces together on worker threads, at most a few pieces ahead
  // of the sink, while the caller's thread hands them to the sink in order.
  // For mail the workers also read the IDs of every piece (Tasks); a piece
  // is put together once the IDs its links need are known.
  void RunParallel(std::vector<Piece>& pieces, unsigned workers) {
    const std::size_t ahead = 2 * std::size_t{workers} + 2;
    const bool ids = o_.format == Format::Mbox;
    const std::vector<std::size_t> lastNeeded = ids ? LastNeeded(pieces) : std::vector<std::size_t>();
    std::vector<char> idsDone(pieces.size(), 0);
    std::vector<std::exception_ptr> idsError(pieces.size());
    std::size_t idsPrefix = ids ? 0 : pieces.size();  // pieces 0 .. idsPrefix - 1 have their IDs
    std::mutex mu;
    std::condition_variable cv;
    std::size_t handed = 0;
    bool stop = false;
    std::atomic<std::size_t> next{0};
    const std::vector<Task> tasks = Tasks(pieces, lastNeeded);
    auto work = [&] {
      Lane lane;
      for (std::size_t n; (n = next.fetch_add(1)) < tasks.size();) {
        std::size_t t = tasks[n].piece;
        if (tasks[n].ids) {
          std::exception_ptr error;
          try {
            PieceIds(lane, pieces[t]);
          } catch (...) {
            error = std::current_exception();
          }
          {
            std::lock_guard<std::mutex> lock(mu);
            idsError[t] = error;
            idsDone[t] = 1;
            while (idsPrefix < pieces.size() && idsDone[idsPrefix]) ++idsPrefix;
          }
          cv.notify_all();
          continue;
        }
        const std::size_t i = t;
        Piece& p = pieces[i];
        const bool needsIds = ids && !p.stretches;
        const std::size_t need = needsIds ? lastNeeded[i] : 0;
        {
          std::unique_lock<std::mutex> lock(mu);
          cv.wait(lock, [&] {
            return stop || ((p.stretches || i < handed + ahead) && (!needsIds || need < idsPrefix));
          });
          if (stop) return;
          if (needsIds)
            for (std::size_t j = 0; j <= need && !p.error; ++j) p.error = idsError[j];
        }
        if (!p.error) {
          try {
            Fill(lane, p);
          } catch (...) {
            p.error = std::current_exception();
          }
        }
        {
          std::lock_guard<std::mutex> lock(mu);
          p.ready = true;
        }
        cv.notify_all();
      }
    };
    std::vector<std::thread> threads;
    auto finish = [&] {
      {
        std::lock_guard<std::mutex> lock(mu);
        stop = true;
      }
      cv.notify_all();
      for (auto& t : threads) t.join();
    };
    try {
      for (unsigned k = 0; k < workers; ++k) threads.emplace_back(work);
    } catch (const std::system_error&) {
      if (threads.empty()) return RunInTurn(pieces);
    }
    try {
      for (std::size_t i = 0; i < pieces.size(); ++i) {
        Piece& p = pieces[i];
        {
          std::unique_lock<std::mutex> lock(mu);
          cv.wait(lock, [&] { return p.ready; });
        }
        Hand(p);
        {
          std::lock_guard<std::mutex> lock(mu);
          handed = i + 1;
        }
        cv.notify_all();
      }
    } catch (...) {
      finish();
      throw;
    }
    finish();
  }

  // Hands a finished piece to the sink and keeps its buffer for a piece
  // still to come (the pages of a fresh one would cost the workers a fault
  // each, and letting it go the thread that writes).
  void Hand(Piece& p) {
    if (p.error) std::rethrow_exception(p.error);
    if (!p.out.empty()) sink_(p.out.view());
    p.out.clear();
    std::lock_guard<std::mutex> lock(spareMu_);
    spare_.push_back(std::move(p.out));
    p.out = OutBuf();
  }

  void Fill(Lane& lane, Piece& p) {
    if (!lane.reader.IsOpen()) lane.reader.Open(log_.FileName());
    {
      std::lock_guard<std::mutex> lock(spareMu_);
      if (!spare_.empty()) {
        p.out = std::move(spare_.back());
        spare_.pop_back();
      }
    }
    if (p.stretches) return Stretches(lane, p);
    p.out.Reserve(2 * static_cast<std::size_t>(kPieceBytes) + 64 * 1024);
    for (std::size_t k = p.begin; k < p.end; ++k) {
      lane.reader.Seek(Mess(order_[k]).FirstOffset);
      WriteMessage(lane, p, k);
    }
  }

  void MessageHeaders(Piece& p, int ri, std::string_view header, std::string_view second) const {
    OutBuf& out = p.out;
    const bool mail = IsMailHeader(header);
    const auto t = MessageTime(header, second, mail);
    const Rec& r = recs_[static_cast<std::size_t>(ri)];
    const TMessTag& m = *r.mess;
    out += "From ";
    out += AddressAtom(m.ID());
    out += domain_;
    out += ' ';
    out += t ? AsctimeUtc(*t, o_.utcOffsetMinutes) : "Thu Jan  1 00:00:00 1970";
    out += "\nFrom: ";
    out += MailAddress(Utf8(TrimBlanks(m.Handle())), m.ID(), o_.netNick);
    if (mail) {
      const std::string_view to = MailTo(header);
      if (!to.empty()) {
        out += "\nTo: ";
        out += MailAddress({}, to, o_.netNick);
      }
    }
    out += "\nSubject: ";
    out += EncodeHeaderText(Utf8(TrimBlanks(m.Title())));
    if (t) {
      out += "\nDate: ";
      out += Rfc5322Date(*t, o_.utcOffsetMinutes);
    }
    out += "\nMessage-ID: ";
    out += r.id;
    if (r.parent >= 0) {
      out += "\nIn-Reply-To: ";
      out += IdOf(r.parent);
      // The thread's first message, then the nearest ancestors, oldest first.
      int chain[kNearestReferences];
      std::size_t n = 0;
      for (int a = r.parent; a >= 0 && n < kNearestReferences; a = recs_[static_cast<std::size_t>(a)].parent)
        chain[n++] = a;
      out += "\nReferences: ";
      if (chain[n - 1] != r.root) {
        out += IdOf(r.root);
        out += "\n ";
      }
      for (std::size_t k = n; k-- > 0;) {
        out += IdOf(chain[k]);
        if (k) out += "\n ";
      }
    }
    out += "\nX-Pelto-Board: ";
    out += boardField_[static_cast<std::size_t>(r.board)];
    CommonHeaders(out);
  }

  static void CommonHeaders(OutBuf& out) {
    out += "\nMIME-Version: 1.0\nContent-Type: text/plain; charset=UTF-8\nContent-Transfer-Encoding: 8bit\n\n";
  }

  // One pass over every line of the log for the free-post board and the
  // file news, each written as one item.
  void Stretches(Lane& lane, Piece& p) const {
    if (p.stretches & kFreePost) {
      // The index's own pass, which only reads the lines that may begin
      // the board.
      std::vector<std::string> freeLines;
      lane.reader.Seek(0);
      logreader::CollectStretchLines(lane.reader, false, [&](std::string_view l) { freeLines.emplace_back(l); });
      const std::optional<HostTime> near =
          o_.format == Format::Mbox && !freeLines.empty() ? std::optional<HostTime>(NearDate(lane)) : std::nullopt;
      Stretch(p, freeLines, false, near);
    }
    if (p.stretches & kFileNews) Stretch(p, FileNewsLines(lane), true, std::nullopt);
  }

  // The log file's modification time as host time (1970 when it cannot be
  // had).
  HostTime FileTime() const {
    struct stat st {};
    std::int64_t at = 0;
    try {
      if (::stat(text::OsPath(log_.FileName()).c_str(), &st) == 0) at = static_cast<std::int64_t>(st.st_mtime);
    } catch (const text::PeltoError&) {
    }
    return HostTimeAt(at, o_.utcOffsetMinutes);
  }

  // What the free-post board's dates without a year are placed near: the
  // date of the log's first dated message (among its first few), else the
  // log file's modification time.
  HostTime NearDate(Lane& lane) const {
    constexpr std::size_t kTried = 64;
    for (std::size_t k = 0; k < order_.size() && k < kTried; ++k) {
      const TMessTag& m = Mess(order_[k]);
      const std::int64_t lines = m.LastLine - m.FirstLine;
      if (lines < 1) continue;
      lane.reader.Seek(m.FirstOffset);
      lane.head[0].assign(lane.reader.ReadLine());
      lane.head[1].assign(lines >= 2 ? lane.reader.ReadLine() : std::string_view());
      if (const auto t = MessageTime(lane.head[0], lane.head[1], IsMailHeader(lane.head[0]))) return *t;
    }
    return FileTime();
  }

  // The lines of the file news, as a TStretchFinder fed every line of the
  // log gives them. Outside the file news only a line that holds "FILE"
  // can begin it, so the text is searched for that word and only the line
  // that holds it is read (and the file news that follow it).
  std::vector<std::string> FileNewsLines(Lane& lane) const {
    std::vector<std::string> lines;
    logreader::TStretchFinder finder(true);
    logreader::LogText& reader = lane.reader;
    RawText raw(log_.FileName());
    std::int64_t pos = 0;  // a line beginning; no line before it holds the file news heading
    for (;;) {
      if (!finder.Collecting()) {
        const std::int64_t start = raw.LineWithWord(pos, "FILE");
        if (start < 0) break;
        reader.Seek(start);
      }
      if (reader.Eof()) break;
      const std::string_view line = reader.ReadLine();
      if (finder.Feed(line)) lines.emplace_back(line);
      pos = reader.Offset();
    }
    return lines;
  }

  // The free-post board or the file news as one item.
  // Its date: the first date in its lines; on the free-post board also a
  // line that begins with a month, day and time ("12/03 20:15 ..."), in the
  // year nearest to `near`. Without one, the log file's modification time.
  void Stretch(Piece& p, const std::vector<std::string>& lines, bool fileNews,
               const std::optional<HostTime>& near) const {
    if (lines.empty()) return;
    OutBuf& out = p.out;
    StartItem(p);
    if (o_.format == Format::Mbox) {
      std::uint64_t h = Fnv1a(o_.netNick);
      std::optional<HostTime> t;
      for (const auto& l : lines) {
        h = Fnv1a(l, Fnv1a("\n", h));
        if (!t && near) t = FindMonthDayTime(l, *near);
        if (!t) t = FindHostTime(l);
      }
      if (!t) t = FileTime();
      const std::string part = fileNews ? "filenews" : "freepost";
      const std::string title = fileNews ? "FILE NEWS" : "気軽な伝言板";
      out += "From " + part + domain_ + " ";
      out += AsctimeUtc(*t, o_.utcOffsetMinutes);
      out += "\nFrom: " + MailAddress(title, part, o_.netNick);
      out += "\nSubject: " + EncodeHeaderText(title);
      out += "\nDate: " + Rfc5322Date(*t, o_.utcOffsetMinutes);
      out += "\nMessage-ID: <" + part + "." + Hex(h, 16) + domain_ + ">";
      out += "\nX-Pelto-Part: " + part;
      CommonHeaders(out);
    }
    for (const auto& l : lines) Line(p, l);
    EndItem(p);
  }

  void StartItem(Piece& p) const {
    if (o_.format == Format::Text && p.itemsBefore + p.result.items > 0) {
      p.out += kTextSeparator;
      p.out += eol_;
    }
  }

  void EndItem(Piece& p) const {
    if (o_.format == Format::Mbox) p.out += '\n';
    ++p.result.items;
  }

  // The message at place k of order_, whose lines (FirstLine .. LastLine -
  // 1) the lane's reader gives from where it stands. A mail whose
  // Message-ID came before is left out and counted.
  void WriteMessage(Lane& lane, Piece& p, std::size_t k) {
    const int r = order_[k];
    const TMessTag& m = Mess(r);
    const std::int64_t count = std::max<std::int64_t>(0, m.LastLine - m.FirstLine);
    const std::int64_t headCount = std::min<std::int64_t>(count, 3);
    for (std::int64_t k = 0; k < 3; ++k) {
      if (k < headCount) lane.head[k].assign(lane.reader.ReadLine());
      else lane.head[k].clear();
    }
    if (o_.format == Format::Mbox) {
      if (inTurn_) KnowIds(r, lane.head[0], lane.head[1]);
      if (Repeated(k)) {
        ++p.result.repeated;
        return;
      }
    }
    StartItem(p);
    if (o_.format == Format::Mbox) MessageHeaders(p, r, lane.head[0], lane.head[1]);
    for (std::int64_t i = 0; i < headCount; ++i) Line(p, lane.head[i]);
    for (std::int64_t i = headCount; i < count; ++i) Line(p, lane.reader.ReadLine());
    EndItem(p);
  }

  // One line, converted, with its line end.
  void Line(Piece& pc, std::string_view line) const {
    // At most 3 bytes for each byte, the ">" and the line end.
    pc.out.Reserve(line.size() * 3 + 8 + 3);
    char* p = pc.out.End();
    if (o_.format == Format::Mbox) {
      std::size_t i = 0;
      while (i < line.size() && line[i] == '>') ++i;
      if (line.substr(i, 5) == "From ") *p++ = '>';
    }
    std::size_t raw = 0;
    p = text::WriteCp932LineAsUtf8(p, line, raw);
    for (const char* e = eol_; *e; ++e) *p++ = *e;
    pc.out.SetEnd(p);
    pc.result.undecodable += static_cast<std::int64_t>(raw);
  }

  logreader::TLogMess& log_;
  const Options& o_;
  const std::function<void(std::string_view)>& sink_;
  const std::string domain_;  // "@NICK.invalid"
  const char* const eol_;
  std::vector<Rec> recs_;
  std::vector<int> order_;               // the records to write, in the log's order
  std::vector<int> prevSame_;            // mbox: per place in order_, see LinkSameKeys
  std::vector<int> boardBase_;           // first record of each board
  std::vector<bool> written_;            // boards with messages to write
  std::vector<std::string> boardField_;  // X-Pelto-Board of each board
  bool inTurn_ = false;                  // no workers: IDs are found as messages are written
  std::mutex spareMu_;
  std::vector<OutBuf> spare_;  // buffers of pieces handed to the sink
  Lane side_;                            // for the IDs of messages not written yet
};

// Starts writing the ranges of a file handed to it to the disk, on a thread
// of its own (the kernel does much of that work in the caller's time), so
// that the thread writing the file goes on at once and the fsync at the end
// waits for little more than the last range. First it lets the cached pages
// of the file that the new one is to replace go (replaced: an open
// descriptor of it, which it closes; -1: none), which the rename would
// otherwise spend its time on; the file itself stays as it is until the
// rename.
class Flusher {
 public:
  Flusher(int fd, int replaced) : fd_(fd), replaced_(replaced) {
#if defined(__linux__)
    try {
      thread_ = std::thread([this] { Run(); });
    } catch (const std::system_error&) {
      // Without the thread each range is started as it is handed.
    }
#endif
    if (!thread_.joinable() && replaced_ >= 0) ::close(replaced_);
  }
  ~Flusher() {
    {
      std::lock_guard<std::mutex> lock(mu_);
      stop_ = true;
    }
    cv_.notify_one();
    if (thread_.joinable()) thread_.join();
  }
  Flusher(const Flusher&) = delete;
  Flusher& operator=(const Flusher&) = delete;

  // Bytes up to `end` have been written.
  void Written(off_t end) {
#if defined(__linux__)
    if (!thread_.joinable()) {
      ::sync_file_range(fd_, started_, end - started_, SYNC_FILE_RANGE_WRITE);
      started_ = end;
      return;
    }
    {
      std::lock_guard<std::mutex> lock(mu_);
      written_ = end;
    }
    cv_.notify_one();
#else
    (void)end;
#endif
  }

 private:
  void Run() {
    if (replaced_ >= 0) {
#if defined(POSIX_FADV_DONTNEED)
      ::posix_fadvise(replaced_, 0, 0, POSIX_FADV_DONTNEED);
#endif
      ::close(replaced_);
    }
    std::unique_lock<std::mutex> lock(mu_);
    for (;;) {
      cv_.wait(lock, [this] { return stop_ || written_ > started_; });
      if (stop_) return;  // the fsync writes the rest
      const off_t from = started_, to = written_;
      started_ = to;
      lock.unlock();
#if defined(__linux__)
      ::sync_file_range(fd_, from, to - from, SYNC_FILE_RANGE_WRITE);
#endif
      lock.lock();
    }
  }

  const int fd_, replaced_;
  std::mutex mu_;
  std::condition_variable cv_;
  off_t written_ = 0, started_ = 0;
  bool stop_ = false;
  std::thread thread_;
};

}  // namespace

Result ExportLog(logreader::TLogMess& log, const Options& options, const std::function<void(std::string_view)>& sink) {
  return Exporter(log, options, sink).Run();
}

namespace {

// Writes the export straight into an open descriptor (a named pipe, a
// device, standard output): no temporary file, nothing renamed.
Result ExportToDescriptor(logreader::TLogMess& log, const Options& options, int fd, const std::string& cp932Name) {
  return ExportLog(log, options, [&](std::string_view bytes) {
    if (!text::WriteAll(fd, bytes)) throw text::InOutError(errno ? errno : ENOSPC, cp932Name);
  });
}

// While it lives, SIGPIPE is held back from the calling thread (a write to
// a pipe without a reader fails with EPIPE instead); one that such a write
// raised is taken away before the thread's signal mask is restored.
class PipeSignalHeld {
 public:
  PipeSignalHeld() {
    sigemptyset(&pipe_);
    sigaddset(&pipe_, SIGPIPE);
    sigset_t pending;
    sigpending(&pending);
    wasPending_ = sigismember(&pending, SIGPIPE) == 1;
    blocked_ = ::pthread_sigmask(SIG_BLOCK, &pipe_, &old_) == 0;
  }
  ~PipeSignalHeld() {
    if (!blocked_) return;
    sigset_t pending;
    sigpending(&pending);
    if (!wasPending_ && sigismember(&pending, SIGPIPE) == 1) {
      const timespec none{0, 0};
      ::sigtimedwait(&pipe_, nullptr, &none);
    }
    ::pthread_sigmask(SIG_SETMASK, &old_, nullptr);
  }
  PipeSignalHeld(const PipeSignalHeld&) = delete;
  PipeSignalHeld& operator=(const PipeSignalHeld&) = delete;

 private:
  sigset_t pipe_, old_;
  bool blocked_ = false, wasPending_ = false;
};

}  // namespace

Result ExportLogToStdout(logreader::TLogMess& log, const Options& options) {
  return ExportToDescriptor(log, options, STDOUT_FILENO, text::L("標準出力"));
}

Result ExportLogToFile(logreader::TLogMess& log, const Options& options, const std::string& cp932Path) {
  std::string os = text::OsPath(cp932Path);
  struct stat st;
  const bool exists = ::stat(os.c_str(), &st) == 0;
  if (exists) {
    if (S_ISDIR(st.st_mode)) throw text::InOutError(EISDIR, cp932Path);
    // Renamed over the log itself, the export would replace it.
    struct stat logSt;
    if (::stat(log.FileName().c_str(), &logSt) == 0 && logSt.st_dev == st.st_dev &&
        logSt.st_ino == st.st_ino)
      throw text::InOutError(text::L("ログファイル自身には書き出せません"), cp932Path, EEXIST);
    // The file standard output writes to (-o /dev/stdout): written through
    // standard output, which keeps its place and its mode of writing.
    struct stat outSt;
    if (::fstat(STDOUT_FILENO, &outSt) == 0 && outSt.st_dev == st.st_dev && outSt.st_ino == st.st_ino &&
        (::fcntl(STDOUT_FILENO, F_GETFL) & O_ACCMODE) != O_RDONLY)
      return ExportToDescriptor(log, options, STDOUT_FILENO, cp932Path);
    if (!S_ISREG(st.st_mode)) {
      // A named pipe or a character device is written to as it is, never
      // replaced (a pipe waits for its reader, as for any writer); a block
      // device or a socket is refused.
      if (!S_ISFIFO(st.st_mode) && !S_ISCHR(st.st_mode))
        throw text::InOutError(text::L("通常のファイル、名前付きパイプ、文字デバイスのどれでもありません"),
                               cp932Path, EINVAL);
      const int fd = ::open(os.c_str(), O_WRONLY | O_CLOEXEC | O_NOCTTY);
      if (fd < 0) throw text::InOutError(errno, cp932Path);
      // A pipe whose reader has gone is an error of the export (EPIPE), not
      // the end of the program (the window writes here too).
      const PipeSignalHeld held;
      try {
        Result r = ExportToDescriptor(log, options, fd, cp932Path);
        if (::close(fd) != 0) throw text::InOutError(errno, cp932Path);
        return r;
      } catch (...) {
        ::close(fd);
        throw;
      }
    }
    // A link to a regular file: the file it names is replaced.
    os = text::LinkTarget(os);
  }
  const std::string dir = text::DirPart(os);
  std::string tmp = dir + "." + os.substr(dir.size()) + ".XXXXXX";
  const int fd = ::mkstemp(tmp.data());
  if (fd < 0) throw text::InOutError(errno, cp932Path);
  bool open = true;
  off_t written = 0;
  try {
    // The replacement keeps the old file's owner where the process may
    // give it (set first: a change of owner clears the set-ID bits) and
    // its mode; a new file gets the usual mode (mkstemp makes it 0600).
    mode_t mode = text::ReplacementMode(exists, exists ? st.st_mode : 0);
    if (exists && (st.st_uid != ::geteuid() || st.st_gid != ::getegid()) && ::fchown(fd, st.st_uid, st.st_gid) != 0) {
      // Another's file stays another's only as far as permitted: no set-ID
      // bits for the file that is now the process's own.
      if (::fchown(fd, static_cast<uid_t>(-1), st.st_gid) != 0) mode &= ~static_cast<mode_t>(S_ISGID);
      mode &= ~static_cast<mode_t>(S_ISUID);
    }
    if (::fchmod(fd, mode) != 0) throw text::InOutError(errno, cp932Path);
    // The file the rename replaces: OUT itself, not a file a link names.
    const int replaced = exists ? ::open(os.c_str(), O_RDONLY | O_CLOEXEC | O_NOFOLLOW | O_NONBLOCK) : -1;
    std::optional<Flusher> flusher(std::in_place, fd, replaced);
    Result r = ExportLog(log, options, [&](std::string_view bytes) {
      while (!bytes.empty()) {
        const ssize_t n = ::write(fd, bytes.data(), bytes.size());
        if (n < 0 && errno == EINTR) continue;
        if (n <= 0) throw text::InOutError(n < 0 ? errno : ENOSPC, cp932Path);
        bytes.remove_prefix(static_cast<std::size_t>(n));
        written += n;
      }
      flusher->Written(written);
    });
    flusher.reset();
    if (::fsync(fd) != 0) throw text::InOutError(errno, cp932Path);
    open = false;
    if (::close(fd) != 0) throw text::InOutError(errno, cp932Path);
    if (::rename(tmp.c_str(), os.c_str()) != 0) throw text::InOutError(errno, cp932Path);
    return r;
  } catch (...) {
    if (open) ::close(fd);
    ::unlink(tmp.c_str());
    throw;
  }
}

}  // namespace logexport
