// What the log reader accepts as a log (regular files only, never waiting on
// a pipe), line numbers past 2^31, and the progress LoadLog reports.
#include <gtest/gtest.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <chrono>
#include <cstdint>
#include <filesystem>
#include <utility>
#include <vector>

#include "log_fixtures.h"
#include "logreader/log_index.h"
#include "logreader/outline.h"
#include "test_support.h"
#include "text/errors.h"

using fixture::Head;
using fixture::Section;
using fixture::Title;
using logreader::TLogMess;
using testsupport::CrLf;
using testsupport::J;

namespace {

using Lines = std::vector<std::string>;

// A named pipe with a writer that never writes, held open for the test.
class IdlePipe {
 public:
  explicit IdlePipe(std::string path) : path_(std::move(path)) {
    EXPECT_EQ(::mkfifo(path_.c_str(), 0600), 0);
    // Read and write: the open does not wait, and a writer is present.
    fd_ = ::open(path_.c_str(), O_RDWR | O_NONBLOCK);
    EXPECT_GE(fd_, 0);
  }
  ~IdlePipe() {
    if (fd_ >= 0) ::close(fd_);
  }

 private:
  std::string path_;
  int fd_ = -1;
};

std::string Board3Log() {
  return CrLf({"FILE NEWS", "news", "MAIN", Head(1), Section(3), Title("a"), "text a", Head(2), Section(3),
               Title("b"), "text b", J("《 気軽な伝言板 》"), "fp"});
}

// Every form of a name that is not a regular file fails at once with the
// name and a clear reason, in LoadLog and in the passes that reopen the log;
// a link to a regular file is a log like any other.
TEST(LogSource, OnlyRegularFilesAreRead) {
  testsupport::TempDir dir;
  const std::string log = dir.file("a.log");
  testsupport::WriteFile(log, Board3Log());
  IdlePipe pipe(dir.file("pipe.log"));
  std::filesystem::create_symlink(log, dir.file("link.log"));
  std::filesystem::create_symlink(dir.file("pipe.log"), dir.file("pipelink.log"));
  std::filesystem::create_symlink("/dev/zero", dir.file("zero.log"));

  TLogMess m;
  EXPECT_EQ(m.LoadLog(dir.file("link.log")), TLogMess::LoadResult::Indexed);
  EXPECT_EQ(m.MessCount, 2);

  for (const char* name : {"pipe.log", "pipelink.log", "zero.log"}) {
    const auto t0 = std::chrono::steady_clock::now();
    try {
      m.LoadLog(dir.file(name));
      ADD_FAILURE() << name << ": no error";
    } catch (const text::InOutError& e) {
      EXPECT_EQ(e.Message(), dir.file(name) + ": " + logreader::NotRegularFileReason()) << name;
    }
    EXPECT_LT(std::chrono::steady_clock::now() - t0, std::chrono::seconds(2)) << name;
    EXPECT_EQ(m.BoardCount, 0) << name;
    EXPECT_FALSE(m.LogOpened()) << name;
  }

  // The log is replaced by a pipe after it was indexed: every pass that
  // reopens it fails instead of waiting; reading forward goes on in the file
  // that is open.
  ASSERT_EQ(m.LoadLog(log), TLogMess::LoadResult::Indexed);
  Lines first;
  m.GetMessText(first);
  EXPECT_EQ(first.front(), Head(1));
  ASSERT_EQ(::unlink(log.c_str()), 0);
  IdlePipe replaced(log);
  m.SelectMess(1);
  Lines second;
  m.GetMessText(second);
  EXPECT_EQ(second, (Lines{Head(2), Section(3), Title("b"), "text b", J("《 気軽な伝言板 》")}));
  Lines l;
  m.SelectMess(0);
  EXPECT_THROW(m.GetMessText(l), text::InOutError);
  EXPECT_THROW(m.GetFreePost(l), text::InOutError);
  EXPECT_THROW(m.GetFileNews(l), text::InOutError);
  EXPECT_TRUE(l.empty());
}

// The reader's seam puts 2,200,000,000 empty lines (CR only) before the
// file: the numbers of the lines after them pass 2^31 - 1 and are kept
// whole by indexing, retrieval (forward and after a rewind) and the views.
TEST(LogSource, LineNumbersPast2To31) {
  testsupport::TempDir dir;
  const std::string log = dir.file("long.log");
  testsupport::WriteFile(log, CrLf({Head(1), Section(3), Title("a"), "text", "MAIN", Head(2), Section(3),
                                    Title("Re:(1)"), J("《 気軽な伝言板 》"), "fp"}));
  constexpr std::int64_t kLead = 2'200'000'000;
  TLogMess m;
  m.SetLeadingEmptyLines(kLead);
  ASSERT_EQ(m.LoadLog(log), TLogMess::LoadResult::Indexed);
  ASSERT_EQ(m.MessCount, 2);
  const auto& ms = m.Board->Messes;
  EXPECT_EQ(ms[0].FirstLine, kLead + 1);
  EXPECT_EQ(ms[0].LastLine, kLead + 4);
  EXPECT_EQ(ms[1].FirstLine, kLead + 6);
  EXPECT_EQ(ms[1].LastLine, kLead + 10);
  EXPECT_EQ(m.ReadPos(), kLead + 10);

  for (int i : {0, 1, 0}) {
    m.SelectMess(i);
    Lines got;
    m.GetMessText(got);
    EXPECT_EQ(got, i == 0 ? (Lines{Head(1), Section(3), Title("a")})
                          : (Lines{Head(2), Section(3), Title("Re:(1)"), J("《 気軽な伝言板 》")}));
    EXPECT_EQ(m.ReadPos(), ms[static_cast<std::size_t>(i)].LastLine - 1);
  }
  logreader::TOutline tree;
  m.SetTree(tree, false, false);
  ASSERT_EQ(tree.Count(), 2);
  EXPECT_EQ(tree.Item(2).Parent, 1);
  Lines fp;
  m.GetFreePost(fp);
  EXPECT_EQ(fp, Lines{"fp"});
  EXPECT_EQ(m.ReadPos(), kLead + 10);
}

// Progress: from (0, size) to (size, size), never backwards, never past the
// size, once per chunk of a file of several chunks; the index is the same
// with and without it.
TEST(LogSource, ProgressWhileLoading) {
  testsupport::TempDir dir;
  const std::string log = dir.file("p.log");
  std::string bytes;
  for (int i = 1; bytes.size() < (std::size_t{6} << 20); ++i)
    bytes += CrLf({Head(i % 9000 + 1), Section(i % 7 + 1), Title("t"), std::string(200, 'x'), "[RET]"});
  testsupport::WriteFile(log, bytes);
  const std::uint64_t size = bytes.size();

  TLogMess plain;
  ASSERT_EQ(plain.LoadLog(log), TLogMess::LoadResult::Indexed);
  TLogMess m;
  std::vector<std::pair<std::uint64_t, std::uint64_t>> calls;
  m.Progress = [&](std::uint64_t done, std::uint64_t total) { calls.emplace_back(done, total); };
  ASSERT_EQ(m.LoadLog(log), TLogMess::LoadResult::Indexed);
  EXPECT_EQ(m.MessCount, plain.MessCount);
  EXPECT_EQ(m.Boards.back()->Messes.back().LastLine, plain.Boards.back()->Messes.back().LastLine);
  // The start, the end and at least one chunk in between.
  ASSERT_GE(calls.size(), 3u);
  EXPECT_LE(calls.size(), 40u);
  EXPECT_EQ(calls.front(), std::make_pair(std::uint64_t{0}, size));
  EXPECT_EQ(calls.back(), std::make_pair(size, size));
  for (std::size_t i = 1; i < calls.size(); ++i) {
    EXPECT_LE(calls[i - 1].first, calls[i].first);
    EXPECT_LE(calls[i].first, size);
    EXPECT_EQ(calls[i].second, size);
  }

  // An empty file: both 0.
  testsupport::WriteFile(log, "");
  calls.clear();
  EXPECT_EQ(m.LoadLog(log), TLogMess::LoadResult::NoMessage);
  ASSERT_FALSE(calls.empty());
  for (const auto& c : calls) EXPECT_EQ(c, std::make_pair(std::uint64_t{0}, std::uint64_t{0}));
}

}  // namespace
