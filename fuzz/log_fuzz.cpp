// libFuzzer target: the input is a log file. It is indexed and every
// retrieval runs on it. Integer-text and file errors are expected outcomes;
// a crash, a hang, a sanitizer report or a broken invariant below is a
// finding.
//
// Invariants checked (each follows from how the index is defined):
// - the counts agree with the boards: the board counts add up to MessCount,
//   the mail board (number 0) holds MailCount messages, boards ascend by number;
// - every message's text runs from its header line to LastLine - 1, so it has
//   LastLine - FirstLine lines and its first line is a header line;
// - reading the messages backwards gives the same text as reading forwards,
//   and a pass over the whole log (free post, file news) in between changes
//   nothing;
// - the tree holds each message of the board once, parents before children;
// - SetBoard and SelectMess outside their ranges change nothing.
//
// Speed: the input lives in a memory file (memfd), read by the index under
// its /proc/self/fd name, so no input touches a disk. Inputs over
// kMaxInput bytes are skipped (longer ones only cost time: the reader's
// smaller chunk is 16 KiB, so the limit still crosses it). The costly
// cross-checks run on every input's first board and on a fraction of the
// inputs (one in kDeepEvery, chosen by a hash of the input, so a replayed
// input takes the same path): the backward reading with the passes over
// the whole log between the readings of every board, the trees of the two
// single item-text options and the tree's parents for each option, and the
// search against the shown text. The index and the tree are made
// once and serve every input, as the window's serve every log it opens.

#include <sys/mman.h>
#include <unistd.h>

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "logreader/line_class.h"
#include "logreader/log_index.h"
#include "logreader/outline.h"
#include "search_check.h"
#include "text/errors.h"

