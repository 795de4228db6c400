// The ISH tool: checks whether a file holds ISH-encoded data and unpacks it
// through the outside ISH library, which it holds only while it is open.
#pragma once

#include <QDialog>
#include <string>

#include "ish/ish_library.h"

class QButtonGroup;
class QFrame;
class QGroupBox;
class QLabel;
class QPushButton;
class QRadioButton;

class TIshForm : public QDialog {
  Q_OBJECT

 public:
  explicit TIshForm(QWidget* parent = nullptr);
  ~TIshForm() override;

  // Loads the library, shows the tool modally on the file at `path` (CP932;
  // may be empty) when the library is usable, unloads the library.
  void IshOpen(const std::string& path);
  // Loads the library and its entry points and shows its state in Label2;
  // true when it can be used now.
  bool IshLoad();
  // Asks the library whether the file holds ISH data and shows the answer.
  void IshCheckFile(const std::string& path);
  void NewFileBTNClick();
  void UnPackBTNClick();

  // The command line handed to Ish for the file, the chosen directory
  // ("" when none) and whether "上書き確認しない" is selected (CP932).
  static std::string IshCommandLine(const std::string& path, const std::string& dir, bool noOverwriteQuestion);
  // The message after an unpacking: the result r, then, when the library
  // reported its files (report: "NAME<TAB>CODE" lines, CP932), the files
  // restored into destCp932 with their paths and sizes and the files not
  // restored with the reason.
  static QString UnpackSummary(uint16_t r, bool reported, const std::string& report, const std::string& destCp932);
  // The longest command line the library takes, in bytes.
  static constexpr std::size_t kMaxCommandLine = 255;

  ish::IshLibrary& Library() { return lib_; }

  QFrame* Bevel1 = nullptr;
  QLabel* Label1 = nullptr;
  QLabel* Label3 = nullptr;
  QGroupBox* RadioGroup1 = nullptr;
  QRadioButton* RadioItem0 = nullptr;  // "上書き確認しない"
  QRadioButton* RadioItem1 = nullptr;  // "上書き確認する"
  QPushButton* UnPackBTN = nullptr;
  QPushButton* NewFileBTN = nullptr;
  QPushButton* CancelBtn = nullptr;
  QLabel* Label2 = nullptr;
  QString OpenDialog1Filter = QStringLiteral("ALL|*.*");

 private:
  // Label1's path as CP932 bytes.
  std::string LabelPath() const;
  ish::IshLibrary lib_;
  QButtonGroup* radioButtons_ = nullptr;
};
