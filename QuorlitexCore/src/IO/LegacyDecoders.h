#pragma once
// Decoders of packed values in older session files, shared by both session readers.

#include <cstdint>
#include <utility>
#include <vector>

#include "QuorlitexCore/src/View/VisibilityState.h"

namespace KestElectrics {
struct PathSegment;
}

namespace QuorlitexCore::IO {

// A combined net kind: (type flag, voltage kind). The voltage kind is code / 4; the type
// flag follows code % 4: 1 -> 3, 2 -> 2, 3 -> 6, 0 or negative -> 4.
std::pair<std::uint8_t, std::uint8_t> legacy_code_to_pair(std::int32_t code);

// Type flag of an old group record: 3 when the rated voltage is not 0 or the minimum is
// neither 0 nor unset, else 2.
std::uint8_t legacy_state_kind(int min_voltage, int rated_voltage);

// Sum of the segments' start-to-end distances; 0 without segments.
double path_length(const std::vector<KestElectrics::PathSegment>& segments);

// The cutting planes of an old single-plane record: the plane lowered by 1.0, its normal
// from its axis, named "Cutting Plane 0" in coordinate system 0, shown; one coordinate
// system (1,0,0), (0,1,0), (0,0,-1).
CuttingPlaneSnapshot make_cutting_plane_state(const View3D::CuttingPlane& legacy);

}  // namespace QuorlitexCore::IO
