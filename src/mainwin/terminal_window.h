// The terminal window of one network's session: the screen (TTerminalView),
// a status line, and the session's connection driven by socket notifiers
// and timers, so that the network never blocks the window. The capture goes
// into the network's LogDir by its LogFile pattern when its Capture is on.
#pragma once

#include <QMainWindow>
#include <QTimer>
#include <functional>
#include <memory>
#include <string>

#include "connect/ssh_connection.h"
#include "settings/net_param.h"

class QAction;
class QSocketNotifier;
class TTerminalView;
namespace netconn {
class TerminalSession;
}

class TTerminalWindow : public QMainWindow {
  Q_OBJECT

 public:
  TTerminalWindow(const settings::TNetParam& net, QWidget* parent = nullptr);
  ~TTerminalWindow() override;

  // Asks for the password where needed, starts capturing and connecting.
  // False when the session could not start (the status line says why).
  bool StartSession();
  // Ends the session (the capture is synced and closed); the window stays.
  void EndSession();
  bool SessionRunning() const;

  TTerminalView* View() const { return view_; }
  netconn::TerminalSession* Session() const { return session_.get(); }
  QString StatusText() const;
  // The capture's file (CP932), empty when there is none.
  const std::string& CapturePath() const { return capturePath_; }

  // The session ended (by the host, a fault or EndSession); capturePath is
  // the new log (CP932), empty when nothing was captured.
  std::function<void(const std::string& capturePath)> OnSessionEnded;

  QAction* SendPassword1 = nullptr;  // "パスワード送信(&P)"
  QAction* Copy1 = nullptr;
  QAction* Paste1 = nullptr;
  QAction* Disconnect1 = nullptr;
  QAction* Close1 = nullptr;

 protected:
  void closeEvent(QCloseEvent* e) override;

 private:
  void Drive();  // after every call into the connection
  netconn::SshCallbacks SshQuestions();
  void Ended(const std::string& message);
  void SendPasswordClick();
  void Status(const QString& text);

  settings::TNetParam net_;
  TTerminalView* view_ = nullptr;
  std::unique_ptr<netconn::TerminalSession> session_;
  std::unique_ptr<QSocketNotifier> readN_, writeN_;
  int fd_ = -1;
  int connState_ = -1;
  QTimer deadline_;
  QTimer tick_;
  QString password_;  // held for this session only, never shown
  bool havePassword_ = false;
  std::string capturePath_;
  bool endReported_ = false;
};
