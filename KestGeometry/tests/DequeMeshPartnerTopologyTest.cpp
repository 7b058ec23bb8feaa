#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <functional>
#include <map>
#include <set>
#include <string>
#include <utility>
#include <vector>

#include "KestGeometry/src/DequeMesh/DequeMesh.h"
#include "KestGeometry/tests/support/CollapseFixtures.h"
#include "KestGeometry/tests/support/HalfedgeFixtures.h"
#include "KestGeometry/tests/support/KernelFixtures.h"
#include "KestGeometry/tests/support/MeshChecks.h"
#include "KestGeometry/tests/support/TestMeshes.h"

namespace {

using namespace KestGeometry;
using namespace KestGeometryTest;

std::vector<int> ids_of(const std::vector<DequeVertex*>& vertices) {
  std::vector<int> ids;
  for (const DequeVertex* v : vertices) ids.push_back(v->id);
  return ids;
}

// Cube [0,1]^3 (box 0), box [1,2]x[0,1]x[0,1] (box 1) against its right side, and box
// [1,2]x[0,1]x[1,2] (box 2) on top of box 1. The corner (1,0,1) is vertex 5 of box 0, 12 of
// box 1 and 16 of box 2: box 0 and box 2 meet only through box 1.
void three_boxes(DequeMesh& mesh, int state = 0) {
  make_partnered_boxes(mesh,
                       {{Vec3(0, 0, 0), Vec3(1, 1, 1)},
                        {Vec3(1, 0, 0), Vec3(2, 1, 1)},
                        {Vec3(1, 0, 1), Vec3(2, 1, 2)}},
                       state);
}

DequeMesh octahedron(int state = 0) {
  DequeMesh mesh;
  build_loop_mesh(to_loop_solid(make_octahedron()), mesh, {0, 0, state, true});
  return mesh;
}

// ---------------------------------------------------------------------------------------
// Partner groups

TEST(PartnerGroups, FollowPartnerFacesTransitively) {
  DequeMesh mesh;
  three_boxes(mesh);
  ASSERT_EQ(face(mesh, 5).partner, 10);  // box 0 right against box 1 left
  ASSERT_EQ(face(mesh, 7).partner, 12);  // box 1 top against box 2 bottom
  const struct {
    int vertex;
    std::set<int> group;
  } cases[] = {
      {5, {5, 12, 16}},   // through box 1 to box 2
      {16, {5, 12, 16}},  // the same group from the far end
      {1, {1, 8}},        // (1,0,0): boxes 0 and 1 only
      {13, {13, 17}},     // (2,0,1): boxes 1 and 2 only
      {0, {0}},           // on no partner face
      {23, {23}},         // top corner of box 2
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.vertex);
    EXPECT_EQ(mesh.partner_group_ids(c.vertex), c.group);
    const std::vector<int> members =
        ids_of(mesh.partner_group_all_vertices(vertex(mesh, c.vertex)));
    EXPECT_EQ(members, std::vector<int>(c.group.begin(), c.group.end()));
  }
  EXPECT_EQ(mesh.partner_vertices(vertex(mesh, 12)), (std::set<int>{5, 16}));
  EXPECT_TRUE(mesh.partner_group_ids(-1).empty());
  EXPECT_TRUE(mesh.partner_group_ids(999).empty());
}

TEST(PartnerGroups, DeletedMembersAreListedOnlyByTheFullGroup) {
  DequeMesh mesh;
  three_boxes(mesh);
  mesh.m_deleted_vertices.insert(12);
  EXPECT_EQ(ids_of(mesh.partner_group_vertices(vertex(mesh, 5))), (std::vector<int>{5, 16}));
  EXPECT_EQ(ids_of(mesh.partner_group_all_vertices(vertex(mesh, 5))),
            (std::vector<int>{5, 12, 16}));
}

TEST(PartnerGroups, CopiesRunningTheSameWayAreNotCopies) {
  // A face made partner of a face of its own body across an edge: the half-edge found on the
  // partner face is the twin's, or runs h's way.
  DequeMesh mesh;
  build_deque_mesh(make_cube(1.0, FaceStyle::Polygons), mesh);
  face(mesh, 5).partner = 0;  // right side against the bottom, which shares the edge 1-3
  EXPECT_EQ(mesh.partner_vertices(vertex(mesh, 1)), std::set<int>());
  EXPECT_EQ(mesh.partner_halfedge(*find_edge(mesh, 1, 3)), nullptr);
}

