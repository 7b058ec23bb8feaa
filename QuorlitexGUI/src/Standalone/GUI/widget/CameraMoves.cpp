/*
 * Moves the camera in a blocking loop on the calling thread, so a move has finished when its
 * function returns. Each move works out an end pose, switches the camera's animation flag on,
 * steps towards the pose with repaints and sleeps, switches the flag off and writes the exact end
 * state. The view is reached only through the callbacks of CameraMoveHost. A weight w, from the
 * size of the move, sets the duration.
 */
#include "QuorlitexGUI/src/Standalone/GUI/widget/CameraMoves.h"

#include <QElapsedTimer>
#include <QThread>

#include <algorithm>
#include <cmath>

#include "QuorlitexGUI/src/Standalone/GUI/widget/Widget.h"

namespace quorlitex {

namespace {

constexpr double kPi = 3.14159265358979323846;

Vec3 scaled(const Vec3& v, double f) { return {v.x * f, v.y * f, v.z * f}; }

long long now_of(const CameraMoveHost& host) {
  if (host.now_ms) return host.now_ms();
  // Shared by all hosts without a clock and started on first use, so only differences between its
  // values mean anything.
  static QElapsedTimer clock;
  if (!clock.isValid()) clock.start();
  return clock.elapsed();
}

struct Orientation {
  Vec3 direction, right, up;
};

// The eased loop: about fps steps, each closing a share of the rest of the way.
void animate(Camera& camera, const CameraMoveHost& host, const Vec3& end,
             const std::optional<std::pair<Orientation, Orientation>>& turn, double w) {
  const double fps = host.frames_per_second ? host.frames_per_second() : 0.0;
  const double k = fps > 0 ? 1.1 / fps : 1.0;
  // At 60 fps a frame lasts 16.7 ms for w = 1, about one second in all; w of 0.3 or less gives 5
  // ms and about 0.3 seconds.
  const double frame_ms = (fps > 0 ? 1000.0 / fps : 1000.0) * std::max(w, 0.3);
  const Vec3 start = camera.GetPosition();
  const Vec3 d = end - start;
  QElapsedTimer timer;
  timer.start();
  double c = 1.0;
  while (c > 0.0) {
    // c is the share of the way still left. The added 0.5 lets it reach zero instead of shrinking
    // forever: at 60 fps k is 0.0183, the first step gives 0.9725 and the 60th ends the loop.
    // Without a rate k is 1 and a single step jumps to the end.
    c -= (c + 0.5) * k;
    if (c < 0.0) c = 0.0;
    // Read afresh each step, so without a turn the camera's orientation passes through unchanged.
    QuorlitexCore::CameraState s = camera.GetState();
    s.position = end - scaled(d, c);
    if (turn) {
      s.direction = Slerp(turn->first.direction, turn->second.direction, 1.0 - c);
      s.right = Slerp(turn->first.right, turn->second.right, 1.0 - c);
      s.up = Slerp(turn->first.up, turn->second.up, 1.0 - c);
    }
    camera.SetState(s);
    if (host.repaint) host.repaint();
    // Only what the step and its repaint left of the frame is slept. Slow repaints make the move
    // last longer; no steps are dropped.
    const double rest_ms = frame_ms - static_cast<double>(timer.elapsed());
    if (rest_ms > 0 && host.sleep_us) host.sleep_us(static_cast<long long>(rest_ms * 1000.0));
    timer.restart();
  }
}

void finish(Camera& camera, const CameraMoveHost& host) {
  if (host.focus) host.focus();
  camera.SetAnimation(false, now_of(host));
}

}  // namespace

Vec3 SnapDirection(const Vec3& v, bool all26) {
  std::vector<Vec3> candidates;
  if (all26) {
    for (int i = -1; i <= 1; ++i)
      for (int j = -1; j <= 1; ++j)
        for (int k = -1; k <= 1; ++k) {
          if (i == 0 && j == 0 && k == 0) continue;
          // Normalised so that diagonals do not win by length: for (0.9, 0.3, 0) the x axis scores
          // 0.9 and the xy diagonal 0.85, but unnormalised the diagonal would score 1.2.
          candidates.push_back(Vec3(i, j, k).normalized());
        }
  } else {
    candidates = {{1, 0, 0}, {-1, 0, 0}, {0, 1, 0}, {0, -1, 0}, {0, 0, 1}, {0, 0, -1}};
  }
  Vec3 best = candidates.front();
  double best_dot = -std::numeric_limits<double>::infinity();
  for (const Vec3& c : candidates) {
    const double dot = Vec3::dot(c, v);
    if (dot > best_dot) {
      best_dot = dot;
      best = c;
    }
  }
  return best;
}

Vec3 Slerp(const Vec3& a0, const Vec3& b0, double t) {
  const Vec3 a = a0.normalized(), b = b0.normalized();
  double x = Vec3::dot(a, b);
  // Below about 1.8 degrees the sine used as divisor gets close to zero, so a normalised straight
  // blend takes over.
  if (x > 0.9995) return (a + scaled(b - a, t)).normalized();
  x = std::clamp(x, -1.0, 1.0);
  const double theta = std::acos(x);
  const double phi = std::clamp(t, 0.0, 1.0) * theta;
  const double s = std::sin(theta);
  // At phi = 0 the weights are 0 and 1 and give a; at phi = theta they are 1 and 0 and give b.
  return scaled(b, std::sin(phi) / s) + scaled(a, std::cos(phi) - std::sin(phi) * x / s);
}

// The callbacks hold the widget by reference, so it must outlive the host. now_ms and
// macro_mode_off stay empty: the fallback clock is used and no button is unchecked.
CameraMoveHost MakeCameraMoveHost(Widget& widget) {
  CameraMoveHost host;
  host.frames_per_second = [&widget] { return widget.GetFramesPerSecond(); };
  host.repaint = [&widget] { widget.repaint(); };
  host.sleep_us = [](long long us) { QThread::usleep(static_cast<unsigned long>(us)); };
  host.pick_center_point = [&widget](Vec3& p) { return widget.PickCenterPoint(p) != 0; };
  host.focus = [&widget] { widget.setFocus(Qt::OtherFocusReason); };
  return host;
}

void AnimateLookAt(Camera& camera, const CameraMoveHost& host, const Vec3& eye, const Vec3& target) {
  // Has to come first, because the sphere intersection below reads the pivot.
  camera.SetLookAtTarget(target);
  camera.SetAnimation(true, now_of(host));
  Vec3 end = eye;
  if (camera.GetProjection() == 1) {
    const auto [t_near, t_far] =
        IntersectSceneSphere(camera.GetDirection(), eye, camera.GetPivot(), camera.GetFarDistance());
    (void)t_far;
    end = eye - scaled(camera.GetDirection(), t_near);
  }
  // Full duration is reached at 1/40 of the far distance: with 1000, a move of 10 gives 0.4 and 25
  // or more gives 1.
  const double w = std::min((end - camera.GetPosition()).length() * 40.0 / camera.GetFarDistance(), 1.0);
  animate(camera, host, end, std::nullopt, w);
  finish(camera, host);
  QuorlitexCore::CameraState s = camera.GetState();
  s.position = end;
  camera.SetState(s);
}

void AnimateFitBox(Camera& camera, const CameraMoveHost& host, const std::array<double, 6>& box) {
  const Vec3 c((box[0] + box[1]) / 2, (box[2] + box[3]) / 2, (box[4] + box[5]) / 2);
  const double h = Vec3(box[1] - c.x, box[3] - c.y, box[5] - c.z).length();
  // h is half the box diagonal. Dividing by the sine gives the distance at which a cone of 22.5
  // degrees half-angle touches the sphere around the box, and 0.8 moves closer. A 2 by 2 by 2 box
  // has h = 1.73 and d = 3.62.
  const double d = 0.8 * h / std::sin(22.5 * kPi / 180.0);
  AnimateLookAt(camera, host, c - scaled(camera.GetDirection(), d), c);
}

void AnimateAlignToNearestAxis(Camera& camera, const CameraMoveHost& host) {
  const QuorlitexCore::CameraState start = camera.GetState();
  const Vec3 n = SnapDirection(start.direction, true);
  Vec3 p0 = start.position;
  double c = 0.0;
  const bool ortho = camera.GetProjection() == 1;
  if (ortho) {
    const auto [t_near, t_far] =
        IntersectSceneSphere(start.direction, start.position, camera.GetPivot(), camera.GetFarDistance());
    p0 = start.position + scaled(start.direction, t_near);
    // Remembers where the eye sits on its chord through the scene sphere: hits at -30 and 90 give
    // -0.25, a quarter of the way in.
    c = t_near / (std::abs(t_near) + std::abs(t_far));
  }
  Vec3 target, eye;
  if (host.pick_center_point && host.pick_center_point(target)) {
    // Keeps the distance to the picked point, which then lies straight ahead along n.
    eye = target - scaled(n, (target - p0).length());
  } else {
    const double r = camera.GetSceneRadius();
    target = p0 + scaled(start.direction, r);
    eye = target - scaled(n, r);
  }
  Vec3 up1, right1;
  // Builds the new axes from the start axis with the smaller dot product with n, as a cross
  // product needs a helper that is not parallel to n. Looking along -z with right = +x and up =
  // +y, both products are 0 and the second branch returns the same axes.
  if (Vec3::dot(n, start.right) > Vec3::dot(n, start.up)) {
    const Vec3 u = SnapDirection(start.up, false);
    right1 = Vec3::cross(n, u);
    up1 = Vec3::cross(right1, n);
  } else {
    const Vec3 r = SnapDirection(start.right, false);
    up1 = Vec3::cross(r, n);
    right1 = Vec3::cross(n, up1);
  }
  // For a diagonal n the cross product with an axis can be shorter than 1, for example 0.71.
  right1 = right1.normalized();
  up1 = up1.normalized();
  if (ortho) {
    const auto [t0, t1] = IntersectSceneSphere(n, eye, camera.GetPivot(), camera.GetFarDistance());
    // Puts the eye at the same share of the new chord: with c = -0.25 and a chord of 100 it moves
    // 25 forward along n.
    eye = eye - scaled(n, (std::abs(t0) + std::abs(t1)) * c);
  }
  camera.SetAnimation(true, now_of(host));
  const double w = (eye - start.position).length() * 40.0 / camera.GetFarDistance();
  // Only the eye's path counts here. If it is tiny, under 0.125 for a far distance of 1000, the
  // loop is skipped and the final SetState turns the view at once.
  if (w > 0.005)
    animate(camera, host, eye, std::make_pair(Orientation{start.direction, start.right, start.up}, Orientation{n, right1, up1}),
            std::min(w, 1.0));
  finish(camera, host);
  camera.SetState({eye, n, up1, right1});
}

void AnimateResetToSessionView(Camera& camera, const CameraMoveHost& host, const KestMath::BoundingBox& box,
                               const KestGeometry::KestMesh::Frame& stored_view) {
  camera.SetMacroMode(false);
  if (host.macro_mode_off) host.macro_mode_off();
  const QuorlitexCore::CameraState start = camera.GetState();
  // The scene sphere and the end state as a restore computes them; the eye goes back to the
  // start for the move.
  camera.RestoreFromModel(box, stored_view);
  const QuorlitexCore::CameraState end = camera.GetState();
  camera.SetState(start);
  camera.SetAnimation(true, now_of(host));
  const auto angle = [](const Vec3& a, const Vec3& b) {
    // Scaled so that a turn of 5 degrees gives 1, the full duration. The clamp keeps rounding from
    // pushing the product outside the domain of acos.
    return std::acos(std::clamp(Vec3::dot(a.normalized(), b.normalized()), -1.0, 1.0)) * 36.0 / kPi;
  };
  // The largest of the three turns and the move sets the pace, so a pure turn is animated too.
  const double w = std::max({angle(start.up, end.up), angle(start.right, end.right),
                             angle(start.direction, end.direction),
                             (end.position - start.position).length() * 40.0 / camera.GetFarDistance()});
  if (w > 0.005)
    animate(camera, host, end.position,
            std::make_pair(Orientation{start.direction, start.right, start.up}, Orientation{end.direction, end.right, end.up}),
            std::min(w, 1.0));
  finish(camera, host);
  // Also covers the case where the loop was skipped.
  camera.SetState(end);
}

}  // namespace quorlitex
