/*
 * Builds row frames for planes and cylinders, and answers where points lie against half-edge
 * loops. The loop test projects an edge and the point into two axes, keeps the nearest edge above
 * the point, and reads the side from that edge's direction. The one-point query and
 * LoopPointLocator share consider_edge and answer_of, so both reach the same verdicts; the locator
 * adds cached layouts with edges filed in cells by x. When a frame gives the undecided answer -2,
 * both turn the axes about the face normal and try again. The remaining queries find the triangle
 * edge, the opposite edge or the partner face's edge for a point or half-edge.
 */
#include "KestGeometry/src/DequeMesh/Elements/FaceLoopQueries.h"

#include <cmath>
#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <vector>

#include "KestGeometry/src/DequeMesh/DequeMesh.h"
#include "KestGeometry/src/DequeMesh/Elements/LoopWalk.h"
#include "foundation/math/Geometry.h"
#include "foundation/math/IndexRange.h"

namespace KestGeometry {

using KestUtil::in_range;

using KestMath::Matrix3x3;
using KestMath::Matrix4x4;

namespace {

// The vector divided by its length; the zero vector stays zero.
Vec3 unit(const Vec3& v) {
  const double len = v.length();
  return len > 0.0 ? v / len : Vec3();
}

// The translation is the negated origin as it stands, not rotated by the rows.
Matrix4x4 frame_from_rows(const Vec3& r0, const Vec3& r1, const Vec3& r2, const Vec3& origin) {
  const Matrix3x3 rows(r0.x, r0.y, r0.z, r1.x, r1.y, r1.z, r2.x, r2.y, r2.z);
  return Matrix4x4::from_rotation_translation(rows, -origin);
}

struct Planar {
  double x;
  double y;
};

double planar_distance(const Planar& a, const Planar& b) {
  return std::sqrt((a.x - b.x) * (a.x - b.x) + (a.y - b.y) * (a.y - b.y));
}

}  // namespace

CylinderAngleRows cylinder_angle_rows(const AnalyticalSurfaceData& cylinder, const Vec3& reference) {
  const Vec3& a = cylinder.axis;
  // With the axis (0, 0, 1) and d = (1, 0, 0), u is (0, -1, 0) and v is (-1, 0, 0): the reference
  // has u = 0 and lies on the negative v side. A reference equal to the origin makes d zero, and
  // both rows are then zero.
  const Vec3 d = unit(reference - cylinder.origin);
  const Vec3 u = unit(Vec3::cross(d, a));
  return {u, unit(Vec3::cross(u, a))};
}

Matrix4x4 CylinderAngleFrame(const AnalyticalSurfaceData& cylinder, const Vec3& reference) {
  const CylinderAngleRows rows = cylinder_angle_rows(cylinder, reference);
  return frame_from_rows(rows.u, rows.v, cylinder.axis, cylinder.origin);
}

Matrix4x4 PlaneFrame(const AnalyticalSurfaceData& plane) {
  const Vec3& n = plane.axis;
  // The helper axis must not be nearly parallel to n, or the cross product would be too short to
  // normalise well. For a unit n with |n.x| at most 0.9, the product with the x axis is at least
  // about 0.436 long.
  const Vec3 x = std::fabs(n.x) > 0.9 ? unit(Vec3::cross(n, Vec3(0, 1, 0)))
                                      : unit(Vec3::cross(n, Vec3(1, 0, 0)));
  // With n = (0, 0, 1), x is (0, 1, 0) and the second row is (1, 0, 0); the first row crossed with
  // the second gives -n, so the rows are left-handed.
  return frame_from_rows(x, Vec3::cross(x, n), n, plane.origin);
}

Matrix4x4 CylinderRadialFrame(const AnalyticalSurfaceData& cylinder, const Vec3& point) {
  const Vec3& o = cylinder.origin;
  const Vec3& a = cylinder.axis;
  // Takes away the part of the offset along the axis, which needs a unit axis. For a point on the
  // axis nothing is left, and the first two rows become zero.
  const Vec3 x = unit(point - (o + a * Vec3::dot(point - o, a)));
  return frame_from_rows(x, Vec3::cross(x, a), a, o);
}

namespace {

// The nearest edge above a point so far, as the loop walk of locate_in_frame meets them.
struct EdgeAbove {
  double best = 1e100;
  double position = 0.0;
  double width = 0.0;
  const DequeHalfedge* edge = nullptr;
};

// One edge A -> B of the walk against the point P: false when P lies within 1e-5 of an end
// (the walk stops there), otherwise the edge is taken when it is the nearest above so far.
bool consider_edge(const Planar& A, const Planar& B, const Planar& P, const DequeHalfedge& h,
                   EdgeAbove& above) {
  if (planar_distance(A, P) < 1e-5 || planar_distance(B, P) < 1e-5) return false;
  // An edge with neither end above P cannot pass above it.
  if (!(A.y > P.y || B.y > P.y)) return true;
  // The product is negative while P.x lies between the ends and positive outside them, so this
  // drops edges beside the point but leaves a small margin for rounding.
  if ((P.x - B.x) * (P.x - A.x) > 1e-10) return true;
  const double w = std::fabs(A.x - B.x);
  // Handled apart because the interpolation below divides by w. Positions 0 and 1 stand for the
  // ends A and B, which answer_of turns into -2.
  if (w < 1e-15) {
    // A vertical edge: its lower end above the point counts.
    if (A.y > P.y && A.y < above.best) {
      above.best = A.y;
      above.position = 0.0;
      above.width = w;
      above.edge = &h;
    }
    if (B.y > P.y && B.y < above.best) {
      above.best = B.y;
      above.position = 1.0;
      above.width = w;
      above.edge = &h;
    }
    return true;
  }
  const double k = std::fabs(P.x - A.x) / w;
  const double y = (1.0 - k) * A.y + k * B.y;
  // The strict comparison lets the first edge met win a tie, so the order in which edges are
  // offered is part of the result.
  if (y > P.y && y < above.best) {
    above.best = y;
    above.position = k;
    above.width = w;
    above.edge = &h;
  }
  return true;
}

// The answer of a closed walk that met no vertex; `origin_x` is the frame x of the origin of
// the edge found.
int answer_of(const EdgeAbove& above, const Planar& P, double origin_x) {
  if (above.edge == nullptr) return -1;
  // The hit is too near an end of the edge, or the edge is too steep, to trust its direction; the
  // caller may retry in a turned frame.
  if (above.position < 1e-5 || above.position > 0.99999 || above.width < 0.001) return -2;
  // In a counter-clockwise loop the edge above an inside point runs towards smaller x. In the unit
  // square, the edge above (0.5, 0.5) starts at (1, 1); 0.5 is not greater than 1, so the answer
  // is 1.
  return P.x > origin_x ? -1 : 1;
}

Planar in_frame(const Vec3& p, const Vec3& x_axis, const Vec3& y_axis) {
  return Planar{Vec3::dot(p, x_axis), Vec3::dot(p, y_axis)};
}

// locate_point_in_loop_2d; `closed` is false when the loop did not close (the answer is
// then -2).
int locate_in_frame(const DequeHalfedge& first, const Vec3& point, const Vec3& x_axis,
                    const Vec3& y_axis, bool& closed) {
  const Planar P = in_frame(point, x_axis, y_axis);
  EdgeAbove above;
  bool at_vertex = false;
  const WalkEnd end = walk_loop(&first, kLoopQueryStepCap, [&](const DequeHalfedge& h) {
    if (!has_ends(&h)) return false;
    const Planar A = in_frame(h.origin->position, x_axis, y_axis);
    const Planar B = in_frame(h.next->origin->position, x_axis, y_axis);
    at_vertex = !consider_edge(A, B, P, h, above);
    return !at_vertex;
  });
  // A vertex hit also stops the walk early, so it has to be tested before the end of the walk, or
  // it would be reported as a loop that does not close.
  if (at_vertex) return 0;
  closed = end == WalkEnd::Closed;
  if (!closed) return -2;
  const double origin_x =
      above.edge != nullptr ? in_frame(above.edge->origin->position, x_axis, y_axis).x : 0.0;
  return answer_of(above, P, origin_x);
}

}  // namespace

int locate_point_in_loop_2d(const DequeHalfedge& first, const Vec3& point, const Vec3& x_axis,
                            const Vec3& y_axis) {
  bool closed = true;
  return locate_in_frame(first, point, x_axis, y_axis, closed);
}

bool loop_contains_halfedge_id(int id, const DequeHalfedge& first) {
  bool found = false;
  walk_loop(&first, kLoopQueryStepCap, [&](const DequeHalfedge& h) {
    found = h.id == id;
    return !found;
  });
  return found;
}

int DequeHalfedge::locate_point_in_loop(const Vec3& point) const {
  if (face == nullptr) return -2;
  const Vec3 e = direction();
  const Vec3& n = face->normal;
  bool closed = true;
  // The axes e x n and e form a right-handed frame with n, which the inside test relies on for a
  // loop counter-clockwise about n.
  int result = locate_in_frame(*this, point, Vec3::cross(e, n), e, closed);
  // Turning the frame does not help a loop that does not close.
  for (int i = 1; i <= 1000 && result == -2 && closed; ++i) {
    // Each turn starts from the original e, so rounding does not build up. Steps of 2.2 degrees
    // first repeat a direction after 1800 turns, so the 1000 tries all differ.
    const Vec3 turned = unit(KestMath::rotation_matrix_degrees(n, 2.2 * i) * e);
    result = locate_in_frame(*this, point, Vec3::cross(turned, n), turned, closed);
  }
  return result;
}

// ------------------------------------------------------------------------------------------
// Many points against one loop

namespace {

// Widest x-span, beyond an edge's own, at which it can still answer for a point: the
// vertex test reaches 1e-5 and the span test (product of the distances <= 1e-10) as far.
constexpr double kSpanReach = 2e-5;

}  // namespace

// Only pointers to the half-edges are kept, so they must outlive the locator. Without a face
// m_closed stays false, and locate hands each point to the one-point query.
LoopPointLocator::LoopPointLocator(const DequeHalfedge& first) : m_first(&first) {
  if (first.face == nullptr) return;
  m_e = first.direction();
  m_n = first.face->normal;
  const WalkEnd end = walk_loop(&first, kLoopQueryStepCap, [&](const DequeHalfedge& h) {
    if (!has_ends(&h)) return false;
    m_edges.push_back(&h);
    return true;
  });
  m_closed = end == WalkEnd::Closed && !m_edges.empty();
}

const LoopPointLocator::Layout& LoopPointLocator::layout(int turn) {
  while (static_cast<int>(m_layouts.size()) <= turn) {
    const int i = static_cast<int>(m_layouts.size());
    // The frames of the one-point query: along the first half-edge, then turned by 2.2 degrees
    // at a time.
    const Vec3 along =
        i == 0 ? m_e : unit(KestMath::rotation_matrix_degrees(m_n, 2.2 * i) * m_e);
    // Layouts are appended strictly by turn, so the index equals the turn. Growing a deque at its
    // end leaves references to earlier layouts valid.
    m_layouts.emplace_back().build(m_edges, Vec3::cross(along, m_n), along);
  }
  return m_layouts[static_cast<std::size_t>(turn)];
}

void LoopPointLocator::Layout::build(const std::vector<const DequeHalfedge*>& edges,
                                     const Vec3& x, const Vec3& y) {
  x_axis = x;
  y_axis = y;
  const std::size_t n = edges.size();
  ax.resize(n);
  ay.resize(n);
  bx.resize(n);
  by.resize(n);
  for (std::size_t i = 0; i < n; ++i) {
    const Planar A = in_frame(edges[i]->origin->position, x_axis, y_axis);
    const Planar B = in_frame(edges[i]->next->origin->position, x_axis, y_axis);
    if (!std::isfinite(A.x) || !std::isfinite(A.y) || !std::isfinite(B.x) || !std::isfinite(B.y)) {
      // Leaving here keeps filed false, which sends the locator to the one-point query for points
      // that reach this turn.
      return;
    }
    ax[i] = A.x;
    ay[i] = A.y;
    bx[i] = B.x;
    by[i] = B.y;
  }
  // Reading the first entry needs at least one edge; m_closed is false for an empty list, so no
  // layout is built then.
  double lo = ax[0];
  double hi = ax[0];
  for (std::size_t i = 0; i < n; ++i) {
    lo = std::min({lo, ax[i], bx[i]});
    hi = std::max({hi, ax[i], bx[i]});
  }
  // About four edges per cell, within 1 and 4096 cells: 3 edges give 1 cell, 100 give 25 and 20000
  // give 4096.
  cell_count = std::max<std::size_t>(1, std::min<std::size_t>(n / 4, 4096));
  x0 = lo - kSpanReach;
  const double width = (hi + kSpanReach) - x0;
  cells_per_x = width > 0.0 ? static_cast<double>(cell_count) / width : 0.0;
  // Edges filed per cell in walk order (counted first, then placed).
  cell_start.assign(cell_count + 1, 0);
  auto span = [&](std::size_t i, std::size_t& c0, std::size_t& c1) {
    c0 = cell_of(std::min(ax[i], bx[i]) - kSpanReach);
    c1 = cell_of(std::max(ax[i], bx[i]) + kSpanReach);
  };
  // Counts go one slot ahead so that the running sum turns them into start offsets. If edge 0
  // covers cells 0 and 1 and edge 1 only cell 1, the counts {0, 1, 2} become {0, 1, 3}, and
  // cell_edges holds 0, 0, 1.
  for (std::size_t i = 0; i < n; ++i) {
    std::size_t c0 = 0;
    std::size_t c1 = 0;
    span(i, c0, c1);
    for (std::size_t c = c0; c <= c1; ++c) ++cell_start[c + 1];
  }
  for (std::size_t c = 0; c < cell_count; ++c) cell_start[c + 1] += cell_start[c];
  cell_edges.resize(cell_start[cell_count]);
  std::vector<std::size_t> fill(cell_start.begin(), cell_start.end() - 1);
  // Filing in ascending edge order keeps the walk order within a cell, so ties in consider_edge
  // fall as in the one-point query.
  for (std::size_t i = 0; i < n; ++i) {
    std::size_t c0 = 0;
    std::size_t c1 = 0;
    span(i, c0, c1);
    for (std::size_t c = c0; c <= c1; ++c) cell_edges[fill[c]++] = static_cast<std::uint32_t>(i);
  }
  filed = true;
}

// The result never falls as x grows, so an edge whose widened span holds a point's x is filed in
// that point's cell. Values beyond either end are clamped before the cast, which could not
// represent them.
std::size_t LoopPointLocator::Layout::cell_of(double x) const {
  const double c = std::floor((x - x0) * cells_per_x);
  if (!(c > 0.0)) return 0;
  if (c >= static_cast<double>(cell_count)) return cell_count - 1;
  return static_cast<std::size_t>(c);
}

int LoopPointLocator::Layout::locate(const Vec3& point,
                                     const std::vector<const DequeHalfedge*>& edges) const {
  const Planar P = in_frame(point, x_axis, y_axis);
  if (!std::isfinite(P.x) || !std::isfinite(P.y)) return kNoAnswer;
  const std::size_t c = cell_of(P.x);
  EdgeAbove above;
  std::size_t found = 0;
  for (std::size_t k = cell_start[c]; k < cell_start[c + 1]; ++k) {
    const std::size_t i = cell_edges[k];
    if (!consider_edge({ax[i], ay[i]}, {bx[i], by[i]}, P, *edges[i], above)) return 0;
    // Remembers the index of the edge just taken, so that its stored ax can serve as the origin x
    // without projecting again.
    if (above.edge == edges[i]) found = i;
  }
  return answer_of(above, P, above.edge != nullptr ? ax[found] : 0.0);
}

int LoopPointLocator::locate(const Vec3& point) {
  if (!m_closed) return m_first->locate_point_in_loop(point);
  // Turn 0 and the 1000 turned frames follow the one-point query in the same order. A frame that
  // is not filed, or a point that does not project to finite numbers, falls back to that query.
  for (int turn = 0; turn <= 1000; ++turn) {
    const Layout& frame = layout(turn);
    const int answer = frame.filed ? frame.locate(point, m_edges) : kNoAnswer;
    if (answer == kNoAnswer) return m_first->locate_point_in_loop(point);
    if (answer != -2) return answer;
  }
  return -2;
}

// Returns 1 for the previous edge, 2 for the next one and -1 otherwise; this half-edge itself is
// not reported. In the triangle (0, 0), (4, 0), (0, 3) with this half-edge starting at (0, 0), the
// point (-1, 1) gives 1 and (1, 1) gives -1.
int DequeHalfedge::triangle_edge_of_point(const Vec3& p) const {
  if (prev == nullptr || next == nullptr || next->next == nullptr) return -1;
  if (prev->id != next->next->id) return -1;
  Vec3 normal = Vec3::cross(direction(), next->direction());
  if (normal.normalize_safe() < 1e-5) {
    // The first corner may be almost straight, so the corner at this half-edge's origin is tried
    // before giving up on a collinear triangle.
    normal = Vec3::cross(prev->direction(), direction());
    if (normal.normalize_safe() < 1e-5) return -1;
  }
  // Along the edge, and outside it (or less than 0.001 inside): N x d points into a
  // counter-clockwise triangle.
  auto beyond = [&](const DequeHalfedge& e, bool& along) {
    const Vec3 q = e.origin->position;
    const Vec3 d = e.direction();
    const double s = Vec3::dot(p - q, d);
    along = 0.0 <= s && s <= e.length();
    return Vec3::dot(p - q, Vec3::cross(normal, d)) < 0.00099999999;
  };
  bool along = false;
  // The previous edge is tested first and wins where both edges would accept the point.
  if (beyond(*prev, along) && along) return 1;
  const bool outside_next = beyond(*next, along);
  if (along) return outside_next ? 2 : -1;
  return -1;
}

DequeHalfedge* DequeHalfedge::find_crossed_edge(const DequeHalfedge* stop, const Vec3& point,
                                                const Vec3& foot, const Vec3& direction_m,
                                                int watched_id, bool& passed) const {
  passed = id == watched_id;
  const DequeHalfedge* h = this;
  for (std::size_t steps = 0; steps < kLoopQueryStepCap; ++steps) {
    if (!has_ends(h)) return nullptr;
    const Vec3 a = h->origin->position;
    const Vec3 b = h->next->origin->position;
    const Vec3 to_a = KestMath::line_to_point_direction(point, direction_m, a);
    const Vec3 to_b = KestMath::line_to_point_direction(point, direction_m, b);
    // The perpendicular directions to the two ends oppose each other, or one vanishes, when the
    // line through point along direction_m meets the edge. The next test keeps edges on one side
    // of foot only.
    if (Vec3::dot(to_a, to_b) <= 0.0) {
      const Vec3 ahead = KestMath::line_to_point_direction(a, h->direction(), foot);
      if (Vec3::dot(ahead, direction_m) >= 0.0) return const_cast<DequeHalfedge*>(h);
    }
    h = h->next;
    // Must come before the stop test, so that a watched half-edge that is also the stop still
    // counts as passed. Testing stop after the step also allows a full round when the walk starts
    // at stop.
    if (h->id == watched_id) passed = true;
    if (h == stop) return nullptr;
  }
  return nullptr;
}

DequeHalfedge* DequeHalfedge::opposite_edge_across_face(const Vec3& p) const {
  if (face == nullptr || face->first == nullptr || origin == nullptr || next == nullptr) {
    return nullptr;
  }
  const Vec3 d = direction();
  const Vec3 m = Vec3::cross(face->normal, d);
  const Vec3 o = origin->position;
  const Vec3 foot = o + d * Vec3::dot(p - o, d);
  Vec3 v = foot - p;
  v.normalize_safe();
  // Goes on only when p lies on this half-edge's line or on the side that m points to.
  if (Vec3::dot(v, m) > 0.0) return nullptr;

  bool passed = false;
  DequeHalfedge* e = next->find_crossed_edge(this, p, foot, m, face->first->id, passed);
  if (e == nullptr) {
    // Having passed face->first means this is the loop already searched, so there is no other loop
    // to try.
    if (passed) return nullptr;
    // This half-edge lies on an inner loop: search the outer loop.
    bool ignored = false;
    e = face->first->find_crossed_edge(face->first, p, foot, m, -1, ignored);
    if (e == nullptr) return nullptr;
  }
  const Vec3 eo = e->origin->position;
  const Vec3 ed = e->direction();
  Vec3 w = eo + ed * Vec3::dot(p - eo, ed) - p;
  const double distance = w.length();
  w.normalize_safe();
  // Both feet on the same side of p mean that p has gone past the edge found. With edges at
  // heights 0 and 10, a point at 12 returns the upper edge and a point at 5 returns null, unless
  // it comes within 0.001 of that edge's line.
  if (Vec3::dot(w, v) > 0.0 || distance < 0.00099999999) return e;
  return nullptr;
}

DequeHalfedge* DequeMesh::nearest_partner_halfedge(const DequeHalfedge& h) const {
  if (h.face == nullptr || !has_ends(&h)) {
    return nullptr;
  }
  const int f = h.face->partner;
  // A partner index outside the face list means there is no face to search.
  if (!in_range(f, m_faces.size())) return nullptr;
  return m_faces[static_cast<std::size_t>(f)].closest_edge_to_segment(h.origin->position,
                                                                      h.next->origin->position);
}

}  // namespace KestGeometry
