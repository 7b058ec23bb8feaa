#pragma once
// Closing the small axial gaps between the span ends of the two sides of imprint segments:
// each end of the first surface's spans is merged with the nearest end on the second surface
// when they lie closer than 0.01, by a vertex move or by collapsing the edge between them.
// Merged ends are recorded so that later moves that drag one of them away can be undone.

#include <map>
#include <utility>
#include <vector>

#include "KestGeometry/src/DequeMesh/Surfaces/AnalyticalSurfaceData.h"

namespace KestGeometry {

class DequeMesh;
class ImprintSegment;
struct DequeHalfedge;
struct DequeVertex;

class VertexPairRegistry {
 public:
  struct Pair {
    int first = -1;
    int second = -1;
    Vec3 position;  // where the two vertices met when recorded
  };

  // Records (a, b) when they lie within 1e-10 of each other and a is not yet recorded; b's
  // entry then names the new pair.
  void register_pair(const DequeVertex& a, const DequeVertex& b);
  // The pair that records the vertex; null when none.
  Pair* pair_of(int vertex_id);
  std::vector<Pair>& pairs() { return m_pairs; }
  const std::vector<Pair>& pairs() const { return m_pairs; }

 private:
  std::map<int, std::size_t> m_index;
  std::vector<Pair> m_pairs;
};

// Cost of moving V (an end of p) to X along the seam: the larger of the growth of p's arc
// length on its cylinder and the growth of V's distance from its surfaces.
double seam_move_cost(const DequeVertex& V, const DequeHalfedge& p, const Vec3& X,
                      const DequeMesh& mesh);

// The segment before i in the ring of segments (the last one before the first) when the loop
// of its first span on side 0 reaches the twins lying between the spans of i's side 0.
const ImprintSegment* previous_ring_segment(const std::vector<ImprintSegment>& segments,
                                            std::size_t i);

// Moves the generator line of g (an edge at V) through X, taking V with it: (false, true)
// when V with its partner group may not move to X within 0.001, else (true, moved).
std::pair<bool, bool> move_vertex_on_generator_line(DequeMesh& mesh, DequeVertex& V,
                                                    const Vec3& X, DequeHalfedge& g,
                                                    bool debug);

class ImprintSegmentAligner {
 public:
  ImprintSegmentAligner(std::vector<ImprintSegment>& segments, DequeMesh& mesh)
      : m_segments(&segments), m_mesh(&mesh) {}

  // Runs the alignment over every segment whose sides overlap, then joins the recorded pairs
  // again and refreshes all spans.
  void run();
  // Merges end e of side 0's slot k with the nearest end on side 1 closer than 0.01.
  void align_end(ImprintSegment& S, int k, int e);
  // 0 when P's side changed, 1 when Q's side changed, -1 when nothing changed.
  int merge_end_vertices(DequeVertex& P, DequeVertex& Q, DequeHalfedge* hp, DequeHalfedge* hq);
  bool try_move_onto(DequeVertex& P, DequeVertex& Q);
  // Puts the shared vertex of each side's two spans onto the nearer end point of the other
  // side when that lies within 0.05.
  void snap_free_ends(ImprintSegment& S);
  // Every recorded pair that drifted apart is joined again.
  void rejoin_pairs();

  VertexPairRegistry& registry() { return m_registry; }

 private:
  DequeVertex* vertex(int id) const;

  std::vector<ImprintSegment>* m_segments;
  VertexPairRegistry m_registry;
  DequeMesh* m_mesh;
  bool m_debug = false;  // handed to the generator-line moves; never set
};

// Aligns the span ends of all segments; `mode` is kept for callers and not read. Always true.
bool align_imprint_segments(std::vector<ImprintSegment>& segments, DequeMesh& mesh, int mode);

}  // namespace KestGeometry
