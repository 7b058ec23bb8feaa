/*
 * Table-driven checks of three functions the renderer relies on: the pixel rectangle for a
 * normalized region, the rotation that turns a circle towards the eye, and the choice of meshes by
 * transparency. They are called with plain values and no scene, and the tables mix ordinary inputs
 * with edge cases.
 */
#include <gtest/gtest.h>

#include <cmath>

#include "KestRendering/src/gl/GLResources.h"
#include "KestRendering/src/passes/SceneRenderer.h"

using namespace KestRendering;
using KestMath::Vec3d;

TEST(RenderingPixelRegion, OriginUsesSizeMinusOneAndRowsFromTheBottom) {
  struct Case {
    std::uint32_t w, h;
    NormalizedRect rect;
    PixelRegion expected;
  };
  // The expected origins fit x * (w - 1) and (1 - y - height) * (h - 1), both rounded down, while
  // extents scale with the full size. In the second case 0.5 * 99 gives 49, 0.8 * 49 gives 39, and
  // the extents are 10 by 10.
  const Case cases[] = {
      {100, 50, {0.0, 0.0, 1.0, 1.0}, {0, 0, 100, 50}},
      {100, 50, {0.5, 0.0, 0.1, 0.2}, {49, 39, 10, 10}},
      {100, 50, {1.0, 1.0, 0.0, 0.0}, {99, 0, 0, 0}},
      {21, 21, {0.25, 0.5, 1.0 / 21, 1.0 / 21}, {5, 9, 1, 1}},
      // A negative extent reads nothing.
      {100, 50, {0.5, 0.5, -0.2, -0.1}, {49, 29, 0, 0}},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(pixel_region(c.w, c.h, c.rect), c.expected)
        << c.rect.x << " " << c.rect.y << " " << c.rect.width << " " << c.rect.height;
  }
}

TEST(RenderingCircleOrientation, NormalFacesTheEyeAndStaysFiniteOnTheAxis) {
  struct Case {
    Vec3d eye, centre;
  };
  const Case cases[] = {
      {{5, 0, 0}, {0, 0, 0}},      // eye along +x: identity
      {{-5, 0, 0}, {0, 0, 0}},     // eye along -x: half turn
      {{1, 2, 3}, {1, 2, 3}},      // eye at the centre
      {{0, 4, 0}, {0, 0, 0}},
      {{3, -2, 7}, {1, 1, 1}},
      {{-1e-9, 1e-20, 0}, {0, 0, 0}},
  };
  for (const Case& c : cases) {
    const KestMath::Matrix3x3 r = circle_orientation(c.eye, c.centre);
    for (std::size_t i = 0; i < 3; ++i) {
      for (std::size_t j = 0; j < 3; ++j) ASSERT_TRUE(std::isfinite(r(i, j)));
    }
    const Vec3d normal = r * Vec3d(1, 0, 0);
    Vec3d to_eye = c.eye - c.centre;
    // At zero distance there is no direction to normalise, so the result must be exactly the
    // identity.
    if (to_eye.length() == 0.0) {
      EXPECT_EQ(r, KestMath::Matrix3x3::identity());
      continue;
    }
    to_eye = to_eye / to_eye.length();
    EXPECT_NEAR(normal.x, to_eye.x, 1e-9);
    EXPECT_NEAR(normal.y, to_eye.y, 1e-9);
    EXPECT_NEAR(normal.z, to_eye.z, 1e-9);
    // Still a rotation: the circle keeps its radius.
    EXPECT_NEAR((r * Vec3d(0, 1, 0)).length(), 1.0, 1e-12);
  }
}

TEST(RenderingMeshVisibility, TransparentFlagAgainstTheRequestedSet) {
  struct Case {
    bool transparent;
    int visibility;
    bool drawn;
  };
  // Values 0, 1 and 2 select opaque, transparent and both; 9 and -1 lie outside that range and
  // still draw.
  const Case cases[] = {{false, 0, true}, {true, 0, false}, {false, 1, false}, {true, 1, true},
                        {false, 2, true}, {true, 2, true},  {true, 9, true},   {false, -1, true}};
  for (const Case& c : cases) {
    EXPECT_EQ(mesh_visible_in(c.transparent, static_cast<RenderVisibility>(c.visibility)), c.drawn)
        << c.transparent << " " << c.visibility;
  }
}
