// TDirDlg, the directory chooser: a tree of directories (hidden ones left
// out) with the chosen one shown above it, and a box of starting points (the
// home directory, the file-system root, the mounted volumes) that switches
// the tree. Moving through the tree never changes the program's current
// directory. It is what platform::ChooseDirectory shows unless a test
// answers it.
#pragma once

#include <QDialog>
#include <QString>
#include <QStringList>

class QComboBox;
class QFileSystemModel;
class QLabel;
class QPushButton;
class QTreeView;

class TDirDlg : public QDialog {
  Q_OBJECT

 public:
  explicit TDirDlg(QWidget* parent = nullptr);

  QLabel* Label1 = nullptr;               // the chosen directory, shortened in the middle to fit
  QTreeView* DirectoryListBox1 = nullptr;  // directories only
  QComboBox* DriveComboBox1 = nullptr;     // starting points
  QPushButton* OKBtn = nullptr;
  QPushButton* CancelBtn = nullptr;

  QString DirName;  // the chosen directory, set on OK

  // Shows the chooser modally with the tree opened at start (the program's
  // current directory when empty; the nearest existing directory above a
  // missing one), sized so that the path shows whole. On OK sets DirName to the directory
  // chosen in the tree and returns true; otherwise DirName stays.
  bool Execute(const QString& start = QString());

  // The starting points in box order (home, root, mounted volumes).
  const QStringList& StartingPoints() const { return points_; }
  // Switches the tree to starting point i, its top directory chosen.
  void SetStartingPoint(int index);
  // Chooses a directory: the tree switches to the deepest starting point
  // that holds it and opens down to it.
  void SelectDirectory(const QString& path);
  // The directory chosen in the tree (absolute, no trailing "/" except the root).
  QString ChosenDirectory() const;

 private:
  void ShowChosen();
  void FitToPath();
  QFileSystemModel* model_ = nullptr;
  QStringList points_;
};
