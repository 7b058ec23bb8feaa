/*
 * Checks the crossings that FacePartitioner::find_cut_crossings reports where a straight cut from
 * p0 to p1 meets the boundary of face 0. Each test builds a flat outline, wraps it in a CutFixture
 * that fills the edge grid, runs one or more cuts and compares the result with a hand-computed
 * list ordered from p0 to p1. The tests go from plain crossings and misses, through the
 * orientation flag and cuts that hit or graze vertices, to the links between crossings of one
 * inner loop.
 */
#include <gtest/gtest.h>

#include <cmath>
#include <memory>
#include <vector>

#include "KestGeometry/src/DequeMesh/DequeMesh.h"
#include "KestGeometry/src/DequeMesh/Planar/FacePartitioning.h"
#include "KestGeometry/src/DequeMesh/Planar/Profile2D.h"
#include "KestGeometry/tests/support/PartitionFixtures.h"

namespace {

using namespace KestGeometry;
using namespace KestGeometryTest;

// Face 0 of `solid` in the xy frame, with an edge grid holding its loops and a partitioner
// over it. Further faces of `solid` are entered into the grid as well.
struct CutFixture {
  DequeMesh mesh;
  Profile2D profile;
  // Declared last, so it is destroyed before the mesh and profile it was built from.
  std::unique_ptr<FacePartitioner> partitioner;

