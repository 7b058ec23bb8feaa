/*
 * Collapses edges of half-edge meshes and runs the local clean-ups around them, each on a small
 * mesh built for the case. The usual path is to find a half-edge by its end vertices, run one
 * operation, then ask the structural checker for its report and compare the live counts or single
 * links. Deleted elements are marked and keep their place, so pointers and ids taken before an
 * operation can still be read after it. Many tests run at several mesh states: at state 0 the
 * outgoing lists of the vertices are kept and must follow each change, above 0 they are not
 * consulted.
 */
#include <gtest/gtest.h>

#include <functional>
#include <ostream>
#include <set>
#include <string>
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

void loop_solid(DequeMesh& mesh, const LoopSolid& body, int state) {
  build_loop_mesh(body, mesh, {0, 0, state, true});
}

// Returns the findings as text, so a failed comparison prints them. Meshes with rim half-edges
// that have no twin must pass false for closed.
std::string check(const DequeMesh& mesh, bool closed = true) {
  return describe(check_deque_mesh(mesh, {closed, true}));
}

// The kept vertex has a live outgoing half-edge of its own and, while the lists are kept,
// every half-edge of its ring is listed.
void expect_kept_vertex_sound(DequeMesh& mesh, DequeVertex& k) {
  EXPECT_FALSE(mesh.is_vertex_id_deleted(k.id));
  // Fatal, because the lines below read through this pointer.
  ASSERT_NE(k.halfedge, nullptr);
  EXPECT_FALSE(mesh.is_halfedge_deleted(k.halfedge));
  EXPECT_EQ(k.halfedge->origin, &k);
  if (mesh.m_state > 0) return;
  const std::set<int>& listed = mesh.m_vertex_outgoing.at(static_cast<std::size_t>(k.id));
  // The test goes one way: the ring must be listed, but the list may hold more, as it does for a
  // vertex where a second fan meets.
  for (int id : k.outgoing_halfedge_ids()) EXPECT_EQ(listed.count(id), 1u) << id;
}

// ---------------------------------------------------------------------------------------
// Edge collapse on small meshes

struct CollapseCase {
  std::string name;
  // Takes the mesh and the state to build it in. Builders that ignore the state are listed with
  // state 0 alone.
  std::function<void(DequeMesh&, int)> build;
  int from;
  int to;
  // Picks the surviving end: the origin of the half-edge from `from` to `to`, or else its target.
  bool keep_origin;
  std::vector<int> states;
  LiveCounts after;
  int removed;  // the vertex that goes, -1 none
  bool closed = true;
};

// GoogleTest finds this by argument-dependent lookup, so it has to stay in the namespace of the
// struct; failures then show the name of the case.
void PrintTo(const CollapseCase& c, std::ostream* os) { *os << c.name; }

class EdgeCollapse : public ::testing::TestWithParam<CollapseCase> {};

TEST_P(EdgeCollapse, LeavesAConsistentMesh) {
  const CollapseCase& c = GetParam();
  for (int state : c.states) {
    SCOPED_TRACE(state);
    DequeMesh mesh;
    c.build(mesh, state);
    DequeHalfedge* h = find_edge(mesh, c.from, c.to);
    ASSERT_NE(h, nullptr);
    // Taken before the collapse, since afterwards the half-edge is deleted and its links need not
    // name the ends any more.
    DequeVertex* k = c.keep_origin ? h->origin : h->next->origin;
    EXPECT_TRUE(mesh.collapse_edge(h, k, true));
    EXPECT_EQ(check(mesh, c.closed), "");
    const LiveCounts counts = live_counts(mesh);
    EXPECT_EQ(counts.vertices, c.after.vertices);
    EXPECT_EQ(counts.halfedges, c.after.halfedges);
    EXPECT_EQ(counts.faces, c.after.faces);
    if (c.removed >= 0) {
      EXPECT_TRUE(mesh.is_vertex_id_deleted(c.removed));
    }
    // The kept vertex may have been using a half-edge that has just gone, so its own links are
    // looked at apart from the mesh check.
    expect_kept_vertex_sound(mesh, *k);
  }
}

