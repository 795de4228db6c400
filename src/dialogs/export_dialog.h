// The export dialog: what to export (the current message, the current
// board or the whole log), as mbox or UTF-8 text, and the text's line ends.
#pragma once

#include <QDialog>

class QCheckBox;
class QGroupBox;
class QPushButton;
class QRadioButton;

class TExportDlg : public QDialog {
  Q_OBJECT

 public:
  enum class Scope { Message, Board, Log };

  explicit TExportDlg(QWidget* parent = nullptr);

  // Shows the dialog modally; the message and board choices only when the
  // log has a current message. True when closed with OK.
  bool Execute(bool haveMessage);

  Scope ChosenScope() const;
  bool TextChosen() const;  // else mbox
  bool CrLfChosen() const;

  QGroupBox* ScopeGroup = nullptr;
  QRadioButton* ScopeMessage = nullptr;  // "この発言"
  QRadioButton* ScopeBoard = nullptr;    // "このボード"
  QRadioButton* ScopeLog = nullptr;      // "ログ全体"
  QGroupBox* FormatGroup = nullptr;
  QRadioButton* FormatMbox = nullptr;    // "メール (mbox)"
  QRadioButton* FormatText = nullptr;    // "テキスト (UTF-8)"
  QCheckBox* CrLf_Chk = nullptr;         // "改行を CR LF にする"
  QPushButton* OKBtn = nullptr;
  QPushButton* CancelBtn = nullptr;
};
