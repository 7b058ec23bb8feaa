// Moving a vertex with its partner group.

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "KestGeometry/src/DequeMesh/DequeMesh.h"
#include "KestGeometry/tests/support/CollapseFixtures.h"

namespace {

using namespace KestGeometry;
using namespace KestGeometryTest;

TEST(PartnerGroupMove, GroupMovesTogetherOrNotAtAll) {
  // Box 0 [0,1]^3 and box 1 [1,2]x[0,1]x[0,1] against its right side: (1, 0, 0) is vertex 1
  // of box 0 and vertex 8 of box 1, on the planes x = 1 and y = 0 and on both bottoms.
  struct Case {
    std::string name;
    Vec3 start;  // of both copies
    Vec3 target;
    bool moved;
  };
  const std::vector<Case> cases = {
      {"closer than 1e-5: nothing to move", Vec3(1, 0, 0), Vec3(1, 0, 5e-6), true},
      {"0.00002 away: the move is made", Vec3(1, 0, 0.01), Vec3(1, 0, 0.01002), true},
      {"off the plane y = 0: refused", Vec3(1, 0, 0), Vec3(1, 0.5, 0), false},
      {"back onto the bottom planes", Vec3(1, 0, 0.01), Vec3(1, 0, 0), true},
      {"next to the edge's far end: refused", Vec3(1, 0, 0.01), Vec3(1, 0, 0.9995), false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    DequeMesh mesh;
    make_partnered_boxes(mesh, {{Vec3(0, 0, 0), Vec3(1, 1, 1)}, {Vec3(1, 0, 0), Vec3(2, 1, 1)}});
    DequeVertex& v = mesh.m_vertices[1];
    DequeVertex& copy = mesh.m_vertices[8];
    ASSERT_EQ(mesh.partner_group_ids(1), (std::set<int>{1, 8}));
    v.position = c.start;
    copy.position = c.start;
    const bool refused = !c.moved;
    EXPECT_EQ(mesh.move_partner_group(v, c.target, 0.001), c.moved);
    const bool stays = refused || (c.start - c.target).length() < 1e-5;
    const Vec3 expected = stays ? c.start : c.target;
    EXPECT_EQ(v.position, expected);
    EXPECT_EQ(copy.position, expected);
    EXPECT_TRUE(mesh.m_deleted_halfedges.empty());
  }
}

}  // namespace
