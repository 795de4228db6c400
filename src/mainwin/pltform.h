// The main window. Its handlers are split over files by concern:
//   pltform_layout.cpp    regions, toolbar, menus, command table, enabling, keys, guard
//   pltform_reading.cpp   opening a log, boards, messages, message view
//   pltform_views.cpp     tree pane, free-post and file-news views, log information
//   pltform_startup.cpp   start-up, network selection, shut-down
//   pltform_shell.cpp     placement, fonts, colours, splitter, pop-up enabling, clipboard
//   pltform_compose.cpp   composing commands
//   pltform_config.cpp    the profile editor and the settings dialog commands
//   pltform_ish.cpp       the ISH tool command
//   pltform_search.cpp, pltform_queue.cpp, pltform_export.cpp
//                         search, the UP queue window, export
#pragma once

#include <QColor>
#include <QFont>
#include <QMainWindow>
#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <utility>
#include <vector>

#include "logreader/log_index.h"
#include "logreader/outline.h"
#include "platform/platform.h"
#include "settings/pl_param.h"

class QAbstractButton;
class QAction;
class QComboBox;
class QDragEnterEvent;
class QDropEvent;
class QMimeData;
class QFrame;
class QLabel;
class QMenu;
class QPlainTextEdit;
class QToolButton;
class QTreeView;
class TOutlineModel;
class TBitBltSpeedBTN;
class TSearchDlg;
class TTerminalWindow;
class TUpQueueDlg;
namespace platform {
class WaitCursor;
}
namespace text {
class PeltoError;
}

class TPLTForm : public QMainWindow {
  Q_OBJECT

 public:
  // startLogFile (a file system name, from the command line) is opened once
  // start-up has chosen the network, in place of the newest log file.
  explicit TPLTForm(QWidget* parent = nullptr, const QString& startLogFile = QString());
  ~TPLTForm() override;

  // False when start-up could not create the settings file; the window
  // then closes itself and the program ends.
  bool Started() const { return started_; }

  // ---- program-wide objects --------------------------------------------
  std::unique_ptr<settings::TPlParam> PlParam;
  std::unique_ptr<logreader::TLogMess> LogMess;
  std::string TempFile;  // "PELTO$$$.TXT" beside the settings file (CP932)

  // ---- controls ---------------------------------------------------------
  QFrame* PL_SBTN = nullptr;
  TBitBltSpeedBTN* BSBTN_LogOpen = nullptr;
  TBitBltSpeedBTN* BSBTN_NRead = nullptr;
  TBitBltSpeedBTN* BSBTN_Mess = nullptr;
  TBitBltSpeedBTN* BSBTN_Res = nullptr;
  TBitBltSpeedBTN* BSBTN_FreePost = nullptr;
  TBitBltSpeedBTN* BSBTN_MessList = nullptr;
  TBitBltSpeedBTN* BSBTN_MailWrite = nullptr;
  TBitBltSpeedBTN* BSBTN_FB = nullptr;
  TBitBltSpeedBTN* BSBTN_BBS = nullptr;
  TBitBltSpeedBTN* BSBTN_Exit = nullptr;
  TBitBltSpeedBTN* BSBTN_IshUnPack = nullptr;

  QFrame* Panel1 = nullptr;
  QComboBox* BoardBox = nullptr;
  QLabel* MessNoPanel = nullptr;

  QFrame* Panel2 = nullptr;
  QToolButton* BeforeBoard_SBTN = nullptr;
  QToolButton* NextBoard_SBTN = nullptr;
  QToolButton* BeforeMessage_SBTN = nullptr;
  QToolButton* NextMessage_SBTN = nullptr;

  QFrame* Panel3 = nullptr;  // tree pane
  QTreeView* Outline1 = nullptr;  // shows treeModel_, the outline_ as a model
  QPlainTextEdit* Memo1 = nullptr;

