/*
 * Checks how half-edges, faces and vertices are taken out of a DequeMesh, moved, merged and
 * collapsed. Removal records an id in a deleted set and leaves the element and its links in place,
 * so the tests can still walk from a removed half-edge. The mesh state decides how a vertex finds
 * its next outgoing half-edge: from m_vertex_outgoing in states -1 and 0, by walking twin links in
 * state 1. The tests record rings before an operation rewires them. The collapse tests then chain
 * these operations in the order they need: mark, move the ring, unlink.
 */
#include <gtest/gtest.h>

#include <functional>
#include <ostream>
#include <set>
#include <string>
#include <vector>

#include "KestGeometry/src/DequeMesh/DequeMesh.h"
#include "KestGeometry/tests/support/KernelFixtures.h"
#include "KestGeometry/tests/support/MeshChecks.h"
#include "KestGeometry/tests/support/TestMeshes.h"

namespace {

using namespace KestGeometry;
using namespace KestGeometryTest;

// Outgoing half-edges of a vertex in prev-twin order from its `halfedge`.
std::vector<DequeHalfedge*> prev_twin_ring(const DequeVertex& v) {
  // Needs a non-null `halfedge` and a twin on every prev it passes. h.prev ends at the vertex, so
  // its twin starts there again. The cap of 1000 ends a ring that cycles without coming back to
  // its start.
  std::vector<DequeHalfedge*> ring;
  DequeHalfedge* h = v.halfedge;
  do {
    ring.push_back(h);
    h = h->prev->twin;
  } while (h != v.halfedge && ring.size() < 1000);
  return ring;
}

// The twin-next candidates after h: h.twin.next, its twin.next, ... until h comes back.
std::vector<DequeHalfedge*> twin_next_after(DequeHalfedge* h) {
  // Turns the other way from prev_twin_ring, as h.prev.twin.twin.next is h again. For a ring of
  // four starting at h, the result is ring[3], ring[2], ring[1]. h itself is left out.
  std::vector<DequeHalfedge*> ring;
  for (DequeHalfedge* c = h->twin->next; c != h && ring.size() < 1000; c = c->twin->next) {
    ring.push_back(c);
  }
  return ring;
}

// The state goes in as the third build option. Tests that look at m_vertex_outgoing pass 0, those
// that rely on the ring walk pass 1. Vertex 4, the apex in the tests below, has four outgoing
// half-edges.
DequeMesh octahedron(int state) {
  DequeMesh mesh;
  build_loop_mesh(to_loop_solid(make_octahedron()), mesh, {0, 0, state, true});
  return mesh;
}

// ---------------------------------------------------------------------------------------
// Half-edge removal and outgoing half-edges

TEST(HalfedgeRemoval, OutgoingListsReseatTheOrigin) {
  // Both states take the replacement from m_vertex_outgoing, so they must give the same results.
  for (int state : {-1, 0}) {
    SCOPED_TRACE(state);
    DequeMesh mesh;
    build_loop_mesh(to_loop_solid(make_tetrahedron()), mesh, {0, 0, state, true});
    DequeVertex& v = vertex(mesh, 0);
    // A copy, because remove_halfedge erases from the list itself. The set is ordered, so ids[0] <
    // ids[1] < ids[2], which the choice of the smallest live id below depends on.
    const std::set<int> listed = mesh.m_vertex_outgoing[0];
    ASSERT_EQ(listed.size(), 3u);
    std::vector<int> ids(listed.begin(), listed.end());

    // Not the outgoing half-edge: only the list changes.
    DequeHalfedge* other = &halfedge(mesh, ids[2]);
    ASSERT_NE(v.halfedge, other);
    DequeHalfedge* kept = v.halfedge;
    mesh.remove_halfedge(other);
    EXPECT_TRUE(mesh.is_halfedge_deleted(other));
    EXPECT_EQ(mesh.m_vertex_outgoing[0].count(ids[2]), 0u);
    EXPECT_EQ(v.halfedge, kept);

    // The outgoing half-edge: the smallest live id left in the list takes over; a deleted
    // one, and a live one that was moved to another vertex, are passed over.
    v.halfedge = &halfedge(mesh, ids[0]);
    // ids[1] is marked directly and so stays in the list as a stale entry, while ids[2], removed
    // above, is brought back to life and listed again. It becomes the one valid successor.
    mesh.m_deleted_halfedges.insert(ids[1]);
    mesh.m_vertex_outgoing[0].insert(ids[2]);
    mesh.m_deleted_halfedges.erase(ids[2]);
    int moved = -1;
    for (const DequeHalfedge& h : mesh.m_halfedges) {
      // The id must be below ids[2]: a lookup that ignored the origin would then meet this
      // half-edge first and hand the vertex one that starts elsewhere.
      if (h.origin != &v && h.id < ids[2] && !mesh.is_halfedge_deleted(&h)) {
        moved = h.id;
        break;
      }
    }
    ASSERT_GE(moved, 0);
    // The list now holds ids[0], the deleted ids[1], the foreign `moved` and ids[2]. Removing
    // ids[0] has to skip two entries before it reaches ids[2].
    mesh.m_vertex_outgoing[0].insert(moved);
    mesh.remove_halfedge(v.halfedge);
    EXPECT_EQ(v.halfedge, &halfedge(mesh, ids[2]));
    EXPECT_FALSE(mesh.is_vertex_id_deleted(0));

    // The last live one: the vertex goes.
    mesh.remove_halfedge(v.halfedge);
    EXPECT_TRUE(mesh.is_vertex_id_deleted(0));
  }
}

TEST(HalfedgeRemoval, OriginWithoutOutgoingListIsOnlyMarked) {
  DequeMesh mesh;
  build_loop_mesh(to_loop_solid(make_tetrahedron()), mesh, {0, 0, 0, true});
  mesh.m_vertex_outgoing.resize(2);  // vertices 2 and 3 have no list
  DequeHalfedge* h = vertex(mesh, 3).halfedge;
  // Vertex 3 lies past the end of the lists. The removal neither grows them nor falls back to the
  // ring walk, so the vertex stays live and keeps pointing at the deleted half-edge.
  mesh.remove_halfedge(h);
  EXPECT_TRUE(mesh.is_halfedge_deleted(h));
  EXPECT_EQ(vertex(mesh, 3).halfedge, h);
  EXPECT_FALSE(mesh.is_vertex_id_deleted(3));
  EXPECT_EQ(mesh.m_vertex_outgoing.size(), 2u);
}

TEST(HalfedgeRemoval, RingWalkReseatsAndUnlinks) {
  DequeMesh mesh = octahedron(1);
  DequeVertex& apex = vertex(mesh, 4);
  std::vector<DequeHalfedge*> ring = prev_twin_ring(apex);
  ASSERT_EQ(ring.size(), 4u);
  DequeHalfedge* h = ring[0];
  DequeHalfedge& related = halfedge(mesh, 20);
  // 999 names no half-edge of this mesh and has to be passed over. Half-edge 20 points back at h
  // and also at 21, so that just the one link to h may disappear.
  h->related = {20, 999};
  related.related = {h->id, 21};
  apex.partners = {0};
  vertex(mesh, 0).partners = {4};

  mesh.remove_halfedge(h);
  EXPECT_TRUE(mesh.is_halfedge_deleted(h));
  EXPECT_EQ(related.related, (std::set<int>{21}));
  // The removed side keeps its own set. The link is cut on the surviving side, where it would
  // otherwise name a deleted half-edge.
  EXPECT_EQ(h->related, (std::set<int>{20, 999}));
  EXPECT_EQ(apex.halfedge, h->twin->next);  // the next live one of the twin-next ring

  // Removing the rest: the vertex goes with its partner links.
  for (DequeHalfedge* e : twin_next_after(h)) mesh.remove_halfedge(e);
  EXPECT_TRUE(mesh.is_vertex_id_deleted(4));
  EXPECT_TRUE(vertex(mesh, 0).partners.empty());
  EXPECT_EQ(apex.partners, (std::set<int>{0}));
}

// Pins the limit of the ring walk. The centre has 205 outgoing half-edges: h and 204 candidates.
// With 201 leading ones deleted, candidates[201] is still reached. With 202 deleted the walk
// stops, although candidates[202] and candidates[203] are live.
TEST(HalfedgeRemoval, ReseatGivesUpAfterTwoHundredOneDeletedCandidates) {
  struct Case {
    int deleted;  // leading candidates marked deleted
    bool reseated;
  };
  for (const Case& c : {Case{200, true}, Case{201, true}, Case{202, false}}) {
    DequeMesh mesh;
    build_loop_mesh(make_vertex_fan(std::vector<double>(205, 1.0)), mesh, {0, 0, 1, true});
    DequeVertex& centre = vertex(mesh, 0);
    DequeHalfedge* h = centre.halfedge;
    const std::vector<DequeHalfedge*> candidates = twin_next_after(h);
    ASSERT_EQ(candidates.size(), 204u);
    for (int i = 0; i < c.deleted; ++i) mesh.m_deleted_halfedges.insert(candidates[i]->id);
    mesh.remove_halfedge(h);
    if (c.reseated) {
      // Counting from 0, the first live candidate has the index that equals the number of deleted
      // ones.
      EXPECT_EQ(centre.halfedge, candidates[static_cast<std::size_t>(c.deleted)]) << c.deleted;
    } else {
      EXPECT_EQ(centre.halfedge, h) << c.deleted;
    }
    // Giving up isn't the same as finding the ring empty: the vertex stays live in all three
    // cases, even when it keeps a deleted half-edge.
    EXPECT_FALSE(mesh.is_vertex_id_deleted(0));
  }
}

TEST(HalfedgeRemoval, ReseatLeavesBrokenRingsAlone) {
  struct Case {
    std::string name;
    // Gets the apex's outgoing half-edge and spoils its ring before the reseat.
    std::function<void(DequeMesh&, DequeHalfedge*)> damage;
  };
  const Case cases[] = {
      {"another origin",
       [](DequeMesh& m, DequeHalfedge* h) {
         // The first candidate has to be deleted, otherwise the walk would accept it and never
         // reach the second one, which now starts at vertex 5.
         m.m_deleted_halfedges.insert(h->twin->next->id);
         h->twin->next->twin->next->origin = &vertex(m, 5);
       }},
      {"missing twin",
       [](DequeMesh& m, DequeHalfedge* h) {
         // The id is recorded while the links are whole. With this candidate deleted the walk has
         // to step over its twin, which the next line takes away.
         m.m_deleted_halfedges.insert(h->twin->next->id);
         h->twin->next->twin = nullptr;
       }},
      {"no twin at all", [](DequeMesh&, DequeHalfedge* h) { h->twin = nullptr; }},
      {"deleted vertex", [](DequeMesh& m, DequeHalfedge*) { m.m_deleted_vertices.insert(4); }},
  };
  for (const Case& c : cases) {
    DequeMesh mesh = octahedron(1);
    DequeHalfedge* h = vertex(mesh, 4).halfedge;
    c.damage(mesh, h);
    const bool was_deleted = mesh.is_vertex_id_deleted(4);
    // reseat_outgoing_halfedge is called directly here, so the mark that remove_halfedge would
    // have set is made by hand.
    mesh.m_deleted_halfedges.insert(h->id);
    mesh.reseat_outgoing_halfedge(h);
    EXPECT_EQ(vertex(mesh, 4).halfedge, h) << c.name;
    // A broken ring doesn't prove that no live half-edge is left, so the vertex must not be
    // deleted on that ground. The flag is true in the last case, where the damage itself set it.
    EXPECT_EQ(mesh.is_vertex_id_deleted(4), was_deleted) << c.name;
  }
  // Not the vertex's outgoing half-edge: nothing to do.
  DequeMesh mesh = octahedron(1);
  DequeHalfedge* kept = vertex(mesh, 4).halfedge;
  // The argument is another half-edge of the same ring, while the apex holds a live one of its
  // own.
  mesh.reseat_outgoing_halfedge(kept->prev->twin);
  EXPECT_EQ(vertex(mesh, 4).halfedge, kept);
}

TEST(HalfedgeRemoval, DropUnlinksWithoutReseating) {
  DequeMesh mesh = octahedron(1);
  DequeHalfedge* h = vertex(mesh, 4).halfedge;
  h->related = {3};
  halfedge(mesh, 3).related = {h->id};
  // Cuts the relation in half-edge 3 as remove_halfedge does, but the vertex goes on pointing at a
  // deleted half-edge. Whoever drops a half-edge this way has to give the vertex another one.
  mesh.drop_halfedge(h);
  EXPECT_TRUE(mesh.is_halfedge_deleted(h));
  EXPECT_TRUE(halfedge(mesh, 3).related.empty());
  EXPECT_EQ(h->related, (std::set<int>{3}));
  EXPECT_EQ(vertex(mesh, 4).halfedge, h);
}

// Pins the order of the lookup: the half-edge itself, then the previous twin, then the one two
// steps across the twin. In the row "none left" ring[3] is still live and the vertex goes all the
// same, so that position isn't consulted.
TEST(HalfedgeRemoval, RepairOutgoingHalfedge) {
  // h = ring[0] of the apex; h.prev.twin = ring[1]; h.twin.next.twin.next = ring[2].
  struct Case {
    std::string name;
    std::vector<int> deleted_ring;  // ring positions marked deleted
    bool vertex_deleted_before;
    int expected;  // ring position of the result; -1: the vertex is deleted
  };
  const Case cases[] = {
      {"outgoing live", {1, 2, 3}, false, 0},         {"previous twin", {0}, false, 1},
      {"across the twin", {0, 1}, false, 2},          {"none left", {0, 1, 2}, false, -1},
      {"vertex already deleted", {0, 1, 2}, true, 0},
  };
  for (const Case& c : cases) {
    DequeMesh mesh = octahedron(1);
    DequeVertex& apex = vertex(mesh, 4);
    const std::vector<DequeHalfedge*> ring = prev_twin_ring(apex);
    for (int i : c.deleted_ring)
      mesh.m_deleted_halfedges.insert(ring[static_cast<std::size_t>(i)]->id);
    // For a vertex that is deleted already, the repair changes neither its half-edge nor its mark,
    // although ring[0] is deleted too.
    if (c.vertex_deleted_before) mesh.m_deleted_vertices.insert(4);
    mesh.repair_outgoing_halfedge(ring[0]);
    if (c.expected < 0) {
      EXPECT_TRUE(mesh.is_vertex_id_deleted(4)) << c.name;
    } else {
      EXPECT_EQ(apex.halfedge, ring[static_cast<std::size_t>(c.expected)]) << c.name;
      EXPECT_EQ(mesh.is_vertex_id_deleted(4), c.vertex_deleted_before) << c.name;
    }
  }
}

TEST(HalfedgeRemoval, DeletedIdsAndOrphanFaces) {
  DequeMesh mesh;
  build_loop_mesh(to_loop_solid(make_tetrahedron()), mesh);
  mesh.m_deleted_halfedges = {1, 4};
  std::set<int> ids = {0, 1, 2, 4, 7};
  // Ids 1 and 4 are in both sets and go. 0, 2 and 7 stay, and the mesh's own deleted set isn't
  // altered by the call.
  mesh.erase_deleted_halfedge_ids(ids);
  EXPECT_EQ(ids, (std::set<int>{0, 2, 7}));

  // Face 0 loses all its half-edges; face 1 keeps one.
  mesh.m_deleted_halfedges = {0, 1, 2, 3, 4};
  face(mesh, 0).partner = 2;
  face(mesh, 2).partner = 0;
  mesh.delete_orphan_faces();
  EXPECT_EQ(mesh.m_deleted_faces, (std::set<int>{0}));
  EXPECT_EQ(mesh.m_surfaces[0].faces.count(0), 1u);  // surfaces and partners untouched
  EXPECT_EQ(face(mesh, 2).partner, 0);

  // A face whose id names no place in the deque is orphaned like any other: face 3 carries
  // id 40 and its half-edges still refer to it, face 2 under id 41 has lost its own.
  mesh.m_deleted_faces.clear();
  mesh.m_deleted_halfedges = {0, 1, 2, 3, 4};
  face(mesh, 3).id = 40;
  face(mesh, 2).id = 41;
  // The half-edges are picked by face pointer, since the ids of the two faces no longer match
  // their places in the deque.
  for (const DequeHalfedge& h : mesh.m_halfedges) {
    if (h.face == &face(mesh, 2)) mesh.m_deleted_halfedges.insert(h.id);
  }
  mesh.delete_orphan_faces();
  EXPECT_EQ(mesh.m_deleted_faces, (std::set<int>{0, 41}));
}

// ---------------------------------------------------------------------------------------
// Faces, vertices and relations

TEST(ElementRemoval, FacesAndTheirPartners) {
  DequeMesh mesh;
  build_loop_mesh(to_loop_solid(make_cube(1, FaceStyle::Polygons)), mesh);
  face(mesh, 0).partner = 3;
  face(mesh, 3).partner = 0;
  face(mesh, 1).partner = 4;
  face(mesh, 4).partner = 1;

  mesh.remove_face(&face(mesh, 0));
  EXPECT_TRUE(mesh.is_face_id_deleted(0));
  EXPECT_EQ(mesh.m_surfaces[0].faces.count(0), 0u);
  EXPECT_EQ(face(mesh, 3).partner, -1);
  EXPECT_EQ(face(mesh, 0).partner, 3);  // the removed face keeps its own

  mesh.remove_face_only(&face(mesh, 1));
  EXPECT_TRUE(mesh.is_face_id_deleted(1));
  EXPECT_EQ(mesh.m_surfaces[1].faces.count(1), 0u);
  EXPECT_EQ(face(mesh, 4).partner, 1);
  EXPECT_EQ(face(mesh, 1).partner, 4);

  face(mesh, 2).surface = 99;
  face(mesh, 2).partner = 99;
  mesh.remove_face(&face(mesh, 2));  // ids outside the mesh are passed over
  EXPECT_TRUE(mesh.is_face_id_deleted(2));

  mesh.remove_vertex(&vertex(mesh, 5));
  EXPECT_EQ(mesh.m_deleted_vertices, (std::set<int>{5}));
  // A null face or half-edge is accepted and does nothing. There is no assertion, as reaching the
  // end of the test is the check.
  mesh.remove_face(nullptr);
  mesh.remove_halfedge(nullptr);
}

// Moving a ring rewrites the origins of its half-edges but leaves the old vertex's `halfedge` as
// it was, so that pointer then leads to a half-edge starting at w. The lists follow in state 0
// alone.
TEST(ElementRemoval, MoveOutgoingHalfedges) {
  for (int state : {-1, 0, 1}) {
    SCOPED_TRACE(state);
    DequeMesh mesh = octahedron(state);
    DequeVertex& apex = vertex(mesh, 4);
    DequeVertex* w = mesh.add_vertex(0, 0, 2);
    const std::vector<DequeHalfedge*> ring = prev_twin_ring(apex);
    DequeHalfedge* out = apex.halfedge;
    EXPECT_TRUE(mesh.move_outgoing_halfedges(&apex, w));
    for (const DequeHalfedge* h : ring) EXPECT_EQ(h->origin, w);
    EXPECT_EQ(apex.halfedge, out);
    if (state == 0) {
      ASSERT_GT(mesh.m_vertex_outgoing.size(), static_cast<std::size_t>(w->id));
      EXPECT_EQ(mesh.m_vertex_outgoing[static_cast<std::size_t>(w->id)].size(), 4u);
      // These stale entries are why a reseat from the list has to compare origins as well as
      // deleted marks.
      EXPECT_EQ(mesh.m_vertex_outgoing[4].size(), 4u);  // the old entry keeps them
    } else if (state == -1) {
      EXPECT_TRUE(mesh.m_vertex_outgoing[static_cast<std::size_t>(w->id)].empty());
    }
  }

  // A ring broken by a missing twin: the half-edges visited so far are moved.
  DequeMesh fan;
  build_loop_mesh(make_vertex_fan({1, 1, 1}), fan, {0, 0, 1, true});
  DequeVertex& rim = vertex(fan, 2);
  // The walk starts at 2 -> 0 because its prev is a rim edge, which has no twin. One half-edge is
  // moved and then the ring breaks.
  rim.halfedge = find_edge(fan, 2, 0);
  DequeVertex* w = fan.add_vertex(5, 5, 5);
  // False doesn't mean that nothing happened: the edge 2 -> 0 now starts at w, and the call
  // doesn't undo it.
  EXPECT_FALSE(fan.move_outgoing_halfedges(&rim, w));
  ASSERT_NE(find_edge(fan, w->id, 0), nullptr);
  EXPECT_EQ(rim.halfedge->origin, w);

  // A half-edge of another origin in the ring.
  DequeMesh mesh = octahedron(1);
  std::vector<DequeHalfedge*> ring = prev_twin_ring(vertex(mesh, 4));
  ring[2]->origin = &vertex(mesh, 5);
  // ring[2] starts at vertex 5, so the ring isn't wholly the apex's and the move reports failure.
  // A null source fails too.
  EXPECT_FALSE(mesh.move_outgoing_halfedges(&vertex(mesh, 4), &vertex(mesh, 0)));
  EXPECT_FALSE(mesh.move_outgoing_halfedges(nullptr, &vertex(mesh, 0)));
}

TEST(ElementRemoval, SetRingOrigin) {
  DequeMesh mesh = octahedron(1);
  DequeVertex* w = mesh.add_vertex(0, 0, 3);
  const std::vector<DequeHalfedge*> ring = prev_twin_ring(vertex(mesh, 4));
  // Any half-edge of the ring will do as a start; here it is ring[1], not the one the vertex
  // holds.
  EXPECT_TRUE(mesh.set_ring_origin(w, ring[1]));
  for (const DequeHalfedge* h : ring) EXPECT_EQ(h->origin, w);
  EXPECT_EQ(vertex(mesh, 4).halfedge, ring[0]);  // vertices are not touched

  DequeMesh fan;
  build_loop_mesh(make_vertex_fan({1, 1, 1}), fan, {0, 0, 1, true});
  // The rim vertex's ring is open, so the walk can't come back to its start.
  EXPECT_FALSE(fan.set_ring_origin(&vertex(fan, 0), find_edge(fan, 2, 0)));

  // A ring that cycles without coming back to its start ends at the cap.
  DequeMesh broken = octahedron(1);
  const std::vector<DequeHalfedge*> cycle = prev_twin_ring(vertex(broken, 4));
  // The link from cycle[3] led to cycle[0]. Now the walk runs 0, 1, 2, 3, 1, 2, 3 and so on
  // without meeting cycle[0] again, so a test for the start alone would loop forever.
  cycle[3]->prev->twin = cycle[1];
  EXPECT_FALSE(broken.set_ring_origin(&vertex(broken, 4), cycle[0]));
}

TEST(ElementRemoval, MergeVertexIntoHandsOverPartnersAndRing) {
  DequeMesh mesh;
  build_loop_mesh(make_zero_length_edge_cube(), mesh, {0, 0, 1, true});
  DequeVertex& v = vertex(mesh, 8);
  DequeVertex& w = vertex(mesh, 6);
  // v is partnered with w itself and with vertex 0. On the merge the link between v and w
  // vanishes, and the link to 0 passes to w on both sides: vertex 0 changes from {8} to {6}.
  v.partners = {6, 0};
  w.partners = {8};
  vertex(mesh, 0).partners = {8};
  const std::vector<DequeHalfedge*> ring = prev_twin_ring(v);
  EXPECT_TRUE(mesh.merge_vertex_into(&v, &w));
  EXPECT_TRUE(mesh.is_vertex_id_deleted(8));
  EXPECT_TRUE(v.partners.empty());
  EXPECT_EQ(w.partners, (std::set<int>{0}));  // never its own partner
  EXPECT_EQ(vertex(mesh, 0).partners, (std::set<int>{6}));
  for (const DequeHalfedge* h : ring) EXPECT_EQ(h->origin, &w);
}

TEST(ElementRemoval, TransferRelated) {
  DequeMesh mesh = octahedron(1);
  DequeHalfedge& from = halfedge(mesh, 0);
  DequeHalfedge& to = halfedge(mesh, 1);
  from.related = {5, 6};
  halfedge(mesh, 5).related = {0};
  halfedge(mesh, 6).related = {0, 7};
  // Every half-edge that named 0 now names 1, and the unrelated 7 in half-edge 6 stays. `from`
  // keeps its own set, as with a removed half-edge.
  EXPECT_TRUE(mesh.transfer_related(&from, &to));
  EXPECT_EQ(halfedge(mesh, 5).related, (std::set<int>{1}));
  EXPECT_EQ(halfedge(mesh, 6).related, (std::set<int>{1, 7}));
  EXPECT_EQ(to.related, (std::set<int>{5, 6}));
  EXPECT_EQ(from.related, (std::set<int>{5, 6}));

  // `to` related to `from` itself: no half-edge becomes related to itself.
  DequeHalfedge& a = halfedge(mesh, 2);
  DequeHalfedge& b = halfedge(mesh, 3);
  a.related = {3};
  b.related = {2};
  // Handing over a's relation to 3 would make 3, which is b, its own relative. That link is
  // dropped along with b's link back to a.
  EXPECT_TRUE(mesh.transfer_related(&a, &b));
  EXPECT_TRUE(b.related.empty());
}

// ---------------------------------------------------------------------------------------
// Loops and faces

TEST(LoopFaces, AssignLoopToFaceRevivesItsVertices) {
  DequeMesh mesh;
  build_loop_mesh(to_loop_solid(make_tetrahedron()), mesh);
  DequeFace* target = mesh.copy_face(0);
  // All four vertices are marked deleted, so the result shows exactly which ones the loop brings
  // back.
  mesh.m_deleted_vertices = {0, 1, 2, 3};
  EXPECT_TRUE(mesh.assign_loop_to_face(face(mesh, 0).first, target));
  DequeHalfedge* h = face(mesh, 0).first;
  for (int i = 0; i < 3; ++i, h = h->next) EXPECT_EQ(h->face, target);
  EXPECT_EQ(mesh.m_deleted_vertices, (std::set<int>{3}));  // 0, 2 and 1 are on the loop

  // assign_face_to_loop only sets the face.
  mesh.m_deleted_vertices = {0};
  // The same change of face as above without the revival: vertex 0 stays deleted whether or not it
  // is on the loop.
  assign_face_to_loop(face(mesh, 1).first, target);
  EXPECT_EQ(face(mesh, 1).first->face, target);
  EXPECT_EQ(face(mesh, 1).first->next->next->face, target);
  EXPECT_EQ(mesh.m_deleted_vertices, (std::set<int>{0}));

  // A loop that does not close.
  DequeHalfedge* start = face(mesh, 2).first;
  // After two steps the walk goes back to start->next, so it circles between two half-edges and
  // never returns to `start`.
  start->next->next->next = start->next;
  EXPECT_FALSE(mesh.assign_loop_to_face(start, target));
  EXPECT_FALSE(mesh.reassign_loop_to_face(start, target));
  assign_face_to_loop(start, target);  // capped as well
}

// The first row is recorded: a loop leaves attribute 0 for a positive one, with a non-zero
// attribute across the edge. The other rows change one of the three values at a time, and each
// change is enough to record nothing.
TEST(LoopFaces, ReassignRecordsSpecialElectricEdges) {
  struct Case {
    int old_attribute;
    int across_attribute;
    int new_attribute;
    bool recorded;
  };
  const Case cases[] = {
      {0, 1, 2, true}, {1, 1, 2, false}, {0, 0, 2, false}, {0, 1, 0, false}, {0, 1, -1, false},
  };
  for (const Case& c : cases) {
    DequeMesh mesh;
    build_loop_mesh(to_loop_solid(make_tetrahedron()), mesh);
    // All faces get the attribute first, so the three faces across the loop have it. The loop's
    // own face is then overwritten, before the target is copied from it.
    for (DequeFace& f : mesh.m_faces) f.attribute = c.across_attribute;
    DequeFace& old_face = face(mesh, 0);
    old_face.attribute = c.old_attribute;
    old_face.component = 7;
    mesh.m_surfaces[0].local_index = 11;
    DequeFace* target = mesh.copy_face(0);
    target->attribute = c.new_attribute;
    EXPECT_TRUE(mesh.reassign_loop_to_face(old_face.first, target));
    // A recorded case gives one entry for each of the triangle's three edges. An entry carries the
    // face's component, 7, and the local_index of its surface, 11, not the surface's place in
    // m_surfaces.
    EXPECT_EQ(mesh.m_special_electric_edges.size(), c.recorded ? 3u : 0u)
        << c.old_attribute << c.across_attribute << c.new_attribute;
    for (const SpecialElectricEdge& e : mesh.m_special_electric_edges) {
      EXPECT_EQ(e.component_index, 7);
      EXPECT_EQ(e.surface_tag, 11);
    }
  }

  // At most one record per half-edge: an existing record stays.
  DequeMesh mesh;
  build_loop_mesh(to_loop_solid(make_tetrahedron()), mesh);
  for (DequeFace& f : mesh.m_faces) f.attribute = 1;
  face(mesh, 0).attribute = 0;
  const int first_id = face(mesh, 0).first->id;
  // The values 99 and 98 differ from what the reassignment would write, so they reveal whether the
  // entry was replaced.
  mesh.m_special_electric_edges.insert(SpecialElectricEdge(first_id, 99, 98));
  DequeFace* target = mesh.copy_face(0);
  target->attribute = 1;
  mesh.reassign_loop_to_face(face(mesh, 0).first, target);
  ASSERT_EQ(mesh.m_special_electric_edges.size(), 3u);
  EXPECT_EQ(mesh.m_special_electric_edges.begin()->halfedge_id, first_id);
  // The lookup goes by half-edge id, which is why zeros for the other two fields still find the
  // entry.
  EXPECT_EQ(
      mesh.m_special_electric_edges.find(SpecialElectricEdge(first_id, 0, 0))->component_index, 99);
}

// Handing a loop over revives its vertices whatever is recorded; a loop given back to the
// face it is on, or whose edges have no face across, records nothing.
TEST(LoopFaces, ReassignRevivesVerticesAndSkipsLoopsThatRecordNothing) {
  // In the first row the loop goes from 0 to 2 with 1 across and gives three records. The next two
  // rows fail on the new and the old attribute, and the last has no face to compare with.
  struct Case {
    const char* name;
    int old_attribute;
    bool same_face;
    bool cut_twins;
    std::size_t recorded;
  };
  const Case cases[] = {
      {"to another insulating face", 0, false, false, 3},
      {"back to its own conductive face", 0, true, false, 0},
      {"back to its own insulating face", 2, true, false, 0},
      {"no face across", 0, false, true, 0},
  };
  for (const Case& c : cases) {
    DequeMesh mesh;
    build_loop_mesh(to_loop_solid(make_tetrahedron()), mesh);
    for (DequeFace& f : mesh.m_faces) f.attribute = 1;
    face(mesh, 0).attribute = c.old_attribute;
    DequeFace* target = c.same_face ? &face(mesh, 0) : mesh.copy_face(0);
    // When the loop goes back to its own face, target and old face are one object, so setting 2
    // here would overwrite the attribute under test.
    if (!c.same_face) target->attribute = 2;
    DequeHalfedge* start = face(mesh, 0).first;
    if (c.cut_twins) {
      DequeHalfedge* h = start;
      // Cuts the loop's side alone. The next links stay, so the loop can still be walked.
      for (int i = 0; i < 3; ++i, h = h->next) h->twin = nullptr;
    }
    mesh.m_deleted_vertices = {0, 1, 2, 3};
    EXPECT_TRUE(mesh.reassign_loop_to_face(start, target)) << c.name;
    EXPECT_EQ(mesh.m_special_electric_edges.size(), c.recorded) << c.name;
    DequeHalfedge* h = start;
    for (int i = 0; i < 3; ++i, h = h->next) EXPECT_EQ(h->face, target) << c.name;
    // Vertices 0, 1 and 2 come back in every row, also where nothing is recorded.
    EXPECT_EQ(mesh.m_deleted_vertices, (std::set<int>{3})) << c.name;
  }
}

// ---------------------------------------------------------------------------------------
// Collapses, as the edge collapse and the edge split drive these operations

// Collapses h onto its origin K: the target R goes, its ring joins K's.
void collapse_onto_origin(DequeMesh& mesh, DequeHalfedge* h) {
  DequeVertex* k = h->origin;
  // Read before the move, after which h->next starts at K.
  DequeVertex* r = h->next->origin;
  DequeHalfedge* f = h->twin;
  DequeHalfedge* p = h;
  mesh.m_deleted_halfedges.insert(f->id);
  mesh.m_deleted_halfedges.insert(p->id);
  // In state 0 the list has to lose p as well, because marking the id deleted doesn't take it out
  // of the list.
  if (mesh.m_state == 0) mesh.m_vertex_outgoing[static_cast<std::size_t>(k->id)].erase(p->id);
  mesh.m_deleted_vertices.insert(r->id);
  ASSERT_TRUE(mesh.move_outgoing_halfedges(r, k));
  mesh.unlink_collapsed_halfedge(f);
  // p.prev ends at K, so its twin starts there. It is fetched before p's own triangle is unlinked,
  // which may delete p.prev and rewire its twin.
  if (k->halfedge == p) k->halfedge = p->prev->twin;
  mesh.unlink_collapsed_halfedge(p);
  // If the outgoing half-edge was lost during unlinking, the first live one in deque order that
  // starts at K takes its place. R's former half-edges count too, as they start at K by now.
  if (mesh.is_halfedge_deleted(k->halfedge)) {
    for (DequeHalfedge& e : mesh.m_halfedges) {
      if (!mesh.is_halfedge_deleted(&e) && e.origin == k) {
        k->halfedge = &e;
        break;
      }
    }
  }
}

// Merges the target of the zero-length-to-be edge h into its origin and dissolves the two
// triangles on that edge.
void dissolve_edge(DequeMesh& mesh, DequeHalfedge* h) {
  DequeVertex* k = h->origin;
  DequeVertex* r = h->next->origin;
  DequeHalfedge* t = h->twin;
  mesh.m_deleted_vertices.insert(r->id);
  ASSERT_TRUE(mesh.move_outgoing_halfedges(r, k));
  mesh.dissolve_triangle(h);
  mesh.dissolve_triangle(t);
}

struct CollapseCase {
  // Also the suffix of the generated test name, so it has to be unique and made of letters, digits
  // and underscores.
  std::string name;
  // A factory, as the test builds a fresh solid for each state.
  std::function<LoopSolid()> make;
  // The edge from -> to is collapsed: `from` stays and `to` is deleted.
  int from;
  int to;
  bool dissolve;
  int live_faces;
};

// GoogleTest finds this by overload and prints the name instead of the raw bytes of the struct.
void PrintTo(const CollapseCase& c, std::ostream* os) { *os << c.name; }

class CollapseTest : public ::testing::TestWithParam<CollapseCase> {};

TEST_P(CollapseTest, LeavesAConsistentMesh) {
  const CollapseCase& c = GetParam();
  for (int state : {0, 1}) {
    DequeMesh mesh;
    build_loop_mesh(c.make(), mesh, {0, 0, state, true});
    DequeHalfedge* h = find_edge(mesh, c.from, c.to);
    ASSERT_NE(h, nullptr);
    if (c.dissolve) {
      dissolve_edge(mesh, h);
    } else {
      collapse_onto_origin(mesh, h);
    }
    EXPECT_EQ(describe(check_deque_mesh(mesh)), "") << c.name << " state " << state;
    // m_faces keeps deleted faces, so the live count is the difference of the two sizes.
    EXPECT_EQ(mesh.m_faces.size() - mesh.m_deleted_faces.size(),
              static_cast<std::size_t>(c.live_faces));
    EXPECT_TRUE(mesh.is_vertex_id_deleted(c.to));
  }
}

// A collapse costs one face for each triangle on the edge: the octahedron goes from 8 to 6, the
// tetrahedron from 4 to 2. Faces with more sides lose an edge and survive, so the cubes keep all
// 6.
INSTANTIATE_TEST_SUITE_P(
    Collapses, CollapseTest,
    ::testing::Values(CollapseCase{"octahedron_triangles",
                                   [] { return to_loop_solid(make_octahedron()); }, 4, 0, false, 6},
                      CollapseCase{"octahedron_dissolved",
                                   [] { return to_loop_solid(make_octahedron()); }, 4, 0, true, 6},
                      CollapseCase{"tetrahedron", [] { return to_loop_solid(make_tetrahedron()); },
                                   0, 1, false, 2},
                      // Quadrilateral sides become triangles: the loops are closed over the edge.
                      CollapseCase{"box_quads",
                                   [] { return to_loop_solid(make_cube(1, FaceStyle::Polygons)); },
                                   4, 5, false, 6},
                      CollapseCase{"zero_length_edge", make_zero_length_edge_cube, 6, 8, false, 6}),
    [](const auto& info) { return info.param.name; });

TEST(Collapses, RelationsFollowTheJoinedEdges) {
  DequeMesh mesh = octahedron(1);
  DequeHalfedge* h = find_edge(mesh, 4, 0);
  // In the triangle of h.twin (0 -> 4 -> 3), 4 -> 3 and 3 -> 0 are removed; the half-edges
  // across them take over their relations.
  DequeHalfedge* f = h->twin;
  DequeHalfedge* a = f->next;
  DequeHalfedge* b = f->prev;
  // Noted beforehand, because the collapse changes the twins. When 0 merges into 4, b_across (0 ->
  // 3) becomes 4 -> 3, the same direction as the removed a, and therefore inherits a's relations.
  // a_across (3 -> 4) becomes its twin.
  DequeHalfedge* a_across = a->twin;
  DequeHalfedge* b_across = b->twin;
  a->related = {20};
  halfedge(mesh, 20).related = {a->id};
  collapse_onto_origin(mesh, h);
  EXPECT_EQ(halfedge(mesh, 20).related, (std::set<int>{b_across->id}));
  EXPECT_EQ(b_across->related, (std::set<int>{20}));
  EXPECT_EQ(a_across->twin, b_across);
}

TEST(Collapses, TriangleHoleKeepsItsFace) {
  DequeMesh mesh;
  build_loop_mesh(make_holed_plate({{1, 1}, {3, 1}, {2, 3}}), mesh, {0, 0, 1, true});
  DequeFace& top = face(mesh, 0);
  // Not the half-edge stored in inner_loops, so the hole has to be recognised from another member
  // of its loop.
  DequeHalfedge* h = top.inner_loops[0]->next;
  DequeHalfedge* a = h->next;
  DequeHalfedge* b = h->prev;
  mesh.unlink_collapsed_halfedge(h);
  // The loop collapses to nothing, but it bounds a hole; the face still has its outer loop and has
  // to stay on its surface.
  EXPECT_FALSE(mesh.is_face_id_deleted(0));
  EXPECT_TRUE(mesh.is_halfedge_deleted(a));
  EXPECT_TRUE(mesh.is_halfedge_deleted(b));
  EXPECT_EQ(mesh.m_surfaces[0].faces.count(0), 1u);

  // An outer triangle goes with its face.
  DequeMesh tetra;
  build_loop_mesh(to_loop_solid(make_tetrahedron()), tetra, {0, 0, 1, true});
  tetra.unlink_collapsed_halfedge(face(tetra, 2).first);
  EXPECT_TRUE(tetra.is_face_id_deleted(2));
  EXPECT_EQ(tetra.m_surfaces[2].faces.count(2), 0u);
}

// The frame goes when two things hold together: the state is 2 and the surface has lost its last
// face. The first and third rows each drop one condition and keep the frame.
TEST(Collapses, CylinderFramesGoWithTheLastFaceOnceCompact) {
  struct Case {
    int state;
    bool last_face;
    bool frame_kept;
  };
  for (const Case& c : {Case{1, true, true}, Case{2, true, false}, Case{2, false, true}}) {
    DequeMesh mesh;
    build_loop_mesh(to_loop_solid(make_cylinder(1, 2, 6)), mesh, {0, 0, c.state, true});
    const int cylinder = 2;
    ASSERT_TRUE(mesh.add_surface_frame_marked(cylinder));
    BrepSurfaceData& surface = mesh.m_surfaces[cylinder];
    const int kept = *surface.faces.begin();
    // Shrinks just the surface's set, so that unlinking this one triangle empties it. The other
    // faces stay in the mesh.
    if (c.last_face) surface.faces = {kept};
    mesh.unlink_collapsed_halfedge(face(mesh, kept).first);
    EXPECT_EQ(mesh.m_surface_frames.count(cylinder), c.frame_kept ? 1u : 0u)
        << c.state << " " << c.last_face;
  }
}

// As a and b are each other's twins, removing the triangle leaves no outer pair to join, and v's
// outgoing half-edge a is lost. The replacement is sought through g: first g.next, which is c,
// then g.prev.twin, which is k.
TEST(Collapses, FoldedTriangleReseatsItsCorner) {
  // Loop h (v -> v, already deleted), a (v -> z), b (z -> v) with a and b twins; h's twin g
  // (v -> v) lies in the loop g, c (v -> w), d (w -> v); k (v -> ...) is d's twin.
  struct Case {
    std::string name;
    bool c_deleted;
    bool k_deleted;
    bool k_elsewhere;  // k starts at another vertex
    int expected;      // 0: c, 1: k, 2: unchanged (a)
  };
  const Case cases[] = {
      {"across the collapsed edge", false, false, false, 0},
      {"back along the ring", true, false, false, 1},
      {"nothing live", true, true, false, 2},
      {"ring leaves the vertex", true, false, true, 2},
  };
  for (const Case& c : cases) {
    DequeMesh mesh;
    mesh.m_state = 1;
    DequeVertex* v = mesh.add_vertex(0, 0, 0);
    DequeVertex* z = mesh.add_vertex(1, 0, 0);
    DequeVertex* w = mesh.add_vertex(0, 1, 0);
    DequeFace* f1 = mesh.add_face(-1, 0, 0, -1, -1);
    DequeFace* f2 = mesh.add_face(-1, 0, 0, -1, -1);
    // Closes x, y and e into a loop of face f, in that order, with x as the face's first
    // half-edge.
    auto link = [](DequeHalfedge* x, DequeHalfedge* y, DequeHalfedge* e, DequeFace* f) {
      for (DequeHalfedge* s : {x, y, e}) s->face = f;
      x->next = y;
      y->next = e;
      e->next = x;
      x->prev = e;
      y->prev = x;
      e->prev = y;
      f->first = x;
    };
    DequeHalfedge* h = mesh.add_halfedge();
    DequeHalfedge* a = mesh.add_halfedge();
    DequeHalfedge* b = mesh.add_halfedge();
    DequeHalfedge* g = mesh.add_halfedge();
    DequeHalfedge* cc = mesh.add_halfedge();
    DequeHalfedge* d = mesh.add_halfedge();
    // k gets an origin and a twin but no loop, since it is reached through d alone.
    DequeHalfedge* k = mesh.add_halfedge();
    link(h, a, b, f1);
    link(g, cc, d, f2);
    h->origin = v;
    a->origin = v;
    b->origin = z;
    g->origin = v;
    cc->origin = v;
    d->origin = w;
    k->origin = c.k_elsewhere ? w : v;
    a->twin = b;
    b->twin = a;
    h->twin = g;
    g->twin = h;
    d->twin = k;
    k->twin = d;
    // v has to hold one of the two half-edges about to be removed, otherwise no reseat would be
    // needed.
    v->halfedge = a;
    mesh.m_deleted_halfedges.insert(h->id);
    if (c.c_deleted) mesh.m_deleted_halfedges.insert(cc->id);
    if (c.k_deleted) mesh.m_deleted_halfedges.insert(k->id);

    mesh.unlink_collapsed_halfedge(h);
    EXPECT_TRUE(mesh.is_halfedge_deleted(a));
    EXPECT_TRUE(mesh.is_halfedge_deleted(b));
    EXPECT_TRUE(mesh.is_face_id_deleted(f1->id));
    // In the order of the `expected` codes. With code 2 v keeps a, although a is deleted by now.
    DequeHalfedge* expected[] = {cc, k, a};
    EXPECT_EQ(v->halfedge, expected[c.expected]) << c.name;
  }
}

// Zipping closes the degenerate face 0: corner vertex 2 disappears and its surviving half-edges
// start at vertex 4 afterwards. Both states are run because state 0 also has to keep the outgoing
// lists up to date.
TEST(Collapses, ZipCollapsedFace) {
  for (int state : {0, 1}) {
    SCOPED_TRACE(state);
    DequeMesh mesh;
    build_loop_mesh(make_collapsed_corner_quad(), mesh, {0, 0, state, true});
    DequeHalfedge* obj = find_edge(mesh, 4, 0);  // in face 0 after the split edge 1 -> 4
    ASSERT_NE(obj, nullptr);
    ASSERT_EQ(obj->face, &face(mesh, 0));
    // Taken before the zip, since afterwards these half-edges can't be reached from vertex 2 by
    // its ring.
    const std::vector<DequeHalfedge*> corner_ring = prev_twin_ring(vertex(mesh, 2));
    vertex(mesh, 2).partners = {3};
    vertex(mesh, 3).partners = {2};
    obj->related = {10};
    halfedge(mesh, 10).related = {obj->id};

    mesh.zip_collapsed_face(obj);
    EXPECT_EQ(describe(check_deque_mesh(mesh)), "");
    EXPECT_TRUE(mesh.is_face_id_deleted(0));
    EXPECT_TRUE(mesh.is_vertex_id_deleted(2));
    EXPECT_TRUE(vertex(mesh, 3).partners.empty());
    EXPECT_TRUE(halfedge(mesh, 10).related.empty());
    // Here the relation is cleared on both sides, whereas remove_halfedge leaves the removed
    // half-edge's own set alone.
    EXPECT_TRUE(obj->related.empty());
    EXPECT_EQ(mesh.m_halfedges.size() - mesh.m_deleted_halfedges.size(), 10u);
    EXPECT_EQ(vertex(mesh, 4).valence(), 3);
    for (const DequeHalfedge* h : corner_ring) {
      if (!mesh.is_halfedge_deleted(h)) {
        EXPECT_EQ(h->origin, &vertex(mesh, 4));
        if (state == 0) {
          // A survivor missing from this list would be overlooked by a later reseat in state 0.
          EXPECT_EQ(mesh.m_vertex_outgoing[4].count(h->id), 1u);
        }
      }
    }
  }
}

}  // namespace
