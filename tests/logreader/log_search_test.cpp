#include "logreader/log_search.h"

#include <gtest/gtest.h>
#include <sys/stat.h>

#include <algorithm>
#include <cstdio>
#include <string>
#include <tuple>
#include <vector>

#include "log_fixtures.h"
#include "logreader/log_index.h"
#include "test_support.h"
#include "text/errors.h"

namespace {

using logreader::FindCp932;
using logreader::TLogMess;
using logreader::TMessTag;
using logreader::TLogSearch;
using logreader::TSearchHit;
using logreader::TSearchQuery;
using testsupport::CrLf;
using testsupport::J;
constexpr auto npos = std::string_view::npos;

TEST(FindCp932Test, MatchesWholeCharactersOnly) {
  // 検 = 8C 9F, 索 = 8D F5: the trail byte of 検 and the lead byte of 索
  // spell the character 9F 8D, which is not in the text.
  const std::string pair = "\x9f\x8d";
  struct Case {
    std::string hay, needle;
    bool ignoreCase;
    std::size_t want;
  } cases[] = {
      {J("検索"), pair, false, npos},
      {J("検索") + pair, pair, false, 4},
      {J("ア"), "A", true, npos},                  // ア = 83 41: 'A' is its trail byte
      {J("アA"), "a", true, 2},
      {"\x83\x61", "\x83\x41", true, npos},         // trail bytes never fold
      {J("Ａ"), "a", true, npos},                  // full-width letters match exactly
      {"say Hello", "hello", true, 4},
      {"say Hello", "hello", false, npos},
      {J("検"), "\x8c", false, npos},                // a lead byte alone ends inside a character
      {"ab\x8c", "\x8c", false, 2},                  // ... unless the text ends with it too
      {J("ｱｲ検索"), J("索"), false, 4},            // half-width kana are one byte each
      {"abc", "", false, npos},
  };
  for (const auto& c : cases)
    EXPECT_EQ(FindCp932(c.hay, c.needle, c.ignoreCase), c.want) << c.hay << " / " << c.needle;
}

class LogSearchTest : public ::testing::Test {
 protected:
  testsupport::TempDir dir_;
  std::string path_ = dir_.file("t.log");
  TLogMess log_;