TEST(PartnerGroups, SyncMovesTheOtherMembersOfTheRemovedEnd) {
  for (bool kept_is_origin : {true, false}) {
    SCOPED_TRACE(kept_is_origin);
    DequeMesh mesh;
    three_boxes(mesh);
    // Edge (1,0,0) - (1,0,1) of box 0, kept end (1,0,0).
    DequeHalfedge* h = kept_is_origin ? find_edge(mesh, 1, 5) : find_edge(mesh, 5, 1);
    mesh.m_deleted_vertices.insert(16);
    mesh.sync_partner_group_position(*h, vertex(mesh, 1));
    EXPECT_EQ(vertex(mesh, 12).position, Vec3(1, 0, 0));
    EXPECT_EQ(vertex(mesh, 5).position, Vec3(1, 0, 1));   // the removed end itself stays
    EXPECT_EQ(vertex(mesh, 16).position, Vec3(1, 0, 1));  // deleted members stay
    EXPECT_EQ(vertex(mesh, 8).position, Vec3(1, 0, 0));
  }
}

TEST(PartnerGroups, EdgeCopiesEndAtTheKeptPosition) {
  DequeMesh mesh;
  three_boxes(mesh);
  DequeHalfedge* p = find_edge(mesh, 1, 5);
  const auto copies = mesh.partner_edge_copies(*p, vertex(mesh, 1));
  ASSERT_EQ(copies.size(), 2u);
  EXPECT_EQ(copies[0].first, p);
  EXPECT_EQ(copies[0].second, &vertex(mesh, 1));
  EXPECT_EQ(copies[1].first, find_edge(mesh, 12, 8));
  EXPECT_EQ(copies[1].second, &vertex(mesh, 8));
  // The reverse half-edge with the same kept vertex gives the same copies.
  EXPECT_EQ(mesh.partner_edge_copies(*p->twin, vertex(mesh, 1)).size(), 2u);
  // A copy whose end lies 0.002 from the kept vertex ends elsewhere: it is not listed.
  vertex(mesh, 8).position = Vec3(1.002, 0, 0);
  ASSERT_EQ(mesh.partner_group_ids(5), (std::set<int>{5, 12, 16}));
  EXPECT_EQ(mesh.partner_edge_copies(*p, vertex(mesh, 1)).size(), 1u);
}

TEST(PartnerGroups, PartnerHalfedgeAndRelatedCopies) {
  DequeMesh mesh;
  three_boxes(mesh);
  const struct {
    int from, to;
    int copy_from, copy_to;  // -1: none
  } cases[] = {
      {1, 3, 10, 8},     // box 0's right side against box 1's left side
      {12, 13, 17, 16},  // box 1's top against box 2's bottom
      {0, 1, -1, -1},    // the bottom of box 0 has no partner face
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.from);
    DequeHalfedge* h = find_edge(mesh, c.from, c.to);
    ASSERT_NE(h, nullptr);
    DequeHalfedge* copy = mesh.partner_halfedge(*h);
    if (c.copy_from < 0) {
      EXPECT_EQ(copy, nullptr);
    } else {
      ASSERT_NE(copy, nullptr);
      EXPECT_EQ(copy->origin->id, c.copy_from);
      EXPECT_EQ(copy->next->origin->id, c.copy_to);
    }
  }
  EXPECT_EQ(mesh.related_partner_vertex_ids(vertex(mesh, 1)), (std::set<int>{8}));
  EXPECT_EQ(mesh.related_partner_vertex_ids(vertex(mesh, 12)), (std::set<int>{5, 16}));
  EXPECT_EQ(mesh.related_partner_vertex_ids(vertex(mesh, 0)), std::set<int>());
}

