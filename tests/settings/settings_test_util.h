// Shared set-up of the settings suites: a temporary program directory with
// the executable path pointed into it, and a child process whose file size
// limit makes a write fail part-way.
#pragma once

#include <gtest/gtest.h>
#include <signal.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <functional>
#include <string>

#include "settings/ini_file.h"
#include "test_support.h"

namespace settingstest {

// A program directory holding "pelto" (not created) and so "pelto.INI".
class ProgramDir : public ::testing::Test {
 protected:
  void SetUp() override { settings::SetExecutablePath(dir.file("pelto")); }
  void TearDown() override { settings::SetExecutablePath(""); }
  std::string Ini() const { return dir.file("pelto.INI"); }
  void PutIni(std::string_view bytes) const { testsupport::WriteFile(Ini(), bytes); }
  std::string IniBytes() const { return testsupport::ReadFile(Ini()); }
  testsupport::TempDir dir;
};

// Runs fn in a child whose files may not grow beyond limit bytes (SIGXFSZ
// ignored, so the write fails with EFBIG). Gives fn's result as the child's
// exit code; 99 when fn threw, 98 when the child did not exit normally.
inline int RunWithFileSizeLimit(rlim_t limit, const std::function<int()>& fn) {
  pid_t pid = ::fork();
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
  return WIFEXITED(status) ? WEXITSTATUS(status) : 98;
}

}  // namespace settingstest
