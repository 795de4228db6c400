// The library: every log of a network as one collection in an SQLite
// database, with read marks, where reading stopped, next unread and a
// full-text search over all logs.
//
// The logs stay the truth: the database holds, per log file, its identity
// (path, size, modification time, a hash of its first and last 64 KiB) and,
// per message, its stable key (the export's Message-ID without the domain,
// logexport::MessageKey), board, number, title, sender, date, the key of the
// message it replies to, its text as UTF-8 for the full-text index, and
// where each log holds it (byte offset, line range). A message that several
// logs hold is one message. Read marks are kept by key apart from the
// messages, so they outlive a log that goes and comes back; they are
// backed up to a small text file ("DB.marks") before every migration and
// after every index run, and can be exported and imported in the same form.
//
// One Library object is one connection. Indexing is meant to run on a
// worker thread with a Library of its own (the database is in WAL mode with
// a busy timeout, so the window's connection reads on meanwhile); it checks
// a stop flag between logs, and each log is one transaction.
#pragma once

#include <atomic>
#include <cstdint>
#include <functional>
#include <optional>
#include <stdexcept>
#include <string>
#include <vector>

struct sqlite3;

namespace library {

// The schema version this code writes (PRAGMA user_version).
inline constexpr int kSchemaVersion = 2;

// A failure of the library, with a message for the user (UTF-8).
class LibraryError : public std::runtime_error {
 public:
  using std::runtime_error::runtime_error;
};
// The database stayed locked by another connection longer than the busy
// timeout.
class LockedError : public LibraryError {
 public:
  using LibraryError::LibraryError;
};
// The database file is not a database or is damaged.
class CorruptError : public LibraryError {
 public:
  using LibraryError::LibraryError;
};
// The disk (or the database's size limit) was full; the transaction was
// rolled back.
class FullError : public LibraryError {
 public:
  using LibraryError::LibraryError;
};

// The database file of a network (a file-system path): in
// $XDG_DATA_HOME/pelto/ (an unset, empty or relative XDG_DATA_HOME counts
// as ~/.local/share) for an installed program, beside the settings file for
// a portable one. The name is "NICK.library.db" with the nickname's bytes
// made safe as the export makes address bytes (logexport::AddressAtom).
std::string DatabasePath(const std::string& cp932Nick, bool installed, const std::string& cp932SettingsFile);

// Whether a file name matches a log-file pattern: "*" any run of
// characters, "?" one character, ASCII letters without regard to case;
// "*.*" matches every name. Both UTF-8.
bool MatchesLogPattern(const std::string& utf8Pattern, const std::string& utf8Name);

struct Options {
  int busyTimeoutMs = 5000;
  // Test seam: the database may not grow beyond this many pages (0: no
  // limit), as a full disk would stop it.
  int maxPageCount = 0;
};

struct IndexResult {
  int logsSeen = 0;       // log files fitting the pattern
  int logsIndexed = 0;    // new or changed logs indexed whole
  int logsGrown = 0;      // logs that grew, indexed from their last message on
  int logsRenamed = 0;    // logs found again under another name
  int logsRemoved = 0;    // logs gone from the directory
  int logsRefused = 0;    // not regular files, or unreadable
  std::int64_t messagesAdded = 0;  // message texts written
  bool stopped = false;   // the stop flag ended the run between logs
  std::vector<std::string> problems;  // one line per refused log (UTF-8)
};

struct Hit {
  std::string key;
  std::string log;     // file name of the first log holding it (CP932)
  std::int64_t offset = 0;   // byte offset of its header line in that log
  std::int64_t firstLine = 0, lastLine = 0;
  int board = 0;
  int number = 0;
  std::string title, id, handle;  // UTF-8
  std::string date;               // "YYYY-MM-DD HH:MM", "" when none
  int replyTo = 0;                // the number it replies to (0: none)
  // The message it replies to (the latest one of that number on its board
  // not after it, in any log); "" when none is known: with replyTo set, a
  // parent that no log holds (a view shows a placeholder).
  std::string parentKey;
  std::optional<std::int64_t> readAt;  // Unix time of the read mark
};

struct BoardCount {
  int board = 0;
  std::string name;  // the board's name text as the log printed it (UTF-8)
  int messages = 0;
  int unread = 0;
};

class Library {
 public:
  // Opens (creating when missing) the database at the file-system path.
  // A database of an older schema is migrated, after a backup of its read
  // marks. A database file that is not a database or is damaged is kept as
  // "PATH.corrupt-YYYYMMDD-HHMMSS", a new one is made, the read marks come
  // back from the last backup and Status() says so; the next Index builds
  // the collection again from the logs. Throws LockedError when another
  // connection keeps it locked beyond the busy timeout, LibraryError when
  // it cannot be opened at all.
  explicit Library(std::string path, Options options = {});
  ~Library();
  Library(const Library&) = delete;
  Library& operator=(const Library&) = delete;

