#include "platform/display_lines.h"

#include <QPlainTextDocumentLayout>
#include <QPlainTextEdit>
#include <QTextBlock>
#include <QTextDocument>
#include <QTextLayout>

#include "platform/platform.h"

namespace platform {

std::vector<std::string> DisplayLines(const QPlainTextEdit& edit) {
  std::vector<std::string> out;
  const QTextDocument* doc = edit.document();
  auto* layout = qobject_cast<QPlainTextDocumentLayout*>(doc->documentLayout());
  for (QTextBlock b = doc->begin(); b.isValid(); b = b.next()) {
    // The edit lays out only what it has shown; the rest is laid out here
    // at the edit's width.
    if (layout) layout->ensureBlockLayout(b);
    const QString text = b.text();
    const QTextLayout* tl = b.layout();
    const int rows = tl ? tl->lineCount() : 0;
    if (rows == 0) {
      out.push_back(ToCp932(text));
      continue;
    }
    for (int i = 0; i < rows; ++i) {
      QTextLine line = tl->lineAt(i);
      out.push_back(ToCp932(text.mid(line.textStart(), line.textLength())));
    }
  }
  return out;
}

}  // namespace platform
