// The library's entry points on files: every sample restored byte for byte,
// volume sets in any order, logs, names, the overwrite rule, failures.
#include <gtest/gtest.h>
#include <dlfcn.h>
#include <sys/stat.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <ctime>
#include <numeric>

#include "ish_command.h"
#include "ish_encoder.h"
#include "ish_names.h"
#include "ish_test_util.h"

using ishtest::Names;
using ishtest::ReadSample;
using ishtest::Restore;
using ishtest::Sample;
using testsupport::ReadFile;
using testsupport::TempDir;
using testsupport::WriteFile;
using Strings = std::vector<std::string>;

// Each pairing of encoding and size gets a fresh destination, so the listing must hold exactly the
// one restored file and a leftover working file would fail it. The four encodings share one
// reference file per size, which means that they all have to decode to the same bytes.
TEST(IshLibrary, EverySampleRestoresByteForByte) {
  // Each entry is text because it is pasted both into the sample's path and into the name expected
  // in the destination: "59" gives r59.ish as input and r59.bin as output.
  const char* sizes[] = {"0", "1", "2", "3", "59", "60", "61", "62", "3598", "3600", "3661", "4000", "100000"};
  for (const auto& enc : ishtest::kEncodings)
    for (const char* n : sizes) {
      TempDir out;
      std::string name = std::string("r") + n + ".bin";
      SCOPED_TRACE(std::string(enc.dir) + "/" + name);
      // A failed ASSERT leaves the whole test, not just this round of the loop; the trace above
      // then tells which folder and size it stopped at.
      ASSERT_EQ(Restore(Sample(std::string("gen/") + enc.dir + "/r" + n + ".ish"), out.path()), ISH_OK);
      EXPECT_EQ(Names(out.path()), Strings{name});
      EXPECT_TRUE(ReadFile(out.file(name)) == ReadSample("gen/" + name));
    }
  // All three inputs must give the same ecc/orig.bin under the name r4000.bin, so the comparison
  // is against the original data and not merely for a success code.
  for (const char* ecc : {"in", "two", "corrupt"}) {
    TempDir out;
    SCOPED_TRACE(ecc);
    ASSERT_EQ(Restore(Sample(std::string("ecc/") + ecc + ".ish"), out.path()), ISH_OK);
    EXPECT_TRUE(ReadFile(out.file("r4000.bin")) == ReadSample("ecc/orig.bin"));
  }
}

// Restore passes " /a" unless told otherwise, so in the second call the library may overwrite. The
// old file therefore survives because the data failed, not because a switch protected it.
TEST(IshLibrary, ThreeLostRowsLeaveNothingBehindAndDoNotTouchAnOldFile) {
  TempDir out;
  EXPECT_EQ(Restore(Sample("ecc/three.ish"), out.path()), ISH_ERR_BLOCK);
  EXPECT_EQ(Names(out.path()), Strings{});
  WriteFile(out.file("r4000.bin"), "old");
  EXPECT_EQ(Restore(Sample("ecc/three.ish"), out.path()), ISH_ERR_BLOCK);
  EXPECT_EQ(Names(out.path()), Strings{"r4000.bin"});
  EXPECT_EQ(ReadFile(out.file("r4000.bin")), "old");
}

// Runs the 24 orders of four volumes, each in its own destination and with one library call per
// volume. What arrived earlier has to be found again by the later calls, whichever volume comes
// first.
TEST(IshLibrary, VolumeSetRestoresInEveryOrderOverSeveralCalls) {
  std::vector<int> order = {1, 2, 3, 4};
  std::string big = ReadSample("mv/big.bin");
  // The vector starts sorted, which is itself the first order to test, so the body runs before
  // next_permutation. That returns false once it wraps round to the sorted order, which ends the
  // loop after all 24.
  do {
    TempDir out;
    std::string trace;
    for (int v : order) trace += std::to_string(v);
    SCOPED_TRACE(trace);
    for (std::size_t i = 0; i < order.size(); ++i) {
      std::uint16_t r = Restore(Sample("mv/big.i0" + std::to_string(order[i])), out.path());
      // With four volumes, i = 0, 1 and 2 must report an incomplete set and only i = 3 success,
      // whatever volume number that last call brings.
      ASSERT_EQ(r, i + 1 < order.size() ? ISH_ERR_INCOMPLETE : ISH_OK);
      if (i + 1 < order.size()) {
        EXPECT_EQ(Names(out.path()).size(), 2u);  // the part file and its record
      }
    }
    // Completion must also clear away the two working files, leaving the restored file alone in
    // the directory.
    EXPECT_EQ(Names(out.path()), Strings{"big.bin"});
    EXPECT_TRUE(ReadFile(out.file("big.bin")) == big);
  } while (std::next_permutation(order.begin(), order.end()));
}

