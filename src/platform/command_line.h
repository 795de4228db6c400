// The program's command line:
//   pelto [--settings FILE] [LOGFILE]
//   pelto --help | --version
// Qt's own options (-platform, -style, ...) are taken out by the
// application object before the second reading.
#pragma once

#include <QString>
#include <QStringList>

namespace platform {

struct CommandLine {
  enum class Action { Run, Help, Version, Error };
  Action action = Action::Run;
  QString settingsFile;  // as given; "" when not given
  QString logFile;       // as given; "" when not given
  QString error;         // with Action::Error
};

// args[0] is the program. --help and --version win wherever they stand
// before "--".
CommandLine ParseCommandLine(const QStringList& args);

QString UsageText();
QString HelpText();
QString VersionText();

}  // namespace platform
