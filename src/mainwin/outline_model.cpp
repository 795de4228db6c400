#include "mainwin/outline_model.h"

#include <QApplication>
#include <QPainter>
#include <QStyle>
#include <algorithm>
#include <cmath>

#include "platform/platform.h"

TOutlineModel::TOutlineModel(QObject* parent) : QAbstractListModel(parent) {}

void TOutlineModel::SetOutline(const logreader::TOutline* outline) {
  beginResetModel();
  outline_ = outline;
  folded_.clear();
  folded_.shrink_to_fit();
  shown_.clear();
  shown_.shrink_to_fit();
  endResetModel();
}

int TOutlineModel::RowOf(int itemNo) const {
  if (itemNo < 1 || itemNo > ItemCount()) return -1;
  if (AllShown()) return itemNo - 1;
  auto it = std::lower_bound(shown_.begin(), shown_.end(), itemNo);
  return it != shown_.end() && *it == itemNo ? static_cast<int>(it - shown_.begin()) : -1;
}

QModelIndex TOutlineModel::IndexOf(int itemNo) const {
  const int row = RowOf(itemNo);
  return row < 0 ? QModelIndex() : index(row, 0);
}

int TOutlineModel::ItemNo(const QModelIndex& index) const {
  if (!index.isValid() || index.model() != this || index.row() >= rowCount()) return 0;
  return AllShown() ? index.row() + 1 : shown_[static_cast<std::size_t>(index.row())];
}

bool TOutlineModel::HasChildren(int itemNo) const {
  // The first child follows its parent directly.
  return itemNo >= 1 && itemNo < ItemCount() && outline_->Item(itemNo + 1).Parent == itemNo;
}

bool TOutlineModel::IsFolded(int itemNo) const {
  return !AllShown() && itemNo >= 1 && itemNo <= ItemCount() && folded_[static_cast<std::size_t>(itemNo - 1)];
}

int TOutlineModel::SubtreeEnd(int itemNo) const {
  const int level = outline_->Item(itemNo).Level;
  int last = itemNo;
  while (last < ItemCount() && outline_->Item(last + 1).Level > level) ++last;
  return last;
}

void TOutlineModel::SetFolded(int itemNo, bool folded) {
  if (!HasChildren(itemNo) || IsFolded(itemNo) == folded) return;
  if (AllShown()) {
    folded_.assign(static_cast<std::size_t>(ItemCount()), 0);
    shown_.resize(static_cast<std::size_t>(ItemCount()));
    for (std::size_t i = 0; i < shown_.size(); ++i) shown_[i] = static_cast<int>(i + 1);
  }
  folded_[static_cast<std::size_t>(itemNo - 1)] = folded;
  const int row = RowOf(itemNo);
  if (row < 0) return;  // inside a folded subtree: only its mark changes
  const int end = SubtreeEnd(itemNo);
  const auto at = shown_.begin() + row + 1;
  if (folded) {
    const auto stop = std::upper_bound(at, shown_.end(), end);
    if (stop != at) {
      beginRemoveRows(QModelIndex(), row + 1, row + static_cast<int>(stop - at));
      shown_.erase(at, stop);
      endRemoveRows();
    }
  } else {
    // The descendants that show: skip the subtrees of folded ones.
    std::vector<int> rows;
    for (int n = itemNo + 1; n <= end; ++n) {
      rows.push_back(n);
      if (folded_[static_cast<std::size_t>(n - 1)]) n = SubtreeEnd(n);
    }
    if (!rows.empty()) {
      beginInsertRows(QModelIndex(), row + 1, row + static_cast<int>(rows.size()));
      shown_.insert(at, rows.begin(), rows.end());
      endInsertRows();
    }
  }
  const QModelIndex changed = index(row, 0);
  emit dataChanged(changed, changed, {FoldedRole});
}

void TOutlineModel::UnfoldParents(int itemNo) {
  if (AllShown() || itemNo < 1 || itemNo > ItemCount()) return;
  std::vector<int> chain;
  for (int p = outline_->Item(itemNo).Parent; p >= 1; p = outline_->Item(p).Parent) chain.push_back(p);
  // From the top down, so that each one unfolded has a row.
  for (auto it = chain.rbegin(); it != chain.rend(); ++it) SetFolded(*it, false);
}

