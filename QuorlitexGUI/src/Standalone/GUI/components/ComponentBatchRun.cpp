// The batch run: the table step, one step per checked source, and the automatic update.
#include <QComboBox>
#include <QDateTime>
#include <QDoubleSpinBox>
#include <QFileInfo>
#include <QLineEdit>
#include <QPushButton>
#include <QSpinBox>
#include <QTimer>

#include "KestGeometry/src/Core/KestMesh.h"
#include "QuorlitexCore/src/Session/ActiveSession.h"
#include "QuorlitexCore/src/Session/Session.h"
#include "QuorlitexGUI/src/Standalone/GUI/Base.h"
#include "QuorlitexGUI/src/Standalone/GUI/log/StandaloneLog.h"
#include "QuorlitexGUI/src/Standalone/GUI/components/PCBComponentUI.h"
#include "QuorlitexGUI/src/Standalone/GUI/components/PcbComponentManager.h"
#include "QuorlitexGUI/src/Standalone/GUI/qt/QtFactory.h"
#include "foundation/logging/Logger.h"
#include "foundation/math/IndexRange.h"
#include "foundation/text/QtText.h"
#include "foundation/text/TextUtils.h"

namespace quorlitex {

// The flag is set before the start because start_batch and the later steps read it.
void PcbComponentManager::start_automatic_update() {
  automatic = true;
  KestUtil::get_logger()->log_info(L"Quorlitex", L"Start automatic Update of ECAD Components Database...");
  start_batch();
}

// Starts at the table step. `state` drives the whole run: -1 is the table, 0 and up index
// `entries`, -2 means cancelled at the table, -3 cancelled at a source and -4 ended.
void PcbComponentManager::start_batch() {
  if (run.close_session) run.close_session(!automatic);
  state = -1;
  continue_requested = false;
  apply_default_settings();
  // The first step waits for the event loop, so the handler that started the run returns first.
  // Bound to this object, the timer does not fire after its destruction.
  QTimer::singleShot(0, this, [this] { process_step(); });
}

// Runs the step `state` points at: fills the table, or imports one checked source. Steps with
// nothing to show go on to next_step at once; otherwise the dialog is presented and the run pauses
// until a button or closing it leads to next_step.
void PcbComponentManager::process_step() {
  if (state == -4) return;  // the run ended before this step came up
  show_step = false;
  const bool table = state == -1;
  if (table) {
    show_step = true;
    processed_count = 0;
    ui->batchSelect->setCurrentIndex(0);
    refresh_batch_table();
    // Presets the unattended conversion for an automatic run, so that the source steps export
    // without waiting for a user.
    if (automatic) {
      ui->batchConversion->setCurrentIndex(1);
      ui->batchSelect->setCurrentIndex(1);
    }
  } else if (KestUtil::in_range(state, entries.size()) && entries[static_cast<std::size_t>(state)].checked) {
    const BatchEntry& entry = entries[static_cast<std::size_t>(state)];
    // Read before the import and put back after it, so that the user's selection mode outlasts the
    // session reset.
    const std::optional<int> mode = run.selection_mode ? std::optional<int>(run.selection_mode()) : std::nullopt;
    controller.do_reset_and_import(source_directory() + entry.source_path);
    coordinate_systems = run.coordinate_systems ? run.coordinate_systems() : std::vector<CoordinateSystem>{};
    // A source whose workflow step is still 1 or lower after the import is passed over without a
    // dialog, yet it counts as processed.
    show_step = controller.workflow_step() > 1;
    ++processed_count;
    if (mode && run.restore_selection_mode) run.restore_selection_mode(*mode);
  }
  if (!show_step) {
    next_step();
    return;
  }
  if (table)
    read_settings();
  else
    prepare_source_step(entries[static_cast<std::size_t>(state)]);

  apply_layout();
  selecting_ground = false;
  update_controls();
  // Unattended conversion: export and move on. The export result is not looked at here, so a
  // failed source does not stop the run.
  if (!table && ui->batchConversion->currentIndex() == 1) {
    export_component();
    next_step();
    return;
  }
  present();
  if (run.clear_undo_history) run.clear_undo_history();
  controller.update_workflow_ui();
  if (automatic) {
    // An automatic run presses Save in place of the user; a disabled button means there is nothing
    // to convert and ends the run.
    if (ui->buttonSave->isEnabled()) {
      ui->buttonSave->click();
    } else {
      KestUtil::get_logger()->log_info(L"Quorlitex", L"No New or Modified Files available.");
      finish_batch();
    }
  }
}

// Leaves the current step and chooses the following one. Leaving the table writes the settings
// even when it was cancelled; states below -1 then end the run.
void PcbComponentManager::next_step() {
  if (state == -1 || state == -2) {
    write_settings();
    checked_count = 0;
    for (const BatchEntry& e : entries) checked_count += e.checked ? 1u : 0u;
    processed_count = 0;
  }
  if (state >= -1) {
    // The increment comes first, so the table's -1 leads to entry 0. With entries 1 and 3 of four
    // checked, `state` goes -1, 1, 3 and then 4, which is out of range and finishes.
    for (++state; KestUtil::in_range(state, entries.size()); ++state)
      if (entries[static_cast<std::size_t>(state)].checked) break;
    if (!KestUtil::in_range(state, entries.size())) {
      finish_batch();
      return;
    }
    // Queued rather than called directly, so a long run of sources does not nest one step inside
    // another, and the window can handle events in between.
    QTimer::singleShot(0, this, [this] { process_step(); });
    return;
  }
  finish_batch();
}

// Ends the run from any state. `state` becomes -4 before the controls are refreshed, and a step
// still queued sees it and returns. Leaving the application comes last and happens in automatic
// runs alone.
void PcbComponentManager::finish_batch() {
  if (run.close_session) run.close_session(false);
  selecting_ground = false;
  state = -4;
  entries.clear();
  components.clear();
  update_controls();
  controller.update_workflow_ui();
  if (automatic && run.exit_application) run.exit_application();
}

// At the table this starts the sources; at a source it exports and continues. `continue_requested`
// must be set before close(), because closing a dialog runs reject(), which would otherwise treat
// it as a cancel.
void PcbComponentManager::process_clicked() {
  if (state == -1) {
    if (ui->batchConversion->currentIndex() == 1 && !automatic) {
      bool overwrites = false;
      // Asked here, once for all checked sources, because the unattended steps that follow show no
      // dialog in which to ask.
      for (const BatchEntry& e : entries)
        if (e.checked && QFileInfo::exists(component_file_path(e.component_name))) overwrites = true;
      if (overwrites && controller.getMessage(this, QStringLiteral("Some files will be overwritten automatically.<br />Continue?"),
                                              QMessageBox::Yes | QMessageBox::Cancel,
                                              QMessageBox::Cancel) != QMessageBox::Yes)
        return;
    }
    // Invalid keywords keep the dialog open, and the lists are emptied so that no half-read set is
    // used later.
    if (!validate_keywords()) {
      attribute_names.clear();
      conductive_keywords.clear();
      insulative_keywords.clear();
      return;
    }
    continue_requested = true;
    close();
    return;
  }
  if (confirm_and_export(true)) {
    continue_requested = true;
    close();
  }
}

// True means that the export was attempted, not that the file was written; export_component
// reports a failure itself. False at the table step or when the user declines.
bool PcbComponentManager::confirm_and_export(bool ask) {
  if (state < 0) return false;
  if (ask && run.has_selection && run.has_selection() &&
      controller.getMessage(this, QStringLiteral("Ignore Active Selection?"), QMessageBox::Yes | QMessageBox::Cancel,
                            QMessageBox::Cancel) != QMessageBox::Yes)
    return false;
  export_component();
  return true;
}

// At the table this cancels the run. At a source it skips just that one: nothing is exported, and
// the flag makes reject() go on without asking.
void PcbComponentManager::cancel_clicked() {
  if (state == -1)
    state = -2;
  else if (state >= 0)
    continue_requested = true;
  close();
}

// Each way of closing the dialog ends here. Without `continue_requested` at a source step the user
// is asked, and a refusal leaves the dialog open; agreeing sets -3, which next_step turns into the
// end of the run.
void PcbComponentManager::reject() {
  if (!continue_requested) {
    if (state >= 0 && controller.getMessage(this, QStringLiteral("Cancel the batch process?"),
                                            QMessageBox::Yes | QMessageBox::No, QMessageBox::No) != QMessageBox::Yes)
      return;
    if (state == -1)
      state = -2;
    else if (state >= 0)
      state = -3;
  }
  // Cleared before the next step, or closing that step's window would count as a request to
  // continue.
  continue_requested = false;
  hide();
  if (state == -4) return;  // closed outside a run
  next_step();
}

// Writes the current source's model under the name in the dialog. Without an active session or a
// valid entry nothing is written, and the failure report below runs.
bool PcbComponentManager::export_component() {
  const QString path = component_file_path(ui->name->text());
  bool written = false;
  if (active_session && KestUtil::in_range(state, entries.size())) {
    const BatchEntry& entry = entries[static_cast<std::size_t>(state)];
    const QString source = source_directory() + entry.source_path;
    const QFileInfo info(source);
    // A source that no longer exists gets the current time and an empty digest instead of stopping
    // the export.
    const std::int64_t time =
        info.exists() ? info.lastModified().toSecsSinceEpoch() : QDateTime::currentSecsSinceEpoch();
    const std::string md5 = info.exists() ? digest_cache.digest(source) : std::string();
    KestMath::AxesFrame frame{{0, 0, 0}, {1, 0, 0}, {0, 1, 0}, {0, 0, 1}};
    const int system = ui->coordinate->currentIndex();
    // Combo entry 0 is the blank one and keeps the default frame at the origin, so entry k stands
    // for coordinate_systems[k - 1].
    if (system > 0 && KestUtil::in_range(system - 1, coordinate_systems.size())) {
      const CoordinateSystem& cs = coordinate_systems[static_cast<std::size_t>(system - 1)];
      const auto v = [](const std::array<double, 3>& a) { return KestMath::Vec3d{a[0], a[1], a[2]}; };
      frame = KestMath::AxesFrame{v(cs.origin), v(cs.x_axis), v(cs.y_axis), v(cs.z_axis)};
    }
    std::vector<std::wstring> attributes;
    for (const QString& a : ui->attribute->text().split(QLatin1Char(';'), Qt::SkipEmptyParts))
      attributes.push_back(KestUtil::from_qstring(a));
    const KestGeometry::KestMesh& mesh = active_session->read().m_model;
    std::set<int> included;
    // Excluded components are left out; the rest are passed on by their index in the mesh.
    for (std::size_t c = 0; c < mesh.m_components.size(); ++c)
      if (!mesh.is_component_excluded(static_cast<int>(c))) included.insert(static_cast<int>(c));
    written = write_precomputed_component(
        mesh, included, KestUtil::from_qstring(path), KestUtil::from_qstring(ui->name->text()),
        KestUtil::from_qstring(entry.source_path), time, md5, KestUtil::from_qstring(ui->coordinate->currentText()),
        frame, ui->axis->currentIndex(), ui->offset->value(), ui->cti->value(), attributes);
  }
  if (written) {
    KestUtil::get_logger()->log_info(
        L"Quorlitex", L"Export of ECAD component precomputation to '" + KestUtil::from_qstring(path) + L"' successful.");
    return true;
  }
  const std::wstring text = L"ECAD component precomputation could not be saved to '" + KestUtil::from_qstring(path) + L"'!";
  // The unattended conversion logs a warning without opening a box, which would hold up the run;
  // otherwise the user sees a message box.
  if (ui->batchConversion->currentIndex() == 1) {
    KestUtil::get_logger()->log_warning(L"Quorlitex", text);
  } else {
    KestUtil::get_logger()->log_info(L"Quorlitex", text);
    if (auto* log = dynamic_cast<StandaloneLog*>(KestUtil::get_logger()))
      log->queue_message_box(this, KestUtil::wide_to_utf8(text));
  }
  return false;
}

// Fills the dialog for one source. The batch settings are the starting values; with reuse on, an
// earlier conversion of the same component replaces them.
void PcbComponentManager::prepare_source_step(const BatchEntry& entry) {
  // Returns a combo position, not a list index, hence the + 1; 0 is the blank entry and means not
  // found. With systems "Top" and "Bottom", "bottom" gives 2.
  const auto find_system = [this](const QString& name) {
    for (std::size_t k = 0; k < coordinate_systems.size(); ++k)
      if (KestUtil::to_qstring(coordinate_systems[k].name).compare(name, Qt::CaseInsensitive) == 0)
        return static_cast<int>(k) + 1;
    return 0;
  };
  int system = coordinate_system.isEmpty() ? 0 : find_system(coordinate_system);
  int step_axis = axis;
  double step_offset = offset;
  int step_cti = cti;
  std::vector<std::wstring> values;
  std::set<std::wstring> seen;
  collect_attribute_values(values, seen);
  // The range check also covers entries with no earlier conversion to refer to.
  if (reuse && KestUtil::in_range(static_cast<int>(entry.component_index), components.size())) {
    const PrecomputedComponentInfo& info = components[static_cast<std::size_t>(entry.component_index)];
    // A stored name that the imported model does not have selects the blank entry; it does not
    // fall back to the batch setting.
    if (!info.coordinate_system_name.empty()) system = find_system(KestUtil::to_qstring(info.coordinate_system_name));
    step_axis = info.up_axis;
    step_offset = info.offset;
    step_cti = info.default_cti;
    add_stored_attribute_values(info.attributes, values, seen);
    reuse_previous_conversion(info);
  }
  // Runs after the reuse branch because it needs the final CTI value; the parts are announced as
  // changed once the materials are set.
  assign_materials_by_keywords(step_cti, conductive_keywords, insulative_keywords, insulatives_cti);
  if (run.parts_changed) run.parts_changed();

  QStringList joined;
  for (const std::wstring& v : values) joined << KestUtil::to_qstring(v);
  ui->attribute->setText(joined.join(QLatin1Char(';')));
  {
    // Blocks the combo's signals during the refill, or listeners would react to an empty or
    // half-filled list. The block ends with this scope.
    const QSignalBlocker block(ui->coordinate);
    ui->coordinate->clear();
    ui->coordinate->addItem(QString());
    for (const CoordinateSystem& cs : coordinate_systems) ui->coordinate->addItem(KestUtil::to_qstring(cs.name));
    ui->coordinate->setCurrentIndex(system);
  }
  // An axis outside 0 to 5, for example from a stored conversion, falls back to entry 1.
  ui->axis->setCurrentIndex(step_axis >= 0 && step_axis <= 5 ? step_axis : 1);
  ui->offset->setValue(step_offset);
  ui->cti->setValue(step_cti);
  ui->name->setText(entry.component_name);
}

}  // namespace quorlitex
