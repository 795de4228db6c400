// The lines of a plain-text edit as its word wrap lays them out.
#pragma once

#include <string>
#include <vector>

class QPlainTextEdit;

namespace platform {

// Every display line of the edit, in order, as CP932 bytes: a paragraph
// the edit wraps gives one line per row it takes. An empty paragraph is one
// empty line. The edit's current width decides the wrap.
std::vector<std::string> DisplayLines(const QPlainTextEdit& edit);

}  // namespace platform
