/*
 * Loads one CP932 file into a plain-text editor and writes it back with CR LF line ends. Each save
 * goes through Bytes, which refuses text CP932 cannot hold, and then through Writer or, without
 * one, a replacement of the file. The document's modified flag ties the rest together: a
 * successful save clears it, the title shows it and closeEvent asks only while it is set. The
 * editor's signals keep the long-line marks and the status line current.
 */
#include "dialogs/text_editor_window.h"

#include <QAction>
#include <QCloseEvent>
#include <QLabel>
#include <QMenu>
#include <QMenuBar>
#include <QPlainTextEdit>
#include <QTextBlock>
#include <QTextCursor>
#include <QTextDocument>
#include <QVBoxLayout>

#include "outgoing/compose_text.h"
#include "platform/platform.h"
#include "text/bytes.h"
#include "text/cp932.h"
#include "text/file_path.h"

namespace {
// Counted in CP932 bytes without the line break, and a line is too long only above it: 127
// full-width characters make 254 bytes and pass, 128 make 256 and are marked.
constexpr std::size_t kMaxLine = 255;
}

TTextEditForm::TTextEditForm(const std::string& file, const QFont& font, QWidget* parent)
    : QWidget(parent, Qt::Window), file_(file) {
  setObjectName(QStringLiteral("TextEditForm"));
  setAttribute(Qt::WA_DeleteOnClose, false);
  const QString name = platform::FromCp932(file);
  setWindowTitle(tr("%1 - Pelto エディター").arg(name));
  auto* top = new QVBoxLayout(this);
  Hint = new QLabel(
      tr("書き終えたら「書き込んで閉じる」(Ctrl+Return) で保存して閉じます。保存だけは Ctrl+S、閉じるのは Ctrl+W です。"),
      this);
  Hint->setWordWrap(true);
  Editor = new QPlainTextEdit(this);
  Editor->setAccessibleName(tr("本文"));
  Editor->setAccessibleDescription(Hint->text());
  Editor->setObjectName(QStringLiteral("Editor"));
  Editor->setLineWrapMode(QPlainTextEdit::NoWrap);
  Editor->setFont(font);
  StatusLabel = new QLabel(this);
  top->addWidget(Hint);
  top->addWidget(Editor, 1);
  top->addWidget(StatusLabel);
  resize(640, 420);

  std::string bytes;
  outgoing::ReadFileIfExists(file, bytes);
  bool ended = false;
  // Lines "a" and "b" with ended set become three blocks, the last one empty; Bytes leaves that
  // block out again.
  const std::vector<std::string> lines = outgoing::SplitFileLines(bytes, &ended);
  QString all;
  for (std::size_t i = 0; i < lines.size(); ++i) {
    if (i) all += QChar(u'\n');
    all += platform::FromCp932(lines[i]);
  }
  // A break after the last line is the empty last block.
  if (ended) all += QChar(u'\n');
  Editor->setPlainText(all);
  Editor->document()->setModified(false);

  // The file menu: save, save and close, close (which asks about unsaved
  // changes). The actions belong to the window too, so their keys work
  // wherever the focus is in it.
  auto* menuBar = new QMenuBar(this);
  top->setMenuBar(menuBar);
  QMenu* fileMenu = menuBar->addMenu(tr("ファイル(&F)"));
  auto addCommand = [this, fileMenu](const QString& caption, const QList<QKeySequence>& keys, auto run) {
    QAction* a = fileMenu->addAction(caption);
    a->setShortcuts(keys);
    a->setShortcutContext(Qt::WindowShortcut);
    addAction(a);
    connect(a, &QAction::triggered, this, run);
    return a;
  };
  SaveAction = addCommand(tr("保存(&S)"), QKeySequence::keyBindings(QKeySequence::Save), [this] { Save(); });
  SaveCloseAction = addCommand(tr("書き込んで閉じる"),
                               {QKeySequence(Qt::CTRL | Qt::Key_Return), QKeySequence(Qt::CTRL | Qt::Key_Enter)},
                               [this] {
                                 // A successful save has cleared the modified flag, so close()
                                 // goes through without the question.
                                 if (Save()) close();
                               });
  fileMenu->addSeparator();
  CloseAction = addCommand(tr("閉じる(&C)"), {QKeySequence(Qt::CTRL | Qt::Key_W)}, [this] { close(); });
  connect(Editor, &QPlainTextEdit::cursorPositionChanged, this, [this] { UpdateStatus(); });
  connect(Editor, &QPlainTextEdit::textChanged, this, [this] {
    MarkLongLines();
    UpdateStatus();
  });
  connect(Editor->document(), &QTextDocument::modificationChanged, this,
          [this, name](bool m) { setWindowTitle(tr("%1%2 - Pelto エディター").arg(m ? "*" : "", name)); });
  // The text was loaded before the signals were connected, so the first marks and status need
  // these calls.
  MarkLongLines();
  UpdateStatus();
}

