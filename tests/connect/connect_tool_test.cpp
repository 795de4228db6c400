// pelto-connect as a child process against the test host: the whole loop
// (compose offline, deliver with the auto-pilot, read it in the next log),
// a connection dropped in the middle of sendup, a stop by SIGTERM, and the
// input it refuses.
#include <gtest/gtest.h>
#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <filesystem>
#include <functional>
#include <string>
#include <vector>

#include "connect/autopilot/up_delivery.h"
#include "logreader/log_index.h"
#include "net_loop.h"
#include "ssh_server.h"
#include "outgoing/up_writer.h"
#include "test_support.h"

using testsupport::J;

namespace {

// The two streams are kept apart so that a test can demand a message on the stream it belongs to.
// RunConnect replaces the -1 before it returns.
struct ToolRun {
  int status = -1;  // exit status; 128+N for signal N
  std::string out, err;
};

// Runs pelto-connect with args; onErr sees the standard error so far and
// the child's pid after each read.
ToolRun RunConnect(const std::vector<std::string>& args,
                   const std::function<void(const std::string&, pid_t)>& onErr = {},
                   const std::string& program = PELTO_CONNECT, const std::string& home = "") {
  // In each pair, index 0 is the end the parent reads and index 1 the end the child writes. The
  // parent has to close its own copies of the write ends after the fork, or read would never
  // report end of file and the loop below would not finish.
  int out[2], err[2];
  if (::pipe(out) != 0 || ::pipe(err) != 0) throw std::runtime_error("pipe");
  const pid_t pid = ::fork();
  if (pid == 0) {
    ::dup2(out[1], 1);
    ::dup2(err[1], 2);
    // The duplicates on descriptors 1 and 2 stay open. Without this the four originals would live
    // on through execv, since pipe sets no close-on-exec flag.
    for (int fd : {out[0], out[1], err[0], err[1]}) ::close(fd);
    // With a home given, only the keys under it should count, so the variable that points to a
    // running SSH agent is removed too. An empty home leaves the environment as the test has it.
    if (!home.empty()) {
      ::setenv("HOME", home.c_str(), 1);
      ::unsetenv("SSH_AUTH_SOCK");
    }
    // execv wants pointers to writable characters, so the arguments are copied. The copy is not
    // changed after argv has taken its pointers, which would otherwise dangle.
    std::vector<std::string> a = args;
    std::vector<char*> argv{const_cast<char*>(program.c_str())};
    for (auto& s : a) argv.push_back(s.data());
    // execv finds the end of the list by this null pointer. It returns only if it fails, and _exit
    // then ends the child without running the exit handlers or flushing the buffers it inherited
    // from the test.
    argv.push_back(nullptr);
    ::execv(program.c_str(), argv.data());
    ::_exit(127);
  }
  ::close(out[1]);
  ::close(err[1]);
  ToolRun r;
  // Both pipes are watched together. Reading one to its end first could deadlock, with the child
  // blocked on a full pipe that nobody empties.
  pollfd fds[2] = {{out[0], POLLIN, 0}, {err[0], POLLIN, 0}};
  int open = 2;
  while (open > 0) {
    // The limit of 60000 ms starts anew with each poll, so a run may take longer than a minute as
    // long as the tool keeps writing something.
    if (::poll(fds, 2, 60000) <= 0) break;
    for (int i = 0; i < 2; ++i) {
      // A finished stream has descriptor -1, which poll skips and reports with revents 0. The slot
      // keeps its index, so 0 still means standard output and 1 standard error.
      if (fds[i].fd < 0 || !fds[i].revents) continue;
      char buf[4096];
      const ssize_t n = ::read(fds[i].fd, buf, sizeof buf);
      // Zero is the end of the stream and a negative count an error; either one finishes this
      // stream, and the loop ends once both are finished.
      if (n <= 0) {
        ::close(fds[i].fd);
        fds[i].fd = -1;
        --open;
        continue;
      }
      (i == 0 ? r.out : r.err).append(buf, static_cast<std::size_t>(n));
      // The callback gets all of the standard error so far, not just the new piece, so a message
      // cut between two reads is still found. It also sees the same message again after later
      // reads, so a callback that acts once needs its own flag.
      if (i == 1 && onErr) onErr(r.err, pid);
    }
  }
  int st = 0;
  ::waitpid(pid, &st, 0);
  // A child ended by signal 9 gives 137, and one whose execv failed gives 127.
  r.status = WIFEXITED(st) ? WEXITSTATUS(st) : 128 + WTERMSIG(st);
  return r;
}

// Trailing newlines are dropped first, so "a\nb\n" gives "b" and not an empty line. Text without a
// newline comes back whole, and empty text stays empty.
std::string LastLine(const std::string& s) {
  std::string t = s;
  while (!t.empty() && t.back() == '\n') t.pop_back();
  const auto p = t.rfind('\n');
  return p == std::string::npos ? t : t.substr(p + 1);
}

// The archives of delivered records that belong to this UP file. If nothing was ever archived the
// folder may be missing, which counts as an empty list.
std::vector<std::string> SentArchives(const std::string& up) {
  std::vector<std::string> files;
  const std::string dir = autopilot::SentFolder(up);
  if (std::filesystem::is_directory(dir))
    for (const auto& e : std::filesystem::directory_iterator(dir)) files.push_back(e.path().string());
  // A directory iterator promises no order, so sorting makes the result repeatable.
  std::sort(files.begin(), files.end());
  return files;
}

// A settings file with the networks of two members of the test host, a
// UP file written offline by the program's own writers, and the scripts.
struct Loop {
  // This has to stay the first member: the initialisers below call dir.file(), and members are
  // built in the order of their declaration.
  testsupport::TempDir dir;
  std::string ini = dir.file("pelto.INI"), up = dir.file("HANAKO-UP.TXT"), logs = dir.file("logs"),
              store = dir.file("store"), record = dir.file("record.txt"), password = dir.file("password");

