/*
 * Checks the target search that a creepage front runs over the plane of its face, here the top of
 * a box-shaped plate. Each case builds a fresh fixture whose constructor wires mesh, ray scene,
 * nets and creepage state. It then starts a front on the top face, hands it to sweep_face with the
 * distance already covered, the distance left and the reach, and inspects the candidates written
 * to the output vector. Two helpers of the sweep, plane_approach and way_back_blocked, are also
 * called directly, with geometry small enough to verify by hand.
 */
#include <gtest/gtest.h>

#include <cmath>
#include <memory>
#include <vector>

#include "KestGeometry/src/Core/KestMesh.h"
#include "KestGeometry/tests/support/CompactFixtures.h"
#include "KestGeometry/tests/support/TestMeshes.h"
#include "electrics/src/Creepage/Engine/CreepageParameters.h"
#include "electrics/src/Creepage/Engine/CreepageState.h"
#include "electrics/src/Creepage/Grid/PrimitiveVoxelGrid.h"
#include "electrics/src/Creepage/Propagation/CreepageFront.h"
#include "electrics/src/Creepage/Sweep/FaceSweep.h"
#include "electrics/src/Entities/ElectricNet.h"
#include "electrics/src/RayScene/MeshRayScene.h"
#include "electrics/src/VirtualNets/ElectricNetVirtualNet.h"
#include "electrics/tests/support/CompactLookup.h"

namespace {

using namespace KestElectrics;
using ElectricsTest::face_with;
using KestGeometry::KestMesh;
using KestGeometry::Vec3;

// Insulating plate [0, 10] x [0, 10] x [0, 1]; net 1 has a point target at `point` on or above
// the top face, net 2 a plane target given by the test. Resolution 0.4.
struct SweepFixture {
  KestMesh mesh = KestGeometryTest::make_compact_mesh({KestGeometryTest::make_plate(
      Vec3(0, 0, 0), 10, 10, 1, KestGeometryTest::FaceStyle::Polygons)});
  MeshRayScene scene;
  FactorClasses classes;
  std::vector<ElectricNet> nets;
  std::unique_ptr<CreepageState> state;
  CreepageParameters parameters;
  PrimitiveVoxelGrid grid;
  VirtualNetRanges ranges;
  int top = -1;

