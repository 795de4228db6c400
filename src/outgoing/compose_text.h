// The text rules of composing, over CP932 bytes: how a memo selection and
// the memo's display lines become the lines of a quotation or of a free
// post, how board entries give board numbers, and how a body passes between
// CP932 and the UTF-8 form an outside editor may want.
#pragma once

#include <string>
#include <string_view>
#include <vector>

#include "text/errors.h"

namespace outgoing {

// A selection split into lines: a line ends at CR LF, a lone CR or a lone
// LF; a zero byte or a 0x1A ends the text; a break at the very end starts no
// further line; each line keeps at most its first 255 bytes.
std::vector<std::string> SplitSelection(std::string_view selection);

// The lines a memo's display lines stand for: a last line that is empty
// does not count, and each line keeps at most 255 bytes.
std::vector<std::string> CountedDisplayLines(std::vector<std::string> displayLines);

// The display lines of a shown message as they are quoted: the counted
// lines without the first three (the header block), each split where a CR
// or LF of the log line stands in it (CR LF counts once, a break at its end
// leaves an empty last piece), each piece at most 255 bytes.
std::vector<std::string> QuotedDisplayLines(const std::vector<std::string>& displayLines);

// A board number as the board list's characters 3 and 4 spell it: "05"
// for 5, "12" for 12.
std::string TwoDigitBoardNo(int boardNo);
// The key of a board list entry to compare with TwoDigitBoardNo: the
// entry's number spelt that way, or characters 3 and 4 when the entry
// begins with no number.
std::string BoardEntryKey(std::string_view entry);
// The board number that characters 1 to 4 of a board list entry give (up
// to a blank after the digits, as in the host's "  3 name"), in decimal
// without leading zeros ("  07..." gives "7"); ConvertError when they are
// not an integer.
std::string BoardNoOfEntry(std::string_view entry);

// The lines of a text file: a line ends at CR LF, CR or LF; a break at the
// very end starts no further line. Every byte is kept (no cut, no stop).
// lastLineEnded tells whether the text ends with a break.
std::vector<std::string> SplitFileLines(std::string_view bytes, bool* lastLineEnded = nullptr);

// A text that CP932 cannot hold: "<file> の <line> 行目に、CP932 で書けない
// 文字があります" and what became of the text.
class CharsetError : public text::PeltoError {
 public:
  CharsetError(std::string_view cp932File, int line, std::string_view cp932Detail);
  int Line() const { return line_; }
 private:
  int line_;
};

// UTF-8 text to CP932 lines ending CR LF; a leading byte-order mark is
// dropped. Returns 0, or the 1-based number
// of the first line holding a character that CP932 cannot hold (or bytes
// that are not UTF-8); out is then unspecified.
int Utf8TextToCp932(std::string_view utf8, std::string& out);

// Calls put(line) for each line of s, lines ending at CR LF, CR or LF; the
// last line needs no end. True when the last line had one.
template <typename Put>
bool ForEachLine(std::string_view s, Put put) {
  std::size_t pos = 0;
  bool ended = false;
  while (pos < s.size()) {
    // A plain scan: find_first_of looks each byte up in the set of two.
    std::size_t stop = pos;
    while (stop < s.size() && s[stop] != '\r' && s[stop] != '\n') ++stop;
    if (stop == s.size()) {
      put(s.substr(pos));
      return false;
    }
    put(s.substr(pos, stop - pos));
    pos = stop + ((s[stop] == '\r' && stop + 1 < s.size() && s[stop + 1] == '\n') ? 2 : 1);
    ended = true;
  }
  return ended;
}

// Reads a whole file (CP932 path); false when it does not exist; InOutError
// on any other failure.
bool ReadFileIfExists(const std::string& cp932Path, std::string& bytes);
// Replaces a file by the bytes through a temporary file in its directory
// renamed over it, so that either the old or the new file is whole. An
// existing file keeps its permission bits; a symbolic link stays a link (the
// file it points to is replaced). InOutError on failure.
void ReplaceFile(const std::string& cp932Path, std::string_view bytes);
// Renames a file to a name of its own in the same directory that no other
// file has ("<stem>-kept-N<ext>"), so nothing later writes over it. Gives
// the new path; InOutError on failure.
std::string KeepAside(const std::string& cp932Path);

}  // namespace outgoing
