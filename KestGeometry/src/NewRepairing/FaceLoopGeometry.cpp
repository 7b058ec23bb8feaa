/*
 * Walks one face loop, sums its corners and Newell terms, and stores the centroid and the unit
 * normal, the latter also in the face.
 */
#include "KestGeometry/src/NewRepairing/FaceLoopGeometry.h"

#include "KestGeometry/src/DequeMesh/DequeMesh.h"

namespace KestGeometry {

namespace {
constexpr int kLoopStepLimit = 1000000;
}

FaceLoopGeometry::FaceLoopGeometry(DequeHalfedge* start_halfedge, std::set<int>& visited)
    : start(start_halfedge) {
  if (start == nullptr) {
    ok = 0;
    return;
  }
  Vec3 sum{0.0, 0.0, 0.0};
  Vec3 corners{0.0, 0.0, 0.0};
  int count = 0;
  DequeHalfedge* h = start;
  while (true) {
    if (count >= kLoopStepLimit || h == nullptr || h->next == nullptr || h->origin == nullptr ||
        h->next->origin == nullptr) {
      ok = 0;
      return;
    }
    visited.insert(h->id);
    const Vec3& a = h->origin->position;
    const Vec3& b = h->next->origin->position;
    // For the unit square (0,0), (1,0), (1,1), (0,1) at z = 0 the z terms are 0, 0, 2, 0: the sum
    // points along +z with twice the area as its length.
    sum.x += (a.y - b.y) * (a.z + b.z);
    sum.y += (a.z - b.z) * (a.x + b.x);
    sum.z += (a.x - b.x) * (a.y + b.y);
    corners = corners + a;
    ++count;
    h = h->next;
    if (h == start) break;
  }
  centroid = corners / static_cast<double>(count);
  const double length = sum.length();
  if (length <= 0.0) return;  // no direction to give the face
  normal = sum / length;
  if (start->face != nullptr) start->face->normal = normal;
}

}  // namespace KestGeometry
