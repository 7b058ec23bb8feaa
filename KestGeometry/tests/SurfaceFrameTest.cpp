/*
 * Checks the coordinate frame built for a mesh surface: its defaults, its status codes and its
 * angles about the axis. A frame is constructed from a mesh, a surface index and a status. When
 * the surface is missing or has no faces, the status becomes 3 and the transform stays the
 * identity. The angle tests use a closed cylinder whose mantle is surface 2.
 */
#include <gtest/gtest.h>

#include "KestGeometry/src/DequeMesh/Cylinders/SurfaceFrame.h"
#include "KestGeometry/src/DequeMesh/DequeMesh.h"
#include "KestGeometry/tests/support/TestMeshes.h"

namespace {

using namespace KestGeometry;
using namespace KestGeometryTest;

constexpr double kPi = 3.14159265358979323846;

TEST(SurfaceFrame, DefaultFrameIsAPlaceholder) {
  const SurfaceFrame frame;
  EXPECT_EQ(frame.surface, nullptr);
  EXPECT_EQ(frame.mesh, nullptr);
  EXPECT_EQ(frame.status(), 3);
  EXPECT_FALSE(frame.status_is_set());
  EXPECT_EQ(frame.transform, KestMath::Matrix4x4());
  EXPECT_EQ(frame.rotation(), KestMath::Matrix3x3());
  EXPECT_EQ(frame.axis, Vec3(0, 0, 0));
}

TEST(SurfaceFrame, StatusIsSetForSettledFrames) {
  SurfaceFrame frame;
  // Indexed by status: 1 and 2 count as set, 0 and 3 do not.
  const bool expected[] = {false, true, true, false};
  for (int status = 0; status < 4; ++status) {
    frame.set_status(status);
    EXPECT_EQ(frame.status_is_set(), expected[status]) << status;
  }
}

TEST(SurfaceFrame, MissingSurfaceOrFacesKeepsIdentity) {
  DequeMesh mesh;
  BrepSurfaceData bare;
  bare.type = Cylinder;
  bare.axis = Vec3(0, 0, 1);
  mesh.add_surface_copy(bare);

  const SurfaceFrame beyond(mesh, 1, 0);
  EXPECT_EQ(beyond.surface, nullptr);
  EXPECT_EQ(beyond.status(), 3);
  // The surface exists, so surface and mesh are filled in, but without faces the requested status
  // 0 gives way to 3.
  const SurfaceFrame no_faces(mesh, 0, 0);
  EXPECT_EQ(no_faces.surface, &mesh.m_surfaces[0]);
  EXPECT_EQ(no_faces.mesh, &mesh);
  EXPECT_EQ(no_faces.transform, KestMath::Matrix4x4());
  EXPECT_EQ(no_faces.x_axis, Vec3(0, 0, 0));
  EXPECT_EQ(no_faces.status(), 3);
}

TEST(SurfaceFrame, AnglesAboutTheAxis) {
  DequeMesh mesh;
  build_deque_mesh(make_cylinder(2.0, 3.0, 8), mesh);
  const SurfaceFrame frame(mesh, 2, 2);
  EXPECT_EQ(frame.status(), 2);
  EXPECT_EQ(frame.axis, Vec3(0, 0, 1));

  const DequeFace& first =
      mesh.m_faces[static_cast<std::size_t>(*mesh.m_surfaces[2].faces.begin())];
  EXPECT_NEAR(frame.polar_angle(first.first->origin->position), 1.5 * kPi, 1e-12);
  // A point on the axis has no direction from it, which is reported as -1 instead of an angle.
  EXPECT_EQ(frame.polar_angle(Vec3(0, 0, 1.5)), -1.0);
  // Local coordinates through the stored transform: the axial coordinate is z.
  const Vec3 p(2, 0, 1.25);
  const double local_z = frame.transform[8] * p.x + frame.transform[9] * p.y +
                         frame.transform[10] * p.z + frame.transform[11];
  EXPECT_NEAR(local_z, 1.25, 1e-12);
}

TEST(SurfaceFrame, AngularSideWrapsNearTheSeam) {
  DequeMesh mesh;
  build_deque_mesh(make_cylinder(1.0, 1.0, 8), mesh);
  const SurfaceFrame frame(mesh, 2, 0);
  struct Case {
    double a, b, c;
    int expected;
  };
  // Both b and c are judged against a across the 2 pi seam: from 6.2 to 0.1 is a step of +0.183,
  // so the side is 1. Disagreeing sides (1.1 and 0.9 about 1.0) or a step of only 0.0005 give 0.
  const Case cases[] = {
      {6.2, 0.1, 0.2, 1}, {1.0, 1.1, 1.2, 1},    {1.0, 0.9, 0.8, -1},
      {1.0, 1.1, 0.9, 0}, {1.0, 1.0005, 1.1, 0}, {0.1, 6.2, 6.1, -1},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(frame.angular_side(c.a, c.b, c.c), c.expected) << c.a << " " << c.b << " " << c.c;
  }
}

}  // namespace
