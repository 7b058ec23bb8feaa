/*
 * Builds polygon faces, runs them through MonotoneTriangulator and checks the triangles, vertex
 * marks, half-edge links and result codes that come back. A full run has a fixed order: load a
 * face turned by an angle, check ok(), partition it into monotone pieces, and triangulate those
 * only when partitioning returned 0. run_attempt() wraps that order for tests that need just the
 * outcome; the others call the steps themselves to look at the state in between. Triangle counts
 * are checked against corners + 2 * holes - 2, and summed triangle areas against the area of the
 * polygon.
 */
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <set>
#include <string>
#include <vector>

#include "KestGeometry/src/Core/KestMesh.h"
#include "KestGeometry/src/DequeMesh/DequeMesh.h"
#include "KestGeometry/src/DequeMesh/Triangulation/MonotoneTriangulator.h"
#include "KestGeometry/tests/support/TestMeshesTriangulation.h"

namespace {

using namespace KestGeometry;
using namespace KestGeometryTest;

using Kind = MonotoneTriangulator::VertexKind;

KestMath::Matrix3x3 turn_about_z(double degrees) {
  return KestMath::rotation_matrix_degrees(Vec3(0, 0, 1), degrees);
}

// The angle of attempt k, summed the way the attempt loop does it.
double attempt_angle(int k) {
  // Repeated addition can differ in the last bits from k * 11.11111, so the sum is kept as a loop.
  // Attempt 0 is 0 degrees and attempt 5 about 55.55555.
  double angle = 0.0;
  for (int i = 0; i < k; ++i) angle += 11.11111;
  return angle;
}

// Square [0, 4]^2 with a triangular hole that touches its corner (0, 0): that source vertex
// is a corner of both loops.
PolygonFace touching_hole() {
  PolygonFace f;
  f.points = {{0, 0, 0}, {4, 0, 0}, {4, 4, 0}, {0, 4, 0}, {2, 1, 0}, {1, 2, 0}};
  f.outer = {0, 1, 2, 3};
  // The hole runs clockwise, (0, 0), (1, 2), (2, 1), against the counter-clockwise outer loop. It
  // reuses index 0 rather than adding a second point at the same place, which is what makes the
  // corner one source vertex. The face area is 16 - 1.5 = 14.5.
  f.holes = {{0, 5, 4}};
  return f;
}

// An outer loop that passes the point (2, 2) twice (two squares meeting at a corner).
PolygonFace pinched_loop() {
  PolygonFace f;
  f.points = {{0, 0, 0}, {2, 0, 0}, {2, 2, 0}, {4, 2, 0}, {4, 4, 0}, {2, 4, 0}, {0, 2, 0}};
  // Index 2 is listed twice, so seven points give eight corners. Both squares are walked
  // counter-clockwise, which keeps the interior on the left on both passes through (2, 2).
  f.outer = {0, 1, 2, 3, 4, 5, 2, 6};
  return f;
}

// Bottom notch (a split vertex) and top notch (a merge vertex) with flat bottom and top
// edges. The first edge runs along +y, so the plane frame keeps x and y and every vertex
// kind occurs at angle 0.
PolygonFace five_kinds() {
  return polygon_from_loops({{{4, 0, 0},
                              {4, 4, 0},
                              {3, 4, 0},
                              {2, 2.5, 0},
                              {1, 4, 0},
                              {0, 4, 0},
                              {0, 0, 0},
                              {1, 0, 0},
                              {2, 2, 0},
                              {3, 0, 0}}});
}

// When loaded is false, code keeps its default 0, which otherwise means success, so loaded has to
// be looked at first. The triangles stay empty unless both loading and partitioning succeeded.
struct Attempt {
  bool loaded = false;
  int code = 0;
  std::vector<kest_Triangle> triangles;
};

// Uses a new triangulator for each call, so no half-edges or marks carry over from one angle to
// the next.
Attempt run_attempt(const KestMesh& mesh, double angle, int face = 0) {
  Attempt a;
  MonotoneTriangulator t;
  t.load_compact_face(mesh, face, angle);
  a.loaded = t.ok();
  if (!a.loaded) return a;
  a.code = t.partition_monotone();
  if (a.code == 0) t.triangulate_pieces(a.triangles);
  return a;
}

// Counts loop corners, not distinct points: a source vertex used by two loops counts twice, just
// as the triangulator makes a copy of it for each loop.
std::size_t corner_count(const PolygonFace& f) {
  std::size_t n = f.outer.size();
  for (const auto& hole : f.holes) n += hole.size();
  return n;
}

// The expected counts follow from corners + 2 * holes - 2: the L-shape gives 6 - 2 = 4, the square
// with one hole 8 + 2 - 2 = 8, and the plane with two holes 12 + 4 - 2 = 14.
TEST(Triangulator, SimpleFacesGiveCounterClockwiseTrianglesCoveringTheFace) {
  struct Case {
    std::string what;
    PolygonFace face;
    double angle;
    std::size_t triangles;
  };
  const Case cases[] = {
      {"triangle", polygon_from_loops({{{0, 0, 0}, {1, 0, 0}, {0, 1, 0}}}), 0.0, 1},
      {"convex quadrilateral",
       polygon_from_loops({{{0, 0, 0}, {3, 0.5, 0}, {2.5, 2, 0}, {0.2, 1.7, 0}}}), 0.0, 2},
      {"axis-aligned square", polygon_from_loops({square_loop(0, 0, 1)}), 0.0, 2},
      {"square with a hole, turned",
       transformed(polygon_from_loops({square_loop(0, 0, 4), square_loop(1, 1.3, 1.5, true)}),
                   turn_about_z(10)),
       0.0, 8},
      {"L-shaped hexagon, turned",
       transformed(polygon_from_loops(
                       {{{0, 0, 0}, {3, 0, 0}, {3, 1, 0}, {1, 1, 0}, {1, 2.5, 0}, {0, 2.5, 0}}}),
                   turn_about_z(8)),
       0.0, 4},
      {"every vertex kind", five_kinds(), 0.0, 8},
      {"two holes in a tilted plane",
       transformed(polygon_from_loops({square_loop(0, 0, 10), square_loop(1, 1, 2, true),
                                       square_loop(5.3, 4.1, 3, true)}),
                   KestMath::rotation_matrix_degrees(Vec3(1, 2, 3).normalized(), 50),
                   Vec3(7, -3, 2)),
       0.0, 14},
      {"square turned by the sweep", polygon_from_loops({square_loop(0, 0, 1)}), 55.55555, 2},
      // Three corners in a line on the right side: no zero-area triangle along it.
      {"corners in a line",
       polygon_from_loops({{{2, 0, 0}, {2, 1, 0}, {2, 2, 0}, {2, 3, 0}, {0, 0, 0}}}), 0.0, 3},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    const KestMesh mesh = make_polygon_mesh({c.face});
    const Attempt a = run_attempt(mesh, c.angle);
    ASSERT_TRUE(a.loaded);
    ASSERT_EQ(a.code, 0);
    EXPECT_EQ(a.triangles.size(), c.triangles);
    const TriangleCheck check = check_triangles(mesh, a.triangles, c.face.normal);
    EXPECT_TRUE(check.ids_valid);
    EXPECT_NEAR(check.area, polygon_area(c.face), 1e-9 * std::abs(polygon_area(c.face)));
    // Count and area alone would miss a flat triangle. For the corners in a line, {0, 1, 2}, {0,
    // 2, 3}, {0, 3, 4} also makes three triangles with total area 3, but the first two have area
    // 0. The wanted result is a fan from (0, 0) with three triangles of area 1.
    EXPECT_GT(check.smallest_area, 1e-6);  // counter-clockwise, none degenerate
  }
}

TEST(Triangulator, TriangleKeepsItsCounterClockwiseOrder) {
  const KestMesh mesh =
      make_polygon_mesh({polygon_from_loops({{{0, 0, 0}, {1, 0, 0}, {0, 1, 0}}})});
  // Turning the face changes which corner the sweep meets first, so the triangle may come out
  // starting at a different id; its orientation must not change.
  for (int k = 0; k <= 10; ++k) {
    const Attempt a = run_attempt(mesh, attempt_angle(k));
    ASSERT_EQ(a.code, 0);
    ASSERT_EQ(a.triangles.size(), 1u);
    kest_Triangle t = a.triangles[0];
    // Bring the smallest id to the front. A rotation keeps the cyclic order, so {1, 2, 0} becomes
    // {0, 1, 2}, while a reversed {0, 2, 1} stays as it is and fails the comparison. Sorting would
    // hide that difference.
    std::rotate(t.begin(), std::min_element(t.begin(), t.end()), t.end());
    EXPECT_EQ(t, (kest_Triangle{0, 1, 2})) << "angle " << attempt_angle(k);
  }
}

// The marks are read before partitioning, so they must already be set by loading.
TEST(Triangulator, ClassifiesEveryVertexKind) {
  const KestMesh mesh = make_polygon_mesh({five_kinds()});
  MonotoneTriangulator t;
  t.load_compact_face(mesh, 0, 0.0);
  ASSERT_TRUE(t.ok());
  // Listed in the order of the points in five_kinds(). The sweep runs from high y to low y and
  // takes the smaller x first on a tie. On the flat top edge (3, 4) therefore comes before (4, 4),
  // making them Start and Regular; on the flat bottom edge (3, 0) comes before (4, 0), making them
  // Regular and End.
  const std::vector<int> expected = {Kind::End,     Kind::Regular, Kind::Start,   Kind::Merge,
                                     Kind::Regular, Kind::Start,   Kind::Regular, Kind::End,
                                     Kind::Split,   Kind::Regular};
  std::vector<int> kinds;
  for (const DequeVertex& v : t.vertices()) kinds.push_back(v.mark);
  EXPECT_EQ(kinds, expected);
}

TEST(Triangulator, LoadingMapsTheFaceIntoItsTurnedPlane) {
  const PolygonFace face =
      transformed(polygon_from_loops({square_loop(0, 0, 2), square_loop(0.5, 0.5, 1, true)}),
                  KestMath::rotation_matrix_degrees(Vec3(1, 1, 0).normalized(), 30), Vec3(0, 0, 5));
  const KestMesh mesh = make_polygon_mesh({face});
  MonotoneTriangulator t;
  t.load_compact_face(mesh, 0, 25.0);
  ASSERT_TRUE(t.ok());
  // The order of the product matters: the face's own frame is applied first, then the turn within
  // the plane. The matrices are compared exactly, so the loader has to form the same product.
  const KestMath::Matrix3x3 m =
      KestMath::multiply3x3(turn_about_z(25.0), mesh.m_faces[0].local_frame());
  EXPECT_EQ(t.plane_transform(), m);

  ASSERT_EQ(t.vertices().size(), 8u);
  ASSERT_EQ(t.halfedges().size(), 8u);
  ASSERT_EQ(t.faces().size(), 1u);
  // The face refers to the outer loop only; the hole's half-edges share the face pointer but are
  // not reachable from here through next.
  EXPECT_EQ(t.faces()[0].first, &t.halfedges()[0]);
  for (std::size_t i = 0; i < 8; ++i) {
    const DequeVertex& v = t.vertices()[i];
    const DequeHalfedge& h = t.halfedges()[i];
    const Vec3 expected = m * face.points[i];
    EXPECT_EQ(v.id, static_cast<int>(i));
    EXPECT_DOUBLE_EQ(v.position.x, expected.x);
    EXPECT_DOUBLE_EQ(v.position.y, expected.y);
    // The 3x3 transform carries no shift and this face does not pass through the origin, so its
    // points have a height in the frame. Loading drops it and stores an exact 0.
    EXPECT_EQ(v.position.z, 0.0);
    EXPECT_EQ(v.halfedge, &h);
    EXPECT_EQ(h.origin, &v);
    // Boundary edges have no neighbour after loading. Twins appear with the diagonals that
    // partitioning inserts.
    EXPECT_EQ(h.twin, nullptr);
    EXPECT_EQ(h.face, &t.faces()[0]);
    // Each loop is its own cycle.
    const std::size_t loop = i / 4 * 4;
    // With four corners per loop, i = 7 gives loop = 4, next 4 + 8 % 4 = 4 and prev 4 + 10 % 4 =
    // 6, so the last hole corner wraps to the first hole corner and not to the outer loop.
    EXPECT_EQ(h.next, &t.halfedges()[loop + (i + 1) % 4]);
    EXPECT_EQ(h.prev, &t.halfedges()[loop + (i + 3) % 4]);
  }
}

TEST(Triangulator, HoleIsJoinedFromItsTopVertex) {
  const PolygonFace face = transformed(
      polygon_from_loops({square_loop(0, 0, 4), square_loop(1, 1.3, 1.5, true)}), turn_about_z(10));
  const KestMesh mesh = make_polygon_mesh({face});
  MonotoneTriangulator t;
  t.load_compact_face(mesh, 0, 0.0);
  ASSERT_TRUE(t.ok());
  // The hole's highest corner.
  const DequeVertex* top = &t.vertices()[4];
  for (std::size_t i = 5; i < 8; ++i) {
    // sweep_before() is true when its first argument is met earlier, so the loop ends with the
    // hole corner the sweep reaches first. The face is turned by 10 degrees, which leaves no level
    // edge and thus no tie for that place.
    if (MonotoneTriangulator::sweep_before(t.vertices()[i], *top)) top = &t.vertices()[i];
  }
  // Both neighbours of this corner lie below it and the face's interior lies above, which is the
  // shape of a split vertex although it belongs to a hole.
  EXPECT_EQ(top->mark, Kind::Split);
  ASSERT_EQ(t.partition_monotone(), 0);
  ASSERT_GT(t.halfedges().size(), 8u);
  // Loading filled indices 0 to 7 and partitioning appends after them. The pointer top is still
  // compared after that growth, so the vertices must not move in memory while diagonals are added.
  const DequeHalfedge& diagonal = t.halfedges()[8];  // the first one inserted
  EXPECT_EQ(diagonal.origin, top);
  ASSERT_NE(diagonal.twin, nullptr);
  EXPECT_LT(diagonal.twin->origin->id, 4);  // it reaches the outer loop
  EXPECT_EQ(diagonal.twin->twin, &diagonal);
}

// These faces have enough edges and valid links, so loading accepts them; their faulty geometry
// shows up only during the sweep, as a nonzero code.
TEST(Triangulator, DegenerateAndSelfTouchingInputsGiveTheirCodes) {
  struct Case {
    std::string what;
    PolygonFace face;
    int attempt;
    int code;
  };
  // The code depends on the angle as well as the shape: touching_hole() gives one code at 0
  // degrees, another at 11.11111, and partitions without error at attempt 3 in the next test. In
  // the clockwise triangle the top corner turns the wrong way and is taken for a split vertex, but
  // nothing above it can be joined to it.
  const Case cases[] = {
      {"clockwise outer loop", polygon_from_loops({{{0, 0, 0}, {0, 1, 0}, {1, 0, 0}}}), 0,
       MonotoneTriangulator::kSplitVertexFailed},
      {"all corners on one line", polygon_from_loops({{{0, 0, 0}, {1, 0, 0}, {2, 0, 0}}}), 0,
       MonotoneTriangulator::kMergeOrRegularVertexFailed},
      {"crossing loop", polygon_from_loops({{{0, 0, 0}, {2, 2, 0}, {2, 0, 0}, {0, 2, 0}}}), 0,
       MonotoneTriangulator::kSplitVertexFailed},
      {"hole outside the outer loop",
       polygon_from_loops({square_loop(0, 0, 4), square_loop(6, 1, 1, true)}), 0,
       MonotoneTriangulator::kSplitVertexFailed},
      {"hole touching the outer loop", touching_hole(), 0,
       MonotoneTriangulator::kMergeOrRegularVertexFailed},
      {"hole touching the outer loop, turned", touching_hole(), 1,
       MonotoneTriangulator::kEndVertexFailed},
      {"loop through one point twice", pinched_loop(), 0,
       MonotoneTriangulator::kMergeOrRegularVertexFailed},
      {"loop through one point twice, turned", pinched_loop(), 1,
       MonotoneTriangulator::kSplitVertexFailed},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    const KestMesh mesh = make_polygon_mesh({c.face});
    const Attempt a = run_attempt(mesh, attempt_angle(c.attempt));
    ASSERT_TRUE(a.loaded);
    EXPECT_EQ(a.code, c.code);
  }
}

TEST(Triangulator, SharedSourceVertexKeepsItsIdInBothCopies) {
  const PolygonFace face = touching_hole();
  const KestMesh mesh = make_polygon_mesh({face});
  MonotoneTriangulator t;
  t.load_compact_face(mesh, 0, attempt_angle(3));
  ASSERT_TRUE(t.ok());
  // Six points become seven vertices, four for the outer loop and three for the hole, because each
  // loop gets its own copy of point 0.
  ASSERT_EQ(t.vertices().size(), 7u);
  EXPECT_EQ(std::count_if(t.vertices().begin(), t.vertices().end(),
                          [](const DequeVertex& v) { return v.id == 0; }),
            2);
  ASSERT_EQ(t.partition_monotone(), 0);
  std::vector<kest_Triangle> triangles;
  t.triangulate_pieces(triangles);
  const TriangleCheck check = check_triangles(mesh, triangles, face.normal);
  EXPECT_TRUE(check.ids_valid);
  EXPECT_NEAR(check.area, polygon_area(face), 1e-9);
  // Triangles carry source ids, so corners from either copy read as 0 and can only be counted
  // together.
  int corners_at_shared = 0;
  for (const kest_Triangle& tri : triangles) {
    corners_at_shared += static_cast<int>(std::count(tri.begin(), tri.end(), 0));
  }
  EXPECT_GE(corners_at_shared, 2);  // both copies are corners of triangles
}

TEST(Triangulator, LoadingRejectsBrokenFaces) {
  PolygonFace one_edge_outer;
  one_edge_outer.points = {{0, 0, 0}};
  one_edge_outer.outer = {0};
  PolygonFace one_edge_hole = polygon_from_loops({square_loop(0, 0, 4)});
  one_edge_hole.points.push_back({1, 1, 0});
  // A single index makes a loop of one edge, which encloses nothing. The outer square is sound, so
  // a refusal here can come only from the hole.
  one_edge_hole.holes = {{4}};
  const PolygonFace square = polygon_from_loops({square_loop(0, 0, 4)});
  const PolygonFace with_hole =
      polygon_from_loops({square_loop(0, 0, 4), square_loop(1, 1, 1, true)});

  // Each case owns its mesh, because some are altered after being built to reach states that a
  // polygon description cannot express.
  struct Case {
    std::string what;
    KestMesh mesh;
    int face;
    bool ok;
    std::size_t vertices;
  };
  std::vector<Case> cases;
  cases.push_back({"one-edge outer loop", make_polygon_mesh({one_edge_outer}), 0, false, 0});
  cases.push_back({"one-edge inner loop", make_polygon_mesh({one_edge_hole}), 0, false, 0});
  cases.push_back({"face index below 0", make_polygon_mesh({square}), -1, false, 0});
  cases.push_back({"face index past the end", make_polygon_mesh({square}), 1, false, 0});
  {
    KestMesh mesh = make_polygon_mesh({with_hole});
    // The real hole stays listed ahead of the null entry, yet the whole face is refused rather
    // than loaded with the holes that can be read.
    mesh.m_related_halfedges_2[0].push_back(nullptr);
    cases.push_back({"missing hole start", std::move(mesh), 0, false, 0});
  }
  {
    KestMesh mesh = make_polygon_mesh({with_hole});
    // The face still carries its flag but the list is now empty. That is accepted, and only the
    // four outer corners are loaded.
    mesh.m_related_halfedges_2.clear();
    cases.push_back({"flag without listed holes: outer loop only", std::move(mesh), 0, true, 4});
  }
  {
    KestMesh mesh = make_polygon_mesh({with_hole});
    // The reverse case: the hole is still listed, but without the flag the list is not consulted.
    // Reading a hole takes both the flag and the entry.
    mesh.m_faces[0].flag = 0;
    cases.push_back({"holes without the flag are not read", std::move(mesh), 0, true, 4});
  }
  {
    // Eight vertices, not twelve: only the chosen face is loaded, and its hole is looked up under
    // its own index rather than that of face 0.
    KestMesh mesh = make_polygon_mesh({square, with_hole});
    cases.push_back({"second face with its hole", std::move(mesh), 1, true, 8});
  }
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    MonotoneTriangulator t;
    t.load_compact_face(c.mesh, c.face, 0.0);
    EXPECT_EQ(t.ok(), c.ok);
    if (c.ok) {
      EXPECT_EQ(t.vertices().size(), c.vertices);
    } else {
      // Partitioning after a refused load must return its own code instead of working on an empty
      // face.
      EXPECT_EQ(t.partition_monotone(), MonotoneTriangulator::kNotLoaded);
    }
  }
}

