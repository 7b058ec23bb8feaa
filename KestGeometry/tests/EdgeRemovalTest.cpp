// Removing an edge between two faces, re-splitting quadrilaterals and dropping two-edge
// faces.

#include <gtest/gtest.h>

#include <algorithm>
#include <set>
#include <string>
#include <vector>

#include "KestGeometry/src/DequeMesh/DequeMesh.h"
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

}  // namespace
