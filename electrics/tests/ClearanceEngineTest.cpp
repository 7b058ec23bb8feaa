// The clearance engine's driver: the factory and run, the context passes (base pass and one
// per ECAD group), the source passes with their progress on level 1, cancellation, the
// hand-in of paths, and the queries every stage uses.

#include <gtest/gtest.h>
#include <omp.h>

#include <atomic>
#include <stdexcept>
#include <thread>
#include <future>
#include <chrono>

#include <functional>
#include <limits>
#include <memory>
#include <new>
#include <string>
#include <vector>

#include "electrics/src/Clearance/ClearanceImpl.h"
#include "electrics/src/Creepage/Engine/CreepageImpl.h"
#include "electrics/src/Domains/Domain.h"
#include "electrics/src/RayScene/MeshRayScene.h"
#include "electrics/tests/ClearanceFixtures.h"
#include "foundation/progress/ProgressObserver.h"

using namespace KestElectrics;
using Index = KestUtil::ProgressObserver::ProgressIndex;

namespace {

// An infinite groove width marks a request as a clearance request. The creepage requests in these
// tests carry a finite one (0.5) and the engine passes over them, and the paths it returns carry
// kInf again.
constexpr double kInf = std::numeric_limits<double>::infinity();

// Notes the text and maximum a progress level has when it is announced. The run tests expect two
// entries for a run of five steps, so notify_progress has to fire for the start of a level and not
// for its single steps.
class RecordingObserver : public KestUtil::ProgressObserver {
 public:
  RecordingObserver() : ProgressObserver(3, nullptr, nullptr) {}
  KestUtil::FinishState execute() override { return KestUtil::FinishState::Failed; }
  // Runs the task at once on the calling thread, so a run needs no event loop or view behind the
  // observer.
  void interrupt(Task f) override { f(); }
  void interrupt_with_3d_view(Task f) override { f(); }
  void notify_progress(ProgressIndex index) override {
    const ProgressLevel& l = level(index);
    starts.push_back({index, l.text, l.maximum});
  }
  struct Start {
    ProgressIndex index;
    std::wstring text;
    std::int32_t maximum;
    bool operator==(const Start&) const = default;
  };
  std::vector<Start> starts;
};

// Records what the driver calls; the distribution can be given work per call.
class ProbeEngine : public ClearanceImpl {
 public:
  using ClearanceImpl::ClearanceImpl;

  struct Call {
    std::string stage;
    int context;
    int source;
    bool galop;
    int progress;  // level 1's value when the stage ends: the last value reported
    bool operator==(const Call&) const = default;
    // GoogleTest finds PrintTo by argument-dependent lookup and uses it to show a Call in failure
    // messages instead of its raw bytes.
    friend void PrintTo(const Call& c, std::ostream* os) {
      *os << "{" << c.stage << ", " << c.context << ", " << c.source << ", " << c.galop << ", "
          << c.progress << "}";
    }
  };
  std::vector<Call> calls;
  // Called at the start of distribute, before the call is recorded. A hook that cancels the run
  // therefore still leaves its own "dist" entry in calls.
  std::function<void(ProbeEngine&)> on_distribute;
  bool galop = false;

  // Stands in for a computed source pass: it empties the lists of all entities, puts one path
  // without segments into the target's list and hands the lists in for the current source. Call it
  // only from on_distribute, since outside a source pass current_source() can be -1, which the
  // cast would turn into a huge index; target must be below entity_count().
  void hand_in(std::uint32_t target, double distance) {
    Paths.assign(configuration().entity_count(), {});
    Paths[target].push_back(ClearancePath{{}, distance, true});
    hand_in_paths(std::uint32_t(current_source()));
  }
  KestUtil::ProgressObserver& observer() { return progress; }

 protected:
  // Runs the real pre-computation first, so the recorded progress is the value at its end. The
  // entry is also written when a cancelled pre-computation returns early.
  void precompute() override {
    ClearanceImpl::precompute();
    record("pre");
  }
  // Replaces the real distribution without calling it, so a probe run yields no paths except those
  // a hook hands in.
  void distribute() override {
    if (on_distribute) on_distribute(*this);
    record("dist");
  }
  // Takes the decision from the public flag, so a test switches the GALOP pass on by itself;
  // tagging a request with a GALOP distance is not enough for a probe.
  bool galop_needed() const override { return galop; }

