// Byte strings: every text of the model is CP932 bytes held in std::string.
// Lengths, positions and cuts count bytes; positions are 1-based and 0 means
// "not found"; a part that starts past the end is the empty string.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

namespace text {

// Whether a byte begins a double-byte CP932 character.
inline bool IsCp932Lead(unsigned char c) { return (c >= 0x81 && c <= 0x9F) || (c >= 0xE0 && c <= 0xFC); }

// The first n bytes of s (a cut may split a double-byte character).
inline std::string Cut(std::string_view s, std::size_t n) {
  return std::string(s.substr(0, n < s.size() ? n : s.size()));
}

// 1-based position of the first occurrence of sub in s; 0 when absent or
// when sub is empty.
inline int Pos(std::string_view sub, std::string_view s) {
  if (sub.empty()) return 0;
  auto p = s.find(sub);
  return p == std::string_view::npos ? 0 : static_cast<int>(p) + 1;
}

// count bytes of s from the 1-based index; "" when index is past the end.
// An index below 1 is taken as 1.
inline std::string Copy(std::string_view s, long index, long count) {
  if (index < 1) index = 1;
  if (count <= 0 || static_cast<std::size_t>(index) > s.size()) return {};
  return std::string(s.substr(static_cast<std::size_t>(index - 1), static_cast<std::size_t>(count)));
}

// The rest of s from the 1-based index on.
inline std::string CopyFrom(std::string_view s, long index) {
  if (index < 1) index = 1;
  if (static_cast<std::size_t>(index) > s.size()) return {};
  return std::string(s.substr(static_cast<std::size_t>(index - 1)));
}

// The integer-text rule: leading blanks skipped, an optional "+" or "-",
// then decimal digits, or hexadecimal digits after "$"; nothing may follow;
// the empty text is not an integer. Gives the value when it fits in 32 bits.
std::optional<std::int32_t> ParseIntText(std::string_view s);

// As ParseIntText, but the value must fit in 16 bits signed.
std::optional<std::int16_t> ParseIntText16(std::string_view s);

// ParseIntText16 that throws ConvertError("'%s' は整数ではありません").
std::int16_t IntText16(std::string_view s);
// ParseIntText that throws ConvertError.
std::int32_t IntText32(std::string_view s);

// Decimal text of a number ("-" before negative numbers).
std::string IntToStr(long long v);

// ASCII-only case folding and comparison (bytes >= 0x80 are left alone,
// so double-byte characters are never altered).
std::string AsciiUpper(std::string_view s);
bool AsciiIEquals(std::string_view a, std::string_view b);
int AsciiICompare(std::string_view a, std::string_view b);

}  // namespace text
