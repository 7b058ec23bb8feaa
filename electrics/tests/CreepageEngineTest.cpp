// The creepage engine's driver: the factory, the grouping of requests into source groups, the
// run over the groups with its progress, the ordinary and GALOP passes, cancellation and the
// hand-out of paths.

#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <map>
#include <memory>
#include <optional>
#include <stdexcept>
#include <string>
#include <vector>

#include "KestGeometry/src/Core/KestMesh.h"
#include "KestGeometry/tests/support/CompactFixtures.h"
#include "KestGeometry/tests/support/TestMeshes.h"
#include "electrics/src/Creepage/Engine/CreepageImpl.h"
#include "electrics/src/Domains/Domain.h"
#include "electrics/src/Entities/DomainElectricNets.h"
#include "electrics/src/RayScene/MeshRayScene.h"
#include "foundation/progress/ProgressObserver.h"

namespace {

using namespace KestElectrics;
using KestGeometry::KestMesh;

// As a groove width, infinity marks a clearance request: build_source_groups is expected to form
// no group for it, so the creepage run passes it over.
constexpr double kInf = std::numeric_limits<double>::infinity();

// Stands in for the user interface: interrupts run their task at once on the calling thread, and
// each progress notice is stored for the tests to compare.
class RecordingObserver : public KestUtil::ProgressObserver {
 public:
  RecordingObserver() : ProgressObserver(1, nullptr, nullptr) {}
  KestUtil::FinishState execute() override { return KestUtil::FinishState::Failed; }
  void interrupt(Task f) override { f(); }
  void interrupt_with_3d_view(Task f) override { f(); }
  // Text and maximum are copied at the moment of the notice because the level changes later; a run
  // over two groups is expected to leave {"Creepage", 0} and then {"Creepage", 2}.
  void notify_progress(ProgressIndex index) override {
    starts.emplace_back(level(index).text, level(index).maximum);
  }
  std::vector<std::pair<std::wstring, std::int32_t>> starts;
};

// Accepts every path and adds one to the caller's counter on destruction, which makes ownership
// visible. The counter must outlive the filter; a null pointer turns the counting off.
struct CountingFilter : GalopPathFilter {
  explicit CountingFilter(int* destroyed_) : destroyed(destroyed_) {}
  ~CountingFilter() override {
    if (destroyed != nullptr) ++*destroyed;
  }
  bool accepts(const ClearancePathRecord&) override { return true; }
  int* destroyed;
};

// The limit fills both limit and required. A GALOP distance of 0 keeps the target out of the
// group's GALOP targets, and a groove width of kInf makes this a clearance request in spite of the
// function's name.
ComputationRequest creepage(int source, int target, double groove, double limit,
                            double galop = 0.0) {
  ComputationRequest r;
  r.pair = {source, target};
  r.groove_width = groove;
  r.limit = limit;
  r.required = limit;
  r.galop_distance = galop;
  return r;
}

// A cube and five nets without geometry; group 0 holds nets 1 and 2.
struct EngineFixture {
  // Members are initialised in the order of declaration, so the mesh must stay ahead of the domain
  // and the nets, which are constructed from it.
  KestMesh mesh = KestGeometryTest::make_compact_mesh({KestGeometryTest::make_cube()});
  MeshRayScene scene;
  Domain domain{mesh};
  DomainElectricNets nets{mesh};
  FactorClasses classes;
  CreepageOptions options;
  RecordingObserver progress;

  EngineFixture() {
    // The nets get the ids 0 to 4, which the requests use as sources and targets. In a request,
    // group 0 is written as -2, while -1 stands for no net.
    for (int i = 0; i < 5; ++i) nets.nets().emplace_back(ConductiveElementList{});
    nets.nets()[1].set_group_index(0);
    nets.nets()[2].set_group_index(0);
    nets.net_groups().emplace_back(L"G");
    // Comes after the group indices and the group itself are set, because the grouping test relies
    // on -2 expanding to the nets 1 and 2.
    nets.rebuild_group_members();
  }
};

// Records every pass; can make a pass reach targets and hand out result records.
class ProbeEngine : public CreepageImpl {
 public:
  using CreepageImpl::CreepageImpl;

