// Surface loci: a plane, line or point still allowed to a vertex, narrowed by one surface
// after the other.

#include <cmath>
#include <deque>

#include "KestGeometry/src/BodyContact/CylinderServices.h"
#include "KestGeometry/src/DequeMesh/DequeMesh.h"

namespace KestGeometry {

namespace {

constexpr double kOnSurface = 1e-5;

// Needs a unit axis. With the axis along z through the origin, (3, 4, 7) has its foot at (0, 0, 7)
// and the distance 5.
Vec3 axis_foot(const Vec3& p, const AnalyticalSurfaceData& cylinder) {
  return cylinder.origin + cylinder.axis * Vec3::dot(p - cylinder.origin, cylinder.axis);
}

double axis_distance(const Vec3& p, const AnalyticalSurfaceData& cylinder) {
  return (p - axis_foot(p, cylinder)).length();
}

bool lies_on(const Vec3& p, const AnalyticalSurfaceData& surface) {
  return distance_to_surface(p, surface) <= kOnSurface;
}

// Narrows the line (point, unit direction) of `locus` with `surface`.
bool intersect_line(SurfaceLocus& locus, const AnalyticalSurfaceData& surface) {
  // Copies, because locus is overwritten below while P and D are still in use.
  const Vec3 P = locus.point;
  const Vec3 D = locus.direction;
  if (surface.type == Plane) {
    const Vec3& n = surface.axis;
    const double dn = Vec3::dot(n, D);
    if (std::fabs(dn) < 0.001) return lies_on(P, surface);
    // With P = (0, 0, 5), D = (0, 0, -1) and the plane z = 2, the step is -3 / -1 = 3 and the
    // point (0, 0, 2).
    locus = SurfaceLocus::single_point(P + D * (Vec3::dot(surface.origin - P, n) / dn));
    return true;
  }
  if (surface.type != Cylinder) return true;

  const Vec3& A = surface.axis;
  const double r = surface.radius;
  const double along = std::fabs(Vec3::dot(A, D));
  const bool P_on_mantle = std::fabs(axis_distance(P, surface) - r) <= kOnSurface;
  // Nearly parallel to the axis, the line lies on the mantle as a whole or not at all, so P alone
  // decides.
  if (along > 0.999) return P_on_mantle;

  const Vec3 foot = axis_foot(P, surface);
  const Vec3 Q = P + D * Vec3::dot(foot - P, D);
  const double q_off = std::fabs(axis_distance(Q, surface) - r);
  if (q_off < kOnSurface) return P_on_mantle;

  Vec3 X = P;
  const bool hit = nearest_line_cylinder_intersection(P, D, surface.origin, A, r, X);
  // A hit farther from P than the radius is not taken. For r = 2 around the z axis and D = (-1, 0,
  // 0), P = (3, 0, 0) moves by 1 to (2, 0, 0), but P = (5, 0, 0) would have to move by 3.
  if (hit && (X - P).length() <= r) {
    locus = SurfaceLocus::single_point(X);
    return true;
  }
  if (along > 0.001) return false;
  if (q_off > kOnSurface) return false;
  locus = SurfaceLocus::single_point(Q);
  return true;
}

}  // namespace

bool intersect_locus_in_place(SurfaceLocus& locus, const AnalyticalSurfaceData& surface) {
  switch (locus.kind) {
    case SurfaceLocus::kPoint:
      if (distance_to_surface(locus.point, surface) > kOnSurface) {
        locus.kind = SurfaceLocus::kEmpty;
        return false;
      }
      return true;
    case SurfaceLocus::kLine:
      if (!intersect_line(locus, surface)) {
        locus.kind = SurfaceLocus::kEmpty;
        return false;
      }
      return true;
    case SurfaceLocus::kPlane: {
      if (surface.type != Plane) return true;
      const Vec3 n = locus.direction;
      const Vec3& m = surface.axis;
      if (std::fabs(Vec3::dot(n, m)) > 0.999) return lies_on(locus.point, surface);
      // u runs along the common line; towards lies in the locus plane, square to u. For n = (0, 0,
      // 1), m = (1, 0, 0), the locus point at the origin and the surface through (4, 0, 0),
      // towards is (1, 0, 0) and t = 4: a line along y through (4, 0, 0).
      const Vec3 u = Vec3::cross(n, m).normalized_or_zero();
      const Vec3 towards = Vec3::cross(u, n).normalized_or_zero();
      // |n.m| <= 0.999 keeps towards.m away from zero.
      const double t = Vec3::dot(surface.origin - locus.point, m) / Vec3::dot(towards, m);
      locus = SurfaceLocus::line(locus.point + towards * t, u);
      return true;
    }
    default:
      return true;
  }
}

SurfaceLocus intersect_locus_with_surface(const SurfaceLocus& locus,
                                          const AnalyticalSurfaceData& surface) {
  SurfaceLocus result = locus;
  intersect_locus_in_place(result, surface);
  return result;
}

// The order of the surfaces matters. A cylinder leaves a plane locus as it is, so it has an effect
// only after a second plane has made the locus a line. Null entries are skipped, and the first
// surface that fails ends the narrowing.
SurfaceLocus intersect_locus_with_surfaces(
    const SurfaceLocus& locus, const std::vector<const AnalyticalSurfaceData*>& surfaces) {
  SurfaceLocus result = locus;
  std::deque<const AnalyticalSurfaceData*> queue(surfaces.begin(), surfaces.end());
  while (!queue.empty()) {
    const AnalyticalSurfaceData* front = queue.front();
    queue.pop_front();
    if (front == nullptr) continue;
    if (!intersect_locus_in_place(result, *front)) break;
  }
  return result;
}

// The distance to the mantle has no sign: with radius 2, a point 5 from the axis gives 3 and a
// point 1 from it gives 1. The direction points away from the axis in both cases.
std::pair<Vec3, double> radial_offset(const Vec3& p, const AnalyticalSurfaceData& cylinder) {
  const Vec3 away = p - axis_foot(p, cylinder);
  return {away.normalized_or_zero(), std::fabs(away.length() - cylinder.radius)};
}

// direction must have unit length, or the foot is misplaced.
std::pair<double, Vec3> closest_point_on_line(const Vec3& point, const Vec3& direction,
                                              const Vec3& x) {
  const Vec3 q = point + direction * Vec3::dot(x - point, direction);
  return {(q - x).length(), q};
}

}  // namespace KestGeometry
