// Benchmark of the ISH library: restoring from a 32 MiB encoded file against
// a plain line count of the same file, measured in the same run. See
// bench/README.md.
//
// The input is generated: about 24 MiB of random bytes encoded as jis7 (and
// once more as jis8), CR LF after each line. The restore runs through the
// library's entry point Ish, into a temporary directory, and each result is
// compared with the original once before timing. The full check
// (IshCheckArchive mode 2: decode everything, write nothing) runs on the same
// files and on 32 MiB of the shift_jis and non-kana samples, so every
// encoding's decoder shows.

#include <benchmark/benchmark.h>
#include <fcntl.h>
#include <sched.h>
#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <map>
#include <random>
#include <sstream>
#include <string>
#include <vector>

#include "bench_options.h"
#include "bench_util.h"
#include "ish_encoder.h"
#include "pelto_ish.h"

namespace {

constexpr std::size_t kTarget = 32u << 20;  // bytes of encoded input

struct Fixture {
  std::string dir, out;
  std::map<std::string, std::string> inputs;  // case -> encoded file
  std::string original;
};
Fixture* F;

void WriteFile(const std::string& path, const std::string& bytes) {
  std::ofstream f(path, std::ios::binary);
  f.write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
  if (!f) throw std::runtime_error("cannot write " + path);
}

std::string ReadAll(const std::string& path) {
  std::ifstream f(path, std::ios::binary);
  std::stringstream s;
  s << f.rdbuf();
  return s.str();
}

// The plain count: every byte compared, the file read in 1 MiB pieces.
long CountLines(const std::string& path) {
  int fd = ::open(path.c_str(), O_RDONLY);
  if (fd < 0) throw std::runtime_error("cannot open " + path);
  static std::vector<char> buf(1 << 20);
  long lines = 0;
  ssize_t n;
  while ((n = ::read(fd, buf.data(), buf.size())) > 0) lines += std::count(buf.data(), buf.data() + n, '\n');
  ::close(fd);
  return lines;
}

std::string Command(const std::string& input) { return "/s " + input + " /f=" + F->out + " /a"; }

void BM_LineCount(benchmark::State& state, std::string input) {
  long lines = 0;
  for (auto _ : state) benchmark::DoNotOptimize(lines = CountLines(F->inputs[input]));
  state.counters["lines"] = static_cast<double>(lines);
}

void BM_Restore(benchmark::State& state, std::string input) {
  std::string cmd = Command(F->inputs[input]);
  for (auto _ : state) {
    if (Ish(0, cmd.c_str()) != ISH_OK) state.SkipWithError("restore failed");
    state.PauseTiming();
    std::filesystem::remove(F->out + "/DATA.BIN");
    state.ResumeTiming();
  }
}

void BM_Check(benchmark::State& state, std::string input) {
  std::string path = F->inputs[input];
  for (auto _ : state)
    if (IshCheckArchive(path.c_str(), 2) != 1) state.SkipWithError("check failed");
}

class Collect : public benchmark::ConsoleReporter {
 public:
  void ReportRuns(const std::vector<Run>& runs) override {
    for (const Run& r : runs)
      if (r.run_type == Run::RT_Iteration && !r.error_occurred)
        seconds[r.run_name.function_name].push_back(r.GetAdjustedRealTime() /
                                                    benchmark::GetTimeUnitMultiplier(r.time_unit));
    ConsoleReporter::ReportRuns(runs);
  }
  std::map<std::string, std::vector<double>> seconds;
};

using bench::Median;

}  // namespace

