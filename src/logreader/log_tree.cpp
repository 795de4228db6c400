// SetTree: the thread tree of the current board.
//
// The tree is built message by message: a message goes under the first item,
// in display order, whose message has the number it replies to, else at the
// end of the top level. Items are not kept in a display-ordered vector while
// building (adding a last child would insert in the middle); instead the
// nodes keep their parent and their rank among their siblings, and two nodes
// are compared in display order through their ancestors (each node keeps one
// jump pointer to an ancestor, so that reaching an ancestor takes
// logarithmic time and adding a node constant time).
// For every message number the node that stands first in display order is
// kept; since adding a node never changes the order of the nodes already
// there, comparing each new node with that one node is enough. The display
// order is worked out at the end from the subtree sizes.
//
// The work is done in a few straight passes over compact arrays that the
// outline keeps between rebuilds: one pass over the messages in log order
// (tree node, number table, item text into the outline's one text buffer)
// and two over the nodes for the display places, the second of which fills
// in each item. The first pass reads the board's packed numbers and its
// one buffer of handles, titles and IDs rather than its message records:
// on a big board the records would not stay in the cache from one build to
// the next, and reading them (and, as it was, their strings) out of memory
// each time made a board four times as big take about six times as long.
#include <algorithm>
#include <charconv>
#include <cstring>
#include <cstdint>
#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

#include "logreader/log_index.h"
#include "logreader/outline.h"
#include "text/bytes.h"

namespace logreader {

namespace {

// Appends the item text: "%4d : " with the number, "%20s : " with the handle
// (each piece cut to 255 bytes), then the title; the whole cut to 255 bytes.
// The text is put together in a local buffer and appended in one step.
void AppendItemText(std::vector<char>& s, std::int32_t messNo, std::string_view handle, std::string_view title,
                    bool showNumber, bool showHandle) {
  constexpr std::size_t kMax = 255;
  char buf[kMax];
  std::size_t len = 0;
  // Appends up to `count` bytes, as far as the buffer has room (an empty
  // piece may have no bytes to point at).
  auto put = [&](const char* p, std::size_t count) {
    count = std::min(count, kMax - len);
    if (count == 0) return;
    std::memcpy(buf + len, p, count);
    len += count;
  };
  auto pad = [&](std::size_t count) {
    count = std::min(count, kMax - len);
    std::memset(buf + len, ' ', count);
    len += count;
  };
  if (showNumber) {
    char digits[16];
    auto r = std::to_chars(digits, digits + sizeof digits, static_cast<long>(messNo));
    auto count = static_cast<std::size_t>(r.ptr - digits);
    if (count < 4) pad(4 - count);
    put(digits, count);
    put(" : ", 3);
  }
  if (showHandle) {
    // This piece alone is cut to 255 bytes; the number before it is at most
    // 14 bytes, so the cut of the whole text at 255 bytes covers that cut.
    if (handle.size() < 20) pad(20 - handle.size());
    put(handle.data(), handle.size());
    put(" : ", 3);
  }
  put(title.data(), title.size());
  s.insert(s.end(), buf, buf + len);
}

// Packs what the tree reads of the messages (see TBoardTag::TreeKeys):
// the keys, and the handles, titles and IDs back to back in the messages'
// order when the board's own texts are not (texts is then filled and
// used instead; else it is left empty).
void Pack(const std::vector<TMessTag>& messes, const std::vector<char>& boardTexts, std::vector<TTreeKey>& keys,
          std::vector<char>& texts) {
  keys.clear();
  texts.clear();
  keys.reserve(messes.size());
  std::size_t bytes = 0;
  bool inOrder = true;
  for (const TMessTag& m : messes) {
    const std::size_t size = m.Handle().size() + m.Title().size() + m.ID().size();
    if (size > 0 && (bytes + size > boardTexts.size() || m.Handle().data() != boardTexts.data() + bytes))
      inOrder = false;
    bytes += size;
  }
  if (!inOrder) texts.reserve(bytes);
  for (const TMessTag& m : messes) {
    const std::string_view h = m.Handle(), t = m.Title(), id = m.ID();
    keys.push_back({m.MessNo, m.ResNo, static_cast<std::uint8_t>(h.size()), static_cast<std::uint8_t>(t.size()),
                    static_cast<std::uint8_t>(id.size())});
    if (inOrder) continue;
    texts.insert(texts.end(), h.begin(), h.end());
    texts.insert(texts.end(), t.begin(), t.end());
    texts.insert(texts.end(), id.begin(), id.end());
  }
}

using Node = TOutline::BuildNode;

class TreeBuilder {
 public:
  explicit TreeBuilder(std::vector<Node>& nodes) : nodes_(nodes) { nodes_.clear(); }

