// Which open half-edge continues the other side of a crack: the ordering of the open edges
// for the zip pass, the partner search at a crack's vertex and the corner chamfer collapse.

#include <algorithm>
#include <cmath>
#include <cstddef>
#include <map>
#include <set>
#include <utility>
#include <vector>

#include "KestGeometry/src/DequeMesh/DequeMesh.h"
#include "KestGeometry/src/Repairing/EdgeZipper.h"

namespace KestGeometry {

namespace {

constexpr int kFanStepLimit = 10000;
constexpr double kPi = 3.14159265358979323846;

// Gives null for a missing vertex or an id outside the table, so callers test the pointer before
// looping.
const KestUtil::SmallIdSet* outgoing_list(const DequeMesh& mesh, const DequeVertex* v) {
  if (v == nullptr || v->id < 0 ||
      static_cast<std::size_t>(v->id) >= mesh.m_vertex_outgoing.size()) {
    return nullptr;
  }
  return &mesh.m_vertex_outgoing[static_cast<std::size_t>(v->id)];
}

bool is_open(const DequeHalfedge* h) {
  return h != nullptr && h->twin == nullptr && h->next != nullptr;
}

// Expects unit vectors. The clamp matters because rounding can lift a dot product to 1.0000000002,
// for which acos returns NaN.
double face_angle(const Vec3& a, const Vec3& b) {
  return std::acos(std::clamp(Vec3::dot(a, b), -1.0, 1.0));
}

Vec3 face_normal(const DequeHalfedge* h) {
  return h->face != nullptr ? h->face->normal : Vec3{0.0, 0.0, 0.0};
}

}  // namespace

// Works in two passes: the first collects the surfaces that carry a spike, the second puts open
// edges on those surfaces behind the others, so zip_pass treats them last. The spike vertices stay
// in m_spike_vertices, where spike_beside_longer_edge reads them.
std::vector<int> EdgeZipper::order_open_edges() {
  m_spike_vertices.clear();
  std::vector<int> ordered;
  if (m_mesh == nullptr) return ordered;
  std::set<int> spike_surfaces;
  for (int id : m_open_edges) {
    if (m_mesh->is_halfedge_id_deleted(id)) continue;
    const DequeHalfedge* h = m_mesh->halfedge_at(id);
    if (h == nullptr || !is_open(h->prev) || h->origin == nullptr) continue;
    const KestUtil::SmallIdSet* at_origin = outgoing_list(*m_mesh, h->origin);
    // A spike is a vertex with a single registered outgoing half-edge where the boundary turns by
    // more than about 134 degrees.
    if (Vec3::dot(h->prev->direction(), h->direction()) < -0.7 && at_origin != nullptr &&
        at_origin->size() == 1) {
      m_spike_vertices.insert(h->origin->id);
      if (h->face != nullptr) spike_surfaces.insert(h->face->surface);
    }
  }
  std::vector<int> last;
  for (int id : m_open_edges) {
    const DequeHalfedge* h = m_mesh->halfedge_at(id);
    const bool on_spike_surface =
        h != nullptr && h->face != nullptr && spike_surfaces.count(h->face->surface) != 0;
    (on_spike_surface ? last : ordered).push_back(id);
  }
  ordered.insert(ordered.end(), last.begin(), last.end());
  return ordered;
}

// h ends at v, and the partner must leave v running back along h. Candidates are ranked by their
// cosine against h, lowest first; folded ones count only when no ranked one is left.
DequeHalfedge* EdgeZipper::zip_partner(DequeHalfedge* h, const std::set<int>& zipped,
                                       bool& overflow) const {
  overflow = false;
  if (m_mesh == nullptr || h == nullptr || h->next == nullptr) return nullptr;
  const DequeVertex* v = h->target_vertex();
  const KestUtil::SmallIdSet* at_v = outgoing_list(*m_mesh, v);
  if (at_v == nullptr) return nullptr;
  const Vec3 dh = h->direction();

  std::map<double, DequeHalfedge*> keyed;
  std::vector<DequeHalfedge*> folds;
  for (int id : *at_v) {
    DequeHalfedge* c = m_mesh->halfedge_at(id);
    if (!is_open(c) || zipped.count(id) != 0) continue;
    if (Vec3::dot(face_normal(h), face_normal(c)) < -0.8) {
      folds.push_back(c);
      continue;
    }
    // The faces between h and c at v: c bounds a fan of less than a half turn with h.
    double sum = face_angle(-dh, h->next->direction());
    const DequeHalfedge* last = h;
    int steps = 0;
    // `h->next->twin` arrives at v again, so each step crosses one edge and adds the corner of the
    // next face. The walk stops at an open edge, which makes `last->next` the far border of the
    // fan, or back at h.
    for (const DequeHalfedge* f = h->next->twin; f != nullptr && f != h && f->next != nullptr;
         f = f->next->twin) {
      if (++steps > kFanStepLimit) {
        overflow = true;
        return nullptr;
      }
      sum += face_angle(-f->direction(), f->next->direction());
      last = f;
    }
    // For a lone square corner the sum is pi/2 and c is its other border: face lies between them,
    // not a crack. A fan of 330 degrees passes, since the 30 degrees left over may be the crack.
    if (c == last->next && sum < kPi) continue;

    const double k = Vec3::dot(c->direction(), dh);
    // The negated form refuses a NaN too; c must lie within 60 degrees of running back along h.
    if (!(k < -0.5)) continue;
    bool rival = false;
    for (int other : *at_v) {
      const DequeHalfedge* registered = m_mesh->halfedge_at(other);
      const DequeHalfedge* l = registered != nullptr ? registered->prev : nullptr;
      if (!is_open(l) || zipped.count(l->id) != 0 || l == h || l == c || l->next == c) continue;
      // c is left to l when it runs back along l more exactly than along h, as with -0.98 for l
      // against -0.9 for h.
      if (k > Vec3::dot(c->direction(), l->direction())) {
        rival = true;
        break;
      }
    }
    if (!rival) keyed.emplace(k, c);
  }

  if (keyed.size() == 1) return keyed.begin()->second;
  if (keyed.size() > 1) {
    auto first = keyed.begin();
    auto second = std::next(first);
    const double k1 = first->first;
    const double k2 = second->first;
    // With -0.995 and -0.95 the first wins outright. With -0.97 and -0.92 the directions are too
    // close to tell, so the face normal nearer to that of h decides.
    if ((k1 < -0.99 && k2 > -0.99) || k2 - k1 > 0.1) return first->second;
    const Vec3 n = face_normal(h);
    return Vec3::dot(face_normal(first->second), n) > Vec3::dot(face_normal(second->second), n)
               ? first->second
               : second->second;
  }
  DequeHalfedge* fold = nullptr;
  double best = 0.0;
  for (DequeHalfedge* c : folds) {
    const double value = Vec3::dot(dh, c->direction());
    if (fold == nullptr || value < best) {
      fold = c;
      best = value;
    }
  }
  return fold;
}

}  // namespace KestGeometry

