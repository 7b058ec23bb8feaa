// Single steps of the zip walk: the longer side of a pair is split where the shorter ends,
// a pair of equal length is combined and its far ends merged.

#include <gtest/gtest.h>

#include <array>
#include <set>
#include <string>
#include <vector>

#include "KestGeometry/src/DequeMesh/DequeMesh.h"
#include "KestGeometry/src/Repairing/MeshDoctor.h"
#include "KestGeometry/tests/support/ZipFixtures.h"

namespace KestGeometryTest {
namespace {

using namespace KestGeometry;

// A crack along the x axis from vertex 0. Below it (vertices 1 to 4) the open side runs
// 2 -> 1 -> 0, above it (5 to 8) 0 -> 5 -> 6; 1 and 5 lie at x = 1, 2 and 6 at x = 2.
// `lower` and `upper` say how many of the two triangles of each side exist.
ZipMesh crack(int lower, int upper, double lift = 0.0) {
  std::vector<std::array<int, 3>> triangles = {{0, 3, 1}, {0, 5, 7}};
  if (lower > 1) triangles.push_back({1, 3, 2});
  if (upper > 1) triangles.push_back({5, 6, 7});
  return ZipMesh(
      {{0, 0, 0}, {1, 0, 0}, {2, 0, 0}, {1, -1, 0}, {0, 0, 0}, {1, lift, 0}, {2, 0, 0}, {1, 1, 0}},
      triangles);
}

TEST(ZipSteps, CombineTwinsThePairAndMergesTheFarEnds) {
  // Every boundary vertex carries an open way on; `closed_lower` and `closed_upper` twin
  // the far ends' other open edges away so that the next h or t is missing.
  struct Case {
    const char* name;
    int lower;
    int upper;
    bool closed_lower;
    bool closed_upper;
    int expected;
  };
  const Case cases[] = {
      {"both sides go on", 2, 2, false, false, 0},
      {"no next pair", 1, 1, true, true, -1},
      {"no next h", 1, 1, true, false, 1},
      {"no next t", 1, 1, false, true, 1},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    ZipMesh m = crack(c.lower, c.upper);
    if (c.closed_lower) m.twin(m.edge(3, 1), m.edge(0, 3));
    if (c.closed_upper) m.twin(m.edge(5, 7), m.edge(7, 0));
    DequeHalfedge* h = m.edge(1, 0);
    DequeHalfedge* t = m.edge(0, 5);
    const DequeHalfedge* h0 = h;
    const DequeHalfedge* t0 = t;
    ASSERT_NE(h, nullptr);
    ASSERT_NE(t, nullptr);
    EXPECT_EQ(m.zipper.combine(h, t, m.zipped), c.expected);
    EXPECT_EQ(m.zipped, (std::set<int>{h0->id, t0->id}));
    if (c.expected != 0) {
      EXPECT_EQ(h, h0);
      EXPECT_EQ(t, t0);
      EXPECT_EQ(h0->twin, nullptr);
      EXPECT_FALSE(m.mesh.is_vertex_id_deleted(5));
      continue;
    }
    EXPECT_EQ(h0->twin, t0);
    EXPECT_EQ(t0->twin, h0);
    // Both far ends lie on planes: h's origin survives where it was.
    EXPECT_TRUE(m.mesh.is_vertex_id_deleted(5));
    EXPECT_EQ(t0->target_vertex()->id, 1);
    EXPECT_EQ(h, m.edge(2, 1));
    EXPECT_EQ(t, m.edge(1, 6));
    EXPECT_EQ(m.mesh.m_vertex_outgoing[1].count(t->id), 1u);
  }
}

TEST(ZipSteps, CombineOnFreeFormFacesMeetsAtTheMidpoint) {
  ZipMesh m = crack(2, 2, 0.01);
  m.make_free_form();
  DequeHalfedge* h = m.edge(1, 0);
  DequeHalfedge* t = m.edge(0, 5);
  ASSERT_EQ(m.zipper.combine(h, t, m.zipped), 0);
  const Vec3 kept = m.mesh.m_vertices[1].position;
  EXPECT_DOUBLE_EQ(kept.x, 1.0);
  EXPECT_DOUBLE_EQ(kept.y, 0.005);
  // The next pair barely turned: its far ends stay.
  EXPECT_DOUBLE_EQ(m.mesh.m_vertices[2].position.y, 0.0);
  EXPECT_DOUBLE_EQ(m.mesh.m_vertices[6].position.y, 0.0);
}

// A long lower side 2 -> 0 against the two upper edges 0 -> 5 -> 6, and mirrored.
ZipMesh long_lower() {
  return ZipMesh({{0, 0, 0}, {2, 0, 0}, {1, -1, 0}, {1, 0, 0}, {2, 0, 0}, {1, 1, 0}, {0.5, 1, 0}},
                 {{0, 2, 1}, {0, 3, 6}, {3, 5, 6}, {3, 4, 5}});
}
ZipMesh long_upper() {
  return ZipMesh({{0, 0, 0}, {2, 0, 0}, {1, 1, 0}, {1, 0, 0}, {2, 0, 0}, {1, -1, 0}, {0.5, -1, 0}},
                 {{0, 1, 2}, {0, 6, 3}, {3, 6, 5}, {3, 5, 4}});
}

TEST(ZipSteps, SplitHCutsTheLongerLowerSideAtEveryShortEdge) {
  ZipMesh m = long_lower();
  DequeHalfedge* h = m.edge(1, 0);
  DequeHalfedge* t = m.edge(0, 3);
  const DequeHalfedge* h0 = h;
  const DequeHalfedge* t0 = t;
  const std::size_t halfedges = m.mesh.m_halfedges.size();
  ASSERT_TRUE(m.zipper.split_h(h, t, m.zipped));
  EXPECT_EQ(m.mesh.m_halfedges.size(), halfedges + 1);
  // The old h now runs from the cut to 0, twinned; the new piece 1 -> 3 stays open.
  EXPECT_EQ(h0->origin->id, 3);
  EXPECT_EQ(h0->twin, t0);
  EXPECT_EQ(h, m.edge(1, 3));
  EXPECT_EQ(h->twin, nullptr);
  EXPECT_EQ(h->next, h0);
  EXPECT_EQ(h0->prev, h);
  EXPECT_EQ(m.zipper.m_open_edges.count(h->id), 1u);
  EXPECT_EQ(m.mesh.m_vertex_outgoing[3].count(h0->id), 1u);
  EXPECT_EQ(m.mesh.m_vertex_outgoing[1].count(h0->id), 0u);
  EXPECT_EQ(m.mesh.m_vertex_outgoing[1].count(h->id), 1u);
  EXPECT_EQ(t, m.edge(3, 4));
  // The rest is a pair of equal length; the crack is closed.
  EXPECT_EQ(m.zipper.combine(h, t, m.zipped), 0);
  EXPECT_TRUE(m.mesh.is_vertex_id_deleted(4));
  for (int id : m.zipped) EXPECT_NE(m.mesh.m_halfedges[static_cast<std::size_t>(id)].twin, nullptr);
}

TEST(ZipSteps, SplitTCutsTheLongerUpperSide) {
  ZipMesh m = long_upper();
  DequeHalfedge* h = m.edge(3, 0);
  DequeHalfedge* t = m.edge(0, 1);
  const DequeHalfedge* h0 = h;
  const DequeHalfedge* t0 = t;
  ASSERT_TRUE(m.zipper.split_t(h, t, m.zipped));
  // The old t ends at h's origin and is h's twin; the new half-edge continues t's loop.
  EXPECT_EQ(t0->target_vertex()->id, 3);
  EXPECT_EQ(t0->twin, h0);
  EXPECT_EQ(t, m.edge(3, 1));
  EXPECT_EQ(t->prev, t0);
  EXPECT_EQ(t->next->origin->id, 1);
  EXPECT_EQ(t->face, t0->face);
  EXPECT_EQ(m.zipper.m_open_edges.count(t->id), 1u);
  EXPECT_EQ(m.mesh.m_vertex_outgoing[3].count(t->id), 1u);
  EXPECT_EQ(h, m.edge(4, 3));
}

TEST(ZipSteps, SplitsWithoutANextHalfEdgeChangeNothing) {
  // Only the first short edge exists on the short side, and the other open edges at the
  // far ends are twinned away.
  ZipMesh lower({{0, 0, 0}, {2, 0, 0}, {1, -1, 0}, {1, 0, 0}, {0.5, 1, 0}}, {{0, 2, 1}, {0, 3, 4}});
  ZipMesh::twin(lower.edge(3, 4), lower.edge(4, 0));
  ZipMesh::twin(lower.edge(2, 1), lower.edge(0, 2));
  DequeHalfedge* h = lower.edge(1, 0);
  DequeHalfedge* t = lower.edge(0, 3);
  const std::size_t halfedges = lower.mesh.m_halfedges.size();
  EXPECT_FALSE(lower.zipper.split_h(h, t, lower.zipped));
  EXPECT_FALSE(lower.zipper.split_t(h, t, lower.zipped));
  EXPECT_EQ(lower.mesh.m_halfedges.size(), halfedges);
  EXPECT_TRUE(lower.zipped.empty());
  EXPECT_EQ(h->twin, nullptr);
  EXPECT_EQ(h->origin->id, 1);
}

TEST(ZipSteps, SplitOnAFreeFormFaceCutsOffATriangle) {
  ZipMesh m = long_lower();
  m.make_free_form();
  DequeHalfedge* h = m.edge(1, 0);
  DequeHalfedge* t = m.edge(0, 3);
  const DequeHalfedge* h0 = h;
  const std::size_t faces = m.mesh.m_faces.size();
  ASSERT_TRUE(m.zipper.split_h(h, t, m.zipped));
  ASSERT_EQ(m.mesh.m_faces.size(), faces + 1);
  EXPECT_EQ(h->face->loop_length(), 3);
  EXPECT_EQ(h0->face->loop_length(), 3);
  const DequeFace& added = m.mesh.m_faces.back();
  EXPECT_EQ(m.mesh.m_surfaces[static_cast<std::size_t>(added.surface)].faces.count(added.id), 1u);
}

}  // namespace
}  // namespace KestGeometryTest
