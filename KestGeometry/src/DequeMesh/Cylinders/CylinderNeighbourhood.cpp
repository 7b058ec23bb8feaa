// Read-only queries around cylinder faces: arc length of an edge, the walk across a strip of
// cylinder faces and the collection of the cylinder faces and surfaces around a half-edge.

#include <algorithm>
#include <cmath>
#include <cstddef>
#include <set>
#include <utility>

#include "KestGeometry/src/DequeMesh/Cylinders/ArcBounds.h"
#include "KestGeometry/src/DequeMesh/DequeMesh.h"
#include "foundation/math/IndexRange.h"

namespace KestGeometry {

using KestUtil::in_range;

namespace {

using MarkSets = std::pair<std::set<int>, std::set<int>>;

bool on_cylinder_face(const DequeHalfedge* h) { return h != nullptr && is_cylinder_face(h->face); }

// A cylinder half-edge goes by its surface index into the first set when it is a generator,
// by its face id into the second otherwise.
void sort_into(const DequeHalfedge* x, MarkSets& marks) {
  if (!on_cylinder_face(x)) return;
  if (x->generator) {
    marks.first.insert(x->face->surface);
  } else {
    marks.second.insert(x->face->id);
  }
}

}  // namespace

int arc_surface_index(const DequeHalfedge& h) {
  if (on_cylinder_face(&h)) return h.face->surface;
  if (on_cylinder_face(h.twin)) return h.twin->face->surface;
  return -1;
}

double DequeMesh::edge_arc_length_on_cylinder(const DequeHalfedge& h) const {
  const int index = arc_surface_index(h);
  if (!in_range(index, m_surfaces.size())) return 0.0;
  if (!has_ends(&h)) return 0.0;
  // The end is the reference point of the frame.
  return arc_length_on_cylinder(h.origin->position, h.next->origin->position,
                                m_surfaces[static_cast<std::size_t>(index)]);
}

bool DequeMesh::edge_arc_surely_above(const DequeHalfedge& h, double limit) const {
  const int index = arc_surface_index(h);
  if (!in_range(index, m_surfaces.size()) || !has_ends(&h)) return false;
  const AnalyticalSurfaceData& S = m_surfaces[static_cast<std::size_t>(index)];
  if (S.type != Cylinder) return false;
  // The arc is measured from the polar angles of both ends in a frame built from the end
  // vertex; those angles are exact to far below the margins here while each end lies more
  // than 2e-5 off the axis and its offset from the axis is at least a thousandth of its
  // distance from the axis origin. The sine of the turn between the ends bounds the turn
  // from below.
  const double axis_length = S.axis.length();
  if (!(std::fabs(axis_length - 1.0) < 1e-6)) return false;
  const Vec3 a = S.axis / axis_length;
  const Vec3 p = h.origin->position - S.origin;
  const Vec3 q = h.next->origin->position - S.origin;
  const Vec3 pr = p - a * Vec3::dot(p, a);
  const Vec3 qr = q - a * Vec3::dot(q, a);
  const double lp = pr.length();
  const double lq = qr.length();
  if (!(lp > 2e-5 && lq > 2e-5 && lp >= 1e-3 * p.length() && lq >= 1e-3 * q.length())) {
    return false;
  }
  const double sine = std::fabs(Vec3::dot(Vec3::cross(pr, qr), a)) / (lp * lq);
  return sine >= 1e-6 && 0.5 * sine * S.radius > limit;
}

namespace {

using ArcEnd = LoopArcBounds::End;

// The unit axis of a cylinder surface for the bounds; false when the axis is not unit to
// within 1e-6 (the bounds say nothing then).
bool bounds_axis(const AnalyticalSurfaceData& S, Vec3& a) {
  const double axis_length = S.axis.length();
  if (!(std::fabs(axis_length - 1.0) < 1e-6)) return false;
  a = S.axis / axis_length;
  return true;
}

[[gnu::always_inline]] inline ArcEnd arc_end(const Vec3& position, const AnalyticalSurfaceData& S,
                                             const Vec3& a) {
  const Vec3 p = position - S.origin;
  const Vec3 pr = p - a * Vec3::dot(p, a);
  return {pr, pr.length(), p.length()};
}

// The sine of the turn round the axis between the ends.
[[gnu::always_inline]] inline double turn_sine(const ArcEnd& P, const ArcEnd& Q, const Vec3& a) {
  return std::fabs(Vec3::dot(Vec3::cross(P.radial, Q.radial), a)) /
         (P.radial_length * Q.radial_length);
}

[[gnu::always_inline]] inline void add_lower_bound(const ArcEnd& P, const ArcEnd& Q, double sine,
                                                   double radius, EdgeArcBounds& bounds) {
  // The lower bound as in DequeMesh::edge_arc_surely_above, which explains it.
  const double lp = P.radial_length;
  const double lq = Q.radial_length;
  if (lp > 2e-5 && lq > 2e-5 && lp >= 1e-3 * P.offset_length && lq >= 1e-3 * Q.offset_length &&
      sine >= 1e-6) {
    bounds.above_known = true;
    bounds.low = 0.5 * sine * radius;
  }
}

[[gnu::always_inline]] inline void add_upper_bound(const ArcEnd& P, const ArcEnd& Q, double sine,
                                                   double radius, EdgeArcBounds& bounds) {
  const double lp = P.radial_length;
  const double lq = Q.radial_length;
  const double np = P.offset_length;
  const double nq = Q.offset_length;
  // The measure takes the polar angle of each end in a frame whose second row points from
  // the end vertex to the axis. With both ends clear of the axis and turned by less than a
  // quarter, both angles lie near three quarters of a turn, away from the short-vector and
  // wrap-around cases of the polar angle.
  if (!(lp > 1e-4 && lq > 1e-4 && lp >= 1e-2 * np && lq >= 1e-2 * nq) ||
      !(Vec3::dot(P.radial, Q.radial) > 0.0)) {
    return;
  }
  // Below a quarter turn the turn is at most pi/2 times its sine. Each measured angle is off
  // by a few units in the last place of the end's offsets over its distance from the axis,
  // plus the axial offsets that the frame rows, unit only to rounding, leak into the plane;
  // the slack terms bound these generously, and the bound keeps a factor of four.
  constexpr double kUnit = 1.2e-16;
  const double sp = np / lp;
  const double sq = nq / lq;
  const double turn =
      1.6 * (sine + 8.0 * kUnit) + 64.0 * kUnit * (sp + sq) * (1.0 + sp + sq) + 1e-14;
  if (turn < 0.5) {
    bounds.below_known = true;
    bounds.high = 4.0 * turn * std::fabs(radius);
  }
}

EdgeArcBounds bounds_between(const ArcEnd& P, const ArcEnd& Q, const Vec3& a, double radius) {
  EdgeArcBounds bounds;
  const double sine = turn_sine(P, Q, a);
  add_lower_bound(P, Q, sine, radius, bounds);
  add_upper_bound(P, Q, sine, radius, bounds);
  return bounds;
}

}  // namespace

EdgeArcBounds edge_arc_bounds(const DequeMesh& mesh, const DequeHalfedge& h) {
  if (!has_ends(&h)) return {};
  return edge_arc_bounds(mesh, h, h.origin->position, h.next->origin->position);
}

EdgeArcBounds edge_arc_bounds(const DequeMesh& mesh, const DequeHalfedge& h, const Vec3& from,
                              const Vec3& to) {
  const int index = arc_surface_index(h);
  if (!in_range(index, mesh.m_surfaces.size()) || !has_ends(&h)) return {};
  return arc_bounds_on(mesh.m_surfaces[static_cast<std::size_t>(index)], from, to);
}

EdgeArcBounds arc_bounds_on(const AnalyticalSurfaceData& S, const Vec3& from, const Vec3& to) {
  Vec3 a;
  if (S.type != Cylinder || !bounds_axis(S, a)) return {};
  return bounds_between(arc_end(from, S, a), arc_end(to, S, a), a, S.radius);
}

void LoopArcBounds::measure(const DequeMesh& mesh, std::span<DequeHalfedge* const> loop) {
  const std::size_t n = loop.size();
  m_size = n;
  m_from_ends = false;
  if (n <= kInPlace) {
    m_ends_at = m_ends_in_place;
    m_bounds_at = m_bounds_in_place;
  } else {
    m_ends.resize(n);
    m_bounds.resize(n);
    m_ends_at = m_ends.data();
    m_bounds_at = m_bounds.data();
  }
  if (n == 0) return;
  // A closed loop of one cylinder face: every edge is measured on that face's surface.
  const DequeFace* face = loop[0]->face;
  bool shared = is_cylinder_face(face) && in_range(face->surface, mesh.m_surfaces.size());
  for (std::size_t k = 0; k < n && shared; ++k) {
    const DequeHalfedge* h = loop[k];
    shared = h->face == face && has_ends(h) && h->next == loop[k + 1 < n ? k + 1 : 0];
  }
  if (!shared) {
    for (std::size_t k = 0; k < n; ++k) m_bounds_at[k] = edge_arc_bounds(mesh, *loop[k]);
    return;
  }
  const AnalyticalSurfaceData& S = mesh.m_surfaces[static_cast<std::size_t>(face->surface)];
  if (S.type != Cylinder || !bounds_axis(S, m_axis)) {
    std::fill(m_bounds_at, m_bounds_at + n, EdgeArcBounds{});
    return;
  }
  // The bounds of an edge are found from its ends when asked for.
  m_radius = S.radius;
  m_from_ends = true;
  for (std::size_t k = 0; k < n; ++k) m_ends_at[k] = arc_end(loop[k]->origin->position, S, m_axis);
}

EdgeArcBounds LoopArcBounds::operator[](std::size_t k) const {
  if (!m_from_ends) return m_bounds_at[k];
  return bounds_between(m_ends_at[k], m_ends_at[k + 1 < m_size ? k + 1 : 0], m_axis, m_radius);
}

bool LoopArcBounds::above(std::size_t k, double limit) const {
  if (!m_from_ends) return m_bounds_at[k].above(limit);
  const End& P = m_ends_at[k];
  const End& Q = m_ends_at[k + 1 < m_size ? k + 1 : 0];
  EdgeArcBounds bounds;
  add_lower_bound(P, Q, turn_sine(P, Q, m_axis), m_radius, bounds);
  return bounds.above(limit);
}

bool LoopArcBounds::below(std::size_t k, double limit) const {
  if (!m_from_ends) return m_bounds_at[k].below(limit);
  const End& P = m_ends_at[k];
  const End& Q = m_ends_at[k + 1 < m_size ? k + 1 : 0];
  EdgeArcBounds bounds;
  add_upper_bound(P, Q, turn_sine(P, Q, m_axis), m_radius, bounds);
  return bounds.below(limit);
}

bool DequeHalfedge::reaches_across_strip(const DequeHalfedge& target) const {
  const DequeHalfedge* q = twin;
  if (!on_cylinder_face(q)) return false;
  // Without a target on it a closed ring of faces would be walked for ever.
  std::set<const DequeFace*> entered;
  while (true) {
    if (q->generator) return false;
    if (q->id == target.id) return true;
    if (!entered.insert(q->face).second) return false;
    if (q->next == nullptr || q->prev == nullptr) return false;
    const int k = q->face->loop_length();
    if (k == 4) {
      if (q->next->next == nullptr) return false;
      q = q->next->next->twin;
    } else if (k == 3) {
      if (!q->next->generator) {
        q = q->next->twin;
      } else if (!q->prev->generator) {
        q = q->prev->twin;
      } else {
        return false;
      }
    } else {
      return false;
    }
    if (!on_cylinder_face(q)) return false;
  }
}

void DequeMesh::collect_cylinder_neighbours(const DequeHalfedge& h, std::set<int>& faces) const {
  auto add = [&faces](const DequeHalfedge* x) {
    if (on_cylinder_face(x) && !x->generator) faces.insert(x->face->id);
  };
  add(h.twin);
  for (int id : related_halfedge_ids(h)) {
    const DequeHalfedge* b = halfedge_at(id);
    add(b);
    add(b->twin);
  }
}

void DequeMesh::collect_related_cylinder_sides(const DequeHalfedge& h, MarkSets& marks) const {
  for (int id : related_halfedge_ids(h)) {
    const DequeHalfedge* b = halfedge_at(id);
    sort_into(b, marks);
    sort_into(b->twin, marks);
  }
}

void DequeHalfedge::collect_related_cylinder_neighbours(MarkSets& marks,
                                                        const DequeMesh& mesh) const {
  auto visit = [&](const std::set<int>& ids) {
    for (int id : ids) {
      const DequeHalfedge* b = mesh.halfedge_at(id);
      if (b == nullptr) continue;
      sort_into(on_cylinder_face(b) ? b : b->twin, marks);
    }
  };
  visit(related);
  if (twin != nullptr) visit(twin->related);
}

void DequeMesh::collect_cylinder_surroundings(const DequeHalfedge& h, MarkSets& marks) const {
  if (on_cylinder_face(h.twin) && (h.face == nullptr || h.twin->face->surface != h.face->surface)) {
    sort_into(h.twin, marks);
    collect_related_cylinder_sides(*h.twin, marks);
  }
  collect_related_cylinder_sides(h, marks);
  h.collect_related_cylinder_neighbours(marks, *this);
}

}  // namespace KestGeometry
