// The network profile editor on small settings files: what it shows, what
// "登録" and "削除" write (compared byte for byte), and what it refuses.
#include <gtest/gtest.h>

#include <QApplication>
#include <QCheckBox>
#include <QComboBox>
#include <QLabel>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QTabBar>
#include <deque>
#include <filesystem>

#include "dialogs/profile_editor.h"
#include "platform/app_setup.h"
#include "platform/platform.h"
#include "settings/ini_file.h"
#include "settings/settings_location.h"
#include "test_support.h"
#include "text/errors.h"

using testsupport::CrLf;
using testsupport::J;

namespace {

// A small settings file with one network, one signature line and one list that belongs to the
// network. Tests that add a network cut it at "[NET1]", the end of "BBSList", to build the bytes
// they expect. The search does not stop at "[NET1_IDList]", whose name goes on after "NET1".
const std::string kOneNet = CrLf({"[PLT]", "OpenNet=1", "[BBSList]", "NET1=One", "[NET1]", "LogDir=/logs/one",
                                  "LogFile=*.log", "UpFile=/up/one.txt", "INYOU=>", "SigText1=\"-- one\"",
                                  "SigNames=1", "[NET1_IDList]", "a1=Ann"});

// Types text at the cursor, one character at a time, as a keyboard would.
void Type(QLineEdit* box, const QString& s) {
  // Gives the box the focus first, so a later check that the focus is on some box tells where the
  // editor moved it.
  box->setFocus();
  // Goes by code points, not by UTF-16 units, so an emoji is inserted in one piece and not as two
  // halves.
  for (char32_t c : s.toUcs4()) box->insert(QString::fromUcs4(&c, 1));
}

// Replaces the box's text as a user would (select all, type).
void Retype(QLineEdit* box, const QString& s) {
  // Deletes and inserts like a user's edits, where setText() would replace the text in one step.
  // With an empty string the box is simply left empty.
  box->selectAll();
  box->del();
  Type(box, s);
}

// Runs TBBSEDitForm without a user. Run() builds an editor and executes it; the runModal hook
// shows it and calls the test's `user` function, which types and clicks. Questions the editor asks
// meanwhile go to the ask hook, which records them in `asks` and replies from `answers`, and
// errors its guard catches go to `errors`. Afterwards the tests compare these records and the
// bytes of the settings file with what they expect.
class ProfileEditorTest : public ::testing::Test {
 protected:
  testsupport::TempDir dir;
  std::string ini;
  std::deque<int> answers;                 // to the questions, in order; then Ok
  std::vector<platform::AskRequest> asks;  // what was asked
  std::vector<std::string> errors;         // what the guard showed
  // What the user does while the editor is shown.
  std::function<void(TBBSEDitForm&)> user = [](TBBSEDitForm&) {};

  void SetUp() override {
    settings::SetExecutablePath(dir.file("pelto"));
    ini = dir.file("pelto.INI");
    platform::hooks().ask = [this](const platform::AskRequest& r) {
      asks.push_back(r);
      // A question the test did not prepare for is answered with Ok and still recorded, so the
      // count of `asks` gives it away.
      if (answers.empty()) return int(platform::Ok);
      int a = answers.front();
      answers.pop_front();
      return a;
    };
    platform::hooks().runModal = [this](QDialog& d) {
      // There is no modal loop here: `user` runs straight through while the window is shown. The
      // checks on visibility and focus need it shown.
      d.show();
      user(static_cast<TBBSEDitForm&>(d));
      // If `user` leaves the editor open, the result is still Rejected and Run() returns false.
      // Tests that merely look at the editor therefore expect false.
      int r = d.result();
      d.hide();
      return r;
    };
  }
  void TearDown() override {
    platform::ResetHooks();
    // The path is shared by the whole program, so it must not point into a removed directory when
    // the next test starts.
    settings::SetExecutablePath("");
    EXPECT_TRUE(QApplication::topLevelWidgets().isEmpty());
  }

