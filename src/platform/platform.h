// The program's thin layer over Qt and the OS. Every interaction that needs
// a person (a modal dialog, a question, a file, font, colour or directory
// choice, an outside program) goes through a replaceable hook, so tests can
// answer it and record what was asked.
#pragma once

#include <QColor>
#include <QFont>
#include <QString>
#include <QStringList>
#include <functional>
#include <string>
#include <string_view>

class QDialog;
class QWidget;

namespace platform {

// Message box kinds: plain (no icon, application title), confirmation
// ("確認"), information ("情報"), warning ("警告"), error; Question is the
// program's own question about writing or importing (no icon, the
// executable's file name as title).
enum class MsgKind { Plain, Confirm, Info, Warning, Error, Question };

enum Button : int { Ok = 0x1, Cancel = 0x2, Yes = 0x4, No = 0x8 };

struct AskRequest {
  MsgKind kind;
  QString title;
  QString text;
  int buttons;  // Button flags
  int defaultButton = 0;  // the Button that Return presses; 0: the box's own choice
};

struct OpenFileRequest {
  QWidget* parent;
  QString caption;
  QString directory;
  QString filter;  // the program's own filter text, "description|pattern"
};

struct SaveFileRequest {
  QWidget* parent;
  QString caption;
  QString path;    // the name offered (directory and file name)
  QString filter;  // the program's own filter text, "description|pattern"
};

// How a program started by RunAndWait ended. Converts from and to the
// bool "it was started" that callers and tests may give and take.
struct RunResult {
  bool started = false;
  bool crashed = false;  // ended by a signal
  int status = 0;        // its exit status, or the signal that ended it
  RunResult(bool wasStarted = false) : started(wasStarted) {}  // NOLINT: from bool
  operator bool() const { return started; }                     // NOLINT: to bool
  // Started, and ended by a signal or with a status other than 0.
  bool Failed() const { return started && (crashed || status != 0); }
};

// What the secret store answered.
enum class SecretStatus { Ok, NotFound, NoStore };

// The password for a connection, as the user typed it: keep asks to have it
// kept in the secret store (offered only where one runs).
struct PasswordRequest {
  QWidget* parent;
  QString prompt;  // names the network and its host
  bool offerKeep;
};
struct PasswordAnswer {
  bool given = false;  // false: cancelled
  QString password;
  bool keep = false;
};

struct Hooks {
  std::function<int(const AskRequest&)> ask;                      // returns the Button pressed
  std::function<int(QDialog&)> runModal;                          // returns QDialog::DialogCode
  std::function<QString(const OpenFileRequest&)> openFile;        // "" when cancelled
  std::function<bool(QWidget*, QFont&)> chooseFont;               // false when cancelled
  std::function<bool(QWidget*, QColor&)> chooseColor;             // false when cancelled
  // "" when cancelled; start "" is the program's current directory. Default:
  // the program's directory chooser TDirDlg.
  std::function<QString(QWidget*, const QString& start)> chooseDirectory;
  // Starts program with args and waits for it while the windows stay live;
  // false (not started) when it could not be started.
  std::function<RunResult(const QString& program, const QStringList& args)> runAndWait;
  // Shows a window of the program's own (the built-in editor) and waits
  // until it is hidden again, while the other windows stay live.
  std::function<void(QWidget& window)> waitForWindow;
  std::function<QString(const SaveFileRequest&)> saveFile;        // "" when cancelled
  // The desktop's secret store, one password per network (key: the
  // network's nickname). Default: QtKeychain; NoStore where none runs.
  std::function<SecretStatus(const QString& key, QString& password)> readSecret;
  std::function<SecretStatus(const QString& key, const QString& password)> writeSecret;
  std::function<SecretStatus(const QString& key)> deleteSecret;
  // Asks for a password (the text box hides what is typed).
  std::function<PasswordAnswer(const PasswordRequest&)> askPassword;
};

// The installed hooks. Default: the real Qt dialogs and processes.
Hooks& hooks();
// Restores the defaults.
void ResetHooks();

// Title of the kind's box (the application title for Plain and Error).
QString TitleFor(MsgKind kind);

int Ask(MsgKind kind, const QString& text, int buttons);
// The same with the button that Return presses (for a question whose Yes
// throws something away, No).
int Ask(MsgKind kind, const QString& text, int buttons, int defaultButton);
int Ask(MsgKind kind, const QString& title, const QString& text, int buttons);
int RunModal(QDialog& dialog);
QString GetOpenFileName(QWidget* parent, const QString& directory, const QString& filter);
// The name to save under (asking before replacing a file); "" when cancelled.
QString GetSaveFileName(QWidget* parent, const QString& caption, const QString& path, const QString& filter);
bool ChooseFont(QWidget* parent, QFont& font);
bool ChooseColor(QWidget* parent, QColor& color);
QString ChooseDirectory(QWidget* parent, const QString& start);
RunResult RunAndWait(const QString& program, const QStringList& args);
void WaitForWindow(QWidget& window);
SecretStatus ReadSecret(const QString& key, QString& password);
SecretStatus WriteSecret(const QString& key, const QString& password);
SecretStatus DeleteSecret(const QString& key);
PasswordAnswer AskPassword(const PasswordRequest& request);

// Splits a command line as the settings hold it ("editor args") into a
// program and its arguments, without a shell.
bool SplitCommandLine(const QString& commandLine, QString& program, QStringList& args);

// The wait cursor while the guard lives.
class WaitCursor {
 public:
  WaitCursor();
  ~WaitCursor();
  WaitCursor(const WaitCursor&) = delete;
  WaitCursor& operator=(const WaitCursor&) = delete;
  // Ends the wait early (the guard then does nothing more).
  void Release();
  // Shows it again after Release.
  void Restore();
 private:
  bool active_ = false;
};

// Clipboard as plain text.
void SetClipboardText(const QString& text);
QString ClipboardText();

// CP932 bytes <-> QString, keeping every byte (see text/cp932.h).
QString FromCp932(std::string_view bytes);
std::string ToCp932(const QString& s);
// A line of the log as the views show it: an LF byte inside it shows as its
// private-use character (U+F70A), so that it stays one line.
QString FromCp932Line(std::string_view bytes);

// Converts the Qt filter of the program's own form "desc|pattern[|desc|pattern]"
// to Qt's "desc (pattern)" lines.
QString QtFilter(const QString& programFilter);

// Widens the patterns of a Qt filter (inside the parentheses) so that they
// match ASCII letters in either case: "Log (*.log)" -> "Log (*.[lL][oO][gG])",
// so that a dialog whose filter is case-sensitive on Linux (a native one, or
// a model set to QDir::CaseSensitive) still finds "a.LOG" for "*.Log".
QString AnyCaseFilter(const QString& qtFilter);

}  // namespace platform
