/*
 * Measures how far two boundary half-edges on each side of an imprint segment reach along the
 * common axis, and compares the two sides by those numbers. A side is filled from a corner or an
 * edge: end vertices are first slid onto planar end faces, then measured, and the higher span goes
 * to slot 0. End 0 of a span lies at the corner or edge the side was filled from. The gap and
 * overlap tests read the stored parameters, so a refresh must follow when vertices move; it
 * re-measures but keeps the slot order.
 */
#include "KestGeometry/src/BodyContact/ImprintSegment.h"

#include <cmath>
#include <stdexcept>

#include "KestGeometry/src/DequeMesh/DequeMesh.h"
#include "KestGeometry/src/DequeMesh/Elements/LoopWalk.h"
#include "KestGeometry/src/DequeMesh/Elements/RingWalk.h"

namespace KestGeometry {

namespace {

constexpr double kParamTolerance = 1e-5;
constexpr double kTieTolerance = 1e-10;

DequeVertex* target_of(const DequeHalfedge* h) {
  return h != nullptr ? h->target_vertex() : nullptr;
}

const BrepSurfaceData* face_surface(const DequeMesh& mesh, const DequeHalfedge* h) {
  return h != nullptr ? mesh.surface_of(h->face) : nullptr;
}

bool coaxial(const BrepSurfaceData* a, const BrepSurfaceData* b) {
  return a != nullptr && b != nullptr && a->is_coaxial_cylinder(*b);
}

}  // namespace

// The shift is added before the row is applied, unlike a plain matrix-times-point product. With
// row 2 = (0, 0, 1) and m[11] = -4, a point at z = 10 gives 6.
double axial_parameter(const KestMath::Matrix4x4& m, const Vec3& p) {
  return m[8] * (p.x + m[3]) + m[9] * (p.y + m[7]) + m[10] * (p.z + m[11]);
}

bool snap_to_end_plane(DequeMesh& mesh, DequeVertex* v, const DequeFace* across, const Vec3& axis) {
  if (v == nullptr || across == nullptr || across->surface_type != Plane) return false;
  const BrepSurfaceData* plane = mesh.surface_at(across->surface);
  if (plane == nullptr || plane->type != Plane) return false;
  const double k = Vec3::dot(axis, plane->axis);
  if (std::fabs(k) <= 0.2) return false;
  if (mesh.m_pinned_vertices.count(v->id) != 0) return false;
  // Dividing by k turns the distance along the normal into a distance along the axis: 1 unit off
  // the plane with k = 0.5 slides 2 units. The 0.2 limit above bounds this stretch for nearly
  // parallel planes.
  const Vec3 P = v->position + axis * (Vec3::dot(plane->origin - v->position, plane->axis) / k);
  const Vec3 before = v->position;
  if (!mesh.move_partner_group(*v, P, 0.00099999999)) return false;
  return (v->position - before).length() > 0.0;
}

// --- EdgeSpan ---

EdgeSpan::EdgeSpan(DequeHalfedge* h, int reversed_, const KestMath::Matrix4x4& frame)
    : reversed(reversed_), halfedge(h) {
  refresh(frame);
}

// With a missing half-edge or vertex the old parameters stay, which is 0, 0 for a new span.
void EdgeSpan::refresh(const KestMath::Matrix4x4& frame) {
  if (halfedge == nullptr || halfedge->origin == nullptr || target_of(halfedge) == nullptr) return;
  const double a = axial_parameter(frame, halfedge->origin->position);
  const double b = axial_parameter(frame, target_of(halfedge)->position);
  param = reversed != 0 ? std::array<double, 2>{b, a} : std::array<double, 2>{a, b};
}

void EdgeSpan::set_coordinate(double value, int index) {
  if (index != 0 && index != 1) throw std::out_of_range("invalid array<T, N> subscript");
  param[static_cast<std::size_t>(index)] = value;
}

// A reversed span starts at its half-edge's target. Without a half-edge the parameter is still
// returned, with a null vertex.
std::pair<DequeVertex*, double> EdgeSpan::end(int k) const {
  const double x = param.at(static_cast<std::size_t>(k));
  if (halfedge == nullptr) return {nullptr, x};
  const bool at_origin = (k == 0) == (reversed == 0);
  return {at_origin ? halfedge->origin : target_of(halfedge), x};
}

DequeFace* EdgeSpan::face() const { return halfedge != nullptr ? halfedge->face : nullptr; }

bool EdgeSpan::before(const EdgeSpan& a, const EdgeSpan& b) {
  if (std::fabs(a.param[0] - b.param[0]) < kTieTolerance) return b.param[1] > a.param[1];
  return a.param[0] < b.param[0];
}

// --- SpanOrder ---

void SpanOrder::set_shared_param(double x) {
  const std::size_t k = second_reversed() ? 1 : 0;
  first->param[k] = x;
  second->param[k] = x;
}

// --- EdgeSpanPair ---

EdgeSpanPair::EdgeSpanPair(const EdgeSpan& a, const EdgeSpan& b) {
  // Spans filled from a corner start at the same vertex, so their far ends decide: [2, 5] and [2,
  // 1] put [2, 5] in slot 0.
  if (EdgeSpan::before(a, b)) {
    m_spans = {b, a};
  } else {
    m_spans = {a, b};
  }
}

EdgeSpanPair EdgeSpanPair::from_halfedges(DequeHalfedge* first, DequeHalfedge* second,
                                          const KestMath::Matrix4x4& frame) {
  return EdgeSpanPair(EdgeSpan(first, 1, frame), EdgeSpan(second, 0, frame));
}

EdgeSpanPair EdgeSpanPair::around(DequeHalfedge* h, const KestMath::Matrix4x4& frame) {
  if (h == nullptr) return EdgeSpanPair();
  return EdgeSpanPair(EdgeSpan(h->next, 0, frame), EdgeSpan(h->prev, 1, frame));
}

EdgeSpan& EdgeSpanPair::at(int k) { return m_spans.at(static_cast<std::size_t>(k)); }
const EdgeSpan& EdgeSpanPair::at(int k) const { return m_spans.at(static_cast<std::size_t>(k)); }

// For a pair of one reversed and one forward span, k = 0 gives the reversed one whichever of them
// is higher.
const EdgeSpan& EdgeSpanPair::logical(int k) const {
  if (m_spans[0].reversed != 0) return k == 1 ? m_spans[1] : m_spans[0];
  return k == 1 ? m_spans[0] : m_spans[1];
}

// In effect the half-edge that leaves the vertex at end `flag` of the span: a forward span's end 1
// is its target, where the next half-edge begins.
DequeHalfedge* EdgeSpanPair::end_halfedge(int k, int flag) const {
  const EdgeSpan& s = at(k);
  if (s.halfedge == nullptr) return nullptr;
  return (s.reversed != 0) == (flag != 0) ? s.halfedge : s.halfedge->next;
}

// Steps off the span past its end `flag`. The arguments come in the opposite order to
// end_halfedge.
DequeHalfedge* EdgeSpanPair::neighbour_halfedge(int flag, int k) const {
  const EdgeSpan& s = at(k);
  if (s.halfedge == nullptr) return nullptr;
  return (s.reversed != 0) == (flag != 0) ? s.halfedge->prev : s.halfedge->next;
}

// With one reversed and one forward span, `direction` is the span end at which both share a
// vertex.
bool EdgeSpanPair::adjacent(int direction) const {
  const DequeHalfedge* h0 = m_spans[0].halfedge;
  const DequeHalfedge* h1 = m_spans[1].halfedge;
  if (h0 == nullptr || h1 == nullptr) return false;
  if ((direction != 0) != (m_spans[0].reversed != 0)) return h0->next == h1;
  return h0->prev == h1;
}

// The result points into this pair, so it must not outlive it. In a loop of two half-edges both
// tests hold and slot 0 comes first.
std::optional<SpanOrder> EdgeSpanPair::ordered_along_loop() {
  const DequeHalfedge* h0 = m_spans[0].halfedge;
  const DequeHalfedge* h1 = m_spans[1].halfedge;
  if (h0 == nullptr || h1 == nullptr) return std::nullopt;
  if (h0->next == h1) return SpanOrder{&m_spans[0], &m_spans[1]};
  if (h0->prev == h1) return SpanOrder{&m_spans[1], &m_spans[0]};
  return std::nullopt;
}

std::optional<std::pair<SpanPoint, SpanPoint>> EdgeSpanPair::end_points(int k) const {
  // Picks the span whose half-edge has its origin at end k; the other then has its target there.
  // This relies on the two spans having opposite flags.
  const int qi = (m_spans[0].reversed != 0) != (k != 0) ? 1 : 0;
  const EdgeSpan& q = m_spans[static_cast<std::size_t>(qi)];
  const EdgeSpan& p = m_spans[static_cast<std::size_t>(1 - qi)];
  if (q.halfedge == nullptr || q.halfedge->prev == nullptr || !q.halfedge->prev->generator ||
      q.halfedge->origin == nullptr || p.halfedge == nullptr || target_of(p.halfedge) == nullptr) {
    return std::nullopt;
  }
  const std::size_t e = static_cast<std::size_t>(k);
  return std::make_pair(SpanPoint{q.halfedge->origin->position, q.param.at(e)},
                        SpanPoint{target_of(p.halfedge)->position, p.param.at(e)});
}

// Mode 0 covers the stretch joining the spans at their starts, mode 1 the one joining them at
// their ends. Half-edges that already adjoin there give an empty set.
std::set<int> EdgeSpanPair::twin_ids_between(int mode) const {
  DequeHalfedge* h0 = m_spans[0].halfedge;
  DequeHalfedge* h1 = m_spans[1].halfedge;
  const bool r0 = m_spans[0].reversed != 0;
  DequeHalfedge* start = nullptr;
  DequeHalfedge* stop = nullptr;
  if (mode == 1) {
    start = r0 ? h1 : h0;
    stop = r0 ? h0 : h1;
  } else if (mode == 0) {
    start = r0 ? h0 : h1;
    stop = r0 ? h1 : h0;
  } else {
    start = stop = r0 ? h0 : h1;
  }
  std::set<int> ids;
  if (start == nullptr || start->next == nullptr) return ids;
  walk_loop(start->next, kLoneLoopStepCap, [&](DequeHalfedge& h) {
    if (&h == stop) return false;
    if (h.twin != nullptr) ids.insert(h.twin->id);
    return true;
  });
  return ids;
}

void EdgeSpanPair::refresh(const KestMath::Matrix4x4& frame) {
  for (EdgeSpan& s : m_spans) {
    s.refresh(frame);
    if (s.halfedge != nullptr) s.halfedge->generator = false;
  }
}

// --- ImprintSegment ---

ImprintSegment::ImprintSegment(DequeMesh& mesh, const KestMath::Matrix4x4& frame, const Vec3& axis)
    : m_mesh(&mesh), m_frame(frame), m_axis(axis) {}

// Both snaps come before the measuring, so the stored parameters match the moved vertices.
void ImprintSegment::set_side_from_corner(DequeHalfedge* prev, DequeHalfedge* h, int s) {
  if (h != nullptr && h->twin != nullptr) {
    snap_to_end_plane(*m_mesh, h->origin, h->twin->face, m_axis);
  }
  if (prev != nullptr && prev->twin != nullptr) {
    snap_to_end_plane(*m_mesh, target_of(prev), prev->twin->face, m_axis);
  }
  side(s) = EdgeSpanPair::from_halfedges(prev, h, m_frame);
}

void ImprintSegment::set_side_from_edge(DequeHalfedge* h, int s) {
  if (h == nullptr) {
    side(s) = EdgeSpanPair();
    return;
  }
  if (h->next != nullptr && h->next->twin != nullptr) {
    snap_to_end_plane(*m_mesh, target_of(h), h->next->twin->face, m_axis);
  }
  if (h->prev != nullptr && h->prev->twin != nullptr) {
    snap_to_end_plane(*m_mesh, h->origin, h->prev->twin->face, m_axis);
  }
  side(s) = EdgeSpanPair::around(h, m_frame);
}

void ImprintSegment::set_side_spans(int s, DequeHalfedge* h) {
  side(s) = EdgeSpanPair::around(h, m_frame);
}

// Slots are not sorted again, even if the new values would swap upper and lower. The result is
// side 1's slot 1 half-edge and may be null.
DequeHalfedge* ImprintSegment::refresh_spans() {
  DequeHalfedge* last = nullptr;
  for (EdgeSpanPair& pair : m_sides) {
    for (int k = 0; k < 2; ++k) {
      EdgeSpan& s = pair.at(k);
      s.refresh(m_frame);
      if (s.halfedge != nullptr) s.halfedge->generator = false;
      last = s.halfedge;
    }
  }
  return last;
}

// Both stackings are tried. Separation needs both ends: a lower span at (5, 5) against an upper
// one at (5, 6) still counts as overlap, against (5, 5) it does not.
bool ImprintSegment::sides_overlap() const {
  for (int i = 0; i < 2; ++i) {
    const EdgeSpan& lower = side(i)[1];
    const EdgeSpan& upper = side(1 - i)[0];
    if (lower.param[0] + kParamTolerance - upper.param[0] > 0.0 &&
        lower.param[1] + kParamTolerance - upper.param[1] > 0.0) {
      return false;
    }
  }
  return true;
}

double ImprintSegment::param_gap(int slot, int end) const {
  return cross_param_gap(slot, slot, end);
}

// Positive when side 0's span is the higher one at that end.
double ImprintSegment::cross_param_gap(int i, int j, int end) const {
  const std::size_t e = static_cast<std::size_t>(end);
  return side(0)[i].param.at(e) - side(1)[j].param.at(e);
}

// True when side 0's span is the inner bound of the overlap: upper 7 against 9, or lower 3 against
// 1. An exact tie gives true in slot 0 and false in slot 1.
bool ImprintSegment::first_side_above(int slot, int end) const {
  const double gap = param_gap(slot, end);
  return slot == 1 ? gap > 0.0 : !(gap > 0.0);
}

int ImprintSegment::classify_end(int s, int slot, int end) const {
  const std::size_t e = static_cast<std::size_t>(end);
  const double b = side(s)[slot].param.at(e);
  const double c = side(1 - s)[0].param.at(e);
  const double d = side(1 - s)[1].param.at(e);
  // The upper span is tested first, so where the other side's spans meet the result is 2. Against
  // upper 8 and lower 2, 9 gives 1, 5 gives 0 and 2 gives 3.
  if (std::fabs(b - c) < kParamTolerance) return 2;
  if (std::fabs(b - d) < kParamTolerance) return 3;
  if (b > c || b < d) return 1;
  return 0;
}

bool ImprintSegment::spans_cross(int i, int j) const {
  const EdgeSpan& a = side(0)[i];
  const EdgeSpan& b = side(1)[j];
  const double d0 = a.param[0] - b.param[0];
  const double d1 = a.param[1] - b.param[1];
  // The gap must change sign by more than the tolerance at both ends; spans that merely touch at
  // one end do not cross.
  return (d0 > kParamTolerance && d1 < -kParamTolerance) ||
         (d0 < -kParamTolerance && d1 > kParamTolerance);
}

bool ImprintSegment::ends_coincide(int slot, int end) const {
  const double x = std::fabs(param_gap(slot, end));
  if (x > kParamTolerance) return false;
  // Where a side's two half-edges share this vertex, a cross gap equals x and the strict
  // comparison below would reject a real match, so this case is accepted first.
  if (side(0).adjacent(end) || side(1).adjacent(end)) return true;
  return x < std::fabs(cross_param_gap(slot, 1 - slot, end)) &&
         x < std::fabs(cross_param_gap(1 - slot, slot, end));
}

bool ImprintSegment::side_touches_face(int s, const DequeHalfedge* h) const {
  const DequeHalfedge* own = side(s)[0].halfedge;
  if (own == nullptr || h == nullptr || own->face == nullptr) return false;
  return own->face == h->face || (h->twin != nullptr && own->face == h->twin->face);
}

void ImprintSegment::relate_touching_spans() {
  for (int i = 0; i < 2; ++i) {
    const EdgeSpan& a = side(i)[1];
    const EdgeSpan& b = side(1 - i)[0];
    if (std::fabs(a.param[0] - b.param[0]) > kParamTolerance ||
        std::fabs(a.param[1] - b.param[1]) > kParamTolerance) {
      continue;
    }
    DequeHalfedge* r = a.halfedge;
    DequeHalfedge* s = b.halfedge;
    if (r == nullptr || s == nullptr || r->twin == nullptr || s->twin == nullptr) continue;
    // No link is made when the face across one edge and the face of the other lie on coaxial
    // cylinders. A missing surface counts as not coaxial.
    if (coaxial(face_surface(*m_mesh, r->twin), face_surface(*m_mesh, s))) continue;
    if (coaxial(face_surface(*m_mesh, r), face_surface(*m_mesh, s->twin))) continue;
    DequeHalfedge::link_related(*r, *s->twin);
    DequeHalfedge::link_related(*s, *r->twin);
  }
}

}  // namespace KestGeometry
