// Consistency check of the whole half-edge structure of a part mesh.
//
// Every check is a test of one face, half-edge or vertex. A large mesh is first checked on
// all threads, in no particular order; when every test passes there, the mesh is valid.
// Otherwise (and for small meshes) the tests run in order on the calling thread, so that the
// first failing one decides the code.

#include <omp.h>

#include <atomic>
#include <cmath>
#include <cstddef>
#include <vector>

#include "KestGeometry/src/DequeMesh/DequeMesh.h"
#include "KestGeometry/src/DequeMesh/Elements/RingWalk.h"
#include "foundation/math/IndexRange.h"
#include "foundation/memory/RecyclingAllocator.h"
#include "foundation/threads/ParallelFor.h"

namespace KestGeometry {

using KestUtil::in_range;

namespace {

constexpr int kHalfedgeRingCap = 10001;
constexpr int kVertexRingCap = 5000;
// Meshes with fewer half-edges are checked on the calling thread only.
constexpr std::size_t kParallelHalfedges = std::size_t{1} << 15;
// Elements a thread checks in one go.
constexpr int kRun = 1024;

bool is_nan(const Vec3& p) { return std::isnan(p.x) || std::isnan(p.y) || std::isnan(p.z); }

// One mark per element id: the half-edges met by face loops, or the vertices that start a
// live half-edge. With Shared, several threads mark at once.
template <bool Shared>
class Marks {
 public:
  explicit Marks(std::size_t count) : m_marks(count, 0) {}
  // Read only once no thread marks any more.
  bool contains(int id) const {
    return in_range(id, m_marks.size()) && m_marks[static_cast<std::size_t>(id)] != 0;
  }
  // False when the id names no element or was marked before.
  bool mark_once(int id) {
    if (!in_range(id, m_marks.size())) return false;
    char& m = m_marks[static_cast<std::size_t>(id)];
    if constexpr (Shared) {
      return std::atomic_ref<char>(m).exchange(1, std::memory_order_relaxed) == 0;
    } else {
      if (m != 0) return false;
      m = 1;
      return true;
    }
  }
  void mark(int id) {
    if (!in_range(id, m_marks.size())) return;
    char& m = m_marks[static_cast<std::size_t>(id)];
    if constexpr (Shared) {
      std::atomic_ref<char>(m).store(1, std::memory_order_relaxed);
    } else {
      m = 1;
    }
  }

 private:
  KestUtil::RecycledVector<char> m_marks;
};

// Deleted-element tests; a consolidated mesh has no deleted elements, and the lookups are
// then skipped.
class Deleted {
 public:
  explicit Deleted(const DequeMesh& mesh)
      : m_mesh(mesh),
        m_faces(!mesh.m_deleted_faces.empty()),
        m_halfedges(!mesh.m_deleted_halfedges.empty()),
        m_vertices(!mesh.m_deleted_vertices.empty()) {}
  bool face_id(int id) const { return m_faces && m_mesh.is_face_id_deleted(id); }
  bool halfedge(const DequeHalfedge* h) const {
    return m_halfedges && m_mesh.is_halfedge_deleted(h);
  }
  bool halfedge_id(int id) const { return m_halfedges && m_mesh.is_halfedge_id_deleted(id); }
  bool vertex_id(int id) const { return m_vertices && m_mesh.is_vertex_id_deleted(id); }
  bool links_live(const DequeHalfedge& h) const {
    if (m_halfedges) return m_mesh.links_are_live(h);
    return h.next != nullptr && h.prev != nullptr && h.twin != nullptr;
  }

