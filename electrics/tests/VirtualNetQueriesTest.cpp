/*
 * Checks the geometric queries on virtual nets, from the small kernels up to whole nets. Segment
 * projection and plane intersection come first, then containment, hits and closest points on plane
 * polygons, then the same kind of question on point nets and triangulated solids. Solid queries
 * need mesh and ray tracer rebuilt after the triangles are set. Further tests demand identical
 * answers for different OpenMP thread counts and for simultaneous callers. Where a query has no
 * answer, its output arguments must keep their old values, which the tests detect with unlikely
 * starting values.
 */
#include <gtest/gtest.h>
#include <omp.h>

#include <cmath>
#include <limits>
#include <thread>
#include <vector>

#include "KestGeometry/tests/support/TestMeshes.h"
#include "electrics/src/VirtualNets/VirtualNetMesh.h"
#include "electrics/src/VirtualNets/VirtualNetQueries.h"
#include "electrics/src/VirtualNets/VirtualNetRayTracer.h"
#include "electrics/tests/VirtualNetFixtures.h"

namespace {

using namespace KestElectrics;
using ElectricsTest::plane_net;
using ElectricsTest::point_net;
using ElectricsTest::solid_net;
using ElectricsTest::square_net;
using KestGeometry::Vec3;

// Comparisons with NaN are false, so these cases show that a query answers "no" instead of taking
// a failed comparison for a hit.
const double kNaN = std::numeric_limits<double>::quiet_NaN();

void expect_near(const Vec3& a, const Vec3& b, double tolerance = 1e-12) {
  EXPECT_NEAR(a.x, b.x, tolerance);
  EXPECT_NEAR(a.y, b.y, tolerance);
  EXPECT_NEAR(a.z, b.z, tolerance);
}

// Restores the process-wide OpenMP thread count.
class ThreadCountGuard {
 public:
  // Remembers the count the next parallel region could use. The destructor puts it back even when
  // a failed ASSERT leaves the test early, so later tests keep their setting.
  ThreadCountGuard() : m_count(omp_get_max_threads()) {}
  ~ThreadCountGuard() { omp_set_num_threads(m_count); }

