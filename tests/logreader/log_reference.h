// A plain reference of the log rules for the tests: the reader, the
// counting pass and the indexing pass written out line by line as the log
// format describes them (two passes, one line at a time, no offsets). The
// real index is compared with it on generated logs.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "logreader/line_class.h"
#include "text/bytes.h"
#include "text/cp932.h"

namespace reference {

// The reader: CR ends a line, an LF right after it belongs to the line end,
// 0x1A ends the text, lines are cut at 255 bytes, reading past the end gives
// an empty line.
class Reader {
 public:
  explicit Reader(const std::string& bytes) : data_(bytes) {
    auto z = data_.find('\x1a');
    end_ = z == std::string::npos ? data_.size() : z;
  }
  bool Eof() const { return pos_ >= end_; }
  std::string ReadLine() {
    if (pos_ >= end_) return {};
    std::size_t start = pos_;
    while (pos_ < end_ && data_[pos_] != '\r') ++pos_;
    // A line longer than 255 bytes loses its tail: pos_ already stands at the CR, so a 300-byte
    // line gives its first 255 bytes and the other 45 never come back as a line of their own.
    std::string line = data_.substr(start, pos_ - start < 255 ? pos_ - start : 255);
    if (pos_ < end_) {
      ++pos_;
      // An LF is skipped only here, straight after a CR; a lone LF stays in the line as data.
      if (pos_ < end_ && data_[pos_] == '\n') ++pos_;
    }
    return line;
  }

