#include "outgoing/up_writer.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>

#include "outgoing/compose_text.h"
#include "text/bytes.h"
#include "text/errors.h"
#include "text/file_path.h"

namespace outgoing {

namespace {

constexpr std::size_t kMaxLine = 255;
constexpr std::size_t kCtrlZWindow = 128;
constexpr char kCtrlZ = 0x1A;

void PutLine(std::string& out, std::string_view line) {
  out.append(line.substr(0, line.size() < kMaxLine ? line.size() : kMaxLine));
  out.append("\r\n");
}

// One line of a record given as a field (command, title, number, recipient,
// signature or free-post line): a CR or LF inside it ends it, so that a
// field never becomes two lines of the record and shifts the lines the host
// reads after it.
void PutField(std::string& out, std::string_view field) {
  PutLine(out, field.substr(0, std::min(field.find_first_of("\r\n"), field.size())));
}

// Reads a whole file; InOutError (ENOENT for a missing one) on failure.
std::string ReadWhole(const std::string& cp932Path) {
  std::string bytes;
  if (!ReadFileIfExists(cp932Path, bytes)) throw text::InOutError(ENOENT, cp932Path);
  return bytes;
}

// The body lines of the temporary file, each written as one line of the
// record. A 0x1A ends the text; a line ends at CR, CR LF or LF (editors on
// this platform save LF alone); the last line needs no line end; each line
// keeps at most its first 255 bytes.
void AppendBody(std::string& out, const std::string& tempFile) {
  std::string bytes = ReadWhole(tempFile);
  std::size_t end = bytes.find(kCtrlZ);
  if (end == std::string::npos) end = bytes.size();
  ForEachLine(std::string_view(bytes).substr(0, end), [&](std::string_view line) { PutLine(out, line); });
}

void AppendSignature(std::string& out, const std::vector<std::string>* sig) {
  if (!sig) return;
  for (const std::string& l : *sig) PutField(out, l);
}

bool PWriteAll(int fd, const char* data, std::size_t size, off_t at) {
  std::size_t done = 0;
  while (done < size) {
    ssize_t n = ::pwrite(fd, data + done, size - done, at + static_cast<off_t>(done));
    if (n < 0) {
      if (errno == EINTR) continue;
      return false;
    }
    if (n == 0) {
      errno = EIO;
      return false;
    }
    done += static_cast<std::size_t>(n);
  }
  return true;
}

// Appends a whole record to the UP file, or nothing. A Ctrl-Z within the
// last 128 bytes of the file ends it: the record is written from the first
// such byte on. If any step fails, the file is put back byte for byte (or
// removed again when this call created it) and InOutError is thrown.
void AppendRecord(const std::string& upFile, const std::string& record) {
  const std::string os = text::OsPath(upFile);
  bool created = false;
  int fd = ::open(os.c_str(), O_RDWR | O_CLOEXEC);
  if (fd < 0 && errno == ENOENT) {
    fd = ::open(os.c_str(), O_RDWR | O_CREAT | O_EXCL | O_CLOEXEC, 0666);
    created = fd >= 0;
  }
  if (fd < 0) throw text::InOutError(errno, upFile);

  struct stat st {};
  if (::fstat(fd, &st) != 0) {
    int e = errno;
    ::close(fd);
    throw text::InOutError(e, upFile);
  }
  const off_t size = st.st_size;
  const off_t tailStart = size > static_cast<off_t>(kCtrlZWindow) ? size - static_cast<off_t>(kCtrlZWindow) : 0;
  std::string tail(static_cast<std::size_t>(size - tailStart), '\0');
  std::size_t got = 0;
  while (got < tail.size()) {
    ssize_t n = ::pread(fd, tail.data() + got, tail.size() - got, tailStart + static_cast<off_t>(got));
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) {
      int e = n < 0 ? errno : EIO;
      ::close(fd);
      throw text::InOutError(e, upFile);
    }
    got += static_cast<std::size_t>(n);
  }
  std::size_t z = tail.find(kCtrlZ);
  const off_t start = z == std::string::npos ? size : tailStart + static_cast<off_t>(z);

  bool ok = PWriteAll(fd, record.data(), record.size(), start);
  if (ok && start + static_cast<off_t>(record.size()) < size)
    ok = ::ftruncate(fd, start + static_cast<off_t>(record.size())) == 0;
  if (ok) ok = ::fsync(fd) == 0;
  int err = errno;
  if (!ok) {
    // Put the file back as it was: its length, and the bytes from the
    // Ctrl-Z on that the record overwrote.
    if (created) {
      ::close(fd);
      ::unlink(os.c_str());
      throw text::InOutError(err, upFile);
    }
    if (::ftruncate(fd, size) == 0 && start < size) {
      std::size_t from = static_cast<std::size_t>(start - tailStart);
      PWriteAll(fd, tail.data() + from, tail.size() - from, start);
    }
    ::fsync(fd);
    ::close(fd);
    throw text::InOutError(err, upFile);
  }
  if (::close(fd) != 0) throw text::InOutError(errno, upFile);
}

void RemoveFile(const std::string& cp932Path) {
  if (::unlink(text::OsPath(cp932Path).c_str()) != 0) throw text::InOutError(errno, cp932Path);
}

std::string RecordTail(const TUpItem& item) {
  std::string r;
  AppendBody(r, item.TempFile);
  AppendSignature(r, item.SigLines);
  PutLine(r, "//");
  PutLine(r, "S");
  return r;
}

}  // namespace

void QuoteToTempFile(const std::vector<std::string>& lines, const std::string& prefix,
                     const std::string& tempFile) {
  std::string out;
  for (const std::string& l : lines) PutLine(out, prefix + l);
  const std::string os = text::OsPath(tempFile);
  int fd = ::open(os.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0666);
  if (fd < 0) throw text::InOutError(errno, tempFile);
  bool ok = PWriteAll(fd, out.data(), out.size(), 0);
  int err = errno;
  if (::close(fd) != 0 && ok) {
    ok = false;
    err = errno;
  }
  if (!ok) throw text::InOutError(err, tempFile);
}

void AppendItem(const TUpItem& item) {
  std::string record;
  PutField(record, item.Command);
  PutField(record, item.Argument);
  PutLine(record, "Y");
  record += RecordTail(item);
  AppendRecord(item.UpFile, record);
  RemoveFile(item.TempFile);
}

void AppendMail(const TUpItem& item, const std::vector<std::string>& recipients) {
  std::string record;
  PutField(record, item.Command);
  for (const std::string& r : recipients) {
    // The member ID: the text before the first ":" (none: an empty line).
    std::size_t colon = r.find(':');
    PutField(record, colon == std::string::npos ? std::string_view() : std::string_view(r).substr(0, colon));
  }
  PutLine(record, "0");
  PutField(record, item.Argument);
  PutLine(record, "Y");
  record += RecordTail(item);
  AppendRecord(item.UpFile, record);
  RemoveFile(item.TempFile);
}

void AppendFreePost(const std::string& upFile, const std::vector<std::string>& lines) {
  std::string record;
  PutLine(record, "P@");
  for (const std::string& l : lines) PutField(record, l);
  PutLine(record, "//");
  AppendRecord(upFile, record);
}

void DiscardTempFile(const std::string& tempFile) {
  const std::string os = text::OsPath(tempFile);
  if (::unlink(os.c_str()) != 0 && errno != ENOENT) throw text::InOutError(errno, tempFile);
}

}  // namespace outgoing
