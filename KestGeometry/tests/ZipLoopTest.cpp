// The zip walk along a crack and the zip pass over all open half-edges.

#include <gtest/gtest.h>

#include <set>
#include <vector>

#include "KestGeometry/tests/support/ZipFixtures.h"

namespace KestGeometryTest {
namespace {

using namespace KestGeometry;

// A crack along the x axis from vertex 0: below it 2 -> 1 -> 0, above it 0 -> 5 -> 6, the
// two sides with their vertices at the same places (x = 1 and 2).
ZipMesh crack() {
  return ZipMesh(
      {{0, 0, 0}, {1, 0, 0}, {2, 0, 0}, {1, -1, 0}, {0, 0, 0}, {1, 0, 0}, {2, 0, 0}, {1, 1, 0}},
      {{0, 3, 1}, {1, 3, 2}, {0, 5, 7}, {5, 6, 7}});
}

// One long lower edge 2 -> 0 against the upper edges 0 -> 3 -> 4.
ZipMesh long_lower() {
  return ZipMesh({{0, 0, 0}, {2, 0, 0}, {1, -1, 0}, {1, 0, 0}, {2, 0, 0}, {1, 1, 0}, {0.5, 1, 0}},
                 {{0, 2, 1}, {0, 3, 6}, {3, 5, 6}, {3, 4, 5}});
}

void expect_mutual_twins(const DequeMesh& mesh) {
  for (const DequeHalfedge& h : mesh.m_halfedges) {
    if (mesh.is_halfedge_deleted(&h) || h.twin == nullptr) continue;
    EXPECT_EQ(h.twin->twin, &h) << h.id;
    EXPECT_EQ(h.twin->origin, h.target_vertex()) << h.id;
  }
}

TEST(ZipLoop, CrackWithMatchingVerticesClosesByCombining) {
  ZipMesh m = crack();
  ASSERT_TRUE(m.build_ok);
  DequeHalfedge* first_h = m.edge(1, 0);
  DequeHalfedge* first_t = m.edge(0, 5);
  DequeHalfedge* second_h = m.edge(2, 1);
  DequeHalfedge* second_t = m.edge(5, 6);
  DequeHalfedge* h = first_h;
  DequeHalfedge* t = first_t;
  EXPECT_EQ(m.zipper.zip(h, t, m.zipped), 0);
  EXPECT_EQ(first_h->twin, first_t);
  EXPECT_EQ(second_h->twin, second_t);
  EXPECT_TRUE(m.mesh.is_vertex_id_deleted(5));
  EXPECT_TRUE(m.mesh.is_vertex_id_deleted(6));
  EXPECT_EQ(m.zipped, (std::set<int>{first_h->id, first_t->id, second_h->id, second_t->id}));
  expect_mutual_twins(m.mesh);
}

TEST(ZipLoop, LongEdgeIsSplitAtTheShortEdgesEnd) {
  ZipMesh m = long_lower();
  DequeHalfedge* h = m.edge(1, 0);
  DequeHalfedge* t = m.edge(0, 3);
  const DequeHalfedge* long_edge = h;
  const std::size_t halfedges = m.mesh.m_halfedges.size();
  EXPECT_EQ(m.zipper.zip(h, t, m.zipped), 0);
  EXPECT_EQ(m.mesh.m_halfedges.size(), halfedges + 1);
  EXPECT_EQ(long_edge->origin->id, 3);
  EXPECT_EQ(long_edge->twin, m.edge(0, 3));
  ASSERT_NE(m.edge(1, 3), nullptr);
  EXPECT_EQ(m.edge(1, 3)->twin, m.edge(3, 1));
  EXPECT_TRUE(m.mesh.is_vertex_id_deleted(4));
  expect_mutual_twins(m.mesh);
}

TEST(ZipLoop, SidesMeetingAtAWideAngleOnFreeFormFacesStayOpen) {
  // t leaves the vertex at right angles to h.
  ZipMesh m({{0, 0, 0}, {1, 0, 0}, {0.5, -1, 0}, {0, 1, 0}, {-1, 1, 0}}, {{1, 0, 2}, {0, 3, 4}});
  m.make_free_form();
  DequeHalfedge* h = m.edge(1, 0);
  DequeHalfedge* t = m.edge(0, 3);
  EXPECT_EQ(m.zipper.zip(h, t, m.zipped), 0);
  EXPECT_EQ(h->twin, nullptr);
  EXPECT_EQ(t->twin, nullptr);
  EXPECT_TRUE(m.zipped.empty());
}

TEST(ZipLoop, PassClosesTheCrackAndTakesItOutOfTheOpenSet) {
  for (bool long_side : {false, true}) {
    SCOPED_TRACE(long_side);
    ZipMesh m = long_side ? long_lower() : crack();
    const std::set<int> before = m.zipper.m_open_edges;
    const DequeHalfedge* upper = m.edge(0, long_side ? 3 : 5);
    EXPECT_EQ(m.zipper.zip_pass(), 0);
    for (int id : m.zipper.m_open_edges) {
      EXPECT_EQ(m.mesh.m_halfedges[static_cast<std::size_t>(id)].twin, nullptr) << id;
    }
    for (int id : before) {
      const DequeHalfedge& h = m.mesh.m_halfedges[static_cast<std::size_t>(id)];
      if (h.twin != nullptr && !m.mesh.is_halfedge_deleted(&h)) {
        EXPECT_EQ(m.zipper.m_open_edges.count(id), 0u) << id;
      }
    }
    // The crack itself is zipped.
    EXPECT_NE(upper->twin, nullptr);
    expect_mutual_twins(m.mesh);
  }
}

TEST(ZipLoop, PassStopsAtANegativeZipAndKeepsItsIdsOpen) {
  // One triangle each side of the crack from vertex 0; their other open edges twinned
  // away, so the combination of the first pair finds no next pair.
  ZipMesh m({{0, 0, 0}, {1, 0, 0}, {1, -1, 0}, {0, 0, 0}, {1, 0, 0}, {1, 1, 0}},
            {{0, 2, 1}, {0, 4, 5}});
  ZipMesh::twin(m.edge(2, 1), m.edge(0, 2));
  ZipMesh::twin(m.edge(4, 5), m.edge(5, 0));
  for (int id : std::set<int>(m.zipper.m_open_edges)) {
    if (m.mesh.m_halfedges[static_cast<std::size_t>(id)].twin != nullptr) {
      m.zipper.m_open_edges.erase(id);
    }
  }
  const std::set<int> open = m.zipper.m_open_edges;
  ASSERT_EQ(open.size(), 2u);
  EXPECT_EQ(m.zipper.zip_pass(), -1);
  EXPECT_EQ(m.zipper.m_open_edges, open);
}

}  // namespace
}  // namespace KestGeometryTest
