#pragma once
// The computation controller: runs the computations of the selected domain and
// configuration, keeps the computation settings and removes or marks stored results.

#include <cstdint>
#include <limits>
#include <memory>

#include "QuorlitexCore/src/Computation/ComputationRequest.h"
#include "foundation/events/ScopeGuard.h"
#include "foundation/events/Signal.h"

namespace KestElectrics {
class ClearanceDebugModules;
}
namespace KestUtil {
class ProgressObserver;
}

namespace QuorlitexCore {

namespace IO {
enum class AutoSaveType : int;
}

// The option values the controller takes over.
struct ComputationSettings {
  std::uint32_t performance_cores = std::numeric_limits<std::uint32_t>::max();  // "PerformanceCores"
  double clearance_error = std::numeric_limits<double>::max();                  // "ClearanceError"
  double creepage_error = std::numeric_limits<double>::max();                   // "CreepageError"
  bool computation_flag = false;  // not stored in the settings
};

class ComputationController {
 public:
  using AutoSaveSignal = KestEventSystem::Signal<KestUtil::ScopeGuard(IO::AutoSaveType)>;
  static constexpr std::uint64_t kSlotOrder = std::uint64_t(-1);

  ComputationController();
  ComputationController(const ComputationController&) = delete;
  ComputationController& operator=(const ComputationController&) = delete;
  virtual ~ComputationController();

  virtual void compute(Session& session, KestUtil::ProgressObserver& observer,
                       const KestElectrics::ClearanceDebugModules* debug, const ComputationRequest& request) = 0;
  virtual void remove_current_results(Session& session) = 0;
  virtual void remove_current_domain_results(Session& session) = 0;
  virtual void remove_all_results(Session& session) = 0;
  virtual void apply_options(const ComputationSettings& settings) = 0;
  virtual void mark_similar_paths(Session& session, std::uint64_t level) = 0;

  KestEventSystem::Slot<void(const ComputationSettings&)> options_slot;
  KestEventSystem::Slot<void(Session&, std::uint64_t)> similarity_slot;
  AutoSaveSignal auto_save_signal;
};

class ComputationControllerImpl final : public ComputationController {
 public:
  // Until the engines are wired, compute requests the auto-save and then finishes the
  // observer as failed: nothing is computed or stored.
  void compute(Session& session, KestUtil::ProgressObserver& observer,
               const KestElectrics::ClearanceDebugModules* debug, const ComputationRequest& request) override;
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
};

std::unique_ptr<ComputationController> make_computation_controller();

}  // namespace QuorlitexCore
