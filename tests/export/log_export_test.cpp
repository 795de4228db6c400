// The export's core: dates and their rules, the reply links and the index
// left as it was, and writing the output file whole or not at all.
#include <gtest/gtest.h>
#include <sched.h>
#include <sys/stat.h>
#include <fcntl.h>
#include <sys/time.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <filesystem>
#include <string>
#include <thread>
#include <vector>

#include "export/log_export.h"
#include "export/mail_format.h"
#include "logreader/log_index.h"
#include "test_support.h"
#include "text/cp932.h"
#include "text/errors.h"
#include "text/file_path.h"

namespace {

using logexport::HostTime;
using logreader::TLogMess;
using testsupport::J;

TEST(ExportDates, FoundInHeaderLinesByTheTwoDigitYearRule) {
  struct Case {
    const char* text;
    bool found;
    HostTime want;
  };
  const Case cases[] = {
      {"Message  # 231  95/12/03 21:51  from: PXE01111 x", true, {1995, 12, 3, 21, 51, 0}},
      {"Private Message  69/01/01 00:00  from: A b  to: C", true, {1969, 1, 1, 0, 0, 0}},
      {"68/12/31 23:59:58", true, {2068, 12, 31, 23, 59, 58}},
      {"Date: 2026/12/20", true, {2026, 12, 20, 0, 0, 0}},
      {"96/02/29 10:00", true, {1996, 2, 29, 10, 0, 0}},
      {"95/02/29 10:00 then 95/03/01", true, {1995, 3, 1, 0, 0, 0}},  // no 29 February in 1995
      {"95/12/03 25:00", true, {1995, 12, 3, 0, 0, 0}},               // not a time: the date alone
      {"95/13/03 21:51", false, {}},
      {"123/12/03", false, {}},
      {"12/03 20:15", false, {}},
      {"", false, {}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.text);
    const auto t = logexport::FindHostTime(c.text);
    ASSERT_EQ(t.has_value(), c.found);
    if (!t) continue;
    EXPECT_EQ(std::vector<int>({t->Year, t->Month, t->Day, t->Hour, t->Minute, t->Second}),
              std::vector<int>({c.want.Year, c.want.Month, c.want.Day, c.want.Hour, c.want.Minute, c.want.Second}));
  }
}

TEST(ExportDates, MailAndMboxForms) {
  const HostTime t{1995, 12, 3, 0, 30, 0};
  EXPECT_EQ(logexport::Rfc5322Date(t, 540), "Sun, 03 Dec 1995 00:30:00 +0900");
  EXPECT_EQ(logexport::Rfc5322Date(t, -330), "Sun, 03 Dec 1995 00:30:00 -0530");
  EXPECT_EQ(logexport::AsctimeUtc(t, 540), "Sat Dec  2 15:30:00 1995");  // the day before in UTC
  EXPECT_EQ(logexport::AsctimeUtc({2000, 3, 1, 3, 0, 0}, 540), "Tue Feb 29 18:00:00 2000");
  EXPECT_EQ(logexport::CompactTime(t), "199512030030");
}

std::string Export(TLogMess& log, const logexport::Options& o, logexport::Result* r = nullptr) {
  std::string out;
  auto res = logexport::ExportLog(log, o, [&](std::string_view s) { out += s; });
  if (r) *r = res;
  return out;
}

// The value of the first header field of that name after the mail whose
// Message-ID is given ("" when none).
std::string Field(const std::string& mbox, const std::string& id, const std::string& name) {
  auto at = mbox.find("Message-ID: " + id + "\n");
  if (at == std::string::npos) return "";
  auto f = mbox.find("\n" + name + ": ", at);
  auto end = mbox.find("\n\n", at);
  if (f == std::string::npos || f > end) return "";
  f += name.size() + 3;
  return mbox.substr(f, mbox.find('\n', f) - f);
}

class ExportLogTest : public ::testing::Test {
 protected:
  testsupport::TempDir dir;
  TLogMess log;
  void SetUp() override {
    ASSERT_EQ(log.LoadLog(std::string(PELTO_TEST_DATA) + "/sample.log"), TLogMess::LoadResult::Indexed);
  }
};

TEST_F(ExportLogTest, OneMessageCarriesTheLinksOfTheWholeExportAndTheIndexStaysPut) {
  logexport::Options o;
  o.netNick = "demo";
  const std::string whole = Export(log, o);
  // A reply two levels down in board 12.
  const logreader::TMessTag* reply = nullptr;
  for (const auto& b : log.Boards)
    for (const auto& m : b->Messes)
      if (b->BoardNo == 12 && m.MessNo == 233) reply = &m;
  ASSERT_TRUE(reply);
  ASSERT_TRUE(log.SetBoard(1));
  log.SelectMess(2);
  const logreader::TMessTag* current = log.Mess;
  std::vector<std::string> before;
  log.GetMessText(before);

  o.message = reply;
  logexport::Result r;
  const std::string one = Export(log, o, &r);
  EXPECT_EQ(r.items, 1);
  const std::string id = "<m233.b12.199512032153@demo.invalid>";
  EXPECT_EQ(Field(one, id, "In-Reply-To"), "<m232.b12.199512032152@demo.invalid>");
  EXPECT_EQ(Field(one, id, "References"), Field(whole, id, "References"));
  EXPECT_EQ(Field(one, id, "References"), "<m231.b12.199512032151@demo.invalid>");
  EXPECT_NE(whole.find(one), std::string::npos);  // the same bytes as in the whole export
  EXPECT_EQ(log.BoardIndex, 1);
  EXPECT_EQ(log.Mess, current);
  std::vector<std::string> after;
  log.GetMessText(after);
  EXPECT_EQ(after, before);
}

TEST_F(ExportLogTest, FileIsWrittenWholeOrNotAtAll) {
  const std::string out = dir.file("out.mbox");
  testsupport::WriteFile(out, "old");
  logexport::Options o;
  std::string whole = Export(log, o);
  ASSERT_GT(whole.size(), 4000u);
  // The disk fills up after 4000 bytes.
  const int code = testsupport::RunWithFileSizeLimit(4000, [&] {
    try {
      logexport::ExportLogToFile(log, o, out);
      return 0;
    } catch (const text::InOutError& e) {
      return e.Message().find(out) != std::string::npos ? 1 : 2;
    }
  });
  EXPECT_EQ(code, 1);
  EXPECT_EQ(testsupport::ReadFile(out), "old");
  // A directory as the output.
  const std::string sub = dir.file("sub");
  std::filesystem::create_directory(sub);
  EXPECT_THROW(logexport::ExportLogToFile(log, o, sub), text::InOutError);
  // The log itself: refused, the log kept.
  const std::string logBytes = testsupport::ReadFile(log.FileName());
  EXPECT_THROW(logexport::ExportLogToFile(log, o, log.FileName()), text::InOutError);
  EXPECT_EQ(testsupport::ReadFile(log.FileName()), logBytes);
  // A directory that does not exist.
  EXPECT_THROW(logexport::ExportLogToFile(log, o, dir.file("none/out.mbox")), text::InOutError);
  // Nothing else was left behind; a good run replaces the old file.
  std::vector<std::string> names;
  for (const auto& e : std::filesystem::directory_iterator(dir.path())) names.push_back(e.path().filename());
  std::sort(names.begin(), names.end());
  EXPECT_EQ(names, (std::vector<std::string>{"out.mbox", "sub"}));
  // 33 messages, #1507 of board 3 held twice (read again) and written once.
  EXPECT_EQ(logexport::ExportLogToFile(log, o, out).items, 32);
  EXPECT_EQ(testsupport::ReadFile(out), whole);
}

TEST_F(ExportLogTest, WholeLogEndsWithTheFreePostAndTheFileNews) {
  // Found in the export's own passes over the log: the same lines as the
  // views show. The second log holds lines that come near the file news
  // heading: the word past the 255 bytes a line is cut to, a bare LF or a
  // lone CR in or before the heading, a line longer than the export reads
  // at a time, the heading on the first line and after the end of the text.
  const std::string ret = text::L("[RET]で戻ります > ");
  const std::string tricky = dir.file("tricky.log");
  testsupport::WriteFile(tricky, "FILE NEWS on the first line\r\nnews 0\r\n" + ret + "\r\n" +
                                     testsupport::ReadFile(log.FileName()) + "xx FILE yy\r\n" +
                                     std::string(300, 'a') + " FILE NEWS\r\n" + "abc\nFILE NEWS, a bare LF\r\nnews a\r\n" +
                                     ret + "\r\n" + std::string(5 << 20, 'x') + "FILE NEWS\r\nFILE\rNEWS\r" +
                                     "FILENEWS after a lone CR\rnews b\r\n" + ret + "\r\n\x1a" +
                                     "FILE NEWS after the end\r\nnews c\r\n");
  TLogMess trickyLog;
  ASSERT_EQ(trickyLog.LoadLog(tricky), TLogMess::LoadResult::Indexed);
  for (TLogMess* l : {&log, &trickyLog}) {
    SCOPED_TRACE(l->FileName());
    std::vector<std::string> freePost, fileNews;
    l->GetFreePost(freePost);
    l->GetFileNews(fileNews);
    ASSERT_FALSE(freePost.empty());
    ASSERT_FALSE(fileNews.empty());
    if (l == &trickyLog) {
      for (const char* line : {"news 0", "news a", "news b", "news c"})
        EXPECT_EQ(std::count(fileNews.begin(), fileNews.end(), line), line[5] == 'c' ? 0 : 1) << line;
    }
    logexport::Options o;
    o.format = logexport::Format::Text;
    const std::string text = Export(*l, o);
    std::string want;
    for (const auto* part : {&freePost, &fileNews}) {
      want += std::string(logexport::kTextSeparator) + "\n";
      for (const auto& line : *part) want += text::Cp932ToUtf8(line) + "\n";
    }
    ASSERT_GE(text.size(), want.size());
    EXPECT_TRUE(text.substr(text.size() - want.size()) == want);
  }
}

// A log of several MiB is put together in pieces (on several threads): a
// long message body in board 12 (231) puts the replies to it far from their
// thread's first message. Without the filler the export must be the one of
// the plain log, in both forms, into memory and into a file, with and
// without worker threads.
TEST_F(ExportLogTest, BigLogInPiecesGivesTheSameExportAsTheSmallOne) {
  std::string bytes = testsupport::ReadFile(log.FileName());
  auto insertAt = bytes.find("Message  # 231 ");
  ASSERT_NE(insertAt, std::string::npos);
  // After the header block and the first line of the body.
  for (int k = 0; k < 4; ++k) insertAt = bytes.find("\r\n", insertAt) + 2;
  const std::string fillerText = text::L("埋め草の行です、ＦＲＯＭ From ではない ");
  std::string filler;
  std::vector<std::string> fillerUtf8;
  for (int k = 0; k < 80000; ++k) {
    const std::string line = fillerText + std::to_string(k);
    filler += line + "\r\n";
    fillerUtf8.push_back(text::Cp932ToUtf8(line));
  }
  const std::string big = dir.file("big.log");
  testsupport::WriteFile(big, bytes.substr(0, insertAt) + filler + bytes.substr(insertAt));
  TLogMess bigLog;
  ASSERT_EQ(bigLog.LoadLog(big), TLogMess::LoadResult::Indexed);

  auto withoutFiller = [&](const std::string& out, const char* eol) {
    std::string joined;
    for (const auto& l : fillerUtf8) joined += l + eol;
    const auto p = out.find(joined);
    return p == std::string::npos ? std::string("no filler") : out.substr(0, p) + out.substr(p + joined.size());
  };
  // On several cores and, with this thread kept to one, without workers.
  cpu_set_t all;
  ASSERT_EQ(sched_getaffinity(0, sizeof all, &all), 0);
  cpu_set_t one;
  CPU_ZERO(&one);
  for (int c = 0; c < CPU_SETSIZE; ++c)
    if (CPU_ISSET(c, &all)) {
      CPU_SET(c, &one);
      break;
    }
  for (const cpu_set_t* cores : {&all, &one}) {
    ASSERT_EQ(sched_setaffinity(0, sizeof *cores, cores), 0);
    for (const auto format : {logexport::Format::Mbox, logexport::Format::Text}) {
      SCOPED_TRACE(std::string(format == logexport::Format::Mbox ? "mbox" : "text") +
                   (cores == &one ? " on one core" : ""));
      logexport::Options o;
      o.format = format;
      o.crlf = format == logexport::Format::Text;
      logexport::Result small, large;
      const std::string want = Export(log, o, &small);
      const std::string got = Export(bigLog, o, &large);
      EXPECT_EQ(large.items, small.items);
      EXPECT_EQ(withoutFiller(got, o.crlf ? "\r\n" : "\n"), want);
      const std::string out = dir.file("big.out");
      EXPECT_EQ(logexport::ExportLogToFile(bigLog, o, out).items, small.items);
      EXPECT_TRUE(testsupport::ReadFile(out) == got);
    }
  }
  ASSERT_EQ(sched_setaffinity(0, sizeof all, &all), 0);
  // The log gone: the pieces cannot read it; the old output stays.
  const std::string out = dir.file("big.out");
  const std::string before = testsupport::ReadFile(out);
  std::filesystem::remove(big);
  EXPECT_THROW(logexport::ExportLogToFile(bigLog, logexport::Options(), out), text::InOutError);
  EXPECT_TRUE(testsupport::ReadFile(out) == before);
}

TEST_F(ExportLogTest, TextFormOfOneBoard) {
  logexport::Options o;
  o.format = logexport::Format::Text;
  o.boards = {3};
  o.crlf = true;
  std::string text = Export(log, o);
  int items = 0;
  for (const auto& b : log.Boards) items += b->BoardNo == 3 ? b->Count() : 0;
  std::size_t separators = 0;
  for (std::size_t p = 0; (p = text.find(std::string(logexport::kTextSeparator) + "\r\n", p)) != std::string::npos; ++p)
    ++separators;
  EXPECT_EQ(separators, static_cast<std::size_t>(items - 1));
  EXPECT_EQ(text.find("From:"), std::string::npos);
  EXPECT_EQ(text.rfind("\r\n"), text.size() - 2);
}

TEST(ExportDates, MonthAndDayPlacedInTheNearestYear) {
  struct Case {
    const char* line;
    HostTime near;
    bool found;
    HostTime want;
  };
  const Case cases[] = {
      {"12/03 20:15 x : text", {1995, 12, 3, 21, 51, 0}, true, {1995, 12, 3, 20, 15, 0}},
      {"01/01 00:05 x", {1995, 12, 31, 23, 0, 0}, true, {1996, 1, 1, 0, 5, 0}},   // over the year's turn
      {"12/31 23:55 x", {1996, 1, 1, 0, 10, 0}, true, {1995, 12, 31, 23, 55, 0}},  // and back
      {"02/29 10:00", {1997, 1, 10, 0, 0, 0}, true, {1996, 2, 29, 10, 0, 0}},     // the leap year near it
      {"02/29 10:00", {2002, 6, 1, 0, 0, 0}, false, {}},
      {"13/03 20:15", {1995, 12, 3, 0, 0, 0}, false, {}},
      {"12/03 24:00", {1995, 12, 3, 0, 0, 0}, false, {}},
      {"12/03 20:150", {1995, 12, 3, 0, 0, 0}, false, {}},
      {" 12/03 20:15", {1995, 12, 3, 0, 0, 0}, false, {}},
      {"95/12/03 20:15", {1995, 12, 3, 0, 0, 0}, false, {}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.line);
    const auto t = logexport::FindMonthDayTime(c.line, c.near);
    ASSERT_EQ(t.has_value(), c.found);
    if (!t) continue;
    EXPECT_EQ(std::vector<int>({t->Year, t->Month, t->Day, t->Hour, t->Minute, t->Second}),
              std::vector<int>({c.want.Year, c.want.Month, c.want.Day, c.want.Hour, c.want.Minute, c.want.Second}));
  }
  const HostTime t = logexport::HostTimeAt(818000000, 540);  // 1995-12-03 14:13:20 UTC
  EXPECT_EQ(std::vector<int>({t.Year, t.Month, t.Day, t.Hour, t.Minute, t.Second}),
            std::vector<int>({1995, 12, 3, 23, 13, 20}));
}

// The header field of the mail whose X-Pelto-Part is part.
std::string PartField(const std::string& mbox, const std::string& part, const std::string& name) {
  auto at = mbox.find("\nX-Pelto-Part: " + part + "\n");
  if (at == std::string::npos) return "no part";
  auto begin = mbox.rfind("\n\nFrom ", at);
  begin = begin == std::string::npos ? 0 : begin + 2;
  auto f = mbox.find("\n" + name + ": ", begin);
  if (f == std::string::npos || f > at) return "";
  f += name.size() + 3;
  return mbox.substr(f, mbox.find('\n', f) - f);
}

TEST_F(ExportLogTest, FreePostAndFileNewsAreDated) {
  const std::string mbox = Export(log, logexport::Options());
  // The free post's first line "12/03 20:15 ...", in the year of the log's
  // messages (95/12/03).
  EXPECT_EQ(PartField(mbox, "freepost", "Date"), "Sun, 03 Dec 1995 20:15:00 +0900");
  EXPECT_EQ(PartField(mbox, "filenews", "Date").empty(), false);
  // Without a dated line: the log file's modification time.
  const std::string undated = dir.file("undated.log");
  testsupport::WriteFile(undated, testsupport::CrLf({J("《 気軽な伝言板 》"), "no date here", "MAIN >"}));
  const struct timeval times[2] = {{818000000, 0}, {818000000, 0}};  // 1995-12-03 23:13:20 in Japan
  ASSERT_EQ(::utimes(undated.c_str(), times), 0);
  TLogMess u;
  u.LoadLog(undated);
  std::vector<std::string> freePost;
  u.GetFreePost(freePost);
  ASSERT_FALSE(freePost.empty());
  const std::string box = Export(u, logexport::Options());
  EXPECT_EQ(PartField(box, "freepost", "Date"), "Sun, 03 Dec 1995 23:13:20 +0900");
  EXPECT_EQ(box.rfind("From freepost@pelto.invalid Sun Dec  3 14:13:20 1995\n", 0), 0u);
}

TEST_F(ExportLogTest, MessageHeldTwiceIsWrittenOnce) {
  for (const auto format : {logexport::Format::Mbox, logexport::Format::Text}) {
    logexport::Options o;
    o.format = format;
    o.boards = {3};
    logexport::Result r;
    const std::string out = Export(log, o, &r);
    int held = 0;
    for (const auto& b : log.Boards)
      for (const auto& m : b->Messes) held += b->BoardNo == 3 && m.MessNo == 1507;
    ASSERT_EQ(held, 2);
    std::size_t copies = 0;
    for (std::size_t p = 0; (p = out.find("1507", p)) != std::string::npos; ++p) ++copies;
    if (format == logexport::Format::Mbox) {
      // Written once (the first), counted; its ID in the mail once.
      EXPECT_EQ(r.repeated, 1);
      std::size_t ids = 0;
      for (std::size_t p = 0; (p = out.find("Message-ID: <m1507.b3.", p)) != std::string::npos; ++p) ++ids;
      EXPECT_EQ(ids, 1u);
    } else {
      EXPECT_EQ(r.repeated, 0);  // the text form shows what the log holds
    }
  }
}

// The mode of a file, its type bits included.
mode_t ModeOf(const std::string& path) {
  struct stat st {};
  return ::lstat(path.c_str(), &st) == 0 ? st.st_mode : 0;
}

TEST_F(ExportLogTest, ReplacementKeepsModeAndLinksAndNewFilesFollowTheUmask) {
  const logexport::Options o;
  const std::string whole = Export(log, o);
  const mode_t oldMask = ::umask(027);
  // A new file: 0666 less the umask; the umask stays as it was.
  const std::string fresh = dir.file("fresh.mbox");
  logexport::ExportLogToFile(log, o, fresh);
  EXPECT_EQ(ModeOf(fresh) & 07777, 0640u);
  EXPECT_EQ(text::ReplacementMode(false, 0), 0640u);
  EXPECT_EQ(::umask(oldMask), 027u);
  // A private old file stays private.
  const std::string priv = dir.file("private.mbox");
  testsupport::WriteFile(priv, "old");
  ASSERT_EQ(::chmod(priv.c_str(), 0600), 0);
  logexport::ExportLogToFile(log, o, priv);
  EXPECT_EQ(ModeOf(priv), S_IFREG | 0600u);
  EXPECT_TRUE(testsupport::ReadFile(priv) == whole);
  // A link to a file stays a link; the file it names is replaced.
  const std::string target = dir.file("target.mbox"), link = dir.file("link.mbox");
  testsupport::WriteFile(target, "old");
  ASSERT_EQ(::symlink(target.c_str(), link.c_str()), 0);
  logexport::ExportLogToFile(log, o, link);
  EXPECT_TRUE(S_ISLNK(ModeOf(link)));
  EXPECT_TRUE(testsupport::ReadFile(target) == whole);
  // Another's file keeps its owner and group where the process may give
  // them (as root).
  if (::geteuid() == 0) {
    const std::string theirs = dir.file("theirs.mbox");
    testsupport::WriteFile(theirs, "old");
    ASSERT_EQ(::chown(theirs.c_str(), 4321, 4322), 0);
    logexport::ExportLogToFile(log, o, theirs);
    struct stat st {};
    ASSERT_EQ(::stat(theirs.c_str(), &st), 0);
    EXPECT_EQ(st.st_uid, 4321u);
    EXPECT_EQ(st.st_gid, 4322u);
  }
}

// The permission rule reads the umask without changing it: a file that
// another thread creates meanwhile always gets the umask.
TEST(ExportPermissions, ReadingTheUmaskLeavesOtherThreadsTheirs) {
  testsupport::TempDir dir;
  const mode_t oldMask = ::umask(077);
  std::atomic<bool> stop{false};
  std::thread reader([&] {
    while (!stop) text::ReplacementMode(false, 0);
  });
  int unmasked = 0;
  for (int k = 0; k < 3000; ++k) {
    const std::string f = dir.file("f" + std::to_string(k));
    const int fd = ::open(f.c_str(), O_CREAT | O_WRONLY | O_CLOEXEC, 0666);
    ASSERT_GE(fd, 0);
    struct stat st {};
    ::fstat(fd, &st);
    ::close(fd);
    ::unlink(f.c_str());
    unmasked += (st.st_mode & 077) != 0;
  }
  stop = true;
  reader.join();
  ::umask(oldMask);
  EXPECT_EQ(unmasked, 0);
}

// An output that is no regular file is written to and never replaced.
TEST_F(ExportLogTest, PipesAndDevicesAreWrittenToNotReplaced) {
  const logexport::Options o;
  const std::string whole = Export(log, o);
  // A named pipe with a reader waiting on it.
  const std::string fifo = dir.file("pipe");
  ASSERT_EQ(::mkfifo(fifo.c_str(), 0600), 0);
  std::string got;
  std::thread reader([&] { got = testsupport::ReadFile(fifo); });
  logexport::ExportLogToFile(log, o, fifo);
  reader.join();
  EXPECT_TRUE(S_ISFIFO(ModeOf(fifo)));
  EXPECT_TRUE(got == whole);
  // A reader that goes away: the export fails (EPIPE), the program goes on.
  {
    std::string bytes = testsupport::ReadFile(log.FileName());
    for (int k = 0; k < 40000; ++k) bytes += "filler line " + std::to_string(k) + "\r\n";
    const std::string bigName = dir.file("big.log");
    testsupport::WriteFile(bigName, bytes);
    TLogMess big;
    ASSERT_EQ(big.LoadLog(bigName), TLogMess::LoadResult::Indexed);
    std::thread quitter([&] { ::close(::open(fifo.c_str(), O_RDONLY | O_CLOEXEC)); });
    try {
      logexport::ExportLogToFile(big, o, fifo);
      ADD_FAILURE() << "no error";
    } catch (const text::InOutError& e) {
      EXPECT_EQ(e.ErrorCode(), EPIPE);
    }
    quitter.join();
    std::filesystem::remove(bigName);
  }
  // A link to a character device stays a link to it.
  const std::string null = dir.file("null");
  ASSERT_EQ(::symlink("/dev/null", null.c_str()), 0);
  logexport::ExportLogToFile(log, o, null);
  EXPECT_TRUE(S_ISLNK(ModeOf(null)));
  EXPECT_TRUE(S_ISCHR(ModeOf("/dev/null")));
  // Nothing else was left in the directory.
  std::vector<std::string> names;
  for (const auto& e : std::filesystem::directory_iterator(dir.path())) names.push_back(e.path().filename());
  std::sort(names.begin(), names.end());
  EXPECT_EQ(names, (std::vector<std::string>{"null", "pipe"}));
}

}  // namespace
