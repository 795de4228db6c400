/*
 * Lets the user move entries between a sorted candidate list and a recipient list kept in order of
 * arrival, and enter a title. Each list is a Side: a vector of CP932 strings that holds the data
 * and a widget that shows it, with row i standing for items[i]. The button handlers change the
 * vectors through MoveSelected or Add, Show rebuilds the widget from the vector, and SetItem then
 * restores a selection and updates the buttons. Code that changes one half of a Side has to change
 * the other too, because selections are read as row numbers.
 */
#include "dialogs/mail_dialog.h"

#include <QDialogButtonBox>
#include <QGridLayout>
#include <QLabel>
#include <QLineEdit>
#include <QListWidget>
#include <QPushButton>
#include <QVBoxLayout>
#include <algorithm>

#include "dialogs/compose_fields.h"
#include "platform/platform.h"
#include "text/bytes.h"

namespace {

// Alphabetical without regard to ASCII letter case; entries that differ
// only in case keep a fixed order by their bytes.
bool Before(const std::string& a, const std::string& b) {
  // "ABC" and "abc" compare equal at first, and the byte comparison then puts "ABC" in front. Add
  // sorts and merges with this same order, as std::merge needs.
  int c = text::AsciiICompare(a, b);
  return c != 0 ? c < 0 : a < b;
}

QListWidget* MakeList(QWidget* parent, const char* name) {
  auto* l = new QListWidget(parent);
  l->setObjectName(QString::fromLatin1(name));
  l->setSelectionMode(QAbstractItemView::ExtendedSelection);
  // Equal row heights spare the view from measuring every row, which counts with thousands of
  // entries.
  l->setUniformItemSizes(true);
  QFont f(QStringLiteral("ＭＳ ゴシック"));
  // The hint makes Qt look for a fixed-pitch substitute where the named font is not installed.
  f.setStyleHint(QFont::TypeWriter);
  f.setPixelSize(12);
  l->setFont(f);
  l->setMinimumSize(200, 240);
  return l;
}

}  // namespace

TMailDlg::TMailDlg(QWidget* parent) : QDialog(parent) {
  setObjectName(QStringLiteral("MailDlg"));
  setWindowTitle(tr("メールの書込み"));
  auto* top = new QVBoxLayout(this);
  top->setSizeConstraint(QLayout::SetFixedSize);
  Label1 = new QLabel(tr("メッセージタイトルを記述してください"), this);
  MailTittle_TXT = new QLineEdit(this);
  Label1->setBuddy(MailTittle_TXT);
  MailTittle_TXT->setObjectName(QStringLiteral("MailTittle_TXT"));
  composefields::MakeTitleBox(MailTittle_TXT);
  SrcLabel = new QLabel(tr("ＩＤリスト:"), this);
  DstLabel = new QLabel(tr("送信先リスト:"), this);
  SrcList = MakeList(this, "SrcList");
  DstList = MakeList(this, "DstList");
  SrcLabel->setBuddy(SrcList);
  DstLabel->setBuddy(DstList);
  SrcList->setAccessibleName(tr("ＩＤリスト"));
  DstList->setAccessibleName(tr("送信先リスト"));
  IncludeBtn = new QPushButton(QStringLiteral(">"), this);
  IncAllBtn = new QPushButton(QStringLiteral(">>"), this);
  ExcludeBtn = new QPushButton(QStringLiteral("<"), this);
  ExAllBtn = new QPushButton(QStringLiteral("<<"), this);
  // DstList starts empty, so there is nothing to take back. These states last until the first
  // SetItem, since SetList calls and AddRecipient do not touch the buttons.
  ExcludeBtn->setEnabled(false);
  ExAllBtn->setEnabled(false);
  for (QPushButton* b : {IncludeBtn, IncAllBtn, ExcludeBtn, ExAllBtn}) {
    // Push buttons in a QDialog are auto-default, so Enter could trigger a move button that has
    // the focus; switched off, Enter stays with OK.
    b->setAutoDefault(false);
    b->setFixedWidth(40);
  }
  auto* buttons = new QDialogButtonBox(QDialogButtonBox::Ok | QDialogButtonBox::Cancel, this);
  OKBtn = buttons->button(QDialogButtonBox::Ok);
  CancelBtn = buttons->button(QDialogButtonBox::Cancel);

  auto* grid = new QGridLayout;
  grid->addWidget(SrcLabel, 0, 0);
  grid->addWidget(DstLabel, 0, 2);
  grid->addWidget(SrcList, 1, 0);
  auto* mid = new QVBoxLayout;
  mid->addStretch();
  for (QPushButton* b : {IncludeBtn, IncAllBtn, ExcludeBtn, ExAllBtn}) mid->addWidget(b);
  mid->addStretch();
  grid->addLayout(mid, 1, 1);
  grid->addWidget(DstList, 1, 2);
  top->addWidget(Label1);
  top->addWidget(MailTittle_TXT);
  top->addLayout(grid);
  top->addWidget(buttons);

  // The widgets have to exist before they are bound here. dst_ keeps sorted at false, which makes
  // Add append to it.
  src_.list = SrcList;
  src_.sorted = true;
  dst_.list = DstList;

  // accept is virtual, so this connection reaches the override below with its checks.
  connect(buttons, &QDialogButtonBox::accepted, this, &QDialog::accept);
  connect(buttons, &QDialogButtonBox::rejected, this, &QDialog::reject);
  connect(IncludeBtn, &QPushButton::clicked, this, [this] { IncludeBtnClick(); });
  connect(IncAllBtn, &QPushButton::clicked, this, [this] { IncAllBtnClick(); });
  connect(ExcludeBtn, &QPushButton::clicked, this, [this] { ExcludeBtnClick(); });
  connect(ExAllBtn, &QPushButton::clicked, this, [this] { ExcAllBtnClick(); });
}