// Between two triangles a collapse takes one vertex, six half-edges and two faces: the octahedron
// goes from 6, 24, 8 to 5, 18, 6. Between two quadrilaterals the faces stay as triangles and just
// the edge's own two half-edges go, so the cube ends with 24 - 2 = 22. The names become part of
// the test names and must be unique and made of letters, digits and underscores.
INSTANTIATE_TEST_SUITE_P(
    Meshes, EdgeCollapse,
    ::testing::Values(
        CollapseCase{
            "octahedron_onto_origin",
            [](DequeMesh& m, int s) { loop_solid(m, to_loop_solid(make_octahedron()), s); },
            4,
            0,
            true,
            {0, 1, 2},
            {5, 18, 6},
            0},
        CollapseCase{
            "octahedron_onto_target",
            [](DequeMesh& m, int s) { loop_solid(m, to_loop_solid(make_octahedron()), s); },
            4,
            0,
            false,
            {0, 1},
            {5, 18, 6},
            4},
        CollapseCase{"box_triangles",
                     [](DequeMesh& m, int s) { loop_solid(m, to_loop_solid(make_cube(1)), s); },
                     0,
                     1,
                     true,
                     {0, 1},
                     {7, 30, 10},
                     1},
        CollapseCase{"box_quads",
                     [](DequeMesh& m, int s) {
                       loop_solid(m, to_loop_solid(make_cube(1, FaceStyle::Polygons)), s);
                     },
                     4,
                     5,
                     true,
                     {0, 1},
                     {7, 22, 6},
                     5},
        CollapseCase{
            "tetrahedron_to_two_triangles",
            [](DequeMesh& m, int s) { loop_solid(m, to_loop_solid(make_tetrahedron()), s); },
            0,
            1,
            true,
            {0, 1},
            {3, 6, 2},
            1},
        // A vertex with a second fan keeps it while the lists say so.
        CollapseCase{"two_cubes_sharing_a_corner",
                     [](DequeMesh& m, int) { make_two_cubes_sharing_corner(m); },
                     7,
                     3,
                     false,
                     {0},
                     {15, 46, 12},
                     -1},
        // Both ends the same vertex: the two half-edges go, no vertex.
        CollapseCase{"zero_length_quads",
                     [](DequeMesh& m, int s) { loop_solid(m, make_zero_length_loop_cube(), s); },
                     6,
                     6,
                     true,
                     {0, 1},
                     {8, 24, 6},
                     -1},
        CollapseCase{"zero_length_triangles",
                     make_zero_length_triangles,
                     6,
                     6,
                     true,
                     {0, 1},
                     {8, 36, 12},
                     -1},
        // The edge doubles a two-edge face: that face goes, the triangle across its other
        // half-edge keeps two half-edges.
        CollapseCase{"two_edge_face",
                     [](DequeMesh& m, int) { make_lens_tetrahedron(m); },
                     0,
                     1,
                     true,
                     {0},
                     {3, 8, 3},
                     1},
        // A dangling edge is cut off with its tip.
        CollapseCase{"spike",
                     [](DequeMesh& m, int s) { loop_solid(m, make_spike_face(), s); },
                     2,
                     3,
                     true,
                     {0, 1},
                     {3, 3, 1},
                     3,
                     false},
        CollapseCase{"spike_from_the_tip",
                     [](DequeMesh& m, int s) { loop_solid(m, make_spike_face(), s); },
                     3,
                     2,
                     false,
                     {0, 1},
                     {3, 3, 1},
                     3,
                     false}),
    [](const auto& info) { return info.param.name; });

TEST(EdgeCollapseDetails, OuterEdgesOfBothTrianglesAreJoined) {
  // Triangles A -> B -> C and B -> A -> D with A = 4, B = 0, C = 2, D = 3.
  DequeMesh mesh;
  loop_solid(mesh, to_loop_solid(make_octahedron()), 1);
  // The four half-edges outside the two triangles are looked up first, because vertex 0 has no
  // ring to search once the edge is gone.
  DequeHalfedge* across_bc = find_edge(mesh, 2, 0);
  DequeHalfedge* across_ca = find_edge(mesh, 4, 2);
  DequeHalfedge* across_ad = find_edge(mesh, 3, 4);
  DequeHalfedge* across_db = find_edge(mesh, 0, 3);
  EXPECT_TRUE(mesh.collapse_edge(find_edge(mesh, 4, 0), &vertex(mesh, 4), true));
  // C's corner closes up: the half-edge from 2 to 0 now ends at 4 and pairs with the one from 4 to
  // 2. The same happens at D with 3.
  EXPECT_EQ(across_bc->twin, across_ca);
  EXPECT_EQ(across_ca->twin, across_bc);
  EXPECT_EQ(across_ad->twin, across_db);
  EXPECT_EQ(across_db->twin, across_ad);
  EXPECT_EQ(across_bc->origin, &vertex(mesh, 2));
  EXPECT_EQ(across_db->origin, &vertex(mesh, 4));  // 0's ring now leaves 4
}

TEST(EdgeCollapseDetails, RefusalsChangeNothing) {
  {
    DequeMesh mesh;
    loop_solid(mesh, to_loop_solid(make_octahedron()), 0);
    mesh.m_deleted_vertices.insert(4);
    // Counted after vertex 4 was marked, so the mark itself is not taken for a change made by the
    // calls.
    const LiveCounts before = live_counts(mesh);
    EXPECT_FALSE(mesh.collapse_edge(find_edge(mesh, 4, 0), &vertex(mesh, 4), true));
    EXPECT_FALSE(mesh.collapse_edge_fixed_partners(find_edge(mesh, 4, 0), &vertex(mesh, 4)));
    EXPECT_EQ(live_counts(mesh), before);
  }
  {
    // An open edge has nothing to join.
    DequeMesh mesh;
    loop_solid(mesh, make_vertex_fan({1, 1, 1}), 0);
    DequeHalfedge* rim = find_edge(mesh, 1, 2);
    ASSERT_EQ(rim->twin, nullptr);
    const LiveCounts before = live_counts(mesh);
    EXPECT_FALSE(mesh.collapse_edge(rim, &vertex(mesh, 1), true));
    EXPECT_EQ(live_counts(mesh), before);
  }
  {
    // Three faces on the edge 0-1: its half-edges have no twins.
    DequeMesh mesh;
    make_tetrahedron_with_fin(mesh);
    const LiveCounts before = live_counts(mesh);
    EXPECT_FALSE(mesh.collapse_edge(find_halfedge(mesh, 0, 1), &vertex(mesh, 0), true));
    EXPECT_EQ(live_counts(mesh), before);
  }
  DequeMesh mesh;
  loop_solid(mesh, to_loop_solid(make_octahedron()), 0);
  // A missing edge or kept vertex is refused in the same way, with false.
  EXPECT_FALSE(mesh.collapse_edge(nullptr, &vertex(mesh, 0), true));
  EXPECT_FALSE(mesh.collapse_edge(find_edge(mesh, 4, 0), nullptr, true));
}

