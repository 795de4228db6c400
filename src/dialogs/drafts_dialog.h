// The list of discarded bodies ("破棄した本文"): date, kind and first line
// of each draft, newest first; OK ("開く") takes the chosen one.
#pragma once

#include <QDialog>
#include <vector>

#include "outgoing/drafts.h"

class QPushButton;
class QTreeWidget;

class TDraftsDlg : public QDialog {
  Q_OBJECT

 public:
  TDraftsDlg(const std::vector<outgoing::TDraft>& drafts, QWidget* parent = nullptr);

  // The kind as the list shows it: "新規書込み", "レス (会議室 1 の 10)", "メール".
  static QString KindText(const std::string& kind);
  // The chosen row, -1 when none.
  int Chosen() const;

  QTreeWidget* DraftList = nullptr;
  QPushButton* OpenBtn = nullptr;
  QPushButton* CancelBtn = nullptr;
};
