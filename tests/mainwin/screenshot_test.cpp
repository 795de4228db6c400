// A picture of the window reading the sample log, checked for content and
// kept in the documentation.
#include <gtest/gtest.h>

#include <QDir>
#include <QImage>
#include <QPixmap>
#include <QPlainTextEdit>
#include <QSet>
#include <filesystem>

#include "log_builder.h"
#include "mainwin/toolbar_button.h"
#include "window_fixture.h"

namespace {

class ScreenshotTest : public WindowFixture {
 protected:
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

  const QImage shot = form->grab().toImage().convertToFormat(QImage::Format_RGB32);
  ASSERT_FALSE(shot.isNull());
  QSet<QRgb> colours;
  for (int y = 0; y < shot.height(); y += 2)
    for (int x = 0; x < shot.width(); x += 2) colours.insert(shot.pixel(x, y));
  EXPECT_GT(colours.size(), 50);

  // The memo shows dark text.
  const QRect memo(form->Memo1->mapTo(form.get(), QPoint(0, 0)), form->Memo1->size());
  int dark = 0;
  for (int y = memo.top(); y <= memo.bottom(); ++y)
    for (int x = memo.left(); x <= memo.right(); ++x) dark += qGray(shot.pixel(x, y)) < 96;
  EXPECT_GT(dark, 200);

  // The picture goes to docs/ only when asked (PELTO_UPDATE_DOCS=1), so a
  // test run leaves the work tree as it was.
  const QString dir = qEnvironmentVariableIsSet("PELTO_UPDATE_DOCS") ? QStringLiteral(PELTO_DOCS_DIR)
                                                                     : QDir::tempPath();
  QDir().mkpath(dir);
  EXPECT_TRUE(shot.save(dir + QStringLiteral("/screenshot-reading.png")));
}

}  // namespace
