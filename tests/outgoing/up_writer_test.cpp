#include "outgoing/up_writer.h"

#include <gtest/gtest.h>
#include <signal.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <time.h>

#include <cerrno>
#include <chrono>
#include <filesystem>
#include <functional>
#include <random>
#include <string>
#include <vector>

#include "test_support.h"
#include "text/errors.h"

using outgoing::TUpItem;
using testsupport::CrLf;
using testsupport::Exists;
using testsupport::ReadFile;
using testsupport::WriteFile;
using Strings = std::vector<std::string>;

namespace {

class UpWriterTest : public ::testing::Test {
 protected:
  TUpItem Item(const std::string& command, const std::string& argument) {
    TUpItem item;
    item.UpFile = up;
    item.TempFile = temp;
    item.Command = command;
    item.Argument = argument;
    item.SigLines = &sig;
    return item;
  }
  testsupport::TempDir dir;
  std::string up = dir.file("UP.TXT");
  std::string temp = dir.file("PELTO$$$.TXT");
  Strings sig = {"-- ", "  Taro"};
};

TEST_F(UpWriterTest, RecordFormats) {
  WriteFile(temp, CrLf({"body 1", "body 2"}));
  outgoing::AppendItem(Item("EW5", "Title"));
  EXPECT_FALSE(Exists(temp));

  WriteFile(temp, CrLf({"reply"}));
  outgoing::AppendItem(Item("ER12", "34"));

  WriteFile(temp, "mail body");  // the last line needs no line end
  outgoing::AppendMail(Item("EM", "Hello"), {"ID001:taro", "ID002:han:dle", "nocolon"});
  EXPECT_FALSE(Exists(temp));

  WriteFile(temp, "");
  sig.clear();
  outgoing::AppendMail(Item("EM", "Empty"), {});

  outgoing::AppendFreePost(up, {"one", "", "three"});

  EXPECT_EQ(ReadFile(up), CrLf({"EW5", "Title", "Y", "body 1", "body 2", "-- ", "  Taro", "//", "S",
                                "ER12", "34", "Y", "reply", "-- ", "  Taro", "//", "S",
                                "EM", "ID001", "ID002", "", "0", "Hello", "Y", "mail body", "-- ", "  Taro", "//",
                                "S",
                                "EM", "0", "Empty", "Y", "//", "S",
                                "P@", "one", "", "three", "//"}));
}

TEST_F(UpWriterTest, SignatureLinesAreCutAt255LikeBodyLines) {
  // The settings keep longer signature lines whole; the UP file holds no
  // line longer than 255 bytes.
  sig = {std::string(300, 's'), ""};
  WriteFile(temp, "");
  outgoing::AppendItem(Item("ER3", "7"));
  EXPECT_EQ(ReadFile(up), CrLf({"ER3", "7", "Y", std::string(255, 's'), "", "//", "S"}));
}

TEST_F(UpWriterTest, LineBreakInsideAFieldCannotAddRecordLines) {
  // A title, number, recipient, signature or free-post line holding a CR
  // or LF stays one line of the record, so the host reads every later line
  // where it belongs.
  sig = {"sig\r\nS"};
  WriteFile(temp, "body\r\n");
  outgoing::AppendItem(Item("EW5", "Title\r\nEW9"));
  WriteFile(temp, "");
  outgoing::AppendMail(Item("EM", "T\nx"), {"ID1\r\nEW1:h"});
  outgoing::AppendFreePost(up, {"free\rS", "two"});
  EXPECT_EQ(ReadFile(up), CrLf({"EW5", "Title", "Y", "body", "sig", "//", "S",
                                "EM", "ID1", "0", "T", "Y", "sig", "//", "S",
                                "P@", "free", "two", "//"}));
}

TEST_F(UpWriterTest, BodyLinesOfTheTemporaryFile) {
  struct Case {
    const char* name;
    std::string temp;
    Strings body;
  };
  const std::string l300 = std::string(254, 'a') + "\x83\x41" + std::string(44, 'b');
  const std::vector<Case> cases = {
      {"empty", "", {}},
      {"cut at 255, even inside a double-byte character", l300 + "\r\nnext\r\n",
       {l300.substr(0, 255), "next"}},
      {"Ctrl-Z ends the text", "a\r\nb\x1a" "c\r\nd\r\n", {"a", "b"}},
      {"Ctrl-Z at a line start", "a\r\n\x1a" "b\r\n", {"a"}},
      {"LF and CR alone end lines too", "a\nb\rc\r\n\r\nd", {"a", "b", "c", "", "d"}},
  };
  for (const Case& c : cases) {
    std::remove(up.c_str());
    WriteFile(temp, c.temp);
    sig.clear();
    outgoing::AppendItem(Item("EW1", "t"));
    std::string expected = CrLf({"EW1", "t", "Y"});
    for (const std::string& l : c.body) expected += l + "\r\n";
    expected += CrLf({"//", "S"});
    EXPECT_EQ(ReadFile(up), expected) << c.name;
  }
}

TEST_F(UpWriterTest, CtrlZInTheLastBytesOfTheUpFile) {
  struct Case {
    const char* name;
    std::string before;
    std::string kept;
  };
  const std::string early = "x\x1a" + std::string(200, 'y');
  const std::vector<Case> cases = {
      {"no Ctrl-Z: kept whole", "old\r\n", "old\r\n"},
      {"no line end at the end", "old", "old"},
      {"Ctrl-Z at the end is dropped", "old\r\n\x1a", "old\r\n"},
      {"cut at the first Ctrl-Z of the last 128 bytes", "old\r\n\x1a" "rest\x1a" "more", "old\r\n"},
      {"earlier Ctrl-Z stays", early, early},
  };
  for (const Case& c : cases) {
    WriteFile(up, c.before);
    outgoing::AppendFreePost(up, {"p"});
    EXPECT_EQ(ReadFile(up), c.kept + CrLf({"P@", "p", "//"})) << c.name;
  }
  // A long tail after the Ctrl-Z is cut even when the record is shorter.
  WriteFile(up, "a\x1a" + std::string(100, 'z'));
  outgoing::AppendFreePost(up, {});
  EXPECT_EQ(ReadFile(up), "a" + CrLf({"P@", "//"}));
}

TEST_F(UpWriterTest, MissingTemporaryFileWritesNothing) {
  for (bool upExists : {true, false}) {
    if (upExists) WriteFile(up, "old\x1a");
    else std::remove(up.c_str());
    try {
      outgoing::AppendItem(Item("EW5", "t"));
      ADD_FAILURE() << "no error";
    } catch (const text::InOutError& e) {
      EXPECT_EQ(e.ErrorCode(), ENOENT);
      EXPECT_NE(e.Message().find(temp), std::string::npos);
    }
    EXPECT_THROW(outgoing::AppendMail(Item("EM", "t"), {"A:b"}), text::InOutError);
    if (upExists) EXPECT_EQ(ReadFile(up), "old\x1a");
    else EXPECT_FALSE(Exists(up));
  }
}

using testsupport::RunWithFileSizeLimit;

TEST_F(UpWriterTest, WriteFailingPartWayLeavesTheUpFileAsItWas) {
  // The old file ends with a Ctrl-Z, so the failed append must also bring
  // back the bytes it cut.
  const std::string old = CrLf({"EW1", "t", "Y", "//", "S"}) + "\x1a" "tail";
  WriteFile(up, old);
  Strings big(100, std::string(200, 'x'));  // ~20 KB, limit 4 KB
  WriteFile(temp, "body\r\n");
  auto fails = [&](const std::function<void()>& append) {
    return RunWithFileSizeLimit(4096, [&] {
      try {
        append();
      } catch (const text::InOutError& e) {
        return e.ErrorCode() == EFBIG ? 1 : 2;
      }
      return 0;
    });
  };
  EXPECT_EQ(fails([&] { outgoing::AppendFreePost(up, big); }), 1);
  EXPECT_EQ(ReadFile(up), old);

  sig = big;
  EXPECT_EQ(fails([&] { outgoing::AppendItem(Item("EW5", "t")); }), 1);
  EXPECT_EQ(ReadFile(up), old);
  EXPECT_TRUE(Exists(temp));  // the body is not lost either

  // A UP file the failed append would have created is not left behind.
  const std::string fresh = dir.file("NEW.TXT");
  EXPECT_EQ(fails([&] { outgoing::AppendFreePost(fresh, big); }), 1);
  EXPECT_FALSE(Exists(fresh));
}

// The program killed at any moment of an append: after the next operation
// (here the start-up's recovery) the UP file holds its old bytes or its old
// bytes and the whole record, never a part of one; while the record is not
// in it, the body is still in the temporary file. Each append runs in a
// child that is killed either after a random delay within the time a whole
// append of that size takes, or, to hit the writing itself, once its
// journal has appeared, after a random delay within the first half of the
// time the journal stood (both measured first, so a slow machine kills
// later).
TEST_F(UpWriterTest, AKilledAppendLeavesTheOldFileOrTheWholeRecord) {
  struct Case {
    std::size_t bodyBytes;
    int oldKind;  // 0: no UP file, 1: old records, 2: old records and a Ctrl-Z tail
    int tries;    // kills; every other one waits for the journal
  };
  const std::vector<Case> cases = {
      {4 << 10, 1, 6},  {4 << 10, 2, 6},  {256 << 10, 0, 6}, {256 << 10, 2, 6},
      {8 << 20, 1, 6},  {8 << 20, 2, 6},  {100 << 20, 2, 2},
  };
  // In memory where the system has such a folder: the syncs of a disk
  // would make the test slow, not stronger.
  std::error_code ec;
  testsupport::TempDir mem(std::filesystem::is_directory("/dev/shm", ec) && ::access("/dev/shm", W_OK) == 0
                               ? "/dev/shm"
                               : "");
  up = mem.file("UP.TXT");
  temp = mem.file("PELTO$$$.TXT");
  const std::string oldRecords = CrLf({"EW1", "old", "Y", "//", "S"});
  const std::string journal = mem.file(".UP.TXT.pelto-journal");
  std::mt19937 rng(20261221);
  sig = {"-- sig"};
  using Clock = std::chrono::steady_clock;
  for (const Case& c : cases) {
    const std::string line = std::string(248, 'b') + "\r\n";
    std::string body;
    body.reserve(c.bodyBytes + line.size());
    while (body.size() < c.bodyBytes) body += line;
    const std::string old = c.oldKind == 0 ? "" : c.oldKind == 1 ? oldRecords : oldRecords + "\x1a" "junk";
    const std::string whole = (c.oldKind == 0 ? "" : oldRecords) + CrLf({"EW5", "t", "Y"}) + body +
                              CrLf({"-- sig", "//", "S"});
    const std::string label = std::to_string(c.bodyBytes) + " bytes, old kind " + std::to_string(c.oldKind);
    auto reset = [&] {
      if (c.oldKind == 0) std::remove(up.c_str());
      else WriteFile(up, old);
      if (!Exists(temp)) WriteFile(temp, body);
    };
    // Starts the append in a child; with waitForJournal, returns once the
    // journal is there (or the child has ended).
    auto start = [&](bool waitForJournal, bool& ended) {
      pid_t pid = ::fork();
      if (pid == 0) {
        try {
          outgoing::AppendItem(Item("EW5", "t"));
        } catch (...) {
          ::_exit(1);
        }
        ::_exit(0);
      }
      ended = false;
      int status = 0;
      if (waitForJournal)
        while (!Exists(journal))
          if (::waitpid(pid, &status, WNOHANG) == pid) {
            ended = true;
            break;
          }
      return pid;
    };
    auto finish = [](pid_t pid) {
      int status = 0;
      EXPECT_EQ(::waitpid(pid, &status, 0), pid);
      return status;
    };
    // How long one append takes here and now, and its writing.
    std::remove(temp.c_str());
    reset();
    bool ended = false;
    const auto t0 = Clock::now();
    pid_t pid = start(true, ended);
    const auto tJournal = Clock::now();
    int status = 0;
    while (!ended && Exists(journal))
      if (::waitpid(pid, &status, WNOHANG) == pid) ended = true;
    const auto tWritten = Clock::now();
    if (!ended) status = finish(pid);
    const auto tEnd = Clock::now();
    ASSERT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << label;  // 0 when it ended unseen
    ASSERT_EQ(ReadFile(up), whole) << label;
    const long all = std::chrono::duration_cast<std::chrono::nanoseconds>(tEnd - t0).count() * 6 / 5;
    const long writing = std::chrono::duration_cast<std::chrono::nanoseconds>(tWritten - tJournal).count() * 6 / 5;

    // The large appends must be hit while writing (the small ones may end
    // before a kill lands): a few more kills, all aimed, until one is.
    const bool mustHit = c.bodyBytes >= (8u << 20);
    int torn = 0;
    for (int i = 0; i < c.tries || (mustHit && torn == 0 && i < c.tries + 4); ++i) {
      reset();
      const bool targeted = i % 2 == 1 || i >= c.tries;
      const long delay = std::uniform_int_distribution<long>(0, targeted ? writing / 2 : all)(rng);
      pid = start(targeted, ended);
      if (!ended) {
        const timespec ts{delay / 1000000000L, delay % 1000000000L};
        ::nanosleep(&ts, nullptr);
        ::kill(pid, SIGKILL);
        finish(pid);
      }
      torn += Exists(journal);
      outgoing::RecoverUpFile(up);
      EXPECT_FALSE(Exists(journal)) << label;
      const bool hasUp = Exists(up);
      const std::string now = hasUp ? ReadFile(up) : std::string();
      if (now == whole) continue;
      // Not appended: the old file as it was, and the body where it was.
      const std::string at = label + ", delay " + std::to_string(delay) + (targeted ? " after the journal" : "");
      EXPECT_EQ(hasUp, c.oldKind != 0) << at;
      EXPECT_TRUE(now == old) << at << ": " << now.size() << " bytes";
      EXPECT_TRUE(Exists(temp) && ReadFile(temp) == body) << at;
    }
    if (mustHit) {
      EXPECT_GE(torn, 1) << label;
    }
  }
}

// Two running copies appending at once take turns: every record arrives
// whole, none is written over by the other.
TEST_F(UpWriterTest, TwoWritersNeverMixTheirRecords) {
  constexpr int kRecords = 40;
  const Strings lines(300, std::string(200, 'x'));  // about 60 KB a record
  std::vector<pid_t> children;
  for (char who : {'A', 'B'}) {
    pid_t pid = ::fork();
    if (pid == 0) {
      try {
        for (int i = 0; i < kRecords; ++i) {
          Strings mine = lines;
          mine.front() = std::string(1, who) + std::to_string(i);
          outgoing::AppendFreePost(up, mine);
        }
      } catch (...) {
        ::_exit(1);
      }
      ::_exit(0);
    }
    children.push_back(pid);
  }
  for (pid_t pid : children) {
    int status = 0;
    ASSERT_EQ(::waitpid(pid, &status, 0), pid);
    EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0);
  }
  // The file is the records one after the other, each whole.
  const std::string all = ReadFile(up);
  std::string body;
  for (std::size_t i = 1; i < lines.size(); ++i) body += lines[i] + "\r\n";
  std::size_t pos = 0;
  int seen = 0;
  while (pos < all.size()) {
    ASSERT_EQ(all.compare(pos, 4, "P@\r\n"), 0) << "record " << seen;
    const std::size_t nameEnd = all.find("\r\n", pos + 4);
    ASSERT_NE(nameEnd, std::string::npos);
    const std::string rest = body + "//\r\n";
    ASSERT_EQ(all.compare(nameEnd + 2, rest.size(), rest), 0) << "record " << seen;
    pos = nameEnd + 2 + rest.size();
    ++seen;
  }
  EXPECT_EQ(seen, 2 * kRecords);
}

