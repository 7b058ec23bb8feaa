#pragma once
// Compact meshes for the tests, made the way the application makes them: the solids are built
// into one part mesh and converted one to one with DequeMesh::triangulate_into_mesh.
//
//   KestMesh mesh = make_compact_mesh({make_box(Vec3(0, 0, 0), Vec3(1, 1, 1))});
//   KestMesh plate = compact_slotted_plate();
//
// In the result, solid i is part i placed by component i (faces and surfaces carry both
// indices), the surfaces of the solids follow one another (component i's global surface
// indices name the combined mesh's surfaces of solid i), the mesh is in state 3 and its edge
// fans are grouped. Solids that touch with coincident corners and edges (see
// make_imprinted_plate) come out as the contact imprint leaves them: partner vertices,
// related half-edges (listed in m_related_halfedges) and partner faces.

#include <map>
#include <utility>
#include <vector>

#include "KestGeometry/src/Core/KestMesh.h"
#include "KestGeometry/src/DequeMesh/DequeMesh.h"
#include "KestGeometry/tests/support/TestMeshes.h"

namespace KestGeometryTest {

// A solid whose faces may have holes (TestSolid faces have none).
struct HoledTestSolid {
  explicit HoledTestSolid(TestSolid body_ = {}) : body(std::move(body_)) {}
  TestSolid body;
  // Face index in body.faces -> its hole loops (point indices, clockwise seen from outside).
  std::map<int, std::vector<std::vector<int>>> holes;
};

struct CompactMeshOptions {
  // Coincident vertices, antiparallel coincident edges and faces with the same corners of
  // different solids become partners / related / partner faces (within 1e-9).
  bool link_touching = true;
  // One part (with its own part mesh, state 2) and one component per solid, under one root
  // assembly; without them the conversion adds its single default component.
  bool parts = true;
  // Bounding box, surface attributes and edge fans refreshed after the conversion.
  bool edge_fans = true;
};

// The solids as one part mesh in state 2, ready for the conversion. Throws
// std::invalid_argument for a face or hole that names no point or surface.
void build_combined_deque_mesh(const std::vector<HoledTestSolid>& solids, KestGeometry::DequeMesh& mesh,
                               bool link_touching = true);

// Builds and converts the solids. Throws std::runtime_error when the conversion reports a
// broken link or a face left without triangles.
KestGeometry::KestMesh make_compact_mesh(const std::vector<TestSolid>& solids,
                                         const CompactMeshOptions& options = {});
KestGeometry::KestMesh make_compact_mesh(const std::vector<HoledTestSolid>& solids,
                                         const CompactMeshOptions& options = {});

// Shapes with holes. Both are boxes from `corner` with the given extents along x, y and z;
// `inner_low` and `inner_high` give an x-y rectangle strictly inside the top.
// A through slot: with FaceStyle::Polygons top and bottom are single faces with the slot as a
// hole and each slot wall is one face; with FaceStyle::Triangles every face is a triangle.
HoledTestSolid make_slotted_plate(const Vec3& corner, double width, double depth, double thickness,
                              const Vec3& inner_low, const Vec3& inner_high,
                              FaceStyle style = FaceStyle::Polygons);
// The top carries the rectangle as its own face (two triangles with FaceStyle::Triangles, the
// diagonal from the low corner, as make_box gives a box bottom), the rest of the top around
// it, as the contact imprint of a box standing there leaves it.
HoledTestSolid make_imprinted_plate(const Vec3& corner, double width, double depth, double thickness,
                                const Vec3& inner_low, const Vec3& inner_high,
                                FaceStyle style = FaceStyle::Polygons);

// Ready meshes.
// Cube [0, 1]^3 of triangles: 8 vertices, 12 faces, 36 half-edges.
KestGeometry::KestMesh compact_box();
// Cubes [0, 1]^3 and [3, 4] x [0, 1] x [0, 1] of triangles.
KestGeometry::KestMesh compact_two_boxes_apart();
// Plate [0, 10] x [0, 6] x [0, 1] with the slot [3, 7] x [2, 4].
KestGeometry::KestMesh compact_slotted_plate(FaceStyle style = FaceStyle::Polygons);
// Plate [0, 10] x [0, 10] x [0, 1] (part 0) with the box [3, 6] x [3, 6] x [1, 4] (part 1)
// standing on it, the contact imprinted: every edge of the contact region (the outline, and
// with triangles the diagonal) has a fan of four half-edges.
KestGeometry::KestMesh compact_box_on_plate(FaceStyle style = FaceStyle::Triangles);
// make_cylinder(5, 10, segments, style): caps on planes 0 and 1, mantle on cylinder 2.
KestGeometry::KestMesh compact_faceted_cylinder(int segments = 16,
                                                FaceStyle style = FaceStyle::Triangles);

}  // namespace KestGeometryTest