TEST(IshLibrary, VolumeSetInOneInputInAnyOrder) {
  std::string big = ReadSample("mv/big.bin");
  TempDir in;
  // The set is whole after volumes 4, 2, 3, 1. The second copy of volume 2 comes after that and
  // must neither change the result nor start a new set, whose working files would show up in the
  // listing below.
  WriteFile(in.file("reversed.txt"),
            ReadSample("mv/big.i04") + ReadSample("mv/big.i02") + ReadSample("mv/big.i03") + ReadSample("mv/big.i01") +
                ReadSample("mv/big.i02"));  // one volume posted again after the set is whole
  for (std::string input : {Sample("mv/shuffled.txt"), in.file("reversed.txt")}) {
    TempDir out;
    ASSERT_EQ(Restore(input, out.path()), ISH_OK);
    EXPECT_EQ(Names(out.path()), Strings{"big.bin"});
    EXPECT_TRUE(ReadFile(out.file("big.bin")) == big);
  }
}

// Interleaves two unfinished sets in one destination: finishing OTHER must leave the working files
// of big.bin byte for byte as they were, and big.bin must still be completable afterwards.
TEST(IshLibrary, AVolumeKeptAloneLeavesOtherSetsAlone) {
  TempDir in, out;
  ish::EncodeOptions o;
  o.name = "OTHER";
  // 9000 bytes at 3598 per volume make volumes of 3598, 3598 and 1804 bytes, hence the three
  // expected below.
  o.perVolume = 3598;
  std::string data(9000, 'a');
  // Replaces the fill with bytes that count up from 'a' and repeat every 256. Since 3598 leaves 14
  // over after whole runs of 256, volume 2 starts with 'o' where volume 1 starts with 'a', so data
  // put at the wrong volume's place cannot compare equal.
  std::iota(data.begin(), data.end(), 'a');
  auto vols = ish::Encode(data, o);
  ASSERT_EQ(vols.size(), 3u);
  for (std::size_t i = 0; i < vols.size(); ++i) WriteFile(in.file("o" + std::to_string(i + 1)), vols[i]);

  ASSERT_EQ(Restore(Sample("mv/big.i03"), out.path()), ISH_ERR_INCOMPLETE);
  Strings bigFiles = Names(out.path());  // its part file and its record
  ASSERT_EQ(bigFiles.size(), 2u);
  // Keeps the contents as well as the names, because a write into the wrong set's part file or
  // record would not show in a listing.
  Strings bigContents;
  for (const auto& f : bigFiles) bigContents.push_back(ReadFile(out.file(f)));

  ASSERT_EQ(Restore(in.file("o2"), out.path()), ISH_ERR_INCOMPLETE);
  // Two working files for each of the two open sets.
  ASSERT_EQ(Names(out.path()).size(), 4u);
  ASSERT_EQ(Restore(in.file("o3"), out.path()), ISH_ERR_INCOMPLETE);
  ASSERT_EQ(Restore(in.file("o1"), out.path()), ISH_OK);
  EXPECT_TRUE(ReadFile(out.file("OTHER.BIN")) == data);
  // Names sorts by byte value, and the working files' names start with a dot, so they come before
  // "OTHER.BIN".
  EXPECT_EQ(Names(out.path()), (Strings{bigFiles[0], bigFiles[1], "OTHER.BIN"}));
  for (std::size_t i = 0; i < bigFiles.size(); ++i) EXPECT_TRUE(ReadFile(out.file(bigFiles[i])) == bigContents[i]);

  // Volume 3 was kept by the first call of this test, so these three complete the set and only
  // "4", the last of them, may report success.
  for (std::string v : {"1", "2", "4"})
    EXPECT_EQ(Restore(Sample("mv/big.i0" + v), out.path()), v == "4" ? ISH_OK : ISH_ERR_INCOMPLETE);
  EXPECT_EQ(Names(out.path()), (Strings{"OTHER.BIN", "big.bin"}));
  EXPECT_TRUE(ReadFile(out.file("big.bin")) == ReadSample("mv/big.bin"));
}

