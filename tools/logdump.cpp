// pelto-logdump [--text] [--freepost] [--filenews] LOGFILE
// pelto-logdump --help | --version
//
// Opens a log with the log index and prints what the index holds, one record
// a line, fields separated by TAB. Texts are written as the CP932 bytes the
// index holds; inside a field TAB, LF, CR and "%" are written as %09, %0A,
// %0D and %25.
//
// Records: "state" (indexed, nomessage, notfound or error with its message),
// "count", "newboard", "board" and "mess", "tree", and with the options
// "text", "freepost" and "filenews". Records are written as they are made,
// so the dump of a big log takes no more memory than its index. An error
// while the log is indexed prints the state line "error" alone; an error
// after that (the log unreadable half-way through the texts) ends the records
// written so far with that state line. Either exits with status 1, and so
// does a failed write of the output.
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <exception>
#include <string>
#include <string_view>
#include <vector>

#include "logreader/log_index.h"
#include "logreader/outline.h"
#include "text/errors.h"
#include "text/file_path.h"
#include "text/version.h"

namespace {

// Records go to stdout as they are made (stdio's buffer), one at a time.
class Record {
 public:
  explicit Record(std::string_view kind) { line_ += kind; }
  ~Record() {
    line_ += '\n';
    std::fwrite(line_.data(), 1, line_.size(), stdout);
  }
  Record& Field(std::string_view s) {
    line_ += '\t';
    for (char c : s) {
      switch (c) {
        case '\t': line_ += "%09"; break;
        case '\n': line_ += "%0A"; break;
        case '\r': line_ += "%0D"; break;
        case '%': line_ += "%25"; break;
        default: line_ += c;
      }
    }
    return *this;
  }
  Record& Field(long long v) { return Field(std::to_string(v)); }

 private:
  std::string line_;
};

constexpr char kUsage[] = "usage: pelto-logdump [--text] [--freepost] [--filenews] LOGFILE\n";

int Usage() {
  std::fputs(kUsage, stderr);
  return 2;
}

int Help() {
  std::fputs(kUsage, stdout);
  std::fputs("Prints the index of a log file, one TAB-separated record a line.\n"
             "  --text       also each message's text lines\n"
             "  --freepost   also the free-post board\n"
             "  --filenews   also the file news\n"
             "  --help       this text\n"
             "  --version    the version\n",
             stdout);
  return 0;
}

void Dump(const std::string& osName, bool withText, bool withFreePost, bool withFileNews) {
  using logreader::TLogMess;
  TLogMess log;
  TLogMess::LoadResult result = log.LoadLog(osName);
  const char* state = result == TLogMess::LoadResult::Indexed     ? "indexed"
                      : result == TLogMess::LoadResult::NoMessage ? "nomessage"
                                                                   : "notfound";
  // Nothing is written before the index is complete, so that an error while
  // indexing stands alone.
  Record("state").Field(state);
  Record("count").Field(log.MessCount).Field(log.MailCount).Field(log.BoardCount).Field(log.FreePost ? 1 : 0);
  if (result == TLogMess::LoadResult::NotFound) return;
  for (const std::string& e : log.NewBoardList) Record("newboard").Field(e);
  for (const auto& b : log.Boards) {
    Record("board").Field(b->BoardNo).Field(b->BoardName);
    for (const auto& m : b->Messes)
      Record("mess")
          .Field(m.Index)
          .Field(m.MessNo)
          .Field(m.ResNo)
          .Field(m.FirstLine)
          .Field(m.LastLine)
          .Field(m.ID())
          .Field(m.Handle())
          .Field(m.Title());
  }
  logreader::TOutline tree;
  for (int i = 0; i < log.BoardCount; ++i) {
    log.SetBoard(i);
    log.SetTree(tree, false, false);
    for (int n = 1; n <= tree.Count(); ++n)
      Record("tree").Field(log.Board->BoardNo).Field(n).Field(tree.Item(n).Level).Field(tree.Item(n).Mess->MessNo);
  }
  if (withText) {
    for (int i = 0; i < log.BoardCount; ++i) {
      log.SetBoard(i);
      for (int j = 0; j < log.Board->Count(); ++j) {
        log.SelectMess(j);
        log.GetMessText([&](std::string_view l) { Record("text").Field(log.Board->BoardNo).Field(j).Field(l); });
      }
    }
  }
  if (withFreePost) {
    log.GetFreePost([](std::string_view l) { Record("freepost").Field(l); });
  }
  if (withFileNews) {
    log.GetFileNews([](std::string_view l) { Record("filenews").Field(l); });
  }
}

}  // namespace

int main(int argc, char** argv) {
  bool withText = false, withFreePost = false, withFileNews = false;
  const char* file = nullptr;
  bool options = true;
  for (int i = 1; i < argc; ++i) {
    std::string_view a = argv[i];
    if (options && a == "--help")
      return Help();
    else if (options && a == "--version")
      return std::printf("pelto-logdump %s\n", text::kVersionText) < 0 ? 1 : 0;
    else if (options && a == "--text")
      withText = true;
    else if (options && a == "--freepost")
      withFreePost = true;
    else if (options && a == "--filenews")
      withFileNews = true;
    else if (options && a == "--")
      options = false;
    else if (options && a.size() > 1 && a[0] == '-')
      return Usage();
    else if (!file)
      file = argv[i];
    else
      return Usage();
  }
  if (!file) return Usage();

  static char buffer[1 << 16];
  std::setvbuf(stdout, buffer, _IOFBF, sizeof buffer);
  int rc = 0;
  try {
    Dump(file, withText, withFreePost, withFileNews);
  } catch (const text::PeltoError& e) {
    // The whole message: a text taken from the log may hold a zero byte.
    Record("state").Field("error").Field(e.Message());
    rc = 1;
  } catch (const std::exception& e) {
    Record("state").Field("error").Field(e.what());
    rc = 1;
  }
  if (std::fflush(stdout) != 0 || std::ferror(stdout)) {
    std::fprintf(stderr, "pelto-logdump: cannot write the output: %s\n", std::strerror(errno));
    return 1;
  }
  return rc;
}
