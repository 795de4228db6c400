#include "logreader/outline.h"

#include <string>

namespace logreader {

void TOutline::Clear() {
  items_.clear();
  texts_.clear();
}

void TOutline::ReleaseWork() { work_ = BuildWork(); }

int TOutline::Count() const { return static_cast<int>(items_.size()); }

const TOutlineItem& TOutline::Item(int n) const { return items_.at(static_cast<std::size_t>(n - 1)); }

const std::vector<TOutlineItem>& TOutline::Items() const { return items_; }

void TOutline::Reserve(int count) {
  if (count > 0) items_.reserve(static_cast<std::size_t>(count));
}

void TOutline::Append(TOutlineItem item) {
  // A copy first: the text may be one of this outline's own.
  const std::string bytes(item.Text);
  const char* oldBase = texts_.data();
  const std::size_t at = texts_.size();
  texts_.insert(texts_.end(), bytes.begin(), bytes.end());
  if (texts_.data() != oldBase) {
    // The buffer moved: point the earlier texts at their bytes' new place.
    for (TOutlineItem& it : items_)
      it.Text = std::string_view(texts_.data() + (it.Text.data() - oldBase), it.Text.size());
  }
  item.Text = std::string_view(texts_.data() + at, item.Text.size());
  items_.push_back(item);
}

}  // namespace logreader
