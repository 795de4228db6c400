/*
 * Runs the dump program as a child process and compares its standard output and exit status with
 * fixed expectations. Logs are written to a temporary directory, except for the sample, whose
 * expected dump lies beside it. Output is tab-separated records that open with the state. A
 * missing log and one without messages still exit with 0, while a log that cannot be read or
 * parsed exits with 1.
 */
#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdio>

#include "log_fixtures.h"
#include "test_support.h"

using fixture::Head;
using fixture::Section;
using fixture::Title;
using testsupport::CrLf;
using testsupport::J;

namespace {

// The status stays -1 when the program could not be started or did not exit normally, so no
// expected exit code matches by accident.
struct DumpRun {
  std::string out;
  int status = -1;
};

// The arguments reach the shell unquoted, so a test may add a redirection, and a path with blanks
// would be split. Output is appended by byte count, which keeps zero bytes.
DumpRun Dump(const std::string& args) {
  DumpRun r;
  std::string cmd = std::string(PELTO_LOGDUMP) + " " + args;
  FILE* p = ::popen(cmd.c_str(), "r");
  if (!p) return r;
  char buf[4096];
  std::size_t n;
  while ((n = std::fread(buf, 1, sizeof buf, p)) > 0) r.out.append(buf, n);
  int st = ::pclose(p);
  r.status = WIFEXITED(st) ? WEXITSTATUS(st) : -1;
  return r;
}

TEST(LogDump, SampleLogGivesTheExpectedDump) {
  const std::string data = PELTO_TEST_DATA;
  DumpRun r = Dump("--text --freepost --filenews " + data + "/sample.log");
  EXPECT_EQ(r.status, 0);
  EXPECT_EQ(r.out, testsupport::ReadFile(data + "/sample.dump"));
}

TEST(LogDump, RecordsAndEscapes) {
  testsupport::TempDir dir;
  std::string log = dir.file("d.log");
  testsupport::WriteFile(log, CrLf({J("日付が"), fixture::Status(3, "雑談"), Head(5, "ID", "h\tx"),
                                    Section(3, "b"), Title("50%\tof"), "a\nb", "c", "MAIN", "FILE NEWS", "n"}));
  DumpRun r = Dump("--text --filenews " + log);
  EXPECT_EQ(r.status, 0);
  EXPECT_EQ(r.out, "state\tindexed\n"
                   "count\t1\t0\t1\t0\n"
                   "newboard\t  3 " + J("雑談") + "\n"
                   "board\t3\t 3 b\n"
                   "mess\t0\t5\t0\t3\t7\tID\th%09x\t50%25%09of\n"
                   "tree\t3\t1\t0\t5\n"
                   "text\t3\t0\tMessage  #   5  from: ID h%09x\n"
                   "text\t3\t0\t Section  3 b\n"
                   "text\t3\t0\tTitle50%25%09of\n"
                   "text\t3\t0\ta%0Ab\n"
                   "filenews\tn\n");
}

TEST(LogDump, StatesWithoutAnIndex) {
  testsupport::TempDir dir;
  DumpRun r = Dump("--freepost " + dir.file("missing.log"));
  EXPECT_EQ(r.status, 0);
  EXPECT_EQ(r.out, "state\tnotfound\ncount\t0\t0\t0\t0\n");

  std::string log = dir.file("n.log");
  testsupport::WriteFile(log, CrLf({"MAIN", J("《 気軽な伝言板 》"), "hello", "[RET]"}));
  r = Dump("--text --freepost " + log);
  EXPECT_EQ(r.status, 0);
  EXPECT_EQ(r.out, "state\tnomessage\ncount\t0\t0\t0\t1\nfreepost\thello\n");

  // The board number is taken as two characters, here "7 ", which does not convert. The error then
  // replaces the whole dump: no count or freepost record follows.
  testsupport::WriteFile(log, CrLf({J("《 気軽な伝言板 》"), Head(1), " Section 7 x", Title("t")}));
  r = Dump("--text --freepost " + log);
  EXPECT_EQ(r.status, 1);
  EXPECT_EQ(r.out, "state\terror\t" + J("'7 ' は整数ではありません") + "\n");

  // A zero byte in the converted text is printed with the rest of the
  // message, not taken as its end.
  const std::string nul("\0", 1);
  testsupport::WriteFile(log, CrLf({"Message  #" + nul + "  4 from: ID h", Section(3), Title("t")}));
  r = Dump(log);
  EXPECT_EQ(r.status, 1);
  EXPECT_EQ(r.out, "state\terror\t'" + nul + "  4" + J("' は整数ではありません") + "\n");
}

// A named pipe whose writer never writes is not read: the dump ends at once
// with the error state.
TEST(LogDump, PipeIsNotRead) {
  testsupport::TempDir dir;
  const std::string fifo = dir.file("p.log");
  ASSERT_EQ(::mkfifo(fifo.c_str(), 0600), 0);
  // Opening for both reading and writing returns at once and keeps a writer present, so a program
  // that did read would wait instead of meeting the end of the file.
  const int writer = ::open(fifo.c_str(), O_RDWR | O_NONBLOCK);
  ASSERT_GE(writer, 0);
  DumpRun r = Dump("--text " + fifo);
  ::close(writer);
  EXPECT_EQ(r.status, 1);
  EXPECT_EQ(r.out, "state\terror\t" + fifo + ": " + J("通常のファイルではありません") + "\n");
}

}  // namespace

namespace {

TEST(LogDump, HelpAndVersionPrintAndExit) {
  DumpRun help = Dump("--help");
  EXPECT_EQ(help.status, 0);
  EXPECT_EQ(help.out.rfind("usage: pelto-logdump", 0), 0u) << help.out;
  DumpRun version = Dump("--version");
  EXPECT_EQ(version.status, 0);
  EXPECT_EQ(version.out, "pelto-logdump 0.88E4\n");
  EXPECT_EQ(Dump("--bogus 2>/dev/null").status, 2);
}

}  // namespace
