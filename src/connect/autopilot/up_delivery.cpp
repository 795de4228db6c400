/*
 * Tracks how much of the UP file the host has received and moves the delivered records to an
 * archive in the sent folder. TakeUpSnapshot finishes what an earlier run left, then reads the
 * file under a lock; SendProgress notes the position while records go out; SettleUpFile archives
 * the delivered head and leaves the rest. Settle decides the outcome and writes it to a journal
 * before it replaces the UP file, and Finish carries the journal out. Recover runs Finish again
 * from a journal that was left behind, so the order of the steps matters throughout.
 */
#include "connect/autopilot/up_delivery.h"

#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <climits>
#include <cstdlib>

#include "outgoing/compose_text.h"
#include "outgoing/up_queue.h"
#include "outgoing/up_writer.h"
#include "text/bytes.h"
#include "text/cp932.h"
#include "text/errors.h"
#include "text/file_path.h"

namespace autopilot {

namespace {

constexpr char kCtrlZ = 0x1A;
constexpr std::string_view kJournalMagic = "PELTO-DELIVERY 1\n";
constexpr std::string_view kSendingMagic = "PELTO-SENDING 1\n";
constexpr unsigned long long kFnvBasis = 14695981039346656037ull;

// FNV-1a, which wraps around at 64 bits. Passing an earlier result as h continues that hash, so
// SendProgress can add only the new bytes.
unsigned long long Fnv(unsigned long long h, std::string_view bytes) {
  for (unsigned char c : bytes) h = (h ^ c) * 1099511628211ull;
  return h;
}

// The helper files lie beside the name the user gave; only fresh lies beside the link's target,
// because rename works only within one file system.
struct Paths {
  std::string up;       // CP932, as named
  std::string os;       // its file-system name
  std::string target;   // the file a link points to (the name itself when it is none or missing)
  std::string dir;      // directory of os, "" or ending in "/"
  std::string base;     // file name of os
  std::string journal;  // beside os
  std::string fresh;    // the new UP file, beside target
  std::string sentDir;  // beside os, no trailing "/"
  std::string marks;    // beside os
  std::string sending;  // beside os
};

// With /m/UP.TXT linking to /d/U, the journal is /m/.UP.TXT.pelto-delivery, the archive folder
// /m/sent and the new file /d/.U.pelto-delivery-new. Renaming onto target keeps the link itself in
// place.
Paths PathsOf(const std::string& cp932UpFile) {
  Paths p;
  p.up = cp932UpFile;
  p.os = text::OsPath(cp932UpFile);
  p.target = p.os;
  // realpath fails for a missing file, and target then stays the name as given.
  if (char* real = ::realpath(p.os.c_str(), nullptr)) {
    p.target = real;
    std::free(real);
  }
  p.dir = text::DirPart(p.os);
  p.base = p.os.substr(p.dir.size());
  p.journal = p.dir + "." + p.base + ".pelto-delivery";
  const std::string tdir = text::DirPart(p.target);
  p.fresh = tdir + "." + p.target.substr(tdir.size()) + ".pelto-delivery-new";
  p.sentDir = p.dir + "sent";
  p.marks = p.os + ".partly-sent";
  p.sending = p.dir + "." + p.base + ".pelto-sending";
  return p;
}

[[noreturn]] void Fail(int err, const std::string& cp932Name) { throw text::InOutError(err ? err : EIO, cp932Name); }

std::string Cp932Name(const std::string& osPath) {
  std::string out;
  return text::Utf8ToCp932Strict(osPath, out) ? out : osPath;
}

// A created, renamed or removed name is sure to last only when its directory has been synced too.
// An empty name means the current directory.
void SyncDir(const std::string& dirWithSlash) {
  const std::string d = dirWithSlash.empty() ? "." : dirWithSlash;
  int fd = ::open(d.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  if (fd < 0) Fail(errno, Cp932Name(d));
  const bool ok = ::fsync(fd) == 0 || errno == EINVAL;  // some file systems cannot
  const int err = errno;
  ::close(fd);
  if (!ok) Fail(err, Cp932Name(d));
}

bool Exists(const std::string& osPath) {
  struct stat st {};
  return ::lstat(osPath.c_str(), &st) == 0;
}

bool ReadAll(int fd, std::string& out) {
  out.clear();
  char buf[65536];
  for (;;) {
    ssize_t n = ::read(fd, buf, sizeof buf);
    if (n < 0 && errno == EINTR) continue;
    if (n < 0) return false;
    if (n == 0) return true;
    out.append(buf, static_cast<std::size_t>(n));
  }
}

// Writes bytes to a new file and syncs it; gives its descriptor's stat.
struct stat WriteSynced(const std::string& osPath, std::string_view bytes, mode_t mode) {
  int fd = ::open(osPath.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0600);
  if (fd < 0) Fail(errno, Cp932Name(osPath));
  struct stat st {};
  // The mode is set by fchmod because, unlike a mode given to open, the umask does not narrow it.
  bool ok = text::WriteAll(fd, bytes) && ::fchmod(fd, mode) == 0 && ::fsync(fd) == 0 && ::fstat(fd, &st) == 0;
  int err = errno;
  if (::close(fd) != 0 && ok) {
    ok = false;
    err = errno;
  }
  if (!ok) {
    ::unlink(osPath.c_str());
    Fail(err, Cp932Name(osPath));
  }
  return st;
}

// Replaces (or creates) a file whole: a temporary file beside it, synced,
// renamed over it, the directory synced.
void WriteWhole(const std::string& osPath, std::string_view bytes, mode_t mode) {
  const std::string dir = text::DirPart(osPath);
  const std::string tmp = dir + "." + osPath.substr(dir.size()) + ".pelto-tmp";
  // A reader sees either the old contents or the new. The data must be synced before the rename,
  // or the name could lead to an incomplete file after a crash.
  WriteSynced(tmp, bytes, mode);
  if (::rename(tmp.c_str(), osPath.c_str()) != 0) {
    const int err = errno;
    ::unlink(tmp.c_str());
    Fail(err, Cp932Name(osPath));
  }
  SyncDir(dir);
}

mode_t NewFileMode() { return static_cast<mode_t>(text::ReplacementMode(false, 0)); }

void Remove(const std::string& osPath) {
  // A missing file is no error, so a repeated recovery can pass here again.
  if (::unlink(osPath.c_str()) != 0 && errno != ENOENT) Fail(errno, Cp932Name(osPath));
  SyncDir(text::DirPart(osPath));
}

// The UP file held under the appends' exclusive advisory lock. A file
// replaced while we waited for the lock is opened again.
class LockedUp {
 public:
  LockedUp(const std::string& target, const std::string& cp932Name) : name_(cp932Name) {
    for (int attempt = 0; attempt < 100; ++attempt) {
      fd_ = ::open(target.c_str(), O_RDONLY | O_CLOEXEC);
      if (fd_ < 0) {
        if (errno == ENOENT) return;
        Fail(errno, name_);
      }
      while (::flock(fd_, LOCK_EX) != 0)
        if (errno != EINTR) Fail(errno, name_);
      struct stat named {};
      // The lock belongs to the opened file, not to its name. If a new file was renamed over the
      // name during the wait, a lock on the old one would protect nothing, so device and inode are
      // compared and the opening is tried again, up to 100 times.
      if (::fstat(fd_, &st_) == 0 && ::stat(target.c_str(), &named) == 0 && named.st_dev == st_.st_dev &&
          named.st_ino == st_.st_ino)
        return;
      ::close(fd_);
      fd_ = -1;
    }
    Fail(EAGAIN, name_);
  }
  ~LockedUp() {
    if (fd_ >= 0) ::close(fd_);
  }
  LockedUp(const LockedUp&) = delete;
  LockedUp& operator=(const LockedUp&) = delete;

  bool Missing() const { return fd_ < 0; }
  mode_t Mode() const { return Missing() ? NewFileMode() : (st_.st_mode & 07777); }
  std::string Read() {
    std::string bytes;
    if (fd_ >= 0 && (::lseek(fd_, 0, SEEK_SET) != 0 || !ReadAll(fd_, bytes))) Fail(errno, name_);
    return bytes;
  }

 private:
  std::string name_;
  int fd_ = -1;
  struct stat st_ {};
};

bool HasText(std::string_view s) {
  for (char c : s)
    if (c != kCtrlZ && c != '\r' && c != '\n') return true;
  return false;
}

// What stays of a UP file after its delivered head: nothing when only
// Ctrl-Z bytes and line ends are left (no record), else every byte.
std::string Rest(std::string_view s) { return HasText(s) ? std::string(s) : std::string(); }

std::string JoinCrLf(const std::vector<std::string>& lines) {
  std::string out;
  for (const auto& l : lines) out += l + "\r\n";
  return out;
}

// The marks have the layout of an UP file, so the same parser reads them.
std::vector<std::vector<std::string>> MarksOf(std::string_view bytes) {
  std::vector<std::vector<std::string>> out;
  for (auto& r : outgoing::ParseUpQueue(bytes).Records) out.push_back(std::move(r.Lines));
  return out;
}

// All that Finish needs, so that recovery works without the snapshot. dev and ino identify the new
// UP file, which keeps them through a rename.
struct Journal {
  std::string archive;  // file name in the sent folder (file system form)
  unsigned long long dev = 0, ino = 0;  // the new UP file; 0: the UP file is not rewritten
  std::string delivered;
  std::string marks;
};

// The lengths come before the contents, so delivered and marks may hold line ends and other bytes.
// Lengths of 120 and 30 mean exactly 150 bytes after the empty line, and Decode refuses more or
// less.
std::string Encode(const Journal& j) {
  std::string out(kJournalMagic);
  out += "archive " + j.archive + "\n";
  out += "dev " + std::to_string(j.dev) + "\n";
  out += "ino " + std::to_string(j.ino) + "\n";
  out += "delivered " + std::to_string(j.delivered.size()) + "\n";
  out += "marks " + std::to_string(j.marks.size()) + "\n\n";
  return out + j.delivered + j.marks;
}

bool Field(std::string_view& in, std::string_view key, std::string& value) {
  if (in.substr(0, key.size()) != key || in.size() <= key.size() || in[key.size()] != ' ') return false;
  in.remove_prefix(key.size() + 1);
  const std::size_t nl = in.find('\n');
  if (nl == std::string_view::npos) return false;
  value.assign(in.substr(0, nl));
  in.remove_prefix(nl + 1);
  return true;
}

bool Number(std::string_view& in, std::string_view key, unsigned long long& v) {
  std::string s;
  if (!Field(in, key, s) || s.empty() || s.size() > 19) return false;
  v = 0;
  for (char c : s) {
    if (c < '0' || c > '9') return false;
    v = v * 10 + static_cast<unsigned>(c - '0');
  }
  return true;
}

bool Decode(std::string_view in, Journal& j) {
  if (in.substr(0, kJournalMagic.size()) != kJournalMagic) return false;
  in.remove_prefix(kJournalMagic.size());
  unsigned long long dn = 0, mn = 0;
  // A name with a slash is refused, since Finish joins it to sentDir and the archive has to lie
  // directly in that folder.
  if (!Field(in, "archive", j.archive) || j.archive.empty() || j.archive.find('/') != std::string::npos ||
      !Number(in, "dev", j.dev) || !Number(in, "ino", j.ino) || !Number(in, "delivered", dn) ||
      !Number(in, "marks", mn) || in.substr(0, 1) != "\n")
    return false;
  in.remove_prefix(1);
  if (in.size() != dn + mn) return false;
  j.delivered.assign(in.substr(0, dn));
  j.marks.assign(in.substr(dn));
  return true;
}

void WriteMarks(const Paths& p, const std::string& marks) {
  if (marks.empty()) {
    if (Exists(p.marks)) Remove(p.marks);
    return;
  }
  WriteWhole(p.marks, marks, NewFileMode());
}

void Step(const SettleHook& hook, SettleStep s) {
  if (hook) hook(s);
}

// Steps 3 to 6 (see the header). fresh: the new UP file is ready under
// p.fresh and the UP file has not changed since it was made (the lock has
// been held); otherwise (recovery) the UP file is looked at again.
void Finish(const Paths& p, const Journal& j, bool fresh, const SettleHook& hook) {
  const std::string archive = p.sentDir + "/" + j.archive;
  // On a repeat the archive may be there already, and WriteWhole gave it that name only when it
  // was complete.
  if (!Exists(archive)) WriteWhole(archive, j.delivered, NewFileMode());
  Step(hook, SettleStep::Archived);
  WriteMarks(p, j.marks);
  Step(hook, SettleStep::MarksWritten);
  if (j.ino != 0) {
    struct stat st {};
    // rename keeps device and inode, so a target that matches the journal has already been
    // replaced, and its head must not be cut off again.
    const bool replaced = ::stat(p.target.c_str(), &st) == 0 && st.st_dev == j.dev && st.st_ino == j.ino;
    if (!replaced && fresh) {
      // Settle still holds the lock here. The branch below takes its own, which would block for
      // ever if Settle held one, because flock treats two openings as separate owners.
      if (::rename(p.fresh.c_str(), p.target.c_str()) != 0) Fail(errno, p.up);
      SyncDir(text::DirPart(p.target));
    } else if (!replaced) {
      // Cut short before the rename: the UP file may have grown since.
      LockedUp up(p.target, p.up);
      const std::string now = up.Read();
      // Cuts the delivered bytes only while the file still begins with them: 120 delivered of 200
      // leaves the last 80, appended records included. Otherwise the file stays as it is.
      if (now.size() >= j.delivered.size() && now.compare(0, j.delivered.size(), j.delivered) == 0)
        WriteWhole(p.target, Rest(std::string_view(now).substr(j.delivered.size())), up.Mode());
    }
    if (Exists(p.fresh)) Remove(p.fresh);
  }
  Step(hook, SettleStep::UpReplaced);
  // The journal goes last, because it is what makes an interrupted run start Finish again. Were it
  // removed first, an interruption could leave a progress file for records that are already
  // archived.
  if (Exists(p.sending)) Remove(p.sending);
  Remove(p.journal);
  Step(hook, SettleStep::Done);
}

bool ReadOs(const std::string& osPath, std::string& bytes) {
  int fd = ::open(osPath.c_str(), O_RDONLY | O_CLOEXEC);
  if (fd < 0) {
    if (errno == ENOENT) return false;
    Fail(errno, Cp932Name(osPath));
  }
  const bool ok = ReadAll(fd, bytes);
  const int err = errno;
  ::close(fd);
  if (!ok) Fail(err, Cp932Name(osPath));
  return true;
}

SettleResult Settle(const Paths& p, const UpSnapshot& snapshot, const DeliveryReport& report, std::time_t now,
                    const SettleHook& hook);

// A session killed before it settled: settled from its progress file when
// the UP file still begins with the bytes it names as delivered; otherwise
// the file is kept aside (".pelto-sending-unsettled") and nothing changes.
void SettleFromProgress(const Paths& p) {
  std::string bytes;
  if (!ReadOs(p.sending, bytes)) return;
  std::string_view in(bytes);
  unsigned long long dLen = 0, hash = 0, n = 0;
  bool ok = in.substr(0, kSendingMagic.size()) == kSendingMagic;
  if (ok) in.remove_prefix(kSendingMagic.size());
  ok = ok && Number(in, "delivered", dLen) && Number(in, "hash", hash) && Number(in, "sending", n) &&
       in.substr(0, 1) == "\n" && in.size() == n + 1;
  const std::string inflight = ok ? std::string(in.substr(1)) : std::string();
  std::string current;
  {
    // The lock is given up before Settle takes its own, which would otherwise wait for this one.
    // Settle reads the file again, so an append in between is seen.
    LockedUp up(p.target, p.up);
    current = up.Read();
  }
  ok = ok && current.size() >= dLen && Fnv(kFnvBasis, std::string_view(current).substr(0, dLen)) == hash;
  UpSnapshot snap = SnapshotOfBytes(current);
  DeliveryReport report;
  report.Ran = true;
  report.Records = snap.Records.size();
  bool found = dLen == 0;
  for (std::size_t k = 0; ok && k < snap.Records.size() && !found; ++k) {
    // The delivered length has to fall on the end of a record: with records ending at 40, 95 and
    // 150, a length of 95 gives Delivered = 2, and 100 fits none. A length of 0 needs no search.
    if (snap.Records[k].End == dLen) {
      report.Delivered = k + 1;
      found = true;
    }
  }
  if (!ok || !found) {
    if (::rename(p.sending.c_str(), (p.sending + "-unsettled").c_str()) != 0) Fail(errno, Cp932Name(p.sending));
    SyncDir(p.dir);
    return;
  }
  if (report.Delivered < snap.Records.size() && !inflight.empty()) {
    const UpRecordSpan& r = snap.Records[report.Delivered];
    if (std::string_view(current).substr(r.Begin, r.End - r.Begin) == inflight) {
      report.Cut = true;
      report.CutLinesSent = r.LineCount;  // not known: as if all
    }
  }
  Settle(p, snap, report, std::time(nullptr), {});
}

bool Recover(const Paths& p, bool withProgress) {
  bool did = false;
  std::string bytes;
  // The journal goes first: Finish also removes the progress file, so the same delivery is not
  // settled a second time below.
  if (ReadOs(p.journal, bytes)) {
    Journal j;
    if (!Decode(bytes, j))
      throw text::InOutError(text::L("UP ファイルの送信済みの記録 (ジャーナル) が壊れています"),
                             Cp932Name(p.journal), EINVAL);
    Finish(p, j, false, {});
    did = true;
  }
  if (withProgress && Exists(p.sending)) {
    SettleFromProgress(p);
    did = true;
  }
  return did;
}

}  // namespace

UpSnapshot SnapshotOfBytes(std::string bytes) {
  UpSnapshot s;
  s.Exists = true;
  s.Bytes = std::move(bytes);
  const std::string_view all(s.Bytes);
  const std::size_t z = std::min(all.find(kCtrlZ), all.size());
  const std::string_view sent = all.substr(0, z);
  outgoing::ForEachLine(sent, [&](std::string_view l) {
    UpLine line;
    // The line views point into s.Bytes, so subtracting gives the offset. Offsets, unlike views,
    // stay valid when the snapshot is moved.
    line.Begin = static_cast<std::size_t>(l.data() - all.data());
    line.Size = l.size();
    std::size_t e = line.Begin + line.Size;
    // End takes in the line end, whether CR, LF or both: ab followed by CR LF has Size 2 and End
    // 4. Cutting at End therefore leaves no stray line end behind.
    if (e < z && all[e] == '\r') ++e;
    if (e < z && all[e] == '\n') ++e;
    line.End = e;
    s.Lines.push_back(line);
  });
  std::size_t next = 0;
  for (const auto& r : outgoing::ParseUpQueue(s.Bytes).Records) {
    if (r.Flags & outgoing::ufAfterCtrlZ) break;
    UpRecordSpan span;
    span.FirstLine = next;
    span.LineCount = r.Lines.size();
    if (span.LineCount == 0 || next + span.LineCount > s.Lines.size()) break;  // cannot be: each record has lines
    next += span.LineCount;
    span.Begin = s.Lines[span.FirstLine].Begin;
    span.End = s.Lines[next - 1].End;
    s.Records.push_back(span);
  }
  return s;
}

UpSnapshot TakeUpSnapshot(const std::string& cp932UpFile) {
  // An append cut short is put back before anything is read or sent.
  outgoing::RecoverUpFile(cp932UpFile);
  RecoverUpDelivery(cp932UpFile);
  const Paths p = PathsOf(cp932UpFile);
  // The lock lasts only for the read. Records may be appended while the sending goes on, and
  // Settle deals with them from the file as it is then.
  LockedUp up(p.target, p.up);
  if (up.Missing()) return {};
  return SnapshotOfBytes(up.Read());
}

bool RecoverUpDelivery(const std::string& cp932UpFile) { return Recover(PathsOf(cp932UpFile), true); }

SettleResult SettleUpFile(const std::string& cp932UpFile, const UpSnapshot& snapshot, const DeliveryReport& report,
                          std::time_t now, const SettleHook& hook) {
  outgoing::RecoverUpFile(cp932UpFile);
  const Paths p = PathsOf(cp932UpFile);
  // A journal left by an earlier settlement; this session's own progress
  // file is settled by what the report says.
  const bool recovered = Recover(p, false);
  SettleResult r = Settle(p, snapshot, report, now, hook);
  r.Recovered = recovered;
  return r;
}

namespace {

SettleResult Settle(const Paths& p, const UpSnapshot& snapshot, const DeliveryReport& report, std::time_t now,
                    const SettleHook& hook) {
  const std::string& cp932UpFile = p.up;
  SettleResult r;
  if (!report.Ran) return r;

  // Held until the return, through Finish, so that nothing taking the same lock can append between
  // the reading and the rename.
  LockedUp up(p.target, p.up);
  const std::string current = up.Read();
  const std::size_t delivered = std::min(report.Delivered, snapshot.Records.size());
  const std::size_t dEnd = delivered ? snapshot.Records[delivered - 1].End : 0;
  const std::string_view head = std::string_view(snapshot.Bytes).substr(0, dEnd);

  std::string kept = current;
  bool rewrite = false;
  if (dEnd > 0) {
    // Appends leave the head unchanged, so they pass: 200 bytes now and dEnd = 95 keep 105. A file
    // with text but another head is left alone and reported as a conflict, though the delivered
    // records are still archived.
    if (current.size() >= dEnd && std::string_view(current).substr(0, dEnd) == head) {
      kept = Rest(std::string_view(current).substr(dEnd));
      rewrite = true;
    } else if (HasText(current)) {
      r.Conflict = true;
    }
  }
  const outgoing::TUpQueue keptQueue = outgoing::ParseUpQueue(kept);
  r.Kept = HasText(kept) ? keptQueue.Records.size() : 0;
  r.Appended = !r.Conflict && outgoing::ParseUpQueue(current).Records.size() >
                                  outgoing::ParseUpQueue(snapshot.Bytes).Records.size();

  // The marks: those whose record is still queued, and the cut record.
  std::vector<std::vector<std::string>> marks;
  auto queued = [&](const std::vector<std::string>& lines) {
    for (const auto& rec : keptQueue.Records)
      if (rec.Lines == lines) return true;
    return false;
  };
  auto add = [&](std::vector<std::string> lines) {
    for (const auto& m : marks)
      if (m == lines) return;
    marks.push_back(std::move(lines));
  };
  for (auto& m : PartlySentRecords(cp932UpFile))
    if (queued(m)) add(std::move(m));
  // The cut record is marked whether or not it is still queued, since the host may have part of
  // it.
  if (report.Cut && delivered < snapshot.Records.size()) {
    const UpRecordSpan& cut = snapshot.Records[delivered];
    std::vector<std::string> lines;
    for (std::size_t i = 0; i < cut.LineCount; ++i) lines.emplace_back(snapshot.Line(cut.FirstLine + i));
    add(std::move(lines));
    r.Marked = true;
  }
  std::string marksBytes;
  for (const auto& m : marks) marksBytes += JoinCrLf(m);

  // Nothing was delivered, so the UP file does not change and no journal or archive is needed;
  // only the marks may differ.
  if (dEnd == 0) {
    std::string old;
    const bool had = outgoing::ReadFileIfExists(PartlySentFile(cp932UpFile), old);
    if (had ? old != marksBytes : !marksBytes.empty()) WriteMarks(p, marksBytes);
    if (Exists(p.sending)) Remove(p.sending);
    return r;
  }

  Journal j;
  j.delivered.assign(head);
  j.marks = marksBytes;
  // Without a new file ino stays 0, and Finish then leaves the UP file as it is.
  if (rewrite && kept != current) {
    const struct stat st = WriteSynced(p.fresh, kept, up.Mode());
    j.dev = st.st_dev;
    j.ino = st.st_ino;
  }
  Step(hook, SettleStep::NewUpWritten);

  // The folder has to exist before the journal does, because Finish writes the archive into it and
  // does not create it.
  if (!Exists(p.sentDir)) {
    if (::mkdir(p.sentDir.c_str(), 0777) != 0 && errno != EEXIST) Fail(errno, Cp932Name(p.sentDir));
    SyncDir(p.dir);
  }
  // Settlements in the same second get different names by a suffix. The chosen name goes into the
  // journal, so a recovery finds the same archive instead of making a second one.
  for (int n = 1;; ++n) {
    const std::string name = text::OsPath(SentArchiveName(now, n));
    if (!Exists(p.sentDir + "/" + name)) {
      j.archive = name;
      break;
    }
    if (n == 10000) Fail(EEXIST, Cp932Name(p.sentDir + "/" + name));
  }
  // From here on the settlement is decided: an interruption before this line leaves the UP file
  // and the marks as they were, and one after it leaves a journal for Recover to carry out.
  WriteWhole(p.journal, Encode(j), 0600);
  Step(hook, SettleStep::JournalWritten);
  Finish(p, j, true, hook);

  r.Archive = text::FromOsPath(p.sentDir + "/" + j.archive);
  r.Archived = delivered;
  return r;
}

}  // namespace

SendProgress::SendProgress(std::string cp932UpFile, const UpSnapshot& snapshot)
    : upFile_(std::move(cp932UpFile)), snapshot_(snapshot), hash_(kFnvBasis) {}

void SendProgress::Sending(std::size_t record) {
  const auto& recs = snapshot_.Records;
  // With records beginning at 0, 40 and 95 and the last ending at 150, record 1 gives 40 delivered
  // bytes and 55 on their way; record 3, past the last, gives 150 and none.
  const std::size_t dLen = record < recs.size() ? recs[record].Begin : recs.empty() ? 0 : recs.back().End;
  // Only the bytes since the last call are hashed, so record numbers must not go down; a lower one
  // would pair a shorter length with the hash of a longer head.
  if (dLen > hashed_) {
    hash_ = Fnv(hash_, std::string_view(snapshot_.Bytes).substr(hashed_, dLen - hashed_));
    hashed_ = dLen;
  }
  std::string inflight;
  if (record < recs.size()) inflight = snapshot_.Bytes.substr(recs[record].Begin, recs[record].End - recs[record].Begin);
  std::string out(kSendingMagic);
  out += "delivered " + std::to_string(dLen) + "\n";
  out += "hash " + std::to_string(hash_) + "\n";
  out += "sending " + std::to_string(inflight.size()) + "\n\n";
  out += inflight;
  WriteWhole(PathsOf(upFile_).sending, out, 0600);
}

// Built from local time; suffix 1 adds nothing, and 3 puts -3 before .TXT.
std::string SentArchiveName(std::time_t t, int suffix) {
  std::tm tm {};
  ::localtime_r(&t, &tm);
  char buf[64];
  std::snprintf(buf, sizeof buf, "SENT-%04d%02d%02d-%02d%02d%02d", tm.tm_year + 1900, tm.tm_mon + 1, tm.tm_mday,
                tm.tm_hour, tm.tm_min, tm.tm_sec);
  std::string name = buf;
  if (suffix > 1) name += "-" + std::to_string(suffix);
  return name + ".TXT";
}

std::string SentFolder(const std::string& cp932UpFile) { return text::DirPart(cp932UpFile) + "sent/"; }

// Has to name the same file as Paths::marks, which WriteMarks writes.
std::string PartlySentFile(const std::string& cp932UpFile) { return cp932UpFile + ".partly-sent"; }

std::vector<std::vector<std::string>> PartlySentRecords(const std::string& cp932UpFile) {
  std::string bytes;
  if (!outgoing::ReadFileIfExists(PartlySentFile(cp932UpFile), bytes)) return {};
  return MarksOf(bytes);
}

}  // namespace autopilot
