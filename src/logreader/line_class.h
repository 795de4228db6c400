// Line classes of a log file and the one classifier every pass uses.
#pragma once

#include <string>
#include <string_view>

namespace logreader {

// Callers rely on the values: >= 0 classified, >= 2 ends whatever message
// precedes it, 0 and 1 are the two header kinds.
enum TLineClass : int {
  lcText = -1,
  lcMessHead = 0,
  lcMailHead = 1,
  lcStatus = 2,
  lcCH = 3,
  lcMain = 4,
  lcRet = 5,
};

TLineClass ClassifyLine(std::string_view line);
bool IsStatusLine(std::string_view line);
void TrimBoardLine(std::string& line);

}  // namespace logreader
