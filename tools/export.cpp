// pelto-export [--mbox | --text] [--crlf] [--board N]... [--net NICK]
//              [--tz +HHMM] [-o OUT] LOGFILE
//
// Exports a log as mbox (mboxrd) or as UTF-8 text; see --help.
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

namespace {

const char kHelp[] =
    "usage: pelto-export [--mbox | --text] [--crlf] [--board N]... [--net NICK]\n"
    "                    [--tz +HHMM] [-o OUT] LOGFILE\n"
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
    "               on failure nothing is left under OUT); default: standard output\n"
    "  -h, --help   this text\n"
    "\n"
    "Bytes that are not CP932 are kept as private-use characters (U+F700 + byte);\n"
    "their count is reported on standard error. Exit status: 0 done, 1 failed,\n"
    "2 wrong usage.\n";

int Usage(const char* why) {
  std::fprintf(stderr, "pelto-export: %s\n(pelto-export --help shows the usage)\n", why);
  return 2;
}

bool ParseInt(const char* s, int& v) {
  char* end = nullptr;
  errno = 0;
  long n = std::strtol(s, &end, 10);
  if (errno || !*s || *end || n < -32768 || n > 32767) return false;
  v = static_cast<int>(n);
  return true;
}

bool ParseZone(std::string_view s, int& minutes) {
  if (s.size() != 5 || (s[0] != '+' && s[0] != '-')) return false;
  for (char c : s.substr(1))
    if (c < '0' || c > '9') return false;
  const int h = (s[1] - '0') * 10 + (s[2] - '0');
  const int m = (s[3] - '0') * 10 + (s[4] - '0');
  if (h > 14 || m > 59) return false;
  minutes = (s[0] == '-' ? -1 : 1) * (h * 60 + m);
  return true;
}

void Fail(const std::string& cp932Message) {
  std::fprintf(stderr, "pelto-export: %s\n", text::Cp932ToUtf8(cp932Message).c_str());
}

}  // namespace

int main(int argc, char** argv) {
  logexport::Options o;
  std::string out;
  std::string log;
  for (int i = 1; i < argc; ++i) {
    const std::string_view a = argv[i];
    auto value = [&]() -> const char* { return i + 1 < argc ? argv[++i] : nullptr; };
    if (a == "-h" || a == "--help") {
      std::fputs(kHelp, stdout);
      return 0;
    } else if (a == "--mbox") {
      o.format = logexport::Format::Mbox;
    } else if (a == "--text") {
      o.format = logexport::Format::Text;
    } else if (a == "--crlf") {
      o.crlf = true;
    } else if (a == "--board") {
      const char* v = value();
      int n;
      if (!v || !ParseInt(v, n)) return Usage("--board needs a board number");
      o.boards.push_back(n);
    } else if (a == "--net") {
      const char* v = value();
      if (!v || !*v) return Usage("--net needs a nickname");
      o.netNick = text::Utf8ToCp932(v);
    } else if (a == "--tz") {
      const char* v = value();
      if (!v || !ParseZone(v, o.utcOffsetMinutes)) return Usage("--tz needs +HHMM or -HHMM");
    } else if (a == "-o") {
      const char* v = value();
      if (!v || !*v) return Usage("-o needs a file name");
      out = v;
    } else if (a.size() > 1 && a[0] == '-') {
      return Usage(("unknown option " + std::string(a)).c_str());
    } else if (log.empty()) {
      log = a;
    } else {
      return Usage("only one LOGFILE");
    }
  }
  if (log.empty()) return Usage("no LOGFILE given");

  try {
    logreader::TLogMess index;
    if (index.LoadLog(log) == logreader::TLogMess::LoadResult::NotFound) {
      std::fprintf(stderr, "pelto-export: %s: no such log file\n", log.c_str());
      return 1;
    }
    for (int b : o.boards) {
      bool found = false;
      for (const auto& board : index.Boards) found = found || board->BoardNo == b;
      if (!found) std::fprintf(stderr, "pelto-export: warning: board %d is not in the log\n", b);
    }
    logexport::Result r;
    if (out.empty()) {
      r = logexport::ExportLog(index, o, [](std::string_view bytes) {
        if (std::fwrite(bytes.data(), 1, bytes.size(), stdout) != bytes.size())
          throw text::InOutError(errno ? errno : EIO, text::L("標準出力"));
      });
      if (std::fflush(stdout) != 0) throw text::InOutError(errno ? errno : EIO, text::L("標準出力"));
    } else {
      r = logexport::ExportLogToFile(index, o, text::FromOsPath(out));
    }
    if (r.undecodable > 0)
      std::fprintf(stderr, "pelto-export: warning: %lld bytes are not CP932; kept as private-use characters\n",
                   static_cast<long long>(r.undecodable));
    return 0;
  } catch (const text::PeltoError& e) {
    Fail(e.Message());
    return 1;
  }
}
