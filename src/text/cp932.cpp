#include "text/cp932.h"
#include "text/bytes.h"

#include <iconv.h>

#include <cstdint>
#include <mutex>
#include <stdexcept>
#include <unordered_map>
#include <vector>

namespace text {

namespace {

constexpr char32_t kRawByteBase = 0xF700;  // U+F700 + byte: a byte that is not CP932
constexpr char32_t kVariationBase = 0xFE00;  // VS1.. marks a non-canonical duplicate code

bool IsLead(unsigned b) { return IsCp932Lead(static_cast<unsigned char>(b)); }

// Decoding and encoding tables, built once from iconv's CP932.
// CP932 holds some characters under more than one code (NEC and IBM
// extensions). The code iconv encodes a character to is canonical and
// decodes to the character alone; every other code decodes to the character
// followed by a variation selector, so that it encodes back to itself.
struct Tables {
  // For each code (single byte b as 0x00bb, double byte as lead<<8|trail):
  // the character, 0 when the code is not valid CP932.
  std::vector<char32_t> decode = std::vector<char32_t>(0x10000, 0);
  std::vector<std::uint8_t> variant = std::vector<std::uint8_t>(0x10000, 0);
  std::unordered_map<std::uint64_t, std::uint16_t> encode;  // (cp << 8 | variant) -> code

  static std::uint64_t Key(char32_t cp, unsigned variant) {
    return (static_cast<std::uint64_t>(cp) << 8) | variant;
  }

