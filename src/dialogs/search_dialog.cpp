/*
 * Searches the log that LogSource hands over and lists each match in a tree, with the matching
 * part marked. StartSearch checks the input, creates search_ and starts a zero-interval timer;
 * each tick runs one Slice, so the window stays responsive. The search's callback only appends to
 * hits_, and AddPending then makes the rows, so hits_, shown_ and the tree's rows must keep the
 * same order. Finishing, stopping and failing all end in EndSearch, which leaves log_ and the rows
 * in place. Moving to a row reports its board and message indexes through OnChoose.
 */
#include "dialogs/search_dialog.h"

#include <QAction>
#include <QApplication>
#include <QCheckBox>
#include <QHideEvent>
#include <QKeyEvent>
#include <QGridLayout>
#include <QHBoxLayout>
#include <QHeaderView>
#include <QLabel>
#include <QLineEdit>
#include <QPainter>
#include <QPushButton>
#include <QRadioButton>
#include <QStyledItemDelegate>
#include <QTimer>
#include <QTreeWidget>
#include <QVBoxLayout>

#include "dialogs/dialog_parts.h"
#include "logreader/log_index.h"
#include "platform/platform.h"
#include "text/cp932.h"
#include "text/errors.h"

namespace {

// The order is shared with the header labels and with the string list of each row in AddPending;
// all three must change together.
enum Column { colBoard, colNumber, colSender, colTitle, colLine };

// A text of the log for one cell, as the memo shows it.
QString Shown(std::string_view cp932) { return platform::FromCp932Line(cp932); }

// The matching line with the match on a marker background.
class MatchDelegate : public QStyledItemDelegate {
 public:
  using QStyledItemDelegate::QStyledItemDelegate;
  // Reads the match as a QPoint: x is the start and y the length, both in QChars of the shown
  // text. For "abcdef" with (2, 3) the pieces are "ab", "cde" and "f", drawn one after another.
  void paint(QPainter* painter, const QStyleOptionViewItem& option, const QModelIndex& index) const override {
    QStyleOptionViewItem opt(option);
    initStyleOption(&opt, index);
    const QString text = opt.text;
    const QPoint match = index.data(TSearchDlg::kMatchRole).toPoint();
    // With the text emptied, the style draws just the cell's background and selection; otherwise
    // the line would appear twice.
    opt.text.clear();
    QStyle* style = opt.widget ? opt.widget->style() : QApplication::style();
    style->drawControl(QStyle::CE_ItemViewItem, &opt, painter, opt.widget);
    const QRect r = style->subElementRect(QStyle::SE_ItemViewItemText, &opt, opt.widget).adjusted(2, 0, -2, 0);
    const QFontMetrics fm(opt.font);
    const QString before = text.left(match.x()), hit = text.mid(match.x(), match.y()), after = text.mid(match.x() + match.y());
    painter->save();
    // Nothing shortens a long line here, so the clip keeps it out of the neighbouring cells;
    // restore() lifts it again.
    painter->setClipRect(r);
    const bool selected = opt.state & QStyle::State_Selected;
    painter->setPen(opt.palette.color(selected ? QPalette::HighlightedText : QPalette::Text));
    int x = r.left();
    // Centres the text vertically: with height 20, ascent 12 and descent 4 the baseline lies 14
    // below the top, leaving 2 pixels above and below.
    const int base = r.top() + (r.height() + fm.ascent() - fm.descent()) / 2;
    painter->drawText(x, base, before);
    x += fm.horizontalAdvance(before);
    const int w = fm.horizontalAdvance(hit);
    painter->fillRect(QRect(x, r.top() + 1, w, r.height() - 2), QColor(255, 224, 96));
    // The marker stays light on a selected row too, so the hit is black instead of the selection's
    // text colour.
    painter->setPen(Qt::black);
    painter->drawText(x, base, hit);
    x += w;
    painter->setPen(opt.palette.color(selected ? QPalette::HighlightedText : QPalette::Text));
    painter->drawText(x, base, after);
    painter->restore();
  }
};

}  // namespace

