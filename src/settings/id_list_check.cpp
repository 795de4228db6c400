#include "settings/id_list_check.h"

#include <algorithm>
#include <functional>
#include <string_view>
#include <unordered_map>

#include "logreader/log_index.h"
#include "settings/ini_file.h"
#include "settings/net_param.h"

namespace settings {

namespace {

// One distinct "ID:handle" entry of the log with the positions (in log
// order) of its first and last occurrence.
struct Entry {
  std::string text;    // "ID:handle"
  std::string folded;  // the text as the sort compares it
  std::size_t first = 0, last = 0;
};

struct PairKey {
  std::string_view id, handle;
  bool operator==(const PairKey&) const = default;
};

struct PairHash {
  std::size_t operator()(const PairKey& k) const {
    std::size_t h = std::hash<std::string_view>{}(k.id);
    return h ^ (std::hash<std::string_view>{}(k.handle) + 0x9e3779b97f4a7c15ull + (h << 6) + (h >> 2));
  }
};

}  // namespace

// The senders, sorted without regard to letter case (entries that compare
// equal keep their log order), are written to the ID list: of all entries
// of one ID the one that sorts last gives the handle, and new IDs are added
// in the order of their first entry in the sorted list. The sorted list is
// never built whole: the same file results from one entry per ID, carrying
// the handle of the ID's last sorted entry, in the order of the ID's first
// sorted entry. Exact repeats of an entry change neither, so each distinct
// entry is folded and compared once.
void IDListChk(const logreader::TLogMess& log, TNetParam& net) {
  std::vector<Entry> entries;
  std::unordered_map<PairKey, std::size_t, PairHash> seen;
  std::size_t total = 0;
  for (const auto& board : log.Boards) total += board->Messes.size();
  seen.reserve(total);
  std::size_t pos = 0;
  for (const auto& board : log.Boards) {
    for (const logreader::TMessTag& m : board->Messes) {
      auto [it, added] = seen.try_emplace(PairKey{m.ID, m.Handle}, entries.size());
      if (added) {
        Entry e;
        e.text = m.ID + ":" + m.Handle;
        e.folded = FoldName(e.text);
        e.first = e.last = pos;
        entries.push_back(std::move(e));
      } else {
        entries[it->second].last = pos;
      }
      ++pos;
    }
  }

  // Per ID (the text before the entry's first ":"), its first and its last
  // entry in the sorted order.
  struct Span {
    std::size_t min, max;
  };
  auto before = [&](std::size_t a, std::size_t b, bool byFirst) {
    int c = entries[a].folded.compare(entries[b].folded);
    if (c != 0) return c < 0;
    return byFirst ? entries[a].first < entries[b].first : entries[a].last < entries[b].last;
  };
  std::unordered_map<std::string_view, Span> spans;
  std::vector<std::string_view> ids;
  spans.reserve(entries.size());
  for (std::size_t i = 0; i < entries.size(); ++i) {
    std::string_view text = entries[i].text;
    std::string_view id = text.substr(0, text.find(':'));
    auto [it, added] = spans.try_emplace(id, Span{i, i});
    if (added) {
      ids.push_back(id);
      continue;
    }
    if (before(i, it->second.min, true)) it->second.min = i;
    if (before(it->second.max, i, false)) it->second.max = i;
  }
  std::vector<Span> order;
  order.reserve(ids.size());
  for (std::string_view id : ids) order.push_back(spans[id]);
  std::sort(order.begin(), order.end(), [&](const Span& a, const Span& b) { return before(a.min, b.min, true); });

  std::vector<std::string> list;
  list.reserve(order.size());
  for (const Span& s : order) list.push_back(entries[s.max].text);
  net.WriteIDList(list);
}

}  // namespace settings
