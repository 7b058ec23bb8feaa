// Ring queries over the partner groups of vertices. Kept apart from the other ring queries:
// the partner groups come from the partner topology of the mesh.

#include "KestGeometry/src/DequeMesh/DequeMesh.h"
#include "KestGeometry/src/DequeMesh/Elements/VertexGroupRings.h"

namespace KestGeometry {

bool DequeMesh::vertex_group_touches_face(DequeVertex& vertex, int face_id) {
  return group_rings_touch_face(partner_group_all_vertices(vertex), face_id, m_halfedges.size());
}

bool DequeMesh::partner_groups_intersect(DequeVertex& a, DequeVertex& b) {
  return vertex_groups_share(partner_group_all_vertices(a), partner_group_all_vertices(b));
}

std::vector<DequeHalfedge*> DequeMesh::halfedges_between_groups(DequeVertex& from,
                                                                DequeVertex& to) {
  return halfedges_from_group_to_group(partner_group_all_vertices(from),
                                       partner_group_all_vertices(to), m_halfedges.size());
}

}  // namespace KestGeometry
