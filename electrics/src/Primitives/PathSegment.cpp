/*
 * Finds the mesh face that both ends of a path segment lie on, and turns a path round. The lookup
 * decodes the two encoded end elements, puts them in the order vertex, edge, face and hands the
 * pair to the matching common-face query, whose null answer it passes on. The reversal works in
 * place and needs no mesh.
 */
#include "electrics/src/Primitives/PathSegment.h"

#include <algorithm>
#include <utility>

#include "KestGeometry/src/Core/KestMesh.h"
#include "electrics/src/Primitives/MeshElementQueries.h"

namespace KestElectrics {

using KestGeometry::kest_Face;
using KestGeometry::KestMesh;

const kest_Face* PathSegment::common_face(const KestMesh& mesh, const VirtualNetRanges&) const {
  // Virtual-net values are decoded as invalid here, so a stored value past the domain's
  // virtual nets cannot throw.
  DecodedPrimitive p = primitive_kind_of_mesh(start_primitive, mesh);
  DecodedPrimitive q = primitive_kind_of_mesh(end_primitive, mesh);
  if (p.kind == PrimitiveKind::Invalid || q.kind == PrimitiveKind::Invalid) return nullptr;
  // Ordering the pair leaves the switch six combinations instead of nine: a face start with an
  // edge end becomes edge p and face q. Equal kinds keep start before end.
  if (p.kind > q.kind) std::swap(p, q);
  const auto vertex = [&](const DecodedPrimitive& d) -> const KestGeometry::kest_Vertex& {
    return mesh.m_vertices[d.index];
  };
  const auto edge = [&](const DecodedPrimitive& d) -> const KestGeometry::kest_Halfedge& {
    return mesh.m_halfedges[d.index];
  };
  const auto face = [&](const DecodedPrimitive& d) -> const kest_Face& {
    return mesh.m_faces[d.index];
  };
  switch (p.kind) {
    case PrimitiveKind::Vertex:
      if (q.kind == PrimitiveKind::Vertex) return common_face_of_vertices(mesh, vertex(p), vertex(q));
      if (q.kind == PrimitiveKind::Edge) return common_face_of_vertex_and_edge(mesh, vertex(p), edge(q));
      return common_face_of_face_and_vertex(mesh, face(q), vertex(p));
    case PrimitiveKind::Edge:
      if (q.kind == PrimitiveKind::Edge) return common_face_of_edges(mesh, edge(p), edge(q));
      return common_face_of_face_and_edge(mesh, face(q), edge(p));
    case PrimitiveKind::Face:
      // Two different faces give null, even where they meet at an edge.
      return p.index == q.index ? &face(p) : nullptr;
    default:
      return nullptr;
  }
}

void reverse_path_points(std::vector<PathSegment>& segments) {
  std::reverse(segments.begin(), segments.end());
  for (PathSegment& segment : segments) {
    std::swap(segment.start, segment.end);
    // The elements move with their points, so each point keeps the element it lies on.
    std::swap(segment.start_primitive, segment.end_primitive);
  }
}

}  // namespace KestElectrics
