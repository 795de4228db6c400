// The thread tree as the core builds it: items in display order, each with
// its message and its parent. The window's tree shows exactly these items.
#pragma once

#include <string>
#include <vector>

namespace logreader {

struct TMessTag;

struct TOutlineItem {
  std::string Text;               // CP932, at most 255 bytes
  const TMessTag* Mess = nullptr;
  int Parent = 0;                 // item number of the parent, 0 at the top level
  int Level = 0;                  // depth, 0 at the top level
};

class TOutline {
 public:
  void Clear();
  int Count() const;
  // Item number n (1-based, display order).
  const TOutlineItem& Item(int n) const;
  // All items in display order.
  const std::vector<TOutlineItem>& Items() const;

  // Building, as SetTree does it: the items are appended in display order
  // (a parent before its children, each child's subtree before its next
  // sibling). Parent must be 0 or the number of an item already appended.
  void Reserve(int count);
  void Append(TOutlineItem item);

 private:
  // SetTree rebuilds the items in place, so that a rebuild reuses the
  // texts' storage.
  friend class TLogMess;
  std::vector<TOutlineItem> items_;
};

}  // namespace logreader
