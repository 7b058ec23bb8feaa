// The face sweep's steps over the elements near a front: conductor edges and faces reached
// within the groove width, insulating edges wrapped round or followed, faces jumped onto.

#include <algorithm>
#include <cmath>
#include <limits>
#include <optional>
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
#include "electrics/src/Creepage/Sweep/FaceSweep.h"
#include "electrics/src/Creepage/Sweep/FacingFrame.h"
#include "electrics/src/Creepage/Sweep/SweepSupport.h"
#include "electrics/src/Domains/Domain.h"
#include "electrics/src/Primitives/MeshElementQueries.h"
#include "electrics/src/RayScene/MeshRayScene.h"
#include "foundation/math/Geometry.h"

namespace KestElectrics {

using namespace sweep_support;

namespace {

using KestGeometry::Vec3;

// One over the square root of two. groove_corner_step multiplies the groove width by it for the
// shortest run that yields a corner event: a width of 1.0 gives about 0.707.
constexpr double kHalfSqrt2 = 0.7071067811865476;

// A front near the end of its face that leaves through a concave edge reaches nothing there.
bool ends_at_concave_exit(const SweepContext& context, double reach, double t) {
  // Both limits are absolute, not scaled by the resolution. With a reach of 5.0, a crossing at
  // 4.995 is within 0.011 of the end and is dropped if the exit edge is concave enough, while one
  // at 4.98 is kept.
  return reach - t < 0.011 && context.exit_edge != nullptr && context.exit_edge->convexity() > 0.2;
}

// The length of the part of a that is perpendicular to b, so b must be a unit vector. For two unit
// vectors this is the sine of their angle, below about 0.001, and opposite directions count as
// parallel too.
bool is_parallel(const Vec3& a, const Vec3& b) {
  return (a - b * Vec3::dot(b, a)).length() < 0.00099999999;
}

// Where the front line comes within `radius` of the edge point at length x along the edge.
struct CylinderCrossing {
  // Carries a point on the front's line, which is not necessarily ahead of the origin: parameter
  // is signed, and callers must compare it with zero and with the reach before using on_front.
  Vec3 on_front;  // W
  Vec3 on_edge;   // P
  Vec3 direction;
  double parameter = 0.0;
  bool found = false;
};

// Treats the edge point as the centre of a sphere and takes the first place where the front's line
// enters it. With radius 5, the nearest point of the line at 10 and a miss distance of 3, the
// crossing is at 10 - 4 = 6.
CylinderCrossing cylinder_crossing(const CreepageEdge& edge, const CreepageFront& front,
                                   double radius, double x) {
  CylinderCrossing c;
  const Vec3 p = edge.point_at_distance(x);
  const double f = Vec3::dot(p - front.origin, front.direction);
  const Vec3 foot = front.origin + front.direction * f;
  const double g = (foot - p).length();
  // The 2e-5 slack lets a line that just grazes the sphere count. The next line then cuts the miss
  // distance down to the radius, so the root becomes zero and the crossing falls on the foot
  // itself.
  if (g > radius + 2e-5) return c;
  const double gg = std::min(g, radius);
  c.parameter = f - std::sqrt(std::max(0.0, radius * radius - gg * gg));
  c.on_front = front.origin + front.direction * c.parameter;
  c.on_edge = p;
  c.direction = p - c.on_front;
  // The negated comparison rejects a zero length and also a NaN, which a plain "<= 0" test would
  // let through.
  if (!(c.direction.normalize_safe() > 0.0)) return c;
  c.found = true;
  return c;
}

// Holds references to the caller's context, front and reach, so it must stay a local of the sweep
// that builds it.
struct StepInputs {
  const SweepContext& context;
  const CreepageFront& front;
  const SweepReach& reach;
  std::uint32_t own;  // factor class of the front's face
  Classes classes;
};

// The arrival at `at` of net `entity`: straight from the front's reach when the crossing
// lies on it, else over the front point first.
void push_arrival(std::vector<TargetCandidate>& out, const StepInputs& in,
                  const CylinderCrossing& c, int entity, double piece, double run,
                  const SurfacePoint& at) {
  // A crossing this close to the origin adds no path point, since it would coincide with the
  // front's last one. The run is then left out of the distance as well, as it is practically zero.
  if (c.parameter < 1e-10) {
    out.push_back({entity, in.reach.current + piece, 0.0, {at}});
  } else {
    const KestGeometry::KestMesh& mesh = in.context.state.mesh();
    out.push_back({entity,
                   in.reach.current + run + piece,
                   0.0,
                   {SurfacePoint::on_face(mesh, in.front.face->id, c.on_front), at}});
  }
}

// A conductor edge crossed within the groove width; false when dominated.
bool entity_edge_step(std::vector<TargetCandidate>& out, const StepInputs& in,
                      const CreepageEdge& edge, const CylinderCrossing& c) {
  const SweepContext& context = in.context;
  const KestGeometry::kest_Halfedge& h = *edge.half_edge();
  const double margin = h.face->surface == h.twin->face->surface ? -0.15 : -0.1;
  // True from here on means "go on with the next edge", whether or not a candidate was added.
  // False is kept for a dominated front and makes the whole sweep stop.
  if (!edge_crossing_is_square(edge, c.direction, margin)) return true;
  if (c.parameter > in.reach.reach || ends_at_concave_exit(context, in.reach.reach, c.parameter)) {
    return true;
  }
  if (ray_leaves_past_face(context.scene, in.front.face->id, c.on_edge, c.direction)) return true;
  if (inside_body(context, c.on_front, c.on_edge)) return true;
  const CreepageParameters& p = context.parameters;
  // The jump is charged as exactly one groove width, not as the measured distance between the two
  // points, which may exceed it by the 1e-5 search slack. The run over the face is scaled
  // separately with the face's own class.
  const double piece = scaled(p, p.groove_width, in.own, in.classes.halfedge(h.id));
  const double run = scaled(p, c.parameter, in.own);
  const KestGeometry::KestMesh& mesh = context.state.mesh();
  for (const int entity : edge.adjacent_nets()) {
    // Verdict 2 ends the work on this edge without an arrival for this net, though arrivals
    // already pushed for earlier nets stay in the list. Verdict 1 means dominated, and the caller
    // then gives up the front.
    const int verdict =
        context.state.classify_arrival(entity, piece, in.reach.current + run, context.offset);
    if (verdict == 2) return true;
    if (verdict == 1) return false;
    const SurfacePoint at = SurfacePoint::on_edge(mesh, h.id, c.on_edge);
    push_arrival(out, in, c, entity, piece, run, at);
  }
  return true;
}

// An end vertex of a conductor edge crossed within the groove width; false when dominated.
bool entity_vertex_step(std::vector<TargetCandidate>& out, const StepInputs& in,
                        const KestGeometry::kest_Vertex& vertex, const CylinderCrossing& c) {
  const SweepContext& context = in.context;
  CreepageVertex& v = context.state.vertex(vertex.id);
  // Vertices that touch no conductor, or fail the cone test, are passed over without a verdict, so
  // they can't make the front dominated.
  if (!v.touches_conductor() || !v.is_free_cone_apex()) return true;
  const CreepageParameters& p = context.parameters;
  const double piece = scaled(p, p.groove_width, in.own, in.classes.vertex(vertex.id));
  const double run = scaled(p, c.parameter, in.own);
  const KestGeometry::KestMesh& mesh = context.state.mesh();
  const std::vector<int> nets = v.adjacent_nets();
  for (const int entity : nets) {
    const int verdict =
        context.state.classify_arrival(entity, piece, in.reach.current + run, context.offset);
    if (verdict == 2) return true;
    // These tests don't depend on the net, so one failure ends the loop. They stand before the
    // check for verdict 1 because a jump that is geometrically impossible must not declare the
    // front dominated.
    if (!v.direction_in_free_sectors(c.direction) || c.parameter > in.reach.reach ||
        ends_at_concave_exit(context, in.reach.reach, c.parameter) ||
        ray_leaves_past_face(context.scene, in.front.face->id, c.on_edge, c.direction) ||
        inside_body(context, c.on_front, c.on_edge)) {
      return true;
    }
    if (verdict == 1) return false;
    const SurfacePoint at = SurfacePoint::at_vertex(mesh, vertex.id);
    push_arrival(out, in, c, entity, piece, run, at);
  }
  return true;
}

}  // namespace

// Returns pointers to the records held by the state and owns nothing. An edge passes only if it is
// convex, near enough, not on the front's curved surface and not excluded by the face.
std::vector<CreepageEdge*> collect_convex_edges(CreepageState& state, CreepageFace& face,
                                                const std::vector<std::int32_t>& edges,
                                                const Vec3& origin, double range) {
  std::vector<CreepageEdge*> out;
  const KestGeometry::kest_Face& own = *face.face();
  for (const std::int32_t id : edges) {
    CreepageEdge& e = state.edge(id);
    if (!e.is_convex()) continue;
    KestMath::BoundingBox box;
    box.extend(e.start());
    box.extend(e.end_point());
    // Tests each axis separately against the box of the two end points grown by the range. This is
    // a coarse filter: near a box corner it admits edges farther away than the range, so the
    // callers still measure the real distance.
    if (origin.x < box.xmin - range || origin.x > box.xmax + range || origin.y < box.ymin - range ||
        origin.y > box.ymax + range || origin.z < box.zmin - range || origin.z > box.zmax + range) {
      continue;
    }
    const KestGeometry::kest_Halfedge& h = *e.half_edge();
    // Applies to curved faces alone. For a plane, edges that bound the front's own surface stay in
    // the list unless the face excludes them below.
    if (own.type > KestGeometry::Plane &&
        (h.face->surface == own.surface || h.twin->face->surface == own.surface)) {
      continue;
    }
    if (face.excludes_edge(e)) continue;
    out.push_back(&e);
  }
  std::stable_sort(out.begin(), out.end(), [](const CreepageEdge* a, const CreepageEdge* b) {
    return a->length() > b->length();
  });
  return out;
}

std::vector<CreepageFace*> collect_faces(CreepageState& state, CreepageFace& face,
                                         const std::vector<std::int32_t>& faces, double groove) {
  std::vector<CreepageFace*> out;
  const KestMath::BoundingBox own_box = face.bounding_box();
  for (const std::int32_t id : faces) {
    CreepageFace& f = state.face(id);
    if (&f == &face) continue;
    // Compares the two bounding boxes, not the faces, so a face may pass here and still be out of
    // reach. The callers' approach functions settle the exact distance.
    if (f.bounding_box().distance(own_box) > groove) continue;
    if (face.excludes_face(f)) continue;
    if (state.same_surface(*f.face(), *face.face())) continue;
    out.push_back(&f);
  }
  // The order decides results: callers often close a whole surface after its first tried face, so
  // the largest face gets that turn. The stable sort keeps the outcome repeatable for equal areas.
  std::stable_sort(out.begin(), out.end(), [](const CreepageFace* a, const CreepageFace* b) {
    return a->box_area() > b->box_area();
  });
  return out;
}

bool sweep_entity_edges(std::vector<TargetCandidate>& out, const SweepContext& context,
                        const CreepageFront& front, const std::vector<std::int32_t>& edges,
                        const SweepReach& reach) {
  // With no face or no edges nothing is found, and true says that the front is not dominated.
  if (front.face == nullptr || edges.empty()) return true;
  CreepageState& state = context.state;
  CreepageFace& face = state.face(front.face->id);
  const Vec3& n = face.normal();
  const CreepageParameters& p = context.parameters;
  const double w = p.groove_width;
  const double half_resolution = 0.5 * p.creepage_error;
  const Classes classes{p.factor_classes};
  const StepInputs in{context, front, reach, classes.face(front.face->id), classes};
  for (CreepageEdge* edge :
       collect_convex_edges(state, face, edges, front.origin, reach.remaining)) {
    const Vec3 q = edge->direction();
    // An edge within about 2.6 degrees of the face normal stands upright on the face and is left
    // out of this search.
    if (std::fabs(Vec3::dot(n, q)) > 0.999) continue;
    // Finds where the front's line meets the cylinder of groove-width radius around the edge's
    // endless line. Projecting that point on the edge gives the position to which the jump is
    // tried, and this may lie outside the edge.
    const std::optional<Vec3> k = KestMath::line_cylinder_intersection(
        front.origin, front.direction, edge->start(), q, w + 1e-5);
    if (!k) continue;
    const double along = Vec3::dot(*k - edge->start(), q);
    const double length = edge->length();
    const KestGeometry::kest_Halfedge& h = *edge->half_edge();
    // The end window is five times creepage_error. With 0.1 and an edge of length 20, a position
    // of 0.3 picks the start vertex and 19.7 the far one. Positions beyond the ends pick a vertex
    // too, however far off they are; cylinder_crossing then rejects a vertex out of range. On a
    // very short edge the start wins.
    const KestGeometry::kest_Vertex* vertex = along < 10.0 * half_resolution ? h.origin
                                              : along > length - 10.0 * half_resolution
                                                  ? h.next->origin
                                                  : nullptr;
    // The jump must rise from the face, end inside the domain and begin ahead of the origin within
    // the reach. A crossing at or behind the origin is dropped, so a front that starts inside the
    // groove width of this point gets no candidate from it.
    const auto usable = [&](const CylinderCrossing& c) {
      return c.found && Vec3::dot(c.direction, n) > 0.0 && inside_domain(context, c.on_edge) &&
             c.parameter > 0.0 && c.parameter <= reach.reach;
    };
    // The vertex is tried before the edge, and both may yield a candidate, because near an end the
    // vertex and the edge interior can each be reached.
    if (vertex != nullptr) {
      const CylinderCrossing c =
          cylinder_crossing(*edge, front, w + 1e-5, vertex == h.origin ? 0.0 : length);
      if (usable(c) && !entity_vertex_step(out, in, *vertex, c)) return false;
    }
    if (along > 0.0 && along < length) {
      const CylinderCrossing c = cylinder_crossing(*edge, front, w + 1e-5, along);
      if (usable(c) && !entity_edge_step(out, in, *edge, c)) return false;
    }
  }
  return true;
}

namespace {

// Q on the front's line (within reach) from which a jump of the groove width meets the round
// surface of centre C and radius r in the sweep plane.
FaceApproach round_approach(const Vec3& centre, double radius, const CreepageFront& front,
                            const Vec3& n, double w, double reach) {
  FaceApproach a;
  const double m = Vec3::dot(centre - front.origin, n);
  // The centre must lie above the face plane and the lowest point of the circle no higher than the
  // groove width, with 1e-5 of slack.
  if (m < 1e-10 || m - radius > w + 1e-5) return a;
  const Vec3 foot = centre - n * m;
  // Pythagoras gives how far before the foot of the centre the jump starts. With radius 3, groove
  // width 2 and centre height 4, it is the root of 25 - 16, so 3. The clamp in the next use covers
  // a height just above radius + w.
  const double kk = (radius + w) * (radius + w) - m * m;
  const Vec3 g = foot - front.direction * std::sqrt(std::max(0.0, kk));
  // A start up to 0.001 behind the origin is accepted as rounding; anything farther back would
  // need the front to run backwards.
  if (Vec3::dot(g - front.origin, front.direction) < -0.00099999999 ||
      (g - front.origin).length() > reach) {
    return a;
  }
  Vec3 e = centre - g;
  if (!(e.normalize_safe() > 0.0)) return a;
  a.on_face = g;
  a.direction = e;
  a.on_target = g + e * w;
  a.length = (g - front.origin).length();
  a.found = true;
  return a;
}

// A cylinder standing on the front's face, reached from Q ahead of the front.
FaceApproach cylinder_side_approach(const KestGeometry::BrepSurfaceData& cylinder,
                                    const CreepageFront& front, const Vec3& n, double w,
                                    double reach) {
  FaceApproach a;
  const Vec3& n0 = front.face->normal;
  const double k = std::fabs(Vec3::dot(n0, cylinder.axis));
  // For an exactly upright cylinder the jump would lie in the face plane itself. Together with the
  // caller's 0.99 limit this leaves leans between about 2.6 and 8 degrees.
  if (k > 0.999) return a;
  const std::optional<Vec3> i =
      KestMath::line_plane_intersection(cylinder.origin, cylinder.axis, front.origin, n0);
  if (!i) return a;
  Vec3 v = *i - front.origin;
  // The axis point must lie within about 26 degrees of the front's direction. The start is
  // measured back along v, the line to the axis point, and so may lie slightly beside the front's
  // own line.
  if (!(v.normalize_safe() > 0.0) || Vec3::dot(v, front.direction) < 0.9) return a;
  // Dividing by the cosine of the lean stretches the distance for the slanted cut of the cylinder.
  // With w 2, radius 3 and k 0.995 the start lies about 5.025 before the axis point.
  const Vec3 g = *i - v * ((w + cylinder.radius) / k);
  if (Vec3::dot(g - front.origin, front.direction) < 0.0 || (g - front.origin).length() > reach) {
    return a;
  }
  const Vec3 axis = cylinder.axis.normalized();
  const Vec3 foot = cylinder.origin + axis * Vec3::dot(g - cylinder.origin, axis);
  Vec3 e = foot - g;
  if (Vec3::dot(e, e) < 1e-20) {
    e = Vec3(0, 0, 0);
  } else {
    e.normalize();
  }
  // A jump that points down into the face means the cylinder leans away from the front, so there
  // is nothing to cross on this side.
  if (Vec3::dot(e, n) < 0.0) return a;
  a.on_face = g;
  a.direction = e;
  a.on_target = g + e * w;
  a.length = (g - front.origin).length();
  a.found = true;
  return a;
}

// 0 nothing, 1 candidate pushed, 2 dominated.
int entity_face_candidate(std::vector<TargetCandidate>& out, const StepInputs& in, int entity,
                          int surface, int face, const FaceApproach& a) {
  const SweepContext& context = in.context;
  const CreepageParameters& p = context.parameters;
  const double w = p.groove_width;
  const double run = scaled(p, a.length, in.own);
  // The verdict is needed before the ray tells which face is hit, so this length uses the front
  // face's class alone. The candidate pushed below is scaled again with the class of the face
  // really hit.
  const double piece = scaled(p, w, in.own);
  const int verdict =
      context.state.classify_arrival(entity, piece, in.reach.current + run, context.offset);
  if (verdict == 2) return 0;
  const double gap = (a.on_target - a.on_face).length();
  if (!inside_domain(context, a.on_target) || gap > w + 1e-5) return 0;
  const KestGeometry::KestMesh& mesh = context.state.mesh();
  const int hit = first_hit(context.scene, a.on_face, a.direction, gap);
  if (hit < 0) return 0;
  const KestGeometry::kest_Face& reached = mesh.m_faces[static_cast<std::size_t>(hit)];
  // The first thing hit must be the target. Another element in between, even one of the same net,
  // ends the attempt.
  if (face >= 0 ? hit != face : reached.surface != surface) return 0;
  if (inside_body(context, a.on_face, a.on_target)) return 0;
  // Domination is reported this late on purpose: a return to a source counts only once the jump
  // has proved possible.
  if (verdict == 1) return 2;
  out.push_back({entity,
                 in.reach.current + run + scaled(p, w, in.own, in.classes.face(hit)),
                 0.0,
                 {SurfacePoint::on_face(mesh, in.front.face->id, a.on_face),
                  SurfacePoint::on_face(mesh, hit, a.on_target)}});
  return 1;
}

}  // namespace

bool sweep_entity_faces(std::vector<TargetCandidate>& out, const SweepContext& context,
                        const CreepageFront& front, const std::vector<std::int32_t>& faces,
                        const SweepReach& reach) {
  if (front.face == nullptr || faces.empty()) return true;
  CreepageState& state = context.state;
  const KestGeometry::KestMesh& mesh = state.mesh();
  CreepageFace& own = state.face(front.face->id);
  const Vec3& n = own.normal();
  // The normal of the sweep plane, which holds the front's direction and the face normal. The
  // tests below use it to see whether a target lies across the way or can be handled inside that
  // plane.
  const Vec3 lateral = Vec3::cross(front.direction, n).normalized();
  const CreepageParameters& p = context.parameters;
  const double w = p.groove_width;
  const double resolution = p.creepage_error;
  const Classes classes{p.factor_classes};
  const StepInputs in{context, front, reach, classes.face(front.face->id), classes};
  // Surfaces already settled. A surface is often split into several faces, and this keeps one
  // plane, cylinder or sphere from being tried once per face.
  std::set<int> handled;
  for (CreepageFace* record : collect_faces(state, own, faces, w)) {
    const KestGeometry::kest_Face& f = *record->face();
    if (handled.count(f.surface) != 0 || f.surface == front.face->surface) continue;
    const int entity = f.net_index();
    const KestGeometry::BrepSurfaceData* s = surface_of(mesh, f);
    // The surface to close after this face, with -1 to keep it open. Planes, cylinders and spheres
    // are computed from surface data that all their faces share, so one try is enough; other
    // curved faces are judged by their own centroid and normal, so a failure says nothing about
    // their neighbours.
    int mark = f.surface;
    if (f.type == KestGeometry::Cylinder) {
      if (s == nullptr || !s->reversed) {
        handled.insert(mark);
        continue;
      }
      FaceApproach a;
      // An axis within about 18 degrees of the lateral direction lies across the way. Its crossing
      // with the sweep plane serves as the circle's centre; the slant that remains is ignored.
      if (std::fabs(Vec3::dot(lateral, s->axis)) > 0.95) {
        const std::optional<Vec3> i =
            KestMath::line_plane_intersection(s->origin, s->axis, front.origin, lateral);
        if (i) a = round_approach(*i, s->radius, front, n, w, reach.reach);
      } else if (std::fabs(Vec3::dot(s->axis, front.face->normal)) > 0.99 &&
                 Vec3::dot(s->origin - front.origin, lateral) <= resolution) {
        a = cylinder_side_approach(*s, front, n, w, reach.reach);
      }
      if (a.found && entity_face_candidate(out, in, entity, f.surface, -1, a) == 2) return false;
    } else if (f.type == KestGeometry::Sphere) {
      if (s != nullptr && s->reversed &&
          Vec3::dot(s->origin - front.origin, lateral) <= resolution) {
        const FaceApproach a = round_approach(s->origin, s->radius, front, n, w, reach.reach);
        if (a.found && entity_face_candidate(out, in, entity, f.surface, -1, a) == 2) return false;
      }
    } else {
      const Vec3& nf = record->normal();
      // plane_approach works within the sweep plane, so the target's normal must lie in it to
      // within 0.01.
      if (std::fabs(Vec3::dot(lateral, nf)) <= 0.01) {
        const FaceApproach a = plane_approach(record->centroid(), nf, front, w, reach.reach);
        if (a.found) {
          const bool plane = f.type == KestGeometry::Plane;
          // A plane may be met on any face of its surface, since the whole plane was used for the
          // approach. Any other type must be hit on this very face, because its centroid and
          // normal stand in for it alone.
          const int r =
              entity_face_candidate(out, in, entity, plane ? f.surface : -1, plane ? -1 : f.id, a);
          if (r == 2) return false;
          if (!plane && r != 1) mark = -1;
        } else if (f.type != KestGeometry::Plane) {
          mark = -1;
        }
      } else if (f.type != KestGeometry::Plane) {
        mark = -1;
      }
    }
    if (mark >= 0) handled.insert(mark);
  }
  return true;
}

// Takes the tangent as the plane normal crossed with the direction between p and the cylinder's
// axis, which follows the curved seam where the edge itself is a straight chord. Normal (0,0,1)
// and radial (1,0,0) give (0,1,0). Where this doesn't apply, the chord's direction is returned.
Vec3 seam_corrected_direction(const CreepageEdge& edge, const Vec3& p,
                              const KestGeometry::KestMesh& mesh) {
  const KestGeometry::kest_Halfedge& h = *edge.half_edge();
  const KestGeometry::kest_Face* plane = h.face;
  const KestGeometry::kest_Face* round = h.twin->face;
  if (plane->type != KestGeometry::Plane) std::swap(plane, round);
  if (plane->type != KestGeometry::Plane || round->type != KestGeometry::Cylinder) {
    return edge.direction();
  }
  const KestGeometry::BrepSurfaceData* cylinder = surface_of(mesh, *round);
  if (cylinder == nullptr) return edge.direction();
  const Vec3 axis = cylinder->axis.normalized();
  // An axis nearly parallel to the plane means the cylinder lies along it, and the seam is then
  // close to a straight line.
  if (std::fabs(Vec3::dot(axis, plane->normal)) < 0.1) return edge.direction();
  const Vec3 radial = KestMath::DirectionToLine(p, cylinder->origin, axis, true);
  Vec3 t = Vec3::cross(plane->normal, radial);
  if (!(t.normalize_safe() > 0.0)) return edge.direction();
  // Turned to agree with the edge's own direction, since edge_wrap_step gives its cosine to the
  // edge's half-edge and the negative to the twin.
  return Vec3::dot(t, edge.direction()) < 0.0 ? t * -1.0 : t;
}

namespace {

// A jump from G on the front's face to C on an edge.
struct EdgeJump {
  Vec3 on_face;  // G
  Vec3 on_edge;  // C
  Vec3 direction;
  double length = 0.0;  // |G - O|
  bool found = false;
};

// Like the input bundle for conductor edges, this refers to the caller's objects and must not
// outlive the sweep that fills it.
struct EdgeStepInputs {
  const SweepContext& context;
  const CreepageFront& front;
  const SweepReach& reach;
  const PathPoint* tail;
  std::uint32_t own;
  Classes classes;
  Vec3 normal;
};

// Expects c in the sweep plane, where the jump is the long side of a right triangle. With groove
// width 5 and height 4, the start lies 3 before the foot of c. Points level with or below the
// face, or higher than the width, give no jump.
EdgeJump edge_approach(const EdgeStepInputs& in, const Vec3& c) {
  EdgeJump j;
  const double w = in.context.parameters.groove_width;
  const Vec3& o = in.front.origin;
  const double l = Vec3::dot(c - o, in.normal);
  if (l < 1e-10 || l > w + 1e-5) return j;
  const Vec3 foot = c - in.normal * l;
  const double k = l > w - 1e-10 ? 0.0 : std::sqrt(w * w - l * l);
  const Vec3 g = foot - in.front.direction * k;
  if (Vec3::dot(g - o, in.front.direction) < -0.00099999999 || (g - o).length() > in.reach.reach) {
    return j;
  }
  j.direction = c - g;
  if (!(j.direction.normalize_safe() > 0.0)) return j;
  j.on_face = g;
  j.on_edge = c;
  j.length = (g - o).length();
  j.found = true;
  return j;
}

void saddle_vertex_step(const EdgeStepInputs& in, CreepageVertex& vertex, const EdgeJump& j,
                        double extra) {
  // The limit is a full turn of 2 pi. Around a vertex with less surface angle than that no front
  // is started here.
  if (vertex.total_angle() < 6.293185307179586) return;
  const CreepageParameters& p = in.context.parameters;
  Vec3 r = vertex.position() - j.on_face;
  const double e = r.normalize_safe();
  // The vertex may lie slightly farther from the jump's start than the edge point did. A quarter
  // of the resolution is allowed: width 1.0 and creepage_error 0.1 accept up to 1.025.
  if (!(e > 0.0) || !(e < p.creepage_error / 4.0 + p.groove_width)) return;
  if (ray_leaves_past_face(in.context.scene, in.front.face->id, j.on_edge, r)) return;
  // Unlike the jump onto the edge, this one is charged by its measured length, since the vertex is
  // not exactly a groove width away.
  const double d = scaled(p, e, in.own, in.classes.vertex(vertex.vertex()->id)) +
                   scaled(p, j.length, in.own) + in.reach.current;
  CreepageState& state = in.context.state;
  const PathPoint* at = state.path_points().make_linked(
      SurfacePoint::on_face(state.mesh(), in.front.face->id, j.on_face), in.tail);
  state.events().offer_vertex_arrival(j.on_face, vertex, r * -1.0, extra, d, at);
}

// Lands on the edge and offers up to two fronts, one for each adjoining face, then looks at nearby
// end vertices. Saddle vertices are reached only through here, so they need a landing that passed
// the tests above them.
void edge_wrap_step(const EdgeStepInputs& in, CreepageEdge& edge, const EdgeJump& j) {
  const SweepContext& context = in.context;
  CreepageState& state = context.state;
  const KestGeometry::KestMesh& mesh = state.mesh();
  const CreepageParameters& p = context.parameters;
  const Vec3 k = seam_corrected_direction(edge, j.on_edge, mesh);
  if (!state.edge_passes_direction(edge, j.direction)) return;
  if (j.length > in.reach.reach || ends_at_concave_exit(context, in.reach.reach, j.length) ||
      is_parallel(k, in.normal) ||
      ray_leaves_past_face(context.scene, in.front.face->id, j.on_edge, j.direction)) {
    return;
  }
  if (inside_body(context, j.on_face, j.on_edge)) return;
  const KestGeometry::kest_Halfedge& h = *edge.half_edge();
  // The cost is the run to the jump plus one full groove width, not the measured gap.
  const double d = scaled(p, j.length, in.own) + in.reach.current +
                   scaled(p, p.groove_width, in.own, in.classes.halfedge(h.id));
  const auto [own_inward, twin_inward] = edge.inward_normals();
  // The angle between the edge and the incoming jump is kept for the front that goes on. The clamp
  // keeps rounding from pushing the cosine outside [-1, 1].
  const double cosine = std::clamp(Vec3::dot(k, j.direction), -1.0, 1.0);
  // The path point is made on demand, so a landing from which neither face can be entered adds
  // nothing to the stored paths.
  const auto start = [&]() {
    return state.path_points().make_linked(
        SurfacePoint::on_face(mesh, in.front.face->id, j.on_face), in.tail);
  };
  // A front goes on over a face only if the jump has a part pointing into it from the edge. A jump
  // that strikes the face straight along its normal gives no usable direction on it and is left
  // out.
  if (Vec3::dot(own_inward, j.direction) > 0.0 && !is_parallel(j.direction, h.face->normal)) {
    state.offer_front_arrival(CreepageFront::from_edge_point(edge, j.on_edge, cosine), d, start(),
                              p, context.collector);
  }
  if (Vec3::dot(twin_inward, j.direction) > 0.0 &&
      !is_parallel(j.direction, h.twin->face->normal)) {
    const KestGeometry::kest_Halfedge& t = *h.twin;
    // The twin half-edge runs the other way, hence the negated cosine for the same spatial
    // direction.
    state.offer_front_arrival(
        CreepageFront::from_half_edge_point(t, edge.length(), j.on_edge, -cosine), d, start(), p,
        context.collector);
  }
  for (const KestGeometry::kest_Vertex* end : {h.origin, h.next->origin}) {
    const double gap = (end->position - j.on_edge).length();
    CreepageVertex& v = state.vertex(end->id);
    // Landings within twice the resolution of an end also try that vertex. Vertices on a conductor
    // are left to the search for entity edges, where reaching them is an arrival.
    if (gap < 2.0 * p.creepage_error && !v.touches_conductor()) saddle_vertex_step(in, v, j, gap);
  }
}

// Here the edge lies in the sweep plane, so the sweep plane has no single crossing with it. The
// edge is sampled once per segment instead, and for each sample the place on the front's line one
// groove width before it is solved directly.
void parallel_edge_step(const EdgeStepInputs& in, CreepageEdge& edge) {
  const CreepageParameters& p = in.context.parameters;
  const double w = p.groove_width;
  const Vec3& o = in.front.origin;
  const Vec3& d = in.front.direction;
  const Vec3 a = edge.start();
  const Vec3 q = edge.direction();
  const int ns = std::max(1, edge.segment_count());
  const double step = edge.length() / ns;
  const Vec3 d0 = a - o;
  const double v = Vec3::dot(q, d);
  const double m0 = Vec3::dot(d, d0);
  // Despite its name this is the scaled length of the jump, added to each sample's distance, not a
  // multiplier.
  const double factor = scaled(p, w, in.own, in.classes.halfedge(edge.half_edge()->id));
  // A length of 10 in 5 segments is sampled at 0, 2, 4, 6 and 8.
  for (int i = 0; i < ns; ++i) {
    const double b = i * step;
    // The squared distance from the sample to the front's line, from expanding |d0 + q b|^2 - (m0
    // + v b)^2. For an edge parallel to the front at height 3 it is 9 at all samples; width 5 then
    // leaves 16, and the jump starts 4 before the foot.
    const double squared =
        (1.0 - v * v) * b * b + 2.0 * (Vec3::dot(q, d0) - v * m0) * b + Vec3::dot(d0, d0) - m0 * m0;
    const double c = w * w - squared;
    // A slightly negative value is taken as a touch, with a root of zero. Anything lower means the
    // sample is out of the groove width.
    if (c < -1e-7) continue;
    const double t = b * v + m0 - (c < 1e-7 ? 0.0 : std::sqrt(c));
    if (t < 0.0 || t > in.reach.reach) continue;
    EdgeJump j;
    j.on_face = o + d * t;
    j.on_edge = a + q * b;
    j.direction = j.on_edge - j.on_face;
    if (!(j.direction.normalize_safe() > 0.0)) continue;
    j.length = t;
    j.found = true;
    if (!inside_domain(in.context, j.on_edge)) continue;
    const double offered = scaled(p, t, in.own) + in.reach.current + factor;
    const double stored = edge.best_distance_at(b / edge.length());
    // Goes on if the new distance beats the one stored for this spot, or if the stored value is
    // NaN. It spares the ray casts of edge_wrap_step for samples that can't improve the edge.
    if (!(stored > offered) && !std::isnan(stored)) continue;
    edge_wrap_step(in, edge, j);
  }
}

// Handles an edge standing upright on the face. It finds the foot of the edge in the face plane
// and, if the front passes close to it, queues an event for later handling instead of starting a
// front at once.
void groove_corner_step(const EdgeStepInputs& in, CreepageEdge& edge) {
  if (edge.has_adjacent_nets() || !(edge.convexity() < -0.1)) return;
  const SweepContext& context = in.context;
  const CreepageParameters& p = context.parameters;
  const Vec3& o = in.front.origin;
  const Vec3& d = in.front.direction;
  const Vec3 q = edge.direction();
  const double qn = Vec3::dot(q, in.normal);
  if (std::fabs(qn) < 1e-10) return;
  // Solves for the position along the edge's line at which it meets the face plane. With qn 1 and
  // the edge starting 2 below the plane, f is 2.
  const double f = Vec3::dot(o - edge.start(), in.normal) / qn;
  const Vec3 s = edge.start() + q * f;
  const Vec3 off_line = (s - o) - d * Vec3::dot(s - o, d);
  const double a = off_line.length();
  const double resolution = p.creepage_error;
  // The front may miss the foot by up to twice the resolution. The miss distance goes with the
  // event.
  if (a > 2.0 * resolution) return;
  Vec3 r = s - o;
  const double e = r.normalize_safe();
  if (!(e > 0.0)) return;
  // Stays at the largest double when the front has no half-edge, so the distance test below then
  // passes.
  double g = std::numeric_limits<double>::max();
  if (in.front.halfedge >= 0) {
    const KestGeometry::kest_Halfedge& own =
        context.state.mesh().m_halfedges[static_cast<std::size_t>(in.front.halfedge)];
    const Vec3 u = own.direction();
    const Vec3 rel = s - own.origin->position;
    // Distance from the foot to the line of the half-edge the front came from. A foot on that line
    // is refused below, since the front would merely be running along its own starting edge.
    g = (rel - u * Vec3::dot(rel, u)).length();
  }
  if (!(g > 1e-5) || !(Vec3::dot(r, d) > 0.5)) return;
  // The foot must be farther than this from the origin, so the front has room for the run before
  // the corner.
  const double l = p.groove_width * kHalfSqrt2;
  const double run = scaled(p, e, in.own) + in.reach.current;
  if (!(e > l) || !(p.maximum_distance > run)) return;
  if (!(e < in.reach.remaining) || !context.state.edge_passes_direction(edge, r)) return;
  // The key joins the edge, the root of the path and the side from which the edge rises, so the
  // same corner reached from different roots gets different keys.
  const EventKey key{
      edge.half_edge()->id,
      static_cast<std::int32_t>(in.tail != nullptr ? in.tail->root_primitive() : kInvalidPrimitive),
      0xFFFFFFFFu, static_cast<std::uint8_t>(qn > 0.0 ? 1 : 0)};
  // The queued front is turned to aim straight at the foot, because the original direction may
  // miss it slightly. The distance covers the run up to the foot alone.
  context.state.events().push_kind5(key, run, a, CreepageFront::with_direction(in.front, r), f, s,
                                    in.tail);
}

}  // namespace

void sweep_edges(const SweepContext& context, const CreepageFront& front,
                 const std::vector<std::int32_t>& edges, const PathPoint* path_tail,
                 const SweepReach& reach) {
  if (front.face == nullptr || edges.empty()) return;
  CreepageState& state = context.state;
  CreepageFace& face = state.face(front.face->id);
  const CreepageParameters& p = context.parameters;
  const Classes classes{p.factor_classes};
  const EdgeStepInputs in{context, front,        reach, path_tail, classes.face(front.face->id),
                          classes, face.normal()};
  const Vec3& n = in.normal;
  const Vec3& o = front.origin;
  const Vec3 lateral = Vec3::cross(front.direction, n).normalized();
  const double w = p.groove_width;
  const double resolution = p.creepage_error;
  for (CreepageEdge* edge : collect_convex_edges(state, face, edges, o, reach.remaining)) {
    const Vec3 a = edge->start();
    const Vec3 q = edge->direction();
    // Upright edges are split off first: they run along the face normal, so the sweep plane can't
    // cut them in one useful point.
    if (std::fabs(Vec3::dot(q, n)) > 0.999) {
      groove_corner_step(in, *edge);
      continue;
    }
    const double across = Vec3::dot(q, lateral);
    // Within about 1.1 degrees of the sweep plane the division by this value further down would be
    // unstable, so such edges are sampled instead.
    if (std::fabs(across) < 0.02) {
      if (std::fabs(Vec3::dot(a - o, lateral)) > 2.0 * resolution) continue;
      // The end nearer to the face plane. If even that end is above the groove width, no part of
      // the edge can be reached.
      const Vec3 lead = Vec3::dot(q, n) >= 0.0 ? a : edge->end_point();
      if (Vec3::dot(lead - o, n) > w) continue;
      parallel_edge_step(in, *edge);
      continue;
    }
    // Where the edge passes through the sweep plane. If its start is 3 to one side and it moves
    // 0.6 sideways per unit length, the crossing is at 5. A value outside the edge means the front
    // runs past it.
    const double u = Vec3::dot(o - a, lateral) / across;
    if (u < 0.0 || u > edge->length()) continue;
    const Vec3 c = a + q * u;
    // The straight line to the crossing is tested against the maximum before any ray is cast.
    if (reach.current > p.maximum_distance - (c - o).length()) continue;
    const EdgeJump j = edge_approach(in, c);
    if (j.found && inside_domain(context, c)) edge_wrap_step(in, *edge, j);
  }
}

namespace {

struct FaceStepInputs {
  const SweepContext& context;
  const CreepageFront& front;
  const SweepReach& reach;
  const PathPoint* tail;
  std::uint32_t own;
  Classes classes;
};

// Curved faces the sweep may jump onto.
bool jumpable(const KestGeometry::KestMesh& mesh, const KestGeometry::kest_Face& f,
              const CreepageFront& front) {
  if (f.type <= KestGeometry::Plane) return true;
  // No jump is made between two faces that are both spheres or of a later type in the enumeration.
  if (f.type >= KestGeometry::Sphere && front.face->type >= KestGeometry::Sphere) return false;
  const KestGeometry::BrepSurfaceData* s = surface_of(mesh, f);
  if (s == nullptr) return false;
  // A cylinder that isn't reversed is accepted if its axis is within about 37 degrees of the face
  // normal and at least about 37 degrees off the front's direction.
  return s->reversed || (std::fabs(Vec3::dot(s->axis, front.face->normal)) >= 0.8 &&
                         std::fabs(Vec3::dot(s->axis, front.direction)) <= 0.8);
}

// From the wall F1 just jumped onto, across the slot it forms with the opposite wall F2
// (normal n_2): from W on the front's line to the middle M of the slot floor and on to P on
// F2, two legs of the groove width; a front on from P up F2.
void slot_bridge_step(const FaceStepInputs& in, const FacingFrame& frame,
                      const KestGeometry::kest_Face& f1, const KestGeometry::kest_Face& f2) {
  const SweepContext& context = in.context;
  CreepageState& state = context.state;
  const KestGeometry::KestMesh& mesh = state.mesh();
  const CreepageParameters& p = context.parameters;
  const double w = p.groove_width;
  const Vec3& n2 = f2.normal;
  const Vec3& d = in.front.direction;
  const double across = Vec3::dot(frame.on_facing, n2);
  if (std::fabs(across) < 1e-10) return;
  // The slot's width, measured along F1 from the meeting point to F2's plane. Dividing by the
  // cosine corrects for an F2 that is not quite square to F1. Negative or tiny widths are refused,
  // and above twice the groove width the legs can't reach.
  const double a = Vec3::dot(f2.first_vertex_position() - frame.meeting, n2) / across;
  if (!(a >= 0.01) || a > 2.0 * w) return;
  const Vec3 s = frame.meeting + frame.on_facing * a;
  const double h = 0.5 * a;
  const double k = std::sqrt(std::max(0.0, w * w - h * h));
  // The start lies k before the wall and must not fall behind the front's origin.
  if (k > frame.parameter) return;
  const Vec3 middle = frame.meeting + frame.on_facing * h;
  if (!inside_domain(context, middle)) return;
  const Vec3 start = frame.meeting - d * k;
  // The ray must meet F1's wall first. The index returned is the face actually hit, and this one
  // goes into the path.
  const int floor = first_hit_on_face(context.scene, mesh, f1, start, middle, w);
  if (floor < 0) return;
  // Mirrors the front's direction at the wall so that it leads back out of the slot. For d (1,0,0)
  // and a wall normal of (-1,0,0) the result is (-1,0,0).
  Vec3 on = d + f1.normal * (2.0 * std::fabs(Vec3::dot(f1.normal, d)));
  if (!(on.normalize_safe() > 0.0)) return;
  const Vec3 landing = s + on * k;
  if (!inside_domain(context, landing)) return;
  const int wall = first_hit_on_face(context.scene, mesh, f2, middle, landing, w);
  if (wall < 0) return;
  const std::uint32_t c1 = in.classes.face(f1.id);
  // Three costs: the run to the start on the front's face, a leg between that face and F1, and a
  // leg between F1 and F2.
  const double distance = scaled(p, frame.parameter - k, in.own) + in.reach.current +
                          scaled(p, w, in.own, c1) + scaled(p, w, c1, in.classes.face(f2.id));
  const PathPoint* legs = state.path_points().make_chain(
      SurfacePoint::on_face(mesh, in.front.face->id, start),
      SurfacePoint::on_face(mesh, floor, middle), in.tail);
  state.events().push_launch(
      CreepageFront::from_face_point(mesh.m_faces[static_cast<std::size_t>(wall)], landing, on),
      distance, legs);
}

// After a jump onto F1 at u (front on along q): the walls opposite the front's face near u
// that a bridge across the slot can reach.
void slot_follow_up(const FaceStepInputs& in, CreepageFace& f1, const Vec3& u, const Vec3& q,
                    const FacingFrame& frame) {
  const SweepContext& context = in.context;
  const Vec3& n0 = in.front.face->normal;
  const Vec3& n1 = f1.normal();
  // The bridge needs right angles and flat walls: F1 must stand square on a plane front face, and
  // F2 must face that plane almost exactly.
  if (std::fabs(Vec3::dot(n1, n0)) > 0.001 || in.front.face->type != KestGeometry::Plane) return;
  CreepageState& state = context.state;
  const double w = context.parameters.groove_width;
  const VoxelQueryResult near = context.grid.query_point(u, w);
  std::set<int> handled;
  for (const std::int32_t id : near.other_faces) {
    CreepageFace& record = state.face(id);
    const KestGeometry::kest_Face& f2 = *record.face();
    if (handled.count(f2.surface) != 0 || f1.excludes_face(record) ||
        Vec3::dot(record.normal(), n0) > -0.999 || f2.type != KestGeometry::Plane) {
      continue;
    }
    if (slot_gap_test(w, u, q, n1, record.normal(), f2.first_vertex_position())) {
      slot_bridge_step(in, frame, *f1.face(), f2);
    }
    // Marked whether or not the gap test passed, so a wall split into several faces is tried once.
    handled.insert(f2.surface);
  }
}

}  // namespace

// Treats a target as the plane through its centroid with its normal, computes the jump onto it,
// checks the jump with a ray and queues a front on the face hit. The path then holds the jump's
// start, and the slot behind the target is tried last.
void sweep_faces(const SweepContext& context, const CreepageFront& front,
                 const std::vector<std::int32_t>& faces, const PathPoint* path_tail,
                 const SweepReach& reach) {
  if (front.face == nullptr || faces.empty()) return;
  CreepageState& state = context.state;
  const KestGeometry::KestMesh& mesh = state.mesh();
  const CreepageParameters& p = context.parameters;
  const double w = p.groove_width;
  const Vec3& n0 = front.face->normal;
  const Vec3& d = front.direction;
  const Classes classes{p.factor_classes};
  const FaceStepInputs in{context, front, reach, path_tail, classes.face(front.face->id), classes};
  CreepageFace& own = state.face(front.face->id);
  std::set<int> handled;
  for (CreepageFace* record : collect_faces(state, own, faces, w)) {
    const KestGeometry::kest_Face& f1 = *record->face();
    if (handled.count(f1.surface) != 0 || f1.surface == front.face->surface) continue;
    if (!jumpable(mesh, f1, front)) continue;
    const bool plane = f1.type == KestGeometry::Plane;
    // A failed test on a plane holds for its other faces too, so the surface is closed. Curved
    // surfaces stay open, since another face has another normal and centroid.
    const auto give_up = [&]() {
      if (plane) handled.insert(f1.surface);
    };
    const Vec3& n1 = record->normal();
    if (!sweep_direction_check(n0, n1, d)) {
      give_up();
      continue;
    }
    const FacingFrame frame = facing_frame(front, record->centroid(), n1);
    if (!frame.valid()) continue;
    const std::optional<FacingJump> jump = facing_jump(frame, n0, d, w, reach.reach);
    if (!jump || !inside_domain(context, jump->landing)) {
      give_up();
      continue;
    }
    Vec3 e = jump->landing - jump->start;
    const double h = e.normalize_safe();
    // The jump must rise from the front's face and run against the target's normal, or it would
    // come from the target's back.
    if (!(h > 0.0) || Vec3::dot(e, n0) < 0.0 || Vec3::dot(e, n1) > 0.0) continue;
    if (h > w + 1e-5) {
      give_up();
      continue;
    }
    // The jump is charged at the full groove width even when the measured gap is a little shorter
    // or longer.
    const double distance =
        scaled(p, jump->length, in.own) + reach.current + scaled(p, w, in.own, classes.face(f1.id));
    if (distance > p.maximum_distance) continue;
    // Starting at 0.001 keeps the ray from hitting the face it leaves, and the extra 0.1 at the
    // far end keeps the target within range.
    const std::optional<RayHit> hit =
        context.scene.intersect(jump->start, e, 0.001f, static_cast<float>(h + 0.1));
    if (!hit || hit->face < 0 || !hit_counts_for_face(mesh, hit->face, f1) ||
        !face_against_without_partner(e, mesh.m_faces[static_cast<std::size_t>(hit->face)]) ||
        inside_body(context, jump->start, jump->landing)) {
      give_up();
      continue;
    }
    Vec3 on = jump->direction;
    const KestGeometry::BrepSurfaceData* s = surface_of(mesh, f1);
    if (f1.type == KestGeometry::Cylinder && s != nullptr &&
        std::fabs(Vec3::dot(s->axis, n0)) >= 0.1) {
      const Vec3 rr = KestMath::DirectionToLine(frame.meeting, *s);
      Vec3 t = Vec3::cross(n0, rr);
      if (t.normalize_safe() > 0.0) {
        const double c1 = std::clamp(Vec3::dot(t, d), -1.0, 1.0);
        // The two parts form a unit vector if common and on_facing are perpendicular unit vectors.
        // A c1 of 0.6 gives 0.6 along the base and 0.8 up the target.
        on = frame.common * c1 + frame.on_facing * std::sqrt(1.0 - c1 * c1);
      }
    }
    const PathPoint* start = state.path_points().make_linked(
        SurfacePoint::on_face(mesh, front.face->id, jump->start), path_tail);
    // The front is placed on the face hit, which may differ from F1 where another face counts for
    // it.
    state.events().push_launch(
        CreepageFront::from_face_point(mesh.m_faces[static_cast<std::size_t>(hit->face)],
                                       jump->landing, on),
        distance, start);
    slot_follow_up(in, *record, jump->landing, on, frame);
    handled.insert(f1.surface);
  }
}

namespace sweep_support {

// A negative or too large index gives kNone instead of reading outside the table, so elements
// without a class need no check by the caller.
std::uint32_t Classes::at(const std::vector<std::uint32_t>& table, int index) {
  if (index < 0 || static_cast<std::size_t>(index) >= table.size()) return FactorClasses::kNone;
  return table[static_cast<std::size_t>(index)];
}
std::uint32_t Classes::face(int id) const {
  return tables == nullptr ? FactorClasses::kNone : at(tables->faces, id);
}
std::uint32_t Classes::halfedge(int id) const {
  return tables == nullptr ? FactorClasses::kNone : at(tables->halfedges, id);
}
std::uint32_t Classes::vertex(int id) const {
  return tables == nullptr ? FactorClasses::kNone : at(tables->vertices, id);
}

double scaled(const CreepageParameters& p, double length, std::uint32_t a, std::uint32_t b) {
  return scaled_distance(length, a, b, p.distance_factors);
}

bool inside_domain(const SweepContext& context, const Vec3& p) {
  return context.domain == nullptr || context.domain->contains_point(p);
}

// Adapts the ray scene to the callback that segment_inside_body expects: the index of the first
// face hit, or nothing. The range is unlimited at both ends, unlike in first_hit, so surfaces at
// the start point count as well.
bool inside_body(const SweepContext& context, const Vec3& a, const Vec3& b) {
  const MeshRayScene& scene = context.scene;
  const FirstHitCast cast = [&scene](const Vec3& origin,
                                     const Vec3& direction) -> std::optional<int> {
    const std::optional<RayHit> hit =
        scene.intersect(origin, direction, 0.0f, std::numeric_limits<float>::infinity());
    if (!hit) return std::nullopt;
    return hit->face;
  };
  return segment_inside_body(context.state.mesh(), cast, a, b);
}

// Gives the index of the nearest face hit, or -1 for none. Hits nearer than 0.001 are ignored so
// that the starting face doesn't block its own ray, and the range ends 0.1 past the target.
int first_hit(const MeshRayScene& scene, const Vec3& o, const Vec3& v, double length) {
  const std::optional<RayHit> hit = scene.intersect(o, v, 0.001f, static_cast<float>(length + 0.1));
  return hit ? hit->face : -1;
}

// Returns null for a face without a valid surface index, and callers must test for it. Otherwise
// the pointer leads into the mesh's own list and holds only while that list is unchanged.
const KestGeometry::BrepSurfaceData* surface_of(const KestGeometry::KestMesh& mesh,
                                                const KestGeometry::kest_Face& face) {
  if (face.surface < 0 || static_cast<std::size_t>(face.surface) >= mesh.m_surfaces.size()) {
    return nullptr;
  }
  return &mesh.m_surfaces[static_cast<std::size_t>(face.surface)];
}

}  // namespace sweep_support

}  // namespace KestElectrics
