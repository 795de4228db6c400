/*
 * Builds the key of a message from its header block. The header line is classified first, since
 * that decides where a date may be looked for and which of the two key forms is written.
 */
#include "export/message_key.h"

#include "logreader/line_class.h"

namespace logexport {

std::string_view TrimBlanks(std::string_view s) {
  while (!s.empty() && s.front() == ' ') s.remove_prefix(1);
  while (!s.empty() && s.back() == ' ') s.remove_suffix(1);
  return s;
}

std::string Hex(std::uint64_t v, int digits) {
  static const char kHex[] = "0123456789abcdef";
  std::string out(static_cast<std::size_t>(digits), '0');
  // Fills from the right and stops when v is used up, so the zeros already in out pad the left:
  // Hex(0x1f, 4) gives "001f".
  for (int k = digits - 1; k >= 0 && v; --k, v >>= 4) out[static_cast<std::size_t>(k)] = kHex[v & 15];
  return out;
}

bool IsMailHeader(std::string_view line) {
  return logreader::ClassifyLine(line) == logreader::TLineClass::lcMailHead;
}

std::string_view MailTo(std::string_view header) {
  const auto p = header.find("to:");
  if (p == std::string_view::npos) return {};
  std::string_view rest = TrimBlanks(header.substr(p + 3));
  return rest.substr(0, rest.find(' '));
}

std::optional<HostTime> MessageTime(std::string_view header, std::string_view second, bool mail) {
  auto from = header.find("from: ");
  // Without "from: " in the line, from is npos and substr takes the whole header.
  auto t = FindHostTime(header.substr(0, from));
  if (!t && mail) t = FindHostTime(second);
  return t;
}

std::string MessageKey(std::string_view header, std::string_view second, std::string_view title,
                       std::string_view id, int messNo, int boardNo) {
  const bool mail = IsMailHeader(header);
  const auto t = MessageTime(header, second, mail);
  const std::string when = t ? CompactTime(*t) : "nodate";
  if (mail) {
    std::string key(title);
    key += '\n';
    key += MailTo(header);
    // The mask keeps 32 bits, just what eight hex digits hold.
    return "mail." + when + "." + AddressAtom(id) + "." + Hex(Fnv1a(key) & 0xffffffffULL, 8);
  }
  return "m" + std::to_string(messNo) + ".b" + std::to_string(boardNo) + "." + when;
}

}  // namespace logexport
