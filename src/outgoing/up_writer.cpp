#include "outgoing/up_writer.h"

#include <dirent.h>
#include <fcntl.h>
#include <stdio.h>
#include <stdlib.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <time.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdint>

#include "outgoing/compose_text.h"
#include "text/bytes.h"
#include "text/cp932.h"
#include "text/errors.h"
#include "text/file_path.h"

namespace outgoing {

namespace {

constexpr std::size_t kMaxLine = 255;
constexpr std::size_t kCtrlZWindow = 128;
constexpr char kCtrlZ = 0x1A;

void PutLine(std::string& out, std::string_view line) {
  out.append(line.substr(0, line.size() < kMaxLine ? line.size() : kMaxLine));
  out.append("\r\n");
}

// One line of a record given as a field (command, title, number, recipient,
// signature or free-post line): a CR or LF inside it ends it, so that a
// field never becomes two lines of the record and shifts the lines the host
// reads after it.
void PutField(std::string& out, std::string_view field) {
  PutLine(out, field.substr(0, std::min(field.find_first_of("\r\n"), field.size())));
}

// Reads a whole file; InOutError (ENOENT for a missing one) on failure.
std::string ReadWhole(const std::string& cp932Path) {
  std::string bytes;
  if (!ReadFileIfExists(cp932Path, bytes)) throw text::InOutError(ENOENT, cp932Path);
  return bytes;
}

// The body lines of the temporary file, each written as one line of the
// record. A 0x1A ends the text; a line ends at CR, CR LF or LF (editors on
// this platform save LF alone); the last line needs no line end; each line
// keeps at most its first 255 bytes.
void AppendBody(std::string& out, const std::string& tempFile) {
  std::string bytes = ReadWhole(tempFile);
  std::size_t end = bytes.find(kCtrlZ);
  if (end == std::string::npos) end = bytes.size();
  // Room for the lines and a CR before each LF an editor may have saved
  // alone, so a large body is not copied again while it grows.
  out.reserve(out.size() + end + end / 8 + 1024);
  ForEachLine(std::string_view(bytes).substr(0, end), [&](std::string_view line) { PutLine(out, line); });
}

void AppendSignature(std::string& out, const std::vector<std::string>* sig) {
  if (!sig) return;
  for (const std::string& l : *sig) PutField(out, l);
}

bool PWriteAll(int fd, const char* data, std::size_t size, off_t at) {
  std::size_t done = 0;
  while (done < size) {
    ssize_t n = ::pwrite(fd, data + done, size - done, at + static_cast<off_t>(done));
    if (n < 0) {
      if (errno == EINTR) continue;
      return false;
    }
    if (n == 0) {
      errno = EIO;
      return false;
    }
    done += static_cast<std::size_t>(n);
  }
  return true;
}

bool PReadAll(int fd, char* data, std::size_t size, off_t at) {
  std::size_t got = 0;
  while (got < size) {
    ssize_t n = ::pread(fd, data + got, size - got, at + static_cast<off_t>(got));
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) {
      if (n == 0) errno = EIO;
      return false;
    }
    got += static_cast<std::size_t>(n);
  }
  return true;
}

// ---- the journal -------------------------------------------------------------
//
// An append first writes, beside the UP file, a journal that says how to
// put the file back: its length before the append, where the record starts
// (at the end, or at a Ctrl-Z of the last 128 bytes), the bytes from there
// to the old end. Only when the journal is on disk is the UP file written; removing the journal is the
// moment the record counts as written. A journal found later (the program
// was killed during an append) puts the file back as it was; a journal cut
// short (killed while writing it) is simply removed, as the UP file was not
// yet touched. Both cost the size of the record, never the size of the file.
// A UP file that does not exist yet is written whole under a temporary name
// and then linked under its own, so it appears with its first record or
// not at all.

constexpr std::string_view kJournalMagic = "PELTO-UP-JOURNAL 1\n";
constexpr std::string_view kJournalMark = ".pelto-journal";

std::uint64_t Fnv1a(std::string_view bytes) {
  std::uint64_t h = 1469598103934665603ull;
  for (unsigned char c : bytes) {
    h ^= c;
    h *= 1099511628211ull;
  }
  return h;
}

void PutU64(std::string& out, std::uint64_t v) {
  for (int i = 0; i < 8; ++i) out.push_back(static_cast<char>((v >> (8 * i)) & 0xFF));
}

bool GetU64(std::string_view& in, std::uint64_t& v) {
  if (in.size() < 8) return false;
  v = 0;
  for (int i = 0; i < 8; ++i) v |= static_cast<std::uint64_t>(static_cast<unsigned char>(in[i])) << (8 * i);
  in.remove_prefix(8);
  return true;
}

struct Journal {
  std::uint64_t device = 0, inode = 0;  // the UP file it belongs to
  std::uint64_t oldSize = 0;
  std::uint64_t start = 0;
  std::uint64_t recordSize = 0;
  std::string tail;  // the old bytes from start to oldSize
};

std::string EncodeJournal(const Journal& j) {
  std::string out(kJournalMagic);
  PutU64(out, j.device);
  PutU64(out, j.inode);
  PutU64(out, j.oldSize);
  PutU64(out, j.start);
  PutU64(out, j.recordSize);
  PutU64(out, j.tail.size());
  out += j.tail;
  PutU64(out, Fnv1a(out));
  return out;
}

bool DecodeJournal(std::string_view in, Journal& j) {
  if (in.size() < kJournalMagic.size() + 8) return false;
  std::string_view sum = in.substr(in.size() - 8);
  std::uint64_t stored = 0;
  if (!GetU64(sum, stored) || stored != Fnv1a(in.substr(0, in.size() - 8))) return false;
  in.remove_suffix(8);
  if (in.substr(0, kJournalMagic.size()) != kJournalMagic) return false;
  in.remove_prefix(kJournalMagic.size());
  std::uint64_t tailSize = 0;
  if (!GetU64(in, j.device) || !GetU64(in, j.inode) || !GetU64(in, j.oldSize) || !GetU64(in, j.start) ||
      !GetU64(in, j.recordSize))
    return false;
  if (!GetU64(in, tailSize) || in.size() != tailSize || j.start + tailSize != j.oldSize) return false;
  j.tail = std::string(in);
  return true;
}

std::string JournalPathOf(const std::string& osTarget) {
  std::size_t slash = osTarget.rfind('/');
  const std::string dir = slash == std::string::npos ? std::string() : osTarget.substr(0, slash + 1);
  const std::string base = slash == std::string::npos ? osTarget : osTarget.substr(slash + 1);
  return dir + "." + base + std::string(kJournalMark);
}

void SyncDirectoryOf(const std::string& osPath) {
  std::size_t slash = osPath.rfind('/');
  const std::string dir = slash == std::string::npos ? "." : slash == 0 ? "/" : osPath.substr(0, slash);
  int d = ::open(dir.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  if (d < 0) return;
  ::fsync(d);
  ::close(d);
}

// The UP file opened for one operation and held under an exclusive advisory
// lock (flock), so that two running copies of the program never write into
// each other's records. A waiter that got the lock on a file which was
// meanwhile replaced (an edit renamed a new file over it) or removed opens
// the name again.
class LockedUpFile {
 public:
  // A missing file is no error: Missing() tells.
  explicit LockedUpFile(const std::string& cp932Path) : path_(cp932Path) {
    target_ = text::LinkTarget(text::OsPath(cp932Path));
    for (int attempt = 0; attempt < 100; ++attempt) {
      fd_ = ::open(target_.c_str(), O_RDWR | O_CLOEXEC);
      if (fd_ < 0) {
        missing_ = errno == ENOENT;
        if (missing_) return;
        throw text::InOutError(errno, path_);
      }
      while (::flock(fd_, LOCK_EX) != 0) {
        if (errno != EINTR) Fail(errno);
      }
      struct stat held {}, named {};
      if (::fstat(fd_, &held) != 0) Fail(errno);
      if (::stat(target_.c_str(), &named) == 0 && named.st_dev == held.st_dev && named.st_ino == held.st_ino) {
        st_ = held;
        Recover();
        return;
      }
      ::close(fd_);
      fd_ = -1;
    }
    throw text::InOutError(EAGAIN, path_);
  }
  ~LockedUpFile() {
    if (fd_ >= 0) ::close(fd_);  // also lets the lock go
  }
  LockedUpFile(const LockedUpFile&) = delete;
  LockedUpFile& operator=(const LockedUpFile&) = delete;

  bool Missing() const { return missing_; }
  int Fd() const { return fd_; }
  const std::string& Target() const { return target_; }
  bool RolledBack() const { return rolledBack_; }
  off_t Size() const { return st_.st_size; }

  [[noreturn]] void Fail(int err) {
    if (fd_ >= 0) ::close(fd_);
    fd_ = -1;
    throw text::InOutError(err ? err : EIO, path_);
  }

  // Appends the record whole (see the journal above) or throws with the
  // file as it was.
  void Append(const std::string& record) {
    const off_t size = st_.st_size;
    const off_t tailStart = size > static_cast<off_t>(kCtrlZWindow) ? size - static_cast<off_t>(kCtrlZWindow) : 0;
    std::string tail(static_cast<std::size_t>(size - tailStart), '\0');
    if (!PReadAll(fd_, tail.data(), tail.size(), tailStart)) Fail(errno);
    const std::size_t z = tail.find(kCtrlZ);
    const off_t start = z == std::string::npos ? size : tailStart + static_cast<off_t>(z);

    Journal j;
    j.device = st_.st_dev;
    j.inode = st_.st_ino;
    j.oldSize = static_cast<std::uint64_t>(size);
    j.start = static_cast<std::uint64_t>(start);
    j.recordSize = record.size();
    j.tail = tail.substr(static_cast<std::size_t>(start - tailStart));
    WriteJournal(j);

    bool ok = PWriteAll(fd_, record.data(), record.size(), start);
    if (ok && start + static_cast<off_t>(record.size()) < size)
      ok = ::ftruncate(fd_, start + static_cast<off_t>(record.size())) == 0;
    if (ok) ok = ::fsync(fd_) == 0;
    if (!ok) {
      const int err = errno;
      RollBack(j);
      Fail(err);
    }
    RemoveJournal();
  }

  // The whole file as it now stands.
  std::string ReadAll() {
    std::string bytes(static_cast<std::size_t>(st_.st_size), '\0');
    if (!PReadAll(fd_, bytes.data(), bytes.size(), 0)) Fail(errno);
    return bytes;
  }

 private:
  void WriteJournal(const Journal& j) {
    const std::string path = JournalPathOf(target_);
    const std::string bytes = EncodeJournal(j);
    // Recover() has removed whatever stood under the name: a new file only.
    int jfd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0600);
    if (jfd < 0) Fail(errno);
    bool ok = text::WriteAll(jfd, bytes) && ::fsync(jfd) == 0;
    int err = errno;
    if (::close(jfd) != 0 && ok) {
      ok = false;
      err = errno;
    }
    if (!ok) {
      ::unlink(path.c_str());
      Fail(err);
    }
    SyncDirectoryOf(path);
  }

  void RemoveJournal() {
    const std::string path = JournalPathOf(target_);
    if (::unlink(path.c_str()) != 0 && errno != ENOENT) Fail(errno);
    SyncDirectoryOf(path);
  }

  // Puts the file back as the journal says: its old length and the bytes
  // from the record's start on.
  void RollBack(const Journal& j) {
    if (::ftruncate(fd_, static_cast<off_t>(j.oldSize)) == 0)
      PWriteAll(fd_, j.tail.data(), j.tail.size(), static_cast<off_t>(j.start));
    ::fsync(fd_);
    RemoveJournal();
  }

  // A journal left by an append that was cut short: the file goes back to
  // what it was before it. A journal that is incomplete, or belongs to
  // another file than the one now under the name, or a file that has since
  // been changed beyond what the append could write, is removed and the
  // file left alone.
  void Recover() {
    const std::string path = JournalPathOf(target_);
    int jfd = ::open(path.c_str(), O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC);
    if (jfd < 0) {
      if (errno == ENOENT) return;
      Fail(errno);
    }
    struct stat js {};
    std::string bytes;
    bool readable = ::fstat(jfd, &js) == 0 && S_ISREG(js.st_mode) && js.st_size < (1 << 20);
    if (readable) {
      bytes.resize(static_cast<std::size_t>(js.st_size));
      readable = PReadAll(jfd, bytes.data(), bytes.size(), 0);
    }
    ::close(jfd);
    if (!S_ISREG(js.st_mode)) throw text::InOutError(EINVAL, text::FromOsPath(path));
    Journal j;
    const std::uint64_t size = static_cast<std::uint64_t>(st_.st_size);
    const bool applies = readable && DecodeJournal(bytes, j) && j.device == st_.st_dev && j.inode == st_.st_ino &&
                         size >= std::min(j.oldSize, j.start) && size <= std::max(j.oldSize, j.start + j.recordSize);
    if (applies) {
      RollBack(j);
      rolledBack_ = true;
      if (::fstat(fd_, &st_) != 0) Fail(errno);
      return;
    }
    RemoveJournal();
  }

  std::string path_;
  std::string target_;
  int fd_ = -1;
  bool missing_ = false;
  bool rolledBack_ = false;
  struct stat st_ {};
};

// A new UP file holding the record: written under a temporary name beside
// it and linked under its own name, which link() refuses to take from a
// file that appeared meanwhile. False when the name is taken.
bool CreateWithRecord(const std::string& cp932Path, const std::string& osTarget, const std::string& record) {
  std::size_t slash = osTarget.rfind('/');
  std::string tmpl = osTarget.substr(0, slash == std::string::npos ? 0 : slash + 1) + ".pelto-save.XXXXXX";
  int fd = ::mkostemp(tmpl.data(), O_CLOEXEC);
  if (fd < 0) throw text::InOutError(errno, cp932Path);
  bool ok = ::fchmod(fd, text::ReplacementMode(false, 0)) == 0 && text::WriteAll(fd, record) && ::fsync(fd) == 0;
  int err = errno;
  if (::close(fd) != 0 && ok) {
    ok = false;
    err = errno;
  }
  bool taken = false;
  if (ok && ::link(tmpl.c_str(), osTarget.c_str()) != 0) {
    // A file system without hard links: a rename that takes no name in use.
    if ((errno == EPERM || errno == EOPNOTSUPP || errno == ENOSYS) &&
        ::renameat2(AT_FDCWD, tmpl.c_str(), AT_FDCWD, osTarget.c_str(), RENAME_NOREPLACE) == 0) {
      SyncDirectoryOf(osTarget);
      return true;
    }
    taken = errno == EEXIST;
    ok = false;
    err = errno;
  }
  ::unlink(tmpl.c_str());
  if (taken) return false;
  if (!ok) throw text::InOutError(err ? err : EIO, cp932Path);
  SyncDirectoryOf(osTarget);
  return true;
}

// Appends a whole record to the UP file, or nothing. A Ctrl-Z within the
// last 128 bytes of the file ends it: the record is written from the first
// such byte on. If any step fails, the file is put back byte for byte (or
// not created) and InOutError is thrown.
void AppendRecord(const std::string& upFile, const std::string& record) {
  for (int attempt = 0; attempt < 100; ++attempt) {
    LockedUpFile up(upFile);
    if (!up.Missing()) {
      up.Append(record);
      return;
    }
    if (CreateWithRecord(upFile, up.Target(), record)) return;
  }
  throw text::InOutError(EAGAIN, upFile);
}

void RemoveFile(const std::string& cp932Path) {
  if (::unlink(text::OsPath(cp932Path).c_str()) != 0) throw text::InOutError(errno, cp932Path);
}

void AddRecordTail(std::string& r, const TUpItem& item) {
  AppendBody(r, item.TempFile);
  AppendSignature(r, item.SigLines);
  PutLine(r, "//");
  PutLine(r, "S");
}

}  // namespace

