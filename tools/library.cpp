// pelto-library [--settings FILE] NETWORK index | search [--board N] [--json] WORDS...
//               | unread [--json] | marks-export FILE | marks-import FILE
//
// The library of a network from the shell; see --help.
#include <unistd.h>

#include <cerrno>
#include <climits>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <string_view>
#include <vector>

#include "library/library.h"
#include "settings/net_param.h"
#include "settings/pl_param.h"
#include "settings/settings_location.h"
#include "text/cp932.h"
#include "text/errors.h"
#include "text/file_path.h"
#include "text/tool_texts.h"

namespace {

// Checks a network name against the settings, opens that network's library database and runs one
// command on it. main parses the whole line before it reads settings or opens the database, so
// wrong usage has no side effects. Command then does the work and turns the result into output and
// an exit status; it is separate from main so that an index can be run again after damage has been
// repaired. The nickname is held in CP932 for the settings and converted to UTF-8 for messages.
const text::ToolTexts kTexts = {
    "pelto-library",
    "usage: pelto-library [--settings FILE] NETWORK index\n"
    "       pelto-library [--settings FILE] NETWORK search [--board N] [--json] WORDS...\n"
    "       pelto-library [--settings FILE] NETWORK unread [--json]\n"
    "       pelto-library [--settings FILE] NETWORK marks-export FILE\n"
    "       pelto-library [--settings FILE] NETWORK marks-import FILE\n",
    "\n"
    "Keeps every log of a network (the network's LogDir, the files that fit its\n"
    "LogFile pattern) as one collection with read marks and a full-text index.\n"
    "NETWORK is the network's nickname in the settings file.\n"
    "\n"
    "  index            bring the collection up to the logs: new and changed logs\n"
    "                   are indexed, removed logs leave it (their read marks stay)\n"
    "  search WORDS...  the messages whose title, sender or text hold every word,\n"
    "                   each within one line (ASCII letters without regard to case)\n"
    "  --board N        only board N (0: the mail board)\n"
    "  unread           the messages not marked read\n"
    "  --json           one JSON object per message and line: log, board, number,\n"
    "                   title, id, handle, date, key (UTF-8)\n"
    "  marks-export FILE  write the read marks to FILE\n"
    "  marks-import FILE  add the read marks of FILE\n"
    "  --settings FILE  the settings file to read the network from\n"
    "  -h, --help       this text\n"
    "  --version        the version\n"
    "\n"
    "Exit status: 0 done, 1 failed (with a message), 2 wrong usage.\n"};

int Usage(const char* why) {
  std::fprintf(stderr, "pelto-library: %s\n", why);
  return text::WrongCommandLine(kTexts);
}

// Expects UTF-8, so a CP932 text must be converted by the caller. Returns 1 so that it can stand
// in a return statement.
int Fail(const std::string& utf8) {
  std::fprintf(stderr, "pelto-library: %s\n", utf8.c_str());
  return 1;
}

std::string Json(std::string_view s) {
  std::string out = "\"";
  // The byte must be unsigned: where char is signed, bytes from 0x80 up would be negative and fall
  // into the control character branch.
  for (unsigned char c : s) {
    if (c == '"' || c == '\\') {
      out += '\\';
      out += static_cast<char>(c);
    } else if (c < 0x20 || c == 0x7f) {
      // Six characters and the terminating zero fit in the eight bytes.
      char buf[8];
      std::snprintf(buf, sizeof buf, "\\u%04x", c);
      out += buf;
    } else {
      out += static_cast<char>(c);
    }
  }
  return out + "\"";
}

// Writes one line per hit and returns false on a short write. No hits is a success with no output.
bool Print(const std::vector<library::Hit>& hits, bool json) {
  for (const auto& h : hits) {
    // The log name is the only field converted here; the other texts of a hit are written as they
    // come.
    const std::string log = text::Cp932ToUtf8(h.log);
    std::string line;
    if (json) {
      line = "{\"log\":" + Json(log) + ",\"board\":" + std::to_string(h.board) + ",\"number\":" +
             std::to_string(h.number) + ",\"title\":" + Json(h.title) + ",\"id\":" + Json(h.id) +
             ",\"handle\":" + Json(h.handle) + ",\"date\":" + Json(h.date) + ",\"key\":" + Json(h.key) + "}\n";
    } else {
      line = log + "\t" + std::to_string(h.board) + "\t" + std::to_string(h.number) + "\t" + h.date + "\t" + h.id +
             "\t" + h.title + "\n";
    }
    if (std::fwrite(line.data(), 1, line.size(), stdout) != line.size()) return false;
  }
  // Buffered output may fail only when it is flushed, so the result of the flush decides success.
  return std::fflush(stdout) == 0;
}

// Like a plain strtol but for the whole word and only 0 to 32767. Negative numbers are refused,
// which leaves -1 free to mean that no --board was given. v changes only on success.
bool ParseBoard(const char* s, int& v) {
  char* end = nullptr;
  errno = 0;
  const long n = std::strtol(s, &end, 10);
  if (errno || !*s || *end || n < 0 || n > 32767) return false;
  v = static_cast<int>(n);
  return true;
}

// Asks Linux for the path of the running program; the answer helps choose the database path. If
// the link cannot be read, the program counts as not installed.
bool Installed() {
  char buf[PATH_MAX];
  const ssize_t n = ::readlink("/proc/self/exe", buf, sizeof buf - 1);
  if (n <= 0) return false;
  // readlink adds no terminating zero, so the length has to be passed along.
  return settings::IsInstalledExecutable(std::string(buf, static_cast<std::size_t>(n)));
}

int Command(library::Library& lib, const settings::TNetParam& net, const std::string& command,
            const std::vector<std::string>& words, int board, bool json, const std::string& file);

}  // namespace

