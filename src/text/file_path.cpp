/*
 * Converts path names between CP932 and the system's UTF-8, and wraps the system calls that test,
 * read and write files. OsPath and FromOsPath throw when a name does not convert, while
 * FileExists, IsDirectory and ReadWholeFile report it in their result. LinkTarget, ReplacementMode
 * and WriteAll answer separate questions of a file's writer: where the bytes go, which permissions
 * they get, and whether all were written. No state is kept between calls.
 */
#include "text/file_path.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <string_view>

#include "text/cp932.h"
#include "text/errors.h"

namespace text {

std::string OsPath(std::string_view cp932Path) {
  std::string out;
  if (!Cp932ToUtf8Strict(cp932Path, out))
    throw InOutError(L("ファイル名を変換できません"), cp932Path, EINVAL);
  return out;
}

std::string FromOsPath(std::string_view osPath) {
  std::string out;
  if (!Utf8ToCp932Strict(osPath, out))
    throw InOutError(L("CP932（シフトJIS）で表せない文字を含む名前のため扱えません"), OsName{osPath},
                     EINVAL);
  return out;
}

bool OsFileExists(std::string_view osPath) {
  struct stat st;
  // stat follows symbolic links, so a link whose target is missing counts as not existing. The
  // copy supplies the terminating zero a string_view may lack.
  return !osPath.empty() && ::stat(std::string(osPath).c_str(), &st) == 0;
}

bool OsIsDirectory(std::string_view osPath) {
  struct stat st;
  return !osPath.empty() && ::stat(std::string(osPath).c_str(), &st) == 0 && S_ISDIR(st.st_mode);
}

bool FileExists(std::string_view cp932Path) {
  std::string os;
  if (cp932Path.empty() || !Cp932ToUtf8Strict(cp932Path, os)) return false;
  struct stat st;
  return ::stat(os.c_str(), &st) == 0;
}

bool IsDirectory(std::string_view cp932Path) {
  std::string os;
  if (cp932Path.empty() || !Cp932ToUtf8Strict(cp932Path, os)) return false;
  struct stat st;
  return ::stat(os.c_str(), &st) == 0 && S_ISDIR(st.st_mode);
}

// On a read error, bytes keeps what was read up to then, so the caller must look at the result
// first.
int ReadWholeFile(std::string_view cp932Path, std::string& bytes) {
  bytes.clear();
  std::string os;
  if (!Cp932ToUtf8Strict(cp932Path, os)) return EINVAL;
  int fd = ::open(os.c_str(), O_RDONLY | O_CLOEXEC);
  if (fd < 0) return errno;
  char buf[65536];
  for (;;) {
    ssize_t n = ::read(fd, buf, sizeof buf);
    if (n < 0) {
      if (errno == EINTR) continue;
      // Saved first, since close may overwrite errno.
      int e = errno;
      ::close(fd);
      return e;
    }
    if (n == 0) break;
    bytes.append(buf, static_cast<std::size_t>(n));
  }
  return ::close(fd) == 0 ? 0 : errno;
}

std::string DirPart(std::string_view path) {
  auto p = path.rfind('/');
  return p == std::string_view::npos ? std::string() : std::string(path.substr(0, p + 1));
}

namespace {

// The process's umask, read without changing it: setting it to read it
// (umask(0), then back) would give files that other threads create in
// between no mask at all. Linux states it in /proc/self/status (since 4.7);
// where it cannot be read there, the usual 022.
mode_t ProcessUmask() {
  const int fd = ::open("/proc/self/status", O_RDONLY | O_CLOEXEC);
  if (fd < 0) return 022;
  char buf[4096];
  std::size_t len = 0;
  // One read may return only part of the file, so reading goes on until the end or a full buffer.
  for (ssize_t n; len < sizeof buf - 1 && (n = ::read(fd, buf + len, sizeof buf - 1 - len)) != 0;) {
    if (n < 0) {
      if (errno == EINTR) continue;
      break;
    }
    len += static_cast<std::size_t>(n);
  }
  ::close(fd);
  const std::string_view status(buf, len);
  // The leading newline ties the match to the start of a line; at + 7 below is the length of this
  // pattern.
  const std::size_t at = status.find("\nUmask:");
  if (at == std::string_view::npos) return 022;
  mode_t mask = 0;
  std::size_t i = at + 7;
  while (i < status.size() && (status[i] == '\t' || status[i] == ' ')) ++i;
  const std::size_t first = i;
  // Octal digits: "0022" gives 022, which is 18 in decimal.
  for (; i < status.size() && status[i] >= '0' && status[i] <= '7'; ++i) mask = (mask << 3) | static_cast<mode_t>(status[i] - '0');
  return i > first ? (mask & 0777) : 022;
}

}  // namespace

unsigned ReplacementMode(bool existed, unsigned existingMode) {
  // Drops the file type bits of st_mode but keeps setuid, setgid and sticky: 0100644 becomes 0644.
  if (existed) return existingMode & 07777;
  return 0666 & ~ProcessUmask();
}

std::string LinkTarget(const std::string& osPath) {
  struct stat st {};
  if (::lstat(osPath.c_str(), &st) == 0 && S_ISLNK(st.st_mode)) {
    if (char* real = ::realpath(osPath.c_str(), nullptr)) {
      std::string r = real;
      std::free(real);
      return r;
    }
    // A link to a file not made yet: the name it holds, from the link's
    // folder when relative.
    std::string to(4096, '\0');
    const ssize_t n = ::readlink(osPath.c_str(), to.data(), to.size());
    // readlink cuts a long name without saying so, so a completely filled buffer may hold only
    // part of it; osPath is then returned unchanged.
    if (n > 0 && static_cast<std::size_t>(n) < to.size()) {
      to.resize(static_cast<std::size_t>(n));
      if (to[0] == '/') return to;
      const std::size_t slash = osPath.rfind('/');
      // With osPath "a/UP.TXT" and a link holding "real/UP.TXT", this gives "a/real/UP.TXT".
      return slash == std::string::npos ? to : osPath.substr(0, slash + 1) + to;
    }
  }
  return osPath;
}

bool WriteAll(int fd, std::string_view bytes) {
  while (!bytes.empty()) {
    const ssize_t n = ::write(fd, bytes.data(), bytes.size());
    if (n < 0 && errno == EINTR) continue;
    // A write of zero bytes counts as failure, as retrying it could loop forever. A short write
    // just leaves the rest for the next round.
    if (n <= 0) return false;
    bytes.remove_prefix(static_cast<std::size_t>(n));
  }
  return true;
}

}  // namespace text
