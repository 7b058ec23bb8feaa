/*
 * Asks the user to pick one of the step names in a modal combo box and returns its index, or
 * nothing when no usable choice came back.
 */
#include "QuorlitexGUI/src/Standalone/GUI/odbimport/OdbImportStepDialogQt.h"

#include <QString>

#include "QuorlitexGUI/src/Standalone/GUI/qt/Dialogs.h"
#include "QuorlitexGUI/src/Standalone/GUI/qt/QtFactory.h"

namespace quorlitex {

std::optional<std::uint32_t> OdbImportOptionsStepDialogQt::run() {
  if (step_names.empty()) return std::nullopt;
  std::vector<QString> items;
  items.reserve(step_names.size());
  for (const std::wstring& name : step_names) items.push_back(QString::fromStdWString(name));
  const std::unique_ptr<ComboBoxDialog> dialog =
      factory.dialog_elements_factory().CreateComboBoxDialog(factory.parent_widget(), "Choose configuration:", items);
  dialog->exec();
  if (!dialog->accepted()) return std::nullopt;
  const int chosen = dialog->result();
  // Guards the cast and later indexing: with three names, 0 to 2 pass, while -1 or 3 count as no
  // choice.
  if (chosen < 0 || static_cast<std::size_t>(chosen) >= step_names.size()) return std::nullopt;
  return static_cast<std::uint32_t>(chosen);
}

}  // namespace quorlitex
