#include "export/log_export.h"

#include <fcntl.h>
#include <sched.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <condition_variable>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <exception>
#include <memory>
#include <mutex>
#include <optional>
#include <system_error>
#include <thread>

#include "export/mail_format.h"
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
// Threads that put pieces together at most, besides the caller's (which
// hands them to the sink: writes the file).
constexpr std::size_t kMaxWorkers = 4;

std::string_view TrimBlanks(std::string_view s) {
  while (!s.empty() && s.front() == ' ') s.remove_prefix(1);
  while (!s.empty() && s.back() == ' ') s.remove_suffix(1);
  return s;
}

std::string Hex(std::uint64_t v, int digits) {
  static const char kHex[] = "0123456789abcdef";
  std::string out(static_cast<std::size_t>(digits), '0');
  for (int k = digits - 1; k >= 0 && v; --k, v >>= 4) out[static_cast<std::size_t>(k)] = kHex[v & 15];
  return out;
}

bool IsMailHeader(std::string_view line) {
  return logreader::ClassifyLine(line) == logreader::TLineClass::lcMailHead;
}

// The addressee of a mail header line: the word after "to:".
std::string_view MailTo(std::string_view header) {
  const auto p = header.find("to:");
  if (p == std::string_view::npos) return {};
  std::string_view rest = TrimBlanks(header.substr(p + 3));
  return rest.substr(0, rest.find(' '));
}

// The board's name without the number and colon its section text begins
// with, and without blanks at either end.
std::string_view BoardTitle(const TBoardTag& b) {
  std::string_view n = TrimBlanks(b.BoardName);
  std::size_t i = 0;
  while (i < n.size() && n[i] >= '0' && n[i] <= '9') ++i;
  if (i > 0 && i < n.size() && n[i] == ':') n.remove_prefix(i + 1);
  return TrimBlanks(n);
}

