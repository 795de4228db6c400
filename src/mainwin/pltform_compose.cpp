// Composing commands: new message, reply, mail, free-post line, UP file edit.
#include <QCheckBox>
#include <QCoreApplication>
#include <QScopedValueRollback>

#include "dialogs/drafts_dialog.h"
#include "dialogs/free_post_dialog.h"
#include "dialogs/mail_dialog.h"
#include "dialogs/new_message_dialog.h"
#include "mainwin/pltform.h"
#include "mainwin/toolbar_button.h"
#include "outgoing/compose_text.h"
#include "outgoing/drafts.h"
#include "outgoing/up_writer.h"
#include "platform/platform.h"
#include "platform/termination.h"
#include "settings/ini_file.h"
#include "text/bytes.h"
#include "text/cp932.h"
#include "text/errors.h"
#include "text/file_path.h"

namespace {

// A compose needs the UP file of the current network.
void RequireUpFile(const settings::TPlParam& param) {
  if (param.NetParam.UpFile.empty())
    throw text::PeltoError(platform::ToCp932(QCoreApplication::translate(
        "TPLTForm", "UP ファイルが決まっていません。\n"
                    "「設定」メニューの「ＢＢＳ設定」で、ネットワークの UP ファイルを決めてください。")));
}

}  // namespace

namespace composeflow {

// The item every compose fills: the network's UP file, the temporary file
// and the signature.
outgoing::TUpItem Item(const TPLTForm& form, std::string command, std::string argument) {
  outgoing::TUpItem item;
  item.UpFile = form.PlParam->NetParam.UpFile;
  item.TempFile = form.TempFile;
  item.Command = std::move(command);
  item.Argument = std::move(argument);
  item.SigLines = &form.PlParam->NetParam.SigLines;
  return item;
}

// The editor step and its outcome: on Yes the record is appended (a mail
// when recipients are given), on No the temporary file is deleted. When the
// append fails the body stays in the temporary file and the error says so.
void EditAndAppend(TPLTForm& form, const outgoing::TUpItem& item, const std::vector<std::string>* recipients) {
  const std::string drafts = outgoing::DraftsDir(form.TempFile);
  std::string before;
  const bool hadBody = outgoing::ReadFileIfExists(item.TempFile, before);
  const bool write = form.EditAndConfirm(form.PlParam->Editer, item.TempFile);
  // An editor that crashed or failed may have cut short the body it was
  // given: the body as it was before goes to the discarded ones.
  if (hadBody && form.LastEditorRun().Failed()) {
    std::string now;
    if (!outgoing::ReadFileIfExists(item.TempFile, now) || now != before)
      outgoing::SaveDraft(drafts, outgoing::DraftKind(item), before);
  }
  if (!write) {
    // A "No" given for the user when the program is told to end (log-out)
    // is no decision of theirs: the body stays for the next compose, and a
    // copy is kept with the discarded ones.
    if (platform::TerminationRequested()) {
      outgoing::CopyToDrafts(item.TempFile, drafts, outgoing::DraftKind(item));
      return;
    }
    // Declined: the body goes to the discarded ones, not away.
    outgoing::DiscardTempFile(item.TempFile, drafts, outgoing::DraftKind(item));
    return;
  }
  // A body that was never saved (nothing imported, the editor closed
  // without saving) is not taken for an empty one.
  if (!text::FileExists(item.TempFile))
    throw text::PeltoError(
        platform::ToCp932(QCoreApplication::translate("TPLTForm", "本文がありません。")) + item.TempFile +
        platform::ToCp932(
            QCoreApplication::translate("TPLTForm", " は保存されていません。\nUP ファイルには何も書き込んでいません。")));
  try {
    if (recipients) {
      outgoing::AppendMail(item, *recipients);
    } else {
      outgoing::AppendItem(item);
    }
  } catch (const text::PeltoError& e) {
    if (form.OnUpFileChanged) form.OnUpFileChanged();
    if (!text::FileExists(item.TempFile)) throw;
    throw text::PeltoError(e.Message() + platform::ToCp932(QCoreApplication::translate("TPLTForm", "\n書いた本文は ")) +
                           item.TempFile + platform::ToCp932(QCoreApplication::translate("TPLTForm", " に残してあります。")));
  }
  if (form.OnUpFileChanged) form.OnUpFileChanged();
}

}  // namespace composeflow

