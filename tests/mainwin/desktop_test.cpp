// The window as an installed desktop program: command line, identity,
// translations, fonts, dialog flags, opening logs from outside, progress.
#include <QApplication>
#include <QDragEnterEvent>
#include <QDropEvent>
#include <QAbstractItemView>
#include <QColorDialog>
#include <QFileDialog>
#include <QFontDialog>
#include <QFontInfo>
#include <QMenuBar>
#include <QMenu>
#include <QMessageBox>
#include <QMimeData>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QSettings>
#include <QStandardPaths>
#include <QTimer>
#include <QTranslator>
#include <QTreeView>
#include <QUrl>
#include <filesystem>

#include <QComboBox>
#include <QLabel>
#include <QToolButton>

#include "dialogs/log_dialog.h"
#include "mainwin/toolbar_button.h"
#include "log_builder.h"
#include "platform/app_setup.h"
#include "platform/command_line.h"
#include "platform/os_name.h"
#include "platform/termination.h"
#include "settings/settings_location.h"
#include "window_fixture.h"

namespace {

using Action = platform::CommandLine::Action;

TEST(CommandLine, OptionsAndTheLogFile) {
  struct Case {
    QStringList args;
    Action action;
    QString settings;
    QString log;
  };
  const Case cases[] = {
      {{}, Action::Run, {}, {}},
      {{"a.log"}, Action::Run, {}, "a.log"},
      {{"--settings", "s.INI", "a.log"}, Action::Run, "s.INI", "a.log"},
      {{"--settings=s.INI"}, Action::Run, "s.INI", {}},
      {{"--", "-odd.log"}, Action::Run, {}, "-odd.log"},
      {{"a.log", "--help"}, Action::Help, {}, {}},
      {{"--version", "x", "y"}, Action::Version, {}, {}},
      {{"--", "--help"}, Action::Run, {}, "--help"},
      {{"-h"}, Action::Help, {}, {}},
      {{"--bogus", "--help"}, Action::Help, {}, {}},
      {{"--settings", "s.INI", "x.log", "y.log", "--version"}, Action::Version, {}, {}},
      {{"-"}, Action::Run, {}, "-"},
      // Qt's own options stay for the application object.
      {{"-platform", "offscreen", "a.log"}, Action::Run, {}, "a.log"},
      {{"--style=fusion", "-reverse", "--settings", "s.INI"}, Action::Run, "s.INI", {}},
      {{"--settings"}, Action::Error, {}, {}},
      {{"--settings="}, Action::Error, {}, {}},
      {{"--settings", "a.INI", "--settings", "b.INI"}, Action::Error, {}, {}},
      {{"--bogus"}, Action::Error, {}, {}},
      {{"-x"}, Action::Error, {}, {}},
      {{"a.log", "b.log"}, Action::Error, {}, {}},
      {{"-platform"}, Action::Error, {}, {}},
      {{"--help=x"}, Action::Error, {}, {}},
  };
  for (const Case& c : cases) {
    const platform::CommandLine r = platform::ParseCommandLine(QStringList{"pelto"} + c.args);
    const std::string shown = c.args.join(' ').toStdString();
    EXPECT_EQ(r.action, c.action) << shown;
    if (c.action != Action::Run) continue;
    EXPECT_EQ(r.settingsFile, c.settings) << shown;
    EXPECT_EQ(r.logFile, c.log) << shown;
  }
  EXPECT_TRUE(platform::VersionText().contains(QStringLiteral("0.88E4")));
}

// File names on the command line are bytes: any of them, UTF-8 or not,
// comes back from the parsed arguments exactly as the system passed it.
TEST(CommandLine, FileNamesKeepTheirBytes) {
  const std::vector<std::string> names = {"plain.log", "café.log", "s\xe9/pelto.INI", "\xff\xfe", "\xc0\xaf.log",
                                          "\xed\xb2\x80", "\xf0\x9f\x98\x80.log", "a\xe3\x81", "./rel\x80"};
  for (const std::string& n : names) {
    EXPECT_EQ(platform::ToOsName(platform::FromOsName(n)), n) << n;
    std::string settings = "/tmp/" + n, log = "/logs/" + n;
    char* argv[] = {const_cast<char*>("pelto"), const_cast<char*>("--settings"), settings.data(), log.data()};
    const platform::CommandLine r = platform::ParseCommandLine(platform::RawArguments(4, argv));
    ASSERT_EQ(r.action, platform::CommandLine::Action::Run) << n;
    EXPECT_EQ(platform::ToOsName(r.settingsFile), settings) << n;
    EXPECT_EQ(platform::ToOsName(r.logFile), log) << n;
  }
  EXPECT_EQ(platform::AbsoluteOsName("/a/b"), "/a/b");
  EXPECT_EQ(platform::AbsoluteOsName("./x\xe9"), std::filesystem::current_path().string() + "/x\xe9");
}

// The window class and app id the window system reports are the ones the
// installed desktop entry names, so that the menu entry and the running
// window are one.
TEST(Desktop, IdentityMatchesTheDesktopEntry) {
  const std::string entry = testsupport::ReadFile(PELTO_TEST_DATA "/../../resources/pelto.desktop");
  auto value = [&](const std::string& key) {
    std::size_t at = entry.find("\n" + key + "=");
    if (at == std::string::npos) return QString();
    at += key.size() + 2;
    return QString::fromStdString(entry.substr(at, entry.find('\n', at) - at));
  };
  platform::SetApplicationIdentity();
  EXPECT_EQ(value("StartupWMClass"), QApplication::applicationName());
  EXPECT_EQ(value("Exec"), QStringLiteral("pelto %f"));
  EXPECT_TRUE(platform::DesktopFileName().contains(QLatin1Char('.')));  // reverse-DNS id
  EXPECT_EQ(QGuiApplication::desktopFileName(), platform::DesktopFileName());
}

// Qt's Japanese buttons load whatever the locale, to stand beside the
// program's Japanese texts (LoadTranslations chooses them under every locale
// but an English one); ctest runs this also under LANG=C.UTF-8.
TEST(Desktop, QtsOwnTextsInJapaneseWhateverTheLocale) {
  auto buttons = [] {
    QMessageBox box;
    box.setStandardButtons(QMessageBox::Yes | QMessageBox::No | QMessageBox::Cancel);
    return QStringList{box.button(QMessageBox::Yes)->text(), box.button(QMessageBox::No)->text(),
                       box.button(QMessageBox::Cancel)->text()};
  };
  const QStringList english{QStringLiteral("&Yes"), QStringLiteral("&No"), QStringLiteral("Cancel")};
  if (QLocale::system().language() != QLocale::Japanese) {
    ASSERT_EQ(buttons(), english);
  }
  QTranslator* t = platform::LoadQtTranslations();
  ASSERT_NE(t, nullptr) << "Qt's Japanese translations (qt6-translations-l10n) are missing";
  EXPECT_EQ(buttons(), QStringList({QStringLiteral("はい(&Y)"), QStringLiteral("いいえ(&N)"), QStringLiteral("キャンセル")}))
      << "under the locale " << QLocale::system().name().toStdString();
  QCoreApplication::removeTranslator(t);
  delete t;
  EXPECT_EQ(buttons(), english);
}

// Qt's own state (QtProject.conf of the file dialogs) goes into the
// program's folder of the user's configuration directory, not into the one
// every Qt program shares.
TEST(Desktop, QtsOwnSettingsUnderTheProgramsFolder) {
  platform::SetApplicationIdentity();
  const QString config = QStandardPaths::writableLocation(QStandardPaths::GenericConfigLocation);
  EXPECT_EQ(QSettings(QSettings::UserScope, QStringLiteral("QtProject")).fileName(),
            config + QStringLiteral("/pelto/QtProject.conf"));
  EXPECT_EQ(QCoreApplication::organizationName(), QStringLiteral("pelto"));
}

// The wait for a window (the built-in editor) ends when the window is
// closed, not when the window system minimises it: a hide event that leaves
// the window visible, as a minimised one is, keeps the wait.
TEST(WaitForWindow, EndsWhenClosedNotWhenMinimised) {
  platform::ResetHooks();
  QWidget w;
  bool closedByUs = false;
  QTimer::singleShot(0, &w, [&] {
    QHideEvent minimised;
    QApplication::sendEvent(&w, &minimised);
    QTimer::singleShot(0, &w, [&] {
      closedByUs = true;
      w.close();
    });
  });
  platform::WaitForWindow(w);
  const bool visibleAtEnd = w.isVisible();
  QApplication::processEvents();
  w.close();
  EXPECT_TRUE(closedByUs);
  EXPECT_FALSE(visibleAtEnd);
}

TEST(Termination, QuestionsGetTheCautiousAnswerAndDialogsAreNotShown) {
  int asked = 0;
  platform::hooks().ask = [&](const platform::AskRequest&) { return ++asked, int(platform::Yes); };
  platform::hooks().runModal = [&](QDialog&) { return ++asked, int(QDialog::Accepted); };
  platform::RequestTermination();
  EXPECT_EQ(platform::Ask(platform::MsgKind::Confirm, QStringLiteral("?"), platform::Yes | platform::No), platform::No);
  EXPECT_EQ(platform::Ask(platform::MsgKind::Plain, QStringLiteral("?"), platform::Ok | platform::Cancel),
            platform::Cancel);
  EXPECT_EQ(platform::Ask(platform::MsgKind::Plain, QStringLiteral("?"), platform::Ok), platform::Ok);
  QDialog d;
  EXPECT_EQ(platform::RunModal(d), int(QDialog::Rejected));
  EXPECT_EQ(asked, 0);
  platform::ResetTermination();
  platform::ResetHooks();
}

class DesktopWindow : public WindowFixture {
 protected:
  // Starts the window as `pelto LOG` does.
  void StartWith(const QString& log) {
    Stop();
    testsupport::WriteFile(iniPath, IniText());
    form = std::make_unique<TPLTForm>(nullptr, log);
  }
  static QString Family(QWidget* w) { return QFontInfo(w->font()).family(); }
};

TEST_F(DesktopWindow, WindowIsShownBeforeTheFirstQuestion) {
  plt = {{"OpenNet", "1"}};  // the network dialog comes first
  std::vector<bool> shown;
  onModal = [&](QDialog&) {
    bool visible = false;
    for (QWidget* w : QApplication::topLevelWidgets())
      if (qobject_cast<TPLTForm*>(w)) visible = w->isVisible();
    shown.push_back(visible);
    return int(QDialog::Rejected);
  };
  Start();
  EXPECT_EQ(CountModals("TNetWorkDlg"), 1);
  EXPECT_EQ(shown, std::vector<bool>{true});
}

TEST_F(DesktopWindow, TemporaryFileStandsBesideTheNamedSettingsFile) {
  std::filesystem::create_directories(dir.file("other"));
  settings::SetSettingsFileOverride(dir.file("other/s.INI"));
  Start();
  EXPECT_EQ(form->TempFile, dir.file("other/PELTO$$$.TXT"));
  Stop();
  EXPECT_TRUE(testsupport::Exists(dir.file("other/s.INI")));
  settings::SetSettingsFileOverride("");
}

// The menu bar and its menus, and Qt's own file, font and colour dialogs,
// show the desktop's font; the panes keep the program's face.
TEST_F(DesktopWindow, MenusAndQtsOwnDialogsUseTheDesktopsFont) {
  Start();
  const QString desktop = QFontInfo(platform::DesktopFont()).family();
  const QString face = platform::InterfaceFontFamily();
  ASSERT_NE(desktop, face);
  EXPECT_EQ(Family(form->menuBar()), desktop);
  int menus = 0;
  for (QAction* a : form->menuBar()->actions()) {
    if (!a->menu()) continue;
    ++menus;
    EXPECT_EQ(Family(a->menu()), desktop) << a->text().toStdString();
  }
  EXPECT_GT(menus, 0);
  for (QWidget* w : std::initializer_list<QWidget*>{form->Memo1, form->Outline1, form->BoardBox})
    EXPECT_EQ(Family(w), face) << w->objectName().toStdString();

  QFileDialog files(form.get());
  QFontDialog fonts(form.get());
  QColorDialog colours(form.get());
  for (QDialog* d : std::initializer_list<QDialog*>{&files, &fonts, &colours}) {
    d->ensurePolished();  // as showing it does
    EXPECT_EQ(Family(d), desktop) << d->metaObject()->className();
    const auto views = d->findChildren<QAbstractItemView*>();
    for (QAbstractItemView* v : views) EXPECT_EQ(Family(v), desktop) << d->metaObject()->className();
  }
}

// A settings directory CP932 cannot hold: the program starts, the
// temporary file goes to a private directory of the runtime directory, and
// the shut-down writes the settings file where it is.
TEST_F(DesktopWindow, SettingsDirectoryCp932CannotHoldStillServes) {
  const std::string config = dir.file("café pelto");
  std::filesystem::create_directories(config);
  std::filesystem::create_directories(dir.file("run"));
  ::setenv("XDG_RUNTIME_DIR", dir.file("run").c_str(), 1);
  testsupport::WriteFile(config + "/pelto.INI", IniText());
  settings::SetSettingsFileOverride(config + "/pelto.INI");
  writeIni = false;
  Start();
  EXPECT_TRUE(form->Started());
  EXPECT_EQ(form->windowTitle(), QStringLiteral("Pelto :デモネット"));
  EXPECT_EQ(form->TempFile.rfind(dir.file("run/pelto/"), 0), 0u) << form->TempFile;
  EXPECT_TRUE(asks.empty());
  form->PlParam->TreeNo = true;
  Stop();
  settings::SetSettingsFileOverride("");
  ::unsetenv("XDG_RUNTIME_DIR");
  EXPECT_NE(testsupport::ReadFile(config + "/pelto.INI").find("TreeNo=1"), std::string::npos);
}

// With no private directory to be had for the temporary file, start-up
// says why and ends, as without a settings file.
TEST_F(DesktopWindow, NoPlaceForTheTemporaryFileEndsStartUp) {
  const std::string config = dir.file("café pelto");
  std::filesystem::create_directories(config);
  std::filesystem::create_directories(dir.file("run"));
  testsupport::WriteFile(dir.file("run/pelto"), "");  // a file where the directory would go
  ::setenv("XDG_RUNTIME_DIR", dir.file("run").c_str(), 1);
  testsupport::WriteFile(config + "/pelto.INI", IniText());
  settings::SetSettingsFileOverride(config + "/pelto.INI");
  writeIni = false;
  Start();
  settings::SetSettingsFileOverride("");
  ::unsetenv("XDG_RUNTIME_DIR");
  EXPECT_FALSE(form->Started());
  ASSERT_EQ(asks.size(), 1u);
  EXPECT_EQ(asks[0].kind, platform::MsgKind::Error);
  EXPECT_TRUE(asks[0].text.startsWith(QString::fromStdString(dir.file("run/pelto/")))) << asks[0].text.toStdString();
  EXPECT_TRUE(modals.empty());
}

TEST_F(DesktopWindow, OneInterfaceFontAndDialogFlags) {
  std::vector<Qt::WindowFlags> flags;
  QString okFamily, labelFamily;
  onModal = [&](QDialog& d) {
    flags.push_back(d.windowFlags());
    if (auto* log = qobject_cast<TLogDlg*>(&d)) {
      okFamily = Family(log->OKBtn);
      labelFamily = Family(log->Label6);  // asks for "Arial"
    }
    return int(QDialog::Accepted);
  };
  Start();
  OpenThroughDialog(logDir + "/sample.log");
  const QString family = platform::InterfaceFontFamily();
  for (QWidget* w : std::initializer_list<QWidget*>{form->BoardBox, form->NextBoard_SBTN, form->Memo1, form->Outline1,
                                                    form->BSBTN_LogOpen, form->PopupMenu1})
    EXPECT_EQ(Family(w), family) << w->objectName().toStdString();
  EXPECT_EQ(okFamily, family);
  EXPECT_EQ(labelFamily, family);
  ASSERT_FALSE(flags.empty());
  for (Qt::WindowFlags f : flags) {
    EXPECT_TRUE(f.testFlag(Qt::CustomizeWindowHint));
    EXPECT_TRUE(f.testFlag(Qt::WindowCloseButtonHint));
    EXPECT_FALSE(f.testFlag(Qt::WindowMinimizeButtonHint));
    EXPECT_FALSE(f.testFlag(Qt::WindowMaximizeButtonHint));
  }
}

TEST_F(DesktopWindow, TreeRowsAreAsHighAsTheTreeFont) {
  Start();
  OpenThroughDialog(logDir + "/sample.log");
  ASSERT_GT(form->ItemCount(), 0);
  QFont big = form->Outline1->font();
  big.setPixelSize(30);
  form->Outline1->setFont(big);
  const QModelIndex first = form->Outline1->model()->index(0, 0);
  EXPECT_GE(form->Outline1->visualRect(first).height(), QFontMetrics(big).height());
}

TEST_F(DesktopWindow, CommandLineLogIsOpenedInPlaceOfTheNewest) {
  plt.push_back({"NewFileOpen", "1"});
  const std::string older = logDir + "/sample2.log";
  StartWith(QString::fromStdString(older));
  EXPECT_EQ(form->PlParam->CurLogFile, older);
  EXPECT_EQ(CountModals("TLogDlg"), 1);  // one load only
  // A file that does not exist gets the program's own message.
  StartWith(QString::fromStdString(dir.file("missing.log")));
  ASSERT_FALSE(asks.empty());
  EXPECT_EQ(asks.back().text, QStringLiteral("指定されたログファイルが見つかりません"));
}

TEST_F(DesktopWindow, CommandLineLogWaitsForANetwork) {
  plt = {{"OpenNet", "1"}};  // the network dialog is cancelled
  StartWith(QString::fromStdString(logDir + "/sample.log"));
  EXPECT_TRUE(form->PlParam->CurLogFile.empty());
  EXPECT_EQ(CountModals("TLogDlg"), 0);
}

TEST_F(DesktopWindow, DroppedFilesOpenTheFirstLocalOne) {
  Start();
  const QString sample2 = QString::fromStdString(logDir + "/sample2.log");
  struct Case {
    QList<QUrl> urls;
    QString opened;  // "" when the drop is refused
  };
  const Case cases[] = {
      {{QUrl(QStringLiteral("https://example.org/a.log")), QUrl::fromLocalFile(sample2),
        QUrl::fromLocalFile(QString::fromStdString(logDir + "/sample.log"))},
       sample2},
      {{QUrl(QStringLiteral("https://example.org/a.log"))}, {}},
      {{}, {}},
  };
  for (const Case& c : cases) {
    form->PlParam->CurLogFile.clear();
    const int loads = CountModals("TLogDlg");
    QMimeData data;
    if (!c.urls.isEmpty()) data.setUrls(c.urls);
    // Dropped on the message memo, which takes no drops itself.
    QWidget* target = form->Memo1->viewport();
    QDragEnterEvent enter(QPoint(10, 10), Qt::CopyAction, &data, Qt::LeftButton, Qt::NoModifier);
    QApplication::sendEvent(target, &enter);
    EXPECT_EQ(enter.isAccepted(), !c.opened.isEmpty());
    QDropEvent drop(QPointF(10, 10), Qt::CopyAction, &data, Qt::LeftButton, Qt::NoModifier);
    QApplication::sendEvent(target, &drop);
    EXPECT_EQ(QString::fromStdString(form->PlParam->CurLogFile), c.opened);
    EXPECT_EQ(CountModals("TLogDlg") - loads, c.opened.isEmpty() ? 0 : 1);
  }
}

// A log is never stored: a name CP932 cannot hold opens like any other,
// and the caption and a missing file's error show it as the file system has it.
TEST_F(DesktopWindow, NameCp932CannotHoldOpensAndShowsAsTheFileSystemHasIt) {
  Start();
  std::filesystem::create_directories(dir.file("über-ĳ"));
  const std::string log = dir.file("über-ĳ/café.log");
  std::filesystem::copy_file(logDir + "/sample.log", log);
  asks.clear();
  fileAnswer = QString::fromStdString(log);
  form->BSBTN_LogOpen->click();
  EXPECT_EQ(form->PlParam->CurLogFile, log);
  EXPECT_GT(form->BoardBox->count(), 0);
  EXPECT_EQ(CountModals("TLogDlg"), 1);
  EXPECT_TRUE(form->windowTitle().contains(QStringLiteral("über-ĳ/café.log"))) << form->windowTitle().toStdString();
  for (const AskRecord& a : asks) EXPECT_NE(a.kind, platform::MsgKind::Error) << a.text.toStdString();
}

// A log named with a byte that is not UTF-8, handed as the command line
// hands it, opens.
TEST_F(DesktopWindow, CommandLineLogNamedWithAByteThatIsNotUtf8Opens) {
  const std::string log = dir.file("s\xe9.log");
  std::filesystem::copy_file(logDir + "/sample.log", log);
  StartWith(platform::FromOsName(log));
  EXPECT_EQ(form->PlParam->CurLogFile, log);
  EXPECT_GT(form->BoardBox->count(), 0);
  for (const AskRecord& a : asks) EXPECT_NE(a.kind, platform::MsgKind::Error) << a.text.toStdString();
}

// Counts the paint events a widget receives.
class PaintCounter : public QObject {
 public:
  int paints = 0;
  bool eventFilter(QObject*, QEvent* e) override {
    if (e->type() == QEvent::Paint) ++paints;
    return false;
  }
};

TEST_F(DesktopWindow, ProgressShowsTheShareReadAfterAThirdOfASecond) {
  std::int64_t now = 1000;
  Stop();
  testsupport::WriteFile(iniPath, IniText());
  form = std::make_unique<TPLTForm>();
  form->ProgressClock = [&] { return now; };
  OpenThroughDialog(logDir + "/sample.log");  // the load starts at 1000
  ASSERT_TRUE(form->LogMess->Progress);
  const std::string message = form->MemoLines().empty() ? "" : form->MemoLines().front();
  PaintCounter counter;
  form->Memo1->viewport()->installEventFilter(&counter);

  now = 1000 + TPLTForm::kProgressDelayMs - 1;  // too early: nothing changes
  form->LogMess->Progress(10, 100);
  EXPECT_EQ(form->MemoLines().front(), message);
  now = 1000 + TPLTForm::kProgressDelayMs;
  form->LogMess->Progress(1, 4);
  EXPECT_EQ(form->MemoLines(), std::vector<std::string>{testsupport::J("未読メッセージを取得中です・・・ (25%)")});
  EXPECT_GT(counter.paints, 0);  // the window repainted within the call
  form->LogMess->Progress(5, 4);  // never past the whole
  EXPECT_EQ(form->MemoLines(), std::vector<std::string>{testsupport::J("未読メッセージを取得中です・・・ (100%)")});
  form->Memo1->viewport()->removeEventFilter(&counter);
}

TEST_F(DesktopWindow, CloseDuringALoadWaitsForItsEnd) {
  bool closedDuringLoad = true;
  onModal = [&](QDialog& d) {
    // The log information dialog comes while the load is still running.
    if (qobject_cast<TLogDlg*>(&d) && form) closedDuringLoad = form->close();
    return int(QDialog::Accepted);
  };
  Start();
  OpenThroughDialog(logDir + "/sample.log");
  EXPECT_FALSE(closedDuringLoad);
  ASSERT_NE(form->LogMess, nullptr);  // still there for the rest of the load
  QApplication::processEvents();     // the deferred close
  EXPECT_FALSE(form->isVisible());
  EXPECT_EQ(form->LogMess, nullptr);  // the shut-down ran
}

}  // namespace
