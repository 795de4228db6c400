#include "ish_restore.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <sys/statvfs.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <ctime>
#include <functional>
#include <random>
#include <sstream>
#include <utility>

#include "ish_decoder.h"
#include "ish_names.h"
#include "pelto_ish.h"

namespace ish {

namespace {

constexpr const char* kPrefix = ".pelto-ish-";  // our own files in the destination
constexpr std::size_t kWriteBuffer = 1 << 20;
constexpr std::uint64_t kMaxSetSize = ISH_MAX_SET_SIZE;

std::string Hex(const std::uint8_t* p, std::size_t n) {
  static const char digits[] = "0123456789abcdef";
  std::string s;
  for (std::size_t i = 0; i < n; ++i) {
    s += digits[p[i] >> 4];
    s += digits[p[i] & 15];
  }
  return s;
}

// What identifies a set: the type and the header bytes every volume shares.
std::string SetIdentity(const Header& h) {
  std::uint8_t t = static_cast<std::uint8_t>(h.type);
  return Hex(&t, 1) + Hex(h.raw + 2, hdr::kSetEnd - 2);
}

std::string SetId(const std::string& identity) {
  std::uint64_t x = 0xcbf29ce484222325ull;  // FNV-1a
  for (char c : identity) x = (x ^ static_cast<unsigned char>(c)) * 0x100000001b3ull;
  std::uint8_t b[8];
  for (int i = 0; i < 8; ++i) b[i] = static_cast<std::uint8_t>(x >> (56 - 8 * i));
  return Hex(b, 8);
}

bool WriteAll(int fd, const std::uint8_t* p, std::size_t n) {
  while (n > 0) {
    ssize_t w = ::write(fd, p, n);
    if (w < 0 && errno == EINTR) continue;
    if (w <= 0) return false;
    p += w;
    n -= static_cast<std::size_t>(w);
  }
  return true;
}

bool PWriteAll(int fd, const std::uint8_t* p, std::size_t n, std::uint64_t at) {
  while (n > 0) {
    ssize_t w = ::pwrite(fd, p, n, static_cast<off_t>(at));
    if (w < 0 && errno == EINTR) continue;
    if (w <= 0) return false;
    p += w;
    n -= static_cast<std::size_t>(w);
    at += static_cast<std::uint64_t>(w);
  }
  return true;
}

// The header's MS-DOS local date and time as a file time (false when the
// fields are out of range).
bool DosTime(std::uint32_t t, std::time_t& out) {
  std::tm tm{};
  tm.tm_year = static_cast<int>(t >> 25) + 80;
  tm.tm_mon = static_cast<int>((t >> 21) & 15) - 1;
  tm.tm_mday = static_cast<int>((t >> 16) & 31);
  tm.tm_hour = static_cast<int>((t >> 11) & 31);
  tm.tm_min = static_cast<int>((t >> 5) & 63);
  tm.tm_sec = static_cast<int>(t & 31) * 2;
  if (tm.tm_mon < 0 || tm.tm_mon > 11 || tm.tm_mday < 1 || tm.tm_hour > 23 || tm.tm_min > 59 || tm.tm_sec > 59)
    return false;
  tm.tm_isdst = -1;
  out = std::mktime(&tm);
  return out != static_cast<std::time_t>(-1);
}

// The record of a set's volumes received so far, kept beside its part file.
struct SetState {
  std::string identity;
  int volumes = 0;
  std::vector<bool> have = std::vector<bool>(hdr::kMaxVolumes + 2, false);

  bool Complete() const {
    for (int v = 1; v <= volumes; ++v)
      if (!have[static_cast<std::size_t>(v)]) return false;
    return true;
  }
  std::string Text() const {
    std::ostringstream s;
    s << "pelto-ish-set 1\n" << identity << "\n" << volumes << "\n";
    for (int v = 1; v <= volumes + 1; ++v)  // volumes + 1: an empty last volume
      if (have[static_cast<std::size_t>(v)]) s << v << " ";
    s << "\n";
    return s.str();
  }
  bool Parse(const std::string& text) {
    std::istringstream s(text);
    std::string magic, version;
    if (!(s >> magic >> version >> identity >> volumes) || magic != "pelto-ish-set" || version != "1" ||
        volumes < 1 || volumes > hdr::kMaxVolumes)
      return false;
    int v;
    while (s >> v) {
      if (v < 1 || v > volumes + 1) return false;
      have[static_cast<std::size_t>(v)] = true;
    }
    return s.eof();
  }
};

class Restorer {
 public:
  explicit Restorer(const Options& o) : o_(o) {
    mode_t m = ::umask(0);
    ::umask(m);
    fileMode_ = 0666 & ~m;
  }
  ~Restorer() {
    Drop();
    if (dir_ >= 0) ::close(dir_);
  }
  Restorer(const Restorer&) = delete;
  Restorer& operator=(const Restorer&) = delete;

