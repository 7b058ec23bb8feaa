#include "QuorlitexCore/src/Computation/ComputationController.h"

#include <omp.h>

#include <algorithm>
#include <chrono>
#include <condition_variable>
#include <exception>
#include <future>
#include <mutex>
#include <stdexcept>
#include <utility>

#include "QuorlitexCore/src/Computation/CreepageDistanceFactors.h"
#include "QuorlitexCore/src/Computation/DiscardEcadPaths.h"
#include "QuorlitexCore/src/Results/PathClassification.h"
#include "QuorlitexCore/src/Results/PathStore.h"
#include "QuorlitexCore/src/Session/OptionValues.h"
#include "electrics/src/Clearance/HandedPaths.h"
#include "electrics/src/Configurations/Config.h"
#include "electrics/src/Creepage/Engine/CreepageImpl.h"
#include "electrics/src/Materials/MaterialCodes.h"
#include "foundation/logging/Logger.h"
#include "foundation/progress/ProgressObserver.h"
#include "foundation/progress/TimeUtils.h"
#include "foundation/threads/HelperThreads.h"

namespace QuorlitexCore {

namespace {

const wchar_t* const kChannel = L"Computation";
constexpr KestElectrics::DistanceFactors kUnitFactors{1.0, 1.0, 1.0, 1.0, 1.0, 1.0};

std::uint32_t capped_thread_count(std::uint32_t c, int processors) {
  const auto p = static_cast<std::uint32_t>(std::max(processors, 1));
  return p < c ? p : std::max<std::uint32_t>(c, 1);
}

std::int64_t elapsed_ms(std::chrono::steady_clock::time_point since) {
  return std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::steady_clock::now() -
                                                               since)
      .count();
}

void log_info(const std::wstring& message) { KestUtil::get_logger()->log_info(kChannel, message); }

// An engine together with the inert diagnostics it reports to; the engine goes first.
class EngineWithModules final : public KestElectrics::Computation {
 public:
  EngineWithModules(
      std::unique_ptr<KestElectrics::ClearanceDebugModules> modules,
      const std::function<KestElectrics::ComputationPtr(KestElectrics::ClearanceDebugModules&)>&
          create)
      : m_modules(std::move(modules)), m_engine(create(*m_modules)) {}
  KestElectrics::ComputationResult run(const std::vector<PairRequest>& requests,
                                       const KestElectrics::DistanceFactors& factors) override {
    return m_engine->run(requests, factors);
  }

 private:
  std::unique_ptr<KestElectrics::ClearanceDebugModules> m_modules;
  KestElectrics::ComputationPtr m_engine;
};

class ProductEngineFactory final : public ComputationEngineFactory {
 public:
  KestElectrics::ComputationPtr create_clearance(
      const Session& session, const KestElectrics::ClearanceOptions& options,
      KestUtil::ProgressObserver& observer, KestElectrics::ClearanceDebugModules* debug) override {
    const KestElectrics::Domain& domain = session.current_domain();
    const auto create = [&](KestElectrics::ClearanceDebugModules& modules) {
      return KestElectrics::create_clearance(
          session.m_model, session.m_ray_scene, domain, session.get_current_domain_index() == 0,
          domain.electric_nets_const(), options, observer, modules);
    };
    if (debug != nullptr) return create(*debug);
    return KestElectrics::ComputationPtr(
        new EngineWithModules(std::make_unique<KestElectrics::ClearanceDebugModules>(), create));
  }

  KestElectrics::ComputationPtr create_creepage(
      const Session& session, std::unique_ptr<KestElectrics::GalopPathFilter> filter,
      const KestElectrics::CreepageOptions& options, KestUtil::ProgressObserver& observer,
      const KestElectrics::FactorClasses& classes) override {
    const KestElectrics::Domain& domain = session.current_domain();
    return KestElectrics::create_creepage(session.m_model, session.m_ray_scene, domain,
                                          std::move(filter), domain.electric_nets_const(), options,
                                          observer, nullptr, classes);
  }
};

// Between the clearance thread and the calling thread: the clearance result is handed over
// before its engine is freed, and the calling thread then says whether the clearance thread
// puts the scene back (both engines gone) while it stores the results.
class ClearanceHandOver {
 public:
  void hand_over() {
    {
      const std::lock_guard<std::mutex> lock(m_mutex);
      m_handed_over = true;
    }
    m_changed.notify_all();
  }
  void wait_for_result() {
    std::unique_lock<std::mutex> lock(m_mutex);
    m_changed.wait(lock, [this] { return m_handed_over; });
  }
  bool handed_over() {
    const std::lock_guard<std::mutex> lock(m_mutex);
    return m_handed_over;
  }
  // The first word counts.
  void decide_scene(bool clearance_thread_restores) {
    {
      const std::lock_guard<std::mutex> lock(m_mutex);
      if (m_decided) return;
      m_decided = true;
      m_restores = clearance_thread_restores;
    }
    m_changed.notify_all();
  }
  bool wait_for_scene_decision() {
    std::unique_lock<std::mutex> lock(m_mutex);
    m_changed.wait(lock, [this] { return m_decided; });
    return m_restores;
  }

