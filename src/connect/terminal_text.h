// The text path of the terminal: the host's CP932 bytes to Unicode on their
// way into the screen, typed Unicode back to CP932 on its way to the host.
#pragma once

#include <string>
#include <string_view>

namespace netconn {

// Decodes CP932 read by read into UTF-8. A lead byte at the end of one read
// waits for the next; a byte that is not CP932 comes out as the program's
// own code point for it (U+F700 + byte, as text::Cp932ToUtf8 gives), never
// dropped. The output of the reads together is that of the bytes together.
class Cp932StreamDecoder {
 public:
  // Appends the UTF-8 of what can be decoded so far to out.
  void Feed(std::string_view cp932, std::string& out);
  // A lead byte still waiting comes out as a byte that is not CP932.
  void Finish(std::string& out);
  bool Pending() const { return held_ != 0; }

 private:
  unsigned char held_ = 0;  // a lead byte waiting for its trail byte
  std::string buf_;
};

// Typed text (UTF-8) as CP932 for the host. When a character cannot be held
// by CP932, ok is false, refused is that character (UTF-8) and bytes is
// empty: nothing of the text is to be sent.
struct TypedBytes {
  bool ok = true;
  std::string bytes;
  std::string refused;
};
TypedBytes EncodeTyped(std::string_view utf8);

}  // namespace netconn
