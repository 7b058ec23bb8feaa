#include <gtest/gtest.h>

#include <set>
#include <utility>
#include <vector>

#include "KestGeometry/src/DequeMesh/DequeMesh.h"
#include "KestGeometry/tests/support/MeshChecks.h"
#include "KestGeometry/tests/support/PartitionFixtures.h"

namespace {

using namespace KestGeometry;
using namespace KestGeometryTest;

// The half-edge from the vertex at `from` to the vertex at `to`, on a face of `surface`.
DequeHalfedge* edge_between(DequeMesh& mesh, const Vec3& from, const Vec3& to, int surface) {
  for (DequeHalfedge& h : mesh.m_halfedges) {
    if (mesh.is_halfedge_deleted(&h) || h.face == nullptr || h.face->surface != surface) continue;
    if (h.origin->position == from && h.next->origin->position == to) return &h;
  }
  return nullptr;
}

TEST(FacePartitionEdgeSplit, MidpointSplit) {
  for (int state : {0, 1}) {
    SCOPED_TRACE(state);
    DequeMesh mesh;
    build_holed_mesh(make_holed_plate(4, 4, 1, {}), mesh, state);
    DequeHalfedge* h = mesh.m_faces[0].first;  // (0, 0, 1) -> (4, 0, 1)
    DequeHalfedge* t = h->twin;
    DequeVertex* end = h->next->origin;
    const int h_loop = loop_size(h);
    const int t_loop = loop_size(t);
    DequeVertex* v = mesh.add_vertex(2, 0, 1);
    mesh.insert_vertex_on_edge(h, v);

    EXPECT_EQ(h->next->origin, v);
    EXPECT_EQ(t->next->origin, v);
    EXPECT_EQ(v->halfedge, h->next);
    EXPECT_EQ(h->next->next->origin, end);
    EXPECT_EQ(h->twin, t->next);
    EXPECT_EQ(t->twin, h->next);
    EXPECT_EQ(loop_size(h), h_loop + 1);
    EXPECT_EQ(loop_size(t), t_loop + 1);
    EXPECT_EQ(describe(check_deque_mesh(mesh)), "");
    // The outgoing lists are kept only up to state 0.
    if (state > 0) {
      EXPECT_TRUE(mesh.m_vertex_outgoing.empty());
      continue;
    }
    ASSERT_GT(mesh.m_vertex_outgoing.size(), static_cast<std::size_t>(v->id));
    EXPECT_EQ(mesh.m_vertex_outgoing[static_cast<std::size_t>(v->id)],
              (std::set<int>{h->next->id, t->next->id}));
  }
}

// An open edge splits on its own side only.
TEST(FacePartitionEdgeSplit, OpenEdge) {
  DequeMesh mesh;
  build_holed_mesh(make_flat_face({{0, 0}, {4, 0}, {4, 4}, {0, 4}}), mesh);
  DequeHalfedge* h = mesh.m_faces[0].first;
  DequeVertex* v = mesh.add_vertex(1, 0, 0);
  mesh.insert_vertex_on_edge(h, v);
  EXPECT_EQ(h->next->origin, v);
  EXPECT_EQ(h->twin, nullptr);
  EXPECT_EQ(h->next->twin, nullptr);
  EXPECT_EQ(loop_size(h), 5);
  EXPECT_EQ(describe(check_deque_mesh(mesh, {false, true})), "");
}

// A tetrahedron whose bottom face A, C, B is a sliver: C lies `lift` off the edge AB.
// Splitting AB at a new vertex on C's position zips the sliver away when the vertex lies
// off the edge line; within 1e-5 of the line it is taken as on the edge.
TEST(FacePartitionEdgeSplit, SliverCornerIsZippedAway) {
  struct Case {
    double lift;
    bool zipped;
  };
  for (const Case& c : {Case{0.001, true}, Case{0.000005, false}}) {
    SCOPED_TRACE(c.lift);
    const Vec3 a(0, 0, 0), b(1, 0, 0), corner(0.5, c.lift, 0), d(0.5, 0.3, 1);
    DequeMesh mesh;
    build_holed_mesh(
        make_polyhedron({a, b, corner, d}, {{0, 2, 1}, {0, 1, 3}, {1, 2, 3}, {2, 0, 3}}), mesh);
    DequeHalfedge* h = edge_between(mesh, b, a, 0);
    ASSERT_NE(h, nullptr);
    DequeVertex* v = mesh.add_vertex(corner.x, corner.y, corner.z);
    mesh.insert_vertex_on_edge(h, v);
    EXPECT_EQ(mesh.is_face_id_deleted(0), c.zipped);
    EXPECT_EQ(mesh.is_vertex_id_deleted(2), c.zipped);
    EXPECT_EQ(describe(check_deque_mesh(mesh)), "");
    // The other side of AB gains the vertex as a fourth corner.
    EXPECT_EQ(loop_size(mesh.m_faces[1].first), 4);
  }
}

// Box A with box B on top of it and box C beside it: the top right edge of A lies on B's
// bottom face and on C's left side. Its copies running against it are B's and C's (on C's
// top, across C's side). Splitting it splits both copies, each at a vertex of its own, and
// relates the halves again.
TEST(FacePartitionEdgeSplit, CopiesOnTouchingBodies) {
  HoledSolid solid = make_holed_plate(1, 1, 1, {});
  append_solid(solid, make_holed_plate(1, 1, 1, {}), Vec3(0, 0, 1));  // faces 6..11
  append_solid(solid, make_holed_plate(1, 1, 1, {}), Vec3(1, 0, 0));  // faces 12..17
  DequeMesh mesh;
  build_holed_mesh(solid, mesh);
  ASSERT_EQ(relate_coincident_faces(mesh, 0, 7), 4);   // A's top, B's bottom
  ASSERT_EQ(relate_coincident_faces(mesh, 3, 17), 4);  // A's side x = 1, C's side x = 1
  DequeHalfedge* h = edge_between(mesh, {1, 0, 1}, {1, 1, 1}, 0);
  ASSERT_NE(h, nullptr);
  ASSERT_EQ(h->related.size(), 1u);
  ASSERT_EQ(h->twin->related.size(), 1u);

  EXPECT_EQ(mesh.partner_face_indices(*h), (std::set<int>{7, 17}));
  const std::set<int> copies = mesh.partner_halfedge_ids(*h);
  ASSERT_EQ(copies.size(), 2u);
  for (int id : copies) {
    const DequeHalfedge& e = mesh.m_halfedges[static_cast<std::size_t>(id)];
    EXPECT_TRUE(e.face->id == 7 || e.face->id == 12) << id;  // B's bottom, C's top
    EXPECT_EQ(e.origin->position, Vec3(1, 1, 1)) << id;      // running against h
  }
  EXPECT_TRUE(mesh.partner_halfedge_ids(*mesh.m_faces[1].first).empty());

  const std::size_t vertices = mesh.m_vertices.size();
  const std::size_t halfedges = mesh.m_halfedges.size();
  DequeVertex* v = mesh.add_vertex(1, 0.5, 1);
  mesh.insert_vertex_on_edge(h, v);
  EXPECT_EQ(mesh.m_vertices.size(), vertices + 3);
  EXPECT_EQ(mesh.m_halfedges.size(), halfedges + 6);
  EXPECT_EQ(describe(check_deque_mesh(mesh)), "");
  // Every half of the split edges is related to the coincident half running the other way.
  int related_halves = 0;
  for (const DequeHalfedge& e : mesh.m_halfedges) {
    const Vec3 p = e.origin->position;
    const Vec3 q = e.next->origin->position;
    if (e.face->partner < 0 || !(p == Vec3(1, 0.5, 1) || q == Vec3(1, 0.5, 1))) continue;
    ASSERT_EQ(e.related.size(), 1u) << e.id;
    const DequeHalfedge& r = mesh.m_halfedges[static_cast<std::size_t>(*e.related.begin())];
    EXPECT_EQ(r.origin->position, q) << e.id;
    EXPECT_EQ(r.next->origin->position, p) << e.id;
    EXPECT_NE(r.origin, e.next->origin) << e.id;  // each body has its own vertex
    ++related_halves;
  }
  EXPECT_EQ(related_halves, 8);  // A's two sides and their partners, two halves each
}

TEST(FacePartitionEdgeSplit, RelatedPairsAreRepairedOnce) {
  HoledSolid solid = make_flat_face({{0, 0}, {4, 0}, {4, 4}, {0, 4}});
  append_solid(solid, make_flat_face({{0, 0}, {0, 4}, {4, 4}, {4, 0}}));
  DequeMesh mesh;
  build_holed_mesh(solid, mesh);
  relate_coincident_faces(mesh, 0, 1);
  DequeHalfedge* h = mesh.m_faces[0].first;
  DequeHalfedge* r = &mesh.m_halfedges[static_cast<std::size_t>(*h->related.begin())];
  mesh.split_edge_at_vertex(h, mesh.add_vertex(1, 0, 0));
  mesh.split_edge_at_vertex(r, mesh.add_vertex(1, 0, 0));
  std::set<std::pair<int, int>> done;
  mesh.repair_related_after_split(h, done);
  EXPECT_EQ(h->related, std::set<int>{r->next->id});
  EXPECT_EQ(h->next->related, std::set<int>{r->id});
  EXPECT_EQ(done.size(), 2u);
  // A second pass with the same pair set changes nothing.
  mesh.repair_related_after_split(r, done);
  mesh.repair_related_after_split(h, done);
  EXPECT_EQ(r->related, std::set<int>{h->next->id});
  EXPECT_EQ(r->next->related, std::set<int>{h->id});
  EXPECT_EQ(describe(check_deque_mesh(mesh, {false, true})), "");
}

}  // namespace
