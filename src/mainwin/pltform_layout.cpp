// The main window's regions, toolbar, menus and pop-up menus; the enabling
// rules, the toolbar sizes and glyphs, the keys, the exit command and the
// guard every command runs through.
#include <algorithm>
#include <new>

#include <QApplication>
#include <QComboBox>
#include <QFrame>
#include <QGuiApplication>
#include <QHeaderView>
#include <QIcon>
#include <QKeySequence>
#include <QLabel>
#include <QMenu>
#include <QMenuBar>
#include <QPainter>
#include <QPixmap>
#include <QPlainTextEdit>
#include <QScrollBar>
#include <QSignalBlocker>
#include <QStyledItemDelegate>
#include <QSvgRenderer>
#include <QTextBlock>
#include <QTextCursor>
#include <QTextDocument>
#include <QTreeView>
#include <QVBoxLayout>

#include "mainwin/outline_model.h"
#include "mainwin/pltform.h"
#include "mainwin/toolbar_button.h"
#include "platform/accessible_combo.h"
#include "platform/app_setup.h"
#include "platform/platform.h"
#include "text/errors.h"

// Resources live in the static window library; they must be registered by
// name from outside any namespace.
static void PeltoInitResources() { Q_INIT_RESOURCE(pelto); }

namespace {

// One row for each toolbar button. The row index k also selects the entry in buttonSlots, names,
// toolbar_, glyphSources_ and the handlers of ToolbarClicked, so a row that is moved, added or
// removed needs the same change in all of them, and in the loops that count to 11.
struct ButtonSpec {
  const char* hint;      // tooltip; nullptr for none
  const char* caption;   // the fixed caption
  const char* size1;     // caption at toolbar size 1
  // Buttons with the same number other than 0 exclude each other. FreePost and FileBoard share
  // group 2; N@ (1) and List (3) are alone in theirs and toggle independently.
  int group;             // 0: not a toggle
  bool enabled;          // when the window is created
  const char* glyph;     // fixed glyph strip
  const char* name;         // accessible name (the captions may be empty)
  const char* description;  // accessible description: what the command does
};

// Toolbar order (index k of the layout). The texts are translated where the
// window shows them.
const ButtonSpec kButtons[11] = {
    {QT_TRANSLATE_NOOP("TPLTForm", "ログオープン"),
     "&Log", "&Log", 0, false, ":/glyphs/logopen.svg",
     QT_TRANSLATE_NOOP("TPLTForm", "ログオープン"),
     QT_TRANSLATE_NOOP("TPLTForm", "ログファイルを選んで開きます")},
    {"N@",
     "N@", "N@", 1, false, ":/glyphs/nread.svg",
     QT_TRANSLATE_NOOP("TPLTForm", "未読"),
     QT_TRANSLATE_NOOP("TPLTForm", "ボードのメッセージを読む表示に戻ります")},
    {QT_TRANSLATE_NOOP("TPLTForm", "新規書込み"),
     "M&es", "Me&s", 0, false, ":/glyphs/mess.svg",
     QT_TRANSLATE_NOOP("TPLTForm", "新規書込み"),
     QT_TRANSLATE_NOOP("TPLTForm", "ボードに新しいメッセージを書きます")},
    {QT_TRANSLATE_NOOP("TPLTForm", "レス付け"),
     "&Res", "&Res", 0, false, ":/glyphs/res.svg",
     QT_TRANSLATE_NOOP("TPLTForm", "レス付け"),
     QT_TRANSLATE_NOOP("TPLTForm", "表示中のメッセージにレスを書きます。フリーポスト表示中はフリーポストに書きます")},
    {QT_TRANSLATE_NOOP("TPLTForm", "フリーポスト"),
     "Free&Post", "Free&Post", 2, true, ":/glyphs/freepost.svg",
     QT_TRANSLATE_NOOP("TPLTForm", "フリーポスト"),
     QT_TRANSLATE_NOOP("TPLTForm", "フリーポストの表示を切り替えます")},
    {QT_TRANSLATE_NOOP("TPLTForm", "書込みリスト"),
     "&List", "L&ist", 3, true, ":/glyphs/messlist.svg",
     QT_TRANSLATE_NOOP("TPLTForm", "書込みリスト"),
     QT_TRANSLATE_NOOP("TPLTForm", "書込みリストの表示を切り替えます")},
    {QT_TRANSLATE_NOOP("TPLTForm", "メール書込み"),
     "Mail&Write", "Mail&Write", 0, true, ":/glyphs/mailwrite.svg",
     QT_TRANSLATE_NOOP("TPLTForm", "メール書込み"),
     QT_TRANSLATE_NOOP("TPLTForm", "メールを書きます")},
    {QT_TRANSLATE_NOOP("TPLTForm", "ﾌｧｲﾙﾎﾞｰﾄﾞ"),
     "File&Board", "File&Board", 2, true, ":/glyphs/fb.svg",
     QT_TRANSLATE_NOOP("TPLTForm", "ファイルボード"),
     QT_TRANSLATE_NOOP("TPLTForm", "ファイルボードの表示を切り替えます")},
    {QT_TRANSLATE_NOOP("TPLTForm", "BBS選択"),
     "BB&S", "BB&S", 0, true, ":/glyphs/bbs.svg",
     QT_TRANSLATE_NOOP("TPLTForm", "BBS選択"),
     QT_TRANSLATE_NOOP("TPLTForm", "別のネットワークを選びます")},
    {nullptr,
     "&Exit", "E&xit", 0, true, ":/glyphs/exit.svg",
     QT_TRANSLATE_NOOP("TPLTForm", "終了"),
     QT_TRANSLATE_NOOP("TPLTForm", "Pelto を終了します")},
    {QT_TRANSLATE_NOOP("TPLTForm", "Ish解凍"),
     QT_TRANSLATE_NOOP("TPLTForm", "&Ish解凍"), QT_TRANSLATE_NOOP("TPLTForm", "&Ish解凍"), 0, true,
     ":/glyphs/ishunpack.svg",
     QT_TRANSLATE_NOOP("TPLTForm", "Ish解凍"),
     QT_TRANSLATE_NOOP("TPLTForm", "ISH で符号化されたファイルを調べて解凍します")},
};

// The desktop's keys for a standard command; the common key where the
// desktop names none (a platform without a key scheme has no key for Quit).
QList<QKeySequence> StandardKeys(QKeySequence::StandardKey command, const QKeySequence& common) {
  QList<QKeySequence> keys = QKeySequence::keyBindings(command);
  if (keys.isEmpty()) keys.append(common);
  return keys;
}

// Sizes are given in pixels, not points, because the buttons and bars are laid out with fixed
// pixel sizes that the text has to fit whatever the screen's resolution.
QFont PixelFont(const QString& family, int pixels) {
  QFont f(family);
  f.setPixelSize(pixels);
  return f;
}


}  // namespace

