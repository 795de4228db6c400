#include "connect/terminal_text.h"

#include <gtest/gtest.h>

#include <random>

#include "test_support.h"
#include "text/cp932.h"

using netconn::Cp932StreamDecoder;
using testsupport::J;

namespace {

std::string DecodeIn(std::initializer_list<std::string_view> reads) {
  Cp932StreamDecoder d;
  std::string out;
  for (auto r : reads) d.Feed(r, out);
  d.Finish(out);
  return out;
}

}  // namespace

TEST(Cp932StreamDecoder, ReadsSplitAnywhereDecodeAsTheWhole) {
  // Japanese text, a duplicate NEC/IBM code, stray bytes, a lead byte
  // followed by a byte that cannot be its trail, a lead byte at the end.
  const std::string in = J("表示　ﾃｽﾄ ") + "\x87\x90" "\xed\x40" "\x80\xa0\xfd\xff" "\x81\x20" "\x82\xa0" "\x81";
  const std::string whole = text::Cp932ToUtf8(in);
  EXPECT_EQ(DecodeIn({in}), whole);
  for (std::size_t cut = 0; cut <= in.size(); ++cut) {
    std::string_view v(in);
    EXPECT_EQ(DecodeIn({v.substr(0, cut), v.substr(cut)}), whole) << cut;
  }
  // A lead byte waits: nothing of the character comes out until its trail.
  Cp932StreamDecoder d;
  std::string out;
  d.Feed("a\x95", out);
  EXPECT_EQ(out, "a");
  EXPECT_TRUE(d.Pending());
  d.Feed("\x5c", out);
  EXPECT_EQ(out, J("a") + text::Cp932ToUtf8("\x95\x5c"));
  EXPECT_FALSE(d.Pending());
}

TEST(Cp932StreamDecoder, RandomBytesInRandomReadsLoseNothing) {
  std::mt19937 rng(7);
  std::string in;
  for (int i = 0; i < 200000; ++i) in += static_cast<char>(rng() & 0xFF);
  Cp932StreamDecoder d;
  std::string out;
  for (std::size_t i = 0; i < in.size();) {
    const std::size_t n = std::min<std::size_t>(rng() % 7, in.size() - i);
    d.Feed(std::string_view(in).substr(i, n), out);
    i += n;
  }
  d.Finish(out);
  EXPECT_EQ(out, text::Cp932ToUtf8(in));
  EXPECT_EQ(text::Utf8ToCp932(out), in);  // every byte comes back
}

TEST(EncodeTyped, SendsCp932AndRefusesWhatItCannotHold) {
  struct Case {
    std::string utf8;
    bool ok;
    std::string bytes, refused;
  } cases[] = {
      {"EW5\r", true, "EW5\r", ""},
      {"表題～", true, J("表題～"), ""},
      {"\xef\x9e\x80", true, "\x80", ""},      // the screen's stand-in for byte 0x80
      {"caf\xc3\xa9!", false, "", "\xc3\xa9"},  // é
      {"ok \xf0\x9f\x98\x80", false, "", "\xf0\x9f\x98\x80"},
  };
  for (const auto& c : cases) {
    const auto r = netconn::EncodeTyped(c.utf8);
    EXPECT_EQ(r.ok, c.ok) << c.utf8;
    EXPECT_EQ(r.bytes, c.bytes) << c.utf8;
    EXPECT_EQ(r.refused, c.refused) << c.utf8;
  }
}
