#include "KestGeometry/src/DequeMesh/Building/CombinationPreparation.h"

#include <cstddef>

#include "KestGeometry/src/DequeMesh/DequeMesh.h"
#include "KestGeometry/src/DequeMesh/Elements/BlockWalk.h"

namespace KestGeometry {

int prepare_cylinder_surfaces(DequeMesh& mesh) {
  mesh.demote_marked_cylinders();
  if (!mesh.check_cylinder_surfaces()) return 1;
  // The passes below may add surfaces; the count is read on every step.
  for (std::size_t i = 0; i < mesh.m_surfaces.size(); ++i) {
    if (mesh.m_surfaces[i].type == Cylinder) mesh.add_surface_frame_marked(static_cast<int>(i));
  }
  if (!mesh.process_cylinder_regions() || !mesh.cut_all_cylinder_levels() ||
      !mesh.process_cylinder_regions() || !mesh.resolve_inconsistent_generators() ||
      !mesh.detach_tiny_cylinder_triangles()) {
    return -1;
  }
  mesh.update_cylinder_face_normals();
  return 0;
}

int prepare_for_combination(DequeMesh& mesh) {
  mesh.delete_orphan_faces();
  if (!mesh.collapse_short_edges()) return -1;
  if (const int r = prepare_cylinder_surfaces(mesh); r != 0) return r;
  if (!mesh.collapse_short_edges()) return -1;
  if (mesh.m_deleted_halfedges.empty() && mesh.m_deleted_faces.empty() &&
      !mesh.m_deleted_vertices.empty()) {
    return 0;
  }
  remove_two_edge_faces(mesh);
  return mesh.internal_consolidation(1, 1) != 0 ? -1 : 0;
}

void remove_two_edge_faces(DequeMesh& mesh) {
  for_each_in_blocks(mesh.m_faces, [&](DequeFace& f) {
    if (mesh.is_face_deleted(&f)) return;
    DequeHalfedge* p = f.first;
    if (p == nullptr || p->next == nullptr || p->next->next != p) return;
    DequeHalfedge* n = p->next;
    mesh.remove_face(&f);
    mesh.remove_halfedge(p);
    mesh.remove_halfedge(n);
    DequeHalfedge* a = p->twin;
    DequeHalfedge* b = n->twin;
    if (a != nullptr) a->twin = b;
    if (b != nullptr) b->twin = a;
  });
}

}  // namespace KestGeometry
