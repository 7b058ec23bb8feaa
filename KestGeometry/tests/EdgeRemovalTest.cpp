// Removing an edge between two faces, re-splitting quadrilaterals and dropping two-edge
// faces.

#include <gtest/gtest.h>

#include <algorithm>
#include <set>
#include <string>
#include <vector>

#include "KestGeometry/src/DequeMesh/DequeMesh.h"
#include "KestGeometry/tests/support/CollapseFixtures.h"
#include "KestGeometry/tests/support/HalfedgeFixtures.h"
#include "KestGeometry/tests/support/MeshChecks.h"

namespace {

using namespace KestGeometry;
using namespace KestGeometryTest;

// Vertex ids of a face's outer loop, rotated to start at the smallest.
std::vector<int> loop_ids(const DequeFace& face) {
  std::vector<int> ids;
  const DequeHalfedge* h = face.first;
  for (int i = 0; i < 100; ++i) {
    ids.push_back(h->origin->id);
    h = h->next;
    if (h == face.first) break;
  }
  std::rotate(ids.begin(), std::min_element(ids.begin(), ids.end()), ids.end());
  return ids;
}

std::vector<std::vector<int>> live_loops(const DequeMesh& mesh) {
  std::vector<std::vector<int>> loops;
  for (const DequeFace& f : mesh.m_faces) {
    if (!mesh.is_face_deleted(&f)) loops.push_back(loop_ids(f));
  }
  std::sort(loops.begin(), loops.end());
  return loops;
}

const DequeCheckOptions kOpen{false, true};

TEST(RemoveEdgeAndMergeFaces, TwoTrianglesBecomeOneQuad) {
  DequeMesh mesh;
  build_faces(mesh, {{0, 0, 0}, {1, 0, 0}, {1, 1, 0}, {0, 1, 0}}, {{{0, 1, 2}}, {{0, 2, 3}}});
  DequeHalfedge* h = find_halfedge(mesh, 2, 0);
  ASSERT_NE(h, nullptr);
  ASSERT_EQ(h->face->id, 0);
  const int twin = h->twin->id;
  EXPECT_TRUE(mesh.remove_edge_and_merge_faces(h));
  EXPECT_TRUE(mesh.is_halfedge_deleted(h));
  EXPECT_TRUE(mesh.is_halfedge_id_deleted(twin));
  EXPECT_TRUE(mesh.is_face_id_deleted(1));
  EXPECT_EQ(live_loops(mesh), (std::vector<std::vector<int>>{{0, 1, 2, 3}}));
  EXPECT_EQ(describe(check_deque_mesh(mesh, kOpen)), "");

  // A deleted half-edge is accepted and changes nothing.
  EXPECT_TRUE(mesh.remove_edge_and_merge_faces(h));
  EXPECT_EQ(live_loops(mesh), (std::vector<std::vector<int>>{{0, 1, 2, 3}}));
}

TEST(RemoveEdgeAndMergeFaces, EdgeWithTheSameFaceOnBothSidesOnlySplicesTheLoops) {
  // A hole joined to the outer loop by a bridge edge: removing the bridge parts the loops
  // again and keeps the face.
  DequeMesh mesh;
  make_quad_with_hole(mesh);
  DequeFace& face = mesh.m_faces[0];
  ASSERT_EQ(face.inner_loops.size(), 1u);
  DequeHalfedge* outer = face.first;
  DequeHalfedge* hole = face.inner_loops[0];
  DequeHalfedge* bridge = mesh.add_bridge_edge(outer->next->origin, outer, hole->origin, hole);
  ASSERT_NE(bridge, nullptr);
  ASSERT_EQ(face.loop_length(), 10);

  EXPECT_TRUE(mesh.remove_edge_and_merge_faces(bridge));
  EXPECT_FALSE(mesh.is_face_deleted(&face));
  EXPECT_EQ(face.loop_length(), 4);
  EXPECT_EQ(face.inner_loops[0]->next->next->next->next, face.inner_loops[0]);
  EXPECT_EQ(describe(check_deque_mesh(mesh, kOpen)), "");
}

TEST(SplitQuad, DiagonalFromTheEndOfTheGivenEdge) {
  // Quadrilateral A B C D with p = A -> B; a neighbour across D -> A where a case needs one.
  struct Case {
    std::string name;
    std::vector<Vec3> points;  // A B C D, then the neighbour's third corner
    bool neighbour;
    int neighbour_surface;
    int partner;
    int result;
    std::vector<std::vector<int>> loops;  // live loops afterwards
  };
  const std::vector<Vec3> square = {{0, 0, 0}, {1, 0, 0}, {1, 1, 0}, {0, 1, 0}, {-1, 0.5, 0}};
  // B lies on the side D -> A.
  const std::vector<Vec3> pinched = {{0, 0, 0}, {0, 1, 0}, {1, 1.5, 0}, {0, 2, 0}, {-1, 1, 0}};
  // A lies on the diagonal from B to D.
  const std::vector<Vec3> dart = {{0.5, 0.5, 0}, {1, 0, 0}, {1, 1, 0}, {0, 1, 0}, {-1, 0.5, 0}};
  const std::vector<Case> cases = {
      {"square: triangles ABD and BCD", square, false, 0, -1, 0, {{0, 1, 3}, {1, 2, 3}}},
      {"face with a partner is left alone", square, false, 0, 7, 0, {{0, 1, 2, 3}}},
      {"corner on the diagonal is left alone", dart, false, 0, -1, 0, {{0, 1, 2, 3}}},
      {"end on a far side without twin", pinched, false, 0, -1, -1, {{0, 1, 2, 3}}},
      {"end on a far side next to another surface", pinched, true, 1, -1, 0,
       {{0, 1, 2, 3}, {0, 3, 4}}},
      {"end on a far side: the side goes, three triangles", pinched, true, 0, -1, 0,
       {{0, 1, 4}, {1, 2, 3}, {1, 3, 4}}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    DequeMesh mesh;
    std::vector<FixtureFace> faces = {{{0, 1, 2, 3}}};
    if (c.neighbour) faces.push_back({{0, 3, 4}, {}, c.neighbour_surface});
    std::vector<Vec3> points = c.points;
    if (!c.neighbour) points.pop_back();
    build_faces(mesh, points, faces);
    mesh.m_faces[0].partner = c.partner;
    DequeHalfedge* p = find_halfedge(mesh, 0, 1);
    ASSERT_NE(p, nullptr);
    EXPECT_EQ(mesh.split_quad(p), c.result);
    mesh.m_faces[0].partner = -1;
    EXPECT_EQ(live_loops(mesh), c.loops);
    EXPECT_EQ(describe(check_deque_mesh(mesh, {false, false})), "");
  }
}

TEST(SplitQuad, OnlyFourEdgeLoops) {
  for (const std::vector<int>& loop : {std::vector<int>{0, 1, 2}, std::vector<int>{0, 1, 2, 3, 4}}) {
    DequeMesh mesh;
    build_faces(mesh, {{0, 0, 0}, {1, 0, 0}, {1, 1, 0}, {0.5, 1.5, 0}, {0, 1, 0}}, {{loop}});
    EXPECT_EQ(mesh.split_quad(mesh.m_faces[0].first), 0);
    EXPECT_EQ(mesh.m_faces.size(), 1u);
    EXPECT_EQ(mesh.m_faces[0].loop_length(), static_cast<int>(loop.size()));
  }
}

TEST(RemoveTwoEdgeFace, OuterTwinsAreJoined) {
  DequeMesh mesh;
  make_lens_tetrahedron(mesh);
  DequeFace& lens = mesh.m_faces.back();
  ASSERT_EQ(lens.loop_length(), 2);
  DequeHalfedge* p = lens.first;
  DequeHalfedge* outer_a = p->twin;
  DequeHalfedge* outer_b = p->next->twin;
  const std::size_t faces_before = mesh.m_deleted_faces.size();

  // Triangles are not touched.
  mesh.remove_two_edge_face(mesh.m_faces[0]);
  EXPECT_EQ(mesh.m_deleted_faces.size(), faces_before);

  mesh.remove_two_edge_face(lens);
  EXPECT_TRUE(mesh.is_face_deleted(&lens));
  EXPECT_TRUE(mesh.is_halfedge_deleted(p));
  EXPECT_TRUE(mesh.is_halfedge_deleted(p->next));
  EXPECT_EQ(outer_a->twin, outer_b);
  EXPECT_EQ(outer_b->twin, outer_a);
  EXPECT_EQ(describe(check_deque_mesh(mesh)), "");

  // A second call on the deleted face changes nothing.
  const std::set<int> deleted = mesh.m_deleted_halfedges;
  mesh.remove_two_edge_face(lens);
  EXPECT_EQ(mesh.m_deleted_halfedges, deleted);
  EXPECT_EQ(outer_a->twin, outer_b);
}

TEST(MergeCoplanarFaces, FacesJoinAcrossFlatEdgesOnly) {
  // Square 0 1 2 3 of two triangles; corner 3 is lifted by `lift`.
  struct Case {
    std::string name;
    double lift;
    std::vector<std::vector<int>> loops;
  };
  const std::vector<Case> cases = {
      {"flat", 0.0, {{0, 1, 2, 3}}},
      {"bent by about 0.006 degrees", 0.0001, {{0, 1, 2, 3}}},
      {"bent by about 0.06 degrees", 0.001, {{0, 1, 2}, {0, 2, 3}}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    DequeMesh mesh;
    build_faces(mesh, {{0, 0, 0}, {1, 0, 0}, {1, 1, 0}, {0, 1, c.lift}}, {{{0, 1, 2}}, {{0, 2, 3}}});
    EXPECT_EQ(mesh.merge_coplanar_faces(0, 0.9999999), 0);
    EXPECT_EQ(live_loops(mesh), c.loops);
    EXPECT_EQ(describe(check_deque_mesh(mesh, kOpen)), "");
  }
}

TEST(MergeCoplanarFaces, EdgeLeftInsideIsPeeledFromItsFreeEnd) {
  // Square 0 1 2 3 fanned from its centre 4: after three merges the last spoke has the
  // merged face on both sides and goes with the centre.
  DequeMesh mesh;
  build_faces(mesh, {{0, 0, 0}, {2, 0, 0}, {2, 2, 0}, {0, 2, 0}, {1, 1, 0}},
              {{{0, 1, 4}}, {{1, 2, 4}}, {{2, 3, 4}}, {{3, 0, 4}}});
  EXPECT_EQ(mesh.merge_coplanar_faces(0, 0.9999999), 0);
  EXPECT_EQ(live_loops(mesh), (std::vector<std::vector<int>>{{0, 1, 2, 3}}));
  EXPECT_TRUE(mesh.is_vertex_id_deleted(4));
  EXPECT_EQ(mesh.m_deleted_halfedges.size(), 8u);
}

TEST(SpikeRemoval, DanglingEdgeAndSpikeCutFromTheLoop) {
  // Loop 0 -> 1 -> 2 -> 3 -> 2 -> 0: the edge 2-3 dangles from vertex 3.
  for (const bool peel : {true, false}) {
    SCOPED_TRACE(peel ? "peeled from the free end" : "cut out as a spike");
    DequeMesh mesh;
    build_loop_mesh(make_spike_face(), mesh);
    DequeHalfedge* spike = find_edge(mesh, 2, 3);
    ASSERT_NE(spike, nullptr);
    DequeHalfedge* back = spike->next;
    if (peel) {
      EXPECT_TRUE(mesh.peel_dangling_edges(mesh.m_vertices[3]));
    } else {
      mesh.remove_spike_from_loop(spike);
    }
    EXPECT_TRUE(mesh.is_halfedge_deleted(spike));
    EXPECT_TRUE(mesh.is_halfedge_deleted(back));
    EXPECT_EQ(mesh.is_vertex_id_deleted(3), peel);  // only the peel repairs vertices
    EXPECT_EQ(live_loops(mesh), (std::vector<std::vector<int>>{{0, 1, 2}}));
    EXPECT_EQ(mesh.m_vertices[2].halfedge, find_edge(mesh, 2, 0));
  }
}

TEST(SpikeRemoval, SpikeBetweenTwoFacesJoinsTheirEdges) {
  // The two-edge face of the lens tetrahedron is a spike whose half-edges have twins on
  // both triangles; removing it makes those twins each other's. The face is the caller's.
  DequeMesh mesh;
  make_lens_tetrahedron(mesh);
  DequeFace& lens = mesh.m_faces.back();
  DequeHalfedge* p = lens.first;
  DequeHalfedge* back = p->next;
  DequeHalfedge* outer_a = p->twin;
  DequeHalfedge* outer_b = back->twin;
  mesh.remove_spike(p);
  EXPECT_TRUE(mesh.is_halfedge_deleted(p));
  EXPECT_TRUE(mesh.is_halfedge_deleted(back));
  EXPECT_EQ(outer_a->twin, outer_b);
  EXPECT_EQ(outer_b->twin, outer_a);
  EXPECT_FALSE(mesh.is_face_deleted(&lens));
  EXPECT_FALSE(mesh.is_vertex_id_deleted(p->origin->id));
  EXPECT_FALSE(mesh.is_vertex_id_deleted(back->origin->id));
}

TEST(CollapseShortEdges, BelowTheThresholdOnly) {
  // Box with vertex 8 on the bottom front edge, moved next to corner 0.
  for (const double gap : {0.0009999, 0.001}) {
    SCOPED_TRACE(gap);
    DequeMesh mesh;
    build_loop_mesh(make_box_with_edge_vertex(1.0), mesh);
    mesh.m_vertices[8].position = Vec3(gap, 0, 0);
    EXPECT_TRUE(mesh.collapse_short_edges());
    EXPECT_EQ(mesh.m_deleted_vertices.size(), gap < 0.001 ? 1u : 0u);
    EXPECT_EQ(describe(check_deque_mesh(mesh)), "");
  }
}

TEST(CollapseShortEdgeChain, ThinTriangleAcrossGoesFirst) {
  // Edge 1 -> 0 (face 0); across it the triangle 0 -> 1 -> 2 whose apex 2 is near the edge
  // in the thin case. Vertex 1 is closed round by faces; 2 and 4 lie above, 3 below, 5 right,
  // 6 beyond the edge 0-4.
  for (const bool thin : {true, false}) {
    SCOPED_TRACE(thin ? "thin triangle" : "ordinary triangle");
    DequeMesh mesh;
    const Vec3 apex = thin ? Vec3(1, 0.01, 0) : Vec3(1, 2, 0);
    build_faces(mesh, {{0, 0, 0}, {2, 0, 0}, apex, {1, -1, 0}, {1, 3, 0}, {4, 0, 0}, {-1, 2, 0}},
                {{{1, 0, 3}}, {{0, 1, 2}}, {{2, 1, 4}}, {{0, 2, 4}}, {{4, 1, 5}}, {{5, 1, 3}},
                 {{0, 4, 6}}});
    DequeHalfedge* p = find_halfedge(mesh, 1, 0);
    ASSERT_NE(p, nullptr);
    EXPECT_TRUE(mesh.collapse_short_edge_chain(p, &mesh.m_vertices[0]));
    EXPECT_EQ(mesh.m_deleted_vertices, thin ? (std::set<int>{1, 2}) : (std::set<int>{1}));
    EXPECT_EQ(describe(check_deque_mesh(mesh, kOpen)), "");
  }
}

}  // namespace
