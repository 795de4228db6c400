/*
 * Builds the error messages as CP932 bytes and, where a file system name is part of one, as UTF-8
 * too. The OsName constructors go through the protected PeltoError constructor, which fills both
 * forms; the others leave display_ empty, and DisplayText then converts the CP932 message when
 * asked.
 */
#include "text/errors.h"

#include <cstring>

#include "text/cp932.h"

namespace text {

namespace {
std::string Format(std::string_view utf8Pattern, std::string_view cp932Arg) {
  std::string pattern = L(utf8Pattern);
  // The pattern is CP932 by now, like the argument. No trail byte is below 0x40, so "%" (0x25)
  // cannot match inside a double-byte character. Only the first "%s" is replaced.
  auto p = pattern.find("%s");
  if (p == std::string::npos) return pattern;
  return pattern.substr(0, p) + std::string(cp932Arg) + pattern.substr(p + 2);
}
}  // namespace

PeltoError::PeltoError(std::string_view cp932Before, OsName name, std::string_view cp932After)
    : PeltoError(std::string(cp932Before) + Utf8ToCp932(name.bytes) + std::string(cp932After)) {
  // The name goes in unconverted, so characters that are "?" in message_ survive here.
  display_ = Cp932ToUtf8(cp932Before) + std::string(name.bytes) + Cp932ToUtf8(cp932After);
}

std::string PeltoError::DisplayText() const { return display_.empty() ? Cp932ToUtf8(message_) : display_; }

ConvertError::ConvertError(std::string_view offendingText)
    : PeltoError(Format("'%s' は整数ではありません", offendingText)), text_(offendingText) {}

InOutError::InOutError(int errnoValue, std::string_view cp932FileName)
    : PeltoError(std::string(cp932FileName) + ": " + std::strerror(errnoValue)), errno_(errnoValue) {}

InOutError::InOutError(std::string_view cp932Reason, std::string_view cp932FileName, int errnoValue)
    : PeltoError(std::string(cp932FileName) + ": " + std::string(cp932Reason)), errno_(errnoValue) {}

InOutError::InOutError(int errnoValue, OsName file)
    : PeltoError("", file, std::string(": ") + std::strerror(errnoValue)), errno_(errnoValue) {}

InOutError::InOutError(std::string_view cp932Reason, OsName file, int errnoValue)
    : PeltoError("", file, std::string(": ") + std::string(cp932Reason)), errno_(errnoValue) {}

IniWriteError::IniWriteError(std::string_view cp932Path)
    : PeltoError(Format("%s に書き込めません", cp932Path)) {}

IniWriteError::IniWriteError(OsName path) : PeltoError("", path, L(" に書き込めません")) {}

}  // namespace text
