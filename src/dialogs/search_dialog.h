// The search window: a text, where to look, whether ASCII letters match
// without regard to case, the current board or the whole log; the results
// list fills while the search runs, a slice at a time between the window's
// events, and choosing a row hands its message to the opener. Non-modal.
#pragma once

#include <QDialog>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "logreader/log_search.h"

class QAction;
class QCheckBox;
class QLabel;
class QLineEdit;
class QPushButton;
class QRadioButton;
class QTimer;
class QTreeWidget;
class QTreeWidgetItem;

namespace logreader {
class TLogMess;
}

class TSearchDlg : public QDialog {
  Q_OBJECT

 public:
  explicit TSearchDlg(QWidget* parent = nullptr);
  ~TSearchDlg() override;

  // Gives the index to search when a search starts (null: none). The rows
  // point into it: the opener calls ClearResults before the index changes.
  std::function<logreader::TLogMess*()> LogSource;
  // Stops a running search and empties the results list.
  void ClearResults();

  // Starts a search with what the controls say (the "検索" button).
  void StartSearch();
  // Stops the running search; the rows found so far stay.
  void StopSearch();
  bool Running() const { return search_ != nullptr; }

  // The next and previous row (F3, Shift+F3); nothing at either end.
  void NextResult();
  void PrevResult();
  int ResultCount() const { return static_cast<int>(hits_.size()); }
  const logreader::TSearchHit& Result(int row) const { return hits_[static_cast<std::size_t>(row)]; }

  // Called with the chosen row's board and message indexes.
  std::function<void(int boardIndex, int messIndex)> OnChoose;

  QLineEdit* SearchText = nullptr;
  QCheckBox* TitleChk = nullptr;
  QCheckBox* SenderChk = nullptr;
  QCheckBox* TextChk = nullptr;
  QCheckBox* CaseChk = nullptr;
  QRadioButton* BoardRadio = nullptr;
  QRadioButton* AllRadio = nullptr;
  QPushButton* FindBtn = nullptr;
  QPushButton* StopBtn = nullptr;
  QPushButton* CloseBtn = nullptr;
  QTreeWidget* ResultList = nullptr;
  QLabel* StatusLabel = nullptr;
  QAction* NextAct = nullptr;  // F3
  QAction* PrevAct = nullptr;  // Shift+F3

  // Bytes of the log looked at between two turns of the event loop.
  static constexpr std::size_t kSliceBytes = std::size_t{4} << 20;
  // Item data role of the result column: the match as (start, length) in
  // the column's text.
  static constexpr int kMatchRole = Qt::UserRole + 1;

 protected:
  void hideEvent(QHideEvent* event) override;
  // Enter or Return on a result row opens its message, as a click does,
  // instead of pressing the default button "検索".
  bool eventFilter(QObject* watched, QEvent* event) override;

 private:
  void Slice();
  void AddPending();
  void ShowStatus();
  void Choose(int row);
  void EndSearch(const QString& status);

  logreader::TLogMess* log_ = nullptr;
  std::unique_ptr<logreader::TLogSearch> search_;
  QTimer* timer_ = nullptr;
  std::vector<logreader::TSearchHit> hits_;
  std::size_t shown_ = 0;  // hits_ that have their row
  bool filling_ = false;   // rows change from the code: no choosing
};
