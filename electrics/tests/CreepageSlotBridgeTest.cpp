// A front running down a slot wall meets the slot's floor standing across its way: the
// corner is cut by a chord of the groove width and, where the opposite wall lies within
// reach of a bridge from that landing, the floor is bridged in two legs of the groove width
// from the near wall through the middle of the floor onto the opposite wall.

#include <gtest/gtest.h>

#include <cmath>
#include <optional>
#include <vector>

#include "KestGeometry/src/Core/KestMesh.h"
#include "electrics/src/Creepage/Engine/CreepageState.h"
#include "electrics/src/Creepage/Grid/PrimitiveVoxelGrid.h"
#include "electrics/src/Creepage/Points/PathPoint.h"
#include "electrics/src/Creepage/Propagation/CreepageFront.h"
#include "electrics/src/Creepage/Sweep/FaceSweep.h"
#include "electrics/src/Creepage/Sweep/FacingFrame.h"
#include "electrics/tests/support/BoardFixtures.h"

namespace {

using namespace KestElectrics;
using KestElectricsTest::BoardRun;
using KestElectricsTest::BoardSpec;
using KestGeometry::Vec3;

constexpr double kTop = 1.6;

double gap(const Vec3& a, const Vec3& b) { return (a - b).length(); }

TEST(CreepageSlotBridge, FloorBridgedWhenTheOppositeWallIsWithinReach) {
  struct Case {
    const char* name;
    double width;  // the slot from x = 8 to 8 + width
    double depth;
    double w;
    bool bridged;
  };
  // From the corner landing s = w / sqrt(2) out on the floor, the opposite wall must lie
  // within s along the floor: width < 2 s = sqrt(2) w. The bridge's legs start
  // k = sqrt(w^2 - width^2 / 4) up the near wall, which the front must reach: k <= depth.
  const std::vector<Case> cases = {
      {"0.5 wide, w 0.4: bridged", 0.5, 1.0, 0.4, true},
      {"0.3 wide, narrower than w: bridged", 0.3, 1.0, 0.4, true},
      {"0.5 wide, w 0.25: wall beyond sqrt(2) w", 0.5, 1.0, 0.25, false},
      {"0.5 wide, w 0.4, 0.3 deep: legs start above the rim", 0.5, 0.3, 0.4, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    BoardSpec spec;
    const double x0 = 8.0;
    const double x1 = x0 + c.width;
    spec.slots = {{x0, x1, c.depth}};
    BoardRun board(spec);
    CreepageState state(board.mesh, board.classes, 0.2);
    state.map_electric_edges(board.nets->nets());
    state.build_terminals(board.nets->nets());
    CreepageParameters parameters;
    parameters.factor_classes = &state.factor_tables();
    parameters.creepage_error = 0.2;
    parameters.set_groove_width(c.w);
    parameters.maximum_distance = 20.0;
    KestMath::BoundingBox region;
    region.extend(Vec3(-1, -1, -1));
    region.extend(Vec3(21, 11, kTop + 1));
    PrimitiveVoxelGrid grid;
    grid.build(board.mesh, region, 1.0, board.scene);
    VirtualNetRanges nets;
    const SweepContext context{state, board.scene, grid, parameters, nets, board.domain.get()};

    const double floor = kTop - c.depth;
    const std::optional<RayHit> wall =
        board.scene.intersect(Vec3(x0 + 0.1, 5, floor + 0.5 * c.depth), Vec3(-1, 0, 0), 0.0f, 1.0f);
    ASSERT_TRUE(wall.has_value());
    const KestGeometry::kest_Face& face = board.mesh.m_faces[static_cast<std::size_t>(wall->face)];
    ASSERT_NEAR(face.normal.x, 1.0, 1e-9);
    const CreepageFront front =
        CreepageFront::from_face_point(face, Vec3(x0, 5, kTop), Vec3(0, 0, -1));
    std::vector<std::int32_t> faces;
    for (const KestGeometry::kest_Face& f : board.mesh.m_faces) {
      if (f.id != face.id) faces.push_back(f.id);
    }
    const double current = 1.0;
    sweep_faces(context, front, faces, nullptr, {current, 20.0 - current, c.depth});

    const auto& launches = state.events().launches();
    ASSERT_EQ(launches.size(), c.bridged ? 2u : 1u);
    const double s = c.w / std::sqrt(2.0);
    const double k = std::sqrt(c.w * c.w - 0.25 * c.width * c.width);
    int corners = 0;
    for (const LaunchEvent& l : launches) {
      if (std::fabs(l.front.origin.x - x1) < 1e-9) {
        // The bridge: k up the near wall, the middle of the floor, k up the opposite wall,
        // on up that wall; down the near wall depth - k, then two legs of w.
        EXPECT_TRUE(c.bridged);
        EXPECT_NEAR(gap(l.front.origin, Vec3(x1, 5, floor + k)), 0.0, 1e-9);
        EXPECT_NEAR(gap(l.front.direction, Vec3(0, 0, 1)), 0.0, 1e-9);
        EXPECT_NEAR(l.front.face->normal.x, -1.0, 1e-9);
        EXPECT_NEAR(l.distance, current + (c.depth - k) + 2.0 * c.w, 1e-9);
        ASSERT_NE(l.path, nullptr);
        EXPECT_NEAR(gap(l.path->position(), Vec3(x0 + 0.5 * c.width, 5, floor)), 0.0, 1e-9);
        ASSERT_NE(l.path->link, nullptr);
        EXPECT_NEAR(gap(l.path->link->position(), Vec3(x0, 5, floor + k)), 0.0, 1e-9);
        EXPECT_NEAR(gap(l.path->position(), l.front.origin), c.w, 1e-9);
        EXPECT_NEAR(gap(l.path->position(), l.path->link->position()), c.w, 1e-9);
      } else {
        // The corner: a chord of w from s up the wall to s out on the floor.
        ++corners;
        EXPECT_NEAR(gap(l.front.origin, Vec3(x0 + s, 5, floor)), 0.0, 1e-9);
        EXPECT_NEAR(gap(l.front.direction, Vec3(1, 0, 0)), 0.0, 1e-9);
        EXPECT_NEAR(l.distance, current + (c.depth - s) + c.w, 1e-9);
      }
    }
    EXPECT_EQ(corners, 1);
  }
}

TEST(CreepageSlotBridge, GapTest) {
  struct Case {
    const char* name;
    Vec3 u;
    Vec3 q;
    Vec3 n_o;
    double w;
    bool expected;
  };
  // Entered face: the floor z = 0 (normal +z); the opposite wall x = 1 faces -x. Square
  // faces: a = 0, and along q = +x, b = 0: the reach is w / sqrt(2).
  const double reach = 0.4 / std::sqrt(2.0);
  const std::vector<Case> cases = {
      {"wall just within reach", Vec3(1.0 - reach + 1e-6, 0, 0), Vec3(1, 0, 0), Vec3(-1, 0, 0),
       0.4, true},
      {"wall just beyond reach", Vec3(1.0 - reach - 1e-6, 0, 0), Vec3(1, 0, 0), Vec3(-1, 0, 0),
       0.4, false},
      {"moving along the wall", Vec3(0.9, 0, 0), Vec3(0, 1, 0), Vec3(-1, 0, 0), 0.4, false},
      {"wall parallel to the floor", Vec3(0.9, 0, 0), Vec3(1, 0, 0), Vec3(0, 0, -1), 0.4, false},
      // No common direction of the two planes: no frame, no NaN.
      {"opposite face parallel, q rising", Vec3(0.9, 0, 0), Vec3(std::sqrt(0.5), 0, std::sqrt(0.5)),
       Vec3(0, 0, 1), 0.4, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(slot_gap_test(c.w, c.u, c.q, Vec3(0, 0, 1), c.n_o, Vec3(1, 0, 0)), c.expected);
  }
}

}  // namespace
