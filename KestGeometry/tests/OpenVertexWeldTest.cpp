// The zipper's first stage: coincident open-edge vertices are welded, near ones recorded.

#include <gtest/gtest.h>

#include <set>
#include <vector>

#include "KestGeometry/src/DequeMesh/DequeMesh.h"
#include "KestGeometry/src/Repairing/MeshDoctor.h"
#include "KestGeometry/src/Repairing/PositionFuzzyLess.h"
#include "KestGeometry/tests/support/PartMeshFixtures.h"

namespace KestGeometryTest {
namespace {

using namespace KestGeometry;

struct WeldMesh {
  DequeMesh mesh;
  MeshDoctor doctor;
  EdgeZipper& zipper = doctor.m_edge_zipper;

  WeldMesh(const std::vector<Vec3>& points, const std::vector<std::array<int, 3>>& triangles) {
    doctor.set_mesh(&mesh);
    EXPECT_EQ(mesh.initialize_from_body(triangle_source(points, triangles), doctor, -1), 0);
  }
};

// Two triangles on either side of a crack along the x axis; vertex 3 lies `gap` along x from
// vertex 0, and the two triangles share no far vertex.
WeldMesh crack(double gap) {
  return WeldMesh({{0, 0, 0}, {1, 0, 0}, {0.5, 1, 0}, {gap, 0, 0}, {0.5, -1, 0}, {-1, 0, 0}},
                  {{0, 1, 2}, {3, 5, 4}});
}

TEST(OpenVertexWeld, MergesCoincidentRecordsNearLeavesFar) {
  struct Case {
    double gap;
    bool merged;
    bool near;
  };
  for (const Case c : {Case{0.0005, true, true}, Case{0.03, false, true},
                       Case{0.06, false, false}}) {
    SCOPED_TRACE(c.gap);
    WeldMesh m = crack(c.gap);
    ASSERT_EQ(m.zipper.m_open_vertices.count(3), 1u);
    m.zipper.weld_open_vertices();
    EXPECT_EQ(m.mesh.is_vertex_id_deleted(3), c.merged);
    EXPECT_EQ(m.zipper.m_open_vertices.count(3), c.merged ? 0u : 1u);
    EXPECT_FALSE(m.mesh.is_vertex_id_deleted(0));
    for (const DequeHalfedge& h : m.mesh.m_halfedges) {
      if (h.face->id == 1 && c.merged) {
        EXPECT_NE(h.origin->id, 3) << h.id;
      }
    }
    // The far ends keep their edges.
    EXPECT_EQ(m.mesh.m_vertex_outgoing[4].size(), 1u);
    EXPECT_EQ(m.mesh.m_vertex_outgoing[0].size(), c.merged ? 2u : 1u);
    EXPECT_EQ(m.zipper.m_near_vertices[0].count(3), c.near ? 1u : 0u);
    EXPECT_EQ(m.zipper.m_near_vertices[3].count(0), c.near ? 1u : 0u);
  }
}

TEST(OpenVertexWeld, RefusesEdgesThatWouldDegenerate) {
  // Joined by an edge: the two stay.
  WeldMesh joined({{0, 0, 0}, {0.0005, 0, 0}, {0, 1, 0}}, {{0, 1, 2}});
  joined.zipper.weld_open_vertices();
  EXPECT_TRUE(joined.mesh.m_deleted_vertices.empty());
  EXPECT_EQ(joined.zipper.m_near_vertices[0].count(1), 1u);

  // A deleted vertex is passed over and stays listed.
  WeldMesh dead = crack(0.0005);
  dead.mesh.m_deleted_vertices.insert(3);
  dead.zipper.weld_open_vertices();
  EXPECT_EQ(dead.zipper.m_open_vertices.count(3), 1u);
  EXPECT_TRUE(dead.zipper.m_near_vertices.empty());
}

TEST(OpenVertexWeld, FuzzyOrderTolerance) {
  const PositionFuzzyLess less;
  struct Case {
    Vec3 a, b;
    bool a_less, b_less;
  };
  const Case cases[] = {
      {{0, 0, 0}, {0.05, 0.05, 0.05}, false, false},  // equivalent at the tolerance
      {{0, 0, 0}, {0.06, -1, -1}, true, false},         // x decides
      {{0, 0, 0}, {0.01, 0.06, -1}, true, false},       // then y
      {{0, 0, 0}, {0.01, 0.01, -0.06}, false, true},    // then z
  };
  for (const Case& c : cases) {
    EXPECT_EQ(less(c.a, c.b), c.a_less);
    EXPECT_EQ(less(c.b, c.a), c.b_less);
  }
}

}  // namespace
}  // namespace KestGeometryTest
