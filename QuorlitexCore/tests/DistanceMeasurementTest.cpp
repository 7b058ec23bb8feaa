/*
 * Checks distance measurement between picked elements on two boxes 4 units apart. The helpers
 * build the elements by hand, and measure_distance either settles a pair at once or returns a job
 * for run_measure_job to finish. Points, edges, lines and polylines go the first way, pairs with a
 * surface or component the second. Both ways write into the same DistanceMeasurement, so it has to
 * outlive the returned job.
 */
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "QuorlitexCore/src/Measure/DistanceMeasurement.h"
#include "QuorlitexCore/tests/MeasureModelFixture.h"
#include "electrics/src/Entities/ElectricNet.h"

namespace {

using KestGeometry::Vec3;
using QuorlitexCore::DistanceElement;
using QuorlitexCore::DistanceElementKind;
using QuorlitexCore::DistanceMeasurement;
using QuorlitexCore::kMeasureNoDistance;
using K = DistanceElementKind;

DistanceElement dm_point(const Vec3& p) {
  DistanceElement e;
  e.kind = K::Point;
  e.id = 1;
  e.point = p;
  return e;
}

DistanceElement dm_segment(K kind, const Vec3& a, const Vec3& b) {
  DistanceElement e;
  e.kind = kind;
  e.id = 1;
  e.start = a;
  e.end = b;
  return e;
}

// Carries only a kind and an id, so the shape has to come from the mesh in the MeasureSource: a
// component index for Component, a value from brep() for Surface.
DistanceElement dm_indexed(K kind, int id) {
  DistanceElement e;
  e.kind = kind;
  e.id = id;
  return e;
}

// Box [0,2]^3 (component 0), box [6,8]x[0,2]^2 (component 1).
struct MeasurementModel {
  MeasurementModel() {
    model.add(KestGeometryTest::make_box(Vec3(0, 0, 0), Vec3(2, 2, 2), KestGeometryTest::FaceStyle::Polygons));
    model.add(KestGeometryTest::make_box(Vec3(6, 0, 0), Vec3(8, 2, 2), KestGeometryTest::FaceStyle::Polygons));
  }
  QuorlitexCore::MeasureSource source() const { return {model.mesh, nets}; }
  QuorlitexCoreTest::MeasureModel model;
  std::vector<KestElectrics::ElectricNet> nets;
};

TEST(DistanceMeasurement, MenuIndexOfKind) {
  // Kinds 1 to 6 map to the index one lower, so 3 gives 2, while kind 0 goes to 7. Values outside
  // that range, here -1 and 7, fall back to 0.
  const std::vector<std::pair<int, int>> table = {{0, 7}, {1, 0}, {2, 1}, {3, 2}, {4, 3}, {5, 4}, {6, 5}, {-1, 0}, {7, 0}};
  for (const auto& [kind, index] : table) EXPECT_EQ(QuorlitexCore::MenuIndexOfKind(kind), index) << kind;
}

TEST(DistanceMeasurement, ClosedFormPairs) {
  MeasurementModel f;
  struct Case {
    std::string name;
    DistanceElement first, second;
    double distance;
    Vec3 second_point;  // of the element passed second
  };
  // An edge stops at its ends, a line does not. From the edge ending at (1, 0, 0) the line at x =
  // 5, z = 2 is sqrt(4*4 + 2*2) = sqrt(20) away; taken as a line, the same segment runs on to (5,
  // 0, 0) and the distance drops to 2. The point at x = 0.005 lies on the edge, yet it is measured
  // to the edge end.
  const std::vector<Case> cases = {
      // Two points: nothing written, each keeps its own position.
      {"coincident points", dm_point(Vec3(1, 2, 3)), dm_point(Vec3(1, 2, 3)), 0, Vec3(1, 2, 3)},
      {"point on an edge", dm_point(Vec3(1, 0, 0)), dm_segment(K::Edge, Vec3(0, 0, 0), Vec3(2, 0, 0)), 0, Vec3(1, 0, 0)},
      {"point near an edge end", dm_point(Vec3(0.005, 0, 0)), dm_segment(K::Edge, Vec3(0, 0, 0), Vec3(2, 0, 0)), 0.005,
       Vec3(0, 0, 0)},
      {"edge first, point second", dm_segment(K::Edge, Vec3(0, 0, 0), Vec3(2, 0, 0)), dm_point(Vec3(1, 3, 0)), 3, Vec3(1, 3, 0)},
      {"point to line", dm_point(Vec3(-5, 1, 0)), dm_segment(K::Line, Vec3(0, 0, 0), Vec3(1, 0, 0)), 1, Vec3(-5, 0, 0)},
      {"edge to line", dm_segment(K::Edge, Vec3(0, 0, 0), Vec3(1, 0, 0)), dm_segment(K::Line, Vec3(5, -1, 2), Vec3(5, 1, 2)),
       std::sqrt(20.0), Vec3(5, 0, 2)},
      {"line to line", dm_segment(K::Line, Vec3(0, 0, 0), Vec3(1, 0, 0)), dm_segment(K::Line, Vec3(5, -1, 2), Vec3(5, 1, 2)),
       2, Vec3(5, 0, 2)},
  };
  for (const Case& c : cases) {
    DistanceMeasurement m;
    m.first = c.first;
    m.second = c.second;
    EXPECT_FALSE(QuorlitexCore::measure_distance(m, f.source(), true).has_value()) << c.name;
    EXPECT_NEAR(m.distance, c.distance, 1e-12) << c.name;
    EXPECT_NEAR((m.second.point - c.second_point).length(), 0, 1e-12) << c.name;
  }
}

TEST(DistanceMeasurement, PolylineSkipsPlaceholders) {
  MeasurementModel f;
  // An unset x is enough to mark a placeholder. The points around a skipped one are joined
  // directly, which gives the length 5 in the last case.
  const Vec3 hole(DistanceElement::kUnset, 0, 0);
  const std::vector<std::pair<std::vector<Vec3>, double>> cases = {
      {{}, 0},
      {{Vec3(1, 1, 1)}, 0},
      {{Vec3(0, 0, 0), Vec3(3, 4, 0), Vec3(3, 4, 12)}, 17},
      {{Vec3(0, 0, 0), hole, Vec3(3, 4, 0), hole}, 5},
  };
  for (const auto& [points, length] : cases) {
    DistanceMeasurement m;
    m.first.kind = K::Polyline;
    m.polyline = points;
    QuorlitexCore::measure_distance(m, f.source(), false);
    EXPECT_NEAR(m.distance, length, 1e-12);
  }
}

TEST(DistanceMeasurement, NothingPickedOrHoverOnAHeavyPairGivesNoResult) {
  MeasurementModel f;
  DistanceMeasurement m;
  // A stale value, so that the check below proves it is cleared while the second element is still
  // missing.
  m.distance = 3;
  m.first = dm_point(Vec3(1, 1, 1));
  QuorlitexCore::measure_distance(m, f.source(), true);
  EXPECT_EQ(m.distance, kMeasureNoDistance);
  m.second = dm_indexed(K::Component, 1);
  EXPECT_FALSE(QuorlitexCore::measure_distance(m, f.source(), false).has_value());
  EXPECT_EQ(m.distance, kMeasureNoDistance);
}

TEST(DistanceMeasurement, HeavyPairs) {
  MeasurementModel f;
  struct Case {
    std::string name;
    DistanceElement first, second;
    double distance;
  };
  const int top = f.model.brep(0, 1);  // z = 2, facing up
  // For the point inside the box the bottom face is only 0.5 away but seen from its back, so the
  // nearest edge counts: 1 sideways and 0.5 down, about 1.118. The edge aimed at the box ends at z
  // = 8, 6 above the top, while the line runs on and hits it.
  const std::vector<Case> cases = {
      {"components", dm_indexed(K::Component, 0), dm_indexed(K::Component, 1), 4},
      {"component and its own surface", dm_indexed(K::Surface, top), dm_indexed(K::Component, 0), 0},
      {"point above a surface", dm_point(Vec3(1, 1, 5)), dm_indexed(K::Surface, top), 3},
      // A lone surface seen from its back: the perpendicular, not its edges.
      {"point behind a surface", dm_point(Vec3(1, 1, 0.5)), dm_indexed(K::Surface, top), 1.5},
      // A closed solid keeps the front-side rule (inside the box: the nearest edge).
      {"point inside a component", dm_point(Vec3(1, 1, 0.5)), dm_indexed(K::Component, 0), std::hypot(1.0, 0.5)},
      {"line aimed at a component", dm_segment(K::Line, Vec3(1, 1, 9), Vec3(1, 1, 8)), dm_indexed(K::Component, 0), 0},
      {"edge aimed at a component", dm_segment(K::Edge, Vec3(1, 1, 9), Vec3(1, 1, 8)), dm_indexed(K::Component, 0), 6},
  };
  for (const Case& c : cases) {
    DistanceMeasurement m;
    m.first = c.first;
    m.second = c.second;
    auto pair = QuorlitexCore::measure_distance(m, f.source(), true);
    ASSERT_TRUE(pair.has_value()) << c.name;
    EXPECT_TRUE(QuorlitexCore::run_measure_job(*pair, nullptr)) << c.name;
    EXPECT_NEAR(m.distance, c.distance, 1e-9) << c.name;
    EXPECT_NEAR((m.first.point - m.second.point).length(), c.distance, 1e-9) << c.name;
  }
  // Component to component: both points on the facing faces.
  DistanceMeasurement m;
  m.first = dm_indexed(K::Component, 0);
  m.second = dm_indexed(K::Component, 1);
  auto pair = QuorlitexCore::measure_distance(m, f.source(), true);
  ASSERT_TRUE(pair.has_value());
  ASSERT_TRUE(QuorlitexCore::run_measure_job(*pair, nullptr));
  // Only x is compared, because the facing faces are parallel and many point pairs on them are
  // equally near.
  EXPECT_NEAR(m.first.point.x, 2, 1e-9);
  EXPECT_NEAR(m.second.point.x, 6, 1e-9);

  // m still holds the 4 of the finished run, so the last check shows that a cancelled job leaves
  // no old distance behind.
  KestUtil::ProgressObserver::CancelState cancel;
  cancel.set_cancelled();
  auto cancelled = QuorlitexCore::measure_distance(m, f.source(), true);
  ASSERT_TRUE(cancelled.has_value());
  EXPECT_FALSE(QuorlitexCore::run_measure_job(*cancelled, &cancel));
  EXPECT_EQ(m.distance, kMeasureNoDistance);
}

}  // namespace
