// A settled entity whose conductor is a point virtual net: the front starts from the point, a
// full fan on its face and straight jumps within the groove width to conductor edges.

#include <cmath>
#include <map>
#include <optional>

#include "KestGeometry/src/Core/KestMesh.h"
#include "electrics/src/Creepage/Engine/BridgeTests.h"
#include "electrics/src/Creepage/Engine/CreepageImpl.h"
#include "electrics/src/Creepage/Graph/CreepageEdge.h"
#include "electrics/src/Creepage/Propagation/CreepageFront.h"
#include "electrics/src/Domains/Domain.h"
#include "electrics/src/RayScene/MeshRayScene.h"

namespace KestElectrics {

using KestGeometry::Vec3;

namespace {
constexpr double kTwoPi = 6.283185307179586;
}  // namespace

// Runs the expansion for each target point of this entity that has a face; expand_point_net
// dereferences the face unchecked, so the null test here is its precondition. Cancellation is
// polled per point, and again per ray inside the fan.
void CreepageImpl::expand_virtual_nets(int entity) {
  // Copied: tracing may register more points of the graph.
  const std::vector<VirtualNetTargets::TargetPoint> points = m_state.target_points();
  for (const VirtualNetTargets::TargetPoint& point : points) {
    if (cancelled()) return;
    if (point.entity == entity && point.face != nullptr) expand_point_net(point);
  }
}

// Everything sent out from here hangs on one start anchor at distance 0: first the face fan, then
// conductor edges, free edges, saddle vertices and landing rings. Without a usable groove width or
// a built voxel grid the method ends after the fan, since the later steps all draw on one grid
// query.
void CreepageImpl::expand_point_net(const VirtualNetTargets::TargetPoint& element) {
  const KestGeometry::KestMesh& mesh = m_state.mesh();
  const Vec3& p = element.point;
  if (!m_state.near_reachable_entity(p, m_parameters.maximum_distance,
                                     m_parameters.creepage_error) ||
      !m_domain->contains_point(p)) {
    return;
  }
  const PathPoint* start = m_state.path_points().make_anchor(
      SurfacePoint::with_primitive(p, virtual_net_primitive(mesh, m_virtual_net_ranges,
                                                            element.entity)),
      nullptr);
  const KestGeometry::kest_Face& face = *element.face;
  const Vec3& n = face.normal;
  // A point with a line parameter of 0.001 or more counts as lifted off its face: it gets no fan,
  // may jump below the face plane, and may land on its own face.
  const bool on_face = element.line_parameter < 0.001;
  // A full fan over the point's own face; the first and the last ray coincide.
  if (on_face) {
    // The helper axis switches from x to y when the normal is nearly along x, because the cross
    // product would otherwise shrink towards zero and leave no direction to normalize.
    Vec3 v = Vec3::cross(n, std::fabs(n.x) > 0.99 ? Vec3(0, 1, 0) : Vec3(1, 0, 0));
    v.normalize_safe();
    const Vec3 w = Vec3::cross(v, n);
    const int count = m_parameters.fan_ray_count(kTwoPi, 0.0);
    for (int i = 0; i < count; ++i) {
      if (cancelled()) return;
      // With 5 rays the angles are 0, 90, 180, 270 and 360 degrees; a single ray takes angle 0
      // instead of dividing by zero.
      const double theta = count > 1 ? kTwoPi * i / (count - 1) : 0.0;
      const Vec3 d = w * std::cos(theta) + v * std::sin(theta);
      trace_front(CreepageFront::from_face_point(face, p, d), 0.0, start);
    }
  }
  // Conductor edges within the groove width, reached square to their line.
  const double groove = m_parameters.groove_width;
  if (!(groove >= 1e-20) || !m_voxel_grid.built()) return;
  const VoxelQueryResult near = m_voxel_grid.query_point(p, groove);
  const std::uint32_t k0 = face_class(face.id);
  for (const int id : near.conductive_edges) {
    if (id < 0 || static_cast<std::size_t>(id) >= mesh.m_halfedges.size()) continue;
    CreepageEdge& g = m_state.edge(id);
    const KestGeometry::kest_Halfedge& h = *g.half_edge();
    const KestGeometry::kest_Face& f1 = *h.face;
    const KestGeometry::kest_Face& f2 = *h.twin->face;
    // Edges of the point's own entity are no target, and an edge with the same surface on both
    // sides is only a seam within that surface.
    if (f1.net_index() == element.entity || f2.net_index() == element.entity ||
        f1.surface == f2.surface) {
      continue;
    }
    // A negative index means no net, so the maximum picks the conductor side: -1 and 4 give 4. If
    // both faces carry nets, the higher index receives the arrival.
    const int net = std::max(f1.net_index(), f2.net_index());
    if (net < 0) continue;
    const Vec3& e = g.direction();
    const double a = Vec3::dot(p - g.start(), e);
    const Vec3 z = g.start() + e * a;
    const double c = (z - p).length();
    // The foot of the perpendicular must lie on the edge itself, not on its extension. Requiring c
    // > 0 also protects the division on the next line.
    if (c > groove + 1e-10 || a < 0.0 || a > g.length() || !(c > 0.0)) continue;
    const Vec3 l = (z - p) * (1.0 / c);
    if (on_face && Vec3::dot(l, n) < 0.0) continue;
    // Both cross products lie in their face's plane, square to the edge; the second uses the
    // reversed direction because the twin runs the other way. A jump more than about 101.5 degrees
    // from either one (cosine below -0.2) is dropped.
    if (Vec3::dot(l, Vec3::cross(f1.normal, e)) < -0.2 ||
        Vec3::dot(l, Vec3::cross(f2.normal, e * -1.0)) < -0.2) {
      continue;
    }
    if (!segment_is_free(p, z)) continue;
    register_arrival(net, c * pair_factor(k0, halfedge_class(id)), start,
                     SurfacePoint::on_edge(mesh, id, z), nullptr);
  }
  // Free edges within the groove width, and saddle vertices at their ends.
  JumpRules rules;
  rules.on_face = on_face;
  rules.normal = n;
  // Starts empty, is passed to free_edge_jumps for every accepted edge and then to saddle_jumps,
  // which therefore has to run after the loop.
  std::map<int, std::pair<double, Vec3>> candidates;
  for (const int id : near.other_edges) {
    if (id < 0 || static_cast<std::size_t>(id) >= mesh.m_halfedges.size()) continue;
    CreepageEdge& g = m_state.edge(id);
    const KestGeometry::kest_Halfedge& h = *g.half_edge();
    if (g.has_adjacent_nets() || h.face->net_index() == element.entity ||
        h.twin->face->net_index() == element.entity || h.face->surface == h.twin->face->surface) {
      continue;
    }
    free_edge_jumps(p, k0, g, 0.0, start, rules, candidates);
  }
  saddle_jumps(p, k0, candidates, 0.0, start, rules);
  // Insulating planes and cylinders in front of the point (its own face only when the point
  // is lifted off it): a ring of fronts where the jump of the groove width lands, each
  // charged the factored length of its own jump.
  const double step = m_parameters.fan_angle_step(0.0);
  int count = step > 0.0 ? static_cast<int>(std::ceil(kTwoPi / step)) : 2;
  // The count never falls below 2, which keeps the division by count - 1 defined. A step of 0.5
  // gives ceil(12.57) = 13 angles, spaced by a twelfth of a turn.
  if (count < 3) count = 2;
  for (const int id : near.other_faces) {
    if (id < 0 || static_cast<std::size_t>(id) >= mesh.m_faces.size()) continue;
    if (on_face && id == face.id) continue;
    const KestGeometry::kest_Face& target = mesh.m_faces[static_cast<std::size_t>(id)];
    if (target.type > KestGeometry::Cylinder || target.attribute <= 0) continue;
    const std::optional<LandingCircle> circle = landing_circle(p, target, groove);
    if (!circle) continue;
    const double f = pair_factor(k0, face_class(id));
    for (int i = 0; i < count; ++i) {
      const double theta = kTwoPi * i / (count - 1);
      // r is used twice: it places the landing point on the circle and is the direction in which
      // the new front leaves, away from the centre.
      const Vec3 r = circle->b1 * std::cos(theta) + circle->b2 * std::sin(theta);
      const Vec3 t = circle->centre + r * circle->radius;
      Vec3 l = t - p;
      const double length = l.length();
      if (!(length <= groove + 1e-5)) continue;
      l = l * (1.0 / length);
      // The ray reaches 0.1 past the landing point so that it can strike the target face; if
      // another face is hit first, the jump is blocked and this angle is skipped.
      const std::optional<RayHit> hit =
          m_scene->intersect(p, l, 0.001f, static_cast<float>(length + 0.1));
      if (!hit || hit->face != id) continue;
      // The front is queued with the jump already charged: a length of 0.8 with factor 1.5 starts
      // it at 1.2, whereas the fan rays start at 0.
      m_state.events().push_launch(CreepageFront::from_face_point(target, t, r), length * f,
                                   start);
    }
  }
}

}  // namespace KestElectrics

