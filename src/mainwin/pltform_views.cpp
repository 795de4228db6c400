// The tree pane, the free-post and file-news views and the log information
// dialog.
#include <QComboBox>
#include <QFrame>
#include <QPlainTextEdit>
#include <QSignalBlocker>
#include <QTreeWidget>

#include "dialogs/log_dialog.h"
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

void TPLTForm::ClearTree() {
  treeUpdating_ = true;
  Outline1->clear();
  treeUpdating_ = false;
  treeItems_.clear();
  outline_.Clear();
}

// Builds the whole item hierarchy detached from the view and hands it over
// at once; item n is treeItems_[n - 1], and its type is UserType + n.
void TPLTForm::FillTree() {
  treeUpdating_ = true;
  Outline1->clear();
  treeItems_.clear();
  const auto& items = outline_.Items();
  treeItems_.reserve(items.size());
  QList<QTreeWidgetItem*> top;
  std::vector<QList<QTreeWidgetItem*>> children(items.size());
  for (std::size_t i = 0; i < items.size(); ++i) {
    auto* it = new QTreeWidgetItem(QStringList{platform::FromCp932(items[i].Text)},
                                   QTreeWidgetItem::UserType + static_cast<int>(i + 1));
    treeItems_.push_back(it);
    const int parent = items[i].Parent;
    if (parent >= 1 && static_cast<std::size_t>(parent) <= i) {
      children[static_cast<std::size_t>(parent - 1)].push_back(it);
    } else {
      top.push_back(it);
    }
  }
  for (std::size_t i = 0; i < items.size(); ++i)
    if (!children[i].isEmpty()) treeItems_[i]->addChildren(children[i]);
  Outline1->addTopLevelItems(top);
  Outline1->expandAll();
  if (!treeItems_.empty()) Outline1->setCurrentItem(treeItems_.front());
  treeUpdating_ = false;
}

void TPLTForm::MessListShow() {
  DockTreePane(PlParam->TreePos != 0);
  LogMess->SetTree(outline_, PlParam->TreeNo, PlParam->TreeMem);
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
  treeItems_[static_cast<std::size_t>(n - 1)]->setExpanded(true);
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
