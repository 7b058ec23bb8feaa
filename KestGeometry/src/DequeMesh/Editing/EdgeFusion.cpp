/*
 * Checks whether an edge may be fused onto one of its end vertices, using reads alone, and then
 * leaves the entire edit to the mesh's collapse_double_edge, whose success becomes the status.
 */
#include "KestGeometry/src/DequeMesh/Editing/EdgeFusion.h"

#include "KestGeometry/src/DequeMesh/DequeMesh.h"

namespace KestGeometry {

namespace {
constexpr double kMoveTolerance = 0.00099999999;
}  // namespace

int fuse_edge_onto_vertex(DequeMesh& mesh, DequeHalfedge* e, DequeVertex* v, DequeHalfedge* s) {
  if (v == nullptr || mesh.is_vertex_id_deleted(v->id) || !mesh.is_live(e) || !has_ends(e) ||
      e->twin == nullptr || mesh.is_halfedge_deleted(e->twin)) {
    return 0;
  }
  DequeVertex* target = e->target_vertex();
  if (e->origin != v && target != v) return 0;
  // For e from A to B, v = B makes A the end that moves.
  DequeVertex* far = e->origin == v ? target : e->origin;
  if (far == v || mesh.is_vertex_id_deleted(far->id)) return 0;
  // Read-only first: a refused move must leave the mesh as it was.
  for (const DequeVertex* member : mesh.partner_group_vertices(*far)) {
    if (member->move_leaves_surface(v->position, mesh, kMoveTolerance)) return 0;
  }
  return mesh.collapse_double_edge(e, v, s) ? 1 : 0;
}

}  // namespace KestGeometry
