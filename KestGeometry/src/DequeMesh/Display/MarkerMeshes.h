#pragma once
// Small indexed triangle meshes for the markers of the 3D view: cone and cylinder (the
// view combines them into an arrow), half torus and flat ring (rotation markers). All sizes
// are the arguments; the caller scales nothing afterwards.

#include <cstdint>
#include <vector>

#include "foundation/math/Vector.h"

namespace KestGeometry {

struct MarkerMesh {
  std::vector<KestMath::Vec3Prototype<float>> positions;
  // One per position, same order.
  std::vector<KestMath::Vec3Prototype<float>> normals;
  // Three per triangle; the order fixes the winding.
  std::vector<std::uint32_t> indices;
};

// 16 segments, 18 vertices, 32 triangles; apex at (0, height, 0), base in y = 0.
MarkerMesh make_cone_marker(float radius, float height);

// 32 segments, 66 vertices, 128 triangles; axis along y, centred on the origin.
MarkerMesh make_cylinder_marker(float radius, float height);

// Tube through 180 degrees spanning the radii radius1 and radius2, rotated by angle
// (radians) about +y: 17 rings of 8 vertices and a fan at each end; 138 vertices,
// 272 triangles.
MarkerMesh make_half_torus_marker(float radius1, float radius2, float angle);

// Flat ring between radius1 and radius2 in the plane x = 0 rotated by angle (radians) about
// +z; 64 segments, 128 vertices, 256 triangles, each emitted with both windings.
MarkerMesh make_flat_ring_marker(float radius1, float radius2, float angle);

}  // namespace KestGeometry
