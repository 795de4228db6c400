// Postings that a log can hold and that the format allows: a header
// repeated among the rows, check rows posted twice, losses that the block
// sizes place, a damaged volume among others, the empty last volume, an
// empty one-volume set, NUL bytes in a name, a file posted twice. Each
// restores as the format says, and the list and the report agree with it.
#include <gtest/gtest.h>

#include <set>

#include "ish_encoder.h"
#include "ish_test_util.h"

using ishtest::DecodeAll;
using ishtest::DropRows;
using ishtest::Names;
using ishtest::ReadSample;
using ishtest::RowPlace;
using ishtest::Sample;
using ishtest::SplitLines;
using testsupport::ReadFile;
using testsupport::TempDir;
using testsupport::WriteFile;
using Strings = std::vector<std::string>;

namespace {

// The text with `insert` put after the line of the given row.
std::string InsertAfter(const std::string& text, int type, RowPlace after, const std::string& insert) {
  auto lines = SplitLines(text);
  // RowPlaces gives one entry per line, so lines and places share the index i. When no line has
  // the wanted place, the text comes back unchanged.
  auto places = ishtest::RowPlaces(text, type);
  std::string out;
  for (std::size_t i = 0; i < lines.size(); ++i) {
    out += lines[i];
    if (places[i] == after) out += insert;
  }
  return out;
}

// The line of a row (as it stands in the text).
std::string LineOf(const std::string& text, int type, RowPlace place) {
  auto lines = SplitLines(text);
  auto places = ishtest::RowPlaces(text, type);
  for (std::size_t i = 0; i < lines.size(); ++i)
    if (places[i] == place) return lines[i];
  // No row at that place gives an empty string; a match is returned with its line end, so it can
  // be inserted as it is.
  return {};
}

struct Outcome {
  std::uint16_t code;
  std::string report;
};

// IshEx with " /a" on the text, written into a file, into dest.
Outcome Restore(const std::string& text, const std::string& dest) {
  // The log gets a directory of its own, so that Names on dest sees only what the restore left
  // there.
  TempDir in;
  WriteFile(in.file("in.log"), text);
  std::string line = "/s " + in.file("in.log") + " /f=" + dest + " /a";
  char report[1000];
  std::uint16_t code = IshEx(0, line.c_str(), report, sizeof report);
  return {code, report};
}

struct Listing {
  int count;
  std::string text;
};
Listing List(const std::string& text) {
  TempDir in;
  WriteFile(in.file("in.log"), text);
  char list[1000];
  int n = IshFileList(in.file("in.log").c_str(), list, sizeof list);
  return {n, list};
}

// The closing CR LF matters: what is appended next must start on a line of its own, or its first
// line would run into this text.
const std::string kBetween = "a line of another message between the rows, long enough to be looked at\r\n";

}  // namespace

TEST(IshConformance, AHeaderRepeatedAmongTheRowsIsSkipped) {
  const std::string ish = ReadSample("gen/7/r4000.ish");
  const std::string bin = ReadSample("gen/r4000.bin");
  const std::string header = SplitLines(ish)[1];
  // A jis7 block ends with row 63, so the three places are among the data rows of block 1, between
  // the two blocks, and after the first row of block 2.
  for (RowPlace after : {RowPlace{1, 30}, RowPlace{1, 63}, RowPlace{2, 1}}) {
    SCOPED_TRACE("header after block " + std::to_string(after.block) + " row " + std::to_string(after.seq));
    const std::string text = InsertAfter(ish, ish::kJis7, after, kBetween + header + header);
    TempDir out;
    Outcome r = Restore(text, out.path());
    EXPECT_EQ(r.code, ISH_OK);
    EXPECT_EQ(r.report, "r4000.bin\t0000\n");
    EXPECT_EQ(Names(out.path()), Strings{"r4000.bin"});
    EXPECT_TRUE(ReadFile(out.file("r4000.bin")) == bin);
    Listing l = List(text);
    EXPECT_EQ(l.count, 1);
    EXPECT_EQ(l.text, "r4000.bin\t4000\t0\n");
  }
}

TEST(IshConformance, APostingCutShortAndPostedAgainWholeRestoresFromTheWholeOne) {
  const std::string ish = ReadSample("gen/7/r4000.ish");
  const auto lines = SplitLines(ish);
  for (std::size_t cut : {std::size_t{20}, std::size_t{66}, lines.size() - 2}) {
    SCOPED_TRACE("cut after line " + std::to_string(cut));
    std::string text;
    for (std::size_t i = 0; i < cut; ++i) text += lines[i];
    // The cut posting comes first, so its unfinished state must not carry over to the whole one
    // behind it, nor give a report line of its own.
    text += kBetween + ish;
    TempDir out;
    Outcome r = Restore(text, out.path());
    EXPECT_EQ(r.code, ISH_OK);
    EXPECT_EQ(r.report, "r4000.bin\t0000\n");
    EXPECT_TRUE(ReadFile(out.file("r4000.bin")) == ReadSample("gen/r4000.bin"));
  }
}

