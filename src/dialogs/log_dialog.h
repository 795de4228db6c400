// The log information dialog: counts of the loaded log, the program's name,
// version and icon.
#pragma once

#include <QDialog>
#include <string>

class QLabel;
class QPushButton;
class QTimer;
class QFont;
class QFrame;
class QRect;
class QWidget;

class TLogDlg : public QDialog {
  Q_OBJECT

 public:
  explicit TLogDlg(QWidget* parent = nullptr);

  // Fills the dialog and shows it modally until it is closed.
  void ShowLogInfo(int unread, int mails, bool freePost);
  // Every 500 ms: the icon creeps right one pixel and jumps back at 150.
  void Timer1Timer();

  // Sizes and places the two count labels for the counts they show.
  void FitCounts();

  std::string VersionText;  // str[255], set by the opener

  QFrame* Pl_ver = nullptr;
  QLabel* ProductName = nullptr;
  QLabel* Version = nullptr;
  QLabel* Label1 = nullptr;
  QLabel* MessMax_LB = nullptr;
  QLabel* Label2 = nullptr;
  QLabel* MailCount_LB = nullptr;
  QLabel* Label3 = nullptr;
  QLabel* Label7 = nullptr;
  QLabel* Label4 = nullptr;
  QLabel* Label5 = nullptr;
  QLabel* ProgramIcon = nullptr;
  QLabel* Label6 = nullptr;
  QPushButton* OKBtn = nullptr;
  QTimer* Timer1 = nullptr;

 private:
  static QLabel* MakeCaption(QWidget* parent, const char* name, const QString& text, const QFont& font,
                             const QRect& r);
  static void FitCount(QLabel* caption, QLabel* count);
};
