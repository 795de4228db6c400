/*
 * Checks and shapes dialog text so that it can be kept as CP932. Cp932Field and CheckCp932 share
 * one conversion and one message, but the first throws it and the second shows it and returns
 * false. MakeTitleBox puts a line-break validator in front of the byte limit.
 */
#include "dialogs/compose_fields.h"

#include <QCoreApplication>
#include <QLineEdit>
#include <QPointer>
#include <QValidator>

#include "dialogs/byte_limit.h"
#include "platform/platform.h"
#include "text/cp932.h"
#include "text/errors.h"

namespace composefields {

namespace {
bool Encode(const QString& text, std::string& out) {
  bool ok = true;
  out = text::Utf8ToCp932(text.toStdString(), &ok);
  return ok;
}
}  // namespace

QString Cp932Refusal(const QString& field, const QString& where) {
  return QCoreApplication::translate("composefields", "%1%2に、CP932 (シフトJIS) で書けない文字があります。\nその文字を書き換えてください。")
      .arg(field, where);
}

std::string Cp932Field(const QString& text, const QString& field) {
  std::string out;
  if (!Encode(text, out)) throw text::PeltoError(platform::ToCp932(Cp932Refusal(field)));
  return out;
}

bool CheckCp932(const QString& text, const QString& field) {
  std::string out;
  if (Encode(text, out)) return true;
  platform::Ask(platform::MsgKind::Error, Cp932Refusal(field), platform::Ok);
  return false;
}

// Adds up whole characters until the next would pass the limit: with maxBytes 4, "aあい" counts 1,
// then 3, and stops before 5, leaving "aあ".
QString FitCp932Bytes(const QString& text, std::size_t maxBytes) {
  if (platform::ToCp932(text).size() <= maxBytes) return text;
  std::size_t bytes = 0;
  qsizetype i = 0;
  while (i < text.size()) {
    // A surrogate pair is measured and kept as one, never cut in half.
    qsizetype len = (text[i].isHighSurrogate() && i + 1 < text.size()) ? 2 : 1;
    std::size_t b = platform::ToCp932(text.mid(i, len)).size();
    if (bytes + b > maxBytes) break;
    bytes += b;
    i += len;
  }
  return text.left(i);
}

namespace {

bool IsBreak(QChar c) {
  return c == u'\r' || c == u'\n' || c == QChar::LineSeparator || c == QChar::ParagraphSeparator;
}

// Line breaks to blanks, then the byte limit of the box.
class TitleLine : public QValidator {
 public:
  TitleLine(QLineEdit* edit, const QValidator* bytes) : QValidator(edit), bytes_(bytes) {}

  State validate(QString& input, int& pos) const override {
    QString out;
    out.reserve(input.size());
    int newPos = pos;
    for (qsizetype i = 0; i < input.size(); ++i) {
      if (!IsBreak(input[i])) {
        out += input[i];
        continue;
      }
      out += u' ';
      if (input[i] == u'\r' && i + 1 < input.size() && input[i + 1] == u'\n') {
        // The cursor moves back for a dropped LF before it: in "a\r\nb" position 3 becomes 2,
        // still just before the b.
        if (i + 1 < pos) --newPos;
        ++i;
      }
    }
    input = out;
    pos = newPos;
    // The limit runs on the replaced text, so CR LF costs one byte.
    return bytes_ ? bytes_->validate(input, pos) : Acceptable;
  }

 private:
  QPointer<const QValidator> bytes_;
};

}  // namespace

void MakeTitleBox(QLineEdit* edit) {
  dialogparts::LimitCp932Bytes(edit, kTitleBytes);
  // The byte validator must be set first: it is read back here and wrapped. It stays alive as a
  // child of the edit.
  edit->setValidator(new TitleLine(edit, edit->validator()));
}

}  // namespace composefields
