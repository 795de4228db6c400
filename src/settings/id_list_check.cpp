#include "settings/id_list_check.h"

#include <algorithm>
#include <functional>
#include <string_view>
#include <unordered_map>

#include "logreader/log_index.h"
#include "settings/ini_file.h"
#include "settings/key_names.h"
#include "settings/net_param.h"

namespace settings {

namespace {

// One distinct "ID:handle" entry of the log with the positions (in log
// order) of its first and last occurrence.
struct Entry {
  std::string text;    // "ID:handle"
  std::string folded;  // the text as the sort compares it
  std::size_t idLen = 0;  // bytes of the ID as stored (see CutStoredName)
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
// of one member (IDs as stored, letter case ignored) the one that sorts last
// gives the handle, and new members are added in the order of their first
// entry in the sorted list, spelled as that entry. The sorted list is never
// built whole: the same file results from the member's first and last
// sorted entries alone, in the order of the members' first sorted entries. Exact repeats of an entry change neither, so each distinct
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
      auto [it, added] = seen.try_emplace(PairKey{m.ID(), m.Handle()}, entries.size());
      if (added) {
        Entry e;
        e.text = std::string(m.ID()) + ":" + std::string(m.Handle());
        e.folded = FoldName(e.text);
        // The ID as written: the text before the entry's first ":".
        std::string_view t = e.text;
        e.idLen = CutStoredName(t.substr(0, t.find(':'))).size();
        e.first = e.last = pos;
        entries.push_back(std::move(e));
      } else {
        entries[it->second].last = pos;
      }
      ++pos;
    }
  }

  // Per member (the text before the entry's first ":", as stored and
  // without regard to letter case: the key it is written under), its first
  // and its last entry in the sorted order.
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
    // The folded text begins with the folded ID.
    std::string_view id = std::string_view(entries[i].folded).substr(0, entries[i].idLen);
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
  for (const Span& s : order) {
    // A new key takes the spelling of the member's first entry.
    std::string_view first = entries[s.min].text, last = entries[s.max].text;
    if (first.substr(0, first.find(':')) != last.substr(0, last.find(':'))) list.emplace_back(first);
    list.push_back(entries[s.max].text);
  }
  net.WriteIDList(list);
}

}  // namespace settings
