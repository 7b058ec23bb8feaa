// The zip walk's searches: next open half-edges at a vertex and the bridge edge of two
// vertices.

#include <gtest/gtest.h>

#include <array>
#include <string>
#include <vector>

#include "KestGeometry/src/DequeMesh/DequeMesh.h"
#include "KestGeometry/src/Repairing/MeshDoctor.h"
#include "KestGeometry/tests/support/PartMeshFixtures.h"

namespace KestGeometryTest {
namespace {

using namespace KestGeometry;

struct SearchMesh {
  DequeMesh mesh;
  MeshDoctor doctor;
  EdgeZipper& zipper = doctor.m_edge_zipper;

  SearchMesh(const std::vector<Vec3>& points, const std::vector<std::array<int, 3>>& triangles) {
    doctor.set_mesh(&mesh);
    EXPECT_EQ(mesh.initialize_from_body(triangle_source(points, triangles), doctor, -1), 0);
  }
  int edge(int a, int b) const {
    for (const DequeHalfedge& h : mesh.m_halfedges) {
      if (h.origin->id == a && h.target_vertex()->id == b) return h.id;
    }
    return -2;
  }
};

// Three separate triangles at vertex 0; the open half-edges into 0 come from +x (2), +y (4)
// and -x (6), those out of 0 go to the same three points.
SearchMesh fan() {
  return SearchMesh({{0, 0, 0}, {0, -1, 0}, {1, 0, 0}, {1, 0.5, 0}, {0, 1, 0}, {-1, 1, 0},
                     {-1, 0, 0}, {0.5, 1, 0}},
                    {{0, 1, 2}, {0, 3, 4}, {0, 5, 6}});
}

TEST(ZipSearches, NextHRunsMostAgainstTheDirection) {
  struct Case {
    Vec3 d;
    std::array<int, 2> exclude;  // edge to exclude (-1: none)
    std::array<int, 2> expected; // edge found, {-1, -1} for none
  };
  const Case cases[] = {
      {{1, 0, 0}, {-1, -1}, {2, 0}},
      {{1, 0, 0}, {2, 0}, {4, 0}},
      {{0, 1, 0}, {4, 0}, {2, 0}},     // a tie of 2 -> 0 and 6 -> 0: the lower id
      {{-1, 0, 0}, {-1, -1}, {6, 0}},
      {{-1, 0, 0}, {6, 0}, {4, 0}},
  };
  for (const Case& c : cases) {
    SearchMesh m = fan();
    const int exclude = c.exclude[0] < 0 ? -1 : m.edge(c.exclude[0], c.exclude[1]);
    DequeHalfedge* found = nullptr;
    const bool ok = m.zipper.find_next_h(exclude, 0, c.d, found);
    SCOPED_TRACE(std::to_string(c.expected[0]));
    ASSERT_TRUE(ok);
    EXPECT_EQ(found->id, m.edge(c.expected[0], c.expected[1]));
  }
}

TEST(ZipSearches, NextTRunsMostAlongTheDirection) {
  SearchMesh m = fan();
  DequeHalfedge* found = nullptr;
  ASSERT_TRUE(m.zipper.find_next_t(-1, 0, Vec3{0, -1, 0}, found));
  EXPECT_EQ(found->id, m.edge(0, 1));
  ASSERT_TRUE(m.zipper.find_next_t(m.edge(0, 1), 0, Vec3{0, -1, 0}, found));
  EXPECT_NE(found->id, m.edge(0, 1));
}

TEST(ZipSearches, OnlyOpenCandidatesAboveMinusOne) {
  // A candidate running exactly along the direction of find_next_h scores -1: none.
  SearchMesh lone({{0, 0, 0}, {0, -1, 0}, {-1, 0, 0}}, {{0, 1, 2}});
  DequeHalfedge* found = nullptr;
  EXPECT_FALSE(lone.zipper.find_next_h(-1, 0, Vec3{1, 0, 0}, found));
  EXPECT_EQ(found, nullptr);
  EXPECT_FALSE(lone.zipper.find_next_t(-1, 0, Vec3{0, 1, 0}, found));

  // Twinned half-edges are never candidates: into vertex 2 of the strip only 4 -> 2 is open.
  SearchMesh strip({{0, 0, 0}, {1, 0, 0}, {0, 1, 0}, {1, 1, 0}, {0, 2, 0}},
                   {{0, 1, 2}, {1, 3, 2}, {2, 3, 4}});
  for (const Vec3& d : {Vec3{1, 0, 0}, Vec3{0, 1, 0}, Vec3{1, 1, 0}}) {
    ASSERT_TRUE(strip.zipper.find_next_h(-1, 2, d, found));
    EXPECT_EQ(found->id, strip.edge(4, 2));
  }
  EXPECT_FALSE(strip.zipper.find_next_h(strip.edge(4, 2), 2, Vec3{1, 0, 0}, found));
}

TEST(ZipSearches, BridgeEdgeNeedsAnOpenFan) {
  // Open fan at vertex 1 of a strip: its edge to 2 is the bridge, asked either way round.
  SearchMesh strip({{0, 0, 0}, {1, 0, 0}, {0, 1, 0}, {1, 1, 0}, {0, 2, 0}},
                   {{0, 1, 2}, {1, 3, 2}, {2, 3, 4}});
  const DequeVertex* v1 = &strip.mesh.m_vertices[1];
  const DequeVertex* v2 = &strip.mesh.m_vertices[2];
  DequeHalfedge* bridge = strip.zipper.find_bridge_edge(v1, v2);
  ASSERT_NE(bridge, nullptr);
  EXPECT_EQ(bridge->id, strip.edge(1, 2));
  DequeHalfedge* back = strip.zipper.find_bridge_edge(v2, v1);
  ASSERT_NE(back, nullptr);
  EXPECT_EQ(back->id, strip.edge(2, 1));
  // No edge between the two.
  EXPECT_EQ(strip.zipper.find_bridge_edge(v1, &strip.mesh.m_vertices[4]), nullptr);

  // Closed fans give none; a fan that circles without coming back stops.
  DequeMesh closed;
  MeshDoctor doctor;
  doctor.set_mesh(&closed);
  ASSERT_EQ(closed.initialize_from_body(part_source(make_cube(1.0)), doctor, -1), 0);
  DequeHalfedge* e = &closed.m_halfedges[0];
  EXPECT_EQ(doctor.m_edge_zipper.find_bridge_edge(e->origin, e->target_vertex()), nullptr);
  DequeHalfedge* c2 = e->prev->twin;
  c2->prev->twin = c2;  // the walk from e turns on c2 for ever
  EXPECT_EQ(doctor.m_edge_zipper.find_bridge_edge(e->origin, e->target_vertex()), nullptr);
}

}  // namespace
}  // namespace KestGeometryTest