 private:
  void record(const char* stage) {
    calls.push_back({stage, ecad_context().current(), current_source(), is_galop_pass(),
                     progress.level(Index::Second).current});
  }
};

// The engine's results, with a call before each hand-in of a source's paths.
class WatchedResults : public ClearanceResultsAdapter {
 public:
  explicit WatchedResults(std::function<void()> before_hand_in) : m_before(std::move(before_hand_in)) {}
  void begin(const std::vector<ComputationRequest>& requests) override { m_results.begin(requests); }
  ComputationResult take_results() override { return m_results.take_results(); }
  // The callback comes before the forwarding, so it sees the state in which the engine arrives.
  // add_filled_paths does the same, which lets a test count the hand-ins whichever of the two the
  // engine uses.
  void add_paths(const ClearancePathRecordLists& paths, std::uint32_t source, bool galop) override {
    m_before();
    m_results.add_paths(paths, source, galop);
  }
  void add_filled_paths(const ClearancePathRecordLists& paths, const std::vector<std::uint32_t>& filled,
                        std::uint32_t source, bool galop) override {
    m_before();
    m_results.add_filled_paths(paths, filled, source, galop);
  }
  bool is_computed(std::uint32_t a, std::uint32_t b) const override { return m_results.is_computed(a, b); }

 private:
  std::function<void()> m_before;
  ClearanceResultsAdapterRevised m_results;
};

// Accepts the requests but throws on the first add_paths, to show how an error during the hand-in
// leaves the engine. No pair ever counts as computed.
class FailingResults : public ClearanceResultsAdapter {
 public:
  void begin(const std::vector<ComputationRequest>&) override {}
  ComputationResult take_results() override { return {}; }
  void add_paths(const ClearancePathRecordLists&, std::uint32_t, bool) override {
    throw std::bad_alloc();
  }
  bool is_computed(std::uint32_t, std::uint32_t) const override { return false; }
};

// Builds a clearance request from s to t, with limit in both the third and the last field. The
// default galop of 0.0 leaves the pair without a GALOP tag.
ComputationRequest clearance(ElectricEntityId s, ElectricEntityId t, double limit, double galop = 0.0) {
  return ComputationRequest{{s, t}, kInf, limit, galop, limit};
}

// The board model with nets: cube 0 (net 0) and cube 1 (net 1) carry voltage, the
// component (net 2) is grounded; with `third_cube_net` the board plate is net 3, potential.
struct EngineFixture {
  // Declared first because nets and domain are constructed from it, and members are initialised in
  // order of declaration.
  KestGeometry::KestMesh mesh;
  std::vector<ConductiveElement> elements;
  DomainElectricNets nets{mesh};
  Domain domain{mesh};
  MeshRayScene scene;
  ClearanceOptions options;
  ClearanceDebugModules debug;
  RecordingObserver observer;

  explicit EngineFixture(bool with_ecad = true, bool board_net = false, bool group_cubes = false)
      : mesh(with_ecad ? ClearanceTest::board_model() : plain_model()) {
    // At most four elements are added, so the vector never reallocates and each element keeps its
    // address for whatever refers to it.
    elements.reserve(4);
    const std::vector<std::uint8_t> flags = {Potential, Potential, Grounded, Potential};
    const int count = board_net ? 4 : 3;
    // The order gives the nets their numbers: parts 0 and 1 are the cubes, part 3 the component
    // and part 2 the board plate. With a count of 3 the loop stops before part 2; with 4 the plate
    // becomes net 3. flags is indexed by that position, not by the part number.
    for (int part : {0, 1, 3, 2}) {
      if (int(elements.size()) == count) break;
      const std::vector<int> faces = ClearanceTest::faces_of_part(mesh, part);
      elements.emplace_back(std::set<int>(faces.begin(), faces.end()), std::set<int>{});
      nets.nets().emplace_back(ConductiveElementList{elements.back()});
      nets.nets().back().set_type_flag(flags[elements.size() - 1]);
    }
    // Puts both cubes into one group. The group is then entity 0 and net 2 becomes entity 1, so
    // net and entity numbers no longer agree. The group indices have to be set before the member
    // lists are rebuilt from them.
    if (group_cubes) {
      nets.net_groups().emplace_back(L"Cubes");
      nets.nets()[0].set_group_index(0);
      nets.nets()[1].set_group_index(0);
      nets.rebuild_group_members();
    }
    // Comes last, so that the entity list is built from the finished type flags and groups.
    nets.rebuild_entities();
  }

  // The same geometry with every part set to the default type, which leaves no ECAD group. The
  // engine then makes a single context pass, recorded as context -2, instead of the base pass -1
  // followed by one pass per group.
  static KestGeometry::KestMesh plain_model() {
    KestGeometry::KestMesh m = ClearanceTest::board_model();
    for (auto& part : m.m_parts) part.type = KestGeometry::KestPartType::Default;
    return m;
  }