  bool Begin(const Header& h) {
    pending_ = ISH_OK;
    ignore_ = false;
    if (h.volume == 0) {
      for (const Header& done : restored_)
        if (done.SameHeader(h)) return Ignore();  // posted twice: once is enough
    } else if (std::find(completed_.begin(), completed_.end(), SetId(SetIdentity(h))) != completed_.end()) {
      return Ignore();  // a volume posted again after its set was restored
    }
    if (!OpenDir()) return Refuse(ISH_ERR_WRITE);
    return h.volume == 0 ? BeginSingle(h) : BeginVolume(h);
  }

  bool Data(const std::uint8_t* p, std::size_t n) {
    if (kind_ == Kind::kSingle) {
      if (buf_.empty() && n >= kWriteBuffer / 8) {
        failed_ = failed_ || !WriteAll(fd_, p, n);  // large enough as it is
      } else {
        buf_.insert(buf_.end(), p, p + n);
        if (buf_.size() >= kWriteBuffer) failed_ = failed_ || !Flush();
      }
    } else {
      failed_ = failed_ || !PWriteAll(fd_, p, n, offset_ + written_);
      written_ += n;
    }
    return !failed_;
  }

  bool End(const Header& h, Result r) {
    // What Begin decided holds for its file only: a header that claims more
    // than the input holds ends without a Begin of its own.
    const bool ignored = std::exchange(ignore_, false);
    std::uint16_t code = std::exchange(pending_, ISH_OK);
    if (ignored) return true;
    if (kind_ == Kind::kNone) {
      if (r == Result::kTooBig) code = ISH_ERR_BLOCK;
    } else if (r != Result::kOk || failed_ || (kind_ == Kind::kSingle && !Flush())) {
      code = r == Result::kBadCrc ? ISH_ERR_CRC : r == Result::kOk || r == Result::kAborted ? ISH_ERR_WRITE : ISH_ERR_BLOCK;
      Drop();
    } else {
      code = kind_ == Kind::kSingle ? EndSingle(h) : EndVolume(h);
    }
    Report(h, code);
    return code != ISH_ERR_CANCELLED;
  }

  Outcome Finish() {
    Outcome out;
    if (reports_.empty()) {
      out.code = ISH_ERR_NOT_ISH;
      return out;
    }
    bool incomplete = false;
    for (const Entry& e : reports_) {
      out.files.push_back(e.report);
      if (e.report.code == ISH_ERR_INCOMPLETE) incomplete = true;
      else if (e.report.code != ISH_OK && out.code == ISH_OK) out.code = e.report.code;
    }
    if (out.code == ISH_OK && incomplete) out.code = ISH_ERR_INCOMPLETE;
    return out;
  }

 private:
  enum class Kind { kNone, kSingle, kVolume };
  struct Entry {
    FileReport report;
    std::string key;  // the set's id, or the single file's header
  };

  bool Ignore() {
    ignore_ = true;
    return false;
  }
  bool Refuse(std::uint16_t code) {
    pending_ = code;
    return false;
  }

  bool OpenDir() {
    if (dir_ < 0) dir_ = ::open(o_.destDir.c_str(), O_RDONLY | O_DIRECTORY | O_NONBLOCK | O_CLOEXEC);
    return dir_ >= 0;
  }

  // A file created fresh in the destination under a new name that starts
  // with stem (never one that was there); -1 when none can be made.
  int CreateFresh(const std::string& stem, std::string& name, int flags) {
    std::random_device rd;
    for (int attempt = 0; attempt < 100; ++attempt) {
      char suffix[32];
      std::snprintf(suffix, sizeof suffix, "%08x%08x.tmp", rd(), rd());
      std::string n = stem + suffix;
      int fd = ::openat(dir_, n.c_str(), flags | O_CREAT | O_EXCL | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC, 0600);
      if (fd >= 0) {
        name = std::move(n);
        return fd;
      }
      if (errno != EEXIST) break;
    }
    return -1;
  }

