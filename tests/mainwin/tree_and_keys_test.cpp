// The main window's accelerators (one button each), right clicks in the
// tree, tree texts shown whole and a move key that fails.
#include <gtest/gtest.h>

#include <QComboBox>
#include <QLabel>
#include <QMouseEvent>
#include <QScrollBar>
#include <QTreeView>
#include <filesystem>

#include "log_builder.h"
#include "mainwin/toolbar_button.h"
#include "window_fixture.h"

namespace {

class TreeAndKeysTest : public WindowFixture {
 protected:
  void Open(const std::string& name, const LogBuilder& b) { OpenThroughDialog(WriteLog(name, b.Bytes())); }
  void Click(Qt::MouseButton button, int itemNo) {
    QModelIndex item = form->Outline1->model()->index(0, 0);
    for (int n = 1; n < itemNo && item.isValid(); ++n) item = form->Outline1->indexBelow(item);
    ASSERT_TRUE(item.isValid());
    QWidget* vp = form->Outline1->viewport();
    const QPoint at = form->Outline1->visualRect(item).center();
    QMouseEvent press(QEvent::MouseButtonPress, at, vp->mapToGlobal(at), button, button, Qt::NoModifier);
    QApplication::sendEvent(vp, &press);
    QMouseEvent release(QEvent::MouseButtonRelease, at, vp->mapToGlobal(at), button, Qt::NoButton,
                        Qt::NoModifier);
    QApplication::sendEvent(vp, &release);
  }
  QString Title() const { return MemoLine(*form, 2); }
  int ErrorBoxes() const {
    int n = 0;
    for (const auto& a : asks) n += a.kind == platform::MsgKind::Error;
    return n;
  }
};

TEST_F(TreeAndKeysTest, EachAcceleratorLetterReachesOneButton) {
  const QKeySequence altL(Qt::ALT | Qt::Key_L), altI(Qt::ALT | Qt::Key_I), altS(Qt::ALT | Qt::Key_S),
      altE(Qt::ALT | Qt::Key_E);
  // The fixed captions ("any other value") mark L twice ("&Log", "&List")
  // and E twice ("M&es", "&Exit").
  plt = {{"OpenNet", "0"}, {"DefNet", "demo"}, {"ButtunSize", "5"}};
  Start();
  EXPECT_EQ(form->BSBTN_LogOpen->shortcut(), altL);
  EXPECT_TRUE(form->BSBTN_MessList->shortcut().isEmpty());
  EXPECT_EQ(form->BSBTN_Mess->shortcut(), altE);
  EXPECT_TRUE(form->BSBTN_Exit->shortcut().isEmpty());
  EXPECT_EQ(form->BSBTN_IshUnPack->shortcut(), altI);
  EXPECT_EQ(form->BSBTN_BBS->shortcut(), altS);

  // Size 1 and back to a size that keeps the captions: I and S go to the
  // first of their two buttons, L is the log button's alone.
  for (int size : {1, 7}) {
    SCOPED_TRACE(size);
    form->PlParam->ButtunSize = size;
    form->SBTN_Size_SET();
    EXPECT_EQ(form->BSBTN_LogOpen->shortcut(), altL);
    EXPECT_EQ(form->BSBTN_MessList->shortcut(), altI);
    EXPECT_TRUE(form->BSBTN_IshUnPack->shortcut().isEmpty());
    EXPECT_EQ(form->BSBTN_Mess->shortcut(), altS);
    EXPECT_TRUE(form->BSBTN_BBS->shortcut().isEmpty());
  }
}

TEST_F(TreeAndKeysTest, RightClickInTheTreeLeavesTheShownMessage) {
  Start();
  form->show();
  Open("three.log", ThreeBoards());
  form->NextBoard_SBTN->click();  // board 1: items 10, 12, 11
  ASSERT_EQ(form->ItemCount(), 3);
  const QString shown = Title();
  for (Qt::MouseButton b : {Qt::RightButton, Qt::MiddleButton}) {
    Click(b, 3);
    EXPECT_EQ(form->SelectedItemNo(), 1);
    EXPECT_EQ(Title(), shown);
  }
  Click(Qt::LeftButton, 3);
  EXPECT_EQ(form->SelectedItemNo(), 3);
  EXPECT_NE(Title(), shown);
}

TEST_F(TreeAndKeysTest, TreeTextsWiderThanThePaneScrollInsteadOfBeingCut) {
  Start();
  form->show();
  LogBuilder b;
  b.Main();
  b.Mess(1, 1, "雑談", "PXA00002", "花子", "とても長い題名のメッセージはツリーの幅に収まりません", {"本文"});
  b.Main();
  Open("long.log", b);
  ASSERT_EQ(form->ItemCount(), 1);
  QApplication::processEvents();
  const QModelIndex item = form->Outline1->model()->index(0, 0);
  const int textWidth = form->Outline1->fontMetrics().horizontalAdvance(item.data().toString());
  ASSERT_GT(textWidth, form->Outline1->viewport()->width());
  EXPECT_GE(form->Outline1->columnWidth(0), textWidth);
  EXPECT_GT(form->Outline1->horizontalScrollBar()->maximum(), 0);

  // A larger tree font: the column is measured again in it.
  QFont bigger = form->Outline1->font();
  bigger.setPointSize(bigger.pointSize() * 2);
  form->Outline1->setFont(bigger);
  form->MessListShow();
  QApplication::processEvents();
  const QModelIndex shown = form->Outline1->model()->index(0, 0);
  const int biggerWidth = form->Outline1->fontMetrics().horizontalAdvance(shown.data().toString());
  ASSERT_GT(biggerWidth, textWidth + 50);
  EXPECT_GE(form->Outline1->columnWidth(0), biggerWidth);
}

// A move key whose command fails is still the window's: one error box, and
// the focused control does not get the key to pass on to the window again.
TEST_F(TreeAndKeysTest, FailingMoveKeyIsConsumedAndReportedOnce) {
  Start();
  const std::string path = logDir + "/three.log";
  Open("three.log", ThreeBoards());
  form->NextBoard_SBTN->click();    // board 1, its first message
  form->NextMessage_SBTN->click();  // item 2: read on, no rewind
  ASSERT_EQ(form->SelectedItemNo(), 2);
  std::filesystem::remove(path);    // going back must read from the start

  PressKey(form->BoardBox, Qt::Key_Left);
  EXPECT_EQ(ErrorBoxes(), 1);
  EXPECT_EQ(form->LogMess->BoardIndex, 1);  // one step back, not a second into the board before
  EXPECT_EQ(form->SelectedItemNo(), 1);
}

}  // namespace