// Creates every widget, action and connection of the window. The buttons come before the menus
// because MirrorButton reads its button at once. The toolbar buttons get neither position nor icon
// here; SBTN_Size_SET gives them both, so it has to run before the toolbar can be used.
void TPLTForm::BuildWindow() {
  PeltoInitResources();
  platform::UseInterfaceFont();
  setWindowTitle(QStringLiteral("Pelto"));
  setWindowIcon(QIcon(QStringLiteral(":/pelto.svg")));
  setFont(PixelFont(QStringLiteral("System"), 13));
  FontDialogFont = PixelFont(QStringLiteral("System"), 13);
  resize(547, 414);

  // AlignRegions does nothing until client_ exists, so a layout request that comes earlier is
  // harmless. All bars, the tree pane and the memo are children of client_ and are placed by hand
  // in its coordinates.
  client_ = new QWidget(this);
  setCentralWidget(client_);

  // ---- toolbar ----
  PL_SBTN = new QFrame(client_);
  PL_SBTN->setObjectName(QStringLiteral("PL_SBTN"));
  // The members to fill, in the order of kButtons; names below follows the same order.
  TBitBltSpeedBTN** buttonSlots[11] = {&BSBTN_LogOpen, &BSBTN_NRead,     &BSBTN_Mess, &BSBTN_Res,
                                 &BSBTN_FreePost, &BSBTN_MessList, &BSBTN_MailWrite, &BSBTN_FB,
                                 &BSBTN_BBS,     &BSBTN_Exit,      &BSBTN_IshUnPack};
  const char* names[11] = {"BSBTN_LogOpen", "BSBTN_NRead",     "BSBTN_Mess", "BSBTN_Res",
                           "BSBTN_FreePost", "BSBTN_MessList", "BSBTN_MailWrite", "BSBTN_FB",
                           "BSBTN_BBS",     "BSBTN_Exit",      "BSBTN_IshUnPack"};
  for (int k = 0; k < 11; ++k) {
    auto* b = new TBitBltSpeedBTN(PL_SBTN);
    b->setObjectName(QString::fromLatin1(names[k]));
    b->setAutoRaise(true);
    b->setToolButtonStyle(Qt::ToolButtonTextUnderIcon);
    // Reached with Tab (and pressed with Space); a click leaves the focus
    // where it was.
    b->setFocusPolicy(Qt::TabFocus);
    b->setAccessibleName(tr(kButtons[k].name));
    b->setAccessibleDescription(tr(kButtons[k].description));
    // The captions must fit the 49-pixel buttons in the substituted font.
    b->setFont(PixelFont(QStringLiteral("System"), 10));
    if (kButtons[k].hint) b->setToolTip(tr(kButtons[k].hint));
    b->setText(tr(kButtons[k].caption));
    // Only a checkable button changes state when clicked; ToolbarClicked relies on that to tell a
    // toggle that went down.
    b->setCheckable(kButtons[k].group != 0);
    b->setEnabled(kButtons[k].enabled);
    *buttonSlots[k] = b;
    toolbar_.push_back(b);
    glyphSources_.push_back(QString::fromLatin1(kButtons[k].glyph));
    // The signal is clicked and not toggled: setChecked called from code emits no clicked, so a
    // button's state can be set to match the view without running its command.
    connect(b, &QAbstractButton::clicked, this, [this, b] { ToolbarClicked(b); });
  }
  BSBTN_MessList->setChecked(true);
  // Has to follow the setText calls, since setText gives a button the shortcut its caption marks,
  // also one that another button already has.
  UniqueAccelerators();

  // ---- board bar ----
  Panel1 = new QFrame(client_);
  Panel1->setObjectName(QStringLiteral("Panel1"));
  Panel1->setFrameStyle(QFrame::Panel | QFrame::Raised);
  BoardBox = new QComboBox(Panel1);
  BoardBox->setObjectName(QStringLiteral("BoardBox"));
  BoardBox->setEditable(false);
  BoardBox->setMaxVisibleItems(10);
  BoardBox->setFont(PixelFont(QStringLiteral("ＭＳ ゴシック"), 13));
  BoardBox->setGeometry(15, 3, 301, 22);
  platform::NameComboBox(BoardBox, tr("ボード"), tr("読むボードを選びます"));
  // activated comes only from a choice made by the user. Filling the box or setting its index from
  // code does not run the board change.
  connect(BoardBox, &QComboBox::activated, this,
          [this](int) { RunCommand([this] { BoardBoxChange(BoardBox); }); });
  MessNoPanel = new QLabel(Panel1);
  MessNoPanel->setObjectName(QStringLiteral("MessNoPanel"));
  MessNoPanel->setFrameStyle(QFrame::Panel | QFrame::Sunken);
  MessNoPanel->setAlignment(Qt::AlignCenter);
  MessNoPanel->setGeometry(330, 3, 142, 22);
  MessNoPanel->setAccessibleDescription(tr("表示中のメッセージの位置"));

  // ---- bottom bar ----
  Panel2 = new QFrame(client_);
  Panel2->setObjectName(QStringLiteral("Panel2"));
  Panel2->setFrameStyle(QFrame::Panel | QFrame::Raised);
  Panel2->setFont(PixelFont(QStringLiteral("ＭＳ ゴシック"), 12));
  // Makes one button of the bottom bar. It starts disabled; SetBTNEnabled turns it on once there
  // is somewhere to move to.
  auto moveButton = [this](const char* name, const QString& caption, int x, const QString& description) {
    auto* b = new QToolButton(Panel2);
    b->setObjectName(QString::fromLatin1(name));
    b->setText(caption);
    b->setAutoRaise(true);
    b->setFocusPolicy(Qt::TabFocus);
    b->setAccessibleName(caption);
    b->setAccessibleDescription(description);
    b->setGeometry(x, 3, 106, 22);
    b->setEnabled(false);
    return b;
  };
  BeforeBoard_SBTN = moveButton("BeforeBoard_SBTN", tr("前のボード"), 18,
                                tr("前のボードへ移ります (上矢印)"));
  NextBoard_SBTN = moveButton("NextBoard_SBTN", tr("次のボード"), 130,
                              tr("次のボードへ移ります (下矢印)"));
  BeforeMessage_SBTN = moveButton("BeforeMessage_SBTN", tr("前のメッセージ"), 242,
                                  tr("前のメッセージへ移ります (左矢印)"));
  NextMessage_SBTN = moveButton("NextMessage_SBTN", tr("次のメッセージ"), 353,
                                tr("次のメッセージへ移ります (右矢印)"));
  // The board box, these two buttons and the Up and Down keys all end in BoardBoxChange; the
  // object passed tells it which one asked.
  for (QToolButton* b : {BeforeBoard_SBTN, NextBoard_SBTN})
    connect(b, &QAbstractButton::clicked, this, [this, b] { RunCommand([this, b] { BoardBoxChange(b); }); });
  for (QToolButton* b : {BeforeMessage_SBTN, NextMessage_SBTN})
    connect(b, &QAbstractButton::clicked, this, [this, b] { RunCommand([this, b] { MoveClick(b); }); });

  // ---- tree pane ----
  Panel3 = new QFrame(client_);
  Panel3->setObjectName(QStringLiteral("Panel3"));
  Panel3->setFrameStyle(QFrame::Panel | QFrame::Sunken);
  // These are only starting values. AlignRegions sets the real geometry from treePaneWidth_ or
  // treePaneHeight_ and stretches the other side to the space left.
  Panel3->resize(treePaneWidth_, treePaneHeight_);
  auto* treeLayout = new QVBoxLayout(Panel3);
  treeLayout->setContentsMargins(1, 1, 1, 1);
  Outline1 = new QTreeView(Panel3);
  Outline1->setObjectName(QStringLiteral("Outline1"));
  Outline1->setAccessibleName(tr("書込みリスト"));
  Outline1->setAccessibleDescription(
      tr("現在のボードのメッセージの一覧。レスは元のメッセージの下に並びます"));
  treeModel_ = new TOutlineModel(Outline1);
  Outline1->setModel(treeModel_);
  Outline1->setHeaderHidden(true);
  Outline1->setSelectionMode(QAbstractItemView::SingleSelection);
  Outline1->setEditTriggers(QAbstractItemView::NoEditTriggers);
  // The rows are flat; the delegate indents them and draws the fold marks,
  // and the window folds and unfolds (see eventFilter).
  Outline1->setRootIsDecorated(false);
  Outline1->setItemsExpandable(false);
  Outline1->setExpandsOnDoubleClick(false);
  // Lets the view take the height of one row for all of them, which keeps long lists fast. The
  // delegate therefore must not draw rows of different heights.
  Outline1->setUniformRowHeights(true);
  Outline1->setItemDelegate(new TOutlineDelegate(Outline1, Outline1->indentation()));
  Outline1->setContextMenuPolicy(Qt::CustomContextMenu);
  // Item texts are shown whole: a text wider than the pane scrolls
  // sideways instead of being cut with an ellipsis.
  Outline1->setTextElideMode(Qt::ElideNone);
  Outline1->setHorizontalScrollBarPolicy(Qt::ScrollBarAsNeeded);
  Outline1->header()->setStretchLastSection(false);
  Outline1->header()->setSectionResizeMode(0, QHeaderView::ResizeToContents);
  treeLayout->addWidget(Outline1);
  Panel3->hide();
  // setModel gives the view a new selection model, so this connection has to be made after it, and
  // made again should the model ever be replaced. The treeUpdating_ test keeps out selections made
  // by SelectItemNo, which calls Outline1Click itself.
  connect(Outline1->selectionModel(), &QItemSelectionModel::currentChanged, this,
          [this](const QModelIndex& cur, const QModelIndex&) {
            if (treeUpdating_ || !cur.isValid()) return;
            RunCommand([this] { Outline1Click(Outline1); });
          });
  // Pressing the row that is already current emits no currentChanged, so that case is handled
  // here. Without the pressOnCurrent_ test a click on another row would run Outline1Click twice.
  // The flag is cleared first so that it counts for one click only.
  connect(Outline1, &QAbstractItemView::clicked, this, [this](const QModelIndex&) {
    if (!pressOnCurrent_) return;
    pressOnCurrent_ = false;
    RunCommand([this] { Outline1Click(Outline1); });
  });

  // ---- message memo ----
  Memo1 = new QPlainTextEdit(client_);
  Memo1->setObjectName(QStringLiteral("Memo1"));
  Memo1->setAccessibleName(tr("メッセージ"));
  Memo1->setAccessibleDescription(tr("表示中のメッセージの本文"));
  Memo1->setReadOnly(true);
  // Long lines wrap at the width of the memo, so a horizontal scroll bar would have nothing to do.
  // The vertical one is always shown; the text width then stays the same for short and long
  // messages.
  Memo1->setLineWrapMode(QPlainTextEdit::WidgetWidth);
  Memo1->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
  Memo1->setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOn);
  Memo1->setFont(PixelFont(QStringLiteral("System"), 12));
  // Has to come after setReadOnly, which replaces the interaction flags with its own. Selecting by
  // keyboard is added so that the text can also be marked without a mouse.
  Memo1->setTextInteractionFlags(Qt::TextSelectableByMouse | Qt::TextSelectableByKeyboard);
  {
    QPalette pal = Memo1->palette();
    // The selection stays visible when the memo loses the focus.
    for (auto role : {QPalette::Highlight, QPalette::HighlightedText})
      pal.setColor(QPalette::Inactive, role, pal.color(QPalette::Active, role));
    Memo1->setPalette(pal);
  }
  Memo1->setContextMenuPolicy(Qt::CustomContextMenu);

  // ---- menu bar ----
  QMenuBar* bar = menuBar();
  // Connects an action to a handler that takes its sender. The action itself is passed, so
  // handlers shared by several actions can tell them apart, and RefusedWhileEditing can compare
  // it: while an editor is open eXit1 is refused and Search1 still runs.
  auto command = [this](QAction* a, void (TPLTForm::*handler)(QObject*)) {
    connect(a, &QAction::triggered, this, [this, a, handler] {
      RunCommand([this, a, handler] {
        if (!RefusedWhileEditing(a)) (this->*handler)(a);
      });
    });
  };
  QMenu* File1 = bar->addMenu(tr("ファイル(&F)"));
  File1->setObjectName(QStringLiteral("File1"));
  LogOpen1 = File1->addAction(tr("ログを開く(&O)"));
  LogOpen1->setEnabled(false);
  LogOpen1->setShortcuts(StandardKeys(QKeySequence::Open, QKeySequence(Qt::CTRL | Qt::Key_O)));
  AboutLog1 = File1->addAction(tr("ログファイル情報(&A)"));
  UPFILEEDIT1 = File1->addAction(tr("ＵＰファイル編集(&U)"));
  // Additions to the original menu: search, the UP queue and export.
  Search1 = File1->addAction(tr("検索(&S)..."));
  Search1->setShortcut(QKeySequence(QStringLiteral("Ctrl+F")));
  UpQueue1 = File1->addAction(tr("送信待ち一覧(&Q)..."));
  UpQueue1->setShortcut(QKeySequence(QStringLiteral("Ctrl+Shift+U")));
  Export1 = File1->addAction(tr("エクスポート(&E)..."));
  Export1->setShortcut(QKeySequence(QStringLiteral("Ctrl+E")));
  NetSel1 = File1->addAction(tr("ネットワーク選択(&N)..."));
  // The terminal of the current network.
  Connect1 = File1->addAction(tr("接続(&C)"));
  Connect1->setShortcut(QKeySequence(QStringLiteral("Ctrl+T")));
  Drafts1 = File1->addAction(tr("破棄した本文(&D)..."));
  File1->addSeparator()->setObjectName(QStringLiteral("N1"));
  eXit1 = File1->addAction(tr("終了(&X)"));
  eXit1->setShortcuts(StandardKeys(QKeySequence::Quit, QKeySequence(Qt::CTRL | Qt::Key_Q)));
  QMenu* K6 = bar->addMenu(tr("設定(&C)"));
  K6->setObjectName(QStringLiteral("K6"));
  BBSConfig1 = K6->addAction(tr("ＢＢＳ設定(&B)"));
  PLTConFig1 = K6->addAction(tr("Ｐｅｌｔｏ設定(&K)"));
  QMenu* mnuFont = K6->addMenu(tr("フォント"));
  mnuFont->setObjectName(QStringLiteral("mnuFont"));
  MemoFont = mnuFont->addAction(tr("書込み表示"));
  SigFont = mnuFont->addAction(tr("ｼｸﾞﾈﾁｬ編集"));
  TreeFont = mnuFont->addAction(tr("ツリー表示"));
  QMenu* mnuColor = K6->addMenu(tr("背景色"));
  mnuColor->setObjectName(QStringLiteral("mnuColor"));
  Color1 = mnuColor->addAction(tr("書込み表示"));
  Color2 = mnuColor->addAction(tr("ｼｸﾞﾈﾁｬ編集"));
  QMenu* Option1 = bar->addMenu(tr("オプション(&O)"));
  Option1->setObjectName(QStringLiteral("Option1"));
  Ish1 = Option1->addAction(tr("Ish解凍(&I)"));
  // Additions: the views, the moves and the composing commands of the
  // toolbar and the bottom bar, so that each has a menu item.
  View1 = bar->addMenu(tr("表示(&V)"));
  View1->setObjectName(QStringLiteral("View1"));
  NRead1 = View1->addAction(tr("未読(&U)"));
  FreePost1 = View1->addAction(tr("フリーポスト(&P)"));
  FB1 = View1->addAction(tr("ファイルボード(&B)"));
  MessList1 = View1->addAction(tr("書込みリスト(&L)"));
  Move1 = bar->addMenu(tr("移動(&G)"));
  Move1->setObjectName(QStringLiteral("Move1"));
  BeforeBoard1 = Move1->addAction(tr("前のボード(&U)"));
  NextBoard1 = Move1->addAction(tr("次のボード(&D)"));
  BeforeMessage1 = Move1->addAction(tr("前のメッセージ(&P)"));
  NextMessage1 = Move1->addAction(tr("次のメッセージ(&N)"));
  Write1 = bar->addMenu(tr("書込み(&M)"));
  Write1->setObjectName(QStringLiteral("Write1"));
  Mess1 = Write1->addAction(tr("新規書込み(&N)..."));
  Res1 = Write1->addAction(tr("レス付け(&R)..."));
  MailWrite1 = Write1->addAction(tr("メール書込み(&W)..."));
  // "Version" is a command on the menu bar itself.
  Ver1 = bar->addAction(QStringLiteral("Version"));

  command(LogOpen1, &TPLTForm::LogOpenClick);
  command(AboutLog1, &TPLTForm::AboutLog1Click);
  command(UPFILEEDIT1, &TPLTForm::UPFILEEDIT1Click);
  command(Search1, &TPLTForm::Search1Click);
  command(UpQueue1, &TPLTForm::UpQueue1Click);
  command(Export1, &TPLTForm::Export1Click);
  command(Drafts1, &TPLTForm::Drafts1Click);
  command(Connect1, &TPLTForm::Connect1Click);
  command(eXit1, &TPLTForm::BSBTN_EXITClick);
  command(BBSConfig1, &TPLTForm::BBSConfig1Click);
  command(PLTConFig1, &TPLTForm::PLTConFig1Click);
  for (QAction* a : {MemoFont, SigFont, TreeFont}) command(a, &TPLTForm::FontSetting);
  for (QAction* a : {Color1, Color2}) command(a, &TPLTForm::Color1Click);
  command(Ish1, &TPLTForm::BSBTN_IshUnPackClick);
  command(Ver1, &TPLTForm::AboutLog1Click);
  // The mirrored items have no handler of their own. They click their button, so the refusal
  // during editing, the release of group buttons and the error guard are those of the button.
  MirrorButton(NetSel1, BSBTN_BBS);
  MirrorButton(NRead1, BSBTN_NRead);
  MirrorButton(FreePost1, BSBTN_FreePost);
  MirrorButton(FB1, BSBTN_FB);
  MirrorButton(MessList1, BSBTN_MessList);
  MirrorButton(BeforeBoard1, BeforeBoard_SBTN);
  MirrorButton(NextBoard1, NextBoard_SBTN);
  MirrorButton(BeforeMessage1, BeforeMessage_SBTN);
  MirrorButton(NextMessage1, NextMessage_SBTN);
  MirrorButton(Mess1, BSBTN_Mess);
  MirrorButton(Res1, BSBTN_Res);
  MirrorButton(MailWrite1, BSBTN_MailWrite);
  // Each item is enabled, and checked, as its button is when the menu opens.
  for (QMenu* m : {File1, View1, Move1, Write1}) {
    // Whichever of the four menus opens, the whole list is brought up to date. File1 is among them
    // because NetSel1 lives there. Between openings the items may lag behind their buttons.
    connect(m, &QMenu::aboutToShow, this, [this] {
      for (auto& [item, button] : mirrors_) {
        // A move button is usable only while the bottom bar shows.
        item->setEnabled(button->isEnabled() && !(button->parentWidget() == Panel2 && Panel2->isHidden()));
        // Sets the check mark from the button, which holds the real state; commands that change a
        // view only need to set the button.
        if (item->isCheckable()) item->setChecked(button->isChecked());
      }
    });
  }

  // ---- pop-up menus ----
  PopupMenu1 = new QMenu(this);
  PopupMenu1->setObjectName(QStringLiteral("PopupMenu1"));
  K1 = PopupMenu1->addAction(tr("レス書き"));
  K2 = PopupMenu1->addAction(tr("移動レス書き"));
  K5 = PopupMenu1->addAction(tr("新規書込み"));
  K3 = PopupMenu1->addAction(tr("書込み者へのメール"));
  K7 = PopupMenu1->addAction(tr("ｸﾘｯﾌﾟﾎﾞｰﾄﾞへｺﾋﾟｰ"));
  command(K1, &TPLTForm::BSBTN_ResClick);
  // K2 and K5 share one handler, which can tell a moved reply from a new message only by the
  // action it is given.
  command(K2, &TPLTForm::BSBTN_MessClick);
  command(K5, &TPLTForm::BSBTN_MessClick);
  command(K3, &TPLTForm::BSBTN_MailWriteClick);
  command(K7, &TPLTForm::K7Click);

  PopupMenu2 = new QMenu(this);
  PopupMenu2->setObjectName(QStringLiteral("PopupMenu2"));
  K9 = PopupMenu2->addAction(tr("書込み番号"));
  K8 = PopupMenu2->addAction(tr("発言者名"));
  K4 = PopupMenu2->addAction(tr("リストを閉じる"));
  K9->setCheckable(true);
  K8->setCheckable(true);
  // K8Click reverses the check mark itself: undo the menu's own toggle.
  for (QAction* a : {K8, K9}) {
    connect(a, &QAction::triggered, this, [this, a] {
      {
        // Example: K8 is checked and gets clicked. Qt clears the mark before triggered is emitted,
        // this sets it again, and K8Click then finds the state from before the click and reverses
        // it once.
        QSignalBlocker block(a);
        a->setChecked(!a->isChecked());
      }
      // RefusedWhileEditing is not asked here because neither K8 nor K9 is among the commands it
      // refuses.
      RunCommand([this, a] { K8Click(a); });
    });
  }
  command(K4, &TPLTForm::BSBTN_MessListClick);

  // Both pop-ups set their items' enabled states just before they open.
  connect(PopupMenu1, &QMenu::aboutToShow, this, [this] { RunCommand([this] { PopupMenu1Popup(PopupMenu1); }); });
  connect(PopupMenu2, &QMenu::aboutToShow, this, [this] { RunCommand([this] { PopupMenu1Popup(PopupMenu2); }); });
  connect(Memo1, &QWidget::customContextMenuRequested, this, [this](const QPoint& pos) {
    // The position is in the coordinates of the viewport, not of the memo with its frame, so it is
    // mapped through the viewport.
    if (!PopupMenu1Enabled) return;
    PopupMenu1->popup(Memo1->viewport()->mapToGlobal(pos));
  });
  connect(Outline1, &QWidget::customContextMenuRequested, this, [this](const QPoint& pos) {
    PopupMenu2->popup(Outline1->viewport()->mapToGlobal(pos));
  });

  // 37 is the button height of toolbar sizes 0 and 1. AlignRegions takes the toolbar's height from
  // the widget, so it has to be set first.
  PL_SBTN->resize(PL_SBTN->width(), 37);
  AlignRegions();

  // Tab goes through the window in reading order: the toolbar, the board
  // box, the tree, the message and the move buttons. The message has the
  // focus when the window first shows.
  QWidget* previous = toolbar_.back();
  for (QWidget* w : std::initializer_list<QWidget*>{BoardBox, Outline1, Memo1, BeforeBoard_SBTN, NextBoard_SBTN,
                                                    BeforeMessage_SBTN, NextMessage_SBTN}) {
    // setTabOrder links two widgets at a time, so the chain is built pair by pair. It starts at
    // the last toolbar button; the toolbar buttons already follow each other in the order they
    // were created.
    setTabOrder(previous, w);
    previous = w;
  }
  Memo1->setFocus();
}

