#pragma once
// Region maps of an imprint segment: the boundaries of the two touching cylinder regions are
// cut where an end of the other boundary lies on them, coinciding ends are merged, and every
// vertex where the two boundaries now meet records its corners (incoming and outgoing
// half-edge pairs) for the stitching.

#include <cstdint>
#include <map>
#include <set>
#include <utility>
#include <vector>

#include "KestGeometry/src/DequeMesh/Surfaces/AnalyticalSurfaceData.h"

namespace KestGeometry {

class DequeMesh;
class ImprintSegment;
struct DequeHalfedge;

struct RegionRecord {
  std::vector<DequeHalfedge*> first;   // incoming half-edge of each corner
  std::vector<DequeHalfedge*> second;  // outgoing half-edge of the same corner
  std::uint8_t closed = 0;             // both ends already met in one vertex

  // Appends the corner unless `incoming` (by id) is listed already.
  void add(DequeHalfedge* incoming, DequeHalfedge* outgoing);
};

struct RegionMap {
  std::map<int, RegionRecord> regions;  // by vertex id
  bool valid = false;                   // false: the segment cannot be imprinted
};

// Surface indices of the cylinder faces across the boundary reached through generators
// (first) and ids of those reached through other edges (second).
using CylinderMarkSets = std::pair<std::set<int>, std::set<int>>;

// Makes the boundaries of both sides of `segment` meet in shared vertices and records the
// corners there. Mode 0 reports the overlap's boundary half-edges into `ids`, mode 1 the
// half-edges cut out as spike pairs. An invalid map when a stage fails; the mesh keeps the
// edits made so far.
RegionMap build_region_map(ImprintSegment& segment, std::set<int>& ids, CylinderMarkSets& marks,
                           int mode);

// A point at parameter `b` of an edge piece that covers [0, extent] of the whole edge, after
// the piece is cut at `a` (measured on the whole edge, 0 < a < extent): on the new piece
// [a, extent] with its parameter there, or still on the shortened piece [0, a].
struct PieceParameter {
  bool on_new_piece = false;
  double param = 0.0;
};
PieceParameter parameter_after_cut(double b, double extent, double a);

// Removes the out-and-back pair h.prev, h: both deleted, their twins joined, the two
// vertices re-seated on the twins.
void remove_spike_pair(DequeMesh& mesh, DequeHalfedge* h);
// When h.prev and h run out and back: removes them from h's loop; a loop that held nothing
// but two such pairs goes with its face.
void remove_spike_pair_in_loop(DequeMesh& mesh, DequeHalfedge* h);

// P lies on w, measured in w's face (within 0.00099999999 across it, strictly between its
// ends along it), and w is not steep against n (|direction . n| <= 0.1).
bool point_on_edge_in_plane(const Vec3& P, const DequeHalfedge& w, const Vec3& n);
// On a cylinder face, h becomes a generator unless a neighbouring generator turns away from
// it (direction dot below 0.5).
void mark_generator_if_aligned(DequeHalfedge& h);

}  // namespace KestGeometry
