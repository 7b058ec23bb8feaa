/*
 * Checks the helpers that keep value tables rising with their key and ranges ordered, along with
 * two small counting aids. The table tests feed maps in and compare the whole result, so a changed
 * neighbour is noticed as well as the edited entry. The helpers that edit in place work on a copy
 * of the case.
 */
#include "QuorlitexCore/src/Config/ValueTables.h"

#include <gtest/gtest.h>

#include <vector>

#include "QuorlitexCore/tests/SessionTestSupport.h"

namespace {

using namespace QuorlitexCore;

// Values are visited in key order and each is lifted to the largest seen so far. For keys -1, 3,
// 7, 9 with values 2, 0, 1, 5 the result is 2, 2, 2, 5.
TEST(ValueTables, SortingMakesTheValuesMonotone) {
  struct Case {
    const char* name;
    HashedValueMap in;
    SortedValueMap out;
  };
  const std::vector<Case> cases = {
      {"a falling value is raised", {{1, 3.0}, {2, 1.0}}, {{1, 3.0}, {2, 3.0}}},
      {"a rising table stays", {{1, 1.0}, {2, 2.0}, {5, 4.0}}, {{1, 1.0}, {2, 2.0}, {5, 4.0}}},
      {"the running maximum carries over gaps", {{-1, 2.0}, {3, 0.0}, {7, 1.0}, {9, 5.0}},
       {{-1, 2.0}, {3, 2.0}, {7, 2.0}, {9, 5.0}}},
      {"empty", {}, {}},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(to_sorted_value_map(c.in), c.out) << c.name;
    // The way back is a plain copy, so values raised by the sorting stay raised.
    EXPECT_EQ(to_hashed_value_map(c.out), HashedValueMap(c.out.begin(), c.out.end())) << c.name;
  }
}

// The edited entry wins and its neighbours give way: larger keys below the new value are raised to
// it, smaller keys above it are lowered. Setting key 2 to 2.0 in 3, 4, 5 gives 2, 2, 5. A smaller
// key holding 0 counts as unset and takes the new value, while setting 0 clears the table in both
// directions.
TEST(ValueTables, SettingAValueKeepsTheTableMonotone) {
  struct Case {
    const char* name;
    SortedValueMap table;
    int key;
    double value;
    SortedValueMap expected;
  };
  const std::vector<Case> cases = {
      {"an unset middle entry is filled, the one below keeps its value", {{1, 0.5}, {2, 0.0}, {3, 2.0}}, 3, 1.0,
       {{1, 0.5}, {2, 1.0}, {3, 1.0}}},
      {"0 clears everything", {{1, 0.5}, {2, 1.0}, {3, 2.0}}, 2, 0.0, {{1, 0.0}, {2, 0.0}, {3, 0.0}}},
      {"larger keys are raised", {{1, 1.0}, {2, 2.5}, {3, 2.0}, {4, 4.0}}, 3, 5.0,
       {{1, 1.0}, {2, 2.5}, {3, 5.0}, {4, 5.0}}},
      {"a value between its neighbours changes only itself", {{1, 1.0}, {2, 2.5}, {3, 2.0}, {4, 4.0}}, 3, 3.0,
       {{1, 1.0}, {2, 2.5}, {3, 3.0}, {4, 4.0}}},
      {"smaller keys above the value are lowered", {{1, 3.0}, {2, 4.0}, {3, 5.0}}, 2, 2.0,
       {{1, 2.0}, {2, 2.0}, {3, 5.0}}},
  };
  for (Case c : cases) {
    set_monotone_value(c.table, c.key, c.value);
    EXPECT_EQ(c.table, c.expected) << c.name;
  }
  SortedValueMap empty;
  // A key is not inserted into an empty table.
  set_monotone_value(empty, 1, 2.0);
  EXPECT_TRUE(empty.empty());
}

// When the bounds are out of order the lower one wins, so (2, 1) becomes (2, 2).
TEST(ValueTables, RangesStayOrdered) {
  EXPECT_EQ(make_ordered_range({2.0, 1.0}), ValueRange(2.0, 2.0));
  EXPECT_EQ(make_ordered_range({1.0, 2.0}), ValueRange(1.0, 2.0));
  struct Case {
    ValueRange range;
    // True moves the upper bound, false the lower one. The moved bound keeps its value and the
    // other is dragged along only if it would be crossed: upper 0.5 on (1, 2) gives (0.5, 0.5).
    bool upper;
    double value;
    ValueRange expected;
  };
  const std::vector<Case> cases = {
      {{1.0, 2.0}, true, 0.5, {0.5, 0.5}},
      {{1.0, 2.0}, true, 3.0, {1.0, 3.0}},
      {{1.0, 1.5}, false, 2.0, {2.0, 2.0}},
      {{1.0, 2.0}, false, 0.5, {0.5, 2.0}},
  };
  for (Case c : cases) {
    set_range_bound(c.range, c.upper, c.value);
    EXPECT_EQ(c.range, c.expected) << c.upper << " " << c.value;
  }
}

TEST(ValueTables, CountingAids) {
  QuorlitexCoreTest::SelectionFixture f;  // groups 0 and 1 have members, group 2 has none
  const KestElectrics::Domain& domain = *f.domain;
  // The end is exclusive: 0 to 3 includes the empty group 2, while 0 to 2 stops before it.
  EXPECT_EQ(count_empty_net_groups(0, 3, domain), 1);
  EXPECT_EQ(count_empty_net_groups(0, 2, domain), 0);
  EXPECT_EQ(count_empty_net_groups(2, 2, domain), 0);
  EXPECT_EQ(count_empty_net_groups(0, 10, domain), 1);  // the end is bounded by the list

  const std::vector<int> a{1, 2, 3};
  const std::vector<int> b{4, 5};
  EXPECT_FALSE(paired_cursor_at_end(a.begin(), a.end(), b.begin(), b.end()));
  // One exhausted cursor is enough, even though the other still has an element left.
  EXPECT_TRUE(paired_cursor_at_end(a.begin() + 2, a.end(), b.end(), b.end()));
  EXPECT_TRUE(paired_cursor_at_end(a.end(), a.end(), b.begin(), b.end()));
}

}  // namespace
