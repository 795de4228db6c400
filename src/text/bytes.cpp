/*
 * Turns integer text into range-checked numbers and compares byte strings without regard to ASCII
 * case. ParseIntText does the parsing; the 16-bit form narrows its result, and the two throwing
 * forms turn an empty optional into a ConvertError that carries the text. Nothing here keeps state
 * between calls.
 */
#include "text/bytes.h"

#include "text/errors.h"

namespace text {

namespace {
int HexDigit(char c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  return -1;
}
}  // namespace

std::optional<std::int32_t> ParseIntText(std::string_view s) {
  std::size_t i = 0;
  while (i < s.size() && s[i] == ' ') ++i;
  bool neg = false;
  if (i < s.size() && (s[i] == '+' || s[i] == '-')) {
    neg = s[i] == '-';
    ++i;
  }
  int base = 10;
  if (i < s.size() && s[i] == '$') {
    base = 16;
    ++i;
  }
  // Blank text ends here, and so does a lone sign or "$".
  if (i >= s.size()) return std::nullopt;
  long long v = 0;
  for (; i < s.size(); ++i) {
    int d = base == 16 ? HexDigit(s[i]) : (s[i] >= '0' && s[i] <= '9' ? s[i] - '0' : -1);
    if (d < 0) return std::nullopt;
    v = v * base + d;
    // Checking after each digit keeps v from overflowing however long the text is. The bound is
    // one above INT32_MAX so that "-2147483648" gets through; "2147483648" passes here too and is
    // refused by the range check after the sign.
    if (v > 0x80000000LL) return std::nullopt;
  }
  if (neg) v = -v;
  if (v < INT32_MIN || v > INT32_MAX) return std::nullopt;
  return static_cast<std::int32_t>(v);
}

std::optional<std::int16_t> ParseIntText16(std::string_view s) {
  auto v = ParseIntText(s);
  if (!v || *v < INT16_MIN || *v > INT16_MAX) return std::nullopt;
  return static_cast<std::int16_t>(*v);
}

std::int16_t IntText16(std::string_view s) {
  auto v = ParseIntText16(s);
  if (!v) throw ConvertError(s);
  return *v;
}

std::int32_t IntText32(std::string_view s) {
  auto v = ParseIntText(s);
  if (!v) throw ConvertError(s);
  return *v;
}

std::string IntToStr(long long v) { return std::to_string(v); }

std::string AsciiUpper(std::string_view s) {
  std::string r(s);
  for (char& c : r)
    if (c >= 'a' && c <= 'z') c = static_cast<char>(c - 'a' + 'A');
  return r;
}

int AsciiICompare(std::string_view a, std::string_view b) {
  std::size_t n = a.size() < b.size() ? a.size() : b.size();
  for (std::size_t i = 0; i < n; ++i) {
    // Unsigned, so that bytes from 0x80 up sort after ASCII instead of before it.
    unsigned char x = static_cast<unsigned char>(a[i]), y = static_cast<unsigned char>(b[i]);
    if (x >= 'a' && x <= 'z') x = static_cast<unsigned char>(x - 'a' + 'A');
    if (y >= 'a' && y <= 'z') y = static_cast<unsigned char>(y - 'a' + 'A');
    if (x != y) return x < y ? -1 : 1;
  }
  if (a.size() == b.size()) return 0;
  return a.size() < b.size() ? -1 : 1;
}

bool AsciiIEquals(std::string_view a, std::string_view b) {
  return a.size() == b.size() && AsciiICompare(a, b) == 0;
}

}  // namespace text