TSearchDlg::TSearchDlg(QWidget* parent) : QDialog(parent) {
  setObjectName(QStringLiteral("SearchDlg"));
  setWindowTitle(tr("検索"));
  setModal(false);
  resize(640, 380);

  SearchText = new QLineEdit(this);
  SearchText->setObjectName(QStringLiteral("SearchText"));
  auto* textLabel = new QLabel(tr("検索する文字列(&W):"), this);
  textLabel->setBuddy(SearchText);
  TitleChk = new QCheckBox(tr("題名(&T)"), this);
  SenderChk = new QCheckBox(tr("発言者(&N)"), this);
  TextChk = new QCheckBox(tr("本文(&B)"), this);
  for (QCheckBox* c : {TitleChk, SenderChk, TextChk}) c->setChecked(true);
  CaseChk = new QCheckBox(tr("英字の大文字と小文字を区別しない(&I)"), this);
  CaseChk->setChecked(true);
  // Radio buttons with the same parent exclude each other in Qt, so these two need no button
  // group.
  BoardRadio = new QRadioButton(tr("現在のボード(&C)"), this);
  AllRadio = new QRadioButton(tr("ログ全体(&A)"), this);
  AllRadio->setChecked(true);
  FindBtn = new QPushButton(tr("検索(&F)"), this);
  FindBtn->setDefault(true);
  StopBtn = new QPushButton(tr("中止(&S)"), this);
  StopBtn->setEnabled(false);
  CloseBtn = new QPushButton(tr("閉じる"), this);

  ResultList = new QTreeWidget(this);
  ResultList->setAccessibleName(tr("見つかったメッセージ"));
  ResultList->setObjectName(QStringLiteral("ResultList"));
  ResultList->setRootIsDecorated(false);
  ResultList->setUniformRowHeights(true);
  ResultList->setAllColumnsShowFocus(true);
  ResultList->setHeaderLabels({tr("ボード"), tr("番号"), tr("発言者"),
                               tr("題名"), tr("一致した行")});
  // The view doesn't take ownership of a column's delegate; its parent, ResultList, deletes it.
  ResultList->setItemDelegateForColumn(colLine, new MatchDelegate(ResultList));
  ResultList->header()->resizeSection(colBoard, 110);
  ResultList->header()->resizeSection(colNumber, 50);
  ResultList->header()->resizeSection(colSender, 120);
  ResultList->header()->resizeSection(colTitle, 140);
  dialogparts::FitColumns(ResultList, {}, 0);
  StatusLabel = new QLabel(this);
  StatusLabel->setObjectName(QStringLiteral("StatusLabel"));

  auto* top = new QGridLayout;
  top->addWidget(textLabel, 0, 0);
  top->addWidget(SearchText, 0, 1, 1, 3);
  top->addWidget(FindBtn, 0, 4);
  auto* where = new QHBoxLayout;
  where->addWidget(TitleChk);
  where->addWidget(SenderChk);
  where->addWidget(TextChk);
  where->addSpacing(12);
  where->addWidget(BoardRadio);
  where->addWidget(AllRadio);
  where->addStretch();
  top->addLayout(where, 1, 0, 1, 4);
  top->addWidget(StopBtn, 1, 4);
  top->addWidget(CaseChk, 2, 0, 1, 4);
  top->addWidget(CloseBtn, 2, 4);
  auto* layout = new QVBoxLayout(this);
  layout->addLayout(top);
  layout->addWidget(ResultList, 1);
  layout->addWidget(StatusLabel);

  NextAct = new QAction(tr("次の結果"), this);
  NextAct->setShortcut(QKeySequence(Qt::Key_F3));
  PrevAct = new QAction(tr("前の結果"), this);
  PrevAct->setShortcut(QKeySequence(Qt::SHIFT | Qt::Key_F3));
  // A shortcut works only once its action belongs to a widget; added to the dialog, F3 and
  // Shift+F3 work wherever the focus is in this window.
  addAction(NextAct);
  addAction(PrevAct);
  connect(NextAct, &QAction::triggered, this, [this] { NextResult(); });
  connect(PrevAct, &QAction::triggered, this, [this] { PrevResult(); });

  timer_ = new QTimer(this);
  // An interval of 0 fires whenever the event loop has no other events waiting, so clicks and
  // repaints get in between two slices.
  timer_->setInterval(0);
  connect(timer_, &QTimer::timeout, this, [this] { Slice(); });
  connect(FindBtn, &QPushButton::clicked, this, [this] { StartSearch(); });
  connect(StopBtn, &QPushButton::clicked, this, [this] { StopSearch(); });
  connect(CloseBtn, &QPushButton::clicked, this, [this] { close(); });
  connect(ResultList, &QTreeWidget::currentItemChanged, this, [this](QTreeWidgetItem* cur, QTreeWidgetItem*) {
    if (!filling_ && cur) Choose(ResultList->indexOfTopLevelItem(cur));
  });
  ResultList->installEventFilter(this);
  // Activating the row that is already current changes no current item, so the handler above stays
  // silent and this one chooses the row again.
  connect(ResultList, &QTreeWidget::itemActivated, this,
          [this](QTreeWidgetItem* item, int) { Choose(ResultList->indexOfTopLevelItem(item)); });
  ShowStatus();
}

