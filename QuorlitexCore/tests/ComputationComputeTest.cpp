// The computation controller's run: OpenMP thread counts, engines on two threads, the scene,
// failures and cancellation, the second creepage run and storing.

#include <gtest/gtest.h>
#include <omp.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <functional>
#include <future>
#include <mutex>
#include <stdexcept>
#include <thread>

#include "QuorlitexCore/src/Computation/ComputationController.h"
#include "QuorlitexCore/tests/BoardPathFixture.h"
#include "QuorlitexCore/tests/QuietObserver.h"
#include "QuorlitexCore/tests/WarningRecorder.h"
#include "electrics/src/Creepage/Engine/CreepageConfiguration.h"
#include "electrics/src/Creepage/Engine/CreepageParameters.h"
#include "foundation/threads/HelperThreads.h"

using namespace QuorlitexCore;

namespace {

constexpr double kInf = std::numeric_limits<double>::infinity();

using Observer = QuorlitexCoreTest::QuietObserver;

// What one fake engine saw of each run.
struct RunRecord {
  int threads = 0;
  bool scene_built = false;
  std::thread::id thread;
  KestElectrics::DistanceFactors factors{};
  std::size_t requests = 0;
};

struct EngineScript {
  std::vector<RunRecord> runs;
  std::vector<KestElectrics::ContextPath> paths;
  std::function<void(KestUtil::ProgressObserver&)> during_run;  // may throw or cancel
  std::function<void()> on_destroy;
  std::vector<std::thread::id> destroyed_on;
};

class FakeEngine final : public KestElectrics::Computation {
 public:
  // `scene_ready`, when valid, tells when the scene being built may be looked at.
  FakeEngine(EngineScript& script, const Session& session, KestUtil::ProgressObserver& observer,
             std::shared_future<void> scene_ready = {})
      : m_script(script), m_session(session), m_observer(observer), m_scene_ready(std::move(scene_ready)) {}
  ~FakeEngine() override {
    if (m_script.on_destroy) m_script.on_destroy();
    m_script.destroyed_on.push_back(std::this_thread::get_id());
  }
  KestElectrics::ComputationResult run(const std::vector<PairRequest>& requests,
                                       const KestElectrics::DistanceFactors& factors) override {
    if (m_scene_ready.valid()) m_scene_ready.get();
    m_script.runs.push_back({omp_get_max_threads(), m_session.m_ray_scene.is_built(),
                             std::this_thread::get_id(), factors, requests.size()});
    if (m_script.during_run) m_script.during_run(m_observer);
    return {m_script.paths, requests};
  }

 private:
  EngineScript& m_script;
  const Session& m_session;
  KestUtil::ProgressObserver& m_observer;
  std::shared_future<void> m_scene_ready;
};

struct FakeEngines final : ComputationEngineFactory {
  EngineScript* clearance = nullptr;
  EngineScript* creepage = nullptr;
  KestElectrics::ClearanceOptions* clearance_options = nullptr;
  KestElectrics::CreepageOptions* creepage_options = nullptr;
  bool* filter_given = nullptr;

  KestElectrics::ComputationPtr create_clearance(const Session& session,
                                                 const KestElectrics::ClearanceOptions& options,
                                                 KestUtil::ProgressObserver& observer,
                                                 KestElectrics::ClearanceDebugModules*) override {
    *clearance_options = options;
    return KestElectrics::ComputationPtr(new FakeEngine(*clearance, session, observer, options.scene_ready));
  }
  KestElectrics::ComputationPtr create_creepage(
      const Session& session, std::unique_ptr<KestElectrics::GalopPathFilter> filter,
      const KestElectrics::CreepageOptions& options, KestUtil::ProgressObserver& observer,
      const KestElectrics::FactorClasses& classes) override {
    *creepage_options = options;
    *filter_given = filter != nullptr && classes.faces.size() == session.m_model.m_faces.size();
    return KestElectrics::ComputationPtr(new FakeEngine(*creepage, session, observer));
  }
};

// The board-path session with fake engines: clearance and creepage find the path over B's
// top from net 0 to net 1.
struct ComputeFixture : QuorlitexCoreTest::BoardPathFixture {
  EngineScript clearance, creepage;
  KestElectrics::ClearanceOptions clearance_options;
  KestElectrics::CreepageOptions creepage_options;
  bool filter_given = false;
  std::unique_ptr<ComputationControllerImpl> controller;
  int saves = 0, guards_run = 0;

