// Requirement matrix of a context: pair slots, rule sharing, rounding, flags, comments,
// GALOP tags, name lookup and copying between contexts.

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <deque>
#include <limits>
#include <stdexcept>

#include "electrics/src/Entities/ElectricEntity.h"
#include "electrics/src/Requirements/Context.h"

using namespace KestElectrics;

namespace {

// Entities with given ids and names, owned for the test's lifetime.
struct Entities {
  // A deque keeps references to its elements valid when it grows at the end. A vector would
  // reallocate and leave the EntityRefs handed out earlier dangling.
  std::deque<NetGroup> owned;

  // Makes a new entity on each call, even for an id or name used before; tests with repeated ids
  // rely on that.
  Context::EntityRef add(ElectricEntityId id, std::wstring name) {
    owned.emplace_back(std::move(name));
    owned.back().set_id(id);
    return owned.back();
  }
  // Both ends are included, so range(3, 7) gives five entities, E3 to E7.
  std::vector<Context::EntityRef> range(ElectricEntityId first, ElectricEntityId last) {
    std::vector<Context::EntityRef> result;
    for (ElectricEntityId id = first; id <= last; ++id) {
      result.push_back(add(id, L"E" + std::to_wstring(id)));
    }
    return result;
  }
};

// The stored form of a pair without requirements: -1.0 in each value.
Context::Rule unset_rule() {
  Context::Rule r;
  r.fill(-1.0);
  return r;
}

// All entities go in as sources, so any two different ids form a pair. Standard tables also get
// the four material groups, because creepage values of groups not set are ignored. The entities
// belong to e, which must outlive the context.
Context make_context(Entities& e, int type, ElectricEntityId first, ElectricEntityId last) {
  Context c(L"ctx", type);
  c.set_entities(e.range(first, last), {});
  if (type == Context::StandardTable) c.set_cti_classes({I, II, IIIa, IIIb});
  return c;
}

}  // namespace

TEST(ContextPairIndex, SlotsOfTheIdRange) {
  Entities e;
  Context c = make_context(e, Context::StandardTable, 3, 7);
  // Five ids give 5 * 4 / 2 = 10 slots, one for each unordered pair.
  EXPECT_EQ(c.slot_count(), 10u);
  struct Case {
    int a, b;
    std::size_t slot;
  };
  // Slots run row by row over the smaller id: 3 with 4..7 takes 0 to 3, 4 with 5..7 takes 4 to 6,
  // 5 takes 7 and 8, and 6 with 7 takes 9. So (4, 7) is slot 6, and (7, 3) finds the same slot as
  // (3, 7).
  for (const Case& k : {Case{3, 4, 0}, Case{3, 7, 3}, Case{4, 5, 4}, Case{6, 7, 9}, Case{7, 3, 3},
                        Case{5, 4, 4}, Case{4, 7, 6}}) {
    EXPECT_EQ(c.pair_index(k.a, k.b), k.slot) << k.a << "," << k.b;
  }
}

TEST(ContextPairIndex, GroupIdsBelowNetIds) {
  // Groups -3 and -2 with nets 0 and 1: the range -3..1 holds the unused id -1 too.
  Entities e;
  Context c(L"ctx", Context::StandardTable);
  c.set_entities({e.add(-3, L"g1"), e.add(-2, L"g0"), e.add(0, L"n0"), e.add(1, L"n1")}, {});
  // The matrix spans the whole id range, not the number of entities: five ids from -3 to 1 make 10
  // slots, although only four entities exist.
  EXPECT_EQ(c.slot_count(), 10u);
  EXPECT_EQ(c.pair_index(-3, -2), 0u);
  EXPECT_EQ(c.pair_index(0, 1), 9u);
  EXPECT_TRUE(c.is_source(-3));
  // Lying inside the range is not enough; an id without an entity is neither source nor target.
  EXPECT_FALSE(c.is_source(-1));
  EXPECT_FALSE(c.is_target(-1));
}

TEST(ContextPairIndex, OutsideTheMatrixIsAnError) {
  Entities e;
  Context c = make_context(e, Context::StandardTable, 3, 7);
  struct Case {
    int a, b;
  };
  // Equal ids have no slot (their formula value names another pair); ids outside 3..7 too.
  for (const Case& k : {Case{4, 4}, Case{2, 5}, Case{3, 8}, Case{-2, 3}, Case{8, 9}}) {
    EXPECT_THROW(c.pair_index(k.a, k.b), std::out_of_range) << k.a << "," << k.b;
    // Reading and writing must both refuse such a pair, or they would reach the slot of another
    // pair.
    EXPECT_THROW(c.set_value(Context::Clearance, k.a, k.b, 1.0), std::out_of_range);
    EXPECT_THROW(c.value(Context::Clearance, k.a, k.b), std::out_of_range);
  }
  // The refused writes must not leave a new rule behind.
  EXPECT_EQ(c.rules().size(), 1u);
}

