// Reading the UP file back as the terminal will send it: its records in
// order, each with its lines exactly as they stand, and what would go wrong
// at the host. Nothing here changes the file.
//
// Lines end at CR LF, at a CR alone or at an LF alone. The first Ctrl-Z
// (0x1A) ends the text the terminal sends; records after it are read too,
// and flagged. A record begins with "EW" and a board number (new message),
// "ER" and a board number (reply), "EM" (mail) or "P@" (free post); its body
// ends at the line "//", followed by "S" except in a free post. Lines that
// begin no record are gathered into one record of unknown kind, up to the
// next line that begins one.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

namespace outgoing {

enum class TUpKind { NewMessage, Reply, Mail, FreePost, Unknown };

enum TUpFlag : unsigned {
  ufLongLine = 1,       // a line over 255 bytes
  ufCutShort = 2,       // no "//" (or no "S" after it) before the record ends
  ufAfterCtrlZ = 4,     // after the first Ctrl-Z: never sent
  ufNotCp932 = 8,       // bytes that are not CP932
  ufUnknownFirst = 16,  // the first line begins no record
  ufNoRecipient = 32,   // a mail whose recipient lines name no ID
};

struct TUpRecord {
  TUpKind Kind = TUpKind::Unknown;
  std::int64_t FirstLine = 0;       // 1-based line number in the file
  std::vector<std::string> Lines;   // as sent, without line ends, never cut
  std::vector<unsigned> LineFlags;  // ufLongLine / ufNotCp932 per line
  std::string Board;                // "EW"/"ER": the board number text
  std::string Title;                // new message and mail
  std::string ReplyTo;              // reply: the message number line
  std::vector<std::string> Recipients;  // mail: the lines before "0"
  std::size_t BodyFirst = 0;        // body lines: Lines[BodyFirst, +BodyCount)
  std::size_t BodyCount = 0;
  std::size_t BodyBytes = 0;        // bytes of the body lines, line ends not counted
  unsigned Flags = 0;
};

struct TUpQueue {
  bool Exists = false;  // ReadUpQueue: the file was there
  std::vector<TUpRecord> Records;
  // Records before the first Ctrl-Z: the ones the terminal sends.
  std::size_t SentCount() const;
};

// The records of the UP file's bytes.
TUpQueue ParseUpQueue(std::string_view bytes);
// Reads the file (CP932 path). A missing file is an empty queue with
// Exists false. Throws text::InOutError when it cannot be read.
TUpQueue ReadUpQueue(const std::string& cp932Path);

// The short word for the kind, and the words of a record's flags joined
// by "、" (CP932; empty when there is no flag).
std::string KindWord(TUpKind kind);
std::string FlagWords(unsigned flags);

}  // namespace outgoing