TEST(EdgeCollapseDetails, LoopOfNothingButASpikeGoesWithItsFace) {
  // Face 0 is the loop A -> B -> A whose two half-edges are each other's twins; with `shared`
  // the vertex A also carries the triangle A -> C -> D (open).
  for (int state : {0, 1}) {
    for (bool shared : {false, true}) {
      SCOPED_TRACE(std::to_string(state) + (shared ? " shared" : " alone"));
      DequeMesh mesh;
      mesh.m_state = state;
      DequeVertex* a = mesh.add_vertex(0, 0, 0);
      DequeVertex* b = mesh.add_vertex(1, 0, 0);
      const int surface = mesh.add_surface(0, 0, 0, 0, 0, 1, 0, 0, 0, -1, 0, 0);
      DequeFace* spike = mesh.add_face_on_surface(surface);
      DequeHalfedge* out = mesh.add_halfedge();
      DequeHalfedge* back = mesh.add_halfedge();
      // The arguments are origin, twin, next, previous and face. In a loop of two, the other
      // half-edge is twin, next and previous at once.
      out->set_links(a, back, back, back, spike, false);
      back->set_links(b, out, out, out, spike, false);
      spike->first = out;
      b->halfedge = back;
      a->halfedge = out;
      // The loop is wired by hand, and at state 0 the lists have to name its half-edges before the
      // collapse uses them.
      if (state == 0) {
        mesh.m_vertex_outgoing[0] = {out->id};
        mesh.m_vertex_outgoing[1] = {back->id};
      }
      DequeHalfedge* other = nullptr;
      if (shared) {
        DequeVertex* c = mesh.add_vertex(0, 1, 0);
        DequeVertex* d = mesh.add_vertex(-1, 0, 0);
        DequeFace* triangle = mesh.add_face_on_surface(surface);
        DequeHalfedge* e[3] = {mesh.add_halfedge(), mesh.add_halfedge(), mesh.add_halfedge()};
        DequeVertex* corners[3] = {a, c, d};
        for (int i = 0; i < 3; ++i) {
          // Next is one step on and previous two steps on, modulo three: e[0] has e[1] after it
          // and e[2] before it. The null twins leave the triangle open.
          e[i]->set_links(corners[i], nullptr, e[(i + 1) % 3], e[(i + 2) % 3], triangle, false);
          if (state == 0)
            mesh.m_vertex_outgoing[static_cast<std::size_t>(corners[i]->id)].insert(e[i]->id);
        }
        triangle->first = e[0];
        c->halfedge = e[1];
        d->halfedge = e[2];
        other = e[0];
      }
      EXPECT_TRUE(mesh.collapse_edge(out, a, true));
      EXPECT_TRUE(mesh.is_halfedge_deleted(out));
      EXPECT_TRUE(mesh.is_halfedge_deleted(back));
      EXPECT_TRUE(mesh.is_face_deleted(spike));
      EXPECT_EQ(mesh.m_surfaces[0].faces.count(spike->id), 0u);
      EXPECT_TRUE(mesh.is_vertex_id_deleted(b->id));
      // Alone, the vertex to be kept has no half-edge left after the spike goes, so it is deleted
      // too and the call still returns true. With the triangle it stays.
      EXPECT_EQ(mesh.is_vertex_id_deleted(a->id), !shared);
      if (shared) {
        // It was using the spike's half-edge and must have moved to the triangle's.
        EXPECT_EQ(a->halfedge, other);
      }
      EXPECT_EQ(check(mesh, false), "");
    }
  }
}

TEST(EdgeCollapseDetails, RemovedEndWithASecondFanListsOnlyThatFan) {
  DequeMesh mesh;
  const int shared = make_two_cubes_sharing_corner(mesh);
  DequeVertex& r = vertex(mesh, shared);
  // Vertex 3 is kept, so the shared corner is the end being removed. It survives because the other
  // cube still hangs on it.
  ASSERT_TRUE(mesh.collapse_edge(find_edge(mesh, shared, 3), &vertex(mesh, 3), true));
  ASSERT_FALSE(mesh.is_vertex_id_deleted(shared));
  // A copy, since the removals further down change the mesh's own list.
  const std::set<int> listed = mesh.m_vertex_outgoing.at(static_cast<std::size_t>(shared));
  for (int id : listed) {
    EXPECT_EQ(mesh.m_halfedges.at(static_cast<std::size_t>(id)).origin, &r) << id;
  }
  // The second fan's half-edges go one by one: r keeps re-seating within that fan.
  const std::set<int> fan = r.outgoing_halfedge_ids();
  // Three faces of the second cube meet at the corner, each with one half-edge leaving it.
  ASSERT_EQ(fan.size(), 3u);
  EXPECT_EQ(fan, listed);
  for (int id : fan) {
    ASSERT_FALSE(mesh.is_vertex_id_deleted(shared));
    mesh.remove_halfedge(&mesh.m_halfedges.at(static_cast<std::size_t>(id)));
    // The vertex goes together with its last half-edge, after which there is nothing left to read
    // from it.
    if (mesh.is_vertex_id_deleted(shared)) break;
    EXPECT_EQ(r.halfedge->origin, &r);
    EXPECT_FALSE(mesh.is_halfedge_deleted(r.halfedge));
  }
  EXPECT_TRUE(mesh.is_vertex_id_deleted(shared));
}

