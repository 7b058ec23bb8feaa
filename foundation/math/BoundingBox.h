#pragma once
// Axis-aligned boxes: 3D double (BoundingBox), 2D double (BoundingBox2D) and 3D float
// (BoundingBoxF). An empty box holds the largest finite value in its lower bounds and its
// negative in its upper bounds; there is no separate flag.
//
// Field order is the stored order: the 3D boxes are (xmin, xmax, ymin, ymax, zmin, zmax),
// the 2D box is (xmin, ymin, xmax, ymax).

#include <algorithm>
#include <cmath>
#include <limits>
#include <vector>

#include "foundation/math/Vector.h"

namespace KestMath {

namespace detail {

// Segment p -> q against the box [lower - tolerance, upper + tolerance] (slab test with
// strict comparisons, so touching counts).
inline bool segment_hits_box(const double lower[3], const double upper[3], const Vec3d& p,
                             const Vec3d& q, double tolerance) {
  for (int a = 0; a < 3; ++a) {
    const double lo = lower[a] - tolerance;
    if (p[a] < lo && q[a] < lo) return false;
  }
  for (int a = 0; a < 3; ++a) {
    const double hi = upper[a] + tolerance;
    if (p[a] > hi && q[a] > hi) return false;
  }
  double t_min = 0.0;
  double t_max = 1.0;
  for (int a = 0; a < 3; ++a) {
    const double d = q[a] - p[a];
    if (std::fabs(d) < 1e-10) {
      if (a == 2) return true;
      continue;
    }
    const double inv = 1.0 / d;
    double t1 = ((lower[a] - tolerance) - p[a]) * inv;
    double t2 = ((upper[a] + tolerance) - p[a]) * inv;
    if (t1 > t2) std::swap(t1, t2);
    if (t_min > t2 || t1 > t_max) return false;
    if (a == 2) return true;
    t_min = std::max(t1, t_min);
    t_max = std::min(t2, t_max);
  }
  return true;
}

}  // namespace detail

struct BoundingBox2D {
  double xmin = std::numeric_limits<double>::max();
  double ymin = std::numeric_limits<double>::max();
  double xmax = -std::numeric_limits<double>::max();
  double ymax = -std::numeric_limits<double>::max();

  void extend(const Vec2d& p) {
    if (p.x < xmin) xmin = p.x;
    if (p.x > xmax) xmax = p.x;
    if (p.y < ymin) ymin = p.y;
    if (p.y > ymax) ymax = p.y;
  }

  void extend_points(const std::vector<Vec2d>& points) {
    for (const Vec2d& p : points) extend(p);
  }

  void merge(const BoundingBox2D& o) {
    xmin = std::min(xmin, o.xmin);
    ymin = std::min(ymin, o.ymin);
    xmax = std::max(xmax, o.xmax);
    ymax = std::max(ymax, o.ymax);
  }

  void grow(double margin) {
    xmin -= margin;
    ymin -= margin;
    xmax += margin;
    ymax += margin;
  }

  Vec2d min_corner() const { return {xmin, ymin}; }
  Vec2d max_corner() const { return {xmax, ymax}; }

  bool operator==(const BoundingBox2D&) const = default;
};

struct BoundingBox {
  double xmin = std::numeric_limits<double>::max();
  double xmax = -std::numeric_limits<double>::max();
  double ymin = std::numeric_limits<double>::max();
  double ymax = -std::numeric_limits<double>::max();
  double zmin = std::numeric_limits<double>::max();
  double zmax = -std::numeric_limits<double>::max();

  void extend(const Vec3d& p) {
    if (p.x < xmin) xmin = p.x;
    if (p.x > xmax) xmax = p.x;
    if (p.y < ymin) ymin = p.y;
    if (p.y > ymax) ymax = p.y;
    if (p.z < zmin) zmin = p.z;
    if (p.z > zmax) zmax = p.z;
  }

