// The main window's regions, toolbar, menus, enabling rules, toolbar sizes,
// glyphs, keys, the command guard and the exit command.
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <QKeySequence>
#include <QComboBox>
#include <QLabel>
#include <QMenu>
#include <QMenuBar>
#include <QPlainTextEdit>
#include <QScrollBar>
#include <cerrno>

#include "log_builder.h"
#include "mainwin/toolbar_button.h"
#include "text/errors.h"
#include "window_fixture.h"

namespace {

using testsupport::J;

// Adds the toolbar in screen order and an opened sample log to WindowFixture. A test fills plt
// first if it needs other settings, then calls Start(), and touches form after that.
class LayoutTest : public WindowFixture {
 protected:
  // The order is the left-to-right order on screen: WindowWithoutANetworkAsStartUpLeavesIt matches
  // names by index and ToolbarSizes computes each x from it, so a new or moved button changes both
  // tables. The pointers belong to form and must be fetched again after another Start().
  std::vector<TBitBltSpeedBTN*> Toolbar() const {
    return {form->BSBTN_LogOpen, form->BSBTN_NRead,     form->BSBTN_Mess, form->BSBTN_Res,
            form->BSBTN_FreePost, form->BSBTN_MessList, form->BSBTN_MailWrite, form->BSBTN_FB,
            form->BSBTN_BBS,     form->BSBTN_Exit,      form->BSBTN_IshUnPack};
  }
  // Goes through the real open command. fileAnswer, the path the file dialog will return, has to
  // be set before the click, because the command runs inside click(). Needs a started window whose
  // open button is enabled.
  void OpenThreeBoards() {
    std::string path = logDir + "/three.log";
    testsupport::WriteFile(path, ThreeBoards().Bytes());
    fileAnswer = QString::fromStdString(path);
    form->BSBTN_LogOpen->click();
  }
  // Turns separators into "-" so that comparing two lists also checks where the separators stand.
  // Submenus are not followed; their titles appear like plain items.
  static QStringList Texts(const QList<QAction*>& actions) {
    QStringList out;
    for (QAction* a : actions) out << (a->isSeparator() ? QStringLiteral("-") : a->text());
    return out;
  }
};

TEST_F(LayoutTest, WindowWithoutANetworkAsStartUpLeavesIt) {
  plt = {{"OpenNet", "1"}};  // the network dialog comes and is cancelled
  Start();
  // An assertion rather than an expectation: the states below describe a start whose network
  // dialog was cancelled, and mean nothing if it never came.
  ASSERT_EQ(CountModals("TNetWorkDlg"), 1);
  EXPECT_EQ(form->windowTitle(), U("Pelto"));

  struct Expect {
    const char* name;
    const char* hint;  // nullptr: none
    bool toggle;
    bool enabled;
  };
  // Row k describes Toolbar()[k]. The name column guards that pairing, so a shifted row shows up
  // as a wrong name and not just as a puzzling state.
  const Expect expect[11] = {
      {"BSBTN_LogOpen", "ログオープン", false, false},  {"BSBTN_NRead", "N@", true, false},
      {"BSBTN_Mess", "新規書込み", false, false},       {"BSBTN_Res", "レス付け", false, false},
      {"BSBTN_FreePost", "フリーポスト", true, false},  {"BSBTN_MessList", "書込みリスト", true, false},
      {"BSBTN_MailWrite", "メール書込み", false, true}, {"BSBTN_FB", "ﾌｧｲﾙﾎﾞｰﾄﾞ", true, false},
      {"BSBTN_BBS", "BBS選択", false, true},            {"BSBTN_Exit", nullptr, false, true},
      {"BSBTN_IshUnPack", "Ish解凍", false, true},
  };
  auto bar = Toolbar();
  for (int k = 0; k < 11; ++k) {
    SCOPED_TRACE(expect[k].name);
    EXPECT_EQ(bar[k]->objectName(), QLatin1String(expect[k].name));
    // A null hint is compared with QString(), which equals both a null and an empty tool tip.
    EXPECT_EQ(bar[k]->toolTip(), expect[k].hint ? U(expect[k].hint) : QString());
    EXPECT_EQ(bar[k]->isCheckable(), expect[k].toggle);
    EXPECT_EQ(bar[k]->isEnabled(), expect[k].enabled);
    EXPECT_FALSE(bar[k]->isChecked());  // TreeOpen is off by default
  }
  // The menu item must follow its toolbar button, which is disabled in the table above.
  EXPECT_FALSE(form->LogOpen1->isEnabled());
  for (QWidget* w : {form->BeforeBoard_SBTN, form->NextBoard_SBTN, form->BeforeMessage_SBTN,
                     form->NextMessage_SBTN})
    EXPECT_FALSE(w->isEnabled());
  // isHidden() asks whether the pane itself was hidden. isVisible() would prove nothing here,
  // since the window has not been shown and its children are invisible anyway.
  EXPECT_TRUE(form->Panel3->isHidden());
}

TEST_F(LayoutTest, MenusAndPopupsCarryEveryCommand) {
  Start();
  QMenuBar* bar = form->menuBar();
  EXPECT_EQ(Texts(bar->actions()),
            (QStringList{U("ファイル(&F)"), U("設定(&C)"), U("オプション(&O)"), U("表示(&V)"), U("移動(&G)"),
                         U("書込み(&M)"), U("Version")}));
  // "Version" is a command on the bar itself.
  EXPECT_EQ(bar->actions().last(), form->Ver1);
  // Without a submenu, activating the item triggers the action itself instead of opening a list.
  EXPECT_EQ(form->Ver1->menu(), nullptr);

  QList<QAction*> menus = bar->actions();
  // Whole lists are compared, so an added, removed or reordered item fails as well as a changed
  // caption or mnemonic.
  EXPECT_EQ(Texts(menus[0]->menu()->actions()),
            (QStringList{U("ログを開く(&O)"), U("ログファイル情報(&A)"), U("ＵＰファイル編集(&U)"),
                         U("検索(&S)..."), U("送信待ち一覧(&Q)..."), U("エクスポート(&E)..."),
                         U("ネットワーク選択(&N)..."), U("接続(&C)"), U("破棄した本文(&D)..."), U("-"),
                         U("終了(&X)")}));
  // Kept in a variable because items 2 and 3, font and background colour, carry submenus that are
  // checked in turn.
  QList<QAction*> config = menus[1]->menu()->actions();
  EXPECT_EQ(Texts(config),
            (QStringList{U("ＢＢＳ設定(&B)"), U("Ｐｅｌｔｏ設定(&K)"), U("フォント"), U("背景色")}));
  EXPECT_EQ(Texts(config[2]->menu()->actions()), (QStringList{U("書込み表示"), U("ｼｸﾞﾈﾁｬ編集"), U("ツリー表示")}));
  EXPECT_EQ(Texts(config[3]->menu()->actions()), (QStringList{U("書込み表示"), U("ｼｸﾞﾈﾁｬ編集")}));
  EXPECT_EQ(Texts(menus[2]->menu()->actions()), (QStringList{U("Ish解凍(&I)")}));
  EXPECT_EQ(Texts(menus[3]->menu()->actions()),
            (QStringList{U("未読(&U)"), U("フリーポスト(&P)"), U("ファイルボード(&B)"), U("書込みリスト(&L)")}));
  EXPECT_EQ(Texts(menus[4]->menu()->actions()),
            (QStringList{U("前のボード(&U)"), U("次のボード(&D)"), U("前のメッセージ(&P)"), U("次のメッセージ(&N)")}));
  EXPECT_EQ(Texts(menus[5]->menu()->actions()),
            (QStringList{U("新規書込み(&N)..."), U("レス付け(&R)..."), U("メール書込み(&W)...")}));
  EXPECT_EQ(Texts(form->PopupMenu1->actions()),
            (QStringList{U("レス書き"), U("移動レス書き"), U("新規書込み"), U("書込み者へのメール"),
                         U("ｸﾘｯﾌﾟﾎﾞｰﾄﾞへｺﾋﾟｰ")}));
  EXPECT_EQ(Texts(form->PopupMenu2->actions()), (QStringList{U("書込み番号"), U("発言者名"), U("リストを閉じる")}));
  EXPECT_TRUE(form->K8->isCheckable());
  EXPECT_TRUE(form->K9->isCheckable());
  // No original item has a shortcut key but opening a log and ending, which
  // take the desktop's standard keys; the three additions have one each.
  const QList<QAction*> added{form->Search1, form->UpQueue1, form->Export1, form->Connect1, form->LogOpen1,
                              form->eXit1};
  EXPECT_EQ(form->LogOpen1->shortcut(), QKeySequence(Qt::CTRL | Qt::Key_O));
  EXPECT_EQ(form->eXit1->shortcut(), QKeySequence(Qt::CTRL | Qt::Key_Q));
  EXPECT_EQ(form->Search1->shortcut(), QKeySequence(QStringLiteral("Ctrl+F")));
  EXPECT_EQ(form->UpQueue1->shortcut(), QKeySequence(QStringLiteral("Ctrl+Shift+U")));
  EXPECT_EQ(form->Export1->shortcut(), QKeySequence(QStringLiteral("Ctrl+E")));
  EXPECT_EQ(form->Connect1->shortcut(), QKeySequence(QStringLiteral("Ctrl+T")));
  // findChildren searches the whole object tree below the window, so actions inside submenus are
  // covered too, not just those on the bar. A new shortcut must be entered in the list above or
  // this loop reports it.
  for (QAction* a : form->findChildren<QAction*>()) {
    if (!added.contains(a)) {
      EXPECT_TRUE(a->shortcut().isEmpty()) << a->text().toStdString();
    }
  }
}

TEST_F(LayoutTest, RegionsDockInTheirOrder) {
  Start();
  // The size is set before showing, and the events are processed before any geometry is read;
  // until then the regions need not have their final places.
  form->resize(600, 450);
  form->show();
  QApplication::processEvents();
  // Sizes are taken from the central widget, so the height of the menu bar, which depends on style
  // and font, does not enter the numbers.
  const int w = form->centralWidget()->width();
  const int h = form->centralWidget()->height();
  EXPECT_EQ(form->PL_SBTN->geometry(), QRect(0, 0, w, 37));
  EXPECT_EQ(form->Panel1->geometry(), QRect(0, 37, w, 28));
  EXPECT_EQ(form->Panel2->geometry(), QRect(0, h - 28, w, 28));
  // The middle band starts at 65, the toolbar's 37 plus the 28 of Panel1, and ends above the 28 of
  // Panel2. With h = 400 it is 400 - 28 - 65 = 307 high. Panel3 takes 124 of the width and the
  // memo the rest.
  EXPECT_EQ(form->Panel3->geometry(), QRect(0, 65, 124, h - 28 - 65));
  EXPECT_EQ(form->Memo1->geometry(), QRect(124, 65, w - 124, h - 28 - 65));
  EXPECT_EQ(form->BoardBox->x(), 15);
  EXPECT_EQ(form->BoardBox->width(), 301);
  EXPECT_EQ(form->MessNoPanel->geometry(), QRect(330, 3, 142, 22));
  // Positions within the buttons' own panel. The gaps are not equal: 18 + 106 = 124 leaves 6
  // before 130 and 236 leaves 6 before 242, but 348 leaves 5 before 353.
  EXPECT_EQ(form->BeforeBoard_SBTN->geometry(), QRect(18, 3, 106, 22));
  EXPECT_EQ(form->NextBoard_SBTN->geometry(), QRect(130, 3, 106, 22));
  EXPECT_EQ(form->BeforeMessage_SBTN->geometry(), QRect(242, 3, 106, 22));
  EXPECT_EQ(form->NextMessage_SBTN->geometry(), QRect(353, 3, 106, 22));
  EXPECT_EQ(form->NextMessage_SBTN->text(), U("次のメッセージ"));

  // Hiding the tree pane gives its room to the memo.
  form->Panel3->hide();
  // Read straight after hide() without processing events, so the regions must be laid out again at
  // once and not on a later pass of the event loop.
  EXPECT_EQ(form->Memo1->geometry(), QRect(0, 65, w, h - 28 - 65));
}

TEST_F(LayoutTest, ToolbarSizes) {
  struct Case {
    const char* size;
    int w, h, glyph;
    std::vector<const char*> captions;  // empty: all captions empty
  };
  // Sizes 1 and 5 both carry captions, but their mnemonics differ: "Me&s", "L&ist" and "E&xit"
  // against "M&es", "&List" and "&Exit". The two lists cannot be shared.
  const std::vector<Case> cases = {
      {"0", 49, 37, 32, {}},
      {"1", 49, 37, 16,
       {"&Log", "N@", "Me&s", "&Res", "Free&Post", "L&ist", "Mail&Write", "File&Board", "BB&S", "E&xit",
        "&Ish解凍"}},
      {"2", 24, 24, 16, {}},
      {"5", 49, 37, 32,
       {"&Log", "N@", "M&es", "&Res", "Free&Post", "&List", "Mail&Write", "File&Board", "BB&S", "&Exit",
        "&Ish解凍"}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::string("ButtunSize ") + c.size);
    // Must be set before Start(), since the new window takes its button size from these settings.
    plt = {{"OpenNet", "0"}, {"DefNet", "demo"}, {"ButtunSize", c.size}};
    Start();
    EXPECT_EQ(form->PL_SBTN->height(), c.h);
    auto bar = Toolbar();
    for (int k = 0; k < 11; ++k) {
      // The step is one less than the width, so neighbouring buttons overlap by one pixel. At
      // width 49, button 2 starts at 3 + 2 * 48 = 99.
      EXPECT_EQ(bar[k]->geometry(), QRect(3 + k * (c.w - 1), 0, c.w, c.h)) << k;
      EXPECT_EQ(bar[k]->iconSize(), QSize(c.glyph, c.glyph)) << k;
      EXPECT_EQ(bar[k]->text(), c.captions.empty() ? QString() : U(c.captions[static_cast<std::size_t>(k)])) << k;
    }
    // The last button's place written out as a number, as a check on the formula above: 3 + 10 *
    // 23 = 233 and 3 + 10 * 48 = 483.
    EXPECT_EQ(bar[10]->x(), c.w == 24 ? 233 : 483);
    // Ends this window so that the next round's Start() builds one from its own settings.
    Stop();
  }
}

TEST_F(LayoutTest, CaptionAcceleratorsAtSizeOne) {
  Start();
  EXPECT_EQ(form->BSBTN_LogOpen->shortcut(), QKeySequence(Qt::ALT | Qt::Key_L));
  EXPECT_EQ(form->BSBTN_Exit->shortcut(), QKeySequence(Qt::ALT | Qt::Key_X));
  // The letters marked twice reach the first button of the toolbar.
  EXPECT_EQ(form->BSBTN_Mess->shortcut(), QKeySequence(Qt::ALT | Qt::Key_S));
  // "BB&S" loses its letter to "Me&s", which stands earlier on the toolbar.
  EXPECT_TRUE(form->BSBTN_BBS->shortcut().isEmpty());
  EXPECT_EQ(form->BSBTN_MessList->shortcut(), QKeySequence(Qt::ALT | Qt::Key_I));
  EXPECT_TRUE(form->BSBTN_IshUnPack->shortcut().isEmpty());
}

TEST_F(LayoutTest, GlyphsAreRenderedFromTheDesignAtEverySize) {
  Start();
  // Converts to one fixed format because QImages of different formats compare as unequal even when
  // they look the same.
  auto image = [this](TBitBltSpeedBTN* b, int size, QIcon::Mode mode) {
    return b->icon().pixmap(QSize(size, size), mode).toImage().convertToFormat(QImage::Format_ARGB32);
  };
  // Changes the size in the running window: the setting is written first, then SBTN_Size_SET()
  // applies it. Setting the value alone would leave the old glyphs in place.
  form->PlParam->ButtunSize = 0;
  form->SBTN_Size_SET();
  const QImage first = image(form->BSBTN_LogOpen, 32, QIcon::Normal);
  const QImage firstIsh = image(form->BSBTN_IshUnPack, 32, QIcon::Normal);
  ASSERT_FALSE(first.isNull());
  EXPECT_EQ(first.size(), QSize(32, 32));
  EXPECT_NE(first, image(form->BSBTN_LogOpen, 32, QIcon::Disabled));  // two looks

  // Back and forth between the sizes: no blur builds up.
  for (int i = 0; i < 3; ++i) {
    form->PlParam->ButtunSize = 1;
    form->SBTN_Size_SET();
    EXPECT_EQ(image(form->BSBTN_LogOpen, 16, QIcon::Normal).size(), QSize(16, 16));
    form->PlParam->ButtunSize = 0;
    form->SBTN_Size_SET();
  }
  // Compared pixel for pixel with the image taken before the switching. A 32-pixel glyph enlarged
  // from the 16-pixel one would differ.
  EXPECT_EQ(image(form->BSBTN_LogOpen, 32, QIcon::Normal), first);
  EXPECT_EQ(image(form->BSBTN_IshUnPack, 32, QIcon::Normal), firstIsh);
}

TEST_F(LayoutTest, ButtonsFalseDisablesExactlyTheReadingControls) {
  Start();
  OpenThreeBoards();
  // Moving one board on gives the current board a predecessor. Otherwise the button for the
  // previous board could be disabled already, and the check after ButtonsFalse() would pass
  // without proving anything.
  form->NextBoard_SBTN->click();  // every move button enabled now
  ASSERT_TRUE(form->BeforeBoard_SBTN->isEnabled());
  // Remembered instead of assumed, because the test is about the state staying as it was,
  // whichever it is.
  const bool listDown = form->BSBTN_MessList->isChecked();

  form->ButtonsFalse();
  // The list type is spelled out because the toolbar and move buttons have different pointer
  // types, from which a plain braced list could not deduce one.
  for (QWidget* w : std::initializer_list<QWidget*>{
           form->BSBTN_NRead, form->BSBTN_Res, form->BSBTN_FreePost, form->BSBTN_MessList, form->BSBTN_FB,
           form->NextBoard_SBTN, form->BeforeBoard_SBTN, form->BeforeMessage_SBTN, form->NextMessage_SBTN})
    EXPECT_FALSE(w->isEnabled()) << w->objectName().toStdString();
  // BSBTN_Mess is disabled in a window started without a network, yet must stay enabled here:
  // ButtonsFalse() does not put the window back into that state.
  for (QWidget* w : std::initializer_list<QWidget*>{form->BSBTN_LogOpen, form->BSBTN_Mess, form->BSBTN_MailWrite,
                                                    form->BSBTN_BBS, form->BSBTN_Exit, form->BSBTN_IshUnPack})
    EXPECT_TRUE(w->isEnabled()) << w->objectName().toStdString();
  EXPECT_TRUE(form->LogOpen1->isEnabled());
  EXPECT_TRUE(form->BSBTN_NRead->isChecked());  // down states stay
  EXPECT_EQ(form->BSBTN_MessList->isChecked(), listDown);
}

TEST_F(LayoutTest, ShiftArrowsScrollTheMemoWithoutALog) {
  Start();
  form->show();
  std::vector<std::string> lines;
  for (int i = 0; i < 300; ++i) lines.push_back("line " + std::to_string(i));
  form->MemoSetLines(lines);
  QScrollBar* bar = form->Memo1->verticalScrollBar();
  // The range depends on the memo's real height, hence the show() above. The margin keeps the
  // moves around 10 clear of both ends, where the bar would stop.
  ASSERT_GT(bar->maximum(), 20);
  bar->setValue(10);
  const int caret = form->Memo1->textCursor().position();

  PressKey(form->Memo1, Qt::Key_Up, Qt::ShiftModifier);
  // The bar of a QPlainTextEdit counts lines, so each key moves it by one: 10 to 9, then twice
  // down to 11.
  EXPECT_EQ(bar->value(), 9);
  PressKey(form->Memo1, Qt::Key_Down, Qt::ShiftModifier);
  PressKey(form->Memo1, Qt::Key_Down, Qt::ShiftModifier);
  EXPECT_EQ(bar->value(), 11);
  EXPECT_EQ(form->Memo1->textCursor().position(), caret);  // consumed: no selection made
  // Other keys, and arrows without N@ down, are left to the focused control.
  EXPECT_FALSE(form->FormKeyDown(Qt::Key_Left, Qt::ShiftModifier));
  EXPECT_FALSE(form->FormKeyDown(Qt::Key_Right, Qt::NoModifier));
}

TEST_F(LayoutTest, CommandGuardShowsTheErrorAndKeepsRunning) {
  Start();
  struct Case {
    std::function<void()> fail;
    QString text;
  };
  // Each function throws a different error type. An empty text marks the case whose message is not
  // compared in full; there only the file name has to appear.
  const std::vector<Case> cases = {
      {[] { throw text::ConvertError("x1"); }, U("'x1' は整数ではありません")},
      {[] { throw text::IniWriteError(J("/設定/pelto.INI")); }, U("/設定/pelto.INI に書き込めません")},
      {[] { throw text::InOutError(ENOENT, "gone.log"); }, QString()},
  };
  for (const Case& c : cases) {
    asks.clear();
    bool after = false;
    // The exception must end inside RunCommand(): the rest of the command is skipped, so after
    // stays false, and the test itself goes on to read the message.
    form->RunCommand([&] {
      c.fail();
      after = true;
    });
    EXPECT_FALSE(after);
    ASSERT_EQ(asks.size(), 1u);
    EXPECT_EQ(asks[0].kind, platform::MsgKind::Error);
    if (!c.text.isEmpty()) {
      EXPECT_EQ(asks[0].text, c.text);
    } else {
      EXPECT_TRUE(asks[0].text.contains(U("gone.log")));
    }
  }
  // Through a real command: a chosen log that is a named pipe is refused
  // with the error box naming it as the file system has it, and the window
  // keeps running.
  asks.clear();
  const std::string fifo = dir.file("über.log");
  // Opening a named pipe for reading normally blocks until a writer comes. A command that simply
  // opened the file would therefore hang here instead of failing.
  ASSERT_EQ(::mkfifo(fifo.c_str(), 0600), 0);
  fileAnswer = QString::fromStdString(fifo);
  form->BSBTN_LogOpen->click();
  ASSERT_EQ(asks.size(), 1u);
  EXPECT_EQ(asks[0].kind, platform::MsgKind::Error);
  EXPECT_TRUE(asks[0].text.startsWith(QString::fromStdString(fifo))) << asks[0].text.toStdString();
  // No log dialog may come for the refused file, and the open button must be usable again for
  // another try.
  EXPECT_EQ(CountModals("TLogDlg"), 0);
  EXPECT_TRUE(form->BSBTN_LogOpen->isEnabled());
}

TEST_F(LayoutTest, ExitClosesTheWindowThroughTheShutDown) {
  Start();
  // Shown first, since isVisible() would be false for a window never shown and the check after the
  // click would prove nothing.
  form->show();
  form->BSBTN_Exit->click();
  EXPECT_FALSE(form->isVisible());
  // Read as soon as the click returns, so the settings must be written during closing and not
  // later.
  EXPECT_EQ(IniValue("PLT", "ButtunSize"), "1");  // section "PLT" was saved
}

}  // namespace