// The log mixes message text, terminal escapes and two encoded files from different encoding
// folders, so one pass over the input has to find both files and tell their encodings apart.
TEST(IshLibrary, EveryFileOfACp932LogWithCrLfIsRestored) {
  // CR LF after each line; the second file's lines padded with blanks as
  // some terminals save them.
  auto crlf = [](const std::string& text, const std::string& pad = "") {
    // Strips the line end of each line and then adds the pad and CR LF, so the blanks stand
    // between the encoded characters and the line end.
    std::string out;
    for (const std::string& line : ishtest::SplitLines(text)) {
      std::string l = line;
      while (!l.empty() && (l.back() == '\n' || l.back() == '\r')) l.pop_back();
      out += l + pad + "\r\n";
    }
    return out;
  };
  using testsupport::J;
  std::string log = J("ログイン 10:02\r\n") + J("#001 ファイル置き場 (12)\r\n") +
                    J("0012 SYSOP   ツールを置きます。解凍してお使いください。\r\n") + crlf(ReadSample("gen/7/r4000.ish")) +
                    J("\x1b[32m次のメッセージ\x1b[m\r\n") +
                    J("0013 MEMBER  続けてもう一つ、シフトJISで。長い行がここに来ても、符号化された行とは見なされない。\r\n") +
                    crlf(ReadSample("gen/s/r3661.ish"), "   ") + J("[ 次へ (Y/N) ] ?\r\n");
  TempDir in, out;
  WriteFile(in.file("2024.LOG"), log);
  EXPECT_EQ(IshCheckArchive(in.file("2024.LOG").c_str(), 1), 1);
  // " /q" asks only about files that exist; the destination is empty, so no host question is
  // needed here.
  ASSERT_EQ(Ish(0, ("/s " + in.file("2024.LOG") + " /f=" + out.path() + " /q").c_str()), ISH_OK);
  EXPECT_EQ(Names(out.path()), (Strings{"r3661.bin", "r4000.bin"}));
  EXPECT_TRUE(ReadFile(out.file("r4000.bin")) == ReadSample("gen/r4000.bin"));
  EXPECT_TRUE(ReadFile(out.file("r3661.bin")) == ReadSample("gen/r3661.bin"));

  // Without " /f=" the file goes beside the log.
  ASSERT_EQ(Ish(0, ("/s " + in.file("2024.LOG") + " /a").c_str()), ISH_OK);
  // The log itself is in the listing because its own directory is now the destination.
  EXPECT_EQ(Names(in.path()), (Strings{"2024.LOG", "r3661.bin", "r4000.bin"}));
}

// Separators, control bytes and bytes that do not form a CP932 character become "%" and two hex
// digits, while valid kana become UTF-8. Dots are not escaped, so "." and ".." get a leading
// underscore instead, and an empty name becomes "_".
TEST(IshNames, NamesFromTheDataStayInTheDestination) {
  // The CP932 side is given as raw bytes. One literal is split before its "b" because a hex escape
  // takes in every hex digit that follows, and "\x1bb" would be read as a single escape.
  struct Case {
    std::string cp932, os;
  } cases[] = {
      {"../x", "..%2Fx"},
      {"/etc/pw", "%2Fetc%2Fpw"},
      {"..", "_.."},
      {".", "_."},
      {"", "_"},
      {"a\x01\x1b" "b\x7f", "a%01%1Bb%7F"},
      {"\x83\x65\x83\x58\x83\x67.TXT", "テスト.TXT"},        // CP932 kana
      {"\x83\x5c.DOC", "ソ.DOC"},                            // 0x5C as a second byte
      {"\xb1\xb2.BIN", "ｱｲ.BIN"},                            // half-width kana
      {"A\x81/B", "A%81%2FB"},                              // a lead byte before "/"
      {"Z\xfd\x81", "Z%FD%81"},                             // not CP932, cut character
  };
  for (const Case& c : cases) EXPECT_EQ(ish::SafeName(c.cp932), c.os) << c.cp932;
}

