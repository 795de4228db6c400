// Two kinds of path. What the settings file or the UP file stores (log
// directories, patterns, UP files) is CP932 and converted at the OS call; a
// name that cannot be converted is an error (InOutError), never a silently
// different file. What only goes to the operating system (the settings
// file itself, the temporary file, the log file being read) is kept as the
// system's bytes, so any name the system allows works; such a path is
// converted to CP932 only where it must be stored, and refused there with a
// message that names it as the system spells it.
#pragma once

#include <string>
#include <string_view>

namespace text {

// CP932 path -> the file system's UTF-8 name; throws InOutError(EINVAL).
std::string OsPath(std::string_view cp932Path);
// File system name -> CP932 path, for a name to be stored; throws
// InOutError(EINVAL) naming it as the system spells it and saying why.
std::string FromOsPath(std::string_view osPath);

// Whether something exists at / a directory stands at the file system name.
bool OsFileExists(std::string_view osPath);
bool OsIsDirectory(std::string_view osPath);

// Whether a file (of any kind) exists at the CP932 path. A name that cannot
// be converted does not exist.
bool FileExists(std::string_view cp932Path);

// Whether the CP932 path names a directory.
bool IsDirectory(std::string_view cp932Path);

// Reads a whole file at the CP932 path into bytes. Returns 0, or the errno
// of the failure (EINVAL for a name that cannot be converted).
int ReadWholeFile(std::string_view cp932Path, std::string& bytes);

// The directory part of a path up to and including its last "/" ("" when
// there is none).
std::string DirPart(std::string_view path);

// The permission bits a file written to replace another gets: the replaced
// file's (existingMode, from its stat) when it existed, else the usual ones
// for a new file (0666 less the umask, which is read without being changed,
// so that threads creating files meanwhile keep theirs).
unsigned ReplacementMode(bool existed, unsigned existingMode);

// Where a write to the file system name goes: the file a symbolic link
// points to (resolved whole; a link to a missing file: the name it holds),
// else the name itself.
std::string LinkTarget(const std::string& osPath);

// Writes all the bytes to the descriptor, going on after an interrupted
// write; false (errno set) when a write fails or writes nothing.
bool WriteAll(int fd, std::string_view bytes);

}  // namespace text
