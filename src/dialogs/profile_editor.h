// TBBSEDitForm, the network profile editor: one tab per network and a tab
// "新規登録" for a new one; the boxes show the profile of the chosen tab.
// "登録" saves one profile, "削除" deletes one network at once.
#pragma once

#include <QDialog>
#include <functional>
#include <memory>
#include <string>
#include <utility>
#include <vector>

#include "settings/net_param.h"

class QCheckBox;
class QComboBox;
class QFrame;
class QLabel;
class QLineEdit;
class QPlainTextEdit;
class QPushButton;
class QTabBar;

class TBBSEDitForm : public QDialog {
  Q_OBJECT

 public:
  // Runs an operation that may throw the program's errors and shows them
  // (the main window's guard).
  using Guard = std::function<void(const std::function<void()>&)>;

  // Saving and deleting run through guard: a refused write is shown there,
  // and the editor stays open with what the user typed.
  TBBSEDitForm(QWidget* parent, Guard guard);
  ~TBBSEDitForm() override;

  QFrame* Bevel1 = nullptr;
  QLabel* Image1 = nullptr;
  QLabel* Label1 = nullptr;  // "略称"
  QLabel* Label2 = nullptr;  // "ネットワーク名"
  QLabel* Label3 = nullptr;  // "LogFile Directry"
  QLabel* Label4 = nullptr;  // "LogFiles Fillter"
  QLabel* Label5 = nullptr;  // "UPFileDirectry & UPFileName"
  QLabel* Label6 = nullptr;  // "引用文字"
  QLabel* Label7 = nullptr;  // the signature's caption
  QLineEdit* BBSNIC_TXT = nullptr;      // at most 8 CP932 bytes typed
  QLineEdit* BBSNAME_TXT = nullptr;
  QLineEdit* LOGDIR = nullptr;
  QLineEdit* LOGFILE = nullptr;
  QLineEdit* UPFILENAME_TXT = nullptr;
  QLineEdit* INYOU_TXT = nullptr;       // at most 6 CP932 bytes typed
  QPushButton* OKBtn = nullptr;         // "登録"
  QPushButton* BitBtn1 = nullptr;       // "キャンセル"
  QTabBar* TabSet1 = nullptr;
  QPushButton* Button1 = nullptr;       // "参照"
  QPushButton* DELNET_BTN = nullptr;    // "削除"
  QPlainTextEdit* SigMemo = nullptr;

  // The profile's page ("基本", the boxes above) or its connection ("接続").
  QTabBar* PageTabs = nullptr;
  QWidget* ConnectPage = nullptr;
  QLineEdit* HOST_TXT = nullptr;    // at most 255 CP932 bytes
  QLineEdit* PORT_TXT = nullptr;    // 1..65535; empty: the protocol's own port
  QComboBox* PROTOCOL_BOX = nullptr;  // "telnet", "ssh"
  QLineEdit* USER_TXT = nullptr;    // at most 255 CP932 bytes
  QLineEdit* SCRIPT_TXT = nullptr;  // a path, held whole
  QCheckBox* CAPTURE_CHECK = nullptr;
  QLabel* HostLabel = nullptr;
  QLabel* PortLabel = nullptr;
  QLabel* ProtocolLabel = nullptr;
  QLabel* UserLabel = nullptr;
  QLabel* ScriptLabel = nullptr;

  // The networks renamed while the editor was open (old and new nickname,
  // CP932), in order: the opener moves the current and default network.
  std::vector<std::pair<std::string, std::string>> Renamed;

  // The profile of the chosen tab; exists while Execute runs.
  std::unique_ptr<settings::TNetParam> NetParam;

  // Set before Execute: the editor opens on the tab "新規登録".
  bool NewProfile = false;

  // Fills and shows the editor; true when it closed through "登録".
  bool Execute();
  void ReadBBSDATA();
  void TabSet1Click();
  void BBSDATAChange();
  void OKBtnClick();
  void DATAtoFile();
  void DELNET_BTNClick();
  void Button1Click();
  void BitBtn1Click();

  // The nickname (CP932) of tab i: a network's, or "新規登録" for the last.
  std::string TabNick(int i) const;
  bool NewTabChosen() const;
  // The signature memo's lines (CP932); a line break at the very end starts
  // no further line.
  std::vector<std::string> SigMemoLines() const;

 private:
  void SetBox(QLineEdit* box, const std::string& cp932);
  void SetTabs(const std::vector<std::string>& nicks);
  void BuildConnectPage();
  void ShowPage(int page);  // 0: the profile's boxes, 1: the connection
  void SetConnection(const settings::TNetParam& p);
  std::vector<QWidget*> basic_;  // the boxes of page 0
  void FitTabBar();
  // The first box (or the memo) holding a character CP932 cannot hold; its
  // message, or "" when all can be saved.
  QString Unsavable(QWidget*& where) const;
  Guard guard_;
  std::vector<std::string> nicks_;  // one per network tab, CP932
};