  // Makes a recording engine on this fixture. The engine goes on using the fixture's scene and
  // observer, so the fixture must outlive it; the tests declare it first for that reason.
  std::unique_ptr<ProbeEngine> probe(std::unique_ptr<ClearanceResultsAdapter> results =
                                         std::make_unique<ClearanceResultsAdapterRevised>()) {
    return std::make_unique<ProbeEngine>(
        mesh, scene, domain, true, std::make_unique<ClearanceConfigAdapterRevised>(nets, options),
        std::move(results), options, observer, debug);
  }
  const KestUtil::ProgressObserver::ProgressLevel& level1() const {
    return observer.level(Index::Second);
  }
};

const DistanceFactors kFactors = {1, 1, 1, 1, 1, 1};
// The level is first announced with maximum 0, before the number of steps is known. A run that
// finds sources announces it again with the real maximum; one that finds none stops at this entry.
const RecordingObserver::Start kClearanceStart0{Index::Second, L"Clearance", 0};

}  // namespace

TEST(ClearanceRun, FactoryRunHandsBackTheRequestsAndTheirPaths) {
  EngineFixture f;
  ComputationPtr engine = create_clearance(f.mesh, f.scene, f.domain, true, f.nets, f.options,
                                           f.observer, f.debug);
  const std::vector<ComputationRequest> requests = {
      clearance(0, 1, 2.0), clearance(0, 2, 3.0), clearance(1, 2, 4.0),
      ComputationRequest{{0, 1}, 0.5, 1.0, 0.0, 1.0}};  // a creepage request, ignored
  const ComputationResult result = engine->run(requests, kFactors);
  EXPECT_EQ(result.requests, requests);
  // Clearance paths within the largest limit, each a chain of segments as long as its length.
  ASSERT_FALSE(result.paths.empty());
  for (const ContextPath& p : result.paths) {
    EXPECT_EQ(p.groove_width, kInf);
    // 4.0 is the largest limit among the three clearance requests; the small addition allows for
    // rounding.
    EXPECT_LE(p.length, 4.0 + 1e-4);
    ASSERT_FALSE(p.segments.empty());
    double sum = 0.0;
    for (std::size_t i = 0; i < p.segments.size(); ++i) {
      sum += (p.segments[i].end - p.segments[i].start).length();
      // Each segment has to begin where the one before it ended, otherwise the sum of the lengths
      // could match for a broken chain.
      if (i > 0) {
        EXPECT_NEAR((p.segments[i].start - p.segments[i - 1].end).length(), 0.0, 1e-9);
      }
    }
    EXPECT_NEAR(sum, p.length, 1e-9);
  }
  // Two sources, one ECAD group, no GALOP pairs: 2 + 1 + 2 steps, all reported.
  const std::vector<RecordingObserver::Start> starts = {kClearanceStart0,
                                                        {Index::Second, L"Clearance", 5}};
  EXPECT_EQ(f.observer.starts, starts);
  EXPECT_EQ(f.level1().text, L"Clearance");
  EXPECT_EQ(f.level1().current, 5);
  EXPECT_EQ(f.level1().maximum, 5);
  // The run fills its level but does not finish the observer, so that is left to the caller.
  EXPECT_FALSE(f.observer.is_finished());
}

TEST(ClearanceRun, BasePassThenOneGroupPassWithSourcePasses) {
  EngineFixture f;
  auto engine = f.probe();
  const std::vector<ComputationRequest> requests = {clearance(0, 1, 2.0), clearance(1, 2, 4.0)};
  const ComputationResult result = engine->run(requests, kFactors);
  EXPECT_EQ(result.requests, requests);
  EXPECT_TRUE(result.paths.empty());
  const int g = ClearanceTest::kEcadGroup;
  // Level 1 reads 1 after the base pre-computation, 2 and 3 in the two source passes and 4 after
  // the group's pre-computation. It stays at 4 through the group's source passes, because the
  // group counts its whole source loop as one step, and ends at 5. The source is -1 during a
  // pre-computation that serves both sources.
  const std::vector<ProbeEngine::Call> expected = {
      {"pre", -1, -1, false, 1},  {"dist", -1, 0, false, 2}, {"dist", -1, 1, false, 3},
      {"pre", g, -1, false, 4},   {"dist", g, 0, false, 4},  {"dist", g, 1, false, 4},
  };
  EXPECT_EQ(engine->calls, expected);
  EXPECT_EQ(f.level1().current, 5);
  EXPECT_EQ(f.level1().maximum, 5);
}

