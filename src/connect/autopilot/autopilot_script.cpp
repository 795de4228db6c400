/*
 * Turns the text of a script into a list of commands, or throws ScriptError at the first place
 * that does not fit. ParseScript cuts the text into lines and checks that each is UTF-8 before a
 * LineParser reads it with a cursor that only moves forward. Each command takes its own arguments,
 * and End then refuses whatever is left. No command is carried out here; the runner gets numbers
 * already held to their limits.
 */
#include "connect/autopilot/autopilot_script.h"

#include <cerrno>

#include "text/bytes.h"
#include "text/cp932.h"
#include "text/file_path.h"

namespace autopilot {

namespace {

using text::L;

// The length of the UTF-8 sequence that begins with c (0: not a first byte).
std::size_t Utf8Length(unsigned char c) {
  if (c < 0x80) return 1;
  // C0 and C1 could begin only overlong forms, so two-byte sequences start at C2.
  if (c >= 0xC2 && c <= 0xDF) return 2;
  if (c >= 0xE0 && c <= 0xEF) return 3;
  if (c >= 0xF0 && c <= 0xF4) return 4;
  return 0;
}

// The length of the well-formed UTF-8 character at s[i], or 0.
std::size_t Utf8CharAt(std::string_view s, std::size_t i) {
  const std::size_t n = Utf8Length(static_cast<unsigned char>(s[i]));
  // A character cut off by the end of the text counts as malformed. The caller must keep i inside
  // s.
  if (n == 0 || i + n > s.size()) return 0;
  for (std::size_t k = 1; k < n; ++k)
    if ((static_cast<unsigned char>(s[i + k]) & 0xC0) != 0x80) return 0;
  // For a last one-byte character b is the byte itself; the checks below concern only multi-byte
  // first bytes, so it does not matter.
  const unsigned char a = static_cast<unsigned char>(s[i]), b = static_cast<unsigned char>(s[i + 1 < s.size() ? i + 1 : i]);
  if (a == 0xE0 && b < 0xA0) return 0;  // overlong
  if (a == 0xED && b >= 0xA0) return 0;  // surrogate
  if (a == 0xF0 && b < 0x90) return 0;  // overlong
  if (a == 0xF4 && b >= 0x90) return 0;  // past U+10FFFF
  return n;
}

// Reads one line from left to right. It keeps a view of the line and a reference to the file name,
// so both must outlive it. Positions are byte offsets, which Fail turns into columns.
class LineParser {
 public:
  LineParser(std::string_view line, int lineNo, const std::string& file) : s_(line), no_(lineNo), file_(file) {}

  [[noreturn]] void Fail(std::size_t at, std::string_view utf8What) const {
    // The column in characters: the bytes before `at` that begin one.
    int col = 1;
    // Continuation bytes are not counted: after one three-byte character, at is 3 and the column
    // is 2.
    for (std::size_t i = 0; i < at && i < s_.size(); ++i)
      col += (static_cast<unsigned char>(s_[i]) & 0xC0) != 0x80;
    throw ScriptError(file_, no_, col, L(utf8What));
  }

  void SkipBlanks() {
    while (i_ < s_.size() && (s_[i_] == ' ' || s_[i_] == '\t')) ++i_;
  }
  // Moves the cursor past blanks as well as testing, so Pos right after it is the start of the
  // next item.
  bool AtEnd() {
    SkipBlanks();
    return i_ >= s_.size() || s_[i_] == '#';
  }
  void End() {
    if (!AtEnd()) Fail(i_, "行の終わり (または「#」で始まる注釈) が必要です");
  }
  std::size_t Pos() const { return i_; }

  // A word of ASCII letters, digits and "_" (empty when there is none).
  std::string_view Word() {
    const std::size_t from = i_;
    while (i_ < s_.size() && ((s_[i_] >= 'a' && s_[i_] <= 'z') || (s_[i_] >= 'A' && s_[i_] <= 'Z') ||
                              (s_[i_] >= '0' && s_[i_] <= '9') || s_[i_] == '_'))
      ++i_;
    return s_.substr(from, i_ - from);
  }

  // "=" directly here.
  void Eq() {
    // No blank is allowed before "=", nor after it, as Number wants a digit at once.
    if (i_ >= s_.size() || s_[i_] != '=') Fail(i_, "「=」が必要です");
    ++i_;
  }

  bool AtDigit() const { return i_ < s_.size() && s_[i_] >= '0' && s_[i_] <= '9'; }