// A part-mesh face is refused only for a one-edge outer loop; a one-edge hole is loaded (as
// its own cycle, which the sweep never joins), unlike a compact face's.
TEST(Triangulator, PartMeshLoadingRefusesOnlyAOneEdgeOuterLoop) {
  PolygonFace one_edge_outer;
  one_edge_outer.points = {{0, 0, 0}};
  one_edge_outer.outer = {0};
  PolygonFace one_edge_hole = polygon_from_loops({square_loop(0, 0, 4)});
  one_edge_hole.points.push_back({1, 1, 0});
  one_edge_hole.holes = {{4}};
  struct Case {
    std::string what;
    PolygonFace face;
    bool ok;
    std::size_t vertices;
    std::size_t triangles;
  };
  const Case cases[] = {
      {"one-edge outer loop", one_edge_outer, false, 0, 0},
      {"one-edge inner loop", one_edge_hole, true, 5, 2},
      {"square with a square hole",
       polygon_from_loops({square_loop(0, 0, 4), square_loop(1, 1.3, 1.5, true)}), true, 8, 8},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    DequeMesh mesh;
    // The face belongs to mesh and is only pointed to, so mesh has to outlive the load.
    const DequeFace* face = add_polygon_face(c.face, mesh);
    MonotoneTriangulator t;
    t.load_face(*face, attempt_angle(1));
    ASSERT_EQ(t.ok(), c.ok);
    if (!c.ok) {
      EXPECT_EQ(t.partition_monotone(), MonotoneTriangulator::kNotLoaded);
      continue;
    }
    EXPECT_EQ(t.vertices().size(), c.vertices);
    ASSERT_EQ(t.partition_monotone(), 0);
    std::vector<kest_Triangle> triangles;
    t.triangulate_pieces(triangles);
    // The lone hole corner is loaded as a fifth vertex but takes no part in the result: the square
    // still gives 4 - 2 = 2 triangles, and the usual hole term does not apply.
    EXPECT_EQ(triangles.size(), c.triangles);
  }
}

