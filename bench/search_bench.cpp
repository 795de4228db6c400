// Searching the whole log for a text that stands in a few messages, against
// LoadLog of the same log, both timed in the same run with their
// repetitions interleaved. Not part of ctest; see README.md.
//
//   pelto_search_bench [--size-mib=N] [--reps=N] [--no-pin]
#include <fcntl.h>
#include <sched.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <stdexcept>
#include <string>
#include <vector>

#include "bench_options.h"
#include "bench_util.h"
#include "log_generator.h"
#include "logreader/log_index.h"
#include "logreader/log_search.h"
#include "text/cp932.h"

namespace fs = std::filesystem;
using Clock = std::chrono::steady_clock;

namespace {

// Times three things on one generated log: loading it, searching it for a planted word, and
// running grep for the same word as a yardstick. The main function writes the log to a temporary
// directory, Plant overwrites a few text lines in place, and then each round runs the three cases
// and checks both counts of hits against what was planted. Round 0 is run but not recorded. The
// medians of the rest give the two ratios printed at the end. Median takes its own copy to sort
// and needs at least one value; for 1, 2, 4, 8 it gives 3.
double Median(std::vector<double> v) {
  std::sort(v.begin(), v.end());
  return v.size() % 2 ? v[v.size() / 2] : (v[v.size() / 2 - 1] + v[v.size() / 2]) / 2;
}

// Ends the process with status 1, so callers need no path for going on after a failed check.
[[noreturn]] void Fail(const std::string& what) {
  std::fprintf(stderr, "check failed: %s\n", what.c_str());
  std::exit(1);
}

// Writes the text over the start of a text line of `count` messages spread
// over the log (every message keeps its place in the index: the lines keep
// their lengths and classes). Gives the messages chosen, as board/message.
std::vector<std::pair<int, int>> Plant(logreader::TLogMess& log, const std::string& path, const std::string& word,
                                       int count) {
  std::fstream f(path, std::ios::in | std::ios::out | std::ios::binary);
  std::vector<std::pair<int, int>> chosen;
  for (int i = 0; i < count; ++i) {
    // Steps of 7 boards and 131 messages spread the choice: i = 0, 1, 2 gives boards 1, 8, 15 and
    // messages 17, 148, 279, each wrapped to the number there is.
    int b = (1 + i * 7) % log.BoardCount;
    log.SetBoard(b);
    int m = (i * 131 + 17) % log.Board->Count();
    log.SelectMess(m);
    std::vector<std::string> lines;
    log.GetMessText(lines);
    // Runs along with k as the file position of lines[k]; lines of 30 and 20 bytes move it on by
    // 32 + 22 = 54.
    std::int64_t off = log.Mess->FirstOffset;
    std::size_t k = 0;
    for (; k < lines.size(); ++k) {
      // The first three lines are passed over, and the line must be at least two bytes longer than
      // the word, so the word never reaches the line end.
      if (k >= 3 && lines[k].size() >= word.size() + 2) break;
      off += static_cast<std::int64_t>(lines[k].size()) + 2;  // CR LF
    }
    if (k == lines.size()) Fail("no text line long enough in a chosen message");
    std::string back(lines[k].size(), '\0');
    f.seekg(off);
    f.read(back.data(), static_cast<std::streamsize>(back.size()));
    // Proves the computed offset before anything is overwritten; a failed read leaves zero bytes
    // in `back` and is caught here too.
    if (back != lines[k]) Fail("line offset of a chosen message");
    // A file stream needs a seek between reading and writing, even to the same place.
    f.seekp(off);
    f.write(word.data(), static_cast<std::streamsize>(word.size()));
    chosen.emplace_back(b, m);
  }
  return chosen;
}

extern "C" char** environ;

// Runs `LC_ALL=C grep -c -F word path` and gives the count it printed.
long GrepCount(const std::string& word, const std::string& path) {
  int out[2];
  if (::pipe(out) != 0) Fail("pipe");
  posix_spawn_file_actions_t fa;
  posix_spawn_file_actions_init(&fa);
  // The child writes its standard output into the pipe; the read end is of use to the parent only.
  posix_spawn_file_actions_adddup2(&fa, out[1], 1);
  posix_spawn_file_actions_addclose(&fa, out[0]);
  // The inherited LC_ and LANG variables are dropped, so LC_ALL=C stands alone and grep compares
  // bytes.
  std::vector<std::string> env{"LC_ALL=C"};
  for (char** e = environ; *e; ++e)
    if (std::string(*e).rfind("LC_", 0) != 0 && std::string(*e).rfind("LANG", 0) != 0) env.emplace_back(*e);
  std::vector<char*> envp, argv;
  // The pointers are taken only once env is complete, since a growing vector may move its strings.
  // Both arrays must end with a null pointer.
  for (auto& e : env) envp.push_back(e.data());
  envp.push_back(nullptr);
  std::string a0 = "grep", a1 = "-c", a2 = "-F", a3 = word, a4 = path;
  for (std::string* a : {&a0, &a1, &a2, &a3, &a4}) argv.push_back(a->data());
  argv.push_back(nullptr);
  pid_t pid = 0;
  // posix_spawnp returns the error number itself, so any value but 0 is a failure.
  if (posix_spawnp(&pid, "grep", &fa, nullptr, argv.data(), envp.data()) != 0) Fail("cannot run grep");
  posix_spawn_file_actions_destroy(&fa);
  ::close(out[1]);
  // The loop ends when grep exits, which works only because the parent has closed its own write
  // end. One byte is kept free for the terminator.
  char buf[64];
  ssize_t got = 0, r;
  while ((r = ::read(out[0], buf + got, sizeof buf - 1 - static_cast<std::size_t>(got))) > 0) got += r;
  ::close(out[0]);
  int status = 0;
  ::waitpid(pid, &status, 0);
  buf[got] = '\0';
  // grep -c counts lines, not occurrences, so each planted word must stand on a line of its own.
  // Empty output gives 0.
  return std::atol(buf);
}

}  // namespace