  ComputeFixture() {
    auto engines = std::make_unique<FakeEngines>();
    engines->clearance = &clearance;
    engines->creepage = &creepage;
    engines->clearance_options = &clearance_options;
    engines->creepage_options = &creepage_options;
    engines->filter_given = &filter_given;
    controller = std::make_unique<ComputationControllerImpl>(std::move(engines));
    controller->auto_save_signal.connect([this](IO::AutoSaveType type) {
      saves += static_cast<int>(type);
      return KestUtil::ScopeGuard([this] { ++guards_run; });
    });
    clearance.paths = {path({on_face(b_top, {0, 5, 2}, {10, 5, 2})}, kInf)};
    creepage.paths = {outer_path()};
  }

  ComputationRequest request(bool with_clearance = true, bool with_creepage = true) const {
    ComputationRequest r;
    r.key = {domain->uid(), config->uid()};
    if (with_clearance) r.clearance_requests = {PairRequest{{0, 1}, kInf, 12.0, 0.0, 12.0}};
    if (with_creepage) r.creepage_requests = {PairRequest{{0, 1}, 0.0, 12.0, 0.0, 12.0}};
    return r;
  }
  std::optional<KestUtil::FinishState> compute(const ComputationRequest& r) {
    Observer observer;
    controller->compute(*session, observer, nullptr, r);
    return observer.finish_state();
  }
  const ComputationResults* results() const {
    return session->find_computation_results({domain->uid(), config->uid()});
  }
  std::size_t stored_paths() const { return results() ? results()->paths.size() : 0; }
};

// Keeps the calling thread's OpenMP count across a test.
struct ThreadCountGuard {
  int count = omp_get_max_threads();
  ~ThreadCountGuard() { omp_set_num_threads(count); }
};

}  // namespace

TEST(ComputationThreads, CountsWhileBothRunAndAfterwards) {
  struct Case {
    std::uint32_t configured;
    int processors;
    std::uint32_t while_both, after;
  };
  const Case cases[] = {
      {8, 16, 7, 8}, {1, 4, 1, 1},
      {2, 4, 1, 2},  {0xFFFFFFFFu, 4, 4, 4},  // not configured: the processor count
      {8, 4, 4, 4},                           // capped at the processors
      {0, 4, 4, 1},  // a raw 0 wraps while both run; the controller never keeps 0
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::Message() << c.configured << " on " << c.processors);
    EXPECT_EQ(omp_threads_while_both_run(c.configured, c.processors), c.while_both);
    EXPECT_EQ(omp_threads_after_run(c.configured, c.processors), c.after);
  }
}

TEST(ComputationThreads, ClassifierAloneWhileTheClearanceRuns) {
  struct Case {
    bool running;
    int processors, clearance_threads;
    int expected;
  };
  const Case cases[] = {
      {true, 16, 4, 1},  {true, 16, 1, 1}, {true, 1, 1, 1},  // beside the run: one thread
      {false, 16, 4, 12}, {false, 16, 1, 15},                // afterwards what the run leaves
      {false, 4, 4, 1},   {false, 4, 8, 1},                  // at least one
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::Message() << (c.running ? "running, " : "over, ") << c.clearance_threads << " of "
                                    << c.processors);
    EXPECT_EQ(classifier_threads(c.running, c.processors, c.clearance_threads), c.expected);
  }
}

TEST(ComputationThreads, EnginesSeeTheCountOfTheirPhase) {
  ThreadCountGuard keep;
  const int processors = omp_get_num_procs();
  if (processors < 2) GTEST_SKIP() << "needs two processors";
  // The clearance runs on one of the program's helpers, which gets its own count back.
  const auto helper_count = [] {
    int count = 0;
    KestUtil::run_on_helper([&] { count = omp_get_max_threads(); }).get();
    return count;
  };
  const int helper_before = helper_count();
  ComputeFixture f;
  f.controller->apply_options(ComputationSettings{2, 0.3, 0.2, false});
  omp_set_num_threads(processors);
  ASSERT_EQ(f.compute(f.request()), KestUtil::FinishState::Ok);
  ASSERT_EQ(f.clearance.runs.size(), 1u);
  ASSERT_EQ(f.creepage.runs.size(), 1u);
  EXPECT_EQ(f.clearance.runs[0].threads, 1);
  EXPECT_EQ(f.creepage.runs[0].threads, 1);
  EXPECT_NE(f.clearance.runs[0].thread, std::this_thread::get_id());
  EXPECT_EQ(f.creepage.runs[0].thread, std::this_thread::get_id());
  EXPECT_EQ(omp_get_max_threads(), 2);
  EXPECT_EQ(helper_count(), helper_before);

  // Without clearance pairs the count is not lowered; the clearance thread still runs.
  f.controller->apply_options(ComputationSettings{3, 0.3, 0.2, false});
  ASSERT_EQ(f.compute(f.request(false, true)), KestUtil::FinishState::Ok);
  ASSERT_EQ(f.clearance.runs.size(), 2u);
  EXPECT_EQ(f.clearance.runs[1].requests, 0u);
  EXPECT_EQ(f.clearance.runs[1].threads, std::min(2, processors));
  EXPECT_EQ(f.creepage.runs[1].threads, std::min(2, processors));
  EXPECT_EQ(omp_get_max_threads(), std::min(3, processors));
  EXPECT_EQ(helper_count(), helper_before);

  // Before any options arrive both phases end with the processor count.
  ComputeFixture fresh;
  omp_set_num_threads(1);
  ASSERT_EQ(fresh.compute(fresh.request()), KestUtil::FinishState::Ok);
  EXPECT_EQ(fresh.creepage.runs[0].threads, processors);
  EXPECT_EQ(fresh.clearance.runs[0].threads, processors);
  EXPECT_EQ(omp_get_max_threads(), processors);
}

