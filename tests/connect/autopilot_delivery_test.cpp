// The UP file after a session: what is archived, what stays, what is
// marked, and what a kill between the steps leaves.
#include "connect/autopilot/up_delivery.h"

#include <gtest/gtest.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <filesystem>
#include <map>

#include "connect/autopilot/autopilot_runner.h"
#include "outgoing/up_writer.h"
#include "test_support.h"

namespace autopilot {
namespace {

using testsupport::CrLf;
using testsupport::ReadFile;
using testsupport::WriteFile;
namespace fs = std::filesystem;

const std::string R1 = CrLf({"EW5", "title", "Y", "body", "//", "S"});
const std::string R2 = CrLf({"P@", "free", "//"});
const std::string R3 = CrLf({"EM", "m001", "0", "hi", "Y", "//", "S"});
constexpr std::time_t kNow = 1790000000;  // any fixed time

DeliveryReport Report(const UpSnapshot& s, std::size_t delivered, bool cut = false) {
  DeliveryReport r;
  r.Ran = true;
  r.Records = s.Records.size();
  r.Delivered = delivered;
  r.Cut = cut;
  r.CutLinesSent = cut ? 1 : 0;
  return r;
}

// The files of the sent folder, name -> bytes.
std::map<std::string, std::string> Archives(const testsupport::TempDir& dir) {
  std::map<std::string, std::string> out;
  if (!fs::exists(dir.file("sent"))) return out;
  for (const auto& e : fs::directory_iterator(dir.file("sent")))
    out.emplace(e.path().filename().string(), ReadFile(e.path().string()));
  return out;
}

// Every file of the folder but the UP file, the marks and the sent folder:
// the journal, the progress and temporary files, which must be gone.
std::vector<std::string> Leftovers(const testsupport::TempDir& dir) {
  std::vector<std::string> out;
  for (const auto& e : fs::directory_iterator(dir.path())) {
    const std::string n = e.path().filename().string();
    if (n != "UP.TXT" && n != "UP.TXT.partly-sent" && n != "sent") out.push_back(n);
  }
  return out;
}

TEST(AutopilotDelivery, TheSnapshotSplitsRecordsAtTheirLineEndsUpToTheFirstCtrlZ) {
  const std::string bytes = "EW5\r\nt\nY\r//\r\nS\r\nP@\r\nx\r\n//\r\n\x1a" + R2;
  const UpSnapshot s = SnapshotOfBytes(bytes);
  ASSERT_EQ(s.Records.size(), 2u);  // the free post after the Ctrl-Z is never sent
  EXPECT_EQ(s.Lines.size(), 8u);
  EXPECT_EQ(bytes.substr(s.Records[0].Begin, s.Records[0].End), "EW5\r\nt\nY\r//\r\nS\r\n");
  EXPECT_EQ(bytes.substr(s.Records[1].Begin, s.Records[1].End - s.Records[1].Begin), "P@\r\nx\r\n//\r\n");
  EXPECT_EQ(s.Line(1), "t");
  EXPECT_EQ(s.Records[1].FirstLine, 5u);
  EXPECT_EQ(s.Records[1].LineCount, 3u);
  // A last line without its end.
  const UpSnapshot t = SnapshotOfBytes("P@\r\nx\r\n//");
  ASSERT_EQ(t.Records.size(), 1u);
  EXPECT_EQ(t.Records[0].End, 9u);
}

TEST(AutopilotDelivery, DeliveredRecordsMoveToTheArchiveTheRestStays) {
  struct Case {
    const char* name;
    std::string before;      // the UP file (nullptr-like "\x01" for missing)
    std::size_t delivered;
    std::string after;       // the UP file afterwards
    std::string archived;    // the archive ("" for none)
  } cases[] = {
      {"all", R1 + R2, 2, "", R1 + R2},
      {"first of three", R1 + R2 + R3, 1, R2 + R3, R1},
      {"first two", R1 + R2 + R3, 2, R3, R1 + R2},
      {"none", R1 + R2, 0, R1 + R2, ""},
      {"ending in Ctrl-Z", R1 + R2 + "\x1a", 2, "", R1 + R2},
      {"Ctrl-Z and padding", R1 + "\x1a\x1a\r\n", 1, "", R1},
      {"text after Ctrl-Z stays", R1 + "\x1a" + R3, 1, "\x1a" + R3, R1},
      {"empty", "", 0, "", ""},
      {"missing", "\x01", 0, "\x01", ""},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    testsupport::TempDir dir;
    const std::string up = dir.file("UP.TXT");
    if (c.before != "\x01") WriteFile(up, c.before);
    const UpSnapshot s = TakeUpSnapshot(up);
    EXPECT_EQ(s.Exists, c.before != "\x01");
    const SettleResult r = SettleUpFile(up, s, Report(s, c.delivered), kNow);
    if (c.after == "\x01") {
      EXPECT_FALSE(testsupport::Exists(up));
    } else {
      EXPECT_EQ(ReadFile(up), c.after);
    }
    const auto archives = Archives(dir);
    if (c.archived.empty()) {
      EXPECT_TRUE(archives.empty());
      EXPECT_EQ(r.Archive, "");
    } else {
      EXPECT_EQ(archives, (std::map<std::string, std::string>{{SentArchiveName(kNow), c.archived}}));
      EXPECT_EQ(r.Archive, dir.file("sent/" + SentArchiveName(kNow)));
      EXPECT_EQ(r.Archived, c.delivered);
    }
    EXPECT_FALSE(r.Conflict);
    EXPECT_EQ(Leftovers(dir), std::vector<std::string>{});
  }
}

TEST(AutopilotDelivery, RecordsAppendedDuringTheSessionStayAndNothingIsArchivedTwice) {
  testsupport::TempDir dir;
  const std::string up = dir.file("UP.TXT");
  // The Ctrl-Z at the end is cut by the append, so the file no longer
  // begins with the whole snapshot, only with its delivered records.
  WriteFile(up, R1 + R2 + "\x1a");
  const UpSnapshot s = TakeUpSnapshot(up);
  outgoing::AppendFreePost(up, {"late"});
  const std::string late = CrLf({"P@", "late", "//"});
  ASSERT_EQ(ReadFile(up), R1 + R2 + late);

  SettleResult r = SettleUpFile(up, s, Report(s, 2), kNow);
  EXPECT_EQ(ReadFile(up), late);
  EXPECT_TRUE(r.Appended);
  EXPECT_EQ(r.Kept, 1u);

  // The next session delivers the late record alone.
  const UpSnapshot s2 = TakeUpSnapshot(up);
  r = SettleUpFile(up, s2, Report(s2, 1), kNow);
  EXPECT_EQ(ReadFile(up), "");
  const auto archives = Archives(dir);
  // The same second: the second name has "-2".
  EXPECT_EQ(archives, (std::map<std::string, std::string>{{SentArchiveName(kNow), R1 + R2},
                                                          {SentArchiveName(kNow, 2), late}}));
  EXPECT_EQ(SentArchiveName(kNow, 2).substr(SentArchiveName(kNow).size() - 4), "-2.TXT");
}

TEST(AutopilotDelivery, ACutRecordStaysQueuedAndMarkedUntilItIsDelivered) {
  testsupport::TempDir dir;
  const std::string up = dir.file("UP.TXT");
  WriteFile(up, R1 + R2 + R3);
  UpSnapshot s = TakeUpSnapshot(up);
  SettleResult r = SettleUpFile(up, s, Report(s, 1, true), kNow);
  EXPECT_TRUE(r.Marked);
  EXPECT_EQ(ReadFile(up), R2 + R3);
  EXPECT_EQ(ReadFile(PartlySentFile(up)), R2);
  EXPECT_EQ(PartlySentRecords(up), (std::vector<std::vector<std::string>>{{"P@", "free", "//"}}));

  // Cut again at its first line: nothing delivered, nothing archived, one mark.
  s = TakeUpSnapshot(up);
  r = SettleUpFile(up, s, Report(s, 0, true), kNow + 1);
  EXPECT_EQ(ReadFile(up), R2 + R3);
  EXPECT_EQ(Archives(dir).size(), 1u);
  EXPECT_EQ(ReadFile(PartlySentFile(up)), R2);

  // Delivered at last: the mark goes with the record into the archive.
  s = TakeUpSnapshot(up);
  r = SettleUpFile(up, s, Report(s, 2), kNow + 2);
  EXPECT_EQ(ReadFile(up), "");
  EXPECT_FALSE(testsupport::Exists(PartlySentFile(up)));
  EXPECT_EQ(Archives(dir)[SentArchiveName(kNow + 2)], R2 + R3);
}

TEST(AutopilotDelivery, AnUpFileEditedInItsDeliveredPartIsLeftAsItStands) {
  testsupport::TempDir dir;
  const std::string up = dir.file("UP.TXT");
  WriteFile(up, R1 + R2);
  const UpSnapshot s = TakeUpSnapshot(up);
  const std::string edited = CrLf({"EW5", "new title", "Y", "body", "//", "S"}) + R2;
  WriteFile(up, edited);
  const SettleResult r = SettleUpFile(up, s, Report(s, 1), kNow);
  EXPECT_TRUE(r.Conflict);
  EXPECT_EQ(ReadFile(up), edited);
  EXPECT_EQ(Archives(dir), (std::map<std::string, std::string>{{SentArchiveName(kNow), R1}}));  // what the host got

  // A UP file removed during the session: the archive alone.
  testsupport::TempDir dir2;
  const std::string up2 = dir2.file("UP.TXT");
  WriteFile(up2, R1);
  const UpSnapshot s2 = TakeUpSnapshot(up2);
  fs::remove(up2);
  const SettleResult r2 = SettleUpFile(up2, s2, Report(s2, 1), kNow);
  EXPECT_FALSE(r2.Conflict);
  EXPECT_FALSE(testsupport::Exists(up2));
  EXPECT_EQ(Archives(dir2), (std::map<std::string, std::string>{{SentArchiveName(kNow), R1}}));
}

TEST(AutopilotDelivery, ADropDuringSendUpArchivesWhatCameThroughAndMarksTheCutRecord) {
  testsupport::TempDir dir;
  const std::string up = dir.file("UP.TXT");
  WriteFile(up, R1 + R2 + R3);
  Runner r(ParseScript("sendup quiet=100\n", "t.txt"), up);
  Clock::time_point now{};
  r.Start(now);
  // A host that echoes nothing; the connection drops after "free", the
  // second line of the free post.
  for (int sends = 0; sends < 8;) {
    for (const Action& a : r.TakeActions()) sends += a.Kind == ActionKind::Send;
    if (sends < 8) r.Tick(now = *r.Deadline());
  }
  r.Abort("drop", now + std::chrono::milliseconds(50));
  ASSERT_TRUE(r.Failed());
  EXPECT_EQ(r.Delivery().Delivered, 1u);
  EXPECT_TRUE(r.Delivery().Cut);
  EXPECT_EQ(r.Delivery().CutLinesSent, 2u);

  const SettleResult res = SettleUpFile(up, r.Snapshot(), r.Delivery(), kNow);
  EXPECT_EQ(ReadFile(up), R2 + R3);
  EXPECT_EQ(Archives(dir), (std::map<std::string, std::string>{{SentArchiveName(kNow), R1}}));
  EXPECT_TRUE(res.Marked);
  EXPECT_EQ(PartlySentRecords(up), (std::vector<std::vector<std::string>>{{"P@", "free", "//"}}));
  EXPECT_EQ(Leftovers(dir), std::vector<std::string>{});  // the progress file went too
}

TEST(AutopilotDelivery, AUpFileThatIsALinkStaysALink) {
  testsupport::TempDir dir;
  fs::create_directory(dir.file("real"));
  const std::string up = dir.file("UP.TXT");
  WriteFile(dir.file("real/UP.TXT"), R1 + R2);
  fs::create_symlink("real/UP.TXT", up);
  const UpSnapshot s = TakeUpSnapshot(up);
  SettleUpFile(up, s, Report(s, 1), kNow);
  EXPECT_TRUE(fs::is_symlink(up));
  EXPECT_EQ(ReadFile(dir.file("real/UP.TXT")), R2);
  EXPECT_EQ(Archives(dir), (std::map<std::string, std::string>{{SentArchiveName(kNow), R1}}));
  EXPECT_EQ(Leftovers(dir), std::vector<std::string>{"real"});
  EXPECT_EQ(fs::directory_iterator(dir.file("real"))->path().filename(), "UP.TXT");
}

// Runs fn in a child process that is killed (SIGKILL) where it calls die.
void RunKilled(const std::function<void(const std::function<void()>& die)>& fn) {
  const pid_t pid = ::fork();
  ASSERT_GE(pid, 0);
  if (pid == 0) {
    try {
      fn([] { ::raise(SIGKILL); });
    } catch (...) {
      ::_exit(3);
    }
    ::_exit(0);
  }
  int status = 0;
  ASSERT_EQ(::waitpid(pid, &status, 0), pid);
  ASSERT_TRUE(WIFSIGNALED(status)) << "the child was not killed (exit " << WEXITSTATUS(status) << ")";
}

TEST(AutopilotDelivery, AKillBetweenTheStepsLosesNothingAndTheNextSnapshotFinishesIt) {
  const std::string journal = ".UP.TXT.pelto-delivery";
  for (SettleStep step : {SettleStep::NewUpWritten, SettleStep::JournalWritten, SettleStep::Archived,
                          SettleStep::MarksWritten, SettleStep::UpReplaced}) {
    SCOPED_TRACE(static_cast<int>(step));
    testsupport::TempDir dir;
    const std::string up = dir.file("UP.TXT");
    WriteFile(up, R1 + R2 + R3);
    const UpSnapshot s = TakeUpSnapshot(up);
    // As the runner leaves it: R1 delivered, R2 on its way.
    SendProgress(up, s).Sending(1);
    RunKilled([&](const std::function<void()>& die) {
      SettleUpFile(up, s, Report(s, 1, true), kNow, [&](SettleStep at) {
        if (at == step) die();
      });
    });
    // What the kill left: R1 is queued, archived, or both, and both only
    // while the journal tells.
    const std::string queued = ReadFile(up);
    const auto archives = Archives(dir);
    const bool archived = archives.size() == 1 && archives.begin()->second == R1;
    const bool stillQueued = queued.rfind(R1, 0) == 0;
    EXPECT_TRUE(archived || stillQueued);
    if (archived && stillQueued) {
      EXPECT_TRUE(testsupport::Exists(dir.file(journal)));
    }
    EXPECT_NE(queued.find(R2 + R3), std::string::npos);

    // A record composed before the program comes back; then the next
    // snapshot finishes the settlement.
    outgoing::AppendFreePost(up, {"late"});
    const std::string late = CrLf({"P@", "late", "//"});
    const UpSnapshot next = TakeUpSnapshot(up);
    EXPECT_EQ(ReadFile(up), R2 + R3 + late);
    EXPECT_EQ(next.Records.size(), 3u);
    const auto after = Archives(dir);
    ASSERT_EQ(after.size(), 1u);
    EXPECT_EQ(after.begin()->second, R1);
    EXPECT_EQ(ReadFile(PartlySentFile(up)), R2);
    EXPECT_EQ(Leftovers(dir), std::vector<std::string>{});
  }
}

TEST(AutopilotDelivery, ASessionKilledDuringSendUpIsSettledAtTheNextSnapshot) {
  testsupport::TempDir dir;
  const std::string up = dir.file("UP.TXT");
  WriteFile(up, R1 + R2 + R3);
  // The runner in a child process against a host that echoes nothing;
  // killed once the second record's first line has gone.
  RunKilled([&](const std::function<void()>& die) {
    Runner r(ParseScript("sendup\n", "t.txt"), up);
    Clock::time_point now{};
    r.Start(now);
    for (int sends = 0;;) {
      for (const Action& a : r.TakeActions())
        if (a.Kind == ActionKind::Send && ++sends == 7) die();  // "P@"
      now = *r.Deadline();
      r.Tick(now);
    }
  });
  EXPECT_EQ(ReadFile(up), R1 + R2 + R3);  // the kill came before any settling
  const UpSnapshot next = TakeUpSnapshot(up);
  EXPECT_EQ(ReadFile(up), R2 + R3);
  EXPECT_EQ(next.Records.size(), 2u);
  const auto archives = Archives(dir);
  ASSERT_EQ(archives.size(), 1u);
  EXPECT_EQ(archives.begin()->second, R1);
  EXPECT_EQ(ReadFile(PartlySentFile(up)), R2);  // possibly received
  EXPECT_EQ(Leftovers(dir), std::vector<std::string>{});
}

}  // namespace
}  // namespace autopilot
