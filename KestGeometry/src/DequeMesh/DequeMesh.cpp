/*
 * Lets a mesh whose elements point at each other be copied and moved without links leading back
 * into the source. A copy gets new element addresses, so its raw pointers are translated by id; a
 * move takes over the storage and leaves the element links alone. Both paths end by rebinding the
 * surface frames, which hold the address of the mesh and of one of its surfaces. That step has to
 * come last, because it takes addresses inside the m_surfaces already in place.
 */
#include "KestGeometry/src/DequeMesh/DequeMesh.h"

#include <cstddef>

#include "foundation/math/IndexRange.h"

namespace KestGeometry {

using KestUtil::in_range;
using KestUtil::same_id_in;

// Works in two phases: the initialisers duplicate the containers, then the body translates
// pointers. All three element deques are complete before the first lookup, so a half-edge can be
// linked to a twin with a higher id. For example, a twin pointing at half-edge 7 of `other` ends
// up at half-edge 7 here.
DequeMesh::DequeMesh(const DequeMesh& other)
    : m_vertices(other.m_vertices),
      m_faces(other.m_faces),
      m_halfedges(other.m_halfedges),
      m_surfaces(other.m_surfaces),
      m_deleted_halfedges(other.m_deleted_halfedges),
      m_deleted_faces(other.m_deleted_faces),
      m_deleted_vertices(other.m_deleted_vertices),
      m_surface_frames(other.m_surface_frames),
      m_snapped_vertex_pairs(other.m_snapped_vertex_pairs),
      m_demoted_cylinders(other.m_demoted_cylinders),
      m_excluded_surface_pairs(other.m_excluded_surface_pairs),
      m_excluded_face_pairs(other.m_excluded_face_pairs),
      m_pinned_vertices(other.m_pinned_vertices),
      m_vertex_outgoing(other.m_vertex_outgoing),
      m_default_attribute(other.m_default_attribute),
      m_special_electric_edges(other.m_special_electric_edges),
      m_initialized(other.m_initialized),
      m_state(other.m_state),
      m_repair_triples(other.m_repair_triples),
      m_repair_boundaries(other.m_repair_boundaries),
      m_snapshot_vertices(other.m_snapshot_vertices),
      m_snapshot_faces(other.m_snapshot_faces),
      m_snapshot_halfedges(other.m_snapshot_halfedges),
      m_snapshot_surfaces(other.m_snapshot_surfaces),
      face_colors(other.face_colors),
      halfedge_colors(other.halfedge_colors) {
  // The copied elements still point into `other`: re-point every link by id.
  for (DequeVertex& v : m_vertices) v.halfedge = same_id_in(m_halfedges, v.halfedge);
  // Deleted half-edges are re-pointed too, since they stay in the deque with their links.
  // `related` holds ids, which mean the same in the copy and need no translation.
  for (DequeHalfedge& h : m_halfedges) {
    h.origin = same_id_in(m_vertices, h.origin);
    h.twin = same_id_in(m_halfedges, h.twin);
    h.next = same_id_in(m_halfedges, h.next);
    h.prev = same_id_in(m_halfedges, h.prev);
    h.face = same_id_in(m_faces, h.face);
  }
  for (DequeFace& f : m_faces) {
    f.first = same_id_in(m_halfedges, f.first);
    // The loop variable is a reference to the stored pointer, so the assignment changes the list
    // entry itself.
    for (DequeHalfedge*& start : f.inner_loops) start = same_id_in(m_halfedges, start);
  }
  rebind_surface_frames();
}

DequeMesh& DequeMesh::operator=(const DequeMesh& other) {
  if (this != &other) {
    // The full copy is built before this mesh is touched: if an allocation throws, the old
    // contents survive, and the move that follows is noexcept.
    DequeMesh copy(other);
    *this = std::move(copy);
  }
  return *this;
}

DequeMesh::DequeMesh(DequeMesh&& other) noexcept
    : m_vertices(std::move(other.m_vertices)),
      m_faces(std::move(other.m_faces)),
      m_halfedges(std::move(other.m_halfedges)),
      m_surfaces(std::move(other.m_surfaces)),
      m_deleted_halfedges(std::move(other.m_deleted_halfedges)),
      m_deleted_faces(std::move(other.m_deleted_faces)),
      m_deleted_vertices(std::move(other.m_deleted_vertices)),
      m_surface_frames(std::move(other.m_surface_frames)),
      m_snapped_vertex_pairs(std::move(other.m_snapped_vertex_pairs)),
      m_demoted_cylinders(std::move(other.m_demoted_cylinders)),
      m_excluded_surface_pairs(std::move(other.m_excluded_surface_pairs)),
      m_excluded_face_pairs(std::move(other.m_excluded_face_pairs)),
      m_pinned_vertices(std::move(other.m_pinned_vertices)),
      m_vertex_outgoing(std::move(other.m_vertex_outgoing)),
      m_default_attribute(other.m_default_attribute),
      m_special_electric_edges(std::move(other.m_special_electric_edges)),
      m_initialized(other.m_initialized),
      m_state(other.m_state),
      m_repair_triples(std::move(other.m_repair_triples)),
      m_repair_boundaries(std::move(other.m_repair_boundaries)),
      m_snapshot_vertices(std::move(other.m_snapshot_vertices)),
      m_snapshot_faces(std::move(other.m_snapshot_faces)),
      m_snapshot_halfedges(std::move(other.m_snapshot_halfedges)),
      m_snapshot_surfaces(std::move(other.m_snapshot_surfaces)),
      face_colors(std::move(other.face_colors)),
      halfedge_colors(std::move(other.halfedge_colors)) {
  // Moving a deque keeps its elements in place, so element links stay valid; only the
  // frames' back pointer to the mesh has to follow.
  rebind_surface_frames();
}

DequeMesh& DequeMesh::operator=(DequeMesh&& other) noexcept {
  // Moving a container onto itself may lose its contents, so self-assignment leaves early.
  if (this == &other) return *this;
  // The former elements of this mesh are given up here, so pointers into them must not be used
  // afterwards.
  m_vertices = std::move(other.m_vertices);
  m_faces = std::move(other.m_faces);
  m_halfedges = std::move(other.m_halfedges);
  m_surfaces = std::move(other.m_surfaces);
  m_deleted_halfedges = std::move(other.m_deleted_halfedges);
  m_deleted_faces = std::move(other.m_deleted_faces);
  m_deleted_vertices = std::move(other.m_deleted_vertices);
  m_surface_frames = std::move(other.m_surface_frames);
  m_snapped_vertex_pairs = std::move(other.m_snapped_vertex_pairs);
  m_demoted_cylinders = std::move(other.m_demoted_cylinders);
  m_excluded_surface_pairs = std::move(other.m_excluded_surface_pairs);
  m_excluded_face_pairs = std::move(other.m_excluded_face_pairs);
  m_pinned_vertices = std::move(other.m_pinned_vertices);
  m_vertex_outgoing = std::move(other.m_vertex_outgoing);
  m_default_attribute = other.m_default_attribute;
  m_special_electric_edges = std::move(other.m_special_electric_edges);
  m_initialized = other.m_initialized;
  // Plain values are copied, not reset: the source still reports its old m_state after its
  // containers were taken.
  m_state = other.m_state;
  m_repair_triples = std::move(other.m_repair_triples);
  m_repair_boundaries = std::move(other.m_repair_boundaries);
  m_snapshot_vertices = std::move(other.m_snapshot_vertices);
  m_snapshot_faces = std::move(other.m_snapshot_faces);
  m_snapshot_halfedges = std::move(other.m_snapshot_halfedges);
  m_snapshot_surfaces = std::move(other.m_snapshot_surfaces);
  face_colors = std::move(other.face_colors);
  halfedge_colors = std::move(other.halfedge_colors);
  rebind_surface_frames();
  return *this;
}

// The map key decides which surface a frame gets, not its old pointer, which may still lead into
// the source mesh. With three surfaces, key 2 gets the address of m_surfaces[2], while key 3 gets
// null.
void DequeMesh::rebind_surface_frames() {
  for (auto& [surface_index, frame] : m_surface_frames) {
    // Only a frame with both pointers null is skipped; one that has a mesh but no surface is bound
    // again by its key.
    if (frame.mesh == nullptr && frame.surface == nullptr) continue;  // default placeholder
    frame.mesh = this;
    frame.surface =
        in_range(surface_index, m_surfaces.size())
            ? &m_surfaces[static_cast<std::size_t>(surface_index)]
            : nullptr;
  }
}

}  // namespace KestGeometry
