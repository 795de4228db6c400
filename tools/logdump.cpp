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
// "text", "freepost" and "filenews". An error anywhere prints the state line
// "error" alone and exits with status 1.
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

class Record {
 public:
  explicit Record(std::string& out, std::string_view kind) : out_(out) { out_ += kind; }
  ~Record() { out_ += '\n'; }
  Record& Field(std::string_view s) {
    out_ += '\t';
    for (char c : s) {
      switch (c) {
        case '\t': out_ += "%09"; break;
        case '\n': out_ += "%0A"; break;
        case '\r': out_ += "%0D"; break;
        case '%': out_ += "%25"; break;
        default: out_ += c;
      }
    }
    return *this;
  }
  Record& Field(long long v) { return Field(std::to_string(v)); }

 private:
  std::string& out_;
};

void Write(const std::string& s) { std::fwrite(s.data(), 1, s.size(), stdout); }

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

void Dump(const std::string& cp932Name, bool withText, bool withFreePost, bool withFileNews, std::string& out) {
  using logreader::TLogMess;
  TLogMess log;
  TLogMess::LoadResult result = log.LoadLog(cp932Name);
  const char* state = result == TLogMess::LoadResult::Indexed     ? "indexed"
                      : result == TLogMess::LoadResult::NoMessage ? "nomessage"
                                                                   : "notfound";
  Record(out, "state").Field(state);
  Record(out, "count").Field(log.MessCount).Field(log.MailCount).Field(log.BoardCount).Field(log.FreePost ? 1 : 0);
  if (result == TLogMess::LoadResult::NotFound) return;
  for (const std::string& e : log.NewBoardList) Record(out, "newboard").Field(e);
  for (const auto& b : log.Boards) {
    Record(out, "board").Field(b->BoardNo).Field(b->BoardName);
    for (const auto& m : b->Messes)
      Record(out, "mess")
          .Field(m.Index)
          .Field(m.MessNo)
          .Field(m.ResNo)
          .Field(m.FirstLine)
          .Field(m.LastLine)
          .Field(m.ID)
          .Field(m.Handle)
          .Field(m.Title);
  }
  logreader::TOutline tree;
  for (int i = 0; i < log.BoardCount; ++i) {
    log.SetBoard(i);
    log.SetTree(tree, false, false);
    for (int n = 1; n <= tree.Count(); ++n)
      Record(out, "tree").Field(log.Board->BoardNo).Field(n).Field(tree.Item(n).Level).Field(tree.Item(n).Mess->MessNo);
  }
  if (withText) {
    for (int i = 0; i < log.BoardCount; ++i) {
      log.SetBoard(i);
      for (int j = 0; j < log.Board->Count(); ++j) {
        log.SelectMess(j);
        std::vector<std::string> lines;
        log.GetMessText(lines);
        for (const std::string& l : lines) Record(out, "text").Field(log.Board->BoardNo).Field(j).Field(l);
      }
    }
  }
  if (withFreePost) {
    std::vector<std::string> lines;
    log.GetFreePost(lines);
    for (const std::string& l : lines) Record(out, "freepost").Field(l);
  }
  if (withFileNews) {
    std::vector<std::string> lines;
    log.GetFileNews(lines);
    for (const std::string& l : lines) Record(out, "filenews").Field(l);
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

  std::string out;
  try {
    Dump(text::FromOsPath(file), withText, withFreePost, withFileNews, out);
  } catch (const text::PeltoError& e) {
    // The whole message: a text taken from the log may hold a zero byte.
    std::string err;
    Record(err, "state").Field("error").Field(e.Message());
    Write(err);
    return 1;
  } catch (const std::exception& e) {
    std::string err;
    Record(err, "state").Field("error").Field(e.what());
    Write(err);
    return 1;
  }
  Write(out);
  return 0;
}
