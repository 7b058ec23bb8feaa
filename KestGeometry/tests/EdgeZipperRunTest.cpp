// The zipper's driver on whole parts: cracks along an edge are zipped, holes capped; and the
// clean-up of open half-edges before zipping.

#include <gtest/gtest.h>

#include <set>
#include <vector>

#include "KestGeometry/tests/support/MeshChecks.h"
#include "KestGeometry/tests/support/ZipFixtures.h"

namespace KestGeometryTest {
namespace {

using namespace KestGeometry;

void expect_closed(const DequeMesh& mesh) { expect_twinned(mesh); }

// A unit cube of triangles whose edge between its first two triangles' sides carries one
// vertex on one side and two on the other, none shared.
PartSourceMesh split_edge_cube() {
  TestSolid cube = make_cube(1.0);
  const TestFace first = cube.faces[0];
  const int p0 = first.loop[0];
  const int p1 = first.loop[1];
  const int x = first.loop[2];
  // The triangle across p0 -> p1.
  std::size_t across = 0;
  int y = -1;
  for (std::size_t i = 1; i < cube.faces.size(); ++i) {
    const std::vector<int>& loop = cube.faces[i].loop;
    for (std::size_t k = 0; k < loop.size(); ++k) {
      if (loop[k] == p1 && loop[(k + 1) % loop.size()] == p0) {
        across = i;
        y = loop[(k + 2) % loop.size()];
      }
    }
  }
  const Vec3 a = cube.points[static_cast<std::size_t>(p0)];
  const Vec3 b = cube.points[static_cast<std::size_t>(p1)];
  auto add_point = [&cube](const Vec3& p) {
    cube.points.push_back(p);
    return static_cast<int>(cube.points.size()) - 1;
  };
  const int m = add_point((a + b) * 0.5);
  const int n1 = add_point(a + (b - a) * (1.0 / 3.0));
  const int n2 = add_point(a + (b - a) * (2.0 / 3.0));
  const int s0 = first.surface;
  const int s1 = cube.faces[across].surface;
  cube.faces[0] = {{p0, m, x}, s0};
  cube.faces.push_back({{m, p1, x}, s0});
  cube.faces[across] = {{p1, n2, y}, s1};
  cube.faces.push_back({{n2, n1, y}, s1});
  cube.faces.push_back({{n1, p0, y}, s1});
  return part_source(cube);
}

// The unit cube of triangles without the two triangles of its first side.
PartSourceMesh open_cube() {
  TestSolid cube = make_cube(1.0);
  cube.faces.erase(cube.faces.begin(), cube.faces.begin() + 2);
  return part_source(cube);
}

TEST(EdgeZipperRun, NothingOpenIsSuccess) {
  ZipMesh m(part_source(make_cube(1.0)));
  ASSERT_TRUE(m.build_ok);
  ASSERT_TRUE(m.zipper.m_open_edges.empty());
  const std::size_t halfedges = m.mesh.m_halfedges.size();
  EXPECT_EQ(m.zipper.run(), 0);
  EXPECT_EQ(m.mesh.m_halfedges.size(), halfedges);
  EXPECT_TRUE(m.mesh.m_deleted_halfedges.empty());
}

TEST(EdgeZipperRun, EdgeWithOneVertexAgainstTwoIsZipped) {
  ZipMesh m(split_edge_cube());
  ASSERT_TRUE(m.build_ok);
  ASSERT_EQ(m.zipper.m_open_edges.size(), 5u);
  EXPECT_EQ(m.zipper.run(), 0);
  EXPECT_TRUE(m.zipper.m_open_edges.empty());
  expect_closed(m.mesh);
}

TEST(EdgeZipperRun, MissingSideIsCappedByOneQuad) {
  ZipMesh m(open_cube());
  ASSERT_TRUE(m.build_ok);
  const std::size_t faces = m.mesh.m_faces.size();
  const std::size_t surfaces = m.mesh.m_surfaces.size();
  EXPECT_EQ(m.zipper.run(), 0);
  ASSERT_EQ(m.mesh.m_faces.size(), faces + 1);
  ASSERT_EQ(m.mesh.m_surfaces.size(), surfaces + 1);
  const DequeFace& cap = m.mesh.m_faces.back();
  EXPECT_EQ(cap.loop_length(), 4);
  EXPECT_EQ(m.mesh.m_surfaces.back().type, Plane);
  EXPECT_EQ(m.mesh.m_surfaces.back().faces, (std::set<int>{cap.id}));
  EXPECT_EQ(m.doctor.open_loop_count, 1);
  expect_closed(m.mesh);
}

TEST(OpenEdgeCleanup, ShortAndIsolatedTriangles) {
  struct Case {
    const char* name;
    std::vector<Vec3> points;
    std::vector<std::array<int, 3>> triangles;
    int deleted_faces;
  };
  const Case cases[] = {
      // Face 0's edge 0 -> 1 is 0.001 long: collapsed with its triangle.
      {"short edge", {{0, 0, 0}, {0.001, 0, 0}, {0, 1, 0}, {1, 1, 0}}, {{0, 1, 2}, {1, 3, 2}}, 1},
      // A lone triangle with no neighbour running back along a side: removed.
      {"isolated triangle", {{0, 0, 0}, {1, 0, 0}, {0, 1, 0}}, {{0, 1, 2}}, 1},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    ZipMesh m(c.points, c.triangles);
    DequeHalfedge* p = m.edge(0, 1);
    ASSERT_NE(p, nullptr);
    EXPECT_EQ(m.zipper.clean_open_edge(p), 0);
    EXPECT_EQ(static_cast<int>(m.mesh.m_deleted_faces.size()), c.deleted_faces);
    EXPECT_TRUE(m.mesh.is_halfedge_deleted(p));
    EXPECT_EQ(m.zipper.m_open_edges.count(p->id), 0u);
  }
}

TEST(OpenEdgeCleanup, IsolatedTriangleBesideAReverseNeighbourStays) {
  // Triangle 1's edge 3 -> 0 runs back along triangle 0's edge 0 -> 1 into vertex 0.
  ZipMesh m({{0, 0, 0}, {1, 0, 0}, {0.5, 1, 0}, {1, -0.01, 0}, {0.5, -1, 0}},
            {{0, 1, 2}, {3, 0, 4}});
  DequeHalfedge* p = m.edge(0, 1);
  EXPECT_TRUE(m.zipper.has_reverse_open_neighbour(p));
  EXPECT_FALSE(m.zipper.has_reverse_open_neighbour(m.edge(1, 2)));
  EXPECT_EQ(m.zipper.clean_open_edge(p), 0);
  EXPECT_FALSE(m.mesh.is_face_id_deleted(0));
  EXPECT_FALSE(m.mesh.is_halfedge_deleted(p));
}

}  // namespace
}  // namespace KestGeometryTest
