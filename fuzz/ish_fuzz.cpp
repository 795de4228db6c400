// libFuzzer target for the ISH library: the input is the file to restore
// from. It goes through the entry points (IshCheckArchive both modes,
// IshFileList, Ish with " /a" and with " /q" answered from the input) and
// through the decoder core alone. A crash, a hang, a sanitizer report or a
// broken invariant is a finding.
//
// Invariants checked:
// - nothing is written outside the destination: the work directory holds
//   only the input and the destination after every call;
// - the destination holds only regular files (no directory, no link);
// - the decoder gives each file at most its size and, when it reports
//   success, exactly its size; every begun file ends once;
// - a call returns 0 or one of the documented codes.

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

bool Documented(std::uint16_t r) { return r == ISH_OK || (r >= ISH_ERR_NOT_ISH && r <= ISH_ERR_MEMORY); }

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

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  Setup();
  CheckDecoder(data, size);
  std::FILE* f = std::fopen(g_input.c_str(), "wb");
  if (!f) Fail("cannot write the input");
  if (size && std::fwrite(data, 1, size, f) != size) Fail("cannot write the input");
  std::fclose(f);

  IshCheckArchive(g_input.c_str(), 1);
  IshCheckArchive(g_input.c_str(), 2);
  char list[512];
  IshFileList(g_input.c_str(), list, sizeof list);
  if (std::strlen(list) >= sizeof list) Fail("list not terminated");

  std::string a = "/s " + g_input + " /f=" + g_out + " /a";
  if (!Documented(Ish(0, a.c_str()))) Fail("undocumented result");
  CheckTree();
  // Again with the question, answered by the input's last byte, over what
  // the first call left (existing files, kept volumes).
  g_answer = size ? 1 + data[size - 1] % 3 : ISH_ASK_SKIP;
  IshSetAskHook(Ask, nullptr);
  std::string q = "/s " + g_input + " /f=" + g_out + " /q";
  char report[256];
  if (!Documented(IshEx(0, q.c_str(), report, sizeof report))) Fail("undocumented result");
  IshSetAskHook(nullptr, nullptr);
  CheckTree();
  ClearOut();
  return 0;
}
