// Groove bridges from a conductor floating beside an insulating block, landing on the block's
// rims and faces: the path goes on over the block's top to the conductive far wall.

#include <gtest/gtest.h>

#include <set>
#include <string>
#include <utility>
#include <vector>

#include "KestGeometry/src/Core/KestMesh.h"
#include "KestGeometry/tests/support/CompactFixtures.h"
#include "KestGeometry/tests/support/TestMeshes.h"
#include "electrics/src/VirtualNets/ElectricNetVirtualNet.h"
#include "electrics/tests/support/MeshRun.h"

namespace {

using namespace KestElectrics;
using KestElectricsTest::MeshRun;
using KestGeometry::Vec3;

// Block I = [0, 2] x [0, 2] x [0, 1], insulating but for its wall at x = 0 (net 1); the
// conductive box A (net 0) floats beside it, between `low` and `high`.
MeshRun block_and_box(const Vec3& low, const Vec3& high) {
  using KestGeometryTest::FaceStyle;
  KestGeometry::KestMesh mesh = KestGeometryTest::make_compact_mesh(
      {KestGeometryTest::make_box(Vec3(0, 0, 0), Vec3(2, 2, 1), FaceStyle::Polygons),
       KestGeometryTest::make_box(low, high, FaceStyle::Polygons)});
  std::vector<std::set<int>> faces(2);
  for (KestGeometry::kest_Face& f : mesh.m_faces) {
    const bool far_wall = f.part == 0 && f.normal.x < -0.999;
    const int net = f.part == 1 ? 0 : (far_wall ? 1 : -1);
    f.attribute = net < 0 ? 1 : 0;
    f.partner_key = net;
    if (net >= 0) faces[static_cast<std::size_t>(net)].insert(f.id);
  }
  return MeshRun(std::move(mesh), faces);
}

double shortest(const ComputationResult& r) {
  double best = -1.0;
  for (const ContextPath& p : r.paths) {
    if (best < 0.0 || p.length < best) best = p.length;
  }
  return best;
}

TEST(CreepageBridgeLandingRun, ConductorBesideAnInsulatingBlock) {
  struct Case {
    std::string name;
    Vec3 low, high;
    double groove;
    double expected;  // < 0: no path
  };
  const std::vector<Case> cases = {
      // A's wall 0.2 beside the block's rim, level with it: across to the rim square from the
      // wall, then 2.0 over the top (a longer bridge lands no farther on: 2.2 either way).
      {"wall beside the rim", Vec3(2.2, 0.5, 0.5), Vec3(3, 1.5, 1.5), 0.3, 2.2},
      {"wall beside the rim, groove too narrow", Vec3(2.2, 0.5, 0.5), Vec3(3, 1.5, 1.5), 0.15,
       -1.0},
      // A's lower edge 0.1 above the top and 0.1 beside the rim: the full groove width lands
      // on the top at x = 2.1 - sqrt(0.09 - 0.01), nearer the far wall than the rim (the rim
      // square below the edge would give 0.1414 + 2.0).
      {"edge above the rim", Vec3(2.1, 0.5, 1.1), Vec3(3, 1.5, 2), 0.3,
       0.3 + 2.1 - 0.28284271},
      // A's corner 0.1 beyond the block's corner in x, y and z: the full groove width lands on
      // the rim y = 2 at x = 2.1 - sqrt(0.09 - 0.02), from where the rim runs straight to the
      // far wall: 0.3 + 1.8354 (the corner itself, 0.1732 away, would give 2.1732).
      {"corner beyond the block's corner", Vec3(2.1, 2.1, 1.1), Vec3(3, 3, 2), 0.3,
       0.3 + 2.1 - 0.26457513},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    MeshRun fx = block_and_box(c.low, c.high);
    const ComputationResult r = fx.run(0, 1, c.groove);
    if (c.expected < 0.0) {
      EXPECT_TRUE(r.paths.empty()) << shortest(r);
    } else {
      EXPECT_NEAR(shortest(r), c.expected, 0.01);
    }
  }
}

// A point virtual net lifted off the block's top, just past its rim x = 2 (level with it):
// it jumps square onto the rim (0.1) and the front crosses the top to the far wall (2.0).
// Without jumps onto free edges the best path found was 3.0.
TEST(CreepageBridgeLandingRun, LiftedPointNetJumpsOntoTheRim) {
  struct Case {
    std::string name;
    double lift;
    double groove;
    double expected;
  };
  const std::vector<Case> cases = {
      {"0.1 past the rim", 0.15, 0.3, 2.1},
      {"0.2 past the rim", 0.25, 0.3, 2.2},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    KestGeometry::KestMesh mesh = KestGeometryTest::make_compact_mesh(
        {KestGeometryTest::make_box(Vec3(0, 0, 0), Vec3(2, 2, 1),
                                    KestGeometryTest::FaceStyle::Polygons)});
    std::set<int> wall;
    int top = -1;
    for (KestGeometry::kest_Face& f : mesh.m_faces) {
      const bool far_wall = f.normal.x < -0.999;
      f.attribute = far_wall ? 0 : 1;
      f.partner_key = far_wall ? 0 : -1;
      if (far_wall) wall.insert(f.id);
      if (f.normal.z > 0.999) top = f.id;
    }
    MeshRun fx(std::move(mesh), {wall});
    ElectricNetVirtualNet vn;
    vn.type = VirtualNetType::Point;
    vn.face = top;
    vn.origin = Vec3(1.95, 1.0, 1.0);
    vn.direction = Vec3(1, 0, 0);
    vn.offset = c.lift;
    fx.nets->nets().emplace_back(ConductiveElementList{}).set_type_flag(2);
    fx.nets->nets()[1].virtual_net_list().push_back(vn);
    EXPECT_NEAR(shortest(fx.run(1, 0, c.groove)), c.expected, 0.01);
  }
}

}  // namespace