  QAction* LogOpen1 = nullptr;
  QAction* AboutLog1 = nullptr;
  QAction* UPFILEEDIT1 = nullptr;
  QAction* Search1 = nullptr;   // "検索(&S)...", Ctrl+F
  QAction* UpQueue1 = nullptr;  // "送信待ち一覧(&Q)..."
  QAction* Export1 = nullptr;   // "エクスポート(&E)..."
  QAction* Drafts1 = nullptr;   // "破棄した本文(&D)..."
  QAction* eXit1 = nullptr;
  QAction* BBSConfig1 = nullptr;
  QAction* PLTConFig1 = nullptr;
  QAction* MemoFont = nullptr;
  QAction* SigFont = nullptr;
  QAction* TreeFont = nullptr;
  QAction* Color1 = nullptr;
  QAction* Color2 = nullptr;
  QAction* Ish1 = nullptr;
  QAction* Ver1 = nullptr;

  QMenu* PopupMenu1 = nullptr;  // on Memo1
  QAction* K1 = nullptr;
  QAction* K2 = nullptr;
  QAction* K5 = nullptr;
  QAction* K3 = nullptr;
  QAction* K7 = nullptr;
  QMenu* PopupMenu2 = nullptr;  // on Outline1
  QAction* K9 = nullptr;
  QAction* K8 = nullptr;
  QAction* K4 = nullptr;

  // OpenDialog1: folder and filter ("Logfile|*.log" until a network sets it).
  QString OpenDialog1Dir;
  QString OpenDialog1Filter = QStringLiteral("Logfile|*.log");
  // FontDialog remembers the last choice of the run; ColorDialog1 opens on
  // the colour of the area it is for.
  QFont FontDialogFont;

  bool Splitting = false;
  bool PopupMenu1Enabled = true;  // off in the file-news view

  // ---- layout, command table, enabling, keys (pltform_layout.cpp) --------
  void ButtonsFalse();
  void SetBTNEnabled();
  void SBTN_Size_SET();
  void StretchGlyph(int size, TBitBltSpeedBTN* button);
  // Returns true when the key was consumed.
  bool FormKeyDown(int key, Qt::KeyboardModifiers modifiers);
  void BSBTN_EXITClick(QObject* sender);
  // Runs a command; shows ConvertError, InOutError and IniWriteError in an
  // error box and keeps the window running; running out of memory too.
  void RunCommand(const std::function<void()>& command);
  // The error box of the guard.
  static void ShowError(const text::PeltoError& e);

  // Docks the tree pane at the left (true) or the top (false) of the memo
  // and lays the regions out again.
  void DockTreePane(bool left);
  bool TreePaneLeft() const { return treePaneLeft_; }
  // The tree pane's width when docked left, its height when docked at the
  // top (the splitter changes it through here); realigns the regions.
  void SetTreePaneExtent(int pixels);
  int TreePaneExtent() const;
  // Lays the five regions out in their docking order.
  void AlignRegions();

  // Memo1 holds one block per log line: CP932 bytes converted for display,
  // every byte kept (a stray LF byte shows as a private-use character).
  void MemoSetLines(const std::vector<std::string>& lines);
  std::vector<std::string> MemoLines() const;           // CP932, one per block
  std::vector<std::string> MemoSelectedLines() const;   // the selection, CP932, split at line ends
  static QString MemoLineText(const std::string& cp932Line);
  static std::string MemoTextBytes(const QString& shown);

  // Tree item numbers (1-based, display order) <-> items.
  int ItemCount() const;
  int SelectedItemNo() const;  // 0 when none
  // Selects item n; when it differs from the selected one, Outline1Click runs.
  void SelectItemNo(int n);
  const logreader::TMessTag* ItemMess(int n) const;

  // ---- reading (pltform_reading.cpp) ------------------------------------
  void NowMessagePut();
  void LogOpenClick(QObject* sender);
  void GetOpenMessage(const std::string& fileName);
  void BoardListChk();
  bool BoardChange(QObject* sender);
  void BoardBoxChange(QObject* sender);
  void MoveClick(QObject* sender);
  void BSBTN_NReadClick(QObject* sender);

  // ---- tree pane, views, log information (pltform_views.cpp) ------------
  void MessListShow();
  void Outline1Click(QObject* sender);
  void BSBTN_MessListClick(QObject* sender);
  void K8Click(QObject* sender);
  void BSBTN_FreePostClick(QObject* sender);
  void BSBTN_FBClick(QObject* sender);
  void LogDlgOpen(int unread, int mails, bool freePost);
  void AboutLog1Click(QObject* sender);

