#pragma once
// Closes the open loops that the edge zipper could not zip: two-edge loops become one edge,
// an isolated face goes, a planar loop gets a plane cap, a thin sheet a reversed copy and any
// other loop a subdivided, triangulated cap.

#include <set>
#include <vector>

namespace KestGeometry {

class DequeMesh;
class EdgeZipper;
struct DequeFace;
struct DequeHalfedge;
struct OpenLoop;

class LoopCloser {
 public:
  LoopCloser(std::vector<OpenLoop>& loops, std::set<int>& handled, EdgeZipper& zipper);

  // Closes every loop whose index is not in `handled`, in ascending order, adding each
  // closed index; records the loop count in the doctor. 0, or the first non-zero code of
  // close_loop (the loops after it stay open).
  static int close_loops(std::vector<OpenLoop>& loops, std::set<int>& handled, EdgeZipper& zipper);

  // 0 closed or nothing to do; -1 a cap or sheet copy failed; 100000000 plus a surface
  // index when the loop lies in one face that is not isolated or a curved cap has a corner
  // without a usable diagonal.
  int close_loop(OpenLoop& loop);
  // The faces reachable from the face of the smallest id of `edges` across twinned edges
  // that are not loop edges; false when an edge on the way is open or a face touches no
  // loop edge.
  bool collect_loop_patch(const std::set<int>& edges, std::set<int>& faces) const;
  // Closes the sheet `faces` (triangles) with reversed copies on reversed copies of their
  // surfaces; -1 at a face that is no triangle (the copies made stay).
  int double_patch(const std::set<int>& faces);
  // Caps the loop with one face on a new plane through its centroid and moves its vertices
  // onto that plane: 0, -1 for an empty loop, 12324 when the cap's loop does not close
  // within 100000 steps.
  int close_planar_loop(OpenLoop& loop);
  // Caps the loop with one face on the cylinder it runs along both ways, else on a new
  // free-form surface, cuts it at reflex corners and across narrow strips and triangulates
  // every part: 0, -1 or a surface code.
  int close_curved_loop(OpenLoop& loop);
  // The reversed twin loop of the loop, its half-edges on `face`; the twin of the loop's
  // first half-edge, or null for an empty loop.
  DequeHalfedge* build_closing_loop(OpenLoop& loop, DequeFace* face);

 private:
  std::vector<OpenLoop>& m_loops;
  std::set<int>& m_handled;
  EdgeZipper& m_zipper;
  DequeMesh& m_mesh;
};

}  // namespace KestGeometry
