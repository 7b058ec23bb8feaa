// Vertex rings split into one vertex per fan, the copies of vertices and edges on touching
// bodies, and the dissolving of valence-two vertices.

#include <omp.h>

#include <algorithm>
#include <atomic>
#include <cstddef>
#include <map>
#include <set>
#include <utility>
#include <vector>

#include "KestGeometry/src/DequeMesh/DequeMesh.h"
#include "KestGeometry/src/DequeMesh/Elements/LoopWalk.h"
#include "KestGeometry/src/DequeMesh/Elements/RingWalk.h"
#include "foundation/math/IndexRange.h"
#include "foundation/memory/RecyclingAllocator.h"

namespace KestGeometry {

using KestUtil::in_range;

namespace {

// Step cap of the ring walks over the copies of a vertex.
constexpr std::size_t kPartnerRingCap = 10001;
// Ring cap of the fan test around a vertex.
constexpr std::size_t kFanRingCap = 10001;
// Distance within which an edge end counts as lying on the kept vertex.
constexpr double kCopyDistance = 1e-5;
// Meshes with fewer half-edges walk their rings on the calling thread only.
constexpr std::size_t kParallelRingWalks = std::size_t{1} << 15;

// The half-edge of face `face_id` lying on h's edge that does not border h's own faces.
DequeHalfedge* edge_on_partner_face(const DequeMesh& mesh, const DequeHalfedge& h, int face_id) {
  if (!in_range(face_id, mesh.m_faces.size()) || !has_ends(&h)) return nullptr;
  DequeHalfedge* q = mesh.m_faces[static_cast<std::size_t>(face_id)].closest_edge_to_segment(
      h.origin->position, h.target_vertex()->position);
  if (q == nullptr || q->face == h.face_across()) return nullptr;
  if (q->face_across() == h.face) return nullptr;
  return q;
}

// Erases the face from its surface's face set.
void take_face_off_surface(DequeMesh& mesh, const DequeFace& face) {
  if (in_range(face.surface, mesh.m_surfaces.size())) {
    mesh.m_surfaces[static_cast<std::size_t>(face.surface)].faces.erase(face.id);
  }
}

}  // namespace

// ---------------------------------------------------------------------------------------
// Partner groups

std::set<int> DequeMesh::partner_vertices(const DequeVertex& v) const {
  std::set<int> copies;
  walk_ring(v.halfedge, kPartnerRingCap, [&](const DequeHalfedge& h) {
    if (h.face == nullptr || h.face->partner < 0 || !has_ends(&h)) return;
    const DequeHalfedge* q =
        h.face->partner < static_cast<int>(m_faces.size())
            ? m_faces[static_cast<std::size_t>(h.face->partner)].closest_edge_to_segment(
                  h.origin->position, h.target_vertex()->position)
            : nullptr;
    if (q == nullptr || q->face == h.face_across() || !has_ends(q)) return;
    if (Vec3::dot(h.direction(), q->direction()) > 0.0) return;
    copies.insert(q->target_vertex()->id);
  });
  return copies;
}

bool DequeMesh::has_partnered_face_around(const DequeVertex& v) const {
  bool partnered = false;
  walk_ring(v.halfedge, kPartnerRingCap, [&](const DequeHalfedge& h) {
    partnered = h.face != nullptr && h.face->partner >= 0;
    return !partnered;
  });
  return partnered;
}

std::set<int> DequeMesh::partner_group_ids(int id) {
  std::set<int> group;
  if (!in_range(id, m_vertices.size())) return group;
  std::vector<int> stack{id};
  while (!stack.empty()) {
    const int current = stack.back();
    stack.pop_back();
    if (!group.insert(current).second) continue;
    for (int copy : partner_vertices(m_vertices[static_cast<std::size_t>(current)])) {
      if (group.count(copy) == 0) stack.push_back(copy);
    }
  }
  return group;
}

std::vector<DequeVertex*> DequeMesh::partner_group_all_vertices(DequeVertex& vertex) {
  std::vector<DequeVertex*> members;
  for (int id : partner_group_ids(vertex.id)) {
    members.push_back(&m_vertices[static_cast<std::size_t>(id)]);
  }
  return members;
}

std::vector<DequeVertex*> DequeMesh::partner_group_vertices(DequeVertex& vertex) {
  std::vector<DequeVertex*> members;
  for (int id : partner_group_ids(vertex.id)) {
    if (!is_vertex_id_deleted(id)) members.push_back(&m_vertices[static_cast<std::size_t>(id)]);
  }
  return members;
}

void DequeMesh::sync_partner_group_position(const DequeHalfedge& h, const DequeVertex& kept) {
  DequeVertex* removed = h.origin == &kept ? h.target_vertex() : h.origin;
  if (removed == nullptr) return;
  for (DequeVertex* member : partner_group_vertices(*removed)) {
    if (member != removed) member->position = kept.position;
  }
}

DequeHalfedge* DequeMesh::partner_halfedge(const DequeHalfedge& h) const {
  if (h.face == nullptr || h.face->partner < 0) return nullptr;
  return edge_on_partner_face(*this, h, h.face->partner);
}

std::vector<std::pair<DequeHalfedge*, DequeVertex*>> DequeMesh::partner_edge_copies(
    DequeHalfedge& p, DequeVertex& kept) {
  std::vector<std::pair<DequeHalfedge*, DequeVertex*>> copies;
  DequeVertex* removed = p.origin == &kept ? p.target_vertex() : p.origin;
  if (removed == nullptr) return copies;
  for (DequeVertex* s : partner_group_all_vertices(*removed)) {
    if (s == removed) {
      copies.emplace_back(&p, &kept);
      continue;
    }
    walk_ring(s->halfedge, kPartnerRingCap, [&](DequeHalfedge& e) {
      DequeVertex* end = e.target_vertex();
      if (end != nullptr && (end->position - kept.position).length() < kCopyDistance) {
        copies.emplace_back(&e, end);
      }
    });
  }
  return copies;
}

std::set<int> DequeMesh::related_partner_vertex_ids(const DequeVertex& v) const {
  std::set<int> ids;
  auto halfedge_at = [&](int id) -> const DequeHalfedge* {
    return in_range(id, m_halfedges.size()) ? &m_halfedges[static_cast<std::size_t>(id)] : nullptr;
  };
  walk_ring(v.halfedge, kPartnerRingCap, [&](const DequeHalfedge& h) {
    for (int id : h.related) {
      const DequeHalfedge* g = halfedge_at(id);
      if (g != nullptr && g->target_vertex() != nullptr) ids.insert(g->target_vertex()->id);
    }
    if (h.twin == nullptr) return;
    for (int id : h.twin->related) {
      const DequeHalfedge* g = halfedge_at(id);
      if (g != nullptr && g->origin != nullptr) ids.insert(g->origin->id);
    }
  });
  return ids;
}

// ---------------------------------------------------------------------------------------
// Vertex singularities

namespace {

// Step cap of DequeVertex::ring_contains_halfedge.
constexpr std::size_t kContainsRingCap = 1001;

// The answers of DequeVertex::ring_contains_halfedge for every live half-edge with an origin,
// each walking its origin's ring, found instead with every origin's ring walked once on all
// threads: a half-edge is in its origin's ring when that walk met its id. `outside` (one
// entry per half-edge in deque order) is set where it is not. Walked from every half-edge, a
// vertex of degree d costs d times the ring (the centre of a fanned cap), all on one thread.
// False, with `outside` unchanged, when the walks could answer otherwise: two rings meeting
// one id, an id met outside the deque, or an origin that is not the vertex its id names.
bool outside_by_origin_walks(const DequeMesh& mesh, KestUtil::RecycledVector<char>& outside) {
  const std::size_t halfedge_count = mesh.m_halfedges.size();
  const std::size_t vertex_count = mesh.m_vertices.size();
  KestUtil::RecycledVector<int> met_by(halfedge_count, -1);  // id -> vertex whose walk met it
  KestUtil::RecycledVector<char> origin(vertex_count, 0);    // vertex starts a live half-edge
  std::atomic<bool> undecided{false};
  auto give_up = [&] { undecided.store(true, std::memory_order_relaxed); };
  auto given_up = [&] { return undecided.load(std::memory_order_relaxed); };
  const auto halfedges = static_cast<std::ptrdiff_t>(halfedge_count);
  const auto vertices = static_cast<std::ptrdiff_t>(vertex_count);
#pragma omp parallel
  {
#pragma omp for schedule(dynamic, 2048)
    for (std::ptrdiff_t i = 0; i < halfedges; ++i) {
      if (given_up()) continue;
      const DequeHalfedge& h = mesh.m_halfedges[static_cast<std::size_t>(i)];
      if (mesh.is_halfedge_id_deleted(h.id) || h.origin == nullptr) continue;
      const int v = h.origin->id;
      if (!in_range(v, vertex_count) || &mesh.m_vertices[static_cast<std::size_t>(v)] != h.origin) {
        give_up();
        continue;
      }
      std::atomic_ref<char>(origin[static_cast<std::size_t>(v)])
          .store(1, std::memory_order_relaxed);
    }
    // The walk of ring_contains_halfedge: twin-next from the vertex's half-edge, closed when
    // a half-edge with the start's id comes round, at most kContainsRingCap visits.
#pragma omp for schedule(dynamic, 1024)
    for (std::ptrdiff_t k = 0; k < vertices; ++k) {
      if (given_up() || origin[static_cast<std::size_t>(k)] == 0) continue;
      const DequeVertex& v = mesh.m_vertices[static_cast<std::size_t>(k)];
      const DequeHalfedge* start = v.halfedge;
      const DequeHalfedge* q = start;
      for (std::size_t visits = 0; q != nullptr && visits < kContainsRingCap; ++visits) {
        if (!in_range(q->id, halfedge_count)) {
          give_up();
          break;
        }
        int owner = -1;
        if (!std::atomic_ref<int>(met_by[static_cast<std::size_t>(q->id)])
                 .compare_exchange_strong(owner, v.id, std::memory_order_relaxed) &&
            owner != v.id) {
          give_up();
          break;
        }
        if (q->twin == nullptr || q->twin->next == nullptr) break;
        q = q->twin->next;
        if (q->id == start->id) break;
      }
    }
  }
  if (given_up()) return false;
  const auto count = static_cast<std::ptrdiff_t>(halfedge_count);
#pragma omp parallel for schedule(static)
  for (std::ptrdiff_t i = 0; i < count; ++i) {
    const DequeHalfedge& h = mesh.m_halfedges[static_cast<std::size_t>(i)];
    if (mesh.is_halfedge_id_deleted(h.id) || h.origin == nullptr) continue;
    const bool met =
        in_range(h.id, halfedge_count) && met_by[static_cast<std::size_t>(h.id)] == h.origin->id;
    outside[static_cast<std::size_t>(i)] = met ? 0 : 1;
  }
  return true;
}

}  // namespace

std::map<int, std::set<int>> DequeMesh::outgoing_outside_ring() const {
  std::map<int, std::set<int>> stray;
  const std::size_t n = m_halfedges.size();
  if (n < kParallelRingWalks || omp_get_max_threads() < 2) {
    for (const DequeHalfedge& h : m_halfedges) {
      if (is_halfedge_id_deleted(h.id) || h.origin == nullptr) continue;
      if (!h.origin->ring_contains_halfedge(h.id)) stray[h.origin->id].insert(h.id);
    }
    return stray;
  }
  // The ring walks only read the mesh: on a large mesh they are shared out among threads,
  // and the half-edges found are collected in order afterwards.
  KestUtil::RecycledVector<char> outside(n, 0);
  if (!outside_by_origin_walks(*this, outside)) {
    const auto count = static_cast<std::ptrdiff_t>(n);
#pragma omp parallel for schedule(dynamic, 1024)
    for (std::ptrdiff_t i = 0; i < count; ++i) {
      const DequeHalfedge& h = m_halfedges[static_cast<std::size_t>(i)];
      if (is_halfedge_id_deleted(h.id) || h.origin == nullptr) continue;
      outside[static_cast<std::size_t>(i)] = !h.origin->ring_contains_halfedge(h.id);
    }
  }
  for (std::size_t i = 0; i < n; ++i) {
    if (outside[i] == 0) continue;
    const DequeHalfedge& h = m_halfedges[i];
    stray[h.origin->id].insert(h.id);
  }
  return stray;
}

bool DequeMesh::fix_vertex_singularities() {
  const std::map<int, std::set<int>> outside = outgoing_outside_ring();
  const std::size_t n = m_halfedges.size();
  auto halfedge_at = [&](int id) { return &m_halfedges[static_cast<std::size_t>(id)]; };
  // Walks the twin-next ring from `start` until it comes back (by id); false at an open ring
  // or after more than n steps.
  auto walk_twin_next = [&](DequeHalfedge* start, auto&& visit) {
    DequeHalfedge* h = start;
    for (std::size_t steps = 0; steps <= n; ++steps) {
      visit(*h);
      if (h->twin == nullptr || h->twin->next == nullptr) return false;
      h = h->twin->next;
      if (h->id == start->id) return true;
    }
    return false;
  };

  for (const auto& [vertex_id, ids] : outside) {
    std::set<int> s = ids;
    DequeVertex& v = m_vertices[static_cast<std::size_t>(vertex_id)];
    DequeHalfedge* q = v.halfedge;
    if (q == nullptr || is_halfedge_deleted(q)) {
      q = halfedge_at(*s.begin());
      s.erase(s.begin());
      v.halfedge = q;
    }
    if (!walk_twin_next(q, [&](DequeHalfedge& h) { s.erase(h.id); })) return false;

    while (!s.empty()) {
      const Vec3 at = v.position;
      DequeVertex* w = add_vertex(at.x, at.y, at.z);
      DequeHalfedge* c = halfedge_at(*s.begin());
      w->halfedge = c;
      const bool closed = walk_twin_next(c, [&](DequeHalfedge& h) {
        s.erase(h.id);
        if (m_state <= 0) {
          if (in_range(v.id, m_vertex_outgoing.size())) {
            m_vertex_outgoing[static_cast<std::size_t>(v.id)].erase(h.id);
          }
          if (in_range(w->id, m_vertex_outgoing.size())) {
            m_vertex_outgoing[static_cast<std::size_t>(w->id)].insert(h.id);
          }
        }
        h.origin = w;
      });
      if (!closed) return false;
    }
  }
  return true;
}

bool DequeMesh::fan_misses_outgoing(const DequeVertex& v, const DequeHalfedge& q) const {
  if (m_state > 0 || q.origin != &v) return false;
  std::set<int> fan;
  const DequeHalfedge* h = &q;
  bool open = false;
  for (std::size_t steps = 0; steps < kFanRingCap; ++steps) {
    fan.insert(h->id);
    if (h->prev == nullptr) break;
    if (h->prev->twin == nullptr) {
      open = h->twin != nullptr;
      break;
    }
    h = h->prev->twin;
    if (h == &q) break;
  }
  if (open && q.twin != nullptr) {
    // The fan is open on the prev side: collect the rest from q the other way round.
    h = q.twin->next;
    for (std::size_t steps = 0; h != nullptr && h != &q && steps < kFanRingCap; ++steps) {
      fan.insert(h->id);
      if (h->twin == nullptr) break;
      h = h->twin->next;
    }
  }
  if (!in_range(v.id, m_vertex_outgoing.size())) return false;
  // Only live half-edges that start at v count on either side: the lists keep the ids of
  // removed and moved half-edges, and the fan may hold the half-edge being collapsed.
  auto counts = [&](int id) {
    return in_range(id, m_halfedges.size()) && !is_halfedge_id_deleted(id) &&
           m_halfedges[static_cast<std::size_t>(id)].origin == &v;
  };
  const auto in_fan = std::count_if(fan.begin(), fan.end(), counts);
  const KestUtil::SmallIdSet& listed = m_vertex_outgoing[static_cast<std::size_t>(v.id)];
  return in_fan < std::count_if(listed.begin(), listed.end(), counts);
}

// ---------------------------------------------------------------------------------------
// Vertex dissolving

int DequeMesh::dissolve_vertex(DequeHalfedge* p) {
  if (p == nullptr || p->next == nullptr || p->twin == nullptr) return 0;
  DequeHalfedge* q = p->twin;
  DequeHalfedge* r = p->next;
  if (r->next == nullptr || q->prev == nullptr || q->next == nullptr) return 0;
  // The end vertex must lie on these two edges only.
  if (r->twin == nullptr || q->prev != r->twin || r == q) return 0;
  DequeVertex* b = r->origin;

  r->next->prev = p;
  p->next = r->next;
  q->next->prev = q->prev;
  q->prev->next = q->next;
  DequeHalfedge* t = q->prev;
  p->twin = t;
  t->twin = p;

  m_deleted_halfedges.insert(r->id);
  m_deleted_halfedges.insert(q->id);
  if (b != nullptr) m_deleted_vertices.insert(b->id);

  if (t->face != nullptr) t->face->replace_loop_start(q, t);
  if (p->face != nullptr) p->face->replace_loop_start(r, p);

  int result = 0;
  if (p->next->next == p) {
    // p's loop is down to p and one more half-edge: the face goes.
    DequeHalfedge* n = p->next;
    DequeHalfedge* across = n->twin;
    if (p->face != nullptr) {
      m_deleted_faces.insert(p->face->id);
      take_face_off_surface(*this, *p->face);
    }
    m_deleted_halfedges.insert(p->id);
    m_deleted_halfedges.insert(n->id);
    if (p->origin != nullptr && p->origin->halfedge == p) p->origin->halfedge = across;
    if (n->origin != nullptr && n->origin->halfedge == n) n->origin->halfedge = p->twin;
    p->twin->twin = across;
    if (across != nullptr) across->twin = p->twin;
    if (across == nullptr) return 1;
    p = across;
    result = 1;
  }

  DequeHalfedge* e = p->twin;
  if (e != nullptr && e->next != nullptr && e->next->next == e) {
    DequeHalfedge* n = e->next;
    DequeHalfedge* f = n->twin;
    if (e->face != nullptr) {
      m_deleted_faces.insert(e->face->id);
      take_face_off_surface(*this, *e->face);
    }
    m_deleted_halfedges.insert(e->id);
    m_deleted_halfedges.insert(n->id);
    if (e->origin != nullptr && e->origin->halfedge == e) e->origin->halfedge = f;
    if (n->origin != nullptr && n->origin->halfedge == n) n->origin->halfedge = p;
    p->twin = f;
    if (f != nullptr) f->twin = p;
    return 1;
  }
  return result;
}

void DequeMesh::dissolve_vertex_with_partners(DequeHalfedge* p) {
  if (p == nullptr || p->next == nullptr || p->twin == nullptr) return;
  std::map<int, int> survivors;  // removed half-edge id -> surviving id
  std::map<int, DequeHalfedge*> rewrite;
  const bool related = !p->related.empty();
  if (related) {
    if (p->next->twin == nullptr) return;
    survivors[p->next->id] = p->id;
    survivors[p->twin->id] = p->next->twin->id;
    rewrite[p->id] = p;
    rewrite[p->next->twin->id] = p->next->twin;
  }
  const DequeHalfedge* r = p->next;
  if (dissolve_vertex(p) == 1 || !related) return;
  if (!is_halfedge_deleted(r)) return;  // the vertex was not dissolved
  const Vec3 direction = p->direction();

  for (int id : std::set<int>(p->related)) {
    if (!in_range(id, m_halfedges.size())) continue;
    DequeHalfedge* b = &m_halfedges[static_cast<std::size_t>(id)];
    if (!has_ends(b) || b->prev == nullptr || b->twin == nullptr || b->twin->next == nullptr) {
      continue;
    }
    if (Vec3::dot(b->direction(), direction) >= 0.0) continue;
    survivors[b->id] = b->prev->id;
    survivors[b->twin->next->id] = b->twin->id;
    rewrite[b->prev->id] = b->prev;
    rewrite[b->twin->id] = b->twin;
    dissolve_vertex(b->prev);
  }

  for (auto& [id, h] : rewrite) {
    std::set<int> renamed;
    for (int r : h->related) {
      const auto it = survivors.find(r);
      renamed.insert(it != survivors.end() ? it->second : r);
    }
    h->related = std::move(renamed);
  }
}

void DequeMesh::remove_previous_edge(DequeHalfedge* h, DeletedIdSet& deleted) {
  if (h == nullptr || h->prev == nullptr) return;
  DequeHalfedge* p = h->prev;
  auto take_out = [&](DequeHalfedge* e) {
    deleted.insert(e->id);
    if (e->prev != nullptr) e->prev->next = e->next;
    if (e->next != nullptr) e->next->prev = e->prev;
    if (e->origin == nullptr || e->origin->halfedge != e) return;
    // The next half-edge of the loop leaves the same vertex once the loop has degenerated;
    // otherwise the ring neighbour takes over.
    if (e->next != nullptr && e->next->origin == e->origin) {
      e->origin->halfedge = e->next;
    } else if (e->prev != nullptr && e->prev->twin != nullptr &&
               e->prev->twin->origin == e->origin) {
      e->origin->halfedge = e->prev->twin;
    }
  };
  take_out(p);
  if (p->twin != nullptr) take_out(p->twin);
}

void DequeMesh::reverse_surface_faces(int surface_index) {
  if (!in_range(surface_index, m_surfaces.size())) return;
  const std::set<int> faces = m_surfaces[static_cast<std::size_t>(surface_index)].faces;
  for (int face_id : faces) {
    if (!in_range(face_id, m_faces.size()) || is_face_id_deleted(face_id)) continue;
    DequeFace& face = m_faces[static_cast<std::size_t>(face_id)];
    std::vector<DequeHalfedge*> loop;
    const WalkEnd end = walk_loop(face.first, m_halfedges.size() + 1, [&](DequeHalfedge& h) {
      if (h.origin == nullptr) return false;
      loop.push_back(&h);
      return true;
    });
    // A loop that does not close is left as it is.
    if (end != WalkEnd::Closed) continue;
    face.normal = -face.normal;
    std::vector<DequeVertex*> old_origins;
    for (DequeHalfedge* h : loop) old_origins.push_back(h->origin);
    for (std::size_t i = 0; i < loop.size(); ++i) {
      DequeHalfedge* h = loop[i];
      DequeVertex* from = old_origins[(i + 1) % loop.size()];
      if (m_state <= 0) {
        if (in_range(h->origin->id, m_vertex_outgoing.size())) {
          m_vertex_outgoing[static_cast<std::size_t>(h->origin->id)].erase(h->id);
        }
        if (in_range(from->id, m_vertex_outgoing.size())) {
          m_vertex_outgoing[static_cast<std::size_t>(from->id)].insert(h->id);
        }
      }
      h->origin = from;
      from->halfedge = h;
      std::swap(h->next, h->prev);
    }
  }
}

}  // namespace KestGeometry