  // A copy of what the engine had set up when a pass began. References would not do, since the
  // next group overwrites the same state and parameters.
  struct Pass {
    std::set<int> sources;
    std::map<int, double> targets;
    double maximum;
    double groove;
    bool galop;
    // Number of targets already on record when the pass starts; anything but 0 at a group's first
    // pass would be left over from the previous group.
    std::size_t reached_at_start;
    std::int32_t progress;
  };
  std::vector<Pass> passes;
  // May call reach() to make targets count as reached, which decides whether a GALOP pass follows.
  std::function<void(ProbeEngine&)> during_pass;  // called inside every pass
  std::vector<ClearancePathRecord> ordinary_results;
  int surfaces_initialised = 0;

  // One leg through the ends of the segments.
  void reach(int target, double distance, std::vector<PathSegment> segments = {}) {
    // Two segments give a leg of three points: the start and end of the first, then the end of the
    // second. The segments are taken to join up; this isn't checked.
    CreepagePath path;
    path.length = distance;
    std::vector<SurfacePoint> leg;
    for (const PathSegment& s : segments) {
      if (leg.empty()) leg.push_back({s.start, s.start_primitive});
      leg.push_back({s.end, s.end_primitive});
    }
    // Without segments the path has a length but no legs, which is enough for tests that only need
    // the target to be recorded as reached.
    if (!leg.empty()) path.legs.push_back(std::move(leg));
    mutable_reached_targets().offer(target, std::move(path));
  }