  void Load(const std::string& bytes) {
    testsupport::WriteFile(path_, bytes);
    ASSERT_EQ(log_.LoadLog(path_), TLogMess::LoadResult::Indexed);
  }
  std::vector<TSearchHit> Find(TSearchQuery q, std::size_t step = 0) {
    std::vector<TSearchHit> hits;
    TLogSearch s(log_, std::move(q), [&](const TSearchHit& h) { hits.push_back(h); });
    if (step == 0) {
      s.Run();
    } else {
      while (!s.Step(step)) {
      }
    }
    EXPECT_EQ(s.HitCount(), static_cast<int>(hits.size()));
    return hits;
  }
  static TSearchQuery Q(std::string text, unsigned fields = logreader::sfAll, bool whole = true) {
    TSearchQuery q;
    q.Text = std::move(text);
    q.Fields = fields;
    q.WholeLog = whole;
    return q;
  }
  // Board number and message number of each hit.
  std::vector<std::pair<int, int>> Numbers(const std::vector<TSearchHit>& hits) const {
    std::vector<std::pair<int, int>> out;
    for (const auto& h : hits) {
      const auto& b = *log_.Boards[static_cast<std::size_t>(h.BoardIndex)];
      out.emplace_back(b.BoardNo, b.Messes[static_cast<std::size_t>(h.MessIndex)].MessNo);
    }
    return out;
  }
};

using fixture::Head;
using fixture::Section;
using fixture::Title;

// Board 2 comes first in the log, board 1 after it, board 2 again.
std::string ThreeMessages() {
  return CrLf({"banner", Head(10, "AB00001", J("たろう")), Section(2), Title("first"), "plain text",
               J("needle は三行目"), "shown last", "not shown: the line before MAIN", "MAIN>",
               Head(20, "CD00002", "hanako"), Section(1), Title("needle in title"), "body",
               "unshown", Head(11, "EF00003", "jiro"), Section(2), Title("third"),
               std::string(250, 'x') + "needle", "NEEDLE fits", "tail", "MAIN>"});
}

TEST_F(LogSearchTest, FieldsAndShownLinesOnly) {
  Load(ThreeMessages());
  // Log order; the text of message 11 matches in its second line (the first
  // has the word past byte 255), in either case.
  auto hits = Find(Q("needle"));
  EXPECT_EQ(Numbers(hits), (std::vector<std::pair<int, int>>{{2, 10}, {1, 20}, {2, 11}}));
  ASSERT_EQ(hits.size(), 3u);
  EXPECT_EQ(hits[0].Field, logreader::sfText);
  EXPECT_EQ(hits[0].Line, J("needle は三行目"));
  EXPECT_EQ(hits[0].LineNo, 6);
  EXPECT_EQ(hits[1].Field, logreader::sfTitle);
  EXPECT_EQ(hits[1].Line, "needle in title");
  EXPECT_EQ(hits[2].Line, "NEEDLE fits");
  EXPECT_EQ(hits[2].MatchPos, 0u);

  // Case counts: message 11's match is gone.
  auto exact = Q("needle");
  exact.IgnoreCase = false;
  EXPECT_EQ(Numbers(Find(exact)), (std::vector<std::pair<int, int>>{{2, 10}, {1, 20}}));
  // The text only: the title of message 20 is not text.
  EXPECT_EQ(Numbers(Find(Q("needle", logreader::sfText))), (std::vector<std::pair<int, int>>{{2, 10}, {2, 11}}));
  // The sender: ID and handle, marked where they match.
  hits = Find(Q(J("ろう"), logreader::sfSender));
  ASSERT_EQ(hits.size(), 1u);
  EXPECT_EQ(hits[0].Line, "AB00001 " + J("たろう"));
  EXPECT_EQ(hits[0].MatchPos, 10u);
  EXPECT_TRUE(Find(Q(J("ろう"), logreader::sfTitle | logreader::sfText)).empty());
  // The header block is no text, and neither is the line before the next
  // header or prompt (it is not shown either).
  EXPECT_TRUE(Find(Q("first", logreader::sfText)).empty());
  EXPECT_TRUE(Find(Q("Section", logreader::sfText)).empty());
  EXPECT_TRUE(Find(Q("not shown")).empty());
  EXPECT_TRUE(Find(Q("unshown")).empty());
  EXPECT_EQ(Find(Q("shown last")).size(), 1u);
}

TEST_F(LogSearchTest, CurrentBoardOnly) {
  Load(ThreeMessages());
  ASSERT_TRUE(log_.SetBoard(1));  // board 2 (boards are sorted by number)
  EXPECT_EQ(Numbers(Find(Q("needle", logreader::sfAll, false))),
            (std::vector<std::pair<int, int>>{{2, 10}, {2, 11}}));
  ASSERT_TRUE(log_.SetBoard(0));
  EXPECT_EQ(Numbers(Find(Q("needle", logreader::sfAll, false))), (std::vector<std::pair<int, int>>{{1, 20}}));
}

TEST_F(LogSearchTest, TextsThatCannotMatchEndAtOnce) {
  Load(ThreeMessages());
  for (std::string t : {std::string(), std::string("a\rb"), std::string("x\n"), std::string(256, 'x')}) {
    TLogSearch s(log_, Q(t), nullptr);
    EXPECT_TRUE(s.Finished());
    EXPECT_TRUE(s.Step(1));
  }
}

TEST_F(LogSearchTest, StoppedFromTheCallback) {
  Load(ThreeMessages());
  int calls = 0;
  TLogSearch* self = nullptr;
  TLogSearch s(log_, Q("needle"), [&](const TSearchHit&) {
    ++calls;
    self->Stop();
  });
  self = &s;
  s.Run();
  EXPECT_EQ(calls, 1);
  EXPECT_TRUE(s.Stopped());
  EXPECT_EQ(s.HitCount(), 1);
}

TEST_F(LogSearchTest, RemovedLogFailsToStart) {
  Load(ThreeMessages());
  std::remove(path_.c_str());
  EXPECT_THROW(TLogSearch(log_, Q("needle"), nullptr), text::InOutError);
  // Titles and senders alone need no file.
  EXPECT_EQ(Find(Q("needle", logreader::sfTitle)).size(), 1u);
  // A named pipe in the log's place is refused at once, never waited on.
  ASSERT_EQ(::mkfifo(path_.c_str(), 0600), 0);
  EXPECT_THROW(TLogSearch(log_, Q("needle"), nullptr), text::InOutError);
  std::remove(path_.c_str());
}

// A message far longer than one read of the log, with the text straddling
// the reads: found, and in the same line as the shown text gives it.
TEST_F(LogSearchTest, MessageLongerThanOneRead) {
  std::string body;
  const std::string filler(70, 'f');
  while (body.size() < (std::size_t{9} << 20)) body += filler + "\r\n";
  // Put the word across the first read's end (4 MiB from the header) and
  // near the message's end.
  std::string head = CrLf({Head(1), Section(3), Title("t")});
  const std::size_t target = (std::size_t{4} << 20) - 2 - head.size();
  const std::size_t at = target - target % 72, col = target % 72;
  ASSERT_LE(col, 66u);
  body.replace(at + col, 4, J("検索"));
  body.replace(body.size() - 72 * 3, 4, "ZZZZ");
  Load(head + body + CrLf({"last line", "MAIN>"}));
  for (std::size_t step : {std::size_t{0}, std::size_t{100000}}) {
    auto hits = Find(Q(J("検索")), step);
    ASSERT_EQ(hits.size(), 1u);
    EXPECT_EQ(hits[0].LineNo, 4 + static_cast<std::int64_t>(at / 72));
    EXPECT_EQ(hits[0].MatchPos, col);
    hits = Find(Q("zzzz"), step);
    ASSERT_EQ(hits.size(), 1u);
    EXPECT_EQ(hits[0].Line.substr(0, 4), "ZZZZ");
  }
}

// Random logs of every kind of line (CR alone, lone LFs, long lines,
// Ctrl-Z): the search finds exactly the messages whose shown text, read
// back line by line, holds the text, whatever the step size.
TEST_F(LogSearchTest, AgreesWithTheShownText) {
  fixture::Generator gen(7);
  const std::vector<std::tuple<std::string, bool>> needles = {
      {"abc", false}, {"ABC", true}, {J("検"), false}, {J("テスト"), false}, {"LL" + J("こ"), false},
      {"\x9f\x8d", false}, {J("ですね") + "F", true}};
  int compared = 0, found = 0;
  for (int round = 0; round < 200; ++round) {
    testsupport::WriteFile(path_, gen.Log(80, round % 2 == 0));
    try {
      if (log_.LoadLog(path_) != TLogMess::LoadResult::Indexed) continue;
    } catch (const text::ConvertError&) {
      continue;
    }
    for (const auto& [needle, ic] : needles) {
      std::vector<std::pair<int, int>> want;
      std::vector<std::string> wantLines;
      for (int b = 0; b < log_.BoardCount; ++b) {
        log_.SetBoard(b);
        for (int m = 0; m < log_.Board->Count(); ++m) {
          log_.SelectMess(m);
          std::vector<std::string> lines;
          log_.GetMessText(lines);
          for (std::size_t i = 3; i < lines.size(); ++i) {
            if (FindCp932(lines[i], needle, ic) != npos) {
              want.emplace_back(b, m);
              wantLines.push_back(lines[i]);
              break;
            }
          }
        }
      }
      TSearchQuery q = Q(needle, logreader::sfText);
      q.IgnoreCase = ic;
      for (std::size_t step : {std::size_t{0}, std::size_t{7}}) {
        std::vector<std::pair<int, int>> got;
        std::vector<std::string> gotLines;
        for (const auto& h : Find(q, step)) {
          got.emplace_back(h.BoardIndex, h.MessIndex);
          gotLines.push_back(h.Line);
        }
        std::sort(got.begin(), got.end());
        std::vector<std::pair<int, int>> sortedWant = want;
        std::sort(sortedWant.begin(), sortedWant.end());
        EXPECT_EQ(got, sortedWant) << "round " << round << " needle " << needle;
        std::sort(gotLines.begin(), gotLines.end());
        std::vector<std::string> sortedLines = wantLines;
        std::sort(sortedLines.begin(), sortedLines.end());
        EXPECT_EQ(gotLines, sortedLines);
      }
      ++compared;
      found += static_cast<int>(want.size());
    }
  }
  EXPECT_GT(compared, 100);
  EXPECT_GT(found, 50);
}

// Every field, the whole log and one board: the hits, their fields, lines,
// positions and order are those of reading the messages in the order they
// stand in the log, each the sender, the title and then the shown text.
TEST_F(LogSearchTest, FieldsAndScopeAgreeWithTheMessagesInLogOrder) {
  fixture::Generator gen(11);
  const std::vector<std::tuple<std::string, bool>> needles = {
      {"id3", true}, {"ID1 " + J("はんど"), false}, {J("どる2"), false}, {"abc", true},
      {J("検索"), false}, {"RE:(1", true}, {" ", false}, {"\x82", false}};
  struct Want {
    int board, mess;
    unsigned field;
    std::string line;
    std::size_t pos;
    std::int64_t lineNo;
    bool operator==(const Want&) const = default;
  };
  int compared = 0, fieldHits = 0;
  for (int round = 0; round < 400; ++round) {
    testsupport::WriteFile(path_, gen.Log(80, round % 2 == 0));
    try {
      if (log_.LoadLog(path_) != TLogMess::LoadResult::Indexed) continue;
    } catch (const text::ConvertError&) {
      continue;
    }
    std::vector<std::pair<int, int>> inOrder;
    for (int b = 0; b < log_.BoardCount; ++b)
      for (int m = 0; m < log_.Boards[static_cast<std::size_t>(b)]->Count(); ++m) inOrder.emplace_back(b, m);
    std::stable_sort(inOrder.begin(), inOrder.end(), [&](auto x, auto y) {
      return log_.Boards[static_cast<std::size_t>(x.first)]->Messes[static_cast<std::size_t>(x.second)].FirstOffset <
             log_.Boards[static_cast<std::size_t>(y.first)]->Messes[static_cast<std::size_t>(y.second)].FirstOffset;
    });
    for (const auto& [needle, ic] : needles) {
      std::vector<Want> want;
      for (auto [b, m] : inOrder) {
        log_.SetBoard(b);
        log_.SelectMess(m);
        const TMessTag& mess = *log_.Mess;
        const std::string sender = std::string(mess.ID()) + " " + std::string(mess.Handle());
        if (auto p = FindCp932(sender, needle, ic); p != npos) {
          want.push_back({b, m, logreader::sfSender, sender, p, 0});
          continue;
        }
        if (auto p = FindCp932(mess.Title(), needle, ic); p != npos) {
          want.push_back({b, m, logreader::sfTitle, std::string(mess.Title()), p, 0});
          continue;
        }
        std::vector<std::string> lines;
        log_.GetMessText(lines);
        for (std::size_t i = 3; i < lines.size(); ++i) {
          if (auto p = FindCp932(lines[i], needle, ic); p != npos) {
            want.push_back({b, m, logreader::sfText, lines[i], p, mess.FirstLine + static_cast<std::int64_t>(i)});
            break;
          }
        }
      }
      for (int scope = -1; scope < std::min(log_.BoardCount, 3); ++scope) {
        std::vector<Want> expect;
        for (const auto& w : want)
          if (scope < 0 || w.board == scope) expect.push_back(w);
        if (scope >= 0) log_.SetBoard(scope);
        TSearchQuery q = Q(needle, logreader::sfAll, scope < 0);
        q.IgnoreCase = ic;
        for (std::size_t step : {std::size_t{0}, std::size_t{5}}) {
          std::vector<Want> got;
          for (const auto& h : Find(q, step))
            got.push_back({h.BoardIndex, h.MessIndex, h.Field, h.Line, h.MatchPos, h.LineNo});
          ASSERT_EQ(got.size(), expect.size()) << "round " << round << " needle " << needle << " scope " << scope;
          for (std::size_t i = 0; i < got.size(); ++i) EXPECT_TRUE(got[i] == expect[i]) << "hit " << i << " round " << round;
        }
      }
      ++compared;
      for (const auto& w : want) fieldHits += w.field != logreader::sfText;
    }
  }
  EXPECT_GT(compared, 80);
  EXPECT_GT(fieldHits, 50);
}

}  // namespace
