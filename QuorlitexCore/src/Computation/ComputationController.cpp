#include "QuorlitexCore/src/Computation/ComputationController.h"

#include "foundation/progress/ProgressObserver.h"

namespace QuorlitexCore {

ComputationController::ComputationController()
    : options_slot([this](const ComputationSettings& settings) { apply_options(settings); }, kSlotOrder),
      similarity_slot([this](Session& session, std::uint64_t level) { mark_similar_paths(session, level); },
                      kSlotOrder) {
  auto_save_signal.order = kSlotOrder;
}

ComputationController::~ComputationController() = default;

void ComputationControllerImpl::compute(Session&, KestUtil::ProgressObserver& observer,
                                        const KestElectrics::ClearanceDebugModules*, const ComputationRequest&) {
  const KestUtil::ScopeGuard guard = auto_save_signal.emit(static_cast<IO::AutoSaveType>(3));
  observer.finish(KestUtil::FinishState::Failed);
}

void ComputationControllerImpl::remove_current_results(Session& session) {
  QuorlitexCore::remove_current_results(session);
}

void ComputationControllerImpl::remove_current_domain_results(Session& session) {
  QuorlitexCore::remove_current_domain_results(session);
}

void ComputationControllerImpl::remove_all_results(Session& session) { QuorlitexCore::remove_all_results(session); }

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
