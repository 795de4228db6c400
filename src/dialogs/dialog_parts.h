// Pieces the dialogs with a fixed geometry share: pixel fonts, labels
// that keep their text readable in the face that stands in for the original
// one, framed bevels, the program's picture, centring on the screen.
#pragma once

#include <QFont>
#include <QPixmap>
#include <QRect>
#include <QString>
#include <initializer_list>

class QDialog;
class QFrame;
class QLabel;
class QPushButton;
class QTreeView;
class QWidget;

namespace dialogparts {

QFont PixelFont(const QString& family, int pixels);

// A label at r. With a width, the label gets that width and at least the
// fixed height, taller when the font needs it; without one it is placed
// at r's corner and sized to its text.
QLabel* MakeLabel(QWidget* parent, const char* name, const QString& text, const QFont& font, const QRect& r,
                  Qt::Alignment align = Qt::AlignLeft | Qt::AlignTop);

// A push button at r that is not an automatic default.
QPushButton* MakeButton(QWidget* parent, const char* name, const QString& caption, const QRect& r);

// A lowered framed bevel.
QFrame* MakeBevel(QWidget* parent, const char* name, const QRect& r);

// The program's icon stretched to the size.
QPixmap IconPicture(const QSize& size);
// The program's icon drawn to fill a label at r.
QLabel* MakePicture(QWidget* parent, const char* name, const QRect& r);

// Moves the dialog's frame to the centre of its screen.
void CentreOnScreen(QDialog& dialog);

// The fixed-size dialog frame: client size, caption, no resizing; with
// closeButton false the title bar shows no buttons at all.
void FixedDialog(QDialog& dialog, const QSize& client, const QString& caption, bool closeButton);

// A list's columns sized from its fonts: each at least as wide as its
// header's text, and the columns in `fitted` also as wide as their widest
// cell of (at most a thousand) top-level rows from `firstRow` on, up to
// `cap` pixels. A column is never made narrower than it is; a stretched
// last column is left to the header.
void FitColumns(QTreeView* list, std::initializer_list<int> fitted, int cap, int firstRow = 0);

}  // namespace dialogparts
