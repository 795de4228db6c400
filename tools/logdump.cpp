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
#include <getopt.h>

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
#include "text/tool_texts.h"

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

constexpr text::ToolTexts kTexts{"pelto-logdump",
                                 "usage: pelto-logdump [--text] [--freepost] [--filenews] LOGFILE\n"
                                 "       pelto-logdump --help | --version\n",
                                 "Prints the index of a log file, one TAB-separated record a line.\n"
                                 "  --text       also each message's text lines\n"
                                 "  --freepost   also the free-post board\n"
                                 "  --filenews   also the file news\n"
                                 "  -h, --help   this text\n"
                                 "  --version    the version\n"};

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
  enum { kHelp = 'h', kVersion = 256, kText, kFreePost, kFileNews };
  static const option kOptions[] = {{"help", no_argument, nullptr, kHelp},
                                    {"version", no_argument, nullptr, kVersion},
                                    {"text", no_argument, nullptr, kText},
                                    {"freepost", no_argument, nullptr, kFreePost},
                                    {"filenews", no_argument, nullptr, kFileNews},
                                    {nullptr, 0, nullptr, 0}};
  for (int o; (o = getopt_long(argc, argv, "h", kOptions, nullptr)) != -1;) {
    switch (o) {
      case kHelp: return text::PrintHelp(kTexts);
      case kVersion: return text::PrintVersion(kTexts);
      case kText: withText = true; break;
      case kFreePost: withFreePost = true; break;
      case kFileNews: withFileNews = true; break;
      default: return text::WrongCommandLine(kTexts);  // getopt_long has named the wrong option
    }
  }
  if (argc - optind != 1) return text::WrongCommandLine(kTexts);
  const char* file = argv[optind];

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
