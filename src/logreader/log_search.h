// Searching the messages of an indexed log: their titles, their senders (ID
// and handle) and their text as it is shown (the lines after the header
// block, each cut at 255 bytes). Matching is on CP932 characters: a match
// starts and ends on character boundaries, so a double-byte character never
// matches across the trail byte of one character and the lead byte of the
// next. ASCII letters may match without regard to case; every other byte
// (trail bytes included) matches exactly.
//
// The text search reads the log through a file handle of its own in big
// pieces, looks for the text with a fast byte filter over whole buffers and
// maps each candidate to its message through the messages' byte offsets;
// only candidates cost any per-line work. It runs in steps, so a window can
// run it a slice at a time and stay live, and it can be stopped between
// steps or from the hit callback.
#pragma once

#include <cstddef>
#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

namespace logreader {

class TLogMess;

// The 0-based position of the first match of needle in hay that starts
// and ends on CP932 character boundaries (hay is read from its first byte
// on), or npos. An empty needle matches nothing.
std::size_t FindCp932(std::string_view hay, std::string_view needle, bool ignoreCase);

enum TSearchField : unsigned {
  sfTitle = 1,
  sfSender = 2,  // ID and handle
  sfText = 4,    // the lines after the header block
  sfAll = 7,
};

struct TSearchQuery {
  std::string Text;        // CP932 bytes
  unsigned Fields = sfAll;
  bool IgnoreCase = true;  // ASCII letters only
  bool WholeLog = true;    // false: the current board only
};

// One message that matched, in the order the messages stand in the log.
struct TSearchHit {
  int BoardIndex = 0;  // into TLogMess::Boards
  int MessIndex = 0;   // into that board's Messes
  TSearchField Field = sfText;  // where the first match is
  // The first matching line in the order the message is shown: the sender
  // ("ID handle"), the title, or a text line (CP932, at most 255 bytes).
  std::string Line;
  std::size_t MatchPos = 0;  // 0-based in Line
  std::size_t MatchLen = 0;
  std::int64_t LineNo = 0;   // log line number of a text line; 0 for the fields
};

// A search over one indexed log. The index must stay as it is while the
// search lives (the window drops the search before a log is opened or
// closed).
class TLogSearch {
 public:
  using HitFn = std::function<void(const TSearchHit&)>;

  // Takes the messages in scope from the index (the current board, or every
  // board) and opens the log file by the index's file name when the text is
  // searched. A text that cannot match (empty, longer than a line, holding
  // a CR, LF or Ctrl-Z byte) gives a search that is done at once. Throws
  // text::InOutError when the log cannot be opened.
  TLogSearch(const TLogMess& log, TSearchQuery query, HitFn onHit);
  ~TLogSearch();
  TLogSearch(const TLogSearch&) = delete;
  TLogSearch& operator=(const TLogSearch&) = delete;

  // Searches on until about budgetBytes of the log have been looked at or
  // the search has ended; true when it has ended (done or stopped). Throws
  // text::InOutError when the log cannot be read.
  bool Step(std::size_t budgetBytes);
  // To the end.
  void Run();
  // Ends the search; no hit is reported after it (also when called from
  // the hit callback).
  void Stop() { stopped_ = true; }

  bool Finished() const { return stopped_ || next_ >= scope_.size(); }
  bool Stopped() const { return stopped_; }
  int HitCount() const { return hits_; }
  // How far the search has come, for a progress display.
  std::size_t MessagesDone() const { return next_; }
  std::size_t MessagesTotal() const { return scope_.size(); }

 private:
  struct Entry;
  class Window;
  // Puts the entries, board after board, in the order of their offsets;
  // runs gives where each board's entries begin (and where the last ends).
  static void OrderByOffset(std::vector<Entry>& order, std::vector<std::size_t> runs);
  // Marks the messages whose title, ID or handle hold the text's bytes (a
  // superset of those whose fields match).
  void MarkFieldCandidates();
  // Looks at message order_[next_]; false when it must go on in a later
  // step (the budget ran out in the middle of its text).
  bool Visit(std::size_t& budget);
  // Searches the current message's text from the body state on; true when
  // the message is finished (hit found or text over).
  bool ScanBody(std::size_t& budget);
  // Counts the line ends before offset `to`; false when the message's text
  // ends there.
  bool CountLines(std::int64_t to);
  void Report(TSearchHit hit);

  const TLogMess& log_;
  TSearchQuery query_;
  HitFn onHit_;
  std::vector<Entry> order_;  // every message of the log, by offset
  std::vector<std::size_t> scope_;  // the ones to look at, into order_
  // Per scope_ entry: the offset where the run of messages in scope it
  // begins ends (-1: the file's end).
  std::vector<std::int64_t> runEnd_;
  // Per board and message: its fields may match (empty: fields not searched).
  std::vector<std::vector<unsigned char>> fieldCand_;
  // No candidate of the text filter starts in [clearFrom_, clearTo_).
  std::int64_t clearFrom_ = 0, clearTo_ = 0;
  std::size_t next_ = 0;  // into scope_
  bool stopped_ = false;
  int hits_ = 0;
  bool searchText_ = false;
  std::unique_ptr<Window> win_;
  // The text scan of the current message.
  bool inBody_ = false;
  std::int64_t regionEnd_ = 0;  // the next message's header (or the file's end)
  std::int64_t bodyLines_ = 0;  // lines after the header block that are shown
  std::int64_t p_ = 0;          // where the candidate search goes on
  std::int64_t lineStart_ = 0;  // start of the line being counted
  std::int64_t crScan_ = 0;     // no line end in [lineStart_, crScan_)
  std::int64_t lineIdx_ = 0;    // 0-based line of the text at lineStart_
};

}  // namespace logreader
