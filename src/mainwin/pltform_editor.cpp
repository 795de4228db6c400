// The import step that fills the temporary file, the editor step (the
// built-in editor, or an outside one started without a shell and waited on
// as our own child), and the refusal of conflicting commands while an
// editor is waited for.
#include <QCoreApplication>
#include <QPlainTextEdit>
#include <QScopedValueRollback>
#include <QTextCursor>
#include <cstring>
#include <filesystem>
#include <optional>

#include "dialogs/text_editor_window.h"
#include "mainwin/pltform.h"
#include "mainwin/toolbar_button.h"
#include "outgoing/compose_text.h"
#include "outgoing/up_writer.h"
#include "platform/display_lines.h"
#include "platform/platform.h"
#include "platform/termination.h"
#include "text/bytes.h"
#include "text/cp932.h"
#include "text/errors.h"
#include "text/file_path.h"

namespace {

// The charset setting: "CP932" hands the file over as it is; anything else
// (the default "UTF-8") hands over a UTF-8 copy.
bool EditorWantsUtf8(const std::string& charset) { return !text::AsciiIEquals(charset, "CP932"); }

[[noreturn]] void ThrowCannotStart(const std::string& editor) {
  throw text::PeltoError(platform::ToCp932(QCoreApplication::translate("TPLTForm", "エディター「")) + editor +
                         platform::ToCp932(QCoreApplication::translate(
                             "TPLTForm", "」を起動できません。\n「設定」メニューの「Ｐｅｌｔｏ設定」で、エディターの名前を確かめてください。")));
}

// The file-system name of a CP932 path, as the argument of a program.
QString Argument(const std::string& cp932Path) { return QString::fromStdString(text::OsPath(cp932Path)); }

// Writes the copy an editor gets (none when there is nothing to hand: a
// stale one goes), runs the editor on it and gives how it ended.
platform::RunResult RunOnCopy(const QString& program, QStringList args, const std::string& editor,
                              const std::string& copy, const std::string* handed) {
  if (handed) {
    outgoing::ReplaceFile(copy, *handed);
  } else {
    outgoing::DiscardTempFile(copy);
  }
  args << Argument(copy);
  const platform::RunResult ran = platform::RunAndWait(program, args);
  if (!ran) {
    outgoing::DiscardTempFile(copy);
    ThrowCannotStart(editor);
  }
  return ran;
}

}  // namespace

bool TPLTForm::MakeResMessage() {
  if (skipImport_) return true;
  const std::string& prefix = PlParam->NetParam.INYOU;
  QTextCursor cursor = Memo1->textCursor();
  if (cursor.hasSelection()) {
    QString sel = cursor.selectedText();
    sel.replace(QChar::ParagraphSeparator, QChar(u'\n'));
    outgoing::QuoteToTempFile(outgoing::SplitSelection(platform::ToCp932(sel)), prefix, TempFile);
    return true;
  }
  if (!BSBTN_NRead->isEnabled()) return true;
  const int a = platform::Ask(platform::MsgKind::Question, tr("表示中のメッセージを取り込みますか？"),
                              platform::Yes | platform::No | platform::Cancel);
  if (a == platform::Yes) {
    outgoing::QuoteToTempFile(outgoing::QuotedDisplayLines(platform::DisplayLines(*Memo1)), prefix, TempFile);
    return true;
  }
  return a == platform::No;
}

