// A stand-in for the outside ISH library, for the ISH tool's tests. What it
// answers comes from environment variables read at each call, so a test
// needs no handle of its own on it (and can see it unloaded):
//   PELTO_FAKE_ISH_VERSION  IshGetVersion's result (default 12)
//   PELTO_FAKE_ISH_RUNNING  IshGetRunning's result (default 0)
//   PELTO_FAKE_ISH_CHECK    IshCheckArchive's result (default 1)
//   PELTO_FAKE_ISH_RESULT   Ish's result (default 0)
//   PELTO_FAKE_ISH_RECORD   a file the calls of IshCheckArchive and Ish are
//                           appended to: "check\t<path>\t<mode>\n",
//                           "ish\t<window>\t<command line>\n"
// Built without IshCheckArchive when FAKE_ISH_NO_CHECK is defined.
#include <cstdint>
#include <cstdio>
#include <cstdlib>

namespace {

uint16_t Setting(const char* name, unsigned fallback) {
  const char* v = std::getenv(name);
  return static_cast<uint16_t>(v && *v ? std::strtoul(v, nullptr, 10) : fallback);
}

void Record(const char* kind, unsigned long long number, const char* text) {
  const char* path = std::getenv("PELTO_FAKE_ISH_RECORD");
  if (!path || !*path) return;
  if (std::FILE* f = std::fopen(path, "ab")) {
    std::fprintf(f, "%s\t%llu\t%s\n", kind, number, text);
    std::fclose(f);
  }
}

}  // namespace

extern "C" {

__attribute__((visibility("default"))) uint16_t IshGetVersion() { return Setting("PELTO_FAKE_ISH_VERSION", 12); }
__attribute__((visibility("default"))) uint16_t IshGetRunning() { return Setting("PELTO_FAKE_ISH_RUNNING", 0); }

#ifndef FAKE_ISH_NO_CHECK
__attribute__((visibility("default"))) uint16_t IshCheckArchive(const char* path, uint16_t mode) {
  Record("check", mode, path);
  return Setting("PELTO_FAKE_ISH_CHECK", 1);
}
#endif

__attribute__((visibility("default"))) uint16_t Ish(uintptr_t window, const char* commandLine) {
  Record("ish", window, commandLine);
  return Setting("PELTO_FAKE_ISH_RESULT", 0);
}

}  // extern "C"
