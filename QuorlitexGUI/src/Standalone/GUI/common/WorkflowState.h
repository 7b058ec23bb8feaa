#pragma once
// The step the session has reached in the preparation workflow, computed from the session
// each time it is asked, and the busy flag of a running long operation. One per process.

namespace QuorlitexCore {
class ActiveSession;
class Session;
}  // namespace QuorlitexCore

namespace quorlitex {

class WorkflowState {
 public:
  // Replaces the process instance by one for `session`, then reset(false, true).
  static void create(QuorlitexCore::ActiveSession& session);
  static void destroy();

  // -1 no prepared model, 2 parts validated, 3 nets not valid, 4 ready to compute,
  // 5 results stored for the selected domain and configuration.
  int current_step() const;
  static int step_of(const QuorlitexCore::Session& session);

  bool is_busy() const { return busy; }
  void set_busy(bool value) { busy = value; }

  // Under one write handle (one notification): the model when asked, the single-domain
  // flag, an empty conductive-element record.
  void reset(bool reset_model, bool use_single_domain);

  WorkflowState(const WorkflowState&) = delete;
  WorkflowState& operator=(const WorkflowState&) = delete;

 private:
  explicit WorkflowState(QuorlitexCore::ActiveSession& session) : session(session) {}

  QuorlitexCore::ActiveSession& session;
  bool busy = false;
};

// The process instance; null before create and after destroy.
WorkflowState* workflow_state();

}  // namespace quorlitex
