// pelto-export [--mbox | --text] [--crlf] [--board N]... [--net NICK]
//              [--tz +HHMM] [-o OUT] [--] LOGFILE
//
// Exports a log as mbox (mboxrd) or as UTF-8 text; see --help.
#include <getopt.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <string_view>
#include <vector>

#include "export/log_export.h"
#include "logreader/log_index.h"
#include "text/cp932.h"
#include "text/errors.h"
#include "text/file_path.h"
#include "text/tool_texts.h"

namespace {

// Turns the command line into export options, indexes one log and hands both to the exporter, then
// reports what it counted. The whole line is parsed before the log is opened, so wrong usage
// returns 2 without reading it. A text::PeltoError thrown while the log is indexed or exported
// ends with status 1, whereas warnings go to standard error and leave the status at 0. The
// nickname is converted to CP932 on the way in, and error messages from CP932 to UTF-8 on the way
// out.
constexpr text::ToolTexts kTexts{
    "pelto-export",
    "usage: pelto-export [--mbox | --text] [--crlf] [--board N]... [--net NICK]\n"
    "                    [--tz +HHMM] [-o OUT] [--] LOGFILE\n",
    "\n"
    "Exports the messages of a log (CP932) as standard mail or as UTF-8 text.\n"
    "\n"
    "  --mbox       one mail per message and mail, in the log's order (mboxrd);\n"
    "               the free-post board and the file news one mail each (default)\n"
    "  --text       the messages as the window shows them, separated by a line of \"=\"\n"
    "  --crlf       text lines end with CR LF (default LF)\n"
    "  --board N    only the messages of board N (0: the mail board); repeatable;\n"
    "               the free-post board and the file news are then left out\n"
    "  --net NICK   the network's nickname, which names the domain of addresses and\n"
    "               message IDs (default: pelto); give the same one for every log\n"
    "               of a network so that a message keeps its ID across logs\n"
    "  --tz +HHMM   the host's time zone for the dates of the log (default +0900)\n"
    "  -o OUT       write to OUT (through a temporary file renamed at the end;\n"
    "               on failure nothing is left under OUT; a file replaced keeps\n"
    "               its mode); a named pipe or a device is written to as it is;\n"
    "               \"-\" or none: standard output (./- names a file \"-\")\n"
    "  -h, --help   this text\n"
    "  --version    the program's version\n"
    "\n"
    "Options take their value as the next word or after \"=\" (--board=12);\n"
    "\"--\" ends the options.\n"
    "\n"
    "Bytes that are not CP932 are kept as private-use characters (U+F700 + byte);\n"
    "their count is reported on standard error, and so is the count of messages\n"
    "that the log holds more than once (read again), which the mbox form writes\n"
    "once. Exit status: 0 done, 1 failed, 2 wrong usage.\n"};

// Returns the status for wrong usage, so that a caller can report and leave main in one statement.
int Usage(const char* why) {
  std::fprintf(stderr, "pelto-export: %s\n(pelto-export --help shows the usage)\n", why);
  return 2;
}

// Accepts a whole decimal number from -32768 to 32767 and leaves v untouched otherwise. strtol
// stops at the first character it cannot use, so "12x" fails on *end; an empty string would pass
// that test with 0, hence the check of *s. errno is cleared first because strtol sets it on
// overflow but does not reset it on success.
bool ParseInt(const char* s, int& v) {
  char* end = nullptr;
  errno = 0;
  long n = std::strtol(s, &end, 10);
  if (errno || !*s || *end || n < -32768 || n > 32767) return false;
  v = static_cast<int>(n);
  return true;
}

// Converts a signed HHMM into minutes: "+0930" gives 9 * 60 + 30 = 570 and "-0330" gives -210. The
// length is checked first, which makes the fixed indexes below valid.
bool ParseZone(std::string_view s, int& minutes) {
  if (s.size() != 5 || (s[0] != '+' && s[0] != '-')) return false;
  for (char c : s.substr(1))
    if (c < '0' || c > '9') return false;
  const int h = (s[1] - '0') * 10 + (s[2] - '0');
  const int m = (s[3] - '0') * 10 + (s[4] - '0');
  // Hours and minutes are limited separately, so the largest value that passes is +1459, or 899
  // minutes.
  if (h > 14 || m > 59) return false;
  minutes = (s[0] == '-' ? -1 : 1) * (h * 60 + m);
  return true;
}

// Only prints; the caller supplies the exit status.
void Fail(const std::string& cp932Message) {
  std::fprintf(stderr, "pelto-export: %s\n", text::Cp932ToUtf8(cp932Message).c_str());
}

}  // namespace

