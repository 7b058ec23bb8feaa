/*
 * Intersects planar segments, tests points against them, and divides circles and arcs into equal
 * angle steps. Intersection treats crossing, parallel and point-like segments separately and
 * reports hits by their parameter on the first segment; intersection_point reduces that result to
 * one hit. For arcs, circle_segment_count chooses the step from a tolerance, and arc_index_range
 * then uses that step and count to select the multiples of it inside an arc.
 */
#include "KestGeometry/src/DequeMesh/Planar/Segment2D.h"

#include <algorithm>
#include <climits>
#include <cmath>

namespace KestGeometry {

namespace {

using Vec2 = KestMath::Vec2Prototype<double>;

// Compared with raw cross products, which grow with the segment lengths, so it is not an angle:
// very short segments count as parallel whatever their directions.
constexpr double kParallelTolerance = 1e-5;
constexpr double kTwoPi = 6.283185307179586;

double cross(const Vec2& a, const Vec2& b) { return a.x * b.y - a.y * b.x; }
double dot(const Vec2& a, const Vec2& b) { return a.x * b.x + a.y * b.y; }

SegmentHit hit_at(const Vec2& p0, const Vec2& d, double t) { return {p0 + d * t, t}; }

}  // namespace

std::vector<SegmentHit> Segment2D::intersect(const Segment2D& other) const {
  const Vec2 d = P1 - P0;
  const Vec2 e = other.P1 - other.P0;
  const Vec2 w = other.P0 - P0;
  const double den = cross(d, e);
  const double cw = cross(w, d);

  if (std::fabs(den) > kParallelTolerance) {
    // For (0, 0)-(2, 0) and (1, -1)-(1, 1), den is 4, cross(w, e) is 2 and cw is 2, so both
    // parameters are 0.5 and the hit is (1, 0).
    const double s = cross(w, e) / den;
    const double u = cw / den;
    if (u >= 0.0 && u <= 1.0 && s >= 0.0 && s <= 1.0) return {hit_at(P0, d, s)};
    return {};
  }
  // Parallel, but the other segment starts off this one's line.
  if (std::fabs(cw) > kParallelTolerance) return {};

  const double dd = dot(d, d);
  if (!(dd > 0.0)) {
    // This segment is a point: parameters on it are meaningless, so it is hit (at t = 0)
    // only when it lies on the other segment.
    const double ee = dot(e, e);
    bool on_other = false;
    if (ee > 0.0) {
      const double u = -dot(w, e) / ee;
      on_other = std::fabs(cross(w, e)) <= kParallelTolerance && u >= 0.0 && u <= 1.0;
    } else {
      on_other = w.x == 0.0 && w.y == 0.0;
    }
    if (!on_other) return {};
    return {SegmentHit{P0, 0.0}, SegmentHit{P0, 0.0}};
  }

  // Projects the other segment's ends onto this one. For (0, 0)-(4, 0) and (6, 0)-(2, 0), t0 is
  // 1.5 and t1 is 0.5; sorted and clamped, the overlap runs from 0.5 to 1, that is from (2, 0) to
  // (4, 0).
  const double t0 = dot(d, w) / dd;
  const double t1 = t0 + dot(d, e) / dd;
  const double lo = std::min(t0, t1);
  const double hi = std::max(t0, t1);
  if (!(lo <= 1.0 && hi >= 0.0)) return {};
  const double a = std::clamp(lo, 0.0, 1.0);
  const double b = std::clamp(hi, 0.0, 1.0);
  return {hit_at(P0, d, a), hit_at(P0, d, b)};
}

std::optional<SegmentHit> Segment2D::intersection_point(const Segment2D& other) const {
  const std::vector<SegmentHit> hits = intersect(other);
  if (hits.size() == 1) return hits.front();
  if (hits.size() == 2) {
    const SegmentHit& a = hits[0];
    const SegmentHit& b = hits[1];
    return SegmentHit{Vec2((a.point.x + b.point.x) / 2.0, (a.point.y + b.point.y) / 2.0),
                      (a.t + b.t) / 2.0};
  }
  return std::nullopt;
}

bool Segment2D::contains_point(const Vec2& p, double tolerance) const {
  // The cross product is distance times segment length, so the same tolerance admits a narrower
  // strip along a longer segment.
  const double c = (P1.x - P0.x) * (p.y - P0.y) - (p.x - P0.x) * (P1.y - P0.y);
  if (!(std::fabs(c) < tolerance)) return false;
  if (P0.x != P1.x) {
    return (P0.x <= p.x + tolerance && p.x <= P1.x + tolerance) ||
           (P1.x <= p.x + tolerance && p.x <= P0.x + tolerance);
  }
  return (P0.y <= p.y + tolerance && p.y <= P1.y + tolerance) ||
         (P1.y <= p.y + tolerance && p.y <= P0.y + tolerance);
}

CircleDiscretisation circle_segment_count(double radius, double tolerance) {
  const double half_angle = std::acos(1.0 - tolerance / radius);
  // A chord over twice half_angle deviates by the tolerance. Radius 1 and tolerance 0.01 give
  // about 23.2 steps with the extra one, cut to 23. A result that is not finite leaves the count
  // at 8.
  const double steps = kTwoPi / (2.0 * half_angle) + 1.0;
  std::int32_t count = 8;
  if (std::isfinite(steps) && steps >= static_cast<double>(INT_MIN) &&
      steps < static_cast<double>(INT_MAX) + 1.0) {
    count = static_cast<std::int32_t>(steps);
  }
  if (count < 8) count = 8;
  return {count, kTwoPi / count};
}

namespace {

// Smallest k >= 0 with k * step > limit, or nullopt when no int k qualifies.
std::optional<int> first_index_above(double limit, double step) {
  if (!std::isfinite(limit) || !(step > 0.0) || !std::isfinite(step)) return std::nullopt;
  if (0.0 > limit) return 0;
  const double guess = std::floor(limit / step);
  if (!(guess < static_cast<double>(INT_MAX) - 2.0)) return std::nullopt;
  // The division may round to a neighbouring index, so the guess is corrected with the same
  // product callers use.
  int k = std::max(0, static_cast<int>(guess));
  while (k > 0 && static_cast<double>(k - 1) * step > limit) --k;
  while (!(static_cast<double>(k) * step > limit)) ++k;
  return k;
}

}  // namespace

std::pair<int, int> arc_index_range(const CircleDiscretisation& discretisation,
                                    double start_angle, double end_angle, bool reverse) {
  const double step = discretisation.step;
  const double margin = 0.1 * step;
  // With 8 steps, the arc from 0 to pi/2 gives e = 1 and f = 2, hence the range (1, 1): the ends
  // are left out and only pi/4 remains.
  const std::optional<int> e =
      first_index_above(reverse ? start_angle - margin : start_angle + margin, step);
  const std::optional<int> f =
      first_index_above(reverse ? end_angle + margin : end_angle - margin, step);
  // Empty range: a forward range runs up, a reversed one down.
  if (!e || !f) return reverse ? std::pair<int, int>{-1, 0} : std::pair<int, int>{0, -1};

  const long long n = discretisation.count;
  long long first = reverse ? static_cast<long long>(*e) - 1 : *e;
  long long last = reverse ? *f : static_cast<long long>(*f) - 1;
  // The arc passes angle 0. With 8 steps, from 3pi/2 to pi/2, first is 7 and last is 1 + 8 = 9;
  // index 8 is angle 0 again.
  if (!reverse && start_angle > end_angle) last += n;
  if (reverse && start_angle < end_angle) first += n;
  // Indices that no int can hold give the empty range rather than a wrapped one.
  const auto fits = [](long long v) { return v >= INT_MIN && v <= INT_MAX; };
  if (!fits(first) || !fits(last)) {
    return reverse ? std::pair<int, int>{-1, 0} : std::pair<int, int>{0, -1};
  }
  return {static_cast<int>(first), static_cast<int>(last)};
}

}  // namespace KestGeometry
