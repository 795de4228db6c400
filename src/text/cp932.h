// CP932 (Windows-31J) <-> Unicode, for where text meets a widget, the
// clipboard or the file system. Bytes that are not valid CP932 (a
// double-byte character cut at byte 255, stray bytes) decode to private-use
// code points U+F700 + byte and encode back to the same byte, so a trip
// through a widget and back keeps every byte.
#pragma once

#include <string>
#include <string_view>

namespace text {

// CP932 bytes to UTF-8; never fails.
std::string Cp932ToUtf8(std::string_view cp932);

// Appends the UTF-8 form of cp932 to out, the same bytes Cp932ToUtf8
// gives, at the speed of a table lookup per character (for converting whole
// logs). Returns the number of bytes that are not CP932, which come out as
// U+F700 + byte.
std::size_t AppendCp932AsUtf8(std::string& out, std::string_view cp932);
// The same into a buffer with room for 3 * cp932.size() + 8 bytes; returns
// the end of what was written and adds the count of bytes that are not
// CP932 to raw.
char* WriteCp932AsUtf8(char* dst, std::string_view cp932, std::size_t& raw);
// The same for the text of one line, which cannot hold a line end: an LF
// byte comes out as U+F70A (as the memo shows it) and counts as kept.
char* WriteCp932LineAsUtf8(char* dst, std::string_view cp932, std::size_t& raw);

// UTF-8 to CP932. Characters CP932 cannot hold become "?" and *ok (when
// given) becomes false; the private-use bytes come back as they went out.
std::string Utf8ToCp932(std::string_view utf8, bool* ok = nullptr);

// Strict forms for file names: false when any byte or character would not
// survive the conversion (then out is left unspecified).
bool Cp932ToUtf8Strict(std::string_view cp932, std::string& out);
bool Utf8ToCp932Strict(std::string_view utf8, std::string& out);

// A program literal (UTF-8 source text) as CP932 bytes. Only for the
// program's own texts, which CP932 can always hold.
std::string L(std::string_view utf8);

// Appends the UTF-8 form of one code point.
void AppendUtf8(std::string& out, char32_t cp);

}  // namespace text