 private:
  std::mutex m_mutex;
  std::condition_variable m_changed;
  bool m_handed_over = false;
  bool m_decided = false;
  bool m_restores = false;
};

// Waits for the clearance run on every way out, so that it never outlives the scene or the
// session.
class RunJoiner {
 public:
  explicit RunJoiner(std::future<void>& done) : m_done(done) {}
  RunJoiner(const RunJoiner&) = delete;
  RunJoiner& operator=(const RunJoiner&) = delete;
  ~RunJoiner() { join_quietly(); }
  void join_quietly() noexcept {
    try {
      if (m_done.valid()) m_done.wait();
    } catch (...) {
    }
  }

 private:
  std::future<void>& m_done;
};

// While the clearance run goes on, the calling thread makes the classifier of the selection's
// configuration for the results with `count` OpenMP threads. A classifier that cannot be
// made is left out: storing makes it again and meets the failure there.
void prepare_classifier(PreparedClassifier& classifier, const Session& session, int count) noexcept {
  const int threads = omp_get_max_threads();
  omp_set_num_threads(count);
  try {
    classifier.prepare(session, session.m_session_view.get_config_selection());
  } catch (...) {
    classifier = PreparedClassifier{};
  }
  omp_set_num_threads(threads);
}

}  // namespace

std::uint32_t omp_threads_while_both_run(std::uint32_t configured, int processors) {
  return capped_thread_count(configured - 1u, processors);
}

std::uint32_t omp_threads_after_run(std::uint32_t configured, int processors) {
  return capped_thread_count(configured, processors);
}

int classifier_threads(bool clearance_running, int processors, int clearance_threads) {
  return clearance_running ? 1 : std::max(1, processors - clearance_threads);
}

bool is_board_only(const KestGeometry::KestMesh& mesh) {
  const bool has_board = std::any_of(
      mesh.m_parts.begin(), mesh.m_parts.end(),
      [](const KestGeometry::KestPart& p) { return p.type == KestGeometry::KestPartType::Ecad7; });
  return has_board && mesh.m_assemblies.size() == 1;
}

std::unique_ptr<ComputationEngineFactory> make_engine_factory() {
  return std::make_unique<ProductEngineFactory>();
}

ComputationSettings computation_settings(const Option::OptionValues& values) {
  return ComputationSettings{values.PerformanceCores, values.ClearanceError, values.CreepageError, false};
}

ComputationController::ComputationController()
    : options_slot([this](const ComputationSettings& settings) { apply_options(settings); },
                   kSlotOrder),
      option_values_slot(
          [this](const Option::OptionValues& values) { apply_options(computation_settings(values)); },
          kSlotOrder),
      similarity_slot(
          [this](Session& session, std::uint64_t level) { mark_similar_paths(session, level); },
          kSlotOrder) {
  auto_save_signal.order = kSlotOrder;
}

ComputationController::~ComputationController() = default;

ComputationControllerImpl::ComputationControllerImpl(
    std::unique_ptr<ComputationEngineFactory> engines)
    : m_engines(std::move(engines)) {}

ComputationControllerImpl::~ComputationControllerImpl() = default;

ComputationTaskResult ComputationControllerImpl::run_clearance_task(
    const Session& session, KestUtil::ProgressObserver& observer, const ComputationRequest& request,
    KestElectrics::ClearanceDebugModules* debug, KestElectrics::ComputationPtr& engine,
    std::shared_future<void> scene_ready, std::shared_ptr<const std::atomic<int>> threads,
    std::shared_ptr<KestElectrics::HandedPaths> handed) {
  KestElectrics::ClearanceOptions options;
  options.sampling_distance = clearance_error;
  options.collect_secondary = !computation_flag;
  options.ecad_contexts = true;
  options.scene_ready = std::move(scene_ready);
  options.thread_count = std::move(threads);
  options.handed_paths = std::move(handed);
  engine = m_engines->create_clearance(session, options, observer, debug);
  log_info(L" Start clearance computation...");
  const auto t0 = std::chrono::steady_clock::now();
  KestElectrics::ComputationResult run = engine->run(request.clearance_requests, kUnitFactors);
  log_info(L"Computed clearance in " + KestUtil::format_duration_wide(elapsed_ms(t0)));
  return {request.key, std::move(run.requests), std::move(run.paths)};
}

