/*
 * Draws a terminal session's screen and scrollback as a grid of equal cells, and turns keys, input
 * method text and pasted text into input for the session. A screen change does not paint at once:
 * ScreenChanged starts a timer, Repaint then adjusts the scroll bar and paints, and paintEvent
 * reads the cells from the session at that moment. Painting, mouse positions, selection and
 * copying share one line numbering: scrollback lines come first, the live screen follows, and the
 * scroll bar's value is the line at the top of the view. Without a session the view paints its
 * background and takes no input.
 */
#include "mainwin/terminal_view.h"

#include <QApplication>
#include <QClipboard>
#include <QFontMetrics>
#include <QInputMethodEvent>
#include <QKeyEvent>
#include <QMouseEvent>
#include <QPainter>
#include <QScrollBar>
#include <algorithm>

#include "connect/terminal_session.h"
#include "platform/app_setup.h"

namespace {

QColor Rgb(const netconn::ScreenColor& c, const QColor& def) {
  return c.isDefault ? def : QColor(c.r, c.g, c.b);
}

// A cell may hold several code points, and fromUcs4 makes a surrogate pair of one above U+FFFF.
QString CellText(const netconn::ScreenCell& c) {
  QString s;
  for (char32_t u : c.chars) s += QString::fromUcs4(&u, 1);
  return s;
}

}  // namespace

TTerminalView::TTerminalView(QWidget* parent) : QAbstractScrollArea(parent) {
  QFont f(platform::InterfaceFontFamily());
  f.setStyleHint(QFont::Monospace);
  f.setFixedPitch(true);
  f.setPixelSize(16);
  setFont(f);
  viewport()->setFont(f);
  const QFontMetrics fm(f);
  // Every cell is half a full-width character wide, so that a kanji fills
  // two cells exactly.
  cw_ = std::max(1, (fm.horizontalAdvance(QChar(0x6F22)) + 1) / 2);
  // A wide Latin letter widens the grid: a kanji 16 pixels wide gives (16 + 1) / 2 = 8, an M of 9
  // raises the cell to 9, and the kanji is then centred in 18.
  cw_ = std::max(cw_, fm.horizontalAdvance(QLatin1Char('M')));
  ch_ = std::max(1, fm.height());
  ascent_ = fm.ascent();
  setFocusPolicy(Qt::StrongFocus);
  setAttribute(Qt::WA_InputMethodEnabled);
  setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOn);
  setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
  viewport()->setCursor(Qt::IBeamCursor);
  setAccessibleName(tr("端末"));
  paintTimer_.setSingleShot(true);
  paintTimer_.setTimerType(Qt::PreciseTimer);
  connect(&paintTimer_, &QTimer::timeout, this, &TTerminalView::Repaint);
  // Started here because ScreenChanged reads its elapsed time, which has no meaning for a timer
  // that never ran.
  sincePaint_.start();
}

// The bare pointer is kept and read at later paints and key presses, so it must stay valid until
// another session or null is set. The old selection goes, since its line numbers belong to the
// former session.
void TTerminalView::SetSession(netconn::TerminalSession* session) {
  session_ = session;
  hasSelection_ = false;
  followBottom_ = true;
  UpdateScrollBar();
  ScreenChanged();
}

// Whole cells that fit: a height of 405 with 20 pixel cells gives 20 rows, the rest stays
// background. The least width is 2, room for one double-width character.
int TTerminalView::RowsFit() const { return std::max(1, viewport()->height() / ch_); }
int TTerminalView::ColsFit() const { return std::max(2, viewport()->width() / cw_); }

// Merges bursts of changes into one paint. Were kMinPaintGapMs 20, a change 5 ms after the last
// paint would wait 15 ms, and one after 50 ms would wait 0. sinceChange_ runs from the first
// unpainted change and later ones do not restart it, so it measures the longest wait.
void TTerminalView::ScreenChanged() {
  if (!pending_) {
    pending_ = true;
    sinceChange_.start();
  }
  if (paintTimer_.isActive()) return;
  const qint64 since = sincePaint_.elapsed();
  paintTimer_.start(static_cast<int>(std::max<qint64>(0, kMinPaintGapMs - since)));
}

