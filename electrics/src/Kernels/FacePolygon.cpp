#include "electrics/src/Kernels/FacePolygon.h"

#include <algorithm>
#include <cmath>
#include <cstddef>

#include "KestGeometry/src/Core/KestMesh.h"

namespace KestElectrics {

using KestGeometry::kest_Halfedge;
using KestGeometry::Vec3;

BoxDirections::BoxDirections(const Vec3& from_low, const Vec3& from_high, const Vec3& to_low, const Vec3& to_high)
    : m_high(to_high - from_low), m_low(to_low - from_high) {
  double near2 = 0.0, far2 = 0.0;
  const auto axis = [&](double high, double low) {
    const double gap = std::max({low, -high, 0.0});
    const double extent = std::max(std::fabs(high), std::fabs(low));
    near2 += gap * gap;
    far2 += extent * extent;
  };
  axis(m_high.x, m_low.x);
  axis(m_high.y, m_low.y);
  axis(m_high.z, m_low.z);
  // Below every distance as a length is computed, and above it.
  const double nearest = std::sqrt(near2) * (1.0 - 1e-9);
  const double farthest = std::sqrt(far2) * (1.0 + 1e-9);
  if (std::isfinite(nearest) && std::isfinite(farthest)) {
    m_nearest = nearest;
    m_farthest = farthest;
  }
}

FacePolygon::FacePolygon(const KestGeometry::kest_Vertex& v) {
  const kest_Halfedge* start = v.halfedge;
  if (start == nullptr) return;
  // The ring's length first: an open ring gives an empty fan at once, a closed one room for
  // two corners per face.
  int faces = 0;
  for (const kest_Halfedge* w = start;;) {
    if (faces == KestGeometry::kCompactLoopStepLimit || w->face == nullptr || w->prev == nullptr ||
        w->prev->twin == nullptr)
      return;
    ++faces;
    w = w->prev->twin;
    if (w == start) break;
  }
  m_entries.reserve(2 * std::size_t(faces));
  const kest_Halfedge* r = start;
  Vec3 d = r->direction();
  Vec3 axis;
  bool closed = false;
  for (int step = 0; step < KestGeometry::kCompactLoopStepLimit; ++step) {
    if (r->face == nullptr || r->prev == nullptr || r->prev->twin == nullptr) break;
    const Vec3& n = r->face->normal;
    const Vec3 a = r->in_face_normal();
    const kest_Halfedge* incoming = r->prev;
    r = incoming->twin;
    const Vec3 d_next = r->direction();
    const Vec3 b = incoming->in_face_normal();
    const Vec3 s = a + b;
    const double s_length = s.length();
    if (s_length != 0.0) {
      const Vec3 m = s / s_length;
      const double h = (1.0 - Vec3::dot(d_next, m)) + (1.0 - Vec3::dot(m, d));
      double weight;
      if (h < 2.0) {
        m_entries.push_back({d, {m, n}});
        weight = 1.0 - Vec3::dot(d_next, d);
      } else {
        m_entries.push_back({d, {(m + d).normalized(), n}});
        m_entries.push_back({m, {(d_next + m).normalized(), n}});
        weight = h;
      }
      axis += weight * n;
    }
    d = d_next;
    if (r == start) {
      closed = true;
      break;
    }
  }
  if (!closed) {
    m_entries.clear();
    return;
  }
  m_closed = true;
  if (axis == Vec3()) {
    Vec3 sum;
    for (const Entry& entry : m_entries) sum += entry.sector.inner;
    m_axis = -sum.direction_and_length().first;
  } else {
    m_axis = axis.normalized();
  }
}

int FacePolygon::contains_direction(const Vec3& x, double tolerance) const {
  if (m_entries.empty()) return kInFront;
  const double g = Vec3::dot(m_axis, x);
  if (g > 0.999) return kInFront;
  if (g < -0.999) return kBehind;
  // In front of every sector's face: whichever sector the sweep below settles on answers in
  // front, and none lies along the direction.
  bool front = true;
  for (const Entry& entry : m_entries) {
    const Sector& sector = entry.sector;
    if (!(Vec3::dot(x, sector.normal) > tolerance)) {
      front = false;
      break;
    }
  }
  if (front) return kInFront;
  const Vec3 w = Vec3::cross(m_axis, x).normalized();
  const Vec3 x_plane = x - g * m_axis;

  const std::size_t count = m_entries.size();
  double best_gap = 2.0;
  double A = 1.0;
  // Case 3: the edge from corner k to corner k + 1 crosses the half-plane's plane.
  const auto edge_crossing = [&](std::size_t k) __attribute__((always_inline)) {
    const Sector& sector = m_entries[k].sector;
    if (!(Vec3::dot(x_plane, sector.inner) > -0.001)) return;
    Vec3 c = Vec3::cross(w, sector.normal).normalized();
    if (Vec3::dot(c, sector.inner) <= 0.0) c = -c;
    const double gap = std::fabs(Vec3::dot(m_axis, c) - g);
    if (gap < best_gap) {
      best_gap = gap;
      A = Vec3::dot(x, sector.normal);
    }
  };

  // w . corner for the corners before, at and after k, each computed once.
  double s_prev = Vec3::dot(w, m_entries[count - 1].corner);
  double sk = Vec3::dot(w, m_entries[0].corner);
  for (std::size_t k = 0; k < count; ++k) {
    const std::size_t prev = k == 0 ? count - 1 : k - 1;
    const std::size_t next = k + 1 == count ? 0 : k + 1;
    const Vec3& corner = m_entries[k].corner;
    const double s_next = Vec3::dot(w, m_entries[next].corner);
    if (std::fabs(sk) < 0.001) {
      if (std::fabs(s_next) >= 0.001) {
        if (s_next * sk < 0.0) {
          edge_crossing(k);
        } else if (sk * s_prev >= 0.0 && Vec3::dot(x_plane, corner) > -0.001) {
          const double gap = std::fabs(Vec3::dot(m_axis, corner) - g);
          if (gap < best_gap) {
            best_gap = gap;
            const Sector& own = m_entries[k].sector;
            const Sector& before = m_entries[prev].sector;
            A = Vec3::dot(x - corner, own.normal) > 0.0 ? Vec3::dot(x, own.normal)
                                                         : Vec3::dot(x, before.normal);
          }
        }
      } else {
        // The sector's edge lies in the plane.
        const Sector& sector = m_entries[k].sector;
        const double h0 = Vec3::dot(m_axis, corner);
        const double h1 = Vec3::dot(m_axis, m_entries[next].corner);
        const double low = std::fmin(h0, h1) - 0.001;
        const double high = std::fmax(h0, h1) + 0.001;
        if (Vec3::dot(x_plane, sector.inner) > -0.001 && low <= g && g <= high &&
            std::fabs(Vec3::dot(sector.normal, x)) < tolerance) {
          return kAlong;
        }
      }
    } else if (s_next * sk < 0.0) {
      edge_crossing(k);
    }
    s_prev = sk;
    sk = s_next;
  }
  if (A > tolerance) return kInFront;
  if (A >= -tolerance) return kAlong;
  return kBehind;
}

// Follows contains_direction step by step. Below, x is a direction of `directions`, g = axis . x,
// w = (axis x x) / |axis x x| and s_k = w . corner_k = (corner_k x axis) . x / |axis x x|, whose
// size is at least |(corner_k x axis) . x| as |axis x x| <= 1.
// - g < -0.999 for every x: kBehind at once.
// - Otherwise g <= 0.999 (no kInFront at once) and x . normal <= tolerance for every sector:
//   the test of "in front of every face" fails, and every A the sweep can take is at most the
//   tolerance, so the answer is kAlong or kBehind once the sweep takes any A (an early kAlong
//   is fine too). It takes one (unless it took one with a smaller gap before) where:
//   - the crossing of sector k is called, x_plane . inner_k = (inner_k - (axis . inner_k) axis)
//     . x > -0.001, and |axis . normal_k| or -x . normal_k is at least 1e-6: w is a unit vector
//     normal to x and the axis, so |w x normal_k| is at least the size of normal_k's part in
//     their plane and c is a unit vector, whose gap |axis . c - g| < 1 + 0.999 lies under the
//     first best gap 2;
//   - or corner k is taken: s_k s_k-1 >= 0, x_plane . corner_k > -0.001, a gap under 2 alike.
//   The crossing of sector k is called where s_k and s_k+1 have opposite signs and one of
//   them is at least 0.001 in size, whichever branch step k is in. Where s_k-1 and s_k+1 have
//   opposite signs, both at least 0.001 in size, and s_k is anything: s_k at least 0.001 in
//   size calls the crossing of sector k or k - 1; a smaller s_k of either sign calls one of
//   them too unless s_k s_k+1 and s_k s_k-1 come out 0, where corner k is taken.
// Each bound holds for all x at once with margins far above the rounding of the sweep.
bool FacePolygon::none_in_front(const BoxDirections& directions, double tolerance) const {
  if (m_entries.empty()) return false;
  constexpr double e = 1e-9;
  // Both bounds of the axis from one sum.
  const double axisTop = directions.top(m_axis);
  if (directions.below_top(axisTop, -0.999 - e)) return true;
  if (!directions.below_top(axisTop, 0.999 - e)) return false;
  const std::size_t count = m_entries.size();
  const auto inPlane = [&](const Vec3& u) { return u - Vec3::dot(m_axis, u) * m_axis; };
  // Only the sectors whose A the sweep may take need x . normal <= tolerance: the crossing of
  // sector k is called only where s_k and s_k+1 have opposite signs and x_plane . inner_k >
  // -0.001, corner k (reading sectors k and k - 1) only where |s_k| < 0.001 and x_plane .
  // corner_k > -0.001. The sector the sweep surely takes (below) is one of them, so the test
  // of "in front of every face" fails too.
  const auto sign = [&](const Vec3& corner) { return directions.side(Vec3::cross(corner, m_axis), 0.001 + e); };
  const auto behind = [&](std::size_t k) { return directions.below(m_entries[k].sector.normal, tolerance - e); };
  // Each corner's sign once: corner k + 1's is the next step's corner k.
  const int first = sign(m_entries[0].corner);
  int sk = first;
  for (std::size_t k = 0; k < count; ++k) {
    const std::size_t n = k + 1 == count ? 0 : k + 1;
    const int sn = n == 0 ? first : sign(m_entries[n].corner);
    const bool crossing = !(sk != 0 && sk == sn) && !directions.below(inPlane(m_entries[k].sector.inner), -0.001 - e);
    const bool corner = sk == 0 && !directions.below(inPlane(m_entries[k].corner), -0.001 - e);
    if ((crossing || corner) && !behind(k)) return false;
    if (corner && !behind(k == 0 ? count - 1 : k - 1)) return false;
    sk = sn;
  }
  // a . x > 0 > b . x for every x, one of the two (both when `both`) at least 0.001 in size.
  // above(a, t) is below(-a, -t); each form's sum is taken once for both of its bounds.
  const auto opposite = [&](const Vec3& a, const Vec3& b, bool both) {
    const double aTop = directions.top(-a);
    if (!directions.below_top(aTop, -e)) return false;
    const double bTop = directions.top(b);
    if (!directions.below_top(bTop, -e)) return false;
    const bool aLarge = directions.below_top(aTop, -(0.001 + e));
    const bool bLarge = directions.below_top(bTop, -0.001 - e);
    return both ? aLarge && bLarge : aLarge || bLarge;
  };
  const auto crossingKept = [&](const Sector& sector) {
    return (std::fabs(Vec3::dot(sector.normal, m_axis)) >= 1e-6 || directions.below(sector.normal, -1e-6)) &&
           directions.above(inPlane(sector.inner), -0.001 + e);
  };
  const auto next = [&](std::size_t k) { return k + 1 == count ? 0 : k + 1; };
  const auto prev = [&](std::size_t k) { return k == 0 ? count - 1 : k - 1; };
  // Either way of taking an A asked at sector (corner) k.
  const auto singleAt = [&](std::size_t k) {
    const Vec3 mk = Vec3::cross(m_entries[k].corner, m_axis);
    const Vec3 mn = Vec3::cross(m_entries[next(k)].corner, m_axis);
    return (opposite(mk, mn, false) || opposite(mn, mk, false)) && crossingKept(m_entries[k].sector);
  };
  const auto cornerAt = [&](std::size_t k) {
    if (count < 3) return false;
    const Vec3 mp = Vec3::cross(m_entries[prev(k)].corner, m_axis);
    const Vec3 mn = Vec3::cross(m_entries[next(k)].corner, m_axis);
    return (opposite(mp, mn, true) || opposite(mn, mp, true)) && crossingKept(m_entries[k].sector) &&
           crossingKept(m_entries[prev(k)].sector) && directions.above(inPlane(m_entries[k].corner), -0.001 + e);
  };
  // Both hold, with their margins, at the direction between the boxes' centres, where s_k and
  // s_k+1 (s_k-1 and s_k+1) then have opposite signs: only those k are asked.
  const Vec3 w = Vec3::cross(m_axis, directions.middle()).normalized_or_zero();
  if (w == Vec3()) {
    for (std::size_t k = 0; k < count; ++k) {
      if (singleAt(k) || cornerAt(k)) return true;
    }
    return false;
  }
  double sp = Vec3::dot(w, m_entries[count - 1].corner);
  double sc = Vec3::dot(w, m_entries[0].corner);
  for (std::size_t k = 0; k < count; ++k) {
    const double sn = Vec3::dot(w, m_entries[next(k)].corner);
    if (!(sc * sn >= 0.0) && singleAt(k)) return true;
    if (!(sp * sn >= 0.0) && cornerAt(k)) return true;
    sp = sc;
    sc = sn;
  }
  return false;
}

bool plane_cylinder_edge_tangent(Vec3& direction, const KestGeometry::KestMesh& mesh,
                                 const kest_Halfedge& h, const Vec3& point) {
  if (h.face == nullptr || h.twin == nullptr || h.twin->face == nullptr) return false;
  const KestGeometry::kest_Face& F = *h.face;
  const KestGeometry::kest_Face& G = *h.twin->face;
  const KestGeometry::kest_Face* plane = nullptr;
  const KestGeometry::kest_Face* cylinder_face = nullptr;
  if (F.type == KestGeometry::Plane && G.type == KestGeometry::Cylinder) {
    plane = &F;
    cylinder_face = &G;
  } else if (F.type == KestGeometry::Cylinder && G.type == KestGeometry::Plane) {
    plane = &G;
    cylinder_face = &F;
  } else {
    return false;
  }
  const KestGeometry::BrepSurfaceData& cylinder =
      mesh.m_surfaces.at(static_cast<std::size_t>(cylinder_face->surface));
  const Vec3& n = plane->normal;
  if (std::fabs(Vec3::dot(cylinder.axis, n)) < 0.1) return true;  // a straight line
  const Vec3 foot =
      cylinder.origin + Vec3::dot(point - cylinder.origin, cylinder.axis) * cylinder.axis;
  const Vec3 radial = cylinder.reversed ? point - foot : foot - point;
  // A point on the axis has no circle to follow: the direction stays.
  const auto [radial_unit, radial_length] = radial.direction_and_length();
  if (radial_length == 0.0) return true;
  auto [tangent, tangent_length] = Vec3::cross(n, radial_unit).direction_and_length();
  if (tangent_length == 0.0) return true;
  if (Vec3::dot(tangent, direction) < 0.0) tangent = -tangent;
  direction = tangent;
  return true;
}

}  // namespace KestElectrics
