/*
 * Owns a terminal session's life inside a window: StartSession builds a fresh session and hands it
 * to the view, Drive ties its connection to Qt's event loop, and Ended winds things down. Work
 * comes in turns: a notifier or deadline_ fires, the connection does its part, and Drive then
 * rereads the descriptor, state and wishes and sets notifiers and timer to match. Without that
 * Drive the loop would wait on stale conditions. Ended is reached both from the session's own
 * event and from EndSession.
 */
#include "mainwin/terminal_window.h"

#include <QApplication>
#include <QCloseEvent>
#include <QMenuBar>
#include <QSocketNotifier>
#include <QStatusBar>
#include <algorithm>
#include <ctime>

#include "connect/telnet_connection.h"
#include "connect/terminal_session.h"
#include "connect/terminal_text.h"
#include "mainwin/terminal_view.h"
#include "platform/platform.h"
#include "text/cp932.h"

namespace {

constexpr int kRows = 24, kCols = 80;
// 16 << 10 is 16384. StartSession sets it on a telnet connection; the cast there gives null for
// any other kind, which is left as it is.
constexpr std::size_t kReadBudget = 16 << 10;

QString Qt932(const std::string& s) { return platform::FromCp932(s); }

}  // namespace

// Opens no connection; that waits for StartSession. The settings are copied into net_, so later
// changes to the caller's record do not reach this window.
TTerminalWindow::TTerminalWindow(const settings::TNetParam& net, QWidget* parent)
    : QMainWindow(parent, Qt::Window), net_(net) {
  setObjectName(QStringLiteral("TerminalWindow"));
  // Closing hides the window and keeps the object, so the report that closeEvent queues through
  // Ended can still run and StartSession can be called again.
  setAttribute(Qt::WA_DeleteOnClose, false);
  setWindowTitle(tr("接続: %1").arg(Qt932(net_.NetName.empty() ? net_.NetNic : net_.NetName)));
  view_ = new TTerminalView(this);
  setCentralWidget(view_);
  statusBar()->setAccessibleName(tr("状態"));

  QMenu* menu = menuBar()->addMenu(tr("接続(&C)"));
  menu->setObjectName(QStringLiteral("Connection1"));
  SendPassword1 = menu->addAction(tr("パスワード送信(&P)"));
  SendPassword1->setShortcut(QKeySequence(QStringLiteral("Ctrl+Shift+P")));
  Disconnect1 = menu->addAction(tr("切断(&D)"));
  Disconnect1->setShortcut(QKeySequence(QStringLiteral("Ctrl+Shift+D")));
  menu->addSeparator();
  Close1 = menu->addAction(tr("閉じる(&X)"));
  Close1->setShortcut(QKeySequence(QStringLiteral("Ctrl+Shift+W")));
  QMenu* edit = menuBar()->addMenu(tr("編集(&E)"));
  edit->setObjectName(QStringLiteral("Edit1"));
  Copy1 = edit->addAction(tr("コピー(&C)"));
  Copy1->setShortcut(QKeySequence(QStringLiteral("Ctrl+Shift+C")));
  Paste1 = edit->addAction(tr("貼り付け(&V)"));
  Paste1->setShortcut(QKeySequence(QStringLiteral("Ctrl+Shift+V")));
  connect(SendPassword1, &QAction::triggered, this, [this] { SendPasswordClick(); });
  connect(Disconnect1, &QAction::triggered, this, [this] { EndSession(); });
  connect(Close1, &QAction::triggered, this, &QWidget::close);
  connect(Copy1, &QAction::triggered, view_, &TTerminalView::CopySelection);
  connect(Paste1, &QAction::triggered, view_, &TTerminalView::Paste);

  deadline_.setSingleShot(true);
  connect(&deadline_, &QTimer::timeout, this, [this] {
    if (!session_) return;
    session_->Conn().OnTimer(netconn::Clock::now());
    Drive();
  });
  tick_.setInterval(250);
  connect(&tick_, &QTimer::timeout, this, [this] {
    if (session_ && !session_->Ended()) session_->Tick(netconn::Clock::now());
  });
  // The program ended from outside (SIGTERM): the capture is synced and
  // closed before the windows go.
  connect(qApp, &QCoreApplication::aboutToQuit, this, [this] { EndSession(); });

  // With cells of 8 by 16 pixels the view is at least 160 by 64, and the window opens at 8 * 80 +
  // 40 = 680 by 16 * 24 + 80 = 464.
  const QSize cell = view_->CellSize();
  view_->viewport()->setMinimumSize(cell.width() * 20, cell.height() * 4);
  resize(cell.width() * kCols + 40, cell.height() * kRows + 80);
}

