// Names and paths between CP932 (the host's and the encoded data's) and the
// file system's UTF-8.
#pragma once

#include <string>
#include <string_view>

namespace ish {

// CP932 -> UTF-8; false when a byte sequence is not CP932.
bool Cp932ToUtf8(std::string_view in, std::string& out);
// UTF-8 -> CP932; false when a character has no CP932 code.
bool Utf8ToCp932(std::string_view in, std::string& out);

// A name from encoded data (CP932, untrusted) as a file name that stays in
// its directory: converted to UTF-8, each byte that is not CP932, each
// control character and "/" written as "%XX"; "", "." and ".." get a
// leading "_".
std::string SafeName(std::string_view cp932);

}  // namespace ish
