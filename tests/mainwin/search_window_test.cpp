// The search window over the main window, driven as a user would.
#include <gtest/gtest.h>

#include <QAction>
#include <QCheckBox>
#include <QComboBox>
#include <QElapsedTimer>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QRadioButton>
#include <QTreeWidget>
#include <cstdio>

#include "dialogs/search_dialog.h"
#include "platform/app_setup.h"
#include "log_builder.h"
#include "mainwin/toolbar_button.h"
#include "window_fixture.h"

namespace {

class SearchWindowTest : public WindowFixture {
 protected:
  // Mail first (board 0), then boards 1 and 3; the word stands in two
  // texts of board 3 and in the mail's title.
  static LogBuilder Boards() {
    LogBuilder b;
    b.Line("banner")
        .Mess(1, 3, "雑談", "AB00001", "taro", "hello", {"line one", "見つけたい言葉がここ", "x"})
        .Main()
        .Mess(5, 1, "お知らせ", "CD00002", "hana", "news", {"nothing", "x"})
        .Main()
        .Mess(2, 3, "雑談", "EF00003", "jiro", "Re:(1) reply", {"また見つけたい言葉", "y"})
        .Main()
        .Mail("GH00004", "mailer", "見つけたい mail", {"m", "x"})
        .Main()
        .Line("《 気軽な伝言板 》")
        .Line("FP1")
        .Main();
    return b;
  }
  TSearchDlg* OpenSearch() {
    form->Search1->trigger();
    EXPECT_TRUE(form->SearchDlg && form->SearchDlg->isVisible());
    return form->SearchDlg;
  }
  void Search(TSearchDlg* dlg, std::string_view utf8) {
    dlg->SearchText->setText(U(utf8));
    dlg->FindBtn->click();
    WaitForEnd(dlg);
  }
  static void WaitForEnd(TSearchDlg* dlg) {
    QElapsedTimer t;
    t.start();
    while (dlg->Running() && t.elapsed() < 10000) QApplication::processEvents();
    ASSERT_FALSE(dlg->Running());
  }
  QString Cell(TSearchDlg* dlg, int row, int col) const { return dlg->ResultList->topLevelItem(row)->text(col); }
  void Choose(TSearchDlg* dlg, int row) { dlg->ResultList->setCurrentItem(dlg->ResultList->topLevelItem(row)); }
};

TEST_F(SearchWindowTest, ResultsAndChoosingThem) {
  Start();
  OpenThroughDialog(WriteLog("boards.log", Boards().Bytes()));
  TSearchDlg* dlg = OpenSearch();
  EXPECT_FALSE(dlg->isModal());
  Search(dlg, "見つけたい");
  // One row per message, in log order.
  ASSERT_EQ(dlg->ResultList->topLevelItemCount(), 3);
  EXPECT_EQ(dlg->StatusLabel->text(), U("3 件見つかりました"));
  const auto& boards = form->LogMess->Boards;
  EXPECT_EQ(Cell(dlg, 0, 0), platform::FromCp932(boards[2]->BoardName));
  EXPECT_EQ(Cell(dlg, 0, 1), QStringLiteral("1"));
  EXPECT_EQ(Cell(dlg, 0, 2), QStringLiteral("AB00001 taro"));
  EXPECT_EQ(Cell(dlg, 0, 3), QStringLiteral("hello"));
  EXPECT_EQ(Cell(dlg, 0, 4), U("見つけたい言葉がここ"));
  EXPECT_EQ(dlg->ResultList->topLevelItem(0)->data(4, TSearchDlg::kMatchRole).toPoint(), QPoint(0, 5));
  EXPECT_EQ(dlg->ResultList->topLevelItem(1)->data(4, TSearchDlg::kMatchRole).toPoint(), QPoint(2, 5));
  EXPECT_EQ(Cell(dlg, 2, 1), QStringLiteral("10001"));
  EXPECT_EQ(Cell(dlg, 2, 4), U("見つけたい mail"));

  // Choosing a row shows its message as the tree does: the reply under
  // message 1 is the board's second item, after the mail and board 1.
  Choose(dlg, 1);
  EXPECT_EQ(form->BoardBox->currentIndex(), 2);
  EXPECT_EQ(form->SelectedItemNo(), 2);
  EXPECT_EQ(form->LogMess->Mess->MessNo, 2);
  EXPECT_EQ(MemoLine(*form, 3), U("また見つけたい言葉"));
  EXPECT_EQ(form->MessNoPanel->text(), QStringLiteral("4 / 4 (1)"));
  EXPECT_TRUE(form->BSBTN_Res->isEnabled());

  // F3 and Shift+F3, also from the main window.
  ASSERT_TRUE(form->actions().contains(dlg->NextAct));
  EXPECT_EQ(dlg->NextAct->shortcut(), QKeySequence(Qt::Key_F3));
  EXPECT_EQ(dlg->PrevAct->shortcut(), QKeySequence(Qt::SHIFT | Qt::Key_F3));
  dlg->NextAct->trigger();
  EXPECT_EQ(form->BoardBox->currentIndex(), 0);
  EXPECT_EQ(form->LogMess->Mess->MessNo, 10001);
  EXPECT_EQ(form->MessNoPanel->text(), QStringLiteral("1 / 4 (1)"));
  EXPECT_FALSE(form->BSBTN_Res->isEnabled());
  dlg->NextAct->trigger();  // the last row: nothing further
  EXPECT_EQ(form->LogMess->Mess->MessNo, 10001);
  dlg->PrevAct->trigger();
  dlg->PrevAct->trigger();
  EXPECT_EQ(form->LogMess->Mess->MessNo, 1);
  EXPECT_EQ(form->SelectedItemNo(), 1);

  // From the free-post view a chosen row goes back to the message view.
  form->BSBTN_FreePost->click();
  ASSERT_FALSE(form->BSBTN_NRead->isChecked());
  Choose(dlg, 2);
  EXPECT_TRUE(form->BSBTN_NRead->isChecked());
  EXPECT_FALSE(form->BSBTN_FreePost->isChecked());
  EXPECT_EQ(MemoLine(*form, 2), U("題名:見つけたい mail"));
}

// Enter on a row opens its message as a click does; the results stay, and
// F3 and Shift+F3 go on from that row. Enter in the text box still searches.
TEST_F(SearchWindowTest, EnterOnARowOpensItsMessage) {
  Start();
  OpenThroughDialog(WriteLog("boards.log", Boards().Bytes()));
  TSearchDlg* dlg = OpenSearch();
  Search(dlg, "見つけたい");
  ASSERT_EQ(dlg->ResultList->topLevelItemCount(), 3);
  for (int key : {Qt::Key_Return, Qt::Key_Enter}) {
    Choose(dlg, 1);
    // The main window moves elsewhere (the mail board), the row stays current.
    form->BoardBox->setCurrentIndex(0);
    form->BoardBoxChange(form->BoardBox);
    ASSERT_EQ(form->LogMess->Mess->MessNo, 10001);
    dlg->ResultList->setFocus();
    PressKey(dlg->ResultList, key, key == Qt::Key_Enter ? Qt::KeypadModifier : Qt::NoModifier);
    EXPECT_EQ(dlg->ResultList->topLevelItemCount(), 3);
    EXPECT_EQ(dlg->StatusLabel->text(), U("3 件見つかりました"));
    EXPECT_EQ(form->BoardBox->currentIndex(), 2);
    EXPECT_EQ(form->LogMess->Mess->MessNo, 2);
    EXPECT_EQ(MemoLine(*form, 3), U("また見つけたい言葉"));
  }
  dlg->NextAct->trigger();
  EXPECT_EQ(form->LogMess->Mess->MessNo, 10001);
  dlg->PrevAct->trigger();
  dlg->PrevAct->trigger();
  EXPECT_EQ(form->LogMess->Mess->MessNo, 1);

  // In the text box Enter is the search itself.
  dlg->SearchText->setText(U("reply"));
  dlg->SearchText->setFocus();
  PressKey(dlg->SearchText, Qt::Key_Return);
  WaitForEnd(dlg);
  EXPECT_EQ(dlg->ResultList->topLevelItemCount(), 1);
}

// In the program's interface face the headers, boards, numbers, senders
// and titles of the results show whole.
TEST_F(SearchWindowTest, ColumnsFitTheirTexts) {
  platform::UseInterfaceFont();
  LogBuilder b = Boards();
  b.Mess(9999, 12, "ずいぶん長い名前の会議室", "XYZ98765", "長いハンドルネーム", "長めの題名 見つけたい", {"z"});
  Start();
  OpenThroughDialog(WriteLog("boards.log", b.Bytes()));
  TSearchDlg* dlg = OpenSearch();
  Search(dlg, "見つけたい");
  ASSERT_EQ(dlg->ResultList->topLevelItemCount(), 4);
  ExpectColumnsFit(dlg->ResultList, {0, 1, 2, 3});
}

TEST_F(SearchWindowTest, WhereToLookAndWhatIsRefused) {
  Start();
  OpenThroughDialog(WriteLog("boards.log", Boards().Bytes()));
  TSearchDlg* dlg = OpenSearch();
  // The current board is the mail board after the open.
  dlg->BoardRadio->setChecked(true);
  Search(dlg, "見つけたい");
  ASSERT_EQ(dlg->ResultList->topLevelItemCount(), 1);
  EXPECT_EQ(Cell(dlg, 0, 1), QStringLiteral("10001"));
  // Titles only, whole log; ASCII letters without regard to case.
  dlg->AllRadio->setChecked(true);
  dlg->TextChk->setChecked(false);
  dlg->SenderChk->setChecked(false);
  Search(dlg, "MAIL");
  EXPECT_EQ(dlg->ResultList->topLevelItemCount(), 1);
  dlg->CaseChk->setChecked(false);
  Search(dlg, "MAIL");
  EXPECT_EQ(dlg->ResultList->topLevelItemCount(), 0);
  EXPECT_EQ(dlg->StatusLabel->text(), U("見つかりませんでした"));
  // Return in the text box searches.
  dlg->CaseChk->setChecked(true);
  dlg->SearchText->setText(QStringLiteral("hello"));
  dlg->TitleChk->setChecked(true);
  PressKey(dlg->SearchText, Qt::Key_Return);
  while (dlg->Running()) QApplication::processEvents();
  EXPECT_EQ(dlg->ResultList->topLevelItemCount(), 1);
  // A character CP932 cannot hold is not searched for as "?".
  Search(dlg, "x\xF0\x9F\x98\x80");
  EXPECT_EQ(dlg->StatusLabel->text(), U("CP932 で表せない文字は検索できません"));
}

TEST_F(SearchWindowTest, OpeningAnotherLogClearsTheResults) {
  Start();
  OpenThroughDialog(WriteLog("boards.log", Boards().Bytes()));
  TSearchDlg* dlg = OpenSearch();
  Search(dlg, "見つけたい");
  ASSERT_EQ(dlg->ResultList->topLevelItemCount(), 3);
  LogBuilder other;
  other.Mess(7, 2, "b", "ZZ00009", "z", "only", {"見つけたい one", "x"}).Main();
  OpenThroughDialog(WriteLog("other.log", other.Bytes()));
  EXPECT_EQ(dlg->ResultList->topLevelItemCount(), 0);
  EXPECT_EQ(dlg->ResultCount(), 0);
  Search(dlg, "見つけたい");
  ASSERT_EQ(dlg->ResultList->topLevelItemCount(), 1);
  EXPECT_EQ(Cell(dlg, 0, 1), QStringLiteral("7"));
  // Choosing the network again closes the log: the results go too.
  onModal = PickNet(0);
  form->BSBTN_BBS->click();
  EXPECT_EQ(form->LogMess->BoardCount, 0);
  EXPECT_EQ(dlg->ResultList->topLevelItemCount(), 0);
}

// A search over a long log runs a slice at a time between the window's
// events, shows how far it is, and can be stopped.
TEST_F(SearchWindowTest, LongSearchStaysLiveAndStops) {
  // Messages of 200 text lines each, none with the word.
  std::string body;
  for (int i = 0; i < 200; ++i) body += std::string(62, 'f') + "\r\n";
  std::string log;
  for (int no = 1; log.size() < 5 * TSearchDlg::kSliceBytes; ++no) {
    char head[64];
    std::snprintf(head, sizeof head, "Message  #%4d from: AB00001 taro\r\nSection 02: b\r\nTitle t\r\n", no % 9999 + 1);
    log += head + body + "MAIN>\r\n";
  }
  Start();
  OpenThroughDialog(WriteLog("long.log", log));
  TSearchDlg* dlg = OpenSearch();
  dlg->SearchText->setText(QStringLiteral("needle"));
  dlg->FindBtn->click();
  ASSERT_TRUE(dlg->Running());
  QApplication::processEvents();
  EXPECT_TRUE(dlg->Running());
  EXPECT_TRUE(dlg->StatusLabel->text().startsWith(U("検索中")));
  EXPECT_FALSE(dlg->FindBtn->isEnabled());
  ASSERT_TRUE(dlg->StopBtn->isEnabled());
  dlg->StopBtn->click();
  EXPECT_FALSE(dlg->Running());
  EXPECT_EQ(dlg->StatusLabel->text(), U("中止しました: 0 件"));
  EXPECT_TRUE(dlg->FindBtn->isEnabled());
}

}  // namespace