// The destination is a subdirectory of root, so that listing root also shows a file that lands
// beside the destination instead of in it.
TEST(IshNames, ANameWithDotDotSlashIsWrittenInsideTheDestination) {
  TempDir root;
  std::string in = root.file("in"), out = root.file("out");
  ASSERT_EQ(::mkdir(out.c_str(), 0700), 0);
  ish::EncodeOptions o;
  // Name and extension are joined by a dot only in the result: "../../ev" and "il" give
  // "..%2F..%2Fev.il", a single file name with no separator left in it.
  o.name = "../../ev";
  o.ext = "il";
  WriteFile(in, ish::Encode("payload", o)[0]);
  ASSERT_EQ(Restore(in, out), ISH_OK);
  EXPECT_EQ(Names(out), Strings{"..%2F..%2Fev.il"});
  EXPECT_EQ(Names(root.path()), (Strings{"in", "out"}));
}

// The overwrite question as a host answers it.
struct AskRecord {
  int answer = ISH_ASK_SKIP;
  std::vector<std::string> paths;
  std::vector<uintptr_t> windows;
};
// The user pointer is the one handed to IshSetAskHook, here an AskRecord. The path is copied into
// a string, so the record does not depend on the library's buffer after the call returns.
int RecordAsk(uintptr_t window, const char* path, void* user) {
  auto* r = static_cast<AskRecord*>(user);
  r->paths.push_back(path);
  r->windows.push_back(window);
  return r->answer;
}

// Each row sets the switch, whether a host hook is there and what it answers, and then checks the
// return code, the file's contents and whether the question was asked at all.
TEST(IshLibrary, AnExistingFileByTheOverwriteSwitches) {
  struct Case {
    const char* switches;
    bool hook;
    int answer;
    std::uint16_t code;
    bool replaced;
  } cases[] = {
      {" /a", true, ISH_ASK_SKIP, ISH_OK, true},          // no question asked
      {" /q", true, ISH_ASK_OVERWRITE, ISH_OK, true},
      {" /q", true, ISH_ASK_SKIP, ISH_ERR_EXISTS, false},
      {" /q", true, ISH_ASK_CANCEL, ISH_ERR_CANCELLED, false},
      {" /q", true, 77, ISH_ERR_EXISTS, false},            // not an answer: skip
      {" /q", false, 0, ISH_ERR_EXISTS, false},             // no host question: skip
      {"", true, ISH_ASK_OVERWRITE, ISH_ERR_EXISTS, false}, // neither switch: never
  };
  std::string fresh = ReadSample("gen/r3600.bin");
  for (const Case& c : cases) {
    SCOPED_TRACE(std::string(c.switches) + " answer " + std::to_string(c.answer));
    TempDir out;
    WriteFile(out.file("r3600.bin"), "old contents");
    AskRecord rec;
    rec.answer = c.answer;
    // The library gets a pointer to rec, which lives only for this round of the loop; the hook is
    // taken out again right after the call so that no later call can reach a dead record.
    IshSetAskHook(c.hook ? RecordAsk : nullptr, &rec);
    // Built by hand because Restore passes 0 as the window; 4711 is a value the hook can recognise
    // when it is passed on.
    std::string line = "/s " + Sample("gen/8/r3600.ish") + " /f=" + out.path() + c.switches;
    EXPECT_EQ(Ish(4711, line.c_str()), c.code);
    IshSetAskHook(nullptr, nullptr);
    // Whether the file is replaced or kept, no temporary file may remain beside it.
    EXPECT_EQ(Names(out.path()), Strings{"r3600.bin"});
    EXPECT_TRUE(ReadFile(out.file("r3600.bin")) == (c.replaced ? fresh : "old contents"));
    bool asked = c.hook && std::string(c.switches) == " /q";
    // Must be an ASSERT, since the checks below read element 0.
    ASSERT_EQ(rec.paths.size(), asked ? 1u : 0u);
    if (asked) {
      EXPECT_EQ(rec.paths[0], out.file("r3600.bin"));
      EXPECT_EQ(rec.windows[0], 4711u);
    }
  }
}

