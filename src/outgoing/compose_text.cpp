#include "outgoing/compose_text.h"

#include <fcntl.h>
#include <stdlib.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <optional>

#include "text/bytes.h"
#include "text/cp932.h"
#include "text/file_path.h"

namespace outgoing {

namespace {

constexpr std::size_t kMaxLine = 255;

}  // namespace

std::vector<std::string> SplitSelection(std::string_view selection) {
  std::size_t end = selection.find_first_of(std::string_view("\0\x1a", 2));
  if (end != std::string_view::npos) selection = selection.substr(0, end);
  std::vector<std::string> lines;
  ForEachLine(selection, [&](std::string_view l) { lines.push_back(text::Cut(l, kMaxLine)); });
  return lines;
}

std::vector<std::string> CountedDisplayLines(std::vector<std::string> displayLines) {
  if (!displayLines.empty() && displayLines.back().empty()) displayLines.pop_back();
  for (std::string& l : displayLines)
    if (l.size() > kMaxLine) l.resize(kMaxLine);
  return displayLines;
}

std::vector<std::string> QuotedDisplayLines(const std::vector<std::string>& displayLines) {
  std::size_t end = displayLines.size();
  if (end > 0 && displayLines[end - 1].empty()) --end;
  std::vector<std::string> lines;
  for (std::size_t i = 3; i < end; ++i) {
    // A CR or LF inside a log line ends a line of the body once written:
    // each piece becomes a line of its own, so that each gets the prefix.
    // A break at the end of the line leaves an empty piece after it, as
    // reading the body back would.
    const std::string_view l = displayLines[i];
    auto put = [&lines](std::string_view piece) { lines.push_back(text::Cut(piece, kMaxLine)); };
    if (ForEachLine(l, put) || l.empty()) put({});
  }
  return lines;
}

std::string TwoDigitBoardNo(int boardNo) {
  return (boardNo <= 9 ? "0" : "") + text::IntToStr(boardNo);
}

namespace {
// Characters 1 to 4 of an entry up to the blank that ends its number: the
// host's status lines put the number right-aligned in three columns and a
// blank after it ("  3 name"), others in four ("  07name").
std::string EntryNumberText(std::string_view entry) {
  std::string t = text::Copy(entry, 1, 4);
  const std::size_t start = t.find_first_not_of(' ');
  if (start != std::string::npos) {
    const std::size_t end = t.find(' ', start);
    if (end != std::string::npos) t.resize(end);
  }
  return t;
}
}  // namespace

std::string BoardEntryKey(std::string_view entry) {
  if (std::optional<std::int16_t> no = text::ParseIntText16(EntryNumberText(entry))) return TwoDigitBoardNo(*no);
  return text::Copy(entry, 3, 2);
}

std::string BoardNoOfEntry(std::string_view entry) {
  return text::IntToStr(text::IntText16(EntryNumberText(entry)));
}

std::vector<std::string> SplitFileLines(std::string_view bytes, bool* lastLineEnded) {
  std::vector<std::string> lines;
  bool ended = ForEachLine(bytes, [&](std::string_view l) { lines.emplace_back(l); });
  if (lastLineEnded) *lastLineEnded = ended;
  return lines;
}

namespace {
std::string CharsetMessage(std::string_view file, int line, std::string_view detail) {
  std::string m = std::string(file) + text::L(" の ") + text::IntToStr(line) +
                  text::L(" 行目に、CP932 (シフトJIS) で書けない文字があります。");
  if (!detail.empty()) m += "\n" + std::string(detail);
  return m;
}
}  // namespace

CharsetError::CharsetError(std::string_view cp932File, int line, std::string_view cp932Detail)
    : PeltoError(CharsetMessage(cp932File, line, cp932Detail)), line_(line) {}

int Utf8TextToCp932(std::string_view utf8, std::string& out) {
  out.clear();
  // A byte-order mark that an editor put first is no text.
  if (utf8.substr(0, 3) == "\xEF\xBB\xBF") utf8.remove_prefix(3);
  int n = 0;
  int bad = 0;
  ForEachLine(utf8, [&](std::string_view l) {
    ++n;
    if (bad) return;
    // The private-use characters that stand for bytes outside CP932 go
    // back to those bytes.
    bool ok = true;
    std::string line = text::Utf8ToCp932(l, &ok);
    if (!ok) {
      bad = n;
      return;
    }
    out += line;
    out += "\r\n";
  });
  return bad;
}

bool ReadFileIfExists(const std::string& cp932Path, std::string& bytes) {
  int e = text::ReadWholeFile(cp932Path, bytes);
  if (e == 0) return true;
  if (e == ENOENT) return false;
  if (e == EINVAL) text::OsPath(cp932Path);  // throws the conversion error
  throw text::InOutError(e, cp932Path);
}

void ReplaceFile(const std::string& cp932Path, std::string_view bytes) {
  // A link stays a link: the file it points to is replaced.
  const std::string os = text::LinkTarget(text::OsPath(cp932Path));
  struct stat st {};
  const bool existed = ::stat(os.c_str(), &st) == 0;
  std::size_t slash = os.rfind('/');
  std::string tmpl = os.substr(0, slash == std::string::npos ? 0 : slash + 1) + ".pelto-save.XXXXXX";
  int fd = ::mkostemp(tmpl.data(), O_CLOEXEC);
  if (fd < 0) throw text::InOutError(errno, cp932Path);
  const mode_t mode = text::ReplacementMode(existed, st.st_mode);
  bool ok = text::WriteAll(fd, bytes) && ::fchmod(fd, mode) == 0 && ::fsync(fd) == 0;
  int err = errno;
  if (::close(fd) != 0 && ok) {
    ok = false;
    err = errno;
  }
  if (ok && ::rename(tmpl.c_str(), os.c_str()) != 0) {
    ok = false;
    err = errno;
  }
  if (!ok) {
    ::unlink(tmpl.c_str());
    throw text::InOutError(err ? err : EIO, cp932Path);
  }
}

std::string KeepAside(const std::string& cp932Path) {
  std::size_t slash = cp932Path.rfind('/');
  std::size_t dot = cp932Path.rfind('.');
  if (dot == std::string::npos || (slash != std::string::npos && dot < slash)) dot = cp932Path.size();
  const std::string stem = cp932Path.substr(0, dot);
  const std::string ext = cp932Path.substr(dot);
  const std::string from = text::OsPath(cp932Path);
  for (int n = 1; n < 10000; ++n) {
    std::string to = stem + "-kept-" + text::IntToStr(n) + ext;
    std::string osTo = text::OsPath(to);
    // link() refuses an existing name, so no file is ever written over.
    if (::link(from.c_str(), osTo.c_str()) == 0) {
      ::unlink(from.c_str());
      return to;
    }
    if (errno == EEXIST) continue;
    // A file system without hard links: a rename to a name still free.
    if (errno != EPERM && errno != EOPNOTSUPP && errno != ENOSYS) throw text::InOutError(errno, cp932Path);
    if (text::FileExists(to)) continue;
    if (::rename(from.c_str(), osTo.c_str()) != 0) throw text::InOutError(errno, cp932Path);
    return to;
  }
  throw text::InOutError(EEXIST, cp932Path);
}

}  // namespace outgoing
