// TFreePostDlg: lines for the free-post board, collected in Memo1 with
// "追加" or typed there directly. The lines of the post are Memo1's display
// lines (a line wider than the memo counts as the rows it wraps into).
// Typing starts in the line box, where Return adds the line; Return
// elsewhere presses OK only once a line is collected.
#pragma once

#include <QDialog>
#include <string>
#include <vector>

class QLabel;
class QLineEdit;
class QPlainTextEdit;
class QPushButton;

class TFreePostDlg : public QDialog {
  Q_OBJECT

 public:
  explicit TFreePostDlg(QWidget* parent = nullptr);

  QLineEdit* Edit1 = nullptr;  // at most 75 CP932 bytes
  QLabel* Label1 = nullptr;
  QLabel* Label2 = nullptr;
  QPushButton* BitBtn1 = nullptr;  // "追加"
  QPlainTextEdit* Memo1 = nullptr;
  QPushButton* OKBtn = nullptr;
  QPushButton* CancelBtn = nullptr;

  static constexpr std::size_t kEdit1Bytes = 75;

  void BitBtn1Click();
  // The lines of the post (CP932, each at most 255 bytes); a last empty
  // display line does not count. CharsetError when a line holds a
  // character CP932 cannot hold.
  std::vector<std::string> Lines() const;

 protected:
  bool eventFilter(QObject* watched, QEvent* event) override;
  void keyPressEvent(QKeyEvent* event) override;
  void accept() override;
};

// Shows the dialog; on OK with at least one line asks "書き込みますか？" and
// on Yes appends the free-post record to the UP file. True when a record
// was appended. When the append fails the error is shown and the dialog
// opens again with its lines.
bool ExecuteFreePost(const std::string& upFile, TFreePostDlg& dialog);
