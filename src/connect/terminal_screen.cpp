/*
 * Keeps a terminal's screen and scrollback on top of libvterm, fed with UTF-8. Feed moves the
 * characters that CP932 holds in two bytes to the wide plane before libvterm sees them, and
 * FromVterm moves them back when cells are read or saved, so both must agree on the mapping.
 * During its calls libvterm reports cursor moves, damage, scrolled lines and answers through
 * Callbacks, which store them in the TerminalScreen. Feed and Key pass the gathered answers to
 * output_ once the library has returned.
 */
#include "connect/terminal_screen.h"

#include <vterm.h>

#include <bitset>

#include "text/bytes.h"
#include "text/cp932.h"

namespace netconn {

namespace {

// libvterm gives most of CP932's double-byte characters (box drawing, the
// Greek and Cyrillic letters, many symbols) a single cell, by their Unicode
// width. On the way in, each of them is carried by a code point of the
// plane U+2xxxx, which libvterm always draws in two cells and which CP932
// holds none of; on the way out it is given back.
constexpr char32_t kWidePlane = 0x20000;

// Built once, by putting every lead and trail pair through the converter, and indexed by code
// point. The set is never deleted, so the reference stays valid until the program ends.
const std::bitset<0x10000>& DoubleByteChars() {
  static const auto* set = [] {
    auto* s = new std::bitset<0x10000>;
    std::string out;
    for (unsigned lead = 0x81; lead <= 0xFC; ++lead) {
      if (!text::IsCp932Lead(static_cast<unsigned char>(lead))) continue;
      for (unsigned trail = 0x40; trail <= 0xFC; ++trail) {
        const char in[2] = {static_cast<char>(lead), static_cast<char>(trail)};
        // Pairs that CP932 does not define are skipped, as are results of a single byte, which are
        // ASCII.
        if (!text::Cp932ToUtf8Strict(std::string_view(in, 2), out) || out.size() < 2) continue;
        const auto* u = reinterpret_cast<const unsigned char*>(out.data());
        char32_t cp = 0;
        // Decodes the first character of the result: E2 94 80 gives 0x2000 + 0x500 + 0 = U+2500. A
        // four-byte sequence leaves cp at 0 and is filtered out below.
        if ((u[0] & 0xE0) == 0xC0) cp = (u[0] & 0x1F) << 6 | (u[1] & 0x3F);
        else if ((u[0] & 0xF0) == 0xE0 && out.size() >= 3) cp = (u[0] & 0x0F) << 12 | (u[1] & 0x3F) << 6 | (u[2] & 0x3F);
        if (cp >= 0x80 && cp < 0x10000) s->set(cp);
      }
    }
    return s;
  }();
  return *set;
}

ScreenColor ToColor(const VTermScreen* screen, VTermColor c) {
  ScreenColor out;
  // Asked before the conversion, which overwrites c with plain RGB and loses the mark for a
  // default colour.
  out.isDefault = VTERM_COLOR_IS_DEFAULT_FG(&c) || VTERM_COLOR_IS_DEFAULT_BG(&c);
  vterm_screen_convert_color_to_rgb(screen, &c);
  out.r = c.rgb.red;
  out.g = c.rgb.green;
  out.b = c.rgb.blue;
  return out;
}

}  // namespace

// self is the TerminalScreen given at registration. Returning 1 tells libvterm that the event was
// handled.
struct TerminalScreen::Callbacks {
  static int Damage(VTermRect, void* self) {
    static_cast<TerminalScreen*>(self)->damaged_ = true;
    return 1;
  }
  static int MoveRect(VTermRect, VTermRect, void* self) { return Damage({}, self); }
  static int MoveCursor(VTermPos pos, VTermPos, int visible, void* self) {
    auto* s = static_cast<TerminalScreen*>(self);
    s->cursor_.row = pos.row;
    s->cursor_.col = pos.col;
    s->damaged_ = true;
    return 1;
  }
  static int SetTermProp(VTermProp prop, VTermValue* val, void* self) {
    auto* s = static_cast<TerminalScreen*>(self);
    if (prop == VTERM_PROP_CURSORVISIBLE) s->cursor_.visible = val->boolean;
    s->damaged_ = true;
    return 1;
  }
  static int Bell(void* self) {
    auto* s = static_cast<TerminalScreen*>(self);
    if (s->bell_) s->bell_();
    return 1;
  }
  static int PushLine(int cols, const VTermScreenCell* cells, void* self) {
    auto* s = static_cast<TerminalScreen*>(self);
    std::vector<ScreenCell> line;
    line.reserve(static_cast<std::size_t>(cols));
    for (int i = 0; i < cols; ++i) line.push_back(s->FromVterm(&cells[i]));
    // Cuts cells at the end that have no characters, a default background and no reverse. Saved
    // lines therefore differ in length, and PopLine must fill them up.
    while (!line.empty() && line.back().chars.empty() && line.back().bg.isDefault && !line.back().reverse)
      line.pop_back();
    s->scrollback_.push_back(std::move(line));
    // Lines arrive one at a time, so dropping the oldest one is enough to hold the limit; with a
    // limit of 0 nothing is kept.
    if (s->scrollback_.size() > s->limit_) s->scrollback_.pop_front();
    return 1;
  }
  static int PopLine(int cols, VTermScreenCell* cells, void* self) {
    auto* s = static_cast<TerminalScreen*>(self);
    // 0 tells libvterm that there is no line to bring back.
    if (s->scrollback_.empty()) return 0;
    const auto line = std::move(s->scrollback_.back());
    s->scrollback_.pop_back();
    VTermColor fg, bg;
    vterm_state_get_default_colors(vterm_obtain_state(s->vt_), &fg, &bg);
    // The saved line may be shorter than cols, so each cell starts as a blank in the default
    // colours and is filled only where the line has one.
    for (int i = 0; i < cols; ++i) {
      VTermScreenCell& c = cells[i];
      c = VTermScreenCell{};
      c.fg = fg;
      c.bg = bg;
      c.width = 1;
      if (static_cast<std::size_t>(i) >= line.size()) continue;
      const ScreenCell& from = line[static_cast<std::size_t>(i)];
      c.width = static_cast<char>(from.width == 0 ? 1 : from.width);
      // Puts back libvterm's mark for a right half, which FromVterm had turned into width 0.
      if (from.width == 0) c.chars[0] = static_cast<uint32_t>(-1);
      // Stops one short of the array's end, so a zero always closes the characters.
      for (std::size_t k = 0; k < from.chars.size() && k + 1 < VTERM_MAX_CHARS_PER_CELL; ++k) {
        const char32_t ch = from.chars[k];
        // The same shift as in Feed; without it the character would return to libvterm as one it
        // counts as a single cell wide.
        c.chars[k] = (ch < 0x10000 && DoubleByteChars()[ch]) ? kWidePlane + ch : ch;
      }
      c.attrs.bold = from.bold;
      c.attrs.underline = from.underline;
      c.attrs.reverse = from.reverse;
    }
    return 1;
  }
  static void Output(const char* s, size_t len, void* self) {
    static_cast<TerminalScreen*>(self)->answer_.append(s, len);  // gathered, sent after the call
  }

