/*
 * Reads dates out of text and builds the date, text, address and hash parts of mail headers.
 * FindHostTime and FindMonthDayTime yield a HostTime, which carries no time zone, so the
 * formatting functions take the UTC offset beside it and must get the one the time was read under.
 * Calendar work goes through day counts from 1970-01-01: DaysFromCivil and CivilFromDays are
 * inverses, and weekdays, year choice and zone shifts are computed on those counts. Text goes
 * through PlainAscii, which decides between plain output and encoded words. The functions share
 * only constant tables, so they may be called in any order.
 */
#include "export/mail_format.h"


namespace logexport {

namespace {

bool Digit(char c) { return c >= '0' && c <= '9'; }

// Reads 1..max digits at i; -1 when there is none.
int Number(std::string_view s, std::size_t& i, std::size_t max) {
  // On success i stands after the last digit read; without a digit it stays put. Further digits
  // past max are left for the caller to reject. The callers' limits of 2 and 4 keep v far from
  // overflow.
  std::size_t k = 0;
  int v = 0;
  while (i < s.size() && k < max && Digit(s[i])) {
    v = v * 10 + (s[i] - '0');
    ++i;
    ++k;
  }
  return k == 0 ? -1 : v;
}

// Days from 1970-01-01 of a civil date (proleptic Gregorian).
std::int64_t DaysFromCivil(int y, int m, int d) {
  // Counts years from March, so a leap day is the last day of its year and cannot shift the months
  // before it. January and February belong to the year before.
  y -= m <= 2;
  const std::int64_t era = (y >= 0 ? y : y - 399) / 400;
  const unsigned yoe = static_cast<unsigned>(y - era * 400);
  // March is month 0 and February month 11; (153 * month + 2) / 5 gives the days before it,
  // following the 31, 30, 31, 30, 31 pattern. For 1970-01-01 the month is 10, which gives 306, and
  // the final sum is 719468 - 719468 = 0.
  const unsigned doy = (153 * (m + (m > 2 ? -3 : 9)) + 2) / 5 + static_cast<unsigned>(d) - 1;
  const unsigned doe = yoe * 365 + yoe / 4 - yoe / 100 + doy;
  return era * 146097 + static_cast<std::int64_t>(doe) - 719468;
}

void CivilFromDays(std::int64_t z, int& y, int& m, int& d) {
  z += 719468;
  const std::int64_t era = (z >= 0 ? z : z - 146096) / 146097;
  const unsigned doe = static_cast<unsigned>(z - era * 146097);
  // Takes out the leap days passed so far before dividing by 365; the last term keeps the final
  // day of the 400-year era in year 399 instead of 400.
  const unsigned yoe = (doe - doe / 1460 + doe / 36524 - doe / 146096) / 365;
  const unsigned doy = doe - (365 * yoe + yoe / 4 - yoe / 100);
  const unsigned mp = (5 * doy + 2) / 153;
  d = static_cast<int>(doy - (153 * mp + 2) / 5 + 1);
  m = static_cast<int>(mp < 10 ? mp + 3 : mp - 9);
  y = static_cast<int>(yoe + era * 400 + (m <= 2));
}

const char* const kDays[] = {"Thu", "Fri", "Sat", "Sun", "Mon", "Tue", "Wed"};  // 1970-01-01 was a Thursday
const char* const kMonths[] = {"Jan", "Feb", "Mar", "Apr", "May", "Jun",
                               "Jul", "Aug", "Sep", "Oct", "Nov", "Dec"};

// Appends v in decimal, at least `width` digits (zeros in front).
void Digits(std::string& out, long long v, int width) {
  // The digits are collected lowest first and appended in reverse. v must not be negative; 24
  // places hold any 64-bit value at the widths used here.
  char buf[24];
  int n = 0;
  do {
    buf[n++] = static_cast<char>('0' + v % 10);
    v /= 10;
  } while (v > 0);
  while (n < width) buf[n++] = '0';
  while (n > 0) out += buf[--n];
}

// The second modulo keeps the index in 0..6 for days before 1970: day -1 gives 6, a Wednesday.
const char* Weekday(std::int64_t days) { return kDays[((days % 7) + 7) % 7]; }

int DaysInMonth(int y, int m) {
  static const int kLen[] = {31, 28, 31, 30, 31, 30, 31, 31, 30, 31, 30, 31};
  const bool leap = (y % 4 == 0 && y % 100 != 0) || y % 400 == 0;
  return m == 2 && leap ? 29 : kLen[m - 1];
}

bool PlainAscii(std::string_view s) {
  for (char c : s)
    if (static_cast<unsigned char>(c) < 0x20 || static_cast<unsigned char>(c) >= 0x7F) return false;
  // Plain text holding "=?" could be read as an encoded word by a mail reader, so it counts as not
  // plain. Control characters, line ends included, fail above and so never reach a header raw.
  return s.find("=?") == std::string_view::npos;
}

// Encoded words of the UTF-8 text, each of at most 45 bytes of text (60
// base64 characters, 72 with the frame), cut between characters.
std::string EncodedWords(std::string_view utf8) {
  static const char kB64[] = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";
  std::string out;
  std::size_t i = 0;
  while (i < utf8.size()) {
    // 45 is a multiple of 3, so a full word needs no padding. The loop below steps back over UTF-8
    // continuation bytes, and its end > i + 1 bound ensures progress even on malformed text.
    std::size_t end = std::min(utf8.size(), i + 45);
    while (end < utf8.size() && end > i + 1 && (static_cast<unsigned char>(utf8[end]) & 0xC0) == 0x80) --end;
    if (!out.empty()) out += "\n ";
    out += "=?UTF-8?B?";
    for (std::size_t k = i; k < end; k += 3) {
      const unsigned a = static_cast<unsigned char>(utf8[k]);
      const unsigned b = k + 1 < end ? static_cast<unsigned char>(utf8[k + 1]) : 0;
      const unsigned c = k + 2 < end ? static_cast<unsigned char>(utf8[k + 2]) : 0;
      const unsigned v = a << 16 | b << 8 | c;
      out += kB64[v >> 18 & 63];
      out += kB64[v >> 12 & 63];
      // Each word is padded by itself, since a reader decodes every encoded word separately.
      out += k + 1 < end ? kB64[v >> 6 & 63] : '=';
      out += k + 2 < end ? kB64[v & 63] : '=';
    }
    out += "?=";
    i = end;
  }
  return out;
}

}  // namespace

std::optional<HostTime> FindHostTime(std::string_view s) {
  for (std::size_t start = 0; start < s.size(); ++start) {
    // Starts only at the first digit of a run, so "11995/12/03" does not yield a date from its
    // tail.
    if (!Digit(s[start]) || (start > 0 && Digit(s[start - 1]))) continue;
    std::size_t i = start;
    const std::size_t y0 = i;
    int year = Number(s, i, 4);
    const std::size_t yearDigits = i - y0;
    if ((yearDigits != 2 && yearDigits != 4) || i >= s.size() || s[i] != '/') continue;
    ++i;
    const int month = Number(s, i, 2);
    if (month < 1 || month > 12 || i >= s.size() || s[i] != '/') continue;
    ++i;
    const int day = Number(s, i, 2);
    // A third digit after the day rejects the candidate, and the search goes on from the next
    // start.
    if (day < 1 || (i < s.size() && Digit(s[i]))) continue;
    if (yearDigits == 2) year += year >= 69 ? 1900 : 2000;
    if (day > DaysInMonth(year, month)) continue;
    HostTime t{year, month, day, 0, 0, 0};
    std::size_t j = i;
    while (j < s.size() && s[j] == ' ') ++j;
    // At least one blank must part date and time. A time that does not parse leaves 00:00:00 and
    // the date still counts; the hour may have one digit, the minute needs two.
    if (j > i) {
      std::size_t k = j;
      const int hour = Number(s, k, 2);
      if (hour >= 0 && hour < 24 && k < s.size() && s[k] == ':') {
        ++k;
        const std::size_t m0 = k;
        const int minute = Number(s, k, 2);
        if (minute >= 0 && minute < 60 && k - m0 == 2) {
          t.Hour = hour;
          t.Minute = minute;
          if (k < s.size() && s[k] == ':') {
            std::size_t q = k + 1;
            const std::size_t s0 = q;
            const int second = Number(s, q, 2);
            // A malformed second is dropped, while the hour and minute stay.
            if (second >= 0 && second < 60 && q - s0 == 2) t.Second = second;
          }
        }
      }
    }
    return t;
  }
  return std::nullopt;
}

std::optional<HostTime> FindMonthDayTime(std::string_view s, const HostTime& near) {
  // "MM/DD HH:MM" exactly, then the end or a byte that is not a digit.
  if (s.size() < 11 || s[2] != '/' || s[5] != ' ' || s[8] != ':') return std::nullopt;
  for (std::size_t i : {0, 1, 3, 4, 6, 7, 9, 10})
    if (!Digit(s[i])) return std::nullopt;
  if (s.size() > 11 && Digit(s[11])) return std::nullopt;
  auto two = [&](std::size_t i) { return (s[i] - '0') * 10 + (s[i + 1] - '0'); };
  const int month = two(0), day = two(3), hour = two(6), minute = two(9);
  if (month < 1 || month > 12 || day < 1 || hour > 23 || minute > 59) return std::nullopt;
  const std::int64_t at = DaysFromCivil(near.Year, near.Month, near.Day);
  std::optional<HostTime> best;
  std::int64_t bestGap = 0;
  // With near at 1996-01-02, "12/30" lies 363 days off in 1996 but 3 days off in 1995, so 1995
  // wins. February 29 is tried only in leap years. On a tie the earlier candidate in this list
  // stays.
  for (int y : {near.Year, near.Year - 1, near.Year + 1}) {
    if (day > DaysInMonth(y, month)) continue;
    const std::int64_t gap = DaysFromCivil(y, month, day) - at;
    const std::int64_t a = gap < 0 ? -gap : gap;
    if (!best || a < bestGap) {
      best = HostTime{y, month, day, hour, minute, 0};
      bestGap = a;
    }
  }
  return best;
}

HostTime HostTimeAt(std::int64_t unixSeconds, int off) {
  const std::int64_t secs = unixSeconds + static_cast<std::int64_t>(off) * 60;
  // Rounds down, where plain division would round toward zero: -1 second gives day -1 and a rest
  // of 86399, that is 23:59:59 of the day before.
  const std::int64_t days = secs >= 0 ? secs / 86400 : (secs - 86399) / 86400;
  const std::int64_t rest = secs - days * 86400;
  HostTime t;
  CivilFromDays(days, t.Year, t.Month, t.Day);
  t.Hour = static_cast<int>(rest / 3600);
  t.Minute = static_cast<int>(rest / 60 % 60);
  t.Second = static_cast<int>(rest % 60);
  return t;
}

std::string Rfc5322Date(const HostTime& t, int off) {
  // The sign is written separately, so hours and minutes come from the absolute value: -330 gives
  // "-0530".
  const int a = off < 0 ? -off : off;
  std::string out = Weekday(DaysFromCivil(t.Year, t.Month, t.Day));
  out += ", ";
  Digits(out, t.Day, 2);
  out += ' ';
  out += kMonths[t.Month - 1];
  out += ' ';
  Digits(out, t.Year, 4);
  out += ' ';
  Digits(out, t.Hour, 2);
  out += ':';
  Digits(out, t.Minute, 2);
  out += ':';
  Digits(out, t.Second, 2);
  out += off < 0 ? " -" : " +";
  Digits(out, a / 60, 2);
  Digits(out, a % 60, 2);
  return out;
}

std::string AsctimeUtc(const HostTime& t, int off) {
  // Subtracting the offset can change the date: 08:30 at +540 minutes is 23:30 of the day before,
  // so day, month, year and weekday are all derived again from the shifted seconds.
  const std::int64_t secs = DaysFromCivil(t.Year, t.Month, t.Day) * 86400 + t.Hour * 3600 + t.Minute * 60 +
                            t.Second - static_cast<std::int64_t>(off) * 60;
  const std::int64_t days = secs >= 0 ? secs / 86400 : (secs - 86399) / 86400;
  const std::int64_t rest = secs - days * 86400;
  int y, m, d;
  CivilFromDays(days, y, m, d);
  std::string out = Weekday(days);
  out += ' ';
  out += kMonths[m - 1];
  out += d < 10 ? "  " : " ";
  Digits(out, d, 1);
  out += ' ';
  Digits(out, rest / 3600, 2);
  out += ':';
  Digits(out, rest / 60 % 60, 2);
  out += ':';
  Digits(out, rest % 60, 2);
  out += ' ';
  Digits(out, y, 4);
  return out;
}

std::string CompactTime(const HostTime& t) {
  std::string out;
  Digits(out, t.Year, 4);
  for (int v : {t.Month, t.Day, t.Hour, t.Minute}) Digits(out, v, 2);
  if (t.Second) Digits(out, t.Second, 2);
  return out;
}

std::string EncodeHeaderText(std::string_view utf8) {
  return PlainAscii(utf8) ? std::string(utf8) : EncodedWords(utf8);
}

std::string EncodeDisplayName(std::string_view utf8) {
  // Encoded words stay outside quotes, because mail readers do not decode them inside a quoted
  // string.
  if (!PlainAscii(utf8)) return EncodedWords(utf8);
  std::string out = "\"";
  for (char c : utf8) {
    if (c == '"' || c == '\\') out += '\\';
    out += c;
  }
  return out + "\"";
}

std::string AddressAtom(std::string_view bytes) {
  static const char kHex[] = "0123456789ABCDEF";
  std::string out;
  for (char ch : bytes) {
    const unsigned char c = static_cast<unsigned char>(ch);
    if ((c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') || c == '-') {
      out += ch;
    } else {
      // "_" is escaped too, as "_5F", so different inputs never give the same atom, and a lone "_"
      // can only mean empty input.
      out += '_';
      out += kHex[c >> 4];
      out += kHex[c & 15];
    }
  }
  return out.empty() ? "_" : out;
}

std::string MailAddress(std::string_view handleUtf8, std::string_view id, std::string_view netNick) {
  // ".invalid" is a reserved top-level domain, so these addresses can never belong to a real host.
  std::string addr = "<" + AddressAtom(id) + "@" + AddressAtom(netNick) + ".invalid>";
  if (handleUtf8.empty()) return addr;
  return EncodeDisplayName(handleUtf8) + " " + addr;
}

std::uint64_t Fnv1a(std::string_view bytes, std::uint64_t h) {
  for (char c : bytes) {
    // The cast keeps bytes from 0x80 up from being sign-extended into the upper bits. Passing an
    // earlier result as h continues that hash, as if the texts were joined.
    h ^= static_cast<unsigned char>(c);
    h *= 0x100000001b3ULL;
  }
  return h;
}

}  // namespace logexport
