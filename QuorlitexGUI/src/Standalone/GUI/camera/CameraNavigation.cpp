// Camera navigation: mouse drags in the three camera modes, wheel zoom to the cursor, key
// flight, 3D-mouse motion, speed levels and macro mode.

#include "QuorlitexGUI/src/Standalone/GUI/mouse3d/Mouse3DInput.h"
#include <QGuiApplication>
#include <QVector3D>

#include <algorithm>
#include <chrono>
#include <cmath>

#include "QuorlitexGUI/src/Standalone/GUI/Base.h"
#include "QuorlitexGUI/src/Standalone/GUI/camera/Camera.h"

namespace quorlitex {

namespace {

constexpr double kTanHalfFov = 0.41421356237309503;  // tan(22.5 degrees)
constexpr double kMax = std::numeric_limits<double>::max();

QVector3D q(const Vec3& v) {
  return QVector3D(static_cast<float>(v.x), static_cast<float>(v.y), static_cast<float>(v.z));
}
// Values coming back from Qt vectors carry float precision only, which is why the callers
// normalise turned directions again.
Vec3 d(const QVector3D& v) { return {v.x(), v.y(), v.z()}; }

Vec3 rotate(const Vec3& v, const Vec3& axis, double radians) {
  KestMath::Matrix3x3 r;
  KestMath::rotation_matrix(r, axis, radians);
  return r * v;
}

// Orthographic half height for an eye at `position` (see Camera::GetOrthographicFrustum).
double ortho_half_height(const Vec3& position, const Vec3& direction, const Vec3& centre,
                         double near_distance, double far_distance) {
  // Takes the eye as an argument so that Zoom can measure a step before making it. The formula has
  // to stay equal to the frustum's, or the cursor correction in Zoom no longer fits what is drawn.
  const auto [t_near, t_far] = IntersectSceneSphere(direction, position, centre, far_distance);
  const double sum = std::fabs(t_near) + std::fabs(t_far);
  const double f = sum > 0.0 ? std::fabs(t_near) / sum : 0.0;
  return kTanHalfFov * (1.0 - f) * far_distance / 2.0 + near_distance * f;
}

}  // namespace

long long Camera::Now() const {
  // Only differences of these times are used. The time given to SetAnimation has to come from the
  // same clock, because ScaleMotion subtracts it from this one.
  if (inputs.now) return inputs.now();
  return std::chrono::duration_cast<std::chrono::milliseconds>(
             std::chrono::steady_clock::now().time_since_epoch())
      .count();
}

Qt::KeyboardModifiers Camera::Modifiers() const {
  return inputs.modifiers ? inputs.modifiers() : QGuiApplication::queryKeyboardModifiers();
}

bool Camera::SceneReady() const {
  if (inputs.scene_ready) return inputs.scene_ready();
  return Base::exists() && Base::instance()->scene_ready();
}

int Camera::ChangeSpeed(bool faster) {
  if (faster && speedLevel < 5) ++speedLevel;
  if (!faster && speedLevel > 1) --speedLevel;
  return speedLevel;
}

void Camera::OnKeyPress(int key) {
  // Presses are dropped until the scene exists, but releases are always handled, so a key cannot
  // stay held for that reason. A repeated press of a held key restarts its fade.
  if (!SceneReady()) return;
  for (std::size_t i = 0; i < kMotionKeys.size(); ++i) {
    if (kMotionKeys[i] != key) continue;
    heldKeys[i] = true;
    keyPressTimes[i] = Now();
  }
}

void Camera::OnKeyRelease(int key) {
  for (std::size_t i = 0; i < kMotionKeys.size(); ++i)
    if (kMotionKeys[i] == key) heldKeys[i] = false;
}

void Camera::BeginDrag(double x, double y, const Vec3& point, bool has_point) {
  lastMousePosition = {x, y};
  dragPivot = has_point ? point : sceneCentre;
}

double Camera::ScaleMotion(double amount, int kind) const {
  // Returns zero during an animation and until 200 ms after its recorded time, which freezes all
  // motion scaled here.
  if (animating || Now() - animationTime < 200) return 0.0;
  // SetSpeedLevel stores its value unchecked, so the clamp protects the table index. For example,
  // an amount of 0.2 as Rotation at level 3 in macro mode gives 0.2 * 0.3 * 0.6 = 0.036.
  const int level = std::clamp(speedLevel, 1, 5);
  if (macroMode && kind != UnscaledRotation) amount *= 0.3;
  static constexpr double translation[] = {0.01, 0.04, 0.1, 0.4, 1.0};
  static constexpr double rotation[] = {0.3, 0.45, 0.6, 0.8, 1.0};
  return amount * (kind == Translation ? translation : rotation)[level - 1];
}

double Camera::ScaleMotionWithModifiers(double amount, int kind) const {
  const Qt::KeyboardModifiers m = Modifiers();
  // Alt alone speeds motion up and Ctrl alone slows it down; together they give the slowest
  // factor, not the product of the two.
  if (m & Qt::AltModifier) {
    amount *= (m & Qt::ControlModifier) ? 0.1 : 2.5;
  } else if (m & Qt::ControlModifier) {
    amount *= 0.3;
  }
  return ScaleMotion(amount, kind);
}

double Camera::GetKeyFadeFactor(long long press_time) const {
  const long long now = Now();
  if (press_time >= now) return 0.0;
  // Ramps from 0.2 to full speed over 800 ms, so a short tap moves only a little. A key pressed
  // 400 ms ago gives 0.2 + 0.8 * 0.5 = 0.6.
  if (now < press_time + 800)
    return std::clamp(0.2 + 0.8 * static_cast<double>(now - press_time) / 800.0, 0.0, 1.0);
  return 1.0;
}

void Camera::Pan(double dx, double dy, double f) {
  MoveTo(position + right * (dx * f) - up * (dy * f));
}

bool Camera::Orbit(const QMatrix4x4& m, bool depth_correction) {
  // The position is mapped as a point, translation included, while the orientation vectors are
  // only rotated.
  const Vec3 moved = d(m.map(q(position)));
  auto turned = [&](const Vec3& v) { return d(m.mapVector(q(v))).normalized(); };
  if (!depth_correction) {
    // The move is tried before the orientation changes, so a refusal leaves the whole camera as it
    // was.
    if (!MoveTo(moved)) return false;
    direction = turned(direction);
  } else {
    const Vec3 new_direction = turned(direction);
    // h is how much the turn changed the scene centre's depth; stepping forward by h restores it.
    // Without this, orbiting an off-centre pivot would also change the orthographic zoom.
    const double h = Vec3::dot(sceneCentre - moved, new_direction) -
                     Vec3::dot(sceneCentre - position, direction);
    if (!MoveTo(moved + new_direction * h)) return false;
    direction = new_direction;
  }
  right = turned(right);
  up = turned(up);
  return true;
}

void Camera::TurnAboutEye(const std::array<std::pair<Vec3, double>, 3>& turns, int count) {
  Vec3 entry;
  double c = 0.0;
  if (projection == 1) {
    const auto [t_near, t_far] = IntersectSceneSphere(direction, position, sceneCentre, farDistance);
    // In orthographic mode the turn is made about the point where the view line enters the sphere,
    // and c keeps the eye's signed share of the chord.
    entry = position + direction * t_near;
    const double sum = std::fabs(t_near) + std::fabs(t_far);
    c = sum > 0.0 ? t_near / sum : 0.0;
  }
  Vec3 dir = direction, r = right, u = up;
  // The axes are copies taken before the turn, so an earlier turn does not tilt a later axis.
  for (int i = 0; i < count; ++i) {
    const auto& [axis, angle] = turns[static_cast<std::size_t>(i)];
    dir = rotate(dir, axis, angle);
    r = rotate(r, axis, angle);
    u = rotate(u, axis, angle);
  }
  direction = dir.normalized();
  right = r.normalized();
  up = u.normalized();
  if (projection == 1) {
    const auto [t_near, t_far] = IntersectSceneSphere(direction, entry, sceneCentre, farDistance);
    // With t_near -2 and t_far 6, c is -0.25; if the new chord is 4 long, the eye lands 1 past the
    // entry point, again a quarter of the way in.
    position = entry - direction * ((std::fabs(t_near) + std::fabs(t_far)) * c);
  }
}

bool Camera::MouseDrag(double x, double y) {
  if (!SceneReady()) return false;
  // Without a stored start position there is no distance to apply, so this step only records one.
  if (lastMousePosition[0] == kMax) {
    lastMousePosition = {x, y};
    return true;
  }
  // Differences are old minus new, so panning moves the camera against the cursor and the scene
  // follows it.
  const double dx = lastMousePosition[0] - x;
  const double dy = lastMousePosition[1] - y;
  const Qt::KeyboardModifiers m = Modifiers();
  const bool shift = m & Qt::ShiftModifier, ctrl = m & Qt::ControlModifier,
             alt = m & Qt::AltModifier;
  // Qt applies the last call first: move the pivot to the origin, turn about right, then about up,
  // and move back. Angles are in degrees, so 100 pixels at 0.2 make 20 degrees.
  auto orbit_matrix = [&](const Vec3& pivot, double f) {
    QMatrix4x4 r;
    r.translate(q(pivot));
    r.rotate(static_cast<float>(dx * f), q(up));
    r.rotate(static_cast<float>(dy * f), q(right));
    r.translate(-q(pivot));
    return r;
  };
  bool result = true;
  if (cameraMode == Free) {
    // This angle is in radians, unlike the degrees used for orbiting.
    const double f = ScaleMotionWithModifiers(projection == 1 ? 0.000495 : 0.0015, UnscaledRotation);
    TurnAboutEye({std::pair{up, dx * f}, std::pair{right, dy * f}, std::pair{Vec3{}, 0.0}}, 2);
  } else if (cameraMode == CAD) {
    if (shift) {
      Pan(dx, dy, ScaleMotionWithModifiers(0.0005 * sceneRadius, Translation));
    } else {
      const double f = ScaleMotionWithModifiers(0.2, Rotation);
      const Vec3 pivot = useLookAtTarget && alt ? lookAtTarget : dragPivot;
      Orbit(orbit_matrix(pivot, f), projection == 1);
    }
  } else if (shift) {
    // In touchpad mode the modifiers choose the gesture, so the scaling here ignores them.
    // Combinations without a gesture report the move as unused.
    result = !(ctrl || alt);
    if (result) Pan(dx, dy, ScaleMotion(0.0015 * sceneRadius, Translation));
  } else if (ctrl) {
    result = !alt;
    if (result) {
      const double f =
          ScaleMotion(0.0015 * sceneRadius * (projection == 1 ? 2.0 : 1.0), Translation);
      MoveTo(position + direction * (dy * f));
    }
  } else if (alt) {
    const double f = ScaleMotion(0.2, Rotation);
    const Vec3 pivot = useLookAtTarget ? lookAtTarget : dragPivot;
    Orbit(orbit_matrix(pivot, f), false);
  } else {
    result = false;
  }
  // Stored even for unused moves, so that the next gesture starts here without a jump.
  lastMousePosition = {x, y};
  return result;
}

void Camera::Zoom(int steps, double x, double y, double width, double height) {
  // Wheel steps are ignored for a second after 3D mouse motion.
  if (Now() - last3dMouseTime < 1000) return;
  // Positive steps move the eye backwards. A wheel delta of 120 is 4 steps, or 0.064 scene radii
  // before speed scaling.
  const double f = ScaleMotionWithModifiers(-0.016 * sceneRadius * steps, Translation);
  if (cameraMode != CAD) return;
  // Uses pixel centres: at width 100, x = 0 gives -0.99 and x = 99 gives 0.99.
  const double mx = (2.0 * x + 1.0 - width) / width;
  const double my = (2.0 * y + 1.0 - height) / height;
  Vec3 move;
  if (projection == 1) {
    const double w = 2.0 * f;
    const double h1 = ortho_half_height(position, direction, sceneCentre, nearDistance, farDistance);
    const double h2 = ortho_half_height(position + direction * w, direction, sceneCentre,
                                        nearDistance, farDistance);
    // The sideways shift makes up for the changed half height and keeps the point under the cursor
    // nearly in place. With h1 = 2, h2 = 1.5, mx = 0.5 and aspect 1, the shift is 0.25, and 0.25 +
    // 0.75 equals the earlier offset of 1.
    move = right * (aspectRatio * (h1 - h2) * mx) + direction * w - up * ((h1 - h2) * my);
  } else {
    const Vec3 ray =
        direction + right * (kTanHalfFov * aspectRatio * mx) - up * (kTanHalfFov * my);
    move = ray.normalized() * f;
  }
  MoveTo(position + move);
}

void Camera::KeyMotion() {
  const bool active = inputs.window_active ? inputs.window_active() : true;
  // An inactive window may not receive the key releases, so held keys are dropped here.
  if (!active) StopMotion();
  // The floor of 1 avoids a division by zero and limits a frame to one second's worth of motion.
  const double fps = std::max(1.0, inputs.frames_per_second ? inputs.frames_per_second() : 1.0);
  auto held = [&](int i) { return heldKeys[static_cast<std::size_t>(i)]; };
  auto fade = [&](int i) { return GetKeyFadeFactor(keyPressTimes[static_cast<std::size_t>(i)]); };
  // The enumerators index heldKeys and must keep the order of kMotionKeys.
  enum { W, S, A, D, Q, E, R, F };
  if (held(R) != held(F)) {
    const int key = held(R) ? R : F;
    const double a = ScaleMotionWithModifiers((key == R ? -1.0 : 1.0) * 1.8 / fps, UnscaledRotation);
    const double angle = fade(key) * a;
    right = rotate(right, direction, angle).normalized();
    up = rotate(up, direction, angle).normalized();
  }
  double s = ScaleMotionWithModifiers(0.85 * sceneRadius / fps, Translation);
  const Vec3 start = position;
  Vec3 p = position;
  if (held(A)) p -= right * (fade(A) * s);
  if (held(D)) p += right * (fade(D) * s);
  if (held(Q)) p += up * (fade(Q) * s);
  if (held(E)) p -= up * (fade(E) * s);
  // Doubled only after the sideways and vertical keys, so just the depth motion, which is the
  // orthographic zoom, gets faster.
  if (projection == 1) s *= 2.0;
  if (held(W)) p += direction * (fade(W) * s);
  if (held(S)) p -= direction * (fade(S) * s);
  position = start;
  // All keys are summed into one candidate, so a refusal discards the frame's whole translation,
  // while the roll above stays.
  MoveTo(p);
}

void Camera::Handle3dMouseMove(const std::array<double, 6>& m) {
  if (!SceneReady()) return;
  last3dMouseTime = Now();
  const auto [tx, ty, tz, rx, ry, rz] = m;
  const double t = ScaleMotionWithModifiers(1.2 * sceneRadius, Translation);
  const double t2 = projection == 1 ? 2.0 * t : t;
  if (cameraMode == Free) {
    // In Free mode the motion drives the eye; the other modes use the opposite signs, as if the
    // scene were being moved.
    MoveTo(position + right * (t * tx) - up * (t * tz) - direction * (t2 * ty));
    const double r = ScaleMotionWithModifiers(1.8, Rotation);
    TurnAboutEye({std::pair{up, -rz * r}, std::pair{right, rx * r}, std::pair{direction, -ry * r}},
                 3);
    return;
  }
  MoveTo(position - right * (t * tx) + up * (t * tz) + direction * (t2 * ty));
  // Degrees for the Qt matrix, where the Free branch uses radians.
  const double qf = ScaleMotionWithModifiers(240.0, Rotation);
  const Vec3 pivot =
      useLookAtTarget && (Modifiers() & Qt::AltModifier) ? lookAtTarget : dragPivot;
  QMatrix4x4 r;
  r.translate(q(pivot));
  r.rotate(static_cast<float>(ry * qf), q(direction));
  r.rotate(static_cast<float>(-rx * qf), q(right));
  r.rotate(static_cast<float>(rz * qf), q(up));
  r.translate(-q(pivot));
  Orbit(r, false);
}

}  // namespace quorlitex

namespace quorlitex {

// The 3D mouse's motion reaches this camera only while it lives.
Camera::~Camera() { delete mouse3d.data(); }

Mouse3DInput* Camera::GetMouse3DInput() const { return static_cast<Mouse3DInput*>(mouse3d.data()); }

Mouse3DInput* Camera::CreateMouse3DInput(QObject* parent, std::unique_ptr<Mouse3DReportSource> source) {
  // The QPointer turns null when the parent has already deleted the input, so this cannot delete
  // it twice.
  delete mouse3d.data();
  auto* input = new Mouse3DInput(parent);
  mouse3d = input;
  QObject::connect(input, &Mouse3DInput::OnMove3d, input, [this](std::vector<double>& motion) {
    if (motion.size() == 6) Handle3dMouseMove({motion[0], motion[1], motion[2], motion[3], motion[4], motion[5]});
  });
  // Set after the connection, so motion from the new source already finds its handler.
  input->SetSource(source ? std::move(source) : make_live_mouse3d_source());
  return input;
}

}  // namespace quorlitex