TEST(ContextPairIndex, ContextWithoutPairsAnswersNoSourceNoTargetNoRequirement) {
  Entities e;
  struct Case {
    const char* what;
    std::vector<Context::EntityRef> sources, further;
  };
  auto one = e.add(0, L"only");
  for (const Case& k : {Case{"no entities", {}, {}}, Case{"one source", {one}, {}},
                        Case{"targets only", {}, {e.add(1, L"t")}}}) {
    Context c(L"ctx", Context::StandardTable);
    c.set_entities(k.sources, k.further);
    EXPECT_TRUE(c.entity_pairs().empty()) << k.what;
    EXPECT_EQ(c.slot_count(), 0u) << k.what;
    // Rule 0 has one use more than the pairs that refer to it, so without any slots its count is
    // still 1.
    EXPECT_EQ(c.rule_use_counts(), std::vector<std::uint32_t>{1}) << k.what;
    for (int id : {0, 1, -2}) {
      EXPECT_FALSE(c.is_source(id)) << k.what;
      EXPECT_FALSE(c.is_target(id)) << k.what;
    }
    // Requirement queries answer a missing pair with no value, while pair_index throws for it.
    // Callers may therefore ask for any two ids without checking the range first.
    EXPECT_FALSE(c.clearance_requirement(0, 1, std::nullopt)) << k.what;
    EXPECT_FALSE(c.creepage_requirement(0, 1)) << k.what;
    EXPECT_FALSE(c.requirement(1, 0, 1, std::nullopt)) << k.what;
    EXPECT_THROW(c.pair_index(0, 1), std::out_of_range) << k.what;
  }
  // The same holds for a context that was never given entities.
  Context fresh(L"fresh", Context::Ecad);
  EXPECT_FALSE(fresh.is_source(0));
  EXPECT_FALSE(fresh.ecad_inner_requirement(0, 1));
}

TEST(ContextEntities, PairsSourcesAndTargets) {
  Entities e;
  Context c(L"ctx", Context::StandardTable);
  auto s5 = e.add(5, L"s5"), s1 = e.add(1, L"s1"), t0 = e.add(0, L"t0"), t9 = e.add(9, L"t9");
  // Sources are paired with each other and with the further targets, but further targets are not
  // paired among themselves, so there is no pair of 0 and 9. Five pairs result: (5, 1), (5, 0),
  // (5, 9), (1, 0) and (1, 9).
  c.set_entities({s5, s1}, {t0, t9});
  const auto pairs = c.entity_pairs();
  // Sorted by (smaller id, larger id), each pair as made: sources first, then further targets.
  std::vector<std::pair<int, int>> ids;
  for (const auto& p : pairs) ids.emplace_back(p.first.get().id(), p.second.get().id());
  EXPECT_EQ(ids, (std::vector<std::pair<int, int>>{{1, 0}, {5, 0}, {5, 1}, {1, 9}, {5, 9}}));
  // Sources count as targets too, and they come first in the list.
  EXPECT_EQ(c.target_entities().size(), 4u);
  EXPECT_EQ(&c.target_entities()[0].get(), &s5.get());
  EXPECT_TRUE(c.is_source(5));
  EXPECT_TRUE(c.is_source(1));
  EXPECT_FALSE(c.is_source(0));
  EXPECT_TRUE(c.is_target(0));
  EXPECT_TRUE(c.is_target(5));
  // 3 lies within the id range 0..9 but belongs to no entity.
  EXPECT_FALSE(c.is_target(3));
  EXPECT_EQ(c.slot_count(), 45u);  // ids 0..9
}