  bool Run() {
    // The second argument wraps the editor's actions. A PeltoError thrown in one ends here as a
    // recorded message and does not pass through Qt's event code; other exceptions are not caught.
    TBBSEDitForm editor(nullptr, [this](const std::function<void()>& f) {
      try {
        f();
      } catch (const text::PeltoError& e) {
        errors.push_back(e.Message());
      }
    });
    return editor.Execute();
  }
  std::string IniBytes() const { return testsupport::ReadFile(ini); }
};

// The boxes of the editor in table order.
std::vector<QString> Boxes(const TBBSEDitForm& f) {
  return {f.BBSNIC_TXT->text(), f.BBSNAME_TXT->text(),    f.LOGDIR->text(),
          f.LOGFILE->text(),    f.UPFILENAME_TXT->text(), f.INYOU_TXT->text()};
}

std::vector<QString> Tabs(const TBBSEDitForm& f) {
  std::vector<QString> t;
  for (int i = 0; i < f.TabSet1->count(); ++i) t.push_back(f.TabSet1->tabText(i));
  return t;
}

// In the program's interface face every label of a box's row ends before
// the box, which would otherwise cover the end of its text.
TEST_F(ProfileEditorTest, LabelsEndBeforeTheirBoxes) {
  // Set before Run() builds the editor, so its widgets are made and measured in this face.
  platform::UseInterfaceFont();
  testsupport::WriteFile(ini, kOneNet);
  user = [](TBBSEDitForm& f) {
    const std::pair<QLabel*, QWidget*> rows[] = {{f.Label1, f.BBSNIC_TXT}, {f.Label2, f.BBSNAME_TXT},
                                                 {f.Label3, f.LOGDIR},     {f.Label4, f.LOGFILE},
                                                 {f.Label6, f.INYOU_TXT}};
    // Measures where the text ends and not where the label ends, since a label may be wider than
    // its text.
    for (const auto& [label, box] : rows)
      EXPECT_LE(label->x() + label->fontMetrics().horizontalAdvance(label->text()), box->x())
          << label->text().toStdString();
  };
  EXPECT_FALSE(Run());
}

// In the program's interface face every tab's label stands whole in its
// tab, the tabs whole in the bar, the bar below the buttons.
TEST_F(ProfileEditorTest, TabLabelsStandWhole) {
  platform::UseInterfaceFont();
  testsupport::WriteFile(ini, kOneNet);
  user = [](TBBSEDitForm& f) {
    QTabBar* bar = f.TabSet1;
    // One tab for NET1 and one for "新規登録".
    ASSERT_EQ(bar->count(), 2);
    const QFontMetrics fm = bar->fontMetrics();
    for (int i = 0; i < bar->count(); ++i) {
      const QRect tab = bar->tabRect(i);
      EXPECT_TRUE(bar->rect().contains(tab)) << i;
      EXPECT_GE(tab.height(), fm.height()) << i;
      EXPECT_LE(fm.horizontalAdvance(bar->tabText(i)), tab.width()) << i;
    }
    EXPECT_GE(bar->height(), bar->sizeHint().height());
    // QRect::bottom() is y + height - 1, so the bar reaches exactly to the window's lower edge.
    EXPECT_EQ(bar->geometry().bottom(), f.height() - 1);
    EXPECT_GT(bar->y(), f.OKBtn->geometry().bottom());
  };
  EXPECT_FALSE(Run());
}

TEST_F(ProfileEditorTest, FixedLayout) {
  testsupport::WriteFile(ini, kOneNet);
  user = [](TBBSEDitForm& f) {
    EXPECT_EQ(f.windowTitle(), QStringLiteral("Pelto BBS Config"));
    // Taller than laid out by what the tab bar needs more than 21 pixels.
    const int bar = std::max(21, f.TabSet1->sizeHint().height());
    EXPECT_EQ(f.size(), QSize(397, 324 - 21 + bar));
    EXPECT_EQ(f.minimumSize(), f.maximumSize());
    EXPECT_FALSE(f.windowFlags() & (Qt::WindowCloseButtonHint | Qt::WindowMinMaxButtonsHint));
    EXPECT_EQ(f.BBSNIC_TXT->geometry(), QRect(111, 21, 76, 19));
    EXPECT_EQ(f.UPFILENAME_TXT->geometry(), QRect(111, 135, 265, 19));
    EXPECT_EQ(f.SigMemo->geometry(), QRect(18, 198, 361, 55));
    EXPECT_EQ(f.OKBtn->geometry(), QRect(150, 267, 82, 28));
    EXPECT_EQ(f.TabSet1->geometry(), QRect(0, 303, 397, bar));
    EXPECT_EQ(f.OKBtn->text(), QStringLiteral("登録"));
    EXPECT_TRUE(f.OKBtn->isDefault());
    EXPECT_EQ(f.Label5->text(), QStringLiteral("UPFileDirectry & UPFileName"));
    // The first filling does not enable "登録".
    EXPECT_FALSE(f.OKBtn->isEnabled());
    for (QLabel* l : {f.Label1, f.Label2, f.Label3, f.Label4, f.Label5, f.Label6, f.Label7})
      EXPECT_GE(l->height(), l->fontMetrics().height()) << l->text().toStdString();
    std::vector<QWidget*> order;
    QWidget* w = f.BBSNIC_TXT;
    do {
      // Counts direct children of the form alone, so widgets inside the connection page or inside
      // another widget do not appear in the order.
      if ((w->focusPolicy() & Qt::TabFocus) && w->parentWidget() == &f) order.push_back(w);
      w = w->nextInFocusChain();
    } while (w != f.BBSNIC_TXT && order.size() < 20);
    EXPECT_EQ(order, (std::vector<QWidget*>{f.BBSNIC_TXT, f.BBSNAME_TXT, f.LOGDIR, f.LOGFILE, f.UPFILENAME_TXT,
                                            f.INYOU_TXT, f.OKBtn, f.BitBtn1, f.TabSet1, f.Button1, f.DELNET_BTN,
                                            f.SigMemo}));
    // Typing enables it; the memo alone does not.
    f.SigMemo->setPlainText(QStringLiteral("x"));
    EXPECT_FALSE(f.OKBtn->isEnabled());
    Type(f.BBSNAME_TXT, QStringLiteral("!"));
    EXPECT_TRUE(f.OKBtn->isEnabled());
  };
  // The button was enabled but not pressed, so nothing has been accepted.
  EXPECT_FALSE(Run());
}

// An installed program opened on a new profile offers the UP file in the
// user's data directory, which saving the profile creates.
TEST_F(ProfileEditorTest, NewInstalledProfileKeepsItsUpFileInTheDataDirectory) {
  const std::string bin = dir.file("usr/bin");
  // InstallMarker() is a path relative to the program's directory. The file there makes the
  // program count as installed, and its settings and data then go to the user's directories.
  const std::filesystem::path marker = std::filesystem::path(bin) / settings::InstallMarker();
  std::filesystem::create_directories(marker.parent_path());
  testsupport::WriteFile(marker.string(), "[Desktop Entry]\n");
  ::setenv("XDG_CONFIG_HOME", dir.file("cfg").c_str(), 1);
  ::setenv("XDG_DATA_HOME", dir.file("data").c_str(), 1);
  // Follows the marker and the two variables, so that the lookup starts with all of them in place.
  settings::SetExecutablePath(bin + "/pelto");
  // Ends the test if the settings file is not the temporary one, before the editor could write to
  // a real user's settings.
  ASSERT_EQ(settings::CheckIniFile(), dir.file("cfg/pelto/pelto.INI"));
  const std::string up = dir.file("data/pelto/UP.TXT");
  QString offered;
  bool onNewTab = false;
  user = [&](TBBSEDitForm& f) {
    onNewTab = f.NewTabChosen();
    offered = f.UPFILENAME_TXT->text();
    Type(f.BBSNIC_TXT, QStringLiteral("NEW"));
    Type(f.BBSNAME_TXT, QStringLiteral("New net"));
    f.OKBtn->click();
  };
  {
    // This guard only calls the function, so an error while saving reaches the test and is not
    // noted and passed over.
    TBBSEDitForm editor(nullptr, [](const std::function<void()>& f) { f(); });
    // Must be set before Execute, which chooses the tab to open on; `onNewTab` checks that it did.
    editor.NewProfile = true;
    EXPECT_TRUE(editor.Execute());
  }
  ::unsetenv("XDG_CONFIG_HOME");
  ::unsetenv("XDG_DATA_HOME");
  EXPECT_TRUE(onNewTab);
  EXPECT_EQ(offered.toStdString(), up);
  EXPECT_TRUE(testsupport::ReadFile(dir.file("cfg/pelto/pelto.INI")).find("UpFile=" + up + "\r\n") != std::string::npos);
  EXPECT_TRUE(std::filesystem::is_directory(dir.file("data/pelto")));
}

// With no network to show, the editor treats the new tab's label as a nickname and looks for a
// profile of that name. As there is none, the boxes hold the defaults: no directories, the UP file
// in the program's directory and ">" as the quote prefix.
TEST_F(ProfileEditorTest, WithoutNetworksTheNewTabShowsTheProfileNamedLikeIt) {
  testsupport::WriteFile(ini, CrLf({"[PLT]", "OpenNet=1"}));
  user = [&](TBBSEDitForm& f) {
    EXPECT_EQ(Tabs(f), (std::vector<QString>{QStringLiteral("新規登録")}));
    EXPECT_EQ(Boxes(f), (std::vector<QString>{QStringLiteral("新規登録"), "", "", "",
                                              QString::fromStdString(dir.path() + "/UP.TXT"), ">"}));
    EXPECT_TRUE(f.SigMemo->toPlainText().isEmpty());
  };
  EXPECT_FALSE(Run());
}

TEST_F(ProfileEditorTest, NewNetworkIsSavedAtTheEndAndWholePathsKept) {
  testsupport::WriteFile(ini, kOneNet);
  // 308 characters long, to show that a long path is not cut on its way from the box to the file.
  const std::string longUp = "/" + std::string(300, 'u') + "/UP.TXT";
  user = [&](TBBSEDitForm& f) {
    EXPECT_EQ(Boxes(f), (std::vector<QString>{"NET1", "One", "/logs/one", "*.log", "/up/one.txt", ">"}));
    f.TabSet1->setCurrentIndex(1);  // "新規登録": the log directory and the signature stay
    EXPECT_EQ(Boxes(f), (std::vector<QString>{"", "", "/logs/one", "*.Log", "*.TXT", ">"}));
    EXPECT_EQ(f.SigMemo->toPlainText(), QStringLiteral("-- one"));
    EXPECT_TRUE(f.OKBtn->isEnabled());
    Type(f.BBSNIC_TXT, "ABC");
    Type(f.BBSNAME_TXT, "Example");
    Retype(f.UPFILENAME_TXT, QString::fromStdString(longUp));
    // The line break at the end closes the third line and does not start a fourth, so "SigNames"
    // is 3. The leading spaces and the inner quotes test the quoting: the saved value has one more
    // pair of quotes around the line as typed.
    f.SigMemo->setPlainText(QStringLiteral("  一行目\n\"二\"\n三\n"));  // three lines
    f.OKBtn->click();
  };
  EXPECT_TRUE(Run());
  // A nickname typed on the new tab renames nothing, so no question comes up.
  EXPECT_TRUE(asks.empty());
  // The entry goes to the end of "BBSList", just before "[NET1]", and the new section to the end
  // of the file. The bytes in between stay as they were.
  EXPECT_EQ(IniBytes(), kOneNet.substr(0, kOneNet.find("[NET1]")) + "ABC=Example\r\n" +
                            kOneNet.substr(kOneNet.find("[NET1]")) +
                            CrLf({"[ABC]", "LogDir=/logs/one", "LogFile=*.Log", "UpFile=" + longUp, "INYOU=>",
                                  "SigText1=\"  " + J("一行目") + "\"", "SigText2=\"\"" + J("二") + "\"\"",
                                  "SigText3=\"" + J("三") + "\"", "SigNames=3"}));
}

// The new profile's "*.TXT" is a pattern: saved as it is, records would go
// to a file of that name in the current directory.
TEST_F(ProfileEditorTest, UpFilePatternIsRefusedUntilANameIsTyped) {
  testsupport::WriteFile(ini, kOneNet);
  user = [&](TBBSEDitForm& f) {
    f.TabSet1->setCurrentIndex(1);
    Type(f.BBSNIC_TXT, "ABC");
    Type(f.BBSNAME_TXT, "Example");
    f.OKBtn->click();
    // The click was refused: the window stays, the focus goes to the box to correct, and the file
    // has not been touched.
    EXPECT_TRUE(f.isVisible());
    EXPECT_EQ(f.focusWidget(), f.UPFILENAME_TXT);
    EXPECT_EQ(IniBytes(), kOneNet);
    Retype(f.UPFILENAME_TXT, "/up/abc.txt");
    f.OKBtn->click();
  };
  EXPECT_TRUE(Run());
  // One question from two clicks: the second save, with a real file name, went through without
  // asking.
  ASSERT_EQ(asks.size(), 1u);
  EXPECT_EQ(asks[0].kind, platform::MsgKind::Warning);
  EXPECT_TRUE(asks[0].text.contains(QStringLiteral("ＵＰファイル")));
  EXPECT_NE(IniBytes().find("UpFile=/up/abc.txt\r\n"), std::string::npos);
}

TEST_F(ProfileEditorTest, ChangedNicknameMakesASecondProfileAndAnEmptyMemoSavesNoLines) {
  testsupport::WriteFile(ini, kOneNet);
  answers = {platform::No};  // a copy, not a rename
  user = [](TBBSEDitForm& f) {
    Retype(f.BBSNIC_TXT, "NET2");
    f.SigMemo->clear();
    f.OKBtn->click();
  };
  EXPECT_TRUE(Run());
  // NET1 stays as it was. The copy takes over its paths but has no "SigText" line, since the memo
  // was emptied and "SigNames" is 0.
  EXPECT_EQ(IniBytes(), kOneNet.substr(0, kOneNet.find("[NET1]")) + "NET2=One\r\n" +
                            kOneNet.substr(kOneNet.find("[NET1]")) +
                            CrLf({"[NET2]", "LogDir=/logs/one", "LogFile=*.log", "UpFile=/up/one.txt", "INYOU=>",
                                  "SigNames=0"}));
}

// A network's nickname changed: asked whether to rename it. Yes moves the
// profile, its lists, its "BBSList" entry and "DefNet"; No saves a copy
// beside it; Cancel leaves the editor open and the file as it was.
TEST_F(ProfileEditorTest, ChangedNicknameAsksRenameOrCopy) {
  // Gives NET1 everything a rename has to carry along: a "DefNet" that names it, a "Board" section
  // and an ID list. NET3 stands after it to show whether the order in "BBSList" is kept.
  const std::string two = CrLf({"[PLT]", "OpenNet=1", "DefNet=NET1", "[BBSList]", "NET1=One", "NET3=Three",
                                "[NET1]", "LogDir=/logs/one", "LogFile=*.log", "UpFile=/up/one.txt", "INYOU=>",
                                "SigText1=\"-- one\"", "SigNames=1", "[NET1Board]", "b1=", "[NET1_IDList]",
                                "a1=Ann", "[NET3]", "LogDir=/logs/three"});
  std::vector<std::pair<std::string, std::string>> renamed;
  auto run = [&](std::vector<int> replies) {
    // Writes the file anew, so each answer starts from the same bytes and not from the outcome of
    // the one before.
    testsupport::WriteFile(ini, two);
    asks.clear();
    answers.assign(replies.begin(), replies.end());
    user = [](TBBSEDitForm& f) {
      Retype(f.BBSNIC_TXT, "NET2");
      f.OKBtn->click();
      // After Cancel the editor is still open, so it is closed with its own cancel button and
      // Execute returns false.
      if (f.result() != QDialog::Accepted) f.BitBtn1->click();
    };
    TBBSEDitForm editor(nullptr, [](const std::function<void()>& f) { f(); });
    const bool ok = editor.Execute();
    // Copied while the editor still exists. This is also why the test builds its own editor: the
    // one in Run() is out of reach.
    renamed = editor.Renamed;
    return ok;
  };

  EXPECT_TRUE(run({platform::Yes}));
  ASSERT_EQ(asks.size(), 1u);
  EXPECT_EQ(asks[0].kind, platform::MsgKind::Confirm);
  EXPECT_EQ(asks[0].buttons, platform::Yes | platform::No | platform::Cancel);
  EXPECT_TRUE(asks[0].text.startsWith(QStringLiteral("「NET1」の略称を「NET2」に変えますか？")));
  EXPECT_EQ(renamed, (std::vector<std::pair<std::string, std::string>>{{"NET1", "NET2"}}));
  {
    settings::IniFile f(ini);
    std::vector<std::string> nets;
    f.ReadSection("BBSList", nets);
    // A rename keeps the network's place, so NET2 stands first, where NET1 was.
    EXPECT_EQ(nets, (std::vector<std::string>{"NET2", "NET3"}));
    EXPECT_EQ(f.ReadString("PLT", "DefNet", ""), "NET2");
    for (const char* gone : {"NET1", "NET1Board", "NET1_IDList"}) EXPECT_FALSE(f.SectionExists(gone)) << gone;
    EXPECT_EQ(f.ReadString("NET2", "LogDir", ""), "/logs/one");
    EXPECT_EQ(f.ReadString("NET2", "SigText1", ""), "-- one");
    // Its value is empty, so ReadString could not tell it from a missing key.
    EXPECT_TRUE(f.KeyExists("NET2Board", "b1"));
    EXPECT_EQ(f.ReadString("NET2_IDList", "a1", ""), "Ann");
  }

  EXPECT_TRUE(run({platform::No}));
  EXPECT_TRUE(renamed.empty());
  {
    settings::IniFile f(ini);
    std::vector<std::string> nets;
    f.ReadSection("BBSList", nets);
    // A copy is added at the end, behind NET3, and "DefNet" goes on naming NET1.
    EXPECT_EQ(nets, (std::vector<std::string>{"NET1", "NET3", "NET2"}));
    EXPECT_EQ(f.ReadString("PLT", "DefNet", ""), "NET1");
    EXPECT_TRUE(f.SectionExists("NET1_IDList"));
    EXPECT_EQ(f.ReadString("NET2", "LogDir", ""), "/logs/one");
  }

  EXPECT_FALSE(run({platform::Cancel}));
  EXPECT_EQ(IniBytes(), two);
}

TEST_F(ProfileEditorTest, EmptyNetworkNameAnsweredBothWays) {
  testsupport::WriteFile(ini, kOneNet);
  // One answer for each of the two clicks: the first refuses the default name, the second accepts
  // it.
  answers = {platform::No, platform::Ok};
  int clicks = 0;
  user = [&](TBBSEDitForm& f) {
    Retype(f.BBSNAME_TXT, "");
    Retype(f.LOGDIR, "/typed");
    f.OKBtn->click();  // No: stays open, nothing saved, the typing kept
    ++clicks;
    EXPECT_TRUE(f.isVisible());
    EXPECT_EQ(f.focusWidget(), f.BBSNAME_TXT);
    EXPECT_EQ(f.LOGDIR->text(), QStringLiteral("/typed"));
    EXPECT_EQ(IniBytes(), kOneNet);
    f.OKBtn->click();  // OK: the default name
    ++clicks;
  };
  EXPECT_TRUE(Run());
  // Shows that both clicks were reached and that the first did not end the run early.
  EXPECT_EQ(clicks, 2);
  ASSERT_EQ(asks.size(), 2u);
  for (const auto& a : asks) {
    EXPECT_EQ(a.kind, platform::MsgKind::Warning);
    EXPECT_EQ(a.text, QStringLiteral("ネットワーク名をななしのごんべに設定しますか？"));
    EXPECT_EQ(a.buttons, platform::No | platform::Ok);
  }
  settings::IniFile file(ini);
  // The default name was put in for the empty box, and the directory typed before the refusal was
  // saved along with it.
  EXPECT_EQ(file.ReadString("BBSList", "NET1", ""), J("ななしのごんべ"));
  EXPECT_EQ(file.ReadString("NET1", "LogDir", ""), "/typed");
}

TEST_F(ProfileEditorTest, RefusedNicknamesKeepTheEditorOpenAndTheFile) {
  testsupport::WriteFile(ini, kOneNet);
  struct Case {
    QString nick;
    platform::MsgKind kind;
    const char* message;  // part of it
  };
  // The nickname becomes a key in "BBSList" and the name of a section. An "=" would split the key,
  // "plt" would fall together with "[PLT]", and "net1" differs from NET1 only in case. The emoji
  // has no place in the file's encoding.
  const Case cases[] = {
      {"", platform::MsgKind::Plain, "略称は必ず入れてちょうだいね"},
      {"a=b", platform::MsgKind::Warning, "「=」は使えません"},
      {"plt", platform::MsgKind::Warning, "他の項目と同じ名前"},
      {"net1", platform::MsgKind::Warning, "大文字・小文字だけが違う"},
      {"x\xF0\x9F\x98\x80", platform::MsgKind::Warning, "書けない文字"},  // an emoji
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.nick.toStdString());
    asks.clear();
    user = [&](TBBSEDitForm& f) {
      // On the new tab, a changed nickname does not bring up the question whether to rename.
      f.TabSet1->setCurrentIndex(1);
      Type(f.BBSNIC_TXT, c.nick);
      Type(f.BBSNAME_TXT, "Name");
      f.OKBtn->click();
      EXPECT_TRUE(f.isVisible());
      EXPECT_EQ(f.focusWidget(), f.BBSNIC_TXT);
      EXPECT_EQ(f.BBSNAME_TXT->text(), QStringLiteral("Name"));
    };
    EXPECT_FALSE(Run());
    // The new tab's UP box still holds "*.TXT", which would be refused as well. A single question
    // shows that the nickname is checked first and that saving stops there.
    ASSERT_EQ(asks.size(), 1u);
    EXPECT_EQ(asks[0].kind, c.kind);
    EXPECT_TRUE(asks[0].text.contains(QString::fromUtf8(c.message))) << asks[0].text.toStdString();
    EXPECT_EQ(IniBytes(), kOneNet);
  }
}

