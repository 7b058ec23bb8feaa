/*
 * Checks the half-edge links of a mesh and the walks that follow them: round a vertex, round a
 * face loop, and through groups of vertices. Each test builds a small mesh with known vertex, face
 * and half-edge numbers, looks up half-edges by their end vertices and compares the answers with
 * ones worked out by hand. Two builders bend a single link in a box so that a ring or a loop never
 * returns to its start, and the walks must then end with a defined answer instead of running on.
 * The expected ids depend on the numbering of the fixtures, so a change in a fixture's vertex or
 * face order changes them too.
 */
#include <gtest/gtest.h>

#include <cmath>
#include <functional>
#include <limits>
#include <set>
#include <string>
#include <vector>

#include "KestGeometry/src/DequeMesh/DequeMesh.h"
#include "KestGeometry/src/DequeMesh/Elements/VertexGroupRings.h"
#include "KestGeometry/tests/support/HalfedgeFixtures.h"
#include "KestGeometry/tests/support/MeshChecks.h"
#include "KestGeometry/tests/support/TestMeshes.h"

namespace {

using namespace KestGeometry;
using namespace KestGeometryTest;

constexpr double kPi = 3.141592653589793;

// The default tolerance leaves room for rounding in normalised vectors, such as the tilted
// triangle's components of 1 / sqrt(3), which exact comparison would reject.
void expect_near(const Vec3& actual, const Vec3& expected, double tolerance = 1e-12) {
  EXPECT_NEAR(actual.x, expected.x, tolerance);
  EXPECT_NEAR(actual.y, expected.y, tolerance);
  EXPECT_NEAR(actual.z, expected.z, tolerance);
}

// Face and surface ids agree in this box: 0 is the bottom, 1 the top, 2 the front and 4 the left
// side. The tests index m_faces and m_surfaces by these numbers.
void build_box(DequeMesh& mesh) { build_deque_mesh(make_cube(1.0, FaceStyle::Polygons), mesh); }

void build_tetrahedron(DequeMesh& mesh) { build_deque_mesh(make_tetrahedron(), mesh); }

// A cone of `n` triangles round apex 0 (base vertices 1 .. n) closed by one base face. The
// ring of the apex visits apex -> 1, apex -> 2, ... in this order.
void build_cone(DequeMesh& mesh, int n) {
  // The apex takes index 0, so base point i of the loop below becomes vertex 1 + i, at angle 2 pi
  // i / n.
  std::vector<Vec3> points = {Vec3(0, 0, 1)};
  for (int i = 0; i < n; ++i) {
    const double a = 6.283185307179586 * i / n;
    points.emplace_back(std::cos(a), std::sin(a), 0.0);
  }
  std::vector<FixtureFace> faces;
  FixtureFace base{{}, {}, 1};
  for (int i = 0; i < n; ++i) {
    // The modulo closes the fan: for n = 12 the last triangle is 0, 12, 1.
    faces.push_back({{0, 1 + i, 1 + (i + 1) % n}, {}, 0});
    // The base runs n, n - 1, ..., 1, against the triangles. The side edge 1 -> 2 thus meets 2 ->
    // 1 in the base, and opposite directions are what lets the two become twins and the cone count
    // as closed.
    base.outer.push_back(n - i);
  }
  faces.push_back(base);
  build_faces(mesh, points, faces);
}

// Box whose vertex 0 has its ring led astray: the twin of the half-edge that arrives at
// vertex 0 before its outgoing half-edge points into the ring of vertex 7, which never comes
// back to vertex 0.
void build_box_with_stray_twin(DequeMesh& mesh) {
  // The box must be complete before a link is bent, because building it sets the twins.
  build_box(mesh);
  DequeHalfedge* start = mesh.m_vertices[0].halfedge;
  // Just this one direction changes: 7 -> 6 keeps its own twin. A walk by prev->twin enters the
  // ring of vertex 7 here and circles there, while a walk by twin->next from the same start never
  // reads the bent link and still closes.
  start->prev->twin = find_halfedge(mesh, 7, 6);
}

// Box whose top face loop is led astray: the third half-edge of the top face continues into
// the bottom face's loop, which never comes back.
void build_box_with_stray_next(DequeMesh& mesh) {
  build_box(mesh);
  DequeHalfedge* first = mesh.m_faces[1].first;
  // The prev links stay as built, so next and prev disagree at this spot. A walk by next that
  // waits for its first half-edge would circle in the bottom loop without end.
  first->next->next->next = mesh.m_faces[0].first;
}

// The later tests take these meshes as given, so a failure here should be looked at before
// failures further down.
TEST(HalfedgeLinks, FixturesAreSound) {
  const struct {
    const char* name;
    std::function<void(DequeMesh&)> build;
    // False for the meshes with border edges or, as with the fin, an edge shared by three faces,
    // whose half-edges keep null twins.
    bool closed;
  } cases[] = {
      {"quad with two holes", [](DequeMesh& m) { make_quad_with_hole(m, 2); }, false},
      {"two cubes sharing a corner", [](DequeMesh& m) { make_two_cubes_sharing_corner(m); }, true},
      {"two touching boxes", make_two_touching_boxes, true},
      {"lens tetrahedron", make_lens_tetrahedron, true},
      {"collinear pentagons", make_collinear_pentagons, false},
      {"tetrahedron with a fin", make_tetrahedron_with_fin, false},
      {"cone", [](DequeMesh& m) { build_cone(m, 12); }, true},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    DequeMesh mesh;
    c.build(mesh);
    EXPECT_EQ(describe(check_deque_mesh(mesh, {c.closed, true})), "");
  }
}

// The pairs linked here are arbitrary and leave the mesh inconsistent, which does no harm because
// each operation touches just the two elements it is given and no walk follows.
TEST(HalfedgeLinks, LinkOperations) {
  DequeMesh mesh;
  make_quad_with_hole(mesh);
  DequeHalfedge& a = mesh.m_halfedges[0];
  DequeHalfedge& b = mesh.m_halfedges[5];
  DequeHalfedge::link_twin(a, b);
  EXPECT_EQ(a.twin, &b);
  EXPECT_EQ(b.twin, &a);

  // One call sets both directions, a.next and b.prev. The former successor of a and the former
  // predecessor of b still point at their old neighbours.
  DequeHalfedge::link_next(a, b);
  EXPECT_EQ(a.next, &b);
  EXPECT_EQ(b.prev, &a);

  DequeHalfedge::link_related(a, b);
  // Relations are sets of ids, so a second partner is added beside the first: half-edge 0 holds 5
  // and 6, while 5 holds just 0.
  DequeHalfedge::link_related(a, mesh.m_halfedges[6]);
  EXPECT_EQ(a.related, (std::set<int>{5, 6}));
  EXPECT_EQ(b.related, (std::set<int>{0}));
  // Unlinking removes the one pair from both sides and leaves the relation of a to half-edge 6 in
  // place.
  DequeHalfedge::unlink_related(a, b);
  EXPECT_EQ(a.related, (std::set<int>{6}));
  EXPECT_TRUE(b.related.empty());

  DequeVertex& v = mesh.m_vertices[1];
  DequeVertex& w = mesh.m_vertices[6];
  DequeVertex::link_related(v, w);
  EXPECT_EQ(v.partners, (std::set<int>{6}));
  EXPECT_EQ(w.partners, (std::set<int>{1}));
  // The arguments are swapped against the linking call: the relation is symmetric, so the order
  // does not matter.
  DequeVertex::unlink_related(w, v);
  EXPECT_TRUE(v.partners.empty());
  EXPECT_TRUE(w.partners.empty());
}

TEST(HalfedgeLinks, MoveFaceToSurface) {
  DequeMesh mesh;
  build_box(mesh);
  DequeFace& face = mesh.m_faces[2];
  // The face's surface id and the face sets of both surfaces have to change together. Otherwise
  // walks that compare face->surface and code that goes through m_surfaces would disagree about
  // where the face belongs.
  face.move_to_surface(mesh.m_surfaces[2], mesh.m_surfaces[4]);
  EXPECT_EQ(face.surface, 4);
  EXPECT_TRUE(mesh.m_surfaces[2].faces.empty());
  EXPECT_EQ(mesh.m_surfaces[4].faces, (std::set<int>{2, 4}));
  EXPECT_EQ(face.surface_type, Plane);
}

TEST(HalfedgeLinks, RingMembershipAndDuplicates) {
  struct Case {
    const char* name;
    std::function<void(DequeMesh&)> build;
    // Two half-edges can have the same ends, so nth picks one of them, counting from 0. In the
    // lens, 0 -> 1 exists once in the triangle and once in the two-edge face.
    int from, to, nth;
    bool in_origin_ring;  // also the answer of the 10001-step walk here
    bool duplicate;
  };
  const std::vector<Case> cases = {
      {"closed tetrahedron", build_tetrahedron, 0, 1, 0, true, false},
      {"lens: the triangle's edge", make_lens_tetrahedron, 0, 1, 0, true, true},
      {"lens: the two-edge face's edge", make_lens_tetrahedron, 0, 1, 1, true, true},
      {"lens: the triangle's edge, other way", make_lens_tetrahedron, 1, 0, 0, true, true},
      {"lens: an edge that is not doubled", make_lens_tetrahedron, 0, 2, 0, true, false},
      {"shared corner: the first cube's fan",
       [](DequeMesh& m) { make_two_cubes_sharing_corner(m); }, 7, 6, 0, true, false},
      {"shared corner: the second cube's fan",
       [](DequeMesh& m) { make_two_cubes_sharing_corner(m); }, 7, 9, 0, false, false},
      {"ring broken by the null twins of three faces on one edge", make_tetrahedron_with_fin, 0, 1,
       0, false, false},
      {"mis-oriented pair: the outgoing half-edge itself", make_mis_oriented_pair, 0, 1, 0, true,
       false},
      {"mis-oriented pair: the other one", make_mis_oriented_pair, 0, 1, 1, false, false},
      {"ring led astray", build_box_with_stray_twin, 0, 1, 0, false, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    DequeMesh mesh;
    c.build(mesh);
    const DequeHalfedge* h = find_halfedge(mesh, c.from, c.to, c.nth);
    ASSERT_NE(h, nullptr);
    EXPECT_EQ(h->is_in_origin_ring(), c.in_origin_ring);
    EXPECT_EQ(h->in_origin_ring_prev_walk(), c.in_origin_ring);
    // A duplicate counts when it is in the same ring. The mis-oriented pair has two half-edges 0
    // -> 1 as well, but the second cannot be reached from the first, so the answer there is false.
    EXPECT_EQ(h->has_duplicate_in_ring(), c.duplicate);
  }
}

TEST(HalfedgeLinks, EveryHalfedgeOfClosedSolidsIsInItsRing) {
  for (const TestSolid& solid :
       {make_tetrahedron(), make_cube(1.0), make_cylinder(1.0, 2.0, 7, FaceStyle::Polygons)}) {
    SCOPED_TRACE(solid.name);
    DequeMesh mesh;
    build_deque_mesh(solid, mesh);
    for (const DequeHalfedge& h : mesh.m_halfedges) {
      EXPECT_TRUE(h.is_in_origin_ring());
      EXPECT_FALSE(h.has_duplicate_in_ring());
    }
  }
}

// A false answer from is_in_origin_ring can also mean that the half-edge lies too far along a very
// large ring, since its walk stops after 10000 half-edges.
TEST(HalfedgeLinks, RingWalkCaps) {
  // Apex -> vertex k is the k-th half-edge of the apex's ring.
  DequeMesh mesh;
  // The ring is one longer than that limit: the spoke to vertex 10000 is the last one found and
  // the spoke to 10001 is missed. The other walk goes at least one step further and finds both.
  build_cone(mesh, 10001);
  const DequeHalfedge* ten_thousandth = find_halfedge(mesh, 0, 10000);
  const DequeHalfedge* last = find_halfedge(mesh, 0, 10001);
  EXPECT_TRUE(ten_thousandth->is_in_origin_ring());
  EXPECT_TRUE(ten_thousandth->in_origin_ring_prev_walk());
  EXPECT_FALSE(last->is_in_origin_ring());
  EXPECT_TRUE(last->in_origin_ring_prev_walk());
}

TEST(HalfedgeLinks, OriginRingContains) {
  DequeMesh mesh;
  build_box(mesh);
  // Despite the name, both ends of 0 -> 1 are searched, and the direction of the tested half-edge
  // does not matter: 4 -> 0 arrives at the origin and 3 -> 1 at the target, and both count.
  const DequeHalfedge* h = find_halfedge(mesh, 0, 1);
  const struct {
    const char* name;
    int from, to;
    bool contained;
  } cases[] = {
      {"leaves the origin", 0, 2, true},    {"arrives at the origin", 4, 0, true},
      {"leaves the target", 1, 5, true},    {"arrives at the target", 3, 1, true},
      {"touches neither end", 6, 7, false},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(h->origin_ring_contains(*find_halfedge(mesh, c.from, c.to)), c.contained);
  }

  // Led astray from vertex 0, the walk still ends; the target's ring still answers.
  DequeMesh stray;
  build_box_with_stray_twin(stray);
  const DequeHalfedge* g = find_halfedge(stray, 0, 1);
  EXPECT_FALSE(g->origin_ring_contains(*find_halfedge(stray, 4, 5)));
  EXPECT_TRUE(g->origin_ring_contains(*find_halfedge(stray, 1, 5)));
}

TEST(HalfedgeLinks, SharesEndpoint) {
  DequeMesh mesh;
  build_tetrahedron(mesh);
  const DequeHalfedge* h = find_halfedge(mesh, 0, 1);
  const struct {
    int from, to;
    bool shared;
  } cases[] = {{1, 2, true}, {3, 0, true}, {2, 1, true}, {0, 3, true}, {2, 3, false}};
  for (const auto& c : cases) {
    SCOPED_TRACE(std::to_string(c.from) + "->" + std::to_string(c.to));
    EXPECT_EQ(h->shares_endpoint(*find_halfedge(mesh, c.from, c.to)), c.shared);
  }
}

TEST(HalfedgeLinks, StraightChain) {
  const struct {
    const char* name;
    Vec3 vertex1;  // where vertex 1 (between 0 and 2) lies
    // The half-edge under test is 4 -> 0. For g = 2 -> 3 the edges in between are 0 -> 1 and 1 ->
    // 2, and lifting vertex 1 to y = 0.2 bends them. For g = 0 -> 1 nothing lies in between, which
    // counts as straight.
    int g_from, g_to;
    bool straight;
  } cases[] = {
      {"g directly follows h's next", Vec3(1, 0, 0), 1, 2, true},
      {"two straight edges up to g", Vec3(1, 0, 0), 2, 3, true},
      {"bent in between", Vec3(1, 0.2, 0), 2, 3, false},
      {"g is h's next", Vec3(1, 0, 0), 0, 1, true},
      {"g on the other face", Vec3(1, 0, 0), 5, 6, false},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    DequeMesh mesh;
    make_collinear_pentagons(mesh);
    mesh.m_vertices[1].position = c.vertex1;
    const DequeHalfedge* h = find_halfedge(mesh, 4, 0);
    EXPECT_EQ(h->is_straight_chain_to(*find_halfedge(mesh, c.g_from, c.g_to)), c.straight);
  }
}

TEST(HalfedgeLinks, LongestInLoop) {
  DequeMesh mesh;
  // The edges have lengths 2, 1, 2, 1, so two tie for longest. The first one met from the starting
  // half-edge wins: from 3 -> 0 the walk meets 0 -> 1 first, and the equally long 2 -> 3 does not
  // replace it.
  build_polygon(mesh, {Vec3(0, 0, 0), Vec3(2, 0, 0), Vec3(2, 1, 0), Vec3(0, 1, 0)});
  const struct {
    int from, to;
    int longest_from;
  } cases[] = {{0, 1, 0}, {1, 2, 2}, {2, 3, 2}, {3, 0, 0}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.from);
    EXPECT_EQ(find_halfedge(mesh, c.from, c.to)->longest_in_loop()->origin->id, c.longest_from);
  }
}

// In the figure of eight the two lobes cancel: the cross terms are 0, -1, 1 and 0. The first two
// edges, (1,1) and (0,-1), then give 1 * -1 - 1 * 0 = -1, hence the downward normal. Where the
// corner gives nothing either, or a coordinate is not finite, the answer is (0, 0, 1).
TEST(HalfedgeLinks, LoopNormal) {
  const struct {
    const char* name;
    std::vector<Vec3> points;
    Vec3 normal;
  } cases[] = {
      {"counter-clockwise square",
       {Vec3(0, 0, 0), Vec3(1, 0, 0), Vec3(1, 1, 0), Vec3(0, 1, 0)},
       Vec3(0, 0, 1)},
      {"clockwise square",
       {Vec3(0, 0, 0), Vec3(0, 1, 0), Vec3(1, 1, 0), Vec3(1, 0, 0)},
       Vec3(0, 0, -1)},
      {"tilted triangle",
       {Vec3(1, 0, 0), Vec3(0, 1, 0), Vec3(0, 0, 1)},
       Vec3(1, 1, 1) * (1.0 / std::sqrt(3.0))},
      // Zero enclosed area: the first corner decides.
      {"figure of eight",
       {Vec3(0, 0, 0), Vec3(1, 1, 0), Vec3(1, 0, 0), Vec3(0, 1, 0)},
       Vec3(0, 0, -1)},
      {"collinear points", {Vec3(0, 0, 0), Vec3(1, 1, 1), Vec3(2, 2, 2)}, Vec3(0, 0, 1)},
      {"coincident points", {Vec3(3, 3, 3), Vec3(3, 3, 3), Vec3(3, 3, 3)}, Vec3(0, 0, 1)},
      {"non-finite point", {Vec3(0, 0, 0), Vec3(1, 0, 0), Vec3(0, std::nan(""), 0)}, Vec3(0, 0, 1)},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    DequeMesh mesh;
    build_polygon(mesh, c.points);
    expect_near(loop_normal(*mesh.m_faces[0].first), c.normal);
  }
  DequeMesh lens;
  make_lens_tetrahedron(lens);
  expect_near(loop_normal(*lens.m_faces.back().first), Vec3(0, 0, 1));

  // A corner without a vertex gives no sum: the fallback normal, without a crash.
  DequeMesh broken;
  // This triangle runs clockwise, so its own normal points down. The upward normal after the
  // origin is removed can therefore come from the fallback alone.
  build_polygon(broken, {Vec3(0, 0, 0), Vec3(0, 1, 0), Vec3(1, 0, 0)});
  expect_near(loop_normal(*broken.m_faces[0].first), Vec3(0, 0, -1));
  broken.m_faces[0].first->next->origin = nullptr;
  expect_near(loop_normal(*broken.m_faces[0].first), Vec3(0, 0, 1));
}

TEST(HalfedgeLinks, SurfaceBoundaryHalfedges) {
  DequeMesh mesh;
  build_box(mesh);
  const DequeVertex& corner = mesh.m_vertices[0];
  // Vertex 0 lies on the bottom (surface 0), front (2) and left (4) sides.
  const std::vector<DequeHalfedge*> bottom = corner.surface_boundary_halfedges(0);
  // Both border edges are returned, whichever side they belong to. A loop leaves vertex 0 once, so
  // just one of the two can lie in the bottom face and the other lies in a neighbour. The
  // comparison also fixes their order.
  EXPECT_EQ(bottom,
            (std::vector<DequeHalfedge*>{find_halfedge(mesh, 0, 2), find_halfedge(mesh, 0, 1)}));
  EXPECT_TRUE(corner.surface_boundary_halfedges(1).empty());

  // All three sides on one surface: the ring crosses no border of it.
  for (const int face : {2, 4}) mesh.m_faces[static_cast<std::size_t>(face)].surface = 0;
  EXPECT_TRUE(corner.surface_boundary_halfedges(0).empty());

  DequeMesh stray;
  build_box_with_stray_twin(stray);
  // A ring that does not close gives an empty list, the same answer as a vertex with no border of
  // that surface.
  EXPECT_TRUE(stray.m_vertices[0].surface_boundary_halfedges(0).empty());

  DequeMesh shared;
  const int v = make_two_cubes_sharing_corner(shared);
  // The outgoing half-edge's ring covers the first cube only.
  EXPECT_EQ(shared.m_vertices[static_cast<std::size_t>(v)].surface_boundary_halfedges(1).size(),
            2u);
  EXPECT_TRUE(shared.m_vertices[static_cast<std::size_t>(v)].surface_boundary_halfedges(6).empty());
}

// The angle is measured at a, from the arriving edge p -> a to the leaving edge a -> b, on the
// left side as seen against the normal. A spike gives -pi, so callers cannot assume a result
// between 0 and 2 pi, and an edge of almost no length gives 0.
TEST(HalfedgeLinks, CornerAngle) {
  const Vec3 up(0, 0, 1);
  const struct {
    const char* name;
    Vec3 p, a, b;
    double angle;
  } cases[] = {
      {"right angle, convex", Vec3(0, 0, 0), Vec3(1, 0, 0), Vec3(1, 1, 0), kPi / 2},
      {"right angle, reflex", Vec3(0, 0, 0), Vec3(1, 0, 0), Vec3(1, -1, 0), 3 * kPi / 2},
      {"45 degrees", Vec3(0, 0, 0), Vec3(1, 0, 0), Vec3(0, 1, 0), kPi / 4},
      {"straight on", Vec3(0, 0, 0), Vec3(1, 0, 0), Vec3(3, 0, 0), kPi},
      {"spike back towards p", Vec3(0, 0, 0), Vec3(1, 0, 0), Vec3(0.5, 0, 0), -kPi},
      {"p on a", Vec3(1, 0, 0), Vec3(1, 0, 0), Vec3(1, 1, 0), 0.0},
      {"b within 1e-10 of a", Vec3(0, 0, 0), Vec3(1, 0, 0), Vec3(1, 5e-11, 0), 0.0},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_NEAR(corner_angle(c.p, c.a, c.b, up), c.angle, 1e-12);
  }
  // About the opposite normal a convex corner reads as reflex.
  EXPECT_NEAR(corner_angle(Vec3(0, 0, 0), Vec3(1, 0, 0), Vec3(1, 1, 0), Vec3(0, 0, -1)),
              3 * kPi / 2, 1e-12);
}

// The side is the sign of the offset from a along up x d, here the y axis. The point (5, 2, 0) is
// 1 above the line and gives 1, while an offset of 1e-6 is within the tolerance of 1e-5 and gives
// 0. Height along up has no effect, as z = 7 and z = -4 show.
TEST(HalfedgeLinks, PointSideOfLine) {
  const Vec3 a(1, 1, 0);
  const Vec3 d(1, 0, 0);
  const Vec3 up(0, 0, 1);
  const struct {
    Vec3 x;
    int side;
  } cases[] = {{Vec3(5, 2, 0), 1},
               {Vec3(-5, 0, 0), -1},
               {Vec3(3, 1 + 1e-6, 0), 0},
               {Vec3(3, 1 - 1e-6, 7), 0},
               {Vec3(3, 1.1, -4), 1}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.x.y);
    EXPECT_EQ(point_side_of_line(c.x, a, d, up, 1e-5), c.side);
  }
  EXPECT_EQ(point_side_of_line(Vec3(5, 2, 0), a, d, Vec3(0, 0, -1), 1e-5), -1);
}