// Any list other than SrcList counts as DstList.
TMailDlg::Side& TMailDlg::SideOf(QListWidget* list) { return list == SrcList ? src_ : dst_; }

// Clearing the widget also drops its selection and current row, so callers read what they need
// from them beforehand.
void TMailDlg::Show(Side& side) {
  QStringList shown;
  shown.reserve(static_cast<qsizetype>(side.items.size()));
  for (const std::string& e : side.items) shown << platform::FromCp932(e);
  side.list->clear();
  side.list->addItems(shown);
}

// For a sorted side, items must already be in Before's order. The new entries are sorted alone and
// merged in one pass: {"a", "c"} with {"d", "b"} gives {"a", "b", "c", "d"}. Duplicates are kept
// on either kind of side.
void TMailDlg::Add(Side& side, std::vector<std::string> entries) {
  if (side.sorted) {
    std::stable_sort(entries.begin(), entries.end(), Before);
    std::vector<std::string> merged;
    merged.reserve(side.items.size() + entries.size());
    // The move iterators take the strings out of both inputs, so side.items holds emptied strings
    // until merged replaces it.
    std::merge(std::make_move_iterator(side.items.begin()), std::make_move_iterator(side.items.end()),
               std::make_move_iterator(entries.begin()), std::make_move_iterator(entries.end()),
               std::back_inserter(merged), Before);
    side.items = std::move(merged);
  } else {
    side.items.insert(side.items.end(), std::make_move_iterator(entries.begin()),
                      std::make_move_iterator(entries.end()));
  }
  Show(side);
}

// Replaces the candidates and leaves the recipients alone, even where an ID is in both.
void TMailDlg::SetIDList(const std::vector<std::string>& entries) {
  src_.items.clear();
  Add(src_, entries);
}

// The entry is not taken out of the candidates; RemoveCandidate does that separately.
void TMailDlg::AddRecipient(const std::string& entry) { Add(dst_, {entry}); }

bool TMailDlg::RemoveCandidate(const std::string& entry) {
  for (std::size_t i = 0; i < src_.items.size(); ++i) {
    if (text::AsciiIEquals(src_.items[i], entry)) {
      // The vector and the widget lose the same row, so they stay in step without a rebuild and
      // the rest of the selection survives. takeItem hands the item over to the caller, hence the
      // delete.
      src_.items.erase(src_.items.begin() + static_cast<std::ptrdiff_t>(i));
      delete SrcList->takeItem(static_cast<int>(i));
      return true;
    }
  }
  return false;
}

std::string TMailDlg::Title() const {
  // Cut after the conversion because the limit counts bytes, and a full-width character takes two
  // in CP932.
  return text::Cut(composefields::Cp932Field(MailTittle_TXT->text(), tr("タイトル")), composefields::kTitleBytes);
}

