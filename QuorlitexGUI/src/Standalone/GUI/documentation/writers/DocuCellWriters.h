#pragma once
// The write operations of the table cells (DocuTableElement::write and its overrides) and the
// fold counter that pairs HTML "Show"/"Hide" links with the folded picture row after them.

#include "QuorlitexGUI/src/Standalone/GUI/documentation/DocuTable.h"

namespace quorlitex {

// Sets the fold counter to 0; the run calls it before each document.
void reset_fold_counter();
// The number of the last fold marker written (0 before the first).
int fold_counter();

// Step numbers the cell writers record in the Word writer before their calls.
inline constexpr int kWordStepTextCell = 1251;
inline constexpr int kWordStepPictureCell = 1252;
inline constexpr int kWordStepPicturesCell = 1253;

}  // namespace quorlitex
