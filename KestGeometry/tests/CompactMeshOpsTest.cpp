/*
 * Exercises the measures and neighbour walks of the compact half-edge mesh on small shapes whose
 * answers can be worked out by hand. Most tests build a cube of quads or a mesh from explicit
 * loops, then write straight into fields such as partner, edge_fan, flag or normal to reach the
 * state under test. The walks report faces through a callback, and the recorded ids are compared
 * as sequences, so the order of visits is part of what is checked. Several tests address elements
 * by fixed index and so depend on how the mesh builders number them.
 */
#include <gtest/gtest.h>

#include <array>
#include <cmath>
#include <functional>
#include <limits>
#include <memory>
#include <vector>

#include "KestGeometry/src/Core/KestMesh.h"
#include "KestGeometry/tests/support/TestMeshes.h"
#include "KestGeometry/tests/support/TestMeshesTriangulation.h"

namespace {

using namespace KestGeometry;
using namespace KestGeometryTest;

// The tolerance is absolute and applies to each component, so it suits the small coordinates used
// here. A NaN component fails, because it is not near any number.
void expect_near(const Vec3& a, const Vec3& b) {
  EXPECT_NEAR(a.x, b.x, 1e-12);
  EXPECT_NEAR(a.y, b.y, 1e-12);
  EXPECT_NEAR(a.z, b.z, 1e-12);
}

// Face ids in the order a visitor passes them.
struct FaceLog {
  std::vector<int> ids;
  // The returned callback holds a pointer to this log, so the log must stay alive and in place
  // until the walk is over.
  FaceCallback callback() {
    return [this](const kest_Face& f) { ids.push_back(f.id); };
  }
};

// A cube of quads [0, 1]^3 as a compact mesh (twins everywhere).
KestMesh make_cube_mesh() {
  KestMesh mesh(80);
  append_compact_body(make_cube(1.0, FaceStyle::Polygons), mesh, 0, 0);
  return mesh;
}

// Averages the corner positions of the loop. The do-while counts the starting half-edge before
// comparing against it, so n is at least 1 at the division; the next pointers must lead back to
// the start or the loop would not end.
Vec3 loop_centroid(const kest_Face& f) {
  Vec3 sum;
  int n = 0;
  const kest_Halfedge* h = f.halfedge;
  do {
    sum += h->origin->position;
    ++n;
    h = h->next;
  } while (h != f.halfedge);
  return sum * (1.0 / n);
}

TEST(CompactMeshOps, HalfedgeMeasures) {
  kest_Vertex a, b;
  a.position = Vec3(1, 2, 3);
  b.position = Vec3(4, 6, 3);
  kest_Face face;
  face.normal = Vec3(0, 0, 1);
  kest_Halfedge h, g;
  // Only the links the measures need are set: g supplies the end point and has no next of its own.
  // The edge runs from (1, 2, 3) to (4, 6, 3), a 3-4-5 triangle, hence length 5 and direction
  // (0.6, 0.8, 0).
  h.origin = &a;
  h.next = &g;
  h.face = &face;
  g.origin = &b;
  expect_near(h.edge_vector(), Vec3(3, 4, 0));
  expect_near(h.direction(), Vec3(0.6, 0.8, 0));
  EXPECT_DOUBLE_EQ(h.length(), 5.0);
  EXPECT_DOUBLE_EQ(h.squared_length(), 25.0);
  expect_near(h.point_at(0.0), a.position);
  expect_near(h.point_at(1.0), b.position);
  expect_near(h.point_at(0.5), Vec3(2.5, 4, 3));
  // The parameter is not clamped to the edge: -1 steps one full edge back from a, (1, 2, 3) - (3,
  // 4, 0) = (-2, -2, 3).
  expect_near(h.point_at(-1.0), Vec3(-2, -2, 3));
  expect_near(h.in_face_normal(), Vec3(-0.8, 0.6, 0));  // left of the edge
}

TEST(CompactMeshOps, InFaceNormalPointsIntoEveryCubeFace) {
  const KestMesh mesh = make_cube_mesh();
  for (const kest_Halfedge& h : mesh.m_halfedges) {
    const Vec3 middle = h.point_at(0.5);
    // From the middle of a unit edge to the centre of its square face is 0.5, so a unit normal
    // pointing inwards gives 0.5 here. The bound 0.4 leaves room for rounding, while an outward
    // normal would give -0.5.
    EXPECT_GT(Vec3::dot(h.in_face_normal(), loop_centroid(*h.face) - middle), 0.4)
        << "half-edge " << h.id;
    EXPECT_NEAR(Vec3::dot(h.in_face_normal(), h.direction()), 0.0, 1e-12);
  }
}

TEST(CompactMeshOps, NetIndexFallsBackToTheTwinFace) {
  struct Case {
    int own;
    int twin;
    int expected;
  };
  // The face's own value wins as soon as it is not negative, so 0 counts as set. Otherwise the
  // twin's value is returned as it stands, even when negative: -2 and -3 give -3.
  const Case cases[] = {{3, -1, 3}, {-1, 5, 5}, {-1, -1, -1}, {0, 7, 0}, {-2, 4, 4}, {-2, -3, -3}};
  KestMesh mesh = make_cube_mesh();
  kest_Halfedge& h = mesh.m_halfedges[0];
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::Message() << c.own << " / " << c.twin);
    h.face->partner_key = c.own;
    h.twin->face->partner_key = c.twin;
    // The face's own query does no falling back; only the half-edge looks across to the twin.
    EXPECT_EQ(h.face->net_index(), c.own);
    EXPECT_EQ(h.net_index(), c.expected);
  }
}

