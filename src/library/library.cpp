/*
 * Keeps an SQLite index of the messages in a directory of log files, with read marks and a search
 * over it. Opening a Library brings the schema up to date, or sets a damaged database aside and
 * starts a new one. Index then brings logs, messages and places in line with the directory, with a
 * transaction for each log it looks at. Queries that give hits select the same columns and go
 * through Collect, which adds where a log holds the message. Marks are stored by key in their own
 * table, and marksChanged_ tells the destructor whether their backup file is out of date.
 */
#include "library/library.h"

#include <dirent.h>
#include <fcntl.h>
#include <pwd.h>
#include <sys/stat.h>
#include <unistd.h>

#include <sqlite3.h>

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <memory>
#include <utility>

#include "export/mail_format.h"
#include "export/message_key.h"
#include "logreader/log_index.h"
#include "logreader/log_text.h"
#include "text/cp932.h"
#include "text/errors.h"
#include "text/file_path.h"

namespace library {

namespace {

// The part of a log hashed at either end.
constexpr std::int64_t kHashBytes = 64 * 1024;

// Takes a message out of the full-text index with the values it went in
// with (the index keeps none of its own).
#define PELTO_DELETE_TRIGGER \
  "CREATE TRIGGER messages_ad AFTER DELETE ON messages BEGIN\n" \
  "  INSERT INTO fts(fts, rowid, title, sender, text) VALUES ('delete', old.id, lower(old.title), lower(old.sender),\n" \
  "                                                         lower(library_text(old.body)));\n" \
  "END;\n"
// Also a statement of its own, so that ForgetLogs can drop the trigger for its bulk delete and
// then create it again from the same text.
const char* const kDeleteTrigger = PELTO_DELETE_TRIGGER;

// A key is unique, so a message found in several logs is one row in messages with a row in places
// for each find. There are no foreign keys: the code itself deletes messages that have lost their
// last place. Version1Schema searches this text for the body column, so the wording of that line
// must stay in step with it.
const char* const kSchema = R"SQL(
CREATE TABLE logs(
  id INTEGER PRIMARY KEY,
  name BLOB NOT NULL UNIQUE,      -- the file's name in the log directory (CP932)
  size INTEGER NOT NULL,
  mtime INTEGER NOT NULL,         -- nanoseconds since 1970
  head_hash TEXT NOT NULL,        -- of the first min(size, 64 KiB) bytes
  tail_hash TEXT NOT NULL,        -- of the last min(size, 64 KiB) bytes
  resume_offset INTEGER NOT NULL  -- where the last message begins
);
CREATE TABLE boards(board INTEGER PRIMARY KEY, name TEXT NOT NULL);
CREATE TABLE messages(
  id INTEGER PRIMARY KEY,
  key TEXT NOT NULL UNIQUE,
  board INTEGER NOT NULL,
  number INTEGER NOT NULL,
  res_no INTEGER NOT NULL,
  title TEXT NOT NULL,
  sender_id TEXT NOT NULL,
  handle TEXT NOT NULL,
  sender TEXT GENERATED ALWAYS AS (sender_id || ' ' || handle) VIRTUAL,
  date TEXT NOT NULL,             -- "YYYY-MM-DD HH:MM" or ""
  parent_key TEXT,
  body BLOB NOT NULL              -- the lines after the header block (CP932), CR between
);
CREATE INDEX messages_order ON messages(board, date, number, key);
CREATE INDEX messages_unresolved ON messages(res_no) WHERE parent_key IS NULL AND res_no > 0;
CREATE INDEX messages_parent ON messages(parent_key);
CREATE INDEX messages_number ON messages(board, number, date);
CREATE TABLE places(
  log INTEGER NOT NULL,
  offset INTEGER NOT NULL,
  message INTEGER NOT NULL,
  first_line INTEGER NOT NULL,
  last_line INTEGER NOT NULL,
  PRIMARY KEY(log, offset)
) WITHOUT ROWID;
CREATE INDEX places_message ON places(message);
-- The full-text index holds no text of its own and no positions: it finds
-- candidates by their trigrams, and LIKE over the text decides. It is fed
-- the texts with ASCII letters in lower case (lower() folds nothing else),
-- so its own folding of every character is not needed.
CREATE VIRTUAL TABLE fts USING fts5(title, sender, text, content='', detail=none,
                                    tokenize='trigram case_sensitive 1');
)SQL" PELTO_DELETE_TRIGGER;

// What version 2 adds to version 1: the read marks by key, apart from the
// messages (so they outlive a log that goes), and the reading state.
const char* const kMarksTables = R"SQL(
CREATE TABLE marks(key TEXT PRIMARY KEY, read_at INTEGER NOT NULL) WITHOUT ROWID;
CREATE TABLE state(name TEXT PRIMARY KEY, value TEXT NOT NULL) WITHOUT ROWID;
)SQL";

// The buffer has room for three bytes of output per input byte and a little over; it is then cut
// at the end pointer the writer returns.
std::string Utf8Line(std::string_view cp932) {
  std::string out(cp932.size() * 3 + 8, '\0');
  std::size_t raw = 0;
  out.resize(static_cast<std::size_t>(text::WriteCp932LineAsUtf8(out.data(), cp932, raw) - out.data()));
  return out;
}

// The time in UTC, to the second; RecoverFromDamage makes it part of the name of the file it sets
// aside.
std::string Now() {
  std::time_t t = std::time(nullptr);
  std::tm tm {};
  gmtime_r(&t, &tm);
  char buf[32];
  std::strftime(buf, sizeof buf, "%Y%m%d-%H%M%S", &tm);
  return buf;
}

// An empty HOME counts as unset. The password database is asked next, and the current directory is
// the last resort.
std::string HomeDir() {
  const char* h = std::getenv("HOME");
  if (h && *h) return h;
  if (const passwd* pw = ::getpwuid(::getuid())) return pw->pw_dir;
  return ".";
}

// Creates the directory and its missing parents (mode 0700).
void MakeDirs(const std::string& dir) {
  // Makes the prefixes in turn, for "/a/b" first "/a" and then "/a/b". Starting at 1 passes over
  // the slash of the root. A part that exists already is no error, which also covers another
  // process making it at the same moment.
  for (std::size_t p = 1; p <= dir.size(); ++p) {
    if (p != dir.size() && dir[p] != '/') continue;
    const std::string part = dir.substr(0, p);
    if (::mkdir(part.c_str(), 0700) != 0 && errno != EEXIST)
      throw LibraryError("cannot create the directory " + part + ": " + std::strerror(errno));
  }
}

// Reads the code point at i and moves i past it; i must be below s.size(). The lead byte tells how
// many bytes follow: E3 81 82 has n = 2 and gives U+3042. A sequence cut off by the end of the
// string gives a value from the bytes there are.
char32_t NextCodePoint(const std::string& s, std::size_t& i) {
  const unsigned char c = static_cast<unsigned char>(s[i]);
  int n = c < 0x80 ? 0 : c < 0xE0 ? 1 : c < 0xF0 ? 2 : 3;
  char32_t v = n == 0 ? c : n == 1 ? (c & 0x1F) : n == 2 ? (c & 0x0F) : (c & 0x07);
  ++i;
  for (; n > 0 && i < s.size(); --n, ++i) v = v << 6 | (static_cast<unsigned char>(s[i]) & 0x3F);
  return v;
}

std::u32string CodePoints(const std::string& s) {
  std::u32string out;
  for (std::size_t i = 0; i < s.size();) out.push_back(NextCodePoint(s, i));
  return out;
}

// Folds ASCII letters and leaves other characters as they are, so a full-width letter matches its
// own case only.
char32_t Fold(char32_t c) { return c >= 'a' && c <= 'z' ? c - 'a' + 'A' : c; }

