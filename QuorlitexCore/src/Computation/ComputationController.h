#pragma once
// The computation controller: runs the computations of the selected domain and
// configuration, keeps the computation settings and removes or marks stored results.

#include <atomic>
#include <cstdint>
#include <future>
#include <limits>
#include <memory>
#include <vector>

#include "QuorlitexCore/src/Computation/ComputationRequest.h"
#include "foundation/events/ScopeGuard.h"
#include "foundation/events/Signal.h"

namespace KestElectrics {
class ClearanceDebugModules;
class GalopPathFilter;
class HandedPaths;
struct CreepageOptions;
struct FactorClasses;
}  // namespace KestElectrics
namespace KestUtil {
class ProgressObserver;
}

namespace QuorlitexCore {

namespace IO {
enum class AutoSaveType : int;
}
namespace Option {
struct OptionValues;
}

// The option values the controller takes over.
struct ComputationSettings {
  std::uint32_t performance_cores =
      std::numeric_limits<std::uint32_t>::max();                // "PerformanceCores"
  double clearance_error = std::numeric_limits<double>::max();  // "ClearanceError"
  double creepage_error = std::numeric_limits<double>::max();   // "CreepageError"
  bool computation_flag = false;                                // not stored in the settings
};

// What one engine run hands back: the request's key, the pairs computed and the paths.
struct ComputationTaskResult {
  DomainConfigKey key;
  std::vector<PairRequest> computed;
  std::vector<KestElectrics::ContextPath> paths;
};

// The computation settings among the user's option values; the computation flag is not one
// of them and stays false.
ComputationSettings computation_settings(const Option::OptionValues& values);

// OpenMP thread counts from the configured "PerformanceCores" (all bits set: not configured)
// and the processor count: while both engines have pairs one thread fewer than configured,
// afterwards the configured count, each capped at the processor count and at least 1.
std::uint32_t omp_threads_while_both_run(std::uint32_t configured, int processors);
std::uint32_t omp_threads_after_run(std::uint32_t configured, int processors);
// The OpenMP count for the results' classifier, made on the calling thread beside the
// clearance run: one while the run goes on, since a team of the classifier's would take
// processors from the run's team; once it is over, the processors its threads leave, at
// least 1.
int classifier_threads(bool clearance_running, int processors, int clearance_threads);

// Whether the creepage engine runs in board mode: a board part (kind 7) in a mesh of exactly
// one assembly.
bool is_board_only(const KestGeometry::KestMesh& mesh);

// Builds the engines of one computation; tests substitute their own.
class ComputationEngineFactory {
 public:
  virtual ~ComputationEngineFactory() = default;
  // `debug` may be null.
  virtual KestElectrics::ComputationPtr create_clearance(
      const Session& session, const KestElectrics::ClearanceOptions& options,
      KestUtil::ProgressObserver& observer, KestElectrics::ClearanceDebugModules* debug) = 0;
  virtual KestElectrics::ComputationPtr create_creepage(
      const Session& session, std::unique_ptr<KestElectrics::GalopPathFilter> filter,
      const KestElectrics::CreepageOptions& options, KestUtil::ProgressObserver& observer,
      const KestElectrics::FactorClasses& classes) = 0;
};

// The clearance and creepage engines of the session's current domain.
std::unique_ptr<ComputationEngineFactory> make_engine_factory();

class ComputationController {
 public:
  using AutoSaveSignal = KestEventSystem::Signal<KestUtil::ScopeGuard(IO::AutoSaveType)>;
  static constexpr std::uint64_t kSlotOrder = std::uint64_t(-1);

  ComputationController();
  ComputationController(const ComputationController&) = delete;
  ComputationController& operator=(const ComputationController&) = delete;
  virtual ~ComputationController();

  virtual void compute(Session& session, KestUtil::ProgressObserver& observer,
                       const KestElectrics::ClearanceDebugModules* debug,
                       const ComputationRequest& request) = 0;
  virtual void remove_current_results(Session& session) = 0;
  virtual void remove_current_domain_results(Session& session) = 0;
  virtual void remove_all_results(Session& session) = 0;
  virtual void apply_options(const ComputationSettings& settings) = 0;
  virtual void mark_similar_paths(Session& session, std::uint64_t level) = 0;

  KestEventSystem::Slot<void(const ComputationSettings&)> options_slot;
  // The options dialog's applied values: their computation settings, as options_slot.
  KestEventSystem::Slot<void(const Option::OptionValues&)> option_values_slot;
  KestEventSystem::Slot<void(Session&, std::uint64_t)> similarity_slot;
  AutoSaveSignal auto_save_signal;
};

class ComputationControllerImpl final : public ComputationController {
 public:
  explicit ComputationControllerImpl(
      std::unique_ptr<ComputationEngineFactory> engines = make_engine_factory());
  ~ComputationControllerImpl() override;

  // Clearance on a thread of its own, creepage on the calling thread; the observer finishes
  // with Ok and the paths are stored when both ran to the end, with Failed (nothing stored)
  // when either threw, and without a state when cancelled. A scene built for the run is
  // released again, and the clearance run has always ended when compute returns.
  void compute(Session& session, KestUtil::ProgressObserver& observer,
               const KestElectrics::ClearanceDebugModules* debug,
               const ComputationRequest& request) override;
  void remove_current_results(Session& session) override;
  void remove_current_domain_results(Session& session) override;
  void remove_all_results(Session& session) override;
  // A thread count of 0 counts as 1.
  void apply_options(const ComputationSettings& settings) override;
  void mark_similar_paths(Session& session, std::uint64_t level) override;

  std::uint32_t thread_count = std::numeric_limits<std::uint32_t>::max();
  double clearance_error = std::numeric_limits<double>::max();
  double creepage_error = std::numeric_limits<double>::max();
  bool computation_flag = false;

 private:
  // `scene_ready`, when valid, tells when the session's ray scene, still being built, is ready;
  // the engine takes the count `threads` holds before each of its stages and hands copies of
  // its paths to `handed` as it goes.
  ComputationTaskResult run_clearance_task(const Session& session,
                                           KestUtil::ProgressObserver& observer,
                                           const ComputationRequest& request,
                                           KestElectrics::ClearanceDebugModules* debug,
                                           KestElectrics::ComputationPtr& engine,
                                           std::shared_future<void> scene_ready,
                                           std::shared_ptr<const std::atomic<int>> threads,
                                           std::shared_ptr<KestElectrics::HandedPaths> handed);
  ComputationTaskResult run_creepage_task(const Session& session,
                                          KestUtil::ProgressObserver& observer,
                                          const ComputationRequest& request);

  std::unique_ptr<ComputationEngineFactory> m_engines;
};

std::unique_ptr<ComputationController> make_computation_controller();

}  // namespace QuorlitexCore
