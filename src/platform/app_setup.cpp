#include "platform/app_setup.h"

#include <QApplication>
#include <QDialog>
#include <QFont>
#include <QIcon>
#include <QMenu>
#include <QMenuBar>
#include <QLibraryInfo>
#include <QSettings>
#include <QStandardPaths>
#include <QTranslator>
#include <functional>
#include <optional>

#include "text/version.h"

#ifndef PELTO_APP_ID
#define PELTO_APP_ID "pelto"
#endif

namespace platform {

void SetApplicationIdentity() {
  // The display name stays unset so that the window system shows the
  // captions exactly as the program sets them.
  QApplication::setApplicationName(QStringLiteral("Pelto"));
  QApplication::setApplicationVersion(QString::fromLatin1(text::kVersionText));
  // Qt keeps its own state (the file dialogs' history) in QtProject.conf of
  // the user's configuration directory, shared by every Qt program; Pelto's
  // goes into its own folder there.
  QApplication::setOrganizationName(QStringLiteral("pelto"));
  QSettings::setPath(QSettings::NativeFormat, QSettings::UserScope,
                     QStandardPaths::writableLocation(QStandardPaths::GenericConfigLocation) + QLatin1Char('/') +
                         QApplication::organizationName());
  QGuiApplication::setDesktopFileName(DesktopFileName());
  QApplication::setWindowIcon(QIcon(QStringLiteral(":/pelto.svg")));
}

QString DesktopFileName() { return QStringLiteral(PELTO_APP_ID); }

QTranslator* LoadQtTranslations() {
  // Beside the program's own Japanese texts Qt's buttons and dialogs are
  // Japanese too.
  auto* t = new QTranslator(qApp);
  // "qt_ja" pulls in qtbase_ja and the other modules' files.
  if (!t->load(QStringLiteral("qt_ja"), QLibraryInfo::path(QLibraryInfo::TranslationsPath)) ||
      !QCoreApplication::installTranslator(t)) {
    delete t;
    return nullptr;
  }
  return t;
}

UiLanguage ChooseUiLanguage(const QLocale& locale) {
  if (locale.language() == QLocale::C) return UiLanguage::Japanese;
  for (const QString& name : locale.uiLanguages()) {
    const QLocale::Language l = QLocale(name).language();
    if (l == QLocale::Japanese) return UiLanguage::Japanese;
    if (l == QLocale::English) return UiLanguage::English;
  }
  return UiLanguage::Japanese;
}

UiLanguage LoadTranslations() {
  if (ChooseUiLanguage(QLocale::system()) == UiLanguage::Japanese) {
    LoadQtTranslations();
    return UiLanguage::Japanese;
  }
  auto* t = new QTranslator(qApp);
  if (!t->load(QStringLiteral(":/i18n/pelto_en.qm")) || !QCoreApplication::installTranslator(t)) {
    delete t;
    // Without the English texts the program's own stay Japanese, and Qt's
    // with them.
    LoadQtTranslations();
    return UiLanguage::Japanese;
  }
  return UiLanguage::English;
}

QString InterfaceFontFamily() { return QStringLiteral("Noto Sans Mono CJK JP"); }

namespace {

// The desktop's font once UseInterfaceFont has replaced the application's.
std::optional<QFont>& SavedDesktopFont() {
  static std::optional<QFont> f;
  return f;
}

// A font whose every property counts as set, so that a parent's font never
// fills in any of them.
QFont Whole(QFont f) {
  f.setResolveMask(QFont::AllPropertiesResolved);
  return f;
}

}  // namespace

void UseInterfaceFont() {
  static bool done = false;
  if (done) return;
  done = true;
  // What the desktop set, before the program's face replaces it.
  SavedDesktopFont() = QApplication::font();
  const QString family = InterfaceFontFamily();
  for (const char* asked : {"System", "ＭＳ ゴシック", "ＭＳ Ｐゴシック", "ＭＳ 明朝", "Arial"})
    QFont::insertSubstitution(QString::fromUtf8(asked), family);
  QFont f = QApplication::font();
  f.setFamilies({family});
  QApplication::setFont(f);
  // Qt's own dialogs lay out lists and columns of their own: the desktop's
  // font (when the desktop's own dialogs are not used instead).
  for (const char* own : {"QFileDialog", "QFontDialog", "QColorDialog"})
    QApplication::setFont(Whole(*SavedDesktopFont()), own);
}

QFont DesktopFont() { return SavedDesktopFont().value_or(QApplication::font()); }

void UseDesktopFont(QMenuBar& bar) {
  const QFont f = Whole(DesktopFont());
  bar.setFont(f);
  std::function<void(QMenu*)> menu = [&](QMenu* m) {
    m->setFont(f);
    for (QAction* a : m->actions())
      if (a->menu()) menu(a->menu());
  };
  for (QAction* a : bar.actions())
    if (a->menu()) menu(a->menu());
}


void UseFixedDialogFlags(QDialog& dialog) {
  if (dialog.minimumSize() != dialog.maximumSize()) return;
  // No minimise or maximise button; the close button stays as the dialog
  // chose it (a dialog that customised its title bar without one keeps none).
  const Qt::WindowFlags had = dialog.windowFlags();
  Qt::WindowFlags flags = Qt::Dialog | Qt::CustomizeWindowHint | Qt::WindowTitleHint | Qt::MSWindowsFixedSizeDialogHint;
  if (!had.testFlag(Qt::CustomizeWindowHint) || had.testFlag(Qt::WindowCloseButtonHint))
    flags |= Qt::WindowCloseButtonHint;
  if (had != flags) dialog.setWindowFlags(flags);
}

}  // namespace platform
