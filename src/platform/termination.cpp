/*
 * Turns termination signals into an orderly end of the event loops. A signal handler may call very
 * little, so OnSignal only writes a byte to a pipe; a socket notifier drains the pipe in the event
 * loop and calls RequestTermination. That sets the shared flag first, then dismisses modal
 * windows.
 */
#include "platform/termination.h"

#include <fcntl.h>
#include <signal.h>
#include <unistd.h>

#include <QApplication>
#include <QDialog>
#include <QSocketNotifier>
#include <QWidget>
#include <atomic>
#include <cerrno>

#include "platform/platform.h"

namespace platform {

namespace {

std::atomic<bool> requested{false};
int pipeFds[2] = {-1, -1};

void OnSignal(int) {
  // The signal may land between a system call and the interrupted code's look at errno, which
  // write could change.
  const int saved = errno;
  char b = 1;
  // A full pipe already holds a request.
  [[maybe_unused]] ssize_t n = ::write(pipeFds[1], &b, 1);
  errno = saved;
}

}  // namespace

void InstallTerminationHandler() {
  if (pipeFds[0] >= 0) return;
  if (::pipe2(pipeFds, O_CLOEXEC | O_NONBLOCK) != 0) return;
  auto* notifier = new QSocketNotifier(pipeFds[0], QSocketNotifier::Read, qApp);
  QObject::connect(notifier, &QSocketNotifier::activated, qApp, [] {
    char buf[64];
    while (::read(pipeFds[0], buf, sizeof buf) > 0) {
    }
    if (!TerminationRequested()) RequestTermination();
  });
  // The handlers are set last, so OnSignal finds the pipe open.
  struct sigaction sa {};
  sa.sa_handler = OnSignal;
  sigemptyset(&sa.sa_mask);
  sa.sa_flags = SA_RESTART;
  for (int sig : {SIGTERM, SIGINT, SIGHUP}) ::sigaction(sig, &sa, nullptr);
}

void RequestTermination() {
  requested = true;
  // Each rejected dialog ends its own event loop; the loops of the program's
  // own waits end through exit().
  while (QWidget* modal = QApplication::activeModalWidget()) {
    if (auto* dlg = qobject_cast<QDialog*>(modal)) {
      dlg->reject();
    } else {
      modal->close();
    }
    // A window that refused to close would be found again without end.
    if (QApplication::activeModalWidget() == modal) break;
  }
  QCoreApplication::exit(0);
}

bool TerminationRequested() { return requested; }

void ResetTermination() { requested = false; }

int CautiousAnswer(int buttons) {
  if (buttons & No) return No;
  if (buttons & Cancel) return Cancel;
  return Ok;
}

}  // namespace platform
