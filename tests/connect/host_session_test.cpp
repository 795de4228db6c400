// Sessions with the test host over telnet, captured as the program
// captures them, and the captures read back by the log index.
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdio>
#include <ctime>
#include <deque>

#include "connect/capture.h"
#include "connect/telnet_connection.h"
#include "connect/terminal_session.h"
#include "connect/terminal_text.h"
#include "logreader/log_index.h"
#include "net_loop.h"
#include "outgoing/up_writer.h"
#include "text/cp932.h"
#include "host_process.h"
#include "test_support.h"

using netconn::ConnectError;
using netconn::SessionCapture;
using netconn::TelnetConnection;
using testsupport::J;

namespace {

using Host = nettest::TestHost;

// A captured session: answers the host's prompts by the rules and, at each
// menu prompt, gives the next of the menu commands.
struct Captured {
  std::string path;
  // Escape sequences are still in it, unlike in the capture file, so the tests can check what
  // really came over the line.
  std::string data;  // everything the host sent (telnet removed)
  // Reads that ended inside a double-byte character, inside an escape
  // sequence.
  int splitCharacters = 0, splitEscapes = 0;
  ConnectError error = ConnectError::None;
};

// Runs one session from connect to hang-up. Each turn of the loop answers at most one prompt in
// the collected data, and the function returns after the capture file is closed.
Captured Capture(int port, const std::string& dir, const std::vector<std::pair<std::string, std::string>>& rules,
                 std::deque<std::string> menu) {
  Captured c;
  SessionCapture capture;
  // Used only to notice reads that end in half a character; the decoded text is thrown away.
  netconn::Cp932StreamDecoder decoder;
  bool ended = false;
  TelnetConnection conn({nullptr,
                         [&](std::string_view d) {
                           std::string ignored;
                           decoder.Feed(d, ignored);
                           c.splitCharacters += decoder.Pending();
                           // Only the last escape in the read can be cut off. A read that ends in
                           // "\x1b[3" counts, while "\x1b[31m" does not, because the closing m
                           // follows.
                           const auto esc = d.rfind('\x1b');
                           if (esc != std::string_view::npos &&
                               d.find_first_of("@ABCDHJKm\x07", esc + 1) == std::string_view::npos)
                             ++c.splitEscapes;
                           c.data.append(d);
                           // The capture gets the same pieces in the same sizes as they were read,
                           // so it has to cope with the cuts counted above.
                           capture.Feed(d, netconn::Clock::now());
                         },
                         nullptr,
                         [&](ConnectError e, const std::string&) {
                           ended = true;
                           c.error = e;
                         }});
  // Opened before the connection starts, so the host's first bytes cannot be missed.
  EXPECT_TRUE(capture.Open(dir, "*.LOG", std::time(nullptr), netconn::Clock::now()));
  conn.Start("127.0.0.1", port, 80, 24);
  // The offset just past the last prompt dealt with. Searching from here answers each prompt once,
  // and a prompt that arrives in two reads is found when it is complete.
  std::size_t seen = 0;
  auto answer = [&] {
    // The earliest prompt after what was answered already.
    std::size_t best = std::string::npos, len = 0;
    std::string reply;
    bool isMenu = false;
    auto consider = [&](const std::string& prompt, const std::string& r, bool m) {
      const auto p = c.data.find(prompt, seen);
      // The smallest offset wins, whatever the order of the rules. Taking the first rule that
      // matches could skip an earlier prompt, as seen would move past it.
      if (p != std::string::npos && p < best) {
        best = p;
        len = prompt.size();
        reply = r;
        isMenu = m;
      }
    };
    for (const auto& [prompt, r] : rules) consider(prompt, r, false);
    consider(J("MAIN [1-4,G,?] > "), "", true);
    if (best == std::string::npos) return;
    // Moved on before the menu is looked at, so a menu prompt with no command left is passed over
    // without an answer.
    seen = best + len;
    if (isMenu) {
      if (menu.empty()) return;
      reply = menu.front();
      menu.pop_front();
    }
    // An empty reply sends the return key alone, which is what the prompts for the next page want.
    conn.Send(reply + "\r");
  };
  EXPECT_TRUE(nettest::RunUntil(conn, [&] {
    answer();
    // The capture is also given the time when no data arrives.
    capture.Tick(netconn::Clock::now());
    return ended;
  }));
  capture.Close();
  // Closed rules out a capture that stopped earlier because of a write error.
  EXPECT_EQ(capture.File().Status(), netconn::CaptureStatus::Closed);
  c.path = capture.File().Path();
  return c;
}

using nettest::LogDump;

// The answers for a login and for the pages between menus. The menu prompt is missing here because
// Capture handles it itself. A rule can be used many times, so a repeated password prompt gets the
// same answer again.
std::vector<std::pair<std::string, std::string>> Login(const std::string& id, const std::string& password) {
  return {{J("ＩＤを入力してください : "), id},
          {J("パスワード : "), password},
          {J("[RET]を押してください > "), ""},
          {J("[RET]:次のメール"), ""},
          {J("[RET]:次へ"), ""},
          {J("[RET]で続きを表示します > "), ""},
          {J("[RET]で戻ります > "), ""}};
}

}  // namespace

