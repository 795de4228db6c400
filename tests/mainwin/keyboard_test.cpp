// Every command of the main window reached from the keyboard alone: the
// menus through their mnemonics and shortcut keys, the toolbar and the move
// buttons through Tab and Space, the pop-up menus through the keyboard's
// context-menu key. No letter leads to two commands.
#include <gtest/gtest.h>

#include <QApplication>
#include <QClipboard>
#include <QComboBox>
#include <QContextMenuEvent>
#include <QMenu>
#include <QMenuBar>
#include <QPlainTextEdit>
#include <QTest>
#include <QToolButton>
#include <QTreeView>
#include <map>

#include "dialogs/search_dialog.h"
#include "dialogs/up_queue_dialog.h"
#include "log_builder.h"
#include "mainwin/toolbar_button.h"
#include "window_fixture.h"

namespace {

struct Key {
  int key;
  Qt::KeyboardModifiers mods = Qt::NoModifier;
};

class KeyboardTest : public WindowFixture {
 protected:
  // Shows the window on a log of three boards, active, the memo focused.
  void StartOnLog() {
    boards = {"1=" + testsupport::J("一般"), "2=" + testsupport::J("雑談")};
    Start();
    form->show();
    form->activateWindow();
    ASSERT_TRUE(QTest::qWaitForWindowActive(form.get()));
    LogBuilder log = ThreeBoards();  // and a free-post stretch
    log.Line("《 気軽な伝言板 》").Line("FP1").Main();
    OpenThroughDialog(WriteLog("keys.log", log.Bytes()));
    ASSERT_TRUE(form->BSBTN_NRead->isChecked());
    modals.clear();
    fileRequests.clear();
    asks.clear();
  }
  // Presses the keys one after another through the window system, each
  // to the window that has the keyboard: an open menu, else the main window
  // (which hands it to its focused control).
  void Press(const std::vector<Key>& keys) {
    for (const Key& k : keys) {
      QWidget* target = QApplication::activePopupWidget();
      if (!target) target = form.get();
      QTest::keyClick(target->windowHandle(), static_cast<Qt::Key>(k.key), k.mods);
    }
    if (auto* open = qobject_cast<QMenu*>(QApplication::activePopupWidget())) {
      std::string items;
      for (QAction* a : open->actions()) items += " " + a->text().toStdString() + (a->isEnabled() ? "+" : "-");
      ADD_FAILURE() << "the menu " << open->title().toStdString() << " stayed open:" << items;
      open->close();
    }
  }
  static Key Alt(int key) { return {key, Qt::AltModifier}; }
  bool Opened(const char* className) const { return CountModals(className) > 0; }
};

TEST_F(KeyboardTest, EveryCommandOfTheWindowFromTheKeyboard) {
  StartOnLog();
  struct Case {
    const char* command;
    std::vector<Key> keys;
    std::function<bool()> happened;
  };
  int board = 0;
  int item = 0;
  const std::vector<Case> cases = {
      {"log open, Ctrl+O", {{Qt::Key_O, Qt::ControlModifier}}, [&] { return !fileRequests.empty(); }},
      {"log open, &Log", {Alt(Qt::Key_L)}, [&] { return !fileRequests.empty(); }},
      // The command of "Version", which stands on the menu bar itself.
      {"log information", {Alt(Qt::Key_F), {Qt::Key_A}}, [&] { return Opened("TLogDlg"); }},
      {"UP file edit", {Alt(Qt::Key_F), {Qt::Key_U}},
       [&] { return !windowsWaited.empty() || !runs.empty() || !asks.empty(); }},
      {"search", {{Qt::Key_F, Qt::ControlModifier}}, [&] { return form->SearchDlg && form->SearchDlg->isVisible(); }},
      {"UP queue", {{Qt::Key_U, Qt::ControlModifier | Qt::ShiftModifier}},
       [&] { return form->UpQueueDlg && form->UpQueueDlg->isVisible(); }},
      {"export", {{Qt::Key_E, Qt::ControlModifier}}, [&] { return Opened("TExportDlg"); }},
      {"profile editor", {Alt(Qt::Key_C), {Qt::Key_B}}, [&] { return Opened("TBBSEDitForm"); }},
      {"application settings", {Alt(Qt::Key_C), {Qt::Key_K}}, [&] { return Opened("TPLcfg"); }},
      {"memo font", {Alt(Qt::Key_C), {Qt::Key_Down}, {Qt::Key_Down}, {Qt::Key_Right}, {Qt::Key_Return}},
       [&] { return fontOffered.size() == 1; }},
      {"memo colour", {Alt(Qt::Key_C), {Qt::Key_Up}, {Qt::Key_Right}, {Qt::Key_Return}},
       [&] { return colorOffered.size() == 1; }},
      {"ISH tool", {Alt(Qt::Key_O), {Qt::Key_I}}, [&] { return !modals.empty() || !asks.empty(); }},
      {"free-post view", {Alt(Qt::Key_V), {Qt::Key_P}}, [&] { return form->BSBTN_FreePost->isChecked(); }},
      {"message view (N@)", {Alt(Qt::Key_V), {Qt::Key_U}},
       [&] { return form->BSBTN_NRead->isChecked() && !form->BSBTN_FreePost->isChecked(); }},
      {"file-news view", {Alt(Qt::Key_V), {Qt::Key_B}}, [&] { return form->BSBTN_FB->isChecked(); }},
      {"back to the messages", {Alt(Qt::Key_V), {Qt::Key_U}}, [&] { return form->BSBTN_NRead->isChecked(); }},
      {"tree pane", {Alt(Qt::Key_V), {Qt::Key_L}}, [&] { return form->Panel3->isHidden(); }},
      {"tree pane again", {Alt(Qt::Key_V), {Qt::Key_L}}, [&] { return !form->Panel3->isHidden(); }},
      // From the mail board to the first of three messages and back.
      {"next board", {Alt(Qt::Key_G), {Qt::Key_D}}, [&] { return form->LogMess->BoardIndex == board + 1; }},
      {"next message", {Alt(Qt::Key_G), {Qt::Key_N}}, [&] { return form->SelectedItemNo() == item + 1; }},
      {"previous message", {Alt(Qt::Key_G), {Qt::Key_P}}, [&] { return form->SelectedItemNo() == item - 1; }},
      // Composing on that board (the mail board takes no reply).
      {"new message", {Alt(Qt::Key_M), {Qt::Key_N}}, [&] { return Opened("TNewMessDlg"); }},
      {"reply", {Alt(Qt::Key_M), {Qt::Key_R}}, [&] { return !asks.empty() || !windowsWaited.empty(); }},
      {"mail", {Alt(Qt::Key_M), {Qt::Key_W}}, [&] { return Opened("TMailDlg"); }},
      {"previous board", {Alt(Qt::Key_G), {Qt::Key_U}}, [&] { return form->LogMess->BoardIndex == board - 1; }},
      // Last: a new choice of network closes the log.
      {"network selection", {Alt(Qt::Key_F), {Qt::Key_N}}, [&] { return Opened("TNetWorkDlg"); }},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.command);
    modals.clear();
    fileRequests.clear();
    asks.clear();
    runs.clear();
    windowsWaited.clear();
    board = form->LogMess->BoardIndex;
    item = form->SelectedItemNo();
    Press(c.keys);
    // A button's own accelerator presses it after a short animation.
    EXPECT_TRUE(QTest::qWaitFor(c.happened, 2000));
    for (QWidget* w : {static_cast<QWidget*>(form->SearchDlg), static_cast<QWidget*>(form->UpQueueDlg)})
      if (w) w->hide();
    form->activateWindow();
    form->Memo1->setFocus();
  }