// While both run the clearance engine is told the count of that phase; once the creepage run
// is over, the count it is told to take before its next stage is the afterwards count. Without
// creepage pairs the count it started with stays.
TEST(ComputationThreads, ClearanceTakesTheProcessorsTheCreepageRunLeaves) {
  ThreadCountGuard keep;
  const int processors = omp_get_num_procs();
  if (processors < 2) GTEST_SKIP() << "needs two processors";
  const struct {
    bool creepage;
    std::uint32_t configured;
  } cases[] = {{true, 2}, {true, 3}, {false, 2}, {true, 1}, {true, 0xFFFFFFFFu}};
  for (const auto& c : cases) {
    SCOPED_TRACE(testing::Message() << c.configured << (c.creepage ? " with" : " without") << " creepage");
    ComputeFixture f;
    f.controller->apply_options(ComputationSettings{c.configured, 0.3, 0.2, false});
    omp_set_num_threads(processors);
    // The creepage run waits until the clearance run has read its first count.
    std::promise<void> read;
    std::shared_future<void> first_read = read.get_future().share();
    f.creepage.during_run = [&](KestUtil::ProgressObserver&) {
      ASSERT_EQ(first_read.wait_for(std::chrono::seconds(20)), std::future_status::ready);
    };
    std::promise<void> creepage_over;
    std::shared_future<void> over = creepage_over.get_future().share();
    f.creepage.on_destroy = [&] { creepage_over.set_value(); };
    const int after = c.creepage ? int(omp_threads_after_run(c.configured, processors)) : processors;
    std::vector<int> told;
    f.clearance.during_run = [&](KestUtil::ProgressObserver&) {
      const std::shared_ptr<const std::atomic<int>> count = f.clearance_options.thread_count;
      ASSERT_TRUE(count);
      told.push_back(count->load());
      read.set_value();
      if (!c.creepage) return;
      // The creepage engine is freed once its run is over; the count follows soon after.
      ASSERT_EQ(over.wait_for(std::chrono::seconds(20)), std::future_status::ready);
      for (int i = 0; i < 2000 && count->load() != after; ++i) std::this_thread::sleep_for(std::chrono::milliseconds(1));
      told.push_back(count->load());
    };
    ASSERT_EQ(f.compute(f.request(true, c.creepage)), KestUtil::FinishState::Ok);
    const int first = c.creepage ? int(omp_threads_while_both_run(c.configured, processors)) : processors;
    ASSERT_EQ(told.size(), c.creepage ? 2u : 1u);
    EXPECT_EQ(told[0], first);
    EXPECT_EQ(f.clearance.runs.at(0).threads, first);
    EXPECT_EQ(told.back(), c.creepage ? after : first);
  }
}

