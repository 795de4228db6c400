// The decoder core in memory: checksums, block repair, what ends a file.
#include <gtest/gtest.h>

#include <cstring>
#include <memory>
#include <random>

#include "ish_encoder.h"
#include "ish_test_util.h"

using ishtest::DecodeAll;
using ishtest::DropRows;
using ishtest::ReadSample;
using ishtest::RowPlace;

// The nine digits are the usual check string for CRCs. Crc16 returns the bare remainder, 0x29B1
// here, and Crc16Final gives its complement, 0xD64E.
TEST(IshCodec, ChecksumsGiveTheirCheckValues) {
  const auto* p = reinterpret_cast<const std::uint8_t*>("123456789");
  EXPECT_EQ(ish::Crc16Final(ish::Crc16(p, 9)), 0xD64E);
  EXPECT_EQ(ish::Crc32(0, p, 9), 0xCBF43926u);
  EXPECT_EQ(ish::Crc32(ish::Crc32(0, p, 4), p + 4, 5), 0xCBF43926u);  // chained
  // Long runs (folded 64 and 16 bytes at a time) against a byte-wise CRC.
  std::string data(5000, '\0');
  for (std::size_t i = 0; i < data.size(); ++i) data[i] = static_cast<char>(i * 193 + (i >> 5));
  // Works bit by bit with the reflected polynomial, lowest bit first. The start value of all ones
  // and the final complement are included, so the result compares with a finished Crc32.
  auto slow = [](const std::string& d, std::size_t n) {
    std::uint32_t c = 0xFFFFFFFFu;
    for (std::size_t i = 0; i < n; ++i) {
      c ^= static_cast<unsigned char>(d[i]);
      for (int b = 0; b < 8; ++b) c = (c & 1) ? (c >> 1) ^ 0xEDB88320u : c >> 1;
    }
    return ~c;
  };
  // This one goes highest bit first and leaves out the final complement, because it stands against
  // Crc16 before Crc16Final. The masks keep c within 16 bits.
  auto slow16 = [](const std::string& d, std::size_t n) {
    unsigned c = 0xFFFF;
    for (std::size_t i = 0; i < n; ++i) {
      c ^= static_cast<unsigned char>(d[i]) << 8;
      for (int b = 0; b < 8; ++b) c = (c & 0x8000) ? ((c << 1) ^ 0x1021) & 0xFFFF : (c << 1) & 0xFFFF;
    }
    return static_cast<std::uint16_t>(c);
  };
  for (std::size_t n : {63, 64, 65, 79, 80, 127, 128, 200, 255, 256, 257, 300, 1000, 4999, 5000}) {
    const auto* q = reinterpret_cast<const std::uint8_t*>(data.data());
    EXPECT_EQ(ish::Crc32(0, q, n), slow(data, n)) << n;
    // Chaining two parts must give the same value as one run. For n = 200 the parts are 66 and 134
    // bytes, so neither is a multiple of 16 and both leave a tail after the folding.
    EXPECT_EQ(ish::Crc32(ish::Crc32(0, q, n / 3), q + n / 3, n - n / 3), slow(data, n)) << n;
    EXPECT_EQ(ish::Crc16(q, n), slow16(data, n)) << n;
    EXPECT_EQ(ish::Crc16(q + n / 3, n - n / 3, ish::Crc16(q, n / 3)), slow16(data, n)) << n;
  }
}

// Symbolic rows of block 1: its last data row, the vertical and the
// diagonal check row.
constexpr int kLast = -1, kVert = -2, kDiag = -3;

// Turns a symbolic row into its number and passes positive ones through. With L = 63, kVert gives
// 61 and kDiag 63; kLast depends on the file, so the caller hands in lastData.
int Seq(int sym, int type, int lastData) {
  int L = ish::RowLength(type);
  return sym == kLast ? lastData : sym == kVert ? L - 2 : sym == kDiag ? L : sym;
}

// The number of data rows in block 1 of a sample.
int DataRowsOfFirstBlock(const std::string& bin, int type) {
  // N is both the data bytes in a row and the data rows of a full block. The file's bytes and two
  // more are rounded up to rows: r4000 in jis7 gives 4002 / 60, rounded up to 67, and block 1
  // takes 60 of them.
  int N = ish::RowLength(type) - 3;
  long rows = (static_cast<long>(bin.size()) + 2 + N - 1) / N;
  return static_cast<int>(std::min<long>(rows, N));
}

