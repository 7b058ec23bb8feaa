/*
 * Four repair passes that drop false twin links, degenerate edges, degenerate faces and isolated
 * triangles, each returning the number of edits it made. They walk the mesh by index and share the
 * repair context, which carries out the removals and merges. The element count is read once before
 * each loop, so elements appended meanwhile are not visited, and the deletion test is made at each
 * step because an earlier edit may have removed a later element.
 */
#include <cstddef>

#include "KestGeometry/src/NewRepairing/RepairModules.h"

namespace KestGeometry {

std::int32_t MeshRemoveWrongTwins::run(MeshRepairContext& repair_mesh) {
  DequeMesh& mesh = repair_mesh.mesh;
  std::int32_t count = 0;
  const std::size_t n = mesh.m_halfedges.size();
  for (std::size_t i = 0; i < n; ++i) {
    if (mesh.is_halfedge_id_deleted(static_cast<int>(i))) continue;
    DequeHalfedge& h = mesh.m_halfedges[i];
    const DequeHalfedge* t = h.twin;
    if (t == nullptr) continue;
    // Only h's side is cut; t is judged on its own turn.
    const bool consistent = t->twin == &h && t->next != nullptr && h.next != nullptr &&
                            t->next->origin == h.origin && t->origin == h.next->origin;
    if (!consistent) {
      h.twin = nullptr;
      ++count;
    }
  }
  return count;
}

std::int32_t MeshRemoveDegeneratedEdges::run(MeshRepairContext& repair_mesh) {
  static constexpr MeshRepairContext::Color kBlack{0.0f, 0.0f, 0.0f};
  DequeMesh& mesh = repair_mesh.mesh;
  std::int32_t count = 0;
  const std::size_t n = mesh.m_halfedges.size();
  for (std::size_t i = 0; i < n; ++i) {
    if (mesh.is_halfedge_id_deleted(static_cast<int>(i))) continue;
    DequeHalfedge& h = mesh.m_halfedges[i];
    if (!has_ends(&h)) continue;
    const DequeVertex& o = *h.origin;
    const DequeVertex& v = *h.next->origin;
    if (o.id == v.id) {
      repair_mesh.remove_triangle_and_join(&h, kBlack);
      ++count;
    } else if (merge_close_vertices && (o.position - v.position).squared_length() < 2.5e-9) {
      repair_mesh.merge_vertices(o.id, v.id, true);
      ++count;
    }
  }
  return count;
}

std::int32_t MeshRemoveDegeneratedFaces::run(MeshRepairContext& repair_mesh) {
  DequeMesh& mesh = repair_mesh.mesh;
  std::int32_t count = 0;
  const std::size_t n = mesh.m_faces.size();
  for (std::size_t i = 0; i < n; ++i) {
    if (mesh.is_face_id_deleted(static_cast<int>(i))) continue;
    DequeFace& f = mesh.m_faces[i];
    // Done before the removal so that remove_triangle receives the longest edge as its half-edge.
    repair_mesh.set_longest_edge_first(&f);
    // Normals were recomputed at the start of the repair: a degenerate triangle has one
    // shorter than 1.
    if (f.first != nullptr && f.normal.length() < 0.9999) {
      repair_mesh.remove_triangle(f.first, true);
      ++count;
    }
  }
  return count;
}

std::int32_t MeshRemoveDetachedTriangles::run(MeshRepairContext& repair_mesh) {
  DequeMesh& mesh = repair_mesh.mesh;
  std::int32_t count = 0;
  const std::size_t n = mesh.m_faces.size();
  for (std::size_t i = 0; i < n; ++i) {
    if (mesh.is_face_id_deleted(static_cast<int>(i))) continue;
    DequeHalfedge* a = mesh.m_faces[i].first;
    if (a == nullptr || a->next == nullptr || a->next->next == nullptr) continue;
    if (a->twin == nullptr && a->next->twin == nullptr && a->next->next->twin == nullptr) {
      repair_mesh.remove_triangle(a, false);
      ++count;
    }
  }
  return count;
}

}  // namespace KestGeometry
