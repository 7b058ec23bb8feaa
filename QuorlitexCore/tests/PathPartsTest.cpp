// The path breakdown into conductor and insulating rows, and the check for violations the
// stored results may miss.

#include <gtest/gtest.h>

#include <variant>

#include "QuorlitexCore/src/Results/InvolvedComponents.h"
#include "QuorlitexCore/src/Results/PathLists.h"
#include "QuorlitexCore/src/Results/PathParts.h"
#include "QuorlitexCore/src/Results/PathStore.h"
#include "QuorlitexCore/tests/BoardPathFixture.h"
#include "QuorlitexCore/tests/ResultsTestSupport.h"
#include "electrics/src/Clearance/Computation.h"

using namespace QuorlitexCore;
using namespace QuorlitexCoreTest;

namespace {

// "C" for a conductor row, else the kind's letter with the length and the group.
struct Row {
  // The defaults describe a conductor row. air() and over() clear the flag, and the members below
  // then come into use.
  bool conductor = true;
  double length = 0.0;
  int through_air = 0;
  PathContext kind = kPathUndefined;
  bool has_cti = false;
  // Compared only when has_cti is set, so a row without CTI can leave this at its default.
  KestElectrics::CtiClass cti_class = KestElectrics::IIIb;
};

Row conductor(double length = 0.0) { return {true, length}; }
Row air(double length, PathContext kind) { return {false, length, 1, kind, false}; }
Row over(double length, PathContext kind, KestElectrics::CtiClass c) { return {false, length, 0, kind, true, c}; }

// The ASSERT macros return from this helper only; the calling test goes on with its next block.
// The size check comes first because the loop indexes parts by the rows expected.
void expect_rows(const std::vector<PathPart>& parts, const std::vector<Row>& rows) {
  ASSERT_EQ(parts.size(), rows.size());
  for (std::size_t i = 0; i < rows.size(); ++i) {
    SCOPED_TRACE(i);
    const Row& row = rows[i];
    if (row.conductor) {
      // Must hold before the std::get below, which would otherwise throw instead of reporting a
      // mismatch.
      ASSERT_TRUE(std::holds_alternative<PathConductorPart>(parts[i]));
      EXPECT_NEAR(std::get<PathConductorPart>(parts[i]).length, row.length, 1e-12);
      continue;
    }
    ASSERT_TRUE(std::holds_alternative<PathInsulatingPart>(parts[i]));
    const auto& p = std::get<PathInsulatingPart>(parts[i]);
    EXPECT_NEAR(p.length, row.length, 1e-12);
    EXPECT_EQ(p.through_air, row.through_air);
    EXPECT_EQ(p.kind, row.kind);
    EXPECT_EQ(p.has_cti, row.has_cti);
    if (row.has_cti) {
      EXPECT_EQ(p.cti_class, row.cti_class);
    }
  }
}

// EvaluatedPathResult gets the address of the local record, which lives just until this function
// returns. The rows handed back are compared by their own values afterwards.
std::vector<PathPart> parts_of(BoardPathFixture& f, KestElectrics::ContextPath path) {
  PathResult stored;
  stored.path = std::move(path);
  return build_path_parts(EvaluatedPathResult{&stored, kViolationNone}, *f.session, f.selection());
}

}  // namespace

