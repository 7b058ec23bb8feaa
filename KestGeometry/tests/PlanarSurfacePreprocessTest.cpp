// One face per region of a plane surface: merged triangles, holes, separate regions, lone
// faces off their plane, boundary vertices moved onto the plane.

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <string>
#include <vector>

#include "KestGeometry/src/DequeMesh/DequeMesh.h"
#include "KestGeometry/tests/support/KernelFixtures.h"
#include "KestGeometry/tests/support/MeshChecks.h"

namespace {

using namespace KestGeometry;
using namespace KestGeometryTest;

AnalyticalSurfaceData numbered(AnalyticalSurfaceData s, int index) {
  s.index = index;
  s.local_index = index;
  return s;
}

// Squares [x, x + 1] x [0, 1] in z = 0, each two triangles on plane surface 0 and closed by
// a bottom quad on surface 1 (square k: points 4k .. 4k + 3).
LoopSolid squares(int count) {
  LoopSolid body;
  body.surfaces = {numbered(plane_through(Vec3(0, 0, 0), Vec3(0, 0, 1)), 0),
                   numbered(plane_through(Vec3(0, 0, 0), Vec3(0, 0, -1)), 1)};
  for (int k = 0; k < count; ++k) {
    const double x = 3.0 * k;
    body.points.insert(body.points.end(),
                       {Vec3(x, 0, 0), Vec3(x + 1, 0, 0), Vec3(x + 1, 1, 0), Vec3(x, 1, 0)});
  }
  for (int k = 0; k < count; ++k) {
    const int b = 4 * k;
    body.faces.push_back(LoopFace{{b, b + 1, b + 2}, {}, 0});
    body.faces.push_back(LoopFace{{b, b + 2, b + 3}, {}, 0});
  }
  for (int k = 0; k < count; ++k) {
    const int b = 4 * k;
    body.faces.push_back(LoopFace{{b + 3, b + 2, b + 1, b}, {}, 1});
  }
  return body;
}

TEST(PlanarSurfacePreprocess, TwoTrianglesBecomeOneQuad) {
  for (double lift : {0.0, 0.0001}) {
    SCOPED_TRACE(lift);
    LoopSolid body = squares(1);
    body.points[2].z = lift;  // a boundary vertex off the plane moves onto it
    DequeMesh mesh;
    build_loop_mesh(body, mesh);
    ASSERT_EQ(mesh.preprocess_planar_surface(0), 0);
    EXPECT_FALSE(mesh.is_face_id_deleted(0));
    EXPECT_TRUE(mesh.is_face_id_deleted(1));
    EXPECT_EQ(loop_ids(mesh.m_faces[0].first), (std::vector<int>{0, 1, 2, 3}));
    EXPECT_EQ(mesh.m_surfaces[0].faces, std::set<int>{0});
    EXPECT_EQ(mesh.m_deleted_halfedges.size(), 2u);  // the shared diagonal
    EXPECT_TRUE(mesh.m_deleted_vertices.empty());
    EXPECT_EQ(mesh.m_vertices[2].position.z, 0.0);
    DequeCheckOptions options;
    EXPECT_EQ(describe(check_deque_mesh(mesh, options)), "");
  }
}

// Vertex 2 lies 0.0001 above the plane with a side edge straight down to X = (1, 1, 0): moved
// onto the plane it would meet X and turn that edge back, so the edge collapses onto it first.
TEST(PlanarSurfacePreprocess, EdgeThatWouldTurnBackCollapsesFirst) {
  LoopSolid body = squares(1);
  body.points[2].z = 0.0001;
  body.points.push_back(Vec3(1, 1, 0));  // X, index 4
  body.faces = {LoopFace{{0, 1, 2}, {}, 0}, LoopFace{{0, 2, 4, 3}, {}, 0},
                LoopFace{{3, 4, 2, 1, 0}, {}, 1}};
  DequeMesh mesh;
  build_loop_mesh(body, mesh);
  ASSERT_EQ(mesh.preprocess_planar_surface(0), 0);
  EXPECT_EQ(mesh.m_deleted_vertices.size(), 1u);
  int live_faces_on_plane = 0;
  for (const DequeFace& f : mesh.m_faces) {
    if (mesh.is_face_id_deleted(f.id) || f.surface != 0) continue;
    ++live_faces_on_plane;
    std::vector<int> loop = loop_ids(f.first);
    EXPECT_EQ(loop.size(), 4u);
  }
  EXPECT_EQ(live_faces_on_plane, 1);
  for (const DequeVertex& v : mesh.m_vertices) {
    if (mesh.m_deleted_vertices.count(v.id) == 0) EXPECT_EQ(v.position.z, 0.0) << v.id;
  }
  DequeCheckOptions options;
  EXPECT_EQ(describe(check_deque_mesh(mesh, options)), "");
}

TEST(PlanarSurfacePreprocess, ASecondRegionGoesToANewPlaneSurface) {
  DequeMesh mesh;
  build_loop_mesh(squares(2), mesh);
  const int count = static_cast<int>(mesh.m_surfaces.size());
  ASSERT_EQ(mesh.preprocess_planar_surface(0), 0);
  ASSERT_EQ(static_cast<int>(mesh.m_surfaces.size()), count + 1);
  EXPECT_EQ(mesh.m_surfaces[0].faces, std::set<int>{0});
  EXPECT_EQ(mesh.m_surfaces[static_cast<std::size_t>(count)].faces, std::set<int>{2});
  EXPECT_EQ(mesh.m_surfaces[static_cast<std::size_t>(count)].index, count);
  EXPECT_EQ(mesh.m_surfaces[static_cast<std::size_t>(count)].type, Plane);
  EXPECT_EQ(mesh.m_faces[2].surface, count);
  EXPECT_EQ(loop_ids(mesh.m_faces[2].first), (std::vector<int>{4, 5, 6, 7}));
}

TEST(PlanarSurfacePreprocess, ALoneFaceFarOffItsPlaneBecomesFreeForm) {
  struct Case {
    double degrees;
    bool free_form;
  };
  for (const Case& c : std::vector<Case>{{61.0, true}, {60.0, false}, {45.0, false}}) {
    SCOPED_TRACE(c.degrees);
    LoopSolid body;
    body.points = {Vec3(0, 0, 0), Vec3(1, 0, 0), Vec3(0, 1, 0)};
    const double a = c.degrees * 3.141592653589793 / 180.0;
    body.surfaces = {numbered(plane_through(Vec3(0, 0, 0), Vec3(std::sin(a), 0, std::cos(a))), 0)};
    body.faces = {LoopFace{{0, 1, 2}, {}, 0}};
    DequeMesh mesh;
    build_loop_mesh(body, mesh);
    EXPECT_EQ(mesh.preprocess_planar_surface(0), 0);
    EXPECT_EQ(mesh.m_surfaces[0].type == Freeform, c.free_form);
    EXPECT_EQ(mesh.m_faces[0].surface_type == Freeform, c.free_form);
  }
}

TEST(PlanarSurfacePreprocess, CubeSidesBecomeQuadsThatValidate) {
  DequeMesh mesh;
  build_loop_mesh(to_loop_solid(make_cube(1.0)), mesh);
  const int planes = static_cast<int>(mesh.m_surfaces.size());
  ASSERT_EQ(mesh.m_faces.size(), 12u);
  for (int s = 0; s < planes; ++s) ASSERT_EQ(mesh.preprocess_planar_surface(s), 0) << s;
  int quads = 0;
  for (const DequeFace& f : mesh.m_faces) {
    if (!mesh.is_face_id_deleted(f.id)) {
      EXPECT_EQ(f.loop_length(), 4);
      ++quads;
    }
  }
  EXPECT_EQ(quads, 6);
  mesh.m_state = 1;
  EXPECT_EQ(mesh.internal_consolidation(0, 0), 0);
  EXPECT_EQ(mesh.validate(), 0);
  EXPECT_EQ(mesh.m_faces.size(), 6u);
}

TEST(PlanarSurfacePreprocess, ARegionWithoutBoundaryFails) {
  // Every face of a closed cube on one plane surface: no boundary to rebuild from.
  LoopSolid body = to_loop_solid(make_cube(1.0));
  for (LoopFace& f : body.faces) f.surface = 0;
  DequeMesh mesh;
  build_loop_mesh(body, mesh);
  EXPECT_EQ(mesh.preprocess_planar_surface(0), -1);
}

}  // namespace
