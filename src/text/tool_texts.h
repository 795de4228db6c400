// What every command-line tool answers besides its work: --help (the usage
// and the help text on standard output, status 0), --version (its name and
// the program's version text, status 0) and a wrong command line (the usage
// on standard error, status 2).
#pragma once

#include <cstdio>

#include "text/version.h"

namespace text {

struct ToolTexts {
  const char* name;   // "pelto-logdump"
  const char* usage;  // "usage: NAME ...\n", one line a form
  const char* help;   // what follows the usage under --help
};

inline int WrongCommandLine(const ToolTexts& t) {
  std::fputs(t.usage, stderr);
  return 2;
}

inline int PrintHelp(const ToolTexts& t) {
  return std::fputs(t.usage, stdout) < 0 || std::fputs(t.help, stdout) < 0 || std::fflush(stdout) != 0 ? 1 : 0;
}

inline int PrintVersion(const ToolTexts& t) {
  return std::printf("%s %s\n", t.name, kVersionText) < 0 || std::fflush(stdout) != 0 ? 1 : 0;
}

}  // namespace text
