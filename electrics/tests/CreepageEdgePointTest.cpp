// Expansion from a point reached on a convex edge: the cone and sphere kernels, and whole
// runs where a conductor is reached only straight through the air from such a point.

#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <utility>
#include <vector>

#include "KestGeometry/src/Core/KestMesh.h"
#include "KestGeometry/tests/support/CompactFixtures.h"
#include "electrics/src/Creepage/Engine/CreepageState.h"
#include "electrics/src/Creepage/Sweep/EdgePointExpansion.h"
#include "electrics/tests/support/PlateFixtures.h"

namespace {

using namespace KestElectrics;
using KestElectricsTest::PlateRun;
using KestElectricsTest::PlateSpec;
using KestElectricsTest::shortest_distance;
using KestGeometry::Vec3;

constexpr double kTop = 1.6;
constexpr double kNone = std::numeric_limits<double>::max();

TEST(CreepageEdgePointKernels, LineCone) {
  // Apex at the origin, axis +z, half-angle 45 degrees.
  struct Case {
    const char* name;
    Vec3 a;
    Vec3 v;
    std::vector<double> expected;
  };
  const double c = std::sqrt(0.5);
  const std::vector<Case> cases = {
      {"across the cone", Vec3(-2, 0, 1), Vec3(1, 0, 0), {1.0, 3.0}},
      {"across it the other way", Vec3(2, 0, 1), Vec3(-1, 0, 0), {1.0, 3.0}},
      {"along a generator", Vec3(0, 0, 0), Vec3(c, 0, c), {}},
      {"through the other nappe only", Vec3(-2, 0, -1), Vec3(1, 0, 0), {}},
      {"missing it", Vec3(-2, 2, 1), Vec3(1, 0, 0), {}},
  };
  for (const Case& k : cases) {
    SCOPED_TRACE(k.name);
    const std::vector<double> s = line_cone(k.a, k.v, Vec3(0, 0, 0), Vec3(0, 0, 1), c);
    ASSERT_EQ(s.size(), k.expected.size());
    for (std::size_t i = 0; i < s.size(); ++i) EXPECT_NEAR(s[i], k.expected[i], 1e-9);
  }
}

// A unit cube's edge on the x axis, as a creepage edge record.
struct CubeEdge {
  CubeEdge() : mesh(KestGeometryTest::compact_box()), state(mesh, classes, 0.2) {
    for (const KestGeometry::kest_Halfedge& h : mesh.m_halfedges) {
      const Vec3 a = h.origin->position;
      const Vec3 b = h.next->origin->position;
      if (a.y == 0 && a.z == 0 && b.y == 0 && b.z == 0 && a.x == 0 && b.x == 1) id = h.id;
    }
  }
  CreepageEdge& edge() { return state.edge(id); }

  KestGeometry::KestMesh mesh;
  FactorClasses classes;
  CreepageState state;
  int id = -1;
};

TEST(CreepageEdgePointKernels, ConeAndSphereMeetAnEdge) {
  CubeEdge cube;
  ASSERT_GE(cube.id, 0);
  CreepageEdge& e = cube.edge();
  const Vec3 o(0.5, -0.5, 0.0);
  struct Case {
    const char* name;
    bool sphere;
    Vec3 k;
    Vec3 u_in;
    double radius;
    double expected_x;  // kNone: no hit
  };
  const std::vector<Case> cases = {
      {"square to the tangent: the plane across it", false, Vec3(1, 0, 0), Vec3(0, 1, 0), 1.0, 0.5},
      {"cone opening along +x", false, Vec3(1, 0, 0), Vec3(0.5, std::sqrt(0.75), 0), 1.0,
       0.5 + 0.5 / std::sqrt(3.0)},
      {"edge farther than w", false, Vec3(1, 0, 0), Vec3(0, 1, 0), 0.4, kNone},
      {"sphere: the hit most along u_in", true, Vec3(1, 0, 0), Vec3(1, 0, 0), 0.6,
       0.5 + std::sqrt(0.11)},
      {"sphere: the other way", true, Vec3(1, 0, 0), Vec3(-1, 0, 0), 0.6, 0.5 - std::sqrt(0.11)},
      {"sphere too small", true, Vec3(1, 0, 0), Vec3(1, 0, 0), 0.4, kNone},
  };
  for (const Case& k : cases) {
    SCOPED_TRACE(k.name);
    const EdgeHit h = k.sphere ? sphere_edge_hit(o, k.u_in, e, k.radius)
                               : cone_edge_hit(k.radius, k.k, e, k.u_in, o);
    if (k.expected_x == kNone) {
      EXPECT_FALSE(h.found);
      continue;
    }
    ASSERT_TRUE(h.found);
    EXPECT_NEAR((h.point - Vec3(k.expected_x, 0, 0)).length(), 0.0, 1e-9);
    EXPECT_NEAR(h.length, (h.point - o).length(), 1e-12);
    EXPECT_NEAR((h.direction * h.length + o - h.point).length(), 0.0, 1e-12);
  }
}

TEST(CreepageEdgePointKernels, ConeDirectionsReachThePlaneAtTheGrooveWidth) {
  struct Case {
    const char* name;
    Vec3 k;
    double x;
    double height;  // of O above the plane z = 0
    std::size_t expected;
  };
  const std::vector<Case> cases = {
      {"square to the tangent", Vec3(1, 0, 0), 0.0, 1.0, 2},
      {"a cone", Vec3(1, 0, 0), 0.5, 0.5, 2},
      {"tangent square to the plane", Vec3(0, 0, 1), 0.0, 1.0, 0},
      {"plane out of reach", Vec3(1, 0, 0), 0.0, 2.5, 0},
  };
  const double w = 2.0;
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const Vec3 o(0.0, 0.0, c.height);
    const std::vector<ConeRay> rays =
        cone_plane_directions(w, c.k, o, c.x, Vec3(0, 0, 1), Vec3(5, 5, 0));
    ASSERT_EQ(rays.size(), c.expected);
    for (std::size_t i = 0; i < 2 && i < rays.size(); ++i) {
      EXPECT_NEAR(rays[i].point.z, 0.0, 1e-9);
      EXPECT_NEAR((rays[i].point - o).length(), w, 1e-9);
      EXPECT_NEAR(Vec3::dot(rays[i].direction, c.k), c.x, 1e-9);
    }
  }
}

