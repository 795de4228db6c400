// What a screen reader hears: every control that takes the focus, in the
// main window and in each dialog, has a name of its own. A combo box is not
// named by the item it happens to show; a field is named by its label.
#include <gtest/gtest.h>

#include <QAccessible>
#include <QComboBox>
#include <QLabel>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QTabBar>
#include <QTreeView>
#include <map>

#include "dialogs/dir_dialog.h"
#include "dialogs/export_dialog.h"
#include "dialogs/free_post_dialog.h"
#include "dialogs/ish_form.h"
#include "dialogs/log_dialog.h"
#include "dialogs/mail_dialog.h"
#include "dialogs/network_dialog.h"
#include "dialogs/new_message_dialog.h"
#include "dialogs/profile_editor.h"
#include "dialogs/search_dialog.h"
#include "dialogs/settings_dialog.h"
#include "dialogs/text_editor_window.h"
#include "dialogs/up_queue_dialog.h"
#include "log_builder.h"
#include "mainwin/toolbar_button.h"
#include "window_fixture.h"

namespace {

// The name an assistive program announces: the accessible name, or else
// the name of the label the control is labelled by. A combo box's value
// standing in for its name does not count.
QString SpokenName(QWidget* w) {
  QAccessibleInterface* i = QAccessible::queryAccessibleInterface(w);
  if (!i) return QString();
  QString name = i->text(QAccessible::Name).trimmed();
  if (qobject_cast<QComboBox*>(w) && name == i->text(QAccessible::Value).trimmed()) name.clear();
  if (name.isEmpty()) {
    for (const auto& [label, relation] : i->relations(QAccessible::Label)) {
      name = label->text(QAccessible::Name).trimmed();
      if (!name.isEmpty()) break;
    }
  }
  return name;
}

// The controls of the window `top` that Tab reaches, with no name.
std::vector<std::string> Unnamed(QWidget* top) {
  std::vector<std::string> out;
  for (QWidget* w : top->findChildren<QWidget*>()) {
    if (w->window() != top || w->focusProxy() || !(w->focusPolicy() & Qt::TabFocus)) continue;
    // A tab bar is announced by its current tab; before the dialog is
    // filled it has none (the window's run of the dialog covers it).
    if (auto* tabs = qobject_cast<QTabBar*>(w); tabs && tabs->count() == 0) continue;
    if (SpokenName(w).isEmpty())
      out.push_back(std::string(w->metaObject()->className()) + " " + w->objectName().toStdString());
  }
  return out;
}

class AccessibilityTest : public WindowFixture {};

TEST_F(AccessibilityTest, EveryFocusableControlOfTheWindowHasAName) {
  for (const char* size : {"1", "0", "2"}) {  // captions shown, and none
    SCOPED_TRACE(std::string("ButtunSize ") + size);
    plt = {{"OpenNet", "0"}, {"DefNet", "demo"}, {"TreeOpen", "1"}, {"ButtunSize", size}};
    Start();
    OpenThroughDialog(WriteLog("three.log", ThreeBoards().Bytes()));
    ASSERT_GT(form->BoardBox->count(), 1);
    EXPECT_EQ(Unnamed(form.get()), std::vector<std::string>{});
    // The main regions of the window, with a description each.
    for (QWidget* w : std::initializer_list<QWidget*>{form->BoardBox, form->Outline1, form->Memo1,
                                                      form->BSBTN_NRead, form->BSBTN_BBS, form->NextMessage_SBTN}) {
      SCOPED_TRACE(w->objectName().toStdString());
      EXPECT_FALSE(w->accessibleDescription().isEmpty());
      EXPECT_TRUE(w->focusPolicy() & Qt::TabFocus);
    }
    QAccessibleInterface* box = QAccessible::queryAccessibleInterface(form->BoardBox);
    EXPECT_EQ(box->text(QAccessible::Name), U("ボード"));
    EXPECT_EQ(box->text(QAccessible::Value), form->BoardBox->currentText());
    EXPECT_EQ(box->role(), QAccessible::ComboBox);
    EXPECT_EQ(box->childCount(), 1);  // the list
    EXPECT_EQ(SpokenName(form->BSBTN_NRead), U("未読"));
    EXPECT_EQ(SpokenName(form->BSBTN_Exit), U("終了"));
    Stop();
  }
}

TEST_F(AccessibilityTest, EveryFocusableControlOfEveryDialogHasAName) {
  Start();
  const std::string file = dir.file("body.txt");
  testsupport::WriteFile(file, "text\r\n");
  struct Case {
    const char* name;
    std::function<QWidget*()> make;
  };
  const std::vector<Case> cases = {
      {"TNetWorkDlg", [] { return new TNetWorkDlg; }},
      {"TBBSEDitForm", [] { return new TBBSEDitForm(nullptr, [](const std::function<void()>& f) { f(); }); }},
      {"TPLcfg", [] { return new TPLcfg; }},
      {"TNewMessDlg", [] { return new TNewMessDlg; }},
      {"TMailDlg", [] { return new TMailDlg; }},
      {"TFreePostDlg", [] { return new TFreePostDlg; }},
      {"TLogDlg", [] { return new TLogDlg; }},
      {"TIshForm", [] { return new TIshForm; }},
      {"TDirDlg", [] { return new TDirDlg; }},
      {"TSearchDlg", [] { return new TSearchDlg; }},
      {"TUpQueueDlg", [] { return new TUpQueueDlg; }},
      {"TExportDlg", [] { return new TExportDlg; }},
      {"TTextEditForm", [&file] { return new TTextEditForm(file, QFont()); }},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    std::unique_ptr<QWidget> w(c.make());
    EXPECT_EQ(Unnamed(w.get()), std::vector<std::string>{});
  }
}

// The dialogs as the window opens them, filled: the profile editor with a
// tab per network, the network selection with its list, and the others.
TEST_F(AccessibilityTest, DialogsAsTheWindowOpensThem) {
  boards = {"1=" + testsupport::J("一般")};
  Start();
  std::map<QString, std::vector<std::string>> unnamed;
  onModal = [&](QDialog& d) {
    unnamed[QString::fromLatin1(d.metaObject()->className())] = Unnamed(&d);
    if (auto* editor = qobject_cast<TBBSEDitForm*>(&d)) EXPECT_GT(editor->TabSet1->count(), 1);
    return int(QDialog::Rejected);
  };
  for (QAction* a : {form->BBSConfig1, form->PLTConFig1, form->NetSel1, form->AboutLog1,
                     form->MailWrite1}) {
    a->trigger();
  }
  form->BSBTN_Mess->click();
  for (const char* dlg : {"TBBSEDitForm", "TPLcfg", "TNetWorkDlg", "TLogDlg", "TMailDlg",
                          "TNewMessDlg"}) {
    SCOPED_TRACE(dlg);
    ASSERT_TRUE(unnamed.count(QLatin1String(dlg)));
    EXPECT_EQ(unnamed[QLatin1String(dlg)], std::vector<std::string>{});
  }
}

// Each field's label is its buddy, and the field is announced by the
// label's text. "UPFileDirectry & UPFileName" is the one label that names
// its field without being its buddy: as a buddy its "&" would make the
// space after it an accelerator.
TEST_F(AccessibilityTest, ProfileEditorFieldsAreNamedByTheirLabels) {
  TBBSEDitForm d(nullptr, [](const std::function<void()>& f) { f(); });
  const std::vector<std::pair<QLabel*, QWidget*>> pairs = {
      {d.Label1, d.BBSNIC_TXT}, {d.Label2, d.BBSNAME_TXT},     {d.Label3, d.LOGDIR},  {d.Label4, d.LOGFILE},
      {d.Label5, d.UPFILENAME_TXT}, {d.Label6, d.INYOU_TXT}, {d.Label7, d.SigMemo},
  };
  for (const auto& [label, field] : pairs) {
    SCOPED_TRACE(field->objectName().toStdString());
    EXPECT_EQ(label->buddy(), label == d.Label5 ? nullptr : field);
    EXPECT_EQ(SpokenName(field), label->text());
  }
  EXPECT_TRUE(QKeySequence::mnemonic(d.Label5->text()).matches(QKeySequence(Qt::ALT | Qt::Key_Space)));
}

}  // namespace