// Overwriting must put a new regular file in the link's place. Writing through the link would
// change the file outside the destination, which is why that file's contents are checked first.
TEST(IshLibrary, OverwritingALinkReplacesTheLinkNotItsTarget) {
  TempDir root;
  std::string out = root.file("out"), outside = root.file("outside");
  ASSERT_EQ(::mkdir(out.c_str(), 0700), 0);
  WriteFile(outside, "not yours");
  ASSERT_EQ(::symlink(outside.c_str(), (out + "/r62.bin").c_str()), 0);
  ASSERT_EQ(Restore(Sample("gen/s/r62.ish"), out, " /a"), ISH_OK);
  EXPECT_EQ(ReadFile(outside), "not yours");
  struct stat st;
  // lstat looks at the entry itself; stat would follow a surviving link and report the regular
  // file behind it.
  ASSERT_EQ(::lstat((out + "/r62.bin").c_str(), &st), 0);
  EXPECT_TRUE(S_ISREG(st.st_mode));
  EXPECT_TRUE(ReadFile(out + "/r62.bin") == ReadSample("gen/r62.bin"));
}

// Both names already exist, so each file raises a question. Cancel ends the call after the first
// one; skip goes on to the second, giving two questions, and still reports that a file existed.
TEST(IshLibrary, CancelStopsTheFilesStillToComeAndSkipGoesOn) {
  TempDir in;
  WriteFile(in.file("two.log"), ReadSample("gen/7/r1.ish") + ReadSample("gen/7/r2.ish"));
  for (int answer : {ISH_ASK_CANCEL, ISH_ASK_SKIP}) {
    TempDir out;
    WriteFile(out.file("r1.bin"), "old");
    WriteFile(out.file("r2.bin"), "old");
    AskRecord rec;
    rec.answer = answer;
    IshSetAskHook(RecordAsk, &rec);
    std::uint16_t r = Restore(in.file("two.log"), out.path(), " /q");
    IshSetAskHook(nullptr, nullptr);
    EXPECT_EQ(r, answer == ISH_ASK_CANCEL ? ISH_ERR_CANCELLED : ISH_ERR_EXISTS);
    EXPECT_EQ(rec.paths.size(), answer == ISH_ASK_CANCEL ? 1u : 2u);
    EXPECT_EQ(Names(out.path()), (Strings{"r1.bin", "r2.bin"}));
  }
}

TEST(IshLibrary, OutputThatCannotBeWrittenLeavesNothing) {
  TempDir out;
  EXPECT_EQ(Restore(Sample("gen/7/r4000.ish"), out.file("missing")), ISH_ERR_WRITE);
  // An input that does not exist is a read error, distinct from the write error for a missing
  // destination.
  EXPECT_EQ(Restore(Sample("gen/7/nothing-here.ish"), out.path()), ISH_ERR_READ);
  // A disk that fills up after 64 KiB: nothing under the file's name; of a
  // set, the volumes written before stay kept for the next call.
  for (std::string input : {Sample("gen/n/r100000.ish"), Sample("mv/shuffled.txt")}) {
    TempDir full;
    // Both inputs restore to 100000 bytes, so the limit of 65536 is hit partway through the
    // output.
    int code = testsupport::RunWithFileSizeLimit(64 * 1024, [&] { return Restore(input, full.path()) == ISH_ERR_WRITE ? 0 : 1; });
    EXPECT_EQ(code, 0) << input;
    Strings left = Names(full.path());
    // The interrupted set leaves its part file and record, the single file leaves nothing.
    EXPECT_EQ(left.size(), input.find("shuffled") != std::string::npos ? 2u : 0u) << input;
    // rfind with position 0 can match only at the start, so this tests for the prefix of the
    // working files' names.
    for (const auto& name : left) EXPECT_EQ(name.rfind(".pelto-ish-", 0), 0u) << name;
  }
}

// Restore tells apart what went wrong, but IshCheckArchive answers 0 both for a readable file
// without encoded data and for a path that does not exist.
TEST(IshLibrary, NoIshDataIsNotAnIshFile) {
  TempDir out;
  std::string log = std::string(PELTO_ISH_SAMPLES) + "/../sample.log";
  EXPECT_EQ(Restore(log, out.path()), ISH_ERR_NOT_ISH);
  EXPECT_EQ(IshCheckArchive(log.c_str(), 1), 0);
  EXPECT_EQ(IshCheckArchive("/no/such/file", 1), 0);
  EXPECT_EQ(Names(out.path()), Strings{});
}