// Ring queries over the groups.
TEST(PartnerGroups, GroupRings) {
  DequeMesh mesh;
  three_boxes(mesh);
  // Box 2's left side (x = 1) is face 16; only box 2's vertex 16 of 5's group lies on it.
  EXPECT_TRUE(mesh.vertex_group_touches_face(vertex(mesh, 5), 16));
  EXPECT_FALSE(mesh.vertex_group_touches_face(vertex(mesh, 1), 16));
  EXPECT_TRUE(mesh.partner_groups_intersect(vertex(mesh, 5), vertex(mesh, 16)));
  EXPECT_FALSE(mesh.partner_groups_intersect(vertex(mesh, 1), vertex(mesh, 5)));

  const std::vector<DequeHalfedge*> between =
      mesh.halfedges_between_groups(vertex(mesh, 1), vertex(mesh, 5));
  ASSERT_EQ(between.size(), 2u);
  EXPECT_EQ(between[0], find_edge(mesh, 1, 5));
  EXPECT_EQ(between[1], find_edge(mesh, 8, 12));
  EXPECT_TRUE(mesh.halfedges_between_groups(vertex(mesh, 0), vertex(mesh, 23)).empty());
}

// ---------------------------------------------------------------------------------------
// Vertex singularities

TEST(VertexSingularities, TwoCubesSharingACornerAreSplit) {
  DequeMesh mesh;
  const int shared = make_two_cubes_sharing_corner(mesh);
  const std::size_t vertex_count = mesh.m_vertices.size();
  const std::map<int, std::set<int>> stray = mesh.outgoing_outside_ring();
  ASSERT_EQ(stray.size(), 1u);
  ASSERT_EQ(stray.begin()->first, shared);
  EXPECT_EQ(stray.begin()->second.size(), 3u);
  EXPECT_TRUE(mesh.fan_misses_outgoing(vertex(mesh, shared), *vertex(mesh, shared).halfedge));

  EXPECT_TRUE(mesh.fix_vertex_singularities());
  ASSERT_EQ(mesh.m_vertices.size(), vertex_count + 1);
  DequeVertex& added = mesh.m_vertices.back();
  EXPECT_EQ(added.position, vertex(mesh, shared).position);
  EXPECT_TRUE(added.partners.empty());
  EXPECT_EQ(describe(check_deque_mesh(mesh)), "");
  EXPECT_TRUE(mesh.outgoing_outside_ring().empty());
  for (DequeVertex* v : {&vertex(mesh, shared), &added}) {
    EXPECT_EQ(v->valence(), 3);
    EXPECT_EQ(mesh.m_vertex_outgoing[static_cast<std::size_t>(v->id)], v->outgoing_halfedge_ids());
    EXPECT_FALSE(mesh.fan_misses_outgoing(*v, *v->halfedge));
  }
}

TEST(VertexSingularities, RegularMeshesAreLeftAlone) {
  const std::vector<std::pair<std::string, std::function<LoopSolid()>>> solids = {
      {"octahedron", [] { return to_loop_solid(make_octahedron()); }},
      {"box quads", [] { return to_loop_solid(make_cube(1, FaceStyle::Polygons)); }},
      {"box triangles", [] { return to_loop_solid(make_cube(1)); }},
      {"holed plate", make_square_hole_plate},
  };
  for (const auto& [name, make] : solids) {
    SCOPED_TRACE(name);
    for (int state : {0, 2}) {
      DequeMesh mesh;
      build_loop_mesh(make(), mesh, {0, 0, state, true});
      const std::size_t count = mesh.m_vertices.size();
      EXPECT_TRUE(mesh.outgoing_outside_ring().empty());
      EXPECT_TRUE(mesh.fix_vertex_singularities());
      EXPECT_EQ(mesh.m_vertices.size(), count);
    }
  }
}

TEST(VertexSingularities, DeletedOutgoingHalfedgeIsReplacedFirst) {
  DequeMesh mesh;
  const int shared = make_two_cubes_sharing_corner(mesh);
  DequeVertex& v = vertex(mesh, shared);
  // The first cube's fan around the shared corner is gone; the vertex still points into it.
  const std::set<int> first_fan = v.outgoing_halfedge_ids();
  for (int id : first_fan) mesh.m_deleted_halfedges.insert(id);
  const std::set<int> second_fan = mesh.outgoing_outside_ring().at(shared);
  const std::size_t count = mesh.m_vertices.size();
  EXPECT_TRUE(mesh.fix_vertex_singularities());
  EXPECT_EQ(v.halfedge->id, *second_fan.begin());
  EXPECT_EQ(mesh.m_vertices.size(), count);
  EXPECT_EQ(v.outgoing_halfedge_ids(), second_fan);
}

