// libFuzzer target: the input is a UP file. It is read back into records
// and the records are checked against the input; a crash, a sanitizer
// report or a broken invariant below is a finding.
//
// Invariants:
// - every line of the input (CR LF, CR or LF ending it; the text after the
//   first Ctrl-Z from the next byte on) stands in exactly one record, in
//   order, byte for byte, and each record's FirstLine is its line number;
// - the per-line flags say what the line is (over 255 bytes), and the
//   record's flags hold every line's flags;
// - the body lies inside the record's lines and its byte count adds up;
// - a record of a known kind begins with its command, one of unknown kind
//   is flagged, and exactly the records after a Ctrl-Z with text after it
//   are flagged as not sent.
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <string_view>
#include <vector>

#include "outgoing/up_queue.h"

namespace {

void Check(bool ok, const char* what) {
  if (!ok) {
    std::fprintf(stderr, "up_queue_fuzz: invariant broken: %s\n", what);
    std::abort();
  }
}

// The lines of a text, split the plain way.
std::vector<std::string> Split(std::string_view t) {
  std::vector<std::string> out;
  std::string cur;
  for (std::size_t i = 0; i < t.size(); ++i) {
    char c = t[i];
    if (c == '\r' || c == '\n') {
      out.push_back(cur);
      cur.clear();
      if (c == '\r' && i + 1 < t.size() && t[i + 1] == '\n') ++i;
    } else {
      cur += c;
    }
  }
  if (!cur.empty()) out.push_back(cur);
  return out;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const std::string_view in(reinterpret_cast<const char*>(data), size);
  const outgoing::TUpQueue q = outgoing::ParseUpQueue(in);

  const std::size_t z = in.find('\x1a');
  std::vector<std::string> want = Split(in.substr(0, z));
  const std::size_t sentLines = want.size();
  bool textAfter = false;
  if (z != std::string_view::npos) {
    for (char c : in.substr(z + 1)) textAfter = textAfter || (c != '\x1a' && c != '\r' && c != '\n');
    if (textAfter)
      for (auto& l : Split(in.substr(z + 1))) want.push_back(l);
  }

  std::size_t at = 0;
  for (const auto& r : q.Records) {
    Check(!r.Lines.empty(), "a record without lines");
    Check(r.Lines.size() == r.LineFlags.size(), "one flag word per line");
    Check(r.FirstLine == static_cast<std::int64_t>(at) + 1, "FirstLine is the record's line number");
    unsigned lineFlags = 0;
    for (std::size_t i = 0; i < r.Lines.size(); ++i) {
      Check(at < want.size() && r.Lines[i] == want[at], "the lines stand in the records in order");
      Check(((r.LineFlags[i] & outgoing::ufLongLine) != 0) == (r.Lines[i].size() > 255), "long-line flag");
      lineFlags |= r.LineFlags[i];
      ++at;
    }
    Check((r.Flags & lineFlags) == lineFlags, "record flags hold the line flags");
    Check(r.BodyFirst + r.BodyCount <= r.Lines.size(), "body inside the record");
    std::size_t bytes = 0;
    for (std::size_t i = 0; i < r.BodyCount; ++i) bytes += r.Lines[r.BodyFirst + i].size();
    Check(bytes == r.BodyBytes, "body bytes add up");
    const std::string& first = r.Lines.front();
    switch (r.Kind) {
      case outgoing::TUpKind::NewMessage: Check(first.rfind("EW", 0) == 0, "EW record"); break;
      case outgoing::TUpKind::Reply: Check(first.rfind("ER", 0) == 0, "ER record"); break;
      case outgoing::TUpKind::Mail: Check(first == "EM", "EM record"); break;
      case outgoing::TUpKind::FreePost: Check(first == "P@", "P@ record"); break;
      case outgoing::TUpKind::Unknown: Check(r.Flags & outgoing::ufUnknownFirst, "unknown first line flagged"); break;
    }
    const bool after = r.FirstLine > static_cast<std::int64_t>(sentLines);
    Check(((r.Flags & outgoing::ufAfterCtrlZ) != 0) == after, "after-Ctrl-Z flag");
    Check(after || at <= sentLines, "no record spans the Ctrl-Z");
  }
  Check(at == want.size(), "every line stands in a record");
  Check(q.SentCount() <= q.Records.size(), "sent count");
  (void)outgoing::FlagWords(q.Records.empty() ? 0 : q.Records.front().Flags);
  return 0;
}
