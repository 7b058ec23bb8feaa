#pragma once
// Walks over the session mesh shared by the scene buffers and the highlight: which half-edges
// are feature edges (in the order of the edge line lists) and the faces of a scene object in
// the order of its triangle list.

#include <cstddef>
#include <set>
#include <utility>
#include <vector>

#include "KestGeometry/src/Core/KestMesh.h"
#include "QuorlitexGUI/src/Standalone/GUI/meshes/VertexArrayObject.h"
#include "foundation/threads/SideBySide.h"

namespace quorlitex::scene {

using KestUtil::chunk_range;
using KestUtil::side_by_side;

// The two extreme generator half-edges of a cylinder surface of a part mesh (smallest and
// largest origin[k] + end[k]); none when the surface has no generator or one lies on its
// border.
std::vector<int> CylinderSilhouette(const KestGeometry::DequeMesh& mesh,
                                    const KestGeometry::BrepSurfaceData& surface);
// The silhouettes of every cylinder surface of the part mesh.
std::set<int> SilhouetteKeepSet(const KestGeometry::DequeMesh& mesh);
// The same silhouettes as an ascending list, worked out in `chunks` side by side: the surfaces
// are shared out in ranges, each walked whole by one chunk, but for those of more than
// `split_faces` faces (0: a share of the mesh's faces per chunk), whose faces are walked in
// ranges by all chunks.
std::vector<int> SilhouetteKeepList(const KestGeometry::DequeMesh& mesh, std::size_t chunks,
                                    std::size_t split_faces = 0);
// A half-edge of the part mesh drawn in the edge list: no twin, a twin on another surface,
// or a cylinder silhouette. Deleted and unlinked half-edges are never drawn.
bool IsPartFeatureEdge(const KestGeometry::DequeMesh& mesh, const KestGeometry::DequeHalfedge& h,
                       const std::set<int>& keep);
// IsPartFeatureEdge over the half-edges of one part mesh, with the silhouettes and the
// cylinder surfaces gathered once into flat tables.
class PartFeatureEdges {
 public:
  explicit PartFeatureEdges(const KestGeometry::DequeMesh& mesh, std::size_t chunks = 1);
  bool operator()(const KestGeometry::DequeHalfedge& h) const;

 private:
  const KestGeometry::DequeMesh& mesh_;
  std::vector<int> keep_;       // ascending
  std::vector<char> cylinder_;  // per surface position
};
// Both ends of every feature edge of the part mesh (PartFeatureEdges) in ascending half-edge
// id, appended to `out`; the half-edges are tested in `chunks` ranges side by side and the
// ranges' ends joined in order, so any chunk count gives the same list.
void AppendPartEdgeEnds(const KestGeometry::DequeMesh& mesh, std::size_t chunks,
                        std::vector<VertexArrayObject::Float3>& out);
// The same ends, each of the `chunks` ranges' into its own list: out[first .. first + chunks)
// (out grows to hold them; each list is cleared but keeps its storage). Joined in order they are
// AppendPartEdgeEnds' list.
void GatherPartEdgeEndChunks(const KestGeometry::DequeMesh& mesh, std::size_t chunks,
                             std::vector<std::vector<VertexArrayObject::Float3>>& out,
                             std::size_t first);
// A half-edge of the combined mesh drawn in the edge list: no twin, or a twin on another
// B-rep surface.
bool IsCombinedFeatureEdge(const KestGeometry::kest_Halfedge& h);
// Combined-mesh half-edge ids per component (their face's component), ascending.
std::vector<std::vector<int>> HalfedgesByComponent(const KestGeometry::KestMesh& mesh);

// The component's part, or null when its index names no part.
const KestGeometry::KestPart* PartOf(const KestGeometry::KestMesh& mesh, int component);
// The combined-mesh faces of a component that exist, ascending.
std::vector<const KestGeometry::kest_Face*> CombinedFaces(const KestGeometry::KestMesh& mesh,
                                                          int component);

}  // namespace quorlitex::scene