  // A decimal number in [lo, hi]; what names it in the message.
  int Number(int lo, int hi, std::string_view utf8What) {
    const std::size_t from = i_;
    const std::string range = std::string(utf8What) + " (" + std::to_string(lo) + " から " + std::to_string(hi) +
                              " までの整数) が必要です";
    if (!AtDigit()) Fail(from, range);
    long long v = 0;
    while (AtDigit()) {
      v = v * 10 + (s_[i_] - '0');
      // With hi = 60000 a long run of digits stays at 60001, since 600010 and more is cut back
      // again, and is refused after the loop.
      if (v > hi) v = static_cast<long long>(hi) + 1;  // stays out of range, never overflows
      ++i_;
    }
    // Refuses a number with a unit or a fraction, such as 300ms or 1.5, instead of taking its
    // first digits.
    if (i_ < s_.size() && ((s_[i_] >= 'a' && s_[i_] <= 'z') || (s_[i_] >= 'A' && s_[i_] <= 'Z') || s_[i_] == '.'))
      Fail(from, range);
    if (v < lo || v > hi) Fail(from, range);
    return static_cast<int>(v);
  }

  static int HexDigit(char c) {
    if (c >= '0' && c <= '9') return c - '0';
    if (c >= 'a' && c <= 'f') return c - 'a' + 10;
    if (c >= 'A' && c <= 'F') return c - 'A' + 10;
    return -1;
  }

  // A double-quoted string: its CP932 bytes, and the literal as written.
  void String(std::string& bytes, std::string& literal) {
    const std::size_t from = i_;
    if (i_ >= s_.size() || s_[i_] != '"') Fail(i_, "「\"」で始まる文字列が必要です");
    ++i_;
    bytes.clear();
    for (;;) {
      // An unclosed string is reported at its opening quote.
      if (i_ >= s_.size()) Fail(from, "文字列を閉じる「\"」が必要です");
      const char c = s_[i_];
      if (c == '"') {
        ++i_;
        break;
      }
      if (c == '\\') {
        const std::size_t at = i_;
        // A backslash at the end of the line gives a zero here and ends in the default case; the
        // cursor may then be past the end, so the message uses at.
        const char e = i_ + 1 < s_.size() ? s_[i_ + 1] : '\0';
        i_ += 2;
        switch (e) {
          case 'r': bytes += '\r'; break;
          case 'n': bytes += '\n'; break;
          case 't': bytes += '\t'; break;
          case '\\': bytes += '\\'; break;
          case '"': bytes += '"'; break;
          case 'x': {
            const int h = i_ < s_.size() ? HexDigit(s_[i_]) : -1;
            const int l = i_ + 1 < s_.size() ? HexDigit(s_[i_ + 1]) : -1;
            if (h < 0 || l < 0) Fail(at, "「\\x」の後に 16 進数字 2 つが必要です");
            // Goes in without conversion, so two escapes can spell a double-byte character. For
            // \x1B the byte is 1 * 16 + 11 = 27.
            bytes += static_cast<char>(h * 16 + l);
            i_ += 2;
            break;
          }
          default:
            Fail(at, "「\\」の後に r, n, t, \\, \", x のどれかが必要です");
        }
        continue;
      }
      // One character of text, converted to CP932.
      const std::size_t n = Utf8CharAt(s_, i_);
      std::string cp;
      if (n == 0) Fail(i_, "UTF-8 の文字が必要です (UTF-8 でないバイトがあります)");
      // Converting one character at a time lets the message point at the exact one that CP932
      // lacks.
      if (!text::Utf8ToCp932Strict(s_.substr(i_, n), cp)) Fail(i_, "CP932 で書ける文字が必要です");
      bytes += cp;
      i_ += n;
    }
    // From the opening quote to the closing one, with escapes left as typed, for the runner's
    // messages.
    literal = text::Utf8ToCp932(s_.substr(from, i_ - from));
  }

