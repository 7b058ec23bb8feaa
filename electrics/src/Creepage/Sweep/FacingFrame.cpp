/*
 * Works out how a front running over one face can cut a concave corner to another face with a
 * chord of the groove width w. facing_frame finds the corner's axes and the point where the
 * front's line meets the other plane, and facing_jump turns these into a start, a landing and a
 * new direction. slot_gap_test uses no frame and compares the reach of such a bridge with the
 * distance to a plane.
 */
#include "electrics/src/Creepage/Sweep/FacingFrame.h"

#include <cmath>

#include "KestGeometry/src/Core/KestMesh.h"
#include "electrics/src/Creepage/Propagation/CreepageFront.h"
#include "foundation/math/Geometry.h"

namespace KestElectrics {

using KestGeometry::Vec3;

FacingFrame facing_frame(const CreepageFront& front, const Vec3& point, const Vec3& normal) {
  FacingFrame f;
  if (front.face == nullptr) return f;
  const Vec3& n0 = front.face->normal;
  f.common = Vec3::cross(n0, normal);
  // Parallel planes share no line; returning here leaves parameter at its maximum, which valid()
  // reads as no frame.
  if (!(f.common.normalize_safe() > 0.0)) return f;
  f.on_facing = Vec3::cross(normal, f.common).normalized();
  f.on_front = Vec3::cross(f.common, n0).normalized();
  Vec3 hit;
  double t = 0.0;
  if (KestMath::ray_plane_intersection(front.origin, front.direction, point, normal, hit, t)) {
    f.meeting = hit;
    f.parameter = t;
  }
  return f;
}

std::optional<FacingJump> facing_jump(const FacingFrame& frame, const Vec3& n0, const Vec3& d,
                                      double w, double reach) {
  if (!frame.valid()) return std::nullopt;
  const double b = Vec3::dot(frame.common, d);
  if (std::fabs(b) > 0.9999999) return std::nullopt;
  // On over the facing plane: along the corner as before, across it away from the front's
  // face.
  const Vec3 across =
      Vec3::dot(frame.on_facing, n0) >= 0.0 ? frame.on_facing : frame.on_facing * -1.0;
  // Keeping b, the share along the corner, lets the front leave at the angle to the corner at
  // which it arrived.
  const Vec3 on = frame.common * b + across * std::sqrt(std::max(0.0, 1.0 - b * b));
  const double span = (d + on).length();
  if (!(span > 1e-10)) return std::nullopt;
  // Start and landing each lie s from the meeting point, so the chord is s * span = w. With w = 1,
  // d square to the corner and planes at a right angle, span is 1.414 and s is 0.707.
  const double s = w / span;
  FacingJump j;
  j.length = frame.parameter - s;
  if (j.length < 0.0 || j.length > reach) return std::nullopt;
  j.start = frame.meeting - d * s;
  j.landing = frame.meeting + on * s;
  if ((j.landing - j.start).length() > 1.05 * w) return std::nullopt;
  j.direction = on;
  return j;
}

bool slot_gap_test(double w, const Vec3& u, const Vec3& q, const Vec3& n_e, const Vec3& n_o,
                   const Vec3& opposite_point) {
  const double across = Vec3::dot(n_o, q);
  if (std::fabs(across) < 1e-5) return false;
  Vec3 l = Vec3::cross(n_e, n_o);
  if (!(l.normalize_safe() > 0.0)) return false;
  const Vec3 m_e = Vec3::cross(l, n_e).normalized();
  const Vec3 m_o = Vec3::cross(n_o, l).normalized();
  const double a = Vec3::dot(m_o, m_e);
  const double b = Vec3::dot(l, q);
  // (1 - a)^2 + (1 - a^2)(1 - b^2): zero only for a = 1.
  const double span = 2.0 + a * a * b * b - b * b - 2.0 * a;
  if (!(span > 0.0)) return false;
  // At a right-angled corner with q square to it, a = b = 0 and span = 2, so for w = 1 the plane
  // must be nearer than 0.707 along q.
  return w / std::sqrt(span) > Vec3::dot(opposite_point - u, n_o) / across;
}

}  // namespace KestElectrics
