#pragma once
// Snapping of a layer polygon's loops onto the loops of a board side: nearly coincident
// vertices fuse, vertices within tolerance of an edge move onto it, crossing edges share a
// new vertex, and every vertex where edges of both now meet gets its edge ends recorded.

#include <cstdint>
#include <map>
#include <optional>
#include <set>
#include <vector>

#include "KestGeometry/src/Planar/PlanarFaceBuilder.h"
#include "KestGeometry/src/Planar/SnapVertexMap.h"
#include "foundation/math/Vector.h"

namespace KestGeometry {

class DequeMesh;
struct DequeHalfedge;
struct DequeVertex;

// A place where an edge is to be split; sets run from the edge's target towards its origin.
struct SplitPoint {
  DequeVertex* vertex = nullptr;
  double parameter = 0.0;
  int face_index = -1;
  int end_tag = 0;
};
struct SplitPointLess {
  bool operator()(const SplitPoint& a, const SplitPoint& b) const {
    return (1.0 - b.parameter) > (1.0 - a.parameter);
  }
};
using SplitPointSet = std::set<SplitPoint, SplitPointLess>;
using SplitMap = std::map<int, SplitPointSet>;

struct EdgeProjection {
  KestMath::Vec3d point;
  double parameter = 0.0;
  bool ok = false;
};

// A layer polygon: the first half-edge of its outer loop and of each hole loop.
struct PlanarPolygon {
  DequeHalfedge* outer = nullptr;
  std::vector<DequeHalfedge*> holes;
};

struct PlanarSnapContext {
  SnapVertexMap stars;
  SplitMap splits;
  DequeMesh* mesh = nullptr;
  const PlanarFaceOptions* options = nullptr;
  const std::set<int>* tracked = nullptr;
  // Buffers of the grid passes, kept from one edge to the next.
  std::vector<DequeHalfedge*> loop_scratch;
  std::vector<Profile2D::EdgeEntry> near_scratch;

  // Touched grid entries, keyed by the id of their loop start.
  using TouchedSet = std::map<int, ProfileLoopRef>;

  std::optional<TouchedSet> snap_polygon_against_grid(const PlanarPolygon& polygon,
                                                      const Profile2D& grid, int pass);
  bool snap_loop_against_grid(DequeHalfedge* start, const Profile2D& grid, TouchedSet& touched,
                              int pass);
  void apply_splits();
};

// One candidate pair: edge A of the board (or of the first loop), edge B of the loop being
// snapped (or of the second loop).
class EdgeSnapPair {
 public:
  EdgeSnapPair(DequeHalfedge* edge_a, DequeHalfedge* edge_b, PlanarSnapContext* context,
               SplitMap* splits, int face_index, int pass);
  // Loop-pair variant.
  EdgeSnapPair(DequeHalfedge* edge_a, DequeHalfedge* edge_b, PlanarSnapContext* context,
               SplitMap* splits);

  // True when the pair changed something that touches the candidate's grid entry.
  bool snap(DequeMesh& mesh, const std::set<int>& tracked);

 private:
  void measure();
  bool end_near_start(DequeMesh& mesh, const std::set<int>& tracked, bool& flag);
  void merge_start_vertices(DequeMesh& mesh);
  void move_onto_edge(DequeHalfedge* point_edge, DequeHalfedge* segment_edge,
                      const EdgeProjection& projection, int split_tag, int end_tag);
  int board_tag() const { return pass == 1 ? 2 : 1; }
  bool has_split_at(const DequeHalfedge* h, const DequeVertex* v) const;

  DequeHalfedge* edge_a;
  DequeHalfedge* edge_b;
  PlanarSnapContext* context;
  SplitMap* splits;
  int face_index;
  std::uint8_t pass;
  std::uint8_t pair_mode;
  KestMath::Vec2d a0, a1, b0, b1;
  double d_a0b0 = 0.0, d_a1b0 = 0.0, d_a0b1 = 0.0, d_a1b1 = 0.0, d_a0bp = 0.0, d_a0b2 = 0.0,
         d_apb0 = 0.0;
};

// Snaps the polygon against the outline grid, then the edge grid; the stars of the snap
// vertices, or none when a grid names a deleted half-edge.
std::optional<SnapVertexMap> snap_polygon_to_faces(const PlanarPolygon& polygon,
                                                   PlanarFaceBuilder& builder,
                                                   const PlanarFaceOptions& options);
// Snaps every edge of the second loop against every edge of the first.
std::optional<SnapVertexMap> snap_loop_pair(DequeHalfedge* first, DequeHalfedge* second,
                                            DequeMesh& mesh);
// Projects the origin of `point_edge` onto `segment_edge`.
EdgeProjection project_vertex_onto_edge(const DequeHalfedge& point_edge,
                                        const DequeHalfedge& segment_edge, const DequeMesh& mesh);
bool split_blocked_by_related(const DequeHalfedge& point_edge, const KestMath::Vec3d& x,
                              const DequeMesh& mesh);
// Gives the vertices coinciding with `vertex` on other levels its x and y.
void copy_xy_to_related(const DequeVertex& vertex, DequeMesh& mesh);

}  // namespace KestGeometry