void QuoteToTempFile(const std::vector<std::string>& lines, const std::string& prefix,
                     const std::string& tempFile) {
  std::string out;
  for (const std::string& l : lines) PutLine(out, prefix + l);
  const std::string os = text::OsPath(tempFile);
  int fd = ::open(os.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0666);
  if (fd < 0) throw text::InOutError(errno, tempFile);
  bool ok = PWriteAll(fd, out.data(), out.size(), 0);
  int err = errno;
  if (::close(fd) != 0 && ok) {
    ok = false;
    err = errno;
  }
  if (!ok) throw text::InOutError(err, tempFile);
}

void AppendItem(const TUpItem& item) {
  std::string record;
  PutField(record, item.Command);
  PutField(record, item.Argument);
  PutLine(record, "Y");
  AddRecordTail(record, item);
  AppendRecord(item.UpFile, record);
  RemoveFile(item.TempFile);
}

void AppendMail(const TUpItem& item, const std::vector<std::string>& recipients) {
  std::string record;
  PutField(record, item.Command);
  for (const std::string& r : recipients) {
    // The member ID: the text before the first ":" (none: an empty line).
    std::size_t colon = r.find(':');
    PutField(record, colon == std::string::npos ? std::string_view() : std::string_view(r).substr(0, colon));
  }
  PutLine(record, "0");
  PutField(record, item.Argument);
  PutLine(record, "Y");
  AddRecordTail(record, item);
  AppendRecord(item.UpFile, record);
  RemoveFile(item.TempFile);
}

