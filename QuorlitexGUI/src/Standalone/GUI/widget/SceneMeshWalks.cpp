#include "QuorlitexGUI/src/Standalone/GUI/widget/SceneMeshWalks.h"

#include <algorithm>
#include <cmath>

#include "foundation/math/IndexRange.h"

namespace quorlitex::scene {

using namespace KestGeometry;

namespace {

const BrepSurfaceData* surface_of_face(const DequeMesh& mesh, const DequeFace* face) {
  return face != nullptr ? mesh.surface_at(face->surface) : nullptr;
}

}  // namespace

std::vector<int> CylinderSilhouette(const DequeMesh& mesh, const BrepSurfaceData& surface) {
  const Vec3& axis = surface.axis;
  std::vector<const DequeHalfedge*> generators;
  // Collects the loop's edges along the axis; false when one of them leaves the surface.
  const auto walk = [&](const DequeHalfedge* start) {
    const DequeHalfedge* h = start;
    for (std::size_t step = 0; h != nullptr && step < DequeFace::kLoopWalkCap; ++step) {
      if (has_ends(h)) {
        const Vec3 d = (h->target_vertex()->position - h->origin->position).normalized_or_zero();
        if (std::abs(Vec3::dot(d, axis)) > 0.9) {
          const DequeFace* across = h->face_across();
          if ((h->face && h->face->surface != surface.index) ||
              (across && across->surface != surface.index))
            return false;
          generators.push_back(h);
        }
      }
      h = h->next;
      if (h == start) break;
    }
    return true;
  };
  for (int face_id : surface.faces) {
    const DequeFace* face = mesh.face_at(face_id);
    if (face == nullptr || mesh.is_face_id_deleted(face_id)) continue;
    if (!walk(face->first)) return {};
    for (const DequeHalfedge* start : face->inner_loops)
      if (!walk(start)) return {};
  }
  if (generators.empty()) return {};
  const std::size_t k = std::abs(axis.x) > std::abs(axis.y) ? 1 : 0;
  const DequeHalfedge* low = nullptr;
  const DequeHalfedge* high = nullptr;
  double low_score = 0, high_score = 0;
  for (const DequeHalfedge* h : generators) {
    const double s = h->origin->position[k] + h->target_vertex()->position[k];
    if (low == nullptr || s < low_score) low = h, low_score = s;
    if (high == nullptr || s > high_score) high = h, high_score = s;
  }
  return {low->id, high->id};
}

std::set<int> SilhouetteKeepSet(const DequeMesh& mesh) {
  std::set<int> keep;
  for (const BrepSurfaceData& s : mesh.m_surfaces) {
    if (s.type != Cylinder) continue;
    for (int id : CylinderSilhouette(mesh, s)) keep.insert(id);
  }
  return keep;
}

bool IsPartFeatureEdge(const DequeMesh& mesh, const DequeHalfedge& h, const std::set<int>& keep) {
  if (mesh.is_halfedge_id_deleted(h.id) || h.face == nullptr || !has_ends(&h)) return false;
  const DequeFace* across = h.face_across();
  if (across == nullptr || across->surface != h.face->surface) return true;
  const BrepSurfaceData* s = surface_of_face(mesh, h.face);
  return s != nullptr && s->type == Cylinder && keep.count(h.id) != 0;
}

PartFeatureEdges::PartFeatureEdges(const DequeMesh& mesh) : mesh_(mesh) {
  const std::set<int> keep = SilhouetteKeepSet(mesh);
  keep_.assign(keep.begin(), keep.end());
  cylinder_.reserve(mesh.m_surfaces.size());
  for (const BrepSurfaceData& s : mesh.m_surfaces) cylinder_.push_back(s.type == Cylinder);
}

bool PartFeatureEdges::operator()(const DequeHalfedge& h) const {
  if (h.face == nullptr || !has_ends(&h)) return false;
  if (!mesh_.m_deleted_halfedges.empty() && mesh_.is_halfedge_id_deleted(h.id)) return false;
  const DequeFace* across = h.face_across();
  const int surface = h.face->surface;
  if (across == nullptr || across->surface != surface) return true;
  return KestUtil::in_range(surface, cylinder_.size()) && cylinder_[std::size_t(surface)] != 0 &&
         std::binary_search(keep_.begin(), keep_.end(), h.id);
}

bool IsCombinedFeatureEdge(const kest_Halfedge& h) {
  if (h.face == nullptr || h.origin == nullptr || h.next == nullptr || h.next->origin == nullptr)
    return false;
  return h.twin == nullptr || h.twin->face == nullptr || h.twin->face->surface != h.face->surface;
}

std::vector<std::vector<int>> HalfedgesByComponent(const KestMesh& mesh) {
  std::vector<std::vector<int>> result(mesh.m_components.size());
  for (const kest_Halfedge& h : mesh.m_halfedges) {
    if (h.face == nullptr || !KestUtil::in_range(h.face->component, result.size())) continue;
    result[static_cast<std::size_t>(h.face->component)].push_back(h.id);
  }
  return result;
}

const KestPart* PartOf(const KestMesh& mesh, int component) {
  if (!KestUtil::in_range(component, mesh.m_components.size())) return nullptr;
  return KestUtil::element_at(mesh.m_parts, mesh.m_components[std::size_t(component)].part_index);
}

std::vector<const kest_Face*> CombinedFaces(const KestMesh& mesh, int component) {
  std::vector<const kest_Face*> faces;
  if (!KestUtil::in_range(component, mesh.m_components.size())) return faces;
  for (int id : mesh.m_components[std::size_t(component)].related_ids) {
    if (const kest_Face* f = KestUtil::element_at(mesh.m_faces, id)) faces.push_back(f);
  }
  return faces;
}

}  // namespace quorlitex::scene
