/*
 * Intersects a ray on one face with another plane, sets up axes at the meeting line, and computes
 * where a bridge of given width leaves the first plane and lands on the second. The frame feeds
 * the coefficients, which feed both the offset back along the ray and the bridge point. Failures
 * come back as an empty optional, an invalid frame or a bridge with found left false, so callers
 * test those before using any point.
 */
#include "electrics/src/Kernels/CrossingFrame.h"

#include <algorithm>
#include <cmath>

#include "foundation/math/Geometry.h"

namespace KestElectrics {

using KestGeometry::Vec3;

namespace {

// Rounding can push arguments that are zero or more in exact arithmetic slightly below zero.
double root(double value) { return std::sqrt(std::max(value, 0.0)); }

bool is_finite(const Vec3& v) {
  return std::isfinite(v.x) && std::isfinite(v.y) && std::isfinite(v.z);
}

}  // namespace

std::optional<CrossingAxes> crossing_frame_axes(const Vec3& p, const Vec3& q) {
  const Vec3 line = Vec3::cross(p, q);
  const double length = line.length();
  // The negated test also rejects a length that is not a number.
  if (!(length > 0.0)) return std::nullopt;
  CrossingAxes axes;
  // For p = (0,0,1) and q = (1,0,0) this gives e0 = (0,1,0), e1 = (0,0,1) and e2 = (1,0,0).
  axes.e0 = line / length;
  axes.e1 = Vec3::cross(q, axes.e0).normalized();
  axes.e2 = Vec3::cross(axes.e0, p).normalized();
  if (!is_finite(axes.e0) || !is_finite(axes.e1) || !is_finite(axes.e2)) return std::nullopt;
  return axes;
}

CrossingFrame crossing_frame_of_ray(const FaceRay& ray, const Vec3& plane_point, const Vec3& q) {
  Vec3 hit;
  double t = 0.0;
  if (!KestMath::ray_plane_intersection(ray.origin, ray.direction, plane_point, q, hit, t)) {
    return CrossingFrame();
  }
  // The face pointer is dereferenced unchecked, so a ray must carry a face.
  const std::optional<CrossingAxes> axes = crossing_frame_axes(ray.face->normal, q);
  if (!axes) return CrossingFrame();
  return CrossingFrame(*axes, hit, t);
}

CrossingCoefficients crossing_coefficients(const CrossingFrame& frame, const Vec3& d) {
  const double a = Vec3::dot(frame.e1(), frame.e2());
  const double b = Vec3::dot(frame.e0(), d);
  CrossingCoefficients c;
  c.c0 = 1.0 - b * b;
  c.c1 = b;
  c.c2 = a;
  c.c3 = a * a * b * b + 1.0 - b * b;
  return c;
}

bool reaches_face_within(double x, const Vec3& P, const Vec3& d, const Vec3& u,
                         const KestGeometry::kest_Face& face) {
  const Vec3& n = face.normal;
  const double den = Vec3::dot(n, d);
  if (std::fabs(den) < 1e-5) return false;
  const Vec3& Q = face.first_vertex_position();
  const std::optional<CrossingAxes> axes = crossing_frame_axes(u, n);
  if (!axes) return false;
  // The coefficients read only the axes, so a zero point and distance serve as fillers.
  const CrossingCoefficients c = crossing_coefficients(CrossingFrame(*axes, Vec3(), 0.0), d);
  const double r = c.c3 + 1.0 - 2.0 * c.c2;
  return Vec3::dot(Q - P, n) / den < x / root(r);
}

// Needs c3 above zero, as it is divided by here; the limit on |b| in bridge_across_crossing
// ensures that.
BridgePoint bridge_point(const CrossingFrame& frame, const Vec3& u,
                         const CrossingCoefficients& c, double width, double e) {
  const double a = c.c2;
  const double b = c.c1;
  const double k = width / root(e / c.c3 + 1.0);
  const double s0 = root(c.c0);
  const double r3 = std::sqrt(c.c3);
  BridgePoint result;
  result.point = frame.point() + k * ((-b * a / r3) * frame.e0() +
                                      (root(1.0 - a * a) * s0 / r3) * u + (s0 * a / r3) * frame.e2());
  result.direction = b * frame.e0() + s0 * frame.e1();
  return result;
}

CrossingBridge bridge_across_crossing(const CrossingFrame& frame, const Vec3& u, const Vec3& d,
                                      double width, double max_remaining) {
  CrossingBridge bridge;
  if (!frame.is_valid()) return bridge;
  const CrossingCoefficients c = crossing_coefficients(frame, d);
  if (!(std::fabs(c.c1) <= 0.9999999)) return bridge;
  const double e = 1.0 - 2.0 * c.c2;
  const double g = root(c.c3 + e);
  // For perpendicular planes crossed head-on, a = b = 0, so c3 = 1, e = 1 and g = 1.414; width 2
  // then starts 1.414 before the line. A zero g yields no finite offset and fails the range check
  // below.
  const double o = width / g;
  const Vec3 landing = frame.point() - o * d;
  const double remaining = frame.distance() - o;
  // Written so that a value that is not a number fails as well.
  if (!(remaining >= 0.0 && remaining <= max_remaining)) return bridge;
  const BridgePoint point = bridge_point(frame, u, c, width, e);
  if (!is_finite(landing) || !is_finite(point.point)) return bridge;
  // The two points lie exactly one width apart when d runs against e2. With a = 0.5, b = 0 and d
  // along e2 instead, they are 1.73 widths apart and the bridge is refused.
  if (!((landing - point.point).length() <= 1.05 * width)) return bridge;
  bridge.landing = landing;
  bridge.bridge_point = point.point;
  bridge.direction = point.direction;
  bridge.remaining = remaining;
  bridge.found = true;
  return bridge;
}

}  // namespace KestElectrics