TEST(Triangulator, HalfedgeLimitCountsEveryLoop) {
  // A regular polygon with `corners` corners plus a square hole.
  auto face_with = [](std::size_t corners) {
    std::vector<Vec3> outer;
    for (std::size_t i = 0; i < corners; ++i) {
      const double a = 6.283185307179586 * static_cast<double>(i) / static_cast<double>(corners);
      outer.emplace_back(100.0 * std::cos(a), 100.0 * std::sin(a), 0.0);
    }
    return make_polygon_mesh({polygon_from_loops({outer, square_loop(0, 0, 1, true)})});
  };
  struct Case {
    std::size_t outer_corners;
    bool ok;
  };
  // The hole adds 4 half-edges to each outer loop. The first case totals exactly kMaxHalfedges and
  // is accepted, so the limit is inclusive; the second is one over and is refused.
  for (const Case c : {Case{MonotoneTriangulator::kMaxHalfedges - 4, true},
                       Case{MonotoneTriangulator::kMaxHalfedges - 3, false}}) {
    SCOPED_TRACE(c.outer_corners);
    const KestMesh mesh = face_with(c.outer_corners);
    MonotoneTriangulator t;
    t.load_compact_face(mesh, 0, 0.0);
    EXPECT_EQ(t.ok(), c.ok);
  }
}

