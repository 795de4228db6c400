// The UP queue window: the records of the current network's UP file in
// order, with what would go wrong at the host, and the chosen record's
// lines exactly as they will be sent. Read-only and non-modal; Reload reads
// the file again.
#pragma once

#include <QDialog>
#include <functional>
#include <string>

#include "outgoing/up_queue.h"

class QLabel;
class QPlainTextEdit;
class QPushButton;
class QTreeWidget;

class TUpQueueDlg : public QDialog {
  Q_OBJECT

 public:
  explicit TUpQueueDlg(QWidget* parent = nullptr);

  // Gives the UP file's path (CP932) when the window reads it.
  std::function<std::string()> PathSource;

  // Reads the UP file again and shows it; the chosen row stays chosen
  // while it exists.
  void Reload();
  const outgoing::TUpQueue& Queue() const { return queue_; }
  const std::string& Path() const { return path_; }

  // The words outgoing::KindWord and outgoing::FlagWords give (CP932,
  // Japanese, a list joined by "、") in the window's language.
  static QString CoreWords(const std::string& cp932);

  QTreeWidget* RecordList = nullptr;
  QPlainTextEdit* LinesView = nullptr;
  QLabel* StatusLabel = nullptr;
  QPushButton* ReloadBtn = nullptr;
  QPushButton* CloseBtn = nullptr;

 private:
  void ShowRecord(int row);

  outgoing::TUpQueue queue_;
  std::string path_;
};
