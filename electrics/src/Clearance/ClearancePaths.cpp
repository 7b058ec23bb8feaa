/*
 * Copies finished clearance paths into result records and numbers the mesh feature where a path's
 * last segment starts. pathElementId decodes a primitive and hands edges and vertices to their own
 * rules, which favour an adjoining curved surface over the edge or vertex itself. computePaths
 * keys its candidates by this number together with the arrival entity, so features that share a
 * number compete and the shorter path stays.
 */
#include "electrics/src/Clearance/ClearancePaths.h"

#include <utility>

#include "KestGeometry/src/Core/KestMesh.h"

namespace KestElectrics {

using KestGeometry::kest_Face;
using KestGeometry::kest_Halfedge;
using KestGeometry::kest_Vertex;

ClearancePathRecord ClearancePath::toRecord() const {
  ClearancePathRecord record;
  record.distance = distance;
  record.direct = direct;
  record.segments = segments;
  return record;
}

ClearancePathRecordLists collect_path_records(const ClearancePathLists& paths) {
  ClearancePathRecordLists out(paths.size());
  for (std::size_t t = 0; t < paths.size(); ++t) {
    // An empty list keeps its place, so index t means the same target in both results.
    if (paths[t].empty()) continue;
    out[t].reserve(paths[t].size());
    for (const ClearancePath& p : paths[t]) out[t].push_back(p.toRecord());
  }
  return out;
}

PathElementRanges PathElementRanges::of_mesh(const KestGeometry::KestMesh& mesh,
                                             std::int32_t edge_groups) {
  // With 10 surfaces, 4 edge groups, 8 vertices and 24 half-edges, vertex 3 becomes 14 + 3 = 17
  // and virtual nets start at 46.
  return {std::int32_t(mesh.m_surfaces.size()), edge_groups, std::int32_t(mesh.m_vertices.size()),
          std::int32_t(mesh.m_halfedges.size())};
}

std::int32_t pathElementIdOfEdge(const kest_Halfedge& h, std::int32_t edge_group,
                                 std::int32_t first_edge_group, std::int32_t first_halfedge) {
  // Both sides are read unchecked: the half-edge needs a face and a twin with a face.
  const kest_Face& f = *h.face;
  const kest_Face& t = *h.twin->face;
  const bool f_plane = f.type == KestGeometry::Plane;
  const bool t_plane = t.type == KestGeometry::Plane;
  if (f_plane) {
    if (!t_plane) return t.surface;
    return edge_group >= 0 ? first_edge_group + edge_group : first_halfedge + h.id;
  }
  if (t_plane) return f.surface;
  if (f.type != t.type) return f.type < t.type ? f.surface : t.surface;
  return f.surface < t.surface ? f.surface : t.surface;
}

std::int32_t pathElementIdOfVertex(const kest_Vertex& v, std::int32_t first_vertex) {
  int best_type = 0;
  int best_surface = -1;
  const kest_Halfedge* start = v.halfedge;
  const kest_Halfedge* h = start;
  for (int step = 0; h && step < KestGeometry::kCompactLoopStepLimit; ++step) {
    const kest_Face& f = *h->face;
    if (int(f.type) > 1) {
      // best_type starts at 0, below every type admitted here, so the first one must enter through
      // the negative best_surface.
      const bool better = best_surface < 0 || int(f.type) < best_type ||
                          (int(f.type) == best_type && f.surface < best_surface);
      if (better) {
        best_type = int(f.type);
        best_surface = f.surface;
      }
    }
    // A missing twin ends the walk, leaving faces beyond that boundary unvisited.
    h = h->twin ? h->twin->next : nullptr;
    if (h == start) break;
  }
  return best_surface >= 0 ? best_surface : first_vertex + v.id;
}

std::int32_t pathElementId(const KestGeometry::KestMesh& mesh, const VirtualNetRanges& nets,
                           const PathElementRanges& ranges, const std::vector<int>& edge_groups,
                           EncodedPrimitive primitive) {
  const DecodedPrimitive d = primitive_kind(primitive, mesh, nets);
  switch (d.kind) {
    case PrimitiveKind::Edge: {
      const int group = d.index < edge_groups.size() ? edge_groups[d.index] : -1;
      return pathElementIdOfEdge(mesh.m_halfedges[d.index], group, ranges.first_edge_group(),
                                 ranges.first_halfedge());
    }
    case PrimitiveKind::Vertex:
      return pathElementIdOfVertex(mesh.m_vertices[d.index], ranges.first_vertex());
    case PrimitiveKind::Face:
      return mesh.m_faces[d.index].surface;
    case PrimitiveKind::VirtualNet:
      // This range comes last and has no upper end, so computePaths recognises virtual nets by one
      // comparison with its start.
      return ranges.first_virtual_net() + virtual_net_local_index(primitive, mesh);
    default:
      return -1;
  }
}

}  // namespace KestElectrics
