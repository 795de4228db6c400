// Exporting the log as mail (mbox) or UTF-8 text.
#include <QFile>
#include <QFileInfo>

#include "dialogs/export_dialog.h"
#include "export/log_export.h"
#include "mainwin/pltform.h"
#include "platform/platform.h"
#include "text/errors.h"
#include "text/file_path.h"

// The current message, the current board or the whole log, into a file
// the user names.
void TPLTForm::Export1Click(QObject*) {
  // The menu item stays enabled with no log open, so the check is made here before LogMess is
  // used.
  if (!LogMess || !LogMess->LogOpened()) {
    platform::Ask(platform::MsgKind::Info, tr("ログファイルが開かれていません"), platform::Ok);
    return;
  }
  TExportDlg dlg(this);
  // The dialog is told whether a message is current, because the Message scope passes
  // LogMess->Mess on as it is.
  if (!dlg.Execute(LogMess->Mess != nullptr)) return;
  logexport::Options o;
  o.format = dlg.TextChosen() ? logexport::Format::Text : logexport::Format::Mbox;
  o.crlf = dlg.CrLfChosen();
  o.netNick = PlParam->CurNet;
  switch (dlg.ChosenScope()) {
    case TExportDlg::Scope::Message: o.message = LogMess->Mess; break;
    case TExportDlg::Scope::Board: o.boards = {LogMess->CurBoardNo()}; break;
    // Neither message nor boards is set for the whole log; the exporter gets both at their
    // defaults.
    case TExportDlg::Scope::Log: break;
  }
  const bool asText = o.format == logexport::Format::Text;
  // The name offered: the log's, with the export's extension.
  QString offered;
  {
    // The log's name is kept as file-system bytes, hence decodeName. completeBaseName drops only
    // the last extension: "a.b.log" is offered as "a.b.mbox".
    const QFileInfo log(QFile::decodeName(QByteArray::fromStdString(LogMess->FileName())));
    offered = log.absolutePath() + u'/' + log.completeBaseName() + (asText ? QStringLiteral(".txt") : QStringLiteral(".mbox"));
  }
  const QString chosen = platform::GetSaveFileName(
      this, tr("エクスポート"), offered,
      asText ? tr("テキスト|*.txt|ALL|*.*") : QStringLiteral("mbox|*.mbox|ALL|*.*"));
  if (chosen.isEmpty()) return;
  const std::string path = text::FromOsPath(chosen.toStdString());
  logexport::Result r;
  {
    // The block ends the wait cursor before the result box opens, also when the export throws.
    platform::WaitCursor wait;
    r = logexport::ExportLogToFile(*LogMess, o, path);
  }
  QString done = tr("%1 件をエクスポートしました。").arg(r.items);
  if (r.undecodable > 0)
    done += tr("\nCP932 でないバイトが %1 個あり、私用文字 (U+F700 + バイト) のまま残しました。").arg(r.undecodable);
  platform::Ask(platform::MsgKind::Info, done, platform::Ok);
}
