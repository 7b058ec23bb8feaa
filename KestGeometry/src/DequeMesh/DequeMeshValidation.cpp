// Consistency check of the whole half-edge structure of a part mesh.

#include <cmath>
#include <cstddef>
#include <set>

#include "KestGeometry/src/DequeMesh/DequeMesh.h"

namespace KestGeometry {

namespace {

constexpr int kHalfedgeRingCap = 10001;
constexpr int kVertexRingCap = 5000;

bool is_nan(const Vec3& p) { return std::isnan(p.x) || std::isnan(p.y) || std::isnan(p.z); }

}  // namespace

int DequeMesh::validate() const {
  std::set<int> visited;  // half-edges met by face loops
  std::set<int> origins;  // vertices that start a live half-edge

  // Faces: closed loops made only of the face's own half-edges, each used once.
  for (std::size_t k = 0; k < m_faces.size(); ++k) {
    const int id = static_cast<int>(k);
    if (is_face_id_deleted(id)) continue;
    const DequeFace& face = m_faces[k];
    if (face.first == nullptr) return 1;
    if (is_halfedge_deleted(face.first)) return -1;
    if (!loop_closes_on_face(face.first, id, visited)) return -1;
    for (DequeHalfedge* start : face.inner_loops) {
      if (!loop_closes_on_face(start, id, visited)) return -1;
    }
    if (face.inner_loop_outside_outer_box()) return -1;
  }

  // Half-edges, first pass: live neighbours, and each half-edge in its origin's ring.
  bool missing_from_ring = false;
  for (const DequeHalfedge& h : m_halfedges) {
    if (is_halfedge_id_deleted(h.id)) continue;
    if (!links_are_live(h)) return 55;
    if (!h.in_origin_ring_prev_walk()) missing_from_ring = true;
  }
  if (missing_from_ring) return 56;

  // Half-edges, second pass: links of each half-edge.
  bool all_reached = true;
  for (const DequeHalfedge& h : m_halfedges) {
    if (is_halfedge_id_deleted(h.id)) continue;
    if (h.face == nullptr || h.origin == nullptr) return 10;
    if (is_vertex_id_deleted(h.origin->id)) return 11;
    if (is_face_deleted(h.face)) return 15532;

    // The origin's ring up to this half-edge must not break off.
    const DequeHalfedge* start = h.origin->halfedge;
    const DequeHalfedge* q = start;
    for (int steps = 0; q != nullptr && steps < kHalfedgeRingCap; ++steps) {
      if (q->id == h.id) break;
      if (q->twin == nullptr || q->twin->next == nullptr) return -1;
      q = q->twin->next;
      if (q == start) break;
    }

    if (visited.count(h.id) == 0) all_reached = false;
    origins.insert(h.origin->id);
    if (h.next == nullptr) return 7;
    if (is_halfedge_deleted(h.next)) return 71;
    if (h.prev == nullptr) return 8;
    if (is_halfedge_deleted(h.prev)) return 81;
    if (h.twin == nullptr) return 9;
    if (is_halfedge_deleted(h.twin)) return 91;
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
    if (is_vertex_id_deleted(v.id)) continue;
    if (is_nan(v.position)) return -1;
    if (origins.count(v.id) == 0) continue;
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
      if (is_halfedge_deleted(q)) return 234;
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