  // Only the two folders are made here. The UP file does not exist until Compose is called, and
  // the test of refused input relies on that.
  Loop() {
    std::filesystem::create_directories(logs);
    std::filesystem::create_directories(store);
  }

  // The network's section.
  void Network(const std::string& nick, int port, const std::string& script, const std::string& upFile,
               const std::string& protocol = "telnet") {
    // The file is read, extended and written back, so each call adds a section. Calls for HANAKO
    // and then TARO leave both networks in one settings file.
    std::string s = std::filesystem::exists(ini) ? testsupport::ReadFile(ini) : "";
    // The networks share one log folder, and the nick at the start of LogFile tells their captures
    // apart. The tests pass Script as a bare file name and write the script into the folder that
    // also holds the settings file.
    s += "[" + nick + "]\r\nLogDir=" + logs + "\r\nLogFile=" + nick + "-*.LOG\r\nUpFile=" + upFile +
         "\r\nHost=127.0.0.1\r\nPort=" + std::to_string(port) + "\r\nProtocol=" + protocol + "\r\nUser=" + sshtest::LocalUser() + "\r\nScript=" + script + "\r\n";
    testsupport::WriteFile(ini, s);
  }

  // The mode is set after each write, whether or not the file existed, so neither the umask nor an
  // earlier call decides it.
  void Password(const std::string& text, mode_t mode = 0600) {
    testsupport::WriteFile(password, text);
    ::chmod(password.c_str(), mode);
  }