 private:
  // Held by reference, so the string must outlive the reader.
  const std::string& data_;
  std::size_t pos_ = 0, end_ = 0;
};

// Every line of the text, in order.
inline std::vector<std::string> Lines(const std::string& bytes) {
  std::vector<std::string> out;
  Reader r(bytes);
  while (!r.Eof()) out.push_back(r.ReadLine());
  return out;
}

struct Mess {
  std::int32_t Index = 0, MessNo = 0, ResNo = 0, FirstLine = 0, LastLine = 0;
  std::string Title, ID, Handle;
};
struct Board {
  std::int32_t BoardNo = 0;
  std::string BoardName;
  std::vector<Mess> Messes;
};
struct Index {
  bool HasMessage = false;
  std::optional<std::string> Error;  // the text a conversion failed on
  bool FreePost = false;
  std::int32_t MessCount = 0, MailCount = 0, ReadPos = 0;
  std::vector<Board> Boards;
  std::vector<std::string> NewBoardList;
};

// For "from: AB00001 taro", r starts after the six bytes of the marker, the space is at 8, and ID
// takes the 7 bytes before it. In mail the handle stops just before "to:", keeping a space that
// stands there.
inline void SetSender(Mess& m, const std::string& l, bool mail) {
  int p = text::Pos("from: ", l);
  std::string r = text::CopyFrom(l, p + 6);
  int q = text::Pos(" ", r);
  m.ID = text::Copy(r, 1, q - 1);
  r = text::CopyFrom(r, q + 1);
  if (mail) r = text::Copy(r, 1, text::Pos("to:", r) - 1);
  m.Handle = r;
}

inline Index Load(const std::string& bytes) {
  Index x;
  const std::string freeMarker = text::L("《 気軽な伝言板 》");
  int headers = 0;
  {
    Reader r(bytes);
    while (!r.Eof()) {
      std::string l = r.ReadLine();
      int c = logreader::ClassifyLine(l);
      if (c == logreader::lcMessHead || c == logreader::lcMailHead)
        ++headers;
      else if (l == freeMarker)
        x.FreePost = true;
    }
  }
  // The first pass classifies every line, even those the second swallows inside a header block, so
  // headers serves only as a test for zero; MessCount comes from count.
  if (headers == 0) return x;
  x.HasMessage = true;
  Reader r(bytes);
  bool dateScan = false, open = false;
  int n = 0, count = 0, mails = 0;
  Mess* last = nullptr;
  auto addMess = [&](int no, const std::string& name) -> Mess& {
    for (auto& b : x.Boards)
      if (b.BoardNo == no) {
        b.Messes.emplace_back();
        return b.Messes.back();
      }
    // The first header seen for a number names the board; later names are ignored.
    x.Boards.push_back(Board{no, text::Cut(name, 80), {}});
    x.Boards.back().Messes.emplace_back();
    return x.Boards.back().Messes.back();
  };
  auto boardOf = [&](int no) -> Board& {
    for (auto& b : x.Boards)
      if (b.BoardNo == no) return b;
    throw 0;
  };
  while (!r.Eof()) {
    ++n;
    std::string l = r.ReadLine();
    // Tested before classification, so a plain text line can switch the scan on or off too.
    if (l.rfind(text::L("日付が"), 0) == 0) dateScan = text::Pos(text::L("検索"), l) == 0;
    int c = logreader::ClassifyLine(l);
    if (c == logreader::lcText) continue;
    // Must run before addMess: growing the vectors can move the messages and leave last dangling.
    if (open) last->LastLine = n - 1;
    if (c >= logreader::lcStatus) {
      open = false;
      if (c == logreader::lcStatus && dateScan) {
        logreader::TrimBoardLine(l);
        x.NewBoardList.push_back(l);
      }
      continue;
    }
    open = true;
    if (c == logreader::lcMessHead) {
      ++count;
      int h = n;
      // The next two lines belong to the header whatever they look like. n advances even past the
      // end of the text, where the reads give empty lines, so LastLine and ReadPos can exceed the
      // real line count.
      ++n;
      std::string s = r.ReadLine();
      ++n;
      std::string t = r.ReadLine();
      int p = text::Pos("Section", s);
      // "Section 2: x" gives "2:", and the colon is erased to leave "2"; "Section 12: x" gives
      // "12" as it is.
      std::string num = text::Copy(s, p + 8, 2);
      int colon = text::Pos(":", num);
      if (colon > 0) num.erase(static_cast<std::size_t>(colon - 1), 1);
      auto bn = text::ParseIntText16(num);
      if (!bn) {
        // A failed conversion returns at once: boards stay unsorted and the counts and ReadPos
        // stay 0.
        x.Error = num;
        return x;
      }
      Mess& m = addMess(*bn, text::Copy(s, p + 8, 36));
      m.Index = static_cast<int>(boardOf(*bn).Messes.size()) - 1;
      m.FirstLine = h;
      std::string mn = text::Copy(l, 11, 4);
      auto no = text::ParseIntText16(mn);
      if (!no) {
        x.Error = mn;
        return x;
      }
      m.MessNo = *no;
      SetSender(m, l, false);
      m.Title = text::Cut(text::CopyFrom(t, 6), 80);
      if (text::Pos("Re:", m.Title) > 0) {
        int q = text::Pos(")", m.Title);
        // "Re:(12) x" has ")" at 7, so two bytes from column 5 give 12. Unlike the numbers above,
        // an unreadable one becomes 0 without an error.
        m.ResNo = text::ParseIntText16(text::Copy(m.Title, 5, q - 5)).value_or(0);
      }
      last = &m;
    } else {
      ++mails;
      ++count;
      Mess& m = addMess(0, "Mail");
      m.Index = static_cast<int>(boardOf(0).Messes.size()) - 1;
      m.FirstLine = n;
      // Mail carries no number of its own here, so the first is 10001, the next 10002.
      m.MessNo = 10000 + mails;
      SetSender(m, l, true);
      ++n;
      r.ReadLine();
      ++n;
      std::string t = r.ReadLine();
      m.Title = text::Cut(text::CopyFrom(t, 6), 80);
      last = &m;
    }
  }
  if (open) last->LastLine = n;
  x.MessCount = count;
  x.MailCount = mails;
  x.ReadPos = n;
  // Sorted only now, since messages move with their board and keep their Index.
  for (std::size_t i = 0; i + 1 < x.Boards.size(); ++i)
    for (std::size_t j = i + 1; j < x.Boards.size(); ++j)
      if (x.Boards[i].BoardNo > x.Boards[j].BoardNo) std::swap(x.Boards[i], x.Boards[j]);
  return x;
}

// The free-post or file-news stretches of the whole log.
inline std::vector<std::string> Stretches(const std::string& bytes, bool fileNews) {
  const std::string freeMarker = text::L("《 気軽な伝言板 》");
  std::vector<std::string> out;
  bool collecting = false;
  for (const std::string& l : Lines(bytes)) {
    if (!collecting) {
      collecting = fileNews ? (text::Pos("FILE NEWS", l) > 0 || text::Pos("FILENEWS", l) > 0) : l == freeMarker;
    } else if (logreader::ClassifyLine(l) >= 0) {
      // The closing line is neither collected nor tested as the start of another stretch.
      collecting = false;
    } else {
      out.push_back(l);
    }
  }
  return out;
}

}  // namespace reference
