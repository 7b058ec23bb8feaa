#pragma once
// Part sources for the multi-fold and fold repair tests: triangles on numbered surfaces, and
// solids glued together at shared points, built through the part build with a doctor.

#include <array>
#include <set>
#include <vector>

#include "KestGeometry/src/Core/PartSourceMesh.h"
#include "KestGeometry/tests/support/TestMeshes.h"

namespace KestGeometryTest {

struct FoldTriangle {
  std::array<int, 3> corners;
  int surface = 0;
};

// Triangles with their own normals on surfaces 0 .. max: each surface a plane through its
// first triangle, or a free-form surface when listed in `free_form`.
KestGeometry::PartSourceMesh fold_source(const std::vector<Vec3>& points,
                                         const std::vector<FoldTriangle>& triangles,
                                         const std::set<int>& free_form = {});

// The triangles of the bodies in one source, equal points shared and every face of every body
// on a surface of its own body (surface indices renumbered after each other).
KestGeometry::PartSourceMesh glued_source(const std::vector<TestSolid>& bodies);

// A closed prism over the triangle (0,0), (cos a, sin a), (cos b, sin b) (angles in degrees)
// from z = 0 to z = 1: its edge along z through the origin is what the prisms of one fan
// share. Eight triangles on five planes.
TestSolid make_wedge(double a, double b);

// Appends the triangle (a, b, apex) on a new plane surface of its own.
void add_fin(KestGeometry::PartSourceMesh& source, int a, int b, const Vec3& apex);

// The index of the point, or -1.
int point_index(const KestGeometry::PartSourceMesh& source, const Vec3& p);

// Wedges of 60 degrees starting at the given angles, glued along their edge on the z axis,
// with a fin triangle on that edge when asked.
KestGeometry::PartSourceMesh wedge_fan(const std::vector<double>& starts, bool fin);

}  // namespace KestGeometryTest
