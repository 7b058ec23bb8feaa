// Consistency check of the whole half-edge structure of a part mesh.

#include <cmath>
#include <cstddef>
#include <vector>

#include "KestGeometry/src/DequeMesh/DequeMesh.h"
#include "KestGeometry/src/DequeMesh/Elements/RingWalk.h"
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

// The element of `elements` whose id is that of `e`, when it is e itself: then the id can key
// the memos below.
template <class Elements, class Element>
bool at_own_position(const Elements& elements, const Element* e) {
  return e != nullptr && in_range(e->id, elements.size()) &&
         &elements[static_cast<std::size_t>(e->id)] == e;
}

// Whether each half-edge lies in the prev-twin ring of its origin (walked from the origin's
// outgoing half-edge, at most 10001 half-edges). Each ring is walked once and its half-edges
// noted under its vertex; when a half-edge turns up in the rings of two vertices, or an element
// cannot be noted by its id, the answer comes from the half-edge's own walk.
class OriginRings {
 public:
  explicit OriginRings(const DequeMesh& mesh)
      : m_mesh(mesh), m_met_by(mesh.m_halfedges.size(), -1),
        m_walked(mesh.m_vertices.size(), 0) {}

  bool contains(const DequeHalfedge& h) {
    const DequeVertex* v = h.origin;
    if (m_own_walks || !at_own_position(m_mesh.m_vertices, v) ||
        !at_own_position(m_mesh.m_halfedges, &h)) {
      return h.in_origin_ring_prev_walk();
    }
    char& walked = m_walked[static_cast<std::size_t>(v->id)];
    if (!walked) {
      walked = 1;
      if (!note_ring(v)) {
        m_own_walks = true;
        return h.in_origin_ring_prev_walk();
      }
    }
    return m_met_by[static_cast<std::size_t>(h.id)] == v->id;
  }
  // True once the noted rings overlapped: every earlier answer must be taken again.
  bool overlapped() const { return m_own_walks; }

 private:
  bool note_ring(const DequeVertex* v) {
    bool noted = true;
    walk_ring(v->halfedge, 10001, [&](const DequeHalfedge& q) {
      if (!at_own_position(m_mesh.m_halfedges, &q)) {
        noted = false;
        return false;
      }
      int& owner = m_met_by[static_cast<std::size_t>(q.id)];
      if (owner >= 0 && owner != v->id) {
        noted = false;
        return false;
      }
      owner = v->id;
      return true;
    });
    return noted;
  }

  const DequeMesh& m_mesh;
  std::vector<int> m_met_by;   // half-edge id -> id of the vertex whose ring met it
  std::vector<char> m_walked;  // by vertex id
  bool m_own_walks = false;
};

// Whether the twin-next ring of a vertex, walked from its outgoing half-edge until it is back
// at the start or 10001 half-edges were passed, meets no missing link; per vertex, once.
class IntactRings {
 public:
  explicit IntactRings(const DequeMesh& mesh) : m_mesh(mesh), m_state(mesh.m_vertices.size(), 0) {}

  // A walk from the start that stops at h (by id) can only fail where the whole ring fails.
  bool intact(const DequeVertex* v) {
    if (!at_own_position(m_mesh.m_vertices, v)) return false;
    signed char& state = m_state[static_cast<std::size_t>(v->id)];
    if (state == 0) state = ring_closes(v->halfedge) ? 1 : -1;
    return state > 0;
  }

 private:
  static bool ring_closes(const DequeHalfedge* start) {
    const DequeHalfedge* q = start;
    for (int steps = 0; q != nullptr && steps < kHalfedgeRingCap; ++steps) {
      if (q->twin == nullptr || q->twin->next == nullptr) return false;
      q = q->twin->next;
      if (q == start) break;
    }
    return true;
  }

  const DequeMesh& m_mesh;
  std::vector<signed char> m_state;  // by vertex id: 0 not walked, 1 intact, -1 broken
};

}  // namespace

int DequeMesh::validate() const {
  std::vector<char> visited(m_halfedges.size(), 0);  // half-edges met by face loops
  std::vector<char> origins(m_vertices.size(), 0);   // vertices that start a live half-edge

  // Faces: closed loops made only of the face's own half-edges, each used once.
  for (std::size_t k = 0; k < m_faces.size(); ++k) {
    const int id = static_cast<int>(k);
    if (is_face_id_deleted(id)) continue;
    const DequeFace& face = m_faces[k];
    if (face.first == nullptr) return 1;
    if (is_halfedge_deleted(face.first)) return -1;
    if (!loop_marks_face(face.first, id, visited)) return -1;
    for (DequeHalfedge* start : face.inner_loops) {
      if (!loop_marks_face(start, id, visited)) return -1;
    }
    if (!face.inner_loops.empty() && face.inner_loop_outside_outer_box()) return -1;
  }

  // Half-edges, first pass: live neighbours, and each half-edge in its origin's ring.
  {
    OriginRings rings(*this);
    bool missing_from_ring = false;
    for (const DequeHalfedge& h : m_halfedges) {
      if (is_halfedge_id_deleted(h.id)) continue;
      if (!links_are_live(h)) return 55;
      if (!rings.contains(h)) missing_from_ring = true;
    }
    if (rings.overlapped()) {
      // Answers noted before the overlap was found are taken again, each from its own walk.
      missing_from_ring = false;
      for (const DequeHalfedge& h : m_halfedges) {
        if (!is_halfedge_id_deleted(h.id) && !h.in_origin_ring_prev_walk()) {
          missing_from_ring = true;
        }
      }
    }
    if (missing_from_ring) return 56;
  }

  // Half-edges, second pass: links of each half-edge.
  IntactRings rings(*this);
  bool all_reached = true;
  for (const DequeHalfedge& h : m_halfedges) {
    if (is_halfedge_id_deleted(h.id)) continue;
    if (h.face == nullptr || h.origin == nullptr) return 10;
    if (is_vertex_id_deleted(h.origin->id)) return 11;
    if (is_face_deleted(h.face)) return 15532;

    // The origin's ring up to this half-edge must not break off.
    if (!rings.intact(h.origin)) {
      const DequeHalfedge* start = h.origin->halfedge;
      const DequeHalfedge* q = start;
      for (int steps = 0; q != nullptr && steps < kHalfedgeRingCap; ++steps) {
        if (q->id == h.id) break;
        if (q->twin == nullptr || q->twin->next == nullptr) return -1;
        q = q->twin->next;
        if (q == start) break;
      }
    }

    if (!marked(visited, h.id)) all_reached = false;
    if (in_range(h.origin->id, origins.size())) {
      origins[static_cast<std::size_t>(h.origin->id)] = 1;
    }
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
