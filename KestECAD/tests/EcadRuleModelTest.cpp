// The rule model: merging values, class pairs, plain and prioritised lookup, filling a table
// from another and comparing tables.

#include <gtest/gtest.h>

#include "KestECAD/src/RuleSets/EcadRuleModel.h"

using namespace KestECAD;

// Exercises the distance rule model from single values up to whole tables. Values merge by
// priority and then by size, and tables use that merge when the same class, class pair or default
// is entered again. Lookup combines the pair, class and default entries in one of two ways, chosen
// when the table is constructed. Filling from another table and comparing tables follow rules of
// their own, which ignore priorities.
TEST(EcadRuleModelTest, MergeTable) {
  struct Case {
    const char* name;
    // A smaller priority number is stronger and wins even with a smaller distance: {0.1, 1}
    // replaces {0.5, 2} entirely. Size decides only between equal priorities, and two values
    // without a priority count as equal.
    EcadRuleDistance stored, offered, expected;
  } cases[] = {
      {"smaller priority replaces both", {0.5, 2}, {0.1, 1}, {0.1, 1}},
      {"equal priority keeps the larger", {0.2, 2}, {0.3, 2}, {0.3, 2}},
      {"equal priority keeps the larger stored", {0.4, 2}, {0.3, 2}, {0.4, 2}},
      {"larger priority changes nothing", {0.2, 1}, {0.9, 2}, {0.2, 1}},
      {"no priority among themselves", {0.2, no_rule_priority}, {0.3, no_rule_priority},
       {0.3, no_rule_priority}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    EcadRuleDistance v = c.stored;
    v.merge(c.offered);
    EXPECT_EQ(v.distance, c.expected.distance);
    EXPECT_EQ(v.priority, c.expected.priority);
  }
  // Equality looks at the distance only.
  EXPECT_EQ((EcadRuleDistance{0.2, 1}), (EcadRuleDistance{0.2, 7}));
  EXPECT_FALSE((EcadRuleDistance{0.2, 1}) == (EcadRuleDistance{0.3, 1}));
}

TEST(EcadRuleModelTest, ClassPairOrderAndHash) {
  // The constructor puts the two names in order, so both spellings give the same key.
  const ClassPair ab(L"B", L"A");
  EXPECT_EQ(ab.first(), L"A");
  EXPECT_EQ(ab.second(), L"B");
  EXPECT_EQ(ab, ClassPair(L"A", L"B"));
  // Equal pairs must hash alike, or a lookup with the names swapped could miss its entry in a
  // hashed container.
  EXPECT_EQ(ClassPairHash()(ab), ClassPairHash()(ClassPair(L"A", L"B")));
  // A prefix is smaller; case matters; the same class twice is a pair.
  EXPECT_EQ(ClassPair(L"AB", L"A").first(), L"A");
  EXPECT_FALSE(ClassPair(L"a", L"B") == ClassPair(L"A", L"B"));
  EXPECT_EQ(ClassPair(L"X", L"X").second(), L"X");
  // Code-unit order: U+00E4 sorts after "z", a surrogate pair's high unit after U+00E4.
  EXPECT_EQ(ClassPair(L"\u00E4", L"z").first(), L"z");
  // The two halves are given as separate units, so the comparison sees 0xD83D against 0x00E4 and
  // the latter comes first.
  EXPECT_EQ(ClassPair(std::wstring{wchar_t(0xD83D), wchar_t(0xDE00)}, L"\u00E4").first(), L"\u00E4");
  // FNV-1a 64 over "A" as the bytes 41 00, XOR twice that of "B" (42 00).
  const auto fnv = [](std::initializer_list<unsigned> bytes) {
    // Each character is hashed as two bytes, low byte first, so U+20AC goes in as AC 20. The
    // product is meant to wrap at 64 bits, which unsigned arithmetic defines.
    std::uint64_t h = 14695981039346656037ull;
    for (unsigned b : bytes) h = (h ^ b) * 1099511628211ull;
    return h;
  };
  // Doubling one side keeps a pair such as X/X from cancelling to zero under XOR. It also makes
  // the hash depend on order, so it relies on the names having been sorted.
  EXPECT_EQ(ClassPairHash()(ab), static_cast<std::size_t>(fnv({0x41, 0}) ^ (fnv({0x42, 0}) * 2)));
  EXPECT_EQ(ClassNameHash()(L"\u20AC"), static_cast<std::size_t>(fnv({0xAC, 0x20})));
}

TEST(EcadRuleModelTest, PlainLookupTable) {
  struct Case {
    const char* name;
    // An empty optional means the entry is never added, which differs from adding a distance of 0.
    std::optional<double> pair_ab, class_a, class_b, default_distance;
    double expected;
  } cases[] = {
      {"empty table", {}, {}, {}, {}, 0.0},
      {"pair beats classes", 0.2, 0.5, 0.5, {}, 0.2},
      {"without the pair the class", {}, 0.5, 0.5, {}, 0.5},
      {"larger of two classes", {}, 0.3, 0.5, {}, 0.5},
      {"one class", {}, {}, 0.4, 1.0, 0.4},
      {"class beats the default even when smaller", {}, 0.1, {}, 0.7, 0.1},
      {"default alone", {}, {}, {}, 0.7, 0.7},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // Without priorities the lookup goes by rank: the pair, then the larger of the two class
    // values, then the default, then 0. A later rank is not consulted once an earlier one has a
    // value, so class 0.1 wins over default 0.7.
    EcadDistanceRules t(L"Outer", false);
    if (c.pair_ab) t.add_class_pair_distance(L"A", L"B", {*c.pair_ab});
    if (c.class_a) t.add_class_distance(L"A", {*c.class_a});
    if (c.class_b) t.add_class_distance(L"B", {*c.class_b});
    if (c.default_distance) t.set_default_distance({*c.default_distance});
    EXPECT_EQ(t.distance_between(L"A", L"B"), c.expected);
    // The swapped query must agree, since neither class has precedence over the other.
    EXPECT_EQ(t.distance_between(L"B", L"A"), c.expected);
  }
}

TEST(EcadRuleModelTest, PrioritisedLookupTable) {
  struct Case {
    const char* name;
    // With priorities the entry types have no rank of their own and the smallest number wins. A
    // pair of 0.9 at 2 loses to a class of 0.1 at 1, and equal numbers take the largest distance,
    // so 0.2, 0.4 and 0.3 at 3 give 0.4.
    std::optional<EcadRuleDistance> pair_ab, class_a, class_b, default_distance;
    double expected;
  } cases[] = {
      {"empty table", {}, {}, {}, {}, 0.0},
      {"class priority 1 beats pair priority 2", EcadRuleDistance{0.9, 2}, EcadRuleDistance{0.1, 1},
       {}, {}, 0.1},
      {"equal priorities take the larger", EcadRuleDistance{0.2, 3}, EcadRuleDistance{0.4, 3},
       EcadRuleDistance{0.3, 3}, {}, 0.4},
      {"the default competes alike", EcadRuleDistance{0.2, 3}, {}, {}, EcadRuleDistance{0.05, 1},
       0.05},
      {"no priority counts above zero", {}, EcadRuleDistance{0.6, no_rule_priority}, {}, {}, 0.6},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    EcadDistanceRules t(L"All Layers", true);
    if (c.pair_ab) t.add_class_pair_distance(L"A", L"B", *c.pair_ab);
    if (c.class_a) t.add_class_distance(L"A", *c.class_a);
    if (c.class_b) t.add_class_distance(L"B", *c.class_b);
    if (c.default_distance) t.set_default_distance(*c.default_distance);
    EXPECT_EQ(t.distance_between(L"A", L"B"), c.expected);
    EXPECT_EQ(t.distance_between(L"B", L"A"), c.expected);
  }
}

TEST(EcadRuleModelTest, InsertionsMergeAndCaseMatters) {
  EcadDistanceRules t(L"T", true);
  t.add_class_distance(L"PWR", {0.2, 5});
  t.add_class_distance(L"PWR", {0.3, 5});
  EXPECT_EQ(t.class_distances().at(L"PWR").distance, 0.3);
  // The stronger priority 4 lowers the stored distance from 0.3 to 0.1. Among equal priorities it
  // could only have grown.
  t.add_class_distance(L"PWR", {0.1, 4});
  EXPECT_EQ(t.class_distances().at(L"PWR").distance, 0.1);
  EXPECT_EQ(t.class_distances().at(L"PWR").priority, 4u);
  // Both spellings reach one entry, where the equal priorities keep 0.6.
  t.add_class_pair_distance(L"B", L"A", {0.5, 1});
  t.add_class_pair_distance(L"A", L"B", {0.6, 1});
  ASSERT_EQ(t.class_pair_distances().size(), 1u);
  EXPECT_EQ(t.class_pair_distances().begin()->second.distance, 0.6);
  // Setting the default again merges instead of overwriting: 0.1 stays because priority 8 beats 9,
  // not because it came last.
  t.set_default_distance({0.2, 9});
  t.set_default_distance({0.1, 8});
  EXPECT_EQ(t.default_distance()->distance, 0.1);
  // "pwr" is another class.
  EXPECT_EQ(t.distance_between(L"pwr", L"X"), 0.1);
  EXPECT_EQ(t.distance_between(L"PWR", L"X"), 0.1);
}

TEST(EcadRuleModelTest, FillMissingKeepsOwnEntries) {
  EcadDistanceRules own(L"L1", true), other(L"", true);
  own.add_class_distance(L"A", {0.1, 3});
  own.add_class_pair_distance(L"A", L"B", {0.2, 3});
  other.add_class_distance(L"A", {0.9, 1});
  other.add_class_distance(L"C", {0.4, 2});
  other.add_class_pair_distance(L"B", L"A", {0.8, 1});
  other.add_class_pair_distance(L"C", L"D", {0.7, 2});
  other.set_default_distance({0.3, 5});
  // Filling does not merge. The other table's A has the stronger priority 1 and the larger 0.9,
  // yet the own 0.1 at priority 3 stays untouched. Its B/A entry is held back likewise, being the
  // same key as the own A/B. Only C, C/D and the default are taken over.
  own.fill_missing_from(other);
  EXPECT_EQ(own.class_distances().at(L"A").distance, 0.1);
  EXPECT_EQ(own.class_distances().at(L"A").priority, 3u);
  EXPECT_EQ(own.class_distances().at(L"C").distance, 0.4);
  EXPECT_EQ(own.class_pair_distances().at(ClassPair(L"A", L"B")).distance, 0.2);
  EXPECT_EQ(own.class_pair_distances().at(ClassPair(L"D", L"C")).distance, 0.7);
  ASSERT_TRUE(own.default_distance());
  EXPECT_EQ(own.default_distance()->distance, 0.3);

  EcadDistanceRules with_default(L"L2", true);
  with_default.set_default_distance({0.05, 9});
  // An own default blocks the other one as well, even though 9 is weaker than the other's 5.
  with_default.fill_missing_from(other);
  EXPECT_EQ(with_default.default_distance()->distance, 0.05);
}

TEST(EcadRuleModelTest, EqualityIgnoresNamesAndPriorities) {
  EcadDistanceRules a(L"Outer", false), b(L"Inner", true);
  // The two tables differ in name and in priority mode, and neither takes part in the comparison.
  EXPECT_EQ(a, b);
  a.add_class_distance(L"X", {0.2, 1});
  b.add_class_distance(L"X", {0.2, 7});
  a.add_class_pair_distance(L"X", L"Y", {0.3});
  b.add_class_pair_distance(L"Y", L"X", {0.3, 2});
  EXPECT_EQ(a, b);
  // A default present on one side only makes the tables unequal.
  a.set_default_distance({0.1});
  EXPECT_FALSE(a == b);
  b.set_default_distance({0.1, 3});
  EXPECT_EQ(a, b);
  // The extra class is in the right-hand table only, so the comparison has to notice entries the
  // left one lacks.
  b.add_class_distance(L"Z", {0.2});
  EXPECT_FALSE(a == b);

  // The flag is passed on to both tables, which get their fixed names here, while the context
  // itself starts unnamed.
  const EcadRuleContext context(true);
  EXPECT_EQ(context.inner.name(), L"Inner");
  EXPECT_EQ(context.outer.name(), L"Outer");
  EXPECT_TRUE(context.inner.use_priorities());
  EXPECT_TRUE(context.name.empty());
}
