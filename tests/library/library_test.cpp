/*
 * Runs the message library end to end: log bytes are built in memory, written to a temporary
 * directory, indexed into an SQLite database, and read back as counts, keys, search hits and read
 * marks. A log change shows in the queries after the next Index call, so the tests alternate
 * between changing files and indexing. Where a test needs a lock, damage or a page count, it opens
 * the same database file directly through sqlite3. Messages are named by keys built from their
 * header, which lets the expected results be written down in advance.
 */
#include "library/library.h"

#include <signal.h>
#include <sqlite3.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <mutex>
#include <thread>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "test_support.h"

namespace {

using testsupport::J;
using testsupport::TempDir;
using testsupport::WriteFile;

// A board message header block with a date, and its text lines.
std::string Msg(int board, int no, const std::string& date, const std::string& title,
                std::initializer_list<std::string> body, const std::string& id = "AB00001") {
  // The number is padded to four places, so 12 gives "#  12". Number, board and date make up the
  // key the tests look for: 12, 3 and 95/12/03 21:51 become m12.b3.199512032151.
  char head[128];
  std::snprintf(head, sizeof head, "Message  #%4d %s  from: %s taro", no, date.c_str(), id.c_str());
  char sec[64];
  std::snprintf(sec, sizeof sec, " Section %2d: board%d", board, board);
  std::string out = std::string(head) + "\r\n" + sec + "\r\nTitle" + J(title) + "\r\n";
  for (const auto& l : body) out += J(l) + "\r\n";
  // The line before the next header or prompt is not part of a message.
  return out + "\r\n";
}

// Its word 検索語外 appears in no message, so a search that finds it would prove that text between
// messages was indexed.
std::string Menu() { return J("MAIN メニュー 検索語外") + "\r\n"; }

// The closing menu line ends the last message. Without it the log would stop inside that message,
// which is the case the cut-short test builds by hand.
std::string Log(std::initializer_list<std::string> messages) {
  std::string out = J("ようこそ 検索語外 の世界") + "\r\n" + Menu();
  for (const auto& m : messages) out += m;
  return out + Menu();
}

// Keeps the order of the hits, so comparing with an expected list checks the sorting as well as
// the selection.
std::vector<std::string> Keys(const std::vector<library::Hit>& hits) {
  std::vector<std::string> keys;
  for (const auto& h : hits) keys.push_back(h.key);
  return keys;
}

// dir must stay the first member: logs and db are initialized from it, in order of declaration.
// The database lies beside the log directory, not in it.
struct Net {
  TempDir dir;
  std::string logs = dir.file("logs");
  std::string db = dir.file("net.library.db");
  Net() { std::filesystem::create_directory(logs); }
  void Put(const std::string& name, const std::string& bytes) { WriteFile(logs + "/" + name, bytes); }
  library::IndexResult Index(library::Library& lib) { return lib.Index(logs, "*.LOG"); }
};

// Its texts serve particular searches: "abc" and "def" stand on neighbouring lines for the
// line-end cases, and the second byte of 表 in CP932 equals a backslash.
const std::string kA1 = Msg(3, 12, "95/12/03 21:51", "はじめまして", {"こんにちは、表示のテスト", "abc", "def"});
// Names message 12 on the same board in its title, which is what makes kA1 its parent.
const std::string kA2 = Msg(3, 13, "95/12/04 10:00", "Re:(12) はじめまして", {"返事です"}, "CD00002");
const std::string kB1 = Msg(5, 1, "95/12/05 08:00", "別の板", {"ソフトの話"});

// Makes count messages with running values from first on. Their numbers differ as long as fewer
// than 10000 are made, so each message gets a key of its own.
std::string BigLog(int first, int count) {
  std::string out = Menu();
  for (int i = 0; i < count; ++i) {
    const int no = first + i;
    char date[32];
    // The remainders keep the date valid, with no day above 28. For no = 5 this gives 96/06/06
    // 12:05, and with board 6 and number 6 the key m6.b6.199606061205.
    std::snprintf(date, sizeof date, "96/%02d/%02d 12:%02d", 1 + no % 12, 1 + no % 28, no % 60);
    out += Msg(1 + no % 9, no % 9999 + 1, date, "題名" + std::to_string(no),
               {"本文の行です " + std::to_string(no) + " いろはにほへと ちりぬるを",
                "わかよたれそ つねならむ うゐのおくやま " + std::to_string(no * 7)});
  }
  return out + Menu();
}

TEST(Library, OneCollectionAcrossLogsAndItsSearch) {
  Net n;
  // The second log holds the first message again and replies to it.
  n.Put("A.LOG", Log({kA1}));
  // The two logs hold four messages but three different keys, hence the count of 3 below.
  n.Put("B.LOG", Log({kA1, kA2, kB1}));
  // kB1 is in B.LOG already, so the message count could not show that this file was taken in;
  // logsSeen can.
  n.Put("notes.txt", Log({kB1}));
  library::Library lib(n.db);
  auto r = n.Index(lib);
  EXPECT_EQ(r.logsSeen, 2);
  EXPECT_EQ(r.logsIndexed, 2);
  EXPECT_EQ(lib.MessageCount(), 3);

  const auto reply = lib.Message("m13.b3.199512041000");
  ASSERT_TRUE(reply);
  // The number 12 from the title is resolved to a full key within board 3.
  EXPECT_EQ(reply->parentKey, "m12.b3.199512032151");
  EXPECT_EQ(reply->replyTo, 12);
  EXPECT_EQ(reply->title, "Re:(12) はじめまして");
  EXPECT_EQ(reply->date, "1995-12-04 10:00");
  EXPECT_EQ(reply->log, J("B.LOG"));
  // The last line being the body text shows that the blank line after it was left out.
  EXPECT_EQ(lib.MessageLines("m13.b3.199512041000").back(), J("返事です"));

  // Board -1 searches all boards. Several words must all occur in one message: はじめまして alone finds
  // two, together with 返事 just the reply. The の case depends on its board filter, since kA1
  // contains that character too.
  struct Case {
    std::vector<std::string> words;
    int board;
    std::vector<std::string> keys;
  } cases[] = {
      {{"こんにちは"}, -1, {"m12.b3.199512032151"}},  // in two logs: one hit
      {{"表"}, -1, {"m12.b3.199512032151"}},          // one character: the fallback
      {{"\\"}, -1, {}},      // the trail byte of "表" is no character of the text
      {{"ABC"}, -1, {"m12.b3.199512032151"}},          // ASCII without regard to case
      {{"cdef"}, -1, {}},    // never across a line end
      {{"c\nd"}, -1, {}},
      {{"検索語外"}, -1, {}},  // text outside any message
      {{"CD00002"}, -1, {"m13.b3.199512041000"}},       // the sender
      {{"はじめまして"}, -1, {"m12.b3.199512032151", "m13.b3.199512041000"}},
      {{"はじめまして", "返事"}, -1, {"m13.b3.199512041000"}},
      {{"の"}, 5, {"m1.b5.199512050800"}},
      {{"100%"}, -1, {}},
  };
  for (const auto& c : cases)
    EXPECT_EQ(Keys(lib.Search(c.words, c.board)), c.keys) << c.words[0];
}

// A log whose name is not ASCII is opened by the name the file system gives
// it and listed by its CP932 name.
TEST(Library, ALogNamedInJapaneseIsIndexed) {
  Net n;
  n.Put("会議.LOG", Log({kA1}));
  library::Library lib(n.db);
  const auto r = n.Index(lib);
  // A name that failed to convert or to open would leave this at 0.
  EXPECT_EQ(r.logsIndexed, 1);
  ASSERT_EQ(lib.MessageCount(), 1);
  const auto m = lib.Message("m12.b3.199512032151");
  ASSERT_TRUE(m);
  EXPECT_EQ(m->log, J("会議.LOG"));
  EXPECT_FALSE(lib.MessageLines("m12.b3.199512032151").empty());
}

// One database is taken through a chain of changes, and each step starts from the state the
// previous one left, so steps cannot be reordered or dropped alone.
TEST(Library, GrownChangedRemovedAndRenamedLogs) {
  Net n;
  n.Put("A.LOG", Log({kA1}));
  n.Put("B.LOG", Log({kB1}));
  library::Library lib(n.db);
  n.Index(lib);
  lib.MarkRead("m1.b5.199512050800");
  EXPECT_EQ(n.Index(lib).logsIndexed, 0);  // nothing changed

  // A grows: only what follows its last message is written again.
  WriteFile(n.logs + "/A.LOG", Log({kA1}) + kA2 + Menu());
  // The old file, closing menu included, is an exact prefix of the new one. That is what makes it
  // a growth and not a change.
  auto r = n.Index(lib);
  EXPECT_EQ(r.logsGrown, 1);
  EXPECT_EQ(lib.MessageCount(), 3);
  EXPECT_EQ(Keys(lib.Search({"返事"})), std::vector<std::string>{"m13.b3.199512041000"});

  // B goes: its message leaves, its read mark stays for when it comes back.
  std::filesystem::rename(n.logs + "/B.LOG", n.dir.file("B.LOG"));
  // B.LOG was moved out of the log directory with its bytes intact, so it can return unchanged
  // afterwards.
  r = n.Index(lib);
  EXPECT_EQ(r.logsRemoved, 1);
  EXPECT_EQ(lib.MessageCount(), 2);
  EXPECT_TRUE(lib.Search({"ソフト"}).empty());
  std::filesystem::rename(n.dir.file("B.LOG"), n.logs + "/B.LOG");
  n.Index(lib);
  // Stops the test here if the message is missing, because the next line dereferences the result.
  ASSERT_TRUE(lib.Message("m1.b5.199512050800"));
  EXPECT_TRUE(lib.Message("m1.b5.199512050800")->readAt);

  // Renamed: found again, nothing indexed anew.
  std::filesystem::rename(n.logs + "/B.LOG", n.logs + "/C.LOG");
  r = n.Index(lib);
  EXPECT_EQ(r.logsRenamed, 1);
  EXPECT_EQ(r.logsIndexed, 0);
  EXPECT_EQ(lib.Message("m1.b5.199512050800")->log, J("C.LOG"));

  // Built again from the logs: the same collection, the marks kept.
  lib.ForgetLogs();
  // Forgetting the logs empties the collection at once; the next Index has to read both files anew
  // although neither has changed.
  EXPECT_EQ(lib.MessageCount(), 0);
  EXPECT_TRUE(lib.Search({"ソフト"}).empty());
  EXPECT_EQ(n.Index(lib).logsIndexed, 2);
  EXPECT_EQ(lib.MessageCount(), 3);
  EXPECT_EQ(Keys(lib.Search({"ソフトの話"})), std::vector<std::string>{"m1.b5.199512050800"});
  EXPECT_TRUE(lib.Message("m1.b5.199512050800")->readAt);

  // Changed in place (not a growth): indexed whole again.
  WriteFile(n.logs + "/A.LOG", Log({kA2}));
  // After the greeting and menu the bytes now differ from the old ones, so the prefix rule fails.
  // Message 12 was in no other log and disappears.
  r = n.Index(lib);
  EXPECT_EQ(r.logsIndexed, 1);
  EXPECT_FALSE(lib.Message("m12.b3.199512032151"));
  EXPECT_TRUE(lib.Message("m13.b3.199512041000"));
}

TEST(Library, MessageCutShortByTheCaptureGetsItsRestWhenTheLogGrows) {
  Net n;
  // No menu line follows kA1 here, because the reply's header comes next and ends it.
  const std::string head = J("ようこそ") + "\r\n" + Menu() + kA1;
  // The capture ends in the middle of the reply (its last line, as at any
  // message's end, is not yet part of it).
  std::string cut = Msg(3, 13, "95/12/04 10:00", "Re:(12) はじめまして", {"前半の行"});
  // Msg ends with the body line and then an empty line. Dropping the last two bytes removes the
  // empty line, so 前半の行 becomes the last line of the file.
  cut.resize(cut.size() - 2);
  n.Put("A.LOG", head + cut);
  library::Library lib(n.db);
  n.Index(lib);
  EXPECT_TRUE(lib.Search({"前半の行"}).empty());
  n.Put("A.LOG", head + cut + J("後半の行") + "\r\n\r\n" + Menu());
  EXPECT_EQ(n.Index(lib).logsGrown, 1);
  // Both words in one hit prove that the stored reply was completed. A count of 2 proves that it
  // was replaced, not added a second time.
  EXPECT_EQ(Keys(lib.Search({"前半の行", "後半の行"})), std::vector<std::string>{"m13.b3.199512041000"});
  EXPECT_EQ(lib.MessageCount(), 2);
}

TEST(Library, TwoCopiesIndexTheSameNetworkAtOnce) {
  Net n;
  // The logs cover the values 0 to 599 without overlap, so 6 times 100 messages give 600 different
  // keys.
  for (int k = 0; k < 6; ++k) n.Put("L" + std::to_string(k) + ".LOG", BigLog(k * 100, 100));
  std::string failure;
  std::mutex m;
  // Each thread opens its own Library on the shared file. Exceptions are caught inside, since one
  // leaving a thread function would end the whole test program.
  auto run = [&] {
    try {
      library::Library lib(n.db);
      n.Index(lib);
    } catch (const std::exception& e) {
      // Both threads may fail at the same time and write the string; after the joins it is read
      // without the lock.
      std::lock_guard<std::mutex> g(m);
      failure = e.what();
    }
  };
  std::thread a(run), b(run);
  a.join();
  b.join();
  EXPECT_EQ(failure, "");
  library::Library lib(n.db);
  // Both runs may meet the same logs, yet the total has to be 600 and not up to 1200.
  EXPECT_EQ(lib.MessageCount(), 600);
  EXPECT_EQ(lib.LogCount(), 6);
}

TEST(Library, ReadMarksThreadsBoardsNextUnreadAndTheirFile) {
  Net n;
  n.Put("A.LOG", Log({kA1, kA2, kB1, Msg(3, 14, "95/12/06 10:00", "Re:(13) つづき", {"孫"})}));
  library::Library lib(n.db);
  n.Index(lib);
  EXPECT_EQ(lib.NextUnread()->key, "m12.b3.199512032151");
  // Starts from the middle of the chain 12, 13, 14 to show that marking goes up to the root as
  // well as down.
  lib.MarkThread("m13.b3.199512041000");  // the root, its reply and the reply's reply
  EXPECT_TRUE(lib.IsRead("m12.b3.199512032151"));
  EXPECT_TRUE(lib.IsRead("m14.b3.199512061000"));
  EXPECT_EQ(lib.NextUnread("m12.b3.199512032151")->key, "m1.b5.199512050800");  // across boards
  lib.MarkRead("m1.b5.199512050800");
  // With all four messages read there is nothing to return, and the result is empty.
  EXPECT_FALSE(lib.NextUnread());
  lib.MarkBoard(3, false);
  EXPECT_EQ(lib.NextUnread("m1.b5.199512050800")->key, "m12.b3.199512032151");  // round to the start
  auto boards = lib.Boards();
  ASSERT_EQ(boards.size(), 2u);
  EXPECT_EQ(boards[0].board, 3);
  EXPECT_EQ(boards[0].unread, 3);
  EXPECT_EQ(boards[1].unread, 0);
  EXPECT_EQ(lib.Unread().size(), 3u);

  lib.SetLastShown("m13.b3.199512041000");
  EXPECT_EQ(lib.LastShown(), "m13.b3.199512041000");

  const std::string file = n.dir.file("marks.txt");
  // Board 3 was set back to unread, which leaves one mark, that of m1.b5, to write.
  EXPECT_EQ(lib.ExportMarks(file), 1);
  // A separate database holding the same message: since the key comes from the header, the mark
  // fits there too.
  Net other;
  other.Put("A.LOG", Log({kB1}));
  library::Library lib2(other.db);
  other.Index(lib2);
  EXPECT_EQ(lib2.ImportMarks(file), 1);
  EXPECT_TRUE(lib2.IsRead("m1.b5.199512050800"));
  // The text lacks the "pelto-marks 1" heading of a marks file, and the import has to throw.
  WriteFile(file, "something else\n");
  EXPECT_THROW(lib2.ImportMarks(file), library::LibraryError);
}

TEST(Library, VersionOneDatabaseMigratesAfterABackupOfItsMarks) {
  Net n;
  {
    // Builds the old database by hand and closes it before Library opens the file, which is when
    // the migration takes place.
    sqlite3* db = nullptr;
    ASSERT_EQ(sqlite3_open(n.db.c_str(), &db), SQLITE_OK);
    library::detail::RegisterFunctions(db);
    ASSERT_EQ(sqlite3_exec(db, library::detail::Version1Schema().c_str(), nullptr, nullptr, nullptr), SQLITE_OK);
    ASSERT_EQ(sqlite3_exec(db,
                           "INSERT INTO messages(key, board, number, res_no, title, sender_id, handle, date, body, read_at) "
                           "VALUES ('m7.b1.199501010000', 1, 7, 0, 't', 'ID', 'h', '1995-01-01 00:00', x'41', 12345)",
                           nullptr, nullptr, nullptr),
              SQLITE_OK);
    sqlite3_close(db);
  }
  library::Library lib(n.db);
  EXPECT_TRUE(lib.IsRead("m7.b1.199501010000"));
  // The backup is a heading line, then key, tab and read time; 12345 is the read_at value inserted
  // above.
  EXPECT_EQ(testsupport::ReadFile(lib.MarksBackupPath()), "pelto-marks 1\nm7.b1.199501010000\t12345\n");
  n.Put("A.LOG", Log({kA1}));
  n.Index(lib);
  EXPECT_EQ(lib.MessageCount(), 1);  // the old row had no place in any log
}

TEST(Library, CorruptDatabaseIsKeptAndRebuiltWithTheBackedUpMarks) {
  Net n;
  n.Put("A.LOG", Log({kA1, kB1}));
  {
    library::Library lib(n.db);
    n.Index(lib);
    lib.MarkRead("m1.b5.199512050800");
  }  // closing backs the marks up
  {
    sqlite3* db = nullptr;
    sqlite3_open(n.db.c_str(), &db);
    // Moves what is still in the write-ahead log into the main file and empties that log, so the
    // overwriting below hits all of the stored data.
    sqlite3_exec(db, "PRAGMA wal_checkpoint(TRUNCATE)", nullptr, nullptr, nullptr);
    sqlite3_close(db);
  }
  // These bytes lack the header an SQLite file begins with, so the damage shows as soon as the
  // file is opened.
  WriteFile(n.db, std::string(8192, 'x'));
  library::Library lib(n.db);
  EXPECT_NE(lib.Status().find("damaged"), std::string::npos);
  bool kept = false;
  // rfind with start 0 tests for a prefix; whatever follows "corrupt-" in the name does not
  // matter.
  for (const auto& e : std::filesystem::directory_iterator(n.dir.path()))
    kept = kept || e.path().filename().string().rfind("net.library.db.corrupt-", 0) == 0;
  EXPECT_TRUE(kept);
  // The messages come back from the logs, which were not touched, but the mark can only come from
  // the backup.
  n.Index(lib);
  EXPECT_EQ(lib.MessageCount(), 2);
  EXPECT_TRUE(lib.IsRead("m1.b5.199512050800"));
}

TEST(Library, DamageFoundLaterIsRecoveredTheSameWay) {
  Net n;
  n.Put("A.LOG", BigLog(1, 2000));
  {
    library::Library lib(n.db);
    n.Index(lib);
    lib.MarkRead("m6.b6.199606061205");
  }
  {
    sqlite3* db = nullptr;
    sqlite3_open(n.db.c_str(), &db);
    sqlite3_exec(db, "PRAGMA wal_checkpoint(TRUNCATE)", nullptr, nullptr, nullptr);
    sqlite3_close(db);
  }
  // Pages in the middle of the file overwritten; the first pages are whole.
  const std::string bytes = testsupport::ReadFile(n.db);
  std::string damaged = bytes;
  // Overwrites 3 times 4096 bytes from the middle on. The file must have at least 24576 bytes, or
  // the index would run past its end; the 2000 messages provide for that.
  for (std::size_t i = bytes.size() / 2; i < bytes.size() / 2 + 3 * 4096; ++i) damaged[i] = static_cast<char>(i * 37);
  WriteFile(n.db, damaged);
  library::Library lib(n.db);
  // Opening notices nothing, so the full check has to be asked for explicitly.
  EXPECT_EQ(lib.Status(), "");
  try {
    lib.CheckWhole();
    ADD_FAILURE() << "no damage found";
  } catch (const library::CorruptError& e) {
    lib.RecoverFromDamage(e.what());
  }
  EXPECT_NE(lib.Status().find("damaged"), std::string::npos);
  n.Index(lib);
  // Throws, and so fails the test, if the rebuilt database were still damaged.
  lib.CheckWhole();
  EXPECT_EQ(lib.MessageCount(), 2000);
  ASSERT_TRUE(lib.Message("m6.b6.199606061205"));
  EXPECT_TRUE(lib.Message("m6.b6.199606061205")->readAt);
}

TEST(Library, LockedLongerThanTheTimeoutIsAClearError) {
  Net n;
  n.Put("A.LOG", Log({kA1}));
  // The library is opened before the lock is taken, since it creates the state table the other
  // connection writes to. The short timeout keeps the wait brief.
  library::Library lib(n.db, {.busyTimeoutMs = 50});
  sqlite3* other = nullptr;
  ASSERT_EQ(sqlite3_open(n.db.c_str(), &other), SQLITE_OK);
  // BEGIN IMMEDIATE takes the write lock at once and holds it until the ROLLBACK.
  ASSERT_EQ(sqlite3_exec(other, "BEGIN IMMEDIATE; INSERT INTO state VALUES ('x', 'y')", nullptr, nullptr, nullptr), SQLITE_OK);
  try {
    n.Index(lib);
    ADD_FAILURE() << "no error";
  } catch (const library::LockedError& e) {
    EXPECT_NE(std::string(e.what()).find("in use by another program"), std::string::npos);
  }
  EXPECT_EQ(lib.MessageCount(), 0);  // reading goes on meanwhile (WAL)
  sqlite3_exec(other, "ROLLBACK", nullptr, nullptr, nullptr);
  sqlite3_close(other);
  // The same object carries on after the error; it need not be opened again.
  n.Index(lib);
  EXPECT_EQ(lib.MessageCount(), 1);
}

TEST(Library, FullDiskRollsTheLogBack) {
  Net n;
  n.Put("A.LOG", Log({kA1}));
  {
    library::Library lib(n.db);
    n.Index(lib);
  }
  sqlite3* db = nullptr;
  sqlite3_open(n.db.c_str(), &db);
  sqlite3_stmt* s = nullptr;
  sqlite3_prepare_v2(db, "PRAGMA page_count", -1, &s, nullptr);
  sqlite3_step(s);
  const int pages = sqlite3_column_int(s, 0);
  sqlite3_finalize(s);
  sqlite3_close(db);

  n.Put("B.LOG", BigLog(1, 3000));
  // Leaves room for four more pages, far too few for 3000 messages, so the limit is reached while
  // B.LOG is being written.
  library::Library lib(n.db, {.maxPageCount = pages + 4});
  EXPECT_THROW(n.Index(lib), library::FullError);
  // A.LOG's message from the earlier run survives, and nothing of B.LOG remains.
  EXPECT_EQ(lib.MessageCount(), 1);
  EXPECT_EQ(lib.LogCount(), 1);
}

TEST(Library, KilledWhileIndexingReopensWholeAndGoesOn) {
  Net n;
  for (int k = 0; k < 12; ++k) n.Put("L" + std::to_string(10 + k) + ".LOG", BigLog(k * 400, 400));
  int pipeFd[2];
  ASSERT_EQ(::pipe(pipeFd), 0);
  // Forks before the parent opens the database, because an SQLite connection must not be carried
  // across a fork.
  const pid_t child = ::fork();
  ASSERT_GE(child, 0);
  if (child == 0) {
    ::close(pipeFd[0]);
    // The child leaves through _exit on each path, so it never runs the parent's destructors, such
    // as that of the temporary directory.
    try {
      library::Library lib(n.db);
      lib.Index(n.logs, "*.LOG", nullptr, [&](int done, int, const std::string&) {
        // One byte tells the parent that three logs are done.
        if (done == 3) {
          const char c = 'x';
          if (::write(pipeFd[1], &c, 1) != 1) ::_exit(3);
        }
        // However slow the parent is, the kill comes before the run ends
        // (mostly within the fourth or fifth log's transaction).
        if (done >= 6) ::pause();
      });
    } catch (...) {
      ::_exit(2);
    }
    ::_exit(0);
  }
  ::close(pipeFd[1]);
  char c;
  // Blocks until the byte arrives. As the parent has closed its own write end, a child that dies
  // early gives 0 here instead of an endless wait.
  ASSERT_EQ(::read(pipeFd[0], &c, 1), 1);  // three logs committed, the fourth under way
  ::kill(child, SIGKILL);
  int status = 0;
  ::waitpid(child, &status, 0);
  ::close(pipeFd[0]);
  // A child that exited by itself, for instance with status 2 after an exception, fails here.
  ASSERT_TRUE(WIFSIGNALED(status));

  library::Library lib(n.db);
  const std::int64_t before = lib.LogCount();
  EXPECT_GE(before, 3);
  EXPECT_LE(before, 6);
  sqlite3* db = nullptr;
  sqlite3_open(n.db.c_str(), &db);
  sqlite3_stmt* s = nullptr;
  sqlite3_prepare_v2(db, "PRAGMA integrity_check", -1, &s, nullptr);
  ASSERT_EQ(sqlite3_step(s), SQLITE_ROW);
  EXPECT_STREQ(reinterpret_cast<const char*>(sqlite3_column_text(s, 0)), "ok");
  sqlite3_finalize(s);
  sqlite3_close(db);
  auto r = n.Index(lib);
  // Logs committed before the kill are not indexed again: with 4 of them done, 8 are left.
  EXPECT_EQ(r.logsIndexed, 12 - before);
  EXPECT_EQ(lib.MessageCount(), 12 * 400);
}

TEST(Library, LogThatIsNotARegularFileIsRefused) {
  Net n;
  n.Put("A.LOG", Log({kA1}));
  // Opening a pipe for reading normally blocks until a writer appears, and this name fits the
  // pattern.
  ASSERT_EQ(::mkfifo((n.logs + "/P.LOG").c_str(), 0600), 0);
  library::Library lib(n.db);
  auto r = n.Index(lib);  // never waits on the pipe
  EXPECT_EQ(r.logsRefused, 1);
  ASSERT_EQ(r.problems.size(), 1u);
  EXPECT_NE(r.problems[0].find("P.LOG"), std::string::npos);
  EXPECT_EQ(lib.MessageCount(), 1);
}

TEST(Library, StopFlagEndsTheRunBetweenLogs) {
  Net n;
  n.Put("A.LOG", Log({kA1}));
  n.Put("B.LOG", Log({kB1}));
  library::Library lib(n.db);
  std::atomic<bool> stop{false};
  // The flag is set on the first progress call, yet one log is still completed: the run stops
  // between logs, not inside one.
  auto r = lib.Index(n.logs, "*.LOG", &stop, [&](int done, int, const std::string&) { stop = done >= 0; });
  EXPECT_TRUE(r.stopped);
  EXPECT_EQ(lib.LogCount(), 1);
}

TEST(Library, WhereTheDatabaseLivesAndWhichLogsFit) {
  ::setenv("XDG_DATA_HOME", "/data/x", 1);
  // The flag chooses between the user's data directory and the directory of the settings file.
  EXPECT_EQ(library::DatabasePath("NIF", true, "/opt/p/PELTO.INI"), "/data/x/pelto/NIF.library.db");
  EXPECT_EQ(library::DatabasePath("NIF", false, "/opt/p/PELTO.INI"), "/opt/p/NIF.library.db");
  // A slash in the network name is written as its hexadecimal code, so the name stays a single
  // file name.
  EXPECT_EQ(library::DatabasePath("a/b", false, "/opt/p/PELTO.INI"), "/opt/p/a_2Fb.library.db");
  ::setenv("XDG_DATA_HOME", "relative", 1);
  ::setenv("HOME", "/home/u", 1);
  // A relative XDG_DATA_HOME is ignored and the default below HOME is used.
  EXPECT_EQ(library::DatabasePath("N", true, ""), "/home/u/.local/share/pelto/N.library.db");
  ::unsetenv("XDG_DATA_HOME");

  // Letter case is ignored and ? stands for exactly one character. "*.*" also fits a name without
  // a dot.
  struct {
    const char *pattern, *name;
    bool fits;
  } cases[] = {{"*.LOG", "a.log", true},   {"*.LOG", "a.txt", false}, {"NIF??.LOG", "NIF12.LOG", true},
               {"NIF??.LOG", "NIF1.LOG", false}, {"*.*", "plain", true}, {"ログ?.txt", "ログ2.txt", true},
               {"*", "", true}};
  for (const auto& c : cases) EXPECT_EQ(library::MatchesLogPattern(c.pattern, c.name), c.fits) << c.pattern << " " << c.name;
}

}  // namespace
