/*
 * Keeps the single workflow object and derives the step from the session on request, so no stored
 * step can go stale. Callers go through workflow_state() and must expect null outside create and
 * destroy.
 */
#include "QuorlitexGUI/src/Standalone/GUI/common/WorkflowState.h"

#include <memory>

#include "QuorlitexCore/src/Meta/ConductiveElementData.h"
#include "QuorlitexCore/src/Session/ActiveSession.h"
#include "QuorlitexCore/src/Session/Session.h"

namespace quorlitex {

namespace {
std::unique_ptr<WorkflowState>& instance() {
  static std::unique_ptr<WorkflowState> state;
  return state;
}
}  // namespace

WorkflowState* workflow_state() { return instance().get(); }

void WorkflowState::create(QuorlitexCore::ActiveSession& session) {
  // The old object goes before the new one is built, so two never exist together.
  instance().reset();
  instance().reset(new WorkflowState(session));
  instance()->reset(false, true);
}

void WorkflowState::destroy() { instance().reset(); }

int WorkflowState::step_of(const QuorlitexCore::Session& s) {
  const int mesh_state = s.m_model.current_state();
  if (mesh_state < 2) return -1;
  if (mesh_state == 2) return 2;
  // From here the mesh state is above 2.
  if (!s.current_domain().has_valid_nets()) return 3;
  const auto& domain = s.m_session_view.get_selected_domain();
  const auto& config = s.m_session_view.get_selected_config();
  // Without a selected domain and configuration there is nothing to look results up by, so step 5
  // is out of reach.
  if (!domain || !config) return 4;
  return s.find_computation_results({*domain, *config}) ? 5 : 4;
}

int WorkflowState::current_step() const { return step_of(session.read()); }

void WorkflowState::reset(bool reset_model, bool use_single_domain) {
  auto handle = session.write();
  if (reset_model) handle->reset_model();
  handle->set_use_single_domain(use_single_domain);
  handle->set_conductive_element_data({});
}

}  // namespace quorlitex