// At a convex corner a point must be left of both edges to be inside; at a reflex one, left of
// either is enough. In the L-shape, (0, -1, 0) is right of the outgoing edge but left of the
// arriving one, so it is inside.
TEST(HalfedgeLinks, PointSideAtCorner) {
  // Square: convex corner at (1,0,0). L-shape: reflex corner at (1,0,0), everything but the
  // quadrant x > 1, y < 0 lies inside near it.
  const std::vector<Vec3> square = {Vec3(0, 0, 0), Vec3(1, 0, 0), Vec3(1, 1, 0), Vec3(0, 1, 0)};
  const std::vector<Vec3> l_shape = {Vec3(1, -1, 0), Vec3(1, 0, 0), Vec3(2, 0, 0),
                                     Vec3(2, 1, 0),  Vec3(0, 1, 0), Vec3(0, -1, 0)};
  const struct {
    const char* name;
    const std::vector<Vec3>* polygon;
    Vec3 x;
    int side;
  } cases[] = {
      {"convex: inside", &square, Vec3(0.5, 0.5, 0), 1},
      {"convex: outside", &square, Vec3(2, -1, 0), -1},
      {"convex: outside beyond the outgoing edge", &square, Vec3(1.5, 0.5, 0), -1},
      {"convex: on the outgoing edge", &square, Vec3(1, 0.5, 0), 0},
      {"convex: on the arriving edge", &square, Vec3(0.5, 0, 0), 0},
      {"convex: just inside the arriving edge", &square, Vec3(0.5, 1e-4, 0), 1},
      {"convex: just outside the arriving edge", &square, Vec3(0.5, -1e-4, 0), -1},
      {"reflex: inside", &l_shape, Vec3(0, -1, 0), 1},
      {"reflex: inside, above", &l_shape, Vec3(1.5, 0.5, 0), 1},
      {"reflex: in the cut-away quadrant", &l_shape, Vec3(2, -1, 0), -1},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    DequeMesh mesh;
    build_polygon(mesh, *c.polygon);
    // Both polygons list the tested corner as vertex 1, so 0 -> 1 arrives at it in either of them.
    const DequeHalfedge* arriving = find_halfedge(mesh, 0, 1);
    EXPECT_EQ(arriving->point_side_at_corner(*arriving->next, c.x), c.side);
  }
  DequeMesh mesh;
  build_polygon(mesh, square);
  DequeHalfedge* arriving = find_halfedge(mesh, 0, 1);
  // Without a face on the outgoing half-edge an inner point gives 0, which callers cannot tell
  // from a point on the border.
  arriving->next->face = nullptr;
  EXPECT_EQ(arriving->point_side_at_corner(*arriving->next, Vec3(0.5, 0.5, 0)), 0);
}

