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
#include <unordered_map>
#include <unordered_set>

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
  char buf[20];
  std::snprintf(buf, sizeof buf, "%0*llx", digits, static_cast<unsigned long long>(v));
  return buf;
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

class Exporter {
 public:
  Exporter(logreader::TLogMess& log, const Options& o, const std::function<void(std::string_view)>& sink)
      : log_(log), o_(o), sink_(sink), nick_(AddressAtom(o.netNick)), eol_(o.crlf && o.format == Format::Text ? "\r\n" : "\n") {
    out_.Reserve(kFlushBytes + 64 * 1024);
  }

  Result Run() {
    std::vector<const TMessTag*> messes;
    CollectMessages(messes);
    if (o_.format == Format::Mbox) LinkReplies();
    if (!messes.empty()) {
      reader_.Open(log_.FileName());
      std::int32_t next = 1;  // number of the line the reader delivers next
      std::vector<std::string> head(3);
      for (const TMessTag* m : messes) {
        if (m->FirstLine != next) reader_.Seek(m->FirstOffset);
        next = m->FirstLine;
        const std::int32_t count = std::max<std::int32_t>(0, m->LastLine - m->FirstLine);
        const std::int32_t headCount = std::min<std::int32_t>(count, 3);
        for (std::int32_t k = 0; k < headCount; ++k) head[static_cast<std::size_t>(k)].assign(reader_.ReadLine());
        for (std::int32_t k = headCount; k < 3; ++k) head[static_cast<std::size_t>(k)].clear();
        StartItem();
        if (o_.format == Format::Mbox) MessageHeaders(*m, head);
        for (std::int32_t k = 0; k < headCount; ++k) Line(head[static_cast<std::size_t>(k)]);
        for (std::int32_t k = headCount; k < count; ++k) Line(reader_.ReadLine());
        EndItem();
        next += count;
      }
      reader_.Close();
    }
    if (o_.boards.empty() && !o_.message) {
      Stretch(false);
      Stretch(true);
    }
    if (!out_.empty()) sink_(out_.view());
    return result_;
  }

 private:
  // The messages to export, in the log's order.
  void CollectMessages(std::vector<const TMessTag*>& messes) {
    for (const auto& b : log_.Boards) {
      const bool wanted = o_.message ? true
                                     : o_.boards.empty() || std::find(o_.boards.begin(), o_.boards.end(),
                                                                      b->BoardNo) != o_.boards.end();
      if (!wanted) continue;
      for (const TMessTag& m : b->Messes) {
        if (o_.message && &m != o_.message) continue;
        messes.push_back(&m);
        boardOf_[&m] = b.get();
      }
    }
    std::stable_sort(messes.begin(), messes.end(),
                     [](const TMessTag* a, const TMessTag* b) { return a->FirstLine < b->FirstLine; });
  }

  // Every message's parent in the thread tree of its board, as the window's
  // tree places it. The index's current board and message are kept.
  void LinkReplies() {
    std::unordered_set<const TBoardTag*> boards;
    for (const auto& [m, b] : boardOf_) boards.insert(b);
    if (boards.empty()) return;
    const std::int32_t savedIndex = log_.BoardIndex;
    TMessTag* const savedMess = log_.Mess;
    logreader::TOutline tree;
    for (std::size_t i = 0; i < log_.Boards.size(); ++i) {
      const TBoardTag* b = log_.Boards[i].get();
      if (!boards.count(b)) continue;
      log_.SetBoard(static_cast<int>(i));
      log_.SetTree(tree, false, false);
      for (const auto& item : tree.Items()) {
        boardOf_[item.Mess] = b;
        if (item.Parent) parent_[item.Mess] = tree.Item(item.Parent).Mess;
      }
    }
    log_.SetBoard(savedIndex);
    log_.Mess = savedMess;
  }

  std::string MessageId(const TMessTag& m, std::string_view header, const std::optional<HostTime>& t) {
    const std::string when = t ? CompactTime(*t) : "nodate";
    if (IsMailHeader(header)) {
      std::string key = m.Title;
      key += '\n';
      key += MailTo(header);
      return "<mail." + when + "." + AddressAtom(m.ID) + "." + Hex(Fnv1a(key) & 0xffffffffULL, 8) + "@" + nick_ +
             ".invalid>";
    }
    const TBoardTag* b = boardOf_.at(&m);
    return "<m" + std::to_string(m.MessNo) + ".b" + std::to_string(b->BoardNo) + "." + when + "@" + nick_ +
           ".invalid>";
  }

  // The ID of a message not (yet) written: its first two lines read apart.
  const std::string& IdOf(const TMessTag& m) {
    auto it = ids_.find(&m);
    if (it != ids_.end()) return it->second;
    if (!side_.IsOpen()) side_.Open(log_.FileName());
    side_.Seek(m.FirstOffset);
    std::string header(m.LastLine - m.FirstLine >= 1 ? side_.ReadLine() : std::string_view());
    std::string second(m.LastLine - m.FirstLine >= 2 ? side_.ReadLine() : std::string_view());
    return ids_[&m] = MessageId(m, header, MessageTime(header, second, IsMailHeader(header)));
  }

