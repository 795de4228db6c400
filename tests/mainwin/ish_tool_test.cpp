// The ISH tool against a stand-in library built with the tests: finding and
// holding the library, its states, the check, the command lines it hands to
// the library and the answers it shows; and, when the real library is part
// of the build, a posted file restored from the window byte for byte.
#include <dlfcn.h>
#include <gtest/gtest.h>

#include <QCoreApplication>
#include <QDir>
#include <QGroupBox>
#include <QLabel>
#include <QPushButton>
#include <QRadioButton>
#include <QStyle>
#include <cstdlib>
#include <functional>
#include <sstream>

#include "dialogs/ish_form.h"
#include "ish/ish_library.h"
#include "log_builder.h"
#include "mainwin/toolbar_button.h"
#include "platform/app_setup.h"
#include "window_fixture.h"

namespace {

const char* const kFakeVars[] = {"PELTO_FAKE_ISH_VERSION", "PELTO_FAKE_ISH_RUNNING", "PELTO_FAKE_ISH_CHECK",
                                 "PELTO_FAKE_ISH_RESULT", "PELTO_FAKE_ISH_RECORD"};

// Whether the library at path is loaded in this process now.
bool IsLoaded(const char* path) {
  void* h = dlopen(path, RTLD_NOW | RTLD_NOLOAD);
  if (h) dlclose(h);
  return h != nullptr;
}

class IshToolTest : public WindowFixture {
 protected:
  std::string record;                   // the stand-in's record of calls
  std::function<void(TIshForm&)> tool;  // runs while the tool is shown
  int toolRuns = 0;

  void SetUp() override {
    WindowFixture::SetUp();
    for (const char* v : kFakeVars) unsetenv(v);
    record = dir.file("calls.txt");
    setenv("PELTO_FAKE_ISH_RECORD", record.c_str(), 1);
    ish::LibraryLookup() = {QStringLiteral(PELTO_FAKE_ISH)};
    onModal = [this, fallback = onModal](QDialog& d) {
      if (auto* f = qobject_cast<TIshForm*>(&d)) {
        ++toolRuns;
        if (tool) tool(*f);
        return int(QDialog::Rejected);
      }
      return fallback(d);
    };
  }

  void TearDown() override {
    for (const char* v : kFakeVars) unsetenv(v);
    ish::ResetLibraryLookup();
    WindowFixture::TearDown();
  }

  // The recorded calls of one kind ("check" or "ish"): number and text.
  std::vector<std::pair<unsigned long long, std::string>> Calls(const std::string& kind) const {
    std::vector<std::pair<unsigned long long, std::string>> out;
    if (!testsupport::Exists(record)) return out;
    std::istringstream in(testsupport::ReadFile(record));
    std::string line;
    while (std::getline(in, line)) {
      const auto t1 = line.find('\t');
      const auto t2 = line.find('\t', t1 + 1);
      if (line.substr(0, t1) == kind)
        out.emplace_back(std::stoull(line.substr(t1 + 1, t2 - t1 - 1)), line.substr(t2 + 1));
    }
    return out;
  }

