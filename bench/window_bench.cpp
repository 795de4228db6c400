// Opening a big log in the main window against indexing it alone. The window
// adds the board list check, the ID list, the board box, the tree of the
// first board and the first message; the target is a ratio of at most 1.3.
#include <benchmark/benchmark.h>
#include <stdlib.h>
#include <unistd.h>

#include <QApplication>
#include <QDialog>
#include <QPlainTextEdit>
#include <QToolButton>
#include <algorithm>
#include <chrono>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <random>
#include <vector>

#include "bench_options.h"
#include "bench_util.h"
#include "log_generator.h"
#include "logreader/log_index.h"
#include "mainwin/pltform.h"
#include "platform/platform.h"
#include "settings/id_list_check.h"
#include "settings/ini_file.h"
#include "settings/pl_param.h"
#include "text/cp932.h"

namespace {

// The size of the main log: 64 MiB unless --pelto-log-mib=N says otherwise
// (1024 for the figure of a 1 GiB log), its messages in proportion.
long long g_logMiB = 64;

struct Fixture {
  std::string dir;
  std::string log;
  bench::LogInfo info;
};

Fixture& Setup() {
  static Fixture f = [] {
    Fixture x;
    char tmpl[] = "/tmp/pelto-window-bench-XXXXXX";
    x.dir = mkdtemp(tmpl);
    x.log = x.dir + "/big.log";
    bench::LogSpec spec;
    spec.targetBytes = g_logMiB << 20;
    spec.messages = static_cast<int>(std::max(1000ll, 30000 * g_logMiB / 64));
    spec.boards = 40;
    x.info = bench::GenerateLog(x.log, spec);
    std::ofstream ini(x.dir + "/pelto.INI", std::ios::binary);
    ini << "[PLT]\r\nOpenNet=0\r\nDefNet=demo\r\nTreeOpen=1\r\nNewFileOpen=0\r\n"
        << "[BBSList]\r\ndemo=Demo\r\n[demo]\r\nLogDir=" << x.dir << "\r\nLogFile=*.log\r\n";
    ini.close();
    settings::SetExecutablePath(x.dir + "/pelto");
    auto& h = platform::hooks();
    h.ask = [](const platform::AskRequest& r) { return (r.buttons & platform::No) ? platform::No : platform::Ok; };
    h.runModal = [](QDialog&) { return int(QDialog::Accepted); };
    return x;
  }();
  return f;
}

using bench::Seconds;

void BM_LoadLog(benchmark::State& state) {
  Fixture& f = Setup();
  logreader::TLogMess log;
  for (auto _ : state) benchmark::DoNotOptimize(log.LoadLog(f.log));
  state.counters["MiB"] = double(f.info.bytes) / (1 << 20);
}

void BM_WindowOpen(benchmark::State& state) {
  Fixture& f = Setup();
  TPLTForm w;
  for (auto _ : state) {
    w.GetOpenMessage(f.log);
    benchmark::DoNotOptimize(w.Memo1->document()->blockCount());
  }
}

// A board of 15,000 messages first in the box: the tree of one board filled
// in one go.
const std::string& BigBoardLog() {
  static const std::string path = [] {
    Fixture& f = Setup();
    std::string p = f.dir + "/bigboard.log";
    bench::LogSpec spec;
    spec.targetBytes = 16ll << 20;
    spec.messages = 20000;
    spec.boards = 10;
    spec.bigBoardMessages = 15000;
    spec.mails = 0;  // board 1, the big one, comes first
    bench::GenerateLog(p, spec);
    return p;
  }();
  return path;
}

void BM_LoadLogBigBoard(benchmark::State& state) {
  const std::string& path = BigBoardLog();
  logreader::TLogMess log;
  for (auto _ : state) benchmark::DoNotOptimize(log.LoadLog(path));
}

void BM_WindowOpenBigBoard(benchmark::State& state) {
  const std::string& path = BigBoardLog();
  TPLTForm w;
  for (auto _ : state) {
    w.GetOpenMessage(path);
    benchmark::DoNotOptimize(w.ItemCount());
  }
  state.counters["items"] = w.ItemCount();
}

void BM_NextMessage(benchmark::State& state) {
  Fixture& f = Setup();
  TPLTForm w;
  w.GetOpenMessage(f.log);
  for (auto _ : state) {
    w.MoveClick(w.NextMessage_SBTN);
    if (w.SelectedItemNo() == w.ItemCount()) w.SelectItemNo(1);
  }
}

BENCHMARK(BM_LoadLog)->Unit(benchmark::kMillisecond)->Iterations(3);
BENCHMARK(BM_WindowOpen)->Unit(benchmark::kMillisecond)->Iterations(3);
BENCHMARK(BM_LoadLogBigBoard)->Unit(benchmark::kMillisecond)->Iterations(3);
BENCHMARK(BM_WindowOpenBigBoard)->Unit(benchmark::kMillisecond)->Iterations(3);
BENCHMARK(BM_NextMessage)->Unit(benchmark::kMicrosecond);

// `wc -l` of the file, its output thrown away; false when it fails.
bool WcL(const std::string& path) { return bench::RunQuietly("wc", {"wc", "-l", path}, 1); }

}  // namespace

