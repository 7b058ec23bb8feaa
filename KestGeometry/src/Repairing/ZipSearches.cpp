// Searches of the zip walk: the next open half-edges at a vertex and the bridge edge between
// two vertices.

#include <cmath>
#include <cstddef>
#include <set>

#include "KestGeometry/src/DequeMesh/DequeMesh.h"
#include "KestGeometry/src/Repairing/EdgeZipper.h"
#include "foundation/math/Geometry.h"

namespace KestGeometry {

namespace {

constexpr int kFanTurnLimit = 10000;

// Same bounds rule as a plain table lookup: a null mesh or an id outside the table gives null,
// which the searches treat as an empty vertex.
const KestUtil::SmallIdSet* outgoing_list(const DequeMesh* mesh, int id) {
  if (mesh == nullptr || id < 0 ||
      static_cast<std::size_t>(id) >= mesh->m_vertex_outgoing.size()) {
    return nullptr;
  }
  return &mesh->m_vertex_outgoing[static_cast<std::size_t>(id)];
}

// Best open half-edge among those registered at the vertex (`incoming`: their previous ones),
// by the value sign * dir(c) . d.
bool best_open_halfedge(const DequeMesh* mesh, int exclude, int vertex_id, const Vec3& d,
                        bool incoming, double sign, DequeHalfedge*& found) {
  const KestUtil::SmallIdSet* list = outgoing_list(mesh, vertex_id);
  if (list == nullptr) return false;
  // The comparison is strict, so a candidate with the value -1, pointing exactly the wrong way, is
  // never chosen, and among equals the first one stays. `found` is written only on success.
  double best = -1.0;
  DequeHalfedge* chosen = nullptr;
  for (int id : *list) {
    const DequeHalfedge* h = mesh->halfedge_at(id);
    if (h == nullptr) continue;
    // Only outgoing half-edges are registered at a vertex; one that arrives there is reached as
    // the predecessor of a registered one.
    DequeHalfedge* c = incoming ? h->prev : const_cast<DequeHalfedge*>(h);
    if (c == nullptr || c->twin != nullptr || c->id == exclude || c->next == nullptr) continue;
    const double value = sign * Vec3::dot(c->direction(), d);
    if (value > best) {
      best = value;
      chosen = c;
    }
  }
  if (chosen == nullptr) return false;
  found = chosen;
  return true;
}

// The first half-edge from a to b whose fan at a opens; null otherwise.
DequeHalfedge* open_fan_edge(const DequeMesh* mesh, const DequeVertex* a, const DequeVertex* b) {
  const KestUtil::SmallIdSet* list = outgoing_list(mesh, a->id);
  if (list == nullptr) return nullptr;
  for (int id : *list) {
    DequeHalfedge* e = const_cast<DequeHalfedge*>(mesh->halfedge_at(id));
    if (e == nullptr || e->target_vertex() != b) continue;
    const DequeHalfedge* c = e;
    // `c->prev` arrives at a and its twin leaves a, so each turn moves to the next face around a.
    // A missing twin means that the fan is open; coming back to e means that it is closed.
    for (int turn = 0; turn < kFanTurnLimit; ++turn) {
      if (c->prev == nullptr || c->prev->twin == nullptr) return e;
      c = c->prev->twin;
      if (c == e) return nullptr;
    }
    return nullptr;
  }
  return nullptr;
}

}  // namespace

// The sign -1 favours the arriving half-edge that runs most directly against d: for d = (1,0,0), a
// direction of (-1,0,0) scores 1.
bool EdgeZipper::find_next_h(int exclude, int vertex_id, const Vec3& d,
                             DequeHalfedge*& found) const {
  return best_open_halfedge(m_mesh, exclude, vertex_id, d, true, -1.0, found);
}

// Here the half-edge leaves the vertex and should run along d, so the cosine counts as it is.
bool EdgeZipper::find_next_t(int exclude, int vertex_id, const Vec3& d,
                             DequeHalfedge*& found) const {
  return best_open_halfedge(m_mesh, exclude, vertex_id, d, false, 1.0, found);
}

// The direction a to b has precedence: once such an edge exists its fan decides, even if the
// answer is null. The reverse direction is searched only when there is none.
DequeHalfedge* EdgeZipper::find_bridge_edge(const DequeVertex* a, const DequeVertex* b) const {
  if (m_mesh == nullptr || a == nullptr || b == nullptr) return nullptr;
  const KestUtil::SmallIdSet* at_a = outgoing_list(m_mesh, a->id);
  if (at_a != nullptr) {
    for (int id : *at_a) {
      const DequeHalfedge* e = m_mesh->halfedge_at(id);
      if (e != nullptr && e->target_vertex() == b) return open_fan_edge(m_mesh, a, b);
    }
  }
  return open_fan_edge(m_mesh, b, a);
}

// Adds up the distances of p from the planes and cylinders around the vertex, once per registered
// half-edge. Two faces on one plane with p 0.02 away therefore give 0.04. Other surface types add
// nothing.
double EdgeZipper::surface_deviation(const DequeVertex* vertex, const Vec3& p) const {
  const KestUtil::SmallIdSet* list = vertex != nullptr ? outgoing_list(m_mesh, vertex->id) : nullptr;
  if (list == nullptr) return 0.0;
  double sum = 0.0;
  for (int id : *list) {
    const DequeHalfedge* h = m_mesh->halfedge_at(id);
    const BrepSurfaceData* s = h != nullptr ? m_mesh->surface_of(h->face) : nullptr;
    if (s == nullptr) continue;
    if (s->type == Plane) {
      sum += std::fabs(Vec3::dot(p - s->origin, s->axis));
    } else if (s->type == Cylinder) {
      Vec3 foot;
      sum += std::fabs(KestMath::point_line_closest_point(s->origin, s->axis, p, foot) - s->radius);
    }
  }
  return sum;
}

// Tells whether a spike vertex lies beside the surplus of the longer side, the stretch beyond the
// end of the shorter one. With lengths 10 and 8 on nearly coincident sides, that stretch is about
// 2 long and the spike must be less than 2 from the line. Equal lengths give false, as no distance
// is below 0.
bool EdgeZipper::spike_beside_longer_edge(const DequeHalfedge* h, const DequeHalfedge* t) const {
  if (m_mesh == nullptr || h == nullptr || t == nullptr || h->next == nullptr ||
      t->next == nullptr) {
    return false;
  }
  const double a = h->length();
  const double b = t->length();
  const double c = std::fabs(a - b);
  const bool h_longer = a > b;
  const DequeHalfedge* line = h_longer ? h : t;
  const Vec3 origin = line->origin->position;
  const Vec3 dir = line->direction();
  const Vec3 probe = h_longer ? t->target_vertex()->position : h->origin->position;
  const double o = Vec3::dot(probe - origin, dir);
  const double low = h_longer ? 0.0 : o;
  const double high = h_longer ? o : b;
  for (int id : m_spike_vertices) {
    if (id < 0 || static_cast<std::size_t>(id) >= m_mesh->m_vertices.size() ||
        m_mesh->is_vertex_id_deleted(id)) {
      continue;
    }
    const Vec3& q = m_mesh->m_vertices[static_cast<std::size_t>(id)].position;
    const double along = Vec3::dot(q - origin, dir);
    if (KestMath::point_line_distance(origin, dir, q) < c && along > low && along < high) {
      return true;
    }
  }
  return false;
}

// Moves the vertex onto the plane of e's face, but only if the projection falls inside, less than
// about 0.1 from e and at least about 0.001 from the lines of the other edges. On false the vertex
// has not moved.
bool EdgeZipper::project_into_face(DequeVertex* vertex, const DequeHalfedge* e) const {
  if (m_mesh == nullptr || vertex == nullptr || e == nullptr || e->face == nullptr ||
      e->origin == nullptr || e->next == nullptr) {
    return false;
  }
  const Vec3 n = e->face->normal;
  const Vec3 o = e->origin->position;
  const Vec3 p = vertex->position;
  const Vec3 projected = p - n * Vec3::dot(p - o, n);
  const double side = Vec3::dot(Vec3::cross(n, e->direction()), projected - o);
  if (!(side > 0.0) || !(side < 0.099999999)) return false;
  const std::size_t limit = m_mesh->m_halfedges.size();
  std::size_t steps = 0;
  // The step limit ends the walk if the loop never comes back to e.
  for (const DequeHalfedge* f = e->next; f != e; f = f->next) {
    if (f == nullptr || f->origin == nullptr || f->next == nullptr || ++steps > limit) {
      return false;
    }
    if (Vec3::dot(Vec3::cross(n, f->direction()), projected - f->origin->position) <
        0.00099999999) {
      return false;
    }
  }
  vertex->position = projected;
  return true;
}

}  // namespace KestGeometry