// A directory CP932 cannot hold is refused, named whole as the file system
// spells it; nothing is saved.
TEST_F(ProfileEditorTest, PathCp932CannotHoldIsRefusedNamingIt) {
  testsupport::WriteFile(ini, kOneNet);
  user = [&](TBBSEDitForm& f) {
    // "é" is not in CP932. The message has to name this character and end with the whole path,
    // which the checks below look for.
    Retype(f.LOGDIR, QStringLiteral("/home/u/café logs"));
    f.OKBtn->click();
    EXPECT_TRUE(f.isVisible());
    EXPECT_EQ(f.focusWidget(), f.LOGDIR);
  };
  EXPECT_FALSE(Run());
  ASSERT_EQ(asks.size(), 1u);
  EXPECT_EQ(asks[0].kind, platform::MsgKind::Warning);
  EXPECT_TRUE(asks[0].text.contains(QStringLiteral("「é」"))) << asks[0].text.toStdString();
  EXPECT_TRUE(asks[0].text.endsWith(QStringLiteral("/home/u/café logs"))) << asks[0].text.toStdString();
  EXPECT_EQ(IniBytes(), kOneNet);
}

TEST_F(ProfileEditorTest, DeletingTheMiddleAndTheLastNetwork) {
  // Three sections belong to B: "[B]", "[BBoard]", which is its nickname followed by "Board", and
  // "[B_IDList]". All three must go with it, while A and C keep theirs.
  const std::string three =
      CrLf({"[BBSList]", "A=Alpha", "B=Beta", "C=Gamma", "[A]", "LogDir=/a", "[B]", "LogDir=/b", "[BBoard]",
            "MAIN=", "[B_IDList]", "b1=Bob", "[C]", "LogDir=/c", "SigText1=\"-- c\"", "SigNames=1"});
  testsupport::WriteFile(ini, three);
  answers = {platform::No, platform::Yes, platform::Yes};
  user = [&](TBBSEDitForm& f) {
    f.TabSet1->setCurrentIndex(1);
    f.DELNET_BTN->click();  // No
    EXPECT_EQ(IniBytes(), three);
    f.DELNET_BTN->click();  // Yes
    // The remaining entries of "BBSList" are written at the end of the file, so the section no
    // longer stands first.
    EXPECT_EQ(IniBytes(), CrLf({"[A]", "LogDir=/a", "[C]", "LogDir=/c", "SigText1=\"-- c\"", "SigNames=1",
                                "[BBSList]", "A=Alpha", "C=Gamma"}));
    EXPECT_EQ(Tabs(f), (std::vector<QString>{"A", "C", QStringLiteral("新規登録")}));
    // The index stays at 1, and C has moved up into that place.
    EXPECT_EQ(f.TabSet1->currentIndex(), 1);
    EXPECT_EQ(f.BBSNIC_TXT->text(), "C");
    EXPECT_EQ(f.LOGDIR->text(), "/c");
    EXPECT_TRUE(f.isVisible());
    // The last network: the "新規登録" boxes, C's directory and signature kept.
    f.DELNET_BTN->click();  // Yes
    EXPECT_EQ(Tabs(f), (std::vector<QString>{"A", QStringLiteral("新規登録")}));
    // C was the last network in the row, so index 1 is now the new tab. As when a user switches to
    // it, the log directory and the signature of the profile shown before are kept.
    EXPECT_EQ(Boxes(f), (std::vector<QString>{"", "", "/c", "*.Log", "*.TXT", ">"}));
    EXPECT_EQ(f.SigMemo->toPlainText(), QStringLiteral("-- c"));
    // "削除" on "新規登録" does nothing.
    const std::string before = IniBytes();
    const std::size_t asked = asks.size();
    f.DELNET_BTN->click();
    EXPECT_EQ(asks.size(), asked);
    EXPECT_EQ(IniBytes(), before);
    EXPECT_EQ(Tabs(f).size(), 2u);
  };
  EXPECT_FALSE(Run());
  // Four clicks but three questions, as the one on the new tab asked nothing.
  ASSERT_EQ(asks.size(), 3u);
  EXPECT_EQ(asks[0].text, QStringLiteral("Bを削除しますか？"));
  EXPECT_EQ(asks[0].kind, platform::MsgKind::Warning);
  EXPECT_EQ(asks[0].buttons, platform::Yes | platform::No);
  EXPECT_EQ(asks[2].text, QStringLiteral("Cを削除しますか？"));
}