// The id range and the listed pairs against the pair list made and stably sorted by hand,
// for sources and further targets in any order, repeated ids and group ids included; the
// matrix left empty for a reader, or reset.
TEST(ContextEntities, PairListAndIdRangeFollowTheSortedPairs) {
  struct Case {
    std::vector<ElectricEntityId> sources, further;
  };
  // The list includes sets without pairs, sources in descending order, an id repeated among the
  // sources or shared with a further target, and negative ids on either side.
  const std::vector<Case> cases = {
      {{}, {}},           {{4}, {}},           {{}, {1, 2}},        {{4}, {2}},
      {{2, 4}, {}},       {{4, 2}, {}},        {{0, 5, 6}, {}},     {{3}, {1, 9}},
      {{6, 0}, {9, 5}},   {{5, 6}, {9}},       {{9}, {0, 5, 6}},    {{7, 7}, {}},
      {{7, 7}, {3}},      {{2, 8}, {8}},       {{8, 2}, {8, 1}},    {{-3, 1, -2}, {0, -4}},
      {{1}, {1}},         {{0, 1, 2, 3}, {}},  {{3, 2, 1, 0}, {9, -2}}};
  for (const Case& k : cases) {
    Entities e;
    std::vector<Context::EntityRef> sources, further;
    for (ElectricEntityId id : k.sources) sources.push_back(e.add(id, L"s" + std::to_wstring(id)));
    for (ElectricEntityId id : k.further) further.push_back(e.add(id, L"f" + std::to_wstring(id)));
    std::vector<std::pair<const ElectricEntity*, const ElectricEntity*>> expected;
    // Pairs among the sources come first, each source with those after it; the pairs with further
    // targets follow. This order matters, because the visit is checked against it and the sort
    // keeps it for equal keys.
    for (std::size_t i = 0; i < sources.size(); ++i)
      for (std::size_t j = i + 1; j < sources.size(); ++j)
        expected.emplace_back(&sources[i].get(), &sources[j].get());
    for (const auto& s : sources)
      for (const auto& f : further) expected.emplace_back(&s.get(), &f.get());
    // Orders a pair by its smaller id, then its larger id, while the pair itself keeps its source
    // first.
    const auto key = [](const auto& p) {
      return std::make_pair(std::min(p.first->id(), p.second->id()),
                            std::max(p.first->id(), p.second->id()));
    };
    // Copied before sorting, because for_each_entity_pair visits the pairs as they were made while
    // entity_pairs lists them sorted.
    const auto in_list_order = expected;
    // Stability matters when ids repeat: with sources 7, 7 and target 3, both (7, 3) pairs have
    // the key (3, 7) and must stay in the order made.
    std::stable_sort(expected.begin(), expected.end(),
                     [&](const auto& x, const auto& y) { return key(x) < key(y); });
    // Both ways of setting entities must give the same pairs and id range; they differ only in
    // whether the matrix is filled.
    for (const bool keeping : {false, true}) {
      Context c(L"ctx", Context::StandardTable);
      if (keeping)
        c.set_entities_keeping_matrix(sources, further);
      else
        c.set_entities(sources, further);
      std::vector<std::pair<const ElectricEntity*, const ElectricEntity*>> listed;
      // Addresses are compared rather than ids, since different entities may have the same id.
      for (const auto& p : c.entity_pairs()) listed.emplace_back(&p.first.get(), &p.second.get());
      const std::string what = ::testing::PrintToString(k.sources) + " " +
                               ::testing::PrintToString(k.further) + (keeping ? " kept" : "");
      EXPECT_EQ(listed, expected) << what;
      // The same pairs visited in list order without the list; a visit answering false stops.
      std::vector<std::pair<const ElectricEntity*, const ElectricEntity*>> visited;
      EXPECT_TRUE(c.for_each_entity_pair([&](const ElectricEntity& a, const ElectricEntity& b) {
        visited.emplace_back(&a, &b);
        return true;
      })) << what;
      EXPECT_EQ(visited, in_list_order) << what;
      std::size_t visits = 0;
      // The visitor answers false on its second call. The whole visit therefore returns true only
      // when there are fewer than two pairs, and never makes a third call.
      EXPECT_EQ(c.for_each_entity_pair([&](const ElectricEntity&, const ElectricEntity&) { return ++visits < 2; }),
                expected.size() < 2)
          << what;
      EXPECT_EQ(visits, std::min<std::size_t>(2, expected.size())) << what;
      std::size_t slots = 0;
      if (!expected.empty()) {
        const ElectricEntityId low = key(expected.front()).first;
        // The last sorted pair holds the highest id of all. If that id is a source, it pairs with
        // everything else; if it is a further target, the largest source pairs with it, and no
        // pair can have a smaller id above that source.
        const ElectricEntityId high = key(expected.back()).second;
        const auto n = static_cast<std::size_t>(high - low + 1);
        // Sources {7, 7} do form a pair, but its range holds one id, so n is 1 and there are no
        // slots. pair_index is skipped below for that case, as equal ids have no slot.
        slots = n * (n - 1) / 2;
        EXPECT_FALSE(c.is_target(low - 1)) << what;
        EXPECT_FALSE(c.is_target(high + 1)) << what;
        for (const auto& s : sources) EXPECT_TRUE(c.is_source(s.get().id())) << what;
        for (const auto& f : further) EXPECT_TRUE(c.is_target(f.get().id())) << what;
        if (low != high) EXPECT_EQ(c.pair_index(low, high), n - 2) << what;  // row 0, last column
      }
      // pair_slot_count follows from the id range alone, so it is right even while the matrix is
      // still empty.
      EXPECT_EQ(c.pair_slot_count(), slots) << what;
      // Keeping the matrix creates no default rule either: on this new context all four tables
      // stay empty, for a reader to fill.
      if (keeping) {
        EXPECT_TRUE(c.rules().empty() && c.pair_rules().empty() && c.individual_flags().empty() &&
                    c.rule_use_counts().empty()) << what;
      } else {
        EXPECT_EQ(c.slot_count(), slots) << what;
        EXPECT_EQ(c.rules().size(), 1u) << what;
        // All slots start on the shared unset rule, plus its one extra use.
        EXPECT_EQ(c.rule_use_counts(), std::vector<std::uint32_t>{static_cast<std::uint32_t>(slots + 1)}) << what;
      }
    }
  }
}

