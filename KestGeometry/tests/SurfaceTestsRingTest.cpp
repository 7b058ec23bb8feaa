// Surface tests that walk the mesh around a vertex or along a face: distances from the
// surfaces around a vertex, projection onto them, snapping, face orientation against a
// surface and line hits next to a cylinder edge.

#include <gtest/gtest.h>

#include <cfloat>
#include <cmath>
#include <functional>
#include <string>
#include <vector>

#include "KestGeometry/src/DequeMesh/DequeMesh.h"
#include "KestGeometry/tests/support/MeshChecks.h"
#include "KestGeometry/tests/support/SurfaceFixtures.h"

namespace {

using namespace KestGeometry;
using namespace KestGeometryTest;

const Vec3 kZ(0, 0, 1);

// Closed cylinder of radius 2 around the z axis from z = 0 to 3 in 8 segments: surface 0 the
// bottom plane (normal -z), 1 the top plane, 2 the mantle (reversed). Vertex 0 is (2, 0, 0),
// vertex 8 is (2, 0, 3).
void build_cylinder(DequeMesh& mesh, FaceStyle style = FaceStyle::Triangles) {
  build_deque_mesh(make_cylinder(2.0, 3.0, 8, style), mesh);
}

// The outgoing half-edges of `v`, walked h -> h.prev.twin.
std::vector<DequeHalfedge*> ring_of(DequeVertex& v) {
  std::vector<DequeHalfedge*> ring;
  DequeHalfedge* h = v.halfedge;
  do {
    ring.push_back(h);
    h = h->prev->twin;
  } while (h != v.halfedge && ring.size() < 100);
  return ring;
}

TEST(SurfaceVertexTests, MaxAdjacentSurfaceDistance) {
  struct Case {
    std::string name;
    int vertex;
    Vec3 p;
    double expected;
  };
  const std::vector<Case> cases = {
      {"on both surfaces", 0, Vec3(2, 0, 0), 0.0},
      {"below the bottom, outside the mantle", 0, Vec3(3, 0, -1), 1.0},
      {"above the bottom, on the mantle", 0, Vec3(0, 2, 0.5), 0.5},
      {"far outside", 0, Vec3(5, 0, 0), 3.0},
      {"the top plane is not around a bottom vertex", 0, Vec3(2, 0, 3), 3.0},
      {"top vertex", 8, Vec3(2, 0, 0), 3.0},
  };
  DequeMesh mesh;
  build_cylinder(mesh);
  for (const Case& t : cases) {
    SCOPED_TRACE(t.name);
    const DequeVertex& v = mesh.m_vertices[static_cast<std::size_t>(t.vertex)];
    EXPECT_DOUBLE_EQ(v.max_adjacent_surface_distance(t.p, mesh), t.expected);
  }

  // A ring that runs round without coming back to its start reports an overflow.
  DequeVertex& v = mesh.m_vertices[0];
  const std::vector<DequeHalfedge*> ring = ring_of(v);
  ASSERT_GT(ring.size(), 2u);
  ring.back()->prev->twin = ring[1];
  EXPECT_EQ(v.max_adjacent_surface_distance(Vec3(2, 0, 0), mesh), DBL_MAX);
}

TEST(SurfaceVertexTests, DistanceSumsAroundAVertex) {
  DequeMesh mesh;
  build_cylinder(mesh);
  DequeVertex& rim = mesh.m_vertices[0];  // on the bottom plane and the mantle
  EXPECT_DOUBLE_EQ(mesh.vertex_surface_distance_sum(rim), 0.0);
  struct Case {
    Vec3 p;
    double sum;
  };
  for (const Case& t : {Case{Vec3(2, 0, 0), 0.0}, Case{Vec3(3, 0, -1), 2.0},
                        Case{Vec3(0, 0.5, 2), 3.5}, Case{Vec3(2, 0, 3), 3.0}}) {
    SCOPED_TRACE(t.sum);
    EXPECT_DOUBLE_EQ(mesh.point_surface_distance_sum(rim, t.p), t.sum);
  }
  rim.position = Vec3(2.5, 0, 0.25);
  EXPECT_DOUBLE_EQ(mesh.vertex_surface_distance_sum(rim), 0.75);

  // An open border, and a ring that never comes back to its start.
  DequeMesh open;
  build_cylinder(open);
  DequeVertex& v = open.m_vertices[0];
  const std::vector<DequeHalfedge*> ring = ring_of(v);
  ring[2]->prev->twin = nullptr;
  EXPECT_EQ(open.vertex_surface_distance_sum(v), -1.0);
  EXPECT_EQ(open.point_surface_distance_sum(v, Vec3()), -1.0);
  DequeMesh runaway;
  build_cylinder(runaway);
  DequeVertex& w = runaway.m_vertices[0];
  const std::vector<DequeHalfedge*> w_ring = ring_of(w);
  w_ring.back()->prev->twin = w_ring[1];
  EXPECT_EQ(runaway.vertex_surface_distance_sum(w), -1.0);
}

TEST(SurfaceVertexTests, ProjectOntoAdjacentSurfaces) {
  // Unit cube, vertex 0 at the origin on the planes x = 0, y = 0 and z = 0.
  DequeMesh cube;
  build_deque_mesh(make_cube(), cube);
  const DequeVertex& corner = cube.m_vertices[0];
  const std::set<int> corner_surfaces = corner.adjacent_surface_ids().value();
  ASSERT_EQ(corner_surfaces.size(), 3u);

  // Projecting onto z = 0 leaves the point 0.99999999e-5 from x = 0: within 1e-5, but an
  // improvement below 1e-10. The vertex form returns the new residual, the set form the old.
  const Vec3 start(0.99999999e-5, 0.0, 1.00000005e-5);
  Vec3 p = start;
  EXPECT_NEAR(corner.project_onto_adjacent_surfaces(p, cube), 0.99999999e-5, 1e-20);
  EXPECT_EQ(p, Vec3(start.x, 0.0, 0.0));
  p = start;
  EXPECT_NEAR(project_onto_surfaces(p, corner_surfaces, cube), 1.00000005e-5, 1e-20);
  EXPECT_EQ(p, Vec3(start.x, 0.0, 0.0));

  // Within 1e-5 of every surface: left where it is.
  p = Vec3(4e-6, -3e-6, 5e-6);
  EXPECT_DOUBLE_EQ(corner.project_onto_adjacent_surfaces(p, cube), 5e-6);
  EXPECT_EQ(p, Vec3(4e-6, -3e-6, 5e-6));

  // Onto the corner itself.
  p = Vec3(0.3, -0.2, 0.5);
  EXPECT_EQ(corner.project_onto_adjacent_surfaces(p, cube), 0.0);
  EXPECT_NEAR(p.length(), 0.0, 1e-15);

  // Only plane and cylinder faces count: with the faces of x = 0 free-form the point keeps
  // its x.
  for (int f : cube.m_surfaces[4].faces) {
    cube.m_faces[static_cast<std::size_t>(f)].surface_type = Freeform;
  }
  p = Vec3(0.3, -0.2, 0.5);
  EXPECT_EQ(corner.project_onto_adjacent_surfaces(p, cube), 0.0);
  EXPECT_NEAR((p - Vec3(0.3, 0, 0)).length(), 0.0, 1e-15);

  // On a cylinder rim: the mantle first (farther), then the bottom.
  DequeMesh mesh;
  build_cylinder(mesh);
  p = Vec3(3, 0, 0.5);
  EXPECT_EQ(mesh.m_vertices[0].project_onto_adjacent_surfaces(p, mesh), 0.0);
  EXPECT_NEAR((p - Vec3(2, 0, 0)).length(), 0.0, 1e-15);
}

TEST(SurfaceVertexTests, SnapVertexToSurface) {
  // Cube vertex 0 starts at `start`; cylinder vertex 0 at (2, 0, 0) on the bottom plane and
  // the mantle of radius 2.
  struct Case {
    std::string name;
    bool cylinder;
    Vec3 start;
    AnalyticalSurfaceData surface;
    double result;
    Vec3 end;
  };
  const std::vector<Case> cases = {
      {"within 1e-5: measured, not moved", false, Vec3(0, 0, 0), plane_record(Vec3(0, 0, 5e-6), kZ),
       5e-6, Vec3(0, 0, 0)},
      {"back onto its own plane", false, Vec3(0, 0, 0.001), plane_record(Vec3(0, 0, 0), kZ), 0.0,
       Vec3(0, 0, 0)},
      {"off its planes: refused, the distance comes back", false, Vec3(0, 0, 0),
       plane_record(Vec3(0, 0, 0.5), kZ), 0.5, Vec3(0, 0, 0)},
      {"radially back onto its mantle", true, Vec3(2.001, 0, 0),
       cylinder_record(Vec3(0, 0, 0), kZ, 2.0), 0.0, Vec3(2, 0, 0)},
      {"onto a wider cylinder: refused", true, Vec3(2, 0, 0),
       cylinder_record(Vec3(0, 0, 0), kZ, 2.5), 0.5, Vec3(2, 0, 0)},
  };
  for (const Case& t : cases) {
    SCOPED_TRACE(t.name);
    DequeMesh mesh;
    if (t.cylinder) {
      build_cylinder(mesh);
    } else {
      build_deque_mesh(make_cube(), mesh);
    }
    DequeVertex& v = mesh.m_vertices[0];
    v.position = t.start;
    EXPECT_NEAR(mesh.snap_vertex_to_surface(v, t.surface), t.result, 1e-12);
    EXPECT_NEAR((v.position - t.end).length(), 0.0, 1e-12);
    EXPECT_TRUE(mesh.m_deleted_halfedges.empty());
  }
}

TEST(SurfaceFaceTests, MeanRadialDirectionAndOrientation) {
  // Facet 0 of the Polygons cylinder: corners at angles 0 and 45 degrees, z = 0 and 3.
  const Vec3 r0(1, 0, 0);
  const Vec3 r45 = Vec3(1, 1, 0).normalized();
  const Vec3 facet_mean = (r0 + r45) / 2.0;
  struct Case {
    std::string name;
    std::function<void(DequeMesh&, DequeFace&)> change;
    bool valid;
    Vec3 mean;
    bool oriented;
  };
  const std::vector<Case> cases = {
      {"outward facet", nullptr, true, facet_mean, true},
      {"normal turned inward", [](DequeMesh&, DequeFace& f) { f.normal = -f.normal; }, true,
       facet_mean, false},
      {"surface oriented the other way",
       [](DequeMesh& m, DequeFace&) { m.m_surfaces[2].reversed = false; }, false, Vec3(), false},
      {"a straight corner is counted but not checked",
       [](DequeMesh& m, DequeFace& f) {
         // A new corner in the middle of the bottom edge (radially at 22.5 degrees).
         DequeHalfedge* bottom = f.first;
         const Vec3 mid = (bottom->origin->position + bottom->next->origin->position) / 2.0;
         DequeHalfedge* half = m.add_halfedge();
         half->origin = m.add_vertex(mid.x, mid.y, mid.z);
         half->face = &f;
         half->prev = bottom;
         half->next = bottom->next;
         bottom->next->prev = half;
         bottom->next = half;
       },
       true, (r0 * 2.0 + r45 * 2.0 + (r0 + r45).normalized()) / 5.0, true},
      {"not a cylinder face: always oriented",
       [](DequeMesh&, DequeFace& f) {
         f.surface_type = Freeform;
         f.normal = -f.normal;
       },
       true, facet_mean, true},
      {"open loop", [](DequeMesh&, DequeFace& f) { f.first->prev->next = nullptr; }, false, Vec3(),
       false},
  };
  for (const Case& t : cases) {
    SCOPED_TRACE(t.name);
    DequeMesh mesh;
    build_cylinder(mesh, FaceStyle::Polygons);
    DequeFace& f = mesh.m_faces[2];  // after the two caps
    ASSERT_EQ(f.surface, 2);
    ASSERT_EQ(f.first->origin->id, 0);
    if (t.change) t.change(mesh, f);
    const std::optional<Vec3> mean = f.mean_radial_direction(mesh.m_surfaces[2]);
    EXPECT_EQ(mean.has_value(), t.valid);
    if (mean && t.valid) {
      EXPECT_NEAR((*mean - t.mean).length(), 0.0, 1e-12);
    }
    EXPECT_EQ(f.is_oriented_like_surface(mesh.m_surfaces[2]), t.oriented);
  }
}

TEST(SurfaceFaceTests, PlaneFacesOrientedByTheirNormal) {
  DequeMesh mesh;
  build_cylinder(mesh, FaceStyle::Polygons);
  const DequeFace& bottom = mesh.m_faces[0];
  ASSERT_EQ(bottom.surface, 0);
  EXPECT_TRUE(bottom.is_oriented_like_surface(mesh.m_surfaces[0]));
  EXPECT_FALSE(bottom.is_oriented_like_surface(mesh.m_surfaces[1]));
  // Normals within a dot product of 0.99.
  EXPECT_TRUE(bottom.is_oriented_like_surface(
      plane_record(Vec3(0, 0, 0), Vec3(0.14, 0, -std::sqrt(1 - 0.14 * 0.14)))));
  EXPECT_FALSE(bottom.is_oriented_like_surface(
      plane_record(Vec3(0, 0, 0), Vec3(0.15, 0, -std::sqrt(1 - 0.15 * 0.15)))));
}

TEST(SurfaceEdgeTests, LineHitNearEdge) {
  // V = vertex 8 (2, 0, 3) on the top plane; the line from (4.5, 0, 5) down at 45 degrees hits
  // the top plane at (2.5, 0, 3) and the mantle at (2, 0, 2.5) and (-2, 0, -1.5).
  const Vec3 P(4.5, 0, 5);
  const Vec3 D = Vec3(-1, 0, -1).normalized();
  const Vec3 plane_hit(2.5, 0, 3);
  const Vec3 mantle_hit(2, 0, 2.5);
  struct Case {
    std::string name;
    int from_surface;  // -1: no half-edge; else a half-edge at V on this surface ...
    int to_surface;    // ... whose twin's face lies on this one
    Vec3 direction;
    bool valid;
    Vec3 expected;
  };
  const std::vector<Case> cases = {
      {"no half-edge", -1, -1, D, true, plane_hit},
      {"parallel to the plane", -1, -1, Vec3(1, 0, 0), false, Vec3()},
      {"top edge over the mantle", 1, 2, D, true, mantle_hit},
      {"mantle edge under the top", 2, 1, D, true, plane_hit},
      {"between two mantle faces", 2, 2, D, true, mantle_hit},
      {"line along the axis", 1, 2, Vec3(0, 0, -1), true, Vec3(4.5, 0, 3)},
  };
  for (const Case& t : cases) {
    SCOPED_TRACE(t.name);
    DequeMesh mesh;
    build_cylinder(mesh);
    const DequeVertex& V = mesh.m_vertices[8];
    const DequeHalfedge* h = nullptr;
    if (t.from_surface >= 0) {
      for (const DequeHalfedge& e : mesh.m_halfedges) {
        if (e.origin == &V && e.face->surface == t.from_surface &&
            e.twin->face->surface == t.to_surface) {
          h = &e;
          break;
        }
      }
      ASSERT_NE(h, nullptr);
    }
    const std::optional<Vec3> hit = mesh.line_hit_near_edge(h, P, t.direction, kZ, V);
    EXPECT_EQ(hit.has_value(), t.valid);
    if (hit && t.valid) {
      EXPECT_NEAR((*hit - t.expected).length(), 0.0, 1e-12);
    }
  }

  // Two faces of one flat facet: the diagonal between them gives the plane hit.
  DequeMesh mesh;
  build_cylinder(mesh);
  const DequeVertex& V = mesh.m_vertices[8];
  for (const DequeHalfedge& e : mesh.m_halfedges) {
    if (e.origin != &V || e.face->surface != 2 || e.twin->face->surface != 2) continue;
    if (std::fabs(Vec3::dot(e.face->normal, e.twin->face->normal)) < 0.999) continue;
    const std::optional<Vec3> hit = mesh.line_hit_near_edge(&e, P, D, kZ, V);
    ASSERT_TRUE(hit.has_value());
    EXPECT_NEAR((*hit - plane_hit).length(), 0.0, 1e-12);
  }
}

}  // namespace
