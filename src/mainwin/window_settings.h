// Fonts, background colours and the main window's placement as the settings
// file holds them. Each function is one operation on the settings file
// (opened, read or written, committed).
#pragma once

#include <QColor>
#include <QFont>
#include <QRect>
#include <cstdint>
#include <string>

class QWidget;

namespace settings { class IniFile; }

namespace winsettings {

// 0x00BBGGRR (red in the lowest byte) <-> QColor. Bits above the lowest 24
// are ignored when reading.
std::int32_t ColorToInt(const QColor& color);
QColor IntToColor(std::int32_t value);

// Font keys of a section: "FontName" (default "System"), "FontColor"
// (default 0), "Size" in points (default 9), "FontBold", "FontItalic",
// "FontUnder", "FontStrikeOut" (default false). Styles are only added; the
// colour goes to *color when given.
void LoadFontSetting(const std::string& section, QFont& font, QColor* color = nullptr);
// The same from the settings file as already read (start-up reads it once).
void LoadFontSetting(const settings::IniFile& ini, const std::string& section, QFont& font, QColor* color = nullptr);
void SaveFontSetting(const std::string& section, const QFont& font, const QColor& color = Qt::black);
// The section's stored "FontColor" (black when missing).
QColor LoadFontColor(const std::string& section);

// The text and background colours of a text area as the settings say them.
// `chosen` is false while the section holds neither "FontColor" nor (where
// the area stores its background) "MemoColor": the user has never chosen
// colours for it, and both follow the desktop palette. Otherwise the two go
// together: the text "FontColor" (default black) and the background
// "MemoColor" (default white), or white for an area whose background is
// never stored (the tree).
struct AreaColours {
  bool chosen = false;
  QColor text = Qt::black;
  QColor back = Qt::white;
};
AreaColours LoadAreaColours(const std::string& section, bool storedBackground);
AreaColours LoadAreaColours(const settings::IniFile& ini, const std::string& section, bool storedBackground);

void SaveBackColor(const std::string& section, const QColor& color);

// The window system's placement record of a window, field for field as the
// ten "Place..." keys hold it.
struct Placement {
  int Flags = 0;
  int ShowCmd = 1;  // 1 normal, 2 minimised, 3 maximised
  QPoint MinPos{-1, -1};
  QPoint MaxPos{-1, -1};
  QRect Normal;  // left, top, right, bottom (right and bottom exclusive)
  // False when the settings hold none of the four normal-rectangle keys:
  // the window then stays where the window system puts it.
  bool HasNormal = true;
  // The main window's tree pane: its width docked at the left and its
  // height docked at the top ("TreeWidth", "TreeHeight", after the ten
  // placement keys); 0 when not known.
  int TreeWidth = 0;
  int TreeHeight = 0;
};

// The window's current placement: the normal rectangle is its frame in the
// normal state (QWidget::normalGeometry for a maximised or minimised window).
Placement GetPlacement(const QWidget& window);
// Applies the placement (normal rectangle first, then the show state).
void SetPlacement(QWidget& window, const Placement& placement);

// Reads the ten keys of the section and the tree pane's two, each
// defaulting to the given value.
Placement ReadPlacement(const std::string& section, const Placement& current);
Placement ReadPlacement(const settings::IniFile& ini, const std::string& section, const Placement& current);
// Writes the ten keys in their order, then the tree pane's two.
void WritePlacement(const std::string& section, const Placement& placement);

}  // namespace winsettings
