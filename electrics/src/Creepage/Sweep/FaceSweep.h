#pragma once
// Everything a front passes while it runs across its face: electric entities and virtual-net
// targets within the groove width become target candidates for the engine's arrival handler.
//
//   std::vector<TargetCandidate> found;
//   sweep_face(found, {state, scene, grid, parameters, ranges}, front, tail, {c, max - c, L});

#include <cstdint>
#include <vector>

#include "KestGeometry/src/Core/CadAssembly.h"
#include "electrics/src/Creepage/Engine/CreepageState.h"
#include "electrics/src/Creepage/Points/SurfacePoint.h"

namespace KestGeometry {
class KestMesh;
}

namespace KestElectrics {

class CreepageEdge;
class CreepageFace;
class CreepageState;
class Domain;
class GarbageCollector;
class MeshRayScene;
class PrimitiveVoxelGrid;
class VirtualNetRanges;
struct CreepageFront;
struct CreepageParameters;
struct PathPoint;
struct VoxelQueryResult;

// An electric entity reached: the total scaled distance and the path tail after the front's
// last path point, ending on the target.
struct TargetCandidate {
  std::int32_t entity = -1;
  double distance = 0.0;
  double aux = 0.0;
  std::vector<SurfacePoint> points;
};

// Distance at the front origin, what is left up to the maximum, how far the front may run.
struct SweepReach {
  double current = 0.0;
  double remaining = 0.0;
  double reach = 0.0;
};

// Where a jump from the front's face meets a target: Q on the face, P on the target.
struct FaceApproach {
  KestGeometry::Vec3 on_face;
  KestGeometry::Vec3 on_target;
  KestGeometry::Vec3 direction;  // unit, from Q to P
  double length = 0.0;           // |Q - front origin|
  bool found = false;
};

struct SweepContext {
  CreepageState& state;
  const MeshRayScene& scene;
  const PrimitiveVoxelGrid& grid;
  const CreepageParameters& parameters;
  const VirtualNetRanges& virtual_nets;
  // Every point counts as inside when there is no domain.
  const Domain* domain = nullptr;
  // The entity being expanded with its distance: reaching it again says the front is
  // dominated.
  EntityOffset offset{};
  // The edge through which the front leaves its face; may be null.
  const CreepageEdge* exit_edge = nullptr;
  GarbageCollector* collector = nullptr;
};

// 1 when the front was found dominated (its candidates are to be dropped), else 0. A front
// leaving its face plane (direction . normal above 0.1) finds nothing.
int sweep_face(std::vector<TargetCandidate>& out, const SweepContext& context,
               const CreepageFront& front, const PathPoint* path_tail, const SweepReach& reach);

// Target points: on the front's face and within half the resolution beside the front, at
// the straight distance; above the face within the groove width, by a jump from the face.
void sweep_target_points(std::vector<TargetCandidate>& out, const SweepContext& context,
                         const CreepageFront& front, const SweepReach& reach);
// Target planes facing the front's face, reached by a jump of the groove width.
void sweep_target_planes(std::vector<TargetCandidate>& out, const SweepContext& context,
                         const CreepageFront& front, const SweepReach& reach);

// A point P above the face (height in (0, w + 1e-5]) reached from the face: Q at distance w
// from P, ahead of the front (within 60 degrees of its direction) and inside the face.
FaceApproach point_approach(const KestGeometry::Vec3& target, const CreepageFront& front,
                            double groove_width, CreepageFace& face,
                            const KestGeometry::KestMesh& mesh);
// A plane (point b, unit normal v) facing the face, reached from Q on the front's line.
FaceApproach plane_approach(const KestGeometry::Vec3& b, const KestGeometry::Vec3& v,
                            const CreepageFront& front, double groove_width, double reach);

// Whether the straight way back from x along -v (length `length`) is blocked: for a start on
// a face, unless the first hit is that face; otherwise when anything occludes it.
bool way_back_blocked(const KestGeometry::KestMesh& mesh, const VirtualNetRanges& nets,
                      const MeshRayScene& scene, const SurfacePoint& start,
                      const KestGeometry::Vec3& x, const KestGeometry::Vec3& v, double length);

// The convex edges of the list near the front (origin within `range` of the edge's box),
// none on the front's own curved surface nor excluded by the face: longest first, equal
// lengths in list order.
std::vector<CreepageEdge*> collect_convex_edges(CreepageState& state, CreepageFace& face,
                                                const std::vector<std::int32_t>& edges,
                                                const KestGeometry::Vec3& origin, double range);
// The faces of the list within the groove width of the front's face, not excluded by it and
// not on its surface: largest in-plane box first, equal areas in list order.
std::vector<CreepageFace*> collect_faces(CreepageState& state, CreepageFace& face,
                                         const std::vector<std::int32_t>& faces, double groove);

// Conductor edges (and their end vertices) that the front passes within the groove width:
// their entities become candidates. False when the front comes back to a source (or to the
// entity being expanded) later than straight from it: the front is dominated.
bool sweep_entity_edges(std::vector<TargetCandidate>& out, const SweepContext& context,
                        const CreepageFront& front, const std::vector<std::int32_t>& edges,
                        const SweepReach& reach);
// Conductor faces within the groove width of the front: flat faces it runs towards,
// cylinders lying across its way or standing on its face, round surfaces. False when
// dominated.
bool sweep_entity_faces(std::vector<TargetCandidate>& out, const SweepContext& context,
                        const CreepageFront& front, const std::vector<std::int32_t>& faces,
                        const SweepReach& reach);
// Insulating edges near the front: fronts wrapped round convex edges within the groove
// width above the face, saddle vertices reached, edges running beside the front followed,
// groove events where an edge stands on the face.
void sweep_edges(const SweepContext& context, const CreepageFront& front,
                 const std::vector<std::int32_t>& edges, const PathPoint* path_tail,
                 const SweepReach& reach);
// The edge's direction at p, along the seam where a plane meets a cylinder standing on it.
KestGeometry::Vec3 seam_corrected_direction(const CreepageEdge& edge, const KestGeometry::Vec3& p,
                                            const KestGeometry::KestMesh& mesh);
// Insulating faces standing across the front's way and facing it: a jump of the groove width
// through the air onto them and a front on over them; from a wall standing square on the
// front's face, across a slot narrower than twice the groove width onto the opposite wall.
void sweep_faces(const SweepContext& context, const CreepageFront& front,
                 const std::vector<std::int32_t>& faces, const PathPoint* path_tail,
                 const SweepReach& reach);

}  // namespace KestElectrics
