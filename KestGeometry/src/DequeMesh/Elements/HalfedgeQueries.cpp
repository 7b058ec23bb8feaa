// Geometry queries on single half-edges: directions, lengths, points, planar tests, tests
// across an edge and loop id collection.

#include <cmath>

#include "KestGeometry/src/DequeMesh/Elements/DequeElements.h"
#include "KestGeometry/src/DequeMesh/Elements/LoopWalk.h"
#include "KestGeometry/src/DequeMesh/Elements/RingWalk.h"

namespace KestGeometry {

using Vec2 = KestMath::Vec2d;

namespace {

Vec2 planar(const DequeVertex& v) { return Vec2(v.u, v.v); }

// Both faces across the edge, or false when the twin or a face is missing.
bool faces_across(const DequeHalfedge& h, const DequeFace*& here, const DequeFace*& there) {
  // Neither output is written on false, so a caller must test the result before it reads a face.
  if (h.twin == nullptr || h.face == nullptr || h.twin->face == nullptr) return false;
  here = h.face;
  there = h.twin->face;
  return true;
}

}  // namespace

Vec3 DequeHalfedge::edge_vector() const { return target_vertex()->position - origin->position; }

double DequeHalfedge::length() const { return edge_vector().length(); }

Vec3 DequeHalfedge::direction() const {
  const Vec3 e = edge_vector();
  // The limit is on the squared length, so an edge shorter than 1e-10 gives the default vector
  // instead of a division by almost zero.
  if (e.squared_length() < 1e-20) return Vec3();
  return e.normalized();
}

// When the edge is shorter than 1e-10, length_out keeps the value the caller gave it, so set it
// before the call.
Vec3 DequeHalfedge::direction_with_length(double& length_out) const {
  Vec3 e = edge_vector();
  if (e.squared_length() < 1e-20) return Vec3();
  length_out = e.normalize_safe();
  return e;
}

// t is not clamped: 0 gives the origin, 1 the target, and values outside that range extend the
// line beyond the edge.
Vec3 DequeHalfedge::point_at(double t) const {
  const Vec3& o = origin->position;
  const Vec3& d = target_vertex()->position;
  return Vec3(o.x + (d.x - o.x) * t, o.y + (d.y - o.y) * t, o.z + (d.z - o.z) * t);
}

// Uses the straight distance to p, not a projection on the edge, so the ratio is never negative,
// even for a point behind the origin. The edge must have a length above zero.
double DequeHalfedge::relative_distance_from_origin(const Vec3& p) const {
  return (p - origin->position).length() / length();
}

double DequeHalfedge::abs_direction_dot(const Vec3& v) const {
  return std::fabs(Vec3::dot(direction(), v));
}

bool DequeHalfedge::is_longest_in_loop_neighbourhood() const {
  if (next == nullptr || prev == nullptr) return false;
  const double own = length();
  // Both comparisons are strict, so a tie with either neighbour gives false; edges further round
  // the loop are not looked at.
  return own > next->length() && own > prev->length();
}

Vec2 DequeHalfedge::planar_direction() const {
  Vec2 d = planar(*target_vertex()) - planar(*origin);
  if (d.x * d.x + d.y * d.y < 1e-20) return Vec2();
  d.normalize();
  return d;
}

double DequeHalfedge::planar_length() const {
  return (planar(*target_vertex()) - planar(*origin)).length();
}

double DequeHalfedge::planar_distance(const Vec2& p) const {
  const Vec2 o = planar(*origin);
  const Vec2 d = planar_direction();
  // Without a planar direction every point would lie "on the line"; the edge is a point.
  if (d.x == 0.0 && d.y == 0.0) return p.distance(o);
  const double s = Vec2::dot(p - o, d) / length();
  if (s > 1.0) return p.distance(planar(*target_vertex()));
  if (s < 0.0) return p.distance(o);
  // d has unit length, so the cross product is the perpendicular distance to the line.
  return std::fabs((p.x - o.x) * d.y - (p.y - o.y) * d.x);
}

bool DequeHalfedge::separates_planar_points(const Vec2& a, const Vec2& b, double tolerance) const {
  const Vec2 o = planar(*origin);
  const Vec2 d = planar_direction();
  // Signed distance from the edge's line, positive on the right: with o at (0,0) and d = (1,0),
  // the point (0,-1) gives 1.
  auto side = [&](const Vec2& p) { return (p.x - o.x) * d.y - (p.y - o.y) * d.x; };
  const double sa = side(a);
  const double sb = side(b);
  // A point within the tolerance of the line counts as on neither side, so the edge does not
  // separate it from anything.
  return (sa > tolerance && sb < -tolerance) || (sa < -tolerance && sb > tolerance);
}

// Tests the other origins of the loop against p; the walk starts at next and ends on reaching this
// id, so this half-edge's own origin is not measured. A loop that breaks or exceeds the step cap
// counts as not clear.
bool DequeHalfedge::loop_clear_of_point(const Vec2& p, double distance) const {
  if (next == nullptr) return false;
  const DequeHalfedge* h = next;
  for (std::size_t steps = 0; steps < kLoneLoopStepCap; ++steps) {
    if (h->id == id) return true;
    if (planar(*h->origin).distance(p) < distance) return false;
    h = h->next;
    if (h == nullptr) return false;
  }
  return false;
}

// Twice the signed area of the triangle previous origin, origin, target: (0,0), (1,0), (1,1) gives
// 1, a left turn, and a right turn is negative. prev must be set.
double DequeHalfedge::planar_corner_cross() const {
  const Vec2 q = planar(*prev->origin);
  const Vec2 r = planar(*origin);
  const Vec2 s = planar(*target_vertex());
  return (r.x - q.x) * (s.y - q.y) - (s.x - q.x) * (r.y - q.y);
}

double DequeHalfedge::xy_corner_cross() const {
  const Vec3& q = prev->origin->position;
  const Vec3& r = origin->position;
  const Vec3& s = target_vertex()->position;
  return (r.x - q.x) * (s.y - q.y) - (s.x - q.x) * (r.y - q.y);
}

bool DequeHalfedge::is_cylinder_generator() const {
  return face != nullptr && face->surface_type == Cylinder && generator;
}

// With unit normals, 0.5 means faces turned more than 60 degrees apart: a right angle (0)
// qualifies, 45 degrees (about 0.707) does not.
bool DequeHalfedge::is_feature_edge() const { return is_sharp_edge(0.5); }

bool DequeHalfedge::is_sharp_edge(double limit) const {
  const DequeFace* here = nullptr;
  const DequeFace* there = nullptr;
  if (!faces_across(*this, here, there)) return false;
  return Vec3::dot(here->normal, there->normal) < limit;
}

bool DequeHalfedge::is_surface_border() const {
  const DequeFace* here = nullptr;
  const DequeFace* there = nullptr;
  if (!faces_across(*this, here, there)) return false;
  return here->surface != there->surface;
}

bool DequeHalfedge::is_convex_edge() const {
  const DequeFace* here = nullptr;
  const DequeFace* there = nullptr;
  if (!faces_across(*this, here, there)) return false;
  // For a loop that runs counter-clockwise about its normal, the cross product points into this
  // face. On a cube's top, normal (0,0,1) and edge (0,1,0) give (-1,0,0); against the side normal
  // (1,0,0) that is -1, so convex. Coplanar faces give 0 and hence false.
  return Vec3::dot(Vec3::cross(here->normal, edge_vector()), there->normal) < 0.0;
}

bool DequeHalfedge::can_merge_with_next(double tolerance) const {
  // Every link the tests below read must exist.
  if (next == nullptr || prev == nullptr || twin == nullptr) return false;
  const DequeHalfedge* n = next;
  const DequeHalfedge* t = twin;
  if (n->next == nullptr || n->twin == nullptr || t->prev == nullptr || t->next == nullptr ||
      t->next->next == nullptr) {
    return false;
  }
  for (const DequeFace* f : {face, n->face, t->face, n->twin->face}) {
    if (f == nullptr || f->partner >= 0) return false;
  }
  if (!n->origin->partners.empty() || !t->origin->partners.empty() || !related.empty() ||
      !n->next->related.empty() || !t->related.empty() || !t->prev->related.empty()) {
    return false;
  }
  // Here the loop has only three edges, and a merge would leave two; the next test does the same
  // on the twin's side.
  if (prev->id == n->next->id) return false;
  const int h = t->prev->id;
  if (h == t->next->next->id) return false;
  // The negated comparison also rejects a NaN. With tolerance 0.001 the two directions may differ
  // by about 2.5 degrees.
  if (!(Vec3::dot(direction(), n->direction()) > 1.0 - tolerance)) return false;
  // The twin's prev being next's twin means no further edge leaves the shared vertex, and both
  // edges have the same face across.
  return t->face->id == n->twin->face->id && h == n->twin->id;
}

// Ids are added to what the set already holds, and those met before a failed walk stay in it.
bool DequeHalfedge::collect_loop_ids(std::set<int>& ids) const {
  return walk_loop(this, kLoneLoopStepCap, [&](const DequeHalfedge& h) { ids.insert(h.id); }) ==
         WalkEnd::Closed;
}

// Call this while face still names the face to update. Only the face's loop starts change; the
// links of both half-edges stay as they are.
void DequeHalfedge::replace_in_face_loops(DequeHalfedge* other) {
  if (face == nullptr) return;
  if (face->first != nullptr && face->first->id == id) face->first = other;
  for (DequeHalfedge*& start : face->inner_loops) {
    if (start != nullptr && start->id == id) start = other;
  }
}

// Writes this half-edge only; the caller must keep the neighbours' back links, the vertex and the
// face in step.
void DequeHalfedge::set_links(DequeVertex* origin_, DequeHalfedge* twin_, DequeHalfedge* next_,
                              DequeHalfedge* prev_, DequeFace* face_, bool generator_) {
  origin = origin_;
  twin = twin_;
  next = next_;
  prev = prev_;
  face = face_;
  generator = generator_;
}

}  // namespace KestGeometry