TEST(ClearanceRun, NothingToComputeWithoutClearanceRequests) {
  struct Case {
    const char* what;
    std::vector<ComputationRequest> requests;
    bool level_started;
  };
  // An empty list returns before the level is announced. The other two cases announce it with
  // maximum 0 and stop for want of a source: creepage requests are ignored, and a grounded entity
  // cannot be a source even when it is first of a pair. In each case the requests come back
  // unchanged.
  const std::vector<Case> cases = {
      {"empty request list", {}, false},
      {"creepage requests only", {ComputationRequest{{0, 1}, 0.5, 1.0, 0.0, 1.0}}, true},
      {"grounded entity as source only", {clearance(2, 0, 1.0)}, true},
  };
  for (const Case& c : cases) {
    EngineFixture f;
    auto engine = f.probe();
    const ComputationResult result = engine->run(c.requests, kFactors);
    EXPECT_TRUE(result.paths.empty()) << c.what;
    EXPECT_EQ(result.requests, c.requests) << c.what;
    EXPECT_TRUE(engine->calls.empty()) << c.what;
    if (c.level_started) {
      EXPECT_EQ(f.observer.starts, std::vector<RecordingObserver::Start>{kClearanceStart0}) << c.what;
      EXPECT_EQ(f.level1().maximum, 0) << c.what;
    } else {
      EXPECT_TRUE(f.observer.starts.empty()) << c.what;
    }
  }
}

TEST(ClearanceRun, ComputeSourceComputesNothing) {
  EngineFixture f;
  auto engine = f.probe();
  engine->compute_source(0);
  EXPECT_TRUE(engine->calls.empty());
  Clearance& as_clearance = *engine;
  as_clearance.compute_all();  // no requests were set: no sources either
  EXPECT_TRUE(engine->calls.empty());
}

TEST(ClearanceProgress, ThreeSourcesWithoutEcadGroups) {
  EngineFixture f(false, true);  // nets 0, 1 and 3 carry voltage
  auto engine = f.probe();
  engine->run({clearance(0, 1, 2.0), clearance(1, 0, 2.0), clearance(3, 0, 2.0)}, kFactors);
  // Without groups there is only context -2, and the maximum is 3 sources + 2 = 5. The sources are
  // entity numbers, not a running count: 2 is the grounded component, so the third source is 3.
  const std::vector<ProbeEngine::Call> expected = {
      {"pre", -2, -1, false, 1}, {"dist", -2, 0, false, 2}, {"dist", -2, 1, false, 3},
      {"dist", -2, 3, false, 4},
  };
  EXPECT_EQ(engine->calls, expected);
  EXPECT_EQ(f.level1().maximum, 5);
  EXPECT_EQ(f.level1().current, 5);
}

TEST(ClearanceProgress, SingleSourceReportsNoSteps) {
  EngineFixture f;
  auto engine = f.probe();
  engine->run({clearance(1, 0, 2.0), clearance(1, 2, 2.0)}, kFactors);
  const int g = ClearanceTest::kEcadGroup;
  // Source 1 is adapter entity 1; the group pass counts its one step in compute.
  const std::vector<ProbeEngine::Call> expected = {
      {"pre", -1, 1, false, 0}, {"dist", -1, 1, false, 0},
      {"pre", g, 1, false, 0},  {"dist", g, 1, false, 0},
  };
  EXPECT_EQ(engine->calls, expected);
  EXPECT_EQ(f.level1().maximum, 4);  // 1 source + 1 group + 2
}

TEST(ClearanceProgress, GalopPassCountsItsPrecomputationAndSourceLoop) {
  EngineFixture f(false);
  auto engine = f.probe();
  engine->galop = true;
  engine->run({clearance(0, 1, 2.0, 5.0), clearance(1, 0, 2.0)}, kFactors);
  // The GALOP pass repeats the same context after the ordinary one. Its pre-computation takes the
  // value from 3 to 5 and its whole source loop counts one step, so both sources read 6; the last
  // step gives 7.
  const std::vector<ProbeEngine::Call> expected = {
      {"pre", -2, -1, false, 1}, {"dist", -2, 0, false, 2}, {"dist", -2, 1, false, 3},
      {"pre", -2, -1, true, 5},  {"dist", -2, 0, true, 6},  {"dist", -2, 1, true, 6},
  };
  EXPECT_EQ(engine->calls, expected);
  EXPECT_EQ(f.level1().maximum, 7);  // 2 sources + 5
  EXPECT_EQ(f.level1().current, 7);
}

