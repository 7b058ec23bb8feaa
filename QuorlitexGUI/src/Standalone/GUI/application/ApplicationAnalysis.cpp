// The controller's analysis tab: the configuration panel and its connections, the reaction to a
// configuration change, the computation run and the selection between electric entities and
// the nets of the 3D view.
#include <QTabWidget>

#include <exception>
#include <string>

#include "QuorlitexCore/src/Computation/ComputationRequest.h"
#include "QuorlitexCore/src/Config/AltitudeCorrectionsDirector.h"
#include "QuorlitexGUI/src/Standalone/GUI/reference/AltitudeCorrectionDialogQt.h"
#include "QuorlitexCore/src/Core/Core.h"
#include "QuorlitexCore/src/Results/PathLists.h"
#include "QuorlitexCore/src/Session/ActiveSession.h"
#include "QuorlitexCore/src/Session/Session.h"
#include "QuorlitexCore/src/View/View3DController.h"
#include "QuorlitexGUI/src/Standalone/GUI/application/Application.h"
#include "QuorlitexGUI/src/Standalone/GUI/analysis/ConfigUI.h"
#include "QuorlitexGUI/src/Standalone/GUI/analysis/EntityNetSelection.h"
#include "QuorlitexGUI/src/Standalone/GUI/qt/ProgressObserverQt.h"
#include "QuorlitexGUI/src/Standalone/GUI/log/StandaloneLog.h"
#include "QuorlitexGUI/src/Standalone/GUI/picking/Picking.h"
#include "electrics/src/Domains/Domain.h"
#include "foundation/events/ScopeGuard.h"
#include "QuorlitexGUI/src/Standalone/GUI/widget/DebugRayTracing.h"
#include "foundation/logging/Logger.h"
#include "foundation/progress/TimeUtils.h"
#include "ui_Window.h"

