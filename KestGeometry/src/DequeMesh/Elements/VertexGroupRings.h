#pragma once
// Ring queries over a group of vertices (a vertex and its coincident copies on touching
// bodies). Each vertex's ring is walked from its outgoing half-edge, at most `max_steps`
// half-edges, and ends early at a missing link.

#include <cstddef>
#include <vector>

#include "KestGeometry/src/DequeMesh/Elements/DequeElements.h"

namespace KestGeometry {

// A half-edge of the ring of a vertex of `group` belongs to face `face_id`.
bool group_rings_touch_face(const std::vector<DequeVertex*>& group, int face_id,
                            std::size_t max_steps);

// The two groups hold a common vertex object.
bool vertex_groups_share(const std::vector<DequeVertex*>& a, const std::vector<DequeVertex*>& b);

// Half-edges leaving a vertex of `from` and ending at a vertex of `to`, in the order of `from`
// and, per vertex, in ring order; a ring that does not close contributes none.
std::vector<DequeHalfedge*> halfedges_from_group_to_group(const std::vector<DequeVertex*>& from,
                                                          const std::vector<DequeVertex*>& to,
                                                          std::size_t max_steps);

}  // namespace KestGeometry
