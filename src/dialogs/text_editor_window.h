// TTextEditForm: Pelto's own plain-text editor, used when no outside editor
// is set. It edits one file as CP932 text: every byte that is not CP932
// comes back as it was, lines are saved with CR LF, a save replaces the
// file whole (temporary file and rename). Lines longer than 255 bytes,
// which the UP file cuts, are marked. Closing with unsaved changes asks
// whether to save them. Its file menu saves, saves and closes, and closes.
#pragma once

#include <QWidget>
#include <functional>
#include <string>

class QAction;
class QLabel;
class QPlainTextEdit;

class TTextEditForm : public QWidget {
  Q_OBJECT

 public:
  // Loads the file (CP932 path); a file that does not exist yet starts
  // empty. InOutError when it cannot be read.
  explicit TTextEditForm(const std::string& file, const QFont& font, QWidget* parent = nullptr);

  QPlainTextEdit* Editor = nullptr;
  // The file menu's commands: "保存(&S)" (Ctrl+S), "書き込んで閉じる"
  // (Ctrl+Return: saves, and closes when the save went through) and
  // "閉じる(&C)" (Ctrl+W: closes, asking about unsaved changes).
  QAction* SaveAction = nullptr;
  QAction* SaveCloseAction = nullptr;
  QAction* CloseAction = nullptr;
  QLabel* Hint = nullptr;
  QLabel* StatusLabel = nullptr;  // line, column and bytes of the current line

  // Saves the file (Ctrl+S). False, after telling the user, when a line
  // holds a character CP932 cannot hold or the file cannot be written;
  // nothing is written then.
  bool Save();
  const std::string& File() const { return file_; }
  // How a save writes the bytes, in place of replacing the file: false
  // (after telling the user, or after the user declined) writes nothing
  // and keeps the text unsaved. Errors it throws are shown as the file's.
  std::function<bool(const std::string& bytes)> Writer;
  // The text as it would be saved, CP932; 0 or the 1-based line that
  // CP932 cannot hold.
  int Bytes(std::string& out) const;
  // The 1-based numbers of the lines longer than 255 bytes.
  std::vector<int> LongLines() const;

 protected:
  void closeEvent(QCloseEvent* event) override;

 private:
  void UpdateStatus();
  void MarkLongLines();
  std::string file_;
};
