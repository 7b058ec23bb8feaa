/*
 * Drives an update along linked nodes, each one entered from a function posted to the window's
 * event loop. enter_state makes a node current, announces it and runs it; the result and the wait
 * kind then decide whether a successor is posted, the walk stops, or the state itself must call a
 * transition later. Posted functions remember the node they came from, and current decides whether
 * they still count.
 */
#include "updater/src/StateMachine.h"

#include <exception>

#include "foundation/deployment/UpdateJournal.h"
#include "foundation/logging/ExceptionText.h"
#include "foundation/logging/Logger.h"
#include "foundation/text/QtText.h"
#include "updater/src/FileHelpers.h"

namespace QuorlitexUpdater {

// data and progress are kept as pointers and must outlive the context. The initial state is
// announced here but does not run until start_update_process.
StateContext::StateContext(UpdaterArguments arguments, UpdateData& data, Progress& progress,
                           UpdaterConfiguration configuration)
    : args(std::move(arguments)), shared(&data), window(&progress), config(std::move(configuration)) {
  build_state_graph();
  window->state_entered(*nodes[Initial].state);
}

StateContext::~StateContext() = default;

void StateContext::build_state_graph() {
  std::array<std::unique_ptr<State>, kNodeCount> states = make_update_states(*this);
  for (std::size_t i = 0; i < kNodeCount; ++i) nodes[i].state = std::move(states[i]);
  // Success, Failed and Cancel are never linked, so their successors stay null and a transition
  // posted from them does nothing.
  auto link = [this](Node node, StateNode* success, Node failure) {
    nodes[node].success = success;
    nodes[node].failure = &nodes[failure];
  };
  link(Initial, &nodes[args.source == SourceVariant::LocalFile ? LocalFile : Download], Failed);
  link(Download, &nodes[Unzip], Failed);
  link(LocalFile, &nodes[Unzip], Failed);
  link(Unzip, &nodes[Validate], Failed);
  link(Validate, &nodes[Backup], Failed);
  link(Backup, &nodes[Update], Failed);
  // The one step whose failure leads to Restore. Restore goes to Failed on either result, since
  // the update did not succeed even if the old files are back.
  link(Update, &nodes[Success], Restore);
  link(Restore, &nodes[Failed], Failed);
  current = &nodes[Initial];
}

void StateContext::start_update_process() {
  StateNode* initial = &nodes[Initial];
  window->post([this, initial] { enter_state(initial); });
}

void StateContext::post_transition(bool success) {
  // Captured now and compared when the function runs: if Download posts both a success and a
  // cancellation, the first to run changes current and the second is dropped.
  StateNode* origin = current;
  window->post([this, origin, success] {
    if (current != origin || !origin) return;  // stale: the walk moved on or was cancelled
    StateNode* next = success ? origin->success : origin->failure;
    if (next) enter_state(next);
  });
}

void StateContext::transition_to_next_state() { post_transition(true); }
void StateContext::transition_to_failed_state() { post_transition(false); }

void StateContext::transition_to_cancel_state() {
  StateNode* origin = current;
  // Checked at the time of the call; the posted function then only confirms that the same node is
  // still current.
  if (!origin || origin->state->kind() != StateKind::Cancellable) return;
  window->post([this, origin] {
    if (current != origin) return;
    enter_state(&nodes[Cancel]);
  });
}

void StateContext::enter_state(StateNode* node) {
  // Set before run, so that a transition requested from inside the state has this node as its
  // origin.
  current = node;
  State& state = *node->state;
  KestUtil::get_logger()->log_debug(L"Updater", L"Transition to: " + std::wstring(state.name()), true);
  window->state_entered(state);
  QuorlitexDeployment::fault_point(QuorlitexDeployment::Change::StateEntered);
  bool result = false;
  try {
    result = state.run();
  } catch (const std::exception& error) {
    KestUtil::get_logger()->log_error(L"Updater", L"Exception: " + KestUtil::from_qstring(QString::fromStdString(KestUtil::exception_text(error))));
    result = false;
  }
  // Failure outranks the wait kind: a state that would wait still moves to its failure node when
  // run returns false or throws.
  if (!result) {
    post_transition(false);
    return;
  }
  switch (state.wait_kind()) {
    case WaitKind::Continue: post_transition(true); break;
    case WaitKind::Stop:
      // Without silent, the window stays open on the final state.
      if (args.silent) window->quit();
      break;
    case WaitKind::Wait: break;
  }
}

bool FinalState::run() {
  UpdateData& data = context.data();
  // Only a downloaded archive is removed; a local one was supplied to the updater and stays. The
  // results of the removals are ignored, so leftovers do not change the outcome.
  if (context.arguments().source == SourceVariant::Download && data.archive_path) remove_path(*data.archive_path);
  if (data.download_directory) remove_path(*data.download_directory);
  if (data.updates_directory) remove_path(*data.updates_directory);
  if (data.backup_directory) remove_path(*data.backup_directory);
  return true;
}

}  // namespace QuorlitexUpdater
