/*
 * Asks for a message title and, unless the current board is kept, for a board from a list.
 * SetBoardList has to come before Execute, because Execute searches boards_ for the preset
 * BoardNoText and later maps the selected row back to it. While the dialog runs, changes of the
 * title, the check box and the selection all end in SetBtnEnabled, which decides whether OK can be
 * pressed. The results are written after acceptance, so a cancel leaves ToCurrentBoard and
 * BoardNoText as they were.
 */
#include "dialogs/new_message_dialog.h"

#include <QCheckBox>
#include <QDialogButtonBox>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QListWidget>
#include <QPushButton>
#include <QVBoxLayout>

#include "dialogs/compose_fields.h"
#include "outgoing/compose_text.h"
#include "platform/platform.h"
#include "text/bytes.h"

TNewMessDlg::TNewMessDlg(QWidget* parent) : QDialog(parent) {
  setObjectName(QStringLiteral("NewMessDlg"));
  setWindowTitle(tr("新規メッセージの書込み"));
  auto* top = new QVBoxLayout(this);
  top->setSizeConstraint(QLayout::SetFixedSize);  // fixed dialog border
  Label1 = new QLabel(tr("タイトルを入力してください"), this);
  MessTEdit = new QLineEdit(this);
  MessTEdit->setObjectName(QStringLiteral("MessTEdit"));
  composefields::MakeTitleBox(MessTEdit);
  Label1->setBuddy(MessTEdit);
  MessTEdit->setMinimumWidth(320);
  CheckBox1 = new QCheckBox(tr("現在の会議室に書き込む"), this);
  // Checked before the signals are connected, so no handler runs yet; the disabled OK button and
  // list below are set by hand to match the empty title and the checked box.
  CheckBox1->setChecked(true);
  auto* buttons = new QDialogButtonBox(QDialogButtonBox::Ok | QDialogButtonBox::Cancel, this);
  BitBtn1 = buttons->button(QDialogButtonBox::Ok);
  BitBtn2 = buttons->button(QDialogButtonBox::Cancel);
  BitBtn1->setEnabled(false);
  BList = new QListWidget(this);
  BList->setObjectName(QStringLiteral("BList"));
  BList->setAccessibleName(tr("書き込むボード"));
  BList->setSelectionMode(QAbstractItemView::SingleSelection);
  BList->setEnabled(false);
  BList->setMinimumHeight(160);
  auto* row = new QHBoxLayout;
  row->addWidget(CheckBox1);
  row->addStretch();
  row->addWidget(buttons);
  top->addWidget(Label1);
  top->addWidget(MessTEdit);
  top->addLayout(row);
  top->addWidget(BList);

  connect(buttons, &QDialogButtonBox::accepted, this, &QDialog::accept);
  connect(buttons, &QDialogButtonBox::rejected, this, &QDialog::reject);
  // A change of the check box by the program runs the handler too.
  connect(CheckBox1, &QCheckBox::toggled, this, [this] { CheckBox1Click(); });
  connect(MessTEdit, &QLineEdit::textChanged, this, [this] { MessTEditChange(); });
  connect(BList, &QListWidget::itemSelectionChanged, this, [this] { BListClick(); });
}

// Rows and boards_ share their index, which Execute relies on in both directions.
void TNewMessDlg::SetBoardList(const std::vector<std::string>& entries) {
  boards_ = entries;
  BList->clear();
  QStringList shown;
  shown.reserve(static_cast<qsizetype>(entries.size()));
  for (const std::string& e : entries) shown << platform::FromCp932(e);
  BList->addItems(shown);
}

std::string TNewMessDlg::Title() const { return text::Cut(composefields::Cp932Field(MessTEdit->text(), tr("タイトル")), composefields::kTitleBytes); }

bool TNewMessDlg::Execute() {
  // The first row is a fallback for a BoardNoText that matches no entry. When several entries
  // match, the first one wins.
  if (BList->count() > 0) BList->setCurrentRow(0, QItemSelectionModel::ClearAndSelect);
  for (std::size_t i = 0; i < boards_.size(); ++i) {
    if (outgoing::BoardEntryKey(boards_[i]) == BoardNoText) {
      BList->setCurrentRow(static_cast<int>(i), QItemSelectionModel::ClearAndSelect);
      break;
    }
  }
  // Called here and not by a show event, after the caller has had the chance to uncheck the box.
  FormShow();
  if (platform::RunModal(*this) != QDialog::Accepted) return false;
  ToCurrentBoard = CheckBox1->isChecked();
  const QList<QListWidgetItem*> sel = BList->selectedItems();
  // With the box checked, the row selected in the disabled list is ignored and BoardNoText keeps
  // the caller's value.
  if (!ToCurrentBoard && !sel.isEmpty())
    BoardNoText = outgoing::BoardNoOfEntry(boards_[static_cast<std::size_t>(BList->row(sel.first()))]);
  return true;
}

// A box unchecked by the caller is also locked, so the user has to choose from the list and cannot
// return to the current board.
void TNewMessDlg::FormShow() {
  if (!CheckBox1->isChecked()) {
    CheckBox1->setEnabled(false);
    BList->setEnabled(true);
  }
}

void TNewMessDlg::CheckBox1Click() {
  // The selection stays while the list is disabled, so unchecking the box brings the earlier
  // choice back into force.
  BList->setEnabled(!CheckBox1->isChecked());
  SetBtnEnabled();
}

void TNewMessDlg::MessTEditChange() { SetBtnEnabled(); }
void TNewMessDlg::BListClick() { SetBtnEnabled(); }

// A title of blanks alone counts as filled in. A board selection is needed just while the box is
// unchecked.
void TNewMessDlg::SetBtnEnabled() {
  BitBtn1->setEnabled(!MessTEdit->text().isEmpty() &&
                      (CheckBox1->isChecked() || !BList->selectedItems().isEmpty()));
}

void TNewMessDlg::accept() {
  // Returning early skips QDialog::accept, so the dialog stays open with the title still in place
  // to be corrected.
  if (!composefields::CheckCp932(MessTEdit->text(), tr("タイトル"))) return;
  QDialog::accept();
}