 private:
  const DequeMesh& m_mesh;
  bool m_faces;
  bool m_halfedges;
  bool m_vertices;
};

// Walks the loop from `start` by next: every half-edge lies on face `face_id` and was not
// visited by any loop before (it is marked now). True when the walk is back at `start`.
template <bool Shared>
bool loop_marks_face(const DequeHalfedge* start, int face_id, Marks<Shared>& visited) {
  if (start == nullptr) return false;
  const DequeHalfedge* h = start;
  do {
    if (h->face == nullptr || h->face->id != face_id) return false;
    if (!visited.mark_once(h->id)) return false;
    h = h->next;
    if (h == nullptr) return false;
  } while (h != start);
  return true;
}

// Face `id` (live): 0, or 1 / -1 for a missing or dead loop start, a loop that does not close
// on the face, and a hole reaching out of the outer loop's box.
template <bool Shared>
[[gnu::always_inline]] inline int face_code(const DequeFace& face, int id, const Deleted& deleted,
                                            Marks<Shared>& visited) {
  if (face.first == nullptr) return 1;
  if (deleted.halfedge(face.first)) return -1;
  if (!loop_marks_face(face.first, id, visited)) return -1;
  for (DequeHalfedge* start : face.inner_loops) {
    if (!loop_marks_face(start, id, visited)) return -1;
  }
  if (!face.inner_loops.empty() && face.inner_loop_outside_outer_box()) return -1;
  return 0;
}

// First pass over a live half-edge: 55 for a dead neighbour, 56 when its origin's ring does
// not meet it, else 0.
[[gnu::always_inline]] inline int ring_code(const DequeHalfedge& h, const Deleted& deleted) {
  if (!deleted.links_live(h)) return 55;
  if (!h.in_origin_ring_prev_walk()) return 56;
  return 0;
}

// Second pass over a live half-edge: the code of its first failing link test, else 0. Marks
// its origin; `reached` is cleared when no face loop met it or its twin's next starts
// elsewhere.
// Without WalkRing the origin's ring is left to the vertex test, whose walk passes only when
// the ring closes with every link set, and then so does this one.
template <bool Shared, bool WalkRing = true>
[[gnu::always_inline]] inline int link_code(const DequeHalfedge& h, const Deleted& deleted,
                                            const Marks<Shared>& visited, Marks<Shared>& origins,
                                            bool& reached) {
  if (h.face == nullptr || h.origin == nullptr) return 10;
  if (deleted.vertex_id(h.origin->id)) return 11;
  if (deleted.face_id(h.face->id)) return 15532;

  // The origin's ring up to this half-edge must not break off.
  if constexpr (WalkRing) {
    const DequeHalfedge* start = h.origin->halfedge;
    const DequeHalfedge* q = start;
    for (int steps = 0; q != nullptr && steps < kHalfedgeRingCap; ++steps) {
      if (q->id == h.id) break;
      if (q->twin == nullptr || q->twin->next == nullptr) return -1;
      q = q->twin->next;
      if (q == start) break;
    }
  }

  if (!visited.contains(h.id)) reached = false;
  origins.mark(h.origin->id);
  if (h.next == nullptr) return 7;
  if (deleted.halfedge(h.next)) return 71;
  if (h.prev == nullptr) return 8;
  if (deleted.halfedge(h.prev)) return 81;
  if (h.twin == nullptr) return 9;
  if (deleted.halfedge(h.twin)) return 91;
  if (h.next->id == h.id) return 11;
  if (h.twin->id == h.id) return 12;
  if (h.prev->id == h.id) return 13;
  if (h.twin->next == nullptr || h.twin->next->origin == nullptr ||
      h.twin->next->origin->id != h.origin->id) {
    reached = false;
  }
  if (h.next->next != nullptr && h.next->next->id == h.id) return -1;
  return 0;
}

// A live vertex: -1 for a NaN position; for an origin of live half-edges 14, 15, 234 or -1
// when its ring is missing, does not start at it, holds a dead half-edge or does not close.
template <bool Shared>
[[gnu::always_inline]] inline int vertex_code(const DequeVertex& v, const Deleted& deleted,
                                              const Marks<Shared>& origins) {
  if (is_nan(v.position)) return -1;
  if (!origins.contains(v.id)) return 0;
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
    if (deleted.halfedge(q)) return 234;
    if (q->twin == nullptr || q->twin->next == nullptr) return -1;
    q = q->twin->next;
    ++steps;
  } while (q != start);
  return 0;
}

// Marks the half-edges that leave v among those that DequeHalfedge::in_origin_ring_prev_walk
// meets from v: a half-edge is in its origin's ring when the walk of its origin marked it.
// A half-edge is marked under its id only when that id names its own position.
void mark_origin_ring(const DequeMesh& mesh, const DequeVertex& v, Marks<true>& in_ring) {
  walk_ring(v.halfedge, static_cast<std::size_t>(kHalfedgeRingCap), [&](const DequeHalfedge& q) {
    if (q.origin == &v && in_range(q.id, mesh.m_halfedges.size()) &&
        &mesh.m_halfedges[static_cast<std::size_t>(q.id)] == &q) {
      in_ring.mark(q.id);
    }
  });
}

// Every test of validate() on all threads: true when all pass. False says only that some
// test fails. Each ring is walked once per vertex instead of once per half-edge leaving it.
bool valid_on_all_threads(const DequeMesh& mesh) {
  const Deleted deleted(mesh);
  Marks<true> visited(mesh.m_halfedges.size());
  Marks<true> origins(mesh.m_vertices.size());
  Marks<true> in_ring(mesh.m_halfedges.size());
  std::atomic<bool> failed{false};
  auto fails = [&] { return failed.load(std::memory_order_relaxed); };
  auto check = [&](bool passed) {
    if (!passed) failed.store(true, std::memory_order_relaxed);
  };
  const auto face_count = static_cast<std::ptrdiff_t>(mesh.m_faces.size());
  const auto halfedge_count = static_cast<std::ptrdiff_t>(mesh.m_halfedges.size());
  const auto vertex_count = static_cast<std::ptrdiff_t>(mesh.m_vertices.size());
#pragma omp parallel
  {
    // The link tests read the marks of the face loops, the vertex tests and ring walks those
    // of the link tests, the last pass those of the ring walks.
#pragma omp for schedule(dynamic, kRun)
    for (std::ptrdiff_t n = 0; n < face_count; ++n) {
      if (fails()) continue;
      const int id = static_cast<int>(n);
      check(deleted.face_id(id) ||
            face_code(mesh.m_faces[static_cast<std::size_t>(n)], id, deleted, visited) == 0);
    }
#pragma omp for schedule(dynamic, kRun)
    for (std::ptrdiff_t n = 0; n < halfedge_count; ++n) {
      if (fails()) continue;
      const DequeHalfedge& h = mesh.m_halfedges[static_cast<std::size_t>(n)];
      bool reached = true;
      check(deleted.halfedge_id(h.id) ||
            (deleted.links_live(h) &&
             link_code<true, false>(h, deleted, visited, origins, reached) == 0 && reached));
    }
    // Every live half-edge has a live origin here, marked in `origins` under its id; an
    // origin whose id is not its position fails, so that each one is tested and walked.
#pragma omp for schedule(dynamic, kRun)
    for (std::ptrdiff_t n = 0; n < vertex_count; ++n) {
      if (fails()) continue;
      const DequeVertex& v = mesh.m_vertices[static_cast<std::size_t>(n)];
      if (deleted.vertex_id(v.id)) continue;
      check(vertex_code(v, deleted, origins) == 0);
      if (origins.contains(v.id)) {
        check(v.id == n);
        mark_origin_ring(mesh, v, in_ring);
      }
    }
#pragma omp for schedule(dynamic, kRun)
    for (std::ptrdiff_t n = 0; n < halfedge_count; ++n) {
      if (fails()) continue;
      const DequeHalfedge& h = mesh.m_halfedges[static_cast<std::size_t>(n)];
      check(deleted.halfedge_id(h.id) || (h.id == n && in_ring.contains(h.id)));
    }
  }
  return !fails() && mesh.surface_face_sets_disjoint();
}

}  // namespace

