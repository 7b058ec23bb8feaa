#pragma once
// The meta-data entries of the visibility filter combo box ("comboVisibility").

class QComboBox;

namespace quorlitex {

// In workflow step 2 (model loaded, meta data not applied) a combo box that holds exactly the
// three general entries gets "included only" and "excluded only" appended (no icon, no data);
// in every other case it is left as it is.
void UpdateFilterCombo(QComboBox& combo, int workflow_step);

}  // namespace quorlitex
