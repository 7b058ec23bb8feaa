// "Apply Meta Data" and "Modify Meta Data" of the preparation controller.
#include <QAction>
#include <QTabWidget>

#include "QuorlitexCore/src/Core/Core.h"
#include "QuorlitexCore/src/Session/ActiveSession.h"
#include "QuorlitexCore/src/Session/Session.h"
#include "QuorlitexCore/src/View/VisibilityStates.h"
#include "QuorlitexGUI/src/Standalone/GUI/picking/Picking.h"
#include "QuorlitexGUI/src/Standalone/GUI/preparation/Preparation.h"
#include "QuorlitexGUI/src/Standalone/GUI/tools/ComponentVisibilityUI.h"
#include "QuorlitexGUI/src/Standalone/GUI/widget/SceneObjectRenderer.h"
#include "QuorlitexGUI/src/Standalone/GUI/widget/Widget.h"
#include "foundation/events/ScopeGuard.h"
#include "foundation/progress/ProgressObserver.h"
#include "foundation/progress/TimeUtils.h"
#include "foundation/text/QtText.h"
#include "ui_Window.h"

namespace quorlitex {

// Runs the job body with session notifications blocked and passes its result to the observer. The
// earlier state is read first and restored by the guard, also when apply() throws: if metaApply()
// has already blocked them, they are still blocked when this returns.
void RunMetaApplyJob(QuorlitexCore::ActiveSession& session, const std::function<KestUtil::FinishState()>& apply,
                     KestUtil::ProgressObserver& observer) {
  // A block the caller holds stays; the job's own ends with it.
  const bool blocked_before = session.notifications_blocked();
  session.block_notifications();
  KestUtil::ScopeGuard unblock([&session, blocked_before] {
    if (!blocked_before) session.unblock_notifications();
  });
  // The guard is still alive here, so the observer learns the result before notifications can come
  // back.
  observer.finish(apply());
}

// Applies the meta data through a progress observer and then brings the interface in line with the
// outcome. It does nothing without a core or progress factory and stops with a message when a
// volume has no CTI value. Success leads on to the next tab; failure or cancelling takes the
// session back through ModifyMetaData(false).
void Preparation::metaApply() {
  QuorlitexCore::Core* core = services.core;
  if (!core || !services.progress_factory) return;
  if (!core->has_cti_for_all_volumes()) {
    const std::wstring text = L"Not all volumes have a CTI value assigned.";
    log_info(text);
    if (services.message_box) services.message_box(KestUtil::to_qstring(text));
    return;
  }
  const std::int32_t start = KestUtil::process_clock_ms();
  auto job = [this, core](KestUtil::ProgressObserver& observer) {
    RunMetaApplyJob(session, [&] { return core->meta_apply(observer); }, observer);
  };
  auto finished = [this](KestUtil::ProgressObserver& observer) {
    // Buffers are rebuilt here for a successful run only; after any other result
    // ModifyMetaData(false) rebuilds them.
    if (observer.finish_state() != KestUtil::FinishState::Ok) return;
    // Releasing and building buffers needs the view's graphics context to be current, so this
    // comes first.
    if (services.view) services.view->makeCurrent();
    if (services.renderer) {
      services.renderer->ReleaseBuffers();
      services.renderer->BuildBuffers();
    }
  };
  std::unique_ptr<KestUtil::ProgressObserver> observer =
      services.progress_factory->create(L"Applying Meta Data", 1, 1, true, job, finished);
  // Blocked from before the worker starts (the job blocks too) until it has ended.
  session.block_notifications();
  KestUtil::FinishState state = KestUtil::FinishState::Failed;
  {
    // The guard lifts the block even if execute() throws.
    KestUtil::ScopeGuard unblock([this] { session.unblock_notifications(); });
    state = observer->execute();
  }

  // Sent after the block is lifted, so that listeners hear once about everything the job changed.
  session.notify();
  if (state == KestUtil::FinishState::Ok) {
    // The undo steps of the CTI assignments point into parts the combined mesh now depends on.
    if (services.clear_undo_history) services.clear_undo_history();
    if (services.documentation_update) services.documentation_update();
  } else {
    // A cancelled or failed run can leave partial results, so they are removed without asking the
    // user.
    ModifyMetaData(false);
  }
  if (services.picking) services.picking->ClearSelection();
  if (services.visibility) services.visibility->ApplyVisibility();
  parts->UpdateFromSession();
  if (services.update_workflow_ui) services.update_workflow_ui();
  const std::wstring duration =
      KestUtil::format_duration_wide(KestUtil::elapsed_ms_between(start, KestUtil::process_clock_ms()));
  switch (state) {
    case KestUtil::FinishState::Ok:
      log_info(L"Apply Meta Data finished after " + duration + L".");
      ui->tabWidget->setCurrentIndex(1);
      break;
    case KestUtil::FinishState::Cancelled:
      log_info(L"Apply Meta Data canceled after " + duration + L".");
      break;
    default: {
      const std::wstring text = L"Apply Meta Data failed after " + duration +
                                L".\nPlease send a bug report to assist us finding the problem!";
      log_info(text);
      if (services.message_box) services.message_box(KestUtil::to_qstring(text));
      break;
    }
  }
  observer.reset();
}

// Removes all computations and domains so that the meta data can be edited again. With ask set,
// the session must support this and the user must confirm; metaApply() passes false to clean up
// after a run that did not succeed.
void Preparation::ModifyMetaData(bool ask) {
  QuorlitexCore::WritableSession handle = session.write();
  if (ask) {
    // Only a mesh whose first part was built from its source can return to its parts.
    const auto& parts = handle->m_model.m_parts;
    if (parts.empty() || !parts.front().initialized) {
      const std::wstring text =
          L"This session was created with an older version of Quorlitex and does not support this feature!";
      log_info(text);
      if (services.message_box) services.message_box(KestUtil::to_qstring(text));
      return;
    }
    const QString question = QStringLiteral(
        "To change the meta data, all computations and domains will be removed.<br />Do you want to continue?");
    // Without a question hook the answer counts as no, so nothing is removed unconfirmed.
    if (!services.ask || services.ask(question) != QMessageBox::Yes) return;
  }
  if (services.clear_undo_history) services.clear_undo_history();
  if (services.halt_camera) services.halt_camera();
  if (services.destroy_config_ui) services.destroy_config_ui();
  if (services.destroy_results_ui) services.destroy_results_ui();
  if (services.core) services.core->remove_computations_and_domains();
  // The visibility of virtual nets is cleared along with the domains, before ApplyVisibility()
  // below evaluates the visibility state.
  QuorlitexCore::clear_virtual_net_visibility(*handle);
  if (services.visibility) services.visibility->ApplyVisibility();
  // This is the member again; the mesh's part list of the same name ended with the block above.
  parts->UpdateFromSession();
  // The context is made current before the old buffers go. The selection is cleared between
  // release and build, so the new buffers are built without it.
  if (services.view) services.view->makeCurrent();
  if (services.renderer) services.renderer->ReleaseBuffers();
  if (services.picking) services.picking->ClearSelection();
  if (services.renderer) services.renderer->BuildBuffers();
  if (services.update_workflow_ui) services.update_workflow_ui();
  if (services.main_window) {
    // The actions are looked up by object name, so renaming them in the form would silently leave
    // them as they are.
    for (const char* name : {"actionAddAssembly", "actionAddPCB"})
      if (auto* action = services.main_window->findChild<QAction*>(QString::fromLatin1(name))) action->setEnabled(true);
  }
  log_info(L"Computations successfully removed.");
}

}  // namespace quorlitex
