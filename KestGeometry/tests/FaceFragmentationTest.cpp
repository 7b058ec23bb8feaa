// Spike zipping, spike cutting, folded quadrilaterals, loop reversals, the slit test of
// planar corners next to cylinders and the hand-out of split loops.

#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <vector>

#include "KestGeometry/src/DequeMesh/DequeMesh.h"
#include "KestGeometry/tests/support/KernelFixtures.h"
#include "KestGeometry/tests/support/MeshChecks.h"
#include "KestGeometry/tests/support/SurfaceFixtures.h"

namespace {

using namespace KestGeometry;
using namespace KestGeometryTest;

// A flat pillow in z = 0: face 0 runs the loop, face 1 the same points the other way, so
// every edge of face 0 has a twin in face 1.
LoopSolid pillow(const std::vector<Vec3>& points, const std::vector<int>& loop) {
  LoopSolid body;
  body.points = points;
  body.surfaces = {plane_through(points[0], Vec3(0, 0, 1)), plane_through(points[0], Vec3(0, 0, -1))};
  for (int i = 0; i < 2; ++i) {
    body.surfaces[i].index = i;
    body.surfaces[i].local_index = i;
  }
  std::vector<int> back(loop.rbegin(), loop.rend());
  body.faces = {LoopFace{loop, {}, 0}, LoopFace{back, {}, 1}};
  return body;
}

TEST(FaceFragmentation, FragmentFaceZipsTheSpike) {
  struct Case {
    std::string name;
    std::vector<Vec3> points;
    std::vector<int> loop;
    int y;                        // the spike's tip: h runs from y to the next loop vertex
    int result;                   // id of the vertex returned
    std::vector<int> left;        // face 0's loop afterwards; empty when the face went
    std::vector<int> deleted_vertices;
  };
  const std::vector<Case> cases = {
      {"outgoing arm longer: split at the incoming arm's start",
       {{0, 0, 0}, {2, 0, 0}, {3, 0, 0}, {1, 0, 0}, {1, 2, 0}}, {0, 1, 2, 3, 4}, 2, 1,
       {0, 1, 3, 4}, {}},
      {"incoming arm longer: split at the outgoing arm's end",
       {{0, 0, 0}, {1, 0, 0}, {3, 0, 0}, {2, 0, 0}, {1, 2, 0}}, {0, 1, 2, 3, 4}, 2, 3,
       {0, 1, 3, 4}, {}},
      {"arms equal within 0.00099999999: the far vertices merge",
       {{0, 0, 0}, {2, 0, 0}, {3, 0, 0}, {2.0005, 0, 0}, {1, 2, 0}}, {0, 1, 2, 3, 4}, 2, 1,
       {0, 1, 4}, {3}},
      {"a two-edge loop left goes with its face",
       {{1, 0, 0}, {2, 0, 0}, {0, 0, 0}}, {0, 1, 2}, 1, 0, {}, {}},
      {"a triangle with equal arms collapses completely",
       {{0, 0, 0}, {1, 0, 0}, {0.0005, 0, 0}}, {0, 1, 2}, 1, 0, {}, {2}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    DequeMesh mesh;
    build_loop_mesh(pillow(c.points, c.loop), mesh);
    DequeHalfedge* h = find_edge(mesh, c.y, c.loop[(std::find(c.loop.begin(), c.loop.end(), c.y) -
                                                     c.loop.begin() + 1) % c.loop.size()]);
    ASSERT_NE(h, nullptr);
    DequeVertex* v = mesh.fragment_face(h, false);
    ASSERT_NE(v, nullptr);
    EXPECT_EQ(v->id, c.result);
    EXPECT_EQ(mesh.is_face_id_deleted(0), c.left.empty());
    if (!c.left.empty()) EXPECT_EQ(loop_ids(mesh.m_faces[0].first), c.left);
    std::vector<int> deleted(mesh.m_deleted_vertices.begin(), mesh.m_deleted_vertices.end());
    EXPECT_EQ(deleted, c.deleted_vertices);
    EXPECT_FALSE(mesh.is_vertex_id_deleted(c.result));
    DequeCheckOptions options;
    options.check_surfaces = false;
    EXPECT_EQ(describe(check_deque_mesh(mesh, options)), "");
  }
}

TEST(FaceFragmentation, CutSpikeRemovesTheOutAndBackPair) {
  // Face 0 -> 1 -> 2 -> 3 -> 2 -> 0: 2 -> 3 is followed by its own twin.
  DequeMesh mesh;
  build_loop_mesh(make_spike_face(), mesh);
  DequeHalfedge* h = find_edge(mesh, 2, 3);
  ASSERT_NE(h, nullptr);
  EXPECT_TRUE(h->cut_spike(mesh));
  EXPECT_TRUE(mesh.is_vertex_id_deleted(3));
  EXPECT_FALSE(mesh.is_face_id_deleted(0));
  EXPECT_EQ(loop_ids(mesh.m_faces[0].first), (std::vector<int>{0, 1, 2}));
  EXPECT_EQ(mesh.m_vertices[2].halfedge->origin->id, 2);
  EXPECT_FALSE(mesh.is_halfedge_deleted(mesh.m_vertices[2].halfedge));

  // A loop of the spike alone goes with its face.
  LoopSolid two;
  two.points = {{0, 0, 0}, {1, 0, 0}};
  two.surfaces = {plane_through(two.points[0], Vec3(0, 0, 1))};
  two.surfaces[0].index = 0;
  two.faces = {LoopFace{{0, 1}, {}, 0}};
  DequeMesh alone;
  build_loop_mesh(two, alone);
  EXPECT_TRUE(find_edge(alone, 0, 1)->cut_spike(alone));
  EXPECT_TRUE(alone.is_face_id_deleted(0));
  EXPECT_EQ(alone.m_deleted_halfedges.size(), 2u);
}

TEST(FaceFragmentation, RemoveFoldedQuadZipsTheOuterTwins) {
  // Quad 0 -> 1 -> 0 -> 2 (folded at both ends) surrounded by four triangles that hold the
  // opposite half-edges.
  LoopSolid body;
  body.points = {{0, 0, 0}, {1, 0, 0}, {0, 1, 0}, {1, 1, 0}, {-1, 1, 0}, {1, -1, 0}, {-1, -1, 0}};
  body.surfaces = {plane_through(body.points[0], Vec3(0, 0, 1))};
  body.surfaces[0].index = 0;
  body.faces = {LoopFace{{0, 1, 0, 2}, {}, 0}, LoopFace{{1, 0, 5}, {}, 0},
                LoopFace{{0, 1, 3}, {}, 0},    LoopFace{{2, 0, 4}, {}, 0},
                LoopFace{{0, 2, 6}, {}, 0}};
  // {face, position, face, position}: quad edges against the triangles.
  body.twins = {{0, 0, 1, 0}, {0, 1, 2, 0}, {0, 2, 3, 0}, {0, 3, 4, 0}};
  DequeMesh mesh;
  build_loop_mesh(body, mesh);
  DequeHalfedge* quad_second = loop_edge(mesh, 0, 1);  // 1 -> 0
  DequeHalfedge* plain = loop_edge(mesh, 0, 0);          // 0 -> 1: prev 2 -> 0, next 1 -> 0
  EXPECT_FALSE(mesh.remove_folded_quad(plain));
  EXPECT_TRUE(mesh.m_deleted_faces.empty());

  ASSERT_TRUE(mesh.remove_folded_quad(quad_second));
  EXPECT_TRUE(mesh.is_face_id_deleted(0));
  EXPECT_EQ(mesh.m_deleted_halfedges.size(), 4u);
  // twin(prev(h)) = triangle 1's 1 -> 0 pairs with twin(h) = triangle 2's 0 -> 1.
  EXPECT_EQ(loop_edge(mesh, 1, 0)->twin, loop_edge(mesh, 2, 0));
  EXPECT_EQ(loop_edge(mesh, 2, 0)->twin, loop_edge(mesh, 1, 0));
  EXPECT_EQ(loop_edge(mesh, 3, 0)->twin, loop_edge(mesh, 4, 0));
  EXPECT_EQ(loop_edge(mesh, 4, 0)->twin, loop_edge(mesh, 3, 0));
}

TEST(FaceFragmentation, RemoveLoopReversalsCutsOutAndBackPairs) {
  // Face 0 -> 1 -> 2 -> 3 -> 2 -> 0 with the dangling spike 2 -> 3 -> 2.
  DequeMesh mesh;
  build_loop_mesh(make_spike_face(), mesh);
  EXPECT_TRUE(mesh.remove_loop_reversals(loop_edge(mesh, 0, 0)));
  EXPECT_EQ(loop_ids(mesh.m_faces[0].first), (std::vector<int>{0, 1, 2}));
  EXPECT_TRUE(mesh.is_vertex_id_deleted(3));

  // A loop without reversals is left as it is.
  DequeMesh plain;
  build_loop_mesh(pillow({{0, 0, 0}, {1, 0, 0}, {0, 1, 0}}, {0, 1, 2}), plain);
  EXPECT_TRUE(plain.remove_loop_reversals(loop_edge(plain, 0, 0)));
  EXPECT_TRUE(plain.m_deleted_halfedges.empty());
}

// The tip 2 -> 3 -> 4 of the face 0 -> 1 -> 2 -> 3 -> 4: a return onto (or within 1e-5 of)
// vertex 2 is a reversal and goes; a return at 45 degrees from opposite or more stays.
TEST(FaceFragmentation, RemoveLoopReversalsByTheAngleOfTheReturn) {
  struct Case {
    const char* name;
    Vec3 back;         // vertex 4
    std::size_t left;  // half-edges of the loop afterwards
  };
  const Case cases[] = {
      {"back within 1e-6 of vertex 2", {2 + 1e-6, 2, 0}, 3},
      {"back nearly along, 1e-6 off the line", {2.000001, 1.999999 - 1e-6, 0}, 3},
      {"back at exactly 45 degrees from opposite", {3, 1, 0}, 5},
      {"back at a right angle", {2.5, 3.5, 0}, 5},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    DequeMesh mesh;
    build_loop_mesh(
        pillow({Vec3(0, 0, 0), Vec3(2, 0, 0), Vec3(2, 2, 0), Vec3(3, 3, 0), c.back}, {0, 1, 2, 3, 4}),
        mesh);
    EXPECT_TRUE(mesh.remove_loop_reversals(loop_edge(mesh, 0, 0)));
    EXPECT_EQ(loop_ids(mesh.m_faces[0].first).size(), c.left);
  }
}

TEST(FaceFragmentation, ResolveReversalLeavesNonCollinearCornersAlone) {
  DequeMesh mesh;
  build_loop_mesh(pillow({{0, 0, 0}, {2, 0, 0}, {1, 0.5, 0}, {0, 2, 0}}, {0, 1, 2, 3}), mesh);
  const DequeMesh::ReversalResult r = mesh.resolve_reversal(find_edge(mesh, 0, 1));
  EXPECT_TRUE(r.ok);
  EXPECT_EQ(r.next, nullptr);
  EXPECT_TRUE(mesh.m_deleted_halfedges.empty());
}

// A planar face whose corner at vertex 1 is a narrow slit between two faces on copies of
// one cylinder.
struct SlitCorner {
  LoopSolid body;
  explicit SlitCorner(bool equal_cylinders, double lateral) {
    body.points = {{0, 0, 0}, {2, 0, 0}, {0, lateral, 0}, {-1, 1, 0}, {-1, -1, 0},
                   {1, -1, 0}, {1, 1, 0}};
    AnalyticalSurfaceData plane = plane_through(body.points[0], Vec3(0, 0, 1));
    AnalyticalSurfaceData c1 = cylinder_record(Vec3(0, 5, 0), Vec3(1, 0, 0), 5.0);
    AnalyticalSurfaceData c2 = cylinder_record(Vec3(0, equal_cylinders ? 5 : 6, 0),
                                               Vec3(1, 0, 0), 5.0);
    body.surfaces = {plane, c1, c2};
    for (int i = 0; i < 3; ++i) body.surfaces[i].index = i;
    // Planar face 0 -> 1 -> 2 -> 3 -> 4 (five edges); the faces across 0 -> 1 and 1 -> 2
    // lie on the cylinders.
    body.faces = {LoopFace{{0, 1, 2, 3, 4}, {}, 0}, LoopFace{{1, 0, 5}, {}, 1},
                  LoopFace{{2, 1, 6}, {}, 2}};
  }
};

TEST(FaceFragmentation, FragmentableCornerBetweenCopiesOfOneCylinder) {
  struct Case {
    std::string name;
    bool equal_cylinders;
    double lateral;
    bool expected;
  };
  for (const Case& c : std::vector<Case>{{"copies of one cylinder, far apart", true, 0.02, true},
                                         {"different cylinders, far apart", false, 0.02, false}}) {
    SCOPED_TRACE(c.name);
    DequeMesh mesh;
    build_loop_mesh(SlitCorner(c.equal_cylinders, c.lateral).body, mesh);
    const Vec3 before = mesh.m_vertices[2].position;
    EXPECT_EQ(mesh.is_fragmentable_corner(find_edge(mesh, 1, 2)), c.expected);
    if (c.expected) EXPECT_EQ(mesh.m_vertices[2].position, before);  // step 3 moves nothing
  }
}

TEST(FaceFragmentation, FragmentableCornerRejections) {
  // A pure two-edge fold and a face without a unit normal.
  DequeMesh fold;
  build_loop_mesh(make_spike_face(), fold);
  EXPECT_FALSE(fold.is_fragmentable_corner(find_edge(fold, 3, 2)));

  DequeMesh mesh;
  build_loop_mesh(SlitCorner(true, 0.02).body, mesh);
  mesh.m_faces[0].normal = Vec3(0, 0, 2);
  EXPECT_FALSE(mesh.is_fragmentable_corner(find_edge(mesh, 1, 2)));
}

TEST(FaceFragmentation, AssignSplitLoopGivesLaterLoopsFaceCopies) {
  // One face record holding two separate loops (as after a cut): 0-1-2 and 3-4-5.
  LoopSolid body;
  body.points = {{0, 0, 0}, {1, 0, 0}, {0, 1, 0}, {5, 0, 0}, {6, 0, 0}, {5, 1, 0}};
  body.surfaces = {plane_through(body.points[0], Vec3(0, 0, 1))};
  body.surfaces[0].index = 0;
  body.faces = {LoopFace{{0, 1, 2}, {}, 0}, LoopFace{{3, 4, 5}, {}, 0}};
  DequeMesh mesh;
  build_loop_mesh(body, mesh);
  DequeHalfedge* second_loop = loop_edge(mesh, 1, 0);
  for (DequeHalfedge* e = second_loop; e->face != &mesh.m_faces[0]; e = e->next) {
    e->face = &mesh.m_faces[0];
  }
  mesh.remove_face(&mesh.m_faces[1]);
  mesh.m_faces[0].partner = 7;

  DequeMesh::FaceSlot slot{&mesh.m_faces[0], false};
  DequeMesh::FaceSlot none;
  std::set<int> visited;
  std::set<int> result;
  ASSERT_TRUE(mesh.assign_split_loop(loop_edge(mesh, 0, 0)->id, visited, result, slot, none));
  ASSERT_TRUE(mesh.assign_split_loop(second_loop->id, visited, result, slot, none));
  // A loop met before is skipped.
  ASSERT_TRUE(mesh.assign_split_loop(second_loop->next->id, visited, result, slot, none));
  ASSERT_EQ(mesh.m_faces.size(), 3u);
  EXPECT_EQ(result, (std::set<int>{0, 2}));
  EXPECT_EQ(visited.size(), 6u);
  EXPECT_EQ(mesh.m_faces[0].first, loop_edge(mesh, 0, 0));
  const DequeFace& copy = mesh.m_faces[2];
  EXPECT_EQ(copy.first, second_loop);
  EXPECT_EQ(copy.partner, -1);
  EXPECT_EQ(mesh.m_faces[0].partner, 7);
  for (const DequeHalfedge* e = second_loop; ; e = e->next) {
    EXPECT_EQ(e->face, &copy);
    if (e->next == second_loop) break;
  }
  EXPECT_EQ(mesh.m_surfaces[0].faces.count(2), 1u);
}

TEST(FaceFragmentation, AssignSplitLoopZipsATwoEdgeLoop) {
  // Face 1 is the two-edge loop 0 -> 1 -> 0 between faces 0 and 2.
  LoopSolid body;
  body.points = {{0, 0, 0}, {1, 0, 0}, {0, 1, 0}, {0, -1, 0}};
  body.surfaces = {plane_through(body.points[0], Vec3(0, 0, 1))};
  body.surfaces[0].index = 0;
  body.faces = {LoopFace{{1, 0, 2}, {}, 0}, LoopFace{{0, 1}, {}, 0}, LoopFace{{0, 1, 3}, {}, 0}};
  body.twins = {{0, 0, 1, 0}, {1, 1, 2, 0}};
  DequeMesh mesh;
  build_loop_mesh(body, mesh);
  DequeMesh::FaceSlot slot{&mesh.m_faces[1], false};
  DequeMesh::FaceSlot none;
  std::set<int> visited;
  std::set<int> result;
  EXPECT_TRUE(mesh.assign_split_loop(loop_edge(mesh, 1, 0)->id, visited, result, slot, none));
  EXPECT_EQ(mesh.m_deleted_halfedges.size(), 2u);
  EXPECT_EQ(loop_edge(mesh, 0, 0)->twin, loop_edge(mesh, 2, 0));
  EXPECT_TRUE(result.empty());
}

}  // namespace
