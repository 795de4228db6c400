// Exporting the benchmark's generated 64 MiB log as mbox, against LoadLog
// of the same log, measured in the same run.
//
//   pelto_export_bench [--size-mib=N] [--reps=N] [--dir=DIR] [--pin]
//
// The export puts the log together on a few threads while the caller's
// thread writes; --pin keeps the whole process (those threads too) on one
// CPU, which shows what a machine of one core would see.
//
// Prints one line per figure:
//   ExportMboxFile/LoadLog  the tool's and the window's export: into a file
//                           beside the log, flushed to the disk and renamed
//                           (target <= 3)
//   ExportMbox/LoadLog      the same export into memory (no file), to show
//                           what the disk adds
// Each value is the median over the repetitions, which run the cases in a
// fresh random order each round.
#include <sched.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <functional>
#include <random>
#include <string>
#include <vector>

#include "bench_options.h"
#include "bench_util.h"
#include "export/log_export.h"
#include "log_generator.h"
#include "logreader/log_index.h"

namespace {

using Clock = std::chrono::steady_clock;

using bench::Median;

extern "C" char** environ;

// Runs a program (looked up in PATH) with these arguments; false when it
// cannot be started or does not end with status 0.
bool Run(std::vector<std::string> args) {
  std::vector<char*> argv;
  for (auto& a : args) argv.push_back(a.data());
  argv.push_back(nullptr);
  pid_t pid = 0;
  if (posix_spawnp(&pid, argv[0], nullptr, nullptr, argv.data(), environ) != 0) return false;
  int status = 0;
  return ::waitpid(pid, &status, 0) == pid && WIFEXITED(status) && WEXITSTATUS(status) == 0;
}

}  // namespace

int main(int argc, char** argv) {
  double sizeMiB = 64;
  int reps = 7;
  std::string dir;
  bool pin = false;
  static constexpr text::ToolTexts kTexts{
      "pelto_export_bench",
      "usage: pelto_export_bench [--size-mib=N] [--reps=N] [--dir=DIR] [--pin | --no-pin]\n"
      "       pelto_export_bench --help | --version\n",
      "Exporting the generated main log as mbox against LoadLog of it (see bench/README.md).\n"};
  const int status = bench::ReadOptions(argc, argv, kTexts,
                                        {{"size-mib", true, [&](const char* v) { return bench::TakePositive(v, sizeMiB); }},
                                         {"reps", true, [&](const char* v) { return bench::TakeInt(v, reps, 1); }},
                                         {"dir", true, [&](const char* v) { return dir = v, true; }},
                                         {"pin", false, [&](const char*) { return pin = true; }},
                                         {"no-pin", false, [&](const char*) { return !(pin = false); }}});
  if (status >= 0) return status;
  if (pin) bench::PinToCurrentCpu();
  const bool ownDir = dir.empty();
  if (ownDir) {
    char tmpl[] = "/tmp/pelto-export-bench-XXXXXX";
    if (!mkdtemp(tmpl)) return 1;
    dir = tmpl;
  }
  // The same log as pelto_bench's main log.
  const bench::LogSpec shape = bench::MainLog(sizeMiB);
  const std::string logPath = dir + "/main.log";
  const std::string outPath = dir + "/main.mbox";
  const bench::LogInfo info = bench::GenerateLog(logPath, shape);
  std::printf("log: %.1f MiB, %d messages, %d boards\n", info.bytes / 1048576.0, info.messages, info.boards);

  logreader::TLogMess exported;
  if (exported.LoadLog(logPath) != logreader::TLogMess::LoadResult::Indexed) return 1;
  logexport::Options o;
  std::int64_t memBytes = 0;
  logexport::Result memResult;

  const std::string copyPath = dir + "/copy.log";
  std::vector<double> load, mem, file, replace, copy;
  std::vector<std::function<void()>> cases = {
      [&] {
        auto t0 = Clock::now();
        logreader::TLogMess log;
        log.LoadLog(logPath);
        load.push_back(std::chrono::duration<double>(Clock::now() - t0).count());
      },
      [&] {
        memBytes = 0;
        auto t0 = Clock::now();
        memResult = logexport::ExportLog(exported, o, [&](std::string_view s) { memBytes += s.size(); });
        mem.push_back(std::chrono::duration<double>(Clock::now() - t0).count());
      },
      // A fresh export: the output of the repetition before is removed
      // first and the removal written out (untimed), so that freeing a
      // 100 MiB file is not counted as part of exporting.
      [&] {
        std::filesystem::remove(outPath);
        ::sync();
        auto t0 = Clock::now();
        logexport::ExportLogToFile(exported, o, outPath);
        file.push_back(std::chrono::duration<double>(Clock::now() - t0).count());
      },
      // Exporting over an earlier export of the same name: the rename also
      // lets go of the old file.
      [&] {
        if (!std::filesystem::exists(outPath)) logexport::ExportLogToFile(exported, o, outPath);
        ::sync();
        auto t0 = Clock::now();
        logexport::ExportLogToFile(exported, o, outPath);
        replace.push_back(std::chrono::duration<double>(Clock::now() - t0).count());
      },
      // The baseline: `cp LOG OUT && sync OUT`, OUT removed first as for
      // the fresh export.
      [&] {
        std::filesystem::remove(copyPath);
        ::sync();
        auto t0 = Clock::now();
        if (!Run({"cp", logPath, copyPath}) || !Run({"sync", copyPath})) {
          std::fprintf(stderr, "cp or sync failed\n");
          std::exit(1);
        }
        copy.push_back(std::chrono::duration<double>(Clock::now() - t0).count());
      },
  };
  std::mt19937 rng(1);
  for (auto& c : cases) c();  // warm-up round, not counted
  load.clear();
  mem.clear();
  file.clear();
  replace.clear();
  copy.clear();
  for (int r = 0; r < reps; ++r) {
    std::vector<int> order = {0, 1, 2, 3, 4};
    std::shuffle(order.begin(), order.end(), rng);
    for (int k : order) cases[k]();
  }
  const double l = Median(load), m = Median(mem), f = Median(file), rf = Median(replace), c = Median(copy);
  double avg[3] = {0, 0, 0};
  if (::getloadavg(avg, 3) < 1) avg[0] = -1;
  std::printf("mbox: %.1f MiB, %lld mails\n", memBytes / 1048576.0, static_cast<long long>(memResult.items));
  std::printf("ExportMboxFile/CpSync: %.2f (target <= 2.0) %s; export to file %.1f ms, cp LOG OUT && sync OUT %.1f ms; "
              "load average %.1f\n",
              f / c, f / c <= 2.0 ? "MET" : "MISSED", f * 1e3, c * 1e3, avg[0]);
  std::printf("ExportMboxFile/LoadLog: %.2f (target <= 3) %s; export to file %.1f ms, LoadLog %.1f ms\n", f / l,
              f / l <= 3 ? "met" : "MISSED", f * 1e3, l * 1e3);
  std::printf("ExportMboxOverOld/LoadLog: %.2f (no target; the same over an earlier export, %.1f ms)\n", rf / l,
              rf * 1e3);
  std::printf("ExportMbox/LoadLog: %.2f (no target; export into memory %.1f ms)\n", m / l, m * 1e3);
  std::filesystem::remove(copyPath);
  if (ownDir) std::filesystem::remove_all(dir);
  return 0;
}