// The host prints a whole log, cut and coloured; the capture is that log.
TEST(HostSession, TheCaptureOfAPrintedLogIndexesAsTheLog) {
  for (const char* name : {"sample.log", "sample2.log"}) {
    const std::string log = std::string(PELTO_TEST_DATA) + "/" + name;
    Host host({"--log", log, "--sessions", "1"});
    ASSERT_NE(host.port(), 0);
    testsupport::TempDir dir;
    // No rules and no commands: the host prints the log without asking anything.
    const Captured c = Capture(host.port(), dir.path(), {}, {});
    EXPECT_EQ(c.error, ConnectError::Closed);
    // The host did send colours, and reads ended at awkward places.
    EXPECT_NE(c.data.find('\x1b'), std::string::npos);
    // Without such cuts the comparison below would say nothing about how the capture joins split
    // reads.
    EXPECT_GT(c.splitCharacters, 0);
    EXPECT_GT(c.splitEscapes, 0);
    const std::string dump = LogDump(log);
    // Two logs that both failed to load could have equal dumps, so the original has to be indexed
    // first.
    ASSERT_NE(dump.find("state\tindexed"), std::string::npos) << name;
    EXPECT_EQ(LogDump(c.path), dump) << name;
    // Equal bytes are a stricter test than equal dumps, which show only what the index keeps.
    EXPECT_EQ(testsupport::ReadFile(c.path), testsupport::ReadFile(log)) << name;
  }
}

