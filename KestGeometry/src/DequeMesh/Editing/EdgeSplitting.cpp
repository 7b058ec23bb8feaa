/*
 * Splits a half-edge and its twin at a vertex and carries the split over to the half-edges
 * recorded as related to it. The insertion path collects the partner ids, splits the edge, splits
 * the partners at new vertices in the same position, and then re-pairs the related links half by
 * half. That last step reads the next pointer on both sides, so the partners must already be split
 * when it runs. A vertex off the edge can fold a neighbouring face onto itself, which is zipped
 * before the split returns.
 */
#include <algorithm>
#include <cstddef>
#include <utility>

#include "KestGeometry/src/DequeMesh/DequeMesh.h"
#include "foundation/math/Geometry.h"
#include "foundation/math/IndexRange.h"

namespace KestGeometry {

using KestUtil::in_range;

// With h from A to B and t from B to A, the result is h A to v, q v to B, t B to v and r v to A.
// That is why h pairs with r and t with q.
void DequeMesh::split_edge_at_vertex(DequeHalfedge* h, DequeVertex* v) {
  if (h == nullptr || v == nullptr || h->origin == nullptr || h->next == nullptr) return;
  DequeHalfedge* t = h->twin;
  if (t != nullptr && t->next == nullptr) t = nullptr;  // a broken twin side is not split
  DequeHalfedge* q = copy_halfedge(h->id);
  DequeHalfedge* r = t != nullptr ? copy_halfedge(t->id) : nullptr;
  // Measured before relinking, while h still ends at its old end vertex; afterwards h ends at v
  // itself.
  const double d = KestMath::point_line_distance(h->origin->position, h->direction(), v->position);

  // q takes the second half of h, r the second half of t.
  q->next = h->next;
  h->next->prev = q;
  q->prev = h;
  q->twin = t;
  q->origin = v;
  q->face = h->face;
  if (r != nullptr) {
    r->next = t->next;
    t->next->prev = r;
    r->prev = t;
    r->twin = h;
    r->origin = v;
    r->face = t->face;
  }
  if (m_state <= 0 && in_range(v->id, m_vertex_outgoing.size())) {
    m_vertex_outgoing[static_cast<std::size_t>(v->id)].insert(q->id);
    if (r != nullptr) m_vertex_outgoing[static_cast<std::size_t>(v->id)].insert(r->id);
  }
  h->next = q;
  h->twin = r;
  if (t != nullptr) {
    t->twin = q;
    t->next = r;
  }
  v->halfedge = q;
  if (d <= 1e-5) return;

  // A vertex off the edge may have landed on the opposite corner of a quadrilateral.
  auto two_steps = [](const DequeHalfedge* x, DequeHalfedge* DequeHalfedge::*link) {
    for (int i = 0; i < 2 && x != nullptr; ++i) x = x->*link;
    return x;
  };
  // Splitting AB in a triangle A, B, C gives the loop A, v, B, C. Two steps on from q is the edge
  // leaving C, which is also h.prev, so the origins match and C lies opposite v.
  const DequeHalfedge* ahead = two_steps(h->next, &DequeHalfedge::next);  // h.next.next.next
  if (ahead != nullptr && h->prev != nullptr && h->prev->origin != nullptr &&
      ahead->origin == h->prev->origin &&
      h->prev->origin->position.distance(v->position) <= 1e-10) {
    zip_collapsed_face(h->next);
  }
  DequeHalfedge* c = r;
  // The zip above may already have deleted r.
  if (c == nullptr || is_halfedge_deleted(c)) return;
  const DequeHalfedge* back = two_steps(c, &DequeHalfedge::prev);
  const DequeHalfedge* forth = two_steps(c, &DequeHalfedge::next);
  if (back != nullptr && forth != nullptr && back->origin != nullptr &&
      back->origin == forth->origin && back->origin->position.distance(v->position) <= 1e-10) {
    zip_collapsed_face(c);
  }
}

std::vector<DequeHalfedge*> DequeMesh::split_related_edges(DequeHalfedge* h, const Vec3& p,
                                                           const std::set<int>& copies) {
  std::vector<DequeHalfedge*> halves{h};
  if (h->next != nullptr && h->next->twin != nullptr) halves.push_back(h->next->twin);
  for (int id : copies) {
    if (!in_range(id, m_halfedges.size())) continue;
    DequeHalfedge* e = &m_halfedges[static_cast<std::size_t>(id)];
    DequeVertex* w = add_vertex(p.x, p.y, p.z);
    split_edge_at_vertex(e, w);
    halves.push_back(e);
    if (e->next != nullptr && e->next->twin != nullptr) halves.push_back(e->next->twin);
  }
  return halves;
}

void DequeMesh::insert_vertex_on_edge(DequeHalfedge* h, DequeVertex* v) {
  insert_vertex_on_edge_listing(h, v);
}

std::set<int> DequeMesh::insert_vertex_on_edge_listing(DequeHalfedge* h, DequeVertex* v) {
  std::set<int> ids;
  if (h == nullptr || v == nullptr) return ids;
  const std::set<int> copies = partner_halfedge_ids(*h);
  split_edge_at_vertex(h, v);
  std::set<std::pair<int, int>> done;
  for (DequeHalfedge* half : split_related_edges(h, v->position, copies)) {
    repair_related_after_split(half, done);
    ids.insert(half->id);
  }
  return ids;
}

void DequeMesh::insert_vertex_on_edge_collecting_cylinders(DequeHalfedge* h, DequeVertex* v,
                                                           std::set<int>& surfaces) {
  if (h == nullptr || v == nullptr) return;
  const int own = h->face != nullptr ? h->face->surface : -1;
  // Relies on new half-edges being appended, so the scan also reaches faces beside split partners.
  const std::size_t first_new = m_halfedges.size();
  insert_vertex_on_edge(h, v);
  for (std::size_t i = first_new; i < m_halfedges.size(); ++i) {
    const DequeFace* face = m_halfedges[i].face;
    if (face != nullptr && face->surface_type == 2 && face->surface != own) {
      surfaces.insert(face->surface);
    }
  }
}

void DequeMesh::repair_related_after_split(DequeHalfedge* h, std::set<std::pair<int, int>>& done) {
  auto ordered = [](int a, int b) { return std::make_pair(std::min(a, b), std::max(a, b)); };
  const std::set<int> related = h->related;
  for (int id : related) {
    if (!in_range(id, m_halfedges.size())) continue;
    // Say h is 3 followed by 20, and r is 7 followed by 21. The new pairs are (3, 21) and (7, 20).
    // When 7 has its turn it finds 20 as related, and the recorded pair keeps that link from being
    // undone.
    if (done.count(ordered(id, h->id)) != 0) continue;
    DequeHalfedge* r = &m_halfedges[static_cast<std::size_t>(id)];
    h->related.erase(r->id);
    r->related.erase(h->id);
    // The old link is dropped even when no new pair can be made.
    if (is_halfedge_deleted(r) || r->next == nullptr || h->next == nullptr) continue;
    // Related half-edges run against h: h's first half faces r's second half.
    DequeHalfedge::link_related(*h, *r->next);
    DequeHalfedge::link_related(*h->next, *r);
    done.insert(ordered(r->next->id, h->id));
    done.insert(ordered(r->id, h->next->id));
  }
}

}  // namespace KestGeometry
