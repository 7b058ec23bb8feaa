#pragma once
// Closes the open edges of a part mesh under repair. Member of the MeshDoctor.

#include <map>
#include <set>
#include <utility>
#include <vector>

#include "foundation/math/Vector.h"

namespace KestGeometry {

class DequeMesh;
class MeshDoctor;
struct DequeHalfedge;
struct DequeVertex;
struct OpenLoop;

// An open half-edge and a twinned one with the same origin and target (one edge of three).
using ThreeFoldPair = std::pair<DequeHalfedge*, DequeHalfedge*>;

// Parameters Q and R at which the lines O + Q a and P + R b cross, both lying in the plane
// of normal n; false for nearly parallel lines (|a . b| above 0.9999) or a vanishing
// determinant.
bool line_pair_parameters(const KestMath::Vec3Prototype<double>& O,
                          const KestMath::Vec3Prototype<double>& a,
                          const KestMath::Vec3Prototype<double>& P,
                          const KestMath::Vec3Prototype<double>& b,
                          const KestMath::Vec3Prototype<double>& n, double& Q, double& R);

class EdgeZipper {
 public:
  std::set<int> m_open_edges;     // open half-edges still to be handled
  std::set<int> m_open_vertices;  // vertices that carry open half-edges
  std::map<int, std::set<int>> m_near_vertices;
  MeshDoctor* m_doctor = nullptr;  // the owning doctor
  DequeMesh* m_mesh = nullptr;     // equal to the doctor's mesh
  std::set<int> m_spike_vertices;

  explicit EdgeZipper(MeshDoctor* doctor = nullptr) : m_doctor(doctor) {}

  // Empties the open edges, open vertices and spike vertices; the near-vertex map and both
  // pointers stay.
  void clear();

  // --- zipper run and stages ---
  int run();
  // Welds open-edge vertices that lie within 0.00099999999 of an earlier one when no edge
  // would degenerate or double; records open-edge vertices within 0.05 of each other in
  // m_near_vertices. Merged vertices leave m_open_vertices.
  void weld_open_vertices();
  // The open half-edge ending at vertex `vertex_id` (other than `exclude`) that runs most
  // against `d`; a candidate must beat -1 strictly, so the lowest id wins a tie.
  bool find_next_h(int exclude, int vertex_id, const KestMath::Vec3Prototype<double>& d,
                   DequeHalfedge*& found) const;
  // The open half-edge leaving the vertex (other than `exclude`) that runs most along `d`.
  bool find_next_t(int exclude, int vertex_id, const KestMath::Vec3Prototype<double>& d,
                   DequeHalfedge*& found) const;
  // The first edge from a to b (else from b to a) whose fan at its origin is open; null when
  // the fan closes, or does not come back within 10000 turns.
  DequeHalfedge* find_bridge_edge(const DequeVertex* a, const DequeVertex* b) const;
  // Sum over the half-edges listed at the vertex (deleted ones too) of the distance of p
  // from their face's plane or cylinder; other surface kinds add nothing.
  double surface_deviation(const DequeVertex* vertex,
                           const KestMath::Vec3Prototype<double>& p) const;
  // A live spike vertex lies beside the longer of h and t, within the part it overhangs the
  // shorter and closer to its line than the difference of their lengths.
  bool spike_beside_longer_edge(const DequeHalfedge* h, const DequeHalfedge* t) const;
  // Moves the vertex onto the plane of e's face when it then lies just inside e (less than
  // 0.099999999) and clear of the loop's other edges.
  bool project_into_face(DequeVertex* vertex, const DequeHalfedge* e) const;
  // h ends at t's origin. split_h cuts the longer h where t ends, split_t the longer t where
  // h starts; the zipped pair goes into `zipped` and the next pair replaces h and t. False,
  // with nothing changed, when no next half-edge continues the crack (split_t also when the
  // quad split of a free-form face fails, with its edits kept).
  bool split_h(DequeHalfedge*& h, DequeHalfedge*& t, std::set<int>& zipped);
  bool split_t(DequeHalfedge*& h, DequeHalfedge*& t, std::set<int>& zipped);
  // Twins the pair of equal length, merges h's origin and t's target and moves on to the next
  // pair: 0 combined, 1 not combinable (one next half-edge missing, or the next pair would
  // be a zero-length edge), -1 no next pair.
  int combine(DequeHalfedge*& h, DequeHalfedge*& t, std::set<int>& zipped);
  // The open half-edge ids in ascending order, those on surfaces that carry a spike vertex
  // (two open edges folding back at a vertex with nothing else attached) moved to the end;
  // refills m_spike_vertices.
  std::vector<int> order_open_edges();
  // The open half-edge leaving h's target that continues the other side of h's crack, or
  // null; ids in `zipped` are not considered. `overflow` is set when the fan walk at h's
  // target exceeds 10000 steps.
  DequeHalfedge* zip_partner(DequeHalfedge* h, const std::set<int>& zipped, bool& overflow) const;
  // Removes short open edges that cut a corner between two long open edges; of several
  // between the same two long edges only the shortest.
  void collapse_corner_chamfers();
  // Follows the open half-edges into loops appended to `loops` (each taken out of
  // m_open_edges): 0, -1 when a dead end cannot be mended or a walk exceeds the half-edge
  // count, or 100000000 plus the surface index of a half-edge met that belongs to another
  // loop.
  int collect_open_loops(std::vector<OpenLoop>& loops);
  // Walks the crack from the pair h (ending at t's origin) and t, pair by pair, until its
  // sides are twinned or part: 0 closed or stopped, 1 a split found no next half-edge, -1 no
  // next pair or over 1000000 steps, or a surface code (100000000 plus a surface index).
  int zip(DequeHalfedge*& h, DequeHalfedge*& t, std::set<int>& zipped);
  // Zips every open half-edge with its partner: 0, or the first negative code of zip (-1
  // also for a fan walk over 10000 steps).
  int zip_pass();
  // Clears what would stop a clean zip at the open half-edge p: a very short edge, an
  // isolated or spiky triangle, slivers against a folded face, a flat triangle. 0, -2 (a
  // flat triangle whose long side cannot be flipped), -119999 (a flat triangle open on all
  // sides with no neighbour running back), or a surface code of collapse_bridge_edge.
  int clean_open_edge(DequeHalfedge* p);
  // The faces reachable from p's face across twinned edges, all bad triangles on p's
  // surface (p's own face untested); false at the first neighbour that is not.
  bool collect_bad_patch(DequeHalfedge* p, std::set<int>& faces) const;
  // An open half-edge ending at p's origin or leaving p's target runs back along p.
  bool has_reverse_open_neighbour(const DequeHalfedge* p) const;
  // Joins two loops that are the two sides of one crack; false when they have no contact
  // or the zip fails.
  bool join_loops(OpenLoop& first, OpenLoop& second, std::set<int>& zipped);
  // The best vertex-vertex and vertex-edge contacts between two loops (half-edges of the
  // second loop s, of the first r); distances start at 0.9999999900000001.
  struct LoopContact {
    DequeHalfedge* edge_s = nullptr;    // s2: the edge touched
    DequeHalfedge* edge_r = nullptr;    // r2: its origin touches s2
    DequeHalfedge* vertex_s = nullptr;  // s1: its target is nearest r1's origin
    DequeHalfedge* vertex_r = nullptr;  // r1
    double edge_distance = 0.9999999900000001;
    double vertex_distance = 0.9999999900000001;
  };
  LoopContact closest_loop_contact(const OpenLoop& first, const OpenLoop& second) const;
  // Takes short loop edges between two sharply turning neighbours out of the loop and
  // collapses them.
  void drop_sharp_short_edges(OpenLoop& loop);
  // Clean-up passes, chamfers, zip pass, degenerate loop edges, open loops, loop joining
  // and loop closing: 0, 123, 20201, -222, -1 or the code of the loop closing.
  int repair_open_edges();
  // --- end of zipper run and stages ---

