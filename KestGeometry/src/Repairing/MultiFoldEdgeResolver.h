#pragma once
// Repairs edges of a part mesh that carry more than two half-edges, and pairs of half-edges
// of one edge that run the same way. Member of the MeshDoctor.

#include <set>
#include <utility>
#include <vector>

namespace KestGeometry {

class DequeMesh;
class MeshDoctor;
struct DequeHalfedge;

struct FoldFanEntry {
  DequeHalfedge* halfedge = nullptr;
  double apex_height = 0.0;  // distance of the previous half-edge's origin from the edge line

  bool operator<(const FoldFanEntry& other) const { return apex_height < other.apex_height; }
};

// Members of one multi-fold edge from the flattest face to the highest; equal heights keep
// their insertion order.
using FoldFan = std::multiset<FoldFanEntry>;

class MultiFoldEdgeResolver {
 public:
  std::vector<FoldFan> m_three_fold_edges;
  std::vector<FoldFan> m_four_fold_edges;
  std::vector<FoldFan> m_high_fold_edges;
  std::vector<std::pair<int, int>> m_two_fold_pairs;
  std::set<int> m_unpaired_halfedges;
  MeshDoctor* m_doctor = nullptr;
  bool m_sheet_edges_as_folds = true;
  std::set<int> m_resolved_four_fold;
  std::set<int> m_sheet_halfedges;

  MultiFoldEdgeResolver() = default;

  void set_sheet_edges_as_folds(bool value) { m_sheet_edges_as_folds = value; }
  // Empties the four lists and the three id sets; the owner and the flag stay.
  void clear();
  // Points every fan entry at the half-edge with the same id in `mesh` (null when `mesh` has
  // no such half-edge).
  void rebind_to(DequeMesh& mesh);

  // --- resolver run ---
  int run();
  // --- end of resolver run ---
};

}  // namespace KestGeometry
