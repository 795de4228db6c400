// Opening a log in the main window and reading it: boards, messages, keys,
// the board list question and the error paths.
#include <gtest/gtest.h>

#include <QAbstractItemView>
#include <QComboBox>
#include <QLabel>
#include <QPlainTextEdit>
#include <QTreeView>
#include <filesystem>

#include "log_builder.h"
#include "mainwin/toolbar_button.h"
#include "settings/ini_file.h"
#include "window_fixture.h"

namespace {

using testsupport::J;

class ReadingTest : public WindowFixture {
 protected:
  using WindowFixture::WriteLog;
  std::string WriteLog(const std::string& name, const LogBuilder& b) const { return WriteLog(name, b.Bytes()); }

  QString Position() const { return form->MessNoPanel->text(); }
  QString Title() const { return MemoLine(*form, 2); }
  int ErrorBoxes() const {
    int n = 0;
    for (const auto& a : asks) n += a.kind == platform::MsgKind::Error;
    return n;
  }
};

TEST_F(ReadingTest, OpeningShowsTheFirstMessageOfTheFirstBoard) {
  Start();
  const LogBuilder log = ThreeBoards();
  const std::string path = WriteLog("three.log", log);
  OpenThroughDialog(path);

  ASSERT_EQ(fileRequests.size(), 1u);
  EXPECT_EQ(fileRequests[0].directory, QString::fromStdString(logDir));
  EXPECT_EQ(fileRequests[0].filter, U("ﾛｸﾞﾌｧｲﾙ|*.log"));
  EXPECT_EQ(form->windowTitle(), U("Pelto : [") + QString::fromStdString(path) + U("]"));
  EXPECT_EQ(form->PlParam->CurLogFile, path);

  ASSERT_EQ(form->BoardBox->count(), 3);
  EXPECT_EQ(form->BoardBox->itemText(0), U("Mail"));
  EXPECT_EQ(form->BoardBox->itemText(1), U("01: 雑談"));
  EXPECT_EQ(form->BoardBox->currentIndex(), 0);

  // The mail's lines up to, not including, the line before the next prompt.
  EXPECT_EQ(form->MemoLines(), log.Range(2, 5));
  EXPECT_EQ(Position(), U("1 / 6 (1)"));
  EXPECT_EQ(form->ItemCount(), 1);
  EXPECT_EQ(form->SelectedItemNo(), 1);

  // The enabling of a load with boards, the mail board first.
  EXPECT_TRUE(form->BSBTN_NRead->isEnabled());
  EXPECT_TRUE(form->BSBTN_NRead->isChecked());
  EXPECT_TRUE(form->BSBTN_MessList->isEnabled());
  EXPECT_FALSE(form->BSBTN_Res->isEnabled());
  EXPECT_FALSE(form->BSBTN_FreePost->isEnabled());
  EXPECT_TRUE(form->BSBTN_FB->isEnabled());
  EXPECT_TRUE(form->BoardBox->isEnabled());
  EXPECT_FALSE(form->Panel2->isHidden());
  EXPECT_FALSE(form->BeforeBoard_SBTN->isEnabled());
  EXPECT_TRUE(form->NextBoard_SBTN->isEnabled());
  EXPECT_FALSE(form->BeforeMessage_SBTN->isEnabled());
  EXPECT_TRUE(form->NextMessage_SBTN->isEnabled());

  // The log information dialog follows every open; no other box came.
  EXPECT_EQ(CountModals("TLogDlg"), 1);
  EXPECT_TRUE(asks.empty());
  EXPECT_EQ(ErrorBoxes(), 0);

  // The senders went to the network's ID list.
  EXPECT_EQ(IniValue("demo_IDList", "PXA00002"), J("花子"));
}

TEST_F(ReadingTest, MovesFollowTheTreeAndCrossBoardsWithButtonsAndKeys) {
  Start();
  OpenThroughDialog(WriteLog("three.log", ThreeBoards()));

  struct Step {
    const char* what;
    std::function<void()> act;
    const char* position;
    const char* title;
    int board;
  };
  auto key = [this](QWidget* w, int k, Qt::KeyboardModifiers m = Qt::NoModifier) {
    return [=] { PressKey(w, k, m); };
  };
  const std::vector<Step> steps = {
      {"Right in the memo crosses from the mail board", key(form->Memo1, Qt::Key_Right), "2 / 6 (1)",
       "題名:はじめまして", 1},
      {"next message follows the tree: the reply to 10", [this] { form->NextMessage_SBTN->click(); },
       "3 / 6 (1)", "題名:Re:(10)歓迎", 1},
      {"Right in the tree", key(form->Outline1, Qt::Key_Right), "4 / 6 (1)", "題名:天気", 1},
      {"past the last item into the next board", key(form->Memo1, Qt::Key_Right), "5 / 6 (1)", "題名:質問", 2},
      {"Right", key(form->Memo1, Qt::Key_Right), "6 / 6 (1)", "題名:Re:(5)回答", 2},
      {"Right on the last item of the last board does nothing", key(form->Memo1, Qt::Key_Right), "6 / 6 (1)",
       "題名:Re:(5)回答", 2},
      {"Left", key(form->Memo1, Qt::Key_Left), "5 / 6 (1)", "題名:質問", 2},
      {"before the first item: the previous board's last tree item", key(form->Memo1, Qt::Key_Left),
       "4 / 6 (1)", "題名:天気", 1},
      {"Up with the focus in the board box", key(form->BoardBox, Qt::Key_Up), "1 / 6 (1)", "題名:ようこそ", 0},
      {"Up on the first board does nothing", key(form->BoardBox, Qt::Key_Up), "1 / 6 (1)", "題名:ようこそ", 0},
      {"Down with the focus in the board box: one board, the list never sees it",
       key(form->BoardBox, Qt::Key_Down), "2 / 6 (1)", "題名:はじめまして", 1},
      {"Shift+Ctrl+Up is a board move, not a scroll",
       key(form->Memo1, Qt::Key_Up, Qt::ShiftModifier | Qt::ControlModifier), "1 / 6 (1)", "題名:ようこそ", 0},
      {"next board button", [this] { form->NextBoard_SBTN->click(); }, "2 / 6 (1)", "題名:はじめまして", 1},
      {"next board button again", [this] { form->NextBoard_SBTN->click(); }, "5 / 6 (1)", "題名:質問", 2},
      {"previous board button", [this] { form->BeforeBoard_SBTN->click(); }, "2 / 6 (1)", "題名:はじめまして",
       1},
  };
  for (const Step& s : steps) {
    SCOPED_TRACE(s.what);
    s.act();
    EXPECT_EQ(Position(), U(s.position));
    EXPECT_EQ(Title(), U(s.title));
    EXPECT_EQ(form->BoardBox->currentIndex(), s.board);
    EXPECT_EQ(form->LogMess->BoardIndex, s.board);
  }
  EXPECT_EQ(ErrorBoxes(), 0);
}

TEST_F(ReadingTest, MoveButtonsAreEnabledByPositionAndBoards) {
  Start();
  LogBuilder one;
  one.Mess(1, 3, "一つ", "PXA1", "a", "一");
  one.Mess(2, 3, "一つ", "PXA1", "a", "二");
  one.Main();
  OpenThroughDialog(WriteLog("one.log", one));

  // One board: the board buttons stay off; next only before the last item.
  EXPECT_FALSE(form->BeforeBoard_SBTN->isEnabled());
  EXPECT_FALSE(form->NextBoard_SBTN->isEnabled());
  EXPECT_TRUE(form->NextMessage_SBTN->isEnabled());
  EXPECT_FALSE(form->BeforeMessage_SBTN->isEnabled());
  EXPECT_TRUE(form->BSBTN_Res->isEnabled());  // a board with a positive number
  form->NextMessage_SBTN->click();
  EXPECT_FALSE(form->NextMessage_SBTN->isEnabled());
  EXPECT_TRUE(form->BeforeMessage_SBTN->isEnabled());
  EXPECT_EQ(Position(), U("2 / 2 (0)"));
}

TEST_F(ReadingTest, SwitchingBoardsSetsTheReplyButtonAndReselectingRestartsTheBoard) {
  Start();
  OpenThroughDialog(WriteLog("three.log", ThreeBoards()));
  EXPECT_FALSE(form->BSBTN_Res->isEnabled());

  form->BoardBox->setCurrentIndex(1);
  emit form->BoardBox->activated(1);
  EXPECT_TRUE(form->BSBTN_Res->isEnabled());
  EXPECT_EQ(Position(), U("2 / 6 (1)"));

  form->NextMessage_SBTN->click();
  EXPECT_EQ(Position(), U("3 / 6 (1)"));
  // Choosing the current board again shows its first message again.
  emit form->BoardBox->activated(1);
  EXPECT_EQ(Position(), U("2 / 6 (1)"));
  EXPECT_EQ(Title(), U("題名:はじめまして"));

  form->BoardBox->setCurrentIndex(0);
  emit form->BoardBox->activated(0);
  EXPECT_FALSE(form->BSBTN_Res->isEnabled());
}

TEST_F(ReadingTest, DownInTheOpenBoardListIsTheWindowsKey) {
  Start();
  form->show();
  OpenThroughDialog(WriteLog("three.log", ThreeBoards()));
  form->BoardBox->showPopup();
  QAbstractItemView* list = form->BoardBox->view();
  ASSERT_TRUE(list->isVisible());
  PressKey(list, Qt::Key_Down);
  EXPECT_EQ(form->LogMess->BoardIndex, 1);
  EXPECT_EQ(form->BoardBox->currentIndex(), 1);
  EXPECT_EQ(form->MessNoPanel->text(), U("2 / 6 (1)"));
  form->BoardBox->hidePopup();
}

TEST_F(ReadingTest, KeysActOnlyInTheMessageView) {
  Start();
  OpenThroughDialog(WriteLog("three.log", ThreeBoards()));
  form->BSBTN_FB->click();  // the file-news view releases N@
  ASSERT_FALSE(form->BSBTN_NRead->isChecked());
  const int board = form->LogMess->BoardIndex;
  PressKey(form->Memo1, Qt::Key_Down);
  PressKey(form->Memo1, Qt::Key_Right);
  EXPECT_EQ(form->LogMess->BoardIndex, board);
  EXPECT_EQ(form->SelectedItemNo(), 1);
}

// A status line of the date scan, the status word at byte 50.
std::string StatusLine(const char* utf8Name) {
  std::string b = J(utf8Name);
  b.resize(49, ' ');
  return b + J("未読なし") + "\r\n";
}

TEST_F(ReadingTest, BoardListQuestion) {
  // Two status lines of the date scan, so the board list entries are
  // "B Tech" and "a Chat", which sort as "a Chat", "B Tech" when letter
  // case is ignored.
  auto status = StatusLine;
  const std::string path = logDir + "/scan.log";
  testsupport::WriteFile(path, J("日付が新しいものから") + "\r\n" + status("B Tech") + status("a Chat") +
                                   J("日付が 検索") + "\r\n" + ThreeBoards().Bytes());
  const QString question = U("会議室リストが以前と違います。 リストを変更しますか？");

  struct Case {
    const char* what;
    std::vector<std::string> stored;
    std::vector<int> answers;
    int questions;  // over two opens
    std::vector<std::string> after;
  };
  const std::vector<Case> cases = {
      {"every entry stored, letter case aside: no question", {"A CHAT", "b tech", "3 Old"}, {}, 0,
       {"A CHAT", "b tech", "3 Old"}},
      {"one entry missing, No: asked at each open", {"a Chat"}, {platform::No, platform::No}, 2, {"a Chat"}},
      {"one entry missing, Yes: replaced in sorted order, asked once", {"a Chat"}, {platform::Yes}, 1,
       {"a Chat", "B Tech"}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    boards = c.stored;
    asks.clear();
    answers.assign(c.answers.begin(), c.answers.end());
    Start();
    form->PlParam->CurLogFile = path;
    form->RunCommand([&] { form->GetOpenMessage(path); });
    form->RunCommand([&] { form->GetOpenMessage(path); });
    int n = 0;
    for (const auto& a : asks) {
      if (a.text != question) continue;
      ++n;
      EXPECT_EQ(a.kind, platform::MsgKind::Info);
      EXPECT_EQ(a.title, U("情報"));
      EXPECT_EQ(a.buttons, platform::Yes | platform::No);
    }
    EXPECT_EQ(n, c.questions);
    EXPECT_EQ(asks.size(), static_cast<std::size_t>(n));
    std::vector<std::string> keys;
    settings::IniFile(settings::IniFileName()).ReadSection("demoBoard", keys);
    EXPECT_EQ(keys, c.after);
    EXPECT_EQ(form->PlParam->NetParam.BoardList, c.after);
    EXPECT_EQ(form->BoardBox->count(), 3);  // the open went on
    EXPECT_EQ(CountModals("TLogDlg"), 2);
    modals.clear();
    Stop();
  }
}

TEST_F(ReadingTest, LongBoardNamesAreAskedAboutOnlyTheFirstTime) {
  // Names as the host prints them: leading blanks, capitals, double-byte
  // characters, up to the 48 bytes a status line gives a name.
  const std::string path = logDir + "/long.log";
  testsupport::WriteFile(path, J("日付が新しいものから") + "\r\n" +
                                   StatusLine("  5 NEWS AND ANNOUNCEMENTS FROM THE SYSOP TEAM") +
                                   StatusLine("  6 ＳＹＳＯＰからのお知らせとＱ＆Ａ") +
                                   StatusLine("  7 Ｍｉｘｅｄ ＡＢＣ and abc") + J("日付が 検索") + "\r\n" +
                                   ThreeBoards().Bytes());
  answerAsk = [](const platform::AskRequest& r) {
    return (r.buttons & platform::Yes) ? int(platform::Yes) : int(platform::Ok);
  };
  Start();
  for (int open = 0; open < 3; ++open) {
    form->PlParam->CurLogFile = path;
    form->RunCommand([&] { form->GetOpenMessage(path); });
    if (open == 1) Restart();  // the stored list as the next start reads it
  }
  EXPECT_EQ(asks.size(), 1u);
  EXPECT_EQ(form->PlParam->NetParam.BoardList, form->LogMess->NewBoardList);
}

TEST_F(ReadingTest, MissingLogShowsTheBoxThenTheInformationDialog) {
  Start();
  std::vector<QString> order;
  answerAsk = [&](const platform::AskRequest& r) {
    order.push_back(r.text);
    return int(platform::Ok);
  };
  onModal = [&](QDialog& d) {
    order.push_back(QString::fromLatin1(d.metaObject()->className()));
    return int(QDialog::Accepted);
  };
  // A missing file, and a directory, which is no log file either.
  for (const std::string& path : {logDir + "/nothere.log", logDir + "/"}) {
    SCOPED_TRACE(path);
    OpenThroughDialog(WriteLog("three.log", ThreeBoards()));
    asks.clear();
    order.clear();
    OpenThroughDialog(path);

    ASSERT_EQ(asks.size(), 1u);
    EXPECT_EQ(asks[0].kind, platform::MsgKind::Confirm);
    EXPECT_EQ(asks[0].title, U("確認"));
    EXPECT_EQ(asks[0].buttons, platform::Ok);
    EXPECT_EQ(order, (std::vector<QString>{U("指定されたログファイルが見つかりません"), U("TLogDlg")}));
    EXPECT_EQ(Position(), U("1 / 0 (0)"));
    EXPECT_EQ(form->Memo1->toPlainText(), U("未読メッセージを取得中です・・・"));
    EXPECT_EQ(form->BoardBox->count(), 0);
    EXPECT_EQ(form->ItemCount(), 0);
    EXPECT_EQ(form->LogMess->BoardCount, 0);
    EXPECT_FALSE(form->BSBTN_FreePost->isEnabled());
    EXPECT_TRUE(form->BSBTN_FB->isEnabled());
    EXPECT_FALSE(form->BSBTN_NRead->isEnabled());
  }
}

TEST_F(ReadingTest, BadBoardNumberStopsTheOpenWithTheConversionError) {
  Start();
  // A one-digit board number followed by a blank is not an integer text.
  LogBuilder bad;
  bad.Mess(1, 1, "雑談", "PXA1", "a", "よい");
  bad.Line("Message  #   2 from: PXA2 b").Line("Section 7 x").Line("題名:わるい");
  bad.Main();
  const std::string path = WriteLog("bad.log", bad);
  OpenThroughDialog(path);

  ASSERT_EQ(ErrorBoxes(), 1);
  EXPECT_EQ(asks.back().text, U("'7 ' は整数ではありません"));
  EXPECT_EQ(CountModals("TLogDlg"), 0);
  EXPECT_EQ(form->windowTitle(), U("Pelto : [") + QString::fromStdString(path) + U("]"));
  EXPECT_EQ(form->Memo1->toPlainText(), U("未読メッセージを取得中です・・・"));
  EXPECT_EQ(form->BoardBox->count(), 0);
  EXPECT_EQ(form->ItemCount(), 0);
  EXPECT_FALSE(form->BSBTN_NRead->isEnabled());  // as ButtonsFalse left it
  EXPECT_EQ(QApplication::overrideCursor(), nullptr);  // the wait cursor went
}

TEST_F(ReadingTest, LogRemovedAfterOpeningFailsWhenTheReaderMustRewind) {
  Start();
  const std::string path = WriteLog("three.log", ThreeBoards());
  OpenThroughDialog(path);
  form->NextBoard_SBTN->click();
  std::filesystem::remove(path);

  // Going back must read the log from its start again.
  form->BeforeMessage_SBTN->click();
  ASSERT_EQ(ErrorBoxes(), 1);
  EXPECT_TRUE(asks.back().text.contains(QString::fromStdString(path)));
  EXPECT_TRUE(form->Memo1->toPlainText().isEmpty());

  // The window keeps running; the free-post and file-news views fail alike
  // and leave the memo empty.
  form->BSBTN_FB->click();
  EXPECT_EQ(ErrorBoxes(), 2);
  EXPECT_TRUE(form->BSBTN_FB->isChecked());
  EXPECT_TRUE(form->Memo1->toPlainText().isEmpty());
}

TEST_F(ReadingTest, MemoKeepsEveryByteOfALine) {
  Start();
  // A stray LF inside a line, a double-byte character cut in half and a byte
  // that is not CP932 all come back from the memo unchanged.
  LogBuilder log;
  log.Mess(1, 1, "雑談", "PXA1", "a", "題");
  std::string odd = J("前") + "\n" + J("後") + std::string("\x82", 1) + std::string("\xA0\xFD", 2);
  std::string raw = log.Bytes() + odd + "\r\n" + J("次") + "\r\nMAIN>\r\n";
  const std::string path = logDir + "/bytes.log";
  testsupport::WriteFile(path, raw);
  OpenThroughDialog(path);

  std::vector<std::string> lines = form->MemoLines();
  // Header, section, title and the odd line ("次" is the line before the
  // prompt, never shown).
  ASSERT_EQ(lines.size(), 4u);
  EXPECT_EQ(lines[3], odd);
  EXPECT_EQ(form->Memo1->document()->blockCount(), 4);
}

TEST_F(ReadingTest, LongFileNamesAreHeldWhole) {
  Start();
  std::string deep = logDir + "/" + std::string(60, 'd') + "/" + std::string(60, 'e');
  std::filesystem::create_directories(deep);
  const std::string path = deep + "/long.log";
  ASSERT_GT(path.size(), 79u);
  testsupport::WriteFile(path, ThreeBoards().Bytes());
  OpenThroughDialog(path);
  EXPECT_EQ(form->PlParam->CurLogFile, path);
  EXPECT_EQ(form->BoardBox->count(), 3);
  EXPECT_TRUE(asks.empty());
}

}  // namespace
