// Reading a log: opening it, the board box and board buttons, the message
// buttons, the message view and the position display.

#include <QFile>
#include <QCollator>
#include <QComboBox>
#include <QLabel>
#include <QPlainTextEdit>
#include <QSignalBlocker>
#include <QTreeView>
#include <algorithm>
#include <functional>
#include <unordered_set>

#include "mainwin/pltform.h"
#include "mainwin/toolbar_button.h"
#include "platform/platform.h"
#include "settings/id_list_check.h"
#include "settings/key_names.h"
#include "text/bytes.h"
#include "text/cp932.h"
#include "text/errors.h"
#include "text/file_path.h"

namespace {

void SetDown(TBitBltSpeedBTN* b, bool down) {
  QSignalBlocker block(b);
  b->setChecked(down);
}

QString Position(int item, int messCount, int mailCount) {
  return QStringLiteral("%1 / %2 (%3)").arg(item).arg(messCount).arg(mailCount);
}

// Runs a write of a stored list (board list, ID list) during the opening of
// a log. When the settings file refuses it, the error box shows and the log
// is shown all the same: only the stored list stays as it was.
void StoreListWrite(platform::WaitCursor* wait, const std::function<void()>& write) {
  try {
    write();
  } catch (const text::IniWriteError& e) {
    if (wait) wait->Release();
    TPLTForm::ShowError(e);
    if (wait) wait->Restore();
  }
}

}  // namespace

void TPLTForm::NowMessagePut() {
  Memo1->clear();
  MessNoPanel->setText(Position(SelectedItemNo() + LogMess->MessOffset, LogMess->MessCount, LogMess->MailCount));
  // With no current message (a log without messages, or an index emptied by
  // a network change) there is nothing to read back.
  if (!LogMess->Board || !LogMess->Mess) return;
  std::vector<std::string> lines;
  LogMess->GetMessText(lines);
  MemoSetLines(lines);
}

void TPLTForm::LogOpenClick(QObject*) {
  QString chosen = platform::GetOpenFileName(this, OpenDialog1Dir, OpenDialog1Filter);
  if (chosen.isEmpty()) return;
  OpenLogFromOs(chosen);
}

void TPLTForm::GetOpenMessage(const std::string& fileName) {
  if (OnLogClosing) OnLogClosing();
  setWindowTitle(QStringLiteral("Pelto : [") + QFile::decodeName(QByteArray::fromStdString(PlParam->CurLogFile)) +
                 QStringLiteral("]"));
  Memo1->clear();
  platform::WaitCursor wait;
  openWait_ = &wait;
  StartLoadProgress();
  struct Reset {
    TPLTForm& form;
    ~Reset() { form.EndLoadProgress(); }
  } reset{*this};
  {
    QSignalBlocker block(BoardBox);
    BoardBox->clear();
  }
  ClearTree();
  MemoSetLines({platform::ToCp932(tr("未読メッセージを取得中です・・・"))});
  Memo1->repaint();  // seen while the log is indexed

  // A conversion or input/output error ends the open here; the guard shows it
  // after the wait cursor has gone.
  const auto result = LogMess->LoadLog(fileName);
  if (result == logreader::TLogMess::LoadResult::NotFound) {
    wait.Release();
    platform::Ask(platform::MsgKind::Confirm, tr("確認"),
                  tr("指定されたログファイルが見つかりません"), platform::Ok);
  }

  if (LogMess->BoardCount > 0) {
    BoardListChk();
    StoreListWrite(&wait, [this] { settings::IDListChk(*LogMess, PlParam->NetParam); });
    std::vector<std::string> names;
    LogMess->GetBoardNames(names);
    QStringList items;
    items.reserve(static_cast<qsizetype>(names.size()));
    for (const auto& n : names) items << platform::FromCp932(n);
    {
      QSignalBlocker block(BoardBox);
      BoardBox->addItems(items);
    }
    MessListShow();
    Memo1->clear();
    BSBTN_NRead->setEnabled(true);
    SetDown(BSBTN_NRead, true);
    {
      QSignalBlocker block(BoardBox);
      BoardBox->setCurrentIndex(LogMess->BoardIndex);
    }
    BSBTN_MessList->setEnabled(true);
    BSBTN_Res->setEnabled(LogMess->CurBoardNo() > 0);
    BSBTN_NReadClick(BSBTN_NRead);
  }

  wait.Release();
  BSBTN_FreePost->setEnabled(LogMess->FreePost);
  BSBTN_FB->setEnabled(true);
  MessNoPanel->setText(Position(1, LogMess->MessCount, LogMess->MailCount));
  LogDlgOpen(LogMess->MessCount - LogMess->MailCount, LogMess->MailCount, LogMess->FreePost);
}

