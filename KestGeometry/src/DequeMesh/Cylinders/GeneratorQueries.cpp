// Generator runs of cylinder face loops and arc lengths around a cylinder's axis.

#include <cmath>

#include "KestGeometry/src/DequeMesh/Elements/DequeElements.h"
#include "KestGeometry/src/DequeMesh/Elements/FaceLoopQueries.h"
#include "KestGeometry/src/DequeMesh/Elements/RingWalk.h"

namespace KestGeometry {

namespace {

constexpr double kPi = 3.141592653589793;
constexpr double kTwoPi = 6.283185307179586;

// Follows next from `from` while the half-edge carries the generator flag; true when `to`
// is reached.
bool run_reaches(const DequeHalfedge& from, const DequeHalfedge& to) {
  const DequeHalfedge* c = &from;
  for (std::size_t steps = 0; steps < kLoneLoopStepCap; ++steps) {
    if (c == &to) return true;
    if (!c->generator || c->next == nullptr || c->next == &from) return false;
    c = c->next;
  }
  return false;
}

double shifted(double angle) {
  const double a = angle + kPi;
  return a >= kTwoPi ? a - kTwoPi : a;
}

}  // namespace

bool DequeHalfedge::shares_generator_run(const DequeHalfedge& other) const {
  return run_reaches(*this, other) || run_reaches(other, *this);
}

namespace {

// Polar angle of p + t in the plane of the rows u and v.
double angle_in_rows(const Vec3& p, const Vec3& t, const Vec3& u, const Vec3& v) {
  const Vec3 q = p + t;
  const double x = u.x * q.x + u.y * q.y + u.z * q.z;
  const double y = v.x * q.x + v.y * q.y + v.z * q.z;
  return KestMath::Vec2d(x, y).polar_angle();
}

}  // namespace

double cylinder_point_angle(const Vec3& p, const KestMath::Matrix4x4& frame) {
  return angle_in_rows(p, Vec3(frame(0, 3), frame(1, 3), frame(2, 3)),
                       Vec3(frame(0, 0), frame(0, 1), frame(0, 2)),
                       Vec3(frame(1, 0), frame(1, 1), frame(1, 2)));
}

double cylinder_angle_difference(double a, double b) {
  if (std::fabs(a - b) <= kPi) return b - a;
  return shifted(b) - shifted(a);
}

double arc_length_on_cylinder(const Vec3& a, const Vec3& b, const AnalyticalSurfaceData& surface) {
  if (surface.type != Cylinder) return 0.0;
  // The angles of CylinderAngleFrame (surface, b), without the matrix.
  const CylinderAngleRows rows = cylinder_angle_rows(surface, b);
  const Vec3 t = -surface.origin;
  double g = angle_in_rows(b, t, rows.u, rows.v);
  double angle = angle_in_rows(a, t, rows.u, rows.v);
  if (std::fabs(angle - g) > kPi) {
    g = shifted(g);
    angle = shifted(angle);
  }
  return std::fabs(g - angle) * surface.radius;
}

}  // namespace KestGeometry
