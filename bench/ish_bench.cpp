// Benchmark of the ISH library: restoring a file from 32 MiB of encoded
// lines in each of the four encodings against `base64 -d` of input of the
// same size, each a whole process (start, read, decode, write the file),
// measured in turns in the same run. See bench/README.md.
//
// The inputs are generated: random bytes encoded by the library's encoder
// (CR LF after each line), and random bytes as base64 (76 characters a
// line) cut to the same size. Each restore is compared with its original
// once before timing. The restore runs through the library's entry point
// Ish in a child process (this program started again with --restore).

#include <fcntl.h>
#include <sys/stat.h>
#include <sys/wait.h>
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
constexpr int kRounds = 9;

void WriteFile(const std::string& path, const std::string& bytes) {
  std::ofstream f(path, std::ios::binary);
  f.write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
  if (!f) {
    std::fprintf(stderr, "cannot write %s\n", path.c_str());
    std::exit(1);
  }
}

std::string ReadAll(const std::string& path) {
  std::ifstream f(path, std::ios::binary);
  std::stringstream s;
  s << f.rdbuf();
  return s.str();
}

// Runs argv with standard output into out ("" to leave it); its exit code.
int Spawn(const std::vector<std::string>& argv, const std::string& out) {
  pid_t pid = ::fork();
  if (pid == 0) {
    if (!out.empty()) {
      int fd = ::open(out.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0644);
      if (fd < 0 || ::dup2(fd, 1) < 0) ::_exit(126);
    }
    std::vector<char*> args;
    for (const std::string& a : argv) args.push_back(const_cast<char*>(a.c_str()));
    args.push_back(nullptr);
    ::execvp(args[0], args.data());
    ::_exit(127);
  }
  int status = 0;
  ::waitpid(pid, &status, 0);
  return WIFEXITED(status) ? WEXITSTATUS(status) : 128;
}

std::string Base64(const std::string& bytes) {
  static const char digits[] = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";
  std::string out;
  int col = 0;
  for (std::size_t i = 0; i + 3 <= bytes.size(); i += 3) {
    unsigned v = static_cast<unsigned char>(bytes[i]) << 16 | static_cast<unsigned char>(bytes[i + 1]) << 8 |
                 static_cast<unsigned char>(bytes[i + 2]);
    for (int k = 18; k >= 0; k -= 6) out += digits[(v >> k) & 63];
    if ((col += 4) == 76) out += '\n', col = 0;
  }
  return out;
}

struct Case {
  std::string name;
  int type;
  std::string input, base64;  // files
};

}  // namespace

