#include "connect/terminal_screen.h"

#include <gtest/gtest.h>

#include "test_support.h"
#include "text/cp932.h"

using netconn::TerminalKey;
using netconn::TerminalScreen;

namespace {
std::string U(std::string_view cp932) { return text::Cp932ToUtf8(cp932); }
}  // namespace

TEST(TerminalScreen, DoubleByteCharactersTakeTwoCellsWhateverTheirUnicodeWidth) {
  TerminalScreen s(24, 80);
  // Kanji, box drawing and a Greek letter (one cell by Unicode), half-width
  // katakana, and the stand-in for a byte that is not CP932.
  const std::string line = U(testsupport::J("AB日─αﾃ")) + U("\x80");
  // Fed one byte at a time: UTF-8 split between calls carries over.
  for (char c : line) s.Feed(std::string_view(&c, 1));
  const int widths[] = {1, 1, 2, 0, 2, 0, 2, 0, 1, 1};
  for (int col = 0; col < 10; ++col) EXPECT_EQ(s.Cell(0, col).width, widths[col]) << col;
  EXPECT_EQ(s.Cell(0, 2).chars, U"日");
  EXPECT_EQ(s.Cell(0, 4).chars, U"─");
  EXPECT_EQ(s.Cell(0, 9).chars, std::u32string(1, 0xF780));
  EXPECT_EQ(s.RowText(0), line);
  EXPECT_EQ(s.Cursor().row, 0);
  EXPECT_EQ(s.Cursor().col, 10);
}

TEST(TerminalScreen, ColoursAttributesAndCursorFollowTheHost) {
  TerminalScreen s(24, 80);
  // A new screen counts as damaged, and TakeDamage clears the flag as it reads it, so the second
  // call returns false until more is fed.
  EXPECT_TRUE(s.TakeDamage());
  EXPECT_FALSE(s.TakeDamage());
  s.Feed("plain\x1b[1;31;44mR\x1b[0m\x1b[5;10HX\x1b[?25l");
  EXPECT_TRUE(s.TakeDamage());
  EXPECT_TRUE(s.Cell(0, 0).fg.isDefault);
  const auto r = s.Cell(0, 5);
  EXPECT_TRUE(r.bold);
  EXPECT_FALSE(r.fg.isDefault);
  // SGR 31 is red and 44 is blue; comparing components accepts whatever shade the palette gives
  // them.
  EXPECT_GT(r.fg.r, r.fg.g);
  EXPECT_FALSE(r.bg.isDefault);
  EXPECT_GT(r.bg.b, r.bg.r);
  // Host positions count from 1 and Cell, RowText and Cursor from 0, so 5;10 is row 4, column 9,
  // with nine blanks before the X.
  EXPECT_EQ(s.RowText(4), "         X");
  EXPECT_EQ(s.Cursor().row, 4);
  EXPECT_EQ(s.Cursor().col, 10);
  EXPECT_FALSE(s.Cursor().visible);
}

TEST(TerminalScreen, ScrollbackKeepsTheNewestLinesUpToItsSize) {
  TerminalScreen s(5, 20, 100);
  for (int i = 0; i < 200; ++i) s.Feed("line " + std::to_string(i) + "\r\n");
  ASSERT_EQ(s.ScrollbackSize(), 100u);
  EXPECT_EQ(s.ScrollbackText(0), "line 96");
  EXPECT_EQ(s.ScrollbackText(99), "line 195");
  EXPECT_EQ(s.RowText(0), "line 196");

  TerminalScreen big(24, 80);
  std::string many;
  for (int i = 0; i < 10100; ++i) many += U(testsupport::J("行")) + std::to_string(i) + "\r\n";
  big.Feed(many);
  ASSERT_EQ(big.ScrollbackSize(), TerminalScreen::kScrollback);
  EXPECT_EQ(big.ScrollbackText(0), U(testsupport::J("行")) + std::to_string(10100 - 23 - 10000));
}

