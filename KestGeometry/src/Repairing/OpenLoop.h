#pragma once
// A chain of open half-edges left after zipping: a closed loop, or a chain that ends where no
// open half-edge continues. Read by the loop joining and the loop closing.

#include <set>
#include <vector>

#include "foundation/math/BoundingBox.h"
#include "foundation/math/Vector.h"

namespace KestGeometry {

struct DequeHalfedge;

struct OpenLoop {
  std::vector<DequeHalfedge*> halfedges;                // in walking order
  std::vector<KestMath::Vec3Prototype<double>> points;  // origins of the half-edges
  KestMath::BoundingBox bounds;
  // Newell sums while building; afterwards the negated unit vector of those sums.
  KestMath::Vec3Prototype<double> normal{0.0, 0.0, 0.0};
  KestMath::Vec3Prototype<double> centroid{0.0, 0.0, 0.0};
  bool marked = false;
  // Cleared by a half-edge on a face that is no plane, or by two consecutive half-edges
  // that are neither parallel nor perpendicular.
  bool square_planar = true;
  std::set<int> surfaces;  // surface indices of the half-edges' faces
  double turning = 0.0;    // sum of (n x dir(e)) . dir(c) over consecutive e, c
  int face_type = 0;       // common face type, -1 when they differ, 0 before the first
  OpenLoop* linked_loop = nullptr;

  void add_halfedge(DequeHalfedge* e);
};

// The largest distance of a point from the nearest face of the box; 0 without points.
double loop_box_signature(const std::vector<KestMath::Vec3Prototype<double>>& points,
                          const KestMath::BoundingBox& bounds);

}  // namespace KestGeometry