int main(int argc, char** argv) {
  std::vector<std::string> args(argv + 1, argv + argc);
  std::string settingsFile;
  std::size_t i = 0;
  // Every word is looked at before parsing, so help and version win even when the rest of the line
  // is wrong.
  for (const auto& a : args) {
    if (a == "-h" || a == "--help") return text::PrintHelp(kTexts);
    if (a == "--version") return text::PrintVersion(kTexts);
  }
  // --settings is recognised only as the first word, before NETWORK.
  if (i < args.size() && args[i] == "--settings") {
    if (i + 1 >= args.size() || args[i + 1].empty()) return Usage("--settings needs a file name");
    settingsFile = args[i + 1];
    i += 2;
  }
  // A leading "-" is refused so that a misplaced option is not taken for a network name.
  if (i >= args.size() || args[i].empty() || args[i][0] == '-') return Usage("no NETWORK given");
  const std::string nick = text::Utf8ToCp932(args[i++]);
  if (i >= args.size()) return Usage("no command given");
  const std::string command = args[i++];
  int board = -1;
  bool json = false;
  std::vector<std::string> words;
  std::string file;
  if (command == "index") {
    if (i != args.size()) return Usage("index takes no arguments");
  } else if (command == "search" || command == "unread") {
    // Options and words may be mixed in any order. Other words starting with "-" are refused
    // rather than searched for, and unread accepts nothing but --json.
    for (; i < args.size(); ++i) {
      if (args[i] == "--json") {
        json = true;
      } else if (command == "search" && args[i] == "--board") {
        if (i + 1 >= args.size() || !ParseBoard(args[i + 1].c_str(), board)) return Usage("--board needs a board number");
        // Steps over the value: in "search --board 12 foo" the loop goes on with foo.
        ++i;
      } else if (command == "search" && !args[i].empty() && args[i][0] != '-') {
        words.push_back(args[i]);
      } else {
        return Usage(("unexpected argument " + args[i]).c_str());
      }
    }
    if (command == "search" && words.empty()) return Usage("search needs WORDS");
  } else if (command == "marks-export" || command == "marks-import") {
    // i stands at the first word after the command, so exactly one word must be left.
    if (i + 1 != args.size() || args[i].empty()) return Usage((command + " needs one FILE").c_str());
    file = args[i];
  } else {
    return Usage(("unknown command " + command).c_str());
  }

  try {
    // The override has to come first, because the network list, the parameters and the database
    // path are all read after it.
    if (!settingsFile.empty()) settings::SetSettingsFileOverride(text::FromOsPath(settingsFile));
    std::vector<std::string> nets;
    settings::TPlParam::ReadNetList(nets);
    bool known = false;
    for (const auto& n : nets) known = known || n == nick;
    // An unknown nickname stops here, before a database is opened for it.
    if (!known) return Fail("no network " + text::Cp932ToUtf8(nick) + " in " + text::Cp932ToUtf8(settings::SettingsFilePath()));
    settings::TNetParam net;
    // LoadParam takes no argument, so the nickname has to be in the object before the call.
    net.NetNic = nick;
    net.LoadParam();

    library::Library lib(library::DatabasePath(nick, Installed(), settings::SettingsFilePath()));
    // A status after opening is a notice for the user; the command still runs.
    if (!lib.Status().empty()) std::fprintf(stderr, "pelto-library: %s\n", lib.Status().c_str());
    // The inner try lies within the lifetime of lib, so its handler can still repair the same
    // object.
    try {
      return Command(lib, net, command, words, board, json, file);
    } catch (const library::CorruptError& e) {
      // Damage found on the way: the database is made anew, and an index
      // builds it again at once.
      lib.RecoverFromDamage(e.what());
      std::fprintf(stderr, "pelto-library: %s\n", lib.Status().c_str());
      // An exception from this second run is not caught by the same handler but passes to the
      // outer ones, so there is one retry at most.
      if (command == "index") return Command(lib, net, command, words, board, json, file);
      return Fail("run \"pelto-library " + text::Cp932ToUtf8(nick) + " index\" to build the library again");
    }
  } catch (const library::LibraryError& e) {
    return Fail(e.what());
  } catch (const text::PeltoError& e) {
    // PeltoError carries CP932 and needs converting, whereas the text of a LibraryError is passed
    // on as it is.
    return Fail(text::Cp932ToUtf8(e.Message()));
  }
}

