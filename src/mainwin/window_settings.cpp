/*
 * Carries fonts, colours and window placements between Qt objects and sections of the program's
 * ini file. A placement travels from GetPlacement through WritePlacement into the file, and back
 * through ReadPlacement into SetPlacement. Several loaders have two forms: one opens the file and
 * passes it on to the other, which works on an IniFile already open. The savers gather their
 * writes in a local IniFile and end with one Commit, so a new key has to be written before that
 * call.
 */
#include "mainwin/window_settings.h"

#include <QWidget>
#include <algorithm>
#include <cmath>

#include "platform/platform.h"
#include "settings/ini_file.h"

namespace winsettings {

// Packs red into the low byte, green above it and blue above that: red 255, green 128, blue 0
// gives 255 + 128 * 256 = 33023. Alpha is lost, and the result stays within 0 to 16777215.
std::int32_t ColorToInt(const QColor& color) {
  QColor c = color.toRgb();
  return static_cast<std::int32_t>(static_cast<std::uint32_t>(c.red()) |
                                   (static_cast<std::uint32_t>(c.green()) << 8) |
                                   (static_cast<std::uint32_t>(c.blue()) << 16));
}

// Undoes ColorToInt: 33023 is 0x0080FF, so red 255, green 128, blue 0. Bits above the lowest 24
// are ignored, so a stored -1 reads as white.
QColor IntToColor(std::int32_t value) {
  auto v = static_cast<std::uint32_t>(value);
  return QColor(static_cast<int>(v & 0xFF), static_cast<int>((v >> 8) & 0xFF),
                static_cast<int>((v >> 16) & 0xFF));
}

void LoadFontSetting(const std::string& section, QFont& font, QColor* color) {
  LoadFontSetting(settings::IniFile(settings::IniFileName()), section, font, color);
}

void LoadFontSetting(const settings::IniFile& ini, const std::string& section, QFont& font, QColor* color) {
  font.setFamily(platform::FromCp932(ini.ReadString(section, "FontName", "System")));
  std::int32_t fontColor = ini.ReadInteger(section, "FontColor", 0);
  if (color) *color = IntToColor(fontColor);
  std::int32_t size = ini.ReadInteger(section, "Size", 9);
  // The program writes sizes in points; a hand-edited value out of reason
  // falls back to the default or to the nearest sensible size.
  if (size <= 0) size = 9;
  font.setPointSize(std::min<std::int32_t>(size, 512));
  if (ini.ReadBool(section, "FontBold", false)) font.setBold(true);
  if (ini.ReadBool(section, "FontItalic", false)) font.setItalic(true);
  if (ini.ReadBool(section, "FontUnder", false)) font.setUnderline(true);
  if (ini.ReadBool(section, "FontStrikeOut", false)) font.setStrikeOut(true);
}

// A font sized in pixels reports -1 points, so its pixel size is converted at 96 dots an inch: 16
// pixels give 12 points. Sizes are stored whole, so 10.5 becomes 11.
static int PointSizeOf(const QFont& font) {
  if (font.pointSizeF() > 0) return static_cast<int>(std::lround(font.pointSizeF()));
  if (font.pixelSize() > 0) return static_cast<int>(std::lround(font.pixelSize() * 72.0 / 96.0));
  return 9;
}

void SaveFontSetting(const std::string& section, const QFont& font, const QColor& color) {
  settings::IniFile ini(settings::IniFileName());
  ini.WriteString(section, "FontName", platform::ToCp932(font.family()));
  ini.WriteInteger(section, "FontColor", ColorToInt(color));
  ini.WriteInteger(section, "Size", PointSizeOf(font));
  ini.WriteBool(section, "FontBold", font.bold());
  ini.WriteBool(section, "FontItalic", font.italic());
  ini.WriteBool(section, "FontUnder", font.underline());
  ini.WriteBool(section, "FontStrikeOut", font.strikeOut());
  ini.Commit();
}

QColor LoadFontColor(const std::string& section) {
  settings::IniFile ini(settings::IniFileName());
  return IntToColor(ini.ReadInteger(section, "FontColor", 0));
}

AreaColours LoadAreaColours(const std::string& section, bool storedBackground) {
  return LoadAreaColours(settings::IniFile(settings::IniFileName()), section, storedBackground);
}

AreaColours LoadAreaColours(const settings::IniFile& ini, const std::string& section, bool storedBackground) {
  AreaColours c;
  // The colours below fall back to defaults when keys are absent, so chosen is what tells a stored
  // black on white from no choice at all. A stored MemoColor counts only with storedBackground.
  c.chosen = ini.KeyExists(section, "FontColor") || (storedBackground && ini.KeyExists(section, "MemoColor"));
  c.text = IntToColor(ini.ReadInteger(section, "FontColor", 0));
  if (storedBackground) c.back = IntToColor(ini.ReadInteger(section, "MemoColor", 16777215));
  return c;
}

void SaveBackColor(const std::string& section, const QColor& color) {
  settings::IniFile ini(settings::IniFileName());
  ini.WriteInteger(section, "MemoColor", ColorToInt(color));
  ini.Commit();
}

Placement GetPlacement(const QWidget& window) {
  Placement p;
  Qt::WindowStates state = window.windowState();
  // Minimised is tested first, because a window can carry both bits. Flag 2 then records that it
  // restores to maximised, which SetPlacement reads.
  if (state & Qt::WindowMinimized) {
    p.ShowCmd = 2;
    if (state & Qt::WindowMaximized) p.Flags = 2;
  } else if (state & Qt::WindowMaximized) {
    p.ShowCmd = 3;
  } else {
    p.ShowCmd = 1;
  }
  // For a window not in its normal state, geometry() could give the maximised or full-screen size;
  // normalGeometry() is the one to restore to.
  QRect g = (state & (Qt::WindowMinimized | Qt::WindowMaximized | Qt::WindowFullScreen))
                ? window.normalGeometry()
                : window.geometry();
  if (!g.isValid()) g = window.geometry();
  // Right and bottom are exclusive, as the placement record holds them.
  p.Normal = QRect(QPoint(g.left(), g.top()), QSize(g.width(), g.height()));
  return p;
}

void SetPlacement(QWidget& window, const Placement& p) {
  // Geometry comes before the state, so that it becomes the size a maximised window restores to. A
  // rectangle without width or height, such as one with right equal to left, is passed over.
  if (p.HasNormal && p.Normal.width() > 0 && p.Normal.height() > 0) window.setGeometry(p.Normal);
  Qt::WindowStates state = window.windowState() & ~(Qt::WindowMinimized | Qt::WindowMaximized);
  // A window closed while minimised comes back in the state it is restored
  // to: maximised when the flag says so, else normal.
  if (p.ShowCmd == 3 || (p.ShowCmd == 2 && (p.Flags & 2))) state |= Qt::WindowMaximized;
  window.setWindowState(state);
}

Placement ReadPlacement(const std::string& section, const Placement& cur) {
  return ReadPlacement(settings::IniFile(settings::IniFileName()), section, cur);
}

Placement ReadPlacement(const settings::IniFile& ini, const std::string& section, const Placement& cur) {
  Placement p;
  p.Flags = ini.ReadInteger(section, "PlaceFlags", cur.Flags);
  p.ShowCmd = ini.ReadInteger(section, "PlaceShowCmd", cur.ShowCmd);
  p.MinPos.setX(ini.ReadInteger(section, "PlaceMinPos.X", cur.MinPos.x()));
  p.MinPos.setY(ini.ReadInteger(section, "PlaceMinPos.Y", cur.MinPos.y()));
  p.MaxPos.setX(ini.ReadInteger(section, "PlaceMaxPos.X", cur.MaxPos.x()));
  p.MaxPos.setY(ini.ReadInteger(section, "PlaceMaxPos.Y", cur.MaxPos.y()));
  int left = ini.ReadInteger(section, "PlaceNormalPos.Left", cur.Normal.left());
  int top = ini.ReadInteger(section, "PlaceNormalPos.Top", cur.Normal.top());
  // The edges are exclusive, so the default is left + width: left 100 and width 640 give 740,
  // where QRect::right() would say 739 and cost a pixel of width.
  int right = ini.ReadInteger(section, "PlaceNormalPos.Right", cur.Normal.left() + cur.Normal.width());
  int bottom = ini.ReadInteger(section, "PlaceNormalPos.Bottom", cur.Normal.top() + cur.Normal.height());
  p.Normal = QRect(QPoint(left, top), QSize(right - left, bottom - top));
  // The numbers above fall back to cur, so they cannot show whether the file held them. Reading
  // the same keys as strings with an unlikely default can: HasNormal turns true if any one of the
  // four is present.
  const char missing[] = "\x01";
  p.HasNormal = false;
  for (const char* key : {"PlaceNormalPos.Left", "PlaceNormalPos.Top", "PlaceNormalPos.Right", "PlaceNormalPos.Bottom"})
    if (ini.ReadString(section, key, missing) != missing) p.HasNormal = true;
  p.TreeWidth = ini.ReadInteger(section, "TreeWidth", cur.TreeWidth);
  p.TreeHeight = ini.ReadInteger(section, "TreeHeight", cur.TreeHeight);
  return p;
}

// HasNormal is not written; ReadPlacement works it out from the keys it finds.
void WritePlacement(const std::string& section, const Placement& p) {
  settings::IniFile ini(settings::IniFileName());
  ini.WriteInteger(section, "PlaceFlags", p.Flags);
  ini.WriteInteger(section, "PlaceShowCmd", p.ShowCmd);
  ini.WriteInteger(section, "PlaceMinPos.X", p.MinPos.x());
  ini.WriteInteger(section, "PlaceMinPos.Y", p.MinPos.y());
  ini.WriteInteger(section, "PlaceMaxPos.X", p.MaxPos.x());
  ini.WriteInteger(section, "PlaceMaxPos.Y", p.MaxPos.y());
  ini.WriteInteger(section, "PlaceNormalPos.Left", p.Normal.left());
  ini.WriteInteger(section, "PlaceNormalPos.Top", p.Normal.top());
  ini.WriteInteger(section, "PlaceNormalPos.Right", p.Normal.left() + p.Normal.width());
  ini.WriteInteger(section, "PlaceNormalPos.Bottom", p.Normal.top() + p.Normal.height());
  ini.WriteInteger(section, "TreeWidth", p.TreeWidth);
  ini.WriteInteger(section, "TreeHeight", p.TreeHeight);
  ini.Commit();
}

}  // namespace winsettings
