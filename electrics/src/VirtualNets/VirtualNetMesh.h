#pragma once
// Half-edge mesh of a solid virtual net: one face per triangle, twins paired by directed
// vertex pairs. Elements point at each other, so they live in deques (stable addresses) and
// the mesh is never copied.

#include <deque>
#include <vector>

#include "KestGeometry/src/Core/CompactMesh.h"
#include "KestGeometry/src/DequeMesh/Surfaces/AnalyticalSurfaceData.h"

namespace KestElectrics {

struct VirtualNetMesh {
  std::deque<KestGeometry::kest_Vertex> vertices;
  std::deque<KestGeometry::kest_Halfedge> halfedges;
  std::deque<KestGeometry::kest_Face> faces;
  std::deque<KestGeometry::BrepSurfaceData> surfaces;

  VirtualNetMesh() = default;
  VirtualNetMesh(const VirtualNetMesh&) = delete;
  VirtualNetMesh& operator=(const VirtualNetMesh&) = delete;

  void clear();
  bool empty() const { return vertices.empty(); }

  // Replaces the mesh: vertex i at points[i], a copy of every surface, then per triangle k a
  // face (id k, the triangle's normal, surface triangle_surfaces[k]) with three half-edges
  // whose twins are the half-edges of the reversed vertex pairs. An edge used only once
  // leaves a reversed half-edge without face, origin or loop.
  // A degenerate triangle gets the zero normal. A triangle naming a vertex that does not
  // exist leaves the whole mesh empty (false, with a warning on "KestElectrics"); a missing
  // or unknown surface index gives surface -1 of unset type.
  bool build(const std::vector<KestGeometry::Vec3>& points,
             const std::vector<KestGeometry::kest_Triangle>& triangles,
             const std::vector<int>& triangle_surfaces,
             const std::vector<KestGeometry::BrepSurfaceData>& surface_records);
};

}  // namespace KestElectrics