  // A new message with a CP932 title, a reply with a quotation, a mail to
  // two members and a free-post line, as the compose commands queue them.
  std::string Compose() {
    // One temporary file carries the body of each item in turn, so it has to be filled again
    // before each append.
    const std::string temp = dir.file("PELTO$$$.TXT");
    const std::vector<std::string> sig = {J("-- はなこ")};
    testsupport::WriteFile(temp, testsupport::CrLf({J("朝は氷点下でした。"), J("皆さんの所は？")}));
    // The order matters to the host: the reply that follows names message 1 of board 3, and in an
    // empty store that is the message queued here.
    outgoing::AppendItem({up, temp, "EW3", J("今日は寒いですね"), &sig});
    testsupport::WriteFile(temp, testsupport::CrLf({J("> 朝は氷点下でした。"), J("こちらは雪です。")}));
    outgoing::AppendItem({up, temp, "ER3", "1", &sig});
    testsupport::WriteFile(temp, testsupport::CrLf({J("22日に決まりました。")}));
    // One mail to two members is a single record, so the four appends make four records. Taro, who
    // reads the result in the tests of the whole loop, is one of the two.
    outgoing::AppendMail({up, temp, "EM", J("忘年会の件"), &sig}, {J("PXA01234:山田たろう"), J("PXB05678:はなこ")});
    outgoing::AppendFreePost(up, {J("今夜は冷えますね。")});
    // The bytes are handed back because a delivery takes records out of the file; the tests
    // compare the archive, the remaining queue and the host's record with this copy.
    return testsupport::ReadFile(up);
  }

  // The nick comes last, after the options. Leaving out the password option lets a test see how
  // the tool asks for it.
  std::vector<std::string> Args(const std::string& nick, bool withPassword = true) const {
    std::vector<std::string> a{"--settings", ini};
    if (withPassword) a.insert(a.end(), {"--password-file", password});
    a.push_back(nick);
    return a;
  }
};

// UTF-8 scripts for the test host.
const char* const kLogin =
    "# Log in as hanako.\n"
    "wait \"ＩＤを入力してください : \" 10\n"
    "send \"PXB05678\\r\"\n"
    "wait \"パスワード : \" 10\n"
    "password\n"
    "wait \"[RET]を押してください > \" 10\n"
    "send \"\\r\"\n"
    "wait \"MAIN [1-4,G,?] > \" 10\n";

// G is a command for the menu, so the script waits for the menu prompt between sendup and G. The
// last wait lets the host's farewell arrive before the script disconnects.
std::string DeliverScript(int quiet) {
  return std::string(kLogin) + "sendup quiet=" + std::to_string(quiet) +
         " timeout=10\n"
         "wait \"MAIN [1-4,G,?] > \" 10\n"
         "send \"G\\r\"\n"
         "wait \"ご利用ありがとうございました。\" 10\n"
         "disconnect\n";
}

// Taro reads his mail, the boards and the free-post board.
const char* const kReadScript =
    "wait \"ＩＤを入力してください : \" 10\n"
    "send \"PXA01234\\r\"\n"
    "wait \"パスワード : \" 10\n"
    "password\n"
    "wait \"[RET]を押してください > \" 10\n"
    "send \"\\r\"\n"
    "wait \"[RET]:次のメール\" 10\n"
    "send \"\\r\"\n"
    "wait \"MAIN [1-4,G,?] > \" 10\n"
    "send \"1\\r\"\n"
    "wait \"[RET]:次へ\" 10\n"
    "send \"\\r\"\n"
    "wait \"[RET]:次へ\" 10\n"
    "send \"\\r\"\n"
    "wait \"MAIN [1-4,G,?] > \" 10\n"
    "send \"3\\r\"\n"
    "wait \"[RET]で続きを表示します > \" 10\n"
    "send \"\\r\"\n"
    "wait \"MAIN [1-4,G,?] > \" 10\n"
    "send \"G\\r\"\n"
    "wait \"ご利用ありがとうございました。\" 10\n";

// Ctrl-Z is the old DOS mark for the end of a text file. It is not part of a record, so it is cut
// off before contents are compared; one in the middle of the text would stay and show up as a
// difference.
std::string WithoutCtrlZ(std::string s) {
  while (!s.empty() && s.back() == '\x1a') s.pop_back();
  return s;
}

}  // namespace

