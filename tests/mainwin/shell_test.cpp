// Fonts, colours, the tree pane splitter, the pop-up enabling and the quoted
// clipboard copy of the main window.
#include <QAction>
#include <QMenu>
#include <QClipboard>
#include <QEventLoop>
#include <QElapsedTimer>
#include <QFileDialog>
#include <QFileSystemModel>
#include <QTimer>
#include <QFrame>
#include <QGuiApplication>
#include <QMouseEvent>
#include <QPlainTextEdit>
#include <QSignalBlocker>
#include <QTextBlock>
#include <QTextDocument>
#include <QTextCursor>
#include <QTreeView>

#include "mainwin/toolbar_button.h"
#include "mainwin/window_settings.h"
#include "window_fixture.h"

using testsupport::J;

namespace {

class ShellTest : public WindowFixture {};

// Both helpers read the colour from the widget's palette, so a test sees what is in force whether
// it came from the ini file, from a dialog or from the desktop.
QColor TextColor(QWidget* w) { return w->palette().color(QPalette::Text); }
QColor BaseColor(QWidget* w) { return w->palette().color(QPalette::Base); }

// Red is the low byte, green the middle one and blue the high one, so the parts 0x12, 0x34, 0x56
// give 0x563412. White is the same either way round, which is why the uneven triple is needed to
// catch a swapped order.
TEST(ColorValueTest, RedInTheLowestByte) {
  EXPECT_EQ(winsettings::ColorToInt(QColor(255, 255, 255)), 16777215);
  EXPECT_EQ(winsettings::ColorToInt(QColor(0x12, 0x34, 0x56)), 0x563412);
  EXPECT_EQ(winsettings::IntToColor(0x0000FF), QColor(255, 0, 0));
  EXPECT_EQ(winsettings::IntToColor(0xFF0000), QColor(0, 0, 255));
  EXPECT_EQ(winsettings::IntToColor(0x7F563412), QColor(0x12, 0x34, 0x56));  // top byte ignored
}

TEST_F(ShellTest, NoFontKeysGiveSystemNinePointsBlackOnWhite) {
  Start();
  // QFont::family() gives the family that was asked for, not the face the system found for it, so
  // this holds on a machine without such a font.
  EXPECT_EQ(form->Memo1->font().family(), QStringLiteral("System"));
  EXPECT_EQ(form->Memo1->font().pointSize(), 9);
  EXPECT_FALSE(form->Memo1->font().bold());
  EXPECT_EQ(TextColor(form->Memo1), QColor(Qt::black));
  EXPECT_EQ(BaseColor(form->Memo1), QColor(Qt::white));
  EXPECT_EQ(form->Outline1->font().pointSize(), 9);
}

TEST_F(ShellTest, StoredFontsAndColoursAreApplied) {
  // Colours may be written in hex or in decimal: 0x0000FF is pure red, and 65280 is 0x00FF00, pure
  // green. The flags mix 0, 1 and 2, and the checks below take FontBold=2 as bold.
  extraIni = testsupport::CrLf({"[TPLTForm]", "FontName=Serif", "FontColor=0x0000FF", "Size=15", "FontBold=0",
                                "FontItalic=1", "MemoColor=65280", "[FormTree]", "FontName=Mono", "Size=11",
                                "FontBold=2", "FontUnder=1", "FontStrikeOut=1", "MemoColor=255"});
  Start();
  QFont m = form->Memo1->font();
  EXPECT_EQ(m.family(), QStringLiteral("Serif"));
  EXPECT_EQ(m.pointSize(), 15);
  EXPECT_TRUE(m.italic());
  EXPECT_FALSE(m.bold());
  EXPECT_EQ(TextColor(form->Memo1), QColor(255, 0, 0));
  EXPECT_EQ(BaseColor(form->Memo1), QColor(0, 255, 0));
  QFont t = form->Outline1->font();
  EXPECT_EQ(t.family(), QStringLiteral("Mono"));
  EXPECT_EQ(t.pointSize(), 11);
  EXPECT_TRUE(t.bold());
  EXPECT_TRUE(t.underline());
  EXPECT_TRUE(t.strikeOut());
  EXPECT_NE(BaseColor(form->Outline1), QColor(255, 0, 0));  // the tree's colour is never stored
}

TEST_F(ShellTest, ChosenFontsAreStoredAndAppliedAtNextStart) {
  Start();
  QFont chosen(QStringLiteral("DejaVu Serif"));
  chosen.setPointSize(14);
  chosen.setBold(true);
  // This is the answer the font dialog gives from here on, so it has to be set before FontSetting
  // runs.
  fontAnswer = chosen;
  const QFont treeBefore = form->Outline1->font();
  form->FontSetting(form->MemoFont);
  EXPECT_EQ(form->Memo1->font().family(), chosen.family());
  EXPECT_EQ(form->Outline1->font(), treeBefore);
  // Flags are stored as "1" or "0" and the size in points. FontColor is written along with the
  // font although the test chose no colour; its "0" is black.
  const std::pair<const char*, const char*> memoKeys[] = {
      {"FontName", "DejaVu Serif"}, {"FontColor", "0"},  {"Size", "14"},         {"FontBold", "1"},
      {"FontItalic", "0"},          {"FontUnder", "0"},  {"FontStrikeOut", "0"}};
  for (const auto& [k, v] : memoKeys) EXPECT_EQ(IniValue("TPLTForm", k), v) << k;

  QFont tree(QStringLiteral("DejaVu Sans"));
  tree.setPointSize(12);
  tree.setItalic(true);
  fontAnswer = tree;
  form->FontSetting(form->TreeFont);
  // One key is enough here, because the restart below reads the rest of the tree's font back.
  EXPECT_EQ(IniValue("FormTree", "FontItalic"), "1");

  // The signature font is stored only; nothing in the window changes.
  QFont sig(QStringLiteral("Mono"));
  sig.setPointSize(8);
  fontAnswer = sig;
  const QFont memoBefore = form->Memo1->font(), treeNow = form->Outline1->font();
  form->FontSetting(form->SigFont);
  EXPECT_EQ(form->Memo1->font(), memoBefore);
  EXPECT_EQ(form->Outline1->font(), treeNow);
  EXPECT_EQ(IniValue("SigForm", "FontName"), "Mono");
  EXPECT_EQ(IniValue("SigForm", "Size"), "8");

  // Each dialog opens with the last choice of the run, at first System 13 px.
  ASSERT_EQ(fontOffered.size(), 3u);
  // The remembered choice is shared by the three menu items and not kept for each: the signature's
  // dialog, opened last, offers the tree's font, and the tree's dialog offered the memo's.
  EXPECT_EQ(fontOffered[0].family(), QStringLiteral("System"));
  EXPECT_EQ(fontOffered[0].pixelSize(), 13);
  EXPECT_EQ(fontOffered[1].family(), chosen.family());
  EXPECT_EQ(fontOffered[2].family(), tree.family());

  // After this the fonts can come only from what was stored, so the checks below prove that the
  // keys written above are also the keys read at start. The tree stays italic without being bold,
  // so the flags do not run into each other or over from the memo.
  Restart();
  EXPECT_EQ(form->Memo1->font().family(), chosen.family());
  EXPECT_EQ(form->Memo1->font().pointSize(), 14);
  EXPECT_TRUE(form->Memo1->font().bold());
  EXPECT_EQ(form->Outline1->font().family(), tree.family());
  EXPECT_TRUE(form->Outline1->font().italic());
  EXPECT_FALSE(form->Outline1->font().bold());
}

TEST_F(ShellTest, ChosenColoursAreStoredAndAppliedAtNextStart) {
  // Three different starting colours, grey and red for the memo and green for the signature, let
  // the checks on colorOffered tell which area each dialog took its first colour from.
  extraIni = testsupport::CrLf({"[TPLTForm]", "MemoColor=0x808080", "FontColor=0x0000FF", "[SigForm]",
                                "MemoColor=0x00FF00"});
  Start();
  colorAnswer = QColor(0x12, 0x34, 0x56);
  form->Color1Click(form->Color1);
  EXPECT_EQ(BaseColor(form->Memo1), QColor(0x12, 0x34, 0x56));
  EXPECT_EQ(TextColor(form->Memo1), QColor(255, 0, 0));  // the stored text colour stays with it
  // The file holds the number in decimal: 0x563412 is written as 5649426.
  EXPECT_EQ(IniValue("TPLTForm", "MemoColor"), std::to_string(0x563412));

  colorAnswer = QColor(0, 0, 255);
  // The same handler serves both menu items and tells them apart by the action passed in. Color2
  // writes the signature's key and must leave the memo as it is.
  form->Color1Click(form->Color2);
  EXPECT_EQ(BaseColor(form->Memo1), QColor(0x12, 0x34, 0x56));
  EXPECT_EQ(IniValue("SigForm", "MemoColor"), std::to_string(0xFF0000));
  // The answer is still blue, so this third call turns the memo blue. It also shows that the
  // dialog opens on the colour chosen a moment ago and not on the one read at start.
  form->Color1Click(form->Color1);

  // Each opens on the colour its area has now, never on black.
  ASSERT_EQ(colorOffered.size(), 3u);
  EXPECT_EQ(colorOffered[0], QColor(0x80, 0x80, 0x80));
  EXPECT_EQ(colorOffered[1], QColor(0, 255, 0));
  EXPECT_EQ(colorOffered[2], QColor(0x12, 0x34, 0x56));

  Restart();
  EXPECT_EQ(BaseColor(form->Memo1), QColor(0, 0, 255));
}

// The desktop's palette while a test runs; the one before comes back.
class DesktopPalette {
 public:
  // before_ is set in the initialiser list, ahead of the call to Set, because Set starts from it.
  // The destructor puts it back even when a failed ASSERT leaves the test early, so later tests in
  // the same process do not inherit these colours.
  explicit DesktopPalette(const QColor& text, const QColor& base) : before_(QApplication::palette()) { Set(text, base); }
  ~DesktopPalette() { QApplication::setPalette(before_); }
  void Set(const QColor& text, const QColor& base) {
    // Starting from before_ and not from the current palette keeps a second Set from building on
    // the first.
    QPalette p = before_;
    p.setColor(QPalette::Text, text);
    p.setColor(QPalette::Base, base);
    p.setColor(QPalette::WindowText, text);
    p.setColor(QPalette::Window, base);
    QApplication::setPalette(p);
    QApplication::processEvents();  // the change reaches the windows
  }

