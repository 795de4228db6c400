// Composing from the window, end to end: the import step, the dialogs, the
// editor (a script in the test tree standing in for an outside editor, or
// the built-in one), the question and the UP file, byte for byte.
#include <gtest/gtest.h>

#include <QAction>
#include <QCheckBox>
#include <QClipboard>
#include <QInputMethodEvent>
#include <QFontMetrics>
#include <QLineEdit>
#include <QListWidget>
#include <QMenu>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QTextCursor>
#include <QTimer>
#include <filesystem>

#include "dialogs/free_post_dialog.h"
#include "dialogs/mail_dialog.h"
#include "dialogs/new_message_dialog.h"
#include "dialogs/text_editor_window.h"
#include "log_builder.h"
#include "mainwin/toolbar_button.h"
#include "platform/termination.h"
#include "window_fixture.h"

namespace {

using testsupport::CrLf;
using testsupport::Exists;
using testsupport::J;
using testsupport::ReadFile;
using testsupport::WriteFile;

const QString kWrite = QStringLiteral("書き込みますか？");
const QString kImport = QStringLiteral("表示中のメッセージを取り込みますか？");

// Board 1 with message 10 by PXA00002 花子 and its reply 12; the message
// shows its header block and two body lines (the last log line of a
// message, "." here, is not part of its text).
LogBuilder ReplyLog() {
  LogBuilder b;
  b.Main();
  b.Mess(10, 1, "雑談", "PXA00002", "花子", "はじめまして", {"こんにちは", "よろしく", "."});
  b.Mess(12, 1, "雑談", "PXA00001", "太郎", "Re:(10)歓迎", {"ようこそ", "."});
  b.Main();
  return b;
}

class ComposeTest : public WindowFixture {
 protected:
  int importAnswer = platform::No;
  int writeAnswer = platform::Yes;
  std::string editorLines;  // what the script editor appends (dir "my dir")
  std::string temp;         // the temporary file
  int upChanged = 0;
  std::function<bool(const QString&, const QStringList&)> realRun;

  void SetUp() override {
    WindowFixture::SetUp();
    platform::ResetHooks();
    realRun = platform::hooks().runAndWait;
    InstallHooks();
    platform::hooks().runAndWait = [this](const QString& p, const QStringList& a) {
      runs.emplace_back(p, a);
      return realRun(p, a);
    };
    answerAsk = [this](const platform::AskRequest& r) {
      if (r.text == kWrite) return writeAnswer;
      if (r.text == kImport) return importAnswer;
      return (r.buttons & platform::No) ? int(platform::No) : int(platform::Ok);
    };
    boards = {J("01 雑談")};
    net.push_back({"SigNames", "1"});
    net.push_back({"SigText1", J("-- 太郎")});
    std::filesystem::create_directories(dir.file("my dir"));
    editorLines = dir.file("my dir/lines.txt");
  }

  // The script as the outside editor; its path and its argument are quoted
  // as a shell would need them ("my dir" holds a blank).
  void UseScriptEditor(std::string_view appended, const std::string& charset = "CP932") {
    WriteFile(editorLines, appended);
    form->PlParam->Editer = "\"" + std::string(PELTO_TEST_DATA) + "/fake_editor.sh\" \"" + editorLines + "\"";
    form->PlParam->EditerCharset = charset;
  }

  void StartWithLog(const LogBuilder& log) {
    Start();
    form->show();
    temp = form->TempFile;
    // Entries as the date scan gives them (the settings file keeps their
    // leading blanks escaped).
    form->PlParam->NetParam.BoardList = {J("  01 雑談"), J("  02 技術"), J("  12 趣味")};
    form->OnUpFileChanged = [this] { ++upChanged; };
    OpenThroughDialog(WriteLog("three.log", log.Bytes()));
  }
  // ReplyLog on message 10.
  void StartOnBoard1() {
    StartWithLog(ReplyLog());
    ASSERT_EQ(form->LogMess->CurBoardNo(), 1);
    ASSERT_EQ(form->LogMess->Mess->MessNo, 10);
  }

  // Whether the program was told to end; the request is then withdrawn and,
  // as it ended the event loops, the application's loop is run once so that
  // the next ones run again.
  static bool TakeTerminationRequest() {
    const bool ended = platform::TerminationRequested();
    platform::ResetTermination();
    QTimer::singleShot(0, qApp, [] { QCoreApplication::exit(0); });
    QCoreApplication::exec();
    return ended;
  }