// Compose offline, deliver with the auto-pilot, and read it in the next
// session's log as another member.
TEST(ConnectTool, TheWholeLoopOverTelnet) {
  Loop l;
  // Kept from before the run, as a successful delivery empties the UP file.
  const std::string queued = l.Compose();
  nettest::TestHost host({l.store, "--record", l.record});
  ASSERT_NE(host.port(), 0);
  testsupport::WriteFile(l.dir.file("deliver.txt"), DeliverScript(100));
  testsupport::WriteFile(l.dir.file("read.txt"), kReadScript);
  l.Network("HANAKO", host.port(), "deliver.txt", l.up);
  // Taro's UP file is never written and his script has no sendup, so his run has to report that
  // nothing was delivered.
  l.Network("TARO", host.port(), "read.txt", l.dir.file("TARO-UP.TXT"));

  l.Password("hanako\n");
  const ToolRun one = RunConnect(l.Args("HANAKO"));
  ASSERT_EQ(one.status, 0) << one.err << one.out;
  // The search is case-sensitive, so the nick HANAKO in the messages does not match the password.
  EXPECT_EQ(one.err.find("hanako"), std::string::npos);  // the password is never shown
  // The host received exactly the UP file's records, byte for byte.
  EXPECT_EQ(testsupport::ReadFile(l.record), WithoutCtrlZ(queued));
  EXPECT_EQ(testsupport::ReadFile(l.up), "");
  const auto archives = SentArchives(l.up);
  ASSERT_EQ(archives.size(), 1u);
  // Both sides are stripped, so the test does not depend on whether the archive keeps the mark.
  EXPECT_EQ(WithoutCtrlZ(testsupport::ReadFile(archives[0])), WithoutCtrlZ(queued));
  EXPECT_NE(one.out.find("delivered: 4 of 4 records\n"), std::string::npos) << one.out;
  const std::string line = LastLine(one.out);
  // rfind with position 0 looks only at the start of the string, so a result of 0 means that the
  // line begins with this text.
  ASSERT_EQ(line.rfind("captured: " + l.logs + "/HANAKO-", 0), 0u) << one.out;
  // "captured: " is 10 characters long, and the rest of the line is the path of the log.
  const std::string firstLog = line.substr(10);
  EXPECT_EQ(testsupport::ReadFile(firstLog).find("hanako"), std::string::npos);
  EXPECT_NE(testsupport::ReadFile(firstLog).find(J("書き込みました。")), std::string::npos);

  // Only the first line counts and its CR LF must go too. Hanako's file ended in a bare LF, and
  // other tests write no line end at all.
  l.Password("pelto\r\nsecond line is not the password\n");
  const ToolRun two = RunConnect(l.Args("TARO"));
  ASSERT_EQ(two.status, 0) << two.err << two.out;
  EXPECT_NE(two.out.find("delivered: nothing"), std::string::npos);
  const std::string log = LastLine(two.out).substr(10);
  ASSERT_TRUE(std::filesystem::path(log).is_absolute());
  logreader::TLogMess index;
  ASSERT_EQ(index.LoadLog(log), logreader::TLogMess::LoadResult::Indexed) << testsupport::ReadFile(log);
  EXPECT_EQ(index.MailCount, 1);
  // Mail takes a place among the boards: index 0 is the mail and index 1 is board 3.
  ASSERT_EQ(index.BoardCount, 2);
  const auto& mail = index.Boards[0]->Messes.at(0);
  EXPECT_EQ(mail.ID(), "PXB05678");
  EXPECT_EQ(mail.Title(), J("忘年会の件"));
  const auto& board = *index.Boards[1];
  EXPECT_EQ(board.BoardNo, 3);
  ASSERT_EQ(board.Count(), 2);
  EXPECT_EQ(board.Messes[0].Title(), J("今日は寒いですね"));
  EXPECT_EQ(board.Messes[0].ID(), "PXB05678");
  EXPECT_EQ(board.Messes[0].Handle(), J("はなこ"));
  // Compose gave the reply only the number 1, so this title was derived from the message it
  // answers.
  EXPECT_EQ(board.Messes[1].Title(), J("Re:(1)今日は寒いですね"));
  EXPECT_EQ(board.Messes[1].ResNo, board.Messes[0].MessNo);
  // The board has to be chosen before the message, and both are counted from 0: this selects the
  // reply on board 3.
  index.SetBoard(1);
  index.SelectMess(1);
  std::vector<std::string> text;
  index.GetMessText(text);
  EXPECT_NE(std::find(text.begin(), text.end(), J("> 朝は氷点下でした。")), text.end());
  std::vector<std::string> free;
  index.GetFreePost(free);
  ASSERT_EQ(free.size(), 1u);
  // The search starts at the colon because the line carries more than the posted text in front of
  // it.
  EXPECT_NE(free[0].find(J(": 今夜は冷えますね。")), std::string::npos);
}

