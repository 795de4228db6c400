#include <gtest/gtest.h>

#include <cerrno>
#include <cstring>

#include "test_support.h"
#include "text/bytes.h"
#include "text/cp932.h"
#include "text/errors.h"
#include "text/file_path.h"

using testsupport::J;

TEST(IntText, FollowsTheIntegerTextRule) {
  struct Case { const char* in; std::optional<int> want; } cases[] = {
      {"12", 12},     {"  12", 12}, {"-7", -7},  {"+7", 7},     {"$1F", 31},  {"-$10", -16},
      {"12 ", {}},    {"", {}},     {"   ", {}}, {"1a", {}},    {"$", {}},    {"+", {}},
      {"32767", 32767}, {"-32768", -32768},
  };
  for (const auto& c : cases) {
    auto got = text::ParseIntText(c.in);
    EXPECT_EQ(got.has_value(), c.want.has_value()) << c.in;
    if (got && c.want) {
      EXPECT_EQ(*got, *c.want) << c.in;
    }
  }
  EXPECT_FALSE(text::ParseIntText16("32768"));
  EXPECT_FALSE(text::ParseIntText("99999999999"));
}

TEST(IntText, FailureCarriesTheMessage) {
  try {
    text::IntText16("1 ");
    FAIL();
  } catch (const text::ConvertError& e) {
    EXPECT_EQ(e.Message(), J("'1 ' は整数ではありません"));
  }
}

TEST(Bytes, PosCopyCut) {
  EXPECT_EQ(text::Pos("b", "abcb"), 2);
  EXPECT_EQ(text::Pos("x", "abc"), 0);
  EXPECT_EQ(text::Copy("abc", 2, 5), "bc");
  EXPECT_EQ(text::Copy("abc", 4, 1), "");
  EXPECT_EQ(text::Cut("abc", 2), "ab");
}

TEST(Cp932, ProgramTextsAreExactBytes) {
  EXPECT_EQ(text::L("《 気軽な伝言板 》").size(), 18u);
  EXPECT_EQ(text::L("～"), "\x81\x60");
  EXPECT_EQ(text::L("ﾛｸﾞ"), "\xDB\xB8\xDE");
}

TEST(Cp932, EveryByteSurvivesARoundTrip) {
  std::string all;
  for (int b = 0; b < 256; ++b) all += static_cast<char>(b);
  // every single byte, every byte pair, a double-byte character cut at the end
  std::string pairs;
  for (int a = 0x80; a < 0x100; a += 3)
    for (int b = 0x30; b < 0x100; b += 7) { pairs += static_cast<char>(a); pairs += static_cast<char>(b); }
  for (const std::string& s : {all, pairs, J("漢字") + "\x8A", std::string("\x87\x90\x81\xE0\xED\x40")}) {
    bool ok = false;
    EXPECT_EQ(text::Utf8ToCp932(text::Cp932ToUtf8(s), &ok), s);
    EXPECT_TRUE(ok);
  }
}

TEST(Cp932, StrictFormsRefuseWhatWouldNotSurvive) {
  std::string out;
  EXPECT_TRUE(text::Cp932ToUtf8Strict(J("ログ.log"), out));
  EXPECT_EQ(out, "ログ.log");
  EXPECT_FALSE(text::Cp932ToUtf8Strict("\x8A", out));
  EXPECT_FALSE(text::Utf8ToCp932Strict("\xF0\x9F\x98\x80", out));  // an emoji
}

// A file system name CP932 cannot hold is refused where it would be
// converted, with the reason and the name as the system spells it; the
// errors that name such a file show it the same way.
TEST(FilePath, NamesCp932CannotHoldAreShownAsTheSystemSpellsThem) {
  for (const std::string name : {std::string("/home/u/caf\xC3\xA9 pelto"), std::string("/tmp/raw\xFF")}) {
    try {
      text::FromOsPath(name);
      ADD_FAILURE() << name << " converted";
    } catch (const text::InOutError& e) {
      EXPECT_EQ(e.DisplayText(), name + ": CP932（シフトJIS）で表せない文字を含む名前のため扱えません");
      EXPECT_EQ(e.ErrorCode(), EINVAL);
    }
  }
  EXPECT_EQ(text::FromOsPath("/home/u/ログ"), text::L("/home/u/ログ"));
  const text::InOutError gone(ENOENT, text::OsName{"/tmp/caf\xC3\xA9.log"});
  EXPECT_EQ(gone.DisplayText(), std::string("/tmp/caf\xC3\xA9.log: ") + std::strerror(ENOENT));
  EXPECT_EQ(gone.Message(), std::string("/tmp/caf?.log: ") + std::strerror(ENOENT));
  // A message of CP932 text alone shows as before.
  EXPECT_EQ(text::ConvertError("x").DisplayText(), "'x' は整数ではありません");
}
