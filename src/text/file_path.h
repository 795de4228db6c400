// Paths are CP932 bytes in the model and UTF-8 on the Linux file system;
// they are converted at the OS call. A name that cannot be converted is an
// error (InOutError), never a silently different file.
#pragma once

#include <string>
#include <string_view>

namespace text {

// CP932 path -> the file system's UTF-8 name; throws InOutError(EINVAL).
std::string OsPath(std::string_view cp932Path);
// File system name -> CP932 path; throws InOutError(EINVAL).
std::string FromOsPath(std::string_view osPath);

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

// The file a symbolic link names (file system names), so that replacing it
// keeps the link a link; the name itself when it is no link or the link
// leads nowhere.
std::string LinkTarget(const std::string& osPath);

// The permission bits a file written to replace another gets: the replaced
// file's (existingMode, from its stat) when it existed, else the usual ones
// for a new file (0666 less the umask, which is read without being changed,
// so that threads creating files meanwhile keep theirs).
unsigned ReplacementMode(bool existed, unsigned existingMode);

// Writes all the bytes to the descriptor, going on after an interrupted
// write; false (errno set) when a write fails or writes nothing.
bool WriteAll(int fd, std::string_view bytes);

}  // namespace text
