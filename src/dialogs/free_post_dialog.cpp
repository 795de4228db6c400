#include "dialogs/free_post_dialog.h"

#include <QCoreApplication>
#include <QDialogButtonBox>
#include <QGridLayout>
#include <QKeyEvent>
#include <QLabel>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QTextBlock>
#include <QTextCursor>
#include <QTextDocument>
#include <QVBoxLayout>

#include "dialogs/byte_limit.h"
#include "dialogs/compose_fields.h"
#include "outgoing/compose_text.h"
#include "outgoing/up_writer.h"
#include "platform/display_lines.h"
#include "platform/platform.h"
#include "text/cp932.h"

TFreePostDlg::TFreePostDlg(QWidget* parent) : QDialog(parent) {
  setObjectName(QStringLiteral("FreePostDlg"));
  setWindowTitle(tr("フリーポストへの書込み"));
  auto* top = new QVBoxLayout(this);
  top->setSizeConstraint(QLayout::SetFixedSize);
  Edit1 = new QLineEdit(this);
  Edit1->setObjectName(QStringLiteral("Edit1"));
  Label1 = new QLabel(tr("↑に書いて「追加ボタン」を押します。"), this);
  Label2 = new QLabel(tr("フリーポストに行単位で書き込まれます。"), this);
  Edit1->setAccessibleName(tr("フリーポストに書く行"));
  Edit1->setAccessibleDescription(Label1->text() + Label2->text());
  BitBtn1 = new QPushButton(tr("追加"), this);
  BitBtn1->setAutoDefault(false);
  Memo1 = new QPlainTextEdit(this);
  Memo1->setObjectName(QStringLiteral("Memo1"));
  Memo1->setAccessibleName(tr("書き込む行"));
  Memo1->setLineWrapMode(QPlainTextEdit::WidgetWidth);
  Memo1->setFixedSize(420, 180);
  auto* buttons = new QDialogButtonBox(this);
  OKBtn = buttons->addButton(QStringLiteral("OK"), QDialogButtonBox::AcceptRole);
  CancelBtn = buttons->addButton(QDialogButtonBox::Cancel);
  OKBtn->setDefault(true);

  auto* grid = new QGridLayout;
  grid->addWidget(Label1, 0, 0);
  grid->addWidget(Label2, 1, 0);
  grid->addWidget(BitBtn1, 0, 1, 2, 1);
  top->addWidget(Edit1);
  top->addLayout(grid);
  top->addWidget(Memo1);
  top->addWidget(buttons);
  // Typing starts in the line box.
  Edit1->setFocus();

  connect(buttons, &QDialogButtonBox::accepted, this, &QDialog::accept);
  connect(buttons, &QDialogButtonBox::rejected, this, &QDialog::reject);
  connect(BitBtn1, &QPushButton::clicked, this, [this] { BitBtn1Click(); });
  // The line box holds at most 75 bytes as the UP file counts them: typing
  // past them is refused where it is typed; a text set whole is cut.
  dialogparts::LimitCp932Bytes(Edit1, static_cast<int>(kEdit1Bytes));
  connect(Edit1, &QLineEdit::textChanged, this, [this](const QString& t) {
    QString fit = composefields::FitCp932Bytes(t, kEdit1Bytes);
    if (fit != t) Edit1->setText(fit);
  });
  // Enter in the line box adds the line ("追加"); elsewhere it is OK.
  Edit1->installEventFilter(this);
}

bool TFreePostDlg::eventFilter(QObject* watched, QEvent* event) {
  if (watched == Edit1 && event->type() == QEvent::KeyPress) {
    auto* k = static_cast<QKeyEvent*>(event);
    if (k->key() == Qt::Key_Return || k->key() == Qt::Key_Enter) {
      BitBtn1Click();
      return true;
    }
  }
  return QDialog::eventFilter(watched, event);
}

void TFreePostDlg::keyPressEvent(QKeyEvent* event) {
  // Return that would press the default button OK while no line is
  // collected would close the dialog with nothing written: it does nothing.
  const bool enter = event->key() == Qt::Key_Return || event->key() == Qt::Key_Enter;
  if (enter && Memo1->document()->isEmpty()) {
    event->accept();
    return;
  }
  QDialog::keyPressEvent(event);
}

void TFreePostDlg::BitBtn1Click() {
  // Every line of the memo ends with a line break, so the added line is
  // the new last line and an empty one counts as a line.
  QTextCursor c(Memo1->document());
  c.movePosition(QTextCursor::End);
  QString add;
  if (!Memo1->document()->isEmpty() && !Memo1->toPlainText().endsWith(QChar(u'\n'))) add += QChar(u'\n');
  add += Edit1->text() + QChar(u'\n');
  c.insertText(add);
}

std::vector<std::string> TFreePostDlg::Lines() const {
  std::vector<std::string> shown = outgoing::CountedDisplayLines(platform::DisplayLines(*Memo1));
  // DisplayLines gives "?" for a character CP932 cannot hold: look again.
  int row = 0;
  const QTextDocument* doc = Memo1->document();
  for (QTextBlock b = doc->begin(); b.isValid(); b = b.next()) {
    ++row;
    bool ok = true;
    text::Utf8ToCp932(b.text().toStdString(), &ok);
    if (!ok) throw outgoing::CharsetError(text::L("フリーポスト"), row, {});
  }
  return shown;
}

void TFreePostDlg::accept() {
  const QTextDocument* doc = Memo1->document();
  int row = 0;
  for (QTextBlock b = doc->begin(); b.isValid(); b = b.next()) {
    ++row;
    if (!composefields::CheckCp932(b.text(), tr("%1 行目").arg(row))) return;
  }
  QDialog::accept();
}

bool ExecuteFreePost(const std::string& upFile, TFreePostDlg& dialog) {
  // After a failed append the dialog opens again with the lines as they
  // were, so nothing written is lost; Cancel ends it.
  for (;;) {
    if (platform::RunModal(dialog) != QDialog::Accepted) return false;
    const std::vector<std::string> lines = dialog.Lines();
    if (lines.empty()) return false;
    if (platform::Ask(platform::MsgKind::Question, QCoreApplication::translate("TFreePostDlg", "書き込みますか？"),
                      platform::Yes | platform::No) != platform::Yes)
      return false;
    try {
      outgoing::AppendFreePost(upFile, lines);
      return true;
    } catch (const text::PeltoError& e) {
      platform::Ask(platform::MsgKind::Error,
                    QString::fromStdString(e.DisplayText()) +
                        QCoreApplication::translate("TFreePostDlg", "\n書いた行はダイアログに残してあります。"),
                    platform::Ok);
    }
  }
}
