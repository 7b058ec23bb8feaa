#include "electrics/src/Clearance/GroupsAroundMemo.h"

#include <gtest/gtest.h>

#include <cstddef>
#include <thread>
#include <vector>

namespace {

using KestElectrics::GroupsAroundMemo;

std::vector<int> listOf(const GroupsAroundMemo::List& list) { return list ? *list : std::vector<int>{-1}; }

TEST(GroupsAroundMemo, KeepsTheLastFewRadiiOfEachGroup) {
  GroupsAroundMemo memo(3);
  EXPECT_EQ(memo.find(0, 0.5), nullptr);
  memo.keep(0, 0.5, {1, 2});
  memo.keep(0, 0.75, {1, 2, 4});
  memo.keep(2, 0.5, {});
  EXPECT_EQ(listOf(memo.find(0, 0.5)), (std::vector<int>{1, 2}));
  EXPECT_EQ(listOf(memo.find(0, 0.75)), (std::vector<int>{1, 2, 4}));
  EXPECT_EQ(listOf(memo.find(2, 0.5)), std::vector<int>{});  // an empty list is kept too
  EXPECT_EQ(memo.find(1, 0.5), nullptr);                     // groups apart
  EXPECT_EQ(memo.find(0, 0.5000001), nullptr);               // radii compared exactly
  EXPECT_EQ(memo.find(3, 0.5), nullptr);                     // beyond the groups
  EXPECT_EQ(listOf(memo.keep(3, 0.5, {7})), std::vector<int>{7});
  EXPECT_EQ(memo.find(3, 0.5), nullptr);

  // A further radius replaces the oldest one; the others stay.
  for (std::size_t k = 2; k < GroupsAroundMemo::kKept; ++k) memo.keep(0, double(k), {int(k)});
  EXPECT_NE(memo.find(0, 0.5), nullptr);
  memo.keep(0, 9.0, {9});
  EXPECT_EQ(memo.find(0, 0.5), nullptr);
  EXPECT_EQ(listOf(memo.find(0, 0.75)), (std::vector<int>{1, 2, 4}));
  EXPECT_EQ(listOf(memo.find(0, 9.0)), std::vector<int>{9});
}

TEST(GroupsAroundMemo, FirstListKeptForARadiusStaysAndHandedOutListsOutliveTheirEntry) {
  GroupsAroundMemo memo(1);
  const GroupsAroundMemo::List first = memo.keep(0, 1.0, {3, 5});
  // A second search of the same radius (another thread) gets the list kept first.
  EXPECT_EQ(memo.keep(0, 1.0, {3, 5}), first);
  // Radii enough to push the entry out: the list handed out stays whole.
  for (std::size_t k = 0; k < GroupsAroundMemo::kKept; ++k) memo.keep(0, 2.0 + double(k), {});
  EXPECT_EQ(memo.find(0, 1.0), nullptr);
  EXPECT_EQ(*first, (std::vector<int>{3, 5}));
}

// Distributions side by side ask and keep at once, on the same groups and radii.
TEST(GroupsAroundMemo, ThreadsShareTheListsOfEachRadius) {
  constexpr std::size_t kGroups = 8;
  GroupsAroundMemo memo(kGroups);
  const auto expected = [](std::size_t g, int r) { return std::vector<int>{int(g), r, int(g) + r}; };
  std::vector<std::thread> threads;
  std::vector<int> wrong(4, 0);
  for (int t = 0; t < 4; ++t) {
    threads.emplace_back([&, t] {
      for (int round = 0; round < 2000; ++round) {
        const std::size_t g = std::size_t(round + t) % kGroups;
        const int r = (round / kGroups) % 3;  // at most kKept radii per group: all stay
        GroupsAroundMemo::List list = memo.find(g, double(r));
        if (!list) list = memo.keep(g, double(r), expected(g, r));
        if (*list != expected(g, r)) ++wrong[std::size_t(t)];
      }
    });
  }
  for (std::thread& t : threads) t.join();
  EXPECT_EQ(wrong, std::vector<int>(4, 0));
  for (std::size_t g = 0; g < kGroups; ++g)
    for (int r = 0; r < 3; ++r) EXPECT_EQ(listOf(memo.find(g, double(r))), expected(g, r)) << g << " " << r;
}

}  // namespace