TEST(ContextValues, FreshPairsAreUnset) {
  Entities e;
  Context c = make_context(e, Context::StandardTable, 3, 7);
  EXPECT_EQ(c.rules().size(), 1u);
  // Ten pairs plus the extra use of rule 0.
  EXPECT_EQ(c.rule_use_counts(), std::vector<std::uint32_t>{11});
  for (int index = 0; index < Context::kValueCount; ++index) {
    // value() reports an unset value as 0.0, while rule() shows the stored -1.0. Code that must
    // tell unset from zero has to look at the rule.
    EXPECT_EQ(c.value(index, 3, 7), 0.0);
    EXPECT_EQ(c.rule(3, 7)[std::size_t(index)], -1.0);
    EXPECT_FALSE(c.is_individual(index, 3, 7));
  }
}

TEST(ContextValues, SetValueRoundsByKind) {
  struct Case {
    int index;
    double in;
    double stored;
  };
  const double nan = std::numeric_limits<double>::quiet_NaN();
  for (const Case& k : {Case{Context::Clearance, 1234.5678, 1000.0}, Case{Context::Clearance, 2.00049, 2.0},
                        Case{Context::Clearance, 2.0006, 2.001}, Case{Context::CreepageIIIb, -0.5, 0.0},
                        Case{Context::ClearanceVoltage, -5.0, 0.0},
                        Case{Context::ClearanceVoltage, -1.0, -1.0},
                        Case{Context::CreepageVoltage, 230.005001, 230.01},
                        Case{Context::CreepageVoltage, 1e9, 999999.99},
                        Case{Context::Clearance, std::numeric_limits<double>::infinity(), 1000.0},
                        Case{Context::Clearance, nan, -1.0}}) {
    Entities e;
    Context c = make_context(e, Context::StandardTable, 0, 1);
    c.set_value(k.index, 0, 1, k.in);
    EXPECT_DOUBLE_EQ(c.rule(0, 1)[std::size_t(k.index)], k.stored) << k.index << " " << k.in;
    // Reads with the ids swapped, and expects a stored -1.0 to come back as 0.0.
    EXPECT_DOUBLE_EQ(c.value(k.index, 1, 0), std::max(k.stored, 0.0));
  }
}

TEST(ContextValues, UsedValuesByTypeAndMaterialGroups) {
  struct Case {
    int type;
    std::set<CtiClass> classes;
    std::vector<int> used;
  };
  // A standard table uses values 0 to 2 whatever its groups, plus one creepage value for each
  // group set: II adds 4 and IIIb adds 6. ECAD uses 2, 7 and 8 regardless of groups, and the
  // unknown type 5 uses none.
  for (const Case& k : {Case{Context::StandardTable, {I, II, IIIa, IIIb}, {0, 1, 2, 3, 4, 5, 6}},
                        Case{Context::StandardTable, {II, IIIb}, {0, 1, 2, 4, 6}},
                        Case{Context::StandardTable, {}, {0, 1, 2}},
                        Case{Context::Ecad, {I, II}, {2, 7, 8}}, Case{5, {I}, {}}}) {
    Entities e;
    Context c(L"ctx", k.type);
    c.set_entities(e.range(0, 1), {});
    c.set_cti_classes(k.classes);
    for (int index = 0; index < Context::kValueCount; ++index) {
      const bool used = std::find(k.used.begin(), k.used.end(), index) != k.used.end();
      EXPECT_EQ(c.uses_value(index), used) << k.type << " " << index;
      // Setting a value or flag the context does not use is ignored without an error, so the rule
      // keeps -1.0 and the flag stays false.
      c.set_value(index, 0, 1, 1.5);
      c.set_individual(index, 0, 1, true);
      EXPECT_EQ(c.value(index, 0, 1), used ? 1.5 : 0.0) << k.type << " " << index;
      EXPECT_EQ(c.rule(0, 1)[std::size_t(index)], used ? 1.5 : -1.0) << k.type << " " << index;
      EXPECT_EQ(c.is_individual(index, 0, 1), used) << k.type << " " << index;
    }
  }
}

