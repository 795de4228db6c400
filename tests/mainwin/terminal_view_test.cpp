// The terminal widget on a session whose connection records what is sent:
// keys and typed text as the host receives them, the scrollback under the
// scroll bar, a selection copied, a resize passed on.
#include <gtest/gtest.h>

#include <QApplication>
#include <QClipboard>
#include <QKeyEvent>
#include <QScrollBar>
#include <QTest>

#include "connect/terminal_session.h"
#include "mainwin/terminal_view.h"
#include "test_support.h"
#include "text/cp932.h"

using testsupport::J;

namespace {

class RecordingConnection : public netconn::Connection {
 public:
  explicit RecordingConnection(std::string& sent, std::pair<int, int>& size) : sent_(sent), size_(size) {}
  netconn::ConnectionState State() const override { return netconn::ConnectionState::Open; }
  int Fd() const override { return -1; }
  bool WantsRead() const override { return false; }
  bool WantsWrite() const override { return false; }
  void OnReadable() override {}
  void OnWritable() override {}
  std::optional<netconn::Clock::time_point> Deadline() const override { return std::nullopt; }
  void OnTimer(netconn::Clock::time_point) override {}
  void Send(std::string_view bytes) override { sent_ += bytes; }
  void Resize(int cols, int rows) override { size_ = {cols, rows}; }
  void Close() override {}

 private:
  std::string& sent_;
  std::pair<int, int>& size_;
};

class TerminalViewTest : public ::testing::Test {
 protected:
  std::string sent;
  std::pair<int, int> size{0, 0};
  QString status;
  int bells = 0;
  netconn::TerminalSession session{
      24, 80,
      {nullptr, nullptr, [this](const std::string& m) { status = QString::fromStdString(text::Cp932ToUtf8(m)); },
       [this] { ++bells; }},
      [this](netconn::ConnectionEvents) { return std::make_unique<RecordingConnection>(sent, size); }};
  TTerminalView view;

  void SetUp() override {
    view.resize(view.CellSize().width() * 80 + 40, view.CellSize().height() * 24 + 10);
    view.SetSession(&session);
    view.show();
  }
  void Text(const QString& t) {
    QKeyEvent e(QEvent::KeyPress, Qt::Key_unknown, Qt::NoModifier, t);
    QApplication::sendEvent(&view, &e);
  }
};

TEST_F(TerminalViewTest, KeysAndTextGoToTheHostAsAVt100SendsThem) {
  const struct {
    Qt::Key key;
    Qt::KeyboardModifiers mods;
    const char* bytes;
  } cases[] = {
      {Qt::Key_Up, Qt::NoModifier, "\x1b[A"},     {Qt::Key_Down, Qt::NoModifier, "\x1b[B"},
      {Qt::Key_Right, Qt::NoModifier, "\x1b[C"},  {Qt::Key_Left, Qt::NoModifier, "\x1b[D"},
      {Qt::Key_F1, Qt::NoModifier, "\x1bOP"},     {Qt::Key_F4, Qt::NoModifier, "\x1bOS"},
      {Qt::Key_Return, Qt::NoModifier, "\r"},     {Qt::Key_Tab, Qt::NoModifier, "\t"},
      {Qt::Key_Backspace, Qt::NoModifier, "\x7f"}, {Qt::Key_Escape, Qt::NoModifier, "\x1b"},
      {Qt::Key_C, Qt::ControlModifier, "\x03"},   {Qt::Key_BracketLeft, Qt::ControlModifier, "\x1b"},
      {Qt::Key_A, Qt::NoModifier, "a"},           {Qt::Key_Z, Qt::ControlModifier, "\x1a"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.bytes);
    sent.clear();
    QTest::keyClick(&view, c.key, c.mods);
    EXPECT_EQ(sent, c.bytes);
  }
  // Typed Japanese goes as CP932; what CP932 cannot hold is refused whole.
  sent.clear();
  Text(QStringLiteral("あ漢ｱ"));
  EXPECT_EQ(sent, J("あ漢ｱ"));
  sent.clear();
  Text(QStringLiteral("aé"));
  EXPECT_EQ(sent, "");
  EXPECT_EQ(bells, 1);
  EXPECT_EQ(status, QStringLiteral("CP932 にない文字は送れません: U+00E9"));
}

TEST_F(TerminalViewTest, ScrollbackSelectionCopyAndResize) {
  std::string lines;
  for (int i = 0; i < 100; ++i) lines += "line " + std::to_string(i) + "\r\n";
  session.Screen().Feed(lines + "\xe6\xbc\xa2\xe5\xad\x97 end");
  view.ScreenChanged();
  QTest::qWait(3 * TTerminalView::kMinPaintGapMs);
  QScrollBar* bar = view.verticalScrollBar();
  const int sb = static_cast<int>(session.Screen().ScrollbackSize());
  ASSERT_GT(sb, 0);
  EXPECT_EQ(bar->maximum(), sb);
  EXPECT_EQ(bar->value(), sb);  // the live screen
  // Shift+PgUp scrolls back a page and sends nothing.
  sent.clear();
  QTest::keyClick(&view, Qt::Key_PageUp, Qt::ShiftModifier);
  EXPECT_EQ(bar->value(), sb - 24);
  EXPECT_EQ(sent, "");
  QTest::keyClick(&view, Qt::Key_PageDown, Qt::ShiftModifier);
  EXPECT_EQ(bar->value(), sb);

  // A drag over the last row's two kanji (four cells), a blank and a letter.
  const QSize cell = view.CellSize();
  const int y = 23 * cell.height() + cell.height() / 2;
  QWidget* vp = view.viewport();
  QTest::mousePress(vp, Qt::LeftButton, Qt::NoModifier, QPoint(1, y));
  QTest::mouseMove(vp, QPoint(6 * cell.width() + 1, y));
  QTest::mouseRelease(vp, Qt::LeftButton, Qt::NoModifier, QPoint(6 * cell.width() + 1, y));
  EXPECT_EQ(view.SelectedText(), QStringLiteral("漢字 e"));
  view.CopySelection();
  EXPECT_EQ(QApplication::clipboard()->text(), QStringLiteral("漢字 e"));
  // Over two lines: the screen's blanks at a line's end are not copied.
  QTest::mousePress(vp, Qt::LeftButton, Qt::NoModifier, QPoint(1, y - cell.height()));
  QTest::mouseRelease(vp, Qt::LeftButton, Qt::NoModifier, QPoint(2 * cell.width() + 1, y));
  EXPECT_EQ(view.SelectedText(), QStringLiteral("line 99\n漢"));

  // A larger widget: the screen and the host learn the new size.
  view.resize(view.width() + 10 * cell.width(), view.height() + 5 * cell.height());
  QApplication::processEvents();
  EXPECT_EQ(session.Screen().Cols(), view.ColsFit());
  EXPECT_EQ(session.Screen().Rows(), view.RowsFit());
  EXPECT_EQ(size, std::make_pair(view.ColsFit(), view.RowsFit()));
  EXPECT_GT(view.ColsFit(), 80);
}

}  // namespace