TEST(ClearanceCancel, RunReturnsWhatWasHandedInBeforeTheCancel) {
  EngineFixture f;
  auto engine = f.probe();
  // Source 0 hands in a path of 1.5 + 0 and then cancels. Source 1 would hand in 2.5, so the
  // single path of 1.5 in the result shows both that its pass was skipped and that paths handed in
  // earlier are kept.
  engine->on_distribute = [](ProbeEngine& e) {
    e.hand_in(2, 1.5 + e.current_source());
    if (e.current_source() == 0) e.observer().finish(KestUtil::FinishState::Cancelled);
  };
  const std::vector<ComputationRequest> requests = {clearance(0, 2, 2.0), clearance(1, 2, 2.0)};
  const ComputationResult result = engine->run(requests, kFactors);
  ASSERT_EQ(result.paths.size(), 1u);
  EXPECT_EQ(result.paths[0].length, 1.5);
  EXPECT_EQ(result.paths[0].groove_width, kInf);
  EXPECT_EQ(result.requests, requests);
  EXPECT_TRUE(engine->results_adapter().is_computed(0, 2));
  // The group pass still starts, and its pre-computation returns at once.
  const int g = ClearanceTest::kEcadGroup;
  const std::vector<ProbeEngine::Call> expected = {
      {"pre", -1, -1, false, 1}, {"dist", -1, 0, false, 2}, {"pre", g, -1, false, 3}};
  EXPECT_EQ(engine->calls, expected);
  // A cancelled run still fills its level: the last stage recorded 3, yet the value ends at the
  // maximum.
  EXPECT_EQ(f.level1().current, f.level1().maximum);
}

TEST(ClearanceCancel, FailedHandInMarksTheObserverFailed) {
  EngineFixture f;
  auto engine = f.probe(std::make_unique<FailingResults>());
  engine->on_distribute = [](ProbeEngine& e) { e.hand_in(2, 1.0); };
  // The error leaves run with its own type, and the observer is marked failed and cancelled on the
  // way, so other work watching the cancel state stops too.
  EXPECT_THROW(engine->run({clearance(0, 2, 2.0)}, kFactors), std::bad_alloc);
  EXPECT_EQ(f.observer.finish_state(), KestUtil::FinishState::Failed);
  EXPECT_TRUE(f.observer.cancel_state().is_cancelled());
}

TEST(ClearanceQueries, SearchRadiusAndTypeFlags) {
  // The two positive rows fit 1.1 * d + 0.5: 2.0 gives 2.2 + 0.5 = 2.7 and 10.0 gives 11.5. Zero
  // and negative distances give 0, not the 0.5 the formula would leave.
  const std::vector<std::pair<double, double>> radii = {{0.0, 0.0}, {-1.0, 0.0}, {2.0, 2.7}, {10.0, 11.5}};
  for (const auto& [d, r] : radii) EXPECT_DOUBLE_EQ(ClearanceImpl::search_radius(d), r) << d;

  EngineFixture f;
  auto engine = f.probe();
  EXPECT_TRUE(engine->is_source_capable(0));
  EXPECT_TRUE(engine->is_target_capable(0));
  EXPECT_FALSE(engine->is_grounded(0));
  EXPECT_FALSE(engine->is_source_capable(2));
  EXPECT_TRUE(engine->is_target_capable(2));
  EXPECT_TRUE(engine->is_grounded(2));
  EXPECT_FALSE(engine->is_floating(2));
  EXPECT_TRUE(engine->keeps_secondary());
}

TEST(ClearanceQueries, PairDistanceLimit) {
  EngineFixture f;
  auto engine = f.probe();
  // Hands in a path for the pair (0, 1) only, and only in the base pass, so that after the run
  // this pair alone has a path.
  engine->on_distribute = [](ProbeEngine& e) {
    if (e.current_source() == 0 && e.ecad_context().current() == -1) e.hand_in(1, 3.0);
  };
  engine->run({clearance(0, 1, 2.0, 6.0), clearance(0, 2, 3.0, 7.0), clearance(1, 2, 4.0)}, kFactors);
  struct Case {
    std::uint32_t i, j;
    bool galop;
    std::optional<double> expected;
  };
  // The ordinary limit is the requested one and stays even when the pair has a path: (0, 1) still
  // answers 2.0. The GALOP limit is given only for a tagged pair without a path, so (0, 2) answers
  // 7.0. Pairs are directed, and (1, 0) was never requested.
  const std::vector<Case> cases = {
      {0, 1, false, 2.0},          {0, 2, false, 3.0},          {1, 0, false, std::nullopt},
      {0, 1, true, std::nullopt},  // has a path already
      {0, 2, true, 7.0},           {1, 2, true, std::nullopt},  // not GALOP-tagged
  };
  for (const Case& c : cases) {
    EXPECT_EQ(engine->pair_distance_limit(c.i, c.j, c.galop), c.expected)
        << c.i << ", " << c.j << (c.galop ? " galop" : "");
  }
}

