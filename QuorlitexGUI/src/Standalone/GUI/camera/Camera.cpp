/*
 * Turns an eye position and three orientation vectors into view and projection matrices,
 * perspective or orthographic. A restore derives the scene sphere and the clipping distances from
 * the model's box, and nearly all later geometry depends on them. Moves change only the position
 * and orientation; Update then clamps the eye and refreshes the cached Qt matrices that
 * SetShaderMatrices sends. GetViewMatrix and GetProjectionMatrix compute from the current state
 * instead, so after a move they run ahead of the cached ones until the next Update. In
 * orthographic mode the eye's depth inside the sphere acts as the zoom.
 */
#include "QuorlitexGUI/src/Standalone/GUI/camera/Camera.h"

#include <QOpenGLShaderProgram>
#include <QVector3D>

#include <algorithm>
#include <cmath>

#include "QuorlitexCore/src/Session/ActiveSession.h"
#include "QuorlitexCore/src/Session/Session.h"

namespace quorlitex {

namespace {

constexpr double kTanHalfFov = 0.41421356237309503;  // tan(22.5 degrees)

QVector3D q(const Vec3& v) {
  return QVector3D(static_cast<float>(v.x), static_cast<float>(v.y), static_cast<float>(v.z));
}

bool finite(const Vec3& v) { return std::isfinite(v.x) && std::isfinite(v.y) && std::isfinite(v.z); }

bool usable_view(const KestGeometry::KestMesh::Frame& f) {
  for (const Vec3& v : f) {
    // Coordinates of 1e300 or more count as a view that was never set, although they are finite.
    if (!finite(v) || std::fabs(v.x) >= 1e300 || std::fabs(v.y) >= 1e300 || std::fabs(v.z) >= 1e300)
      return false;
  }
  // direction, right and up must be usable unit vectors.
  for (int i = 1; i < 4; ++i) {
    // Starts at index 1 because entry 0 is the position, which may have any length.
    if (std::fabs(f[i].length() - 1.0) > 1e-3) return false;
  }
  return true;
}

}  // namespace

std::pair<double, double> IntersectSceneSphere(const Vec3& direction, const Vec3& origin,
                                               const Vec3& centre, double far_distance) {
  // Solves the quadratic for a unit direction. With far_distance 8, the centre at 0 and an origin
  // 8 in front of it, b is -8 and disc is 64 - 64 + 16 = 16, giving (4, 12). An origin inside the
  // sphere gives a negative near value. A line that misses gets its point of closest approach for
  // both values.
  const Vec3 v = origin - centre;
  const double b = Vec3::dot(v, direction);
  const double disc = b * b - v.squared_length() + 0.25 * far_distance * far_distance;
  const double s = disc > 0.0 ? std::sqrt(disc) : 0.0;
  return {std::min(-b - s, -b + s), std::max(-b - s, -b + s)};
}

std::array<double, 9> ToMatrix3x3(const QMatrix4x4& m) {
  std::array<double, 9> r{};
  for (int row = 0; row < 3; ++row)
    for (int col = 0; col < 3; ++col) r[3 * row + col] = m(row, col);
  return r;
}

void ConvertPositionForProjection(Vec3& position, const Vec3& direction, const Vec3& centre,
                                  double far_distance, int from_kind, int to_kind) {
  if (from_kind == to_kind) return;
  // Going to perspective backs the eye halfway towards the sphere surface behind it; going to
  // orthographic doubles the distance from that surface, which undoes it. With radius 4, an eye 2
  // before the centre goes to 3 before it and returns to 2. A perspective eye already past the
  // centre goes just short of the far surface instead.
  const auto [t_near, t_far] = IntersectSceneSphere(direction, position, centre, far_distance);
  Vec3 moved = position;
  if (to_kind == 0) {
    moved = position + direction * (t_near / 2.0);
  } else if (Vec3::dot(position - centre, direction) < 0.0) {
    moved = position - direction * t_near;
  } else {
    moved = position + direction * (0.999 * t_far);
  }
  const double radius = far_distance / 2.0;
  const double to = (moved - centre).length();
  if (to < radius || to < (position - centre).length()) position = moved;
}

bool Camera::MoveTo(const Vec3& candidate) {
  // The second test lets an eye that is already outside the sphere come closer, so it cannot get
  // stuck there. A refused candidate leaves the position unchanged.
  const double to = (candidate - sceneCentre).length();
  if (to < farDistance / 2.0 || to < (position - sceneCentre).length()) {
    position = candidate;
    return true;
  }
  return false;
}

void Camera::SetState(const QuorlitexCore::CameraState& state) {
  position = state.position;
  direction = state.direction;
  up = state.up;
  right = state.right;
  StopMotion();
}

void Camera::StopMotion() {
  // Forgetting the last touchpad position makes the next MouseDrag record a new start instead of
  // jumping by the whole distance in between.
  heldKeys.fill(false);
  if (cameraMode == Touchpad)
    lastMousePosition = {std::numeric_limits<double>::max(), std::numeric_limits<double>::max()};
}

void Camera::SetProjectionMode(int kind) {
  if (kind == projection) return;
  const int from = projection;
  projection = kind;
  ConvertPositionForProjection(position, direction, sceneCentre, farDistance, from, kind);
}

Camera::Frustum Camera::GetOrthographicFrustum() const {
  const auto [t_near, t_far] = IntersectSceneSphere(direction, position, sceneCentre, farDistance);
  // The eye is put where the view line enters the sphere, so the whole sphere diameter fits within
  // the far distance.
  const Vec3 eye = position + direction * t_near;
  const double sum = std::fabs(t_near) + std::fabs(t_far);
  // f is the share of the chord behind the camera position, and the half height shrinks as it
  // grows. With far 8 and near 0.007, h is about 1.657 at the entry point, 0.832 halfway and 0.007
  // at the exit.
  const double f = sum > 0.0 ? std::fabs(t_near) / sum : 0.0;
  const double h = kTanHalfFov * (1.0 - f) * farDistance / 2.0 + nearDistance * f;
  return {-h * aspectRatio, h * aspectRatio, -h, h, nearDistance, farDistance, eye};
}

KestMath::Matrix4x4 Camera::GetProjectionMatrix() const {
  if (projection == 1) {
    const Frustum o = GetOrthographicFrustum();
    return KestMath::Matrix4x4::orthographic(o.left, o.right, o.bottom, o.top, o.near_distance,
                                             o.far_distance);
  }
  // Macro mode pulls both clipping planes in by ten, in perspective only; UpdateMatrices applies
  // the same factor.
  const double scale = macroMode ? 0.1 : 1.0;
  return KestMath::Matrix4x4::perspective(45.0, aspectRatio, nearDistance * scale,
                                          farDistance * scale);
}

KestMath::Matrix4x4 Camera::GetViewMatrix() const {
  const Vec3 eye = projection == 1 ? GetOrthographicFrustum().eye : position;
  return KestMath::Matrix4x4::look_at(eye, eye + direction, up);
}

Vec3 Camera::GetRayOrigin(double x, double y, double width, double height) const {
  if (projection != 1) return position;
  const Frustum o = GetOrthographicFrustum();
  // Maps pixel 0 to -1 and the last pixel to +1, so width and height must exceed 1. At width 101,
  // x = 50 gives 0. The up term is subtracted because y grows downwards.
  const double a = (2.0 * x / (width - 1.0) - 1.0) * o.top * aspectRatio;
  const double b = (2.0 * y / (height - 1.0) - 1.0) * o.top;
  return o.eye + right * a - up * b;
}

Vec3 Camera::GetEyePointFor(const Vec3& point) const {
  if (projection != 1) return position;
  const Vec3 eye = GetOrthographicFrustum().eye;
  // Slides the point back along the view direction onto the eye plane, since orthographic rays are
  // parallel and do not share one origin.
  return point - direction * Vec3::dot(point - eye, direction);
}

void Camera::SetShaderMatrices(QOpenGLShaderProgram& program) const {
  program.setUniformValue("view", view);
  program.setUniformValue("proj", proj);
  program.setUniformValue("projWireframe", projWireframe);
}

void Camera::RestoreFromSession(const QuorlitexCore::ActiveSession& session) {
  const KestGeometry::KestMesh& model = session.read().m_model;
  RestoreFromModel(model.bounding_box(), model.m_frame);
}

void Camera::RestoreFromModel(const KestMath::BoundingBox& box,
                              const KestGeometry::KestMesh::Frame& stored_view) {
  // The negated comparison also treats NaN bounds as empty, and the differences catch infinite
  // ones.
  const bool empty = !(box.xmin <= box.xmax && box.ymin <= box.ymax && box.zmin <= box.zmax) ||
                     !std::isfinite(box.xmax - box.xmin) || !std::isfinite(box.ymax - box.ymin) ||
                     !std::isfinite(box.zmax - box.zmin);
  if (empty) {
    sceneCentre = {0, 0, 0};
    sceneRadius = std::sqrt(3.0);
  } else {
    sceneCentre = {(box.xmin + box.xmax) / 2, (box.ymin + box.ymax) / 2, (box.zmin + box.zmax) / 2};
    // The root of three makes the sphere enclose a cube with the box's largest half extent. Half
    // extents of 1, 2 and 3 give a radius of about 5.196.
    sceneRadius = std::sqrt(3.0) * std::max({box.xmax - sceneCentre.x, box.ymax - sceneCentre.y,
                                             box.zmax - sceneCentre.z});
    // A point-sized model still gets a sphere to look at.
    if (!(sceneRadius > 0.0)) sceneRadius = std::sqrt(3.0);
  }
  nearDistance = 0.007 * sceneRadius;
  farDistance = 8.0 * sceneRadius;

  if (!empty && usable_view(stored_view)) {
    position = stored_view[0];
    direction = stored_view[1];
    right = stored_view[2];
    up = stored_view[3];
  } else {
    // From the (+x, +y, +z) corner towards the centre, z up.
    direction = Vec3{-1, -1, -1}.normalized();
    right = Vec3::cross(direction, Vec3{0, 0, 1}).normalized();
    up = Vec3::cross(right, direction).normalized();
    position = sceneCentre - direction * (2.0 * sceneRadius);
  }
  if (projection == 1) {
    const auto [t_near, t_far] =
        IntersectSceneSphere(direction, position, sceneCentre, farDistance);
    // Treats the eye as a perspective one and converts it as a projection switch does. The default
    // view, two scene radii from the centre, ends at the centre itself, halfway along the chord.
    position = position - direction * t_near;
  }
  macroMode = false;
}

void Camera::KeepInsideScene() {
  const Vec3 offset = position - sceneCentre;
  const double distance = offset.length();
  const double radius = farDistance / 2.0;
  if (distance > radius) position = sceneCentre + offset * (radius / distance);
}

void Camera::Update() {
  if (cameraMode == Free) KeyMotion();
  KeepInsideScene();
  UpdateMatrices();
}

void Camera::UpdateMatrices() {
  // The Qt calls below multiply onto the current matrix, so each must start from identity.
  view.setToIdentity();
  proj.setToIdentity();
  projWireframe.setToIdentity();
  const float aspect = static_cast<float>(aspectRatio);
  if (projection == 1) {
    const Frustum o = GetOrthographicFrustum();
    view.lookAt(q(o.eye), q(o.eye + direction), q(up));
    proj.ortho(float(o.left), float(o.right), float(o.bottom), float(o.top), float(o.near_distance),
               float(o.far_distance));
    projWireframe.ortho(float(o.left), float(o.right), float(o.bottom), float(o.top),
                        float(o.near_distance + 0.001), float(o.far_distance + 0.001));
    return;
  }
  // Shifting both wireframe planes outwards by e gives the same point a slightly smaller depth
  // than proj does, so lines lying on a surface come out in front of it. Macro mode shrinks e
  // along with the planes.
  double n = nearDistance, f = farDistance, e = 0.001;
  if (macroMode) {
    n *= 0.1;
    f *= 0.1;
    e = 0.0001;
  }
  view.lookAt(q(position), q(position + direction), q(up));
  proj.perspective(45.0f, aspect, float(n), float(f));
  projWireframe.perspective(45.0f, aspect, float(n + e), float(f + e));
}

}  // namespace quorlitex
