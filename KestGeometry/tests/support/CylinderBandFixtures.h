#pragma once
// Faceted cylinders cut into bands by rings of vertices, for the cylinder region and band
// tests, and an observer that records the surface splits it is told of.

#include <utility>
#include <vector>

#include "KestGeometry/src/BodyContact/CylinderServices.h"
#include "KestGeometry/src/DequeMesh/DequeMesh.h"
#include "KestGeometry/tests/support/TestMeshes.h"

namespace KestGeometryTest {

// Surface indices of make_ring_cylinder.
constexpr int kRingBottom = 0;
constexpr int kRingTop = 1;
constexpr int kRingMantle = 2;

// Vertex i (taken modulo `segments`) of ring k.
inline int ring_vertex(int ring, int i, int segments) {
  return ring * segments + ((i % segments) + segments) % segments;
}

// Rings at the given heights, every vertex of a ring at the ring's height.
std::vector<std::vector<double>> flat_rings(const std::vector<double>& heights, int segments);

// Cylinder of `radius` around the z axis; ring k has `segments` vertices at the angles
// 2 pi i / segments and the heights rings[k][i] (the first and last rings must be flat: they
// carry the caps). Surfaces: bottom cap, top cap, mantle (a reversed cylinder). Faces: the
// mantle faces in order (face id = position in `mantle`), then the bottom and the top cap.
// Without `mantle` (loops of vertex ids), one quad per gap between rings and segment: face
// k * segments + i is ring k vertex i, ring k vertex i + 1, ring k + 1 vertex i + 1, ring k + 1
// vertex i.
TestSolid make_ring_cylinder(double radius, const std::vector<std::vector<double>>& rings,
                             int segments, const std::vector<std::vector<int>>& mantle = {});

// The default quads of make_ring_cylinder for `gaps` gaps between rings.
std::vector<std::vector<int>> ring_quads(int gaps, int segments);

// make_ring_cylinder of four quads between flat rings at 0 and 1 in which face 0 holds a
// zero-length edge from ring vertex (0, 1) to a second vertex (id 8) at the same place; face
// 1 starts at that vertex and the bottom cap (face 4) holds the edge the other way.
TestSolid make_ring_with_zero_length_edge();

// Records every call in order.
class RecordingContext : public KestGeometry::ContactSurfaceContext {
 public:
  std::vector<std::pair<int, int>> splits;  // (new surface, surface it was split from)
  std::vector<int> done;                    // surfaces that lost faces
  void add_sibling_surface(const KestGeometry::AnalyticalSurfaceData& surface,
                           int existing_id) override {
    splits.emplace_back(surface.index, existing_id);
  }
  void refresh_surface(const KestGeometry::AnalyticalSurfaceData& surface) override {
    done.push_back(surface.index);
  }
};

}  // namespace KestGeometryTest
