/*
 * Decides from the executable's place, the environment and an optional override where settings,
 * data and scratch files go, and creates the user's directories on request. SettingsFilePath asks
 * the override first, then IsInstalledExecutable, and its result is what the Prepare, temporary
 * file and UP file functions work from. The path functions create nothing, except
 * TempFileDirectory when it needs a private directory. The override is the only state kept between
 * calls, and a mutex guards it.
 */
#include "settings/settings_location.h"

#include <pwd.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <climits>
#include <cstdio>
#include <cstdlib>
#include <functional>
#include <mutex>
#include <vector>

#include "settings/ini_file.h"
#include "text/cp932.h"
#include "text/errors.h"
#include "text/file_path.h"

// Set by the build from the install directories; the defaults are the
// usual ones.
#ifndef PELTO_INSTALL_BINDIR
#define PELTO_INSTALL_BINDIR "/usr/local/bin"
#endif
#ifndef PELTO_BINDIR_TO_DATADIR
#define PELTO_BINDIR_TO_DATADIR "../share"
#endif
#ifndef PELTO_DESKTOP_ENTRY
#define PELTO_DESKTOP_ENTRY "pelto.desktop"
#endif

namespace settings {

namespace {

std::mutex& OverrideMutex() {
  static std::mutex m;
  return m;
}

// Returns a reference to the shared string, so the caller must hold OverrideMutex for as long as
// it uses it.
std::string& Override() {
  static std::string path;
  return path;
}

// The directory's real path, or the name itself when it cannot be resolved.
std::string RealDir(const std::string& dir) {
  std::vector<char> buf(PATH_MAX + 1, '\0');
  if (::realpath(dir.c_str(), buf.data()) == nullptr) return dir;
  return std::string(buf.data());
}

bool IsUnder(const std::string& dir, const std::string& top) {
  // The "/" test keeps a mere common prefix out: "/usr/bin" is under "/usr", but "/usrlocal" is
  // not, its next character being "l".
  return dir == top || (dir.size() > top.size() && dir.compare(0, top.size(), top) == 0 && dir[top.size()] == '/');
}

bool IsAbsolute(const char* s) { return s != nullptr && s[0] == '/'; }

std::string HomeDir() {
  const char* home = std::getenv("HOME");
  if (IsAbsolute(home)) return home;
  std::vector<char> buf(16384);
  struct passwd pw {};
  struct passwd* found = nullptr;
  // The strings of pw point into buf, so the directory is copied into the result before buf goes
  // away.
  if (::getpwuid_r(::getuid(), &pw, buf.data(), buf.size(), &found) == 0 && found && IsAbsolute(found->pw_dir))
    return found->pw_dir;
  return {};
}

bool MakeDirectory(const std::string& dir) {
  struct stat st {};
  if (::stat(dir.c_str(), &st) == 0) return S_ISDIR(st.st_mode);
  // The search starts before a final "/", so "/a/b/" gives the parent "/a" and not "/a/b". Parents
  // are made first because mkdir creates one level only; a slash at position 0 ends the recursion.
  std::size_t slash = dir.find_last_of('/', dir.size() > 1 ? dir.size() - 2 : 0);
  if (slash != std::string::npos && slash > 0 && !MakeDirectory(dir.substr(0, slash))) return false;
  // EEXIST counts as success because another process may create the directory between the stat and
  // this call.
  return ::mkdir(dir.c_str(), 0700) == 0 || errno == EEXIST;
}

}  // namespace

void SetSettingsFileOverride(std::string osPath) {
  std::lock_guard<std::mutex> lock(OverrideMutex());
  Override() = std::move(osPath);
}

namespace {

// The executable's name with its extension replaced by ".INI".
std::string IniBesides(std::string exe) {
  std::size_t slash = exe.rfind('/');
  std::size_t start = slash == std::string::npos ? 0 : slash + 1;
  std::size_t dot = exe.rfind('.');
  // A dot before the last "/" belongs to a directory: "/opt/v1.2/pelto" becomes
  // "/opt/v1.2/pelto.INI", with nothing cut off.
  if (dot != std::string::npos && dot >= start) exe.resize(dot);
  return exe + ".INI";
}

}  // namespace

std::string PortableSettingsPath() { return IniBesides(ExecutablePath()); }

bool IsInstalledExecutable(const std::string& osExePath) {
  std::size_t slash = osExePath.rfind('/');
  if (slash == std::string::npos) return false;
  // Links are resolved here and in the configured directory alike, so that two names of one
  // directory compare equal.
  const std::string dir = RealDir(slash == 0 ? "/" : osExePath.substr(0, slash));
  if (dir == RealDir(PELTO_INSTALL_BINDIR)) return true;
  for (const char* top : {"/usr", "/bin", "/sbin"})
    if (IsUnder(dir, top)) return true;
  struct stat st {};
  // For "/opt/x/bin" the default marker leads to "/opt/x/share/applications/pelto.desktop"; a
  // directory of that name does not count.
  const std::string entry = dir + "/" + InstallMarker();
  return ::stat(entry.c_str(), &st) == 0 && S_ISREG(st.st_mode);
}

std::string InstallMarker() { return PELTO_BINDIR_TO_DATADIR "/applications/" PELTO_DESKTOP_ENTRY; }

std::string PersonalSettingsDir() {
  const char* xdg = std::getenv("XDG_CONFIG_HOME");
  std::string base = IsAbsolute(xdg) ? std::string(xdg) : HomeDir() + "/.config";
  while (base.size() > 1 && base.back() == '/') base.pop_back();
  // Final slashes were trimmed above, so "/cfg//" gives "/cfg/pelto/". PrepareSettingsDirectory
  // compares this text exactly.
  return base + "/pelto/";
}

std::string PersonalDataDir() {
  const char* xdg = std::getenv("XDG_DATA_HOME");
  std::string base = IsAbsolute(xdg) ? std::string(xdg) : HomeDir() + "/.local/share";
  while (base.size() > 1 && base.back() == '/') base.pop_back();
  return base + "/pelto/";
}

bool UsesPersonalDirectories() {
  {
    std::lock_guard<std::mutex> lock(OverrideMutex());
    if (!Override().empty()) return false;
  }
  return IsInstalledExecutable(ExecutablePath());
}

std::string NewProfileUpFile() { return UsesPersonalDirectories() ? PersonalDataDir() + "UP.TXT" : std::string(); }

bool PrepareDataDirectory(const std::string& cp932UpFile) {
  std::string osDir;
  // True also means there was nothing to do: the name cannot be converted, or the UP file lies in
  // some other directory, which is not created here.
  if (!text::Cp932ToUtf8Strict(text::DirPart(cp932UpFile), osDir) || osDir != PersonalDataDir()) return true;
  return MakeDirectory(osDir);
}

namespace {

// A directory of the user's own for the program's scratch files: made with
// mode 0700, or one already there that is a real directory (no link), the
// user's, and closed to others.
bool OwnPrivateDirectory(const std::string& dir) {
  if (::mkdir(dir.c_str(), 0700) != 0 && errno != EEXIST) return false;
  struct stat st {};
  // lstat looks at the name itself, where stat would follow a link to a directory elsewhere. Any
  // group or other permission bit rejects the directory.
  return ::lstat(dir.c_str(), &st) == 0 && S_ISDIR(st.st_mode) && st.st_uid == ::getuid() &&
         (st.st_mode & 077) == 0;
}

}  // namespace

std::string TempFileDirectory(const std::string& osIniPath) {
  const std::string dir = text::DirPart(osIniPath);
  std::string cp932;
  if (text::Utf8ToCp932Strict(dir, cp932)) return cp932;
  const char* runtime = std::getenv("XDG_RUNTIME_DIR");
  std::string base = IsAbsolute(runtime) ? std::string(runtime) + "/pelto"
                                         : "/tmp/pelto-" + std::to_string(static_cast<unsigned long>(::getuid()));
  // One directory per settings directory, so that two of them never share
  // a temporary file.
  char hex[17];
  // Sixteen hex digits and the final zero fill the 17 bytes.
  std::snprintf(hex, sizeof hex, "%016llx", static_cast<unsigned long long>(std::hash<std::string>{}(dir)));
  const std::string own = base + "/" + hex;
  if (!text::Utf8ToCp932Strict(own + "/", cp932)) throw text::InOutError(EINVAL, text::OsName{own});
  errno = 0;
  // The base comes first, since mkdir does not create parents, and both levels must pass the same
  // checks.
  if (!OwnPrivateDirectory(base) || !OwnPrivateDirectory(own))
    throw text::InOutError(errno ? errno : EACCES, text::OsName{own});
  return cp932;
}

std::string DefaultUpFile(const std::string& osIniPath) {
  std::string up;
  return text::Utf8ToCp932Strict(text::DirPart(osIniPath) + "UP.TXT", up) ? up : std::string();
}

std::string SettingsFilePath() {
  {
    std::lock_guard<std::mutex> lock(OverrideMutex());
    if (!Override().empty()) return Override();
  }
  const std::string exe = ExecutablePath();
  std::string portable = IniBesides(exe);
  if (!IsInstalledExecutable(exe)) return portable;
  std::size_t slash = exe.rfind('/');
  // Only the file name is kept from the portable path: "/usr/bin/pelto" gives "pelto.INI" in the
  // personal directory.
  std::string name = portable.substr(slash == std::string::npos ? 0 : slash + 1);
  return PersonalSettingsDir() + name;
}

bool PrepareSettingsDirectory(const std::string& osIniPath) {
  const std::string dir = text::DirPart(osIniPath);
  // A settings file in any other directory needs that directory to exist already; nothing is
  // created for it and the result is true.
  if (dir != PersonalSettingsDir()) return true;
  return MakeDirectory(dir);
}

}  // namespace settings
