// Pictures of the search window and the UP queue window on the sample log,
// checked for content and kept in the documentation.
#include <gtest/gtest.h>

#include <QDir>
#include <QElapsedTimer>
#include <QImage>
#include <QLineEdit>
#include <QPixmap>
#include <QPushButton>
#include <QSet>
#include <QTreeWidget>
#include <filesystem>

#include "dialogs/search_dialog.h"
#include "dialogs/up_queue_dialog.h"
#include "log_builder.h"
#include "mainwin/toolbar_button.h"
#include "window_fixture.h"

namespace {

class SearchQueueScreenshotTest : public WindowFixture {
 protected:
  // Grabs the window, checks that it shows more than a blank face, and
  // saves it into docs/ when asked (PELTO_UPDATE_DOCS=1), else into the
  // temporary directory, so that a test run leaves the work tree as it was.
  static void Keep(QWidget* w, const QString& name) {
    QApplication::processEvents();
    const QImage shot = w->grab().toImage().convertToFormat(QImage::Format_RGB32);
    ASSERT_FALSE(shot.isNull());
    QSet<QRgb> colours;
    int dark = 0;
    for (int y = 0; y < shot.height(); y += 2)
      for (int x = 0; x < shot.width(); x += 2) {
        colours.insert(shot.pixel(x, y));
        dark += qGray(shot.pixel(x, y)) < 96;
      }
    EXPECT_GT(colours.size(), 20);
    EXPECT_GT(dark, 200);
    const QString dir = qEnvironmentVariableIsSet("PELTO_UPDATE_DOCS") ? QStringLiteral(PELTO_DOCS_DIR)
                                                                       : QDir::tempPath();
    QDir().mkpath(dir);
    EXPECT_TRUE(shot.save(dir + QLatin1Char('/') + name));
  }
};

TEST_F(SearchQueueScreenshotTest, SearchWindow) {
  const std::string sample = logDir + "/sample.log";
  ASSERT_TRUE(std::filesystem::exists(sample)) << "tests/data/sample.log is missing";
  Start();
  form->resize(760, 520);
  form->show();
  OpenThroughDialog(sample);
  form->Search1->trigger();
  TSearchDlg* dlg = form->SearchDlg;
  dlg->resize(720, 360);
  dlg->SearchText->setText(U("ありがとう"));
  dlg->FindBtn->click();
  QElapsedTimer t;
  t.start();
  while (dlg->Running() && t.elapsed() < 10000) QApplication::processEvents();
  ASSERT_GE(dlg->ResultList->topLevelItemCount(), 2);
  dlg->ResultList->setCurrentItem(dlg->ResultList->topLevelItem(1));
  Keep(dlg, QStringLiteral("screenshot-search.png"));
}

TEST_F(SearchQueueScreenshotTest, UpQueueWindow) {
  testsupport::WriteFile(
      upFile, testsupport::CrLf({"EW3", testsupport::J("忘年会のお知らせ"), "Y", testsupport::J("12月22日です。"),
                                 testsupport::J("ご参加ください。"), "-- taro", "//", "S", "ER12", "231", "Y",
                                 testsupport::J(">ポインタのポインタ"), testsupport::J("配列で考えると分かりやすいです。"),
                                 "//", "S", "EM", "PXB05678", "0", testsupport::J("出席します"), "Y",
                                 testsupport::J("よろしく"), "//", "S", "P@", testsupport::J("こんばんは"), "//", "EW7",
                                 testsupport::J("長い行"), "Y", std::string(300, '=')}));
  Start();
  form->UpQueue1->trigger();
  TUpQueueDlg* dlg = form->UpQueueDlg;
  dlg->resize(720, 420);
  ASSERT_EQ(dlg->RecordList->topLevelItemCount(), 5);
  dlg->RecordList->setCurrentItem(dlg->RecordList->topLevelItem(1));
  Keep(dlg, QStringLiteral("screenshot-upqueue.png"));
}

}  // namespace
