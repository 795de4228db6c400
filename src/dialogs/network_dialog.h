// TNetWorkDlg: the network selection dialog. Execute fills the list with
// "nickname:network name" for every nickname, shows the dialog modally and
// gives back the chosen entry and its nickname.
#pragma once

#include <QDialog>
#include <string>
#include <vector>

class QFrame;
class QLabel;
class QListWidget;
class QPushButton;

class TNetWorkDlg : public QDialog {
  Q_OBJECT

 public:
  explicit TNetWorkDlg(QWidget* parent = nullptr);

  QFrame* Bevel1 = nullptr;
  QLabel* Label1 = nullptr;
  QListWidget* NetList = nullptr;
  QPushButton* OKBtn = nullptr;
  QPushButton* CancelBtn = nullptr;

  // Shown only when there is no network at all: it closes the dialog with
  // CreateRequested set (pltform_startup.cpp then opens the profile editor
  // on a new profile).
  QPushButton* NewBtn = nullptr;
  bool CreateRequested = false;

  std::string SelEntry;  // CP932, the chosen entry's text
  std::string SelNic;    // CP932, the text before the entry's first ":"

  // Network names are read from section "BBSList" of the settings file.
  // True when closed with OK and an entry selected. With no nicknames the
  // label says that there is no network and NewBtn offers to create one.
  bool Execute(const std::vector<std::string>& nicknames);

  // The entries as CP932 bytes, in list order (the list shows them converted).
  const std::vector<std::string>& Entries() const { return entries_; }

 private:
  void OfferNewNetwork();
  std::vector<std::string> entries_;
};
