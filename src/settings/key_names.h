// Board names and member IDs stored as key names of the settings file.
//
// Most names are stored unchanged. A name that could not be read back
// unchanged as a key (empty, with an "=", a control byte, a blank at either
// end, starting with "~", "[" or ";") or that differs only in letter case
// from another key of its section is stored in an escaped form instead: a
// "~" followed by the name with every byte outside a safe set (and every
// upper-case ASCII letter) written as "~" and two upper-case hex digits.
// Escaped keys never compare equal to each other or to a plain key, so
// files with ordinary names stay byte-identical and unusual names come back
// as they went in.
#pragma once

#include <string>
#include <string_view>

namespace settings {

// Whether the name cannot be stored as a key unchanged on its own.
bool KeyNeedsEscape(std::string_view name);
// The escaped key for the name.
std::string EscapeKey(std::string_view name);
// The name a key stands for: escaped keys are decoded, other keys (and
// malformed escapes) are the name itself.
std::string UnescapeKey(std::string_view key);

}  // namespace settings
