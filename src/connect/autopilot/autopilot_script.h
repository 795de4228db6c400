// The auto-pilot's script: a plain UTF-8 text file, one command a line,
// "#" starting a comment outside a string. The commands:
//
//   wait "TEXT" [SECONDS]                    (default 60)
//   send "TEXT"
//   password
//   sendup [quiet=MS] [timeout=SECONDS]      (defaults 300 ms and 30 s)
//   pause MS
//   disconnect
//
// Strings are in double quotes with the escapes \r \n \t \\ \" and \xHH;
// their text is converted to CP932 for the host, an \xHH escape gives the
// byte as it stands. Nothing else is part of the language: a script runs no
// program, reads no file but the network's UP file, and uses nothing the
// host sends except to compare it with what a wait waits for.
#pragma once

#include <string>
#include <string_view>
#include <vector>

#include "text/errors.h"

namespace autopilot {

enum class CommandKind { Wait, Send, Password, SendUp, Pause, Disconnect };

struct Command {
  CommandKind Kind = CommandKind::Disconnect;
  int Line = 0;          // 1-based line of the script
  std::string Text;      // wait, send: the CP932 bytes
  std::string Literal;   // wait, send: the string as written, quotes included (CP932)
  int Seconds = 0;       // wait: how long at most; sendup: timeout
  int Millis = 0;        // pause: how long; sendup: quiet
};

struct Script {
  std::string File;  // CP932 path, for messages
  std::vector<Command> Commands;
};

// The limits of the numbers (both ends included) and the defaults.
inline constexpr int kWaitDefaultSeconds = 60;
inline constexpr int kWaitMaxSeconds = 86400;
inline constexpr int kPauseMaxMillis = 3600000;
inline constexpr int kQuietDefaultMillis = 300;
inline constexpr int kQuietMaxMillis = 60000;
inline constexpr int kSendUpDefaultSeconds = 30;
inline constexpr int kSendUpMaxSeconds = 3600;

// A script that cannot run: "<file> の <line> 行 <column> 文字目: <what was
// expected>". The column counts characters from 1.
class ScriptError : public text::PeltoError {
 public:
  ScriptError(std::string_view cp932File, int line, int column, std::string_view cp932Expected);
  int Line() const { return line_; }
  int Column() const { return column_; }
  const std::string& Expected() const { return expected_; }
 private:
  int line_, column_;
  std::string expected_;
};

// The commands of a script's text (UTF-8; a leading byte-order mark is
// skipped; lines end at LF or CR LF). Throws ScriptError at the first error.
Script ParseScript(std::string_view utf8Text, std::string_view cp932File);
// Reads and parses the file at the CP932 path: text::InOutError when it
// cannot be read, ScriptError when it is wrong.
Script LoadScript(const std::string& cp932Path);

// The script file a network's "Script" key names (CP932): an absolute path
// as it stands, a relative one relative to the settings file's directory
// (the current directory when the settings path has none). An empty key
// gives "".
std::string ScriptPath(std::string_view scriptKey, std::string_view settingsFile);

}  // namespace autopilot