void AppendFreePost(const std::string& upFile, const std::vector<std::string>& lines) {
  std::string record;
  PutLine(record, "P@");
  for (const std::string& l : lines) PutField(record, l);
  PutLine(record, "//");
  AppendRecord(upFile, record);
}

namespace {
constexpr std::string_view kSaveMark = ".pelto-save.";

bool IsSaveName(std::string_view name) {
  if (name.size() != kSaveMark.size() + 6 || name.substr(0, kSaveMark.size()) != kSaveMark) return false;
  for (char c : name.substr(kSaveMark.size()))
    if (!((c >= '0' && c <= '9') || (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z'))) return false;
  return true;
}
}  // namespace

int RemoveStaleSaveFiles(const std::string& cp932File, long maxAgeSeconds) {
  std::string os;
  if (cp932File.empty() || !text::Cp932ToUtf8Strict(cp932File, os)) return 0;
  os = text::LinkTarget(os);
  const std::size_t slash = os.rfind('/');
  const std::string dir = slash == std::string::npos ? std::string() : os.substr(0, slash + 1);
  DIR* d = ::opendir(dir.empty() ? "." : dir.c_str());
  if (!d) return 0;
  const time_t now = ::time(nullptr);
  int removed = 0;
  while (struct dirent* e = ::readdir(d)) {
    if (!IsSaveName(e->d_name)) continue;
    const std::string path = dir + e->d_name;
    struct stat st {};
    if (::lstat(path.c_str(), &st) != 0 || !S_ISREG(st.st_mode) || now - st.st_mtime < maxAgeSeconds) continue;
    if (::unlink(path.c_str()) == 0) ++removed;
  }
  ::closedir(d);
  return removed;
}

bool RecoverUpFile(const std::string& upFile) {
  std::string os;
  struct stat st {};
  // Only a plain file ever gets a journal (what else stands there is the
  // business of whoever uses it next).
  if (upFile.empty() || !text::Cp932ToUtf8Strict(upFile, os) || ::stat(os.c_str(), &st) != 0 || !S_ISREG(st.st_mode))
    return false;
  LockedUpFile up(upFile);
  return up.RolledBack();
}

void ReplaceUpFile(const std::string& upFile, std::string_view bytes, std::string_view expected) {
  LockedUpFile up(upFile);
  const std::string now = up.Missing() ? std::string() : up.ReadAll();
  if (now != expected)
    throw text::PeltoError(upFile + text::L(" は編集のあいだに書き換えられました（記録が追加されたなど）。\n"
                                            "UP ファイルは書き換えていません。"));
  // Written beside the file a link points to and renamed over it, while
  // the lock keeps appends out.
  ReplaceFile(upFile, bytes);
}

void DiscardTempFile(const std::string& tempFile) {
  const std::string os = text::OsPath(tempFile);
  if (::unlink(os.c_str()) != 0 && errno != ENOENT) throw text::InOutError(errno, tempFile);
}

}  // namespace outgoing
