#include "settings/key_names.h"

namespace settings {

namespace {

constexpr char kEscape = '~';

bool SafeInEscape(unsigned char c) {
  if (c >= 0x80) return true;
  if (c <= 0x20 || c == 0x7F) return false;
  if (c >= 'A' && c <= 'Z') return false;
  switch (c) {
    case '~': case '=': case '[': case ']': case ';': case '"': case '\'':
      return false;
    default:
      return true;
  }
}

int HexValue(char c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  return -1;
}

}  // namespace

bool KeyNeedsEscape(std::string_view name) {
  if (name.empty()) return true;
  char first = name.front(), last = name.back();
  if (first == ' ' || first == '\t' || last == ' ' || last == '\t') return true;
  if (first == kEscape || first == '[' || first == ';') return true;
  for (char ch : name) {
    unsigned char c = static_cast<unsigned char>(ch);
    if (c == '=' || c < 0x20 || c == 0x7F) return true;
  }
  return false;
}

std::string EscapeKey(std::string_view name) {
  static const char* hex = "0123456789ABCDEF";
  std::string r(1, kEscape);
  for (char ch : name) {
    unsigned char c = static_cast<unsigned char>(ch);
    if (SafeInEscape(c)) {
      r.push_back(ch);
    } else {
      r.push_back(kEscape);
      r.push_back(hex[c >> 4]);
      r.push_back(hex[c & 0x0F]);
    }
  }
  return r;
}

std::string UnescapeKey(std::string_view key) {
  if (key.empty() || key.front() != kEscape) return std::string(key);
  std::string r;
  for (std::size_t i = 1; i < key.size(); ++i) {
    char c = key[i];
    if (c != kEscape) {
      r.push_back(c);
      continue;
    }
    if (i + 2 >= key.size()) return std::string(key);
    int hi = HexValue(key[i + 1]), lo = HexValue(key[i + 2]);
    if (hi < 0 || lo < 0) return std::string(key);
    r.push_back(static_cast<char>(hi * 16 + lo));
    i += 2;
  }
  return r;
}

}  // namespace settings
