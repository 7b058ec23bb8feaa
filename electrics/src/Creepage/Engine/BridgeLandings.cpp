// Fronts that go on from the landing point of a groove bridge on an insulating edge or vertex.

#include "electrics/src/Creepage/Engine/BridgeLandings.h"

#include <algorithm>
#include <cmath>

#include "electrics/src/Creepage/Engine/CreepageParameters.h"
#include "electrics/src/Creepage/Graph/CreepageVertex.h"

namespace KestElectrics {

using KestGeometry::kest_Halfedge;
using KestGeometry::Vec3;

namespace {

// A negative qn means the bridge travels against the face's normal and so comes down on its front;
// a positive qm means it heads from the edge into the face.
CrossingSide crossing_side(const kest_Halfedge& h, const Vec3& q) {
  CrossingSide s;
  s.half_edge = &h;
  s.normal = h.face->normal;
  s.m = h.in_face_normal();
  s.qn = Vec3::dot(q, s.normal);
  s.qm = Vec3::dot(q, s.m);
  return s;
}

// q carried on in the plane of a face of normal n: straight in along m when q arrives along
// -n (or along +n, where no projection is left), else its unit projection.
Vec3 projected_direction(const Vec3& q, const Vec3& n, const Vec3& m, bool straight_in) {
  if (straight_in) return m;
  Vec3 d = q - n * Vec3::dot(q, n);
  if (!(d.normalize_safe() > 1e-12)) return m;
  return d;
}

// The unit vector with x's component along the edge direction u, the rest straight into the
// side's face.
Vec3 rebuilt_direction(const Vec3& x, const CrossingSide& side, const Vec3& u) {
  // The clamp keeps rounding from making the square root's argument negative. With k = 0.6 the
  // result is 0.8 m + 0.6 u, of unit length because m is square to the edge.
  const double k = std::clamp(Vec3::dot(u, x), -1.0, 1.0);
  return side.m * std::sqrt(1.0 - k * k) + u * k;
}

CreepageFront side_front(const CrossingSide& side, double t, const Vec3& point, const Vec3& d) {
  return CreepageFront::make(*side.half_edge->face, side.half_edge->id, t, point, d);
}

bool opens(const CrossingSide& s) { return s.qn > 0.02 || (s.qn < 0.02 && s.qm > -0.02); }

struct FanInput {
  const CreepageParameters& params;
  double distance;
  std::vector<CreepageFront>& out;
};

void side_fan(const EdgeCrossing& c, const CrossingSide& s, const Vec3& ds,
              const CrossingSide& o, const Vec3& d_other, double t, bool perpendicular,
              const Vec3& point, const FanInput& in) {
  // A bridge already heading into this face keeps its own projection. Otherwise the direction on
  // the other face is folded over the edge, keeping its component along u.
  const Vec3 dir = s.qm > 0.02 ? ds : rebuilt_direction(d_other, s, c.u);
  const CreepageFront f0 = side_front(s, t, point, dir);
  in.out.push_back(f0);
  if (!c.full || !opens(s)) return;
  // With the other side closed, the fan ends at the folded direction instead of the edge.
  // fan_fronts leaves out both ends, so this end is pushed separately.
  if (!opens(o) && !(Vec3::dot(c.u, d_other) > 0.9999)) {
    const Vec3 w = rebuilt_direction(d_other, s, c.u);
    fan_fronts(f0, w, in.params, in.distance, in.out);
    in.out.push_back(CreepageFront::with_direction(f0, w));
    return;
  }
  fan_fronts(f0, c.u, in.params, in.distance, in.out);
  in.out.push_back(CreepageFront::with_direction(f0, c.u));
  if (perpendicular) fan_fronts(f0, c.u * -1.0, in.params, in.distance, in.out);
}

}  // namespace

int bridge_piece_count(double length, double resolution) {
  const double k = std::ceil(length / (0.3 * resolution));
  // Written so that NaN also gives 2. At resolution 1, a length of 2 gives k = 7 and so 6 pieces,
  // while 0.8 gives k = 3 and so the minimum.
  if (!(k >= 4.0)) return 2;
  // The bound is tested before the cast, since converting a double too large for int is undefined.
  return k < 1e6 ? static_cast<int>(k) - 1 : 999999;
}

std::vector<double> growing_step_parameters(double mid, double lo, double hi, double angle_step,
                                            double r, double resolution) {
  std::vector<double> out;
  if (!(hi >= lo)) return out;
  const double small = std::clamp(std::tan(angle_step / 16.0) * r, 0.001, 0.3 * resolution);
  const double large = std::min(std::max(std::tan(angle_step / 8.0) * r, small), 0.6 * resolution);
  // Offsets run to the farther end, so `keep` has to drop those past the nearer one. The result is
  // not sorted: mid, then a pair for each offset, upper before lower.
  const double reach = std::max(mid - lo, hi - mid);
  const auto keep = [&](double x) {
    if (x >= lo && x <= hi) out.push_back(x);
  };
  keep(mid);
  double step = small;
  double offset = 0.0;
  for (int guard = 0; guard < 1000000; ++guard) {
    // The increment comes before the step is used, so the first offset is already `large`: with
    // small 0.1 and large 0.2 the offsets are 0.2, 0.5, 0.9. Equal bounds give even steps.
    step += large - small;
    offset += step;
    if (!(offset <= reach) || !(step > 0.0)) break;
    keep(mid + offset);
    keep(mid - offset);
  }
  return out;
}

// The twin and both faces are read without a test, so h must have a face on each side.
EdgeCrossing edge_crossing(const kest_Halfedge& h, const Vec3& q, double length,
                           double groove_width) {
  EdgeCrossing c;
  c.u = h.direction();
  c.cos_along = Vec3::dot(q, c.u);
  c.side_a = crossing_side(h, q);
  c.side_b = crossing_side(*h.twin, q);
  c.full = length >= groove_width - 0.001;
  c.accept_a = side_accepts(c.side_a, c.side_b, c.full);
  c.accept_b = side_accepts(c.side_b, c.side_a, c.full);
  // Within about 0.8 degrees of the edge. The test is signed, so a bridge running backward along h
  // does not count.
  c.along = c.cos_along > 0.9999;
  return c;
}

// Take the edge between a box's top and side, reached from below along the side. The top has qn =
// 1 while the side has qn = 0 and qm = -1, so the second test accepts the top and every test
// refuses the side.
bool side_accepts(const CrossingSide& s, const CrossingSide& o, bool full) {
  if (s.qn < 0.02 && s.qm > -0.02 && full) return true;
  if (s.qn > 0.02 && (o.qn < -0.02 || (std::fabs(o.qn) < 0.02 && o.qm < -0.02))) return true;
  return std::fabs(s.qn) < 0.02 && s.qm > 0.02;
}

void edge_landing_fronts(const EdgeCrossing& c, const Vec3& q, const Vec3& point,
                         double fraction, const CreepageParameters& params, double distance,
                         std::vector<CreepageFront>& out) {
  const CrossingSide& a = c.side_a;
  const CrossingSide& b = c.side_b;
  const Vec3 da = projected_direction(q, a.normal, a.m, std::fabs(a.qn + 1.0) < 0.02);
  const Vec3 db = projected_direction(q, b.normal, b.m, std::fabs(b.qn + 1.0) < 0.02);
  const bool perpendicular = std::fabs(c.cos_along) < 0.02;
  const FanInput in{params, distance, out};
  if (c.accept_a) side_fan(c, a, da, b, db, fraction, perpendicular, point, in);
  // The twin runs the opposite way, so a point 0.25 along h lies 0.75 along the twin.
  if (c.accept_b) side_fan(c, b, db, a, da, 1.0 - fraction, perpendicular, point, in);
}

// The bridge's width still counts here, but only through the accept flags already set in the
// crossing.
void edge_landing_fronts_from_face(const EdgeCrossing& c, const Vec3& q, const Vec3& point,
                                   double fraction, std::vector<CreepageFront>& out) {
  const CrossingSide& a = c.side_a;
  const CrossingSide& b = c.side_b;
  const Vec3 da = projected_direction(q, a.normal, a.m, std::fabs(a.qn + 1.0) < 0.02);
  const Vec3 db = projected_direction(q, b.normal, b.m, std::fabs(b.qn + 1.0) < 0.02);
  if (c.accept_a) {
    out.push_back(side_front(a, fraction, point, a.qm > 0.02 ? da : rebuilt_direction(db, a, c.u)));
  }
  if (c.accept_b) {
    out.push_back(
        side_front(b, 1.0 - fraction, point, b.qm > 0.02 ? db : rebuilt_direction(da, b, c.u)));
  }
}

void vertex_landing_fronts(const VertexRing& ring, const Vec3& point, const Vec3& q, bool full,
                           const CreepageParameters& params, double distance,
                           std::vector<CreepageFront>& out) {
  const std::size_t count = ring.sectors.size();
  for (std::size_t k = 0; k < count; ++k) {
    const RingSector& s = ring.sectors[k];
    if (s.half_edge == nullptr) continue;
    const kest_Halfedge& h = *s.half_edge;
    const Vec3& a = s.direction;
    // A sector ends where the next one starts, and the last wraps round to the first. A sector
    // without a half-edge gets no fronts, yet its direction still closes the one before it.
    const Vec3& e = ring.sectors[(k + 1) % count].direction;
    const Vec3& n = h.face->normal;
    const double big_b = Vec3::dot(q, n);
    const Vec3 p = projected_direction(q, n, s.in_face_normal, std::fabs(big_b - 1.0) < 0.02);
    // Angle from the sector's start: beyond a right angle counts as a right angle.
    double angle = std::acos(std::clamp(Vec3::dot(p, a), 0.0, 1.0));
    if (Vec3::dot(p, s.in_face_normal) < 0.0) angle = -angle;
    // A full-width bridge, or one coming from behind the face, can open a fan. It starts at the
    // sector's start if q leans that way, and runs to the sector's end if q leans that way, so
    // leaning to both fills the whole sector.
    if (full || big_b > 0.02) {
      const bool f = Vec3::dot(q, a) > 0.001;
      const double g = Vec3::dot(q, e);
      if (!(big_b > -0.02 || f || g > 0.001)) continue;
      const Vec3& clamped = angle < 0.0 ? a : (angle > s.angle ? e : p);
      const CreepageFront front = CreepageFront::make(*h.face, h.id, 0.0, point, f ? a : clamped);
      out.push_back(front);
      // The end itself is left out. For a full bridge leaning toward e, the next sector with a
      // face starts in that same direction, passes the same 0.001 test and puts its first front
      // there.
      fan_fronts(front, g > 0.001 ? e : clamped, params, distance, out);
    } else if (big_b > -0.02 && angle > 0.0 && angle < s.angle) {
      // A narrower bridge nearly in the face's plane gives a single front, and only strictly
      // inside the sector; nothing is clamped to a border here.
      out.push_back(CreepageFront::make(*h.face, h.id, 0.0, point, p));
    }
  }
}

void fan_fronts(const CreepageFront& front, const Vec3& w, const CreepageParameters& params,
                double distance, std::vector<CreepageFront>& out) {
  const Vec3& d = front.direction;
  const double angle = std::acos(std::clamp(Vec3::dot(d, w), -1.0, 1.0));
  const int count = params.fan_ray_count(angle, distance);
  const Vec3& n = front.face->normal;
  Vec3 perp = Vec3::cross(n, d);
  // perp must point to the side of d on which w lies, or the fan would turn away from w.
  if (!(Vec3::dot(Vec3::cross(d, w), n) > 0.0)) perp = perp * -1.0;
  for (int i = 1; i < count; ++i) {
    // Starting at 1 and stopping before count skips both ends: a right angle with count 3 gives 30
    // and 60 degrees, and a count of 1 gives nothing.
    const double x = i * angle / count;
    out.push_back(CreepageFront::with_direction(front, d * std::cos(x) + perp * std::sin(x)));
  }
}

}  // namespace KestElectrics
