/*
 * Turns the bytes of an UP file into records and marks what is irregular in them. ParseUpQueue
 * cuts the bytes at the first Ctrl-Z, numbers the lines of each part and runs a Parser over each,
 * both adding to the same record list. The Parser moves one index forward through the lines and
 * looks at the next line before taking it. Irregular input sets flags on the record and does not
 * stop the parse, so each line the Parser is given ends up in some record.
 */
#include "outgoing/up_queue.h"

#include <algorithm>
#include <cerrno>

#include "outgoing/compose_text.h"
#include "text/cp932.h"
#include "text/errors.h"
#include "text/file_path.h"

namespace outgoing {

namespace {

constexpr std::size_t kMaxLine = 255;

// A view into the caller's bytes, which must outlive the parse; records hold copies.
struct Line {
  std::string_view bytes;
  std::int64_t no;  // 1-based in the file
};

// Splits text into numbered lines (see ForEachLine).
void SplitLines(std::string_view text, std::int64_t& no, std::vector<Line>& out) {
  // The counter belongs to the caller, so a second call carries on the numbering where the first
  // stopped.
  ForEachLine(text, [&](std::string_view l) { out.push_back({l, ++no}); });
}

bool Digits(std::string_view s) {
  if (s.empty()) return false;
  for (char c : s)
    if (c < '0' || c > '9') return false;
  return true;
}

// The kind a line begins, or Unknown.
TUpKind KindOf(std::string_view l) {
  // "P@" and "EM" must be the whole line, and a board number needs at least one digit with nothing
  // after it: "EW12" begins a message, "EW" and "EW1a" do not.
  if (l == "P@") return TUpKind::FreePost;
  if (l == "EM") return TUpKind::Mail;
  if (l.size() > 2 && l.substr(0, 2) == "EW" && Digits(l.substr(2))) return TUpKind::NewMessage;
  if (l.size() > 2 && l.substr(0, 2) == "ER" && Digits(l.substr(2))) return TUpKind::Reply;
  return TUpKind::Unknown;
}

// Holds references to the lines and the output list, so both must outlive it. Run ends because
// Record takes at least one line each time.
class Parser {
 public:
  Parser(const std::vector<Line>& lines, bool afterCtrlZ, std::vector<TUpRecord>& out)
      : lines_(lines), afterCtrlZ_(afterCtrlZ), out_(out) {}

  void Run() {
    while (i_ < lines_.size()) Record();
  }

 private:
  bool AtEnd() const { return i_ >= lines_.size(); }

  // Takes the next line into the record.
  std::string_view Take(TUpRecord& r) {
    // The caller must have checked AtEnd. The returned view points into the file's bytes, not into
    // r.Lines, so it stays valid while that vector grows.
    const Line& l = lines_[i_++];
    unsigned f = 0;
    if (l.bytes.size() > kMaxLine) f |= ufLongLine;
    std::string utf8;
    if (!text::Cp932ToUtf8Strict(l.bytes, utf8)) f |= ufNotCp932;
    r.Lines.emplace_back(l.bytes);
    r.LineFlags.push_back(f);
    r.Flags |= f;
    return l.bytes;
  }

  // The body up to "//" and, where asked, the "S" after it.
  void Body(TUpRecord& r, bool wantS) {
    // For the lines "EW5", title, one skipped line, "a", "bc", "//", "S" this gives BodyFirst 3,
    // BodyCount 2 and BodyBytes 3. Only "//" ends a body: a line such as "EW7" inside it is body
    // text, so a record without "//" takes in everything up to the end.
    r.BodyFirst = r.Lines.size();
    while (!AtEnd() && lines_[i_].bytes != "//") {
      r.BodyBytes += Take(r).size();
      ++r.BodyCount;
    }
    if (AtEnd()) {
      r.Flags |= ufCutShort;
      return;
    }
    Take(r);  // "//"
    if (!wantS) return;
    if (!AtEnd() && lines_[i_].bytes == "S") {
      Take(r);
    } else {
      // The line found in place of "S" is not taken; it becomes the first line of the next record.
      r.Flags |= ufCutShort;
    }
  }

  // One field line; false (record cut short) when the text has ended.
  bool Field(TUpRecord& r, std::string& into) {
    if (AtEnd()) {
      r.Flags |= ufCutShort;
      return false;
    }
    into.assign(Take(r));
    return true;
  }