 private:
  QPalette before_;
};

TEST_F(ShellTest, ColoursFollowTheDesktopUntilChosenAndComeInPairs) {
  const QColor light(230, 230, 230), dark(30, 30, 30);
  DesktopPalette desktop(light, dark);
  Start();
  // Never chosen: memo, tree and their backgrounds are the desktop's, and
  // follow it when it changes.
  for (QWidget* w : {static_cast<QWidget*>(form->Memo1), static_cast<QWidget*>(form->Outline1)}) {
    // The object name goes into the message because both widgets share these checks and the line
    // number alone would not tell which one failed.
    EXPECT_EQ(TextColor(w), light) << w->objectName().toStdString();
    EXPECT_EQ(BaseColor(w), dark) << w->objectName().toStdString();
  }
  desktop.Set(QColor(Qt::black), QColor(250, 250, 240));
  EXPECT_EQ(BaseColor(form->Outline1), QColor(250, 250, 240));
  EXPECT_EQ(TextColor(form->Memo1), QColor(Qt::black));

  // A stored text colour comes with its background: the tree's is white,
  // the memo's its "MemoColor".
  desktop.Set(light, dark);
  // 0x00FFFF has red and green full and no blue, hence the yellow QColor(255, 255, 0) below. No
  // MemoColor is given, and the memo's background then becomes white and does not stay the
  // desktop's dark one.
  extraIni = testsupport::CrLf({"[FormTree]", "FontColor=0", "[TPLTForm]", "FontColor=0x00FFFF"});
  Start();
  EXPECT_EQ(TextColor(form->Outline1), QColor(Qt::black));
  EXPECT_EQ(BaseColor(form->Outline1), QColor(Qt::white));
  EXPECT_EQ(TextColor(form->Memo1), QColor(255, 255, 0));
  EXPECT_EQ(BaseColor(form->Memo1), QColor(Qt::white));

  // A tree font chosen on the dark desktop: its stored colour shows on the
  // tree's own background at once.
  extraIni.clear();
  Start();
  // The chosen font carries no colour, so black is what gets stored. On the desktop's dark
  // background it would be unreadable, which is why the white background has to come with it
  // straight away and not at the next start.
  fontAnswer = QFont(QStringLiteral("DejaVu Sans"), 10);
  form->FontSetting(form->TreeFont);
  EXPECT_EQ(TextColor(form->Outline1), QColor(Qt::black));
  EXPECT_EQ(BaseColor(form->Outline1), QColor(Qt::white));
}

TEST_F(ShellTest, CancelledDialogsWriteNothing) {
  Start();
  // The whole file is compared byte for byte, so a key rewritten with its old value in another
  // form or place would show as well.
  const std::string before = testsupport::ReadFile(iniPath);
  const QFont memoFont = form->Memo1->font();
  // No answer has been set in this test, which makes each dialog end as cancelled. The counts
  // below prove that the dialogs did open; without them an action that does nothing would pass
  // too.
  for (QAction* a : {form->MemoFont, form->SigFont, form->TreeFont}) form->FontSetting(a);
  for (QAction* a : {form->Color1, form->Color2}) form->Color1Click(a);
  EXPECT_EQ(fontOffered.size(), 3u);
  EXPECT_EQ(colorOffered.size(), 2u);
  EXPECT_EQ(testsupport::ReadFile(iniPath), before);
  EXPECT_EQ(form->Memo1->font(), memoFont);
}

// ---- splitter ---------------------------------------------------------------

class SplitterTest : public WindowFixture {
 protected:
  // Starts with the tree pane open, at the left or at the top. The fixed window size leaves room
  // for the drags, and the events are processed so that the layout has settled before a test
  // measures the pane.
  void StartDocked(bool left) {
    plt = {{"OpenNet", "0"}, {"DefNet", "demo"}, {"TreeOpen", "1"}, {"TreePos", left ? "1" : "0"}};
    Start();
    form->resize(560, 420);
    form->show();
    QApplication::processEvents();
  }
  // Builds the event as Qt would deliver it: a move names no button of its own, while press and
  // release name the left one. held is the state after the event, so a release passes NoButton.
  // sendEvent returns once the pane has handled it, so the result can be checked at once, and x
  // and y may lie outside the pane.
  void Send(QEvent::Type type, int x, int y, Qt::MouseButtons held) {
    QPointF local(x, y);
    QMouseEvent e(type, local, form->Panel3->mapToGlobal(local),
                  type == QEvent::MouseMove ? Qt::NoButton : Qt::LeftButton, held, Qt::NoModifier);
    QApplication::sendEvent(form->Panel3, &e);
  }
  // The one dimension the splitter changes: the width when docked left, the height when docked at
  // the top.
  int Extent() const { return form->TreePaneLeft() ? form->Panel3->width() : form->Panel3->height(); }
};

TEST_F(SplitterTest, DragZoneAndBoundsDockedLeft) {
  StartDocked(true);
  const int F = form->frameGeometry().width();
  ASSERT_EQ(Extent(), 124);

  // The drag zone is the last three pixels of the pane. With an extent of 124, a press at 120
  // misses it and one at 121 starts the drag.
  form->Panel3MouseDown(Qt::LeftButton, 120, 50);
  EXPECT_FALSE(form->Splitting);
  form->Panel3MouseDown(Qt::LeftButton, 121, 50);
  EXPECT_TRUE(form->Splitting);

  // Each pair is a pointer position and the extent after it, and the rows build on one another.
  // Positions from 11 to F - 21 are taken over as they are; one outside is ignored and not
  // clamped, so 10 leaves the 200 of the row before, and -5 leaves F - 21.
  const std::pair<int, int> moves[] = {{200, 200}, {10, 200}, {11, 11}, {F - 20, 11}, {F - 21, F - 21}, {-5, F - 21}};
  for (const auto& [x, expected] : moves) {
    form->Panel3MouseMove(x, 50);
    EXPECT_EQ(Extent(), expected) << "x = " << x;
  }
  form->Panel3MouseUp(Qt::LeftButton, 3000, 50);
  EXPECT_FALSE(form->Splitting);
  // 40 would be a valid position during a drag. The extent stays because the release has ended it.
  form->Panel3MouseMove(40, 50);
  EXPECT_EQ(Extent(), F - 21);
}

TEST_F(SplitterTest, DragZoneAndBoundsDockedAtTop) {
  StartDocked(false);
  const int G = form->frameGeometry().height();
  const int H = Extent();
  // The same three-pixel zone as when docked left, measured here from the lower edge: H - 4 is
  // outside and H - 3 is the first row inside.
  form->Panel3MouseDown(Qt::LeftButton, 50, H - 4);
  EXPECT_FALSE(form->Splitting);
  form->Panel3MouseDown(Qt::LeftButton, 50, H - 3);
  EXPECT_TRUE(form->Splitting);
  form->Panel3MouseMove(50, 100);
  EXPECT_EQ(Extent(), 100);
  // G - 20 and, below, 10 are the nearest positions refused on either side, so both leave the 100
  // set before.
  form->Panel3MouseMove(50, G - 20);
  EXPECT_EQ(Extent(), 100);
  form->Panel3MouseMove(50, 10);
  EXPECT_EQ(Extent(), 100);
  // The drag ends on a release of the right button too, wherever the pointer is.
  form->Panel3MouseUp(Qt::RightButton, 0, -100);
  EXPECT_FALSE(form->Splitting);
}

TEST_F(SplitterTest, CursorOverTheEdge) {
  for (bool left : {true, false}) {
    SCOPED_TRACE(left ? "left" : "top");
    StartDocked(left);
    const int edge = Extent() - 3;
    // No button has been pressed, so these moves change the cursor without resizing. The second
    // position, well away from the edge, checks that the arrow comes back.
    if (left) form->Panel3MouseMove(edge, 20); else form->Panel3MouseMove(20, edge);
    EXPECT_EQ(form->Panel3->cursor().shape(), left ? Qt::SplitHCursor : Qt::SplitVCursor);
    form->Panel3MouseMove(5, 5);
    EXPECT_EQ(form->Panel3->cursor().shape(), Qt::ArrowCursor);
  }
}

// The pane's extents are kept with the window's placement: written after
// the ten placement keys at shut-down, and taken back at the next start;
// without placement saving nothing is kept.
TEST_F(SplitterTest, TreePaneExtentIsKeptWithThePlacement) {
  for (bool keep : {true, false}) {
    for (bool left : {true, false}) {
      plt = {{"OpenNet", "0"}, {"DefNet", "demo"}, {"TreeOpen", "1"}, {"TreePos", left ? "1" : "0"},
             {"PLFormParam", keep ? "1" : "0"}};
      Start();
      form->resize(560, 420);
      form->show();
      QApplication::processEvents();
      // The extent before the drag serves twice: it places the press two pixels inside the edge,
      // within the drag zone, and it is what the next start must show when nothing was kept.
      const int start = Extent();
      const int edge = start - 2;
      Send(QEvent::MouseButtonPress, left ? edge : 50, left ? 50 : edge, Qt::LeftButton);
      Send(QEvent::MouseMove, left ? 230 : 50, left ? 50 : 150, Qt::LeftButton);
      Send(QEvent::MouseButtonRelease, left ? 230 : 50, left ? 50 : 150, Qt::NoButton);
      ASSERT_EQ(Extent(), left ? 230 : 150);
      Stop();
      if (keep) {
        const std::string ini = testsupport::ReadFile(iniPath);
        const auto bottom = ini.find("PlaceNormalPos.Bottom=");
        // The line end is part of the search text, so a longer number that merely begins with 230
        // or 150 does not match.
        const auto width = ini.find(left ? "TreeWidth=230\r\n" : "TreeHeight=150\r\n");
        ASSERT_NE(width, std::string::npos) << ini;
        EXPECT_GT(width, bottom);
      } else {
        EXPECT_EQ(IniValue("TPLTForm", "TreeWidth"), "");
      }
      Restart();
      form->show();
      QApplication::processEvents();
      EXPECT_EQ(Extent(), keep ? (left ? 230 : 150) : start) << "keep " << keep << " left " << left;
      Stop();
    }
  }
}

TEST_F(SplitterTest, PanelMouseEventsDriveTheDragAndReleaseAnywhereEndsIt) {
  StartDocked(true);
  const int W = Extent();
  // Unlike the tests that call the handlers directly, this one goes through the pane's own event
  // handling, so it also covers the way from a Qt mouse event to those handlers.
  Send(QEvent::MouseButtonPress, W - 1, 30, Qt::LeftButton);
  EXPECT_TRUE(form->Splitting);
  Send(QEvent::MouseMove, 180, 30, Qt::LeftButton);
  EXPECT_EQ(Extent(), 180);
  Send(QEvent::MouseButtonRelease, 5000, -40, Qt::NoButton);  // far outside the pane
  EXPECT_FALSE(form->Splitting);
  // 100 lies within the bounds, so a drag still running would shrink the pane to it.
  Send(QEvent::MouseMove, 100, 30, Qt::NoButton);
  EXPECT_EQ(Extent(), 180);
}

// ---- pop-up enabling ----------------------------------------------------------

TEST_F(ShellTest, PopupEnablingRightAfterStartUp) {
  Start();
  form->Memo1->setPlainText(QStringLiteral("abc"));
  form->PopupMenu1Popup(form->PopupMenu1);
  for (QAction* a : {form->K1, form->K2, form->K3, form->K4, form->K5}) EXPECT_FALSE(a->isEnabled()) << a->text().toStdString();
  EXPECT_FALSE(form->K7->isEnabled());
  // Text in the memo was not enough for the check above; the same text, now selected, turns the
  // result round.
  form->Memo1->selectAll();
  form->PopupMenu1Popup(form->PopupMenu2);
  EXPECT_TRUE(form->K7->isEnabled());
}

TEST_F(ShellTest, PopupEnablingTable) {
  Start();
  // One state of the window and the enabling expected for it. The rows are filled by position, and
  // k5 stands before k3 and k4, so values written in numerical order would land on the wrong
  // items.
  struct Case {
    bool readEnabled, readDown, freePostDown;
    int boardNo;  // -1: no current board
    bool k1, k2, k5, k3, k4;
  };
  // In these rows k3 follows readDown and k4 follows readEnabled, while k2 and k5 need readDown
  // together with a board number above 0. k1 is true whenever readDown is false; with it true, k1
  // also needs readEnabled and such a board, as the first row against the second and the sixth
  // shows.
  const Case cases[] = {
      {true, true, false, 3, true, true, true, true, true},
      {true, true, false, 0, false, false, false, true, true},  // the mail board
      {true, false, false, 3, true, false, false, false, true},
      {true, false, true, 3, true, false, false, false, true},
      {false, false, true, -1, true, false, false, false, false},
      {false, true, false, 3, false, true, true, true, false},
      {true, true, false, -1, false, false, false, true, true},
  };
  logreader::TBoardTag board;
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::Message() << c.readEnabled << c.readDown << c.freePostDown << " board " << c.boardNo);
    form->BSBTN_NRead->setEnabled(c.readEnabled);
    {
      // With signals blocked, setting the buttons does not run what is connected to them, which
      // could change the very state under test. The inner block ends the blocking before the
      // pop-up handler is called.
      QSignalBlocker b1(form->BSBTN_NRead), b2(form->BSBTN_FreePost);
      form->BSBTN_NRead->setChecked(c.readDown);
      form->BSBTN_FreePost->setChecked(c.freePostDown);
    }
    board.BoardNo = c.boardNo;
    form->LogMess->Board = c.boardNo >= 0 ? &board : nullptr;
    form->PopupMenu1Popup(form->PopupMenu1);
    EXPECT_EQ(form->K1->isEnabled(), c.k1);
    EXPECT_EQ(form->K2->isEnabled(), c.k2);
    EXPECT_EQ(form->K5->isEnabled(), c.k5);
    EXPECT_EQ(form->K3->isEnabled(), c.k3);
    EXPECT_EQ(form->K4->isEnabled(), c.k4);
  }
  // board is local to this test and the window outlives it, so the pointer must not be left
  // behind.
  form->LogMess->Board = nullptr;
}

