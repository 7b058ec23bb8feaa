// The path breakdown into conductor and insulating rows, and the check for violations the
// stored results may miss.

#include <gtest/gtest.h>

#include <variant>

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
  bool conductor = true;
  double length = 0.0;
  int through_air = 0;
  PathContext kind = kPathUndefined;
  bool has_cti = false;
  KestElectrics::CtiClass cti_class = KestElectrics::IIIb;
};

Row conductor(double length = 0.0) { return {true, length}; }
Row air(double length, PathContext kind) { return {false, length, 1, kind, false}; }
Row over(double length, PathContext kind, KestElectrics::CtiClass c) { return {false, length, 0, kind, true, c}; }

void expect_rows(const std::vector<PathPart>& parts, const std::vector<Row>& rows) {
  ASSERT_EQ(parts.size(), rows.size());
  for (std::size_t i = 0; i < rows.size(); ++i) {
    SCOPED_TRACE(i);
    const Row& row = rows[i];
    if (row.conductor) {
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

std::vector<PathPart> parts_of(BoardPathFixture& f, KestElectrics::ContextPath path) {
  PathResult stored;
  stored.path = std::move(path);
  return build_path_parts(EvaluatedPathResult{&stored, kViolationNone}, *f.session, f.selection());
}

}  // namespace

TEST(PathParts, RowsOfPaths) {
  BoardPathFixture f;
  const double first = std::sqrt(3.0 * 3.0 + 5.0 * 5.0);
  const double second = std::sqrt(4.0 * 4.0 + 5.0 * 5.0);
  {
    SCOPED_TRACE("clearance with one gap: the air runs are summed per run");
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
    f.mesh().m_faces[static_cast<std::size_t>(f.box_bottom)].attribute = 175;
    expect_rows(parts_of(f, f.component_path()),
                {conductor(), over(std::sqrt(2.0), kPathCreepage, KestElectrics::I),
                 over(2.0 + std::sqrt(2.0), kPathCreepage, KestElectrics::IIIa), conductor()});
  }
  {
    SCOPED_TRACE("the same path through air joins into one clearance row");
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
  expect_rows(parts_of(f, f.path({})), {conductor(), conductor()});
  PathResult stored;
  stored.path = f.outer_path();
  EXPECT_TRUE(build_path_parts(EvaluatedPathResult{&stored, 0}, *f.session, WorkflowSelection{}).empty());
  EXPECT_TRUE(build_path_parts(EvaluatedPathResult{}, *f.session, f.selection()).empty());
  // A conductor row read as an insulating part is a bad variant access.
  const std::vector<PathPart> parts = parts_of(f, f.outer_path());
  EXPECT_THROW((void)std::get<PathInsulatingPart>(parts.front()), std::bad_variant_access);
}

TEST(Coverage, PotentiallyUncomputedViolations) {
  ResultsFixture f;
  auto& c = f.context();
  for (int index = 3; index <= 6; ++index) c.set_value(index, 0, 1, 2.5);
  c.set_value(1, 0, 1, 2.0);
  c.set_groove_width(1.0);
  // Nothing stored: every pair with a requirement may hide a violation, and nothing throws.
  EXPECT_TRUE(has_potentially_uncomputed_violations(*f.session));

  f.results().parameter_storage.add({PairRequest{{0, 1}, 1.0, 2.5, 0.0, 2.5}});
  EXPECT_TRUE(has_potentially_uncomputed_violations(*f.session));  // clearance not computed
  f.results().parameter_storage.add({PairRequest{{0, 1}, kInf, 2.0, 0.0, 2.0}});
  EXPECT_FALSE(has_potentially_uncomputed_violations(*f.session));
  c.set_value(3, 0, 1, 2.6);
  EXPECT_TRUE(has_potentially_uncomputed_violations(*f.session));

  f.session->m_session_view.clear_selection();
  EXPECT_FALSE(has_potentially_uncomputed_violations(*f.session));
}
