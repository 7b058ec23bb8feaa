// Compound edits that take edges out of the part mesh: joining the faces on both sides of
// an edge, re-splitting quadrilaterals into triangles, merging the coplanar faces of a
// surface, peeling dangling edges, cutting spikes out of loops, dropping faces that have
// shrunk to two edges and collapsing very short edges.

#include <cmath>
#include <cstddef>
#include <cstdint>
#include <set>
#include <vector>

#include "KestGeometry/src/DequeMesh/DequeMesh.h"
#include "KestGeometry/src/DequeMesh/Elements/LoopWalk.h"
#include "KestGeometry/src/DequeMesh/Elements/RingWalk.h"
#include "foundation/math/Geometry.h"
#include "foundation/math/IndexRange.h"

namespace KestGeometry {

using KestUtil::in_range;

namespace {

// Distance below which p's end counts as lying on a far side of the quadrilateral: a tenth
// of 0.00099999999.
constexpr double kSideContact = 9.999999900000001e-05;
// Distance below which a corner lies on the diagonal.
constexpr double kCornerOnDiagonal = 0.00099999999;

}  // namespace

bool DequeMesh::remove_edge_and_merge_faces(DequeHalfedge* h) {
  if (h == nullptr || is_halfedge_deleted(h)) return true;
  DequeHalfedge* t = h->twin;
  if (t == nullptr || h->next == nullptr || h->prev == nullptr || t->next == nullptr ||
      t->prev == nullptr || h->face == nullptr) {
    return false;
  }
  DequeFace* face = h->face;
  DequeHalfedge* start = h->next;
  DequeHalfedge* other_start = t->next;
  const bool first_goes = face->first == h || face->first == t;
  const bool one_face = t->face != nullptr && t->face->id == face->id;
  h->next->prev = t->prev;
  t->prev->next = h->next;
  t->next->prev = h->prev;
  h->prev->next = t->next;
  remove_halfedge(h);
  remove_halfedge(t);
  if (!one_face && t->face != nullptr) remove_face(t->face);
  if (first_goes) {
    // With the same face on both sides the loop falls apart in two (or a dangling edge
    // goes): the face starts on a live loop that is none of its holes.
    std::set<int> holes;
    for (const DequeHalfedge* e : face->inner_loops) {
      if (e != nullptr && e != h && e != t) holes.insert(e->id);
    }
    auto holds_hole = [&](DequeHalfedge* s) {
      bool found = false;
      walk_loop(s, m_halfedges.size() + 1, [&](DequeHalfedge& e) {
        found = holes.count(e.id) != 0;
        return !found;
      });
      return found;
    };
    DequeHalfedge* chosen = nullptr;
    for (DequeHalfedge* c : {start, other_start}) {
      if (c == nullptr || is_halfedge_deleted(c)) continue;
      if (chosen == nullptr) chosen = c;
      if (!one_face) break;
      if (!holds_hole(c)) {
        chosen = c;
        break;
      }
    }
    if (chosen != nullptr) face->first = chosen;
  }
  if (is_halfedge_deleted(start)) return true;
  DequeHalfedge* e = start;
  for (std::size_t steps = 0;; ++steps) {
    if (steps > m_halfedges.size() || e == nullptr) return false;
    e->face = face;
    e = e->next;
    if (e == start) return true;
  }
}

int DequeMesh::split_quad(DequeHalfedge* p) {
  if (p == nullptr || p->face == nullptr || p->face->partner >= 0) return 0;
  if (p->next == nullptr || p->next->next == nullptr || p->prev == nullptr ||
      p->next->next->next != p->prev) {
    return 0;
  }
  DequeHalfedge* const loop[4] = {p, p->next, p->next->next, p->prev};
  for (const DequeHalfedge* e : loop) {
    if (!has_ends(e)) return 0;
  }
  const Vec3 A = p->origin->position;
  const Vec3 B = p->target_vertex()->position;
  const Vec3 C = p->next->target_vertex()->position;
  DequeVertex* d_vertex = p->prev->origin;
  const Vec3 D = d_vertex->position;
  const int surface = p->face->surface;

  // split_face_with_edge from x's end to x.prev's origin.
  auto cut = [&](DequeHalfedge* x) -> DequeHalfedge* {
    if (!has_ends(x) || x->prev == nullptr || x->prev->origin == nullptr) return nullptr;
    return split_face_with_edge(x->target_vertex(), x, x->prev->origin, x->prev);
  };
  for (DequeHalfedge* e : {p->next->next, p->prev}) {
    const Vec3 dir = e->direction();
    const double along = Vec3::dot(B - e->origin->position, dir);
    if (!(along > 0.0 && along < e->length())) continue;
    if (KestMath::point_line_distance(e->origin->position, dir, B) >= kSideContact) continue;
    // p's end touches the far side e.
    if (e->twin == nullptr) return -1;
    if (e->twin->face == nullptr || e->twin->face->surface != surface) return 0;
    if (e->next != nullptr && Vec3::dot(e->next->direction(), dir) < -0.9) {
      DequeHalfedge* n = e->next;
      remove_edge_and_merge_faces(e);
      if (DequeHalfedge* h = cut(n)) cut(h);
    } else if (e->prev != nullptr && Vec3::dot(e->prev->direction(), dir) < -0.9) {
      DequeHalfedge* m = e->prev;
      remove_edge_and_merge_faces(e);
      DequeHalfedge* h = cut(m->next);
      if (h != nullptr) cut(h->next);
    }
    return 0;
  }
  Vec3 d = D - B;
  if (d.squared_length() < 1e-20) return 0;
  d = d * (1.0 / d.length());
  if (KestMath::point_line_distance(B, d, A) < kCornerOnDiagonal ||
      KestMath::point_line_distance(B, d, C) < kCornerOnDiagonal) {
    return 0;
  }
  if (p->target_vertex() != d_vertex)
    split_face_with_edge(p->target_vertex(), p, d_vertex, p->prev);
  return 0;
}

void DequeMesh::remove_two_edge_face(DequeFace& face) {
  DequeHalfedge* p = face.first;
  if (p == nullptr || p->next == nullptr || p->next->next != p || !face.inner_loops.empty() ||
      is_face_deleted(&face)) {
    return;
  }
  DequeHalfedge* n = p->next;
  remove_face(&face);
  m_deleted_halfedges.insert(p->id);
  m_deleted_halfedges.insert(n->id);
  if (p->twin != nullptr) p->twin->twin = n->twin;
  if (n->twin != nullptr) n->twin->twin = p->twin;
  // An end whose side of the face is open takes the other side's twin, which starts there.
  if (p->origin != nullptr && p->origin->halfedge == p) {
    if (p->twin != nullptr) {
      p->origin->halfedge = p->twin->next;
    } else {
      reseat_on_live_outgoing(p->origin, n->twin);
    }
  }
  if (n->origin != nullptr && n->origin->halfedge == n) {
    if (n->twin != nullptr) {
      n->origin->halfedge = n->twin->next;
    } else {
      reseat_on_live_outgoing(n->origin, p->twin);
    }
  }
}

}  // namespace KestGeometry

