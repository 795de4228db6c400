#include "dialogs/dir_dialog.h"

#include <QComboBox>
#include <QDir>
#include <QFileInfo>
#include <QFileSystemModel>
#include <QGuiApplication>
#include <QLabel>
#include <QPushButton>
#include <QScreen>
#include <QSignalBlocker>
#include <QStorageInfo>
#include <QTreeView>

#include "dialogs/dialog_parts.h"
#include "platform/accessible_combo.h"
#include "platform/platform.h"

#include <algorithm>

namespace {

// Whether dir is root or lies below it.
bool Holds(const QString& root, const QString& dir) {
  if (root == QLatin1String("/")) return dir.startsWith(u'/');
  return dir == root || dir.startsWith(root + u'/');
}

}  // namespace

TDirDlg::TDirDlg(QWidget* parent) : QDialog(parent) {
  setObjectName(QStringLiteral("TDirDlg"));
  dialogparts::FixedDialog(*this, QSize(196, 200), tr("ディレクトリ参照"), true);

  Label1 = dialogparts::MakeLabel(this, "Label1", QString(), font(), QRect(12, 9, 172, 16));

  model_ = new QFileSystemModel(this);
  // Directories only; hidden ones are left out (no QDir::Hidden).
  model_->setFilter(QDir::AllDirs | QDir::NoDotAndDotDot);
  model_->setReadOnly(true);

  DirectoryListBox1 = new QTreeView(this);
  DirectoryListBox1->setObjectName(QStringLiteral("DirectoryListBox1"));
  DirectoryListBox1->setAccessibleName(tr("ディレクトリ"));
  DirectoryListBox1->setGeometry(21, 30, 154, 97);
  DirectoryListBox1->setModel(model_);
  DirectoryListBox1->setHeaderHidden(true);
  for (int c = 1; c < model_->columnCount(); ++c) DirectoryListBox1->hideColumn(c);
  DirectoryListBox1->setSelectionMode(QAbstractItemView::SingleSelection);
  DirectoryListBox1->setEditTriggers(QAbstractItemView::NoEditTriggers);
  connect(DirectoryListBox1->selectionModel(), &QItemSelectionModel::currentChanged, this,
          [this] { ShowChosen(); });
  // Directories are read in the background: the chosen one is brought into
  // view again when the ones above it have come.
  connect(model_, &QFileSystemModel::directoryLoaded, this, [this] {
    const QModelIndex cur = DirectoryListBox1->currentIndex();
    if (cur.isValid()) DirectoryListBox1->scrollTo(cur);
  });

  // The home directory, the root, then every mounted volume once.
  points_ << QDir::homePath() << QStringLiteral("/");
  QStringList shown = {tr("ホーム (%1)").arg(QDir::homePath()), QStringLiteral("/")};
  for (const QStorageInfo& v : QStorageInfo::mountedVolumes()) {
    if (!v.isValid() || !v.isReady()) continue;
    const QString root = QDir::cleanPath(v.rootPath());
    if (points_.contains(root)) continue;
    points_ << root;
    shown << (v.name().isEmpty() ? root : QStringLiteral("%1 (%2)").arg(root, v.name()));
  }
  DriveComboBox1 = new QComboBox(this);
  DriveComboBox1->setObjectName(QStringLiteral("DriveComboBox1"));
  platform::NameComboBox(DriveComboBox1, tr("ドライブ"), tr("ディレクトリを探し始める場所"));
  DriveComboBox1->addItems(shown);
  DriveComboBox1->setGeometry(21, 138, 154, std::max(19, DriveComboBox1->sizeHint().height()));
  connect(DriveComboBox1, &QComboBox::activated, this, &TDirDlg::SetStartingPoint);

  OKBtn = dialogparts::MakeButton(this, "OKBtn", QStringLiteral("OK"), QRect(21, 165, 73, 28));
  OKBtn->setDefault(true);
  CancelBtn = dialogparts::MakeButton(this, "CancelBtn", tr("キャンセル"), QRect(102, 165, 73, 28));
  connect(OKBtn, &QPushButton::clicked, this, &QDialog::accept);
  connect(CancelBtn, &QPushButton::clicked, this, &QDialog::reject);

  setTabOrder(DirectoryListBox1, DriveComboBox1);
  setTabOrder(DriveComboBox1, OKBtn);
  setTabOrder(OKBtn, CancelBtn);
}