ComputationTaskResult ComputationControllerImpl::run_creepage_task(
    const Session& session, KestUtil::ProgressObserver& observer,
    const ComputationRequest& request) {
  auto filter = std::make_unique<DiscardEcadPaths>(session);
  const KestElectrics::FactorClasses classes =
      KestElectrics::compute_material_codes(session.m_model);
  KestElectrics::CreepageOptions options;
  options.board_mode = is_board_only(session.m_model);
  options.creepage_error = creepage_error;
  KestElectrics::ComputationPtr engine =
      m_engines->create_creepage(session, std::move(filter), options, observer, classes);
  log_info(L" Start creepage computation...");
  const auto t0 = std::chrono::steady_clock::now();
  const std::vector<PairRequest> requests = request.creepage_requests;
  KestElectrics::ComputationResult first = engine->run(requests, kUnitFactors);

  WorkflowSelection selection;
  selection.domain = request.key.domain;
  selection.config = request.key.config;
  selection.net_group_mode = NetGroupMode::AsDefined;
  const ResolvedSelection resolved = session.resolve_selection(selection);
  if (resolved.config == nullptr)
    throw std::runtime_error("the requested configuration does not exist");
  const CreepageDistanceFactors factors =
      compute_creepage_distance_factors(resolved.config->contexts(), requests);
  if (factors.rerun) {
    KestElectrics::ComputationResult second = engine->run(requests, factors.factors);
    first.paths.insert(first.paths.end(), std::make_move_iterator(second.paths.begin()),
                       std::make_move_iterator(second.paths.end()));
  }
  log_info(L"Computed creepage in " + KestUtil::format_duration_wide(elapsed_ms(t0)));
  return {request.key, std::move(first.requests), std::move(first.paths)};
}

