/*
 * Connects the preparation panels to the application and keeps the window's controls in step with
 * the workflow. SetServices turns the application's services into hooks for the panels, and
 * Initialize then sets the panels up, so it has to come second. Refresh updates the panel of the
 * current tab and then the control states, which are worked out from the workflow step, the active
 * tools and the session. After a change of parts, ApplySessionPartsChange reapplies the exclusions
 * and brings panels, selection, colours and workflow up to date.
 */
#include "QuorlitexGUI/src/Standalone/GUI/preparation/Preparation.h"

#include <QAction>
#include <QDockWidget>
#include <QGroupBox>
#include <QIcon>
#include <QMenu>
#include <QMenuBar>
#include <QTabWidget>
#include <QToolButton>

#include <set>

#include "KestGeometry/src/Core/KestMesh.h"
#include "KestGeometry/src/Core/KestPart.h"
#include "QuorlitexCore/src/Session/ActiveSession.h"
#include "QuorlitexCore/src/Session/Session.h"
#include "QuorlitexCore/src/View/VisibilityStates.h"
#include "QuorlitexGUI/src/Standalone/GUI/cutplanes/CuttingPlaneTreeUI.h"
#include "QuorlitexGUI/src/Standalone/GUI/picking/Picking.h"
#include "QuorlitexGUI/src/Standalone/GUI/qt/QtResources.h"
#include "QuorlitexGUI/src/Standalone/GUI/tools/ComponentVisibilityUI.h"
#include "QuorlitexGUI/src/Standalone/GUI/widget/SceneObjectRenderer.h"
#include "QuorlitexGUI/src/Standalone/Tools/Undo.h"
#include "foundation/logging/Logger.h"
#include "ui_Window.h"

