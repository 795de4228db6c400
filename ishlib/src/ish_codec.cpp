#include "ish_codec.h"

#include <array>
#include <cstring>

namespace ish {

namespace {

constexpr std::uint8_t kNone = 0xFF;

// A character set: the characters in index order, and its reverse table
// (character -> index, kNone for a character outside the set).
struct CharSet {
  std::array<std::uint8_t, 256> chars{};
  std::array<std::uint8_t, 256> index{};
  int size = 0;
  constexpr CharSet() { index.fill(kNone); }
  constexpr void Add(int c) {
    chars[static_cast<std::size_t>(size)] = static_cast<std::uint8_t>(c);
    if (index[static_cast<std::size_t>(c)] == kNone) index[static_cast<std::size_t>(c)] = static_cast<std::uint8_t>(size);
    ++size;
  }
  constexpr void Range(int from, int to) {
    for (int c = from; c <= to; ++c) Add(c);
  }
  constexpr void RangeExcept(int from, int to, std::initializer_list<int> except) {
    for (int c = from; c <= to; ++c) {
      bool skip = false;
      for (int e : except) skip = skip || e == c;
      if (!skip) Add(c);
    }
  }
};

constexpr CharSet MakeA91() {
  CharSet s;
  s.RangeExcept(0x21, 0x7E, {0x23, 0x2E, 0x60});
  return s;
}

constexpr CharSet MakeK128() {
  CharSet s;
  for (int c : {0x23, 0x25, 0x26, 0x27, 0x29, 0x2B, 0x2C, 0x3F, 0x2F, 0x32}) s.Add(c);
  s.Range(0x34, 0x3E);
  s.Range(0x41, 0x49);
  for (int c : {0x4B, 0x4C, 0x4E, 0x4F, 0x52}) s.Add(c);
  s.Range(0x54, 0x5E);
  s.Range(0x61, 0x6E);
  s.Range(0x70, 0x76);
  for (int c : {0x78, 0x79, 0x7A, 0x7C}) s.Add(c);
  s.RangeExcept(0xA1, 0xDE, {0xAD, 0xB3, 0xBF, 0xCD, 0xD3});
  return s;
}

constexpr CharSet MakeLead() {
  CharSet s;
  s.Range(0x89, 0x97);
  s.Range(0x99, 0x9F);
  s.Range(0xE0, 0xE9);
  return s;
}

constexpr CharSet MakeS1() {
  CharSet s;
  s.RangeExcept(0x40, 0x7E, {0x60});
  s.Range(0x27, 0x2F);
  s.Range(0x89, 0x97);
  s.Add(0x30);  // stands in for 0x98
  s.Range(0x99, 0x9F);
  s.Range(0xA1, 0xE9);
  s.Range(0x31, 0x3F);
  return s;
}

constexpr CharSet MakeS2() {
  CharSet s;
  s.RangeExcept(0x40, 0xF8, {0x60, 0x7F, 0xA0});
  return s;
}

constexpr CharSet MakeA123() {
  CharSet s = MakeA91();
  CharSet lead = MakeLead();
  for (int i = 0; i < lead.size; ++i) s.Add(lead.chars[static_cast<std::size_t>(i)]);
  return s;
}

constexpr CharSet kA91 = MakeA91();
constexpr CharSet kK128 = MakeK128();
constexpr CharSet kLead = MakeLead();
constexpr CharSet kS1 = MakeS1();
constexpr CharSet kS2 = MakeS2();
constexpr CharSet kA123 = MakeA123();
static_assert(kA91.size == 91 && kK128.size == 128 && kLead.size == 32);
static_assert(kS1.size == 182 && kS2.size == 182 && kA123.size == 123);

// Whether a shift_jis line character makes the next one come from S2.
constexpr bool IsSjisLead(std::uint8_t c) { return (c >= 0x80 && c <= 0x9F) || (c >= 0xE0 && c <= 0xE9); }

// One shift_jis line character: by the state (after a lead byte or not) and
// the character, its index (0xFF: none) in S1 or S2 and, in bit 8, whether
// the next one comes from S2.
constexpr std::array<std::uint16_t, 512> MakeSjisStep() {
  std::array<std::uint16_t, 512> t{};
  for (unsigned c = 0; c < 256; ++c) {
    auto ch = static_cast<std::uint8_t>(c);
    t[c] = static_cast<std::uint16_t>(kS1.index[c] | (IsSjisLead(ch) ? 0x100 : 0));
    t[256 + c] = kS2.index[c];
  }
  return t;
}
constexpr auto kSjisStep = MakeSjisStep();

// Tables for eight bytes at a time: t[k][x] is the CRC of byte x followed
// by k zero bytes.
constexpr std::array<std::array<std::uint16_t, 256>, 8> MakeCrc16Tables() {
  std::array<std::array<std::uint16_t, 256>, 8> t{};
  for (unsigned i = 0; i < 256; ++i) {
    unsigned c = i << 8;
    for (int b = 0; b < 8; ++b) c = (c & 0x8000) ? (c << 1) ^ 0x1021 : c << 1;
    t[0][i] = static_cast<std::uint16_t>(c);
  }
  for (unsigned i = 0; i < 256; ++i)
    for (int k = 1; k < 8; ++k)
      t[k][i] = static_cast<std::uint16_t>((t[k - 1][i] << 8) ^ t[0][t[k - 1][i] >> 8]);
  return t;
}
constexpr auto kCrc16Tables = MakeCrc16Tables();

constexpr std::array<std::array<std::uint32_t, 256>, 8> MakeCrc32Tables() {
  std::array<std::array<std::uint32_t, 256>, 8> t{};
  for (std::uint32_t i = 0; i < 256; ++i) {
    std::uint32_t c = i;
    for (int b = 0; b < 8; ++b) c = (c & 1) ? (c >> 1) ^ 0xEDB88320u : c >> 1;
    t[0][i] = c;
  }
  for (std::uint32_t i = 0; i < 256; ++i)
    for (int k = 1; k < 8; ++k) t[k][i] = (t[k - 1][i] >> 8) ^ t[0][t[k - 1][i] & 0xFF];
  return t;
}
constexpr auto kCrc32Tables = MakeCrc32Tables();

// Adds a value of n bits above the `have` bits in acc, writing each full
// 32 bits out.
inline void PutBits(std::uint64_t& acc, int& have, std::uint8_t*& out, unsigned v, int n) {
  acc |= static_cast<std::uint64_t>(v) << have;
  have += n;
  if (have >= 32) {
    std::uint32_t w = static_cast<std::uint32_t>(acc);
    std::memcpy(out, &w, 4);
    out += 4;
    acc >>= 32;
    have -= 32;
  }
}

// Collects values of n bits, lowest bit first, 32 bits at a time into a
// buffer with room beyond the row; Finish copies the row out.
struct BitSink {
  std::uint8_t buf[kMaxRow + 16];
  std::uint8_t* out = buf;
  std::uint64_t acc = 0;
  int bits = 0;
  void Put(unsigned v, int n) { PutBits(acc, bits, out, v, n); }
  bool Finish(std::uint8_t* row, int len) {
    std::memcpy(out, &acc, 8);
    if ((out - buf) * 8 + bits < len * 8) return false;
    std::memcpy(row, buf, static_cast<std::size_t>(len));
    return true;
  }
};

// Takes values of n bits, lowest bit first, from the row's bytes (zero past
// its end).
struct BitSource {
  const std::uint8_t* in;
  int left;
  std::uint64_t acc = 0;
  int bits = 0;
  unsigned Get(int n) {
    while (bits < n) {
      std::uint64_t b = left > 0 ? *in++ : 0;
      if (left > 0) --left;
      acc |= b << bits;
      bits += 8;
    }
    unsigned v = static_cast<unsigned>(acc & ((1u << n) - 1));
    acc >>= n;
    bits -= n;
    return v;
  }
};

// Two characters at a time: the value of every pair of characters, kBad
// when either is not of the set (or the value does not fit its bits).
constexpr std::uint16_t kBad = 0xFFFF;
constexpr std::uint16_t kThird = 0x4000;

struct PairTables {
  std::array<std::uint16_t, 65536> jis7{};  // A91 pair, 13 bits
  std::array<std::uint16_t, 65536> jis8{};  // two K128 characters, 7 bits each
  // non-kana: a 14-bit value, with kThird when a third character follows
  std::array<std::uint16_t, 65536> nonKana{};
  PairTables() {
    for (unsigned a = 0; a < 256; ++a)
      for (unsigned b = 0; b < 256; ++b) {
        unsigned i = a | b << 8;
        unsigned hi = kA91.index[a], lo = kA91.index[b];
        jis7[i] = hi < 91 && lo < 91 && hi * 91 + lo < (1u << 13) ? static_cast<std::uint16_t>(hi * 91 + lo) : kBad;
        unsigned k0 = kK128.index[a], k1 = kK128.index[b];
        jis8[i] = k0 < 128 && k1 < 128 ? static_cast<std::uint16_t>(k0 | k1 << 7) : kBad;
        unsigned li = kLead.index[a], s2 = kS2.index[b], a123 = kA123.index[b];
        unsigned v = li != kNone ? (s2 < 182 ? 11193 + li * 182 + s2 : kBad)
                                 : (hi < 91 && a123 < 123 ? hi * 123 + a123 : kBad);
        nonKana[i] = v < (1u << 14) ? static_cast<std::uint16_t>(v | (li == kNone && a123 >= 91 ? kThird : 0)) : kBad;
      }
  }
};
const PairTables& Pairs() {
  static const PairTables t;
  return t;
}

inline unsigned Pair(const std::array<std::uint16_t, 65536>& t, const std::uint8_t* c) { return t[c[0] | c[1] << 8]; }

// Packs the values of pairs of characters, Bits each. False on a bad pair.
template <int Bits>
bool PackPairs(const std::array<std::uint16_t, 65536>& t, const std::uint8_t* c, int pairs, BitSink& s) {
  // Kept in registers over the loop (stores through out could alias s).
  std::uint64_t acc = s.acc;
  int have = s.bits;
  std::uint8_t* out = s.out;
  unsigned bad = 0;  // a bad pair has bit 15 set, no value has
  for (int i = 0; i < pairs; ++i, c += 2) {
    unsigned v = Pair(t, c);
    bad |= v;
    PutBits(acc, have, out, v, Bits);
  }
  s.acc = acc;
  s.bits = have;
  s.out = out;
  return (bad & 0x8000) == 0;
}

bool DecodeJis7(const std::uint8_t* c, std::uint8_t* row) {
  BitSink s;
  for (int i = 0; i < 4; ++i) {
    unsigned v = kA91.index[c[i]];
    if (v >= 64) return false;
    s.Put(v, 6);
  }
  return PackPairs<13>(Pairs().jis7, c + 4, 37, s) && s.Finish(row, 63);
}

bool DecodeJis8(const std::uint8_t* c, std::uint8_t* row) {
  BitSink s;
  unsigned last = kK128.index[c[78]];
  if (last >= 128 || !PackPairs<14>(Pairs().jis8, c, 39, s)) return false;
  s.Put(last, 7);
  return s.Finish(row, 69);
}

bool DecodeSjis(const std::uint8_t* c, std::uint8_t* row) {
  BitSink s;
  unsigned first = kK128.index[c[0]];
  if (first >= 128) return false;
  s.Put(first, 7);
  unsigned lead = 0;
  auto next = [&](std::uint8_t ch) -> unsigned {
    unsigned e = kSjisStep[lead << 8 | ch];
    lead = e >> 8;
    return e & 0xFF;
  };
  for (int i = 1; i < 77; i += 2) {
    unsigned hi = next(c[i]);
    unsigned lo = next(c[i + 1]);
    if (hi >= 182 || lo >= 182) return false;
    unsigned v = hi * 182 + lo;
    if (v >= (1u << 15)) return false;
    s.Put(v, 15);
  }
  unsigned last;
  if (lead) {
    last = kS2.index[c[77]];
  } else {
    std::uint8_t ch = c[77];
    if (ch >= 0xC9 && ch <= 0xDF) ch = static_cast<std::uint8_t>(ch - 0x40);
    last = kS1.index[ch];
  }
  if (last >= 128) return false;
  s.Put(last, 7);
  return s.Finish(row, 73);
}

bool DecodeNonKana(const std::uint8_t* c, std::uint8_t* row) {
  BitSink s;
  unsigned first = kA91.index[c[0]];
  if (first >= 91) return false;
  s.Put(first, 8);
  int used = 0;  // characters used after the first
  const std::uint8_t* p = c + 1;
  const auto& t = Pairs().nonKana;
  unsigned bad = 0;
  while (used <= 75) {
    unsigned e = Pair(t, p + used);
    bad |= e;
    s.Put(e & 0x3FFF, 14);
    used += 2;
    if (e & kThird) {
      unsigned x = kS2.index[p[used]];
      if (x >= 128) return false;
      s.Put(x, 7);
      used += 1;
    }
  }
  if (bad & 0x8000) return false;
  if (used == 76) {
    unsigned hi = kA91.index[p[76]], lo = kA91.index[p[77]];
    if (hi >= 91 || lo >= 91) return false;
    unsigned v = hi * 91 + lo;
    if (v >= (1u << 13)) return false;
    s.Put(v, 13);
  } else if (used == 77) {
    unsigned v = kA91.index[p[77]];
    if (v >= 64) return false;
    s.Put(v, 6);
  }
  return s.Finish(row, 69);
}

}  // namespace

int RowLength(int type) {
  switch (type) {
    case kJis7: return 63;
    case kJis8: return 69;
    case kSjis: return 73;
    case kNonKana: return 69;
    default: return 0;
  }
}

int LineChars(int type) { return (type == kJis8 || type == kNonKana) ? 79 : 78; }

std::uint16_t Crc16(const std::uint8_t* p, std::size_t n, std::uint16_t crc) {
  const auto& t = kCrc16Tables;
  while (n >= 8) {
    crc = static_cast<std::uint16_t>(t[7][p[0] ^ (crc >> 8)] ^ t[6][p[1] ^ (crc & 0xFF)] ^ t[5][p[2]] ^ t[4][p[3]] ^
                                     t[3][p[4]] ^ t[2][p[5]] ^ t[1][p[6]] ^ t[0][p[7]]);
    p += 8;
    n -= 8;
  }
  if (n >= 4) {
    crc = static_cast<std::uint16_t>(t[3][p[0] ^ (crc >> 8)] ^ t[2][p[1] ^ (crc & 0xFF)] ^ t[1][p[2]] ^ t[0][p[3]]);
    p += 4;
    n -= 4;
  }
  if (n >= 2) {
    crc = static_cast<std::uint16_t>(t[1][p[0] ^ (crc >> 8)] ^ t[0][p[1] ^ (crc & 0xFF)]);
    p += 2;
    n -= 2;
  }
  if (n) crc = static_cast<std::uint16_t>((crc << 8) ^ t[0][((crc >> 8) ^ *p) & 0xFF]);
  return crc;
}

std::uint32_t Crc32(std::uint32_t crc, const std::uint8_t* p, std::size_t n) {
  crc = ~crc;
  const auto& t = kCrc32Tables;
  while (n >= 8) {
    std::uint32_t w = crc ^ (static_cast<std::uint32_t>(p[0]) | static_cast<std::uint32_t>(p[1]) << 8 |
                             static_cast<std::uint32_t>(p[2]) << 16 | static_cast<std::uint32_t>(p[3]) << 24);
    crc = t[7][w & 0xFF] ^ t[6][(w >> 8) & 0xFF] ^ t[5][(w >> 16) & 0xFF] ^ t[4][w >> 24] ^ t[3][p[4]] ^ t[2][p[5]] ^
          t[1][p[6]] ^ t[0][p[7]];
    p += 8;
    n -= 8;
  }
  while (n--) crc = (crc >> 8) ^ kCrc32Tables[0][(crc ^ *p++) & 0xFF];
  return ~crc;
}

bool RowCrcOk(const std::uint8_t* row, int len) {
  return Crc16(row, static_cast<std::size_t>(len)) == kRowResidue;
}

bool DecodeLine(int type, const std::uint8_t* chars, std::size_t n, std::uint8_t* row) {
  if (n < static_cast<std::size_t>(LineChars(type))) return false;
  switch (type) {
    case kJis7: return DecodeJis7(chars, row);
    case kJis8: return DecodeJis8(chars, row);
    case kSjis: return DecodeSjis(chars, row);
    case kNonKana: return DecodeNonKana(chars, row);
    default: return false;
  }
}

int EncodeLine(int type, const std::uint8_t* row, std::uint8_t* chars) {
  BitSource src{row, RowLength(type)};
  if (type == kJis7) {
    for (int i = 0; i < 4; ++i) chars[i] = kA91.chars[src.Get(6)];
    for (int i = 4; i < 78; i += 2) {
      unsigned v = src.Get(13);
      chars[i] = kA91.chars[v / 91];
      chars[i + 1] = kA91.chars[v % 91];
    }
    return 78;
  }
  if (type == kJis8) {
    for (int i = 0; i < 79; ++i) chars[i] = kK128.chars[src.Get(7)];
    return 79;
  }
  if (type == kSjis) {
    chars[0] = kK128.chars[src.Get(7)];
    bool lead = false;  // the character before was a lead byte
    auto put = [&](int at, unsigned v) {
      std::uint8_t c = lead ? kS2.chars[v] : kS1.chars[v];
      lead = !lead && IsSjisLead(c);
      chars[at] = c;
    };
    for (int i = 1; i < 77; i += 2) {
      unsigned v = src.Get(15);
      put(i, v / 182);
      put(i + 1, v % 182);
    }
    unsigned v = src.Get(7);
    if (lead) {
      chars[77] = kS2.chars[v];
    } else {
      std::uint8_t c = kS1.chars[v];
      chars[77] = IsSjisLead(c) ? static_cast<std::uint8_t>(c + 0x40) : c;
    }
    return 78;
  }
  if (type == kNonKana) {
    chars[0] = kA91.chars[src.Get(8)];
    int used = 0;
    std::uint8_t* p = chars + 1;
    while (used <= 75) {
      unsigned v = src.Get(14);
      if (v < 91 * 123) {
        p[used] = kA91.chars[v / 123];
        p[used + 1] = kA123.chars[v % 123];
        used += 2;
        if (v % 123 >= 91) p[used++] = kS2.chars[src.Get(7)];
      } else {
        v -= 91 * 123;
        p[used] = kLead.chars[v / 182];
        p[used + 1] = kS2.chars[v % 182];
        used += 2;
      }
    }
    if (used == 76) {
      unsigned v = src.Get(13);
      p[76] = kA91.chars[v / 91];
      p[77] = kA91.chars[v % 91];
    } else if (used == 77) {
      p[77] = kA91.chars[src.Get(6)];
    }
    return 79;
  }
  return 0;
}

}  // namespace ish
