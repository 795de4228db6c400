// The text reader over a log file, with the line rules of the log:
// CR ends a line (a following LF belongs to it), a lone LF is an ordinary
// byte, 0x1A ends the text, lines are cut at 255 bytes, reading past the end
// gives an empty line.
#pragma once

#include <string>

namespace logreader {

class LogText;  // defined by the log reader's code

}  // namespace logreader