namespace KestGeometry {

// Solves O + Q*a = P + R*b by projecting on a and on u, which is perpendicular to a and n. For O =
// (0,0,0), a = (1,0,0), P = (3,-2,0), b = (0,1,0), n = (0,0,1) it gives Q = 3 and R = 2. On false,
// Q and R stay untouched.
bool line_pair_parameters(const Vec3& O, const Vec3& a, const Vec3& P, const Vec3& b, const Vec3& n,
                          double& Q, double& R) {
  const double s = Vec3::dot(a, b);
  if (std::fabs(s) > 0.9999) return false;
  const Vec3 u = Vec3::cross(a, n).normalized_or_zero();
  const double r = Vec3::dot(u, b);
  const double t = Vec3::dot(a, a);
  const double v = Vec3::dot(u, a);
  const double w = r * t - s * v;
  if (std::fabs(w) < 1e-10) return false;
  const double f = Vec3::dot(P - O, a);
  const double l = Vec3::dot(u, P - O);
  Q = (r * f - s * l) / w;
  R = (v * f - t * l) / w;
  return true;
}

// Collects first and collapses afterwards, so the loop over m_open_edges runs on an unchanged
// mesh.
void EdgeZipper::collapse_corner_chamfers() {
  if (m_mesh == nullptr) return;
  DequeMesh& mesh = *m_mesh;
  // (tn, hp) -> the shortest chamfer between them and its length
  std::map<std::pair<int, int>, std::pair<DequeHalfedge*, double>> chamfers;
  for (int id : m_open_edges) {
    DequeHalfedge* e = mesh.halfedge_at(id);
    if (!is_open(e) || mesh.is_halfedge_id_deleted(id)) continue;
    std::vector<DequeHalfedge*> before;
    std::vector<DequeHalfedge*> after;
    if (const KestUtil::SmallIdSet* at = outgoing_list(mesh, e->origin)) {
      for (int other : *at) {
        const DequeHalfedge* r = mesh.halfedge_at(other);
        if (r != nullptr && is_open(r->prev)) before.push_back(r->prev);
      }
    }
    if (const KestUtil::SmallIdSet* at = outgoing_list(mesh, e->target_vertex())) {
      for (int other : *at) {
        DequeHalfedge* r = mesh.halfedge_at(other);
        if (is_open(r)) after.push_back(r);
      }
    }
    // With exactly one open edge arriving and one leaving, the two neighbours of e are
    // unambiguous.
    if (before.size() != 1 || after.size() != 1) continue;
    const DequeHalfedge* hp = before.front();
    const DequeHalfedge* tn = after.front();
    const Vec3 de = e->direction();
    const double k = Vec3::dot(tn->direction(), de);
    if (k > 0.2 || Vec3::dot(hp->direction(), de) < -0.2 || k < -0.999) continue;
    const Vec3 n = Vec3::cross(de, tn->direction()).normalized_or_zero();
    if (std::fabs(Vec3::dot(hp->origin->position - e->origin->position, n)) > 0.01) continue;
    const double le = e->length();
    const double lt = tn->length();
    const double lh = hp->length();
    if (le > 0.099999999 || lt < 2.0 * le || lh < 2.0 * le) continue;
    double q = 0.0;
    double r = 0.0;
    // q is measured from the start of e back along hp, r from the start of tn along it. Both
    // inside their lengths means that the two neighbours cross each other and e merely closes the
    // small loop behind the crossing.
    if (!line_pair_parameters(e->origin->position, -hp->direction(), tn->origin->position,
                              tn->direction(), n, q, r) ||
        !(q > 0.0 && q < lh && r > 0.0 && r < lt)) {
      continue;
    }
    const std::pair<int, int> key{tn->id, hp->id};
    auto found = chamfers.find(key);
    if (found == chamfers.end()) {
      chamfers.emplace(key, std::make_pair(e, le));
    } else if (found->second.second > le) {
      found->second = {e, le};
    }
  }
  for (auto& entry : chamfers) {
    DequeHalfedge* e = entry.second.first;
    // An entry whose edge has gone in an earlier collapse is passed over.
    if (!mesh.is_halfedge_deleted(e)) collapse_triangle_edge(e);
  }
}

}  // namespace KestGeometry
