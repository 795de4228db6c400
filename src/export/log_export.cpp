#include "export/log_export.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <memory>
#include <optional>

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

constexpr std::size_t kFlushBytes = 1 << 20;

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
    auto grown = std::make_unique<char[]>(cap);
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

class Exporter {
 public:
  Exporter(logreader::TLogMess& log, const Options& o, const std::function<void(std::string_view)>& sink)
      : log_(log),
        o_(o),
        sink_(sink),
        domain_("@" + AddressAtom(o.netNick) + ".invalid"),
        eol_(o.crlf && o.format == Format::Text ? "\r\n" : "\n") {
    out_.Reserve(kFlushBytes + 64 * 1024);
  }

  Result Run() {
    std::vector<int> order;  // records to write, in the log's order
    Collect(order);
    written_.resize(log_.Boards.size(), false);
    if (o_.format == Format::Mbox) LinkReplies();
    const bool wholeLog = o_.boards.empty() && !o_.message;
    if (wholeLog) {
      // One pass over every line: the messages, and the free-post and
      // file-news stretches among them.
      logreader::TStretchFinder freePost(false), fileNews(true);
      std::vector<std::string> freeLines, newsLines;
      std::int64_t next = 1;  // number of the line the reader delivers next
      reader_.Open(log_.FileName());
      auto feed = [&](std::string_view line) {
        if (freePost.Feed(line)) freeLines.emplace_back(line);
        if (fileNews.Feed(line)) newsLines.emplace_back(line);
      };
      for (int r : order) {
        const TMessTag& m = *recs_[static_cast<std::size_t>(r)].mess;
        for (; next < m.FirstLine && !reader_.Eof(); ++next) feed(reader_.ReadLine());
        WriteMessage(r, [&] {
          // A line read after the text has ended exists for no stretch.
          const bool ended = reader_.Eof();
          std::string_view line = reader_.ReadLine();
          if (!ended) feed(line);
          return line;
        });
        next = std::max(next, m.LastLine);
      }
      while (!reader_.Eof()) feed(reader_.ReadLine());
      reader_.Close();
      Stretch(freeLines, false);
      Stretch(newsLines, true);
    } else if (!order.empty()) {
      reader_.Open(log_.FileName());
      std::int64_t next = 1;
      for (int r : order) {
        const TMessTag& m = *recs_[static_cast<std::size_t>(r)].mess;
        if (m.FirstLine != next) reader_.Seek(m.FirstOffset);
        WriteMessage(r, [&] { return reader_.ReadLine(); });
        next = std::max(m.FirstLine, m.LastLine);
      }
      reader_.Close();
    }
    if (!out_.empty()) sink_(out_.view());
    return result_;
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
      boardField_.emplace_back();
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

  std::string MessageId(const Rec& r, std::string_view header, const std::optional<HostTime>& t) {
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

  // The ID of a message, reading its first two lines apart when it has not
  // been written.
  const std::string& IdOf(int ri) {
    Rec& r = recs_[static_cast<std::size_t>(ri)];
    if (!r.id.empty()) return r.id;
    const TMessTag& m = *r.mess;
    if (!side_.IsOpen()) side_.Open(log_.FileName());
    side_.Seek(m.FirstOffset);
    std::string header(m.LastLine - m.FirstLine >= 1 ? side_.ReadLine() : std::string_view());
    std::string second(m.LastLine - m.FirstLine >= 2 ? side_.ReadLine() : std::string_view());
    return r.id = MessageId(r, header, MessageTime(header, second, IsMailHeader(header)));
  }

  const std::string& BoardField(int board) {
    std::string& f = boardField_[static_cast<std::size_t>(board)];
    if (f.empty()) {
      const TBoardTag& b = *log_.Boards[static_cast<std::size_t>(board)];
      f = std::to_string(b.BoardNo) + " " + EncodeHeaderText(Utf8(BoardTitle(b)));
    }
    return f;
  }

  void MessageHeaders(int ri, std::string_view header, std::string_view second) {
    const bool mail = IsMailHeader(header);
    const auto t = MessageTime(header, second, mail);
    Rec& r = recs_[static_cast<std::size_t>(ri)];
    r.id = MessageId(r, header, t);
    const TMessTag& m = *r.mess;
    out_ += "From ";
    out_ += AddressAtom(m.ID);
    out_ += domain_;
    out_ += ' ';
    out_ += t ? AsctimeUtc(*t, o_.utcOffsetMinutes) : "Thu Jan  1 00:00:00 1970";
    out_ += "\nFrom: ";
    out_ += MailAddress(Utf8(TrimBlanks(m.Handle)), m.ID, o_.netNick);
    if (mail) {
      const std::string_view to = MailTo(header);
      if (!to.empty()) {
        out_ += "\nTo: ";
        out_ += MailAddress({}, to, o_.netNick);
      }
    }
    out_ += "\nSubject: ";
    out_ += EncodeHeaderText(Utf8(TrimBlanks(m.Title)));
    if (t) {
      out_ += "\nDate: ";
      out_ += Rfc5322Date(*t, o_.utcOffsetMinutes);
    }
    out_ += "\nMessage-ID: ";
    out_ += r.id;
    if (r.parent >= 0) {
      out_ += "\nIn-Reply-To: ";
      out_ += IdOf(r.parent);
      // The thread's first message, then the nearest ancestors, oldest first.
      int chain[kNearestReferences];
      std::size_t n = 0;
      for (int a = r.parent; a >= 0 && n < kNearestReferences; a = recs_[static_cast<std::size_t>(a)].parent)
        chain[n++] = a;
      out_ += "\nReferences: ";
      if (chain[n - 1] != r.root) {
        out_ += IdOf(r.root);
        out_ += "\n ";
      }
      for (std::size_t k = n; k-- > 0;) {
        out_ += IdOf(chain[k]);
        if (k) out_ += "\n ";
      }
    }
    out_ += "\nX-Pelto-Board: ";
    out_ += BoardField(r.board);
    CommonHeaders();
  }

  void CommonHeaders() {
    out_ += "\nMIME-Version: 1.0\nContent-Type: text/plain; charset=UTF-8\nContent-Transfer-Encoding: 8bit\n\n";
  }

  // The free-post board or the file news as one item.
  void Stretch(const std::vector<std::string>& lines, bool fileNews) {
    if (lines.empty()) return;
    StartItem();
    if (o_.format == Format::Mbox) {
      std::uint64_t h = Fnv1a(o_.netNick);
      std::optional<HostTime> t;
      for (const auto& l : lines) {
        h = Fnv1a(l, Fnv1a("\n", h));
        if (!t) t = FindHostTime(l);
      }
      const std::string part = fileNews ? "filenews" : "freepost";
      const std::string title = fileNews ? "FILE NEWS" : "気軽な伝言板";
      out_ += "From " + part + domain_ + " ";
      out_ += t ? AsctimeUtc(*t, o_.utcOffsetMinutes) : "Thu Jan  1 00:00:00 1970";
      out_ += "\nFrom: " + MailAddress(title, part, o_.netNick);
      out_ += "\nSubject: " + EncodeHeaderText(title);
      if (t) out_ += "\nDate: " + Rfc5322Date(*t, o_.utcOffsetMinutes);
      out_ += "\nMessage-ID: <" + part + "." + Hex(h, 16) + domain_ + ">";
      out_ += "\nX-Pelto-Part: " + part;
      CommonHeaders();
    }
    for (const auto& l : lines) Line(l);
    EndItem();
  }

  void StartItem() {
    if (o_.format == Format::Text && result_.items > 0) {
      out_ += kTextSeparator;
      out_ += eol_;
    }
  }

  void EndItem() {
    if (o_.format == Format::Mbox) out_ += '\n';
    ++result_.items;
    if (out_.size() >= kFlushBytes) {
      sink_(out_.view());
      out_.clear();
    }
  }

  // The message of record r, whose lines (FirstLine .. LastLine - 1)
  // nextLine gives in order.
  template <typename NextLine>
  void WriteMessage(int r, NextLine&& nextLine) {
    const TMessTag& m = *recs_[static_cast<std::size_t>(r)].mess;
    const std::int64_t count = std::max<std::int64_t>(0, m.LastLine - m.FirstLine);
    const std::int64_t headCount = std::min<std::int64_t>(count, 3);
    for (std::int64_t k = 0; k < 3; ++k) {
      if (k < headCount) head_[k].assign(nextLine());
      else head_[k].clear();
    }
    StartItem();
    if (o_.format == Format::Mbox) MessageHeaders(r, head_[0], head_[1]);
    for (std::int64_t k = 0; k < headCount; ++k) Line(head_[k]);
    for (std::int64_t k = headCount; k < count; ++k) Line(nextLine());
    EndItem();
  }

  // One line, converted, with its line end.
  void Line(std::string_view line) {
    // At most 3 bytes for each byte, the ">" and the line end.
    out_.Reserve(line.size() * 3 + 8 + 3);
    char* p = out_.End();
    if (o_.format == Format::Mbox) {
      std::size_t i = 0;
      while (i < line.size() && line[i] == '>') ++i;
      if (line.substr(i, 5) == "From ") *p++ = '>';
    }
    std::size_t raw = 0;
    p = text::WriteCp932LineAsUtf8(p, line, raw);
    for (const char* e = eol_; *e; ++e) *p++ = *e;
    out_.SetEnd(p);
    result_.undecodable += static_cast<std::int64_t>(raw);
  }

  logreader::TLogMess& log_;
  const Options& o_;
  const std::function<void(std::string_view)>& sink_;
  const std::string domain_;  // "@NICK.invalid"
  const char* const eol_;
  OutBuf out_;
  Result result_;
  logreader::LogText reader_;
  logreader::LogText side_;  // for the IDs of messages not written
  std::string head_[3];  // the header block of the message being written
  std::vector<Rec> recs_;
  std::vector<int> boardBase_;           // first record of each board
  std::vector<bool> written_;            // boards with messages to write
  std::vector<std::string> boardField_;  // X-Pelto-Board of each board, once made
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
  try {
    Result r = ExportLog(log, options, [&](std::string_view bytes) {
      while (!bytes.empty()) {
        const ssize_t n = ::write(fd, bytes.data(), bytes.size());
        if (n < 0 && errno == EINTR) continue;
        if (n <= 0) throw text::InOutError(n < 0 ? errno : ENOSPC, cp932Path);
        bytes.remove_prefix(static_cast<std::size_t>(n));
      }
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