TEST(IshLibrary, CheckArchiveListsAndVersion) {
  EXPECT_EQ(IshCheckArchive(Sample("ecc/three.ish").c_str(), 1), 1);  // its header checks
  EXPECT_EQ(IshCheckArchive(Sample("ecc/three.ish").c_str(), 2), 0);  // its data do not
  EXPECT_EQ(IshCheckArchive(Sample("ecc/two.ish").c_str(), 2), 1);
  char list[200];
  // The count is of volumes found, not of distinct files, so one set of four gives 4.
  EXPECT_EQ(IshFileList(Sample("mv/shuffled.txt").c_str(), list, sizeof list), 4);
  EXPECT_STREQ(list, "big.bin\t100000\t1\nbig.bin\t100000\t2\nbig.bin\t100000\t3\nbig.bin\t100000\t4\n");
  // Each line takes 17 characters, so two lines and the terminator would need 35 and only the
  // first fits into 30. The return value still counts all four, which lets a caller notice that
  // the list was cut.
  EXPECT_EQ(IshFileList(Sample("mv/shuffled.txt").c_str(), list, 30), 4);
  EXPECT_STREQ(list, "big.bin\t100000\t1\n");  // cut at a line end
  EXPECT_LE(IshGetVersion(), 32767);
  EXPECT_EQ(IshConfigDialog(0), 0);
}

// The report has one line per file, with the name, a tab and the code as four hex digits. Here the
// call returns the second file's block error although the third, a lone volume, ends with an error
// of its own, and the first is restored regardless.
TEST(IshLibrary, ReportOfIshExNamesEachFile) {
  TempDir in, out;
  WriteFile(in.file("log"), ReadSample("gen/7/r59.ish") + ReadSample("ecc/three.ish") + ReadSample("mv/big.i02"));
  char report[200];
  std::string line = "/s " + in.file("log") + " /f=" + out.path() + " /a";
  EXPECT_EQ(IshEx(0, line.c_str(), report, sizeof report), ISH_ERR_BLOCK);
  EXPECT_STREQ(report, "r59.bin\t0000\nr4000.bin\t8002\nbig.bin\t8007\n");
}

// A header that claims more data than the input holds fails the restore,
// also right after a file posted twice (whose repeat is passed over).
TEST(IshLibrary, TooBigAfterARepeatedFileIsNotSuccess) {
  ish::EncodeOptions o;
  std::string huge = ish::Encode(std::string(50000, 'x'), o)[0];
  // Cuts after the second line end, which keeps the opening line and one header line: the input
  // announces the data but holds none of it.
  const std::string headerOnly = huge.substr(0, huge.find('\n', huge.find('\n') + 1) + 1);
  const std::string small = ReadSample("gen/7/r59.ish");
  for (const std::string& input : {small + headerOnly, small + small + headerOnly}) {
    TempDir in, out;
    WriteFile(in.file("log"), input);
    char report[200];
    std::string line = "/s " + in.file("log") + " /f=" + out.path() + " /a";
    EXPECT_EQ(IshEx(0, line.c_str(), report, sizeof report), ISH_ERR_BLOCK) << report;
  }
}

// Runs inside the library call that asks the question, so it sees the running state from within.
// The nested call names a path that does not exist, yet must report busy rather than a read error;
// the overwrite answer then lets the outer call finish.
int AskWhileRunning(uintptr_t, const char*, void* user) {
  auto* seen = static_cast<std::vector<int>*>(user);
  seen->push_back(IshGetRunning());
  seen->push_back(Ish(0, "/s /nothing /q"));
  return ISH_ASK_OVERWRITE;
}

TEST(IshLibrary, RunningWhileACallRuns) {
  TempDir out;
  // The existing file is what makes " /q" ask; without it the hook would not run and seen would
  // stay empty.
  WriteFile(out.file("r0.bin"), "x");
  std::vector<int> seen;
  IshSetAskHook(AskWhileRunning, &seen);
  EXPECT_EQ(IshGetRunning(), 0);
  EXPECT_EQ(Restore(Sample("gen/7/r0.ish"), out.path(), " /q"), ISH_OK);
  IshSetAskHook(nullptr, nullptr);
  EXPECT_EQ(seen, (std::vector<int>{1, ISH_ERR_BUSY}));
  EXPECT_EQ(IshGetRunning(), 0);
}

