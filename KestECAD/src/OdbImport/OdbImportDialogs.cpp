/*
 * Turns a dialog factory into the two callbacks through which the reader asks its questions.
 */
#include "KestECAD/src/OdbImport/OdbImportDialogs.h"

namespace KestECAD {

StepCallback make_step_dialog_callback(OdbImportOptionsDialogFactory& factory) {
  return [&factory](OdbImportOptions& options) -> std::optional<std::uint32_t> {
    const std::unique_ptr<OdbImportOptionsStepDialog> dialog = factory.create_step_dialog(options.step_names);
    // No dialog counts as a cancel, and choose_step raises an error when it gets no answer.
    if (!dialog) return std::nullopt;
    return dialog->run();
  };
}

LayerOptionsCallback make_options_dialog_callback(OdbImportOptionsDialogFactory& factory) {
  return [&factory](OdbImportOptions& options) {
    const std::unique_ptr<OdbImportOptionsDialog> dialog = factory.create_options_dialog(options);
    return dialog != nullptr && dialog->run();
  };
}

}  // namespace KestECAD
