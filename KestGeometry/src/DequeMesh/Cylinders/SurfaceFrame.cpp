/*
 * Builds an orthonormal frame on a cylinder's axis from one vertex of one of its faces, then
 * measures angles in it and compares them as arc lengths. The constructor has to pass its checks
 * before the axes and status are set. After that, polar_angle gives angles in the 0 to 2*pi range
 * that angular_side works with. The surface and mesh are held as plain pointers, so both must
 * outlive the frame.
 */
#include "KestGeometry/src/DequeMesh/Cylinders/SurfaceFrame.h"

#include <cmath>

#include "KestGeometry/src/DequeMesh/DequeMesh.h"
#include "foundation/math/IndexRange.h"

namespace KestGeometry {

using KestUtil::in_range;

SurfaceFrame::SurfaceFrame(DequeMesh& mesh_, int surface_index, int status_) {
  if (!in_range(surface_index, mesh_.m_surfaces.size())) {
    return;
  }
  surface = &mesh_.m_surfaces[static_cast<std::size_t>(surface_index)];
  mesh = &mesh_;
  if (surface->faces.empty()) return;

  const int face_id = *surface->faces.begin();
  if (!in_range(face_id, mesh_.m_faces.size())) return;
  const DequeFace& face = mesh_.m_faces[static_cast<std::size_t>(face_id)];
  if (face.first == nullptr || face.first->origin == nullptr) return;

  const Vec3 p0 = face.first->origin->position;
  Vec3 v = p0 - surface->origin;
  v.normalize();
  axis = surface->axis;
  // The cross product drops the part of v along the axis, so p0 may sit at any height. y_axis then
  // points away from p0, which puts p0 at angle 3*pi/2.
  x_axis = Vec3::cross(v, axis);
  x_axis.normalize();
  y_axis = Vec3::cross(x_axis, axis);
  y_axis.normalize();
  origin = surface->origin;
  m_rotation = KestMath::Matrix3x3(x_axis.x, x_axis.y, x_axis.z,  //
                                   y_axis.x, y_axis.y, y_axis.z,  //
                                   axis.x, axis.y, axis.z);
  transform = KestMath::Matrix4x4::from_rotation_translation(m_rotation, -origin);
  m_status = status_;
}

double SurfaceFrame::polar_angle(const Vec3& p) const {
  const Vec3 d = p - origin;
  const KestMath::Vec2d local(Vec3::dot(x_axis, d), Vec3::dot(y_axis, d));
  return local.polar_angle();
}

int SurfaceFrame::angular_side(double a, double b, double c) const {
  constexpr double kPi = 3.14159265358979323846;
  constexpr double kTwoPi = 2.0 * kPi;
  // With radius 1, a = 0.1, b = 6.2 and c = 6.1 straddle the wrap. Shifted, they become about
  // 3.24, 3.06 and 2.96, giving -1 where the raw values would give 1.
  if (std::fabs(c - a) > kPi || std::fabs(b - a) > kPi) {
    auto shift = [&](double& angle) {
      angle += kPi;
      if (angle >= kTwoPi) angle -= kTwoPi;
    };
    shift(a);
    shift(b);
    shift(c);
  }
  const double r = surface ? surface->radius : 0.0;
  const double dc = (c - a) * r;
  const double db = (b - a) * r;
  if (dc > 0.00099999999 && db > 0.00099999999) return 1;
  if (dc < -0.00099999999 && db < -0.00099999999) return -1;
  return 0;
}

}  // namespace KestGeometry
