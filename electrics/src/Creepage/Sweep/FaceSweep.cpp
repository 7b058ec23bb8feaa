/*
 * Carries one front straight across the face it lies on and gathers what it can reach from there.
 * Virtual-net targets off the face plane come first, points and then planes: each is met by a run
 * along the face and a jump through the air, and lands in `out` as a candidate with a two-point
 * path. One voxel query then supplies the nearby edges and faces, with conductors handled before
 * the rest. Run and jump are scaled by face class and added to the distance the front has already
 * covered.
 */
#include "electrics/src/Creepage/Sweep/FaceSweep.h"

#include <algorithm>
#include <cmath>
#include <limits>

#include "KestGeometry/src/Core/KestMesh.h"
#include "electrics/src/Clearance/ClearanceGraph.h"
#include "electrics/src/Creepage/Engine/CreepageParameters.h"
#include "electrics/src/Creepage/Engine/CreepageState.h"
#include "electrics/src/Creepage/Graph/CreepageFace.h"
#include "electrics/src/Creepage/Grid/PrimitiveVoxelGrid.h"
#include "electrics/src/Creepage/Points/PathPoint.h"
#include "electrics/src/Creepage/Propagation/CreepageFront.h"
#include "electrics/src/RayScene/MeshRayScene.h"
#include "foundation/math/Geometry.h"

