#include "ish/ish_library.h"

#include <QCoreApplication>
#include <QDir>

namespace ish {

namespace {

QStringList DefaultLookup() {
  const QString name = QString::fromLatin1(kLibraryFileName);
  // A name without "/" is found by the dynamic loader in the system's
  // library path only; the current directory is not searched.
  return {QDir(QCoreApplication::applicationDirPath()).filePath(name), name};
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
  return version_ && running_ && check_ && ish_;
}

void IshLibrary::Unload() {
  if (lib_.isLoaded()) lib_.unload();
  version_ = nullptr;
  running_ = nullptr;
  check_ = nullptr;
  ish_ = nullptr;
}

}  // namespace ish
