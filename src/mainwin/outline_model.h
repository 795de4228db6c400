// The thread tree pane's model: a flat, read-only view of the outline the
// log index builds, one row per shown item in display order. It holds no
// texts: an item's text is converted from the outline's one buffer when the
// view draws it. Folding is the model's own: a folded item's descendants
// leave the rows, so the view never keeps a record per folded item, and a
// board of a million messages costs the view one row record per item.
#pragma once

#include <QAbstractListModel>
#include <QStyledItemDelegate>
#include <QFont>
#include <QFontMetricsF>
#include <cstdint>
#include <optional>
#include <vector>

#include "logreader/outline.h"

class TOutlineModel : public QAbstractListModel {
  Q_OBJECT

 public:
  // What the delegate reads besides the text.
  enum Role { LevelRole = Qt::UserRole + 1, HasChildrenRole, FoldedRole };

  explicit TOutlineModel(QObject* parent = nullptr);

  // Shows this outline, every item unfolded (nullptr: nothing). The outline
  // must not change while it is shown: call SetOutline(nullptr) before it is
  // rebuilt.
  void SetOutline(const logreader::TOutline* outline);
  int ItemCount() const { return outline_ ? outline_->Count() : 0; }

  // Item numbers (1-based, display order) <-> rows. A folded-away item has
  // no row (an invalid index).
  QModelIndex IndexOf(int itemNo) const;
  int ItemNo(const QModelIndex& index) const;

  bool HasChildren(int itemNo) const;
  bool IsFolded(int itemNo) const;
  // Folding hides the item's descendants; unfolding shows them again,
  // except those under a descendant that is folded itself.
  void SetFolded(int itemNo, bool folded);
  // Unfolds the item's ancestors, so that it has a row.
  void UnfoldParents(int itemNo);

  int rowCount(const QModelIndex& parent = QModelIndex()) const override;
  QVariant data(const QModelIndex& index, int role = Qt::DisplayRole) const override;
  Qt::ItemFlags flags(const QModelIndex& index) const override;

 private:
  // The last item of the item's subtree (display order keeps it contiguous).
  int SubtreeEnd(int itemNo) const;
  // Rows shown: all items in order while nothing is folded (shown_ empty),
  // else the item numbers in shown_.
  bool AllShown() const { return folded_.empty(); }
  int RowOf(int itemNo) const;  // -1 when hidden

  const logreader::TOutline* outline_ = nullptr;
  std::vector<std::uint8_t> folded_;  // per item, once anything was folded
  std::vector<int> shown_;            // item numbers of the rows, once anything was folded
};

// Draws an item as an outline does: indented by its depth, with the fold
// mark of the style before an item that has children. Rows are as high as
// the font needs (at least the fixed 16 pixels).
class TOutlineDelegate : public QStyledItemDelegate {
 public:
  explicit TOutlineDelegate(QObject* parent, int indentation);
  // Where the fold mark of an item at this depth stands, relative to the row.
  QRect MarkRect(const QRect& row, int level) const;
  QSize sizeHint(const QStyleOptionViewItem& option, const QModelIndex& index) const override;
  void paint(QPainter* painter, const QStyleOptionViewItem& option, const QModelIndex& index) const override;

  // The width of the text in this font (see the definition).
  int TextWidth(const QFont& font, const QFontMetrics& metrics, const QString& text) const;

 private:
  int indentation_;
  // The advance of each character in advanceFont_, -1 until measured.
  mutable QFont advanceFont_;
  mutable std::optional<QFontMetricsF> advanceMetrics_;
  mutable std::vector<float> advances_;
};
