#pragma once
// The planar contact imprint of two touching faces of different bodies: near-coincident
// corners snapped, boundaries intersected into vertex stars, the stars walked into new loops
// and the loops handed back to faces.

#include <cstdint>
#include <map>
#include <set>
#include <utility>
#include <vector>

#include "KestGeometry/src/BodyContact/ImprintRecords.h"

namespace KestGeometry {

class DequeMesh;
struct DequeHalfedge;
struct DequeVertex;

// ---------------------------------------------------------------------------------------
// Coincident-vertex snapping

// Moves near-coincident corners of the two faces onto each other (grid over the side with
// the smaller outer box). False only when a vertex ring does not close within 10000 steps.
bool snap_coincident_vertices(const ImprintFaceSide& a, const ImprintFaceSide& b, DequeMesh& mesh);
// -1 no move, 0 move m's origin onto g's, 1 move g's origin onto m's, 2 already joined.
int choose_snap_direction(DequeHalfedge* g, DequeHalfedge* m, DequeMesh& mesh, double distance);

// ---------------------------------------------------------------------------------------
// Vertex stars

// One edge leaving a star's vertex.
struct StarEntry {
  DequeHalfedge* halfedge = nullptr;
  bool reversed = false;  // stands for an incoming half-edge
  std::uint8_t side = 0;  // 1 side A, 0 side B
  int cls = 1;            // 0 into the other face, 1 outside it, 2 along its edge

  DequeVertex* far_end() const;
  bool same_far_end(const StarEntry& other) const { return far_end() == other.far_end(); }
  // 2 different far ends, else 1 when the reversed flags differ and 0 when they agree.
  int relation(const StarEntry& other) const;
};

// The half-edges of both faces arriving at one vertex and, once ordered, every edge leaving
// it by descending angle about the first side-A face normal, ending with the start entry.
class VertexStar {
 public:
  void add_incoming(DequeHalfedge* h, bool side_a);
  // Builds the star; nothing when side A never arrived or it is ordered already. A star
  // whose half-edges cannot be followed to the vertex, or without a start entry, stays
  // unordered and is marked failed.
  void order();
  bool is_ordered() const { return m_ordered; }
  bool failed() const { return m_failed; }
  int vertex_id() const { return m_vertex; }
  const std::vector<StarEntry>& entries() const { return m_star; }
  const std::vector<DequeHalfedge*>& incoming_a() const { return m_in_a; }
  const std::vector<DequeHalfedge*>& incoming_b() const { return m_in_b; }
  // Incoming A followed by incoming B when both have some, else empty.
  std::vector<DequeHalfedge*> incoming_halfedges() const;
  bool has_incoming_a_from(int vertex_id) const;
  bool has_incoming_b_from(int vertex_id) const;

  // Angle of d in [0, 2 pi) from ref, counter-clockwise when d . perp is positive.
  static double ray_angle(const Vec3& d, const Vec3& ref, const Vec3& perp);

