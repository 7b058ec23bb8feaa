/*
 * Pins the numeric values of the surface kinds, 0 to 6, and their four-byte size.
 */
#include <gtest/gtest.h>

#include "KestGeometry/src/DequeMesh/Surfaces/SurfaceType.h"

TEST(SurfaceType, ValuesAreFixed) {
  using namespace KestGeometry;
  const int values[] = {Unset, Plane, Cylinder, Cone, Sphere, Torus, Freeform};
  for (int i = 0; i < 7; ++i) EXPECT_EQ(values[i], i);
  EXPECT_EQ(sizeof(SurfaceType), 4u);
}
