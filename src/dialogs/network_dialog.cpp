/*
 * Shows the registered networks, lets the user pick one and returns its entry and nickname.
 * Execute rebuilds the list on each call, runs the dialog modally and turns the selected row back
 * into an entry through entries_, which is filled in step with NetList. Without any nicknames it
 * calls OfferNewNetwork, whose button closes the dialog as a rejection and leaves CreateRequested
 * set. A caller that gets false therefore has to look at CreateRequested to tell a plain cancel
 * from the wish for a new network.
 */
#include "dialogs/network_dialog.h"

#include <QApplication>
#include <QFrame>
#include <QLabel>
#include <QListWidget>
#include <QPushButton>
#include <QScreen>

#include "platform/platform.h"
#include "settings/ini_file.h"
#include "text/bytes.h"
#include "text/cp932.h"

TNetWorkDlg::TNetWorkDlg(QWidget* parent) : QDialog(parent) {
  setWindowTitle(tr("Pelto : ネットワーク選択画面"));
  setFixedSize(311, 208);

  Bevel1 = new QFrame(this);
  Bevel1->setObjectName(QStringLiteral("Bevel1"));
  Bevel1->setFrameShape(QFrame::Box);
  Bevel1->setFrameShadow(QFrame::Sunken);
  Bevel1->setGeometry(8, 8, 300, 161);

  Label1 = new QLabel(tr("ネットワーク名を選択してください"), this);
  Label1->setObjectName(QStringLiteral("Label1"));
  Label1->move(21, 15);
  Label1->adjustSize();

  NetList = new QListWidget(this);
  Label1->setBuddy(NetList);
  NetList->setAccessibleName(tr("ネットワーク名"));
  NetList->setObjectName(QStringLiteral("NetList"));
  NetList->setGeometry(21, 36, 274, 124);
  NetList->setSelectionMode(QAbstractItemView::SingleSelection);

  OKBtn = new QPushButton(QStringLiteral("OK"), this);
  OKBtn->setObjectName(QStringLiteral("OKBtn"));
  OKBtn->setGeometry(151, 177, 77, 27);
  OKBtn->setDefault(true);

  CancelBtn = new QPushButton(tr("キャンセル"), this);
  CancelBtn->setObjectName(QStringLiteral("CancelBtn"));
  CancelBtn->setGeometry(229, 177, 77, 27);

  // Tab goes from OK to Cancel and then to the list, whatever the order of creation.
  setTabOrder(OKBtn, CancelBtn);
  setTabOrder(CancelBtn, NetList);

  connect(OKBtn, &QPushButton::clicked, this, &QDialog::accept);
  connect(CancelBtn, &QPushButton::clicked, this, &QDialog::reject);
}

void TNetWorkDlg::OfferNewNetwork() {
  Label1->setText(tr("ネットワークがまだ登録されていません"));
  Label1->adjustSize();
  // A repeated call keeps the button made earlier, so it is not created or connected twice.
  if (NewBtn) return;
  // Made only here, so that a dialog with networks keeps its fixed
  // controls and tab order.
  NewBtn = new QPushButton(tr("新規作成(&N)..."), this);
  NewBtn->setObjectName(QStringLiteral("NewBtn"));
  // Ends at x 145, just left of OK at 151.
  NewBtn->setGeometry(8, 177, 137, 27);
  NewBtn->setToolTip(tr("ＢＢＳ設定で新しいネットワークを登録します"));
  // Enter now starts the creation, since OK is disabled while there is nothing to choose.
  NewBtn->setDefault(true);
  OKBtn->setDefault(false);
  NewBtn->show();
  setTabOrder(NewBtn, OKBtn);
  connect(NewBtn, &QPushButton::clicked, this, [this] {
    // Set before reject, so the flag is in place when RunModal returns.
    CreateRequested = true;
    reject();
  });
}

bool TNetWorkDlg::Execute(const std::vector<std::string>& nicknames) {
  // Cleared first, so that a cancelled run does not leave the previous choice behind.
  SelNic.clear();
  SelEntry.clear();
  entries_.clear();
  NetList->clear();
  {
    // The block ends the settings object's life before the dialog starts to run.
    settings::IniFile ini(settings::IniFileName());
    for (const std::string& nick : nicknames) {
      // A nickname without a name in the section still gets an entry, "nick:" with nothing after
      // it.
      std::string entry = nick + ":" + ini.ReadString("BBSList", nick, "");
      entries_.push_back(entry);
      NetList->addItem(platform::FromCp932(entry));
    }
  }
  // No row is chosen in advance; OK without a selection makes Execute return false.
  NetList->setCurrentRow(-1);
  NetList->clearSelection();
  OKBtn->setEnabled(!nicknames.empty());
  CreateRequested = false;
  if (nicknames.empty()) OfferNewNetwork();

  // Centred on the screen.
  if (QScreen* screen = QGuiApplication::primaryScreen()) {
    QRect area = screen->availableGeometry();
    move(area.center() - QPoint(width() / 2, height() / 2));
  }
  (NewBtn ? static_cast<QWidget*>(NewBtn) : OKBtn)->setFocus();

  int result = platform::RunModal(*this);
  if (result != QDialog::Accepted) return false;
  int row = -1;
  const auto selected = NetList->selectedItems();
  if (!selected.isEmpty()) row = NetList->row(selected.first());
  if (row < 0 || row >= static_cast<int>(entries_.size())) return false;
  SelEntry = entries_[static_cast<std::size_t>(row)];
  // Positions count from 1: in "ab:Net" the colon is at 3 and the first 2 characters are copied.
  // The first colon ends the nickname, so a nickname must not contain one itself.
  int colon = text::Pos(":", SelEntry);
  SelNic = colon > 0 ? text::Copy(SelEntry, 1, colon - 1) : SelEntry;
  return true;
}
