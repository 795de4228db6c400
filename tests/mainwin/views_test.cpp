// The tree pane, the free-post and file-news views and the log information
// dialog as the main window opens it.
#include <gtest/gtest.h>

#include <cstdio>

#include <QComboBox>
#include <QLabel>
#include <QMenu>
#include <QMouseEvent>
#include <QPlainTextEdit>
#include <QTreeView>

#include "mainwin/outline_model.h"

#include "dialogs/log_dialog.h"
#include "log_builder.h"
#include "mainwin/toolbar_button.h"
#include "window_fixture.h"

namespace {

using testsupport::J;

class ViewsTest : public WindowFixture {
 protected:
  std::string Open(const std::string& name, const LogBuilder& b) {
    std::string path = WriteLog(name, b.Bytes());
    OpenThroughDialog(path);
    return path;
  }
  QModelIndex Top(int row) const { return form->Outline1->model()->index(row, 0); }
  QModelIndex Item(int n) const {
    // Items in display order, as the user sees them (all are unfolded).
    QModelIndex item = n >= 1 ? Top(0) : QModelIndex();
    for (int i = 1; i < n && item.isValid(); ++i) item = form->Outline1->indexBelow(item);
    return item;
  }
  QString Title() const { return MemoLine(*form, 2); }
  // A mouse click on a tree item as the window system delivers it.
  void ClickItem(const QModelIndex& item) {
    QWidget* vp = form->Outline1->viewport();
    QPoint at = form->Outline1->visualRect(item).center();
    QMouseEvent press(QEvent::MouseButtonPress, at, vp->mapToGlobal(at), Qt::LeftButton, Qt::LeftButton,
                      Qt::NoModifier);
    QApplication::sendEvent(vp, &press);
    QMouseEvent release(QEvent::MouseButtonRelease, at, vp->mapToGlobal(at), Qt::LeftButton, Qt::NoButton,
                        Qt::NoModifier);
    QApplication::sendEvent(vp, &release);
  }
};

// ThreeBoards with two free-post stretches and a file-news stretch.
LogBuilder WithViews() {
  LogBuilder b = ThreeBoards();
  b.Line("《 気軽な伝言板 》").Line("FP1").Line("FP2").Main();
  b.Line("*** FILE NEWS ***").Line("FN1").Main();
  b.Line("《 気軽な伝言板 》").Line("FP3");
  return b;
}

TEST_F(ViewsTest, TreeShowsRepliesUnderTheMessageTheyAnswer) {
  Start();
  Open("three.log", ThreeBoards());
  form->NextBoard_SBTN->click();

  ASSERT_EQ(form->ItemCount(), 3);
  // One row per item in display order, each with its depth; the titles
  // alone, both options off.
  QStringList rows;
  for (int n = 1; n <= 3; ++n)
    rows << QString::number(Item(n).data(TOutlineModel::LevelRole).toInt()) + U(" ") + Item(n).data().toString();
  EXPECT_EQ(rows, (QStringList{U("0 はじめまして"), U("1 Re:(10)歓迎"), U("0 天気")}));
  EXPECT_TRUE(Item(1).data(TOutlineModel::HasChildrenRole).toBool());
  EXPECT_FALSE(Item(1).data(TOutlineModel::FoldedRole).toBool());  // unfolded
  EXPECT_FALSE(Item(3).data(TOutlineModel::HasChildrenRole).toBool());
  // Item numbers run in display order.
  EXPECT_EQ(form->ItemMess(2)->MessNo, 12);
  EXPECT_EQ(form->ItemMess(3)->MessNo, 11);
}

TEST_F(ViewsTest, ChoosingATreeItemShowsItsMessage) {
  Start();
  form->show();
  Open("three.log", ThreeBoards());
  form->NextBoard_SBTN->click();

  form->Outline1->setCurrentIndex(Item(3));  // as a user's selection
  EXPECT_EQ(form->MessNoPanel->text(), U("4 / 6 (1)"));
  EXPECT_EQ(Title(), U("題名:天気"));
  EXPECT_EQ(form->LogMess->Mess->MessNo, 11);
  ClickItem(Item(2));
  EXPECT_EQ(form->MessNoPanel->text(), U("3 / 6 (1)"));
  EXPECT_EQ(Title(), U("題名:Re:(10)歓迎"));
}

// The fold mark folds a thread away and unfolds it; a double click does the
// same; a command that selects a folded-away item unfolds its parent, and
// so does choosing the parent itself.
TEST_F(ViewsTest, FoldingAThreadAndFindingItAgain) {
  Start();
  form->show();
  Open("three.log", ThreeBoards());
  form->NextBoard_SBTN->click();
  form->SelectItemNo(3);
  QApplication::processEvents();
  auto* delegate = static_cast<TOutlineDelegate*>(form->Outline1->itemDelegate());
  auto press = [&](const QModelIndex& at, QPoint p, QEvent::Type type) {
    QWidget* vp = form->Outline1->viewport();
    QMouseEvent e(type, p, vp->mapToGlobal(p), Qt::LeftButton, Qt::LeftButton, Qt::NoModifier);
    QApplication::sendEvent(vp, &e);
    QMouseEvent up(QEvent::MouseButtonRelease, p, vp->mapToGlobal(p), Qt::LeftButton, Qt::NoButton,
                   Qt::NoModifier);
    QApplication::sendEvent(vp, &up);
  };
  const QPoint mark = delegate->MarkRect(form->Outline1->visualRect(Item(1)), 0).center();
  press(Item(1), mark, QEvent::MouseButtonPress);
  EXPECT_EQ(form->Outline1->model()->rowCount(), 2);
  EXPECT_EQ(Item(2).data().toString(), U("天気"));
  EXPECT_EQ(Title(), U("題名:天気"));  // the selection stays
  EXPECT_EQ(form->SelectedItemNo(), 3);
  press(Item(1), mark, QEvent::MouseButtonPress);
  EXPECT_EQ(form->Outline1->model()->rowCount(), 3);

  const QPoint text = form->Outline1->visualRect(Item(1)).center() + QPoint(20, 0);
  press(Item(1), text, QEvent::MouseButtonDblClick);
  ASSERT_EQ(form->Outline1->model()->rowCount(), 2);
  form->SelectItemNo(2);  // a command: the parent unfolds
  EXPECT_EQ(form->Outline1->model()->rowCount(), 3);
  EXPECT_EQ(Title(), U("題名:Re:(10)歓迎"));
  EXPECT_EQ(form->Outline1->currentIndex(), Item(2));

  press(Item(1), text, QEvent::MouseButtonDblClick);
  ASSERT_EQ(form->Outline1->model()->rowCount(), 2);
  ClickItem(Item(1));  // choosing the folded item unfolds it
  EXPECT_EQ(Title(), U("題名:はじめまして"));
  EXPECT_EQ(form->Outline1->model()->rowCount(), 3);
}

TEST_F(ViewsTest, TextOptionsRebuildTheTreeAndKeepTheSelectedMessage) {
  Start();
  Open("three.log", ThreeBoards());
  form->NextBoard_SBTN->click();
  form->SelectItemNo(3);
  ASSERT_EQ(Title(), U("題名:天気"));

  form->K9->trigger();
  EXPECT_TRUE(form->K9->isChecked());
  EXPECT_TRUE(form->PlParam->TreeNo);
  EXPECT_EQ(Item(1).data().toString(), U("  10 : はじめまして"));
  EXPECT_EQ(form->SelectedItemNo(), 3);
  EXPECT_EQ(Title(), U("題名:天気"));
  EXPECT_EQ(form->MessNoPanel->text(), U("4 / 6 (1)"));

  form->K8->trigger();
  EXPECT_TRUE(form->PlParam->TreeMem);
  EXPECT_EQ(Item(1).data().toString(), U("  10 : ") + QString(16, u' ') + U("花子 : はじめまして"));

  form->K9->trigger();
  form->K8->trigger();
  EXPECT_FALSE(form->K9->isChecked());
  EXPECT_FALSE(form->PlParam->TreeNo);
  EXPECT_FALSE(form->PlParam->TreeMem);
  EXPECT_EQ(Item(1).data().toString(), U("はじめまして"));
  EXPECT_EQ(form->SelectedItemNo(), 3);
}

TEST_F(ViewsTest, TreePaneShowsAndHidesFromTheButtonAndThePopup) {
  Start();
  form->show();
  Open("three.log", ThreeBoards());
  ASSERT_FALSE(form->Panel3->isHidden());  // TreeOpen=1
  EXPECT_EQ(form->Memo1->x(), form->Panel3->width());
  EXPECT_EQ(form->Panel3->width(), 124);

  form->K4->trigger();
  EXPECT_TRUE(form->Panel3->isHidden());
  EXPECT_FALSE(form->BSBTN_MessList->isChecked());
  EXPECT_FALSE(form->PlParam->TreeOpen);
  EXPECT_EQ(form->Memo1->x(), 0);

  form->BSBTN_MessList->click();
  EXPECT_FALSE(form->Panel3->isHidden());
  EXPECT_TRUE(form->BSBTN_MessList->isChecked());
  EXPECT_TRUE(form->PlParam->TreeOpen);
  EXPECT_EQ(form->Memo1->x(), 124);
}

TEST_F(ViewsTest, TreePaneAtTheTopWhenTreePosIsZero) {
  plt.push_back({"TreePos", "0"});
  Start();
  form->show();
  Open("three.log", ThreeBoards());
  EXPECT_EQ(form->Memo1->x(), 0);
  EXPECT_EQ(form->Panel3->height(), 277);
  EXPECT_EQ(form->Memo1->y(), form->Panel3->geometry().bottom() + 1);
}

TEST_F(ViewsTest, FreePostAndFileNewsViews) {
  Start();
  Open("views.log", WithViews());
  ASSERT_TRUE(form->BSBTN_FreePost->isEnabled());

  form->BSBTN_FreePost->click();
  EXPECT_EQ(form->MemoLines(), (std::vector<std::string>{"FP1", "FP2", "FP3"}));
  EXPECT_FALSE(form->BoardBox->isEnabled());
  EXPECT_TRUE(form->Panel2->isHidden());
  EXPECT_FALSE(form->BSBTN_NRead->isChecked());
  EXPECT_FALSE(form->BSBTN_Mess->isEnabled());
  EXPECT_TRUE(form->BSBTN_Res->isEnabled());
  // The message commands and the tree do nothing here.
  const QString position = form->MessNoPanel->text();
  form->MoveClick(form->NextMessage_SBTN);
  form->Outline1->setCurrentIndex(Top(0));
  EXPECT_EQ(form->MessNoPanel->text(), position);
  EXPECT_EQ(form->MemoLines(), (std::vector<std::string>{"FP1", "FP2", "FP3"}));

  // Straight into the file-news view; the free-post button comes up.
  form->BSBTN_FB->click();
  EXPECT_FALSE(form->BSBTN_FreePost->isChecked());
  EXPECT_TRUE(form->BSBTN_FB->isChecked());
  EXPECT_EQ(form->MemoLines(), (std::vector<std::string>{"FN1"}));
  EXPECT_FALSE(form->PopupMenu1Enabled);
  emit form->Memo1->customContextMenuRequested(QPoint(5, 5));
  EXPECT_FALSE(form->PopupMenu1->isVisible());

  // Releasing it returns to the message view, not to the free-post view.
  form->BSBTN_FB->click();
  EXPECT_FALSE(form->BSBTN_FB->isChecked());
  EXPECT_FALSE(form->BSBTN_FreePost->isChecked());
  EXPECT_TRUE(form->BSBTN_NRead->isChecked());
  EXPECT_TRUE(form->BSBTN_Mess->isEnabled());
  EXPECT_TRUE(form->BoardBox->isEnabled());
  EXPECT_FALSE(form->Panel2->isHidden());
  EXPECT_TRUE(form->PopupMenu1Enabled);
  // The view's pass read the whole log; the message is still complete.
  EXPECT_EQ(form->MemoLines(), WithViews().Range(2, 5));
}

TEST_F(ViewsTest, LeavingFileNewsThroughNReadBringsThePopupBack) {
  Start();
  form->show();
  Open("views.log", WithViews());
  form->BSBTN_FB->click();
  ASSERT_FALSE(form->PopupMenu1Enabled);

  // In the file-news view a tree click shows that message in the memo.
  ClickItem(Top(0));
  EXPECT_TRUE(form->BSBTN_FB->isChecked());
  EXPECT_EQ(Title(), U("題名:ようこそ"));

  form->BSBTN_NRead->click();
  EXPECT_TRUE(form->BSBTN_NRead->isChecked());
  EXPECT_FALSE(form->BSBTN_FB->isChecked());
  EXPECT_TRUE(form->PopupMenu1Enabled);
  emit form->Memo1->customContextMenuRequested(QPoint(5, 5));
  EXPECT_TRUE(form->PopupMenu1->isVisible());
  form->PopupMenu1->close();

  // A click on the down N@ leaves it down.
  form->BSBTN_NRead->click();
  EXPECT_TRUE(form->BSBTN_NRead->isChecked());
}

TEST_F(ViewsTest, ViewsOfALogWithoutMessages) {
  Start();
  LogBuilder b;
  b.Main().Line("《 気軽な伝言板 》").Line("FP1").Main();
  Open("empty.log", b);
  EXPECT_EQ(form->Memo1->toPlainText(), U("未読メッセージを取得中です・・・"));
  EXPECT_EQ(form->MessNoPanel->text(), U("1 / 0 (0)"));
  ASSERT_TRUE(form->BSBTN_FreePost->isEnabled());

  form->BSBTN_FreePost->click();
  EXPECT_EQ(form->MemoLines(), (std::vector<std::string>{"FP1"}));
  // Back in the message view there is no message to show.
  form->BSBTN_FreePost->click();
  EXPECT_TRUE(form->BSBTN_NRead->isChecked());
  EXPECT_TRUE(form->Memo1->toPlainText().isEmpty());
  form->MoveClick(form->NextMessage_SBTN);
  PressKey(form->Memo1, Qt::Key_Down);
  form->K9->trigger();
  EXPECT_EQ(form->ItemCount(), 0);
  for (const auto& a : asks) EXPECT_NE(a.kind, platform::MsgKind::Error);
}

TEST_F(ViewsTest, LogInformationAfterTheLoadAndFromTheMenus) {
  struct Shown {
    QString unread, mails, freePost, caption, version;
  };
  std::vector<Shown> shown;
  onModal = [&](QDialog& d) {
    auto& dlg = dynamic_cast<TLogDlg&>(d);
    shown.push_back({dlg.MessMax_LB->text(), dlg.MailCount_LB->text(), dlg.Label7->text(), dlg.windowTitle(),
                     dlg.Version->text()});
    return int(QDialog::Accepted);
  };
  Start();
  form->AboutLog1->trigger();  // nothing loaded yet
  Open("views.log", WithViews());
  form->Ver1->trigger();
  form->AboutLog1->trigger();

  ASSERT_EQ(shown.size(), 4u);
  EXPECT_EQ(shown[0].unread, U("0"));
  EXPECT_EQ(shown[0].mails, U("0"));
  EXPECT_EQ(shown[0].freePost, U("無し"));
  // After the load the mails are not counted as unread; the menus count them.
  EXPECT_EQ(shown[1].unread, U("5"));
  EXPECT_EQ(shown[1].mails, U("1"));
  EXPECT_EQ(shown[1].freePost, U("有り"));
  for (int i : {2, 3}) {
    EXPECT_EQ(shown[i].unread, U("6"));
    EXPECT_EQ(shown[i].mails, U("1"));
    EXPECT_EQ(shown[i].freePost, U("有り"));
  }
  EXPECT_EQ(shown[3].caption, U("About Pelto"));
  EXPECT_EQ(shown[3].version, U("Version 0.88E4"));
}

// A log of a million messages, through the window: both counts of the
// dialog stand whole, all seven digits of each.
TEST_F(ViewsTest, LogInformationOfAMillionMessages) {
  std::string bytes;
  bytes.reserve(std::size_t{56} << 20);
  const std::string section = "Section 01: " + J("雑談") + "\r\n";
  const std::string title = J("題名:") + "t\r\n";
  for (int i = 0; i < 1000000; ++i) {
    char head[64];
    std::snprintf(head, sizeof head, "Message  #%4d from: PXA%05d m\r\n", i % 9999 + 1, i % 50000);
    bytes += head;
    bytes += section;
    bytes += title;
  }
  QString unread, mails;
  bool fits = false;
  onModal = [&](QDialog& d) {
    auto& dlg = dynamic_cast<TLogDlg&>(d);
    unread = dlg.MessMax_LB->text();
    mails = dlg.MailCount_LB->text();
    const QFontMetrics fm = dlg.MessMax_LB->fontMetrics();
    fits = dlg.MessMax_LB->width() >= fm.horizontalAdvance(unread) &&
           dlg.MessMax_LB->geometry().left() >= dlg.Label1->x() + fm.horizontalAdvance(U("未読数"));
    return int(QDialog::Accepted);
  };
  Start();
  OpenThroughDialog(WriteLog("million.log", bytes));
  EXPECT_EQ(unread, U("1000000"));
  EXPECT_EQ(mails, U("0"));
  EXPECT_TRUE(fits);
}

}  // namespace