namespace KestGeometryTest {
namespace {

using namespace KestGeometry;

// One triangle with vertex 0 at the origin; its surface is turned into each kind in turn.
TEST(ZipSearches, SurfaceDeviationByKind) {
  struct Case {
    SurfaceType type;
    double expected;
  };
  const Vec3 p{3.0, 0.0, 0.25};
  for (const Case& c : {Case{Plane, 0.25}, Case{Cylinder, 2.0}, Case{Freeform, 0.0}, Case{Sphere, 0.0}}) {
    SCOPED_TRACE(static_cast<int>(c.type));
    DequeMesh mesh;
    MeshDoctor doctor;
    doctor.set_mesh(&mesh);
    ASSERT_EQ(mesh.initialize_from_body(
                  triangle_source({{0, 0, 0}, {1, 0, 0}, {0, 1, 0}}, {{0, 1, 2}}), doctor, -1),
              0);
    BrepSurfaceData& s = mesh.m_surfaces[static_cast<std::size_t>(mesh.m_faces[0].surface)];
    s.type = c.type;
    s.origin = Vec3{0, 0, 0};
    s.axis = Vec3{0, 0, 1};
    s.radius = 1.0;
    const DequeVertex* v = &mesh.m_vertices[0];
    EXPECT_NEAR(doctor.m_edge_zipper.surface_deviation(v, p), c.expected, 1e-12);
    // A deleted half-edge still counts.
    mesh.m_deleted_halfedges.insert(*mesh.m_vertex_outgoing[0].begin());
    EXPECT_NEAR(doctor.m_edge_zipper.surface_deviation(v, p), c.expected, 1e-12);
  }
}

}  // namespace
}  // namespace KestGeometryTest