// The blocks share one fixture, so a change one of them makes to the mesh stays in force for those
// after it.
TEST(PathParts, RowsOfPaths) {
  BoardPathFixture f;
  // Lengths of the two board segments used below: 3 by 5 gives about 5.831, and 4 by 5 gives about
  // 6.403.
  const double first = std::sqrt(3.0 * 3.0 + 5.0 * 5.0);
  const double second = std::sqrt(4.0 * 4.0 + 5.0 * 5.0);
  {
    SCOPED_TRACE("clearance with one gap: the air runs are summed per run");
    // An infinite groove width makes this a clearance path. The first segment ends at x = 3 and
    // the second starts at x = 6 with the same y and z, hence a conductor row of 3.0 between the
    // two runs.
    expect_rows(parts_of(f, f.path({f.on_face(f.b_top, {0, 5, 2}, {3, 10, 2}),
                                    f.on_face(f.b_top, {6, 10, 2}, {10, 5, 2})},
                                   kInf)),
                {conductor(), air(first, kPathClearance), conductor(3.0), air(second, kPathClearance), conductor()});
  }
  {
    SCOPED_TRACE("creepage over three groups gives three rows");
    expect_rows(parts_of(f, f.component_path()),
                {conductor(), over(std::sqrt(2.0), kPathCreepage, KestElectrics::I),
                 over(2.0, kPathCreepage, KestElectrics::IIIa), over(std::sqrt(2.0), kPathCreepage, KestElectrics::II),
                 conductor()});
  }
  {
    SCOPED_TRACE("creepage over two faces of one group gives one summed row");
    // With attribute 175 the last stretch falls into group IIIa like the one before it. Its length
    // of about 1.414 is added to the 2.0, giving 3.414, and the group II row disappears.
    f.mesh().m_faces[static_cast<std::size_t>(f.box_bottom)].attribute = 175;
    expect_rows(parts_of(f, f.component_path()),
                {conductor(), over(std::sqrt(2.0), kPathCreepage, KestElectrics::I),
                 over(2.0 + std::sqrt(2.0), kPathCreepage, KestElectrics::IIIa), conductor()});
  }
  {
    SCOPED_TRACE("the same path through air joins into one clearance row");
    // Material no longer separates the rows: 1.414 + 2.0 + 1.414 gives one air row of about 4.828.
    expect_rows(parts_of(f, f.path(f.component_path().segments, kInf)),
                {conductor(), air(2.0 + 2.0 * std::sqrt(2.0), kPathClearance), conductor()});
  }
  {
    SCOPED_TRACE("outer segments over the board with a gap");
    expect_rows(parts_of(f, f.path({f.on_face(f.b_top, {0, 5, 2}, {3, 10, 2}),
                                    f.on_face(f.b_top, {6, 10, 2}, {10, 5, 2})})),
                {conductor(), over(first, kPathOuter, KestElectrics::I), conductor(3.0),
                 over(second, kPathOuter, KestElectrics::I), conductor()});
  }
}

TEST(PathParts, EmptyPathsAndUnresolvedSelections) {
  BoardPathFixture f;
  // A path without segments still gives its two end conductors, both of length 0, whereas the two
  // failing inputs below give no rows at all.
  expect_rows(parts_of(f, f.path({})), {conductor(), conductor()});
  PathResult stored;
  stored.path = f.outer_path();
  // A default selection cannot be resolved, so the result is empty even though the path itself is
  // complete. The next line has a usable selection but no stored path.
  EXPECT_TRUE(build_path_parts(EvaluatedPathResult{&stored, 0}, *f.session, WorkflowSelection{}).empty());
  EXPECT_TRUE(build_path_parts(EvaluatedPathResult{}, *f.session, f.selection()).empty());
  // A conductor row read as an insulating part is a bad variant access.
  const std::vector<PathPart> parts = parts_of(f, f.outer_path());
  EXPECT_THROW((void)std::get<PathInsulatingPart>(parts.front()), std::bad_variant_access);
}

TEST(Coverage, PotentiallyUncomputedViolations) {
  ResultsFixture f;
  auto& c = f.context();
  // Indices 3 to 6 set requirements that the request with groove width 1.0 answers; index 1 sets
  // the one that the infinite width answers. Both kinds must be covered before the check turns
  // false.
  for (int index = 3; index <= 6; ++index) c.set_value(index, 0, 1, 2.5);
  c.set_value(1, 0, 1, 2.0);
  c.set_groove_width(1.0);
  // Nothing stored: every pair with a requirement may hide a violation, and nothing throws.
  EXPECT_TRUE(has_potentially_uncomputed_violations(*f.session));

  f.results().parameter_storage.add({PairRequest{{0, 1}, 1.0, 2.5, 0.0, 2.5}});
  EXPECT_TRUE(has_potentially_uncomputed_violations(*f.session));  // clearance not computed
  // The recorded limit of 2.0 equals the requirement of 2.0, and that is enough to count as
  // covered.
  f.results().parameter_storage.add({PairRequest{{0, 1}, kInf, 2.0, 0.0, 2.0}});
  EXPECT_FALSE(has_potentially_uncomputed_violations(*f.session));
  // The requirement rises to 2.6 while the record for groove width 1.0 still ends at 2.5, so paths
  // between the two lengths may be unknown.
  c.set_value(3, 0, 1, 2.6);
  EXPECT_TRUE(has_potentially_uncomputed_violations(*f.session));

  // The uncovered 2.6 is still there, but without a selection there is nothing to check, and the
  // answer is false.
  f.session->m_session_view.clear_selection();
  EXPECT_FALSE(has_potentially_uncomputed_violations(*f.session));
}

// --- involved components ---