void TTerminalView::Repaint() {
  UpdateScrollBar();
  // Measures between calls of Repaint alone; paints the window system asks for do not shorten the
  // interval.
  if (sinceOwnPaint_.isValid()) {
    const qint64 interval = sinceOwnPaint_.elapsed();
    if (shortestInterval_ < 0 || interval < shortestInterval_) shortestInterval_ = interval;
  }
  sinceOwnPaint_.start();
  viewport()->repaint();  // now, so that the count is the paints made
}

void TTerminalView::ResetPaintStats() {
  paints_ = 0;
  longestGap_ = 0;
  shortestInterval_ = -1;
  // Without this the time from before the reset would count as the first interval. The -1 above
  // means that none has been measured yet.
  sinceOwnPaint_.invalidate();
}

void TTerminalView::UpdateScrollBar() {
  QScrollBar* bar = verticalScrollBar();
  const int sb = session_ ? static_cast<int>(session_->Screen().ScrollbackSize()) : 0;
  // Must be read before setRange moves the maximum. At 100 of 100, growth to 105 lines takes the
  // view along to 105; a view scrolled back to 40 stays at 40.
  const bool atBottom = followBottom_ || bar->value() >= bar->maximum();
  // With its signals blocked the bar does not call scrollContentsBy, which would recompute
  // followBottom_ from a half-updated bar.
  bar->blockSignals(true);
  bar->setRange(0, sb);
  bar->setPageStep(session_ ? session_->Screen().Rows() : 24);
  bar->setSingleStep(1);
  if (atBottom) bar->setValue(sb);
  bar->blockSignals(false);
}

// Repaints the whole viewport instead of shifting pixels, and notes whether the view now stands at
// the bottom and should follow new output.
void TTerminalView::scrollContentsBy(int, int) {
  followBottom_ = verticalScrollBar()->value() >= verticalScrollBar()->maximum();
  viewport()->update();
}

// The end is exclusive, and a backward drag is put in order first: columns 2 to 5 of one line
// select cells 2, 3 and 4.
bool TTerminalView::Selected(long line, int col) const {
  if (!hasSelection_) return false;
  Pos a = selA_, b = selB_;
  if (b < a) std::swap(a, b);
  const Pos p{line, col};
  return !(p < a) && p < b;
}