namespace {

// The modules append to a shared log through this pointer, from their destructors too, so the log
// has to be declared before the modules.
struct LoggingModule {
  std::vector<std::string>* log;
  std::string name;
  bool enabled;
};
// Wraps a debug module so that its active state comes from the test and its destruction is logged
// under its name.
template <class Base>
class Logged : public Base {
 public:
  explicit Logged(LoggingModule m) : m_(std::move(m)) {}
  ~Logged() override { m_.log->push_back("~" + m_.name); }
  bool isActive() const override { return m_.enabled; }

 protected:
  LoggingModule m_;
};
// A view module also logs when it drops its data.
template <class Base>
class LoggedView : public Logged<Base> {
 public:
  using Logged<Base>::Logged;
  // The this-> is required because m_ belongs to a base class that depends on the template
  // parameter and is not found by an unqualified name.
  void resetData() override { this->m_.log->push_back("reset " + this->m_.name); }
};

}  // namespace

TEST(ClearanceDebugModules, EnabledTestResetAndDestructionOrder) {
  std::vector<std::string> log;
  struct Case {
    std::array<bool, 4> enabled;
    bool any;
  };
  // One active module is enough, whether it is the first or the last of the four.
  for (const Case& c : std::vector<Case>{{{false, false, false, false}, false},
                                         {{true, false, false, false}, true},
                                         {{false, false, false, true}, true}}) {
    ClearanceDebugModules modules(
        std::make_unique<Logged<ClearanceDebugStatistics>>(LoggingModule{&log, "statistics", c.enabled[0]}),
        std::make_unique<LoggedView<ClearanceDebugDistanceField>>(LoggingModule{&log, "field", c.enabled[1]}),
        std::make_unique<Logged<ClearanceDebugSlotSelection>>(LoggingModule{&log, "slots", c.enabled[2]}),
        std::make_unique<LoggedView<ClearanceDebugVoxelization>>(LoggingModule{&log, "voxels", c.enabled[3]}));
    EXPECT_EQ(modules.anyActive(), c.any);
  }
  // The module sets of the loop above logged their destruction; only the entries of the next block
  // are wanted.
  log.clear();
  {
    ClearanceDebugModules modules(
        std::make_unique<Logged<ClearanceDebugStatistics>>(LoggingModule{&log, "statistics", false}),
        std::make_unique<LoggedView<ClearanceDebugDistanceField>>(LoggingModule{&log, "field", false}),
        std::make_unique<Logged<ClearanceDebugSlotSelection>>(LoggingModule{&log, "slots", false}),
        std::make_unique<LoggedView<ClearanceDebugVoxelization>>(LoggingModule{&log, "voxels", false}));
    modules.reset();
  }
  // reset() drops the field before the voxels. The modules are then destroyed in the reverse of
  // the order in which they are passed in, as the end of the inner block forces before the log is
  // compared.
  const std::vector<std::string> expected = {"reset field", "reset voxels", "~voxels", "~slots", "~field",
                                             "~statistics"};
  EXPECT_EQ(log, expected);
  EXPECT_FALSE(ClearanceDebugModules().anyActive());
}

TEST(ClearanceQueries, VirtualElementOfAnEntityWithOneNet) {
  EngineFixture f(true, false, true);  // group of nets 0 and 1 (entity 0), net 2 (entity 1)
  auto engine = f.probe();
  // Primitives are numbered vertices first, then half-edges, then faces, and the virtual elements
  // follow.
  const EncodedPrimitive first_virtual =
      EncodedPrimitive(f.mesh.m_vertices.size() + f.mesh.m_halfedges.size() + f.mesh.m_faces.size());
  // The group has two nets, so no single virtual element can answer for it. Entity 1 consists of
  // net 2 alone, and its offset is that net's number, not the entity's.
  EXPECT_EQ(engine->virtualElementPrimitive(0, 0), kInvalidPrimitive);
  EXPECT_EQ(engine->virtualElementPrimitive(1, 2), first_virtual + 2);
}

TEST(ClearanceQueries, NodePositionUsesTheEnginesMesh) {
  EngineFixture f;
  auto engine = f.probe();
  // Preset to a recognisable value, to show that a failed query leaves the output untouched.
  KestGeometry::Vec3 out(-1, -1, -1);
  EXPECT_FALSE(engine->nodePosition(0, out));  // no nodes before a pre-computation
  EXPECT_EQ(out, KestGeometry::Vec3(-1, -1, -1));
}

