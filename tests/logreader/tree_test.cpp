#include <gtest/gtest.h>

#include <algorithm>
#include <memory>
#include <random>

#include "log_fixtures.h"
#include "logreader/log_index.h"
#include "logreader/outline.h"
#include "test_support.h"

using fixture::Head;
using fixture::Section;
using fixture::Title;
using logreader::TLogMess;
using logreader::TMessTag;
using logreader::TOutline;
using testsupport::J;

namespace {

// The tree built the plain way: items kept in display order, a last child
// inserted after its parent's subtree, the parent searched item by item.
struct RefItem {
  const TMessTag* Mess;
  int Parent;  // index into the items, -1 at the top level
  int Level;
};
std::vector<RefItem> ReferenceTree(const logreader::TBoardTag& board) {
  std::vector<RefItem> items;
  if (board.Messes.empty()) return items;
  int f = board.Messes.front().MessNo;
  for (const TMessTag& m : board.Messes) {
    int found = -1;
    if (m.ResNo >= f) {
      for (std::size_t i = 0; i < items.size(); ++i)
        if (items[i].Mess->MessNo == m.ResNo) {
          found = static_cast<int>(i);
          break;
        }
    }
    if (found < 0) {
      items.push_back({&m, -1, 0});
      continue;
    }
    std::size_t at = static_cast<std::size_t>(found) + 1;
    while (at < items.size() && items[at].Level > items[static_cast<std::size_t>(found)].Level) ++at;
    for (auto& it : items)
      if (it.Parent >= static_cast<int>(at)) ++it.Parent;
    items.insert(items.begin() + static_cast<long>(at), {&m, found, items[static_cast<std::size_t>(found)].Level + 1});
  }
  return items;
}

class TreeTest : public ::testing::Test {
 protected:
  // A one-board log of messages (number, reply number); the titles carry
  // the reply as "Re:(n)".
  void Load(const std::vector<std::pair<int, int>>& messes, std::string_view handle = "taro") {
    std::string log;
    for (auto [no, res] : messes) {
      std::string title = res ? "Re:(" + std::to_string(res) + ")" + "t" + std::to_string(no) : "t" + std::to_string(no);
      log += testsupport::CrLf({Head(no, "ID", handle), Section(5), Title(title), "body"});
    }
    testsupport::WriteFile(path_, log);
    ASSERT_EQ(log_.LoadLog(path_), TLogMess::LoadResult::Indexed);
  }
  // (MessNo, parent item number, level) of every item in display order.
  std::vector<std::tuple<int, int, int>> Shape() {
    log_.SetTree(tree_, false, false);
    std::vector<std::tuple<int, int, int>> out;
    for (const auto& it : tree_.Items()) out.emplace_back(it.Mess->MessNo, it.Parent, it.Level);
    return out;
  }

