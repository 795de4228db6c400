// The stable key of a message, the part of its Message-ID before the
// domain, that the export and the library share: a board message by its
// number, board and date ("m12.b3.199512032151"), a mail (whose running
// number in a log is not stable) by its date, sender and a hash of its title
// and addressee ("mail.199512032151.ID.HASH"); "nodate" stands for a date
// the header block does not give.
#pragma once

#include <optional>
#include <string>
#include <string_view>

#include "export/mail_format.h"

namespace logexport {

// The text without blanks at either end.
std::string_view TrimBlanks(std::string_view s);

// Lower-case hex digits of v, exactly `digits` of them.
std::string Hex(std::uint64_t v, int digits);

// Whether the line is a mail's header line.
bool IsMailHeader(std::string_view line);

// The addressee of a mail header line: the word after "to:".
std::string_view MailTo(std::string_view header);

// The date of a message: from its header line, for a mail also from the
// line after it.
std::optional<HostTime> MessageTime(std::string_view header, std::string_view second, bool mail);

// The key of a message from its first two lines (header and the section
// line or, for a mail, the line after it), its title, sender ID, message
// number and board number.
std::string MessageKey(std::string_view header, std::string_view second, std::string_view title,
                       std::string_view id, int messNo, int boardNo);

}  // namespace logexport