  // A file of the destination that may be written in place: a regular
  // file of this user with no other name.
  static bool OwnPlainFile(int fd) {
    struct stat st;
    return ::fstat(fd, &st) == 0 && S_ISREG(st.st_mode) && st.st_nlink == 1 && st.st_uid == ::geteuid();
  }

  // A fresh temporary file in the destination.
  bool BeginSingle(const Header& h) {
    fd_ = CreateFresh(kPrefix, tmp_, O_WRONLY);
    if (fd_ < 0) return Refuse(ISH_ERR_WRITE);
    kind_ = Kind::kSingle;
    failed_ = false;
    buf_.clear();
    buf_.reserve(std::min<std::size_t>(kWriteBuffer, h.slice) + 8192);
    return true;
  }

  // The set's part file, and the record of its volumes.
  bool BeginVolume(const Header& h) {
    std::string identity = SetIdentity(h);
    set_ = SetId(identity);
    state_ = SetState{};
    int loaded = LoadState();
    if (loaded < 0) return Refuse(ISH_ERR_WRITE);
    bool known = loaded > 0;
    if (known && state_.identity != identity) return Refuse(ISH_ERR_WRITE);
    if (!known) {
      state_.identity = identity;
      state_.volumes = h.volumes;
    }
    if (state_.have[static_cast<std::size_t>(h.volume)]) return Refuse(ISH_ERR_INCOMPLETE);
    if (known) {
      // The volumes received before: written in place, but only into our
      // own file (never through another name of it, nor into a pipe).
      fd_ = ::openat(dir_, PartName().c_str(), O_RDWR | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC);
      if (fd_ >= 0 && !OwnPlainFile(fd_)) {
        ::close(fd_);
        fd_ = -1;
      }
      if (fd_ < 0) return Refuse(ISH_ERR_WRITE);
      tmp_ = PartName();
    } else {
      // A new set: a fresh file, given the part's name once a volume is in.
      fd_ = CreateFresh(PartName() + ".", tmp_, O_RDWR);
      if (fd_ < 0) return Refuse(ISH_ERR_WRITE);
    }
    ownPart_ = !known;
    kind_ = Kind::kVolume;
    failed_ = false;
    offset_ = h.offset;
    written_ = 0;
    if (!SetFits(h)) {
      Drop();
      return Refuse(ISH_ERR_SIZE);
    }
    return true;
  }

  // Whether the whole file of the set stays within the library's limit and
  // the free space of the destination (less what the part file holds).
  bool SetFits(const Header& h) const {
    if (h.size > kMaxSetSize) return false;
    struct stat st;
    struct statvfs fs;
    if (::fstat(fd_, &st) != 0 || ::fstatvfs(fd_, &fs) != 0) return false;
    std::uint64_t have = std::min<std::uint64_t>(h.size, static_cast<std::uint64_t>(st.st_blocks) * 512);
    std::uint64_t free = static_cast<std::uint64_t>(fs.f_bavail) * fs.f_frsize;
    return h.size - have <= free;
  }

  std::uint16_t EndSingle(const Header& h) {
    std::uint16_t code = Place(h);
    restored_.push_back(h);
    return code;
  }

  std::uint16_t EndVolume(const Header& h) {
    if (written_ != h.slice) {
      Drop();
      return ISH_ERR_WRITE;
    }
    state_.have[static_cast<std::size_t>(h.volume)] = true;
    if (!state_.Complete()) {
      bool saved = KeepPart();
      ::close(fd_);
      fd_ = -1;
      kind_ = Kind::kNone;
      if (!saved) {
        if (ownPart_) ::unlinkat(dir_, tmp_.c_str(), 0);
        return ISH_ERR_WRITE;
      }
      return ISH_ERR_INCOMPLETE;
    }
    // Every volume is there: the whole file's checks, then its name.
    completed_.push_back(set_);
    std::uint16_t code = ::ftruncate(fd_, static_cast<off_t>(h.size)) == 0 ? CheckWhole(h) : ISH_ERR_WRITE;
    if (code == ISH_OK) code = Place(h);
    else Drop();
    ::unlinkat(dir_, StateName().c_str(), 0);
    return code;
  }