// The packed stamp counts years from 1980 and seconds in steps of two, so 23 stands for 2003 and a
// seconds field of 4 for 8 seconds.
TEST(IshLibrary, TheTimeStampOfTheHeader) {
  TempDir in, out;
  ish::EncodeOptions o;
  // 2003-04-05 06:07:08 local time
  o.dosTime = (23u << 25) | (4u << 21) | (5u << 16) | (6u << 11) | (7u << 5) | 4u;
  WriteFile(in.file("t"), ish::Encode("dated", o)[0]);
  ASSERT_EQ(Restore(in.file("t"), out.path()), ISH_OK);
  struct stat st;
  ASSERT_EQ(::stat(out.file("DATA.BIN").c_str(), &st), 0);
  std::tm tm{};
  // struct tm counts years from 1900 and months from 0, hence 103 and 3 for April 2003. The -1
  // lets mktime work out whether daylight saving time applied, as the stamp is local time.
  tm.tm_year = 103, tm.tm_mon = 3, tm.tm_mday = 5, tm.tm_hour = 6, tm.tm_min = 7, tm.tm_sec = 8, tm.tm_isdst = -1;
  EXPECT_EQ(st.st_mtime, std::mktime(&tm));
}

// Paths may hold blanks without quotes. Without " /f=" the destination is the source's directory:
// "/log" for "/log/a.log", "." for a bare name and "/" for a file in the root. A cut CP932
// character is a read error, not a command error.
TEST(IshCommand, CommandLines) {
  struct Case {
    const char* line;
    std::uint16_t code;
    const char* source;
    const char* dest;
    ish::Overwrite overwrite;
  } cases[] = {
      {"/s /log/a.log /q", ISH_OK, "/log/a.log", "/log", ish::Overwrite::kAsk},
      {"/s /log/a.log /f=/out /a", ISH_OK, "/log/a.log", "/out", ish::Overwrite::kAlways},
      {"/s /my logs/a b.log /f=/my out /q", ISH_OK, "/my logs/a b.log", "/my out", ish::Overwrite::kAsk},
      {"/s /x /a/y.log /f=/o /a", ISH_OK, "/x /a/y.log", "/o", ish::Overwrite::kAlways},  // " /a/" is no switch
      {"/s a.log", ISH_OK, "a.log", ".", ish::Overwrite::kNever},
      {"/s /a.log /A", ISH_OK, "/a.log", "/", ish::Overwrite::kAlways},
      {"/s \x83\x8d\x83\x4f.log /f=\x8f\x6f", ISH_OK, "ログ.log", "出", ish::Overwrite::kNever},
      {"", ISH_ERR_COMMAND, "", "", ish::Overwrite::kNever},
      {"/s ", ISH_ERR_COMMAND, "", "", ish::Overwrite::kNever},
      {"/s  /q", ISH_ERR_COMMAND, "", "", ish::Overwrite::kNever},
      {"/x a.log", ISH_ERR_COMMAND, "", "", ish::Overwrite::kNever},
      {"/s a.log /f= /a", ISH_ERR_COMMAND, "", "", ish::Overwrite::kNever},
      {"/s a.log /a extra", ISH_ERR_COMMAND, "", "", ish::Overwrite::kNever},
      {"/s \x81 /a", ISH_ERR_READ, "", "", ish::Overwrite::kNever},
  };
  for (const Case& c : cases) {
    ish::Command cmd;
    SCOPED_TRACE(c.line);
    ASSERT_EQ(ish::ParseCommand(c.line, cmd), c.code);
    // Rows that fail have only placeholder fields, so the parsed command is compared for
    // successful lines alone.
    if (c.code != ISH_OK) continue;
    EXPECT_EQ(cmd.source, c.source);
    EXPECT_EQ(cmd.dest, c.dest);
    EXPECT_EQ(cmd.overwrite, c.overwrite);
  }
}