TEST(ContextRules, SharedCountedAndReused) {
  Entities e;
  Context c = make_context(e, Context::StandardTable, 3, 7);  // 10 slots
  c.set_value(Context::Clearance, 3, 4, 2.5);
  ASSERT_EQ(c.rules().size(), 2u);
  // Nine pairs and the extra use remain on rule 0; the changed pair is the one user of rule 1.
  EXPECT_EQ(c.rule_use_counts(), (std::vector<std::uint32_t>{10, 1}));

  // A second pair with the same values shares the rule.
  c.set_value(Context::Clearance, 6, 7, 2.5);
  EXPECT_EQ(c.rules().size(), 2u);
  // Slot 9 belongs to the pair (6, 7).
  EXPECT_EQ(c.pair_rules()[9], 1);
  EXPECT_EQ(c.rule_use_counts(), (std::vector<std::uint32_t>{9, 2}));

  // Back to the old value: rule 0 again.
  c.set_value(Context::Clearance, 3, 4, -1.0);
  c.set_value(Context::Clearance, 6, 7, -1.0);
  EXPECT_EQ(c.pair_rules()[0], 0);
  // Rule 1 stays in the list with no users. Its index is not removed, since that would shift the
  // indexes of later rules stored in the slots.
  EXPECT_EQ(c.rule_use_counts(), (std::vector<std::uint32_t>{11, 0}));

  // The free rule is overwritten instead of growing the list.
  c.set_value(Context::Clearance, 4, 5, 7.0);
  EXPECT_EQ(c.rules().size(), 2u);
  EXPECT_EQ(c.rules()[1][Context::Clearance], 7.0);
  EXPECT_EQ(c.rule_use_counts(), (std::vector<std::uint32_t>{10, 1}));

  // The only user of a rule changing its values takes the freed rule itself.
  c.set_value(Context::Clearance, 4, 5, 8.0);
  EXPECT_EQ(c.rules().size(), 2u);
  EXPECT_EQ(c.rules()[1][Context::Clearance], 8.0);

  // Setting the stored values again changes nothing.
  c.set_rule(4, 5, c.rule(4, 5));
  EXPECT_EQ(c.rule_use_counts(), (std::vector<std::uint32_t>{10, 1}));

  // Another pair's stored rule, passed in place, is shared.
  c.set_rule(3, 7, c.rule_values(4, 5));
  EXPECT_EQ(c.rules().size(), 2u);
  EXPECT_EQ(c.rule(3, 7)[Context::Clearance], 8.0);
  EXPECT_EQ(c.rule_use_counts(), (std::vector<std::uint32_t>{9, 2}));
}

TEST(ContextRules, NaNRulesNeverShare) {
  Entities e;
  Context c = make_context(e, Context::StandardTable, 0, 2);
  // set_rule is used because set_value would turn the NaN into -1.0.
  Context::Rule values;
  values.fill(-1.0);
  values[Context::Clearance] = std::numeric_limits<double>::quiet_NaN();
  c.set_rule(0, 1, values);
  c.set_rule(0, 2, values);
  // NaN is not equal to itself, so comparing rules finds no match, not even with identical input.
  // Rule 0 keeps the third pair and its extra use, and each NaN rule has one user.
  EXPECT_EQ(c.rules().size(), 3u);
  EXPECT_EQ(c.rule_use_counts(), (std::vector<std::uint32_t>{2, 1, 1}));
}

TEST(ContextCommentsAndTags, EitherOrderOfThePair) {
  Entities e;
  Context c = make_context(e, Context::StandardTable, 0, 2);
  EXPECT_EQ(c.comment(0, 1), L"");
  c.set_comment(0, 1, L"first");
  c.set_comment(1, 0, L"second");
  EXPECT_EQ(c.comment(0, 1), L"second");
  // Both orders lead to one entry, so the second text replaced the first.
  EXPECT_EQ(c.comments().size(), 1u);
  c.set_comment(2, 1, L"");
  EXPECT_EQ(c.comments().size(), 2u);  // an empty text is stored too

  EXPECT_FALSE(c.has_galop_tags());
  c.set_galop_tag(2, 0, true);
  EXPECT_TRUE(c.has_galop_tag(0, 2));
  EXPECT_TRUE(c.has_galop_tags());
  c.set_galop_tag(0, 2, false);
  EXPECT_FALSE(c.has_galop_tag(2, 0));
  // Clearing the last tag must make the context report no tags at all; a stored false may not
  // count as one.
  EXPECT_FALSE(c.has_galop_tags());
}

