#include "platform/single_instance.h"

#include <QCoreApplication>
#include <QCryptographicHash>
#include <QDataStream>
#include <QDir>
#include <QEventLoop>
#include <QFile>
#include <QFileInfo>
#include <QLocalServer>
#include <QLocalSocket>
#include <QStandardPaths>
#include <QSysInfo>
#include <QTimer>
#include <signal.h>

#include <cerrno>
#include <cstdlib>

#include "platform/os_name.h"
#include "platform/platform.h"
#include "settings/ini_file.h"
#include "settings/settings_location.h"
#include "text/errors.h"
#include "text/file_path.h"

namespace platform {

namespace {

// The answer of the running copy once it has taken a hand-over.
constexpr char kTaken = 'T';
constexpr int kRetryMs = 50;

// Whether the lock's holder is a process of this machine that is gone (a
// copy that was killed or crashed).
bool HolderIsGone(const QLockFile& lock) {
  qint64 pid = 0;
  QString host, app;
  if (!lock.getLockInfo(&pid, &host, &app)) return false;
  if (pid <= 0 || (!host.isEmpty() && host != QSysInfo::machineHostName())) return false;
  return ::kill(static_cast<pid_t>(pid), 0) != 0 && errno == ESRCH;
}

}  // namespace

SingleInstance::SingleInstance(const QString& dir, const QString& logFile, int timeoutMs)
    : SingleInstance(QDir(dir).filePath(LockFileName()), ServerName(dir), logFile, timeoutMs) {}

SingleInstance::SingleInstance(const QString& lockFile, const QString& serverName, const QString& logFile,
                               int timeoutMs)
    : serverName_(serverName) {
  lock_ = std::make_unique<QLockFile>(lockFile);
  // Only a lock whose process is gone is stale, however long a copy has
  // been running: Qt's rule by the lock's age is off, the holder is
  // looked at here.
  lock_->setStaleLockTime(0);
  bool locked = lock_->tryLock(0);
  if (!locked && lock_->error() == QLockFile::LockFailedError && HolderIsGone(*lock_))
    locked = lock_->removeStaleLockFile() && lock_->tryLock(0);
  if (locked) {
    Listen();
    return;
  }
  if (lock_->error() != QLockFile::LockFailedError) {
    // No lock can be made there (a read-only or missing directory): the
    // copy runs, and its settings file reports what is wrong.
    problem_ = QFileInfo(lock_->fileName()).absoluteFilePath() + tr(": ロックファイルを作成できません");
    lock_.reset();
    return;
  }
  lock_.reset();
  role_ = HandOver(logFile, timeoutMs) ? Role::HandedOver : Role::Unreachable;
}

SingleInstance::~SingleInstance() {
  if (server_) server_->close();
}

QString SingleInstance::RuntimeName(const QByteArray& dirBytes, const QString& suffix) {
  const QByteArray hash = QCryptographicHash::hash(dirBytes, QCryptographicHash::Sha256);
  QString runtime = QStandardPaths::writableLocation(QStandardPaths::RuntimeLocation);
  if (runtime.isEmpty()) runtime = QDir::tempPath();
  return QDir(runtime).filePath(QStringLiteral("pelto-") + QString::fromLatin1(hash.toHex().left(24)) + suffix);
}

QString SingleInstance::ServerName(const QString& dir) {
  const QFileInfo info(dir);
  const QString canonical = info.canonicalFilePath().isEmpty() ? info.absoluteFilePath() : info.canonicalFilePath();
  return RuntimeName(QFile::encodeName(canonical));
}

void SingleInstance::Listen() {
  server_ = new QLocalServer(this);
  server_->setSocketOptions(QLocalServer::UserAccessOption);
  connect(server_, &QLocalServer::newConnection, this, [this] {
    while (QLocalSocket* s = server_->nextPendingConnection()) {
      connect(s, &QLocalSocket::readyRead, this, [this, s] { Receive(s); });
      connect(s, &QLocalSocket::disconnected, s, &QObject::deleteLater);
      Receive(s);
    }
  });
  if (server_->listen(serverName_)) return;
  // We hold the lock, so a socket left there is a killed copy's.
  QLocalServer::removeServer(serverName_);
  if (!server_->listen(serverName_)) problem_ = serverName_ + QStringLiteral(": ") + server_->errorString();
}

void SingleInstance::Receive(QLocalSocket* socket) {
  QDataStream in(socket);
  in.startTransaction();
  QByteArray name;
  in >> name;
  if (!in.commitTransaction()) return;
  socket->write(&kTaken, 1);
  socket->flush();
  pending_ << FromOsName(name.toStdString());
  QTimer::singleShot(0, this, &SingleInstance::Deliver);
}

void SingleInstance::Deliver() {
  if (!serve_) return;
  while (!pending_.isEmpty()) serve_(pending_.takeFirst());
}

void SingleInstance::Serve(std::function<void(const QString&)> fn) {
  serve_ = std::move(fn);
  if (!pending_.isEmpty()) QTimer::singleShot(0, this, &SingleInstance::Deliver);
}

bool SingleInstance::HandOver(const QString& logFile, int timeoutMs) {
  QByteArray message;
  {
    QDataStream out(&message, QIODevice::WriteOnly);
    out << QByteArray::fromStdString(ToOsName(logFile));
  }
  // The running copy may not listen yet (it is starting): try again until
  // the time is up. A local event loop keeps this thread's events going.
  QLocalSocket socket;
  QEventLoop loop;
  QTimer deadline, retry;
  deadline.setSingleShot(true);
  retry.setSingleShot(true);
  bool taken = false;
  connect(&deadline, &QTimer::timeout, &loop, &QEventLoop::quit);
  connect(&retry, &QTimer::timeout, &socket, [&] { socket.connectToServer(serverName_); });
  connect(&socket, &QLocalSocket::errorOccurred, &loop, [&](QLocalSocket::LocalSocketError e) {
    problem_ = socket.errorString();
    if (e == QLocalSocket::ServerNotFoundError || e == QLocalSocket::ConnectionRefusedError) retry.start(kRetryMs);
    else if (!taken) loop.quit();
  });
  connect(&socket, &QLocalSocket::connected, &loop, [&] { socket.write(message); });
  connect(&socket, &QLocalSocket::readyRead, &loop, [&] {
    if (socket.read(1) == QByteArray(1, kTaken)) {
      taken = true;
      loop.quit();
    }
  });
  deadline.start(timeoutMs);
  socket.connectToServer(serverName_);
  loop.exec();
  socket.abort();
  if (!taken && problem_.isEmpty()) problem_ = tr("応答がありません");
  if (taken) problem_.clear();
  return taken;
}

std::unique_ptr<SingleInstance> ClaimSettingsDirectory(const QString& logFile) {
  std::string ini;
  try {
    ini = settings::IniFileName();
  } catch (const text::PeltoError&) {
    // The executable's path unknown: the start-up reports the settings file.
  }
  // The directory of an installed program's settings is made on first start.
  if (!ini.empty()) settings::PrepareSettingsDirectory(ini);
  const QByteArray bytes = QByteArray::fromStdString(text::DirPart(ini));
  const QString dir = QFile::decodeName(bytes);
  const QString log = logFile.isEmpty() ? QString() : QFileInfo(logFile).absoluteFilePath();
  if (QFile::encodeName(dir) != bytes) {
    // A directory name Qt cannot spell (bytes that are not UTF-8): the lock
    // and the socket stand in the runtime directory, named after its bytes.
    char* real = ::realpath(bytes.constData(), nullptr);
    const QByteArray key = real ? QByteArray(real) : bytes;
    std::free(real);
    return std::make_unique<SingleInstance>(SingleInstance::RuntimeName(key, QStringLiteral(".lock")),
                                            SingleInstance::RuntimeName(key), log, 10000);
  }
  return std::make_unique<SingleInstance>(dir.isEmpty() ? QStringLiteral(".") : dir, log);
}

int HandOverStatus(const SingleInstance& instance) {
  if (instance.role() == SingleInstance::Role::HandedOver) return 0;
  Ask(MsgKind::Error,
      QCoreApplication::translate("platform::SingleInstance", "起動中の Pelto が応答しません: ") + instance.Problem(), Ok);
  return 1;
}

}  // namespace platform
