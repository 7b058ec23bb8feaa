// Fronts of the propagation: emission from a settled conductor's rim, the walk of a front to
// the edge where it leaves its face, the arrivals on conductor edges met there and the window
// that carries the front on into the next face.

#include <algorithm>
#include <cmath>
#include <limits>
#include <optional>

#include "KestGeometry/src/Core/KestMesh.h"
#include "electrics/src/Creepage/Engine/CreepageImpl.h"
#include "electrics/src/Creepage/Graph/CreepageFace.h"
#include "electrics/src/Creepage/Graph/CreepageVertex.h"
#include "electrics/src/Creepage/Sweep/EdgePointExpansion.h"
#include "electrics/src/Creepage/Sweep/FaceSweep.h"
#include "electrics/src/Creepage/Sweep/SweepSupport.h"
#include "electrics/src/Domains/Domain.h"
#include "electrics/src/Kernels/FacePolygon.h"
#include "electrics/src/RayScene/MeshRayScene.h"

namespace KestElectrics {

namespace {

using KestGeometry::Vec3;

// Rays of a straight emission along an edge of length `length`: one per 0.3 resolution,
// at least one, bounded so that a tiny or missing resolution cannot flood the queue.
constexpr double kMaxEmissionRays = 100000.0;
constexpr double kPi = 3.141592653589793;

}  // namespace

// The neutral factor 1.0 comes back without a class table, for a negative id and for a face beyond
// the table, so weighted cost then equals plain length.
double face_distance_factor(const CreepageParameters& parameters, int face) {
  if (parameters.factor_classes == nullptr || face < 0) return 1.0;
  const std::vector<std::uint32_t>& classes = parameters.factor_classes->faces;
  if (static_cast<std::size_t>(face) >= classes.size()) return 1.0;
  return parameters.factor_of_class(classes[static_cast<std::size_t>(face)]);
}

// Solves distance + f * x = best + f * (w - x) for x, the point where this front meets one coming
// back from the exit edge. With best 10, distance 4, f 1 and w 8 the result is 7, and both fronts
// stand at 11 there. An edge not yet reached cheaply gives more than w and is capped at w; a best
// far below distance gives a negative result. f must not be zero.
double sweep_travel(double best, double distance, double f, double w) {
  return std::min(((best - distance) / f + w) * 0.5, w);
}

// Length 10 at resolution 1 gives a step of 0.3 and 34 rays. A zero, negative or NaN length gives
// none.
int emission_ray_count(double length, double resolution) {
  if (!(length > 0.0)) return 0;
  const double step = 0.3 * resolution;
  // Written as a negation so that a NaN step also ends here with a single ray, before the
  // division.
  if (!(step > 0.0) || !std::isfinite(step)) return 1;
  const double c = std::ceil(length / step);
  return static_cast<int>(std::clamp(c, 1.0, kMaxEmissionRays));
}

// A face is excluded through the face it is paired with, so one without a partner, or with a
// partner index outside the mesh, stays usable. A partner with attribute below 1 excludes it in
// either mode; the part types count in board mode alone.
bool is_excluded_from_creepage(const KestGeometry::KestMesh& mesh,
                               const KestGeometry::kest_Face& face, bool board_mode) {
  if (!face.has_partner()) return false;
  if (face.partner < 0 || static_cast<std::size_t>(face.partner) >= mesh.m_faces.size())
    return false;
  const KestGeometry::kest_Face& other = mesh.m_faces[static_cast<std::size_t>(face.partner)];
  if (other.attribute < 1) return true;
  if (!board_mode) return false;
  // A part index outside the mesh counts as no board part, so such a pair is not excluded.
  const auto board_part = [&mesh](int part) {
    if (part < 0 || static_cast<std::size_t>(part) >= mesh.m_parts.size()) return false;
    const int type = static_cast<int>(mesh.m_parts[static_cast<std::size_t>(part)].type);
    return type == 5 || type == 7;
  };
  return board_part(face.part) && board_part(other.part);
}

// Starts the propagation of one settled entity at its accumulated distance: rim edges first, then
// corners, pin vertices and bridges. Cancellation is tested before each edge and each corner, and
// it skips the later stages as well.
void CreepageImpl::launch_entity_fronts(int entity, double distance) {
  if (entity < 0 || static_cast<std::size_t>(entity) >= m_state.terminals().size()) return;
  // Copied: tracing may add records to the graph but never changes the seeds.
  const std::set<int> seeds = m_state.terminal(entity).seed_halfedges();
  for (const int id : seeds) {
    if (cancelled()) return;
    emit_from_conductor_edge(m_state.edge(id), distance);
  }
  // Corners: the free wedge minus a quarter turn on each side.
  const std::map<int, SeedRange> corners = m_state.terminal(entity).seed_vertices();
  for (const auto& [id, range] : corners) {
    if (cancelled()) return;
    CreepageVertex& v = m_state.vertex(id);
    const double start = range.from_angle;
    const double end = range.to_angle;
    // When the range does not end after it starts, it wraps past angle zero and the full angle of
    // the vertex is added. With a total of 2 pi, a range from 1.5 pi to 0.5 pi spans pi, which
    // leaves a wedge of 0. A range from 0 to 1.5 pi leaves 0.5 pi, fanned from 0.5 pi on.
    const double wedge = (end > start ? end - start : v.total_angle() + end - start) - kPi;
    // A straight rim leaves a wedge of zero, which rounding may push slightly below; the tolerance
    // keeps its square ray.
    if (wedge > -1e-5) {
      fan_from_vertex(v, v.primary_ring(), start + 0.5 * kPi, wedge, nullptr, distance);
    }
  }
  emit_from_pin_vertices(entity, distance);
  emit_bridges_from_conductor(entity, distance);
}

// Sends rays from the inner points of one rim edge, each with its own anchor as the start of a new
// path. The edge is dropped first if no reachable entity lies near it within what is left of the
// maximum distance, or if it misses the domain.
void CreepageImpl::emit_from_conductor_edge(const CreepageEdge& edge, double distance) {
  const KestGeometry::kest_Halfedge& h = *edge.half_edge();
  const double remaining = m_parameters.maximum_distance - distance;
  if (!m_state.segment_near_reachable_entity(edge.start(), edge.end_point(), remaining,
                                             m_parameters.maximum_distance)) {
    return;
  }
  if (!m_domain->intersects_edge(h)) return;
  // A rim handled as a pin has had its emission there, so the evenly spaced rays below must not be
  // added.
  if (emit_from_pin_rim(edge, distance)) return;
  const int c = emission_ray_count(edge.length(), m_parameters.creepage_error);
  const KestGeometry::KestMesh& mesh = m_state.mesh();
  for (int i = 1; i <= c; ++i) {
    // Dividing by c + 1 keeps the rays off both ends: three rays start at 0.25, 0.5 and 0.75. The
    // corners get their own fans in launch_entity_fronts.
    const double t = static_cast<double>(i) / (c + 1);
    const Vec3 p = h.point_at(t);
    // The edge as a whole meets the domain, but single points of it may still lie outside.
    if (!m_domain->contains_point(p)) continue;
    const PathPoint* anchor =
        m_state.path_points().make_anchor(SurfacePoint::on_edge(mesh, h.twin->id, p), nullptr);
    trace_front(CreepageFront::from_half_edge_parameter(h, t, 0.0), distance, anchor);
  }
}

// Returns true whenever the edge borders a net, even if no arrival was registered, and the caller
// then ends the front: a conductor edge is not crossed. Lengths come in unweighted and are
// multiplied by the face factor when an arrival is registered.
bool CreepageImpl::exit_edge_arrivals(const CreepageEdge& edge, const Vec3& exit_point,
                                      const CreepageFront& front, double travel, double cap,
                                      double distance, double cosine, const PathPoint* path) {
  if (edge.adjacent_nets().empty()) return false;
  const KestGeometry::KestMesh& mesh = m_state.mesh();
  const double f = face_distance_factor(m_parameters, front.face->id);
  const int twin = edge.half_edge()->twin->id;
  // A front running along the axis of its cylinder reaches the conductor at the radial foot
  // of the exit point on the true cylinder, when that lies mainly sideways of the front.
  const KestGeometry::kest_Face& own = *edge.half_edge()->face;
  const KestGeometry::BrepSurfaceData* cylinder =
      own.type == KestGeometry::Cylinder ? sweep_support::surface_of(mesh, own) : nullptr;
  // The absolute value accepts both senses of the axis; 0.999 allows about 2.6 degrees of
  // deviation.
  if (cylinder != nullptr && std::fabs(Vec3::dot(cylinder->axis, front.direction)) > 0.999) {
    // The foot is the exit point projected onto the axis. Going out from it by the true radius
    // replaces the exit point of the mesh with a point on the cylinder itself.
    const Vec3 foot =
        cylinder->origin + cylinder->axis * Vec3::dot(exit_point - cylinder->origin, cylinder->axis);
    Vec3 radial = exit_point - foot;
    // An exit point on the axis has no radial direction, so there is no target, yet the front
    // still ends at this edge.
    if (!(radial.normalize_safe() > 0.0)) return true;
    const Vec3 target = foot + radial * cylinder->radius;
    Vec3 v = target - front.origin;
    const double b = v.normalize_safe();
    // The target must lie nearer than the vertex that set the cap, and the way to it must be
    // within about 26 degrees of the radial direction.
    if (b >= 1e-10 && cap > b && std::fabs(Vec3::dot(v, radial)) > 0.9) {
      const SurfacePoint at = SurfacePoint::on_edge(mesh, twin, target);
      for (const int net : edge.adjacent_nets()) {
        register_arrival(net, f * b + distance, path, at, nullptr);
      }
    }
    return true;
  }
  // The cosine is taken against the edge, so a small value means a nearly square hit. Beyond 0.015
  // of travel the front must come within about 6 degrees of square; shorter runs are accepted up
  // to 30 degrees off.
  const double limit = travel < 0.015 ? 0.5 : 0.1;
  if (travel < cap && std::fabs(cosine) < limit) {
    const SurfacePoint at = SurfacePoint::on_edge(mesh, twin, exit_point);
    for (const int net : edge.adjacent_nets()) {
      register_arrival(net, f * travel + distance, path, at, nullptr);
    }
  }
  return true;
}

// Takes a front across its face to the exit edge and decides what follows. Arrivals inside the
// face come first, then vertices close to the exit point, then a conductor edge, and at last the
// window offered to the neighbouring edges and the twin. Several of these steps can end the front,
// so their order decides which arrival is registered.
void CreepageImpl::carry_front_to_exit(const CreepageFront& front, double distance,
                                       const PathPoint* path) {
  if (front.face == nullptr || distance < 0.0) return;
  const KestGeometry::KestMesh& mesh = m_state.mesh();
  CreepageFace& record = m_state.face(front.face->id);
  const FaceExit exit =
      record.frame().exit(front.origin, front.direction, front.halfedge, front.edge_parameter, mesh);
  // A front that leaves where it starts makes no progress; the negated comparison also turns away
  // a NaN distance.
  if (exit.half_edge == nullptr || !(exit.distance >= 1e-10)) return;
  // For these two kinds the front follows the half-edge to its end vertex instead of crossing it.
  // It starts there with the distance it already has and no handicap.
  if (exit.kind == 2 || exit.kind == 3) {
    advance_along_edge(m_state.edge(exit.half_edge->id), 0.0, path, distance);
    return;
  }
  if (exit.kind != 0) return;

  const KestGeometry::kest_Halfedge& h = *exit.half_edge;
  CreepageEdge& exit_edge = m_state.edge(h.id);
  // Stands ahead of the tests on the exit edge, so it also runs for fronts that end at that edge.
  point_net_arrivals(record, front, distance, exit.distance, path);
  const double t = exit.fraction;
  const Vec3 q = h.point_at(t);

  // Between a plane and a cylinder the exit edge runs along the section's tangent at q.
  double exit_cosine = exit.direction_v;
  KestGeometry::Vec3 tangent = h.direction();
  if (plane_cylinder_edge_tangent(tangent, mesh, h, q)) {
    exit_cosine = KestGeometry::Vec3::dot(tangent, front.direction);
    // A front parallel to the tangent does not cross the edge, so there is no window to carry on.
    if (!(std::fabs(exit_cosine) < 1.0)) return;
  }
  // w is the plain length across the face, while reached is the weighted cost at the exit point: 4
  // units at factor 1.5 after a distance of 10 give 16.
  const double w = (q - front.origin).length();
  const double f = face_distance_factor(m_parameters, front.face->id);
  const double reached = f * w + distance;
  // The sweep runs only to where a front that reached the exit edge before would meet it.
  const double travel = sweep_travel(exit_edge.best_distance_at(t), distance, f, w);
  // A result of 1 ends the front inside the face, before vertices or the exit edge are looked at.
  if (cross_face_arrivals(front, exit_edge, distance, travel, path) == 1) return;

  // Unlimited until pass_vertex finds a vertex in view and lowers it to that vertex's distance;
  // exit_edge_arrivals then accepts only nearer hits.
  double cap = std::numeric_limits<double>::max();
  const double near_vertex = 2.0 * m_parameters.creepage_error;
  // Both ends are tested, since on a short edge the exit point can be close to both.
  if ((q - h.origin->position).length() <= near_vertex &&
      pass_vertex(*h.origin, front, h, exit_cosine, q, distance, path, cap) == 1) {
    return;
  }
  if ((q - h.next->origin->position).length() <= near_vertex &&
      pass_vertex(*h.next->origin, front, h, exit_cosine, q, distance, path, cap) == 1) {
    return;
  }
  // Conductor edges are settled here, so from this point on the exit edge borders no net.
  if (exit_edge_arrivals(exit_edge, q, front, w, cap, distance, exit_cosine, path)) {
    return;
  }
  // Drops the front when its budget is spent, when it leaves the domain, or when no reachable
  // entity is near enough for the budget that remains.
  if (reached > m_parameters.maximum_distance || !m_domain->contains_point(q) ||
      !m_state.near_reachable_entity(q, m_parameters.maximum_distance - reached,
                                     m_parameters.creepage_error)) {
    m_garbage_collector->count_release();
    return;
  }
  // A refused offer stops the front here, so neither the neighbours nor the twin receive a window.
  if (!m_state.offer_mirrored(exit_edge, t, reached, m_parameters)) return;

  for (const int id : exit_edge.neighbour_half_edges()) {
    CreepageEdge& n = m_state.edge(id);
    for (const int net : n.adjacent_nets()) {
      // An arrival at a source net would connect the source with itself.
      if (m_state.is_source(net)) continue;
      register_arrival(net, reached, path, SurfacePoint::on_edge(mesh, n.half_edge()->id, q),
                       nullptr);
    }
    // t is a fraction of the edge length, so it can be handed over only to an edge of the same
    // length.
    if (n.adjacent_nets().empty() && std::fabs(n.length() - exit_edge.length()) <= 1e-5) {
      // On a neighbour running the other way the same point has the mirrored fraction: 0.3 becomes
      // 0.7.
      const double tn = Vec3::dot(exit_edge.direction(), n.direction()) > 0.0 ? t : 1.0 - t;
      m_state.offer_edge_arrival(n, tn, reached, path, m_parameters, m_garbage_collector.get());
    }
  }
  // A front must not turn back over a thin sheet.
  if (Vec3::dot(front.face->normal, h.twin->face->normal) < -0.99999 || w < 1e-5) return;
  // The twin runs against the exit edge, hence 1 - t for the same point. The window offered here
  // is what takes the path into the next face.
  m_state.offer_edge_arrival(m_state.edge(h.twin->id), 1.0 - t, reached, path, m_parameters,
                             m_garbage_collector.get());
}

}  // namespace KestElectrics

