#pragma once
// An orthonormal frame at the line where a path ray running along one face meets the plane
// of another, and the closed-form bridge of a given width across that meeting line.

#include <limits>
#include <optional>

#include "KestGeometry/src/Core/CompactMesh.h"

namespace KestElectrics {

// e0 along the meeting line, e1 in the second plane and e2 in the first, both perpendicular
// to e0.
struct CrossingAxes {
  KestGeometry::Vec3 e0;
  KestGeometry::Vec3 e1;
  KestGeometry::Vec3 e2;
};

// e0 = unit(p x q), e1 = unit(q x e0), e2 = unit(e0 x p) for the first plane's normal p and
// the second's q; none when the normals are parallel (no meeting line).
std::optional<CrossingAxes> crossing_frame_axes(const KestGeometry::Vec3& p,
                                                const KestGeometry::Vec3& q);

// A ray on a face: it starts at `origin` and runs along the face in `direction`.
struct FaceRay {
  const KestGeometry::kest_Face* face = nullptr;
  KestGeometry::Vec3 origin;
  KestGeometry::Vec3 direction;
};

// For a direction d: c0 = 1 - b^2, c1 = b, c2 = a, c3 = a^2 b^2 + 1 - b^2 with a = e1 . e2
// and b = e0 . d.
struct CrossingCoefficients {
  double c0 = 0.0;
  double c1 = 0.0;
  double c2 = 0.0;
  double c3 = 0.0;
};

class CrossingFrame {
 public:
  static constexpr double kInvalidDistance = std::numeric_limits<double>::max();

  CrossingFrame() = default;
  CrossingFrame(const CrossingAxes& axes, const KestGeometry::Vec3& point, double distance)
      : m_e0(axes.e0), m_e1(axes.e1), m_e2(axes.e2), m_point(point), m_distance(distance) {}

  const KestGeometry::Vec3& e0() const { return m_e0; }
  const KestGeometry::Vec3& e1() const { return m_e1; }
  const KestGeometry::Vec3& e2() const { return m_e2; }
  // Where the ray meets the second plane, at ray parameter distance().
  const KestGeometry::Vec3& point() const { return m_point; }
  double distance() const { return m_distance; }
  bool is_valid() const { return m_distance < kInvalidDistance; }

 private:
  KestGeometry::Vec3 m_e0;
  KestGeometry::Vec3 m_e1;
  KestGeometry::Vec3 m_e2;
  KestGeometry::Vec3 m_point;
  double m_distance = kInvalidDistance;
};

// The frame where the ray meets the plane through `plane_point` with normal q. Not valid when
// the ray runs parallel to the plane (|direction . q| < 1e-10) or the plane is parallel to the
// ray's face. The distance may be negative (the plane lies behind the origin).
CrossingFrame crossing_frame_of_ray(const FaceRay& ray, const KestGeometry::Vec3& plane_point,
                                    const KestGeometry::Vec3& q);

CrossingCoefficients crossing_coefficients(const CrossingFrame& frame,
                                           const KestGeometry::Vec3& d);

// The ray from P along d meets the plane of `face` at a parameter below x / sqrt(r), r from
// the frame of the normals u and the face's. False for d parallel to the face (within 1e-5)
// and for u parallel to the face's normal.
bool reaches_face_within(double x, const KestGeometry::Vec3& P, const KestGeometry::Vec3& d,
                         const KestGeometry::Vec3& u, const KestGeometry::kest_Face& face);

struct CrossingBridge {
  KestGeometry::Vec3 landing;       // L
  KestGeometry::Vec3 bridge_point;  // B
  KestGeometry::Vec3 direction;     // V, to go on with
  double remaining = 0.0;
  bool found = false;
};

// B and V of the bridge for the coefficients and e = 1 - 2 c2.
struct BridgePoint {
  KestGeometry::Vec3 point;
  KestGeometry::Vec3 direction;
};
BridgePoint bridge_point(const CrossingFrame& frame, const KestGeometry::Vec3& u,
                         const CrossingCoefficients& coefficients, double width, double e);

// A straight bridge of `width` across the frame's meeting line for a path along d: found when
// the direction is not along the line (|b| <= 0.9999999), the landing lies between the ray's
// start and `max_remaining` before the frame point, and the bridge point lies within 1.05 x
// width of the landing. Rounding never turns into a bridge with undefined points.
CrossingBridge bridge_across_crossing(const CrossingFrame& frame, const KestGeometry::Vec3& u,
                                      const KestGeometry::Vec3& d, double width,
                                      double max_remaining);

}  // namespace KestElectrics
