/*
 * Checks the reader of the UP file from two sides. Records appended by the real writers are read
 * back through a temporary folder, so writer and reader must agree on the format. Hand-made bytes
 * then go straight to the parser to show where it starts a new record and which flags a damaged
 * one gets. The last test turns such flags into the words shown for them.
 */
#include "outgoing/up_queue.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "outgoing/up_writer.h"
#include "test_support.h"
#include "text/errors.h"

namespace {

using namespace outgoing;
using testsupport::CrLf;
using testsupport::J;
using Strings = std::vector<std::string>;

// What the writers append reads back as the records they meant.
TEST(UpQueueTest, ReadsBackWhatTheWritersAppend) {
  testsupport::TempDir dir;
  const std::string up = dir.file("UP.TXT"), temp = dir.file("T.TXT");
  const Strings sig = {"-- taro"};
  // The item holds only a pointer to the signature lines, so sig has to outlive each append made
  // with it.
  TUpItem item{up, temp, "EW5", J("題名です"), &sig};
  testsupport::WriteFile(temp, CrLf({"body 1", J("本文２")}));
  AppendItem(item);
  item.Command = "ER12";
  item.Argument = "345";
  // A successful append removes the temporary file and a missing one makes the next append throw,
  // so it is written anew each time. This empty body leaves the signature as the reply's only body
  // line, hence a BodyCount of 1 below.
  testsupport::WriteFile(temp, "");
  AppendItem(item);
  item.Command = "EM";
  item.Argument = "mail title";
  testsupport::WriteFile(temp, CrLf({"hi"}));
  // Only the part before the first colon reaches the file, so "CD00002:x:y" reads back as
  // "CD00002".
  AppendMail(item, {"AB00001:" + J("花子"), "CD00002:x:y"});
  AppendFreePost(up, {"one", "two", "three"});

  const TUpQueue q = ReadUpQueue(up);
  ASSERT_TRUE(q.Exists);
  // Must be an ASSERT: the references below index up to Records[3].
  ASSERT_EQ(q.Records.size(), 4u);
  const auto& nw = q.Records[0];
  EXPECT_EQ(nw.Kind, TUpKind::NewMessage);
  EXPECT_EQ(nw.Board, "5");
  EXPECT_EQ(nw.Title, J("題名です"));
  EXPECT_EQ(nw.BodyCount, 3u);  // two body lines and the signature
  // Bytes are counted without line ends and without the closing "//": 6 for "body 1", 6 for the
  // three double-byte characters, 7 for "-- taro", 19 in all.
  EXPECT_EQ(nw.BodyBytes, 6u + J("本文２").size() + 7u);
  EXPECT_EQ(nw.Lines, (Strings{"EW5", J("題名です"), "Y", "body 1", J("本文２"), "-- taro", "//", "S"}));
  EXPECT_EQ(nw.FirstLine, 1);
  const auto& re = q.Records[1];
  EXPECT_EQ(re.Kind, TUpKind::Reply);
  EXPECT_EQ(re.Board, "12");
  EXPECT_EQ(re.ReplyTo, "345");
  EXPECT_EQ(re.BodyCount, 1u);
  EXPECT_EQ(re.FirstLine, 9);
  const auto& em = q.Records[2];
  EXPECT_EQ(em.Kind, TUpKind::Mail);
  EXPECT_EQ(em.Recipients, (Strings{"AB00001", "CD00002"}));
  EXPECT_EQ(em.Title, "mail title");
  EXPECT_EQ(em.BodyCount, 2u);
  const auto& fp = q.Records[3];
  EXPECT_EQ(fp.Kind, TUpKind::FreePost);
  // A free post gets no signature and no "S", so its three lines are the whole body and "//" is
  // its last line.
  EXPECT_EQ(fp.BodyCount, 3u);
  EXPECT_EQ(fp.Lines.back(), "//");
  for (const auto& r : q.Records) EXPECT_EQ(r.Flags, 0u) << r.Lines.front();
  EXPECT_EQ(q.SentCount(), 4u);

  EXPECT_FALSE(ReadUpQueue(dir.file("none.TXT")).Exists);
  EXPECT_TRUE(ReadUpQueue(dir.file("none.TXT")).Records.empty());
}

TEST(UpQueueTest, FlagsWhatWouldGoWrong) {
  // A sound record placed next to damaged ones, to show that the damage is flagged only where it
  // is.
  const std::string ok = CrLf({"EW3", "t", "Y", "b", "//", "S"});
  struct Case {
    const char* name;
    std::string bytes;
    // One entry per expected record, in file order and in step with flags. Consecutive lines that
    // start no known record gather into a single Unknown one: "hello" and "EW" give one entry, not
    // two.
    std::vector<TUpKind> kinds;
    std::vector<unsigned> flags;
  } cases[] = {
      {"empty file", "", {}, {}},
      {"last line without its end", "P@\r\nx\r\n//", {TUpKind::FreePost}, {0}},
      {"LF and CR alone end lines too", "EW3\nt\rY\nb\r\n//\nS", {TUpKind::NewMessage}, {0}},
      {"line over 255 bytes", CrLf({"P@", std::string(256, 'a'), "//"}), {TUpKind::FreePost}, {ufLongLine}},
      {"line of 255 bytes", CrLf({"P@", std::string(255, 'a'), "//"}), {TUpKind::FreePost}, {0}},
      {"no // at the end", CrLf({"EW3", "t", "Y", "b"}), {TUpKind::NewMessage}, {ufCutShort}},
      {"no S at the end", CrLf({"ER3", "7", "Y", "b", "//"}), {TUpKind::Reply}, {ufCutShort}},
      {"no S before the next record", CrLf({"ER3", "7", "Y", "//"}) + ok,
       {TUpKind::Reply, TUpKind::NewMessage}, {ufCutShort, 0}},
      {"cut in the header", CrLf({"EW3", "t"}), {TUpKind::NewMessage}, {ufCutShort}},
      {"mail without 0", CrLf({"EM", "AB00001"}), {TUpKind::Mail}, {ufCutShort}},
      {"mail without a recipient", CrLf({"EM", "0", "t", "Y", "//", "S"}), {TUpKind::Mail}, {ufNoRecipient}},
      {"mail whose recipient line is empty", CrLf({"EM", "", "0", "t", "Y", "//", "S"}), {TUpKind::Mail},
       {ufNoRecipient}},
      {"text after Ctrl-Z", ok + "\x1a" + ok, {TUpKind::NewMessage, TUpKind::NewMessage}, {0, ufAfterCtrlZ}},
      {"Ctrl-Z at the end", ok + "\x1a", {TUpKind::NewMessage}, {0}},
      {"Ctrl-Z inside a record", CrLf({"EW3", "t", "Y"}) + "b\x1a" + "c\r\n//\r\nS\r\n",
       {TUpKind::NewMessage, TUpKind::Unknown}, {ufCutShort, ufAfterCtrlZ | ufUnknownFirst}},
      {"a cut double-byte character", CrLf({"P@", J("あ").substr(0, 1), "//"}), {TUpKind::FreePost}, {ufNotCp932}},
      {"UTF-8 text", CrLf({"EW3", "\xe3\x81\x82\xe3\x81", "Y", "//", "S"}), {TUpKind::NewMessage}, {ufNotCp932}},
      {"unknown first line", CrLf({"hello", "EW"}) + ok, {TUpKind::Unknown, TUpKind::NewMessage}, {ufUnknownFirst, 0}},
      {"board number not digits", CrLf({"EWx", "EW 3"}), {TUpKind::Unknown}, {ufUnknownFirst}},
      {"empty line between records", ok + "\r\n" + ok,
       {TUpKind::NewMessage, TUpKind::Unknown, TUpKind::NewMessage}, {0, ufUnknownFirst, 0}},
  };
  for (const auto& c : cases) {
    const TUpQueue q = ParseUpQueue(c.bytes);
    std::vector<TUpKind> kinds;
    std::vector<unsigned> flags;
    for (const auto& r : q.Records) {
      kinds.push_back(r.Kind);
      flags.push_back(r.Flags);
      // LineFlags runs parallel to Lines, so an index found in one is valid in the other.
      EXPECT_EQ(r.Lines.size(), r.LineFlags.size());
    }
    EXPECT_EQ(kinds, c.kinds) << c.name;
    EXPECT_EQ(flags, c.flags) << c.name;
  }
  // The line that is too long is the one flagged, and kept whole.
  const TUpQueue q = ParseUpQueue(CrLf({"P@", "a", std::string(300, 'b'), "//"}));
  ASSERT_EQ(q.Records.size(), 1u);
  EXPECT_EQ(q.Records[0].LineFlags, (std::vector<unsigned>{0, 0, ufLongLine, 0}));
  EXPECT_EQ(q.Records[0].Lines[2].size(), 300u);
  // The long line counts in full, not cut to 255: 1 for "a" plus 300.
  EXPECT_EQ(q.Records[0].BodyBytes, 301u);
}

TEST(UpQueueTest, FlagWords) {
  EXPECT_EQ(FlagWords(0), "");
  // Several flags are joined by a Japanese comma, here with the long line named first.
  EXPECT_EQ(FlagWords(ufLongLine | ufAfterCtrlZ), J("255バイトを超える行、Ctrl-Zの後 (送信されない)"));
}

}  // namespace
