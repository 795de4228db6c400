// The application settings dialog on small settings files: what it shows,
// what OK stores and saves (compared byte for byte), what Cancel leaves.
#include <gtest/gtest.h>

#include <QApplication>
#include <QButtonGroup>
#include <QCheckBox>
#include <QComboBox>
#include <QGroupBox>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QRadioButton>
#include <QStyle>

#include "dialogs/settings_dialog.h"
#include "platform/app_setup.h"
#include "platform/platform.h"
#include "settings/ini_file.h"
#include "test_support.h"
#include "text/errors.h"

using testsupport::CrLf;

namespace {

// Plays a user at the application settings dialog and compares what the controls show, what the
// settings structure receives and what bytes end up on disk. Tests that run the dialog write the
// settings file first, put the user's actions into `user`, then call `Run`; the modal hook hands
// the open dialog to `user`, and the number it returns counts as the dialog's result. Layout tests
// build the dialog directly and need neither a settings file nor the hook. Hook and executable
// path are process-wide, so they are set before each test and put back after it.
class SettingsDialogTest : public ::testing::Test {
 protected:
  testsupport::TempDir dir;
  std::string ini;
  std::function<int(TPLcfg&)> user = [](TPLcfg&) { return int(QDialog::Rejected); };

  void SetUp() override {
    settings::SetExecutablePath(dir.file("pelto"));
    ini = dir.file("pelto.INI");
    // The cast is unchecked, so only a TPLcfg may reach this hook during these tests; a message
    // box run through it would be undefined behaviour.
    platform::hooks().runModal = [this](QDialog& d) { return user(static_cast<TPLcfg&>(d)); };
  }
  void TearDown() override {
    // The hook captures this fixture, so it has to go before the fixture does.
    platform::ResetHooks();
    settings::SetExecutablePath("");
    // A dialog that outlives its test would show up here rather than disturb the next one.
    EXPECT_TRUE(QApplication::topLevelWidgets().isEmpty());
  }
  // Runs the dialog on the settings the file holds.
  bool Run(settings::TPlParam& p) {
    // Being local, the dialog is destroyed on return or throw, before TearDown looks for leftover
    // top-level widgets.
    TPLcfg dlg;
    return dlg.Execute(p);
  }
  std::string IniBytes() const { return testsupport::ReadFile(ini); }
};

// Follows the [PLT] section in the test files, so byte comparisons also show that a save leaves
// other sections alone. In the network box NET1 is entry 0 and NET2 entry 1.
const std::string kNets = CrLf({"[BBSList]", "NET1=one", "NET2=two"});

// Shown in the program's interface face, the three button items stand
// whole inside their group, below its title.
TEST_F(SettingsDialogTest, ButtonSizeItemsAreNotCut) {
  // The font is set before the dialog is built, so that construction already measures with it.
  platform::UseInterfaceFont();
  TPLcfg d;
  d.show();
  // Pending layout and show events must run first, or the geometries read below may not be final.
  QApplication::processEvents();
  const QRect room = d.SBTNGroup->contentsRect();
  for (QAbstractButton* r : d.SBTNItems->buttons()) {
    EXPECT_TRUE(room.contains(r->geometry())) << r->text().toStdString();
    // A radio button needs room for the taller of its text line and its round indicator.
    const int indicator = r->style()->pixelMetric(QStyle::PM_ExclusiveIndicatorHeight, nullptr, r);
    EXPECT_GE(r->height(), std::max(r->fontMetrics().height(), indicator)) << r->text().toStdString();
  }
  d.hide();
}

// In the program's interface face no caption stands under a box, button
// or another control, and every control is inside the dialog.
TEST_F(SettingsDialogTest, CaptionsStandClearOfTheControls) {
  platform::UseInterfaceFont();
  TPLcfg d;
  const QWidget* controls[] = {d.NetOpen_Chk, d.DefNet_COMB, d.NewLogOpen_Check, d.PLTSave_Check, d.ComboBox1,
                               d.SBTNGroup,   d.EditerName_TXT, d.EditerCharset_COMB, d.OkBtn, d.CancelBtn};
  for (const QLabel* l : {d.Label2, d.Label4, d.Label6, d.Label7}) {
    // The caption's real extent is computed from its text, since a label's own box may be larger
    // or smaller than what it draws. A wrapped caption takes the label's width and the height
    // needed at that width; a single line takes its text's advance and one font height.
    const QFontMetrics fm = l->fontMetrics();
    const int h = l->wordWrap() ? l->heightForWidth(l->width()) : fm.height();
    const int w = l->wordWrap() ? l->width() : fm.horizontalAdvance(l->text());
    const QRect text(l->pos(), QSize(w, h));
    EXPECT_LE(h, l->height()) << l->text().toStdString();
    for (const QWidget* c : controls)
      EXPECT_FALSE(text.intersects(c->geometry())) << l->text().toStdString() << " / " << c->objectName().toStdString();
  }
  for (const QWidget* c : controls) EXPECT_TRUE(d.rect().contains(c->geometry())) << c->objectName().toStdString();
  EXPECT_TRUE(d.rect().contains(d.Bevel3->geometry()));
  EXPECT_LE(d.Label7->geometry().bottom(), d.Bevel3->geometry().bottom());
  EXPECT_GT(d.OkBtn->y(), d.Bevel3->geometry().bottom());
}

TEST_F(SettingsDialogTest, FixedLayout) {
  TPLcfg d;
  EXPECT_EQ(d.windowTitle(), QStringLiteral("PLcfg"));
  // At least the fixed size; taller where the face's lines need it.
  EXPECT_EQ(d.width(), 346);
  EXPECT_GE(d.height(), 350);
  // Equal minimum and maximum sizes keep the user from resizing the dialog.
  EXPECT_EQ(d.minimumSize(), d.maximumSize());
  EXPECT_EQ(d.NetOpen_Chk->geometry(), QRect(69, 27, 226, 17));
  EXPECT_EQ(d.PLTSave_Check->text(), QStringLiteral("終了時に表示位置を保存する"));
  EXPECT_EQ(d.SBTNGroup->geometry(), QRect(69, 169, 256, 42));
  EXPECT_EQ(d.SBTNGroup->title(), QStringLiteral("ｽﾋﾟｰﾄﾞﾎﾞﾀﾝ"));
  // Three items side by side in three columns.
  const auto items = d.SBTNItems->buttons();
  ASSERT_EQ(items.size(), 3);
  EXPECT_EQ(items[0]->text(), QStringLiteral("大"));
  EXPECT_EQ(items[1]->text(), QStringLiteral("大＋文字"));
  EXPECT_EQ(items[2]->text(), QStringLiteral("小"));
  EXPECT_EQ(items[0]->y(), items[2]->y());
  // QRect::right() is the last column inside the rectangle (x + width - 1), so strictly less means
  // the items do not overlap.
  EXPECT_LT(items[0]->geometry().right(), items[1]->x());
  EXPECT_LT(items[1]->geometry().right(), items[2]->x());
  EXPECT_EQ(d.ComboBox1->count(), 2);
  EXPECT_EQ(d.ComboBox1->itemText(0), QStringLiteral("上"));
  EXPECT_EQ(d.EditerName_TXT->placeholderText(), QStringLiteral("空欄: 内蔵エディター"));
  EXPECT_EQ(d.EditerCharset_COMB->itemText(0), QStringLiteral("UTF-8"));
  EXPECT_EQ(d.EditerCharset_COMB->itemText(1), QStringLiteral("CP932"));
  EXPECT_TRUE(d.Label7->text().contains(QStringLiteral("--wait")));
  EXPECT_TRUE(d.OkBtn->isDefault());
  // Walks the circular focus chain from OK, keeping only Tab stops that sit directly in the dialog
  // or the button group; the chain also passes through inner widgets of the controls. Collecting
  // ends at OK again or after 20 stops.
  std::vector<QWidget*> order;
  QWidget* w = d.OkBtn;
  do {
    if ((w->focusPolicy() & Qt::TabFocus) && (w->parentWidget() == &d || w->parentWidget() == d.SBTNGroup))
      order.push_back(w);
    w = w->nextInFocusChain();
  } while (w != d.OkBtn && order.size() < 20);
  ASSERT_GE(order.size(), 10u);
  // Stops after the first radio button are left unchecked.
  order.resize(10);
  EXPECT_EQ(order, (std::vector<QWidget*>{d.OkBtn, d.CancelBtn, d.NetOpen_Chk, d.EditerName_TXT,
                                          d.EditerCharset_COMB, d.PLTSave_Check, d.NewLogOpen_Check, d.DefNet_COMB,
                                          d.ComboBox1, items[0]}));
}

TEST_F(SettingsDialogTest, ShowsTheSettingsAndOkSavesWhatTheControlsSay) {
  testsupport::WriteFile(ini, CrLf({"[PLT]", "OpenNet=0", "DefNet=net2", "PLFormParam=1", "TreePos=0",
                                    "ButtunSize=2", "NewFileOpen=0", "Editer=gedit --wait", "TreeMem=1"}) +
                                  kNets);
  settings::TPlParam p;
  user = [](TPLcfg& d) {
    EXPECT_EQ(d.DefNet_COMB->currentText(), "NET2");  // names compare without regard to case
    EXPECT_TRUE(d.DefNet_COMB->isEnabled());
    EXPECT_FALSE(d.NetOpen_Chk->isChecked());
    EXPECT_TRUE(d.PLTSave_Check->isChecked());
    EXPECT_FALSE(d.NewLogOpen_Check->isChecked());
    EXPECT_EQ(d.ComboBox1->currentIndex(), 0);
    EXPECT_EQ(d.SBTNGroupIndex(), 2);
    EXPECT_EQ(d.EditerName_TXT->text(), QStringLiteral("gedit --wait"));
    EXPECT_EQ(d.EditerCharset_COMB->currentText(), QStringLiteral("UTF-8"));
    d.DefNet_COMB->setCurrentIndex(0);
    d.NetOpen_Chk->setChecked(true);  // the disabled box still gives its entry
    d.PLTSave_Check->setChecked(false);
    d.NewLogOpen_Check->setChecked(true);
    d.ComboBox1->setCurrentIndex(1);
    d.SBTNItems->button(0)->click();
    // Inserting over a selection replaces the old text, as typing would.
    d.EditerName_TXT->selectAll();
    d.EditerName_TXT->insert(QStringLiteral("/opt/エディタ/run -w"));
    d.EditerCharset_COMB->setCurrentIndex(1);
    d.OkBtn->click();
    return d.result();
  };
  EXPECT_TRUE(Run(p));
  EXPECT_EQ(p.DefNet, "NET1");
  EXPECT_TRUE(p.OpenNet);
  // Keys already present keep their place and get new values, TreeMem included though no control
  // sets it; the three missing ones are appended at the end of [PLT], before [BBSList].
  EXPECT_EQ(IniBytes(), CrLf({"[PLT]", "OpenNet=1", "DefNet=NET1", "PLFormParam=0", "TreePos=1", "ButtunSize=0",
                              "NewFileOpen=1", "Editer=" + testsupport::J("/opt/エディタ/run -w"), "TreeMem=1",
                              "TreeOpen=0", "TreeNo=0", "EditerCharset=CP932"}) +
                            kNets);
}

TEST_F(SettingsDialogTest, ValuesWithoutAnEntryOpenWithNothingChosenAndStoreMinusOne) {
  struct Case {
    const char *treePos, *buttunSize, *defNet;
    int shownPos, shownSize, shownNet;
    const char *storedPos, *storedSize;
  };
  // With two positions, TreePos=5 matches no entry and gives -1. ButtunSize=-3 also gives -1,
  // while 7 is brought down to 2.
  const Case cases[] = {
      {"5", "-3", "GONE", -1, -1, -1, "-1", "-1"},  // a default network deleted meanwhile
      {"1", "7", "NET1", 1, 2, 0, "1", "2"},        // above 2: the last item
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.treePos);
    testsupport::WriteFile(ini, CrLf({"[PLT]", std::string("TreePos=") + c.treePos,
                                      std::string("ButtunSize=") + c.buttunSize,
                                      std::string("DefNet=") + c.defNet}) +
                                    kNets);
    settings::TPlParam p;
    user = [&](TPLcfg& d) {
      EXPECT_EQ(d.ComboBox1->currentIndex(), c.shownPos);
      EXPECT_EQ(d.SBTNGroupIndex(), c.shownSize);
      EXPECT_EQ(d.DefNet_COMB->currentIndex(), c.shownNet);
      d.OkBtn->click();
      return d.result();
    };
    EXPECT_TRUE(Run(p));
    settings::IniFile file(ini);
    EXPECT_EQ(file.ReadString("PLT", "TreePos", ""), c.storedPos);
    EXPECT_EQ(file.ReadString("PLT", "ButtunSize", ""), c.storedSize);
    // The "?" default tells a missing key from an empty one: an unmatched network must be saved as
    // an empty DefNet.
    EXPECT_EQ(file.ReadString("PLT", "DefNet", "?"), c.shownNet < 0 ? "" : c.defNet);
  }
}

