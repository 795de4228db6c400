// The log index: boards and messages of one log file, by position. It keeps
// line numbers (and the byte offset of each message's first line), never
// text; message text is read back from the log when it is shown.
#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "logreader/log_text.h"
#include "logreader/outline.h"

namespace logreader {

struct TBoardTag;

struct TMessTag {
  // Line numbers grow with the log, so they are held in 64 bits.
  std::int64_t FirstLine = 0;
  std::int64_t LastLine = 0;
  // Byte offset of line FirstLine in the file, so showing a message seeks
  // instead of skipping the lines before it.
  std::int64_t FirstOffset = 0;
  std::int32_t Index = 0;   // 0-based position in its board
  std::int32_t MessNo = 0;  // header number; mails 10000 + running number
  std::int32_t ResNo = 0;   // number replied to, 0 when none

  // The title (at most 80 bytes from a log), the sender's member ID and
  // handle (at most 255 bytes each). The bytes are held by the board the
  // message belongs to (TBoardTag::Texts), a few bytes per message instead
  // of three strings; a view stays valid until the board's texts change
  // (TBoardTag::AddMess or SetTexts) or the board goes.
  std::string_view Title() const { return {texts_ + handleSize_, titleSize_}; }
  std::string_view ID() const { return {texts_ + handleSize_ + titleSize_, idSize_}; }
  std::string_view Handle() const { return {texts_, handleSize_}; }

 private:
  friend struct TBoardTag;
  std::size_t TextSize() const { return std::size_t{handleSize_} + titleSize_ + idSize_; }
  // The sizes before the pointer: they fill the room after the numbers.
  std::uint8_t handleSize_ = 0, titleSize_ = 0, idSize_ = 0;
  const char* texts_ = "";  // handle, title and ID back to back
};

// A board is the ordered list of its messages.
struct TBoardTag {
  std::int32_t BoardNo = 0;
  std::string BoardName;  // str[80]
  std::vector<TMessTag> Messes;
  std::int32_t Count() const { return static_cast<std::int32_t>(Messes.size()); }

  TBoardTag() = default;
  // A copy holds texts of its own.
  TBoardTag(const TBoardTag& other);
  TBoardTag& operator=(const TBoardTag& other);
  TBoardTag(TBoardTag&&) noexcept = default;
  TBoardTag& operator=(TBoardTag&&) noexcept = default;

  // Appends a new message with these texts, each cut to 255 bytes; its
  // numbers are 0 but for Index.
  TMessTag& AddMess(std::string_view title, std::string_view id, std::string_view handle);
  // Gives one of the board's messages other texts (cut the same way);
  // std::invalid_argument for a message of another board.
  void SetTexts(TMessTag& m, std::string_view title, std::string_view id, std::string_view handle);
  // Lets go of the room the texts grew into; done once a log is indexed.
  void ShrinkTexts();

  // The texts of the messages: handle, title, ID of each back to back.
  // While TreeKeys covers every message, in the messages' order.
  std::vector<char> Texts;
  // What the thread tree reads of the messages, packed in their order:
  // building a tree then reads two short runs of memory (these keys and
  // Texts) instead of the records, which matters once a board no longer
  // fits the cache. LoadLog packs every board; a board whose packing does
  // not cover its messages (one put together by hand, or one whose texts
  // were changed: SetTexts clears it) gets a packed copy in SetTree.
  std::vector<TTreeKey> TreeKeys;  // one per message
  // Packs TreeKeys from Messes (Texts must be in the messages' order).
  void PackTree();

 private:
  // Appends the texts to Texts, moving them to a larger buffer (and every
  // message's texts with them) when there is no room.
  const char* PutTexts(std::string_view handle, std::string_view title, std::string_view id);
  // Moves Texts to a buffer of this capacity and points the messages there.
  void MoveTexts(std::size_t capacity);
  // Gives the message these texts (each cut to 255 bytes), put at the end
  // of Texts.
  void Place(TMessTag& m, std::string_view handle, std::string_view title, std::string_view id);
};

class TOutline;

namespace detail {

// The lines of one piece of a log as the parallel index load hands them to
// the joining pass: the lines that may matter (Marked: they begin like a
// line the pass acts on or may hold a status word; the last line of the
// text), the first two lines of the piece and the two lines after each
// header-like line (the header block's lines, whatever they hold), each cut
// at 255 bytes.
struct ChunkLines {
  struct Line {
    std::int64_t Rel = 0;     // 0-based line of the piece
    std::int64_t Offset = 0;  // byte offset in the file
    std::size_t TextOff = 0;  // into Text
    std::uint32_t Len = 0;
    bool Marked = false;
  };
  std::vector<Line> Lines;
  std::string Text;
  std::int64_t Count = 0;   // lines of the piece
  std::uint64_t End = 0;    // byte offset where the piece ends
  bool Ended = false;       // the text ends in it (a 0x1A byte)
};
// How many threads LoadLog uses for a file of that size: 1 (one pass) for
// a smaller log, one processor, or leading empty lines (the test seam).
unsigned LoadThreads(std::uint64_t fileSize, std::int64_t leadingLines);
// Test seam: pieces of this many bytes (0: the default), the parallel load
// from this file size on (0: the default), and at most that many threads
// (0: as many as the process may run on).
void SetParallelLoad(std::uint64_t chunkBytes, std::uint64_t minFileSize, unsigned threads);
// Test seam: how often a parallel load went back to one pass.
int ParallelFallbacks();
// Scans the log's pieces on worker threads and hands them to join in order
// on the calling thread; false when join refused one.
bool ParallelLines(const std::string& cp932Name, std::uint64_t size, unsigned threads, const LogText::LineStarts& starts,
                   const std::function<bool(const ChunkLines&)>& join);

}  // namespace detail

// The stretches of the free-post board or of the file news, found line by
// line as GetFreePost and GetFileNews find them: fed every line of the log
// in order, it tells which lines belong to a stretch. A free-post stretch
// begins after a line that is the board's heading "《 気軽な伝言板 》" (the
// whole line), a file-news stretch after a line that holds "FILE NEWS" or
// "FILENEWS"; either ends before the next classified line. Neither the
// heading nor that line is part of the stretch.
class TStretchFinder {
 public:
  explicit TStretchFinder(bool fileNews) : fileNews_(fileNews) {}
  bool Collecting() const { return collecting_; }
  // True when the line is part of a stretch.
  bool Feed(std::string_view line);

