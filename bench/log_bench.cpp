// Speed and memory of the log reader and the ID-list check, each as a ratio
// against a baseline measured in the same run. See bench/README.md.
//
// The program generates its logs into a temporary directory, checks that the
// index finds what the generator wrote, measures peak memory of indexing in
// a fresh child process, runs the Google Benchmark cases, and prints one
// summary line per figure: "NAME: value (target ...)".

#include <benchmark/benchmark.h>
#include <fcntl.h>
#include <malloc.h>
#include <sched.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <functional>
#include <map>
#include <optional>
#include <sstream>
#include <stdexcept>
#include <string>
#include <vector>

#include "bench_options.h"
#include "bench_util.h"
#include "log_generator.h"
#include "logreader/line_class.h"
#include "logreader/log_index.h"
#include "logreader/outline.h"
#include "settings/id_list_check.h"
#include "settings/ini_file.h"
#include "settings/net_param.h"
#include "text/cp932.h"
#include "text/errors.h"

namespace {

namespace fs = std::filesystem;
using logreader::TLogMess;
using Clock = std::chrono::steady_clock;

struct Options {
  double sizeMiB = 64;
  int messages = 32000;
  int boards = 48;
  int bigBoard = 6000;
  int members = 10000;
  int treeBig = 20000;
  int treeSmall = 5000;
  int reps = 5;
  double minTime = 0.3;
  std::uint64_t seed = 1995;
  std::string dir;  // where the logs go; a fresh temporary directory when empty
  bool keep = false;
  bool pin = true;  // keep the process on the core it starts on
  std::string measureLoad;  // child mode: measure LoadLog of this file and exit
  int tiny = 1000000;       // messages of the tiny-message board (0: not measured)
  std::string measureTiny;  // child mode: heap of the index and the tree of this file
};

constexpr text::ToolTexts kTexts{
    "pelto_bench",
    "usage: pelto_bench [--pelto-size-mib=N] [--pelto-messages=N] [--pelto-boards=N]\n"
    "            [--pelto-big-board=N] [--pelto-members=N] [--pelto-tree-big=N]\n"
    "            [--pelto-tree-small=N] [--pelto-reps=N] [--pelto-min-time=S]\n"
    "            [--pelto-seed=N] [--pelto-tiny=N] [--pelto-dir=DIR] [--pelto-keep]\n"
    "            [--pelto-no-pin] [--benchmark_...]\n"
    "       pelto_bench --help | --version\n",
    "The log index, tree and settings benchmarks (see bench/README.md); the\n"
    "--benchmark_... flags go to Google Benchmark.\n"};

// Reads the program's own options; Google Benchmark's flags stay in argv.
Options ParseOptions(int& argc, char** argv) {
  Options o;
  auto number = [](int& to, int least) { return [&to, least](const char* v) { return bench::TakeInt(v, to, least); }; };
  auto path = [](std::string& to) { return [&to](const char* v) { return to = v, true; }; };
  std::vector<char*> rest;
  const int status = bench::ReadOptions(
      argc, argv, kTexts,
      {{"pelto-size-mib", true, [&](const char* v) { return bench::TakePositive(v, o.sizeMiB); }},
       {"pelto-messages", true, number(o.messages, 0)},
       {"pelto-boards", true, number(o.boards, 1)},
       {"pelto-big-board", true, number(o.bigBoard, 0)},
       {"pelto-members", true, number(o.members, 1)},
       {"pelto-tree-big", true, number(o.treeBig, 0)},
       {"pelto-tree-small", true, number(o.treeSmall, 0)},
       {"pelto-reps", true, number(o.reps, 1)},
       {"pelto-min-time", true, [&](const char* v) { return bench::TakePositive(v, o.minTime); }},
       {"pelto-seed", true,
        [&](const char* v) {
          unsigned long long n = 0;
          return bench::TakeUint64(v, n) && (o.seed = n, true);
        }},
       {"pelto-dir", true, path(o.dir)},
       {"pelto-measure-load", true, path(o.measureLoad)},
       {"pelto-tiny", true, number(o.tiny, 0)},
       {"pelto-measure-tiny", true, path(o.measureTiny)},
       {"pelto-keep", false, [&](const char*) { return o.keep = true; }},
       {"pelto-no-pin", false, [&](const char*) { return !(o.pin = false); }},
       {"pelto-help", false, [](const char*) { std::exit(text::PrintHelp(kTexts)); return true; }}},
      &rest);
  if (status >= 0) std::exit(status);
  argc = static_cast<int>(rest.size());
  for (int i = 0; i < argc; ++i) argv[i] = rest[i];
  argv[argc] = nullptr;
  return o;
}

// ---- baseline: a plain line count ------------------------------------------

// The plain count: every byte compared. CountLinesMemchr: the same count
// with memchr jumping from CR to CR, shown beside it for comparison.
std::int64_t CountLines(const std::string& path, bool useMemchr = false) {
  int fd = ::open(path.c_str(), O_RDONLY);
  if (fd < 0) throw std::runtime_error("cannot open " + path + ": " + std::strerror(errno));
  static std::vector<char> buf(1 << 20);
  std::int64_t lines = 0;
  while (true) {
    ssize_t n = ::read(fd, buf.data(), buf.size());
    if (n < 0 && errno == EINTR) continue;
    if (n < 0) { ::close(fd); throw std::runtime_error("cannot read " + path); }
    if (n == 0) break;
    if (!useMemchr) {
      lines += std::count(buf.data(), buf.data() + n, '\r');
    } else {
      const char* p = buf.data();
      const char* end = p + n;
      while ((p = static_cast<const char*>(std::memchr(p, '\r', static_cast<std::size_t>(end - p))))) {
        ++lines;
        ++p;
      }
    }
  }
  ::close(fd);
  return lines;
}

// ---- memory: /proc/self/status -----------------------------------------------

using bench::ResetPeak;
using bench::StatusKiB;

std::string Utf8(const std::string& cp932) { return text::Cp932ToUtf8(cp932); }

// Child mode: index the file once, report what it cost, exit.
int MeasureLoad(const std::string& path) {
  bool reset = ResetPeak();
  long rssBefore = StatusKiB("VmRSS");
  long hwmBefore = StatusKiB("VmHWM");
  long anonBefore = StatusKiB("RssAnon");
  try {
    TLogMess log;
    log.LoadLog(path);
    long hwmAfter = StatusKiB("VmHWM");
    long anonAfter = StatusKiB("RssAnon");
    long base = reset ? hwmBefore : rssBefore;
    std::printf("peak_growth_kib %ld\nanon_growth_kib %ld\npeak_reset %d\nmessages %d\n", hwmAfter - base,
                anonAfter - anonBefore, reset ? 1 : 0, static_cast<int>(log.MessCount));
  } catch (const text::PeltoError& e) {
    std::fprintf(stderr, "LoadLog failed: %s\n", Utf8(e.Message()).c_str());
    return 1;
  }
  return 0;
}

// Bytes the heap holds (small blocks and the big ones mapped on their own).
std::size_t HeapBytes() {
  const struct mallinfo2 m = ::mallinfo2();
  return m.uordblks + m.hblkhd;
}

// Child mode: the heap that the index of the file and the tree of its first
// board hold, per message.
int MeasureTiny(const std::string& path) {
  try {
    TLogMess log;  // its read buffer is not counted
    logreader::TOutline tree;
    const std::size_t before = HeapBytes();
    log.LoadLog(path);
    const std::size_t indexed = HeapBytes();
    log.SetTree(tree, true, true);
    const std::size_t treed = HeapBytes();
    std::printf("index_bytes %zu\ntree_bytes %zu\nmessages %d\nboard %d\nmess_tag %zu\n", indexed - before,
                treed - indexed, static_cast<int>(log.MessCount), log.Board ? log.Board->Count() : 0,
                sizeof(logreader::TMessTag));
  } catch (const text::PeltoError& e) {
    std::fprintf(stderr, "LoadLog failed: %s\n", Utf8(e.Message()).c_str());
    return 1;
  }
  return 0;
}

// A log of one board of `count` minimal messages: header, section and title
// line with one-byte sender, handle and title, no text.
void WriteTinyBoard(const std::string& path, int count) {
  std::string s;
  s.reserve(static_cast<std::size_t>(count) * 56);
  char head[64];
  for (int i = 0; i < count; ++i) {
    std::snprintf(head, sizeof head, "Message  #%4d  from: A h\r\n", i % 9999 + 1);
    s += head;
    s += " Section  1 b\r\nTitlet\r\n";
  }
  std::ofstream out(path, std::ios::binary | std::ios::trunc);
  out.write(s.data(), static_cast<std::streamsize>(s.size()));
  if (!out) throw std::runtime_error("cannot write " + path);
}

struct MemoryFigure {
  double peakMiB = -1, anonMiB = -1;
  bool peakReset = false;
};

// Runs this program again with the option, so that nothing else has grown
// its heap, and gives the "key value" lines it prints.
std::optional<std::map<std::string, long>> RunChild(const std::string& option) {
  int fds[2];
  if (::pipe(fds) != 0) return std::nullopt;
  pid_t pid = ::fork();
  if (pid < 0) return std::nullopt;
  if (pid == 0) {
    ::dup2(fds[1], 1);
    ::close(fds[0]);
    ::close(fds[1]);
    std::string arg = option;
    char* const args[] = {const_cast<char*>("pelto_bench"), arg.data(), nullptr};
    ::execv("/proc/self/exe", args);
    ::_exit(127);
  }
  ::close(fds[1]);
  std::string out;
  char buf[512];
  ssize_t n;
  while ((n = ::read(fds[0], buf, sizeof buf)) > 0 || (n < 0 && errno == EINTR))
    if (n > 0) out.append(buf, static_cast<std::size_t>(n));
  ::close(fds[0]);
  int status = 0;
  ::waitpid(pid, &status, 0);
  if (!WIFEXITED(status) || WEXITSTATUS(status) != 0) return std::nullopt;
  std::istringstream in(out);
  std::string key;
  long value;
  std::map<std::string, long> values;
  while (in >> key >> value) values[key] = value;
  return values;
}

std::optional<MemoryFigure> MeasureLoadInChild(const std::string& path) {
  auto v = RunChild("--pelto-measure-load=" + path);
  if (!v) return std::nullopt;
  MemoryFigure m;
  m.peakMiB = (*v)["peak_growth_kib"] / 1024.0;
  m.anonMiB = (*v)["anon_growth_kib"] / 1024.0;
  m.peakReset = (*v)["peak_reset"] != 0;
  return m;
}

// ---- fixtures ----------------------------------------------------------------

struct Fixture {
  Options opt;
  std::string dir;
  std::string mainLog, treeBigLog, treeSmallLog;
  bench::LogInfo mainInfo, treeBigInfo, treeSmallInfo;
  TLogMess loadTarget;  // LoadLog runs on this one, again and again
  TLogMess main;        // the main log, indexed once: retrieval and the ID-list check
  TLogMess treeBig, treeSmall;
  int mainBigBoardIndex = -1, treeBigIndex = -1, treeSmallIndex = -1;
  int firstBoard = 0, firstMess = 0, lastBoard = 0, lastMess = 0;
  std::string iniPath, iniText;
  std::string nick = "BENCH";
  int failures = 0;
};

Fixture* F = nullptr;

void Check(bool ok, const std::string& what) {
  std::printf("check: %s: %s\n", what.c_str(), ok ? "ok" : "FAILED");
  if (!ok) ++F->failures;
}

int BoardIndexOf(const TLogMess& log, int boardNo) {
  for (std::size_t i = 0; i < log.Boards.size(); ++i)
    if (log.Boards[i]->BoardNo == boardNo) return static_cast<int>(i);
  return -1;
}

void ShowMessage(TLogMess& log, int board, int mess, std::vector<std::string>& lines) {
  log.SetBoard(board);
  log.SelectMess(mess);
  lines.clear();
  log.GetMessText(lines);
}

void Prepare(Fixture& f) {
  const Options& o = f.opt;
  if (o.dir.empty()) {
    std::string tmpl = (fs::temp_directory_path() / "pelto-bench-XXXXXX").string();
    if (!::mkdtemp(tmpl.data())) throw std::runtime_error("cannot create a temporary directory");
    f.dir = tmpl;
  } else {
    f.dir = o.dir;
    fs::create_directories(f.dir);
  }
  f.mainLog = f.dir + "/main.log";
  f.treeBigLog = f.dir + "/tree_big.log";
  f.treeSmallLog = f.dir + "/tree_small.log";

  auto t0 = Clock::now();
  bench::LogSpec shape;
  shape.targetBytes = static_cast<std::int64_t>(o.sizeMiB * 1024 * 1024);
  shape.messages = o.messages;
  shape.boards = o.boards;
  shape.bigBoardMessages = o.bigBoard;
  shape.members = o.members;
  shape.seed = o.seed;
  f.mainInfo = bench::GenerateLog(f.mainLog, shape);

  // The tree logs: one board each, the same reply pattern, little text.
  bench::LogSpec tree = shape;
  tree.targetBytes = 0;
  tree.boards = 1;
  tree.mails = 0;
  tree.messages = tree.bigBoardMessages = o.treeBig;
  f.treeBigInfo = bench::GenerateLog(f.treeBigLog, tree);
  tree.messages = tree.bigBoardMessages = o.treeSmall;
  f.treeSmallInfo = bench::GenerateLog(f.treeSmallLog, tree);
  double genSec = std::chrono::duration<double>(Clock::now() - t0).count();

  const bench::LogInfo& mi = f.mainInfo;
  std::printf("generated in %.1f s under %s\n", genSec, f.dir.c_str());
  std::printf("main log: %.1f MiB, %lld lines, %d messages (%d mails, %d replies), %d boards, "
              "big board %d with %d messages, %d senders\n",
              mi.bytes / 1048576.0, static_cast<long long>(mi.lines), mi.messages, mi.mails, mi.replies, mi.boards,
              mi.bigBoardNo, mi.bigBoardMessages, mi.senders);
  std::printf("tree logs: %d and %d messages in one board (%d and %d replies)\n", f.treeBigInfo.messages,
              f.treeSmallInfo.messages, f.treeBigInfo.replies, f.treeSmallInfo.replies);

  // Index each log once and see that the index holds what was written.
  f.main.LoadLog(f.mainLog);
  f.treeBig.LoadLog(f.treeBigLog);
  f.treeSmall.LoadLog(f.treeSmallLog);
  Check(f.main.MessCount == mi.messages && f.main.MailCount == mi.mails,
        "main log: MessCount " + std::to_string(f.main.MessCount) + ", MailCount " +
            std::to_string(f.main.MailCount));
  Check(f.main.BoardCount == mi.boards && static_cast<int>(f.main.Boards.size()) == mi.boards,
        "main log: BoardCount " + std::to_string(f.main.BoardCount));
  bool perBoard = true;
  for (const auto& b : f.main.Boards)
    if (b->BoardNo < 0 || b->BoardNo > 99 || b->Count() != mi.boardMessages[static_cast<std::size_t>(b->BoardNo)])
      perBoard = false;
  Check(perBoard, "main log: messages per board");
  std::vector<std::string> expectList;
  for (int no = 1; no <= o.boards; ++no) expectList.push_back(mi.boardNames[static_cast<std::size_t>(no)]);
  Check(f.main.NewBoardList == expectList,
        "main log: board list of the date scan (" + std::to_string(f.main.NewBoardList.size()) + " entries)");
  Check(f.main.FreePost, "main log: free-post board found");
  f.mainBigBoardIndex = BoardIndexOf(f.main, mi.bigBoardNo);
  f.treeBigIndex = BoardIndexOf(f.treeBig, 1);
  f.treeSmallIndex = BoardIndexOf(f.treeSmall, 1);
  Check(f.treeBigIndex >= 0 && f.treeBig.Boards[f.treeBigIndex]->Count() == o.treeBig,
        "tree log: board of " + std::to_string(o.treeBig));
  Check(f.treeSmallIndex >= 0 && f.treeSmall.Boards[f.treeSmallIndex]->Count() == o.treeSmall,
        "tree log: board of " + std::to_string(o.treeSmall));

  // The first and the last message of the file, wherever their boards sort.
  std::int64_t minLine = INT64_MAX, maxLine = -1;
  for (std::size_t b = 0; b < f.main.Boards.size(); ++b) {
    const auto& ms = f.main.Boards[b]->Messes;
    for (std::size_t m = 0; m < ms.size(); ++m) {
      if (ms[m].FirstLine < minLine) minLine = ms[m].FirstLine, f.firstBoard = static_cast<int>(b), f.firstMess = static_cast<int>(m);
      if (ms[m].FirstLine > maxLine) maxLine = ms[m].FirstLine, f.lastBoard = static_cast<int>(b), f.lastMess = static_cast<int>(m);
    }
  }
  std::vector<std::string> a, b, c;
  ShowMessage(f.main, f.firstBoard, f.firstMess, a);
  ShowMessage(f.main, f.lastBoard, f.lastMess, b);
  ShowMessage(f.main, f.firstBoard, f.firstMess, c);
  auto isHeader = [](const std::vector<std::string>& v) {
    return !v.empty() && (logreader::ClassifyLine(v[0]) == logreader::lcMessHead ||
                          logreader::ClassifyLine(v[0]) == logreader::lcMailHead);
  };
  const auto& lastTag = f.main.Boards[f.lastBoard]->Messes[f.lastMess];
  Check(isHeader(a) && isHeader(b) && a == c &&
            static_cast<int>(b.size()) == lastTag.LastLine - lastTag.FirstLine,
        "main log: first and last message read back from their header lines");

  // Settings beside a pretend executable: a network whose ID list holds every member.
  std::string exeDir = f.dir + "/exe";
  fs::create_directories(exeDir);
  settings::SetExecutablePath(exeDir + "/pelto");
  f.iniPath = settings::IniFileName();
  std::string ini = "[BBSList]\r\n" + f.nick + "=Bench Net\r\n[" + f.nick + "]\r\nLogDir=" + f.dir +
                    "\r\nLogFile=*.log\r\nINYOU=>\r\nSigNames=0\r\n[" + f.nick + "_IDList]\r\n";
  for (const bench::Member& m : bench::Members(o.members, o.seed)) ini += m.ID + "=" + m.Handle + "\r\n";
  f.iniText = std::move(ini);
}

void WriteIni(const Fixture& f) {
  std::ofstream out(f.iniPath, std::ios::binary | std::ios::trunc);
  out.write(f.iniText.data(), static_cast<std::streamsize>(f.iniText.size()));
  if (!out) throw std::runtime_error("cannot write " + f.iniPath);
}

// ---- benchmark cases ---------------------------------------------------------

void BM_LineCount(benchmark::State& state) {
  std::int64_t lines = 0;
  for (auto _ : state) benchmark::DoNotOptimize(lines = CountLines(F->mainLog));
  state.counters["lines"] = static_cast<double>(lines);
  state.SetBytesProcessed(state.iterations() * F->mainInfo.bytes);
}

void BM_LineCountMemchr(benchmark::State& state) {
  std::int64_t lines = 0;
  for (auto _ : state) benchmark::DoNotOptimize(lines = CountLines(F->mainLog, true));
  state.counters["lines"] = static_cast<double>(lines);
  state.SetBytesProcessed(state.iterations() * F->mainInfo.bytes);
}

void BM_LoadLog(benchmark::State& state) {
  for (auto _ : state) {
    F->loadTarget.LoadLog(F->mainLog);
    benchmark::DoNotOptimize(F->loadTarget.MessCount);
  }
  state.counters["messages"] = F->loadTarget.MessCount;
  state.SetBytesProcessed(state.iterations() * F->mainInfo.bytes);
}

// The same with a progress callback set, as the window sets one.
void BM_LoadLogProgress(benchmark::State& state) {
  std::uint64_t calls = 0, last = 0;
  F->loadTarget.Progress = [&](std::uint64_t done, std::uint64_t) {
    ++calls;
    last = done;
  };
  for (auto _ : state) {
    F->loadTarget.LoadLog(F->mainLog);
    benchmark::DoNotOptimize(F->loadTarget.MessCount);
  }
  F->loadTarget.Progress = nullptr;
  benchmark::DoNotOptimize(last);
  state.counters["calls"] = static_cast<double>(calls) / static_cast<double>(state.iterations());
  state.SetBytesProcessed(state.iterations() * F->mainInfo.bytes);
}

// Shows message `from` (not timed), then message `to` (timed).
void ShowAfter(benchmark::State& state, int fromBoard, int fromMess, int toBoard, int toMess) {
  std::vector<std::string> lines;
  lines.reserve(256);
  for (auto _ : state) {
    ShowMessage(F->main, fromBoard, fromMess, lines);
    auto t0 = Clock::now();
    ShowMessage(F->main, toBoard, toMess, lines);
    auto t1 = Clock::now();
    benchmark::DoNotOptimize(lines.data());
    state.SetIterationTime(std::chrono::duration<double>(t1 - t0).count());
  }
  state.counters["lines"] = static_cast<double>(lines.size());
}

void BM_ShowLastAfterFirst(benchmark::State& state) {
  ShowAfter(state, F->firstBoard, F->firstMess, F->lastBoard, F->lastMess);
}

void BM_ShowFirstAfterLast(benchmark::State& state) {
  ShowAfter(state, F->lastBoard, F->lastMess, F->firstBoard, F->firstMess);
}

void SetTreeOf(benchmark::State& state, TLogMess& log, int boardIndex) {
  log.SetBoard(boardIndex);
  logreader::TOutline tree;
  for (auto _ : state) {
    log.SetTree(tree, true, true);
    benchmark::DoNotOptimize(tree.Count());
  }
  state.counters["items"] = tree.Count();
}

void BM_SetTreeBig(benchmark::State& state) { SetTreeOf(state, F->treeBig, F->treeBigIndex); }
void BM_SetTreeSmall(benchmark::State& state) { SetTreeOf(state, F->treeSmall, F->treeSmallIndex); }

void BM_IDListChk(benchmark::State& state) {
  for (auto _ : state) {
    WriteIni(*F);  // every run starts from the same 10,000-key list
    settings::TNetParam net;
    net.Init(F->nick);
    auto t0 = Clock::now();
    settings::IDListChk(F->main, net);
    auto t1 = Clock::now();
    benchmark::DoNotOptimize(net.IDList.size());
    state.SetIterationTime(std::chrono::duration<double>(t1 - t0).count());
  }
}

// Collects the time of every repetition so that the summary can take medians.
class CollectingReporter : public benchmark::ConsoleReporter {
 public:
  CollectingReporter()
      : ConsoleReporter(::isatty(1) ? OO_ColorTabular : OO_Tabular) {}
  void ReportRuns(const std::vector<Run>& runs) override {
    for (const Run& r : runs)
      if (r.run_type == Run::RT_Iteration && !r.error_occurred)
        times_[r.run_name.function_name].push_back(r.GetAdjustedRealTime() /
                                                   benchmark::GetTimeUnitMultiplier(r.time_unit));
    ConsoleReporter::ReportRuns(runs);
  }
  // Median seconds per iteration, when the case ran.
  std::optional<double> Median(const std::string& name) const {
    auto it = times_.find(name);
    if (it == times_.end() || it->second.empty()) return std::nullopt;
    std::vector<double> v = it->second;
    std::sort(v.begin(), v.end());
    std::size_t n = v.size();
    return n % 2 ? v[n / 2] : (v[n / 2 - 1] + v[n / 2]) / 2;
  }

