/*
 * Converts names to settings keys and back, byte by byte, keeping no state between calls. Writers
 * cut a name with CutStoredName, ask KeyNeedsEscape, and call EscapeKey when it says so or when
 * two board names fold to the same key; loaders pass each key to UnescapeKey. The round trip holds
 * because a literal "~" is itself written as "~7E", so after the leading mark each "~" starts an
 * escape.
 */
#include "settings/key_names.h"

#include "settings/ini_file.h"
#include "text/bytes.h"

namespace settings {

namespace {

constexpr char kEscape = '~';

bool IsTrail(unsigned char c) { return (c >= 0x40 && c <= 0x7E) || (c >= 0x80 && c <= 0xFC); }
bool IsBlank(char c) { return c == ' ' || c == '\t'; }
bool IsControl(unsigned char c) { return c < 0x20 || c == 0x7F; }
bool IsLetter(unsigned char c) { return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z'); }

int HexValue(char c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  return -1;
}

void PutEscaped(std::string& out, unsigned char c) {
  static const char* hex = "0123456789ABCDEF";
  out.push_back(kEscape);
  out.push_back(hex[c >> 4]);
  out.push_back(hex[c & 0x0F]);
}

}  // namespace

// A character that would cross the limit is dropped whole: after 126 single bytes a double-byte
// one gives 126 + 2 > 127, so 126 bytes remain.
std::string_view CutStoredName(std::string_view name) {
  if (name.size() <= kMaxStoredName) return name;
  std::size_t end = 0;
  for (std::size_t i = 0; i < name.size();) {
    std::size_t len = text::IsCp932Lead(static_cast<unsigned char>(name[i])) && i + 1 < name.size() ? 2 : 1;
    if (i + len > kMaxStoredName) break;
    i += len;
    end = i;
  }
  return name.substr(0, end);
}

std::string StoredNameIdentity(std::string_view name) { return FoldName(CutStoredName(name)); }

bool KeyNeedsEscape(std::string_view name) {
  if (name.empty()) return true;
  char first = name.front(), last = name.back();
  if (IsBlank(first) || IsBlank(last)) return true;
  if (first == kEscape || first == '[' || first == ';') return true;
  for (char ch : name) {
    unsigned char c = static_cast<unsigned char>(ch);
    // Testing single bytes is enough here: second bytes of double-byte characters start at 0x40
    // and exclude 0x7F, so none matches.
    if (c == '=' || IsControl(c)) return true;
  }
  return false;
}

std::string EscapeKey(std::string_view name, bool distinguishing) {
  // Blanks and tabs from here on are at the end of the name.
  std::size_t trailing = name.size();
  while (trailing > 0 && IsBlank(name[trailing - 1])) --trailing;
  std::string r(1, kEscape);
  r.reserve(name.size() + 8);
  for (std::size_t i = 0; i < name.size(); ++i) {
    unsigned char c = static_cast<unsigned char>(name[i]);
    if (text::IsCp932Lead(c) && i + 1 < name.size() && IsTrail(static_cast<unsigned char>(name[i + 1]))) {
      // A double-byte character stays, unless its second byte is the escape
      // byte itself (the decoding reads byte by byte).
      r.push_back(name[i]);
      unsigned char t = static_cast<unsigned char>(name[++i]);
      if (t == kEscape) PutEscaped(r, t);
      else r.push_back(static_cast<char>(t));
      continue;
    }
    // A leading blank can stay because the "~" already stands before it: " a=b " becomes "~
    // a~3Db~20".
    if (c == kEscape || c == '=' || IsControl(c) || i >= trailing || (distinguishing && IsLetter(c)))
      PutEscaped(r, c);
    else
      r.push_back(static_cast<char>(c));
  }
  return r;
}

std::string UnescapeKey(std::string_view key) {
  if (key.empty() || key.front() != kEscape) return std::string(key);
  std::string r;
  r.reserve(key.size());
  for (std::size_t i = 1; i < key.size(); ++i) {
    char c = key[i];
    if (c != kEscape) {
      r.push_back(c);
      continue;
    }
    // Both digits must lie inside the key: "~~4" comes back whole, as does "~~3d", since HexValue
    // takes upper-case digits only.
    if (i + 2 >= key.size()) return std::string(key);
    int hi = HexValue(key[i + 1]), lo = HexValue(key[i + 2]);
    if (hi < 0 || lo < 0) return std::string(key);
    r.push_back(static_cast<char>(hi * 16 + lo));
    i += 2;
  }
  return r;
}

}  // namespace settings