  // --- triangle edits ---
  // Half-edges are removed through the doctor, which keeps m_open_edges and m_open_vertices.
  //
  // Collapses e when its face is a triangle: a triangle open on both other sides goes whole;
  // otherwise the face and its three half-edges go, the end with fewer outgoing half-edges
  // joins the other (the target on a tie) and the two other sides are twinned (or the lone
  // twin opened). Any other face is left alone.
  void collapse_triangle_edge(DequeHalfedge* e);
  // The same, keeping the origin when its id is keep's, else the target.
  void collapse_triangle_edge_to(DequeHalfedge* e, const DequeVertex* keep);
  // Removes e; a triangle goes with its other two half-edges (their twins joined), a longer
  // loop closes over the gap.
  void remove_halfedge_from_face(DequeHalfedge* e);
  // Removes e's triangle and the vertex at e's target; e.prev's twin becomes open.
  void remove_dangling_triangle(DequeHalfedge* e);
  // Moves every half-edge leaving a to b and removes a.
  void merge_vertex_into(DequeVertex* a, DequeVertex* b);
  // Removes e and its twin from their faces and merges the ends onto keep (by id, else the
  // target); appends every open half-edge at the kept vertex that now lies on a twinned edge
  // as a three-fold pair. False when e has no twin.
  bool collapse_twinned_edge(DequeHalfedge* e, const DequeVertex* keep,
                             std::vector<ThreeFoldPair>& pairs);
  // collapse_twinned_edge, then every three-fold pair it leaves resolved by collapsing the
  // rest of the twinned half-edge's triangle and twinning the open one across. 0, or
  // 100000000 plus the surface index of the face where it failed.
  int collapse_bridge_edge(DequeHalfedge* e, const DequeVertex* keep);
  // --- end of triangle edits ---
};

}  // namespace KestGeometry
