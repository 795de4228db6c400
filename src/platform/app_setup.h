// The application object's set-up shared by the program and its tests: the
// identity that the desktop entry names, the translations and the one
// interface font.
#pragma once

#include <QFont>
#include <QLocale>
#include <QString>

class QDialog;
class QMenuBar;
class QTranslator;

namespace platform {

// The application title "Pelto" (also the window class the desktop entry's
// StartupWMClass names), its version, the desktop file name (the Wayland
// app id) and the window icon; the organisation "pelto", under whose folder
// of the user's configuration directory Qt keeps its own state
// ($XDG_CONFIG_HOME/pelto/QtProject.conf).
void SetApplicationIdentity();

// The desktop entry's base name without ".desktop".
QString DesktopFileName();

// Loads Qt's own Japanese translations (standard buttons, file, font and
// colour dialogs) from Qt's translations directory, to stand beside the
// program's own Japanese texts, whatever the locale. The installed
// translator (owned by the application object), or null when none was
// installed.
QTranslator* LoadQtTranslations();

// The language of the program's own texts and of Qt's beside them.
enum class UiLanguage { Japanese, English };

// English when the first of the locale's interface languages that the
// program has (Japanese or English) is English; Japanese when it is
// Japanese, when none of them is, and under the C locale.
UiLanguage ChooseUiLanguage(const QLocale& locale);

// Loads the translations of the language the system locale chooses: under
// Japanese Qt's own Japanese (LoadQtTranslations), the program's texts
// staying as written; under English the program's English translation
// (embedded as ":/i18n/pelto_en.qm") and Qt's own texts as Qt writes them.
// The chosen language.
UiLanguage LoadTranslations();

// The family every control is drawn in: a Japanese family that covers
// full- and half-width kana, kanji and Latin letters alike. It is of fixed
// pitch with half-width characters exactly half as wide as full-width ones,
// as the fixed faces are, so that CP932 text laid out by byte columns
// (tables, rules, pictures in messages) keeps its columns.
QString InterfaceFontFamily();

// Makes the interface family the application font and the substitute of
// the face names the windows ask for ("System", "ＭＳ ゴシック", "Arial",
// ...), so that the panes, the composing boxes and the program's dialogs,
// laid out by byte columns and fixed geometry, never mix fonts. Qt's own
// file, font and colour dialogs keep the desktop's font. Runs once.
void UseInterfaceFont();

// The desktop's font: the application font as it was before
// UseInterfaceFont.
QFont DesktopFont();

// A menu bar and every menu it opens in the desktop's font, as the
// desktop's other programs show their menus.
void UseDesktopFont(QMenuBar& bar);

// A dialog of fixed size gets dialog window flags: a title bar with the
// close button, no minimise or maximise button. platform::RunModal applies
// it to every dialog it runs.
void UseFixedDialogFlags(QDialog& dialog);

}  // namespace platform
