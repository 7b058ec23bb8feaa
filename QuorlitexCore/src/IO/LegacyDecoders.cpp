/*
 * Converts values packed in older session records into the types used now: net kinds, a total path
 * length and a cutting plane state. The functions share no state and do not call one another; each
 * builds its result from its arguments alone and leaves them unchanged.
 */
#include "QuorlitexCore/src/IO/LegacyDecoders.h"

#include <cmath>

#include "electrics/src/Entities/ElectricEntity.h"
#include "electrics/src/Primitives/PathSegment.h"

namespace QuorlitexCore::IO {

std::pair<std::uint8_t, std::uint8_t> legacy_code_to_pair(std::int32_t code) {
  std::uint8_t flag = KestElectrics::PotentialFree;
  switch (code % 4) {
    case 1: flag = KestElectrics::Potential; break;
    case 2: flag = KestElectrics::Grounded; break;
    case 3: flag = KestElectrics::TouchablePotentialFree; break;
    default: break;
  }
  // Code 6 gives 6 % 4 = 2 and 6 / 4 = 1, so the pair is Grounded with voltage kind 1.
  return {flag, static_cast<std::uint8_t>(code / 4)};
}

std::uint8_t legacy_state_kind(int min_voltage, int rated_voltage) {
  // The unset marker is tested for the minimum only; the rated voltage is compared with 0 alone.
  const bool carries = rated_voltage != 0 ||
                       (min_voltage != 0 && min_voltage != KestElectrics::kUnsetVoltage);
  return carries ? KestElectrics::Potential : KestElectrics::Grounded;
}

double path_length(const std::vector<KestElectrics::PathSegment>& segments) {
  double sum = 0.0;
  for (const auto& s : segments) {
    const double dx = s.end.x - s.start.x, dy = s.end.y - s.start.y, dz = s.end.z - s.start.z;
    sum += std::sqrt(dx * dx + dy * dy + dz * dz);
  }
  return sum;
}

CuttingPlaneSnapshot make_cutting_plane_state(const View3D::CuttingPlane& legacy) {
  CuttingPlaneSnapshot state;
  View3D::CuttingPlane plane = legacy;
  plane.position -= 1.0;
  switch (plane.axis) {
    case KestElectrics::PlusX: plane.normal = {1, 0, 0}; break;
    case KestElectrics::PlusY: plane.normal = {0, 1, 0}; break;
    case KestElectrics::PlusZ: plane.normal = {0, 0, 1}; break;
    case KestElectrics::MinusX: plane.normal = {-1, 0, 0}; break;
    case KestElectrics::MinusY: plane.normal = {0, -1, 0}; break;
    case KestElectrics::MinusZ: plane.normal = {0, 0, -1}; break;
    // An axis outside the six gets a zero normal instead of keeping the one copied from the legacy
    // plane.
    default: plane.normal = {0, 0, 0}; break;
  }
  plane.name = "Cutting Plane 0";
  plane.coordinate_system = 0;
  plane.hidden = false;
  state.planes.push_back(std::move(plane));
  state.coordinate_systems.push_back({{1, 0, 0}, {0, 1, 0}, {0, 0, -1}});
  return state;
}

}  // namespace QuorlitexCore::IO
