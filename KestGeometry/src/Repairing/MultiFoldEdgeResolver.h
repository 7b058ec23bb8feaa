#pragma once
// Repairs edges of a part mesh that carry more than two half-edges, and pairs of half-edges
// of one edge that run the same way. Member of the MeshDoctor.

#include <set>
#include <utility>
#include <vector>

namespace KestGeometry {

class DequeMesh;
class MeshDoctor;
struct DequeFace;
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
  // The four phases in order; 0, or the first code of a phase: -1, 20101, 20102, 20103,
  // 20110, 99999 or a surface code (100000000 plus a surface index).
  int run();
  // Edges of five or more members: small regions removed, the rest twinned, opened or filed
  // as a four- or three-fold fan. 0, or -1 for an edge left with no or five or more members.
  int resolve_high_fold_edges();
  // The sheet and duplicate pre-pass, then the ordered rules per edge: 0, -1, 20101, 20102,
  // 20103 or a surface code.
  int resolve_four_fold_edges();
  // 0, -1 (a smooth-region removal left neither one nor two members) or 20110 (no pair runs
  // opposite ways and the members do not share their origin).
  int resolve_three_fold_edges();
  // 0, or 99999 when a neighbour of a merged short edge has no twin.
  int resolve_two_fold_pairs();
  // --- end of resolver run ---

  // --- fold region tools ---
  // Face ids are those of the mesh; a fan id set holds the ids of the live members of one
  // edge and loses the ids of half-edges that a removal takes away.
  using FaceIds = std::set<int>;
  // A triangle one of whose corners lies within 0.00099999999 of the opposite side's line,
  // between its ends.
  bool is_flat_triangle(const DequeFace& face) const;
  // The region behind h (fill over twins, unpaired half-edges are barriers); false as soon as
  // it holds more than `cap` faces.
  bool collect_small_region(const DequeHalfedge* h, FaceIds& faces, int cap) const;
  // The whole region behind h; true when every crossing was a fold crossing (flat triangle,
  // opposite normals below -0.999, or a sheet half-edge).
  bool collect_region(const DequeHalfedge* h, FaceIds& faces) const;
  // The region behind h over crossings with n . n > -0.9 between exactly equal surfaces.
  bool collect_smooth_region(const DequeHalfedge* h, FaceIds& faces) const;
  // The region behind h; false as soon as a crossing changes the surface index.
  bool collect_single_surface_island(const DequeHalfedge* h, FaceIds& faces) const;
  // The surfaces of the region behind h, which may only cross onto surfaces equal to h's;
  // true when every face of every surface met was visited (a closed set of surfaces).
  bool collect_closed_surfaces(const DequeHalfedge* h, std::set<int>& surfaces) const;
  // Over opposite-running twins without barriers: 0 when the region reaches another surface,
  // 1 when it folds back (n . n <= -0.3), else 2.
  int classify_surface_region(const DequeHalfedge* h) const;
  // Removes the faces with their loops; twins of removed half-edges that were paired become
  // open, unpaired ids are dropped. Always true.
  bool remove_region(const FaceIds& faces, std::set<int>& fan);
  // collect_region from h, then remove_region unless `only_if_degenerate` and the region is
  // not degenerate; true when removed.
  bool remove_region_of(const DequeHalfedge* h, std::set<int>& fan, bool only_if_degenerate);
  // Removes the faces and their loop half-edges, nothing more.
  void remove_faces(FaceIds faces);
  // Removes the faces of h's surface reachable from h's face; twins on other surfaces become
  // open. The inside variant passes over unpaired half-edges altogether. Always true.
  bool remove_surface_patch(DequeHalfedge* h);
  bool remove_surface_patch_inside(DequeHalfedge* h);
  // Exactly two members: filed as a two-fold pair when they share their origin (false), else
  // twinned with vertex links and taken off the unpaired set (true).
  bool pair_last_two(std::set<int>& fan);
  // Drops deleted members; none left or one (opened) gives false; else !pair_last_two.
  bool prune_and_pair(std::set<int>& fan);
  // --- end of fold region tools ---

  // --- phase helpers ---
  bool remove_small_regions_at(std::set<int>& fan);
  bool pair_overlapping_four_fold_edges();
  bool drop_smaller_duplicate(const std::pair<DequeHalfedge*, DequeHalfedge*>& pair, int& id);
  bool resolve_by_region_sizes(const FoldFan& fan);
  bool pair_four_by_angle(const std::set<int>& fan);
  bool remove_smaller_duplicate_region(std::set<int>& fan);
  // A fan of the live half-edges of the ids, inserted in ascending id order.
  FoldFan fan_of(const std::set<int>& ids);
  // Removes the faces and their loop half-edges; the ids leave the unpaired set and `fan`,
  // twins stay as they are.
  void remove_faces_dropping_ids(const FaceIds& faces, std::set<int>& fan);
  static void twin(DequeHalfedge* a, DequeHalfedge* b);
  // twin, and each made the outgoing half-edge of its origin.
  static void twin_linked(DequeHalfedge* a, DequeHalfedge* b);
  // --- end of phase helpers ---

 private:
  DequeMesh& mesh() const;
  std::set<int>& open_edges() const;
  DequeHalfedge* halfedge(int id) const;
  // Twin null and the id into the zipper's open-edge set.
  void open(DequeHalfedge* h) const;
  void file_pair(const DequeHalfedge* a, const DequeHalfedge* b);
  // Face slot count times 0.1, truncated.
  int region_cap() const;
  int resolve_four_fold_edge(std::size_t index);
  int resolve_three_fold_edge(const FoldFan& fan);
  int resolve_two_fold_pair(std::size_t index);
};

}  // namespace KestGeometry
