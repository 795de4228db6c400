// The command line of Ish: "/s " PATH [" /f=" DIR] [" /a" | " /q"].
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

#include "ish_restore.h"

namespace ish {

struct Command {
  std::string source;     // file system path (UTF-8) of the input
  std::string dest;       // file system path of the destination directory
  std::string destCp932;  // the destination as given (or derived), CP932
  Overwrite overwrite = Overwrite::kNever;
};

// ISH_OK, ISH_ERR_COMMAND for a line not of that form, ISH_ERR_READ when
// the path is not CP932, ISH_ERR_WRITE when the directory is not.
std::uint16_t ParseCommand(std::string_view line, Command& out);

}  // namespace ish
