#include "electrics/src/Clearance/NearestBoxTree.h"

#include <gtest/gtest.h>
#include <omp.h>

#include <algorithm>
#include <cmath>
#include <functional>
#include <limits>
#include <map>
#include <random>
#include <string>
#include <utility>
#include <vector>

namespace {

using KestElectrics::NearestBoxTree;
using V = KestMath::Vec3d;

// The squared gap from P to a box, as the clearance search bounds an edge.
struct GapFrom {
  V P;
  double operator()(const V& lo, const V& hi) const {
    const auto gap = [](double p, double l, double h) { return p < l ? l - p : p > h ? p - h : 0.0; };
    const double x = gap(P.x, lo.x, hi.x), y = gap(P.y, lo.y, hi.y), z = gap(P.z, lo.z, hi.z);
    const double floor = x * x + y * y + z * z;
    return floor - 1e-9 * (1.0 + floor) + 0.01;
  }
};

// What a sort of all bounds and a walk over it visits: ascending (bound, order), stopping at
// the first bound above the limit, which `lower` may lower after each visit.
template <class Lower>
std::vector<int> sortedWalk(const std::vector<NearestBoxTree::Box>& boxes, const GapFrom& bound, double limit,
                            Lower lower) {
  std::vector<std::pair<double, int>> all;
  for (const NearestBoxTree::Box& b : boxes) all.push_back({bound(b.low, b.high), b.order});
  std::sort(all.begin(), all.end());
  std::vector<int> visited;
  for (const auto& [key, order] : all) {
    if (key > limit) break;
    visited.push_back(order);
    lower(limit, key, int(visited.size()));
  }
  return visited;
}

template <class Lower>
std::vector<int> treeWalk(const NearestBoxTree& tree, const GapFrom& bound, double limit, Lower lower,
                          const std::vector<NearestBoxTree::Box>& boxes) {
  std::vector<int> visited;
  tree.visitNearestFirst(bound, limit, [&](int order) {
    visited.push_back(order);
    const auto it = std::find_if(boxes.begin(), boxes.end(), [&](const NearestBoxTree::Box& b) { return b.order == order; });
    lower(limit, bound(it->low, it->high), int(visited.size()));
  });
  return visited;
}

// Boxes on a coarse lattice, many alike and many at equal gaps, handed in out of order.
std::vector<NearestBoxTree::Box> latticeBoxes(std::mt19937& random, int count) {
  std::uniform_int_distribution<int> cell(0, 6);
  std::vector<NearestBoxTree::Box> boxes;
  for (int i = 0; i < count; ++i) {
    const V a(cell(random), cell(random), cell(random) * 0.5);
    const V b(a.x + cell(random) % 2, a.y + cell(random) % 3, a.z);
    boxes.push_back({(i * 7919) % (count * 3) + count, a, b});
  }
  return boxes;
}

TEST(NearestBoxTree, VisitsAsASortOfAllBoundsWithTiesByOrder) {
  std::mt19937 random(7);
  const auto latticeBoxes = [&](int count) { return ::latticeBoxes(random, count); };
  struct Case {
    std::string name;
    std::vector<NearestBoxTree::Box> boxes;
  };
  std::vector<Case> cases = {
      {"one box", {{4, V(1, 1, 1), V(2, 1, 1)}}},
      {"the same box many times", std::vector<NearestBoxTree::Box>(40, {0, V(1, 2, 0), V(3, 2, 0)})},
      {"a few lattice boxes", latticeBoxes(9)},
      {"many lattice boxes", latticeBoxes(700)},
  };
  for (std::size_t i = 0; i < cases[1].boxes.size(); ++i) cases[1].boxes[i].order = int(40 - i);
  const double none = std::numeric_limits<double>::infinity();
  // How the visitor lowers the limit: never; to the first bound plus a margin; to each bound
  // visited (the walk then stops after the first bound above the least so far).
  const auto keep = [](double&, double, int) {};
  const auto firstPlus = [](double& limit, double key, int n) {
    if (n == 1) limit = std::min(limit, key + 2.0);
  };
  const auto each = [](double& limit, double key, int n) {
    if (n % 3 == 0) limit = std::min(limit, key + 0.5);
  };
  for (const Case& c : cases) {
    NearestBoxTree tree;
    tree.build(c.boxes);
    ASSERT_EQ(tree.size(), c.boxes.size()) << c.name;
    for (const V& P : {V(0, 0, 0), V(3, 3, 1), V(1.5, 2, 0), V(-4, 9, 2), V(6, 6, 3)}) {
      const GapFrom bound{P};
      for (const double limit : {none, 4.01, 0.01, -1.0}) {
        const std::string where = c.name + " from " + std::to_string(P.x) + " " + std::to_string(P.y) + " " +
                                  std::to_string(P.z) + " under " + std::to_string(limit);
        EXPECT_EQ(treeWalk(tree, bound, limit, keep, c.boxes), sortedWalk(c.boxes, bound, limit, keep)) << where;
        EXPECT_EQ(treeWalk(tree, bound, limit, firstPlus, c.boxes), sortedWalk(c.boxes, bound, limit, firstPlus))
            << where;
        EXPECT_EQ(treeWalk(tree, bound, limit, each, c.boxes), sortedWalk(c.boxes, bound, limit, each)) << where;
      }
    }
  }
}

// Walks taken one box at a time, two trees side by side, hand out each tree's boxes as its
// walk under the same fixed limit visits them, each with its bound, which no later box of its
// tree lies under; the keyed visitor gets the same bounds.
TEST(NearestBoxTree, WalksOneBoxAtATimeHandOutTheWalksBoxes) {
  std::mt19937 random(11);
  std::vector<NearestBoxTree::Box> same(30, {0, V(1, 2, 0), V(3, 2, 0)});
  for (std::size_t i = 0; i < same.size(); ++i) same[i].order = int(60 - 2 * i);
  const std::vector<std::pair<std::string, std::vector<NearestBoxTree::Box>>> cases = {
      {"none", {}},
      {"one box", {{4, V(1, 1, 1), V(2, 1, 1)}}},
      {"the same box many times", same},
      {"a few lattice boxes", latticeBoxes(random, 9)},
      {"many lattice boxes", latticeBoxes(random, 700)},
  };
  const double none = std::numeric_limits<double>::infinity();
  const auto keep = [](double&, double, int) {};
  NearestBoxTree::WalkHeap heaps[2];
  for (std::size_t a = 0; a < cases.size(); ++a) {
    const auto& [nameA, boxesA] = cases[a];
    const auto& [nameB, boxesB] = cases[(a + 3) % cases.size()];
    NearestBoxTree trees[2];
    trees[0].build(boxesA);
    trees[1].build(boxesB);
    for (const V& P : {V(0, 0, 0), V(3, 3, 1), V(-4, 9, 2)})
    for (const double limit : {none, 4.01, 0.01, -1.0}) {
      const GapFrom bound{P};
      const std::string where = nameA + " beside " + nameB + " from " + std::to_string(P.x) + " " +
                                std::to_string(P.y) + " under " + std::to_string(limit);
      const std::vector<int> expected[2] = {sortedWalk(boxesA, bound, limit, keep),
                                            sortedWalk(boxesB, bound, limit, keep)};
      // Bounds the keyed visitor is handed, in order.
      std::vector<double> keyed[2];
      for (int t = 0; t < 2; ++t) {
        std::vector<int> visited;
        trees[t].visitNearestFirst(bound, limit, [&](int order, double key) {
          visited.push_back(order);
          keyed[t].push_back(key);
        });
        EXPECT_EQ(visited, expected[t]) << where << ", keyed visitor of tree " << t;
      }
      NearestBoxTree::Walk walkA(trees[0], bound, limit, heaps[0]);
      NearestBoxTree::Walk walkB(trees[1], bound, limit, heaps[1]);
      NearestBoxTree::Walk<GapFrom>* walks[2] = {&walkA, &walkB};
      std::vector<int> taken[2];
      std::vector<double> bounds[2];
      // Side by side: the walk with the lesser next bound goes on.
      for (;;) {
        const double next[2] = {walks[0]->next(), walks[1]->next()};
        if (next[0] == none && next[1] == none) break;
        const int t = next[0] <= next[1] ? 0 : 1;
        bounds[t].push_back(next[t]);
        taken[t].push_back(walks[t]->take());
      }
      for (int t = 0; t < 2; ++t) {
        EXPECT_EQ(taken[t], expected[t]) << where << ", walk of tree " << t;
        EXPECT_EQ(bounds[t], keyed[t]) << where << ", bounds of tree " << t;
        const std::vector<NearestBoxTree::Box>& boxes = t == 0 ? boxesA : boxesB;
        for (std::size_t i = 0; i < taken[t].size(); ++i) {
          const auto it = std::find_if(boxes.begin(), boxes.end(),
                                       [&](const NearestBoxTree::Box& b) { return b.order == taken[t][i]; });
          ASSERT_NE(it, boxes.end());
          EXPECT_EQ(bounds[t][i], bound(it->low, it->high)) << where;
          if (i > 0) EXPECT_LE(bounds[t][i - 1], bounds[t][i]) << where;
        }
      }
    }
  }
}

// A walk that asks whether to pass over a node or box only when it comes next hands out the
// boxes, with their bounds, of the walk whose bound puts every node and box it would pass over
// above the limit (the node with all it holds), and asks no box twice, however often next()
// is called before take(); stopped after a few boxes, it has asked no more than that walk:
// passing over a half-space, a slab (neither a box nor everything in it) and every box wider
// than a step along x (a small box inside a wide one is kept).
TEST(NearestBoxTree, WalksPassingOverBoxesAsTheyComeHandOutWhatBoundsAboveTheLimitLeave) {
  std::mt19937 random(23);
  std::vector<NearestBoxTree::Box> same(30, {0, V(1, 2, 0), V(3, 2, 0)});
  for (std::size_t i = 0; i < same.size(); ++i) same[i].order = int(60 - 2 * i);
  const std::vector<std::pair<std::string, std::vector<NearestBoxTree::Box>>> cases = {
      {"one box", {{4, V(1, 1, 1), V(2, 1, 1)}}},
      {"the same box many times", same},
      {"a few lattice boxes", latticeBoxes(random, 9)},
      {"many lattice boxes", latticeBoxes(random, 700)},
  };
  using Pass = std::function<bool(const V&, const V&)>;
  const std::vector<std::pair<std::string, Pass>> passes = {
      {"x from 3 on", [](const V& lo, const V&) { return lo.x >= 3.0; }},
      {"the slab 1 < z < 2.5", [](const V& lo, const V& hi) { return hi.z > 1.0 && lo.z < 2.5; }},
      {"wider than 1 along x", [](const V& lo, const V& hi) { return hi.x - lo.x > 1.0; }},
  };
  const double none = std::numeric_limits<double>::infinity();
  NearestBoxTree::WalkHeap heaps[2];
  for (const auto& [name, boxes] : cases)
  for (const auto& [passName, pass] : passes)
  for (const V& P : {V(0, 0, 0), V(3, 3, 1), V(-4, 9, 2)})
  for (const double limit : {1e9, 4.01, 0.01})
  for (const int stop : {-1, 3}) {
    NearestBoxTree tree;
    tree.build(boxes);
    const GapFrom bound{P};
    const std::string where = name + ", passing over " + passName + ", from " + std::to_string(P.x) + " " +
                              std::to_string(P.y) + " under " + std::to_string(limit) + ", stop " +
                              std::to_string(stop);
    int eagerAsks = 0, lazyAsks = 0;
    const auto above = [&](const V& lo, const V& hi) {
      const double b = bound(lo, hi);
      if (b > limit) return b;
      ++eagerAsks;
      return pass(lo, hi) ? 1e300 : b;
    };
    const auto passOver = [&](const V& lo, const V& hi) {
      ++lazyAsks;
      return pass(lo, hi);
    };
    NearestBoxTree::Walk eager(tree, above, limit, heaps[0]);
    NearestBoxTree::Walk lazy(tree, bound, limit, heaps[1], passOver);
    std::vector<std::pair<int, double>> taken[2];
    for (;;) {
      const double e = eager.next(), l = lazy.next();
      const int asks = lazyAsks;
      EXPECT_EQ(lazy.next(), l) << where;
      EXPECT_EQ(lazyAsks, asks) << where << ": the next box asked again";
      ASSERT_EQ(e == none, l == none) << where;
      if (e == none || int(taken[0].size()) == stop) break;
      taken[0].push_back({eager.take(), e});
      taken[1].push_back({lazy.take(), l});
    }
    EXPECT_EQ(taken[1], taken[0]) << where;
    EXPECT_LE(lazyAsks, eagerAsks) << where;
    if (stop < 0) EXPECT_EQ(lazyAsks, eagerAsks) << where;
  }
}

// A node's key lies a little under its bound: under a limit between the two the node is
// neither asked nor opened, as a walk asks only where the bound lies at or under the limit.
TEST(NearestBoxTree, WalksAskNoNodeWhoseBoundLiesJustAboveTheLimit) {
  std::mt19937 random(31);
  const std::vector<NearestBoxTree::Box> boxes = latticeBoxes(random, 40);
  V low = boxes.front().low, high = boxes.front().high;
  for (const NearestBoxTree::Box& b : boxes) {
    low = V(std::min(low.x, b.low.x), std::min(low.y, b.low.y), std::min(low.z, b.low.z));
    high = V(std::max(high.x, b.high.x), std::max(high.y, b.high.y), std::max(high.z, b.high.z));
  }
  NearestBoxTree tree;
  tree.build(boxes);
  NearestBoxTree::WalkHeap heap;
  for (const V& P : {V(-4, 9, 2), V(20, -3, 1), V(3, 3, 40)}) {
    const GapFrom bound{P};
    // Just under the bound of the box around all boxes, which the walk starts from.
    const double limit = std::nextafter(bound(low, high), -std::numeric_limits<double>::infinity());
    int asks = 0;
    NearestBoxTree::Walk walk(tree, bound, limit, heap, [&](const V&, const V&) {
      ++asks;
      return false;
    });
    EXPECT_EQ(walk.next(), std::numeric_limits<double>::infinity()) << P.x;
    EXPECT_EQ(asks, 0) << P.x;
  }
}

// Trees of many boxes, built on one thread, on a team (subtrees side by side) and inside a
// region already running (one thread again), walk as a sort of all bounds: every box found
// once, in (bound, order), under every limit, and the same from every build.
TEST(NearestBoxTree, TreesOfManyBoxesBuiltOnATeamWalkAsBuiltAlone) {
  std::mt19937 random(11);
  const int shared = int(NearestBoxTree::kSharedBuildBoxes);
  struct Case {
    std::string name;
    std::vector<NearestBoxTree::Box> boxes;
  };
  const std::vector<Case> cases = {
      {"just enough lattice boxes to share", latticeBoxes(random, shared)},
      {"an odd count of lattice boxes", latticeBoxes(random, 3 * shared + 7)},
      {"the same box many times", [&] {
         std::vector<NearestBoxTree::Box> boxes(std::size_t(shared + 1), {0, V(1, 2, 0), V(3, 2, 0)});
         for (std::size_t i = 0; i < boxes.size(); ++i) boxes[i].order = int(boxes.size() - i);
         return boxes;
       }()},
  };
  const auto walk = [](const NearestBoxTree& tree, const std::vector<NearestBoxTree::Box>& boxes,
                       const GapFrom& bound, double limit) {
    std::map<int, const NearestBoxTree::Box*> byOrder;
    for (const NearestBoxTree::Box& b : boxes) byOrder[b.order] = &b;
    std::vector<int> visited;
    double lowered = limit;
    tree.visitNearestFirst(bound, lowered, [&](int order) {
      visited.push_back(order);
      const NearestBoxTree::Box& b = *byOrder.at(order);
      if (visited.size() == 50) lowered = std::min(lowered, bound(b.low, b.high) + 1.0);
    });
    return visited;
  };
  const int before = omp_get_max_threads();
  for (const Case& c : cases) {
    std::vector<NearestBoxTree> trees(3);
    omp_set_num_threads(1);
    trees[0].build(c.boxes);
    omp_set_num_threads(4);
    trees[1].build(c.boxes);
#pragma omp parallel num_threads(2)
    {
#pragma omp single
      trees[2].build(c.boxes);
    }
    omp_set_num_threads(before);
    for (const V& P : {V(0, 0, 0), V(3, 3, 1), V(-4, 9, 2)}) {
      const GapFrom bound{P};
      for (const double limit : {std::numeric_limits<double>::infinity(), 2.01}) {
        const std::string where = c.name + " from " + std::to_string(P.x) + " " + std::to_string(P.y) + " under " +
                                  std::to_string(limit);
        const std::vector<int> alone = walk(trees[0], c.boxes, bound, limit);
        const auto lowerAtFifty = [&](double& l, double key, int n) {
          if (n == 50) l = std::min(l, key + 1.0);
        };
        EXPECT_EQ(alone, sortedWalk(c.boxes, bound, limit, lowerAtFifty)) << where;
        EXPECT_EQ(walk(trees[1], c.boxes, bound, limit), alone) << where << ", on a team";
        EXPECT_EQ(walk(trees[2], c.boxes, bound, limit), alone) << where << ", inside a region";
      }
    }
  }
}

TEST(NearestBoxTree, AnEmptyTreeVisitsNothing) {
  NearestBoxTree tree;
  tree.build({});
  EXPECT_TRUE(tree.empty());
  int visits = 0;
  tree.visitNearestFirst(GapFrom{V(0, 0, 0)}, std::numeric_limits<double>::infinity(), [&](int) { ++visits; });
  EXPECT_EQ(visits, 0);
}

}  // namespace
