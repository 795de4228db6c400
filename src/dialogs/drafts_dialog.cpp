/*
 * Lists the drafts it is given and lets the user pick one. The constructor adds a row per draft in
 * the order of the vector and does not sort them, so the row that Chosen returns is also the
 * draft's index in that vector. The open button and activating a row both close the dialog as
 * accepted; the rows stay, so Chosen still answers afterwards.
 */
#include "dialogs/drafts_dialog.h"

#include <QHBoxLayout>
#include <QHeaderView>
#include <QLabel>
#include <QPushButton>
#include <QTreeWidget>
#include <QVBoxLayout>

#include "platform/platform.h"

TDraftsDlg::TDraftsDlg(const std::vector<outgoing::TDraft>& drafts, QWidget* parent) : QDialog(parent) {
  setObjectName(QStringLiteral("DraftsDlg"));
  setWindowTitle(tr("破棄した本文"));
  resize(620, 360);
  auto* label = new QLabel(tr("書き込まなかった本文です（新しい順、最後の %1 件）。\n"
                                 "開くと、その本文で同じ種類の書込みを始めます。")
                               .arg(outgoing::kMaxDrafts),
                           this);
  DraftList = new QTreeWidget(this);
  DraftList->setObjectName(QStringLiteral("DraftList"));
  DraftList->setRootIsDecorated(false);
  DraftList->setUniformRowHeights(true);
  DraftList->setAllColumnsShowFocus(true);
  DraftList->setHeaderLabels({tr("日時"), tr("種類"), tr("一行目")});
  for (const outgoing::TDraft& d : drafts)
    DraftList->addTopLevelItem(new QTreeWidgetItem(
        QStringList{QString::fromStdString(d.date), KindText(d.kind), platform::FromCp932(d.firstLine)}));
  // Done after the rows are in, so that both widths fit their contents; the last column takes the
  // room left over.
  for (int c = 0; c < 2; ++c) DraftList->resizeColumnToContents(c);
  if (!drafts.empty()) DraftList->setCurrentItem(DraftList->topLevelItem(0));
  OpenBtn = new QPushButton(tr("開く(&O)"), this);
  OpenBtn->setDefault(true);
  // An empty list has no current row, so there is nothing to open.
  OpenBtn->setEnabled(!drafts.empty());
  CancelBtn = new QPushButton(tr("キャンセル"), this);
  auto* buttons = new QHBoxLayout;
  buttons->addStretch(1);
  buttons->addWidget(OpenBtn);
  buttons->addWidget(CancelBtn);
  auto* layout = new QVBoxLayout(this);
  layout->addWidget(label);
  layout->addWidget(DraftList, 1);
  layout->addLayout(buttons);
  connect(OpenBtn, &QPushButton::clicked, this, &QDialog::accept);
  connect(CancelBtn, &QPushButton::clicked, this, &QDialog::reject);
  connect(DraftList, &QTreeWidget::itemActivated, this, [this] { accept(); });
}

QString TDraftsDlg::KindText(const std::string& kind) {
  if (kind == "mess") return tr("新規書込み");
  if (kind == "mail") return tr("メール");
  if (kind.rfind("res-", 0) == 0) {
    const QString rest = QString::fromStdString(kind.substr(4));
    // "res-1-10" leaves "1-10", whose sections are "1" and "10"; a missing second part gives an
    // empty string.
    return tr("レス (会議室 %1 の %2)").arg(rest.section(u'-', 0, 0), rest.section(u'-', 1, 1));
  }
  // A kind not known here is shown as it stands.
  return QString::fromStdString(kind);
}

int TDraftsDlg::Chosen() const {
  QTreeWidgetItem* cur = DraftList->currentItem();
  return cur ? DraftList->indexOfTopLevelItem(cur) : -1;
}
