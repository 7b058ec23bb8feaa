// Groove bridges from a reached element onto insulating faces near it: fronts start where the
// groove width reaches the face (and where the element meets or pierces it).

#include <algorithm>
#include <cmath>
#include <set>
#include <vector>

#include "KestGeometry/src/Core/KestMesh.h"
#include "electrics/src/Creepage/Engine/BridgeLandings.h"
#include "electrics/src/Creepage/Engine/BridgeTests.h"
#include "electrics/src/Creepage/Engine/CreepageImpl.h"
#include "electrics/src/Creepage/Graph/CreepageFace.h"
#include "electrics/src/Creepage/Graph/CreepageVertex.h"
#include "electrics/src/Creepage/Propagation/CreepageFront.h"

namespace KestElectrics {

using KestGeometry::kest_Halfedge;
using KestGeometry::Vec3;

namespace {

// Finds where an edge, a face or a vertex that has been reached can bridge to a planar target and
// starts fronts there. bridge_target_faces narrows the near faces down, one function per kind of
// element computes the landings, and push_face_front passes each front on. A BridgeEnd holds the
// start of the bridge and goes by reference through the helpers. A gap costs its length times the
// factor for the two classes; where the element meets the target, the distance stays as it was.
constexpr double kPi = 3.141592653589793;
constexpr double kTwoPi = 6.283185307179586;

Vec3 unit(const Vec3& v) {
  Vec3 u = v;
  u.normalize_safe();
  return u;
}

}  // namespace

// Cuts the cylinder of radius s around the line through a along u with the plane through o. A line
// parallel to the plane has no such ellipse and returns early, so callers must check valid before
// using the rest.
BridgeEllipse bridge_ellipse(const Vec3& a, const Vec3& u, const Vec3& o, const Vec3& n,
                             double s) {
  BridgeEllipse e;
  const double un = Vec3::dot(u, n);
  if (std::fabs(un) < 1e-12) return e;
  e.valid = true;
  e.centre = a + u * (Vec3::dot(o - a, n) / un);
  // Turned to descend towards the plane. This makes the major axis point to the side where the
  // line rises above it, which edge_to_face_bridges relies on.
  const Vec3 l = un < 0.0 ? u : u * -1.0;
  Vec3 minor = Vec3::cross(n, l);
  // A line along the normal cuts out a circle, where any axis in the plane will do; y or z is
  // taken, whichever is not close to l.
  if (!(minor.normalize_safe() > 1e-12)) {
    minor = Vec3::cross(n, std::fabs(l.y) > 0.9 ? Vec3(0, 0, 1) : Vec3(0, 1, 0));
    minor.normalize_safe();
  }
  e.minor_axis = minor;
  e.major_axis = Vec3::cross(n, minor);
  // The flatter the line, the longer the ellipse: with s = 1 and un = 0.5 the half axes are 2 and
  // 1.
  e.major = s / std::fabs(un);
  e.minor = s;
  return e;
}

// Conductor surfaces are gone through first so that the set of skipped surfaces is complete before
// the insulating faces are filtered. An insulating face on the same surface as a skipped conductor
// is dropped with it.
std::vector<int> CreepageImpl::bridge_target_faces(const VoxelQueryResult& near,
                                                   bool conductor_surfaces_block) {
  const KestGeometry::KestMesh& mesh = m_state.mesh();
  std::set<int> skipped;
  const auto surface_of = [&](int id) -> int {
    if (id < 0 || static_cast<std::size_t>(id) >= mesh.m_faces.size()) return -1;
    const int g = mesh.m_faces[static_cast<std::size_t>(id)].surface;
    if (g < 0 || static_cast<std::size_t>(g) >= mesh.m_surfaces.size() ||
        mesh.m_surfaces[static_cast<std::size_t>(g)].faces.empty() || skipped.count(g) != 0) {
      return -1;
    }
    return g;
  };
  for (const int id : near.conductive_faces) {
    const int g = surface_of(id);
    if (g < 0) continue;
    const KestGeometry::BrepSurfaceData& surface = mesh.m_surfaces[static_cast<std::size_t>(g)];
    // surface_of has already refused surfaces with no faces, so there is a first one; its net
    // stands for the whole surface.
    const int first = *surface.faces.begin();
    const int owner = first >= 0 && static_cast<std::size_t>(first) < mesh.m_faces.size()
                          ? mesh.m_faces[static_cast<std::size_t>(first)].net_index()
                          : -1;
    if ((owner >= 0 && m_state.is_source(owner)) ||
        (conductor_surfaces_block &&
         (surface.type == KestGeometry::Plane || surface.type == KestGeometry::Cylinder))) {
      skipped.insert(g);
    }
  }
  std::vector<int> out;
  for (const int id : near.other_faces) {
    if (surface_of(id) >= 0) out.push_back(id);
  }
  return out;
}

void CreepageImpl::push_face_front(BridgeEnd& start, const CreepageFace& face, const Vec3& at,
                                   const Vec3& direction, double distance) {
  push_bridge_fronts(start, {CreepageFront::from_face_point(*face.face(), at, direction)},
                     distance);
}

void CreepageImpl::edge_to_face_landing(BridgeEnd& start, const Vec3& x, const Vec3& direction,
                                        const CreepageFace& face, double distance) {
  const Vec3& p = start.point.position;
  const Vec3 q = unit(x - p);
  if (!bridge_leaves(start, q, 0.0) || !face.plane_box_contains(x, 0.001) ||
      !face_visible(p, x, face.face()->id, false)) {
    return;
  }
  // The gap is charged here: a length of 0.5 with a factor of 2 adds 1.
  push_face_front(start, face, x, direction,
                  distance + (x - p).length() *
                                 pair_factor(start.factor_class, face_class(face.face()->id)));
}

void CreepageImpl::edge_to_face_bridges(const CreepageEdge& edge, const DirectionCone& cone,
                                        const CreepageFace& face, double distance) {
  const double s = m_parameters.groove_width;
  const double resolution = m_parameters.creepage_error;
  const KestGeometry::KestMesh& mesh = m_state.mesh();
  const int source = edge.half_edge()->id;
  const std::uint32_t k = halfedge_class(source);
  const Vec3& n = face.normal();
  const Vec3 o = face.face()->halfedge->origin->position;
  const Vec3& a = edge.start();
  const Vec3 b = edge.end_point();
  const Vec3& u = edge.direction();
  const double length = edge.length();
  const double ha = Vec3::dot(a - o, n);
  const double hb = Vec3::dot(b - o, n);
  // An edge wholly above the groove width or wholly behind the face cannot reach it.
  if ((ha > s && hb > s) || (ha < 0.0 && hb < 0.0)) return;
  const auto start_at = [&](const Vec3& p) {
    return BridgeEnd{SurfacePoint::on_edge(mesh, source, p), &cone, k};
  };
  if (std::fabs(ha - hb) < 0.001) {
    // Parallel: landings at the groove width on either side of the edge's foot line.
    const double g = std::min(ha, hb);
    const Vec3 w = unit(Vec3::cross(u, n));
    // With s = 1 and g = 0.6 the landings lie 0.8 to each side of the foot line.
    const double half = std::sqrt(std::max(0.0, s * s - g * g));
    const int pieces = bridge_piece_count(length, resolution);
    for (int i = 1; i < pieces; ++i) {
      const Vec3 d = a + u * (i * length / pieces);
      BridgeEnd start = start_at(d);
      for (const double sign : {1.0, -1.0}) {
        edge_to_face_landing(start, d - n * g + w * (sign * half), w * sign, face, distance);
      }
    }
    return;
  }
  if (ha * hb < 0.0) {
    // The edge pierces the face: fronts from the piercing point over the angle between the
    // edge's two faces, away from the edge.
    const Vec3 x0 = a + (b - a) * (ha / (ha - hb));
    const Vec3 g = Vec3::dot(u, n) >= 0.0 ? u : u * -1.0;
    const kest_Halfedge& h = *edge.half_edge();
    const Vec3 a1 = unit(h.face->normal - n * Vec3::dot(h.face->normal, n));
    const Vec3 a2 = unit(h.twin->face->normal - n * Vec3::dot(h.twin->face->normal, n));
    // The second point, a hair along the middle of the fan, makes sure the face goes on in that
    // direction and does not end at the crossing.
    if (face.contains_point(x0) && face.contains_point(x0 + unit(a1 + a2) * 1e-4)) {
      const double angle = std::acos(std::clamp(Vec3::dot(a1, a2), -1.0, 1.0));
      const int count = m_parameters.fan_ray_count(angle, distance);
      const Vec3 axis = unit(Vec3::cross(a1, a2));
      BridgeEnd start = start_at(x0);
      for (int i = 0; count > 0 && i <= count; ++i) {
        const double x = i * angle / count;
        // Turns a1 towards a2 in the plane of the face; both ends of the fan are included, and the
        // loop condition keeps a count of 0 from dividing.
        const Vec3 dir = a1 * std::cos(x) + Vec3::cross(axis, a1) * std::sin(x);
        if (Vec3::dot(dir, g) <= 1e-4) push_face_front(start, face, x0, dir, distance);
      }
    }
  }
  const Vec3 fa = a - n * ha;
  const Vec3 fb = b - n * hb;
  // When the feet nearly coincide the edge stands upright on the face and there is no stretch to
  // sample.
  if ((fa - fb).squared_length() < 0.001) return;
  // Oblique: the points of the face's plane at the groove width from the edge's line form an
  // ellipse; its stretch between the feet of the edge's ends is sampled.
  const BridgeEllipse e = bridge_ellipse(a, u, o, n, s);
  if (!e.valid) return;
  const double d2 = e.major * e.major - e.minor * e.minor;
  // Maps a foot on the major axis to the ellipse point whose normal passes through it, scaled so
  // that 0 to 1 covers a quarter. With half axes 2 and 1, d2 is 3; a foot at 0.75 gives a sine of
  // 0.5 and so 1/3. Feet on the side below the plane are clamped to 0.
  const auto parameter = [&](const Vec3& f) {
    if (!(std::fabs(d2) > 0.0)) return 0.0;
    const double x = Vec3::dot(f - e.centre, e.major_axis) * e.major / d2;
    return std::asin(std::clamp(x, 0.0, 1.0)) / (kPi / 2.0);
  };
  const double f = std::min(parameter(fa), parameter(fb));
  const double last = std::max(parameter(fa), parameter(fb));
  if (last - f < 1e-4) return;
  const double remaining = m_parameters.maximum_distance - distance;
  const double ap = e.major + remaining;
  const double bp = e.minor + remaining;
  const double hh = std::pow((ap - bp) / (ap + bp), 2.0);
  // Series for the perimeter of an ellipse, taken for the share between the two parameters. The
  // half axes are enlarged by the distance left, so the spacing is judged where the fronts can end
  // up, not where they start.
  const double arc = (last - f) / 4.0 * kPi * (ap + bp) *
                     (1.0 + hh / 4.0 + hh * hh / 64.0 + hh * hh * hh / 256.0);
  if (!(arc >= 0.01 * resolution)) return;
  const double sigma = (last - f) / bridge_piece_count(arc, resolution);
  // The half step allows for rounding in the running sum, so the last point is neither lost nor
  // passed by a full step.
  for (double phi = f; phi < last + sigma / 2.0; phi += sigma) {
    const double pp = std::sin(phi * kPi / 2.0);
    const double qq = std::sqrt(std::max(0.0, 1.0 - pp * pp));
    const Vec3 x1 = e.centre + e.major_axis * (pp * e.major) + e.minor_axis * (qq * e.minor);
    const Vec3 x2 = e.centre + e.major_axis * (pp * e.major) - e.minor_axis * (qq * e.minor);
    // Undoes the mapping above: a sine of 0.5 gives 3 / 2 * 0.5 = 0.75 again, the foot of the
    // start point on the edge.
    const Vec3 vp = e.centre + e.major_axis * (d2 / e.major * pp);
    // Squared height of the edge over that foot, since the landing is s away from the edge. In the
    // same example it is 1 - 0.8125 = 0.1875.
    const double z2 = s * s - (x1 - vp).squared_length();
    // At height zero the edge meets the plane here, so fronts leave from the point itself without
    // a gap to pay for.
    if (std::fabs(z2) < 1e-6) {
      if (!face.contains_point(vp)) continue;
      BridgeEnd start = start_at(vp);
      for (const Vec3& x : {x1, x2}) {
        const Vec3 p = unit(x - vp);
        if (cone_accepts(cone, p, 0.0)) push_face_front(start, face, vp, p, distance);
      }
      continue;
    }
    if (z2 < 0.0) continue;
    BridgeEnd start = start_at(vp + n * std::sqrt(z2));
    for (const Vec3& x : {x1, x2}) edge_to_face_landing(start, x, unit(x - vp), face, distance);
  }
}

void CreepageImpl::face_to_face_bridges(CreepageFace& source, CreepageFace& target,
                                        double distance) {
  const double s = m_parameters.groove_width;
  const KestGeometry::KestMesh& mesh = m_state.mesh();
  const Vec3& nf = source.normal();
  const Vec3& nt = target.normal();
  const Vec3 of = source.face()->halfedge->origin->position;
  const Vec3 ot = target.face()->halfedge->origin->position;
  const double a = Vec3::dot(nt, nf);
  // Parallel planes, facing or not, have no line in common.
  if (!(a > -1.0 && a < 0.9999)) return;
  const bool facing = a < -1e-10;
  // Facing faces: where the source's plane lifted by the groove width meets the target;
  // otherwise where the two planes meet.
  const double lift = facing ? s : 0.0;
  const PlaneIntersection line = plane_plane_intersection(of + nf * lift, nf, ot, nt);
  if (!line.valid) return;
  // The line must lie over both faces at once. For the source it is lowered by the lift again,
  // back onto the source's own plane.
  const std::vector<Interval> spans =
      intersect_intervals(target.frame().line_intervals(line.point, line.direction),
                          source.frame().line_intervals(line.point - nf * lift, line.direction));
  // On along the target, away from the source's plane.
  Vec3 away = unit(Vec3::cross(nt, line.direction));
  if (Vec3::dot(away, nf) < 0.0) away = away * -1.0;
  const std::uint32_t k = face_class(source.face()->id);
  const double cost = lift * pair_factor(k, face_class(target.face()->id));
  for (const auto& [t0, t1] : spans) {
    if (!(t1 - t0 >= 0.0014142135)) continue;
    const int pieces = bridge_piece_count(t1 - t0, m_parameters.creepage_error);
    for (int i = 1; i < pieces; ++i) {
      const Vec3 x = line.point + line.direction * (t0 + i * (t1 - t0) / pieces);
      const Vec3 y = x - nf * lift;
      // Only facing faces have air between y and x; otherwise the two are the same point and
      // nothing can block the view.
      if (facing && !face_visible(y, x, source.face()->id, true)) continue;
      BridgeEnd start{SurfacePoint::on_face(mesh, source.face()->id, y), nullptr, k, nullptr,
                      source.face()};
      push_face_front(start, target, x, away, distance + cost);
    }
  }
}

void CreepageImpl::vertex_to_face_bridges(BridgeEnd& start, const CreepageVertex& vertex,
                                          const CreepageFace& face, double distance) {
  const double s = m_parameters.groove_width;
  const Vec3& p = vertex.position();
  const Vec3& n = face.normal();
  const Vec3 o = face.face()->halfedge->origin->position;
  const double g = Vec3::dot(p - o, n);
  if (g > s || g < 0.0) return;
  const Vec3 c = p - n * g;
  const double rho = std::sqrt(s * s - g * g);
  // Arcs of the landing circle cut off by the conductor edges leaving the vertex.
  bool have_reference = false;
  Vec3 r0;
  std::vector<Interval> blocked;
  for (const RingSector& sector : vertex.primary_ring().sectors) {
    if (sector.half_edge == nullptr || !m_state.is_electric_halfedge(*sector.half_edge)) continue;
    const double cs = Vec3::dot(n, sector.direction);
    // An edge pointing straight up from the face hides nothing of the circle, while one pointing
    // straight down covers the foot and hides it all.
    if (cs > 0.999) continue;
    if (cs < -0.999) return;
    // Signed distance from the foot to the line where the plane through the vertex square to the
    // conductor edge cuts the face; the circle beyond it is blocked. With g = 0.6 and cs = -0.6 it
    // is -0.45, so more than half is lost.
    const double kk = g * cs / std::sqrt(1.0 - cs * cs);
    if (-kk > rho) return;  // the whole circle lies beyond the conductor
    if (kk > rho) continue;
    const Vec3 far = sector.half_edge->next->origin->position;
    const Vec3 r = unit((far - n * Vec3::dot(far - o, n)) - c);
    const double m =
        std::fabs(rho) < 0.02 && std::fabs(kk) < 0.02 ? 1.0 : std::sqrt(rho * rho - kk * kk);
    const Vec3 side = Vec3::cross(n, r);
    const Vec3 first = unit(r * kk - side * m);
    const Vec3 second = unit(r * kk + side * m);
    // The first end of the first blocked arc becomes angle 0, from which the others are measured.
    if (!have_reference) {
      r0 = first;
      have_reference = true;
    }
    double begin = std::atan2(Vec3::dot(first, Vec3::cross(n, r0)), Vec3::dot(first, r0));
    if (begin < 0.0) begin += kTwoPi;
    double span = std::acos(std::clamp(Vec3::dot(first, second), -1.0, 1.0));
    // acos gives the smaller angle only. When the turn from first to second runs against n, the
    // blocked arc is the long way round: 120 degrees becomes 240.
    if (Vec3::dot(Vec3::cross(first, second), n) < 0.0) span = kTwoPi - span;
    blocked.emplace_back(begin, span);
  }
  const double factor = pair_factor(start.factor_class, face_class(face.face()->id));
  const auto land = [&](const Vec3& w) {
    const Vec3 x = c + w * rho;
    if (!face_visible(p, x, face.face()->id, false)) return;
    push_face_front(start, face, x, w, distance + (x - p).length() * factor);
  };
  const auto arc = [&](double from, double to) {
    // More distance left means more rays, as they spread further. The cap is applied before the
    // cast so that the number fits an int.
    const int count = static_cast<int>(std::min(
        1e5, std::ceil((m_parameters.maximum_distance - distance) * (to - from) /
                       (0.3 * m_parameters.creepage_error))));
    for (int i = 1; i < count; ++i) {
      const double angle = from + i * (to - from) / count;
      land(r0 * std::cos(angle) + Vec3::cross(n, r0) * std::sin(angle));
    }
  };
  if (blocked.empty()) {
    r0 = face.face()->halfedge->direction();
    arc(0.0, kTwoPi);
    // arc leaves out both of its ends, so on a full circle the direction at angle 0 is added by
    // hand.
    land(r0);
    return;
  }
  std::sort(blocked.begin(), blocked.end());
  std::vector<Interval> merged;  // {start, end}
  for (const auto& [begin, span] : blocked) {
    // Sorted by start, an arc beginning before the last one ends can only extend it; taking the
    // larger end keeps a short arc inside a long one from cutting it back.
    if (!merged.empty() && begin <= merged.back().second) {
      merged.back().second = std::max(merged.back().second, begin + span);
    } else {
      merged.emplace_back(begin, begin + span);
    }
  }
  for (std::size_t i = 0; i + 1 < merged.size(); ++i) arc(merged[i].second, merged[i + 1].first);
  // The free arc after the last blocked one closes the circle at angle 0, unless it is too narrow
  // to matter.
  if (merged.back().second < kTwoPi - kPi / 1000.0) arc(merged.back().second, kTwoPi);
}

}  // namespace KestElectrics