void TTerminalView::paintEvent(QPaintEvent*) {
  ++paints_;
  // A paint from whatever cause shows the waiting change, so it ends the wait.
  if (pending_) {
    longestGap_ = std::max(longestGap_, sinceChange_.elapsed());
    pending_ = false;
  }
  sincePaint_.start();
  QPainter p(viewport());
  const QColor fgDef = palette().color(QPalette::Text), bgDef = palette().color(QPalette::Base);
  p.fillRect(viewport()->rect(), bgDef);
  if (!session_) return;
  const netconn::TerminalScreen& s = session_->Screen();
  const long sb = static_cast<long>(s.ScrollbackSize());
  const long top = verticalScrollBar()->value();
  const int rows = s.Rows(), cols = s.Cols();
  QFont bold = font();
  bold.setBold(true);
  std::vector<netconn::ScreenCell> line;
  for (int r = 0; r < rows; ++r) {
    const long abs = top + r;
    line.clear();
    if (abs < sb) {
      line = s.ScrollbackLine(static_cast<std::size_t>(abs));
    } else if (abs - sb < rows) {
      for (int c = 0; c < cols; ++c) line.push_back(s.Cell(static_cast<int>(abs - sb), c));
    }
    const int y = r * ch_;
    for (int c = 0; c < static_cast<int>(line.size()); ++c) {
      const netconn::ScreenCell& cell = line[static_cast<std::size_t>(c)];
      // A cell of width 0 has no area of its own; drawing it would disturb the wide character that
      // covers its place.
      if (cell.width == 0) continue;
      const int w = cell.width * cw_;
      QColor fg = Rgb(cell.fg, fgDef), bg = Rgb(cell.bg, bgDef);
      if (cell.reverse) std::swap(fg, bg);
      // Tested after the reverse swap, so that selected cells look alike whether reversed or not.
      if (Selected(abs, c)) {
        fg = palette().color(QPalette::HighlightedText);
        bg = palette().color(QPalette::Highlight);
      }
      if (bg != bgDef) p.fillRect(c * cw_, y, w, ch_, bg);
      if (cell.chars.empty()) continue;
      p.setPen(fg);
      p.setFont(cell.bold ? bold : font());
      p.drawText(QRect(c * cw_, y, w, ch_), Qt::AlignHCenter | Qt::AlignVCenter | Qt::TextDontClip,
                 CellText(cell));
      if (cell.underline) p.drawLine(c * cw_, y + ascent_ + 1, c * cw_ + w - 1, y + ascent_ + 1);
    }
  }
  const netconn::ScreenCursor cur = s.Cursor();
  const long curLine = sb + cur.row;
  if (cur.visible && curLine >= top && curLine < top + rows) {
    const QRect box(cur.col * cw_, static_cast<int>(curLine - top) * ch_, cw_, ch_);
    if (hasFocus()) {
      // XOR with white inverts the pixels, so the character under the cursor stays readable.
      // Without focus an outline is drawn instead.
      p.setCompositionMode(QPainter::RasterOp_SourceXorDestination);
      p.fillRect(box, Qt::white);
    } else {
      p.setPen(fgDef);
      p.drawRect(box.adjusted(0, 0, -1, -1));
    }
  }
}

void TTerminalView::resizeEvent(QResizeEvent* e) {
  QAbstractScrollArea::resizeEvent(e);
  if (!session_) return;
  const int rows = RowsFit(), cols = ColsFit();
  // Most pixel changes of a drag leave the cell counts alone and need no resize. When OnResize is
  // set, it takes over resizing the session.
  if (rows == session_->Screen().Rows() && cols == session_->Screen().Cols()) return;
  if (OnResize) OnResize(rows, cols);
  else session_->Resize(rows, cols);
  ScreenChanged();
}

bool TTerminalView::event(QEvent* e) {
  // Tab and Shift+Tab go to the host, not to the focus chain.
  if (e->type() == QEvent::KeyPress) {
    auto* k = static_cast<QKeyEvent*>(e);
    if (k->key() == Qt::Key_Tab || k->key() == Qt::Key_Backtab) {
      keyPressEvent(k);
      return true;
    }
  }
  return QAbstractScrollArea::event(e);
}

