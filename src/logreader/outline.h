// The thread tree as the core builds it: items in display order, each with
// its message and its parent. The window's tree shows exactly these items.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

namespace logreader {

struct TMessTag;

// A message as the thread tree sees it: its number, the number it replies
// to, and the lengths of its handle, title and ID (at most 255 bytes each),
// which stand back to back in that order in the board's texts.
struct TTreeKey {
  std::int32_t MessNo, ResNo;
  std::uint8_t HandleSize, TitleSize, IDSize;
};

struct TOutlineItem {
  // CP932, at most 255 bytes. The bytes are held by the outline the item
  // belongs to, all texts in one buffer; they stay valid until that outline
  // is rebuilt, cleared or destroyed.
  std::string_view Text;
  const TMessTag* Mess = nullptr;
  int Parent = 0;                 // item number of the parent, 0 at the top level
  int Level = 0;                  // depth, 0 at the top level
};

class TOutline {
 public:
  TOutline() = default;
  // The items' texts point into this outline's buffer: a copy would point
  // into the original's, so an outline is moved, never copied.
  TOutline(const TOutline&) = delete;
  TOutline& operator=(const TOutline&) = delete;
  TOutline(TOutline&&) = default;
  TOutline& operator=(TOutline&&) = default;

  void Clear();
  int Count() const;
  // Item number n (1-based, display order).
  const TOutlineItem& Item(int n) const;
  // All items in display order.
  const std::vector<TOutlineItem>& Items() const;

  // Building, as SetTree does it: the items are appended in display order
  // (a parent before its children, each child's subtree before its next
  // sibling). Parent must be 0 or the number of an item already appended.
  // The item's text is copied into the outline.
  void Reserve(int count);
  void Append(TOutlineItem item);
  // Gives back the working arrays of the last build (a window that keeps a
  // big tree shown wants its memory more than the next rebuild's speed);
  // the items and texts stay as they are.
  void ReleaseWork();

  // The working arrays of SetTree, kept between rebuilds (not part of the
  // tree's contents).
  struct BuildNode {
    // Thread: the place of its top-level ancestor on the top level; Rank:
    // its place among its siblings.
    int Parent, Thread, Depth, Rank, Jump, Children;
  };
  struct NumberSlot {
    unsigned Stamp;  // the build that set Node; older stamps mean "none yet"
    int Node;
  };
  struct BuildWork {
    std::vector<BuildNode> Nodes;     // one per message, in log order
    std::vector<NumberSlot> First;    // per 16-bit message number: its first node in display order
    unsigned Stamp = 0;               // the current build
    std::vector<int> Place;           // per node: its item index (0-based)
    std::vector<int> Next;            // per node: its subtree size, then the index its next child takes
    std::vector<std::size_t> TextEnd;  // per node: end of its text in the outline's texts
    // What the tree reads of the messages, packed here for a board that
    // does not hold its own packing (see TBoardTag::TreeKeys).
    std::vector<TTreeKey> Keys;
    std::vector<char> Texts;
  };

 private:
  // SetTree rebuilds the items and texts in place, so that a rebuild reuses
  // their storage, and keeps its working arrays here.
  friend class TLogMess;
  std::vector<TOutlineItem> items_;
  // The item texts back to back (SetTree: in log order). A vector, so that
  // moving the outline keeps the bytes where the items point.
  std::vector<char> texts_;
  BuildWork work_;
};

}  // namespace logreader
