#pragma once
// A point on the surface graph: a position in millimetres with the encoded vertex, half-edge,
// face or virtual net it lies on.

#include "electrics/src/Primitives/EncodedPrimitive.h"
#include "foundation/math/Vector.h"

namespace KestElectrics {

struct SurfacePoint {
  KestMath::Vec3Prototype<double> position{};
  EncodedPrimitive primitive = kInvalidPrimitive;

  friend bool operator==(const SurfacePoint&, const SurfacePoint&) = default;

  static SurfacePoint on_face(const KestGeometry::KestMesh& mesh, int face,
                              const KestMath::Vec3Prototype<double>& position);
  static SurfacePoint on_edge(const KestGeometry::KestMesh& mesh, int halfedge,
                              const KestMath::Vec3Prototype<double>& position);
  // The vertex's own position.
  static SurfacePoint at_vertex(const KestGeometry::KestMesh& mesh, int vertex);
  static SurfacePoint with_primitive(const KestMath::Vec3Prototype<double>& position,
                                     EncodedPrimitive primitive) {
    return {position, primitive};
  }
};

}  // namespace KestElectrics
