// The program's command line:
//   pelto [--settings FILE] [LOGFILE]
//   pelto --help | --version
// It is read from the raw arguments before the application object exists,
// so that --help, --version and every usage error are answered without a
// display. Qt's own options (-platform NAME, -style NAME, -reverse, ...)
// are let through for the application object, which takes them out.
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

// args[0] is the program. --help and then --version win over every other
// argument before "--", also over a wrong one.
CommandLine ParseCommandLine(const QStringList& args);

// The arguments as the system passed them, for ParseCommandLine; a file
// name given there comes back as its bytes through ToOsName (os_name.h).
QStringList RawArguments(int argc, char** argv);

QString UsageText();
QString HelpText();
QString VersionText();

}  // namespace platform
