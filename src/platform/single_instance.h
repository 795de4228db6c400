// One running copy per settings directory. The first start holds a lock
// file in the directory ("pelto.lock", a QLockFile) and listens on a local
// socket named after the directory; a later start hands its log file (or
// nothing) to that copy, which raises its window and opens the file, and
// ends. The lock of a copy that was killed is taken over.
#pragma once

#include <QLockFile>
#include <QObject>
#include <QString>
#include <QStringList>
#include <functional>
#include <memory>

class QLocalServer;
class QLocalSocket;

namespace platform {

class SingleInstance : public QObject {
  Q_OBJECT

 public:
  enum class Role {
    Primary,      // this copy runs (holding the lock, or none could be made)
    HandedOver,   // another copy runs and took the log file
    Unreachable,  // another copy holds the lock but did not answer
  };

  // Claims the directory (a file system path) for this run; when another
  // copy holds it, hands logFile (absolute, or empty) to it and waits up to
  // timeoutMs for its answer, keeping this thread's events going.
  SingleInstance(const QString& dir, const QString& logFile, int timeoutMs = 10000);
  // The same with the lock file and the socket named outright.
  SingleInstance(const QString& lockFile, const QString& serverName, const QString& logFile, int timeoutMs);
  ~SingleInstance() override;

  Role role() const { return role_; }
  bool Primary() const { return role_ == Role::Primary; }
  // Why this copy did not run (Unreachable) or could not hold the lock
  // (Primary without one); empty otherwise.
  QString Problem() const { return problem_; }

  // Primary: fn(logFile) for every hand-over, first for those that came
  // before; an empty name asks only to raise the window. Runs from the event
  // loop, never inside the call that received it.
  void Serve(std::function<void(const QString&)> fn);

  // The socket's full name for a directory: in the user's runtime
  // directory, named after the directory's canonical path.
  static QString ServerName(const QString& dir);
  // A name in the user's runtime directory made from the bytes of a
  // directory's name ("pelto-<hash>" + suffix).
  static QString RuntimeName(const QByteArray& dirBytes, const QString& suffix = QString());
  static QString LockFileName() { return QStringLiteral("pelto.lock"); }

 private:
  void Listen();
  void Receive(QLocalSocket* socket);
  void Deliver();
  bool HandOver(const QString& logFile, int timeoutMs);

  Role role_ = Role::Primary;
  QString problem_;
  QString serverName_;
  std::unique_ptr<QLockFile> lock_;
  QLocalServer* server_ = nullptr;
  QStringList pending_;
  std::function<void(const QString&)> serve_;
};

// Program entry's claim: the directory of this run's settings file (made
// when the rule asks for it), logFile handed over when another copy runs.
std::unique_ptr<SingleInstance> ClaimSettingsDirectory(const QString& logFile);

// What a start that did not become the running copy ends with: 0 when the
// log file was handed over, else 1 after the problem is shown.
int HandOverStatus(const SingleInstance& instance);

}  // namespace platform
