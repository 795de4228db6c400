// The program's errors. Their messages are CP932 bytes, like every other
// text of the model; the window converts them when it shows the error box.
#pragma once

#include <stdexcept>
#include <string>
#include <string_view>

namespace text {

// A file named by its file system name (the system's bytes, which CP932
// may not hold), for a message that shows it as the system spells it.
struct OsName {
  std::string_view bytes;
};

class PeltoError : public std::runtime_error {
 public:
  explicit PeltoError(const std::string& cp932Message)
      : std::runtime_error(cp932Message), message_(cp932Message) {}
  // The message as CP932 bytes, whole (what() ends at a zero byte, which a
  // converted text taken from a log may hold). A file system name in it
  // stands as far as CP932 can hold it ("?" for the rest).
  std::string Message() const { return message_; }
  // The message for a window, in UTF-8, with file system names as the
  // system spells them.
  std::string DisplayText() const;
 protected:
  // A message made of CP932 text around one file system name.
  PeltoError(std::string_view cp932Before, OsName name, std::string_view cp932After);
 private:
  std::string message_;
  std::string display_;  // UTF-8; empty: the CP932 message converted
};

// "'%s' は整数ではありません"
class ConvertError : public PeltoError {
 public:
  explicit ConvertError(std::string_view offendingText);
  const std::string& Text() const { return text_; }
 private:
  std::string text_;
};

// A failed file operation: the system's message and the file's name.
class InOutError : public PeltoError {
 public:
  InOutError(int errnoValue, std::string_view cp932FileName);
  // For failures that have no errno (a name that cannot be converted, ...).
  InOutError(std::string_view cp932Reason, std::string_view cp932FileName, int errnoValue);
  // The same for a file named by its file system name.
  InOutError(int errnoValue, OsName file);
  InOutError(std::string_view cp932Reason, OsName file, int errnoValue);
  int ErrorCode() const { return errno_; }
 private:
  int errno_;
};

// "%s に書き込めません"
class IniWriteError : public PeltoError {
 public:
  explicit IniWriteError(std::string_view cp932Path);
  explicit IniWriteError(OsName path);
};

}  // namespace text