  testsupport::TempDir dir_;
  std::string path_ = dir_.file("t.log");
  TLogMess log_;
  TOutline tree_;
};

using TreeShape = std::vector<std::tuple<int, int, int>>;

TEST_F(TreeTest, RepliesStandUnderEarlierMessages) {
  struct Case {
    std::vector<std::pair<int, int>> messes;
    TreeShape want;
  } cases[] = {
      {{{10, 0}, {11, 10}, {12, 11}}, {{10, 0, 0}, {11, 1, 1}, {12, 2, 2}}},  // a chain
      {{{10, 0}, {11, 10}, {12, 10}}, {{10, 0, 0}, {11, 1, 1}, {12, 1, 1}}},  // siblings, 11 first
      {{{10, 0}, {11, 12}, {12, 0}}, {{10, 0, 0}, {11, 0, 0}, {12, 0, 0}}},   // parent comes later
      {{{20, 0}, {21, 5}}, {{20, 0, 0}, {21, 0, 0}}},                         // below the first number
      {{{20, 0}, {21, 0}, {25, 23}}, {{20, 0, 0}, {21, 0, 0}, {25, 0, 0}}},   // not in the log
      {{{0, 0}, {3, 0}, {4, 0}}, {{0, 0, 0}, {3, 1, 1}, {4, 1, 1}}},          // first message number 0
      {{{10, 0}, {11, 10}, {12, 0}, {13, 11}, {14, 12}, {15, 10}},
       {{10, 0, 0}, {11, 1, 1}, {13, 2, 2}, {15, 1, 1}, {12, 0, 0}, {14, 5, 1}}},
      // A later node with the same number can stand earlier in display
      // order: the second 30 goes under 10, before the first 30.
      {{{10, 0}, {20, 0}, {30, 0}, {30, 10}, {40, 30}},
       {{10, 0, 0}, {30, 1, 1}, {40, 2, 2}, {20, 0, 0}, {30, 0, 0}}},
  };
  for (const auto& c : cases) {
    Load(c.messes);
    EXPECT_EQ(Shape(), c.want);
  }
}

TEST_F(TreeTest, MailBoardIsFlat) {
  std::string log;
  for (int i = 0; i < 3; ++i)
    log += testsupport::CrLf({fixture::Mail("M1", "h"), "x", Title("Re:(10001)")});
  testsupport::WriteFile(path_, log);
  ASSERT_EQ(log_.LoadLog(path_), TLogMess::LoadResult::Indexed);
  EXPECT_EQ(Shape(), (TreeShape{{10001, 0, 0}, {10002, 0, 0}, {10003, 0, 0}}));
}

TEST_F(TreeTest, ItemTexts) {
  Load({{7, 0}, {12345 % 10000, 7}}, "hanako");
  log_.SetTree(tree_, false, false);
  EXPECT_EQ(tree_.Item(1).Text, "t7");
  log_.SetTree(tree_, true, false);
  EXPECT_EQ(tree_.Item(1).Text, "   7 : t7");
  EXPECT_EQ(tree_.Item(2).Text, "2345 : Re:(7)t2345");
  log_.SetTree(tree_, true, true);
  EXPECT_EQ(tree_.Item(1).Text, "   7 :               hanako : t7");
  log_.SetTree(tree_, false, true);
  EXPECT_EQ(tree_.Item(1).Text, "              hanako : t7");

  // A long handle is shown whole; the whole text is cut to 255 bytes.
  const std::string longHandle = J("とても長いハンドルネームです");
  Load({{7, 0}}, longHandle);
  log_.SetTree(tree_, false, true);
  EXPECT_EQ(tree_.Item(1).Text, longHandle + " : t7");
  Load({{7, 0}}, std::string(250, 'h'));  // the header line is cut, the handle keeps 230 bytes
  const std::string handle(log_.Boards[0]->Messes[0].Handle());
  ASSERT_EQ(handle, std::string(230, 'h'));
  log_.SetTree(tree_, true, true);
  EXPECT_EQ(tree_.Item(1).Text, ("   7 : " + handle + " : t7").substr(0, 255));
  EXPECT_EQ(tree_.Item(1).Mess, &log_.Boards[0]->Messes[0]);
}

// A board whose messages were put together by hand, not packed by LoadLog:
// the same tree and texts as the loaded board, and pieces longer than the
// log ever gives are cut as the text rule says.
TEST_F(TreeTest, BoardPutTogetherByHand) {
  Load({{7, 0}, {8, 7}, {9, 7}, {10, 8}}, "hanako");
  log_.SetTree(tree_, true, true);
  std::vector<std::tuple<std::string, int, int, int>> want;
  for (const auto& it : tree_.Items()) want.emplace_back(std::string(it.Text), it.Mess->MessNo, it.Parent, it.Level);

  TLogMess made;
  auto board = std::make_unique<logreader::TBoardTag>(*log_.Board);
  board->TreeKeys.clear();
  made.Board = board.get();
  made.Boards.push_back(std::move(board));
  made.SetTree(tree_, true, true);
  std::vector<std::tuple<std::string, int, int, int>> got;
  for (const auto& it : tree_.Items()) got.emplace_back(std::string(it.Text), it.Mess->MessNo, it.Parent, it.Level);
  EXPECT_EQ(got, want);
  EXPECT_EQ(tree_.Item(1).Mess, &made.Board->Messes[0]);

  TMessTag& m = made.Board->Messes[0];
  made.Board->SetTexts(m, std::string(290, 't'), m.ID(), std::string(300, 'h'));
  made.Board->TreeKeys.clear();
  made.SetTree(tree_, false, true);
  EXPECT_EQ(tree_.Item(1).Text, std::string(255, 'h'));
  made.SetTree(tree_, false, false);
  EXPECT_EQ(tree_.Item(1).Text, std::string(255, 't'));
  made.SetTree(tree_, true, false);
  EXPECT_EQ(tree_.Item(1).Text, "   7 : " + std::string(248, 't'));
}

TEST_F(TreeTest, EmptyIndexGivesNoItems) {
  Load({{7, 0}, {8, 7}});
  log_.SetTree(tree_, false, false);
  ASSERT_EQ(tree_.Count(), 2);
  TLogMess empty;
  empty.SetTree(tree_, true, true);
  EXPECT_EQ(tree_.Count(), 0);
}

// Random boards, with repeated message numbers (a board visited twice) and
// replies to earlier, later and missing numbers: the same tree as the plain
// construction.
TEST_F(TreeTest, MatchesThePlainConstruction) {
  std::mt19937 rng(11);
  int maxLevel = 0;
  for (int round = 0; round < 60; ++round) {
    int n = 1 + static_cast<int>(rng() % (round < 50 ? 60 : 1500));
    int range = 1 + static_cast<int>(rng() % (n + 5));
    bool chains = round >= 55;  // long reply chains: deep trees, repeated numbers in one thread
    std::vector<std::pair<int, int>> messes;
    for (int i = 0; i < n; ++i) {
      int no = 1 + static_cast<int>(rng() % range);
      int res = rng() % 4 == 0 ? 0 : static_cast<int>(rng() % (range + 2));
      if (chains) {
        no = 1 + (i * 7) % range;
        res = i == 0 ? 0 : rng() % 8 ? messes.back().first : static_cast<int>(rng() % range);
      }
      messes.emplace_back(no, res);
    }
    Load(messes);
    log_.SetTree(tree_, false, false);
    std::vector<RefItem> want = ReferenceTree(*log_.Board);
    ASSERT_EQ(tree_.Count(), static_cast<int>(want.size()));
    for (std::size_t i = 0; i < want.size(); ++i) {
      const auto& it = tree_.Items()[i];
      ASSERT_EQ(it.Mess, want[i].Mess) << "round " << round << " item " << i + 1;
      ASSERT_EQ(it.Parent, want[i].Parent + 1) << "round " << round << " item " << i + 1;
      ASSERT_EQ(it.Level, want[i].Level);
      maxLevel = std::max(maxLevel, it.Level);
    }
  }
  EXPECT_GT(maxLevel, 50);
}

}  // namespace
