// Joining boundary loops of one plane that touch at a vertex into one loop.

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <optional>

#include "KestGeometry/src/NewRepairing/RepairModules.h"

namespace KestGeometry {

namespace {

// Loops that lie in nearly one plane. The plane is that of the loop that opened the group and is
// not averaged as others join. The indices are positions in the caller's loop vector, so they hold
// only while that vector keeps its order.
struct LoopPlaneGroup {
  Vec3 normal;
  Vec3 point;
  std::vector<std::int64_t> loop_indices;
};

// Normal of the loop's best-fitting plane: the axis of the smallest spread.
Vec3 loop_normal(const BoundaryLoop& loop) { return loop.principal_axes[2]; }

// An empty loop is erased at i before i has been stored in a group, so the indices stored earlier,
// which are all smaller, stay right.
std::vector<LoopPlaneGroup> group_coplanar_loops(std::vector<BoundaryLoop>& loops) {
  std::vector<LoopPlaneGroup> groups;
  std::size_t i = 0;
  while (i < loops.size()) {
    BoundaryLoop& loop = loops[i];
    loop.refresh();
    if (loop.entries.empty()) {
      loops.erase(loops.begin() + static_cast<std::ptrdiff_t>(i));
      continue;
    }
    const Vec3 n = loop_normal(loop);
    const Vec3 c = loop.centroid;
    bool placed = false;
    for (LoopPlaneGroup& g : groups) {
      // The sign of the normals is ignored, so loops that run in opposite senses can share a
      // group. For unit normals 0.99 allows about 8 degrees of tilt.
      if (std::abs(Vec3::dot(n, g.normal)) > 0.99 && std::abs(Vec3::dot(g.point - c, n)) < 0.01) {
        g.loop_indices.push_back(static_cast<std::int64_t>(i));
        placed = true;
        break;
      }
    }
    if (!placed) groups.push_back(LoopPlaneGroup{n, c, {static_cast<std::int64_t>(i)}});
    ++i;
  }
  return groups;
}

// Takes the chains by value because it rotates them. All tests come before merge_vertices, so a
// pair they reject leaves the mesh as it was.
std::optional<BoundaryLoop> join_touching_chains(MeshRepairContext& context,
                                                 std::vector<DequeHalfedge*> A,
                                                 std::vector<DequeHalfedge*> B) {
  auto placed = [](const DequeHalfedge* h) {
    return h != nullptr && h->origin != nullptr && h->target_vertex() != nullptr;
  };
  if (A.empty() || B.empty() || !std::all_of(A.begin(), A.end(), placed) ||
      !std::all_of(B.begin(), B.end(), placed)) {
    return std::nullopt;
  }
  double best = 1.01e-4;
  std::size_t bi = 0;
  std::size_t bj = 0;
  for (std::size_t i = 0; i < A.size(); ++i) {
    for (std::size_t j = 0; j < B.size(); ++j) {
      const double d = (A[i]->origin->position - B[j]->origin->position).squared_length();
      if (d < best) {
        best = d;
        bi = i;
        bj = j;
      }
    }
  }
  // Distances here are squared, so the limit is 0.001 in length: origins 0.0005 apart give 2.5e-7
  // and pass, origins 0.002 apart give 4e-6 and fail.
  if (!(best < 1e-6)) return std::nullopt;
  // Both chains now start at the touching vertex, so in a closed chain the last half-edge of B
  // arrives where the first of A leaves.
  std::rotate(A.begin(), A.begin() + static_cast<std::ptrdiff_t>(bi), A.end());
  std::rotate(B.begin(), B.begin() + static_cast<std::ptrdiff_t>(bj), B.end());
  const Vec3 a = A.front()->direction();
  const Vec3 b = B.back()->direction();
  // The arriving and the leaving half-edge must run nearly against each other, which gives the
  // joined loop a sharp turn that stitching can start from.
  if (!(Vec3::dot(a, b) < -0.8)) return std::nullopt;
  DequeVertex* kept = A.front()->origin;
  DequeVertex* dropped = B.back()->target_vertex();
  if (kept == nullptr || dropped == nullptr) return std::nullopt;
  if (!context.merge_vertices(kept->id, dropped->id, false)) return std::nullopt;
  std::vector<DequeHalfedge*> joined = A;
  joined.insert(joined.end(), B.begin(), B.end());
  return BoundaryLoop(joined, context, -2);
}

// A joined loop is not offered to the group again, so a loop is joined at most once per call: with
// members 0, 1, 2, joining 0 and 2 leaves only 1.
std::vector<BoundaryLoop> join_loops_in_group(MeshRepairContext& context, LoopPlaneGroup& group,
                                              std::vector<BoundaryLoop>& loops) {
  std::vector<BoundaryLoop> joined;
  std::vector<std::int64_t>& members = group.loop_indices;
  std::size_t i = 0;
  while (i + 1 < members.size()) {
    bool found = false;
    const std::vector<DequeHalfedge*> A =
        loops[static_cast<std::size_t>(members[i])].live_halfedges();
    for (std::size_t d = i + 1; d < members.size(); ++d) {
      std::vector<DequeHalfedge*> B = loops[static_cast<std::size_t>(members[d])].live_halfedges();
      std::optional<BoundaryLoop> result = join_touching_chains(context, A, std::move(B));
      if (!result) continue;
      joined.push_back(std::move(*result));
      // The later position d goes first; erasing i first would shift d. Afterwards i already names
      // the next member, so it is not advanced.
      members.erase(members.begin() + static_cast<std::ptrdiff_t>(d));
      members.erase(members.begin() + static_cast<std::ptrdiff_t>(i));
      found = true;
      break;
    }
    if (!found) ++i;
  }
  return joined;
}

}  // namespace

// Returns how many loops the joins saved. The count is taken after empty loops are dropped: of 5
// loops with 1 empty, one join leaves 3 and returns 1.
int BoundaryLoopMatcher::process_loops(MeshRepairContext& repair_mesh,
                                       std::vector<BoundaryLoop>& loops) {
  std::vector<LoopPlaneGroup> groups = group_coplanar_loops(loops);
  const std::size_t grouped = loops.size();
  std::vector<BoundaryLoop> result;
  for (LoopPlaneGroup& group : groups) {
    if (group.loop_indices.size() >= 2) {
      for (BoundaryLoop& joined : join_loops_in_group(repair_mesh, group, loops)) {
        result.push_back(std::move(joined));
      }
    }
    // Only members that found no partner are still listed here. They are rebuilt from their live
    // half-edges, since a merge may have changed the mesh.
    for (std::int64_t index : group.loop_indices) {
      const BoundaryLoop& source = loops[static_cast<std::size_t>(index)];
      result.emplace_back(source.live_halfedges(), repair_mesh, source.index);
    }
  }
  loops = std::move(result);
  return static_cast<int>(grouped - loops.size());
}

}  // namespace KestGeometry
