// TNewMessDlg: the title and the board of a new message. The caller fills
// BList with the board list and sets BoardNoText (and may uncheck
// CheckBox1); Execute shows the dialog and gives back ToCurrentBoard and the
// chosen board number in BoardNoText.
#pragma once

#include <QDialog>
#include <string>
#include <vector>

class QCheckBox;
class QLabel;
class QLineEdit;
class QListWidget;
class QPushButton;

class TNewMessDlg : public QDialog {
  Q_OBJECT

 public:
  explicit TNewMessDlg(QWidget* parent = nullptr);

  QLabel* Label1 = nullptr;
  QLineEdit* MessTEdit = nullptr;
  QCheckBox* CheckBox1 = nullptr;
  QPushButton* BitBtn1 = nullptr;  // OK
  QPushButton* BitBtn2 = nullptr;  // Cancel
  QListWidget* BList = nullptr;

  std::string BoardNoText;  // CP932 digits
  bool ToCurrentBoard = false;

  // The board list entries (CP932), shown converted.
  void SetBoardList(const std::vector<std::string>& entries);
  const std::vector<std::string>& BoardEntries() const { return boards_; }
  // The title as CP932 bytes, at most 255.
  std::string Title() const;

  // True when closed with OK. ConvertError when the chosen entry's first
  // four characters are not an integer.
  bool Execute();

  void FormShow();
  void CheckBox1Click();
  void MessTEditChange();
  void BListClick();
  void SetBtnEnabled();

 protected:
  // OK is refused while the title holds a character CP932 cannot hold.
  void accept() override;

 private:
  std::vector<std::string> boards_;
};