int main(int argc, char** argv) {
  if (argc == 4 && std::string(argv[1]) == "--restore") {
    std::string line = std::string("/s ") + argv[2] + " /f=" + argv[3] + " /a";
    return Ish(0, line.c_str()) == ISH_OK ? 0 : 1;
  }
  static constexpr text::ToolTexts kTexts{
      "pelto_ish_bench",
      "usage: pelto_ish_bench [--help | --version]\n",
      "Restoring 32 MiB of ISH-encoded lines through libpelto-ish.so, as a whole process,\n"
      "against base64 -d of input of the same size (see bench/README.md).\n"};
  if (const int status = bench::ReadOptions(argc, argv, kTexts, {}); status >= 0) return status;
  bench::PinToCurrentCpu();
  char tmpl[] = "/tmp/pelto-ish-bench.XXXXXX";
  if (!::mkdtemp(tmpl)) return 1;
  const std::string dir = tmpl, out = dir + "/out";
  std::filesystem::create_directory(out);
  const std::string self = std::filesystem::canonical("/proc/self/exe").string();

  std::mt19937_64 rng(42);
  std::vector<Case> cases = {{"jis7", ish::kJis7, {}, {}},
                             {"jis8", ish::kJis8, {}, {}},
                             {"shift_jis", ish::kSjis, {}, {}},
                             {"non-kana", ish::kNonKana, {}, {}}};
  for (Case& c : cases) {
    // Data bytes per line of 78 or 79 characters and CR LF, less the two
    // check rows of every block.
    const int L = ish::RowLength(c.type), N = L - 3;
    const std::size_t lineBytes = static_cast<std::size_t>(ish::LineChars(c.type)) + 2;
    std::string original(kTarget / lineBytes * static_cast<std::size_t>(N) * N / (N + 2), '\0');
    for (auto& ch : original) ch = static_cast<char>(rng());
    ish::EncodeOptions o;
    o.type = c.type;
    const std::string encoded = ish::Encode(original, o)[0];
    c.input = dir + "/" + c.name + ".ish";
    WriteFile(c.input, encoded);
    if (Spawn({self, "--restore", c.input, out}, "") != 0 || ReadAll(out + "/DATA.BIN") != original) {
      std::printf("check: %s does not restore to its original\n", c.name.c_str());
      return 1;
    }
    std::filesystem::remove(out + "/DATA.BIN");
    // base64 of random bytes, cut at a line end to the same size.
    std::string raw(encoded.size() * 3 / 4 + 100, '\0');
    for (auto& ch : raw) ch = static_cast<char>(rng());
    std::string b64 = Base64(raw);
    b64.resize(encoded.size() / 77 * 77);
    c.base64 = dir + "/" + c.name + ".b64";
    WriteFile(c.base64, b64);
    if (Spawn({"base64", "-d", c.base64}, out + "/b64.out") != 0) {
      std::printf("check: base64 -d fails\n");
      return 1;
    }
    std::printf("check: %s, %zu bytes of lines (base64 %zu), restores to its original\n", c.name.c_str(),
                encoded.size(), b64.size());
  }

  std::map<std::string, std::vector<double>> restore, base64;
  std::vector<int> order = {0, 1};
  for (int round = 0; round < kRounds; ++round)
    for (const Case& c : cases) {
      std::shuffle(order.begin(), order.end(), rng);
      for (int which : order) {
        if (which == 0) {
          restore[c.name].push_back(bench::Seconds([&] { Spawn({self, "--restore", c.input, out}, ""); }));
          std::filesystem::remove(out + "/DATA.BIN");
        } else {
          base64[c.name].push_back(bench::Seconds([&] { Spawn({"base64", "-d", c.base64}, out + "/b64.out"); }));
          std::filesystem::remove(out + "/b64.out");
        }
      }
    }

  double load[3] = {0, 0, 0};
  if (std::FILE* f = std::fopen("/proc/loadavg", "r")) {
    if (std::fscanf(f, "%lf %lf %lf", &load[0], &load[1], &load[2]) != 3) load[0] = -1;
    std::fclose(f);
  }
  std::printf("\nload average %.2f %.2f %.2f, %d rounds in turns, medians\n", load[0], load[1], load[2], kRounds);
  for (const Case& c : cases) {
    const double r = bench::Median(restore[c.name]), b = bench::Median(base64[c.name]);
    std::vector<double> ratios;
    for (int i = 0; i < kRounds; ++i) ratios.push_back(restore[c.name][i] / base64[c.name][i]);
    std::sort(ratios.begin(), ratios.end());
    const double ratio = r / b;
    std::printf("Restore/base64 %s: %.2f (restore %.1f ms, base64 -d %.1f ms, rounds %.2f..%.2f)", c.name.c_str(), ratio,
                r * 1e3, b * 1e3, ratios.front(), ratios.back());
    // Every encoding at most 0.7 base64 -d; shift_jis and non-kana, whose
    // line characters are read one at a time, first at most 1.0.
    if (c.type == ish::kSjis || c.type == ish::kNonKana) std::printf("; target <= 1.00 %s", ratio <= 1.0 ? "MET" : "MISSED");
    std::printf("; target <= 0.70 %s\n", ratio <= 0.7 ? "MET" : "MISSED");
  }
  std::filesystem::remove_all(dir);
  return 0;
}
