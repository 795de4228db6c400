// Line classes of a log file and the one classifier every pass uses.
#pragma once

#include <cstddef>
#include <cstring>
#include <string>
#include <string_view>

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

namespace logreader {

// Callers rely on the values: >= 0 classified, >= 2 ends whatever message
// precedes it, 0 and 1 are the two header kinds.
enum TLineClass : int {
  lcText = -1,
  lcMessHead = 0,
  lcMailHead = 1,
  lcStatus = 2,
  lcCH = 3,
  lcMain = 4,
  lcRet = 5,
};

TLineClass ClassifyLine(std::string_view line);
bool IsStatusLine(std::string_view line);
void TrimBoardLine(std::string& line);

namespace detail {

// A status word ("未読なし", "検索中") counts when its first occurrence
// begins at byte 47 or later; the shorter word then ends at byte 52 at the
// earliest, so shorter lines are never status lines.
inline constexpr std::size_t kStatusMinLength = 52;
bool IsLongStatusLine(std::string_view line);

// Whether p[0], p[1] are the two bytes either status word begins with.
inline bool IsStatusPair(const unsigned char* p) {
  return (p[0] == 0x96 && p[1] == 0xa2) || (p[0] == 0x8c && p[1] == 0x9f);
}
#if defined(__SSE2__)
// The same test for the 16 starts p .. p + 15 at once (reads p[0..16]):
// bit k is set when p + k starts a pair.
inline unsigned StatusPairMask(const unsigned char* p) {
  const __m128i v0 = _mm_loadu_si128(reinterpret_cast<const __m128i*>(p));
  const __m128i v1 = _mm_loadu_si128(reinterpret_cast<const __m128i*>(p + 1));
  const __m128i a = _mm_and_si128(_mm_cmpeq_epi8(v0, _mm_set1_epi8(static_cast<char>(0x96))),
                                  _mm_cmpeq_epi8(v1, _mm_set1_epi8(static_cast<char>(0xa2))));
  const __m128i b = _mm_and_si128(_mm_cmpeq_epi8(v0, _mm_set1_epi8(static_cast<char>(0x8c))),
                                  _mm_cmpeq_epi8(v1, _mm_set1_epi8(static_cast<char>(0x9f))));
  return static_cast<unsigned>(_mm_movemask_epi8(_mm_or_si128(a, b)));
}
#endif

// The prefix rules, in the order they are tried after the status check.
// Each compares the first Len bytes of the line with Marker; the "*CH" rule
// compares four bytes, the marker and a zero byte.
struct PrefixRule {
  const char* Marker;
  std::size_t Len;
  TLineClass Class;
};
inline constexpr PrefixRule kPrefixRules[] = {
    {"Message  #", 10, lcMessHead},
    {"Private Message", 15, lcMailHead},
    {"*CH\0", 4, lcCH},
    {"MAIN", 4, lcMain},
    {"[RET", 4, lcRet},
};

// Which bytes begin one of the markers: other lines need no comparison.
struct MarkerStarts {
  bool Starts[256] = {};
  constexpr MarkerStarts() {
    for (const PrefixRule& r : kPrefixRules) Starts[static_cast<unsigned char>(r.Marker[0])] = true;
  }
};
inline constexpr MarkerStarts kMarkerStarts;

}  // namespace detail

inline bool IsStatusLine(std::string_view line) {
  return line.size() >= detail::kStatusMinLength && detail::IsLongStatusLine(line);
}

// The rules in their order: shorter than 4 bytes is text; a status line;
// then the prefix markers; everything else is text.
inline TLineClass ClassifyLine(std::string_view line) {
  if (line.size() < 4) return lcText;
  if (IsStatusLine(line)) return lcStatus;
  if (!detail::kMarkerStarts.Starts[static_cast<unsigned char>(line[0])]) return lcText;
  for (const detail::PrefixRule& r : detail::kPrefixRules) {
    if (line.size() >= r.Len && line[0] == r.Marker[0] && std::memcmp(line.data(), r.Marker, r.Len) == 0)
      return r.Class;
  }
  return lcText;
}

}  // namespace logreader
