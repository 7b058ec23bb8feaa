// Minimum-weight triangulation of boundary polygons and of boundary loops.

#include <gtest/gtest.h>

#include <cmath>
#include <functional>
#include <vector>

#include "KestGeometry/src/NewRepairing/PolygonTriangulation.h"
#include "KestGeometry/tests/support/RepairFixtures.h"
#include "KestGeometry/tests/support/TestMeshes.h"

namespace {

using namespace KestGeometry;
using namespace KestGeometryTest;

using Triangles = std::vector<PolygonTriangle>;

TEST(PolygonTriangulation, SmallPolygons) {
  const Vec3 up(0, 0, 1);
  const Vec3 down(0, 0, -1);
  struct Case {
    const char* name;
    std::vector<Vec3> points;
    std::vector<Vec3> normals;
    Triangles expected;
  };
  const Case cases[] = {
      {"a triangle", {Vec3(0, 0, 0), Vec3(1, 0, 0), Vec3(0, 1, 0)}, {up, up, up}, {{0, 1, 2}}},
      {"a square whose neighbours agree: every fold 2, equal areas, first apex",
       {Vec3(0, 0, 0), Vec3(1, 0, 0), Vec3(1, 1, 0), Vec3(0, 1, 0)},
       {up, up, up, up},
       {{0, 1, 3}, {1, 2, 3}}},
      {"a square folding back against its neighbours: fold 0, first apex",
       {Vec3(0, 0, 0), Vec3(1, 0, 0), Vec3(1, 1, 0), Vec3(0, 1, 0)},
       {down, down, down, down},
       {{0, 1, 3}, {1, 2, 3}}},
      {"a non-convex pentagon avoids the long thin diagonal",
       {Vec3(0, 0, 0), Vec3(2, 0, 0), Vec3(2, 2, 0), Vec3(1, 0.2, 0), Vec3(0, 2, 0)},
       {up, up, up, up, up},
       {{0, 1, 3}, {1, 2, 3}, {0, 3, 4}}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    Triangles triangles;
    EXPECT_TRUE(triangulate_boundary_polygon(c.points, c.normals, triangles));
    EXPECT_EQ(triangles, c.expected);
  }
}

TEST(PolygonTriangulation, ClosedTriangulationCheck) {
  struct Case {
    const char* name;
    std::size_t n;
    Triangles triangles;
    bool closed;
  };
  const Case cases[] = {
      {"a square split once", 4, {{0, 1, 3}, {1, 2, 3}}, true},
      {"a polygon edge missing", 4, {{0, 1, 3}}, false},
      {"a chord used once", 5, {{0, 1, 3}, {1, 2, 3}}, false},
      {"an edge used three times", 4, {{0, 1, 3}, {1, 2, 3}, {1, 3, 2}}, false},
      {"no triangles", 3, {}, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(is_closed_triangulation(c.n, c.triangles), c.closed);
  }
}

TEST(PolygonTriangulation, DegenerateCandidateAddsAreaZeroAndNoFold) {
  const std::vector<Vec3> points = {Vec3(0, 0, 0), Vec3(1, 0, 0), Vec3(2, 0, 0), Vec3(1, 1, 0)};
  const std::vector<Vec3> normals(4, Vec3(0, 0, 1));
  std::vector<Vec3> p = points;
  std::vector<Vec3> n = normals;
  p.push_back(points[0]);
  n.push_back(normals[0]);
  SpanTables tables(5);
  seed_triangle_weights(p, n, tables);
  EXPECT_EQ(tables.W(0, 2).area, 0.0);
  EXPECT_EQ(tables.W(0, 2).fold, 0.0);
  EXPECT_DOUBLE_EQ(tables.W(1, 3).area, 0.5);
}

TEST(PolygonTriangulation, BoundaryLoopGivesVertexIds) {
  // A face loop of the closed tetrahedron: every half-edge has a twin with a face.
  DequeMesh mesh;
  build_deque_mesh(make_tetrahedron(), mesh);
  const std::vector<PolygonTriangle> triangles =
      triangulate_boundary_loop(mesh.m_faces[1].first, mesh.m_halfedges.size());
  ASSERT_EQ(triangles.size(), 1u);
  const DequeHalfedge* f = mesh.m_faces[1].first;
  EXPECT_EQ(triangles[0],
            (PolygonTriangle{f->origin->id, f->next->origin->id, f->next->next->origin->id}));
}

TEST(PolygonTriangulation, BrokenLoopsAreRejected) {
  struct Case {
    const char* name;
    std::function<void(DequeMesh&)> damage;
    std::size_t cap_offset;  // walk cap below the half-edge count
  };
  const Case cases[] = {
      {"a half-edge without twin", [](DequeMesh& m) { m.m_halfedges[1].twin = nullptr; }, 0},
      {"a twin without face", [](DequeMesh& m) { m.m_halfedges[1].twin->face = nullptr; }, 0},
      {"a missing next", [](DequeMesh& m) { m.m_halfedges[1].next = nullptr; }, 0},
      {"a loop that never comes back",
       [](DequeMesh& m) { m.m_halfedges[2].next = &m.m_halfedges[1]; }, 0},
      {"a loop longer than the cap", [](DequeMesh&) {}, 10},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    DequeMesh mesh;
    build_deque_mesh(make_tetrahedron(), mesh);
    c.damage(mesh);
    const std::size_t cap = mesh.m_halfedges.size() - c.cap_offset;
    EXPECT_TRUE(triangulate_boundary_loop(&mesh.m_halfedges[0], cap).empty());
  }
}

}  // namespace