TEST(VertexSingularities, OpenOrRunawayRingsFail) {
  {
    DequeMesh mesh;
    make_tetrahedron_with_fin(mesh);  // null twins along the fin's edge
    EXPECT_FALSE(mesh.fix_vertex_singularities());
  }
  {
    // A twin link into another vertex's ring: the ring walk from vertex 4 never comes back.
    DequeMesh mesh = octahedron();
    DequeVertex& apex = vertex(mesh, 4);
    DequeHalfedge* h = apex.halfedge;
    h->twin = find_edge(mesh, 2, 0);
    mesh.m_vertex_outgoing.clear();
    EXPECT_FALSE(mesh.fix_vertex_singularities());
    EXPECT_FALSE(mesh.fan_misses_outgoing(apex, *h));
  }
}

TEST(VertexSingularities, DuplicateOriginGivesOneFanItsOwnVertex) {
  DequeMesh mesh;
  const int shared = make_two_cubes_sharing_corner(mesh);
  DequeVertex& v = vertex(mesh, shared);
  const std::set<int> second_fan = mesh.outgoing_outside_ring().at(shared);
  DequeHalfedge* h = &mesh.m_halfedges[static_cast<std::size_t>(*second_fan.rbegin())];
  EXPECT_TRUE(h->duplicate_origin(mesh));
  DequeVertex& w = mesh.m_vertices.back();
  EXPECT_EQ(w.position, v.position);
  EXPECT_EQ(w.halfedge, h);
  EXPECT_EQ(w.outgoing_halfedge_ids(), second_fan);
  EXPECT_EQ(mesh.m_vertex_outgoing[static_cast<std::size_t>(w.id)], second_fan);
  EXPECT_EQ(mesh.m_vertex_outgoing[static_cast<std::size_t>(shared)], v.outgoing_halfedge_ids());
  EXPECT_EQ(describe(check_deque_mesh(mesh)), "");
  EXPECT_TRUE(mesh.outgoing_outside_ring().empty());

  // An open ring: the half-edges up to the open side move, the answer is false.
  DequeMesh fan;
  build_loop_mesh(make_vertex_fan({1, 1, 1, 1}), fan, {0, 0, 1, true});
  DequeHalfedge* rim = find_edge(fan, 1, 0);
  EXPECT_FALSE(rim->duplicate_origin(fan));
  EXPECT_EQ(rim->origin, &fan.m_vertices.back());
  DequeHalfedge bare;
  EXPECT_FALSE(bare.duplicate_origin(fan));
}

TEST(VertexSingularities, FanTest) {
  DequeMesh cubes;
  const int shared = make_two_cubes_sharing_corner(cubes);
  DequeVertex& v = vertex(cubes, shared);
  EXPECT_FALSE(cubes.fan_misses_outgoing(v, *vertex(cubes, 0).halfedge));  // another origin
  cubes.m_state = 1;
  EXPECT_FALSE(cubes.fan_misses_outgoing(v, *v.halfedge));  // lists not kept any more

  // The rim of an open fan: the fan walk turns round at the open side and still finds both
  // outgoing half-edges.
  DequeMesh fan;
  build_loop_mesh(make_vertex_fan({1, 1, 1, 1}), fan, {0, 0, 0, true});
  for (int rim = 1; rim <= 4; ++rim) {
    DequeVertex& r = vertex(fan, rim);
    for (int id : fan.m_vertex_outgoing[static_cast<std::size_t>(rim)]) {
      EXPECT_FALSE(fan.fan_misses_outgoing(r, fan.m_halfedges[static_cast<std::size_t>(id)]))
          << rim << " " << id;
    }
  }
}

// ---------------------------------------------------------------------------------------
// Vertex dissolving

