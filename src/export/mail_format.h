// The pieces of a mail header as the export writes them: dates found in
// the host's header lines, RFC 2047 encoded words, addresses and message
// IDs. Texts in are CP932 bytes or UTF-8 as each function says; texts out
// are ASCII unless stated.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

namespace logexport {

// A date and time as the host printed it, in the host's time zone.
struct HostTime {
  int Year = 0;  // four digits
  int Month = 0, Day = 0, Hour = 0, Minute = 0, Second = 0;
};

// The first date in the text: "YY/MM/DD" or "YYYY/MM/DD", optionally
// followed by blanks and "HH:MM" or "HH:MM:SS" (no time: 00:00:00). A
// two-digit year 69..99 is 1969..1999, 00..68 is 2000..2068. A date whose
// month, day, hour or minute is out of range is not a date.
std::optional<HostTime> FindHostTime(std::string_view text);

// A line that begins with a date without its year and a time,
// "MM/DD HH:MM" (as the free-post board's lines do), dated in the year that
// puts it nearest to `near` (the year of near, the one before or the one
// after): the log's dates are years apart from each other only at a year's
// turn. Nothing when the line does not begin so or the day is not in the
// month in any of those years.
std::optional<HostTime> FindMonthDayTime(std::string_view line, const HostTime& near);

// A moment (seconds since 1970-01-01 UTC) as host time at the UTC offset.
HostTime HostTimeAt(std::int64_t unixSeconds, int utcOffsetMinutes);

// "Sun, 03 Dec 1995 21:51:00 +0900" for a time at the UTC offset (minutes).
std::string Rfc5322Date(const HostTime& t, int utcOffsetMinutes);
// "Sun Dec  3 12:51:00 1995": the time in UTC, as an mbox "From " line has it.
std::string AsctimeUtc(const HostTime& t, int utcOffsetMinutes);
// "199512032151" (year, month, day, hour, minute; seconds when not 0).
std::string CompactTime(const HostTime& t);

// A header field body for UTF-8 text: the text itself when it is printable
// ASCII and cannot be taken for an encoded word, else RFC 2047 "B" encoded
// words of at most 75 characters, folded onto continuation lines ("\n ").
std::string EncodeHeaderText(std::string_view utf8);
// A display name: a quoted string for plain ASCII, else encoded words.
std::string EncodeDisplayName(std::string_view utf8);

// Bytes usable in an address or message ID: letters, digits and "-" stay;
// every other byte becomes "_" and two hex digits. "" gives "_".
std::string AddressAtom(std::string_view bytes);

// "=?UTF-8?B?...?= <id@nick.invalid>" (or without the name when empty).
std::string MailAddress(std::string_view handleUtf8, std::string_view id, std::string_view netNick);

// 64-bit FNV-1a, for IDs derived from a text.
std::uint64_t Fnv1a(std::string_view bytes, std::uint64_t seed = 0xcbf29ce484222325ULL);

}  // namespace logexport
