// Searching the log: the search window, and making a found message current.
#include <QAction>
#include <QComboBox>
#include <QLineEdit>
#include <QSignalBlocker>

#include "dialogs/search_dialog.h"
#include "mainwin/pltform.h"
#include "mainwin/toolbar_button.h"

void TPLTForm::Search1Click(QObject*) {
  if (!SearchDlg) {
    SearchDlg = new TSearchDlg(this);
    SearchDlg->OnChoose = [this](int b, int m) { RunCommand([&] { ShowFoundMess(b, m); }); };
    SearchDlg->LogSource = [this] { return LogMess.get(); };
    // The log the results point into goes: so do the results.
    OnLogClosing = [this] { SearchDlg->ClearResults(); };
    // F3 and Shift+F3 step through the results from the main window too.
    addAction(SearchDlg->NextAct);
    addAction(SearchDlg->PrevAct);
  }
  SearchDlg->show();
  SearchDlg->raise();
  SearchDlg->activateWindow();
  SearchDlg->SearchText->setFocus();
  SearchDlg->SearchText->selectAll();
}

void TPLTForm::ShowFoundMess(int boardIndex, int messIndex) {
  if (!LogMess || boardIndex < 0 || boardIndex >= LogMess->BoardCount) return;
  // From the free-post or file-news view back to the message view first.
  if (!BSBTN_NRead->isChecked()) LeaveTextView();
  if (boardIndex != LogMess->BoardIndex) {
    {
      QSignalBlocker block(BoardBox);
      BoardBox->setCurrentIndex(boardIndex);
    }
    BoardBoxChange(BoardBox);
  }
  for (int n = 1; n <= ItemCount(); ++n) {
    const logreader::TMessTag* m = ItemMess(n);
    if (m && m->Index == messIndex) {
      SelectItemNo(n);
      return;
    }
  }
}
