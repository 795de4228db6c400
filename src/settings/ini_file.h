// The settings-file accessor. One object serves one operation: it reads the
// file once when opened, every read and write works on that copy, and
// Commit() replaces the file in one step (temporary file in the same
// directory, flushed, renamed over the old one). Section and key names are
// compared without regard to ASCII case and cut at 127 bytes; values are
// read with blanks at both ends and one pair of enclosing quotes removed,
// at most 255 bytes.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

namespace settings {

class IniFile {
 public:
  explicit IniFile(std::string cp932Path);

  std::string ReadString(std::string_view section, std::string_view key, std::string_view def) const;
  std::int32_t ReadInteger(std::string_view section, std::string_view key, std::int32_t def) const;
  bool ReadBool(std::string_view section, std::string_view key, bool def) const;
  // Appends the key names of the section in file order (the list is not emptied).
  void ReadSection(std::string_view section, std::vector<std::string>& names) const;

  void WriteString(std::string_view section, std::string_view key, std::string_view value);
  void WriteInteger(std::string_view section, std::string_view key, std::int32_t value);
  void WriteBool(std::string_view section, std::string_view key, bool value);
  void EraseSection(std::string_view section);

  // Writes the changes, if any; throws text::IniWriteError when refused,
  // leaving the file as it was.
  void Commit();

  const std::string& Path() const { return path_; }

 private:
  std::string path_;
  // ... lines of the file, owned by the settings code
};

// The settings file's path: the executable's path with its extension
// replaced by ".INI" (".INI" appended when it has none).
std::string IniFileName();
// Creates the settings file when missing; the path, or "" when it could not be created.
std::string CheckIniFile();

// The executable's path (CP932). Defaults to the running program's; tests
// point it elsewhere.
std::string ExecutablePath();
void SetExecutablePath(std::string cp932Path);

}  // namespace settings