TEST_F(ProfileEditorTest, CancelWritesNothing) {
  testsupport::WriteFile(ini, kOneNet);
  user = [](TBBSEDitForm& f) {
    // Changes both a box and the memo, so there is something that could have been written.
    Retype(f.BBSNAME_TXT, "Changed");
    f.SigMemo->setPlainText("new");
    f.BitBtn1->click();
  };
  EXPECT_FALSE(Run());
  EXPECT_EQ(IniBytes(), kOneNet);
}

TEST_F(ProfileEditorTest, ByteLimitsCountCp932Bytes) {
  testsupport::WriteFile(ini, kOneNet);
  struct Case {
    bool nick;  // else the quote prefix
    QString before;
    int cursor;
    QString typed;
    bool paste;  // all at once
    QString after;
  };
  // The nickname holds 8 bytes and the quote prefix 6, and a full-width character takes two.
  // Pasting "あいう" into "ABCDEF" leaves room for 8 - 6 = 2 bytes, so "あ" goes in at the cursor and
  // the rest is dropped. "あ" after "ABCDEFG" would make 9 bytes and is left out whole, not cut in
  // half.
  const Case cases[] = {
      {true, "", 0, "ABCDEFGHIJ", false, "ABCDEFGH"},
      {true, "", 0, "ABCDEFGHIJ", true, "ABCDEFGH"},
      {true, "", 0, QStringLiteral("あいうえお"), false, QStringLiteral("あいうえ")},
      {true, "ABCDEFG", 7, QStringLiteral("あ"), false, "ABCDEFG"},  // does not fit whole
      {true, "ABCDEF", 2, QStringLiteral("あいう"), true, QStringLiteral("ABあCDEF")},
      {true, "", 0, QStringLiteral("ｱｲｳｴｵｶｷｸｹ"), false, QStringLiteral("ｱｲｳｴｵｶｷｸ")},  // one byte each
      {true, "ABCDEFGH", 7, "H", false, "ABCDEFGH"},  // the same as the character after the cursor
      {true, "ABCDEFGH", 6, "GH", true, "ABCDEFGH"},
      {false, "", 0, ">>>>>>>>", false, ">>>>>>"},
      {false, "", 0, QStringLiteral("＞＞＞＞"), true, QStringLiteral("＞＞＞")},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.typed.toStdString());
    user = [&](TBBSEDitForm& f) {
      QLineEdit* box = c.nick ? f.BBSNIC_TXT : f.INYOU_TXT;
      Retype(box, c.before);
      // Retype leaves the cursor at the end, and some cases insert in the middle.
      box->setCursorPosition(c.cursor);
      if (c.paste) {
        // One insert() of the whole text, as in a paste; Type would offer the characters one by
        // one and each would be checked alone.
        box->insert(c.typed);
      } else {
        Type(box, c.typed);
      }
      EXPECT_EQ(box->text(), c.after);
    };
    // The result does not matter: nothing is clicked, so the file stays the same for the next
    // case.
    Run();
  }
  // Values longer than the limit that the file already holds are shown and kept whole.
  testsupport::WriteFile(ini, CrLf({"[BBSList]", "LONGNICK9=Long", "[LONGNICK9]", "INYOU=>>>>>>>>"}));
  user = [](TBBSEDitForm& f) {
    EXPECT_EQ(f.BBSNIC_TXT->text(), "LONGNICK9");
    EXPECT_EQ(f.INYOU_TXT->text(), ">>>>>>>>");
    // Nothing was typed, so the button is still disabled. It is enabled by hand to save the values
    // just as they were loaded.
    f.OKBtn->setEnabled(true);
    f.OKBtn->click();
  };
  EXPECT_TRUE(Run());
  // The nickname has 9 bytes and the prefix 8, both over the limits above. The limits apply to
  // typing, not to values that come from the file.
  EXPECT_EQ(settings::IniFile(ini).ReadString("LONGNICK9", "INYOU", ""), ">>>>>>>>");
}