// The host hangs up in the middle of the second record: the first is
// archived, the rest stays queued, the cut one is marked.
TEST(ConnectTool, ADropInTheMiddleOfSendupKeepsWhatWasNotDelivered) {
  Loop l;
  const std::string queued = l.Compose();
  // The snapshot splits the same bytes into records and lines with their offsets, so the expected
  // cuts below need no fixed numbers.
  const autopilot::UpSnapshot snap = autopilot::SnapshotOfBytes(queued);
  ASSERT_EQ(snap.Records.size(), 4u);
  const std::size_t first = snap.Records[0].LineCount;
  // The limit counts lines. If the first record had 6 lines, the host would hang up after 8, two
  // lines into the second record.
  nettest::TestHost host({l.store, "--record", l.record, "--drop-after", std::to_string(first + 2)});
  testsupport::WriteFile(l.dir.file("deliver.txt"), DeliverScript(100));
  l.Network("HANAKO", host.port(), "deliver.txt", l.up);
  l.Password("hanako");
  const ToolRun r = RunConnect(l.Args("HANAKO"));
  // A partial delivery is still a failure to the caller, even though one record went through.
  EXPECT_EQ(r.status, 1) << r.err;
  EXPECT_NE(r.out.find("delivered: 1 of 4 records\n"), std::string::npos) << r.out;
  EXPECT_NE(r.out.find("marked as possibly received: record 2\n"), std::string::npos) << r.out;
  EXPECT_NE(r.err.find("ホストが接続を切りました"), std::string::npos) << r.err;
  // End is the offset just past the record. The archive must hold the bytes before it and the
  // queue the bytes from it on, so no byte is in both or in neither.
  const std::string delivered = queued.substr(0, snap.Records[0].End);
  const auto archives = SentArchives(l.up);
  ASSERT_EQ(archives.size(), 1u);
  EXPECT_EQ(testsupport::ReadFile(archives[0]), delivered);
  EXPECT_EQ(testsupport::ReadFile(l.up), queued.substr(snap.Records[0].End));
  const auto marks = autopilot::PartlySentRecords(l.up);
  ASSERT_EQ(marks.size(), 1u);
  // The tool counts records from 1 in its messages and the snapshot from 0, so "record 2" is
  // Records[1]. The mark is recognised by the first line of that record.
  EXPECT_EQ(marks[0].front(), std::string(snap.Line(snap.Records[1].FirstLine)));
  // What the host got: the first record and two lines of the second.
  const std::string got = testsupport::ReadFile(l.record);
  // Lines are counted from 0: after 8 received lines with a first record of 6, the last one is
  // Lines[7], which is first + 1.
  EXPECT_EQ(got, queued.substr(0, snap.Lines[first + 1].End));
  // The log is reported after a failed session too.
  EXPECT_EQ(LastLine(r.out).rfind("captured: ", 0), 0u);
}

