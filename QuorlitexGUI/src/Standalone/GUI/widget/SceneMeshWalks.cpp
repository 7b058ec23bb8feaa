#include "QuorlitexGUI/src/Standalone/GUI/widget/SceneMeshWalks.h"

#include <algorithm>
#include <cmath>
#include <future>

#include "foundation/math/IndexRange.h"

namespace quorlitex::scene {

using namespace KestGeometry;

namespace {

const BrepSurfaceData* surface_of_face(const DequeMesh& mesh, const DequeFace* face) {
  return face != nullptr ? mesh.surface_at(face->surface) : nullptr;
}

}  // namespace

namespace {

// Walks one face's loops (outer first) and collects their edges along the axis; false when
// one of them leaves the surface.
bool collect_generators(const DequeMesh& mesh, const BrepSurfaceData& surface, int face_id,
                        std::vector<const DequeHalfedge*>& generators) {
  const DequeFace* face = mesh.face_at(face_id);
  if (face == nullptr || mesh.is_face_id_deleted(face_id)) return true;
  const Vec3& axis = surface.axis;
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
  if (!walk(face->first)) return false;
  for (const DequeHalfedge* start : face->inner_loops)
    if (!walk(start)) return false;
  return true;
}

// The generators with the smallest and the largest origin[k] + end[k]; the first one met wins
// a tie.
std::vector<int> extreme_generators(const Vec3& axis,
                                    const std::vector<const DequeHalfedge*>& generators) {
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

}  // namespace

std::vector<int> CylinderSilhouette(const DequeMesh& mesh, const BrepSurfaceData& surface) {
  std::vector<const DequeHalfedge*> generators;
  for (int face_id : surface.faces)
    if (!collect_generators(mesh, surface, face_id, generators)) return {};
  return extreme_generators(surface.axis, generators);
}

std::vector<int> SilhouetteKeepList(const DequeMesh& mesh, std::size_t chunks) {
  if (chunks <= 1) {
    const std::set<int> keep = SilhouetteKeepSet(mesh);
    return {keep.begin(), keep.end()};
  }
  // Every face of every cylinder surface, surface by surface; the chunks split this list.
  struct Item {
    const BrepSurfaceData* surface;
    std::size_t slot;  // the surface's place among the cylinder surfaces
    int face;
  };
  std::vector<Item> items;
  std::size_t cylinders = 0;
  for (const BrepSurfaceData& s : mesh.m_surfaces) {
    if (s.type != Cylinder) continue;
    for (int face_id : s.faces) items.push_back({&s, cylinders, face_id});
    ++cylinders;
  }
  chunks = std::max<std::size_t>(1, std::min(chunks, items.size()));
  // A chunk's findings per surface it touched, in item order.
  struct Run {
    std::size_t slot;
    bool left = false;  // an axis edge leaves the surface
    std::vector<const DequeHalfedge*> generators;
  };
  std::vector<std::vector<Run>> runs(chunks);
  side_by_side(chunks, [&](std::size_t c) {
    const auto [begin, end] = chunk_range(items.size(), chunks, c);
    std::vector<Run>& mine = runs[c];
    for (std::size_t i = begin; i < end; ++i) {
      const Item& item = items[i];
      if (mine.empty() || mine.back().slot != item.slot) mine.push_back({item.slot, false, {}});
      Run& run = mine.back();
      if (!run.left && !collect_generators(mesh, *item.surface, item.face, run.generators))
        run.left = true;
    }
  });
  // The runs of one surface joined in chunk order give the single walk's generators.
  std::vector<char> left(cylinders, 0);
  std::vector<std::vector<const DequeHalfedge*>> generators(cylinders);
  for (std::vector<Run>& mine : runs) {
    for (Run& run : mine) {
      if (run.left) left[run.slot] = 1;
      std::vector<const DequeHalfedge*>& all = generators[run.slot];
      all.insert(all.end(), run.generators.begin(), run.generators.end());
    }
  }
  std::vector<int> keep;
  std::size_t slot = 0;
  for (const BrepSurfaceData& s : mesh.m_surfaces) {
    if (s.type != Cylinder) continue;
    if (left[slot] == 0)
      for (int id : extreme_generators(s.axis, generators[slot])) keep.push_back(id);
    ++slot;
  }
  std::sort(keep.begin(), keep.end());
  keep.erase(std::unique(keep.begin(), keep.end()), keep.end());
  return keep;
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

PartFeatureEdges::PartFeatureEdges(const DequeMesh& mesh, std::size_t chunks)
    : mesh_(mesh), keep_(SilhouetteKeepList(mesh, chunks)) {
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

void AppendPartEdgeEnds(const DequeMesh& mesh, std::size_t chunks,
                        std::vector<VertexArrayObject::Float3>& out) {
  const std::size_t count = mesh.m_halfedges.size();
  chunks = std::max<std::size_t>(1, std::min(chunks, count));
  const PartFeatureEdges feature(mesh, chunks);
  const auto to_float = [](const Vec3& p) {
    return VertexArrayObject::Float3{static_cast<float>(p.x), static_cast<float>(p.y),
                                     static_cast<float>(p.z)};
  };
  const auto append = [&](const DequeHalfedge& h, std::vector<VertexArrayObject::Float3>& ends) {
    if (!feature(h)) return;
    ends.push_back(to_float(h.origin->position));
    ends.push_back(to_float(h.target_vertex()->position));
  };
  if (chunks == 1) {
    for (const DequeHalfedge& h : mesh.m_halfedges) append(h, out);
    return;
  }
  const auto gather = [&](std::size_t begin, std::size_t end,
                          std::vector<VertexArrayObject::Float3>& ends) {
    for (std::size_t i = begin; i < end; ++i) append(mesh.m_halfedges[i], ends);
  };
  // Each chunk gathers its own ends; they are appended in chunk order.
  std::vector<std::vector<VertexArrayObject::Float3>> parts(chunks);
  side_by_side(chunks, [&](std::size_t c) {
    const auto [begin, end] = chunk_range(count, chunks, c);
    gather(begin, end, parts[c]);
  });
  std::size_t total = out.size();
  for (const auto& part : parts) total += part.size();
  out.reserve(total);
  for (const auto& part : parts) out.insert(out.end(), part.begin(), part.end());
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