TSearchDlg::~TSearchDlg() = default;

// Drops everything of the last search together: the hits hold indexes that fit only the log they
// were found in, and shown_ may never exceed the size of hits_.
void TSearchDlg::ClearResults() {
  timer_->stop();
  search_.reset();
  hits_.clear();
  shown_ = 0;
  filling_ = true;
  ResultList->clear();
  filling_ = false;
  FindBtn->setEnabled(true);
  StopBtn->setEnabled(false);
  StatusLabel->clear();
  log_ = nullptr;
}

// The old results go first, so every early return below leaves an empty list, FindBtn enabled and
// a message saying why.
void TSearchDlg::StartSearch() {
  ClearResults();
  log_ = LogSource ? LogSource() : nullptr;
  if (!log_ || log_->Boards.empty()) {
    StatusLabel->setText(tr("検索するメッセージがありません"));
    return;
  }
  // The text goes to CP932 as every other input does; a character CP932
  // cannot hold would be searched for as "?", so it is refused instead.
  bool ok = true;
  const std::string text = text::Utf8ToCp932(SearchText->text().toStdString(), &ok);
  if (!ok) {
    StatusLabel->setText(tr("CP932 で表せない文字は検索できません"));
    return;
  }
  logreader::TSearchQuery q;
  q.Text = text;
  q.Fields = (TitleChk->isChecked() ? logreader::sfTitle : 0u) | (SenderChk->isChecked() ? logreader::sfSender : 0u) |
             (TextChk->isChecked() ? logreader::sfText : 0u);
  q.IgnoreCase = CaseChk->isChecked();
  q.WholeLog = AllRadio->isChecked();
  // Fields is a bit mask, 0 when no place is ticked. If the text is missing as well, the message
  // asks for the text first.
  if (q.Text.empty() || q.Fields == 0) {
    StatusLabel->setText(q.Text.empty() ? tr("検索する文字列を入れてください")
                                        : tr("探す場所を選んでください"));
    return;
  }
  try {
    // Should the constructor throw, search_ stays null and the buttons keep their idle state.
    search_ = std::make_unique<logreader::TLogSearch>(
        *log_, std::move(q), [this](const logreader::TSearchHit& h) { hits_.push_back(h); });
  } catch (const text::PeltoError& e) {
    StatusLabel->setText(tr("検索できません: ") + QString::fromStdString(e.DisplayText()));
    return;
  }
  FindBtn->setEnabled(false);
  StopBtn->setEnabled(true);
  ShowStatus();
  timer_->start();
}

void TSearchDlg::Slice() {
  if (!search_) return timer_->stop();
  try {
    // Step returns true once the search is finished. The hits of this last slice still need their
    // rows before EndSearch.
    if (search_->Step(kSliceBytes)) {
      AddPending();
      EndSearch(QString());
      return;
    }
  } catch (const text::PeltoError& e) {
    // Hits found before the error keep their rows and can still be chosen.
    AddPending();
    EndSearch(tr("検索できません: ") + QString::fromStdString(e.DisplayText()));
    return;
  }
  AddPending();
  ShowStatus();
}

void TSearchDlg::StopSearch() {
  if (!search_) return;
  search_->Stop();
  AddPending();
  EndSearch(tr("中止しました: %1 件").arg(hits_.size()));
}

// search_ must be gone before ShowStatus, which takes a set search_ as a running one. An empty
// status asks for the usual count of hits.
void TSearchDlg::EndSearch(const QString& status) {
  timer_->stop();
  search_.reset();
  FindBtn->setEnabled(true);
  StopBtn->setEnabled(false);
  if (status.isEmpty()) {
    ShowStatus();
  } else {
    StatusLabel->setText(status);
  }
}

void TSearchDlg::ShowStatus() {
  if (search_) {
    const std::size_t total = search_->MessagesTotal();
    // Multiplying first keeps the integer division useful: 50 of 200 gives 25, where dividing
    // first would give 0. A total of 0 counts as 100%.
    const int share = total ? static_cast<int>(search_->MessagesDone() * 100 / total) : 100;
    StatusLabel->setText(tr("検索中... %1 件 (%2%)").arg(hits_.size()).arg(share));
  } else if (!log_) {
    StatusLabel->clear();
  } else if (hits_.empty()) {
    StatusLabel->setText(tr("見つかりませんでした"));
  } else {
    StatusLabel->setText(tr("%1 件見つかりました").arg(hits_.size()));
  }
}

