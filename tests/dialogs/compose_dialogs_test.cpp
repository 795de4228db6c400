// The three compose dialogs: their enabling rules, the mail dialog's moves
// and the free-post lines.
#include <gtest/gtest.h>

#include <QApplication>
#include <QCheckBox>
#include <QClipboard>
#include <QKeyEvent>
#include <QLabel>
#include <QLineEdit>
#include <QListWidget>
#include <QPlainTextEdit>
#include <QMenu>
#include <QMenuBar>
#include <QPushButton>
#include <QTest>
#include <QTimer>
#include <QTextCursor>
#include <deque>

#include "dialogs/free_post_dialog.h"
#include "dialogs/mail_dialog.h"
#include "dialogs/new_message_dialog.h"
#include "dialogs/text_editor_window.h"
#include "platform/platform.h"
#include "test_support.h"
#include "text/errors.h"

using testsupport::J;
using Strings = std::vector<std::string>;

namespace {

class ComposeDialogTest : public ::testing::Test {
 protected:
  void TearDown() override {
    platform::ResetHooks();
    EXPECT_TRUE(QApplication::topLevelWidgets().isEmpty());
  }
};

// ---- new message ----------------------------------------------------------

struct NewMessState {
  bool checked, checkEnabled, listEnabled, okEnabled;
  int selectedRow;
};

NewMessState StateOf(TNewMessDlg& d) {
  const auto sel = d.BList->selectedItems();
  return {d.CheckBox1->isChecked(), d.CheckBox1->isEnabled(), d.BList->isEnabled(), d.BitBtn1->isEnabled(),
          sel.isEmpty() ? -1 : d.BList->row(sel.first())};
}

const Strings kBoards = {J("  01 雑談"), J("  05 技術"), J("  12 趣味"), J("xx13 壊れた項目")};

TEST_F(ComposeDialogTest, NewMessageWithALogOpen) {
  TNewMessDlg d;
  d.SetBoardList(kBoards);
  d.BoardNoText = "05";
  NewMessState opened{};
  platform::hooks().runModal = [&](QDialog&) {
    opened = StateOf(d);
    d.MessTEdit->setText(QStringLiteral("題"));
    EXPECT_TRUE(d.BitBtn1->isEnabled());
    d.MessTEdit->clear();  // a title typed and deleted disables OK again
    EXPECT_FALSE(d.BitBtn1->isEnabled());
    d.MessTEdit->setText(QStringLiteral("   "));  // blanks are a title
    d.CheckBox1->click();                          // unchecked: the list is usable, the board preselected
    EXPECT_TRUE(d.BList->isEnabled());
    EXPECT_TRUE(d.BitBtn1->isEnabled());
    d.BList->setCurrentRow(2, QItemSelectionModel::ClearAndSelect);
    return int(QDialog::Accepted);
  };
  ASSERT_TRUE(d.Execute());
  EXPECT_TRUE(opened.checked);
  EXPECT_TRUE(opened.checkEnabled);
  EXPECT_FALSE(opened.listEnabled);
  EXPECT_FALSE(opened.okEnabled);
  EXPECT_EQ(opened.selectedRow, 1);
  EXPECT_FALSE(d.ToCurrentBoard);
  EXPECT_EQ(d.BoardNoText, "12");
  EXPECT_EQ(d.Title(), "   ");
}

TEST_F(ComposeDialogTest, NewMessageWithoutALog) {
  struct Case {
    Strings boards;
    std::string preset;
    int selected;
  } cases[] = {
      {kBoards, "00", 0},         // no entry for 00: the first stays selected
      {{J("  00 メール"), J("  07 x")}, "00", 0},
      {{J("  07 x"), J("  00 y")}, "00", 1},
      {{}, "00", -1},
  };
  for (const Case& c : cases) {
    TNewMessDlg d;
    d.SetBoardList(c.boards);
    d.BoardNoText = c.preset;
    d.CheckBox1->setChecked(false);  // as the command does without a log
    NewMessState opened{};
    bool okWithTitle = false;
    platform::hooks().runModal = [&](QDialog&) {
      opened = StateOf(d);
      d.MessTEdit->setText(QStringLiteral("t"));
      okWithTitle = d.BitBtn1->isEnabled();
      return int(QDialog::Rejected);
    };
    EXPECT_FALSE(d.Execute());
    EXPECT_FALSE(opened.checked);
    EXPECT_FALSE(opened.checkEnabled);
    EXPECT_TRUE(opened.listEnabled);
    EXPECT_EQ(opened.selectedRow, c.selected);
    // An empty board list never enables OK.
    EXPECT_EQ(okWithTitle, !c.boards.empty());
  }
}

// A break pasted into the middle of a title: one blank each, the cursor
// after what was pasted; a title set whole with breaks is held the same way.
TEST_F(ComposeDialogTest, TitlePastedWithBreaksInTheMiddle) {
  TNewMessDlg d;
  d.MessTEdit->setText(QStringLiteral("abcdef"));
  d.MessTEdit->setCursorPosition(3);
  QApplication::clipboard()->setText(QStringLiteral("x\r\ny\n\nz"));
  d.MessTEdit->paste();
  EXPECT_EQ(d.MessTEdit->text(), QStringLiteral("abcx y  zdef"));
  EXPECT_EQ(d.MessTEdit->cursorPosition(), 9);
  d.MessTEdit->setText(QStringLiteral("\r\n1\r2") + QChar(QChar::ParagraphSeparator));
  EXPECT_EQ(d.Title(), " 1 2 ");
}

TEST_F(ComposeDialogTest, NewMessageBoardThatIsNotANumber) {
  TNewMessDlg d;
  d.SetBoardList(kBoards);
  d.BoardNoText = "00";
  d.CheckBox1->setChecked(false);
  platform::hooks().runModal = [&](QDialog&) {
    d.MessTEdit->setText(QStringLiteral("t"));
    d.BList->setCurrentRow(3, QItemSelectionModel::ClearAndSelect);
    return int(QDialog::Accepted);
  };
  try {
    d.Execute();
    ADD_FAILURE() << "no ConvertError";
  } catch (const text::ConvertError& e) {
    EXPECT_EQ(e.Text(), "xx13");
  }
}

// ---- mail -----------------------------------------------------------------

Strings Items(QListWidget* l) {
  Strings out;
  for (int i = 0; i < l->count(); ++i) out.push_back(l->item(i)->text().toStdString());
  return out;
}

struct Buttons {
  bool inc, incAll, exc, excAll;
  bool operator==(const Buttons&) const = default;
};
Buttons ButtonsOf(const TMailDlg& d) {
  return {d.IncludeBtn->isEnabled(), d.IncAllBtn->isEnabled(), d.ExcludeBtn->isEnabled(), d.ExAllBtn->isEnabled()};
}

void Select(QListWidget* l, std::initializer_list<int> rows) {
  l->clearSelection();
  for (int r : rows) l->item(r)->setSelected(true);
}

TEST_F(ComposeDialogTest, MailListsSortAndMove) {
  TMailDlg d;
  d.SetIDList({"pxc3:c", "PXA1:a", "pxb2:b", "PXD4:d", "PXE5:e"});
  // Sorted without regard to ASCII letter case.
  EXPECT_EQ(Items(d.SrcList), (Strings{"PXA1:a", "pxb2:b", "pxc3:c", "PXD4:d", "PXE5:e"}));
  EXPECT_EQ(ButtonsOf(d), (Buttons{true, true, false, false}));

  // The second and the fourth arrive in reverse order; the entry now
  // second is selected.
  Select(d.SrcList, {1, 3});
  d.IncludeBtn->click();
  EXPECT_EQ(Items(d.DstList), (Strings{"PXD4:d", "pxb2:b"}));
  EXPECT_EQ(Items(d.SrcList), (Strings{"PXA1:a", "pxc3:c", "PXE5:e"}));
  EXPECT_EQ(d.SrcList->selectedItems().size(), 1);
  EXPECT_EQ(d.SrcList->selectedItems().first()->text(), QStringLiteral("pxc3:c"));
  EXPECT_EQ(ButtonsOf(d), (Buttons{true, true, true, true}));

  // Nothing selected: the first entry gets selected, nothing moves.
  d.SrcList->clearSelection();
  d.IncludeBtn->click();
  EXPECT_EQ(Items(d.SrcList).size(), 3u);
  EXPECT_EQ(TMailDlg::GetFirstSelection(d.SrcList), 0);

  // Back: sorted in.
  Select(d.DstList, {0, 1});
  d.ExcludeBtn->click();
  EXPECT_EQ(Items(d.SrcList), (Strings{"PXA1:a", "pxb2:b", "pxc3:c", "PXD4:d", "PXE5:e"}));
  EXPECT_EQ(ButtonsOf(d), (Buttons{true, true, false, false}));

  d.IncAllBtn->click();
  EXPECT_EQ(Items(d.DstList), (Strings{"PXA1:a", "pxb2:b", "pxc3:c", "PXD4:d", "PXE5:e"}));
  EXPECT_TRUE(Items(d.SrcList).empty());
  EXPECT_EQ(ButtonsOf(d), (Buttons{false, false, true, true}));
  // ">" on an empty list changes nothing.
  d.IncludeBtnClick();
  EXPECT_EQ(Items(d.DstList).size(), 5u);
  EXPECT_EQ(ButtonsOf(d), (Buttons{false, false, true, true}));

  Select(d.DstList, {4, 0});
  d.ExAllBtn->click();
  EXPECT_TRUE(Items(d.DstList).empty());
  EXPECT_EQ(Items(d.SrcList).size(), 5u);
  EXPECT_EQ(d.Candidates().front(), "PXA1:a");
  EXPECT_EQ(ButtonsOf(d), (Buttons{true, true, false, false}));
}

TEST_F(ComposeDialogTest, MailSenderPutFirstKeepsTheButtons) {
  TMailDlg d;
  d.SetIDList({"PXA1:a", "PXB2:Bob", "PXC3:c"});
  d.AddRecipient("pxb2:bob");
  EXPECT_TRUE(d.RemoveCandidate("pxb2:bob"));  // found without regard to case
  EXPECT_EQ(d.Recipients(), Strings{"pxb2:bob"});
  EXPECT_EQ(Items(d.SrcList), (Strings{"PXA1:a", "PXC3:c"}));
  EXPECT_EQ(ButtonsOf(d), (Buttons{true, true, false, false}));
  EXPECT_FALSE(d.RemoveCandidate("PXZ9:z"));
  EXPECT_EQ(d.Candidates().size(), 2u);

  TMailDlg empty;
  empty.SetIDList({});
  EXPECT_EQ(empty.SrcList->count(), 0);
}

// ---- free post ------------------------------------------------------------

TEST_F(ComposeDialogTest, FreePostLines) {
  testsupport::TempDir dir;
  const std::string up = dir.file("UP.TXT");
  TFreePostDlg d;
  int asked = 0;
  platform::hooks().ask = [&](const platform::AskRequest& r) {
    ++asked;
    EXPECT_EQ(r.kind, platform::MsgKind::Question);
    EXPECT_EQ(r.text, QStringLiteral("書き込みますか？"));
    return int(platform::Yes);
  };
  // OK with an empty memo asks nothing and writes nothing.
  platform::hooks().runModal = [](QDialog&) { return int(QDialog::Accepted); };
  EXPECT_FALSE(ExecuteFreePost(up, d));
  EXPECT_EQ(asked, 0);

  platform::hooks().runModal = [&](QDialog&) {
    d.Edit1->setText(QStringLiteral("一行目"));
    d.BitBtn1->click();
    d.BitBtn1->click();  // the same line twice; Edit1 keeps its text
    EXPECT_EQ(d.Edit1->text(), QStringLiteral("一行目"));
    d.Edit1->clear();
    QKeyEvent enter(QEvent::KeyPress, Qt::Key_Return, Qt::NoModifier);  // Enter in the box adds the line
    QApplication::sendEvent(d.Edit1, &enter);
    d.Memo1->moveCursor(QTextCursor::End);  // typed directly in the memo, on its last line
    d.Memo1->insertPlainText(QStringLiteral("typed"));
    return int(QDialog::Accepted);
  };
  EXPECT_TRUE(ExecuteFreePost(up, d));
  EXPECT_EQ(asked, 1);
  EXPECT_EQ(testsupport::ReadFile(up), testsupport::CrLf({"P@", J("一行目"), J("一行目"), "", "typed", "//"}));
}

TEST_F(ComposeDialogTest, FreePostLineBoxAndWrap) {
  TFreePostDlg d;
  // At most 75 bytes as CP932 counts them, cut between characters.
  d.Edit1->setText(QString(40, QChar(u'あ')));
  EXPECT_EQ(d.Edit1->text(), QString(37, QChar(u'あ')));
  d.Edit1->setText(QString(80, QChar(u'a')));
  EXPECT_EQ(d.Edit1->text().size(), 75);
  // Typing into a full box is refused where it is typed: the end of the
  // line stays and the cursor stays where the user typed.
  const QString full = QString(74, QChar(u'a')) + QStringLiteral("Z");
  d.Edit1->setText(full);
  d.Edit1->setCursorPosition(0);
  d.Edit1->insert(QStringLiteral("X"));
  EXPECT_EQ(d.Edit1->text(), full);
  EXPECT_EQ(d.Edit1->cursorPosition(), 0);
  d.Edit1->setText(QString(73, QChar(u'a')));
  d.Edit1->setCursorPosition(1);
  d.Edit1->insert(QStringLiteral("XYZ"));
  EXPECT_EQ(d.Edit1->text(), QStringLiteral("aXY") + QString(72, QChar(u'a')));
  d.Edit1->setText(QString(80, QChar(u'a')));
  d.show();
  QApplication::processEvents();
  // A 75-byte line wider than the memo counts as the two rows it wraps into.
  d.Memo1->setFixedWidth(d.Memo1->fontMetrics().horizontalAdvance(QString(50, QChar(u'a'))));
  QApplication::processEvents();
  d.BitBtn1Click();
  const Strings lines = d.Lines();
  ASSERT_EQ(lines.size(), 2u);
  EXPECT_EQ(lines[0] + lines[1], std::string(75, 'a'));
  d.hide();

  // A character CP932 cannot hold: the line is named, nothing is given.
  d.Memo1->setPlainText(QStringLiteral("ok\nsmile \U0001F600"));
  try {
    d.Lines();
    ADD_FAILURE() << "no error";
  } catch (const text::PeltoError& e) {
    EXPECT_NE(e.Message().find(" 2 "), std::string::npos);
  }
}

// Typing starts in the line box, where Return adds the line; Return on
// the "追加" button presses OK only once a line is collected.
TEST_F(ComposeDialogTest, FreePostTakesTypingAtOnce) {
  testsupport::TempDir dir;
  const std::string up = dir.file("UP.TXT");
  TFreePostDlg d;
  platform::hooks().ask = [](const platform::AskRequest&) { return int(platform::Yes); };
  std::vector<bool> stillOpen;
  // Keys go where the focus is, as the user's do.
  auto type = [](const char* keys) {
    if (QWidget* f = QApplication::focusWidget()) QTest::keyClicks(f, keys);
  };
  auto key = [](Qt::Key k) {
    if (QWidget* f = QApplication::focusWidget()) QTest::keyClick(f, k);
  };
  platform::hooks().runModal = [&](QDialog&) {
    d.show();
    d.activateWindow();
    EXPECT_TRUE(QTest::qWaitForWindowActive(&d));
    EXPECT_EQ(QApplication::focusWidget(), d.Edit1);
    type("hello");
    key(Qt::Key_Tab);
    EXPECT_EQ(QApplication::focusWidget(), d.BitBtn1);
    key(Qt::Key_Return);  // nothing collected yet
    stillOpen.push_back(d.isVisible());
    key(Qt::Key_Backtab);
    key(Qt::Key_Return);  // in the line box: "追加"
    EXPECT_EQ(d.Memo1->toPlainText(), QStringLiteral("hello\n"));
    key(Qt::Key_Tab);
    key(Qt::Key_Return);  // OK
    stillOpen.push_back(d.isVisible());
    d.hide();
    return d.result();
  };
  EXPECT_TRUE(ExecuteFreePost(up, d));
  EXPECT_EQ(stillOpen, (std::vector<bool>{true, false}));
  EXPECT_EQ(testsupport::ReadFile(up), testsupport::CrLf({"P@", "hello", "//"}));
}

// ---- the built-in editor ------------------------------------------------------

TEST_F(ComposeDialogTest, BuiltInEditorKeepsBytesAndTheWaitEndsWhenItCloses) {
  testsupport::TempDir dir;
  const std::string file = dir.file("PELTO$$$.TXT");
  // A byte outside CP932 and an LF-only line end; no break after the last line.
  testsupport::WriteFile(file, "\x80" + J("字") + "\nline 2\r\n" + std::string(256, 'z'));
  TTextEditForm w(file, QFont());
  EXPECT_EQ(w.LongLines(), std::vector<int>{3});
  EXPECT_TRUE(w.StatusLabel->text().contains(QStringLiteral("1 行")));
  int asked = 0;
  platform::hooks().ask = [&](const platform::AskRequest& r) {
    ++asked;
    EXPECT_EQ(r.buttons, platform::Yes | platform::No | platform::Cancel);
    return int(platform::Yes);  // save the changes
  };
  QTimer::singleShot(0, &w, [&] {
    w.Editor->moveCursor(QTextCursor::End);
    w.Editor->insertPlainText(QStringLiteral("\nadded"));
    w.close();
  });
  platform::WaitForWindow(w);  // the real wait: returns once the window is closed
  EXPECT_FALSE(w.isVisible());
  EXPECT_EQ(asked, 1);
  EXPECT_EQ(testsupport::ReadFile(file), "\x80" + J("字") + "\r\nline 2\r\n" + std::string(256, 'z') + "\r\nadded\r\n");
}

// Ctrl+W closes the editor, asking about unsaved changes; Ctrl+Return
// ("書き込んで閉じる") saves and closes at once. Both stand in its menu.
TEST_F(ComposeDialogTest, BuiltInEditorClosesFromTheKeyboard) {
  testsupport::TempDir dir;
  const std::string file = dir.file("PELTO$$$.TXT");
  TTextEditForm w(file, QFont());
  ASSERT_NE(w.findChild<QMenuBar*>(), nullptr);
  QMenu* menu = w.findChild<QMenuBar*>()->actions().value(0)->menu();
  ASSERT_NE(menu, nullptr);
  QStringList shown;
  for (QAction* a : menu->actions())
    if (!a->isSeparator()) shown << a->text() + QLatin1Char('\t') + a->shortcut().toString();
  EXPECT_EQ(shown, (QStringList{QStringLiteral("保存(&S)\tCtrl+S"), QStringLiteral("書き込んで閉じる\tCtrl+Return"),
                                QStringLiteral("閉じる(&C)\tCtrl+W")}));

  std::vector<QString> asked;
  std::deque<int> answers;
  platform::hooks().ask = [&](const platform::AskRequest& r) {
    asked.push_back(r.text);
    const int a = answers.front();
    answers.pop_front();
    return a;
  };
  // Typed into the shown editor, then the keys, each pressed in turn.
  std::vector<bool> openAfter;
  auto press = [&](std::vector<QKeySequence> keys) {
    QTimer::singleShot(0, &w, [&w, &openAfter, keys] {
      EXPECT_TRUE(QTest::qWaitForWindowActive(&w));
      w.Editor->setFocus();
      QTest::keyClicks(w.Editor, "typed");
      for (const QKeySequence& key : keys) {
        QTest::keySequence(w.Editor, key);
        openAfter.push_back(w.isVisible());
      }
    });
  };
  const QKeySequence ctrlW(Qt::CTRL | Qt::Key_W), ctrlReturn(Qt::CTRL | Qt::Key_Return);

  // Ctrl+W with a change: Cancel keeps the window open; No closes it and
  // saves nothing.
  answers = {platform::Cancel, platform::No};
  press({ctrlW, ctrlW});
  platform::WaitForWindow(w);
  EXPECT_FALSE(w.isVisible());
  EXPECT_EQ(openAfter, (std::vector<bool>{true, false}));
  EXPECT_EQ(asked.size(), 2u);
  EXPECT_FALSE(testsupport::Exists(file));

  // Ctrl+Return: saved and closed without a question.
  asked.clear();
  openAfter.clear();
  w.Editor->clear();
  press({ctrlReturn});
  platform::WaitForWindow(w);
  EXPECT_EQ(openAfter, std::vector<bool>{false});
  EXPECT_TRUE(asked.empty());
  EXPECT_EQ(testsupport::ReadFile(file), "typed\r\n");
}

}  // namespace
