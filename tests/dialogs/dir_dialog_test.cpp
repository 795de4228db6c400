// The directory chooser, reached as the platform layer's default directory
// hook: where it starts, what its tree lists, what it gives back.
#include <gtest/gtest.h>

#include <QAbstractItemModel>
#include <QApplication>
#include <QComboBox>
#include <QDeadlineTimer>
#include <QDir>
#include <QLabel>
#include <QPushButton>
#include <QTreeView>
#include <filesystem>

#include "dialogs/dir_dialog.h"
#include "platform/platform.h"
#include "test_support.h"

namespace {

// Builds a small temporary tree with one visible and one hidden directory and a file, and makes it
// the current directory. The tests then meet TDirDlg through the runModal hook: a lambda gets the
// dialog in place of a user, acts on its widgets and returns the result code that ChooseDirectory
// or Execute goes on with. The hooks and the current directory belong to the whole process, so
// TearDown puts both back.
class DirDialogTest : public ::testing::Test {
 protected:
  testsupport::TempDir dir;
  QString top;
  QString oldCwd;

  void SetUp() override {
    top = QString::fromStdString(dir.file("top"));
    std::filesystem::create_directories(dir.file("top/visible/deeper"));
    std::filesystem::create_directories(dir.file("top/.hidden"));
    testsupport::WriteFile(dir.file("top/file.txt"), "x");
    oldCwd = QDir::currentPath();
    // Comes after the directories are made, since a missing directory cannot become the current
    // one. The first test passes an empty start and counts on this setting.
    QDir::setCurrent(top);
    platform::ResetHooks();
  }
  void TearDown() override {
    QDir::setCurrent(oldCwd);
    platform::ResetHooks();
    // The dialogs are locals of the test bodies and are gone by now, so a top-level widget found
    // here was left behind.
    EXPECT_TRUE(QApplication::topLevelWidgets().isEmpty());
  }
};

// The names the tree lists under the index, once the model has read them.
QStringList Children(QTreeView* tree, const QModelIndex& parent, int expected) {
  QAbstractItemModel* m = tree->model();
  // The rows come in while events are processed, so the loop below pumps events until `expected`
  // rows are there or five seconds have passed. On a timeout the names read so far go back, and
  // the caller's comparison fails.
  if (m->canFetchMore(parent)) m->fetchMore(parent);
  QDeadlineTimer deadline(5000);
  while (m->rowCount(parent) < expected && !deadline.hasExpired()) QApplication::processEvents(QEventLoop::AllEvents, 20);
  // A little longer, for anything that should not come.
  QDeadlineTimer settle(200);
  while (!settle.hasExpired()) QApplication::processEvents(QEventLoop::AllEvents, 20);
  QStringList names;
  for (int r = 0; r < m->rowCount(parent); ++r) names << m->index(r, 0, parent).data().toString();
  // Sorted so that the order in which the model lists its rows plays no part in the comparison.
  names.sort();
  return names;
}

TEST_F(DirDialogTest, StartsAtTheCurrentDirectoryListsVisibleDirectoriesAndGivesTheChosenOne) {
  QStringList listed;
  QString shownAtOpen;
  platform::hooks().runModal = [&](QDialog& d) {
    auto* c = qobject_cast<TDirDlg*>(&d);
    EXPECT_NE(c, nullptr);
    // The cast to int gives both returns the same type, which the lambda's deduced return type
    // needs.
    if (!c) return int(QDialog::Rejected);
    EXPECT_EQ(c->windowTitle(), QStringLiteral("ディレクトリ参照"));
    EXPECT_GE(c->width(), 196);
    EXPECT_GE(c->height(), 200);
    shownAtOpen = c->ChosenDirectory();
    QTreeView* tree = c->DirectoryListBox1;
    const QModelIndex here = tree->currentIndex();
    // Waits for one row. Had ".hidden" or "file.txt" been listed too, the settling time in
    // Children would let them show up in the result.
    listed = Children(tree, here, 1);
    // The user opens "visible" and chooses it.
    for (int r = 0; r < tree->model()->rowCount(here); ++r) {
      QModelIndex i = tree->model()->index(r, 0, here);
      if (i.data().toString() == QLatin1String("visible")) tree->setCurrentIndex(i);
    }
    c->OKBtn->click();
    return c->result();
  };
  // With no starting directory given, the chooser is to open at the current one, which shownAtOpen
  // confirms below.
  const QString got = platform::ChooseDirectory(nullptr, QString());
  EXPECT_EQ(shownAtOpen, top);
  EXPECT_EQ(listed, QStringList{QStringLiteral("visible")});  // no hidden directory, no file
  EXPECT_EQ(got, top + QStringLiteral("/visible"));
  EXPECT_EQ(QDir::currentPath(), top);  // moving through the tree changes nothing
}

TEST_F(DirDialogTest, CancelGivesNothingAndKeepsDirName) {
  TDirDlg c;
  c.DirName = QStringLiteral("/before");
  platform::hooks().runModal = [](QDialog& d) {
    static_cast<TDirDlg&>(d).CancelBtn->click();
    return d.result();
  };
  // The lambda clicks Cancel on this same object, so DirName can be read back from it afterwards.
  EXPECT_FALSE(c.Execute());
  EXPECT_EQ(c.DirName, QStringLiteral("/before"));
}

TEST_F(DirDialogTest, StartingPointsSwitchTheTreeAndLongPathsAreShortenedInTheMiddle) {
  // Adds at least 60 + 1 + 60 + 4 = 125 characters to the temporary path, too long for the label
  // to show whole.
  const std::string deep = dir.file(std::string(60, 'a') + "/" + std::string(60, 'b') + "/end");
  std::filesystem::create_directories(deep);
  TDirDlg c;
  // An assertion that ends the test, because the next lines read entries 0 and 1.
  ASSERT_GE(c.StartingPoints().size(), 2);
  EXPECT_EQ(c.StartingPoints()[0], QDir::homePath());
  EXPECT_EQ(c.StartingPoints()[1], QStringLiteral("/"));
  EXPECT_EQ(c.DriveComboBox1->count(), c.StartingPoints().size());

  c.SelectDirectory(QString::fromStdString(deep));
  EXPECT_EQ(c.ChosenDirectory(), QString::fromStdString(deep));
  // The tool tip keeps the whole path, as the label's own text is cut.
  EXPECT_EQ(c.Label1->toolTip(), QString::fromStdString(deep));
  // U+2026 is the ellipsis that takes the place of the part left out.
  EXPECT_TRUE(c.Label1->text().contains(QChar(0x2026))) << c.Label1->text().toStdString();
  EXPECT_TRUE(c.Label1->text().endsWith(QStringLiteral("end")));
  EXPECT_LE(c.Label1->fontMetrics().horizontalAdvance(c.Label1->text()), c.Label1->width());

  c.DriveComboBox1->setCurrentIndex(1);
  // Setting the index from code does not make a combo box send activated(), which Qt keeps for the
  // user's choice, so the test sends it itself.
  emit c.DriveComboBox1->activated(1);
  EXPECT_EQ(c.ChosenDirectory(), QStringLiteral("/"));
  EXPECT_EQ(c.Label1->text(), QStringLiteral("/"));
}

// Opened on a deep directory (or below it, on one that is gone), the
// chooser is wide enough for the whole path, and the tree shows that
// directory chosen and in view.
TEST_F(DirDialogTest, OpensAtTheStartSizedForItsWholePath) {
  // Longer than the fixed chooser shows, shorter than the test screen.
  const std::string deep = dir.file(std::string(25, 'a') + "/" + std::string(25, 'b') + "/end");
  std::filesystem::create_directories(deep);
  const QString want = QString::fromStdString(deep);
  // The second start names two levels that do not exist, "gone" and "further". The chooser has to
  // climb from there to `want`, so both rounds expect the same result.
  for (const QString& start : {want, want + QStringLiteral("/gone/further")}) {
    bool inView = false;
    platform::hooks().runModal = [&](QDialog& d) {
      auto& c = static_cast<TDirDlg&>(d);
      // The hook replaces the modal run, so the dialog is shown here. The geometry and the tree's
      // scrolling are then those of a visible window.
      c.show();
      EXPECT_EQ(c.ChosenDirectory(), want);
      EXPECT_EQ(c.Label1->text(), want);  // whole, not shortened
      // QRect::right() is x + width - 1, so one is added to get the edge where the text must end.
      EXPECT_LE(c.Label1->x() + c.Label1->fontMetrics().horizontalAdvance(want), c.Label1->geometry().right() + 1);
      EXPECT_LE(c.Label1->geometry().right(), c.width());
      for (QWidget* w : std::initializer_list<QWidget*>{c.DirectoryListBox1, c.DriveComboBox1, c.OKBtn, c.CancelBtn})
        EXPECT_TRUE(c.rect().contains(w->geometry())) << w->objectName().toStdString();
      EXPECT_GT(c.DriveComboBox1->y(), c.DirectoryListBox1->geometry().bottom());
      QTreeView* tree = c.DirectoryListBox1;
      QDeadlineTimer deadline(5000);
      // The tree may still be loading or scrolling, so the position is asked for again after each
      // batch of events, for five seconds at the longest.
      while (!deadline.hasExpired()) {
        const QRect r = tree->visualRect(tree->currentIndex());
        if (r.isValid() && tree->viewport()->rect().intersects(r)) {
          inView = true;
          break;
        }
        QApplication::processEvents(QEventLoop::AllEvents, 20);
      }
      c.hide();
      return int(QDialog::Rejected);
    };
    TDirDlg c;
    EXPECT_FALSE(c.Execute(start));
    // inView starts as false in each round, so this also fails if the hook was not called.
    EXPECT_TRUE(inView) << start.toStdString();
  }
}

}  // namespace