 private:
  int m_count;
};

// The foot's parameter along the segment is clamped to 0..1. For the oblique case it is (2*2 +
// 0*2) / 8 = 0.5, giving (1, 1, 0); for x = 12 it is 1.2, cut to the end. A segment of zero length
// has no direction to divide by and yields its start.
TEST(VirtualNetKernels, ClosestPointOnSegment) {
  struct Case {
    const char* name;
    Vec3 a, b, x, expected;
  } cases[] = {
      {"before the start", Vec3(0, 0, 0), Vec3(10, 0, 0), Vec3(-3, 2, 0), Vec3(0, 0, 0)},
      {"beyond the end", Vec3(0, 0, 0), Vec3(10, 0, 0), Vec3(12, -1, 5), Vec3(10, 0, 0)},
      {"inside", Vec3(0, 0, 0), Vec3(10, 0, 0), Vec3(4, 3, 1), Vec3(4, 0, 0)},
      {"oblique", Vec3(0, 0, 0), Vec3(2, 2, 0), Vec3(2, 0, 0), Vec3(1, 1, 0)},
      {"zero length", Vec3(1, 2, 3), Vec3(1, 2, 3), Vec3(7, 7, 7), Vec3(1, 2, 3)},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    expect_near(closest_point_on_segment(c.a, c.b, c.x), c.expected);
  }
}

// Both ends belong to the segment, so touching the plane counts. For the crossing case the plane
// lies 1 of 4 units along, so the parameter is 0.25 and the point (2, 3, 1). In the last case the
// edge rises just 0.00008 over a length of 1000.
TEST(VirtualNetKernels, SegmentPlaneIntersection) {
  const Vec3 p(0, 0, 1);
  const Vec3 m(0, 0, 1);
  struct Case {
    const char* name;
    Vec3 a, b;
    bool hits;
    Vec3 expected;
  } cases[] = {
      {"crossing", Vec3(2, 3, 0), Vec3(2, 3, 4), true, Vec3(2, 3, 1)},
      {"end on the plane", Vec3(0, 0, 0), Vec3(4, 0, 1), true, Vec3(4, 0, 1)},
      {"start on the plane", Vec3(5, 0, 1), Vec3(5, 0, 3), true, Vec3(5, 0, 1)},
      {"short of the plane", Vec3(0, 0, 0), Vec3(0, 0, 0.5), false, Vec3()},
      {"in the plane", Vec3(0, 0, 1), Vec3(9, 0, 1), false, Vec3()},
      // Less than 1e-4 along the normal counts as parallel, however long the edge.
      {"short along the normal", Vec3(0, 0, 0.99996), Vec3(1000, 0, 1.00004), false, Vec3()},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // On a miss the output must stay as it was, hence a value no case produces.
    Vec3 out(-7, -7, -7);
    EXPECT_EQ(segment_plane_intersection(c.a, c.b, p, m, out), c.hits);
    expect_near(out, c.hits ? c.expected : Vec3(-7, -7, -7));
  }
}

TEST(VirtualNetKernels, ProjectionsAndPointPosition) {
  expect_near(KestElectrics::project_point_to_plane(Vec3(3, 4, 9), Vec3(0, 0, 2), Vec3(0, 0, 1)), Vec3(3, 4, 2));
  const ElectricNetVirtualNet point = point_net(Vec3(1, 2, 3), Vec3(0, 1, 0), 2.5);
  // The position is the origin moved by the offset along the direction: y = 2 + 2.5 = 4.5.
  expect_near(point_position(point), Vec3(1, 4.5, 3));

  // The normal's sign does not matter. Here the signed distance is (-1 - 5) * -1 = 6, and stepping
  // back 6 along (0, 0, -1) leads from z = -1 to z = 5.
  ElectricNetVirtualNet tilted = plane_net({Vec3(0, 0, 5), Vec3(1, 0, 5), Vec3(0, 1, 5)}, Vec3(0, 0, -1));
  expect_near(project_to_plane(tilted, Vec3(7, 8, -1)), Vec3(7, 8, 5));
  // Without corners nothing is projected (callers check the polygon first).
  tilted.polygon.clear();
  expect_near(project_to_plane(tilted, Vec3(7, 8, -1)), Vec3(7, 8, -1));
}

// Height above the plane is ignored, so a caller that needs the point in the plane must project it
// or check that itself. Edges and corners count as inside, including the edge from the last corner
// back to the first.
TEST(VirtualNetPlaneQueries, ContainmentIncludesTheBoundary) {
  const ElectricNetVirtualNet square = square_net(0, 0, 10, 10);
  struct Case {
    const char* name;
    Vec3 x;
    bool inside;
  } cases[] = {
      {"middle", Vec3(5, 5, 0), true},
      {"above the middle", Vec3(5, 5, 7), true},  // the test is a prism about n
      {"on an edge", Vec3(10, 4, 0), true},
      {"on the closing edge", Vec3(0, 4, 0), true},
      {"on a corner", Vec3(10, 10, 0), true},
      {"beside", Vec3(10.001, 4, 0), false},
      {"below the first edge", Vec3(5, -1, 0), false},
      {"not a number", Vec3(kNaN, 5, 0), false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(plane_contains(square, c.x), c.inside);
  }
  // Fewer than three corners enclose no area, so even a point on the line between the two is not
  // contained.
  const ElectricNetVirtualNet two_corners = plane_net({Vec3(0, 0, 0), Vec3(1, 0, 0)}, Vec3(0, 0, 1));
  EXPECT_FALSE(plane_contains(two_corners, Vec3(0.5, 0, 0)));
}

// A hit needs a crossing of the plane and a crossing point inside the polygon. Direction is
// irrelevant and an end on the plane counts, but a segment lying in the plane, or a single point
// on it, has no extent along the normal and never hits.
TEST(VirtualNetPlaneQueries, SegmentHits) {
  const ElectricNetVirtualNet square = square_net(0, 0, 10, 10, 2);
  struct Case {
    const char* name;
    Vec3 a, b;
    bool hits;
  } cases[] = {
      {"through the middle", Vec3(5, 5, 0), Vec3(5, 5, 4), true},
      {"downwards", Vec3(5, 5, 4), Vec3(5, 5, 0), true},
      {"ending exactly on the plane", Vec3(3, 3, 0), Vec3(3, 3, 2), true},
      {"through the boundary", Vec3(10, 5, 0), Vec3(10, 5, 4), true},
      {"beside the polygon", Vec3(11, 5, 0), Vec3(11, 5, 4), false},
      {"short of the plane", Vec3(5, 5, 0), Vec3(5, 5, 1.5), false},
      {"within the plane", Vec3(1, 1, 2), Vec3(9, 9, 2), false},
      {"a point on the plane", Vec3(5, 5, 2), Vec3(5, 5, 2), false},
      {"not a number", Vec3(kNaN, 5, 0), Vec3(5, 5, 4), false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(plane_hit(square, c.a, c.b), c.hits);
  }
  // The segment passes through (5, 0, 2), right between the two corners, and still does not hit.
  const ElectricNetVirtualNet two_corners = plane_net({Vec3(0, 0, 2), Vec3(10, 0, 2)}, Vec3(0, 0, 1));
  EXPECT_FALSE(plane_hit(two_corners, Vec3(5, 0, 0), Vec3(5, 0, 4)));
}

// If the foot on the plane falls inside the polygon it is the answer; otherwise the nearest
// boundary point is. Distances are squared: from (12, 4, 2) to (10, 4, 0) it is 4 + 4 = 8, beyond
// the corner 1 + 4 = 5.
TEST(VirtualNetPlaneQueries, ClosestPoints) {
  const ElectricNetVirtualNet square = square_net(0, 0, 10, 10);
  struct Case {
    const char* name;
    Vec3 x, expected;
    double squared_distance;
  } cases[] = {
      {"above the middle: the foot", Vec3(5, 5, 3), Vec3(5, 5, 0), 9.0},
      {"beside: the boundary", Vec3(13, 4, 0), Vec3(10, 4, 0), 9.0},
      {"beside and above", Vec3(12, 4, 2), Vec3(10, 4, 0), 8.0},
      {"beyond a corner", Vec3(-1, -2, 0), Vec3(0, 0, 0), 5.0},
      {"in the polygon", Vec3(2, 3, 0), Vec3(2, 3, 0), 0.0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    Vec3 y;
    double d2 = -1.0;
    ASSERT_TRUE(closest_point(square, c.x, y, d2));
    expect_near(y, c.expected);
    EXPECT_NEAR(d2, c.squared_distance, 1e-12);
  }
  // Equidistant from two edges: the earlier edge (the closing edge comes first) wins.
  Vec3 y;
  double d2 = 0.0;
  ASSERT_TRUE(closest_point(square, Vec3(-1, 11, 0), y, d2));
  expect_near(y, Vec3(0, 10, 0));

  // Without corners the query returns false and must not touch y or d2; a caller may rely on them
  // only after a true result.
  ElectricNetVirtualNet empty = square;
  empty.polygon.clear();
  y = Vec3(-5, -5, -5);
  d2 = -1.0;
  EXPECT_FALSE(closest_point(empty, Vec3(1, 1, 1), y, d2));
  expect_near(y, Vec3(-5, -5, -5));
  EXPECT_EQ(d2, -1.0);

  // A net whose type was never set has no closest point either.
  ElectricNetVirtualNet unset;
  EXPECT_FALSE(closest_point(unset, Vec3(1, 1, 1), y, d2));
}

TEST(VirtualNetPointQueries, ClosestPointIsThePosition) {
  // The position is (1 + 2, 1, 1) = (3, 1, 1), so the query point is 3 away in y and the squared
  // distance is 9.
  const ElectricNetVirtualNet point = point_net(Vec3(1, 1, 1), Vec3(1, 0, 0), 2);
  Vec3 y;
  double d2 = 0.0;
  ASSERT_TRUE(closest_point(point, Vec3(3, 4, 1), y, d2));
  expect_near(y, Vec3(3, 1, 1));
  EXPECT_DOUBLE_EQ(d2, 9.0);
}

// Faces, edges and vertices all compete for the nearest point. Beyond the corner (2, 2, 3) gives 1
// + 1 + 4 = 6 to the vertex. From (3, 3, 0.5) the foot on a face plane would be closer, 4 against
// 8, but it lies outside the face and must not win.
TEST(VirtualNetSolidQueries, ClosestPointsOnTheUnitCube) {
  const ElectricNetVirtualNet cube = solid_net(KestGeometryTest::make_cube());
  ASSERT_TRUE(cube.ray_tracer().is_built());
  struct Case {
    const char* name;
    Vec3 x, expected;
    double squared_distance;
  } cases[] = {
      {"above a face: its foot", Vec3(0.3, 0.6, 3), Vec3(0.3, 0.6, 1), 4.0},
      {"beyond the end of an edge: the vertex", Vec3(2, 2, 3), Vec3(1, 1, 1), 6.0},
      {"beside an edge", Vec3(2, 0.4, 2), Vec3(1, 0.4, 1), 2.0},
      // The +x face plane would give (1, 3, 0.5) at distance 2, but that lies off the face.
      {"off-face projection rejected", Vec3(3, 3, 0.5), Vec3(1, 1, 0.5), 8.0},
      {"on a face", Vec3(0.5, 0.5, 0), Vec3(0.5, 0.5, 0), 0.0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    Vec3 y;
    double d2 = -1.0;
    ASSERT_TRUE(closest_point(cube, c.x, y, d2));
    expect_near(y, c.expected, 1e-9);
    EXPECT_NEAR(d2, c.squared_distance, 1e-9);
  }
}

TEST(VirtualNetSolidQueries, OpenTriangleSetUsesItsBoundaryEdges) {
  // One triangle: every edge has a reversed half-edge without origin.
  ElectricNetVirtualNet net;
  net.type = VirtualNetType::SurfaceCover;
  net.points = {Vec3(0, 0, 0), Vec3(4, 0, 0), Vec3(0, 4, 0)};
  net.triangles = {{0, 1, 2}};
  net.triangle_surfaces = {-1};
  net.rebuild_mesh();
  net.rebuild_ray_tracer();
  // Three half-edges of the triangle and three reversed ones. The edge search has to cope with the
  // latter, which have no origin to read a position from.
  ASSERT_EQ(net.mesh().halfedges.size(), 6u);
  struct Case {
    const char* name;
    Vec3 x, expected;
  } cases[] = {
      {"beyond the end of an edge", Vec3(6, -1, 0), Vec3(4, 0, 0)},
      {"beside the long edge", Vec3(3, 3, 0), Vec3(2, 2, 0)},
      {"below the triangle", Vec3(1, 1, -2), Vec3(1, 1, 0)},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    Vec3 y;
    double d2 = -1.0;
    ASSERT_TRUE(closest_point(net, c.x, y, d2));
    expect_near(y, c.expected, 1e-9);
    EXPECT_NEAR(d2, (c.expected - c.x).squared_length(), 1e-9);
  }
}

// No mesh was ever built here; the query reports that by returning false and leaves both outputs
// alone.
TEST(VirtualNetSolidQueries, EmptyMeshHasNoClosestPoint) {
  ElectricNetVirtualNet net;
  net.type = VirtualNetType::Object;
  Vec3 y(9, 9, 9);
  double d2 = -1.0;
  EXPECT_FALSE(closest_point(net, Vec3(), y, d2));
  expect_near(y, Vec3(9, 9, 9));
  EXPECT_EQ(d2, -1.0);
}

TEST(VirtualNetSolidQueries, FaceHits) {
  const ElectricNetVirtualNet cube = solid_net(KestGeometryTest::make_cube());
  const VirtualNetMesh& mesh = cube.mesh();
  // A face on the top (z = 1) and one that is not.
  int top = -1;
  int side = -1;
  // Takes the first matching triangle of each kind, as every cube side consists of two. The sign
  // of x is ignored, so the side face may be either of the two across x.
  for (const auto& f : mesh.faces) {
    if (f.normal.z > 0.5 && top < 0) top = f.id;
    if (std::fabs(f.normal.x) > 0.5 && side < 0) side = f.id;
  }
  ASSERT_GE(top, 0);
  ASSERT_GE(side, 0);
  // The mean of the three corners lies strictly inside the triangle, so the cases through it do
  // not depend on how edges are treated.
  Vec3 top_centre;
  for (int i : mesh.faces[static_cast<std::size_t>(top)].triangles[0])
    top_centre += mesh.vertices[static_cast<std::size_t>(i)].position / 3.0;

  // The question is about one given triangle, not the whole net: a segment through the top does
  // not hit the side. An end on the face counts, a segment along its plane does not. The mesh has
  // faces 0 to 11, so -1 and 12 lie just outside and give false.
  struct Case {
    const char* name;
    Vec3 a, b;
    int face;
    bool hits;
  } cases[] = {
      {"through the face", top_centre + Vec3(0, 0, 1), top_centre - Vec3(0, 0, 0.5), top, true},
      {"ending on the face", top_centre + Vec3(0, 0, 1), top_centre, top, true},
      {"short of the face", top_centre + Vec3(0, 0, 1), top_centre + Vec3(0, 0, 0.5), top, false},
      {"through the plane off the face", Vec3(3, 3, 2), Vec3(3, 3, 0.5), top, false},
      {"along the face plane", Vec3(-1, 0.5, 1), Vec3(2, 0.5, 1), top, false},
      {"through another face", top_centre + Vec3(0, 0, 1), top_centre - Vec3(0, 0, 0.5), side, false},
      {"face index below the mesh", top_centre + Vec3(0, 0, 1), top_centre, -1, false},
      {"face index beyond the mesh", top_centre + Vec3(0, 0, 1), top_centre, 12, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(face_hit(cube, c.a, c.b, c.face), c.hits);
  }
}

// Splitting the search over threads changes the order in which candidates are compared. Equally
// near candidates therefore need a fixed rule, or the answer would vary with the thread count.
TEST(VirtualNetSolidQueries, ResultsDoNotDependOnTheThreadCount) {
  ThreadCountGuard guard;
  const ElectricNetVirtualNet cylinder = solid_net(KestGeometryTest::make_cylinder(2.0, 3.0, 24));
  const ElectricNetVirtualNet cube = solid_net(KestGeometryTest::make_cube(2.0), VirtualNetType::Object);
  std::vector<Vec3> queries = {Vec3(1, 1, 1), Vec3(0, 0, 1.5), Vec3(5, 0.3, 1.2), Vec3(-3, -3, 5),
                               Vec3(0.1, -0.2, -4)};
  for (int i = 0; i < 5; ++i)
    queries.emplace_back(std::sin(i * 0.7) * 4, std::cos(i * 1.3) * 4, std::sin(i * 0.37) * 3 + 1.5);

  // Collects the answers for both nets in one fixed order so that two runs can be compared by
  // index. EXPECT is used inside because ASSERT returns without a value, which a lambda returning
  // a pair does not allow.
  const auto run = [&](int threads) {
    omp_set_num_threads(threads);
    std::vector<Vec3> points;
    std::vector<double> distances;
    for (const ElectricNetVirtualNet* net : {&cylinder, &cube}) {
      for (const Vec3& x : queries) {
        Vec3 y;
        double d2 = 0.0;
        EXPECT_TRUE(closest_point(*net, x, y, d2));
        points.push_back(y);
        distances.push_back(d2);
      }
    }
    return std::make_pair(points, distances);
  };
  const auto one = run(1);
  const auto eight = run(8);
  ASSERT_EQ(one.first.size(), eight.first.size());
  for (std::size_t i = 0; i < one.first.size(); ++i) {
    SCOPED_TRACE(i);
    EXPECT_EQ(one.first[i], eight.first[i]);  // bit for bit, ties included
    EXPECT_EQ(one.second[i], eight.second[i]);
  }
  // The centre of the cube lies equally far from all six faces: still one answer.
  Vec3 y1;
  Vec3 y8;
  double d2 = 0.0;
  omp_set_num_threads(1);
  ASSERT_TRUE(closest_point(cube, Vec3(1, 1, 1), y1, d2));
  EXPECT_DOUBLE_EQ(d2, 1.0);
  omp_set_num_threads(8);
  // Thread timing differs between runs, so a tie settled by chance might pass once; several
  // repeats make that less likely.
  for (int repeat = 0; repeat < 5; ++repeat) {
    ASSERT_TRUE(closest_point(cube, Vec3(1, 1, 1), y8, d2));
    EXPECT_EQ(y8, y1);
  }
}

// Several ordinary threads query the same const net at once. The reference answers are computed
// beforehand, one after another, so any state shared between queries would show up as a
// difference.
TEST(VirtualNetSolidQueries, ConcurrentQueriesAgreeWithSequentialOnes) {
  ThreadCountGuard guard;
  omp_set_num_threads(2);
  const ElectricNetVirtualNet cylinder = solid_net(KestGeometryTest::make_cylinder(1.0, 2.0, 32));
  std::vector<Vec3> queries;
  for (int i = 0; i < 16; ++i) queries.emplace_back(i * 0.3 - 2, 1.5 - i * 0.2, i * 0.25 - 1);
  std::vector<Vec3> expected(queries.size());
  for (std::size_t i = 0; i < queries.size(); ++i) {
    double d2 = 0.0;
    ASSERT_TRUE(closest_point(cylinder, queries[i], expected[i], d2));
  }
  // All rows are sized before the first thread starts, so nothing is reallocated while threads
  // write, and each thread fills only its own row.
  std::vector<std::vector<Vec3>> results(4, std::vector<Vec3>(queries.size()));
  std::vector<std::thread> threads;
  for (std::size_t t = 0; t < results.size(); ++t) {
    // The index t is captured by value, because the loop changes it while earlier threads are
    // still running.
    threads.emplace_back([&, t] {
      for (std::size_t i = 0; i < queries.size(); ++i) {
        double d2 = 0.0;
        closest_point(cylinder, queries[i], results[t][i], d2);
      }
    });
  }
  // The rows may be read only after every thread has been joined.
  for (auto& thread : threads) thread.join();
  for (const auto& result : results) EXPECT_EQ(result, expected);
}

// y receives the point net's own position, (5, 5, 4), even when the other net has no answer; z
// then stays unchanged. From there the unit cube's nearest point is the vertex (1, 1, 1), and the
// other point net sits at -1 along x.
TEST(VirtualNetPairQueries, ClosestPointsToAnotherNet) {
  const ElectricNetVirtualNet point = point_net(Vec3(5, 5, 0), Vec3(0, 0, 1), 4);
  const ElectricNetVirtualNet square = square_net(0, 0, 10, 10);
  const ElectricNetVirtualNet cube = solid_net(KestGeometryTest::make_cube());
  const ElectricNetVirtualNet other_point = point_net(Vec3(0, 0, 0), Vec3(1, 0, 0), -1);
  ElectricNetVirtualNet empty_plane = square;
  empty_plane.polygon.clear();
  const ElectricNetVirtualNet unset;

  const Vec3 untouched(-9, -9, -9);
  struct Case {
    const char* name;
    const ElectricNetVirtualNet* other;
    Vec3 expected_z;
  } cases[] = {
      {"a plane", &square, Vec3(5, 5, 0)},
      {"a solid", &cube, Vec3(1, 1, 1)},
      {"a point", &other_point, Vec3(-1, 0, 0)},
      {"an empty plane", &empty_plane, untouched},
      {"an unset net", &unset, untouched},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // Both outputs are reset for each case, so a value left by the previous case cannot pass as an
    // answer.
    Vec3 y = untouched;
    Vec3 z = untouched;
    closest_points_to_virtual_net(point, *c.other, y, z);
    expect_near(y, Vec3(5, 5, 4));
    expect_near(z, c.expected_z, 1e-9);
  }
  // Only a point net answers.
  Vec3 y = untouched;
  Vec3 z = untouched;
  // The roles are not interchangeable: with a plane or a solid as the first net, neither output is
  // written, even though the second is a point.
  closest_points_to_virtual_net(square, point, y, z);
  closest_points_to_virtual_net(cube, point, y, z);
  expect_near(y, untouched);
  expect_near(z, untouched);
}

}  // namespace