TEST(EdgeCollapseDetails, DeletedKeptVertexIsAcceptedWithoutTheCheck) {
  DequeMesh mesh;
  loop_solid(mesh, to_loop_solid(make_octahedron()), 1);
  mesh.m_deleted_vertices.insert(4);
  // The last argument switches off the check on the kept vertex. With true the same collapse is
  // refused, as in RefusalsChangeNothing.
  EXPECT_TRUE(mesh.collapse_edge(find_edge(mesh, 4, 0), &vertex(mesh, 4), false));
  EXPECT_TRUE(mesh.is_vertex_id_deleted(0));
}

TEST(EdgeCollapseDetails, BrokenRingIsReportedWithoutLooping) {
  DequeMesh mesh;
  loop_solid(mesh, to_loop_solid(make_octahedron()), 1);
  // A twin link of 0's ring points into 5's ring: the ring of 0 leaves the vertex.
  DequeHalfedge* into_zero = find_edge(mesh, 2, 0);
  into_zero->twin = find_edge(mesh, 5, 3);
  // The ring walk must end by itself here: once in the ring of 5 it never meets the half-edge it
  // started from.
  EXPECT_FALSE(mesh.collapse_edge(find_edge(mesh, 4, 0), &vertex(mesh, 4), true));
}

TEST(EdgeCollapseDetails, CopiesOnTouchingBodiesFollowTheKeptVertex) {
  for (bool move_copies : {true, false}) {
    SCOPED_TRACE(move_copies);
    DequeMesh mesh;
    make_partnered_boxes(mesh, {{Vec3(0, 0, 0), Vec3(1, 1, 1)},
                                {Vec3(1, 0, 0), Vec3(2, 1, 1)},
                                {Vec3(1, 0, 1), Vec3(2, 1, 2)}});
    // Box 2 also has a corner at this point, vertex 16, but 5 does not name it. It can be reached
    // only by going on through 12.
    ASSERT_EQ(vertex(mesh, 5).partners, (std::set<int>{12}));
    DequeHalfedge* h = find_edge(mesh, 1, 5);
    // Both calls collapse the edge in the same way; they differ in whether the copies on the other
    // boxes move along.
    const bool done = move_copies ? mesh.collapse_edge(h, &vertex(mesh, 1), true)
                                  : mesh.collapse_edge_fixed_partners(h, &vertex(mesh, 1));
    EXPECT_TRUE(done);
    EXPECT_TRUE(mesh.is_vertex_id_deleted(5));
    // The link to the removed vertex has to go in both variants, also where the copy stays in
    // place.
    EXPECT_EQ(vertex(mesh, 12).partners.count(5), 0u);
    // Vertex 1 lies at (1, 0, 0) and the removed vertex 5 at (1, 0, 1), so the copies end at one
    // or the other.
    const Vec3 expected = move_copies ? Vec3(1, 0, 0) : Vec3(1, 0, 1);
    EXPECT_EQ(vertex(mesh, 12).position, expected);
    EXPECT_EQ(vertex(mesh, 16).position, expected);
    EXPECT_EQ(check(mesh), "");
  }
}

TEST(EdgeCollapseDetails, KeptVertexOffTheEdgeOnlyMovesTheCopies) {
  DequeMesh mesh;
  make_partnered_boxes(mesh, {{Vec3(0, 0, 0), Vec3(1, 1, 1)}, {Vec3(1, 0, 0), Vec3(2, 1, 1)}});
  const LiveCounts before = live_counts(mesh);
  // h runs from (1,0,0) (vertex 1, copy 8) to (1,0,1); the kept vertex is the corner 0.
  EXPECT_TRUE(mesh.collapse_edge(find_edge(mesh, 1, 5), &vertex(mesh, 0), true));
  EXPECT_EQ(live_counts(mesh), before);
  // The origin's copy goes to the kept vertex, while 12, the copy of the far end, stays. The call
  // returns true although no element of the mesh was removed.
  EXPECT_EQ(vertex(mesh, 8).position, Vec3(0, 0, 0));
  EXPECT_EQ(vertex(mesh, 1).position, Vec3(1, 0, 0));
  EXPECT_EQ(vertex(mesh, 12).position, Vec3(1, 0, 1));
}

// ---------------------------------------------------------------------------------------
// Collapse variants