  // Adds a node as the last child of parent (-1: the top level).
  int Add(int parent) {
    int v = static_cast<int>(nodes_.size());
    if (parent < 0) {
      const int thread = topCount_++;
      nodes_.push_back({-1, thread, 0, thread, v, 0});
    } else {
      Node& p = nodes_[static_cast<std::size_t>(parent)];
      // The jump pointer skips 2^k - 1 levels in the pattern of skew binary
      // numbers; its target's depth depends on the node's depth only.
      const Node& j = N(p.Jump);
      int jump = p.Depth - j.Depth == j.Depth - N(j.Jump).Depth ? j.Jump : parent;
      int rank = p.Children++;
      nodes_.push_back({parent, p.Thread, p.Depth + 1, rank, jump, 0});
    }
    return v;
  }

  // Whether the newest node v stands before node u in display order.
  bool Before(int v, int u) const {
    const Node& a = N(v);
    const Node& b = N(u);
    // Different threads: their top-level items decide.
    if (a.Thread != b.Thread) return a.Thread < b.Thread;
    // Siblings (the common case of replies to one message): their ranks.
    if (a.Parent == b.Parent) return a.Rank < b.Rank;
    return BeforeInThread(v, u);
  }

 private:
  bool BeforeInThread(int a, int b) const {
    int da = N(a).Depth, db = N(b).Depth;
    if (da > db) {
      a = Ancestor(a, db);
      if (a == b) return false;  // b is an ancestor of a
    } else if (db > da) {
      b = Ancestor(b, da);
      if (a == b) return true;  // a is an ancestor of b
    }
    // Climb to the two children of the nearest common ancestor.
    while (N(a).Parent != N(b).Parent) {
      if (N(a).Jump != N(b).Jump) {
        a = N(a).Jump;
        b = N(b).Jump;
      } else {
        a = N(a).Parent;
        b = N(b).Parent;
      }
    }
    // a and b are now siblings (or both on the top level).
    return N(a).Rank < N(b).Rank;
  }

  const Node& N(int v) const { return nodes_[static_cast<std::size_t>(v)]; }
  // The ancestor of v at the given depth.
  int Ancestor(int v, int depth) const {
    while (N(v).Depth > depth) v = N(N(v).Jump).Depth >= depth ? N(v).Jump : N(v).Parent;
    return v;
  }

  std::vector<Node>& nodes_;
  int topCount_ = 0;
};

// For each message number, the node that stands first in display order (-1:
// none yet). The 16-bit numbers the host prints go through a table that the
// outline keeps; each entry carries the build that set it, so that a new
// build needs no clearing of the table. Other numbers (mail numbers of very
// long logs) go through a map.
class NumberSlots {
 public:
  explicit NumberSlots(TOutline::BuildWork& w) : table_(w.First) {
    if (table_.empty()) table_.assign(65536, {0, -1});
    if (++w.Stamp == 0) {  // the stamps went round: forget them all
      for (auto& e : table_) e = {0, -1};
      w.Stamp = 1;
    }
    stamp_ = w.Stamp;
  }

  int Find(std::int32_t no) const {
    if (no >= -32768 && no <= 32767) {
      const TOutline::NumberSlot& e = table_[static_cast<std::size_t>(no + 32768)];
      return e.Stamp == stamp_ ? e.Node : -1;
    }
    auto it = other_.find(no);
    return it == other_.end() ? -1 : it->second;
  }

  // Node v has number no: it becomes the number's node when there is none
  // yet or when before(v, current) holds.
  template <class BeforeFn>
  void Offer(std::int32_t no, int v, BeforeFn before) {
    if (no >= -32768 && no <= 32767) {
      TOutline::NumberSlot& e = table_[static_cast<std::size_t>(no + 32768)];
      if (e.Stamp != stamp_ || before(v, e.Node)) e = {stamp_, v};
      return;
    }
    auto [it, added] = other_.try_emplace(no, v);
    if (!added && before(v, it->second)) it->second = v;
  }

