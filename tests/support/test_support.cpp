/*
 * Gives tests scratch directories, whole-file byte access and two ways to make large writes fail.
 * RunWithFileSizeLimit lowers the limit in a forked child, so it ends with that child;
 * FileSizeLimit changes this process and its destructor puts the saved state back. Nested guards
 * must therefore end in reverse order of creation.
 */
#include "test_support.h"

#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <csignal>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <stdexcept>

#include "text/cp932.h"

namespace testsupport {

TempDir::TempDir(const std::string& base) {
  std::string tmpl =
      ((base.empty() ? std::filesystem::temp_directory_path() : std::filesystem::path(base)) / "pelto-test-XXXXXX")
          .string();
  // mkdtemp overwrites the X's in place, so tmpl holds the real name afterwards.
  if (!::mkdtemp(tmpl.data())) throw std::runtime_error("mkdtemp failed");
  path_ = tmpl;
}

TempDir::~TempDir() {
  // With an error code remove_all reports failure without throwing out of the destructor.
  std::error_code ec;
  std::filesystem::remove_all(path_, ec);
}

std::string TempDir::file(std::string_view name) const { return path_ + "/" + std::string(name); }

void WriteFile(const std::string& path, std::string_view bytes) {
  std::ofstream f(path, std::ios::binary | std::ios::trunc);
  if (!f) throw std::runtime_error("cannot write " + path);
  f.write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
}

std::string ReadFile(const std::string& path) {
  std::ifstream f(path, std::ios::binary);
  if (!f) throw std::runtime_error("cannot read " + path);
  std::ostringstream s;
  s << f.rdbuf();
  return s.str();
}

bool Exists(const std::string& path) {
  struct stat st;
  return ::stat(path.c_str(), &st) == 0;
}

int RunWithFileSizeLimit(unsigned long limit, const std::function<int()>& fn) {
  pid_t pid = ::fork();
  // The child leaves through _exit, so stdio buffers copied by fork are not flushed twice.
  if (pid == 0) {
    ::signal(SIGXFSZ, SIG_IGN);
    struct rlimit rl {limit, limit};
    ::setrlimit(RLIMIT_FSIZE, &rl);
    int code = 99;
    try {
      code = fn();
    } catch (...) {
    }
    ::_exit(code);
  }
  int status = 0;
  ::waitpid(pid, &status, 0);
  // An exit status keeps only the low 8 bits: 256 from fn arrives as 0.
  return WIFEXITED(status) ? WEXITSTATUS(status) : 98;
}

FileSizeLimit::FileSizeLimit(unsigned long bytes) {
  struct rlimit old {};
  ::getrlimit(RLIMIT_FSIZE, &old);
  oldCur_ = old.rlim_cur;
  oldMax_ = old.rlim_max;
  oldHandler_ = ::signal(SIGXFSZ, SIG_IGN);
  // Only the soft limit drops; an unprivileged process could not raise a lowered hard limit again.
  struct rlimit lim = {bytes, old.rlim_max};
  ::setrlimit(RLIMIT_FSIZE, &lim);
}

FileSizeLimit::~FileSizeLimit() {
  struct rlimit old = {oldCur_, oldMax_};
  ::setrlimit(RLIMIT_FSIZE, &old);
  ::signal(SIGXFSZ, oldHandler_);
}

std::string J(std::string_view utf8) { return text::L(utf8); }

std::string CrLf(std::initializer_list<std::string_view> lines) {
  std::string out;
  for (auto l : lines) {
    out += l;
    out += "\r\n";
  }
  return out;
}

}  // namespace testsupport
