/*
 * Turns the raw argument list into one CommandLine value that tells the caller whether to run,
 * show help or the version, or report an error. RawArguments builds the list from argv, and
 * ParseCommandLine gives it to Qt's parser and then judges the outcome in a fixed order: help,
 * version, parse errors, settings file, log file. Nothing is printed here; the text functions
 * return strings that end in a newline, for the caller to write out.
 */
#include "platform/command_line.h"

#include <QCommandLineOption>
#include <QCommandLineParser>

#include "platform/os_name.h"
#include "text/version.h"

namespace platform {

namespace {

// Qt's own options, which the application object takes out of the
// arguments once it exists; with a value, then without one.
constexpr const char* kQtValueOptions[] = {
    "platform", "platformpluginpath", "platformtheme", "plugin", "qwindowgeometry", "geometry", "qwindowicon",
    "icon",     "qwindowtitle",       "title",         "display", "name",           "session",  "style",
    "stylesheet", "qmljsdebugger",    "qdevicepixelratio"};
constexpr const char* kQtFlagOptions[] = {"reverse", "widgetcount", "nograb", "dograb", "sync", "testability"};

QCommandLineOption Hidden(QCommandLineOption o) {
  o.setFlags(QCommandLineOption::HiddenFromHelp);
  return o;
}

}  // namespace

CommandLine ParseCommandLine(const QStringList& args) {
  QCommandLineParser parser;
  // "-platform offscreen" as Qt spells its own options; so "-h" too.
  parser.setSingleDashWordOptionMode(QCommandLineParser::ParseAsLongOptions);
  const QCommandLineOption help({QStringLiteral("h"), QStringLiteral("help")}, QString());
  const QCommandLineOption version(QStringLiteral("version"), QString());
  const QCommandLineOption settingsFile(QStringLiteral("settings"), QString(), QStringLiteral("FILE"));
  parser.addOptions({help, version, settingsFile});
  // Registered so that parse() accepts them. The value name matters: without it "offscreen" in
  // "-platform offscreen" would count as a positional argument and be taken for the log file.
  for (const char* name : kQtValueOptions)
    parser.addOption(Hidden(QCommandLineOption(QString::fromLatin1(name), QString(), QStringLiteral("VALUE"))));
  // No value name here: with one, "-reverse a.log" would swallow the log file's name.
  for (const char* name : kQtFlagOptions) parser.addOption(Hidden(QCommandLineOption(QString::fromLatin1(name), QString())));

  CommandLine c;
  // A failure is held back until help and version have been looked at, since they win over a wrong
  // argument.
  const bool parsed = parser.parse(args);
  // Given as such, not with a value ("--help=x" is a wrong command line).
  auto given = [&args](const QCommandLineOption& o) {
    for (const QString& a : args.mid(1)) {
      if (a == QLatin1String("--")) break;
      for (const QString& name : o.names())
        if (a == QLatin1Char('-') + name || a == QLatin1String("--") + name) return true;
    }
    return false;
  };
  // Both tests are needed. isSet alone also accepts "--help=x", and given alone also accepts the
  // word as another option's value, as in "--settings --help".
  if (parser.isSet(help) && given(help)) {
    c.action = CommandLine::Action::Help;
    return c;
  }
  if (parser.isSet(version) && given(version)) {
    c.action = CommandLine::Action::Version;
    return c;
  }
  auto fail = [&c](const QString& why) {
    c.action = CommandLine::Action::Error;
    c.error = why;
    return c;
  };
  // Must come before the settings are read: a trailing "--settings" without a value counts as set
  // but has an empty value list, on which first() is not allowed.
  if (!parsed) return fail(parser.errorText());
  if (parser.isSet(settingsFile)) {
    const QStringList given = parser.values(settingsFile);
    if (given.size() > 1) return fail(QStringLiteral("--settings is given more than once"));
    // Reached by "--settings=" or an empty argument after "--settings".
    if (given.first().isEmpty()) return fail(QStringLiteral("--settings needs a file name"));
    c.settingsFile = given.first();
  }
  const QStringList files = parser.positionalArguments();
  // The message names the first file too many: b.log for "a.log b.log c.log".
  if (files.size() > 1) return fail(QStringLiteral("only one log file can be opened: ") + files[1]);
  if (!files.isEmpty()) c.logFile = files.first();
  return c;
}

// Keeps argv[0], because ParseCommandLine expects the program name first and skips it.
QStringList RawArguments(int argc, char** argv) {
  QStringList args;
  for (int i = 0; i < argc; ++i) args << FromOsName(argv[i]);
  return args;
}

QString UsageText() { return QStringLiteral("usage: pelto [--settings FILE] [LOGFILE]\n"); }

QString HelpText() {
  return UsageText() + QStringLiteral(
                           "Offline reader and writer for a text BBS.\n"
                           "  LOGFILE          open this log once the network is chosen\n"
                           "  --settings FILE  use FILE as the settings file; its directory also holds\n"
                           "                   the temporary file and the default UP file\n"
                           "  -h, --help       this text\n"
                           "  --version        the version\n"
                           "Qt's own options (-platform NAME, -style NAME, ...) are passed to Qt.\n"
                           "Settings: beside the executable when run from a build or an unpacked folder,\n"
                           "else in $XDG_CONFIG_HOME/pelto/ (~/.config/pelto/).\n");
}

QString VersionText() { return QStringLiteral("pelto ") + QLatin1String(text::kVersionText) + QLatin1Char('\n'); }

}  // namespace platform