TEST(DissolveVertex, BetweenTwoPolygonsTheyLoseOneEdge) {
  DequeMesh mesh;
  make_collinear_pentagons(mesh);
  DequeHalfedge* p = find_halfedge(mesh, 0, 1);
  EXPECT_EQ(mesh.dissolve_vertex(p), 0);
  EXPECT_TRUE(mesh.is_vertex_id_deleted(1));
  EXPECT_EQ(face(mesh, 0).loop_length(), 4);
  EXPECT_EQ(face(mesh, 1).loop_length(), 4);
  EXPECT_EQ(p->next->origin->id, 2);
  EXPECT_EQ(p->twin->origin->id, 2);
  EXPECT_EQ(p->twin->twin, p);
  EXPECT_EQ(describe(check_deque_mesh(mesh, {false, true})), "");
}

TEST(DissolveVertex, SliverTriangleGoesAndItsTwinsJoin) {
  DequeMesh mesh;
  build_loop_mesh(make_sliver_on_edge(), mesh, {0, 0, 1, true});
  DequeHalfedge* p = find_edge(mesh, 0, 4);
  DequeHalfedge* across = find_edge(mesh, 1, 0);  // in face 0, across the sliver
  EXPECT_EQ(mesh.dissolve_vertex(p), 1);
  EXPECT_TRUE(mesh.is_vertex_id_deleted(4));
  EXPECT_TRUE(mesh.is_face_id_deleted(4));
  EXPECT_EQ(mesh.m_surfaces[4].faces.count(4), 0u);
  EXPECT_EQ(p->twin, across);
  EXPECT_EQ(across->twin, p);
  EXPECT_EQ(describe(check_deque_mesh(mesh)), "");
  EXPECT_EQ(live_counts(mesh), (LiveCounts{4, 12, 4}));
}

TEST(DissolveVertex, VertexOnMoreEdgesOrMissingLinksIsKept) {
  {
    DequeMesh mesh = octahedron();
    const LiveCounts before = live_counts(mesh);
    EXPECT_EQ(mesh.dissolve_vertex(find_edge(mesh, 0, 4)), 0);
    EXPECT_EQ(live_counts(mesh), before);
    EXPECT_EQ(describe(check_deque_mesh(mesh)), "");
  }
  {
    DequeMesh mesh;
    build_polygon(mesh, {Vec3(0, 0, 0), Vec3(1, 0, 0), Vec3(1, 1, 0)});  // no twins
    EXPECT_EQ(mesh.dissolve_vertex(&mesh.m_halfedges[0]), 0);
    EXPECT_EQ(mesh.dissolve_vertex(nullptr), 0);
    EXPECT_TRUE(mesh.m_deleted_vertices.empty());
  }
}

TEST(DissolveVertex, CopiesOnTouchingBodiesGoTogether) {
  DequeMesh mesh;
  make_coincident_pentagons(mesh);
  DequeHalfedge* p = find_halfedge(mesh, 0, 1);
  DequeHalfedge* p_twin_survivor = find_halfedge(mesh, 2, 1);  // becomes 2 -> 0
  DequeHalfedge* b_prev = find_halfedge(mesh, 9, 8);           // becomes 9 -> 7
  DequeHalfedge* b_twin = find_halfedge(mesh, 7, 8);           // becomes 7 -> 9
  mesh.dissolve_vertex_with_partners(p);
  EXPECT_TRUE(mesh.is_vertex_id_deleted(1));
  EXPECT_TRUE(mesh.is_vertex_id_deleted(8));
  EXPECT_EQ(p->related, (std::set<int>{b_prev->id}));
  EXPECT_EQ(p_twin_survivor->related, (std::set<int>{b_twin->id}));
  EXPECT_EQ(b_prev->next->origin->id, 7);
  EXPECT_EQ(describe(check_deque_mesh(mesh, {false, true})), "");
  for (int f = 0; f < 4; ++f) EXPECT_EQ(face(mesh, f).loop_length(), 4) << f;
}

TEST(DissolveVertex, WithoutRelationsOnlyTheVertexGoes) {
  DequeMesh mesh;
  make_coincident_pentagons(mesh);
  DequeHalfedge* p = find_halfedge(mesh, 0, 1);
  for (int id : std::set<int>(p->related)) {
    DequeHalfedge::unlink_related(*p, mesh.m_halfedges[static_cast<std::size_t>(id)]);
  }
  mesh.dissolve_vertex_with_partners(p);
  EXPECT_TRUE(mesh.is_vertex_id_deleted(1));
  EXPECT_FALSE(mesh.is_vertex_id_deleted(8));
}

