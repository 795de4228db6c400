/*
 * Stores compose bodies as files in a drafts folder and hands them back. No index is kept:
 * WriteDraft puts local time, a sequence number and the kind into the file name, and order, date
 * and kind are later read from that name alone. A save runs through SaveDraft and WriteDraft and
 * ends in Prune; a temporary file comes in through KeepBody, which removes it only after the draft
 * is written. TakeDraft goes the other way, writing the temporary file before it drops the draft.
 */
#include "outgoing/drafts.h"

#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <time.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <ctime>

#include "outgoing/compose_text.h"
#include "text/errors.h"
#include "text/file_path.h"

namespace outgoing {

namespace {

constexpr std::string_view kExt = ".TXT";

bool AllDigits(std::string_view s) {
  return !s.empty() && std::all_of(s.begin(), s.end(), [](char c) { return c >= '0' && c <= '9'; });
}

// "res-12-345" passes; "res--5" fails because AllDigits refuses an empty part, and "res-1-2-3"
// fails because the part after the first dash still holds one.
bool IsKind(std::string_view k) {
  if (k == "mess" || k == "mail") return true;
  if (k.substr(0, 4) != "res-") return false;
  k.remove_prefix(4);
  const std::size_t dash = k.find('-');
  return dash != std::string_view::npos && AllDigits(k.substr(0, dash)) && AllDigits(k.substr(dash + 1));
}

// "YYYYMMDD-hhmmss-NN-<kind>.TXT": the kind, or "" for any other name.
std::string KindOfName(std::string_view name) {
  // The length test comes first so that the fixed positions below exist. The stamp takes 16
  // characters and "NN-" three, so the kind starts at 19: "20261221-051230-00-mess.TXT" has 27
  // characters, and 27 - 19 - 4 leaves the four of "mess".
  if (name.size() < 19 + kExt.size() || name.substr(name.size() - kExt.size()) != kExt) return {};
  if (!AllDigits(name.substr(0, 8)) || name[8] != '-' || !AllDigits(name.substr(9, 6)) || name[15] != '-' ||
      !AllDigits(name.substr(16, 2)) || name[18] != '-')
    return {};
  std::string kind(name.substr(19, name.size() - 19 - kExt.size()));
  return IsKind(kind) ? kind : std::string();
}

// The names of the drafts in the folder (file system names), oldest first.
std::vector<std::string> DraftNames(const std::string& osDir) {
  std::vector<std::string> names;
  DIR* d = ::opendir(osDir.c_str());
  if (!d) return names;
  while (struct dirent* e = ::readdir(d))
    if (!KindOfName(e->d_name).empty()) names.emplace_back(e->d_name);
  ::closedir(d);
  // readdir promises no order. The leading fields are digits of fixed width, so sorting by bytes
  // sorts by time; Prune and ListDrafts depend on this.
  std::sort(names.begin(), names.end());
  return names;
}

void Prune(const std::string& osDir) {
  std::vector<std::string> names = DraftNames(osDir);
  // With 52 names, i runs over 0 and 1 and the two oldest go. The sum on the left avoids
  // names.size() - kMaxDrafts, which would wrap around when there are fewer than 50.
  for (std::size_t i = 0; i + kMaxDrafts < names.size(); ++i) ::unlink((osDir + names[i]).c_str());
}

// Writes the body as a new draft; gives its CP932 path.
std::string WriteDraft(const std::string& draftsDir, std::string_view kind, std::string_view body) {
  const std::string osDir = text::OsPath(draftsDir);
  // An existing folder is the usual case, so EEXIST is no failure.
  if (::mkdir(osDir.c_str(), 0700) != 0 && errno != EEXIST) throw text::InOutError(errno, draftsDir);
  const time_t now = ::time(nullptr);
  struct tm t {};
  ::localtime_r(&now, &t);
  char stamp[32];
  // Eight date digits, a dash, six time digits and a dash make 16; any other length would shift
  // the positions that KindOfName checks.
  if (std::strftime(stamp, sizeof stamp, "%Y%m%d-%H%M%S-", &t) != 16) throw text::InOutError(EINVAL, draftsDir);
  // NN follows the drafts of the same second, whatever their kind, so that
  // the names sort in the order the drafts were made.
  int first = 0;
  // With 00 and 02 present the next number is 03: gaps are not refilled, or a newer draft would
  // sort before an older one. stoi cannot throw here, as DraftNames lets through only names with
  // two digits in this place.
  for (const std::string& n : DraftNames(osDir))
    if (n.compare(0, 16, stamp) == 0) first = std::max(first, std::stoi(n.substr(16, 2)) + 1);
  for (int n = first; n < 100; ++n) {
    const char seq[] = {static_cast<char>('0' + n / 10), static_cast<char>('0' + n % 10), '-', '\0'};
    const std::string name = std::string(stamp) + seq + std::string(kind) + std::string(kExt);
    const std::string path = draftsDir + name;
    // O_EXCL makes the name ours or fails, so a draft created since the folder was listed is not
    // overwritten; the loop then tries the next number.
    int fd = ::open((osDir + name).c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0600);
    if (fd < 0 && errno == EEXIST) continue;
    if (fd < 0) throw text::InOutError(errno, path);
    bool ok = text::WriteAll(fd, body) && ::fsync(fd) == 0;
    // errno is saved at once because close and unlink may change it.
    int err = errno;
    if (::close(fd) != 0 && ok) {
      ok = false;
      err = errno;
    }
    if (!ok) {
      ::unlink((osDir + name).c_str());
      throw text::InOutError(err ? err : EIO, path);
    }
    // Old drafts go only once the new one is completely written, so a failed save costs none of
    // them.
    Prune(osDir);
    return path;
  }
  throw text::InOutError(EEXIST, draftsDir);
}

// A missing file gives "" and so does an empty one, but the empty one is still removed when asked.
// If SaveDraft throws, the removal is not reached and the body stays where it was.
std::string KeepBody(const std::string& tempFile, const std::string& draftsDir, std::string_view kind,
                     bool remove) {
  std::string body;
  if (!ReadFileIfExists(tempFile, body)) return {};
  const std::string path = SaveDraft(draftsDir, kind, body);
  if (remove) DiscardTempFile(tempFile);
  return path;
}

}  // namespace

std::string DraftsDir(const std::string& cp932SettingsFile) { return text::DirPart(cp932SettingsFile) + "drafts/"; }

std::string DraftKind(const TUpItem& item) {
  if (item.Command.rfind("EW", 0) == 0) return "mess";
  if (item.Command.rfind("ER", 0) == 0) {
    const std::string board = item.Command.substr(2);
    // The kind becomes part of a file name that IsKind must accept again, so a reply with a
    // non-numeric board or message number falls through to "mail".
    if (AllDigits(board) && AllDigits(item.Argument)) return "res-" + board + "-" + item.Argument;
  }
  return "mail";
}

std::string SaveDraft(const std::string& draftsDir, std::string_view kind, std::string_view body) {
  return body.empty() ? std::string() : WriteDraft(draftsDir, kind, body);
}

std::string DiscardTempFile(const std::string& tempFile, const std::string& draftsDir, std::string_view kind) {
  return KeepBody(tempFile, draftsDir, kind, true);
}

std::string CopyToDrafts(const std::string& tempFile, const std::string& draftsDir, std::string_view kind) {
  return KeepBody(tempFile, draftsDir, kind, false);
}

// A folder path that cannot be converted gives an empty list, not an exception. A draft that
// cannot be read is still listed, with an empty firstLine.
std::vector<TDraft> ListDrafts(const std::string& draftsDir) {
  std::vector<TDraft> drafts;
  std::string osDir;
  try {
    osDir = text::OsPath(draftsDir);
  } catch (const text::PeltoError&) {
    return drafts;
  }
  std::vector<std::string> names = DraftNames(osDir);
  for (auto it = names.rbegin(); it != names.rend(); ++it) {
    const std::string& n = *it;
    TDraft d;
    d.path = draftsDir + n;
    d.kind = KindOfName(n);
    d.date = n.substr(0, 4) + "/" + n.substr(4, 2) + "/" + n.substr(6, 2) + " " + n.substr(9, 2) + ":" +
             n.substr(11, 2) + ":" + n.substr(13, 2);
    std::string body;
    if (text::ReadWholeFile(d.path, body) == 0) {
      // Only the first 4096 bytes are split, which is ample for a first line cut at 255.
      const std::vector<std::string> lines = SplitFileLines(std::string_view(body).substr(0, 4096));
      if (!lines.empty()) d.firstLine = lines.front().substr(0, 255);
    }
    drafts.push_back(std::move(d));
  }
  return drafts;
}

// What tempFile held before is lost, so a caller that wants it must keep it first. If ReplaceFile
// throws, the draft is still in its folder.
void TakeDraft(const TDraft& draft, const std::string& tempFile) {
  std::string body;
  if (!ReadFileIfExists(draft.path, body)) throw text::InOutError(ENOENT, draft.path);
  ReplaceFile(tempFile, body);
  DiscardTempFile(draft.path);
}

}  // namespace outgoing