TEST(ClearanceDebugModules, EveryContextPassResetsAllButTheStatistics) {
  EngineFixture f;
  std::vector<std::string> log;
  ClearanceDebugModules modules(
      std::make_unique<Logged<ClearanceDebugStatistics>>(LoggingModule{&log, "statistics", true}),
      std::make_unique<LoggedView<ClearanceDebugDistanceField>>(LoggingModule{&log, "field", false}),
      std::make_unique<Logged<ClearanceDebugSlotSelection>>(LoggingModule{&log, "slots", false}),
      std::make_unique<LoggedView<ClearanceDebugVoxelization>>(LoggingModule{&log, "voxels", false}));
  ProbeEngine engine(f.mesh, f.scene, f.domain, true,
                     std::make_unique<ClearanceConfigAdapterRevised>(f.nets, f.options),
                     std::make_unique<ClearanceResultsAdapterRevised>(), f.options, f.observer,
                     modules);
  engine.run({clearance(0, 1, 2.0)}, kFactors);
  // The base pass and the one group pass.
  const std::vector<std::string> expected = {"reset field", "reset voxels", "reset field", "reset voxels"};
  EXPECT_EQ(log, expected);
}

TEST(ClearanceRun, FactoryEngineIsBothInterfaces) {
  EngineFixture f;
  ComputationPtr engine = create_clearance(f.mesh, f.scene, f.domain, false, f.nets, f.options,
                                           f.observer, f.debug);
  Clearance* as_clearance = dynamic_cast<Clearance*>(engine.get());
  ASSERT_NE(as_clearance, nullptr);
  // Called directly, compute_all announces the level even without requests, whereas run with an
  // empty list does not.
  as_clearance->compute_all();  // no requests yet: nothing but the level
  EXPECT_EQ(f.observer.starts, std::vector<RecordingObserver::Start>{kClearanceStart0});
  // Deleting through the other interface destroys the whole engine.
  engine.release();
  delete as_clearance;
}

TEST(ClearanceRun, EngineNeedsBothAdapters) {
  EngineFixture f;
  // Leaves out either adapter by moving an empty pointer into the constructor, which has to refuse
  // it.
  auto build = [&](bool with_config, bool with_results) {
    std::unique_ptr<ClearanceConfigAdapter> config;
    if (with_config) config = std::make_unique<ClearanceConfigAdapterRevised>(f.nets, f.options);
    std::unique_ptr<ClearanceResultsAdapter> results;
    if (with_results) results = std::make_unique<ClearanceResultsAdapterRevised>();
    ClearanceImpl engine(f.mesh, f.scene, f.domain, true, std::move(config), std::move(results),
                         f.options, f.observer, f.debug);
  };
  EXPECT_THROW(build(false, true), std::invalid_argument);
  EXPECT_THROW(build(true, false), std::invalid_argument);
  EXPECT_NO_THROW(build(true, true));
}

// Both engines compare hit face ids with combined-mesh faces: a scene over the part meshes
// (global B-rep ids) is refused instead of giving wrong distances; an unbuilt scene passes.
// A scene still being built as the engine starts: the engine waits for it before its first
// use and gives what it gives with the scene built beforehand; it checks the scene's mode once
// the scene is ready, and a failed build fails the run with the build's error. Made while the
// scene is being built, the engine leaves the caller's thread count as it found it.
TEST(ClearanceRun, EngineWaitsForASceneStillBeingBuilt) {
  const std::vector<ComputationRequest> requests = {clearance(0, 1, 2.0), clearance(1, 2, 4.0)};
  const auto engineOf = [](EngineFixture& f) {
    return create_clearance(f.mesh, f.scene, f.domain, true, f.nets, f.options, f.observer, f.debug);
  };
  EngineFixture before;
  // The reference result comes from a scene that is complete before the engine is made.
  before.scene.build(before.mesh, true);
  const ComputationResult expected = engineOf(before)->run(requests, kFactors);
  ASSERT_FALSE(expected.paths.empty());
  {
    EngineFixture f;
    std::promise<void> built;
    f.options.scene_ready = built.get_future().share();
    const int threadsBefore = omp_get_max_threads();
    // 3 is set only to see whether making the engine changes the caller's count; the earlier value
    // is put back right after the check.
    omp_set_num_threads(3);
    ComputationPtr engine = engineOf(f);
    EXPECT_EQ(omp_get_max_threads(), 3);
    omp_set_num_threads(threadsBefore);
    std::future<ComputationResult> run =
        std::async(std::launch::async, [&] { return engine->run(requests, kFactors); });
    // Long enough for the run to reach the scene: without waiting it would run without one.
    std::this_thread::sleep_for(std::chrono::milliseconds(50));
    f.scene.build(f.mesh, true);
    // Signalled only after the build has returned, because from here on the run on the other
    // thread reads the scene.
    built.set_value();
    EXPECT_TRUE(run.get().paths == expected.paths);
  }
  {
    EngineFixture f;
    std::promise<void> built;
    f.options.scene_ready = built.get_future().share();
    // The build has already failed when the engine is made. Making it still succeeds, and the
    // error comes out of run.
    built.set_exception(std::make_exception_ptr(std::runtime_error("no scene")));
    ComputationPtr engine = engineOf(f);
    EXPECT_THROW(engine->run(requests, kFactors), std::runtime_error);
  }
  {
    EngineFixture f;
    std::promise<void> built;
    f.options.scene_ready = built.get_future().share();
    ComputationPtr engine;
    // The scene's mode cannot be judged yet, so making the engine must not throw. The refusal
    // comes from run, once the scene turns out to be built over the part meshes.
    ASSERT_NO_THROW(engine = engineOf(f));
    f.scene.build(f.mesh, false);
    built.set_value();
    EXPECT_THROW(engine->run(requests, kFactors), std::invalid_argument);
  }
}

