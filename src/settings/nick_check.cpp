#include "settings/nick_check.h"

#include "settings/ini_file.h"
#include "text/bytes.h"
#include "text/cp932.h"

namespace settings {

namespace {


std::string Quoted(std::string_view nick) { return text::L("「") + std::string(nick) + text::L("」"); }

// The sections of the program's own settings.
const char* const kReserved[] = {"PLT", "BBSList", "TPLTForm", "FormTree", "SigForm"};
// The sections a network owns besides the one of its nickname.
const char* const kSuffixes[] = {"Board", "_IDList"};

// Whether the byte can follow a lead byte in a double-byte character.
bool IsCp932Trail(unsigned char c) { return c >= 0x40 && c <= 0xFC && c != 0x7F; }

// Why a section name or key cannot hold the nickname's characters ("" when
// it can); the second bytes of double-byte characters are never taken for
// "[", "]" or another mark, and a lead byte before a byte that cannot
// follow it is a byte of its own (so "=", ":" or a control byte after it
// are seen).
std::string CharProblem(std::string_view nick) {
  const unsigned char first = static_cast<unsigned char>(nick.front());
  const unsigned char last = static_cast<unsigned char>(nick.back());
  for (std::size_t i = 0; i < nick.size(); ++i) {
    const unsigned char c = static_cast<unsigned char>(nick[i]);
    if (text::IsCp932Lead(c) && i + 1 < nick.size() && IsCp932Trail(static_cast<unsigned char>(nick[i + 1]))) {
      ++i;
      continue;
    }
    if (c < 0x20 || c == 0x7F) return text::L("略称に制御文字は使えません");
    if (c == '=' || c == '[' || c == ']' || c == ':')
      return text::L("略称に「") + std::string(1, static_cast<char>(c)) + text::L("」は使えません");
  }
  if (first == ' ' || last == ' ') return text::L("略称の先頭と末尾に空白は使えません");
  if (first == ';') return text::L("略称の先頭に「;」は使えません");
  if (nick.size() >= 2 && (first == '"' || first == '\'') && last == first)
    return text::L("略称全体を引用符で囲むことはできません");
  return {};
}

}  // namespace

std::string NickTooLongMessage(std::string_view nick) {
  return text::L("ネットワーク") + Quoted(nick) + text::L("を読み込みません: 略称が ") +
         text::IntToStr(static_cast<long long>(kMaxNickLength)) +
         text::L(" バイトを超え、設定ファイルの項目名に収まりません");
}

std::string NicknameProblem(std::string_view nick, const std::vector<std::string>& others) {
  if (nick.empty()) return text::L("略称は必ず入れてちょうだいね");
  if (!NickFitsSections(nick))
    return text::L("略称は ") + text::IntToStr(static_cast<long long>(kMaxNickLength)) +
           text::L(" バイトまでです");
  if (std::string p = CharProblem(nick); !p.empty()) return p;
  const std::string fold = FoldName(nick);
  for (const char* r : kReserved)
    if (fold == FoldName(r))
      return text::L("略称") + Quoted(nick) + text::L("は設定ファイルの他の項目と同じ名前なので使えません");
  for (const std::string& o : others) {
    if (o == nick) continue;
    const std::string other = FoldName(o);
    if (other == fold)
      return text::L("略称") + Quoted(nick) + text::L("はネットワーク") + Quoted(o) +
             text::L("と英字の大文字・小文字だけが違うため使えません");
    for (const char* s : kSuffixes) {
      if (other + FoldName(s) == fold || fold + FoldName(s) == other)
        return text::L("略称") + Quoted(nick) + text::L("はネットワーク") + Quoted(o) +
               text::L("の設定と重なるため使えません");
    }
  }
  return {};
}

}  // namespace settings
