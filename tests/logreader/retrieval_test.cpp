/*
 * Checks how an indexed log is read back: message texts, free posts, file news and the board and
 * message cursor. Load or LoadLog builds the index, SetBoard and SelectMess move the cursor, and
 * GetMessText reads on from the current position or goes back to the first line. ReadPos, the
 * count of lines read, shows which way was taken. Several tests remove or replace the log between
 * reads to tell the open file from its name.
 */
#include <gtest/gtest.h>
#include <unistd.h>

#include <cstdio>
#include <fstream>
#include <functional>

#include "log_fixtures.h"
#include "logreader/log_index.h"
#include "logreader/log_text.h"
#include "test_support.h"
#include "text/errors.h"

using fixture::Head;
using fixture::Section;
using fixture::Title;
using logreader::TLogMess;
using testsupport::CrLf;
using testsupport::J;
using Lines = std::vector<std::string>;

namespace {

// dir_ must stay declared before path_, whose initializer uses it.
class RetrievalTest : public ::testing::Test {
 protected:
  // A failed assertion leaves only this helper; the calling test carries on.
  void Load(const std::string& bytes) {
    testsupport::WriteFile(path_, bytes);
    ASSERT_EQ(log_.LoadLog(path_), TLogMess::LoadResult::Indexed);
  }
  // Goes through the cursor on each call, so it also moves ReadPos and leaves this message
  // selected for the next call.
  Lines Text(int board, int mess) {
    EXPECT_TRUE(log_.SetBoard(board));
    log_.SelectMess(mess);
    Lines l;
    log_.GetMessText(l);
    return l;
  }
  // Message i of board 3: header, section, title, two body lines, "last".
  static Lines Block(int i) {
    return {Head(i), Section(3), Title("t" + std::to_string(i)), J("本文") + std::to_string(i), "b", "last"};
  }
  static Lines Shown(int i) {
    Lines b = Block(i);
    b.pop_back();  // the line before the next prompt is not shown
    return b;
  }
  std::string Board3(int count) {
    std::string log = CrLf({"MAIN"});
    for (int i = 1; i <= count; ++i) {
      for (const auto& l : Block(i)) log += l + "\r\n";
      log += "[RET]\r\n";
    }
    return log;
  }

  testsupport::TempDir dir_;
  std::string path_ = dir_.file("r.log");
  TLogMess log_;
};

TEST_F(RetrievalTest, ForwardReadsOnBackRewindsByName) {
  Load(Board3(5));
  // Indexing has read to the end: 1 + 5 * 7 = 36.
  EXPECT_EQ(log_.ReadPos(), 36);
  EXPECT_EQ(Text(0, 0), Shown(1));  // the first message is complete after indexing
  EXPECT_EQ(log_.ReadPos(), 6);
  EXPECT_EQ(Text(0, 2), Shown(3));
  EXPECT_EQ(log_.ReadPos(), 20);
  // Once the log is removed, reading forward goes on in the open file...
  ASSERT_EQ(::unlink(path_.c_str()), 0);
  EXPECT_EQ(Text(0, 4), Shown(5));
  EXPECT_EQ(log_.ReadPos(), 34);
  // ...while going back, or showing the same message again, reopens the log.
  for (int back : {4, 1}) {
    log_.SelectMess(back);
    Lines l;
    try {
      log_.GetMessText(l);
      ADD_FAILURE() << "no error";
    } catch (const text::InOutError& e) {
      // The log was unlinked, so opening it by name fails with ENOENT, and no line has been added
      // by then.
      EXPECT_EQ(e.ErrorCode(), ENOENT);
      EXPECT_NE(e.Message().find(path_), std::string::npos);
    }
    EXPECT_TRUE(l.empty());
  }
  // A log in place again reads from its first line.
  testsupport::WriteFile(path_, Board3(5));
  EXPECT_EQ(Text(0, 1), Shown(2));
  // The position is already past the start of this message, so the same text needs a second pass
  // from the top.
  EXPECT_EQ(Text(0, 1), Shown(2));
}

// Going back reads the log from its first line again: through the file as
// indexed while its name still leads to it unchanged, else opened anew.
TEST_F(RetrievalTest, GoingBackOpensTheLogAgainOnlyWhenItChanged) {
  const std::string other = dir_.file("other.log");
  // The replacement holds the same bytes, so it is the file's identity that counts there, not its
  // content. The appended line follows the last prompt and leaves the messages as they were.
  const struct {
    const char* change;
    std::function<void()> apply;
    bool opensAgain;
  } cases[] = {
      {"none", [] {}, false},
      {"replaced by a rename",
       [&] {
         testsupport::WriteFile(other, Board3(5));
         ASSERT_EQ(std::rename(other.c_str(), path_.c_str()), 0);
       },
       true},
      {"appended to", [&] { std::ofstream(path_, std::ios::binary | std::ios::app) << "more\r\n"; }, true},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.change);
    Load(Board3(5));
    EXPECT_EQ(Text(0, 1), Shown(2));  // rewinds once after indexing
    c.apply();
    // Taken after the change, so the opens made by Load and the first read are not counted.
    const std::uint64_t before = logreader::LogText::Opens();
    EXPECT_EQ(Text(0, 0), Shown(1));
    EXPECT_EQ(Text(0, 3), Shown(4));
    // This goes back a second time, yet the total stays at one: the file opened for message 1 is
    // now the one the name leads to.
    EXPECT_EQ(Text(0, 2), Shown(3));
    EXPECT_EQ(logreader::LogText::Opens() - before, c.opensAgain ? 1u : 0u);
  }
}