// A caller may hand the engine another thread count while it runs (here when the first
// source's paths are handed in): the next stage takes it, a count below 1 is passed over, and
// the paths are those of a run on one thread throughout.
TEST(ClearanceRun, TakesAThreadCountHandedOverWhileItRuns) {
  const int threadsBefore = omp_get_max_threads();
  const std::vector<ComputationRequest> requests = {clearance(0, 1, 2.0), clearance(0, 2, 3.0),
                                                    clearance(1, 2, 4.0)};
  // Makes one run on a fresh fixture and notes the thread count at each hand-in in seen. A null
  // count gives the plain run, without any handover.
  const auto run = [&](std::shared_ptr<std::atomic<int>> count, int handed, std::vector<int>& seen) {
    EngineFixture f;
    f.scene.build(f.mesh, true);
    f.options.thread_count = count;
    auto results = std::make_unique<WatchedResults>([&] {
      seen.push_back(omp_get_max_threads());
      // The count is noted before this check, so a size of 1 means the first hand-in; the new
      // value can only take effect in a later stage.
      if (count && seen.size() == 1) count->store(handed);
    });
    ClearanceImpl engine(f.mesh, f.scene, f.domain, true,
                         std::make_unique<ClearanceConfigAdapterRevised>(f.nets, f.options), std::move(results),
                         f.options, f.observer, f.debug);
    // The caller's own count is always 1, so a first entry equal to the start value shows that the
    // engine took it from options.thread_count.
    omp_set_num_threads(1);
    return engine.run(requests, kFactors);
  };
  std::vector<int> plain;
  const ComputationResult one = run(nullptr, 0, plain);
  ASSERT_FALSE(one.paths.empty());
  ASSERT_GE(plain.size(), 3u);  // both sources in the base pass, and the group pass
  const struct {
    int start, handed, last;
  } cases[] = {{1, 4, 4}, {1, 3, 3}, {3, 1, 1}, {2, 0, 2}, {2, -2, 2}};
  for (const auto& c : cases) {
    SCOPED_TRACE(testing::Message() << c.start << " then " << c.handed);
    std::vector<int> seen;
    const ComputationResult handed = run(std::make_shared<std::atomic<int>>(c.start), c.handed, seen);
    EXPECT_TRUE(handed.paths == one.paths);
    EXPECT_EQ(handed.requests, one.requests);
    ASSERT_EQ(seen.size(), plain.size());
    EXPECT_EQ(seen.front(), c.start);
    EXPECT_EQ(seen.back(), c.last);
  }
  // The runs changed this thread's OpenMP setting, which would otherwise carry over into the tests
  // that follow.
  omp_set_num_threads(threadsBefore);
}

TEST(ClearanceRun, EnginesRefuseASceneOverThePartMeshes) {
  EngineFixture f;
  const auto make_clearance = [&] {
    create_clearance(f.mesh, f.scene, f.domain, true, f.nets, f.options, f.observer, f.debug);
  };
  const auto make_creepage = [&] {
    create_creepage(f.mesh, f.scene, f.domain, nullptr, f.nets, CreepageOptions{}, f.observer,
                    nullptr, FactorClasses{});
  };
  EXPECT_NO_THROW(make_clearance());
  EXPECT_NO_THROW(make_creepage());
  // With no build to wait for, the mode is already known and both factories refuse the scene at
  // once. Rebuilding the same scene over the combined mesh makes it acceptable again, so only its
  // present state counts.
  f.scene.build(f.mesh, false);
  ASSERT_FALSE(f.scene.uses_compact_mesh());
  EXPECT_THROW(make_clearance(), std::invalid_argument);
  EXPECT_THROW(make_creepage(), std::invalid_argument);
  f.scene.build(f.mesh, true);
  ASSERT_TRUE(f.scene.uses_compact_mesh());
  EXPECT_NO_THROW(make_clearance());
  EXPECT_NO_THROW(make_creepage());
}