// SIGTERM during sendup: what was delivered is archived, nothing is lost,
// and a record the host may have is marked.
TEST(ConnectTool, SigtermDuringSendupSettlesWhatWasDelivered) {
  Loop l;
  const std::string queued = l.Compose();
  nettest::TestHost host({l.store, "--record", l.record});
  testsupport::WriteFile(l.dir.file("deliver.txt"), DeliverScript(300));
  l.Network("HANAKO", host.port(), "deliver.txt", l.up);
  l.Password("hanako");
  // Without this flag the signal would be sent again after every later read, as the progress
  // message stays in the collected text.
  bool killed = false;
  const ToolRun r = RunConnect(l.Args("HANAKO"), [&](const std::string& err, pid_t pid) {
    if (!killed && err.find("sendup: 記録 1/4") != std::string::npos) {
      ::kill(pid, SIGTERM);
      killed = true;
    }
  });
  ASSERT_TRUE(killed) << r.err;
  // The tool catches the signal, settles its files and exits by itself. Had the signal killed it,
  // the status would be 128 + 15 = 143.
  EXPECT_EQ(r.status, 1) << r.err;
  EXPECT_NE(r.err.find("stopped by"), std::string::npos) << r.err;
  const auto archives = SentArchives(l.up);
  ASSERT_EQ(archives.size(), 1u);
  const std::string archived = testsupport::ReadFile(archives[0]), kept = testsupport::ReadFile(l.up);
  // Nothing lost, nothing both archived and queued.
  EXPECT_EQ(archived + kept, queued);
  // How far the delivery got depends on timing, so the test asks only for the first record at
  // least, and below for something left in the queue.
  EXPECT_GE(archived.size(), autopilot::SnapshotOfBytes(queued).Records[0].End);
  EXPECT_FALSE(kept.empty());
  const std::string got = testsupport::ReadFile(l.record);
  // The archive may hold only what the host received, so the host's record has to begin with it.
  ASSERT_EQ(got.rfind(archived, 0), 0u);
  // Lines of the next record reached the host exactly when it is marked.
  EXPECT_EQ(got.size() > archived.size(), !autopilot::PartlySentRecords(l.up).empty());
}

