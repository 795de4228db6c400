#include "platform/command_line.h"

#include "text/version.h"

namespace platform {

CommandLine ParseCommandLine(const QStringList& args) {
  CommandLine c;
  for (const QString& a : args.mid(1)) {
    if (a == QLatin1String("--")) break;
    if (a == QLatin1String("--help") || a == QLatin1String("-h")) {
      c.action = CommandLine::Action::Help;
      return c;
    }
    if (a == QLatin1String("--version")) c.action = CommandLine::Action::Version;
  }
  if (c.action == CommandLine::Action::Version) return c;

  auto fail = [&c](const QString& why) {
    c.action = CommandLine::Action::Error;
    c.error = why;
    return c;
  };
  bool options = true;
  for (qsizetype i = 1; i < args.size(); ++i) {
    const QString& a = args[i];
    if (options && a == QLatin1String("--")) {
      options = false;
    } else if (options && (a == QLatin1String("--settings") || a.startsWith(QLatin1String("--settings=")))) {
      QString file;
      if (a.contains(QLatin1Char('='))) {
        file = a.mid(a.indexOf(QLatin1Char('=')) + 1);
      } else if (i + 1 < args.size()) {
        file = args[++i];
      }
      if (file.isEmpty()) return fail(QStringLiteral("--settings needs a file name"));
      c.settingsFile = file;
    } else if (options && a.size() > 1 && a.startsWith(QLatin1Char('-'))) {
      return fail(QStringLiteral("unknown option: ") + a);
    } else if (c.logFile.isEmpty()) {
      c.logFile = a;
    } else {
      return fail(QStringLiteral("only one log file can be opened: ") + a);
    }
  }
  return c;
}

QString UsageText() { return QStringLiteral("usage: pelto [--settings FILE] [LOGFILE]\n"); }

QString HelpText() {
  return UsageText() + QStringLiteral(
                           "Offline reader and writer for a text BBS.\n"
                           "  LOGFILE          open this log once the network is chosen\n"
                           "  --settings FILE  use FILE as the settings file; its directory also holds\n"
                           "                   the temporary file and the default UP file\n"
                           "  --help           this text\n"
                           "  --version        the version\n"
                           "Settings: beside the executable when run from a build or an unpacked folder,\n"
                           "else in $XDG_CONFIG_HOME/pelto/ (~/.config/pelto/).\n");
}

QString VersionText() { return QStringLiteral("pelto ") + QLatin1String(text::kVersionText) + QLatin1Char('\n'); }

}  // namespace platform