TEST(HalfedgeLinks, MarkFaceAndLoopDeleted) {
  DequeMesh mesh;
  build_tetrahedron(mesh);
  DequeFace& face = mesh.m_faces[1];
  const DequeHalfedge* twin_before = face.first->twin;
  mesh.mark_face_and_loop_deleted(face);
  EXPECT_EQ(mesh.m_deleted_faces, (std::set<int>{1}));
  // The triangles are numbered in face order with three half-edges each, so face 1 owns 3, 4 and
  // 5.
  EXPECT_EQ(mesh.m_deleted_halfedges, (std::set<int>{3, 4, 5}));
  // Nothing unlinked, the surface keeps the face.
  EXPECT_EQ(face.first->twin, twin_before);
  EXPECT_EQ(face.first->twin->twin, face.first);
  EXPECT_EQ(mesh.m_surfaces[1].faces, (std::set<int>{1}));
  EXPECT_TRUE(mesh.m_deleted_vertices.empty());
}

TEST(HalfedgeLinks, DetachInnerLoop) {
  DequeMesh mesh;
  make_quad_with_hole(mesh, 2);
  DequeFace& face = mesh.m_faces[0];
  DequeHalfedge* first_hole = face.inner_loops[0];
  DequeHalfedge* second_hole = face.inner_loops[1];

  EXPECT_FALSE(face.first->detach_inner_loop());  // the outer loop is no inner loop
  EXPECT_EQ(face.inner_loops.size(), 2u);
  EXPECT_TRUE(second_hole->prev->detach_inner_loop());  // any half-edge of the loop will do
  EXPECT_EQ(face.inner_loops, (std::vector<DequeHalfedge*>{first_hole}));
  // Once removed, the loop is no longer listed by its face, and a second call reports false
  // without touching the remaining hole.
  EXPECT_FALSE(second_hole->detach_inner_loop());
  EXPECT_TRUE(first_hole->detach_inner_loop());
  EXPECT_TRUE(face.inner_loops.empty());
}