namespace quorlitex {

namespace {

// Ties the configuration panel, the picking in the 3D view and the results together. A
// configuration change or a successful run brings the results up to date; entities chosen in the
// panel become selected nets in the view, and nets picked there are reported back as entities. The
// member slots get their callbacks in connect_analysis, while create_config_ui connects them to
// each panel it builds. All of this works on the session behind active, whose notifications are
// blocked during a run.
const wchar_t* const kChannel = L"Quorlitex";
constexpr int kAnalysisTab = 2;
constexpr int kResultsTab = 3;

KestUtil::Logger& logger() { return *KestUtil::get_logger(); }

}  // namespace

// Called once by the constructor: the slots' callbacks and the picking connection.
void Application::connect_analysis() {
  config_ui_factory = std::make_unique<ConfigUIFactory>(*form->tabWidget, *form->tabAnalysis, widget_factory,
                                                        qt_resources, *altitude_corrections, *active, dialogs);
  // The callbacks stay in the member slots, so a panel built later only has to be connected.
  compute_slot.callback = [this] { HandleComputeClicked(); };
  net_selection_slot.callback = [this](const std::vector<KestElectrics::ElectricEntityId>& ids) {
    select_nets_of_entities(ids);
  };
  selection_slot.callback = [this](SelectionMode mode, const std::set<int>& ids) {
    report_selected_entities(mode, ids);
  };
  // The context's correction in view mode; the path it was exported to, if any.
  altitude_correction_slot.callback = [this](const KestElectrics::AltitudeCorrection& correction, bool allow_export) {
    return altitude_dialog ? altitude_dialog->exec_dialog(false, &correction, allow_export) : std::wstring();
  };
  cutting_plane_surface_slot.callback = [this](std::optional<int> surface) {
    select_cutting_plane_surface(surface);
  };
  picking_->SelectionChanged.connect(selection_slot);
}

// ---- configuration panel ----

void Application::create_config_ui() {
  // An existing panel is kept as it is; to get one for another session, destroy_config_ui has to
  // run first. The two returns below leave the pointer null, so a later call can still succeed.
  if (config_panel) return;
  const QuorlitexCore::Session& session = active->read();
  if (!session.current_domain().has_valid_nets()) return;
  // The panel is built around the selected configuration.
  if (!session.resolve_selection(session.m_session_view.get_workflow_selection()).config) return;
  config_panel = config_ui_factory->create();
  ConfigUI& ui = *config_panel;
  // This signal and the next lead into the panel; the connections after them carry its requests
  // out.
  selected_entities_signal.connect(ui.view_selection_changed);
  altitude_corrections->changed.connect(ui.altitude_corrections_changed);
  ui.altitude_correction_requested.connect(altitude_correction_slot);
  ui.standard_tables_requested.connect(standard_tables_slot);
  ui.source_changed.connect(entity_slot);
  ui.compute_requested.connect(compute_slot);
  ui.select_entities_requested.connect(net_selection_slot);
  ui.config_changed.connect([this] { on_config_changed(); });
}

void Application::destroy_config_ui() { config_panel.reset(); }

// Results follow the configuration; the selected paths belong to the previous one.
void Application::on_config_changed() {
  update_results_ui();
  // Emptied before the refresh, whose listeners would otherwise still find the old paths selected.
  facade->set_selected_paths({});
  refresh_results_ui();
  picking_->UpdateView();
}

// ---- computation run ----

void Application::HandleComputeClicked() {
  QuorlitexCore::ComputationRequest request;
  try {
    // Built before anything is blocked or started, so the early return has nothing to undo.
    request = QuorlitexCore::build_computation_request(active->get_session());
  } catch (const std::exception&) {
    // No domain, configuration or computation options selected.
    const std::wstring text =
        L"The computation cannot start: select a domain and a configuration with computation options first.";
    logger().log_warning(kChannel, text);
    if (auto* log = dynamic_cast<StandaloneLog*>(&logger())) log->queue_message_box_w(&main, text);
    return;
  }
  const ComputationRunShape shape = computation_run_shape(request);
  const ComputationRunTexts texts = computation_run_texts(shape.kind);

  // The job holds the request by reference. That works because execute returns only after the
  // worker has ended, while the request is still in scope.
  auto job = [this, &request](KestUtil::ProgressObserver& observer) {
    facade->compute(observer, debug_tracing ? debug_tracing->GetDebugModules() : nullptr, request);
  };
  std::unique_ptr<KestUtil::ProgressObserver> observer =
      progress_factory->create(L"Computing", shape.kind, shape.display_style, true, job, {});
  // A run of kind 0 writes neither the start nor the end message; its progress observer is created
  // all the same.
  if (shape.kind != 0) logger().log_info(kChannel, texts.start);
  // Blocked before the worker starts and unblocked once it has ended, on this thread.
  KestUtil::FinishState state = KestUtil::FinishState::Failed;
  {
    active->block_notifications();
    // The guard lifts the block at the closing brace, even if execute throws, and so ahead of the
    // notify below.
    const KestUtil::ScopeGuard unblock([this] { active->unblock_notifications(); });
    state = observer->execute();
  }
  if (shape.kind != 0) {
    // Any state other than Ok and Cancelled gets the failure text. The duration follows without a
    // separator, so the texts must bring their own.
    const std::wstring& prefix = state == KestUtil::FinishState::Ok          ? texts.finished
                                 : state == KestUtil::FinishState::Cancelled ? texts.cancelled
                                                                             : texts.failed;
    logger().log_info(kChannel, prefix + KestUtil::format_duration_wide(observer->elapsed_at_finish()) + L".");
  }
  // Sent after cancelled and failed runs too, since the listeners were held back during those as
  // well.
  active->notify();
  // Only success resets the path filter and switches to the results tab; otherwise the user stays
  // on the current tab.
  if (state == KestUtil::FinishState::Ok) {
    create_results_ui();
    QuorlitexCore::WritableSession w = active->write();
    QuorlitexCore::reset_path_filter_and_paths(*w, active->get_options());
    form->tabWidget->setCurrentIndex(kResultsTab);
    facade->get_view3d_controller().UpdatePathScene();
    picking_->UpdateView();
  }
}

// ---- entities and nets ----

void Application::select_nets_of_entities(const std::vector<KestElectrics::ElectricEntityId>& ids) {
  const std::set<int> nets = nets_of_entities(active->read().current_domain().electric_nets_const(), ids);
  facade->get_view3d_controller().UpdatePathScene();
  const int tab = form->tabWidget->currentIndex();
  // The path scene is updated whatever the tab, but the selection is set only on tabs 2 and 3, the
  // ones that work in net mode.
  if (tab == kAnalysisTab || tab == kResultsTab) picking_->SetSelection(SelectionMode::ElectricNet, nets, 1);
}

void Application::report_selected_entities(SelectionMode mode, const std::set<int>& ids) {
  // Ids of another mode must not get through: surface 5 would be taken for net 5.
  if (mode != SelectionMode::ElectricNet) return;
  const auto& access = active->read().current_domain().electric_nets_const();
  // Without entities nothing is emitted and the panel keeps its state; an empty id set in a domain
  // that has entities is still passed on.
  if (access.entities().empty()) return;
  selected_entities_signal.emit(entities_of_nets(access, ids));
}

void Application::select_cutting_plane_surface(std::optional<int> surface) {
  if (surface) {
    // Saved on the first pick only. If surface 4 is picked in net mode and then surface 9, the
    // second pick would otherwise save surface mode and net mode would be lost.
    if (!saved_selection_mode) saved_selection_mode = static_cast<int>(picking_->GetMode());
    picking_->SetSelection(SelectionMode::Surface, {*surface}, 3);
    return;
  }
  if (!saved_selection_mode) return;
  picking_->SetSelectionMode(static_cast<SelectionMode>(*saved_selection_mode), true);
  // Emptied so that the next pick saves the mode of its own time.
  saved_selection_mode.reset();
}

}  // namespace quorlitex
