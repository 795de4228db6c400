#include "logreader/log_index.h"

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <limits>
#include <optional>
#include <stdexcept>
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
  Builder b(*this);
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
  try {
    if (Progress) report(0);
    while (!r.Eof()) {
      if (Progress && r.BytesRead() != reported) report(r.BytesRead());
      if (blockLeft == 0) {
        n += r.SkipPlainLines(kFirstBytes.Starts);
        if (r.Eof()) break;
      }
      std::int64_t offset = r.Offset();
      std::string_view line = r.ReadLine();
      ++n;
      if (line.size() == freeMarker.size() && std::memcmp(line.data(), freeMarker.data(), line.size()) == 0)
        FreePost = true;
      if (failed) continue;  // the counting pass still reads to the end
      if (blockLeft == 2) {
        section.assign(line);
        blockLeft = 1;
        continue;
      }
      if (blockLeft == 1) {
        blockLeft = 0;
        finishBlock(line);
        continue;
      }
      if (StartsWith(line, dateMarker)) dateScan = line.find(searchWord) == std::string_view::npos;
      TLineClass c = ClassifyLine(line);
      if (c == lcText) continue;
      if (open) last->LastLine = n - 1;
      if (c >= lcStatus) {
        open = false;
        if (c == lcStatus && dateScan) {
          std::string entry(line);
          TrimBoardLine(entry);
          NewBoardList.push_back(std::move(entry));
        }
        continue;
      }
      open = true;
      blockKind = c;
      blockLeft = 2;
      head.assign(line);
      headLine = n;
      headOffset = offset;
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
  logText_->Open(fileName_);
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