TTerminalWindow::~TTerminalWindow() {
  // The notifiers go before Close, so that none still watches a descriptor the connection gives
  // up. Close is called here, while the members that the session's event handlers use are still
  // alive.
  readN_.reset();
  writeN_.reset();
  if (session_) session_->Close();
}

bool TTerminalWindow::SessionRunning() const { return session_ && !session_->Ended(); }

QString TTerminalWindow::StatusText() const { return statusBar()->currentMessage(); }

void TTerminalWindow::Status(const QString& text) { statusBar()->showMessage(text); }

// The network's password: from the secret store, else asked (and offered
// to be kept where a store runs). False when the user cancelled.
static bool GetPassword(QWidget* parent, const settings::TNetParam& net, QString& password) {
  const QString key = QString::fromStdString(net.NetNic);
  QString stored;
  const platform::SecretStatus s = platform::ReadSecret(key, stored);
  if (s == platform::SecretStatus::Ok) {
    password = stored;
    return true;
  }
  platform::PasswordRequest r;
  r.parent = parent;
  r.prompt = QCoreApplication::translate("TTerminalWindow", "%1 (%2) のパスワード:")
                 .arg(Qt932(net.NetName.empty() ? net.NetNic : net.NetName), Qt932(net.Host));
  // Keeping is offered just for NotFound; after any other failure to read the store, the password
  // is used without being stored.
  r.offerKeep = s == platform::SecretStatus::NotFound;
  const platform::PasswordAnswer a = platform::AskPassword(r);
  if (!a.given) return false;
  password = a.password;
  if (a.keep && r.offerKeep) platform::WriteSecret(key, password);
  return true;
}

bool TTerminalWindow::StartSession() {
  if (SessionRunning()) return true;
  if (!net_.HasConnection()) {
    Status(tr("このネットワークには接続先がありません"));
    return false;
  }
  // With fd_ and connState_ at -1, the first Drive sees a live descriptor as new and builds its
  // notifiers.
  readN_.reset();
  writeN_.reset();
  fd_ = -1;
  connState_ = -1;
  endReported_ = false;
  capturePath_.clear();
  // A profile with a user ID logs in with a password: it is at hand from the
  // start, so that it can be sent without a question in the middle.
  havePassword_ = false;
  password_.clear();
  // Cancelling this question does not stop the start: havePassword_ stays false, and cb.password
  // or SendPasswordClick asks when the password is needed.
  if (!net_.User.empty()) havePassword_ = GetPassword(this, net_, password_);

  netconn::ConnectTarget target;
  target.protocol = net_.Protocol == "ssh" ? "ssh" : "telnet";
  target.host = net_.Host;
  target.port = net_.ConnectPort();
  target.user = net_.User;
  target.ssh = SshQuestions();

  netconn::TerminalSessionEvents ev;
  ev.connected = [this] { Status(tr("接続しました: %1").arg(Qt932(net_.Host))); };
  ev.ended = [this](netconn::ConnectError e, const std::string& message) {
    Ended(message);
    // A changed host key may be someone in between: said in a box, not only
    // in the status line.
    if (e == netconn::ConnectError::HostKeyChanged) platform::Ask(platform::MsgKind::Warning, Qt932(message), platform::Ok);
  };
  ev.status = [this](const std::string& m) { Status(Qt932(m)); };
  ev.bell = [] { QApplication::beep(); };
  const int rows = view_->isVisible() ? view_->RowsFit() : kRows;
  const int cols = view_->isVisible() ? view_->ColsFit() : kCols;
  // The view holds a plain pointer to the session, so it is detached before reset destroys the old
  // one.
  view_->SetSession(nullptr);
  session_.reset();
  session_ = std::make_unique<netconn::TerminalSession>(rows, cols, std::move(ev), std::move(target));
  view_->SetSession(session_.get());
  view_->OnResize = [this](int r, int c) {
    if (session_) session_->Resize(r, c);
  };
  if (net_.Capture && !net_.LogDir.empty()) {
    if (session_->StartCapture(net_.LogDir, net_.LogFile, std::time(nullptr)))
      capturePath_ = session_->Capture().Path();
  }
  // The screen takes a few MiB a second: reads small enough to keep each
  // turn of the event loop within a frame.
  if (auto* telnet = dynamic_cast<netconn::TelnetConnection*>(&session_->Conn())) telnet->SetReadBudget(kReadBudget);
  session_->Start();
  // Start can already end the session, and Ended may then have put the reason in the status line;
  // returning here keeps the next message from overwriting it.
  if (!session_ || session_->Ended()) return false;
  Status(tr("接続しています: %1:%2").arg(Qt932(net_.Host)).arg(net_.ConnectPort()));
  tick_.start();
  Drive();
  return true;
}