namespace KestElectrics {

namespace {

using KestGeometry::Vec3;

// An absent class table, a null face or an id outside the table all give kNone, so callers can
// pass any face pointer without checking it first.
std::uint32_t face_class(const CreepageParameters& p, const KestGeometry::kest_Face* face) {
  if (p.factor_classes == nullptr || face == nullptr || face->id < 0 ||
      static_cast<std::size_t>(face->id) >= p.factor_classes->faces.size()) {
    return FactorClasses::kNone;
  }
  return p.factor_classes->faces[static_cast<std::size_t>(face->id)];
}

// Length scaled by the factor of the larger of two classes (none counts as lowest).
double scaled(const CreepageParameters& p, double length, std::uint32_t a,
              std::uint32_t b = FactorClasses::kNone) {
  return scaled_distance(length, a, b, p.distance_factors);
}

// The entity is checked against the net count before it is used; a negative or too large one gives
// kInvalidPrimitive.
EncodedPrimitive target_primitive(const KestGeometry::KestMesh& mesh, const VirtualNetRanges& nets,
                                  int entity, int element) {
  if (entity < 0 || static_cast<std::size_t>(entity) >= nets.net_count()) return kInvalidPrimitive;
  return virtual_net_primitive(mesh, nets, entity, element);
}

// How far a ray from `origin` along `u` stays inside the face; 0 when it does not enter.
double inside_length(CreepageFace& face, const Vec3& origin, const Vec3& u,
                     const KestGeometry::KestMesh& mesh) {
  const FaceExit exit = face.frame().exit(origin, u, -1, 0.0, mesh);
  // The negated comparison turns a NaN distance into 0 as well as a negative one.
  if (exit.kind == 1 || !(exit.distance >= 0.0)) return 0.0;
  return exit.distance;
}

}  // namespace

// Drops the target square onto the face plane, then backs off from that foot towards the origin
// until the slanted line to the target is one groove width long. The run heads for the foot, not
// along the front's own direction, so the two may differ by up to 60 degrees (dot product 0.5).
// Targets on or behind the face, or higher than the groove width, are not found.
FaceApproach point_approach(const Vec3& target, const CreepageFront& front, double groove_width,
                            CreepageFace& face, const KestGeometry::KestMesh& mesh) {
  FaceApproach a;
  const Vec3& n = face.normal();
  const Vec3& o = front.origin;
  const double h = Vec3::dot(target - o, n);
  if (h < 1e-10 || h > groove_width + 1e-5) return a;
  const Vec3 foot = target - h * n;
  const Vec3 u = (foot - o).normalized();
  if (!(Vec3::dot(u, front.direction) >= 0.5)) return a;
  // Pythagoras with the groove width as hypotenuse: width 1.0 and height 0.6 give 0.8, so the jump
  // starts 0.8 short of the foot. At a height equal to the width it starts at the foot itself, and
  // the test keeps the root from going negative within the 1e-5 tolerance.
  const double k = groove_width > h ? std::sqrt(groove_width * groove_width - h * h) : 0.0;
  const Vec3 q = foot - k * u;
  const double along = Vec3::dot(q - o, u);
  // The take-off point must not lie behind the origin, beyond a small rounding slack, and the run
  // to it must stay inside the face.
  if (along < -0.00099999999 || (q - o).length() > inside_length(face, o, u, mesh)) return a;
  a.on_face = q;
  a.on_target = target;
  a.direction = (target - q).normalized();
  a.length = (q - o).length();
  a.found = true;
  return a;
}

// Follows the front's own direction to where it would pierce the target plane, then steps back so
// that the jump can be made square to that plane.
FaceApproach plane_approach(const Vec3& b, const Vec3& v, const CreepageFront& front,
                            double groove_width, double reach) {
  FaceApproach a;
  if (front.face == nullptr) return a;
  const double f = Vec3::dot(v, front.face->normal);
  // Only planes whose normal does not lean to the face's side pass; a nearly opposite normal means
  // parallel planes, where the division below would blow up.
  if (f > 0.0 || f < -0.99999999) return a;
  const std::optional<Vec3> hit =
      KestMath::line_plane_intersection(front.origin, front.direction, b, v);
  if (!hit) return a;
  // The root is the length of v's part within the face. With f = -0.6 it is 0.8, so a width of 1.0
  // steps back 1.25, and a front heading straight at the plane then stands 1.25 * 0.8 = 1.0 from
  // it. An oblique front ends up closer.
  const Vec3 q = *hit - front.direction * (groove_width / std::sqrt(1.0 - f * f));
  if (Vec3::dot(q - front.origin, front.direction) < -0.00099999999 ||
      (q - front.origin).length() > reach) {
    return a;
  }
  const double u = Vec3::dot(q - b, v);
  if (u < 0.0) return a;
  a.on_face = q;
  a.on_target = q - u * v;
  a.direction = -1.0 * v;
  a.length = (q - front.origin).length();
  a.found = true;
  return a;
}

// `v` points from the start to `x`, so both tests look back along -v from the target.
bool way_back_blocked(const KestGeometry::KestMesh& mesh, const VirtualNetRanges& nets,
                      const MeshRayScene& scene, const SurfacePoint& start, const Vec3& x,
                      const Vec3& v, double length) {
  const DecodedPrimitive kind = primitive_kind(start.primitive, mesh, nets);
  if (kind.kind == PrimitiveKind::Face) {
    // For a start on a face, the first thing hit must be that very face; a miss counts as blocked
    // too. The 0.001 minimum skips geometry touching the target.
    const std::optional<RayHit> hit =
        scene.intersect(x - 1e-10 * v, -1.0 * v, 0.001f, std::numeric_limits<float>::max());
    return !(hit && hit->face == static_cast<int>(kind.index));
  }
  return scene.occluded(x, -1.0 * v, length, 0.01);
}

void sweep_target_points(std::vector<TargetCandidate>& out, const SweepContext& context,
                         const CreepageFront& front, const SweepReach& reach) {
  if (front.face == nullptr) return;
  CreepageState& state = context.state;
  const KestGeometry::KestMesh& mesh = state.mesh();
  const CreepageParameters& p = context.parameters;
  CreepageFace& face = state.face(front.face->id);
  const Vec3& n = face.normal();
  const std::uint32_t own = face_class(p, front.face);
  const double w = p.groove_width;
  for (const VirtualNetTargets::TargetPoint& t : state.target_points()) {
    const Vec3 offset = t.point - front.origin;
    const double a = std::fabs(Vec3::dot(offset, n));
    const EncodedPrimitive target =
        target_primitive(mesh, context.virtual_nets, t.entity, t.element);
    // A point on the face plane is reached by the front tracing itself (its point virtual net
    // arrivals), not by a jump.
    if (a < 1e-10) continue;
    if (w < 0.00099999999) continue;
    // Cheap rejection by height before the approach and the ray cast are worked out.
    if (a > w + 1e-5 || a > reach.remaining) continue;
    const FaceApproach ap = point_approach(t.point, front, w, face, mesh);
    if (!ap.found) continue;
    const SurfacePoint q = SurfacePoint::on_face(mesh, front.face->id, ap.on_face);
    if (way_back_blocked(mesh, context.virtual_nets, context.scene, q, ap.on_target, ap.direction,
                         w)) {
      continue;
    }
    // Without scaling, 5 already covered, a run of 2 and a width of 1 give 8. The run takes the
    // front face's class, the jump the larger of that and the target face's class.
    const double distance =
        reach.current + scaled(p, ap.length, own) + scaled(p, w, own, face_class(p, t.face));
    out.push_back({t.entity, distance, 0.0, {q, SurfacePoint::with_primitive(t.point, target)}});
  }
}

void sweep_target_planes(std::vector<TargetCandidate>& out, const SweepContext& context,
                         const CreepageFront& front, const SweepReach& reach) {
  if (front.face == nullptr) return;
  CreepageState& state = context.state;
  const KestGeometry::KestMesh& mesh = state.mesh();
  const CreepageParameters& p = context.parameters;
  const Vec3& n = front.face->normal;
  const Vec3 lateral = Vec3::cross(front.direction, n).normalized();
  const std::uint32_t own = face_class(p, front.face);
  const double w = p.groove_width;
  for (const VirtualNetTargets::TargetPlane& t : state.target_planes()) {
    // Planes almost square to the face are left out.
    if (std::fabs(Vec3::dot(t.normal, n)) < 0.01) continue;
    if (Vec3::dot(t.normal, lateral) > p.creepage_error) continue;
    const FaceApproach ap = plane_approach(t.point, t.normal, front, w, reach.reach);
    if (!ap.found) continue;
    // The foot must lie inside the polygon and be visible from the face.
    bool inside = true;
    // The foot must be on the inward side of each boundary edge, with 1e-5 of slack, which
    // describes a convex outline.
    for (const auto& [corner, inward] : t.boundary) {
      inside = inside && Vec3::dot(ap.on_target - corner, inward) > -1e-5;
    }
    if (!inside) continue;
    const double gap = (ap.on_target - ap.on_face).length();
    if (gap >= 0.01 && context.scene.occluded(ap.on_face, -1.0 * ap.direction, gap, 0.01)) {
      continue;
    }
    const EncodedPrimitive target = target_primitive(mesh, context.virtual_nets, t.entity, 0);
    // The jump is charged at the full groove width, even when an oblique approach leaves a shorter
    // gap.
    out.push_back({t.entity,
                   reach.current + scaled(p, ap.length, own) + scaled(p, w, own),
                   0.0,
                   {SurfacePoint::on_face(mesh, front.face->id, ap.on_face),
                    SurfacePoint::with_primitive(ap.on_target, target)}});
  }
}

// Returns 1 as soon as a conductor step reports false, leaving the other edges and faces unswept;
// candidates already in `out` stay there. A null face, or a direction rising off the face by more
// than 0.1 along its normal, returns 0 with nothing done.
int sweep_face(std::vector<TargetCandidate>& out, const SweepContext& context,
               const CreepageFront& front, const PathPoint* path_tail, const SweepReach& reach) {
  if (front.face == nullptr || Vec3::dot(front.face->normal, front.direction) > 0.1) return 0;
  sweep_target_points(out, context, front, reach);
  sweep_target_planes(out, context, front, reach);
  const double w = context.parameters.groove_width;
  // The groove width is taken off the remaining distance, so that a jump at the far end still fits
  // within it.
  const VoxelQueryResult near =
      context.grid.query_sweep(front.origin, front.direction,
                               std::min(reach.reach, reach.remaining - w), front.face->normal, w);
  if (!sweep_entity_edges(out, context, front, near.conductive_edges, reach)) return 1;
  if (!sweep_entity_faces(out, context, front, near.conductive_faces, reach)) return 1;
  sweep_edges(context, front, near.other_edges, path_tail, reach);
  sweep_faces(context, front, near.other_faces, path_tail, reach);
  return 0;
}

}  // namespace KestElectrics
