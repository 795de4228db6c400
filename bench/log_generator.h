// A deterministic generator of realistic log files (CP932 bytes, CR LF line
// ends) for benchmarks and fuzz seeds. The same LogSpec always gives the
// same file, byte for byte.
//
// One generated log is one connection: the opening banner and main menu, a
// date scan with one status line per board, mail, the boards read in a mixed
// order (a board may be visited more than once, so its messages lie apart in
// the file), the free-post board, file news and the log-off.
//
// Board messages carry a header block ("Message  #" + a four-byte number,
// "from: ID handle"; the section line "Section NN: name"; a five-byte title
// label and the title). About `replyShare` of them reply to an earlier
// message of their board ("Re:(NNN)..."): often to the message right before
// (long chains), otherwise to one of the recent ones (branches), now and then
// to a number the log does not hold. Message numbers are four bytes wide, so
// a board of more than 9,999 messages starts over at 1.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

namespace bench {

struct LogSpec {
  std::int64_t targetBytes = 1 << 20;  // the file has at least this size
  int messages = 1000;                 // board messages and mails together
  int boards = 40;                     // boards with messages, 1 to 99
  int bigBoardMessages = 0;            // messages of board 1 (0: no big board)
  int members = 1000;                  // distinct senders
  std::uint64_t seed = 1;
  int mails = -1;                      // mails among `messages`; -1: one in a hundred
  double replyShare = 0.6;             // board messages that reply to another
};

struct Member {
  std::string ID;      // CP932, e.g. "PXA01234"
  std::string Handle;  // CP932, may hold blanks and double-byte characters
};

struct LogInfo {
  std::int64_t bytes = 0;
  std::int64_t lines = 0;  // CR-ended lines (the last line ends with CR LF too)
  int messages = 0;        // headers written: board messages and mails
  int mails = 0;
  int boards = 0;          // boards an index shows, the mail board included
  int bigBoardNo = 0;      // 0 when there is no big board
  int bigBoardMessages = 0;
  int replies = 0;         // board messages with a "Re:(NNN)" title
  int senders = 0;         // distinct members that wrote a message or mail
  // Messages per board number (index 0: the mail board), 100 entries.
  std::vector<int> boardMessages;
  std::vector<std::string> boardNames;  // the board list as the date scan prints it, per number
};

// The members of a network of `count` members (the first `count` of the
// seed's sequence): what the generator uses as senders for a LogSpec with the
// same members and seed.
std::vector<Member> Members(int count, std::uint64_t seed);

// The benchmarks' main log (pelto_bench's defaults): 32,000 messages over
// 48 boards, board 1 with 6,000 of them, 10,000 members, seed 1995, at
// least sizeMiB MiB.
LogSpec MainLog(double sizeMiB = 64);

// Writes the log to path (a file-system path). Throws std::runtime_error when
// the LogSpec is impossible or the file cannot be written.
LogInfo GenerateLog(const std::string& path, const LogSpec& shape);

// The same log as bytes in memory (for small logs).
std::string GenerateLogBytes(const LogSpec& shape, LogInfo* info = nullptr);

}  // namespace bench