int DequeMesh::validate() const {
  if (m_halfedges.size() >= kParallelHalfedges && KestUtil::parallel_region_has_team() &&
      valid_on_all_threads(*this)) {
    return 0;
  }

  const Deleted deleted(*this);
  Marks<false> visited(m_halfedges.size());  // half-edges met by face loops
  Marks<false> origins(m_vertices.size());   // vertices that start a live half-edge

  // Faces: closed loops made only of the face's own half-edges, each used once.
  for (std::size_t k = 0; k < m_faces.size(); ++k) {
    const int id = static_cast<int>(k);
    if (deleted.face_id(id)) continue;
    if (const int code = face_code(m_faces[k], id, deleted, visited); code != 0) return code;
  }

  // Half-edges, first pass: live neighbours, and each half-edge in its origin's ring.
  bool missing_from_ring = false;
  for (const DequeHalfedge& h : m_halfedges) {
    if (deleted.halfedge_id(h.id)) continue;
    const int code = ring_code(h, deleted);
    if (code == 55) return code;
    if (code != 0) missing_from_ring = true;
  }
  if (missing_from_ring) return 56;

  // Half-edges, second pass: links of each half-edge.
  bool all_reached = true;
  for (const DequeHalfedge& h : m_halfedges) {
    if (deleted.halfedge_id(h.id)) continue;
    if (const int code = link_code(h, deleted, visited, origins, all_reached); code != 0) {
      return code;
    }
  }
  if (!all_reached) return 144;

  // Vertices: finite positions and closed rings of live half-edges.
  for (const DequeVertex& v : m_vertices) {
    if (deleted.vertex_id(v.id)) continue;
    if (const int code = vertex_code(v, deleted, origins); code != 0) return code;
  }

  // Surfaces: no live face on two surfaces.
  if (!surface_face_sets_disjoint()) return -1;
  return 0;
}

}  // namespace KestGeometry
