// Edge collapse of the part mesh and the local clean-ups that remove what degenerates on the
// way: zero-length edges, spikes, two-edge loops and dangling edges.

#include <algorithm>
#include <cstddef>
#include <set>
#include <utility>
#include <vector>

#include "KestGeometry/src/DequeMesh/DequeMesh.h"
#include "KestGeometry/src/DequeMesh/Elements/LoopWalk.h"
#include "KestGeometry/src/DequeMesh/Elements/RingWalk.h"
#include "foundation/math/IndexRange.h"

namespace KestGeometry {

using KestUtil::in_range;

namespace {

KestUtil::SmallIdSet* outgoing_list(DequeMesh& mesh, const DequeVertex* v) {
  if (mesh.m_state > 0 || v == nullptr || !in_range(v->id, mesh.m_vertex_outgoing.size())) {
    return nullptr;
  }
  return &mesh.m_vertex_outgoing[static_cast<std::size_t>(v->id)];
}

// While the outgoing lists are kept: erases h from its origin's list.
void unlist(DequeMesh& mesh, const DequeHalfedge* h) {
  if (h == nullptr) return;
  if (KestUtil::SmallIdSet* list = outgoing_list(mesh, h->origin)) list->erase(h->id);
}

// While the outgoing lists are kept: lists the prev-twin ring from `start` under `v`.
void list_ring(DequeMesh& mesh, DequeHalfedge* start, const DequeVertex* v) {
  KestUtil::SmallIdSet* list = outgoing_list(mesh, v);
  if (list == nullptr) return;
  walk_ring(start, mesh.m_halfedges.size() + 1, [&](DequeHalfedge& q) { list->insert(q.id); });
}

// Gives `k` a live outgoing half-edge that starts at it: the first one in id order.
void reseat_kept(DequeMesh& mesh, DequeVertex* k) {
  if (k == nullptr) return;
  if (mesh.is_live(k->halfedge) && k->halfedge->origin == k) return;
  for (DequeHalfedge& h : mesh.m_halfedges) {
    if (h.origin == k && !mesh.is_halfedge_deleted(&h)) {
      k->halfedge = &h;
      return;
    }
  }
}

// Gives `v` a live outgoing half-edge from its outgoing list, or none is left: false.
bool reseat_from_list(DequeMesh& mesh, DequeVertex* v) {
  KestUtil::SmallIdSet* list = outgoing_list(mesh, v);
  if (list == nullptr) return false;
  for (int id : *list) {
    if (!in_range(id, mesh.m_halfedges.size()) || mesh.is_halfedge_id_deleted(id)) continue;
    DequeHalfedge* h = &mesh.m_halfedges[static_cast<std::size_t>(id)];
    if (h->origin == v) {
      v->halfedge = h;
      return true;
    }
  }
  return false;
}

// After the edge before h has degenerated (h.prev leaves h's origin and comes back to it):
// removes it with its twin, then the loop starts, faces and outgoing half-edges that named
// them.
void drop_degenerate_previous_edge(DequeMesh& mesh, DequeHalfedge* h) {
  DequeHalfedge* b = h->prev;
  if (b == nullptr) return;
  mesh.remove_previous_edge(h, mesh.m_deleted_halfedges);
  for (DequeHalfedge* e : {b, b->twin}) {
    if (e == nullptr) continue;
    unlist(mesh, e);
    DequeFace* face = e->face;
    if (face == nullptr) continue;
    DequeHalfedge* n = e->next;
    const bool loop_left = n != nullptr && n != e && mesh.is_live(n);
    if (face->first == e) {
      if (loop_left) {
        face->first = n;
      } else {
        mesh.remove_face(face);
      }
    }
    for (auto it = face->inner_loops.begin(); it != face->inner_loops.end(); ++it) {
      if (*it != e) continue;
      if (loop_left) {
        *it = n;
      } else {
        face->inner_loops.erase(it);
      }
      break;
    }
    reseat_kept(mesh, e->origin);
  }
}

// Deletes `v` unless it keeps a live outgoing half-edge of its own: its current one, one from
// its outgoing list or, failing both, the first in id order.
void delete_if_bare(DequeMesh& mesh, DequeVertex* v) {
  if (v == nullptr) return;
  if (mesh.is_live(v->halfedge) && v->halfedge->origin == v) return;
  if (reseat_from_list(mesh, v)) return;
  reseat_kept(mesh, v);
  if (!mesh.is_live(v->halfedge) || v->halfedge->origin != v) {
    mesh.m_deleted_vertices.insert(v->id);
  }
}

// Cuts the spike at s (s and s.next run out to a tip and back) and deletes the tip when no
// edge is left there. A loop that is nothing but the spike goes with its face and its two
// vertices, unless they keep other edges.
void cut_spike(DequeMesh& mesh, DequeHalfedge* s) {
  DequeVertex* tip = s->target_vertex();
  DequeHalfedge* back = s->next;
  if (back != nullptr && back->next == s) {
    unlist(mesh, s);
    unlist(mesh, back);
    mesh.m_deleted_halfedges.insert(s->id);
    mesh.m_deleted_halfedges.insert(back->id);
    if (s->face != nullptr) mesh.remove_face(s->face);
    delete_if_bare(mesh, tip);
    delete_if_bare(mesh, s->origin);
    return;
  }
  mesh.remove_simple_spike(s);
  if (tip == nullptr || !mesh.is_halfedge_deleted(s)) return;
  delete_if_bare(mesh, tip);
}

bool collapse(DequeMesh& mesh, DequeHalfedge* h, DequeVertex* k, bool check_kept,
              bool move_copies) {
  if (k == nullptr || !has_ends(h)) return false;
  DequeVertex* o = h->origin;
  DequeVertex* t = h->target_vertex();
  if (t->id == o->id) return mesh.remove_zero_length_edge(h);

  if (h->twin != nullptr && h->next == h->twin && h->twin->next != nullptr &&
      h->twin->next->origin == o) {
    cut_spike(mesh, h);
    return true;
  }
  if (h->twin != nullptr && h->prev == h->twin && h->prev->origin == t) {
    cut_spike(mesh, h->prev);
    return true;
  }
  if (check_kept && mesh.is_vertex_id_deleted(k->id)) return false;
  const bool kept_is_end = k == o || k == t;
  // An open edge has nothing to join across.
  if (kept_is_end && h->twin == nullptr) return false;
  if (move_copies) mesh.sync_partner_group_position(*h, *k);
  if (!kept_is_end) return true;

  DequeHalfedge* f = k == o ? h->twin : h;  // starts at the removed vertex
  DequeHalfedge* p = f->twin;
  DequeVertex* r = f->origin;
  mesh.m_deleted_halfedges.insert(f->id);
  mesh.m_deleted_halfedges.insert(p->id);
  unlist(mesh, p);

  const bool other_fans = mesh.fan_misses_outgoing(*r, *f);
  if (!other_fans) mesh.m_deleted_vertices.insert(r->id);
  mesh.unlink_partners_of(*r);
  // Only f's fan joins k: walk it from f.
  r->halfedge = f;
  if (!mesh.move_outgoing_halfedges(r, k)) return false;
  if (other_fans) {
    // The moved fan now leaves k: r's list keeps only its other fans.
    if (KestUtil::SmallIdSet* list = outgoing_list(mesh, r)) {
      erase_if(*list, [&](int id) {
        return in_range(id, mesh.m_halfedges.size()) &&
               mesh.m_halfedges[static_cast<std::size_t>(id)].origin != r;
      });
    }
    reseat_from_list(mesh, r);
  }

  mesh.unlink_collapsed_halfedge(f);
  if (k->halfedge == p && p->prev != nullptr) k->halfedge = p->prev->twin;
  mesh.unlink_collapsed_halfedge(p);
  reseat_kept(mesh, k);

  if (f->prev != nullptr && f->origin == f->prev->origin) {
    drop_degenerate_previous_edge(mesh, f);
    reseat_kept(mesh, k);
  }
  return true;
}

// Takes the half-edges out of their loop and unlinks them as a collapse does; see
// unlink_collapsed_halfedge.
void unlink_with_origin(DequeMesh& mesh, DequeHalfedge* e) {
  if (e == nullptr) return;
  if (e->origin != nullptr && e->origin->halfedge == e && e->prev != nullptr &&
      e->prev->twin != nullptr) {
    e->origin->halfedge = e->prev->twin;
  }
  mesh.unlink_collapsed_halfedge(e);
}

// The loop of e is a triangle.
bool is_triangle_loop(const DequeHalfedge& e) {
  return e.next != nullptr && e.next->next != nullptr && e.next->next->next == &e;
}

}  // namespace

// ---------------------------------------------------------------------------------------
// Edge collapse

bool DequeMesh::collapse_edge(DequeHalfedge* h, DequeVertex* kept, bool check_kept) {
  return collapse(*this, h, kept, check_kept, true);
}

bool DequeMesh::collapse_edge_fixed_partners(DequeHalfedge* h, DequeVertex* kept) {
  return collapse(*this, h, kept, true, false);
}

void DequeMesh::collapse_edge_onto_origin(DequeHalfedge* h) {
  if (!has_ends(h)) return;
  DequeVertex* o = h->origin;
  if (h->target_vertex()->id == o->id) {
    remove_zero_length_edge(h);
    repair_outgoing_halfedge(h);
    return;
  }
  DequeHalfedge* t = h->twin;
  if (t == nullptr) return;
  m_deleted_halfedges.insert(h->id);
  m_deleted_halfedges.insert(t->id);
  unlist(*this, h);
  unlist(*this, t);
  set_ring_origin(o, t);
  list_ring(*this, t, o);
  unlink_with_origin(*this, h);
  unlink_with_origin(*this, t);
  if (h->prev != nullptr && h->prev->origin == o) drop_degenerate_previous_edge(*this, h);
  reseat_kept(*this, o);
}

bool DequeMesh::collapse_double_edge(DequeHalfedge* h, DequeVertex* kept, DequeHalfedge* q) {
  if (kept == nullptr || h == nullptr || h->twin == nullptr || h->target_vertex() == nullptr) {
    return false;
  }
  if (h->origin != kept && h->target_vertex() != kept) return collapse_edge(h, kept, true);
  sync_partner_group_position(*h, *kept);
  DequeHalfedge* s = h->origin == kept ? h->twin : h;
  DequeHalfedge* p2 = s->twin;
  DequeVertex* r = s->origin;
  DequeVertex* target = s->target_vertex();

  // A half-edge from r to s's target other than s: each candidate as it is, then its twin
  // (tested on the candidate with the ends swapped).
  DequeHalfedge* c = nullptr;
  if (q != nullptr) {
    for (DequeHalfedge* base : {q, q->prev, q->next}) {
      if (base == nullptr || base->target_vertex() == nullptr) continue;
      if (base->origin == r && base->target_vertex() == target && base != s) {
        c = base;
      } else if (base->origin == target && base->target_vertex() == r && base->twin != nullptr &&
                 base->twin != s) {
        c = base->twin;
      }
      if (c != nullptr) break;
    }
  }
  if (c == nullptr || c->twin == nullptr || c == p2) return collapse_edge(h, kept, true);
  DequeHalfedge* e = c->twin;

  for (const DequeHalfedge* gone : {s, p2, c, e}) {
    m_deleted_halfedges.insert(gone->id);
    unlist(*this, gone);
  }
  m_deleted_vertices.insert(r->id);
  unlink_partners_of(*r);
  if (!set_ring_origin(kept, s) || !set_ring_origin(kept, c)) return false;
  list_ring(*this, s, kept);
  list_ring(*this, c, kept);

  unlink_collapsed_halfedge(s);
  unlink_collapsed_halfedge(c);
  unlink_with_origin(*this, p2);
  unlink_with_origin(*this, e);
  reseat_kept(*this, kept);
  if (s->prev != nullptr && s->origin == s->prev->origin) {
    drop_degenerate_previous_edge(*this, s);
    reseat_kept(*this, kept);
  }
  return true;
}

bool DequeMesh::remove_zero_length_edge(DequeHalfedge* h) {
  if (!has_ends(h)) return true;
  DequeVertex* o = h->origin;
  if (h->target_vertex()->id != o->id || is_vertex_id_deleted(o->id)) return true;
  DequeHalfedge* t = h->twin;
  m_deleted_halfedges.insert(h->id);
  unlist(*this, h);
  if (t != nullptr) {
    m_deleted_halfedges.insert(t->id);
    unlist(*this, t);
  }
  if (o->halfedge == h && h->prev != nullptr) {
    o->halfedge = h->prev->twin;
  } else if (t != nullptr && o->halfedge == t && t->prev != nullptr) {
    o->halfedge = t->prev->twin;
  }
  unlink_collapsed_halfedge(h);
  if (t != nullptr) unlink_with_origin(*this, t);
  reseat_kept(*this, o);
  return true;
}

// ---------------------------------------------------------------------------------------
// Cylinder strips

bool DequeMesh::collapse_cylinder_strip(DequeHalfedge* h, DequeVertex* kept) {
  if (h == nullptr || kept == nullptr) return true;
  DequeHalfedge* r = h;
  DequeVertex* k = kept;
  // Every round collapses an edge, so the half-edge count bounds the rounds.
  for (std::size_t rounds = 0; rounds <= m_halfedges.size(); ++rounds) {
    DequeHalfedge* e = r->twin;
    if (e == nullptr || e->face == nullptr || e->face->surface_type != Cylinder) return true;
    if (!find_surface_frame(e->face->surface)) return true;
    if (e->generator) return true;
    if (e->origin == nullptr || e->next == nullptr || e->next->next == nullptr) return true;
    DequeHalfedge* next_r = e->next->next;
    DequeVertex* next_k = k->id == e->origin->id ? next_r->target_vertex() : next_r->origin;
    if (!collapse_edge(e, k, true)) return false;
    if (is_halfedge_deleted(next_r) || next_r == h || next_r->twin == h) return true;
    if (next_r->twin == nullptr || next_r->twin->face == nullptr ||
        next_r->twin->face->surface_type != Cylinder || next_k == nullptr) {
      return true;
    }
    r = next_r;
    k = next_k;
  }
  return true;
}

bool DequeMesh::collapse_edge_with_strip(DequeHalfedge* h, DequeVertex* kept) {
  if (h == nullptr || kept == nullptr) return false;
  DequeHalfedge* q = h->twin;
  if (q != nullptr && q->prev != nullptr && q->next != nullptr && q->prev->prev != nullptr &&
      q->prev->prev->id == q->next->id) {
    DequeHalfedge* r = q->prev;
    DequeHalfedge* s = q->next;
    DequeHalfedge* from = q->origin != nullptr && kept->id == q->origin->id ? s : r;
    if (!collapse_cylinder_strip(from, r->origin)) return false;
  }
  return collapse_edge(h, kept, true);
}

// ---------------------------------------------------------------------------------------
// Clean-ups

bool DequeMesh::remove_dangling_edges() {
  for (DequeHalfedge& b : m_halfedges) {
    if (is_halfedge_deleted(&b) || b.next == nullptr || b.next != b.twin) continue;
    DequeHalfedge* back = b.next;
    DequeHalfedge* before = b.prev;
    DequeHalfedge* after = back->next;
    // A loop of the two half-edges alone has no loop to keep.
    if (before == nullptr || after == nullptr || after == &b) continue;
    DequeVertex* tip = back->origin;
    before->next = after;
    after->prev = before;
    if (b.origin != nullptr) b.origin->halfedge = after;
    if (b.face != nullptr) {
      if (b.is_on_inner_loop()) {
        b.face->replace_loop_start(&b, before);
        b.face->replace_loop_start(back, before);
      } else {
        b.face->first = before;
      }
    }
    m_deleted_halfedges.insert(b.id);
    m_deleted_halfedges.insert(back->id);
    unlist(*this, &b);
    unlist(*this, back);
    if (tip != nullptr) m_deleted_vertices.insert(tip->id);
    if (before->next != nullptr && before->next->next == before) collapse_two_edge_loop(before);
  }
  return true;
}

void DequeMesh::collapse_two_edge_loop(DequeHalfedge* h) {
  if (h == nullptr || h->next == nullptr || h->next->next == nullptr ||
      h->next->next->id != h->id) {
    return;
  }
  DequeHalfedge* n = h->next;
  remove_face(h->face);
  remove_halfedge(h);
  remove_halfedge(n);
  DequeHalfedge* a = h->twin;
  DequeHalfedge* b = n->twin;
  if (a != nullptr) a->twin = b;
  if (b != nullptr) b->twin = a;
  // The ends keep a live outgoing half-edge across the joined edge.
  for (DequeHalfedge* e : {a, b}) {
    if (e == nullptr || e->origin == nullptr || is_halfedge_deleted(e)) continue;
    DequeVertex* v = e->origin;
    if (!is_vertex_id_deleted(v->id) && !is_live(v->halfedge)) v->halfedge = e;
  }
}

void DequeMesh::remove_zero_length_edges() {
  for (DequeHalfedge& b : m_halfedges) {
    if (is_halfedge_deleted(&b) || b.origin == nullptr || b.next == nullptr) continue;
    if (b.next->origin != b.origin) continue;
    if (!is_triangle_loop(b)) {
      remove_zero_length_edge(&b);
      continue;
    }
    DequeHalfedge* next = b.next;
    DequeHalfedge* prev = b.prev;
    DequeHalfedge* twin = b.twin;
    if (prev == nullptr) continue;
    dissolve_triangle(&b);
    DequeHalfedge* a = prev->twin;
    DequeHalfedge* c = next->twin;
    for (DequeHalfedge* e : {a, c}) {
      if (e != nullptr && e->origin != nullptr && !is_vertex_id_deleted(e->origin->id) &&
          !is_live(e->origin->halfedge)) {
        e->origin->halfedge = e;
      }
    }
    if (twin == nullptr || twin == &b || is_halfedge_deleted(twin)) continue;
    if (is_triangle_loop(*twin)) {
      dissolve_triangle(twin);
    } else {
      // The twin side keeps its face: close its loop over the twin.
      remove_halfedge(twin);
      unlink_collapsed_halfedge(twin);
    }
  }
}

void DequeMesh::remove_edge_chain(DequeHalfedge* h) {
  std::vector<DequeHalfedge*> chain;
  walk_loop(h, m_halfedges.size() + 1, [&](DequeHalfedge& e) { chain.push_back(&e); });
  for (DequeHalfedge* e : chain) {
    remove_halfedge(e);
    remove_halfedge(e->twin);
    remove_vertex(e->origin);
  }
}

void DequeMesh::delete_loop_halfedges(DequeHalfedge* h) {
  std::vector<DequeHalfedge*> loop;
  walk_loop(h, m_halfedges.size() + 1, [&](DequeHalfedge& e) { loop.push_back(&e); });
  for (DequeHalfedge* e : loop) {
    drop_halfedge(e);
    drop_halfedge(e->twin);
  }
}

void DequeMesh::redirect_merged_origins() {
  for (DequeHalfedge& h : m_halfedges) {
    if (h.origin == nullptr || h.origin->halfedge == nullptr) continue;
    DequeVertex* owner = h.origin->halfedge->origin;
    if (owner != nullptr && owner != h.origin) h.origin = owner;
  }
}

}  // namespace KestGeometry
