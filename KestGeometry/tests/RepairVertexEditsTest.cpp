// Vertex merging, edge collapse, vertex moves, edge splitting at a vertex and the geometric
// tests behind them.

#include <gtest/gtest.h>

#include <cmath>
#include <optional>
#include <vector>

#include "KestGeometry/src/NewRepairing/MeshRepairContext.h"
#include "KestGeometry/src/NewRepairing/RepairGeometry.h"
#include "KestGeometry/tests/support/RepairFixtures.h"
#include "KestGeometry/tests/support/TestMeshes.h"

namespace {

using namespace KestGeometry;
using namespace KestGeometryTest;

// Checks the mesh edits offered by MeshRepairContext and the geometric functions that decide
// whether and where they apply. The edit tests build a small mesh from loops of vertex indices,
// create a context over it, run an edit, and read the result straight from the mesh, which is
// changed in place. Half-edge ids follow the loops in order: with {0, 1, 2} and {1, 0, 3, 4}, id 0
// runs 0 -> 1 and id 3 runs 1 -> 0. Removed elements stay in their containers and are recorded in
// the mesh's deleted sets, so checks after an edit must skip them.
DequeHalfedge& he(DequeMesh& mesh, int id) {
  return mesh.m_halfedges.at(static_cast<std::size_t>(id));
}

// Linear search by end vertices, for when an edit has changed which ids join which corners.
// Deleted half-edges are skipped because they can still name the same ends; null means that no
// live one runs from `from` to `to`.
DequeHalfedge* find_halfedge(DequeMesh& mesh, int from, int to) {
  for (DequeHalfedge& h : mesh.m_halfedges) {
    if (mesh.is_halfedge_deleted(&h)) continue;
    if (h.origin->id == from && h.target_vertex()->id == to) return &h;
  }
  return nullptr;
}

// Equal ids count as a finished merge, so the result is true and not a refusal, and the cascade
// flag, though set, removes nothing.
TEST(VertexMerge, IntoItselfChangesNothing) {
  DequeMesh mesh;
  build_deque_mesh(make_tetrahedron(), mesh);
  MeshRepairContext context(mesh);
  EXPECT_TRUE(context.merge_vertices(2, 2, true));
  EXPECT_TRUE(mesh.m_deleted_vertices.empty());
  EXPECT_TRUE(mesh.m_deleted_halfedges.empty());
  EXPECT_TRUE(mesh.m_deleted_faces.empty());
}

TEST(VertexMerge, EdgeEndsRemoveBothTrianglesAndJoinTheirNeighbours) {
  // Tetrahedron edge 0-1 lies between faces 0 {0, 2, 1} and 1 {0, 1, 3}.
  DequeMesh mesh;
  build_deque_mesh(make_tetrahedron(), mesh);
  MeshRepairContext context(mesh);
  // The first id is kept and the second dropped. Of the four faces, the two that remain both end
  // up on vertices 0, 2 and 3, lying back to back.
  EXPECT_TRUE(context.merge_vertices(0, 1, false));
  EXPECT_TRUE(mesh.is_vertex_id_deleted(1));
  EXPECT_EQ(mesh.m_deleted_faces, (std::set<int>{0, 1}));
  // Every live half-edge must have left vertex 1 and have a live twin that points back to it; a
  // link still leading into a removed triangle fails here.
  for (DequeHalfedge& h : mesh.m_halfedges) {
    if (mesh.is_halfedge_deleted(&h)) continue;
    EXPECT_NE(h.origin->id, 1) << h.id;
    ASSERT_NE(h.twin, nullptr) << h.id;
    EXPECT_EQ(h.twin->twin, &h) << h.id;
    EXPECT_FALSE(mesh.is_halfedge_deleted(h.twin)) << h.id;
  }
  // The outer sides 0-2 and 0-3 of the removed faces' neighbours are twins now.
  for (const auto& [a, b] : {std::pair{0, 2}, std::pair{0, 3}}) {
    DequeHalfedge* h = find_halfedge(mesh, a, b);
    ASSERT_NE(h, nullptr);
    EXPECT_EQ(h->twin, find_halfedge(mesh, b, a));
  }
}

// The cascade measures from where B was, not from the kept vertex: A and B are 1 apart, so C is
// about 1 away from A in every row and still gets merged at 4e-5. The rows place the limit between
// 4e-5 and 6e-5.
TEST(VertexMerge, CascadeTakesNeighboursOnTopOfTheDroppedVertex) {
  // Fan at A (0): triangles {A, D, B}, {A, B, C}, {A, C, E}, {A, E, F}; C sits `offset` above B.
  struct Case {
    const char* name;
    double offset;
    bool cascade;
    bool c_merged;
  };
  const Case cases[] = {
      {"4e-5 with cascade", 4e-5, true, true},
      {"6e-5 with cascade", 6e-5, true, false},
      {"4e-5 without cascade", 4e-5, false, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // Indices in order: A 0, D 1, B 2, C 3, E 4, F 5.
    const std::vector<Vec3> points = {Vec3(0, 0, 0),        Vec3(0.5, -1, 0), Vec3(1, 0, 0),
                                      Vec3(1, c.offset, 0), Vec3(0.2, 1, 0),  Vec3(-1, 0.5, 0)};
    DequeMesh mesh;
    build_deque_mesh(make_loop_solid(points, {{0, 1, 2}, {0, 2, 3}, {0, 3, 4}, {0, 4, 5}}), mesh);
    MeshRepairContext context(mesh);
    EXPECT_TRUE(context.merge_vertices(0, 2, c.cascade));
    EXPECT_TRUE(mesh.is_vertex_id_deleted(2));
    EXPECT_EQ(mesh.is_vertex_id_deleted(3), c.c_merged);
    EXPECT_FALSE(mesh.is_vertex_id_deleted(0));
  }
}

// Half-edge 0 lies on a triangle and is refused all the same, because the face on its twin's side
// has four corners. Both sides of an edge have to be triangles, or missing, for a collapse.
TEST(EdgeCollapse, RefusedNextToAQuadAndOnAQuad) {
  // Triangle {0, 1, 2} and quad {1, 0, 3, 4} share the edge 0-1.
  const std::vector<Vec3> points = {Vec3(0, 0, 0), Vec3(1, 0, 0), Vec3(0.5, 1, 0), Vec3(0, -1, 0),
                                    Vec3(1, -1, 0)};
  DequeMesh mesh;
  build_deque_mesh(make_loop_solid(points, {{0, 1, 2}, {1, 0, 3, 4}}), mesh);
  const DequeMesh before = mesh;
  MeshRepairContext context(mesh);
  EXPECT_FALSE(context.collapse_edge_to_midpoint(0));  // 0 -> 1, twin on the quad
  EXPECT_FALSE(context.collapse_edge_to_midpoint(3));  // 1 -> 0 on the quad
  EXPECT_TRUE(mesh.m_deleted_vertices.empty());
  EXPECT_TRUE(mesh.m_deleted_halfedges.empty());
  EXPECT_TRUE(mesh.m_deleted_faces.empty());
  // A refusal has to come before the kept vertex is moved to the midpoint, so the positions must
  // match the copy exactly, not just the deleted sets.
  for (std::size_t i = 0; i < mesh.m_vertices.size(); ++i) {
    EXPECT_EQ(mesh.m_vertices[i].position, before.m_vertices[i].position);
  }
}

// A missing twin is no reason to refuse. Half-edge 0 joins (0, 0, 0) and (1, 0, 0), so its origin,
// vertex 0, is kept and moves to (0.5, 0, 0), while vertex 1 is dropped.
TEST(EdgeCollapse, BoundaryEdgeRemovesItsTriangleAndKeepsTheMidpoint) {
  const std::vector<Vec3> points = {Vec3(0, 0, 0), Vec3(1, 0, 0), Vec3(0.5, 1, 0), Vec3(1, 1, 0)};
  DequeMesh mesh;
  build_deque_mesh(make_loop_solid(points, {{0, 1, 2}, {1, 3, 2}}), mesh);
  MeshRepairContext context(mesh);
  EXPECT_TRUE(context.collapse_edge_to_midpoint(0));  // 0 -> 1 has no twin
  EXPECT_TRUE(mesh.is_face_id_deleted(0));
  EXPECT_FALSE(mesh.is_face_id_deleted(1));
  EXPECT_TRUE(mesh.is_vertex_id_deleted(1));
  EXPECT_EQ(mesh.m_vertices[0].position, Vec3(0.5, 0, 0));
  // Vertex 1's side of the other face now starts at the kept vertex.
  EXPECT_EQ(he(mesh, 3).origin->id, 0);
  // Collapsing an already removed half-edge returns true, unlike the refusal beside a quad, which
  // returns false.
  EXPECT_TRUE(context.collapse_edge_to_midpoint(0));  // deleted: nothing to do
}

TEST(VertexMove, OrientationTestRefusesFlipsAndKeepsInPlaneMoves) {
  struct Case {
    const char* name;
    Vec3 target;
    bool keeps;
  };
  // With the other corners at (1, 0) and (0, 1), the z part of the new normal is 0.64 - 0.04 = 0.6
  // for the first target and 1 - 4 = -3 beyond the edge. On the edge it is 0.25 - 0.25 = 0: a
  // triangle without area is refused like a flipped one. The lifted target tilts the normal by
  // only about 28 degrees.
  const Case cases[] = {
      {"inside the triangle", Vec3(0.2, 0.2, 0), true},
      {"slightly out of the plane", Vec3(0.1, 0.1, 0.3), true},
      {"across the opposite edge", Vec3(2, 2, 0), false},
      {"onto the opposite edge", Vec3(0.5, 0.5, 0), false},
  };
  const std::vector<Vec3> points = {Vec3(0, 0, 0), Vec3(1, 0, 0), Vec3(0, 1, 0)};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    DequeMesh mesh;
    build_deque_mesh(make_loop_solid(points, {{0, 1, 2}}), mesh);
    MeshRepairContext context(mesh);
    // The context asks by vertex id and the free function by a half-edge of one face. Vertex 0 has
    // a single face here, so the two must agree.
    EXPECT_EQ(context.vertex_move_keeps_orientation(0, c.target), c.keeps);
    EXPECT_EQ(move_keeps_face_orientation(he(mesh, 0), c.target), c.keeps);
  }
}

TEST(VertexMove, LoopNormalUsesTheMovedOriginAndRefreshesFaces) {
  const std::vector<Vec3> points = {Vec3(0, 0, 0), Vec3(1, 0, 0), Vec3(0, 1, 0)};
  DequeMesh mesh;
  build_deque_mesh(make_loop_solid(points, {{0, 1, 2}}), mesh);
  // Computed before the move, with the new position passed in, and kept to compare with the stored
  // normal later. The corners (0, 0, 1), (1, 0, 0), (0, 1, 0) span the plane x + y + z = 1, so
  // each component is 1 / sqrt(3).
  const Vec3 n = loop_normal_with_moved_origin(he(mesh, 0), Vec3(0, 0, 1));
  EXPECT_NEAR(n.length(), 1.0, 1e-12);
  EXPECT_NEAR(n.x, 1.0 / std::sqrt(3.0), 1e-12);
  MeshRepairContext context(mesh);
  context.move_vertex(&mesh.m_vertices[0], Vec3(0, 0, 1));
  EXPECT_EQ(mesh.m_vertices[0].position, Vec3(0, 0, 1));
  EXPECT_NEAR(Vec3::dot(mesh.m_faces[0].normal, n), 1.0, 1e-12);
  // All three sides measure sqrt(2) after the move, so the expected half-edge is taken from the
  // mesh's own choice among equals and not given by id.
  EXPECT_EQ(mesh.m_faces[0].first, mesh.m_faces[0].longest_triangle_edge());
}

// Triangle {0, 1, 2} with half-edge 0 running 0 -> 1, and a loose vertex 3 at `v`.
void build_triangle_with_vertex(DequeMesh& mesh, const Vec3& v) {
  const std::vector<Vec3> points = {Vec3(0, 0, 0), Vec3(1, 0, 0), Vec3(0, 1, 0)};
  build_deque_mesh(make_loop_solid(points, {{0, 1, 2}}), mesh);
  mesh.add_vertex(v.x, v.y, v.z);
  // The outgoing lists are indexed by vertex id, so the loose vertex needs an empty one of its own
  // before a split can attach half-edges to it.
  mesh.m_vertex_outgoing.resize(mesh.m_vertices.size());
}

// The three positions are the start and end of the edge and the corner opposite to it. Each would
// give a triangle without area, so the split returns null and must leave sizes and links as they
// were.
TEST(EdgeSplit, RefusedAtACorner) {
  for (const Vec3& v : {Vec3(0, 0, 0), Vec3(1, 0, 0), Vec3(0, 1, 0)}) {
    SCOPED_TRACE(testing::Message() << v.x << " " << v.y);
    DequeMesh mesh;
    build_triangle_with_vertex(mesh, v);
    MeshRepairContext context(mesh);
    EXPECT_EQ(context.split_triangle_edge_at_vertex(0, &mesh.m_vertices[3]), nullptr);
    EXPECT_EQ(mesh.m_halfedges.size(), 3u);
    EXPECT_EQ(mesh.m_faces.size(), 1u);
    EXPECT_EQ(he(mesh, 0).next, &he(mesh, 1));
  }
}

// Splitting 0 -> 1 at V leaves {0, V, 2} in the old face and puts {V, 1, 2} in a new one. The
// returned half-edge is V -> 1 in the new face, without a twin because the split edge had none.
TEST(EdgeSplit, MakesTwoTrianglesAndReturnsTheOpenHalf) {
  DequeMesh mesh;
  build_triangle_with_vertex(mesh, Vec3(0.5, 0, 0));
  MeshRepairContext context(mesh);
  DequeVertex* V = &mesh.m_vertices[3];
  DequeHalfedge* R = context.split_triangle_edge_at_vertex(0, V);
  ASSERT_NE(R, nullptr);
  EXPECT_EQ(R->origin, V);
  EXPECT_EQ(R->target_vertex()->id, 1);
  EXPECT_EQ(R->twin, nullptr);
  ASSERT_EQ(mesh.m_faces.size(), 2u);
  ASSERT_EQ(mesh.m_halfedges.size(), 6u);
  const DequeFace& old_face = mesh.m_faces[0];
  // The old face now starts at V -> 2, its longest side: about 1.118 against 0.5 and 1.
  EXPECT_EQ(old_face.first->origin, V);
  EXPECT_EQ(old_face.first->target_vertex()->id, 2);
  EXPECT_EQ(R->face, &mesh.m_faces[1]);
  for (const DequeFace& f : mesh.m_faces) {
    EXPECT_TRUE(f.is_triangle());
    EXPECT_NEAR(f.normal.z, 1.0, 1e-12);
    const DequeHalfedge* h = f.first;
    for (int k = 0; k < 3; ++k, h = h->next) EXPECT_EQ(h->face, &f);
  }
  EXPECT_EQ(old_face.first->twin->twin, old_face.first);
  // V -> 1 and V -> 2 are the half-edges that leave V.
  EXPECT_EQ(mesh.m_vertex_outgoing[3].size(), 2u);
  // The context's colour arrays run parallel to the mesh and have to grow with it, from 1 face and
  // 3 half-edges to 2 and 6.
  EXPECT_EQ(context.face_colors.size(), 2u);
  EXPECT_EQ(context.halfedge_colors.size(), 6u);
}

// The range check has no tolerance: a foot 0.001 outside either end gives no result. How far S
// lies from the line doesn't matter, as the row 3 below it shows.
TEST(SplitGeometry, ProjectOntoSegmentKeepsBothEnds) {
  const Vec3 P(0, 0, 0);
  const Vec3 E(2, 0, 0);
  struct Case {
    Vec3 S;
    std::optional<Vec3> foot;
  };
  const Case cases[] = {
      {Vec3(0, 1, 0), Vec3(0, 0, 0)},      // l = 0
      {Vec3(2, 1, 0), Vec3(2, 0, 0)},      // l = length
      {Vec3(1, -3, 0), Vec3(1, 0, 0)},     // inside
      {Vec3(-0.001, 1, 0), std::nullopt},  // before P
      {Vec3(2.001, 1, 0), std::nullopt},   // beyond E
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::Message() << c.S.x << " " << c.S.y);
    const std::optional<Vec3> foot = project_onto_segment(P, E, c.S);
    ASSERT_EQ(foot.has_value(), c.foot.has_value());
    if (foot) {
      EXPECT_EQ(*foot, *c.foot);
    }
  }
}

