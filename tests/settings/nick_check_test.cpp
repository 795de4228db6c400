#include "settings/nick_check.h"

#include <gtest/gtest.h>

#include "test_support.h"

using settings::NicknameProblem;
using testsupport::J;

namespace {

TEST(NickCheckTest, NicknamesThatCanNameAProfile) {
  const std::vector<std::string> others = {"abc", J("ゾ網"), "NET1"};
  const std::string good[] = {
      "ABC1", J("パソ通"), J("ゾ網"),  // "ゾ" ends in the byte of "]"
      J("表示"),                        // "表" ends in the byte of "\"
      "abc",                            // its own profile
      "a b", "a;b", "x\"", J("ｱｲｳ"), J("　全角　"), "NET", "Board",
  };
  for (const std::string& n : good) EXPECT_EQ(NicknameProblem(n, others), "") << n;
}

TEST(NickCheckTest, NicknamesRefusedWithTheirReason) {
  const std::vector<std::string> others = {"abc", "NET1"};
  struct Case {
    std::string nick;
    const char* reason;  // part of the message
  };
  const Case cases[] = {
      {"", "略称は必ず入れてちょうだいね"},
      {"a=b", "「=」は使えません"},
      {"[a", "「[」は使えません"},
      {"a]", "「]」は使えません"},
      {"a:b", "「:」は使えません"},
      {"\xa7M\xf2=NIFTY", "「=」は使えません"},  // a lead byte before "=": no character
      {"\x81:", "「:」は使えません"},
      {"\x88\x0d", "制御文字"},
      {"a\tb", "制御文字"},
      {std::string("a\0b", 3), "制御文字"},
      {"a\x7F", "制御文字"},
      {" a", "空白"},
      {"a ", "空白"},
      {";a", "「;」"},
      {"\"ab\"", "引用符"},
      {"'a'", "引用符"},
      {"plt", "他の項目と同じ名前"},
      {"SigForm", "他の項目と同じ名前"},
      {"bbslist", "他の項目と同じ名前"},
      {"ABC", "大文字・小文字だけが違う"},
      {"abcBoard", "「abc」の設定と重なる"},
      {"NET1_idlist", "「NET1」の設定と重なる"},
  };
  for (const Case& c : cases) {
    const std::string got = NicknameProblem(c.nick, others);
    EXPECT_NE(got.find(J(c.reason)), std::string::npos) << c.nick << " -> " << got;
  }
  // A new network whose own sections would be another's.
  EXPECT_NE(NicknameProblem("x", {"xBoard"}).find(J("「xBoard」の設定と重なる")), std::string::npos);
  EXPECT_NE(NicknameProblem("X", {"x_IDList"}), "");
}

}  // namespace
