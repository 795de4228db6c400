// Edit boxes whose length is counted in CP932 bytes, as the settings and the
// UP file count it, not in characters.
#pragma once

#include <QString>

class QLineEdit;

namespace dialogparts {

// The CP932 bytes of a text as the program stores it.
int Cp932Bytes(const QString& s);

// The first character of s that CP932 cannot hold (a settings file or a
// UP file would get "?" in its place), or "" when it holds them all.
QString FirstNonCp932(const QString& s);

// Limits what the user types or pastes into the box to maxBytes CP932
// bytes, the way a line edit refuses text past its length: of what is
// inserted, the characters that do not fit whole are not taken; what was
// there stays. Text that the program sets through SetTextWhole is shown
// whole, however long.
void LimitCp932Bytes(QLineEdit* edit, int maxBytes);
void SetTextWhole(QLineEdit* edit, const QString& text);

}  // namespace dialogparts