// What one member posts as UP records in one session is unread for another
// in the next, and the capture of that session indexes it.
TEST(HostSession, PostingsFromTheUpFileAreUnreadInTheNextSession) {
  testsupport::TempDir store, logs, work;
  // The UP file as the program writes it, sent line by line at the menu.
  const std::string up = work.file("UP.TXT"), temp = work.file("PELTO$$$.TXT");
  const std::vector<std::string> sig = {J("-- はなこ")};
  // The temporary file is filled anew for each item, and the reply in the second one refers to
  // message 1, which this first item creates.
  testsupport::WriteFile(temp, testsupport::CrLf({J("朝は氷点下でした。"), J("皆さんの所は？")}));
  outgoing::AppendItem({up, temp, "EW3", J("今日は寒いですね"), &sig});
  testsupport::WriteFile(temp, testsupport::CrLf({J("雪も降りました。")}));
  outgoing::AppendItem({up, temp, "ER3", "1", &sig});
  testsupport::WriteFile(temp, testsupport::CrLf({J("22日に決まりました。")}));
  outgoing::AppendMail({up, temp, "EM", J("忘年会の件"), &sig}, {J("PXA01234:山田たろう")});
  outgoing::AppendFreePost(up, {J("今夜は冷えますね。")});
  std::deque<std::string> lines;
  {
    std::string bytes = testsupport::ReadFile(up), line;
    // The limit i + 1 keeps the look at the next byte inside the string. Text is kept only when
    // its CR LF comes, so "ab\r\ncd\r\n" gives "ab" and "cd", and anything after the last line end
    // is left out.
    for (std::size_t i = 0; i + 1 < bytes.size(); ++i) {
      if (bytes[i] == '\r' && bytes[i + 1] == '\n') {
        lines.push_back(line);
        line.clear();
        // Steps over the LF; the loop's own increment steps over the CR.
        ++i;
      } else {
        line += bytes[i];
      }
    }
  }
  // The records go one after the other at the menu prompt; the host reads
  // their lines as typed ahead.
  std::deque<std::string> first;
  {
    std::string all;
    // The last line gets no CR because Capture adds one to each reply: lines a and b become "a\rb"
    // and go out as "a\rb\r".
    for (std::size_t i = 0; i < lines.size(); ++i) all += lines[i] + (i + 1 < lines.size() ? "\r" : "");
    first.push_back(all);
    // Sent at the next menu prompt. It stands behind the typed lines in the stream, so the host
    // reads all of the records before it.
    first.push_back("G");
  }
  Host host({store.path()});
  ASSERT_NE(host.port(), 0);
  const Captured one = Capture(host.port(), logs.path(), Login("PXB05678", "hanako"), first);
  EXPECT_NE(one.data.find(J("書き込みました。")), std::string::npos);

  const Captured two = Capture(host.port(), logs.path(), Login("PXA01234", "pelto"), {"1", "3", "4", "G"});
  EXPECT_EQ(two.error, ConnectError::Closed);
  // Both sessions use the same folder and pattern and may start within one second; the second must
  // not write over the first log.
  EXPECT_NE(one.path, two.path);

  logreader::TLogMess log;
  ASSERT_EQ(log.LoadLog(two.path), logreader::TLogMess::LoadResult::Indexed) << two.data;
  // One mail and two board messages; the free post is not counted.
  EXPECT_EQ(log.MessCount, 3);
  EXPECT_EQ(log.MailCount, 1);
  ASSERT_EQ(log.BoardCount, 2);
  const auto& mail = log.Boards[0]->Messes.at(0);
  EXPECT_EQ(mail.ID(), "PXB05678");
  EXPECT_EQ(mail.Title(), J("忘年会の件"));
  const auto& board = *log.Boards[1];
  EXPECT_EQ(board.BoardNo, 3);
  ASSERT_EQ(board.Count(), 2);
  EXPECT_EQ(board.Messes[0].MessNo, 1);
  EXPECT_EQ(board.Messes[0].Title(), J("今日は寒いですね"));
  EXPECT_EQ(board.Messes[1].ResNo, 1);
  EXPECT_EQ(board.Messes[1].Title(), J("Re:(1)今日は寒いですね"));
  log.SetBoard(1);
  // Index 0 is the new message. Its text must hold both the body from the temporary file and the
  // signature that was appended to it.
  log.SelectMess(0);
  std::vector<std::string> text;
  log.GetMessText(text);
  EXPECT_NE(std::find(text.begin(), text.end(), J("皆さんの所は？")), text.end());
  EXPECT_NE(std::find(text.begin(), text.end(), J("-- はなこ")), text.end());
  EXPECT_TRUE(log.FreePost);
  std::vector<std::string> free;
  log.GetFreePost(free);
  ASSERT_EQ(free.size(), 1u);
  EXPECT_NE(free[0].find(J("はなこ")), std::string::npos);
  EXPECT_NE(free[0].find(J(": 今夜は冷えますね。")), std::string::npos);
  EXPECT_NE(std::find(log.NewBoardList.begin(), log.NewBoardList.end(), J("  3 雑談")), log.NewBoardList.end());
  std::vector<std::string> news;
  log.GetFileNews(news);
  EXPECT_EQ(news.size(), 2u);

  // Read once, nothing is unread any more.
  const Captured three = Capture(host.port(), logs.path(), Login("PXA01234", "pelto"), {"1", "G"});
  logreader::TLogMess again;
  EXPECT_EQ(again.LoadLog(three.path), logreader::TLogMess::LoadResult::NoMessage);
}

