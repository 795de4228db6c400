// The two settings commands of the window: "ＢＢＳ設定(&B)" with the profile
// editor and "Ｐｅｌｔｏ設定(&K)" with the settings dialog, driven through
// the menu as a user would.
#include <QAction>
#include <QButtonGroup>
#include <QComboBox>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QTabBar>

#include "dialogs/profile_editor.h"
#include "dialogs/settings_dialog.h"
#include "mainwin/toolbar_button.h"
#include "window_fixture.h"

using testsupport::J;

namespace {

// Runs the window's two settings commands from the menu and checks what each leaves in memory, in
// the INI file and on screen. A test first sets the fixture's data and starts the window, then
// installs a scripted user through Drive, and only then triggers the action. The dialog runs
// inside that trigger, so the script has finished when the checks after it begin. The cases cover
// accepting, cancelling, renaming, deleting and a settings file that cannot be written.
class ConfigTest : public WindowFixture {
 protected:
  // Answers the profile editor (or the settings dialog) with what `user`
  // does; other dialogs as the fixture's default.
  template <typename Dialog>
  void Drive(std::function<void(Dialog&)> user) {
    // The handler in place now is kept by value and wrapped. A later Drive for the same dialog
    // type therefore takes precedence over an earlier one, and dialogs of other types fall through
    // the chain to the fixture's own handler.
    auto fallback = onModal;
    onModal = [user, fallback](QDialog& d) {
      if (auto* dlg = qobject_cast<Dialog*>(&d)) {
        user(*dlg);
        // The script has to click a button that ends the dialog, since the result it leaves is
        // handed back as the modal result.
        return dlg->result();
      }
      return fallback(d);
    };
  }
  void Retype(QLineEdit* box, const QString& s) {
    // Inserting over a full selection replaces the text and runs the box's validator, which
    // setText would bypass.
    box->selectAll();
    box->insert(s);
  }
};

TEST_F(ConfigTest, ProfileEditorBringsOnlyTheLogOpenDialogUpToDate) {
  Start();
  const QString caption = form->windowTitle();
  const std::string other = dir.file("other");
  Drive<TBBSEDitForm>([&](TBBSEDitForm& f) {
    EXPECT_EQ(f.BBSNIC_TXT->text(), "demo");
    Retype(f.LOGDIR, QString::fromStdString(other));
    Retype(f.LOGFILE, "*.cap");
    Retype(f.BBSNAME_TXT, QStringLiteral("新しい名前"));
    f.OKBtn->click();
  });
  form->BBSConfig1->trigger();
  EXPECT_EQ(CountModals("TBBSEDitForm"), 1);
  EXPECT_EQ(IniValue("demo", "LogDir"), other);
  EXPECT_EQ(form->PlParam->NetParam.LogDir, other);
  EXPECT_EQ(form->windowTitle(), caption);  // until the next network selection
  form->BSBTN_LogOpen->click();             // cancelled: shows where it would open
  ASSERT_EQ(fileRequests.size(), 1u);
  EXPECT_EQ(fileRequests[0].directory, QString::fromStdString(other));
  EXPECT_EQ(fileRequests[0].filter, QStringLiteral("ﾛｸﾞﾌｧｲﾙ|*.cap"));
}

// Renaming the current network, which is also the default one: the window
// goes on with it under its new name, and shut-down keeps that name.
TEST_F(ConfigTest, RenamedCurrentNetworkStaysCurrentAndDefault) {
  Start();
  ASSERT_EQ(form->PlParam->CurNet, "demo");
  answers = {platform::Yes};
  Drive<TBBSEDitForm>([&](TBBSEDitForm& f) {
    Retype(f.BBSNIC_TXT, "renamed");
    f.OKBtn->click();
  });
  form->BBSConfig1->trigger();
  EXPECT_EQ(form->PlParam->CurNet, "renamed");
  EXPECT_EQ(form->PlParam->DefNet, "renamed");
  EXPECT_EQ(form->PlParam->BBSList, (std::vector<std::string>{"renamed"}));
  EXPECT_EQ(form->PlParam->NetParam.NetNic, "renamed");
  EXPECT_EQ(form->PlParam->NetParam.LogDir, logDir);
  EXPECT_EQ(form->OpenDialog1Dir, QString::fromStdString(logDir));
  Stop();
  EXPECT_EQ(IniValue("PLT", "DefNet"), "renamed");
  // The profile has moved, not been copied: the old section yields nothing after shut-down and the
  // new one holds the directory.
  EXPECT_EQ(IniValue("demo", "LogDir"), "");
  EXPECT_EQ(IniValue("renamed", "LogDir"), logDir);
}

TEST_F(ConfigTest, DeletingTheCurrentNetworkEmptiesTheLogOpenDialog) {
  // A second network gives the editor a tab to move to once demo is gone.
  extraNets = "other=" + J("別網") + "\r\n";
  Start();
  answers = {platform::Yes};
  Drive<TBBSEDitForm>([](TBBSEDitForm& f) {
    f.DELNET_BTN->click();  // the first tab: demo
    EXPECT_EQ(f.BBSNIC_TXT->text(), "other");
    f.BitBtn1->click();
  });
  form->BBSConfig1->trigger();
  ASSERT_FALSE(asks.empty());
  EXPECT_EQ(asks.back().text, QStringLiteral("demoを削除しますか？"));
  EXPECT_EQ(form->PlParam->BBSList, (std::vector<std::string>{"other"}));
  EXPECT_EQ(form->OpenDialog1Dir, QString());
  // The label and separator stay while the pattern is empty, since no network is current. The
  // caption below still names the deleted one.
  EXPECT_EQ(form->OpenDialog1Filter, QStringLiteral("ﾛｸﾞﾌｧｲﾙ|"));
  EXPECT_EQ(form->windowTitle(), QStringLiteral("Pelto :デモネット"));
}

TEST_F(ConfigTest, RefusedProfileWriteIsShownByTheWindowAndLeavesTheFile) {
  Start();
  const std::string before = testsupport::ReadFile(iniPath);
  Drive<TBBSEDitForm>([&](TBBSEDitForm& f) {
    Retype(f.BBSNAME_TXT, "A much longer network name");
    {
      // The limit lives only in this block, so the write on OK fails but the cancel and the later
      // file reads are unaffected.
      testsupport::FileSizeLimit limit(16);
      f.OKBtn->click();
    }
    EXPECT_NE(f.result(), QDialog::Accepted);  // still open
    // The refused write left the editor open, so it must be closed here for the trigger to return.
    f.BitBtn1->click();
  });
  form->BBSConfig1->trigger();
  ASSERT_FALSE(asks.empty());
  EXPECT_EQ(asks.back().kind, platform::MsgKind::Error);
  EXPECT_EQ(asks.back().text, QString::fromStdString(iniPath) + QStringLiteral(" に書き込めません"));
  EXPECT_EQ(testsupport::ReadFile(iniPath), before);
}

TEST_F(ConfigTest, TreePanePlaceFollowsTheDialogAtOnce) {
  struct Case {
    const char* stored;
    int chosen;  // ComboBox1's index, -1 for none
    bool left;
    const char* saved;
  };
  // Only 0 puts the pane on top. The stored 5 matches no entry, so the box stays at -1; OK saves
  // "-1" and the pane stands on the left.
  const Case cases[] = {{"1", 0, false, "0"}, {"0", 1, true, "1"}, {"5", -1, true, "-1"}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.stored);
    plt = {{"OpenNet", "0"}, {"DefNet", "demo"}, {"TreeOpen", "1"}, {"TreePos", c.stored}};
    Start();
    Drive<TPLcfg>([&](TPLcfg& d) {
      if (c.chosen >= 0) d.ComboBox1->setCurrentIndex(c.chosen);
      d.OkBtn->click();
    });
    form->PLTConFig1->trigger();
    EXPECT_EQ(form->TreePaneLeft(), c.left);
    const QRect pane = form->Panel3->geometry(), memo = form->Memo1->geometry();
    EXPECT_TRUE(c.left ? pane.right() < memo.left() : pane.bottom() < memo.top());
    EXPECT_EQ(IniValue("PLT", "TreePos"), c.saved);
  }
}

