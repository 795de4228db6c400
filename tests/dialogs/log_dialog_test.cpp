// The log information dialog: what it shows, its layout, the moving icon and
// a real modal run closed with its OK button.
#include <gtest/gtest.h>

#include <QApplication>
#include <QElapsedTimer>
#include <QImage>
#include <QLabel>
#include <QPushButton>
#include <QTimer>

#include "dialogs/log_dialog.h"
#include "platform/platform.h"

namespace {

// Checks TLogDlg in three ways. Where the figures matter, a runModal hook inspects the dialog as
// ShowLogInfo has filled it and returns at once. The layout and the icon's movement are read from
// a dialog that is not run, with Timer1Timer called by hand. The last test leaves the default
// hooks in place, so a modal loop runs and a timer inside it has to press OK.
class LogDialogTest : public ::testing::Test {
 protected:
  void TearDown() override {
    platform::ResetHooks();
    EXPECT_TRUE(QApplication::topLevelWidgets().isEmpty());
  }
};

TEST_F(LogDialogTest, ShowsTheFiguresVersionAndIcon) {
  struct Case {
    int unread, mails;
    bool freePost;
    const char* unreadText;
    const char* mailText;
    const char* freeText;
  };
  const Case cases[] = {{12, 3, true, "12", "3", "有り"}, {0, 0, false, "0", "0", "無し"}};
  for (const Case& c : cases) {
    int runs = 0;
    platform::hooks().runModal = [&](QDialog& d) {
      ++runs;
      // A cast to a reference throws if another kind of dialog arrives, so the test fails there
      // and does not read foreign memory.
      auto& dlg = dynamic_cast<TLogDlg&>(d);
      EXPECT_EQ(dlg.MessMax_LB->text(), QString::fromUtf8(c.unreadText));
      EXPECT_EQ(dlg.MailCount_LB->text(), QString::fromUtf8(c.mailText));
      EXPECT_EQ(dlg.Label7->text(), QString::fromUtf8(c.freeText));
      EXPECT_EQ(dlg.windowTitle(), QStringLiteral("About Pelto"));
      EXPECT_EQ(dlg.ProductName->text(), QStringLiteral("Pelto"));
      EXPECT_EQ(dlg.Version->text(), QStringLiteral("Version 0.88E4"));
      EXPECT_FALSE(dlg.ProgramIcon->pixmap().isNull());
      return int(QDialog::Accepted);
    };
    TLogDlg dlg;
    dlg.VersionText = "0.88E4";
    dlg.ShowLogInfo(c.unread, c.mails, c.freePost);
    // Without this count, a hook that did not run would skip the expectations inside it and the
    // test would still pass.
    EXPECT_EQ(runs, 1);
  }
}

TEST_F(LogDialogTest, FixedLayout) {
  TLogDlg dlg;
  EXPECT_EQ(dlg.size(), QSize(321, 226));
  // Equal minimum and maximum sizes are what keep the user from resizing the dialog.
  EXPECT_EQ(dlg.minimumSize(), dlg.maximumSize());
  EXPECT_EQ(dlg.Pl_ver->geometry(), QRect(5, 5, 311, 188));
  EXPECT_EQ(dlg.OKBtn->geometry(), QRect(121, 195, 77, 27));
  EXPECT_TRUE(dlg.OKBtn->isDefault());
  EXPECT_EQ(dlg.ProgramIcon->geometry(), QRect(53, 101, 44, 41));
  // The fixed places; the height grows to the substituted face's line height.
  EXPECT_EQ(dlg.MessMax_LB->pos(), QPoint(66, 45));
  // As wide as seven digits at least (the 31 pixels laid out held five).
  EXPECT_GE(dlg.MessMax_LB->width(), std::max(31, dlg.MessMax_LB->fontMetrics().horizontalAdvance("0000000")));
  // The height follows the font: with a line height of 20 the label must have at least 20 pixels,
  // with one of 12 at least 16.
  EXPECT_GE(dlg.MessMax_LB->height(), std::max(16, dlg.MessMax_LB->fontMetrics().height()));
  EXPECT_EQ(dlg.Label7->geometry().topLeft(), QPoint(235, 45));
  // The digits end at the label's right edge, just before the unit, and longer numbers grow to the
  // left. ExpectCountFits measures from that edge.
  EXPECT_TRUE(dlg.MessMax_LB->alignment() & Qt::AlignRight);
  // The three full-width spaces are the gap in which the separate count label stands.
  EXPECT_EQ(dlg.Label1->text(), QStringLiteral("未読数　　　個"));
  EXPECT_EQ(dlg.Label2->text(), QStringLiteral("メール　　　通"));
  EXPECT_EQ(dlg.Label4->text(), QStringLiteral("アクセスログ"));
  EXPECT_EQ(dlg.Label5->text(), QStringLiteral("新規ファイル"));
  EXPECT_EQ(dlg.Pl_ver->palette().color(QPalette::Window), QColor(0, 255, 255));
  EXPECT_EQ(dlg.Timer1->interval(), 500);
  EXPECT_TRUE(dlg.Timer1->isActive());
}

// Each count stands whole in its caption's gap: as wide as its text, and
// where its text is drawn the caption draws nothing (the word before it, the
// unit after it).
void ExpectCountFits(QLabel* caption, const QLabel* count) {
  const int textWidth = count->fontMetrics().horizontalAdvance(count->text());
  EXPECT_GE(count->width(), textWidth) << count->text().toStdString();
  // With the same parent, the positions of both labels are in the same coordinates, so
  // caption->x() can be subtracted below.
  EXPECT_EQ(count->parentWidget(), caption->parentWidget());
  QImage ink(caption->size(), QImage::Format_ARGB32);
  // Starts from full transparency, so a pixel with some alpha afterwards was drawn by the caption.
  ink.fill(Qt::transparent);
  // DrawChildren is given without DrawWindowBackground, since a painted background would make
  // whole columns count as text.
  caption->render(&ink, QPoint(), QRegion(), QWidget::DrawChildren);
  // The columns of the count's text, in the caption's coordinates. If the count's right() is 96,
  // its text is 20 wide and the caption starts at 10, `from` is 96 + 1 - 20 - 10 = 67 and `to` is
  // 86, which makes 20 columns.
  const int from = count->geometry().right() + 1 - textWidth - caption->x();
  const int to = count->geometry().right() - caption->x();
  auto inked = [&](int x) {
    for (int y = 0; y < ink.height(); ++y)
      if (qAlpha(ink.pixel(x, y)) > 0) return true;
    return false;
  };
  bool before = false, inside = false, after = false;
  for (int x = 0; x < ink.width(); ++x) {
    if (!inked(x)) continue;
    (x < from ? before : x <= to ? inside : after) = true;
  }
  // Also shows that something was rendered at all; an empty image would pass the check on
  // `inside`.
  EXPECT_TRUE(before && after) << "the caption's word and unit are drawn";
  EXPECT_FALSE(inside) << count->text().toStdString() << " stands on the caption's text";
  EXPECT_LE(caption->geometry().right(), caption->parentWidget()->width());
}

TEST_F(LogDialogTest, CountsOfAnyWidthStandWhole) {
  // Numbers of one, five, six and seven digits. The same number goes into both counts, so both
  // captions are measured.
  for (int n : {0, 98000, 198000, 1000000, 9999999}) {
    platform::hooks().runModal = [&](QDialog& d) {
      auto& dlg = dynamic_cast<TLogDlg&>(d);
      EXPECT_EQ(dlg.MessMax_LB->text(), QString::number(n));
      ExpectCountFits(dlg.Label1, dlg.MessMax_LB);
      ExpectCountFits(dlg.Label2, dlg.MailCount_LB);
      // The caption's text is kept as laid out; only its gap widens.
      EXPECT_EQ(dlg.Label1->text(), QStringLiteral("未読数　　　個"));
      return int(QDialog::Accepted);
    };
    // A new dialog for each number, so a gap widened for one number does not help the next.
    TLogDlg dlg;
    dlg.ShowLogInfo(n, n, false);
  }
}

TEST_F(LogDialogTest, IconSweepsFrom51To150) {
  TLogDlg dlg;
  std::vector<int> xs;
  for (int i = 0; i < 200; ++i) {
    // Calls the timer's handler directly. No events are processed in this loop, so Timer1 cannot
    // add steps of its own.
    dlg.Timer1Timer();
    xs.push_back(dlg.ProgramIcon->x());
  }
  EXPECT_EQ(xs[0], 54);
  EXPECT_EQ(xs[96], 150);  // 97 ticks from 53
  // The next step from 150 would be 151, and the icon returns to 51 in its place. The start at 53
  // is thus not repeated, and the first sweep is two ticks shorter than the later ones.
  EXPECT_EQ(xs[97], 51);   // jumps back
  // One sweep, 51 to 150, takes 100 ticks: 50 seconds.
  EXPECT_EQ(xs[97 + 99], 150);
  EXPECT_EQ(xs[97 + 100], 51);
}

TEST_F(LogDialogTest, RealModalRunEndsWithOk) {
  platform::ResetHooks();
  bool came = false;
  bool okHadFocus = false;
  QElapsedTimer clock;
  clock.start();
  // ShowLogInfo does not return until the dialog closes, so the dialog can be reached only from
  // inside its own event loop, through this timer.
  QTimer poll;
  poll.setInterval(10);
  QObject::connect(&poll, &QTimer::timeout, [&] {
    if (auto* dlg = qobject_cast<TLogDlg*>(QApplication::activeModalWidget())) {
      came = true;
      // Read before the click, since the dialog closes with it.
      okHadFocus = dlg->focusWidget() == dlg->OKBtn;
      // Stopped first, so that no further tick clicks a dialog that is already closing.
      poll.stop();
      dlg->OKBtn->click();
    } else if (clock.elapsed() > 5000) {
      poll.stop();
      // After five seconds whatever modal widget is up gets closed, so the test fails on `came`
      // and does not hang.
      if (auto* w = QApplication::activeModalWidget()) w->close();
    }
  });
  poll.start();
  TLogDlg dlg;
  dlg.VersionText = "0.88E4";
  dlg.ShowLogInfo(1, 2, false);
  EXPECT_TRUE(came) << "no dialog came";
  EXPECT_TRUE(okHadFocus);
  EXPECT_EQ(dlg.result(), QDialog::Accepted);
}

}  // namespace