TEST(DissolveVertex, RemovePreviousEdgeTakesTheEdgeOutOfBothLoops) {
  DequeMesh mesh;
  make_lens_tetrahedron(mesh);
  DequeFace& lens = mesh.m_faces.back();
  DequeHalfedge* h = lens.first;    // 1 -> 0
  DequeHalfedge* p = h->prev;       // 0 -> 1
  DequeHalfedge* across = p->twin;  // 1 -> 0 in the triangle 0 -> 2 -> 1
  DequeHalfedge* before = across->prev;
  DequeHalfedge* after = across->next;
  vertex(mesh, 0).halfedge = p;
  vertex(mesh, 1).halfedge = across;
  DeletedIdSet removed;
  mesh.remove_previous_edge(h, removed);
  EXPECT_EQ(removed, (std::set<int>{p->id, across->id}));
  EXPECT_EQ(h->next, h);
  EXPECT_EQ(h->prev, h);
  EXPECT_EQ(before->next, after);
  EXPECT_EQ(after->prev, before);
  // The loops' next half-edges leave the other end: the ring neighbours take over.
  EXPECT_EQ(vertex(mesh, 0).halfedge, h->twin);
  EXPECT_EQ(vertex(mesh, 1).halfedge, before->twin);
  EXPECT_EQ(vertex(mesh, 1).halfedge->origin, &vertex(mesh, 1));

  // On a loop that has degenerated onto one vertex the loop's next half-edge takes over.
  DequeMesh loop;
  build_polygon(loop, {Vec3(0, 0, 0), Vec3(1, 0, 0), Vec3(1, 1, 0)});
  DequeHalfedge* a = &loop.m_halfedges[0];  // 0 -> 1
  DequeHalfedge* b = &loop.m_halfedges[1];  // 1 -> 2, made to start at 0
  b->origin = &loop.m_vertices[0];
  loop.m_vertices[0].halfedge = a;
  DeletedIdSet gone;
  loop.remove_previous_edge(b, gone);
  EXPECT_EQ(gone, (std::set<int>{0}));
  EXPECT_EQ(loop.m_vertices[0].halfedge, b);
  EXPECT_EQ(loop.m_halfedges[2].next, b);
}

TEST(ReverseSurfaceFaces, TwiceRestoresAndAllAtOnceStaysConsistent) {
  const std::vector<std::pair<std::string, std::function<LoopSolid()>>> solids = {
      {"octahedron", [] { return to_loop_solid(make_octahedron()); }},
      {"box quads", [] { return to_loop_solid(make_cube(1, FaceStyle::Polygons)); }},
      {"holed plate", make_square_hole_plate},
  };
  for (const auto& [name, make] : solids) {
    SCOPED_TRACE(name);
    DequeMesh mesh;
    build_loop_mesh(make(), mesh, {0, 0, 0, true});
    const DequeMesh original = mesh;
    auto links = [](const DequeMesh& m) {
      std::vector<std::array<int, 3>> l;
      for (const DequeHalfedge& h : m.m_halfedges)
        l.push_back({h.origin->id, h.next->id, h.prev->id});
      return l;
    };
    mesh.reverse_surface_faces(0);
    EXPECT_NE(links(mesh), links(original));
    EXPECT_EQ(mesh.m_faces[0].normal, -original.m_faces[0].normal);
    mesh.reverse_surface_faces(0);
    EXPECT_EQ(links(mesh), links(original));
    EXPECT_EQ(mesh.m_faces[0].normal, original.m_faces[0].normal);

    for (std::size_t s = 0; s < mesh.m_surfaces.size(); ++s)
      mesh.reverse_surface_faces(static_cast<int>(s));
    if (name != "holed plate") {  // inner loops stay as they are
      EXPECT_EQ(describe(check_deque_mesh(mesh)), "");
    }
    for (const DequeVertex& v : mesh.m_vertices) {
      EXPECT_EQ(v.halfedge->origin, &v);
      for (int id : mesh.m_vertex_outgoing[static_cast<std::size_t>(v.id)]) {
        EXPECT_EQ(mesh.m_halfedges[static_cast<std::size_t>(id)].origin, &v);
      }
    }
  }
}

}  // namespace