// Scrolling and copying come before the session check, so they still work after the session has
// ended. After it the order is named keys, back tab, control characters, then plain text.
void TTerminalView::keyPressEvent(QKeyEvent* e) {
  using netconn::TerminalKey;
  // Drops the keypad flag, which would make the exact comparisons below fail for keys of the
  // keypad.
  const Qt::KeyboardModifiers mods = e->modifiers() & (Qt::ShiftModifier | Qt::ControlModifier | Qt::AltModifier);
  QScrollBar* bar = verticalScrollBar();
  if (mods == Qt::ShiftModifier && (e->key() == Qt::Key_PageUp || e->key() == Qt::Key_PageDown)) {
    bar->setValue(bar->value() + (e->key() == Qt::Key_PageUp ? -bar->pageStep() : bar->pageStep()));
    return;
  }
  if (mods == (Qt::ControlModifier | Qt::ShiftModifier) && e->key() == Qt::Key_C) {
    CopySelection();
    return;
  }
  if (mods == (Qt::ControlModifier | Qt::ShiftModifier) && e->key() == Qt::Key_V) {
    Paste();
    return;
  }
  if (!session_ || session_->Ended()) {
    e->ignore();
    return;
  }
  // Searched before the event's text is used, because Enter, Tab, Backspace and Escape carry text
  // as well.
  static const std::pair<int, TerminalKey> keys[] = {
      {Qt::Key_Return, TerminalKey::Enter}, {Qt::Key_Enter, TerminalKey::Enter},
      {Qt::Key_Tab, TerminalKey::Tab},      {Qt::Key_Backspace, TerminalKey::Backspace},
      {Qt::Key_Escape, TerminalKey::Escape}, {Qt::Key_Up, TerminalKey::Up},
      {Qt::Key_Down, TerminalKey::Down},    {Qt::Key_Left, TerminalKey::Left},
      {Qt::Key_Right, TerminalKey::Right},  {Qt::Key_Insert, TerminalKey::Insert},
      {Qt::Key_Delete, TerminalKey::Delete}, {Qt::Key_Home, TerminalKey::Home},
      {Qt::Key_End, TerminalKey::End},      {Qt::Key_PageUp, TerminalKey::PageUp},
      {Qt::Key_PageDown, TerminalKey::PageDown}, {Qt::Key_F1, TerminalKey::F1},
      {Qt::Key_F2, TerminalKey::F2},        {Qt::Key_F3, TerminalKey::F3},
      {Qt::Key_F4, TerminalKey::F4},        {Qt::Key_F5, TerminalKey::F5},
      {Qt::Key_F6, TerminalKey::F6},        {Qt::Key_F7, TerminalKey::F7},
      {Qt::Key_F8, TerminalKey::F8},        {Qt::Key_F9, TerminalKey::F9},
      {Qt::Key_F10, TerminalKey::F10},      {Qt::Key_F11, TerminalKey::F11},
      {Qt::Key_F12, TerminalKey::F12},
  };
  for (const auto& [qt, key] : keys) {
    if (e->key() == qt && !(mods & Qt::ControlModifier)) {
      // Brings the live screen back into view, so that the user sees what the key does.
      bar->setValue(bar->maximum());
      session_->Key(key);
      return;
    }
  }
  if (e->key() == Qt::Key_Backtab) {
    session_->Type("\x1b[Z");
    return;
  }
  QString t = e->text();
  if (mods & Qt::ControlModifier) {
    // Ctrl+letter and the few others a VT100 sends as C0 controls.
    const int k = e->key();
    // Computed from the key code, not from the event's text: Ctrl+C gives 0x43 - 0x41 + 1 = 3, and
    // Ctrl+[ gives 0x1B, the code of Escape.
    if (k >= Qt::Key_A && k <= Qt::Key_Z) t = QChar(k - Qt::Key_A + 1);
    else if (k == Qt::Key_Space || k == Qt::Key_At) t = QChar(0);
    else if (k >= Qt::Key_BracketLeft && k <= Qt::Key_Underscore) t = QChar(k - Qt::Key_BracketLeft + 0x1B);
  }
  if (t.isEmpty()) {
    e->ignore();
    return;
  }
  bar->setValue(bar->maximum());
  const QByteArray u = t.toUtf8();
  // The length is passed explicitly because Ctrl+Space yields a NUL, which would end a C string at
  // once.
  session_->Type(std::string_view(u.constData(), static_cast<std::size_t>(u.size())));
}

void TTerminalView::inputMethodEvent(QInputMethodEvent* e) {
  // Text still being composed is not sent; the session gets it once the input method commits it.
  if (session_ && !session_->Ended() && !e->commitString().isEmpty()) {
    const QByteArray u = e->commitString().toUtf8();
    session_->Type(std::string_view(u.constData(), static_cast<std::size_t>(u.size())));
  }
  e->accept();
}

