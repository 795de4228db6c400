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
#include <charconv>
#include <cstdint>
#include <unordered_map>
#include <vector>

#include "logreader/log_index.h"
#include "logreader/outline.h"
#include "text/bytes.h"

namespace logreader {

namespace {

// The item text: "%4d : " with the number, "%20s : " with the handle (each
// piece cut to 255 bytes), then the title; the whole cut to 255 bytes.
void ItemText(std::string& s, const TMessTag& m, bool showNumber, bool showHandle) {
  s.clear();
  if (showNumber) {
    char buf[16];
    auto r = std::to_chars(buf, buf + sizeof buf, static_cast<long>(m.MessNo));
    std::size_t len = static_cast<std::size_t>(r.ptr - buf);
    if (len < 4) s.append(4 - len, ' ');
    s.append(buf, len);
    s += " : ";
  }
  if (showHandle) {
    std::size_t start = s.size();
    if (m.Handle.size() < 20) s.append(20 - m.Handle.size(), ' ');
    s += m.Handle;
    s += " : ";
    if (s.size() - start > 255) s.resize(start + 255);
  }
  s.append(m.Title, 0, 255);
  if (s.size() > 255) s.resize(255);
}

class TreeBuilder {
 public:
  explicit TreeBuilder(std::size_t n) { nodes_.reserve(n); }

  // Adds a node as the last child of parent (-1: the top level).
  int Add(int parent) {
    int v = static_cast<int>(nodes_.size());
    nodes_.emplace_back();
    Node& x = nodes_.back();
    x.Parent = parent;
    if (parent < 0) {
      x.Root = v;
      x.Jump = v;
      x.Rank = topCount_++;
    } else {
      Node& p = nodes_[static_cast<std::size_t>(parent)];
      x.Root = p.Root;
      x.Depth = p.Depth + 1;
      x.Rank = p.Children++;
      // The jump pointer skips 2^k - 1 levels in the pattern of skew binary
      // numbers; its target's depth depends on the node's depth only.
      const Node& j = N(p.Jump);
      x.Jump = p.Depth - j.Depth == j.Depth - N(j.Jump).Depth ? j.Jump : parent;
    }
    return v;
  }

  // Whether node a stands before node b in display order.
  bool Before(int a, int b) const {
    if (a == b) return false;
    // Different threads: their top-level items decide.
    int ra = N(a).Root, rb = N(b).Root;
    if (ra != rb) return N(ra).Rank < N(rb).Rank;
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

  // The nodes in display order, each with its parent's item number (0 at
  // the top level) and its depth. A node's place follows from the sizes of
  // the subtrees before it; parents are added before their children and
  // siblings in their order, so two passes over the nodes give every place.
  struct Placed {
    int Node, ParentItem, Level;
  };
  std::vector<Placed> DisplayOrder() const {
    const std::size_t n = nodes_.size();
    std::vector<int> size(n, 1);
    for (std::size_t v = n; v-- > 0;)
      if (nodes_[v].Parent >= 0) size[static_cast<std::size_t>(nodes_[v].Parent)] += size[v];
    std::vector<int> pos(n), next(n);
    int top = 0;
    std::vector<Placed> order(n);
    for (std::size_t v = 0; v < n; ++v) {
      const Node& x = nodes_[v];
      int& from = x.Parent < 0 ? top : next[static_cast<std::size_t>(x.Parent)];
      pos[v] = from;
      from += size[v];
      next[v] = pos[v] + 1;
      order[static_cast<std::size_t>(pos[v])] = {static_cast<int>(v),
                                                 x.Parent < 0 ? 0 : pos[static_cast<std::size_t>(x.Parent)] + 1, x.Depth};
    }
    return order;
  }

 private:
  struct Node {
    int Parent = -1, Root = 0, Depth = 0, Rank = 0;  // Rank: place among its siblings
    int Jump = 0, Children = 0;
  };
  const Node& N(int v) const { return nodes_[static_cast<std::size_t>(v)]; }
  // The ancestor of v at the given depth.
  int Ancestor(int v, int depth) const {
    while (N(v).Depth > depth) v = N(N(v).Jump).Depth >= depth ? N(v).Jump : N(v).Parent;
    return v;
  }

  std::vector<Node> nodes_;
  int topCount_ = 0;
};

}  // namespace

void TLogMess::SetTree(TOutline& tree, bool showNumber, bool showHandle) const {
  if (!Board || Board->Messes.empty()) {
    tree.Clear();
    return;
  }
  const std::vector<TMessTag>& messes = Board->Messes;
  const std::int32_t f = messes.front().MessNo;
  TreeBuilder t(messes.size());
  // For each message number, the node that stands first in display order:
  // a table for the 16-bit numbers the host prints, a map for the rest
  // (mail numbers of very long logs).
  std::vector<int> first16(65536, -1);
  std::unordered_map<std::int32_t, int> firstOther;
  auto slot = [&](std::int32_t no) -> int* {
    if (no >= -32768 && no <= 32767) return &first16[static_cast<std::size_t>(no + 32768)];
    auto it = firstOther.try_emplace(no, -1).first;
    return &it->second;
  };
  for (const TMessTag& m : messes) {
    int parent = -1;
    if (m.ResNo >= f) {
      if (m.ResNo >= -32768 && m.ResNo <= 32767) {
        parent = first16[static_cast<std::size_t>(m.ResNo + 32768)];
      } else {
        auto it = firstOther.find(m.ResNo);
        if (it != firstOther.end()) parent = it->second;
      }
    }
    int v = t.Add(parent);
    int* s = slot(m.MessNo);
    if (*s < 0 || t.Before(v, *s)) *s = v;
  }
  std::vector<TreeBuilder::Placed> order = t.DisplayOrder();
  std::vector<TOutlineItem>& items = tree.items_;
  items.resize(order.size());
  // The texts are made in log order, so that the messages are read one
  // after the other; each goes to its place in display order.
  for (std::size_t i = 0; i < order.size(); ++i) {
    TOutlineItem& item = items[i];
    item.Mess = &messes[static_cast<std::size_t>(order[i].Node)];
    item.Parent = order[i].ParentItem;
    item.Level = order[i].Level;
  }
  std::vector<int> place(order.size());
  for (std::size_t i = 0; i < order.size(); ++i) place[static_cast<std::size_t>(order[i].Node)] = static_cast<int>(i);
  for (std::size_t v = 0; v < messes.size(); ++v)
    ItemText(items[static_cast<std::size_t>(place[v])].Text, messes[v], showNumber, showHandle);
}

}  // namespace logreader
