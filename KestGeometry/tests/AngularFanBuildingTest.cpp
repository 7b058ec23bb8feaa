// Angular edge fans built from the mesh: strip walk, marked ends, triangle apexes, moved
// generators and faces split off the surface.

#include <gtest/gtest.h>

#include <cmath>
#include <string>
#include <vector>

#include "KestGeometry/src/BodyContact/AngularEdgeFan.h"
#include "KestGeometry/src/BodyContact/CylinderPairTable.h"
#include "KestGeometry/src/DequeMesh/DequeMesh.h"
#include "KestGeometry/tests/support/CylinderBandFixtures.h"
#include "KestGeometry/tests/support/CylinderPairFixtures.h"
#include "KestGeometry/tests/support/SurfaceFixtures.h"

namespace {

using namespace KestGeometry;
using namespace KestGeometryTest;

constexpr double kTwoPi = AngularEdgeFan::kTwoPi;
constexpr int kN = 16;
constexpr int kOther = 3;  // second cylinder surface of the strips below

std::vector<double> angles_of(const AngularEdgeFan& fan) {
  std::vector<double> angles;
  for (const AngularEdgeFan::Entry& e : fan.entries()) angles.push_back(e.angle());
  return angles;
}

int marked_count(const AngularEdgeFan& fan) {
  int n = 0;
  for (const AngularEdgeFan::Entry& e : fan.entries()) n += e.is_marked() ? 1 : 0;
  return n;
}

double step(int k) { return kTwoPi * k / kN; }

// A 16-facet ring cylinder of radius 1 (z 0 to 10) whose mantle faces listed in `other` lie
// on a second cylinder surface with the same geometry.
TestSolid split_mantle(const std::vector<std::vector<int>>& mantle, const std::vector<int>& other) {
  TestSolid body = make_ring_cylinder(1.0, flat_rings({0.0, 10.0}, kN), kN, mantle);
  KestGeometry::AnalyticalSurfaceData copy = body.surfaces[kRingMantle];
  copy.index = kOther;
  copy.local_index = kOther;
  body.surfaces.push_back(copy);
  for (int f : other) body.faces[static_cast<std::size_t>(f)].surface = kOther;
  return body;
}

std::vector<int> range(int from, int to) {
  std::vector<int> ids;
  for (int i = from; i < to; ++i) ids.push_back(i);
  return ids;
}

TEST(AngularFanBuilding, PinInBoreGivesFullFansInAngleOrder) {
  DequeMesh mesh;
  const PinInBore ids =
      build_pin_in_bore(make_pin(kN, 1.0, 0.0, 10.0), make_bored_block(kN, 1.0, 2.0, 8.0), mesh);
  CylinderPairTable table(mesh);
  ASSERT_EQ(table.pop_pair(), std::make_pair(ids.pin_mantle, ids.bore));

  AngularEdgeFan pin(&mesh.m_surfaces[ids.pin_mantle], &mesh, &table);
  ASSERT_TRUE(pin.is_valid());
  const std::vector<double> angles = angles_of(pin);
  ASSERT_EQ(angles.size(), 16u);
  for (int k = 0; k < kN; ++k) EXPECT_NEAR(angles[k], step(k), 1e-9) << k;
  EXPECT_EQ(marked_count(pin), 0);
  EXPECT_NEAR(pin.min_axial(), 0.0, 1e-12);
  EXPECT_NEAR(pin.max_axial(), 10.0, 1e-12);

  // The bore's fan measures in the pin's frame.
  AngularEdgeFan bore(&mesh.m_surfaces[ids.bore], &mesh, &table, pin.frame());
  ASSERT_TRUE(bore.build());
  const std::vector<double> bore_angles = angles_of(bore);
  ASSERT_EQ(bore_angles.size(), 16u);
  for (int k = 0; k < kN; ++k) EXPECT_NEAR(bore_angles[k], step(k), 1e-9) << k;
  EXPECT_EQ(marked_count(bore), 0);
  EXPECT_NEAR(bore.min_axial(), 2.0, 1e-12);
  EXPECT_NEAR(bore.max_axial(), 8.0, 1e-12);
}

TEST(AngularFanBuilding, HalfCylinderMarksTheStartOfItsRange) {
  DequeMesh mesh;
  build_deque_mesh(split_mantle({}, range(8, 16)), mesh);
  AngularEdgeFan fan(&mesh.m_surfaces[kRingMantle], &mesh, nullptr);
  ASSERT_TRUE(fan.is_valid());
  const std::vector<double> angles = angles_of(fan);
  ASSERT_EQ(angles.size(), 9u);
  for (int k = 0; k <= 8; ++k) EXPECT_NEAR(angles[k], step(k), 1e-9) << k;
  EXPECT_EQ(marked_count(fan), 1);
  EXPECT_TRUE(fan.entries().front().is_marked());
}

// Mantle of quads 1..7 (face ids 0..6), then the triangles A (0-1 bottom, 1 top; id 7) and B
// (id 8) that split quad 0, then quads 8..15 (ids 9..16). B and quads 8..15 lie on the other
// surface, so the strip starts in A's apex at ring vertex 0 of the bottom.
TestSolid apex_strip() {
  auto v = [](int ring, int i) { return ring_vertex(ring, i, kN); };
  std::vector<std::vector<int>> mantle;
  for (int i = 1; i < 8; ++i) mantle.push_back({v(0, i), v(0, i + 1), v(1, i + 1), v(1, i)});
  mantle.push_back({v(0, 0), v(0, 1), v(1, 1)});
  mantle.push_back({v(0, 0), v(1, 1), v(1, 0)});
  for (int i = 8; i < kN; ++i) mantle.push_back({v(0, i), v(0, i + 1), v(1, i + 1), v(1, i)});
  std::vector<int> other = range(9, 17);
  other.push_back(8);
  return split_mantle(mantle, other);
}

TEST(AngularFanBuilding, TriangleApexEndsTheStripWithAMarkedEntry) {
  DequeMesh mesh;
  build_deque_mesh(apex_strip(), mesh);
  BrepSurfaceData& mantle = mesh.m_surfaces[kRingMantle];
  AngularEdgeFan fan(&mantle, &mesh, nullptr,
                     AngularEdgeFan::derived_frame(mantle, mesh.m_vertices[0].position));
  ASSERT_TRUE(fan.build());
  const std::vector<double> angles = angles_of(fan);
  ASSERT_EQ(angles.size(), 9u);
  for (int k = 0; k <= 8; ++k) EXPECT_NEAR(angles[k], step(k), 1e-9) << k;
  const AngularEdgeFan::Entry& apex = fan.entries().front();
  EXPECT_TRUE(apex.is_marked() && apex.third_flag());
  EXPECT_EQ(apex.halfedge()->origin->id, ring_vertex(0, 0, kN));
  EXPECT_EQ(marked_count(fan), 1);
}

TEST(AngularFanBuilding, ApexRingThatNeverClosesLeavesTheFanInvalid) {
  DequeMesh mesh;
  build_deque_mesh(apex_strip(), mesh);
  // Around the apex, the walk from B's diagonal comes back to itself forever.
  DequeFace& a = mesh.m_faces[7];
  DequeHalfedge* t = a.first;  // bottom 0 -> bottom 1 leaves the apex
  ASSERT_EQ(t->origin->id, ring_vertex(0, 0, kN));
  DequeHalfedge* diagonal = t->prev->twin;
  ASSERT_NE(diagonal, nullptr);
  diagonal->prev = t->prev;
  AngularEdgeFan fan(&mesh.m_surfaces[kRingMantle], &mesh, nullptr);
  EXPECT_FALSE(fan.is_valid());
}

TEST(AngularFanBuilding, StartGeneratorOffItsFaceMovesOntoTheRangeEnd) {
  DequeMesh mesh;
  TestSolid body = split_mantle({}, range(8, 16));
  // The top end of face 0's generator at ring index 1 turns 0.02 rad further on.
  const double off = step(1) + 0.02;
  body.points[static_cast<std::size_t>(ring_vertex(1, 1, kN))] =
      Vec3(std::cos(off), std::sin(off), 10.0);
  build_deque_mesh(body, mesh);
  // The tilted edge is still flagged as the face's generator.
  DequeHalfedge* tilted = find_edge(mesh, ring_vertex(0, 1, kN), ring_vertex(1, 1, kN));
  ASSERT_NE(tilted, nullptr);
  tilted->generator = true;
  tilted->twin->generator = true;
  AngularEdgeFan fan(&mesh.m_surfaces[kRingMantle], &mesh, nullptr);
  ASSERT_TRUE(fan.is_valid());
  const Vec3 bottom = mesh.m_vertices[static_cast<std::size_t>(ring_vertex(0, 1, kN))].position;
  EXPECT_NEAR(std::atan2(bottom.y, bottom.x), off, 1e-9);
  EXPECT_NEAR(std::hypot(bottom.x, bottom.y), 1.0, 1e-9);
  EXPECT_NEAR(angles_of(fan)[1], off, 1e-9);
}

TEST(AngularFanBuilding, UnreachedFacesMoveToANewSurfaceAndTheTableIsTold) {
  DequeMesh mesh;
  std::vector<int> other = range(4, 8);
  for (int f : range(12, 16)) other.push_back(f);
  build_deque_mesh(split_mantle({}, other), mesh);
  const int surfaces = static_cast<int>(mesh.m_surfaces.size());
  RecordingContext context;
  AngularEdgeFan fan(&mesh.m_surfaces[kRingMantle], &mesh, &context);
  ASSERT_TRUE(fan.is_valid());
  EXPECT_EQ(fan.entries().size(), 5u);
  ASSERT_EQ(context.splits, (std::vector<std::pair<int, int>>{{surfaces, kRingMantle}}));
  EXPECT_EQ(context.done, std::vector<int>{kRingMantle});
  EXPECT_EQ(mesh.m_surfaces[static_cast<std::size_t>(surfaces)].faces,
            (std::set<int>{8, 9, 10, 11}));
  EXPECT_EQ(mesh.m_surfaces[kRingMantle].faces, (std::set<int>{0, 1, 2, 3}));
  for (int f : {8, 9, 10, 11}) EXPECT_EQ(mesh.m_faces[static_cast<std::size_t>(f)].surface, surfaces);
}

// An open helical strip of 20 quads (16 per turn), rising 0.5 per facet, on one cylinder.
TestSolid spiral_strip() {
  TestSolid body;
  body.name = "spiral strip";
  const int faces = 20;
  for (int row = 0; row < 2; ++row) {
    for (int k = 0; k <= faces; ++k) {
      body.points.emplace_back(std::cos(step(k)), std::sin(step(k)), 0.5 * k + row);
    }
  }
  auto bottom = [](int k) { return k; };
  auto top = [faces](int k) { return faces + 1 + k; };
  body.surfaces.push_back(cylinder_record(Vec3(0, 0, 0), Vec3(0, 0, 1), 1.0));
  number_surfaces(body);
  for (int k = 0; k < faces; ++k) {
    body.faces.push_back({{bottom(k), bottom(k + 1), top(k + 1), top(k)}, 0});
  }
  return body;
}

TEST(AngularFanBuilding, FacesBeyondOneTurnOfAnOpenSpiralAreSplitOff) {
  DequeMesh mesh;
  build_deque_mesh(spiral_strip(), mesh);
  RecordingContext context;
  AngularEdgeFan fan(&mesh.m_surfaces[0], &mesh, &context);
  ASSERT_TRUE(fan.is_valid());
  const std::vector<double> angles = angles_of(fan);
  ASSERT_EQ(angles.size(), 15u);
  for (int k = 0; k < 15; ++k) EXPECT_NEAR(angles[k], step(k + 1), 1e-9) << k;
  EXPECT_EQ(context.splits, (std::vector<std::pair<int, int>>{{1, 0}}));
  EXPECT_EQ(context.done, std::vector<int>{0});
  EXPECT_EQ(mesh.m_surfaces[1].faces, (std::set<int>{15, 16, 17, 18, 19}));
}

TEST(AngularFanBuilding, FaceAngleRangeWrapsThroughZero) {
  DequeMesh mesh;
  build_deque_mesh(split_mantle({}, {}), mesh);
  AngularEdgeFan fan(&mesh.m_surfaces[kRingMantle], &mesh, nullptr);
  ASSERT_TRUE(fan.is_valid());
  const auto [s0, e0] = fan.face_angle_range(mesh.m_faces[0]);
  EXPECT_NEAR(s0, 0.0, 1e-12);
  EXPECT_NEAR(e0, step(1), 1e-12);
  // The last facet ends at angle 0: its range wraps through the seam.
  const auto [s15, e15] = fan.face_angle_range(mesh.m_faces[15]);
  EXPECT_NEAR(s15, step(15), 1e-12);
  EXPECT_NEAR(e15, 0.0, 1e-12);
}

}  // namespace