TEST(ComputationCompute, StoresBothEnginesPathsAndOneDefaultFilter) {
  ComputeFixture f;
  f.controller->apply_options(ComputationSettings{2, 0.3, 0.2, true});
  ASSERT_FALSE(f.session->m_ray_scene.is_built());
  {
    QuorlitexCoreTest::WarningRecorder log(L"Computation", KestUtil::Logger::Info);
    EXPECT_EQ(f.compute(f.request()), KestUtil::FinishState::Ok);
    const auto logged = [&](const std::wstring& text) {
      return std::any_of(log.warnings.begin(), log.warnings.end(), [&](const std::wstring& line) {
        return line.find(text) != std::wstring::npos;
      });
    };
    for (const wchar_t* text : {L" Start clearance computation...", L"Computed clearance in ",
                                L" Start creepage computation...", L"Computed creepage in "})
      EXPECT_TRUE(logged(text)) << text;
  }
  EXPECT_EQ(f.saves, 3);  // "Compute"
  EXPECT_EQ(f.guards_run, 1);
  // The scene was built for the run and released after it; the clearance engine, started
  // while it was being built, was told when it was ready.
  EXPECT_TRUE(f.clearance.runs.at(0).scene_built);
  EXPECT_TRUE(f.creepage.runs.at(0).scene_built);
  EXPECT_FALSE(f.session->m_ray_scene.is_built());
  ASSERT_TRUE(f.clearance_options.scene_ready.valid());
  EXPECT_EQ(f.clearance_options.scene_ready.wait_for(std::chrono::seconds(0)), std::future_status::ready);
  // Options reach the engines; board mode needs a kind-7 part.
  EXPECT_EQ(f.clearance_options.sampling_distance, 0.3);
  EXPECT_FALSE(f.clearance_options.collect_secondary);
  EXPECT_EQ(f.creepage_options.creepage_error, 0.2);
  EXPECT_FALSE(f.creepage_options.board_mode);
  EXPECT_TRUE(f.filter_given);
  // One clearance and one creepage path; the rules of this configuration give no second run.
  EXPECT_EQ(f.creepage.runs.size(), 1u);
  ASSERT_EQ(f.stored_paths(), 2u);
  EXPECT_EQ(std::count_if(f.results()->paths.begin(), f.results()->paths.end(),
                          [](const PathResult& p) { return p.path.groove_width == kInf; }),
            1);
  const DomainConfigKey key{f.domain->uid(), f.config->uid()};
  ASSERT_EQ(f.session->m_path_filter_states.at(key).size(), 1u);
  EXPECT_EQ(f.session->m_path_filter_states.at(key)[0].name, L"Default Path Filter");

  // A repeated run keeps a scene that was already there and adds no second filter; the
  // clearance engine has nothing to wait for.
  f.session->m_ray_scene.build(f.session->m_model, true);
  EXPECT_EQ(f.compute(f.request()), KestUtil::FinishState::Ok);
  EXPECT_TRUE(f.session->m_ray_scene.is_built());
  EXPECT_FALSE(f.clearance_options.scene_ready.valid());
  EXPECT_EQ(f.session->m_path_filter_states.at(key).size(), 1u);
  EXPECT_EQ(f.stored_paths(), 2u);  // the same paths again are dropped as duplicates
}

TEST(ComputationCompute, FailureOrCancellationStoresNothing) {
  struct Case {
    const char* what;
    bool clearance_side;  // else creepage
    std::function<void(KestUtil::ProgressObserver&)> during_run;
    std::optional<KestUtil::FinishState> state;
  };
  const auto cancel = [](KestUtil::ProgressObserver& o) { o.cancel_state().set_cancelled(); };
  const Case cases[] = {
      {"clearance throws", true,
       [](KestUtil::ProgressObserver&) { throw std::runtime_error("clearance"); },
       KestUtil::FinishState::Failed},
      {"clearance throws a non-standard exception", true,
       [](KestUtil::ProgressObserver&) { throw 7; }, KestUtil::FinishState::Failed},
      {"creepage throws while clearance runs", false,
       [](KestUtil::ProgressObserver&) { throw std::runtime_error("creepage"); },
       KestUtil::FinishState::Failed},
      {"cancelled", false, cancel, std::nullopt},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    ComputeFixture f;
    f.controller->apply_options(ComputationSettings{4, 0.3, 0.2, false});
    // An earlier result stays.
    ASSERT_EQ(f.compute(f.request()), KestUtil::FinishState::Ok);
    ASSERT_EQ(f.stored_paths(), 2u);
    f.creepage.paths = {f.component_path(), f.outer_path()};
    std::atomic<bool> clearance_done{false};
    if (c.clearance_side) {
      f.clearance.during_run = c.during_run;
    } else {
      f.creepage.during_run = c.during_run;
      // The clearance thread is still busy when the creepage side fails.
      f.clearance.during_run = [&](KestUtil::ProgressObserver&) {
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
        clearance_done = true;
      };
    }
    EXPECT_EQ(f.compute(f.request()), c.state);
    if (!c.clearance_side) EXPECT_TRUE(clearance_done);  // joined before compute returned
    EXPECT_EQ(f.stored_paths(), 2u);
    EXPECT_FALSE(f.session->m_ray_scene.is_built());
    EXPECT_EQ(f.guards_run, 2);
  }
}