namespace KestElectrics {

namespace {

// Whether a sector of the ring starts along h or along h's twin.
bool ring_holds_edge(const VertexRing& ring, const KestGeometry::kest_Halfedge& h) {
  for (const RingSector& s : ring.sectors) {
    if (s.half_edge == nullptr) continue;
    if (s.half_edge->id == h.id || (h.twin != nullptr && s.half_edge->id == h.twin->id)) {
      return true;
    }
  }
  return false;
}

}  // namespace

// Adding half a turn to the edge's own angle gives the direction straight on for a path that came
// in along that edge. The sum may exceed the total angle of the ring; fan_from_vertex wraps it for
// its walk over the edges.
std::optional<double> turn_start_angle(const VertexRing& ring,
                                       const KestGeometry::kest_Halfedge& h) {
  if (!ring_holds_edge(ring, h)) return std::nullopt;
  return ring.start_angle_of_edge(h) + kPi;
}

// Rounding can push the dot product of two unit vectors just past 1, where acos would return NaN.
double clamped_acos(double x) { return std::acos(std::clamp(x, -1.0, 1.0)); }

// Negative and NaN arguments both give zero.
double clamped_sqrt(double x) { return x > 0.0 ? std::sqrt(x) : 0.0; }

// Runs a path along the whole edge to its end vertex and returns whether this beat the vertex's
// earlier arrival. Only an improving run within the maximum distance goes on from there: to the
// nets at a conductor vertex, otherwise into a turn and the bridges of a concave vertex.
bool CreepageImpl::advance_along_edge(CreepageEdge& edge, double extra, const PathPoint* path,
                                      double distance) {
  const KestGeometry::kest_Halfedge& h = *edge.half_edge();
  const KestGeometry::KestMesh& mesh = m_state.mesh();
  // One usable face beside the edge is enough; the run is refused only when both are excluded.
  if (is_excluded_from_creepage(mesh, *h.face, m_options.board_mode) &&
      is_excluded_from_creepage(mesh, *h.twin->face, m_options.board_mode)) {
    return false;
  }
  const double along = m_parameters.halfedge_factor(h.id) * edge.length();
  CreepageVertex& v = m_state.vertex(h.next->origin->id);
  const double reached = along + distance;
  // Both sides carry their handicap, extra here and the stored offset there. A run reaching 10
  // with an extra of 0.5 does not beat an arrival of 10.2 without offset. The strict comparison
  // stops equal runs from repeating each other.
  const bool improved = reached + extra < v.arrival_distance() + v.arrival_offset();
  if (improved) {
    // The edge is offered the distance at its start, parameter 0, while the vertex records the
    // distance at its end. The extra is not stored.
    m_state.offer_mirrored(edge, 0.0, distance, m_parameters);
    v.record_arrival(reached, 0.0);
  }
  if (improved && m_parameters.maximum_distance > reached) {
    if (v.touches_conductor()) {
      const SurfacePoint at = SurfacePoint::at_vertex(mesh, v.conductor_vertex()->id);
      for (const int net : v.adjacent_nets()) register_arrival(net, reached, path, at, nullptr);
    } else {
      const VertexRing ring = v.primary_ring();
      // An edge missing from the ring gives no angle to turn from: no turn rather than a
      // wrong one.
      const std::optional<double> start = turn_start_angle(ring, *h.twin);
      if (start) {
        // The angle beyond a full turn is the width of the fan: a total of 2.5 pi leaves 0.5 pi.
        // At other vertices it is zero or negative; the event is still needed, because
        // turn_around_vertex also moves on to other bodies.
        m_state.events().push_vertex(v.vertex()->id, reached, *start,
                                     ring.total_angle - 2.0 * kPi, path);
      }
      concave_vertex_bridges(v, h.face->normal, edge.start(), reached, path);
    }
  }
  // The rim beside the run may be bridged even where its end vertex was reached before.
  if (edge.is_convex() && m_parameters.groove_width > 1e-20) {
    bridge_groove_along_rim(edge, distance, path);
  }
  return improved;
}

// Queues a turn at a vertex the front passes closely. x is the cosine between the edge and the
// line to the vertex, a the cosine between the front and that line, b the handicap of the detour
// and s the weighted distance at the vertex. True also comes back for a vertex that needs no turn,
// where nothing is recorded.
bool CreepageImpl::continue_past_vertex(const KestGeometry::kest_Vertex& c,
                                        const KestGeometry::kest_Halfedge& p, double x, double a,
                                        double b, double s, const PathPoint* path) {
  CreepageVertex& v = m_state.vertex(c.id);
  if (s > m_parameters.maximum_distance || v.touches_conductor()) return false;
  // A tie passes here, unlike in advance_along_edge.
  if (b + s > v.arrival_distance() + v.arrival_offset()) return false;
  // On a plane at such a seam the line to the vertex must run nearly along the edge and nearly
  // along the front.
  if (p.face->type == KestGeometry::Plane && v.plane_cylinder_seam() &&
      (std::fabs(x) < 0.9 || a < 0.9)) {
    return false;
  }
  if (!v.is_turning_vertex()) return true;
  v.record_arrival(s, b);
  const VertexRing ring = v.primary_ring();
  const bool at_origin = p.origin == &c;
  // Ring angles are measured from edges that start at the vertex. If p ends there, its successor
  // takes its place.
  const KestGeometry::kest_Halfedge& h = at_origin ? p : *p.next;
  if (!ring_holds_edge(ring, h)) return false;
  // theta is the angle from h back to where the front came from. At the origin an x of -0.5 gives
  // 60 degrees. At the far end the angle to p is taken off the sector: 90 degrees less the 30 of x
  // = 0.866 is also 60.
  const double theta =
      at_origin ? clamped_acos(-x) : ring.sector_angle_of_edge(h) - clamped_acos(x);
  const double f = ring.angle_from_edge(h, theta);
  if (f < 0.0) return false;
  // The fan grows by twice the angle by which the front missed the vertex: a = 0.99 adds about
  // 0.28 radians. At a cosine of 1 or more nothing is added, which keeps acos within its range.
  const double g = std::fabs(a) < 1.0 ? 2.0 * std::fabs(std::acos(a)) : 0.0;
  m_state.events().push_vertex(c.id, s, f + kPi, ring.total_angle - 2.0 * kPi + g, path);
  return true;
}

// Returns 1 when a bridge at the vertex ends the front, otherwise 0. cap changes only if the
// vertex is in view and less than 60 degrees off the front's direction.
int CreepageImpl::pass_vertex(const KestGeometry::kest_Vertex& vertex, const CreepageFront& front,
                              const KestGeometry::kest_Halfedge& exit_edge, double exit_cosine,
                              const Vec3& exit_point, double distance, const PathPoint* path,
                              double& cap) {
  const Vec3 to_vertex = vertex.position - front.origin;
  const double d = to_vertex.length();
  if (!(d > 0.0)) return 0;
  const Vec3 u = to_vertex * (1.0 / d);
  const double along = Vec3::dot(u, front.direction);
  const double g = (exit_point - vertex.position).length();
  // A front aimed straight at the vertex needs no test. Otherwise a line is run back from the
  // vertex through the face, and leaving the face before the front's origin means that the vertex
  // is hidden.
  if (!(along >= 0.99999 && along <= 1.00001)) {
    // Tells the frame where on the exit edge the line back starts; -1 stands for a vertex at
    // neither end, and then no half-edge is passed either.
    const double parameter = exit_edge.origin == &vertex         ? 0.0
                             : exit_edge.next->origin == &vertex ? 1.0
                                                                 : -1.0;
    const FaceExit back = m_state.face(front.face->id)
                              .frame()
                              .exit(vertex.position, u * -1.0, parameter < 0.0 ? -1 : exit_edge.id,
                                    parameter, m_state.mesh());
    if (back.kind != 0 || back.distance < d - 0.001) return 0;
  }
  if (!(along > 0.5)) return 0;
  // The cost is that of the straight line to the vertex, not of the way through the exit point.
  const double s = face_distance_factor(m_parameters, front.face->id) * d + distance;
  const Vec3 edge_direction = exit_edge.direction();
  // The handicap is the gap between exit point and vertex projected with the exit cosine: a gap of
  // 2 at cosine 0.5 gives 1.
  continue_past_vertex(vertex, exit_edge, Vec3::dot(edge_direction, u), along,
                       g * std::fabs(exit_cosine), s, path);
  CreepageVertex& v = m_state.vertex(vertex.id);
  // The vertex was seen across the front's own face: the front reaches it over insulation.
  if (!v.adjacent_nets().empty()) {
    const SurfacePoint at = SurfacePoint::at_vertex(m_state.mesh(), vertex.id);
    for (const int net : v.adjacent_nets()) register_arrival(net, s, path, at, nullptr);
  }
  cap = d;
  // At a conductor vertex the front is not ended, so the exit edge is still tested, now with the
  // cap in force.
  if (!v.adjacent_nets().empty()) return 0;
  return concave_vertex_bridges(v, front.face->normal, front.origin, s, path) == 1 ? 1 : 0;
}

// Spreads rays over the angles from x to x + extent, then runs along the ring's edges within that
// window. Settled corners pass no predecessor and so start a new path; a turn continues the path
// it came with.
void CreepageImpl::fan_from_vertex(CreepageVertex& v, const VertexRing& ring, double x,
                                   double extent, const PathPoint* predecessor, double distance) {
  if (!m_state.near_reachable_entity(v.position(), m_parameters.maximum_distance - distance,
                                     m_parameters.creepage_error) ||
      !m_domain->contains_point(v.position())) {
    return;
  }
  const KestGeometry::KestMesh& mesh = m_state.mesh();
  // The anchor keeps the position of v but takes its primitive from the conductor vertex where
  // there is one.
  const int at = v.conductor_vertex() != nullptr ? v.conductor_vertex()->id : v.vertex()->id;
  const PathPoint* centre = m_state.path_points().make_anchor(
      SurfacePoint::with_primitive(v.position(), SurfacePoint::at_vertex(mesh, at).primitive),
      predecessor);
  const int n = m_parameters.fan_ray_count(extent, distance);
  if (n > 1) {
    for (int i = 0; i < n; ++i) {
      // Both borders of the window get a ray: five rays over pi stand pi / 4 apart.
      trace_front(CreepageFront::from_vertex_angle(ring, x + i * extent / (n - 1)), distance,
                  centre);
    }
  } else if (n == 1) {
    // A single ray goes out at x; the spacing above would divide by zero.
    trace_front(CreepageFront::from_vertex_angle(ring, x), distance, centre);
  }
  const double total = ring.total_angle;
  if (total > 0.0 && std::isfinite(total) && std::isfinite(x)) {
    // fmod keeps the sign, so a negative angle is lifted by one total: -0.5 pi becomes 1.5 pi on a
    // flat ring. The search for the first edge needs x within one turn.
    x = std::fmod(x, total);
    if (x < 0.0) x += total;
  }
  const std::size_t m = ring.sectors.size();
  if (m <= 1) return;
  std::size_t j = m - 1;
  for (std::size_t k = 0; k + 1 < m; ++k) {
    // The margin lets an edge up to 0.2 radians behind x still count as ahead. With edges at 0,
    // 1.5 and 3 and x at 1.6, the walk begins with the edge at 1.5.
    if (!(x > ring.sectors[k + 1].start_angle + 0.2)) {
      j = k;
      break;
    }
  }
  std::size_t k = j + 1;
  // After the last sector comes sector 0 again, one full total further on.
  double e = k == m ? total : ring.sectors[k].start_angle;
  if (k == m) k = 0;
  // From here e is the angle from x to the next edge, slightly negative for one inside the margin.
  e -= x;
  // Every sector edge is run along once at most.
  for (std::size_t runs = 0; extent + 0.2 >= e && runs < m; ++runs) {
    const RingSector& sector = ring.sectors[k];
    CreepageEdge& edge = m_state.edge(sector.half_edge->id);
    // A conductor edge is stepped over, but its sector still counts towards the angle.
    if (edge.adjacent_nets().empty())
      advance_along_edge(edge, v.arrival_offset(), centre, distance);
    e += sector.angle;
    k = k + 1 == m ? 0 : k + 1;
  }
}

// Carries out a queued turn. The vertex may have been overtaken since the event was pushed, so the
// arrivals on its edges are compared before the fan is sent.
void CreepageImpl::turn_around_vertex(const VertexPayload& payload) {
  if (m_parameters.maximum_distance <= payload.distance) return;
  CreepageVertex& v = m_state.vertex(payload.vertex);
  const VertexRing ring = v.primary_ring();
  for (const RingSector& s : ring.sectors) {
    const CreepageEdge& edge = m_state.edge(s.half_edge->id);
    if (edge.segments().empty()) continue;
    const EdgeSegment& first = edge.segments().front();
    // The cost of reaching the vertex from the best point of the edge's first segment, with half a
    // creepage_error as allowance. Factor 1, parameter 0.1, length 10, error 0.4 and a best
    // distance of 5 give 6.2; a vertex reached at 6.5 is dropped.
    const double bound =
        m_parameters.halfedge_factor(edge.half_edge()->id) *
            (first.best_parameter() * edge.length() + 0.5 * m_parameters.creepage_error) +
        first.best_distance();
    if (v.arrival_distance() > bound) return;
  }
  // window_end holds the width of the fan, not its last angle. Without a width there are no rays,
  // but the other bodies are still tried.
  if (payload.window_end > 0.001) {
    fan_from_vertex(v, ring, payload.window_start, payload.window_end, payload.path,
                    payload.distance);
  }
  turn_onto_other_bodies(v, ring, payload);
}

// Fans out over the face from the point where a jump landed on the edge. The rays share one path
// point, linked to the path of the jump.
void CreepageImpl::land_on_edge(const CreepageEdge& edge, const Kind3Payload& payload) {
  const double b = Vec3::dot(edge.direction(), payload.direction);
  const double c = std::fabs(b);
  const bool side = payload.flag != 0;
  // The fan opens by the obtuse angle with side set and by the acute one without: a cosine of 0.5
  // gives 120 or 60 degrees. A square landing without side opens the full half turn.
  const double angle = !side && c < 1e-10 ? kPi : clamped_acos(side ? -c : c);
  const int n = m_parameters.fan_ray_count(angle, payload.distance);
  const PathPoint* path = m_state.path_points().make_linked(
      SurfacePoint::on_edge(m_state.mesh(), edge.half_edge()->id, payload.point), payload.path);
  // Decides from which end of the edge the fan opens; a reversed fan starts at pi and counts down.
  const bool reversed = side == (b > -1e-10);
  const double step = (reversed ? -1.0 : 1.0) * angle / (n + 1);
  const double offset = reversed ? kPi : 0.0;
  // The first ray runs along the edge and the last stops one step short of the full angle. With n
  // = 3 and 120 degrees the rays stand at 0, 30, 60 and 90, or reversed at 180, 150, 120 and 90.
  for (int i = 0; i <= n; ++i) {
    trace_front(CreepageFront::from_edge_point(edge, payload.point, std::cos(i * step + offset)),
                payload.distance, path);
  }
}

// Looks for targets across the groove where a path crosses a convex rim and registers an arrival
// for those found. Returns 1 when the expansion asks for the front to end, otherwise 0.
int CreepageImpl::bridge_groove_at_crossing(CreepageEdge& rim, const Vec3& tangent, const Vec3& v,
                                            const Vec3& x, double cosine, double distance,
                                            const PathPoint* path) {
  if (!rim.is_convex()) return 0;
  const KestGeometry::kest_Halfedge& h = *rim.half_edge();
  const KestGeometry::KestMesh& mesh = m_state.mesh();
  // A facet crease of a convex cylinder is no rim.
  if (h.face->surface == h.twin->face->surface) {
    const KestGeometry::BrepSurfaceData* s = sweep_support::surface_of(mesh, *h.face);
    if (s != nullptr && s->type == KestGeometry::Cylinder && s->reversed) return 0;
  }
  if (rim.crossing_is_covered(v, mesh) || !(m_parameters.groove_width >= 1e-20)) return 0;
  std::vector<TargetCandidate> found;
  const SweepContext context{m_state,
                             *m_scene,
                             m_voxel_grid,
                             m_parameters,
                             m_virtual_net_ranges,
                             m_domain,
                             {m_current_entity, m_current_distance},
                             nullptr,
                             m_garbage_collector.get()};
  // With a result of 1 the candidates gathered so far are not registered here.
  if (expand_edge_point(found, context, rim, tangent, v, x, cosine, distance, path) == 1) return 1;
  for (const TargetCandidate& c : found) {
    // The last point is where the jump lands, so a candidate without points has no place to arrive
    // at.
    if (c.points.empty()) continue;
    register_arrival(c.entity, c.distance, path, c.points.back(), nullptr);
  }
  return 0;
}

}  // namespace KestElectrics
