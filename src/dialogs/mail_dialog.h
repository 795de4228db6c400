// TMailDlg: the title and the recipients of a mail. SrcList holds the
// candidates (the network's ID list, kept sorted without regard to ASCII
// letter case), DstList the recipients in the order they were moved.
// Both lists keep their entries as CP932 bytes beside what they show, and
// every move rebuilds a list in one go, so that moving all of ten thousand
// entries costs a sort, not a sorted insert per entry.
#pragma once

#include <QDialog>
#include <string>
#include <vector>

class QLabel;
class QLineEdit;
class QListWidget;
class QPushButton;

class TMailDlg : public QDialog {
  Q_OBJECT

 public:
  explicit TMailDlg(QWidget* parent = nullptr);

  QLabel* Label1 = nullptr;
  QLineEdit* MailTittle_TXT = nullptr;
  QLabel* SrcLabel = nullptr;
  QListWidget* SrcList = nullptr;
  QLabel* DstLabel = nullptr;
  QListWidget* DstList = nullptr;
  QPushButton* IncludeBtn = nullptr;  // ">"
  QPushButton* IncAllBtn = nullptr;   // ">>"
  QPushButton* ExcludeBtn = nullptr;  // "<"
  QPushButton* ExAllBtn = nullptr;    // "<<"
  QPushButton* OKBtn = nullptr;
  QPushButton* CancelBtn = nullptr;

  // SrcList from the ID list entries ("ID:handle", CP932), sorted in.
  void SetIDList(const std::vector<std::string>& entries);
  // Adds an entry to the end of DstList; the buttons keep their states.
  void AddRecipient(const std::string& entry);
  // Removes the first SrcList entry equal to entry without regard to ASCII
  // letter case; false when there is none.
  bool RemoveCandidate(const std::string& entry);

  const std::vector<std::string>& Candidates() const { return src_.items; }
  const std::vector<std::string>& Recipients() const { return dst_.items; }
  // The title as CP932 bytes, at most 255.
  std::string Title() const;

  void IncludeBtnClick();
  void IncAllBtnClick();
  void ExcludeBtnClick();
  void ExcAllBtnClick();
  void MoveSelected(QListWidget* source, QListWidget* target);
  static int GetFirstSelection(QListWidget* list);
  void SetItem(QListWidget* list, int index);
  void SetButtons();

  // The warning of OK with an empty DstList, which keeps the dialog open.
  static constexpr const char* kNoRecipient =
      QT_TR_NOOP("送信先リストが空です。\nＩＤリストから送信先を選んで「>」で加えてください。");

 protected:
  // Refused, after telling the user, while DstList is empty or the title
  // holds a character CP932 cannot hold.
  void accept() override;

 private:
  struct Side {
    QListWidget* list = nullptr;
    std::vector<std::string> items;
    bool sorted = false;
  };
  Side& SideOf(QListWidget* list);
  // Adds entries to a side: sorted in, or at the end; then shows it again.
  static void Add(Side& side, std::vector<std::string> entries);
  static void Show(Side& side);
  Side src_;
  Side dst_;
};
