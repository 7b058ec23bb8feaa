#pragma once
// Where a straight cut in a face's planar frame crosses the face's loops.

#include <cstdint>

namespace KestGeometry {

struct DequeHalfedge;

struct CutCrossing {
  DequeHalfedge* edge = nullptr;  // the crossed half-edge
  double t = 0.0;                 // position on the half-edge: 0 at its origin, 1 at its end
  double s = 0.0;                 // position on the cut: 0 at its start, 1 at its end
  bool is_leaving = false;        // the cut passes from the face's material into empty space
  // On the first crossing of each inner loop: index of that loop's last crossing; else -1.
  std::int32_t inner_link = -1;
};

}  // namespace KestGeometry
