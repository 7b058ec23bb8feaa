// A front running along the axis of its cylinder face reaches a conductor edge at the exit
// point's radial foot on the true cylinder, not at the exit point on the facet.

#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <memory>
#include <vector>

#include "KestGeometry/src/Core/KestMesh.h"
#include "electrics/src/Creepage/Engine/CreepageConfiguration.h"
#include "electrics/src/Creepage/Engine/CreepageImpl.h"
#include "electrics/src/Creepage/Points/PathPoint.h"
#include "electrics/src/Creepage/Propagation/CreepageFront.h"
#include "electrics/tests/support/PlateFixtures.h"

namespace {

using namespace KestElectrics;
using KestElectricsTest::PlateRun;
using KestElectricsTest::PlateSpec;
using KestGeometry::Vec3;

constexpr double kTop = 1.6;
constexpr double kPi = 3.141592653589793;

// Calls `after_pass` once the pass is done, its targets still in place.
class ExitProbe : public CreepageImpl {
 public:
  using CreepageImpl::CreepageImpl;
  using CreepageImpl::exit_edge_arrivals;
  using CreepageImpl::mutable_state;
  std::function<void(ExitProbe&)> after_pass;

 protected:
  bool propagate() override {
    const bool done = CreepageImpl::propagate();
    if (done && after_pass) after_pass(*this);
    return done;
  }
};

TEST(CreepageCylinderAxisArrival, RadialFootOnTheTrueCylinder) {
  // Pin 1 (net 1, radius 0.5, 24 facets, 2.0 high) at (11, 5): the front runs up its first
  // facet (between the ring vertices at 0 and 15 degrees) to the cap's rim at the facet's
  // middle X, 0.5 cos(7.5 deg) from the axis. Its radial foot T on the true cylinder lies
  // r = 0.5 (1 - cos(7.5 deg)) = 0.0042794 further out: from an origin `below` under X the
  // way to T is B = sqrt(r^2 + below^2), mainly radial (r / B > 0.9) only within about
  // r / sqrt(0.9^-2 - 1) = 0.00207 of the rim.
  struct Case {
    const char* name;
    double below;
    double cap;
    bool arrives;
  };
  const double big = std::numeric_limits<double>::max();
  const std::vector<Case> cases = {
      {"just below the rim", 0.001, big, true},
      {"farther below: mainly along the axis", 0.01, big, false},
      {"vertex of the edge nearer than the foot", 0.001, 0.002, false},
  };
  PlateSpec spec;
  spec.pins = {{6.0, 5.0, 0.5}, {11.0, 5.0, 0.5, 2.0, 24}};
  const double top = kTop + 2.0;
  const Vec3 a(11.5, 5.0, top);
  const Vec3 b(11.0 + 0.5 * std::cos(kPi / 12.0), 5.0 + 0.5 * std::sin(kPi / 12.0), top);
  const Vec3 x = (a + b) * 0.5;
  const Vec3 radial(std::cos(kPi / 24.0), std::sin(kPi / 24.0), 0.0);
  const Vec3 target = Vec3(11.0, 5.0, top) + radial * 0.5;
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    PlateRun plate(spec);
    const KestGeometry::kest_Halfedge* rim = nullptr;
    for (const KestGeometry::kest_Halfedge& h : plate.mesh.m_halfedges) {
      const Vec3 p = h.origin->position;
      const Vec3 q = h.next->origin->position;
      const bool ends = ((p - a).length() < 1e-9 && (q - b).length() < 1e-9) ||
                        ((p - b).length() < 1e-9 && (q - a).length() < 1e-9);
      if (ends && h.face->type == KestGeometry::Cylinder) rim = &h;
    }
    ASSERT_NE(rim, nullptr);
    ExitProbe engine(plate.mesh, plate.scene, *plate.domain, *plate.nets, nullptr,
                     std::make_unique<CreepageConfigAdapterDummy>(&plate.nets->nets()),
                     plate.options, plate.progress, nullptr, plate.classes);
    bool checked = false;
    engine.after_pass = [&](ExitProbe& e) {
      CreepageState& state = e.mutable_state();
      const CreepageTerminal& terminal = state.terminal(1);
      const std::size_t before = terminal.reached_paths().size();
      const Vec3 origin = x - Vec3(0, 0, c.below);
      const CreepageFront front = CreepageFront::from_face_point(*rim->face, origin, Vec3(0, 0, 1));
      // From the state's pool: the reached path keeps pointing at it after this probe.
      const PathPoint* start = state.path_points().make_root({origin, kInvalidPrimitive});
      EXPECT_TRUE(e.exit_edge_arrivals(state.edge(rim->id), x, front, c.below, c.cap, 1.0, 0.0,
                                       start));
      ASSERT_EQ(terminal.reached_paths().size(), before + (c.arrives ? 1u : 0u));
      checked = true;
      if (!c.arrives) return;
      const PathPoint& reached = terminal.reached_paths().back();
      EXPECT_NEAR((reached.position() - target).length(), 0.0, 1e-9);
      EXPECT_NEAR(terminal.best_distance(), 1.0 + (target - origin).length(), 1e-9);
    };
    ComputationRequest r;
    r.pair = {0, 1};
    r.groove_width = 0.0;
    r.limit = 20.0;
    r.required = 20.0;
    engine.run({r}, DistanceFactors{1, 1, 1, 1, 1, 1});
    EXPECT_TRUE(checked);
  }
}

}  // namespace
