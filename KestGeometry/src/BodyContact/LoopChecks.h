#pragma once
// Per-edge and per-vertex checks of a contact face's loops, shared by the face-pair imprint and
// the loops it keeps between imprints.

#include <cstdint>
#include <utility>
#include <vector>

#include "KestGeometry/src/DequeMesh/Surfaces/AnalyticalSurfaceData.h"

namespace KestGeometry {

class DequeMesh;
class Profile2D;
struct DequeHalfedge;

// Enters h into the grid and tests it against the edges already there (ends shared or nearly
// parallel: no crossing).
bool edge_crosses_entered(DequeHalfedge& h, DequeHalfedge* loop, Profile2D& grid);
// Enters the loop from h0 edge by edge; true at its first edge that crosses one entered before.
bool loop_crosses_entered(DequeHalfedge* h0, Profile2D& grid);
// The answer of edge_crosses_entered for a whole face's edges entered in turn into a grid laid
// afresh, with lists per cell in place of sets: kept from one face to the next, they are
// emptied cell by cell after each face.
class CellEdgeLists {
 public:
  // `grid` is laid over the face and holds no entries; it only places the edges in cells.
  // `edges` are (half-edge, its loop's start) in the order they are entered.
  bool any_crossing(Profile2D& grid, const std::vector<std::pair<DequeHalfedge*, DequeHalfedge*>>& edges);

 private:
  struct Node {
    DequeHalfedge* h = nullptr;
    std::uint32_t next = 0;
  };
  std::vector<std::uint32_t> m_heads;  // per cell, 1 + the first node; 0 none
  std::vector<std::uint32_t> m_used;   // the cells with a node
  std::vector<Node> m_nodes;
  std::vector<std::uint32_t> m_cells;
};

// The distance of h's origin from the surface, 0 when it could be moved onto it (then `moved`
// is set), as plane_deviation measures each vertex.
double measure_plane_deviation(DequeHalfedge& h, DequeMesh& mesh,
                               const AnalyticalSurfaceData& surface, bool* moved = nullptr);
// The range [from, to] of dot(p, axis) over the box [low, high].
void box_range(const Vec3& low, const Vec3& high, const Vec3& axis, double& from, double& to);

}  // namespace KestGeometry