// What pelto-connect refuses, each with status 1 (2 for the command line)
// and a message that says why.
TEST(ConnectTool, RefusesBadInputWithAMessage) {
  Loop l;
  nettest::TestHost host({l.store});
  // Listen picks a port and stores it here. The socket is closed at once, so nothing listens there
  // and the connection fails.
  int closedPort = 0;
  ::close(nettest::Listen(closedPort));
  // The fault is in the third line: in "send x" the unquoted x is the 6th character, which gives
  // the 3 and the 6 in the expected message.
  testsupport::WriteFile(l.dir.file("bad.txt"), "wait \"ID\" 10\nsend \"x\"\nsend x\n");
  testsupport::WriteFile(l.dir.file("never.txt"), "wait \"NEVER SENT\" 1\n");
  testsupport::WriteFile(l.dir.file("deliver.txt"), DeliverScript(100));
  l.Network("BADSCRIPT", host.port(), "bad.txt", l.up);
  l.Network("NEVER", host.port(), "never.txt", l.up);
  l.Network("CLOSED", closedPort, "never.txt", l.up);
  l.Network("HANAKO", host.port(), "deliver.txt", l.up);
  {
    // Network writes every key, so the sections that lack Host or Script are added by hand.
    std::string s = testsupport::ReadFile(l.ini);
    s += "[NOHOST]\r\nUpFile=" + l.up + "\r\nScript=never.txt\r\n[NOSCRIPT]\r\nHost=127.0.0.1\r\nUpFile=" + l.up + "\r\n";
    testsupport::WriteFile(l.ini, s);
  }
  l.Password("hanako");
  // Rows that stop after the message use a password file with mode 0600. MISSING is a nick without
  // any section.
  struct Case {
    const char* nick;
    std::string said;
    bool withPassword = true;
    mode_t mode = 0600;
  } cases[] = {
      {"BADSCRIPT", l.dir.file("bad.txt") + " の 3 行 6"},
      {"NEVER", "NEVER SENT"},
      {"CLOSED", "127.0.0.1:" + std::to_string(closedPort)},
      {"NOHOST", "has no \"Host\""},
      {"NOSCRIPT", "has no \"Script\""},
      {"MISSING", "no network \"MISSING\""},
      {"HANAKO", "has mode 0644", true, 0644},
      {"HANAKO", "give it with --password-file", false},
  };
  for (const Case& c : cases) {
    // Written again for each case, so the mode 0644 of one case does not carry over to the next.
    l.Password("hanako", c.mode);
    const ToolRun r = RunConnect(l.Args(c.nick, c.withPassword));
    EXPECT_EQ(r.status, 1) << c.nick << r.err;
    EXPECT_NE(r.err.find(c.said), std::string::npos) << c.nick << ": " << r.err;
    // The script has to be read and refused before the tool tries to connect.
    if (std::string(c.nick) == "BADSCRIPT") {
      EXPECT_EQ(r.err.find("connecting"), std::string::npos) << r.err;
    }
  }
  EXPECT_EQ(std::filesystem::exists(l.up), false);  // nothing was ever queued or settled
  EXPECT_EQ(RunConnect({}).status, 2);
  EXPECT_EQ(RunConnect({"--bogus", "HANAKO"}).status, 2);
}

// A second session of one network is refused and names the holder.
TEST(ConnectTool, ASecondSessionOfTheNetworkIsRefused) {
  Loop l;
  nettest::TestHost host({l.store});
  testsupport::WriteFile(l.dir.file("deliver.txt"),
                         std::string(kLogin) + "send \"G\\r\"\nwait \"ご利用ありがとうございました。\" 10\n");
  l.Network("HANAKO", host.port(), "deliver.txt", l.up);
  l.Password("hanako");
  // The lock file is named after the UP file, so sessions that share a queue exclude each other.
  const std::string lock = l.up + ".pelto-connect.lock";
  const int fd = ::open(lock.c_str(), O_RDWR | O_CREAT, 0600);
  ASSERT_GE(fd, 0);
  // The test plays the other session. A flock belongs to the open file and not to the path, so the
  // child's own open of this file meets a conflict.
  ASSERT_EQ(::flock(fd, LOCK_EX | LOCK_NB), 0);
  // The number is made up and differs from this test's own, which shows that the tool takes the
  // holder from the contents of the file.
  ASSERT_EQ(::write(fd, "4242\n", 5), 5);
  const ToolRun r = RunConnect(l.Args("HANAKO"));
  EXPECT_EQ(r.status, 1);
  EXPECT_NE(r.err.find("process 4242 holds"), std::string::npos) << r.err;
  ::close(fd);
  // Closing the descriptor released the lock, while the file and its 4242 are still there. A
  // leftover file alone must not block a session.
  const ToolRun again = RunConnect(l.Args("HANAKO"));
  EXPECT_EQ(again.status, 0) << again.err;
}

