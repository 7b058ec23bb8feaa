// Ray queries on an editable mesh: point-on-face tests within the normal span, occlusion of
// segments, primitive ids of whole-mesh scenes with deleted faces, and the Embree error texts.

#include <gtest/gtest.h>

#include <algorithm>
#include <memory>
#include <string>

#if defined(__x86_64__) || defined(__i386__)
#include <xmmintrin.h>
#endif

#include "KestGeometry/src/DequeMesh/DequeMesh.h"
#include "KestGeometry/src/DequeMesh/Raytracing/DequeRaytracer.h"
#include "KestGeometry/tests/support/HalfedgeFixtures.h"
#include "KestGeometry/tests/support/TestMeshes.h"

namespace KestGeometryTest {
namespace {

using namespace KestGeometry;

// The face of a unit cube whose normal is `normal`.
const DequeFace& face_facing(const DequeMesh& mesh, const Vec3& normal) {
  for (const DequeFace& f : mesh.m_faces) {
    if (Vec3::dot(f.normal, normal) > 0.999) return f;
  }
  throw std::logic_error("no such face");
}

Vec3 face_centre(const DequeFace& f) {
  Vec3 sum;
  int n = 0;
  const DequeHalfedge* h = f.first;
  do {
    sum += h->origin->position;
    ++n;
    h = h->next;
  } while (h != f.first);
  return sum / static_cast<double>(n);
}

TEST(DequeRaytracer, PointOnOneFaceWithinTheNormalSpan) {
  DequeMesh mesh;
  build_deque_mesh(make_cube(1.0, FaceStyle::Polygons), mesh);
  const DequeFace& top = face_facing(mesh, Vec3(0, 0, 1));
  std::unique_ptr<DequeRaytracer> tracer = DequeRaytracer::create();
  EXPECT_FALSE(tracer->is_point_on_face(Vec3(0.5, 0.5, 1.0), top));  // not built yet
  ASSERT_TRUE(tracer->build_scene(top, mesh.m_vertices));
  EXPECT_EQ(tracer->triangle_face_ids(), std::vector<int>(2, top.id));
#if defined(__x86_64__) || defined(__i386__)
  // The building thread keeps flush-to-zero and denormals-are-zero.
  EXPECT_EQ(_mm_getcsr() & 0x8040u, 0x8040u);
#endif

  struct Case {
    Vec3 point;
    bool on_face;
  };
  const Case cases[] = {
      {{0.5, 0.5, 1.0}, true},     // on the face
      {{0.2, 0.7, 1.009}, true},   // inside the span of 0.01 along the normal
      {{0.5, 0.5, 1.011}, false},  // 0.011 above
      {{0.5, 0.5, 0.989}, false},  // 0.011 below
      {{1.5, 0.5, 1.0}, false},    // in the plane, outside the outline
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::Message() << c.point.x << " " << c.point.y << " " << c.point.z);
    EXPECT_EQ(tracer->is_point_on_face(c.point, top), c.on_face);
  }
  // Another face of the mesh is not in this scene.
  EXPECT_FALSE(tracer->is_point_on_face(Vec3(0.5, 0.5, 0.0), face_facing(mesh, Vec3(0, 0, -1))));
  DequeRaytracer::release(tracer);
  EXPECT_EQ(tracer, nullptr);
  DequeRaytracer::release(tracer);  // a null handle is ignored
}

TEST(DequeRaytracer, FaceThatCannotBeTriangulatedLeavesItEmpty) {
  DequeMesh mesh;
  // A loop crossing itself: every triangulation attempt fails.
  build_polygon(mesh, {Vec3(0, 0, 0), Vec3(2, 2, 0), Vec3(2, 0, 0), Vec3(0, 2, 0)});
  mesh.m_faces[0].normal = Vec3(0, 0, 1);
  std::unique_ptr<DequeRaytracer> tracer = DequeRaytracer::create();
  EXPECT_FALSE(tracer->build_scene(mesh.m_faces[0], mesh.m_vertices));
  EXPECT_FALSE(tracer->built());
  EXPECT_TRUE(tracer->triangle_face_ids().empty());
  EXPECT_FALSE(tracer->is_point_on_face(Vec3(0.5, 0.2, 0), mesh.m_faces[0]));
  EXPECT_FALSE(tracer->is_occluded(Vec3(0.5, 0.2, 1), Vec3(0, 0, -1), 2.0));
  DequeRaytracer::release(tracer);
  EXPECT_EQ(tracer, nullptr);
}

TEST(DequeRaytracer, WholeMeshSkipsDeletedFacesAndKeepsFaceIds) {
  DequeMesh mesh;
  build_deque_mesh(make_cube(1.0, FaceStyle::Polygons), mesh);
  mesh.m_deleted_faces = {0, 3};
  std::unique_ptr<DequeRaytracer> tracer = DequeRaytracer::create();
  tracer->build_scene_from_mesh(mesh);
  ASSERT_TRUE(tracer->built());
  const std::vector<int>& ids = tracer->triangle_face_ids();
  EXPECT_EQ(ids.size(), 8u);  // four quads of two triangles
  EXPECT_EQ(std::count(ids.begin(), ids.end(), 0), 0);
  EXPECT_EQ(std::count(ids.begin(), ids.end(), 3), 0);
  EXPECT_TRUE(std::is_sorted(ids.begin(), ids.end()));
  for (const DequeFace& f : mesh.m_faces) {
    SCOPED_TRACE(f.id);
    EXPECT_EQ(tracer->is_point_on_face(face_centre(f), f), !mesh.is_face_deleted(&f));
  }
}

TEST(DequeRaytracer, SegmentsOccludedOnlyWhenTheyReachAFace) {
  DequeMesh mesh;
  build_deque_mesh(make_cube(1.0), mesh);
  std::unique_ptr<DequeRaytracer> tracer = DequeRaytracer::create();
  tracer->build_scene_from_mesh(mesh);
  struct Case {
    Vec3 direction;
    double tfar;
    bool occluded;
  };
  // From 1 above the top face, straight down; the direction is not normalised.
  const Case cases[] = {
      {{0, 0, -1}, 0.99, false}, {{0, 0, -1}, 1.01, true}, {{0, 0, -2}, 0.49, false},
      {{0, 0, -2}, 0.51, true},  {{0, 0, 1}, 10.0, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::Message() << c.direction.z << " " << c.tfar);
    EXPECT_EQ(tracer->is_occluded(Vec3(0.5, 0.5, 2.0), c.direction, c.tfar), c.occluded);
  }
}

TEST(DequeRaytracer, DeviceErrorTexts) {
  struct Case {
    int code;
    std::string start;
  };
  const Case cases[] = {
      {1, " RTC_ERROR_UNKNOWN: An unknown error has occured ("},
      {2, " RTC_ERROR_INVALID_ARGUMENT: An invalid argument is specified ("},
      {3, " RTC_ERROR_INVALID_OPERATION: The operation is not allowed for the specified object ("},
      {4, " RTC_ERROR_OUT_OF_MEMORY: There is not enough memory left to execute the command ("},
      {5, " RTC_ERROR_UNSUPPORTED_CPU: The CPU is not supported as it does not support SSE2 ("},
      {6, " RTC_ERROR_CANCELLED: "},
      {9, " Embree: undefined error ("},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.code);
    const std::string text = DequeRaytracer::device_error_message(c.code, "/src/Tracer.cpp", 123);
    EXPECT_EQ(text.rfind(c.start, 0), 0u) << text;
    const std::string end = "/src/Tracer.cpp : 123)\n";
    ASSERT_GE(text.size(), end.size());
    EXPECT_EQ(text.substr(text.size() - end.size()), end);
  }
  const std::string cancelled = DequeRaytracer::device_error_message(6, "x", 1);
  EXPECT_NE(cancelled.find(" (x : 1)\n"), std::string::npos);
}

}  // namespace
}  // namespace KestGeometryTest
