#include <gtest/gtest.h>

#include <algorithm>
#include <cstddef>
#include <random>
#include <set>
#include <utility>
#include <vector>

#include "foundation/containers/SmallIdSet.h"

namespace {

using KestUtil::SmallIdSet;

void expect_same(const SmallIdSet& set, const std::set<int>& model) {
  ASSERT_EQ(set.size(), model.size());
  EXPECT_EQ(set.empty(), model.empty());
  EXPECT_TRUE(std::equal(set.begin(), set.end(), model.begin(), model.end()));
  EXPECT_TRUE(std::equal(set.rbegin(), set.rend(), model.rbegin(), model.rend()));
  EXPECT_TRUE(set == model);
}

// Random inserts (plain and with hints right, wrong and at the end) and erases (by id and by
// position) answer as std::set does, below, at and above the ids held inside the object.
TEST(SmallIdSetTest, AnswersAsStdSetUnderRandomEdits) {
  for (const int range : {4, 12, 40, 1000}) {
    std::mt19937 random(static_cast<unsigned>(range));
    std::uniform_int_distribution<int> id(-range / 4, range);
    std::uniform_int_distribution<int> kind(0, 5);
    SmallIdSet set;
    std::set<int> model;
    for (int step = 0; step < 3000; ++step) {
      const int x = id(random);
      switch (kind(random)) {
        case 0: {
          const auto [at, inserted] = set.insert(x);
          EXPECT_EQ(inserted, model.insert(x).second);
          EXPECT_EQ(*at, x);
          break;
        }
        case 1: {
          const int* hint = set.lower_bound(x);
          EXPECT_EQ(*set.insert(hint, x), x);
          model.insert(x);
          break;
        }
        case 2: {
          EXPECT_EQ(*set.insert(set.begin(), x), x);  // mostly a wrong hint
          model.insert(x);
          break;
        }
        case 3:
          EXPECT_EQ(set.erase(x), model.erase(x));
          break;
        case 4:
          if (!set.empty()) {
            const int* at = set.lower_bound(x);
            if (at == set.end()) --at;
            const int value = *at;
            const int* after = set.erase(at);
            model.erase(value);
            EXPECT_EQ(after == set.end(), model.upper_bound(value) == model.end());
          }
          break;
        default:
          EXPECT_EQ(set.count(x), model.count(x));
          EXPECT_EQ(set.contains(x), model.count(x) == 1);
          EXPECT_EQ(set.find(x) != set.end(), model.find(x) != model.end());
          break;
      }
      ASSERT_NO_FATAL_FAILURE(expect_same(set, model)) << "range " << range << " step " << step;
    }
  }
}

TEST(SmallIdSetTest, CopiesMovesAndSwapsKeepTheIds) {
  for (const int n : {0, 3, 10, 11, 50}) {
    SmallIdSet a;
    std::set<int> model;
    for (int i = n; i > 0; --i) {
      a.insert(i * 7);
      model.insert(i * 7);
    }
    SmallIdSet copy(a);
    expect_same(copy, model);
    SmallIdSet moved(std::move(copy));
    expect_same(moved, model);
    EXPECT_TRUE(copy.empty());
    SmallIdSet assigned{1, 2};
    assigned = a;
    expect_same(assigned, model);
    assigned = std::move(moved);
    expect_same(assigned, model);
    SmallIdSet other{5};
    other.swap(assigned);
    expect_same(other, model);
    expect_same(assigned, {5});
    // A copy grown on its own leaves the original alone.
    other.insert(-1);
    expect_same(a, model);
    // To and from std::set.
    const std::set<int> back = a;
    EXPECT_EQ(back, model);
    const SmallIdSet from(model);
    expect_same(from, model);
  }
}

TEST(SmallIdSetTest, RangeEditsAndErasingByPredicate) {
  SmallIdSet set{9, 3, 3, 1, 12, 7};
  expect_same(set, {1, 3, 7, 9, 12});
  set.insert(set.begin(), set.end());  // a range out of the set itself adds nothing
  expect_same(set, {1, 3, 7, 9, 12});
  const std::vector<int> more{20, 2, 15, 11, 14, 13, 4};
  set.insert(more.begin(), more.end());
  expect_same(set, {1, 2, 3, 4, 7, 9, 11, 12, 13, 14, 15, 20});
  EXPECT_EQ(erase_if(set, [](int id) { return id % 2 == 0; }), 5u);
  expect_same(set, {1, 3, 7, 9, 11, 13, 15});
  EXPECT_EQ(*set.erase(set.find(7), set.find(13)), 13);
  expect_same(set, {1, 3, 13, 15});
  set = {4, 2};
  expect_same(set, {2, 4});
  set.clear();
  expect_same(set, {});
  // Ids appended in ascending order at the end, past the inline room.
  for (int i = 0; i < 100; ++i) set.insert(set.end(), i);
  EXPECT_EQ(set.size(), 100u);
  EXPECT_EQ(*set.rbegin(), 99);
}

// Range inserts of every kind of iterator end as std::set's: ranges that ascend past the ids
// held, ranges that interleave with them, hold repeats or run backwards, inside the object and
// on the heap, and a backward range out of the set itself.
TEST(SmallIdSetTest, RangeInsertsUniteAsStdSet) {
  struct Case {
    const char* name;
    std::vector<int> held, added;
  };
  std::vector<int> many_even, many_odd;
  for (int i = 0; i < 40; ++i) {
    many_even.push_back(2 * i);
    many_odd.push_back(79 - 2 * i);
  }
  const std::vector<Case> cases = {
      {"into an empty set", {}, {4, 8, 15}},
      {"past the ids held", {1, 2}, {3, 30, 300}},
      {"starting at the largest id", {1, 5}, {5, 6}},
      {"interleaved", {2, 4, 6, 8}, {1, 5, 9}},
      {"repeats inside the range", {10}, {3, 3, 7, 3, 10, 7}},
      {"backwards", {50}, {40, 30, 20, 10}},
      {"nothing new", {1, 2, 3}, {3, 1, 2}},
      {"empty range", {7, 8}, {}},
      {"onto the heap, interleaved", many_even, many_odd},
      {"onto the heap, past the ids", many_even, {100, 101, 102, 103, 104, 105, 106, 107, 108}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    std::set<int> model(c.held.begin(), c.held.end());
    model.insert(c.added.begin(), c.added.end());
    SmallIdSet from_vector(c.held.begin(), c.held.end());
    from_vector.insert(c.added.begin(), c.added.end());
    expect_same(from_vector, model);
    // A std::set range is sorted and free of repeats.
    SmallIdSet from_set(c.held.begin(), c.held.end());
    const std::set<int> added(c.added.begin(), c.added.end());
    from_set.insert(added.begin(), added.end());
    expect_same(from_set, model);
    // The set's own ids backwards add nothing.
    from_set.insert(from_set.rbegin(), from_set.rend());
    expect_same(from_set, model);
  }
  // Room reserved ahead keeps the ids.
  SmallIdSet reserved{3, 1};
  reserved.reserve(100);
  reserved.insert(2);
  expect_same(reserved, {1, 2, 3});
}

}  // namespace
