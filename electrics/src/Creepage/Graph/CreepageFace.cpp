/*
 * Finds where straight lines meet the outline and holes of a planar mesh face, and builds the
 * per-face record that uses this. FaceFrame makes the query direction its v axis, so a line is one
 * fixed u and each answer depends on which side of it the loop corners lie. Changing the axes only
 * raises a counter; loops are projected again on demand, so even const queries write to the
 * caches. exit and line_intervals set the axes themselves, while contains and the (u, v) queries
 * use whichever were set last. CreepageFace adds fixed plane axes, a box and a corner average.
 */
#include "electrics/src/Creepage/Graph/CreepageFace.h"

#include <algorithm>
#include <cmath>
#include <limits>
#include <optional>
#include <tuple>

#include "KestGeometry/src/Core/KestMesh.h"

namespace KestElectrics {

using KestGeometry::kest_Face;
using KestGeometry::kest_Halfedge;
using KestGeometry::Vec3;

namespace {

const FaceAxes kIdentityAxes{Vec3(1.0, 0.0, 0.0), Vec3(0.0, 1.0, 0.0), Vec3(0.0, 0.0, 1.0)};

// v component of the unit 2D vector from (u0, v0) to (u1, v1); 0 for coincident points.
double unit_v(double u0, double v0, double u1, double v1) {
  const double du = u1 - u0;
  const double dv = v1 - v0;
  const double len = std::sqrt(du * du + dv * dv);
  return len > 0.0 ? dv / len : 0.0;
}

// Keeps the defaults: distance -1 and no half-edge. Kind 1 alone does not identify this result,
// since nearest_crossing_ahead also returns it, with a half-edge, for a boundary met from outside.
FaceExit no_exit() { return FaceExit{}; }

FaceExit along_edge(int kind, const kest_Halfedge* q) {
  FaceExit result;
  result.kind = kind;
  result.distance = q->length();
  result.half_edge = q;
  return result;
}

// Walks a loop by its next links; a loop that does not close stops after the mesh's
// half-edge count.
template <class Visit>
void walk_loop(const kest_Halfedge* start, std::size_t limit, Visit&& visit) {
  const kest_Halfedge* h = start;
  for (std::size_t step = 0; h != nullptr && step < limit; ++step) {
    visit(*h);
    h = h->next;
    if (h == start) return;
  }
}

}  // namespace

// --- frame ---

FaceFrame::FaceFrame(const kest_Face& face, const KestGeometry::KestMesh& mesh)
    : m_face(&face), m_axes(kIdentityAxes) {
  // The outer loop has to stay first: the queries treat index 0 as the outline and later indices
  // as holes.
  std::vector<const kest_Halfedge*> starts{face.halfedge};
  if (face.has_inner_loops()) {
    const auto holes = mesh.m_related_halfedges_2.find(face.id);
    if (holes != mesh.m_related_halfedges_2.end()) {
      for (const kest_Halfedge* h : holes->second) starts.push_back(h);
    }
  }
  const std::size_t limit = mesh.m_halfedges.size();
  for (const kest_Halfedge* start : starts) {
    if (start == nullptr) continue;
    std::vector<LoopPoint>& loop = m_loops.emplace_back();
    walk_loop(start, limit, [&](const kest_Halfedge& h) {
      loop.push_back(LoopPoint{0.0, 0.0, h.origin->position, &h});
    });
  }
  // The box centre and the farthest point from it; infinite for a loop with a point that is not finite.
  m_spheres.reserve(m_loops.size());
  for (const std::vector<LoopPoint>& loop : m_loops) {
    KestMath::BoundingBox box;
    bool finite = true;
    for (const LoopPoint& p : loop) {
      finite = finite && std::isfinite(p.position.x) && std::isfinite(p.position.y) && std::isfinite(p.position.z);
      box.extend(p.position);
    }
    const Vec3 centre = loop.empty() || !finite ? Vec3() : box.center();
    // The sphere does not depend on the axes, so it is computed once and can reject a loop without
    // projecting it. An infinite radius rules out that shortcut.
    double radius = finite ? 0.0 : std::numeric_limits<double>::infinity();
    for (const LoopPoint& p : loop) {
      if (finite) radius = std::max(radius, (p.position - centre).length());
    }
    m_spheres.emplace_back(centre, radius);
  }
  m_u_ranges.assign(m_loops.size(), Interval{});
  m_projected_for.assign(m_loops.size(), 0);
  if (face.halfedge != nullptr) {
    Vec3 d = face.halfedge->edge_vector();
    d.normalize_safe();
    set_reference_direction(d);
  }
}

// Offsets in v are distances along r only if r has unit length. A vector of length 2 at 45 degrees
// to the current direction would give a dot product of 1.41 and wrongly keep the old axes. The
// limit corresponds to about 1.4e-5 radians, within which axes and projections are reused.
void FaceFrame::set_reference_direction(const Vec3& r) {
  if (Vec3::dot(m_reference_direction, r) > 0.9999999999) return;
  const Vec3& n = m_face->normal;
  m_axes = {Vec3::cross(r, n), r, n};
  m_reference_direction = r;
  m_u_axis_length = m_axes[0].length();
  // Marks every cached projection as stale; without this, projected would return coordinates of
  // the previous axes.
  ++m_axes_count;
}

const std::vector<LoopPoint>& FaceFrame::projected(std::size_t li) const {
  std::vector<LoopPoint>& loop = m_loops[li];
  if (m_projected_for[li] == m_axes_count) return loop;
  double low = std::numeric_limits<double>::infinity();
  double high = -low;
  bool ordered = true;
  for (LoopPoint& p : loop) {
    std::tie(p.u, p.v) = project(p.position);
    // std::min and std::max, called with the running value first, skip a NaN, so the range alone
    // would not reveal it.
    if (std::isnan(p.u)) ordered = false;
    low = std::min(low, p.u);
    high = std::max(high, p.u);
  }
  // A loop with a NaN coordinate is never passed over.
  m_u_ranges[li] = ordered ? Interval{low, high}
                           : Interval{-std::numeric_limits<double>::infinity(), std::numeric_limits<double>::infinity()};
  m_projected_for[li] = m_axes_count;
  return loop;
}

const std::vector<std::vector<LoopPoint>>& FaceFrame::loops() const {
  for (std::size_t li = 0; li < m_loops.size(); ++li) projected(li);
  return m_loops;
}

// The sphere is tried first because it needs no projection: with uc = 10 and reach 2, uq = 13 is
// rejected at once, while uq = 11 needs the projected range. The tests are strict because a loop
// that only touches the line still yields crossings.
bool FaceFrame::loop_misses_line(std::size_t li, double uq) const {
  // |u(p) - u(centre)| is at most |p - centre| times the u axis' length; the slack covers
  // rounding.
  const auto& [centre, radius] = m_spheres[li];
  const double uc = Vec3::dot(m_axes[0], centre);
  const double reach = radius * m_u_axis_length;
  const double slack =
      reach + 1e-9 * (1.0 + (std::fabs(centre.x) + std::fabs(centre.y) + std::fabs(centre.z)) * m_u_axis_length + reach);
  if (uc - slack > uq || uc + slack < uq) return true;
  projected(li);
  return m_u_ranges[li].first > uq || m_u_ranges[li].second < uq;
}

// Looks at each corner pk1 between its neighbours pk2 and pk, with a, b and c as their signed
// distances from the line. A corner on the line is classed by both neighbours, so it is reported
// once and not once per adjoining edge. If all three are 0, the corner lies within a stretch and
// yields nothing.
std::vector<LineCrossing> FaceFrame::loop_line_crossings(const std::vector<LoopPoint>& loop,
                                                         double uq, double vq) const {
  std::vector<LineCrossing> crossings;
  const std::size_t n = loop.size();
  if (n == 0) return crossings;
  crossings.reserve(4);  // a line meets a simple loop an even number of times, most often twice
  for (std::size_t k = 0; k < n; ++k) {
    const LoopPoint& pk = loop[k];
    const LoopPoint& pk1 = loop[(k + n - 1) % n];
    const LoopPoint& pk2 = loop[(k + 2 * n - 2) % n];
    const double a = pk2.u - uq;
    const double b = pk1.u - uq;
    const double c = pk.u - uq;
    int kind = -1;
    bool flag = false;
    if (b != 0.0) {
      if (c != 0.0 && (b < 0.0) != (c < 0.0)) {
        kind = 0;
        // Set when the boundary heads towards larger u. For a loop counterclockwise about the
        // normal, the face then lies on the larger-v side, so a walk along +v enters it here.
        flag = b < 0.0;
      }
    } else if (a == 0.0 && c != 0.0) {
      kind = c < 0.0 ? 1 : 2;
      flag = c > 0.0;
    } else if (a != 0.0 && c == 0.0) {
      kind = a < 0.0 ? 1 : 2;
      flag = a < 0.0;
    } else if (a != 0.0 && c != 0.0) {
      if ((a < 0.0) != (c < 0.0)) {
        kind = 0;
        flag = a < 0.0;
      } else {
        kind = a < 0.0 ? 3 : 4;
        // For neighbours at smaller u on a counterclockwise loop, a rising boundary means the line
        // passes outside the corner; a falling one means the line is inside the face and grazes a
        // notch.
        const bool rises = pk.v > pk2.v;
        flag = a < 0.0 ? rises : !rises;
      }
    }
    if (kind < 0) continue;
    // With c = 0 a stretch begins at pk1, so the edge arriving there is reported, with fraction 1.
    // Otherwise it is the edge leaving pk1, with fraction 0 if pk1 is on the line.
    const LoopPoint& s = c != 0.0 ? pk1 : pk2;
    const LoopPoint& e = c != 0.0 ? pk : pk1;
    LineCrossing crossing;
    crossing.kind = kind;
    crossing.side_flag = flag;
    crossing.half_edge = s.half_edge;
    crossing.start_side = std::fabs(s.u - uq);
    crossing.end_side = std::fabs(e.u - uq);
    crossing.fraction = crossing.start_side == 0.0
                            ? 0.0
                            : crossing.start_side / (crossing.start_side + crossing.end_side);
    // Sides 1 and 3 give fraction 0.25; with end offsets 2 and 6 the crossing is at 0.75 * 2 +
    // 0.25 * 6 = 3.
    crossing.offset = (1.0 - crossing.fraction) * (s.v - vq) + crossing.fraction * (e.v - vq);
    crossing.direction_v = unit_v(s.u, s.v, e.u, e.v);
    crossings.push_back(crossing);
  }
  return crossings;
}

// Pools the offsets of all loops and pairs them in order, so holes split the line: outer offsets 0
// and 10 with hole offsets 3 and 5 give [0, 3] and [5, 10]. Negative offsets lie behind the query
// point.
std::vector<Interval> FaceFrame::inside_intervals(double uq, double vq) const {
  std::vector<double> offsets;
  for (std::size_t li = 0; li < m_loops.size(); ++li) {
    if (loop_misses_line(li, uq)) continue;
    std::vector<LineCrossing> crossings = loop_line_crossings(projected(li), uq, vq);
    if (crossings.empty()) continue;
    std::stable_sort(
        crossings.begin(), crossings.end(),
        [](const LineCrossing& x, const LineCrossing& y) { return x.offset < y.offset; });
    // Counting only one of kinds 1 and 2 acts like moving the line slightly to that side. Along
    // the low-u side of a square outline both ends are kind 2 and are kept, so the side counts as
    // inside. For a hole the choice is reversed: both ends drop out and its side stays part of the
    // face.
    const bool ends_with_two = crossings.front().kind == 2 || crossings.back().kind == 2;
    int kept = 0;
    if (li == 0) {
      kept = ends_with_two ? 2 : 1;
    } else {
      kept = ends_with_two ? 1 : 2;
    }
    for (const LineCrossing& c : crossings) {
      if (c.kind == 0 || c.kind == kept) offsets.push_back(c.offset);
    }
  }
  std::sort(offsets.begin(), offsets.end());
  std::vector<Interval> intervals;
  // An odd offset left over has no partner and is dropped.
  for (std::size_t i = 0; i + 1 < offsets.size(); i += 2) {
    intervals.emplace_back(offsets[i], offsets[i + 1]);
  }
  return intervals;
}

std::vector<Interval> FaceFrame::line_intervals(const Vec3& point, const Vec3& direction) {
  set_reference_direction(direction);
  const auto [uq, vq] = project(point);
  return inside_intervals(uq, vq);
}

FaceExit FaceFrame::nearest_crossing_ahead(double uq, double vq, int excluded_first,
                                           int excluded_second) const {
  // The first of the least offsets ahead, loop by loop in order.
  std::optional<LineCrossing> best;
  for (std::size_t li = 0; li < m_loops.size(); ++li) {
    if (loop_misses_line(li, uq)) continue;
    for (const LineCrossing& c : loop_line_crossings(projected(li), uq, vq)) {
      if (!(c.offset >= 0.0)) continue;
      const int id = c.half_edge->id;
      // The edges the walk starts on would be found at an offset near 0 and hide the real exit.
      if (id == excluded_first || id == excluded_second) continue;
      if (!best || c.offset < best->offset) best = c;
    }
  }
  if (!best) return no_exit();
  FaceExit result;
  // At offset 0 the point is already on the boundary, so this counts as leaving whatever the flag
  // says.
  result.kind = best->offset == 0.0 || !best->side_flag ? 0 : 1;
  result.distance = best->offset;
  result.half_edge = best->half_edge;
  result.fraction = best->fraction;
  result.direction_v = best->direction_v;
  result.start_side = best->start_side;
  result.end_side = best->end_side;
  return result;
}

FaceExit FaceFrame::exit(const Vec3& point, const Vec3& direction, int halfedge, double parameter,
                         const KestGeometry::KestMesh& mesh) {
  set_reference_direction(direction);
  const auto [uq, vq] = project(point);
  if (halfedge < 0) return nearest_crossing_ahead(uq, vq, -1, -1);
  const kest_Halfedge& h = mesh.m_halfedges[static_cast<std::size_t>(halfedge)];
  // Only exactly 0 and 1 count as corners. The code below reads h.prev and h.next as neighbours in
  // this face, so h must be one of its own half-edges.
  if (parameter == 0.0 || parameter == 1.0) {
    const bool at_origin = parameter == 0.0;
    const Vec3& corner = at_origin ? h.origin->position : h.next->origin->position;
    const Vec3& before_p = at_origin ? h.prev->origin->position : h.origin->position;
    const Vec3& after_p = at_origin ? h.next->origin->position : h.next->next->origin->position;
    const auto [cu, cv] = project(corner);
    const auto [bu, bv] = project(before_p);
    const auto [au, av] = project(after_p);
    // The previous corner lies straight ahead, so the walk follows that edge against the loop. The
    // twin is returned because it starts at this corner.
    if (std::fabs(bu - uq) < 1e-10 && vq < bv) {
      return along_edge(2, at_origin ? h.prev->twin : h.twin);
    }
    if (std::fabs(au - uq) < 1e-10 && vq < av) {
      return along_edge(3, at_origin ? &h : h.next);
    }
    // Tests whether +v lies in the face's angle, swept counterclockwise from the next corner to
    // the previous one; if both are on one side, the v components decide. At square corner (0, 0)
    // with previous (0, 1) and next (1, 0), direction (1, 1) / sqrt 2 puts them at u = -0.71 and
    // 0.71, so the walk enters.
    const double vb = unit_v(cu, cv, bu, bv);
    const double va = unit_v(cu, cv, au, av);
    bool enters = false;
    if (uq > bu) {
      enters = au > uq ? true : vb >= va;
    } else {
      enters = au >= uq ? va >= vb : false;
    }
    if (!enters) return no_exit();
    return nearest_crossing_ahead(uq, vq, h.id, at_origin ? h.prev->id : h.next->id);
  }
  return nearest_crossing_ahead(uq, vq, h.id, -1);
}

// Keeps two parities, one per kind of stretch end. Midway along a square's low-u side no crossing
// has offset 0, but one kind 2 end lies ahead, so c2 = 1 means inside. From below the square both
// ends lie ahead, and c2 = 2 means outside.
bool FaceFrame::loops_contain(double uq, double vq) const {
  if (m_loops.empty()) return false;
  for (std::size_t li = 0; li < m_loops.size(); ++li) {
    // A hole the line misses holds nothing; the outer loop it misses does not hold the point.
    if (loop_misses_line(li, uq)) {
      if (li == 0) return false;
      continue;
    }
    bool inside = false;
    int c1 = 0;
    int c2 = 0;
    for (const LineCrossing& c : loop_line_crossings(projected(li), uq, vq)) {
      if (c.offset == 0.0) {
        inside = true;
        break;
      }
      if (c.offset >= 0.0) {
        if (c.kind == 0) {
          ++c1;
          ++c2;
        } else if (c.kind == 1) {
          ++c1;
        } else if (c.kind == 2) {
          ++c2;
        }
      }
    }
    if (!inside) inside = c1 % 2 == 1 || c2 % 2 == 1;
    if (li == 0 && !inside) return false;
    if (li > 0 && inside) return false;
  }
  return true;
}

bool FaceFrame::contains(const Vec3& point) const {
  const auto [u, v] = project(point);
  if (std::isnan(u) || std::isnan(v)) return false;
  return loops_contain(u, v);
}

// --- helpers ---

std::vector<Interval> intersect_intervals(const std::vector<Interval>& a,
                                          const std::vector<Interval>& b) {
  // Both lists must be ascending without overlaps. The interval that ends first is passed, since
  // the other may meet the next one: {[0, 3], [5, 10]} and {[2, 6]} give [2, 3] and [5, 6].
  std::vector<Interval> result;
  std::size_t i = 0;
  std::size_t j = 0;
  while (i < a.size() && j < b.size()) {
    if (b[j].second < a[i].first) {
      ++j;
    } else if (a[i].second < b[j].first) {
      ++i;
    } else {
      const double begin = std::max(a[i].first, b[j].first);
      const double end = std::min(a[i].second, b[j].second);
      if (begin < end) result.emplace_back(begin, end);
      if (!(a[i].second > b[j].second)) {
        ++i;
      } else {
        ++j;
      }
    }
  }
  return result;
}

bool projections_below(const Vec3& p1, const Vec3& p2, const Vec3& origin, const Vec3& direction,
                       double bound) {
  return bound > Vec3::dot(p1 - origin, direction) && bound > Vec3::dot(p2 - origin, direction);
}

// Finds the closest points of the infinite lines as fractions sn / sd on pq and tn / td on rs,
// then clamps each and recomputes the other. For p (0,0,0), q (2,0,0), r (3,1,0), s (3,3,0), sn =
// 24 is cut to sd = 16, tn = -2 is cut to 0, and -d = 6 exceeds a = 4, so the result is q to r,
// 1.41.
double segment_segment_distance(const Vec3& p, const Vec3& q, const Vec3& r, const Vec3& s) {
  constexpr double kSmall = 0.001;
  const Vec3 u = s - r;  // second segment
  const Vec3 v = q - p;  // first segment
  const Vec3 w = p - r;
  const double a = Vec3::dot(v, v);
  const double b = Vec3::dot(v, u);
  const double c = Vec3::dot(u, u);
  const double d = Vec3::dot(v, w);
  const double e = Vec3::dot(u, w);
  const double den = a * c - b * b;
  double sn = 0.0;
  double sd = den;
  double tn = 0.0;
  double td = den;
  if (den < kSmall) {
    sn = 0.0;
    sd = 1.0;
    tn = e;
    td = c;
  } else {
    sn = b * e - c * d;
    tn = a * e - b * d;
    if (sn < 0.0) {
      sn = 0.0;
      tn = e;
      td = c;
    } else if (sn > sd) {
      sn = sd;
      tn = e + b;
      td = c;
    }
  }
  if (tn < 0.0) {
    tn = 0.0;
    // With the second point fixed at r, the best first fraction is -d / a; fixed at s, below, it
    // is (b - d) / a.
    if (-d < 0.0) {
      sn = 0.0;
    } else if (-d > a) {
      sn = sd;
    } else {
      sn = -d;
      sd = a;
    }
  } else if (tn > td) {
    tn = td;
    if (-d + b < 0.0) {
      sn = 0.0;
    } else if (-d + b > a) {
      sn = sd;
    } else {
      sn = -d + b;
      sd = a;
    }
  }
  // The cut-off also avoids 0 / 0 for a segment of zero length.
  const double t = std::fabs(sn) < kSmall ? 0.0 : sn / sd;
  const double t2 = std::fabs(tn) < kSmall ? 0.0 : tn / td;
  return (w + t * v - t2 * u).length();
}

PlaneIntersection plane_plane_intersection(const Vec3& p1, const Vec3& n1, const Vec3& p2,
                                           const Vec3& n2) {
  PlaneIntersection result;
  const Vec3 d = Vec3::cross(n1, n2);
  const double dd = d.squared_length();
  // For unit normals dd is the squared sine of the angle between the planes, so the limit is about
  // 1e-10 radians. Planes x = 2 and y = 3 give d = (0, 0, 1) and the point (2, 3, 0).
  if (!(dd > 1e-20)) return result;
  const double h1 = Vec3::dot(n1, p1);
  const double h2 = Vec3::dot(n2, p2);
  // The point of the line closest to the origin.
  result.point = (h1 * Vec3::cross(n2, d) + h2 * Vec3::cross(d, n1)) / dd;
  result.direction = d / std::sqrt(dd);
  result.valid = true;
  return result;
}

// --- face record ---

CreepageFace::CreepageFace(const KestGeometry::KestMesh& mesh, int face)
    : m_plane_axes(kIdentityAxes),
      m_face(&mesh.m_faces[static_cast<std::size_t>(face)]),
      m_frame(*m_face, mesh),
      m_normal(m_face->normal) {
  // m_frame is built from *m_face, so m_face must stay declared before it. Both keep pointers into
  // the mesh, which has to outlive this record.
  const std::size_t limit = mesh.m_halfedges.size();
  bool found = false;
  walk_loop(m_face->halfedge, limit, [&](const kest_Halfedge& h) {
    // Unlike the frame's axes, these stay fixed after construction, which keeps m_plane_box valid.
    if (found || !(h.length() > 1e-5)) return;
    const Vec3 d = h.direction();
    m_plane_axes = {Vec3::cross(d, m_normal), d, m_normal};
    found = true;
  });
  Vec3 sum;
  int count = 0;
  walk_loop(m_face->halfedge, limit, [&](const kest_Halfedge& h) {
    const Vec3& p = h.origin->position;
    m_plane_box.extend(
        KestMath::Vec2d(Vec3::dot(m_plane_axes[0], p), Vec3::dot(m_plane_axes[1], p)));
    sum += p;
    m_bounding_box.extend(p);
    ++count;
  });
  // This averages the outer corners, not the area: a 4 by 4 square gives (2, 2), but an extra
  // corner at (2, 0) moves it to (2, 1.6).
  if (count > 0) m_centroid = sum / static_cast<double>(count);
  m_box_area = (m_plane_box.xmax - m_plane_box.xmin) * (m_plane_box.ymax - m_plane_box.ymin);
}

bool CreepageFace::plane_box_contains(const Vec3& p, double margin) const {
  const double u = Vec3::dot(m_plane_axes[0], p);
  const double v = Vec3::dot(m_plane_axes[1], p);
  return m_plane_box.xmin - margin <= u && u <= m_plane_box.xmax + margin &&
         m_plane_box.ymin - margin <= v && v <= m_plane_box.ymax + margin;
}

bool CreepageFace::contains_point(const Vec3& p) const {
  // The box test spares a far point the loop work. Neither test looks at height above the plane,
  // so a point 5 above the face passes if its projection lies inside.
  return plane_box_contains(p, 0.001) && m_frame.contains(p);
}

// Leaves m_point_elements and the frame's cached projections as they are.
void CreepageFace::reset() {
  m_memo_first.release();
  m_memo_second.release();
}

}  // namespace KestElectrics
