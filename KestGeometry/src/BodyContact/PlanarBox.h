#pragma once
// Axis-aligned box of planar (u, v) points.

#include <cfloat>

namespace KestGeometry {

// Planar box; empty until the first point.
struct PlanarBox {
  double min_u = DBL_MAX;
  double min_v = DBL_MAX;
  double max_u = -DBL_MAX;
  double max_v = -DBL_MAX;

  void extend(double u, double v) {
    if (u < min_u) min_u = u;
    if (v < min_v) min_v = v;
    if (u > max_u) max_u = u;
    if (v > max_v) max_v = v;
  }
  double area() const { return (max_u - min_u) * (max_v - min_v); }
  // Apart by more than `slack` on some side (no tolerance for 0).
  bool apart_from(const PlanarBox& o, double slack = 0.0) const {
    return min_u > o.max_u + slack || min_v > o.max_v + slack || o.min_u > max_u + slack ||
           o.min_v > max_v + slack;
  }
};

}  // namespace KestGeometry
