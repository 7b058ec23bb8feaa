#pragma once
// Where the line P + t * D meets the cylinder (axis point C, unit axis A, radius r).

#include <cmath>

#include "foundation/math/Vector.h"

namespace KestGeometry {

struct LineCylinderCrossings {
  int count = 0;  // 0: none (line along the axis or missing it), 1: touching, 2: crossing
  KestMath::Vec3d first;   // the crossing lower along the line (the touching point for 1)
  KestMath::Vec3d second;  // the other crossing
};

// A line within 0.9999 of the axis direction has no crossing; a discriminant below -1e-5
// misses, one below 1e-10 touches.
inline LineCylinderCrossings line_cylinder_crossings(const KestMath::Vec3d& P,
                                                     const KestMath::Vec3d& D,
                                                     const KestMath::Vec3d& C,
                                                     const KestMath::Vec3d& A, double r) {
  using KestMath::Vec3d;
  LineCylinderCrossings out;
  const double along = Vec3d::dot(D, A);
  if (std::fabs(along) > 0.9999) return out;
  const Vec3d delta = P - C;
  const Vec3d delta_perp = delta - A * Vec3d::dot(delta, A);
  const Vec3d d_perp = D - A * along;
  const double a = Vec3d::dot(d_perp, d_perp);
  const double b = 2.0 * Vec3d::dot(delta_perp, d_perp);
  const double c = Vec3d::dot(delta_perp, delta_perp) - r * r;
  const double disc = b * b - 4.0 * a * c;
  if (disc < -1e-5) return out;
  if (disc < 1e-10) {
    out.count = 1;
    out.first = P + D * (-b / (2.0 * a));
    return out;
  }
  const double s = std::sqrt(disc);
  out.count = 2;
  out.first = P + D * ((-b - s) / (2.0 * a));
  out.second = P + D * ((-b + s) / (2.0 * a));
  return out;
}

}  // namespace KestGeometry