platform::RunResult TPLTForm::RunEditor(const std::string& editor, const std::string& file,
                                       const std::string& utf8Copy, bool upFile) {
  const QScopedValueRollback<bool> waiting(editorWaiting_, true);
  if (editor.find_first_not_of(" \t") == std::string::npos) {
    TTextEditForm window(file, Memo1->font());
    platform::WaitForWindow(window);
    // Told to end (log-out) with a body typed and not saved: it goes to the
    // temporary file, which the compose keeps. The UP file is left alone.
    if (!upFile && platform::TerminationRequested() && window.Editor->document()->isModified()) window.Save();
    return platform::RunResult(true);
  }
  QString program;
  QStringList args;
  if (!platform::SplitCommandLine(platform::FromCp932(editor), program, args)) ThrowCannotStart(editor);
  if (!EditorWantsUtf8(PlParam->EditerCharset)) {
    args << Argument(file);
    const platform::RunResult ran = platform::RunAndWait(program, args);
    if (!ran) ThrowCannotStart(editor);
    return ran;
  }

  // The editor gets a UTF-8 copy; what it leaves there comes back as CP932.
  std::string original;
  const bool existed = outgoing::ReadFileIfExists(file, original);
  const std::string handed = text::Cp932ToUtf8(original);
  const platform::RunResult ran = RunOnCopy(program, args, editor, utf8Copy, existed ? &handed : nullptr);
  std::string edited;
  if (!outgoing::ReadFileIfExists(utf8Copy, edited)) return ran;  // never saved: the file stays as it was
  if (existed && edited == handed) {
    outgoing::DiscardTempFile(utf8Copy);
    return ran;
  }
  std::string back;
  if (int bad = outgoing::Utf8TextToCp932(edited, back)) {
    const std::string kept = outgoing::KeepAside(utf8Copy);
    throw outgoing::CharsetError(
        kept, bad,
        platform::ToCp932(upFile ? tr("UP ファイルは元のままです。書き換えた文章はこのファイルに残してあります。")
                                 : tr("UP ファイルには何も書き込んでいません。書いた文章はこのファイルに残してあります。")));
  }
  outgoing::ReplaceFile(file, back);
  outgoing::DiscardTempFile(utf8Copy);
  return ran;
}

bool TPLTForm::EditAndConfirm(const std::string& editor, const std::string& file) {
  lastEditorRun_ = platform::RunResult(false);
  const platform::RunResult ran = RunEditor(editor, file, text::DirPart(TempFile) + "PELTO$$$.UTF-8.TXT", false);
  lastEditorRun_ = ran;
  if (ran.Failed()) {
    // The body may be cut short: said first, and Return answers No.
    return platform::Ask(platform::MsgKind::Question,
                         platform::FromCp932(EditorEndText(ran)) +
                             tr("\n本文は途中までしか保存されていないかもしれません。\n書き込みますか？"),
                         platform::Yes | platform::No, platform::No) == platform::Yes;
  }
  return platform::Ask(platform::MsgKind::Question, tr("書き込みますか？"), platform::Yes | platform::No) ==
         platform::Yes;
}

std::string TPLTForm::EditorEndText(const platform::RunResult& ran) {
  if (ran.crashed) {
    const char* name = ::sigabbrev_np(ran.status);
    return platform::ToCp932(tr("エディターはシグナル ")) + text::IntToStr(ran.status) +
           (name ? std::string(" (SIG") + name + ")" : std::string()) + platform::ToCp932(tr(" で異常終了しました。"));
  }
  return platform::ToCp932(tr("エディターは終了コード ")) + text::IntToStr(ran.status) + platform::ToCp932(tr(" で終了しました（失敗）。"));
}

namespace {

// Kept edits of the UP file: copies that an edit could not bring back
// (the UP file could not be replaced, the editor failed, a character
// CP932 cannot hold). "PELTOUP$.UTF-8-kept-N.TXT" holds UTF-8,
// "PELTOUP$-kept-N.TXT" CP932; both beside the temporary file.
struct KeptEdit {
  std::string path;  // CP932
  bool utf8 = false;
};

std::optional<KeptEdit> NewestKeptEdit(const std::string& dirCp932) {
  std::optional<KeptEdit> best;
  std::filesystem::file_time_type bestTime;
  std::error_code ec;
  const std::string dirOs = text::OsPath(dirCp932.empty() ? std::string("./") : dirCp932);
  for (const auto& e : std::filesystem::directory_iterator(dirOs, ec)) {
    const std::string name = e.path().filename().string();
    const bool utf8 = name.rfind("PELTOUP$.UTF-8-kept-", 0) == 0;
    if (!utf8 && name.rfind("PELTOUP$-kept-", 0) != 0) continue;
    if (name.size() < 4 || name.compare(name.size() - 4, 4, ".TXT") != 0 || !e.is_regular_file(ec)) continue;
    const auto t = e.last_write_time(ec);
    if (best && t <= bestTime) continue;
    best = KeptEdit{dirCp932 + name, utf8};
    bestTime = t;
  }
  return best;
}

// Keeps bytes under a new name beside the temporary file; gives the name.
std::string KeepBytes(const std::string& dirCp932, std::string_view bytes) {
  const std::string staging = dirCp932 + "PELTOUP$.TXT";
  outgoing::ReplaceFile(staging, bytes);
  return outgoing::KeepAside(staging);
}

}  // namespace