// Makes a menu item stand for a button and remembers the pair in mirrors_, from which the menus
// are refreshed when they open. The button must already exist and must live as long as the item,
// since only its pointer is kept.
void TPLTForm::MirrorButton(QAction* item, QAbstractButton* button) {
  item->setCheckable(button->isCheckable());
  item->setEnabled(button->isEnabled());
  mirrors_.emplace_back(item, button);
  connect(item, &QAction::triggered, this, [this, item, button] {
    // click() does nothing on a disabled button; otherwise it changes the state and emits clicked,
    // as the mouse would. Qt has by then toggled a checkable item by itself, so the mark is copied
    // back from the button, whose handler may have settled on another state.
    button->click();
    if (item->isCheckable()) item->setChecked(button->isChecked());
  });
}

// A toolbar click: the button has already changed its state. A toggle that
// went down releases the other buttons of its group (all of a group may be
// up); released buttons do not run their handlers.
void TPLTForm::ToolbarClicked(TBitBltSpeedBTN* button) {
  // The toolbar buttons that can be refused are all in group 0. None of them has changed its
  // checked state by now, so returning here leaves nothing to undo.
  if (RefusedWhileEditing(button)) return;
  int k = 0;
  while (k < 11 && toolbar_[k] != button) ++k;
  if (k == 11) return;
  // Example: with FreePost down, a click on FileBoard puts it down and releases FreePost, as both
  // are in group 2. A click that lets a toggle up releases nothing else.
  if (kButtons[k].group != 0 && button->isChecked()) {
    for (int j = 0; j < 11; ++j) {
      if (j == k || kButtons[j].group != kButtons[k].group) continue;
      QSignalBlocker block(toolbar_[j]);
      toolbar_[j]->setChecked(false);
    }
  }
  using Handler = void (TPLTForm::*)(QObject*);
  // In the order of kButtons. The BBS button opens the network selection and the last entry the
  // ISH tool.
  static const Handler handlers[11] = {
      &TPLTForm::LogOpenClick,         &TPLTForm::BSBTN_NReadClick,  &TPLTForm::BSBTN_MessClick,
      &TPLTForm::BSBTN_ResClick,       &TPLTForm::BSBTN_FreePostClick, &TPLTForm::BSBTN_MessListClick,
      &TPLTForm::BSBTN_MailWriteClick, &TPLTForm::BSBTN_FBClick,     &TPLTForm::NetSelOpen,
      &TPLTForm::BSBTN_EXITClick,      &TPLTForm::BSBTN_IshUnPackClick};
  Handler h = handlers[k];
  RunCommand([this, h, button] { (this->*h)(button); });
}

