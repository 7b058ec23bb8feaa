// Mesh-wide passes that bring a part mesh back into a consistent state between editing steps:
// unreferenced elements, collinear loop vertices, sliver faces, relations between touching
// bodies and the orientation of a freshly built mesh.

#include <omp.h>

#include <algorithm>
#include <array>
#include <atomic>
#include <cstddef>
#include <set>
#include <vector>

#include "KestGeometry/src/DequeMesh/DequeMesh.h"
#include "KestGeometry/src/DequeMesh/Elements/RingWalk.h"
#include "foundation/math/IndexRange.h"
#include "foundation/memory/RecyclingAllocator.h"
#include "foundation/threads/ParallelFor.h"

namespace KestGeometry {

using KestUtil::in_range;

namespace {

constexpr double kCollinearTolerance = 0.005;
constexpr int kSliverWalkCap = 10000;
constexpr double kSliverRatio = 20.0;
constexpr double kSliverLength = 0.0099999999;
constexpr double kFoldedBackDot = -0.99;
constexpr double kPartnerDistance = 0.0014142135;

// Marks of half-edges by id: whether a face loop used it, and in which walk it was last met.
struct LoopClaims {
  explicit LoopClaims(std::size_t count) : used(count, 0), met_in_walk(count, 0) {}
  KestUtil::RecycledVector<char> used;
  KestUtil::RecycledVector<unsigned> met_in_walk;
  unsigned walk = 0;
};

// Walks the loop from `start` by next, giving every half-edge the face `face` and recording
// it as used. False at a missing link, an element of another mesh, or when a half-edge comes
// round twice before `start`.
bool claim_loop(DequeHalfedge* start, DequeFace& face, LoopClaims& claims) {
  if (start == nullptr) return false;
  const unsigned walk = ++claims.walk;
  DequeHalfedge* h = start;
  do {
    if (!in_range(h->id, claims.used.size())) return false;
    const std::size_t id = static_cast<std::size_t>(h->id);
    if (claims.met_in_walk[id] == walk) return false;
    claims.met_in_walk[id] = walk;
    h->face = &face;
    claims.used[id] = 1;
    h = h->next;
    if (h == nullptr) return false;
  } while (h != start);
  return true;
}

// Below this many half-edges the clean-up is not tried on several threads.
constexpr std::size_t kParallelHalfedges = std::size_t{1} << 15;

// Whether delete_unreferenced_stuff would change nothing on `mesh` and succeed, tested on all
// threads without writing to the mesh: every live face lives and its loops close on
// half-edges that already name it as their face, every live half-edge is on such a loop, has
// an origin and no twin whose twin is a deleted half-edge, and every live vertex starts one.
// False says only that the ordered clean-up must run.
bool already_clean_on_all_threads(const DequeMesh& mesh) {
  const std::size_t halfedge_count = mesh.m_halfedges.size();
  std::vector<char> used(halfedge_count, 0);
  std::vector<char> used_vertices(mesh.m_vertices.size(), 0);
  std::atomic<bool> failed{false};
  auto fails = [&] { return failed.load(std::memory_order_relaxed); };
  auto check = [&](bool passed) {
    if (!passed) failed.store(true, std::memory_order_relaxed);
  };
  auto mark = [](std::vector<char>& marks, int id) {
    std::atomic_ref<char>(marks[static_cast<std::size_t>(id)]).store(1, std::memory_order_relaxed);
  };
  // The walk of claim_loop, which here would only set the face each half-edge names already.
  // A walk that meets a half-edge twice before its start never comes back to the start, so
  // the step cap finds it.
  auto loop_names_face = [&](const DequeHalfedge* start, const DequeFace& face) {
    if (start == nullptr) return false;
    const DequeHalfedge* h = start;
    for (std::size_t steps = 0; steps <= halfedge_count; ++steps) {
      if (!in_range(h->id, halfedge_count) || h->face != &face) return false;
      mark(used, h->id);
      h = h->next;
      if (h == nullptr) return false;
      if (h == start) return true;
    }
    return false;
  };
  const auto faces = static_cast<std::ptrdiff_t>(mesh.m_faces.size());
  const auto halfedges = static_cast<std::ptrdiff_t>(halfedge_count);
  const auto vertices = static_cast<std::ptrdiff_t>(mesh.m_vertices.size());
#pragma omp parallel
  {
#pragma omp for schedule(dynamic, 1024)
    for (std::ptrdiff_t n = 0; n < faces; ++n) {
      if (fails()) continue;
      const DequeFace& face = mesh.m_faces[static_cast<std::size_t>(n)];
      if (mesh.is_face_id_deleted(face.id)) continue;
      bool passed = face.first != nullptr && !mesh.is_halfedge_deleted(face.first) &&
                    face.first->face != nullptr && face.first->face->id == face.id &&
                    loop_names_face(face.first, face);
      for (const DequeHalfedge* start : face.inner_loops) {
        passed = passed && loop_names_face(start, face);
      }
      check(passed);
    }
#pragma omp for schedule(dynamic, 2048)
    for (std::ptrdiff_t n = 0; n < halfedges; ++n) {
      if (fails()) continue;
      const DequeHalfedge& h = mesh.m_halfedges[static_cast<std::size_t>(n)];
      if (mesh.is_halfedge_id_deleted(h.id)) continue;
      const bool passed = h.origin != nullptr && in_range(h.id, halfedge_count) &&
                          used[static_cast<std::size_t>(h.id)] != 0 &&
                          !(h.twin != nullptr && h.twin->twin != nullptr && h.twin->twin != &h &&
                            mesh.is_halfedge_deleted(h.twin->twin));
      if (passed && in_range(h.origin->id, used_vertices.size())) {
        mark(used_vertices, h.origin->id);
      }
      check(passed);
    }
#pragma omp for schedule(dynamic, 2048)
    for (std::ptrdiff_t n = 0; n < vertices; ++n) {
      if (fails()) continue;
      const DequeVertex& v = mesh.m_vertices[static_cast<std::size_t>(n)];
      check(mesh.is_vertex_id_deleted(v.id) ||
            (in_range(v.id, used_vertices.size()) &&
             used_vertices[static_cast<std::size_t>(v.id)] != 0));
    }
  }
  return !fails();
}

}  // namespace

// ---------------------------------------------------------------------------------------
// Unreferenced elements

bool DequeMesh::delete_unreferenced_stuff() {
  // A large mesh that is already clean is only checked, on all threads.
  const bool threads = m_halfedges.size() >= kParallelHalfedges && KestUtil::parallel_region_has_team();
  if (threads && already_clean_on_all_threads(*this)) {
    return true;
  }
  LoopClaims claims(m_halfedges.size());
  KestUtil::RecycledVector<char> used_vertices(m_vertices.size(), 0);

  for (DequeFace& face : m_faces) {
    if (is_face_id_deleted(face.id)) continue;
    const bool lives = face.first != nullptr && !is_halfedge_deleted(face.first) &&
                       face.first->face != nullptr && face.first->face->id == face.id;
    if (!lives) {
      remove_face(&face);
      continue;
    }
    if (!claim_loop(face.first, face, claims)) return false;
    for (DequeHalfedge* start : face.inner_loops) {
      if (!claim_loop(start, face, claims)) return false;
    }
  }

  for (DequeHalfedge& h : m_halfedges) {
    if (is_halfedge_id_deleted(h.id)) continue;
    if (h.origin == nullptr) return false;
    if (!in_range(h.id, claims.used.size()) || !claims.used[static_cast<std::size_t>(h.id)]) {
      m_deleted_halfedges.insert(h.id);
      for (int id : h.related) {
        if (in_range(id, m_halfedges.size())) {
          m_halfedges[static_cast<std::size_t>(id)].related.erase(h.id);
        }
      }
    } else if (in_range(h.origin->id, used_vertices.size())) {
      // Only the origins of surviving half-edges keep their vertices.
      used_vertices[static_cast<std::size_t>(h.origin->id)] = 1;
    }
    if (h.twin != nullptr && h.twin->twin != nullptr && h.twin->twin != &h &&
        is_halfedge_deleted(h.twin->twin)) {
      h.twin->twin = &h;
    }
  }

  for (const DequeVertex& v : m_vertices) {
    if (is_vertex_id_deleted(v.id)) continue;
    if (!in_range(v.id, used_vertices.size()) || !used_vertices[static_cast<std::size_t>(v.id)]) {
      m_deleted_vertices.insert(v.id);
    }
  }
  return true;
}

// ---------------------------------------------------------------------------------------
// Face loops

void DequeMesh::simplify_face_loop(DequeFace& face) {
  if (is_face_id_deleted(face.id) || face.first == nullptr) return;
  DequeHalfedge* const first = face.first;
  DequeHalfedge* s = first;
  double longest = s->length();
  DequeHalfedge* best = s;

  // Every round either moves on or removes a half-edge, so twice the half-edge count bounds
  // the walk even on a loop that does not come back.
  const std::size_t cap = 2 * m_halfedges.size() + 2;
  std::size_t rounds = 0;
  while (s->next != nullptr && s->next->id != first->id) {
    if (++rounds > cap || is_face_id_deleted(face.id)) return;
    DequeHalfedge* const before = s->next;
    if (s->can_merge_with_next(kCollinearTolerance)) dissolve_vertex(s);
    if (s->next == before) s = s->next;  // nothing dissolved: move on
    if (s->next == nullptr || s->origin == nullptr || s->next->origin == nullptr) return;
    const double length = s->length();
    if (length > longest) {
      longest = length;
      best = s;
    }
  }
  if (s->next == nullptr || is_face_id_deleted(face.id)) return;

  // The last half-edge: its end vertex is the loop's start vertex.
  if (s->can_merge_with_next(kCollinearTolerance)) {
    bool dissolve = s->related.empty();
    if (!dissolve) {
      dissolve = true;
      const Vec3 d = s->direction();
      for (int id : s->related) {
        if (!in_range(id, m_halfedges.size())) continue;
        const DequeHalfedge& g = m_halfedges[static_cast<std::size_t>(id)];
        if (Vec3::dot(d, g.direction()) >= 0.0) continue;
        if (g.prev == nullptr || !g.prev->can_merge_with_next(kCollinearTolerance)) {
          dissolve = false;
          break;
        }
      }
    }
    if (dissolve) dissolve_vertex(s);
    if (is_face_id_deleted(face.id)) return;
    if (s->length() > longest) best = s;
  }
  face.first = best;
}

void DequeMesh::simplify_face_loops() {
  for (DequeFace& face : m_faces) simplify_face_loop(face);
}

// ---------------------------------------------------------------------------------------
// Slivers on free-form surfaces

int DequeMesh::collapse_freeform_slivers(int surface_index) {
  if (!in_range(surface_index, m_surfaces.size())) return 0;
  const std::set<int> faces = m_surfaces[static_cast<std::size_t>(surface_index)].faces;
  for (int face_id : faces) {
    if (!in_range(face_id, m_faces.size()) || is_face_id_deleted(face_id)) continue;
    DequeFace& face = m_faces[static_cast<std::size_t>(face_id)];

    DequeHalfedge* shortest = nullptr;
    double shortest_length = 1e100;
    double longest_length = 0.0;
    int steps = 0;
    const WalkEnd walk = walk_loop(face.first, kLoneLoopStepCap, [&](DequeHalfedge& h) {
      if (++steps > kSliverWalkCap || h.target_vertex() == nullptr || h.origin == nullptr) {
        return false;
      }
      const double length = h.length();
      if (length < shortest_length) {
        shortest_length = length;
        shortest = &h;
      }
      longest_length = std::max(longest_length, length);
      return true;
    });
    if (walk != WalkEnd::Closed) return -1;

    DequeHalfedge* e = shortest;
    if (e == nullptr || e->twin == nullptr || e->face == nullptr || e->twin->face == nullptr) {
      continue;
    }
    if (!(longest_length / shortest_length > kSliverRatio && shortest_length < kSliverLength &&
          Vec3::dot(e->twin->face->normal, e->face->normal) > kFoldedBackDot)) {
      continue;
    }

    // A second edge between the two ends of e would be squeezed into e: leave the face.
    DequeVertex* target = e->target_vertex();
    bool second_edge = false;
    bool ring_closed = false;
    DequeHalfedge* o = e->prev != nullptr ? e->prev->twin : nullptr;
    for (int ring_steps = 0; o != nullptr; ++ring_steps) {
      if (o == e) {
        ring_closed = true;
        break;
      }
      if (ring_steps >= kSliverWalkCap) return -1;
      if (o->target_vertex() == target) {
        second_edge = true;
        break;
      }
      o = o->prev != nullptr ? o->prev->twin : nullptr;
    }
    if (second_edge || !ring_closed) continue;  // an open ring proves nothing either

    const bool origin_on_several = e->origin->touches_several_surfaces();
    const bool target_on_several = target->touches_several_surfaces();
    if (origin_on_several && target_on_several) continue;
    DequeVertex* kept = origin_on_several ? e->origin : target;
    if (!collapse_edge(e, kept, true)) return -1;
  }
  return 0;
}

// ---------------------------------------------------------------------------------------
// Relations between touching bodies

bool DequeMesh::refresh_related_links() {
  for (DequeHalfedge& h : m_halfedges) {
    if (is_halfedge_id_deleted(h.id)) continue;
    const std::set<int> related = h.related;  // unlinking edits the set being visited
    for (int id : related) {
      if (!in_range(id, m_halfedges.size())) {
        h.related.erase(id);
        continue;
      }
      DequeHalfedge& b = m_halfedges[static_cast<std::size_t>(id)];
      if (!is_halfedge_id_deleted(id) && h.is_opposite_coincident(b)) {
        DequeVertex* t = b.target_vertex();
        if (h.origin != nullptr && t != nullptr && h.origin != t) {
          DequeVertex::link_related(*h.origin, *t);
        }
      } else {
        DequeHalfedge::unlink_related(h, b);
      }
    }
  }

  for (DequeVertex& p : m_vertices) {
    if (is_vertex_id_deleted(p.id)) continue;
    const std::set<int> partners = p.partners;
    for (int id : partners) {
      if (!in_range(id, m_vertices.size())) {
        p.partners.erase(id);
        continue;
      }
      DequeVertex& c = m_vertices[static_cast<std::size_t>(id)];
      if (is_vertex_id_deleted(id) || (p.position - c.position).length() > kPartnerDistance) {
        DequeVertex::unlink_related(p, c);
      }
    }
  }
  return check_partner_faces();
}

bool DequeMesh::check_partner_faces() {
  bool all_linked = true;
  for (DequeFace& r : m_faces) {
    if (is_face_id_deleted(r.id) || r.partner < 0) continue;
    if (!in_range(r.partner, m_faces.size())) {
      // A partner that names no face cannot be matched: drop the link and report it.
      r.partner = -1;
      all_linked = false;
      continue;
    }
    DequeFace& partner = m_faces[static_cast<std::size_t>(r.partner)];
    if (r.inner_loops.size() != partner.inner_loops.size()) {
      r.partner = -1;
      partner.partner = -1;
      continue;
    }
    if (partner.partner != r.id) partner.partner = r.id;
    if (r.first == nullptr || !r.first->link_loop_to_partner(partner)) all_linked = false;
    for (DequeHalfedge* start : r.inner_loops) {
      if (start == nullptr || !start->link_loop_to_partner(partner)) all_linked = false;
    }
  }
  return all_linked;
}

bool DequeHalfedge::link_loop_to_partner(DequeFace& partner) {
  DequeHalfedge* const q0 = this;
  if (origin == nullptr || target_vertex() == nullptr) return false;
  DequeHalfedge* p = partner.closest_edge_to_segment(origin->position, target_vertex()->position);
  if (p == nullptr) return false;
  DequeHalfedge* q = q0;
  for (std::size_t steps = 0; steps < kLoneLoopStepCap; ++steps) {
    if (!q->is_opposite_coincident(*p)) return false;
    if (p != q->twin) link_related(*q, *p);
    DequeVertex* p_target = p->target_vertex();
    if (q->origin != p_target) DequeVertex::link_related(*q->origin, *p_target);
    q = q->next;
    p = p->prev;
    if (q == nullptr || p == nullptr) return false;
    if (q == q0) return true;
  }
  return false;
}

// ---------------------------------------------------------------------------------------
// Orientation of a freshly built mesh

void DequeMesh::orient_outward() {
  // Extreme vertices: minimum and maximum along x, y and z; the first in id order wins ties.
  // Deleted vertices (points used by no triangle) have no faces to vote with.
  std::array<const DequeVertex*, 6> extreme{};
  for (const DequeVertex& v : m_vertices) {
    if (is_vertex_id_deleted(v.id)) continue;
    for (int axis = 0; axis < 3; ++axis) {
      const double c = v.position[axis];
      const DequeVertex*& low = extreme[static_cast<std::size_t>(2 * axis)];
      const DequeVertex*& high = extreme[static_cast<std::size_t>(2 * axis + 1)];
      if (low == nullptr || c < low->position[axis]) low = &v;
      if (high == nullptr || c > high->position[axis]) high = &v;
    }
  }

  int inward_votes = 0;
  for (int axis = 0; axis < 3; ++axis) {
    const DequeVertex* low = extreme[static_cast<std::size_t>(2 * axis)];
    const DequeVertex* high = extreme[static_cast<std::size_t>(2 * axis + 1)];
    if (low != nullptr && vertex_normal_sum(low->id)[axis] > 1e-10) ++inward_votes;
    if (high != nullptr && vertex_normal_sum(high->id)[axis] < -1e-10) ++inward_votes;
  }
  if (inward_votes <= 3) return;

  for (KestUtil::SmallIdSet& outgoing : m_vertex_outgoing) outgoing.clear();
  std::vector<DequeVertex*> targets(m_halfedges.size(), nullptr);
  for (std::size_t i = 0; i < m_halfedges.size(); ++i) targets[i] = m_halfedges[i].target_vertex();
  for (std::size_t i = 0; i < m_halfedges.size(); ++i) {
    DequeHalfedge& j = m_halfedges[i];
    DequeVertex* new_origin = targets[i];
    if (new_origin == nullptr) continue;  // no target to turn towards
    j.origin = new_origin;
    new_origin->halfedge = &j;
    std::swap(j.next, j.prev);
    if (in_range(new_origin->id, m_vertex_outgoing.size())) {
      m_vertex_outgoing[static_cast<std::size_t>(new_origin->id)].insert(j.id);
    }
  }
  for (DequeFace& face : m_faces) face.normal = -face.normal;
  for (BrepSurfaceData& surface : m_surfaces) surface.flip_orientation();
}

}  // namespace KestGeometry