// Wildcard match from mask[m] and name[n] on.
bool Wild(const std::u32string& mask, std::size_t m, const std::u32string& name, std::size_t n) {
  for (; m < mask.size(); ++m, ++n) {
    if (mask[m] == U'*') {
      while (m + 1 < mask.size() && mask[m + 1] == U'*') ++m;
      // Tries each length the star can stand for, the empty one included, hence k up to
      // name.size(). With the mask "a*c" and the name "abc", the star first takes nothing and
      // fails on 'c' against 'b', then takes "b" and the rest matches.
      for (std::size_t k = n; k <= name.size(); ++k)
        if (Wild(mask, m + 1, name, k)) return true;
      return false;
    }
    if (n >= name.size() || (mask[m] != U'?' && Fold(mask[m]) != Fold(name[n]))) return false;
  }
  // A mask that is used up matches only if the name is too: "a" does not match "ab".
  return n == name.size();
}

// A statement, finalized when it goes.
class Stmt {
 public:
  // Throws when the SQL cannot be prepared. The connection has to stay open while the statement is
  // in use.
  Stmt(sqlite3* db, const char* sql);
  ~Stmt() { sqlite3_finalize(s_); }
  // A copy would finalize the same statement a second time.
  Stmt(const Stmt&) = delete;
  Stmt& operator=(const Stmt&) = delete;
  Stmt& Bind(int i, std::int64_t v) {
    sqlite3_bind_int64(s_, i, v);
    return *this;
  }
  Stmt& Bind(int i, std::string_view v) {
    // SQLITE_TRANSIENT makes SQLite copy the bytes, so a temporary string may be bound and gone
    // before the statement runs.
    sqlite3_bind_text(s_, i, v.data(), static_cast<int>(v.size()), SQLITE_TRANSIENT);
    return *this;
  }
  Stmt& BindBlob(int i, std::string_view v) {
    sqlite3_bind_blob(s_, i, v.data(), static_cast<int>(v.size()), SQLITE_TRANSIENT);
    return *this;
  }
  Stmt& BindNull(int i) {
    sqlite3_bind_null(s_, i);
    return *this;
  }
  // True while there is a row.
  bool Step();
  // Drops the rows and resets, so that a statement prepared once can be bound and run again in a
  // loop.
  void Run() {
    while (Step()) {
    }
    Reset();
  }
  // A statement that returns rows (RETURNING) may report its failure only
  // here.
  void Reset();
  std::int64_t Int(int c) const { return sqlite3_column_int64(s_, c); }
  bool Null(int c) const { return sqlite3_column_type(s_, c) == SQLITE_NULL; }
  // Reads the column as bytes, so CP932 names and zero bytes come through unchanged. NULL and an
  // empty value both give an empty string; Null tells them apart.
  std::string Text(int c) const {
    const void* p = sqlite3_column_blob(s_, c);
    return p ? std::string(static_cast<const char*>(p), static_cast<std::size_t>(sqlite3_column_bytes(s_, c)))
             : std::string();
  }

 private:
  sqlite3* db_;
  sqlite3_stmt* s_ = nullptr;
};

// Turns a result code into the exception type that callers tell apart: OpenDatabase waits on
// LockedError, and OpenOrRecover starts a new database on CorruptError. The mask reduces an
// extended code to its primary one. The text comes from the connection, so no other call on it
// should come between the failure and this.
[[noreturn]] void Fail(sqlite3* db, int rc, const std::string& what) {
  const std::string msg = what + ": " + (db ? sqlite3_errmsg(db) : sqlite3_errstr(rc));
  switch (rc & 0xff) {
    case SQLITE_BUSY:
    case SQLITE_LOCKED:
      throw LockedError("the library is in use by another program longer than the wait allows (" + msg + ")");
    case SQLITE_FULL:
      throw FullError("the disk is full; the library stays as it was (" + msg + ")");
    case SQLITE_CORRUPT:
    case SQLITE_NOTADB:
      throw CorruptError(msg);
    default:
      throw LibraryError(msg);
  }
}

Stmt::Stmt(sqlite3* db, const char* sql) : db_(db) {
  const int rc = sqlite3_prepare_v2(db, sql, -1, &s_, nullptr);
  // The destructor does not run when a constructor throws, but a failed prepare leaves no
  // statement to finalize.
  if (rc != SQLITE_OK) Fail(db, rc, "library");
}

bool Stmt::Step() {
  const int rc = sqlite3_step(s_);
  if (rc == SQLITE_ROW) return true;
  if (rc == SQLITE_DONE) return false;
  // Ends the failed statement, so that it does not stay active on the connection. The reset
  // reports the same error again, so Fail still finds its text.
  sqlite3_reset(s_);
  Fail(db_, rc, "library");
}

void Stmt::Reset() {
  const int rc = sqlite3_reset(s_);
  // sqlite3_reset keeps the bound values; without this a parameter left out next time would
  // silently have the old one.
  sqlite3_clear_bindings(s_);
  if (rc != SQLITE_OK) Fail(db_, rc, "library");
}

// Runs several statements separated by semicolons, as the schema needs; Stmt prepares just the
// first of them.
void Exec(sqlite3* db, const char* sql) {
  char* err = nullptr;
  const int rc = sqlite3_exec(db, sql, nullptr, nullptr, &err);
  sqlite3_free(err);
  if (rc != SQLITE_OK) Fail(db, rc, "library");
}

// Gives 0 when there is no row. OpenDatabase also uses it for its probes, where the value is
// dropped and what counts is that a failing step throws.
std::int64_t One(sqlite3* db, const char* sql) {
  Stmt s(db, sql);
  return s.Step() ? s.Int(0) : 0;
}

// A transaction rolled back unless committed.
class Transaction {
 public:
  // IMMEDIATE takes the write lock at the start. What is then read inside the transaction cannot
  // be changed by another copy before the commit, and a wait for the lock happens here, not
  // halfway through the work.
  explicit Transaction(sqlite3* db) : db_(db) { Exec(db, "BEGIN IMMEDIATE"); }
  ~Transaction() {
    if (db_) sqlite3_exec(db_, "ROLLBACK", nullptr, nullptr, nullptr);
  }
  void Commit() {
    Exec(db_, "COMMIT");
    // Reached only after COMMIT has succeeded; if it throws, db_ is still set and the destructor
    // rolls back.
    db_ = nullptr;
  }

 private:
  sqlite3* db_;
};

// The identity of a log file as the directory shows it now.
struct LogFile {
  std::string name;  // CP932, in the directory
  std::string path;    // CP932
  std::string osPath;  // the same as the file system names it
  std::int64_t size = 0, mtime = 0;
  std::string headHash, tailHash;
  // When false, the hashes and the size mean nothing. Index still sees the name, so a log that
  // cannot be read at the moment keeps its messages and does not count as removed.
  bool ok = false;
  std::string problem;  // UTF-8, when not ok
};

// pread may give fewer bytes than asked for, hence the loop. A file that ends before `to` gives
// EIO, so a log that shrinks meanwhile is refused and not hashed with the zeros left in buf. An
// empty range gives the hash of no bytes.
std::string HashRange(int fd, std::int64_t from, std::int64_t to) {
  std::string buf(static_cast<std::size_t>(std::max<std::int64_t>(0, to - from)), '\0');
  std::size_t got = 0;
  while (got < buf.size()) {
    const ssize_t n = ::pread(fd, buf.data() + got, buf.size() - got, from + static_cast<std::int64_t>(got));
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) throw text::InOutError(n < 0 ? errno : EIO, "");
    got += static_cast<std::size_t>(n);
  }
  return logexport::Hex(logexport::Fnv1a(buf), 16);
}

// The hashes of the file's first and last kHashBytes bytes below `size`.
void Hashes(int fd, std::int64_t size, std::string& head, std::string& tail) {
  // Up to 64 KiB both ranges are the whole file. At 100 KiB the head is 0 to 64 KiB and the tail
  // 36 to 100 KiB, which overlap. From 128 KiB on the cost stays the same however large the log
  // is.
  head = HashRange(fd, 0, std::min(size, kHashBytes));
  tail = HashRange(fd, std::max<std::int64_t>(0, size - kHashBytes), size);
}

