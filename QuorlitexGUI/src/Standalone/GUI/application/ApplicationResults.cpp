// The application controller's part of the results tab: created when the current domain and
// configuration have results, deleted when they have none.

#include <QTabWidget>

#include "QuorlitexCore/src/Core/Core.h"
#include "QuorlitexGUI/src/Standalone/GUI/application/Application.h"
#include "QuorlitexGUI/src/Standalone/GUI/controls/CustomWidgets.h"
#include "QuorlitexGUI/src/Standalone/GUI/qt/ProgressObserverQt.h"
#include "QuorlitexGUI/src/Standalone/GUI/picking/Picking.h"
#include "QuorlitexGUI/src/Standalone/GUI/results/ComputationUI.h"
#include "QuorlitexGUI/src/Standalone/GUI/results/ComputationUIFactory.h"
#include "QuorlitexGUI/src/Standalone/GUI/results/ResultsTab.h"
#include "ui_Window.h"

namespace quorlitex {

// Makes the results tab object when it is first needed and keeps it until destroy_results_ui; the
// update that follows settles what it shows. The callbacks capture the controller and the services
// point to objects it reaches, so the tab must not outlive them. Factory and services are moved
// into the tab, and after a destroy the next update builds them all anew.
void Application::ensure_results_tab() {
  if (!results_tab_) {
    auto factory = std::make_unique<ComputationUIFactory>(
        ResultsTabWidgets{form->tabResults, form->tabWidget, form->rightDock}, widget_factory, qt_resources, *active,
        progress_factory, dialogs);
    factory->on_config_switched = [this] { picking_->UpdateView(); };
    factory->update_view = [this] { picking_->UpdateView(); };
    factory->reset_selection = [this] { picking_->SetSelection(SelectionMode::None, {}, -1); };
    ResultsTab::Services services;
    services.session = active.get();
    services.view = &facade->get_view3d_controller();
    services.computation = &facade->get_computation_controller();
    services.update_selection_view = [this] { picking_->UpdateView(); };
    results_tab_ = std::make_unique<ResultsTab>(std::move(factory), std::move(services));
  }
}

void Application::update_results_ui() {
  ensure_results_tab();
  results_tab_->update();
}

void Application::create_results_ui() { update_results_ui(); }

void Application::destroy_results_ui() { results_tab_.reset(); }

void Application::refresh_results_ui() {
  // Both checks count: the tab is missing before the first update and after a destroy, and a tab
  // that exists may have no hub.
  if (results_tab_ && results_tab_->hub()) results_tab_->hub()->refresh.emit();
}

}  // namespace quorlitex