  int Asked(const QString& text) const {
    int n = 0;
    for (const auto& a : asks) n += a.text == text;
    return n;
  }
  QString LastError() const {
    for (auto it = asks.rbegin(); it != asks.rend(); ++it)
      if (it->kind == platform::MsgKind::Error) return it->text;
    return {};
  }

  // An onModal answer for the dialog class T; others as the default.
  template <typename T>
  void OnDialog(std::function<int(T&)> act) {
    auto fallback = onModal;
    onModal = [act, fallback](QDialog& d) {
      if (auto* t = qobject_cast<T*>(&d)) return act(*t);
      return fallback(d);
    };
  }
  void NewMessageTitled(const QString& title, int listRow = -1) {
    OnDialog<TNewMessDlg>([title, listRow](TNewMessDlg& d) {
      d.MessTEdit->setText(title);
      if (listRow >= 0) {
        if (d.CheckBox1->isEnabled()) d.CheckBox1->click();
        d.BList->setCurrentRow(listRow, QItemSelectionModel::ClearAndSelect);
      }
      return int(QDialog::Accepted);
    });
  }
  void SelectInMemo(int from, int to) {
    QTextCursor c = form->Memo1->textCursor();
    c.setPosition(from);
    c.setPosition(to, QTextCursor::KeepAnchor);
    form->Memo1->setTextCursor(c);
  }
  // The record's tail: body lines, the signature, "//", "S".
  static std::string Tail(std::initializer_list<std::string_view> body) {
    std::string s;
    for (auto l : body) s += std::string(l) + "\r\n";
    return s + CrLf({J("-- 太郎"), "//", "S"});
  }
};

TEST_F(ComposeTest, NewMessageOnTheCurrentBoardAndOnABoardFromTheList) {
  StartOnBoard1();
  UseScriptEditor(CrLf({J("本文一"), "body 2"}));
  NewMessageTitled(U("はじめての題"));
  form->BSBTN_Mess->click();
  const std::string first = CrLf({"EW1", J("はじめての題"), "Y"}) + Tail({J("本文一"), "body 2"});
  EXPECT_EQ(ReadFile(upFile), first);
  EXPECT_EQ(Asked(kImport), 1);
  EXPECT_FALSE(Exists(temp));
  EXPECT_EQ(upChanged, 1);
  // The script got the temporary file as its last argument, no shell between.
  ASSERT_EQ(runs.size(), 1u);
  EXPECT_EQ(runs[0].first, QString::fromStdString(std::string(PELTO_TEST_DATA) + "/fake_editor.sh"));
  EXPECT_EQ(runs[0].second, (QStringList{QString::fromStdString(editorLines), QString::fromStdString(temp)}));

  // "移動レス書き" is the same command; board 12 is picked from the list.
  NewMessageTitled(U("別の会議室へ"), 2);
  form->PopupMenu1Popup(form->PopupMenu1);
  ASSERT_TRUE(form->K2->isEnabled());
  form->K2->trigger();
  EXPECT_EQ(ReadFile(upFile), first + CrLf({"EW12", J("別の会議室へ"), "Y"}) + Tail({J("本文一"), "body 2"}));
  EXPECT_EQ(CountModals("TNewMessDlg"), 2);
}

// The board list as the date scan keeps the host's status lines: the
// current board is preselected and a board picked from the list is written.
TEST_F(ComposeTest, NewMessageWithTheHostsBoardList) {
  StartOnBoard1();
  form->PlParam->NetParam.BoardList = {J(" 12 趣味"), J("  1 雑談"), J("  2 技術")};
  UseScriptEditor(CrLf({"body"}));
  int preset = -1;
  OnDialog<TNewMessDlg>([&preset](TNewMessDlg& d) {
    preset = d.BList->currentRow();
    d.MessTEdit->setText(QStringLiteral("t"));
    d.CheckBox1->click();
    d.BList->setCurrentRow(0, QItemSelectionModel::ClearAndSelect);
    return int(QDialog::Accepted);
  });
  form->BSBTN_Mess->click();
  EXPECT_EQ(preset, 1);
  EXPECT_EQ(LastError(), QString());
  EXPECT_EQ(ReadFile(upFile), CrLf({"EW12", "t", "Y"}) + Tail({"body"}));
}

// The mail board has no number to post to ("EW0"): from it the board is
// picked from the list, as with no log open.
TEST_F(ComposeTest, NewMessageFromTheMailBoardTakesABoardFromTheList) {
  LogBuilder log;
  log.Main();
  log.Mail("PXA00001", "太郎", "ようこそ", {"本文"});
  log.Mess(10, 1, "雑談", "PXA00002", "花子", "はじめまして", {"こんにちは", "."});
  log.Main();
  StartWithLog(log);
  ASSERT_EQ(form->LogMess->CurBoardNo(), 0);
  UseScriptEditor(CrLf({"body"}));
  bool boxChecked = true, boxEnabled = true, listEnabled = false;
  OnDialog<TNewMessDlg>([&](TNewMessDlg& d) {
    boxChecked = d.CheckBox1->isChecked();
    boxEnabled = d.CheckBox1->isEnabled();
    listEnabled = d.BList->isEnabled();
    d.MessTEdit->setText(QStringLiteral("t"));
    d.BList->setCurrentRow(1, QItemSelectionModel::ClearAndSelect);
    return int(QDialog::Accepted);
  });
  form->BSBTN_Mess->click();
  EXPECT_FALSE(boxChecked);
  EXPECT_FALSE(boxEnabled);
  EXPECT_TRUE(listEnabled);
  EXPECT_EQ(ReadFile(upFile), CrLf({"EW2", "t", "Y"}) + Tail({"body"}));
}

TEST_F(ComposeTest, ReplyQuotesTheSelection) {
  StartOnBoard1();
  UseScriptEditor(CrLf({"my reply"}));
  // From the middle of the fourth line into the fifth.
  const QTextBlock b4 = form->Memo1->document()->findBlockByNumber(3);
  SelectInMemo(b4.position() + 2, b4.next().position() + 2);
  form->BSBTN_Res->click();
  EXPECT_EQ(Asked(kImport), 0);  // a selection is quoted without a question
  EXPECT_EQ(ReadFile(upFile), CrLf({"ER1", "10", "Y", J(">にちは"), J(">よろ")}) + Tail({"my reply"}));
}

TEST_F(ComposeTest, ReplyQuotesTheDisplayLinesAsWrapped) {
  // A body line wider than the memo, which shows it in two rows.
  LogBuilder log;
  log.Main();
  std::string longLine;
  {
    Start();
    form->show();
    const int width = form->Memo1->viewport()->width();
    const QFontMetrics fm(form->Memo1->font());
    int k = 0;
    while (fm.horizontalAdvance(QString::fromStdString(longLine)) < width * 13 / 10)
      longLine += "word" + std::to_string(k++) + " ";
    longLine += "end";
    ASSERT_LT(fm.horizontalAdvance(QString::fromStdString(longLine)), width * 17 / 10);
    ASSERT_LE(longLine.size(), 255u);
  }
  log.Mess(10, 1, "雑談", "PXA00002", "花子", "長い行", {longLine, "", "次", "."}).Main();
  StartWithLog(log);
  ASSERT_EQ(form->LogMess->CurBoardNo(), 1);
  UseScriptEditor("");
  importAnswer = platform::Yes;
  form->K1->trigger();
  const std::string up = ReadFile(upFile);
  const std::string head = CrLf({"ER1", "10", "Y"});
  ASSERT_EQ(up.compare(0, head.size(), head), 0) << up;
  // Two quoted rows that together are the long line, then the empty line
  // as the prefix alone, then the last line.
  std::vector<std::string> quoted;
  std::size_t pos = head.size();
  for (int i = 0; i < 4; ++i) {
    std::size_t e = up.find("\r\n", pos);
    quoted.push_back(up.substr(pos, e - pos));
    pos = e + 2;
  }
  ASSERT_EQ(quoted[0][0], '>');
  ASSERT_EQ(quoted[1][0], '>');
  EXPECT_EQ(quoted[0].substr(1) + quoted[1].substr(1), longLine);
  EXPECT_EQ(quoted[2], ">");
  EXPECT_EQ(quoted[3], ">" + J("次"));
  EXPECT_EQ(up.substr(pos), Tail({}));
}

// A log line may hold an LF of its own (only CR ends a log line). Quoted,
// each piece it makes in the body begins with the prefix, whether the
// message is imported or selected.
TEST_F(ComposeTest, AnLfInsideALogLineIsQuotedOnBothSides) {
  LogBuilder log;
  log.Main();
  log.Mess(10, 1, "雑談", "PXA00002", "花子", "改行入り", {"ab\ncd", "ef\n", "末", "."}).Main();
  StartWithLog(log);
  ASSERT_EQ(form->LogMess->CurBoardNo(), 1);
  UseScriptEditor("");
  importAnswer = platform::Yes;
  form->BSBTN_Res->click();
  const std::string imported = CrLf({"ER1", "10", "Y", ">ab", ">cd", ">ef", ">", J(">末")}) + Tail({});
  EXPECT_EQ(ReadFile(upFile), imported);

  // The two lines selected from the start of the first.
  const QTextBlock b4 = form->Memo1->document()->findBlockByNumber(3);
  ASSERT_EQ(b4.text(), QStringLiteral("ab") + QChar(0xF70A) + QStringLiteral("cd"));
  SelectInMemo(b4.position(), b4.next().position() + b4.next().length() - 1);
  form->BSBTN_Res->click();
  EXPECT_EQ(ReadFile(upFile), imported + CrLf({"ER1", "10", "Y", ">ab", ">cd", ">ef"}) + Tail({}));
}

TEST_F(ComposeTest, MailFromTheToolbarAndFromThePopUp) {
  StartWithLog(ThreeBoards());  // senders PXA00001, PXA00002, PXA00003
  form->NextBoard_SBTN->click();
  ASSERT_EQ(form->LogMess->Mess->MessNo, 10);
  UseScriptEditor(CrLf({"mail body"}));
  std::vector<std::string> dstAtOpen;
  OnDialog<TMailDlg>([&](TMailDlg& d) {
    dstAtOpen = d.Recipients();
    if (d.DstList->count() == 0) {
      d.SrcList->setCurrentRow(2, QItemSelectionModel::ClearAndSelect);
      d.IncludeBtn->click();
    }
    d.MailTittle_TXT->setText(U("こんにちは"));
    return int(QDialog::Accepted);
  });
  form->BSBTN_MailWrite->click();
  EXPECT_TRUE(dstAtOpen.empty());
  const std::string first = CrLf({"EM", "PXA00003", "0", J("こんにちは"), "Y"}) + Tail({"mail body"});
  EXPECT_EQ(ReadFile(upFile), first);

  // From the pop-up the sender of the shown message is the recipient.
  form->PopupMenu1Popup(form->PopupMenu1);
  ASSERT_TRUE(form->K3->isEnabled());
  form->K3->trigger();
  EXPECT_EQ(dstAtOpen, std::vector<std::string>{"PXA00002:" + J("花子")});
  EXPECT_EQ(ReadFile(upFile), first + CrLf({"EM", "PXA00002", "0", J("こんにちは"), "Y"}) + Tail({"mail body"}));
}

// A title box holds the one line the record keeps. A pasted line break
// is one blank in the box and in the record; typing stops at 255 bytes,
// before a double-byte character that would not fit whole.
TEST_F(ComposeTest, TitleBoxesHoldWhatIsQueued) {
  const QString pasted = U("Line1 Line2 改行");
  const std::string title = J("Line1 Line2 改行") + [] {
    std::string s;
    for (int i = 0; i < 119; ++i) s += J("あ");
    return s;
  }() + "a";
  ASSERT_EQ(title.size(), 255u);
  std::vector<QString> afterPaste;
  // Pastes, then types 130 double-byte characters and two letters.
  auto fill = [&afterPaste](QLineEdit* box) {
    QApplication::clipboard()->setText(U("Line1\nLine2\r\n改行"));
    box->paste();
    afterPaste.push_back(box->text());
    // As an input method hands over what is typed, one character at a time.
    for (QChar c : QString(130, QChar(u'あ')) + QStringLiteral("ab")) {
      QInputMethodEvent typed;
      typed.setCommitString(QString(c));
      QApplication::sendEvent(box, &typed);
    }
  };
  StartOnBoard1();
  UseScriptEditor(CrLf({"body"}));
  OnDialog<TNewMessDlg>([&](TNewMessDlg& d) {
    fill(d.MessTEdit);
    d.BitBtn1->click();
    return d.result();
  });
  form->BSBTN_Mess->click();
  const std::string message = CrLf({"EW1", title, "Y"}) + Tail({"body"});
  EXPECT_EQ(ReadFile(upFile), message);

  // The mail title; OK with no recipient is refused with a warning and the
  // dialog stays open.
  std::vector<int> results;
  std::size_t asksBefore = 0;
  OnDialog<TMailDlg>([&](TMailDlg& d) {
    fill(d.MailTittle_TXT);
    asksBefore = asks.size();
    d.OKBtn->click();
    results.push_back(d.result());
    d.SrcList->setCurrentRow(0, QItemSelectionModel::ClearAndSelect);
    d.IncludeBtn->click();
    d.OKBtn->click();
    results.push_back(d.result());
    return d.result();
  });
  form->BSBTN_MailWrite->click();
  EXPECT_EQ(afterPaste, (std::vector<QString>{pasted, pasted}));
  EXPECT_EQ(results, (std::vector<int>{QDialog::Rejected, QDialog::Accepted}));
  ASSERT_GT(asks.size(), asksBefore);
  EXPECT_EQ(asks[asksBefore].kind, platform::MsgKind::Warning);
  EXPECT_EQ(asks[asksBefore].text, TMailDlg::kNoRecipient);
  EXPECT_EQ(ReadFile(upFile), message + CrLf({"EM", "PXA00001", "0", title, "Y"}) + Tail({"body"}));
}

TEST_F(ComposeTest, FreePostInTheFreePostView) {
  LogBuilder log = ThreeBoards();
  log.Line("《 気軽な伝言板 》").Line("FP1").Main();
  StartWithLog(log);
  WriteFile(temp, "left alone\r\n");
  form->BSBTN_FreePost->click();
  ASSERT_TRUE(form->BSBTN_FreePost->isChecked());
  OnDialog<TFreePostDlg>([](TFreePostDlg& d) {
    d.Edit1->setText(U("伝言です"));
    d.BitBtn1->click();
    d.Edit1->setText(QStringLiteral("second"));
    d.BitBtn1->click();
    return int(QDialog::Accepted);
  });
  form->BSBTN_Res->click();
  EXPECT_EQ(ReadFile(upFile), CrLf({"P@", J("伝言です"), "second", "//"}));
  EXPECT_EQ(ReadFile(temp), "left alone\r\n");  // neither the temporary file nor the editor plays a part
  EXPECT_TRUE(runs.empty());
  EXPECT_EQ(upChanged, 1);
  // The mail command does nothing in this view.
  form->BSBTN_MailWrite->click();
  EXPECT_EQ(CountModals("TMailDlg"), 0);
}

TEST_F(ComposeTest, NoWritesNothingAndCancelKeepsTheTemporaryFile) {
  StartOnBoard1();
  UseScriptEditor(CrLf({"body"}));
  WriteFile(upFile, "EXISTING\r\n");

  // No at the question: the UP file as it was, the temporary file gone.
  writeAnswer = platform::No;
  importAnswer = platform::Yes;
  form->BSBTN_Res->click();
  EXPECT_EQ(ReadFile(upFile), "EXISTING\r\n");
  EXPECT_FALSE(Exists(temp));

  // Cancel in the import question: no dialog, no editor, the file untouched.
  WriteFile(temp, "earlier\r\n");
  importAnswer = platform::Cancel;
  const std::size_t runsBefore = runs.size();
  form->BSBTN_Mess->click();
  form->BSBTN_MailWrite->click();
  EXPECT_EQ(modals.size(), 1u);  // the log information only
  EXPECT_EQ(runs.size(), runsBefore);
  EXPECT_EQ(ReadFile(temp), "earlier\r\n");

  // Cancel in the dialog after a Yes at the import: the quotation stays.
  importAnswer = platform::Yes;
  form->BSBTN_Mess->click();  // the default answer rejects the dialog
  EXPECT_EQ(CountModals("TNewMessDlg"), 1);
  EXPECT_EQ(ReadFile(temp), CrLf({J(">こんにちは"), J(">よろしく")}));
  EXPECT_EQ(ReadFile(upFile), "EXISTING\r\n");
  EXPECT_EQ(runs.size(), runsBefore);
}

TEST_F(ComposeTest, AnEditorThatCannotBeStarted) {
  StartOnBoard1();
  WriteFile(temp, "kept\r\n");
  form->PlParam->Editer = dir.file("no-such-editor") + " --wait";
  for (QObject* command : {static_cast<QObject*>(form->BSBTN_Res), static_cast<QObject*>(form->UPFILEEDIT1)}) {
    asks.clear();
    if (command == form->UPFILEEDIT1) {
      form->UPFILEEDIT1->trigger();
    } else {
      form->BSBTN_Res->click();
    }
    const QString error = LastError();
    EXPECT_TRUE(error.contains(QString::fromStdString(dir.file("no-such-editor") + " --wait"))) << error.toStdString();
    EXPECT_TRUE(error.contains(QStringLiteral("Ｐｅｌｔｏ設定")));
    EXPECT_EQ(Asked(kWrite), 0);  // no question, no record
  }
  EXPECT_FALSE(Exists(upFile));
  EXPECT_EQ(ReadFile(temp), "kept\r\n");
}

TEST_F(ComposeTest, CommandsThatWouldConflictAreRefusedDuringTheWait) {
  StartOnBoard1();
  form->PlParam->Editer = "any-editor";
  int refusals = 0;
  std::size_t modalsDuringWait = 0;
  platform::hooks().runAndWait = [&](const QString&, const QStringList&) {
    const std::size_t asksBefore = asks.size();
    modalsDuringWait = modals.size();
    form->BSBTN_Mess->click();
    form->BSBTN_MailWrite->click();
    form->UPFILEEDIT1->trigger();
    form->BSBTN_BBS->click();
    form->eXit1->trigger();
    form->close();
    EXPECT_TRUE(form->isVisible());
    for (std::size_t i = asksBefore; i < asks.size(); ++i) refusals += asks[i].kind == platform::MsgKind::Info;
    // Reading stays usable.
    form->NextMessage_SBTN->click();
    EXPECT_EQ(form->LogMess->Mess->MessNo, 12);
    WriteFile(temp, "body\r\n");
    return true;
  };
  form->BSBTN_Res->click();
  EXPECT_EQ(refusals, 6);
  EXPECT_EQ(modals.size(), modalsDuringWait);  // no dialog opened during the wait
  // The reply names the message it was started on.
  EXPECT_EQ(ReadFile(upFile), CrLf({"ER1", "10", "Y", "body"}) + Tail({}));
  // After the wait the commands work again.
  EXPECT_FALSE(form->EditorWaiting());
  form->BSBTN_MailWrite->click();
  EXPECT_EQ(CountModals("TMailDlg"), 1);
}

TEST_F(ComposeTest, TheBuiltInEditor) {
  StartOnBoard1();
  form->PlParam->Editer = "";
  importAnswer = platform::Yes;
  onWindow = [&](QWidget& w) {
    auto* ed = qobject_cast<TTextEditForm*>(&w);
    ASSERT_NE(ed, nullptr);
    // It opens on the quotation; the user types below it and saves.
    EXPECT_EQ(ed->Editor->toPlainText(), U(">こんにちは\n>よろしく\n"));
    ed->Editor->moveCursor(QTextCursor::End);
    ed->Editor->insertPlainText(U("書いた行\n") + QString(130, QChar(u'長')));
    EXPECT_EQ(ed->LongLines(), std::vector<int>{4});  // 260 bytes: the UP file cuts it
    QAction* save = nullptr;
    for (QAction* a : ed->actions())
      if (a->shortcut() == QKeySequence(QKeySequence::Save)) save = a;
    ASSERT_NE(save, nullptr);
    save->trigger();
    EXPECT_TRUE(ed->close());  // saved: no question
  };
  form->BSBTN_Res->click();
  ASSERT_EQ(windowsWaited, std::vector<QString>{QStringLiteral("TTextEditForm")});
  EXPECT_TRUE(runs.empty());
  std::string longCut;  // 130 double-byte characters cut at byte 255
  for (int i = 0; i < 127; ++i) longCut += J("長");
  longCut += J("長").substr(0, 1);
  EXPECT_EQ(ReadFile(upFile), CrLf({"ER1", "10", "Y", J(">こんにちは"), J(">よろしく"), J("書いた行"), longCut}) +
                                  Tail({}));
}

TEST_F(ComposeTest, TheBuiltInEditorAsksAboutUnsavedChanges) {
  StartOnBoard1();
  form->PlParam->Editer = "";
  onWindow = [&](QWidget& w) {
    auto* ed = static_cast<TTextEditForm*>(&w);
    ed->Editor->insertPlainText(U("絵文字 \U0001F600"));
    // Cancel keeps the window open; Yes saves, but a character CP932
    // cannot hold is refused and nothing is written.
    answers = {platform::Cancel, platform::Yes};
    EXPECT_FALSE(ed->close());
    EXPECT_FALSE(ed->close());
    EXPECT_TRUE(LastError().contains(QStringLiteral(" 1 行目"))) << LastError().toStdString();
    EXPECT_FALSE(Exists(temp));
    ed->Editor->selectAll();  // a byte outside CP932, shown as a character of its own
    ed->Editor->insertPlainText(platform::FromCp932(std::string("\x80") + J("の字")));
    answers = {platform::Yes};
    EXPECT_TRUE(ed->close());
  };
  form->BSBTN_Res->click();
  EXPECT_EQ(ReadFile(upFile), CrLf({"ER1", "10", "Y", "\x80" + J("の字")}) + Tail({}));
}

TEST_F(ComposeTest, Utf8EditorGetsAndGivesUtf8) {
  StartOnBoard1();
  // The script appends UTF-8 to the UTF-8 copy it is handed.
  UseScriptEditor("日本語の本文\n", "UTF-8");
  importAnswer = platform::Yes;
  form->BSBTN_Res->click();
  ASSERT_EQ(runs.size(), 1u);
  EXPECT_TRUE(runs[0].second.last().endsWith(QStringLiteral("PELTO$$$.UTF-8.TXT")));
  EXPECT_EQ(ReadFile(upFile),
            CrLf({"ER1", "10", "Y", J(">こんにちは"), J(">よろしく"), J("日本語の本文")}) + Tail({}));
  EXPECT_FALSE(Exists(temp));
  EXPECT_FALSE(Exists(dir.file("PELTO$$$.UTF-8.TXT")));
}

TEST_F(ComposeTest, Utf8BodyThatCp932CannotHold) {
  StartOnBoard1();
  UseScriptEditor("ok\nsmile \xF0\x9F\x98\x80\n", "UTF-8");
  importAnswer = platform::Yes;
  form->BSBTN_Res->click();
  // The quotation is lines 1 and 2; the smile is on line 4 of the copy.
  const QString error = LastError();
  const std::string kept = dir.file("PELTO$$$.UTF-8-kept-1.TXT");
  EXPECT_TRUE(error.contains(QStringLiteral(" 4 行目"))) << error.toStdString();
  EXPECT_TRUE(error.contains(QString::fromStdString(kept)));
  EXPECT_EQ(Asked(kWrite), 0);
  EXPECT_FALSE(Exists(upFile));
  // What the user wrote is kept; the temporary file holds the quotation.
  EXPECT_EQ(ReadFile(kept), ">こんにちは\r\n>よろしく\r\nok\nsmile \xF0\x9F\x98\x80\n");
  EXPECT_EQ(ReadFile(temp), CrLf({J(">こんにちは"), J(">よろしく")}));
}

TEST_F(ComposeTest, AFailedAppendKeepsTheBodyAndSaysWhere) {
  StartOnBoard1();
  UseScriptEditor(CrLf({"precious"}));
  form->PlParam->NetParam.UpFile = dir.file("no such dir/UP.TXT");
  form->BSBTN_Res->click();
  EXPECT_TRUE(LastError().contains(QString::fromStdString(temp))) << LastError().toStdString();
  EXPECT_EQ(ReadFile(temp), "precious\r\n");
}

// A request to end the program (log-out) while the editor runs answers the
// question "No" on the user's behalf: the body written so far is kept in
// the temporary file for the next compose, not deleted.
TEST_F(ComposeTest, EndingTheProgramDuringTheEditorKeepsTheBody) {
  StartOnBoard1();
  UseScriptEditor(CrLf({"precious"}));
  auto editor = platform::hooks().runAndWait;
  platform::hooks().runAndWait = [editor](const QString& p, const QStringList& a) {
    const bool ran = editor(p, a);
    platform::RequestTermination();
    return ran;
  };
  form->BSBTN_Res->click();
  ASSERT_TRUE(TakeTerminationRequest());
  EXPECT_FALSE(Exists(upFile));
  EXPECT_EQ(ReadFile(temp), "precious\r\n");
}

// The same in the built-in editor: what was typed and not yet saved goes
// to the temporary file rather than being thrown away.
TEST_F(ComposeTest, EndingTheProgramDuringTheBuiltInEditorKeepsTheTypedBody) {
  StartOnBoard1();
  form->PlParam->Editer = "";
  onWindow = [&](QWidget& w) {
    auto* ed = qobject_cast<TTextEditForm*>(&w);
    ASSERT_NE(ed, nullptr);
    ed->Editor->insertPlainText(U("書きかけ\n"));
    platform::RequestTermination();
  };
  form->BSBTN_Res->click();
  ASSERT_TRUE(TakeTerminationRequest());
  EXPECT_FALSE(Exists(upFile));
  EXPECT_EQ(ReadFile(temp), CrLf({J("書きかけ")}));
}

TEST_F(ComposeTest, ABodyNeverSavedIsNotWritten) {
  StartOnBoard1();
  form->PlParam->Editer = "";  // the built-in editor, closed without a word
  form->BSBTN_Res->click();
  EXPECT_EQ(Asked(kWrite), 1);
  EXPECT_TRUE(LastError().contains(QString::fromStdString(temp))) << LastError().toStdString();
  EXPECT_FALSE(Exists(upFile));
}

TEST_F(ComposeTest, AFailedFreePostOpensTheDialogAgainWithItsLines) {
  LogBuilder log = ThreeBoards();
  log.Line("《 気軽な伝言板 》").Line("FP1").Main();
  StartWithLog(log);
  form->BSBTN_FreePost->click();
  form->PlParam->NetParam.UpFile = dir.file("no such dir/UP.TXT");
  std::vector<QString> shown;
  OnDialog<TFreePostDlg>([&](TFreePostDlg& d) {
    shown.push_back(d.Memo1->toPlainText());
    if (shown.size() == 1) {
      d.Edit1->setText(QStringLiteral("line"));
      d.BitBtn1Click();
      return int(QDialog::Accepted);
    }
    return int(QDialog::Rejected);
  });
  form->BSBTN_Res->click();
  EXPECT_EQ(shown, (std::vector<QString>{QString(), QStringLiteral("line\n")}));
  EXPECT_TRUE(LastError().contains(QStringLiteral("no such dir")));
  EXPECT_EQ(upChanged, 0);
}

TEST_F(ComposeTest, EditingTheUpFile) {
  Start();
  form->OnUpFileChanged = [this] { ++upChanged; };
  WriteFile(upFile, CrLf({"EW1", J("題"), "Y", "//", "S"}));

  // As it is, for an editor set to CP932.
  UseScriptEditor(CrLf({J("追記")}), "CP932");
  form->UPFILEEDIT1->trigger();
  const std::string once = CrLf({"EW1", J("題"), "Y", "//", "S", J("追記")});
  EXPECT_EQ(ReadFile(upFile), once);
  EXPECT_EQ(runs.back().second.last(), QString::fromStdString(upFile));
  EXPECT_EQ(Asked(kWrite), 0);
  EXPECT_EQ(upChanged, 1);

  // Through a UTF-8 copy: replaced by the CP932 form when it changed.
  UseScriptEditor("二回目\n", "UTF-8");
  form->UPFILEEDIT1->trigger();
  EXPECT_EQ(ReadFile(upFile), once + CrLf({J("二回目")}));
  EXPECT_EQ(upChanged, 2);

  // Unchanged copy: the UP file is not rewritten.
  UseScriptEditor("", "UTF-8");
  const auto before = std::filesystem::last_write_time(upFile);
  std::filesystem::last_write_time(upFile, before - std::chrono::hours(1));
  form->UPFILEEDIT1->trigger();
  EXPECT_EQ(std::filesystem::last_write_time(upFile), before - std::chrono::hours(1));
  EXPECT_EQ(ReadFile(upFile), once + CrLf({J("二回目")}));

  // A character CP932 cannot hold: the UP file stays, the copy is kept.
  UseScriptEditor("\xF0\x9F\x98\x80\n", "UTF-8");
  form->UPFILEEDIT1->trigger();
  EXPECT_TRUE(LastError().contains(QStringLiteral(" 8 行目"))) << LastError().toStdString();
  EXPECT_EQ(ReadFile(upFile), once + CrLf({J("二回目")}));
  EXPECT_TRUE(Exists(dir.file("PELTOUP$.UTF-8-kept-1.TXT")));

  // The built-in editor with no Editer set.
  form->PlParam->Editer = "";
  onWindow = [](QWidget& w) {
    auto* ed = static_cast<TTextEditForm*>(&w);
    EXPECT_EQ(ed->Editor->document()->blockCount(), 8);  // seven lines and the end of the last
  };
  form->UPFILEEDIT1->trigger();
  EXPECT_EQ(windowsWaited.size(), 1u);
}

}  // namespace
