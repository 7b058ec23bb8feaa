// Requirement rows of a source-target pair and the aggregated violation value.

#include <gtest/gtest.h>

#include <deque>

#include "QuorlitexCore/src/Results/PairViolations.h"
#include "QuorlitexCore/src/Session/OptionsAccess.h"
#include "QuorlitexCore/tests/ResultsTestSupport.h"
#include "electrics/src/Clearance/Computation.h"

using namespace QuorlitexCore;
using namespace QuorlitexCoreTest;

namespace {

struct Entry {
  PathContext type;
  ViolationIndicator flags;
};

// The cases below fill these fields by position, so the order of the six booleans matters.
struct RowCase {
  const char* name;
  bool has_limit, has_tolerance_band, has_galop, covers_required, covers_limit, covers_galop;
  std::vector<Entry> entries;
  ViolationIndicator expected;
};

// Builds a row by hand instead of collecting it from a session. The paths sit in a deque because
// the list keeps pointers to them, and push_back on a deque leaves earlier elements where they
// are; a vector could move them.
ViolationIndicator evaluate(const RowCase& c, const KestElectrics::Context* context, int kind) {
  std::deque<PathResult> paths;
  std::vector<EvaluatedPathResult> list;
  for (const Entry& e : c.entries) {
    paths.push_back(stored_path(0, 2, 1.0, e.type, 0));
    list.push_back({&paths.back(), e.flags});
  }
  NetPairRow row;
  row.context = context;
  row.kind = kind;
  row.has_limit = c.has_limit;
  row.has_tolerance_band = c.has_tolerance_band;
  row.has_galop = c.has_galop;
  row.covers_required = c.covers_required;
  row.covers_limit = c.covers_limit;
  row.covers_galop = c.covers_galop;
  return evaluate_net_pair_row(row, list);
}

}  // namespace

TEST(PairViolations, Aggregates) {
  // One main value survives, in the order 0x1, 0x2, 0x8, 0x10, 0x20, while 0x4 is added to it and
  // 0x200 is carried along. So 0x210 with 0x2 gives 0x202, and 0x10 with 0x4 gives 0x14. A 0x102
  // counts as 0x210, and an empty list gives 0x20.
  const std::pair<std::vector<ViolationIndicator>, ViolationIndicator> cases[] = {
      {{0x210, 0x2}, 0x202}, {{0x202, 0x8}, 0x202}, {{0x20, 0x24}, 0x4},  {{0x201, 0x10}, 0x201},
      {{}, 0x20},            {{0x20, 0x20}, 0x20},  {{0x1, 0x10}, 0x1},   {{0x10, 0x4}, 0x14},
      {{0x8, 0x10}, 0x8},    {{0x10, 0x20}, 0x10},  {{0x181, 0x2}, 0x1},  {{0x102, 0x10}, 0x210},
  };
  for (const auto& [values, expected] : cases) {
    // The empty case has no first element to print, hence the check before values[0].
    EXPECT_EQ(aggregate_violations(values), expected) << std::hex << "first 0x" << (values.empty() ? 0 : values[0]);
  }
}

