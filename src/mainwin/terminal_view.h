// The terminal's screen in a window: paints the cells of a TerminalScreen in
// the program's fixed-pitch CJK face (a full-width character over two
// cells), with the cursor, the scrollback under a scroll bar (and
// Shift+PgUp / Shift+PgDown), a selection that can be copied, and keys and
// typed text passed to the session. Repaints are coalesced: at most one in
// kMinPaintGapMs, however fast the host sends.
#pragma once

#include <QAbstractScrollArea>
#include <QElapsedTimer>
#include <QTimer>
#include <functional>

namespace netconn {
class TerminalSession;
}

class TTerminalView : public QAbstractScrollArea {
  Q_OBJECT

 public:
  static constexpr int kMinPaintGapMs = 17;  // at most about 60 a second

  explicit TTerminalView(QWidget* parent = nullptr);

  // The session whose screen is shown and to which keys go (not owned).
  void SetSession(netconn::TerminalSession* session);
  // The screen changed: a repaint follows, no sooner than kMinPaintGapMs
  // after the last one.
  void ScreenChanged();

  // The size in cells the widget has room for.
  int RowsFit() const;
  int ColsFit() const;
  QSize CellSize() const { return {cw_, ch_}; }

  // The selected text (UTF-8 lines joined by LF); empty when none.
  QString SelectedText() const;
  void CopySelection();
  void Paste();

  // Paints so far, and the longest time between two of them while the
  // screen had changed (for the measurements).
  long PaintCount() const { return paints_; }
  qint64 LongestPaintGapMs() const { return longestGap_; }
  // The shortest time between two repaints for screen changes (-1: fewer
  // than two).
  qint64 ShortestPaintIntervalMs() const { return shortestInterval_; }
  void ResetPaintStats();

  // The resize the widget asked of the session (rows, cols).
  std::function<void(int rows, int cols)> OnResize;

 protected:
  bool event(QEvent* e) override;
  void paintEvent(QPaintEvent* e) override;
  void resizeEvent(QResizeEvent* e) override;
  void keyPressEvent(QKeyEvent* e) override;
  void inputMethodEvent(QInputMethodEvent* e) override;
  void mousePressEvent(QMouseEvent* e) override;
  void mouseMoveEvent(QMouseEvent* e) override;
  void mouseReleaseEvent(QMouseEvent* e) override;
  void scrollContentsBy(int dx, int dy) override;

 private:
  struct Pos {
    long line = 0;  // scrollback lines first, then the screen's rows
    int col = 0;
    bool operator<(const Pos& o) const { return line < o.line || (line == o.line && col < o.col); }
    bool operator==(const Pos&) const = default;
  };
  Pos PosAt(QPoint p) const;
  void UpdateScrollBar();
  void Repaint();
  bool Selected(long line, int col) const;

  netconn::TerminalSession* session_ = nullptr;
  int cw_ = 8, ch_ = 16, ascent_ = 12;
  QTimer paintTimer_;
  QElapsedTimer sinceChange_;  // the oldest change not painted yet
  QElapsedTimer sincePaint_;
  QElapsedTimer sinceOwnPaint_;  // the last repaint for a screen change
  bool pending_ = false;
  long paints_ = 0;
  qint64 longestGap_ = 0;
  qint64 shortestInterval_ = -1;
  bool selecting_ = false;
  bool hasSelection_ = false;
  Pos selA_, selB_;
  bool followBottom_ = true;
};
