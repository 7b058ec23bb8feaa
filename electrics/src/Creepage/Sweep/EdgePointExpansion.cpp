/*
 * Expands a point on a mesh edge, reached by a path of known length, to what lies within one
 * groove width of it. expand_edge_point gathers the inputs once in PointInputs and passes them to
 * the steps: target points, target planes, conductive faces and conductive edges append candidates
 * to the output list, then the remaining faces and edges queue events and launches in the shared
 * search state. A conductive step that reports domination ends the expansion, so the later steps
 * do not run. The free functions at the top hold the geometry of cones, spheres and planes.
 */
#include "electrics/src/Creepage/Sweep/EdgePointExpansion.h"

#include <algorithm>
#include <cmath>
#include <limits>
#include <set>

#include "KestGeometry/src/Core/KestMesh.h"
#include "electrics/src/Clearance/ClearanceGraph.h"
#include "electrics/src/Creepage/Engine/CreepageParameters.h"
#include "electrics/src/Creepage/Engine/CreepageState.h"
#include "electrics/src/Creepage/Graph/CreepageEdge.h"
#include "electrics/src/Creepage/Graph/CreepageFace.h"
#include "electrics/src/Creepage/Graph/CreepageVertex.h"
#include "electrics/src/Creepage/Graph/DirectionPredicates.h"
#include "electrics/src/Creepage/Grid/PrimitiveVoxelGrid.h"
#include "electrics/src/Creepage/Points/PathPoint.h"
#include "electrics/src/Creepage/Propagation/CreepageFront.h"
#include "electrics/src/Creepage/Sweep/SweepSupport.h"
#include "electrics/src/RayScene/MeshRayScene.h"
#include "foundation/math/Geometry.h"

