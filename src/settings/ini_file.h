// The settings-file accessor. One object serves one operation: it reads the
// file once when opened, every read and write works on that copy, and
// Commit() replaces the file in one step (temporary file in the same
// directory, flushed, renamed over the old one). Section and key names are
// compared without regard to ASCII case and cut at 127 bytes; values are
// read with blanks at both ends and one pair of enclosing quotes removed,
// at most 255 bytes.
//
// Lines the program never writes (comments starting with ";", blank lines,
// lines without "=") are kept as they stand when the file is rewritten.
// Lines are written with CR LF; LF-only files are read as well.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <unordered_map>
#include <utility>
#include <vector>

namespace settings {

// Longest section or key name; longer names are cut before use.
inline constexpr std::size_t kMaxNameLength = 127;
// Longest value ReadString returns.
inline constexpr std::size_t kMaxValueLength = 255;

// A name folded for comparison: ASCII letters of single-byte characters
// lowered; the bytes of CP932 double-byte characters are left alone, so two
// different Japanese names never compare equal.
std::string FoldName(std::string_view name);

class IniFile {
 public:
  explicit IniFile(std::string cp932Path);

  std::string ReadString(std::string_view section, std::string_view key, std::string_view def) const;
  // As ReadString without the 255-byte cut; for values the program itself
  // writes longer (paths, signature lines).
  std::string ReadLongString(std::string_view section, std::string_view key,
                             std::string_view def) const;
  std::int32_t ReadInteger(std::string_view section, std::string_view key, std::int32_t def) const;
  bool ReadBool(std::string_view section, std::string_view key, bool def) const;
  // Appends the key names of the section in file order (the list is not emptied).
  void ReadSection(std::string_view section, std::vector<std::string>& names) const;
  // Appends (key name, value) of every key line of the section in file
  // order; values read as ReadLongString reads them.
  void ReadSectionValues(std::string_view section,
                         std::vector<std::pair<std::string, std::string>>& pairs) const;
  // The key as the file spells it (the first key of the section that
  // matches), or null when the section has no such key.
  const std::string* SpelledKey(std::string_view section, std::string_view key) const;
  bool SectionExists(std::string_view section) const;
  bool KeyExists(std::string_view section, std::string_view key) const;

  // Writes the value unchanged (a CR or LF ends it, so a value never breaks
  // the file into further lines).
  void WriteString(std::string_view section, std::string_view key, std::string_view value);
  void WriteInteger(std::string_view section, std::string_view key, std::int32_t value);
  void WriteBool(std::string_view section, std::string_view key, bool value);
  // The quoted form: a double quote, the text, a double quote. Reading drops
  // the pair again, so blanks at the ends of the text survive.
  void WriteQuoted(std::string_view section, std::string_view key, std::string_view value);
  // Erases every section of that name: header line and key lines.
  void EraseSection(std::string_view section);

  // Writes the changes, if any; throws text::IniWriteError when refused,
  // leaving the file as it was.
  void Commit();

  const std::string& Path() const { return path_; }
  bool Dirty() const { return dirty_; }

 private:
  struct Line {
    std::string raw;     // the line as it stands (without its line end)
    bool isKey = false;  // "key=value" line
    std::string key;     // key as spelled in the file (blanks trimmed)
    std::size_t valuePos = 0;  // offset of the value in raw
  };
  struct Section {
    std::string header;  // raw header line; empty for the lines before the first section
    std::string name;
    bool erased = false;
    bool preamble = false;
    std::vector<Line> lines;    // up to and including the last key line
    std::vector<Line> trailer;  // non-key lines after the last key line
    std::unordered_map<std::string, std::size_t> keys;  // folded key -> first line
  };

  void Parse(const std::string& bytes);
  const Section* FindSection(std::string_view section) const;
  Section* FindSection(std::string_view section);
  const Line* FindKey(std::string_view section, std::string_view key) const;
  std::string Serialize() const;

  std::string path_;
  bool readable_ = true;  // false: the file exists but could not be read
  bool dirty_ = false;
  std::vector<Section> sections_;
  std::unordered_map<std::string, std::size_t> sectionIndex_;  // folded name -> first live section
};

// The settings file's path (the rule is in settings_location.h; beside the
// executable, named after it with ".INI", unless installed or named).
std::string IniFileName();
// Creates the settings file when missing; the path, or "" when it could not be created.
std::string CheckIniFile();

// The executable's path (CP932). Defaults to the running program's; tests
// point it elsewhere.
std::string ExecutablePath();
void SetExecutablePath(std::string cp932Path);

}  // namespace settings
