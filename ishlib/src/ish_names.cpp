#include "ish_names.h"

#include <iconv.h>

#include <cerrno>
#include <cstdio>

namespace ish {

namespace {

// One iconv conversion for the length of a call.
class Converter {
 public:
  Converter(const char* to, const char* from) : cd_(iconv_open(to, from)) {}
  ~Converter() {
    if (Ok()) iconv_close(cd_);
  }
  Converter(const Converter&) = delete;
  Converter& operator=(const Converter&) = delete;
  bool Ok() const { return cd_ != reinterpret_cast<iconv_t>(-1); }

  // Converts the whole input; false when any of it cannot be converted.
  bool Run(std::string_view in, std::string& out) {
    out.clear();
    if (!Ok()) return false;
    iconv(cd_, nullptr, nullptr, nullptr, nullptr);
    char* src = const_cast<char*>(in.data());
    std::size_t left = in.size();
    char buf[256];
    while (left > 0) {
      char* dst = buf;
      std::size_t room = sizeof buf;
      std::size_t r = iconv(cd_, &src, &left, &dst, &room);
      out.append(buf, static_cast<std::size_t>(dst - buf));
      if (r == static_cast<std::size_t>(-1) && errno != E2BIG) return false;
    }
    char* dst = buf;
    std::size_t room = sizeof buf;
    if (iconv(cd_, nullptr, nullptr, &dst, &room) == static_cast<std::size_t>(-1)) return false;
    out.append(buf, static_cast<std::size_t>(dst - buf));
    return true;
  }

 private:
  iconv_t cd_;
};

bool IsLead(unsigned char b) { return (b >= 0x81 && b <= 0x9F) || (b >= 0xE0 && b <= 0xFC); }

void Escape(unsigned char b, std::string& out) {
  char hex[4];
  std::snprintf(hex, sizeof hex, "%%%02X", b);
  out += hex;
}

}  // namespace

bool Cp932ToUtf8(std::string_view in, std::string& out) { return Converter("UTF-8", "CP932").Run(in, out); }

bool Utf8ToCp932(std::string_view in, std::string& out) { return Converter("CP932", "UTF-8").Run(in, out); }

std::string SafeName(std::string_view name) {
  Converter conv("UTF-8", "CP932");
  std::string out, piece;
  for (std::size_t i = 0; i < name.size();) {
    auto b = static_cast<unsigned char>(name[i]);
    std::size_t len = IsLead(b) && i + 1 < name.size() ? 2 : 1;
    std::string_view unit = name.substr(i, len);
    // A character is kept when it converts and is neither a control
    // character nor a path separator.
    if (b >= 0x20 && b != 0x7F && b != '/' && conv.Run(unit, piece) && !piece.empty()) {
      out += piece;
    } else if (len == 2 && !conv.Run(unit, piece)) {
      Escape(b, out);  // the second byte gets its own chance
      len = 1;
    } else {
      for (char c : unit) Escape(static_cast<unsigned char>(c), out);
    }
    i += len;
  }
  if (out.empty() || out == "." || out == "..") out = "_" + out;
  return out;
}

}  // namespace ish
