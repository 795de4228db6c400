// "エクスポート(&E)..." in the window: the dialog's choices reach the core
// export, the file is named through the save dialog, and errors and
// cancelling leave nothing behind.
#include <gtest/gtest.h>

#include <QCheckBox>
#include <QRadioButton>
#include <filesystem>

#include "dialogs/export_dialog.h"
#include "export/log_export.h"
#include "log_builder.h"
#include "mainwin/toolbar_button.h"
#include "text/cp932.h"
#include "window_fixture.h"

namespace {

// Drives the export command of a running window from the dialog to the written file. The fixture's
// modal hook lets a test set the dialog's choices, and the save hook records each request and
// answers with a chosen path. Results are compared with what the core export gives for a
// separately loaded index of the same log. Tests that need a log call Open first, then set the
// answers and trigger the action.
class ExportWindowTest : public WindowFixture {
 protected:
  std::function<void(TExportDlg&)> choose;  // sets the dialog's choices
  std::optional<QString> saveAnswer;
  std::vector<platform::SaveFileRequest> saves;
  std::string log;

  void SetUp() override {
    WindowFixture::SetUp();
    // The handler already installed is copied into fallback before onModal is replaced, so dialogs
    // other than the export one are still answered as before.
    onModal = [this, fallback = onModal](QDialog& d) {
      if (auto* dlg = qobject_cast<TExportDlg*>(&d)) {
        if (!choose) return int(QDialog::Rejected);
        choose(*dlg);
        return int(QDialog::Accepted);
      }
      return fallback(d);
    };
    log = logDir + "/sample.log";
  }

  void Open() {
    Start();
    // Requests are recorded even when the answer is a cancel; an unset saveAnswer becomes the
    // empty string, which stands for a cancelled file dialog.
    platform::hooks().saveFile = [this](const platform::SaveFileRequest& r) {
      saves.push_back(r);
      return saveAnswer.value_or(QString());
    };
    OpenThroughDialog(log);
    // Drops whatever starting and opening asked, so later counts cover the export alone.
    asks.clear();
  }

};

TEST_F(ExportWindowTest, ChoicesReachTheExport) {
  Open();
  // The second board, its second message.
  form->NextBoard_SBTN->click();
  form->SelectItemNo(2);
  ASSERT_EQ(form->LogMess->BoardIndex, 1);
  // Kept as a pointer: the check after each export is on identity, so it also fails if the window
  // reloads its log.
  const logreader::TMessTag* shown = form->LogMess->Mess;
  const int boardNo = form->LogMess->CurBoardNo();
  const std::vector<std::string> memo = form->MemoLines();
  struct Case {
    TExportDlg::Scope scope;
    bool text, crlf;
    const char* ext;
  };
  const Case cases[] = {
      {TExportDlg::Scope::Log, false, false, ".mbox"},
      {TExportDlg::Scope::Board, true, true, ".txt"},
      {TExportDlg::Scope::Message, false, false, ".mbox"},
  };
  int round = 0;
  for (const Case& c : cases) {
    SCOPED_TRACE(round);
    // The rounds write out0, out1 and out2; the mail count at the end reads out2, so the Message
    // case has to stay third.
    const std::string out = dir.file("out" + std::to_string(round++));
    saveAnswer = QString::fromStdString(out);
    choose = [&](TExportDlg& d) {
      (c.scope == TExportDlg::Scope::Log ? d.ScopeLog
       : c.scope == TExportDlg::Scope::Board ? d.ScopeBoard
                                             : d.ScopeMessage)->setChecked(true);
      (c.text ? d.FormatText : d.FormatMbox)->setChecked(true);
      d.CrLf_Chk->setChecked(c.crlf);
    };
    asks.clear();
    saves.clear();
    form->Export1->trigger();
    ASSERT_EQ(saves.size(), 1u);
    EXPECT_EQ(saves[0].path, QString::fromStdString(logDir + "/sample") + QString::fromLatin1(c.ext));
    logexport::Options o;
    o.netNick = "demo";
    o.format = c.text ? logexport::Format::Text : logexport::Format::Mbox;
    o.crlf = c.crlf;
    if (c.scope == TExportDlg::Scope::Board) o.boards = {boardNo};
    // o.message must point into the index being exported, so the shown message is found again here
    // by its position in the second board.
    logreader::TLogMess index;
    index.LoadLog(log);
    if (c.scope == TExportDlg::Scope::Message)
      o.message = &index.Boards[1]->Messes[static_cast<std::size_t>(shown->Index)];
    std::string want;
    const auto r = logexport::ExportLog(index, o, [&](std::string_view s) { want += s; });
    EXPECT_EQ(testsupport::ReadFile(out), want);
    ASSERT_EQ(asks.size(), 1u);
    EXPECT_EQ(asks[0].kind, platform::MsgKind::Info);
    EXPECT_TRUE(asks[0].text.startsWith(QString::number(r.items) + QStringLiteral(" 件をエクスポートしました。")));
    // The window still shows the same message.
    EXPECT_EQ(form->LogMess->Mess, shown);
    EXPECT_EQ(form->MemoLines(), memo);
  }
  // The message export is the one mail shown.
  const std::string one = testsupport::ReadFile(dir.file("out2"));
  // A mail at offset 0 has no newline before it and is counted apart. For "From a\n\nFrom b" this
  // gives 1, and the loop adds 1 for the match at offset 7.
  std::size_t mails = one.rfind("From ", 0) == 0 ? 1 : 0;
  for (std::size_t p = 0; (p = one.find("\nFrom ", p)) != std::string::npos; ++p) ++mails;
  EXPECT_EQ(mails, 1u);
  EXPECT_NE(one.find("\n\n" + text::Cp932ToUtf8(memo[0]) + "\n"), std::string::npos);
}

TEST_F(ExportWindowTest, CancelledOrFailedLeavesNothing) {
  Open();
  choose = nullptr;  // the dialog cancelled: no file dialog
  form->Export1->trigger();
  EXPECT_TRUE(saves.empty());
  // An empty choice function still accepts the dialog with its defaults, unlike a null one, which
  // rejects it.
  choose = [](TExportDlg&) {};
  saveAnswer.reset();  // the file dialog cancelled
  form->Export1->trigger();
  EXPECT_EQ(saves.size(), 1u);
  EXPECT_TRUE(asks.empty());
  // A directory as the output: the error box, nothing written.
  const std::string sub = dir.file("sub");
  std::filesystem::create_directory(sub);
  saveAnswer = QString::fromStdString(sub);
  form->Export1->trigger();
  ASSERT_EQ(asks.size(), 1u);
  EXPECT_EQ(asks[0].kind, platform::MsgKind::Error);
  EXPECT_TRUE(std::filesystem::is_empty(sub));
}

TEST_F(ExportWindowTest, WithoutALogThereIsNothingToExport) {
  // Start is called without Open, so no log is loaded.
  Start();
  form->Export1->trigger();
  ASSERT_EQ(asks.size(), 1u);
  EXPECT_EQ(asks[0].text, QStringLiteral("ログファイルが開かれていません"));
  EXPECT_EQ(CountModals("TExportDlg"), 0);
}

}  // namespace
