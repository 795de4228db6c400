// Discarded bodies from the window: a declined body is kept, listed under
// "破棄した本文(&D)..." and taken back as the body of a new compose of its
// kind; so is the body an ended session saved.
#include <gtest/gtest.h>

#include <QAction>
#include <QRegularExpression>
#include <QTimer>
#include <QTreeWidget>
#include <filesystem>

#include "dialogs/drafts_dialog.h"
#include "log_builder.h"
#include "mainwin/toolbar_button.h"
#include "outgoing/drafts.h"
#include "platform/termination.h"
#include "settings/settings_location.h"
#include "window_fixture.h"

namespace {

using namespace testsupport;  // CrLf, Exists, J, ReadFile, WriteFile

const QString kWrite = QStringLiteral("書き込みますか？");
const QString kImport = QStringLiteral("表示中のメッセージを取り込みますか？");

class DraftsWindowTest : public WindowFixture {
 protected:
  int writeAnswer = platform::No;
  std::string drafts;
  std::string lines;  // what the script editor appends

  void SetUp() override {
    WindowFixture::SetUp();
    RunProgramsForReal();
    answerAsk = [this](const platform::AskRequest& r) {
      if (r.text == kWrite) return writeAnswer;
      return (r.buttons & platform::No) ? int(platform::No) : int(platform::Ok);
    };
    drafts = dir.file("drafts/");
    lines = dir.file("lines.txt");
  }
  // Board 1, message 10 shown; the script editor appends `appended`.
  void StartOnMessage(std::string_view appended) {
    Start();
    form->show();
    LogBuilder b;
    b.Main();
    b.Mess(10, 1, "雑談", "PXA00002", "花子", "はじめまして", {"こんにちは", "."});
    b.Main();
    OpenThroughDialog(WriteLog("one.log", b.Bytes()));
    ASSERT_EQ(form->LogMess->Mess->MessNo, 10);
    WriteFile(lines, appended);
    form->PlParam->Editer = "\"" + std::string(PELTO_TEST_DATA) + "/fake_editor.sh\" \"" + lines + "\"";
    form->PlParam->EditerCharset = "CP932";
  }
  int Asked(const QString& text) const {
    int n = 0;
    for (const auto& a : asks) n += a.text == text;
    return n;
  }
};

TEST_F(DraftsWindowTest, ADeclinedReplyIsKeptAndTakenBack) {
  StartOnMessage(CrLf({J("大事な返事")}));
  form->BSBTN_Res->click();
  EXPECT_EQ(Asked(kWrite), 1);
  EXPECT_FALSE(Exists(form->TempFile));
  EXPECT_FALSE(Exists(upFile));
  ASSERT_EQ(outgoing::ListDrafts(drafts).size(), 1u);

  // Listed with its date, kind and first line; opened, it is the body of a
  // reply to the same message: no import question, the editor opens on it.
  QStringList row;
  onModal = [&](QDialog& d) {
    auto* dlg = qobject_cast<TDraftsDlg*>(&d);
    if (!dlg) return int(QDialog::Rejected);
    EXPECT_EQ(dlg->DraftList->topLevelItemCount(), 1);
    for (int c = 0; c < 3; ++c) row << dlg->DraftList->topLevelItem(0)->text(c);
    return int(QDialog::Accepted);
  };
  asks.clear();
  writeAnswer = platform::Yes;
  WriteFile(lines, CrLf({J("書き足し")}));
  form->Drafts1->trigger();
  ASSERT_EQ(row.size(), 3);
  EXPECT_TRUE(QRegularExpression(QStringLiteral("^\\d{4}/\\d\\d/\\d\\d \\d\\d:\\d\\d:\\d\\d$")).match(row[0]).hasMatch())
      << row[0].toStdString();
  EXPECT_EQ(row[1], QStringLiteral("レス (会議室 1 の 10)"));
  EXPECT_EQ(row[2], QStringLiteral("大事な返事"));
  EXPECT_EQ(Asked(kImport), 0);
  EXPECT_EQ(ReadFile(upFile), CrLf({"ER1", "10", "Y", J("大事な返事"), J("書き足し"), "//", "S"}));
  EXPECT_TRUE(outgoing::ListDrafts(drafts).empty());
}

// A new message and a mail come back through their own dialog; what the
// temporary file held before is kept among the drafts too.
TEST_F(DraftsWindowTest, ANewMessageOrAMailComesBackThroughItsDialog) {
  StartOnMessage("");
  const std::pair<const char*, const char*> kinds[] = {{"mess", "TNewMessDlg"}, {"mail", "TMailDlg"}};
  for (const auto& [kind, dialog] : kinds) {
    WriteFile(form->TempFile, "draft body\r\n");
    outgoing::DiscardTempFile(form->TempFile, drafts, kind);
    WriteFile(form->TempFile, "left over\r\n");
    modals.clear();
    asks.clear();
    onModal = [](QDialog& d) {
      return qobject_cast<TDraftsDlg*>(&d) ? int(QDialog::Accepted) : int(QDialog::Rejected);
    };
    form->Drafts1->trigger();
    ASSERT_EQ(modals.size(), 2u) << kind;
    EXPECT_EQ(modals[1].className, QString::fromLatin1(dialog));
    EXPECT_EQ(Asked(kImport), 0);
    // The dialog was cancelled: the body waits in the temporary file.
    EXPECT_EQ(ReadFile(form->TempFile), "draft body\r\n");
    const std::vector<outgoing::TDraft> list = outgoing::ListDrafts(drafts);
    ASSERT_FALSE(list.empty());
    EXPECT_EQ(list[0].firstLine, "left over");
    for (const auto& d : list) std::remove(d.path.c_str());
  }
  // No drafts: said, with where they would be; no dialog.
  modals.clear();
  asks.clear();
  form->Drafts1->trigger();
  EXPECT_TRUE(modals.empty());
  ASSERT_EQ(asks.size(), 1u);
  EXPECT_TRUE(asks[0].text.contains(QString::fromStdString(drafts))) << asks[0].text.toStdString();
}

// Told to end while the editor runs: the body stays in the temporary file
// for the next compose and a copy is among the drafts.
TEST_F(DraftsWindowTest, TheBodyOfAnEndedSessionIsAmongTheDrafts) {
  StartOnMessage(CrLf({J("書きかけ")}));
  afterRun = [] { platform::RequestTermination(); };
  form->BSBTN_Res->click();
  afterRun = nullptr;
  ASSERT_TRUE(platform::TerminationRequested());
  platform::ResetTermination();
  QTimer::singleShot(0, qApp, [] { QCoreApplication::exit(0); });
  QCoreApplication::exec();
  EXPECT_EQ(ReadFile(form->TempFile), CrLf({J("書きかけ")}));
  const std::vector<outgoing::TDraft> list = outgoing::ListDrafts(drafts);
  ASSERT_EQ(list.size(), 1u);
  EXPECT_EQ(list[0].kind, "res-1-10");
  EXPECT_EQ(ReadFile(list[0].path), CrLf({J("書きかけ")}));
  EXPECT_FALSE(Exists(upFile));
}

// A settings directory whose name is not ASCII (but CP932 can hold it):
// the discarded body goes to "drafts/" beside the settings file, named as
// the file system names that directory.
TEST_F(DraftsWindowTest, DraftsStandBesideASettingsFileInANonAsciiDirectory) {
  const std::string config = dir.file("設定 ぺると");
  std::filesystem::create_directories(config);
  writeIni = false;
  WriteFile(config + "/pelto.INI", IniText());
  settings::SetSettingsFileOverride(config + "/pelto.INI");
  StartOnMessage(CrLf({J("大事な返事")}));
  form->BSBTN_Res->click();
  EXPECT_EQ(Asked(kWrite), 1);
  Stop();
  settings::SetSettingsFileOverride("");
  std::vector<std::string> kept;
  for (const auto& e : std::filesystem::directory_iterator(config + "/drafts")) kept.push_back(e.path().string());
  ASSERT_EQ(kept.size(), 1u);
  EXPECT_NE(ReadFile(kept[0]).find(J("大事な返事")), std::string::npos);
  EXPECT_FALSE(std::filesystem::exists(drafts));
}

}  // namespace