TEST(CollapseOntoOrigin, TargetRingJoinsTheOriginAndTheTargetIsLeftToTheCaller) {
  for (int state : {0, 1}) {
    SCOPED_TRACE(state);
    DequeMesh mesh;
    loop_solid(mesh, to_loop_solid(make_octahedron()), state);
    mesh.collapse_edge_onto_origin(find_edge(mesh, 4, 0));
    // The target is still live here but has no half-edge of its own left, as the loop below shows.
    EXPECT_FALSE(mesh.is_vertex_id_deleted(0));
    for (const DequeHalfedge& h : mesh.m_halfedges) {
      if (!mesh.is_halfedge_deleted(&h)) {
        EXPECT_NE(h.origin->id, 0) << h.id;
      }
    }
    // The caller's part: only with the emptied vertex gone does the mesh pass the check with the
    // same counts as after collapse_edge.
    mesh.remove_vertex(&vertex(mesh, 0));
    EXPECT_EQ(check(mesh), "");
    EXPECT_EQ(live_counts(mesh), (LiveCounts{5, 18, 6}));
    expect_kept_vertex_sound(mesh, vertex(mesh, 4));
  }
}

TEST(CollapseOntoOrigin, ZeroLengthAndDoubledEdges) {
  {
    DequeMesh mesh;
    loop_solid(mesh, make_zero_length_loop_cube(), 1);
    // Both ends are the same vertex, so nothing is left for the caller to remove afterwards.
    mesh.collapse_edge_onto_origin(find_edge(mesh, 6, 6));
    EXPECT_EQ(check(mesh), "");
    EXPECT_EQ(live_counts(mesh), (LiveCounts{8, 24, 6}));
  }
  {
    // Along the two-edge face: the face degenerates and goes, the triangle across keeps two
    // half-edges.
    DequeMesh mesh;
    make_lens_tetrahedron(mesh);
    // Two edges join 0 and 1, so the end vertices alone do not settle which half-edge is meant;
    // the last argument does.
    mesh.collapse_edge_onto_origin(find_halfedge(mesh, 0, 1, 1));
    mesh.remove_vertex(&vertex(mesh, 1));
    EXPECT_EQ(check(mesh), "");
    EXPECT_EQ(live_counts(mesh), (LiveCounts{3, 8, 3}));
  }
}

TEST(CollapseDoubleEdge, BothEdgesBetweenTheEndsGoTogether) {
  for (int state : {0, 1}) {
    SCOPED_TRACE(state);
    DequeMesh mesh;
    make_lens_tetrahedron(mesh);
    // Set after the build, so both runs start from the same mesh and differ only in whether its
    // lists are kept up.
    mesh.m_state = state;
    DequeHalfedge* h = find_halfedge(mesh, 0, 1, 0);  // in the triangle 0 -> 1 -> 3
    DequeHalfedge* lens = mesh.m_faces.back().first;
    // The two-edge face adds 1 face and 2 half-edges to the tetrahedron's 4, 12, 4. With both
    // edges gone the result is that of collapsing a plain tetrahedron edge: 3, 6, 2.
    EXPECT_TRUE(mesh.collapse_double_edge(h, &vertex(mesh, 0), lens));
    EXPECT_EQ(check(mesh), "");
    EXPECT_EQ(live_counts(mesh), (LiveCounts{3, 6, 2}));
    EXPECT_TRUE(mesh.is_vertex_id_deleted(1));
    expect_kept_vertex_sound(mesh, vertex(mesh, 0));
  }
}

TEST(CollapseDoubleEdge, WithoutASecondEdgeItIsTheEdgeCollapse) {
  DequeMesh mesh;
  loop_solid(mesh, to_loop_solid(make_octahedron()), 0);
  DequeHalfedge* h = find_edge(mesh, 4, 0);
  // The half-edge from 2 to 1 does not join the ends 4 and 0, so it is no second edge and must be
  // left alone. The null passed further down is taken the same way.
  EXPECT_TRUE(mesh.collapse_double_edge(h, &vertex(mesh, 4), find_edge(mesh, 2, 1)));
  EXPECT_EQ(check(mesh), "");
  EXPECT_EQ(live_counts(mesh), (LiveCounts{5, 18, 6}));
  EXPECT_TRUE(mesh.collapse_double_edge(find_edge(mesh, 4, 2), &vertex(mesh, 4), nullptr));
  EXPECT_EQ(check(mesh), "");
}

// ---------------------------------------------------------------------------------------
// Cylinder strips

// Stacked cylinder of 6 segments and 3 rows: ring r holds vertices 6 r .. 6 r + 5.
DequeMesh strip_cylinder(bool with_frame) {
  DequeMesh mesh;
  loop_solid(mesh, make_stacked_cylinder(1.0, 3.0, 6, 3), 1);
  if (with_frame) {
    // EXPECT rather than ASSERT, because a function that returns a value cannot use the fatal
    // form. Without the frame the strip collapse does nothing, as the "no frame" case below shows.
    EXPECT_TRUE(mesh.add_surface_frame_marked(2));
  }
  return mesh;
}

