#pragma once
// A point of a creepage path with the link to the point it was reached from. Paths are read
// backwards from their last point; a point without link starts the path.

#include <functional>

#include "electrics/src/Creepage/Points/SurfacePoint.h"

namespace KestElectrics {

struct PathPoint {
  SurfacePoint point;
  const PathPoint* link = nullptr;
  // Set on a point that starts a new straight leg; clear on one that only continues the leg
  // of its link.
  bool is_anchor = false;

  static PathPoint root(const SurfacePoint& p) { return {p, nullptr, true}; }
  static PathPoint linked(const SurfacePoint& p, const PathPoint* link) { return {p, link, false}; }
  static PathPoint with_anchor(const SurfacePoint& p, const PathPoint* link, bool anchor) {
    return {p, link, anchor};
  }

  const KestMath::Vec3Prototype<double>& position() const { return point.position; }
  EncodedPrimitive primitive() const { return point.primitive; }

  // The element of the first point of the whole path (the end of the link chain).
  EncodedPrimitive root_primitive() const;
  // The element of the nearest point back, this one included, that starts a leg; the first
  // point's element when none does.
  EncodedPrimitive anchor_primitive() const;
};

// Called once per path point that pending work still refers to.
using PathPointVisitor = std::function<void(const PathPoint*)>;
// Hands a visitor every path point of some holder of path references.
using PathPointWalk = std::function<void(const PathPointVisitor&)>;

}  // namespace KestElectrics
