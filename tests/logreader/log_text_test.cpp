#include <gtest/gtest.h>

#include <random>

#include "log_reference.h"
#include "logreader/log_text.h"
#include "test_support.h"
#include "text/errors.h"

using logreader::LogText;

namespace {

std::vector<std::string> ReadAll(LogText& r) {
  std::vector<std::string> out;
  while (!r.Eof()) out.emplace_back(r.ReadLine());
  return out;
}

TEST(LogText, LineRules) {
  const std::string x300(300, 'x');
  struct Case {
    std::string bytes;
    std::vector<std::string> lines;
  } cases[] = {
      {"a\rb\r\nc", {"a", "b", "c"}},
      {"a\r\n", {"a"}},
      {"a\r", {"a"}},
      {"a\r\r\nb", {"a", "", "b"}},
      {"a\r\n\nb\r\n", {"a", "\nb"}},  // an LF after the line end is an ordinary byte
      {"l1\nl2\nl3\n", {"l1\nl2\nl3\n"}},
      {"", {}},
      {"\r\n", {""}},
      {"ab\x1a" "cd\r\nef", {"ab"}},
      {"ab\r\n\x1a" "cd", {"ab"}},
      {"\x1a" "abc", {}},
      {"ab\r\x1a\n", {"ab"}},
      {x300 + "\r\nnext", {x300.substr(0, 255), "next"}},
      {x300.substr(0, 260) + "\x1a" "zz\r\nnext", {x300.substr(0, 255)}},
      {std::string(255, 'y') + "\r\n", {std::string(255, 'y')}},
      {std::string("nul\0byte\r\n", 10), {std::string("nul\0byte", 8)}},
  };
  testsupport::TempDir dir;
  for (const auto& c : cases) {
    testsupport::WriteFile(dir.file("t.log"), c.bytes);
    LogText r;
    r.Open(dir.file("t.log"));
    EXPECT_EQ(ReadAll(r), c.lines) << c.bytes;
    // Reading past the end gives empty lines and no error.
    EXPECT_EQ(r.ReadLine(), "");
    EXPECT_EQ(r.ReadLine(), "");
    EXPECT_TRUE(r.Eof());
  }
  LogText r;
  EXPECT_THROW(r.Open(dir.file("missing.log")), text::InOutError);
}

// Files of several megabytes: lines of every length, line ends and long
// lines falling on the reader's chunk boundaries; every line must equal the
// reference, and Seek to a line's offset must deliver that line again.
TEST(LogText, ChunkedReadingMatchesTheReference) {
  testsupport::TempDir dir;
  std::mt19937 rng(3);
  for (int round = 0; round < 6; ++round) {
    std::string bytes;
    std::size_t size = (std::size_t{5} << 19) + static_cast<std::size_t>(round) * 7919;
    const char alphabet[] = {'a', 'b', '\n', '\r'};
    while (bytes.size() < size) {
      int kind = std::uniform_int_distribution<int>(0, 9)(rng);
      std::size_t len = kind == 0 ? std::uniform_int_distribution<std::size_t>(256, 5000)(rng)
                                  : std::uniform_int_distribution<std::size_t>(0, 120)(rng);
      for (std::size_t i = 0; i < len; ++i) bytes += alphabet[std::uniform_int_distribution<int>(0, kind == 1 ? 3 : 2)(rng)];
      bytes += kind == 2 ? "\r" : "\r\n";
    }
    // CR and LF on either side of the first chunk boundary.
    bytes[(std::size_t{1} << 20) - 1] = '\r';
    bytes[std::size_t{1} << 20] = '\n';
    if (round == 5) bytes[bytes.size() - 100000] = '\x1a';
    testsupport::WriteFile(dir.file("big.log"), bytes);

    std::vector<std::string> want = reference::Lines(bytes);
    LogText r;
    r.Open(dir.file("big.log"));
    std::vector<std::int64_t> offsets;
    std::vector<std::string> got;
    while (!r.Eof()) {
      offsets.push_back(r.Offset());
      got.emplace_back(r.ReadLine());
    }
    ASSERT_EQ(got.size(), want.size()) << round;
    for (std::size_t i = 0; i < want.size(); ++i) ASSERT_EQ(got[i], want[i]) << round << " line " << i + 1;
    for (int k = 0; k < 200; ++k) {
      std::size_t i = std::uniform_int_distribution<std::size_t>(0, want.size() - 1)(rng);
      r.Seek(offsets[i]);
      ASSERT_EQ(r.ReadLine(), want[i]) << round << " line " << i + 1;
      if (i + 1 < want.size()) {
        ASSERT_EQ(r.ReadLine(), want[i + 1]);
      }
    }
  }
}

// Lines passed over unread are plain ones (not beginning as marked; shorter
// than 52 bytes or no status word's first two bytes at byte 47 or later of
// the cut line), and reading goes on with the right line, across chunk
// boundaries too; with few marked first bytes and with more than the pass
// lists.
TEST(LogText, SkipPlainLinesPassesOnlyPlainLines) {
  const std::string pairs[] = {"\x96\xa2", "\x8c\x9f"};
  LogText::LineStarts few, many;
  few.AddFirst('M');
  few.Add('a', '\x96');
  for (unsigned char c : std::string("MNOPQRSTU")) many.Add(c, 'a');
  ASSERT_EQ(many.FirstCount, -1);
  std::mt19937 rng(5);
  const std::string pieces[] = {"a", "M", "\x96", "\xa2", "\x8c", "\x9f", "\r", "\r\n", "\n", "bbbbbbbbbbbbbbbbbbbbbbbbb", "U", "Ma"};
  testsupport::TempDir dir;
  for (int round = 0; round < 8; ++round) {
    const LogText::LineStarts& marks = round % 2 ? many : few;
    // Rounds 6 and 7 with the portable scan (the others with AVX2 where the
    // processor has it).
    logreader::detail::UsePortableScan(round >= 6);
    // A line of one byte is taken with its CR.
    auto plain = [&](const std::string& l) {
      if (!l.empty() && marks.Has(static_cast<unsigned char>(l[0]), l.size() > 1 ? static_cast<unsigned char>(l[1]) : '\r'))
        return false;
      if (l.size() < 52) return true;  // too short to hold a whole status word at byte 47
      for (const auto& w : pairs) {
        auto p = l.find(w, 46);
        if (p != std::string::npos) return false;
      }
      return true;
    };
    std::string bytes;
    std::size_t size = (std::size_t{5} << 19) + static_cast<std::size_t>(round) * 101;
    while (bytes.size() < size) bytes += pieces[std::uniform_int_distribution<int>(0, 11)(rng)];
    if (round == 4 || round == 5) bytes[bytes.size() / 2] = '\x1a';
    testsupport::WriteFile(dir.file("s.log"), bytes);
    std::vector<std::string> want = reference::Lines(bytes);
    LogText r;
    r.Open(dir.file("s.log"));
    std::size_t i = 0, skippedTotal = 0;
    while (!r.Eof()) {
      std::size_t k = static_cast<std::size_t>(r.SkipPlainLines(marks));
      for (std::size_t j = i; j < i + k; ++j) {
        ASSERT_LT(j, want.size());
        ASSERT_TRUE(plain(want[j])) << "line " << j + 1 << " round " << round;
      }
      i += k;
      skippedTotal += k;
      if (r.Eof()) break;
      ASSERT_LT(i, want.size());
      ASSERT_EQ(r.ReadLine(), want[i]) << "line " << i + 1;
      ++i;
    }
    EXPECT_EQ(i, want.size());
    EXPECT_GT(skippedTotal, want.size() / 4);
  }
  logreader::detail::UsePortableScan(false);
}

}  // namespace