// The SSH connection's questions: the host key through the platform's
// question box, the password from this session's (the store's) or asked.
netconn::SshCallbacks TTerminalWindow::SshQuestions() {
  netconn::SshCallbacks cb;
  cb.unknownHostKey = [this](const std::string& where, const std::string& fingerprint) {
    const int a = platform::Ask(platform::MsgKind::Confirm,
                                tr("%1 のホスト鍵は known_hosts にまだありません。\n指紋: %2\n\n"
                                   "はい: 受け入れて known_hosts に記録する\n"
                                   "いいえ: 今回だけ受け入れる\n"
                                   "キャンセル: 接続しない")
                                    .arg(Qt932(where), Qt932(fingerprint)),
                                platform::Yes | platform::No | platform::Cancel, platform::Cancel);
    if (a == platform::Yes) return netconn::HostKeyAnswer::AcceptAndRemember;
    if (a == platform::No) return netconn::HostKeyAnswer::AcceptOnce;
    return netconn::HostKeyAnswer::Refuse;
  };
  cb.secret = [this](const std::string& keyPath) -> std::optional<std::string> {
    platform::PasswordRequest r;
    r.parent = this;
    r.prompt = tr("鍵 %1 のパスフレーズ:").arg(QString::fromLocal8Bit(keyPath.c_str()));
    const platform::PasswordAnswer a = platform::AskPassword(r);
    if (!a.given) return std::nullopt;
    return a.password.toUtf8().toStdString();
  };
  cb.password = [this](const std::string& prompt, bool again) -> std::optional<std::string> {
    // password_ answers the first prompt without a question. When again is set an earlier answer
    // was refused, so sending password_ could just repeat the failure, and the user is asked
    // instead.
    if (!again && havePassword_) return password_.toUtf8().toStdString();
    platform::PasswordRequest r;
    r.parent = this;
    r.prompt = again ? tr("パスワードが違います。\n%1").arg(Qt932(prompt)) : Qt932(prompt);
    const platform::PasswordAnswer a = platform::AskPassword(r);
    if (!a.given) return std::nullopt;
    return a.password.toUtf8().toStdString();
  };
  return cb;
}

