#pragma once
// Stitching of imprint segments: where the sides of a segment still overlap, the two touching
// cylinder regions are joined into one body along it (the faces between the two boundaries
// dissolve, two-edge loops go, vertices whose rings stay apart are unzipped), or made
// partners that keep their own copies of the shared boundary.

#include <array>
#include <set>
#include <utility>
#include <vector>

#include "KestGeometry/src/BodyContact/ImprintRegions.h"
#include "KestGeometry/src/DequeMesh/Surfaces/AnalyticalSurfaceData.h"

namespace KestGeometry {

class DequeMesh;
class ImprintSegment;
struct DequeFace;
struct DequeHalfedge;

// A face handed to the strip-face dissolve, and whether a loop took it over.
struct HeldFace {
  DequeFace* face = nullptr;
  bool kept = false;
};

// The join of the segments of one surface pair: the mesh, the surface records of both sides,
// the caller's collected sets and the folded-edge set.
class SegmentJoinContext {
 public:
  SegmentJoinContext(DequeMesh& mesh, BrepSurfaceData* first, BrepSurfaceData* second,
                     CylinderMarkSets& collected, std::set<int>& folded);

  // Closes every region (ascending vertex id; regions of deleted vertices are skipped):
  // three-edge regions are repaired, others must hold two corners on each list; the corners
  // are crossed over and the two-edge loops left go. False at the first region that fails.
  bool close_regions(RegionMap& map);
  // The strip-face dissolve of every id (ascending) with the two faces held; a held face
  // that no loop took is deleted and leaves its surface.
  bool dissolve_between(const std::set<int>& ids, DequeFace* f0, DequeFace* f1);

 private:
  int surface_index(int side) const;

  DequeMesh& m_mesh;
  std::array<BrepSurfaceData*, 2> m_surfaces;
  CylinderMarkSets& m_collected;
  std::set<int>& m_folded;
};

// Joins the two sides of every segment in order. `collected` holds the caller's surface
// indices (first) and across-face ids (second); faces whose edges fold back onto each other
// go into `folded_edges`. False at the first segment that cannot be joined; the edits made
// so far stay.
bool join_imprint_segments(std::vector<ImprintSegment>& segments, CylinderMarkSets& collected,
                           std::set<int>& folded_edges);

// Makes the two sides of every segment partners: each body gets its own copy of the shared
// boundary, faces across from each other are linked as partners and every vertex both bodies
// used is split into one per body. False at the first failure; the edits made so far stay.
bool partner_imprint_segments(std::vector<ImprintSegment>& segments, CylinderMarkSets& collected);

// Corners of a region whose first list holds three half-edges: collapses the odd one's
// triangle. (handled, ok); not handled when the list holds another number.
std::pair<bool, bool> repair_three_edge_region(DequeMesh& mesh, RegionRecord& record);
void collapse_region_triangle(DequeMesh& mesh, RegionRecord& record, int d, int f, int e);
// Removes the loop of h when it holds h and one more half-edge; their outer twins become
// twins of each other. An outer half-edge off surface `surface` whose faces fold back
// (normals below -0.99) goes into `folded_edges`. False, with h.next made its origin's
// outgoing half-edge, when the loop is longer.
bool remove_two_gon(DequeMesh& mesh, DequeHalfedge* h, std::set<int>& folded_edges, int surface);
// Gives the ring of the second corner's far side a vertex of its own unless the two rings
// at the region's vertex are already one.
bool unzip_region_vertex(DequeMesh& mesh, const RegionRecord& record);
// One boundary half-edge of a dissolve: a two-edge loop goes; a loop on a held face takes
// that face (the first time) or a copy of it, and its half-edges are not visited again.
// False when a loop does not close.
bool dissolve_halfedge_face(DequeMesh& mesh, int id, std::set<int>& skip, std::set<int>& faces,
                            HeldFace& first, HeldFace& second);

}  // namespace KestGeometry