  // Ctrl+Q ends the program.
  Press({{Qt::Key_Q, Qt::ControlModifier}});
  EXPECT_FALSE(form->isVisible());
}

// The buttons that took no focus take it from Tab, and Space presses them.
TEST_F(KeyboardTest, TabReachesTheToolbarAndTheMoveButtons) {
  StartOnLog();
  std::vector<QWidget*> reached;
  QWidget* first = QApplication::focusWidget();
  ASSERT_EQ(first, form->Memo1);
  for (int i = 0; i < 40; ++i) {
    QTest::keyClick(QApplication::focusWidget(), Qt::Key_Tab);
    if (QApplication::focusWidget() == first) break;
    reached.push_back(QApplication::focusWidget());
  }
  auto has = [&](QWidget* w) { return std::find(reached.begin(), reached.end(), w) != reached.end(); };
  for (QWidget* w : std::initializer_list<QWidget*>{form->BSBTN_BBS, form->BSBTN_NRead, form->NextMessage_SBTN,
                                                    form->NextBoard_SBTN, form->BoardBox, form->Outline1})
    EXPECT_TRUE(has(w)) << w->objectName().toStdString();

  form->NextBoard_SBTN->setFocus();
  const int board = form->LogMess->BoardIndex;
  QTest::keyClick(form->NextBoard_SBTN, Qt::Key_Space);
  EXPECT_EQ(form->LogMess->BoardIndex, board + 1);
  form->BSBTN_BBS->setFocus();
  QTest::keyClick(form->BSBTN_BBS, Qt::Key_Space);
  EXPECT_EQ(CountModals("TNetWorkDlg"), 1);
}