// Rows for the hits that have none yet, added at once.
void TSearchDlg::AddPending() {
  // Hits below shown_ have their rows already. With 5 hits and shown_ at 3, firstNew is 3, rows 3
  // and 4 are added and shown_ ends at 5.
  if (shown_ >= hits_.size() || !log_) return;
  const int firstNew = static_cast<int>(shown_);
  QList<QTreeWidgetItem*> rows;
  rows.reserve(static_cast<qsizetype>(hits_.size() - shown_));
  for (; shown_ < hits_.size(); ++shown_) {
    const auto& h = hits_[shown_];
    // The hit's indexes are looked up in log_, so its boards and messages must stay in place while
    // a search runs.
    const auto& b = *log_->Boards[static_cast<std::size_t>(h.BoardIndex)];
    const auto& m = b.Messes[static_cast<std::size_t>(h.MessIndex)];
    const QString line = Shown(h.Line);
    // MatchPos and MatchLen count CP932 bytes, the delegate counts QChars. After one kanji, two
    // bytes but one QChar, MatchPos 2 becomes start 1.
    const int start = static_cast<int>(Shown(std::string_view(h.Line).substr(0, h.MatchPos)).size());
    const int len = static_cast<int>(Shown(std::string_view(h.Line).substr(h.MatchPos, h.MatchLen)).size());
    auto* item = new QTreeWidgetItem(QStringList{Shown(b.BoardName), QString::number(m.MessNo),
                                                 Shown(std::string(m.ID()) + " " + std::string(m.Handle())), Shown(m.Title()), line});
    item->setData(colLine, kMatchRole, QPoint(start, len));
    item->setToolTip(colLine, line);
    rows << item;
  }
  // filling_ keeps a current row set by the widget itself from being passed on as the user's
  // choice.
  filling_ = true;
  ResultList->addTopLevelItems(rows);
  filling_ = false;
  // Board, number and sender show whole; a long title stops at about
  // twenty characters.
  dialogparts::FitColumns(ResultList, {colBoard, colNumber, colSender, colTitle},
                          ResultList->fontMetrics().horizontalAdvance(QString(20, QChar(0x3042))), firstNew);
}

// A row number is also the index into hits_, which holds as long as rows are only appended and the
// list is not sorted. The check also turns down the -1 of an item not found.
void TSearchDlg::Choose(int row) {
  if (row < 0 || row >= static_cast<int>(shown_)) return;
  const auto& h = hits_[static_cast<std::size_t>(row)];
  if (OnChoose) OnChoose(h.BoardIndex, h.MessIndex);
}

// Without a current row cur is -1, so the first result comes next; at the last row nothing
// happens. Setting the current item is enough, as its signal calls Choose.
void TSearchDlg::NextResult() {
  const int n = ResultList->topLevelItemCount();
  const int cur = ResultList->currentItem() ? ResultList->indexOfTopLevelItem(ResultList->currentItem()) : -1;
  if (cur + 1 < n) ResultList->setCurrentItem(ResultList->topLevelItem(cur + 1));
}

// Does nothing on the first row or without a current one; it doesn't wrap round.
void TSearchDlg::PrevResult() {
  const int cur = ResultList->currentItem() ? ResultList->indexOfTopLevelItem(ResultList->currentItem()) : -1;
  if (cur > 0) ResultList->setCurrentItem(ResultList->topLevelItem(cur - 1));
}

// Takes Enter on a current row for itself. Passed on, the key would reach the dialog's default
// button, FindBtn, and a new search would clear the rows.
bool TSearchDlg::eventFilter(QObject* watched, QEvent* event) {
  if (watched == ResultList && event->type() == QEvent::KeyPress) {
    const auto* key = static_cast<QKeyEvent*>(event);
    const bool enter = key->key() == Qt::Key_Return || key->key() == Qt::Key_Enter;
    // Enter on the numeric keypad carries KeypadModifier, which is masked out; with Ctrl, Shift or
    // Alt the key goes its normal way.
    if (enter && (key->modifiers() & ~Qt::KeypadModifier) == Qt::NoModifier && ResultList->currentItem()) {
      // The row stays the current one, so F3 and Shift+F3 go on from it.
      Choose(ResultList->indexOfTopLevelItem(ResultList->currentItem()));
      return true;
    }
  }
  return QDialog::eventFilter(watched, event);
}

// The close button and Escape both hide the dialog, so both come through here. With no search
// running StopSearch returns at once and the status text stays.
void TSearchDlg::hideEvent(QHideEvent* event) {
  // A closed window searches no further; its rows stay for F3.
  StopSearch();
  QDialog::hideEvent(event);
}
