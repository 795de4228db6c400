/*
 * Checks how script text becomes a list of commands, and how bad text is refused. Scripts go in as
 * UTF-8 and string arguments come out as CP932 bytes, so expected Japanese text passes through J
 * before it is compared. A malformed script throws a ScriptError carrying line, column and what
 * was expected. The last two tests reach the same parser from files on disk, one through
 * LoadScript and one with an example cut out of the manual page.
 */
#include "connect/autopilot/autopilot_script.h"

#include <gtest/gtest.h>

#include "test_support.h"
#include "text/cp932.h"

namespace autopilot {
namespace {

using testsupport::J;

TEST(AutopilotScript, ParsesEveryCommandWithDefaultsEscapesAndComments) {
  const Script s = ParseScript(
      "\xEF\xBB\xBF# log in\r\n"
      "wait \"ID:\"\r\n"
      "  send \"guest\\r\"   # the member ID\n"
      "\twait \"パスワード\" 20\n"
      "password\n"
      "\n"
      "pause 0\n"
      "send \"a\\\"b\\\\c\\td\\n\\x1B\\xff#x\"\n"
      "sendup\n"
      "disconnect#bye\n",
      "s.txt");
  // An assert, not an expect: the indexing below would run past the end if fewer commands came
  // back.
  ASSERT_EQ(s.Commands.size(), 8u);
  const auto& c = s.Commands;
  EXPECT_EQ(c[0].Kind, CommandKind::Wait);
  EXPECT_EQ(c[0].Text, "ID:");
  // No number follows this wait, so it gets the default of 60 seconds.
  EXPECT_EQ(c[0].Seconds, 60);
  EXPECT_EQ(c[0].Line, 2);
  EXPECT_EQ(c[1].Kind, CommandKind::Send);
  EXPECT_EQ(c[1].Text, "guest\r");
  // Literal keeps the argument as written, with its quotes and the backslash, while Text holds the
  // decoded bytes.
  EXPECT_EQ(c[1].Literal, "\"guest\\r\"");
  EXPECT_EQ(c[2].Text, J("パスワード"));  // converted to CP932
  EXPECT_EQ(c[2].Seconds, 20);
  EXPECT_EQ(c[3].Kind, CommandKind::Password);
  EXPECT_EQ(c[4].Kind, CommandKind::Pause);
  EXPECT_EQ(c[4].Millis, 0);
  EXPECT_EQ(c[4].Line, 7);
  EXPECT_EQ(c[5].Text, std::string("a\"b\\c\td\n\x1b\xff#x"));  // \xHH is the byte itself
  EXPECT_EQ(c[6].Kind, CommandKind::SendUp);
  EXPECT_EQ(c[6].Millis, 300);
  EXPECT_EQ(c[6].Seconds, 30);
  EXPECT_EQ(c[7].Kind, CommandKind::Disconnect);

  // The options may come in either order; quiet is stored in Millis and timeout in Seconds.
  const Script u = ParseScript("sendup timeout=5 quiet=1000\n", "u.txt");
  EXPECT_EQ(u.Commands[0].Millis, 1000);
  EXPECT_EQ(u.Commands[0].Seconds, 5);
  EXPECT_TRUE(ParseScript("# nothing\n\n   \n", "e.txt").Commands.empty());
}

// Each row is one bad script. Columns start at 1 and point at the offending token, or inside a
// string at the bad escape or character: in send "a\qb" the quote is column 6 and the backslash
// column 8. A quiet of 2000 ms with a timeout of 2 s is refused because the two are equal; quiet
// must be strictly shorter.
TEST(AutopilotScript, ErrorsNameTheFileLineColumnAndWhatWasExpected) {
  struct Case {
    const char* text;
    int line, column;
    const char* expected;  // part of what was expected (UTF-8)
  } cases[] = {
      {"wiat \"x\"\n", 1, 1, "wait, send, password, sendup, pause, disconnect"},
      {"send \"x\"\n\"x\"\n", 2, 1, "命令"},
      {"wait\n", 1, 5, "「\"」で始まる文字列"},
      {"wait x\n", 1, 6, "「\"」で始まる文字列"},
      {"send \"abc\n", 1, 6, "閉じる「\"」"},
      {"send \"a\\qb\"\n", 1, 8, "r, n, t"},
      {"send \"a\\x4g\"\n", 1, 8, "16 進数字 2 つ"},
      {"send \"a\\x4\"\n", 1, 8, "16 進数字 2 つ"},
      {"wait \"\"\n", 1, 6, "空でない文字列"},
      {"wait \"x\" 0\n", 1, 10, "1 から 86400 まで"},
      {"wait \"x\" 86401\n", 1, 10, "1 から 86400 まで"},
      {"wait \"x\" 99999999999999999999\n", 1, 10, "1 から 86400 まで"},
      {"wait \"x\" 5s\n", 1, 10, "待つ秒数"},
      {"wait \"x\" 5 6\n", 1, 12, "行の終わり"},
      {"pause\n", 1, 6, "止まるミリ秒数"},
      {"pause -1\n", 1, 7, "止まるミリ秒数"},
      {"password now\n", 1, 10, "行の終わり"},
      {"disconnect \"x\"\n", 1, 12, "行の終わり"},
      {"sendup fast\n", 1, 8, "「quiet=ミリ秒数」か「timeout=秒数」"},
      {"sendup quiet 5\n", 1, 13, "「=」"},
      {"sendup quiet=\n", 1, 14, "静かになるのを待つミリ秒数"},
      {"sendup quiet=5 quiet=6\n", 1, 16, "1 回だけ"},
      {"sendup timeout=0\n", 1, 16, "1 から 3600 まで"},
      {"sendup quiet=2000 timeout=2\n", 1, 8, "timeout より短い quiet"},
      {"sendup\nwait \"x\"\nsendup\n", 3, 1, "1 回だけ"},
      // Columns count characters, not bytes.
      {"send \"日本語\" x\n", 1, 12, "行の終わり"},
      {"send \"①②\xF0\x9F\x98\x80\"\n", 1, 9, "CP932 で書ける文字"},
      {"send \"a\xFF\"\n", 1, 8, "UTF-8 でないバイト"},
      {"# ok\nsend \"x\"  \xC3\n", 2, 11, "UTF-8 でないバイト"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.text);
    try {
      ParseScript(c.text, J("台本.txt"));
      // Reached only when nothing was thrown; without it a script wrongly accepted would pass the
      // row.
      ADD_FAILURE() << "no error";
    } catch (const ScriptError& e) {
      EXPECT_EQ(e.Line(), c.line);
      EXPECT_EQ(e.Column(), c.column);
      EXPECT_NE(e.Expected().find(J(c.expected)), std::string::npos) << text::Cp932ToUtf8(e.Message());
      // rfind with position 0 can match only at the start, so the message must begin with file,
      // line and column.
      EXPECT_EQ(e.Message().rfind(J("台本.txt の ") + std::to_string(c.line) + J(" 行 ") + std::to_string(c.column) +
                                      J(" 文字目: "),
                                  0),
                0u)
          << text::Cp932ToUtf8(e.Message());
    }
  }
}

TEST(AutopilotScript, LoadsAFileAndResolvesRelativePathsFromTheSettingsFile) {
  testsupport::TempDir dir;
  testsupport::WriteFile(dir.file("login.txt"), "wait \"ID:\"\nbogus\n");
  try {
    LoadScript(dir.file("login.txt"));
    ADD_FAILURE() << "no error";
  } catch (const ScriptError& e) {
    EXPECT_EQ(e.Line(), 2);
    EXPECT_NE(e.Message().find(dir.file("login.txt")), std::string::npos);
  }
  // A file that cannot be read is reported by a different exception type than a script that cannot
  // be parsed.
  EXPECT_THROW(LoadScript(dir.file("missing.txt")), text::InOutError);

  // A relative path is joined to the settings file's directory, not the working directory. With no
  // directory in the settings path it stays as it is, and an empty path stays empty instead of
  // turning into a directory.
  EXPECT_EQ(ScriptPath("auto/host.txt", "/home/m/.config/pelto/PELTO.INI"), "/home/m/.config/pelto/auto/host.txt");
  EXPECT_EQ(ScriptPath("/etc/host.txt", "/home/m/PELTO.INI"), "/etc/host.txt");
  EXPECT_EQ(ScriptPath("host.txt", "PELTO.INI"), "host.txt");
  EXPECT_EQ(ScriptPath("", "/home/m/PELTO.INI"), "");
}

TEST(AutopilotScript, TheManualPagesExampleIsAValidScript) {
  const std::string page = std::string(PELTO_DOCS_DIR) + "/man/pelto-autopilot.5";
  const std::string man = testsupport::ReadFile(page);
  const std::size_t ex = man.find(".SH EXAMPLE");
  ASSERT_NE(ex, std::string::npos);
  // The 4 skips the ".nf" request and its newline, leaving the text up to the closing ".fi".
  const std::size_t from = man.find(".nf\n", ex) + 4, to = man.find(".fi\n", ex);
  ASSERT_LT(from, to);
  std::string script = man.substr(from, to - from);
  // The page's roff source writes a backslash as \e, so it is turned back before parsing.
  for (std::size_t i; (i = script.find("\\e")) != std::string::npos;) script.replace(i, 2, "\\");
  const Script s = ParseScript(script, "example");
  ASSERT_GE(s.Commands.size(), 10u);
  EXPECT_EQ(s.Commands[1].Text, "guest\r");
  EXPECT_EQ(s.Commands.back().Kind, CommandKind::Disconnect);
}

}  // namespace
}  // namespace autopilot