std::string Joined(const std::string& dir, const std::string& name) {
  return dir.empty() || dir.back() == '/' ? dir + name : dir + "/" + name;
}

// Takes size, time and hashes through one descriptor, so they belong to the same file even if its
// name is given to another one meanwhile. A file that cannot be read comes back with ok false and
// a problem, not as an exception, so one bad log does not end the run of Index.
LogFile Identify(const std::string& dir, const std::string& name, const std::string& osDir,
                 const std::string& osName) {
  LogFile f;
  f.name = name;
  f.path = Joined(dir, name);
  f.osPath = Joined(osDir, osName);
  try {
    std::uint64_t size = 0;
    const int fd = logreader::OpenLogFile(f.osPath, size);
    struct stat st {};
    ::fstat(fd, &st);
    f.size = static_cast<std::int64_t>(size);
    f.mtime = static_cast<std::int64_t>(st.st_mtim.tv_sec) * 1000000000 + st.st_mtim.tv_nsec;
    try {
      Hashes(fd, f.size, f.headHash, f.tailHash);
    } catch (...) {
      ::close(fd);
      throw;
    }
    ::close(fd);
    f.ok = true;
  } catch (const text::PeltoError& e) {
    f.problem = text::Cp932ToUtf8(f.path) + ": " + text::Cp932ToUtf8(e.Message());
  }
  return f;
}

// Fixed widths from the year down make the order of the strings the order in time; kOrder and the
// parent lookup in Index rely on that. A missing date gives "", which sorts before the others.
std::string DateText(const std::optional<logexport::HostTime>& t) {
  if (!t) return {};
  char buf[32];
  std::snprintf(buf, sizeof buf, "%04d-%02d-%02d %02d:%02d", t->Year, t->Month, t->Day, t->Hour, t->Minute);
  return buf;
}

// LIKE pattern for a word: "%word%" with the pattern characters escaped.
std::string LikePattern(const std::string& w) {
  // "50%" becomes "%50\%%". The pattern works only in a LIKE with ESCAPE '\', as Search writes it.
  std::string p = "%";
  for (char c : w) {
    if (c == '%' || c == '_' || c == '\\') p += '\\';
    p += c;
  }
  return p + "%";
}

// Writes the marks a query gives (key, time) as a file of read marks,
// through a temporary file renamed over the name. Gives the number written.
std::int64_t WriteMarks(sqlite3* db, const char* query, const std::string& path) {
  Stmt s(db, query);
  // ImportMarks refuses a file that does not begin with this very line.
  std::string out = "pelto-marks 1\n";
  std::int64_t n = 0;
  while (s.Step()) {
    out += s.Text(0) + "\t" + std::to_string(s.Int(1)) + "\n";
    ++n;
  }
  // A name of this writer's own: two copies may back up at once.
  static std::atomic<unsigned> serial{0};
  const std::string tmp = path + ".tmp-" + std::to_string(::getpid()) + "-" + std::to_string(serial++);
  const int fd = ::open(tmp.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0600);
  if (fd < 0) throw LibraryError("cannot write " + path + ": " + std::strerror(errno));
  // The data is forced to disk before the rename, so that after a crash the name stands for the
  // old file or the complete new one, not for a part.
  const bool ok = text::WriteAll(fd, out) && ::fsync(fd) == 0;
  // Saved at once, because close may change errno. If the write went well, the error reported
  // below is that of rename.
  const int err = errno;
  ::close(fd);
  if (!ok || std::rename(tmp.c_str(), path.c_str()) != 0) {
    const int e = ok ? errno : err;
    ::unlink(tmp.c_str());
    throw LibraryError("cannot write " + path + ": " + std::strerror(e));
  }
  return n;
}

// library_text(body): a message's text as UTF-8, its lines (CP932, CR
// between) converted and joined with LF, an LF byte inside a line as
// U+F70A, so that nothing matches across a line end.
void BodyText(sqlite3_context* ctx, int, sqlite3_value** argv) {
  const char* p = static_cast<const char*>(sqlite3_value_blob(argv[0]));
  const std::size_t n = static_cast<std::size_t>(sqlite3_value_bytes(argv[0]));
  std::string out(n * 3 + 8, '\0');
  char* w = out.data();
  std::size_t raw = 0;
  const std::string_view body(p ? p : "", n);
  // Goes round once more than there are CRs, since the last line has none after it: "a\rb" gives
  // "a\nb", and an empty body gives an empty text.
  for (std::size_t at = 0;;) {
    const std::size_t cr = body.find('\r', at);
    w = text::WriteCp932LineAsUtf8(w, body.substr(at, cr == std::string_view::npos ? std::string_view::npos : cr - at), raw);
    if (cr == std::string_view::npos) break;
    *w++ = '\n';
    at = cr + 1;
  }
  sqlite3_result_text(ctx, out.data(), static_cast<int>(w - out.data()), SQLITE_TRANSIENT);
}

// Collect reads these by position, 0 to 10, so a column added or moved here must be changed there
// as well. The query has to name messages m. Column 8 is NULL for an unread message.
const char* const kHitColumns =
    "m.key, m.board, m.number, m.title, m.sender_id, m.handle, m.date, m.parent_key, "
    "(SELECT read_at FROM marks WHERE key = m.key), m.id, m.res_no";
// The key is unique and comes last, so no two messages tie. NextUnread compares the same four
// columns in the same order to find what follows a message.
const char* const kOrder = " ORDER BY m.board, m.date, m.number, m.key";

}  // namespace

namespace detail {
// Must run on a connection before messages are deleted or indexed, since the trigger and the index
// statements call library_text. It has to give the same text for the same body, because an entry
// is taken out of the full-text index with the text it went in with.
void RegisterFunctions(sqlite3* db) {
  sqlite3_create_function(db, "library_text", 1, SQLITE_UTF8 | SQLITE_DETERMINISTIC, nullptr, &BodyText, nullptr,
                          nullptr);
}

std::string Version1Schema() {
  // Version 1 is this schema with the read mark in each message.
  std::string sql = kSchema;
  const std::string text = "  body BLOB NOT NULL";
  // Puts the column right behind the body column. The text searched for has to match kSchema to
  // the letter.
  sql.insert(sql.find(text) + text.size(), ", read_at INTEGER");
  return sql + "PRAGMA user_version = 1;\n";
}
}  // namespace detail

std::string DatabasePath(const std::string& cp932Nick, bool installed, const std::string& cp932SettingsFile) {
  const std::string name = logexport::AddressAtom(cp932Nick) + ".library.db";
  if (installed) {
    const char* x = std::getenv("XDG_DATA_HOME");
    // A relative XDG_DATA_HOME is passed over like an unset one, so the database does not depend
    // on the current directory.
    std::string base = x && *x == '/' ? std::string(x) : HomeDir() + "/.local/share";
    if (base.back() != '/') base += '/';
    return base + "pelto/" + name;
  }
  return text::OsPath(text::DirPart(cp932SettingsFile)) + name;
}

bool MatchesLogPattern(const std::string& utf8Pattern, const std::string& utf8Name) {
  // Stands for all names, including those without a dot, which Wild would refuse for lack of one.
  if (utf8Pattern == "*.*") return true;
  return Wild(CodePoints(utf8Pattern), 0, CodePoints(utf8Name), 0);
}

Library::Library(std::string path, Options options) : path_(std::move(path)), options_(options) {
  OpenOrRecover();
}

Library::~Library() {
  // Has to come before CloseDatabase, since the backup is read from the marks table. db_ is null
  // if the database is not open.
  if (db_ && marksChanged_) {
    try {
      BackupMarks();
    } catch (const std::exception&) {
      // The marks stay in the database; only the spare copy is older.
    }
  }
  CloseDatabase();
}