TEST(TerminalScreen, ResizeMovesLinesToAndFromTheScrollback) {
  TerminalScreen s(5, 20);
  s.Feed(U(testsupport::J("あ\r\nb\r\nc\r\nd\r\ne")));
  // Losing two rows pushes the top two, あ and b, into the scrollback; growing again must take them
  // back out, not just add blank rows.
  s.Resize(3, 10);
  EXPECT_EQ(s.Rows(), 3);
  EXPECT_EQ(s.Cols(), 10);
  EXPECT_EQ(s.RowText(2), "e");
  ASSERT_EQ(s.ScrollbackSize(), 2u);
  EXPECT_EQ(s.ScrollbackText(0), U(testsupport::J("あ")));
  s.Resize(5, 20);
  EXPECT_EQ(s.ScrollbackSize(), 0u);
  EXPECT_EQ(s.RowText(0), U(testsupport::J("あ")));
  EXPECT_EQ(s.Cell(0, 0).width, 2);
  EXPECT_EQ(s.RowText(4), "e");
}

TEST(TerminalScreen, KeysAndAnswersGoOutAsAVt100SendsThem) {
  TerminalScreen s(24, 80);
  std::string out;
  s.SetOutput([&](std::string_view b) { out.append(b); });
  struct Case {
    TerminalKey key;
    std::string bytes;
  } cases[] = {
      {TerminalKey::Up, "\x1b[A"}, {TerminalKey::Left, "\x1b[D"}, {TerminalKey::Enter, "\r"},
      {TerminalKey::F1, "\x1bOP"}, {TerminalKey::F4, "\x1bOS"},   {TerminalKey::Backspace, "\x7f"},
  };
  for (const auto& c : cases) {
    // The callback appends, so bytes from the previous key must go first.
    out.clear();
    s.Key(c.key);
    EXPECT_EQ(out, c.bytes) << static_cast<int>(c.key);
  }
  s.Feed("\x1b[?1h");  // the host asks for application cursor keys
  out.clear();
  s.Key(TerminalKey::Up);
  EXPECT_EQ(out, "\x1bOA");
  out.clear();
  s.Feed("\x1b[3;7H\x1b[6n");  // where is the cursor?
  EXPECT_EQ(out, "\x1b[3;7R");
  int bells = 0;
  s.SetBell([&] { ++bells; });
  s.Feed("\x07");
  EXPECT_EQ(bells, 1);
}

TEST(TerminalScreen, AFloodOfSequencesLeavesTheScreenUsable) {
  TerminalScreen s(24, 80);
  std::string flood = "\x1b]0;" + std::string(1 << 20, 't') + "\x07";  // an endless title
  flood += "\x1b[" + std::string(1 << 20, '1') + "m";                   // an endless parameter
  // Rows run to 49 on a 24-row screen and both numbers can be 0, so the cursor must be held inside
  // the grid.
  for (int i = 0; i < 100000; ++i) flood += "\x1b[" + std::to_string(i % 50) + ";" + std::to_string(i % 80) + "H\x1b[K";
  s.Feed(flood);
  // If the parser were still inside a flooded sequence, it would swallow this text instead of
  // showing it.
  s.Feed("\x1b[H\x1b[2Jok");
  EXPECT_EQ(s.RowText(0), "ok");
  EXPECT_EQ(s.Cursor().col, 2);
}

// A host that never ends its line: the screen wraps it and keeps no more
// than its scrollback.
TEST(TerminalScreen, AnEndlessLineWrapsIntoABoundedScrollback) {
  TerminalScreen s(24, 80);
  const std::string chunk = U(testsupport::J("あ")) + std::string(1 << 16, 'x');
  for (int i = 0; i < 300; ++i) s.Feed(chunk);  // 20 MB
  EXPECT_EQ(s.ScrollbackSize(), TerminalScreen::kScrollback);
  // The oldest row kept is all x, one byte a cell; a row holding あ would have 81 bytes, three for
  // its two cells.
  EXPECT_EQ(s.ScrollbackText(0).size(), 80u);
}
