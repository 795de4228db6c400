/*
 * Lists the records waiting in the UP file, one row each, with the lines of the chosen record
 * below. Reload asks PathSource for the path, reads the file into queue_, asks the autopilot code
 * which records were cut off in sending, and rebuilds the rows. Row numbers index queue_.Records
 * directly, so both must change together; ShowRecord relies on that to fetch the lines of a
 * selection. The constructor loads nothing, so the list stays empty until Reload is called.
 */
#include "dialogs/up_queue_dialog.h"

#include <QCoreApplication>
#include <QHBoxLayout>
#include <QSignalBlocker>
#include <QHeaderView>
#include <QLabel>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QSplitter>
#include <QTextBlock>
#include <QTreeWidget>
#include <QVBoxLayout>
#include <algorithm>

#include "connect/autopilot/up_delivery.h"
#include "dialogs/dialog_parts.h"
#include "platform/platform.h"
#include "text/errors.h"

namespace {

using outgoing::TUpKind;
using outgoing::TUpRecord;

QString Cp(std::string_view s) { return platform::FromCp932(s); }

// The title, or the message replied to, or what else names the record.
QString Subject(const TUpRecord& r) {
  switch (r.Kind) {
    case TUpKind::NewMessage:
    case TUpKind::Mail: return Cp(r.Title);
    case TUpKind::Reply: return r.ReplyTo.empty() ? QString()
                                                : QCoreApplication::translate("TUpQueueDlg", "#%1 へのレス").arg(Cp(r.ReplyTo));
    // BodyFirst is used as an index only when there is a body line to point at.
    case TUpKind::FreePost: return r.BodyCount ? Cp(r.Lines[r.BodyFirst]) : QString();
    // front() needs at least one line in a record of unknown kind.
    case TUpKind::Unknown: return Cp(r.Lines.front());
  }
  return {};
}

// The words of the core's KindWord and FlagWords, for the translations.
[[maybe_unused]] const char* const kCoreWords[] = {
    QT_TRANSLATE_NOOP("TUpQueueDlg", "新規"),
    QT_TRANSLATE_NOOP("TUpQueueDlg", "レス"),
    QT_TRANSLATE_NOOP("TUpQueueDlg", "メール"),
    QT_TRANSLATE_NOOP("TUpQueueDlg", "伝言板"),
    QT_TRANSLATE_NOOP("TUpQueueDlg", "不明"),
    QT_TRANSLATE_NOOP("TUpQueueDlg", "不明な先頭行"),
    QT_TRANSLATE_NOOP("TUpQueueDlg", "宛先のないメール"),
    QT_TRANSLATE_NOOP("TUpQueueDlg", "「//」「S」で終わっていない"),
    QT_TRANSLATE_NOOP("TUpQueueDlg", "255バイトを超える行"),
    QT_TRANSLATE_NOOP("TUpQueueDlg", "CP932でないバイト"),
    QT_TRANSLATE_NOOP("TUpQueueDlg", "Ctrl-Zの後 (送信されない)"),
};

}  // namespace

// Splits the list at "、" and looks each word up by itself, so kCoreWords needs the single words
// and not their combinations: "255バイトを超える行、CP932でないバイト" takes two lookups. A word without a
// translation comes back from tr unchanged.
QString TUpQueueDlg::CoreWords(const std::string& cp932) {
  QStringList words = Cp(cp932).split(QStringLiteral("、"), Qt::SkipEmptyParts);
  for (QString& w : words) w = tr(w.toUtf8().constData());
  return words.join(tr("、"));
}

TUpQueueDlg::TUpQueueDlg(QWidget* parent) : QDialog(parent) {
  setObjectName(QStringLiteral("UpQueueDlg"));
  setModal(false);
  resize(680, 440);

  RecordList = new QTreeWidget(this);
  RecordList->setAccessibleName(tr("送信待ちの項目"));
  RecordList->setObjectName(QStringLiteral("RecordList"));
  RecordList->setRootIsDecorated(false);
  RecordList->setUniformRowHeights(true);
  RecordList->setAllColumnsShowFocus(true);
  RecordList->setHeaderLabels({tr("種類"), tr("ボード"), tr("題名・返信先"),
                               tr("宛先"), tr("本文行"), tr("バイト"),
                               tr("問題")});
  const int widths[] = {56, 48, 170, 110, 50, 56};
  // Six widths for seven columns: the last one, the problems, takes the room that is left.
  for (int c = 0; c < 6; ++c) RecordList->header()->resizeSection(c, widths[c]);
  dialogparts::FitColumns(RecordList, {}, 0);
  LinesView = new QPlainTextEdit(this);
  LinesView->setAccessibleName(tr("項目の内容"));
  LinesView->setObjectName(QStringLiteral("LinesView"));
  LinesView->setReadOnly(true);
  LinesView->setLineWrapMode(QPlainTextEdit::NoWrap);
  StatusLabel = new QLabel(this);
  StatusLabel->setObjectName(QStringLiteral("StatusLabel"));
  StatusLabel->setTextInteractionFlags(Qt::TextSelectableByMouse);
  ReloadBtn = new QPushButton(tr("再読込(&R)"), this);
  CloseBtn = new QPushButton(tr("閉じる"), this);

  auto* split = new QSplitter(Qt::Vertical, this);
  split->addWidget(RecordList);
  split->addWidget(LinesView);
  split->setStretchFactor(0, 1);
  split->setStretchFactor(1, 1);
  auto* bottom = new QHBoxLayout;
  bottom->addWidget(StatusLabel, 1);
  bottom->addWidget(ReloadBtn);
  bottom->addWidget(CloseBtn);
  auto* layout = new QVBoxLayout(this);
  layout->addWidget(split, 1);
  layout->addLayout(bottom);

  connect(ReloadBtn, &QPushButton::clicked, this, [this] { Reload(); });
  connect(CloseBtn, &QPushButton::clicked, this, [this] { close(); });
  connect(RecordList, &QTreeWidget::currentItemChanged, this, [this](QTreeWidgetItem* cur, QTreeWidgetItem*) {
    ShowRecord(cur ? RecordList->indexOfTopLevelItem(cur) : -1);
  });
  setWindowTitle(tr("送信待ち一覧"));
}