TEST_F(ProfileEditorTest, RefusedWritesLeaveTheFileAndTheEditorOpen) {
  testsupport::WriteFile(ini, kOneNet + std::string(600, ';') + "\r\n");
  const std::string before = IniBytes();
  // Meant for the question about deleting. Saving asks nothing here, since the nickname is
  // unchanged.
  answers = {platform::Yes};
  user = [&](TBBSEDitForm& f) {
    {
      // The limit is the present size of the file. The new name is 20 characters longer than
      // "One", so the new contents no longer fit. The block keeps the limit to this one click.
      testsupport::FileSizeLimit limit(before.size());
      Retype(f.BBSNAME_TXT, "Longer name than before");
      f.OKBtn->click();
    }
    EXPECT_TRUE(f.isVisible());
    EXPECT_EQ(f.BBSNAME_TXT->text(), QStringLiteral("Longer name than before"));
    // Deleting rewrites the file too: refused, the tab stays.
    {
      // Deleting makes the file shorter, so the old size would not stop it. At 16 bytes even the
      // lines "[PLT]" and "OpenNet=1", 18 bytes with their line ends, are too much.
      testsupport::FileSizeLimit limit(16);
      f.DELNET_BTN->click();
    }
    // NET1 and the new tab: the network may leave the bar only once the file has been written.
    EXPECT_EQ(Tabs(f).size(), 2u);
    EXPECT_EQ(f.BBSNIC_TXT->text(), "NET1");
  };
  EXPECT_FALSE(Run());
  // One error for the save and one for the delete, both caught by the guard that Run() passes in.
  ASSERT_EQ(errors.size(), 2u);
  for (const std::string& e : errors) EXPECT_EQ(e, ini + J(" に書き込めません"));
  EXPECT_EQ(IniBytes(), before);
}