// Stops at the first line that does not convert, so with a nonzero result out holds just the lines
// before it and must not be written. Each kept block gets its own CR LF: blocks "a" and "b" give
// the same bytes as "a", "b" and an empty third, and a lone empty block gives none.
int TTextEditForm::Bytes(std::string& out) const {
  out.clear();
  const QTextDocument* doc = Editor->document();
  int row = 0;
  for (QTextBlock b = doc->begin(); b.isValid(); b = b.next()) {
    ++row;
    // The last block, when empty, is the end of the line before it.
    if (!b.next().isValid() && b.text().isEmpty()) break;
    bool ok = true;
    std::string line = text::Utf8ToCp932(b.text().toStdString(), &ok);
    if (!ok) return row;
    out += line;
    out += "\r\n";
  }
  return 0;
}

std::vector<int> TTextEditForm::LongLines() const {
  std::vector<int> rows;
  int row = 0;
  for (QTextBlock b = Editor->document()->begin(); b.isValid(); b = b.next()) {
    ++row;
    if (platform::ToCp932(b.text()).size() > kMaxLine) rows.push_back(row);
  }
  return rows;
}

bool TTextEditForm::Save() {
  std::string bytes;
  if (int bad = Bytes(bytes)) {
    platform::Ask(platform::MsgKind::Error,
                  platform::FromCp932(outgoing::CharsetError(file_, bad, platform::ToCp932(tr("保存していません。"))).Message()),
                  platform::Ok);
    return false;
  }
  try {
    if (Writer) {
      if (!Writer(bytes)) return false;
    } else {
      outgoing::ReplaceFile(file_, bytes);
    }
  } catch (const text::PeltoError& e) {
    platform::Ask(platform::MsgKind::Error, QString::fromStdString(e.DisplayText()), platform::Ok);
    return false;
  }
  // Reached only after Writer returned true or the file was replaced; otherwise the flag stays
  // set, the title keeps its star and closing still asks.
  Editor->document()->setModified(false);
  return true;
}

void TTextEditForm::closeEvent(QCloseEvent* event) {
  if (Editor->document()->isModified()) {
    int a = platform::Ask(platform::MsgKind::Confirm, tr("変更を保存しますか？"),
                          platform::Yes | platform::No | platform::Cancel);
    // Yes followed by a failed save keeps the window open, as Cancel does; No falls through and
    // closes without writing.
    if (a == platform::Cancel || (a == platform::Yes && !Save())) {
      event->ignore();
      return;
    }
  }
  event->accept();
}

void TTextEditForm::UpdateStatus() {
  QTextCursor c = Editor->textCursor();
  const QString line = c.block().text();
  // The column is the number of CP932 bytes before the cursor plus one: behind "あa" it is 2 + 1 +
  // 1 = 4.
  const std::size_t col = platform::ToCp932(line.left(c.positionInBlock())).size() + 1;
  const std::size_t bytes = platform::ToCp932(line).size();
  QString s = tr("%1 行  %2 桁  この行 %3 バイト").arg(c.blockNumber() + 1).arg(col).arg(bytes);
  if (bytes > kMaxLine) s += tr("（255 バイトを超えた分は UP ファイルで切られます）");
  StatusLabel->setText(s);
}

void TTextEditForm::MarkLongLines() {
  QList<QTextEdit::ExtraSelection> marks;
  QTextDocument* doc = Editor->document();
  for (int row : LongLines()) {
    QTextEdit::ExtraSelection sel;
    // LongLines counts from 1, findBlockByNumber from 0.
    sel.cursor = QTextCursor(doc->findBlockByNumber(row - 1));
    sel.format.setBackground(QColor(255, 220, 220));
    sel.format.setProperty(QTextFormat::FullWidthSelection, true);
    marks << sel;
  }
  // The marks lie outside the document, so setting them neither fires textChanged again nor sets
  // the modified flag; an empty list removes the old ones.
  Editor->setExtraSelections(marks);
}
