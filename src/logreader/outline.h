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
  // ... building operations as SetTree needs them (add at the top level,
  // add as last child), owned by the log reader's code.
};

}  // namespace logreader
