// libFuzzer target for the ISH library: the input is the text to restore
// from. Every input goes through the decoder core alone and a restore in
// memory with " /a" into a destination directory; every 4th also through
// the check in both modes, the list and a second restore with " /q"
// answered from the input over what the first left; every 64th also
// through the entry points on a file (IshCheckArchive, IshFileList, Ish,
// IshEx). A crash, a hang, a sanitizer report or a broken invariant is a
// finding.
//
// Invariants checked:
// - nothing is written outside the destination: the work directory holds
//   only the input and the destination after every call;
// - the destination holds only regular files (no directory, no link);
// - the decoder gives each file at most its size and, when it reports
//   success, exactly its size; every begun file ends once;
// - a call returns 0 or one of the documented codes (also for each file of
//   its report), and reports no file exactly when it met none, which is
//   when the list is empty;
// - the entry points on a file give what the core gives in memory.
//
// Speed: inputs are cut to 64 KiB (a file of several blocks fits in far
// less), and the directories are looked at only after a restore that met
// a file.

#include <dirent.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <string>

#include "ish_decoder.h"
#include "ish_restore.h"
#include "pelto_ish.h"

namespace {

std::string g_root, g_input, g_out;

[[noreturn]] void Fail(const char* what, const char* detail = "") {
  std::fprintf(stderr, "ish_fuzz: invariant broken: %s %s\n", what, detail);
  std::abort();
}

void RemoveRoot() {
  std::error_code ec;
  if (!g_root.empty()) std::filesystem::remove_all(g_root, ec);
}

void Setup() {
  if (!g_root.empty()) return;
  // In memory where there is such a file system: the library syncs files
  // before it replaces one.
  struct stat st;
  std::string base = ::stat("/dev/shm", &st) == 0 && S_ISDIR(st.st_mode) ? "/dev/shm" : "/tmp";
  std::string tmpl = base + "/pelto-ish-fuzz.XXXXXX";
  if (!::mkdtemp(tmpl.data())) Fail("mkdtemp");
  g_root = tmpl;
  g_input = g_root + "/in.log";
  g_out = g_root + "/out";
  if (::mkdir(g_out.c_str(), 0700) != 0) Fail("mkdir");
  std::atexit(RemoveRoot);
}

// The work directory holds only in.log and out; out only regular files.
void CheckTree() {
  for (const auto& e : std::filesystem::directory_iterator(g_root)) {
    std::string n = e.path().filename().string();
    if (n != "in.log" && n != "out") Fail("written outside the destination:", n.c_str());
  }
  for (const auto& e : std::filesystem::directory_iterator(g_out)) {
    std::string n = e.path().filename().string();
    if (!e.is_regular_file() || e.is_symlink()) Fail("not a regular file:", n.c_str());
  }
}

void ClearOut() {
  for (const auto& e : std::filesystem::directory_iterator(g_out)) std::filesystem::remove_all(e.path());
}

bool Documented(std::uint16_t r) { return r == ISH_OK || (r >= ISH_ERR_NOT_ISH && r <= ISH_ERR_SIZE); }

constexpr std::size_t kMaxInput = 64 * 1024;
constexpr unsigned kCrossEvery = 4;  // inputs between two cross-checks
constexpr unsigned kFileEvery = 64;  // inputs between two runs through the entry points

int g_answer = ISH_ASK_OVERWRITE;
int Ask(uintptr_t, const char*, void*) { return g_answer; }

void CheckDecoder(const std::uint8_t* data, std::size_t size) {
  bool open = false;
  std::uint64_t got = 0, want = 0;
  ish::Events ev;
  ev.begin = [&](const ish::Header& h) {
    if (open) Fail("begin while a file is open");
    open = true;
    got = 0;
    want = h.slice;
    return true;
  };
  ev.data = [&](const std::uint8_t*, std::size_t n) {
    if (!open) Fail("data outside a file");
    got += n;
    if (got > want) Fail("more data than the header's size");
    return true;
  };
  ev.end = [&](const ish::Header&, ish::Result r) {
    if (r == ish::Result::kTooBig) {
      if (open) Fail("too big after begin");
      return true;
    }
    if (!open) Fail("end without begin");
    if (r == ish::Result::kOk && got != want) Fail("success with a short file");
    open = false;
    return true;
  };
  ish::Scan(data, size, ev);
  if (open) Fail("a file never ended");
}


// A restore in memory; checks its outcome and, when it met a file, the
// directories.
ish::Outcome RestoreInMemory(const std::uint8_t* data, std::size_t size, ish::Overwrite overwrite, int answer) {
  ish::Options o;
  o.destDir = g_out;
  o.destDirCp932 = g_out;
  o.overwrite = overwrite;
  o.ask = [answer](const std::string&) { return answer; };
  ish::Outcome out = ish::Restore(data, size, o);
  if (!Documented(out.code)) Fail("undocumented result");
  if (out.files.empty() != (out.code == ISH_ERR_NOT_ISH)) Fail("result and report disagree");
  for (const ish::FileReport& f : out.files)
    if (!Documented(f.code)) Fail("undocumented code in the report");
  if (!out.files.empty()) CheckTree();
  return out;
}

// The same input through the entry points on a file: the same results.
void ThroughTheEntryPoints(const std::uint8_t* data, std::size_t size, bool check1, bool check2,
                           std::size_t listed, std::uint16_t first) {
  std::FILE* f = std::fopen(g_input.c_str(), "wb");
  if (!f) Fail("cannot write the input");
  if (size && std::fwrite(data, 1, size, f) != size) Fail("cannot write the input");
  std::fclose(f);
  if ((IshCheckArchive(g_input.c_str(), 1) != 0) != check1) Fail("IshCheckArchive 1 differs");
  if ((IshCheckArchive(g_input.c_str(), 2) != 0) != check2) Fail("IshCheckArchive 2 differs");
  char list[512];
  if (IshFileList(g_input.c_str(), list, sizeof list) != std::min<std::size_t>(listed, 0xFFFF)) Fail("IshFileList differs");
  if (std::strlen(list) >= sizeof list) Fail("list not terminated");
  ClearOut();
  std::string a = "/s " + g_input + " /f=" + g_out + " /a";
  if (Ish(0, a.c_str()) != first) Fail("Ish differs");
  CheckTree();
  g_answer = size ? 1 + data[size - 1] % 3 : ISH_ASK_SKIP;
  IshSetAskHook(Ask, nullptr);
  std::string q = "/s " + g_input + " /f=" + g_out + " /q";
  char report[256];
  if (!Documented(IshEx(0, q.c_str(), report, sizeof report))) Fail("undocumented result");
  IshSetAskHook(nullptr, nullptr);
  CheckTree();
  ::unlink(g_input.c_str());
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  static unsigned runs = 0;
  ++runs;
  Setup();
  size = std::min(size, kMaxInput);
  CheckDecoder(data, size);
  ish::Outcome first = RestoreInMemory(data, size, ish::Overwrite::kAlways, ISH_ASK_SKIP);
  bool wrote = !first.files.empty();
  if (runs % kCrossEvery == 0) {
    // The cross-checks, on a sample: the checks and the list against the
    // restore, and a second restore with the question, answered by the
    // input's last byte, over what the first left (existing files, kept
    // volumes).
    const bool check1 = ish::Check(data, size, false), check2 = ish::Check(data, size, true);
    if (check2 && !check1) Fail("a full check passes where the header check does not");
    const std::size_t listed = ish::List(data, size).size();
    if ((listed != 0) != !first.files.empty()) Fail("the list and the restore disagree");
    const int answer = size ? 1 + data[size - 1] % 3 : ISH_ASK_SKIP;
    wrote = !RestoreInMemory(data, size, ish::Overwrite::kAsk, answer).files.empty() || wrote;
    if (runs % kFileEvery == 0) {
      ClearOut();
      ThroughTheEntryPoints(data, size, check1, check2, listed, first.code);
      wrote = true;
    }
  }
  if (wrote) ClearOut();
  return 0;
}