TEST_F(RetrievalTest, ViewPassesLeaveReadPosAtTheEnd) {
  Load(Board3(3) + CrLf({J("《 気軽な伝言板 》"), "fp"}));
  EXPECT_EQ(Text(0, 1), Shown(2));
  Lines fp;
  log_.GetFreePost(fp);
  EXPECT_EQ(fp, Lines{"fp"});
  // The free post pass reads the whole log, 22 lines of board 3 plus the marker and "fp". Showing
  // message 2 afterwards therefore has to start over.
  EXPECT_EQ(log_.ReadPos(), 24);
  EXPECT_EQ(Text(0, 1), Shown(2));
  Lines fn;
  log_.GetFileNews(fn);
  EXPECT_TRUE(fn.empty());
  EXPECT_EQ(Text(0, 2), Shown(3));
}

// Mail comes first as board 0, then boards 3 and 8, whatever their order in the log. MessOffset
// counts the messages of the boards before: 1 mail, then 1 + 3 = 4. An index out of range leaves
// the cursor where it was.
TEST_F(RetrievalTest, CursorMovesWithinRange) {
  Load(CrLf({Head(1), Section(3, "A"), Title("a"), Head(2), Section(3), Title("b"), Head(3), Section(3), Title("c"),
             fixture::Mail("M", "h"), "x", Title("m"), Head(9), Section(8, "B"), Title("d")}));
  ASSERT_EQ(log_.BoardCount, 3);
  EXPECT_EQ(log_.CurBoardNo(), 0);
  for (int bad : {-1, 3}) {
    EXPECT_FALSE(log_.SetBoard(bad));
    EXPECT_EQ(log_.BoardIndex, 0);
    EXPECT_EQ(log_.Board, log_.Boards[0].get());
  }
  ASSERT_TRUE(log_.SetBoard(2));
  EXPECT_EQ(log_.MessOffset, 4);
  EXPECT_EQ(log_.CurBoardNo(), 8);
  ASSERT_TRUE(log_.SetBoard(1));
  EXPECT_EQ(log_.MessOffset, 1);
  log_.SelectMess(2);
  EXPECT_EQ(log_.Mess->MessNo, 3);
  log_.SelectMess(3);
  log_.SelectMess(-1);
  EXPECT_EQ(log_.Mess->MessNo, 3);
  // Board 1 is already current; setting it again still returns to its first message.
  ASSERT_TRUE(log_.SetBoard(1));
  EXPECT_EQ(log_.Mess->MessNo, 1);  // a board change starts at its first message
  Lines names{"keep"};
  log_.GetBoardNames(names);
  EXPECT_EQ(names, (Lines{"keep", "Mail", " 3 A", " 8 B"}));
}

// A stretch opens after a line that equals the marker exactly; a trailing blank, a prefix or
// missing inner blanks do not count. It ends before a line such as MAIN, so the first case drops
// "y" and "z" and joins both stretches.
TEST_F(RetrievalTest, FreePostStretches) {
  const std::string marker = J("《 気軽な伝言板 》");
  struct Case {
    std::string log;
    Lines want;
  } cases[] = {
      {CrLf({"x", marker, "a1", "a2", "MAIN", "y", marker, "b1", "MAIN", "z"}), {"a1", "a2", "b1"}},
      {CrLf({marker, "a1"}) + "a2", {"a1", "a2"}},                       // runs to the end
      {CrLf({marker + " ", "a1", "x" + marker, "b", J("《気軽な伝言板》"), "c"}), {}},
      {CrLf({marker, "a1", marker, "a2", "MAIN"}), {"a1", marker, "a2"}},  // a second marker is a line
      {CrLf({marker, Head(1), Section(3), Title("t"), marker, "[RET]", "x"}), {}},  // classified lines end it
      {CrLf({marker, "a", fixture::Status(3, "b"), "c"}), {"a"}},
  };
  for (const auto& c : cases) {
    testsupport::WriteFile(path_, c.log);
    // The result is not checked, since several of these logs hold no message and free posts are
    // still delivered.
    log_.LoadLog(path_);
    // The entry put in first shows that lines are appended; it is taken off again before the
    // comparison.
    Lines got{"kept"};
    log_.GetFreePost(got);
    got.erase(got.begin());
    EXPECT_EQ(got, c.want) << c.log;
    EXPECT_GT(log_.ReadPos(), 0);
  }
}

// Here the words may stand anywhere in the line, as FILE NEWS or FILENEWS, but case and the single
// blank matter. A private message header ends the stretch as MAIN and [RET] do.
TEST_F(RetrievalTest, FileNewsStretches) {
  struct Case {
    std::string log;
    Lines want;
  } cases[] = {
      {CrLf({Head(1), Section(3), Title("t"), "body", "see FILE NEWS below", "n1", "n2", "MAIN", "x"}), {"n1", "n2"}},
      {CrLf({"FILENEWS", "n1", "[RET]", "-- FILE NEWS --", "n2"}), {"n1", "n2"}},
      {CrLf({"File News", "x", "file news", "y", "FILE  NEWS", "z"}), {}},
      {CrLf({"FILE NEWS", "Private Message from: X", "x"}), {}},
  };
  for (const auto& c : cases) {
    testsupport::WriteFile(path_, c.log);
    log_.LoadLog(path_);
    Lines got;
    log_.GetFileNews(got);
    EXPECT_EQ(got, c.want) << c.log;
  }
  testsupport::WriteFile(path_, CrLf({"FILE NEWS", "a", "b"}));
  log_.LoadLog(path_);
  // The pass goes back to the first line and needs the name, so it throws although indexing
  // succeeded.
  ASSERT_EQ(::unlink(path_.c_str()), 0);
  Lines got;
  EXPECT_THROW(log_.GetFileNews(got), text::InOutError);
}

}  // namespace
