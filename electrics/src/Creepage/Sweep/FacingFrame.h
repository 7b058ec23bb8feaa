#pragma once
// The frame of a front's face and a face that faces it across a concave corner, and the
// jump that cuts the corner.
//
//   const FacingFrame frame = facing_frame(front, centroid, normal);
//   if (frame.valid()) if (auto j = facing_jump(frame, n0, front.direction, w, reach)) ...

#include <limits>
#include <optional>

#include "KestGeometry/src/Core/CadAssembly.h"

namespace KestElectrics {

struct CreepageFront;

struct FacingFrame {
  KestGeometry::Vec3 common;     // along the line where the two planes meet
  KestGeometry::Vec3 on_facing;  // perpendicular to it in the facing plane
  KestGeometry::Vec3 on_front;   // perpendicular to it in the front's plane
  KestGeometry::Vec3 meeting;    // where the front's line meets the facing plane
  double parameter = std::numeric_limits<double>::max();  // of the meeting point on the front

  bool valid() const { return parameter < std::numeric_limits<double>::max(); }
};

// The frame of the front's face (normal n_0) and the plane (point, unit normal n_1).
FacingFrame facing_frame(const CreepageFront& front, const KestGeometry::Vec3& point,
                         const KestGeometry::Vec3& normal);

struct FacingJump {
  KestGeometry::Vec3 start;      // on the front's line
  KestGeometry::Vec3 landing;    // on the facing plane
  KestGeometry::Vec3 direction;  // the front's way on over the facing plane
  double length = 0.0;           // from the front's origin to the start
};

// The chord of the groove width that cuts the corner: from the front's line to the facing
// plane, as far before the meeting point as after it along the front's way on. Nothing when
// the front runs along the corner, when the start lies behind the front or beyond `reach`,
// or when the chord is longer than 1.05 w.
std::optional<FacingJump> facing_jump(const FacingFrame& frame, const KestGeometry::Vec3& n0,
                                      const KestGeometry::Vec3& d, double w, double reach);

// Whether the plane opposite the face entered (unit normal n_o through `opposite_point`)
// lies, from u along q, within the reach of a groove-width bridge over the corner between
// the entered face (unit normal n_e) and that plane. False for q (nearly) parallel to the
// plane or for parallel faces.
bool slot_gap_test(double w, const KestGeometry::Vec3& u, const KestGeometry::Vec3& q,
                   const KestGeometry::Vec3& n_e, const KestGeometry::Vec3& n_o,
                   const KestGeometry::Vec3& opposite_point);

}  // namespace KestElectrics