using nettest::ScreenHas;

// The whole terminal path: the host's screens on the terminal, typing back,
// a character that cannot go refused, and the capture closed at the end.
TEST(HostSession, ATerminalSessionShowsTheHostAndCapturesIt) {
  testsupport::TempDir store, logs;
  Host host({store.path()});
  ASSERT_NE(host.port(), 0);
  std::vector<std::string> statuses;
  int bells = 0;
  bool ended = false;
  ConnectError why = ConnectError::None;
  // The factory gives the session a telnet connection wired to the session's own events. The test
  // sees only the end, the status messages and the bell.
  netconn::TerminalSession session(
      24, 80,
      {nullptr,
       [&](ConnectError e, const std::string&) {
         ended = true;
         why = e;
       },
       [&](const std::string& m) { statuses.push_back(m); }, [&] { ++bells; }, nullptr},
      [](netconn::ConnectionEvents ev) { return std::make_unique<TelnetConnection>(std::move(ev)); });
  ASSERT_TRUE(session.StartCapture(logs.path(), "T*.LOG", std::time(nullptr)));
  // The cast holds because the factory above makes this very type. Start takes columns before
  // rows, while the session takes rows before columns.
  static_cast<TelnetConnection&>(session.Conn()).Start("127.0.0.1", host.port(), 80, 24);
  ASSERT_TRUE(nettest::LogIn(session, ended));
  EXPECT_TRUE(ScreenHas(session.Screen(), J("ようこそ 山田たろう さん。")));
  EXPECT_FALSE(ScreenHas(session.Screen(), "pelto"));  // the password was not echoed

  // The text is "café" in UTF-8 followed by return. CP932 has no é, so the whole input is refused,
  // with one bell and one message that names the character.
  EXPECT_FALSE(session.Type("caf\xc3\xa9\r"));
  EXPECT_EQ(bells, 1);
  ASSERT_EQ(statuses.size(), 1u);
  EXPECT_EQ(statuses[0], J("CP932 にない文字は送れません: U+00E9"));

  session.Resize(30, 100);
  // Resize takes rows first, so 30 is the number of rows.
  EXPECT_EQ(session.Screen().Rows(), 30);
  EXPECT_TRUE(session.Type("G\r"));
  ASSERT_TRUE(nettest::RunUntil(session.Conn(), [&] { return ended; }));
  EXPECT_EQ(why, ConnectError::Closed);
  EXPECT_TRUE(ScreenHas(session.Screen(), J("ご利用ありがとうございました。")));
  EXPECT_EQ(session.Capture().Status(), netconn::CaptureStatus::Closed);
  const std::string captured = testsupport::ReadFile(session.Capture().Path());
  EXPECT_NE(captured.find(J("ようこそ 山田たろう さん。\r\n")), std::string::npos);
  // The host's echo shows G directly after the prompt, so not even the "caf" of the refused input
  // was sent.
  EXPECT_NE(captured.find(J("MAIN [1-4,G,?] > G\r\n")), std::string::npos);
  // The log holds plain text; the escape sequences go to the screen only.
  EXPECT_EQ(captured.find('\x1b'), std::string::npos);
  EXPECT_EQ(session.Capture().Path().rfind(logs.path() + "/T", 0), 0u);
}

