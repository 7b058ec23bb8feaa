/*
 * Turns sampling tolerance and travelled distance into fan ray counts, and factor classes into
 * distance multipliers. The step table is filled from creepage_error and maximum_distance, so set
 * both first and recompute after changing either. Ray counts then read it through the step lookup.
 */
#include "electrics/src/Creepage/Engine/CreepageParameters.h"

#include <algorithm>
#include <cmath>

namespace KestElectrics {

void CreepageParameters::set_groove_width(double width) {
  groove_width = width;
  groove_half_diagonal = width * 0.7071067811865476;
}

void CreepageParameters::compute_fan_angle_steps() {
  const double d = std::min(100.0, maximum_distance);
  for (int i = 0; i < kFanSteps; ++i) {
    // At i = 9 a tenth of d remains, so a positive d never gives a zero divisor; d = 100 leaves
    // 10.
    fan_angle_steps[static_cast<std::size_t>(i)] =
        std::atan(creepage_error / (2.0 * (d - i * d / 10.0)));
  }
}

double CreepageParameters::fan_angle_step(double distance) const {
  if (!(maximum_distance > 1e-10)) return fan_angle_steps[kFanSteps - 1];
  const double scaled = distance * 10.0 / maximum_distance;
  int i = 0;
  // Clamping while still a double keeps huge or infinite values out of the int cast.
  if (scaled >= kFanSteps - 1) {
    i = kFanSteps - 1;
  } else if (scaled > 0.0) {
    i = static_cast<int>(scaled);  // NaN stays at 0
  }
  return fan_angle_steps[static_cast<std::size_t>(i)];
}

int CreepageParameters::fan_ray_count(double angle, double distance) const {
  if (angle < -1e-5) return 0;
  if (angle < 1e-5) return 1;
  const double n = std::ceil(angle / fan_angle_step(distance));
  if (n < 3.0) return 2;
  // A zero step (no steps computed) or NaN must not overflow the conversion.
  return n < 2147483647.0 ? static_cast<int>(n) : 2147483647;
}

double CreepageParameters::factor_of_class(std::uint32_t factor_class) const {
  // kNone needs no test of its own, being far above the last index, 5.
  if (factor_class >= distance_factors.size()) return 1.0;
  return distance_factors[factor_class];
}

double CreepageParameters::halfedge_factor(int halfedge) const {
  // The negative test must precede the unsigned cast.
  if (factor_classes == nullptr || halfedge < 0 ||
      static_cast<std::size_t>(halfedge) >= factor_classes->halfedges.size()) {
    return 1.0;
  }
  return factor_of_class(factor_classes->halfedges[static_cast<std::size_t>(halfedge)]);
}

}  // namespace KestElectrics