  // ---- start-up, network selection, shut-down (pltform_startup.cpp) -----
  // Runs from the constructor after BuildWindow. When the settings file can
  // be neither found nor created it shows "iniファイルが作成できません" and
  // returns with PlParam and LogMess unset (Started() is then false).
  void FormCreate();
  // `ini`: the settings file as start-up read it, once for every loader.
  void FormInitial(const settings::IniFile& ini);
  std::string GetNetNic();
  // The selection dialog's offer when there is no network: the profile
  // editor on a new profile; the nickname it saved, or "".
  std::string CreateFirstNetwork();
  // "BB&S". Closing the open log also empties what showed it (ClearLogView),
  // so the reading commands never reach into the emptied index.
  void NetSelOpen(QObject* sender);
  // Throws text::InOutError when the old UP file cannot be deleted (the
  // command guard shows it; the rest of SetNetParam is skipped).
  // With `read`, the profile of CurNet is already loaded from that reading
  // of the settings file (start-up); without, the file is read once here.
  void SetNetParam(const settings::IniFile* read = nullptr);
  // The name (no directory) of the newest entry matching the pattern
  // (CP932: directory + "/" + wildcard mask, letters matched without regard
  // to case), as the file system has it; "" when none matches.
  static std::string NewestLogFile(const std::string& pattern);
  // After the log index was cleared: reading buttons off (NRead, FreePost,
  // FB released without their handlers), memo, board box, tree and
  // position panel emptied, caption "Pelto :" + network name.
  void ClearLogView();
  // True when the shut-down completed. When a settings write is refused,
  // its error box shows and the user is asked whether to end without
  // saving: No gives false (the window stays open, closing it again repeats
  // the shut-down), Yes ends with the settings file as it was. closeEvent
  // accepts the event only when this returns true; once it has returned
  // true, PlParam and LogMess are released and a further call returns true
  // at once.
  bool FormClose();

  // ---- placement, fonts, colours, splitter, pop-ups, clipboard ----------
  // (pltform_shell.cpp)
  void RestorePlacement(const settings::IniFile& ini);
  void SavePlacement();
  void FontSetting(QObject* sender);
  void Color1Click(QObject* sender);
  void Panel3MouseDown(Qt::MouseButton button, int x, int y);
  void Panel3MouseMove(int x, int y);
  void Panel3MouseUp(Qt::MouseButton button, int x, int y);
  void PopupMenu1Popup(QObject* sender);
  void K7Click(QObject* sender);
  // The quoted lines K7Click puts on the clipboard (CP932, each ended as the
  // platform ends lines: LF here, CR LF on Windows).
  std::string QuotedSelection() const;
  // Panel3's mouse events reach the splitter handlers through this filter.
  void InstallPanel3Filter();
  // LoadFontSetting of the section onto a control (its font).
  static void ApplyFontSetting(const std::string& section, QWidget* target);
  static void ApplyFontSetting(const settings::IniFile& ini, const std::string& section, QWidget* target);
  // The section's colours onto a control: text and background together, or
  // neither while the user has never chosen colours (winsettings::AreaColours).
  static void ApplyColours(const std::string& section, QWidget* target, bool storedBackground);
  static void ApplyColours(const settings::IniFile& ini, const std::string& section, QWidget* target,
                           bool storedBackground);
  static void SetColours(QWidget* target, const QColor& text, const QColor& back);

  // ---- composing and settings commands (pltform_compose.cpp) ------------
  void BSBTN_MessClick(QObject* sender);
  void BSBTN_ResClick(QObject* sender);
  void BSBTN_MailWriteClick(QObject* sender);
  void UPFILEEDIT1Click(QObject* sender);
  void BBSConfig1Click(QObject* sender);
  void PLTConFig1Click(QObject* sender);
  void BSBTN_IshUnPackClick(QObject* sender);
  // Called after anything changed the current network's UP file (a record
  // appended, the UP file edit ended); an open queue window sets it.
  std::function<void()> OnUpFileChanged;

