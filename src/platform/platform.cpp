/*
 * Puts Qt's dialogs, processes, cursor and clipboard behind plain functions. Defaults() fills a
 * table of hooks with the Default functions, hooks() holds the one table, and the public calls
 * forward to whatever is installed there at that moment. Calls that ask for a choice or start a
 * program first look at TerminationRequested() and then return the cancelled or cautious result
 * without touching the hook. The rest converts text and file filters.
 */
#include "platform/platform.h"

#include <QApplication>
#include <QClipboard>
#include <QColorDialog>
#include <QCoreApplication>
#include <QDialog>
#include <QEvent>
#include <QEventLoop>
#include <QFileDialog>
#include <QFileInfo>
#include <QFontDialog>
#include <QGuiApplication>
#include <QMessageBox>
#include <QProcess>

#include "dialogs/dir_dialog.h"
#include "platform/app_setup.h"
#include "platform/secret_store.h"
#include "platform/termination.h"
#include "text/cp932.h"

namespace platform {

namespace {

int DefaultAsk(const AskRequest& r) {
  QMessageBox box;
  box.setWindowTitle(r.title);
  box.setText(r.text);
  switch (r.kind) {
    case MsgKind::Confirm: box.setIcon(QMessageBox::Question); break;
    case MsgKind::Info: box.setIcon(QMessageBox::Information); break;
    case MsgKind::Warning: box.setIcon(QMessageBox::Warning); break;
    case MsgKind::Error: box.setIcon(QMessageBox::Critical); break;
    case MsgKind::Plain:
    case MsgKind::Question: box.setIcon(QMessageBox::NoIcon); break;
  }
  // Translated flag by flag because the values differ: Ok is 0x1 in Button but 0x400 in Qt.
  QMessageBox::StandardButtons sb;
  if (r.buttons & Ok) sb |= QMessageBox::Ok;
  if (r.buttons & Cancel) sb |= QMessageBox::Cancel;
  if (r.buttons & Yes) sb |= QMessageBox::Yes;
  if (r.buttons & No) sb |= QMessageBox::No;
  // With no known flag set the box still gets a button to close it with.
  if (!sb) sb = QMessageBox::Ok;
  box.setStandardButtons(sb);
  switch (r.defaultButton) {
    case Ok: box.setDefaultButton(QMessageBox::Ok); break;
    case Cancel: box.setDefaultButton(QMessageBox::Cancel); break;
    case Yes: box.setDefaultButton(QMessageBox::Yes); break;
    case No: box.setDefaultButton(QMessageBox::No); break;
    default: break;
  }
  switch (box.exec()) {
    case QMessageBox::Ok: return Ok;
    case QMessageBox::Yes: return Yes;
    case QMessageBox::No: return No;
    // Cancel arrives here too, as does a box closed without a button. The answer is the mildest
    // one offered: Cancel, else No, else Ok.
    default: return (r.buttons & Cancel) ? Cancel : ((r.buttons & No) ? No : Ok);
  }
}

QString DefaultOpenFile(const OpenFileRequest& r) {
  // Patterns match file names without regard to letter case, as the
  // profiles expect ("*.Log" finds "a.log"); the dialog shows only the
  // descriptions, not the widened patterns.
  // The desktop's own dialog where it offers one.
  return QFileDialog::getOpenFileName(r.parent, r.caption, r.directory, AnyCaseFilter(QtFilter(r.filter)),
                                      nullptr, QFileDialog::HideNameFilterDetails);
}

// The filter is not widened here, and its patterns stay visible in the dialog.
QString DefaultSaveFile(const SaveFileRequest& r) {
  return QFileDialog::getSaveFileName(r.parent, r.caption, r.path, QtFilter(r.filter));
}

// font is written only on acceptance, so a cancelled dialog leaves the caller's font as it was.
bool DefaultFont(QWidget* parent, QFont& font) {
  bool ok = false;
  QFont chosen = QFontDialog::getFont(&ok, font, parent);
  if (ok) font = chosen;
  return ok;
}

bool DefaultColor(QWidget* parent, QColor& color) {
  QColor c = QColorDialog::getColor(color, parent);
  // An invalid colour is how Qt reports a cancelled dialog.
  if (!c.isValid()) return false;
  color = c;
  return true;
}

// The program's own chooser (its dialog goes through RunModal).
QString DefaultDirectory(QWidget* parent, const QString& start) {
  TDirDlg dlg(parent);
  return dlg.Execute(start) ? dlg.DirName : QString();
}

// Waits in a local event loop instead of blocking, so the windows go on handling events and the
// caller can be re-entered through them.
RunResult DefaultRunAndWait(const QString& program, const QStringList& args) {
  QProcess proc;
  QEventLoop loop;
  bool started = false;
  QObject::connect(&proc, &QProcess::started, [&] { started = true; });
  QObject::connect(&proc, &QProcess::finished, &loop, &QEventLoop::quit);
  QObject::connect(&proc, &QProcess::errorOccurred, &loop, [&](QProcess::ProcessError e) {
    // A failed start brings no finished signal, so it has to end the loop itself. After other
    // errors, such as a crash, finished still follows.
    if (e == QProcess::FailedToStart) loop.quit();
  });
  // The program's output goes to this process's own stdout and stderr.
  proc.setProcessChannelMode(QProcess::ForwardedChannels);
  proc.start(program, args);
  // start() can fail before it returns. The quit() sent then came before exec() and is lost, so
  // entering the loop would wait forever.
  if (proc.state() == QProcess::NotRunning && proc.error() == QProcess::FailedToStart) return false;
  if (proc.state() != QProcess::NotRunning) loop.exec();
  RunResult r(started);
  // The loop can also end because the application quits while the program still runs; there is no
  // exit status to read then.
  if (started && proc.state() == QProcess::NotRunning) {
    r.crashed = proc.exitStatus() == QProcess::CrashExit;
    // After a crash Qt's exit code is the signal that ended the program.
    r.status = proc.exitCode();
  }
  return r;
}

// Ends the wait when the window is hidden (closed). A window the window
// system minimises gets a hide event too but stays visible: the wait goes on.
class HideWatcher : public QObject {
 public:
  explicit HideWatcher(QEventLoop& loop) : loop_(loop) {}
 protected:
  bool eventFilter(QObject* watched, QEvent* event) override {
    if (event->type() == QEvent::Hide) {
      auto* w = qobject_cast<QWidget*>(watched);
      if (!w || !w->isVisible()) loop_.quit();
    }
    // False lets the window handle the event as usual.
    return false;
  }
 private:
  QEventLoop& loop_;
};

// The window must outlive the wait, since the filter is removed from it afterwards: closing may
// hide it but not delete it.
void DefaultWaitForWindow(QWidget& window) {
  QEventLoop loop;
  HideWatcher watcher(loop);
  // Installed before show(), so that a hide during the calls below is seen too.
  window.installEventFilter(&watcher);
  window.show();
  window.raise();
  window.activateWindow();
  // A window already hidden again has sent its quit() before exec(), and no further hide would end
  // the loop.
  if (window.isVisible()) loop.exec();
  window.removeEventFilter(&watcher);
}

// Fills every member of Hooks. A new member needs its default here, or calling it throws
// std::bad_function_call.
Hooks Defaults() {
  Hooks h;
  h.readSecret = DefaultReadSecret;
  h.writeSecret = DefaultWriteSecret;
  h.deleteSecret = DefaultDeleteSecret;
  h.askPassword = DefaultAskPassword;
  h.ask = DefaultAsk;
  h.runModal = [](QDialog& d) { return d.exec(); };
  h.openFile = DefaultOpenFile;
  h.chooseFont = DefaultFont;
  h.chooseColor = DefaultColor;
  h.chooseDirectory = DefaultDirectory;
  h.runAndWait = DefaultRunAndWait;
  h.waitForWindow = DefaultWaitForWindow;
  h.saveFile = DefaultSaveFile;
  return h;
}

}  // namespace

// Built on first use. The reference stays valid for good, because ResetHooks assigns into the same
// object.
Hooks& hooks() {
  static Hooks h = Defaults();
  return h;
}

// Not to be called from inside a hook, as the assignment replaces the std::function that is
// running.
void ResetHooks() { hooks() = Defaults(); }

QString TitleFor(MsgKind kind) {
  switch (kind) {
    case MsgKind::Confirm: return QCoreApplication::translate("platform", "確認");
    case MsgKind::Info: return QCoreApplication::translate("platform", "情報");
    case MsgKind::Warning: return QCoreApplication::translate("platform", "警告");
    case MsgKind::Question:
      return QFileInfo(QCoreApplication::applicationFilePath()).fileName();
    case MsgKind::Plain:
    case MsgKind::Error:
      break;
  }
  // Plain and Error end up here; the fixed name serves only when Qt has no name to give.
  QString t = QGuiApplication::applicationDisplayName();
  return t.isEmpty() ? QStringLiteral("Pelto") : t;
}

// The overloads differ in the third argument: text there means a title was given, a number means
// buttons followed by the default button.
int Ask(MsgKind kind, const QString& text, int buttons) {
  return Ask(kind, TitleFor(kind), text, buttons);
}

int Ask(MsgKind kind, const QString& text, int buttons, int defaultButton) {
  if (TerminationRequested()) return CautiousAnswer(buttons);
  return hooks().ask(AskRequest{kind, TitleFor(kind), text, buttons, defaultButton});
}

// After a termination request (termination.h) nothing waits for a person:
// questions get their cautious answer and choices are cancelled.
int Ask(MsgKind kind, const QString& title, const QString& text, int buttons) {
  if (TerminationRequested()) return CautiousAnswer(buttons);
  return hooks().ask(AskRequest{kind, title, text, buttons});
}

int RunModal(QDialog& dialog) {
  // Done before the hook runs, so a replaced runModal also sees the dialog with its flags set. The
  // default directory and password dialogs pass through here as well.
  UseFixedDialogFlags(dialog);
  if (TerminationRequested()) return QDialog::Rejected;
  return hooks().runModal(dialog);
}

QString GetOpenFileName(QWidget* parent, const QString& directory, const QString& filter) {
  if (TerminationRequested()) return {};
  // The empty caption leaves the title to the dialog.
  return hooks().openFile(OpenFileRequest{parent, QString(), directory, filter});
}

QString GetSaveFileName(QWidget* parent, const QString& caption, const QString& path, const QString& filter) {
  if (TerminationRequested()) return {};
  return hooks().saveFile(SaveFileRequest{parent, caption, path, filter});
}
// On termination the caller's font stays untouched, as after a cancel.
bool ChooseFont(QWidget* parent, QFont& font) { return !TerminationRequested() && hooks().chooseFont(parent, font); }
bool ChooseColor(QWidget* parent, QColor& color) {
  return !TerminationRequested() && hooks().chooseColor(parent, color);
}
QString ChooseDirectory(QWidget* parent, const QString& start) {
  if (TerminationRequested()) return {};
  return hooks().chooseDirectory(parent, start);
}
RunResult RunAndWait(const QString& program, const QStringList& args) {
  if (TerminationRequested()) return RunResult(false);
  return hooks().runAndWait(program, args);
}
void WaitForWindow(QWidget& window) { hooks().waitForWindow(window); }
SecretStatus ReadSecret(const QString& key, QString& password) { return hooks().readSecret(key, password); }
SecretStatus WriteSecret(const QString& key, const QString& password) { return hooks().writeSecret(key, password); }
SecretStatus DeleteSecret(const QString& key) { return hooks().deleteSecret(key); }
PasswordAnswer AskPassword(const PasswordRequest& request) {
  // An empty answer has given == false, which callers see as cancelled.
  if (TerminationRequested()) return {};
  return hooks().askPassword(request);
}

// Double quotes keep spaces together: ed "my file" gives the program ed and one argument, my file.
// For a blank line the result is false, args is empty and program keeps its old value.
bool SplitCommandLine(const QString& commandLine, QString& program, QStringList& args) {
  args = QProcess::splitCommand(commandLine);
  if (args.isEmpty()) return false;
  program = args.takeFirst();
  return true;
}

WaitCursor::WaitCursor() { Restore(); }
WaitCursor::~WaitCursor() { Release(); }
void WaitCursor::Release() {
  // Qt keeps override cursors on a stack. active_ pairs each push with one pop, so calling Release
  // twice cannot take away the cursor of an outer guard.
  if (active_) QApplication::restoreOverrideCursor();
  active_ = false;
}
void WaitCursor::Restore() {
  if (!active_) QApplication::setOverrideCursor(Qt::WaitCursor);
  active_ = true;
}

void SetClipboardText(const QString& text) { QGuiApplication::clipboard()->setText(text); }
QString ClipboardText() { return QGuiApplication::clipboard()->text(); }

// Goes by way of UTF-8, the encoding that QString's std::string conversions use.
QString FromCp932(std::string_view bytes) { return QString::fromStdString(text::Cp932ToUtf8(bytes)); }
std::string ToCp932(const QString& s) { return text::Utf8ToCp932(s.toStdString()); }

QString FromCp932Line(std::string_view bytes) {
  QString s = FromCp932(bytes);
  s.replace(QChar(u'\n'), QChar(char16_t{0xF70A}));
  return s;
}

QString AnyCaseFilter(const QString& qtFilter) {
  QString out;
  out.reserve(qtFilter.size() * 2);
  int depth = 0;  // inside "( ... )": the patterns
  for (QChar c : qtFilter) {
    if (c == u'(') ++depth;
    // The depth stops at 0, so a stray ")" in a description does not keep later patterns from
    // being widened.
    if (c == u')' && depth > 0) --depth;
    const char16_t u = c.unicode();
    // Only ASCII letters are widened; digits, dots and wildcards pass through as they are.
    const bool letter = (u >= u'a' && u <= u'z') || (u >= u'A' && u <= u'Z');
    if (depth > 0 && letter) {
      out += u'[';
      out += c.toLower();
      out += c.toUpper();
      out += u']';
    } else {
      out += c;
    }
  }
  return out;
}

// Takes the parts two by two: "Log|*.log;*.txt|All|*" becomes "Log (*.log *.txt);;All (*)". A last
// description without a pattern is dropped.
QString QtFilter(const QString& programFilter) {
  QStringList parts = programFilter.split('|');
  QStringList out;
  for (int i = 0; i + 1 < parts.size(); i += 2) {
    QString pattern = parts[i + 1];
    pattern.replace(';', ' ');
    // Both values go in with one arg() call, so a "%2" inside a description is not replaced.
    out << QStringLiteral("%1 (%2)").arg(parts[i], pattern);
  }
  // Text without any pair, the empty filter included, shows all files.
  if (out.isEmpty()) out << QStringLiteral("* (*)");
  return out.join(QStringLiteral(";;"));
}

}  // namespace platform
