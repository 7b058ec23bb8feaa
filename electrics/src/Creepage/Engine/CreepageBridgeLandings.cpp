// Bridges through air that land on insulating edges and vertices, and the sampling of such
// landings between a source element and an insulating edge.

#include <algorithm>
#include <cmath>
#include <limits>
#include <optional>
#include <vector>

#include "KestGeometry/src/Core/KestMesh.h"
#include "electrics/src/Creepage/Engine/BridgeLandings.h"
#include "electrics/src/Creepage/Engine/BridgeTests.h"
#include "electrics/src/Creepage/Engine/CreepageImpl.h"
#include "electrics/src/Creepage/Graph/CreepageFace.h"
#include "electrics/src/Creepage/Graph/CreepageVertex.h"
#include "electrics/src/Creepage/Propagation/CreepageFront.h"
#include "electrics/src/Kernels/FacePolygon.h"
#include "electrics/src/RayScene/MeshRayScene.h"

namespace KestElectrics {

using KestGeometry::kest_Halfedge;
using KestGeometry::Vec3;

namespace {
// Finds where a bridge through air, at most about a groove width long, can land on an insulating
// edge or vertex, and turns the accepted landings into launch events. The *_to_edge_bridges
// methods compute candidate points on the target and pass them to edge_landing; near-parallel
// edges go to parallel_edge_landings instead, and a target parallel to a face is handled on the
// spot. edge_landing and vertex_landing test length, leaving direction, the far end and lastly
// clear sight. What passes ends in push_bridge_fronts, which keeps one path point per BridgeEnd.
constexpr double kEndMargin = 0.001;
}  // namespace

// A start on a face ignores the tolerance and still admits a bridge running within the face's
// plane (dot product 0). An end with neither face nor cone refuses nothing.
bool CreepageImpl::bridge_leaves(const BridgeEnd& start, const Vec3& q, double tolerance) const {
  if (start.face != nullptr) return Vec3::dot(q, start.face->normal) >= 0.0;
  return start.cone == nullptr || cone_accepts(*start.cone, q, tolerance);
}

// With a start on a face, the cast from the far end also rejects a start point that lies in the
// face's plane but outside its outline, since the ray then does not meet that face first.
bool CreepageImpl::bridge_is_clear(const BridgeEnd& start, const Vec3& to) const {
  if (start.face != nullptr) return face_visible(start.point.position, to, start.face->id, true);
  return segment_is_free(start.point.position, to, 0.001, 0.001);
}

bool CreepageImpl::face_visible(const Vec3& from, const Vec3& to, int face, bool reverse) const {
  Vec3 d = to - from;
  const double length = d.length();
  if (!(length > 0.0)) return false;
  d = d * (1.0 / length);
  // The range runs 0.1 past the end so that the face on which the segment ends is still hit
  // despite rounding.
  const std::optional<RayHit> hit =
      reverse ? m_scene->intersect(to, d * -1.0, 0.001f, static_cast<float>(length + 0.1))
              : m_scene->intersect(from, d, 0.001f, static_cast<float>(length + 0.1));
  if (!hit || hit->face != face) return false;
  // The ends are drawn in by 1e-4 so that touching the surface there is not taken for lying in the
  // body.
  return !segment_in_body(from + d * 1e-4, to - d * 1e-4);
}

// The anchor is made only once a bridge has yielded fronts, so refused bridges add no path point.
// It is stored in `start`, and later landings from the same end reuse it. `distance` must already
// include the weighted length of the bridge.
void CreepageImpl::push_bridge_fronts(BridgeEnd& start, const std::vector<CreepageFront>& fronts,
                                      double distance) {
  if (fronts.empty()) return;
  if (start.path == nullptr) start.path = m_state.path_points().make_anchor(start.point, nullptr);
  for (const CreepageFront& f : fronts) m_state.events().push_launch(f, distance, start.path);
}

void CreepageImpl::edge_landing(BridgeEnd& start, const EdgeLanding& landing, double distance) {
  const double s = m_parameters.groove_width;
  const Vec3& p = start.point.position;
  const Vec3 v = landing.point - p;
  const double c = v.length();
  // The slack of 0.001 keeps landings computed at exactly the groove width, which rounding can
  // make slightly longer. The lower bound also protects the division below.
  if (!(c <= s + 0.001 && c >= 0.001)) return;
  const Vec3 q = v * (1.0 / c);
  if (!bridge_leaves(start, q, 0.005)) return;
  // Crossed forward along the edge; the fraction follows the half-edge chosen.
  const kest_Halfedge* h = landing.halfedge;
  double fraction = landing.fraction;
  // A bridge running against the half-edge is described on the twin, where fraction 0.3 becomes
  // 0.7.
  if (Vec3::dot(q, h->direction()) < 0.0) {
    h = h->twin;
    fraction = 1.0 - fraction;
  }
  const EdgeCrossing crossing = edge_crossing(*h, q, c, s);
  if (crossing.along || !(crossing.accept_a || crossing.accept_b)) return;
  // The ray casts come after the tests that need only directions and lengths.
  if (!bridge_is_clear(start, landing.point)) return;
  std::vector<CreepageFront> fronts;
  edge_landing_fronts(crossing, q, landing.point, fraction, m_parameters, distance, fronts);
  push_bridge_fronts(start, fronts,
                     distance + c * pair_factor(start.factor_class, halfedge_class(h->id)));
}

void CreepageImpl::vertex_landing(BridgeEnd& start, CreepageVertex& vertex, double distance) {
  const double s = m_parameters.groove_width;
  const Vec3& t = vertex.position();
  const Vec3 v = t - start.point.position;
  const double c = v.length();
  if (!(c <= s + 0.001 && c >= 0.001)) return;
  const Vec3 q = v * (1.0 / c);
  if (!bridge_leaves(start, q, 0.0)) return;
  // Seen from the vertex the bridge leaves along -q, which must lie in front of the polygon; any
  // other answer refuses the landing.
  if (vertex.direction_polygon().contains_direction(q * -1.0, 0.001) != FacePolygon::kInFront) {
    return;
  }
  if (!bridge_is_clear(start, t)) return;
  std::vector<CreepageFront> fronts;
  // The flag is true for a bridge of practically full groove width, e.g. 0.9995 for a width of 1.
  vertex_landing_fronts(vertex.primary_ring(), t, q, c > s - 0.001, m_parameters, distance,
                        fronts);
  push_bridge_fronts(start, fronts,
                     distance + c * pair_factor(start.factor_class,
                                                vertex_class(vertex.vertex()->id)));
}

void CreepageImpl::edge_to_edge_bridges(const CreepageEdge& edge, const DirectionCone& cone,
                                        const CreepageEdge& target, double distance) {
  const Vec3& u = edge.direction();
  const Vec3& w = target.direction();
  const double o = Vec3::dot(u, w);
  // The roots below divide by n = 1 - o * o, which would fall under 0.002 here.
  if (std::fabs(o) >= 0.999) {
    parallel_edge_landings(edge, cone, target, distance);
    return;
  }
  const double s = m_parameters.groove_width;
  const Vec3& a0 = edge.start();
  const double length = edge.length();
  const double lc = target.length();
  // The target point at y lies at squared distance n y^2 + 2 m y + |delta|^2 - a^2 from the source
  // line; the roots are where this equals s^2. Example: s = 5, u along x, w along y, delta = (2,
  // -10, 3) gives a = 2, m = -10, n = 1, disc = 16 and roots 6 and 14.
  const Vec3 delta = target.start() - a0;
  const double a = Vec3::dot(u, delta);
  const double m = Vec3::dot(w, delta) - a * o;
  const double n = 1.0 - o * o;
  const double disc = m * m - (Vec3::dot(delta, delta) - a * a - s * s) * n;
  if (disc < -1e-5) return;
  std::vector<double> roots;
  if (disc < 1e-5) {
    roots.push_back(-m / n);
  } else {
    roots.push_back((-m - std::sqrt(disc)) / n);
    roots.push_back((-m + std::sqrt(disc)) / n);
  }
  const KestGeometry::KestMesh& mesh = m_state.mesh();
  const int source = edge.half_edge()->id;
  const std::uint32_t k = halfedge_class(source);
  const kest_Halfedge* h = target.half_edge();
  // The near end moves with the landing, so each landing has its own BridgeEnd and thus its own
  // path point.
  auto land = [&](double x, double y) {
    BridgeEnd start{SurfacePoint::on_edge(mesh, source, a0 + u * x), &cone, k};
    edge_landing(start, {h, target.point_at_distance(y), y / lc}, distance);
  };
  for (const double y : roots) {
    // x is the foot of the target point on the source line, so the bridge leaves square to the
    // source edge. Landings of full width within 0.001 of an end of either edge are dropped.
    const double x = y * o + a;
    if (x > kEndMargin && x < length - kEndMargin && y > kEndMargin && y < lc - kEndMargin) {
      land(x, y);
    }
  }
  // A single root means the target only touches the reach, so there is no stretch between to
  // sample.
  if (roots.size() != 2) return;
  const double mid = 0.5 * (roots[0] + roots[1]);
  const double lo = std::clamp(roots[0], kEndMargin, lc - kEndMargin);
  const double hi = std::clamp(roots[1], kEndMargin, lc - kEndMargin);
  const Vec3 pm = target.point_at_distance(mid);
  const Vec3 off = pm - a0;
  // mid is the target line's closest point to the source line, so r is the gap between the two
  // lines.
  const double r = (off - u * Vec3::dot(off, u)).length();
  for (const double y : growing_step_parameters(mid, lo, hi,
                                                m_parameters.fan_angle_step(distance), r,
                                                m_parameters.creepage_error)) {
    const double x = Vec3::dot(target.point_at_distance(y) - a0, u);
    if (x > 0.0 && x < length) land(x, y);
  }
}

void CreepageImpl::vertex_to_edge_bridges(BridgeEnd& start, const CreepageEdge& target,
                                          double distance) {
  const double s = m_parameters.groove_width;
  const Vec3& p = start.point.position;
  const Vec3& c0 = target.start();
  const Vec3& w = target.direction();
  const double lc = target.length();
  const double b = Vec3::dot(p - c0, w);
  // disc is the squared half chord that the sphere of radius s about p cuts from the target line.
  // Example: p is 6 from the line, s = 10, b = 9: disc = 64, roots 1 and 17. On a target 12 long
  // only 1 is landed on directly, and the sampling below runs from 1 to 11.999.
  const double disc = s * s - (Vec3::dot(p - c0, p - c0) - b * b);
  if (disc < -1e-7) return;
  std::vector<double> roots;
  if (disc < 1e-7) {
    roots.push_back(b);
  } else {
    roots.push_back(b - std::sqrt(disc));
    roots.push_back(b + std::sqrt(disc));
  }
  const kest_Halfedge* h = target.half_edge();
  auto land = [&](double y) {
    // `start` is the caller's and is passed by reference, so all landings from here share one path
    // point.
    edge_landing(start, {h, target.point_at_distance(y), y / lc}, distance);
  };
  for (const double y : roots) {
    if (y > kEndMargin && y < lc - kEndMargin) land(y);
  }
  if (roots.size() != 2) return;
  const double mid = 0.5 * (roots[0] + roots[1]);
  const double lo = std::clamp(roots[0], kEndMargin, lc - kEndMargin);
  const double hi = std::clamp(roots[1], kEndMargin, lc - kEndMargin);
  const double r = (target.point_at_distance(mid) - p).length();
  for (const double y : growing_step_parameters(mid, lo, hi,
                                                m_parameters.fan_angle_step(distance), r,
                                                m_parameters.creepage_error)) {
    land(y);
  }
}

void CreepageImpl::face_to_edge_bridges(const CreepageFace& face, const CreepageEdge& target,
                                        double distance) {
  const double s = m_parameters.groove_width;
  const KestGeometry::KestMesh& mesh = m_state.mesh();
  const KestGeometry::kest_Face& mf = *face.face();
  const Vec3& n = face.normal();
  const Vec3 o = mf.halfedge->origin->position;
  const std::uint32_t k = face_class(mf.id);
  // Rising from the face's plane along h.
  const kest_Halfedge* h = target.half_edge();
  // Choosing the half-edge that rises along n means z0 is not above z1, and the slope divided by
  // below is positive.
  if (Vec3::dot(n, target.direction()) < 0.0) h = h->twin;
  const Vec3 h0 = h->origin->position;
  Vec3 dir = h->next->origin->position - h0;
  const double len = dir.length();
  if (!(len > 0.0)) return;
  dir = dir * (1.0 / len);
  const double z0 = Vec3::dot(h0 - o, n);
  const double z1 = Vec3::dot(h->next->origin->position - o, n);
  // Beyond the reach along its whole length, or wholly behind the face.
  if ((z0 > s && z1 > s) || (z0 < 0.0 && z1 < 0.0)) return;
  const int pieces = bridge_piece_count(len, m_parameters.creepage_error);
  const double step = len / pieces;
  const auto foot = [&](const Vec3& x) { return x - n * Vec3::dot(x - o, n); };
  if (std::fabs(Vec3::dot(dir, n)) < 0.005) {
    // Parallel to the face: straight up from the plane onto the edge.
    if (!(z0 > 0.0)) return;
    const Vec3 q = n;
    const kest_Halfedge* g = Vec3::dot(q, dir) < 0.0 ? h->twin : h;
    // Direction and height are the same all along a parallel edge, so one crossing serves every
    // sample.
    const EdgeCrossing crossing = edge_crossing(*g, q, z0, s);
    if (crossing.along || !(crossing.accept_a || crossing.accept_b)) return;
    const double scale = pair_factor(k, halfedge_class(g->id));
    for (int i = 1; i < pieces; ++i) {
      const double gi = i * step;
      const Vec3 x = h0 + dir * gi;
      const Vec3 y = foot(x);
      const double c = (x - y).length();
      // The foot is only a projection onto the plane; the visibility test rejects it where it
      // falls outside the face.
      if (c > s + 0.001 || !face_visible(y, x, mf.id, true)) continue;
      BridgeEnd start{SurfacePoint::on_face(mesh, mf.id, y), nullptr, k, nullptr, &mf};
      std::vector<CreepageFront> fronts;
      edge_landing_fronts_from_face(crossing, q, x, g == h ? gi / len : 1.0 - gi / len, fronts);
      push_bridge_fronts(start, fronts, distance + c * scale);
    }
    return;
  }
  // edge_landing picks the crossing direction itself, so it can be given the target's own
  // half-edge rather than the rising one.
  const kest_Halfedge* own = target.half_edge();
  const auto land = [&](double at) {
    const Vec3 x = h0 + dir * at;
    BridgeEnd start{SurfacePoint::on_face(mesh, mf.id, foot(x)), nullptr, k, nullptr, &mf};
    // The fraction along the target's own half-edge.
    edge_landing(start, {own, x, h == own ? at / len : 1.0 - at / len}, distance);
  };
  // Where the edge reaches height s above the plane, the longest bridge possible. Example: s = 2,
  // z0 = 0.5 and a slope of 0.5 give 3.
  const double rise = Vec3::dot(n * s + o - h0, n) / Vec3::dot(dir, n);
  if (rise > kEndMargin && rise < len - kEndMargin) land(rise);
  // Samples behind the face or higher than s need no check here: edge_landing refuses them by
  // direction and by length.
  for (int i = 1; i < pieces; ++i) land(i * step);
}

}  // namespace KestElectrics
