/*
 * Finds the half-edges that coincide with a given one across partner faces. A search takes the
 * partners of the two faces at an edge, picks the closest edge on each and turns it to run against
 * the given one. The full query repeats this from the twin of each new find until nothing new
 * turns up. Half-edge ids and partner numbers serve directly as indices into the mesh's
 * containers.
 */
#include <cstddef>
#include <vector>

#include "KestGeometry/src/DequeMesh/DequeMesh.h"
#include "foundation/math/IndexRange.h"

namespace KestGeometry {

using KestUtil::in_range;

std::set<int> DequeMesh::partner_face_indices(const DequeHalfedge& h) const {
  std::set<int> faces;
  auto add = [&](const DequeFace* f) {
    if (f != nullptr && in_range(f->partner, m_faces.size())) {
      faces.insert(f->partner);
    }
  };
  add(h.face);
  if (h.twin != nullptr) add(h.twin->face);
  return faces;
}

std::set<int> DequeMesh::opposite_partner_halfedges(const DequeHalfedge& h) const {
  std::set<int> ids;
  if (!has_ends(&h)) return ids;
  const DequeFace* twin_face = h.face_across();
  for (int p : partner_face_indices(h)) {
    const DequeHalfedge* q = m_faces[static_cast<std::size_t>(p)].closest_edge_to_segment(
        h.origin->position, h.next->origin->position);
    if (q == nullptr || q->face == twin_face) continue;
    // An edge that already borders one of h's own two faces is no separate partner.
    if (q->twin != nullptr && q->twin->face == h.face) continue;
    if (Vec3::dot(q->direction(), h.direction()) > 0.0) {
      if (q->twin != nullptr) ids.insert(q->twin->id);
    } else {
      ids.insert(q->id);
    }
  }
  return ids;
}

std::set<int> DequeMesh::partner_halfedge_ids(const DequeHalfedge& h) const {
  std::set<int> found{h.id};
  found.insert(h.related.begin(), h.related.end());
  std::vector<const DequeHalfedge*> stack{&h};
  // Every id enters `found` once, so the walk ends after at most one push per half-edge.
  while (!stack.empty()) {
    const DequeHalfedge* g = stack.back();
    stack.pop_back();
    for (int d : opposite_partner_halfedges(*g)) {
      const DequeHalfedge& e = m_halfedges[static_cast<std::size_t>(d)];
      if (found.count(d) != 0 || (e.twin != nullptr && found.count(e.twin->id) != 0)) continue;
      found.insert(d);
      // The twin runs along h again, so the next search keeps the same orientation.
      if (e.twin != nullptr) stack.push_back(e.twin);
    }
  }
  // h was entered only to stop the walk from finding it again.
  found.erase(h.id);
  return found;
}

}  // namespace KestGeometry