// ---- clipboard copy -------------------------------------------------------------

class ClipboardTest : public WindowFixture {
 protected:
  // Selects from the start of line `from` (0-based) to `toPos` characters
  // into the document, then copies.
  std::string CopyLines(const QString& text, int from, int to, bool toEndOfLine) {
    // Setting the text anew also drops the selection of an earlier call, so calls within a test do
    // not affect each other.
    form->Memo1->setPlainText(text);
    QTextCursor c(form->Memo1->document()->findBlockByNumber(from));
    QTextBlock last = form->Memo1->document()->findBlockByNumber(to);
    int end = toEndOfLine ? last.position() + last.length() - 1 : last.position() + last.length();
    end = std::min(end, form->Memo1->document()->characterCount() - 1);
    c.setPosition(end, QTextCursor::KeepAnchor);
    form->Memo1->setTextCursor(c);
    form->K7Click(form->K7);
    // The result is compared as CP932 bytes because the length limit and the halved characters
    // tested below are matters of bytes.
    return platform::ToCp932(QGuiApplication::clipboard()->text());
  }
};

TEST_F(ClipboardTest, QuotedLinesWithLf) {
  Start();
  EXPECT_EQ(CopyLines("abc\ndef\nghi", 0, 1, true), ">abc\n>def\n");
  // A line break at the very end of the selection gives no empty last line.
  EXPECT_EQ(CopyLines("abc\ndef\nghi", 0, 1, false), ">abc\n>def\n");
  // An empty line inside the selection is kept and quoted like the others; only the one after a
  // final break is dropped.
  EXPECT_EQ(CopyLines("abc\n\ndef", 0, 2, true), ">abc\n>\n>def\n");
  EXPECT_EQ(form->Memo1->toPlainText(), QStringLiteral("abc\n\ndef"));  // memo unchanged
}

