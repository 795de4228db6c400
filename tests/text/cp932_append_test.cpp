// The fast whole-text conversion gives exactly what the one-call conversion
// gives, for every code and for the bytes that are not CP932.
#include <gtest/gtest.h>

#include <random>
#include <string>

#include "text/cp932.h"

namespace {

// Characters U+F700..U+F7FF in UTF-8 text: the kept bytes.
std::size_t KeptBytes(const std::string& utf8) {
  std::size_t n = 0;
  for (std::size_t i = 0; i + 2 < utf8.size(); ++i)
    n += static_cast<unsigned char>(utf8[i]) == 0xEF && (static_cast<unsigned char>(utf8[i + 1]) & 0xFC) == 0x9C;
  return n;
}

void ExpectSame(const std::string& in) {
  std::string out = "prefix";
  const std::size_t raw = text::AppendCp932AsUtf8(out, in);
  const std::string want = text::Cp932ToUtf8(in);
  ASSERT_EQ(out, "prefix" + want);
  EXPECT_EQ(raw, KeptBytes(want));
}

TEST(Cp932Append, SameAsTheConversionForEveryCode) {
  std::string singles;
  for (int b = 0; b < 256; ++b) singles += static_cast<char>(b);
  ExpectSame(singles);
  // Every lead byte with every second byte, each pair alone (a pair that is
  // not CP932 gives its bytes one by one) and all in a row.
  std::string all;
  for (int lead = 0x80; lead < 0x100; ++lead) {
    for (int trail = 0; trail < 0x100; ++trail) {
      const std::string pair{static_cast<char>(lead), static_cast<char>(trail)};
      std::string out;
      text::AppendCp932AsUtf8(out, pair);
      ASSERT_EQ(out, text::Cp932ToUtf8(pair)) << lead << " " << trail;
      all += pair;
    }
  }
  ExpectSame(all);
  // ASCII runs of every length around the 8-byte steps, between kana,
  // kanji and stray bytes, and a lead byte at the very end.
  std::mt19937 rng(7);
  const char* pieces[] = {"a", "abcdefgh", "abcdefghi", "\x82\xa0", "\x88\x9f", "\xb1", "\x80", "\xfd", "\x81 ",
                          "\xed\x40", "\xfa\x40"};
  for (int round = 0; round < 200; ++round) {
    std::string s;
    const int n = static_cast<int>(rng() % 40);
    for (int k = 0; k < n; ++k) s += pieces[rng() % (sizeof pieces / sizeof *pieces)];
    if (round % 3 == 0) s += '\x81';
    ExpectSame(s);
  }
}

// The line form gives the same bytes but for an LF, which comes out as
// U+F70A and counts as kept: runs of ASCII of every length around the
// 16-byte steps, LFs inside and at either end of them, between double-byte
// runs, stray bytes and duplicate codes.
TEST(Cp932Append, LineFormKeepsLineFeeds) {
  std::mt19937 rng(11);
  const std::string kept = "\xEF\x9C\x8A";
  const char* pieces[] = {"a", "abcdefghijklmno", "abcdefghijklmnop", "abcdefghijklmnopq", "\n", "x\n", "\x82\xa0\x88\x9f",
                          "\xb1", "\x80", "\xfd", "\xed\x40", "\xfa\x40", "\x81\x40\x81\x41\x81\x42", "\x81"};
  for (int round = 0; round < 400; ++round) {
    std::string s;
    const int n = static_cast<int>(rng() % 30);
    for (int k = 0; k < n; ++k) s += pieces[rng() % (sizeof pieces / sizeof *pieces)];
    // The whole converted, its LFs replaced (no character's UTF-8 form
    // holds the byte otherwise).
    std::string want;
    std::size_t lfs = 0;
    const std::string whole = text::Cp932ToUtf8(s);
    for (std::size_t i = 0; i < whole.size(); ++i) {
      if (whole[i] == '\n') {
        want += kept;
        ++lfs;
      } else {
        want += whole[i];
      }
    }
    std::string out(s.size() * 3 + 8, '\0');
    std::size_t raw = 0;
    char* end = text::WriteCp932LineAsUtf8(out.data(), s, raw);
    out.resize(static_cast<std::size_t>(end - out.data()));
    ASSERT_EQ(out, want) << "round " << round;
    EXPECT_EQ(raw, KeptBytes(want)) << "round " << round;
    EXPECT_GE(raw, lfs);
  }
}

}  // namespace
