#pragma once
// The board load's layer stack: drill spans, the dielectrics around each signal layer and the
// heights of the parts. ODBInternal::load runs the whole load.

#include <cstddef>
#include <cstdint>
#include <map>
#include <utility>
#include <vector>

#include "QuorlitexGUI/src/Standalone/GUI/odbimport/BoardLoadState.h"

namespace quorlitex {

// A drill or rout layer with the range of matrix layers it passes, ordered.
struct DrillSpan {
  std::size_t layer;
  std::size_t start;
  std::size_t end;
};

// The spans of the included drill and rout layers of the board; an empty start name means
// the first layer, an empty end name the last. False, after the matrix warning, when a name
// matches no layer (the last of several matches counts).
bool drill_spans(const ODBInternal& state, std::vector<DrillSpan>& spans);
// Per Signal layer of the board, the Dielectric layers directly before and after it among
// the board layers (Other skipped); the largest size_t for none.
std::map<std::size_t, std::pair<std::size_t, std::size_t>> dielectric_neighbours(const ODBInternal& state);
// Tops of the parts in description order: dielectrics downwards from 0, masks, paste,
// components and silk screen above or below them; origin 1 puts the board's bottom at 0.
void place_parts_in_z(std::vector<PcbPartDescription>& parts, std::int32_t origin);

}  // namespace quorlitex
