// File system names, which are bytes, carried through a QString and back
// unchanged. Bytes that are not UTF-8 each stand as one lone code unit
// U+DC80 + byte (no valid text holds a lone surrogate), so a command-line
// argument or a name handed between running copies comes back to the
// file system exactly as the system spelt it. Shown to the user, such a
// byte appears as the replacement character.
#pragma once

#include <QString>
#include <string>
#include <string_view>

namespace platform {

QString FromOsName(std::string_view bytes);
std::string ToOsName(const QString& name);

// The name made absolute against the current directory (bytes as they
// are; "" stays "").
std::string AbsoluteOsName(const std::string& bytes);

}  // namespace platform
