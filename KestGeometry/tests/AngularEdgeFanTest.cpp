// Angular edge fans: entries, frame angles, nearest entries and refresh.

#include <gtest/gtest.h>

#include <cmath>
#include <string>
#include <vector>

#include "KestGeometry/src/BodyContact/AngularEdgeFan.h"
#include "KestGeometry/src/DequeMesh/DequeMesh.h"
#include "KestGeometry/tests/support/SurfaceFixtures.h"

namespace {

using namespace KestGeometry;
using namespace KestGeometryTest;

// Exercises a fan of angles around a cylinder axis at three levels: single entries with their
// flags, lookups and ordering on hand-made lists, and angles measured on the generators of a
// faceted cylinder mesh. The hand-made fans come from fan_of and have no mesh or half-edges behind
// them, so their results depend on the listed angles and wrapped flags alone. The mesh-backed fans
// come from GeneratorFan and point into its mesh, which has to outlive them. Both kinds are read
// back through angles_of.
constexpr double kTwoPi = AngularEdgeFan::kTwoPi;

// Reads angle() and not raw_angle(), so an entry with the wrapped flag shows up a full turn
// larger.
std::vector<double> angles_of(const AngularEdgeFan& fan) {
  std::vector<double> angles;
  for (const AngularEdgeFan::Entry& e : fan.entries()) angles.push_back(e.angle());
  return angles;
}

// Entries keep the order given and are not sorted here, which lets a case hand in a rotated list.
// They all get surface id 0.
AngularEdgeFan fan_of(std::vector<double> raw, BrepSurfaceData* surface = nullptr) {
  AngularEdgeFan fan(surface, nullptr, nullptr, KestMath::Matrix4x4());
  for (double a : raw) fan.entries().emplace_back(a, 0);
  return fan;
}

TEST(AngularEdgeFan, EntriesCarryTheirFlags) {
  AngularEdgeFan::Entry plain(1.0, 7);
  EXPECT_EQ(plain.surface_id(), 7);
  EXPECT_EQ(plain.halfedge(), nullptr);
  EXPECT_FALSE(plain.is_marked() || plain.is_wrapped() || plain.third_flag());
  plain.set_wrapped(true);
  // The flag changes only what angle() reports: 1.0 reads as 1.0 + 2 pi, while the stored raw
  // angle stays 1.0.
  EXPECT_DOUBLE_EQ(plain.angle(), 1.0 + kTwoPi);
  EXPECT_DOUBLE_EQ(plain.raw_angle(), 1.0);
  plain.mark();
  plain.set_third_flag(true);
  EXPECT_TRUE(plain.is_marked() && plain.third_flag());

  DequeFace face;
  face.surface = 4;
  DequeHalfedge h(3);
  h.face = &face;
  // Without an explicit id the entry takes the surface of the half-edge's face, so the half-edge
  // needs a face here.
  EXPECT_EQ(AngularEdgeFan::Entry(&h, 2.0).surface_id(), 4);
  const AngularEdgeFan::Entry given(&h, 2.0, 9, true);
  EXPECT_EQ(given.surface_id(), 9);
  EXPECT_TRUE(given.is_marked());
}

TEST(AngularEdgeFan, FrameAnglesStartAtTheReferenceAndTurnAboutTheAxis) {
  const AnalyticalSurfaceData shaft = cylinder_record(Vec3(1, 1, 0), Vec3(0, 0, 1), 2.0);
  // The reference point (3, 1, 5) lies on +x from the axis through (1, 1), so angle 0 points along
  // +x and grows towards +y. (1, 3, 9) is then a quarter turn on, whatever its z.
  const AngularEdgeFan fan(nullptr, nullptr, nullptr,
                           AngularEdgeFan::derived_frame(shaft, Vec3(3, 1, 5)));
  struct Case {
    Vec3 p;
    double angle;
  };
  // A point 1e-9 radians short of the reference must come out as 0 and not as nearly 2 pi. A point
  // on the axis has no direction and gives -1.
  for (const Case& c : std::vector<Case>{{Vec3(3, 1, 0), 0.0},
                                         {Vec3(1, 3, 9), kTwoPi / 4},
                                         {Vec3(-1, 1, 0), kTwoPi / 2},
                                         {Vec3(1, -1, 2), 3 * kTwoPi / 4},
                                         {Vec3(1 + 2 * std::cos(-1e-9), 1 + 2 * std::sin(-1e-9), 0), 0.0},
                                         {Vec3(1, 1, 4), -1.0}}) {
    EXPECT_NEAR(fan.point_angle(c.p), c.angle, 1e-12);
  }
  // Measured from the axis origin at z 0, not from the reference point at z 5, which would give 2.
  EXPECT_NEAR(fan.axial_coordinate(Vec3(2, 0, 7)), 7.0, 1e-12);
}

TEST(AngularEdgeFan, NearestEntryIsAwareOfTheWrap) {
  AngularEdgeFan fan = fan_of({0.5, 1.5, 3.0, 5.0});
  const double tie_after_last = (5.5 + kTwoPi) / 2;  // as far from 5.0 as from 0.5 + 2 pi
  // About -0.39, which is 0.89 from 0.5 and also 0.89 from 5.0 - 2 pi, about -1.28.
  const double tie_before_first = (5.5 - kTwoPi) / 2;
  struct Case {
    std::string name;
    double x;
    double nearest;
  };
  // At 6.0 the last entry is 1.0 away, but the first one, read as 0.5 + 2 pi or about 6.78, is
  // only 0.78 away. Comparing plain differences would pick 5.0.
  const std::vector<Case> cases = {
      {"between, nearer the next", 1.2, 1.5},
      {"exactly between goes to the smaller", 1.0, 0.5},
      {"on an entry", 3.0, 3.0},
      {"before the first, nearer the first", 0.1, 0.5},
      {"beyond the last, nearer the last", 5.5, 5.0},
      {"beyond the last, nearer the first round the turn", 6.0, 0.5},
      {"tie beyond the last goes to the first", tie_after_last, 0.5},
      {"tie before the first goes to the last", tie_before_first, 5.0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_DOUBLE_EQ(fan.nearest_entry(c.x)->angle(), c.nearest);
  }
  // The list is circular for next_entry: after the last node comes the first one, not end().
  AngularEdgeFan::Node last = std::prev(fan.entries().end());
  EXPECT_EQ(fan.next_entry(last), fan.entries().begin());
  EXPECT_DOUBLE_EQ(fan.next_entry(fan.entries().begin())->angle(), 1.5);
}

TEST(AngularEdgeFan, RotateToSmallestRestoresTheStart) {
  struct Case {
    std::string name;
    std::vector<double> raw;
    int wrapped;  // index of an entry given the wrapped flag, -1 none
    std::vector<double> expected;
  };
  const std::vector<Case> cases = {
      {"rotated list", {4, 5, 1, 2}, -1, {1, 2, 4, 5}},
      {"in order", {1, 2, 3}, -1, {1, 2, 3}},
      {"one entry", {3}, -1, {3}},
      {"wrapped entry counts a turn further", {0.5, 1, 2}, 0, {1, 2, 0.5 + kTwoPi}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    AngularEdgeFan fan = fan_of(c.raw);
    // The wrapped 0.5 counts as about 6.78, so 1 becomes the smallest angle and the wrapped entry
    // ends up at the back.
    if (c.wrapped >= 0) std::next(fan.entries().begin(), c.wrapped)->set_wrapped(true);
    fan.rotate_to_smallest();
    EXPECT_EQ(angles_of(fan), c.expected);
  }
}

// Generators of a faceted cylinder (16 quads, mantle surface 2), measured from the first
// ring vertex on +x.
struct GeneratorFan {
  DequeMesh mesh;
  std::vector<DequeHalfedge*> generators;  // the upward generator at ring index k
  GeneratorFan() {
    build_deque_mesh(make_cylinder(5.0, 10.0, 16, FaceStyle::Polygons), mesh);
    // Slots start null so that a generator the loop below does not find is caught by the null
    // check in the angle test.
    generators.resize(16, nullptr);
    for (DequeHalfedge& h : mesh.m_halfedges) {
      // The direction test keeps the half-edge that runs upwards, so its origin is a bottom ring
      // vertex whose id, 0 to 15, serves as the ring index.
      if (h.face->surface_type == Cylinder && h.generator && h.direction().z > 0) {
        generators[static_cast<std::size_t>(h.origin->id)] = &h;
      }
    }
  }
  // Vertex 0 is the reference of the frame, so generator k lies at k / 16 of a turn, for example k
  // = 4 at pi / 2.
  AngularEdgeFan fan() {
    BrepSurfaceData& mantle = mesh.m_surfaces[2];
    return AngularEdgeFan(&mantle, &mesh, nullptr,
                          AngularEdgeFan::derived_frame(mantle, mesh.m_vertices[0].position));
  }
};

TEST(AngularEdgeFan, HalfedgeAnglesOfGeneratorsAndRims) {
  GeneratorFan g;
  AngularEdgeFan fan = g.fan();
  for (int k = 0; k < 16; ++k) {
    ASSERT_NE(g.generators[static_cast<std::size_t>(k)], nullptr);
    const auto [first, second] = fan.halfedge_angles(*g.generators[static_cast<std::size_t>(k)]);
    EXPECT_NEAR(first, kTwoPi * k / 16, 1e-9);
    // Both ends of a generator lie on one line parallel to the axis, so they share an angle.
    EXPECT_NEAR(second, first, 1e-9);
  }
  // A rim edge after a generator takes its second angle from the generator's foot, on the
  // same line as its own origin; the edge's far end does not count.
  DequeHalfedge* rim = g.generators[3]->next;  // along the top rim, from ring index 3 to 2
  const auto [first, second] = fan.halfedge_angles(*rim);
  EXPECT_NEAR(first, kTwoPi * 3 / 16, 1e-9);
  EXPECT_NEAR(second, kTwoPi * 3 / 16, 1e-9);
}

TEST(AngularEdgeFan, RefreshDropsDeletedEntriesPassesMarksOnAndReordersTurnedOnes) {
  GeneratorFan g;
  AngularEdgeFan fan = g.fan();
  // Ring indices 8..15 then 0..7, all with a stale angle of 6; index 15 and the last one marked.
  for (int i = 0; i < 16; ++i) {
    // i = 7 gives 15 and i = 15 gives 7, so one marked entry sits inside the list and the other at
    // its end, where its successor is the first entry.
    const int k = (i + 8) % 16;
    fan.entries().emplace_back(g.generators[static_cast<std::size_t>(k)], 6.0, 2, k == 15 || k == 7);
  }
  // Deletion only records the id. The half-edge itself stays in the mesh, so the entry's pointer
  // can still be followed when refresh looks at it.
  g.mesh.m_deleted_halfedges.insert(g.generators[15]->id);
  g.mesh.m_deleted_halfedges.insert(g.generators[7]->id);
  fan.refresh();
  ASSERT_EQ(fan.entries().size(), 14u);
  std::vector<double> expected;
  for (int k = 0; k < 15; ++k) {
    if (k != 7) expected.push_back(kTwoPi * k / 16);
  }
  const std::vector<double> angles = angles_of(fan);
  for (std::size_t i = 0; i < expected.size(); ++i) EXPECT_NEAR(angles[i], expected[i], 1e-9);
  // The mark of 15 passed to 0, that of 7 (then the last entry) to the first entry, 8.
  std::vector<double> marked;
  for (const AngularEdgeFan::Entry& e : fan.entries()) {
    if (e.is_marked()) marked.push_back(e.angle());
  }
  ASSERT_EQ(marked.size(), 2u);
  EXPECT_NEAR(marked[0], 0.0, 1e-9);
  EXPECT_NEAR(marked[1], kTwoPi * 8 / 16, 1e-9);
}

}  // namespace