  std::uint16_t CheckWhole(const Header& h) {
    const std::size_t room = static_cast<std::size_t>(std::min<std::uint64_t>(kWriteBuffer, h.size)) + 1;
    std::unique_ptr<std::uint8_t[]> b(new std::uint8_t[room]);
    std::uint16_t crc16 = kCrc16Init;
    std::uint32_t crc32 = 0;
    std::uint64_t at = 0;
    while (at < h.size) {
      ssize_t n = ::pread(fd_, b.get(), static_cast<std::size_t>(std::min<std::uint64_t>(room, h.size - at)),
                          static_cast<off_t>(at));
      if (n < 0 && errno == EINTR) continue;
      if (n <= 0) return ISH_ERR_WRITE;
      crc16 = Crc16(b.get(), static_cast<std::size_t>(n), crc16);
      crc32 = Crc32(crc32, b.get(), static_cast<std::size_t>(n));
      at += static_cast<std::uint64_t>(n);
    }
    if ((h.flags & hdr::kFlagCrc16) && Crc16Final(crc16) != h.crc16) return ISH_ERR_CRC;
    if ((h.flags & hdr::kFlagCrc32) && crc32 != h.crc32) return ISH_ERR_CRC;
    return ISH_OK;
  }

  // Gives the finished temporary (or part) file the file's name by the
  // overwrite rule; on any outcome but success the temporary file is gone.
  std::uint16_t Place(const Header& h) {
    std::uint16_t code = PlaceAs(h, SafeName(h.Name()));
    if (code != ISH_OK) Drop();
    else {
      ::close(fd_);
      fd_ = -1;
      kind_ = Kind::kNone;
    }
    return code;
  }

  std::uint16_t PlaceAs(const Header& h, const std::string& name) {
    ::fchmod(fd_, fileMode_);
    std::time_t t;
    if ((h.flags & hdr::kFlagTime) && DosTime(h.dosTime, t)) {
      struct timespec times[2] = {{0, UTIME_OMIT}, {t, 0}};
      ::futimens(fd_, times);
    }
    struct stat st;
    bool exists = ::fstatat(dir_, name.c_str(), &st, AT_SYMLINK_NOFOLLOW) == 0;
    if (!exists) {
      if (::renameat2(dir_, tmp_.c_str(), dir_, name.c_str(), RENAME_NOREPLACE) == 0) return ISH_OK;
      if (errno == EINVAL || errno == ENOSYS) {  // a file system without it: a link, else a rename
        if (::linkat(dir_, tmp_.c_str(), dir_, name.c_str(), 0) == 0) {
          ::unlinkat(dir_, tmp_.c_str(), 0);
          return ISH_OK;
        }
        if (errno != EEXIST && ::fstatat(dir_, name.c_str(), &st, AT_SYMLINK_NOFOLLOW) != 0)
          return ::renameat(dir_, tmp_.c_str(), dir_, name.c_str()) == 0 ? ISH_OK : ISH_ERR_WRITE;
        errno = EEXIST;
      }
      if (errno != EEXIST) return ISH_ERR_WRITE;
    }
    int answer = ISH_ASK_SKIP;
    if (o_.overwrite == Overwrite::kAlways) {
      answer = ISH_ASK_OVERWRITE;
    } else if (o_.overwrite == Overwrite::kAsk && o_.ask) {
      std::string cp932;
      if (!Utf8ToCp932(name, cp932)) cp932 = name;
      std::string dir = o_.destDirCp932;
      if (!dir.empty() && dir.back() != '/') dir += '/';
      answer = o_.ask(dir + cp932);
    }
    if (answer == ISH_ASK_CANCEL) return ISH_ERR_CANCELLED;
    if (answer != ISH_ASK_OVERWRITE) return ISH_ERR_EXISTS;
    // The old file stays whole until the new one is complete on disk.
    if (::fsync(fd_) != 0 || ::renameat(dir_, tmp_.c_str(), dir_, name.c_str()) != 0) return ISH_ERR_WRITE;
    return ISH_OK;
  }

  bool Flush() {
    if (buf_.empty()) return true;
    bool ok = WriteAll(fd_, buf_.data(), buf_.size());
    buf_.clear();
    return ok;
  }

