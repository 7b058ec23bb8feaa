#pragma once
// Rebuilds the faces of one cylindrical surface of a part mesh from few faces bounded by
// exact generators (axis-parallel edges) and boundary curves: the surface's faces are merged
// into one region, its boundary loops cleaned and placed on the neighbouring surfaces, the
// vertex spacing along circumferential runs evened out, generators drawn across the region
// from the vertices that must stay, and new faces built from the resulting loops.
//
// Every operation works on the SurfaceFrame of the surface; nothing is undone on failure.

#include <optional>
#include <set>
#include <utility>
#include <vector>

#include "KestGeometry/src/DequeMesh/Surfaces/AnalyticalSurfaceData.h"

namespace KestGeometry {

class DequeMesh;
class SurfaceFrame;
struct DequeHalfedge;
struct DequeVertex;

class CylinderOptimizer {
 public:
  // Results of optimize besides 0 (done or nothing to do) and the failure codes below.
  static constexpr int kNoMesh = 1;
  static constexpr int kFailed = -1;
  // The boundary loops could not be linked: a boundary vertex without a continuing border
  // half-edge, a loop longer than the border, a walk that meets itself before it closes,
  // or a face with holes in a region of several faces.
  static constexpr int kLoopNotContinued = 2;
  static constexpr int kLoopTooLong = 3;
  static constexpr int kLoopMeetsItself = 4;
  static constexpr int kInnerLoopUnlinked = 5;
  // Only two boundary vertices are left: the old faces are gone and no new ones can be made.
  static constexpr int kTooFewVertices = 6;
  // Generator insertion.
  static constexpr int kInsertionTooCloseToEnd = -1111;
  static constexpr int kEdgeOffSurface = 12234;
  static constexpr int kFallbackRemovalFailed = 33454;

  // Optimises the surface of `frame`. `touched` receives neighbouring cylinder surfaces to
  // optimise next (it is not cleared). 0 done or nothing to do, kNoMesh, else a failure.
  static int optimize(SurfaceFrame& frame, std::set<int>& touched, bool equalise);

  // --- region boundary loops ---
  // Merges the surface's faces into one region and links and cleans its boundary loops;
  // `candidates` receives the surviving boundary half-edges. 0 with candidates; 1 nothing to
  // do; kFailed, kLoopNotContinued, kLoopTooLong, kLoopMeetsItself, kInnerLoopUnlinked or a
  // negative surface count on failure.
  static int build_boundary_loops(SurfaceFrame& frame, std::set<int>& candidates);
  // Strips of degenerate faces of another surface that lie between faces of the cylinder
  // move onto the cylinder.
  static void absorb_degenerate_strips(BrepSurfaceData& cylinder, DequeMesh& mesh);
  // The strip that starts at the face of `across`: found only when it reaches the cylinder
  // `c` again.
  static std::pair<bool, std::set<int>> collect_degenerate_strip(const DequeHalfedge& across,
                                                                 int c);

  // --- boundary vertex placement and tests ---
  // Surface normal of the frame's cylinder at p (away from the axis when it is reversed).
  static Vec3 surface_normal(const SurfaceFrame& frame, const Vec3& p);
  // Where the origin of boundary half-edge h belongs.
  static Vec3 target_position(const SurfaceFrame& frame, const DequeHalfedge& h);
  static bool is_generator_edge(const SurfaceFrame& frame, const DequeHalfedge& h);
  static bool on_common_generator(const SurfaceFrame& frame, const Vec3& P, const Vec3& Q);
  static bool is_turning_vertex_on_generator(const SurfaceFrame& frame, const DequeHalfedge& h,
                                             const Vec3& P);
  // The origin of h must keep its place.
  static bool is_fixed_vertex(const SurfaceFrame& frame, const DequeHalfedge& h);
  // Removes the two short steps at both ends of an axial edge after h.
  static void remove_zigzag(DequeHalfedge* h, DequeMesh& mesh, const Vec3& axis);
  // Erases the vertices none of whose faces lies on `surface`.
  static void drop_vertices_off_surface(std::set<int>& vertices, int surface,
                                        const DequeMesh& mesh);
  static void collapse_quad_sides(DequeMesh& mesh, DequeHalfedge* e);

  // --- run equalisation ---
  struct RunElement {
    DequeHalfedge* halfedge = nullptr;
    double length = 0.0;  // cumulative, this edge included
    double angle = 0.0;   // cumulative absolute angle steps
  };
  using Run = std::vector<RunElement>;
  // Evens out the vertex spacing of the runs between fixed vertices of the loops; the loop
  // list is rebuilt on success. False on failure (the list is then left as it was).
  static bool equalize_runs(SurfaceFrame& frame, std::set<int>& fixed, std::set<int>& free,
                            std::vector<DequeHalfedge*>& loops);
  // The run split at its vertex farthest (above 0.0099999999) from the plane curve through
  // its ends; none when it is flat enough.
  static std::optional<std::pair<Run, Run>> split_run(const SurfaceFrame& frame, const Run& run);

  // --- generator snapping ---
  static bool snap_generator_edges(SurfaceFrame& frame, const std::vector<DequeHalfedge*>& loops);
  // 1 snapped (h names the half-edge to go on with), 0 not snapped, -1 failure.
  static int snap_edge_to_generator(SurfaceFrame& frame, DequeHalfedge*& h);

  // --- generator crossings ---
  struct GeneratorCrossing {
    DequeHalfedge* edge = nullptr;
    double t = 0.0;
    double axial = 0.0;
    int snap = 0;
    double from_origin = 0.0;
    double from_end = 0.0;
    double angle_to_origin = 0.0;
    double angle_to_end = 0.0;
    bool upward = false;
  };
  static constexpr int kNoCrossing = 666;
  // The boundary edges that the generator through e meets above and below it, upward first.
  // 0, or kNoCrossing when a direction that had to be searched has none.
  static int find_generator_crossings(const SurfaceFrame& frame, const DequeVertex& e,
                                      const std::vector<DequeHalfedge*>& loops,
                                      std::vector<GeneratorCrossing>& crossings);

  // --- generator insertion ---
  static int insert_generators(SurfaceFrame& frame, std::set<int>& free, std::set<int>& fixed,
                               std::vector<DequeHalfedge*>& loops, std::set<int>& touched);
  static bool collapse_shorter_neighbour_edge(SurfaceFrame& frame, DequeVertex& e);
  static void project_along_onto_cylinder(const DequeVertex& e, const BrepSurfaceData& S,
                                          const Vec3& a, Vec3& P);
};

}  // namespace KestGeometry
