/*
 * Feeds hand-made arrivals into the creepage engine and checks which ones it keeps, how it links
 * their paths and how they change its queue and search distance. Each test builds a fixture, takes
 * a probe engine from it, sets a hook and starts a run. The hook fires after a successful
 * propagation pass, registers arrivals and reads terminals, queue or parameters while they still
 * exist. Results needed after the run are copied into locals of the test, which the hook captures
 * by reference.
 */
#include <gtest/gtest.h>

#include <deque>
#include <functional>
#include <memory>
#include <vector>

#include "KestGeometry/src/Core/KestMesh.h"
#include "KestGeometry/tests/support/CompactFixtures.h"
#include "KestGeometry/tests/support/TestMeshes.h"
#include "electrics/src/Creepage/Engine/CreepageImpl.h"
#include "electrics/src/Domains/Domain.h"
#include "electrics/src/Entities/DomainElectricNets.h"
#include "electrics/src/RayScene/MeshRayScene.h"
#include "electrics/tests/support/CreepageCubeFixture.h"
#include "foundation/progress/ProgressObserver.h"

namespace {

using namespace KestElectrics;
using KestGeometry::KestMesh;
using KestGeometry::Vec3;

// One limit serves as both the permitted and the required distance. With the default of zero for
// the last argument the tests see a single pass; a positive value is what the GALOP test uses to
// get a further one.
ComputationRequest creepage(int source, int target, double limit, double galop = 0.0) {
  ComputationRequest r;
  r.pair = {source, target};
  r.groove_width = 1.0;
  r.limit = limit;
  r.required = limit;
  r.galop_distance = galop;
  return r;
}

// Calls `after_pass` at the end of every pass, with the pass's state still in place.
class ArrivalProbe : public CreepageImpl {
 public:
  using CreepageImpl::CreepageImpl;
  std::function<void(ArrivalProbe&)> after_pass;
  CreepageEventQueue& queue() { return mutable_state().events(); }
  const CreepageTerminal& terminal(int i) const { return state().terminal(i); }

 protected:
  // The hook runs only when the base pass reports success, and its arrivals come after that pass's
  // own work, so no front of the same pass expands them.
  bool propagate() override {
    const bool done = CreepageImpl::propagate();
    if (done && after_pass) after_pass(*this);
    return done;
  }
};

// A cube and five nets without geometry: net 4 is a pass-through conductor; the creepage
// error is 0.1.
struct ArrivalFixture : KestElectricsTest::CubeNetsFixture {
  // A deque keeps its elements in place when it grows at the end, so pointers handed out earlier
  // stay valid as links while more points are added. A vector could move them.
  std::deque<PathPoint> points;