namespace {

// Runs a command whose name and arguments main has already checked; words and board matter only to
// search, file only to the marks commands.
int Command(library::Library& lib, const settings::TNetParam& net, const std::string& command,
            const std::vector<std::string>& words, int board, bool json, const std::string& file) {
  const std::string& nick = net.NetNic;
  {
    if (command == "index") {
      if (net.LogDir.empty()) return Fail("the network " + text::Cp932ToUtf8(nick) + " has no LogDir");
      // An empty LogFile pattern stands for every file name in LogDir.
      const library::IndexResult r = lib.Index(net.LogDir, net.LogFile.empty() ? std::string("*") : net.LogFile);
      // Skipped logs are listed on standard error but do not change the exit status.
      for (const auto& p : r.problems) std::fprintf(stderr, "pelto-library: skipped %s\n", p.c_str());
      std::printf("%d logs: %d indexed, %d grown, %d renamed, %d removed, %d skipped; %lld messages\n", r.logsSeen,
                  r.logsIndexed, r.logsGrown, r.logsRenamed, r.logsRemoved, r.logsRefused,
                  static_cast<long long>(lib.MessageCount()));
      return std::fflush(stdout) == 0 ? 0 : 1;
    }
    if (command == "search") return Print(lib.Search(words, board), json) ? 0 : Fail("cannot write the output");
    if (command == "unread") return Print(lib.Unread(), json) ? 0 : Fail("cannot write the output");
    if (command == "marks-export") {
      const auto n = lib.ExportMarks(file);
      std::printf("%lld read marks written to %s\n", static_cast<long long>(n), file.c_str());
      return std::fflush(stdout) == 0 ? 0 : 1;
    }
    // Reached by elimination, for marks-import. A command added to main needs its own branch
    // above, or it would end up importing marks.
    const auto n = lib.ImportMarks(file);
    std::printf("%lld read marks read from %s\n", static_cast<long long>(n), file.c_str());
    return std::fflush(stdout) == 0 ? 0 : 1;
  }
}

}  // namespace
