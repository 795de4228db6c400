// Opening a log from outside the window (the command line, a file dropped
// on the window) and the progress shown while a log is indexed.
#include <QCoreApplication>
#include <QDragEnterEvent>
#include <QDropEvent>
#include <QElapsedTimer>
#include <QFile>
#include <QMimeData>
#include <QPlainTextEdit>
#include <QTimer>
#include <QUrl>
#include <algorithm>

#include "mainwin/pltform.h"
#include "mainwin/toolbar_button.h"
#include "platform/os_name.h"
#include "platform/platform.h"
#include "text/bytes.h"
#include "text/cp932.h"

namespace {

std::int64_t SteadyMs() {
  static QElapsedTimer clock = [] {
    QElapsedTimer t;
    t.start();
    return t;
  }();
  return clock.elapsed();
}

}  // namespace

void TPLTForm::OpenLogFromOs(const QString& osPath) {
  if (openWait_) return;
  // File names are held whole, as the file system has them: this
  // platform's paths are often longer than 79 bytes, and the log is never
  // stored, so CP932 need not hold its name.
  const std::string name = platform::ToOsName(osPath);
  ButtonsFalse();
  PlParam->CurLogFile = name;
  GetOpenMessage(name);
}

QString TPLTForm::DroppedLogFile(const QMimeData* data) {
  if (!data || !data->hasUrls()) return {};
  for (const QUrl& url : data->urls())
    if (url.isLocalFile() && !url.toLocalFile().isEmpty()) return url.toLocalFile();
  return {};
}

void TPLTForm::dragEnterEvent(QDragEnterEvent* event) {
  if (BSBTN_LogOpen->isEnabled() && !openWait_ && !DroppedLogFile(event->mimeData()).isEmpty()) {
    event->acceptProposedAction();
  } else {
    event->ignore();
  }
}

void TPLTForm::dropEvent(QDropEvent* event) {
  const QString file = DroppedLogFile(event->mimeData());
  if (file.isEmpty() || !BSBTN_LogOpen->isEnabled()) {
    event->ignore();
    return;
  }
  event->acceptProposedAction();
  RunCommand([&] { OpenLogFromOs(file); });
}

void TPLTForm::StartLoadProgress() {
  loadStartMs_ = ProgressClock ? ProgressClock() : SteadyMs();
  shownPercent_ = -1;
  LogMess->Progress = [this](std::uint64_t done, std::uint64_t total) { ShowLoadProgress(done, total); };
}

void TPLTForm::EndLoadProgress() {
  openWait_ = nullptr;
  if (closeAfterLoad_) {
    closeAfterLoad_ = false;
    QTimer::singleShot(0, this, &QWidget::close);
  }
}

void TPLTForm::ShowLoadProgress(std::uint64_t done, std::uint64_t total) {
  if (total == 0) return;
  const std::int64_t now = ProgressClock ? ProgressClock() : SteadyMs();
  if (now - loadStartMs_ < kProgressDelayMs) return;
  const int percent = static_cast<int>(std::min<std::uint64_t>(done, total) * 100 / total);
  if (percent == shownPercent_) return;
  shownPercent_ = percent;
  MemoSetLines({platform::ToCp932(tr("未読メッセージを取得中です・・・")) + " (" + std::to_string(percent) + "%)"});
  // Paint and expose events only: keys, clicks and the termination signal
  // wait until the log index is complete.
  QCoreApplication::processEvents(QEventLoop::ExcludeUserInputEvents | QEventLoop::ExcludeSocketNotifiers);
}