  // With the default empty polygon, net 2 gets no target, so a test sees only the point target of
  // net 1.
  explicit SweepFixture(const Vec3& point, double groove = 0.5, std::vector<Vec3> plane = {},
                        const Vec3& plane_normal = Vec3()) {
    for (auto& f : mesh.m_faces) f.attribute = 1;
    // The top face is looked up by three of its corners, so the tests don't depend on the order in
    // which the mesh builder emits faces.
    top = face_with(mesh, Vec3(0, 0, 1), Vec3(10, 0, 1), Vec3(10, 10, 1)).id;
    scene.build(mesh, true);
    // Three nets are made so that the indices match the net numbers: net 0 stays without targets,
    // and a candidate's entity can be compared with 1 or 2 directly.
    for (int i = 0; i < 3; ++i) nets.emplace_back(ConductiveElementList{}).set_type_flag(2);
    ElectricNetVirtualNet vn;
    vn.type = VirtualNetType::Point;
    vn.face = top;
    vn.origin = point;
    vn.direction = Vec3(0, 0, 1);
    vn.offset = 0.0;
    nets[1].virtual_net_list().push_back(vn);
    if (!plane.empty()) {
      ElectricNetVirtualNet pv;
      pv.type = VirtualNetType::Plane;
      pv.origin = plane.front();
      pv.direction = plane_normal;
      pv.polygon = plane;
      nets[2].virtual_net_list().push_back(pv);
    }
    state = std::make_unique<CreepageState>(mesh, classes, 0.4);
    state->map_electric_edges(nets);
    state->build_terminals(nets);
    // Taken only after both virtual net lists are filled, since the ranges are computed from the
    // nets as they stand at this call.
    ranges = VirtualNetRanges::of_nets(nets);
    parameters.factor_classes = &classes;
    parameters.creepage_error = 0.4;
    parameters.set_groove_width(groove);
    parameters.maximum_distance = 100;
  }
  SweepContext context() { return {*state, scene, grid, parameters, ranges}; }
  // The front is tied to the top face whatever is passed, so an origin should have z = 1.
  CreepageFront front(const Vec3& origin, const Vec3& direction) const {
    return CreepageFront::from_face_point(mesh.m_faces[static_cast<std::size_t>(top)], origin,
                                          direction);
  }
};

// A front from (1, 5, 1) along +x at distance 2, with 20 left and the face exit 9 ahead. A
// point target on the face plane (height below 1e-10) is not the sweep's: the front tracing
// itself reaches it (its point virtual net arrivals), wherever it lies on the face.
TEST(FaceSweep, PointTargetsOnTheFaceAreLeftToTheFront) {
  struct Case {
    const char* name;
    Vec3 target;
    Vec3 direction;
    double reach;
  };
  // The reach is the distance to the plate's edge along the front: 10 - 1 = 9 along x, 10 - 5 = 5
  // along y.
  const Case cases[] = {
      {"on the front's line", {7, 5, 1}, {1, 0, 0}, 9},
      {"beside the line within half the resolution", {7, 5.1, 1}, {1, 0, 0}, 9},
      {"beside the line beyond half the resolution", {7, 5.3, 1}, {1, 0, 0}, 9},
      {"behind the front", {0.5, 5, 1}, {1, 0, 0}, 9},
      {"front along y", {1, 8, 1}, {0, 1, 0}, 5},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    SweepFixture fx(c.target);
    std::vector<TargetCandidate> out;
    const int result = sweep_face(out, fx.context(), fx.front(Vec3(1, 5, 1), c.direction), nullptr,
                                  {2.0, 20.0, c.reach});
    EXPECT_EQ(result, 0);
    EXPECT_TRUE(out.empty());
  }
}

TEST(FaceSweep, PointTargetsAboveTheFaceAreReachedByAJump) {
  struct Case {
    const char* name;
    Vec3 target;
    double groove;
    bool found;
  };
  // The second height, 0.500009, exceeds the groove by 9e-6 and still counts. In the fourth case
  // the height 0.0005 is below the groove 0.0009, so it is the tiny groove that rules the jump
  // out, not the height. The target at (2, 9) is seen from (1, 5) at about 76 degrees to the
  // front.
  const Case cases[] = {
      {"height 0.3, groove 0.5", {5, 5, 1.3}, 0.5, true},
      {"just within groove plus 1e-5", {5, 5, 1.500009}, 0.5, true},
      {"higher than the groove", {5, 5, 1.6}, 0.5, false},
      {"no groove width", {5, 5, 1.0005}, 0.0009, false},
      {"more than 60 degrees off", {2, 9, 1.3}, 0.5, false},
      {"45 degrees off", {5, 9, 1.3}, 0.5, true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    SweepFixture fx(c.target, c.groove);
    std::vector<TargetCandidate> out;
    sweep_face(out, fx.context(), fx.front(Vec3(1, 5, 1), Vec3(1, 0, 0)), nullptr, {2, 20, 9});
    ASSERT_EQ(out.size(), c.found ? 1u : 0u);
    if (!c.found) continue;
    // Q lies the groove width from the target, on the face ahead of the front.
    ASSERT_EQ(out[0].points.size(), 2u);
    const Vec3 q = out[0].points[0].position;
    // The tolerance is 1e-5 because a target slightly higher than the groove is accepted, and its
    // jump is then slightly longer than the groove: 0.500009 against 0.5.
    EXPECT_NEAR((c.target - q).length(), c.groove, 1e-5);
    EXPECT_NEAR(q.z, 1.0, 1e-12);
    EXPECT_EQ(out[0].points[0].primitive, face_primitive(fx.mesh, fx.top));
    // The jump is charged at exactly the groove width. For the target (5, 5, 1.3), Q is sqrt(0.25
    // - 0.09) = 0.4 from the foot of the target; with Q at (4.6, 5, 1) the total is 2 + 3.6 + 0.5
    // = 6.1.
    EXPECT_NEAR(out[0].distance, 2.0 + (q - Vec3(1, 5, 1)).length() + c.groove, 1e-12);
  }
}

TEST(FaceSweep, FrontLeavingItsFacePlaneFindsNothing) {
  SweepFixture fx(Vec3(7, 5, 1));
  std::vector<TargetCandidate> out;
  // The direction has unit length and rises 60 degrees out of the face plane.
  EXPECT_EQ(sweep_face(out, fx.context(), fx.front(Vec3(1, 5, 1), Vec3(0.5, 0, 0.8660254)), nullptr,
                       {2, 20, 9}),
            0);
  EXPECT_TRUE(out.empty());
}

// A plane tilted towards the front, normal (-0.6, 0, -0.8), through (8, 5, 1): reached from Q
// 0.5 / 0.6 before (8, 5, 1) by a jump of the groove width 0.5.
TEST(FaceSweep, TargetPlanesFacingTheFace) {
  const Vec3 normal(-0.6, 0, -0.8);
  const std::vector<Vec3> polygon{{7, 4, 1.75}, {7, 6, 1.75}, {7.8, 6, 1.15}, {7.8, 4, 1.15}};
  // The point target is put far outside the plate, beyond both the reach and the distance left, so
  // the single candidate must come from the plane of net 2.
  SweepFixture fx(Vec3(50, 50, 1), 0.5, polygon, normal);
  std::vector<TargetCandidate> out;
  sweep_face(out, fx.context(), fx.front(Vec3(1, 5, 1), Vec3(1, 0, 0)), nullptr, {2, 20, 9});
  ASSERT_EQ(out.size(), 1u);
  EXPECT_EQ(out[0].entity, 2);
  // Along the face the distance to the plane shrinks by 0.6 per unit of x, so it equals the groove
  // 0.5 at x = 8 - 0.8333 = 7.1667. The total is then 2 + 6.1667 + 0.5 = 8.6667.
  const double q = 8.0 - 0.5 / 0.6;
  EXPECT_NEAR(out[0].distance, 2.0 + (q - 1.0) + 0.5, 1e-12);
  ASSERT_EQ(out[0].points.size(), 2u);
  // The landing point is Q moved by 0.5 against the normal, that is by (0.3, 0, 0.4). At x =
  // 7.4667 it falls inside the polygon, which spans x from 7 to 7.8.
  EXPECT_NEAR((out[0].points[1].position - Vec3(q + 0.3, 5, 1.4)).length(), 0.0, 1e-12);

  struct Case {
    const char* name;
    Vec3 normal;
  };
  // A plane exactly opposite to the face is parallel to it, so its distance stays the same all
  // along the front and no single point Q is singled out.
  const Case refused[] = {
      {"same way as the face normal", {0.6, 0, 0.8}},
      {"exactly opposite", {0, 0, -1}},
  };
  for (const Case& c : refused) {
    SCOPED_TRACE(c.name);
    CreepageFront front = fx.front(Vec3(1, 5, 1), Vec3(1, 0, 0));
    EXPECT_FALSE(plane_approach(Vec3(8, 5, 1.5), c.normal, front, 0.5, 9).found);
  }
  SCOPED_TRACE("beyond the reach");
  // Q would lie 6.1667 ahead of the front, past the reach of 3.
  EXPECT_FALSE(
      plane_approach(Vec3(8, 5, 1), normal, fx.front(Vec3(1, 5, 1), Vec3(1, 0, 0)), 0.5, 3).found);
}

TEST(FaceSweep, WayBackBlockedByAnotherFace) {
  SweepFixture fx(Vec3(7, 5, 1));
  const SurfacePoint on_top = SurfacePoint::on_face(fx.mesh, fx.top, Vec3(5, 5, 1));
  // Straight up from the top face: the first face back is the top.
  EXPECT_FALSE(
      way_back_blocked(fx.mesh, fx.ranges, fx.scene, on_top, Vec3(5, 5, 1.5), Vec3(0, 0, 1), 0.5));
  // From below the plate: the bottom face is hit first.
  EXPECT_TRUE(way_back_blocked(fx.mesh, fx.ranges, fx.scene, on_top, Vec3(5, 5, -0.5),
                               Vec3(0, 0, -1), 1.5));
}

}  // namespace
