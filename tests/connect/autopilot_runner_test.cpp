// The runner against a scripted fake host in virtual time: bytes in,
// actions out, each with the time it happened.
#include "connect/autopilot/autopilot_runner.h"

#include <gtest/gtest.h>

#include <map>

#include "test_support.h"
#include "text/cp932.h"

namespace autopilot {
namespace {

using namespace std::chrono_literals;
using testsupport::CrLf;
using testsupport::J;
using ms = std::chrono::milliseconds;

// A host that answers what it is sent: when the bytes sent so far end with
// a rule's trigger, it sends the rule's chunks, each after its delay (ms)
// from the previous one. With echo on, every byte sent comes back 5 ms later.
class FakeHost {
 public:
  struct Chunk {
    int afterMs;
    std::string bytes;
  };
  void On(std::string trigger, std::vector<Chunk> chunks) { rules_.push_back({std::move(trigger), std::move(chunks)}); }
  void At(int ms, std::string bytes) { out_.emplace(t0 + std::chrono::milliseconds(ms), std::move(bytes)); }
  bool echo = false;
  Clock::time_point t0{};

  // Runs the script until it is done, nothing more can happen, or limitMs.
  void Run(Runner& r, int limitMs = 3600000) {
    now_ = t0;
    r.Start(now_);
    for (;;) {
      Take(r);
      if (r.Done()) return;
      std::optional<Clock::time_point> next = r.Deadline();
      if (!out_.empty() && (!next || out_.begin()->first < *next)) next = out_.begin()->first;
      if (!next || *next > t0 + std::chrono::milliseconds(limitMs)) return;
      now_ = std::max(now_, *next);
      if (!out_.empty() && out_.begin()->first <= now_) {
        std::string bytes = out_.begin()->second;
        out_.erase(out_.begin());
        r.Received(bytes, now_);
      } else {
        r.Tick(now_);
      }
    }
  }

  // What happened, one entry an action: "+MS send:BYTES", "+MS password",
  // "+MS disconnect", "+MS finished", "+MS failed".
  std::vector<std::string> log;
  std::vector<std::string> failures;  // the messages (UTF-8)
  std::vector<int> sendTimes;        // ms of each send
  std::string sent;

  int Now() const { return static_cast<int>(std::chrono::duration_cast<ms>(now_ - t0).count()); }

 private:
  void Take(Runner& r) {
    // PasswordSent gives further actions at once.
    for (std::vector<Action> acts; !(acts = r.TakeActions()).empty();)
      Log(r, acts);
  }
  void Log(Runner& r, std::vector<Action>& acts) {
    for (Action& a : acts) {
      const std::string at = "+" + std::to_string(Now()) + " ";
      switch (a.Kind) {
        case ActionKind::Send:
          log.push_back(at + "send:" + a.Bytes);
          sendTimes.push_back(Now());
          Sent(a.Bytes);
          break;
        case ActionKind::SendPassword:
          log.push_back(at + "password");
          Sent("pw\r");
          r.PasswordSent(now_);
          break;
        case ActionKind::Disconnect: log.push_back(at + "disconnect"); break;
        case ActionKind::Finished: log.push_back(at + "finished"); break;
        case ActionKind::Failed:
          log.push_back(at + "failed");
          failures.push_back(text::Cp932ToUtf8(a.Bytes));
          break;
        case ActionKind::Progress: break;
      }
    }
  }
  void Sent(const std::string& bytes) {
    sent += bytes;
    if (echo) out_.emplace(now_ + 5ms, bytes);
    for (const auto& rule : rules_) {
      if (sent.size() < rule.trigger.size() || sent.compare(sent.size() - rule.trigger.size(), std::string::npos,
                                                            rule.trigger) != 0)
        continue;
      auto t = now_;
      for (const auto& c : rule.chunks) {
        t += std::chrono::milliseconds(c.afterMs);
        out_.emplace(t, c.bytes);
      }
    }
  }