int TOutlineModel::rowCount(const QModelIndex& parent) const {
  if (parent.isValid()) return 0;
  return AllShown() ? ItemCount() : static_cast<int>(shown_.size());
}

QVariant TOutlineModel::data(const QModelIndex& index, int role) const {
  const int n = ItemNo(index);
  if (n < 1) return {};
  switch (role) {
    case Qt::DisplayRole:
      return platform::FromCp932(outline_->Item(n).Text);
    case LevelRole:
      return outline_->Item(n).Level;
    case HasChildrenRole:
      return HasChildren(n);
    case FoldedRole:
      return IsFolded(n);
    default:
      return {};
  }
}

Qt::ItemFlags TOutlineModel::flags(const QModelIndex& index) const {
  if (!index.isValid()) return Qt::NoItemFlags;
  return Qt::ItemIsEnabled | Qt::ItemIsSelectable | Qt::ItemNeverHasChildren;
}

// ---- delegate -------------------------------------------------------------------

TOutlineDelegate::TOutlineDelegate(QObject* parent, int indentation)
    : QStyledItemDelegate(parent), indentation_(indentation) {}

QRect TOutlineDelegate::MarkRect(const QRect& row, int level) const {
  return QRect(row.left() + level * indentation_, row.top(), indentation_, row.height());
}

// The width of the text with the style's margins on both sides, measured
// directly: the header sizes the column from a thousand rows, and the
// style's full item layout for each would cost more than the tree itself.
QSize TOutlineDelegate::sizeHint(const QStyleOptionViewItem& option, const QModelIndex& index) const {
  const QWidget* w = option.widget;
  const QStyle* style = w ? w->style() : QApplication::style();
  const int margin = style->pixelMetric(QStyle::PM_FocusFrameHMargin, nullptr, w) + 1;
  const int level = index.data(TOutlineModel::LevelRole).toInt();
  const QString text = index.data(Qt::DisplayRole).toString();
  return QSize((level + 1) * indentation_ + TextWidth(option.font, option.fontMetrics, text) + 2 * margin,
               std::max(16, option.fontMetrics.height()));
}

// Shaping a whole text costs about five microseconds, more than the tree
// itself spends on an item; the sum of the characters' advances, each
// measured once per font, costs next to nothing. The two differ only by the
// font's kerning of neighbouring characters, which narrows a text (in the
// Noto CJK, DejaVu and Nimbus faces, tried with kerning-prone texts at 9 to
// 16 points, the sum was never short of the shaped width); the column keeps
// one pixel to spare for every eight characters besides. The advances are
// measured again for another font or another screen's resolution.
int TOutlineDelegate::TextWidth(const QFont& font, const QFontMetrics& metrics, const QString& text) const {
  if (advances_.empty() || font != advanceFont_ || metrics.fontDpi() != advanceMetrics_->fontDpi()) {
    advanceFont_ = font;
    advanceMetrics_.emplace(metrics);
    advances_.assign(0x10000, -1.0f);
  }
  qreal sum = 0;
  for (const QChar c : text) {
    float& a = advances_[c.unicode()];
    if (a < 0) a = static_cast<float>(advanceMetrics_->horizontalAdvance(c));
    sum += a;
  }
  return static_cast<int>(std::ceil(sum)) + static_cast<int>(text.size() + 7) / 8;
}

void TOutlineDelegate::paint(QPainter* painter, const QStyleOptionViewItem& option, const QModelIndex& index) const {
  const int level = index.data(TOutlineModel::LevelRole).toInt();
  if (index.data(TOutlineModel::HasChildrenRole).toBool()) {
    QStyleOption mark;
    mark.rect = MarkRect(option.rect, level);
    mark.palette = option.palette;
    mark.state = QStyle::State_Item | QStyle::State_Children;
    if (!index.data(TOutlineModel::FoldedRole).toBool()) mark.state |= QStyle::State_Open;
    const QWidget* w = option.widget;
    (w ? w->style() : QApplication::style())->drawPrimitive(QStyle::PE_IndicatorBranch, &mark, painter, w);
  }
  QStyleOptionViewItem text = option;
  text.rect.setLeft(option.rect.left() + (level + 1) * indentation_);
  QStyledItemDelegate::paint(painter, text, index);
}