TEST(ContextNames, FindPairByNames) {
  Entities e;
  Context c(L"ctx", Context::StandardTable);
  c.set_entities({e.add(0, L"A"), e.add(1, L"B"), e.add(2, L"A2")},
                 {e.add(3, L"T"), e.add(4, L"T"), e.add(5, L"U")});
  struct Case {
    const wchar_t *source, *target;
    std::optional<std::pair<int, int>> ids;
  };
  // The first name must belong to a source and the second to a target, and each must be unique in
  // its role. Ids come back as (source, target).
  for (const Case& k : {Case{L"A", L"B", std::pair{0, 1}}, Case{L"B", L"U", std::pair{1, 5}},
                        Case{L"U", L"A", std::nullopt},   // U is no source
                        Case{L"A", L"T", std::nullopt},   // two targets named T
                        Case{L"a", L"B", std::nullopt},   // names compare exactly
                        Case{L"A", L"missing", std::nullopt}}) {
    EXPECT_EQ(c.find_pair_by_names(k.source, k.target), k.ids) << k.source << " " << k.target;
  }
  // A source name carried by two entities is ambiguous as well and gives no pair.
  Context twice(L"ctx", Context::StandardTable);
  twice.set_entities({e.add(0, L"S"), e.add(1, L"S")}, {e.add(2, L"T")});
  EXPECT_FALSE(twice.find_pair_by_names(L"S", L"T"));
}

TEST(ContextCopy, RequirementsCarriedOverByName) {
  Entities e;
  Context from(L"from", Context::StandardTable);
  from.set_entities({e.add(0, L"A"), e.add(1, L"B")}, {e.add(2, L"C")});
  from.set_cti_classes({I});
  from.set_value(Context::Clearance, 0, 1, 1.5);
  from.set_value(Context::CreepageI, 1, 2, 2.5);
  from.set_individual(Context::Clearance, 0, 1, true);
  from.set_comment(1, 2, L"checked");
  from.set_galop_tag(0, 2, true);
  from.set_galop_distance({5.0, 6.0});
  from.set_violation_tolerance({ViolationTolerance::Relative, 10.0});
  from.set_groove_width(0.5);
  from.set_reduce_groove_width(true);
  from.set_altitude_correction(AltitudeCorrection(L"alt", {Altitude(2000, 1.14)}));

  // Other ids, other order, one entity the source does not know.
  Context to(L"to", Context::StandardTable);
  // A moves from id 0 to 4, B from 1 to 7 and C from 2 to 5. B now stands before A, so the pair
  // made as (A, B) in the source is (B, A) here and must be found in either order.
  to.set_entities({e.add(7, L"B"), e.add(4, L"A")}, {e.add(5, L"C"), e.add(6, L"D")});
  // Old content on pairs with D, which the source lacks, shows that the copy clears the target
  // instead of merging into it.
  to.set_galop_tag(7, 6, true);
  to.set_comment(4, 6, L"old");
  to.set_permanent_voltage_factor(1.6);
  to.copy_requirements_from(from);

  // Source pair (0, 1) lands on (4, 7), (1, 2) on (7, 5) and (0, 2) on (4, 5).
  EXPECT_EQ(to.rule(4, 7)[Context::Clearance], 1.5);
  EXPECT_TRUE(to.is_individual(Context::Clearance, 7, 4));
  // The stored rule is copied whole, even though this context has no material groups set.
  EXPECT_EQ(to.rule(7, 5)[Context::CreepageI], 2.5);
  EXPECT_EQ(to.comment(5, 7), L"checked");
  EXPECT_EQ(to.comment(4, 6), L"");  // cleared, nothing to carry over
  EXPECT_TRUE(to.has_galop_tag(4, 5));
  EXPECT_FALSE(to.has_galop_tag(7, 6));
  EXPECT_EQ(to.rule(7, 6), unset_rule());
  EXPECT_EQ(to.galop_distance(), (GalopDistance{5.0, 6.0}));
  EXPECT_EQ(to.violation_tolerance(), (ViolationTolerance{ViolationTolerance::Relative, 10.0}));
  EXPECT_EQ(to.groove_width(), 0.5);
  EXPECT_TRUE(to.reduce_groove_width());
  EXPECT_TRUE(to.altitude_correction() == from.altitude_correction());
  // Kept: name, material groups, permanent-voltage factor, uid.
  EXPECT_EQ(to.name(), L"to");
  EXPECT_TRUE(to.cti_classes().empty());
  EXPECT_EQ(to.permanent_voltage_factor(), 1.6);
  EXPECT_NE(to.uid(), from.uid());

  // Copying from itself keeps everything.
  to.copy_requirements_from(to);
  EXPECT_EQ(to.rule(4, 7)[Context::Clearance], 1.5);
  EXPECT_EQ(to.comment(5, 7), L"checked");
}