void TPLTForm::BoardListChk() {
  auto& list = LogMess->NewBoardList;
  // Ascending text order, letter case ignored; equal texts keep a fixed
  // order by their bytes.
  QCollator collator;
  collator.setCaseSensitivity(Qt::CaseInsensitive);
  std::vector<std::pair<QString, std::string>> keyed;
  keyed.reserve(list.size());
  for (auto& e : list) keyed.emplace_back(platform::FromCp932(e).toCaseFolded(), std::move(e));
  std::stable_sort(keyed.begin(), keyed.end(), [&](const auto& a, const auto& b) {
    int c = collator.compare(a.first, b.first);
    return c != 0 ? c < 0 : a.second < b.second;
  });
  for (std::size_t i = 0; i < list.size(); ++i) list[i] = std::move(keyed[i].second);

  // Names compare as the settings file keeps them: cut to the longest key,
  // ASCII letters without regard to case (the bytes of double-byte
  // characters as they are).
  auto& net = PlParam->NetParam;
  std::unordered_set<std::string> known;
  for (const auto& b : net.BoardList) known.insert(settings::StoredNameIdentity(b));
  for (const auto& e : list) {
    if (known.count(settings::StoredNameIdentity(e))) continue;
    if (openWait_) openWait_->Release();
    int answer = platform::Ask(platform::MsgKind::Info, tr("情報"),
                               tr("会議室リストが以前と違います。 リストを変更しますか？"),
                               platform::Yes | platform::No);
    if (answer == platform::Yes) {
      if (openWait_) openWait_->Restore();
      StoreListWrite(openWait_, [&] { net.ReplaceBoardList(list); });
      BSBTN_MessList->setEnabled(true);
      BSBTN_Mess->setEnabled(true);
    }
    return;
  }
}

bool TPLTForm::BoardChange(QObject* sender) {
  int target;
  if (sender == NextBoard_SBTN) {
    target = BoardBox->currentIndex() + 1;
  } else if (sender == BeforeBoard_SBTN) {
    target = BoardBox->currentIndex() - 1;
  } else if (sender == BoardBox) {
    target = BoardBox->currentIndex();
  } else {
    return false;
  }
  if (!LogMess->SetBoard(target)) return false;
  BSBTN_Res->setEnabled(LogMess->CurBoardNo() > 0);
  if (BoardBox->currentIndex() != LogMess->BoardIndex) {
    QSignalBlocker block(BoardBox);
    BoardBox->setCurrentIndex(LogMess->BoardIndex);
  }
  MessListShow();
  return true;
}

void TPLTForm::BoardBoxChange(QObject* sender) {
  if (BoardChange(sender)) {
    SetBTNEnabled();
    NowMessagePut();
  }
}

void TPLTForm::MoveClick(QObject* sender) {
  if (BSBTN_FreePost->isChecked()) return;
  int t = SelectedItemNo();
  if (sender == NextMessage_SBTN) {
    ++t;
  } else if (sender == BeforeMessage_SBTN) {
    --t;
  } else {
    return;
  }
  if (t < 1 && LogMess->BoardIndex > 0) {
    if (BoardChange(BeforeBoard_SBTN)) SelectItemNo(ItemCount());
    SetBTNEnabled();
    NowMessagePut();
    return;
  }
  if (t > ItemCount() && LogMess->BoardIndex < LogMess->BoardCount - 1) {
    BoardBoxChange(NextBoard_SBTN);
    SelectItemNo(1);
    return;
  }
  if (t >= 1 && t <= ItemCount()) SelectItemNo(t);
}

void TPLTForm::BSBTN_NReadClick(QObject*) {
  if (!BSBTN_NRead->isChecked()) {
    // The message view cannot be left through its own button.
    SetDown(BSBTN_NRead, true);
    return;
  }
  BSBTN_Mess->setEnabled(true);
  SetDown(BSBTN_FreePost, false);
  SetDown(BSBTN_FB, false);
  PopupMenu1Enabled = true;
  BoardBox->setEnabled(true);
  Panel2->show();
  BSBTN_Res->setEnabled(LogMess->CurBoardNo() > 0);
  SetBTNEnabled();
  NowMessagePut();
  Outline1Click(Outline1);
}