TEST(HalfedgeLinks, BoundingBoxes) {
  DequeMesh mesh;
  build_tetrahedron(mesh);
  KestMath::BoundingBox box = mesh.bounding_box();
  EXPECT_EQ(box.xmin, 0.0);
  EXPECT_EQ(box.xmax, 1.0);
  EXPECT_EQ(box.ymin, 0.0);
  EXPECT_EQ(box.ymax, 1.0);
  EXPECT_EQ(box.zmin, 0.0);
  EXPECT_EQ(box.zmax, 1.0);

  // With no vertices the box stays inverted, each minimum at the largest double and each maximum
  // at its negative. Callers must recognise this state before they use its extents.
  const double big = std::numeric_limits<double>::max();
  const DequeMesh empty;
  box = empty.bounding_box();
  EXPECT_EQ(box.xmin, big);
  EXPECT_EQ(box.xmax, -big);
  EXPECT_EQ(box.zmin, big);

  DequeMesh deleted_only;
  deleted_only.add_vertex(-2, 3, 5);
  // The mark alone does not take the vertex out of the box: its position (-2, 3, 5) still sets the
  // limits.
  deleted_only.m_deleted_vertices.insert(0);
  box = deleted_only.bounding_box();
  EXPECT_EQ(box.xmin, -2.0);
  EXPECT_EQ(box.ymax, 3.0);
  EXPECT_EQ(box.zmin, 5.0);
}