 private:
  std::string_view s_;
  std::size_t i_ = 0;
  int no_;
  const std::string& file_;
};

}  // namespace

ScriptError::ScriptError(std::string_view cp932File, int line, int column, std::string_view cp932Expected)
    : text::PeltoError(std::string(cp932File) + L(" の ") + text::IntToStr(line) + L(" 行 ") +
                       text::IntToStr(column) + L(" 文字目: ") + std::string(cp932Expected)),
      line_(line),
      column_(column),
      expected_(cp932Expected) {}

Script ParseScript(std::string_view utf8Text, std::string_view cp932File) {
  Script script;
  script.File = std::string(cp932File);
  if (utf8Text.substr(0, 3) == "\xEF\xBB\xBF") utf8Text.remove_prefix(3);
  bool sendUpSeen = false;
  int no = 0;
  std::size_t pos = 0;
  while (pos < utf8Text.size()) {
    std::size_t nl = utf8Text.find('\n', pos);
    std::string_view line = utf8Text.substr(pos, nl == std::string_view::npos ? std::string_view::npos : nl - pos);
    pos = nl == std::string_view::npos ? utf8Text.size() : nl + 1;
    if (!line.empty() && line.back() == '\r') line.remove_suffix(1);
    // Blank and comment lines count too, so the numbers agree with the file as written.
    ++no;
    LineParser p(line, no, script.File);
    // Bytes that are not UTF-8 are refused wherever they stand.
    for (std::size_t i = 0; i < line.size();) {
      const std::size_t n = Utf8CharAt(line, i);
      if (n == 0) p.Fail(i, "UTF-8 の文字が必要です (UTF-8 でないバイトがあります)");
      i += n;
    }
    if (p.AtEnd()) continue;
    const std::size_t at = p.Pos();
    const std::string_view word = p.Word();
    Command c;
    c.Line = no;
    if (word == "wait") {
      c.Kind = CommandKind::Wait;
      p.SkipBlanks();
      const std::size_t strAt = p.Pos();
      p.String(c.Text, c.Literal);
      if (c.Text.empty()) p.Fail(strAt, "空でない文字列が必要です (空の文字列は待てません)");
      c.Seconds = kWaitDefaultSeconds;
      if (!p.AtEnd()) c.Seconds = p.Number(1, kWaitMaxSeconds, "待つ秒数");
    } else if (word == "send") {
      c.Kind = CommandKind::Send;
      p.SkipBlanks();
      p.String(c.Text, c.Literal);
    } else if (word == "password") {
      c.Kind = CommandKind::Password;
    } else if (word == "pause") {
      c.Kind = CommandKind::Pause;
      p.SkipBlanks();
      c.Millis = p.Number(0, kPauseMaxMillis, "止まるミリ秒数");
    } else if (word == "disconnect") {
      c.Kind = CommandKind::Disconnect;
    } else if (word == "sendup") {
      c.Kind = CommandKind::SendUp;
      if (sendUpSeen) p.Fail(at, "sendup はスクリプトに 1 回だけ書けます (ここは 2 回目です)");
      sendUpSeen = true;
      c.Millis = kQuietDefaultMillis;
      c.Seconds = kSendUpDefaultSeconds;
      bool quietSeen = false, timeoutSeen = false;
      std::size_t quietAt = 0;
      while (!p.AtEnd()) {
        const std::size_t optAt = p.Pos();
        const std::string_view key = p.Word();
        const bool isQuiet = key == "quiet", isTimeout = key == "timeout";
        if (!isQuiet && !isTimeout) p.Fail(optAt, "「quiet=ミリ秒数」か「timeout=秒数」が必要です");
        if ((isQuiet && quietSeen) || (isTimeout && timeoutSeen)) p.Fail(optAt, "同じ設定は 1 回だけ書けます");
        p.Eq();
        if (isQuiet) {
          quietSeen = true;
          quietAt = optAt;
          c.Millis = p.Number(1, kQuietMaxMillis, "静かになるのを待つミリ秒数");
        } else {
          timeoutSeen = true;
          c.Seconds = p.Number(1, kSendUpMaxSeconds, "1 行ごとに待つ最長の秒数");
        }
      }
      // Only a written quiet can get here: the default of 300 ms is below the shortest timeout, 1
      // s, so quietAt has been set. Equal values are refused too, as in quiet=1000 timeout=1.
      if (static_cast<long long>(c.Millis) >= static_cast<long long>(c.Seconds) * 1000)
        p.Fail(quietAt, "timeout より短い quiet が必要です (静かになる前に必ず timeout が来ます)");
    } else {
      p.Fail(at, word.empty() ? "命令 (wait, send, password, sendup, pause, disconnect のどれか) が必要です"
                              : "wait, send, password, sendup, pause, disconnect のどれかの命令が必要です");
    }
    // Catches anything after a complete command, such as an argument to password.
    p.End();
    script.Commands.push_back(std::move(c));
  }
  return script;
}

Script LoadScript(const std::string& cp932Path) {
  std::string bytes;
  if (int e = text::ReadWholeFile(cp932Path, bytes)) throw text::InOutError(e, cp932Path);
  return ParseScript(bytes, cp932Path);
}

// With the settings file /a/b.ini the key c.txt gives /a/c.txt, while /d/c.txt stays as it is.
std::string ScriptPath(std::string_view scriptKey, std::string_view settingsFile) {
  if (scriptKey.empty()) return {};
  if (scriptKey.front() == '/') return std::string(scriptKey);
  return text::DirPart(settingsFile) + std::string(scriptKey);
}

}  // namespace autopilot