void TUpQueueDlg::Reload() {
  // The place is remembered as a row number, not as a record: with row 4 current and three rows
  // after the reload, min(4, 2) picks row 2.
  const int keep = RecordList->currentItem() ? RecordList->indexOfTopLevelItem(RecordList->currentItem()) : 0;
  path_ = PathSource ? PathSource() : std::string();
  // Emptied before the read, so a missing path or an error shows an empty list and not the records
  // read last time.
  queue_ = {};
  QString problem;
  if (path_.empty()) {
    problem = tr("UPファイルが設定されていません");
  } else {
    try {
      queue_ = outgoing::ReadUpQueue(path_);
      if (!queue_.Exists) problem = tr("UPファイルはまだありません");
    } catch (const text::PeltoError& e) {
      problem = tr("読めません: ") + Cp(e.Message());
    }
  }

  // Records an auto-pilot session was cut in the middle of: the host may
  // have received them already.
  std::vector<std::vector<std::string>> partly;
  // A PeltoError here costs only the marks: partly stays empty and the queue is listed without
  // them.
  if (queue_.Exists) {
    try {
      partly = autopilot::PartlySentRecords(path_);
    } catch (const text::PeltoError&) {
    }
  }
  QList<QTreeWidgetItem*> rows;
  for (const auto& r : queue_.Records) {
    QStringList to;
    for (const auto& id : r.Recipients) to << Cp(id);
    // The strings stand in the order of the header labels; the column numbers 4, 5 and 6 below
    // depend on it.
    auto* item = new QTreeWidgetItem(QStringList{CoreWords(outgoing::KindWord(r.Kind)), Cp(r.Board), Subject(r),
                                                 to.join(QStringLiteral(", ")), QString::number(r.BodyCount),
                                                 QString::number(r.BodyBytes), CoreWords(outgoing::FlagWords(r.Flags))});
    item->setTextAlignment(4, Qt::AlignRight | Qt::AlignVCenter);
    item->setTextAlignment(5, Qt::AlignRight | Qt::AlignVCenter);
    // A record is recognised by all its lines being equal, so two identical records are both
    // marked when one was cut.
    const bool cut = std::find(partly.begin(), partly.end(), r.Lines) != partly.end();
    if (cut) {
      const QString mark = tr("送信の途中で切れました（ホストに届いているかもしれません）");
      item->setText(6, item->text(6).isEmpty() ? mark : item->text(6) + tr("、") + mark);
    }
    if (r.Flags || cut) {
      item->setForeground(6, QColor(192, 0, 0));
      item->setToolTip(6, item->text(6));
    }
    rows << item;
  }
  {
    // With signals on, clearing could call ShowRecord while the old rows go and queue_ already
    // holds the new records. The block must end before setCurrentItem, whose signal fills the
    // lower view.
    QSignalBlocker block(RecordList);
    RecordList->clear();
    RecordList->addTopLevelItems(rows);
  }
  // The short columns show their values whole; a long title or list of
  // recipients stops at about twenty characters.
  dialogparts::FitColumns(RecordList, {0, 1, 2, 3, 4, 5},
                          RecordList->fontMetrics().horizontalAdvance(QString(20, QChar(0x3042))));
  const int n = static_cast<int>(rows.size());
  if (n > 0) {
    RecordList->setCurrentItem(RecordList->topLevelItem(std::min(keep, n - 1)));
  } else {
    // With no row to select no signal comes, so the lower view is emptied directly.
    ShowRecord(-1);
  }

  // Records behind a Ctrl-Z stay in the list but are not counted here: of 5 records with 3 to be
  // sent, the title says 3 and the status adds that 2 are not sent.
  const std::size_t sent = queue_.SentCount();
  setWindowTitle(tr("送信待ち一覧 - %1 件").arg(sent));
  QString status = tr("%1 件の送信待ち: %2").arg(sent).arg(Cp(path_));
  if (sent < queue_.Records.size())
    status += tr(" (Ctrl-Zの後の %1 件は送信されません)").arg(queue_.Records.size() - sent);
  if (!problem.isEmpty()) status = problem + QStringLiteral(": ") + Cp(path_);
  StatusLabel->setText(status);
}

void TUpQueueDlg::ShowRecord(int row) {
  LinesView->clear();
  if (row < 0 || row >= static_cast<int>(queue_.Records.size())) return;
  const TUpRecord& r = queue_.Records[static_cast<std::size_t>(row)];
  QStringList lines;
  for (const auto& l : r.Lines) lines << Cp(l);
  LinesView->setPlainText(lines.join(QLatin1Char('\n')));
  // Lines that would go wrong stand out.
  QList<QTextEdit::ExtraSelection> marks;
  // LineFlags[i] goes with Lines[i]; joining with one break between lines makes line i block i,
  // both counted from 0.
  for (std::size_t i = 0; i < r.LineFlags.size(); ++i) {
    if (!r.LineFlags[i]) continue;
    QTextEdit::ExtraSelection sel;
    sel.cursor = QTextCursor(LinesView->document()->findBlockByNumber(static_cast<int>(i)));
    sel.format.setBackground(QColor(255, 210, 210));
    sel.format.setProperty(QTextFormat::FullWidthSelection, true);
    marks << sel;
  }
  LinesView->setExtraSelections(marks);
}
