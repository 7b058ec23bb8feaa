#pragma once
// Newell normal and vertex average of one face loop of a part mesh; the normal is written
// into the loop's face.

#include <set>

#include "foundation/math/Vector.h"

namespace KestGeometry {

struct DequeHalfedge;

struct FaceLoopGeometry {
  DequeHalfedge* start = nullptr;
  KestMath::Vec3Prototype<double> centroid{0.0, 0.0, 0.0};
  KestMath::Vec3Prototype<double> normal{0.0, 0.0, 0.0};  // unit, or zero for a flat loop
  unsigned char ok = 1;  // 0 when the loop did not close within 1000000 half-edges

  // Walks the loop from `start`, inserting every visited half-edge id into `visited`. A
  // loop that does not close, and one whose Newell sum is zero (collinear or coincident
  // corners), leaves the face normal as it was.
  FaceLoopGeometry(DequeHalfedge* start_halfedge, std::set<int>& visited);
};

}  // namespace KestGeometry