TEST(CylinderStrip, ColumnOfQuadsCollapsesUpToTheTopRing) {
  DequeMesh mesh = strip_cylinder(true);
  DequeHalfedge* h = find_edge(mesh, 1, 0);  // bottom cap, across the first column
  EXPECT_TRUE(mesh.collapse_cylinder_strip(h, &vertex(mesh, 0)));
  EXPECT_EQ(check(mesh), "");
  // The collapse climbs ring by ring and merges 1 into 0, 7 into 6 and 13 into 12. Vertex 19 on
  // the top ring stays.
  EXPECT_EQ(mesh.m_deleted_vertices, (std::set<int>{1, 7, 13}));
  // Before: 24 vertices, 18 × 4 + 2 × 6 = 84 half-edges and 20 faces. Three edges go with 6
  // half-edges, and the two lower quads shrink to two-edge faces that go with 4 more, which gives
  // 74 and 18. The top quad stays as a triangle.
  EXPECT_EQ(live_counts(mesh), (LiveCounts{21, 74, 18}));
  EXPECT_EQ(mesh.m_faces[0].loop_length(), 5);
}

TEST(CylinderStrip, StopsBeforeAnythingChanges) {
  const struct {
    std::string name;
    bool frame;
    int from, to;
  } cases[] = {
      {"no frame", false, 1, 0},
      {"generator across", true, 0, 6},  // the mantle's vertical edge
      {"plane across", true, 0, 1},      // from the mantle into the bottom cap
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    DequeMesh mesh = strip_cylinder(c.frame);
    DequeHalfedge* h = find_edge(mesh, c.from, c.to);
    ASSERT_NE(h, nullptr);
    const LiveCounts before = live_counts(mesh);
    // True does not mean that something collapsed: a strip that cannot start is also a success, so
    // the counts have to show that nothing changed.
    EXPECT_TRUE(mesh.collapse_cylinder_strip(h, h->origin));
    EXPECT_EQ(live_counts(mesh), before);
  }
}

TEST(CylinderStrip, CollapseWithStrip) {
  {
    // Across a quadrilateral it is the plain collapse.
    DequeMesh mesh = strip_cylinder(true);
    EXPECT_TRUE(mesh.collapse_edge_with_strip(find_edge(mesh, 1, 0), &vertex(mesh, 0)));
    EXPECT_EQ(check(mesh), "");
    // Vertices 7 and 13 stay here, unlike in the strip collapse of the same half-edge above.
    EXPECT_EQ(mesh.m_deleted_vertices, (std::set<int>{1}));
  }
  // Across a triangle the strip beyond its other edge on the removed side goes first.
  for (bool keep_origin : {true, false}) {
    SCOPED_TRACE(keep_origin);
    DequeMesh mesh;
    build_deque_mesh(make_cylinder(1.0, 1.0, 6), mesh, {0, 0, 1, true});
    ASSERT_TRUE(mesh.add_surface_frame_marked(2));
    DequeHalfedge* h = find_edge(mesh, 1, 0);  // bottom cap; the mantle triangle 0 -> 1 -> 7
    // Guards the set-up: the strip is only of interest with the cylinder on the far side of the
    // cap's edge.
    ASSERT_EQ(h->twin->face->surface_type, Cylinder);
    // Either end may be kept, and the strip that goes first depends on which one is removed.
    DequeVertex* k = keep_origin ? h->origin : h->next->origin;
    EXPECT_TRUE(mesh.collapse_edge_with_strip(h, k));
    EXPECT_EQ(check(mesh), "");
    expect_kept_vertex_sound(mesh, *k);
  }
}

TEST(CylinderStrip, FailedStripCollapseStopsTheEdgeCollapse) {
  // Triangulated cylinder: the mantle triangle 0 -> 1 -> 7 lies across the bottom cap's
  // 1 -> 0; the strip beyond 7 -> 0 removes vertex 0 first. A twin link of 0's ring that
  // points into another ring makes that collapse fail.
  DequeMesh mesh;
  build_deque_mesh(make_cylinder(1.0, 1.0, 6), mesh, {0, 0, 1, true});
  ASSERT_TRUE(mesh.add_surface_frame_marked(2));
  DequeHalfedge* h = find_edge(mesh, 1, 0);
  // Looked up while the mesh is still whole; the next link is then the only damage.
  DequeHalfedge* into_zero = find_edge(mesh, 6, 0);
  ASSERT_NE(into_zero, nullptr);
  into_zero->twin = find_edge(mesh, 3, 4);
  EXPECT_FALSE(mesh.collapse_edge_with_strip(h, h->origin));
  // The edge itself is left alone on the broken mesh.
  EXPECT_FALSE(mesh.is_halfedge_deleted(h));
}

// ---------------------------------------------------------------------------------------
// Local clean-ups

