#include "dialogs/compose_fields.h"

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
  return QStringLiteral("%1%2に、CP932 (シフトJIS) で書けない文字があります。\nその文字を書き換えてください。")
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

QString FitCp932Bytes(const QString& text, std::size_t maxBytes) {
  if (platform::ToCp932(text).size() <= maxBytes) return text;
  std::size_t bytes = 0;
  qsizetype i = 0;
  while (i < text.size()) {
    qsizetype len = (text[i].isHighSurrogate() && i + 1 < text.size()) ? 2 : 1;
    std::size_t b = platform::ToCp932(text.mid(i, len)).size();
    if (bytes + b > maxBytes) break;
    bytes += b;
    i += len;
  }
  return text.left(i);
}

}  // namespace composefields
