#pragma once
// Which step of a job with several steps to import, asked with a combo-box dialog.

#include "KestECAD/src/OdbImport/OdbImportDialogs.h"

namespace quorlitex {

class QtFactory;

class OdbImportOptionsStepDialogQt final : public KestECAD::OdbImportOptionsStepDialog {
 public:
  OdbImportOptionsStepDialogQt(QtFactory& factory, const std::vector<std::wstring>& step_names)
      : KestECAD::OdbImportOptionsStepDialog(step_names), factory(factory) {}
  // The chosen index; nothing for Cancel, Escape, closing, or an empty list (not shown).
  std::optional<std::uint32_t> run() override;

 private:
  QtFactory& factory;
};

}  // namespace quorlitex