  // ---- the import step and the editor step (pltform_editor.cpp) ---------
  // Fills the temporary file from the memo's selection or, after a
  // question, from the shown message; false when the user cancelled.
  bool MakeResMessage();
  // Runs the editor on the file (empty or blank: the built-in one), waits
  // until it has ended and asks "書き込みますか？"; true on Yes. Throws,
  // asking nothing, when the editor cannot be started or its text cannot
  // be brought back to CP932.
  // After an editor that failed or was ended by a signal the question says
  // so first (the body may be cut short) and Return answers No.
  bool EditAndConfirm(const std::string& editor, const std::string& file);
  // How an editor that failed ended ("エディターはシグナル 11 (SIGSEGV) で
  // 異常終了しました。"), CP932.
  static std::string EditorEndText(const platform::RunResult& ran);
  // How the editor of the last EditAndConfirm ended.
  const platform::RunResult& LastEditorRun() const { return lastEditorRun_; }
  // True while a compose or the UP file edit waits for its editor.
  bool EditorWaiting() const { return editorWaiting_; }
  // While an editor is waited for, the commands that would start another
  // compose or change what it writes to (sender: their button, menu or
  // pop-up item; nullptr: closing the window) are refused with a message:
  // true then.
  bool RefusedWhileEditing(QObject* sender);

  // ---- additions to the original window ------------------------------
  void Search1Click(QObject* sender);   // pltform_search.cpp
  void UpQueue1Click(QObject* sender);  // pltform_queue.cpp
  // Makes a message current as choosing it in the tree does (board box,
  // tree selection, memo, position), from any view (pltform_search.cpp).
  void ShowFoundMess(int boardIndex, int messIndex);
  // Called before the open log is closed or replaced (another log opened,
  // a network change, shut-down); the search window drops its results.
  std::function<void()> OnLogClosing;
  TSearchDlg* SearchDlg = nullptr;    // created by the first Search1Click
  TUpQueueDlg* UpQueueDlg = nullptr;  // created by the first UpQueue1Click
  void Export1Click(QObject* sender);   // pltform_export.cpp
  // Every toolbar and move button also stands in a menu, so that each
  // command has a keyboard path at every toolbar size: "ファイル" holds
  // NetSel1 ("BB&S"); "表示" the views, "移動" the moves, "書込み" the
  // composing commands. Each item acts as a click on its button and is
  // enabled (and checked) as the button is when its menu opens.
  QAction* NetSel1 = nullptr;         // "ネットワーク選択(&N)..."
  QMenu* View1 = nullptr;             // "表示(&V)"
  QAction* NRead1 = nullptr;          // "未読(&U)"
  QAction* FreePost1 = nullptr;       // "フリーポスト(&P)"
  QAction* FB1 = nullptr;             // "ファイルボード(&B)"
  QAction* MessList1 = nullptr;       // "書込みリスト(&L)"
  QMenu* Move1 = nullptr;             // "移動(&G)"
  QAction* BeforeBoard1 = nullptr;    // "前のボード(&U)"
  QAction* NextBoard1 = nullptr;      // "次のボード(&D)"
  QAction* BeforeMessage1 = nullptr;  // "前のメッセージ(&P)"
  QAction* NextMessage1 = nullptr;    // "次のメッセージ(&N)"
  QMenu* Write1 = nullptr;            // "書込み(&M)"
  QAction* Mess1 = nullptr;           // "新規書込み(&N)..."
  QAction* Res1 = nullptr;            // "レス付け(&R)..."
  QAction* MailWrite1 = nullptr;      // "メール書込み(&W)..."
  // The discarded bodies; the chosen one becomes the body of a new compose
  // of its kind, without the import step (pltform_drafts.cpp).
  void Drafts1Click(QObject* sender);
  // The terminal of the current network (pltform_terminal.cpp): its
  // capture opens here when the session ends, as NewFileOpen decides.
  QAction* Connect1 = nullptr;  // "接続(&C)", Ctrl+T
  void Connect1Click(QObject* sender);
  TTerminalWindow* TerminalWin = nullptr;  // created by the first Connect1Click
  void TerminalSessionEnded(const std::string& capturePath);

