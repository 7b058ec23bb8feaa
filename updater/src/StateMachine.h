#pragma once
// One update as a walk through a fixed graph of eleven states. Every transition is posted to
// the event loop through the window's Progress interface; a transition that was posted by an
// earlier node than the current one (stale) is dropped, and final nodes have no successors.

#include <array>
#include <memory>

#include "foundation/deployment/UpdaterSettings.h"
#include "foundation/network/HttpsSettings.h"
#include "updater/src/UpdaterRecords.h"

namespace QuorlitexUpdater {

struct StateNode {
  std::unique_ptr<State> state;
  StateNode* success = nullptr;
  StateNode* failure = nullptr;
};

// The configuration a run works with (the product's settings by default).
struct UpdaterConfiguration {
  QuorlitexDeployment::UpdaterSettings secrets;
  QuorlitexDeployment::HttpsSettings https;
};

class StateContext {
 public:
  static constexpr std::size_t kNodeCount = 11;
  enum Node : std::size_t {
    Initial = 0, Download, LocalFile, Unzip, Validate, Backup, Update, Restore, Success, Failed, Cancel
  };

  StateContext(UpdaterArguments arguments, UpdateData& data, Progress& progress,
               UpdaterConfiguration configuration);
  ~StateContext();

  void start_update_process();
  // Each posts the entry into the successor of the node that is current now; when the
  // function runs, a different current node (the walk moved on or was cancelled) drops it.
  void transition_to_next_state();
  void transition_to_failed_state();
  // Only from a Cancellable node; otherwise nothing happens.
  void transition_to_cancel_state();

  const UpdaterArguments& arguments() const { return args; }
  UpdateData& data() { return *shared; }
  Progress& progress() { return *window; }
  const UpdaterConfiguration& configuration() const { return config; }
  const State* current_state() const { return current ? current->state.get() : nullptr; }

 private:
  void build_state_graph();
  void enter_state(StateNode* node);
  void post_transition(bool success);

  UpdaterArguments args;
  UpdateData* shared;
  Progress* window;
  UpdaterConfiguration config;
  std::array<StateNode, kNodeCount> nodes;
  StateNode* current = nullptr;
};

class FinalState final : public State {
 public:
  FinalState(StateContext& context, std::wstring_view name) : State(context), state_name(name) {}
  std::wstring_view name() const override { return state_name; }
  StateKind kind() const override { return StateKind::Final; }
  WaitKind wait_kind() const override { return WaitKind::Stop; }
  bool run() override;

 private:
  std::wstring_view state_name;
};

// The eleven states in node order (defined with the states).
std::array<std::unique_ptr<State>, StateContext::kNodeCount> make_update_states(StateContext& context);

}  // namespace QuorlitexUpdater
