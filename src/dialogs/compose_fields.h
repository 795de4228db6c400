// Text typed into the compose dialogs, on its way to CP932 bytes.
#pragma once

#include <QString>
#include <string>

namespace composefields {

// The text as CP932 bytes; text::PeltoError naming the field when a
// character cannot be held (so nothing odd is ever written).
std::string Cp932Field(const QString& text, const QString& field);

// False, after telling the user, when the text holds a character CP932
// cannot hold; the dialog then stays open.
bool CheckCp932(const QString& text, const QString& field);

// The message about such a character in the field.
QString Cp932Refusal(const QString& field, const QString& where = QString());

// text cut to at most maxBytes CP932 bytes, between characters.
QString FitCp932Bytes(const QString& text, std::size_t maxBytes);

}  // namespace composefields