  void merge(const BoundingBox& o) {
    xmin = std::min(xmin, o.xmin);
    xmax = std::max(xmax, o.xmax);
    ymin = std::min(ymin, o.ymin);
    ymax = std::max(ymax, o.ymax);
    zmin = std::min(zmin, o.zmin);
    zmax = std::max(zmax, o.zmax);
  }

  void merge_with_margin(const BoundingBox& o, double margin) {
    xmin = std::min(xmin, o.xmin - margin);
    xmax = std::max(xmax, o.xmax + margin);
    ymin = std::min(ymin, o.ymin - margin);
    ymax = std::max(ymax, o.ymax + margin);
    zmin = std::min(zmin, o.zmin - margin);
    zmax = std::max(zmax, o.zmax + margin);
  }

  // Intersection with the box [low, high]; inverted when they do not overlap.
  void clip_to_corners(const Vec3d& low, const Vec3d& high) {
    xmin = std::max(xmin, low.x);
    xmax = std::min(xmax, high.x);
    ymin = std::max(ymin, low.y);
    ymax = std::min(ymax, high.y);
    zmin = std::max(zmin, low.z);
    zmax = std::min(zmax, high.z);
  }

  // Each axis grows by extent * factor / 2 + margin on both sides.
  void scale(double factor, double margin) {
    const double hx = (xmax - xmin) * factor * 0.5 + margin;
    const double hy = (ymax - ymin) * factor * 0.5 + margin;
    const double hz = (zmax - zmin) * factor * 0.5 + margin;
    xmin -= hx;
    xmax += hx;
    ymin -= hy;
    ymax += hy;
    zmin -= hz;
    zmax += hz;
  }

  // Largest over the axes of the distance from the point to the nearer of the two faces.
  double max_face_distance(const Vec3d& p) const {
    const double dx = std::min(std::fabs(p.x - xmin), std::fabs(p.x - xmax));
    const double dy = std::min(std::fabs(p.y - ymin), std::fabs(p.y - ymax));
    const double dz = std::min(std::fabs(p.z - zmin), std::fabs(p.z - zmax));
    return std::max(std::max(0.0, dx), std::max(dy, dz));
  }

  // Euclidean length of the per-axis gaps; 0 when the boxes overlap or touch.
  double distance(const BoundingBox& o) const {
    auto gap = [](double alo, double ahi, double blo, double bhi) {
      if (blo > ahi) return blo - ahi;
      if (alo > bhi) return alo - bhi;
      return 0.0;
    };
    const double gx = gap(xmin, xmax, o.xmin, o.xmax);
    const double gy = gap(ymin, ymax, o.ymin, o.ymax);
    const double gz = gap(zmin, zmax, o.zmin, o.zmax);
    return std::sqrt(gx * gx + gy * gy + gz * gz);
  }

  BoundingBox2D project_xy() const { return {xmin, ymin, xmax, ymax}; }
  BoundingBox2D project_xz() const { return {xmin, zmin, xmax, zmax}; }
  BoundingBox2D project_yz() const { return {ymin, zmin, ymax, zmax}; }

  Vec3d center() const { return {(xmin + xmax) * 0.5, (ymin + ymax) * 0.5, (zmin + zmax) * 0.5}; }

  double half_diagonal() const { return (Vec3d(xmax, ymax, zmax) - center()).length(); }

  // Bounds compared with per-axis tolerances derived from this box's extents times factor.
  bool is_approximately_equal(const BoundingBox& o, double factor) const {
    const double ex = (xmax - xmin) * factor;
    const double ey = (ymax - ymin) * factor;
    const double ez = (zmax - zmin) * factor;
    const double m = 0.1 * std::max(std::max(ex, ey), std::max(ez, 0.0));
    const double tx = std::max(m, ex);
    const double ty = std::max(m, ey);
    const double tz = std::max(m, ez);
    // A NaN difference fails no test.
    auto differs = [](double a, double b, double tol) { return std::fabs(a - b) > tol; };
    return !(differs(xmin, o.xmin, tx) || differs(xmax, o.xmax, tx) || differs(ymin, o.ymin, ty) ||
             differs(ymax, o.ymax, ty) || differs(zmin, o.zmin, tz) || differs(zmax, o.zmax, tz));
  }