TEST(HalfedgeLinks, SurfaceBoundingBox) {
  DequeMesh boxes;
  make_two_touching_boxes(boxes);
  // Top of the first box, then the same surface holding the second box's top as well.
  KestMath::BoundingBox top = boxes.surface_bounding_box(boxes.m_surfaces[1]);
  EXPECT_EQ(top.xmin, 0.0);
  EXPECT_EQ(top.xmax, 1.0);
  EXPECT_EQ(top.zmin, 1.0);
  EXPECT_EQ(top.zmax, 1.0);
  // Each box has six faces, so 7 is the top of the second one. Its own surface id stays as it was,
  // and the box still grows to x = 2, because the method goes by the surface's face set.
  boxes.m_surfaces[1].faces.insert(7);
  top = boxes.surface_bounding_box(boxes.m_surfaces[1]);
  EXPECT_EQ(top.xmax, 2.0);
  EXPECT_EQ(top.ymax, 1.0);

  // An id naming no face is skipped, not read.
  BrepSurfaceData ghost;
  ghost.faces = {-1, 1000};
  EXPECT_EQ(boxes.surface_bounding_box(ghost).xmin, std::numeric_limits<double>::max());

  // Only outer loops count: a hole reaching outside (as a broken mesh may have) is ignored.
  DequeMesh quad;
  make_quad_with_hole(quad);
  // Vertex 5 belongs to the hole. If inner loops counted, xmax would become 9 instead of the 4 of
  // the outer square.
  quad.m_vertices[5].position = Vec3(9, 9, 9);
  const KestMath::BoundingBox outer = quad.surface_bounding_box(quad.m_surfaces[0]);
  EXPECT_EQ(outer.xmax, 4.0);
  EXPECT_EQ(outer.zmax, 0.0);
}