TEST_F(ClipboardTest, EmptyPrefixAndLongLinesAndBytes) {
  // The assignment replaces the whole list, so the log directory and file pattern have to be given
  // again along with the prefix.
  net = {{"LogDir", logDir}, {"LogFile", "*.log"}, {"INYOU", ""}};
  Start();
  EXPECT_EQ(CopyLines(QStringLiteral("日本語\nxyz"), 0, 1, true), J("日本語") + "\nxyz\n");

  net = {{"LogDir", logDir}, {"LogFile", "*.log"}, {"INYOU", ">>"}};
  Start();
  // A line of 300 bytes keeps its first 255; the prefixed result is cut to 255.
  std::string got = CopyLines(QString(300, QChar('a')), 0, 0, true);
  // The two cuts follow one another: 300 bytes become 255, the prefix makes that 257, and the
  // second cut leaves 2 + 253. The line feed is added after it and does not count.
  EXPECT_EQ(got, ">>" + std::string(253, 'a') + "\n");
  // A double-byte character cut in half survives as its single byte.
  std::string cut = std::string("ab") + J("日").substr(0, 1);
  // The second line is there to show that the lone first byte does not swallow the line end after
  // it: "z" still gets a prefix of its own.
  got = CopyLines(platform::FromCp932(cut) + QStringLiteral("\nz"), 0, 1, true);
  EXPECT_EQ(got, ">>" + cut + "\n>>z\n");
}

