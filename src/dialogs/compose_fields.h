// Text typed into the compose dialogs, on its way to CP932 bytes.
#pragma once

#include <QString>
#include <string>

class QLineEdit;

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

// The bytes a title line of the UP file holds.
constexpr int kTitleBytes = 255;

// Makes a title box of the one line the UP file keeps: a line break that
// comes in (pasted or set) becomes one blank, CR LF included, so the box
// shows what is queued; and what is typed or pasted past kTitleBytes CP932
// bytes is refused between characters.
void MakeTitleBox(QLineEdit* edit);

}  // namespace composefields
