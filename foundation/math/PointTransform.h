#pragma once
// A point transformed by the upper 3x4 block of a row-major 4x4 matrix (rotation, then the
// last column added), as the positioning and distance tools place points.

#include <array>

#include "foundation/math/Matrix.h"

namespace KestMath {

inline Vec3Prototype<double> transform_point(const Matrix4x4& m, const Vec3Prototype<double>& p) {
  // The elements in storage order: no index to check.
  const std::array<double, 16>& e = m.elements();
  return {((e[0] * p.x + e[1] * p.y) + e[2] * p.z) + e[3],
          ((e[4] * p.x + e[5] * p.y) + e[6] * p.z) + e[7],
          ((e[8] * p.x + e[9] * p.y) + e[10] * p.z) + e[11]};
}

}  // namespace KestMath
