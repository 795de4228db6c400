// Program entry: the command line, the application object, the main window,
// the message loop.
#include <QApplication>
#include <cstdio>

#include "mainwin/pltform.h"
#include "platform/app_setup.h"
#include "platform/command_line.h"
#include "platform/os_name.h"
#include "platform/single_instance.h"
#include "platform/termination.h"
#include "settings/settings_location.h"

namespace {

void Print(std::FILE* to, const QString& s) { std::fputs(s.toLocal8Bit().constData(), to); }

// --help and --version are answered before anything needs a display.
int Answered(const platform::CommandLine& c) {
  using Action = platform::CommandLine::Action;
  if (c.action == Action::Help) Print(stdout, platform::HelpText());
  if (c.action == Action::Version) Print(stdout, platform::VersionText());
  if (c.action == Action::Error) Print(stderr, QStringLiteral("pelto: ") + c.error + QLatin1Char('\n') + platform::UsageText());
  return c.action == Action::Error ? 2 : 0;
}

}  // namespace

int main(int argc, char** argv) {
  // Read before the application object exists, which needs a display.
  const platform::CommandLine cmd = platform::ParseCommandLine(platform::RawArguments(argc, argv));
  if (cmd.action != platform::CommandLine::Action::Run) return Answered(cmd);

  if (!cmd.settingsFile.isEmpty()) {
    settings::SetSettingsFileOverride(platform::AbsoluteOsName(platform::ToOsName(cmd.settingsFile)));
  }

  // The pictures live in the window library's resources.
  Q_INIT_RESOURCE(pelto);
  QApplication app(argc, argv);
  // A request to end (SIGTERM at log-out, SIGINT, SIGHUP) ends every event
  // loop; the window then closes below, through its shut-down, once the
  // running commands have unwound.
  platform::InstallTerminationHandler();
  platform::SetApplicationIdentity();
  platform::LoadTranslations();
  platform::UseInterfaceFont();

  // The log as the file system names it, whatever its bytes, absolute for
  // a running copy in another directory too.
  const QString logFile =
      cmd.logFile.isEmpty() ? QString() : platform::FromOsName(platform::AbsoluteOsName(platform::ToOsName(cmd.logFile)));
  const auto instance = platform::ClaimSettingsDirectory(logFile);
  if (!instance->Primary()) return platform::HandOverStatus(*instance);
  TPLTForm form(nullptr, logFile);
  if (!form.Started()) return 1;
  instance->Serve([&form](const QString& log) { form.HandOver(log); });
  int status = 0;
  if (!platform::TerminationRequested()) {
    form.show();
    status = app.exec();
  }
  if (!platform::TerminationRequested()) return status;  // the window was closed
  // Ended from outside: the shut-down as the exit command runs it.
  return form.close() ? 0 : 1;
}
