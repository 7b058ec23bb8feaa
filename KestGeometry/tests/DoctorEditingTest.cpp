// The doctor's editing operations: half-edge removal with the zipper's bookkeeping, edge
// collapse onto a keeper vertex, and the vertex queries its engines ask.

#include <gtest/gtest.h>

#include <cmath>
#include <set>
#include <string>
#include <vector>

#include "KestGeometry/src/DequeMesh/DequeMesh.h"
#include "KestGeometry/src/Repairing/MeshDoctor.h"
#include "KestGeometry/tests/support/MeshChecks.h"
#include "KestGeometry/tests/support/PartMeshFixtures.h"

namespace KestGeometryTest {
namespace {

using namespace KestGeometry;

struct LiveCounts {
  int faces = 0;
  int halfedges = 0;
  int vertices = 0;
};

LiveCounts live_counts(const DequeMesh& mesh) {
  LiveCounts c;
  c.faces = static_cast<int>(mesh.m_faces.size() - mesh.m_deleted_faces.size());
  c.halfedges = static_cast<int>(mesh.m_halfedges.size() - mesh.m_deleted_halfedges.size());
  c.vertices = static_cast<int>(mesh.m_vertices.size() - mesh.m_deleted_vertices.size());
  return c;
}

// A part mesh built from source triangles, with its doctor pointed at it.
struct DoctoredMesh {
  DequeMesh mesh;
  MeshDoctor doctor;

