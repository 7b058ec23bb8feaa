#pragma once
// Side half-edges of a cylinder face: the half-edges of the two sides running along the axis
// whose origins (side vertices) still wait for a partner at their axial level.

#include <vector>

#include "KestGeometry/src/DequeMesh/Surfaces/AnalyticalSurfaceData.h"
#include "foundation/math/Matrix.h"

namespace KestGeometry {

struct DequeHalfedge;
struct DequeVertex;

// Axial coordinate of p in a cylinder frame: the third row of the rotation dotted with p.
double axial_coordinate(const KestMath::Matrix3x3& rotation, const Vec3& p);

struct SideEdge {
  DequeHalfedge* halfedge = nullptr;
  int origin_id = -1;
  Vec3 direction;  // unit
  double axial = 0.0;
};

struct SideEdgeList {
  std::vector<SideEdge> entries;

  // The origin of the first entry (in list order) that does not start at `candidate`, does
  // not run against `side` (direction dot >= 0) and lies axially strictly between
  // `candidate` and the origin of `side` (|z - z(candidate)| < |z(candidate) - z(side)|);
  // -1 when none does.
  int blocking_vertex(const DequeVertex& candidate, const DequeHalfedge& side,
                      const KestMath::Matrix3x3& rotation) const;
};

}  // namespace KestGeometry