namespace KestElectrics {

using namespace sweep_support;

// Parameters s at which the line a + s v meets the cone, found by squaring y . axis = cosine |y|
// for y = a + s v - apex into a quadratic in s. With apex 0, axis z, cosine^2 = 0.5, a = (0, 0, 1)
// and v = x, r is -0.5, m is 0 and q is 0.25, so s is -1 and 1. The square loses the sign of the
// cosine, so for an obtuse angle the caller must flip the axis.
std::vector<double> line_cone(const Vec3& a, const Vec3& v, const Vec3& apex, const Vec3& axis,
                              double cosine) {
  std::vector<double> out;
  const double cc = cosine * cosine;
  const Vec3 dl = a - apex;
  const double va = Vec3::dot(v, axis);
  const double da = Vec3::dot(dl, axis);
  const double r = va * va - cc * Vec3::dot(v, v);
  // A line that runs along the slope of the cone leaves no usable quadratic term; it counts as
  // missing the cone rather than being divided by a tiny r.
  if (std::fabs(r) < 1e-10) return out;
  const double m = da * va - cc * Vec3::dot(dl, v);
  const double q = m * m - (da * da - cc * Vec3::dot(dl, dl)) * r;
  if (q < 0.0) return out;
  std::vector<double> roots;
  if (q < 1e-10) {
    roots = {-m / r};
  } else {
    roots = {(std::sqrt(q) - m) / r, (-m - std::sqrt(q)) / r};
  }
  for (const double s : roots) {
    // The squared equation also holds on the mirrored cone behind the apex; this drops those
    // roots.
    if (Vec3::dot(a + v * s - apex, axis) >= 0.0) out.push_back(s);
  }
  return out;
}

namespace {

// Of the parameters on the edge, the hit most along u_in (the first of equals).
EdgeHit best_hit(const CreepageEdge& edge, const std::vector<double>& parameters, const Vec3& o,
                 const Vec3& u_in) {
  EdgeHit best;
  for (const double s : parameters) {
    // Written as a negation so that a NaN parameter is dropped as well.
    if (!(s >= 0.0 && s <= edge.length())) continue;
    EdgeHit h;
    h.point = edge.point_at_distance(s);
    h.direction = h.point - o;
    h.length = h.direction.normalize_safe();
    // A hit at o itself has no direction to compare with u_in.
    if (!(h.length > 0.0)) continue;
    h.parameter = s;
    h.found = true;
    if (!best.found || Vec3::dot(h.direction, u_in) > Vec3::dot(best.direction, u_in)) best = h;
  }
  return best;
}

}  // namespace

// Meets the edge with the cone around k that has its apex at o and contains u_in, so the outgoing
// ray keeps the incoming ray's angle to k. The first test only bounds the distance from o to the
// edge's line: a returned hit can still lie farther away than w, and the caller must check its
// length.
EdgeHit cone_edge_hit(double w, const Vec3& k, const CreepageEdge& edge, const Vec3& u_in,
                      const Vec3& o) {
  const Vec3 a = edge.start();
  const Vec3 q = edge.direction();
  const Vec3 rel = o - a;
  if ((rel - q * Vec3::dot(rel, q)).length() > w) return {};
  const double t = Vec3::dot(k, u_in);
  std::vector<double> parameters;
  if (t < -0.001) {
    // An obtuse angle is the same cone seen along the opposite axis: t = -0.6 around k becomes 0.6
    // around -k, which gives line_cone a positive cosine.
    parameters = line_cone(a, q, o, k * -1.0, -t);
  } else if (t > 0.001) {
    parameters = line_cone(a, q, o, k, t);
  } else {
    // Close to a right angle the cone flattens into the plane through o normal to k, so a single
    // crossing is enough.
    Vec3 hit;
    double s = 0.0;
    if (KestMath::ray_plane_intersection(a, q, o, k, hit, s)) parameters = {s};
  }
  return best_hit(edge, parameters, o, u_in);
}

EdgeHit sphere_edge_hit(const Vec3& o, const Vec3& u_in, const CreepageEdge& edge, double radius) {
  const Vec3 rel = o - edge.start();
  const double b = Vec3::dot(rel, edge.direction());
  const double q = radius * radius - (Vec3::dot(rel, rel) - b * b);
  if (q < 0.0) return {};
  const std::vector<double> parameters =
      q == 0.0 ? std::vector<double>{b} : std::vector<double>{b - std::sqrt(q), b + std::sqrt(q)};
  return best_hit(edge, parameters, o, u_in);
}

// Rays of length w from o, at cosine x to k, that end in the plane through b with normal n. p and
// q complete k to an orthonormal frame; the plane fixes the q part and the unit length leaves a
// mirrored p part, hence two rays. With n square to k, cosine 0, w = 5 and o 3 above the plane,
// the q part is -0.6 and the p part 0.8 or -0.8. Empty when k is nearly parallel to n or the
// circle of ray ends misses the plane.
std::vector<ConeRay> cone_plane_directions(double w, const Vec3& k, const Vec3& o, double x,
                                           const Vec3& n, const Vec3& b) {
  std::vector<ConeRay> out;
  if (std::fabs(Vec3::dot(n, k)) > 0.9999 || !(w > 0.0)) return out;
  const Vec3 p = Vec3::cross(k, n).normalized();
  const Vec3 q = Vec3::cross(p, k);
  const Vec3 s = Vec3::cross(n, p).normalized();
  const double j = std::clamp(x, -1.0, 1.0);
  const double sv = std::sqrt(1.0 - j * j);
  const double c = std::min(Vec3::dot(s, k), 1.0);
  const double e_side = std::sqrt(std::max(0.0, 1.0 - c * c));
  const double height = Vec3::dot(o - b, n);
  // e is divided by c * sv below, so rays almost along k and planes almost square to k must end
  // here.
  if (c * sv < 1e-5) return out;
  double e = j * (Vec3::dot(n, k) > 0.0 ? -e_side : e_side) - height / w;
  if (std::fabs(c * sv) < std::fabs(e)) return out;
  e = e / (c * sv);
  const double l = sv * std::sqrt(std::max(0.0, 1.0 - e * e));
  e = e * sv;
  for (const double sign : {1.0, -1.0}) {
    const Vec3 d = k * j + p * (sign * l) + q * e;
    out.push_back({o + d * w, d, w});
  }
  // When the two rays land close to the direction of k within the plane, the arc between them is
  // filled with up to 20 more points on the circle of radius reach around the foot. These are w
  // away from o like the exact rays, but no longer keep the cosine x exactly.
  const Vec3 foot = o - n * height;
  Vec3 toward = out.front().point - foot;
  const double reach = toward.normalize_safe();
  const double along = Vec3::dot(toward, s);
  if (reach > 0.0 && std::fabs(along) > 0.9) {
    const double phi = std::acos(std::min(1.0, std::fabs(along)));
    const Vec3 side = along > 0.0 ? s : s * -1.0;
    for (int i = 1; i <= 20; ++i) {
      // Runs from -19/21 to 19/21 of phi, so the two exact rays at the ends are not repeated.
      const double angle = (2.0 * i / 21.0 - 1.0) * phi;
      const Vec3 point = foot + (side * std::cos(angle) + p * std::sin(angle)) * reach;
      Vec3 d = point - o;
      if (!(d.normalize_safe() > 0.0)) continue;
      out.push_back({point, d, w});
    }
  }
  return out;
}

// Returns -1 for a rejected step and 0 for a ray that runs practically parallel to the plane; the
// latter must be settled before the division by un. The result shrinks as u turns toward v x n: mu
// = 0 gives w / sqrt(2), mu^2 = 0.5 gives w / sqrt(3).
double groove_step_length(double w, const Vec3& o, const Vec3& u, const Vec3& v, const Vec3& n,
                          const Vec3& p) {
  const double un = Vec3::dot(u, n);
  if (std::fabs(Vec3::dot(v, n)) > 0.9 || un >= 0.0) return -1.0;
  if (std::fabs(un) < 1e-10) return 0.0;
  // un is negative here, so the quotient is the distance along u to the plane through p, and
  // negative for a plane behind o. Both that case and a plane nearer than a hundredth of w are
  // rejected.
  if (w / 100.0 > Vec3::dot(p - o, n) / un) return -1.0;
  Vec3 m = Vec3::cross(v, n);
  if (!(m.normalize_safe() > 0.0)) return -1.0;
  const double mu = Vec3::dot(m, u);
  const double d = 1.0 / (1.0 - mu * mu) + 1.0;
  return d > 0.0 ? w / std::sqrt(d) : -1.0;
}

namespace {

// What the steps share for one expansion. The references bind the caller's objects, so an instance
// must not outlive the call. c is the distance already spent and is added as it is to the scaled
// length of a step; x is the cosine to k that outgoing directions are compared with.
struct PointInputs {
  std::vector<TargetCandidate>& out;
  const SweepContext& context;
  CreepageEdge& e;
  Vec3 k;
  Vec3 u_in;
  Vec3 o;
  double x;
  double c;
  const PathPoint* path;
  std::uint32_t own;  // the half-edge class of e
  Classes classes;
  double w;
};

// Casts the ray from each target point back to o, so a hit on either of the two faces that meet at
// the edge counts as arrival. Targets within 0.001 of o (square 1e-6) are skipped, which also
// keeps 1 / g finite.
void edge_target_points(const PointInputs& in) {
  CreepageState& state = in.context.state;
  const KestGeometry::KestMesh& mesh = state.mesh();
  const KestGeometry::kest_Halfedge& h = *in.e.half_edge();
  for (const VirtualNetTargets::TargetPoint& t : state.target_points()) {
    const Vec3 v = t.point - in.o;
    const double squared = Vec3::dot(v, v);
    if (squared > (in.w + 1e-10) * (in.w + 1e-10) || squared <= 1e-6) continue;
    const double g = std::sqrt(squared);
    const Vec3 u = v * (1.0 / g);
    if (!state.edge_passes_direction(in.e, u * -1.0)) continue;
    const int hit = first_hit(in.context.scene, t.point, u * -1.0, g);
    if (hit != h.face->id && hit != h.twin->face->id) continue;
    const std::uint32_t target_class = in.classes.face(t.face != nullptr ? t.face->id : -1);
    const EncodedPrimitive primitive =
        virtual_net_primitive(mesh, in.context.virtual_nets, t.entity, t.element);
    in.out.push_back({t.entity,
                      scaled(in.context.parameters, g, in.own, target_class) + in.c,
                      0.0,
                      {SurfacePoint::on_edge(mesh, h.id, in.o),
                       SurfacePoint::with_primitive(t.point, primitive)}});
  }
}

// Drops a perpendicular from o to each target plane. a is signed: at a = 2 the foot is o - 2
// normal and the step runs along -normal. Within 0.01 of the plane the side is left open, so dq
// stays the normal and neither the edge test nor the occlusion test is made.
void edge_target_planes(const PointInputs& in) {
  CreepageState& state = in.context.state;
  const KestGeometry::KestMesh& mesh = state.mesh();
  const KestGeometry::kest_Halfedge& h = *in.e.half_edge();
  const Vec3 n1 = h.face->normal;
  for (const VirtualNetTargets::TargetPlane& q : state.target_planes()) {
    const double a = Vec3::dot(in.o - q.point, q.normal);
    const double b = std::fabs(a);
    if (b > in.w || std::fabs(Vec3::dot(q.normal, in.e.direction())) > 0.99) continue;
    const Vec3 foot = in.o - q.normal * a;
    Vec3 dq = q.normal;
    if (a > 0.01) {
      if (!state.edge_passes_direction(in.e, q.normal)) continue;
      dq = q.normal * -1.0;
    } else if (a < -0.01) {
      if (!state.edge_passes_direction(in.e, q.normal * -1.0)) continue;
    }
    // The normal crossed with the edge direction points from the edge across its own face, so a dq
    // with a positive part along both that and n1 rises over the face and is rejected.
    if (Vec3::dot(Vec3::cross(n1, in.e.direction()), dq) > 0.0 && Vec3::dot(dq, n1) > 0.0) {
      continue;
    }
    bool inside = true;
    // Each boundary entry is a half-space the foot must lie in, with 1e-5 of slack; a plane
    // without entries accepts every foot.
    for (const auto& [corner, inward] : q.boundary) {
      inside = inside && Vec3::dot(foot - corner, inward) > -1e-5;
    }
    if (!inside) continue;
    if (b >= 0.01 && in.context.scene.occluded(in.o, dq, b, 0.01)) continue;
    const EncodedPrimitive primitive =
        virtual_net_primitive(mesh, in.context.virtual_nets, q.entity, 0);
    in.out.push_back(
        {q.entity,
         scaled(in.context.parameters, b, in.own) + in.c,
         0.0,
         {SurfacePoint::on_edge(mesh, h.id, in.o), SurfacePoint::with_primitive(foot, primitive)}});
  }
}

// False when dominated.
bool face_entity_step(const PointInputs& in, const KestGeometry::kest_Face& f,
                      const KestGeometry::BrepSurfaceData& s, std::set<int>& handled) {
  CreepageState& state = in.context.state;
  const KestGeometry::KestMesh& mesh = state.mesh();
  // Relies on a non-empty face set, which usable_surface has checked.
  const int first = *s.faces.begin();
  if (first < 0 || static_cast<std::size_t>(first) >= mesh.m_faces.size()) return true;
  const int reference = mesh.m_faces[static_cast<std::size_t>(first)].net_index();
  // One try stands for the whole plane or cylinder, so its other facets are passed over. The mark
  // is set before the tests below, so a rejected surface is not tried again either.
  if (s.type == KestGeometry::Plane || s.type == KestGeometry::Cylinder) handled.insert(f.surface);
  Vec3 direction;
  double length = 0.0;
  if (s.type == KestGeometry::Cylinder) {
    const Vec3 axis = s.axis.normalized();
    const Vec3 foot = s.origin + axis * Vec3::dot(in.o - s.origin, axis);
    // Points from o to the axis, with u the distance to it. For radius 5 and u = 2 on a surface
    // that is not reversed, the wall is 3 away if the axis lies against k, and 7 away across the
    // axis otherwise.
    Vec3 out = foot - in.o;
    const double u = out.normalize_safe();
    if (s.reversed) {
      if (u <= s.radius) return true;
      direction = out;
      length = u - s.radius;
    } else if (u < 1e-5) {
      direction = in.k;
      length = u - s.radius;
    } else if (Vec3::dot(out, in.k) < 0.0) {
      direction = out * -1.0;
      length = s.radius - u;
    } else {
      direction = out;
      length = u + s.radius;
    }
  } else {
    CreepageFace& record = state.face(f.id);
    const Vec3& nf = record.normal();
    if (std::fabs(Vec3::dot(nf, in.k)) > 0.99 || !state.edge_passes_direction(in.e, nf)) {
      return true;
    }
    direction = nf * -1.0;
    // Negative when o is behind the face; the range test below then drops it.
    length = Vec3::dot(in.o - record.centroid(), nf);
  }
  const Vec3 p = in.o + direction * length;
  const double piece = scaled(in.context.parameters, length, in.own, in.classes.face(f.id));
  const int verdict = state.classify_arrival(reference, piece, in.c, in.context.offset);
  // Verdict 2 drops the face before a ray is cast, while verdict 1 is acted on only after the ray
  // has confirmed the hit: a face that o cannot see must not end the expansion.
  if (verdict == 2) return true;
  if (!(length > 0.0 && length <= in.w)) return true;
  // A direction more than 0.3 off the cosine x is still accepted when the step uses at least 85
  // percent of the groove width.
  if (!(std::fabs(Vec3::dot(direction, in.k) - in.x) <= 0.3 || length >= 0.85 * in.w)) return true;
  const int hit = first_hit(in.context.scene, in.o, direction, length);
  if (hit < 0) return true;
  const KestGeometry::kest_Face& v = mesh.m_faces[static_cast<std::size_t>(hit)];
  const bool analytic = s.type == KestGeometry::Plane || s.type == KestGeometry::Cylinder;
  // The foot on a plane or cylinder may fall on another facet of the same surface, so there the
  // surfaces are compared; for other types the hit must be f itself.
  if (analytic ? v.surface != f.surface : hit != f.id) return true;
  if (verdict == 1) return false;
  if (inside_body(in.context, in.o, p)) return true;
  in.out.push_back({v.net_index(), in.c + piece, 0.0, {SurfacePoint::on_face(mesh, hit, p)}});
  return true;
}

struct PointReach {
  Vec3 point;
  Vec3 direction;
  double length = 0.0;
};

// Cheap tests come first and the scene queries last. A direction more than 0.3 off the cosine x
// passes only when the step covers at least half the groove width.
bool edge_point_visible(const PointInputs& in, const CreepageEdge& target, const PointReach& r) {
  if (r.length < 0.001 || r.length > in.w + 1e-10) return false;
  const KestGeometry::kest_Halfedge& h = *target.half_edge();
  const double threshold = h.face->surface == h.twin->face->surface ? -0.15 : -0.1;
  if (std::fabs(Vec3::dot(r.direction, in.k) - in.x) > 0.3 && 0.5 * in.w > r.length) return false;
  const Vec3 q = target.direction();
  // The cross products point from the edge into its own face and into the twin's face. The ray may
  // run against either by a small amount only, slightly more (0.15 instead of 0.1) where both
  // faces belong to one surface.
  if (Vec3::dot(r.direction, Vec3::cross(h.face->normal, q)) < threshold ||
      Vec3::dot(r.direction, Vec3::cross(q, h.twin->face->normal)) < threshold) {
    return false;
  }
  return in.context.state.edge_passes_direction(in.e, r.direction * -1.0) &&
         !in.context.scene.occluded(in.o, r.direction, r.length, 0.01) &&
         !inside_body(in.context, in.o, r.point);
}

// False when dominated.
bool edge_entity_step(const PointInputs& in, CreepageEdge& target) {
  CreepageState& state = in.context.state;
  const KestGeometry::KestMesh& mesh = state.mesh();
  const Vec3 q = target.direction();
  const double b = Vec3::dot(in.o - target.start(), q);
  PointReach r;
  r.point = target.start() + q * b;
  EncodedPrimitive at = kInvalidPrimitive;
  // A foot beyond the edge is replaced by the end vertex on that side, but only if that vertex is
  // a cone apex. The true returned otherwise means that the expansion goes on, not that a
  // candidate was added.
  if (b < 0.0 || b > target.length()) {
    const KestGeometry::kest_Halfedge& h = *target.half_edge();
    const KestGeometry::kest_Vertex& v = b < 0.0 ? *h.origin : *h.next->origin;
    if (!state.vertex(v.id).is_cone_apex()) return true;
    r.point = v.position;
    at = SurfacePoint::at_vertex(mesh, v.id).primitive;
  }
  r.direction = r.point - in.o;
  r.length = r.direction.normalize_safe();
  const SurfacePoint point = at == kInvalidPrimitive
                                 ? SurfacePoint::on_edge(mesh, target.half_edge()->id, r.point)
                                 : SurfacePoint::with_primitive(r.point, at);
  const double piece =
      scaled(in.context.parameters, r.length, in.own, in.classes.halfedge(target.half_edge()->id));
  const std::vector<int> nets = target.adjacent_nets();
  // Each net beside the edge is judged on its own, with the same point and length. As in
  // face_entity_step, verdict 1 counts only once the point is known to be visible.
  for (const int entity : nets) {
    const int verdict = state.classify_arrival(entity, piece, in.c, in.context.offset);
    if (verdict == 2) continue;
    if (!edge_point_visible(in, target, r)) continue;
    if (verdict == 1) return false;
    in.out.push_back({entity, in.c + piece, 0.0, {point}});
  }
  return true;
}

// Splits by the angle between the two edges. For nearly perpendicular ones only the foot of o on
// the target is considered, and a kind 4 event is queued at c, with the step l kept in the payload
// instead of added to the distance. Otherwise the point found on the target offers a front into
// the adjacent faces and, for a long step, also queues a kind 3 event.
void edge_wrap_from_point(const PointInputs& in, CreepageEdge& target) {
  const SweepContext& context = in.context;
  CreepageState& state = context.state;
  const CreepageParameters& p = context.parameters;
  const KestGeometry::kest_Halfedge& he = *in.e.half_edge();
  const KestGeometry::kest_Halfedge& ht = *target.half_edge();
  const Vec3 q = target.direction();
  if (std::fabs(Vec3::dot(q, in.e.direction())) < 0.01) {
    const double a = Vec3::dot(in.o - target.start(), q);
    const Vec3 foot = target.start() + q * a;
    Vec3 r = foot - in.o;
    const double l = r.normalize_safe();
    const double b = std::fabs(Vec3::dot(r, in.e.direction()) - in.x);
    if (state.edge_passes_direction(target, r) && state.edge_passes_direction(in.e, r * -1.0) &&
        l > 0.001 && l < in.w + 0.001 && a > -in.w * kHalfSqrt2 &&
        a < target.length() + in.w * kHalfSqrt2 && b < 0.5) {
      const EventKey key{ht.id,
                         static_cast<std::int32_t>(in.path != nullptr ? in.path->root_primitive()
                                                                      : kInvalidPrimitive),
                         0xFFFFFFFFu,
                         static_cast<std::uint8_t>(Vec3::dot(q, he.face->normal) < 0.0 ? 1 : 0)};
      state.events().push_kind4(key, he.face, in.c, b, l, in.o, in.u_in, a / target.length(),
                                in.path);
    }
    return;
  }
  EdgeHit h = cone_edge_hit(in.w, in.k, target, in.u_in, in.o);
  bool sphere = false;
  if (!h.found || h.length > in.w) {
    // Replaces a missing or too distant cone hit by a point w away from o, which in general no
    // longer keeps the angle to k; the sphere flag carries this into t and the payload.
    h = sphere_edge_hit(in.o, in.u_in, target, in.w);
    sphere = true;
  }
  if (!h.found) return;
  const double d = scaled(p, h.length, in.own, in.classes.halfedge(ht.id)) + in.c;
  if (d >= p.maximum_distance) return;
  if (!state.edges_pass_pair(in.e, target, h.direction, in.u_in) ||
      context.scene.occluded(in.o, h.direction, h.length, 0.01) ||
      inside_body(context, in.o, h.point)) {
    return;
  }
  const double l = std::clamp(Vec3::dot(h.direction, q), -1.0, 1.0);
  const auto [own_inward, twin_inward] = target.inward_normals();
  // One front for each adjacent face the ray heads into. The twin runs the other way, so its
  // cosine changes sign: l = 0.6 becomes -0.6.
  if (Vec3::dot(own_inward, h.direction) > 0.0) {
    state.offer_front_arrival(CreepageFront::from_half_edge_point(ht, target.length(), h.point, l),
                              d, in.path, p, context.collector);
  }
  if (Vec3::dot(twin_inward, h.direction) > 0.0) {
    state.offer_front_arrival(
        CreepageFront::from_half_edge_point(*ht.twin, target.length(), h.point, -l), d, in.path, p,
        context.collector);
  }
  if (h.length > 0.9 * in.w) {
    const double along = Vec3::dot(h.direction, q);
    const double across = Vec3::dot(h.direction, in.e.direction());
    double t = std::fabs(in.w - h.length);
    bool flag = along > 0.0;
    if (sphere) {
      flag = true;
      // Reversing q flips both along and the tested product, so t comes out the same whichever
      // half-edge stands for the target.
      t = Vec3::dot(q, in.e.direction()) > 0.0 ? std::fabs(along + across)
                                               : std::fabs(across - along);
    }
    const EventKey key{ht.id,
                       static_cast<std::int32_t>(in.path != nullptr ? in.path->anchor_primitive()
                                                                    : kInvalidPrimitive),
                       0xFFFFFFFFu, static_cast<std::uint8_t>(flag ? 1 : 0)};
    state.events().push_kind3(key, d, t, h.direction, h.parameter / target.length(), h.point,
                              in.path, ht.id, p, static_cast<std::uint8_t>(sphere ? 1 : 0));
  }
}

// Where the sweep line of a front launched on face R (through P along q) passes within the
// groove width of the half-edge at the face's height h: Z on the half-edge at fraction t.
bool edge_reach_test(double w, const Vec3& p, const Vec3& q, const Vec3& n,
                     const KestGeometry::kest_Halfedge& half_edge, double h, Vec3& z, double& t) {
  // Normal of the upright plane through P that holds both q and n; the half-edge can pass over the
  // sweep line only where it crosses this plane. z and t may be written even when the result is
  // false, so the caller must not use them then.
  Vec3 m = Vec3::cross(q, n);
  if (!(m.normalize_safe() > 0.0)) return false;
  double s = 0.0;
  if (!KestMath::ray_plane_intersection(half_edge.origin->position, half_edge.direction(), p, m, z,
                                        s) ||
      Vec3::dot(z - p, q) < 0.0) {
    return false;
  }
  const double length = half_edge.edge_vector().length();
  if (!(length > 0.0)) return false;
  t = s / length;
  if (t < 0.0 || t > 1.0) return false;
  const double a = Vec3::dot(z - p, n);
  if (a < 0.0 || w <= a - 1e-5 || std::fabs(a - h) > 0.001) return false;
  // What is left of the width within the face plane: w = 5 at height a = 3 allows less than 4
  // between P and the point below Z.
  const double v2 = w * w - a * a;
  if (v2 <= 1e-5) return false;
  return ((z - n * a) - p).length() < std::sqrt(v2);
}

struct FaceHop {
  CreepageFront front;
  Vec3 foot;
  double length = 0.0;
  bool found = false;
};

// Over face R from O down to its plane and up again to Q on the edge.
FaceHop face_hop(const MeshRayScene& scene, double w, const KestGeometry::kest_Face& r,
                 const Vec3& o, const Vec3& q, double t, const CreepageEdge& edge) {
  FaceHop hop;
  Vec3 u = q - o;
  const double g = u.normalize_safe();
  if (g < 1e-10) return hop;
  const Vec3 middle = o + u * (g / 2.0);
  // The point of R's plane below the middle of O and Q. The caller passes points of nearly equal
  // height, so both legs come out about equal: 6 apart and 4 above the plane gives legs of 5 and a
  // hop of 10.
  const Vec3 foot = middle - r.normal * Vec3::dot(middle - r.first_vertex_position(), r.normal);
  // Length of one leg, or -1 when it is zero, longer than w, or meets something other than R
  // first. The ray starts 1e-4 along the leg so that it does not begin on the edge it leaves.
  const auto lands = [&](const Vec3& from) {
    Vec3 v = foot - from;
    const double length = v.normalize_safe();
    if (!(length > 0.0) || length > w) return -1.0;
    const std::optional<RayHit> hit =
        scene.intersect(from + v * 1e-4, v, 0.001f, static_cast<float>(length + 0.1));
    return hit && hit->face == r.id ? length : -1.0;
  };
  const double h1 = lands(o);
  if (h1 < 0.0) return hop;
  const double h2 = lands(q);
  if (h2 < 0.0) return hop;
  double cv = std::clamp(Vec3::dot(u, edge.direction()), -1.0, 1.0);
  const KestGeometry::kest_Halfedge* h = edge.half_edge();
  // The front must continue on a face that O does not rise above. If only the twin's face
  // qualifies, parameter and cosine are mirrored: t = 0.3 and cv = 0.6 become 0.7 and -0.6.
  if (Vec3::dot(o - q, h->face->normal) >= 0.001) {
    h = h->twin;
    if (Vec3::dot(o - q, h->face->normal) >= 0.001) return hop;
    cv = -cv;
    t = 1.0 - t;
  }
  hop.front = CreepageFront::from_half_edge_parameter(*h, t, cv);
  hop.foot = foot;
  hop.length = h1 + h2;
  hop.found = true;
  return hop;
}

// Extends a landing on face R to edges parallel to e at the same height above R: the path goes
// down to R and up again to the far edge. The given front supplies R, the landing point and the
// sweep direction. Nothing is queued unless e itself runs parallel to R.
void edge_landing_events(const PointInputs& in, const CreepageFront& front) {
  const SweepContext& context = in.context;
  CreepageState& state = context.state;
  const CreepageParameters& p = context.parameters;
  const KestGeometry::kest_Halfedge& he = *in.e.half_edge();
  const KestGeometry::kest_Face& r = *front.face;
  if (std::fabs(Vec3::dot(r.normal, in.e.direction())) >= 0.001 ||
      (he.face->type >= KestGeometry::Cone && he.twin->face->type >= KestGeometry::Cone)) {
    return;
  }
  CreepageFace& record = state.face(r.id);
  const VoxelQueryResult near = context.grid.query_point(front.origin, in.w);
  const double height = Vec3::dot(in.o - record.centroid(), r.normal);
  for (const std::int32_t id : near.other_edges) {
    CreepageEdge& edge = state.edge(id);
    const KestGeometry::kest_Halfedge& h = *edge.half_edge();
    if (record.excludes_edge(edge) ||
        (h.face->type >= KestGeometry::Cone && h.twin->face->type >= KestGeometry::Cone) ||
        std::fabs(Vec3::dot(edge.direction(), in.e.direction())) < 0.999) {
      continue;
    }
    Vec3 z;
    double t = 0.0;
    if (!edge_reach_test(in.w, front.origin, front.direction, r.normal, h, height, z, t)) continue;
    const FaceHop hop = face_hop(context.scene, in.w, r, in.o, z, t, edge);
    if (!hop.found) continue;
    const double g = scaled(p, hop.length, in.own, in.classes.halfedge(h.id)) + in.c;
    if (g > p.maximum_distance) continue;
    CreepageEdge& landed = state.edge(hop.front.halfedge);
    // Asked before the path point is made, so a refused offer adds none. The new point is the foot
    // on R, linked to the path that reached o, while the launch itself starts on the far edge.
    if (!state.offer_mirrored(landed, hop.front.edge_parameter, g, p)) continue;
    const PathPoint* at = state.path_points().make_linked(
        SurfacePoint::on_face(state.mesh(), r.id, hop.foot), in.path);
    state.events().push_launch(hop.front, g, at);
  }
}

void curved_face_step(const PointInputs& in, const KestGeometry::kest_Face& f,
                      const KestGeometry::BrepSurfaceData& s, std::set<int>& handled) {
  const SweepContext& context = in.context;
  CreepageState& state = context.state;
  const KestGeometry::KestMesh& mesh = state.mesh();
  const bool plane = s.type == KestGeometry::Plane;
  if (plane) handled.insert(f.surface);
  const Vec3& nf = f.normal;
  const double v = Vec3::dot(in.o - f.first_vertex_position(), nf);
  if (v < 0.01 * in.w || v > in.w) return;
  const KestGeometry::kest_Halfedge& he = *in.e.half_edge();
  if (std::fabs(Vec3::dot(nf, in.k)) > 0.999) {
    if (!(Vec3::dot(nf, in.u_in) < 0.0) || !plane) return;
    Vec3 direction;
    std::int32_t face_flag = 0;
    double g = 0.0;
    if (std::fabs(in.x) >= 0.7853981633974483) {
      direction = he.face->normal;
      face_flag = 1;
      g = std::fabs(v - in.w * kHalfSqrt2);
    } else {
      const Vec3 ns = s.axis.normalized();
      // A u_in almost along the normal leaves no usable part in the plane to normalize.
      if (std::fabs(Vec3::dot(in.u_in, ns)) > 0.99) return;
      direction = (in.u_in - ns * Vec3::dot(in.u_in, ns)).normalized();
      // Compares the height with the drop of a step of length w at cosine x: w = 4, x = 0.5 and v
      // = 3 give 1.
      g = std::fabs(std::fabs(in.x) * in.w - v);
    }
    const EventKey key{he.id, f.surface,
                       static_cast<std::uint32_t>(in.path != nullptr ? in.path->root_primitive()
                                                                     : kInvalidPrimitive),
                       static_cast<std::uint8_t>(in.x < 0.0 ? 1 : 0)};
    state.events().push_kind6(key, in.c, g, in.x, in.o, face_flag, direction, in.path, he.id,
                              context.parameters);
    return;
  }
  const Vec3 foot = in.o - nf * v;
  for (const ConeRay& ray :
       cone_plane_directions(in.w, in.k, in.o, in.x, nf, f.first_vertex_position())) {
    if (Vec3::dot(ray.point - in.o, he.twin->face->normal) < 0.0 ||
        !state.edge_passes_direction(in.e, ray.direction * -1.0) ||
        Vec3::dot(ray.direction, nf) > 0.0 || Vec3::dot(ray.direction, in.u_in) < 0.0) {
      continue;
    }
    const int hit = first_hit(context.scene, in.o, ray.direction, ray.length);
    if (hit < 0) continue;
    const KestGeometry::kest_Face& m = mesh.m_faces[static_cast<std::size_t>(hit)];
    if ((plane ? m.surface != f.surface : hit != f.id) || m.partner >= 0) continue;
    // The front runs on along the face, away from the point below o. A ray straight down has no
    // such direction and is skipped.
    Vec3 on = ray.point - foot;
    if (!(on.normalize_safe() > 0.0)) continue;
    const CreepageFront front = CreepageFront::from_face_point(m, ray.point, on);
    edge_landing_events(in, front);
    state.events().push_launch(
        front, scaled(context.parameters, ray.length, in.own, in.classes.face(f.id)) + in.c,
        in.path);
  }
}

// A face whose surface is valid, has faces and was not handled yet.
const KestGeometry::BrepSurfaceData* usable_surface(const KestGeometry::KestMesh& mesh,
                                                    const KestGeometry::kest_Face& f,
                                                    const std::set<int>& handled) {
  const KestGeometry::BrepSurfaceData* s = surface_of(mesh, f);
  if (s == nullptr || s->faces.empty() || handled.count(f.surface) != 0) return nullptr;
  return s;
}

}  // namespace

// Returns 1 when a conductive face or edge shows the point to be dominated, else 0; candidates
// found before that stay in `out`. The conductive loops must stay ahead of the other two, so that
// a dominated point queues no event and no launch.
int expand_edge_point(std::vector<TargetCandidate>& out, const SweepContext& context,
                      CreepageEdge& e, const Vec3& k, const Vec3& u_in, const Vec3& o, double x,
                      double c, const PathPoint* path) {
  CreepageState& state = context.state;
  const KestGeometry::KestMesh& mesh = state.mesh();
  const CreepageParameters& p = context.parameters;
  const Classes classes{p.factor_classes};
  const PointInputs in{
      out,     context,       e, k, u_in, o, x, c, path, classes.halfedge(e.half_edge()->id),
      classes, p.groove_width};
  edge_target_points(in);
  edge_target_planes(in);
  const VoxelQueryResult near = context.grid.query_point(o, in.w);
  int previous = -1;
  // If the path point before this one lies on an edge, that edge is skipped below so that the path
  // does not step straight back to it; -1 stands for none.
  if (path != nullptr && path->link != nullptr) {
    const DecodedPrimitive kind =
        primitive_kind(path->link->primitive(), mesh, context.virtual_nets);
    if (kind.kind == PrimitiveKind::Edge) previous = static_cast<int>(kind.index);
  }
  const auto skip_edge = [&](CreepageEdge& other) {
    return other.shares_half_edge(previous) || edge_ends_behind(o, u_in, other) ||
           e.excludes_edge(mesh, other, in.w);
  };
  // Shared by both face loops: a plane or cylinder marked among the conductive faces is not taken
  // up again among the others.
  std::set<int> handled;
  for (const std::int32_t id : near.conductive_faces) {
    const KestGeometry::kest_Face& f = mesh.m_faces[static_cast<std::size_t>(id)];
    const KestGeometry::BrepSurfaceData* s = usable_surface(mesh, f, handled);
    if (s == nullptr) continue;
    if (!face_entity_step(in, f, *s, handled)) return 1;
  }
  for (const std::int32_t id : near.conductive_edges) {
    CreepageEdge& other = state.edge(id);
    if (skip_edge(other)) continue;
    if (!edge_entity_step(in, other)) return 1;
  }
  for (const std::int32_t id : near.other_faces) {
    const KestGeometry::kest_Face& f = mesh.m_faces[static_cast<std::size_t>(id)];
    const KestGeometry::BrepSurfaceData* s = usable_surface(mesh, f, handled);
    if (s == nullptr) continue;
    // The rays of the next step are w long, so a face whose full-width step already exceeds the
    // maximum is left out before any ray is cast.
    if (scaled(p, in.w, in.own, classes.face(f.id)) + c > p.maximum_distance) continue;
    curved_face_step(in, f, *s, handled);
  }
  for (const std::int32_t id : near.other_edges) {
    CreepageEdge& other = state.edge(id);
    if (skip_edge(other)) continue;
    edge_wrap_from_point(in, other);
  }
  return 0;
}

}  // namespace KestElectrics