void Library::CloseDatabase() {
  // sqlite3_close_v2 accepts a connection that still has statements and frees it when the last of
  // them is finalized. With db_ null afterwards, a second call does nothing.
  if (db_) sqlite3_close_v2(db_);
  db_ = nullptr;
}

void Library::OpenDatabase() {
  // A path without a slash gives an empty directory, the current one, and nothing is made.
  const std::string dir = path_.substr(0, path_.rfind('/') == std::string::npos ? 0 : path_.rfind('/'));
  if (!dir.empty()) MakeDirs(dir);
  const int rc = sqlite3_open_v2(path_.c_str(), &db_, SQLITE_OPEN_READWRITE | SQLITE_OPEN_CREATE, nullptr);
  if (rc != SQLITE_OK) {
    // The text belongs to the connection, so it is copied before that is closed. SQLite may give a
    // handle even when opening fails, and it has to be closed too.
    const std::string msg = db_ ? sqlite3_errmsg(db_) : sqlite3_errstr(rc);
    CloseDatabase();
    throw LibraryError("cannot open the library " + path_ + ": " + msg);
  }
  // The timeout and library_text are set up ahead of the statements below, which may have to wait
  // for another copy or may use the function.
  sqlite3_busy_timeout(db_, options_.busyTimeoutMs);
  detail::RegisterFunctions(db_);
  sqlite3_extended_result_codes(db_, 0);
  // Switching a new database to WAL takes a lock for which SQLite does not
  // wait (two copies making it at once): waited for here, as long as the
  // busy timeout allows.
  for (int waited = 0;; waited += 10) {
    try {
      Stmt wal(db_, "PRAGMA journal_mode = WAL");
      wal.Run();
      break;
    } catch (const LockedError&) {
      // Counts the sleeps of 10 ms: with a busyTimeoutMs of 50 it tries at 0, 10, 20, 30, 40 and
      // 50, then lets the error out.
      if (waited >= options_.busyTimeoutMs) throw;
      ::usleep(10000);
    }
  }
  // In WAL mode this spares a sync at each commit. A power cut may cost the last commits, but the
  // database stays consistent.
  Exec(db_, "PRAGMA synchronous = NORMAL");
  // A negative value counts KiB, not pages: 65536 KiB is 64 MiB.
  Exec(db_, "PRAGMA cache_size = -65536");
  Exec(db_, "PRAGMA foreign_keys = OFF");
  // A database that reaches this limit fails as if the disk were full, which Fail reports as
  // FullError.
  if (options_.maxPageCount > 0) {
    const std::string pragma = "PRAGMA max_page_count = " + std::to_string(options_.maxPageCount);
    Exec(db_, pragma.c_str());
  }
  // Reading the schema and a page of each table finds a file that is not a
  // database, or whose first pages are damaged.
  One(db_, "SELECT count(*) FROM sqlite_schema");
  // Comes before the probes, because a new database does not have the tables they read.
  Migrate();
  for (const char* probe : {"SELECT id FROM logs LIMIT 1", "SELECT key FROM messages LIMIT 1",
                            "SELECT log FROM places LIMIT 1", "SELECT key FROM marks LIMIT 1",
                            "SELECT rowid FROM fts WHERE fts MATCH 'xyz' LIMIT 1"})
    One(db_, probe);
}

void Library::OpenOrRecover() {
  try {
    // Only CorruptError leads to a new database. A lock that lasts too long, or a schema newer
    // than this program, goes on to the caller with the file left where it is.
    OpenDatabase();
  } catch (const CorruptError& e) {
    RecoverFromDamage(e.what());
  }
}

void Library::RecoverFromDamage(const std::string& why) {
  // The connection has to be closed before its file is moved, or it would go on working on the
  // file under its new name.
  CloseDatabase();
  const std::string kept = path_ + ".corrupt-" + Now();
  if (std::rename(path_.c_str(), kept.c_str()) != 0)
    throw LibraryError("the library " + path_ + " is damaged and cannot be moved aside: " + std::strerror(errno));
  // The side files go along under the matching name. The kept database may need its -wal to be
  // complete, and one left behind would lie beside the new database of the old name.
  for (const char* side : {"-wal", "-shm"}) {
    const std::string from = path_ + side;
    if (::access(from.c_str(), F_OK) == 0) std::rename(from.c_str(), (kept + side).c_str());
  }
  // If this fails as well, the exception goes to the caller; recovery is not tried a second time.
  OpenDatabase();
  bool restored = false;
  if (::access(MarksBackupPath().c_str(), F_OK) == 0) {
    RestoreMarksFrom(MarksBackupPath());
    restored = true;
  }
  status_ = "The library was damaged (" + why + "); it was kept as " + kept +
            " and a new one is built from the logs at the next index" +
            (restored ? "; the read marks came back from the last backup." : "; there was no backup of the read marks.");
}

// Reads through the whole database, where OpenDatabase looks at a few pages, so its time grows
// with the file. quick_check gives the single row "ok" or a row for each problem. It reports by
// exception and moves nothing aside.
void Library::CheckWhole() {
  Stmt s(db_, "PRAGMA quick_check");
  std::string problems;
  while (s.Step()) {
    const std::string row = s.Text(0);
    if (row != "ok") problems += (problems.empty() ? "" : "; ") + row;
  }
  if (!problems.empty()) throw CorruptError("damaged: " + problems.substr(0, 300));
}

void Library::Migrate() {
  // This first look takes no write lock, so opening an up-to-date library does not wait for a copy
  // that is indexing.
  if (One(db_, "PRAGMA user_version") == kSchemaVersion) return;
  // Looked at again under the write lock: another copy may be making or
  // migrating the same database.
  Transaction t(db_);
  const std::int64_t version = One(db_, "PRAGMA user_version");
  if (version == kSchemaVersion) return;
  if (version > kSchemaVersion)
    throw LibraryError("the library " + path_ + " was made by a newer version of the program (schema " +
                       std::to_string(version) + ")");
  // A new file has version 0 and no tables. Version 0 with tables is no library this code has
  // made; the CorruptError below makes OpenOrRecover set it aside.
  const bool empty = One(db_, "SELECT count(*) FROM sqlite_schema") == 0;
  if (version == 0 && empty) {
    Exec(db_, kSchema);
    Exec(db_, kMarksTables);
    Exec(db_, "PRAGMA user_version = 2");
    t.Commit();
    return;
  }
  if (version == 0) throw CorruptError("no schema version in a database that holds tables");
  // An older schema: its read marks saved first, then one step per version.
  if (version == 1) {
    // Version 1 kept the marks in the messages.
    WriteMarks(db_, "SELECT key, read_at FROM messages WHERE read_at IS NOT NULL ORDER BY key", MarksBackupPath());
    // Copies the marks before the column that held them is dropped. The version number changes in
    // the same transaction, so a migration that is cut off leaves a whole version 1, which the
    // next opening migrates again.
    Exec(db_, kMarksTables);
    Exec(db_, "INSERT INTO marks(key, read_at) SELECT key, read_at FROM messages WHERE read_at IS NOT NULL");
    Exec(db_, "ALTER TABLE messages DROP COLUMN read_at");
    Exec(db_, "PRAGMA user_version = 2");
    t.Commit();
  }
}

void Library::BackupMarks() {
  ExportMarks(MarksBackupPath());
  // Reached only when the file was written; after a failure the flag stays as it was, and a change
  // not yet saved is tried again by the destructor.
  marksChanged_ = false;
}

void Library::RestoreMarksFrom(const std::string& path) { ImportMarks(path); }

