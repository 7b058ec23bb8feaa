/*
 * Checks the geometry of planar mesh faces on two solids with known coordinates, a unit cube and a
 * slotted plate whose top has a hole. Each fixture builds a mesh and looks up its top face by
 * three corners; a face record is made from that mesh and id, and its frame answers the questions
 * about lines. The frame carries a reference direction that line queries depend on, so tests that
 * call the crossing functions directly set it first and take their coordinates from the axes it
 * yields. The remaining tests cover free functions on intervals, segments and planes, and what a
 * reset keeps.
 */
#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <optional>
#include <vector>

#include "KestGeometry/src/Core/KestMesh.h"
#include "KestGeometry/tests/support/CompactFixtures.h"
#include "KestGeometry/tests/support/TestMeshes.h"
#include "electrics/src/Creepage/Graph/CreepageFace.h"
#include "electrics/tests/support/CompactLookup.h"

namespace {

using namespace KestElectrics;
using namespace KestGeometry;
using ElectricsTest::face_with;
using ElectricsTest::halfedge_between;

// Feeds the containment test a coordinate for which every ordered comparison is false, so a check
// written only as "reject if beyond the limit" would let it through.
constexpr double kNaN = std::numeric_limits<double>::quiet_NaN();

// The unit cube and the id of its face at z = 1. Tests declare this fixture ahead of the face
// record they build from its mesh, so the mesh outlives the record.
struct CubeTop {
  KestMesh mesh = KestGeometryTest::make_compact_mesh(
      {KestGeometryTest::make_cube(1.0, KestGeometryTest::FaceStyle::Polygons)});
  // Must stay below the mesh: members are initialised in declaration order, and the lookup reads
  // the finished mesh.
  int top = face_with(mesh, Vec3(0, 0, 1), Vec3(1, 0, 1), Vec3(1, 1, 1)).id;
};

// Slot [3, 7] x [2, 4] through the plate [0, 10] x [0, 6] x [0, 1]: the top has a hole.
struct SlottedTop {
  KestMesh mesh = KestGeometryTest::compact_slotted_plate(KestGeometryTest::FaceStyle::Polygons);
  int top = face_with(mesh, Vec3(0, 0, 1), Vec3(10, 0, 1), Vec3(10, 6, 1)).id;
};

// Pins the values a face record holds as soon as it is built, before a reference direction has
// been set.
TEST(CreepageFace, RecordOfASquareFace) {
  CubeTop fx;
  const CreepageFace f(fx.mesh, fx.top);
  EXPECT_EQ(f.normal(), Vec3(0, 0, 1));
  EXPECT_NEAR((f.centroid() - Vec3(0.5, 0.5, 1)).length(), 0.0, 1e-15);
  EXPECT_DOUBLE_EQ(f.box_area(), 1.0);
  EXPECT_EQ(f.bounding_box().zmin, 1.0);
  EXPECT_EQ(f.bounding_box().xmax, 1.0);
  EXPECT_EQ(f.plane_axes()[2], Vec3(0, 0, 1));
  // The second plane axis starts out along the face's first half-edge; the third, checked above,
  // is the normal.
  EXPECT_NEAR(Vec3::dot(f.plane_axes()[1], f.face()->halfedge->direction()), 1.0, 1e-15);
  ASSERT_EQ(f.frame().loops().size(), 1u);
  EXPECT_EQ(f.frame().loops()[0].size(), 4u);
  EXPECT_TRUE(f.point_elements().empty());
}

// The two boundaries are treated differently: a point on the outer loop counts as inside, one on
// the hole's loop as outside. So (5, 0, 1) is in the plate's top, while (5, 2, 1), on the slot's
// edge, is not.
TEST(CreepageFace, ContainmentOfPoints) {
  CubeTop cube;
  SlottedTop plate;
  const CreepageFace square(cube.mesh, cube.top);
  const CreepageFace holed(plate.mesh, plate.top);
  struct Case {
    const char* name;
    const CreepageFace& face;
    Vec3 p;
    // The expected verdict; the case just outside the box lies 0.002 beyond the cube's side at x =
    // 1, so any slack in the box check has to be smaller than that.
    bool inside;
  };
  for (const Case& c : std::vector<Case>{
           {"centre", square, Vec3(0.5, 0.5, 1), true},
           {"outside", square, Vec3(1.5, 0.5, 1), false},
           {"just outside the box margin", square, Vec3(1.002, 0.5, 1), false},
           {"on the outer boundary", square, Vec3(0.5, 0.0, 1), true},
           {"not a number", square, Vec3(kNaN, 0.5, 1), false},
           {"material of the holed face", holed, Vec3(1, 1, 1), true},
           {"inside the hole", holed, Vec3(5, 3, 1), false},
           {"on the hole's boundary", holed, Vec3(5, 2, 1), false},
           {"on the outer boundary of the holed face", holed, Vec3(5, 0, 1), true},
       }) {
    EXPECT_EQ(c.face.contains_point(c.p), c.inside) << c.name;
  }
}

// Intervals are offsets from the given point along the direction, negative behind it. From (0.5,
// 0.5, 1) along +x the square covers -0.5 to 0.5; from (0, 3, 1) the slot between x = 3 and 7
// splits the plate into 0 to 3 and 7 to 10. A line running along an edge yields that edge, but one
// that only touches a corner yields nothing, not an interval of length zero.
TEST(FaceFrame, LineIntervalsAcrossLoops) {
  CubeTop cube;
  SlottedTop plate;
  CreepageFace square(cube.mesh, cube.top);
  CreepageFace holed(plate.mesh, plate.top);
  struct Case {
    const char* name;
    CreepageFace& face;
    Vec3 point, direction;
    std::vector<Interval> intervals;
  };
  const double r2 = std::sqrt(2.0);
  for (const Case& c : std::vector<Case>{
           {"through the middle", square, Vec3(0.5, 0.5, 1), Vec3(1, 0, 0), {{-0.5, 0.5}}},
           {"along an edge", square, Vec3(0.25, 0, 1), Vec3(1, 0, 0), {{-0.25, 0.75}}},
           {"diagonal through two vertices",
            square,
            Vec3(0, 0, 1),
            Vec3(1, 1, 0).normalized(),
            {{0.0, r2}}},
           {"touching a corner", square, Vec3(1, 1, 1), Vec3(1, -1, 0).normalized(), {}},
           {"missing the face", square, Vec3(0.5, 2, 1), Vec3(1, 0, 0), {}},
           {"across the slot", holed, Vec3(0, 3, 1), Vec3(1, 0, 0), {{0, 3}, {7, 10}}},
           {"beside the slot", holed, Vec3(0, 1, 1), Vec3(1, 0, 0), {{0, 10}}},
       }) {
    const std::vector<Interval> got = c.face.frame().line_intervals(c.point, c.direction);
    // Stops the test on a count mismatch, since the loop below indexes the expected list by the
    // position in the result.
    ASSERT_EQ(got.size(), c.intervals.size()) << c.name;
    for (std::size_t i = 0; i < got.size(); ++i) {
      EXPECT_NEAR(got[i].first, c.intervals[i].first, 1e-12) << c.name;
      EXPECT_NEAR(got[i].second, c.intervals[i].second, 1e-12) << c.name;
    }
  }
}

// As the cases show, kind 0 is a walk across the face, 3 one along the starting half-edge, 2 one
// along the edge before it, and 1 no walk into the face at all, with distance -1 and no half-edge.
TEST(FaceFrame, ExitOfAStraightWalk) {
  CubeTop fx;
  CreepageFace f(fx.mesh, fx.top);
  // The top's own half-edge from (0, 0, 1) to (1, 0, 1). The same edge also has a half-edge on the
  // side face, hence the check on the face id that follows.
  const kest_Halfedge& front = halfedge_between(fx.mesh, Vec3(0, 0, 1), Vec3(1, 0, 1));
  ASSERT_EQ(front.face->id, fx.top);
  struct Case {
    const char* name;
    Vec3 point, direction;
    // The start's place on the boundary: a half-edge id with a parameter along it, 0.0 at its
    // origin and 0.5 at its middle, or -1 when the start is on no edge.
    int halfedge;
    double parameter;
    int kind;
    double distance;
    Vec3 exit_from, exit_to;  // the half-edge met (origin, end); exit_from = exit_to: none
  };
  // Using one point for both ends switches off the half-edge comparison. Walks that leave through
  // a corner need this, because two edges meet there and the test does not fix which one is
  // reported.
  const Vec3 none(9, 9, 9);
  for (const Case& c : std::vector<Case>{
           {"inside towards +y", Vec3(0.5, 0.5, 1), Vec3(0, 1, 0), -1, 0.0, 0, 0.5, Vec3(1, 1, 1),
            Vec3(0, 1, 1)},
           {"inside towards a vertex", Vec3(0.5, 0.5, 1), Vec3(1, 1, 0).normalized(), -1, 0.0, 0,
            std::sqrt(0.5), none, none},
           {"from an edge point inwards", Vec3(0.5, 0, 1), Vec3(0, 1, 0), front.id, 0.5, 0, 1.0,
            Vec3(1, 1, 1), Vec3(0, 1, 1)},
           {"from a vertex along its edge", Vec3(0, 0, 1), Vec3(1, 0, 0), front.id, 0.0, 3, 1.0,
            Vec3(0, 0, 1), Vec3(1, 0, 1)},
           {"from a vertex along the previous edge", Vec3(0, 0, 1), Vec3(0, 1, 0), front.id, 0.0, 2,
            1.0, Vec3(0, 0, 1), Vec3(0, 1, 1)},
           {"from a vertex away from the face", Vec3(0, 0, 1), Vec3(-1, -1, 0).normalized(),
            front.id, 0.0, 1, -1.0, none, none},
           {"from a vertex across the face", Vec3(0, 0, 1), Vec3(1, 1, 0).normalized(), front.id,
            0.0, 0, std::sqrt(2.0), none, none},
           {"from outside", Vec3(0.5, -1, 1), Vec3(0, -1, 0), -1, 0.0, 1, -1.0, none, none},
       }) {
    const FaceExit e = f.frame().exit(c.point, c.direction, c.halfedge, c.parameter, fx.mesh);
    EXPECT_EQ(e.kind, c.kind) << c.name;
    EXPECT_NEAR(e.distance, c.distance, 1e-12) << c.name;
    // For the walk along the previous edge, the expected half-edge runs with the walk, from (0, 0,
    // 1) to (0, 1, 1). The top's loop passes that edge in the opposite direction, so the half-edge
    // reported is the neighbouring face's.
    if (!(c.exit_from == c.exit_to)) {
      ASSERT_NE(e.half_edge, nullptr) << c.name;
      EXPECT_EQ(e.half_edge->origin->position, c.exit_from) << c.name;
      EXPECT_EQ(e.half_edge->next->origin->position, c.exit_to) << c.name;
    } else if (c.kind == 1) {
      EXPECT_EQ(e.half_edge, nullptr) << c.name;
    }
  }
}

// Compares the frame's search for the nearest crossing with a plain scan over all loops, on lines
// that hit, graze or just miss the slot.
TEST(FaceFrame, LoopsBesideTheLineArePassedOver) {
  // The slot spans y in [2, 4]; lines along x on its edges touch it, lines just beside it
  // miss it, and the exit ahead is the nearest crossing of all loops either way.
  SlottedTop plate;
  CreepageFace holed(plate.mesh, plate.top);
  FaceFrame& frame = holed.frame();
  frame.set_reference_direction(Vec3(1, 0, 0));
  struct Case {
    double y;
    bool touches_slot;
  };
  // The values from nextafter are the closest doubles outside the slot, so the decision whether a
  // line touches a loop must be exact: y = 2.0 and 4.0 touch, their outer neighbours do not.
  for (const Case& c : {Case{2.0, true}, Case{std::nextafter(2.0, 0.0), false}, Case{3.0, true},
                        Case{4.0, true}, Case{std::nextafter(4.0, 5.0), false}, Case{1.0, false}}) {
    SCOPED_TRACE(c.y);
    for (const double x : {0.0, 5.0, 8.0}) {
      const Vec3 p(x, c.y, 1);
      // The first axis measures across the line and the second along it, the second being the
      // reference direction. All points with the same y therefore share uq, and only vq moves with
      // x.
      const double uq = Vec3::dot(frame.axes()[0], p);
      const double vq = Vec3::dot(frame.axes()[1], p);
      ASSERT_EQ(frame.loops().size(), 2u);
      // Loop 0 is the outer boundary and loop 1 the slot.
      EXPECT_EQ(!frame.loop_line_crossings(frame.loops()[1], uq, vq).empty(), c.touches_slot);
      // The nearest crossing ahead over every loop, the first of equal offsets.
      std::optional<LineCrossing> nearest;
      for (const auto& loop : frame.loops()) {
        for (const LineCrossing& k : frame.loop_line_crossings(loop, uq, vq)) {
          // An offset of 0 still counts as ahead, so a start on the boundary at x = 0 finds a
          // crossing at once. From (5, 3), inside the slot, the nearest is the slot's end at x =
          // 7, offset 2. The strict comparison keeps the first of equal offsets, which matters
          // because the half-edge is compared too.
          if (k.offset >= 0.0 && (!nearest || k.offset < nearest->offset)) nearest = k;
        }
      }
      const FaceExit exit = frame.nearest_crossing_ahead(uq, vq, -1, -1);
      ASSERT_TRUE(nearest.has_value());
      // Compared without a tolerance: the search must return the very offset that the crossings
      // give.
      EXPECT_EQ(exit.distance, nearest->offset);
      EXPECT_EQ(exit.half_edge, nearest->half_edge);
    }
  }
  // Beside the slot every point of the plate's line is inside; in the slot's span, not those in it.
  EXPECT_TRUE(frame.contains(Vec3(5, std::nextafter(2.0, 0.0), 1)));
  EXPECT_FALSE(frame.contains(Vec3(5, 3, 1)));
  EXPECT_TRUE(frame.contains(Vec3(1, 3, 1)));
  EXPECT_EQ(frame.line_intervals(Vec3(0, 1, 1), Vec3(1, 0, 0)), (std::vector<Interval>{{0, 10}}));
  // After each turn of the axes the exits match every loop's crossings in a frame made afresh
  // for that direction.
  for (const Vec3& d : {Vec3(0, 1, 0), Vec3(1, 1, 0).normalized(), Vec3(-1, 0, 0), Vec3(1, 0, 0)}) {
    // One frame is turned again and again while a new one is made for each direction, so anything
    // left over from the previous axes would show up as a difference.
    frame.set_reference_direction(d);
    CreepageFace fresh(plate.mesh, plate.top);
    fresh.frame().set_reference_direction(d);
    // The points include one inside the slot, (5, 3), and one on its corner, (3, 2).
    for (const Vec3& p : {Vec3(5, 1, 1), Vec3(5, 3, 1), Vec3(1, 3, 1), Vec3(8, 5, 1), Vec3(3, 2, 1)}) {
      const double uq = Vec3::dot(frame.axes()[0], p);
      const double vq = Vec3::dot(frame.axes()[1], p);
      std::optional<LineCrossing> nearest;
      for (const auto& loop : fresh.frame().loops()) {
        for (const LineCrossing& k : fresh.frame().loop_line_crossings(loop, uq, vq)) {
          if (k.offset >= 0.0 && (!nearest || k.offset < nearest->offset)) nearest = k;
        }
      }
      const FaceExit exit = frame.nearest_crossing_ahead(uq, vq, -1, -1);
      EXPECT_EQ(exit.distance, nearest ? nearest->offset : -1.0);
      EXPECT_EQ(exit.half_edge, nearest ? nearest->half_edge : nullptr);
    }
  }
}

// The diagonal runs through two corners, each shared by two edges. Counting both edges would give
// four crossings of kind 0 instead of two and upset any pairing of entries with exits.
TEST(FaceFrame, CrossingThroughAVertexCountsOnce) {
  CubeTop fx;
  CreepageFace f(fx.mesh, fx.top);
  f.frame().set_reference_direction(Vec3(1, 1, 0).normalized());
  const auto& axes = f.frame().axes();
  const double uq = Vec3::dot(axes[0], Vec3(0, 0, 1));
  const double vq = Vec3::dot(axes[1], Vec3(0, 0, 1));
  int through = 0;
  for (const LineCrossing& c : f.frame().loop_line_crossings(f.frame().loops()[0], uq, vq)) {
    if (c.kind == 0) ++through;
    EXPECT_NE(c.kind, 1);
    EXPECT_NE(c.kind, 2);
  }
  EXPECT_EQ(through, 2);  // the line enters at one corner and leaves at the opposite one
}

// A turn of about 1e-6 radians leaves the old direction in place, bit for bit, while a quarter
// turn replaces it. After setting a direction, code must read the axes back instead of assuming
// the one it asked for.
TEST(FaceFrame, ReferenceDirectionChangesOnlyBeyondTheTolerance) {
  CubeTop fx;
  CreepageFace f(fx.mesh, fx.top);
  const Vec3 first = f.frame().reference_direction();
  const Vec3 close =
      (first + Vec3(0, 0, 0) + 1e-6 * Vec3::cross(Vec3(0, 0, 1), first)).normalized();
  f.frame().set_reference_direction(close);
  EXPECT_EQ(f.frame().reference_direction(), first);
  const Vec3 turned = Vec3::cross(Vec3(0, 0, 1), first);
  f.frame().set_reference_direction(turned);
  EXPECT_EQ(f.frame().reference_direction(), turned);
  EXPECT_EQ(f.frame().axes()[1], turned);
}

// Intersects two ascending lists of intervals. For {0, 2}, {3, 5} against {1, 4} the overlaps are
// {1, 2} and {3, 4}; a shared end point alone leaves nothing.
TEST(FaceGeometry, IntersectIntervals) {
  struct Case {
    const char* name;
    std::vector<Interval> a, b, expected;
  };
  for (const Case& c : std::vector<Case>{
           {"overlap", {{0, 2}}, {{1, 3}}, {{1, 2}}},
           {"touching in a point is dropped", {{0, 1}}, {{1, 2}}, {}},
           {"disjoint", {{0, 1}}, {{2, 3}}, {}},
           {"one spans several", {{0, 10}}, {{1, 2}, {3, 4}, {12, 13}}, {{1, 2}, {3, 4}}},
           {"interleaved", {{0, 2}, {3, 5}}, {{1, 4}}, {{1, 2}, {3, 4}}},
           {"empty side", {}, {{0, 1}}, {}},
       }) {
    EXPECT_EQ(intersect_intervals(c.a, c.b), c.expected) << c.name;
    // The same inputs swapped: the result must not depend on which list comes first.
    EXPECT_EQ(intersect_intervals(c.b, c.a), c.expected) << c.name;
  }
}

// Distances are between segments, not their lines. In the case clamped beyond both, the lines
// cross at (2, 0, 0), but the nearest points are the ends (1, 0, 0) and (2, 1, 0), sqrt(2) apart.
// A segment whose ends coincide is valid and acts as a point.
TEST(FaceGeometry, SegmentDistancesAndProjections) {
  struct Case {
    const char* name;
    Vec3 p, q, r, s;
    double distance;
  };
  for (const Case& c : std::vector<Case>{
           {"crossing at a height", Vec3(0, 0, 0), Vec3(2, 0, 0), Vec3(1, -1, 1), Vec3(1, 1, 1),
            1.0},
           {"parallel", Vec3(0, 0, 0), Vec3(1, 0, 0), Vec3(0, 2, 0), Vec3(1, 2, 0), 2.0},
           {"end to end", Vec3(0, 0, 0), Vec3(1, 0, 0), Vec3(2, 0, 0), Vec3(3, 0, 0), 1.0},
           {"clamped beyond both", Vec3(0, 0, 0), Vec3(1, 0, 0), Vec3(2, 1, 0), Vec3(2, 3, 0),
            std::sqrt(2.0)},
           {"a point and a segment", Vec3(0, 1, 0), Vec3(0, 1, 0), Vec3(-1, 0, 0), Vec3(1, 0, 0),
            1.0},
       }) {
    EXPECT_NEAR(segment_segment_distance(c.p, c.q, c.r, c.s), c.distance, 1e-12) << c.name;
  }
  // Identical vectors pass with the limit 1.5 and fail with 1.0, so only the limit decides here.
  EXPECT_TRUE(projections_below(Vec3(1, 0, 0), Vec3(0, 1, 0), Vec3(0, 0, 0), Vec3(1, 0, 0), 1.5));
  EXPECT_FALSE(projections_below(Vec3(1, 0, 0), Vec3(0, 1, 0), Vec3(0, 0, 0), Vec3(1, 0, 0), 1.0));
}

// The planes z = 2 and x = 3, each given by a point and a normal, meet in a line parallel to y.
TEST(FaceGeometry, PlanePlaneIntersection) {
  const PlaneIntersection x =
      plane_plane_intersection(Vec3(0, 0, 2), Vec3(0, 0, 1), Vec3(3, 0, 0), Vec3(1, 0, 0));
  ASSERT_TRUE(x.valid);
  EXPECT_NEAR((x.point - Vec3(3, 0, 2)).length(), 0.0, 1e-12);
  // The absolute value accepts either sense of the line, +y or -y.
  EXPECT_NEAR(std::fabs(Vec3::dot(x.direction, Vec3(0, 1, 0))), 1.0, 1e-12);
  // Parallel planes have no single line in common; this must be noticed for equal normals and,
  // below, for opposite ones.
  EXPECT_FALSE(
      plane_plane_intersection(Vec3(0, 0, 0), Vec3(0, 0, 1), Vec3(0, 0, 1), Vec3(0, 0, 1)).valid);
  EXPECT_FALSE(
      plane_plane_intersection(Vec3(0, 0, 0), Vec3(0, 0, 1), Vec3(0, 0, 1), Vec3(0, 0, -1)).valid);
}

// Puts one entry in each memo and one registered element in the face, then checks that the reset
// empties the memos alone.
TEST(CreepageFace, ResetReleasesBothMemos) {
  CubeTop fx;
  CreepageFace f(fx.mesh, fx.top);
  // The insertion takes the result of the lookup, so the lookup has to come first.
  f.memo_first().insert(f.memo_first().lookup(1), 1);
  f.memo_second().insert(f.memo_second().lookup(2), 0);
  f.point_elements().insert(7);
  f.reset();
  EXPECT_TRUE(f.memo_first().empty());
  EXPECT_TRUE(f.memo_second().empty());
  EXPECT_EQ(f.point_elements().size(), 1u);  // registered once per computation, kept
}

}  // namespace