TEST_F(ProfileEditorTest, BrowseSetsTheLogDirectoryThroughTheDirectoryHook) {
  testsupport::WriteFile(ini, kOneNet);
  std::vector<QString> starts;
  QString answer = QStringLiteral("/chosen/ディレクトリ");
  // Takes `answer` by reference, so the test can change the reply between clicks. An empty string
  // stands for a cancelled chooser.
  platform::hooks().chooseDirectory = [&](QWidget*, const QString& start) {
    starts.push_back(start);
    return answer;
  };
  user = [&](TBBSEDitForm& f) {
    f.Button1->click();
    EXPECT_EQ(f.LOGDIR->text(), QStringLiteral("/chosen/ディレクトリ"));
    answer.clear();  // cancelled
    f.Button1->click();
    EXPECT_EQ(f.LOGDIR->text(), QStringLiteral("/chosen/ディレクトリ"));
    // With the box empty, the third click has to fall back on the directory in the saved profile,
    // not on the one chosen a moment ago.
    f.LOGDIR->clear();
    f.Button1->click();
  };
  Run();
  // The chooser opens at the box's directory, else at the profile's.
  EXPECT_EQ(starts, (std::vector<QString>{QStringLiteral("/logs/one"), QStringLiteral("/chosen/ディレクトリ"),
                                          QStringLiteral("/logs/one")}));
}