// Commands started by a signal go through here because an exception must not pass through Qt's
// event loop. A PeltoError and a lack of memory end in a message box; other exceptions are not
// caught. The caller is not told that a command failed, so steps that depend on its success belong
// inside the command.
void TPLTForm::RunCommand(const std::function<void()>& command) {
  try {
    command();
  } catch (const text::PeltoError& e) {
    ShowError(e);
  } catch (const std::bad_alloc&) {
    // What the command had allocated is released again by now.
    platform::Ask(platform::MsgKind::Error, tr("メモリが足りないため、操作を中止しました"), platform::Ok);
  }
}

void TPLTForm::ShowError(const text::PeltoError& e) {
  platform::Ask(platform::MsgKind::Error, QString::fromStdString(e.DisplayText()), platform::Ok);
}

// ---- regions ---------------------------------------------------------------

void TPLTForm::AlignRegions() {
  // Shares out the client area: toolbar and board bar from the top, bottom bar from below, then
  // the tree pane, and the memo gets the rest. Call it after any region is shown, hidden or
  // resized. The tests use isHidden because isVisible is false for every child until the window
  // itself is shown, while the first layout is made before that.
  if (!client_) return;
  const int w = client_->width();
  const int h = client_->height();
  int top = 0;
  int bottom = h;
  if (!PL_SBTN->isHidden()) {
    PL_SBTN->setGeometry(0, top, w, PL_SBTN->height());
    top += PL_SBTN->height();
  }
  if (!Panel1->isHidden()) {
    Panel1->setGeometry(0, top, w, 28);
    top += 28;
  }
  if (!Panel2->isHidden()) {
    // In a window too low for all bars, the bottom bar stays below the upper ones and runs off the
    // lower edge. With a height of 50, a toolbar of 37 and a board bar of 28, top is 65, so the
    // bar is placed at 65 and not at 22.
    Panel2->setGeometry(0, std::max(top, bottom - 28), w, 28);
    bottom = std::max(top, bottom - 28);
  }
  int left = 0;
  if (!Panel3->isHidden()) {
    if (treePaneLeft_) {
      // The pane is cut to the window for display only. The stored width is kept and comes back
      // when the window grows again.
      int pw = std::min(treePaneWidth_, w);
      Panel3->setGeometry(0, top, pw, std::max(0, bottom - top));
      left = pw;
    } else {
      // Docked at the top, the pane may take at most the height left between the bars; the memo
      // then shrinks to nothing but never gets a negative height.
      int ph = std::min(treePaneHeight_, std::max(0, bottom - top));
      Panel3->setGeometry(0, top, w, ph);
      top += ph;
    }
  }
  // Example: a client area 400 high with a toolbar of 37, both bars and no tree pane gives the
  // memo a top of 65 and a height of 307.
  Memo1->setGeometry(left, top, std::max(0, w - left), std::max(0, bottom - top));
}