 private:
  int m_vertex = -1;
  std::vector<StarEntry> m_star;
  std::vector<DequeHalfedge*> m_in_a;
  std::vector<DequeHalfedge*> m_in_b;
  bool m_ordered = false;
  bool m_failed = false;
};

using VertexStarMap = std::map<int, VertexStar>;

// ---------------------------------------------------------------------------------------
// Edge intersection graph

// Cylinder surface ids and face ids collected for the final cylinder step of a pair.
using PostProcessingSets = std::pair<std::set<int>, std::set<int>>;

// True when the graph's meeting of half-edge p with half-edge q (planar u, v as they stand)
// can change nothing: their starts are farther apart than the merge distance, each edge's
// ends lie beyond what the line tests of the other can reach (its 3D length and the line
// tolerance from its origin, with room far above rounding), and the planar lines do not
// cross inside both edges. Both edges must have their ends.
bool imprint_edges_apart(const DequeHalfedge& p, const DequeHalfedge& q);

// Intersects every edge of b's loops with every edge of a's loops in the plane, merging,
// placing or creating vertices and splitting the edges there; the stars of the meeting
// vertices, ordered. After a failed merge nothing is split and the stars stay unordered.
VertexStarMap build_imprint_graph(const ImprintFaceSide& a, const ImprintFaceSide& b,
                                  DequeMesh& mesh, const PairFrame& frame,
                                  PostProcessingSets& post);

// ---------------------------------------------------------------------------------------
// Star-walk imprint

// Overlap pairs: (side-A half-edge, side-B half-edge), ordered by the first half-edge's id,
// then the second's (ids, unlike addresses, give the same order on every run).
struct HalfedgePairIdLess {
  bool operator()(const std::pair<DequeHalfedge*, DequeHalfedge*>& a,
                  const std::pair<DequeHalfedge*, DequeHalfedge*>& b) const;
};
using OverlapPairSet = std::set<std::pair<DequeHalfedge*, DequeHalfedge*>, HalfedgePairIdLess>;
using HalfedgePairs = std::vector<std::pair<DequeHalfedge*, DequeHalfedge*>>;

struct ImprintResult {
  std::set<int> first_loop_starts;                        // loops for the first face's side
  std::set<int> second_loop_starts;                       // loops for the second face's side
  std::map<int, std::vector<DequeHalfedge*>> ring_lists;  // vertex id -> outgoing half-edges
  OverlapPairSet overlap_pairs;
  HalfedgePairs sheet_pairs;
  std::set<int> linked;  // half-edges whose next the walk set
};

// Relinks the half-edges at every ordered star so that the two boundaries combine into new
// closed loops; sorts the loops into the two loop-start sets.
ImprintResult imprint_stars(const VertexStarMap& stars, DequeMesh& mesh, bool debug = false);

// ---------------------------------------------------------------------------------------
// Contact sheet and loop assignment

// Doubles the boundary of every imprinted loop with fresh half-edges so that the contact
// region gets a loop facing each body. False when a trace meets two stars of one vertex in a
// row, finds no next half-edge at a star, or does not close.
bool build_contact_sheet(ImprintResult& result, DequeMesh& mesh, const VertexStarMap& stars,
                         int first_face_id);
// Copies the loop of half-edge `id` onto new vertices in both orientations; the first
// half-edge of the copy running against the loop (its twins run with it).
DequeHalfedge* make_double_loop(int id, DequeMesh& mesh);

// The loops of both contact faces after the imprint, filed into the two faces' loop sets.
class LoopAssignment {
 public:
  LoopAssignment(DequeMesh& mesh, const ImprintFaceSide& a, const ImprintFaceSide& b,
                 ImprintResult& result, int imprint_flag);
  // Rebuilds the faces of half A, then of half B; true when both succeeded.
  bool apply_all();
  bool loop_inside_other() const { return m_inside != 0; }
  LoopSet& half_a() { return m_half_a; }
  LoopSet& half_b() { return m_half_b; }

 private:
  // `reach`: the other face's outer box, beyond which the imprint changed no loop.
  void collect_side_loops(const ImprintFaceSide& side, LoopSet& own, LoopSet& other,
                          const PlanarBox& reach);
  // `id`: first's.
  void place_loop(DequeHalfedge* first, int id, const ImprintLoop& loop, LoopBoxSet& x,
                  LoopBoxSet& y, LoopBoxSet& own);

  DequeMesh& m_mesh;
  LoopSet m_half_a;
  LoopSet m_half_b;
  std::set<int> m_visited;
  std::vector<int> m_visited_ids;  // m_visited, ascending, while the kept holes are listed
  // A bit for the low bits of every id of m_visited: an id whose bit is clear is not there.
  std::vector<std::uint64_t> m_visited_bits;
  HalfedgePairs& m_sheet_pairs;
  int m_inside = 0;
  int m_imprint_flag;
};

}  // namespace KestGeometry
