// The UP file edit and the compose question with outside editors that go
// wrong: scripts in the test tree stand in for the editor, run for real.
#include <gtest/gtest.h>
#include <unistd.h>

#include <QAction>
#include <QPlainTextEdit>
#include <algorithm>
#include <filesystem>
#include <optional>

#include "dialogs/text_editor_window.h"
#include "mainwin/toolbar_button.h"
#include "outgoing/drafts.h"
#include "outgoing/up_writer.h"
#include "text/cp932.h"
#include "window_fixture.h"

namespace {

using namespace testsupport;  // CrLf, Exists, J, ReadFile, WriteFile

class UpFileEditTest : public WindowFixture {
 protected:
  std::string queued = CrLf({"EW1", J("題名"), "Y", J("本文の一行目"), J("本文の二行目"), "//", "S"}) +
                       CrLf({"ER1", "10", "Y", J("返事"), "//", "S"});

  void SetUp() override {
    WindowFixture::SetUp();
    RunProgramsForReal();
  }
  void StartWithQueue() {
    Start();
    WriteFile(upFile, queued);
  }
  void UseEditor(const std::string& script, const std::string& arg, const std::string& charset) {
    form->PlParam->Editer = "\"" + std::string(PELTO_TEST_DATA) + "/" + script + "\" \"" + arg + "\"";
    form->PlParam->EditerCharset = charset;
  }
  // A UTF-8 edit that appends a line and cannot come back: no file may
  // grow past 16 bytes while it does.
  void RefusedEdit() {
    const std::string lines = dir.file("lines.txt");
    WriteFile(lines, "追記\n");
    UseEditor("fake_editor.sh", lines, "UTF-8");
    std::optional<testsupport::FileSizeLimit> limit;
    afterRun = [&] { limit.emplace(16); };
    form->UPFILEEDIT1->trigger();
    limit.reset();
    afterRun = nullptr;
  }
  const AskRecord* Asked(const QString& text) const {
    for (const AskRecord& a : asks)
      if (a.text == text) return &a;
    return nullptr;
  }
  // The path named after "このファイルに残してあります: " in the error.
  static std::string KeptNamed(const QString& error) {
    const QString mark = QStringLiteral("このファイルに残してあります: ");
    const int at = error.indexOf(mark);
    if (at < 0) return {};
    return error.mid(at + mark.size()).section(QChar(u'\n'), 0, 0).toStdString();
  }
};

const QString kEmptying = QStringLiteral("送信待ちの記録をすべて削除しますか？");

// An editor that dies by a signal or exits with a failure changes nothing,
// whether it edits the UP file itself (CP932) or a UTF-8 copy; what it left
// is kept under the name the error gives, and the error says how it ended.
TEST_F(UpFileEditTest, AFailingEditorChangesNothing) {
  struct Case {
    const char* mode;
    const char* charset;
    const char* how;
  };
  const Case cases[] = {
      {"segv", "CP932", "シグナル 11 (SIGSEGV) で異常終了"},
      {"segv", "UTF-8", "シグナル 11 (SIGSEGV) で異常終了"},
      {"fail", "CP932", "終了コード 1 で終了"},
      {"fail", "UTF-8", "終了コード 1 で終了"},
  };
  StartWithQueue();
  for (const Case& c : cases) {
    const std::string label = std::string(c.mode) + " " + c.charset;
    asks.clear();
    UseEditor("failing_editor.sh", c.mode, c.charset);
    form->UPFILEEDIT1->trigger();
    EXPECT_EQ(ReadFile(upFile), queued) << label;
    const QString error = LastErrorText();
    EXPECT_TRUE(error.contains(QString::fromUtf8(c.how))) << label << ": " << error.toStdString();
    EXPECT_TRUE(error.contains(QStringLiteral("UP ファイルは元のままです"))) << label;
    const std::string kept = KeptNamed(error);
    ASSERT_FALSE(kept.empty()) << label << ": " << error.toStdString();
    // What the editor left: the first 10 bytes of what it was given, or
    // nothing.
    const std::string given = std::string(c.charset) == "UTF-8" ? text::Cp932ToUtf8(queued) : queued;
    const std::string left = std::string(c.mode) == "segv" ? given.substr(0, 10) : "";
    EXPECT_EQ(ReadFile(kept), left) << label;
    std::filesystem::remove(kept);
  }
}

// An edit that empties a non-empty UP file asks first; Return keeps it.
TEST_F(UpFileEditTest, EmptyingTheUpFileAsksFirst) {
  for (const char* charset : {"CP932", "UTF-8"}) {
    for (int answer : {int(platform::No), int(platform::Yes)}) {
      StartWithQueue();
      asks.clear();
      UseEditor("failing_editor.sh", "empty", charset);
      answers = {answer};
      form->UPFILEEDIT1->trigger();
      const AskRecord* q = Asked(kEmptying);
      ASSERT_NE(q, nullptr) << charset;
      EXPECT_EQ(q->defaultButton, int(platform::No));
      EXPECT_EQ(ReadFile(upFile), answer == platform::No ? queued : "") << charset;
      EXPECT_TRUE(LastErrorText().isEmpty()) << LastErrorText().toStdString();
    }
  }
  // An empty UP file emptied again: nothing to ask.
  asks.clear();
  WriteFile(upFile, "");
  form->UPFILEEDIT1->trigger();
  EXPECT_EQ(Asked(kEmptying), nullptr);
}

// A UP file that is a link (into another folder) stays a link: the file it
// points to gets the edit, also when a failed editor is put right.
TEST_F(UpFileEditTest, AUpFileThatIsALinkStaysALink) {
  Start();
  const std::string other = dir.file("terminal");
  std::filesystem::create_directories(other);
  const std::string target = other + "/UP.TXT";
  WriteFile(target, queued);
  ASSERT_EQ(::symlink(target.c_str(), upFile.c_str()), 0);
  const std::string lines = dir.file("lines.txt");
  WriteFile(lines, "追記\n");
  UseEditor("fake_editor.sh", lines, "UTF-8");
  form->UPFILEEDIT1->trigger();
  EXPECT_TRUE(std::filesystem::is_symlink(upFile));
  EXPECT_EQ(ReadFile(target), queued + CrLf({J("追記")}));

  UseEditor("failing_editor.sh", "segv", "CP932");
  form->UPFILEEDIT1->trigger();
  EXPECT_TRUE(std::filesystem::is_symlink(upFile));
  EXPECT_EQ(ReadFile(target), queued + CrLf({J("追記")}));
  // No temporary file of a replacement is left in either folder.
  for (const std::string& d : {dir.path(), other})
    for (const auto& e : std::filesystem::directory_iterator(d))
      EXPECT_EQ(e.path().filename().string().rfind(".pelto-save.", 0), std::string::npos) << e.path();
}

// An edit that cannot replace the UP file (the file system refuses, or a
// record was appended meanwhile) keeps the edited copy under a name the
// error gives; the next edit says so and offers it.
TEST_F(UpFileEditTest, ARefusedEditIsKeptAndOfferedNextTime) {
  StartWithQueue();
  RefusedEdit();
  EXPECT_EQ(ReadFile(upFile), queued);
  const QString error = LastErrorText();
  const std::string kept = KeptNamed(error);
  ASSERT_FALSE(kept.empty()) << error.toStdString();
  EXPECT_TRUE(error.contains(QString::fromStdString(upFile))) << error.toStdString();
  EXPECT_EQ(ReadFile(kept), text::Cp932ToUtf8(queued) + "追記\n");

  // A record appended by another copy while this edit runs: the UP file is
  // not replaced (the record would be lost), the edit is kept again.
  asks.clear();
  answers = {platform::No};  // not the kept edit
  afterRun = [&] { outgoing::AppendFreePost(upFile, {"meanwhile"}); };
  form->UPFILEEDIT1->trigger();
  afterRun = nullptr;
  ASSERT_FALSE(asks.empty());
  EXPECT_EQ(asks[0].kind, platform::MsgKind::Confirm);
  EXPECT_TRUE(asks[0].text.contains(QString::fromStdString(kept))) << asks[0].text.toStdString();
  const std::string withRecord = queued + CrLf({"P@", "meanwhile", "//"});
  EXPECT_EQ(ReadFile(upFile), withRecord);
  const std::string keptAgain = KeptNamed(LastErrorText());
  ASSERT_FALSE(keptAgain.empty()) << LastErrorText().toStdString();
  EXPECT_NE(keptAgain, kept);
  std::filesystem::remove(keptAgain);

  // The next edit offers the kept one; taken, the editor opens on it and
  // what it saves replaces the UP file; the kept copy is then gone.
  asks.clear();
  answers = {platform::Yes};
  form->UPFILEEDIT1->trigger();
  EXPECT_TRUE(LastErrorText().isEmpty()) << LastErrorText().toStdString();
  EXPECT_EQ(ReadFile(upFile), queued + CrLf({J("追記"), J("追記")}));
  EXPECT_FALSE(Exists(kept));
  // Nothing is offered any more.
  asks.clear();
  UseEditor("fake_editor.sh", dir.file("none.txt"), "UTF-8");
  WriteFile(dir.file("none.txt"), "");
  form->UPFILEEDIT1->trigger();
  EXPECT_TRUE(asks.empty());
}

// A kept edit taken and closed without a save changes nothing, with either
// kind of editor: the UP file stays as it is and the kept edit is offered
// again.
TEST_F(UpFileEditTest, AKeptEditOpenedAndNotSavedChangesNothing) {
  StartWithQueue();
  RefusedEdit();
  const std::string kept = KeptNamed(LastErrorText());
  ASSERT_FALSE(kept.empty()) << LastErrorText().toStdString();
  WriteFile(dir.file("none.txt"), "");
  for (const char* charset : {"UTF-8", "CP932"}) {
    asks.clear();
    answers = {platform::Yes};  // the kept edit
    UseEditor("fake_editor.sh", dir.file("none.txt"), charset);
    form->UPFILEEDIT1->trigger();
    ASSERT_FALSE(asks.empty()) << charset;
    EXPECT_TRUE(asks[0].text.contains(QString::fromStdString(kept))) << charset;
    EXPECT_EQ(ReadFile(upFile), queued) << charset;
    EXPECT_TRUE(Exists(kept)) << charset;
  }
}

// Pelto's own editor on the UP file: a save that empties it asks first, and
// a save is refused when a record was appended since the editor opened.
TEST_F(UpFileEditTest, OwnEditorAsksBeforeEmptyingAndKeepsAppendedRecords) {
  StartWithQueue();
  form->PlParam->Editer = "";
  std::vector<bool> saved;
  onWindow = [&](QWidget& w) {
    auto* ed = qobject_cast<TTextEditForm*>(&w);
    ASSERT_NE(ed, nullptr);
    ed->Editor->clear();
    answers = {platform::No};
    saved.push_back(ed->Save());
    answers = {platform::Yes};
    saved.push_back(ed->Save());
    ed->Editor->setPlainText(QStringLiteral("P@\nnew\n//"));
    outgoing::AppendFreePost(upFile, {"meanwhile"});
    saved.push_back(ed->Save());
  };
  form->UPFILEEDIT1->trigger();
  EXPECT_EQ(saved, (std::vector<bool>{false, true, false}));
  EXPECT_NE(Asked(kEmptying), nullptr);
  EXPECT_EQ(ReadFile(upFile), CrLf({"P@", "meanwhile", "//"}));
}

// A compose after an editor that failed: the question says how it ended
// and that the body may be cut short; Return answers No.
TEST_F(UpFileEditTest, TheComposeQuestionSaysHowTheEditorEnded) {
  Start();
  for (const char* charset : {"CP932", "UTF-8"}) {
    asks.clear();
    WriteFile(form->TempFile, CrLf({"a body longer than ten bytes"}));
    UseEditor("failing_editor.sh", "segv", charset);
    onModal = [](QDialog&) { return int(QDialog::Accepted); };
    form->BSBTN_MailWrite->click();
    const AskRecord* q = nullptr;
    for (const AskRecord& a : asks)
      if (a.text.endsWith(QStringLiteral("書き込みますか？"))) q = &a;
    ASSERT_NE(q, nullptr) << charset;
    EXPECT_TRUE(q->text.startsWith(QStringLiteral("エディターはシグナル 11 (SIGSEGV) で異常終了しました。"))) << q->text.toStdString();
    EXPECT_TRUE(q->text.contains(QStringLiteral("途中まで")));
    EXPECT_EQ(q->defaultButton, int(platform::No));
    // Answered No: the cut body and the body as it was before the editor
    // are both among the discarded ones.
    std::vector<std::string> kept;
    for (const outgoing::TDraft& d : outgoing::ListDrafts(dir.file("drafts/"))) {
      kept.push_back(ReadFile(d.path));
      std::remove(d.path.c_str());
    }
    const std::string full = CrLf({"a body longer than ten bytes"});
    std::sort(kept.begin(), kept.end());
    // (The UTF-8 copy comes back with a line end.)
    const std::string cut = full.substr(0, 10) + (std::string(charset) == "UTF-8" ? "\r\n" : "");
    EXPECT_EQ(kept, (std::vector<std::string>{cut, full})) << charset;
  }
  // An editor that ends well gets the plain question.
  asks.clear();
  WriteFile(dir.file("lines.txt"), "");
  UseEditor("fake_editor.sh", dir.file("lines.txt"), "CP932");
  onModal = [](QDialog&) { return int(QDialog::Accepted); };
  form->BSBTN_MailWrite->click();
  EXPECT_NE(Asked(QStringLiteral("書き込みますか？")), nullptr);
}

}  // namespace