 private:
  std::vector<TOutline::NumberSlot>& table_;
  unsigned stamp_ = 0;
  std::unordered_map<std::int32_t, int> other_;
};

}  // namespace

void TBoardTag::PackTree() {
  std::vector<char> copy;
  Pack(Messes, Texts, TreeKeys, copy);
  // Texts out of the messages' order leave the board without a packing.
  if (!copy.empty()) TreeKeys.clear();
}

void TLogMess::SetTree(TOutline& tree, bool showNumber, bool showHandle) const {
  if (!Board || Board->Messes.empty()) {
    tree.Clear();
    return;
  }
  const std::vector<TMessTag>& messes = Board->Messes;
  const std::size_t n = messes.size();
  const std::int32_t f = messes.front().MessNo;
  TOutline::BuildWork& w = tree.work_;
  const std::vector<TTreeKey>* keys = &Board->TreeKeys;
  const std::vector<char>* packed = &Board->Texts;
  if (keys->size() != n) {
    Pack(messes, Board->Texts, w.Keys, w.Texts);
    keys = &w.Keys;
    if (!w.Texts.empty()) packed = &w.Texts;
  }

  // One pass over the messages in log order: the node, the first node of
  // its number, the item text.
  w.Nodes.reserve(n);
  TreeBuilder t(w.Nodes);
  NumberSlots slots(w);
  auto before = [&t](int v, int u) { return t.Before(v, u); };
  std::vector<char>& texts = tree.texts_;
  texts.clear();
  // Room for every text at once, so that the buffer is not grown (and left
  // up to twice as large as it needs) while the texts are appended: the
  // pieces add at most "nnnnn : " and the padding of the handle's 20 columns
  // and " : " to the handle and title bytes.
  std::size_t room = 0;
  for (const TTreeKey& k : *keys)
    room += std::min<std::size_t>(255, (showHandle ? k.HandleSize + 23u : 0u) + k.TitleSize + (showNumber ? 8u : 0u));
  texts.reserve(room);
  w.TextEnd.resize(n);
  const TTreeKey* key = keys->data();
  const char* in = packed->data();
  for (std::size_t v = 0; v < n; ++v) {
    const TTreeKey k = key[v];
    int node = t.Add(k.ResNo >= f ? slots.Find(k.ResNo) : -1);
    slots.Offer(k.MessNo, node, before);
    const std::string_view handle(in, k.HandleSize), title(in + k.HandleSize, k.TitleSize);
    in += k.HandleSize + k.TitleSize + k.IDSize;
    AppendItemText(texts, k.MessNo, handle, title, showNumber, showHandle);
    w.TextEnd[v] = texts.size();
  }

  // Display places from the subtree sizes: parents come before their
  // children and siblings in their order, so a backward pass gives the sizes
  // and a forward pass the places, where each item is filled in.
  const std::vector<Node>& nodes = w.Nodes;
  std::vector<TOutlineItem>& items = tree.items_;
  items.resize(n);
  w.Next.assign(n, 1);
  w.Place.resize(n);
  for (std::size_t v = n; v-- > 1;)
    if (nodes[v].Parent >= 0) w.Next[static_cast<std::size_t>(nodes[v].Parent)] += w.Next[v];
  int top = 0;
  std::size_t begin = 0;
  for (std::size_t v = 0; v < n; ++v) {
    const Node& x = nodes[v];
    int parentItem = 0;
    int* from = &top;
    if (x.Parent >= 0) {
      const auto p = static_cast<std::size_t>(x.Parent);
      parentItem = w.Place[p] + 1;
      from = &w.Next[p];
    }
    const int place = *from;
    *from += w.Next[v];
    w.Place[v] = place;
    w.Next[v] = place + 1;
    TOutlineItem& item = items[static_cast<std::size_t>(place)];
    item.Text = std::string_view(texts.data() + begin, w.TextEnd[v] - begin);
    item.Mess = &messes[v];
    item.Parent = parentItem;
    item.Level = x.Depth;
    begin = w.TextEnd[v];
  }
}

}  // namespace logreader
