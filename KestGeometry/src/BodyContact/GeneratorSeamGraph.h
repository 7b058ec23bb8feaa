#pragma once
// Seams of generator edges: chains of cylinder generators that continue from vertex to vertex
// and their coincident copies on touching bodies. A move of one seam vertex is carried along
// the whole seam so that every generator stays parallel to its cylinder's axis; when any step
// fails, every moved vertex goes back to where it was.

#include <deque>
#include <optional>
#include <set>
#include <unordered_map>
#include <vector>

#include "KestGeometry/src/DequeMesh/Surfaces/AnalyticalSurfaceData.h"

namespace KestGeometry {

class DequeMesh;
struct DequeHalfedge;
struct DequeVertex;

struct SeamResult {
  bool changed = false;
  bool ok = true;
  bool operator==(const SeamResult&) const = default;
};

struct SeamNode {
  DequeHalfedge* halfedge = nullptr;
  const AnalyticalSurfaceData* surface = nullptr;  // the generator's cylinder, or null
  std::vector<SeamNode*> end_side;                 // generators continuing at the end vertex
  std::vector<SeamNode*> origin_side;              // generators arriving at the origin
  std::vector<SeamNode*> coincident;               // copies on touching bodies

  // Links `before` to `after` (after continues at before's end) unless already linked.
  static void link(SeamNode& before, SeamNode& after);
};

class GeneratorSeamGraph {
 public:
  // Ring walks give up after this many steps; the graph is then invalid.
  static constexpr int kRingStepCap = 10000;

  struct MoveRecord {
    SeamNode* node = nullptr;
    int side = 0;  // 0 moves the node's end vertex, 1 its origin
    Vec3 target;   // the point whose axial line the vertex must reach
  };

  GeneratorSeamGraph(DequeMesh& mesh, DequeHalfedge& start);

  // False when a vertex ring met while collecting the seam did not close.
  bool valid() const { return m_valid; }
  bool closed_ring() const { return m_closed_ring; }
  const std::deque<SeamNode>& nodes() const { return m_nodes; }
  const std::vector<SeamNode*>& origin_chain() const { return m_origin_chain; }
  const std::vector<SeamNode*>& end_chain() const { return m_end_chain; }
  SeamNode* root() { return m_root; }

  SeamResult align_from_root(const Vec3& T);
  bool propagate(const MoveRecord& start, bool both_sides);
  std::optional<Vec3> move_node_vertex(const MoveRecord& record, const std::set<int>& visited);
  std::optional<Vec3> move_vertex_to_boundary_target(DequeVertex& V, const Vec3& T,
                                                     const AnalyticalSurfaceData* S);
  void save_group_positions(DequeVertex& V, const Vec3& P);
  void restore_positions();
  void update_seam_normals();

 private:
  SeamNode* node_for(int halfedge_id);
  SeamNode& add_node(DequeHalfedge& h);
  void collect();
  void order_chains();
  bool shares_group(DequeVertex* a, DequeVertex* b);
  // Some saved vertex is no longer at its saved position.
  bool moved_any() const;

  DequeMesh* m_mesh;
  std::deque<SeamNode> m_nodes;
  std::vector<SeamNode*> m_origin_chain;
  std::vector<SeamNode*> m_end_chain;
  std::unordered_map<int, Vec3> m_saved_positions;
  bool m_closed_ring = false;
  bool m_valid = true;
  SeamNode* m_root = nullptr;
};

// The cylinder of a generator: of h's face when h is a cylinder generator, else of the twin's
// face when the twin is one; null otherwise.
const AnalyticalSurfaceData* generator_cylinder(const DequeMesh& mesh, const DequeHalfedge& h);

// Some outgoing edge of V lies on a cylinder face without the generator flag, with no arc on
// the cylinder (below 1e-5) and within |cos| > 0.999 of its axis.
bool has_axial_cylinder_edge(const DequeMesh& mesh, const DequeVertex& V);
// The largest arc length on its cylinder of the nodes' generators; -1 for none.
double max_generator_arc(const DequeMesh& mesh, const std::vector<SeamNode*>& nodes);

// The public seam operations answer { changed, ok }. A seam whose collection met an open
// vertex ring changes nothing.
SeamResult seam_align_to_point(DequeMesh& mesh, DequeHalfedge& h, const Vec3& T);
SeamResult seam_move_vertex(DequeMesh& mesh, DequeVertex& V, const Vec3& T, DequeHalfedge& h);
SeamResult seam_straighten(DequeMesh& mesh, DequeHalfedge& h);
SeamResult seam_align_pair(DequeMesh& mesh, DequeHalfedge& h1, DequeHalfedge& h2);

}  // namespace KestGeometry
