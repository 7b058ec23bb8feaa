// Vertex stars of the contact imprint: the edges of both faces at a meeting vertex ordered
// by angle and classified against the other face.

#include <algorithm>
#include <cmath>
#include <map>
#include <numbers>

#include "KestGeometry/src/BodyContact/PlanarImprint.h"
#include "KestGeometry/src/DequeMesh/DequeMesh.h"

namespace KestGeometry {

namespace {

constexpr int kFollowCap = 10000;

// 2 when x is a neighbour of the other face at the vertex, 0 strictly inside one of its
// corners there, else 1.
int classify_ray(const DequeVertex* x, const std::vector<DequeHalfedge*>& other) {
  if (x == nullptr) return 1;
  for (DequeHalfedge* g : other) {
    if (g->next == nullptr) continue;
    if (g->origin == x || g->next->target_vertex() == x) return 2;
    if (g->point_side_at_corner(*g->next, x->position) > 0) return 0;
  }
  return 1;
}

}  // namespace

// A reversed entry holds a half-edge that comes in to the vertex, so its far end is the origin.
DequeVertex* StarEntry::far_end() const {
  if (halfedge == nullptr) return nullptr;
  return reversed ? halfedge->origin : halfedge->target_vertex();
}

// 2 for different far ends, 1 for the same far end with one half-edge coming in and the other
// going out, 0 for the same far end and sense.
int StarEntry::relation(const StarEntry& other) const {
  if (!same_far_end(other)) return 2;
  return reversed != other.reversed ? 1 : 0;
}

void VertexStar::add_incoming(DequeHalfedge* h, bool side_a) {
  if (h == nullptr) return;
  // The first half-edge with a target fixes the vertex; later ones are not compared with it.
  if (m_vertex == -1 && h->target_vertex() != nullptr) m_vertex = h->target_vertex()->id;
  (side_a ? m_in_a : m_in_b).push_back(h);
}

std::vector<DequeHalfedge*> VertexStar::incoming_halfedges() const {
  if (m_in_a.empty() || m_in_b.empty()) return {};
  std::vector<DequeHalfedge*> all = m_in_a;
  all.insert(all.end(), m_in_b.begin(), m_in_b.end());
  return all;
}

bool VertexStar::has_incoming_a_from(int vertex_id) const {
  for (const DequeHalfedge* h : m_in_a) {
    if (h->origin != nullptr && h->origin->id == vertex_id) return true;
  }
  return false;
}

bool VertexStar::has_incoming_b_from(int vertex_id) const {
  for (const DequeHalfedge* h : m_in_b) {
    if (h->origin != nullptr && h->origin->id == vertex_id) return true;
  }
  return false;
}

double VertexStar::ray_angle(const Vec3& d, const Vec3& ref, const Vec3& perp) {
  const double x = Vec3::dot(d, ref);
  // Rounding can push the product of two unit vectors just past 1, where acos gives NaN, so both
  // ends are answered directly. Otherwise acos covers half a turn and the side of perp picks the
  // half: a product of 0 gives pi/2 on perp's side and 3*pi/2 on the other.
  if (x > 0.999999999999999) return 0.0;
  if (x < -0.999999999999999) return std::numbers::pi;
  const double a = std::acos(x);
  return Vec3::dot(d, perp) > 0.0 ? a : 2.0 * std::numbers::pi - a;
}

void VertexStar::order() {
  // Runs once: a finished or failed star is left as it is. Side A must have a half-edge, since the
  // first one gives the zero direction.
  if (m_in_a.empty() || m_ordered || m_failed) return;
  // The piece of each recorded half-edge's loop that now ends at the vertex.
  auto normalise = [this](std::vector<DequeHalfedge*>& list) {
    // A recorded half-edge may have been split since, so the loop is followed to the piece whose
    // successor starts at the vertex. A broken chain, a full round or the cap fails the whole
    // star.
    for (DequeHalfedge*& h : list) {
      DequeHalfedge* e = h;
      int steps = 0;
      while (e != nullptr && !(e->next != nullptr && e->next->origin != nullptr &&
                               e->next->origin->id == m_vertex)) {
        e = e->next;
        if (++steps > kFollowCap || e == h) {
          e = nullptr;
        }
      }
      if (e == nullptr) return false;
      h = e;
    }
    return true;
  };
  if (!normalise(m_in_b) || !normalise(m_in_a)) {
    m_failed = true;
    return;
  }

  DequeHalfedge* r = m_in_a.front();
  const Vec3 ref = r->direction();
  const Vec3 n = r->face != nullptr ? r->face->normal : Vec3(0.0, 0.0, 1.0);
  // With ref along x and the normal along z, perp is -y, so angles grow clockwise seen from the
  // normal's tip.
  const Vec3 perp = Vec3::cross(ref, n);

  std::multimap<double, StarEntry> rays;
  auto add_rays = [&](const std::vector<DequeHalfedge*>& own,
                      const std::vector<DequeHalfedge*>& other, std::uint8_t side) {
    std::set<int> done;
    for (DequeHalfedge* h : own) {
      // Two recorded half-edges can end up on the same piece, which must give its rays only once.
      if (!done.insert(h->id).second) continue;
      // The incoming direction is negated so that both rays of the corner point away from the
      // vertex.
      rays.emplace(ray_angle(-h->direction(), ref, perp),
                   StarEntry{h, true, side, classify_ray(h->origin, other)});
      DequeHalfedge* out = h->next;
      if (out == nullptr) continue;
      rays.emplace(ray_angle(out->direction(), ref, perp),
                   StarEntry{out, false, side, classify_ray(out->target_vertex(), other)});
    }
  };
  add_rays(m_in_a, m_in_b, 1);
  add_rays(m_in_b, m_in_a, 0);

  std::vector<StarEntry> ascending;
  ascending.reserve(rays.size());
  for (const auto& [angle, entry] : rays) ascending.push_back(entry);
  std::size_t start = ascending.size();
  for (std::size_t i = 0; i < ascending.size(); ++i) {
    // The star must not begin inside a pair of rays to one shared neighbour that straddles angle
    // zero. For far ends P, Q, P with P shared, entry 0 is passed over and Q starts, giving Q, P,
    // P and keeping the pair together.
    if (ascending[i].cls != 2 ||
        (i + 1 < ascending.size() && ascending[i].same_far_end(ascending[i + 1]))) {
      start = i;
      break;
    }
  }
  if (start == ascending.size()) {
    m_failed = true;
    return;
  }
  m_star.clear();
  for (std::size_t k = 0; k < ascending.size(); ++k) {
    m_star.push_back(ascending[(start + k) % ascending.size()]);
  }
  // Turns the clockwise order into a counterclockwise one about the normal.
  std::reverse(m_star.begin(), m_star.end());
  m_ordered = true;
}

}  // namespace KestGeometry
