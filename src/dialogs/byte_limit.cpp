#include "dialogs/byte_limit.h"

#include <algorithm>

#include <QLineEdit>
#include <QVariant>
#include <QValidator>

#include "platform/platform.h"
#include "text/cp932.h"

namespace dialogparts {

namespace {

// Set on the box while the program sets its text.
const char kWhole[] = "peltoTextWhole";

class Cp932ByteLimit : public QValidator {
 public:
  Cp932ByteLimit(QLineEdit* edit, int maxBytes) : QValidator(edit), max_(maxBytes), last_(edit->text()) {
    connect(edit, &QLineEdit::textChanged, this, [this](const QString& t) { last_ = t; });
  }

  State validate(QString& input, int& pos) const override {
    if (parent()->property(kWhole).toBool() || Cp932Bytes(input) <= max_) return Acceptable;
    // The inserted text ends at the cursor and begins where the new text
    // stops agreeing with the text before the change, at the latest as many
    // characters before the cursor as the text grew by (typed text that
    // repeats what follows the cursor agrees with the old text past it).
    int start = 0;
    const int grew = static_cast<int>(input.size() - last_.size());
    const int limit = std::max(0, std::min<int>({pos, static_cast<int>(last_.size()), pos - grew}));
    while (start < limit && input[start] == last_[start]) ++start;
    while (pos > start && Cp932Bytes(input) > max_) {
      int n = (pos >= 2 && input[pos - 1].isLowSurrogate() && input[pos - 2].isHighSurrogate()) ? 2 : 1;
      if (pos - n < start) n = pos - start;
      input.remove(pos - n, n);
      pos -= n;
    }
    return Acceptable;
  }

 private:
  int max_;
  QString last_;
};

}  // namespace

QString FirstNonCp932(const QString& s) {
  bool ok = true;
  text::Utf8ToCp932(s.toStdString(), &ok);
  if (ok) return {};
  for (char32_t c : s.toUcs4()) {
    const QString one = QString::fromUcs4(&c, 1);
    text::Utf8ToCp932(one.toStdString(), &ok);
    if (!ok) return one;
  }
  return {};
}

int Cp932Bytes(const QString& s) { return static_cast<int>(platform::ToCp932(s).size()); }

void LimitCp932Bytes(QLineEdit* edit, int maxBytes) { edit->setValidator(new Cp932ByteLimit(edit, maxBytes)); }

void SetTextWhole(QLineEdit* edit, const QString& text) {
  edit->setProperty(kWhole, true);
  edit->setText(text);
  edit->setProperty(kWhole, false);
}

}  // namespace dialogparts