TEST(CleanUp, DanglingEdgesAreCutOff) {
  {
    DequeMesh mesh;
    loop_solid(mesh, make_spike_face(), 0);
    EXPECT_TRUE(mesh.remove_dangling_edges());
    EXPECT_TRUE(mesh.is_vertex_id_deleted(3));
    // The two half-edges of the spike leave the loop and the three real edges remain.
    EXPECT_EQ(mesh.m_faces[0].loop_length(), 3);
    EXPECT_EQ(check(mesh, false), "");
  }
  {
    // The spike sat in a two-edge face: that face goes too and its outer twins are joined.
    DequeMesh mesh;
    make_spiked_lens_tetrahedron(mesh);
    EXPECT_TRUE(mesh.remove_dangling_edges());
    EXPECT_EQ(check(mesh), "");
    EXPECT_EQ(live_counts(mesh), (LiveCounts{4, 12, 4}));
  }
  {
    DequeMesh mesh;
    loop_solid(mesh, make_square_hole_plate(), 0);
    // A hole's loop is no dangling edge: a sound plate must come through with equal counts.
    const LiveCounts before = live_counts(mesh);
    EXPECT_TRUE(mesh.remove_dangling_edges());
    EXPECT_EQ(live_counts(mesh), before);
  }
  for (int state : {0, 1}) {
    // A spike in a hole that the face enters at the spike: the hole keeps a live start and
    // the outer loop stays the face's first.
    SCOPED_TRACE(state);
    DequeMesh mesh;
    loop_solid(mesh, make_square_hole_plate(), state);
    DequeFace& top = mesh.m_faces[0];
    DequeHalfedge* outer = top.first;
    DequeHalfedge* a = top.inner_loops[0];
    DequeHalfedge* after = a->next;
    DequeVertex* y = after->origin;
    DequeVertex* tip = mesh.add_vertex(2, 2, 1);
    DequeHalfedge* out = mesh.add_halfedge();
    DequeHalfedge* back = mesh.add_halfedge();
    // The spike is put in at y, between a and the half-edge after it: out runs from y to the tip,
    // back returns from the tip. The two neighbours are then pointed at it from their sides.
    out->set_links(y, back, back, a, &top, false);
    back->set_links(tip, out, after, out, &top, false);
    a->next = out;
    after->prev = back;
    tip->halfedge = back;
    // The lists are extended by hand to match the new links, as state 0 requires.
    if (state == 0) {
      mesh.m_vertex_outgoing[static_cast<std::size_t>(y->id)].insert(out->id);
      mesh.m_vertex_outgoing[static_cast<std::size_t>(tip->id)].insert(back->id);
    }
    // The worst start for the hole, since this half-edge is about to be deleted and the entry
    // would be left naming it.
    top.inner_loops[0] = out;
    EXPECT_TRUE(mesh.remove_dangling_edges());
    EXPECT_TRUE(mesh.is_vertex_id_deleted(tip->id));
    EXPECT_EQ(top.first, outer);
    ASSERT_EQ(top.inner_loops.size(), 1u);
    EXPECT_FALSE(mesh.is_halfedge_deleted(top.inner_loops[0]));
    EXPECT_EQ(check(mesh), "");
  }
}

TEST(CleanUp, TwoEdgeLoopGoesWithItsFace) {
  for (int state : {0, 1}) {
    SCOPED_TRACE(state);
    DequeMesh mesh;
    make_lens_tetrahedron(mesh);
    mesh.m_state = state;
    DequeFace& lens = mesh.m_faces.back();
    // A call on a half-edge of an ordinary triangle must leave the mesh alone, so callers need not
    // test the loop first.
    mesh.collapse_two_edge_loop(find_halfedge(mesh, 0, 2));  // not in a two-edge loop
    EXPECT_FALSE(mesh.is_face_deleted(&lens));
    mesh.collapse_two_edge_loop(lens.first);
    EXPECT_TRUE(mesh.is_face_deleted(&lens));
    EXPECT_EQ(check(mesh), "");
    // With the two-edge face gone and its outer neighbours joined, the counts are those of a plain
    // tetrahedron.
    EXPECT_EQ(live_counts(mesh), (LiveCounts{4, 12, 4}));
  }
}

TEST(CleanUp, ZeroLengthEdgesGo) {
  const std::vector<std::pair<std::string, std::function<void(DequeMesh&, int)>>> meshes = {
      {"triangles", make_zero_length_triangles},
      {"quads", [](DequeMesh& m, int s) { loop_solid(m, make_zero_length_loop_cube(), s); }},
  };
  for (const auto& [name, build] : meshes) {
    for (int state : {0, 1}) {
      SCOPED_TRACE(name + " " + std::to_string(state));
      DequeMesh mesh;
      build(mesh, state);
      mesh.remove_zero_length_edges();
      EXPECT_EQ(check(mesh), "");
      for (const DequeHalfedge& h : mesh.m_halfedges) {
        if (!mesh.is_halfedge_deleted(&h)) {
          // Compares the vertices themselves and not their positions: an edge counts as
          // zero-length here when it starts and ends at the same vertex.
          EXPECT_NE(h.origin, h.next->origin) << h.id;
        }
      }
      // These are the counts of a clean cube: 6 quads with 24 half-edges, or 12 triangles with 36.
      EXPECT_EQ(live_counts(mesh),
                name == "quads" ? (LiveCounts{8, 24, 6}) : (LiveCounts{8, 36, 12}));
    }
  }
  DequeMesh regular;
  loop_solid(regular, to_loop_solid(make_octahedron()), 1);
  regular.remove_zero_length_edges();
  // With no such edge in the mesh, the pass deletes nothing.
  EXPECT_TRUE(regular.m_deleted_halfedges.empty());
}

