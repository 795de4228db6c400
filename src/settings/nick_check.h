// Whether a net nickname can name a network profile. A nickname is a key of
// section "BBSList", the value of "DefNet" and the name of the sections
// nick, nick + "Board" and nick + "_IDList"; the network selection dialog
// ends it at its first ":". A nickname that any of these cannot hold back
// unchanged, or whose sections would be another's, is refused before
// anything is written.
#pragma once

#include <string>
#include <string_view>
#include <vector>

#include "settings/ini_file.h"

namespace settings {

// The longest nickname whose sections all keep their names: the longest of
// them, nick + "_IDList", within the names of the settings file
// (kMaxNameLength bytes; longer names are cut and would meet).
inline constexpr std::size_t kMaxNickLength = kMaxNameLength - 7;
// Whether the sections nick, nick + "Board" and nick + "_IDList" keep their
// names whole.
inline bool NickFitsSections(std::string_view nick) { return nick.size() <= kMaxNickLength; }
// Why a network of the settings file is left out when its nickname does
// not fit (CP932, naming the nickname).
std::string NickTooLongMessage(std::string_view nick);

// "" when nick can be saved beside the networks `others` (the nicknames of
// "BBSList"; an entry equal to nick byte for byte is its own profile), else
// the reason for the user (CP932). The empty nickname is the caller's to
// refuse first; here it is refused as well, and so is a nickname longer
// than kMaxNickLength bytes.
std::string NicknameProblem(std::string_view nick, const std::vector<std::string>& others);

}  // namespace settings
