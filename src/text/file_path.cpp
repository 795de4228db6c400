#include "text/file_path.h"

#include <sys/stat.h>

#include <cerrno>

#include "text/cp932.h"
#include "text/errors.h"

namespace text {

std::string OsPath(std::string_view cp932Path) {
  std::string out;
  if (!Cp932ToUtf8Strict(cp932Path, out))
    throw InOutError(L("ファイル名を変換できません"), cp932Path, EINVAL);
  return out;
}

std::string FromOsPath(std::string_view osPath) {
  std::string out;
  if (!Utf8ToCp932Strict(osPath, out))
    throw InOutError(L("ファイル名を変換できません"), osPath, EINVAL);
  return out;
}

bool FileExists(std::string_view cp932Path) {
  std::string os;
  if (cp932Path.empty() || !Cp932ToUtf8Strict(cp932Path, os)) return false;
  struct stat st;
  return ::stat(os.c_str(), &st) == 0;
}

std::string DirPart(std::string_view path) {
  auto p = path.rfind('/');
  return p == std::string_view::npos ? std::string() : std::string(path.substr(0, p + 1));
}

}  // namespace text