TEST(IshLibrary, TheSharedLibraryOffersItsEntryPointsByName) {
  // As a host loads it: by file name, entry points looked up by name.
  void* lib = ::dlopen(PELTO_ISH_LIBRARY, RTLD_NOW | RTLD_LOCAL);
  // RTLD_NOW resolves the library's symbols while loading, so an unresolved one fails here with
  // the loader's message instead of at a later call.
  ASSERT_NE(lib, nullptr) << ::dlerror();
  for (const char* name : {"IshGetVersion", "IshGetRunning", "IshCheckArchive", "Ish", "IshEx", "IshFileList",
                           "IshConfigDialog", "IshSetAskHook"})
    EXPECT_NE(::dlsym(lib, name), nullptr) << name;
  // dlsym returns an untyped pointer, so the compiler cannot check this signature against the
  // library; it has to be kept in step with the declaration of IshCheckArchive by hand.
  auto check = reinterpret_cast<std::uint16_t (*)(const char*, std::uint16_t)>(::dlsym(lib, "IshCheckArchive"));
  ASSERT_NE(check, nullptr);
  EXPECT_EQ(check(Sample("gen/8/r1.ish").c_str(), 1), 1);
  EXPECT_EQ(check(Sample("gen/r1.bin").c_str(), 1), 0);
  ::dlclose(lib);
}

// An input that is not a regular file (a named pipe with no writer, a link
// to /dev/zero) is refused at once: no wait for a writer, no endless read.
// Run in a child with an alarm, so a hang fails the test instead of the run.
TEST(IshLibrary, InputThatIsNotARegularFileIsRefused) {
  TempDir dir;
  std::string fifo = dir.file("pipe.log"), zero = dir.file("zero.log");
  ASSERT_EQ(::mkfifo(fifo.c_str(), 0600), 0);
  ASSERT_EQ(::symlink("/dev/zero", zero.c_str()), 0);
  // The third input is the directory itself, which can be opened but is no file to read either.
  for (const std::string& input : {fifo, zero, dir.path()}) {
    pid_t pid = ::fork();
    if (pid == 0) {
      ::alarm(5);
      // Starts as "x" so that the check for an empty string proves that IshFileList wrote the
      // terminator itself.
      char list[64] = "x";
      bool ok = IshCheckArchive(input.c_str(), 1) == 0 && Restore(input, dir.path()) == ISH_ERR_READ &&
                IshFileList(input.c_str(), list, sizeof list) == 0 && list[0] == '\0';
      ::_exit(ok ? 0 : 1);
    }
    int status = 0;
    ::waitpid(pid, &status, 0);
    // A child ended by the alarm dies of a signal, so WIFEXITED is false and the status shows
    // which input hung.
    EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << input << " status " << status;
  }
  EXPECT_EQ(Names(dir.path()), (Strings{"pipe.log", "zero.log"}));
}

// An input larger than the memory the process may take (a sparse 1 GiB
// file under a 256 MiB address-space limit) is an error code, not an
// exception thrown across the library's C interface into the host.
TEST(IshLibrary, InputLargerThanMemoryIsAnErrorNotAnException) {
#if defined(__SANITIZE_ADDRESS__)
  GTEST_SKIP() << "the address sanitizer's shadow memory does not fit the limit";
#endif
  TempDir dir;
  std::string big = dir.file("big.log");
  WriteFile(big, "");
  // truncate needs an existing file, hence the empty one written first. Growing it this way sets
  // the size to 1 GiB without storing the data on disk.
  ASSERT_EQ(::truncate(big.c_str(), 1L << 30), 0);
  pid_t pid = ::fork();
  if (pid == 0) {
    // Sets both the soft and the hard limit, and only in the child, so the tests that run later
    // keep their full address space.
    struct rlimit rl {256UL << 20, 256UL << 20};
    ::setrlimit(RLIMIT_AS, &rl);
    try {
      char list[64] = "x";
      // The check and the listing have no error code to give, so they answer 0 and an empty list;
      // only Restore can name the memory error.
      bool ok = IshCheckArchive(big.c_str(), 1) == 0 && IshFileList(big.c_str(), list, sizeof list) == 0 &&
                list[0] == '\0' && Restore(big, dir.path()) == ISH_ERR_MEMORY;
      ::_exit(ok ? 0 : 1);
    } catch (...) {
      ::_exit(2);  // what the host would have received
    }
  }
  int status = 0;
  ::waitpid(pid, &status, 0);
  // Exit code 1 in the status means a wrong answer from an entry point, 2 an exception that got
  // out of the library.
  EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << "status " << status;
  EXPECT_EQ(Names(dir.path()), Strings{"big.log"});
}
