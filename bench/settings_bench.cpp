// Speed and memory of the settings file on a big file, as ratios against
// reading and writing the same file plainly in the same run. See
// bench/README.md ("Settings file").
//
// The file: section "PLT", one network with its profile, 48 boards and an ID
// list of --pelto-keys keys, its handles padded so that the file reaches
// --pelto-mib MiB; a second file --pelto-scale times that size (the same
// shape, more keys) shows whether the cost grows linearly. A third file of
// the same size as the second holds nothing but short key lines
// ("k123456=" and CR LF), the hardest case for the memory the copy takes.
//
// Cases, each timed on its own with the file in the page cache:
//   Plain     read() the whole file, write it to a temporary file beside it,
//             fsync, rename over a copy (the baseline)
//   Open      what start-up reads: TPlParam (section "PLT", the network list,
//             the profile with its ID list and board list)
//   IDListChk a log of 32,000 messages by 10,000 of the members, whose
//             handles differ from the stored ones: 10,000 values replaced
//   ShutDown  TPlParam::Save with one value changed (the file is rewritten)
// Peak memory: growth of VmHWM over Open + IDListChk + ShutDown in a forked
// child, against the file's size.

#include <benchmark/benchmark.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <map>
#include <stdexcept>
#include <string>
#include <vector>

#include "bench_options.h"
#include "bench_util.h"
#include "log_generator.h"
#include "logreader/log_index.h"
#include "settings/id_list_check.h"
#include "settings/ini_file.h"
#include "settings/net_param.h"
#include "settings/pl_param.h"

