#pragma once
// Moves that put vertices, or both ends of a generator edge, onto the axis-parallel line of a
// cylinder through a target point. The vertices that must follow (partner copies on touching
// bodies, generator chains of neighbouring cylinders) are planned into a move map and moved
// together at the end, so a refused operation leaves every position unchanged; short edges a
// move would squeeze are collapsed on the way (those collapses stay).

#include <map>
#include <optional>
#include <set>
#include <utility>
#include <vector>

#include "KestGeometry/src/DequeMesh/Surfaces/AnalyticalSurfaceData.h"

namespace KestGeometry {

class DequeMesh;
struct DequeHalfedge;
struct DequeVertex;

// Planned target per vertex id; applied in ascending id order.
using VertexMoveMap = std::map<int, Vec3>;

// The edges around a vertex that bound surface `s` there.
struct SurfaceBoundaryStar {
  std::vector<DequeHalfedge*> boundary;  // the half-edge of each border edge lying on s
  std::set<int> partners;                // coincident vertices across partner faces
  DequeHalfedge* cylinder_side = nullptr;  // last border half-edge with a cylinder across
  bool valid = false;                      // the ring closed with 2 or 4 border edges
};

// Moves both ends of generator p (surface s) onto the line through T along s's axis, with
// the generators of partner faces and, with `follow`, the generator chains of neighbouring
// cylinders. False (nothing moved) when some move is refused or p is tilted off the axis by
// |cos| < 0.9.
bool move_generator_line(DequeMesh& mesh, const Vec3& T, DequeHalfedge* p, int s, bool follow);
// Moves V (with its partners) onto the line through T along A, sliding in the plane that
// keeps it on the border of surface s.
bool move_vertex_to_line(DequeMesh& mesh, DequeVertex& V, int s, const Vec3& T, const Vec3& A);
// V onto the generator of h's surface through h's origin, then the generator chain that
// leaves V across other cylinders.
bool align_seam_vertex(DequeMesh& mesh, DequeHalfedge* h, DequeVertex& V);
// The end of h onto the generator through its origin, then on along the generators that
// continue the chain across other cylinders.
bool straighten_edge_chain(DequeMesh& mesh, DequeHalfedge* h);

// --- building blocks ---
bool plan_vertex_move(DequeMesh& mesh, VertexMoveMap& moves, DequeVertex& V, int s,
                      const Vec3& T, const Vec3& A, int spare_id);
// (true, -1) when V may move to P; otherwise false with the offending outgoing half-edge's
// id, or -1 when P leaves a surface V lies on.
std::pair<bool, int> check_vertex_move(const DequeMesh& mesh, const DequeVertex& V,
                                       const Vec3& P, const VertexMoveMap& moves);
SurfaceBoundaryStar surface_boundary_star(const DequeMesh& mesh, const DequeVertex& V, int s);
std::optional<Vec3> vertex_slide_normal(const DequeMesh& mesh, const SurfaceBoundaryStar& star,
                                        const Vec3& A, int spare_id);
// Generators of cylinder faces off s at V (outgoing or their twins); none when the ring does
// not close within 10000 steps.
std::optional<std::vector<DequeHalfedge*>> foreign_cylinder_generators(const DequeVertex& V,
                                                                       int s);
bool is_short_fold_edge(const DequeHalfedge& e);
bool has_cylinder_generator(const DequeVertex& V);
// Puts V directly onto the cylinder across e along d when that cylinder crosses d.
void snap_to_crossing_cylinder(DequeMesh& mesh, DequeHalfedge& e, DequeVertex& V, const Vec3& d);

}  // namespace KestGeometry
