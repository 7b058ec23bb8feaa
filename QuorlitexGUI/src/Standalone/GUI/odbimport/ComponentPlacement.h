#pragma once
// Placed components of a board: which are loaded, their height and placement matrix, the
// part descriptions of their bodies and pins, and the mesh parts that identical components
// share.

#include <QString>

#include <cstddef>

#include "QuorlitexGUI/src/Standalone/GUI/odbimport/BoardLoadState.h"

namespace quorlitex {

// Components that are never loaded: height exactly 0, the part names "TESTPOINT",
// "ICT--POINT" and "FIDUCIAL" (any case), and "NO_REFDES+" followed by digits.
bool is_special_component_name(const QString& part_name, double height);

// The height of a component in millimetres: the ".comp_height" value (inch files scaled),
// else the layer thickness when the value is missing, not above 0 or no number; clamped to
// [0.001, 254].
double component_height(double raw, bool found, bool inch, double layer_thickness);

// The placement of a component: its own turn and position (a bottom layer turned about the
// y axis) after its step copy's placement.
KestMath::Matrix4x4 component_placement(const ComponentRecord& component, bool inch, bool top_layer,
                                        const LayerStepEntry& placement);

// Appends the descriptions of every component of an included component layer. False, after
// a warning, when the load has to stop (cancelled, a package out of range, a package or
// pin box that fails).
bool place_component_layer(ODBInternal& state, BoardLoad& load, std::size_t layer_index);

// Opens the mesh part of a component description with the new-part flag, or adds one more
// component to the part of an identical component, and builds the description into it.
void open_component_part(ODBInternal& state, BoardLoad& load, const PcbPartDescription& description);

}  // namespace quorlitex