namespace {

namespace fs = std::filesystem;
using Clock = std::chrono::steady_clock;

struct Options {
  double mib = 10;
  int keys = 100000;
  int scale = 4;
  int reps = 5;
  std::uint64_t seed = 1995;
};

// One settings file of the run, beside its own pretend executable.
struct IniCase {
  std::string name;  // "10MiB", ...
  std::string exe, ini, pristine;  // pristine: the bytes every timed case starts from
  std::size_t bytes = 0;
  int keys = 0;
  bool shortLines = false;
};

struct BenchRun {
  Options opt;
  std::string dir;
  std::vector<IniCase> cases;
  logreader::TLogMess log;
};

BenchRun* R = nullptr;
const char kNick[] = "BENCH";

void WriteAll(const std::string& path, const std::string& bytes) {
  std::ofstream out(path, std::ios::binary | std::ios::trunc);
  out.write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
  if (!out) throw std::runtime_error("cannot write " + path);
}

// A settings file of about targetBytes: the profile and an ID list whose
// first members are the log's senders (with other handles).
std::string MakeIni(std::size_t targetBytes, int keys, bool shortLines, std::uint64_t seed) {
  std::string s = "[PLT]\r\nOpenNet=0\r\nDefNet=" + std::string(kNick) + "\r\nTreeOpen=1\r\n[BBSList]\r\n" + kNick +
                  "=Bench Net\r\n[" + kNick + "]\r\nLogDir=/tmp\r\nLogFile=*.log\r\nINYOU=>\r\nSigNames=0\r\n[" + kNick +
                  "Board]\r\n";
  for (int b = 1; b <= 48; ++b) s += "  " + std::to_string(b) + " BOARD NUMBER " + std::to_string(b) + "=\r\n";
  s += "[" + std::string(kNick) + "_IDList]\r\n";
  s.reserve(targetBytes + 4096);
  if (shortLines) {
    for (int i = 0; s.size() < targetBytes; ++i) s += "k" + std::to_string(1000000 + i) + "=\r\n";
    return s;
  }
  const std::vector<bench::Member> members = bench::Members(keys, seed);
  const std::size_t perKey = (targetBytes - std::min(targetBytes, s.size())) / static_cast<std::size_t>(keys);
  for (const bench::Member& m : members) {
    std::string line = m.ID + "=" + m.Handle + " (old)";
    if (line.size() + 2 < perKey) line.append(perKey - 2 - line.size(), 'x');
    s += line + "\r\n";
  }
  return s;
}

void Use(const IniCase& c) { settings::SetExecutablePath(c.exe); }
void Reset(const IniCase& c) { WriteAll(c.ini, c.pristine); }

// ---- the cases --------------------------------------------------------------

void Plain(const IniCase& c) {
  std::string bytes;
  {
    int fd = ::open(c.ini.c_str(), O_RDONLY | O_CLOEXEC);
    struct stat st {};
    ::fstat(fd, &st);
    bytes.resize(static_cast<std::size_t>(st.st_size));
    std::size_t got = 0;
    while (got < bytes.size()) {
      ssize_t n = ::read(fd, bytes.data() + got, bytes.size() - got);
      if (n <= 0) break;
      got += static_cast<std::size_t>(n);
    }
    ::close(fd);
  }
  const std::string tmp = c.ini + ".plain";
  int fd = ::open(tmp.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0644);
  for (std::size_t done = 0; done < bytes.size();) {
    ssize_t n = ::write(fd, bytes.data() + done, bytes.size() - done);
    if (n <= 0) break;
    done += static_cast<std::size_t>(n);
  }
  ::fsync(fd);
  ::close(fd);
  ::rename(tmp.c_str(), (c.ini + ".copy").c_str());
}

double Seconds(Clock::time_point t0) { return std::chrono::duration<double>(Clock::now() - t0).count(); }

double TimePlain(const IniCase& c) {
  auto t0 = Clock::now();
  Plain(c);
  return Seconds(t0);
}

double TimeOpen(const IniCase&) {
  auto t0 = Clock::now();
  settings::TPlParam p;
  benchmark::DoNotOptimize(p.NetParam.IDList.size());
  return Seconds(t0);
}

double TimeIDListChk(const IniCase&) {
  auto t0 = Clock::now();
  settings::TNetParam net;
  net.Init(kNick);
  settings::IDListChk(R->log, net);
  return Seconds(t0);
}

// Only the save: the settings were loaded at start-up.
double TimeShutDown(const IniCase&) {
  settings::TPlParam p;
  p.TreeOpen = !p.TreeOpen;
  auto t0 = Clock::now();
  p.Save();
  return Seconds(t0);
}

using CaseFn = double (*)(const IniCase&);

// Times fn on the case; the file is reset before each run (not timed).
void Timed(benchmark::State& state, const IniCase* c, CaseFn fn) {
  Use(*c);
  for (auto _ : state) {
    Reset(*c);
    state.SetIterationTime(fn(*c));
  }
}

// ---- memory -----------------------------------------------------------------

using bench::StatusKiB;

// Child mode: VmHWM growth (KiB) over Open + IDListChk + ShutDown on the
// settings file of the pretend executable, in a fresh process whose peak is
// reset after the log is indexed; printed on stdout.
int MeasureChild(const std::string& exe, const std::string& logPath) {
  BenchRun run;
  R = &run;
  run.log.LoadLog(logPath);
  settings::SetExecutablePath(exe);
  if (!bench::ResetPeak()) return 1;
  const long before = StatusKiB("VmHWM");
  IniCase c;
  TimeOpen(c);
  TimeIDListChk(c);
  TimeShutDown(c);
  std::printf("%ld\n", StatusKiB("VmHWM") - before);
  return 0;
}

long PeakGrowthKiB(const IniCase& c, const std::string& logPath) {
  Reset(c);
  std::string self = fs::read_symlink("/proc/self/exe").string();
  std::string cmd = "'" + self + "' --pelto-measure='" + c.exe + "' --pelto-log='" + logPath + "'";
  FILE* p = ::popen(cmd.c_str(), "r");
  if (!p) return -1;
  long kib = -1;
  if (std::fscanf(p, "%ld", &kib) != 1) kib = -1;
  return ::pclose(p) == 0 ? kib : -1;
}

// ---- report -----------------------------------------------------------------

// Median of the repetitions per benchmark name.
class MedianReporter : public benchmark::ConsoleReporter {
 public:
  void ReportRuns(const std::vector<Run>& runs) override {
    for (const Run& r : runs)
      if (r.run_type == Run::RT_Aggregate && r.aggregate_name == "median")
        medians_[r.run_name.function_name] = r.GetAdjustedRealTime() / benchmark::GetTimeUnitMultiplier(r.time_unit);
    ConsoleReporter::ReportRuns(runs);
  }
  double Median(const std::string& name) const {
    auto it = medians_.find(name);
    return it == medians_.end() ? -1 : it->second;
  }