void ComputationControllerImpl::compute(Session& session, KestUtil::ProgressObserver& observer,
                                        const KestElectrics::ClearanceDebugModules* debug,
                                        const ComputationRequest& request) {
  const KestUtil::ScopeGuard auto_save = auto_save_signal.emit(static_cast<IO::AutoSaveType>(3));

  // The engines take face ids for combined-mesh faces: a scene over the part meshes (built
  // after every import) is set aside and one over the combined mesh is built for the run. The
  // run changes no part, so the scene set aside is the one a rebuild after it would make.
  // The last stored run's scene is kept instead of a rebuild when the mesh still gives the
  // same triangles. The clearance run starts meanwhile: its first stages do without the scene.
  const bool scene_was_valid = session.m_ray_scene.is_valid();
  KestElectrics::MeshRayScene set_aside;
  std::promise<void> scene_built;
  std::shared_future<void> scene_ready;
  if (!scene_was_valid) {
    session.m_ray_scene.swap(set_aside);
    session.m_ray_scene.swap(session.m_computation_scene);
    scene_ready = scene_built.get_future().share();
  }
  const int processors = omp_get_num_procs();
  // The scene as it was: over the part meshes again, or none when none was built; the run's
  // scene is kept for the next run after a stored one, released otherwise. Only the first
  // call puts it back.
  bool scene_restored = scene_was_valid;
  const auto restore_scene = [&](bool keep_run_scene) noexcept {
    if (scene_restored) return;
    scene_restored = true;
    session.m_ray_scene.swap(set_aside);
    if (keep_run_scene) session.m_computation_scene.swap(set_aside);
    set_aside.release();
  };
  const auto restore_threads = [&]() noexcept {
    omp_set_num_threads(static_cast<int>(omp_threads_after_run(thread_count, processors)));
  };
  // The configured count back and the scene as it was, on every way out.
  KestUtil::ScopeGuard restore([&]() noexcept {
    restore_threads();
    restore_scene(false);
  });

  const bool both = !request.clearance_requests.empty() && !request.creepage_requests.empty();
  if (both)
    omp_set_num_threads(static_cast<int>(omp_threads_while_both_run(thread_count, processors)));
  // libgomp keeps the count per thread: the clearance thread takes over the caller's.
  const int clearance_threads = omp_get_max_threads();
  // Once the creepage run is over, the clearance run takes the processors it leaves (the
  // afterwards count).
  const auto clearance_thread_count = std::make_shared<std::atomic<int>>(clearance_threads);

  // The modules belong to the view, which hands them to the engine for this run.
  auto* modules = const_cast<KestElectrics::ClearanceDebugModules*>(debug);
  ComputationTaskResult clearance;
  std::exception_ptr clearance_failure;
  ClearanceHandOver hand_over;
  // Copies of the clearance paths as the run hands them in: this thread classifies them
  // meanwhile, once its own work is done.
  const auto handed = std::make_shared<KestElectrics::HandedPaths>();
  // The clearance run has a thread of its own, one of the program's helpers: a helper keeps
  // its OpenMP team and its heap from one run to the next, where a new thread would start
  // both afresh. The helper's own thread count is restored after the run.
  std::future<void> clearance_done = KestUtil::run_on_helper([&] {
    const int helper_threads = omp_get_max_threads();
    {
      KestElectrics::ComputationPtr engine;
      try {
        omp_set_num_threads(clearance_threads);
        clearance = run_clearance_task(session, observer, request, modules, engine, scene_ready,
                                       clearance_thread_count, handed);
      } catch (...) {
        clearance_failure = std::current_exception();
      }
      handed->close();
      hand_over.hand_over();
    }  // the engine is freed while the calling thread goes on
    if (hand_over.wait_for_scene_decision()) restore_scene(true);
    omp_set_num_threads(helper_threads);
  });
  RunJoiner joiner(clearance_done);
  // A way out that has not decided leaves the scene to the calling thread.
  const KestUtil::ScopeGuard undecided([&]() noexcept { hand_over.decide_scene(false); });
  if (!scene_was_valid) {
    // A failed build fails the clearance run at its first use of the scene; the way out waits
    // for the run and puts the scene set aside back.
    try {
      session.m_ray_scene.build_unless_same(session.m_model);
    } catch (...) {
      scene_built.set_exception(std::current_exception());
      throw;
    }
    scene_built.set_value();
  }

  ComputationTaskResult creepage;
  PreparedClassifier classifier;
  try {
    creepage = run_creepage_task(session, observer, request);
    if (both) {
      clearance_thread_count->store(static_cast<int>(omp_threads_after_run(thread_count, processors)),
                                    std::memory_order_relaxed);
    }
    prepare_classifier(classifier, session,
                       classifier_threads(!hand_over.handed_over(), processors, clearance_thread_count->load()));
    // A run over before this thread comes here (a longer creepage run) leaves its paths to the
    // store, which classifies them side by side.
    std::vector<KestElectrics::HandedBatch> batches;
    if (classifier.prepared() && !handed->closed()) {
      while (handed->take(batches)) classifier.classify_ahead(std::move(batches));
    }
    handed->stop_reading();
    hand_over.wait_for_result();
    if (clearance_failure) std::rethrow_exception(clearance_failure);
    if (!observer.cancel_state().is_cancelled()) observer.finish(KestUtil::FinishState::Ok);
  } catch (...) {
    handed->stop_reading();
    hand_over.wait_for_result();
    observer.finish(KestUtil::FinishState::Failed);
  }

  const std::optional<KestUtil::FinishState> state = observer.finish_state();
  const bool storing = state && *state == KestUtil::FinishState::Ok;
  restore.dismiss();
  restore_threads();
  if (storing && !scene_was_valid) {
    // Both engines are done with the scene: the clearance thread puts it back once its
    // engine is freed, while the results are stored here; the joiner waits for both.
    hand_over.decide_scene(true);
  } else {
    hand_over.decide_scene(false);
    joiner.join_quietly();
    restore_scene(false);
  }
  if (!storing) return;
  const WorkflowSelection selection = session.m_session_view.get_config_selection();
  const PathAnalysis classify = [&classifier](const Session& s, const ResolvedSelection& resolved,
                                              std::vector<PathResult>& paths) {
    classifier.classify(paths, s, resolved);
  };
  store_computation_results(session, selection, clearance.computed, std::move(clearance.paths),
                            creepage.computed, std::move(creepage.paths), classify);
  const DomainConfigKey key{selection.domain.value(), selection.config.value()};
  if (!session.m_path_filter_states.contains(key)) session.m_path_filter_states[key].emplace_back();
}

void ComputationControllerImpl::remove_current_results(Session& session) {
  QuorlitexCore::remove_current_results(session);
}

void ComputationControllerImpl::remove_current_domain_results(Session& session) {
  QuorlitexCore::remove_current_domain_results(session);
}

void ComputationControllerImpl::remove_all_results(Session& session) {
  QuorlitexCore::remove_all_results(session);
}

void ComputationControllerImpl::apply_options(const ComputationSettings& settings) {
  thread_count = settings.performance_cores == 0 ? 1 : settings.performance_cores;
  clearance_error = settings.clearance_error;
  creepage_error = settings.creepage_error;
  computation_flag = settings.computation_flag;
}

void ComputationControllerImpl::mark_similar_paths(Session& session, std::uint64_t level) {
  mark_similar_paths_of_selection(session, level);
}

std::unique_ptr<ComputationController> make_computation_controller() {
  return std::make_unique<ComputationControllerImpl>();
}

}  // namespace QuorlitexCore