// Changes the side only; a hidden pane stays hidden. Width and height are stored separately, so
// each side gets its own last extent back.
void TPLTForm::DockTreePane(bool left) {
  treePaneLeft_ = left;
  AlignRegions();
}

// Sets the width or the height, whichever counts for the present side. Only the lower limit is
// applied here; AlignRegions applies the upper one at each layout, because it changes with the
// window.
void TPLTForm::SetTreePaneExtent(int pixels) {
  pixels = std::max(0, pixels);
  if (treePaneLeft_) {
    treePaneWidth_ = pixels;
  } else {
    treePaneHeight_ = pixels;
  }
  AlignRegions();
}

// Gives the stored extent, which can be larger than the pane now shown in a small window.
int TPLTForm::TreePaneExtent() const { return treePaneLeft_ ? treePaneWidth_ : treePaneHeight_; }

// ---- memo lines ------------------------------------------------------------

QString TPLTForm::MemoLineText(const std::string& cp932Line) { return platform::FromCp932Line(cp932Line); }

std::string TPLTForm::MemoTextBytes(const QString& shown) { return platform::ToCp932(shown); }

// Shows each line as one paragraph of the memo, which is what lets MemoLines read them back one by
// one. The byte count only reserves room and need not be exact. No lines and a single empty line
// give the same empty document.
void TPLTForm::MemoSetLines(const std::vector<std::string>& lines) {
  QString all;
  std::size_t total = 0;
  for (const auto& l : lines) total += l.size() + 1;
  all.reserve(static_cast<qsizetype>(total));
  for (std::size_t i = 0; i < lines.size(); ++i) {
    if (i) all += QChar(u'\n');
    all += MemoLineText(lines[i]);
  }
  Memo1->setPlainText(all);
}

