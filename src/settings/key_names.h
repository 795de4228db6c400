// Board names and member IDs stored as key names of the settings file.
//
// A name is first cut to at most 127 bytes at a character boundary (never
// inside a double-byte character). What is left is stored unchanged when it
// can stand as a key: not empty, no blank or tab at either end, no "=", no
// control byte, not starting with "~", "[" or ";". Otherwise it is stored in
// the escaped form: a "~" followed by the name in which only the bytes that
// cannot stand in a key are written as "~" and two upper-case hex digits:
// "~" (also as the second byte of a double-byte character), "=", control
// bytes and DEL, and blanks or tabs at the end. Letters, inner blanks and
// double-byte characters stay as they are, so the escaped form is at most
// a few bytes longer than the name, and keys starting with "~" are used
// whole by the settings accessor (see ini_file.h): a name of up to 127 bytes
// always reads back unchanged.
//
// Keys compare without regard to ASCII letter case. Where two board names
// differ only in case, the later one takes the distinguishing form, in which
// every ASCII letter is escaped as well; no two names give keys that compare
// equal in that form. Member IDs that differ only in case are one member.
//
// Files written with every upper-case letter and every blank escaped read
// back the same: the decoding is the same for both forms.
#pragma once

#include <string>
#include <string_view>

namespace settings {

// Longest stored board name or member ID, in bytes.
inline constexpr std::size_t kMaxStoredName = 127;

// The name as it is stored: cut to kMaxStoredName bytes at a character
// boundary.
std::string_view CutStoredName(std::string_view name);
// What two stored names are compared by: the cut name with ASCII letters
// folded (double-byte characters left alone).
std::string StoredNameIdentity(std::string_view name);

// Whether the name cannot be stored as a key unchanged on its own.
bool KeyNeedsEscape(std::string_view name);
// The escaped key for the name (already cut); distinguishing: every ASCII
// letter escaped too.
std::string EscapeKey(std::string_view name, bool distinguishing = false);
// The name a key stands for: escaped keys are decoded, other keys (and
// malformed escapes) are the name itself.
std::string UnescapeKey(std::string_view key);

}  // namespace settings