// ---------------------------------------------------------------------------------------
// Face merging, dangling edges, spikes and short edges

namespace KestGeometry {

namespace {

constexpr double kShortEdge = 0.00099999999;

bool same_id(const DequeHalfedge* a, const DequeHalfedge* b) {
  return a != nullptr && b != nullptr && a->id == b->id;
}

// v is the free end of a dangling edge.
bool is_dangling_tip(const DequeVertex& v) {
  const DequeHalfedge* q = v.halfedge;
  return q != nullptr && same_id(q->prev, q->twin);
}

double edge_length(const DequeHalfedge* h) {
  return has_ends(h) ? (h->target_vertex()->position - h->origin->position).length() : 0.0;
}

}  // namespace

int DequeMesh::merge_coplanar_faces(int surface_index, double threshold) {
  if (!in_range(surface_index, m_surfaces.size())) return 0;
  const std::set<int> faces = m_surfaces[static_cast<std::size_t>(surface_index)].faces;
  std::set<int> inner;
  for (int id : faces) {
    if (!in_range(id, m_faces.size())) continue;
    DequeFace& face = m_faces[static_cast<std::size_t>(id)];
    face.update_normal();
    if (std::isnan(face.normal.x)) face.normal = Vec3(1, 0, 0);
    face.normal.normalize();
    walk_loop(face.first, kLoneLoopStepCap, [&](DequeHalfedge& h) {
      if (h.twin != nullptr && h.twin->face != nullptr && h.twin->face->surface == face.surface) {
        inner.insert(h.id);
      }
    });
  }
  auto tip_test = [&](DequeVertex* v) {
    if (v != nullptr && is_dangling_tip(*v)) peel_dangling_edges(*v);
  };
  auto live_inner = [&](int id) -> DequeHalfedge* {
    DequeHalfedge* h = &m_halfedges[static_cast<std::size_t>(id)];
    if (is_halfedge_deleted(h) || h->face == nullptr || h->twin == nullptr ||
        h->twin->face == nullptr) {
      return nullptr;
    }
    return h;
  };
  for (int id : inner) {
    DequeHalfedge* h = live_inner(id);
    if (h == nullptr) continue;
    DequeFace* other = h->twin->face;
    if (Vec3::dot(h->face->normal, other->normal) <= threshold) continue;
    if (other->id != h->face->id) {
      remove_edge_and_merge_faces(h);
    } else {
      tip_test(h->origin);
      tip_test(h->target_vertex());
    }
  }
  for (int id : inner) {
    DequeHalfedge* h = live_inner(id);
    if (h == nullptr || h->twin->face->id != h->face->id) continue;
    tip_test(h->origin);
    tip_test(h->target_vertex());
  }
  return 0;
}

bool DequeMesh::peel_dangling_edges(DequeVertex& v) {
  DequeHalfedge* q = v.halfedge;
  for (std::size_t steps = 0; steps <= m_halfedges.size(); ++steps) {
    if (q == nullptr || !same_id(q->twin, q->prev) || q->next == nullptr ||
        q->twin->prev == nullptr || q->origin == nullptr) {
      break;
    }
    DequeHalfedge* t = q->twin;
    m_deleted_vertices.insert(q->origin->id);
    m_deleted_halfedges.insert(q->id);
    m_deleted_halfedges.insert(t->id);
    if (t->origin != nullptr) t->origin->halfedge = q->next;
    q->next->prev = t->prev;
    t->prev->next = q->next;
    if (q->face != nullptr && (q->face->first == q || q->face->first == t)) {
      q->face->first = q->next;
    }
    q = q->next;
  }
  return true;
}

void DequeMesh::remove_spike(DequeHalfedge* p) {
  if (p == nullptr || p->next == nullptr) return;
  DequeHalfedge* back = p->next;
  remove_halfedge(p);
  remove_halfedge(back);
  if (p->twin != nullptr) p->twin->twin = back->twin;
  if (back->twin != nullptr) back->twin->twin = p->twin;
}

void DequeMesh::remove_spike_from_loop(DequeHalfedge* p) {
  if (p == nullptr || p->next == nullptr || p->next->next == nullptr || p->prev == nullptr) return;
  DequeHalfedge* back = p->next;
  m_deleted_halfedges.insert(p->id);
  m_deleted_halfedges.insert(back->id);
  DequeFace* face = p->face;
  if (face != nullptr) {
    if (face->first == p || face->first == back) face->first = p->prev;
    if (!is_face_deleted(face)) {
      for (auto it = face->inner_loops.begin(); it != face->inner_loops.end(); ++it) {
        if (*it != p && *it != back) continue;
        if (p->prev == back) {
          face->inner_loops.erase(it);
        } else {
          *it = p->prev;
        }
        break;
      }
    }
  }
  p->prev->next = back->next;
  back->next->prev = p->prev;
  if (p->origin != nullptr) p->origin->halfedge = back->next;
}

namespace {

// A live short half-edge and the end its collapse keeps (null when neither end may stay).
struct ShortEdgeCollapse {
  std::size_t index = 0;
  DequeVertex* kept = nullptr;
};

DequeVertex* collapse_end_kept(const DequeMesh& mesh, DequeHalfedge& edge) {
  if (mesh.is_collapse_allowed(edge, *edge.origin)) return edge.origin;
  if (mesh.is_collapse_allowed(edge, *edge.target_vertex())) return edge.target_vertex();
  return nullptr;
}

bool is_live_short_edge(const DequeMesh& mesh, const DequeHalfedge* edge) {
  // The length first: most edges are long, and the deleted-set lookup costs more.
  return has_ends(edge) && edge_length(edge) < kShortEdge && !mesh.is_halfedge_deleted(edge);
}

// The live short half-edges of [0, count) in order, with the end each collapse would keep
// while the mesh is as it is now. The tests only read the mesh, so the half-edges are shared
// out among threads.
std::vector<ShortEdgeCollapse> short_edge_collapses(DequeMesh& mesh, std::size_t count) {
  const auto n = static_cast<std::int64_t>(count);
  std::vector<std::uint8_t> is_short(count, 0);
#pragma omp parallel for schedule(static) if (n > 4096)
  for (std::int64_t i = 0; i < n; ++i) {
    is_short[static_cast<std::size_t>(i)] =
        is_live_short_edge(mesh, &mesh.m_halfedges[static_cast<std::size_t>(i)]) ? 1 : 0;
  }
  std::vector<ShortEdgeCollapse> found;
  for (std::size_t i = 0; i < count; ++i) {
    if (is_short[i] != 0) found.push_back({i, nullptr});
  }
  const auto m = static_cast<std::int64_t>(found.size());
#pragma omp parallel for schedule(dynamic, 64) if (m > 256)
  for (std::int64_t k = 0; k < m; ++k) {
    ShortEdgeCollapse& c = found[static_cast<std::size_t>(k)];
    c.kept = collapse_end_kept(mesh, mesh.m_halfedges[c.index]);
  }
  return found;
}

}  // namespace

bool DequeMesh::collapse_short_edges() {
  // Until the first collapse the mesh stays as it is, so the short edges and their kept ends
  // are found up front; from a collapse on, each half-edge is tested in its turn.
  std::size_t from = m_halfedges.size();
  for (const ShortEdgeCollapse& c : short_edge_collapses(*this, m_halfedges.size())) {
    if (c.kept == nullptr) continue;
    if (!collapse_edge(&m_halfedges[c.index], c.kept, true)) return false;
    from = c.index + 1;
    break;
  }
  for (std::size_t i = from; i < m_halfedges.size(); ++i) {
    DequeHalfedge* edge = &m_halfedges[i];
    if (!is_live_short_edge(*this, edge)) continue;
    if (DequeVertex* kept = collapse_end_kept(*this, *edge)) {
      if (!collapse_edge(edge, kept, true)) return false;
    }
  }
  return true;
}

bool DequeMesh::collapse_short_edge_chain(DequeHalfedge* p, DequeVertex* keep) {
  // Each pass of the loop, and each level of the recursion, collapses one edge first.
  struct Chain {
    DequeMesh& mesh;
    std::size_t budget;
    bool run(DequeHalfedge* p, DequeVertex* keep) {
      if (p == nullptr || mesh.is_halfedge_deleted(p)) return true;
      for (;;) {
        if (budget == 0) return false;
        const DequeHalfedge* t = p->twin;
        if (t == nullptr || t->next == nullptr || t->prev == nullptr ||
            t->prev != t->next->next) {
          break;
        }
        const double length = edge_length(t);
        if (edge_length(t->prev) >= length || edge_length(t->next) >= length) break;
        const DequeVertex* apex = t->prev->origin;
        if (apex == nullptr || apex->touches_several_surfaces()) break;
        --budget;
        const bool next_shorter = edge_length(t->next) < edge_length(t->prev);
        const bool done = next_shorter ? run(t->next, t->next->origin) : run(t->prev, t->origin);
        if (!done) return false;
        if (mesh.is_halfedge_deleted(p)) return true;
      }
      return mesh.collapse_edge(p, keep, true);
    }
  };
  return Chain{*this, m_halfedges.size()}.run(p, keep);
}

}  // namespace KestGeometry