// Goes in three steps: identify the files that fit, settle the known logs whose names are gone,
// then bring in each file that is new or changed. stop is looked at between logs, so what was
// committed before it stays. A log that cannot be read is counted in logsRefused with a problem,
// and the run goes on with the next.
IndexResult Library::Index(const std::string& cp932LogDir, const std::string& cp932Pattern,
                           const std::atomic<bool>* stop,
                           const std::function<void(int, int, const std::string&)>& progress) {
  IndexResult result;
  // The logs in the directory that fit the pattern, oldest first.
  const std::string osDir = text::OsPath(cp932LogDir.empty() ? std::string(".") : cp932LogDir);
  std::string osPattern;
  if (!text::Cp932ToUtf8Strict(cp932Pattern, osPattern)) throw LibraryError("the log-file pattern cannot be read");
  std::unique_ptr<DIR, int (*)(DIR*)> d(::opendir(osDir.c_str()), ::closedir);
  if (!d) throw LibraryError("cannot read the log directory " + osDir + ": " + std::strerror(errno));
  std::vector<LogFile> files;
  while (const dirent* e = ::readdir(d.get())) {
    const std::string osName = e->d_name;
    if (osName == "." || osName == ".." || !MatchesLogPattern(osPattern, osName)) continue;
    std::string cpName;
    if (!text::Utf8ToCp932Strict(osName, cpName)) continue;  // no CP932 name: the program cannot open it
    // The hashing is done here, before a transaction is open, so that other copies are not kept
    // waiting for it.
    files.push_back(Identify(cp932LogDir, cpName, osDir, osName));
  }
  d.reset();
  // The order matters for replies: a parent is looked up after each log, so one from an older log
  // is already there. The name settles equal times, which keeps the order the same from run to
  // run.
  std::sort(files.begin(), files.end(), [](const LogFile& a, const LogFile& b) {
    return a.mtime != b.mtime ? a.mtime < b.mtime : a.name < b.name;
  });
  result.logsSeen = static_cast<int>(files.size());
  // MessageLines needs the directory to find the files again, since logs holds bare names. It is
  // bound as a blob because it is CP932, not UTF-8.
  Stmt(db_, "INSERT INTO state(name, value) VALUES ('log_dir', ?1) ON CONFLICT(name) DO UPDATE SET value = excluded.value")
      .BindBlob(1, cp932LogDir).Run();

  struct Known {
    std::int64_t id, size, mtime, resume;
    std::string name, head, tail;
  };
  std::vector<Known> known;
  {
    Stmt s(db_, "SELECT id, name, size, mtime, head_hash, tail_hash, resume_offset FROM logs");
    while (s.Step()) known.push_back({s.Int(0), s.Int(2), s.Int(3), s.Int(6), s.Text(1), s.Text(4), s.Text(5)});
  }
  auto findKnown = [&](const std::string& name) -> Known* {
    for (auto& k : known)
      if (k.name == name) return &k;
    return nullptr;
  };
  auto present = [&](const std::string& name) {
    for (const auto& f : files)
      if (f.name == name) return true;
    return false;
  };

  // Logs gone: renamed (the same identity under a new name) or removed.
  for (auto& k : known) {
    if (present(k.name)) continue;
    if (stop && stop->load()) {
      result.stopped = true;
      return result;
    }
    // A log counts as renamed when a readable file under a name not yet known has the same size
    // and both hashes. If several fit, the last one wins, which is the newest.
    const LogFile* moved = nullptr;
    for (const auto& f : files)
      if (f.ok && !findKnown(f.name) && f.size == k.size && f.headHash == k.head && f.tailHash == k.tail) moved = &f;
    Transaction t(db_);
    if (moved) {
      Stmt(db_, "UPDATE logs SET name = ?1, mtime = ?2 WHERE id = ?3").BindBlob(1, moved->name).Bind(2, moved->mtime).Bind(3, k.id).Run();
      // From here on findKnown finds the new name, so a second missing log with the same content
      // cannot claim this file too; the UNIQUE name would refuse it.
      k.name = moved->name;
      ++result.logsRenamed;
    } else {
      Stmt(db_, "DELETE FROM places WHERE log = ?1").Bind(1, k.id).Run();
      Stmt(db_, "DELETE FROM logs WHERE id = ?1").Bind(1, k.id).Run();
      // A message goes when no log holds it any more; one that another log also has keeps its row.
      // The delete trigger takes it out of the full-text index, while its read mark stays.
      Exec(db_, "DELETE FROM messages WHERE NOT EXISTS (SELECT 1 FROM places WHERE message = messages.id)");
      k.name.clear();
      ++result.logsRemoved;
    }
    t.Commit();
  }

  // OR IGNORE: a board keeps the name it was first stored with, even if a later log gives another.
  Stmt insBoard(db_, "INSERT OR IGNORE INTO boards(board, name) VALUES (?1, ?2)");
  // The full-text index is written once per log, after its messages: a
  // statement in a transaction that has touched it makes it write out what
  // it holds, so writing it per message would cost a segment each.
  Stmt insert(db_,
              "INSERT INTO messages(key, board, number, res_no, title, sender_id, handle, date, body) "
              "VALUES (?1, ?2, ?3, ?4, ?5, ?6, ?7, ?8, ?9)");
  // body is a blob, so length counts bytes and can be compared with the size of the new text.
  Stmt idOf(db_, "SELECT id, length(body) FROM messages WHERE key = ?1");
#define PELTO_FTS_VALUES "lower(title), lower(sender), lower(library_text(body))"
  // Takes an entry out by reading the values again from messages, so it must run while the row
  // still holds the body that was indexed.
  Stmt ftsOut(db_, "INSERT INTO fts(fts, rowid, title, sender, text) SELECT 'delete', id, " PELTO_FTS_VALUES
                   " FROM messages WHERE id = ?1");
  Stmt setBody(db_, "UPDATE messages SET body = ?2 WHERE id = ?1");
  Stmt ftsIn(db_, "INSERT INTO fts(rowid, title, sender, text) SELECT id, " PELTO_FTS_VALUES
                  " FROM messages WHERE id = ?1");
  // Indexes the messages with an id above ?1 in one statement.
  Stmt ftsNew(db_, "INSERT INTO fts(rowid, title, sender, text) SELECT id, " PELTO_FTS_VALUES
                   " FROM messages WHERE id > ?1");
#undef PELTO_FTS_VALUES
  // The key is log and offset, so a place written a second time replaces the first.
  Stmt insPlace(db_, "INSERT OR REPLACE INTO places(log, offset, message, first_line, last_line) VALUES (?1, ?2, ?3, ?4, ?5)");

  int done = 0;
  for (const LogFile& f : files) {
    if (stop && stop->load()) {
      result.stopped = true;
      break;
    }
    if (progress) progress(done, static_cast<int>(files.size()), f.name);
    ++done;
    if (!f.ok) {
      ++result.logsRefused;
      result.problems.push_back(f.problem);
      continue;
    }
    // Decided under the write lock: another copy may have indexed the log
    // meanwhile.
    Transaction t(db_);
    std::optional<Known> fresh;
    {
      Stmt q(db_, "SELECT id, name, size, mtime, head_hash, tail_hash, resume_offset FROM logs WHERE name = ?1");
      q.BindBlob(1, f.name);
      if (q.Step()) fresh = Known{q.Int(0), q.Int(2), q.Int(3), q.Int(6), q.Text(1), q.Text(4), q.Text(5)};
    }
    Known* k = fresh ? &*fresh : nullptr;
    // An unchanged log is not parsed. If just the time differs, the log is read from its start and
    // written anew, though messages found by key keep their rows. Leaving here ends the
    // transaction with nothing written.
    if (k && k->size == f.size && k->mtime == f.mtime && k->head == f.headHash && k->tail == f.tailHash) continue;
    // A log that grew: its old bytes are still at its start. It is read
    // whole again (the parse is cheap), but only the messages from its old
    // last message on are written (that message may have been cut).
    std::int64_t resume = 0;
    bool grown = false;
    if (k && f.size > k->size) {
      try {
        std::uint64_t size = 0;
        const int fd = logreader::OpenLogFile(f.osPath, size);
        std::string head, tail;
        try {
          // Hashes the new file as if it still had its old size, so the ranges are those of the
          // stored hashes. For a log that grew from 100 to 150 KiB these are 0 to 64 and 36 to 100
          // KiB. If both agree, it counts as grown.
          Hashes(fd, k->size, head, tail);
        } catch (...) {
          ::close(fd);
          throw;
        }
        ::close(fd);
        grown = head == k->head && tail == k->tail;
      } catch (const text::PeltoError&) {
        // With no comparison the log is taken as rewritten and handled from offset 0.
        grown = false;
      }
      if (grown) resume = k->resume;
    }

    // items holds pointers into index, so index must live and stay unchanged until the messages
    // are written.
    logreader::TLogMess index;
    struct Item {
      const logreader::TBoardTag* board;
      const logreader::TMessTag* mess;
    };
    std::vector<Item> items;
    try {
      index.LoadLog(f.osPath);
      for (const auto& b : index.Boards)
        for (const auto& m : b->Messes)
          if (m.FirstOffset >= resume) items.push_back({b.get(), &m});
    } catch (const text::PeltoError& e) {
      ++result.logsRefused;
      result.problems.push_back(text::Cp932ToUtf8(f.path) + ": " + text::Cp932ToUtf8(e.Message()));
      continue;
    }
    // The messages come grouped by board. In file order the reader below goes forward through the
    // log and need not seek back for each board.
    std::sort(items.begin(), items.end(), [](const Item& a, const Item& b) { return a.mess->FirstOffset < b.mess->FirstOffset; });
    // Taken over all messages, not just those in items; it becomes the resume_offset for the next
    // time the log grows. A log without messages gives 0, so it is then read from its start.
    std::int64_t lastOffset = 0;
    for (const auto& b : index.Boards)
      for (const auto& m : b->Messes) lastOffset = std::max(lastOffset, m.FirstOffset);

    try {
      std::int64_t logId;
      if (k) {
        logId = k->id;
        // Removes the places that are written again below; with resume 0 these are all places of
        // the log. The messages stay for now, so one that is still in the log is found by its key
        // and keeps its id.
        Stmt(db_, "DELETE FROM places WHERE log = ?1 AND offset >= ?2").Bind(1, logId).Bind(2, resume).Run();
        Stmt(db_, "UPDATE logs SET size = ?1, mtime = ?2, head_hash = ?3, tail_hash = ?4, resume_offset = ?5 WHERE id = ?6")
            .Bind(1, f.size).Bind(2, f.mtime).Bind(3, f.headHash).Bind(4, f.tailHash).Bind(5, lastOffset).Bind(6, logId)
            .Run();
      } else {
        Stmt s(db_, "INSERT INTO logs(name, size, mtime, head_hash, tail_hash, resume_offset) VALUES (?1, ?2, ?3, ?4, ?5, ?6) RETURNING id");
        s.BindBlob(1, f.name).Bind(2, f.size).Bind(3, f.mtime).Bind(4, f.headHash).Bind(5, f.tailHash).Bind(6, lastOffset);
        s.Step();
        logId = s.Int(0);
      }
      for (const auto& b : index.Boards) insBoard.Bind(1, b->BoardNo).Bind(2, text::Cp932ToUtf8(b->BoardName)).Run();

      logreader::LogText reader;
      reader.Open(f.osPath);
      // Divides the messages: those up to this id are in the full-text index already, those above
      // it are added by this log and not yet indexed. Both the handling of longer texts and ftsNew
      // depend on it, so it is taken before the first insert.
      const std::int64_t maxId = One(db_, "SELECT ifnull(max(id), 0) FROM messages");
      std::vector<std::pair<std::int64_t, std::string>> longer;
      std::string body, header, second;
      for (const Item& it : items) {
        const logreader::TMessTag& m = *it.mess;
        // After a message the reader often stands at the next one already; it seeks just where
        // something lies between.
        if (reader.Offset() != m.FirstOffset) reader.Seek(m.FirstOffset);
        body.clear();
        header.clear();
        second.clear();
        for (std::int64_t n = m.FirstLine; n < m.LastLine; ++n) {
          const std::string_view line = reader.ReadLine();
          const std::int64_t k3 = n - m.FirstLine;
          if (k3 == 0) header.assign(line);
          else if (k3 == 1) second.assign(line);
          else if (k3 >= 3) {
            // Tests the line number, not whether body is empty, so a blank first line still gets
            // its CR: the lines "" and "a" give "\ra".
            if (k3 > 3) body += '\r';
            body += line;
          }
        }
        const bool mail = logexport::IsMailHeader(header);
        const std::string key = logexport::MessageKey(header, second, m.Title(), m.ID(), m.MessNo, it.board->BoardNo);
        std::int64_t id;
        idOf.Bind(1, key);
        if (idOf.Step()) {
          // Known from another log, or from this one before it grew: the
          // longer text wins (a message the capture cut short).
          id = idOf.Int(0);
          const bool isLonger = static_cast<std::int64_t>(body.size()) > idOf.Int(1);
          idOf.Reset();
          // The row is in the full-text index with its old text, so the change waits for the loop
          // below, which replaces row and entry together.
          if (isLonger && id <= maxId) longer.emplace_back(id, body);
          else if (isLonger) setBody.Bind(1, id).BindBlob(2, body).Run();  // indexed with the log's new ones
        } else {
          idOf.Reset();
          // A mail gets res_no 0, which keeps it out of the parent lookup below; that asks for
          // res_no > 0.
          insert.Bind(1, key).Bind(2, it.board->BoardNo).Bind(3, m.MessNo).Bind(4, mail ? 0 : m.ResNo)
              .Bind(5, Utf8Line(m.Title())).Bind(6, Utf8Line(m.ID())).Bind(7, Utf8Line(m.Handle()))
              .Bind(8, DateText(logexport::MessageTime(header, second, mail))).BindBlob(9, body).Run();
          id = sqlite3_last_insert_rowid(db_);
          ++result.messagesAdded;
        }
        // Written for known messages as well as new ones: the places decide whether a message
        // stays when a log goes.
        insPlace.Bind(1, logId).Bind(2, m.FirstOffset).Bind(3, id).Bind(4, m.FirstLine).Bind(5, m.LastLine).Run();
      }
      for (const auto& [id, text] : longer) {
        // The order is needed: the old entry is taken out while the row has the old body, then the
        // body changes, then the new text goes in. Both index statements read the body from
        // messages.
        ftsOut.Bind(1, id).Run();
        setBody.Bind(1, id).BindBlob(2, text).Run();
        ftsIn.Bind(1, id).Run();
      }
      // Comes after the message loop, when the bodies of this log's new messages have their final
      // text.
      ftsNew.Bind(1, maxId).Run();
      // Just a log that was known before can have lost messages; a new one has only added some.
      if (k) Exec(db_, "DELETE FROM messages WHERE NOT EXISTS (SELECT 1 FROM places WHERE message = messages.id)");
      // Replies find their parents: on the same board, the number replied
      // to, the latest such message not after the reply (in any log).
      Exec(db_,
           "UPDATE messages SET parent_key = (SELECT p.key FROM messages p WHERE p.board = messages.board "
           "AND p.number = messages.res_no AND p.date <= messages.date AND p.id <> messages.id "
           "ORDER BY p.date DESC, p.id DESC LIMIT 1) WHERE parent_key IS NULL AND res_no > 0");
      // Messages, places and the log's new size and hashes become visible together. If the run is
      // cut off earlier, the log still looks unindexed or changed and is done again next time.
      t.Commit();
    } catch (const text::PeltoError& e) {
      ++result.logsRefused;
      result.problems.push_back(text::Cp932ToUtf8(f.path) + ": " + text::Cp932ToUtf8(e.Message()));
      // Leaving the loop body without a commit rolls back what was written for this log.
      continue;
    }
    // A known log that was rewritten, not merely extended, counts as indexed.
    if (grown) ++result.logsGrown;
    else ++result.logsIndexed;
  }
  if (result.logsIndexed || result.logsGrown || result.logsRemoved)
    Exec(db_, "DELETE FROM messages WHERE NOT EXISTS (SELECT 1 FROM places WHERE message = messages.id)");
  BackupMarks();
  return result;
}