TEST(HostSession, AWrongPasswordIsToldAndTheHostHangsUpAfterThree) {
  testsupport::TempDir store, logs;
  Host host({store.path()});
  // The wrong password is given again at each new prompt, as seen moves past the ones already
  // answered. The menu is never reached, so it needs no commands.
  const Captured c = Capture(host.port(), logs.path(), Login("PXA01234", "wrong"), {});
  EXPECT_EQ(c.error, ConnectError::Closed);
  const std::string told = J("ＩＤかパスワードが違います。");
  std::size_t times = 0;
  // Each search starts one byte after the last match, so every occurrence is counted once.
  for (auto p = c.data.find(told); p != std::string::npos; p = c.data.find(told, p + 1)) ++times;
  EXPECT_EQ(times, 3u);
  EXPECT_NE(testsupport::ReadFile(c.path).find(J("接続を切ります。\r\n")), std::string::npos);
  EXPECT_EQ(c.data.find(J("ようこそ")), std::string::npos);
}

// The disk fills while capturing: the session goes on to its end, the
// status says the capture stopped, and what was written stays.
TEST(HostSession, AFullDiskStopsTheCaptureNotTheSession) {
  const std::string log = std::string(PELTO_TEST_DATA) + "/sample.log";
  Host host({"--log", log, "--sessions", "1"});
  testsupport::TempDir logs;
  std::vector<std::string> statuses;
  bool ended = false;
  netconn::TerminalSession session(
      24, 80, {nullptr, [&](ConnectError, const std::string&) { ended = true; },
               [&](const std::string& m) { statuses.push_back(m); }, nullptr, nullptr},
      [](netconn::ConnectionEvents ev) { return std::make_unique<TelnetConnection>(std::move(ev)); });
  ASSERT_TRUE(session.StartCapture(logs.path(), "*.LOG", std::time(nullptr)));
  {
    // The limit stands in for a full disk: writes past 4096 bytes fail. It lasts for this block
    // only, so the checks afterwards run without it.
    testsupport::FileSizeLimit full(4096);
    static_cast<TelnetConnection&>(session.Conn()).Start("127.0.0.1", host.port(), 80, 24);
    ASSERT_TRUE(nettest::RunUntil(session.Conn(), [&] {
      session.Tick(netconn::Clock::now());
      return ended;
    }));
  }
  // Text from the end of the session is on the screen, although the log stopped long before.
  EXPECT_TRUE(ScreenHas(session.Screen(), "NO CARRIER"));
  EXPECT_EQ(session.Capture().Status(), netconn::CaptureStatus::WriteFailed);
  // Data went on arriving after the failure, but the user is told only once.
  ASSERT_EQ(statuses.size(), 1u);
  EXPECT_NE(statuses[0].find(J("ログに書き込めないので取り込みを止めました: ") + session.Capture().Path()),
            std::string::npos);
  // The file is cut at exactly 4096 bytes and what it holds is the beginning of the log,
  // unchanged.
  EXPECT_EQ(testsupport::ReadFile(session.Capture().Path()), testsupport::ReadFile(log).substr(0, 4096));
}

// A session made from a target picks its connection by the protocol.
TEST(HostSession, ATargetsProtocolPicksTheConnection) {
  testsupport::TempDir store;
  Host host({store.path()});
  ASSERT_NE(host.port(), 0);
  // The protocol is left at its default, which the check below expects to be telnet.
  netconn::ConnectTarget target;
  target.host = "127.0.0.1";
  target.port = host.port();
  // Declared before the session so that it outlives it, as the session's events write into it.
  nettest::EndWatch end;
  netconn::TerminalSession session(24, 80, end.Events(), target);
  // References, not copies: both values change only while the session runs.
  const bool& ended = end.ended;
  const ConnectError& why = end.why;
  EXPECT_NE(dynamic_cast<TelnetConnection*>(&session.Conn()), nullptr);
  // Needs no arguments here, since host and port come from the target.
  session.Start();
  ASSERT_TRUE(nettest::LogIn(session, ended));
  EXPECT_TRUE(session.Type("G\r"));
  ASSERT_TRUE(nettest::RunUntil(session.Conn(), [&] { return ended; }));
  EXPECT_EQ(why, ConnectError::Closed);

  target.protocol = "rlogin";
  // An unknown protocol is refused in the constructor, before anything can be started.
  EXPECT_THROW(netconn::TerminalSession(24, 80, {}, target), std::invalid_argument);
}
