/*
 * Checks which folds edge_is_sharp accepts, by keeping one face of a box edge fixed and changing
 * only the stored normal of its twin's face.
 */
#include <gtest/gtest.h>

#include "KestGeometry/tests/support/CompactFixtures.h"
#include "electrics/src/Kernels/DistanceKernels.h"

namespace {

using KestGeometry::Vec3;

TEST(EdgeSharpnessTest, FoldOfTwinFace) {
  KestGeometry::KestMesh mesh = KestGeometryTest::compact_box();
  KestGeometry::kest_Halfedge& h = mesh.m_halfedges[0];
  ASSERT_NE(h.twin, nullptr);
  ASSERT_NE(h.face, h.twin->face);
  const Vec3 n1 = h.face->normal;
  // w lies in the first face's plane, perpendicular to the edge. Adding 0.005 * w tilts the normal
  // by about 0.29 degrees, 0.02 * w by about 1.15.
  const Vec3 w = Vec3::cross(n1, h.next->origin->position - h.origin->position).normalized();
  struct Case {
    const char* name;
    Vec3 n2;
    bool sharp;
  } cases[] = {
      {"coplanar", n1, true},
      {"convex", -1.0 * w, true},
      {"concave", w, false},
      {"nearly flat", (n1 + 0.005 * w).normalized(), true},
      {"folded back", (-1.0 * n1 + 0.005 * w).normalized(), false},
      {"just beyond the flat band", (n1 + 0.02 * w).normalized(), false},
  };
  for (const Case& c : cases) {
    h.twin->face->normal = c.n2;
    EXPECT_EQ(KestElectrics::edge_is_sharp(h), c.sharp) << c.name;
  }
  h.twin = nullptr;
  EXPECT_TRUE(KestElectrics::edge_is_sharp(h)) << "border";
}

}  // namespace