TEST(CompactMeshOps, ConvexEdgesOfACubeAndCoplanarTriangles) {
  const KestMesh cube = make_cube_mesh();
  for (const kest_Halfedge& h : cube.m_halfedges) EXPECT_TRUE(h.is_convex_edge()) << h.id;

  // Every side split into two triangles: the diagonals join coplanar faces.
  KestMesh split(80);
  append_compact_body(make_cube(1.0, FaceStyle::Triangles), split, 0, 0);
  int coplanar = 0;
  for (const kest_Halfedge& h : split.m_halfedges) {
    // Neighbouring triangles on a cube have normals that are either equal (dot product 1) or
    // perpendicular (0), so the threshold separates the two cases clearly.
    const bool same_plane = Vec3::dot(h.face->normal, h.twin->face->normal) > 0.999;
    EXPECT_EQ(h.is_convex_edge(), !same_plane) << h.id;
    coplanar += same_plane ? 1 : 0;
  }
  EXPECT_EQ(coplanar, 12);  // six diagonals, both half-edges
}

TEST(CompactMeshOps, FaceConvexity) {
  const std::vector<Vec3> square = square_loop(0, 0, 2);
  const std::vector<Vec3> with_collinear = {{0, 0, 0}, {1, 0, 0}, {2, 0, 0}, {2, 2, 0}, {0, 2, 0}};
  // The reflex corner is (1, 1, 0): the loop arrives heading along -x and leaves along +y, a right
  // turn, while the other corners turn left about +z.
  const std::vector<Vec3> l_shape = {{0, 0, 0}, {2, 0, 0}, {2, 1, 0},
                                     {1, 1, 0}, {1, 2, 0}, {0, 2, 0}};
  struct Case {
    const char* what;
    std::vector<Vec3> loop;
    Vec3 normal;
    bool inner_loops_flag;
    bool expected;
  };
  // Comparisons with NaN are false, so a convexity check that merely looked for a negative turn
  // would accept such a face. The last case pins the answer to not convex.
  const double nan = std::numeric_limits<double>::quiet_NaN();
  const Case cases[] = {
      {"square", square, {0, 0, 1}, false, true},
      {"collinear corner passes", with_collinear, {0, 0, 1}, false, true},
      {"flag set: never convex", with_collinear, {0, 0, 1}, true, false},
      {"reflex corner", l_shape, {0, 0, 1}, false, false},
      {"loop turning against the normal", square, {0, 0, -1}, false, false},
      {"normal not a number", square, {nan, 0, 1}, false, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    KestMesh mesh = make_polygon_mesh({polygon_from_loops({c.loop}, c.normal)});
    // The flag is set by hand on a face with a single loop, so the flag alone must decide: the
    // same collinear loop is convex without it.
    mesh.m_faces[0].flag = c.inner_loops_flag ? 1 : 0;
    EXPECT_EQ(mesh.m_faces[0].is_convex(), c.expected);
  }
}

TEST(CompactMeshOps, LocalFrameAndPlaneDistance) {
  // The first edge is too short: the frame follows the second one.
  const std::vector<Vec3> loop = {{0, 0, 2}, {1e-6, 0, 2}, {1e-6, 3, 2}, {-3, 3, 2}};
  KestMesh mesh = make_polygon_mesh({polygon_from_loops({loop}, Vec3(0, 0, 1))});
  const kest_Face& face = mesh.m_faces[0];
  const KestMath::Matrix3x3 frame = face.local_frame();
  const Vec3 r0(frame(0, 0), frame(0, 1), frame(0, 2));
  const Vec3 r1(frame(1, 0), frame(1, 1), frame(1, 2));
  const Vec3 r2(frame(2, 0), frame(2, 1), frame(2, 2));
  // The rows of the frame are the face axes. Row 1 follows the edge from (1e-6, 0, 2) to (1e-6, 3,
  // 2), row 2 is the normal, and row 0 is their cross product, (0, 1, 0) x (0, 0, 1) = (1, 0, 0).
  expect_near(r1, Vec3(0, 1, 0));
  expect_near(r2, Vec3(0, 0, 1));
  expect_near(r0, Vec3(1, 0, 0));
  expect_near(Vec3::cross(r0, r1), r2);  // right-handed
  // In face coordinates the loop keeps its turning sense and the height is the plane offset.
  const Vec3 p = frame * Vec3(-3, 3, 2);
  EXPECT_NEAR(p.z, 2.0, 1e-12);

  // Comparing addresses shows that the position is returned by reference to the mesh's own vertex,
  // not as a copy.
  EXPECT_EQ(&face.first_vertex_position(), &mesh.m_vertices[0].position);
  EXPECT_DOUBLE_EQ(face.plane_distance(), 2.0);
  // The distance follows the current normal: (0, 0, -1) dotted with the first vertex (0, 0, 2)
  // gives -2.
  mesh.m_faces[0].normal = Vec3(0, 0, -1);
  EXPECT_DOUBLE_EQ(mesh.m_faces[0].plane_distance(), -2.0);

  // Every edge 1e-5 or shorter: the identity.
  const std::vector<Vec3> tiny = {{0, 0, 0}, {1e-5, 0, 0}, {1e-5, 1e-5, 0}, {0, 1e-5, 0}};
  const KestMesh small = make_polygon_mesh({polygon_from_loops({tiny})});
  EXPECT_EQ(small.m_faces[0].local_frame(), KestMath::Matrix3x3::identity());
}

TEST(CompactMeshOps, FaceAndPartnerVisitor) {
  KestMesh mesh = make_cube_mesh();
  struct Case {
    int partner;
    std::vector<int> expected;
  };
  const Case cases[] = {{-1, {2}}, {4, {2, 4}}, {6, {2}}, {-5, {2}}};  // 6, -5 name no face
  for (const Case& c : cases) {
    SCOPED_TRACE(c.partner);
    mesh.m_faces[2].partner = c.partner;
    FaceLog log;
    mesh.m_faces[2].for_face_and_partner(mesh, log.callback());
    EXPECT_EQ(log.ids, c.expected);
  }
}

TEST(CompactMeshOps, HalfedgeVisitorTakesFansOnBothSides) {
  KestMesh mesh = make_cube_mesh();
  kest_Halfedge& h = mesh.m_halfedges[0];
  const int face = h.face->id;
  const int twin_face = h.twin->face->id;

  FaceLog plain;
  h.for_each_adjacent_face(mesh, plain.callback());
  EXPECT_EQ(plain.ids, (std::vector<int>{face, twin_face}));

  // Fan 0 on h lists two half-edges of other faces; fan 1 on the twin lists one.
  kest_Halfedge* g1 = &mesh.m_halfedges[8];
  kest_Halfedge* g2 = &mesh.m_halfedges[20];
  kest_Halfedge* g3 = &mesh.m_halfedges[16];
  mesh.m_edge_fans.resize(2);
  mesh.m_edge_fans[0].resize(2);
  mesh.m_edge_fans[0][0] = g1;
  mesh.m_edge_fans[0][1] = g2;
  mesh.m_edge_fans[1].resize(1);
  mesh.m_edge_fans[1][0] = g3;
  h.edge_fan = 0;
  h.twin->edge_fan = 1;
  FaceLog fans;
  h.for_each_adjacent_face(mesh, fans.callback());
  // The expected order is the half-edge's own face, its fan in stored order, then the twin's face
  // and the twin's fan.
  EXPECT_EQ(fans.ids,
            (std::vector<int>{face, g1->face->id, g2->face->id, twin_face, g3->face->id}));

  // An index that names no fan adds nothing.
  h.edge_fan = 7;
  FaceLog stale;
  h.for_each_adjacent_face(mesh, stale.callback());
  EXPECT_EQ(stale.ids, (std::vector<int>{face, twin_face, g3->face->id}));
}

TEST(CompactMeshOps, VertexVisitorWalksItsRingAndRelatedVertices) {
  KestMesh mesh(80);
  append_compact_body(make_cube(1.0, FaceStyle::Polygons), mesh, 0, 0);
  // Numbering continues across appends: the second box's vertices start at 8 and its faces at 6.
  // The checks below tell the two boxes apart by comparing face ids with 6.
  append_compact_body(make_box(Vec3(1, 0, 0), Vec3(2, 1, 1), FaceStyle::Polygons), mesh, 1, 1);
  // Vertex 1 of the first cube is (1, 0, 0), vertex 8 of the second box too.
  kest_Vertex& v = mesh.m_vertices[1];
  kest_Vertex& w = mesh.m_vertices[8];
  ASSERT_EQ(v.position, w.position);

  FaceLog own;
  v.for_each_adjacent_face(mesh, own.callback());
  ASSERT_EQ(own.ids.size(), 3u);  // a box corner touches three sides
  for (int id : own.ids) EXPECT_LT(id, 6);

  v.flag = 1;
  // The entry is keyed by vertex id and links one way, from v to w. The walk then passes v's three
  // faces first and w's three after them.
  mesh.m_related_vertices[v.id] = {&w};
  FaceLog related;
  v.for_each_adjacent_face(mesh, related.callback());
  ASSERT_EQ(related.ids.size(), 6u);
  EXPECT_EQ(std::vector<int>(related.ids.begin(), related.ids.begin() + 3), own.ids);
  for (std::size_t i = 3; i < 6; ++i) EXPECT_GE(related.ids[i], 6);

  // Without an outgoing half-edge the vertex passes nothing itself; its related ones still
  // count. The flag without a map entry adds nothing.
  v.halfedge = nullptr;
  FaceLog bare;
  v.for_each_adjacent_face(mesh, bare.callback());
  EXPECT_EQ(bare.ids, std::vector<int>(related.ids.begin() + 3, related.ids.end()));
  mesh.m_related_vertices.clear();
  FaceLog none;
  v.for_each_adjacent_face(mesh, none.callback());
  EXPECT_TRUE(none.ids.empty());
}

// The visitors call the callable they are given: a move-only one with a large state works
// and keeps what it counted (a std::function would need a copy).
TEST(CompactMeshOps, VisitorsTakeAnyCallable) {
  struct Counter {
    std::unique_ptr<int> calls = std::make_unique<int>(0);
    std::array<double, 8> padding{};
    void operator()(const kest_Face&) { ++*calls; }
  };
  KestMesh mesh = make_cube_mesh();
  mesh.m_faces[1].partner = 3;
  Counter counter;
  // The counter goes in as an lvalue and is used again afterwards, so a visitor that copied it
  // would not compile. The running totals are 2 for face 1 and its partner, 4 after the two sides
  // of an edge, and 7 after the three faces at a corner.
  mesh.m_faces[1].for_face_and_partner(mesh, counter);
  EXPECT_EQ(*counter.calls, 2);
  mesh.m_halfedges[0].for_each_adjacent_face(mesh, counter);
  EXPECT_EQ(*counter.calls, 4);
  mesh.m_vertices[0].for_each_adjacent_face(mesh, counter);
  EXPECT_EQ(*counter.calls, 7);
}

// Calling an empty std::function throws std::bad_function_call. Each of these walks reaches at
// least one face, so the call is made and the exception must pass through the visitor.
TEST(CompactMeshOps, EmptyCallbackThrows) {
  const KestMesh mesh = make_cube_mesh();
  const FaceCallback empty;
  EXPECT_THROW(mesh.m_faces[0].for_face_and_partner(mesh, empty), std::bad_function_call);
  EXPECT_THROW(mesh.m_halfedges[0].for_each_adjacent_face(mesh, empty), std::bad_function_call);
  EXPECT_THROW(mesh.m_vertices[0].for_each_adjacent_face(mesh, empty), std::bad_function_call);
}

}  // namespace