namespace KestGeometryTest {
namespace {

using namespace KestGeometry;

// A big triangle (0,0,0), (10,0,0), (0,10,0) with normal +z, and a free vertex 3 to be
// projected onto it just inside its first edge (0 -> 1).
TEST(ZipSearches, ProjectIntoFaceJustInsideTheEdge) {
  struct Case {
    Vec3 p;
    bool moved;
  };
  const Case cases[] = {
      {{5, 0.05, 2}, true},     // inside the band: lands on the plane
      {{5, 0, 2}, false},       // on the edge
      {{5, -0.05, 2}, false},   // outside
      {{5, 0.1, 2}, false},     // too far in
      {{10.5, 0.05, 2}, false}, // beyond the far side
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.p.y);
    DequeMesh mesh;
    MeshDoctor doctor;
    doctor.set_mesh(&mesh);
    ASSERT_EQ(mesh.initialize_from_body(triangle_source({{0, 0, 0}, {10, 0, 0}, {0, 10, 0}, c.p},
                                                        {{0, 1, 2}}),
                                        doctor, -1),
              0);
    mesh.m_faces[0].normal = Vec3{0, 0, 1};
    DequeHalfedge* e = &mesh.m_halfedges[0];
    ASSERT_EQ(e->origin->id, 0);
    DequeVertex* v = &mesh.m_vertices[3];
    EXPECT_EQ(doctor.m_edge_zipper.project_into_face(v, e), c.moved);
    EXPECT_DOUBLE_EQ(v->position.z, c.moved ? 0.0 : 2.0);
  }
}

// h runs 0 -> 2 along x (length 2); t is shorter; spike vertices beside the overhang count.
TEST(ZipSearches, SpikeBesideTheLongerEdge) {
  struct Case {
    Vec3 spike;
    bool deleted;
    bool found;
  };
  const Case cases[] = {
      {{0.5, 0.1, 0}, false, true},    // beside the part of h that t does not cover
      {{0.5, 0.1, 0}, true, false},    // deleted
      {{0.5, 1.5, 0}, false, false},   // farther than the length difference
      {{-0.5, 0.1, 0}, false, false},  // before h's origin
      {{1.5, 0.1, 0}, false, false},   // beside t
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::to_string(c.spike.x) + ", " + std::to_string(c.spike.y));
    // h runs (0,0) -> (2,0); t runs back from (2,0) to (1,0) just beside it.
    DequeMesh mesh;
    MeshDoctor doctor;
    doctor.set_mesh(&mesh);
    ASSERT_EQ(mesh.initialize_from_body(
                  triangle_source({{0, 0, 0}, {2, 0, 0}, {1, -1, 0}, {2, 0.001, 0},
                                   {1, 0.001, 0}, c.spike},
                                  {{0, 1, 2}, {3, 4, 5}}),
                  doctor, -1),
              0);
    EdgeZipper& z = doctor.m_edge_zipper;
    z.m_spike_vertices = {5};  // the apex of t's triangle
    if (c.deleted) mesh.m_deleted_vertices.insert(5);
    const DequeHalfedge* h = &mesh.m_halfedges[0];  // 0 -> 1, length 2
    const DequeHalfedge* t = &mesh.m_halfedges[3];  // 3 -> 4, length 1
    ASSERT_EQ(h->origin->id, 0);
    ASSERT_EQ(t->origin->id, 3);
    EXPECT_EQ(z.spike_beside_longer_edge(h, t), c.found);
  }
}

}  // namespace
}  // namespace KestGeometryTest