  // The order is that of VTermScreenCallbacks; the empty slot is the one for resize.
  static constexpr VTermScreenCallbacks kTable = {
      &Damage, &MoveRect, &MoveCursor, &SetTermProp, &Bell, nullptr, &PushLine, &PopLine,
  };
};

TerminalScreen::TerminalScreen(int rows, int cols, std::size_t scrollback)
    : rows_(rows), cols_(cols), limit_(scrollback) {
  vt_ = vterm_new(rows, cols);
  vterm_set_utf8(vt_, 1);
  screen_ = vterm_obtain_screen(vt_);
  // Set before the reset below, so that what the reset reports already arrives here.
  vterm_screen_set_callbacks(screen_, &Callbacks::kTable, this);
  // Damage is held back and merged, so Feed and Resize have to flush it when they are done.
  vterm_screen_set_damage_merge(screen_, VTERM_DAMAGE_SCROLL);
  vterm_output_set_callback(vt_, &Callbacks::Output, this);
  vterm_screen_reset(screen_, 1);
  (void)DoubleByteChars();
}

TerminalScreen::~TerminalScreen() { vterm_free(vt_); }

void TerminalScreen::Feed(std::string_view in) {
  const auto& wide = DoubleByteChars();
  // Declared out here because in may be made to point into it for the rest of the call.
  std::string buf;
  if (!utf8Carry_.empty()) {
    buf = utf8Carry_ + std::string(in);
    utf8Carry_.clear();
    in = buf;
  }
  std::string text;
  text.reserve(in.size() + in.size() / 2);
  const auto* s = reinterpret_cast<const unsigned char*>(in.data());
  const std::size_t n = in.size();
  std::size_t i = 0;
  while (i < n) {
    const unsigned char c = s[i];
    if (c < 0x80) {
      text += static_cast<char>(c);
      ++i;
      continue;
    }
    // The first byte gives the length; a stray continuation byte counts as 1 and is passed on as
    // it is. If E3 81 ends the input, 3 bytes do not fit, so both are carried over, and a
    // following 82 completes U+3042.
    const std::size_t len = c >= 0xF0 ? 4 : c >= 0xE0 ? 3 : c >= 0xC0 ? 2 : 1;
    if (len > 1 && i + len > n) {
      utf8Carry_.assign(in.substr(i));  // the rest comes with the next call
      break;
    }
    char32_t cp = 0;
    if (len == 2) cp = (c & 0x1F) << 6 | (s[i + 1] & 0x3F);
    else if (len == 3) cp = (c & 0x0F) << 12 | (s[i + 1] & 0x3F) << 6 | (s[i + 2] & 0x3F);
    // U+3042 goes in as U+23042. Four-byte sequences have left cp at 0 and pass unchanged.
    if (cp && cp < 0x10000 && wide[cp]) text::AppendUtf8(text, kWidePlane + cp);
    else text.append(in.substr(i, len));
    i += len;
  }
  vterm_input_write(vt_, text.data(), text.size());
  vterm_screen_flush_damage(screen_);
  FlushOutput();
}

void TerminalScreen::FlushOutput() {
  if (answer_.empty()) return;
  std::string out;
  // Emptied before output_ runs, so a call back into Feed or Key from there does not send the same
  // bytes twice.
  out.swap(answer_);
  if (output_) output_(out);
}

void TerminalScreen::Resize(int rows, int cols) {
  if (rows < 1 || cols < 1) return;
  rows_ = rows;
  cols_ = cols;
  // A change of height can move lines to or from the scrollback, through PushLine and PopLine,
  // during this call.
  vterm_set_size(vt_, rows, cols);
  vterm_screen_flush_damage(screen_);
  damaged_ = true;
}

ScreenCell TerminalScreen::FromVterm(const void* p) const {
  const auto* c = static_cast<const VTermScreenCell*>(p);
  ScreenCell out;
  if (c->chars[0] == static_cast<uint32_t>(-1)) {
    out.width = 0;  // the right half of a full-width character (libvterm marks it so)
  } else {
    for (int k = 0; k < VTERM_MAX_CHARS_PER_CELL && c->chars[k]; ++k) {
      const char32_t ch = c->chars[k];
      // Undoes Feed's shift: 0x23042 - 0x20000 = 0x3042.
      out.chars += (ch >= kWidePlane && ch < kWidePlane + 0x10000) ? ch - kWidePlane : ch;
    }
    out.width = c->width;
  }
  out.bold = c->attrs.bold;
  out.underline = c->attrs.underline != 0;
  out.reverse = c->attrs.reverse;
  out.blink = c->attrs.blink;
  out.fg = ToColor(screen_, c->fg);
  out.bg = ToColor(screen_, c->bg);
  return out;
}

// A position outside the screen gives an empty cell, not an error.
ScreenCell TerminalScreen::Cell(int row, int col) const {
  VTermScreenCell c{};
  if (row < 0 || col < 0 || row >= rows_ || col >= cols_ || !vterm_screen_get_cell(screen_, {row, col}, &c))
    return {};
  return FromVterm(&c);
}

namespace {
// Right halves are skipped, since the left half has already given the character, and empty cells
// become spaces. keep marks the end of the last cell with characters: A, empty, B, empty builds "A
// B " with keep at 3, so "A B" is returned.
std::string LineText(const std::vector<ScreenCell>& cells) {
  std::string out;
  std::size_t keep = 0;
  for (const auto& c : cells) {
    if (c.width == 0) continue;
    if (c.chars.empty()) out += ' ';
    for (char32_t ch : c.chars) text::AppendUtf8(out, ch);
    if (!c.chars.empty()) keep = out.size();
  }
  out.resize(keep);
  return out;
}
}  // namespace

std::string TerminalScreen::RowText(int row) const {
  std::vector<ScreenCell> cells;
  for (int col = 0; col < cols_; ++col) cells.push_back(Cell(row, col));
  return LineText(cells);
}

std::string TerminalScreen::ScrollbackText(std::size_t i) const { return LineText(scrollback_[i]); }

void TerminalScreen::Key(TerminalKey key) {
  // Indexed by the value of TerminalKey, so the order here has to follow that enum.
  static const VTermKey keys[] = {VTERM_KEY_ENTER, VTERM_KEY_TAB,  VTERM_KEY_BACKSPACE, VTERM_KEY_ESCAPE,
                                  VTERM_KEY_UP,    VTERM_KEY_DOWN, VTERM_KEY_LEFT,      VTERM_KEY_RIGHT,
                                  VTERM_KEY_INS,   VTERM_KEY_DEL,  VTERM_KEY_HOME,      VTERM_KEY_END,
                                  VTERM_KEY_PAGEUP, VTERM_KEY_PAGEDOWN};
  const int k = static_cast<int>(key);
  if (k < static_cast<int>(std::size(keys))) {
    vterm_keyboard_key(vt_, keys[k], VTERM_MOD_NONE);
  } else {
    // Values past the table are function keys, counted from 1: F1 gives f = 1.
    const int f = k - static_cast<int>(TerminalKey::F1) + 1;
    vterm_keyboard_key(vt_, static_cast<VTermKey>(VTERM_KEY_FUNCTION(f)), VTERM_MOD_NONE);
  }
  // libvterm hands the key's bytes to Output, so they reach the host only through this call.
  FlushOutput();
}

}  // namespace netconn