 private:
  bool fileNews_;
  bool collecting_ = false;
};

// The lines of the free-post board (fileNews false) or of the file news in
// the text the reader gives from where it stands to the end, as GetFreePost
// and GetFileNews give them for the whole log; gives the number of lines
// read or passed over.
std::int64_t CollectStretchLines(LogText& r, bool fileNews, const std::function<void(std::string_view)>& each);

class TLogMess {
 public:
  enum class LoadResult { NotFound, NoMessage, Indexed };

  TLogMess();
  ~TLogMess();
  TLogMess(const TLogMess&) = delete;
  TLogMess& operator=(const TLogMess&) = delete;

  // Closes the log and empties the index.
  void Clear();
  // Clears, opens the log and indexes it. The file name is held whole.
  // NotFound: no such file, or a directory (the caller shows the box);
  // NoMessage: no header line (the log stays open). Throws
  // text::ConvertError on a board or message number that is not an integer
  // text, text::InOutError when the file cannot be opened or read, also when
  // the name is not a regular file (a named pipe, a device: never read, never
  // waited on); after either the index is empty (the log stays open when it
  // could be opened, FreePost as the whole log gives).
  // The file name is the file system's (the system's bytes, any name).
  LoadResult LoadLog(const std::string& fileName);
  // While LoadLog reads, it calls this now and then with the bytes read so
  // far and the file's size (both 0 for an empty file); unset: no calls.
  // The window shows the share read. It is called once before the first
  // read, once after each chunk of the file (a few MiB) and once at the end
  // with done == total; done never exceeds total.
  std::function<void(std::uint64_t done, std::uint64_t total)> Progress;

  std::int16_t CurBoardNo() const;  // current board's number (0 when none)

  bool SetBoard(int index);
  void SelectMess(int index);
  void GetBoardNames(std::vector<std::string>& list) const;
  // Appends the current message's lines (FirstLine .. LastLine - 1) and
  // leaves ReadPos at LastLine - 1. Reading on from ReadPos uses the open
  // log; a message at or before ReadPos reopens the log by its name first.
  // Nothing is appended when there is no current message. Throws
  // text::InOutError when the log cannot be reopened or read.
  void GetMessText(std::vector<std::string>& list);
  // The same lines handed out one by one (each view valid during the call
  // only), for a caller that writes them on instead of keeping them.
  void GetMessText(const std::function<void(std::string_view)>& each);
  // Fills the outline with the current board's messages, replies under the
  // first item (in display order) whose message has the number replied to.
  void SetTree(TOutline& tree, bool showNumber, bool showHandle) const;
  // Append the lines of every free-post / file-news stretch. Both reopen the
  // log by its name first (a removed log fails with text::InOutError) and
  // leave ReadPos at the number of lines read.
  void GetFreePost(std::vector<std::string>& list);
  void GetFileNews(std::vector<std::string>& list);
  // The same lines handed out one by one, as GetMessText's second form.
  void GetFreePost(const std::function<void(std::string_view)>& each);
  void GetFileNews(const std::function<void(std::string_view)>& each);

  // Read by the window and the profile code.
  std::int32_t MessCount = 0;
  std::int32_t MailCount = 0;
  std::int32_t BoardCount = 0;
  std::int32_t BoardIndex = 0;
  std::int32_t MessOffset = 0;
  bool FreePost = false;
  std::vector<std::unique_ptr<TBoardTag>> Boards;
  TBoardTag* Board = nullptr;  // current board; null while empty
  TMessTag* Mess = nullptr;    // current message; null while empty
  std::vector<std::string> NewBoardList;

  bool LogOpened() const { return logOpened_; }
  std::int64_t ReadPos() const { return readPos_; }
  // Test seam (see LogText::SetLeadingEmptyLines): the log reads as if n
  // empty lines came before its first byte, in every pass.
  void SetLeadingEmptyLines(std::int64_t n) {
    leadingLines_ = n;
    logText_->SetLeadingEmptyLines(n);
  }
  const std::string& FileName() const { return fileName_; }

 private:
  struct Builder;
  // Empties boards, counts and the board list; the log stays as it is.
  void DropIndex();
  // Reopens the log by its name at the first line; ReadPos becomes 0.
  void Rewind();
  // One pass over the whole log collecting the free-post stretches or the
  // file-news stretches.
  void CollectStretches(const std::function<void(std::string_view)>& each, bool fileNews);

  std::string fileName_;
  std::int64_t leadingLines_ = 0;  // see SetLeadingEmptyLines
  bool logOpened_ = false;
  std::int64_t readPos_ = 0;
  std::unique_ptr<LogText> logText_;
};

}  // namespace logreader
