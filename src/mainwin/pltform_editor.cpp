// The import step that fills the temporary file, the editor step (the
// built-in editor, or an outside one started without a shell and waited on
// as our own child), and the refusal of conflicting commands while an
// editor is waited for.
#include <QCoreApplication>
#include <QPlainTextEdit>
#include <QScopedValueRollback>
#include <QTextCursor>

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

}  // namespace

bool TPLTForm::MakeResMessage() {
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

void TPLTForm::RunEditor(const std::string& editor, const std::string& file, const std::string& utf8Copy,
                         bool upFile) {
  const QScopedValueRollback<bool> waiting(editorWaiting_, true);
  if (editor.find_first_not_of(" \t") == std::string::npos) {
    TTextEditForm window(file, Memo1->font());
    platform::WaitForWindow(window);
    // Told to end (log-out) with a body typed and not saved: it goes to the
    // temporary file, which the compose keeps. The UP file is left alone.
    if (!upFile && platform::TerminationRequested() && window.Editor->document()->isModified()) window.Save();
    return;
  }
  QString program;
  QStringList args;
  if (!platform::SplitCommandLine(platform::FromCp932(editor), program, args)) ThrowCannotStart(editor);
  if (!EditorWantsUtf8(PlParam->EditerCharset)) {
    args << Argument(file);
    if (!platform::RunAndWait(program, args)) ThrowCannotStart(editor);
    return;
  }

  // The editor gets a UTF-8 copy; what it leaves there comes back as CP932.
  std::string original;
  const bool existed = outgoing::ReadFileIfExists(file, original);
  const std::string handed = text::Cp932ToUtf8(original);
  if (existed) {
    outgoing::ReplaceFile(utf8Copy, handed);
  } else {
    outgoing::DiscardTempFile(utf8Copy);
  }
  args << Argument(utf8Copy);
  if (!platform::RunAndWait(program, args)) {
    outgoing::DiscardTempFile(utf8Copy);
    ThrowCannotStart(editor);
  }
  std::string edited;
  if (!outgoing::ReadFileIfExists(utf8Copy, edited)) return;  // never saved: the file stays as it was
  if (existed && edited == handed) {
    outgoing::DiscardTempFile(utf8Copy);
    return;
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
}

bool TPLTForm::EditAndConfirm(const std::string& editor, const std::string& file) {
  RunEditor(editor, file, text::DirPart(TempFile) + "PELTO$$$.UTF-8.TXT", false);
  return platform::Ask(platform::MsgKind::Question, tr("書き込みますか？"), platform::Yes | platform::No) ==
         platform::Yes;
}

bool TPLTForm::RefusedWhileEditing(QObject* sender) {
  if (!editorWaiting_) return false;
  const bool conflicting = sender == nullptr || sender == BSBTN_Mess || sender == BSBTN_Res ||
                           sender == BSBTN_MailWrite || sender == BSBTN_BBS || sender == BSBTN_Exit ||
                           sender == UPFILEEDIT1 || sender == BBSConfig1 || sender == eXit1 || sender == K1 ||
                           sender == K2 || sender == K3 || sender == K5;
  if (!conflicting) return false;
  platform::Ask(platform::MsgKind::Info,
                tr("エディターでの編集が終わっていません。\n"
                   "エディターを閉じてから、もう一度選んでください。"),
                platform::Ok);
  return true;
}