// A UP file that is a link, also one to a file not made yet: the records
// go to the file it points to and the link stays.
TEST_F(UpWriterTest, AUpFileThatIsALinkStaysALink) {
  std::filesystem::create_directories(dir.file("term"));
  ASSERT_EQ(::symlink("term/UP.TXT", up.c_str()), 0);
  outgoing::AppendFreePost(up, {"one"});
  outgoing::AppendFreePost(up, {"two"});
  EXPECT_TRUE(std::filesystem::is_symlink(up));
  EXPECT_EQ(ReadFile(dir.file("term/UP.TXT")), CrLf({"P@", "one", "//", "P@", "two", "//"}));
}

TEST_F(UpWriterTest, QuoteAndDiscardTheTemporaryFile) {
  WriteFile(temp, "old content that is longer than the new one\r\n");
  const std::string l255(255, 'q');
  outgoing::QuoteToTempFile({"line", "", l255}, "> ", temp);
  EXPECT_EQ(ReadFile(temp), CrLf({"> line", "> ", "> " + l255.substr(0, 253)}));
  outgoing::QuoteToTempFile({}, ">", temp);
  EXPECT_EQ(ReadFile(temp), "");

  outgoing::DiscardTempFile(temp);
  EXPECT_FALSE(Exists(temp));
  EXPECT_NO_THROW(outgoing::DiscardTempFile(temp));
  EXPECT_THROW(outgoing::QuoteToTempFile({"x"}, ">", dir.file("nodir/T.TXT")), text::InOutError);
}

}  // namespace