// The clearance engine is freed on its own thread after handing over its result, and the scene
// goes back while the results are stored: compute returns only once both are done, whether it
// stores or not, and leaves the scene as it found it.
TEST(ComputationCompute, ClearanceEngineFreedOnItsThreadBeforeComputeReturns) {
  struct Case {
    const char* what;
    bool scene_before;
    bool cancel;
  };
  const Case cases[] = {
      {"no scene, stored", false, false},
      {"scene kept, stored", true, false},
      {"no scene, cancelled", false, true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    ComputeFixture f;
    f.controller->apply_options(ComputationSettings{2, 0.3, 0.2, false});
    if (c.scene_before) f.session->m_ray_scene.build(f.session->m_model, true);
    std::atomic<bool> freed{false};
    f.clearance.on_destroy = [&] {
      // Slow to free: the results are stored meanwhile.
      std::this_thread::sleep_for(std::chrono::milliseconds(30));
      freed = true;
    };
    if (c.cancel) {
      f.creepage.during_run = [](KestUtil::ProgressObserver& o) { o.cancel_state().set_cancelled(); };
    }
    const std::optional<KestUtil::FinishState> state = f.compute(f.request());
    EXPECT_TRUE(freed);
    ASSERT_EQ(f.clearance.runs.size(), 1u);
    ASSERT_EQ(f.clearance.destroyed_on.size(), 1u);
    EXPECT_EQ(f.clearance.destroyed_on[0], f.clearance.runs[0].thread);
    EXPECT_EQ(f.creepage.destroyed_on.at(0), std::this_thread::get_id());
    EXPECT_EQ(f.session->m_ray_scene.is_built(), c.scene_before);
    if (c.cancel) {
      EXPECT_EQ(state, std::nullopt);
      EXPECT_EQ(f.stored_paths(), 0u);
    } else {
      EXPECT_EQ(state, KestUtil::FinishState::Ok);
      EXPECT_EQ(f.stored_paths(), 2u);
    }
    EXPECT_EQ(f.guards_run, 1);
  }
}

TEST(ComputationCompute, SecondCreepageRunWithTheDistanceFactors) {
  ComputeFixture f;
  // Base context: only group I at 2.5; the board context: inner 0.5, outer 1.0.
  auto& base = *f.config->find_context(f.standard);
  base.set_cti_classes({KestElectrics::I});
  base.set_value(3, 0, 1, 2.5);
  auto& board = *f.config->find_context(f.board_a);
  board.set_value(7, 0, 1, 0.5);
  board.set_value(8, 0, 1, 1.0);
  f.creepage.paths = {f.outer_path()};
  ASSERT_EQ(f.compute(f.request()), KestUtil::FinishState::Ok);
  ASSERT_EQ(f.creepage.runs.size(), 2u);
  EXPECT_EQ(f.creepage.runs[0].factors, (KestElectrics::DistanceFactors{1, 1, 1, 1, 1, 1}));
  EXPECT_EQ(f.creepage.runs[1].factors, (KestElectrics::DistanceFactors{5, 2.5, 1, 1, 1, 1}));
  EXPECT_EQ(f.clearance.runs.at(0).factors, (KestElectrics::DistanceFactors{1, 1, 1, 1, 1, 1}));
}

TEST(ComputationCompute, BoardModeNeedsABoardPartInOneAssembly) {
  KestGeometry::KestMesh mesh(-1);
  EXPECT_FALSE(is_board_only(mesh));
  mesh.m_parts.resize(2);
  mesh.m_parts[1].type = KestGeometry::KestPartType::Ecad7;
  EXPECT_FALSE(is_board_only(mesh));  // no assembly
  mesh.m_assemblies.resize(1);
  EXPECT_TRUE(is_board_only(mesh));
  mesh.m_assemblies.resize(2);
  EXPECT_FALSE(is_board_only(mesh));
}

TEST(ComputationCompute, RequestForAMissingConfigurationFails) {
  ComputeFixture f;
  ComputationRequest r = f.request();
  r.key.config = f.config->uid() + 1000;
  EXPECT_EQ(f.compute(r), KestUtil::FinishState::Failed);
  EXPECT_EQ(f.stored_paths(), 0u);
  EXPECT_TRUE(f.session->m_path_filter_states.empty());
}
