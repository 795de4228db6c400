#include "logreader/outline.h"

#include <utility>

namespace logreader {

void TOutline::Clear() { items_.clear(); }

int TOutline::Count() const { return static_cast<int>(items_.size()); }

const TOutlineItem& TOutline::Item(int n) const { return items_.at(static_cast<std::size_t>(n - 1)); }

const std::vector<TOutlineItem>& TOutline::Items() const { return items_; }

void TOutline::Reserve(int count) {
  if (count > 0) items_.reserve(static_cast<std::size_t>(count));
}

void TOutline::Append(TOutlineItem item) { items_.push_back(std::move(item)); }

}  // namespace logreader