// Leaves marks and state alone, so messages that are indexed again come back as read as they were.
// Without the trigger the messages go in one sweep, not each with its own index delete;
// 'delete-all' then empties the index at once. It is one transaction, so a failure does not leave
// the library without its trigger.
void Library::ForgetLogs() {
  Transaction t(db_);
  Exec(db_, "DELETE FROM places; DELETE FROM logs; DELETE FROM boards; DROP TRIGGER messages_ad; "
            "DELETE FROM messages; INSERT INTO fts(fts) VALUES ('delete-all');");
  Exec(db_, kDeleteTrigger);
  t.Commit();
}

// Marking a read message again keeps the time of the first reading. The key need not belong to a
// message the library holds.
void Library::MarkRead(const std::string& key, bool read) {
  if (read)
    Stmt(db_, "INSERT INTO marks(key, read_at) VALUES (?1, unixepoch()) ON CONFLICT(key) DO NOTHING").Bind(1, key).Run();
  else
    Stmt(db_, "DELETE FROM marks WHERE key = ?1").Bind(1, key).Run();
  marksChanged_ = true;
}

// Works from any message of the thread. If C answers B and B answers A, up holds C with 0, B with
// 1 and A with 2; the highest number is the root, and down collects its replies from there. In
// down, UNION drops keys it already has, so parents in a circle come to an end. In up the counter
// makes each row new, so the limit of 100000 is what ends such a walk.
void Library::MarkThread(const std::string& key, bool read) {
  // Up to the root (a parent no log holds ends the walk), then down.
  const char* sql = read ?
      "WITH RECURSIVE up(k, n) AS (SELECT ?1, 0 UNION SELECT m.parent_key, up.n + 1 FROM up JOIN messages m ON m.key = up.k "
      "  WHERE m.parent_key IS NOT NULL AND EXISTS (SELECT 1 FROM messages WHERE key = m.parent_key) AND up.n < 100000), "
      "root(k) AS (SELECT k FROM up ORDER BY n DESC LIMIT 1), "
      "down(k) AS (SELECT k FROM root UNION SELECT m.key FROM messages m JOIN down ON m.parent_key = down.k) "
      "INSERT INTO marks(key, read_at) SELECT k, unixepoch() FROM down WHERE true ON CONFLICT(key) DO NOTHING" :
      "WITH RECURSIVE up(k, n) AS (SELECT ?1, 0 UNION SELECT m.parent_key, up.n + 1 FROM up JOIN messages m ON m.key = up.k "
      "  WHERE m.parent_key IS NOT NULL AND EXISTS (SELECT 1 FROM messages WHERE key = m.parent_key) AND up.n < 100000), "
      "root(k) AS (SELECT k FROM up ORDER BY n DESC LIMIT 1), "
      "down(k) AS (SELECT k FROM root UNION SELECT m.key FROM messages m JOIN down ON m.parent_key = down.k) "
      "DELETE FROM marks WHERE key IN (SELECT k FROM down)";
  // "WHERE true" in the inserting form is for SQLite's parser, which would otherwise take ON
  // CONFLICT after a SELECT for the start of a join condition.
  Stmt(db_, sql).Bind(1, key).Run();
  marksChanged_ = true;
}

