// Ending the program on request from outside (SIGTERM from a session that
// logs out, SIGINT, SIGHUP), as the exit command does: open dialogs are
// cancelled, questions get their cautious answer, the main window closes
// through its shut-down and the settings are saved.
#pragma once

namespace platform {

// Installs the handler of SIGTERM, SIGINT and SIGHUP. The signal itself only
// notes the request; the event loop then runs RequestTermination, and the
// program closes its window once its event loop has ended. Call once, after
// the application object exists.
void InstallTerminationHandler();

// From now on Ask answers at once without a box (No when offered, else
// Cancel, else Ok) and RunModal rejects without showing; the dialogs open
// now are rejected and every running event loop is told to end.
void RequestTermination();
bool TerminationRequested();
// Back to normal (tests).
void ResetTermination();

// The cautious answer to a question offering these buttons.
int CautiousAnswer(int buttons);

}  // namespace platform