  struct Rule {
    std::string trigger;
    std::vector<Chunk> chunks;
  };
  std::vector<Rule> rules_;
  std::multimap<Clock::time_point, std::string> out_;
  Clock::time_point now_{};
};

Script Parse(std::string_view text) { return ParseScript(text, "t.txt"); }

TEST(AutopilotRunner, LogsInWithWaitsAcrossSplitReadsAndEndsOnDisconnect) {
  FakeHost host;
  // The prompts come split: inside "ID:", and inside a double-byte
  // character of the password prompt ("パスワード:" in CP932).
  const std::string pw = J("パスワード:");
  host.At(100, "\x1b[1mWelcome\r\nI");
  host.At(250, "D:");
  host.On("guest\r", {{50, pw.substr(0, 3)}, {50, pw.substr(3)}});
  host.On("pw\r", {{100, "MENU\r\n"}, {10, "> "}});
  Runner r(Parse("wait \"ID:\"\nsend \"guest\\r\"\nwait \"パスワード:\" 5\npassword\nwait \"> \"\n"
                 "send \"G\\r\"\ndisconnect\nsend \"never\"\n"),
           "/nonexistent/UP.TXT");
  host.Run(r);
  EXPECT_EQ(host.log, (std::vector<std::string>{"+250 send:guest\r", "+350 password", "+460 send:G\r",
                                                "+460 disconnect", "+460 finished"}));
  EXPECT_FALSE(r.Failed());
  EXPECT_FALSE(r.Delivery().Ran);
}

TEST(AutopilotRunner, AWaitThatNeverMatchesStopsTheScriptAtItsTimeout) {
  FakeHost host;
  host.At(0, "login: ");
  host.At(1000, "ID");  // the text that matched before is used up; "ID" alone is not "ID:"
  Runner r(Parse("wait \"login: \"\nwait \"ID:\" 3\nsend \"x\"\n"), "/nonexistent/UP.TXT");
  host.Run(r);
  EXPECT_EQ(host.log, (std::vector<std::string>{"+3000 failed"}));
  ASSERT_EQ(host.failures.size(), 1u);
  EXPECT_NE(host.failures[0].find("t.txt の 2 行目: wait \"ID:\" が 3 秒のうちに"), std::string::npos)
      << host.failures[0];
  EXPECT_TRUE(r.Failed());
  EXPECT_TRUE(r.Done());
}

TEST(AutopilotRunner, AMatchBeginsOnACharacterAndSeesWhatCameDuringAPause) {
  FakeHost host;
  // "ソ" is 0x83 0x5C in CP932: its trail byte is no backslash.
  host.At(0, J("ソ") + "x");
  host.At(500, "\\>");
  // Sent during the pause, seen by the wait after it.
  host.At(1200, "Ready");
  Runner r(Parse("wait \"\\\\\" 2\nsend \"1\"\npause 2000\nwait \"Ready\" 1\nsend \"2\"\n"), "/nonexistent/UP.TXT");
  host.Run(r);
  EXPECT_EQ(host.log, (std::vector<std::string>{"+500 send:1", "+2500 send:2", "+2500 finished"}));
}

TEST(AutopilotRunner, AWaitLooksThroughALongFloodWithoutKeepingIt) {
  FakeHost host;
  host.At(0, std::string(3 << 20, 'x') + "MEN");
  host.At(10, "U");
  Runner r(Parse("wait \"MENU\"\nsend \"ok\"\n"), "/nonexistent/UP.TXT");
  host.Run(r);
  EXPECT_EQ(host.log, (std::vector<std::string>{"+10 send:ok", "+10 finished"}));
}

// The UP file for sendup tests: a new message (7 lines) and a free post
// (3 lines).
const std::string kUp = CrLf({"EW5", "title", "Y", "body 1", "body 2", "//", "S", "P@", "free", "//"});

struct SendUpFixture : ::testing::Test {
  testsupport::TempDir dir;
  std::string up = dir.file("UP.TXT");
  void SetUp() override { testsupport::WriteFile(up, kUp); }
};

using AutopilotSendUp = SendUpFixture;

TEST_F(AutopilotSendUp, AHostThatEchoesNothingGetsALineEveryQuietPeriod) {
  FakeHost host;
  Runner r(Parse("send \"U\\r\"\nsendup quiet=300\nsend \"bye\\r\"\n"), up);
  host.Run(r);
  std::vector<int> expected = {0};
  for (int i = 0; i < 10; ++i) expected.push_back(i * 300);
  expected.push_back(3000);
  EXPECT_EQ(host.sendTimes, expected);
  EXPECT_EQ(host.sent, "U\rEW5\rtitle\rY\rbody 1\rbody 2\r//\rS\rP@\rfree\r//\rbye\r");
  EXPECT_EQ(r.Delivery().Records, 2u);
  EXPECT_EQ(r.Delivery().Delivered, 2u);
  EXPECT_FALSE(r.Delivery().Cut);
  EXPECT_FALSE(r.Failed());
}

TEST_F(AutopilotSendUp, EachLineWaitsForTheQuietAfterTheHostsLastBytes) {
  FakeHost host;
  host.echo = true;
  // After "Y" the host shows a screen in four pieces, 100 ms apart.
  host.On("Y\r", {{100, "a"}, {100, "b"}, {100, "c"}, {100, "d"}});
  Runner r(Parse("sendup quiet=250 timeout=2\n"), up);
  host.Run(r);
  // Echo 5 ms after each line, quiet 250 ms after it; after "Y" (sent at
  // 510) the last piece comes at 910, the next line at 1160.
  EXPECT_EQ(host.sendTimes, (std::vector<int>{0, 255, 510, 1160, 1415, 1670, 1925, 2180, 2435, 2690}));
  EXPECT_EQ(r.Delivery().Delivered, 2u);
  EXPECT_FALSE(r.Failed());
}

TEST_F(AutopilotSendUp, AHostThatNeverGoesQuietStopsTheScriptAtTheTimeout) {
  FakeHost host;
  std::vector<FakeHost::Chunk> chatter;
  for (int i = 0; i < 100; ++i) chatter.push_back({100, "."});
  host.On("free\r", chatter);
  Runner r(Parse("sendup quiet=300 timeout=2\nsend \"after\"\n"), up);
  host.Run(r);
  // "free" is line 9, sent at 8 * 300 = 2400; two seconds later the script stops.
  EXPECT_EQ(host.log.back(), "+4400 failed");
  EXPECT_EQ(host.sent.find("after"), std::string::npos);
  EXPECT_EQ(host.sent.find("//\r", host.sent.find("free")), std::string::npos);  // nothing after "free"
  EXPECT_EQ(r.Delivery().Delivered, 1u);
  EXPECT_TRUE(r.Delivery().Cut);
  EXPECT_EQ(r.Delivery().CutLinesSent, 2u);
  ASSERT_EQ(host.failures.size(), 1u);
  EXPECT_NE(host.failures[0].find("2 秒たっても"), std::string::npos) << host.failures[0];
  EXPECT_NE(host.failures[0].find("送っていない最初の記録は 2 件目 (P@、UP ファイルの 8 行目から)"), std::string::npos)
      << host.failures[0];
}

TEST_F(AutopilotSendUp, ADropInTheMiddleCutsTheRecordBeingSent) {
  // Each row: when the drop comes (ms after the start); what was delivered
  // and whether a record was cut with how many of its lines sent.
  struct Case {
    int dropMs;
    std::size_t delivered;
    bool cut;
    std::size_t linesSent;
  } cases[] = {
      {100, 0, true, 1},    // during the quiet after "EW5"
      {1000, 0, true, 4},   // in the middle of the first record's body
      {2000, 0, true, 7},   // every line of it sent ("S" at 1800), its quiet not come
      {2100, 1, false, 0},  // the quiet after "S" came with the drop: nothing more is sent
      {2200, 1, true, 1},   // "P@" went at 2100
      {2950, 1, true, 3},   // every line of the free post sent, its quiet not come
      {3000, 2, false, 0},  // the quiet after the last line came with the drop
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.dropMs);
    testsupport::TempDir own;  // each row its own UP file (a row's progress file would settle it)
    testsupport::WriteFile(own.file("UP.TXT"), kUp);
    Runner r(Parse("sendup\n"), own.file("UP.TXT"));
    const auto t0 = Clock::time_point{};
    r.Start(t0);
    // A host that echoes nothing: follow the deadlines up to the drop.
    for (auto d = r.Deadline(); d && *d < t0 + ms(c.dropMs); d = r.Deadline()) r.Tick(*d);
    r.Abort(J("ホストとの接続が切れました"), t0 + ms(c.dropMs));
    bool failed = false;
    for (const Action& a : r.TakeActions()) failed = failed || a.Kind == ActionKind::Failed;
    EXPECT_TRUE(failed);
    EXPECT_EQ(r.Delivery().Delivered, c.delivered);
    EXPECT_EQ(r.Delivery().Cut, c.cut);
    EXPECT_EQ(r.Delivery().CutLinesSent, c.linesSent);
  }
}

TEST(AutopilotRunner, SendUpWithoutRecordsSendsNothingAndTheScriptGoesOn) {
  testsupport::TempDir dir;
  testsupport::WriteFile(dir.file("EMPTY.TXT"), "");
  testsupport::WriteFile(dir.file("CTRLZ.TXT"), "\x1a");
  for (const std::string name : {"MISSING.TXT", "EMPTY.TXT", "CTRLZ.TXT"}) {
    SCOPED_TRACE(name);
    FakeHost host;
    Runner r(Parse("sendup\nsend \"bye\"\n"), dir.file(name));
    host.Run(r);
    EXPECT_EQ(host.log, (std::vector<std::string>{"+0 send:bye", "+0 finished"}));
    EXPECT_TRUE(r.Delivery().Ran);
    EXPECT_EQ(r.Delivery().Records, 0u);
    EXPECT_EQ(r.Snapshot().Exists, name != "MISSING.TXT");
  }
}

TEST(AutopilotRunner, TheSessionsOwnEndsStopTheScript) {
  // A password the session could not get, and the end of the connection
  // while waiting: both fail with the reason and where the script was.
  Runner r(Parse("wait \"a\"\npassword\nsend \"x\"\n"), "/nonexistent/UP.TXT");
  const auto t0 = Clock::time_point{};
  r.Start(t0);
  r.Received("a", t0 + 10ms);
  auto acts = r.TakeActions();
  ASSERT_FALSE(acts.empty());
  EXPECT_EQ(acts.back().Kind, ActionKind::SendPassword);
  EXPECT_EQ(r.CurrentLine(), 2);
  r.Abort(J("パスワードがありません"), t0 + 20ms);
  acts = r.TakeActions();
  ASSERT_EQ(acts.size(), 1u);
  EXPECT_EQ(acts[0].Kind, ActionKind::Failed);
  EXPECT_EQ(text::Cp932ToUtf8(acts[0].Bytes), "パスワードがありません (t.txt の 2 行目で止まりました)");
  r.PasswordSent(t0 + 30ms);  // too late: nothing more
  r.Received("x", t0 + 40ms);
  EXPECT_TRUE(r.TakeActions().empty());
  EXPECT_EQ(r.Deadline(), std::nullopt);
}

}  // namespace
}  // namespace autopilot