TTerminalView::Pos TTerminalView::PosAt(QPoint p) const {
  Pos pos;
  pos.line = verticalScrollBar()->value() + std::max(0, p.y()) / ch_;
  // The column is the nearest boundary between cells, not the cell hit: with 8 pixel cells x = 3
  // gives 0 and x = 5 gives 1. It may equal Cols(), which takes in the last cell.
  pos.col = std::clamp((p.x() + cw_ / 2) / cw_, 0, session_ ? session_->Screen().Cols() : 0);
  return pos;
}

void TTerminalView::mousePressEvent(QMouseEvent* e) {
  if (e->button() == Qt::MiddleButton) {
    Paste();
    return;
  }
  if (e->button() != Qt::LeftButton) return;
  selecting_ = true;
  hasSelection_ = false;
  selA_ = selB_ = PosAt(e->position().toPoint());
  viewport()->update();
}

void TTerminalView::mouseMoveEvent(QMouseEvent* e) {
  if (!selecting_) return;
  selB_ = PosAt(e->position().toPoint());
  // Dragging back to the start leaves nothing selected, just as a plain click does.
  hasSelection_ = !(selA_ == selB_);
  viewport()->update();
}

void TTerminalView::mouseReleaseEvent(QMouseEvent* e) {
  if (!selecting_ || e->button() != Qt::LeftButton) return;
  selecting_ = false;
  selB_ = PosAt(e->position().toPoint());
  hasSelection_ = !(selA_ == selB_);
  // Holds on platforms with a separate mouse selection, such as X11; the ordinary clipboard is
  // left to CopySelection.
  if (hasSelection_ && QApplication::clipboard()->supportsSelection())
    QApplication::clipboard()->setText(SelectedText(), QClipboard::Selection);
  viewport()->update();
}

QString TTerminalView::SelectedText() const {
  if (!hasSelection_ || !session_) return {};
  Pos a = selA_, b = selB_;
  if (b < a) std::swap(a, b);
  const netconn::TerminalScreen& s = session_->Screen();
  const long sb = static_cast<long>(s.ScrollbackSize());
  QStringList lines;
  for (long l = a.line; l <= b.line; ++l) {
    const int from = l == a.line ? a.col : 0;
    const int to = l == b.line ? b.col : s.Cols();
    QString text;
    for (int c = from; c < to; ++c) {
      netconn::ScreenCell cell;
      if (l < sb) {
        const auto& line = s.ScrollbackLine(static_cast<std::size_t>(l));
        // A scrollback line may be shorter than the screen is wide.
        if (c >= static_cast<int>(line.size())) break;
        cell = line[static_cast<std::size_t>(c)];
      } else if (l - sb < s.Rows()) {
        cell = s.Cell(static_cast<int>(l - sb), c);
      } else {
        break;
      }
      if (cell.width == 0) continue;
      // Empty cells become spaces, so that text after a gap keeps its column.
      text += cell.chars.empty() ? QStringLiteral(" ") : CellText(cell);
    }
    // Blanks at a line's end are the screen's, not the host's text.
    if (l != b.line || to == s.Cols()) {
      while (text.endsWith(QLatin1Char(' '))) text.chop(1);
    }
    lines << text;
  }
  return lines.join(QLatin1Char('\n'));
}

void TTerminalView::CopySelection() {
  const QString t = SelectedText();
  // An empty selection leaves the clipboard's contents alone.
  if (!t.isEmpty()) QApplication::clipboard()->setText(t);
}

void TTerminalView::Paste() {
  if (!session_ || session_->Ended()) return;
  QString t = QApplication::clipboard()->text();
  // CR LF is replaced first, otherwise it would become two CRs and enter an extra line. A lone LF
  // also becomes CR, the character a terminal's Enter key sends.
  t.replace(QStringLiteral("\r\n"), QStringLiteral("\r")).replace(QLatin1Char('\n'), QLatin1Char('\r'));
  const QByteArray u = t.toUtf8();
  if (!u.isEmpty()) session_->Type(std::string_view(u.constData(), static_cast<std::size_t>(u.size())));
}
