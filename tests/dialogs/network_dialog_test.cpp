// The network selection dialog: its list, its buttons and what it gives back.
#include <gtest/gtest.h>

#include <QLabel>
#include <QListWidget>
#include <QPushButton>

#include "dialogs/network_dialog.h"
#include "platform/platform.h"
#include "settings/ini_file.h"
#include "test_support.h"

using testsupport::J;

namespace {

// Lets TNetWorkDlg read a small settings file in a temporary directory. Run installs a runModal
// hook that notes what the dialog shows on opening, then hands it to the test's `answer`, whose
// return value stands for the button pressed. Execute turns that into its own result and into
// SelNic and SelEntry. One dialog object serves for a whole test, so repeated runs also show
// whether old results are cleared.
class NetworkDialogTest : public ::testing::Test {
 protected:
  testsupport::TempDir dir;
  void SetUp() override {
    // Leads the settings lookup to the temporary directory, where pelto.INI is written next.
    settings::SetExecutablePath(dir.file("pelto"));
    testsupport::WriteFile(dir.file("pelto.INI"),
                           testsupport::CrLf({"[BBSList]", "zeta=" + J("ゼータ網"), "alpha=Alpha Net",
                                              "a:b=Colon", "[zeta]", "LogDir=/tmp"}));
  }
  void TearDown() override { platform::ResetHooks(); }

  // Runs Execute with the answer given by `answer` (which may touch the
  // dialog first); records what the dialog showed when it opened.
  bool Run(const std::vector<std::string>& nicks, std::function<int(TNetWorkDlg&)> answer) {
    platform::hooks().runModal = [&](QDialog& d) {
      auto& dlg = static_cast<TNetWorkDlg&>(d);
      // Run may be called several times in one test, and the rows must be those of the latest run.
      shownRows.clear();
      for (int i = 0; i < dlg.NetList->count(); ++i) shownRows << dlg.NetList->item(i)->text();
      shownSelected = dlg.NetList->selectedItems().size();
      okEnabled = dlg.OKBtn->isEnabled();
      // Called last, because `answer` may select a row and the notes above are about the untouched
      // dialog.
      return answer(dlg);
    };
    return dlg.Execute(nicks);
  }

  // Built with the fixture, before SetUp has written the file. The network names therefore have to
  // be read in Execute, not in the constructor.
  TNetWorkDlg dlg;
  QStringList shownRows;
  // No count can be -1, so a hook that did not run is not mistaken for an empty selection.
  qsizetype shownSelected = -1;
  bool okEnabled = false;
};

TEST_F(NetworkDialogTest, FixedLayout) {
  EXPECT_EQ(dlg.windowTitle(), QStringLiteral("Pelto : ネットワーク選択画面"));
  EXPECT_EQ(dlg.size(), QSize(311, 208));
  EXPECT_EQ(dlg.minimumSize(), dlg.maximumSize());
  EXPECT_EQ(dlg.Label1->text(), QStringLiteral("ネットワーク名を選択してください"));
  EXPECT_EQ(dlg.Label1->pos(), QPoint(21, 15));
  EXPECT_EQ(dlg.NetList->geometry(), QRect(21, 36, 274, 124));
  EXPECT_EQ(dlg.Bevel1->geometry(), QRect(8, 8, 300, 161));
  EXPECT_EQ(dlg.OKBtn->geometry(), QRect(151, 177, 77, 27));
  EXPECT_EQ(dlg.CancelBtn->geometry(), QRect(229, 177, 77, 27));
  // Tab order: OK, Cancel, list (the widgets that take the focus by Tab).
  std::vector<QWidget*> order;
  QWidget* w = dlg.OKBtn;
  // The focus chain is a ring, so the walk ends when it is back at OK. The limit of ten stops it
  // if it does not get there.
  do {
    if (w->focusPolicy() & Qt::TabFocus) order.push_back(w);
    w = w->nextInFocusChain();
  } while (w != dlg.OKBtn && order.size() < 10);
  EXPECT_EQ(order, (std::vector<QWidget*>{dlg.OKBtn, dlg.CancelBtn, dlg.NetList}));
  EXPECT_TRUE(dlg.OKBtn->isDefault());
}

TEST_F(NetworkDialogTest, ListsNicknameAndNetworkNameInGivenOrderNothingSelected) {
  // "gone" has no entry in "BBSList"; it is still listed, with nothing after the colon.
  EXPECT_FALSE(Run({"zeta", "alpha", "gone"}, [](TNetWorkDlg&) { return int(QDialog::Rejected); }));
  EXPECT_EQ(shownRows, (QStringList{QStringLiteral("zeta:ゼータ網"), QStringLiteral("alpha:Alpha Net"),
                                    QStringLiteral("gone:")}));
  EXPECT_EQ(shownSelected, 0);
  EXPECT_TRUE(okEnabled);
}

TEST_F(NetworkDialogTest, EmptyListDisablesOk) {
  // Accepted is returned on purpose: with no row to choose, Execute must still report false.
  EXPECT_FALSE(Run({}, [](TNetWorkDlg&) { return int(QDialog::Accepted); }));
  EXPECT_TRUE(shownRows.isEmpty());
  EXPECT_FALSE(okEnabled);
  EXPECT_TRUE(dlg.SelNic.empty());
}

TEST_F(NetworkDialogTest, Results) {
  struct Case {
    const char* name;
    int row;  // -1: none selected
    int result;
    bool ok;
    std::string nic, entry;
  };
  const Case cases[] = {
      {"ok on zeta", 0, QDialog::Accepted, true, "zeta", "zeta:" + J("ゼータ網")},
      {"ok on second", 1, QDialog::Accepted, true, "alpha", "alpha:Alpha Net"},
      {"nickname with colon cut at first colon", 2, QDialog::Accepted, true, "a", "a:b:Colon"},
      {"ok with nothing selected", -1, QDialog::Accepted, false, "", ""},
      {"cancel with a selection", 1, QDialog::Rejected, false, "", ""},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    bool got = Run({"zeta", "alpha", "a:b"}, [&](TNetWorkDlg& d) {
      // With -1 the row is left alone. The round before had selected row 2, so this case also
      // needs Execute to fill the list afresh with nothing selected.
      if (c.row >= 0) d.NetList->setCurrentRow(c.row);
      return c.result;
    });
    EXPECT_EQ(got, c.ok);
    // The last two cases expect an empty nickname although earlier rounds on this same dialog had
    // set one, so Execute must clear it.
    EXPECT_EQ(dlg.SelNic, c.nic);
    // SelEntry is compared only after a successful choice; these cases set no rule for it
    // otherwise.
    if (c.ok) {
      EXPECT_EQ(dlg.SelEntry, c.entry);
    }
  }
}

}  // namespace