int main(int argc, char** argv) {
  static constexpr text::ToolTexts kTexts{
      "pelto_ish_bench",
      "usage: pelto_ish_bench [--benchmark_...]\n"
      "       pelto_ish_bench --help | --version\n",
      "Restoring a 32 MiB ISH-encoded file through libpelto-ish.so against a line count\n"
      "of the same file (see bench/README.md); the --benchmark_... flags go to Google Benchmark.\n"};
  std::vector<char*> args;
  if (const int status = bench::ReadOptions(argc, argv, kTexts, {}, &args); status >= 0) return status;
  std::string interleave = "--benchmark_enable_random_interleaving=true";
  args.push_back(interleave.data());
  int n = static_cast<int>(args.size());
  args.push_back(nullptr);
  benchmark::Initialize(&n, args.data());
  if (benchmark::ReportUnrecognizedArguments(n, args.data())) return 2;
  bench::PinToCurrentCpu();

  Fixture fx;
  F = &fx;
  char tmpl[] = "/tmp/pelto-ish-bench.XXXXXX";
  if (!::mkdtemp(tmpl)) return 1;
  fx.dir = tmpl;
  fx.out = fx.dir + "/out";
  std::filesystem::create_directory(fx.out);

  // About 24 MiB of data give 32 MiB of lines (80 bytes per 60, plus the
  // two check rows of every 60).
  std::mt19937_64 rng(42);
  fx.original.resize(kTarget / 80 * 60 * 60 / 62);
  for (auto& c : fx.original) c = static_cast<char>(rng());
  for (int type : {ish::kJis7, ish::kJis8}) {
    ish::EncodeOptions o;
    o.type = type;
    std::string name = type == ish::kJis7 ? "jis7" : "jis8";
    fx.inputs[name] = fx.dir + "/" + name + ".ish";
    WriteFile(fx.inputs[name], ish::Encode(fx.original, o)[0]);
    if (Ish(0, Command(fx.inputs[name]).c_str()) != ISH_OK || ReadAll(fx.out + "/DATA.BIN") != fx.original) {
      std::printf("check: %s does not restore to its original\n", name.c_str());
      return 1;
    }
    std::filesystem::remove(fx.out + "/DATA.BIN");
    std::printf("check: %s, %zu bytes of lines, restores to its original\n", name.c_str(),
                static_cast<std::size_t>(std::filesystem::file_size(fx.inputs[name])));
  }
  for (const char* dir : {"s", "n"}) {
    std::string sample = ReadAll(std::string(PELTO_ISH_SAMPLES) + "/gen/" + dir + "/r100000.ish");
    std::string text;
    while (text.size() < kTarget) text += sample;
    std::string name = std::string(dir) == "s" ? "sjis" : "non-kana";
    fx.inputs[name] = fx.dir + "/" + name + ".txt";
    WriteFile(fx.inputs[name], text);
  }

  for (const auto& [name, path] : fx.inputs) {
    benchmark::RegisterBenchmark(("LineCount/" + name).c_str(), BM_LineCount, name)->Unit(benchmark::kMillisecond)->Repetitions(7);
    benchmark::RegisterBenchmark(("Check/" + name).c_str(), BM_Check, name)->Unit(benchmark::kMillisecond)->Repetitions(7);
    if (name.rfind("jis", 0) == 0)
      benchmark::RegisterBenchmark(("Restore/" + name).c_str(), BM_Restore, name)->Unit(benchmark::kMillisecond)->Repetitions(7);
  }
  Collect reporter;
  benchmark::RunSpecifiedBenchmarks(&reporter);

  std::printf("\n");
  for (const char* what : {"Restore", "Check"})
    for (const auto& [name, path] : fx.inputs) {
      auto it = reporter.seconds.find(std::string(what) + "/" + name);
      if (it == reporter.seconds.end()) continue;
      double base = Median(reporter.seconds["LineCount/" + name]);
      std::vector<double> ratios;
      for (double s : it->second) ratios.push_back(s / base);
      std::sort(ratios.begin(), ratios.end());
      double ratio = Median(it->second) / base;
      bool target = std::string(what) == "Restore";
      std::printf("%s/LineCount %s: %.2f (%s) %s; %s %.1f ms, line count %.1f ms, runs %.2f..%.2f\n", what,
                  name.c_str(), ratio, target ? "target <= 6" : "no target",
                  target ? (ratio <= 6 ? "met" : "MISSED") : "", what, Median(it->second) * 1e3, base * 1e3,
                  ratios.front(), ratios.back());
    }
  std::filesystem::remove_all(fx.dir);
  return 0;
}