  // Opens the tool on path (CP932) and, while it is shown, selects the
  // radio item (-1: none) and presses "解凍" with the chooser answering dir
  // (nullopt: cancelled). Gives the command line the library got ("" when
  // Ish was not called).
  std::string Unpack(const std::string& path, std::optional<QString> dir, int item) {
    dirAnswer = std::move(dir);
    tool = [item](TIshForm& f) {
      if (item == 0) f.RadioItem0->setChecked(true);
      if (item == 1) f.RadioItem1->setChecked(true);
      f.UnPackBTN->click();
    };
    TIshForm form;
    form.IshOpen(path);
    const auto calls = Calls("ish");
    return calls.empty() ? std::string() : calls.back().second;
  }
};

TEST_F(IshToolTest, UnusableLibraryKeepsTheToolClosed) {
  struct Case {
    const char* what;
    QStringList lookup;
    const char* running;
    const char* label2;
  };
  const Case cases[] = {
      {"missing", {dir.file("none/libpelto-ish.so").c_str()}, "0", "ISH.DLLが読み込めません"},
      {"lacks IshCheckArchive", {PELTO_FAKE_ISH_PARTIAL}, "0", "ISH.DLLが読み込めません"},
      {"busy", {PELTO_FAKE_ISH}, "1", "使用不可です"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    asks.clear();
    toolRuns = 0;
    ish::LibraryLookup() = c.lookup;
    setenv("PELTO_FAKE_ISH_RUNNING", c.running, 1);
    TIshForm form;
    form.IshOpen(testsupport::J("/log/A.LOG"));
    EXPECT_EQ(toolRuns, 0);
    EXPECT_EQ(form.Label2->text(), QString::fromUtf8(c.label2));
    ASSERT_EQ(asks.size(), 1u);
    EXPECT_EQ(asks[0].kind, platform::MsgKind::Plain);
    EXPECT_EQ(asks[0].text, QStringLiteral("ISH機能は使用出来ません。ISH.DLLはある？"));
    EXPECT_EQ(asks[0].buttons, platform::Ok);
    EXPECT_TRUE(Calls("check").empty());
    EXPECT_FALSE(IsLoaded(PELTO_FAKE_ISH));
    EXPECT_FALSE(IsLoaded(PELTO_FAKE_ISH_PARTIAL));
  }
}

TEST_F(IshToolTest, LookupTakesTheFirstCandidateWithAllEntryPoints) {
  ish::LibraryLookup() = {dir.file("none/libpelto-ish.so").c_str(), PELTO_FAKE_ISH_PARTIAL, PELTO_FAKE_ISH};
  ish::IshLibrary lib;
  ASSERT_TRUE(lib.Load());
  EXPECT_EQ(lib.FileName(), QStringLiteral(PELTO_FAKE_ISH));
  EXPECT_FALSE(IsLoaded(PELTO_FAKE_ISH_PARTIAL));
  lib.Unload();
  EXPECT_FALSE(IsLoaded(PELTO_FAKE_ISH));
}

// Beside the executable (build tree, unpacked folder), then the installed
// program's private folder; never a bare name, which the loader would look
// up in the system's library path.
TEST_F(IshToolTest, DefaultLookupIsBesideTheExecutableThenThePrivateFolder) {
  ish::ResetLibraryLookup();
  const QString exeDir = QCoreApplication::applicationDirPath();
  EXPECT_EQ(ish::LibraryLookup(),
            QStringList({exeDir + QStringLiteral("/libpelto-ish.so"),
                         QDir::cleanPath(exeDir + QStringLiteral("/" PELTO_BINDIR_TO_PLUGINDIR "/libpelto-ish.so"))}));
  EXPECT_TRUE(QStringLiteral(PELTO_BINDIR_TO_PLUGINDIR).endsWith(QStringLiteral("/pelto")));
}

TEST_F(IshToolTest, OpensOnTheWindowsLogAndShowsTheCheck) {
  struct Case {
    const char* check;
    const char* version;
    const char* label3;
    bool unpack;
    const char* label2;
  };
  const Case cases[] = {
      {"1", "12", "ISHファイル有り", true, "Ish.DLL Version 0.12"},
      {"0", "40000", "ISHファイル無し", false, "Ish.DLL Version 0.40000"},  // above 32767: as read
  };
  Start();
  const std::string log = WriteLog(
      "posted.log", LogBuilder().Mess(1, 1, "雑談", "PXA01234", "たろう", "ファイル", {"本文"}).Main().Bytes());
  OpenThroughDialog(log);
  for (const Case& c : cases) {
    SCOPED_TRACE(c.check);
    setenv("PELTO_FAKE_ISH_CHECK", c.check, 1);
    setenv("PELTO_FAKE_ISH_VERSION", c.version, 1);
    toolRuns = 0;
    testsupport::WriteFile(record, "");
    tool = [&](TIshForm& f) {
      EXPECT_TRUE(IsLoaded(PELTO_FAKE_ISH));
      EXPECT_TRUE(f.isEnabled());
      EXPECT_EQ(f.Label1->text(), QString::fromStdString(log));
      EXPECT_EQ(f.Label2->text(), QString::fromUtf8(c.label2));
      EXPECT_EQ(f.Label3->text(), QString::fromUtf8(c.label3));
      EXPECT_EQ(f.UnPackBTN->isEnabled(), c.unpack);
      EXPECT_EQ(f.RadioGroup1->isEnabled(), c.unpack);
      EXPECT_TRUE(f.NewFileBTN->isEnabled());
      EXPECT_FALSE(f.RadioItem0->isChecked() || f.RadioItem1->isChecked());
    };
    form->Ish1->trigger();
    EXPECT_EQ(toolRuns, 1);
    EXPECT_EQ(Calls("check"), (std::vector<std::pair<unsigned long long, std::string>>{{1, log}}));
    EXPECT_FALSE(IsLoaded(PELTO_FAKE_ISH));  // unloaded when the tool closed
  }
}

TEST_F(IshToolTest, WithoutALogFileAnotherFileIsPicked) {
  Start();
  tool = [&](TIshForm& f) {
    EXPECT_EQ(f.Label1->text(), QString());
    EXPECT_EQ(f.Label3->text(), QStringLiteral("ISHファイルリスト"));
    EXPECT_FALSE(f.UnPackBTN->isEnabled());
    EXPECT_FALSE(f.RadioGroup1->isEnabled());
    f.NewFileBTN->click();  // cancelled: nothing changes
    EXPECT_EQ(f.Label3->text(), QStringLiteral("ISHファイルリスト"));
    EXPECT_FALSE(f.UnPackBTN->isEnabled());
    // A name CP932 cannot hold: said so, nothing changes.
    fileAnswer = QStringLiteral("/tmp/\U0001F600.txt");
    f.NewFileBTN->click();
    ASSERT_EQ(asks.size(), 1u);
    EXPECT_EQ(asks[0].kind, platform::MsgKind::Error);
    EXPECT_EQ(f.Label1->text(), QString());
    EXPECT_FALSE(f.UnPackBTN->isEnabled());
    fileAnswer = QStringLiteral("/tmp/データ/b.txt");
    f.NewFileBTN->click();
    EXPECT_EQ(f.Label1->text(), QStringLiteral("/tmp/データ/b.txt"));
    EXPECT_EQ(f.Label3->text(), QStringLiteral("ISHファイル有り"));
    EXPECT_TRUE(f.UnPackBTN->isEnabled());
  };
  form->BSBTN_IshUnPack->click();
  EXPECT_EQ(toolRuns, 1);
  ASSERT_EQ(fileRequests.size(), 3u);
  EXPECT_EQ(fileRequests[0].filter, QStringLiteral("ALL|*.*"));
  EXPECT_EQ(Calls("check"),
            (std::vector<std::pair<unsigned long long, std::string>>{{1, testsupport::J("/tmp/データ/b.txt")}}));
}

TEST_F(IshToolTest, CommandLines) {
  const std::string jpath = testsupport::J("/home/山田/ログ 一月/A.LOG");
  struct Case {
    std::string path;
    std::optional<QString> dir;
    int item;
    std::string line;
  };
  const Case cases[] = {
      {"C:\\LOG\\A.LOG", std::nullopt, -1, "/s C:\\LOG\\A.LOG /q"},
      {"C:\\LOG\\A.LOG", QStringLiteral("C:\\OUT"), 0, "/s C:\\LOG\\A.LOG /f=C:\\OUT /a"},
      {"/log/A.LOG", QStringLiteral("/out"), 1, "/s /log/A.LOG /f=/out /q"},
      // spaces and CP932 kept whole, the directory converted to CP932
      {jpath, QStringLiteral("/出力 先"), 0, "/s " + jpath + " /f=" + testsupport::J("/出力 先") + " /a"},
      // exactly 255 bytes still goes
      {"/" + std::string(255 - 7, 'a'), std::nullopt, 1, "/s /" + std::string(255 - 7, 'a') + " /q"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.line);
    EXPECT_EQ(Unpack(c.path, c.dir, c.item), c.line);
  }
}

TEST_F(IshToolTest, TooLongCommandLineIsRefusedNotCut) {
  const std::string path = "/" + std::string(200, 'a');
  EXPECT_EQ(Unpack(path, QString::fromStdString("/" + std::string(60, 'b')), 0), "");
  ASSERT_EQ(asks.size(), 1u);
  EXPECT_EQ(asks[0].kind, platform::MsgKind::Error);
  EXPECT_TRUE(asks[0].text.contains(QStringLiteral("255")));
}

// A path holding what the library reads as a switch would name another
// file or destination (" /a" ending a directory name: the files would go to
// the directory without it), so nothing is unpacked; a blank and a slash
// that are no switch are kept.
TEST_F(IshToolTest, PathThatReadsAsASwitchIsRefused) {
  struct Case {
    std::string path;
    QString dir;
    bool refused;
  };
  const Case cases[] = {
      {"/log/A.LOG", QStringLiteral("/out /a"), true},
      {"/log/A.LOG", QStringLiteral("/out /Q"), true},
      {"/log/A.LOG", QStringLiteral("/out /f=x"), true},
      {"/log /q x/A.LOG", QStringLiteral("/out"), true},
      {"/log /a/A.LOG", QStringLiteral("/out /ab"), false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.path + " " + c.dir.toStdString());
    asks.clear();
    const std::string line = Unpack(c.path, c.dir, 0);
    if (!c.refused) {
      EXPECT_EQ(line, "/s " + c.path + " /f=" + c.dir.toStdString() + " /a");
      continue;
    }
    EXPECT_EQ(line, "");
    ASSERT_EQ(asks.size(), 1u);
    EXPECT_EQ(asks[0].kind, platform::MsgKind::Error);
    EXPECT_TRUE(asks[0].text.contains(QStringLiteral("解凍できません"))) << asks[0].text.toStdString();
  }
}

TEST_F(IshToolTest, AnswersOfTheLibraryAreShownAndTheToolStaysOpen) {
  struct Case {
    const char* result;
    const char* text;
  };
  const Case cases[] = {
      {"0", "解凍しました"},
      {"65535", "エラーが発生しました。code=65535"},
      {"32769", "エラーが発生しました。code=32769"},
      // The user's choices at the overwrite question are no errors.
      {"32774", "解凍を中止しました"},
      {"32773", "既にあるファイルは上書きしませんでした"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.result);
    setenv("PELTO_FAKE_ISH_RESULT", c.result, 1);
    asks.clear();
    testsupport::WriteFile(record, "");
    dirAnswer.reset();
    std::vector<TIshForm*> tools;
    tool = [&](TIshForm& f) {
      tools.push_back(&f);
      f.UnPackBTN->click();
      f.UnPackBTN->click();  // still open: a second unpacking
    };
    TIshForm form;
    form.IshOpen("/log/A.LOG");
    ASSERT_EQ(asks.size(), 2u);
    for (const auto& a : asks) {
      EXPECT_EQ(a.kind, platform::MsgKind::Plain);
      EXPECT_EQ(a.text, QString::fromUtf8(c.text));
      EXPECT_EQ(a.buttons, platform::Ok);
    }
    // The window id handed over finds the tool's dialog again.
    const auto calls = Calls("ish");
    ASSERT_EQ(calls.size(), 2u);
    EXPECT_EQ(QWidget::find(static_cast<WId>(calls[0].first)), tools.at(0));
  }
}

TEST_F(IshToolTest, FixedLayout) {
  TIshForm f;
  EXPECT_EQ(f.size(), QSize(258, 153));
  EXPECT_EQ(f.minimumSize(), f.maximumSize());
  EXPECT_EQ(f.windowTitle(), QStringLiteral("Pelto's Ish Tool"));
  EXPECT_EQ(f.Bevel1->geometry(), QRect(11, 8, 236, 26));
  EXPECT_EQ(f.Label1->pos(), QPoint(27, 15));
  EXPECT_EQ(f.Label3->pos(), QPoint(30, 45));
  EXPECT_EQ(f.Label2->pos(), QPoint(15, 132));
  EXPECT_EQ(f.Label2->text(), QStringLiteral("Ish.DLL"));
  EXPECT_EQ(f.RadioGroup1->geometry(), QRect(12, 69, 154, 60));  // 55 laid out; room for the items
  EXPECT_EQ(f.RadioGroup1->title(), QStringLiteral("解凍方法"));
  EXPECT_EQ(f.RadioItem0->text(), QStringLiteral("上書き確認しない"));
  EXPECT_EQ(f.RadioItem1->text(), QStringLiteral("上書き確認する"));
  EXPECT_EQ(f.UnPackBTN->geometry(), QRect(177, 39, 70, 27));
  EXPECT_EQ(f.UnPackBTN->text(), QStringLiteral("解凍"));
  EXPECT_EQ(f.UnPackBTN->palette().color(QPalette::ButtonText), QColor(0, 0, 128));
  EXPECT_EQ(f.NewFileBTN->geometry(), QRect(177, 66, 70, 27));
  EXPECT_EQ(f.NewFileBTN->text(), QStringLiteral("他ﾌｧｲﾙ"));
  EXPECT_EQ(f.CancelBtn->geometry(), QRect(177, 120, 70, 27));
  EXPECT_EQ(f.CancelBtn->text(), QStringLiteral("閉じる"));
  EXPECT_TRUE(f.CancelBtn->isEnabled());
  EXPECT_EQ(f.OpenDialog1Filter, QStringLiteral("ALL|*.*"));
}

// Shown in the program's interface face, both radio items stand whole
// inside their group, below its title (not across its frame line).
TEST_F(IshToolTest, RadioItemsStandBelowTheGroupTitle) {
  platform::UseInterfaceFont();
  TIshForm f;
  f.show();
  QApplication::processEvents();
  const QRect room = f.RadioGroup1->contentsRect();
  for (QRadioButton* r : {f.RadioItem0, f.RadioItem1}) {
    EXPECT_TRUE(room.contains(r->geometry())) << r->text().toStdString();
    const int indicator = r->style()->pixelMetric(QStyle::PM_ExclusiveIndicatorHeight, nullptr, r);
    EXPECT_GE(r->height(), std::max(r->fontMetrics().height(), indicator)) << r->text().toStdString();
  }
  EXPECT_LE(f.RadioItem0->geometry().bottom(), f.RadioItem1->geometry().top());
  EXPECT_LT(f.RadioGroup1->geometry().bottom(), f.Label2->y());  // the group ends above the library state
  f.hide();
}

#ifdef PELTO_ISH_LIBRARY
// With the real library: a file posted in a message is restored from the
// window into the chosen directory, byte for byte.
TEST_F(IshToolTest, RestoresAPostedFileFromTheWindow) {
  ish::LibraryLookup() = {QStringLiteral(PELTO_ISH_LIBRARY)};
  const std::string encoded = testsupport::ReadFile(std::string(PELTO_TEST_DATA) + "/ish/r62.ish");
  // The encoded lines go into the message body as the host prints them:
  // their bytes unchanged, CR LF after each.
  std::string bytes = LogBuilder().Mess(1, 1, "雑談", "PXA01234", "たろう", "ファイル", {"送ります。"}).Bytes();
  std::istringstream in(encoded);
  for (std::string line; std::getline(in, line);) bytes += line + "\r\n";
  bytes += "MAIN>\r\n";
  Start();
  const std::string path = WriteLog("posted.log", bytes);
  OpenThroughDialog(path);
  const std::string out = dir.file("out");
  std::filesystem::create_directories(out);
  dirAnswer = QString::fromStdString(out);
  tool = [&](TIshForm& f) {
    EXPECT_EQ(f.Label3->text(), QStringLiteral("ISHファイル有り"));
    f.RadioItem0->setChecked(true);
    f.UnPackBTN->click();
  };
  asks.clear();
  form->BSBTN_IshUnPack->click();
  EXPECT_EQ(toolRuns, 1);
  ASSERT_FALSE(asks.empty());
  // The result, then each file restored with its path and size.
  const QString restored = QStringLiteral("解凍しました\n\n解凍したファイル:\n  ") + QString::fromStdString(out) +
                           QStringLiteral("/r62.bin（62バイト）");
  EXPECT_EQ(asks.back().text, restored);
  ASSERT_TRUE(testsupport::Exists(out + "/r62.bin"));
  EXPECT_EQ(testsupport::ReadFile(out + "/r62.bin"),
            testsupport::ReadFile(std::string(PELTO_TEST_DATA) + "/ish/r62.bin"));

  // No item chosen (" /q") and the file there: the library asks through the
  // program's question; No leaves the file and Cancel stops (both the
  // user's choice, said as such, with the file and why it was not
  // restored), Yes overwrites it.
  testsupport::WriteFile(out + "/r62.bin", "old");
  tool = [&](TIshForm& f) { f.UnPackBTN->click(); };
  for (int answer : {int(platform::No), int(platform::Cancel), int(platform::Yes)}) {
    asks.clear();
    answers = {answer};
    form->BSBTN_IshUnPack->click();
    ASSERT_GE(asks.size(), 2u);
    EXPECT_EQ(asks[0].kind, platform::MsgKind::Confirm);
    EXPECT_TRUE(asks[0].text.contains(QStringLiteral("r62.bin")));
    EXPECT_EQ(asks[0].buttons, platform::Yes | platform::No | platform::Cancel);
    if (answer == platform::No) {
      EXPECT_EQ(asks.back().text, QStringLiteral("既にあるファイルは上書きしませんでした\n\n解凍しなかったファイル:\n"
                                                 "  r62.bin: 同じ名前のファイルがあるため上書きしませんでした"));
      EXPECT_EQ(testsupport::ReadFile(out + "/r62.bin"), "old");
    } else if (answer == platform::Cancel) {
      EXPECT_EQ(asks.back().text,
                QStringLiteral("解凍を中止しました\n\n解凍しなかったファイル:\n  r62.bin: 中止しました"));
      EXPECT_EQ(testsupport::ReadFile(out + "/r62.bin"), "old");
    } else {
      EXPECT_EQ(asks.back().text, restored);
      EXPECT_EQ(testsupport::ReadFile(out + "/r62.bin"),
                testsupport::ReadFile(std::string(PELTO_TEST_DATA) + "/ish/r62.bin"));
    }
  }
}

// With the real library: a log with a good file and a damaged one (three
// rows of a block lost), unpacked beside the log: an error, and the list
// says which file was restored where and which was not, and why.
TEST_F(IshToolTest, ListsTheRestoredAndTheFailedFilesOfARun) {
  ish::LibraryLookup() = {QStringLiteral(PELTO_ISH_LIBRARY)};
  const std::string dirPath = dir.file("logs");
  std::filesystem::create_directories(dirPath);
  const std::string log = dirPath + "/two.log";
  testsupport::WriteFile(log, testsupport::ReadFile(std::string(PELTO_TEST_DATA) + "/ish/r62.ish") +
                                  testsupport::ReadFile(std::string(PELTO_TEST_DATA) + "/ish-samples/ecc/three.ish"));
  asks.clear();
  EXPECT_EQ(Unpack(log, std::nullopt, 0), "");  // the real library records no calls
  ASSERT_EQ(asks.size(), 1u);
  EXPECT_EQ(asks[0].text, QStringLiteral("エラーが発生しました。code=32770\n\n解凍したファイル:\n  ") +
                              QString::fromStdString(dirPath) +
                              QStringLiteral("/r62.bin（62バイト）\n\n解凍しなかったファイル:\n"
                                             "  r4000.bin: データが欠けているか壊れていて復元できません"));
  EXPECT_TRUE(testsupport::Exists(dirPath + "/r62.bin"));
  EXPECT_FALSE(testsupport::Exists(dirPath + "/r4000.bin"));
}
#endif

}  // namespace
