/*
 * Converts between file name bytes and QString without loss, and makes names absolute. FromOsName
 * decodes strictly through Utf8At and escapes each byte that is not part of a well-formed
 * sequence; ToOsName undoes both steps, so the two must change together. AbsoluteOsName stays with
 * bytes throughout.
 */
#include "platform/os_name.h"

#include <unistd.h>

#include <cerrno>
#include <cstdint>
#include <vector>

#include "text/cp932.h"

namespace platform {

namespace {

constexpr char16_t kEscape = 0xDC00;  // + byte (0x80 to 0xFF)

// The length of the well-formed UTF-8 sequence at s[i] (1 to 4), with its
// code point; 0 when the bytes there are not one (overlong, surrogate,
// beyond U+10FFFF, cut short).
int Utf8At(std::string_view s, std::size_t i, char32_t& cp) {
  const auto b = [&](std::size_t k) { return static_cast<unsigned char>(s[i + k]); };
  const unsigned char c = b(0);
  if (c < 0x80) {
    cp = c;
    return 1;
  }
  int n;
  char32_t lo;
  // 0xC0 and 0xC1 are left out because they could only start overlong forms.
  if (c >= 0xC2 && c <= 0xDF) {
    n = 2, cp = c & 0x1F, lo = 0x80;
  } else if (c >= 0xE0 && c <= 0xEF) {
    n = 3, cp = c & 0x0F, lo = 0x800;
  } else if (c >= 0xF0 && c <= 0xF4) {
    n = 4, cp = c & 0x07, lo = 0x10000;
  } else {
    return 0;
  }
  // Checked before the loop, which reads up to s[i + n - 1].
  if (i + n > s.size()) return 0;
  for (int k = 1; k < n; ++k) {
    if ((b(k) & 0xC0) != 0x80) return 0;
    // E3 81 82 gives 3, then 0xC1, then U+3042.
    cp = (cp << 6) | (b(k) & 0x3F);
  }
  // lo catches overlong forms: E0 80 AF decodes to 0x2F, below 0x800.
  if (cp < lo || cp > 0x10FFFF || (cp >= 0xD800 && cp <= 0xDFFF)) return 0;
  return n;
}

}  // namespace

QString FromOsName(std::string_view bytes) {
  QString out;
  out.reserve(static_cast<qsizetype>(bytes.size()));
  for (std::size_t i = 0; i < bytes.size();) {
    char32_t cp = 0;
    const int n = Utf8At(bytes, i, cp);
    if (n == 0) {
      // Only one byte is used up, so decoding resumes at the next: E3 41 gives U+DCE3 and then
      // "A".
      out += QChar(static_cast<char16_t>(kEscape + static_cast<unsigned char>(bytes[i])));
      ++i;
      continue;
    }
    if (cp >= 0x10000) {
      out += QChar(static_cast<char16_t>(0xD800 + ((cp - 0x10000) >> 10)));
      out += QChar(static_cast<char16_t>(0xDC00 + ((cp - 0x10000) & 0x3FF)));
    } else {
      out += QChar(static_cast<char16_t>(cp));
    }
    i += static_cast<std::size_t>(n);
  }
  return out;
}

std::string ToOsName(const QString& name) {
  std::string out;
  out.reserve(static_cast<std::size_t>(name.size()));
  for (qsizetype i = 0; i < name.size(); ++i) {
    const char16_t u = name[i].unicode();
    // Pairs are tested before escapes, as the low half of a real pair can look like one: U+1F480
    // is D83D DC80.
    if (u >= 0xD800 && u <= 0xDBFF && i + 1 < name.size()) {
      const char16_t v = name[i + 1].unicode();
      if (v >= 0xDC00 && v <= 0xDFFF) {
        text::AppendUtf8(out, 0x10000 + ((char32_t(u) - 0xD800) << 10) + (v - 0xDC00));
        ++i;
        continue;
      }
    }
    if (u >= kEscape + 0x80 && u <= kEscape + 0xFF) {
      out += static_cast<char>(u - kEscape);
    } else if (u >= 0xD800 && u <= 0xDFFF) {
      text::AppendUtf8(out, 0xFFFD);  // a lone surrogate of no escaped byte
    } else {
      text::AppendUtf8(out, u);
    }
  }
  return out;
}

std::string AbsoluteOsName(const std::string& bytes) {
  if (bytes.empty() || bytes[0] == '/') return bytes;
  std::vector<char> cwd(4096);
  while (!::getcwd(cwd.data(), cwd.size())) {
    // With another error the name is returned as it was, still relative.
    if (errno != ERANGE) return bytes;
    cwd.resize(cwd.size() * 2);
  }
  std::string dir = cwd.data();
  std::string rest = bytes;
  while (rest.rfind("./", 0) == 0) rest.erase(0, 2);
  // In the root directory dir is already "/", so no second slash is added.
  return dir + (dir.size() > 1 ? "/" : "") + rest;
}

}  // namespace platform
