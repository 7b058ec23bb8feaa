#pragma once
// A point transformed by the upper 3x4 block of a row-major 4x4 matrix (rotation, then the
// last column added), as the positioning and distance tools place points.

#include "foundation/math/Matrix.h"

namespace KestMath {

inline Vec3Prototype<double> transform_point(const Matrix4x4& m, const Vec3Prototype<double>& p) {
  return {((m(0, 0) * p.x + m(0, 1) * p.y) + m(0, 2) * p.z) + m(0, 3),
          ((m(1, 0) * p.x + m(1, 1) * p.y) + m(1, 2) * p.z) + m(1, 3),
          ((m(2, 0) * p.x + m(2, 1) * p.y) + m(2, 2) * p.z) + m(2, 3)};
}

}  // namespace KestMath