// The date of a message: from its header line, for a mail also from the
// line after it.
std::optional<HostTime> MessageTime(std::string_view header, std::string_view second, bool mail) {
  auto from = header.find("from: ");
  auto t = FindHostTime(header.substr(0, from));
  if (!t && mail) t = FindHostTime(second);
  return t;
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

// The output of one piece of the export, put together apart from the others
// and handed to the sink in the log's order.
struct Piece {
  std::size_t begin = 0, end = 0;  // its records: order_[begin .. end)
  bool stretches = false;          // the free-post board and the file news instead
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
    written_.resize(log_.Boards.size(), false);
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
    for (std::size_t bi = 0; bi < log_.Boards.size(); ++bi) {
      const TBoardTag& b = *log_.Boards[bi];
      const bool wanted = !o_.message && (o_.boards.empty() || std::find(o_.boards.begin(), o_.boards.end(),
                                                                          b.BoardNo) != o_.boards.end());
      boardBase_.push_back(static_cast<int>(recs_.size()));
      for (const TMessTag& m : b.Messes) {
        if (wanted || &m == o_.message) {
          order.push_back(static_cast<int>(recs_.size()));
          written_.resize(log_.Boards.size(), false);
          written_[bi] = true;
        }
        recs_.push_back({&m, static_cast<int>(bi), -1, -1, {}});
      }
    }
    std::stable_sort(order.begin(), order.end(), [this](int a, int b) {
      return recs_[static_cast<std::size_t>(a)].mess->FirstLine < recs_[static_cast<std::size_t>(b)].mess->FirstLine;
    });
  }

  // The records to write cut into pieces of about kPieceBytes of the log,
  // then (for the whole log) the piece of the free-post board and the file
  // news.
  std::vector<Piece> Pieces() const {
    std::vector<Piece> pieces;
    for (std::size_t k = 0; k < order_.size(); ++k) {
      const std::int64_t at = Mess(order_[k]).FirstOffset;
      if (pieces.empty() || at - Mess(order_[pieces.back().begin]).FirstOffset >= kPieceBytes) {
        if (!pieces.empty()) pieces.back().end = k;
        pieces.emplace_back();
        pieces.back().begin = k;
        pieces.back().itemsBefore = static_cast<std::int64_t>(k);
      }
    }
    if (!pieces.empty()) pieces.back().end = order_.size();
    if (o_.boards.empty() && !o_.message) {
      pieces.emplace_back();
      pieces.back().stretches = true;
      pieces.back().itemsBefore = static_cast<std::int64_t>(order_.size());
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

  std::string MessageId(const Rec& r, std::string_view header, const std::optional<HostTime>& t) const {
    const std::string when = t ? CompactTime(*t) : "nodate";
    const TMessTag& m = *r.mess;
    if (IsMailHeader(header)) {
      std::string key = m.Title;
      key += '\n';
      key += MailTo(header);
      return "<mail." + when + "." + AddressAtom(m.ID) + "." + Hex(Fnv1a(key) & 0xffffffffULL, 8) + domain_ + ">";
    }
    return "<m" + std::to_string(m.MessNo) + ".b" +
           std::to_string(log_.Boards[static_cast<std::size_t>(r.board)]->BoardNo) + "." + when + domain_ + ">";
  }

  // Sets the ID of record ri from its first two lines.
  void ReadId(Lane& lane, int ri) {
    Rec& r = recs_[static_cast<std::size_t>(ri)];
    const TMessTag& m = *r.mess;
    if (!lane.reader.IsOpen()) lane.reader.Open(log_.FileName());
    lane.reader.Seek(m.FirstOffset);
    lane.head[0].assign(m.LastLine - m.FirstLine >= 1 ? lane.reader.ReadLine() : std::string_view());
    lane.head[1].assign(m.LastLine - m.FirstLine >= 2 ? lane.reader.ReadLine() : std::string_view());
    r.id = MessageId(r, lane.head[0], MessageTime(lane.head[0], lane.head[1], IsMailHeader(lane.head[0])));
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
    rec.id = MessageId(rec, header, MessageTime(header, second, IsMailHeader(header)));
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

  // Puts the pieces together on worker threads, at most a few pieces ahead
  // of the sink, while the caller's thread hands them to the sink in order.
  // For mail the workers first read the IDs of every piece; a piece is put
  // together once the IDs its links need are known.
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
    const std::size_t idTasks = ids ? pieces.size() : 0;
    // The free-post pass reads the whole log; it goes first.
    const bool stretchFirst = pieces.back().stretches;
    auto work = [&] {
      Lane lane;
      for (std::size_t t; (t = next.fetch_add(1)) < idTasks + pieces.size();) {
        if (t < idTasks) {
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
        t -= idTasks;
        const std::size_t i = !stretchFirst ? t : t == 0 ? pieces.size() - 1 : t - 1;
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

  // Hands a finished piece to the sink and lets its buffer go.
  void Hand(Piece& p) {
    if (p.error) std::rethrow_exception(p.error);
    if (!p.out.empty()) sink_(p.out.view());
    p.out = OutBuf();
  }

  void Fill(Lane& lane, Piece& p) {
    if (!lane.reader.IsOpen()) lane.reader.Open(log_.FileName());
    if (p.stretches) return Stretches(lane, p);
    p.out.Reserve(2 * static_cast<std::size_t>(kPieceBytes) + 64 * 1024);
    for (std::size_t k = p.begin; k < p.end; ++k) {
      lane.reader.Seek(Mess(order_[k]).FirstOffset);
      WriteMessage(lane, p, order_[k]);
    }
  }

  void MessageHeaders(Piece& p, int ri, std::string_view header, std::string_view second) const {
    OutBuf& out = p.out;
    const bool mail = IsMailHeader(header);
    const auto t = MessageTime(header, second, mail);
    const Rec& r = recs_[static_cast<std::size_t>(ri)];
    const TMessTag& m = *r.mess;
    out += "From ";
    out += AddressAtom(m.ID);
    out += domain_;
    out += ' ';
    out += t ? AsctimeUtc(*t, o_.utcOffsetMinutes) : "Thu Jan  1 00:00:00 1970";
    out += "\nFrom: ";
    out += MailAddress(Utf8(TrimBlanks(m.Handle)), m.ID, o_.netNick);
    if (mail) {
      const std::string_view to = MailTo(header);
      if (!to.empty()) {
        out += "\nTo: ";
        out += MailAddress({}, to, o_.netNick);
      }
    }
    out += "\nSubject: ";
    out += EncodeHeaderText(Utf8(TrimBlanks(m.Title)));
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
    logreader::TStretchFinder freePost(false), fileNews(true);
    std::vector<std::string> freeLines, newsLines;
    logreader::LogText& reader = lane.reader;
    reader.Seek(0);
    while (!reader.Eof()) {
      const std::string_view line = reader.ReadLine();
      if (freePost.Feed(line)) freeLines.emplace_back(line);
      if (fileNews.Feed(line)) newsLines.emplace_back(line);
    }
    Stretch(p, freeLines, false);
    Stretch(p, newsLines, true);
  }

  // The free-post board or the file news as one item.
  void Stretch(Piece& p, const std::vector<std::string>& lines, bool fileNews) const {
    if (lines.empty()) return;
    OutBuf& out = p.out;
    StartItem(p);
    if (o_.format == Format::Mbox) {
      std::uint64_t h = Fnv1a(o_.netNick);
      std::optional<HostTime> t;
      for (const auto& l : lines) {
        h = Fnv1a(l, Fnv1a("\n", h));
        if (!t) t = FindHostTime(l);
      }
      const std::string part = fileNews ? "filenews" : "freepost";
      const std::string title = fileNews ? "FILE NEWS" : "気軽な伝言板";
      out += "From " + part + domain_ + " ";
      out += t ? AsctimeUtc(*t, o_.utcOffsetMinutes) : "Thu Jan  1 00:00:00 1970";
      out += "\nFrom: " + MailAddress(title, part, o_.netNick);
      out += "\nSubject: " + EncodeHeaderText(title);
      if (t) out += "\nDate: " + Rfc5322Date(*t, o_.utcOffsetMinutes);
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

  // The message of record r, whose lines (FirstLine .. LastLine - 1) the
  // lane's reader gives from where it stands.
  void WriteMessage(Lane& lane, Piece& p, int r) {
    const TMessTag& m = Mess(r);
    const std::int64_t count = std::max<std::int64_t>(0, m.LastLine - m.FirstLine);
    const std::int64_t headCount = std::min<std::int64_t>(count, 3);
    for (std::int64_t k = 0; k < 3; ++k) {
      if (k < headCount) lane.head[k].assign(lane.reader.ReadLine());
      else lane.head[k].clear();
    }
    StartItem(p);
    if (o_.format == Format::Mbox) {
      if (inTurn_) KnowIds(r, lane.head[0], lane.head[1]);
      MessageHeaders(p, r, lane.head[0], lane.head[1]);
    }
    for (std::int64_t k = 0; k < headCount; ++k) Line(p, lane.head[k]);
    for (std::int64_t k = headCount; k < count; ++k) Line(p, lane.reader.ReadLine());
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
  std::vector<int> boardBase_;           // first record of each board
  std::vector<bool> written_;            // boards with messages to write
  std::vector<std::string> boardField_;  // X-Pelto-Board of each board
  bool inTurn_ = false;                  // no workers: IDs are found as messages are written
  Lane side_;                            // for the IDs of messages not written yet
};

}  // namespace

Result ExportLog(logreader::TLogMess& log, const Options& options, const std::function<void(std::string_view)>& sink) {
  return Exporter(log, options, sink).Run();
}

Result ExportLogToFile(logreader::TLogMess& log, const Options& options, const std::string& cp932Path) {
  const std::string os = text::OsPath(cp932Path);
  struct stat st;
  if (::stat(os.c_str(), &st) == 0) {
    if (S_ISDIR(st.st_mode)) throw text::InOutError(EISDIR, cp932Path);
    // Renamed over the log itself, the export would replace it.
    struct stat logSt;
    if (::stat(text::OsPath(log.FileName()).c_str(), &logSt) == 0 && logSt.st_dev == st.st_dev &&
        logSt.st_ino == st.st_ino)
      throw text::InOutError(text::L("ログファイル自身には書き出せません"), cp932Path, EEXIST);
  }
  const auto slash = os.rfind('/');
  const std::string dir = slash == std::string::npos ? "." : os.substr(0, slash == 0 ? 1 : slash);
  const std::string base = slash == std::string::npos ? os : os.substr(slash + 1);
  std::string tmp = dir + "/." + base + ".XXXXXX";
  const int fd = ::mkstemp(tmp.data());
  if (fd < 0) throw text::InOutError(errno, cp932Path);
  const mode_t mask = ::umask(0);
  ::umask(mask);
  ::fchmod(fd, 0666 & ~mask);
  bool open = true;
  off_t written = 0, flushed = 0;
  try {
    Result r = ExportLog(log, options, [&](std::string_view bytes) {
      while (!bytes.empty()) {
        const ssize_t n = ::write(fd, bytes.data(), bytes.size());
        if (n < 0 && errno == EINTR) continue;
        if (n <= 0) throw text::InOutError(n < 0 ? errno : ENOSPC, cp932Path);
        bytes.remove_prefix(static_cast<std::size_t>(n));
        written += n;
      }
#if defined(__linux__)
      // Starts writing what has come so far to the disk, so that the fsync
      // at the end waits for little more than the last piece.
      ::sync_file_range(fd, flushed, written - flushed, SYNC_FILE_RANGE_WRITE);
      flushed = written;
#endif
    });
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
