/*
 * Checks the session log in three layers: a filter that strips terminal sequences from host
 * output, a file that stores the text, and a SessionCapture that feeds one into the other. Time is
 * passed in by the caller, so the delayed writes are tested without sleeping. Where a capture
 * stops early, the tests check that the bytes already accepted stay in the file and that later
 * input is harmless.
 */
#include "connect/capture.h"

#include <gtest/gtest.h>

#include <cerrno>
#include <cstdlib>
#include <ctime>

#include "test_support.h"

using netconn::CaptureFile;
using netconn::CaptureFilter;
using netconn::CaptureStatus;
using netconn::SessionCapture;
using testsupport::J;

namespace {

// A literal with its zero bytes.
template <std::size_t N>
std::string B(const char (&s)[N]) { return std::string(s, N - 1); }

// One filter takes all the chunks, so a sequence begun in one chunk can end in the next.
std::string Filter(std::initializer_list<std::string_view> chunks) {
  CaptureFilter f;
  std::string out;
  for (auto c : chunks) f.Feed(c, out);
  return out;
}

// A realistic stretch of host output with every kind of sequence in it.
std::string HostOutput() {
  // The cursor move near the end has a CR LF in the middle of its parameters. The zero bytes need
  // B, since a plain literal would end at the first one.
  return J("\x1b[2J\x1b[1;1H\x1b[1;33;44mMessage  #  88\x1b[0m  from: PX 表題\r\n") +
         "\x1b]0;title\x07" + J("本文\t行\r\n") + "\x1b(B\x1bP1$r0m\x1b\\" + B("\x00\x07\x08\x1a\x0e") +
         J("\x1b[?25l表示\x1b[K\r\n") + "\x1b[12;\r\n40H" + "\x1b#8" + "x\x1b]2;t\x1b\\y";
}

// Of the two line ends after "表示", the second is the one from inside the cursor move: the filter
// passes it on and still drops the rest of that sequence.
std::string HostText() { return J("Message  #  88  from: PX 表題\r\n本文\t行\r\n表示\r\n\r\nxy"); }

}  // namespace

TEST(CaptureFilter, KeepsTextAndLineEndsDropsSequences) {
  struct Case {
    std::string in, out;
  } cases[] = {
      {"plain\r\n", "plain\r\n"},
      {"\x1b[0;1;31mred\x1b[m", "red"},
      {"a\x1b]0;window title\x07" "b", "ab"},
      {"a\x1b]0;title\x1b\\b", "ab"},
      {"a\x1bPq#0;2;0;0;0\x1b\\b", "ab"},     // DCS
      {"a\x1b(0b\x1b)Bc", "abc"},              // charset designations
      {"a\x1b" "7b\x1b" "8c\x1b=d", "abcd"},   // two-byte escapes
      {B("a\x1a" "b\x00" "c\x07" "d\x0f" "e"), "abcde"},
      {"lf only\n and cr\r", "lf only\n and cr\r"},
      {"\x1b[31\x18z", "z"},                   // CAN cancels a CSI
      {"\x1b[\x82\xa0", "\x82\xa0"},           // a broken CSI: the byte stays text
      {"\xff\x7f", "\xff\x7f"},                // not controls
  };
  for (const auto& c : cases) EXPECT_EQ(Filter({c.in}), c.out) << c.in;
  EXPECT_EQ(Filter({HostOutput()}), HostText());
}

TEST(CaptureFilter, SequencesSplitAtEveryByteGiveTheSameText) {
  const std::string in = HostOutput();
  // The cut runs from 0 to in.size() inclusive, so an empty first chunk and an empty last chunk
  // are covered too.
  for (std::size_t cut = 0; cut <= in.size(); ++cut)
    EXPECT_EQ(Filter({std::string_view(in).substr(0, cut), std::string_view(in).substr(cut)}), HostText()) << cut;
  CaptureFilter f;
  std::string out;
  for (char c : in) f.Feed(std::string_view(&c, 1), out);
  EXPECT_EQ(out, HostText());
}

TEST(CaptureFilter, FloodOfEscapesKeepsOnlyTheText) {
  CaptureFilter f;
  std::string out, chunk;
  // Each turn adds a colour sequence and a window title, neither of which leaves any text; the
  // single "t" at the end of the chunk is all that survives a feed.
  for (int i = 0; i < 20000; ++i) chunk += "\x1b[" + std::to_string(i % 108) + ";1m\x1b]0;x\x07";
  chunk += "t";
  for (int i = 0; i < 100; ++i) f.Feed(chunk, out);  // ~30 MB of sequences
  EXPECT_EQ(out, std::string(100, 't'));
  // One endless sequence holds nothing and ends where its final byte comes.
  std::string params(1 << 20, ';');
  // The output still holds the 100 letters from the flood, which would spoil the next comparison.
  out.clear();
  f.Feed("\x1b[", out);
  for (int i = 0; i < 20; ++i) f.Feed(params, out);
  // "H" is the final byte of the sequence opened above, so it is dropped and only "done" is text.
  f.Feed("Hdone", out);
  EXPECT_EQ(out, "done");
}

