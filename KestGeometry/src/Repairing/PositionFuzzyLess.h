#pragma once
// Orders positions coordinate by coordinate with a tolerance: two positions are equivalent
// when they differ by at most the tolerance in every coordinate.

#include "foundation/math/Vector.h"

namespace KestGeometry {

struct PositionFuzzyLess {
  double tolerance = 0.05;

  bool operator()(const KestMath::Vec3Prototype<double>& a,
                  const KestMath::Vec3Prototype<double>& b) const {
    if (a.x < b.x - tolerance) return true;
    if (a.x > b.x + tolerance) return false;
    if (a.y < b.y - tolerance) return true;
    if (a.y > b.y + tolerance) return false;
    return a.z < b.z - tolerance;
  }
};

}  // namespace KestGeometry
