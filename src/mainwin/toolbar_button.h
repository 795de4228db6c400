// The toolbar button class. It adds nothing to the tool button; it exists
// as a class name of its own.
#pragma once

#include <QToolButton>

class TBitBltSpeedBTN : public QToolButton {
  Q_OBJECT
 public:
  using QToolButton::QToolButton;
};