void TTerminalWindow::Drive() {
  if (!session_) return;
  netconn::Connection& c = session_->Conn();
  const int fd = c.Fd();
  const int state = static_cast<int>(c.State());
  // The state is compared as well as the number, because the system may give a new socket the
  // number of one just closed.
  if (fd != fd_ || state != connState_) {
    // A new descriptor (the look-up's, then the socket's): new notifiers.
    // The old ones may be the caller, so they go later.
    for (auto* n : {readN_.release(), writeN_.release()}) {
      if (!n) continue;
      n->setEnabled(false);
      n->deleteLater();
    }
    fd_ = fd;
    connState_ = state;
    if (fd >= 0) {
      readN_ = std::make_unique<QSocketNotifier>(fd, QSocketNotifier::Read);
      writeN_ = std::make_unique<QSocketNotifier>(fd, QSocketNotifier::Write);
      connect(readN_.get(), &QSocketNotifier::activated, this, [this] {
        if (!session_) return;
        session_->Conn().OnReadable();
        Drive();
      });
      connect(writeN_.get(), &QSocketNotifier::activated, this, [this] {
        if (!session_) return;
        session_->Conn().OnWritable();
        Drive();
      });
    }
  }
  const bool open = !session_->Ended();
  if (readN_) readN_->setEnabled(open && c.WantsRead());
  // A socket is ready for writing most of the time, so an enabled notifier with nothing to send
  // would fire over and over and keep the loop busy.
  if (writeN_) writeN_->setEnabled(open && c.WantsWrite());
  if (const auto d = c.Deadline(); d && open) {
    const auto ms = std::chrono::duration_cast<std::chrono::milliseconds>(*d - netconn::Clock::now()).count();
    // The cast drops the fraction, so 1 is added: 12.7 ms left becomes 12, then 13. A deadline 5
    // ms past gives -4, raised to 0, which fires on the next turn of the loop. Waits over a minute
    // are cut to 60000; Drive then starts the timer again for what is left.
    deadline_.start(static_cast<int>(std::clamp<long long>(ms + 1, 0, 60000)));
  } else {
    deadline_.stop();
  }
  if (session_->Screen().TakeDamage()) view_->ScreenChanged();
}

void TTerminalWindow::Ended(const std::string& message) {
  tick_.stop();
  deadline_.stop();
  if (readN_) readN_->setEnabled(false);
  if (writeN_) writeN_->setEnabled(false);
  if (!message.empty()) Status(Qt932(message));
  else Status(tr("切断しました"));
  password_.clear();
  havePassword_ = false;
  view_->ScreenChanged();
  // The session's own ended event and EndSession may both arrive here for one session; only the
  // first gets past this test. StartSession clears the flag.
  if (endReported_) return;
  endReported_ = true;
  // Reported from the event loop, not from inside the connection's call.
  const std::string path = capturePath_;
  // path is copied, since a StartSession before the callback runs would clear capturePath_. If the
  // window is destroyed first, the call is dropped with it.
  QTimer::singleShot(0, this, [this, path] {
    if (OnSessionEnded) OnSessionEnded(path);
  });
}

void TTerminalWindow::EndSession() {
  // Disconnecting, closing the window and leaving the program all come here, with or without a
  // running session. The ended session object is kept, so the view still has its last screen until
  // the next StartSession.
  if (!SessionRunning()) return;
  session_->Close();  // the capture is synced and closed
  Ended({});
}

void TTerminalWindow::SendPasswordClick() {
  if (!SessionRunning()) return;
  if (!havePassword_) havePassword_ = GetPassword(this, net_, password_);
  if (!havePassword_) return;
  const QByteArray u = password_.toUtf8();
  const netconn::TypedBytes t = netconn::EncodeTyped(std::string_view(u.constData(), static_cast<std::size_t>(u.size())));
  if (!t.ok) {
    // Which character it was would tell part of the password.
    QApplication::beep();
    Status(tr("パスワードに CP932 にない文字があるので送れません"));
    return;
  }
  // The carriage return is what the Enter key sends, so the host takes the password as a finished
  // line. Drive then enables the write notifier if the connection still has bytes to send.
  session_->Conn().Send(t.bytes + "\r");
  Drive();
}

void TTerminalWindow::closeEvent(QCloseEvent* e) {
  EndSession();
  QMainWindow::closeEvent(e);
}
