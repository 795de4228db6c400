#include "ish_codec.h"

#include <zlib.h>
#if defined(__x86_64__)
#include <immintrin.h>
#endif

#include <algorithm>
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


// Tables for sixteen bytes at a time: t[k][x] is the CRC of byte x
// followed by k zero bytes.
constexpr std::array<std::array<std::uint16_t, 256>, 16> MakeCrc16Tables() {
  std::array<std::array<std::uint16_t, 256>, 16> t{};
  for (unsigned i = 0; i < 256; ++i) {
    unsigned c = i << 8;
    for (int b = 0; b < 8; ++b) c = (c & 0x8000) ? (c << 1) ^ 0x1021 : c << 1;
    t[0][i] = static_cast<std::uint16_t>(c);
  }
  for (unsigned i = 0; i < 256; ++i)
    for (int k = 1; k < 16; ++k)
      t[k][i] = static_cast<std::uint16_t>((t[k - 1][i] << 8) ^ t[0][t[k - 1][i] >> 8]);
  return t;
}
constexpr auto kCrc16Tables = MakeCrc16Tables();


// Collects values of n bits, lowest bit first, at given bit offsets of
// the row (offsets known when the code is compiled for the fixed layouts,
// so that no value waits for the one before it).
struct BitRow {
  std::uint64_t w[11] = {};
  // v must hold no bits above n (a bad line may break that; it is thrown
  // away).
  inline void Put(unsigned bit, std::uint64_t v) {
    w[bit >> 6] |= v << (bit & 63);
    w[(bit >> 6) + 1] |= v >> 1 >> (63 - (bit & 63));
  }
  void To(std::uint8_t* row, int len) const { std::memcpy(row, w, static_cast<std::size_t>(len)); }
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

bool DecodeJis7(const std::uint8_t* c, std::uint8_t* row) {
  BitRow b;
  unsigned bad = 0;  // a bad character has bit 15 (pairs) or bit 6 and up (singles)
  for (int i = 0; i < 4; ++i) {
    unsigned v = kA91.index[c[i]];
    bad |= v << 9;  // 64 and above: not a 6-bit value
    b.Put(static_cast<unsigned>(6 * i), v & 63);
  }
  const auto& t = Pairs().jis7;
#pragma GCC unroll 37
  for (int i = 0; i < 37; ++i) {
    unsigned v = Pair(t, c + 4 + 2 * i);
    bad |= v;
    b.Put(static_cast<unsigned>(24 + 13 * i), v);
  }
  if (bad & 0x8000) return false;
  b.To(row, 63);
  return true;
}

bool DecodeJis8(const std::uint8_t* c, std::uint8_t* row) {
  BitRow b;
  const auto& t = Pairs().jis8;
  unsigned bad = 0;
#pragma GCC unroll 39
  for (int i = 0; i < 39; ++i) {
    unsigned v = Pair(t, c + 2 * i);
    bad |= v;
    b.Put(static_cast<unsigned>(14 * i), v);
  }
  unsigned last = kK128.index[c[78]];
  if ((bad & 0x8000) || last >= 128) return false;
  b.Put(546, last);
  b.To(row, 69);
  return true;
}

// A shift_jis line character: its index in S1 (bits 0-7) and in S2 (bits
// 8-15), and in bit 16 whether it is a lead byte.
constexpr std::array<std::uint32_t, 256> MakeSjisChars() {
  std::array<std::uint32_t, 256> t{};
  for (unsigned c = 0; c < 256; ++c)
    t[c] = kS1.index[c] | static_cast<std::uint32_t>(kS2.index[c]) << 8 |
           (IsSjisLead(static_cast<std::uint8_t>(c)) ? 1u << 16 : 0u);
  return t;
}
constexpr auto kSjisChars = MakeSjisChars();

bool DecodeSjis(const std::uint8_t* c, std::uint8_t* row) {
  BitRow b;
  unsigned first = kK128.index[c[0]];
  if (first >= 128) return false;
  b.Put(0, first);
  // Which set each character is read from: S2 right after a lead byte
  // read from S1 (a short chain of its own), else S1.
  unsigned lead = 0, bad = 0, badValue = 0;
  auto index = [&](std::uint8_t ch) {
    std::uint32_t e = kSjisChars[ch];
    unsigned i = (e >> (lead << 3)) & 0xFF;
    lead = (e >> 16) & ~lead & 1;
    bad |= i + 74;  // 182 and above reach bit 8
    return i;
  };
#pragma GCC unroll 38
  for (int i = 0; i < 38; ++i) {
    unsigned hi = index(c[1 + 2 * i]);
    unsigned lo = index(c[2 + 2 * i]);
    unsigned v = hi * 182 + lo;
    badValue |= v;
    b.Put(static_cast<unsigned>(7 + 15 * i), v & 0x7FFF);
  }
  if ((bad & 0x100) || (badValue & ~0x7FFFu)) return false;
  unsigned last;
  if (lead) {
    last = kS2.index[c[77]];
  } else {
    std::uint8_t ch = c[77];
    if (ch >= 0xC9 && ch <= 0xDF) ch = static_cast<std::uint8_t>(ch - 0x40);
    last = kS1.index[ch];
  }
  if (last >= 128) return false;
  b.Put(577, last);
  b.To(row, 73);
  return true;
}


// Eight values of 7 bits (one a byte) as 56 bits, lowest first.
inline std::uint64_t Pack7(std::uint64_t v) {
  v &= 0x7F7F7F7F7F7F7F7Full;
  v = (v & 0x00FF00FF00FF00FFull) | ((v & 0xFF00FF00FF00FF00ull) >> 1);
  v = (v & 0x0000FFFF0000FFFFull) | ((v & 0xFFFF0000FFFF0000ull) >> 2);
  return (v & 0xFFFFFFFFull) | ((v >> 32) << 28);
}

// For each character p[i] (i < 78) of a non-kana line: 1 when a token
// starting there is three characters long (p[i] is not in LEAD and p[i+1]
// is), else 0.
inline void ThirdFlags(const std::uint8_t* p, std::uint8_t* third) {
#if defined(__x86_64__)
  alignas(16) std::uint8_t buf[96] = {};
  std::memcpy(buf, p, 78);
  alignas(16) std::uint8_t lead[96] = {};
  const __m128i from1 = _mm_set1_epi8(static_cast<char>(0x89)), span1 = _mm_set1_epi8(0x16);
  const __m128i hole = _mm_set1_epi8(static_cast<char>(0x98));
  const __m128i from2 = _mm_set1_epi8(static_cast<char>(0xE0)), span2 = _mm_set1_epi8(9);
  for (int k = 0; k < 5; ++k) {
    __m128i x = _mm_load_si128(reinterpret_cast<const __m128i*>(buf + 16 * k));
    __m128i d1 = _mm_sub_epi8(x, from1), d2 = _mm_sub_epi8(x, from2);
    __m128i in1 = _mm_andnot_si128(_mm_cmpeq_epi8(x, hole), _mm_cmpeq_epi8(_mm_min_epu8(d1, span1), d1));
    __m128i in2 = _mm_cmpeq_epi8(_mm_min_epu8(d2, span2), d2);
    _mm_store_si128(reinterpret_cast<__m128i*>(lead + 16 * k), _mm_or_si128(in1, in2));
  }
  const __m128i one = _mm_set1_epi8(1);
  for (int k = 0; k < 5; ++k) {
    __m128i here = _mm_load_si128(reinterpret_cast<const __m128i*>(lead + 16 * k));
    __m128i next = _mm_loadu_si128(reinterpret_cast<const __m128i*>(lead + 16 * k + 1));
    _mm_storeu_si128(reinterpret_cast<__m128i*>(third + 16 * k), _mm_and_si128(_mm_andnot_si128(here, next), one));
  }
#else
  for (int i = 0; i < 78; ++i)
    third[i] = kLead.index[p[i]] == kNone && i + 1 < 78 && kLead.index[p[i + 1]] != kNone;
  third[78] = third[79] = 0;
#endif
}

bool DecodeNonKana(const std::uint8_t* c, std::uint8_t* row) {
  unsigned first = kA91.index[c[0]];
  if (first >= 91) return false;
  const std::uint8_t* p = c + 1;
  // The token lengths follow from the LEAD characters alone (three
  // characters where a non-LEAD one is followed by a LEAD one), found for
  // every character before the values, so that no length waits for them.
  alignas(16) std::uint8_t thirds[80];
  ThirdFlags(p, thirds);
  const auto& t = Pairs().nonKana;
  // A token of two characters gives 14 bits, of three 21: 7 bits for each
  // of its characters, so the bits of character i are at 8 + 7 i whatever
  // the lengths before it. Each token puts its groups of 7 bits (one a
  // byte) where its characters stand; they are packed at fixed places.
  alignas(16) std::uint8_t units[88];
  unsigned bad = 0, badThird = 0;
  int used = 0;  // characters used after the first
  while (used <= 75) {
    const unsigned third = thirds[used];
    const unsigned e = Pair(t, p + used);
    const unsigned x = kS2.index[p[used + 2]] & (0u - third);
    bad |= e;
    badThird |= x;
    units[used] = static_cast<std::uint8_t>(e & 0x7F);
    units[used + 1] = static_cast<std::uint8_t>((e >> 7) & 0x7F);
    units[used + 2] = static_cast<std::uint8_t>(x);
    used += 2 + static_cast<int>(third);
  }
  if ((bad & 0x8000) || badThird >= 128) return false;
  // The characters after the last token: 13 bits from two, 6 from one.
  std::uint64_t tail = 0;
  if (used == 76) {
    unsigned hi = kA91.index[p[76]], lo = kA91.index[p[77]];
    if (hi >= 91 || lo >= 91) return false;
    tail = hi * 91 + lo;
    if (tail >= (1u << 13)) return false;
  } else if (used == 77) {
    tail = kA91.index[p[77]];
    if (tail >= 64) return false;
  }
  std::memset(units + used, 0, 8);  // 76..78: zero up to 80 (the groups read 80)
  std::uint8_t buf[8 + 70 + 8] = {};
  buf[0] = static_cast<std::uint8_t>(first);
  for (int g = 0; g < 10; ++g) {
    std::uint64_t v;
    std::memcpy(&v, units + 8 * g, 8);
    v = Pack7(v);
    std::memcpy(buf + 1 + 7 * g, &v, 8);
  }
  // The tail's bits at 8 + 7 used (bit 540 or 547, in bytes 67 and 68).
  const unsigned at = 8 + 7 * static_cast<unsigned>(used);
  std::uint64_t word;
  std::memcpy(&word, buf + (at >> 3), 8);
  word |= tail << (at & 7);
  std::memcpy(buf + (at >> 3), &word, 8);
  std::memcpy(row, buf, 69);
  return true;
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

namespace {
std::uint16_t Crc16Table(const std::uint8_t* p, std::size_t n, std::uint16_t crc) {
  const auto& t = kCrc16Tables;
  // The register waits only for the first two lookups of each sixteen
  // bytes; the other fourteen go alongside.
  while (n >= 16) {
    crc = static_cast<std::uint16_t>(t[15][p[0] ^ (crc >> 8)] ^ t[14][p[1] ^ (crc & 0xFF)] ^ t[13][p[2]] ^
                                     t[12][p[3]] ^ t[11][p[4]] ^ t[10][p[5]] ^ t[9][p[6]] ^ t[8][p[7]] ^
                                     t[7][p[8]] ^ t[6][p[9]] ^ t[5][p[10]] ^ t[4][p[11]] ^ t[3][p[12]] ^
                                     t[2][p[13]] ^ t[1][p[14]] ^ t[0][p[15]]);
    p += 16;
    n -= 16;
  }
  if (n >= 8) {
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
}  // namespace


#if defined(__x86_64__)
namespace {

#define PELTO_FOLD __attribute__((target("pclmul,sse4.1,ssse3")))
PELTO_FOLD inline __m128i Load16(const std::uint8_t* q) { return _mm_loadu_si128(reinterpret_cast<const __m128i*>(q)); }
PELTO_FOLD inline __m128i Fold16(__m128i x, __m128i k, __m128i next) {
  return _mm_xor_si128(_mm_xor_si128(_mm_clmulepi64_si128(x, k, 0x11), _mm_clmulepi64_si128(x, k, 0x00)), next);
}

// Folds n >= 64 bytes (a multiple of 16) into one block: four lanes 64
// bytes apart with the constants k4, then one lane with k1. x1..x4 hold
// the first 64 bytes (as load gives them).
template <typename Load>
PELTO_FOLD __m128i FoldRun(__m128i x1, __m128i x2, __m128i x3, __m128i x4, const std::uint8_t* p, std::size_t n,
                           __m128i k4, __m128i k1, Load load) {
  p += 64;
  n -= 64;
  while (n >= 64) {
    x1 = Fold16(x1, k4, load(p));
    x2 = Fold16(x2, k4, load(p + 16));
    x3 = Fold16(x3, k4, load(p + 32));
    x4 = Fold16(x4, k4, load(p + 48));
    p += 64;
    n -= 64;
  }
  x1 = Fold16(x1, k1, x2);
  x1 = Fold16(x1, k1, x3);
  x1 = Fold16(x1, k1, x4);
  for (; n >= 16; p += 16, n -= 16) x1 = Fold16(x1, k1, load(p));
  return x1;
}

// CRC-32 by folding with carry-less multiplication, 16 bytes at a time
// (four lanes of them over long runs): n >= 64 and a multiple of 16; crc
// is the register (not inverted).
PELTO_FOLD std::uint32_t Crc32Fold(std::uint32_t crc, const std::uint8_t* p, std::size_t n) {
  alignas(16) static const std::uint64_t k1k2[] = {0x0154442bd4, 0x01c6e41596};
  alignas(16) static const std::uint64_t k3k4[] = {0x01751997d0, 0x00ccaa009e};
  alignas(16) static const std::uint64_t k5k0[] = {0x0163cd6124, 0x0000000000};
  alignas(16) static const std::uint64_t poly[] = {0x01db710641, 0x01f7011641};
  auto load = Load16;
  __m128i x1 = load(p), x2 = load(p + 16), x3 = load(p + 32), x4 = load(p + 48);
  x1 = _mm_xor_si128(x1, _mm_cvtsi32_si128(static_cast<int>(crc)));
  __m128i x0 = _mm_load_si128(reinterpret_cast<const __m128i*>(k3k4));
  x1 = FoldRun(x1, x2, x3, x4, p, n, _mm_load_si128(reinterpret_cast<const __m128i*>(k1k2)), x0, load);
  // 128 bits to 64, then to 32 (Barrett).
  __m128i x2b = _mm_clmulepi64_si128(x1, x0, 0x10);
  const __m128i mask = _mm_setr_epi32(~0, 0, ~0, 0);
  x1 = _mm_xor_si128(_mm_srli_si128(x1, 8), x2b);
  x0 = _mm_loadl_epi64(reinterpret_cast<const __m128i*>(k5k0));
  x2b = _mm_srli_si128(x1, 4);
  x1 = _mm_xor_si128(_mm_clmulepi64_si128(_mm_and_si128(x1, mask), x0, 0x00), x2b);
  x0 = _mm_load_si128(reinterpret_cast<const __m128i*>(poly));
  x2b = _mm_and_si128(_mm_clmulepi64_si128(_mm_and_si128(x1, mask), x0, 0x10), mask);
  x2b = _mm_clmulepi64_si128(x2b, x0, 0x00);
  x1 = _mm_xor_si128(x1, x2b);
  return static_cast<std::uint32_t>(_mm_extract_epi32(x1, 1));
}

// CRC-16 (poly 0x1021, MSB first) by the same folding: the 16-byte blocks,
// byte order reversed, are polynomials with the first bit highest; each
// fold multiplies by x^128 (or x^512 over four lanes) modulo the
// polynomial, and the CRC of the 16 bytes left gives the register. n >= 64
// and a multiple of 16; crc is the register.
std::uint16_t XPowMod(int n) {  // x^n mod x^16 + x^12 + x^5 + 1
  std::uint32_t r = 1;
  for (int i = 0; i < n; ++i) {
    r <<= 1;
    if (r & 0x10000) r ^= 0x11021;
  }
  return static_cast<std::uint16_t>(r);
}

PELTO_FOLD std::uint16_t Crc16Fold(std::uint16_t crc, const std::uint8_t* p, std::size_t n,
                                   std::uint16_t (*table)(const std::uint8_t*, std::size_t, std::uint16_t)) {
  static const std::uint64_t k4[2] = {XPowMod(512), XPowMod(576)};
  static const std::uint64_t k1[2] = {XPowMod(128), XPowMod(192)};
  const __m128i reverse = _mm_setr_epi8(15, 14, 13, 12, 11, 10, 9, 8, 7, 6, 5, 4, 3, 2, 1, 0);
  auto load = [&](const std::uint8_t* q) PELTO_FOLD { return _mm_shuffle_epi8(Load16(q), reverse); };
  std::uint8_t first[16];
  std::memcpy(first, p, 16);
  first[0] = static_cast<std::uint8_t>(first[0] ^ (crc >> 8));
  first[1] = static_cast<std::uint8_t>(first[1] ^ (crc & 0xFF));
  __m128i x1 = load(first), x2 = load(p + 16), x3 = load(p + 32), x4 = load(p + 48);
  x1 = FoldRun(x1, x2, x3, x4, p, n, _mm_loadu_si128(reinterpret_cast<const __m128i*>(k4)),
               _mm_loadu_si128(reinterpret_cast<const __m128i*>(k1)), load);
  std::uint8_t left[16];
  _mm_storeu_si128(reinterpret_cast<__m128i*>(left), _mm_shuffle_epi8(x1, reverse));
  return table(left, 16, 0);
}

bool HaveFold() {
  static const bool have = __builtin_cpu_supports("pclmul") && __builtin_cpu_supports("sse4.1") &&
                           __builtin_cpu_supports("ssse3");
  return have;
}

}  // namespace
#endif

std::uint16_t Crc16(const std::uint8_t* p, std::size_t n, std::uint16_t crc) {
#if defined(__x86_64__)
  if (n >= 256 && HaveFold()) {  // rows (73 bytes at most) go by the tables
    const std::size_t run = n & ~static_cast<std::size_t>(15);
    crc = Crc16Fold(crc, p, run, Crc16Table);
    p += run;
    n -= run;
  }
#endif
  return Crc16Table(p, n, crc);
}

std::uint32_t Crc32(std::uint32_t crc, const std::uint8_t* p, std::size_t n) {
#if defined(__x86_64__)
  if (n >= 64 && HaveFold()) {
    const std::size_t run = n & ~static_cast<std::size_t>(15);
    crc = ~Crc32Fold(~crc, p, run);
    p += run;
    n -= run;
  }
#endif
  // zlib's for the rest, in pieces its length type holds.
  while (n > 0) {
    const uInt piece = static_cast<uInt>(std::min<std::size_t>(n, 1u << 30));
    crc = static_cast<std::uint32_t>(::crc32(crc, p, piece));
    p += piece;
    n -= piece;
  }
  return crc;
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