  Tables() {
    iconv_t dec = iconv_open("UTF-32LE", "CP932");
    iconv_t enc = iconv_open("CP932", "UTF-32LE");
    if (dec == reinterpret_cast<iconv_t>(-1) || enc == reinterpret_cast<iconv_t>(-1))
      throw std::runtime_error("iconv has no CP932 conversion");
    auto decodeOne = [&](const char* in, std::size_t len) -> char32_t {
      char buf[8];
      char* src = const_cast<char*>(in);
      char* dst = buf;
      std::size_t inLeft = len, outLeft = sizeof buf;
      iconv(dec, nullptr, nullptr, nullptr, nullptr);
      if (iconv(dec, &src, &inLeft, &dst, &outLeft) == static_cast<std::size_t>(-1) || inLeft != 0 ||
          outLeft != 4)
        return 0;
      std::uint32_t cp;
      __builtin_memcpy(&cp, buf, 4);
      return cp;
    };
    auto encodeOne = [&](char32_t cp) -> int {
      char in[4];
      std::uint32_t v = cp;
      __builtin_memcpy(in, &v, 4);
      char out[8];
      char* src = in;
      char* dst = out;
      std::size_t inLeft = 4, outLeft = sizeof out;
      iconv(enc, nullptr, nullptr, nullptr, nullptr);
      if (iconv(enc, &src, &inLeft, &dst, &outLeft) == static_cast<std::size_t>(-1)) return -1;
      std::size_t n = sizeof out - outLeft;
      if (n == 1) return static_cast<unsigned char>(out[0]);
      if (n == 2) return (static_cast<unsigned char>(out[0]) << 8) | static_cast<unsigned char>(out[1]);
      return -1;
    };
    std::vector<std::uint16_t> codes;
    for (unsigned b = 0; b < 0x100; ++b) {
      if (IsLead(b)) continue;
      char c = static_cast<char>(b);
      if (char32_t cp = decodeOne(&c, 1)) {
        decode[b] = cp;
        codes.push_back(static_cast<std::uint16_t>(b));
      }
    }
    for (unsigned lead = 0x81; lead <= 0xFC; ++lead) {
      if (!IsLead(lead)) continue;
      for (unsigned trail = 0x40; trail <= 0xFC; ++trail) {
        if (trail == 0x7F) continue;
        char in[2] = {static_cast<char>(lead), static_cast<char>(trail)};
        if (char32_t cp = decodeOne(in, 2)) {
          decode[lead << 8 | trail] = cp;
          codes.push_back(static_cast<std::uint16_t>(lead << 8 | trail));
        }
      }
    }
    std::unordered_map<char32_t, unsigned> nextVariant;
    for (std::uint16_t code : codes) {
      char32_t cp = decode[code];
      if (encodeOne(cp) == code) {
        encode[Key(cp, 0)] = code;
      } else {
        unsigned& n = nextVariant[cp];
        ++n;
        variant[code] = static_cast<std::uint8_t>(n);
        encode[Key(cp, n)] = code;
      }
    }
    // A character whose canonical code iconv gives but which no code decodes
    // to (none expected) simply stays unencodable.
    iconv_close(dec);
    iconv_close(enc);
  }
};

const Tables& T() {
  static const Tables tables;
  return tables;
}

void PutUtf8(std::string& out, char32_t cp) {
  if (cp < 0x80) {
    out += static_cast<char>(cp);
  } else if (cp < 0x800) {
    out += static_cast<char>(0xC0 | (cp >> 6));
    out += static_cast<char>(0x80 | (cp & 0x3F));
  } else if (cp < 0x10000) {
    out += static_cast<char>(0xE0 | (cp >> 12));
    out += static_cast<char>(0x80 | ((cp >> 6) & 0x3F));
    out += static_cast<char>(0x80 | (cp & 0x3F));
  } else {
    out += static_cast<char>(0xF0 | (cp >> 18));
    out += static_cast<char>(0x80 | ((cp >> 12) & 0x3F));
    out += static_cast<char>(0x80 | ((cp >> 6) & 0x3F));
    out += static_cast<char>(0x80 | (cp & 0x3F));
  }
}

// Next code point of UTF-8 text; 0xFFFFFFFF for a malformed sequence (one byte consumed).
char32_t NextUtf8(std::string_view s, std::size_t& i) {
  unsigned char c = static_cast<unsigned char>(s[i]);
  int n;
  char32_t cp;
  if (c < 0x80) { ++i; return c; }
  if ((c & 0xE0) == 0xC0) { n = 1; cp = c & 0x1F; }
  else if ((c & 0xF0) == 0xE0) { n = 2; cp = c & 0x0F; }
  else if ((c & 0xF8) == 0xF0) { n = 3; cp = c & 0x07; }
  else { ++i; return 0xFFFFFFFF; }
  if (i + n >= s.size()) { ++i; return 0xFFFFFFFF; }
  for (int k = 1; k <= n; ++k) {
    unsigned char d = static_cast<unsigned char>(s[i + k]);
    if ((d & 0xC0) != 0x80) { ++i; return 0xFFFFFFFF; }
    cp = (cp << 6) | (d & 0x3F);
  }
  i += n + 1;
  return cp;
}

// Decodes; strict: fails on any raw byte.
bool Decode(std::string_view in, std::string& out, bool strict) {
  const Tables& t = T();
  out.clear();
  out.reserve(in.size() * 3 / 2);
  for (std::size_t i = 0; i < in.size();) {
    unsigned b = static_cast<unsigned char>(in[i]);
    if (b < 0x80) {  // ASCII is ASCII in CP932 as iconv maps it
      out += static_cast<char>(b);
      ++i;
      continue;
    }
    if (IsLead(b) && i + 1 < in.size()) {
      unsigned code = b << 8 | static_cast<unsigned char>(in[i + 1]);
      if (char32_t cp = t.decode[code]) {
        PutUtf8(out, cp);
        if (unsigned v = t.variant[code]) PutUtf8(out, kVariationBase + v - 1);
        i += 2;
        continue;
      }
    } else if (!IsLead(b)) {
      if (char32_t cp = t.decode[b]) {
        PutUtf8(out, cp);
        if (unsigned v = t.variant[b]) PutUtf8(out, kVariationBase + v - 1);
        ++i;
        continue;
      }
    }
    if (strict) return false;
    PutUtf8(out, kRawByteBase + b);
    ++i;
  }
  return true;
}

bool Encode(std::string_view in, std::string& out, bool strict) {
  const Tables& t = T();
  bool ok = true;
  out.clear();
  out.reserve(in.size());
  for (std::size_t i = 0; i < in.size();) {
    unsigned char c = static_cast<unsigned char>(in[i]);
    if (c < 0x80) {
      out += static_cast<char>(c);
      ++i;
      continue;
    }
    char32_t cp = NextUtf8(in, i);
    unsigned variant = 0;
    if (i < in.size()) {
      std::size_t j = i;
      char32_t next = NextUtf8(in, j);
      if (next >= kVariationBase && next < kVariationBase + 16) {
        variant = next - kVariationBase + 1;
        if (t.encode.count(Tables::Key(cp, variant))) i = j;
        else variant = 0;
      }
    }
    if (!strict && cp >= kRawByteBase && cp < kRawByteBase + 0x100) {
      out += static_cast<char>(cp - kRawByteBase);
      continue;
    }
    auto it = t.encode.find(Tables::Key(cp, variant));
    if (it == t.encode.end()) {
      if (strict) return false;
      ok = false;
      out += '?';
      continue;
    }
    if (it->second > 0xFF) out += static_cast<char>(it->second >> 8);
    out += static_cast<char>(it->second & 0xFF);
  }
  return ok;
}

// Each code's UTF-8 bytes (at most 3, in the low bytes of one word, first
// byte lowest) with their count in the top byte; 0 for a code the fast path
// leaves to Decode (not CP932, or a duplicate code that carries a variation
// selector).
struct Utf8Table {
  std::vector<std::uint32_t> entry = std::vector<std::uint32_t>(0x10000, 0);
  Utf8Table() {
    const Tables& t = T();
    for (unsigned code = 0; code < 0x10000; ++code) {
      const char32_t cp = t.decode[code];
      if (!cp || t.variant[code] || cp >= 0x10000) continue;
      std::string u;
      PutUtf8(u, cp);
      std::uint32_t w = static_cast<std::uint32_t>(u.size()) << 24;
      for (std::size_t k = 0; k < u.size(); ++k) w |= std::uint32_t{static_cast<unsigned char>(u[k])} << (8 * k);
      entry[code] = w;
    }
  }
};

const Utf8Table& U8() {
  static const Utf8Table table;
  return table;
}

}  // namespace

namespace {

// kLineText: an LF byte comes out as U+F700 + 0x0A and counts as kept.
template <bool kLineText>
char* WriteUtf8(char* p, std::string_view in, std::size_t& raw) {
  static const std::uint32_t* const table = U8().entry.data();
  const auto* s = reinterpret_cast<const unsigned char*>(in.data());
  const std::size_t n = in.size();
  std::size_t i = 0;
  while (i < n) {
    if (i + 8 <= n) {
      std::uint64_t w;
      __builtin_memcpy(&w, s + i, 8);
      bool plain = (w & 0x8080808080808080ULL) == 0;  // eight ASCII bytes
      if (kLineText && plain) {
        const std::uint64_t x = w ^ 0x0A0A0A0A0A0A0A0AULL;  // a zero byte where an LF was
        plain = ((x - 0x0101010101010101ULL) & ~x & 0x8080808080808080ULL) == 0;
      }
      if (plain) {
        __builtin_memcpy(p, &w, 8);
        p += 8;
        i += 8;
        continue;
      }
    }
    const unsigned b = s[i];
    if (b < 0x80) {
      if (kLineText && b == 0x0A) {
        __builtin_memcpy(p, "\xEF\x9C\x8A", 3);
        p += 3;
        ++raw;
      } else {
        *p++ = static_cast<char>(b);
      }
      ++i;
      continue;
    }
    // Two double-byte characters at a time while they come in a row, the
    // bulk of Japanese text.
    bool pairs = false;
    while (i + 4 <= n) {
      std::uint32_t w;
      __builtin_memcpy(&w, s + i, 4);
      if (!IsLead(w & 0xFF) || !IsLead((w >> 16) & 0xFF)) break;
      const std::uint32_t e0 = table[(w & 0xFF) << 8 | ((w >> 8) & 0xFF)];
      const std::uint32_t e1 = table[((w >> 16) & 0xFF) << 8 | (w >> 24)];
      if (!e0 || !e1) break;
      __builtin_memcpy(p, &e0, 4);
      p += e0 >> 24;
      __builtin_memcpy(p, &e1, 4);
      p += e1 >> 24;
      i += 4;
      pairs = true;
    }
    if (pairs) continue;
    unsigned code = b;
    std::size_t len = 1;
    if (IsLead(b) && i + 1 < n) {
      code = b << 8 | s[i + 1];
      len = 2;
    }
    if (const std::uint32_t e = table[code]) {
      __builtin_memcpy(p, &e, 4);  // the count byte is overwritten by what follows
      p += e >> 24;
      i += len;
      continue;
    }
    // The rare cases (a stray byte, a duplicate code) the slow way, one
    // character at a time, exactly as Decode does them.
    std::string piece;
    if (!Decode(in.substr(i, len), piece, true)) {
      len = 1;
      Decode(in.substr(i, 1), piece, false);
      raw += 1;
    }
    __builtin_memcpy(p, piece.data(), piece.size());
    p += piece.size();
    i += len;
  }
  return p;
}

}  // namespace

char* WriteCp932AsUtf8(char* dst, std::string_view in, std::size_t& raw) { return WriteUtf8<false>(dst, in, raw); }
char* WriteCp932LineAsUtf8(char* dst, std::string_view in, std::size_t& raw) { return WriteUtf8<true>(dst, in, raw); }

std::size_t AppendCp932AsUtf8(std::string& out, std::string_view in) {
  const std::size_t start = out.size();
  out.resize(start + in.size() * 3 + 8);
  std::size_t raw = 0;
  char* end = WriteCp932AsUtf8(out.data() + start, in, raw);
  out.resize(static_cast<std::size_t>(end - out.data()));
  return raw;
}

std::string Cp932ToUtf8(std::string_view cp932) {
  std::string out;
  Decode(cp932, out, false);
  return out;
}

std::string Utf8ToCp932(std::string_view utf8, bool* ok) {
  std::string out;
  bool good = Encode(utf8, out, false);
  if (ok) *ok = good;
  return out;
}

bool Cp932ToUtf8Strict(std::string_view cp932, std::string& out) { return Decode(cp932, out, true); }
bool Utf8ToCp932Strict(std::string_view utf8, std::string& out) { return Encode(utf8, out, true); }

std::string L(std::string_view utf8) {
  std::string out;
  if (!Encode(utf8, out, true)) throw std::logic_error("program text not representable in CP932");
  return out;
}

void AppendUtf8(std::string& out, char32_t cp) { PutUtf8(out, cp); }

}  // namespace text
