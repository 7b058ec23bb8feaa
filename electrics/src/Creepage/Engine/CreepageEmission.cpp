// Emission from conductors: the rim arcs of a pin and its rim vertices send fronts radially
// away from the pin's axis; the open edges and corners of a conductor bridge the air within
// the groove width onto the insulating faces and edges near them.

#include <algorithm>
#include <cmath>
#include <optional>
#include <set>
#include <vector>

#include "KestGeometry/src/Core/KestMesh.h"
#include "electrics/src/Creepage/Engine/CreepageImpl.h"
#include "electrics/src/Creepage/Graph/CreepageVertex.h"
#include "electrics/src/Creepage/Graph/DirectionPredicates.h"
#include "electrics/src/Creepage/Grid/PrimitiveVoxelGrid.h"
#include "electrics/src/Creepage/Sweep/FaceSweep.h"
#include "electrics/src/Creepage/Sweep/SweepSupport.h"
#include "electrics/src/Domains/Domain.h"
#include "electrics/src/Entities/DomainElectricNets.h"
#include "electrics/src/Kernels/DistanceKernels.h"
#include "electrics/src/RayScene/MeshRayScene.h"
#include "foundation/math/Geometry.h"

namespace KestElectrics {

namespace {

using KestGeometry::Vec3;

// The cylinder surface of a face; none for another kind or a surface the mesh lacks.
const KestGeometry::BrepSurfaceData* cylinder_of(const KestGeometry::KestMesh& mesh,
                                                 const KestGeometry::kest_Face& face) {
  if (face.type != KestGeometry::Cylinder || face.surface < 0 ||
      static_cast<std::size_t>(face.surface) >= mesh.m_surfaces.size()) {
    return nullptr;
  }
  const KestGeometry::BrepSurfaceData& s = mesh.m_surfaces[static_cast<std::size_t>(face.surface)];
  // The surface record is tested as well as the face, since callers go on to read its axis, origin
  // and radius as those of a cylinder.
  return s.type == KestGeometry::Cylinder ? &s : nullptr;
}

}  // namespace

// Expects the edge's own half-edge on the flat face and its twin on the pin's cylinder. False
// means the edge is no such rim; true means it was recognised, even if not one front could be
// sent.
bool CreepageImpl::emit_from_pin_rim(const CreepageEdge& edge, double distance) {
  const KestGeometry::kest_Halfedge& h = *edge.half_edge();
  const KestGeometry::kest_Halfedge& t = *h.twin;
  const KestGeometry::KestMesh& mesh = m_state.mesh();
  const KestGeometry::BrepSurfaceData* pin = cylinder_of(mesh, *t.face);
  if (pin == nullptr) return false;
  const Vec3 a = pin->axis.normalized();
  const Vec3& n = h.face->normal;
  // The chord must be square to the axis and the flat face's normal parallel to it, so that the
  // rim is a circular arc about the axis and not a slanted cut or a line along the pin.
  if (!(std::fabs(Vec3::dot(a, t.direction())) < 0.001) || !(std::fabs(Vec3::dot(a, n)) > 0.999)) {
    return false;
  }
  // The arc's centre on the face plane.
  const Vec3 start = h.origin->position;
  const Vec3 end = h.next->origin->position;
  // Moves the axis origin along n by its height over the face: an origin 5 above the plane is
  // moved 5 down. This is the circle's centre only because the axis was just found parallel to n.
  const Vec3 centre = pin->origin - n * Vec3::dot(pin->origin - start, n);
  const Vec3 u0 = (start - centre).normalized();
  const Vec3 u1 = (end - centre).normalized();
  const double c = Vec3::dot(u0, u1);
  // acos has no value outside -1 to 1, so a cosine rounded past either end, or a NaN from a
  // degenerate arc, stops here before it can reach the ray count.
  if (!(c >= -1.0 && c <= 1.0)) return true;
  const double angle = std::acos(c);
  const int count = m_parameters.fan_ray_count(angle, distance);
  const double length = edge.length();
  const Vec3 along = end - start;
  // Fronts run away from the axis unless the surface's reversed flag equals the edge's convexity;
  // then they run towards it. emit_from_pin_vertices applies the same rule, and the two must stay
  // in step.
  const bool inward = pin->reversed == edge.is_convex();
  for (int i = 1; i <= count; ++i) {
    // Divides the chord evenly and leaves out both ends: a count of 3 gives points at 1/4, 1/2 and
    // 3/4. The rim's vertices are served by emit_from_pin_vertices.
    const Vec3 g = start + along * (static_cast<double>(i) / (count + 1));
    Vec3 r = g - centre;
    if (!(r.normalize_safe() > 0.0) || !(length > 0.0)) continue;
    // The chord point lies inside the arc, so it is pushed out along the radius onto the true
    // circle. This has to happen before r is flipped, or b would land on the far side of the
    // centre.
    const Vec3 b = centre + r * pin->radius;
    if (inward) r = r * -1.0;
    if (!m_domain->contains_point(b)) continue;
    // The anchor takes its position from the arc but its primitive from the chord point on the
    // twin half-edge, which ties the path's first point to the mesh edge.
    const PathPoint* anchor = m_state.path_points().make_anchor(
        SurfacePoint::with_primitive(b, SurfacePoint::on_edge(mesh, t.id, g).primitive), nullptr);
    trace_front(CreepageFront::from_face_point(*h.face, b, r), distance, anchor);
  }
  return true;
}

// Covers the ends that the rim sampling leaves out. Each vertex sends one front along the line
// from the pin's axis through the vertex, on the face recorded with it.
void CreepageImpl::emit_from_pin_vertices(int entity, double distance) {
  const KestGeometry::KestMesh& mesh = m_state.mesh();
  const std::map<int, SeedRange> pins = m_state.terminal(entity).pin_vertices();
  for (const auto& [id, entry] : pins) {
    if (cancelled()) return;
    CreepageVertex& v = m_state.vertex(id);
    const Vec3 p = v.position();
    // The distance already spent is taken off the search radius: with a maximum of 10 and 4 used,
    // an entity has to be reachable within 6 for the vertex to be worth a front.
    if (!m_domain->contains_point(p) ||
        !m_state.near_reachable_entity(p, m_parameters.maximum_distance - distance,
                                       m_parameters.creepage_error)) {
      continue;
    }
    // Both indices come from the stored entry and may be negative, so they are checked at both
    // ends before they index the mesh.
    if (entry.surface < 0 || static_cast<std::size_t>(entry.surface) >= mesh.m_surfaces.size() ||
        entry.face < 0 || static_cast<std::size_t>(entry.face) >= mesh.m_faces.size()) {
      continue;
    }
    const KestGeometry::BrepSurfaceData& pin =
        mesh.m_surfaces[static_cast<std::size_t>(entry.surface)];
    const KestGeometry::kest_Face& plane = mesh.m_faces[static_cast<std::size_t>(entry.face)];
    // The foot is where the pin's axis meets the plane of the face; it plays the part of the arc's
    // centre in emit_from_pin_rim. Without it there is no radial direction and the vertex is
    // skipped.
    const std::optional<Vec3> foot = KestMath::line_plane_intersection(
        pin.origin, pin.axis, plane.halfedge->origin->position, plane.normal);
    if (!foot) continue;
    Vec3 r = p - *foot;
    // A vertex on the axis itself has no radial direction.
    if (!(r.normalize_safe() > 0.0)) continue;
    if (pin.reversed == v.has_convex_edge_on_face(plane.id)) r = r * -1.0;
    // The outgoing half-edge on insulation whose twin lies on the conductor.
    const KestGeometry::kest_Halfedge* first = v.vertex()->halfedge;
    const KestGeometry::kest_Halfedge* found = nullptr;
    const KestGeometry::kest_Halfedge* k = first;
    // Walks round the vertex: the twin of the previous half-edge is the next one leaving it. The
    // walk ends at a match, at a gap in the ring or back at the start; the step limit ends it even
    // if the links never return to the first half-edge.
    for (std::size_t step = 0; k != nullptr && step < mesh.m_halfedges.size(); ++step) {
      // An attribute of 1 or more marks insulation, 0 or less a conductor.
      if (k->face->attribute >= 1 && k->twin != nullptr && k->twin->face->attribute <= 0) {
        found = k;
        break;
      }
      if (k->prev == nullptr || k->prev->twin == nullptr) break;
      k = k->prev->twin;
      if (k == first) break;
    }
    if (found == nullptr) continue;
    const PathPoint* anchor =
        m_state.path_points().make_anchor(SurfacePoint::at_vertex(mesh, id), nullptr);
    trace_front(CreepageFront::make(plane, found->id, 0.0, p, r), distance, anchor);
  }
}

namespace {

constexpr double kTwoPi = 6.283185307179586;

// An insulating face that fronts may start on: not touching another body, not excluded.
bool open_insulating_face(const KestGeometry::kest_Face& f) {
  // Only the attribute and the partner are looked at here; land_bridge tests the exclusion itself
  // on the face its ray hits.
  return f.attribute >= 1 && f.partner < 0;
}

}  // namespace

// Works through the entity's edges, then its corners, then its flat faces, passing over those too
// far from any reachable entity for the distance left. Cancelling stops between two elements, and
// whatever was queued or registered by then stays.
void CreepageImpl::emit_bridges_from_conductor(int entity, double distance) {
  // A groove width of zero, a negative one or a NaN leaves no air to bridge.
  if (!(m_parameters.groove_width >= 1e-20)) return;
  const double remaining = m_parameters.maximum_distance - distance;
  const std::set<int> edges = m_state.terminal(entity).conductor_edges();
  for (const int id : edges) {
    if (cancelled()) return;
    CreepageEdge& g = m_state.edge(id);
    if (!m_state.segment_near_reachable_entity(g.start(), g.end_point(), remaining,
                                               m_parameters.maximum_distance) ||
        !m_domain->intersects_edge(*g.half_edge())) {
      continue;
    }
    bridge_from_conductor_edge(g, distance);
  }
  const std::map<int, SeedRange> corners = m_state.terminal(entity).apex_vertices();
  for (const auto& [id, range] : corners) {
    if (cancelled()) return;
    CreepageVertex& v = m_state.vertex(id);
    if (!m_state.near_reachable_entity(v.position(), remaining, m_parameters.creepage_error) ||
        !m_domain->contains_point(v.position())) {
      continue;
    }
    bridge_from_conductor_vertex(v, distance);
  }
  const std::vector<int> faces = conductive_faces_of(entity);
  for (const int id : faces) {
    if (cancelled()) return;
    CreepageFace& f = m_state.face(id);
    // bridge_from_conductor_face measures heights against a single normal and base point, which
    // only a plane has.
    if (f.face()->type != KestGeometry::Plane) continue;
    const KestMath::BoundingBox box = f.bounding_box();
    // Tests the box's centre with half its diagonal added to the radius, so an entity close to a
    // far corner is not missed. A flat box of 6 by 8 adds 5: with 10 left, the search reaches 15.
    if (!m_state.near_reachable_entity(
            Vec3(0.5 * (box.xmin + box.xmax), 0.5 * (box.ymin + box.ymax),
                 0.5 * (box.zmin + box.zmax)),
            remaining +
                0.5 * Vec3(box.xmax - box.xmin, box.ymax - box.ymin, box.zmax - box.zmin).length(),
            m_parameters.creepage_error)) {
      continue;
    }
    bridge_from_conductor_face(f, distance);
  }
}

// Checks one air gap from a conductor to a point on an insulating face and, if it holds, queues a
// front there. The cost passed in must already contain the gap. True means a front was queued; on
// false neither the queue nor the anchor has changed.
bool CreepageImpl::land_bridge(const Vec3& from, const Vec3& landing, const Vec3& direction,
                               const KestGeometry::kest_Face& face, double cost,
                               const PathPoint*& anchor, const SurfacePoint& start) {
  const KestGeometry::KestMesh& mesh = m_state.mesh();
  if (!(cost < m_parameters.maximum_distance) || !m_domain->contains_point(landing)) return false;
  Vec3 air = landing - from;
  const double gap = air.normalize_safe();
  if (!(gap > 0.0)) return false;
  // The ray starts a little way off the conductor so as not to hit it at once, and runs 0.1 past
  // the landing so that the face there is still found. For a gap of 0.5, a first hit at 0.495 is
  // accepted, while one at 0.45 means something stands in between.
  const std::optional<RayHit> hit =
      m_scene->intersect(from, air, 0.001f, static_cast<float>(gap + 0.1));
  if (!hit || std::fabs(hit->distance - gap) > 0.01 ||
      !hit_counts_for_face(mesh, hit->face, face)) {
    return false;
  }
  // The landing was computed on an unbounded plane, so the face really hit can differ from the one
  // asked for. From here on the hit face counts: it is tested for insulation and exclusion, and
  // the front starts on it.
  const KestGeometry::kest_Face& m = mesh.m_faces[static_cast<std::size_t>(hit->face)];
  if (!open_insulating_face(m) || is_excluded_from_creepage(mesh, m, m_options.board_mode)) {
    return false;
  }
  const SweepContext context{m_state, *m_scene, m_voxel_grid, m_parameters, m_virtual_net_ranges};
  if (sweep_support::inside_body(context, from, landing)) return false;
  // Made only once every test has passed, and kept in the caller's variable, so later bridges from
  // the same start share one path point and failed ones leave none behind.
  if (anchor == nullptr) anchor = m_state.path_points().make_anchor(start, nullptr);
  m_state.events().push_launch(CreepageFront::from_face_point(m, landing, direction), cost, anchor);
  return true;
}

// The counterpart of land_bridge for a gap that ends on another conductor: the path is finished
// there, so an arrival is registered and no front starts.
void CreepageImpl::bridge_arrival(int entity, const Vec3& from, const Vec3& to, double cost,
                                  const PathPoint*& anchor, const SurfacePoint& start,
                                  const SurfacePoint& end) {
  // Surfaces without a net and nets that are themselves sources are no targets; callers may pass
  // each adjacent net without sorting them out first.
  if (entity < 0 || m_state.is_source(entity) || !(cost < m_parameters.maximum_distance)) return;
  Vec3 air = to - from;
  const double gap = air.normalize_safe();
  // A gap this small gives no dependable direction for the ray, so it is dropped before the
  // occlusion test.
  if (!(gap > 1e-5) || m_scene->occluded(from, air, gap, 0.01)) return;
  const SweepContext context{m_state, *m_scene, m_voxel_grid, m_parameters, m_virtual_net_ranges};
  if (sweep_support::inside_body(context, from, to)) return;
  if (anchor == nullptr) anchor = m_state.path_points().make_anchor(start, nullptr);
  register_arrival(entity, cost, anchor, end, nullptr);
}

// Carries a bridge onto an insulating edge and offers a front to each of its two faces that the
// air direction runs into. It returns false, with no anchor made, when neither face qualifies.
bool CreepageImpl::wrap_bridge(const Vec3& from, CreepageEdge& target, double cost,
                               const PathPoint*& anchor, const SurfacePoint& start,
                               const Vec3& foot) {
  if (!(cost < m_parameters.maximum_distance) || !m_domain->contains_point(foot)) return false;
  Vec3 air = foot - from;
  const double gap = air.normalize_safe();
  if (!(gap > 1e-5) || m_scene->occluded(from, air, gap, 0.01)) return false;
  const SweepContext context{m_state, *m_scene, m_voxel_grid, m_parameters, m_virtual_net_ranges};
  if (sweep_support::inside_body(context, from, foot)) return false;
  const KestGeometry::kest_Halfedge& h = *target.half_edge();
  const auto [own_inward, twin_inward] = target.inward_normals();
  // Both vectors are meant as unit vectors; the clamp keeps rounding from pushing the cosine past
  // 1. With the foot found by projecting onto the edge, as both callers do, it is close to 0.
  const double cosine = std::clamp(Vec3::dot(air, target.direction()), -1.0, 1.0);
  // A face is entered only if the bridge's direction has a part pointing into it from the edge.
  // Otherwise the front would have to turn back towards where it came from.
  const bool own = Vec3::dot(own_inward, air) > 0.0 && open_insulating_face(*h.face);
  const bool twin = Vec3::dot(twin_inward, air) > 0.0 && open_insulating_face(*h.twin->face);
  if (!own && !twin) return false;
  if (anchor == nullptr) anchor = m_state.path_points().make_anchor(start, nullptr);
  if (own) {
    m_state.offer_front_arrival(
        CreepageFront::from_half_edge_point(h, target.length(), foot, cosine), cost, anchor,
        m_parameters, m_garbage_collector.get());
  }
  // The twin runs the other way along the edge, so the same direction has the opposite cosine
  // there: 0.2 becomes -0.2.
  if (twin) {
    m_state.offer_front_arrival(
        CreepageFront::from_half_edge_point(*h.twin, target.length(), foot, -cosine), cost, anchor,
        m_parameters, m_garbage_collector.get());
  }
  return true;
}

// Starts from the face's interior and looks for corners of other conductors above it. Only
// arrivals come of this; insulating faces and edges are served by the edge and vertex functions.
void CreepageImpl::bridge_from_conductor_face(CreepageFace& f, double distance) {
  const KestGeometry::KestMesh& mesh = m_state.mesh();
  const double w = m_parameters.groove_width;
  const Vec3& n = f.normal();
  const Vec3 base = f.face()->first_vertex_position();
  const sweep_support::Classes classes{m_parameters.factor_classes};
  const std::uint32_t own_class = classes.face(f.face()->id);
  const VoxelQueryResult near = m_voxel_grid.query_box(f.bounding_box(), w);
  // Corners of other conductors in front of the face: reached from their foot on it.
  std::set<int> vertices;
  // Both ends of each near edge are gathered; the set keeps a corner shared by several edges from
  // being handled more than once.
  for (const std::int32_t id : near.conductive_edges) {
    const KestGeometry::kest_Halfedge& h = mesh.m_halfedges[static_cast<std::size_t>(id)];
    vertices.insert(h.origin->id);
    vertices.insert(h.next->origin->id);
  }
  for (const int id : vertices) {
    CreepageVertex& v = m_state.vertex(id);
    const Vec3 p = v.position();
    // Signed height over the face's plane: negative behind the face, where no bridge can start.
    const double h = Vec3::dot(p - base, n);
    // Between two conductors only a bridge shorter than the groove width counts.
    if (!(h > 1e-5 && h < w)) continue;
    const Vec3 foot = p - n * h;
    // The foot is the start of the bridge and has to lie on the face itself, not just on its
    // plane.
    if (!f.contains_point(foot)) continue;
    // One anchor per corner, since each foot is a different start; all nets meeting at the corner
    // share it.
    const PathPoint* anchor = nullptr;
    const double cost =
        distance + sweep_support::scaled(m_parameters, h, own_class, classes.vertex(id));
    const SurfacePoint start = SurfacePoint::on_face(mesh, f.face()->id, foot);
    const std::vector<int> nets = v.adjacent_nets();
    for (const int entity : nets) {
      bridge_arrival(entity, foot, p, cost, anchor, start, SurfacePoint::at_vertex(mesh, id));
    }
  }
}

// Samples the edge once and uses the samples for both the planes and the insulating edges. Other
// conductors are reached from the closest point instead, which seldom is a sample.
void CreepageImpl::bridge_from_conductor_edge(CreepageEdge& g, double distance) {
  const KestGeometry::KestMesh& mesh = m_state.mesh();
  const double w = m_parameters.groove_width;
  const KestGeometry::kest_Halfedge& he = *g.half_edge();
  const Vec3 q = g.direction();
  const sweep_support::Classes classes{m_parameters.factor_classes};
  const std::uint32_t own_class = classes.halfedge(he.id);
  const int count = emission_ray_count(g.length(), m_parameters.creepage_error);
  std::vector<Vec3> samples;
  // One slot per sample, filled by the first bridge that succeeds and used again by the later
  // ones, so all paths from a sample share one root.
  std::vector<const PathPoint*> anchors(static_cast<std::size_t>(count), nullptr);
  for (int i = 1; i <= count; ++i) {
    samples.push_back(g.point_at_parameter(static_cast<double>(i) / (count + 1)));
  }
  const auto start_at = [&](std::size_t i) {
    return SurfacePoint::on_edge(mesh, he.id, samples[i]);
  };
  const VoxelQueryResult near = m_voxel_grid.query_edge_band(mesh, he.id, w);
  // Planes below the edge and parallel to it: landings at w from the edge on either side,
  // fronts on straight away from it.
  std::set<int> surfaces;
  for (const std::int32_t id : near.other_faces) {
    const KestGeometry::kest_Face& f = mesh.m_faces[static_cast<std::size_t>(id)];
    // The insertion stands last on purpose: a face refused for its kind does not use up its
    // surface. One face per surface is enough, because the landings are computed on the whole
    // plane and the ray in land_bridge finds the face that is there.
    if (f.type != KestGeometry::Plane || !open_insulating_face(f) ||
        !surfaces.insert(f.surface).second) {
      continue;
    }
    const Vec3& n = f.normal;
    const Vec3 p = f.first_vertex_position();
    const double h = Vec3::dot(g.start() - p, n);
    // Equal heights at both ends mean the edge is parallel to the plane. The height must be above
    // zero and at most w, or the groove width would not reach down to it.
    if (std::fabs(Vec3::dot(g.end_point() - p, n) - h) > 1e-6 || !(h > 1e-5 && h <= w)) continue;
    // The sideways reach follows from Pythagoras: with w = 1 and h = 0.6 it is 0.8. At h = w it
    // shrinks to 0, and both sides land on the foot line.
    const double r = std::sqrt(std::max(0.0, w * w - h * h));
    Vec3 side = Vec3::cross(n, q);
    if (!(side.normalize_safe() > 0.0)) continue;
    // Each landing is exactly w from its sample, as h and r are the legs of that triangle, so one
    // cost serves them all.
    const double cost =
        distance + sweep_support::scaled(m_parameters, w, own_class, classes.face(f.id));
    for (const double sign : {1.0, -1.0}) {
      for (std::size_t i = 0; i < samples.size(); ++i) {
        const Vec3 landing = samples[i] - n * h + side * (sign * r);
        land_bridge(samples[i], landing, side * sign, f, cost, anchors[i], start_at(i));
      }
    }
  }
  // Edges of other conductors within the groove width: reached at their closest point.
  for (const std::int32_t id : near.conductive_edges) {
    CreepageEdge& e = m_state.edge(id);
    const KestGeometry::kest_Halfedge& eh = *e.half_edge();
    // Leaves out edges without a net and the edge's own pair of half-edges, which would give a gap
    // of zero.
    if (e.adjacent_nets().empty() || e.shares_half_edge(he.id)) continue;
    Vec3 a;
    Vec3 b;
    EncodedPrimitive at_a = kInvalidPrimitive;
    EncodedPrimitive at_b = kInvalidPrimitive;
    const double gap = edge_edge_closest_points(mesh, he, eh, a, at_a, b, at_b);
    if (!(gap < w)) continue;
    // A fresh anchor, because this bridge starts at the closest point a and not at one of the
    // samples.
    const PathPoint* anchor = nullptr;
    const double cost =
        distance + sweep_support::scaled(m_parameters, gap, own_class, classes.halfedge(eh.id));
    const std::vector<int> nets = e.adjacent_nets();
    for (const int entity : nets) {
      bridge_arrival(entity, a, b, cost, anchor, SurfacePoint::with_primitive(a, at_a),
                     SurfacePoint::with_primitive(b, at_b));
    }
  }
  // Insulating convex edges beside it: fronts from the foot of each sample on them.
  for (const std::int32_t id : near.other_edges) {
    CreepageEdge& e = m_state.edge(id);
    // Only edges nearly parallel to this one take part, about 2.6 degrees at most; edges that
    // already touch a conductor are left out.
    if (!e.is_convex() || e.has_adjacent_nets() || std::fabs(Vec3::dot(e.direction(), q)) < 0.999) {
      continue;
    }
    const KestGeometry::kest_Halfedge& eh = *e.half_edge();
    for (std::size_t i = 0; i < samples.size(); ++i) {
      const double b = Vec3::dot(samples[i] - e.start(), e.direction());
      // The sample's projection must fall strictly between the ends of the edge: on an edge of
      // length 2, values of 0 and 2 are both refused.
      if (!(b > 0.0 && b < e.length())) continue;
      const Vec3 foot = e.point_at_distance(b);
      const double gap = (foot - samples[i]).length();
      if (!(gap <= w)) continue;
      const double cost =
          distance + sweep_support::scaled(m_parameters, gap, own_class, classes.halfedge(eh.id));
      wrap_bridge(samples[i], e, cost, anchors[i], start_at(i), foot);
    }
  }
}

void CreepageImpl::bridge_from_conductor_vertex(CreepageVertex& v, double distance) {
  const KestGeometry::KestMesh& mesh = m_state.mesh();
  const double w = m_parameters.groove_width;
  const Vec3 p = v.position();
  const sweep_support::Classes classes{m_parameters.factor_classes};
  const std::uint32_t own_class = classes.vertex(v.vertex()->id);
  const SurfacePoint start = SurfacePoint::at_vertex(mesh, v.vertex()->id);
  // Every bridge here starts at the vertex itself, so a single anchor serves the planes, the
  // conductors and the edges below.
  const PathPoint* anchor = nullptr;
  const VoxelQueryResult near = m_voxel_grid.query_point(p, w);
  // Planes below it: landings all round the foot at w from the vertex, fronts on radially.
  std::set<int> surfaces;
  for (const std::int32_t id : near.other_faces) {
    const KestGeometry::kest_Face& f = mesh.m_faces[static_cast<std::size_t>(id)];
    if (f.type != KestGeometry::Plane || !open_insulating_face(f) ||
        !surfaces.insert(f.surface).second) {
      continue;
    }
    const Vec3& n = f.normal;
    const double h = Vec3::dot(p - f.first_vertex_position(), n);
    if (!(h > 1e-5 && h <= w)) continue;
    // Radius of the circle on the plane whose points are all w away from the vertex, so they share
    // one cost. With w = 1 and h = 0.8 it is 0.6.
    const double r = std::sqrt(std::max(0.0, w * w - h * h));
    const Vec3 foot = p - n * h;
    // Any direction in the plane will do. The x axis is avoided when n nearly follows it, as the
    // cross product would then vanish.
    Vec3 u = Vec3::cross(n, std::fabs(n.x) < 0.9 ? Vec3(1, 0, 0) : Vec3(0, 1, 0));
    u.normalize();
    const Vec3 t = Vec3::cross(n, u);
    // At least four directions are tried, a quarter turn apart, however small the fan count is.
    const int count = std::max(4, m_parameters.fan_ray_count(kTwoPi, distance));
    const double cost =
        distance + sweep_support::scaled(m_parameters, w, own_class, classes.face(f.id));
    // Stops one short of the full turn, which would repeat the first direction.
    for (int i = 0; i < count; ++i) {
      const double a = kTwoPi * i / count;
      const Vec3 radial = u * std::cos(a) + t * std::sin(a);
      land_bridge(p, foot + radial * r, radial, f, cost, anchor, start);
    }
  }
  // Faces of other conductors within the groove width below it: reached at its foot.
  for (const std::int32_t id : near.conductive_faces) {
    CreepageFace& f = m_state.face(id);
    const KestGeometry::kest_Face& mf = *f.face();
    const int entity = mf.net_index();
    if (entity < 0 || m_state.is_source(entity)) continue;
    const double h = Vec3::dot(p - mf.first_vertex_position(), f.normal());
    // Strictly below w, as between any two conductors here, whereas insulating targets are
    // accepted at exactly w.
    if (!(h > 1e-5 && h < w)) continue;
    const Vec3 foot = p - f.normal() * h;
    if (!f.contains_point(foot)) continue;
    const double cost =
        distance + sweep_support::scaled(m_parameters, h, own_class, classes.face(id));
    bridge_arrival(entity, p, foot, cost, anchor, start, SurfacePoint::on_face(mesh, id, foot));
  }
  // Insulating convex edges near it: fronts from the nearest point of each.
  for (const std::int32_t id : near.other_edges) {
    CreepageEdge& e = m_state.edge(id);
    // Unlike the edge version this asks for no particular direction of the edge, since a point has
    // a nearest point on a line however that line runs.
    if (!e.is_convex() || e.has_adjacent_nets()) continue;
    const KestGeometry::kest_Halfedge& eh = *e.half_edge();
    const double b = Vec3::dot(p - e.start(), e.direction());
    if (!(b > 0.0 && b < e.length())) continue;
    const Vec3 foot = e.point_at_distance(b);
    const double gap = (foot - p).length();
    if (!(gap <= w)) continue;
    const double cost =
        distance + sweep_support::scaled(m_parameters, gap, own_class, classes.halfedge(eh.id));
    wrap_bridge(p, e, cost, anchor, start, foot);
  }
}

}  // namespace KestElectrics

namespace KestElectrics {

// Returns a copy of the net's face numbers. An entity outside the list of nets, a negative one
// included, gives an empty list.
std::vector<int> CreepageImpl::conductive_faces_of(int entity) const {
  std::vector<int> out;
  const std::vector<ElectricNet>& nets = m_nets->nets();
  if (entity < 0 || static_cast<std::size_t>(entity) >= nets.size()) return out;
  for (const int f : nets[static_cast<std::size_t>(entity)].KestFaces()) out.push_back(f);
  return out;
}

}  // namespace KestElectrics
