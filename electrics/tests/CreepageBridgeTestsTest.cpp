// The direction cones around the ends of a straight bridge and the closest points of two
// lines.

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "electrics/src/Creepage/Engine/BridgeTests.h"

namespace {

using KestElectrics::ConeFace;
using KestElectrics::DirectionCone;
using KestGeometry::Vec3;

// A convex edge along y between a top face (normal +z, entering along -x) and a wall
// (normal +x, entering along -z); `conductive_top` makes the top blocking.
DirectionCone rim(bool conductive_top) {
  return {{Vec3(-1, 0, 0), Vec3(0, 0, 1), conductive_top}, {Vec3(0, 0, -1), Vec3(1, 0, 0), false}};
}

TEST(CreepageBridgeTests, ConeAcceptsDirections) {
  struct Case {
    std::string name;
    DirectionCone cone;
    Vec3 q;
    bool accepted;
  };
  const std::vector<Case> cases = {
      {"empty cone", {}, Vec3(0, 0, -1), true},
      {"out over the groove", rim(true), Vec3(1, 0, 0), true},
      {"up into the air", rim(true), Vec3(0, 0, 1), true},
      {"over the conductive top", rim(true), Vec3(-1, 0, 1).normalized(), false},
      {"over an insulating top", rim(false), Vec3(-1, 0, 1).normalized(), true},
      {"into the body", rim(false), Vec3(-1, 0, -1).normalized(), false},
      // Along the top's plane into it: below (d = 0) and entering both faces.
      {"grazing into the body", rim(false), Vec3(-1, 0, -1e-9).normalized(), false},
      {"within the tolerance of a blocking face", rim(true), Vec3(-1e-5, 0, 1).normalized(),
       true},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(KestElectrics::cone_accepts(c.cone, c.q, 1e-4), c.accepted) << c.name;
  }
}

TEST(CreepageBridgeTests, ClosestLineParameters) {
  struct Case {
    std::string name;
    Vec3 a1, d1, a2, d2;
    double t1, t2;
  };
  const std::vector<Case> cases = {
      {"crossing lines", Vec3(0, 0, 0), Vec3(1, 0, 0), Vec3(2, -3, 1), Vec3(0, 1, 0), 2.0, 3.0},
      {"skew, scaled direction", Vec3(0, 0, 0), Vec3(2, 0, 0), Vec3(4, 1, 5), Vec3(0, 0, 1), 2.0,
       -5.0},
      {"parallel lines", Vec3(0, 0, 0), Vec3(0, 1, 0), Vec3(0.4, -1, 0), Vec3(0, 1, 0), 0.0, 1.0},
  };
  for (const Case& c : cases) {
    const auto [t1, t2] = KestElectrics::closest_line_parameters(c.a1, c.d1, c.a2, c.d2);
    EXPECT_NEAR(t1, c.t1, 1e-12) << c.name;
    EXPECT_NEAR(t2, c.t2, 1e-12) << c.name;
  }
}

}  // namespace
