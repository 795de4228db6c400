#include "outgoing/compose_text.h"

#include <gtest/gtest.h>
#include <sys/stat.h>

#include <string>
#include <vector>

#include "test_support.h"
#include "text/errors.h"

using Strings = std::vector<std::string>;
using testsupport::J;

namespace {

TEST(SplitSelectionTest, LineBreaksEndsAndCuts) {
  const std::string l300(300, 'x');
  struct Case {
    std::string in;
    Strings out;
  } cases[] = {
      {"", {}},
      {"part", {"part"}},
      {"a\r\nb", {"a", "b"}},
      {"a\rb\nc", {"a", "b", "c"}},
      {"a\n", {"a"}},              // a break at the very end starts no line
      {"a\n\n", {"a", ""}},
      {"\n", {""}},
      {"a\r\n\r\nb", {"a", "", "b"}},
      {"a\n\r", {"a", ""}},        // LF then a lone CR
      {std::string("a\nb\0c\nd", 7), {"a", "b"}},  // a zero byte ends the text
      {"a\n\x1a" "b\nc", {"a"}},                    // so does 0x1A
      {l300 + "\nnext", {std::string(255, 'x'), "next"}},
      {J("日本語\r\n"), {J("日本語")}},
  };
  for (const Case& c : cases) EXPECT_EQ(outgoing::SplitSelection(c.in), c.out) << c.in;
}

TEST(DisplayLinesTest, CountedAndQuotedLines) {
  struct Case {
    Strings shown;
    Strings counted;
    Strings quoted;
  } cases[] = {
      {{"A", "B", "C", "D", "E"}, {"A", "B", "C", "D", "E"}, {"D", "E"}},
      {{"A", "B", "C", "D", ""}, {"A", "B", "C", "D"}, {"D"}},  // an empty last line does not count
      {{"A", "B", "C"}, {"A", "B", "C"}, {}},
      {{"A", ""}, {"A"}, {}},
      {{"A", "", "B", "C", ""}, {"A", "", "B", "C"}, {"C"}},
      {{"", ""}, {""}, {}},
      {{}, {}, {}},
      {{"H1", "H2", "H3", std::string(256, 'y'), ""}, {"H1", "H2", "H3", std::string(255, 'y')},
       {std::string(255, 'y')}},
      // A CR or LF that a log line holds splits the quoted line; each piece
      // is a line of its own, cut on its own.
      {{"H1", "H2", "H3", "ab\ncd", "e\rf\r\ng\n"}, {"H1", "H2", "H3", "ab\ncd", "e\rf\r\ng\n"},
       {"ab", "cd", "e", "f", "g", ""}},
      {{"H1", "H2", "H3", "\n" + std::string(300, 'y')}, {"H1", "H2", "H3", "\n" + std::string(254, 'y')},
       {"", std::string(255, 'y')}},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(outgoing::CountedDisplayLines(c.shown), c.counted);
    EXPECT_EQ(outgoing::QuotedDisplayLines(c.shown), c.quoted);
  }
}

TEST(BoardEntryTest, PresetKeyAndNumber) {
  EXPECT_EQ(outgoing::TwoDigitBoardNo(5), "05");
  EXPECT_EQ(outgoing::TwoDigitBoardNo(0), "00");
  EXPECT_EQ(outgoing::TwoDigitBoardNo(12), "12");
  EXPECT_EQ(outgoing::BoardEntryKey(J("  05 雑談")), "05");
  EXPECT_EQ(outgoing::BoardEntryKey("x"), "");
  EXPECT_EQ(outgoing::BoardNoOfEntry(J("  07 雑談")), "7");
  EXPECT_EQ(outgoing::BoardNoOfEntry(J("  12")), "12");
  EXPECT_EQ(outgoing::BoardNoOfEntry(" 120 board"), "120");
  try {
    outgoing::BoardNoOfEntry(J("ab12 雑談"));
    ADD_FAILURE() << "no ConvertError";
  } catch (const text::ConvertError& e) {
    EXPECT_EQ(e.Text(), "ab12");
  }
  EXPECT_THROW(outgoing::BoardNoOfEntry(""), text::ConvertError);
}

// The date scan keeps the host's status lines, whose board number stands
// right-aligned in three columns before a blank ("  3 雑談", " 12 趣味"):
// such entries give their number and are found for the current board.
TEST(BoardEntryTest, EntriesOfTheHostsStatusLines) {
  EXPECT_EQ(outgoing::BoardNoOfEntry(J("  3 雑談")), "3");
  EXPECT_EQ(outgoing::BoardNoOfEntry(J(" 12 趣味")), "12");
  EXPECT_EQ(outgoing::BoardNoOfEntry(" 7 x"), "7");
  EXPECT_EQ(outgoing::BoardEntryKey(J("  3 雑談")), outgoing::TwoDigitBoardNo(3));
  EXPECT_EQ(outgoing::BoardEntryKey(J(" 12 趣味")), outgoing::TwoDigitBoardNo(12));
  EXPECT_EQ(outgoing::BoardEntryKey(" 120 x"), outgoing::TwoDigitBoardNo(120));
  EXPECT_THROW(outgoing::BoardNoOfEntry(J("a 12 雑談")), text::ConvertError);
}

TEST(EditorTextTest, FileLinesKeepEveryByte) {
  bool ended = false;
  EXPECT_EQ(outgoing::SplitFileLines("a\r\nb\x1a\r\n\x80", &ended), (Strings{"a", "b\x1a", "\x80"}));
  EXPECT_FALSE(ended);
  EXPECT_EQ(outgoing::SplitFileLines("a\n\n", &ended), (Strings{"a", ""}));
  EXPECT_TRUE(ended);
  EXPECT_EQ(outgoing::SplitFileLines("", &ended), Strings{});
  EXPECT_FALSE(ended);
}

TEST(EditorTextTest, Utf8BackToCp932) {
  std::string out;
  EXPECT_EQ(outgoing::Utf8TextToCp932("日本語\nabc", out), 0);
  EXPECT_EQ(out, J("日本語") + "\r\nabc\r\n");
  EXPECT_EQ(outgoing::Utf8TextToCp932("a\r\n\r\nb\r\n", out), 0);
  EXPECT_EQ(out, "a\r\n\r\nb\r\n");
  // A byte outside CP932 that went out as its private-use character comes
  // back as that byte.
  EXPECT_EQ(outgoing::Utf8TextToCp932("\xEF\x9E\x80x\n", out), 0);  // U+F780
  EXPECT_EQ(out, "\x80x\r\n");
  EXPECT_EQ(outgoing::Utf8TextToCp932("ok\nemoji \xF0\x9F\x98\x80\nok", out), 2);
  EXPECT_EQ(outgoing::Utf8TextToCp932("ok\nok\n\xFF bad utf-8", out), 3);
  // The byte-order mark some editors put first is no text of the body.
  EXPECT_EQ(outgoing::Utf8TextToCp932("\xEF\xBB\xBF本文\n", out), 0);
  EXPECT_EQ(out, J("本文") + "\r\n");
}

TEST(EditorFileTest, ReplaceWholeAndKeepAside) {
  testsupport::TempDir dir;
  const std::string f = dir.file("UP.TXT");
  testsupport::WriteFile(f, "old\r\n");
  ::chmod(f.c_str(), 0600);
  outgoing::ReplaceFile(f, "new\r\n");
  EXPECT_EQ(testsupport::ReadFile(f), "new\r\n");
  struct stat st {};
  ASSERT_EQ(::stat(f.c_str(), &st), 0);
  EXPECT_EQ(st.st_mode & 0777, 0600u);
  EXPECT_THROW(outgoing::ReplaceFile(dir.file("no/such/dir"), "x"), text::InOutError);

  // A kept file is never written over, neither by keeping another one.
  const std::string copy = dir.file("PELTO$$$.UTF-8.TXT");
  testsupport::WriteFile(copy, "first");
  const std::string kept1 = outgoing::KeepAside(copy);
  testsupport::WriteFile(copy, "second");
  const std::string kept2 = outgoing::KeepAside(copy);
  EXPECT_EQ(kept1, dir.file("PELTO$$$.UTF-8-kept-1.TXT"));
  EXPECT_EQ(testsupport::ReadFile(kept1), "first");
  EXPECT_EQ(testsupport::ReadFile(kept2), "second");
  EXPECT_FALSE(testsupport::Exists(copy));

  std::string bytes;
  EXPECT_FALSE(outgoing::ReadFileIfExists(copy, bytes));
  EXPECT_TRUE(outgoing::ReadFileIfExists(kept2, bytes));
  EXPECT_EQ(bytes, "second");
}

}  // namespace