// Reaches the messages now held for the board. A mark whose message no log holds stays, since its
// key cannot be tied to a board.
void Library::MarkBoard(int board, bool read) {
  if (read)
    Stmt(db_, "INSERT INTO marks(key, read_at) SELECT key, unixepoch() FROM messages WHERE board = ?1 "
              "ON CONFLICT(key) DO NOTHING").Bind(1, board).Run();
  else
    Stmt(db_, "DELETE FROM marks WHERE key IN (SELECT key FROM messages WHERE board = ?1)").Bind(1, board).Run();
  marksChanged_ = true;
}

bool Library::IsRead(const std::string& key) {
  Stmt s(db_, "SELECT 1 FROM marks WHERE key = ?1");
  s.Bind(1, key);
  return s.Step();
}

namespace {

// Fills hits from a statement giving kHitColumns, with the first place.
std::vector<Hit> Collect(sqlite3* db, Stmt& s) {
  std::vector<Hit> hits;
  // Prepared once and run for each hit. A message held by several logs gets its place from the
  // oldest of them, as MessageLines tries them too.
  Stmt place(db,
             "SELECT l.name, p.offset, p.first_line, p.last_line FROM places p JOIN logs l ON l.id = p.log "
             "WHERE p.message = ?1 ORDER BY l.mtime, l.name LIMIT 1");
  while (s.Step()) {
    Hit h;
    h.key = s.Text(0);
    h.board = static_cast<int>(s.Int(1));
    h.number = static_cast<int>(s.Int(2));
    h.title = s.Text(3);
    h.id = s.Text(4);
    h.handle = s.Text(5);
    h.date = s.Text(6);
    h.parentKey = s.Text(7);
    // Set only when there is a mark, so readAt also tells read from unread.
    if (!s.Null(8)) h.readAt = s.Int(8);
    h.replyTo = static_cast<int>(s.Int(10));
    place.Bind(1, s.Int(9));
    if (place.Step()) {
      h.log = place.Text(0);
      h.offset = place.Int(1);
      h.firstLine = place.Int(2);
      h.lastLine = place.Int(3);
    }
    // With LIMIT 1 stepped once, the statement is still active, and SQLite refuses to bind to it
    // until it is reset.
    place.Reset();
    hits.push_back(std::move(h));
  }
  return hits;
}

}  // namespace

// Looks behind key in reading order first and then starts again from the top, so the result may
// lie before key, or be key itself if nothing else is unread. An unknown key compares as NULL,
// finds nothing in the first query and also leads to the top.
std::optional<Hit> Library::NextUnread(const std::string& key) {
  const std::string base = std::string("SELECT ") + kHitColumns +
                           " FROM messages m WHERE NOT EXISTS (SELECT 1 FROM marks WHERE key = m.key)";
  if (!key.empty()) {
    Stmt s(db_, (base + " AND (m.board, m.date, m.number, m.key) > (SELECT board, date, number, key FROM messages WHERE key = ?1)" +
                 kOrder + " LIMIT 1").c_str());
    s.Bind(1, key);
    auto hits = Collect(db_, s);
    if (!hits.empty()) return hits.front();
  }
  Stmt s(db_, (base + kOrder + " LIMIT 1").c_str());
  auto hits = Collect(db_, s);
  if (hits.empty()) return std::nullopt;
  return hits.front();
}

void Library::SetLastShown(const std::string& key) {
  Stmt(db_, "INSERT INTO state(name, value) VALUES ('last_shown', ?1) ON CONFLICT(name) DO UPDATE SET value = excluded.value")
      .Bind(1, key).Run();
}

std::string Library::LastShown() {
  Stmt s(db_, "SELECT value FROM state WHERE name = 'last_shown'");
  return s.Step() ? s.Text(0) : std::string();
}

std::int64_t Library::ExportMarks(const std::string& path) {
  return WriteMarks(db_, "SELECT key, read_at FROM marks ORDER BY key", path);
}