int main(int argc, char** argv) {
  double sizeMiB = 64;
  int reps = 15;
  bool pin = true;
  static constexpr text::ToolTexts kTexts{"pelto_search_bench",
                                          "usage: pelto_search_bench [--size-mib=N] [--reps=N] [--no-pin]\n"
                                          "       pelto_search_bench --help | --version\n",
                                          "Searching the whole main log against LoadLog of it (see bench/README.md).\n"};
  // A status of 0 or more ends the program with it; a negative one means go on. The no-pin handler
  // clears `pin` and returns true.
  const int status = bench::ReadOptions(argc, argv, kTexts,
                                        {{"size-mib", true, [&](const char* v) { return bench::TakePositive(v, sizeMiB); }},
                                         {"reps", true, [&](const char* v) { return bench::TakeInt(v, reps, 1); }},
                                         {"no-pin", false, [&](const char*) { return !(pin = false); }}});
  if (status >= 0) return status;
  if (pin) bench::PinToCurrentCpu();

  std::string tmpl = (fs::temp_directory_path() / "pelto-search-bench-XXXXXX").string();
  // mkdtemp replaces the XXXXXX in place, so tmpl is the directory's real name from here on.
  if (!::mkdtemp(tmpl.data())) throw std::runtime_error("cannot create a temporary directory");
  const std::string path = tmpl + "/main.log";

  // The benchmark's main log (as log_bench.cpp makes it).
  const bench::LogSpec shape = bench::MainLog(sizeMiB);
  const bench::LogInfo info = bench::GenerateLog(path, shape);
  std::printf("log: %.1f MiB, %d messages, %d boards\n", info.bytes / 1048576.0, info.messages, info.boards);

  logreader::TLogMess log;
  // This untimed load gives Plant the boards and offsets it needs. The first case of round 0 loads
  // the file again, now with the planted words.
  log.LoadLog(path);
  const std::string word = "Zq" + text::L("検索語");
  auto planted = Plant(log, path, word, 3);
  // Sorted like the hits below, so that the comparison doesn't depend on the order in which they
  // are found.
  std::sort(planted.begin(), planted.end());

  logreader::TSearchQuery query;  // the search bar's defaults: every field, case of letters ignored
  query.Text = word;
  std::vector<double> loadMs, searchMs, grepMs, ratios;
  // The three cases in a rotating order, so that each sees the machine as
  // the others do.
  for (int r = 0; r < reps + 1; ++r) {  // the first round warms the cache and is not counted
    for (int order = 0; order < 3; ++order) {
      // Round 0 runs 0, 1, 2; round 1 runs 1, 2, 0; round 2 runs 2, 0, 1.
      const int which = (order + r) % 3;
      if (which == 0) {
        auto t0 = Clock::now();
        log.LoadLog(path);
        double ms = std::chrono::duration<double, std::milli>(Clock::now() - t0).count();
        if (r > 0) loadMs.push_back(ms);
      } else if (which == 1) {
        std::vector<std::pair<int, int>> found;
        auto t0 = Clock::now();
        logreader::TLogSearch s(log, query,
                                [&](const logreader::TSearchHit& h) { found.emplace_back(h.BoardIndex, h.MessIndex); });
        s.Run();
        // The clock stops before the sorting and checking, which are not part of the search.
        double ms = std::chrono::duration<double, std::milli>(Clock::now() - t0).count();
        std::sort(found.begin(), found.end());
        if (found != planted) Fail("the search found " + std::to_string(found.size()) + " messages, not the 3 planted");
        if (r > 0) searchMs.push_back(ms);
      } else {
        // The time covers starting grep, reading its output and waiting for its exit.
        auto t0 = Clock::now();
        const long count = GrepCount(word, path);
        double ms = std::chrono::duration<double, std::milli>(Clock::now() - t0).count();
        if (count != 3) Fail("grep counted " + std::to_string(count) + " lines, not the 3 planted");
        if (r > 0) grepMs.push_back(ms);
      }
    }
    // All three cases have run by now, so both back() values belong to this round.
    if (r > 0) ratios.push_back(searchMs.back() / grepMs.back());
  }
  // Sorted only so that front and back are the smallest and largest ratio; the main figure is the
  // quotient of the two medians.
  std::sort(ratios.begin(), ratios.end());
  const double ratio = Median(searchMs) / Median(grepMs);
  const double loadRatio = Median(searchMs) / Median(loadMs);
  double load[3] = {0, 0, 0};
  // A load average of -1 in the output means the system gave none.
  if (::getloadavg(load, 3) < 1) load[0] = -1;
  std::printf("check: the search found the 3 planted messages in every repetition, grep counted 3 lines\n");
  std::printf("Search/Grep: %.2f (target <= 1.2) %s; search %.1f ms, LC_ALL=C grep -c -F %.1f ms; per-repetition ratios "
              "%.2f to %.2f over %d repetitions; load average %.1f\n",
              ratio, ratio <= 1.2 ? "MET" : "MISSED", Median(searchMs), Median(grepMs), ratios.front(), ratios.back(),
              reps, load[0]);
  // A missed target is only printed; the exit status stays 0.
  std::printf("Search/LoadLog: %.2f (target <= 1.5) %s; LoadLog %.1f ms\n", loadRatio, loadRatio <= 1.5 ? "MET" : "MISSED",
              Median(loadMs));
  fs::remove_all(tmpl);
  return 0;
}
