// pelto-loggen FILE [BYTES [MESSAGES [BOARDS [BIG_BOARD [MEMBERS [SEED]]]]]]
// pelto-loggen --help | --version
// Writes one generated log and prints what it holds.
#include <getopt.h>

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <exception>
#include <limits>

#include "log_generator.h"
#include "text/tool_texts.h"

namespace {

// Turns a command line into a LogSpec, has bench::GenerateLog write the log to FILE and prints the
// counts it gives back. Options are read first, then the positional numbers are checked one after
// the other against a table of ranges, and only when all of them pass is anything generated. An
// argument left out keeps the LogSpec's own default.
constexpr text::ToolTexts kTexts{
    "pelto-loggen",
    "usage: pelto-loggen FILE [BYTES [MESSAGES [BOARDS [BIG_BOARD [MEMBERS [SEED]]]]]]\n"
    "       pelto-loggen --help | --version\n",
    "Writes a generated BBS log (CP932, CR LF) to FILE and prints what it holds.\n"
    "  BYTES      the least size of the file (default 1048576)\n"
    "  MESSAGES   board messages and mails together (default 1000)\n"
    "  BOARDS     boards with messages, 1 to 99 (default 40)\n"
    "  BIG_BOARD  messages of board 1 (default 0: no big board)\n"
    "  MEMBERS    distinct senders (default 1000)\n"
    "  SEED       the generator's seed (default 1); the same numbers give the same file\n"
    "  -h, --help this text\n"
    "  --version  the version\n"};

// A whole decimal number from `least` to `most`, else false.
bool Number(const char* s, long long least, long long most, long long& out) {
  // strtoull by itself would skip blanks and take a sign, so the first character must be a digit;
  // this also turns away an empty string.
  if (*s < '0' || *s > '9') return false;
  char* end = nullptr;
  // strtoull leaves errno alone on success, so an old value has to be cleared before ERANGE can be
  // told apart.
  errno = 0;
  const unsigned long long v = std::strtoull(s, &end, 10);
  // The upper bound is compared unsigned, before the cast: a value above `most` never reaches the
  // signed comparison. "12x" fails because `end` stops at the x.
  if (errno != 0 || *end != '\0' || v > static_cast<unsigned long long>(most) ||
      static_cast<long long>(v) < least)
    return false;
  out = static_cast<long long>(v);
  return true;
}

}  // namespace

int main(int argc, char** argv) {
  // 256 lies above every character value, so --version cannot collide with a short option.
  enum { kHelp = 'h', kVersion = 256 };
  static const option kOptions[] = {
      {"help", no_argument, nullptr, kHelp}, {"version", no_argument, nullptr, kVersion}, {nullptr, 0, nullptr, 0}};
  for (int o; (o = getopt_long(argc, argv, "h", kOptions, nullptr)) != -1;) {
    switch (o) {
      case kHelp: return text::PrintHelp(kTexts);
      case kVersion: return text::PrintVersion(kTexts);
      default: return text::WrongCommandLine(kTexts);  // getopt_long has named the wrong option
    }
  }
  const int given = argc - optind;
  // FILE plus at most six numbers.
  if (given < 1 || given > 7) return text::WrongCommandLine(kTexts);
  char** arg = argv + optind;
  constexpr long long kInt = std::numeric_limits<int>::max();
  bench::LogSpec shape;
  long long v = 0;
  struct Field {
    const char* name;
    long long least, most;
  };
  // The order is that of the command line and of the switch below: argument i is checked by
  // fields[i - 1], so BOARDS, argument 3, uses fields[2]. The kInt limits keep the casts to int
  // lossless.
  const Field fields[] = {{"BYTES", 0, std::numeric_limits<long long>::max()},
                          {"MESSAGES", 0, kInt},
                          {"BOARDS", 1, 99},
                          {"BIG_BOARD", 0, kInt},
                          {"MEMBERS", 1, kInt},
                          {"SEED", 0, std::numeric_limits<long long>::max()}};
  for (int i = 1; i < given; ++i) {
    const Field& f = fields[i - 1];
    if (!Number(arg[i], f.least, f.most, v)) {
      std::fprintf(stderr, "pelto-loggen: %s must be a whole number from %lld to %lld: %s\n", f.name, f.least, f.most,
                   arg[i]);
      return text::WrongCommandLine(kTexts);
    }
    switch (i) {
      case 1: shape.targetBytes = v; break;
      case 2: shape.messages = static_cast<int>(v); break;
      case 3: shape.boards = static_cast<int>(v); break;
      case 4: shape.bigBoardMessages = static_cast<int>(v); break;
      case 5: shape.members = static_cast<int>(v); break;
      case 6: shape.seed = static_cast<std::uint64_t>(v); break;
    }
  }
  // An impossible combination of numbers that are each in range shows up only here, as an
  // exception, and ends with status 1.
  try {
    bench::LogInfo info = bench::GenerateLog(arg[0], shape);
    std::printf("%lld bytes, %lld lines, %d messages (%d mails, %d replies), %d boards, %d senders\n",
                static_cast<long long>(info.bytes), static_cast<long long>(info.lines), info.messages, info.mails,
                info.replies, info.boards, info.senders);
  } catch (const std::exception& e) {
    std::fprintf(stderr, "%s\n", e.what());
    return 1;
  }
  return 0;
}
