// The settings-file accessor. One object serves one operation: it reads the
// file once when opened, every read and write works on that copy, and
// Commit() replaces the file in one step (temporary file in the same
// directory, flushed, renamed over the old one). Section and key names are
// compared without regard to ASCII case and cut at 127 bytes, except names
// starting with "~" (the escaped board names and member IDs of
// key_names.h), which are used whole; values are read with blanks at both
// ends and one pair of enclosing quotes removed, at most 255 bytes.
//
// Only a regular file (or a link to one) of at most kMaxIniFileSize bytes is
// read; anything else reads as empty and is never replaced (writes are
// refused). A line ends at CR LF, at a lone CR or at a lone LF, so that no
// name or value read ever holds a line break and what is written ends where
// what was read ended. Lines the program never writes (comments starting
// with ";", blank lines, lines without "=") are kept as they stand when the
// file is rewritten. Lines are written with CR LF.
//
// The copy is held compactly: the file's bytes once, a small record per
// key line, one per run of other lines, one per section; reading and
// rewriting take time linear in the file's size.
#pragma once

#include <cstdint>
#include <functional>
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
// Largest settings file the program reads (64 MiB); no real one comes near.
inline constexpr std::size_t kMaxIniFileSize = std::size_t{64} << 20;

// A name folded for comparison: ASCII letters of single-byte characters
// lowered; the bytes of CP932 double-byte characters are left alone, so two
// different Japanese names never compare equal.
std::string FoldName(std::string_view name);

class IniFile {
 public:
  // The path is the file system's name of the file (its bytes as the
  // system has them); only what the file holds is CP932.
  explicit IniFile(std::string osPath);

  std::string ReadString(std::string_view section, std::string_view key, std::string_view def) const;
  // As ReadString without the 255-byte cut; for values the program itself
  // writes longer (paths, signature lines).
  std::string ReadLongString(std::string_view section, std::string_view key,
                             std::string_view def) const;
  std::int32_t ReadInteger(std::string_view section, std::string_view key, std::int32_t def) const;
  bool ReadBool(std::string_view section, std::string_view key, bool def) const;
  // Appends the key names of the section in file order (the list is not emptied).
  void ReadSection(std::string_view section, std::vector<std::string>& names) const;
  // Calls fn(key name, value) for every key line of the section in file
  // order, the value as ReadLongString reads it; the views are valid until
  // the next write. Lists a big section without copying it first.
  void VisitSection(std::string_view section,
                    const std::function<void(std::string_view, std::string_view)>& fn) const;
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
  // leaving the file as it was. A file its owner made read-only for us is
  // never replaced.
  void Commit();

  const std::string& Path() const { return path_; }
  bool Dirty() const { return dirty_; }
  // Why the file could not serve as the settings file when it was opened,
  // as IniFileProblemText gives it: "" when it could.
  const std::string& ProblemText() const { return problem_; }

  // How many times a file has been read from disk by an IniFile of this
  // process (every object reads once, when it is made); tests look at it.
  static std::uint64_t FileReads();

 private:
  static constexpr std::uint32_t kNone = 0xFFFFFFFFu;
  enum Kind : std::uint32_t { kOther = 0, kKey = 1, kHeader = 2 };
  // A line of the file, a run of lines that are neither keys nor headers,
  // or a line written by this object (then in extra_).
  struct Line {
    std::uint32_t off = 0;
    std::uint32_t len : 29;
    std::uint32_t kind : 2;
    std::uint32_t extra : 1;
  };
  // Lines [begin, keyEnd) hold every key line of the section as read;
  // [keyEnd, end) the other lines after the last one. Keys added by this
  // object stand between the two. Section 0 holds the lines before the
  // first header (never keys); the header of section i > 0 is line begin - 1.
  struct Section {
    std::uint32_t begin = 0, keyEnd = 0, end = 0;
    bool erased = false;
  };
  // Open hashing over ids (line or section numbers) by folded name.
  class NameTable {
   public:
    template <class NameOf, class Accept>
    std::uint32_t Find(std::string_view name, const NameOf& nameOf, const Accept& accept) const;
    template <class NameOf>
    void Insert(std::uint32_t id, const NameOf& nameOf);
   private:
    std::vector<std::uint32_t> slots_;
    std::size_t count_ = 0;
  };
  // What a section gains only when it is looked into or written to.
  struct SectionExtra {
    std::vector<std::uint32_t> added;  // lines of keys added
    NameTable keys;                    // folded key -> first key line
    bool indexed = false;
  };

  void Parse();
  std::string_view Text(const Line& l) const;
  std::string_view KeyOf(std::uint32_t line) const;
  std::string_view ValueOf(std::uint32_t line) const;
  std::string_view SectionName(std::uint32_t section) const;
  std::uint32_t AddLine(std::string_view text, Kind kind);
  std::uint32_t FindSection(std::string_view section) const;
  std::uint32_t FindKey(std::uint32_t section, std::string_view key) const;
  std::uint32_t FindKey(std::string_view section, std::string_view key) const;
  SectionExtra& Indexed(std::uint32_t section) const;
  template <class Fn>
  void ForEachKey(std::uint32_t section, const Fn& fn) const;
  bool WriteTo(int fd) const;

  std::string path_;
  std::string problem_;   // ProblemText
  bool readable_ = true;  // false: the file exists but could not be read
  bool dirty_ = false;
  std::string data_;   // the file as read
  std::string extra_;  // text of the lines written
  std::vector<Line> lines_;
  std::vector<Section> sections_;
  NameTable sectionIndex_;  // folded name -> first live section
  mutable std::unordered_map<std::uint32_t, SectionExtra> extras_;
};

// Why the file at the path cannot serve as the settings file: "" when it can
// (a missing file can: it reads as empty), else a message (CP932) naming it.
std::string IniFileProblem(const std::string& osPath);
// The same message in UTF-8, the name as the system spells it (for the
// window: CP932 may not hold the name).
std::string IniFileProblemText(const std::string& osPath);

// The settings file's path, a file system name (the rule is in
// settings_location.h; beside the executable, named after it with ".INI",
// unless installed or named).
std::string IniFileName();
// Creates the settings file when missing; the path, or "" when it could not be created.
std::string CheckIniFile();

// Removes the temporary files that Commit() names after the settings file at
// the path, in its directory, when they are older than maxAgeSeconds: a
// program ended in the middle of a write leaves one behind. Gives how many
// were removed; never fails.
int RemoveStaleTempFiles(const std::string& osIniPath, long maxAgeSeconds = 600);

// The executable's path (file system name). Defaults to the running
// program's; tests point it elsewhere.
std::string ExecutablePath();
void SetExecutablePath(std::string osPath);

}  // namespace settings
