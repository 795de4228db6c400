/*
 * Builds the shared pieces of fixed-layout dialogs as children of the parent passed in, which then
 * owns them. FixedDialog sets the dialog's font and size, so it comes before labels that borrow
 * that font, and CentreOnScreen belongs after the final size is known. FitColumns can be called
 * again as a list grows.
 */
#include "dialogs/dialog_parts.h"

#include <QDialog>
#include <QFrame>
#include <QGuiApplication>
#include <QHeaderView>
#include <QLabel>
#include <QPainter>
#include <QPixmap>
#include <QPushButton>
#include <QScreen>
#include <QSvgRenderer>
#include <QTreeView>

#include <algorithm>

// Q_INIT_RESOURCE declares a function where it is used, so it has to stand outside any namespace
// to link.
static void PeltoInitDialogResources() { Q_INIT_RESOURCE(pelto); }

namespace dialogparts {

QFont PixelFont(const QString& family, int pixels) {
  QFont f(family);
  f.setPixelSize(pixels);
  return f;
}

QLabel* MakeLabel(QWidget* parent, const char* name, const QString& text, const QFont& font, const QRect& r,
                  Qt::Alignment align) {
  auto* l = new QLabel(text, parent);
  l->setObjectName(QString::fromLatin1(name));
  // Set before the geometry, since both branches below measure the text with this font.
  l->setFont(font);
  l->setAlignment(align);
  if (r.width() > 0) {
    // The fixed heights fit the original face; the face that stands in
    // for it may need a taller line, and the text must not be cut.
    l->setGeometry(r.x(), r.y(), r.width(), std::max(r.height(), l->fontMetrics().height()));
  } else {
    l->move(r.topLeft());
    l->adjustSize();
  }
  return l;
}

QPushButton* MakeButton(QWidget* parent, const char* name, const QString& caption, const QRect& r) {
  auto* b = new QPushButton(caption, parent);
  b->setObjectName(QString::fromLatin1(name));
  b->setGeometry(r);
  // Push buttons in a QDialog are auto-default otherwise, and Enter could press whichever has the
  // focus. The dialog names its own default.
  b->setAutoDefault(false);
  return b;
}

QFrame* MakeBevel(QWidget* parent, const char* name, const QRect& r) {
  auto* f = new QFrame(parent);
  f->setObjectName(QString::fromLatin1(name));
  f->setFrameShape(QFrame::Box);
  f->setFrameShadow(QFrame::Sunken);
  f->setGeometry(r);
  f->lower();  // behind the controls it frames
  return f;
}

QPixmap IconPicture(const QSize& size) {
  PeltoInitDialogResources();
  QPixmap pm(size);
  // A new pixmap's contents are undefined, so it is cleared before the picture is drawn over it.
  pm.fill(Qt::transparent);
  QSvgRenderer svg(QStringLiteral(":/pelto.svg"));
  QPainter p(&pm);
  p.setRenderHint(QPainter::Antialiasing);
  svg.render(&p, QRectF(QPointF(0, 0), QSizeF(size)));  // stretched to the control
  return pm;
}

QLabel* MakePicture(QWidget* parent, const char* name, const QRect& r) {
  auto* l = new QLabel(parent);
  l->setObjectName(QString::fromLatin1(name));
  l->setGeometry(r);
  l->setPixmap(IconPicture(r.size()));
  return l;
}

void CentreOnScreen(QDialog& dialog) {
  QScreen* s = dialog.screen() ? dialog.screen() : QGuiApplication::primaryScreen();
  if (!s) return;
  // The frame includes the title bar, and move() places the frame's corner, so the two agree. The
  // available area leaves out panels and docks.
  QRect frame = dialog.frameGeometry();
  frame.moveCenter(s->availableGeometry().center());
  dialog.move(frame.topLeft());
}

void FixedDialog(QDialog& dialog, const QSize& client, const QString& caption, bool closeButton) {
  dialog.setWindowTitle(caption);
  dialog.setFont(PixelFont(QStringLiteral("System"), 13));
  dialog.setFixedSize(client);
  // CustomizeWindowHint turns off the default title bar hints, so the close button appears only
  // when added below.
  Qt::WindowFlags flags = Qt::Dialog | Qt::MSWindowsFixedSizeDialogHint | Qt::CustomizeWindowHint |
                          Qt::WindowTitleHint;
  if (closeButton) flags |= Qt::WindowCloseButtonHint;
  // Changing the flags hides a window already shown, so this is called before showing the dialog.
  dialog.setWindowFlags(flags);
}

void FitColumns(QTreeView* list, std::initializer_list<int> fitted, int cap, int firstRow) {
  QHeaderView* h = list->header();
  const QAbstractItemModel* m = list->model();
  for (int c = 0; c < h->count(); ++c) {
    if (h->isSectionHidden(c) || (c == h->count() - 1 && h->stretchLastSection())) continue;
    // Starting from the present width means a column only grows, and a later call need measure
    // just the new rows.
    int w = std::max(h->sectionSize(c), h->sectionSizeHint(c));
    if (m && std::find(fitted.begin(), fitted.end(), c) != fitted.end()) {
      // As the header does for its own fitting, at most a thousand rows
      // are measured per call, so a list that grows by many rows at a
      // time stays quick.
      int cells = 0;
      const int from = std::max(0, firstRow);
      const int to = std::min(m->rowCount(), from + 1000);
      // Stops once a cell reaches the cap, as wider ones could not change the result.
      for (int r = from; r < to && cells < cap; ++r)
        cells = std::max(cells, list->sizeHintForIndex(m->index(r, c)).width());
      // The cap bounds the cells only: with cap 200 and a 260 pixel cell, a column of 80 grows to
      // 200, but one already at 230 stays.
      w = std::max(w, std::min(cap, cells));
    }
    if (w != h->sectionSize(c)) h->resizeSection(c, w);
  }
}

}  // namespace dialogparts
