#pragma once
// Lines, planes, cylinders and spheres with the fixed absolute thresholds that decide
// parallelism, tangency and degenerate input. Lines are a point and a direction, planes a
// point and a normal; directions and normals are unit vectors where noted.

#include <cmath>
#include <concepts>
#include <cstdint>
#include <optional>
#include <utility>
#include <vector>

#include "foundation/math/Vector.h"

namespace KestMath {

// None when the line is parallel to the plane (|D.N| < 1e-10).
inline std::optional<Vec3d> line_plane_intersection(const Vec3d& P, const Vec3d& D, const Vec3d& Q,
                                                    const Vec3d& N) {
  const double dn = Vec3d::dot(D, N);
  if (std::fabs(dn) < 1e-10) return std::nullopt;
  const double t = Vec3d::dot(Q - P, N) / dn;
  return P + D * t;
}

// Outputs untouched and false when parallel (|D.N| < 1e-10). Hits behind the origin
// (negative t) are reported too.
inline bool ray_plane_intersection(const Vec3d& O, const Vec3d& D, const Vec3d& Q, const Vec3d& N,
                                   Vec3d& hit, double& t) {
  const double dn = Vec3d::dot(D, N);
  if (std::fabs(dn) < 1e-10) return false;
  t = Vec3d::dot(Q - O, N) / dn;
  hit = O + D * t;
  return true;
}

// Stores the foot of P on the line (unit direction D) and returns the distance to it.
inline double point_line_closest_point(const Vec3d& O, const Vec3d& D, const Vec3d& P,
                                       Vec3d& foot) {
  foot = O + D * Vec3d::dot(P - O, D);
  return (foot - P).length();
}

inline double point_line_distance(const Vec3d& O, const Vec3d& D, const Vec3d& P) {
  return (O + D * Vec3d::dot(P - O, D) - P).length();
}

// Unit vector from P towards its foot on the line; (0, 0, 0) below a squared distance of 1e-20.
inline Vec3d point_to_line_direction(const Vec3d& O, const Vec3d& D, const Vec3d& P) {
  Vec3d v = O + D * Vec3d::dot(P - O, D) - P;
  if (Vec3d::dot(v, v) < 1e-20) return Vec3d();
  v.normalize();
  return v;
}

// Same as point_to_line_direction: unit vector from q towards its foot on the line through
// `line_point` along the unit `line_direction`.
inline Vec3d line_to_point_direction(const Vec3d& line_point, const Vec3d& line_direction,
                                     const Vec3d& q) {
  return point_to_line_direction(line_point, line_direction, q);
}

inline Vec3d project_point_to_plane(const Vec3d& P, const Vec3d& Q, const Vec3d& N) {
  return P - N * Vec3d::dot(P - Q, N);
}

// (projection, signed distance); the distance is positive on the side N points to.
inline std::pair<Vec3d, double> project_point_to_plane_signed(const Vec3d& P, const Vec3d& Q,
                                                              const Vec3d& N) {
  const double s = Vec3d::dot(P - Q, N);
  return {P - N * s, s};
}

// Normal direction of a cylinder face at P: with `outward` from the axis to the point,
// otherwise from the point to the axis. NaN for P on the axis.
inline Vec3d DirectionToLine(const Vec3d& P, const Vec3d& axis_point, const Vec3d& axis_direction,
                             bool outward) {
  const Vec3d foot = axis_point + axis_direction * Vec3d::dot(P - axis_point, axis_direction);
  return outward ? (P - foot).normalized() : (foot - P).normalized();
}

// The same for the analytic surface record of a cylinder face, which holds the axis point
// as `origin`, the unit axis as `axis` and the sense of its normals as `reversed` (set:
// away from the axis). Only these three fields are read.
template <class CylinderRecord>
requires requires(const CylinderRecord& r) {
  { r.origin } -> std::convertible_to<const Vec3d&>;
  { r.axis } -> std::convertible_to<const Vec3d&>;
  { r.reversed } -> std::convertible_to<bool>;
}
inline Vec3d DirectionToLine(const Vec3d& P, const CylinderRecord& cylinder) {
  return DirectionToLine(P, cylinder.origin, cylinder.axis, static_cast<bool>(cylinder.reversed));
}

// Real roots of a x^2 + b x + c: none below a discriminant of -1e-5, the single root -b/(2a)
// below 1e-10, else (-b - s)/(2a) then (-b + s)/(2a). a = 0 is not guarded.
inline std::vector<double> solve_quadratic(double a, double b, double c) {
  const double disc = b * b - 4.0 * a * c;
  if (disc < -1e-5) return {};
  if (disc < 1e-10) return {-b / (2.0 * a)};
  const double s = std::sqrt(disc);
  return {(-b - s) / (2.0 * a), (-b + s) / (2.0 * a)};
}

// Intersection of the line (unit D) with the cylinder (axis point C, unit axis A, radius r)
// nearest to P; none for a line within 0.9999 of the axis direction or a miss.
inline std::optional<Vec3d> line_cylinder_intersection(const Vec3d& P, const Vec3d& D,
                                                       const Vec3d& C, const Vec3d& A, double r) {
  const double k = Vec3d::dot(A, D);
  if (std::fabs(k) > 0.9999) return std::nullopt;
  const Vec3d d_perp = D - A * k;
  const Vec3d pc = P - C;
  const Vec3d w = pc - A * Vec3d::dot(pc, A);
  const double a = Vec3d::dot(d_perp, d_perp);
  const double b = 2.0 * Vec3d::dot(w, d_perp);
  const double c = Vec3d::dot(w, w) - r * r;
  const std::vector<double> roots = solve_quadratic(a, b, c);
  if (roots.empty()) return std::nullopt;
  double t = roots[0];
  if (roots.size() == 2) t = std::fabs(roots[1]) > std::fabs(roots[0]) ? roots[0] : roots[1];
  return P + D * t;
}

// The infinite line (unit D) passes within r of S; both directions count, NaN gives true.
inline bool line_hits_sphere(const Vec3d& O, const Vec3d& D, const Vec3d& S, double r) {
  const Vec3d L = S - O;
  const double b = Vec3d::dot(L, D);
  return !(r * r - (Vec3d::dot(L, L) - b * b) < 0.0);
}

// The ray's infinite line passes within the radius of the centre; no test that the sphere
// lies ahead of the origin.
inline bool ray_hits_sphere(const Vec3d& origin, const Vec3d& direction, const Vec3d& centre,
                            double radius) {
  const Vec3d L = centre - origin;
  const double b = Vec3d::dot(L, direction);
  return radius * radius - (Vec3d::dot(L, L) - b * b) >= 0.0;
}

namespace detail {

// Unit perpendicular of v, formed by dropping its smallest component (ties go to x, then y).
inline Vec3d smallest_component_perpendicular(const Vec3d& v) {
  const double ax = std::fabs(v.x);
  const double ay = std::fabs(v.y);
  const double az = std::fabs(v.z);
  if (ay >= ax && az >= ax) return Vec3d(0.0, v.z, -v.y) / std::sqrt(v.z * v.z + v.y * v.y);
  if (ay < ax && az >= ay) return Vec3d(v.z, 0.0, -v.x) / std::sqrt(v.z * v.z + v.x * v.x);
  return Vec3d(v.y, -v.x, 0.0) / std::sqrt(v.y * v.y + v.x * v.x);
}

}  // namespace detail

// Unit axis turning `from` towards `to`; for parallel or opposite directions (dot within
// 1e-4 of +-1) a perpendicular of `from`.
inline Vec3d rotation_axis(Vec3d from, Vec3d to) {
  from.normalize();
  to.normalize();
  const double d = Vec3d::dot(from, to);
  if ((0.9999 <= d && d <= 1.0001) || (-1.0001 <= d && d <= -0.9999)) {
    return detail::smallest_component_perpendicular(from);
  }
  return Vec3d::cross(from, to).normalized();
}

// (u, v) with (u, v, d / |d|) a right-handed orthonormal frame.
inline std::pair<Vec3d, Vec3d> perpendicular_pair(const Vec3d& d) {
  const Vec3d u = detail::smallest_component_perpendicular(d);
  return {u, Vec3d::cross(d, u).normalized()};
}

// round(x * 10^n) / 10^n with halves away from zero. Beyond 19 decimals (past what a double
// resolves) the value is returned unchanged.
inline double round_to_decimals(double x, unsigned n) {
  if (n > 19) return x;
  uint64_t p = 1;
  uint64_t base = 10;
  for (unsigned e = n; e != 0; e >>= 1) {
    if (e & 1u) p *= base;
    base *= base;
  }
  const double scale = static_cast<double>(p);
  return std::round(x * scale) / scale;
}

}  // namespace KestMath