 protected:
  // Counts the call and still does the real work, so a test can tell that a run over several
  // groups prepares the surfaces once.
  void initialize_surfaces() override {
    ++surfaces_initialised;
    CreepageImpl::initialize_surfaces();
  }
  bool propagate() override {
    // Must run before the base pass, or the reached count and the progress would show the outcome
    // of the pass instead of its start. The values follow the field order of Pass.
    passes.push_back({state().sources(), state().targets(), parameters().maximum_distance,
                      parameters().groove_width, galop_pass(), reached_targets().best().size(),
                      progress().level(KestUtil::ProgressObserver::ProgressIndex::First).current});
    const bool done = CreepageImpl::propagate();
    // Runs after the real propagation and only if that returned true, so a pass that was broken
    // off offers no targets.
    if (done && during_pass) during_pass(*this);
    return done;
  }
  // Replaces the engine's own records with fixed ones; the list is empty unless a test fills it,
  // so such runs yield no ordinary paths.
  std::vector<ClearancePathRecord> pass_results() override { return ordinary_results; }
};

// The adapter receives the address of the fixture's net list, so the fixture has to outlive the
// engine. Without a counter the filter's destruction goes unrecorded.
std::unique_ptr<ProbeEngine> make_probe(EngineFixture& fx, int* destroyed = nullptr) {
  return std::make_unique<ProbeEngine>(
      fx.mesh, fx.scene, fx.domain, fx.nets, std::make_unique<CountingFilter>(destroyed),
      std::make_unique<CreepageConfigAdapterDummy>(&fx.nets.nets()), fx.options, fx.progress,
      nullptr, fx.classes);
}

// Neutral distance factors for tests in which weighting plays no part.
const DistanceFactors kOnes{1, 1, 1, 1, 1, 1};

// --- grouping ---

TEST(CreepageSourceGroups, KeysOrderEntitiesThenGrooveWidths) {
  struct Case {
    SourceKey a, b;
    bool less;
  };
  // A width that is not a number is less than nothing and nothing is less than it, so for the same
  // source it compares as equivalent to 1.0.
  const double nan = std::nan("");
  for (const Case& c : std::vector<Case>{
           {{-1, 1.0}, {-2, 1.0}, true},
           {{-2, 1.0}, {-3, 1.0}, true},
           {{-2, 1.0}, {0, 1.0}, true},
           {{0, 1.0}, {-1, 1.0}, false},
           {{0, 1.0}, {1, 0.5}, true},
           {{1, 0.5}, {1, 1.0}, true},
           {{1, 1.0}, {1, 1.0}, false},
           {{1, nan}, {1, 1.0}, false},
           {{1, 1.0}, {1, nan}, false},
       }) {
    // The expected order of sources is -1, then groups from -2 downwards, then nets from 0
    // upwards. The width counts only between equal sources: {0, 1.0} comes before {1, 0.5}
    // although its width is larger.
    EXPECT_EQ(compare_source_keys(c.a, c.b), c.less)
        << c.a.source << "/" << c.a.groove_width << " vs " << c.b.source << "/" << c.b.groove_width;
  }
}

TEST(CreepageSourceGroups, RequestsGroupedBySourceAndGrooveWidth) {
  EngineFixture fx;
  struct Group {
    std::set<int> sources;
    std::map<int, double> limits;
    std::set<int> galop;
    double groove;
    double galop_distance;
  };
  struct Case {
    const char* name;
    std::vector<ComputationRequest> requests;
    std::vector<Group> groups;
  };
  // Requests with the same source and width merge into one group, and groups come out in key
  // order: widths 2.0 and 1.0 for net 0 are returned as 1.0, then 2.0. Of two limits for net 3,
  // 2.0 and 9.0, the first stays. Unknown ids such as 17 or -9 add no target, yet the group itself
  // remains.
  for (const Case& c : std::vector<Case>{
           {"clearance requests only", {creepage(0, 1, kInf, 5.0)}, {}},
           {"three requests, two groups, source 0 first",
            {creepage(3, 0, 1.0, 4.0), creepage(0, 3, 1.0, 2.0), creepage(0, 4, 1.0, 6.0)},
            {{{0}, {{3, 2.0}, {4, 6.0}}, {}, 1.0, 0.0}, {{3}, {{0, 4.0}}, {}, 1.0, 0.0}}},
           {"groove widths split a source",
            {creepage(0, 3, 2.0, 1.0), creepage(0, 4, 1.0, 1.0)},
            {{{0}, {{4, 1.0}}, {}, 1.0, 0.0}, {{0}, {{3, 1.0}}, {}, 2.0, 0.0}}},
           {"no source, then the group, then nets",
            {creepage(0, 3, 1.0, 1.0), creepage(-2, 3, 1.0, 1.0), creepage(-1, 3, 1.0, 1.0)},
            {{{}, {{3, 1.0}}, {}, 1.0, 0.0},
             {{1, 2}, {{3, 1.0}}, {}, 1.0, 0.0},
             {{0}, {{3, 1.0}}, {}, 1.0, 0.0}}},
           {"first limit of a target holds; group targets expand",
            {creepage(0, 3, 1.0, 2.0), creepage(0, 3, 1.0, 9.0), creepage(0, -2, 1.0, 4.0)},
            {{{0}, {{1, 4.0}, {2, 4.0}, {3, 2.0}}, {}, 1.0, 0.0}}},
           {"GALOP targets and the largest GALOP distance",
            {creepage(0, 3, 1.0, 2.0, 7.0), creepage(0, 4, 1.0, 2.0, 9.0),
             creepage(0, 1, 1.0, 2.0, 0.0)},
            {{{0}, {{1, 2.0}, {3, 2.0}, {4, 2.0}}, {3, 4}, 1.0, 9.0}}},
           {"ids naming nothing in the domain",
            {creepage(0, 17, 1.0, 2.0), creepage(0, -9, 1.0, 2.0), creepage(0, -1, 1.0, 2.0)},
            {{{0}, {}, {}, 1.0, 0.0}}},
       }) {
    const std::vector<SourceGroup> groups = build_source_groups(c.requests, fx.nets);
    // Has to stop the test on a mismatch, because the loop below uses one index for both lists.
    ASSERT_EQ(groups.size(), c.groups.size()) << c.name;
    for (std::size_t i = 0; i < groups.size(); ++i) {
      EXPECT_EQ(groups[i].source_nets, c.groups[i].sources) << c.name << " " << i;
      EXPECT_EQ(groups[i].target_limits, c.groups[i].limits) << c.name << " " << i;
      EXPECT_EQ(groups[i].galop_targets, c.groups[i].galop) << c.name << " " << i;
      EXPECT_EQ(groups[i].groove_width, c.groups[i].groove) << c.name << " " << i;
      // The largest distance among the group's requests counts: 7, 9 and 0 give 9, and net 1 with
      // its 0 is an ordinary target only.
      EXPECT_EQ(groups[i].galop_distance, c.groups[i].galop_distance) << c.name << " " << i;
    }
  }
}

// --- factory and run ---

TEST(CreepageEngine, FactoryWiresOptionsAdapterAndFilter) {
  EngineFixture fx;
  // A value unlike the usual ones, so that the checks below can follow it from the options into
  // both the parameters and the resolution of the fronts.
  fx.options.creepage_error = 0.25;
  int destroyed = 0;
  {
    ComputationPtr engine =
        create_creepage(fx.mesh, fx.scene, fx.domain, std::make_unique<CountingFilter>(&destroyed),
                        fx.nets, fx.options, fx.progress, nullptr, fx.classes);
    // The factory returns the general computation type; the cast gives access to the parameters
    // and state that the test inspects.
    const auto* impl = dynamic_cast<const CreepageImpl*>(engine.get());
    ASSERT_NE(impl, nullptr);
    EXPECT_EQ(impl->adapter().nets(), &fx.nets.nets());
    EXPECT_EQ(impl->parameters().creepage_error, 0.25);
    EXPECT_EQ(impl->state().front_resolution(), 0.25);
    // Compares addresses: the parameters must point at the tables held in the engine's own state,
    // not at the classes passed to the factory.
    EXPECT_EQ(impl->parameters().factor_classes, &impl->state().factor_tables());
    EXPECT_EQ(impl->parameters().distance_factors, (std::array<double, 6>{1, 1, 1, 1, 1, 1}));
    // Distance and fan steps are still zero here because they belong to a source group and are
    // filled in during run().
    EXPECT_EQ(impl->parameters().maximum_distance, 0.0);
    EXPECT_EQ(impl->parameters().fan_angle_steps[9], 0.0);
    EXPECT_NE(impl->reached_targets().filter(), nullptr);
    // The filter has to live as long as the engine that took it over; its counter may move only
    // when the engine goes out of scope.
    EXPECT_EQ(destroyed, 0);
  }
  EXPECT_EQ(destroyed, 1);  // destroyed with the engine, never run
}

// Counts its destruction and any call of the queries the engine must not use.
class RecordingAdapter final : public CreepageConfigurationAdapter {
 public:
  // Both counters belong to the test and must outlive the adapter, whose destructor still writes
  // to one of them.
  RecordingAdapter(const std::vector<ElectricNet>* nets, int* destroyed_, int* calls_)
      : CreepageConfigurationAdapter(nets), destroyed(destroyed_), calls(calls_) {}
  ~RecordingAdapter() override { ++*destroyed; }
  // The comma expression counts the call first and then returns a neutral value; the other queries
  // work the same way.
  std::optional<unsigned> query_1() const override { return ++*calls, std::nullopt; }
  double query_2() const override { return ++*calls, 0.0; }
  bool query_3() const override { return ++*calls, false; }
  double query_4() const override { return ++*calls, 0.0; }
  double query_5() const override { return ++*calls, 0.0; }
  void action_6() override { ++*calls; }
  void action_7() override { ++*calls; }
  void action_8() override { ++*calls; }
  int* destroyed;
  int* calls;
};

// Throws from the constructor body, when the CreepageImpl base is already complete. C++ then
// destroys that base, which is what must release the filter and the adapter.
class ThrowingEngine : public CreepageImpl {
 public:
  template <class... Args>
  explicit ThrowingEngine(Args&&... args) : CreepageImpl(std::forward<Args>(args)...) {
    throw std::runtime_error("construction failed");
  }
};

TEST(CreepageEngine, AdapterAndFilterAreOwnedAndTheAdapterIsNeverAsked) {
  EngineFixture fx;
  int filters = 0;
  int adapters = 0;
  int calls = 0;
  {
    CreepageImpl engine(fx.mesh, fx.scene, fx.domain, fx.nets,
                        std::make_unique<CountingFilter>(&filters),
                        std::make_unique<RecordingAdapter>(&fx.nets.nets(), &adapters, &calls),
                        fx.options, fx.progress, nullptr, fx.classes);
    // The first request has a GALOP distance of 9 beyond its limit of 4 and nothing forces a hit,
    // so the GALOP path through the engine is covered too before the calls are counted.
    engine.run({creepage(0, 3, 1.0, 4.0, 9.0), creepage(3, 0, 1.0, 4.0)}, kOnes);
    EXPECT_EQ(calls, 0);
  }
  EXPECT_EQ(filters, 1);
  EXPECT_EQ(adapters, 1);

  // A construction that fails after the members were built releases both.
  EXPECT_THROW(
      ThrowingEngine(fx.mesh, fx.scene, fx.domain, fx.nets,
                     std::make_unique<CountingFilter>(&filters),
                     std::make_unique<RecordingAdapter>(&fx.nets.nets(), &adapters, &calls),
                     fx.options, fx.progress, nullptr, fx.classes),
      std::runtime_error);
  // One more than before for each: a count still at 1 would mean a leak, and 3 a double
  // destruction.
  EXPECT_EQ(filters, 2);
  EXPECT_EQ(adapters, 2);
}

TEST(CreepageEngine, RunReportsProgressPerGroupInKeyOrder) {
  EngineFixture fx;
  auto engine = make_probe(fx);
  // Source 3 is listed first but source 0 must run first. The infinite width forms no group, so
  // four requests make two groups.
  const std::vector<ComputationRequest> requests{
      creepage(3, 0, 0.5, 4.0), creepage(0, 3, 1.0, 10.0), creepage(0, 4, 1.0, 6.0),
      creepage(1, 2, kInf, 3.0)};
  const ComputationResult result = engine->run(requests, {2, 2, 2, 2, 2, 2});
  // The result repeats the whole request list in its original order, including the clearance
  // request that no pass worked on.
  EXPECT_EQ(result.requests, requests);
  EXPECT_TRUE(result.paths.empty());
  EXPECT_EQ(engine->surfaces_initialised, 1);
  EXPECT_EQ(engine->parameters().distance_factors[5], 2.0);
  using Start = std::pair<std::wstring, std::int32_t>;
  // Progress is announced twice, first with a maximum of 0 and then with the number of groups.
  EXPECT_EQ(fx.progress.starts, (std::vector<Start>{{L"Creepage", 0}, {L"Creepage", 2}}));
  const auto& level = fx.progress.level(KestUtil::ProgressObserver::ProgressIndex::First);
  EXPECT_EQ(level.current, 2);  // completed
  ASSERT_EQ(engine->passes.size(), 2u);
  const ProbeEngine::Pass& first = engine->passes[0];
  EXPECT_EQ(first.sources, std::set<int>{0});
  EXPECT_EQ(first.targets, (std::map<int, double>{{3, 10.0}, {4, 6.0}}));
  // The search distance of a pass is the largest limit in its group, here the larger of 10 and 6;
  // each target still keeps its own limit.
  EXPECT_EQ(first.maximum, 10.0);
  EXPECT_EQ(first.groove, 1.0);
  EXPECT_EQ(first.progress, 0);
  EXPECT_FALSE(first.galop);
  const ProbeEngine::Pass& second = engine->passes[1];
  EXPECT_EQ(second.sources, std::set<int>{3});
  EXPECT_EQ(second.groove, 0.5);
  // One group is finished when the second starts, so progress moves on between groups.
  EXPECT_EQ(second.progress, 1);
  // The parameters of the last group: its width, half diagonal and fan steps.
  EXPECT_DOUBLE_EQ(engine->parameters().groove_half_diagonal, 0.5 * 0.7071067811865476);
  // The arctangent of 0.05, about 0.04996 radians.
  EXPECT_DOUBLE_EQ(engine->parameters().fan_angle_steps[0], std::atan(0.4 / 8.0));
  EXPECT_EQ(engine->state().terminals().size(), fx.nets.nets().size());
}

TEST(CreepageEngine, OnlyClearanceRequestsGiveAnEmptyResult) {
  EngineFixture fx;
  auto engine = make_probe(fx);
  const ComputationResult result = engine->run({creepage(0, 3, kInf, 4.0)}, kOnes);
  EXPECT_TRUE(result.paths.empty());
  // With no group to run, not even the requests are returned and no progress is started. Next to a
  // creepage request, the same clearance request would be part of the result.
  EXPECT_TRUE(result.requests.empty());
  EXPECT_TRUE(fx.progress.starts.empty());
  EXPECT_TRUE(engine->passes.empty());
}

TEST(CreepageEngine, GalopPassOnlyForMissedTargetsWithinReach) {
  struct Case {
    const char* name;
    double limit, galop;
    bool reach_in_ordinary;
    bool galop_pass;
  };
  // The GALOP distance must be strictly greater than the limit: 8 against 2 gives a second pass, 8
  // against 8 does not. Net 4 has a GALOP distance of 0 and is never a candidate.
  for (const Case& c : std::vector<Case>{
           {"missed, GALOP distance beyond the limit", 2.0, 8.0, false, true},
           {"missed, GALOP distance not beyond the limit", 8.0, 8.0, false, false},
           {"reached in the ordinary pass", 2.0, 8.0, true, false},
       }) {
    EngineFixture fx;
    auto engine = make_probe(fx);
    if (c.reach_in_ordinary) {
      engine->during_pass = [](ProbeEngine& e) {
        // Limited to the ordinary pass, so the hit is on record before the engine decides about a
        // GALOP pass.
        if (!e.galop_pass()) e.reach(3, 1.0);
      };
    }
    engine->run({creepage(0, 3, 1.0, c.limit, c.galop), creepage(0, 4, 1.0, c.limit, 0.0)}, kOnes);
    ASSERT_EQ(engine->passes.size(), c.galop_pass ? 2u : 1u) << c.name;
    if (c.galop_pass) {
      const ProbeEngine::Pass& g = engine->passes[1];
      EXPECT_TRUE(g.galop) << c.name;
      // Only the missed GALOP target is left, with a limit of 0.0 in place of its ordinary one;
      // the reach of the pass comes from the GALOP distance instead.
      EXPECT_EQ(g.targets, (std::map<int, double>{{3, 0.0}})) << c.name;
      EXPECT_EQ(g.maximum, c.galop) << c.name;
      EXPECT_EQ(g.sources, std::set<int>{0}) << c.name;
    }
  }
}

// The reached-target record of one group must not answer for the next: a group whose
// ordinary pass is skipped (limit 0) still runs its GALOP pass for a target that the
// previous group reached.
TEST(CreepageEngine, EachGroupStartsWithAnEmptyReachedRecord) {
  EngineFixture fx;
  auto engine = make_probe(fx);
  engine->during_pass = [](ProbeEngine& e) { e.reach(3, 1.0); };
  // Source 0 sorts before source 4, so net 3 is on record as reached when the second group begins.
  // That group's GALOP distance of 6 exceeds its limit of 0, which calls for a GALOP pass.
  engine->run({creepage(0, 3, 1.0, 5.0), creepage(4, 3, 1.0, 0.0, 6.0)}, kOnes);
  ASSERT_EQ(engine->passes.size(), 2u);
  EXPECT_FALSE(engine->passes[0].galop);
  EXPECT_TRUE(engine->passes[1].galop);  // group 1 has no ordinary pass (limit 0)
  EXPECT_EQ(engine->passes[1].sources, std::set<int>{4});
  // Had the record been carried over, this would be 1, and net 3 would not have counted as missed.
  EXPECT_EQ(engine->passes[1].reached_at_start, 0u);
}

// A group whose targets all name nothing has no limit: its passes are skipped, the other
// groups run.
TEST(CreepageEngine, GroupWithoutTargetsSkipsItsPasses) {
  EngineFixture fx;
  auto engine = make_probe(fx);
  // The target -1 names no net, so even the GALOP distance of 9 gives the first group nothing to
  // search for.
  const std::vector<ComputationRequest> requests{creepage(0, -1, 1.0, 5.0, 9.0),
                                                 creepage(3, 4, 1.0, 2.0)};
  const ComputationResult result = engine->run(requests, kOnes);
  ASSERT_EQ(engine->passes.size(), 1u);
  EXPECT_EQ(engine->passes[0].sources, std::set<int>{3});
  EXPECT_EQ(result.requests, requests);
  // Both groups count as done although only one had a pass; otherwise progress would stop short of
  // its maximum.
  EXPECT_EQ(fx.progress.level(KestUtil::ProgressObserver::ProgressIndex::First).current, 2);
}

TEST(CreepageEngine, PathsOfBothPassesBecomeContextPaths) {
  EngineFixture fx;
  auto engine = make_probe(fx);
  // Default values are enough, as the test looks at the number of segments and not at their
  // positions.
  PathSegment segment;
  ClearancePathRecord with_path;
  with_path.distance = 3.5;
  with_path.segments = {segment, segment};
  ClearancePathRecord placeholder;  // unreached: no segments, no path
  engine->ordinary_results = {with_path, placeholder};
  engine->during_pass = [&](ProbeEngine& e) {
    // Net 4 is missed at first and its GALOP distance of 8 exceeds the limit of 4, so a GALOP pass
    // takes place and finds it.
    if (e.galop_pass()) e.reach(4, 7.0, {segment});
  };
  const ComputationResult result =
      engine->run({creepage(0, 3, 2.0, 4.0), creepage(0, 4, 2.0, 4.0, 8.0)}, kOnes);
  // One ordinary record with segments plus one GALOP path; the placeholder drops out. The fixed
  // records would appear twice if the GALOP pass took its paths from pass_results() as well.
  ASSERT_EQ(result.paths.size(), 2u);
  EXPECT_EQ(result.paths[0].length, 3.5);
  // The records carry no width of their own here; it comes from the source group.
  EXPECT_EQ(result.paths[0].groove_width, 2.0);
  EXPECT_EQ(result.paths[0].segments.size(), 2u);
  EXPECT_EQ(result.paths[1].length, 7.0);  // the GALOP path follows the ordinary ones
  EXPECT_EQ(result.paths[1].groove_width, 2.0);
}

TEST(CreepageEngine, CancellationEndsTheRunWithAnEmptyResult) {
  EngineFixture fx;
  auto engine = make_probe(fx);
  // Set before the run, so the first pass already meets the cancellation and the second group must
  // not start.
  fx.progress.finish(KestUtil::FinishState::Cancelled);
  const ComputationResult result =
      engine->run({creepage(0, 3, 1.0, 4.0), creepage(3, 0, 1.0, 4.0)}, kOnes);
  EXPECT_TRUE(result.paths.empty());
  EXPECT_TRUE(result.requests.empty());
  ASSERT_EQ(engine->passes.size(), 1u);  // the first pass saw the cancellation
  // Level 0 is left where the cancelled group was, not completed.
  EXPECT_EQ(fx.progress.level(KestUtil::ProgressObserver::ProgressIndex::First).current, 0);
  EXPECT_EQ(fx.progress.level(KestUtil::ProgressObserver::ProgressIndex::First).maximum, 2);
}

TEST(CreepageEngine, SecondRunKeepsOneTerminalPerNet) {
  EngineFixture fx;
  auto engine = make_probe(fx);
  engine->run({creepage(0, 3, 1.0, 4.0)}, kOnes);
  // Uses other factors, so that the last check can tell a renewed parameter block from one left
  // over from the first run.
  engine->run({creepage(0, 3, 1.0, 4.0)}, {1.5, 1.5, 1.5, 1.5, 1.5, 1.5});
  // Terminals have to be rebuilt for each run; if they were appended, ten would stand here instead
  // of five.
  EXPECT_EQ(engine->state().terminals().size(), fx.nets.nets().size());
  for (int i = 0; i < 5; ++i) EXPECT_EQ(engine->state().terminal(i).entity_index(), i);
  EXPECT_EQ(engine->parameters().distance_factors[0], 1.5);
}

}  // namespace