TEST(CaptureFileName, FirstStarTakesTheStartTime) {
  ::setenv("TZ", "UTC", 1);
  ::tzset();
  const std::time_t t = 1797830100;  // 2026-12-21 05:15:00 UTC
  EXPECT_EQ(netconn::CaptureFileName("*.LOG", t), "20261221-051500.LOG");
  EXPECT_EQ(netconn::CaptureFileName("NET*.TXT", t), "NET20261221-051500.TXT");
  // Only the first star is replaced; the second stays in the name.
  EXPECT_EQ(netconn::CaptureFileName("a*b*", t), "a20261221-051500b*");
  // Without a star the given stem is not used, so two sessions would not share one fixed name.
  EXPECT_EQ(netconn::CaptureFileName("NOSTAR.LOG", t), "20261221-051500.LOG");
  EXPECT_EQ(netconn::CaptureFileName("*.LOG", t, 3), "20261221-051500-3.LOG");
}

TEST(CaptureFile, NeverReplacesAFileAndWritesWithinASecond) {
  ::setenv("TZ", "UTC", 1);
  ::tzset();
  testsupport::TempDir dir;
  const std::time_t t = 1797830100;
  // Takes the name both captures would get first, so they have to move on to -2 and -3.
  testsupport::WriteFile(dir.file("20261221-051500.LOG"), "old");
  const auto t0 = CaptureFile::Clock::time_point{} + std::chrono::hours(1);

  CaptureFile a, b;
  ASSERT_TRUE(a.Open(dir.path(), "*.LOG", t, t0));
  // The trailing slash must not show up doubled in the resulting path.
  ASSERT_TRUE(b.Open(dir.path() + "/", "*.LOG", t, t0));
  EXPECT_EQ(a.Path(), dir.file("20261221-051500-2.LOG"));
  EXPECT_EQ(b.Path(), dir.file("20261221-051500-3.LOG"));
  EXPECT_EQ(testsupport::ReadFile(dir.file("20261221-051500.LOG")), "old");

  a.Write("line\r\n", t0);
  a.Tick(t0 + std::chrono::milliseconds(999));
  // At 999 ms the line is still held in memory; the tick at one full second writes it out.
  EXPECT_EQ(testsupport::ReadFile(a.Path()), "");
  a.Tick(t0 + std::chrono::seconds(1));
  EXPECT_EQ(testsupport::ReadFile(a.Path()), "line\r\n");
  a.Write("half a li", t0 + std::chrono::seconds(1));
  // Close writes what is still held, even a line without its end, with no further tick.
  a.Close();
  EXPECT_EQ(a.Status(), CaptureStatus::Closed);
  EXPECT_EQ(testsupport::ReadFile(a.Path()), "line\r\nhalf a li");
  EXPECT_EQ(a.StatusMessage(), "");
}

TEST(CaptureFile, OpenFailsInAMissingDirectory) {
  testsupport::TempDir dir;
  CaptureFile f;
  EXPECT_FALSE(f.Open(dir.file("missing"), "*.LOG", 0, {}));
  EXPECT_EQ(f.Status(), CaptureStatus::OpenFailed);
  // Error keeps the system's errno, here for a directory that does not exist.
  EXPECT_EQ(f.Error(), ENOENT);
  EXPECT_NE(f.StatusMessage().find(J("ログファイルを作れません")), std::string::npos);
}

TEST(CaptureFile, StopsAtTheSizeLimitAndKeepsWhatFits) {
  testsupport::TempDir dir;
  SessionCapture c(100);
  ASSERT_TRUE(c.Open(dir.path(), "*.LOG", 0, {}));
  c.Feed(std::string(60, 'a'), {});
  // The limit counts filtered text, so the colour sequence costs nothing: after 60 bytes of "a",
  // 40 of the 60 "b" fit into the 100.
  c.Feed("\x1b[31m" + std::string(60, 'b'), {});
  EXPECT_EQ(c.File().Status(), CaptureStatus::LimitReached);
  // Input after the limit is ignored, and closing afterwards must still leave the message about
  // the limit.
  c.Feed("more", {});
  c.Close();
  EXPECT_EQ(testsupport::ReadFile(c.File().Path()), std::string(60, 'a') + std::string(40, 'b'));
  EXPECT_NE(c.File().StatusMessage().find(J("上限")), std::string::npos);
}

TEST(CaptureFile, FullDiskStopsTheCaptureAndKeepsWhatWasWritten) {
  testsupport::TempDir dir;
  SessionCapture c;
  ASSERT_TRUE(c.Open(dir.path(), "*.LOG", 0, {}));
  {
    // Stands in for a full disk: a write that would pass 1000 bytes fails. The first 700 fit, and
    // of the next 700 only 300 do.
    testsupport::FileSizeLimit limit(1000);
    const auto t0 = CaptureFile::Clock::time_point{};
    c.Feed(std::string(700, 'x'), t0);
    c.Tick(t0 + std::chrono::seconds(1));
    EXPECT_EQ(c.File().Status(), CaptureStatus::Capturing);
    // No tick is needed here: the feed itself writes, so the failure shows at once in the status.
    c.Feed(std::string(700, 'y'), t0 + std::chrono::seconds(2));
    EXPECT_EQ(c.File().Status(), CaptureStatus::WriteFailed);
    EXPECT_EQ(c.File().Error(), EFBIG);
    c.Feed("after", t0 + std::chrono::seconds(3));  // the session goes on
    c.Close();
  }
  // Close does not turn a failed capture into a closed one, so the reason can still be shown.
  EXPECT_EQ(c.File().Status(), CaptureStatus::WriteFailed);
  EXPECT_EQ(testsupport::ReadFile(c.File().Path()), std::string(700, 'x') + std::string(300, 'y'));
  EXPECT_NE(c.File().StatusMessage().find(J("取り込みを止めました")), std::string::npos);
}