TEST(IshConformance, ARowPostedTwiceRunningIsIgnoredWhateverItsKind) {
  // jis7: L = 63, the vertical row 61, the diagonal row 63. r3600's last
  // block has one data row, r4000's seven.
  struct Case {
    const char* sample;
    RowPlace row;
  } cases[] = {{"r4000", {1, 63}}, {"r4000", {1, 61}}, {"r4000", {2, 61}}, {"r4000", {1, 5}},
               {"r3600", {1, 63}}, {"r3600", {2, 61}}, {"r3600", {2, 63}}, {"r3600", {2, 1}}};
  for (const Case& c : cases) {
    SCOPED_TRACE(std::string(c.sample) + " row " + std::to_string(c.row.block) + "/" + std::to_string(c.row.seq));
    const std::string ish = ReadSample(std::string("gen/7/") + c.sample + ".ish");
    // The copy goes directly behind its original, so the same line stands twice running. For
    // r3600, the 3600 bytes and two more fill 60 rows of 60 and spill 2 bytes into the single data
    // row of block 2.
    auto files = DecodeAll(InsertAfter(ish, ish::kJis7, c.row, LineOf(ish, ish::kJis7, c.row)));
    ASSERT_EQ(files.size(), 1u);
    EXPECT_EQ(files[0].result, ish::Result::kOk);
    EXPECT_TRUE(files[0].data == ReadSample(std::string("gen/") + c.sample + ".bin"));
  }
}

TEST(IshConformance, UpToTwoLostRowsOfEveryBlockArePlacedByTheBlockSizes) {
  // A short last block of one (r3600) or two (r3661) data rows that lost
  // all of them, after a block that lost its check rows: the sizes tell
  // the blocks apart. Every choice of at most two of the listed rows of
  // each block.
  struct Sample {
    const char* name;
    std::vector<int> lastBlock;
  } samples[] = {{"r3600", {1, 61, 63}}, {"r3661", {1, 2, 61, 63}}};
  // First, middle and last data row, then both check rows. Number 62 is absent because no row
  // carries L - 1.
  const std::vector<int> firstBlock = {1, 30, 60, 61, 63};
  // Builds the empty choice, the single rows and the pairs, with j starting past i so that no pair
  // comes twice. Five rows give 1 + 5 + 10 = 16 choices and the three of r3600 give 7, so r3600 is
  // decoded 16 * 7 = 112 times.
  auto choices = [](const std::vector<int>& rows) {
    std::vector<std::vector<int>> out = {{}};
    for (std::size_t i = 0; i < rows.size(); ++i) {
      out.push_back({rows[i]});
      for (std::size_t j = i + 1; j < rows.size(); ++j) out.push_back({rows[i], rows[j]});
    }
    return out;
  };
  for (const Sample& s : samples) {
    const std::string ish = ReadSample(std::string("gen/7/") + s.name + ".ish");
    const std::string bin = ReadSample(std::string("gen/") + s.name + ".bin");
    std::vector<std::string> failed;
    for (const auto& a : choices(firstBlock))
      for (const auto& b : choices(s.lastBlock)) {
        std::vector<RowPlace> drop;
        std::string what = s.name;
        for (int r : a) drop.push_back({1, r}), what += " 1/" + std::to_string(r);
        for (int r : b) drop.push_back({2, r}), what += " 2/" + std::to_string(r);
        auto files = DecodeAll(DropRows(ish, ish::kJis7, drop));
        if (files.size() != 1 || files[0].result != ish::Result::kOk || files[0].data != bin) failed.push_back(what);
      }
    EXPECT_EQ(failed, Strings{});
  }
}

TEST(IshConformance, ADamagedVolumeKeepsItsCodeWhenMoreVolumesFollow) {
  // The two check rows can make up for two lost rows of a block; the third loss puts block 1 of
  // this volume beyond repair.
  const std::string damaged = DropRows(ReadSample("mv/big.i02"), ish::kJis7, {{1, 1}, {1, 2}, {1, 3}});
  // With just volumes 2 and 3 the set is incomplete as well, which by itself is reported as 8007.
  // The block error 8002 has to win in both orders.
  for (const std::string& text : {damaged + ReadSample("mv/big.i03"), ReadSample("mv/big.i03") + damaged}) {
    TempDir out;
    Outcome r = Restore(text, out.path());
    EXPECT_EQ(r.code, ISH_ERR_BLOCK);
    EXPECT_EQ(r.report, "big.bin\t8002\n");
  }
}