int main(int argc, char** argv) {
  logexport::Options o;
  std::string out;
  std::string log;
  // Values from 256 up cannot collide with the character codes of short options, and the default
  // case below relies on that limit to recognise a long option in optopt.
  enum { kMbox = 256, kText, kCrlf, kBoard, kNet, kTz, kVersion };
  static const option kLong[] = {
      {"mbox", no_argument, nullptr, kMbox},       {"text", no_argument, nullptr, kText},
      {"crlf", no_argument, nullptr, kCrlf},       {"board", required_argument, nullptr, kBoard},
      {"net", required_argument, nullptr, kNet},   {"tz", required_argument, nullptr, kTz},
      {"help", no_argument, nullptr, 'h'},         {"version", no_argument, nullptr, kVersion},
      {nullptr, 0, nullptr, 0},
  };
  opterr = 0;  // the messages below instead of getopt's
  // Options may stand before or after LOGFILE; ":" first: a missing value
  // is told apart from an unknown option.
  for (int c; (c = ::getopt_long(argc, argv, ":ho:", kLong, nullptr)) != -1;) {
    switch (c) {
      case 'h':
        return text::PrintHelp(kTexts);
      case kVersion:
        return text::PrintVersion(kTexts);
      case kMbox:
        // --mbox and --text set the same field, so the last one given wins.
        o.format = logexport::Format::Mbox;
        break;
      case kText:
        o.format = logexport::Format::Text;
        break;
      case kCrlf:
        o.crlf = true;
        break;
      case kBoard: {
        int n;
        if (!ParseInt(optarg, n)) return Usage("--board needs a board number");
        o.boards.push_back(n);
        break;
      }
      case kNet:
        // "--net=" reaches this point with an empty value, which getopt_long does not count as
        // missing.
        if (!*optarg) return Usage("--net needs a nickname");
        o.netNick = text::Utf8ToCp932(optarg);
        break;
      case kTz:
        if (!ParseZone(optarg, o.utcOffsetMinutes)) return Usage("--tz needs +HHMM or -HHMM");
        break;
      case 'o':
        if (!*optarg) return Usage("-o needs a file name");
        out = optarg;
        break;
      case ':':
        // When a value is missing, optind is already past the option, so the word before it is the
        // one to name.
        return Usage((std::string(argv[optind - 1]) + " needs a value").c_str());
      default: {
        // An unknown option, or a value given to one that takes none.
        const std::string word = argv[optind - 1];
        // For a long option, optopt is 0 if the name is unknown and the option's own code if it
        // was given a value it does not take. "--crlf=1" leaves 258 there and is reported as
        // "--crlf takes no value".
        if (word.rfind("--", 0) == 0) {
          // Without "=" find returns npos, and substr then keeps the whole word.
          const std::string name = word.substr(0, word.find('='));
          if (optopt >= 256) return Usage((name + " takes no value").c_str());
          return Usage(("unknown option " + name).c_str());
        }
        return Usage(("unknown option -" + std::string(1, static_cast<char>(optopt))).c_str());
      }
    }
  }
  // The operands start at optind once the loop ends. An empty word counts as an operand here and
  // is refused by the log.empty() test.
  if (optind < argc) log = argv[optind++];
  if (optind < argc) return Usage("only one LOGFILE");
  if (log.empty()) return Usage("no LOGFILE given");

  try {
    logreader::TLogMess index;
    // A missing log is a return value, not an exception, so it needs its own message. A log
    // without messages goes on to the exporter.
    if (index.LoadLog(log) == logreader::TLogMess::LoadResult::NotFound) {
      std::fprintf(stderr, "pelto-export: %s: no such log file\n", log.c_str());
      return 1;
    }
    // A board that the log lacks is only worth a warning; the export still runs with the list as
    // given.
    for (int b : o.boards) {
      bool found = false;
      for (const auto& board : index.Boards) found = found || board->BoardNo == b;
      if (!found) std::fprintf(stderr, "pelto-export: warning: board %d is not in the log\n", b);
    }
    logexport::Result r;
    if (out.empty() || out == "-") {
      r = logexport::ExportLogToStdout(index, o);
    } else {
      r = logexport::ExportLogToFile(index, o, text::FromOsPath(out));
    }
    if (r.undecodable > 0)
      std::fprintf(stderr, "pelto-export: warning: %lld bytes are not CP932; kept as private-use characters\n",
                   static_cast<long long>(r.undecodable));
    if (r.repeated > 0)
      std::fprintf(stderr, "pelto-export: %lld message%s the log holds more than once written once\n",
                   static_cast<long long>(r.repeated), r.repeated == 1 ? "" : "s");
    return 0;
  } catch (const text::PeltoError& e) {
    Fail(e.Message());
    return 1;
  }
}