  explicit CutFixture(const HoledSolid& solid, bool orientation_flag = false) {
    build_holed_mesh(solid, mesh);
    const PartitionFrame frame{{1, 0, 0}, {0, 1, 0}, {0, 0, 1}};
    partitioner = std::make_unique<FacePartitioner>(mesh.m_faces[0], mesh, profile, frame, 0,
                                                    orientation_flag);
    // The grid takes its extent from the partitioner's box, so the partitioner must exist first,
    // and the loops can only be entered once the grid is set up.
    const KestMath::BoundingBox2D& box = partitioner->box;
    init_uniform_grid_2d(profile, box.min_corner(), box.max_corner(), 0.01);
    for (DequeFace& f : mesh.m_faces) {
      profile.add_loop(f.first, f.id);
      for (DequeHalfedge* inner : f.inner_loops) profile.add_loop(inner, f.id);
    }
  }
};

// Here t is the fraction along the edge from its origin and s the fraction along the cut from p0.
// A cut from x = 11 to x = -1 is 12 long, so it meets the side x = 10 at s = 1/12. Outer edge k
// starts at corner k, and inner loops continue the numbering.
struct Expected {
  int edge;
  double t;
  double s;
  bool leaving;
  // Index in the result list of the same inner loop's last crossing, or -1 where there is no link.
  int inner_link = -1;
};

void expect_crossings(const std::vector<CutCrossing>& got, const std::vector<Expected>& want) {
  // A failed size check returns from this helper, so the loop never indexes past the end of got.
  ASSERT_EQ(got.size(), want.size());
  for (std::size_t k = 0; k < want.size(); ++k) {
    SCOPED_TRACE(k);
    EXPECT_EQ(got[k].edge->id, want[k].edge);
    EXPECT_NEAR(got[k].t, want[k].t, 1e-9);
    EXPECT_NEAR(got[k].s, want[k].s, 1e-9);
    EXPECT_EQ(got[k].is_leaving, want[k].leaving);
    EXPECT_EQ(got[k].inner_link, want[k].inner_link);
  }
}

const std::vector<Vec2d> kSquare = {{0, 0}, {10, 0}, {10, 10}, {0, 10}};

TEST(CutCrossingBasics, PlainCrossingsAndMisses) {
  // Another face lying over the square: its edges are in the grid but not examined.
  HoledSolid solid = make_flat_face(kSquare);
  // These edges get ids 4 to 7. If they were examined, the cut at y = 5 would also report
  // crossings at x = 8 and x = 2.
  append_solid(solid, make_flat_face({{2, 2}, {8, 2}, {8, 8}, {2, 8}}));
  CutFixture f(solid);
  // Reused for all three cuts, so the empty result of the second also shows that the first cut's
  // crossings were cleared.
  std::vector<CutCrossing> out;

  // Right to left: enters at the right side, leaves at the left side.
  ASSERT_TRUE(f.partitioner->find_cut_crossings({11, 5}, {-1, 5}, out));
  expect_crossings(out, {{1, 0.5, 1.0 / 12, false}, {3, 0.5, 11.0 / 12, true}});

  // Missing the face: no crossing, no failure.
  ASSERT_TRUE(f.partitioner->find_cut_crossings({20, 5}, {30, 5}, out));
  EXPECT_TRUE(out.empty());

  // A single raw crossing is taken as it stands, even slightly past its edge's end.
  ASSERT_TRUE(f.partitioner->find_cut_crossings({5, 10.0005}, {15, 10.0005}, out));
  // t is 10.0005 / 10 = 1.00005: the value is not clamped to the edge's end.
  expect_crossings(out, {{1, 1.00005, 0.5, true}});
}

TEST(CutCrossingBasics, OrientationFlagTurnsEveryCrossingRound) {
  CutFixture plain(make_flat_face(kSquare), false);
  CutFixture flipped(make_flat_face(kSquare), true);
  std::vector<CutCrossing> a;
  std::vector<CutCrossing> b;
  ASSERT_TRUE(plain.partitioner->find_cut_crossings({5, 11}, {5, -1}, a));
  ASSERT_TRUE(flipped.partitioner->find_cut_crossings({5, 11}, {5, -1}, b));
  ASSERT_EQ(a.size(), 2u);
  ASSERT_EQ(b.size(), 2u);
  for (std::size_t k = 0; k < 2; ++k) {
    EXPECT_EQ(a[k].edge->id, b[k].edge->id);
    EXPECT_EQ(a[k].t, b[k].t);
    EXPECT_EQ(a[k].s, b[k].s);
    EXPECT_NE(a[k].is_leaving, b[k].is_leaving);
  }
  // Fixes the sense without the flag: the cut starts above the square, so its first crossing
  // enters. The comparison above would also pass with both senses swapped.
  EXPECT_FALSE(a[0].is_leaving);
}

// Cuts through vertices: a crossing near a vertex is moved onto it, a touch is dropped or
// passed 0.002 beside the vertex, a straight run along the cut is skipped.
TEST(CutCrossingVertices, ResolvedPerRule) {
  const double root26 = std::sqrt(26.0);
  // A distance along a notch edge. Those edges cover 1 in x and 5 in y, hence length sqrt(26), so
  // t shifts by moved / root26.
  const double moved = 0.00199999998;
  const double ds = moved / (root26 * 12.0);  // s shift of a moved crossing
  const std::vector<Vec2d> notch = {{0, 0}, {10, 0}, {10, 10}, {6, 10}, {5, 5}, {4, 10}, {0, 10}};
  // The same outline started at the tip, so the edges meeting there are 6 and 0 instead of 3 and
  // 4, and the later edge comes first along the cut.
  const std::vector<Vec2d> notch_from_tip = {{5, 5},  {4, 10},  {0, 10}, {0, 0},
                                             {10, 0}, {10, 10}, {6, 10}};
  // Edge 2 lies on the cut from x = 10 to x = 6. The crossing is expected at the inner end of that
  // run, (6, 5), as t = 0 of edge 3.
  const std::vector<Vec2d> step = {{0, 0}, {10, 0}, {10, 5}, {6, 5}, {6, 10}, {0, 10}};
  // The corner is 0.0002 under the cut, so edge 2 is really crossed just after its start. Its t is
  // expected as exactly 0, while s keeps the unmoved position x = 10 - 0.0002 / 5.0002.
  const std::vector<Vec2d> below = {{0, 0}, {10, 0}, {10, 4.9998}, {9, 10}, {0, 10}};
  // The corner is 0.0002 over the cut, so edge 1 is crossed at t = 5 / 5.0002, which is expected
  // as exactly 1.
  const std::vector<Vec2d> above = {{0, 0}, {10, 0}, {10, 5.0002}, {9, 10}, {0, 10}};
  const Vec2d left(-1, 5);
  const Vec2d right(11, 5);
  struct Case {
    const char* name;
    std::vector<Vec2d> outer;
    Vec2d p0, p1;
    std::vector<Expected> expected;
  };
  // In the touch from outside, the spike tip (5, 5) would lie at s = 6/12 and has no entry. In the
  // last case the cut touches (16, 8) at s = 9/30, also dropped. It then meets edge 3 at x = 5.5,
  // giving t = 6/8 and s = 19.5/30.
  const std::vector<Case> cases = {
      {"through a vertex of a straight side (6b)",
       {{0, 0}, {10, 0}, {10, 5}, {10, 10}, {0, 10}},
       right,
       left,
       {{1, 1.0, 1.0 / 12, false}, {4, 0.5, 11.0 / 12, true}}},
      {"just past the end of the first edge (3)",
       below,
       right,
       left,
       {{2, 0.0, (11 - (10 - 0.0002 / 5.0002)) / 12, false}, {4, 0.5, 11.0 / 12, true}}},
      {"just past the end, met the other way (2)",
       below,
       left,
       right,
       {{4, 0.5, 1.0 / 12, false}, {2, 0.0, (11 - 0.0002 / 5.0002) / 12, true}}},
      {"just before the start of the second edge (5)",
       above,
       right,
       left,
       {{1, 1.0, 1.0 / 12, false}, {4, 0.5, 11.0 / 12, true}}},
      {"just before the start, met the other way (4)",
       above,
       left,
       right,
       {{4, 0.5, 1.0 / 12, false}, {1, 1.0, 11.0 / 12, true}}},
      {"touch from inside the material (6a)",
       notch,
       right,
       left,
       {{1, 0.5, 1.0 / 12, false},
        {3, 1 - moved / root26, 0.5 - ds, true},
        {4, moved / root26, 0.5 + ds, false},
        {6, 0.5, 11.0 / 12, true}}},
      {"touch from inside, the later edge entered first (7a)",
       notch_from_tip,
       right,
       left,
       {{4, 0.5, 1.0 / 12, false},
        {6, 1 - moved / root26, 0.5 - ds, true},
        {0, moved / root26, 0.5 + ds, false},
        {2, 0.5, 11.0 / 12, true}}},
      {"touch from outside the material",
       {{0, 0},
        {10, 0},
        {10, 10},
        {8, 10},
        {8, 1},
        {6, 1},
        {5, 5},
        {4, 1},
        {2, 1},
        {2, 10},
        {0, 10}},
       right,
       left,
       {{1, 0.5, 1.0 / 12, false},
        {3, 5.0 / 9, 3.0 / 12, true},
        {8, 4.0 / 9, 9.0 / 12, false},
        {10, 0.5, 11.0 / 12, true}}},
      {"along a straight run of the boundary (6c)",
       step,
       right,
       left,
       {{3, 0.0, 5.0 / 12, false}, {5, 0.5, 11.0 / 12, true}}},
      {"along a straight run, met the other way (7c)",
       step,
       left,
       right,
       {{5, 0.5, 1.0 / 12, false}, {3, 0.0, 7.0 / 12, true}}},
      {"a touch at the start, then two crossings (1)",
       {{0, 0}, {20, 0}, {16, 8}, {10, 2}, {4, 10}, {0, 10}},
       {25, 8},
       {-5, 8},
       {{3, 0.75, 0.65, false}, {5, 0.2, 25.0 / 30, true}}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    CutFixture f(make_flat_face(c.outer));
    std::vector<CutCrossing> out;
    ASSERT_TRUE(f.partitioner->find_cut_crossings(c.p0, c.p1, out));
    expect_crossings(out, c.expected);
  }
}

// A touch where the cut meets the face with nothing after it: the cut is given up.
TEST(CutCrossingVertices, TouchAtTheStartWithoutEnoughCrossingsFails) {
  CutFixture f(make_flat_face({{0, -5}, {5, 0}, {0, 5}, {-5, 0}}));
  // Starts with three entries, so the empty result shows that a failed call clears the list too.
  std::vector<CutCrossing> out(3);
  EXPECT_FALSE(f.partitioner->find_cut_crossings({6, 5}, {-6, 5}, out));
  EXPECT_TRUE(out.empty());
}

// The first crossing of every inner loop points at that loop's last crossing.
TEST(CutCrossingLinks, InnerLoopsAreLinked) {
  // The holes run clockwise and the outline counterclockwise, which keeps the material on the left
  // of every edge. The outline has edges 0 to 3, the holes 4 to 7 and 8 to 11.
  CutFixture f(
      make_flat_face({{0, 0}, {20, 0}, {20, 10}, {0, 10}},
                     {{{12, 4}, {12, 6}, {14, 6}, {14, 4}}, {{4, 4}, {4, 6}, {6, 6}, {6, 4}}}));
  for (const DequeHalfedge& h : f.mesh.m_halfedges) {
    // Once the fixture is built, each origin vertex carries the index of its inner loop, or -1 on
    // the outer loop.
    const int expected_tag = h.id < 4 ? -1 : (h.id < 8 ? 0 : 1);
    EXPECT_EQ(h.origin->mark, expected_tag) << h.id;
  }
  std::vector<CutCrossing> out;
  ASSERT_TRUE(f.partitioner->find_cut_crossings({21, 5}, {-1, 5}, out));
  // Entering a hole means leaving the material. Entry 1, at x = 14 of the first hole, links to
  // entry 2 at x = 12, and entry 3 links to entry 4 in the same way; the last crossing of a hole
  // keeps -1.
  expect_crossings(out, {{1, 0.5, 1.0 / 22, false},
                         {6, 0.5, 7.0 / 22, true, 2},
                         {4, 0.5, 9.0 / 22, false},
                         {10, 0.5, 15.0 / 22, true, 4},
                         {8, 0.5, 17.0 / 22, false},
                         {3, 0.5, 21.0 / 22, true}});
}

}  // namespace
