// Exporting a log as standard mail (mbox, the mboxrd form) or as UTF-8
// text, for the window's export command and the pelto-export tool.
//
// What is exported: one message, the messages of some boards, or the whole
// log (every message and mail, then the free-post board and the file news
// as one item each). Messages come in the log's order. A message's body is
// the lines the text retrieval gives for it (header block included),
// converted from CP932 to UTF-8; a byte that is not CP932 is kept as the
// private-use character U+F700 + byte and counted, and so is an LF byte
// inside a line (it would otherwise break the line).
//
// The mbox form, per message:
//   From ID@NICK.invalid <date in UTC, asctime form>
//   From: "handle" <ID@NICK.invalid>   (RFC 2047 encoded words for non-ASCII)
//   To: <ID@NICK.invalid>              (mails: the ID after "to:")
//   Subject: the title (RFC 2047)
//   Date: the date in the header line ("YY/MM/DD HH:MM", also in a mail's
//         second line), read as the host's local time (Japan time, +0900,
//         unless the options say otherwise); two-digit years 69-99 are
//         1969-1999, 00-68 are 2000-2068; no Date field when none is found
//   Message-ID: stable, from the network nickname, the board, the message
//         number and the date: <mNO.bBOARD.YYYYMMDDhhmm@NICK.invalid>;
//         a mail (whose running number is not stable) from its date, sender,
//         and a hash of title and addressee:
//         <mail.YYYYMMDDhhmm.ID.HASH@NICK.invalid>; the free-post board and
//         the file news from a hash of their text
//   In-Reply-To, References: the message the thread tree places this one
//         under, and that one's ancestors (root first)
//   X-Pelto-Board: the board number and its name
//   MIME-Version, Content-Type text/plain; charset=UTF-8, 8bit
// then a blank line, the body, and a blank line. Body lines that begin with
// "From " after any number of ">" get one more ">" (mboxrd). Lines end with
// LF.
//
// A message the log holds twice (read again: the same Message-ID) is
// written once in the mbox form, where it comes first; the others are
// counted (Result::repeated). The free-post board's mail is dated by its
// first dated line ("12/03 20:15 ...": the year that puts it nearest to the
// log's first dated message), the file news by the first date in its lines;
// either, without one, by the log file's modification time.
//
// The text form: each item's lines as the memo shows them, items separated
// by a line of 72 "=", lines ending with LF or CR LF.
#pragma once

#include <cstdint>
#include <functional>
#include <string>
#include <string_view>
#include <vector>

#include "logreader/log_index.h"

namespace logexport {

enum class Format { Mbox, Text };

struct Options {
  Format format = Format::Mbox;
  // Board numbers (0: the mail board); empty: the whole log.
  std::vector<int> boards;
  // When set: only this message (one of the log's).
  const logreader::TMessTag* message = nullptr;
  bool crlf = false;              // text form: CR LF line ends, else LF
  std::string netNick = "pelto";  // CP932; names the domain of addresses and IDs
  int utcOffsetMinutes = 9 * 60;  // the host's time zone
};

struct Result {
  std::int64_t items = 0;        // mails or text items written
  std::int64_t undecodable = 0;  // bytes kept as private-use characters
  std::int64_t repeated = 0;     // mbox: messages left out, their Message-ID written before
};

// The separator line of the text form (without its line end).
inline constexpr std::string_view kTextSeparator =
    "========================================================================";

// Writes the export in pieces through sink. The log must be indexed (or
// open without messages); its current board and message stay as they were.
// A big export is put together on a few worker threads (each reading the
// log by its name); sink is called on the caller's thread only, in order,
// and the log's index is not changed while they run.
// Throws text::InOutError when the log cannot be read, and whatever the
// sink throws.
Result ExportLog(logreader::TLogMess& log, const Options& options,
                 const std::function<void(std::string_view)>& sink);

// Writes the export into the file at the CP932 path through a temporary
// file beside it, renamed over the name once everything is written and
// flushed. On failure (the disk full, the name a directory or the log
// itself, a log that cannot be read) nothing is left under the name (an old
// file there stays as it was) and text::InOutError says what failed.
// A file replaced keeps its mode, and its owner and group where the process
// may give them; a new file gets the usual mode (0666 less the umask). A
// link to a regular file stays a link: the file it names is replaced.
// A name that exists and is no regular file is never replaced: a named pipe
// or a character device is written to directly (a pipe waits for a reader,
// and one whose reader goes away fails the export with EPIPE instead of
// ending the program by SIGPIPE);
// a block device or a socket is refused. The file that standard output
// writes to (as /dev/stdout names it) is written through standard output.
Result ExportLogToFile(logreader::TLogMess& log, const Options& options, const std::string& cp932Path);

// Writes the export to standard output (descriptor 1) as it is put
// together.
Result ExportLogToStdout(logreader::TLogMess& log, const Options& options);

}  // namespace logexport