// selectedIndexes promises no order, so the lowest row is searched for; -1 means that nothing is
// selected.
int TMailDlg::GetFirstSelection(QListWidget* list) {
  int first = -1;
  for (const QModelIndex& i : list->selectionModel()->selectedIndexes())
    if (first < 0 || i.row() < first) first = i.row();
  return first;
}

void TMailDlg::MoveSelected(QListWidget* source, QListWidget* target) {
  Side& from = SideOf(source);
  Side& to = SideOf(target);
  // One flag per entry, so both passes below look up a row directly instead of searching the
  // selection.
  std::vector<char> selected(from.items.size(), 0);
  for (const QModelIndex& i : source->selectionModel()->selectedIndexes())
    if (i.row() >= 0 && static_cast<std::size_t>(i.row()) < selected.size()) selected[static_cast<std::size_t>(i.row())] = 1;
  // From the last entry to the first: the moved entries arrive in reverse
  // order of their positions.
  std::vector<std::string> moved;
  std::vector<std::string> kept;
  kept.reserve(from.items.size());
  // With A, B, C, D and rows 1 and 3 selected, moved becomes D, B and kept becomes A, C. DstList
  // shows that reversed order; SrcList sorts it away.
  for (std::size_t k = from.items.size(); k-- > 0;) {
    if (selected[k]) moved.push_back(std::move(from.items[k]));
  }
  // Nothing has been changed yet at this point, so an empty selection leaves both lists as they
  // were.
  if (moved.empty()) return;
  for (std::size_t k = 0; k < from.items.size(); ++k)
    if (!selected[k]) kept.push_back(std::move(from.items[k]));
  from.items = std::move(kept);
  Show(from);
  Add(to, std::move(moved));
}

void TMailDlg::SetItem(QListWidget* list, int index) {
  list->setFocus();
  if (list->count() == 0) {
    list->clearSelection();
  } else {
    // The row may be -1 or past the end of the shortened list. If rows 3 and 4 of five are moved,
    // 3 is clamped to 2, the new last row. The empty list is handled apart because the upper limit
    // would be -1, below the lower one.
    index = std::clamp(index, 0, list->count() - 1);
    list->setCurrentRow(index, QItemSelectionModel::ClearAndSelect);
  }
  SetButtons();
}

// The states follow whether a list has entries, not whether any are selected.
void TMailDlg::SetButtons() {
  const bool src = SrcList->count() > 0;
  const bool dst = DstList->count() > 0;
  IncludeBtn->setEnabled(src);
  IncAllBtn->setEnabled(src);
  ExcludeBtn->setEnabled(dst);
  ExAllBtn->setEnabled(dst);
}

void TMailDlg::IncludeBtnClick() {
  // Read before the move, since MoveSelected rebuilds the list and loses the selection. The entry
  // that follows the moved ones then gets selected, so repeated clicks walk down the list.
  const int first = GetFirstSelection(SrcList);
  MoveSelected(SrcList, DstList);
  SetItem(SrcList, first);
}

void TMailDlg::ExcludeBtnClick() {
  const int first = GetFirstSelection(DstList);
  MoveSelected(DstList, SrcList);
  SetItem(DstList, first);
}

void TMailDlg::IncAllBtnClick() {
  // The whole vector is handed over in list order, not reversed as MoveSelected does it. The clear
  // is needed because a moved-from vector has no specified content.
  std::vector<std::string> all = std::move(src_.items);
  src_.items.clear();
  Show(src_);
  Add(dst_, std::move(all));
  SetItem(SrcList, 0);
}

void TMailDlg::ExcAllBtnClick() {
  std::vector<std::string> all = std::move(dst_.items);
  dst_.items.clear();
  Show(dst_);
  Add(src_, std::move(all));
  // DstList is empty now, so this just sets the focus and updates the buttons.
  SetItem(DstList, 0);
}

// Recipients are checked before the title. Each refusal returns without reaching QDialog::accept,
// which is what keeps the dialog open.
void TMailDlg::accept() {
  // A mail record without a recipient reaches nobody.
  if (dst_.items.empty()) {
    platform::Ask(platform::MsgKind::Warning, tr(kNoRecipient), platform::Ok);
    SrcList->setFocus();
    return;
  }
  if (!composefields::CheckCp932(MailTittle_TXT->text(), tr("タイトル"))) return;
  QDialog::accept();
}
