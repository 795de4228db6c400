#include <gtest/gtest.h>
#include <unistd.h>

#include <filesystem>

#include "log_fixtures.h"
#include "log_reference.h"
#include "logreader/log_index.h"
#include "logreader/outline.h"
#include "test_support.h"
#include "text/errors.h"
#include "text/file_path.h"

using fixture::Head;
using fixture::Mail;
using fixture::Section;
using fixture::Title;
using logreader::TLogMess;
using testsupport::CrLf;
using testsupport::J;

namespace {

class LoadLogTest : public ::testing::Test {
 protected:
  // Writes the bytes as a log and loads it.
  TLogMess::LoadResult Load(const std::string& bytes) {
    testsupport::WriteFile(path_, bytes);
    return log_.LoadLog(path_);
  }
  // The conversion error's text of a load that must fail.
  std::string LoadFails(const std::string& bytes) {
    try {
      Load(bytes);
    } catch (const text::ConvertError& e) {
      EXPECT_EQ(e.Message(), J("'") + e.Text() + J("' は整数ではありません"));
      return e.Text();
    }
    ADD_FAILURE() << "no conversion error";
    return "<none>";
  }
  const logreader::TMessTag& M(int board, int i) { return log_.Boards.at(board)->Messes.at(i); }

  testsupport::TempDir dir_;
  std::string path_ = dir_.file("test.log");
  TLogMess log_;
};

TEST_F(LoadLogTest, LogWithoutHeaderHoldsNoMessageButStaysOpen) {
  EXPECT_EQ(Load(CrLf({"MAIN", J("《 気軽な伝言板 》"), "hello"})), TLogMess::LoadResult::NoMessage);
  EXPECT_EQ(log_.MessCount, 0);
  EXPECT_EQ(log_.BoardCount, 0);
  EXPECT_TRUE(log_.Boards.empty());
  EXPECT_EQ(log_.Board, nullptr);
  EXPECT_EQ(log_.Mess, nullptr);
  EXPECT_TRUE(log_.LogOpened());
  EXPECT_TRUE(log_.FreePost);

  // The heading must be the whole line; a status line seen during a date
  // scan is not collected when no message follows.
  EXPECT_EQ(Load(CrLf({J("x《 気軽な伝言板 》"), J("《 気軽な伝言板 》 "), J("日付が"),
                       fixture::Status(3, "一般")})),
            TLogMess::LoadResult::NoMessage);
  EXPECT_FALSE(log_.FreePost);
  EXPECT_TRUE(log_.NewBoardList.empty());
}

TEST_F(LoadLogTest, MissingFileIsNotFoundAndLeavesTheLogClosed) {
  ASSERT_EQ(Load(CrLf({Head(1), Section(3), Title("t")})), TLogMess::LoadResult::Indexed);
  EXPECT_EQ(log_.LoadLog(dir_.file("none.log")), TLogMess::LoadResult::NotFound);
  EXPECT_FALSE(log_.LogOpened());
  EXPECT_EQ(log_.BoardCount, 0);
  EXPECT_EQ(log_.Board, nullptr);
  EXPECT_EQ(log_.FileName(), dir_.file("none.log"));
  std::vector<std::string> lines;
  EXPECT_THROW(log_.GetFreePost(lines), text::InOutError);
}

TEST_F(LoadLogTest, UnreadableLogThrowsInOutErrorWithTheName) {
  // A file that exists but cannot be read (reading this one fails with EIO,
  // also for root).
  const std::string unreadable = "/proc/self/mem";
  try {
    log_.LoadLog(unreadable);
    FAIL() << "no error";
  } catch (const text::InOutError& e) {
    EXPECT_EQ(e.ErrorCode(), EIO);
    EXPECT_NE(e.Message().find(unreadable), std::string::npos);
  }
  EXPECT_EQ(log_.BoardCount, 0);
  // The next open starts over.
  EXPECT_EQ(Load(CrLf({Head(1), Section(3), Title("t")})), TLogMess::LoadResult::Indexed);
}

TEST_F(LoadLogTest, DirectoryIsNotFoundAndTheViewsDoNotShowThePreviousLog) {
  ASSERT_EQ(Load(CrLf({"FILE NEWS", "old news", Head(1), Section(3), Title("t")})),
            TLogMess::LoadResult::Indexed);
  std::string sub = dir_.file("adir.log");
  std::filesystem::create_directory(sub);
  EXPECT_EQ(log_.LoadLog(sub), TLogMess::LoadResult::NotFound);
  EXPECT_EQ(log_.BoardCount, 0);
  std::vector<std::string> lines;
  EXPECT_THROW(log_.GetFileNews(lines), text::InOutError);
  EXPECT_TRUE(lines.empty());
}

TEST_F(LoadLogTest, LongFileNameIsHeldWhole) {
  std::string deep = dir_.path() + "/" + std::string(90, 'd');
  std::filesystem::create_directory(deep);
  std::string name = deep + "/ログ.log";  // the file system's name
  testsupport::WriteFile(name, CrLf({Head(1), Section(3), Title("t")}));
  ASSERT_GT(name.size(), 79u);
  EXPECT_EQ(log_.LoadLog(name), TLogMess::LoadResult::Indexed);
  EXPECT_EQ(log_.FileName(), name);
  std::vector<std::string> lines;
  log_.GetMessText(lines);
  EXPECT_EQ(lines, (std::vector<std::string>{Head(1), Section(3)}));
}

// A log is opened by its file system name, whatever bytes the system
// allows in it: one CP932 cannot hold, one that is not UTF-8.
TEST_F(LoadLogTest, AnyFileNameTheSystemAllows) {
  for (const std::string name : {std::string("caf\xC3\xA9.log"), std::string("raw\xFF.log")}) {
    const std::string sub = dir_.path() + "/" + name + ".d";
    std::filesystem::create_directory(sub);
    const std::string path = sub + "/" + name;
    testsupport::WriteFile(path, CrLf({Head(1), Section(3), Title("t")}));
    EXPECT_EQ(log_.LoadLog(path), TLogMess::LoadResult::Indexed) << name;
    EXPECT_EQ(log_.FileName(), path);
    std::vector<std::string> lines;
    log_.GetMessText(lines);
    EXPECT_EQ(lines, (std::vector<std::string>{Head(1), Section(3)}));
  }
}

TEST_F(LoadLogTest, SectionLineGivesBoardNumberAndNameText) {
  struct Case {
    std::string section;
    int board;
    std::string name;
  } cases[] = {
      {" Section 7: " + J("雑談"), 7, "7: " + J("雑談")},
      {" Section 12: abc", 12, "12: abc"},
      {" Section 123 abc", 12, "123 abc"},
      {" Section  5 x", 5, " 5 x"},
      {"Section 42" + std::string(50, 'n'), 42, "42" + std::string(34, 'n')},
      {"xSection 9:", 9, "9:"},
  };
  for (const auto& c : cases) {
    ASSERT_EQ(Load(CrLf({Head(1), c.section, Title("t")})), TLogMess::LoadResult::Indexed) << c.section;
    EXPECT_EQ(log_.Boards[0]->BoardNo, c.board) << c.section;
    EXPECT_EQ(log_.Boards[0]->BoardName, c.name) << c.section;
  }
}

TEST_F(LoadLogTest, BadNumbersFailTheOpenWithTheConvertedText) {
  struct Case {
    std::string log;
    std::string text;
  } cases[] = {
      {CrLf({Head(1), " Section 7 x", Title("t")}), "7 "},
      {CrLf({Head(1), "no word here", Title("t")}), " h"},  // no "Section": bytes 8 and 9
      {CrLf({Head("12 f", "ID", "h"), Section(3), Title("t")}), "12 f"},
      {CrLf({Head(1), Section(3), Title("t"), "text", Head(2)}), ""},  // header on the last line
      {CrLf({Head(1), Head(2), Title("t")}), "  "},                    // header as section line
      {CrLf({Head(std::string("\0  4", 4), "ID", "h"), Section(3), Title("t")}), std::string("\0  4", 4)},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(LoadFails(c.log), c.text);
    EXPECT_EQ(log_.BoardCount, 0);
    EXPECT_EQ(log_.Board, nullptr);
    EXPECT_EQ(log_.Mess, nullptr);
    EXPECT_TRUE(log_.LogOpened());
  }
  // The counting pass still sees the whole log.
  LoadFails(CrLf({Head(1), " Section x", Title("t"), J("《 気軽な伝言板 》")}));
  EXPECT_TRUE(log_.FreePost);
}

TEST_F(LoadLogTest, MessageNumberAndReplyNumber) {
  struct Case {
    std::string no4;
    std::string title;
    int messNo;
    int resNo;
  } cases[] = {
      {"  12", "Re:(15)" + J("お返事"), 12, 15},
      {"0012", "Re: (15)", 12, 0},
      {"   7", "abc Re:(15)", 7, 0},
      {"   7", "abcd12)Re:", 7, 12},     // bytes 5 up to ")" happen to be an integer
      {"$1F ", "Re:(15)", 0, 0},         // (fails: see below)
      {"  -3", "Re:(99999)", -3, 0},     // out of the 16-bit range
      {"   1", "Re:(15", 1, 0},          // no ")"
      {"   1", "Re:)", 1, 0},
      {"   1", "Re:($1F)", 1, 31},
      {"   1", "Re:(-2)", 1, -2},
      {" $1F", "x", 31, 0},
  };
  for (const auto& c : cases) {
    std::string log = CrLf({Head(c.no4, "ID", "h"), Section(3), Title(c.title)});
    if (c.no4 == "$1F ") {
      EXPECT_EQ(LoadFails(log), "$1F ");
      continue;
    }
    ASSERT_EQ(Load(log), TLogMess::LoadResult::Indexed) << c.no4;
    EXPECT_EQ(M(0, 0).MessNo, c.messNo) << c.no4;
    EXPECT_EQ(M(0, 0).ResNo, c.resNo) << c.title;
    EXPECT_EQ(M(0, 0).Title(), c.title);
  }
}

TEST_F(LoadLogTest, TitleIsCutAt80BytesAndEmptyForShortLines) {
  ASSERT_EQ(Load(CrLf({Head(1), Section(3), Title(std::string(100, 't')), Head(2), Section(3), "Tit"})),
            TLogMess::LoadResult::Indexed);
  EXPECT_EQ(M(0, 0).Title(), std::string(80, 't'));
  EXPECT_EQ(M(0, 1).Title(), "");
}

TEST_F(LoadLogTest, SenderOfBoardMessagesAndMails) {
  ASSERT_EQ(Load(CrLf({
                "Message  #   1 x from: AB01 " + J("太郎 です ") + "  ",
                Section(3), Title("t"),
                Mail("MM02", J("花子")),  // handle keeps the blanks before "to:"
                "x", Title("m1"),
                Mail("MM03", J("次郎"), ""),  // no "to:": empty handle
                "x", Title("m2"),
                "Private Message XY: id hnd to:",  // no "from: ": the ID from byte 6 on
                "x", Title("m3"),
                "Message  #   2 from: NOBLANK",
                Section(3), Title("t"),
            })),
            TLogMess::LoadResult::Indexed);
  ASSERT_EQ(log_.BoardCount, 2);
  EXPECT_EQ(M(1, 0).ID(), "AB01");
  EXPECT_EQ(M(1, 0).Handle(), J("太郎 です ") + "  ");
  EXPECT_EQ(M(0, 0).ID(), "MM02");
  EXPECT_EQ(M(0, 0).Handle(), J("花子") + "  ");
  EXPECT_EQ(M(0, 1).Handle(), "");
  EXPECT_EQ(M(0, 2).ID(), "te");
  EXPECT_EQ(M(0, 2).Handle(), "Message XY: id hnd ");
  EXPECT_EQ(M(1, 1).ID(), "");
  EXPECT_EQ(M(1, 1).Handle(), "NOBLANK");
}

// A board holds its messages' texts itself: they survive the board growing,
// a copy keeps its own when the original goes, a changed message leaves the
// others as they were, and the thread tree follows every change.
TEST(BoardTexts, SurviveGrowthCopiesAndChanges) {
  auto board = std::make_unique<logreader::TBoardTag>();
  std::vector<std::string> titles;
  for (int i = 0; i < 3000; ++i) {
    titles.push_back("t" + std::to_string(i) + (i % 7 == 0 ? std::string(200, 'x') : ""));
    logreader::TMessTag& m = board->AddMess(titles.back(), "ID" + std::to_string(i), i % 5 ? "h" : "");
    m.MessNo = i + 1;
  }
  // Every text of the same message after the board has grown many times.
  for (int i = 0; i < 3000; i += 499) {
    const logreader::TMessTag& m = board->Messes[static_cast<std::size_t>(i)];
    EXPECT_EQ(m.Index, i);
    EXPECT_EQ(m.Title(), titles[static_cast<std::size_t>(i)]);
    EXPECT_EQ(m.ID(), "ID" + std::to_string(i));
    EXPECT_EQ(m.Handle(), i % 5 ? "h" : "");
  }
  // Texts are cut to 255 bytes.
  logreader::TMessTag& last = board->AddMess(std::string(300, 'T'), std::string(256, 'I'), std::string(999, 'H'));
  EXPECT_EQ(last.Title(), std::string(255, 'T'));
  EXPECT_EQ(last.ID(), std::string(255, 'I'));
  EXPECT_EQ(last.Handle(), std::string(255, 'H'));
  board->ShrinkTexts();
  board->PackTree();
  EXPECT_EQ(board->TreeKeys.size(), board->Messes.size());

  TLogMess made;
  made.Boards.push_back(std::make_unique<logreader::TBoardTag>(*board));
  board->SetTexts(board->Messes[1], "gone", "gone", "gone");
  board.reset();
  logreader::TBoardTag& copy = *made.Boards[0];
  EXPECT_EQ(copy.Messes[1].Title(), "t1");
  EXPECT_EQ(copy.Messes[1].ID(), "ID1");
  EXPECT_EQ(copy.Messes[2999].Title(), titles[2999]);

  // A new title for one message (from one of its own texts); the tree,
  // built from the board's texts out of order now, shows it.
  made.Board = &copy;
  copy.SetTexts(copy.Messes[2], copy.Messes[2].ID(), copy.Messes[2].ID(), "new");
  EXPECT_TRUE(copy.TreeKeys.empty());
  EXPECT_EQ(copy.Messes[2].Title(), "ID2");
  EXPECT_EQ(copy.Messes[2].Handle(), "new");
  EXPECT_EQ(copy.Messes[3].Title(), "t3");
  logreader::TOutline tree;
  made.SetTree(tree, false, true);
  ASSERT_EQ(tree.Count(), 3001);
  EXPECT_EQ(tree.Item(3).Text, std::string(17, ' ') + "new : ID2");
  EXPECT_EQ(tree.Item(4).Text, std::string(19, ' ') + "h : t3");
  copy.PackTree();  // out of order: no packing
  EXPECT_TRUE(copy.TreeKeys.empty());
  logreader::TMessTag stranger;
  EXPECT_THROW(copy.SetTexts(stranger, "t", "i", "h"), std::invalid_argument);
}

TEST_F(LoadLogTest, BoardsSortedMailFirstMessagesInLogOrder) {
  ASSERT_EQ(Load(CrLf({
                Head(30), Section(12, "twelve"), Title("a"),
                Head(5), Section(3, "three"), Title("b"),
                Mail("M1", "h"), "x", Title("m"),
                Head(7), Section(7, "seven"), Title("c"),
                Head(2), Section(3, "other name"), Title("d"),
                Mail("M2", "h"), "x", Title("m"),
                Head(4), Section(3), Title("e"),
            })),
            TLogMess::LoadResult::Indexed);
  ASSERT_EQ(log_.BoardCount, 4);
  std::vector<int> nos;
  for (auto& b : log_.Boards) nos.push_back(b->BoardNo);
  EXPECT_EQ(nos, (std::vector<int>{0, 3, 7, 12}));
  EXPECT_EQ(log_.Boards[0]->BoardName, "Mail");
  EXPECT_EQ(log_.Boards[1]->BoardName, " 3 three");
  std::vector<int> three;
  for (auto& m : log_.Boards[1]->Messes) three.push_back(m.MessNo);
  EXPECT_EQ(three, (std::vector<int>{5, 2, 4}));
  EXPECT_EQ(M(1, 2).Index, 2);
  EXPECT_EQ(M(0, 0).MessNo, 10001);
  EXPECT_EQ(M(0, 1).MessNo, 10002);
  EXPECT_EQ(log_.MessCount, 7);
  EXPECT_EQ(log_.MailCount, 2);
  EXPECT_EQ(log_.Board, log_.Boards[0].get());
  EXPECT_EQ(log_.Mess, &M(0, 0));
  EXPECT_EQ(log_.BoardIndex, 0);
  EXPECT_EQ(log_.MessOffset, 0);
}

TEST_F(LoadLogTest, BoardZeroJoinsTheMailBoard) {
  ASSERT_EQ(Load(CrLf({Mail("M1", "h"), "x", Title("m"), Head(9), Section(0, "zero"), Title("z")})),
            TLogMess::LoadResult::Indexed);
  ASSERT_EQ(log_.BoardCount, 1);
  EXPECT_EQ(log_.Boards[0]->BoardName, "Mail");
  EXPECT_EQ(log_.Boards[0]->Count(), 2);

  ASSERT_EQ(Load(CrLf({Head(9), Section(0, "zero"), Title("z"), Mail("M1", "h"), "x", Title("m")})),
            TLogMess::LoadResult::Indexed);
  ASSERT_EQ(log_.BoardCount, 1);
  EXPECT_EQ(log_.Boards[0]->BoardName, " 0 zero");
  EXPECT_EQ(M(0, 1).MessNo, 10001);
}

TEST_F(LoadLogTest, HeaderBlockLinesAreNotClassified) {
  // A mail's ignored line may be a header; a title line may be "MAIN".
  ASSERT_EQ(Load(CrLf({Mail("M1", "h"), Head(5), "MAIN", "body", Head(6), Section(4), Title("t")})),
            TLogMess::LoadResult::Indexed);
  EXPECT_EQ(log_.MessCount, 2);
  EXPECT_EQ(M(0, 0).Title(), "");
  EXPECT_EQ(M(0, 0).LastLine, 4);
  EXPECT_EQ(log_.Boards[1]->Messes.size(), 1u);
  EXPECT_EQ(log_.Boards[1]->Messes[0].MessNo, 6);
}

TEST_F(LoadLogTest, LineRangesOfMessages) {
  ASSERT_EQ(Load(CrLf({
                "MAIN",                                           // 1
                Head(1), Section(3), Title("a"), "t1", "t2",      // 2..6
                "MAIN",                                           // 7
                "junk",                                           // 8
                Head(2), Section(3), Title("b"),                  // 9..11
                Head(3), Section(3), Title("c"), "t", "t",        // 12..16
            }) + "last"),                                         // 17
            TLogMess::LoadResult::Indexed);
  EXPECT_EQ(M(0, 0).FirstLine, 2);
  EXPECT_EQ(M(0, 0).LastLine, 6);  // FirstLine + 4: the MAIN line is LastLine + 1
  EXPECT_EQ(M(0, 1).FirstLine, 9);
  EXPECT_EQ(M(0, 1).LastLine, 11);
  EXPECT_EQ(M(0, 2).FirstLine, 12);
  EXPECT_EQ(M(0, 2).LastLine, 17);  // the log ends in the message
  EXPECT_EQ(log_.ReadPos(), 17);
}

TEST_F(LoadLogTest, HeaderAtTheEndCountsTheMissingLines) {
  ASSERT_EQ(Load(CrLf({"x", Mail("M1", "h")})), TLogMess::LoadResult::Indexed);
  EXPECT_EQ(M(0, 0).FirstLine, 2);
  EXPECT_EQ(M(0, 0).LastLine, 4);
  EXPECT_EQ(log_.ReadPos(), 4);
  std::vector<std::string> lines;
  log_.GetMessText(lines);
  EXPECT_EQ(lines, (std::vector<std::string>{Mail("M1", "h"), ""}));
}

TEST_F(LoadLogTest, DateScanCollectsStatusLines) {
  ASSERT_EQ(Load(CrLf({
                fixture::Status(1, "前"),                      // before any scan: not collected
                J("日付が 12/01 以降の未読を調べます"),
                fixture::Status(3, "一般"),                   // collected, no message open
                fixture::Status(12, "雑談", "検索中"),
                Head(1), Section(3), Title("a"), "text",
                fixture::Status(7, "プログラム"),             // collected, ends the message
                J("日付が 12/01 以降を検索しました"),
                fixture::Status(8, "後"),                      // scan over: ends nothing open, not collected
                Head(2), Section(3), Title("b"),
                fixture::Status(9, "後2"),                     // ends message 2, not collected
            })),
            TLogMess::LoadResult::Indexed);
  EXPECT_EQ(log_.NewBoardList,
            (std::vector<std::string>{"  3 " + J("一般"), " 12 " + J("雑談"), "  7 " + J("プログラム")}));
  EXPECT_EQ(M(0, 0).LastLine, 8);
  EXPECT_EQ(M(0, 1).LastLine, 14);
}

TEST_F(LoadLogTest, CountsAndNumbersDoNotWrap) {
  // More mails than 22,767 and more lines than 32,767: numbers go on in 32 bits.
  std::string log;
  const int mails = 23000;
  for (int i = 0; i < mails; ++i) log += CrLf({Mail("M", "h"), "x", Title("m")});
  ASSERT_EQ(Load(log), TLogMess::LoadResult::Indexed);
  EXPECT_EQ(log_.MessCount, mails);
  EXPECT_EQ(log_.MailCount, mails);
  const auto& last = log_.Boards[0]->Messes.back();
  EXPECT_EQ(last.MessNo, 10000 + mails);
  EXPECT_EQ(last.Index, mails - 1);
  EXPECT_EQ(last.FirstLine, 3 * mails - 2);
  EXPECT_EQ(last.LastLine, 3 * mails);
  log_.SelectMess(mails - 1);
  std::vector<std::string> lines;
  log_.GetMessText(lines);
  EXPECT_EQ(lines, (std::vector<std::string>{Mail("M", "h"), "x"}));
  // The tree takes mail numbers past 32767 too: every mail at the top level,
  // in log order, numbered as printed.
  logreader::TOutline tree;
  log_.SetTree(tree, true, false);
  ASSERT_EQ(tree.Count(), mails);
  for (int n : {1, 22767, 22768, mails}) {
    EXPECT_EQ(tree.Item(n).Parent, 0);
    EXPECT_EQ(tree.Item(n).Mess, &log_.Boards[0]->Messes[static_cast<std::size_t>(n - 1)]);
  }
  EXPECT_EQ(std::string(tree.Item(mails).Text), std::to_string(10000 + mails) + " : " + "m");
}

// Everything LoadLog leaves behind, as text: the outcome (or the error),
// the counts, the board list, every board and message with its texts.
std::string IndexSnapshot(TLogMess& log, const std::string& path) {
  std::string out;
  try {
    out = "result " + std::to_string(static_cast<int>(log.LoadLog(path)));
  } catch (const text::ConvertError& e) {
    out = "convert error " + e.Text();
  } catch (const text::InOutError& e) {
    out = "in/out error";
  }
  out += " mess " + std::to_string(log.MessCount) + " mail " + std::to_string(log.MailCount) + " boards " +
         std::to_string(log.BoardCount) + " free " + std::to_string(log.FreePost) + " read " +
         std::to_string(log.ReadPos()) + "\n";
  for (const auto& l : log.NewBoardList) out += "new " + l + "\n";
  for (const auto& b : log.Boards) {
    out += "board " + std::to_string(b->BoardNo) + " " + b->BoardName + "\n";
    for (const auto& m : b->Messes)
      out += std::to_string(m.Index) + " " + std::to_string(m.MessNo) + " " + std::to_string(m.ResNo) + " " +
             std::to_string(m.FirstLine) + " " + std::to_string(m.LastLine) + " " + std::to_string(m.FirstOffset) +
             " [" + std::string(m.Title()) + "][" + std::string(m.ID()) + "][" + std::string(m.Handle()) + "]\n";
  }
  return out;
}

// The parallel load gives exactly what one pass gives, with pieces so small
// that every kind of seam falls on a piece's edge: a header block, a CR and
// its LF, a long line, a free-post stretch, a 0x1A, the text's end.
TEST(LoadLogParallel, SameAsOnePassWhereverThePiecesEnd) {
  testsupport::TempDir dir;
  const std::string path = dir.file("p.log");
  struct Reset {
    ~Reset() { logreader::detail::SetParallelLoad(0, 0, 0); }
  } reset;
  const int fallbacks = logreader::detail::ParallelFallbacks();
  int indexed = 0;
  for (unsigned seed = 1; seed <= 64; ++seed) {
    fixture::Generator g(seed);
    std::string bytes = g.Log(10 + seed % 60, seed % 3 == 0);
    if (seed % 10 == 0) bytes.insert(bytes.size() / 2, 300, 'L');  // a line longer than a piece
    testsupport::WriteFile(path, bytes);
    logreader::detail::SetParallelLoad(0, std::uint64_t{1} << 62, 0);  // one pass
    TLogMess one;
    const std::string want = IndexSnapshot(one, path);
    indexed += want.rfind("result 2", 0) == 0;
    for (std::uint64_t chunk : {1, 2, 3, 5, 16, 61, 1000}) {
      // Pieces of a few bytes (many hand-overs between the threads) for
      // some of the logs only.
      if ((chunk < 5 && seed % 8 != 0) || (chunk == 5 && seed % 4 != 0)) continue;
      logreader::detail::SetParallelLoad(chunk, 1, 3);
      ASSERT_GT(logreader::detail::LoadThreads(bytes.size(), 0), 1u);
      TLogMess par;
      ASSERT_EQ(IndexSnapshot(par, path), want) << "seed " << seed << " piece " << chunk;
      if (want.rfind("result 2", 0) == 0 && seed % 5 == 0) {
        // Showing a message afterwards reads the same lines.
        for (TLogMess* l : {&one, &par}) {
          l->SetBoard(l->BoardCount - 1);
          l->SelectMess(l->Board->Count() - 1);
        }
        std::vector<std::string> a, b;
        one.GetMessText(a);
        par.GetMessText(b);
        EXPECT_EQ(a, b) << "seed " << seed;
      }
    }
  }
  EXPECT_GT(indexed, 15);
  EXPECT_EQ(logreader::detail::ParallelFallbacks(), fallbacks);
}

// The index equals the two-pass reference on random logs, also when lines
// span the reader's chunks, and every message's text is the reference's
// lines whatever the order of showing.
TEST(LoadLogRandom, MatchesTheReference) {
  testsupport::TempDir dir;
  std::string path = dir.file("r.log");
  int outcomes[3] = {0, 0, 0};  // indexed, no message, failed
  for (unsigned seed = 1; seed <= 160; ++seed) {
    fixture::Generator g(seed);
    bool big = seed % 40 == 0;
    std::string bytes = g.Log(big ? 40000 : 10 + seed % 50, seed % 3 == 0);
    testsupport::WriteFile(path, bytes);
    reference::Index want = reference::Load(bytes);
    TLogMess log;
    TLogMess::LoadResult got;
    auto checkViews = [&] {
      const int lineCount = static_cast<int>(reference::Lines(bytes).size());
      for (bool fileNews : {false, true}) {
        std::vector<std::string> v;
        fileNews ? log.GetFileNews(v) : log.GetFreePost(v);
        EXPECT_EQ(v, reference::Stretches(bytes, fileNews)) << seed;
        EXPECT_EQ(log.ReadPos(), lineCount) << seed;
      }
    };
    try {
      got = log.LoadLog(path);
    } catch (const text::ConvertError& e) {
      checkViews();
      ASSERT_TRUE(want.Error.has_value()) << seed;
      EXPECT_EQ(e.Text(), *want.Error) << seed;
      EXPECT_EQ(log.FreePost, want.FreePost) << seed;
      ++outcomes[2];
      continue;
    }
    ASSERT_FALSE(want.Error.has_value()) << seed << " expected a failure on '" << *want.Error << "'";
    EXPECT_EQ(log.FreePost, want.FreePost) << seed;
    if (seed % 4 == 0) checkViews();
    if (!want.HasMessage) {
      EXPECT_EQ(got, TLogMess::LoadResult::NoMessage) << seed;
      EXPECT_EQ(log.BoardCount, 0);
      EXPECT_TRUE(log.NewBoardList.empty());
      ++outcomes[1];
      continue;
    }
    ASSERT_EQ(got, TLogMess::LoadResult::Indexed) << seed;
    ++outcomes[0];
    EXPECT_EQ(log.MessCount, want.MessCount) << seed;
    EXPECT_EQ(log.MailCount, want.MailCount) << seed;
    EXPECT_EQ(log.ReadPos(), want.ReadPos) << seed;
    EXPECT_EQ(log.NewBoardList, want.NewBoardList) << seed;
    ASSERT_EQ(log.BoardCount, static_cast<int>(want.Boards.size())) << seed;
    for (std::size_t i = 0; i < want.Boards.size(); ++i) {
      const auto& b = *log.Boards[i];
      const auto& w = want.Boards[i];
      EXPECT_EQ(b.BoardNo, w.BoardNo) << seed;
      EXPECT_EQ(b.BoardName, w.BoardName) << seed;
      ASSERT_EQ(b.Messes.size(), w.Messes.size()) << seed;
      for (std::size_t j = 0; j < w.Messes.size(); ++j) {
        const auto& m = b.Messes[j];
        const auto& r = w.Messes[j];
        EXPECT_EQ(std::tie(m.Index, m.MessNo, m.ResNo, m.FirstLine, m.LastLine),
                  std::tie(r.Index, r.MessNo, r.ResNo, r.FirstLine, r.LastLine))
            << seed << " board " << i << " mess " << j;
        using Texts = std::tuple<std::string_view, std::string_view, std::string_view>;
        EXPECT_EQ(Texts(m.Title(), m.ID(), m.Handle()), Texts(r.Title, r.ID, r.Handle)) << seed;
      }
    }
    // Text retrieval in a random order of boards and messages.
    std::vector<std::string> lines = reference::Lines(bytes);
    for (int step = 0; step < (big ? 300 : 20); ++step) {
      int bi = g.Pick(log.BoardCount);
      ASSERT_TRUE(log.SetBoard(bi));
      int mi = g.Pick(log.Board->Count());
      log.SelectMess(mi);
      const auto& m = *log.Mess;
      std::vector<std::string> got;
      log.GetMessText(got);
      std::vector<std::string> expect;
      for (int k = m.FirstLine; k < m.LastLine; ++k)
        expect.push_back(k - 1 < static_cast<int>(lines.size()) ? lines[static_cast<std::size_t>(k - 1)] : "");
      ASSERT_EQ(got, expect) << seed << " board " << bi << " mess " << mi;
      EXPECT_EQ(log.ReadPos(), m.LastLine - 1);
    }
  }
  // The generated logs reach every outcome.
  EXPECT_GT(outcomes[0], 40);
  EXPECT_GT(outcomes[1], 0);
  EXPECT_GT(outcomes[2], 5);
}

}  // namespace