TEST_F(ConfigTest, ToolbarAndTreePaneAreReappliedAfterCancelButNotAfterARefusedWrite) {
  Start();
  ASSERT_TRUE(form->TreePaneLeft());
  const std::string before = testsupport::ReadFile(iniPath);
  // Cancel: the settings in memory are applied again as they stand.
  form->PlParam->TreePos = 0;
  form->PlParam->ButtunSize = 2;
  Drive<TPLcfg>([](TPLcfg& d) {
    d.ComboBox1->setCurrentIndex(1);
    d.CancelBtn->click();
  });
  form->PLTConFig1->trigger();
  EXPECT_FALSE(form->TreePaneLeft());
  EXPECT_EQ(form->BSBTN_LogOpen->size(), QSize(24, 24));
  EXPECT_EQ(testsupport::ReadFile(iniPath), before);

  // A refused write: the error through the window, nothing laid out again.
  Drive<TPLcfg>([](TPLcfg& d) {
    d.ComboBox1->setCurrentIndex(1);
    d.SBTNItems->button(1)->click();
    d.OkBtn->click();
  });
  {
    // The limit must span the trigger, because the OK click and its write happen inside it.
    testsupport::FileSizeLimit limit(16);
    form->PLTConFig1->trigger();
  }
  ASSERT_FALSE(asks.empty());
  EXPECT_EQ(asks.back().kind, platform::MsgKind::Error);
  EXPECT_EQ(form->PlParam->TreePos, 1);  // taken into memory
  EXPECT_FALSE(form->TreePaneLeft());
  EXPECT_EQ(form->BSBTN_LogOpen->size(), QSize(24, 24));
  EXPECT_EQ(testsupport::ReadFile(iniPath), before);
}

TEST_F(ConfigTest, DeletedDefaultNetworkIsStoredEmptyAndTheNextStartAsks) {
  // An unknown default name does not bring up the network dialog at this start. Saving turns it
  // into an empty name, because the box has no selection, and an empty name does bring it up after
  // Restart, even with OpenNet still 0.
  plt = {{"OpenNet", "0"}, {"DefNet", "gone"}};
  Start();
  EXPECT_EQ(CountModals("TNetWorkDlg"), 0);
  Drive<TPLcfg>([](TPLcfg& d) {
    EXPECT_EQ(d.DefNet_COMB->currentIndex(), -1);
    EXPECT_EQ(d.DefNet_COMB->count(), 1);  // demo
    d.OkBtn->click();
  });
  form->PLTConFig1->trigger();
  EXPECT_EQ(IniValue("PLT", "DefNet"), "");
  EXPECT_EQ(IniValue("PLT", "OpenNet"), "0");
  Restart();
  EXPECT_EQ(CountModals("TNetWorkDlg"), 1);
}

}  // namespace
