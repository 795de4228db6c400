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

namespace settings {

// "" when nick can be saved beside the networks `others` (the nicknames of
// "BBSList"; an entry equal to nick byte for byte is its own profile), else
// the reason for the user (CP932). The empty nickname is the caller's to
// refuse first; here it is refused as well.
std::string NicknameProblem(std::string_view nick, const std::vector<std::string>& others);

}  // namespace settings