TEST(CreepageEdgePointKernels, GrooveStepLength) {
  // The face z = 0 below O = (0, 0, 1); an edge along y.
  const Vec3 o(0, 0, 1);
  const Vec3 n(0, 0, 1);
  struct Case {
    const char* name;
    double w;
    Vec3 u;
    Vec3 v;
    double expected;
  };
  const Vec3 down(0.6, 0.0, -0.8);
  const std::vector<Case> cases = {
      {"down towards the face", 1.0, down, Vec3(0, 1, 0), 1.0 / std::sqrt(1.0 / 0.64 + 1.0)},
      {"away from the face", 1.0, Vec3(0.6, 0, 0.8), Vec3(0, 1, 0), -1.0},
      {"edge standing on the face", 1.0, down, Vec3(0, 0, 1), -1.0},
      {"face beyond a hundred groove widths", 200.0, down, Vec3(0, 1, 0), -1.0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_NEAR(groove_step_length(c.w, o, c.u, c.v, n, Vec3(3, 3, 0)), c.expected, 1e-12);
  }
}

// An insulating step 0.5 high from x = 9 and a conductive box hovering 0.5 above its top
// from x = 9.5: from the step's top edge the box's lower edge lies sqrt(0.5) away through
// the air; no front on the step's top comes within the groove width of it ahead of itself.
PlateSpec box_over_step() {
  PlateSpec s;
  s.pins = {{6.0, 5.0, 0.5}};
  s.blocks = {{9.0, 13.0, 3.0, 7.0, 0.5, false}};
  s.boxes = {{Vec3(9.5, 4.0, kTop + 1.0), Vec3(11.5, 6.0, kTop + 2.0)}};
  return s;
}

TEST(CreepageEdgePointRuns, ConductorReachedFromAnEdgePoint) {
  struct Case {
    double groove;
    double expected;
  };
  // From the plate a jump of w onto the step's top edge 0.5 up (from sqrt(w^2 - 0.5^2)
  // before the wall), then sqrt(0.5) through the air to the box.
  const double onto_edge = 2.5 - std::sqrt(0.8 * 0.8 - 0.5 * 0.5) + 0.8;
  for (const Case c :
       {Case{0.0, kNone}, Case{0.4, kNone}, Case{0.8, onto_edge + std::sqrt(0.5)}}) {
    SCOPED_TRACE(c.groove);
    PlateRun plate(box_over_step());
    const ComputationResult r = plate.run(0, 2, c.groove, 20.0);
    if (c.expected == kNone) {
      EXPECT_TRUE(r.paths.empty());
      continue;
    }
    ASSERT_FALSE(r.paths.empty());
    EXPECT_NEAR(shortest_distance(r), c.expected, 0.01);
  }
}

// A ledge 0.5 high and a wall 1.0 high, 0.5 apart, a pin on each. Crossing the ledge's rim
// square, the fronts on along the cone reach the wall a groove width away, higher up than
// the bridge straight ahead: 0.7 on the ledge, 0.6 of air, the rest of the wall (1.0 - 0.5 -
// sqrt(0.11)) and 1.5 on the wall's top. The same either way.
TEST(CreepageEdgePointRuns, FrontsOnAlongTheConeReachTheFarWall) {
  PlateSpec spec;
  spec.blocks = {{7.0, 8.5, 3.0, 7.0, 0.5, false}, {9.0, 13.0, 3.0, 7.0, 1.0, false}};
  spec.pins = {{7.5, 5.0, 0.3, 1.0, 24, 0}, {11.0, 5.0, 0.5, 1.0, 24, 1}};
  struct Case {
    double groove;
    double expected;
  };
  const double cone = 0.7 + 0.6 + (0.5 - std::sqrt(0.11)) + 1.5;
  // Across the gap's floor when it is wider than the groove: from k = sqrt(0.4^2 - 0.25^2)
  // up the ledge's wall to the middle of the floor and on to k up the wall, legs of 0.4.
  const double k = std::sqrt(0.4 * 0.4 - 0.25 * 0.25);
  const double slot = 0.7 + (0.5 - k) + 0.8 + (1.0 - k) + 1.5;
  for (const Case c : {Case{0.4, slot}, Case{0.6, cone}}) {
    SCOPED_TRACE(c.groove);
    PlateRun plate(spec, 0.4);
    for (const auto& [source, target] : {std::pair{0, 1}, std::pair{1, 0}}) {
      const ComputationResult r = plate.run(source, target, c.groove, 20.0);
      ASSERT_FALSE(r.paths.empty());
      EXPECT_NEAR(shortest_distance(r), c.expected, 0.01);
    }
  }
}

}  // namespace