TEST_F(ProfileEditorTest, SignatureMemoTakesTheSigFormFontAndColour) {
  testsupport::WriteFile(ini, kOneNet + CrLf({"[SigForm]", "FontName=Courier", "Size=15", "FontBold=1",
                                              "MemoColor=255"}));
  user = [](TBBSEDitForm& f) {
    // family() gives the name that was asked for, not the face found for it, so this holds even
    // where Courier is not installed.
    EXPECT_EQ(f.SigMemo->font().family(), QStringLiteral("Courier"));
    EXPECT_EQ(f.SigMemo->font().pointSize(), 15);
    EXPECT_TRUE(f.SigMemo->font().bold());
    // The colour number holds red in its lowest byte, so 255 is pure red and not blue.
    EXPECT_EQ(f.SigMemo->palette().color(QPalette::Base), QColor(255, 0, 0));
  };
  Run();
}

TEST_F(ProfileEditorTest, SignatureLinesComeBackAsSaved) {
  // An empty list and a list of one empty line both leave the memo's plain text empty, and
  // "SigNames" alone tells them apart. The last two cases check that empty lines at the start and
  // end are not lost.
  const std::vector<std::vector<std::string>> cases = {{}, {""}, {"a"}, {"a", ""}, {"", "b", "", ""}};
  for (const auto& lines : cases) {
    std::string file = "[BBSList]\r\nN=n\r\n[N]\r\n";
    for (std::size_t i = 0; i < lines.size(); ++i)
      file += "SigText" + std::to_string(i + 1) + "=\"" + lines[i] + "\"\r\n";
    // Written for the empty list too, as "SigNames=0".
    file += "SigNames=" + std::to_string(lines.size()) + "\r\n";
    testsupport::WriteFile(ini, file);
    user = [&](TBBSEDitForm& f) { EXPECT_EQ(f.SigMemoLines(), lines) << lines.size(); };
    Run();
  }
}

}  // namespace

