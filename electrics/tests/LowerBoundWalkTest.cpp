// The nearest-first walk over candidates known first by a lower bound of their value.

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <limits>
#include <string>
#include <vector>

#include "electrics/src/Clearance/LowerBoundWalk.h"

using namespace KestElectrics;

namespace {

constexpr double kInf = std::numeric_limits<double>::infinity();

struct Candidate {
  double bound;
  double value;
  bool kept = true;  // false: drops out when its value is taken
};

struct Walk {
  std::vector<int> visited;
  std::vector<int> evaluated;
};

// Visits until the candidate `accept` (or none) answers true.
Walk walkByBound(const std::vector<Candidate>& list, int accept) {
  Walk w;
  std::vector<BoundedCandidate> bounds, known;
  for (int i = 0; i < int(list.size()); ++i) bounds.push_back({list[std::size_t(i)].bound, i});
  visitByLowerBound(
      bounds, known,
      [&](const BoundedCandidate& b, double& value) {
        const int i = b.order;
        w.evaluated.push_back(i);
        value = list[std::size_t(i)].value;
        return list[std::size_t(i)].kept;
      },
      [&](int i) {
        w.visited.push_back(i);
        return i == accept;
      });
  return w;
}

// Every value taken, a stable sort, a walk until `accept`.
std::vector<int> walkSorted(const std::vector<Candidate>& list, int accept) {
  std::vector<int> order;
  for (int i = 0; i < int(list.size()); ++i) {
    if (list[std::size_t(i)].kept) order.push_back(i);
  }
  std::stable_sort(order.begin(), order.end(),
                   [&](int l, int r) { return list[std::size_t(l)].value < list[std::size_t(r)].value; });
  std::vector<int> visited;
  for (const int i : order) {
    visited.push_back(i);
    if (i == accept) break;
  }
  return visited;
}

}  // namespace

TEST(LowerBoundWalk, VisitsInTheOrderOfAStableSortOfTheValues) {
  struct Case {
    const char* what;
    std::vector<Candidate> list;
  };
  const std::vector<Case> cases = {
      {"empty", {}},
      {"one", {{1.0, 2.0}}},
      {"bounds in the values' order", {{1, 1.5}, {2, 2.5}, {3, 3.5}}},
      {"bounds against the values' order", {{0.1, 3.0}, {0.2, 2.0}, {0.3, 1.0}}},
      {"equal values keep the list order", {{1, 2}, {0.5, 2}, {1.5, 2}, {0, 2}}},
      {"bound equal to its value", {{2, 2}, {1, 2}, {2, 2}, {0.5, 3}}},
      {"bound equal to another's value", {{1, 2}, {2, 2}, {2, 2.5}}},
      {"a later candidate ties at the bound", {{1, 1}, {1, 1}, {0.5, 1}}},
      {"no bound (minus infinity)", {{-kInf, 4}, {1, 1}, {-kInf, 0.5}, {2, 2}}},
      {"dropped candidates", {{0, 1, false}, {0.5, 0.7}, {0.6, 0.6, false}, {1, 1}}},
      {"all dropped", {{0, 1, false}, {0, 2, false}}},
      {"values far above their bounds", {{0, 9}, {1, 8}, {2, 7}, {3, 6}, {4, 5}, {5, 5}}},
      {"a long list", {{3, 3.1}, {0, 5}, {2.9, 3.1}, {1, 1.2}, {1.2, 1.2}, {4, 4}, {0.9, 6}, {2, 2.2},
                       {2.2, 2.2}, {0.1, 0.3}, {0.3, 0.3}, {5, 5}}},
  };
  for (const Case& c : cases) {
    // Accepting each candidate in turn, and none.
    for (int accept = -1; accept < int(c.list.size()); ++accept) {
      const std::string what = std::string(c.what) + ", accepting " + std::to_string(accept);
      const Walk w = walkByBound(c.list, accept);
      EXPECT_EQ(w.visited, walkSorted(c.list, accept)) << what;
      // A value is taken only where a smaller one could lie behind the bound.
      for (const int i : w.evaluated) {
        const bool needed = std::none_of(w.visited.begin(), w.visited.end(), [&](int j) {
          return j == accept && c.list[std::size_t(j)].value < c.list[std::size_t(i)].bound;
        });
        EXPECT_TRUE(needed) << what << ": value " << i << " taken after the walk ended";
      }
    }
  }
}