TEST(IshRepair, UpToTwoLostRowsOfABlockAreRebuiltInEveryEncoding) {
  const std::vector<std::vector<int>> losses = {
      {1}, {kLast}, {1, 2}, {1, kLast}, {2, kVert}, {kLast, kDiag}, {kVert, kDiag}, {5, 37}};
  std::string bin = ReadSample("gen/r4000.bin");
  for (const auto& enc : ishtest::kEncodings) {
    std::string ish = ReadSample(std::string("gen/") + enc.dir + "/r4000.ish");
    int last = DataRowsOfFirstBlock(bin, enc.type);
    for (const auto& loss : losses) {
      std::vector<RowPlace> drop;
      for (int s : loss) drop.push_back({1, Seq(s, enc.type, last)});
      std::string damaged = DropRows(ish, enc.type, drop);
      SCOPED_TRACE(std::string(enc.dir) + " lost " + std::to_string(drop[0].seq) +
                   (drop.size() > 1 ? "," + std::to_string(drop[1].seq) : ""));
      // If no row were found to drop, the text would decode without repair and prove nothing; the
      // shorter length shows that something was removed.
      ASSERT_LT(damaged.size(), ish.size());
      auto files = DecodeAll(damaged);
      ASSERT_EQ(files.size(), 1u);
      EXPECT_EQ(files[0].result, ish::Result::kOk);
      EXPECT_TRUE(files[0].data == bin);
    }
  }
}

TEST(IshRepair, TwoLostRowsOfAShortLastBlockAndOfEveryBlockAtOnce) {
  // jis7 r4000: block 1 has 60 data rows, block 2 the other 7.
  std::string bin = ReadSample("gen/r4000.bin");
  std::string ish = ReadSample("gen/7/r4000.ish");
  for (const auto& drop : std::vector<std::vector<RowPlace>>{{{2, 1}, {2, 7}}, {{2, 7}, {2, 61}},
                                                            {{1, 60}, {1, 3}, {2, 6}, {2, 63}}}) {
    // The limit of two counts per block, so the last case may lose four rows. Row 7 of block 2 is
    // only partly used: 4002 - 66 * 60 = 42 bytes.
    auto files = DecodeAll(DropRows(ish, ish::kJis7, drop));
    ASSERT_EQ(files.size(), 1u);
    EXPECT_EQ(files[0].result, ish::Result::kOk);
    EXPECT_TRUE(files[0].data == bin);
  }
}

TEST(IshRepair, ThreeLostRowsOfABlockAreAnError) {
  std::string ish = ReadSample("gen/s/r4000.ish");
  // Lost check rows count like lost data rows: in the last case only one data row is gone, but so
  // are both rows it could be rebuilt from.
  for (const auto& loss : std::vector<std::vector<int>>{{1, 2, 3}, {1, 2, kDiag}, {1, kVert, kDiag}}) {
    std::vector<RowPlace> drop;
    for (int s : loss) drop.push_back({1, Seq(s, ish::kSjis, 58)});
    auto files = DecodeAll(DropRows(ish, ish::kSjis, drop));
    ASSERT_EQ(files.size(), 1u);
    EXPECT_EQ(files[0].result, ish::Result::kBadBlock);
  }
}

TEST(IshRepair, RowsRebuiltFromTheEncodersCheckRowsInBothDirections) {
  // The encoder computes the check rows from their definition; the decoder
  // must rebuild any pair from them (every pair of one block of jis8).
  std::string data(2000, '\0');
  for (std::size_t i = 0; i < data.size(); ++i) data[i] = static_cast<char>(i * 131 + 7);
  ish::EncodeOptions o;
  o.type = ish::kJis8;
  std::string ish = ish::Encode(data, o)[0];
  int L = ish::RowLength(ish::kJis8);
  int bad = 0;
  for (int a = 1; a <= L; ++a)
    for (int b = a + 1; b <= L; ++b) {
      if (a == L - 1 || b == L - 1) continue;  // no row has this number
      auto files = DecodeAll(DropRows(ish, ish::kJis8, {{1, a}, {1, b}}));
      bad += files.size() != 1 || files[0].result != ish::Result::kOk || files[0].data != data;
    }
  EXPECT_EQ(bad, 0);
}