// Without --settings the tool reads the window program's settings file,
// pelto.INI beside it in a build tree, not one named after itself.
TEST(ConnectTool, ReadsTheWindowProgramsSettingsFile) {
  testsupport::TempDir dir;
  // A copy in an empty folder makes sure that the settings file found beside the tool is the one
  // written here.
  const std::string tool = dir.file("pelto-connect");
  std::filesystem::copy_file(PELTO_CONNECT, tool);
  ::chmod(tool.c_str(), 0755);
  testsupport::WriteFile(dir.file("pelto.INI"), "[NOHOST]\r\nScript=x.txt\r\n");
  const ToolRun r = RunConnect({"NOHOST"}, {}, tool);
  EXPECT_EQ(r.status, 1);
  // This message needs the section to have been found; an unread file would give the message about
  // no such network instead.
  EXPECT_NE(r.err.find("network \"NOHOST\" has no \"Host\""), std::string::npos) << r.err;
  EXPECT_FALSE(std::filesystem::exists(dir.file("pelto-connect.INI")));
}

// The same loop over SSH: OpenSSH's server runs the test host on the
// session's terminal; the client key and known_hosts are under $HOME/.ssh.
TEST(ConnectTool, TheWholeLoopOverSsh) {
  Loop l;
  const std::string queued = l.Compose();
  // The host's standard error is discarded so that its own messages do not mix with the session
  // the tool captures.
  sshtest::Sshd sshd(sshtest::HostCommand(l.store + " --record " + l.record) + " 2>/dev/null");
  SKIP_WITHOUT_SSHD(sshd);
  const std::string home = l.dir.file("home");
  std::filesystem::create_directories(home + "/.ssh");
  ::chmod((home + "/.ssh").c_str(), 0700);
  // The key pair and the host key line let the SSH login succeed without a question. The password
  // file still holds the member's password, which the script sends to the test host.
  for (const char* f : {"id_ed25519", "id_ed25519.pub"})
    std::filesystem::copy_file(sshd.file(std::string("client/") + f), home + "/.ssh/" + f);
  testsupport::WriteFile(home + "/.ssh/known_hosts", sshd.KnownHostsLine());
  testsupport::WriteFile(l.dir.file("deliver.txt"), DeliverScript(100));
  testsupport::WriteFile(l.dir.file("read.txt"), kReadScript);
  l.Network("HANAKO", sshd.port(), "deliver.txt", l.up, "ssh");
  l.Network("TARO", sshd.port(), "read.txt", l.dir.file("TARO-UP.TXT"), "ssh");

  l.Password("hanako");
  const ToolRun one = RunConnect(l.Args("HANAKO"), {}, PELTO_CONNECT, home);
  ASSERT_EQ(one.status, 0) << one.err << one.out;
  // Shows that the Protocol key was followed and the session did not go over telnet.
  EXPECT_NE(one.err.find("(ssh)"), std::string::npos);
  // A terminal lies between the tool and the host here, so equal bytes also mean that it altered
  // no line end and no double-byte character.
  EXPECT_EQ(testsupport::ReadFile(l.record), WithoutCtrlZ(queued));
  EXPECT_EQ(testsupport::ReadFile(l.up), "");
  const auto archives = SentArchives(l.up);
  ASSERT_EQ(archives.size(), 1u);
  EXPECT_EQ(WithoutCtrlZ(testsupport::ReadFile(archives[0])), WithoutCtrlZ(queued));

  l.Password("pelto");
  const ToolRun two = RunConnect(l.Args("TARO"), {}, PELTO_CONNECT, home);
  ASSERT_EQ(two.status, 0) << two.err << two.out;
  logreader::TLogMess index;
  const std::string log = LastLine(two.out).substr(10);
  ASSERT_EQ(index.LoadLog(log), logreader::TLogMess::LoadResult::Indexed) << testsupport::ReadFile(log);
  EXPECT_EQ(index.MailCount, 1);
  ASSERT_EQ(index.BoardCount, 2);
  const auto& board = *index.Boards[1];
  ASSERT_EQ(board.Count(), 2);
  EXPECT_EQ(board.Messes[0].Title(), J("今日は寒いですね"));
  EXPECT_EQ(board.Messes[1].Title(), J("Re:(1)今日は寒いですね"));
  EXPECT_EQ(board.Messes[1].ResNo, board.Messes[0].MessNo);
}
