#pragma once
// Walks over the loops of a compact-mesh face: its outer loop, then its inner loops.

#include "KestGeometry/src/Core/KestMesh.h"

namespace QuorlitexCore::Meta {

// Calls f with the start half-edge of the outer loop, then of each inner loop.
template <class F>
void for_each_loop(const KestGeometry::KestMesh& mesh, const KestGeometry::kest_Face& face, F&& f) {
  if (face.halfedge != nullptr) f(face.halfedge);
  if (!face.has_inner_loops()) return;
  const auto it = mesh.m_related_halfedges_2.find(face.id);
  if (it == mesh.m_related_halfedges_2.end()) return;
  for (const KestGeometry::kest_Halfedge* start : it->second) {
    if (start != nullptr) f(start);
  }
}

// Calls f with every half-edge of the loop from `start`; stops at a missing link.
template <class F>
void for_each_loop_halfedge(const KestGeometry::kest_Halfedge* start, F&& f) {
  const KestGeometry::kest_Halfedge* h = start;
  do {
    f(*h);
    h = h->next;
  } while (h != nullptr && h != start);
}

}  // namespace QuorlitexCore::Meta