// The touching boxes keep separate vertices at the same place, and a ring stays on its own box. A
// group joins such vertices so that a question about the place covers both boxes.
TEST(HalfedgeLinks, VertexGroups) {
  DequeMesh mesh;
  make_two_touching_boxes(mesh);
  DequeVertex* a100 = &mesh.m_vertices[1];   // (1,0,0) of the first box
  DequeVertex* b100 = &mesh.m_vertices[8];   // (1,0,0) of the second box
  DequeVertex* a110 = &mesh.m_vertices[3];   // (1,1,0) of the first box
  DequeVertex* b110 = &mesh.m_vertices[10];  // (1,1,0) of the second box
  const std::vector<DequeVertex*> lower = {a100, b100};
  const std::vector<DequeVertex*> upper = {a110, b110};
  // A ring without repeats cannot be longer than the number of half-edges in the mesh, so this cap
  // never cuts a sound ring short but still ends one that does not close.
  const std::size_t cap = mesh.m_halfedges.size();

  EXPECT_TRUE(vertex_groups_share(lower, {b100, a110}));
  EXPECT_FALSE(vertex_groups_share(lower, upper));
  // Null entries match nothing, not even each other.
  EXPECT_FALSE(vertex_groups_share({nullptr}, {nullptr}));

  // Faces 5 (x = 1 side of the first box) and 10 (x = 1 side of the second).
  EXPECT_TRUE(group_rings_touch_face({a100}, 5, cap));
  EXPECT_FALSE(group_rings_touch_face({a100}, 10, cap));
  EXPECT_TRUE(group_rings_touch_face(lower, 10, cap));
  EXPECT_FALSE(group_rings_touch_face(lower, 1, cap));  // the top touches neither

  const std::vector<DequeHalfedge*> between = halfedges_from_group_to_group(lower, upper, cap);
  // The result follows the order of the first group and holds one half-edge per box; no edge joins
  // vertices of different boxes.
  EXPECT_EQ(between,
            (std::vector<DequeHalfedge*>{find_halfedge(mesh, 1, 3), find_halfedge(mesh, 8, 10)}));
  EXPECT_TRUE(halfedges_from_group_to_group(upper, {&mesh.m_vertices[4]}, cap).empty());
  // A cap below the ring's length ends the walk: the ring gives nothing.
  EXPECT_TRUE(halfedges_from_group_to_group({a100}, upper, 1).empty());
}

