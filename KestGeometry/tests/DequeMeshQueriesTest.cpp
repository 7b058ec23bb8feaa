/*
 * Checks the read-only questions and small updates that vertices, faces, half-edges and the mesh
 * itself answer, on hand-sized meshes whose correct answers can be worked out on paper. A test
 * typically builds a solid through build_loop_mesh or a fixture function, may then edit fields or
 * links directly, and compares the answers with literals. Those literals rest on the numbering of
 * the fixtures, so reordering points or faces in a fixture changes what has to be expected here.
 * Damaged rings and loops are made by rewriting next, prev or twin by hand; later assertions in
 * the same test see that damage unless the link is put back first.
 */
#include <gtest/gtest.h>

#include <cmath>
#include <functional>
#include <optional>
#include <ostream>
#include <set>
#include <string>
#include <vector>

#include "KestGeometry/src/DequeMesh/DequeMesh.h"
#include "KestGeometry/src/DequeMesh/Elements/EdgeHeight.h"
#include "KestGeometry/tests/support/HalfedgeFixtures.h"
#include "KestGeometry/tests/support/KernelFixtures.h"
#include "KestGeometry/tests/support/MeshChecks.h"
#include "KestGeometry/tests/support/TestMeshes.h"

namespace {

using namespace KestGeometry;
using namespace KestGeometryTest;

// Outgoing half-edges of a vertex in prev-twin order from its `halfedge`.
std::vector<DequeHalfedge*> prev_twin_ring(const DequeVertex& v) {
  // The previous half-edge of h ends at v, so its twin starts at v: each step turns to the
  // neighbouring outgoing half-edge. The vertex needs a half-edge and a closed fan of faces,
  // because a missing twin would be followed as a null pointer. The cap of 100 only stops rings
  // that cycle without returning to the start.
  std::vector<DequeHalfedge*> ring;
  DequeHalfedge* h = v.halfedge;
  do {
    ring.push_back(h);
    h = h->prev->twin;
  } while (h != v.halfedge && ring.size() < 100);
  return ring;
}

// ---------------------------------------------------------------------------------------
// Fixtures

struct FixtureCase {
  std::string name;
  std::function<LoopSolid()> make;
  // Whether the finished mesh is expected to have no open edges; it is handed on to
  // check_deque_mesh.
  bool closed;
};

// GoogleTest finds this overload through the argument type and prints the case name when a test
// fails, instead of the raw bytes of the struct.
void PrintTo(const FixtureCase& c, std::ostream* os) { *os << c.name; }

class KernelFixtureTest : public ::testing::TestWithParam<FixtureCase> {};

TEST_P(KernelFixtureTest, BuildsAConsistentMesh) {
  // The same solid is built in both ring states, since the outgoing table below is checked in
  // state 0 alone.
  for (int state : {0, 1}) {
    DequeMesh mesh;
    build_loop_mesh(GetParam().make(), mesh, {0, 0, state, true});
    // A consistent mesh is described by an empty string, so on failure the message shows the
    // problems found.
    EXPECT_EQ(describe(check_deque_mesh(mesh, {GetParam().closed, true})), "");
    if (state == 0) {
      for (const DequeHalfedge& h : mesh.m_halfedges) {
        // The table is indexed by the origin's id. `at` throws when the vertex has no entry, so a
        // table that is too short fails the test instead of being read out of range.
        EXPECT_EQ(mesh.m_vertex_outgoing.at(static_cast<std::size_t>(h.origin->id)).count(h.id),
                  1u);
      }
    }
  }
}

// The last argument turns the case name into the test's suffix, so names have to be unique and
// limited to characters that are valid in a test name.
INSTANTIATE_TEST_SUITE_P(
    KernelFixtures, KernelFixtureTest,
    ::testing::Values(FixtureCase{"octahedron", [] { return to_loop_solid(make_octahedron()); },
                                  true},
                      FixtureCase{"fan",
                                  [] {
                                    return make_vertex_fan({1, 2, 3, 4});
                                  },
                                  false},
                      FixtureCase{"square_hole_plate", make_square_hole_plate, true},
                      FixtureCase{"triangle_hole",
                                  [] {
                                    return make_holed_plate({{1, 1}, {3, 1}, {2, 3}});
                                  },
                                  true},
                      FixtureCase{"spike", make_spike_face, false},
                      FixtureCase{"zero_length_edge", make_zero_length_edge_cube, true},
                      FixtureCase{"collapsed_corner", make_collapsed_corner_quad, true}),
    [](const auto& info) { return info.param.name; });

TEST(KernelFixtures, SpecialLinksAreWhereTheyAreDocumented) {
  DequeMesh spike;
  build_loop_mesh(make_spike_face(), spike);
  DequeHalfedge* out = find_edge(spike, 2, 3);
  ASSERT_NE(out, nullptr);
  // The loop runs out along the spike and straight back, so the half-edge after 2 -> 3 is its own
  // twin, on the same face.
  EXPECT_EQ(out->next, out->twin);

  DequeMesh plate;
  build_loop_mesh(make_square_hole_plate(), plate);
  EXPECT_EQ(face(plate, 0).inner_loops.size(), 1u);
  EXPECT_EQ(face(plate, 1).inner_loops.size(), 1u);
  EXPECT_EQ(face(plate, 0).inner_loops[0]->twin->face->id, 8);  // the wall of hole edge 2
}

// ---------------------------------------------------------------------------------------
// Vertex ring queries

// Builds a fixture in ring state 1.
std::function<void(DequeMesh&)> from_solid(std::function<LoopSolid()> make) {
  // The maker is captured by value because the returned function is stored in a case table and
  // runs long after this call has ended.
  return [make](DequeMesh& mesh) { build_loop_mesh(make(), mesh, {0, 0, 1, true}); };
}

struct SurfaceRingCase {
  std::string name;
  std::function<void(DequeMesh&)> build;
  int vertex;
  bool several;
  // Expected ids of the surfaces met around the vertex; the size of this set is also the expected
  // surface count.
  std::set<int> surfaces;
  // Expected ids that remain once free-form faces are left out. It equals `surfaces` in the listed
  // cases, as none of them has a free-form face at the vertex.
  std::set<int> simple;
};

void PrintTo(const SurfaceRingCase& c, std::ostream* os) { *os << c.name; }

class VertexSurfaceRingTest : public ::testing::TestWithParam<SurfaceRingCase> {};

TEST_P(VertexSurfaceRingTest, SurfacesAroundTheVertex) {
  const SurfaceRingCase& c = GetParam();
  DequeMesh mesh;
  c.build(mesh);
  const DequeVertex& v = vertex(mesh, c.vertex);
  EXPECT_EQ(v.touches_several_surfaces(), c.several);
  EXPECT_EQ(v.adjacent_surface_count(), static_cast<int>(c.surfaces.size()));
  const std::optional<std::set<int>> ids = v.adjacent_surface_ids();
  // ASSERT rather than EXPECT: reading the optional on the next line is undefined when it is
  // empty.
  ASSERT_TRUE(ids.has_value());
  EXPECT_EQ(*ids, c.surfaces);
  EXPECT_EQ(v.adjacent_simple_surface_ids(), c.simple);
  for (int s : c.surfaces) EXPECT_TRUE(v.touches_surface(s)) << s;
  // None of the cases lists surface 99, so this asks for an id that a complete walk around the
  // vertex must miss.
  EXPECT_FALSE(v.touches_surface(99));
}

INSTANTIATE_TEST_SUITE_P(
    Queries, VertexSurfaceRingTest,
    ::testing::Values(
        SurfaceRingCase{"flat_region",
                        from_solid([] {
                          return make_vertex_fan({1, 1, 1, 1, 1});
                        }),
                        0,
                        false,
                        {0},
                        {0}},
        // Rim vertex of a cylinder: bottom cap (0) and mantle (2).
        SurfaceRingCase{
            "cylinder_rim",
            from_solid([] { return to_loop_solid(make_cylinder(1, 2, 8, FaceStyle::Polygons)); }),
            0,
            true,
            {0, 2},
            {0, 2}},
        SurfaceRingCase{"octahedron_apex",
                        from_solid([] { return to_loop_solid(make_octahedron()); }),
                        4,
                        true,
                        {0, 1, 2, 3},
                        {0, 1, 2, 3}},
        // The shared corner: only the ring reached from its outgoing half-edge counts.
        SurfaceRingCase{"shared_corner",
                        [](DequeMesh& m) { make_two_cubes_sharing_corner(m); },
                        7,
                        true,
                        {1, 3, 5},
                        {1, 3, 5}}),
    [](const auto& info) { return info.param.name; });

TEST(VertexRingQueries, FreeFormFacesAreNotSimpleSurfaces) {
  DequeMesh mesh;
  build_loop_mesh(to_loop_solid(make_octahedron()), mesh, {0, 0, 1, true});
  // Only the face's own type is edited, not the record of surface 0, and surface 0 still has to
  // drop out of the answer. The type is therefore taken from the face.
  face(mesh, 0).surface_type = Freeform;
  EXPECT_EQ(vertex(mesh, 4).adjacent_simple_surface_ids(), (std::set<int>{1, 2, 3}));
}

TEST(VertexRingQueries, CountsAndMembership) {
  DequeMesh octa;
  build_loop_mesh(to_loop_solid(make_octahedron()), octa, {0, 0, 1, true});
  DequeVertex& apex = vertex(octa, 4);
  EXPECT_EQ(apex.valence(), 4);
  // The limit counts the steps after the first half-edge: a ring of four closes within 3 but not
  // within 2, so the smallest limit that succeeds is the valence minus one. A negative limit
  // fails.
  EXPECT_TRUE(apex.ring_closes_within(3));
  EXPECT_FALSE(apex.ring_closes_within(2));
  EXPECT_FALSE(apex.ring_closes_within(-1));

  std::set<int> ring_ids;
  // The expected set comes from the independent walk in prev_twin_ring, so the query is not
  // compared with itself.
  for (const DequeHalfedge* h : prev_twin_ring(apex)) ring_ids.insert(h->id);
  EXPECT_EQ(apex.outgoing_halfedge_ids(), ring_ids);
  for (int id : ring_ids) EXPECT_TRUE(apex.ring_contains_halfedge(id));
  // An incoming half-edge is not in the ring.
  EXPECT_FALSE(apex.ring_contains_halfedge(apex.halfedge->twin->id));

  // Outgoing 4 -> 0 lies on face 0 (0, 2, 4), surface 0.
  DequeHalfedge* to_zero = find_edge(octa, 4, 0);
  // Both arguments have to match. The edge to vertex 0 is found with 0 but not with 3, and vertex
  // 5 is not joined to the apex, so no second argument could help there.
  EXPECT_EQ(apex.find_outgoing_to(vertex(octa, 0), 0), to_zero);
  EXPECT_EQ(apex.find_outgoing_to(vertex(octa, 0), 3), nullptr);
  EXPECT_EQ(apex.find_outgoing_to(vertex(octa, 5), 0), nullptr);
  EXPECT_EQ(apex.find_outgoing_on_face(0), to_zero);
  EXPECT_EQ(apex.find_outgoing_on_face(5), nullptr);

  DequeMesh cubes;
  make_two_cubes_sharing_corner(cubes);
  DequeVertex& corner = vertex(cubes, 7);
  EXPECT_EQ(corner.valence(), 3);
  // Half-edges of the second cube's ring at the shared corner are not reached.
  for (const DequeHalfedge& h : cubes.m_halfedges) {
    // Both cubes have half-edges starting at vertex 7. Faces 0 to 5 belong to the first cube, and
    // only its three half-edges are linked into the ring that starts at the vertex's stored
    // half-edge.
    if (h.origin->id != 7) continue;
    EXPECT_EQ(corner.ring_contains_halfedge(h.id), h.face->id < 6) << h.id;
  }
}

TEST(VertexRingQueries, PartneredFaces) {
  DequeMesh octa;
  build_loop_mesh(to_loop_solid(make_octahedron()), octa, {0, 0, 1, true});
  EXPECT_FALSE(vertex(octa, 4).touches_partnered_face());
  // Face 2 lies around vertex 4 but not around vertex 5, so setting its partner must change the
  // answer for one of the two apexes only.
  face(octa, 2).partner = 0;
  EXPECT_TRUE(vertex(octa, 4).touches_partnered_face());
  EXPECT_FALSE(vertex(octa, 5).touches_partnered_face());

  DequeMesh fan;
  build_loop_mesh(make_vertex_fan({1, 1, 1}), fan, {0, 0, 1, true});
  EXPECT_FALSE(vertex(fan, 0).touches_partnered_face());
  // A rim vertex's ring meets a missing twin.
  EXPECT_TRUE(vertex(fan, 1).touches_partnered_face());
}

TEST(VertexRingQueries, BrokenRingsGiveTheFailureAnswers) {
  DequeMesh fan;
  build_loop_mesh(make_vertex_fan({1, 1, 1}), fan, {0, 0, 1, true});
  const DequeVertex& rim = vertex(fan, 1);
  EXPECT_FALSE(rim.adjacent_surface_ids().has_value());
  // A broken ring is reported by a special value that differs between queries: -1234 for the
  // surface count, -1 for the valence and an empty optional for the ids. Callers have to test for
  // the one that belongs to the query.
  EXPECT_EQ(rim.adjacent_surface_count(), -1234);
  EXPECT_EQ(rim.valence(), -1);
  EXPECT_FALSE(rim.ring_closes_within(10));

  // A default vertex has no half-edge to start from. Each query must notice that before walking
  // and give its failure or neutral answer: -1, 0.0, false or an empty set.
  const DequeVertex lonely;
  EXPECT_FALSE(lonely.adjacent_surface_ids().has_value());
  EXPECT_EQ(lonely.valence(), -1);
  EXPECT_EQ(lonely.median_edge_length(), 0.0);
  EXPECT_FALSE(lonely.touches_several_surfaces());
  EXPECT_TRUE(lonely.outgoing_halfedge_ids().empty());
}

TEST(VertexRingQueries, RingsThatNeverCloseEndAtTheirCaps) {
  // Prev-twin: h0 -> h1 -> h2 -> h3 -> h1 ... never returns to h0.
  DequeMesh mesh;
  build_loop_mesh(to_loop_solid(make_octahedron()), mesh, {0, 0, 1, true});
  DequeVertex& apex = vertex(mesh, 4);
  std::vector<DequeHalfedge*> ring = prev_twin_ring(apex);
  ASSERT_EQ(ring.size(), 4u);
  // ring[3] now leads back to ring[1], so a walk that waits for the first half-edge goes round 1,
  // 2, 3 for ever. Only a step limit can end it.
  ring[3]->prev->twin = ring[1];
  EXPECT_FALSE(apex.adjacent_surface_ids().has_value());
  EXPECT_EQ(apex.adjacent_surface_count(), -1234);
  EXPECT_EQ(apex.valence(), -1);
  // Surface 99 and, in the next line, vertex 5 are chosen because they are not there: a search
  // that succeeds would stop early and never reach the limit.
  EXPECT_FALSE(apex.touches_surface(99));
  EXPECT_EQ(apex.find_outgoing_to(vertex(mesh, 5), 0), nullptr);
  EXPECT_FALSE(apex.ring_closes_within(100));
  // The median does not report the broken ring; it still gives a positive length from the edges it
  // has walked.
  EXPECT_GT(apex.median_edge_length(), 0.0);
  // Nothing is compared here. The call passes if it returns, which a walk without a limit would
  // not do on this ring.
  apex.update_nonplanar_face_normals();

  // Twin-next: h0 -> h3 -> h2 -> h1 -> h3 ... never returns to h0.
  DequeMesh other;
  build_loop_mesh(to_loop_solid(make_octahedron()), other, {0, 0, 1, true});
  DequeVertex& top = vertex(other, 4);
  ring = prev_twin_ring(top);
  // Here the walk goes the other way, from h to h->twin->next. The half-edge after ring[3]->prev
  // is ring[3], so ring[1] now leads to ring[3] and the first half-edge is left out of the cycle.
  ring[1]->twin = ring[3]->prev;
  // A ring that does not close gives the same answer as a partnered face, although no partner was
  // set. This is the cautious reply, as with a missing twin at a rim vertex.
  EXPECT_TRUE(top.touches_partnered_face());
  EXPECT_FALSE(top.ring_contains_halfedge(-7));
  EXPECT_EQ(top.find_outgoing_on_face(99), nullptr);
  // The walk passes the same half-edges repeatedly, but collecting ids in a set leaves the four
  // distinct ones: h0, h3, h2 and h1.
  EXPECT_EQ(top.outgoing_halfedge_ids().size(), 4u);
}

struct MedianCase {
  std::vector<double> arms;
  double median;
};

TEST(VertexRingQueries, MedianEdgeLengthIsTheUpperMedian) {
  // The lengths are sorted and the element at index n / 2 is taken, without averaging. {1, 2, 3,
  // 4} gives index 2 and so 3, not 2.5, and {5, 1, 5} sorts to {1, 5, 5}, whose index 1 is 5. The
  // second case shows that the order of the arms does not matter.
  const MedianCase cases[] = {{{1, 2, 3, 4}, 3}, {{4, 3, 2, 1}, 3}, {{1, 2, 3}, 2}, {{5, 1, 5}, 5}};
  for (const MedianCase& c : cases) {
    DequeMesh mesh;
    build_loop_mesh(make_vertex_fan(c.arms), mesh, {0, 0, 1, true});
    EXPECT_NEAR(vertex(mesh, 0).median_edge_length(), c.median, 1e-12) << c.arms.size();
  }
}

TEST(VertexRingQueries, ShorterEdgeAheadUsesItsSlack) {
  // Six arms 60 degrees apart; arm 1 is h, arm 2 points ahead of it, the others do not.
  struct Case {
    // Compared with the length 1 of arm 1 plus a slack, so an arm that is slightly longer, such as
    // 1.0019, still counts as shorter.
    double ahead;   // length of arm 2
    double behind;  // length of arm 4 (pointing away)
    bool expected;
  };
  const Case cases[] = {
      {1.0019, 5, true},
      {0.5, 5, true},
      {1.00199999999, 5, false},  // shorter than 1 + 0.002, not than 1 + 0.00199999998
      {1.5, 0.1, false},          // the short edge points backwards
  };
  for (const Case& c : cases) {
    DequeMesh mesh;
    // The remaining arms are 5 long, far beyond the slack, so the answer depends on arms 2 and 4
    // alone.
    build_loop_mesh(make_vertex_fan({1, c.ahead, 5, c.behind, 5, 5}), mesh, {0, 0, 1, true});
    DequeVertex& centre = vertex(mesh, 0);
    const DequeHalfedge* h = find_edge(mesh, 0, 1);
    // The half-edge is dereferenced next, so a failed lookup has to end the test here.
    ASSERT_NE(h, nullptr);
    EXPECT_EQ(centre.has_shorter_edge_ahead(*h), c.expected) << c.ahead << " " << c.behind;
  }
  // At a rim vertex: 1 -> 0 follows the rim edge 3 -> 1, which has no twin.
  DequeMesh mesh;
  build_loop_mesh(make_vertex_fan({1, 1, 1}), mesh, {0, 0, 1, true});
  // With no twin to step to, the search around the vertex cannot go on, and the answer is false
  // rather than a crash.
  EXPECT_FALSE(vertex(mesh, 1).has_shorter_edge_ahead(*find_edge(mesh, 1, 0)));
  // A half-edge that does not start at the vertex.
  EXPECT_FALSE(vertex(mesh, 0).has_shorter_edge_ahead(*find_edge(mesh, 1, 2)));
}

TEST(VertexRingQueries, ProjectionOntoASurface) {
  DequeVertex v(Vec3(3, 4, 5), 0);
  AnalyticalSurfaceData plane;
  // The plane passes through (0, 0, 1) with its normal along z, so projecting (3, 4, 5) changes
  // only z, from 5 to 1.
  plane.set_plane(Vec3(0, 0, 1), Vec3(0, 0, 1));
  v.project_onto_surface(plane);
  EXPECT_EQ(v.position, Vec3(3, 4, 1));
}

TEST(VertexRingQueries, CylinderCoordinates) {
  // Rows (0,1,0), (0,0,1), (1,0,0) and translation (-1,0,0): q = R (p + t).
  KestMath::Matrix4x4 frame(0, 1, 0, -1,  //
                            0, 0, 1, 0,   //
                            1, 0, 0, 0,   //
                            0, 0, 0, 1);
  struct Case {
    Vec3 p;
    double u;
    double v;
  };
  const double kPi = 3.14159265358979323846;
  // u is the angle of q in its first two coordinates and v is the third. For (1, -1, 0) the
  // shifted point is (0, -1, 0), which the rows turn into (-1, 0, 0): angle pi, height 0. On the
  // axis there is no angle, and u is -1 while v is still filled in.
  const Case cases[] = {
      {Vec3(4, 2, 0), 0.0, 3.0},      // q = (2, 0, 3)
      {Vec3(4, 0, 2), kPi / 2, 3.0},  // q = (0, 2, 3)
      {Vec3(1, -1, 0), kPi, 0.0},     // q = (-1, 0, 0)
      {Vec3(7, 0, 0), -1.0, 6.0},     // on the axis
  };
  for (const Case& c : cases) {
    DequeVertex w(c.p, 0);
    // The angle is both returned and stored in the vertex, so the return value and the fields are
    // checked separately.
    EXPECT_NEAR(w.update_cylinder_coordinates(frame), c.u, 1e-12);
    EXPECT_NEAR(w.u, c.u, 1e-12);
    EXPECT_NEAR(w.v, c.v, 1e-12);
  }
}

TEST(VertexRingQueries, NonPlanarFaceNormalsAreRecomputed) {
  DequeMesh mesh;
  build_loop_mesh(to_loop_solid(make_octahedron()), mesh, {0, 0, 1, true});
  face(mesh, 0).surface_type = Freeform;
  // The values 9, 7 and 5 are no unit vectors, so a normal that was recomputed cannot be confused
  // with one that was left alone.
  face(mesh, 0).normal = Vec3(9, 9, 9);
  face(mesh, 1).normal = Vec3(7, 7, 7);  // planar: left alone
  face(mesh, 4).surface_type = Freeform;
  face(mesh, 4).normal = Vec3(5, 5, 5);  // not around the apex
  // Two conditions must hold for a normal to change: the face lies around this vertex and it is
  // not planar. Face 0 meets both, face 1 fails the second and face 4 the first.
  vertex(mesh, 4).update_nonplanar_face_normals();
  const double s = 1 / std::sqrt(3.0);
  EXPECT_NEAR(face(mesh, 0).normal.x, s, 1e-12);
  EXPECT_NEAR(face(mesh, 0).normal.y, s, 1e-12);
  EXPECT_NEAR(face(mesh, 0).normal.z, s, 1e-12);
  EXPECT_EQ(face(mesh, 1).normal, Vec3(7, 7, 7));
  EXPECT_EQ(face(mesh, 4).normal, Vec3(5, 5, 5));
}

// ---------------------------------------------------------------------------------------
// Face queries

TEST(FaceQueries, LoopLengths) {
  struct Case {
    std::string name;
    std::function<void(DequeMesh&)> build;
    int face;
    int length;
    bool triangle;
  };
  // Only the outer loop is counted, so the plates with holes give 4. The spike gives 5 because its
  // edge is walked twice, out and back.
  const Case cases[] = {
      {"tetrahedron", from_solid([] { return to_loop_solid(make_tetrahedron()); }), 0, 3, true},
      {"box side", from_solid([] { return to_loop_solid(make_cube(1, FaceStyle::Polygons)); }), 0,
       4, false},
      {"two-edge face", make_lens_tetrahedron, 4, 2, false},
      {"spike", from_solid(make_spike_face), 0, 5, false},
      {"holed top", from_solid(make_square_hole_plate), 0, 4, false},
      {"plate with a triangle hole", from_solid([] {
         return make_holed_plate({{1, 1}, {3, 1}, {2, 3}});
       }),
       0, 4, false},
  };
  for (const Case& c : cases) {
    DequeMesh mesh;
    c.build(mesh);
    EXPECT_EQ(face(mesh, c.face).loop_length(), c.length) << c.name;
    EXPECT_EQ(face(mesh, c.face).is_triangle(), c.triangle) << c.name;
  }

  DequeMesh mesh;
  build_loop_mesh(to_loop_solid(make_tetrahedron()), mesh);
  DequeFace& f = face(mesh, 0);
  // The loop borrowed from face 1 is no real hole, but one entry in the list is enough: the outer
  // loop still has three edges and the answer must change.
  f.inner_loops.push_back(face(mesh, 1).first);  // a triangle with a hole is no triangle
  EXPECT_FALSE(f.is_triangle());
  f.inner_loops.clear();
  // A next chain that never comes back to `first`.
  f.first->next->next->next = f.first->next;
  EXPECT_EQ(f.loop_length(), -1);
  EXPECT_FALSE(f.is_triangle());
  // This cuts the same chain with a null link after b; the length has to be -1 here too, without
  // following the null.
  f.first->next->next = nullptr;
  EXPECT_EQ(f.loop_length(), -1);
  EXPECT_EQ(DequeFace().loop_length(), -1);
}

TEST(FaceQueries, CylinderPatches) {
  struct Case {
    std::string name;
    FaceStyle style;
    std::function<void(DequeFace&)> edit;
    // Expected number of the face's half-edges whose generator flag is set.
    int generators;
    bool many_curved;
    bool simple_patch;
  };
  // The first two rows are the faces as built and the others differ by one edit. Two generators
  // with two curved edges between them make a simple patch; none leaves four curved edges, which
  // is too many; three put generators next to each other. The planar row has the right edges and
  // fails by its type alone.
  const Case cases[] = {
      {"quad", FaceStyle::Polygons, [](DequeFace&) {}, 2, false, true},
      {"triangle", FaceStyle::Triangles, [](DequeFace&) {}, 1, false, true},
      {"quad without generators", FaceStyle::Polygons,
       [](DequeFace& f) {
         // The quad starts at a curved edge, so its generators are the neighbours on both sides.
         // Clearing the two flags leaves no generator on the face.
         f.first->next->generator = false;
         f.first->prev->generator = false;
       },
       0, true, false},
      // The curved edge before a generator becomes a generator too.
      {"two generators in a row", FaceStyle::Polygons,
       [](DequeFace& f) { f.first->generator = true; }, 3, false, false},
      {"planar", FaceStyle::Polygons, [](DequeFace& f) { f.surface_type = Plane; }, 2, false,
       false},
  };
  for (const Case& c : cases) {
    DequeMesh mesh;
    build_loop_mesh(to_loop_solid(make_cylinder(1, 2, 6, c.style)), mesh);
    // The first mantle face follows the two caps (or their triangles).
    DequeFace* mantle = nullptr;
    for (DequeFace& f : mesh.m_faces) {
      // The null test keeps the first match, as the loop runs on over the remaining mantle faces.
      if (f.surface_type == Cylinder && mantle == nullptr) mantle = &f;
    }
    ASSERT_NE(mantle, nullptr);
    c.edit(*mantle);
    EXPECT_EQ(mantle->generator_edge_count(), c.generators) << c.name;
    EXPECT_EQ(mantle->has_many_curved_edges(), c.many_curved) << c.name;
    EXPECT_EQ(mantle->is_simple_cylinder_patch(), c.simple_patch) << c.name;
  }
}

TEST(FaceQueries, PlaneDistanceAndPlanarity) {
  DequeMesh box;
  build_loop_mesh(to_loop_solid(make_cube(2, FaceStyle::Polygons)), box);
  // The distance is measured from the origin along the face normal. For the cube of side 2 the top
  // lies at 2, while the bottom contains the origin and gives 0.
  EXPECT_DOUBLE_EQ(face(box, 1).plane_distance(), 2.0);  // top
  EXPECT_DOUBLE_EQ(face(box, 0).plane_distance(), 0.0);  // bottom through the origin
  EXPECT_TRUE(face(box, 1).is_planar());

  DequeMesh tetra;
  build_loop_mesh(to_loop_solid(make_tetrahedron()), tetra);
  // A plane that cuts the three axes at 1 lies 1 / sqrt(3), about 0.577, from the origin.
  EXPECT_NEAR(face(tetra, 3).plane_distance(), 1 / std::sqrt(3.0), 1e-12);
  face(tetra, 3).surface_type = Freeform;
  // The triangle is still flat; the answer follows the surface type and not the positions of its
  // corners.
  EXPECT_FALSE(face(tetra, 3).is_planar());
}

TEST(FaceQueries, LongestEdgeAndHalfedgeLookup) {
  LoopSolid right;
  // A 3-4-5 triangle: the edge 1 -> 2 is the hypotenuse of length 5, in the middle of the loop, so
  // returning the first or last edge would be wrong.
  right.points = {Vec3(0, 0, 0), Vec3(3, 0, 0), Vec3(0, 4, 0)};
  right.surfaces.resize(1);
  right.surfaces[0].set_plane(Vec3(0, 0, 0), Vec3(0, 0, 1));
  right.surfaces[0].index = 0;
  // A face is given as its outer loop, its list of holes and the index of its surface.
  right.faces.push_back({{0, 1, 2}, {}, 0});
  DequeMesh mesh;
  build_loop_mesh(right, mesh);
  EXPECT_EQ(face(mesh, 0).longest_edge(), find_edge(mesh, 1, 2));

  DequeMesh square;
  build_loop_mesh(to_loop_solid(make_cube(1, FaceStyle::Polygons)), square);
  EXPECT_EQ(face(square, 2).longest_edge(), face(square, 2).first);  // ties: the first

  DequeMesh holed;
  build_loop_mesh(make_square_hole_plate(), holed);
  DequeFace& top = face(holed, 0);
  const DequeHalfedge* outer = top.first->next;
  // Two steps into the hole, so the lookup has to walk the inner loop and not just compare the
  // stored starts.
  const DequeHalfedge* hole = top.inner_loops[0]->next->next;
  EXPECT_EQ(top.find_halfedge(outer->id), outer);
  EXPECT_EQ(top.find_halfedge(hole->id), hole);
  // A half-edge that exists in the mesh but lies on another face is not found; the lookup is
  // limited to the loops of this face.
  EXPECT_EQ(top.find_halfedge(face(holed, 1).first->id), nullptr);
  EXPECT_EQ(top.find_halfedge(-1), nullptr);
}

TEST(FaceQueries, LocalFrameAndNormal) {
  DequeMesh cube;
  build_loop_mesh(make_zero_length_edge_cube(), cube);
  DequeFace& top = face(cube, 1);
  // Start the loop at the zero-length edge 6 -> 8: the frame takes the next edge 8 -> 7.
  top.first = find_edge(cube, 6, 8);
  ASSERT_NE(top.first, nullptr);
  // The axes are ordered: index 1 is the edge direction, index 2 the face normal and index 0 their
  // cross product, here (-1, 0, 0) x (0, 0, 1) = (0, 1, 0). An edge of length zero has no
  // direction and must be skipped, or the frame would be unusable.
  const std::array<Vec3, 3> frame = top.local_frame();
  EXPECT_EQ(frame[1], Vec3(-1, 0, 0));
  EXPECT_EQ(frame[2], Vec3(0, 0, 1));
  EXPECT_EQ(frame[0], Vec3::cross(frame[1], frame[2]));

  LoopSolid tiny;
  // The three edges are about 1e-12 long, too short to give a direction, so the frame falls back
  // to the coordinate axes instead of dividing by almost nothing.
  tiny.points = {Vec3(0, 0, 0), Vec3(1e-12, 0, 0), Vec3(0, 1e-12, 0)};
  tiny.surfaces.resize(1);
  tiny.surfaces[0].set_plane(Vec3(0, 0, 0), Vec3(0, 0, 1));
  tiny.surfaces[0].index = 0;
  tiny.faces.push_back({{0, 1, 2}, {}, 0});
  DequeMesh small;
  build_loop_mesh(tiny, small);
  const std::array<Vec3, 3> identity = face(small, 0).local_frame();
  EXPECT_EQ(identity[0], Vec3(1, 0, 0));
  EXPECT_EQ(identity[1], Vec3(0, 1, 0));
  EXPECT_EQ(identity[2], Vec3(0, 0, 1));

  // The stored normal is overwritten first, so that the expected y of 1 has to come from the
  // recomputation.
  face(cube, 3).normal = Vec3();
  face(cube, 3).update_normal();
  EXPECT_NEAR(face(cube, 3).normal.y, 1.0, 1e-12);
}

TEST(FaceQueries, AssignLoopsAndCollect) {
  DequeMesh mesh;
  build_loop_mesh(make_square_hole_plate(), mesh);
  DequeFace& top = face(mesh, 0);
  DequeFace& other = face(mesh, 2);
  std::set<int> expected;
  for (DequeHalfedge* start : {top.first, top.inner_loops[0]}) {
    DequeHalfedge* h = start;
    do {
      expected.insert(h->id);
      // The half-edges of both loops are pointed at the wrong face on purpose; the call below has
      // to set them back as well as collect their ids.
      h->face = &other;
      h = h->next;
    } while (h != start);
  }
  std::set<int> ids;
  EXPECT_TRUE(top.assign_loops_and_collect(ids));
  EXPECT_EQ(ids, expected);
  // With the face links restored, the whole mesh must pass the check again, which also shows that
  // nothing else was disturbed.
  EXPECT_EQ(describe(check_deque_mesh(mesh)), "");

  // A hole that does not close, or an outer loop that does not.
  DequeHalfedge* hole_next = top.inner_loops[0]->next;
  DequeHalfedge* hole_after = hole_next->next;
  // The hole's second half-edge now follows itself, so a walk from the start of the hole never
  // returns to it. The old link is kept in hole_after and put back before the outer loop is
  // damaged, so each failure has one cause.
  hole_next->next = hole_next;
  ids.clear();
  EXPECT_FALSE(top.assign_loops_and_collect(ids));
  hole_next->next = hole_after;
  top.first->next->next = top.first->next;
  ids.clear();
  EXPECT_FALSE(top.assign_loops_and_collect(ids));
}

TEST(FaceQueries, BadAndDegenerateTriangles) {
  struct Case {
    std::string name;
    std::vector<Vec3> loop;
    double tolerance;
    bool bad;
    bool degenerate;
  };
  // With tolerance 0.001 the 1 x 0.04 triangle is bad but not degenerate: its height is 40 times
  // the tolerance, so its shape alone condemns it. The quads turn degenerate by width, 0.01
  // passing and 0.0005 not. The pentagon is equally thin but has too many edges to be judged.
  const Case cases[] = {
      {"right 1x1", {Vec3(0, 0, 0), Vec3(1, 0, 0), Vec3(0, 1, 0)}, 0.001, false, false},
      {"right 1x0.04", {Vec3(0, 0, 0), Vec3(1, 0, 0), Vec3(0, 0.04, 0)}, 0.001, true, false},
      {"short edge", {Vec3(0, 0, 0), Vec3(0.0005, 0, 0), Vec3(0, 0.0005, 0)}, 0.001, true, true},
      {"flat apex", {Vec3(0, 0, 0), Vec3(1, 0, 0), Vec3(0.5, 0.0005, 0)}, 0.001, true, true},
      {"quad",
       {Vec3(0, 0, 0), Vec3(100, 0, 0), Vec3(100, 0.01, 0), Vec3(0, 0.01, 0)},
       0.001,
       false,
       false},
      {"thin quad",
       {Vec3(0, 0, 0), Vec3(1, 0, 0), Vec3(1, 0.0005, 0), Vec3(0, 0.0005, 0)},
       0.001,
       false,
       true},
      {"pentagon",
       {Vec3(0, 0, 0), Vec3(1, 0, 0), Vec3(1, 0.0005, 0), Vec3(0.5, 0.0006, 0), Vec3(0, 0.0005, 0)},
       0.001,
       false,
       false},
  };
  for (const Case& c : cases) {
    LoopSolid body;
    body.points = c.loop;
    body.surfaces.resize(1);
    body.surfaces[0].set_plane(Vec3(0, 0, 0), Vec3(0, 0, 1));
    body.surfaces[0].index = 0;
    LoopFace f;
    // The loop simply takes the points in order, one vertex for each point.
    for (int i = 0; i < static_cast<int>(c.loop.size()); ++i) f.loop.push_back(i);
    body.faces.push_back(f);
    DequeMesh mesh;
    build_loop_mesh(body, mesh);
    EXPECT_EQ(face(mesh, 0).is_bad_triangle(c.tolerance), c.bad) << c.name;
    EXPECT_EQ(face(mesh, 0).is_degenerate(c.tolerance), c.degenerate) << c.name;
  }
  DequeMesh zero;
  build_loop_mesh(make_zero_length_edge_cube(), zero);
  EXPECT_FALSE(face(zero, 1).is_degenerate(1e-6));  // five edges
  DequeMesh two;
  make_lens_tetrahedron(two);
  // The two-edge face counts as degenerate and as a bad triangle at any size, unlike the quads and
  // the pentagon above, which are not bad triangles.
  EXPECT_TRUE(face(two, 4).is_degenerate(1e-6));
  EXPECT_TRUE(face(two, 4).is_bad_triangle(1e-6));
}

TEST(FaceQueries, SmallRectangles) {
  struct Case {
    std::string name;
    std::vector<Vec3> loop;
    double size;
    bool expected;
  };
  // The size limit is inclusive: a side of 1 passes at 1.0 and fails at 0.99. The 2 x 0.5
  // rectangle passes at 2.0 but not at 1.0, so the long side decides even though the short one
  // would fit.
  const Case cases[] = {
      {"unit square", {Vec3(0, 0, 0), Vec3(1, 0, 0), Vec3(1, 1, 0), Vec3(0, 1, 0)}, 1.0, true},
      {"too large", {Vec3(0, 0, 0), Vec3(1, 0, 0), Vec3(1, 1, 0), Vec3(0, 1, 0)}, 0.99, false},
      {"rectangle", {Vec3(0, 0, 0), Vec3(2, 0, 0), Vec3(2, 0.5, 0), Vec3(0, 0.5, 0)}, 2.0, true},
      {"long first edge",
       {Vec3(0, 0, 0), Vec3(2, 0, 0), Vec3(2, 0.5, 0), Vec3(0, 0.5, 0)},
       1.0,
       false},
      {"rhombus", {Vec3(0, 0, 0), Vec3(1, 0, 0), Vec3(1.5, 1, 0), Vec3(0.5, 1, 0)}, 2.0, false},
      {"triangle", {Vec3(0, 0, 0), Vec3(1, 0, 0), Vec3(0, 1, 0)}, 2.0, false},
      // Zero directions pass every corner test: the loop still needs four steps.
      {"collapsed triangle", {Vec3(1, 1, 0), Vec3(1, 1, 0), Vec3(1, 1, 0)}, 2.0, false},
      {"collapsed quad", {Vec3(1, 1, 0), Vec3(1, 1, 0), Vec3(1, 1, 0), Vec3(1, 1, 0)}, 2.0, true},
      {"pentagon",
       {Vec3(0, 0, 0), Vec3(1, 0, 0), Vec3(1, 1, 0), Vec3(0, 1, 0), Vec3(0, 0.5, 0)},
       2.0,
       false},
  };
  for (const Case& c : cases) {
    LoopSolid body;
    body.points = c.loop;
    body.surfaces.resize(1);
    body.surfaces[0].set_plane(Vec3(0, 0, 0), Vec3(0, 0, 1));
    body.surfaces[0].index = 0;
    LoopFace f;
    // Every point gets an index of its own, so the coinciding points of the collapsed cases remain
    // separate corners and the loop keeps its number of steps.
    for (int i = 0; i < static_cast<int>(c.loop.size()); ++i) f.loop.push_back(i);
    body.faces.push_back(f);
    DequeMesh mesh;
    build_loop_mesh(body, mesh);
    EXPECT_EQ(face(mesh, 0).is_small_rectangle(c.size), c.expected) << c.name;
  }
  DequeMesh holed;
  build_loop_mesh(make_square_hole_plate(), holed);
  // The outer loop has four edges and the limit is generous; the hole is what rules this face out.
  EXPECT_FALSE(face(holed, 0).is_small_rectangle(10));
}

TEST(FaceQueries, InnerLoopOutsideOuterBox) {
  struct Case {
    std::vector<KestMath::Vec2d> hole;
    bool outside;
  };
  // The outer box reaches from 0 to 4 and is widened by 0.1, so 4.05 is still inside and 4.2 is
  // not. The last four rows push one corner out on each side in turn: right, left, top and bottom.
  const Case cases[] = {
      {{{1, 1}, {3, 1}, {3, 3}, {1, 3}}, false},
      {{{1, 1}, {4.05, 1}, {3, 3}, {1, 3}}, false},  // within 0.1
      {{{1, 1}, {4.2, 1}, {3, 3}, {1, 3}}, true},
      {{{-0.2, 1}, {3, 1}, {3, 3}, {1, 3}}, true},
      {{{1, 1}, {3, 1}, {3, 4.2}, {1, 3}}, true},
      {{{1, -0.2}, {3, 1}, {3, 3}, {1, 3}}, true},
  };
  for (const Case& c : cases) {
    DequeMesh mesh;
    build_loop_mesh(make_holed_plate(c.hole), mesh);
    EXPECT_EQ(face(mesh, 0).inner_loop_outside_outer_box(), c.outside)
        << c.hole[0].x << " " << c.hole[1].x;
  }
}

TEST(FaceQueries, PlanarNeighbours) {
  DequeMesh box;
  build_loop_mesh(to_loop_solid(make_cube(1, FaceStyle::Polygons)), box);
  EXPECT_TRUE(face(box, 1).has_several_planar_neighbours());
  EXPECT_FALSE(face(box, 1).is_enclosed_by_one_planar_face());
  // Face 2 is one side next to the top. The other three neighbours are still planar, so a single
  // curved neighbour is enough to turn the answer to false.
  face(box, 2).surface_type = Freeform;
  EXPECT_FALSE(face(box, 1).has_several_planar_neighbours());

  // A patch filling the hole of a plate face: its only neighbour is that face.
  LoopSolid patched;
  patched.points = {Vec3(0, 0, 0), Vec3(4, 0, 0), Vec3(4, 4, 0), Vec3(0, 4, 0),
                    Vec3(1, 1, 0), Vec3(3, 1, 0), Vec3(3, 3, 0), Vec3(1, 3, 0)};
  patched.surfaces.resize(1);
  patched.surfaces[0].set_plane(Vec3(0, 0, 0), Vec3(0, 0, 1));
  patched.surfaces[0].index = 0;
  // The hole lists 7, 6, 5, 4 against the patch's 4, 5, 6, 7. Running the opposite way is what
  // lets each hole edge become the twin of a patch edge; with equal directions the two faces would
  // not be neighbours.
  patched.faces = {{{0, 1, 2, 3}, {{7, 6, 5, 4}}, 0}, {{4, 5, 6, 7}, {}, 0}};
  DequeMesh mesh;
  build_loop_mesh(patched, mesh);
  EXPECT_TRUE(face(mesh, 1).is_enclosed_by_one_planar_face());
  EXPECT_FALSE(face(mesh, 1).has_several_planar_neighbours());
  // The outer face has open edges.
  EXPECT_FALSE(face(mesh, 0).is_enclosed_by_one_planar_face());
  EXPECT_FALSE(face(mesh, 0).has_several_planar_neighbours());
  // The patch still has a single neighbour, but that neighbour no longer counts as planar.
  face(mesh, 0).surface_type = Freeform;
  EXPECT_FALSE(face(mesh, 1).is_enclosed_by_one_planar_face());

  DequeMesh cylinder;
  build_loop_mesh(to_loop_solid(make_cylinder(1, 1, 6, FaceStyle::Polygons)), cylinder);
  EXPECT_FALSE(face(cylinder, 0).has_several_planar_neighbours());  // cap between mantle faces
}

TEST(FaceQueries, ClosestEdgeToSegment) {
  DequeMesh holed;
  build_loop_mesh(make_square_hole_plate(), holed);
  DequeFace& top = face(holed, 0);
  struct Case {
    Vec3 a;
    Vec3 b;
    int from;  // expected half-edge, -1 for none
    int to;
  };
  // Top: outer 4 -> 5 -> 6 -> 7, hole ring 12..15 run backwards.
  const Case cases[] = {
      {Vec3(0, 0, 1), Vec3(4, 0, 1), 4, 5},
      {Vec3(4, 0, 1), Vec3(0, 0, 1), 4, 5},          // either direction
      {Vec3(0.001, 0, 1), Vec3(4, 0.001, 1), 4, 5},  // squared distance 1e-6
      {Vec3(3, 1, 1), Vec3(1, 1, 1), 13, 12},        // hole edge
      {Vec3(1, 1, 1), Vec3(3, 1, 1), 13, 12},
      {Vec3(0, 0, 1), Vec3(3, 3, 1), -1, -1},
      {Vec3(0, 0, 0.9), Vec3(4, 0, 1), -1, -1},
  };
  for (const Case& c : cases) {
    const DequeHalfedge* found = top.closest_edge_to_segment(c.a, c.b);
    if (c.from < 0) {
      EXPECT_EQ(found, nullptr);
    } else {
      EXPECT_EQ(found, find_edge(holed, c.from, c.to)) << c.from << " " << c.to;
    }
  }
}

TEST(FaceQueries, ReplaceLoopStartAndProjection) {
  DequeMesh holed;
  build_loop_mesh(make_square_hole_plate(), holed);
  DequeFace& top = face(holed, 0);
  DequeHalfedge* outer = top.first;
  DequeHalfedge* hole = top.inner_loops[0];
  // The first argument names the stored start to be replaced, be it the outer loop's or a hole's,
  // and the second its new value. The loop itself is not relinked.
  top.replace_loop_start(outer, outer->next);
  EXPECT_EQ(top.first, outer->next);
  top.replace_loop_start(hole, hole->prev);
  EXPECT_EQ(top.inner_loops[0], hole->prev);
  top.replace_loop_start(face(holed, 3).first, outer);  // not a start: nothing changes
  EXPECT_EQ(top.first, outer->next);
  EXPECT_EQ(top.inner_loops[0], hole->prev);

  top.project_to_plane_axes(Vec3(1, 0, 0), Vec3(0, 1, 0));
  // Vertices 4 to 7 are on the outer loop and 12 to 15 on the hole, so both loops must be
  // projected. Along the x and y axes the coordinates are plain copies of the position.
  for (int id : {4, 5, 6, 7, 12, 13, 14, 15}) {
    const DequeVertex& v = vertex(holed, id);
    EXPECT_EQ(v.u, v.position.x) << id;
    EXPECT_EQ(v.v, v.position.y) << id;
    EXPECT_EQ(v.mark, 0) << id;
  }
  // The mark is set to 0 on the vertices of the face only, so this one still holds -1.
  EXPECT_EQ(vertex(holed, 0).mark, -1);  // not on the face

  top.project_to_local_frame();
  // The frame depends on the face's first half-edge, which was replaced above. The start must not
  // change between the projection and this call, or the axes would differ.
  const std::array<Vec3, 3> frame = top.local_frame();
  for (int id : {4, 13}) {
    const DequeVertex& v = vertex(holed, id);
    EXPECT_DOUBLE_EQ(v.u, Vec3::dot(v.position, frame[0]));
    EXPECT_DOUBLE_EQ(v.v, Vec3::dot(v.position, frame[1]));
  }
}

// ---------------------------------------------------------------------------------------
// Half-edge and mesh checks

TEST(ElementChecks, OppositeCoincidentHalfedges) {
  DequeMesh tetra;
  build_loop_mesh(to_loop_solid(make_tetrahedron()), tetra);
  DequeHalfedge* h = find_edge(tetra, 0, 1);
  EXPECT_TRUE(h->is_opposite_coincident(*h->twin));
  // A half-edge runs the same way as itself, so sharing both ends is not enough: the direction has
  // to be opposite.
  EXPECT_FALSE(h->is_opposite_coincident(*h));
  EXPECT_FALSE(h->is_opposite_coincident(*h->next));

  DequeMesh pair;
  make_mis_oriented_pair(pair);
  EXPECT_FALSE(loop_edge(pair, 0, 0)->is_opposite_coincident(*loop_edge(pair, 1, 0)));

  // Another loop's edge from (1 + d, 0, 0) back to the origin.
  struct Case {
    double d;
    bool expected;
  };
  // The ends are compared by position, since vertices 1 and 4 are different vertices. The allowed
  // gap stays just under 0.001: 0.0009 and 0.00099999998 pass, 0.001 does not.
  for (const Case& c : {Case{0.0009, true}, Case{0.00099999998, true}, Case{0.001, false}}) {
    DequeMesh mesh;
    build_faces(
        mesh,
        {Vec3(0, 0, 0), Vec3(1, 0, 0), Vec3(0.5, 1, 0), Vec3(0.5, -1, 0), Vec3(1 + c.d, 0, 0)},
        {{{0, 1, 2}, {}, 0}, {{4, 0, 3}, {}, 1}}, {false, 0});
    EXPECT_EQ(loop_edge(mesh, 0, 0)->is_opposite_coincident(*loop_edge(mesh, 1, 0)), c.expected)
        << c.d;
  }
}

TEST(ElementChecks, LiveLinksAndOriginRings) {
  DequeMesh octa;
  build_loop_mesh(to_loop_solid(make_octahedron()), octa, {0, 0, 1, true});
  for (const DequeHalfedge& h : octa.m_halfedges) {
    EXPECT_TRUE(octa.links_are_live(h));
    EXPECT_TRUE(octa.is_in_origin_ring(h)) << h.id;
  }
  DequeHalfedge& h = octa.m_halfedges[0];
  for (DequeHalfedge* link : {h.next, h.prev, h.twin}) {
    // Assigning a new set instead of inserting keeps one deleted id at a time, so each of the
    // three links is shown to matter by itself.
    octa.m_deleted_halfedges = {link->id};
    EXPECT_FALSE(octa.links_are_live(h));
  }
  // Without this the deleted id would still make the answer false and the missing twin would not
  // be tested.
  octa.m_deleted_halfedges.clear();
  h.twin = nullptr;
  EXPECT_FALSE(octa.links_are_live(h));

  DequeMesh cubes;
  make_two_cubes_sharing_corner(cubes);
  for (const DequeHalfedge& e : cubes.m_halfedges) {
    if (e.origin->id == 7) {
      EXPECT_EQ(cubes.is_in_origin_ring(e), e.face->id < 6) << e.id;
    }
  }

  DequeMesh fan;
  build_loop_mesh(make_vertex_fan({1, 1, 1}), fan, {0, 0, 1, true});
  // Rim vertex 2: the walk from its rim half-edge 2 -> 3 meets a missing twin at once.
  DequeVertex& rim = vertex(fan, 2);
  rim.halfedge = find_edge(fan, 2, 3);
  EXPECT_FALSE(fan.is_in_origin_ring(*find_edge(fan, 2, 0)));
  // The half-edge stored in the vertex is found before any step is taken, so the missing twin does
  // not matter for it.
  EXPECT_TRUE(fan.is_in_origin_ring(*find_edge(fan, 2, 3)));
}

TEST(ElementChecks, LoopClosesOnFace) {
  DequeMesh tetra;
  build_loop_mesh(to_loop_solid(make_tetrahedron()), tetra);
  DequeHalfedge* h = face(tetra, 2).first;
  std::set<int> ids;
  EXPECT_TRUE(loop_closes_on_face(h, 2, ids));
  EXPECT_EQ(ids.size(), 3u);
  // The set is both input and output: the ids stay in it between calls, so callers walking several
  // loops with one set also detect a loop they have already visited. Here it must be cleared
  // before each fresh attempt.
  EXPECT_FALSE(loop_closes_on_face(h, 2, ids));  // every id seen already
  ids.clear();
  EXPECT_FALSE(loop_closes_on_face(h, 1, ids));
  ids.clear();
  // One half-edge in the middle of the loop claims another face, which is enough to fail even
  // though the links still close. It is put back below before the links are damaged.
  h->next->face = &face(tetra, 0);
  EXPECT_FALSE(loop_closes_on_face(h, 2, ids));
  h->next->face = &face(tetra, 2);
  // A loop that runs into a cycle without h ends at the repeated id.
  h->next->next->next = h->next;
  ids.clear();
  EXPECT_FALSE(loop_closes_on_face(h, 2, ids));
  h->next->next = nullptr;
  ids.clear();
  EXPECT_FALSE(loop_closes_on_face(h, 2, ids));
  EXPECT_FALSE(loop_closes_on_face(nullptr, 2, ids));
}

TEST(ElementChecks, SurfaceFaceSetsDisjoint) {
  DequeMesh tetra;
  build_loop_mesh(to_loop_solid(make_tetrahedron()), tetra);
  EXPECT_TRUE(tetra.surface_face_sets_disjoint());
  // Face 0 is already on its own surface, so the extra entry puts it on two. Marking it deleted
  // afterwards makes the sets disjoint again without removing either entry.
  tetra.m_surfaces[3].faces.insert(0);
  EXPECT_FALSE(tetra.surface_face_sets_disjoint());
  tetra.m_deleted_faces.insert(0);
  EXPECT_TRUE(tetra.surface_face_sets_disjoint());
  // Ids beyond the face deque count as well: once is fine, twice is not.
  tetra.m_surfaces[1].faces.insert(40);
  EXPECT_TRUE(tetra.surface_face_sets_disjoint());
  tetra.m_surfaces[2].faces.insert(40);
  EXPECT_FALSE(tetra.surface_face_sets_disjoint());
}

// A mesh large enough that its face sets are checked on all threads, its faces spread over
// many surfaces: a face on two surfaces far apart in the deque is found whichever thread
// meets it first, a deleted one is passed over, and ids beyond the deque are counted as on
// one thread.
TEST(ElementChecks, SurfaceFaceSetsDisjointInALargeMesh) {
  DequeMesh base;
  build_deque_mesh(make_cylinder(5, 10, 6000), base);
  // The case depends on the mesh being this large, so a smaller cylinder stops the test instead of
  // quietly checking less.
  ASSERT_GE(base.m_faces.size(), std::size_t{12000});
  // The faces go round-robin to 600 surfaces, so that every set is small and sets far apart
  // in the deque share nothing.
  const std::size_t surfaces = 600;
  // Cleared before the copies are made, so that no copy can start with face ids of its source.
  for (BrepSurfaceData& s : base.m_surfaces) s.faces.clear();
  while (base.m_surfaces.size() < surfaces) base.add_surface_copy(base.m_surfaces[0]);
  for (DequeFace& f : base.m_faces) {
    base.m_surfaces[static_cast<std::size_t>(f.id) % surfaces].faces.insert(f.id);
  }
  // The highest id in use; adding 7 gives one beyond the deque. The case that adds it to surface 0
  // needs it not to be a multiple of 600, as the round-robin would have put it there already.
  const int last = static_cast<int>(base.m_faces.size()) - 1;
  struct Case {
    const char* what;
    std::function<void(DequeMesh&)> change;
    bool disjoint;
  };
  const Case cases[] = {
      {"as built", [](DequeMesh&) {}, true},
      {"the last face also on the first surface",
       [&](DequeMesh& m) { m.m_surfaces[0].faces.insert(last); }, false},
      {"face 0 also on the last surface",
       [&](DequeMesh& m) { m.m_surfaces[surfaces - 1].faces.insert(0); }, false},
      {"a deleted face on two surfaces",
       [&](DequeMesh& m) {
         m.m_surfaces[0].faces.insert(last);
         m.m_deleted_faces.insert(last);
       },
       true},
      {"an id beyond the deque once",
       [&](DequeMesh& m) { m.m_surfaces[300].faces.insert(last + 7); }, true},
      {"an id beyond the deque on two surfaces",
       [&](DequeMesh& m) {
         m.m_surfaces[3].faces.insert(last + 7);
         m.m_surfaces[599].faces.insert(last + 7);
       },
       false},
  };
  for (const Case& c : cases) {
    // Each case edits its own copy, so the entries added by one case do not reach the next.
    DequeMesh mesh(base);
    c.change(mesh);
    EXPECT_EQ(mesh.surface_face_sets_disjoint(), c.disjoint) << c.what;
  }
}

TEST(ElementChecks, EdgeHeights) {
  // The edge 0-1 of the tetrahedron with a fin: in face 0 at position 2, in face 1 at
  // position 0, in the fin (face 4, apex (0.5, -1, -1)) at position 0.
  DequeMesh mesh;
  make_tetrahedron_with_fin(mesh);
  struct Case {
    int face;
    int position;
    double height;
  };
  // The height is the distance of the face's third corner from the line of the edge. The edge lies
  // on the x axis, so the fin's apex (0.5, -1, -1) is sqrt(1 + 1) away, and its x plays no part.
  for (const Case& c : {Case{0, 2, 1.0}, Case{1, 0, 1.0}, Case{4, 0, std::sqrt(2.0)}}) {
    DequeHalfedge* h = loop_edge(mesh, c.face, c.position);
    const EdgeHeight record = make_edge_height(*h);
    // The record points at the half-edge it was made from, so the same edge gives a separate
    // record for each face it borders.
    EXPECT_EQ(record.halfedge, h);
    EXPECT_DOUBLE_EQ(record.apex_height, c.height) << c.face;
  }
}

}  // namespace