// A new message (also the pop-up's "移動レス書き" and "新規書込み").
void TPLTForm::BSBTN_MessClick(QObject*) {
  RequireUpFile(*PlParam);
  if (!MakeResMessage()) return;
  TNewMessDlg dlg(this);
  dlg.SetBoardList(PlParam->NetParam.BoardList);
  const std::int16_t current = LogMess ? LogMess->CurBoardNo() : 0;
  // The mail board (number 0) takes no new message: from it the board is
  // picked from the list, as when no log is open.
  if (BSBTN_NRead->isEnabled() && current > 0) {
    dlg.BoardNoText = outgoing::TwoDigitBoardNo(current);
  } else {
    dlg.BoardNoText = "00";
    dlg.CheckBox1->setChecked(false);
  }
  if (!dlg.Execute()) return;
  const std::string board = dlg.ToCurrentBoard ? text::IntToStr(current) : dlg.BoardNoText;
  composeflow::EditAndAppend(*this, composeflow::Item(*this, "EW" + board, dlg.Title()), nullptr);
}

// A reply to the shown message, or a free post in the free-post view.
void TPLTForm::BSBTN_ResClick(QObject*) {
  RequireUpFile(*PlParam);
  if (BSBTN_FreePost->isChecked()) {
    TFreePostDlg dlg(this);
    if (ExecuteFreePost(PlParam->NetParam.UpFile, dlg) && OnUpFileChanged) OnUpFileChanged();
    return;
  }
  if (!LogMess || !LogMess->Mess) return;
  if (!MakeResMessage()) return;
  composeflow::EditAndAppend(*this,
                             composeflow::Item(*this, "ER" + text::IntToStr(LogMess->CurBoardNo()),
                                               text::IntToStr(LogMess->Mess->MessNo)),
                             nullptr);
}

// A mail; from the pop-up's "書込み者へのメール" the sender of the shown
// message starts as the recipient.
void TPLTForm::BSBTN_MailWriteClick(QObject* sender) {
  if (BSBTN_FreePost->isChecked()) return;
  RequireUpFile(*PlParam);
  if (!MakeResMessage()) return;
  TMailDlg dlg(this);
  dlg.SetIDList(PlParam->NetParam.IDList);
  if (sender == K3 && LogMess && LogMess->Mess) {
    const std::string entry = std::string(LogMess->Mess->ID()) + ":" + std::string(LogMess->Mess->Handle());
    dlg.AddRecipient(entry);
    dlg.RemoveCandidate(entry);
  }
  if (platform::RunModal(dlg) != QDialog::Accepted) return;
  const std::vector<std::string> recipients = dlg.Recipients();
  composeflow::EditAndAppend(*this, composeflow::Item(*this, "EM", dlg.Title()), &recipients);
}

// The UP file in the editor; with a UTF-8 editor a copy is handed over and,
// when it changed, the UP file is replaced by its CP932 form.
void TPLTForm::UPFILEEDIT1Click(QObject*) {
  RequireUpFile(*PlParam);
  const std::string& up = PlParam->NetParam.UpFile;
  try {
    EditUpFile(PlParam->Editer, up);
  } catch (...) {
    if (OnUpFileChanged) OnUpFileChanged();
    throw;
  }
  if (OnUpFileChanged) OnUpFileChanged();
}

// The discarded bodies; the chosen one becomes the temporary file and a
// compose of its kind starts on it: a new message or a mail through its
// dialog, a reply to the message it was written for.
void TPLTForm::Drafts1Click(QObject*) {
  const std::string drafts = outgoing::DraftsDir(TempFile);
  const std::vector<outgoing::TDraft> list = outgoing::ListDrafts(drafts);
  if (list.empty()) {
    platform::Ask(platform::MsgKind::Info,
                  tr("破棄した本文はありません。\n（書き込まなかった本文は ") +
                      platform::FromCp932(drafts) + tr(" に残ります）"),
                  platform::Ok);
    return;
  }
  TDraftsDlg dlg(list, this);
  if (platform::RunModal(dlg) != QDialog::Accepted || dlg.Chosen() < 0) return;
  const outgoing::TDraft& draft = list[static_cast<std::size_t>(dlg.Chosen())];
  RequireUpFile(*PlParam);
  // What the temporary file holds now is not lost either.
  if (text::FileExists(TempFile)) outgoing::DiscardTempFile(TempFile, drafts, "mess");
  outgoing::TakeDraft(draft, TempFile);
  const QScopedValueRollback<bool> noImport(skipImport_, true);
  if (draft.kind == "mess") {
    BSBTN_MessClick(nullptr);
  } else if (draft.kind == "mail") {
    BSBTN_MailWriteClick(nullptr);
  } else {
    const std::string rest = draft.kind.substr(4);  // "<board>-<message>"
    const std::size_t dash = rest.find('-');
    composeflow::EditAndAppend(*this, composeflow::Item(*this, "ER" + rest.substr(0, dash), rest.substr(dash + 1)),
                               nullptr);
  }
}