  explicit DoctoredMesh(const PartSourceMesh& source) {
    doctor.set_mesh(&mesh);
    EXPECT_EQ(mesh.initialize_from_body(source, doctor, -1), 0);
    doctor.set_mesh(&mesh);
  }
};

// Every live half-edge with a twin is the twin of its twin, and its twin is live.
void expect_mutual_twins(const DequeMesh& mesh) {
  for (const DequeHalfedge& h : mesh.m_halfedges) {
    if (mesh.is_halfedge_deleted(&h) || h.twin == nullptr) continue;
    EXPECT_EQ(h.twin->twin, &h) << "half-edge " << h.id;
    EXPECT_FALSE(mesh.is_halfedge_deleted(h.twin)) << "half-edge " << h.id;
  }
}

// No live half-edge starts or ends at a deleted vertex.
void expect_no_dead_origins(const DequeMesh& mesh) {
  for (const DequeHalfedge& h : mesh.m_halfedges) {
    if (mesh.is_halfedge_deleted(&h)) continue;
    EXPECT_FALSE(mesh.is_vertex_id_deleted(h.origin->id)) << "half-edge " << h.id;
  }
}

// An edge of two triangles on a closed cube, collapsed onto either end.
TEST(DoctorEditing, MergeBetweenTwoTrianglesRemovesTwoFacesSixHalfedgesOneVertex) {
  for (const bool keep_origin : {true, false}) {
    SCOPED_TRACE(keep_origin ? "keeper at the origin" : "keeper at the end");
    DoctoredMesh m(part_source(make_cube(1.0)));
    DequeHalfedge* h = &m.mesh.m_halfedges[0];
    ASSERT_NE(h->twin, nullptr);
    const int origin = h->origin->id;
    const int end = h->target_vertex()->id;
    const int keeper_id = keep_origin ? origin : end;
    const int leaving_id = keep_origin ? end : origin;
    const LiveCounts before = live_counts(m.mesh);

    int keeper = keeper_id;
    EXPECT_TRUE(m.doctor.merge_edge_into_keeper(h, keeper));

    const LiveCounts after = live_counts(m.mesh);
    EXPECT_EQ(before.faces - after.faces, 2);
    EXPECT_EQ(before.halfedges - after.halfedges, 6);
    EXPECT_EQ(before.vertices - after.vertices, 1);
    EXPECT_TRUE(m.mesh.is_vertex_id_deleted(leaving_id));
    EXPECT_FALSE(m.mesh.is_vertex_id_deleted(keeper_id));
    expect_mutual_twins(m.mesh);
    expect_no_dead_origins(m.mesh);
    EXPECT_TRUE(check_deque_mesh(m.mesh).empty());
    EXPECT_TRUE(m.doctor.m_edge_zipper.m_open_edges.empty());
    // The keeper lists what left the removed vertex, and leaves from a live half-edge.
    const DequeVertex& kept = m.mesh.m_vertices[static_cast<std::size_t>(keeper_id)];
    EXPECT_TRUE(m.mesh.is_live(kept.halfedge));
    EXPECT_EQ(kept.halfedge->origin, &kept);
    EXPECT_TRUE(m.mesh.m_vertex_outgoing[static_cast<std::size_t>(leaving_id)].empty());
  }
}

// Three triangles in a row; the middle one's far edge is open, so collapsing the edge it
// shares with the first leaves the third triangle's edge without twin.
TEST(DoctorEditing, MergeNextToAnOpenEdgeOpensTheLoneTwin) {
  const std::vector<Vec3> points = {{0, 0, 0}, {1, 0, 0}, {0, 1, 0}, {1, 1, 0}, {2, 0, 0}};
  DoctoredMesh m(triangle_source(points, {{0, 1, 2}, {1, 3, 2}, {1, 4, 3}}));
  DequeHalfedge* shared = nullptr;  // 1 -> 2 in the first triangle
  DequeHalfedge* lone = nullptr;    // 3 -> 1 in the third triangle
  for (DequeHalfedge& h : m.mesh.m_halfedges) {
    const int a = h.origin->id;
    const int b = h.target_vertex()->id;
    if (a == 1 && b == 2) shared = &h;
    if (a == 3 && b == 1) lone = &h;
  }
  ASSERT_NE(shared, nullptr);
  ASSERT_NE(lone, nullptr);
  ASSERT_NE(lone->twin, nullptr);
  ASSERT_EQ(m.doctor.m_edge_zipper.m_open_edges.count(lone->id), 0u);

  int keeper = 1;
  EXPECT_TRUE(m.doctor.merge_edge_into_keeper(shared, keeper));
  EXPECT_EQ(lone->twin, nullptr);
  EXPECT_EQ(m.doctor.m_edge_zipper.m_open_edges.count(lone->id), 1u);
  EXPECT_TRUE(m.mesh.is_vertex_id_deleted(2));
  expect_mutual_twins(m.mesh);
  expect_no_dead_origins(m.mesh);
  // The removed triangles' half-edges are no open edges any more.
  for (int id : m.doctor.m_edge_zipper.m_open_edges) {
    EXPECT_FALSE(m.mesh.is_halfedge_id_deleted(id) && id != shared->id) << id;
  }
}

// Between two quadrilaterals the faces stay, each closed over the gap as a triangle.
TEST(DoctorEditing, MergeBetweenTwoQuadsKeepsBothFacesAsTriangles) {
  DequeMesh mesh;
  build_deque_mesh(make_cube(1.0, FaceStyle::Polygons), mesh);
  mesh.m_state = 0;
  mesh.m_vertex_outgoing.assign(mesh.m_vertices.size(), {});
  for (const DequeHalfedge& h : mesh.m_halfedges) {
    mesh.m_vertex_outgoing[static_cast<std::size_t>(h.origin->id)].insert(h.id);
  }
  MeshDoctor doctor;
  doctor.set_mesh(&mesh);
  DequeHalfedge* h = &mesh.m_halfedges[0];
  DequeFace* left = h->face;
  DequeFace* right = h->twin->face;
  const LiveCounts before = live_counts(mesh);
  int keeper = h->origin->id;
  EXPECT_TRUE(doctor.merge_edge_into_keeper(h, keeper));
  const LiveCounts after = live_counts(mesh);
  EXPECT_EQ(after.faces, before.faces);
  EXPECT_EQ(before.halfedges - after.halfedges, 2);
  EXPECT_EQ(before.vertices - after.vertices, 1);
  for (DequeFace* f : {left, right}) {
    ASSERT_TRUE(mesh.is_live(f->first)) << "face " << f->id;
    EXPECT_EQ(f->first->next->next->next, f->first) << "face " << f->id;
    EXPECT_EQ(f->first->prev->prev->prev, f->first) << "face " << f->id;
  }
  expect_mutual_twins(mesh);
  expect_no_dead_origins(mesh);
  EXPECT_TRUE(check_deque_mesh(mesh).empty());
}

TEST(DoctorEditing, KeeperOffTheEdgeChangesNothing) {
  DoctoredMesh m(part_source(make_cube(1.0)));
  DequeHalfedge* h = &m.mesh.m_halfedges[0];
  int keeper = -1;
  for (const DequeVertex& v : m.mesh.m_vertices) {
    if (&v != h->origin && &v != h->target_vertex()) keeper = v.id;
  }
  const LiveCounts before = live_counts(m.mesh);
  testing::internal::CaptureStdout();
  EXPECT_TRUE(m.doctor.merge_edge_into_keeper(h, keeper));
  const std::string out = testing::internal::GetCapturedStdout();
  EXPECT_EQ(out, " WHAT?? keeper " + std::to_string(keeper) + " is no endpoint of edge 0\n");
  const LiveCounts after = live_counts(m.mesh);
  EXPECT_EQ(after.faces, before.faces);
  EXPECT_EQ(after.halfedges, before.halfedges);
  EXPECT_EQ(after.vertices, before.vertices);
}

// Removal keeps the zipper's sets while the mesh is being built or repaired (state 0) and
// leaves them alone from state 1 on.
TEST(DoctorEditing, RemoveHalfedgeUpdatesTheZipperOnlyBeforeState1) {
  struct Case {
    int state;
    bool sets_updated;
  };
  for (const Case c : {Case{0, true}, Case{-1, true}, Case{1, false}, Case{2, false}}) {
    SCOPED_TRACE(c.state);
    const std::vector<Vec3> points = {{0, 0, 0}, {1, 0, 0}, {0, 1, 0}};
    DoctoredMesh m(triangle_source(points, {{0, 1, 2}}));
    EXPECT_EQ(m.doctor.m_edge_zipper.m_open_edges, (std::set<int>{0, 1, 2}));
    EXPECT_EQ(m.doctor.m_edge_zipper.m_open_vertices, (std::set<int>{0, 1, 2}));
    m.mesh.m_state = c.state;
    DequeHalfedge* h = &m.mesh.m_halfedges[0];
    const int origin = h->origin->id;
    m.doctor.remove_halfedge(h);
    EXPECT_TRUE(m.mesh.is_halfedge_id_deleted(0));
    EXPECT_EQ(m.doctor.m_edge_zipper.m_open_edges.count(0), c.sets_updated ? 0u : 1u);
    EXPECT_EQ(m.doctor.m_edge_zipper.m_open_vertices.count(origin), c.sets_updated ? 0u : 1u);
    EXPECT_EQ(m.doctor.m_edge_zipper.m_open_edges.size(), c.sets_updated ? 2u : 3u);
    EXPECT_EQ(m.doctor.m_edge_zipper.m_open_vertices.size(), c.sets_updated ? 2u : 3u);
  }
}

// A vertex that still has outgoing half-edges stays an open vertex.
TEST(DoctorEditing, RemoveHalfedgeKeepsAVertexThatStillHasEdges) {
  const std::vector<Vec3> points = {{0, 0, 0}, {1, 0, 0}, {0, 1, 0}, {1, 1, 0}};
  DoctoredMesh m(triangle_source(points, {{0, 1, 2}, {1, 3, 2}}));
  DequeHalfedge* h = nullptr;  // an open half-edge leaving vertex 1
  for (int id : m.doctor.m_edge_zipper.m_open_edges) {
    if (m.mesh.m_halfedges[static_cast<std::size_t>(id)].origin->id == 1) {
      h = &m.mesh.m_halfedges[static_cast<std::size_t>(id)];
    }
  }
  ASSERT_NE(h, nullptr);
  m.doctor.remove_halfedge(h);
  EXPECT_EQ(m.doctor.m_edge_zipper.m_open_edges.count(h->id), 0u);
  EXPECT_EQ(m.doctor.m_edge_zipper.m_open_vertices.count(1), 1u);
}

TEST(DoctorEditing, VertexQueries) {
  DoctoredMesh m(part_source(make_cube(2.0)));
  const int corner = 0;
  // Three sides meet at a cube corner; a deleted half-edge still counts.
  EXPECT_EQ(m.doctor.vertex_surface_count(corner), 3);
  EXPECT_DOUBLE_EQ(m.doctor.shortest_edge_at_vertex(corner), 2.0);
  const std::set<int> outgoing = m.mesh.m_vertex_outgoing[corner];
  ASSERT_FALSE(outgoing.empty());
  for (int id : outgoing) m.mesh.m_deleted_halfedges.insert(id);
  EXPECT_EQ(m.doctor.vertex_surface_count(corner), 3);
  EXPECT_DOUBLE_EQ(m.doctor.shortest_edge_at_vertex(corner), 1000.0);
  // Ids that name no vertex.
  for (const int id : {-1, 1000}) {
    EXPECT_EQ(m.doctor.vertex_surface_count(id), 0);
    EXPECT_DOUBLE_EQ(m.doctor.shortest_edge_at_vertex(id), 1000.0);
  }
}

}  // namespace
}  // namespace KestGeometryTest
