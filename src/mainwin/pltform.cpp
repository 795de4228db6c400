// The main window's life: construction, destruction, the key filter that lets
// the window see key presses before the focused control, and closing.
#include "mainwin/pltform.h"

#include <QApplication>
#include <QCloseEvent>
#include <QComboBox>
#include <QKeyEvent>
#include <QMouseEvent>
#include <QTreeView>
#include <utility>

#include "mainwin/outline_model.h"

#include "mainwin/toolbar_button.h"

TPLTForm::TPLTForm(QWidget* parent, const QString& startLogFile)
    : QMainWindow(parent), startLogFile_(startLogFile) {
  BuildWindow();
  setAcceptDrops(true);
  // Key presses reach the window first, whichever of its controls has the
  // focus (also an open drop-down list's owner).
  qApp->installEventFilter(this);
  RunCommand([this] { FormCreate(); });
  started_ = PlParam != nullptr && LogMess != nullptr;
  // The log named on the command line, once the network is chosen (without
  // one the log commands stay off, and so does this).
  const QString startLog = std::exchange(startLogFile_, QString());
  if (started_ && !startLog.isEmpty() && BSBTN_LogOpen->isEnabled())
    RunCommand([&] { OpenLogFromOs(startLog); });
}

TPLTForm::~TPLTForm() { qApp->removeEventFilter(this); }

// Keys for any control of the window, and for the board box's open list,
// which is a window of its own; not for the pop-up menus, which keep their
// arrow keys.
bool TPLTForm::KeyBelongsToWindow(QWidget* w) const {
  if (w->window() == this) return true;
  for (QObject* p = w; p; p = p->parent())
    if (p == BoardBox) return true;
  return false;
}

bool TPLTForm::eventFilter(QObject* watched, QEvent* event) {
  switch (event->type()) {
    case QEvent::KeyPress: {
      auto* w = qobject_cast<QWidget*>(watched);
      if (!w || !KeyBelongsToWindow(w)) break;
      auto* key = static_cast<QKeyEvent*>(event);
      // A key the window takes stays taken when its command fails: the
      // guard shows the error once, and neither the focused control nor the
      // controls it would pass the key on to act on it again.
      keyTaken_ = false;
      RunCommand([&] { FormKeyDown(key->key(), key->modifiers()); });
      if (keyTaken_) {
        event->accept();
        return true;
      }
      break;
    }
    case QEvent::MouseButtonPress:
    case QEvent::MouseButtonDblClick:
      // A click on the already selected tree item runs the click handler
      // too; a click on another item runs it through the selection change.
      // Only the left button selects: a right click opens the tree's pop-up
      // menu (its own event) and leaves the selected item, and so the shown
      // message, as it is.
      if (Outline1 && watched == Outline1->viewport()) {
        auto* me = static_cast<QMouseEvent*>(event);
        if (me->button() != Qt::LeftButton) return true;
        const QModelIndex hit = Outline1->indexAt(me->position().toPoint());
        // The fold mark, or a double click on an item with replies, folds
        // or unfolds it; the selection stays where it is.
        if (const int n = treeModel_->ItemNo(hit); n > 0 && treeModel_->HasChildren(n)) {
          auto* delegate = static_cast<TOutlineDelegate*>(Outline1->itemDelegate());
          const QRect mark = delegate->MarkRect(Outline1->visualRect(hit), hit.data(TOutlineModel::LevelRole).toInt());
          if (event->type() == QEvent::MouseButtonDblClick || mark.contains(me->position().toPoint())) {
            treeModel_->SetFolded(n, !treeModel_->IsFolded(n));
            return true;
          }
        }
        if (event->type() != QEvent::MouseButtonPress) break;
        pressOnCurrent_ = hit.isValid() && hit == Outline1->currentIndex();
      }
      break;
    case QEvent::Resize:
      if (watched == client_) AlignRegions();
      break;
    case QEvent::ShowToParent:
    case QEvent::HideToParent:
      // A region shown or hidden gives its room to the others.
      if (watched == PL_SBTN || watched == Panel1 || watched == Panel2 || watched == Panel3) AlignRegions();
      break;
    default:
      break;
  }
  return QMainWindow::eventFilter(watched, event);
}

void TPLTForm::closeEvent(QCloseEvent* event) {
  if (!started_ || !PlParam) {
    event->accept();
    return;
  }
  if (openWait_) {
    // The log index is in use while a log is read: close after the load.
    closeAfterLoad_ = true;
    event->ignore();
    return;
  }
  if (RefusedWhileEditing(nullptr)) {
    event->ignore();
    return;
  }
  bool done = false;
  RunCommand([&] { done = FormClose(); });
  if (done) {
    event->accept();
  } else {
    event->ignore();
  }
}
