/*
 * Checks how single log lines are classified, how status lines are recognized and how board lines
 * are trimmed. Expected values are written out in tables, and the status check is also compared
 * with a simple search on random lines. Positions are bytes counted from 1 in the converted text,
 * not characters.
 */
#include <gtest/gtest.h>

#include <random>

#include "logreader/line_class.h"
#include "test_support.h"
#include "text/bytes.h"

using logreader::ClassifyLine;
using logreader::IsStatusLine;
using logreader::TLineClass;
using testsupport::J;

namespace {

// A line of at least 60 bytes whose word begins at byte pos (1-based).
std::string WordAt(std::string_view word, int pos, std::string prefix = "") {
  // A prefix already longer than pos - 1 is not cut; the word then follows it directly. With a
  // 60-byte prefix and pos 60 the word begins at byte 61.
  std::string s = prefix;
  while (static_cast<int>(s.size()) < pos - 1) s += 'x';
  s += word;
  while (s.size() < 60) s += 'y';
  return s;
}

TEST(ClassifyLine, Table) {
  // A status word counts from byte 47 on, so the table tries each word at 47 and at 46.
  const std::string noUnread = J("未読なし"), searching = J("検索中");
  struct Case {
    // Lines with a zero byte are built with an explicit length, since the plain constructor would
    // stop at that byte and lose the rest.
    std::string line;
    TLineClass want;
  } cases[] = {
      {"Message  #0012 from: AB01 taro", logreader::lcMessHead},
      {"Message  #", logreader::lcMessHead},
      {"Message #0012 from: AB01 taro", logreader::lcText},
      {"message  #0012", logreader::lcText},
      {std::string("Mess\0ge  #0012", 14), logreader::lcText},
      {"Private Message from: X", logreader::lcMailHead},
      {"Private message from: X", logreader::lcText},
      {"MAIN", logreader::lcMain},
      {"MAIN MENU: ", logreader::lcMain},
      {"MAI", logreader::lcText},
      {"main", logreader::lcText},
      {"[RET]", logreader::lcRet},
      {"[RET] " + J("を押してください"), logreader::lcRet},
      {"[RETURN]", logreader::lcRet},
      {"[RE", logreader::lcText},
      {" [RET]", logreader::lcText},
      {"*CH", logreader::lcText},
      {"*CH1 chat", logreader::lcText},
      {std::string("*CH\0", 4), logreader::lcCH},
      {std::string("*CH\0more", 8), logreader::lcCH},
      {"", logreader::lcText},
      {J("こんにちは"), logreader::lcText},
      {WordAt(noUnread, 47), logreader::lcStatus},
      {WordAt(noUnread, 46), logreader::lcText},
      {WordAt(searching, 47), logreader::lcStatus},
      {WordAt(searching, 46), logreader::lcText},
      {WordAt(searching, 60, WordAt(noUnread, 46)), logreader::lcStatus},  // the other word counts
      {WordAt(searching, 50, "Message  #0012"), logreader::lcStatus},     // before the header check
      {WordAt(searching, 50, "MAIN"), logreader::lcStatus},
      {WordAt(noUnread, 50, WordAt(noUnread, 20)), logreader::lcText},   // only the first one counts
      {WordAt(searching, 200), logreader::lcStatus},
      {std::string(46, 'x') + searching, logreader::lcStatus},          // ends the line
      {std::string(46, 'x') + searching.substr(0, 5), logreader::lcText},
  };
  for (const auto& c : cases) EXPECT_EQ(ClassifyLine(c.line), c.want) << c.line;
}

// The status check against the plain rule on lines crowded with the words'
// bytes, at every length and offset.
TEST(IsStatusLine, MatchesThePlainRule) {
  const std::string a = J("未読なし"), b = J("検索中");
  // Whole words, their beginnings and a copy without its first byte produce many near misses for a
  // search that skips ahead.
  const std::string pieces[] = {a, b, a.substr(0, 2), b.substr(0, 2), a.substr(1), "\x96", "\x8c", "x", J("検")};
  // The fixed seed gives the same lines on each run, so a failure can be repeated.
  std::mt19937 rng(7);
  for (int i = 0; i < 200000; ++i) {
    std::string s;
    std::size_t len = std::uniform_int_distribution<std::size_t>(0, 255)(rng);
    while (s.size() < len) s += pieces[std::uniform_int_distribution<int>(0, 8)(rng)];
    // Cuts the last piece to the drawn length, which may split a word at the line's end.
    s.resize(len);
    // Pos finds the first occurrence, so an early copy of a word hides a later one, while the two
    // words are judged separately.
    bool want = text::Pos(a, s) >= 47 || text::Pos(b, s) >= 47;
    ASSERT_EQ(IsStatusLine(s), want) << s;
  }
}

TEST(TrimBoardLine, Table) {
  const std::string dot = "\xa5";
  auto dots = [&](int n) {
    std::string s;
    for (int i = 0; i < n; ++i) s += dot;
    return s;
  };
  // The line is cut to 48 bytes before the dots go. In the third case 8 + 3 + 3 bytes leave room
  // for 34 of the 40 z, and dropping the dots then gives 45 bytes. Blanks at the end are removed
  // last, so a line of dots and blanks becomes empty.
  struct Case {
    std::string in, want;
  } cases[] = {
      // Blanks, 3, blank, name, dots, blank, the status word at byte 50.
      {"  3 " + J("一般") + dots(41) + " " + J("未読なし"), "  3 " + J("一般")},
      {"  3 " + J("一般") + dots(10) + "     " + dots(25) + J("未読なし"), "  3 " + J("一般")},
      {"  3 " + J("一般") + dots(3) + "   " + std::string(40, 'z'), "  3 " + J("一般") + "   " + std::string(34, 'z')},
      {"  " + dots(10) + "  " + dots(5) + "   ", ""},
      {"ab" + J("　"), "ab" + J("　")},  // a full-width blank stays
      {"a b ", "a b"},
      {"\x83\xa5x", "\x83x"},  // a 0xA5 trail byte goes too
      {"", ""},
  };
  // Takes a copy of each case, because TrimBoardLine changes its argument in place.
  for (auto c : cases) {
    logreader::TrimBoardLine(c.in);
    EXPECT_EQ(c.in, c.want);
  }
}

}  // namespace
