// Apply, modify and reset of the electric nets: between net editing and the analysis.
#include <QTabWidget>

#include "QuorlitexCore/src/Core/Core.h"
#include "QuorlitexCore/src/Meta/ApplyNetsValidation.h"
#include "QuorlitexCore/src/Session/ActiveSession.h"
#include "QuorlitexCore/src/Session/Session.h"
#include "QuorlitexCore/src/View/VisibilityStates.h"
#include "QuorlitexGUI/src/Standalone/GUI/picking/Picking.h"
#include "QuorlitexGUI/src/Standalone/GUI/preparation/UiNets.h"
#include "QuorlitexGUI/src/Standalone/GUI/tools/ComponentVisibilityUI.h"
#include "QuorlitexGUI/src/Standalone/GUI/tools/DomainManager.h"
#include "QuorlitexGUI/src/Standalone/Tools/Undo.h"
#include "electrics/src/Domains/Domain.h"
#include "electrics/src/Entities/DomainElectricNets.h"
#include "foundation/logging/Logger.h"
#include "foundation/text/QtText.h"
#include "foundation/text/TextUtils.h"
#include "ui_Window.h"

namespace quorlitex {

namespace {

void log_info(const std::wstring& text) { KestUtil::get_logger()->log_info(L"Quorlitex", text); }

}  // namespace

// Runs the checks first, so both early returns leave the configuration as it was. Only after
// core->apply_nets() succeeds are the configuration panel, the visibility, the workflow and the
// tab switched over. An exception goes through ModifyNets(false) instead.
void UiNets::ApplyNets() {
  QuorlitexCore::Core* core = hooks.core;
  if (!core) return;
  const QuorlitexCore::Meta::ApplyNetsValidation validation = core->is_apply_nets_valid();
  if (validation.no_source_target_pair) {
    const std::wstring text = L"No source-target-pair available!";
    log_info(text);
    if (hooks.message_box) hooks.message_box(KestUtil::to_qstring(text));
    return;
  }
  // The nets in question are selected in the 3D view before the question appears, so the user can
  // see what the answer is about. An empty ask hook counts as No, and the selection stays after a
  // refusal.
  if (!validation.combined_potential_free_nets.empty()) {
    if (hooks.picking)
      hooks.picking->SetSelection(SelectionMode::ElectricNet, validation.combined_potential_free_nets, -1);
    const QString question = QStringLiteral(
        "Combining potential-free nets incorrectly can lead to massive problems (see Manual).<br />Are you sure "
        "this is correct?");
    if (!hooks.ask || hooks.ask(question) != QMessageBox::Yes) return;
  }
  try {
    core->apply_nets();
  } catch (const std::runtime_error& e) {
    const std::wstring text = L"Failed to initialize configuration: " + KestUtil::utf8_to_wide(e.what()) + L"!";
    log_info(text);
    if (hooks.message_box) hooks.message_box(KestUtil::to_qstring(text));
    // Takes back a half-made configuration by the same path as "Modify Electric Nets", without a
    // question because the user has just been told about the failure.
    ModifyNets(false);
    return;
  }
  if (hooks.create_config_ui) hooks.create_config_ui();
  if (hooks.stop_camera) hooks.stop_camera();
  if (hooks.refresh_visibility_and_parts) hooks.refresh_visibility_and_parts();
  update_workflow_ui();
  ui->tabWidget->setCurrentIndex(2);
}

// Drops the analysis state of the current domain and returns to net editing. The undo history goes
// first, so no recorded step can be replayed once the computations and panels are gone.
void UiNets::ModifyNets(bool ask) {
  bool others_use_global = false;
  {
    const QuorlitexCore::Session& s = session.read();
    // Only the domain at index 0 can affect others here. The loop therefore starts at 1 and looks
    // for domains that use the global nets, just to extend the warning text.
    if (s.get_current_domain_index() == 0) {
      const auto& domains = s.get_domains();
      for (std::size_t i = 1; i < domains.size(); ++i)
        if (domains[i].uses_global_nets()) others_use_global = true;
    }
  }
  if (ask) {
    QString question = QStringLiteral("To change the electric nets, all computations will be removed");
    if (others_use_global) question += QStringLiteral(" (including domains using global nets)");
    question += QStringLiteral(". Do you want to continue?");
    if (!hooks.ask || hooks.ask(question) != QMessageBox::Yes) return;
  }
  undo_manager->Clear();
  if (hooks.stop_camera) hooks.stop_camera();
  if (hooks.destroy_config_ui) hooks.destroy_config_ui();
  if (hooks.destroy_results_ui) hooks.destroy_results_ui();
  if (hooks.core) hooks.core->remove_computations_of_current_domain();
  if (hooks.refresh_visibility_and_parts) hooks.refresh_visibility_and_parts();
  if (hooks.make_view_current) hooks.make_view_current();
  if (hooks.picking) hooks.picking->ClearSelection();
  update_workflow_ui();
  // The failure path of ApplyNets() passes ask = false and has already logged its own message, so
  // this one is left out there.
  if (ask) log_info(L"Computations successfully removed.");
}

// Rebuilds net names and default groups for the current domain only after a Yes; an empty ask hook
// ends the call. The write handle lives until the method returns, so the hooks below run while it
// is still open.
void UiNets::resetNets() {
  if (!hooks.ask || hooks.ask(QStringLiteral("Do you want to reset all electric nets?")) != QMessageBox::Yes) return;
  undo_manager->Clear();
  QuorlitexCore::WritableSession handle = session.write();
  QuorlitexCore::Session& s = *handle;
  KestElectrics::DomainElectricNets& nets = s.current_domain().electric_nets();
  // The naming is passed in as a callback, so reset_nets() decides at which point of the reset the
  // nets get their names from the ECAD nets.
  nets.reset_nets([&s] { s.name_current_nets_after_ecad_nets(); });
  QuorlitexCore::clear_virtual_net_visibility(s);
  if (hooks.visibility) hooks.visibility->ApplyVisibility();
  createDefaultNetGroups(s);
  s.current_domain().rebind_contexts();
  if (hooks.picking) hooks.picking->ClearSelection();
  if (hooks.domains) hooks.domains->modifyGlobalNets(true);
  // Colours are reassigned only in a non-default colour mode, and only when both hooks are set.
  if (hooks.is_default_color_mode && !hooks.is_default_color_mode() && hooks.assign_colors) hooks.assign_colors();
  if (hooks.invalidate_virtual_nets) hooks.invalidate_virtual_nets();
  update_workflow_ui();
}

}  // namespace quorlitex
