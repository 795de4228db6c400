// The tree pane's model against the rule it shows: the outline's items in
// display order, less the descendants of folded items.
#include <gtest/gtest.h>

#include <random>
#include <vector>

#include "logreader/outline.h"
#include "mainwin/outline_model.h"

namespace {

// A random outline of `count` items: each item is a child of the item
// before, a sibling of it, or of one of its ancestors.
void RandomOutline(logreader::TOutline& out, int count, std::mt19937& rng) {
  out.Clear();
  std::vector<int> path;  // the ancestors of the next item, top first
  for (int n = 1; n <= count; ++n) {
    if (!path.empty()) path.resize(rng() % (path.size() + 1));
    logreader::TOutlineItem item;
    item.Text = "t";
    item.Parent = path.empty() ? 0 : path.back();
    item.Level = static_cast<int>(path.size());
    out.Append(item);
    path.push_back(n);
  }
}

std::vector<int> Rows(const TOutlineModel& m) {
  std::vector<int> rows;
  for (int r = 0; r < m.rowCount(); ++r) rows.push_back(m.ItemNo(m.index(r, 0)));
  return rows;
}

std::vector<int> Expected(const logreader::TOutline& out, const std::vector<bool>& folded) {
  std::vector<int> rows;
  for (int n = 1; n <= out.Count(); ++n) {
    bool hidden = false;
    for (int p = out.Item(n).Parent; p >= 1 && !hidden; p = out.Item(p).Parent) hidden = folded[p - 1];
    if (!hidden) rows.push_back(n);
  }
  return rows;
}

TEST(OutlineModelTest, FoldingFollowsTheRuleOnRandomOutlines) {
  std::mt19937 rng(11);
  for (int round = 0; round < 40; ++round) {
    logreader::TOutline out;
    RandomOutline(out, 1 + static_cast<int>(rng() % 120), rng);
    TOutlineModel model;
    model.SetOutline(&out);
    std::vector<bool> folded(static_cast<std::size_t>(out.Count()), false);
    ASSERT_EQ(Rows(model), Expected(out, folded));
    for (int step = 0; step < 60; ++step) {
      const int n = 1 + static_cast<int>(rng() % static_cast<unsigned>(out.Count()));
      const bool hasChildren = n < out.Count() && out.Item(n + 1).Parent == n;
      ASSERT_EQ(model.HasChildren(n), hasChildren);
      if (rng() % 5 == 0) {
        model.UnfoldParents(n);
        for (int p = out.Item(n).Parent; p >= 1; p = out.Item(p).Parent) folded[p - 1] = false;
        ASSERT_TRUE(model.IndexOf(n).isValid());
      } else {
        model.SetFolded(n, !model.IsFolded(n));
        if (hasChildren) folded[n - 1] = !folded[n - 1];
      }
      ASSERT_EQ(Rows(model), Expected(out, folded)) << "round " << round << " step " << step;
      for (int r = 0; r < model.rowCount(); ++r) ASSERT_EQ(model.IndexOf(model.ItemNo(model.index(r, 0))).row(), r);
    }
    model.SetOutline(nullptr);
    EXPECT_EQ(model.rowCount(), 0);
  }
}

}  // namespace
