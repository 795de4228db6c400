// The toolbar button class: a tool button that underlines its caption's
// accelerator letter only while the button holds that letter. Where two
// captions mark the same letter, the letter reaches one button; the other
// shows its caption without the underline, so that no letter is shown as
// leading to two commands.
#pragma once

#include <QKeySequence>
#include <QStyleOptionToolButton>
#include <QStylePainter>
#include <QToolButton>

class TBitBltSpeedBTN : public QToolButton {
  Q_OBJECT
 public:
  using QToolButton::QToolButton;

  // The caption as drawn: the text with its "&" marker removed when the
  // button does not hold the marked letter ("&&" stays a shown "&").
  QString ShownCaption() const {
    const QString t = text();
    if (shortcut() == QKeySequence::mnemonic(t)) return t;
    QString out;
    for (qsizetype i = 0; i < t.size(); ++i) {
      if (t[i] == QLatin1Char('&') && i + 1 < t.size() && t[i + 1] != QLatin1Char('&')) continue;
      out += t[i];
      if (t[i] == QLatin1Char('&')) out += t[++i];
    }
    return out;
  }

 protected:
  void paintEvent(QPaintEvent*) override {
    QStylePainter p(this);
    QStyleOptionToolButton opt;
    initStyleOption(&opt);
    opt.text = ShownCaption();
    p.drawComplexControl(QStyle::CC_ToolButton, opt);
  }
};