  const std::string& Path() const { return path_; }
  std::string MarksBackupPath() const { return path_ + ".marks"; }
  // What opening found worth telling the user (UTF-8); "" when nothing.
  const std::string& Status() const { return status_; }

  // Reads every page of the database (PRAGMA quick_check: as long as
  // reading the whole file takes; for a worker thread) and throws
  // CorruptError when any is damaged.
  void CheckWhole();
  // After a CorruptError from any call: keeps the damaged file aside, starts
  // a new database with the read marks of the last backup and says so in
  // Status(), as opening a damaged file does. The next Index builds the
  // collection again.
  void RecoverFromDamage(const std::string& why);

  // Brings the collection up to the logs in the directory (CP932 path)
  // that fit the pattern. progress (when set) gets logs done, logs to do
  // and the log's name before each log. A log that is not a regular file,
  // or cannot be read or indexed, is refused (IndexResult::problems) and the
  // run goes on. Throws FullError (that log's transaction rolled back, the
  // run ends), LockedError, LibraryError.
  IndexResult Index(const std::string& cp932LogDir, const std::string& cp932Pattern,
                    const std::atomic<bool>* stop = nullptr,
                    const std::function<void(int done, int total, const std::string& cp932Name)>& progress = {});

  // Empties the collection but for the read marks and the reading state,
  // so that the next Index builds it again from the logs.
  void ForgetLogs();

  // Read marks. Marking an unknown key is allowed (it waits for its log).
  void MarkRead(const std::string& key, bool read = true);
  // The thread the message stands in: its root and every reply below it.
  void MarkThread(const std::string& key, bool read = true);
  void MarkBoard(int board, bool read = true);
  bool IsRead(const std::string& key);
  // The first unread message after `key` in reading order (boards by
  // number, in a board by date, then number), going round to the start;
  // from the start when key is "". None when every message is read.
  std::optional<Hit> NextUnread(const std::string& key = "");
  // Where reading stopped: the message shown last.
  void SetLastShown(const std::string& key);
  std::string LastShown();

  // Writes the read marks ("pelto-marks 1", then "KEY TAB UNIXTIME" per
  // mark) to the file-system path, through a temporary file renamed over it.
  // Gives the number written.
  std::int64_t ExportMarks(const std::string& path);
  // Reads such a file and sets its marks (keeping a mark already there).
  // Gives the number read. Throws LibraryError on a file of another form.
  std::int64_t ImportMarks(const std::string& path);

  // Messages whose title, sender (ID and handle) or text hold every one of
  // the words (UTF-8), each within one line, ASCII letters without regard
  // to case; board < 0: every board. In reading order, each message once.
  std::vector<Hit> Search(const std::vector<std::string>& words, int board = -1);
  // Every unread message in reading order.
  std::vector<Hit> Unread();
  // One message by key.
  std::optional<Hit> Message(const std::string& key);
  // The messages of a board in reading order (for a view of the collection).
  std::vector<Hit> BoardMessages(int board);
  // Every board with its message and unread counts, by number.
  std::vector<BoardCount> Boards();
  // The message's lines (CP932) as the text retrieval gives them, read from
  // the log that holds it (the first one still there). Throws LibraryError
  // when no log holding it can be read.
  std::vector<std::string> MessageLines(const std::string& key);

  std::int64_t MessageCount();
  std::int64_t LogCount();

 private:
  struct Impl;
  void OpenOrRecover();
  void OpenDatabase();
  void CloseDatabase();
  void Migrate();
  void BackupMarks();
  void RestoreMarksFrom(const std::string& path);

  std::string path_;
  Options options_;
  std::string status_;
  sqlite3* db_ = nullptr;
  bool marksChanged_ = false;
};

namespace detail {
// The SQL functions the schema's triggers call (library_text), for a
// connection of another program.
void RegisterFunctions(sqlite3* db);
// The version-1 schema (before read marks moved out of the messages), for
// the migration test.
std::string Version1Schema();
}  // namespace detail

}  // namespace library
