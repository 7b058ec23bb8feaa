// Which open half-edge continues a crack: the zip pass's partner choice, the order of the
// open edges and the corner chamfer collapse.

#include <gtest/gtest.h>

#include <cmath>
#include <set>
#include <vector>

#include "KestGeometry/src/Repairing/EdgeZipper.h"
#include "KestGeometry/tests/support/ZipFixtures.h"

namespace KestGeometryTest {
namespace {

using namespace KestGeometry;

// h runs from (1, 0, 0) into vertex 0 at the origin. Two separate triangles leave 0 along
// the directions whose dot products with dir(h) are k1 (edge 0 -> 3) and k2 (0 -> 5).
ZipMesh two_candidates(double k1, double k2) {
  auto along = [](double k) { return Vec3{-k, std::sqrt(1.0 - k * k), 0.0}; };
  return ZipMesh({{0, 0, 0}, {1, 0, 0}, {0.5, -1, 0}, along(k1), {0, 1, 0}, along(k2), {0, 1, 0}},
                 {{1, 0, 2}, {0, 3, 4}, {0, 5, 6}});
}

TEST(ZipPartner, CandidateKeysDecideOrTheFaceNormals) {
  struct Case {
    double k1;
    double k2;
    int tilted_face;  // its normal leans away from h's face normal
    int expected;     // target vertex of the chosen half-edge
  };
  const Case cases[] = {
      {-1.0, -0.95, 1, 3},   // k1 below -0.99, k2 above: the first, tilted or not
      {-0.97, -0.95, 1, 5},  // too close: the face normal nearer to h's
      {-0.97, -0.95, 2, 3},
      {-0.97, -0.85, 1, 3},  // more than 0.1 apart: the first
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::Message() << c.k1 << " / " << c.k2 << " tilted " << c.tilted_face);
    ZipMesh m = two_candidates(c.k1, c.k2);
    ASSERT_TRUE(m.build_ok);
    m.mesh.m_faces[static_cast<std::size_t>(c.tilted_face)].normal = Vec3{0.0, 0.6, 0.8};
    bool overflow = true;
    DequeHalfedge* t = m.zipper.zip_partner(m.edge(1, 0), m.zipped, overflow);
    EXPECT_FALSE(overflow);
    ASSERT_NE(t, nullptr);
    EXPECT_EQ(t, m.edge(0, c.expected));
  }
}

TEST(ZipPartner, ZippedFoldedAndFanBoundedCandidates) {
  ZipMesh m = two_candidates(-1.0, -0.95);
  bool overflow = false;
  DequeHalfedge* h = m.edge(1, 0);
  // A zipped half-edge is no candidate.
  m.zipped.insert(m.edge(0, 3)->id);
  EXPECT_EQ(m.zipper.zip_partner(h, m.zipped, overflow), m.edge(0, 5));
  m.zipped.clear();
  // Faces folded back onto h's: the fold candidate running most against h.
  m.mesh.m_faces[1].normal = Vec3{0, 0, -1};
  m.mesh.m_faces[2].normal = Vec3{0, 0, -1};
  EXPECT_EQ(m.zipper.zip_partner(h, m.zipped, overflow), m.edge(0, 3));

  // Only h's own next edge leaves the vertex: it bounds h's face (less than a half turn).
  ZipMesh lone({{0, 0, 0}, {1, 0, 0}, {-1, -0.1, 0}}, {{1, 0, 2}});
  EXPECT_EQ(lone.zipper.zip_partner(lone.edge(1, 0), lone.zipped, overflow), nullptr);
}

TEST(ZipPartner, SpikeSurfacesGoLast) {
  // Triangle 0 comes to a sharp point at vertex 1, where nothing else is attached; triangle
  // 1 lies on another surface.
  ZipMesh m({{0, 0, 0}, {1, 0, 0}, {0, 0.15, 0}, {0, 2, 0}, {1, 2, 0}, {0.5, 2.9, 0}},
            {{0, 1, 2}, {3, 4, 5}});
  ASSERT_TRUE(m.build_ok);
  m.mesh.m_faces[1].surface = 1;
  std::vector<int> first;
  std::vector<int> last;
  for (int id : m.zipper.m_open_edges) {
    (m.mesh.m_halfedges[static_cast<std::size_t>(id)].face->id == 1 ? first : last).push_back(id);
  }
  first.insert(first.end(), last.begin(), last.end());
  EXPECT_EQ(m.zipper.order_open_edges(), first);
  EXPECT_EQ(m.zipper.m_spike_vertices, (std::set<int>{1}));
}

TEST(ZipPartner, LinePairParameters) {
  double q = 0.0;
  double r = 0.0;
  // x axis backwards from (1, 0, 0) and a line coming down through (0.5, 0, 0).
  ASSERT_TRUE(
      line_pair_parameters({1, 0, 0}, {-1, 0, 0}, {0.5, 1, 0}, {0, -1, 0}, {0, 0, 1}, q, r));
  EXPECT_NEAR(q, 0.5, 1e-12);
  EXPECT_NEAR(r, 1.0, 1e-12);
  EXPECT_FALSE(line_pair_parameters({0, 0, 0}, {1, 0, 0}, {0, 1, 0}, {1, 0, 0}, {0, 0, 1}, q, r));
}

// A corner whose open boundary a -> b -> c -> d crosses itself: the short edge b -> c at
// length `le` between the long edges a -> b and c -> d; `dx` moves d sideways.
ZipMesh crossed_corner(double le, double dx) {
  return ZipMesh({{-1, 0, 0}, {0.05, 0, 0}, {0.05, le, 0}, {-0.2 + dx, -1, 0}, {-0.3, 0.3, 0}},
                 {{0, 1, 4}, {1, 2, 4}, {2, 3, 4}});
}

TEST(ZipPartner, CornerChamfersCollapse) {
  struct Case {
    const char* name;
    double le;
    double dx;
    bool collapsed;
  };
  const Case cases[] = {
      {"short edge across a crossing corner", 0.05, 0.0, true},
      {"edge too long", 0.2, 0.0, false},
      {"the long edges do not cross", 0.05, 0.5, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    ZipMesh m = crossed_corner(c.le, c.dx);
    ASSERT_TRUE(m.build_ok);
    DequeHalfedge* e = m.edge(1, 2);
    DequeHalfedge* hp = m.edge(0, 1);
    DequeHalfedge* tn = m.edge(2, 3);
    m.zipper.collapse_corner_chamfers();
    EXPECT_EQ(m.mesh.is_halfedge_deleted(e), c.collapsed);
    if (c.collapsed) {
      EXPECT_EQ(hp->target_vertex(), tn->origin);
    } else {
      EXPECT_EQ(hp->target_vertex(), e->origin);
      EXPECT_EQ(e->target_vertex(), tn->origin);
      EXPECT_NE(hp->target_vertex(), tn->origin);
    }
  }
}

}  // namespace
}  // namespace KestGeometryTest
