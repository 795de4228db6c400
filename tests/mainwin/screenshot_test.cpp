// A picture of the window reading the sample log, checked for content and
// kept in the documentation.
#include <gtest/gtest.h>

#include <QAbstractItemModel>
#include <QAction>
#include <QDeadlineTimer>
#include <QDir>
#include <QTreeView>
#include <QImage>
#include <QPixmap>
#include <QPlainTextEdit>
#include <QSet>
#include <filesystem>

#include <QTest>

#include "connect/terminal_session.h"
#include "dialogs/dir_dialog.h"
#include "dialogs/profile_editor.h"
#include "dialogs/settings_dialog.h"
#include "host_process.h"
#include "log_builder.h"
#include "mainwin/terminal_view.h"
#include "mainwin/terminal_window.h"
#include "mainwin/toolbar_button.h"
#include "window_fixture.h"

namespace {

class ScreenshotTest : public WindowFixture {
 protected:
  static QImage Shot(QWidget& w) { return w.grab().toImage().convertToFormat(QImage::Format_RGB32); }

  // Checks that the picture is not blank (at least minColours colours) and
  // keeps it: under docs/ only when asked (PELTO_UPDATE_DOCS=1), so that a
  // test run leaves the work tree as it was.
  static void Keep(const QImage& shot, const char* name, int minColours) {
    ASSERT_FALSE(shot.isNull());
    QSet<QRgb> colours;
    for (int y = 0; y < shot.height(); y += 2)
      for (int x = 0; x < shot.width(); x += 2) colours.insert(shot.pixel(x, y));
    EXPECT_GT(colours.size(), minColours);
    const QString dir = qEnvironmentVariableIsSet("PELTO_UPDATE_DOCS") ? QStringLiteral(PELTO_DOCS_DIR)
                                                                       : QDir::tempPath();
    QDir().mkpath(dir);
    EXPECT_TRUE(shot.save(dir + QStringLiteral("/") + QString::fromLatin1(name)));
  }
};

TEST_F(ScreenshotTest, ReadingTheSampleLog) {
  const std::string sample = logDir + "/sample.log";
  ASSERT_TRUE(std::filesystem::exists(sample)) << "tests/data/sample.log is missing";
  Start();
  form->resize(760, 520);
  form->show();
  fileAnswer = QString::fromStdString(sample);
  form->BSBTN_LogOpen->click();
  ASSERT_GT(form->ItemCount(), 0);
  form->MoveClick(form->NextMessage_SBTN);
  QApplication::processEvents();

  const QImage shot = Shot(*form);
  // The memo shows dark text.
  const QRect memo(form->Memo1->mapTo(form.get(), QPoint(0, 0)), form->Memo1->size());
  int dark = 0;
  for (int y = memo.top(); y <= memo.bottom(); ++y)
    for (int x = memo.left(); x <= memo.right(); ++x) dark += qGray(shot.pixel(x, y)) < 96;
  EXPECT_GT(dark, 200);
  Keep(shot, "screenshot-reading.png", 50);
}

// The two settings dialogs as the menu opens them, and the directory chooser.
TEST_F(ScreenshotTest, SettingsDialogs) {
  Start();
  std::vector<std::pair<QImage, const char*>> shots;
  onModal = [&](QDialog& d) {
    d.show();
    QApplication::processEvents();
    if (auto* dirs = qobject_cast<TDirDlg*>(&d)) {
      // The tree reads its directories in the background.
      QAbstractItemModel* m = dirs->DirectoryListBox1->model();
      QDeadlineTimer deadline(5000);
      while (m->rowCount(dirs->DirectoryListBox1->rootIndex()) == 0 && !deadline.hasExpired())
        QApplication::processEvents(QEventLoop::AllEvents, 20);
      QApplication::processEvents();
      shots.emplace_back(Shot(d), "screenshot-directory.png");
    } else if (qobject_cast<TBBSEDitForm*>(&d)) {
      shots.emplace_back(Shot(d), "screenshot-profile-editor.png");
    } else if (qobject_cast<TPLcfg*>(&d)) {
      shots.emplace_back(Shot(d), "screenshot-settings.png");
    }
    d.hide();
    return int(QDialog::Rejected);
  };
  form->BBSConfig1->trigger();
  form->PLTConFig1->trigger();
  {
    TDirDlg chooser(form.get());
    chooser.Execute(QString::fromStdString(dir.path()));
  }
  ASSERT_EQ(shots.size(), 3u);
  for (const auto& [shot, name] : shots) {
    SCOPED_TRACE(name);
    // Text on the dialog: dark pixels well beyond a frame's worth.
    int dark = 0;
    for (int y = 0; y < shot.height(); ++y)
      for (int x = 0; x < shot.width(); ++x) dark += qGray(shot.pixel(x, y)) < 96;
    EXPECT_GT(dark, 400);
    Keep(shot, name, 8);
  }
}

// The terminal logged in to the test host, showing its menu.
TEST_F(ScreenshotTest, TerminalAtTheHostsMenu) {
  testsupport::TempDir store;
  testsupport::HostProcess host(PELTO_TESTHOST, {store.path()});
  ASSERT_NE(host.port(), 0);
  net.push_back({"Host", "127.0.0.1"});
  net.push_back({"Port", std::to_string(host.port())});
  net.push_back({"User", "PXA01234"});
  passwordAnswer = platform::PasswordAnswer{true, QStringLiteral("pelto"), false};
  Start();
  form->Connect1->trigger();
  TTerminalWindow* term = form->TerminalWin;
  ASSERT_NE(term, nullptr);
  auto waitFor = [&](const char* utf8) {
    return QTest::qWaitFor(
        [&] {
          const netconn::TerminalScreen& s = term->Session()->Screen();
          for (int r = 0; r < s.Rows(); ++r)
            if (s.RowText(r).find(utf8) != std::string::npos) return true;
          return false;
        },
        20000);
  };
  ASSERT_TRUE(waitFor("ＩＤを入力してください : "));
  QTest::keyClicks(term->View(), QStringLiteral("PXA01234\r"));
  ASSERT_TRUE(waitFor("パスワード : "));
  term->SendPassword1->trigger();
  ASSERT_TRUE(waitFor("[RET]を押してください > "));
  QTest::keyClick(term->View(), Qt::Key_Return);
  ASSERT_TRUE(waitFor("MAIN [1-4,G,?] > "));
  QTest::qWait(3 * TTerminalView::kMinPaintGapMs);
  Keep(Shot(*term), "screenshot-terminal.png", 4);
  term->EndSession();
}

}  // namespace