TEST_F(SettingsDialogTest, DefaultNetworkBoxUsableOnlyWithoutTheStartUpQuestion) {
  testsupport::WriteFile(ini, CrLf({"[PLT]", "OpenNet=1"}) + kNets);
  settings::TPlParam p;
  user = [](TPLcfg& d) {
    EXPECT_FALSE(d.DefNet_COMB->isEnabled());
    // click() toggles as the mouse would, so the box has to follow while the dialog is open, in
    // both directions.
    d.NetOpen_Chk->click();
    EXPECT_TRUE(d.DefNet_COMB->isEnabled());
    d.NetOpen_Chk->click();
    EXPECT_FALSE(d.DefNet_COMB->isEnabled());
    return int(QDialog::Rejected);
  };
  Run(p);
}

TEST_F(SettingsDialogTest, CancelChangesNothing) {
  const std::string file = CrLf({"[PLT]", "OpenNet=0", "Editer=vi"}) + kNets;
  testsupport::WriteFile(ini, file);
  settings::TPlParam p;
  user = [](TPLcfg& d) {
    d.NetOpen_Chk->setChecked(true);
    d.EditerName_TXT->clear();
    d.ComboBox1->setCurrentIndex(0);
    d.CancelBtn->click();
    return d.result();
  };
  EXPECT_FALSE(Run(p));
  EXPECT_FALSE(p.OpenNet);
  EXPECT_EQ(p.Editer, "vi");
  // TreePos is not in the file, so 1 is the default; the 0 chosen above would show here if Cancel
  // stored anything.
  EXPECT_EQ(p.TreePos, 1);
  EXPECT_EQ(IniBytes(), file);
}

TEST_F(SettingsDialogTest, RefusedSaveThrowsLeavingTheFileAndKeepingTheNewValues) {
  const std::string file = CrLf({"[PLT]", "OpenNet=1"}) + kNets;
  testsupport::WriteFile(ini, file);
  settings::TPlParam p;
  user = [](TPLcfg& d) {
    d.ComboBox1->setCurrentIndex(0);
    // OK is never clicked: the accepted result alone makes Execute store and save.
    return int(QDialog::Accepted);
  };
  {
    // The [PLT] line and OpenNet=1 with their line ends already take 18 bytes, so no complete save
    // fits in 16. The inner block lifts the limit before the checks below.
    testsupport::FileSizeLimit limit(16);
    EXPECT_THROW(Run(p), text::IniWriteError);
  }
  // The new value reaches the structure before the save is tried, so it survives the exception.
  EXPECT_EQ(p.TreePos, 0);
  EXPECT_EQ(IniBytes(), file);
}

}  // namespace
