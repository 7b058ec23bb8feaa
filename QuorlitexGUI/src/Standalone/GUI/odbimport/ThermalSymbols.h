#pragma once
// Thermal standard symbols: rings, round or square, cut by n straight gaps, one outline per
// piece between two gaps. Sizes are in thousandths of the symbol unit (mils with the inch
// flag, else microns) and are full diameters or sizes; the angle of the first gap is in
// degrees. Each builder returns false when the parameters leave no valid shape; pieces
// appended before stay in the lists. Parameters it does not draw give true and nothing.

#include "QuorlitexGUI/src/Standalone/GUI/odbimport/FeatureOutlines.h"

namespace quorlitex {

struct ThermalParameters {
  double outer = 0.0;
  double inner = 0.0;
  double angle = 0.0;
  int count = 0;
  double gap = 0.0;
};

// Round ring, piece ends rounded by half circles.
bool add_round_thermal_rounded(double curve_error, const ThermalParameters& p, bool inch,
                               KestECAD::OutlineList& outlines, KestECAD::ElementList& elements);
// Round ring, square piece ends.
bool add_round_thermal_square(double curve_error, const ThermalParameters& p, bool inch,
                              KestECAD::OutlineList& outlines, KestECAD::ElementList& elements);
// Square ring, square piece ends along the spokes.
bool add_square_thermal(const ThermalParameters& p, KestECAD::OutlineList& outlines,
                        KestECAD::ElementList& elements);
// Square ring with axis-aligned cuts at the sides (angle a multiple of 90) or the corners.
bool add_square_thermal_open(const ThermalParameters& p, KestECAD::OutlineList& outlines,
                             KestECAD::ElementList& elements);
// Square ring of four bars with round ends; the angle must be 45 and the count 4.
bool add_square_thermal_rounded(double curve_error, const ThermalParameters& p,
                                KestECAD::OutlineList& outlines, KestECAD::ElementList& elements);
// Square outside, round inside (the outer size is a square's, the inner a diameter).
bool add_square_round_thermal(double curve_error, const ThermalParameters& p, bool inch,
                              KestECAD::OutlineList& outlines, KestECAD::ElementList& elements);

}  // namespace quorlitex
