// Straight jumps through air: over a slot between two pads, from a pin's end down onto a
// plate or a patch, from a point virtual net that starts the front, and from conductor edges
// to plane virtual nets.

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <memory>
#include <set>
#include <string>
#include <utility>
#include <vector>

#include "KestGeometry/src/Core/KestMesh.h"
#include "KestGeometry/tests/support/CompactFixtures.h"
#include "KestGeometry/tests/support/TestMeshes.h"
#include "electrics/src/Creepage/Engine/CreepageImpl.h"
#include "electrics/src/VirtualNets/ElectricNetVirtualNet.h"
#include "electrics/tests/support/BoardFixtures.h"
#include "electrics/tests/support/MeshRun.h"

namespace {

using namespace KestElectrics;
using KestElectricsTest::BoardRun;
using KestElectricsTest::BoardSpec;
using KestElectricsTest::MeshRun;
using KestGeometry::Vec3;

double shortest(const ComputationResult& r) {
  double best = -1.0;
  for (const ContextPath& p : r.paths) {
    if (best < 0.0 || p.length < best) best = p.length;
  }
  return best;
}

// Pads A (0..2 along the slot) and B (-1..3) on either side of a slot 0.4 wide and 1 deep:
// A on the near rim, B on the far rim or 1.0 beyond it. Either pad may be the source.
TEST(CreepageGapBridge, PadsAcrossASlot) {
  struct Case {
    std::string name;
    double b_from;  // x of B's edge facing the slot (the far rim is at 8.4)
    double groove;
    double limit;
    double expected;  // < 0: no path
  };
  // A groove narrower than the slot: down one wall, across the floor by two legs of the groove
  // width meeting at the floor's middle (each leg leaves its wall k = sqrt(w^2 - (0.4/2)^2)
  // above the floor), up the other wall: 1 - k + 2w + 1 - k.
  const double k = std::sqrt(0.3 * 0.3 - 0.2 * 0.2);
  const double down_the_walls = 2.0 - 2.0 * k + 2.0 * 0.3;
  const std::vector<Case> cases = {
      {"groove wider than the slot", 8.4, 1.0, 5.0, 0.4},
      {"groove just wider than the slot", 8.4, 0.401, 5.0, 0.4},
      {"groove narrower: down the walls", 8.4, 0.3, 5.0, down_the_walls},
      // The bridge lands on the far rim and the front creeps on to B.
      {"B beyond the far rim", 9.4, 1.0, 5.0, 1.4},
      {"B beyond the far rim, groove narrower", 9.4, 0.3, 5.0, 1.0 + down_the_walls},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    BoardSpec spec;
    spec.patches = {{5.0, 8.0, 4.0, 6.0}, {c.b_from, 11.0, 3.0, 7.0}};
    spec.slots = {{8.0, 8.4, 1.0}};
    BoardRun board(spec);
    for (const auto& [source, target] : {std::pair{0, 1}, std::pair{1, 0}}) {
      SCOPED_TRACE(source);
      const ComputationResult r = board.run(source, target, c.groove, c.limit);
      if (c.expected < 0.0) {
        EXPECT_TRUE(r.paths.empty()) << shortest(r);
      } else {
        EXPECT_NEAR(shortest(r), c.expected, 0.01);
      }
    }
  }
}

// The same slot with limits around the path down the walls: an arrival counts up to the
// limit plus the sampling tolerance (0.4 here), so 2.153 is kept with a limit of 1.76 and
// dropped with 1.75.
TEST(CreepageGapBridge, LimitWithItsToleranceAcrossANarrowSlot) {
  const double down_the_walls = 2.6 - 2.0 * std::sqrt(0.3 * 0.3 - 0.2 * 0.2);
  BoardSpec spec;
  spec.patches = {{5.0, 8.0, 4.0, 6.0}, {8.4, 11.0, 3.0, 7.0}};
  spec.slots = {{8.0, 8.4, 1.0}};
  BoardRun board(spec);
  for (const auto& [limit, kept] : {std::pair{1.76, true}, std::pair{1.75, false}}) {
    for (const auto& [source, target] : {std::pair{0, 1}, std::pair{1, 0}}) {
      SCOPED_TRACE(testing::Message() << "limit " << limit << " source " << source);
      const ComputationResult r = board.run(source, target, 0.3, limit);
      if (kept) {
        EXPECT_NEAR(shortest(r), down_the_walls, 0.01);
      } else {
        EXPECT_TRUE(r.paths.empty()) << shortest(r);
      }
    }
  }
}

// A conductive pin (net 0) standing `gap` above a conductive plate (net 1).
MeshRun pin_over_plate(double gap) {
  KestGeometry::KestMesh mesh = KestGeometryTest::make_compact_mesh(
      {KestGeometryTest::make_plate(Vec3(0, 0, -1), 10, 10, 1),
       KestGeometryTest::make_cylinder(0.5, 2.0, 24).translated(Vec3(5, 5, gap))});
  std::vector<std::set<int>> faces(2);
  for (KestGeometry::kest_Face& f : mesh.m_faces) {
    const int net = f.part == 0 ? 1 : 0;
    f.attribute = 0;
    f.partner_key = net;
    faces[static_cast<std::size_t>(net)].insert(f.id);
  }
  return MeshRun(std::move(mesh), faces);
}

TEST(CreepageGapBridge, PinEndAbovePlate) {
  struct Case {
    double gap;
    double groove;
    bool bridged;
  };
  for (const Case c : {Case{0.3, 0.3, true}, Case{0.30001, 0.3, false}, Case{0.2, 0.3, true},
                       Case{0.3, 0.0, false}}) {
    SCOPED_TRACE(testing::Message() << "gap " << c.gap << " groove " << c.groove);
    MeshRun fx = pin_over_plate(c.gap);
    // From the pin's rim down (a gap of the groove width still counts), and from the plate
    // up to the rim (not asserted at exactly the groove width).
    for (const auto& [source, target] : {std::pair{0, 1}, std::pair{1, 0}}) {
      SCOPED_TRACE(source);
      if (source == 1 && c.gap == c.groove) continue;
      const ComputationResult r = fx.run(source, target, c.groove);
      if (!c.bridged) {
        EXPECT_TRUE(r.paths.empty());
        continue;
      }
      ASSERT_EQ(r.paths.size(), 1u);
      EXPECT_NEAR(r.paths[0].length, c.gap, 1e-3);
      ASSERT_FALSE(r.paths[0].segments.empty());
      const PathSegment& s = r.paths[0].segments.back();
      EXPECT_NEAR(std::min(s.start.z, s.end.z), 0.0, 1e-6);
      EXPECT_NEAR(std::max(s.start.z, s.end.z), c.gap, 1e-6);
    }
  }
}

// A point virtual net of its own net on the board's top, 2.0 from the patch's rim.
TEST(CreepageGapBridge, PointVirtualNetStartsAFront) {
  struct Case {
    std::string name;
    Vec3 point;
    double groove;
    double expected;
    double offset = 0.0;  // lifted off the face along +z
    bool both_ways = true;
  };
  const std::vector<Case> cases = {
      {"2.0 from the rim", Vec3(8.0, 5.0, 1.6), 0.0, 2.0},
      // Lifted 0.3: the jump of the groove width lands 0.4 nearer on the top (costing 0.5).
      {"lifted 0.3, groove width 0.5", Vec3(8.0, 5.0, 1.6), 0.5, 0.5 + 1.6, 0.3, false},
      {"2.0 from the rim, groove width 1", Vec3(8.0, 5.0, 1.6), 1.0, 2.0},
      {"2.0 beyond the patch's corner", Vec3(8.0, 9.0, 1.6), 0.0, 2.8284271},
      {"0.2 from the rim, jumped", Vec3(6.2, 5.0, 1.6), 0.3, 0.2},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    BoardSpec spec;
    spec.patches = {{2, 6, 3, 7}};
    BoardRun board(spec);
    const KestGeometry::kest_Face* top = nullptr;
    for (const KestGeometry::kest_Face& f : board.mesh.m_faces) {
      if (f.normal.z < 0.999 || f.attribute == 0) continue;
      double x0 = 1e9, x1 = -1e9, y0 = 1e9, y1 = -1e9;
      const KestGeometry::kest_Halfedge* k = f.halfedge;
      do {
        x0 = std::min(x0, k->origin->position.x);
        x1 = std::max(x1, k->origin->position.x);
        y0 = std::min(y0, k->origin->position.y);
        y1 = std::max(y1, k->origin->position.y);
        k = k->next;
      } while (k != f.halfedge);
      if (x0 <= c.point.x && c.point.x <= x1 && y0 <= c.point.y && c.point.y <= y1) top = &f;
    }
    ASSERT_NE(top, nullptr);
    ElectricNetVirtualNet vn;
    vn.type = VirtualNetType::Point;
    vn.face = top->id;
    vn.origin = c.point;
    vn.direction = Vec3(0, 0, 1);
    vn.offset = c.offset;
    board.nets->nets().emplace_back(ConductiveElementList{}).set_type_flag(2);
    board.nets->nets()[1].virtual_net_list().push_back(vn);
    EXPECT_NEAR(shortest(board.run(1, 0, c.groove, 5.0)), c.expected, 0.05);
    // The other way the front reaches the point.
    if (c.both_ways) EXPECT_NEAR(shortest(board.run(0, 1, c.groove, 5.0)), c.expected, 0.05);
  }
}

// A plane virtual net of its own net hovering `height` above the board's top over the rim of
// the patch at x = 6 (the polygon spans x 5..8).
TEST(CreepageGapBridge, EdgeBridgesToAPlaneVirtualNet) {
  struct Case {
    std::string name;
    double height;
    double tilt;  // lean of the plane's normal toward x and y
    double groove;
    double expected;  // < 0: no path
  };
  const std::vector<Case> cases = {
      {"within the groove width", 0.3, 0.0, 0.5, 0.3},
      {"just within the groove width", 0.3, 0.0, 0.3001, 0.3},
      {"beyond the groove width", 0.3, 0.0, 0.25, -1.0},
      {"tilted against the edges", 0.3, 0.01, 0.5, -1.0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    BoardSpec spec;
    spec.patches = {{2, 6, 3, 7}};
    BoardRun board(spec);
    ElectricNetVirtualNet vn;
    vn.type = VirtualNetType::Plane;
    const double z = 1.6 + c.height;
    vn.direction = Vec3(c.tilt, c.tilt, 1).normalized();
    // Corners counter-clockwise about the normal, on the tilted plane through (5, 5, z).
    for (const auto& [x, y] : {std::pair{5.0, 0.0}, {8.0, 0.0}, {8.0, 10.0}, {5.0, 10.0}}) {
      vn.polygon.emplace_back(x, y, z - c.tilt * (x - 5.0) - c.tilt * (y - 5.0));
    }
    vn.origin = vn.polygon.front();
    board.nets->nets().emplace_back(ConductiveElementList{}).set_type_flag(2);
    board.nets->nets()[1].virtual_net_list().push_back(vn);
    const ComputationResult r = board.run(0, 1, c.groove, 1.0);
    if (c.expected < 0.0) {
      EXPECT_TRUE(r.paths.empty());
    } else {
      EXPECT_NEAR(shortest(r), c.expected, 1e-6);
    }
  }
}

// A conductive pin (net 0) `gap` above an insulating plate whose top carries a conductive
// patch (net 1) from x = 7: the jump from the pin's lower rim lands on the plate at the
// groove width (and costs that much), then the front creeps on to the patch.
TEST(CreepageGapBridge, PinJumpsOntoAnInsulatingPlate) {
  struct Case {
    double gap;
    double groove;
    double expected;  // < 0: no path
  };
  for (const Case c : {Case{0.2, 0.5, 0.5 + 1.5 - std::sqrt(0.25 - 0.04)}, Case{0.2, 0.15, -1.0},
                       Case{0.3, 0.5, 0.5 + 1.5 - 0.4}}) {
    SCOPED_TRACE(testing::Message() << "gap " << c.gap << " groove " << c.groove);
    using namespace KestGeometryTest;
    KestGeometry::KestMesh mesh = make_compact_mesh(std::vector<HoledTestSolid>{
        make_imprinted_plate(Vec3(0, 0, -1), 10, 10, 1, Vec3(7, 3, 0), Vec3(9, 7, 0)),
        HoledTestSolid(make_cylinder(0.5, 2.0, 24).translated(Vec3(5, 5, c.gap)))});
    std::vector<std::set<int>> faces(2);
    for (KestGeometry::kest_Face& f : mesh.m_faces) {
      f.attribute = 1;
      f.partner_key = -1;
      int net = f.part == 1 ? 0 : -1;
      if (f.part == 0 && f.normal.z > 0.999 && f.halfedge->origin->position.x >= 7.0 - 1e-9) {
        net = 1;
      }
      if (net < 0) continue;
      f.attribute = 0;
      f.partner_key = net;
      faces[static_cast<std::size_t>(net)].insert(f.id);
    }
    ASSERT_FALSE(faces[1].empty());
    MeshRun run(std::move(mesh), faces);
    const ComputationResult r = run.run(0, 1, c.groove);
    if (c.expected < 0.0) {
      EXPECT_TRUE(r.paths.empty());
    } else {
      EXPECT_NEAR(shortest(r), c.expected, 0.01);
    }
  }
}

}  // namespace