  void Record() {
    TUpRecord r;
    r.FirstLine = lines_[i_].no;
    r.Kind = KindOf(lines_[i_].bytes);
    if (afterCtrlZ_) r.Flags |= ufAfterCtrlZ;
    const std::string_view first = Take(r);
    std::string skip;
    switch (r.Kind) {
      case TUpKind::NewMessage:
        r.Board.assign(first.substr(2));
        // The line read into skip stays in r.Lines but fills no field. The && chain stops at the
        // first missing line, with ufCutShort already set by Field.
        if (Field(r, r.Title) && Field(r, skip)) Body(r, true);
        break;
      case TUpKind::Reply:
        r.Board.assign(first.substr(2));
        if (Field(r, r.ReplyTo) && Field(r, skip)) Body(r, true);
        break;
      case TUpKind::Mail: {
        bool ok = true;
        // Without a "0" line the recipients run on to the end of the text, and the record is
        // flagged as cut short.
        while (ok && !AtEnd() && lines_[i_].bytes != "0") {
          r.Recipients.emplace_back();
          ok = Field(r, r.Recipients.back());
        }
        if (AtEnd()) {
          r.Flags |= ufCutShort;
          break;
        }
        Take(r);  // "0"
        // all_of is true for an empty list, so a mail whose "0" follows "EM" directly is flagged
        // as well as one with only blank recipient lines.
        if (std::all_of(r.Recipients.begin(), r.Recipients.end(), [](const std::string& id) { return id.empty(); }))
          r.Flags |= ufNoRecipient;
        if (Field(r, r.Title) && Field(r, skip)) Body(r, true);
        break;
      }
      case TUpKind::FreePost:
        Body(r, false);
        break;
      case TUpKind::Unknown:
        // The first line is already taken, so the loop tests from the second on and leaves the
        // line that begins a known record for the next call.
        r.Flags |= ufUnknownFirst;
        while (!AtEnd() && KindOf(lines_[i_].bytes) == TUpKind::Unknown) Take(r);
        break;
    }
    out_.push_back(std::move(r));
  }

  const std::vector<Line>& lines_;
  std::size_t i_ = 0;
  bool afterCtrlZ_;
  std::vector<TUpRecord>& out_;
};

}  // namespace

std::size_t TUpQueue::SentCount() const {
  std::size_t n = 0;
  for (const auto& r : Records) n += (r.Flags & ufAfterCtrlZ) == 0;
  return n;
}

TUpQueue ParseUpQueue(std::string_view bytes) {
  TUpQueue q;
  q.Exists = true;
  const std::size_t z = bytes.find('\x1a');
  std::int64_t no = 0;
  std::vector<Line> sent;
  // Without a Ctrl-Z, z is npos and substr yields the whole text.
  SplitLines(bytes.substr(0, z), no, sent);
  Parser(sent, false, q.Records).Run();
  if (z != std::string_view::npos) {
    // The text after the Ctrl-Z, from the next line on (the bytes between
    // it and the line end count as a line of their own when not empty).
    std::string_view rest = bytes.substr(z + 1);
    std::vector<Line> after;
    SplitLines(rest, no, after);
    // Further Ctrl-Z bytes and empty lines alone are no text.
    bool text = false;
    for (char c : rest) text = text || (c != '\x1a' && c != '\r' && c != '\n');
    // Without this test a file ending in Ctrl-Z and CR LF would gain an unknown record made of one
    // empty line.
    if (text) Parser(after, true, q.Records).Run();
  }
  return q;
}

TUpQueue ReadUpQueue(const std::string& cp932Path) {
  // A missing file returns Exists false; an empty one goes through ParseUpQueue and returns Exists
  // true with no records.
  if (!text::FileExists(cp932Path)) return {};
  std::string bytes;
  if (int e = text::ReadWholeFile(cp932Path, bytes)) throw text::InOutError(e, cp932Path);
  return ParseUpQueue(bytes);
}

std::string KindWord(TUpKind kind) {
  switch (kind) {
    case TUpKind::NewMessage: return text::L("新規");
    case TUpKind::Reply: return text::L("レス");
    case TUpKind::Mail: return text::L("メール");
    case TUpKind::FreePost: return text::L("伝言板");
    // Unknown shares the final return with values outside the enum.
    case TUpKind::Unknown: break;
  }
  return text::L("不明");
}

std::string FlagWords(unsigned flags) {
  // The order of this table, not the bit values, sets the order of the words: ufLongLine |
  // ufCutShort (3) names the cut-short record first. Bits not listed add nothing.
  static const struct {
    unsigned flag;
    const char* word;
  } words[] = {
      {ufUnknownFirst, "不明な先頭行"},
      {ufNoRecipient, "宛先のないメール"},
      {ufCutShort, "「//」「S」で終わっていない"},
      {ufLongLine, "255バイトを超える行"},
      {ufNotCp932, "CP932でないバイト"},
      {ufAfterCtrlZ, "Ctrl-Zの後 (送信されない)"},
  };
  std::string out;
  for (const auto& w : words) {
    if (!(flags & w.flag)) continue;
    if (!out.empty()) out += text::L("、");
    out += text::L(w.word);
  }
  return out;
}

}  // namespace outgoing