TEST(HalfedgeLinks, WalksEndOnStrayLinks) {
  // Rings led astray from vertex 0: every walk ends with its failure answer.
  DequeMesh rings;
  build_box_with_stray_twin(rings);
  DequeVertex* v0 = &rings.m_vertices[0];
  const std::size_t cap = rings.m_halfedges.size();
  EXPECT_FALSE(group_rings_touch_face({v0}, 2, cap));  // the front side, past the stray link
  EXPECT_TRUE(halfedges_from_group_to_group({v0}, {&rings.m_vertices[1]}, cap).empty());

  // The top face's loop led astray into the bottom face's loop.
  DequeMesh loops;
  build_box_with_stray_next(loops);
  DequeHalfedge* h = loops.m_faces[1].first;
  std::set<int> ids;
  EXPECT_FALSE(h->collect_loop_ids(ids));
  // The point is far more than 1.0 away from the unit box, so false here comes from the unfinished
  // walk: a loop that cannot be checked completely is not reported as clear.
  EXPECT_FALSE(h->loop_clear_of_point(KestMath::Vec2d(50, 50), 1.0));
  // The longest edge found before the walk gives up is still returned, so this result does not
  // reveal a broken loop.
  EXPECT_NE(h->longest_in_loop(), nullptr);
  expect_near(loop_normal(*h), Vec3(0, 0, 1));
  EXPECT_FALSE(h->is_straight_chain_to(*loops.m_faces[3].first));
  EXPECT_FALSE(h->detach_inner_loop());
  loops.mark_face_and_loop_deleted(loops.m_faces[1]);
  EXPECT_EQ(loops.m_deleted_faces, (std::set<int>{1}));
  // The returned box is dropped; the call just has to come to an end on the bent loop.
  loops.surface_bounding_box(loops.m_surfaces[1]);
}

}  // namespace
