#include "logreader/line_class.h"

#include <cstddef>
#include <cstring>

namespace logreader {

namespace {

// The status words as CP932 bytes: "未読なし" (no unread messages) and
// "検索中" (searching).
constexpr char kNoUnread[] = "\x96\xa2\x93\xc7\x82\xc8\x82\xb5";
constexpr std::size_t kNoUnreadLen = 8;
constexpr char kSearching[] = "\x8c\x9f\x8d\xf5\x92\x86";
constexpr std::size_t kSearchingLen = 6;

// A status word counts from this 0-based offset on (byte 47 and later).
constexpr std::size_t kStatusFrom = 46;

// 0-based offset of the first occurrence of word in line, or npos.
std::size_t Find(std::string_view line, const char* word, std::size_t len) {
  return line.find(std::string_view(word, len));
}

// Whether the two-byte start of either status word occurs at a 0-based
// offset of kStatusFrom or later. A cheap filter: most lines hold neither
// word there, and only then is the exact search needed.
bool MayHoldStatusWord(std::string_view line) {
  // Here n >= detail::kStatusMinLength.
  const std::size_t n = line.size();
  const unsigned char* p = reinterpret_cast<const unsigned char*>(line.data());
  // Pair starts to examine: kStatusFrom .. n - 2.
  std::size_t i = kStatusFrom;
#if defined(__SSE2__)
  // n >= 52 here, so a 17-byte window ending at the line's end lies
  // inside the line.
  while (i + 1 < n) {
    std::size_t base = i;
    if (base + 17 > n) base = n - 17;  // overlap the window with the line's end
    unsigned mask = detail::StatusPairMask(p + base);
    mask >>= (i - base);  // drop the starts examined already (or before byte 47)
    if (mask) return true;
    i = base + 16;
  }
  return false;
#else
  for (; i + 1 < n; ++i)
    if (detail::IsStatusPair(p + i)) return true;
  return false;
#endif
}

}  // namespace

namespace detail {

bool IsLongStatusLine(std::string_view line) {
  if (!MayHoldStatusWord(line)) return false;
  // Only the first occurrence of each word counts.
  std::size_t a = Find(line, kNoUnread, kNoUnreadLen);
  if (a != std::string_view::npos && a >= kStatusFrom) return true;
  std::size_t b = Find(line, kSearching, kSearchingLen);
  return b != std::string_view::npos && b >= kStatusFrom;
}

}  // namespace detail

void TrimBoardLine(std::string& line) {
  if (line.size() > 48) line.resize(48);
  std::size_t out = 0;
  for (char c : line)
    if (static_cast<unsigned char>(c) != 0xa5) line[out++] = c;
  line.resize(out);
  while (!line.empty() && line.back() == ' ') line.pop_back();
}

}  // namespace logreader