 private:
  std::map<std::string, std::vector<double>> times_;
};

std::string Ms(double s) {
  char buf[64];
  if (s < 1e-3) std::snprintf(buf, sizeof buf, "%.1f us", s * 1e6);
  else std::snprintf(buf, sizeof buf, "%.1f ms", s * 1e3);
  return buf;
}

void Figure(const char* name, std::optional<double> value, const char* fmt, const char* target, bool met,
            const std::string& detail) {
  if (!value) {
    std::printf("%s: n/a (target %s) not measured\n", name, target);
    return;
  }
  char v[64];
  std::snprintf(v, sizeof v, fmt, *value);
  std::printf("%s: %s (target %s) %s; %s\n", name, v, target, met ? "met" : "MISSED", detail.c_str());
}

std::optional<double> Ratio(std::optional<double> a, std::optional<double> b) {
  if (!a || !b || *b <= 0) return std::nullopt;
  return *a / *b;
}

}  // namespace

int main(int argc, char** argv) {
  Options opt = ParseOptions(argc, argv);
  if (!opt.measureLoad.empty()) return MeasureLoad(opt.measureLoad);
  if (!opt.measureTiny.empty()) return MeasureTiny(opt.measureTiny);

  // Each ratio compares cases run one after the other, so a drift in the
  // machine's speed (other tenants, frequency) between them would show in
  // it: the repetitions of all cases are interleaved at random (Google
  // Benchmark's own remedy for run-to-run variance) unless the command line
  // says otherwise, and the process stays on one core, so that no case
  // starts on a core whose caches another one filled.
  std::vector<char*> args(argv, argv + argc);
  std::string interleave = "--benchmark_enable_random_interleaving=true";
  bool interleaveGiven = false;
  for (char* a : args) interleaveGiven |= std::strncmp(a, "--benchmark_enable_random_interleaving", 38) == 0;
  if (!interleaveGiven) args.push_back(interleave.data());
  int benchArgc = static_cast<int>(args.size());
  args.push_back(nullptr);
  benchmark::Initialize(&benchArgc, args.data());
  if (benchmark::ReportUnrecognizedArguments(benchArgc, args.data())) return 2;
  if (opt.pin && !bench::PinToCurrentCpu()) std::printf("not pinned: %s\n", std::strerror(errno));

  auto fixture = std::make_unique<Fixture>();
  F = fixture.get();
  F->opt = opt;
  int rc = 0;
  try {
    Prepare(*F);

    // Warm the page cache and both code paths before anything is timed.
    CountLines(F->mainLog);
    F->loadTarget.LoadLog(F->mainLog);
    CountLines(F->mainLog);

    std::vector<MemoryFigure> mem;
    for (int i = 0; i < 3; ++i)
      if (auto m = MeasureLoadInChild(F->mainLog)) mem.push_back(*m);

    // The heap of the index and of the core's tree for one board of many
    // tiny messages (the log is written, measured and removed here).
    std::optional<std::map<std::string, long>> tiny;
    if (opt.tiny > 0) {
      const std::string tinyLog = F->dir + "/tiny.log";
      WriteTinyBoard(tinyLog, opt.tiny);
      tiny = RunChild("--pelto-measure-tiny=" + tinyLog);
      std::error_code ec;
      fs::remove(tinyLog, ec);
      if (tiny) Check((*tiny)["board"] == opt.tiny, "tiny log: one board of " + std::to_string(opt.tiny) + " messages");
    }

    auto reg = [&](const char* name, void (*fn)(benchmark::State&), benchmark::TimeUnit unit, bool manual,
                   int iterations = 0) {
      auto* b = benchmark::RegisterBenchmark(name, fn);
      b->Unit(unit)->Repetitions(opt.reps);
      if (iterations > 0) b->Iterations(iterations);
      else b->MinTime(opt.minTime);
      if (manual) b->UseManualTime();
    };
    reg("LineCount", BM_LineCount, benchmark::kMillisecond, false);
    reg("LineCountMemchr", BM_LineCountMemchr, benchmark::kMillisecond, false);
    reg("LoadLog", BM_LoadLog, benchmark::kMillisecond, false);
    reg("LoadLogProgress", BM_LoadLogProgress, benchmark::kMillisecond, false);
    reg("ShowLastAfterFirst", BM_ShowLastAfterFirst, benchmark::kMicrosecond, true);
    reg("ShowFirstAfterLast", BM_ShowFirstAfterLast, benchmark::kMicrosecond, true);
    reg("SetTreeBig", BM_SetTreeBig, benchmark::kMillisecond, false);
    reg("SetTreeSmall", BM_SetTreeSmall, benchmark::kMillisecond, false);
    // Each run needs a fresh settings file (not timed): a fixed count of runs
    // keeps that untimed work bounded however fast the check is.
    reg("IDListChk", BM_IDListChk, benchmark::kMillisecond, true, 3);

    CollectingReporter reporter;
    benchmark::RunSpecifiedBenchmarks(&reporter);

    auto lineCount = reporter.Median("LineCount");
    auto lineCountMemchr = reporter.Median("LineCountMemchr");
    auto load = reporter.Median("LoadLog");
    auto loadProgress = reporter.Median("LoadLogProgress");
    auto showLast = reporter.Median("ShowLastAfterFirst");
    auto showFirst = reporter.Median("ShowFirstAfterLast");
    auto treeBig = reporter.Median("SetTreeBig");
    auto treeSmall = reporter.Median("SetTreeSmall");
    auto idList = reporter.Median("IDListChk");

    // Sanity of the ID-list check's result (after the last timed run): the
    // section of the file holds every member once, since all of them were
    // listed already and the log's senders are the same members.
    if (idList) {
      std::ifstream in(F->iniPath, std::ios::binary);
      std::string all((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
      std::size_t at = all.find("[" + F->nick + "_IDList]\r\n");
      std::size_t keys = 0;
      if (at != std::string::npos) {
        std::istringstream lines(all.substr(at));
        std::string line;
        std::getline(lines, line);
        while (std::getline(lines, line) && !line.empty() && line[0] != '[')
          if (line.find('=') != std::string::npos) ++keys;
      }
      Check(keys == static_cast<std::size_t>(opt.members),
            "ID list section after IDListChk holds " + std::to_string(keys) + " keys");
    }

    const bench::LogInfo& mi = F->mainInfo;
    std::printf("\n==== summary (medians of %d repetitions; log %.1f MiB, %d messages, %d boards) ====\n", opt.reps,
                mi.bytes / 1048576.0, mi.messages, mi.boards);
    auto r1 = Ratio(load, lineCount);
    Figure("LoadLog/LineCount", r1, "%.2f", "<= 2.0", r1 && *r1 <= 2.0,
           "LoadLog " + (load ? Ms(*load) : "n/a") + ", line count " + (lineCount ? Ms(*lineCount) : "n/a"));
    auto rm = Ratio(load, lineCountMemchr);
    Figure("LoadLog/LineCountMemchr", rm, "%.2f", "<= 1.2", rm && *rm <= 1.2,
           "the same count with memchr, " + (lineCountMemchr ? Ms(*lineCountMemchr) : "n/a"));
    if (auto r = Ratio(loadProgress, load))
      std::printf("LoadLogProgress/LoadLog: %.2f (no target; LoadLog with a progress callback, %s)\n", *r,
                  Ms(*loadProgress).c_str());
    auto r2 = Ratio(showLast, load);
    Figure("ShowLastAfterFirst/LoadLog", r2, "%.6f", "<= 0.001", r2 && *r2 <= 0.001,
           "show " + (showLast ? Ms(*showLast) : "n/a"));
    auto r3 = Ratio(showFirst, load);
    Figure("ShowFirstAfterLast/LoadLog", r3, "%.6f", "<= 0.001", r3 && *r3 <= 0.001,
           "show " + (showFirst ? Ms(*showFirst) : "n/a"));
    auto r4 = Ratio(treeBig, treeSmall);
    std::string treeName = "SetTree" + std::to_string(opt.treeBig) + "/SetTree" + std::to_string(opt.treeSmall);
    Figure(treeName.c_str(), r4, "%.2f", "<= 6", r4 && *r4 <= 6,
           "SetTree " + (treeBig ? Ms(*treeBig) : "n/a") + " and " + (treeSmall ? Ms(*treeSmall) : "n/a"));
    std::optional<double> peak, anon;
    bool reset = true;
    if (!mem.empty()) {
      std::vector<double> p, a;
      for (const auto& m : mem) p.push_back(m.peakMiB), a.push_back(m.anonMiB), reset = reset && m.peakReset;
      std::sort(p.begin(), p.end());
      std::sort(a.begin(), a.end());
      peak = p[p.size() / 2];
      anon = a[a.size() / 2];
    }
    char detail[160];
    std::snprintf(detail, sizeof detail, "VmHWM growth around LoadLog in a fresh process%s; anonymous RSS kept %.1f MiB",
                  reset ? "" : " (peak reset unavailable: growth over VmRSS)", anon ? *anon : -1.0);
    Figure("LoadLogPeakMemoryMiB", peak, "%.1f", "< 32", peak && *peak < 32, detail);
    auto r5 = Ratio(idList, load);
    Figure("IDListChk/LoadLog", r5, "%.3f", "< 1", r5 && *r5 < 1,
           "IDListChk " + (idList ? Ms(*idList) : "n/a") + " with " + std::to_string(opt.members) +
               " members in the ID list and " + std::to_string(mi.messages) + " messages");
    if (tiny && (*tiny)["messages"] > 0) {
      const double n = static_cast<double>((*tiny)["messages"]);
      const double index = (*tiny)["index_bytes"] / n, tree = (*tiny)["tree_bytes"] / n;
      char detail[200];
      std::snprintf(detail, sizeof detail,
                    "heap per message for one board of %ld tiny messages: index %.1f (TMessTag %ld bytes), "
                    "core outline after SetTree %.1f",
                    (*tiny)["messages"], index, (*tiny)["mess_tag"], tree);
      std::printf("IndexBytesPerMessage: %.1f (no target of its own); %s\n", index, detail);
      Figure("IndexAndTreeBytesPerMessage", index + tree, "%.1f", "<= 200", index + tree <= 200,
             "the window's own tree items not included");
    }
    if (F->failures) std::printf("%d check(s) FAILED: the figures above may not mean what they say\n", F->failures);
    rc = F->failures ? 1 : 0;
  } catch (const text::PeltoError& e) {
    std::fprintf(stderr, "pelto_bench: %s\n", Utf8(e.Message()).c_str());
    rc = 1;
  } catch (const std::exception& e) {
    std::fprintf(stderr, "pelto_bench: %s\n", e.what());
    rc = 1;
  }
  if (!opt.keep && opt.dir.empty() && !F->dir.empty()) {
    std::error_code ec;
    fs::remove_all(F->dir, ec);
  }
  benchmark::Shutdown();
  return rc;
}
