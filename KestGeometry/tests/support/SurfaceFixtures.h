#pragma once
// Surface records and curved solids for the surface comparison, projection and recognition
// tests.

#include <vector>

#include "KestGeometry/src/DequeMesh/DequeMesh.h"
#include "KestGeometry/tests/support/TestMeshes.h"
#include "foundation/math/Matrix.h"

namespace KestGeometryTest {

using KestGeometry::AnalyticalSurfaceData;
using KestGeometry::SurfaceType;

// Records with only their geometry set (index -1 unless given).
AnalyticalSurfaceData plane_record(const Vec3& origin, const Vec3& normal);
// A curved record of any kind: origin, unit axis, radii and orientation.
AnalyticalSurfaceData curved_record(SurfaceType type, const Vec3& origin, const Vec3& axis,
                                    double radius, bool reversed, double second_radius = 0.0);
AnalyticalSurfaceData cylinder_record(const Vec3& origin, const Vec3& axis, double radius,
                                      bool reversed = true);
AnalyticalSurfaceData freeform_record();

// A part mesh holding only `surfaces` (indices 0, 1, ... in order) and no elements.
void fill_surfaces(KestGeometry::DequeMesh& mesh,
                   const std::vector<AnalyticalSurfaceData>& surfaces);

// Surface indices of make_cylinder_segment.
constexpr int kSegmentBottom = 0;
constexpr int kSegmentTop = 1;
constexpr int kSegmentChord = 2;
constexpr int kSegmentMantle = 3;

// Closed segment of a cylinder around the z axis from z = 0 to z = height: a mantle from the
// angle 0 (+x) to `sweep` radians cut into `facets` flat facets whose corners lie exactly on the
// cylinder, the plane through the chord between the mantle's two straight ends, and two caps.
// The mantle lies on one surface of kind `mantle` (a cylinder record is reversed: the material
// is inside; a free-form record has no geometry). The mantle's faces come first: facet i is
// face i with Polygons, faces 2i (bottom i, bottom i + 1, top i + 1) and 2i + 1 (bottom i,
// top i + 1, top i) with Triangles. Ring vertices: bottom i is vertex i, top i is vertex
// facets + 1 + i.
TestSolid make_cylinder_segment(double radius, double height, int facets, double sweep,
                                FaceStyle style = FaceStyle::Triangles,
                                SurfaceType mantle = KestGeometry::Freeform);
// make_cylinder_segment with a sweep of half a turn: the chord plane is y = 0.
TestSolid make_half_cylinder(double radius, double height, int facets,
                             FaceStyle style = FaceStyle::Triangles,
                             SurfaceType mantle = KestGeometry::Freeform);

// `body` turned by `rotation` about the world origin and then moved by `offset`; surface
// origins and axes go along.
TestSolid rotated(const TestSolid& body, const KestMath::Matrix3x3& rotation, const Vec3& offset);

// One solid made of both bodies: b's points, faces and surfaces follow a's (b's surface
// indices shifted past a's).
TestSolid joined(const TestSolid& a, const TestSolid& b);

// Id of the first live half-edge from vertex `from` to vertex `to`, or -1.
int halfedge_between(const KestGeometry::DequeMesh& mesh, int from, int to);

}  // namespace KestGeometryTest
