#pragma once
// Touching bodies for the contact imprint tests: boxes and polygon prisms built into one
// part mesh, each body its own component.

#include <vector>

#include "KestGeometry/src/DequeMesh/DequeMesh.h"
#include "KestGeometry/tests/support/KernelFixtures.h"

namespace KestGeometryTest {

struct ContactBody {
  LoopSolid solid;
  int attribute = 100;  // CTI value of every face: 0 conductor, other values insulating
};

// An axis-aligned box with one face per side: 0 bottom, 1 top, 2 -y, 3 +y, 4 -x, 5 +x.
LoopSolid make_polygon_box(const Vec3& low, const Vec3& high);
// A prism over a regular n-gon of circumradius `radius` centred at (cx, cy), from z0 up to
// z1, the first corner at angle `phase`, every odd corner at radius * notch (a toothed
// outline keeps real corners however many there are): faces 0 bottom, 1 top, then walls.
LoopSolid make_polygon_prism(int n, double radius, double cx, double cy, double z0, double z1,
                             double phase = 0.0, double notch = 1.0);

// Builds the bodies into the empty mesh (state 1), body i as component i: its faces follow
// the faces of the bodies before it, its surfaces likewise. Returns the first face id of
// each body.
std::vector<int> build_contact_mesh(const std::vector<ContactBody>& bodies,
                                    KestGeometry::DequeMesh& mesh);

// Area of the outer loop minus the areas of the holes, in the x, y plane.
double face_area_xy(const KestGeometry::DequeFace& face);

}  // namespace KestGeometryTest