// For a foot 1 away from T, a gap of 0.04 (about 2.3 degrees) passes and 0.06 (about 3.4 degrees)
// doesn't. At a wide angle, 0.04 is too far and a much smaller gap is needed.
TEST(SplitGeometry, CloseProjectionDependsOnTheAngleAtTheTip) {
  const Vec3 T(0, 0, 0);
  struct Case {
    const char* name;
    Vec3 S;
    Vec3 F;
    bool close;
  };
  const Case cases[] = {
      {"0.04 away in nearly the same direction", Vec3(1, 0.04, 0), Vec3(1, 0, 0), true},
      {"0.06 away in nearly the same direction", Vec3(1, 0.06, 0), Vec3(1, 0, 0), false},
      {"0.04 away at a wide angle", Vec3(0.01, 0.04, 0), Vec3(0.01, 0, 0), false},
      {"0.0005 away at a wide angle", Vec3(0.0005, 0.0005, 0), Vec3(0.0005, 0, 0), true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(is_close_projection(c.S, T, c.F), c.close);
  }
}

TEST(SplitGeometry, BlendedMergePoint) {
  const Vec3 A(0, 0, 0);
  const Vec3 B(1, 0, 0);
  struct Case {
    const char* name;
    Vec3 a;
    Vec3 nA;
    Vec3 b;
    Vec3 nB;
    Vec3 expected;
  };
  // If A's plane contains the joining line, B lies in both planes and is chosen; the reverse case
  // gives A. When both planes contain it, neither end is preferred and the midpoint is used. The
  // short normal repeats the f = 0 row with nA halved, and gives the midpoint instead of B.
  const Case cases[] = {
      {"parallel normals", A, Vec3(0, 0, 1), B, Vec3(0, 0.1, 0.995), Vec3(0.5, 0, 0)},
      {"coincident points", A, Vec3(0, 0, 1), A, Vec3(1, 0, 0), A},
      {"normal too short", A, Vec3(0, 0, 0.5), B, Vec3(1, 0, 0), Vec3(0.5, 0, 0)},
      {"A's face contains the joining line (f = 0)", A, Vec3(0, 0, 1), B, Vec3(1, 0, 0), B},
      {"B's face contains the joining line (g = 0)", A, Vec3(1, 0, 0), B, Vec3(0, 0, 1), A},
      {"both faces contain it", A, Vec3(0, 0, 1), B, Vec3(0, 1, 0), Vec3(0.5, 0, 0)},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(blended_merge_point(c.a, c.nA, c.b, c.nB), c.expected);
    // Swapping the two sides must not change the point.
    EXPECT_EQ(blended_merge_point(c.b, c.nB, c.a, c.nA), c.expected);
  }
}

TEST(SplitGeometry, ZipSplitPointOfASpike) {
  // Spike X -> T (on {X, T, A}) then T -> Y (on {T, Y, B}), all in z = 0 facing +z.
  struct Case {
    const char* name;
    Vec3 Y;
    std::optional<Vec3> point;
  };
  const Case cases[] = {
      {"Y over the longer edge: midpoint of foot and Y (parallel normals)", Vec3(0.5, 0.01, 0),
       Vec3(0.5, 0.005, 0)},
      {"Y behind the tip", Vec3(-0.5, 0.01, 0), std::nullopt},
      {"Y too far from its foot", Vec3(0.5, 0.2, 0), std::nullopt},
  };
  // In the first row Y's foot on T-X is (0.5, 0, 0), and halfway to Y lies (0.5, 0.005, 0). In the
  // second the foot falls at -0.5, before T; in the third the gap of 0.2 is seen from T at about
  // 22 degrees.
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const std::vector<Vec3> points = {Vec3(1, 0, 0), Vec3(0, 0, 0), Vec3(0.5, -1, 0), c.Y,
                                      Vec3(0.2, 1, 0)};
    DequeMesh mesh;
    build_deque_mesh(make_loop_solid(points, {{0, 1, 2}, {1, 3, 4}}), mesh);
    MeshRepairContext context(mesh);
    const std::optional<Vec3> point = zip_split_point(he(mesh, 0), he(mesh, 3), context);
    ASSERT_EQ(point.has_value(), c.point.has_value());
    if (point) {
      EXPECT_NEAR(point->x, c.point->x, 1e-12);
      EXPECT_NEAR(point->y, c.point->y, 1e-12);
      EXPECT_NEAR(point->z, c.point->z, 1e-12);
    }
  }
}

// Two equal corners and three corners on one line both count as degenerate.
TEST(SplitGeometry, DegenerateTriangles) {
  EXPECT_TRUE(is_degenerate_triangle(Vec3(0, 0, 0), Vec3(0, 0, 0), Vec3(1, 0, 0)));
  EXPECT_TRUE(is_degenerate_triangle(Vec3(0, 0, 0), Vec3(1, 0, 0), Vec3(2, 0, 0)));
  EXPECT_FALSE(is_degenerate_triangle(Vec3(0, 0, 0), Vec3(1, 0, 0), Vec3(0, 1, 0)));
}

}  // namespace
