// The terminal window of the current network, and the new log it captured.
#include <QFile>

#include "mainwin/pltform.h"
#include "mainwin/terminal_window.h"
#include "text/file_path.h"

void TPLTForm::Connect1Click(QObject*) {
  if (!PlParam) return;
  const settings::TNetParam& net = PlParam->NetParam;
  if (!net.HasConnection()) {
    platform::Ask(platform::MsgKind::Info,
                  tr("このネットワークには接続先がありません。\nＢＢＳ設定の「接続」で設定してください。"),
                  platform::Ok);
    return;
  }
  if (TerminalWin && TerminalWin->SessionRunning()) {
    TerminalWin->show();
    TerminalWin->raise();
    TerminalWin->activateWindow();
    return;
  }
  delete TerminalWin;
  TerminalWin = new TTerminalWindow(net, this);
  TerminalWin->OnSessionEnded = [this](const std::string& path) { TerminalSessionEnded(path); };
  TerminalWin->show();
  TerminalWin->StartSession();
}

void TPLTForm::TerminalSessionEnded(const std::string& capturePath) {
  // As at start-up: with NewFileOpen the newest log, this one, is opened.
  if (capturePath.empty() || !PlParam || !PlParam->NewFileOpen) return;
  if (openWait_ || EditorWaiting()) return;
  const std::string os = text::OsPath(capturePath);
  if (!QFile::exists(QFile::decodeName(QByteArray::fromStdString(os)))) return;
  ButtonsFalse();
  PlParam->CurLogFile = os;
  GetOpenMessage(os);
}
