#pragma once
// Animated camera moves: an eased loop of synchronous repaints that moves the eye (and turns
// the view), used by look-at moves, box framing and the axis alignment.

#include <functional>
#include <optional>

#include "QuorlitexGUI/src/Standalone/GUI/camera/Camera.h"

namespace quorlitex {

class Widget;

// The candidate with the largest dot product with `v` (the earlier one on equal products): the
// 26 directions (i, j, k), i, j, k in {-1, 0, 1}, normalised, i outermost; or the six axes
// +x, -x, +y, -y, +z, -z.
Vec3 SnapDirection(const Vec3& v, bool all26);
// Spherical interpolation of two directions, t clamped to [0, 1].
Vec3 Slerp(const Vec3& a, const Vec3& b, double t);

// What a move needs of its view; empty members fall back to doing nothing, a rate of 0 and
// no surface under the centre.
struct CameraMoveHost {
  std::function<double()> frames_per_second;
  std::function<void()> repaint;               // synchronous
  std::function<void(long long)> sleep_us;
  std::function<long long()> now_ms;
  std::function<bool(Vec3&)> pick_center_point;  // a surface point under the centre pixel
  std::function<void()> focus;                 // gives the keyboard focus back to the view
  std::function<void()> macro_mode_off;        // unchecks the macro mode button
};

// The host of the program's 3D view.
CameraMoveHost MakeCameraMoveHost(Widget& widget);

// Moves the eye to `eye` keeping the orientation; `target` becomes the orbit pivot.
void AnimateLookAt(Camera& camera, const CameraMoveHost& host, const Vec3& eye, const Vec3& target);
// Frames the box (xmin, xmax, ymin, ymax, zmin, zmax) along the current direction.
void AnimateFitBox(Camera& camera, const CameraMoveHost& host, const std::array<double, 6>& box);
// Turns the view to the nearest of the 26 axis directions about the surface point under the
// centre (or the point at the scene radius ahead).
void AnimateAlignToNearestAxis(Camera& camera, const CameraMoveHost& host);

// Back to the view stored with the model (its box and frame), macro mode off; the turn and the
// move are animated together.
void AnimateResetToSessionView(Camera& camera, const CameraMoveHost& host, const KestMath::BoundingBox& box,
                               const KestGeometry::KestMesh::Frame& stored_view);

}  // namespace quorlitex