TEST(LowerBoundWalk, TakesOnlyTheValuesItNeeds) {
  // The first candidate is accepted: the others' bounds lie above its value.
  const std::vector<Candidate> list = {{1, 1}, {1.5, 2}, {3, 3}, {2, 2.5}};
  const Walk w = walkByBound(list, 0);
  EXPECT_EQ(w.visited, std::vector<int>{0});
  EXPECT_EQ(w.evaluated, std::vector<int>{0});
  // A bound equal to the least value is taken first: its value may tie and come earlier.
  const std::vector<Candidate> tie = {{2, 2}, {2, 2}};
  const Walk t = walkByBound(tie, 0);
  EXPECT_EQ(t.visited, std::vector<int>{0});
  EXPECT_EQ(t.evaluated.size(), 2u);
}

namespace {

// The walk written out plainly: the least bound left found by a scan each time, the least
// known value by a scan.
Walk walkByScan(const std::vector<Candidate>& list, int accept) {
  Walk w;
  std::vector<BoundedCandidate> bounds, known;
  for (int i = 0; i < int(list.size()); ++i) bounds.push_back({list[std::size_t(i)].bound, i});
  std::size_t next = 0;
  for (;;) {
    if (next < bounds.size()) {
      std::size_t first = next;
      for (std::size_t j = next + 1; j < bounds.size(); ++j) {
        if (bounds[j].key < bounds[first].key) first = j;
      }
      std::swap(bounds[next], bounds[first]);
    }
    std::size_t least = known.size();
    for (std::size_t j = 0; j < known.size(); ++j) {
      if (least == known.size() || known[j].key < known[least].key ||
          (known[j].key == known[least].key && known[j].order < known[least].order))
        least = j;
    }
    if (next < bounds.size() && (least == known.size() || !(known[least].key < bounds[next].key))) {
      const int i = bounds[next++].order;
      w.evaluated.push_back(i);
      if (list[std::size_t(i)].kept) known.push_back({list[std::size_t(i)].value, i});
      continue;
    }
    if (least == known.size()) return w;
    const int i = known[least].order;
    w.visited.push_back(i);
    if (i == accept) return w;
    known[least] = known.back();
    known.pop_back();
  }
}

}  // namespace

TEST(LowerBoundWalk, LongListsTakeTheirValuesInTheOrderOfThePlainScan) {
  // Long lists, with many equal bounds (the order of taking them shows in which values were
  // taken, and with a NaN value also in what is visited), lists without a bound, NaN bounds.
  constexpr double kNaN = std::numeric_limits<double>::quiet_NaN();
  struct Case {
    const char* what;
    int size;
    int levels;      // distinct bounds
    int unbounded;   // every unbounded-th candidate has no bound (0: none)
    int nanValue;    // every nanValue-th candidate's value is NaN (0: none)
    bool nanBound;   // the middle candidate's bound is NaN
  };
  const std::vector<Case> cases = {
      {"just under the tournament", 15, 4, 0, 0, false},
      {"just at it", 16, 4, 0, 0, false},
      {"all bounds equal", 40, 1, 0, 0, false},
      {"few levels", 100, 5, 0, 0, false},
      {"many levels", 200, 150, 0, 0, false},
      {"without bounds here and there", 120, 6, 7, 0, false},
      {"NaN values", 90, 4, 0, 11, false},
      {"NaN values without bounds", 70, 3, 5, 9, false},
      {"a NaN bound", 60, 4, 0, 0, true},
  };
  for (const Case& c : cases) {
    std::uint32_t seed = 12345u + std::uint32_t(c.size);
    const auto random = [&]() {
      seed = seed * 1664525u + 1013904223u;
      return seed >> 8;
    };
    std::vector<Candidate> list;
    for (int i = 0; i < c.size; ++i) {
      Candidate k;
      k.bound = double(random() % std::uint32_t(c.levels));
      k.value = k.bound + double(random() % 4u) * 0.5;
      k.kept = random() % 5u != 0;
      if (c.unbounded > 0 && i % c.unbounded == 0) k.bound = -kInf;
      if (c.nanValue > 0 && i % c.nanValue == 3) k.value = kNaN;
      list.push_back(k);
    }
    if (c.nanBound) list[list.size() / 2].bound = kNaN;
    for (int accept = -1; accept < c.size; accept += 7) {
      const std::string what = std::string(c.what) + ", accepting " + std::to_string(accept);
      const Walk got = walkByBound(list, accept);
      const Walk want = walkByScan(list, accept);
      EXPECT_EQ(got.evaluated, want.evaluated) << what;
      EXPECT_EQ(got.visited, want.visited) << what;
      if (c.nanValue == 0 && !c.nanBound) {
        EXPECT_EQ(got.visited, walkSorted(list, accept)) << what;
      }
    }
  }
}