  // Closes and removes the file being written, unless it holds volumes
  // received before.
  void Drop() {
    if (kind_ == Kind::kNone) return;
    ::close(fd_);
    fd_ = -1;
    const bool setDone = kind_ == Kind::kVolume && state_.Complete();
    if (kind_ == Kind::kSingle || ownPart_ || setDone) ::unlinkat(dir_, tmp_.c_str(), 0);
    if (setDone) ::unlinkat(dir_, StateName().c_str(), 0);
    kind_ = Kind::kNone;
  }

  std::string PartName() const { return kPrefix + set_ + ".part"; }
  std::string StateName() const { return kPrefix + set_ + ".state"; }

  // 1: the set's record was read; 0: there is none (or it does not parse:
  // it is replaced); -1: something that is not a regular file stands under
  // its name, or it cannot be read.
  int LoadState() {
    int fd = ::openat(dir_, StateName().c_str(), O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC);
    if (fd < 0) return errno == ENOENT ? 0 : -1;
    struct stat st;
    if (::fstat(fd, &st) != 0 || !S_ISREG(st.st_mode)) {
      ::close(fd);
      return -1;
    }
    char b[4096];
    ssize_t n = ::read(fd, b, sizeof b);
    ::close(fd);
    if (n < 0) return -1;
    return n > 0 && state_.Parse(std::string(b, static_cast<std::size_t>(n))) ? 1 : 0;
  }

  // Keeps the volumes received so far: the part file synced and under the
  // part's name, then the record beside it.
  bool KeepPart() {
    if (::fsync(fd_) != 0) return false;
    if (ownPart_) {
      if (::renameat(dir_, tmp_.c_str(), dir_, PartName().c_str()) != 0) return false;
      tmp_ = PartName();
    }
    if (!SaveState()) return false;
    ownPart_ = false;
    return true;
  }

  // The record, written fresh and renamed over the old one.
  bool SaveState() {
    std::string tmp;
    int fd = CreateFresh(StateName() + ".", tmp, O_WRONLY);
    if (fd < 0) return false;
    std::string text = state_.Text();
    bool ok = WriteAll(fd, reinterpret_cast<const std::uint8_t*>(text.data()), text.size()) && ::fsync(fd) == 0;
    ok = ::close(fd) == 0 && ok;
    if (ok && ::renameat(dir_, tmp.c_str(), dir_, StateName().c_str()) == 0) return true;
    ::unlinkat(dir_, tmp.c_str(), 0);
    return false;
  }

  void Report(const Header& h, std::uint16_t code) {
    std::string name;
    if (!Utf8ToCp932(SafeName(h.Name()), name)) name = h.Name();
    // One entry per file or set, however often it was posted: its first
    // failure stands unless a later posting restored it; "volume kept"
    // gives way to whatever comes after it.
    std::string key = h.volume > 0 ? "s" + SetId(SetIdentity(h)) : "f" + Hex(h.raw, static_cast<std::size_t>(h.rawLen));
    for (Entry& e : reports_)
      if (e.key == key) {
        if (code == ISH_OK || e.report.code == ISH_ERR_INCOMPLETE) e.report.code = code;
        return;
      }
    reports_.push_back(Entry{FileReport{name, code}, key});
  }