// Reads and checks the whole file before the transaction opens, so a bad line leaves the marks as
// they were. A key already marked keeps its time, and the result counts the marks in the file, not
// those that were new.
std::int64_t Library::ImportMarks(const std::string& path) {
  FILE* f = std::fopen(path.c_str(), "rb");
  if (!f) throw LibraryError("cannot read " + path + ": " + std::strerror(errno));
  std::string data;
  char buf[65536];
  std::size_t n;
  while ((n = std::fread(buf, 1, sizeof buf, f)) > 0) data.append(buf, n);
  std::fclose(f);
  if (data.rfind("pelto-marks 1\n", 0) != 0) throw LibraryError(path + " is not a file of read marks");
  struct Mark {
    std::string key;
    std::int64_t at;
  };
  std::vector<Mark> marks;
  std::size_t pos = data.find('\n') + 1, lineNo = 1;
  while (pos < data.size()) {
    ++lineNo;
    std::size_t end = data.find('\n', pos);
    // The last line may lack its LF.
    if (end == std::string::npos) end = data.size();
    const std::string line = data.substr(pos, end - pos);
    pos = end + 1;
    if (line.empty()) continue;
    const std::size_t tab = line.find('\t');
    char* stop = nullptr;
    const long long at = tab == std::string::npos ? 0 : std::strtoll(line.c_str() + tab + 1, &stop, 10);
    // The number has to reach to the end of the line: "KEY<TAB>12x" is refused, and so are a line
    // without a key, one without a tab and one with nothing after the tab.
    if (tab == std::string::npos || tab == 0 || !stop || *stop || stop == line.c_str() + tab + 1)
      throw LibraryError(path + ": line " + std::to_string(lineNo) + " is not \"KEY<TAB>TIME\"");
    marks.push_back({line.substr(0, tab), at});
  }
  Transaction t(db_);
  Stmt ins(db_, "INSERT INTO marks(key, read_at) VALUES (?1, ?2) ON CONFLICT(key) DO NOTHING");
  for (const auto& m : marks) ins.Bind(1, m.key).Bind(2, m.at).Run();
  t.Commit();
  marksChanged_ = true;
  return static_cast<std::int64_t>(marks.size());
}

// Finds messages that hold all the words, each in the title, the sender or the text. A trigram
// query narrows the messages down first, then LIKE checks each word, as the trigrams of a word may
// also occur apart from each other. A negative board means all boards.
std::vector<Hit> Library::Search(const std::vector<std::string>& words, int board) {
  // "WHERE 1" lets each condition below be added with AND, whichever comes first.
  std::string sql = std::string("SELECT ") + kHitColumns + " FROM messages m WHERE 1";
  std::string match;
  std::vector<std::string> likes;
  for (const auto& w : words) {
    if (w.empty()) continue;
    // A word is matched within one line: it holds no line end.
    if (w.find('\n') != std::string::npos || w.find('\r') != std::string::npos) return {};
    likes.push_back(LikePattern(w));
    // Every trigram of the word (the index keeps no positions, so the
    // word itself is no query of its own).
    std::vector<std::size_t> starts;
    for (std::size_t k = 0; k < w.size(); ++k)
      if ((static_cast<unsigned char>(w[k]) & 0xC0) != 0x80) starts.push_back(k);
    // starts holds the byte offset where each character begins, and now the end as well, so that
    // starts[k + 3] also closes the last trigram.
    starts.push_back(w.size());
    // "abcd" has the starts 0 to 3 and the end 4, which gives "abc" and "bcd". A word of two
    // characters has three entries and gives none.
    for (std::size_t k = 0; k + 3 < starts.size(); ++k) {
      // Each trigram goes in as a quoted string with its quotes doubled, so characters such as '*'
      // are not read as query syntax. Capitals are lowered because the index was fed lower case.
      std::string q = "\"";
      for (char c : w.substr(starts[k], starts[k + 3] - starts[k]))
        q += c == '"' ? std::string("\"\"") : std::string(1, c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c);
      match += (match.empty() ? "" : " AND ") + q + "\"";
    }
  }
  // No words give no hits, not the whole library.
  if (likes.empty()) return {};
  // The trigram index finds the candidates (words of three characters or
  // more); LIKE decides, also alone for shorter words.
  if (!match.empty()) sql += " AND m.id IN (SELECT rowid FROM fts WHERE fts MATCH ?1)";
  for (std::size_t i = 0; i < likes.size(); ++i) {
    // ?1 is kept for the trigram query and ?2 for the board, even where they are left out, so the
    // words start at ?3. The binding below counts the same way.
    const std::string p = "?" + std::to_string(i + 3);
    sql += " AND (m.title LIKE " + p + " ESCAPE '\\' OR m.sender LIKE " + p + " ESCAPE '\\' OR library_text(m.body) LIKE " + p +
           " ESCAPE '\\')";
  }
  if (board >= 0) sql += " AND m.board = ?2";
  sql += kOrder;
  Stmt s(db_, sql.c_str());
  if (!match.empty()) s.Bind(1, match);
  if (board >= 0) s.Bind(2, board);
  for (std::size_t i = 0; i < likes.size(); ++i) s.Bind(static_cast<int>(i + 3), likes[i]);
  return Collect(db_, s);
}

std::vector<Hit> Library::Unread() {
  Stmt s(db_, (std::string("SELECT ") + kHitColumns +
               " FROM messages m WHERE NOT EXISTS (SELECT 1 FROM marks WHERE key = m.key)" + kOrder).c_str());
  return Collect(db_, s);
}

std::optional<Hit> Library::Message(const std::string& key) {
  Stmt s(db_, (std::string("SELECT ") + kHitColumns + " FROM messages m WHERE m.key = ?1").c_str());
  s.Bind(1, key);
  auto hits = Collect(db_, s);
  if (hits.empty()) return std::nullopt;
  return hits.front();
}

std::vector<Hit> Library::BoardMessages(int board) {
  Stmt s(db_, (std::string("SELECT ") + kHitColumns + " FROM messages m WHERE m.board = ?1" + kOrder).c_str());
  s.Bind(1, board);
  return Collect(db_, s);
}

// count(k.key) leaves out the NULLs of messages without a mark, so the difference is the number of
// unread ones. The inner join drops boards without messages, whose rows Index does not delete.
std::vector<BoardCount> Library::Boards() {
  Stmt s(db_,
         "SELECT b.board, b.name, count(m.id), count(m.id) - count(k.key) FROM boards b "
         "JOIN messages m ON m.board = b.board LEFT JOIN marks k ON k.key = m.key GROUP BY b.board ORDER BY b.board");
  std::vector<BoardCount> out;
  while (s.Step())
    out.push_back({static_cast<int>(s.Int(0)), s.Text(1), static_cast<int>(s.Int(2)), static_cast<int>(s.Int(3))});
  return out;
}

// Reads the lines from the log itself, header block included, which the body column lacks. The
// places are tried from the oldest log on, and the first that can be read is used.
std::vector<std::string> Library::MessageLines(const std::string& key) {
  // The log directory is not kept: each log's name is relative to it, so
  // the caller's Index directory is needed. The places keep the names;
  // the directory is the one of the last Index run.
  Stmt s(db_,
         "SELECT l.name, p.offset, p.first_line, p.last_line FROM places p JOIN logs l ON l.id = p.log "
         "JOIN messages m ON m.id = p.message WHERE m.key = ?1 ORDER BY l.mtime, l.name");
  s.Bind(1, key);
  const std::string dir = [&] {
    Stmt d(db_, "SELECT value FROM state WHERE name = 'log_dir'");
    return d.Step() ? d.Text(0) : std::string();
  }();
  // Reported if there is no place at all; otherwise the failure of the last log tried replaces it.
  std::string problem = "no log holds the message " + key;
  while (s.Step()) {
    const std::string path = dir.empty() ? s.Text(0) : (dir.back() == '/' ? dir : dir + "/") + s.Text(0);
    try {
      logreader::LogText r;
      r.Open(text::OsPath(path));
      r.Seek(s.Int(1));
      std::vector<std::string> lines;
      for (std::int64_t n = s.Int(2); n < s.Int(3); ++n) lines.emplace_back(r.ReadLine());
      return lines;
    } catch (const text::PeltoError& e) {
      problem = text::Cp932ToUtf8(path) + ": " + text::Cp932ToUtf8(e.Message());
    }
  }
  throw LibraryError(problem);
}

// Counts a message once, however many logs hold it.
std::int64_t Library::MessageCount() { return One(db_, "SELECT count(*) FROM messages"); }
std::int64_t Library::LogCount() { return One(db_, "SELECT count(*) FROM logs"); }

}  // namespace library