namespace {

// Larger inputs are skipped.
constexpr std::size_t kMaxInput = 20 << 10;
// One input in this many gets every cross-check.
constexpr std::uint64_t kDeepEvery = 16;

int g_fd = -1;
std::string g_file;

std::uint64_t Hash(const std::uint8_t* data, std::size_t size) {
  std::uint64_t h = 1469598103934665603ULL;
  for (std::size_t i = 0; i < size; ++i) h = (h ^ data[i]) * 1099511628211ULL;
  return h;
}

[[noreturn]] void Fail(const char* what, long a = 0, long b = 0) {
  std::fprintf(stderr, "log_fuzz: invariant broken: %s (%ld, %ld)\n", what, a, b);
  std::abort();
}

#define EXPECT(cond, ...) \
  do {                    \
    if (!(cond)) Fail(#cond, ##__VA_ARGS__); \
  } while (0)

bool WriteInput(const std::uint8_t* data, std::size_t size) {
  if (::ftruncate(g_fd, 0) != 0) return false;
  std::size_t done = 0;
  while (done < size) {
    const ssize_t n = ::pwrite(g_fd, data + done, size - done, static_cast<off_t>(done));
    if (n <= 0) return false;
    done += static_cast<std::size_t>(n);
  }
  return true;
}

using logreader::TLogMess;
using Texts = std::vector<std::vector<std::string>>;

// The text of every message of the current board, in the given direction.
Texts ReadBoard(TLogMess& log, bool backwards) {
  int n = log.Board->Count();
  Texts out(static_cast<std::size_t>(n));
  for (int k = 0; k < n; ++k) {
    int i = backwards ? n - 1 - k : k;
    log.SelectMess(i);
    EXPECT(log.Mess == &log.Board->Messes[static_cast<std::size_t>(i)], i);
    std::vector<std::string>& lines = out[static_cast<std::size_t>(i)];
    log.GetMessText(lines);
    const logreader::TMessTag& m = *log.Mess;
    EXPECT(static_cast<long>(lines.size()) == static_cast<long>(m.LastLine) - m.FirstLine, m.FirstLine, m.LastLine);
    EXPECT(!lines.empty());
    auto c = logreader::ClassifyLine(lines.front());
    EXPECT(c == logreader::lcMessHead || c == logreader::lcMailHead, m.FirstLine, c);
    for (const std::string& l : lines) EXPECT(l.size() <= 255, static_cast<long>(l.size()));
  }
  return out;
}

std::string Fmt(const char* fmt, long v) {
  char buf[32];
  std::snprintf(buf, sizeof buf, fmt, v);
  return buf;
}

std::string Cut255(std::string s) {
  if (s.size() > 255) s.resize(255);
  return s;
}

// The tree against its definition: items in display order (each item's
// children follow it, in the order added, before its next sibling); a
// message hangs under the first item in display order, among the messages
// before it, whose number it answers, unless it answers a number below the
// board's first message or no such item exists.
void CheckTree(const TLogMess& log, const logreader::TOutline& tree, bool showNo, bool showHandle, bool parents) {
  const auto& ms = log.Board->Messes;
  const int count = tree.Count();
  EXPECT(count == static_cast<int>(ms.size()), count, static_cast<long>(ms.size()));
  EXPECT(static_cast<int>(tree.Items().size()) == count);
  const long f = ms.empty() ? 0 : ms.front().MessNo;
  std::vector<int> seen(ms.size(), 0);
  std::vector<long> lastChildIndex(static_cast<std::size_t>(count) + 1, -1);
  for (int n = 1; n <= count; ++n) {
    const logreader::TOutlineItem& it = tree.Item(n);
    EXPECT(it.Mess != nullptr, n);
    long idx = it.Mess - ms.data();
    EXPECT(idx >= 0 && idx < static_cast<long>(ms.size()), n, idx);
    ++seen[static_cast<std::size_t>(idx)];
    const logreader::TMessTag& m = *it.Mess;

    std::string want;
    if (showNo) want += Cut255(Fmt("%4d : ", m.MessNo));
    if (showHandle) {
      char buf[300];
      std::snprintf(buf, sizeof buf, "%20s : ", std::string(m.Handle()).c_str());
      want += Cut255(std::string(buf, std::strlen(buf)));
    }
    want = Cut255(want + std::string(m.Title()));
    // A zero byte in a handle ends what the format takes of it.
    if (m.Handle().find('\0') == std::string_view::npos) EXPECT(it.Text == want, n);
    EXPECT(it.Text.size() <= 255, n, static_cast<long>(it.Text.size()));

    EXPECT(it.Parent >= 0 && it.Parent < n, n, it.Parent);
    if (it.Parent == 0) EXPECT(it.Level == 0, n, it.Level);
    else EXPECT(it.Level == tree.Item(it.Parent).Level + 1, n, it.Level);
    // Display order: the parent is the previous item or one of its ancestors.
    if (n > 1 && it.Parent != 0) {
      int a = n - 1;
      while (a != 0 && a != it.Parent) a = tree.Item(a).Parent;
      EXPECT(a == it.Parent, n, it.Parent);
    }
    // Siblings stand in the order they were added.
    EXPECT(lastChildIndex[static_cast<std::size_t>(it.Parent)] < idx, n, idx);
    lastChildIndex[static_cast<std::size_t>(it.Parent)] = idx;

    // The parent: the first item in display order among the earlier messages
    // whose number is the one answered.
    if (!parents) continue;
    int expect = 0;
    if (m.ResNo >= f) {
      for (int k = 1; k <= count; ++k) {
        const logreader::TMessTag* o = tree.Item(k).Mess;
        if (o && o->Index < m.Index && o->MessNo == m.ResNo) {
          expect = k;
          break;
        }
      }
    }
    EXPECT(it.Parent == expect, n, expect);
  }
  for (std::size_t i = 0; i < seen.size(); ++i) EXPECT(seen[i] == 1, static_cast<long>(i), seen[i]);
}

void Exercise(TLogMess& log, bool deep) {
  std::vector<std::string> list;
  log.GetBoardNames(list);
  EXPECT(static_cast<int>(list.size()) == log.BoardCount, static_cast<long>(list.size()), log.BoardCount);
  EXPECT(static_cast<int>(log.Boards.size()) == log.BoardCount);

  long total = 0;
  for (std::size_t b = 0; b < log.Boards.size(); ++b) {
    const auto& board = *log.Boards[b];
    total += board.Count();
    if (b > 0) EXPECT(log.Boards[b - 1]->BoardNo <= board.BoardNo, static_cast<long>(b));
    if (board.BoardNo == 0) EXPECT(board.Count() >= log.MailCount, board.Count(), log.MailCount);
    for (int i = 0; i < board.Count(); ++i) EXPECT(board.Messes[static_cast<std::size_t>(i)].Index == i, i);
  }
  EXPECT(total == log.MessCount, total, log.MessCount);

  // One tree for every input: a fresh one would clear its big number table.
  static logreader::TOutline tree;
  long offset = 0;
  for (int b = 0; b < log.BoardCount; ++b) {
    EXPECT(log.SetBoard(b), b);
    EXPECT(log.Board == log.Boards[static_cast<std::size_t>(b)].get() && log.BoardIndex == b, b);
    EXPECT(log.MessOffset == offset, log.MessOffset, offset);
    offset += log.Board->Count();

    // The passes over the whole log in between: on the first board, and on
    // every board of a deep input.
    const bool passes = deep || b == 0;
    Texts forward = ReadBoard(log, false);
    if (passes) {
      list.clear();
      log.GetFreePost(list);
      Texts backward = ReadBoard(log, true);
      EXPECT(forward == backward, b);
      list.clear();
      log.GetFileNews(list);
    }
    log.SelectMess(0);
    std::vector<std::string> again;
    log.GetMessText(again);
    EXPECT(again == forward.front(), b);

    // Neither and both of the item-text options; each alone on a deep input.
    for (int opt = 0; opt < 4; ++opt) {
      if (!deep && (opt == 1 || opt == 2)) continue;
      log.SetTree(tree, opt & 1, opt & 2);
      // The parents do not depend on the option: checked once, or for each.
      CheckTree(log, tree, opt & 1, opt & 2, deep || opt == 0);
    }

    const logreader::TMessTag* cur = log.Mess;
    log.SelectMess(-1);
    log.SelectMess(log.Board->Count());
    log.SelectMess(32767);
    EXPECT(log.Mess == cur);
  }

  const logreader::TBoardTag* board = log.Board;
  int index = log.BoardIndex;
  EXPECT(!log.SetBoard(-1));
  EXPECT(!log.SetBoard(log.BoardCount));
  EXPECT(!log.SetBoard(-32768));
  EXPECT(log.Board == board && log.BoardIndex == index);
}

}  // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***) {
  g_fd = ::memfd_create("pelto-log-fuzz", MFD_CLOEXEC);
  if (g_fd < 0) {
    std::perror("memfd_create");
    std::abort();
  }
  g_file = "/proc/self/fd/" + std::to_string(g_fd);
  return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  if (size > kMaxInput) return -1;  // not added to the corpus
  const bool deep = Hash(data, size) % kDeepEvery == 0;
  if (!WriteInput(data, size)) {
    std::perror("log_fuzz: cannot write the input file");
    std::abort();
  }
  // One index for every input, as the window keeps one for every log it
  // opens (LoadLog starts afresh); a fresh one would clear its 1 MiB buffer.
  static TLogMess log;
  try {
    auto r = log.LoadLog(g_file);
    EXPECT(r != TLogMess::LoadResult::NotFound);
    EXPECT(log.LogOpened());
    if (r == TLogMess::LoadResult::Indexed) {
      EXPECT(log.BoardCount > 0 && log.Board == log.Boards.front().get() && log.Mess == &log.Board->Messes.front());
      Exercise(log, deep);
      if (deep) fuzzsearch::CheckSearch(log, std::string_view(reinterpret_cast<const char*>(data), size));
    } else {
      EXPECT(log.BoardCount == 0 && log.MessCount == 0 && log.Board == nullptr && log.Mess == nullptr);
      std::vector<std::string> list;
      log.GetFreePost(list);
      log.GetFileNews(list);
      EXPECT(!log.SetBoard(0));
      log.SelectMess(0);
    }
  } catch (const text::ConvertError&) {
  } catch (const text::InOutError&) {
  }
  // What the input allocated is let go within its run (the leak check
  // counts allocations against releases per input).
  log.Clear();
  return 0;
}
