/*
 * Extends a combo box of three entries to five, so a repeated call changes nothing.
 */
#include "QuorlitexGUI/src/Standalone/GUI/picking/FilterCombo.h"

#include <QComboBox>

namespace quorlitex {

void UpdateFilterCombo(QComboBox& combo, int workflow_step) {
  if (workflow_step != 2 || combo.count() != 3) return;
  combo.addItem(QStringLiteral("included only"));
  combo.addItem(QStringLiteral("excluded only"));
}

}  // namespace quorlitex
