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

using testsupport::RunWithFileSizeLimit;

}  // namespace settingstest
