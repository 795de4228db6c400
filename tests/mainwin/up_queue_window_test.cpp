// The UP queue window over the main window.
#include <gtest/gtest.h>

#include <QLabel>
#include <QPlainTextEdit>
#include <QTreeWidget>

#include "dialogs/up_queue_dialog.h"
#include "platform/app_setup.h"
#include "log_builder.h"
#include "mainwin/toolbar_button.h"
#include "outgoing/up_writer.h"
#include "window_fixture.h"

namespace {

using testsupport::CrLf;
using testsupport::J;

class UpQueueWindowTest : public WindowFixture {
 protected:
  TUpQueueDlg* OpenQueue() {
    form->UpQueue1->trigger();
    EXPECT_TRUE(form->UpQueueDlg && form->UpQueueDlg->isVisible());
    return form->UpQueueDlg;
  }
  static QString Cell(TUpQueueDlg* dlg, int row, int col) { return dlg->RecordList->topLevelItem(row)->text(col); }
};

TEST_F(UpQueueWindowTest, ListsRecordsShowsLinesAndFollowsChanges) {
  const std::string bytes = CrLf({"ER3", "12", "Y", J("本文です"), "//", "S", "EM", "AB00001", "CD00002", "0",
                                  J("題名"), "Y", std::string(256, 'a'), "//"});
  testsupport::WriteFile(upFile, bytes);
  Start();
  TUpQueueDlg* dlg = OpenQueue();
  EXPECT_FALSE(dlg->isModal());
  ASSERT_EQ(dlg->RecordList->topLevelItemCount(), 2);
  EXPECT_EQ(dlg->windowTitle(), U("送信待ち一覧 - 2 件"));
  EXPECT_EQ(dlg->StatusLabel->text(), U("2 件の送信待ち: ") + QString::fromStdString(upFile));
  // Kind, board, what it names, recipients, body lines and bytes, problems.
  EXPECT_EQ(Cell(dlg, 0, 0), U("レス"));
  EXPECT_EQ(Cell(dlg, 0, 1), QStringLiteral("3"));
  EXPECT_EQ(Cell(dlg, 0, 2), U("#12 へのレス"));
  EXPECT_EQ(Cell(dlg, 0, 4), QStringLiteral("1"));
  EXPECT_EQ(Cell(dlg, 0, 5), QString::number(J("本文です").size()));
  EXPECT_EQ(Cell(dlg, 0, 6), QString());
  EXPECT_EQ(Cell(dlg, 1, 0), U("メール"));
  EXPECT_EQ(Cell(dlg, 1, 2), U("題名"));
  EXPECT_EQ(Cell(dlg, 1, 3), QStringLiteral("AB00001, CD00002"));
  EXPECT_EQ(Cell(dlg, 1, 5), QStringLiteral("256"));
  EXPECT_EQ(Cell(dlg, 1, 6), U("「//」「S」で終わっていない、255バイトを超える行"));
  // The first record is shown at once; the chosen one's lines exactly.
  EXPECT_EQ(dlg->LinesView->toPlainText(), U("ER3\n12\nY\n本文です\n//\nS"));
  dlg->RecordList->setCurrentItem(dlg->RecordList->topLevelItem(1));
  EXPECT_EQ(dlg->LinesView->toPlainText(),
            U("EM\nAB00001\nCD00002\n0\n題名\nY\n") + QString(256, QLatin1Char('a')) + QStringLiteral("\n//"));
  EXPECT_EQ(dlg->LinesView->extraSelections().size(), 1);

  // A record appended while the window is open shows up; the chosen row
  // stays chosen. The window never writes the file.
  outgoing::AppendFreePost(upFile, {"free line"});
  ASSERT_TRUE(form->OnUpFileChanged);
  form->OnUpFileChanged();
  ASSERT_EQ(dlg->RecordList->topLevelItemCount(), 3);
  EXPECT_EQ(Cell(dlg, 2, 0), U("伝言板"));
  EXPECT_EQ(Cell(dlg, 2, 2), QStringLiteral("free line"));
  EXPECT_EQ(dlg->RecordList->currentItem(), dlg->RecordList->topLevelItem(1));
  EXPECT_EQ(testsupport::ReadFile(upFile), bytes + CrLf({"P@", "free line", "//"}));
}

// A mail record that names no recipient (written by hand or by an older
// version) reaches nobody: its row says so.
TEST_F(UpQueueWindowTest, FlagsAMailWithoutARecipient) {
  testsupport::WriteFile(upFile, CrLf({"EM", "0", J("題名"), "Y", "//", "S", "EM", "AB00001", "0", "t", "Y", "//", "S"}));
  Start();
  TUpQueueDlg* dlg = OpenQueue();
  ASSERT_EQ(dlg->RecordList->topLevelItemCount(), 2);
  EXPECT_EQ(Cell(dlg, 0, 3), QString());
  EXPECT_EQ(Cell(dlg, 0, 6), U("宛先のないメール"));
  EXPECT_EQ(Cell(dlg, 1, 6), QString());
}

// A record an auto-pilot session was cut in the middle of is flagged as
// possibly received by the host; the others are not.
TEST_F(UpQueueWindowTest, FlagsARecordCutInTheMiddleOfASession) {
  const std::string cut = CrLf({"EW3", J("題名"), "Y", "body", "//", "S"});
  testsupport::WriteFile(upFile, cut + CrLf({"P@", "free line", "//"}));
  testsupport::WriteFile(upFile + ".partly-sent", cut);
  Start();
  TUpQueueDlg* dlg = OpenQueue();
  ASSERT_EQ(dlg->RecordList->topLevelItemCount(), 2);
  EXPECT_EQ(Cell(dlg, 0, 6), U("送信の途中で切れました（ホストに届いているかもしれません）"));
  EXPECT_EQ(Cell(dlg, 1, 6), QString());
}

// In the program's interface face the headers and the short columns show
// whole: kinds, boards, titles, recipients, counts, however many digits.
TEST_F(UpQueueWindowTest, ColumnsFitTheirTexts) {
  platform::UseInterfaceFont();
  std::vector<std::string> lines = {"EW12", J("ずいぶん長めの題名です"), "Y", std::string(250, 'x'), "//", "S",
                                    "EM", "ABC12345", "DEF67890", "GHI13579", "0", J("題名"), "Y", "m", "//", "S",
                                    "P@"};
  for (int i = 0; i < 12000; ++i) lines.push_back("a");
  lines.push_back("//");
  std::string bytes;
  for (const std::string& l : lines) bytes += l + "\r\n";
  testsupport::WriteFile(upFile, bytes);
  Start();
  TUpQueueDlg* dlg = OpenQueue();
  ASSERT_EQ(dlg->RecordList->topLevelItemCount(), 3);
  ExpectColumnsFit(dlg->RecordList, {0, 1, 2, 3, 4, 5});
}

TEST_F(UpQueueWindowTest, MissingFileAndTextAfterCtrlZ) {
  Start();
  TUpQueueDlg* dlg = OpenQueue();
  EXPECT_EQ(dlg->RecordList->topLevelItemCount(), 0);
  EXPECT_EQ(dlg->StatusLabel->text(), U("UPファイルはまだありません: ") + QString::fromStdString(upFile));
  EXPECT_FALSE(testsupport::Exists(upFile));

  dlg->close();
  testsupport::WriteFile(upFile, CrLf({"P@", "a", "//"}) + "\x1a" + CrLf({"P@", "b", "//"}));
  // Closed, the window does not follow; opened again, it reads the file.
  form->OnUpFileChanged();
  EXPECT_EQ(dlg->RecordList->topLevelItemCount(), 0);
  dlg = OpenQueue();
  ASSERT_EQ(dlg->RecordList->topLevelItemCount(), 2);
  EXPECT_EQ(dlg->windowTitle(), U("送信待ち一覧 - 1 件"));
  EXPECT_TRUE(dlg->StatusLabel->text().endsWith(U(" (Ctrl-Zの後の 1 件は送信されません)")));
  EXPECT_EQ(Cell(dlg, 1, 6), U("Ctrl-Zの後 (送信されない)"));
}

}  // namespace
