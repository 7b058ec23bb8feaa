#pragma once
// Faceted solids of revolution about the z axis, for the special-part tests: a profile of
// (distance from the axis, height) points in clockwise order is turned into rings of
// `segments` vertices; caps on the axis are single polygons, slanted ends on the axis fans of
// triangles, every other profile segment a ring of quads.

#include <vector>

#include "KestGeometry/tests/support/TestMeshes.h"
#include "foundation/math/Vector.h"

namespace KestGeometryTest {

// `cylinders` false puts the vertical bands on free-form surfaces instead of cylinders.
TestSolid make_revolved_solid(const std::vector<KestMath::Vec2d>& profile, int segments,
                              bool cylinders = true);

// A screw: a shank of radius 0.5 from h = 0 to 4 under a head of radius 1 up to h = 5.
TestSolid make_headed_screw(int segments, bool cylinders = true);
// A tube: radii 1 and 2, height 3.
TestSolid make_tube(int segments);
// A coil of `count` tori about the z axis (centre-line radius `radius`, wire radius `wire`)
// stacked `pitch` apart from h = 0, each of segments x wire_segments quads on a free-form
// surface; neighbours overlap when the pitch is below twice the wire radius.
TestSolid make_torus_coil(int count, double radius, double wire, double pitch, int segments,
                          int wire_segments);

}  // namespace KestGeometryTest
