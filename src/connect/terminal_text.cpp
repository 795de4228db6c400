#include "connect/terminal_text.h"

#include <bitset>
#include <memory>

#include "text/bytes.h"
#include "text/cp932.h"

namespace netconn {

namespace {

// Which lead and trail pairs are CP932 characters: the decoder takes a pair
// whole only when it is one, and a lone byte otherwise, so a read boundary
// has to know the same.
const std::bitset<0x10000>& Pairs() {
  static const auto pairs = [] {
    auto p = std::make_unique<std::bitset<0x10000>>();
    std::string out;
    for (unsigned lead = 0x81; lead <= 0xFC; ++lead) {
      if (!text::IsCp932Lead(static_cast<unsigned char>(lead))) continue;
      for (unsigned trail = 0x40; trail <= 0xFC; ++trail) {
        const char in[2] = {static_cast<char>(lead), static_cast<char>(trail)};
        if (text::Cp932ToUtf8Strict(std::string_view(in, 2), out)) p->set(lead << 8 | trail);
      }
    }
    return p;
  }();
  return *pairs;
}

}  // namespace

void Cp932StreamDecoder::Feed(std::string_view in, std::string& out) {
  if (in.empty()) return;
  if (held_) {
    buf_.assign(1, static_cast<char>(held_));
    buf_.append(in);
    held_ = 0;
    in = buf_;
  }
  // Walk the units as the decoder will take them, to find whether the last
  // byte starts a character that the next read completes.
  const auto& pairs = Pairs();
  const auto* s = reinterpret_cast<const unsigned char*>(in.data());
  std::size_t i = 0;
  const std::size_t n = in.size();
  while (i + 1 < n) {
    if (text::IsCp932Lead(s[i]) && pairs[s[i] << 8 | s[i + 1]]) i += 2;
    else ++i;
  }
  std::string_view now = in;
  if (i == n - 1 && text::IsCp932Lead(s[i])) {
    held_ = s[i];
    now = in.substr(0, n - 1);
  }
  text::AppendCp932AsUtf8(out, now);
}

void Cp932StreamDecoder::Finish(std::string& out) {
  if (!held_) return;
  const char b = static_cast<char>(held_);
  held_ = 0;
  text::AppendCp932AsUtf8(out, std::string_view(&b, 1));
}

TypedBytes EncodeTyped(std::string_view utf8) {
  // The program's own code points for bytes that are not CP932 (text
  // copied from the screen) go back as those bytes.
  TypedBytes r;
  bool ok = true;
  r.bytes = text::Utf8ToCp932(utf8, &ok);
  if (ok) return r;
  // Find the first character that cannot go, to name it.
  r.ok = false;
  r.bytes.clear();
  for (std::size_t i = 0; i < utf8.size();) {
    std::size_t len = 1;
    const unsigned char c = static_cast<unsigned char>(utf8[i]);
    if (c >= 0xF0) len = 4;
    else if (c >= 0xE0) len = 3;
    else if (c >= 0xC0) len = 2;
    const std::string_view ch = utf8.substr(i, len);
    text::Utf8ToCp932(ch, &ok);
    if (!ok) {
      r.refused = std::string(ch);
      return r;
    }
    i += len;
  }
  r.refused = std::string(utf8);  // only the pairing of characters failed
  return r;
}

}  // namespace netconn
