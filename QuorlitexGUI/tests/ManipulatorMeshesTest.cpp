// The built-in test-finger mesh and the manipulator meshes on the GPU.

#include <gtest/gtest.h>

#include <map>

#include "QuorlitexGUI/src/Standalone/GUI/meshes/ManipulatorMeshes.h"
#include "QuorlitexGUI/src/Standalone/GUI/meshes/MeshLoader.h"
#include "QuorlitexGUI/tests/GlContext.h"
#include "QuorlitexGUI/tests/RecordingLogger.h"

namespace quorlitex {
namespace {

using Vec3 = KestMath::Vec3Prototype<double>;

// The two counts fit a closed surface without handles, which needs 2 * vertices - 4 triangles: 2 *
// 187 - 4 = 370. The ASSERTs stop the test before the loops below rely on these sizes.
TEST(TestFingerMesh, SurfaceGroupsAndRecords) {
  const TestFingerMesh m = build_test_finger_mesh();
  EXPECT_EQ(m.vertices.size(), 187u);
  ASSERT_EQ(m.triangles.size(), 370u);
  ASSERT_EQ(m.triangle_surfaces.size(), 370u);
  // Grouped in surface order with the reference counts.
  std::vector<std::pair<int, int>> runs;
  // Run-length encodes the surface numbers: 0, 0, 1 becomes {0, 2}, {1, 1}. A surface whose
  // triangles lie in two separate stretches gives two entries, so the comparison checks the
  // grouping as well as the counts.
  for (int s : m.triangle_surfaces) {
    if (runs.empty() || runs.back().first != s) runs.push_back({s, 0});
    ++runs.back().second;
  }
  // The run lengths add up to the 370 triangles: 13 + 13 + 162 + 17 + 48 + 17 + 16 + 36 + 48.
  const std::vector<std::pair<int, int>> expected = {{0, 13}, {1, 13}, {2, 162}, {3, 17}, {4, 48},
                                                     {5, 17}, {6, 16}, {7, 36},  {8, 48}};
  EXPECT_EQ(runs, expected);

  ASSERT_EQ(m.surfaces.size(), 9u);
  const KestGeometry::SurfaceType types[] = {KestGeometry::Cylinder, KestGeometry::Cylinder, KestGeometry::Cone,
                                             KestGeometry::Plane,    KestGeometry::Sphere,   KestGeometry::Plane,
                                             KestGeometry::Plane,    KestGeometry::Cylinder, KestGeometry::Sphere};
  // Expected values of the radius field, in the order of types: planes hold 0 and the cone
  // 0.122173. They are compared exactly, so the mesh has to store these very values.
  const double first_parameter[] = {2, 2, 0.122173, 0, 4, 0, 0, 6, 4};
  for (int i = 0; i < 9; ++i) {
    const auto& s = m.surfaces[static_cast<std::size_t>(i)];
    EXPECT_EQ(s.type, types[i]) << i;
    EXPECT_EQ(s.radius, first_parameter[i]) << i;
    EXPECT_EQ(s.second_radius, 0.0);
    EXPECT_TRUE(s.reversed);
    EXPECT_EQ(s.index, i);
    EXPECT_EQ(s.attribute, 0);
    // The records are not tied to a component, part or net: those fields stay at -1 and the lists
    // empty, while index equals the position in the list.
    EXPECT_EQ(s.component, -1);
    EXPECT_EQ(s.part, -1);
    EXPECT_EQ(s.local_index, -1);
    EXPECT_EQ(s.net, -1);
    EXPECT_EQ(s.reference, Vec3(-1, -1, -1));
    EXPECT_TRUE(s.faces.empty() && s.source_ids.empty());
  }
  EXPECT_EQ(m.surfaces[5].origin, Vec3(19.0814, 6.01478, 7.82435));
  EXPECT_EQ(m.surfaces[3].axis, Vec3(-0.317305, 0, -0.948324));
}

// Checks the mesh by topology first and by volume second, because the signed volume only means
// something once the surface is known to be closed.
TEST(TestFingerMesh, ClosedOutwardAndWithinItsBounds) {
  const TestFingerMesh m = build_test_finger_mesh();
  // Every directed edge once, and its reverse once: closed and consistently wound.
  std::map<std::pair<int, int>, int> edges;
  std::vector<int> uses(m.vertices.size(), 0);
  for (const auto& t : m.triangles)
    for (int k = 0; k < 3; ++k) {
      // The modulo closes the triangle: corners a, b, c give the edges a-b, b-c and c-a.
      ++edges[{t[k], t[(k + 1) % 3]}];
      ++uses[static_cast<std::size_t>(t[k])];
    }
  // 1110 distinct directed edges. Two triangles that ran along an edge in the same direction would
  // share a key and make the map smaller.
  EXPECT_EQ(edges.size(), 370u * 3u);
  for (const auto& [edge, count] : edges) {
    EXPECT_EQ(count, 1);
    EXPECT_EQ(edges.count({edge.second, edge.first}), 1u) << edge.first << "-" << edge.second;
  }
  // A vertex that no triangle uses would pass the edge checks, so it is looked for here.
  for (int u : uses) EXPECT_GT(u, 0);

  // Each triangle adds the signed volume of the tetrahedron it forms with the origin, a . (b x c)
  // / 6. Over a closed surface the parts outside cancel, so the origin need not lie inside; inward
  // winding would turn the sum negative.
  double volume = 0;
  for (const auto& t : m.triangles) {
    const Vec3 &a = m.vertices[static_cast<std::size_t>(t[0])], &b = m.vertices[static_cast<std::size_t>(t[1])],
               &c = m.vertices[static_cast<std::size_t>(t[2])];
    const Vec3 n = Vec3::cross(b, c);
    volume += (a.x * n.x + a.y * n.y + a.z * n.z) / 6.0;
  }
  EXPECT_NEAR(volume, 2039.0, 100.0);  // outward: positive
  // The box starts inside out, so the first vertex replaces all six limits.
  Vec3 lo(1e9, 1e9, 1e9), hi(-1e9, -1e9, -1e9);
  for (const auto& v : m.vertices) {
    lo = {std::min(lo.x, v.x), std::min(lo.y, v.y), std::min(lo.z, v.z)};
    hi = {std::max(hi.x, v.x), std::max(hi.y, v.y), std::max(hi.z, v.z)};
  }
  EXPECT_DOUBLE_EQ(lo.x, 0.0);
  EXPECT_DOUBLE_EQ(hi.x, 26.5);
  // The extent in y falls short of the 6 reached in z. It matches a ring of 18 corners on radius 6
  // with one corner on the z axis: the corner nearest to y is 10 degrees off, and 6 * cos(10°) =
  // 5.909.
  EXPECT_NEAR(hi.y, 5.909, 1e-3);
  EXPECT_NEAR(-lo.y, 5.909, 1e-3);
  EXPECT_NEAR(hi.z, 6.0, 1e-12);
  EXPECT_NEAR(-lo.z, 6.0, 1e-12);
}

// Gives each test a fresh OpenGL context. A failed ASSERT in SetUp keeps the test body from
// running, so no mesh is loaded without a context.
class ManipulatorMeshesTest : public ::testing::Test {
 protected:
  void SetUp() override { ASSERT_TRUE(gl.ok); }
  testing::GlContext gl;
};

TEST_F(ManipulatorMeshesTest, LoadsTheSixMeshesAndCopiesTheBuiltinMesh) {
  ManipulatorMeshes meshes;
  ASSERT_TRUE(meshes.Initialize());
  // The counts are indices, three for each triangle, so the plane's 2 triangles give 6.
  EXPECT_EQ(meshes.SphereIndexCount(), 20480u * 3);
  EXPECT_EQ(meshes.PlaneIndexCount(), 2u * 3);
  EXPECT_EQ(meshes.PositionIndexCount(), 384u * 3);  // the 64-vertex base is not drawn
  EXPECT_EQ(meshes.RotationIndexCount(), 4096u * 3);
  EXPECT_EQ(meshes.CylinderIndexCount(), 512u * 3);
  EXPECT_EQ(meshes.ArrowIndexCount(), 256u * 3);
  EXPECT_EQ(gl.functions()->glGetError(), static_cast<GLenum>(GL_NO_ERROR));

  // The vector starts with one vertex to show that the copy replaces the content: appending would
  // give 188 instead of 187.
  std::vector<Vec3> v{{1, 2, 3}};
  std::vector<std::array<int, 3>> t;
  std::vector<int> ts;
  std::vector<KestGeometry::AnalyticalSurfaceData> s;
  meshes.CopyBuiltinMesh(v, t, ts, s);
  EXPECT_EQ(v.size(), 187u);
  EXPECT_EQ(t.size(), 370u);
  EXPECT_EQ(ts.size(), 370u);
  ASSERT_EQ(s.size(), 9u);
  for (int i = 0; i < 9; ++i) EXPECT_EQ(s[static_cast<std::size_t>(i)].index, i);

  // Release brings the index count back to 0, and Reinitialize has to load the meshes again on the
  // same object.
  meshes.Release();
  EXPECT_EQ(meshes.SphereIndexCount(), 0u);
  ASSERT_TRUE(meshes.Reinitialize());
  EXPECT_EQ(meshes.ArrowIndexCount(), 256u * 3);
}

// A resource that cannot be read leaves the vertex array as it was, with both warnings.
TEST_F(ManipulatorMeshesTest, MissingResourceLeavesTheArrayUntouched) {
  // The array first gets a real mesh, so that a failed load has a name and an index count it could
  // spoil.
  VertexArrayObjectWithIndexBuffer vao;
  ASSERT_TRUE(LoadOffMesh(gl.functions(), ":/Resources/plane.off", vao));
  const GLuint name = vao.GetName();
  // Recording starts after the successful load, so the expected list holds just the two texts of
  // the failing one, in order.
  testing::ScopedRecordingLogger logger({L"Quorlitex"});
  EXPECT_FALSE(LoadOffMesh(gl.functions(), ":/Resources/arrow-missing.off", vao));
  EXPECT_EQ(logger->texts(), (std::vector<std::wstring>{L"Could not open ':/Resources/arrow-missing.off'.",
                                                         L"Could not load ':/Resources/arrow-missing.off'."}));
  EXPECT_EQ(vao.GetName(), name);
  EXPECT_EQ(vao.GetIndexCount(), 6u);
  // Released here while the fixture's context still exists.
  vao.release();
}

}  // namespace
}  // namespace quorlitex
