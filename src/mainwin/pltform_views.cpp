// The tree pane, the free-post and file-news views and the log information
// dialog.
#include <QComboBox>
#include <QFrame>
#include <QPlainTextEdit>
#include <QSignalBlocker>
#include <QTreeView>

#include "dialogs/log_dialog.h"
#include "mainwin/outline_model.h"
#include "mainwin/pltform.h"
#include "mainwin/toolbar_button.h"
#include "platform/platform.h"
#include "text/version.h"

namespace {

void SetDown(TBitBltSpeedBTN* b, bool down) {
  QSignalBlocker block(b);
  b->setChecked(down);
}

}  // namespace

void TPLTForm::DetachTree() {
  treeUpdating_ = true;
  treeModel_->SetOutline(nullptr);
  treeUpdating_ = false;
}

void TPLTForm::ClearTree() {
  DetachTree();
  outline_.Clear();
}

// The view shows the rebuilt outline at once, every item unfolded.
void TPLTForm::FillTree() {
  treeUpdating_ = true;
  treeModel_->SetOutline(&outline_);
  if (ItemCount() > 0) Outline1->setCurrentIndex(treeModel_->IndexOf(1));
  treeUpdating_ = false;
}

void TPLTForm::MessListShow() {
  DockTreePane(PlParam->TreePos != 0);
  // The model lets go of the outline while SetTree rebuilds it.
  DetachTree();
  LogMess->SetTree(outline_, PlParam->TreeNo, PlParam->TreeMem);
  outline_.ReleaseWork();
  // The rebuilt tree is expanded, and its first item is selected.
  FillTree();
}

void TPLTForm::Outline1Click(QObject*) {
  if (BSBTN_FreePost->isChecked()) return;
  SetBTNEnabled();
  const int n = SelectedItemNo();
  // Items refer into the index; an emptied index has nothing to show.
  if (n < 1 || !LogMess->Board) return;
  if (const logreader::TMessTag* m = ItemMess(n)) LogMess->SelectMess(m->Index);
  NowMessagePut();
  treeModel_->SetFolded(n, false);
}

void TPLTForm::BSBTN_MessListClick(QObject*) {
  const bool show = Panel3->isHidden();
  Panel3->setVisible(show);
  PlParam->TreeOpen = show;
  SetDown(BSBTN_MessList, show);
  AlignRegions();
}

void TPLTForm::K8Click(QObject* sender) {
  if (sender == K8) {
    K8->setChecked(!K8->isChecked());
    PlParam->TreeMem = K8->isChecked();
  } else if (sender == K9) {
    K9->setChecked(!K9->isChecked());
    PlParam->TreeNo = K9->isChecked();
  } else {
    return;
  }
  const int n = SelectedItemNo();
  ClearTree();
  if (!LogMess->Board) return;
  MessListShow();
  SelectItemNo(n);
}

// Entering the free-post or the file-news view: the message commands step
// aside and the memo shows the lines the pass collects from the log.
void TPLTForm::EnterTextView(void (logreader::TLogMess::*collect)(std::vector<std::string>&)) {
  BoardBox->setEnabled(false);
  Panel2->hide();
  SetDown(BSBTN_NRead, false);
  BSBTN_Mess->setEnabled(false);
  BSBTN_Res->setEnabled(true);
  Memo1->clear();
  std::vector<std::string> lines;
  ((*LogMess).*collect)(lines);
  MemoSetLines(lines);
}

// Leaving either view: back to the message view.
void TPLTForm::LeaveTextView() {
  BSBTN_Mess->setEnabled(true);
  SetDown(BSBTN_NRead, true);
  BSBTN_NReadClick(BSBTN_NRead);
}

void TPLTForm::BSBTN_FreePostClick(QObject*) {
  if (BSBTN_FreePost->isChecked()) {
    EnterTextView(&logreader::TLogMess::GetFreePost);
  } else {
    LeaveTextView();
  }
}

void TPLTForm::BSBTN_FBClick(QObject*) {
  if (BSBTN_FB->isChecked()) {
    PopupMenu1Enabled = false;
    EnterTextView(&logreader::TLogMess::GetFileNews);
  } else {
    PopupMenu1Enabled = true;
    LeaveTextView();
  }
}

void TPLTForm::LogDlgOpen(int unread, int mails, bool freePost) {
  TLogDlg dlg(this);
  dlg.VersionText = text::kVersionText;
  dlg.ShowLogInfo(unread, mails, freePost);
}

void TPLTForm::AboutLog1Click(QObject*) {
  LogDlgOpen(LogMess ? LogMess->MessCount : 0, LogMess ? LogMess->MailCount : 0, LogMess && LogMess->FreePost);
}