TEST(CleanUp, WholeLoopsAndTheirTwins) {
  {
    DequeMesh mesh;
    loop_solid(mesh, make_square_hole_plate(), 1);
    DequeHalfedge* hole = mesh.m_faces[0].inner_loops[0];
    DequeHalfedge* related = &mesh.m_halfedges.back();
    DequeHalfedge::link_related(*hole, *related);
    mesh.delete_loop_halfedges(hole);
    // Four half-edges round the hole and their four twins.
    EXPECT_EQ(mesh.m_deleted_halfedges.size(), 8u);
    EXPECT_TRUE(mesh.is_halfedge_deleted(hole->twin));
    EXPECT_TRUE(related->related.empty());
    // This call stops at the half-edges and leaves their vertices and faces to the caller;
    // remove_edge_chain below also takes the hole's four corners.
    EXPECT_TRUE(mesh.m_deleted_vertices.empty());
    EXPECT_TRUE(mesh.m_deleted_faces.empty());
  }
  {
    DequeMesh mesh;
    loop_solid(mesh, make_square_hole_plate(), 1);
    mesh.remove_edge_chain(mesh.m_faces[0].inner_loops[0]);
    EXPECT_EQ(mesh.m_deleted_halfedges.size(), 8u);
    for (int v : {12, 13, 14, 15}) EXPECT_TRUE(mesh.is_vertex_id_deleted(v)) << v;
  }
}

TEST(CleanUp, MergedOriginsAreRedirected) {
  DequeMesh mesh;
  loop_solid(mesh, make_zero_length_edge_cube(), 1);  // vertices 6 and 8 at (1,1,1)
  // Makes 8 a vertex merged into 6: its outgoing half-edge now starts at 6. This comes before the
  // removal, and the half-edges that still start at 8 are the ones to redirect.
  vertex(mesh, 8).halfedge = vertex(mesh, 6).halfedge;
  mesh.remove_vertex(&vertex(mesh, 8));
  mesh.redirect_merged_origins();
  // Runs over all half-edges, deleted ones included.
  for (const DequeHalfedge& h : mesh.m_halfedges) EXPECT_NE(h.origin->id, 8) << h.id;
  // The edge between the two merged vertices now runs from 6 to 6. The redirection leaves it in
  // place, and the next pass has to remove it.
  DequeHalfedge* zero = find_edge(mesh, 6, 6);
  ASSERT_NE(zero, nullptr);
  mesh.remove_zero_length_edges();
  EXPECT_EQ(check(mesh), "");
  EXPECT_EQ(live_counts(mesh), (LiveCounts{8, 24, 6}));
}

// An open fan of four triangles round vertex 0 (corners 1 to 4, every rim edge without a
// twin). Collapsing a spoke onto its rim end removes two triangles; the rim corner of the
// second one had the open rim edge as its outgoing half-edge and must move onto a live one.
TEST(EdgeCollapseDetails, RimCornerOfARemovedTriangleKeepsALiveOutgoingHalfedge) {
  struct Case {
    std::string name;
    int from, to;  // the collapsed half-edge
    // The removed end is the centre, vertex 0, in all four cases, whichever way the half-edge
    // runs.
    int kept;
    int corner;  // rim corner whose outgoing half-edge is the open edge to `kept`
  };
  const std::vector<Case> cases = {
      {"spoke from the rim, kept at its origin", 1, 0, 1, 4},
      {"spoke to the rim, kept at its end", 0, 1, 1, 4},
      {"other spoke, kept at its origin", 2, 0, 2, 1},
      {"other spoke, kept at its end", 0, 2, 2, 1},
  };
  for (const int state : {0, 1}) {
    for (const Case& c : cases) {
      SCOPED_TRACE(c.name + ", state " + std::to_string(state));
      DequeMesh mesh;
      // The triangles run 0-1-2, 0-2-3, 0-3-4 and 0-4-1, so every spoke has a twin and the rim
      // half-edges 1-2, 2-3, 3-4 and 4-1 have none.
      build_faces(mesh, {{0, 0, 0}, {1, 0, 0}, {0, 1, 0}, {-1, 0, 0}, {0, -1, 0}},
                  {{{0, 1, 2}}, {{0, 2, 3}}, {{0, 3, 4}}, {{0, 4, 1}}}, {true, state});
      DequeHalfedge* rim = find_halfedge(mesh, c.corner, c.kept);
      ASSERT_NE(rim, nullptr);
      ASSERT_EQ(rim->twin, nullptr);
      DequeVertex& corner = mesh.m_vertices[static_cast<std::size_t>(c.corner)];
      // Set by hand so that the case does not depend on which outgoing half-edge the builder
      // chose.
      corner.halfedge = rim;
      // It lies in the neighbouring triangle. Keeping 1, the triangle 0-4-1 goes with its
      // half-edges, while 4 to 0 belongs to 0-3-4 and lives on as 4 to 1.
      DequeHalfedge* spoke = find_halfedge(mesh, c.corner, 0);  // survives, joined to the rim
      ASSERT_NE(spoke, nullptr);

      EXPECT_TRUE(mesh.collapse_edge(find_halfedge(mesh, c.from, c.to),
                                     &mesh.m_vertices[static_cast<std::size_t>(c.kept)], true));
      EXPECT_TRUE(mesh.is_halfedge_deleted(rim));
      EXPECT_FALSE(mesh.is_vertex_id_deleted(c.corner));
      // The one live half-edge that can serve the corner in place of the deleted rim edge.
      EXPECT_EQ(corner.halfedge, spoke);
      EXPECT_EQ(spoke->next->origin->id, c.kept);
      EXPECT_EQ(spoke->twin, nullptr);  // it now lies on the rim
      EXPECT_TRUE(mesh.is_vertex_id_deleted(0));
      EXPECT_EQ(check(mesh, false), "");
    }
  }
}

}  // namespace
