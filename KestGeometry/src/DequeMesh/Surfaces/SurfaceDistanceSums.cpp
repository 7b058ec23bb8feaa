// Distances of a point from the surfaces around a vertex, summed.

#include <cstddef>
#include <set>

#include "KestGeometry/src/DequeMesh/DequeMesh.h"
#include "foundation/math/IndexRange.h"

namespace KestGeometry {

using KestUtil::in_range;

namespace {

constexpr int kRingCap = 10001;

// Surfaces of the faces of v's outgoing half-edges (ring h -> h.prev.twin); false when the
// ring has a missing link or more than kRingCap half-edges.
bool ring_surfaces(const DequeVertex& v, std::set<int>& surfaces) {
  const DequeHalfedge* h = v.halfedge;
  if (h == nullptr) return false;
  for (int count = 0; count < kRingCap; ++count) {
    if (h->face != nullptr) surfaces.insert(h->face->surface);
    if (h->prev == nullptr || h->prev->twin == nullptr) return false;
    h = h->prev->twin;
    if (h == v.halfedge) return true;
  }
  return false;
}

double surface_distance_sum(const DequeMesh& mesh, const DequeVertex& v, const Vec3& x) {
  std::set<int> surfaces;
  if (!ring_surfaces(v, surfaces)) return -1.0;
  double sum = 0.0;
  for (int index : surfaces) {
    if (!in_range(index, mesh.m_surfaces.size())) continue;
    sum += distance_to_surface(x, mesh.m_surfaces[static_cast<std::size_t>(index)]);
  }
  return sum;
}

}  // namespace

double DequeMesh::vertex_surface_distance_sum(const DequeVertex& v) const {
  return surface_distance_sum(*this, v, v.position);
}

double DequeMesh::point_surface_distance_sum(const DequeVertex& v, const Vec3& p) const {
  return surface_distance_sum(*this, v, p);
}

}  // namespace KestGeometry
