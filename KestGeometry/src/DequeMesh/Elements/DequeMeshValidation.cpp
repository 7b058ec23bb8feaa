// Consistency check of the whole half-edge structure of a part mesh.

#include <cmath>
#include <cstddef>
#include <vector>

#include "KestGeometry/src/DequeMesh/DequeMesh.h"
#include "foundation/math/IndexRange.h"

namespace KestGeometry {

using KestUtil::in_range;

namespace {

constexpr int kHalfedgeRingCap = 10001;
constexpr int kVertexRingCap = 5000;

bool is_nan(const Vec3& p) { return std::isnan(p.x) || std::isnan(p.y) || std::isnan(p.z); }

// Walks the loop from `start` by next: every half-edge lies on face `face_id` and was not
// visited by any loop before (it is marked now). True when the walk is back at `start`.
bool loop_marks_face(const DequeHalfedge* start, int face_id, std::vector<char>& visited) {
  if (start == nullptr) return false;
  const DequeHalfedge* h = start;
  do {
    if (h->face == nullptr || h->face->id != face_id) return false;
    if (!in_range(h->id, visited.size())) return false;
    char& mark = visited[static_cast<std::size_t>(h->id)];
    if (mark) return false;
    mark = 1;
    h = h->next;
    if (h == nullptr) return false;
  } while (h != start);
  return true;
}

bool marked(const std::vector<char>& marks, int id) {
  return in_range(id, marks.size()) &&
         marks[static_cast<std::size_t>(id)] != 0;
}

}  // namespace

int DequeMesh::validate() const {
  // A consolidated mesh has no deleted elements: the lookups are then skipped.
  const bool any_face_deleted = !m_deleted_faces.empty();
  const bool any_halfedge_deleted = !m_deleted_halfedges.empty();
  const bool any_vertex_deleted = !m_deleted_vertices.empty();
  auto face_id_deleted = [&](int id) { return any_face_deleted && is_face_id_deleted(id); };
  auto halfedge_deleted = [&](const DequeHalfedge* h) {
    return any_halfedge_deleted && is_halfedge_deleted(h);
  };
  auto halfedge_id_deleted = [&](int id) {
    return any_halfedge_deleted && is_halfedge_id_deleted(id);
  };
  auto vertex_id_deleted = [&](int id) { return any_vertex_deleted && is_vertex_id_deleted(id); };
  auto links_live = [&](const DequeHalfedge& h) {
    if (any_halfedge_deleted) return links_are_live(h);
    return h.next != nullptr && h.prev != nullptr && h.twin != nullptr;
  };

  std::vector<char> visited(m_halfedges.size(), 0);  // half-edges met by face loops
  std::vector<char> origins(m_vertices.size(), 0);   // vertices that start a live half-edge

  // Faces: closed loops made only of the face's own half-edges, each used once.
  for (std::size_t k = 0; k < m_faces.size(); ++k) {
    const int id = static_cast<int>(k);
    if (face_id_deleted(id)) continue;
    const DequeFace& face = m_faces[k];
    if (face.first == nullptr) return 1;
    if (halfedge_deleted(face.first)) return -1;
    if (!loop_marks_face(face.first, id, visited)) return -1;
    for (DequeHalfedge* start : face.inner_loops) {
      if (!loop_marks_face(start, id, visited)) return -1;
    }
    if (!face.inner_loops.empty() && face.inner_loop_outside_outer_box()) return -1;
  }

  // Half-edges, first pass: live neighbours, and each half-edge in its origin's ring.
  bool missing_from_ring = false;
  for (const DequeHalfedge& h : m_halfedges) {
    if (halfedge_id_deleted(h.id)) continue;
    if (!links_live(h)) return 55;
    if (!h.in_origin_ring_prev_walk()) missing_from_ring = true;
  }
  if (missing_from_ring) return 56;

  // Half-edges, second pass: links of each half-edge.
  bool all_reached = true;
  for (const DequeHalfedge& h : m_halfedges) {
    if (halfedge_id_deleted(h.id)) continue;
    if (h.face == nullptr || h.origin == nullptr) return 10;
    if (vertex_id_deleted(h.origin->id)) return 11;
    if (face_id_deleted(h.face->id)) return 15532;

    // The origin's ring up to this half-edge must not break off.
    const DequeHalfedge* start = h.origin->halfedge;
    const DequeHalfedge* q = start;
    for (int steps = 0; q != nullptr && steps < kHalfedgeRingCap; ++steps) {
      if (q->id == h.id) break;
      if (q->twin == nullptr || q->twin->next == nullptr) return -1;
      q = q->twin->next;
      if (q == start) break;
    }

    if (!marked(visited, h.id)) all_reached = false;
    if (in_range(h.origin->id, origins.size())) {
      origins[static_cast<std::size_t>(h.origin->id)] = 1;
    }
    if (h.next == nullptr) return 7;
    if (halfedge_deleted(h.next)) return 71;
    if (h.prev == nullptr) return 8;
    if (halfedge_deleted(h.prev)) return 81;
    if (h.twin == nullptr) return 9;
    if (halfedge_deleted(h.twin)) return 91;
    if (h.next->id == h.id) return 11;
    if (h.twin->id == h.id) return 12;
    if (h.prev->id == h.id) return 13;
    if (h.twin->next == nullptr || h.twin->next->origin == nullptr ||
        h.twin->next->origin->id != h.origin->id) {
      all_reached = false;
    }
    if (h.next->next != nullptr && h.next->next->id == h.id) return -1;
  }
  if (!all_reached) return 144;

  // Vertices: finite positions and closed rings of live half-edges.
  for (const DequeVertex& v : m_vertices) {
    if (vertex_id_deleted(v.id)) continue;
    if (is_nan(v.position)) return -1;
    if (!marked(origins, v.id)) continue;
    const DequeHalfedge* start = v.halfedge;
    if (start == nullptr) return 14;
    if (start->next == nullptr || start->next->prev == nullptr ||
        start->next->prev->origin == nullptr || start->next->prev->origin->id != v.id) {
      return 15;
    }
    const DequeHalfedge* q = start;
    int steps = 0;
    do {
      if (steps > kVertexRingCap) return -1;
      if (halfedge_deleted(q)) return 234;
      if (q->twin == nullptr || q->twin->next == nullptr) return -1;
      q = q->twin->next;
      ++steps;
    } while (q != start);
  }

  // Surfaces: no live face on two surfaces.
  if (!surface_face_sets_disjoint()) return -1;
  return 0;
}

}  // namespace KestGeometry
