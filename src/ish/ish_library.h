// The outside ISH library: a shared library "libpelto-ish.so" that checks
// and unpacks ISH-encoded files. The program holds it only while the ISH
// tool is open. Its entry points, looked up by name (C linkage; integers
// 16 bits wide, strings NUL-terminated CP932):
//
//   uint16_t IshGetVersion(void);                  // 0 .. 32767
//   uint16_t IshGetRunning(void);                  // not 0: busy now
//   uint16_t IshCheckArchive(const char* path, uint16_t mode);  // mode 1; not 0: holds ISH data
//   uint16_t Ish(uintptr_t window, const char* commandLine);    // 0: done, else an error code
//
// `window` is the tool dialog's window id (QWidget::winId()); the library
// may find the dialog again with QWidget::find to parent its questions.
//
// A library may also offer
//   void IshSetAskHook(int (*ask)(uintptr_t window, const char* cp932Path, void* user), void* user);
// through which it asks before overwriting a file under " /q"; the program
// then answers through its own question box (1 overwrite, 2 skip,
// 3 cancel the rest), and
//   uint16_t IshEx(uintptr_t window, const char* commandLine, char* report, uint16_t size);
// which unpacks as Ish does and reports each file: one line
// "NAME<TAB>CODE" (CODE in hex, 0000 restored) per file, LF-terminated.
#pragma once

#include <QLibrary>
#include <QString>
#include <QStringList>
#include <cstdint>
#include <string>

namespace ish {

// The library's file name.
inline constexpr const char* kLibraryFileName = "libpelto-ish.so";
// The answers of the overwrite question.
inline constexpr int kAskOverwrite = 1, kAskSkip = 2, kAskCancel = 3;

// Where the library is looked for, in order: beside the executable (the
// build tree, an unpacked folder), then the private plug-in folder of an
// installed program, found relative to the executable's directory
// (../lib/<multiarch>/pelto/ in the Debian package). Never the system's
// library path or the current directory. Tests may replace the list; ResetLibraryLookup restores the
// default.
QStringList& LibraryLookup();
void ResetLibraryLookup();

class IshLibrary {
 public:
  using VersionFn = uint16_t (*)();
  using RunningFn = uint16_t (*)();
  using CheckFn = uint16_t (*)(const char*, uint16_t);
  using IshFn = uint16_t (*)(uintptr_t, const char*);
  using AskFn = int (*)(uintptr_t, const char*, void*);
  using SetAskHookFn = void (*)(AskFn, void*);
  using IshExFn = uint16_t (*)(uintptr_t, const char*, char*, uint16_t);

  IshLibrary() = default;
  ~IshLibrary();
  IshLibrary(const IshLibrary&) = delete;
  IshLibrary& operator=(const IshLibrary&) = delete;

  // Loads the first candidate of LibraryLookup() that loads and offers all
  // four entry points. False when none does (nothing stays loaded then).
  bool Load();
  // Unloads it (nothing when not loaded).
  void Unload();
  bool Loaded() const { return lib_.isLoaded(); }
  // The file that was loaded ("" when none).
  QString FileName() const { return Loaded() ? lib_.fileName() : QString(); }

  uint16_t GetVersion() const { return version_(); }
  uint16_t GetRunning() const { return running_(); }
  uint16_t CheckArchive(const std::string& cp932Path, uint16_t mode) const {
    return check_(cp932Path.c_str(), mode);
  }
  uint16_t Ish(uintptr_t window, const std::string& cp932CommandLine) const {
    return ish_(window, cp932CommandLine.c_str());
  }
  // As Ish, with the library's report of each file where it gives one
  // (IshEx); *reported tells whether it did.
  uint16_t IshReport(uintptr_t window, const std::string& cp932CommandLine, std::string& report,
                     bool& reported) const;

 private:
  bool Resolve();
  QLibrary lib_;
  VersionFn version_ = nullptr;
  RunningFn running_ = nullptr;
  CheckFn check_ = nullptr;
  IshFn ish_ = nullptr;
  SetAskHookFn setAskHook_ = nullptr;
  IshExFn ishEx_ = nullptr;
};

}  // namespace ish
