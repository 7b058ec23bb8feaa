#pragma once
// The face-pair step of contact detection: two touching planar faces of different bodies are
// imprinted into each other, then glued into one body or kept as partner faces.

#include <cstdint>
#include <memory>
#include <set>
#include <unordered_map>
#include <vector>

#include "KestGeometry/src/BodyContact/ImprintRecords.h"

namespace KestGeometry {

class DequeMesh;
class FaceLoopState;
class OuterLoopCache;
class SyncedFaceLoops;
class SeamEdgeSet;
struct DequeFace;

struct FacePairAnswer {
  bool touching = false;
  bool ok = true;  // false: a conflict; the partial imprint stays in the mesh
};

// Per face, the loop edges already known not to cross one another, so that a face met in many
// pairs (a plate under many parts) has only its new or changed edges tested. Kept by the
// caller for one run over one mesh.
class LoopCrossingCache {
 public:
  LoopCrossingCache();
  ~LoopCrossingCache();
  struct Entry;
  // Faces with fewer loop edges are tested afresh every time.
  static constexpr std::size_t kMinEdges = 64;
  std::unordered_map<int, std::unique_ptr<Entry>> entries;  // by face id
  // The grid of the faces tested afresh, laid again for each of them.
  std::unique_ptr<Entry> scratch;
  // The loops of the face met by the latest imprint, when it has this many holes or more.
  static constexpr std::size_t kKeptLoops = 16;
  std::unique_ptr<FaceLoopState> loop_state;
  std::uint64_t calls = 0;  // imprints made with this cache
  // Kept loops that had to go the general way are kept again only after a pause that grows
  // with each such imprint, so that a face whose holes never append pays little for trying.
  std::uint32_t general_imprints = 0;
  std::uint64_t keep_again_at = 0;
  // The loops of the faces met as the second face of a pair with this many holes or more,
  // by face id: kept whatever the imprints between did, and brought up to date at each.
  std::unordered_map<int, std::unique_ptr<SyncedFaceLoops>> second_faces;
  // Every edit of the mesh between calls with this cache is made by these calls: they log
  // where they edited, and the kept second faces walk only their loops in reach of that.
  bool log_touches = false;
  TouchLog touches;
  // When the caller sets `outer_loops` (following `edits`), the apart test reads the faces'
  // outer loops from it, and every call that can edit the mesh logs in `edits` where it may
  // move vertices or relink loops: the faces' loops, of a kept second face only the part
  // under the first (the kept face logs its own moves and cuts beyond). Writes of planar
  // coordinates are not edits. The caller logs there any other edit of loops or vertex
  // positions it makes between calls.
  TouchLog edits;
  std::unique_ptr<OuterLoopCache> outer_loops;
  // The surfaces whose axis, or the normal of one of whose faces, an imprint changed, in the
  // order it did so (with `outer_loops` set).
  std::vector<int> turned_surfaces;
  // The frame of the latest pair, by the bits of the two normals it was made from: the faces
  // met one after another mostly lie on the same two planes.
  struct LastFrame {
    bool set = false;
    Vec3 nf, ng;
    PairFrame frame;
  } last_frame;
};

// Imprints face f (first) and face g into each other. With `imprint_flag` the contact region
// becomes a double-sided sheet whose faces are partners; without it the two bodies are glued
// along the overlap. Faces whose loops cross themselves join `rejected_faces`.
FacePairAnswer imprint_face_pair(DequeFace& f, DequeFace& g, bool imprint_flag, DequeMesh& mesh,
                                 SeamEdgeSet& seams, std::set<int>& rejected_faces,
                                 LoopCrossingCache* crossings = nullptr);

// Rows u, v, w with w = unit(n_F - n_G) from the two surface normals.
PairFrame compute_pair_frame(const DequeFace& f, const DequeFace& g, const DequeMesh& mesh);
// The same frame from the two normals themselves.
PairFrame frame_of_normals(const Vec3& nf, const Vec3& ng);
// True when the apart test of the imprint holds between the outer-loop box [flo, fhi] and
// every box within [low, high] in the frame: the test with room for its own rounding.
bool boxes_within_surely_apart(const Vec3& flo, const Vec3& fhi, const Vec3& low,
                               const Vec3& high, const PairFrame& frame);
// boxes_within_surely_apart against one outer-loop box [flo, fhi] in one frame, its share of
// the test measured once for many boxes [low, high].
class SurelyApartFrom {
 public:
  SurelyApartFrom(const Vec3& flo, const Vec3& fhi, const PairFrame& frame);
  bool operator()(const Vec3& low, const Vec3& high) const;

 private:
  Vec3 m_axes[2];
  double m_from[2];
  double m_to[2];
  double m_size;  // 1 and the box's largest coordinate (NaN left out)
};
// compute_pair_frame; with a cache, the frame of its latest pair when both normals are the same
// bit for bit.
PairFrame pair_frame(const DequeFace& f, const DequeFace& g, const DequeMesh& mesh,
                     LoopCrossingCache* crossings);
// The imprint of (f, g) with the cache would only count the call: neither face keeps loops and
// their outer loops are surely apart. Reads the cache's outer loops; edits nothing.
bool imprint_counts_only(const DequeFace& f, const DequeFace& g, const DequeMesh& mesh,
                         LoopCrossingCache& crossings);
// Some loop of the side's face crosses itself in the planar coordinates. With a cache, the
// same answer from the edges not yet known for the face.
bool loops_cross_themselves(const ImprintFaceSide& side, LoopCrossingCache* cache = nullptr);
// 1 when an edge at the smaller face's outer-loop vertices leaves the plane (|cos| > 0.1)
// towards the other face, 0 when none does, -1 when a vertex ring does not close within
// 10000 steps.
int has_edge_leaving_plane(DequeFace& f, DequeFace& g, DequeMesh& mesh);
// Largest distance of the face's vertices from the surface; vertices that can be moved onto
// it are moved and count 0. Negative when a loop does not close.
double plane_deviation(DequeFace& face, DequeMesh& mesh, const AnalyticalSurfaceData& surface);
// Removes spikes from the face's loops and moves their starts onto live half-edges; a face
// left without a live outer half-edge is removed. False when a loop cannot be cleaned.
bool repair_face_loops(DequeFace& face, DequeMesh& mesh);

}  // namespace KestGeometry