void TDirDlg::SetStartingPoint(int index) {
  if (index < 0 || index >= points_.size()) return;
  {
    QSignalBlocker block(DriveComboBox1);
    DriveComboBox1->setCurrentIndex(index);
  }
  // The tree lists what the starting point holds; with nothing chosen in
  // it, the starting point itself is the chosen directory.
  DirectoryListBox1->setRootIndex(model_->setRootPath(points_[index]));
  DirectoryListBox1->setCurrentIndex(QModelIndex());
  ShowChosen();
}

void TDirDlg::SelectDirectory(const QString& path) {
  // A directory that is gone (or was never made) opens at the nearest one
  // above it that exists.
  QString dir = QDir::cleanPath(QDir(path).absolutePath());
  while (!QFileInfo(dir).isDir() && dir != QLatin1String("/")) dir = QFileInfo(dir).path();
  int best = 1;  // the root holds everything
  for (int i = 0; i < points_.size(); ++i)
    if (Holds(points_[i], dir) && points_[i].size() > points_[best].size()) best = i;
  SetStartingPoint(best);
  const QModelIndex target = model_->index(dir);
  if (!target.isValid() || target == DirectoryListBox1->rootIndex()) return;
  for (QModelIndex p = target.parent(); p.isValid() && p != DirectoryListBox1->rootIndex(); p = p.parent())
    DirectoryListBox1->expand(p);
  DirectoryListBox1->setCurrentIndex(target);
  DirectoryListBox1->scrollTo(target);
  ShowChosen();
}

QString TDirDlg::ChosenDirectory() const {
  const QModelIndex cur = DirectoryListBox1->currentIndex();
  if (cur.isValid() && cur != DirectoryListBox1->rootIndex()) return QDir::cleanPath(model_->filePath(cur));
  return points_.value(DriveComboBox1->currentIndex(), QStringLiteral("/"));
}

void TDirDlg::ShowChosen() {
  const QString dir = ChosenDirectory();
  Label1->setToolTip(dir);
  Label1->setText(Label1->fontMetrics().elidedText(dir, Qt::ElideMiddle, Label1->width()));
}

// Wide enough that the chosen directory's whole path shows above the tree
// (as far as the screen allows), and tall enough for ten rows of the tree;
// never smaller than laid out.
void TDirDlg::FitToPath() {
  const QFontMetrics fm = Label1->fontMetrics();
  int width = std::max(196, fm.horizontalAdvance(ChosenDirectory()) + 2 * 12 + 2);
  const int rows = 10 * (std::max(fm.height(), DirectoryListBox1->fontMetrics().height()) + 4);
  int treeHeight = std::max(97, rows);
  QScreen* s = screen() ? screen() : QGuiApplication::primaryScreen();
  if (s) {
    const QRect avail = s->availableGeometry();
    width = std::min(width, std::max(196, avail.width() * 9 / 10));
    treeHeight = std::min(treeHeight, std::max(97, avail.height() * 8 / 10 - (200 - 97)));
  }
  const int height = 200 + treeHeight - 97;
  setFixedSize(width, height);
  const int inner = width - 2 * 21;
  Label1->setGeometry(12, 9, width - 24, Label1->height());
  DirectoryListBox1->setGeometry(21, 30, inner, treeHeight);
  const int below = 30 + treeHeight;
  DriveComboBox1->setGeometry(21, below + 11, inner, DriveComboBox1->height());
  OKBtn->move(21, below + 38);
  CancelBtn->move(102, below + 38);
  ShowChosen();
}

bool TDirDlg::Execute(const QString& start) {
  SelectDirectory(start.isEmpty() ? QDir::currentPath() : start);
  FitToPath();
  dialogparts::CentreOnScreen(*this);
  DirectoryListBox1->setFocus();
  if (platform::RunModal(*this) != QDialog::Accepted) return false;
  DirName = ChosenDirectory();
  return true;
}
