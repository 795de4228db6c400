// Restoring the encoded files of an input into a destination directory:
// temporary files, names, the overwrite rule, the volumes of sets. Plain
// C++ over POSIX calls.
#pragma once

#include <cstddef>
#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <vector>

namespace ish {

enum class Overwrite { kNever, kAlways, kAsk };

struct Options {
  std::string destDir;           // file system path (UTF-8) of the destination
  std::string destDirCp932;      // the same as the host gave it, for the question
  Overwrite overwrite = Overwrite::kNever;
  // The question under kAsk: the existing file's path (CP932) -> ISH_ASK_*.
  std::function<int(const std::string&)> ask;
};

struct FileReport {
  std::string name;       // the restored file's name (CP932)
  std::uint16_t code = 0; // ISH_OK or ISH_ERR_*
};

struct Outcome {
  std::uint16_t code = 0;  // the call's result (see pelto_ish.h)
  std::vector<FileReport> files;
};

// Restores every encoded file of the input.
Outcome Restore(const std::uint8_t* input, std::size_t size, const Options& options);

// Whether the input holds an encoded file: with full, every encoded file must
// also decode with its CRCs right (nothing is written).
bool Check(const std::uint8_t* input, std::size_t size, bool full);

// The headers of the input, one line each: "NAME\tSIZE\tVOLUME\n".
std::vector<std::string> List(const std::uint8_t* input, std::size_t size);

// The same three for an input file (file system path): a regular file (or
// a link to one), opened without waiting and read in pieces. False when it
// cannot be read (RestoreFile's outcome is then ISH_ERR_READ, with the
// files restored before a read failed midway).
bool RestoreFile(const std::string& path, const Options& options, Outcome& out);
bool CheckFile(const std::string& path, bool full, bool& result);
bool ListFile(const std::string& path, std::vector<std::string>& lines);

}  // namespace ish