  // ---- opening a log from outside, load progress (pltform_open.cpp) ----
  // Opens a log named by its file system name as "&Log" opens the chosen
  // file; any name the system allows. Does nothing while a log is being
  // read.
  void OpenLogFromOs(const QString& osPath);
  // A later start of the program handed its log file (file system name, or
  // "" for none) over: the window comes to the front and opens it as a
  // dropped file is opened; while a dialog is open or a log is read, once
  // that is over (pltform_startup.cpp).
  void HandOver(const QString& osPath);
  static constexpr int kHandOverRetryMs = 250;
  // The first local file of a drop, "" when the drop holds none.
  static QString DroppedLogFile(const QMimeData* data);
  // The TLogMess::Progress callback while a log is indexed: once the load
  // has run for kProgressDelayMs, the memo shows the share read and the
  // window repaints (user input waits until the load ends).
  void ShowLoadProgress(std::uint64_t done, std::uint64_t total);
  static constexpr std::int64_t kProgressDelayMs = 333;
  // Milliseconds of a steady clock; tests set their own.
  std::function<std::int64_t()> ProgressClock;

 protected:
  bool eventFilter(QObject* watched, QEvent* event) override;
  void closeEvent(QCloseEvent* event) override;
  void dragEnterEvent(QDragEnterEvent* event) override;  // pltform_open.cpp
  void dropEvent(QDropEvent* event) override;            // pltform_open.cpp

 private:
  void EnterTextView(void (logreader::TLogMess::*collect)(std::vector<std::string>&));
  void LeaveTextView();
  void BuildWindow();  // pltform_layout.cpp
  void ToolbarClicked(TBitBltSpeedBTN* button);
  void UniqueAccelerators();
  // The menu item of a button: triggering it clicks the button.
  void MirrorButton(QAction* item, QAbstractButton* button);
  std::vector<std::pair<QAction*, QAbstractButton*>> mirrors_;
  bool KeyBelongsToWindow(QWidget* w) const;
  void ClearTree();
  void DetachTree();  // the model lets go of outline_ (before it changes)
  void FillTree();  // Outline1 shows outline_, in one go
  // The log-open dialog starts in the network's log directory with its
  // file pattern.
  void SetLogDialogFor(const settings::TNetParam& net);
  bool started_ = false;
  logreader::TOutline outline_;
  // layout (pltform_layout.cpp)
  bool treePaneLeft_ = true;
  int treePaneWidth_ = 124;
  int treePaneHeight_ = 277;
  QWidget* client_ = nullptr;
  std::vector<TBitBltSpeedBTN*> toolbar_;           // toolbar order
  std::vector<QString> glyphSources_;               // fixed glyph strip per toolbar button
  // tree (pltform_views.cpp): the model over outline_ that Outline1 shows
  TOutlineModel* treeModel_ = nullptr;
  bool treeUpdating_ = false;
  bool pressOnCurrent_ = false;
  bool keyTaken_ = false;  // FormKeyDown took the key (set before its command runs)
  // reading (pltform_reading.cpp): the wait cursor of the open in progress
  platform::WaitCursor* openWait_ = nullptr;
  // composing (pltform_editor.cpp)
  bool editorWaiting_ = false;
  bool skipImport_ = false;
  platform::RunResult lastEditorRun_;  // a compose from a draft: the body is in the temporary file
  // Runs the editor on the file (a UTF-8 one on a copy) and gives how it
  // ended.
  platform::RunResult RunEditor(const std::string& editor, const std::string& file, const std::string& utf8Copy,
                                bool upFile);
  // The UP file edit: an editor that fails or is ended by a signal changes
  // nothing (what it left is kept under a name the error gives); emptying a
  // non-empty UP file is confirmed first; a copy that cannot replace the UP
  // file is kept and offered by the next edit.
  void EditUpFile(const std::string& editor, const std::string& up);
  bool ConfirmEmptying();
  // opening from outside, progress (pltform_open.cpp)
  void StartLoadProgress();
  void EndLoadProgress();  // closes the window when that was asked during the load
  QString startLogFile_;
  std::int64_t loadStartMs_ = 0;
  int shownPercent_ = -1;
  bool closeAfterLoad_ = false;
};
