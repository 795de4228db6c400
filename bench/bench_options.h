// The command line of a benchmark: its own long options read with
// getopt_long ("--name=VALUE" or "--name VALUE"), Google Benchmark's flags
// (--benchmark_...) set aside for benchmark::Initialize when the benchmark
// runs through it, -h/--help and --version answered, and anything else
// refused with the usage (status 2).
#pragma once

#include <getopt.h>

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <functional>
#include <limits>
#include <string>
#include <vector>

#include "text/tool_texts.h"

namespace bench {

struct Option {
  const char* name;  // without "--"
  bool takesValue;
  // Takes the value ("" for an option without one); false: a wrong value.
  std::function<bool(const char* value)> take;
};

// A whole number of at least `least`.
inline bool TakeInt(const char* v, int& out, int least = std::numeric_limits<int>::min()) {
  char* end = nullptr;
  errno = 0;
  const long n = std::strtol(v, &end, 10);
  if (end == v || *end != '\0' || errno != 0 || n < least || n > std::numeric_limits<int>::max()) return false;
  out = static_cast<int>(n);
  return true;
}
inline bool TakeInt64(const char* v, long long& out, long long least = 0) {
  char* end = nullptr;
  errno = 0;
  const long long n = std::strtoll(v, &end, 10);
  if (end == v || *end != '\0' || errno != 0 || n < least) return false;
  out = n;
  return true;
}
inline bool TakeUint64(const char* v, unsigned long long& out) {
  char* end = nullptr;
  errno = 0;
  if (*v < '0' || *v > '9') return false;
  const unsigned long long n = std::strtoull(v, &end, 10);
  if (*end != '\0' || errno != 0) return false;
  out = n;
  return true;
}
// A number greater than 0.
inline bool TakePositive(const char* v, double& out) {
  char* end = nullptr;
  errno = 0;
  const double d = std::strtod(v, &end);
  if (end == v || *end != '\0' || errno != 0 || !(d > 0)) return false;
  out = d;
  return true;
}

// Reads argv. Returns -1 when the benchmark goes on, else the status to end
// with. With `benchmarkArgs`, it receives argv[0] and every --benchmark_...
// argument for benchmark::Initialize; without it those are refused too.
// With `operands`, the arguments that are not options are put there;
// without it any such argument is refused.
inline int ReadOptions(int argc, char** argv, const text::ToolTexts& texts, const std::vector<Option>& options,
                       std::vector<char*>* benchmarkArgs = nullptr, std::vector<char*>* operands = nullptr) {
  std::vector<char*> own{argv[0]};
  if (benchmarkArgs) benchmarkArgs->assign(1, argv[0]);
  bool ended = false;
  for (int i = 1; i < argc; ++i) {
    if (std::strcmp(argv[i], "--") == 0) ended = true;
    if (!ended && benchmarkArgs && std::strncmp(argv[i], "--benchmark_", 12) == 0)
      benchmarkArgs->push_back(argv[i]);
    else
      own.push_back(argv[i]);
  }
  enum { kHelp = 'h', kVersion = 256, kFirst };
  std::vector<option> table{{"help", no_argument, nullptr, kHelp}, {"version", no_argument, nullptr, kVersion}};
  for (std::size_t i = 0; i < options.size(); ++i)
    table.push_back({options[i].name, options[i].takesValue ? required_argument : no_argument, nullptr,
                     kFirst + static_cast<int>(i)});
  table.push_back({nullptr, 0, nullptr, 0});
  const int ownArgc = static_cast<int>(own.size());
  own.push_back(nullptr);
  optind = 1;
  for (int o; (o = getopt_long(ownArgc, own.data(), "h", table.data(), nullptr)) != -1;) {
    if (o == kHelp) return text::PrintHelp(texts);
    if (o == kVersion) return text::PrintVersion(texts);
    if (o < kFirst) return text::WrongCommandLine(texts);  // getopt_long has named the wrong option
    const Option& opt = options[o - kFirst];
    if (!opt.take(optarg ? optarg : "")) {
      std::fprintf(stderr, "%s: wrong value for --%s: %s\n", texts.name, opt.name, optarg ? optarg : "");
      return text::WrongCommandLine(texts);
    }
  }
  for (int i = optind; i < ownArgc; ++i) {
    if (!operands) return text::WrongCommandLine(texts);
    operands->push_back(own[i]);
  }
  return -1;
}

// For a benchmark whose one argument is an optional whole number of at
// least `least` (left as it is when not given).
inline int ReadNumberArgument(int argc, char** argv, const text::ToolTexts& texts, int& number, int least = 1) {
  std::vector<char*> operands;
  if (const int status = ReadOptions(argc, argv, texts, {}, nullptr, &operands); status >= 0) return status;
  if (operands.size() > 1 || (operands.size() == 1 && !TakeInt(operands[0], number, least)))
    return text::WrongCommandLine(texts);
  return -1;
}

}  // namespace bench