TEST(IshConformance, TheEmptyLastVolumeIsAVolumeOfItsSet) {
  std::string data(2 * 3598, '\0');
  // Byte i of the second volume differs from byte i of the first by 112 or 113 modulo 256 (3598 *
  // 7 plus 14 or 15), so volumes joined in the wrong order would change the file.
  for (std::size_t i = 0; i < data.size(); ++i) data[i] = static_cast<char>(i * 7 + i / 251);
  ish::EncodeOptions o;
  o.name = "EVEN";
  o.perVolume = 3598;
  o.emptyLastVolume = true;
  auto vols = ish::Encode(data, o);
  ASSERT_EQ(vols.size(), 3u);
  TempDir in, out;
  WriteFile(in.file("v3"), vols[2]);
  EXPECT_EQ(IshCheckArchive(in.file("v3").c_str(), 1), 1);
  // The qualified Restore takes the path of a log, while the one in this file takes its text. The
  // empty volume alone must already open the set.
  EXPECT_EQ(ishtest::Restore(in.file("v3"), out.path()), ISH_ERR_INCOMPLETE);
  EXPECT_EQ(Names(out.path()).size(), 2u);  // the part file and its record
  // The volumes arrive in separate calls with the same directory, whose part file and record carry
  // the state from one call to the next. The call that completes the set turns the code to ISH_OK
  // and leaves only the finished file.
  EXPECT_EQ(Restore(vols[0], out.path()).code, ISH_ERR_INCOMPLETE);
  EXPECT_EQ(Restore(vols[1], out.path()).code, ISH_OK);
  EXPECT_EQ(Names(out.path()), Strings{"EVEN.BIN"});
  EXPECT_TRUE(ReadFile(out.file("EVEN.BIN")) == data);

  TempDir all;
  Outcome r = Restore(vols[2] + vols[0] + vols[1], all.path());
  EXPECT_EQ(r.code, ISH_OK);
  EXPECT_EQ(r.report, "EVEN.BIN\t0000\n");
  EXPECT_TRUE(ReadFile(all.file("EVEN.BIN")) == data);
}

TEST(IshConformance, AnEmptyFileRestoresAlsoAsASetOfOneVolume) {
  for (std::uint32_t perVolume : {0u, 3598u}) {
    SCOPED_TRACE(perVolume);
    ish::EncodeOptions o;
    o.name = "EMPTY";
    o.perVolume = perVolume;
    auto vols = ish::Encode("", o);
    ASSERT_EQ(vols.size(), 1u);
    TempDir out;
    Outcome r = Restore(vols[0], out.path());
    EXPECT_EQ(r.code, ISH_OK);
    EXPECT_EQ(r.report, "EMPTY.BIN\t0000\n");
    EXPECT_EQ(Names(out.path()), Strings{"EMPTY.BIN"});
    EXPECT_EQ(ReadFile(out.file("EMPTY.BIN")), "");
  }
}

TEST(IshConformance, NulBytesOfANameAreEscapedWhereverTheNameIsShownOrUsed) {
  ish::EncodeOptions withNul, plain;
  // The length is given because a string built from the bare literal would end at the NUL and lose
  // it.
  withNul.name = std::string("AB\0", 3);
  withNul.ext = std::string("T\0", 2);
  plain.name = "AB";
  plain.ext = "T";
  // The two names differ only by their NULs. Were these dropped, both files would be called AB.T
  // and collide in the directory.
  const std::string text = ish::Encode("payload", withNul)[0] + ish::Encode("payload", plain)[0];
  TempDir out;
  Outcome r = Restore(text, out.path());
  EXPECT_EQ(r.code, ISH_OK);
  EXPECT_EQ(r.report, "AB%00.T%00\t0000\nAB.T\t0000\n");
  EXPECT_EQ(Names(out.path()), (Strings{"AB%00.T%00", "AB.T"}));
  Listing l = List(text);
  EXPECT_EQ(l.count, 2);
  EXPECT_EQ(l.text, "AB%00.T%00\t7\t0\nAB.T\t7\t0\n");
}

TEST(IshConformance, AFilePostedTwiceIsListedAndReportedOnce) {
  const std::string small = ReadSample("gen/7/r59.ish");
  const std::string vol = ReadSample("mv/big.i02");
  const std::string cut = small.substr(0, small.size() / 2);
  // Volume 2 posted twice still counts as one volume, so the set stays incomplete with 8007, and
  // the list has a single entry for it.
  struct Case {
    const char* what;
    std::string text;
    std::uint16_t code;
    std::string report, list;
  } cases[] = {
      {"file twice", small + kBetween + small, ISH_OK, "r59.bin\t0000\n", "r59.bin\t59\t0\n"},
      {"cut, then whole", cut + kBetween + small, ISH_OK, "r59.bin\t0000\n", "r59.bin\t59\t0\n"},
      {"volume twice", vol + kBetween + vol, ISH_ERR_INCOMPLETE, "big.bin\t8007\n", "big.bin\t100000\t2\n"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    TempDir out;
    Outcome r = Restore(c.text, out.path());
    EXPECT_EQ(r.code, c.code);
    EXPECT_EQ(r.report, c.report);
    Listing l = List(c.text);
    EXPECT_EQ(l.count, 1);
    EXPECT_EQ(l.text, c.list);
  }
}