// The pop-up menus open from the keyboard: the context-menu key reaches the
// focused control as a keyboard context-menu event.
TEST_F(KeyboardTest, PopupMenusFromTheKeyboard) {
  StartOnLog();
  auto popUp = [](QWidget* w) {
    w->setFocus();
    QContextMenuEvent e(QContextMenuEvent::Keyboard, QPoint(5, 5), w->mapToGlobal(QPoint(5, 5)));
    QApplication::sendEvent(w, &e);
    return qobject_cast<QMenu*>(QApplication::activePopupWidget());
  };
  // The memo's menu: its last item copies the selection, quoted.
  QTest::keyClick(form->Memo1, Qt::Key_A, Qt::ControlModifier);
  QMenu* memoMenu = popUp(form->Memo1->viewport());
  ASSERT_EQ(memoMenu, form->PopupMenu1);
  QApplication::clipboard()->clear();
  Press({{Qt::Key_Up}, {Qt::Key_Return}});
  EXPECT_TRUE(QApplication::clipboard()->text().startsWith(QStringLiteral(">")));

  // The tree's menu: its first item toggles the message numbers.
  const bool numbers = form->K9->isChecked();
  ASSERT_EQ(popUp(form->Outline1->viewport()), form->PopupMenu2);
  Press({{Qt::Key_Down}, {Qt::Key_Return}});
  EXPECT_NE(form->K9->isChecked(), numbers);
}

// Within the menu bar and the toolbar, within each menu, no letter marks two
// commands; a caption whose letter another button holds shows no underline.
TEST_F(KeyboardTest, NoLetterLeadsToTwoCommands) {
  for (const char* size : {"1", "0", "2", "5"}) {
    SCOPED_TRACE(std::string("ButtunSize ") + size);
    plt = {{"OpenNet", "0"}, {"DefNet", "demo"}, {"ButtunSize", size}};
    Start();
    std::map<QKeySequence, QString> bar;  // Alt+letter of the window -> what it reaches
    auto claim = [&bar](const QKeySequence& k, const QString& what) {
      if (k.isEmpty()) return;
      EXPECT_FALSE(bar.count(k)) << k.toString().toStdString() << ": " << what.toStdString() << " and "
                                 << bar[k].toStdString();
      bar[k] = what;
    };
    for (QAction* menu : form->menuBar()->actions()) {
      claim(QKeySequence::mnemonic(menu->text()), menu->text());
      if (!menu->menu()) continue;
      std::map<QKeySequence, QString> items;
      for (QAction* a : menu->menu()->actions()) {
        const QKeySequence k = QKeySequence::mnemonic(a->text());
        if (k.isEmpty()) continue;
        EXPECT_FALSE(items.count(k)) << menu->text().toStdString() << ": " << a->text().toStdString();
        items[k] = a->text();
      }
    }
    for (QToolButton* b : form->PL_SBTN->findChildren<TBitBltSpeedBTN*>()) {
      auto* t = static_cast<TBitBltSpeedBTN*>(b);
      claim(t->shortcut(), t->objectName());
      // The underline is shown exactly where the letter leads.
      const bool underlined = t->ShownCaption().contains(QLatin1Char('&'));
      EXPECT_EQ(underlined, !t->shortcut().isEmpty()) << t->objectName().toStdString();
    }
    Stop();
  }
  // At size 1 the letter s stays with "Me&s"; "BB&S" is drawn as "BBS".
  plt = {{"OpenNet", "0"}, {"DefNet", "demo"}, {"ButtunSize", "1"}};
  Start();
  EXPECT_EQ(form->BSBTN_BBS->text(), U("BB&S"));
  EXPECT_EQ(form->BSBTN_BBS->ShownCaption(), U("BBS"));
  EXPECT_EQ(form->BSBTN_IshUnPack->ShownCaption(), U("Ish解凍"));
  EXPECT_EQ(form->BSBTN_Mess->ShownCaption(), U("Me&s"));
}

}  // namespace