void TPLTForm::EditUpFile(const std::string& editor, const std::string& up) {
  const std::string dir = text::DirPart(TempFile);
  const std::string utf8Copy = dir + "PELTOUP$.UTF-8.TXT";
  if (editor.find_first_not_of(" \t") == std::string::npos) {
    // Pelto's own editor: each save replaces the UP file under the append
    // lock, only while it holds what the editor last saw, and emptying it
    // asks first, as with an outside editor.
    const QScopedValueRollback<bool> waiting(editorWaiting_, true);
    outgoing::RecoverUpFile(up);
    std::string current;
    outgoing::ReadFileIfExists(up, current);
    TTextEditForm window(up, Memo1->font());
    window.Writer = [this, &up, &current](const std::string& bytes) {
      if (!current.empty() && bytes.empty() && !ConfirmEmptying()) return false;
      outgoing::ReplaceUpFile(up, bytes, current);
      current = bytes;
      return true;
    };
    platform::WaitForWindow(window);
    return;
  }
  QString program;
  QStringList args;
  if (!platform::SplitCommandLine(platform::FromCp932(editor), program, args)) ThrowCannotStart(editor);
  const bool utf8 = EditorWantsUtf8(PlParam->EditerCharset);

  outgoing::RecoverUpFile(up);
  std::string original;
  const bool existed = outgoing::ReadFileIfExists(up, original);

  // An edit that could not be brought back earlier is offered first.
  std::optional<KeptEdit> kept = NewestKeptEdit(dir);
  std::string start = original;  // CP932 text the edit begins with
  std::string startUtf8;         // for a UTF-8 editor
  if (kept) {
    const int a = platform::Ask(
        platform::MsgKind::Confirm,
        tr("前に書き戻せなかった UP ファイルの編集が残っています:\n") +
            platform::FromCp932(kept->path) +
            tr("\nこの編集を開きますか？（保存すると UP ファイル全体がこの内容になります。"
               "「いいえ」では今の UP ファイルを開きます）"),
        platform::Yes | platform::No, platform::No);
    std::string bytes;
    if (a == platform::Yes && outgoing::ReadFileIfExists(kept->path, bytes)) {
      if (!kept->utf8) {
        start = bytes;
      } else if (utf8) {
        startUtf8 = bytes;  // handed as it is, also with what CP932 cannot hold
        if (outgoing::Utf8TextToCp932(bytes, start)) start.clear();
      } else if (int bad = outgoing::Utf8TextToCp932(bytes, start)) {
        throw outgoing::CharsetError(kept->path, bad,
                                     platform::ToCp932(tr("この編集は CP932 のエディターでは開けません。UP ファイルは元のままです。")));
      }
    } else {
      kept.reset();
    }
  }

  if (!utf8) {
    // The editor works on the UP file itself; a failed run puts it back.
    if (kept) outgoing::ReplaceUpFile(up, start, original);
    const std::string handed = kept ? start : original;
    const bool handedExists = kept || existed;
    args << Argument(up);
    const platform::RunResult ran = platform::RunAndWait(program, args);
    std::string now;
    const bool nowExists = outgoing::ReadFileIfExists(up, now);
    auto putBack = [&] {
      if (nowExists == existed && now == original) return;
      if (existed) {
        outgoing::ReplaceUpFile(up, original, now);
      } else {
        outgoing::DiscardTempFile(up);
      }
    };
    if (!ran) {
      putBack();
      ThrowCannotStart(editor);
    }
    if (ran.Failed()) {
      std::string keptPath;
      if (nowExists && (now != handed || !handedExists)) keptPath = KeepBytes(dir, now);
      putBack();
      throw text::PeltoError(EditorEndText(ran) + platform::ToCp932(tr("\nUP ファイルは元のままです。")) +
                             (keptPath.empty() ? std::string()
                                               : platform::ToCp932(tr("\nエディターが残した文章はこのファイルに残してあります: ")) +
                                                     keptPath));
    }
    // The kept edit, handed and not changed, was never saved: the UP file
    // goes back to what it held and the kept edit stays for another time.
    if (kept && nowExists && now == handed) {
      putBack();
      return;
    }
    if (existed && !original.empty() && (!nowExists || now.empty()) && !ConfirmEmptying()) {
      putBack();
      return;
    }
    if (kept) outgoing::DiscardTempFile(kept->path);
    return;
  }

  // A UTF-8 editor gets a copy; what it saves there replaces the UP file.
  const std::string handed = kept ? (kept->utf8 ? startUtf8 : text::Cp932ToUtf8(start)) : text::Cp932ToUtf8(original);
  const platform::RunResult ran = RunOnCopy(program, args, editor, utf8Copy, existed || kept ? &handed : nullptr);
  std::string edited;
  const bool saved = outgoing::ReadFileIfExists(utf8Copy, edited);
  if (ran.Failed()) {
    std::string keptPath;
    if (saved && (edited != handed || !(existed || kept))) {
      keptPath = outgoing::KeepAside(utf8Copy);
    } else {
      outgoing::DiscardTempFile(utf8Copy);
    }
    throw text::PeltoError(EditorEndText(ran) + platform::ToCp932(tr("\nUP ファイルは元のままです。")) +
                           (keptPath.empty() ? std::string()
                                             : platform::ToCp932(tr("\nエディターが残した文章はこのファイルに残してあります: ")) +
                                                   keptPath));
  }
  if (!saved) return;  // never saved: the UP file stays as it was
  // Handed and not changed: nothing was saved (a kept edit stays kept).
  if ((existed || kept) && edited == handed) {
    outgoing::DiscardTempFile(utf8Copy);
    return;
  }
  std::string back;
  if (int bad = outgoing::Utf8TextToCp932(edited, back)) {
    const std::string keptPath = outgoing::KeepAside(utf8Copy);
    throw outgoing::CharsetError(keptPath, bad,
                                 platform::ToCp932(tr("UP ファイルは元のままです。書き換えた文章はこのファイルに残してあります。")));
  }
  if (existed && !original.empty() && back.empty() && !ConfirmEmptying()) {
    outgoing::DiscardTempFile(utf8Copy);
    return;
  }
  try {
    outgoing::ReplaceUpFile(up, back, original);
  } catch (const text::PeltoError& e) {
    const std::string keptPath = outgoing::KeepAside(utf8Copy);
    throw text::PeltoError(e.Message() + platform::ToCp932(tr("\n編集した文章はこのファイルに残してあります: ")) + keptPath +
                           platform::ToCp932(tr("\n次に「ＵＰファイル編集」を選ぶと、この編集を開けます。")));
  }
  outgoing::DiscardTempFile(utf8Copy);
  if (kept) outgoing::DiscardTempFile(kept->path);
}

bool TPLTForm::ConfirmEmptying() {
  return platform::Ask(platform::MsgKind::Confirm, tr("送信待ちの記録をすべて削除しますか？"),
                       platform::Yes | platform::No, platform::No) == platform::Yes;
}

bool TPLTForm::RefusedWhileEditing(QObject* sender) {
  if (!editorWaiting_) return false;
  const bool conflicting = sender == nullptr || sender == BSBTN_Mess || sender == BSBTN_Res ||
                           sender == BSBTN_MailWrite || sender == BSBTN_BBS || sender == BSBTN_Exit ||
                           sender == UPFILEEDIT1 || sender == Drafts1 || sender == BBSConfig1 || sender == eXit1 || sender == K1 ||
                           sender == K2 || sender == K3 || sender == K5;
  if (!conflicting) return false;
  platform::Ask(platform::MsgKind::Info,
                tr("エディターでの編集が終わっていません。\n"
                   "エディターを閉じてから、もう一度選んでください。"),
                platform::Ok);
  return true;
}
