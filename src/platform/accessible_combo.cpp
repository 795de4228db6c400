/*
 * Replaces the accessible interface Qt made for a combo box with one that reads everything from
 * the live box. Registration stores the name and description on the box first, then installs the
 * interface. Later queries for text, state and children are answered from the box itself, so
 * changes to its items or editability need no new registration.
 */
#include "platform/accessible_combo.h"

#include <QAbstractItemView>
#include <QAccessible>
#include <QAccessibleWidget>
#include <QComboBox>
#include <QLineEdit>

namespace platform {
namespace {

class TNamedComboAccessible : public QAccessibleWidget {
 public:
  explicit TNamedComboAccessible(QComboBox* box) : QAccessibleWidget(box, QAccessible::ComboBox) {}

  // The cast holds because the constructor takes only a QComboBox.
  QComboBox* Box() const { return static_cast<QComboBox*>(widget()); }

  // The count, child() and indexOfChild() must agree: the list is 0, and the line edit is 1 only
  // while the box is editable.
  int childCount() const override { return Box()->isEditable() ? 2 : 1; }

  QAccessibleInterface* child(int index) const override {
    if (index == 0) return QAccessible::queryAccessibleInterface(Box()->view());
    if (index == 1 && Box()->isEditable()) return QAccessible::queryAccessibleInterface(Box()->lineEdit());
    return nullptr;
  }

  int indexOfChild(const QAccessibleInterface* c) const override {
    if (!c) return -1;
    if (c->object() == Box()->view()) return 0;
    if (Box()->isEditable() && c->object() == Box()->lineEdit()) return 1;
    return -1;
  }

  QAccessibleInterface* childAt(int x, int y) const override {
    if (Box()->isEditable() && Box()->lineEdit()->rect().contains(x, y)) return child(1);
    return nullptr;
  }

  QString text(QAccessible::Text t) const override {
    switch (t) {
      case QAccessible::Name:
        // Without an accessible name the value stands in, so the box is not announced as nameless.
        if (!Box()->accessibleName().isEmpty()) return Box()->accessibleName();
        return Value();
      case QAccessible::Value:
        return Value();
      default:
        return QAccessibleWidget::text(t);
    }
  }

  QAccessible::State state() const override {
    QAccessible::State s = QAccessibleWidget::state();
    s.expandable = true;
    s.expanded = Box()->view() && Box()->view()->isVisible();
    s.editable = Box()->isEditable();
    return s;
  }

  QStringList actionNames() const override { return {showMenuAction(), pressAction()}; }

  void doAction(const QString& action) override {
    // Either action toggles the list: it closes an open one and opens a closed one.
    if (action != showMenuAction() && action != pressAction()) return;
    if (Box()->view() && Box()->view()->isVisible()) {
      Box()->hidePopup();
    } else {
      Box()->showPopup();
    }
  }

  QStringList keyBindingsForAction(const QString&) const override { return {}; }

 private:
  QString Value() const { return Box()->isEditable() ? Box()->lineEdit()->text() : Box()->currentText(); }
};

}  // namespace

void NameComboBox(QComboBox* box, const QString& name, const QString& description) {
  box->setAccessibleName(name);
  box->setAccessibleDescription(description);
  // An interface already made for the box (an assistive program may have
  // asked for it) gives way to the named one.
  if (QAccessibleInterface* old = QAccessible::queryAccessibleInterface(box)) {
    // A repeated call needs only the new strings set above, since the interface reads them on
    // request.
    if (dynamic_cast<TNamedComboAccessible*>(old)) return;
    QAccessible::deleteAccessibleInterface(QAccessible::uniqueId(old));
  }
  QAccessible::registerAccessibleInterface(new TNamedComboAccessible(box));
}

}  // namespace platform
