// The C entry points of libpelto-ish.so (see pelto_ish.h).
#include <atomic>
#include <cstring>
#include <string>
#include <string_view>

#include "ish_command.h"
#include "ish_names.h"
#include "ish_restore.h"
#include "pelto_ish.h"

namespace {

constexpr std::uint16_t kVersion = 1;

std::atomic<int> g_running{0};
std::atomic<IshAskHook> g_hook{nullptr};
std::atomic<void*> g_hookUser{nullptr};

// Marks a call as running; refuses a second one at the same time.
class RunningGuard {
 public:
  RunningGuard() : ok_(g_running.fetch_add(1) == 0) {}
  ~RunningGuard() { g_running.fetch_sub(1); }
  RunningGuard(const RunningGuard&) = delete;
  RunningGuard& operator=(const RunningGuard&) = delete;
  bool Ok() const { return ok_; }

 private:
  bool ok_;
};

// The file system path of a path the host gives (CP932).
bool OsPath(const char* path, std::string& os) { return path && ish::Cp932ToUtf8(path, os); }

// Copies whole lines into a NUL-terminated buffer of size bytes.
void CopyLines(const std::string* lines, std::size_t count, char* out, std::uint16_t size) {
  if (!out || size == 0) return;
  std::size_t used = 0;
  for (std::size_t i = 0; i < count && used + lines[i].size() < size; ++i) {
    std::memcpy(out + used, lines[i].data(), lines[i].size());
    used += lines[i].size();
  }
  out[used] = '\0';
}

ish::Outcome Run(uintptr_t window, const char* commandLine) {
  ish::Outcome fail;
  ish::Command cmd;
  fail.code = ish::ParseCommand(commandLine ? commandLine : "", cmd);
  if (fail.code != ISH_OK) return fail;
  ish::Options o;
  o.destDir = cmd.dest;
  o.destDirCp932 = cmd.destCp932;
  o.overwrite = cmd.overwrite;
  o.ask = [window](const std::string& path) {
    IshAskHook hook = g_hook.load();
    return hook ? hook(window, path.c_str(), g_hookUser.load()) : ISH_ASK_SKIP;
  };
  ish::Outcome out;
  ish::RestoreFile(cmd.source, o, out);
  return out;
}

}  // namespace

extern "C" {

uint16_t IshGetVersion(void) { return kVersion; }

uint16_t IshGetRunning(void) { return g_running.load() != 0 ? 1 : 0; }

// No exception leaves the library: its callers are not C++ alone, and the
// input may be larger than the memory the host can spare.
uint16_t IshCheckArchive(const char* path, uint16_t mode) {
  try {
    std::string os;
    bool result = false;
    return OsPath(path, os) && ish::CheckFile(os, mode == 2, result) && result ? 1 : 0;
  } catch (...) {
    return 0;
  }
}

uint16_t Ish(uintptr_t window, const char* commandLine) { return IshEx(window, commandLine, nullptr, 0); }

uint16_t IshEx(uintptr_t window, const char* commandLine, char* report, uint16_t size) {
  RunningGuard running;
  if (!running.Ok()) {
    CopyLines(nullptr, 0, report, size);
    return ISH_ERR_BUSY;
  }
  try {
    ish::Outcome out = Run(window, commandLine);
    std::vector<std::string> lines;
    for (const ish::FileReport& f : out.files) {
      char code[8];
      std::snprintf(code, sizeof code, "%04X", f.code);
      lines.push_back(f.name + "\t" + code + "\n");
    }
    CopyLines(lines.data(), lines.size(), report, size);
    return out.code;
  } catch (...) {  // out of memory; files begun are removed on the way out
    CopyLines(nullptr, 0, report, size);
    return ISH_ERR_MEMORY;
  }
}

uint16_t IshFileList(const char* path, char* list, uint16_t size) {
  try {
    std::string os;
    std::vector<std::string> lines;
    if (OsPath(path, os)) ish::ListFile(os, lines);
    CopyLines(lines.data(), lines.size(), list, size);
    return static_cast<uint16_t>(std::min<std::size_t>(lines.size(), 0xFFFF));
  } catch (...) {
    CopyLines(nullptr, 0, list, size);
    return 0;
  }
}

uint16_t IshConfigDialog(uintptr_t) { return 0; }

void IshSetAskHook(IshAskHook hook, void* user) {
  g_hookUser.store(user);
  g_hook.store(hook);
}

}  // extern "C"