// Star-shaped outer loops with rows of holes of different shapes, in several planes and at
// every attempt angle: when the sweep succeeds the triangles must cover the face exactly.
TEST(Triangulator, GeneratedFacesAreCoveredExactly) {
  auto star = [](int spikes, double phase) {
    std::vector<Vec3> loop;
    for (int i = 0; i < 2 * spikes; ++i) {
      const double a = 3.141592653589793 * i / spikes + phase;
      // Even corners are spike tips near radius 20, odd ones notches near 15. The sine term shifts
      // each radius by at most 0.37, so the notches stay beyond 14.6 while the holes reach no
      // further than about 13.3 from the centre.
      const double r = (i % 2 == 0 ? 20.0 : 15.0) + 0.37 * std::sin(5.0 * i);
      loop.emplace_back(r * std::cos(a), r * std::sin(a), 0.0);
    }
    return loop;
  };
  auto hole = [](double cx, double cy, int corners, double phase) {
    std::vector<Vec3> loop;
    for (int i = corners - 1; i >= 0; --i) {  // clockwise
      const double a = 6.283185307179586 * i / corners + phase;
      loop.emplace_back(cx + 1.3 * std::cos(a), cy + 1.1 * std::sin(a), 0.0);
    }
    return loop;
  };
  int successes = 0;
  for (int variant = 0; variant < 4; ++variant) {
    std::vector<std::vector<Vec3>> loops = {star(9 + variant, 0.1 * variant)};
    for (int i = -2; i <= 2; ++i) {
      for (int j = -2; j <= 2; ++j) {
        // Leaves out about a third of the 5 by 5 grid, a different third as variant changes;
        // variant 0 keeps 16 holes.
        if ((i + j + variant) % 3 == 0) continue;
        // i + j is at least -4, so adding 10 keeps the remainder from going negative, and the
        // holes have 3 to 6 corners.
        loops.push_back(hole(4.1 * i + 0.2 * j, 4.3 * j - 0.15 * i, 3 + (i + j + 10) % 4,
                             0.3 * i + 0.1 * variant));
      }
    }
    const PolygonFace face =
        transformed(polygon_from_loops(loops),
                    KestMath::rotation_matrix_degrees(
                        Vec3(variant, 1.0, 2.0 - variant).normalized(), 37.0 * variant),
                    Vec3(variant, -2.0 * variant, 3.0));
    const KestMesh mesh = make_polygon_mesh({face});
    // Joining a hole to the rest adds two corners, and a simple polygon with n corners has n - 2
    // triangles. Variant 0 has 18 outer and 68 hole corners in 16 holes: 86 + 32 - 2 = 116.
    const std::size_t expected = corner_count(face) + 2 * face.holes.size() - 2;
    for (int k = 0; k <= 10; ++k) {
      SCOPED_TRACE(testing::Message() << "variant " << variant << ", attempt " << k);
      const Attempt a = run_attempt(mesh, attempt_angle(k));
      ASSERT_TRUE(a.loaded);
      // A nonzero code is not reported at this point; it shows up as a missing success in the
      // final count.
      if (a.code != 0) continue;
      ++successes;
      EXPECT_EQ(a.triangles.size(), expected);
      const TriangleCheck check = check_triangles(mesh, a.triangles, face.normal);
      EXPECT_TRUE(check.ids_valid);
      EXPECT_NEAR(check.area, polygon_area(face), 1e-9 * polygon_area(face));
      EXPECT_GT(check.smallest_area, 0.0);
    }
  }
  // Four variants times eleven angles, 0 to 10 steps. Without this check, a sweep that failed
  // every time would skip all the coverage checks and still pass.
  EXPECT_EQ(successes, 44);  // generic positions: every attempt succeeds
}

}  // namespace
