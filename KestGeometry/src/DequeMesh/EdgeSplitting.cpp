/*
 * Inserts a vertex into an edge and repeats the split on the partner copies of that edge, so that
 * related edges keep matching halves. insert_vertex_on_edge fixes the order: read the partner ids,
 * split the edge, split the copies, then relate the halves anew. The last step comes after all
 * splits because it takes a half-edge and its next as the two halves of one edge.
 */
#include <algorithm>
#include <cstddef>
#include <utility>

#include "KestGeometry/src/DequeMesh/DequeMesh.h"
#include "foundation/math/Geometry.h"

namespace KestGeometry {

// With h from A to B and t from B to A, h becomes A to v, q is v to B, t becomes B to v and r is v
// to A; hence the twins h with r and q with t. Without a twin, t and r stay null.
void DequeMesh::split_edge_at_vertex(DequeHalfedge* h, DequeVertex* v) {
  if (h == nullptr || v == nullptr || h->next == nullptr) return;
  DequeHalfedge* t = h->twin;
  DequeHalfedge* q = copy_halfedge(h->id);
  DequeHalfedge* r = t != nullptr ? copy_halfedge(t->id) : nullptr;
  // Measured before relinking, since afterwards h itself ends at v.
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
  // Only v gains outgoing half-edges; h and t keep their origins, so the entries of the old ends
  // still hold.
  if (m_state <= 0 && v->id >= 0 && static_cast<std::size_t>(v->id) < m_vertex_outgoing.size()) {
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
  if (h->next->next->next->origin == h->prev->origin &&
      h->prev->origin->position.distance(v->position) <= 1e-10) {
    zip_collapsed_face(h->next);
  }
  DequeHalfedge* c = r;
  if (c != nullptr && c->prev->prev->origin == c->next->next->origin &&
      c->next->next->origin->position.distance(v->position) <= 1e-10) {
    zip_collapsed_face(c);
  }
}

// Expects h to be split already. Each half-edge returned is a first half, with its second half at
// next. A copy gets a new vertex of its own at p.
std::vector<DequeHalfedge*> DequeMesh::split_related_edges(DequeHalfedge* h, const Vec3& p,
                                                           const std::set<int>& copies) {
  std::vector<DequeHalfedge*> halves{h};
  if (h->next != nullptr && h->next->twin != nullptr) halves.push_back(h->next->twin);
  for (int id : copies) {
    if (id < 0 || static_cast<std::size_t>(id) >= m_halfedges.size()) continue;
    DequeHalfedge* e = &m_halfedges[static_cast<std::size_t>(id)];
    DequeVertex* w = add_vertex(p.x, p.y, p.z);
    split_edge_at_vertex(e, w);
    halves.push_back(e);
    if (e->next != nullptr && e->next->twin != nullptr) halves.push_back(e->next->twin);
  }
  return halves;
}

void DequeMesh::insert_vertex_on_edge(DequeHalfedge* h, DequeVertex* v) {
  if (h == nullptr || v == nullptr) return;
  const std::set<int> copies = partner_halfedge_ids(*h);
  split_edge_at_vertex(h, v);
  std::set<std::pair<int, int>> done;
  for (DequeHalfedge* half : split_related_edges(h, v->position, copies)) {
    repair_related_after_split(half, done);
  }
}

// Replaces a relation between whole edges by two between halves. If h ran A to B and r ran B to A,
// h is now A to v and faces r->next, v to A.
void DequeMesh::repair_related_after_split(DequeHalfedge* h, std::set<std::pair<int, int>>& done) {
  auto ordered = [](int a, int b) { return std::make_pair(std::min(a, b), std::max(a, b)); };
  const std::set<int> related = h->related;
  for (int id : related) {
    if (id < 0 || static_cast<std::size_t>(id) >= m_halfedges.size()) continue;
    // Skips links made earlier in this run, which would otherwise be undone from the other side.
    // Ordered ids make (7, 3) and (3, 7) the same pair.
    if (done.count(ordered(id, h->id)) != 0) continue;
    DequeHalfedge* r = &m_halfedges[static_cast<std::size_t>(id)];
    h->related.erase(r->id);
    r->related.erase(h->id);
    if (is_halfedge_deleted(r) || r->next == nullptr || h->next == nullptr) continue;
    // Related half-edges run against h: h's first half faces r's second half.
    DequeHalfedge::link_related(*h, *r->next);
    DequeHalfedge::link_related(*h->next, *r);
    done.insert(ordered(r->next->id, h->id));
    done.insert(ordered(r->id, h->next->id));
  }
}

}  // namespace KestGeometry
