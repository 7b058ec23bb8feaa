#pragma once
// Small look-ups over the job's layers shared by the readers and the preparation.

#include <cstdint>
#include <string>

#include "KestECAD/src/OdbImport/Parser/OdbJob.h"

namespace KestECAD {

// The display name of a layer type; "Undefined" for values outside the enumeration.
std::wstring layer_type_display_name(OdbLayerType type);
bool layer_type_has_features(OdbLayerType type);
bool layer_type_has_tools(OdbLayerType type);

// The layer's first entry for the step; fails without a line when there is none.
OdbStepLayer& find_layer_step(OdbLayer& layer, std::int64_t step_index);

}  // namespace KestECAD
