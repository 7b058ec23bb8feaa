// Removal of reversals from face loops: out-and-back pairs, folded quadrilaterals and edges
// that turn back along the line of their predecessor.

#include <cstddef>

#include "KestGeometry/src/DequeMesh/DequeMesh.h"
#include "foundation/math/Geometry.h"

namespace KestGeometry {

namespace {

constexpr double kTol = 0.00099999999;

double direction_dot(const DequeHalfedge& a, const DequeHalfedge& b) {
  return Vec3::dot(a.direction(), b.direction());
}

}  // namespace

// Removes this half-edge and its successor, which must lead back to this origin. From a to b and
// back to a, b is the tip and a the base. Every path returns true, including the one that finds
// missing links and changes nothing.
bool DequeHalfedge::cut_spike(DequeMesh& mesh) {
  DequeHalfedge* n = next;
  if (n == nullptr || prev == nullptr || origin == nullptr || n->origin == nullptr) return true;
  DequeVertex* a = origin;
  DequeVertex* b = n->origin;
  mesh.m_deleted_halfedges.insert(id);
  mesh.m_deleted_halfedges.insert(n->id);
  // When the two are each other's twins, nothing else joins them at the tip, so b goes as well.
  if (twin == n) {
    mesh.m_deleted_vertices.insert(b->id);
  } else if (twin != nullptr && n->twin != nullptr) {
    link_twin(*twin, *n->twin);
  }
  if (n == prev) {
    mesh.m_deleted_vertices.insert(a->id);
    mesh.remove_face(face);
    return true;
  }
  if (b->halfedge == n) b->halfedge = twin;
  // k starts at the base a, on the twin side. It is taken before relinking and used below to see
  // whether the cut has separated the half-edges around a into two groups.
  DequeHalfedge* k = twin != nullptr ? twin->next : nullptr;
  DequeHalfedge* before = prev;
  link_next(*before, *n->next);
  a->halfedge = before->next;
  if (face != nullptr && (face->first == this || face->first == n)) face->first = before;
  mesh.cleanup_removed_halfedge(this);
  mesh.cleanup_removed_halfedge(n);
  if (k == nullptr || mesh.is_halfedge_deleted(k) || k->origin == nullptr) return true;
  if (!k->origin->ring_contains_halfedge(k->id)) {
    // The ring through k has come apart from its vertex: give it a vertex of its own.
    const Vec3 at = k->origin->position;
    DequeVertex* v = mesh.add_vertex(at.x, at.y, at.z);
    v->halfedge = k;
    mesh.set_ring_origin(v, k);
  }
  return true;
}

// Handles a four-edge loop B to A to B to C to B, where h runs from A to B. It consists of two
// out-and-back pairs, so the outer twins are joined pairwise and no area is lost.
bool DequeMesh::remove_folded_quad(DequeHalfedge* h) {
  if (h == nullptr || h->prev == nullptr || h->next == nullptr || h->face == nullptr) return false;
  if (h->prev->origin != h->next->origin || h->face->loop_length() != 4) return false;
  DequeHalfedge* p = h->prev;
  DequeHalfedge* pp = p->prev;
  DequeHalfedge* n = h->next;
  remove_face(h->face);
  for (DequeHalfedge* e : {h, n, pp, p}) {
    m_deleted_halfedges.insert(e->id);
    // The twin ends at e's origin, so its successor starts there and can stand in for the deleted
    // e.
    if (e->origin != nullptr && e->twin != nullptr) e->origin->halfedge = e->twin->next;
  }
  if (p->twin != nullptr && h->twin != nullptr) DequeHalfedge::link_twin(*p->twin, *h->twin);
  if (pp->twin != nullptr && n->twin != nullptr) DequeHalfedge::link_twin(*pp->twin, *n->twin);
  return true;
}

// Resolves a turn-back at the end of h by removing the overlap with its successor n. A null next
// with ok set means the edges are too far apart to count as overlapping, and the caller simply
// moves on; ok is false only when a collapse fails.
DequeMesh::ReversalResult DequeMesh::resolve_reversal(DequeHalfedge* h) {
  if (!has_ends(h) || !has_ends(h->next)) return {nullptr, true};
  DequeHalfedge* n = h->next;
  if (h->length() < n->length()) {
    if (KestMath::point_line_distance(n->origin->position, n->direction(), h->origin->position) >=
        kTol) {
      return {nullptr, true};
    }
    if (is_collapse_allowed(*h, *h->origin)) {
      if (!collapse_edge(h, h->origin, true)) return {nullptr, false};
      return {h->next, true};
    }
    // Cutting n at h's origin makes h and the first part of n an exact spike.
    insert_vertex_on_edge(n, h->origin);
    h->cut_spike(*this);
    return {h->prev->next, true};
  }
  DequeHalfedge* nn = n->next;
  if (nn == nullptr || nn->origin == nullptr ||
      KestMath::point_line_distance(h->origin->position, h->direction(), nn->origin->position) >=
          kTol) {
    return {nullptr, true};
  }
  if (is_collapse_allowed(*n, *nn->origin)) {
    if (!collapse_edge(n, nn->origin, true)) return {nullptr, false};
  } else {
    // With h of length 5 and n of length 2, h is cut at about 3, and the last 2 together with n
    // form the spike that is removed. h survives as the shorter edge.
    insert_vertex_on_edge(h, nn->origin);
    h->next->cut_spike(*this);
  }
  return {h->next, true};
}

bool DequeMesh::remove_loop_reversals(DequeHalfedge* h0) {
  if (!has_ends(h0)) return true;
  // Zero-length edges give a product of 0 and leave at the first check, so they never need a
  // direction. For (3,0,0) and (-1,2,0) the product is -3, and 9 is below 0.5 * 9 * 5 = 22.5,
  // which rejects them early.
  auto reverses = [](const DequeHalfedge& a, const DequeHalfedge& b) {
    // Edges at 45 degrees or more from opposite cannot pass the test: their unit vectors
    // are not needed.
    const Vec3 ea = a.edge_vector();
    const Vec3 eb = b.edge_vector();
    const double raw = Vec3::dot(ea, eb);
    if (!(raw < 0.0)) return false;
    if (raw * raw < 0.5 * ea.squared_length() * eb.squared_length()) return false;
    return direction_dot(a, b) < -0.99999;
  };
  // The walk needs a start that reverses against neither neighbour, because s also marks the end
  // of the round. If no such edge exists, the loop is left as it is.
  DequeHalfedge* s = nullptr;
  DequeHalfedge* e = h0;
  for (std::size_t i = 0; i < DequeFace::kLoopWalkCap && e != nullptr; ++i) {
    if (!has_ends(e) || !has_ends(e->next) || e->prev == nullptr || !has_ends(e->prev)) return true;
    if (!reverses(*e, *e->next) && !reverses(*e, *e->prev)) {
      s = e;
      break;
    }
    e = e->next;
    if (e == h0) break;
  }
  if (s == nullptr) return true;

  DequeHalfedge* q = s;
  for (std::size_t i = 0; i < DequeFace::kLoopWalkCap; ++i) {
    DequeHalfedge* visit = nullptr;
    if (has_ends(q) && has_ends(q->next) && reverses(*q->next, *q)) {
      DequeHalfedge* nn = q->next->next;
      // An exact spike can be cut directly. If the ends are only within 1e-5, they are merged
      // first, since cut_spike needs both to be the same vertex.
      if (nn != nullptr && nn->origin == q->origin) {
        DequeHalfedge* before = q->prev;
        q->cut_spike(*this);
        // q is gone from the loop now, so the walk resumes at whatever follows its predecessor.
        visit = before->next;
      } else if (nn != nullptr && nn->origin != nullptr &&
                 q->origin->position.distance(nn->origin->position) < 1e-5) {
        if (q->origin != nn->origin && !merge_vertex_into(q->origin, nn->origin)) return false;
        DequeHalfedge* before = q->prev;
        q->cut_spike(*this);
        visit = before->next;
      } else {
        const ReversalResult r = resolve_reversal(q);
        if (!r.ok) return false;
        visit = r.next != nullptr ? r.next : q->next;
      }
    } else {
      visit = q->next;
    }
    // Once s has been deleted the round has no end mark, so the walk stops; otherwise the cap
    // limits loops that never return to s.
    if (visit == nullptr || visit == s || is_halfedge_deleted(s)) return true;
    q = visit;
  }
  return true;
}

}  // namespace KestGeometry