 private:
  std::map<std::string, double> medians_;
};

}  // namespace

int main(int argc, char** argv) {
  Options opt;
  std::string measureExe, measureLog;
  std::vector<char*> args;
  static constexpr text::ToolTexts kTexts{
      "pelto_settings_bench",
      "usage: pelto_settings_bench [--pelto-mib=N] [--pelto-keys=N] [--pelto-scale=N] [--pelto-reps=N]\n"
      "            [--benchmark_...]\n"
      "       pelto_settings_bench --help | --version\n",
      "The settings file on big files against reading and writing it plainly (see\n"
      "bench/README.md); the --benchmark_... flags go to Google Benchmark.\n"};
  auto number = [](int& to) { return [&to](const char* v) { return bench::TakeInt(v, to, 1); }; };
  const int status = bench::ReadOptions(
      argc, argv, kTexts,
      {{"pelto-mib", true, [&](const char* v) { return bench::TakePositive(v, opt.mib); }},
       {"pelto-keys", true, number(opt.keys)},
       {"pelto-scale", true, number(opt.scale)},
       {"pelto-reps", true, number(opt.reps)},
       // The measuring child that the benchmark starts.
       {"pelto-measure", true, [&](const char* v) { return measureExe = v, true; }},
       {"pelto-log", true, [&](const char* v) { return measureLog = v, true; }}},
      &args);
  if (status >= 0) return status;
  if (!measureExe.empty()) return MeasureChild(measureExe, measureLog);
  std::string interleave = "--benchmark_enable_random_interleaving=true";
  args.push_back(interleave.data());
  int benchArgc = static_cast<int>(args.size());
  args.push_back(nullptr);
  benchmark::Initialize(&benchArgc, args.data());
  if (benchmark::ReportUnrecognizedArguments(benchArgc, args.data())) return 2;

  BenchRun run;
  R = &run;
  run.opt = opt;
  std::string tmpl = (fs::temp_directory_path() / "pelto-settings-bench-XXXXXX").string();
  if (!::mkdtemp(tmpl.data())) return 1;
  run.dir = tmpl;
  int rc = 0;
  try {
    // The log: 32,000 messages by the first 10,000 members of the ID list.
    bench::LogSpec shape;
    shape.targetBytes = 8 << 20;
    shape.messages = 32000;
    shape.boards = 48;
    shape.members = std::min(10000, opt.keys);
    shape.seed = opt.seed;
    bench::GenerateLog(run.dir + "/bench.log", shape);
    run.log.LoadLog(run.dir + "/bench.log");

    const auto target = static_cast<std::size_t>(opt.mib * 1048576);
    struct Shape {
      const char* name;
      std::size_t bytes;
      int keys;
      bool shortLines;
    };
    const Shape shapes[] = {{"base", target, opt.keys, false},
                            {"scaled", target * opt.scale, opt.keys * opt.scale, false},
                            {"short", target * opt.scale, 0, true}};
    for (const Shape& s : shapes) {
      IniCase c;
      c.name = s.name;
      fs::create_directories(run.dir + "/" + s.name);
      c.exe = run.dir + "/" + s.name + "/pelto";
      c.ini = c.exe + ".INI";
      c.pristine = MakeIni(s.bytes, std::max(1, s.keys), s.shortLines, opt.seed);
      c.bytes = c.pristine.size();
      c.keys = s.keys;
      c.shortLines = s.shortLines;
      run.cases.push_back(std::move(c));
    }
    for (const IniCase& c : run.cases) {
      std::printf("%s: %.1f MiB%s\n", c.name.c_str(), c.bytes / 1048576.0,
                  c.shortLines ? ", short key lines only" : (", " + std::to_string(c.keys) + " ID-list keys").c_str());
    }

    const std::pair<const char*, CaseFn> fns[] = {
        {"Plain", TimePlain}, {"Open", TimeOpen}, {"IDListChk", TimeIDListChk}, {"ShutDown", TimeShutDown}};
    for (const IniCase& c : run.cases) {
      for (const auto& [name, fn] : fns) {
        if (c.shortLines && fn == TimeIDListChk) continue;
        std::string bm = c.name + "/" + name;
        benchmark::RegisterBenchmark(bm.c_str(), Timed, &c, fn)
            ->UseManualTime()
            ->Unit(benchmark::kMillisecond)
            ->Iterations(2)
            ->Repetitions(opt.reps)
            ->ReportAggregatesOnly(true);
      }
    }
    MedianReporter reporter;
    benchmark::RunSpecifiedBenchmarks(&reporter);

    // The check's result: every stored key once more, the log's handles in.
    Use(run.cases[0]);
    Reset(run.cases[0]);
    TimeIDListChk(run.cases[0]);
    settings::TNetParam after;
    after.Init(kNick);
    const bool ok = static_cast<int>(after.IDList.size()) == run.cases[0].keys &&
                    after.IDList.front().find(" (old)") == std::string::npos;
    std::printf("check: ID list after IDListChk holds %zu keys, first handle replaced: %s\n", after.IDList.size(),
                ok ? "ok" : "FAILED");
    if (!ok) rc = 1;

    std::printf("\n==== summary (medians of %d repetitions) ====\n", opt.reps);
    // "NAME: value (target ...) met|MISSED; detail", as the other benchmarks print.
    auto figure = [](const std::string& name, double value, const char* target, bool met, const std::string& detail) {
      std::printf("%s: %.2f (target %s) %s; %s\n", name.c_str(), value, target, met ? "met" : "MISSED",
                  detail.c_str());
    };
    char detail[160];
    for (const IniCase& c : run.cases) {
      const double plain = reporter.Median(c.name + "/Plain");
      for (const char* name : {"Open", "IDListChk", "ShutDown"}) {
        const double t = reporter.Median(c.name + "/" + name);
        if (t < 0) continue;
        std::snprintf(detail, sizeof detail, "%.1f ms; plain read and write %.1f ms; %.1f MiB", t * 1e3, plain * 1e3,
                      c.bytes / 1048576.0);
        if (c.shortLines && std::string_view(name) == "Open") {
          // Opening a file of short key lines: every line is a record.
          double avg[3] = {0, 0, 0};
          if (::getloadavg(avg, 3) < 1) avg[0] = -1;
          std::printf("%s %s/Plain: %.2f (target <= 2) %s; %s; load average %.1f\n", c.name.c_str(), name, t / plain,
                      t / plain <= 2 ? "MET" : "MISSED", detail, avg[0]);
          continue;
        }
        std::printf("%s %s/Plain: %.2f (no target; %s)\n", c.name.c_str(), name, t / plain, detail);
      }
    }
    // Linear cost: the same ratio to the plain read and write at both sizes.
    const double scale = static_cast<double>(run.cases[1].bytes) / run.cases[0].bytes;
    for (const char* name : {"Open", "IDListChk", "ShutDown"}) {
      const std::string n = std::string("/") + name;
      const double a = reporter.Median("base" + n) / reporter.Median("base/Plain");
      const double b = reporter.Median("scaled" + n) / reporter.Median("scaled/Plain");
      std::snprintf(detail, sizeof detail, "%s/Plain at %.1f times the bytes over %s/Plain at the base size", name,
                    scale, name);
      figure(std::string("Linearity") + name, b / a, "<= 1.5", b / a <= 1.5, detail);
    }
    for (const IniCase& c : run.cases) {
      const long kib = PeakGrowthKiB(c, run.dir + "/bench.log");
      const double times = kib * 1024.0 / static_cast<double>(c.bytes);
      std::snprintf(detail, sizeof detail, "VmHWM growth over Open+IDListChk+ShutDown in a fresh process, %.1f MiB",
                    kib / 1024.0);
      figure(c.name + " PeakMemory/FileSize", times, "<= 8", kib >= 0 && times <= 8, detail);
    }
  } catch (const std::exception& e) {
    std::fprintf(stderr, "pelto_settings_bench: %s\n", e.what());
    rc = 1;
  }
  settings::SetExecutablePath("");
  std::error_code ec;
  fs::remove_all(run.dir, ec);
  benchmark::Shutdown();
  return rc;
}
