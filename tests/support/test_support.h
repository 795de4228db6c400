// Small helpers shared by the test suites.
#pragma once

#include <functional>
#include <string>
#include <string_view>

namespace testsupport {

// A fresh directory removed (with its contents) when the object goes.
class TempDir {
 public:
  // In the system's temporary directory, or in base when given.
  explicit TempDir(const std::string& base = "");
  ~TempDir();
  TempDir(const TempDir&) = delete;
  TempDir& operator=(const TempDir&) = delete;
  const std::string& path() const { return path_; }
  // path() + "/" + name
  std::string file(std::string_view name) const;
 private:
  std::string path_;
};

void WriteFile(const std::string& path, std::string_view bytes);
std::string ReadFile(const std::string& path);
bool Exists(const std::string& path);

// UTF-8 program text to CP932 bytes (shorthand for fixtures).
std::string J(std::string_view utf8);

// Runs fn in a child process whose files may not grow beyond limit bytes
// (SIGXFSZ ignored, so a write past it fails with EFBIG). Gives fn's result
// as the child's exit code; 99 when fn threw, 98 when the child did not exit
// normally. Works as root too, unlike permission bits.
int RunWithFileSizeLimit(unsigned long limit, const std::function<int()>& fn);

// Writes by this process beyond `bytes` bytes per file fail with EFBIG
// while the guard lives (SIGXFSZ ignored meanwhile); works as root too.
class FileSizeLimit {
 public:
  explicit FileSizeLimit(unsigned long bytes);
  ~FileSizeLimit();
  FileSizeLimit(const FileSizeLimit&) = delete;
  FileSizeLimit& operator=(const FileSizeLimit&) = delete;
 private:
  unsigned long oldCur_ = 0, oldMax_ = 0;
  void (*oldHandler_)(int) = nullptr;
};

// Lines joined with CR LF after each.
std::string CrLf(std::initializer_list<std::string_view> lines);

}  // namespace testsupport