namespace quorlitex {

namespace {

// Gives null for a missing button, a missing menu or an index out of range, so callers test the
// result before use. Entries are found by position: reordering a menu means changing the indices
// passed here.
QAction* menu_action(QToolButton* button, int index) {
  QMenu* menu = button ? button->menu() : nullptr;
  if (!menu) return nullptr;
  const QList<QAction*> actions = menu->actions();
  return index >= 0 && index < actions.size() ? actions[index] : nullptr;
}

// Qt 6 moves the current tab to another one when it is disabled; the tab the user works on
// stays as it is (enabled, with its icon) until another tab becomes current.
void set_tab_state(QTabWidget* tabs, int index, bool enabled, const QIcon& icon) {
  if (index >= tabs->count()) return;
  if (!enabled && index == tabs->currentIndex()) return;
  tabs->setTabEnabled(index, enabled);
  tabs->setTabIcon(index, icon);
}

}  // namespace

Preparation::Preparation(Ui::Window* ui, std::shared_ptr<UndoManager> undo_manager,
                         QuorlitexCore::ActiveSession& session, const QtResources& resources)
    : results_tab_slot([this] { UpdateResultsTab(); }),
      session(session),
      ui(ui),
      parts(std::make_unique<UiParts>(*ui, undo_manager, session)),
      cementations(std::make_unique<UiCementations>(session)),
      nets(std::make_unique<UiNets>(ui, undo_manager, session, resources)),
      content_view(std::make_unique<PartContentView>(session)),
      resources(resources) {}

// The panels go in reverse order of construction while services still exists. Left to the implicit
// destruction, services would go first, being the last member declared, although the panels' hooks
// read it.
Preparation::~Preparation() {
  content_view.reset();
  nets.reset();
  cementations.reset();
  parts.reset();
}

void Preparation::SetServices(Services s) {
  // The services are stored before any hook is built, because the lambdas capture this and look
  // them up when called. Plain members such as picking and modifiers are copied into the hooks, so
  // replacing one takes another SetServices call.
  services = std::move(s);
  UiParts::Hooks p;
  p.picking = services.picking;
  p.resources = &resources;
  p.main_window = services.main_window;
  p.workflow_step = [this] { return step(); };
  p.assign_colors_for_selection = [this](const std::set<int>& components) {
    if (services.renderer) services.renderer->AssignColorsForSelection(1, components);
  };
  p.fill_tree_context_menu = [this](QMenu& menu) {
    if (services.visibility) services.visibility->ShowTreeContextMenu(menu);
  };
  p.stop_camera = [this] {
    if (services.halt_camera) services.halt_camera();
  };
  p.rebuild_cementations = [this] { cementations->rebuild(); };
  p.modifiers = services.modifiers;
  parts->SetHooks(std::move(p));

  UiCementations::Hooks c;
  c.picking = services.picking;
  c.current_tab = [this] { return current_tab(); };
  c.update_workflow_ui = [this] {
    if (services.update_workflow_ui) services.update_workflow_ui();
  };
  // On tab 0 Refresh calls the cementation panel's rebuild, so a rebuild that called this hook
  // unconditionally would never end.
  c.refresh_preparation = [this] { Refresh(); };
  c.modifiers = services.modifiers;
  cementations->SetHooks(std::move(c));

  PartContentView::Hooks v;
  v.picking = services.picking;
  v.resources = &resources;
  content_view->SetHooks(std::move(v));
}

// Without a provider the step is -1, which lies below every threshold tested here, so the controls
// that depend on the step are disabled.
int Preparation::step() const { return services.workflow_step ? services.workflow_step() : -1; }

int Preparation::current_tab() const { return ui->tabWidget->currentIndex(); }

void Preparation::log_info(const std::wstring& text) const {
  KestUtil::get_logger()->log_info(L"Quorlitex", text);
}

void Preparation::Initialize() {
  // The connection is made only here and holds a copy of the function, so both services have to be
  // set before Initialize.
  if (services.visibility && services.set_involved_only)
    services.visibility->show_involved_only.connect(std::function<void(bool)>(services.set_involved_only));
  parts->initialize();
  cementations->initialize(*ui);
  nets->initialize();
  content_view->Initialize();
}

// Only the panel of the current tab is updated; the others keep their content until a refresh runs
// with their tab in front. The control states follow last, on any tab.
void Preparation::Refresh() {
  switch (current_tab()) {
    case 0:
      parts->syncSelection();
      parts->updateButtons();
      cementations->rebuild();
      break;
    case 1:
      nets->refresh();
      break;
    default:
      break;
  }
  UpdateToolStates();
}

void Preparation::RefreshVisibilityAndParts() {
  if (services.visibility) services.visibility->ApplyVisibility();
  parts->UpdateFromSession();
}

// Opens tab 3 only when a domain and a configuration are selected and results are stored for that
// pair. UpdateToolStates sets the same tab by the workflow step, so the later of the two calls
// decides.
void Preparation::UpdateResultsTab() {
  const QuorlitexCore::Session& s = session.read();
  const auto& domain = s.m_session_view.get_selected_domain();
  const auto& config = s.m_session_view.get_selected_config();
  QTabWidget* tabs = ui->tabWidget;
  if (tabs->count() <= 3) return;
  if (domain && config && s.find_computation_results({*domain, *config})) {
    set_tab_state(tabs, 3, true, resources.icon(QStringLiteral("tab_edit")));
    return;
  }
  set_tab_state(tabs, 3, false, resources.icon(QStringLiteral("empty")));
}

// Works out each state from the step and the tool flags instead of toggling it, so it can be
// called at any time and repeatedly.
void Preparation::UpdateToolStates() {
  const int s = step();
  const PreparationToolFlags t = services.tool_flags ? services.tool_flags() : PreparationToolFlags{};
  const bool merge = nets->IsMergeDialogOpen();
  const bool cut = t.cutting_plane_interaction;
  auto icon = [this](const char* name) { return resources.icon(QString::fromLatin1(name)); };
  QTabWidget* tabs = ui->tabWidget;

  // The cutting plane panel stays usable during its own interaction, while the tabs, the menu and
  // the top dock are locked by it.
  if (services.cutting_plane_panel)
    services.cutting_plane_panel->SetEnabled(s >= 2 && !t.measuring && !t.domain_editing && !t.positioning);
  tabs->setEnabled(s >= 2 && !t.positioning && !t.measuring && !t.domain_editing && !t.virtual_net_editing &&
                   !merge && !cut);
  ui->menu->setEnabled(!t.positioning && !t.measuring && !t.domain_editing && !t.virtual_net_editing &&
                       !t.pcb_component_mode && !merge && !cut);
  ui->topDock->setEnabled(s >= 2 && !merge && !cut);
  ui->leftDock->setEnabled(!merge);

  // Tab 0 is never disabled by itself; only its icon follows the step.
  tabs->setTabIcon(0, icon(s < 2 ? "empty" : s == 2 ? "tab_edit" : "check"));
  // In PCB component mode tabs 1 to 3 end disabled.
  const bool pcb = t.pcb_component_mode;
  // At step 3 tab 1 is enabled with the edit icon and tab 2 is disabled with the empty one. At
  // step 4 tab 1 shows the check and tab 2 takes the edit icon. PCB mode changes only whether they
  // are enabled, not the choice of icon.
  set_tab_state(tabs, 1, s >= 3 && !pcb, icon(s == 3 ? "tab_edit" : s >= 4 ? "check" : "empty"));
  if (QAction* net_entry = menu_action(ui->toolSelection, 4)) net_entry->setEnabled(s >= 3);
  set_tab_state(tabs, 2, s >= 4 && !pcb, icon(s <= 3 ? "empty" : s == 4 ? "tab_edit" : "check"));
  set_tab_state(tabs, 3, s >= 5 && !pcb, icon(s >= 5 ? "tab_edit" : "empty"));
  if (QAction* assembly_entry = menu_action(ui->toolSelection, 0)) {
    // Selecting by assembly needs at least two different import roots: parts with roots 0, 0 and 3
    // give two and enable the entry, while parts that all have root 0 leave it disabled.
    std::set<int> assemblies;
    for (const KestGeometry::KestPart& part : session.read().m_model.m_parts) assemblies.insert(part.import_root);
    assembly_entry->setEnabled(assemblies.size() >= 2);
  }
  if (QAction* computational = menu_action(ui->toolDisplayMode, 3)) {
    if (s < 3) {
      if (computational->isChecked())
        if (QAction* wireframe = menu_action(ui->toolDisplayMode, 1)) Q_EMIT ui->toolDisplayMode->triggered(wireframe);
      computational->setEnabled(false);
    } else {
      computational->setEnabled(true);
    }
  }
  ui->toolDisplayMode->setEnabled(!t.virtual_net_editing);
  ui->domainSelection->setEnabled(!t.domain_editing);
  ui->groupDomain->setEnabled(s >= 3 && !t.positioning && !t.measuring && !t.virtual_net_editing &&
                              !t.pcb_component_mode);
  ui->widgetDistance->setVisible(t.measuring);
  // Measuring is left out of this condition on purpose of the next lines: the main measuring
  // button has to stay enabled while measuring so that it can end it, whereas the two other
  // buttons are locked then.
  const bool tools_free = !t.positioning && !t.domain_editing && !t.virtual_net_editing && !t.pcb_component_mode;
  ui->toolMeasureDistance->setEnabled(s >= 2 && tools_free);
  ui->toolMeasureDistance->setChecked(t.measuring);
  for (QToolButton* b : {ui->new_toolMeasureDistance, ui->toolMeasureDistanceTest}) {
    b->setEnabled(s >= 2 && tools_free && !t.measuring);
    b->setChecked(false);
  }
  ui->widget_virtual_net->setVisible(t.virtual_net_editing);
  if (services.update_dock_folding) services.update_dock_folding();
}

void Preparation::ApplySessionPartsChange() {
  {
    // The inner block ends the write access before the panels, picking and the renderer are
    // called.
    QuorlitexCore::WritableSession handle = session.write();
    // The exclusion list itself is kept; it is applied again so that the changed parts follow it.
    QuorlitexCore::apply_excluded_components(*handle, handle->m_model.m_excluded_components, true);
  }
  parts->refresh();
  // Undo steps and selected ids from before the change may refer to parts that are gone, so both
  // are dropped. The workflow update comes last and finds everything else already refreshed.
  if (services.clear_undo_history) services.clear_undo_history();
  if (services.picking) services.picking->ClearSelection();
  if (services.renderer) services.renderer->AssignColors();
  if (services.update_workflow_ui) services.update_workflow_ui();
}

}  // namespace quorlitex
