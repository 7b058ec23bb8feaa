// The single steps of the zip walk along a crack: splitting the longer side of a pair where
// the shorter ends and combining a pair of equal length.

#include <cstddef>
#include <set>
#include <vector>

#include "KestGeometry/src/DequeMesh/DequeMesh.h"
#include "KestGeometry/src/Repairing/EdgeZipper.h"

namespace KestGeometry {

namespace {

std::set<int>* outgoing_list(DequeMesh& mesh, const DequeVertex* v) {
  if (v == nullptr || v->id < 0 ||
      static_cast<std::size_t>(v->id) >= mesh.m_vertex_outgoing.size()) {
    return nullptr;
  }
  return &mesh.m_vertex_outgoing[static_cast<std::size_t>(v->id)];
}

void register_at_origin(DequeMesh& mesh, const DequeHalfedge* h) {
  if (std::set<int>* list = outgoing_list(mesh, h->origin)) list->insert(h->id);
}

void twin_pair(DequeHalfedge* a, DequeHalfedge* b) {
  a->twin = b;
  b->twin = a;
}

int face_type(const DequeHalfedge* h) { return h->face != nullptr ? h->face->surface_type : -1; }

// Open half-edges ending at (incoming) or leaving the vertex, other than `exclude`.
std::vector<DequeHalfedge*> open_at(DequeMesh& mesh, const DequeVertex* v,
                                    const DequeHalfedge* exclude, bool incoming) {
  std::vector<DequeHalfedge*> found;
  const std::set<int>* list = outgoing_list(mesh, v);
  if (list == nullptr) return found;
  for (int id : *list) {
    DequeHalfedge* h = mesh.halfedge_at(id);
    if (h == nullptr) continue;
    DequeHalfedge* c = incoming ? h->prev : h;
    if (c == nullptr || c->twin != nullptr || c == exclude || c->next == nullptr) continue;
    found.push_back(c);
  }
  return found;
}

// The candidate with the largest -(dir(c) . d); a value must beat -1 strictly.
DequeHalfedge* most_against(const std::vector<DequeHalfedge*>& candidates, const Vec3& d) {
  double best = -1.0;
  DequeHalfedge* chosen = nullptr;
  for (DequeHalfedge* c : candidates) {
    const double value = -Vec3::dot(c->direction(), d);
    if (value > best) {
      best = value;
      chosen = c;
    }
  }
  return chosen;
}

// Moves the vertex to `to`; when `neighbour` then turns away from its former direction
// (dot product below 0.9), `moved_end` of it follows by the same displacement.
void move_dragging(DequeVertex* vertex, const Vec3& to, const DequeHalfedge* neighbour,
                   DequeVertex* moved_end) {
  const Vec3 before = neighbour->direction();
  const Vec3 shift = to - vertex->position;
  vertex->position = to;
  if (Vec3::dot(neighbour->direction(), before) < 0.9) moved_end->position += shift;
}

}  // namespace

bool EdgeZipper::split_h(DequeHalfedge*& h, DequeHalfedge*& t, std::set<int>& zipped) {
  if (m_mesh == nullptr || h == nullptr || t == nullptr || t->next == nullptr) return false;
  DequeMesh& mesh = *m_mesh;
  DequeVertex* cut = t->target_vertex();
  DequeHalfedge* nt = nullptr;
  if (!find_next_t(t->id, cut->id, -h->direction(), nt)) return false;
  zipped.insert(t->id);
  zipped.insert(h->id);

  const int h_id = h->id;
  DequeHalfedge* p = mesh.copy_halfedge(h_id);
  h = mesh.halfedge_at(h_id);  // the deque may have grown
  DequeVertex* start = h->origin;
  if (start->halfedge == h) start->halfedge = p;
  if (std::set<int>* list = outgoing_list(mesh, start)) list->erase(h->id);
  h->origin = cut;
  p->twin = nullptr;
  register_at_origin(mesh, p);
  register_at_origin(mesh, h);
  twin_pair(h, t);

  DequeHalfedge* before = h->prev;
  p->prev = before;
  p->next = h;
  if (before != nullptr) before->next = p;
  h->prev = p;
  h = p;
  m_open_edges.insert(p->id);

  if (face_type(p) > 2 && p->prev != nullptr && p->prev->origin != nullptr) {
    mesh.add_diagonal(p->target_vertex(), p, p->prev->origin, p->prev);
  }
  t = nt;
  return true;
}

bool EdgeZipper::split_t(DequeHalfedge*& h, DequeHalfedge*& t, std::set<int>& zipped) {
  if (m_mesh == nullptr || h == nullptr || t == nullptr || t->next == nullptr) return false;
  DequeMesh& mesh = *m_mesh;
  DequeHalfedge* nh = nullptr;
  if (!find_next_h(h->id, h->origin->id, t->direction(), nh)) return false;
  zipped.insert(t->id);
  zipped.insert(h->id);

  const int t_id = t->id;
  DequeHalfedge* s = mesh.copy_halfedge(t_id);
  t = mesh.halfedge_at(t_id);
  s->origin = h->origin;
  s->twin = nullptr;
  register_at_origin(mesh, s);
  twin_pair(h, t);

  DequeHalfedge* after = t->next;
  s->next = after;
  s->prev = t;
  if (after != nullptr) after->prev = s;
  t->next = s;
  t = s;
  m_open_edges.insert(s->id);

  if (face_type(s) >= 3 && mesh.split_quad(s->prev) != 0) return false;
  h = nh;
  return true;
}

int EdgeZipper::combine(DequeHalfedge*& h, DequeHalfedge*& t, std::set<int>& zipped) {
  if (m_mesh == nullptr || h == nullptr || t == nullptr || t->next == nullptr) return -1;
  DequeMesh& mesh = *m_mesh;
  zipped.insert(h->id);
  zipped.insert(t->id);
  DequeVertex* a = h->origin;
  DequeVertex* b = t->target_vertex();
  const std::vector<DequeHalfedge*> hs = open_at(mesh, a, h, true);
  const std::vector<DequeHalfedge*> ts = open_at(mesh, b, t, false);

  DequeHalfedge* h2 = nullptr;
  DequeHalfedge* t2 = nullptr;
  if (hs.size() == 1 && ts.size() > 1) {
    h2 = hs.front();
    t2 = most_against(ts, h2->direction());
  } else if (ts.size() == 1 && hs.size() > 1) {
    t2 = ts.front();
    h2 = most_against(hs, t2->direction());
  } else {
    find_next_h(h->id, a->id, -h->direction(), h2);
    t2 = most_against(ts, h->direction());
  }
  if (h2 == nullptr && t2 == nullptr) return -1;
  if (h2 == nullptr || t2 == nullptr || b == h2->origin || a == t2->target_vertex()) return 1;

  if (face_type(h) > 2 && face_type(t) > 2) {
    const Vec3 middle = (a->position + b->position) * 0.5;
    move_dragging(b, middle, t2, t2->target_vertex());
    move_dragging(a, middle, h2, h2->origin);
  }

  DequeVertex* keep = a;
  DequeVertex* gone = b;
  if (surface_deviation(a, b->position) > surface_deviation(b, a->position)) {
    keep = b;
    gone = a;
  }
  twin_pair(h, t);
  h = h2;
  t = t2;
  merge_vertex_into(gone, keep);
  return 0;
}

}  // namespace KestGeometry