std::vector<std::string> TPLTForm::MemoLines() const {
  std::vector<std::string> out;
  const QTextDocument* doc = Memo1->document();
  // An empty document still has one block, so without this test an empty memo would be read as one
  // empty line.
  if (doc->isEmpty()) return out;
  // Blocks are the lines as they were set, not the rows they are wrapped into on the screen.
  for (QTextBlock b = doc->begin(); b.isValid(); b = b.next()) out.push_back(MemoTextBytes(b.text()));
  return out;
}

std::vector<std::string> TPLTForm::MemoSelectedLines() const {
  std::vector<std::string> out;
  QString sel = Memo1->textCursor().selectedText();
  if (sel.isEmpty()) return out;
  // selectedText separates paragraphs with U+2029 instead of a newline. The first and last parts
  // hold only what is marked of their lines.
  for (const QString& part : sel.split(QChar::ParagraphSeparator)) out.push_back(MemoTextBytes(part));
  return out;
}

// ---- enabling ----------------------------------------------------------------

void TPLTForm::ButtonsFalse() {
  // The commands that do not depend on what is shown, such as mail, network selection and exit,
  // keep their state. The mirrored menu items follow when their menu next opens.
  for (QWidget* w : std::initializer_list<QWidget*>{BSBTN_NRead, BSBTN_Res, BSBTN_FreePost, BSBTN_MessList,
                                                    BSBTN_FB, NextBoard_SBTN, BeforeBoard_SBTN,
                                                    BeforeMessage_SBTN, NextMessage_SBTN})
    w->setEnabled(false);
}