namespace {

// The page "接続": the connection's keys shown, edited and saved after the
// profile's other keys, refusals on the page itself.
TEST_F(ProfileEditorTest, ConnectionPageShowsAndSavesTheConnectionKeys) {
  testsupport::WriteFile(ini, kOneNet);
  user = [](TBBSEDitForm& f) {
    ASSERT_EQ(f.PageTabs->count(), 2);
    EXPECT_EQ(f.PageTabs->tabText(1), QStringLiteral("接続"));
    EXPECT_FALSE(f.ConnectPage->isVisible());
    f.PageTabs->setCurrentIndex(1);
    EXPECT_TRUE(f.ConnectPage->isVisible());
    EXPECT_FALSE(f.BBSNIC_TXT->isVisible());
    // A profile without them: no host, telnet, capture on.
    EXPECT_EQ(f.HOST_TXT->text(), QString());
    EXPECT_EQ(f.PORT_TXT->text(), QString());
    EXPECT_EQ(f.PROTOCOL_BOX->currentText(), QStringLiteral("telnet"));
    EXPECT_TRUE(f.CAPTURE_CHECK->isChecked());
    // Filling the second page must not count as an edit.
    EXPECT_FALSE(f.OKBtn->isEnabled());

    Type(f.HOST_TXT, QStringLiteral("bbs.example.jp"));
    Type(f.PORT_TXT, QStringLiteral("70000"));  // beyond 16 bits: refused
    Type(f.USER_TXT, QStringLiteral("PXA01234"));
    Type(f.SCRIPT_TXT, QStringLiteral("/home/u/自動.scr"));
    f.PROTOCOL_BOX->setCurrentIndex(1);
    f.CAPTURE_CHECK->setChecked(false);
    // Goes back to the first page before saving, so that the editor itself has to bring up the
    // page with the refused box.
    f.PageTabs->setCurrentIndex(0);
    f.OKBtn->click();
    EXPECT_TRUE(f.isVisible());
    EXPECT_TRUE(f.ConnectPage->isVisible());  // the page of the box to put right
    Retype(f.PORT_TXT, QStringLiteral("2222"));
    // A character CP932 cannot hold, named with its box.
    Retype(f.USER_TXT, QStringLiteral("ü"));
    f.PageTabs->setCurrentIndex(0);
    f.OKBtn->click();
    EXPECT_TRUE(f.ConnectPage->isVisible());
    // Without an active window no widget of the program has the focus. The second half lets the
    // test pass on a display that does not activate it.
    EXPECT_TRUE(f.USER_TXT->hasFocus() || !QApplication::focusWidget());
    Retype(f.USER_TXT, QStringLiteral("PXA01234"));
    f.OKBtn->click();
  };
  EXPECT_TRUE(Run());
  // Three clicks on "登録", two refusals: the port is reported first, then the user name, and the
  // last click saves.
  ASSERT_EQ(asks.size(), 2u);
  EXPECT_EQ(asks[0].text, QStringLiteral("ポートには 1 から 65535 までの番号を入れてください"));
  EXPECT_EQ(asks[1].text, QStringLiteral("「ユーザーID」の「ü」は設定ファイル（シフトJIS）に書けない文字です"));
  const std::string saved = IniBytes();
  // One search for the whole run of lines checks the order of the keys as well, and that they
  // follow "SigNames" directly.
  EXPECT_NE(saved.find(CrLf({"SigNames=1", "Host=bbs.example.jp", "Port=2222", "Protocol=ssh", "User=PXA01234",
                             "Script=/home/u/" + J("自動") + ".scr", "Capture=0"})),
            std::string::npos)
      << saved;

  // Shown again as saved; saving unchanged writes the same bytes.
  asks.clear();
  user = [](TBBSEDitForm& f) {
    EXPECT_EQ(f.HOST_TXT->text(), QStringLiteral("bbs.example.jp"));
    EXPECT_EQ(f.PORT_TXT->text(), QStringLiteral("2222"));
    EXPECT_EQ(f.PROTOCOL_BOX->currentText(), QStringLiteral("ssh"));
    EXPECT_FALSE(f.CAPTURE_CHECK->isChecked());
    EXPECT_FALSE(f.OKBtn->isEnabled());
    // The host takes at most 255 bytes, as the other boxes.
    Retype(f.HOST_TXT, QString(300, QLatin1Char('h')));
    EXPECT_EQ(f.HOST_TXT->text().size(), 255);
    // Puts the same host back by typing. That enables "登録" while the values stay as saved, which
    // the byte comparison at the end relies on.
    Retype(f.HOST_TXT, QStringLiteral("bbs.example.jp"));
    f.OKBtn->click();
  };
  EXPECT_TRUE(Run());
  EXPECT_TRUE(asks.empty());
  EXPECT_EQ(IniBytes(), saved);
}

}  // namespace