TEST(InvolvedComponents, SmallestCoveringSet) {
  struct Case {
    const char* what;
    std::set<int> bending;
    std::vector<std::set<int>> per_segment;
    std::set<int> chosen;
  };
  // In the third case {1,4}, {1,7}, {3,4} and {3,7} all cover both sets with two elements. Those
  // starting with 3 beat those starting with 1, and 4 then beats 7. In the second case 5 stays
  // although it covers neither set.
  const Case cases[] = {
      {"one element covers two sets", {}, {{1, 2}, {2, 3}, {4}}, {2, 4}},
      {"the bending set stays", {5}, {{1}, {2}}, {1, 2, 5}},
      {"equal sizes: the larger smallest element wins", {}, {{1, 3}, {7, 4}}, {3, 4}},
      {"already covered by the bending set", {2}, {{1, 2}, {2}}, {2}},
      {"nothing to cover", {}, {}, {}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    EXPECT_EQ(choose_involved_components(c.bending, c.per_segment), c.chosen);
  }
}

TEST(InvolvedComponents, BendsSegmentsAndWorstMaterial) {
  KestGeometry::kest_Face a, b, c;
  a.id = 0, a.normal = Vec3(0, 0, 1), a.attribute = 600, a.component = 1;
  b.id = 1, b.normal = Vec3(1, 0, 0), b.attribute = 175, b.component = 2;
  c.id = 2, c.normal = Vec3(1, 0, 0), c.attribute = 400, c.component = 3;
  std::vector<PathNode> nodes(3);
  // Each node lists the faces at its point, its kind and the faces along the segment that follows.
  // The last node has no following segment, so its second list is empty.
  nodes[0] = {Vec3(0, 0, 0), {&a}, PathNode::kRunStart, {&a}};
  nodes[1] = {Vec3(1, 0, 0), {&a, &b}, PathNode::kInner, {&b}};
  nodes[2] = {Vec3(1, 0, 1), {&c}, PathNode::kRunEnd, {}};
  // At the middle node faces a and b meet with different normals. Component 2 is the answer
  // because its 175 is below the 600 of component 1.
  EXPECT_EQ(get_involved_component_ids_bending_the_path_with_worst_cti(nodes), (std::set<int>{2}));
  // Three nodes give four sets: the start point on a, the segment along a, the segment along b,
  // and the end point on c.
  EXPECT_EQ(get_involved_component_ids_of_worst_cti_per_segment(nodes),
            (std::vector<std::set<int>>{{1}, {1}, {2}, {3}}));
  EXPECT_EQ(get_involved_component_ids(nodes), (std::set<int>{1, 2, 3}));
  // Component 3 is chosen but never run along.
  EXPECT_EQ(get_involved_component_ids_optimized_for_bend_with_material(nodes),
            (std::map<int, int>{{1, 600}, {2, 175}, {3, -1}}));
  EXPECT_TRUE(components_of_worst_cti_faces({}).empty());
  EXPECT_EQ(components_of_worst_cti_faces({&a, &b, &c}), (std::set<int>{2}));
}

TEST(InvolvedComponents, NodesOfAPathOverTheComponent) {
  BoardPathFixture f;
  const auto& nets = f.domain->electric_nets_const().nets();
  const KestElectrics::ContextPath path = f.component_path();
  const std::vector<PathNode> nodes = build_path_nodes(path.segments, *f.session, nets);
  ASSERT_EQ(nodes.size(), 4u);
  EXPECT_EQ(nodes.front().kind, PathNode::kRunStart);
  EXPECT_EQ(nodes[1].kind, PathNode::kInner);
  EXPECT_EQ(nodes.back().kind, PathNode::kRunEnd);
  EXPECT_TRUE(nodes.back().faces_along.empty());
  const int box = f.mesh().m_faces[static_cast<std::size_t>(f.box_top)].component;
  EXPECT_EQ(get_involved_component_ids(nodes), (std::set<int>{box}));
  // The box has faces of several groups along this path; the lowest value, 175, is the one kept
  // for the component.
  EXPECT_EQ(build_path_details(path.segments, *f.session, nets).component_worst_cti, (std::map<int, int>{{box, 175}}));
  EXPECT_TRUE(build_path_nodes({}, *f.session, nets).empty());
  // A gap starts a new run: the passed conductor's components join the involved set.
  const auto gap = f.path({f.on_face(f.b_top, {0, 5, 2}, {3, 10, 2}), f.on_face(f.b_top, {6, 10, 2}, {10, 5, 2})});
  const std::vector<PathNode> runs = build_path_nodes(gap.segments, *f.session, nets);
  // Each run has its own start and end node, so two segments split by a gap give four nodes, where
  // one unbroken run would give three.
  ASSERT_EQ(runs.size(), 4u);
  EXPECT_EQ(runs[1].kind, PathNode::kRunEnd);
  EXPECT_EQ(runs[2].kind, PathNode::kRunStart);
  EXPECT_EQ(get_involved_components(gap.segments, *f.session, nets).second, std::set<int>{});
}