namespace KestElectrics {

// Links an edge reached at `distance` to each plane net that runs almost parallel to it within the
// groove width. Points along the edge are projected onto the plane, and the first reachable foot
// registers the one arrival for that plane.
void CreepageImpl::plane_net_bridges(const CreepageEdge& edge, double distance) {
  const double groove = m_parameters.groove_width;
  const double step = m_parameters.creepage_error;
  if (!(groove >= 1e-20) || !(step > 0.0)) return;
  const KestGeometry::KestMesh& mesh = m_state.mesh();
  const KestGeometry::kest_Halfedge& h = *edge.half_edge();
  const double f = m_parameters.factor_of_class(halfedge_class(h.id));
  const double length = edge.length();
  for (const VirtualNetTargets::TargetPlane& plane : m_state.target_planes()) {
    const Vec3& n = plane.normal;
    // The tolerance still lets the gap drift, by up to 0.1 over a length of 100, so the gap is
    // measured again at every sample.
    if (std::fabs(Vec3::dot(n, edge.direction())) > 0.001) continue;
    const double height = Vec3::dot(edge.start() - plane.point, n);
    if (std::fabs(height) > groove) continue;
    // The bridge leaves the edge toward the plane; its reverse must arrive at the edge.
    Vec3 direction = n;
    if (height > 0.01) {
      if (!m_state.edge_passes_direction(edge, n)) continue;
      direction = n * -1.0;
    } else if (height < -0.01) {
      if (!m_state.edge_passes_direction(edge, n * -1.0)) continue;
    }
    const int count = static_cast<int>(std::ceil(length / step));
    if (count <= 0) continue;
    // Samples stay off both end points: length 10 with step 3 gives 4 samples at spacing 2, at 2,
    // 4, 6 and 8.
    const double spacing = length / (count + 1);
    for (int i = 1; i <= count; ++i) {
      const Vec3 p = edge.point_at_parameter(i * spacing / length);
      const double signed_gap = Vec3::dot(p - plane.point, n);
      const double gap = std::fabs(signed_gap);
      // The signed gap changes linearly and the edge start was within the groove width, so once a
      // sample exceeds it all later ones do too.
      if (gap > groove) break;
      const Vec3 foot = p - n * signed_gap;
      if (!plane_net_reachable(plane, p, foot, direction, gap)) continue;
      const PathPoint* from =
          m_state.path_points().make_anchor(SurfacePoint::on_edge(mesh, h.id, p), nullptr);
      // Only the bridge is scaled by the factor; the distance to the edge is added as it is. A gap
      // of 0.5, factor 2 and distance 3 give 4.
      register_arrival(plane.entity, f * gap + distance, from,
                       SurfacePoint::with_primitive(
                           foot, virtual_net_primitive(mesh, m_virtual_net_ranges, plane.entity)),
                       nullptr);
      break;
    }
  }
}

bool CreepageImpl::plane_net_reachable(const VirtualNetTargets::TargetPlane& plane,
                                       const Vec3& origin, const Vec3& target,
                                       const Vec3& direction, double length) const {
  // The foot must be on the inner side of every boundary line, which describes a convex outline;
  // the small tolerance accepts feet lying on the border.
  for (const auto& [corner, inward] : plane.boundary) {
    if (!(Vec3::dot(target - corner, inward) > -1e-5)) return false;
  }
  // Gaps under 0.01 skip the occlusion ray, but the body test below still applies to them.
  if (length >= 0.01 && m_scene->occluded(origin, direction, length, 0.01)) return false;
  return !segment_in_body(origin, target);
}

}  // namespace KestElectrics
