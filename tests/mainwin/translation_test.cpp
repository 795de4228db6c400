// The program's texts in the locale's language: English under an English
// locale, Japanese (as written) under a Japanese one and when no
// translation fits. ctest runs WindowFollowsTheLocale under LANG=en_US.UTF-8,
// ja_JP.UTF-8 and C.UTF-8, naming the language it expects in
// PELTO_TEST_UI_LANGUAGE.
#include <gtest/gtest.h>

#include <QAbstractButton>
#include <QCoreApplication>
#include <QKeySequence>
#include <QMenu>
#include <QMenuBar>
#include <QMessageBox>
#include <QPushButton>
#include <QTranslator>
#include <cstdlib>
#include <set>

#include "dialogs/drafts_dialog.h"
#include "dialogs/ish_form.h"
#include "dialogs/search_dialog.h"
#include "dialogs/up_queue_dialog.h"
#include "outgoing/up_queue.h"
#include "mainwin/terminal_window.h"
#include "mainwin/toolbar_button.h"
#include "platform/app_setup.h"
#include "window_fixture.h"

namespace {

using platform::UiLanguage;

TEST(Translations, LanguageChosenByTheLocale) {
  const struct {
    const char* locale;
    UiLanguage expected;
  } cases[] = {
      {"en_US", UiLanguage::English}, {"en_GB", UiLanguage::English}, {"en", UiLanguage::English},
      {"ja_JP", UiLanguage::Japanese}, {"ja", UiLanguage::Japanese},
      // No translation fits: the texts as written.
      {"de_DE", UiLanguage::Japanese}, {"zh_CN", UiLanguage::Japanese},
  };
  for (const auto& c : cases)
    EXPECT_EQ(platform::ChooseUiLanguage(QLocale(QString::fromLatin1(c.locale))), c.expected) << c.locale;
  EXPECT_EQ(platform::ChooseUiLanguage(QLocale::c()), UiLanguage::Japanese);
}

// Every text in the translations has its English one: the embedded English
// file translates a text of each window layer.
TEST(Translations, EnglishFileEmbedded) {
  QTranslator t;
  ASSERT_TRUE(t.load(QStringLiteral(":/i18n/pelto_en.qm")));
  EXPECT_EQ(t.translate("TPLTForm", "ファイル(&F)"), QStringLiteral("&File"));
  EXPECT_EQ(t.translate("TSearchDlg", "検索(&F)"), QStringLiteral("&Find"));
  EXPECT_EQ(t.translate("platform", "警告"), QStringLiteral("Warning"));
  // Texts the window writes in English already are left alone.
  EXPECT_TRUE(t.translate("TPLTForm", "&Log").isEmpty());
}

// The core writes a queued record's kind and problems in Japanese; the
// queue window shows them in its own language, each word of a list.
TEST(Translations, QueueWordsOfTheCore) {
  using outgoing::TUpKind;
  const auto kind = [](TUpKind k) { return TUpQueueDlg::CoreWords(outgoing::KindWord(k)); };
  const unsigned two = outgoing::ufLongLine | outgoing::ufAfterCtrlZ;
  EXPECT_EQ(kind(TUpKind::Reply), QStringLiteral("レス"));
  EXPECT_EQ(TUpQueueDlg::CoreWords(outgoing::FlagWords(two)), QStringLiteral("255バイトを超える行、Ctrl-Zの後 (送信されない)"));
  QTranslator t;
  ASSERT_TRUE(t.load(QStringLiteral(":/i18n/pelto_en.qm")));
  QCoreApplication::installTranslator(&t);
  EXPECT_EQ(kind(TUpKind::NewMessage), QStringLiteral("New"));
  EXPECT_EQ(kind(TUpKind::Reply), QStringLiteral("Reply"));
  EXPECT_EQ(kind(TUpKind::Mail), QStringLiteral("Mail"));
  EXPECT_EQ(kind(TUpKind::FreePost), QStringLiteral("Free post"));
  EXPECT_EQ(kind(TUpKind::Unknown), QStringLiteral("Unknown"));
  EXPECT_EQ(TUpQueueDlg::CoreWords(outgoing::FlagWords(two)), QStringLiteral("line over 255 bytes, after Ctrl-Z (not sent)"));
  // Every problem the core names has its English word.
  for (unsigned flag : {outgoing::ufUnknownFirst, outgoing::ufNoRecipient, outgoing::ufCutShort, outgoing::ufLongLine,
                        outgoing::ufNotCp932, outgoing::ufAfterCtrlZ}) {
    const QString shown = TUpQueueDlg::CoreWords(outgoing::FlagWords(flag));
    EXPECT_FALSE(shown.isEmpty());
    for (QChar c : shown) EXPECT_LT(c.unicode(), 0x80) << shown.toStdString();
  }
  QCoreApplication::removeTranslator(&t);
}

class TranslatedWindow : public WindowFixture {
 protected:
  void TearDown() override {
    WindowFixture::TearDown();
    for (QTranslator* t : QCoreApplication::instance()->findChildren<QTranslator*>()) {
      QCoreApplication::removeTranslator(t);
      delete t;
    }
  }
};

// The menu bar's and each menu's captions, and the letters they mark.
QStringList Captions(QMenuBar* bar) {
  QStringList all;
  for (QAction* top : bar->actions()) {
    all << top->text();
    if (!top->menu()) continue;
    std::set<int> letters;
    for (QAction* a : top->menu()->actions()) {
      if (a->isSeparator()) continue;
      all << a->text();
      const QKeySequence m = QKeySequence::mnemonic(a->text());
      if (m.isEmpty()) continue;
      EXPECT_TRUE(letters.insert(m[0].toCombined()).second)
          << "two items of " << top->text().toStdString() << " mark the letter of " << a->text().toStdString();
    }
  }
  return all;
}

TEST_F(TranslatedWindow, WindowFollowsTheLocale) {
  const char* expected = std::getenv("PELTO_TEST_UI_LANGUAGE");
  if (!expected) GTEST_SKIP() << "run by ctest under a chosen locale";
  const bool english = QByteArray(expected) == "en";
  EXPECT_EQ(platform::LoadTranslations(), english ? UiLanguage::English : UiLanguage::Japanese)
      << "under the locale " << QLocale::system().name().toStdString();
  Start();
  ASSERT_TRUE(form->Started());

  const QStringList menus = Captions(form->menuBar());
  // The menu bar's letters stay apart from the toolbar's.
  std::set<int> barLetters;
  for (QAction* top : form->menuBar()->actions()) barLetters.insert(QKeySequence::mnemonic(top->text())[0].toCombined());
  for (auto* b : form->findChildren<TBitBltSpeedBTN*>())
    if (!b->shortcut().isEmpty()) EXPECT_EQ(barLetters.count(b->shortcut()[0].toCombined()), 0u) << b->text().toStdString();

  settings::TNetParam net;
  net.NetNic = "pxa";
  TTerminalWindow term(net, form.get());
  const QStringList termMenus = Captions(term.menuBar());

  QMessageBox box;
  box.setStandardButtons(QMessageBox::Yes | QMessageBox::Cancel);
  const QString yes = box.button(QMessageBox::Yes)->text();
  if (english) {
    for (const char* s : {"&File", "&Open Log", "&Config", "&BBS Settings", "&View", "&Unread", "&Go", "&Message",
                          "&New Message...", "&Connect", "E&xit"})
      EXPECT_TRUE(menus.contains(QString::fromLatin1(s))) << s;
    for (const char* s : {"&Connection", "Send &Password", "&Disconnect", "&Edit", "&Copy"})
      EXPECT_TRUE(termMenus.contains(QString::fromLatin1(s))) << s;
    EXPECT_EQ(term.windowTitle(), QStringLiteral("Connection: pxa"));
    EXPECT_EQ(form->BSBTN_NRead->accessibleName(), QStringLiteral("Unread"));
    EXPECT_EQ(form->BSBTN_IshUnPack->text(), QStringLiteral("&Ish"));
    // Captions the program writes in English stay as they are.
    EXPECT_EQ(form->BSBTN_LogOpen->text(), QStringLiteral("&Log"));
    EXPECT_EQ(yes, QStringLiteral("&Yes"));  // Qt's own in English beside them
    TSearchDlg search(form.get());
    EXPECT_EQ(search.windowTitle(), QStringLiteral("Search"));
    EXPECT_EQ(TDraftsDlg({}, form.get()).windowTitle(), QStringLiteral("Discarded Texts"));
    EXPECT_EQ(TIshForm::UnpackSummary(0x8003, true, "a.txt\t8003\n", "."),
              QStringLiteral("An error occurred. code=32771\n\nFiles not unpacked:\n  a.txt: CRC mismatch"));
  } else {
    for (const char* s : {"ファイル(&F)", "ログを開く(&O)", "設定(&C)", "ＢＢＳ設定(&B)", "表示(&V)", "未読(&U)",
                          "移動(&G)", "書込み(&M)", "新規書込み(&N)...", "接続(&C)", "終了(&X)"})
      EXPECT_TRUE(menus.contains(QString::fromUtf8(s))) << s;
    for (const char* s : {"接続(&C)", "パスワード送信(&P)", "切断(&D)", "編集(&E)", "コピー(&C)"})
      EXPECT_TRUE(termMenus.contains(QString::fromUtf8(s))) << s;
    EXPECT_EQ(term.windowTitle(), QStringLiteral("接続: pxa"));
    EXPECT_EQ(form->BSBTN_NRead->accessibleName(), QStringLiteral("未読"));
    EXPECT_EQ(form->BSBTN_IshUnPack->text(), QStringLiteral("&Ish解凍"));
    EXPECT_EQ(form->BSBTN_LogOpen->text(), QStringLiteral("&Log"));
    EXPECT_EQ(yes, QStringLiteral("はい(&Y)"));
    TSearchDlg search(form.get());
    EXPECT_EQ(search.windowTitle(), QStringLiteral("検索"));
    EXPECT_EQ(TDraftsDlg({}, form.get()).windowTitle(), QStringLiteral("破棄した本文"));
    EXPECT_EQ(TIshForm::UnpackSummary(0x8003, true, "a.txt\t8003\n", "."),
              QStringLiteral("エラーが発生しました。code=32771\n\n解凍しなかったファイル:\n  a.txt: CRCが合いません"));
  }
}

}  // namespace