  ArrivalFixture() : CubeNetsFixture(1.0, 5) {
    nets.nets()[4].set_type_flag(4);
    options.creepage_error = 0.1;
  }
  std::unique_ptr<ArrivalProbe> engine() { return CubeNetsFixture::engine<ArrivalProbe>(); }
  // A path of the given straight length ending at (length, 0, 0).
  const PathPoint* path(double length) {
    points.push_back(PathPoint::root({Vec3(0, 0, 0), kInvalidPrimitive}));
    return &points.back();
  }
  static SurfacePoint at(double x) { return {Vec3(x, 0, 0), kInvalidPrimitive}; }
};

TEST(CreepageArrival, LimitsDomainAndSettledEntities) {
  struct Case {
    const char* name;
    int entity;
    double distance;
    double x;  // the arrival point (x, 0, 0); the domain is a sphere of radius 10
    bool accepted;
  };
  // With limit 4.0 and error 0.1 the bound is inclusive: 4.1 is kept, while 1e-9 more is refused.
  // The case at x = 11 has a distance well within the limit, so only its position outside the
  // radius of 10 can reject it.
  const Case cases[] = {
      {"target at its limit plus the error", 3, 4.0 + 0.1, 1, true},
      {"target just beyond", 3, 4.0 + 0.1 + 1e-9, 1, false},
      {"target well within", 3, 0.5, 1, true},
      {"not a target", 2, 1.0, 1, false},
      {"pass-through within the maximum", 4, 4.1, 1, true},
      {"pass-through beyond the maximum", 4, 4.2, 1, false},
      {"settled source", 0, 1.0, 1, false},
      {"outside the domain", 3, 1.0, 11, false},
      {"no entity", -1, 1.0, 1, false},
      {"no such entity", 9, 1.0, 1, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    ArrivalFixture fx;
    fx.domain.set_type(DomainType::Sphere);
    fx.domain.set_sphere_radius(10.0);
    auto engine = fx.engine();
    std::vector<std::size_t> counts;
    engine->after_pass = [&](ArrivalProbe& e) {
      e.register_arrival(c.entity, c.distance, fx.path(c.x), ArrivalFixture::at(c.x), nullptr);
      for (int i = 0; i < 5; ++i) counts.push_back(e.terminal(i).reached_paths().size());
    };
    engine->run({creepage(0, 3, 4.0)}, {1, 1, 1, 1, 1, 1});
    // Five counts mean the hook ran exactly once. Without this check a hook that never fired would
    // leave a total of zero and let every rejected case pass.
    ASSERT_EQ(counts.size(), 5u);
    // Summing over all five terminals also catches an arrival filed under the wrong net.
    std::size_t total = 0;
    for (const std::size_t n : counts) total += n;
    EXPECT_EQ(total, c.accepted ? 1u : 0u);
    // The guard also keeps the entities -1 and 9 from being used as an index.
    if (c.accepted) {
      EXPECT_EQ(counts[static_cast<std::size_t>(c.entity)], 1u);
    }
  }
}

TEST(CreepageArrival, ExtraPointIsAppendedToThePath) {
  ArrivalFixture fx;
  auto engine = fx.engine();
  engine->after_pass = [&](ArrivalProbe& e) {
    const SurfacePoint bridge_start = ArrivalFixture::at(0.5);
    e.register_arrival(3, 1.0, fx.path(0), ArrivalFixture::at(1), &bridge_start);
    ASSERT_EQ(e.terminal(3).reached_paths().size(), 1u);
    const PathPoint& arrival = e.terminal(3).reached_paths().front();
    ASSERT_NE(arrival.link, nullptr);
    // The chain runs from the arrival to the extra point at 0.5 and then to the path passed in,
    // which is the last point the fixture stored.
    EXPECT_EQ(arrival.link->position(), Vec3(0.5, 0, 0));
    EXPECT_EQ(arrival.link->link, &fx.points.back());
  };
  engine->run({creepage(0, 3, 4.0)}, {1, 1, 1, 1, 1, 1});
}

TEST(CreepageArrival, PassThroughConductorExpandsFromItsEarliestArrival) {
  ArrivalFixture fx;
  auto engine = fx.engine();
  std::vector<double> seeds;
  engine->after_pass = [&](ArrivalProbe& e) {
    e.register_arrival(4, 3.0, fx.path(0), ArrivalFixture::at(1), nullptr);
    e.register_arrival(4, 2.0, fx.path(0), ArrivalFixture::at(1), nullptr);
    e.register_arrival(4, 3.5, fx.path(0), ArrivalFixture::at(1), nullptr);
    // Arrivals come at 3.0, 2.0 and 3.5. The queue must end with one seed for net 4, at 2.0: the
    // earlier arrival replaces the seed at 3.0 and the later one adds none, though all three paths
    // are kept.
    for (const CreepageEvent& ev : e.queue().events()) {
      if (ev.kind == EventKind::kEntitySeed && ev.primary() == 4) seeds.push_back(ev.distance);
    }
    EXPECT_EQ(e.terminal(4).reached_paths().size(), 3u);
    EXPECT_EQ(e.terminal(4).best_distance(), 2.0);
  };
  engine->run({creepage(0, 3, 4.0)}, {1, 1, 1, 1, 1, 1});
  EXPECT_EQ(seeds, std::vector<double>{2.0});
}

// Two GALOP targets missed by the ordinary pass: in the GALOP pass a non-target is accepted
// within the maximum, and the maximum drops once both targets have paths.
TEST(CreepageArrival, GalopPassShrinksItsSearchDistance) {
  ArrivalFixture fx;
  auto engine = fx.engine();
  std::vector<double> maxima;
  std::size_t non_target = 0;
  engine->after_pass = [&](ArrivalProbe& e) {
    // Nothing is registered in the ordinary pass, so both targets are still without paths when the
    // GALOP pass starts.
    if (!e.galop_pass()) return;
    maxima.push_back(e.parameters().maximum_distance);
    e.register_arrival(1, 9.0, fx.path(9), ArrivalFixture::at(9), nullptr);
    non_target = e.terminal(1).reached_paths().size();
    e.register_arrival(2, 6.0, fx.path(6), ArrivalFixture::at(6), nullptr);
    maxima.push_back(e.parameters().maximum_distance);
    e.register_arrival(3, 7.0, fx.path(7), ArrivalFixture::at(7), nullptr);
    maxima.push_back(e.parameters().maximum_distance);
    e.register_arrival(3, 6.5, fx.path(6.5), ArrivalFixture::at(6.5), nullptr);
    maxima.push_back(e.parameters().maximum_distance);
  };
  engine->run({creepage(0, 2, 4.0, 10.0), creepage(0, 3, 4.0, 10.0)}, {1, 1, 1, 1, 1, 1});
  EXPECT_EQ(non_target, 1u);
  // The maximum starts at the GALOP distance of 10 and stays there after net 2 arrives at 6,
  // because net 3 has no path yet. Then it is the larger of the two best distances: max(6, 7) = 7,
  // and after the shorter arrival max(6, 6.5) = 6.5.
  EXPECT_EQ(maxima, (std::vector<double>{10.0, 10.0, 7.0, 6.5}));
}

}  // namespace
