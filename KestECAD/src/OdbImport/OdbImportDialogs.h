#pragma once
// The two questions of the ODB++ reader — which step, which layers and options — asked
// through dialogs that the user interface implements and makes through a factory, so the
// reader and its tests run without widgets.

#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "KestECAD/src/OdbImport/OdbParser.h"
#include "KestECAD/src/OdbImport/Preparation/LayerStack.h"

namespace KestECAD {

// Chooses one of the offered step names; nothing when the user cancels or the list is empty.
class OdbImportOptionsStepDialog {
 public:
  explicit OdbImportOptionsStepDialog(const std::vector<std::wstring>& step_names) : step_names(step_names) {}
  virtual ~OdbImportOptionsStepDialog() = default;
  virtual std::optional<std::uint32_t> run() = 0;

  const std::vector<std::wstring>& step_names;  // not owned
};

// Edits the options in place; true when the user confirms the import.
class OdbImportOptionsDialog {
 public:
  explicit OdbImportOptionsDialog(OdbImportOptions& options) : options(options) {}
  virtual ~OdbImportOptionsDialog() = default;
  virtual bool run() = 0;

  OdbImportOptions& options;  // not owned
};

class OdbImportOptionsDialogFactory {
 public:
  virtual ~OdbImportOptionsDialogFactory() = default;
  virtual std::unique_ptr<OdbImportOptionsStepDialog> create_step_dialog(
      const std::vector<std::wstring>& step_names) = 0;
  virtual std::unique_ptr<OdbImportOptionsDialog> create_options_dialog(OdbImportOptions& options) = 0;
};

// The reader's callbacks over a factory: each makes its dialog, runs it once and drops it.
// The factory must outlive the callbacks.
StepCallback make_step_dialog_callback(OdbImportOptionsDialogFactory& factory);
LayerOptionsCallback make_options_dialog_callback(OdbImportOptionsDialogFactory& factory);

}  // namespace KestECAD