TEST(IshDecoder, DataThatEndEarlyOrDoNotCheckAreNotSuccess) {
  std::string big = ReadSample("gen/7/r100000.ish");
  std::string other = ReadSample("gen/8/r4000.ish");
  ish::EncodeOptions bad;
  bad.badFileCrc = true;
  ish::EncodeOptions huge;
  std::string hugeText = ish::Encode(std::string(50000, 'x'), huge)[0];
  std::string headerOnly = hugeText.substr(0, hugeText.find('\n', hugeText.find('\n') + 1) + 1);
  // kTooBig stands for an input too short for the size in the header, kBadBlock for one that could
  // hold the data but lacks rows of a block. In the second case the broken file must not swallow
  // the one behind it.
  struct Case {
    const char* what;
    std::string input;
    std::vector<ish::Result> results;
  } cases[] = {
      {"cut near the end", big.substr(0, big.size() * 9 / 10), {ish::Result::kBadBlock}},
      {"cut, then another file", big.substr(0, big.size() * 9 / 10) + other, {ish::Result::kBadBlock, ish::Result::kOk}},
      {"cut in the middle: more data than the input holds", big.substr(0, big.size() / 2), {ish::Result::kTooBig}},
      {"file CRC-32 wrong", ish::Encode("some data", bad)[0], {ish::Result::kBadCrc}},
      {"header larger than the input", headerOnly, {ish::Result::kTooBig}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    auto files = DecodeAll(c.input);
    ASSERT_EQ(files.size(), c.results.size());
    for (std::size_t i = 0; i < files.size(); ++i) EXPECT_EQ(files[i].result, c.results[i]);
  }
}

// The decoder hands out both postings as files of their own; giving one line for a file posted
// twice is left to IshEx and IshFileList above it.
TEST(IshDecoder, HeaderRepeatsAreOneFileAndARepostIsAnother) {
  std::string ish = ReadSample("gen/n/r61.ish");
  auto files = DecodeAll(ish + "\r\nsome words of a message between the two posts of the file, long enough\r\n" + ish);
  ASSERT_EQ(files.size(), 2u);
  for (const auto& f : files) {
    EXPECT_EQ(f.result, ish::Result::kOk);
    EXPECT_EQ(f.name, "r61.bin");
  }
}

TEST(IshCodec, EncodingASamplesRowsGivesItsLinesAgainInEveryEncoding) {
  for (const auto& enc : ishtest::kEncodings) {
    SCOPED_TRACE(enc.dir);
    int rows = 0, differ = 0;
    for (std::string line : ishtest::SplitLines(ReadSample(std::string("gen/") + enc.dir + "/r4000.ish"))) {
      while (!line.empty() && (line.back() == '\n' || line.back() == '\r')) line.pop_back();
      std::uint8_t row[ish::kMaxRow], again[ish::kMaxChars];
      const auto* chars = reinterpret_cast<const std::uint8_t*>(line.data());
      // Only lines that have the full character count, decode and pass the row checksum are
      // compared. Their line ends were stripped first, because EncodeLine gives the characters
      // alone.
      if (line.size() != static_cast<std::size_t>(ish::LineChars(enc.type)) ||
          !ish::DecodeLine(enc.type, chars, line.size(), row) || !ish::RowCrcOk(row, ish::RowLength(enc.type)))
        continue;
      ++rows;
      int n = ish::EncodeLine(enc.type, row, again);
      differ += std::string(reinterpret_cast<const char*>(again), static_cast<std::size_t>(n)) != line;
    }
    // Guards against a filter that skips all lines, which would leave differ at 0 with nothing
    // compared.
    EXPECT_GE(rows, 60);
    EXPECT_EQ(differ, 0);
    // And a file of the encoder's decodes back.
    std::string data(5000, '\0');
    for (std::size_t i = 0; i < data.size(); ++i) data[i] = static_cast<char>(i * 89 + (i >> 7));
    ish::EncodeOptions o;
    o.type = enc.type;
    auto files = DecodeAll(ish::Encode(data, o)[0]);
    ASSERT_EQ(files.size(), 1u);
    EXPECT_EQ(files[0].result, ish::Result::kOk);
    EXPECT_TRUE(files[0].data == data);
  }
}

// The scan of an input read in pieces gives the events of the scan of the
// whole, wherever the pieces end: in a line, at its CR or LF, in a line
// longer than the buffer, at the input's end without a line end.
TEST(IshDecoder, AnInputReadInPiecesGivesTheEventsOfTheWholeInput) {
  const std::string big = ReadSample("gen/7/r100000.ish"), sjis = ReadSample("gen/s/r4000.ish");
  const std::string nonKana = ReadSample("gen/n/r61.ish"), jis8 = ReadSample("gen/8/r4000.ish");
  std::string dirty = jis8;  // rows with control bytes and blanks: cleaned first
  // The insertion points start at 200 and move on by 97, an odd step, so two blanks (at 200) and a
  // control byte (at 297) take turns.
  for (std::size_t at = 200; at + 3 < dirty.size(); at += 97) dirty.insert(at, at % 2 ? "\x01" : "  ");
  const std::string header = nonKana.substr(0, nonKana.find('\n', nonKana.find('\n') + 1) + 1);
  const std::string noise = "a line of a message, long enough to be looked at as a row or a header of a file\r\n";
  const struct {
    const char* what;
    std::string input;
  } inputs[] = {
      {"files and text", noise + big + noise + sjis + dirty + nonKana + noise},
      {"a long line and a header repeated among the rows",
       std::string(5000, 'x') + "\n" + nonKana.substr(0, nonKana.size() / 2) + header + nonKana.substr(nonKana.size() / 2)},
      {"cut short, then more data than the input holds, no line end at the end",
       big.substr(0, big.size() * 9 / 10) + sjis + big.substr(0, big.size() / 2) + nonKana.substr(0, nonKana.size() - 2)},
  };
  // The events as text; the scan stops at the third end when asked to.
  auto record = [](std::string& log, bool stopAtThird) {
    // The count is shared so that copies of the end event, which live on after record has
    // returned, keep one count. The log is held by reference instead, so the caller's string must
    // outlive the scan.
    auto ends = std::make_shared<int>(0);
    ish::Events ev;
    ev.begin = [&log](const ish::Header& h) {
      log += "begin " + h.Name() + "\n";
      return h.type != ish::kJis8;  // a file ignored
    };
    ev.data = [&log](const std::uint8_t* p, std::size_t n) {
      // The size is logged per call, so a scan in pieces must not only give the same bytes but
      // also hand them over in the same portions.
      log += "data " + std::to_string(n) + " " + std::string(reinterpret_cast<const char*>(p), n) + "\n";
      return true;
    };
    ev.end = [&log, ends, stopAtThird](const ish::Header& h, ish::Result r) {
      log += "end " + h.Name() + " " + std::to_string(static_cast<int>(r)) + "\n";
      return !(stopAtThird && ++*ends == 3);
    };
    return ev;
  };
  std::mt19937 rng(7);
  for (const auto& in : inputs)
    for (bool stop : {false, true}) {
      SCOPED_TRACE(std::string(in.what) + (stop ? ", stopped at the third file" : ""));
      std::string whole;
      ish::Scan(reinterpret_cast<const std::uint8_t*>(in.input.data()), in.input.size(), record(whole, stop));
      // Two empty logs would also be equal, so the reference has to hold at least one end event.
      ASSERT_NE(whole.find("end"), std::string::npos);
      for (std::size_t piece : {1, 2, 61, 80, 81, 1000, 65536}) {
        std::string log;
        std::size_t at = 0;
        const bool ok = ish::ScanRead(
            [&](std::uint8_t* p, std::size_t room) -> long {
              // A read gives 1 to 700 bytes, or fewer if room or input is short, so it can stop in
              // the middle of a line whatever the piece size. It returns 0 only once the input is
              // used up, which is how the scan learns of the end.
              const std::size_t n = std::min({room, in.input.size() - at, std::size_t{1} + rng() % 700});
              std::memcpy(p, in.input.data() + at, n);
              at += n;
              return static_cast<long>(n);
            },
            in.input.size(), record(log, stop), piece);
        EXPECT_TRUE(ok);
        EXPECT_TRUE(log == whole) << "pieces of " << piece;
      }
    }
  // A read that fails midway ends the scan there: the file being decoded
  // ends as cut short.
  std::string log;
  std::size_t at = 0;
  // The full size is passed although only about half is delivered, so the header's size is
  // accepted and the file ends as kBadBlock, not as kTooBig like the text cut in the middle above.
  EXPECT_FALSE(ish::ScanRead(
      [&](std::uint8_t* p, std::size_t room) -> long {
        if (at >= big.size() / 2) return -1;
        const std::size_t n = std::min(room, big.size() - at);
        std::memcpy(p, big.data() + at, n);
        at += n;
        return static_cast<long>(n);
      },
      big.size(), record(log, false), 4096));
  // The comparison runs from the last end event to the close of the log, so it also shows that no
  // event follows it.
  EXPECT_EQ(log.substr(log.rfind("end")), "end r100000.bin " + std::to_string(static_cast<int>(ish::Result::kBadBlock)) + "\n");
}
