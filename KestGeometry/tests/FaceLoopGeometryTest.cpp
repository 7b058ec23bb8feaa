// Newell normal and centroid of a face loop, written into the loop's face.

#include <gtest/gtest.h>

#include <array>
#include <cmath>
#include <set>
#include <vector>

#include "KestGeometry/src/DequeMesh/DequeMesh.h"
#include "KestGeometry/src/NewRepairing/FaceLoopGeometry.h"
#include "KestGeometry/src/Repairing/MeshDoctor.h"
#include "KestGeometry/tests/support/PartMeshFixtures.h"

namespace KestGeometryTest {
namespace {

using namespace KestGeometry;

void build_triangle(DequeMesh& mesh, const std::array<int, 3>& corners) {
  MeshDoctor doctor;
  const std::vector<Vec3> points = {{0, 0, 0}, {1, 0, 0}, {0, 1, 0}};
  ASSERT_EQ(mesh.initialize_from_body(triangle_source(points, {corners}), doctor, -1), 0);
}

TEST(FaceLoopGeometry, NormalFollowsTheWalkingDirection) {
  struct Case {
    std::array<int, 3> corners;
    double z;
  };
  for (const Case& c : {Case{{0, 1, 2}, 1.0}, Case{{0, 2, 1}, -1.0}}) {
    SCOPED_TRACE(c.z);
    DequeMesh mesh;
    build_triangle(mesh, c.corners);
    DequeFace& face = mesh.m_faces[0];
    face.normal = Vec3{0.0, 0.0, 0.0};
    std::set<int> visited = {99};
    const FaceLoopGeometry g(face.first, visited);
    EXPECT_EQ(g.ok, 1);
    EXPECT_EQ(g.start, face.first);
    EXPECT_NEAR(g.normal.x, 0.0, 1e-12);
    EXPECT_NEAR(g.normal.y, 0.0, 1e-12);
    EXPECT_NEAR(g.normal.z, c.z, 1e-12);
    EXPECT_NEAR(g.centroid.x, 1.0 / 3.0, 1e-12);
    EXPECT_NEAR(g.centroid.y, 1.0 / 3.0, 1e-12);
    EXPECT_NEAR(g.centroid.z, 0.0, 1e-12);
    EXPECT_NEAR(face.normal.z, c.z, 1e-12);
    EXPECT_EQ(visited, (std::set<int>{0, 1, 2, 99}));
  }
}

// A flat loop and a broken one leave the face normal as it was.
TEST(FaceLoopGeometry, DegenerateAndOpenLoopsKeepTheFaceNormal) {
  DequeMesh flat;
  build_triangle(flat, {0, 1, 2});
  flat.m_vertices[2].position = Vec3{2.0, 0.0, 0.0};  // on the line of the other two
  flat.m_faces[0].normal = Vec3{1.0, 0.0, 0.0};
  std::set<int> visited;
  const FaceLoopGeometry g(flat.m_faces[0].first, visited);
  EXPECT_EQ(g.ok, 1);
  EXPECT_EQ(flat.m_faces[0].normal.x, 1.0);
  EXPECT_FALSE(std::isnan(g.normal.x));
  EXPECT_EQ(visited.size(), 3u);

  DequeMesh broken;
  build_triangle(broken, {0, 1, 2});
  broken.m_faces[0].normal = Vec3{1.0, 0.0, 0.0};
  DequeHalfedge* start = broken.m_faces[0].first;
  DequeHalfedge* third = start->next->next;
  third->next = third;  // the walk circles without coming back to the start
  std::set<int> seen;
  const FaceLoopGeometry b(start, seen);
  EXPECT_EQ(b.ok, 0);
  EXPECT_EQ(broken.m_faces[0].normal.x, 1.0);
  EXPECT_EQ(seen.size(), 3u);

  // A missing link ends the walk the same way.
  third->next = nullptr;
  std::set<int> cut;
  EXPECT_EQ(FaceLoopGeometry(start, cut).ok, 0);
  EXPECT_EQ(broken.m_faces[0].normal.x, 1.0);
}

}  // namespace
}  // namespace KestGeometryTest
