#pragma once
// Boundary half-edges (live half-edges without twin) traced into closed loops and open
// chains, and the loop records that the loop repair modules work on.

#include <array>
#include <cstddef>
#include <set>
#include <vector>

#include "KestGeometry/src/DequeMesh/Elements/DequeElements.h"

namespace KestGeometry {

class DequeMesh;
class MeshRepairContext;

// Half-edges are held by id. A half-edge without origin, next or next origin, or with an
// origin id outside the vertex list, cannot be placed and is left out.
struct BoundaryAnalysis {
  std::vector<std::vector<int>> outgoing;  // per vertex id: boundary half-edges leaving it
  std::vector<std::vector<int>> incoming;  // per vertex id: boundary half-edges ending there
  std::vector<std::vector<int>> open_chains;
  std::vector<std::vector<int>> closed_loops;

  static BoundaryAnalysis analyse_boundary(const DequeMesh& mesh);

  // Traces every boundary half-edge once: first repeatedly from the branching vertices, then
  // once from every vertex.
  void collect_boundary_paths(const DequeMesh& mesh);
  // Follows boundary half-edges from v0, consuming `outgoing`; closed loops found on the way
  // go to `closed_loops`. Returns the open rest (empty when everything closed).
  std::vector<int> trace_boundary_path(const DequeMesh& mesh, int v0);
};

// The mesh has neither open boundary chains nor closed boundary loops.
bool HasNoBoundaryLoops(const DequeMesh& mesh);

// One entry of a loop: its neighbours in the loop (entry positions, -1 when unlinked) and its
// half-edge (null once the half-edge was removed).
struct BoundaryLoopEntry {
  int next = -1;
  int prev = -1;
  DequeHalfedge* halfedge = nullptr;
};

class BoundaryLoop {
 public:
  // set_halfedges, then update_shape.
  BoundaryLoop(const std::vector<DequeHalfedge*>& halfedges, MeshRepairContext& repair_mesh,
               int index);

  // One entry per half-edge that is not deleted, linked circularly in list order.
  void set_halfedges(const std::vector<DequeHalfedge*>& halfedges);
  // Face and surface sets, centroid and principal axes of the entries' origins.
  void update_shape();
  // Redirects entries through the replacement map, drops removed half-edges, then rebuilds
  // the entries and the shape.
  void refresh();
  // Takes the replacing half-edge when the entry's half-edge was replaced.
  void remap_entry(BoundaryLoopEntry& entry);
  // Takes entry i out of the ring and clears its half-edge.
  void unlink_entry(int i);
  std::vector<DequeHalfedge*> live_halfedges() const;
  std::size_t live_count() const;

  int index = -1;  // position among the closed loops when made
  MeshRepairContext* repair_mesh = nullptr;
  std::vector<BoundaryLoopEntry> entries;
  std::set<int> face_ids;
  std::set<int> surface_ids;
  Vec3 centroid;
  std::array<double, 3> principal_values{0.0, 0.0, 0.0};  // largest first
  std::array<Vec3, 3> principal_axes{Vec3(1, 0, 0), Vec3(0, 1, 0), Vec3(0, 0, 1)};
};

}  // namespace KestGeometry