  // Segment p -> q against this box enlarged by tolerance; touching counts.
  bool intersects_segment(const Vec3d& p, const Vec3d& q, double tolerance) const {
    const double lower[3] = {xmin, ymin, zmin};
    const double upper[3] = {xmax, ymax, zmax};
    return detail::segment_hits_box(lower, upper, p, q, tolerance);
  }

  bool operator==(const BoundingBox&) const = default;
};

// Float box of the clearance grids. Points and boxes added are double precision and padded
// by 1e-4 so that the conversion to float does not exclude them.
struct BoundingBoxF {
  float xmin = std::numeric_limits<float>::max();
  float xmax = -std::numeric_limits<float>::max();
  float ymin = std::numeric_limits<float>::max();
  float ymax = -std::numeric_limits<float>::max();
  float zmin = std::numeric_limits<float>::max();
  float zmax = -std::numeric_limits<float>::max();

  void extend(const Vec3d& p) {
    grow_lower(xmin, p.x);
    grow_upper(xmax, p.x);
    grow_lower(ymin, p.y);
    grow_upper(ymax, p.y);
    grow_lower(zmin, p.z);
    grow_upper(zmax, p.z);
  }

  void merge(const BoundingBox& b) {
    grow_lower(xmin, b.xmin);
    grow_upper(xmax, b.xmax);
    grow_lower(ymin, b.ymin);
    grow_upper(ymax, b.ymax);
    grow_lower(zmin, b.zmin);
    grow_upper(zmax, b.zmax);
  }

  // Inclusive: lower - tolerance <= p <= upper + tolerance on every axis.
  bool contains(const Vec3d& p, double tolerance) const {
    return double(xmin) - tolerance <= p.x && p.x <= double(xmax) + tolerance &&
           double(ymin) - tolerance <= p.y && p.y <= double(ymax) + tolerance &&
           double(zmin) - tolerance <= p.z && p.z <= double(zmax) + tolerance;
  }

  bool intersects_segment(const Vec3d& p, const Vec3d& q, double tolerance) const {
    const double lower[3] = {xmin, ymin, zmin};
    const double upper[3] = {xmax, ymax, zmax};
    return detail::segment_hits_box(lower, upper, p, q, tolerance);
  }

  // As intersects_segment, but a segment with both ends strictly inside the box enlarged
  // by margin (> 0) does not count as entering.
  bool segment_enters(const Vec3d& p, const Vec3d& q, double margin, double tolerance) const {
    if (!intersects_segment(p, q, tolerance)) return false;
    if (margin <= 0) return true;
    auto inside = [&](const Vec3d& v) {
      return double(xmin) - margin < v.x && v.x < double(xmax) + margin &&
             double(ymin) - margin < v.y && v.y < double(ymax) + margin &&
             double(zmin) - margin < v.z && v.z < double(zmax) + margin;
    };
    return !(inside(p) && inside(q));
  }

  bool operator==(const BoundingBoxF&) const = default;

 private:
  // The float bound is value -/+ 1e-4; where float rounding of large coordinates would
  // still leave the value outside, the bound steps outwards until it holds the value.
  static void grow_lower(float& bound, double value) {
    if (double(bound) > value - 1e-4) {
      bound = static_cast<float>(value) - 1e-4f;
      while (double(bound) > value && std::isfinite(bound)) {
        bound = std::nextafter(bound, -std::numeric_limits<float>::infinity());
      }
    }
  }
  static void grow_upper(float& bound, double value) {
    if (value + 1e-4 > double(bound)) {
      bound = static_cast<float>(value) + 1e-4f;
      while (double(bound) < value && std::isfinite(bound)) {
        bound = std::nextafter(bound, std::numeric_limits<float>::infinity());
      }
    }
  }
};

}  // namespace KestMath
