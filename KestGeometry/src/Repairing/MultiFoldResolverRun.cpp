// The driver of the multi-fold edge resolver and its first phase: edges with five or more
// members are reduced to pairs, single open edges or fans of four or three.

#include <set>

#include "KestGeometry/src/DequeMesh/DequeMesh.h"
#include "KestGeometry/src/DequeMesh/Elements/RingWalk.h"
#include "KestGeometry/src/Repairing/MeshDoctor.h"
#include "KestGeometry/src/Repairing/MultiFoldEdgeResolver.h"

namespace KestGeometry {

// The order matters because the first phase files its leftovers into the four-fold and three-fold
// lists that later phases read. A non-zero code returns at once and skips the final clear, so the
// remaining lists keep their contents.
int MultiFoldEdgeResolver::run() {
  if (const int code = resolve_high_fold_edges(); code != 0) return code;
  if (const int code = resolve_four_fold_edges(); code != 0) return code;
  m_four_fold_edges.clear();
  if (const int code = resolve_three_fold_edges(); code != 0) return code;
  m_three_fold_edges.clear();
  if (const int code = resolve_two_fold_pairs(); code != 0) return code;
  clear();
  return 0;
}

void MultiFoldEdgeResolver::remove_faces_dropping_ids(const FaceIds& faces, std::set<int>& fan) {
  DequeMesh& m = mesh();
  for (int id : faces) {
    DequeFace* face = m.face_at(id);
    if (face == nullptr) continue;
    m.remove_face(face);
    walk_loop(face->first, kLoneLoopStepCap, [&](DequeHalfedge& e) {
      m_doctor->remove_halfedge(&e);
      m_unpaired_halfedges.erase(e.id);
      fan.erase(e.id);
    });
  }
}

// All regions are collected before the first face goes, so each walk sees the mesh unchanged, and
// a face reached from two members is removed once. A walk that passes the cap adds nothing; with
// 257 face slots the cap is 25.
bool MultiFoldEdgeResolver::remove_small_regions_at(std::set<int>& fan) {
  const int cap = region_cap();
  FaceIds all;
  for (int id : fan) {
    const DequeHalfedge* h = halfedge(id);
    if (!mesh().is_live(h)) continue;
    FaceIds region;
    if (collect_small_region(h, region, cap)) all.insert(region.begin(), region.end());
  }
  if (all.empty()) return false;
  remove_faces_dropping_ids(all, fan);
  return true;
}

int MultiFoldEdgeResolver::resolve_high_fold_edges() {
  DequeMesh& m = mesh();
  for (std::size_t i = 0; i < m_high_fold_edges.size(); ++i) {
    std::set<int> fan;
    for (const FoldFanEntry& entry : m_high_fold_edges[i]) {
      if (!m.is_live(entry.halfedge)) continue;
      // Old twin links are cut first, so the members left after the removals can be paired afresh.
      entry.halfedge->twin = nullptr;
      fan.insert(entry.halfedge->id);
    }
    if (fan.empty()) return -1;
    DequeHalfedge* h0 = halfedge(*fan.begin());
    if (h0->length() < 0.00099999999) {
      // A degenerate edge: every member goes, keeping the lowest member's origin.
      const DequeVertex* keep = h0->origin;
      for (int id : fan) {
        DequeHalfedge* h = halfedge(id);
        // Liveness is tested again because the collapses edit the mesh while the ids are still
        // being walked.
        if (m.is_live(h)) m_doctor->m_edge_zipper.collapse_triangle_edge_to(h, keep);
      }
      continue;
    }
    remove_small_regions_at(fan);
    // The removals above erase ids from `fan`, so its size is the number of members left: five
    // members that lose one region with a single member become a four-fold fan. An emptied fan
    // ends in the default case, like one of five or more.
    switch (fan.size()) {
      case 1:
        open(halfedge(*fan.begin()));
        break;
      case 2:
        twin_linked(halfedge(*fan.begin()), halfedge(*fan.rbegin()));
        break;
      case 3:
        m_three_fold_edges.push_back(fan_of(fan));
        break;
      case 4:
        m_four_fold_edges.push_back(fan_of(fan));
        break;
      default:
        return -1;
    }
  }
  return 0;
}

}  // namespace KestGeometry
