// TPLcfg, the application settings dialog: start-up and shut-down, the
// tree pane's place, the toolbar style and the editor. Confirming stores
// the controls into the settings and saves section "PLT" at once.
#pragma once

#include <QDialog>
#include <string>
#include <vector>

#include "settings/pl_param.h"

class QButtonGroup;
class QCheckBox;
class QComboBox;
class QFrame;
class QGroupBox;
class QLabel;
class QLineEdit;
class QPushButton;
class QRadioButton;

class TPLcfg : public QDialog {
  Q_OBJECT

 public:
  explicit TPLcfg(QWidget* parent = nullptr);

  QFrame* Bevel1 = nullptr;
  QFrame* Bevel2 = nullptr;
  QFrame* Bevel3 = nullptr;
  QLabel* Image1 = nullptr;
  QLabel* Label1 = nullptr;  // "起動／終了時設定"
  QLabel* Label2 = nullptr;  // "起動時ＢＢＳ"
  QLabel* Label3 = nullptr;  // "画面表示設定"
  QLabel* Label4 = nullptr;  // "メッセージリストの表示位置"
  QLabel* Label5 = nullptr;  // "ユーザアプリケーション"
  QLabel* Label6 = nullptr;  // "使用するエディター名"
  QLabel* Label7 = nullptr;  // the outside editor must stay open until the file is done
  QCheckBox* NetOpen_Chk = nullptr;
  QComboBox* DefNet_COMB = nullptr;
  QCheckBox* NewLogOpen_Check = nullptr;
  QCheckBox* PLTSave_Check = nullptr;
  QComboBox* ComboBox1 = nullptr;  // "上" 0, "左" 1
  QGroupBox* SBTNGroup = nullptr;  // "大" 0, "大＋文字" 1, "小" 2
  QButtonGroup* SBTNItems = nullptr;
  QLineEdit* EditerName_TXT = nullptr;  // empty: the built-in editor
  QComboBox* EditerCharset_COMB = nullptr;  // "UTF-8", "CP932"
  QPushButton* OkBtn = nullptr;
  QPushButton* CancelBtn = nullptr;

  // Fills the controls from p, shows the dialog; on OK stores them into p
  // and saves p (a refused write throws text::IniWriteError, the fields
  // keeping their new values). True on OK.
  bool Execute(settings::TPlParam& p);
  // Reads the stored "DefNet" once more, for the preselection.
  void FormCreate();
  void NetOpen_ChkClick();

  // The index chosen in SBTNGroup, -1 when none.
  int SBTNGroupIndex() const;
  void SetSBTNGroupIndex(int i);

 private:
  void OkBtnClick();
  std::string storedDefNet_;
  std::vector<std::string> nicks_;  // DefNet_COMB's entries, CP932
};
