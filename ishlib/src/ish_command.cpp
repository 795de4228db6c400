/*
 * Cuts a command line into a source path, a destination directory and an overwrite mode.
 * ParseCommand takes the text before the first switch as the source, then steps from switch to
 * switch with NextSwitch, where SwitchAt tells them from slashes inside paths. Both paths stay
 * CP932 bytes until the final conversion.
 */
#include "ish_command.h"

#include <cctype>

#include "ish_names.h"
#include "pelto_ish.h"

namespace ish {

namespace {

// Whether a switch starts at i: " /f=", or " /a" / " /q" followed by a
// blank or the end (either case).
bool SwitchAt(std::string_view s, std::size_t i) {
  if (i + 3 > s.size() || s[i] != ' ' || s[i + 1] != '/') return false;
  char c = static_cast<char>(std::tolower(static_cast<unsigned char>(s[i + 2])));
  if (c == 'f') return i + 3 < s.size() && s[i + 3] == '=';
  return (c == 'a' || c == 'q') && (i + 3 == s.size() || s[i + 3] == ' ');
}

std::size_t NextSwitch(std::string_view s, std::size_t from) {
  for (std::size_t i = from; i < s.size(); ++i)
    if (SwitchAt(s, i)) return i;
  return s.size();
}

}  // namespace

std::uint16_t ParseCommand(std::string_view line, Command& out) {
  out = Command{};
  if (line.size() < 3 || (line.substr(0, 3) != "/s " && line.substr(0, 3) != "/S ")) return ISH_ERR_COMMAND;
  // The search starts after the blank of "/s ", so in "/s /a" the text "/a" is the source and not
  // a switch.
  std::size_t i = NextSwitch(line, 3);
  std::string source(line.substr(3, i - 3));
  std::string dest;
  bool haveDest = false;
  while (i < line.size()) {
    char c = static_cast<char>(std::tolower(static_cast<unsigned char>(line[i + 2])));
    if (c == 'f') {
      std::size_t next = NextSwitch(line, i + 4);
      dest = std::string(line.substr(i + 4, next - i - 4));
      haveDest = true;
      i = next;
      continue;
    }
    out.overwrite = c == 'a' ? Overwrite::kAlways : Overwrite::kAsk;
    // Anything between this switch and the next is not ours.
    std::size_t next = NextSwitch(line, i + 3);
    if (next != i + 3 && line.substr(i + 3, next - i - 3).find_first_not_of(' ') != std::string_view::npos)
      return ISH_ERR_COMMAND;
    i = next;
  }
  if (source.empty() || (haveDest && dest.empty())) return ISH_ERR_COMMAND;
  if (!haveDest) {
    // No CP932 character has '/' as its second byte, so a byte search is enough: "/x/a.ish" gives
    // "/x", "/a.ish" gives "/" and "a.ish" gives ".".
    std::size_t slash = source.rfind('/');
    dest = slash == std::string::npos ? "." : slash == 0 ? "/" : source.substr(0, slash);
  }
  out.destCp932 = dest;
  if (!Cp932ToUtf8(source, out.source)) return ISH_ERR_READ;
  if (!Cp932ToUtf8(dest, out.dest)) return ISH_ERR_WRITE;
  return ISH_OK;
}

}  // namespace ish
