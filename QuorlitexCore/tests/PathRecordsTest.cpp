// Stored path records and the path filter state: their defaults and the entity order.

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>

#include "QuorlitexCore/src/Results/PathRecords.h"

using namespace QuorlitexCore;

TEST(PathRecords, NewPathResult) {
  const PathResult p;
  EXPECT_EQ(p.first_entity, -1);
  EXPECT_EQ(p.second_entity, -1);
  EXPECT_EQ(p.evaluation_ids[0], -1);
  EXPECT_EQ(p.evaluation_ids[1], -1);
  EXPECT_EQ(p.user_tag, 0);
  EXPECT_TRUE(p.comment_ids.empty());
  EXPECT_TRUE(p.views.views.empty());
  EXPECT_TRUE(p.views.report_global_view);
  EXPECT_TRUE(p.views.report_local_view);
  EXPECT_FALSE(p.similar);
  // The largest 32-bit unsigned value marks a record not yet numbered; numbering in
  // ComputationResults starts at 0, so 0 could not serve for that.
  EXPECT_EQ(p.path_id, 4294967295u);
  EXPECT_EQ(p.product_version.value, 3016);
  EXPECT_EQ(p.details.context, 0);
  EXPECT_EQ(p.details.value, -1);
  EXPECT_FALSE(p.details.optional_value.has_value());
  // An infinite groove width is also how clearance paths are marked, so a new record reads as one
  // until a finite width is set.
  EXPECT_TRUE(std::isinf(p.path.groove_width));
}

TEST(PathRecords, NewPathFilterState) {
  const PathFilterState s;
  EXPECT_EQ(s.name, L"Default Path Filter");
  EXPECT_EQ(s.type, 0);
  const auto& filters = s.specifications;
  EXPECT_TRUE(filters.sources.empty() && filters.intermediates.empty() && filters.targets.empty());
  EXPECT_TRUE(filters.contexts.empty() && filters.violations.empty() && filters.user_tags.empty());
  EXPECT_TRUE(filters.path_types.empty() && filters.pcb_layers.empty() && filters.path_ids.empty());
  EXPECT_TRUE(filters.components.components.empty());
  EXPECT_FALSE(filters.components.components_of_path);
  EXPECT_EQ(filters.similarity, 3u);
  // An unset bound is an empty optional, which keeps it apart from a bound of 0.
  EXPECT_FALSE(filters.distances.minimum.has_value());
  EXPECT_FALSE(filters.distances.maximum.has_value());
  EXPECT_FALSE(filters.comment_authors.none_selected);
  EXPECT_FALSE(filters.comments.none_selected);
  EXPECT_TRUE(filters.comment_authors.ids.empty() && filters.comments.ids.empty());
}

TEST(PathRecords, EntityOrder) {
  struct Case {
    int a, b;
    bool a_first;
  };
  // Negative ids come before the others and run away from zero: -1, -2, -3, then 0, 1, 2. The pair
  // of equal ids must give false, since std::sort needs a strict order.
  const Case cases[] = {
      {-1, -2, true}, {-2, -3, true}, {-3, -2, false}, {-3, 0, true},
      {-1, 0, true},  {0, 1, true},   {1, 0, false},   {2, 2, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::Message() << c.a << " before " << c.b);
    EXPECT_EQ(entity_order_less(c.a, c.b), c.a_first);
  }
  std::vector<int> ids{3, -2, 0, -3, -1};
  std::sort(ids.begin(), ids.end(), entity_order_less);
  EXPECT_EQ(ids, (std::vector<int>{-1, -2, -3, 0, 3}));
}

TEST(PathRecords, HiddenEntries) {
  PathResult similar;
  similar.similar = true;
  const PathResult plain;
  struct Case {
    const PathResult* path;
    ViolationIndicator evaluation;
    bool hidden;
  };
  // The evaluation and the similar flag decide, not the user's tag: an Ok path stays hidden when
  // tagged as a violation, and a Minor one stays visible when tagged Ok. A similar path is hidden
  // even at Major.
  const Case cases[] = {
      {&plain, kViolationMajor, false},
      {&plain, kViolationOk, true},
      {&plain, kViolationOk | kTagViolation, true},
      {&plain, kViolationMinor | kTagOk, false},
      {&similar, kViolationMajor, true},
  };
  // The extra parentheses keep the comma inside the braces from splitting the macro's arguments.
  for (const Case& c : cases) EXPECT_EQ((EvaluatedPathResult{c.path, c.evaluation}.is_hidden()), c.hidden);
}

TEST(PathRecords, NewComputationResults) {
  const ComputationResults r;
  EXPECT_TRUE(r.paths.empty());
  EXPECT_TRUE(r.comments.empty());
  EXPECT_EQ(r.next_comment_id, 0);
  EXPECT_EQ(r.next_path_id, 0);
  EXPECT_TRUE(r.parameter_storage.entries.empty());
  EXPECT_EQ(r.parameter_storage.map_count, 0u);
  EXPECT_EQ(r.parameter_storage.index.id_count, 0u);
}

TEST(ParameterStorage, PairPositions) {
  ComputedSourceTargetParameterStorage s;
  // The index holds the first id and the number of ids, here four, which makes 4 * 3 / 2 = 6
  // pairs.
  s.index = {-3, 4};  // ids -3, -2, -1, 0
  struct Case {
    int a, b;
    std::optional<std::size_t> position;
  };
  // Pairs are numbered row by row with the lower id first: three pairs start at -3, two at -2 and
  // one at -1. So (-2, 0) is position 3 + 1 = 4, whichever id is given first.
  const Case cases[] = {
      {-3, -2, 0}, {-2, -3, 0}, {-3, -1, 1}, {-3, 0, 2}, {-2, -1, 3}, {-2, 0, 4}, {-1, 0, 5},
      {0, 0, std::nullopt},   // the same id twice
      {-4, 0, std::nullopt},  // below the range
      {0, 1, std::nullopt},   // beyond the range
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::Message() << c.a << "," << c.b);
    EXPECT_EQ(s.position(c.a, c.b), c.position);
  }
  ComputedSourceTargetParameterStorage three;
  three.index = {0, 3};
  EXPECT_EQ(three.position(0, 1), 0u);
  EXPECT_EQ(three.position(0, 2), 1u);
  EXPECT_EQ(three.position(1, 2), 2u);
}

TEST(ParameterStorage, Lookup) {
  const double clearance = std::numeric_limits<double>::infinity();
  ComputedSourceTargetParameterStorage s;
  s.index = {0, 3};
  // Positions 0 and 1 count as stored, for the pairs (0, 1) and (0, 2). Pair (1, 2) has position 2
  // and lies past the end.
  s.map_count = 2;  // shorter than a complete storage
  s.entries[1][clearance] = {2.5, 3.0};
  s.entries[1][0.5] = {1.0, 1.0};
  ASSERT_TRUE(s.lookup(2, 0, clearance));
  EXPECT_EQ(*s.lookup(2, 0, clearance), (ComputedSourceTargetParameterStorage::StorageEntry{2.5, 3.0}));
  EXPECT_EQ(s.lookup(0, 2, 0.5)->limit, 1.0);
  // Widths are matched exactly, so the entry for 0.5 does not answer for 0.4. The next line asks
  // for a pair within the count that has no entry.
  EXPECT_FALSE(s.lookup(0, 2, 0.4));
  EXPECT_FALSE(s.lookup(0, 1, clearance));
  EXPECT_FALSE(s.lookup(1, 2, clearance));  // no map stored at that position
  EXPECT_FALSE(s.lookup(5, 2, clearance));
}
