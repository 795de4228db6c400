// The terminal's screen state over libvterm: fed the host's text as UTF-8,
// read back cell by cell (a full-width character takes two cells), with the
// cursor, a scrollback of whole lines and a resize. No window code here; the
// terminal widget paints what this holds.
#pragma once

#include <cstdint>
#include <deque>
#include <functional>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

struct VTerm;
struct VTermScreen;

namespace netconn {

struct ScreenColor {
  std::uint8_t r = 0, g = 0, b = 0;
  bool isDefault = true;  // the terminal's own foreground or background
  bool operator==(const ScreenColor&) const = default;
};

struct ScreenCell {
  std::u32string chars;  // the character and its combining marks; empty for a blank
  int width = 1;         // 2: a full-width character, its right half the next cell (width 0)
  bool bold = false, underline = false, reverse = false, blink = false;
  ScreenColor fg, bg;
};

struct ScreenCursor {
  int row = 0, col = 0;
  bool visible = true;
};

// Keys that are not text, sent as a VT100 sends them.
enum class TerminalKey {
  Enter, Tab, Backspace, Escape, Up, Down, Left, Right, Insert, Delete, Home, End, PageUp, PageDown,
  F1, F2, F3, F4, F5, F6, F7, F8, F9, F10, F11, F12,
};

class TerminalScreen {
 public:
  static constexpr std::size_t kScrollback = 10000;

  TerminalScreen(int rows, int cols, std::size_t scrollback = kScrollback);
  ~TerminalScreen();
  TerminalScreen(const TerminalScreen&) = delete;
  TerminalScreen& operator=(const TerminalScreen&) = delete;

  // The host's text, decoded to UTF-8 (a sequence split between calls
  // carries over). Characters of CP932's double-byte set take two cells,
  // as they did on the host's terminals, whatever their Unicode width.
  void Feed(std::string_view utf8);
  void Resize(int rows, int cols);
  int Rows() const { return rows_; }
  int Cols() const { return cols_; }

  // A cell of the screen (0-based; row 0 the top line shown).
  ScreenCell Cell(int row, int col) const;
  // The text of a screen row, full-width characters once, blanks at the end
  // dropped (UTF-8).
  std::string RowText(int row) const;
  ScreenCursor Cursor() const { return cursor_; }

  // Lines scrolled off the top, oldest first; at most the scrollback size.
  std::size_t ScrollbackSize() const { return scrollback_.size(); }
  const std::vector<ScreenCell>& ScrollbackLine(std::size_t i) const { return scrollback_[i]; }
  std::string ScrollbackText(std::size_t i) const;

  // A key pressed; its bytes go to the output callback.
  void Key(TerminalKey key);
  // What the terminal says to the host (key sequences, answers to the
  // host's queries), ASCII.
  void SetOutput(std::function<void(std::string_view)> output) { output_ = std::move(output); }
  void SetBell(std::function<void()> bell) { bell_ = std::move(bell); }
  // Whether anything changed since the last call (for a repaint at most so
  // often).
  bool TakeDamage() {
    const bool d = damaged_;
    damaged_ = false;
    return d;
  }

 private:
  ScreenCell FromVterm(const void* cell) const;
  void FlushOutput();

  VTerm* vt_ = nullptr;
  VTermScreen* screen_ = nullptr;
  int rows_, cols_;
  std::size_t limit_;
  std::deque<std::vector<ScreenCell>> scrollback_;
  ScreenCursor cursor_;
  bool damaged_ = true;
  std::string utf8Carry_;  // an incomplete UTF-8 sequence from the last Feed
  std::string answer_;
  std::function<void(std::string_view)> output_;
  std::function<void()> bell_;

 public:
  struct Callbacks;  // libvterm's callbacks (terminal_screen.cpp)
};

}  // namespace netconn