  void MessageHeaders(const TMessTag& m, const std::vector<std::string>& head) {
    const bool mail = IsMailHeader(head[0]);
    const auto t = MessageTime(head[0], head[1], mail);
    const std::string& id = ids_[&m] = MessageId(m, head[0], t);
    out_ += "From ";
    out_ += AddressAtom(m.ID) + "@" + nick_ + ".invalid ";
    out_ += t ? AsctimeUtc(*t, o_.utcOffsetMinutes) : "Thu Jan  1 00:00:00 1970";
    out_ += "\nFrom: ";
    out_ += MailAddress(text::Cp932ToUtf8(TrimBlanks(m.Handle)), m.ID, o_.netNick);
    if (mail) {
      const std::string_view to = MailTo(head[0]);
      if (!to.empty()) out_ += "\nTo: " + MailAddress({}, to, o_.netNick);
    }
    out_ += "\nSubject: ";
    out_ += EncodeHeaderText(text::Cp932ToUtf8(TrimBlanks(m.Title)));
    if (t) out_ += "\nDate: " + Rfc5322Date(*t, o_.utcOffsetMinutes);
    out_ += "\nMessage-ID: " + id;
    if (auto p = parent_.find(&m); p != parent_.end()) {
      out_ += "\nIn-Reply-To: " + IdOf(*p->second);
      // The nearest ancestors, then the thread's first message.
      std::vector<const TMessTag*> chain;
      const TMessTag* root = p->second;
      for (auto q = p; q != parent_.end(); q = parent_.find(q->second)) {
        root = q->second;
        if (chain.size() < kNearestReferences) chain.push_back(root);
      }
      if (chain.back() != root) chain.push_back(root);
      out_ += "\nReferences:";
      for (auto c = chain.rbegin(); c != chain.rend(); ++c) {
        out_ += c == chain.rbegin() ? " " : "\n ";
        out_ += IdOf(**c);
      }
    }
    const TBoardTag* b = boardOf_.at(&m);
    out_ += "\nX-Pelto-Board: " + std::to_string(b->BoardNo) + " " +
            EncodeHeaderText(text::Cp932ToUtf8(BoardTitle(*b)));
    CommonHeaders();
  }

  void CommonHeaders() {
    out_ +=
        "\nMIME-Version: 1.0\nContent-Type: text/plain; charset=UTF-8\nContent-Transfer-Encoding: 8bit\n\n";
  }

  // The free-post board or the file news as one item.
  void Stretch(bool fileNews) {
    std::vector<std::string> lines;
    if (fileNews)
      log_.GetFileNews(lines);
    else
      log_.GetFreePost(lines);
    if (lines.empty()) return;
    StartItem();
    if (o_.format == Format::Mbox) {
      std::uint64_t h = Fnv1a(o_.netNick);
      std::optional<HostTime> t;
      for (const auto& l : lines) {
        h = Fnv1a(l, Fnv1a("\n", h));
        if (!t) t = FindHostTime(l);
      }
      const char* part = fileNews ? "filenews" : "freepost";
      const std::string title = fileNews ? "FILE NEWS" : "気軽な伝言板";
      out_ += std::string("From ") + part + "@" + nick_ + ".invalid ";
      out_ += t ? AsctimeUtc(*t, o_.utcOffsetMinutes) : "Thu Jan  1 00:00:00 1970";
      out_ += "\nFrom: " + MailAddress(title, part, o_.netNick);
      out_ += "\nSubject: " + EncodeHeaderText(title);
      if (t) out_ += "\nDate: " + Rfc5322Date(*t, o_.utcOffsetMinutes);
      out_ += std::string("\nMessage-ID: <") + part + "." + Hex(h, 16) + "@" + nick_ + ".invalid>";
      out_ += std::string("\nX-Pelto-Part: ") + part;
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

  // One line, converted, with its line end. An LF byte inside the line is
  // kept as U+F70A (as the memo shows it), so it cannot start a line.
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
    for (;;) {
      const auto lf = line.find('\n');
      p = text::WriteCp932AsUtf8(p, line.substr(0, lf), raw);
      if (lf == std::string_view::npos) break;
      std::memcpy(p, "\xEF\x9C\x8A", 3);  // U+F700 + 0x0A
      p += 3;
      ++raw;
      line.remove_prefix(lf + 1);
    }
    for (const char* e = eol_; *e; ++e) *p++ = *e;
    out_.SetEnd(p);
    result_.undecodable += static_cast<std::int64_t>(raw);
  }

  logreader::TLogMess& log_;
  const Options& o_;
  const std::function<void(std::string_view)>& sink_;
  const std::string nick_;
  const char* const eol_;
  OutBuf out_;
  Result result_;
  logreader::LogText reader_;
  logreader::LogText side_;  // for the IDs of messages not written
  std::unordered_map<const TMessTag*, const TBoardTag*> boardOf_;
  std::unordered_map<const TMessTag*, const TMessTag*> parent_;
  std::unordered_map<const TMessTag*, std::string> ids_;
};

}  // namespace

Result ExportLog(logreader::TLogMess& log, const Options& options, const std::function<void(std::string_view)>& sink) {
  return Exporter(log, options, sink).Run();
}

Result ExportLogToFile(logreader::TLogMess& log, const Options& options, const std::string& cp932Path) {
  const std::string os = text::OsPath(cp932Path);
  struct stat st;
  if (::stat(os.c_str(), &st) == 0 && S_ISDIR(st.st_mode)) throw text::InOutError(EISDIR, cp932Path);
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