  const Options& o_;
  mode_t fileMode_;
  int dir_ = -1;
  Kind kind_ = Kind::kNone;
  int fd_ = -1;
  std::string tmp_;  // name of the temporary or part file in the destination
  std::vector<std::uint8_t> buf_;
  bool failed_ = false, ignore_ = false, ownPart_ = false;
  std::uint16_t pending_ = ISH_OK;
  std::string set_;
  SetState state_;
  std::uint64_t offset_ = 0, written_ = 0;
  std::vector<Header> restored_;      // single files done in this call
  std::vector<std::string> completed_; // sets done in this call
  std::vector<Entry> reports_;
};

}  // namespace

namespace {

// How an input reaches the scan: whole in memory, or read from a file in
// pieces. Returns false when the input could not be read.
using Source = std::function<bool(const Events&)>;

Source InMemory(const std::uint8_t* input, std::size_t size) {
  return [input, size](const Events& ev) {
    Scan(input, size, ev);
    return true;
  };
}

Outcome RestoreFrom(const Source& source, const Options& options) {
  Restorer r(options);
  Events ev;
  ev.begin = [&](const Header& h) { return r.Begin(h); };
  ev.data = [&](const std::uint8_t* p, std::size_t n) { return r.Data(p, n); };
  ev.end = [&](const Header& h, Result res) { return r.End(h, res); };
  const bool read = source(ev);
  Outcome out = r.Finish();
  if (!read) out.code = ISH_ERR_READ;
  return out;
}

bool CheckFrom(const Source& source, bool full, bool& result) {
  int good = 0, bad = 0;
  Events ev;
  ev.begin = [&](const Header&) {
    if (!full) ++good;
    return full;
  };
  ev.data = [](const std::uint8_t*, std::size_t) { return true; };
  ev.end = [&](const Header&, Result res) {
    if (!full) return good == 0;
    (res == Result::kOk ? good : bad) += 1;
    return true;
  };
  const bool read = source(ev);
  result = read && good > 0 && bad == 0;
  return read;
}

bool ListFrom(const Source& source, std::vector<std::string>& lines) {
  std::vector<Header> seen;
  auto add = [&](const Header& h) {
    for (const Header& s : seen)
      if (s.SameHeader(h)) return;  // posted again: listed once
    seen.push_back(h);
    std::string name;
    for (char c : h.Name()) name += c == '\0' ? std::string("%00") : std::string(1, c);
    lines.push_back(name + "\t" + std::to_string(h.size) + "\t" + std::to_string(h.volume) + "\n");
  };
  Events ev;
  ev.begin = [&](const Header& h) {
    add(h);
    return false;
  };
  ev.data = [](const std::uint8_t*, std::size_t) { return true; };
  ev.end = [&](const Header& h, Result res) {
    if (res == Result::kTooBig) add(h);
    return true;
  };
  if (source(ev)) return true;
  lines.clear();
  return false;
}

// Opens a file (file system path) for reading: a regular file (or a link
// to one), opened without waiting, as a named pipe would block a plain
// open, and refused when it is a pipe or a device (which could be read
// without end). -1 when it cannot be read.
int OpenInput(const std::string& path, std::uint64_t& size) {
  int fd = ::open(path.c_str(), O_RDONLY | O_NONBLOCK | O_CLOEXEC);
  if (fd < 0) return -1;
  struct stat st;
  if (::fstat(fd, &st) != 0 || !S_ISREG(st.st_mode)) {
    ::close(fd);
    return -1;
  }
  ::fcntl(fd, F_SETFL, ::fcntl(fd, F_GETFL) & ~O_NONBLOCK);
  size = static_cast<std::uint64_t>(st.st_size);
  return fd;
}

// A file read in pieces into one buffer used again (fresh pages for the
// whole input would each be cleared by the kernel first). The scan is told
// the file's size; should the file grow while it is read, what was read.
Source FromFile(const std::string& path) {
  return [path](const Events& ev) {
    std::uint64_t size = 0;
    int fd = OpenInput(path, size);
    if (fd < 0) return false;
    const bool ok = ScanRead(
        [fd](std::uint8_t* p, std::size_t room) -> long {
          while (true) {
            const ssize_t n = ::read(fd, p, room);
            if (n >= 0 || errno != EINTR) return n;
          }
        },
        size, ev);
    ::close(fd);
    return ok;
  };
}

}  // namespace

Outcome Restore(const std::uint8_t* input, std::size_t size, const Options& options) {
  return RestoreFrom(InMemory(input, size), options);
}

bool Check(const std::uint8_t* input, std::size_t size, bool full) {
  bool result = false;
  CheckFrom(InMemory(input, size), full, result);
  return result;
}

std::vector<std::string> List(const std::uint8_t* input, std::size_t size) {
  std::vector<std::string> lines;
  ListFrom(InMemory(input, size), lines);
  return lines;
}

bool RestoreFile(const std::string& path, const Options& options, Outcome& out) {
  out = RestoreFrom(FromFile(path), options);
  return out.code != ISH_ERR_READ;
}

bool CheckFile(const std::string& path, bool full, bool& result) { return CheckFrom(FromFile(path), full, result); }

bool ListFile(const std::string& path, std::vector<std::string>& lines) { return ListFrom(FromFile(path), lines); }

}  // namespace ish
