// The library over a generated network of logs, against baselines timed in
// the same run: the first index of the whole collection against LoadLog of
// the same logs (target at most 3x), a search for a rare word (at most
// 50 ms and at most 0.1x grep -F over the same logs) and the database's
// size (at most 2x the logs'). Not part of ctest; see README.md.
//
//   pelto_library_bench [--size-mib=N] [--logs=N] [--reps=N]
//
// The logs: N generated logs of about SIZE/N MiB each (different seeds), and
// one more that reads two of them again (the messages it holds are the same
// messages), with a rare word planted in two messages.
#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "bench_options.h"
#include "bench_util.h"
#include "library/library.h"
#include "log_generator.h"
#include "logreader/log_index.h"
#include "text/cp932.h"

namespace fs = std::filesystem;

namespace {

const text::ToolTexts kTexts = {
    "pelto_library_bench", "usage: pelto_library_bench [--size-mib=N] [--logs=N] [--reps=N]\n",
    "\nIndexes a generated network of logs into the library and searches it, against\n"
    "LoadLog and grep -F over the same logs, and prints MET or MISSED per target.\n"
    "  --size-mib=N  the logs' size in all (default 48)\n"
    "  --logs=N      generated logs (default 6), and one more that reads two again\n"
    "  --reps=N      repetitions of the timed searches and baselines (default 5)\n"};

std::string ReadAll(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  return std::string(std::istreambuf_iterator<char>(in), {});
}

// A board message holding the word, in the generator's header form.
std::string Planted(int no, const std::string& word) {
  return "Message  #" + std::to_string(9000 + no) + "  96/07/0" + std::to_string(no) +
         " 12:00  from: RARE0001 rare\r\n Section 07: planted\r\nTitle" + text::L("珍しい題") + "\r\n" +
         text::L("本文に ") + word + text::L(" が一度だけ出る") + "\r\n\r\n";
}

void Report(const char* what, double value, double target, const char* unit) {
  std::printf("%-44s %10.3f %-6s (target <= %g) %s\n", what, value, unit, target, value <= target ? "MET" : "MISSED");
}

}  // namespace

int main(int argc, char** argv) {
  int sizeMiB = 48, logs = 6, reps = 5;
  if (const int status = bench::ReadOptions(argc, argv, kTexts,
                                            {{"size-mib", true, [&](const char* v) { return bench::TakeInt(v, sizeMiB, 1); }},
                                             {"logs", true, [&](const char* v) { return bench::TakeInt(v, logs, 2); }},
                                             {"reps", true, [&](const char* v) { return bench::TakeInt(v, reps, 1); }}});
      status >= 0)
    return status;

  const fs::path dir = fs::temp_directory_path() / ("pelto_library_bench." + std::to_string(::getpid()));
  fs::create_directories(dir / "logs");
  struct Cleanup {
    fs::path d;
    ~Cleanup() {
      std::error_code ec;
      fs::remove_all(d, ec);
    }
  } cleanup{dir};

  // The logs.
  std::vector<std::string> paths;
  std::int64_t totalBytes = 0, messages = 0;
  for (int i = 0; i < logs; ++i) {
    bench::LogSpec spec = bench::MainLog(static_cast<double>(sizeMiB) / (logs + 1));
    spec.messages = std::max(1000, static_cast<int>(spec.messages * (static_cast<double>(sizeMiB) / (logs + 1)) / 64));
    spec.bigBoardMessages = spec.messages / 6;
    spec.seed = 1995 + static_cast<std::uint64_t>(i);
    const std::string p = (dir / "logs" / ("NET" + std::to_string(100 + i) + ".LOG")).string();
    const bench::LogInfo info = bench::GenerateLog(p, spec);
    totalBytes += info.bytes;
    messages += info.messages;
    paths.push_back(p);
  }
  const std::string rare = text::L("珍語奇譚");
  {
    const std::string again = ReadAll(paths[0]) + Planted(1, rare) + ReadAll(paths[1]) + Planted(2, rare) + "MAIN\r\n";
    const std::string p = (dir / "logs" / "NET999.LOG").string();
    std::ofstream(p, std::ios::binary) << again;
    totalBytes += static_cast<std::int64_t>(again.size());
    paths.push_back(p);
  }
  std::printf("logs: %zu, %.1f MiB, %lld messages written (one log reads two again)\n", paths.size(),
              totalBytes / 1048576.0, static_cast<long long>(messages));

  // Baseline: LoadLog over every log.
  std::vector<double> load;
  for (int r = 0; r < std::min(reps, 3); ++r)
    load.push_back(bench::Seconds([&] {
      for (const auto& p : paths) {
        logreader::TLogMess index;
        index.LoadLog(p);
      }
    }));
  const double loadS = bench::Median(load);

  // The first index of the whole collection.
  const std::string db = (dir / "NET.library.db").string();
  library::IndexResult result;
  const double indexS = bench::Seconds([&] {
    library::Library lib(db);
    result = lib.Index((dir / "logs").string(), "*.LOG");
  });
  library::Library lib(db);
  std::printf("indexed %d logs, %lld messages in the library\n", result.logsIndexed,
              static_cast<long long>(lib.MessageCount()));

  // The rare word: the library's search against grep -F over the logs.
  std::vector<double> search, grep;
  std::size_t hits = 0;
  const std::string word = text::Cp932ToUtf8(rare);
  std::string cmd = "LC_ALL=C grep -F -c -- '" + rare + "'";
  for (const auto& p : paths) cmd += " '" + p + "'";
  cmd += " >/dev/null";
  for (int r = 0; r < reps; ++r) {
    search.push_back(bench::Seconds([&] { hits = lib.Search({word}).size(); }));
    grep.push_back(bench::Seconds([&] {
      if (std::system(cmd.c_str()) == -1) std::exit(1);
    }));
  }
  if (hits != 2) {
    std::fprintf(stderr, "check failed: the rare word gave %zu hits, not 2\n", hits);
    return 1;
  }
  const double searchS = bench::Median(search), grepS = bench::Median(grep);
  const double dbBytes = static_cast<double>(fs::file_size(db)) +
                         (fs::exists(db + "-wal") ? static_cast<double>(fs::file_size(db + "-wal")) : 0);

  std::printf("LoadLog of every log %.3f s; first index %.3f s; search %.2f ms; grep -F %.2f ms; database %.1f MiB\n",
              loadS, indexS, searchS * 1000, grepS * 1000, dbBytes / 1048576.0);
  Report("first index / LoadLog", indexS / loadS, 3, "x");
  Report("rare-word search", searchS * 1000, 50, "ms");
  Report("rare-word search / grep -F", searchS / grepS, 0.1, "x");
  Report("database size / logs' size", dbBytes / static_cast<double>(totalBytes), 2, "x");
  return 0;
}