TEST_F(ClipboardTest, NoSelectionLeavesTheClipboard) {
  Start();
  // The text put there beforehand tells an untouched clipboard from one that was emptied.
  QGuiApplication::clipboard()->setText(QStringLiteral("kept"));
  form->Memo1->setPlainText(QStringLiteral("abc"));
  form->K7Click(form->K7);
  EXPECT_EQ(QGuiApplication::clipboard()->text(), QStringLiteral("kept"));
}

TEST(OpenFilterTest, FileDialogShowsLogsOfEitherCase) {
  testsupport::TempDir d;
  for (const char* name : {"a.log", "B.LOG", "c.Log", "d.txt"}) testsupport::WriteFile(d.file(name), "x");
  const QString dirName = QString::fromStdString(d.path());
  QFileDialog dlg(nullptr, QString(), dirName,
                  platform::AnyCaseFilter(platform::QtFilter(QStringLiteral("ﾛｸﾞﾌｧｲﾙ|*.Log"))));
  // The file system model searched for below belongs to Qt's own dialog, so the native one has to
  // be ruled out first.
  dlg.setOptions(QFileDialog::DontUseNativeDialog | QFileDialog::HideNameFilterDetails);
  auto* model = dlg.findChild<QFileSystemModel*>();
  ASSERT_NE(model, nullptr);
  dlg.setDirectory(dirName);
  // The model lists the directory from a thread of its own, in batches: read
  // it until the three logs show or five seconds have passed.
  QStringList shown;
  QElapsedTimer clock;
  clock.start();
  do {
    QApplication::processEvents(QEventLoop::AllEvents, 20);
    // Each pass lists the directory afresh; adding to the old list would count the same file again
    // and end the loop too soon.
    shown.clear();
    const QModelIndex root = model->index(dirName);
    for (int i = 0; i < model->rowCount(root); ++i) {
      const QModelIndex idx = model->index(i, 0, root);
      // An entry the filter refuses may still be in the model but disabled, so being listed is not
      // enough to count as shown.
      if (model->flags(idx) & Qt::ItemIsEnabled) shown << model->fileName(idx);
    }
  } while (shown.size() < 3 && clock.elapsed() < 5000);
  QApplication::processEvents();
  // Files arrive in no fixed order. This sort goes by character code, which puts the capital
  // "B.LOG" ahead of "a.log".
  shown.sort();
  EXPECT_EQ(shown, (QStringList{"B.LOG", "a.log", "c.Log"}));
}

TEST(OpenFilterTest, PatternsMatchEitherCase) {
  // The filter starts as a label and a pattern divided by a bar and is first brought into Qt's
  // form with parentheses. Then each letter of the pattern becomes a pair in brackets, while the
  // label keeps its spelling.
  EXPECT_EQ(platform::AnyCaseFilter(platform::QtFilter(QStringLiteral("ﾛｸﾞﾌｧｲﾙ|*.Log"))),
            QStringLiteral("ﾛｸﾞﾌｧｲﾙ (*.[lL][oO][gG])"));
  // Several patterns in one filter are each converted, and characters without case, such as the
  // dot, the star and the digit in "*.t1", stay as they are.
  EXPECT_EQ(platform::AnyCaseFilter(QStringLiteral("Logfile (*.log *.t1)")),
            QStringLiteral("Logfile (*.[lL][oO][gG] *.[tT]1)"));
}

}  // namespace