TEST(ContextCopy, EcadSourceKeepsTheGrooveSettings) {
  Entities e;
  Context from(L"from", Context::Ecad);
  from.set_entities(e.range(0, 1), {});
  // Neither this width nor the target's own 0.4 may remain after the copy. A standard-table
  // source, by contrast, does hand over its groove width and altitude correction.
  from.set_groove_width(9.0);
  Context to(L"to", Context::StandardTable);
  to.set_entities(e.range(0, 1), {});
  to.set_groove_width(0.4);
  to.set_altitude_correction(AltitudeCorrection(L"alt", {Altitude(0, 1.0)}));
  to.copy_requirements_from(from);
  // Reset by the copy, not taken from an ECAD context.
  EXPECT_EQ(to.groove_width(), 0.0);
  EXPECT_FALSE(to.altitude_correction().valid());
}

TEST(ContextClear, SettingsByType) {
  for (int type : {Context::StandardTable, Context::Ecad}) {
    Entities e;
    Context c(L"ctx", type);
    c.set_entities(e.range(0, 1), {});
    c.set_value(Context::CreepageVoltage, 0, 1, 400.0);
    c.set_comment(0, 1, L"x");
    c.set_galop_tag(0, 1, true);
    c.set_galop_distance({1.0, 2.0});
    c.set_violation_tolerance({ViolationTolerance::Absolute, 0.5});
    c.set_groove_width(1.0);
    c.set_reduce_groove_width(true);
    c.set_altitude_correction(AltitudeCorrection(L"alt", {Altitude(2000, 1.14)}));
    // A copy taken before clear(), so both resets start from the same state. reset_requirements()
    // touches the values only, while clear() also drops comments, tags, GALOP distance and
    // tolerance.
    Context reset_only = c;
    reset_only.reset_requirements();
    EXPECT_EQ(reset_only.value(Context::CreepageVoltage, 0, 1), 0.0);
    EXPECT_EQ(reset_only.comment(0, 1), L"x");
    EXPECT_TRUE(reset_only.has_galop_tag(0, 1));

    c.clear();
    EXPECT_EQ(c.value(Context::CreepageVoltage, 0, 1), 0.0);
    EXPECT_TRUE(c.comments().empty());
    EXPECT_FALSE(c.has_galop_tags());
    EXPECT_EQ(c.galop_distance(), GalopDistance{});
    EXPECT_EQ(c.violation_tolerance(), ViolationTolerance{});
    // clear() resets groove reduction and altitude correction for standard tables only; an ECAD
    // context keeps both.
    const bool standard = type == Context::StandardTable;
    EXPECT_EQ(c.reduce_groove_width(), !standard);
    EXPECT_EQ(c.altitude_correction().has_rows(), !standard);
  }
}

// The board of an ECAD-rules context: none at first, kept by copies and by the resets.
TEST(ContextBoard, IndexKeptByCopiesAndResets) {
  Entities e;
  Context c = make_context(e, Context::Ecad, 0, 1);
  EXPECT_FALSE(c.board_id());
  c.set_board_index(3);
  EXPECT_EQ(c.board_id(), 3);
  EXPECT_EQ(Context(c).board_id(), 3);
  EXPECT_EQ(c.copy_with_new_uid().board_id(), 3);
  c.clear();
  // The source has no board, and the copy must not carry that over: the index stays 3 after
  // clear() and after copying requirements.
  c.copy_requirements_from(make_context(e, Context::Ecad, 0, 1));
  EXPECT_EQ(c.board_id(), 3);
}