void TPLTForm::SetBTNEnabled() {
  // BoardIndex counts from 0 and item numbers from 1, hence the different comparisons below.
  // Without a log b and n are both 0, and 0 > 0 and 0 < -1 turn both board buttons off.
  const int b = LogMess ? LogMess->BoardIndex : 0;
  const int n = LogMess ? LogMess->BoardCount : 0;
  const int s = SelectedItemNo();
  const int c = ItemCount();
  BeforeBoard_SBTN->setEnabled(b > 0);
  NextBoard_SBTN->setEnabled(b < n - 1);
  // At the last message the button stays usable while another board follows, and likewise
  // backwards. It reads the board buttons, so they have to be set first. On item 5 of 5 in board 2
  // of 3 it is on; in board 3 of 3 it is off.
  NextMessage_SBTN->setEnabled(s < c || NextBoard_SBTN->isEnabled());
  BeforeMessage_SBTN->setEnabled(s > 1 || BeforeBoard_SBTN->isEnabled());
}

// ---- toolbar sizes and glyphs ------------------------------------------------

void TPLTForm::SBTN_Size_SET() {
  // Size 0 is a 32-pixel glyph alone, 1 a 16-pixel glyph with a caption, both on buttons of 49 x
  // 37; 2 is a 16-pixel glyph on 24 x 24. Any other value keeps the large button and glyph. Before
  // the settings are loaded, size 1 is used.
  const int size = PlParam ? PlParam->ButtunSize : 1;
  int w = 49, h = 37, s = 32;
  switch (size) {
    case 0:
      for (auto* b : toolbar_) b->setText(QString());
      break;
    case 1:
      s = 16;
      for (int k = 0; k < 11; ++k) toolbar_[k]->setText(tr(kButtons[k].size1));
      break;
    case 2:
      w = h = 24;
      s = 16;
      for (auto* b : toolbar_) b->setText(QString());
      break;
    default:
      break;  // captions are left as they are
  }
  // The captions have just been set again, and each setText has brought back the shortcut its
  // caption marks, so duplicates have to be removed anew.
  UniqueAccelerators();
  // The step is one pixel less than the width, so neighbours overlap by their border. At 49 the
  // buttons start at 3, 51, 99 and so on; the last starts at 483 and ends at 532, inside the
  // initial window width of 547.
  for (int k = 0; k < 11; ++k) toolbar_[k]->setGeometry(3 + k * (w - 1), 0, w, h);
  // Before AlignRegions, which places the board bar below whatever height the toolbar has.
  PL_SBTN->resize(PL_SBTN->width(), h);
  for (auto* b : toolbar_) StretchGlyph(s, b);
  AlignRegions();
}

// A letter that two captions mark reaches the first of the two buttons in
// toolbar order: at size 1 Alt+S is "Me&s" (not "BB&S") and Alt+I is "L&ist"
// (not "&Ish解凍"); with the fixed captions Alt+L is "&Log" (not "&List")
// and Alt+E is "M&es" (not "&Exit").
// Two buttons holding the same accelerator would otherwise both refuse it.
void TPLTForm::UniqueAccelerators() {
  std::vector<QKeySequence> taken;
  for (TBitBltSpeedBTN* b : toolbar_) {
    // Empty for a caption without a marked letter, such as "N@", and for the sizes that show no
    // captions; those buttons take no accelerator.
    const QKeySequence mnemonic = QKeySequence::mnemonic(b->text());
    if (mnemonic.isEmpty()) continue;
    if (std::find(taken.begin(), taken.end(), mnemonic) != taken.end()) {
      b->setShortcut(QKeySequence());
    } else {
      b->setShortcut(mnemonic);
      taken.push_back(mnemonic);
    }
  }
}

