/*
 * Decides which half-edges of a mesh are feature edges and turns them into pairs of float end
 * points. A half-edge counts when nothing lies across it, when the face across lies on another
 * surface, or when it is one of the two extreme axis-parallel edges kept for a cylinder. Those
 * extremes are computed first, over whole surfaces, and the per-half-edge test then only looks ids
 * up. The chunked paths give each worker its own output slot and join the slots in range order.
 * The closing functions answer similar questions for a KestMesh, by component and without the
 * cylinder rule.
 */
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
  // A missing or deleted face adds nothing but does not disqualify its surface, hence true.
  if (face == nullptr || mesh.is_face_id_deleted(face_id)) return true;
  const Vec3& axis = surface.axis;
  const auto walk = [&](const DequeHalfedge* start) {
    const DequeHalfedge* h = start;
    // The step cap ends the walk on a loop whose next links never lead back to its start.
    for (std::size_t step = 0; h != nullptr && step < DequeFace::kLoopWalkCap; ++step) {
      if (has_ends(h)) {
        const Vec3 d = (h->target_vertex()->position - h->origin->position).normalized_or_zero();
        // The absolute value accepts half-edges running either way along the axis. With a unit
        // axis, 0.9 admits directions within about 26 degrees of it.
        if (std::abs(Vec3::dot(d, axis)) > 0.9) {
          // One axis edge bordering another surface rejects the whole surface. Edges gathered
          // before that stay in the vector, so callers must ignore it after false.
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

// The coordinate that orders the generators of a surface of this axis.
std::size_t score_axis(const Vec3& axis) { return std::abs(axis.x) > std::abs(axis.y) ? 1 : 0; }

// The sum is twice the midpoint's coordinate and does not depend on direction, so the two
// half-edges of one edge tie and only the first one met can be kept.
double generator_score(const DequeHalfedge& h, std::size_t k) {
  return h.origin->position[k] + h.target_vertex()->position[k];
}

// The generators with the smallest and the largest origin[k] + end[k]; the first one met wins
// a tie.
std::vector<int> extreme_generators(const Vec3& axis,
                                    const std::vector<const DequeHalfedge*>& generators) {
  // Past this check both pointers get set by the first generator. With a single generator, or all
  // scores equal, the same id is returned twice; callers remove the repeat.
  if (generators.empty()) return {};
  const std::size_t k = score_axis(axis);
  const DequeHalfedge* low = nullptr;
  const DequeHalfedge* high = nullptr;
  double low_score = 0, high_score = 0;
  for (const DequeHalfedge* h : generators) {
    const double s = generator_score(*h, k);
    if (low == nullptr || s < low_score) low = h, low_score = s;
    if (high == nullptr || s > high_score) high = h, high_score = s;
  }
  return {low->id, high->id};
}

}  // namespace

// Does not check the surface type itself; SilhouetteKeepSet passes only cylinders. The result is
// empty when an axis edge leaves the surface or no generator exists.
std::vector<int> CylinderSilhouette(const DequeMesh& mesh, const BrepSurfaceData& surface) {
  std::vector<const DequeHalfedge*> generators;
  for (int face_id : surface.faces)
    if (!collect_generators(mesh, surface, face_id, generators)) return {};
  return extreme_generators(surface.axis, generators);
}

namespace {

// The silhouettes of the listed cylinder surfaces, one after the other, each one's face set cut
// into `chunks` ranges of ids walked side by side (the ids unsorted, a surface's two in order).
// Each range keeps its own first lowest and first highest generator; taken in range order, a
// later range's wins only when strictly lower or higher, as in one walk.
std::vector<int> split_surface_silhouettes(const DequeMesh& mesh,
                                           const std::vector<const BrepSurfaceData*>& surfaces,
                                           std::size_t chunks) {
  struct Extremes {
    bool left = false;  // an axis edge leaves the surface
    const DequeHalfedge* low = nullptr;
    const DequeHalfedge* high = nullptr;
    double low_score = 0, high_score = 0;
  };
  std::vector<int> keep;
  std::vector<Extremes> found(chunks);
  for (const BrepSurfaceData* s : surfaces) {
    const std::set<int>& faces = s->faces;
    if (faces.empty()) continue;
    const std::size_t k = score_axis(s->axis);
    const long long lo = *faces.begin();
    // The ranges divide the span of ids, not the number of faces, so gaps in the ids make them
    // uneven. Ids 10 to 29 in 4 chunks give a span of 20 and ranges starting at 10, 15, 20 and 25.
    // The products use long long so that span * i does not overflow an int.
    const long long span = static_cast<long long>(*faces.rbegin()) + 1 - lo;
    const auto n = static_cast<long long>(chunks);
    // Each call writes only found[c], so the ranges need no lock. The merge below reads every
    // slot, so all calls must have finished by then.
    side_by_side(chunks, [&](std::size_t c) {
      const auto i = static_cast<long long>(c);
      auto it = faces.lower_bound(static_cast<int>(lo + span * i / n));
      const auto end = i + 1 == n ? faces.end() : faces.lower_bound(static_cast<int>(lo + span * (i + 1) / n));
      Extremes& mine = found[c];
      // The slots are reused from one surface to the next, so the previous result has to be wiped.
      mine = Extremes{};
      std::vector<const DequeHalfedge*> generators;
      for (; it != end; ++it) {
        generators.clear();
        if (!collect_generators(mesh, *s, *it, generators)) {
          // Stops this range only; the others run on, and the merge then drops the surface.
          mine.left = true;
          return;
        }
        for (const DequeHalfedge* h : generators) {
          const double score = generator_score(*h, k);
          if (mine.low == nullptr || score < mine.low_score) mine.low = h, mine.low_score = score;
          if (mine.high == nullptr || score > mine.high_score) mine.high = h, mine.high_score = score;
        }
      }
    });
    // Merging in range order with strict comparisons keeps the earliest of equal scores, which
    // makes the chosen ids independent of the chunk count.
    Extremes all;
    for (const Extremes& mine : found) {
      all.left = all.left || mine.left;
      if (mine.low != nullptr && (all.low == nullptr || mine.low_score < all.low_score))
        all.low = mine.low, all.low_score = mine.low_score;
      if (mine.high != nullptr && (all.high == nullptr || mine.high_score > all.high_score))
        all.high = mine.high, all.high_score = mine.high_score;
    }
    if (all.left || all.low == nullptr) continue;
    keep.push_back(all.low->id);
    keep.push_back(all.high->id);
  }
  return keep;
}

}  // namespace

std::vector<int> SilhouetteKeepList(const DequeMesh& mesh, std::size_t chunks,
                                    std::size_t split_faces) {
  // The set is already sorted and free of duplicates, so this path returns the same form as the
  // chunked one.
  if (chunks <= 1) {
    const std::set<int> keep = SilhouetteKeepSet(mesh);
    return {keep.begin(), keep.end()};
  }
  // A surface with more faces than this is split across chunks instead of occupying one worker.
  // With 80,000 faces and 8 chunks the limit is 80,000 / 32 = 2,500; small meshes use 256.
  if (split_faces == 0) split_faces = std::max<std::size_t>(256, mesh.m_faces.size() / (4 * chunks));
  // Each chunk walks the cylinder surfaces of its range whole, and lists the large ones.
  const std::size_t surfaces = mesh.m_surfaces.size();
  // Stays at least 1 so that a mesh without surfaces still has a valid range to walk.
  const std::size_t ranges = std::max<std::size_t>(1, std::min(chunks, surfaces));
  std::vector<std::vector<int>> kept(ranges);
  std::vector<std::vector<const BrepSurfaceData*>> large(ranges);
  side_by_side(ranges, [&](std::size_t c) {
    const auto [begin, end] = chunk_range(surfaces, ranges, c);
    std::vector<const DequeHalfedge*> generators;
    for (std::size_t i = begin; i < end; ++i) {
      const BrepSurfaceData& s = mesh.m_surfaces[i];
      if (s.type != Cylinder) continue;
      if (s.faces.size() > split_faces) {
        // Set aside as a pointer into m_surfaces, so that vector must not change until the split
        // pass is done.
        large[c].push_back(&s);
        continue;
      }
      generators.clear();
      bool left = false;
      for (int face_id : s.faces) {
        if (!collect_generators(mesh, s, face_id, generators)) {
          left = true;
          break;
        }
      }
      if (!left)
        for (int id : extreme_generators(s.axis, generators)) kept[c].push_back(id);
    }
  });
  // The large surfaces are handled only after the first pass has returned, so one side_by_side
  // call never runs inside another.
  std::vector<const BrepSurfaceData*> split;
  for (const auto& mine : large) split.insert(split.end(), mine.begin(), mine.end());
  std::vector<int> keep;
  for (const auto& mine : kept) keep.insert(keep.end(), mine.begin(), mine.end());
  if (!split.empty()) {
    const std::vector<int> more = split_surface_silhouettes(mesh, split, chunks);
    keep.insert(keep.end(), more.begin(), more.end());
  }
  // PartFeatureEdges finds ids by binary search, which needs this order. Removing repeats also
  // covers a surface whose lowest and highest generator are the same.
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

// Single-edge form of the test, with the keep set supplied by the caller. It must accept the same
// half-edges as PartFeatureEdges, so change the two together.
bool IsPartFeatureEdge(const DequeMesh& mesh, const DequeHalfedge& h, const std::set<int>& keep) {
  if (mesh.is_halfedge_id_deleted(h.id) || h.face == nullptr || !has_ends(&h)) return false;
  const DequeFace* across = h.face_across();
  // A border edge or a change of surface is enough on its own; the keep set matters only inside
  // one surface.
  if (across == nullptr || across->surface != h.face->surface) return true;
  const BrepSurfaceData* s = surface_of_face(mesh, h.face);
  return s != nullptr && s->type == Cylinder && keep.count(h.id) != 0;
}

PartFeatureEdges::PartFeatureEdges(const DequeMesh& mesh, std::size_t chunks)
    : mesh_(mesh), keep_(SilhouetteKeepList(mesh, chunks)) {
  // One flag per position in m_surfaces, so that the test for each half-edge needs no surface
  // lookup.
  cylinder_.reserve(mesh.m_surfaces.size());
  for (const BrepSurfaceData& s : mesh.m_surfaces) cylinder_.push_back(s.type == Cylinder);
}

bool PartFeatureEdges::operator()(const DequeHalfedge& h) const {
  if (h.face == nullptr || !has_ends(&h)) return false;
  // With no deletions in the mesh, the lookup per half-edge is skipped.
  if (!mesh_.m_deleted_halfedges.empty() && mesh_.is_halfedge_id_deleted(h.id)) return false;
  const DequeFace* across = h.face_across();
  const int surface = h.face->surface;
  if (across == nullptr || across->surface != surface) return true;
  return KestUtil::in_range(surface, cylinder_.size()) && cylinder_[std::size_t(surface)] != 0 &&
         std::binary_search(keep_.begin(), keep_.end(), h.id);
}

namespace {

VertexArrayObject::Float3 to_float3(const Vec3& p) {
  return {static_cast<float>(p.x), static_cast<float>(p.y), static_cast<float>(p.z)};
}

// Appends two points or none, so the ends always stay paired.
void append_feature_ends(const PartFeatureEdges& feature, const DequeHalfedge& h,
                         std::vector<VertexArrayObject::Float3>& ends) {
  if (!feature(h)) return;
  ends.push_back(to_float3(h.origin->position));
  ends.push_back(to_float3(h.target_vertex()->position));
}

}  // namespace

// Adds to what out already holds. The chunk count is held between 1 and the number of half-edges,
// and a single chunk writes straight into out without temporary parts.
void AppendPartEdgeEnds(const DequeMesh& mesh, std::size_t chunks,
                        std::vector<VertexArrayObject::Float3>& out) {
  const std::size_t count = mesh.m_halfedges.size();
  chunks = std::max<std::size_t>(1, std::min(chunks, count));
  if (chunks == 1) {
    const PartFeatureEdges feature(mesh, 1);
    for (const DequeHalfedge& h : mesh.m_halfedges) append_feature_ends(feature, h, out);
    return;
  }
  std::vector<std::vector<VertexArrayObject::Float3>> parts;
  GatherPartEdgeEndChunks(mesh, chunks, parts, 0);
  // Counts the existing points too, so that the inserts below do not reallocate.
  std::size_t total = out.size();
  for (const auto& part : parts) total += part.size();
  out.reserve(total);
  for (const auto& part : parts) out.insert(out.end(), part.begin(), part.end());
}

void GatherPartEdgeEndChunks(const DequeMesh& mesh, std::size_t chunks,
                             std::vector<std::vector<VertexArrayObject::Float3>>& out,
                             std::size_t first) {
  const std::size_t count = mesh.m_halfedges.size();
  // Grows out when needed but never shrinks it, and does so before the workers start, because a
  // resize would invalidate the slots they write to.
  if (out.size() < first + chunks) out.resize(first + chunks);
  // Clears all the requested slots, including those no worker fills. With first 2, chunks 4 and 3
  // half-edges, slots 2 to 5 are cleared and only 2 to 4 are walked.
  for (std::size_t c = 0; c < chunks; ++c) out[first + c].clear();
  const std::size_t used = std::max<std::size_t>(1, std::min(chunks, count));
  // Built once and shared by all workers, which only read it.
  const PartFeatureEdges feature(mesh, used);
  // Each chunk gathers its own ends; the chunks past the half-edges stay empty.
  side_by_side(used, [&](std::size_t c) {
    const auto [begin, end] = chunk_range(count, used, c);
    std::vector<VertexArrayObject::Float3>& ends = out[first + c];
    for (std::size_t i = begin; i < end; ++i) append_feature_ends(feature, mesh.m_halfedges[i], ends);
  });
}

// Has no cylinder rule: an edge between two faces of the same surface is never a feature here.
bool IsCombinedFeatureEdge(const kest_Halfedge& h) {
  if (h.face == nullptr || h.origin == nullptr || h.next == nullptr || h.next->origin == nullptr)
    return false;
  return h.twin == nullptr || h.twin->face == nullptr || h.twin->face->surface != h.face->surface;
}

// The outer index is the component number, and ids keep the order of m_halfedges. Half-edges
// without a face or with a component out of range are left out; a component with none keeps an
// empty list.
std::vector<std::vector<int>> HalfedgesByComponent(const KestMesh& mesh) {
  std::vector<std::vector<int>> result(mesh.m_components.size());
  for (const kest_Halfedge& h : mesh.m_halfedges) {
    if (h.face == nullptr || !KestUtil::in_range(h.face->component, result.size())) continue;
    result[static_cast<std::size_t>(h.face->component)].push_back(h.id);
  }
  return result;
}

// The pointer refers into the mesh, so it lasts only as long as m_parts is unchanged. A component
// out of range gives null.
const KestPart* PartOf(const KestMesh& mesh, int component) {
  if (!KestUtil::in_range(component, mesh.m_components.size())) return nullptr;
  return KestUtil::element_at(mesh.m_parts, mesh.m_components[std::size_t(component)].part_index);
}

std::vector<const kest_Face*> CombinedFaces(const KestMesh& mesh, int component) {
  std::vector<const kest_Face*> faces;
  if (!KestUtil::in_range(component, mesh.m_components.size())) return faces;
  // Ids that match no face are dropped, so the result can be shorter than related_ids, but the
  // order is kept.
  for (int id : mesh.m_components[std::size_t(component)].related_ids) {
    if (const kest_Face* f = KestUtil::element_at(mesh.m_faces, id)) faces.push_back(f);
  }
  return faces;
}

}  // namespace quorlitex::scene
