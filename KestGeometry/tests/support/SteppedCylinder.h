#pragma once
// Faceted cylinders whose generator lines carry extra side vertices, for the level-cut tests.

#include <map>
#include <utility>
#include <vector>

#include "KestGeometry/tests/support/TestMeshes.h"

namespace KestGeometryTest {

// A faceted cylinder about the z axis (caps on planes 0 and 1, mantle on cylinder 2) whose
// generator lines may carry extra vertices: levels[i] lists the heights of the vertices on
// line i (the line through ring vertex i), which then lie on the sides of both mantle faces
// at that line.
struct SteppedCylinder {
  TestSolid body;
  std::map<std::pair<int, double>, int> side_vertex;  // (line, height) -> point index
};

SteppedCylinder make_stepped_cylinder(int segments, double radius, double height,
                                      const std::map<int, std::vector<double>>& levels);

}  // namespace KestGeometryTest