// Renders the button's glyph strip (enabled and disabled look side by side)
// at size x size per image. It always starts from the fixed picture, so
// switching sizes back and forth never blurs the glyphs.
void TPLTForm::StretchGlyph(int size, TBitBltSpeedBTN* button) {
  int k = 0;
  while (k < 11 && toolbar_[k] != button) ++k;
  // A button that is not on the toolbar has no glyph source, and an image of size 0 could not be
  // painted on.
  if (k == 11 || size <= 0) return;
  const int m = 2;
  const qreal dpr = devicePixelRatioF();
  // The picture is rendered in device pixels to stay sharp on a scaled screen. Size 16 at a ratio
  // of 1.25 gives a strip of 40 x 20, so each look is 20 x 20 and is shown as 16 x 16.
  QImage strip(QSize(m * size, size) * dpr, QImage::Format_ARGB32_Premultiplied);
  strip.fill(Qt::transparent);
  {
    // The block ends the painter before the strip is copied below.
    QSvgRenderer svg(glyphSources_[k]);
    QPainter p(&strip);
    p.setRenderHint(QPainter::Antialiasing);
    svg.render(&p, QRectF(0, 0, strip.width(), strip.height()));
  }
  // Taken from the strip and not from size, which does not include the device pixel ratio.
  const int cell = strip.width() / m;
  QPixmap enabledLook = QPixmap::fromImage(strip.copy(0, 0, cell, strip.height()));
  QPixmap disabledLook = QPixmap::fromImage(strip.copy(cell, 0, cell, strip.height()));
  enabledLook.setDevicePixelRatio(dpr);
  disabledLook.setDevicePixelRatio(dpr);
  QIcon icon;
  icon.addPixmap(enabledLook, QIcon::Normal);
  icon.addPixmap(enabledLook, QIcon::Active);
  // With its own picture for the disabled state, Qt does not grey the normal one by itself.
  icon.addPixmap(disabledLook, QIcon::Disabled);
  button->setIcon(icon);
  button->setIconSize(QSize(size, size));
}

// ---- keys --------------------------------------------------------------------

bool TPLTForm::FormKeyDown(int key, Qt::KeyboardModifiers modifiers) {
  // Arrow keys on the number pad carry this modifier; without it they count the same as the
  // others.
  modifiers &= ~Qt::KeypadModifier;
  // A held mouse button rules the scrolling out, so Shift with a mouse drag is not taken for it.
  const bool onlyShift =
      modifiers == Qt::ShiftModifier && QGuiApplication::mouseButtons() == Qt::NoButton;
  // The key is marked taken before its command runs, so that it stays
  // consumed when the command throws.
  keyTaken_ = false;
  if (onlyShift) {
    QScrollBar* bar = Memo1->verticalScrollBar();
    if (key == Qt::Key_Up) {
      keyTaken_ = true;
      // The scroll bar of a plain text edit counts in lines, so this moves by one line; setValue
      // stops at either end.
      bar->setValue(bar->value() - 1);
    } else if (key == Qt::Key_Down) {
      keyTaken_ = true;
      bar->setValue(bar->value() + 1);
    }
    return keyTaken_;
  }
  // The plain arrows move through the log only while the N@ view is on. In the other views the key
  // is reported as not taken.
  if (!BSBTN_NRead->isChecked()) return false;
  switch (key) {
    case Qt::Key_Right:
      keyTaken_ = true;
      // The button is passed only to tell the direction; it is not clicked, so the guard of its
      // connection does not apply. An error therefore goes on to the caller of FormKeyDown.
      MoveClick(NextMessage_SBTN);
      break;
    case Qt::Key_Left:
      keyTaken_ = true;
      MoveClick(BeforeMessage_SBTN);
      break;
    case Qt::Key_Up:
      keyTaken_ = true;
      BoardBoxChange(BeforeBoard_SBTN);
      break;
    case Qt::Key_Down:
      keyTaken_ = true;
      BoardBoxChange(NextBoard_SBTN);
      break;
    default:
      break;
  }
  return keyTaken_;
}

// close() takes the same way as the window's own close button, so whatever is done on closing
// applies to both.
void TPLTForm::BSBTN_EXITClick(QObject*) { close(); }

// ---- tree items by number ------------------------------------------------------

int TPLTForm::ItemCount() const { return treeModel_->ItemCount(); }

// Item numbers start at 1 and belong to the model, so code outside it should not count rows
// itself.
int TPLTForm::SelectedItemNo() const { return treeModel_->ItemNo(Outline1->currentIndex()); }

void TPLTForm::SelectItemNo(int n) {
  // A number out of range is ignored. Selecting the item that is already current does nothing
  // either, so its message is not shown a second time.
  if (n < 1 || n > ItemCount() || n == SelectedItemNo()) return;
  // An item the user folded away is unfolded when a command selects it.
  treeModel_->UnfoldParents(n);
  // Looked up after the unfolding, since an index taken earlier may no longer fit the changed
  // rows.
  const QModelIndex item = treeModel_->IndexOf(n);
  // Keeps the currentChanged connection quiet, which would otherwise run Outline1Click as well.
  // The direct call at the end shows the message once and lets an error reach the command that
  // made the selection.
  treeUpdating_ = true;
  Outline1->setCurrentIndex(item);
  treeUpdating_ = false;
  Outline1->scrollTo(item);
  Outline1Click(Outline1);
}

const logreader::TMessTag* TPLTForm::ItemMess(int n) const {
  // The number is checked against both the model and outline_, as each has its own count. Callers
  // have to expect null, for instance when no item is selected.
  if (n < 1 || n > ItemCount() || n > outline_.Count()) return nullptr;
  return outline_.Item(n).Mess;
}
