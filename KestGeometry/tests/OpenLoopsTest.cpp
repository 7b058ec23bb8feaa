// Open half-edges left after zipping, collected into loops.

#include <gtest/gtest.h>

#include <cmath>
#include <vector>

#include "KestGeometry/src/Repairing/OpenLoop.h"
#include "KestGeometry/tests/support/ZipFixtures.h"

namespace KestGeometryTest {
namespace {

using namespace KestGeometry;

// A unit cube of triangles without the two triangles of its first side.
PartSourceMesh open_cube() {
  TestSolid cube = make_cube(1.0);
  cube.faces.erase(cube.faces.begin(), cube.faces.begin() + 2);
  return part_source(cube);
}

TEST(OpenLoops, CubeWithoutOneSideGivesOneSquareLoop) {
  ZipMesh m(open_cube());
  ASSERT_TRUE(m.build_ok);
  ASSERT_EQ(m.zipper.m_open_edges.size(), 4u);
  std::vector<OpenLoop> loops;
  ASSERT_EQ(m.zipper.collect_open_loops(loops), 0);
  ASSERT_EQ(loops.size(), 1u);
  const OpenLoop& loop = loops[0];
  EXPECT_TRUE(m.zipper.m_open_edges.empty());
  ASSERT_EQ(loop.halfedges.size(), 4u);
  ASSERT_EQ(loop.points.size(), 4u);
  for (std::size_t i = 0; i < 4; ++i) {
    EXPECT_EQ(loop.halfedges[i]->target_vertex(), loop.halfedges[(i + 1) % 4]->origin);
  }
  EXPECT_TRUE(loop.square_planar);
  EXPECT_EQ(loop.face_type, Plane);
  EXPECT_NEAR(loop.normal.length(), 1.0, 1e-12);
  // The loop runs against the missing side's outward winding: its normal is that side's.
  const Vec3 side = Vec3::cross(loop.points[1] - loop.points[0], loop.points[2] - loop.points[1]);
  EXPECT_LT(Vec3::dot(loop.normal, side), 0.0);
  // The side faces stand square on the loop: their normals turn nothing into the loop.
  EXPECT_NEAR(loop.turning, 0.0, 1e-12);
  EXPECT_EQ(loop.surfaces.size(), 4u);
  EXPECT_EQ(loop.linked_loop, nullptr);
  EXPECT_FALSE(loop.marked);
}

TEST(OpenLoops, TriangleHoleAndLoopsMeetingAtAVertex) {
  // A lone triangle: one loop of its three half-edges, closed at the first; a 45 degree
  // corner is neither straight nor square.
  ZipMesh lone({{0, 0, 0}, {1, 0, 0}, {0, 1, 0}}, {{0, 1, 2}});
  std::vector<OpenLoop> loops;
  ASSERT_EQ(lone.zipper.collect_open_loops(loops), 0);
  ASSERT_EQ(loops.size(), 1u);
  EXPECT_EQ(loops[0].halfedges.size(), 3u);
  EXPECT_EQ(loops[0].halfedges[0]->id, 0);
  EXPECT_FALSE(loops[0].square_planar);
  EXPECT_NEAR(loops[0].centroid.x, 1.0 / 3.0, 1e-12);
  EXPECT_NEAR(loops[0].centroid.y, 1.0 / 3.0, 1e-12);
  EXPECT_NEAR(loops[0].normal.z, -1.0, 1e-12);

  // Two triangles touching at vertex 0: the second walk turns at 0 into the first loop's
  // half-edge 0 -> 1 and reports the surface of its face.
  ZipMesh bow({{0, 0, 0}, {1, 0, 0}, {0, 1, 0}, {-1, 0, 0}, {0, -1, 0}}, {{0, 1, 2}, {0, 3, 4}});
  loops.clear();
  EXPECT_EQ(bow.zipper.collect_open_loops(loops), 100000000);
  ASSERT_EQ(loops.size(), 1u);
  EXPECT_EQ(loops[0].halfedges.size(), 3u);
}

TEST(OpenLoops, DeadEnds) {
  // Two triangles on the diagonal 0 - 2 of a square; the walk from 1 -> 2 finds nothing
  // leaving vertex 2 once 2 -> 3 is no longer listed there.
  struct Case {
    const char* name;
    bool before_twinned;  // 0 -> 1, the half-edge before the dead end, has a twin
    int expected;
  };
  const Case cases[] = {
      // Each chain ends where the edge before its last half-edge is twinned: kept as is.
      {"chains kept as they are", true, 0},
      // 0 -> 1 -> 2 hangs on the twinned diagonal, whose twin is already in place.
      {"nothing to mend", false, -1},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    ZipMesh m({{0, 0, 0}, {1, 0, 0}, {1, 1, 0}, {0, 1, 0}}, {{0, 1, 2}, {0, 2, 3}});
    m.mesh.m_vertex_outgoing[2].erase(m.edge(2, 3)->id);
    if (c.before_twinned) {
      DequeHalfedge* a = m.edge(0, 1);
      DequeHalfedge* b = m.edge(3, 0);
      ZipMesh::twin(a, b);
      m.zipper.m_open_edges.erase(a->id);
      m.zipper.m_open_edges.erase(b->id);
    }
    std::vector<OpenLoop> loops;
    EXPECT_EQ(m.zipper.collect_open_loops(loops), c.expected);
    if (c.expected == 0) {
      ASSERT_EQ(loops.size(), 2u);
      EXPECT_EQ(loops[0].halfedges.size(), 1u);
      EXPECT_EQ(loops[1].halfedges.size(), 1u);
    }
  }
}

TEST(OpenLoops, BoxSignature) {
  KestMath::BoundingBox box;
  const std::vector<Vec3> points = {{0, 0, 0}, {2, 0, 0}, {2, 2, 0}, {0, 2, 0}, {1, 1, 0}};
  for (const Vec3& p : points) box.extend(p);
  EXPECT_DOUBLE_EQ(loop_box_signature({}, box), 0.0);
  EXPECT_DOUBLE_EQ(loop_box_signature({points.begin(), points.begin() + 4}, box), 0.0);
  EXPECT_GT(loop_box_signature(points, box), 0.0);
}

}  // namespace
}  // namespace KestGeometryTest