TEST(PairViolations, RowValues) {
  // A path counts only if the row has a matching requirement, so the first case ignores its 0x1
  // and gives 0x20. An uncovered search adds 0x4: a minor path with the limit not covered gives
  // 0x2 + 0x4 = 0x6. The GALOP-only row differs, as a GALOP path found there gives plain 0x8 even
  // when the search is incomplete.
  const RowCase cases[] = {
      {"no requirement", false, false, false, false, false, false, {{kPathClearance, 1}}, 0x20},
      {"short of the required search, no paths", true, false, false, false, false, false, {}, 0x4},
      {"GALOP only, incomplete GALOP search, one GALOP path", false, false, true, false, false, false,
       {{kPathClearance, 8}}, 0x8},
      {"GALOP only, no paths", false, false, true, false, false, true, {}, 0x20},
      {"GALOP only, incomplete, no paths", false, false, true, false, false, false, {}, 0x24},
      {"major", true, false, false, true, true, false, {{kPathClearance, 2}, {kPathClearance, 1}}, 0x1},
      {"minor with an ok-tagged major", true, true, false, true, true, false,
       {{kPathClearance, 2}, {kPathClearance, 0x101}}, 0x202},
      {"ok-tagged minor", true, true, false, true, true, false, {{kPathClearance, 0x102}}, 0x210},
      {"violation tag", true, false, false, true, true, false, {{kPathClearance, 0x88}}, 0x201},
      {"covered, no paths", true, false, false, true, true, false, {}, 0x10},
      {"limit not covered", true, true, false, true, false, false, {{kPathClearance, 2}}, 0x6},
      {"other types ignored", true, false, false, true, true, false, {{kPathCreepage, 1}}, 0x10},
  };
  for (const RowCase& c : cases) EXPECT_EQ(evaluate(c, nullptr, 0), c.expected) << c.name;

  const KestElectrics::Context ecad(L"PCB", KestElectrics::Context::Ecad);
  // On an ECAD context, kind 0 looks at inner paths, so the clearance entry with 0x1 is passed
  // over and 0x2 remains. Kind 1 matches neither entry and, being covered, gives 0x10; kind 2 is
  // out of range.
  const RowCase inner{"inner", true, false, false, true, true, false, {{kPathClearance, 1}, {kPathInner, 2}}, 0x2};
  EXPECT_EQ(evaluate(inner, &ecad, 0), 0x2);
  EXPECT_EQ(evaluate(inner, &ecad, 1), 0x10);
  EXPECT_THROW(evaluate(inner, &ecad, 2), std::out_of_range);
}

TEST(PairViolations, RowsOfAPairAndTheirValue) {
  ResultsFixture f;
  f.context().set_value(KestElectrics::Context::Clearance, 0, 2, 2.0);
  WorkflowSelection s = f.selection(NetGroupMode::AsDefined);
  s.source = 0;
  s.target = 2;

  // Without a kind, both kinds get a row, even kind 1, which has no requirement here.
  std::vector<NetPairRow> rows = collect_context_net_pairs(*f.session, s, std::nullopt);
  ASSERT_EQ(rows.size(), 2u);
  EXPECT_EQ(rows[0].kind, 0);
  EXPECT_TRUE(rows[0].has_limit);
  EXPECT_FALSE(rows[0].covers_required);
  EXPECT_EQ(rows[1].kind, 1);
  EXPECT_FALSE(rows[1].has_limit);
  EXPECT_EQ(rows[0].selection, s);
  EXPECT_EQ(rows[0].context, &f.context());

  const OptionsAccess options;
  // The second row has no requirement and gives 0x20, which yields to the 0x4 of the uncovered
  // first row.
  EXPECT_EQ(evaluate_net_pair_rows(*f.session, options, rows), 0x4);  // nothing computed yet

  KestElectrics::ComputationRequest request;
  request.pair = {0, 2};
  request.required = 2.0;
  request.limit = 2.0;
  f.results().parameter_storage.add({request});
  // Coverage is stored in the row when it is collected, so the rows must be collected again after
  // the request is added.
  rows = collect_context_net_pairs(*f.session, s, 0);
  ASSERT_EQ(rows.size(), 1u);
  EXPECT_TRUE(rows[0].covers_required);
  EXPECT_EQ(evaluate_net_pair_rows(*f.session, options, rows), 0x10);

  // The same rows can be reused here, because paths are looked up at evaluation. The path of 1.0
  // is short of the required 2.0, a major violation.
  f.results().paths.push_back(stored_path(0, 2, 1.0, kPathClearance, f.context_uid));
  EXPECT_EQ(evaluate_net_pair_rows(*f.session, options, rows), 0x1);
  EXPECT_EQ(collect_context_net_pairs(*f.session, s, 1).size(), 1u);

  s.target = 0;  // the same entity on both sides: no row
  EXPECT_TRUE(collect_context_net_pairs(*f.session, s, std::nullopt).empty());

  WorkflowSelection without_config;
  EXPECT_TRUE(collect_context_net_pairs(*f.session, without_config, std::nullopt).empty());
}
