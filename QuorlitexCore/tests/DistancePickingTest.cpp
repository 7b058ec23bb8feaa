/*
 * Checks how a pick on a face becomes a snapped point, an edge or line, or a selection of a given
 * mode. Each test builds a PickModel and takes a context from it, whose zoom sets how far in world
 * units a pick may lie from a corner or edge. Selections are variants in which index 0 means that
 * nothing was selected.
 */
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "QuorlitexCore/src/Measure/DistancePicking.h"
#include "QuorlitexCore/tests/MeasureToolFixture.h"
#include "electrics/src/Entities/ElectricNet.h"

namespace {

using KestGeometry::Vec3;
using KestGeometryTest::FaceStyle;
using KestGeometryTest::make_box;
using QuorlitexCoreTest::MeasureModel;
using QuorlitexCoreTest::measure_translation;

// Box [0,10]^3 (component 0) and the same part again at x + 20 (component 1).
struct PickModel {
  // The second box reuses the first part and the cylinder brings a new one, so the cylinder is
  // component 2 but part 1.
  PickModel() {
    model.add(make_box(Vec3(0, 0, 0), Vec3(10, 10, 10), FaceStyle::Polygons));
    model.place_again(0, measure_translation(20, 0, 0));
    model.add(KestGeometryTest::make_cylinder(2, 5, 12, FaceStyle::Polygons), measure_translation(0, 30, 0));
  }
  QuorlitexCore::DistancePickContext context(double zoom) {
    KestMath::Matrix4x4 vp;
    vp(0, 0) = zoom;
    vp(1, 1) = zoom;
    return {model.mesh, nets, vp, Vec3(0, 1, 0)};
  }
  int top(int component) const { return model.brep(component, 1); }
  MeasureModel model;
  std::vector<KestElectrics::ElectricNet> nets;
};

void expect_near(const Vec3& a, const Vec3& b, const std::string& what) {
  EXPECT_NEAR(a.x, b.x, 1e-9) << what;
  EXPECT_NEAR(a.y, b.y, 1e-9) << what;
  EXPECT_NEAR(a.z, b.z, 1e-9) << what;
}

TEST(DistancePicking, SnapsToCornersAndEdgesBySreenTolerance) {
  PickModel m;
  const auto ctx = m.context(1.0);  // C = 0.025 world units
  struct Case {
    std::string name;
    Vec3 pick;
    Vec3 expected;
  };
  // The nearer target does not simply win. At (0.02, 0.005) the corner is about 0.0206 away and
  // loses to the edge at 0.005, while at (0.03, 0.02) it wins from about 0.036, because the edge
  // at 0.02 is not very near.
  const std::vector<Case> cases = {
      {"middle of the face", Vec3(5, 5, 10), Vec3(5, 5, 10)},
      {"near a corner, an edge nearer", Vec3(0.01, 0.005, 10), Vec3(0, 0, 10)},
      {"corner far enough, edge very near", Vec3(0.02, 0.005, 10), Vec3(0.02, 0, 10)},
      {"corner close, edge not very near", Vec3(0.03, 0.02, 10), Vec3(0, 0, 10)},
      {"near an edge only", Vec3(5, 0.02, 10), Vec3(5, 0, 10)},
      {"exactly over a corner", Vec3(10, 10, 10), Vec3(10, 10, 10)},
      {"just beyond the edge tolerance", Vec3(5, 0.026, 10), Vec3(5, 0.026, 10)},
  };
  for (const Case& c : cases) expect_near(QuorlitexCore::snap_point(ctx, c.pick, m.top(0)), c.expected, c.name);
  // The same offsets in world units snap nothing when zoomed far in.
  expect_near(QuorlitexCore::snap_point(m.context(100.0), Vec3(5, 0.02, 10), m.top(0)), Vec3(5, 0.02, 10), "zoomed in");
}

TEST(DistancePicking, EdgeToleranceFollowsTheScreenAtEveryZoom) {
  PickModel m;
  for (double zoom : {0.1, 1.0, 10.0, 1000.0}) {
    const auto ctx = m.context(zoom);
    // Dividing by the zoom keeps both offsets constant on the screen: 0.005 and 0.02 at zoom 10,
    // 0.5 and 2 at zoom 0.1. Edge picking reaches further than point snapping, which at zoom 1
    // already lets go at 0.026.
    const Vec3 near_pick(5, 0.05 / zoom, 10);
    const Vec3 far_pick(5, 0.2 / zoom, 10);
    const auto edge = QuorlitexCore::pick_edge(ctx, near_pick, m.top(0), false);
    ASSERT_TRUE(std::holds_alternative<QuorlitexCore::SelectedEdge>(edge)) << "zoom " << zoom;
    const auto& e = std::get<QuorlitexCore::SelectedEdge>(edge);
    EXPECT_NEAR(e.start.y, 0, 1e-12);
    EXPECT_NEAR(e.end.y, 0, 1e-12);
    EXPECT_EQ(QuorlitexCore::pick_edge(ctx, far_pick, m.top(0), false).index(), 0u) << "zoom " << zoom;
    const auto line = QuorlitexCore::pick_edge(ctx, near_pick, m.top(0), true);
    EXPECT_TRUE(std::holds_alternative<QuorlitexCore::SelectedLine>(line)) << "zoom " << zoom;
  }
}

TEST(DistancePicking, SelectionByMode) {
  PickModel m;
  KestElectrics::ElectricNet net_a{KestElectrics::ConductiveElementList{}};
  KestElectrics::ElectricNet net_b{KestElectrics::ConductiveElementList{}};
  // The net holds the top of component 1 only. The top of component 0 is another global brep, so
  // it belongs to no net although both boxes share one part.
  net_b.add_global_brep(m.top(1));
  m.nets = {net_a, net_b};
  const auto ctx = m.context(1.0);
  const int cylinder_mantle = m.model.brep(2, 2);
  ASSERT_NE(m.model.mesh.m_parts[1].mesh.m_surfaces[2].type, KestGeometry::Plane);

  // A plane pick: origin and normal in world coordinates (the second placement at x + 20).
  const auto plane = QuorlitexCore::selection_from_pick(ctx, Vec3(25, 5, 10), m.top(1), 3, false);
  ASSERT_TRUE(std::holds_alternative<QuorlitexCore::SelectedPlane>(plane));
  EXPECT_NEAR(std::get<QuorlitexCore::SelectedPlane>(plane).origin.z, 10, 1e-12);
  // The face spans x = 20 to 30 in the world but 0 to 10 in its part, so an origin left in part
  // coordinates fails here.
  EXPECT_GE(std::get<QuorlitexCore::SelectedPlane>(plane).origin.x, 20);
  EXPECT_NEAR(std::get<QuorlitexCore::SelectedPlane>(plane).normal.z, 1, 1e-12);

  struct Case {
    std::string name;
    int brep;
    int mode;
    std::size_t kind;
  };
  // The last number is the index in the selection variant, one above the mode wherever something
  // is selected. The pick stays at (5, 5, 10) in every row, 5 units from the nearest edge of the
  // top, which leaves mode 1 empty.
  const std::vector<Case> cases = {
      {"point", m.top(0), 0, 1},         {"edge far from edges", m.top(0), 1, 0},
      {"plane on a cylinder", cylinder_mantle, 3, 0},
      {"surface", m.top(0), 4, 5},       {"component", m.top(1), 5, 6},
      {"net holding the brep", m.top(1), 6, 7}, {"no net holds it", m.top(0), 6, 0},
      {"polyline", m.top(0), 7, 0},      {"unknown mode", m.top(0), 9, 0},
  };
  for (const Case& c : cases)
    EXPECT_EQ(QuorlitexCore::selection_from_pick(ctx, Vec3(5, 5, 10), c.brep, c.mode, false).index(), c.kind) << c.name;
  // The component of the picked entry, not the first placing the part.
  EXPECT_EQ(std::get<QuorlitexCore::SelectedComponent>(QuorlitexCore::selection_from_pick(ctx, Vec3(25, 5, 10), m.top(1), 5, false)).component, 1);
  EXPECT_EQ(std::get<QuorlitexCore::SelectedElectricNet>(QuorlitexCore::selection_from_pick(ctx, Vec3(25, 5, 10), m.top(1), 6, false)).net, 1);

  // Invalid and sheet parts are not planes, surfaces or components; points still are.
  for (const bool sheet : {false, true}) {
    // A fresh model in each round puts the part into just one of the two sets, so each set is
    // shown to block the selection by itself.
    PickModel broken;
    (sheet ? broken.model.mesh.m_sheet_parts : broken.model.mesh.m_invalid_parts).insert(0);
    const auto bctx = broken.context(1.0);
    for (int mode : {3, 4, 5}) EXPECT_EQ(QuorlitexCore::selection_from_pick(bctx, Vec3(5, 5, 10), broken.top(0), mode, false).index(), 0u);
    EXPECT_EQ(QuorlitexCore::selection_from_pick(bctx, Vec3(5, 5, 10), broken.top(0), 0, false).index(), 1u);
  }
}

}  // namespace
