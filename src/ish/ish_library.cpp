#include "ish/ish_library.h"

#include <QCoreApplication>
#include <QDir>

#include "platform/platform.h"

namespace ish {

namespace {

// The program's private folder for plug-ins, relative to the directory of
// the installed executable; set by the build from the install layout.
#ifdef PELTO_BINDIR_TO_PLUGINDIR
constexpr const char* kPluginDirFromExecutable = PELTO_BINDIR_TO_PLUGINDIR;
#else
constexpr const char* kPluginDirFromExecutable = "../lib/pelto";
#endif

QStringList DefaultLookup() {
  const QString name = QString::fromLatin1(kLibraryFileName);
  const QDir exeDir(QCoreApplication::applicationDirPath());
  return {exeDir.filePath(name), QDir::cleanPath(exeDir.filePath(QString::fromLatin1(kPluginDirFromExecutable) +
                                                                 QLatin1Char('/') + name))};
}

// The overwrite question under " /q", for a library that offers a hook for
// it: Yes overwrites, No skips that file, Cancel stops the rest. It goes
// through the platform layer, so tests answer it; the tool's dialog is the
// active modal window while Ish runs, and the box stands over it.
int AskOverwrite(uintptr_t, const char* cp932Path, void*) {
  const QString text = platform::FromCp932(cp932Path ? cp932Path : "") +
                       QCoreApplication::translate("ish", " は既にあります。上書きしますか？\n"
                                      "（はい: 上書き　いいえ: このファイルは飛ばす　キャンセル: 残りを中止）");
  switch (platform::Ask(platform::MsgKind::Confirm, text, platform::Yes | platform::No | platform::Cancel)) {
    case platform::Yes:
      return kAskOverwrite;
    case platform::No:
      return kAskSkip;
    default:
      return kAskCancel;
  }
}

}  // namespace

QStringList& LibraryLookup() {
  static QStringList lookup = DefaultLookup();
  return lookup;
}

void ResetLibraryLookup() { LibraryLookup() = DefaultLookup(); }

IshLibrary::~IshLibrary() { Unload(); }

bool IshLibrary::Load() {
  Unload();
  for (const QString& candidate : LibraryLookup()) {
    lib_.setFileName(candidate);
    if (!lib_.load()) continue;
    if (Resolve()) return true;
    Unload();  // loads, but lacks an entry point: not this one
  }
  return false;
}

bool IshLibrary::Resolve() {
  version_ = reinterpret_cast<VersionFn>(lib_.resolve("IshGetVersion"));
  running_ = reinterpret_cast<RunningFn>(lib_.resolve("IshGetRunning"));
  check_ = reinterpret_cast<CheckFn>(lib_.resolve("IshCheckArchive"));
  ish_ = reinterpret_cast<IshFn>(lib_.resolve("Ish"));
  // Optional: a library that asks before overwriting under " /q" through
  // its host.
  setAskHook_ = reinterpret_cast<SetAskHookFn>(lib_.resolve("IshSetAskHook"));
  ishEx_ = reinterpret_cast<IshExFn>(lib_.resolve("IshEx"));
  if (setAskHook_) setAskHook_(&AskOverwrite, nullptr);
  return version_ && running_ && check_ && ish_;
}

void IshLibrary::Unload() {
  if (setAskHook_) setAskHook_(nullptr, nullptr);
  setAskHook_ = nullptr;
  ishEx_ = nullptr;
  if (lib_.isLoaded()) lib_.unload();
  version_ = nullptr;
  running_ = nullptr;
  check_ = nullptr;
  ish_ = nullptr;
}

uint16_t IshLibrary::IshReport(uintptr_t window, const std::string& cp932CommandLine, std::string& report,
                               bool& reported) const {
  report.clear();
  reported = ishEx_ != nullptr;
  if (!ishEx_) return Ish(window, cp932CommandLine);
  std::string buf(65535, '\0');
  const uint16_t r = ishEx_(window, cp932CommandLine.c_str(), buf.data(), static_cast<uint16_t>(buf.size()));
  report.assign(buf.c_str());
  return r;
}

}  // namespace ish