TEST(ContextUids, CopiesKeepNewUidCopiesTakeTheNext) {
  Context a(L"a", Context::StandardTable);
  Context b(L"b", Context::Ecad);
  EXPECT_EQ(b.uid(), a.uid() + 1);
  EXPECT_EQ(next_context_uid(), b.uid() + 1);
  // A plain copy shares its uid with the original, so a uid alone does not single out one object.
  // copy_with_new_uid() is the way to get a distinct context.
  Context copy = a;
  EXPECT_EQ(copy.uid(), a.uid());
  Context moved = std::move(copy);
  EXPECT_EQ(moved.uid(), a.uid());
  Context renewed = a.copy_with_new_uid();
  EXPECT_EQ(renewed.uid(), b.uid() + 1);
  EXPECT_EQ(renewed.name(), L"a");
  // Loading raises the counter, never lowers it.
  raise_next_context_uid(renewed.uid() + 10);
  // The raise makes the given number the next one handed out: this context gets renewed + 10 and
  // the counter moves on to renewed + 11.
  EXPECT_EQ(Context(L"c", 0).uid(), renewed.uid() + 10);
  raise_next_context_uid(0);
  EXPECT_EQ(next_context_uid(), renewed.uid() + 11);

  // Domains and configurations count on their own.
  const int config = take_config_uid();
  EXPECT_EQ(next_config_uid(), config + 1);
  EXPECT_EQ(next_context_uid(), renewed.uid() + 11);
  raise_next_domain_uid(next_domain_uid() + 3);
  const int domain = take_domain_uid();
  EXPECT_EQ(next_domain_uid(), domain + 1);
}

TEST(ContextPairIndex, PairsThatMayRequireCoverEveryAnswer) {
  Entities e;
  for (const int type : {int(Context::StandardTable), int(Context::Ecad)}) {
    SCOPED_TRACE(type);
    Context c = make_context(e, type, 3, 9);
    // Values are set for both context types alike; each type ignores those it does not use. That
    // leaves (3, 5) and (4, 9) for the standard table and (6, 8) for ECAD, while the GALOP tag on
    // (6, 9) counts for both.
    c.set_value(Context::Clearance, 3, 5, 1.5);
    c.set_value(Context::CreepageI, 4, 9, 2.0);
    c.set_value(Context::EcadInner, 6, 8, 0.5);
    c.set_value(Context::Clearance, 7, 8, 0.0);  // zero: no requirement
    c.set_value(Context::CreepageII, 3, 4, -2.0);  // negatives are stored as zero
    c.set_galop_tag(9, 6, true);                   // no values: only the GALOP distance asks
    c.set_galop_distance({1.0, 1.0});
    std::vector<std::pair<ElectricEntityId, ElectricEntityId>> may = c.pairs_that_may_require();
    // Order and repeats are not part of the promise, so the list is sorted and made unique before
    // comparing. The binary search below needs that order too.
    std::sort(may.begin(), may.end());
    may.erase(std::unique(may.begin(), may.end()), may.end());
    const std::vector<std::pair<ElectricEntityId, ElectricEntityId>> expected =
        type == Context::StandardTable
            ? std::vector<std::pair<ElectricEntityId, ElectricEntityId>>{{3, 5}, {4, 9}, {6, 9}}
            : std::vector<std::pair<ElectricEntityId, ElectricEntityId>>{{6, 8}, {6, 9}};
    EXPECT_EQ(may, expected);
    // Every answer of either kind, in either orientation, is among them.
    for (ElectricEntityId a = 2; a <= 10; ++a) {
      for (ElectricEntityId b = 2; b <= 10; ++b) {
        if (a == b) continue;
        const std::pair<ElectricEntityId, ElectricEntityId> key{std::min(a, b), std::max(a, b)};
        const bool listed = std::binary_search(may.begin(), may.end(), key);
        for (const int kind : {0, 1}) {
          // Only one direction is checked: a pair with a requirement must be listed, while a
          // listed pair need not have one. A caller that visits only the listed pairs then misses
          // nothing.
          if (c.requirement(kind, a, b, std::nullopt)) EXPECT_TRUE(listed) << kind << ": " << a << ", " << b;
        }
      }
    }
  }
  // A context without entities has none.
  Context empty(L"empty", Context::StandardTable);
  EXPECT_TRUE(empty.pairs_that_may_require().empty());
  // A rule index beyond the rules is listed (asking for it throws); a short table throws.
  Context broken = make_context(e, Context::StandardTable, 3, 6);
  // Writes straight into the slot table, past the checks of set_rule, to imitate damaged data.
  broken.stored_pair_rules()[broken.pair_index(4, 6)] = 40000;
  EXPECT_EQ(broken.pairs_that_may_require(), (std::vector<std::pair<ElectricEntityId, ElectricEntityId>>{{4, 6}}));
  EXPECT_THROW(broken.requirement(0, 4, 6, std::nullopt), std::out_of_range);
  // Ids 3..6 need six slots, and the table now has five.
  broken.stored_pair_rules().pop_back();
  EXPECT_THROW(broken.pairs_that_may_require(), std::out_of_range);
}