int main(int argc, char** argv) {
  static constexpr text::ToolTexts kTexts{
      "pelto_window_bench",
      "usage: pelto_window_bench [--pelto-log-mib=N] [--benchmark_...]\n"
      "       pelto_window_bench --help | --version\n",
      "Opening a big log in the main window against indexing it alone (see\n"
      "bench/README.md); the --benchmark_... flags go to Google Benchmark.\n"};
  std::vector<char*> args;
  long long logMiB = g_logMiB;
  if (const int status = bench::ReadOptions(
          argc, argv, kTexts, {{"pelto-log-mib", true, [&](const char* v) { return bench::TakeInt64(v, logMiB, 1); }}},
          &args);
      status >= 0)
    return status;
  g_logMiB = logMiB;
  if (!getenv("QT_QPA_PLATFORM")) setenv("QT_QPA_PLATFORM", "offscreen", 1);
  int qtArgc = 1;
  QApplication app(qtArgc, argv);
  QApplication::setApplicationName("Pelto");
  int benchArgc = static_cast<int>(args.size());
  args.push_back(nullptr);
  benchmark::Initialize(&benchArgc, args.data());
  if (benchmark::ReportUnrecognizedArguments(benchArgc, args.data())) return 2;
  benchmark::RunSpecifiedBenchmarks();

  // The ratio, from the best of five runs of each in this same process,
  // the two taking turns in a random order each round so that both see the
  // same machine.
  Fixture& f = Setup();
  std::vector<double> load, open, wc;
  // How often the open's progress would show (a callback a third of a
  // second or more into the load), so that the figure includes showing it.
  int lateCallbacks = 0;
  {
    logreader::TLogMess log;
    TPLTForm w;
    std::int64_t start = 0;
    w.ProgressClock = [&] {
      const std::int64_t ms = std::chrono::duration_cast<std::chrono::milliseconds>(
                                  std::chrono::steady_clock::now().time_since_epoch())
                                  .count();
      if (start == 0) start = ms;
      if (ms - start >= 333) ++lateCallbacks;
      return ms;
    };
    std::mt19937 order(5);
    for (int round = 0; round < 5; ++round) {
      // The three in a random order: LoadLog, the window's open, wc -l.
      int cases[3] = {0, 1, 2};
      std::shuffle(cases, cases + 3, order);
      for (int k : cases) {
        if (k == 0) {
          load.push_back(Seconds([&] { log.LoadLog(f.log); }));
        } else if (k == 1) {
          start = 0;
          open.push_back(Seconds([&] { w.GetOpenMessage(f.log); }));
        } else {
          bool ok = true;
          wc.push_back(Seconds([&] { ok = WcL(f.log); }));
          if (!ok) {
            std::fprintf(stderr, "wc -l failed\n");
            return 1;
          }
        }
      }
    }
  }
  // The ID list step alone (the profile code), to tell it from the window's
  // own share.
  std::vector<double> ids;
  {
    logreader::TLogMess log;
    log.LoadLog(f.log);
    settings::TPlParam plt;
    for (int i = 0; i < 3; ++i) ids.push_back(Seconds([&] { settings::IDListChk(log, plt.NetParam); }));
  }
  double l = *std::min_element(load.begin(), load.end());
  double o = *std::min_element(open.begin(), open.end());
  double id = *std::min_element(ids.begin(), ids.end());
  double c = *std::min_element(wc.begin(), wc.end());
  double avg[3] = {0, 0, 0};
  if (::getloadavg(avg, 3) < 1) avg[0] = -1;
  std::printf("log: %.1f MiB, %d messages, %d boards\n", double(f.info.bytes) / (1 << 20), f.info.messages,
              f.info.boards);
  std::printf("LoadLog %.3f s, GetOpenMessage to the first message %.3f s, ratio %.2f (target <= 1.3)\n", l, o,
              o / l);
  std::printf("Open/WcL: %.2f (target <= 2.0) %s; GetOpenMessage to the first message %.3f s, wc -l %.3f s; load "
              "average %.1f\n",
              o / c, o / c <= 2.0 ? "MET" : "MISSED", o, c, avg[0]);
  std::printf("progress callbacks past a third of a second (the share read shown in the window): %d over 5 opens\n",
              lateCallbacks);
  std::printf("of which IDListChk %.3f s (%.2f of LoadLog); the window's own share %.2f\n", id, id / l,
              (o - l - id) / l);
  std::filesystem::remove_all(f.dir);
  return 0;
}
