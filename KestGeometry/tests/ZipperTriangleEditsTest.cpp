// The zipper's edits on triangles: edge collapses, half-edge and dangling-triangle removal,
// vertex merges, and the three-fold edges left by collapsing a twinned (bridge) edge.

#include <gtest/gtest.h>

#include <set>
#include <string>
#include <vector>

#include "KestGeometry/src/DequeMesh/DequeMesh.h"
#include "KestGeometry/src/Repairing/MeshDoctor.h"
#include "KestGeometry/tests/support/PartMeshFixtures.h"

namespace KestGeometryTest {
namespace {

using namespace KestGeometry;

struct ZipperMesh {
  DequeMesh mesh;
  MeshDoctor doctor;
  EdgeZipper& zipper = doctor.m_edge_zipper;

  ZipperMesh(const std::vector<Vec3>& points, const std::vector<std::array<int, 3>>& triangles) {
    doctor.set_mesh(&mesh);
    EXPECT_EQ(mesh.initialize_from_body(triangle_source(points, triangles), doctor, -1), 0);
  }

  // The half-edge from vertex a to vertex b on face f.
  DequeHalfedge* edge(int f, int a, int b) {
    for (DequeHalfedge& h : mesh.m_halfedges) {
      if (h.face != nullptr && h.face->id == f && h.origin->id == a &&
          h.target_vertex()->id == b) {
        return &h;
      }
    }
    ADD_FAILURE() << "no half-edge " << a << " -> " << b << " on face " << f;
    return nullptr;
  }
  DequeVertex* v(int id) { return &mesh.m_vertices[static_cast<std::size_t>(id)]; }
  bool open(const DequeHalfedge* h) const {
    return h->twin == nullptr && zipper.m_open_edges.count(h->id) != 0;
  }
};

// Strip 0(0,0) 1(1,0) 2(0,1) 3(1,1) 4(0,2); faces (0,1,2), (1,3,2), (2,3,4). Outgoing counts:
// vertex 1 and 3 two, vertex 2 three.
ZipperMesh strip() {
  return ZipperMesh({{0, 0, 0}, {1, 0, 0}, {0, 1, 0}, {1, 1, 0}, {0, 2, 0}},
                    {{0, 1, 2}, {1, 3, 2}, {2, 3, 4}});
}

// Collapsing an edge of the middle triangle: the end with more outgoing half-edges stays (the
// target on a tie); the other two sides are twinned, or the lone twin is opened.
TEST(ZipperTriangleEdits, CollapseTriangleEdgeKeepsTheBusierEnd) {
  struct Case {
    int a, b;       // the collapsed edge on face 1
    int kept, gone;
    bool joined;    // the outer twins of the other two sides become twins
    int opened_face, opened_a, opened_b;  // the half-edge opened, when not joined
  };
  const Case cases[] = {
      {1, 3, 3, 1, true, -1, -1, -1},  // a tie keeps the target
      {3, 2, 2, 3, false, 0, 1, 2},    // 2 has more; 2 -> 1's twin on face 0 opens
      {2, 1, 2, 1, false, 2, 2, 3},    // 1 has fewer; 3 -> 2's twin on face 2 opens
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::to_string(c.a) + " -> " + std::to_string(c.b));
    ZipperMesh m = strip();
    DequeHalfedge* e = m.edge(1, c.a, c.b);
    DequeHalfedge* t0 = m.edge(0, 1, 2);
    DequeHalfedge* t2 = m.edge(2, 2, 3);
    m.zipper.collapse_triangle_edge(e);
    EXPECT_TRUE(m.mesh.is_face_id_deleted(1));
    EXPECT_TRUE(m.mesh.is_vertex_id_deleted(c.gone));
    EXPECT_FALSE(m.mesh.is_vertex_id_deleted(c.kept));
    for (const DequeHalfedge& h : m.mesh.m_halfedges) {
      if (!m.mesh.is_halfedge_deleted(&h)) {
        EXPECT_NE(h.origin->id, c.gone) << h.id;
      }
    }
    if (c.joined) {
      EXPECT_EQ(t0->twin, t2);
      EXPECT_EQ(t2->twin, t0);
    } else {
      DequeHalfedge* opened = m.edge(c.opened_face, c.opened_a, c.opened_b);
      EXPECT_TRUE(m.open(opened));
    }
    for (int id : m.zipper.m_open_edges) EXPECT_FALSE(m.mesh.is_halfedge_id_deleted(id)) << id;
  }
}

TEST(ZipperTriangleEdits, CollapseTriangleEdgeToKeepsTheNamedEnd) {
  for (const int keep : {1, 3}) {
    ZipperMesh m = strip();
    m.zipper.collapse_triangle_edge_to(m.edge(1, 1, 3), m.v(keep));
    EXPECT_FALSE(m.mesh.is_vertex_id_deleted(keep));
    EXPECT_TRUE(m.mesh.is_vertex_id_deleted(keep == 1 ? 3 : 1));
  }
}

TEST(ZipperTriangleEdits, LoneTriangleGoesWholeWithoutMerge) {
  ZipperMesh m({{0, 0, 0}, {1, 0, 0}, {0, 1, 0}}, {{0, 1, 2}});
  std::vector<int> origins;
  for (const DequeHalfedge& h : m.mesh.m_halfedges) origins.push_back(h.origin->id);
  m.zipper.collapse_triangle_edge(&m.mesh.m_halfedges[0]);
  EXPECT_TRUE(m.mesh.is_face_id_deleted(0));
  EXPECT_EQ(m.mesh.m_deleted_halfedges.size(), 3u);
  EXPECT_TRUE(m.zipper.m_open_edges.empty());
  for (const DequeHalfedge& h : m.mesh.m_halfedges) {
    EXPECT_EQ(h.origin->id, origins[static_cast<std::size_t>(h.id)]) << "moved " << h.id;
  }
}

TEST(ZipperTriangleEdits, QuadIsLeftAlone) {
  DequeMesh mesh;
  build_deque_mesh(make_cube(1.0, FaceStyle::Polygons), mesh);
  MeshDoctor doctor;
  doctor.set_mesh(&mesh);
  doctor.m_edge_zipper.collapse_triangle_edge(&mesh.m_halfedges[0]);
  doctor.m_edge_zipper.collapse_triangle_edge_to(&mesh.m_halfedges[0], mesh.m_halfedges[0].origin);
  EXPECT_TRUE(mesh.m_deleted_faces.empty());
  EXPECT_TRUE(mesh.m_deleted_halfedges.empty());
  EXPECT_TRUE(mesh.m_deleted_vertices.empty());
}

TEST(ZipperTriangleEdits, RemoveHalfedgeFromFace) {
  // From a quad the loop closes over the gap and the face start moves on.
  DequeMesh quad;
  build_deque_mesh(make_cube(1.0, FaceStyle::Polygons), quad);
  MeshDoctor doctor;
  doctor.set_mesh(&quad);
  DequeFace* f = quad.m_faces[0].first->face;
  DequeHalfedge* e = f->first;
  DequeHalfedge* n = e->next;
  DequeHalfedge* p = e->prev;
  doctor.m_edge_zipper.remove_halfedge_from_face(e);
  EXPECT_TRUE(quad.is_halfedge_deleted(e));
  EXPECT_EQ(f->first, n);
  EXPECT_EQ(p->next, n);
  EXPECT_EQ(n->prev, p);
  EXPECT_FALSE(quad.is_face_deleted(f));

  // From a triangle the face goes and the other two sides' twins are joined.
  ZipperMesh m = strip();
  DequeHalfedge* t0 = m.edge(0, 1, 2);
  DequeHalfedge* t2 = m.edge(2, 2, 3);
  m.zipper.remove_halfedge_from_face(m.edge(1, 1, 3));
  EXPECT_TRUE(m.mesh.is_face_id_deleted(1));
  EXPECT_EQ(t0->twin, t2);
  EXPECT_EQ(t2->twin, t0);
}

TEST(ZipperTriangleEdits, DanglingTriangleAndVertexMerge) {
  ZipperMesh m = strip();
  DequeHalfedge* inner = m.edge(1, 2, 1);  // twin of 1 -> 2 on face 0
  DequeHalfedge* d = m.edge(2, 3, 4);      // prev 2 -> 3 is twinned with face 1
  m.zipper.remove_dangling_triangle(d);
  EXPECT_TRUE(m.mesh.is_face_id_deleted(2));
  EXPECT_TRUE(m.mesh.is_vertex_id_deleted(4));
  DequeHalfedge* opened = m.edge(1, 3, 2);
  EXPECT_TRUE(m.open(opened));
  EXPECT_NE(inner->twin, nullptr);

  ZipperMesh w = strip();
  w.zipper.merge_vertex_into(w.v(4), w.v(0));
  EXPECT_TRUE(w.mesh.is_vertex_id_deleted(4));
  EXPECT_EQ(w.edge(2, 0, 2)->origin->id, 0);
  EXPECT_EQ(w.mesh.m_vertex_outgoing[0].count(w.edge(2, 0, 2)->id), 1u);
}

// Bridge between o = 0 and t = 1 (faces 0 and 1); face 2 has an open half-edge 0 -> 4, faces
// 3 and 4 a twinned edge 1 -> 4 that lands on it when t goes into o.
ZipperMesh bridge() {
  const std::vector<Vec3> points = {{0, 0, 0}, {0.01, 0, 0}, {0, -1, 0}, {0, 1, 0},
                                    {2, 0, 0}, {1, -1, 0},   {1, 1, 0},  {1.5, 1, 0}};
  return ZipperMesh(points, {{0, 1, 2}, {1, 0, 3}, {0, 4, 5}, {1, 4, 6}, {4, 1, 7}});
}

TEST(ZipperTriangleEdits, TwinnedCollapseReportsEachThreeFoldPairOnce) {
  ZipperMesh m = bridge();
  DequeHalfedge* open = m.edge(2, 0, 4);
  DequeHalfedge* closed = m.edge(3, 1, 4);
  std::vector<ThreeFoldPair> pairs;
  EXPECT_TRUE(m.zipper.collapse_twinned_edge(m.edge(0, 0, 1), m.v(0), pairs));
  ASSERT_EQ(pairs.size(), 1u);
  EXPECT_EQ(pairs[0].first, open);
  EXPECT_EQ(pairs[0].second, closed);
  EXPECT_EQ(closed->origin->id, 0);
  EXPECT_TRUE(m.mesh.is_vertex_id_deleted(1));
  EXPECT_TRUE(m.mesh.is_face_id_deleted(0));
  EXPECT_TRUE(m.mesh.is_face_id_deleted(1));
  EXPECT_EQ(m.v(0)->halfedge->origin, m.v(0));

  // The same edge seen from its other half keeps the other end named.
  ZipperMesh n = bridge();
  std::vector<ThreeFoldPair> more;
  EXPECT_TRUE(n.zipper.collapse_twinned_edge(n.edge(1, 1, 0), n.v(0), more));
  EXPECT_EQ(more.size(), 1u);

  // An open edge has nothing to collapse.
  std::vector<ThreeFoldPair> none;
  EXPECT_FALSE(n.zipper.collapse_twinned_edge(n.edge(2, 4, 5), n.v(4), none));
  EXPECT_TRUE(none.empty());
}

TEST(ZipperTriangleEdits, BridgeCollapseTwinsTheOpenEdgeAcross) {
  ZipperMesh m = bridge();
  DequeHalfedge* open = m.edge(2, 0, 4);
  DequeHalfedge* across = m.edge(4, 4, 1);
  EXPECT_EQ(m.zipper.collapse_bridge_edge(m.edge(0, 0, 1), m.v(0)), 0);
  EXPECT_EQ(open->twin, across);
  EXPECT_EQ(across->twin, open);
  EXPECT_EQ(m.zipper.m_open_edges.count(open->id), 0u);
  EXPECT_EQ(m.zipper.m_open_edges.count(across->id), 0u);

  // Without a twin the bridge fails with the surface code of its face.
  ZipperMesh f = bridge();
  DequeHalfedge* e = f.edge(2, 4, 5);
  EXPECT_EQ(f.zipper.collapse_bridge_edge(e, f.v(4)), 100000000 + e->face->surface);
}

}  // namespace
}  // namespace KestGeometryTest
