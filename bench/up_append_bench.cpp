// Appending a record to a big UP file against appending it to a small one:
// an append costs the size of the record (its journal holds at most the
// last 128 bytes of the file), never the size of the file. Target: the
// append to a 256 MiB UP file takes at most twice the append to a 1 MiB
// one (median of 31 appends of a 4 KiB body each, taken in turns).
#include <unistd.h>

#include <cstdio>
#include <filesystem>
#include <string>
#include <vector>

#include "bench_options.h"
#include "bench_util.h"
#include "outgoing/up_writer.h"

namespace {

std::string MakeLines(std::size_t bytes) {
  const std::string line = std::string(78, 'x') + "\r\n";
  std::string s;
  s.reserve(bytes + line.size());
  while (s.size() < bytes) s += line;
  return s;
}

void Put(const std::string& path, const std::string& bytes) {
  std::FILE* f = std::fopen(path.c_str(), "wb");
  if (!f || std::fwrite(bytes.data(), 1, bytes.size(), f) != bytes.size() || std::fclose(f) != 0) {
    std::perror(path.c_str());
    std::exit(1);
  }
}

struct Target {
  std::string up, temp;
  std::vector<double> ms;
};

// One append of a 4 KiB body, timed.
void AppendOnce(Target& t, const std::string& body) {
  static const std::vector<std::string> sig = {"-- sig"};
  Put(t.temp, body);
  outgoing::TUpItem item;
  item.UpFile = t.up;
  item.TempFile = t.temp;
  item.Command = "EW1";
  item.Argument = "title";
  item.SigLines = &sig;
  t.ms.push_back(bench::Seconds([&] { outgoing::AppendItem(item); }) * 1e3);
}

}  // namespace

int main(int argc, char** argv) {
  static constexpr text::ToolTexts kTexts{"pelto_up_append_bench",
                                          "usage: pelto_up_append_bench [--help | --version]\n",
                                          "Appending a record with a 4 KiB body to a 256 MiB UP file against appending\n"
                                          "it to a 1 MiB one (see bench/README.md).\n"};
  if (const int status = bench::ReadOptions(argc, argv, kTexts, {}); status >= 0) return status;
  std::string dir = (std::filesystem::temp_directory_path() / "pelto-upbench-XXXXXX").string();
  if (!::mkdtemp(dir.data())) return 1;
  Target small{dir + "/SMALL.TXT", dir + "/S$$$.TXT", {}}, big{dir + "/BIG.TXT", dir + "/B$$$.TXT", {}};
  Put(small.up, MakeLines(1u << 20));
  Put(big.up, MakeLines(256u << 20));
  const std::string body = MakeLines(4096);
  // Taken in turns, so that both see the same state of the disk.
  for (int i = 0; i < 31; ++i) {
    AppendOnce(small, body);
    AppendOnce(big, body);
  }
  std::filesystem::remove_all(dir);
  const double s = bench::Median(small.ms), b = bench::Median(big.ms);
  const double ratio = b / s;
  std::printf("UP append of a 4 KiB body: 256 MiB file %.2f ms, 1 MiB file %.2f ms: ratio %.2f (target <= 2) %s\n", b,
              s, ratio, ratio <= 2 ? "MET" : "MISSED");
  return 0;
}
