/*
 * Checks how polygon faces become triangles, both for faces stored in a KestMesh and for faces of
 * a DequeMesh. An attempt loads a face turned by an angle and sweeps it into monotone pieces. A
 * failed sweep is repeated at the next angle, and a result of 0, 1 or 2 stands for success,
 * failure of every attempt or a face that cannot be loaded. Builders with a known number of
 * failing attempts feed the tests. Whole-mesh runs and the shortcut for small faces are compared
 * with triangulating each face alone, which serves as the reference throughout.
 */
#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <cmath>
#include <cstdint>
#include <limits>
#include <memory>
#include <random>
#include <string>
#include <vector>

#include "KestGeometry/src/Core/KestMesh.h"
#include "KestGeometry/src/Core/SmallFaceTriangulation.h"
#include "KestGeometry/src/DequeMesh/DequeMesh.h"
#include "KestGeometry/src/DequeMesh/Triangulation/FaceTriangulation.h"
#include "KestGeometry/src/DequeMesh/Triangulation/MonotoneTriangulator.h"
#include "KestGeometry/tests/support/TestMeshes.h"
#include "KestGeometry/tests/support/TriangulationLog.h"
#include "KestGeometry/tests/support/TestMeshesTriangulation.h"
#include "foundation/logging/Logger.h"

namespace {

using namespace KestGeometry;
using namespace KestGeometryTest;

// Square [0, 4]^2 with a triangular hole touching its corner: the sweep fails at the first
// three angles and succeeds at the fourth.
PolygonFace touching_hole() {
  // Built by index rather than from separate loops, so that the outer loop and the hole can both
  // name point 0. The hole runs (0, 0), (1, 2), (2, 1), clockwise and so against the outer loop.
  // It covers 1.5 of the square's 16, which leaves an area of 14.5.
  PolygonFace f;
  f.points = {{0, 0, 0}, {4, 0, 0}, {4, 4, 0}, {0, 4, 0}, {2, 1, 0}, {1, 2, 0}};
  f.outer = {0, 1, 2, 3};
  f.holes = {{0, 5, 4}};
  return f;
}

// Turning a face within its plane cannot change the sense in which its loop runs, so no angle
// helps here and every attempt fails with result 1. The tests use it wherever a face has to fail.
PolygonFace clockwise_square() { return polygon_from_loops({square_loop(0, 0, 1, true)}); }

// Triangle (0, 0), (2, 0), (2, 3) with a spike up to (2, 6) along its right side: the sweep
// fails at the first two angles and succeeds at the third.
PolygonFace spiked_triangle() {
  // The closing edge from (2, 6) to (2, 3) runs back over the edge from (2, 0) to (2, 6), which
  // makes the spike. The corner the list starts with matters as well: the sweep is laid along the
  // first edge, so another start can change which attempt succeeds.
  return polygon_from_loops({{{2, 3, 0}, {0, 0, 0}, {2, 0, 0}, {2, 6, 0}}});
}

// A corner lies on the closing edge: the sweep succeeds at the second angle.
PolygonFace corner_on_closing_edge() {
  // The closing edge runs from (1, 8) to (5, 4), where x + y = 9, and the corner (2, 7) satisfies
  // that too. Keep the order of the points, since the first edge sets the direction of the sweep.
  return polygon_from_loops({{{5, 4, 0}, {8, 6, 0}, {2, 7, 0}, {1, 8, 0}}});
}

// Each face triangulated alone: its triangles (the stored ones where it fails) and the faces
// that failed.
void triangulate_one_by_one(KestMesh& mesh, std::size_t count, std::vector<std::vector<kest_Triangle>>& expected,
                            std::vector<int>& failed) {
  // Only reads the mesh and appends to both lists, so it has to run before a test overwrites the
  // stored triangles. The entries of expected then line up with the face indices, and failed comes
  // out in ascending order.
  for (int i = 0; i < static_cast<int>(count); ++i) {
    std::vector<kest_Triangle> triangles;
    if (mesh.triangulate_compact_face(i, triangles) != 0) failed.push_back(i);
    // A failed face leaves the local list empty, so an empty list selects the triangles already
    // stored, which is what a whole-mesh run is expected to leave in place.
    expected.push_back(triangles.empty() ? mesh.m_faces[static_cast<std::size_t>(i)].triangles : triangles);
  }
}

TEST(TriangulationEntry, CompactFaceResults) {
  PolygonFace one_edge;
  one_edge.points = {{0, 0, 0}};
  one_edge.outer = {0};
  // The index is the one asked for, not always that of the built face: the last case asks for face
  // 3 of a mesh holding only face 0 and expects 2, the same result as for a loop that cannot be
  // loaded.
  struct Case {
    std::string what;
    PolygonFace face;
    int index;
    int result;
    std::size_t triangles;
  };
  // A face with n loop corners and h holes gives n + 2h - 2 triangles. The square gives 4 - 2 = 2.
  // The touching hole gives 4 + 3 + 2 - 2 = 7, its shared corner counting once in each loop.
  const Case cases[] = {
      {"square", polygon_from_loops({square_loop(0, 0, 1)}), 0, 0, 2},
      {"success at the fourth attempt", touching_hole(), 0, 0, 7},
      {"every attempt fails", clockwise_square(), 0, 1, 0},
      {"one-edge loop", one_edge, 0, 2, 0},
      {"no such face", polygon_from_loops({square_loop(0, 0, 1)}), 3, 2, 0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    const KestMesh mesh = make_polygon_mesh({c.face});
    std::vector<kest_Triangle> triangles = {{7, 7, 7}, {8, 8, 8}};  // emptied first
    EXPECT_EQ(mesh.triangulate_compact_face(c.index, triangles), c.result);
    // An ASSERT, so that a wrong count ends the test before the triangles are examined further.
    // For the failing cases the expected 0 also shows that the two placeholder triangles were
    // removed.
    ASSERT_EQ(triangles.size(), c.triangles);
    if (c.result == 0) {
      const TriangleCheck check = check_triangles(mesh, triangles, c.face.normal);
      EXPECT_TRUE(check.ids_valid);
      EXPECT_NEAR(check.area, polygon_area(c.face), 1e-9);
    }
  }
}

// Finds the succeeding angle by driving the triangulator by hand, then requires the mesh's entry
// point and the shared attempt loop to agree with it.
TEST(TriangulationEntry, RetriesTurnTheFaceByRepeatedSteps) {
  const PolygonFace face = touching_hole();
  const KestMesh mesh = make_polygon_mesh({face});
  double angle = 0.0;
  int first_success = -1;
  // Tries up to eleven angles, k = 0 to 10, adding the step each time, and stops at the first
  // success. With a fresh triangulator for each angle, nothing is carried over from a failed
  // sweep.
  for (int k = 0; k <= 10 && first_success < 0; ++k, angle += 11.11111) {
    MonotoneTriangulator t;
    t.load_compact_face(mesh, 0, angle);
    if (t.partition_monotone() == 0) first_success = k;
  }
  ASSERT_EQ(first_success, 3);

  // The entry point's triangles are those of the triangulator at that angle.
  MonotoneTriangulator t;
  // The angle is written as a sum because repeated addition and a product such as 3 * 11.11111 may
  // differ in the last bit, and the triangles below are compared exactly.
  t.load_compact_face(mesh, 0, 11.11111 + 11.11111 + 11.11111);
  ASSERT_EQ(t.partition_monotone(), 0);
  std::vector<kest_Triangle> expected;
  // Pieces exist only after a successful partition, hence the ASSERT before this call.
  t.triangulate_pieces(expected);
  std::vector<kest_Triangle> triangles;
  EXPECT_EQ(mesh.triangulate_compact_face(0, triangles), 0);
  EXPECT_EQ(triangles, expected);

  int failed_attempts = -1;
  // The attempt loop knows nothing of meshes: the callback loads the face at the angle it is
  // handed. That lets the test below watch the angles and count the loads.
  const int result = triangulate_in_attempts(
      [&mesh](MonotoneTriangulator& tri, double a) { tri.load_compact_face(mesh, 0, a); },
      triangles, failed_attempts);
  EXPECT_EQ(result, 0);
  // Counts the failures before the success, so it equals the zero-based index of the succeeding
  // attempt: angles 0, 1 and 2 fail and angle 3 works.
  EXPECT_EQ(failed_attempts, 3);

  const KestMesh hopeless = make_polygon_mesh({clockwise_square()});
  int loads = 0;
  double expected_angle = 0.0;
  EXPECT_EQ(triangulate_in_attempts(
                [&](MonotoneTriangulator& tri, double a) {
                  // Deliberately an exact comparison of doubles. Both sides start at 0 and add the
                  // same step, so they match bit for bit as long as the attempt loop accumulates
                  // its angle in the same way.
                  EXPECT_EQ(a, expected_angle);  // summed step by step
                  expected_angle += 11.11111;
                  ++loads;
                  tri.load_compact_face(hopeless, 0, a);
                },
                triangles, failed_attempts),
            1);
  EXPECT_EQ(loads, 11);
  EXPECT_EQ(failed_attempts, 11);
  // The list still held the seven triangles of the earlier success when the call began, so this
  // shows that failing in every attempt clears it.
  EXPECT_TRUE(triangles.empty());
}

TEST(TriangulationEntry, RotatedSquareWithTwoHolesIsCoveredCounterClockwise) {
  // Twelve corners and two holes give 12 + 4 - 2 = 14 triangles. The area is 100 - 2.5 * 2.5 - 3.1
  // * 3.1 = 84.14, which no rotation or offset below may change.
  const PolygonFace flat = polygon_from_loops(
      {square_loop(0, 0, 10), square_loop(1.5, 1.2, 2.5, true), square_loop(5.4, 4.7, 3.1, true)});
  struct Case {
    Vec3 axis;
    double degrees;
    Vec3 offset;
  };
  const Case cases[] = {
      {{0, 0, 1}, 0.0, {0, 0, 0}},     {{0, 0, 1}, 33.0, {1, 2, 3}},
      {{1, 0, 0}, 90.0, {0, 0, 0}},    {{0, 1, 0}, -120.0, {-4, 0, 9}},
      {{1, 2, 3}, 71.0, {10, -20, 5}}, {{-3, 1, 0.5}, 180.0, {0, 0, -1}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::Message() << c.degrees << " degrees");
    const PolygonFace face = transformed(
        flat, KestMath::rotation_matrix_degrees(c.axis.normalized(), c.degrees), c.offset);
    const KestMesh mesh = make_polygon_mesh({face});
    std::vector<kest_Triangle> triangles;
    ASSERT_EQ(mesh.triangulate_compact_face(0, triangles), 0);
    EXPECT_EQ(triangles.size(), 14u);
    const TriangleCheck check = check_triangles(mesh, triangles, face.normal);
    EXPECT_TRUE(check.ids_valid);
    // The tolerance is relative, about 8.4e-8 for this face, because the rotated coordinates carry
    // rounding that grows with the size of the face.
    EXPECT_NEAR(check.area, polygon_area(face), 1e-9 * polygon_area(face));
    // A total can be right while one of the triangles is a sliver, so the smallest is bounded
    // separately.
    EXPECT_GT(check.smallest_area, 1e-6);
  }
}

TEST(TriangulationEntry, RetriangulationReplacesTheTrianglesOfEveryFace) {
  KestMesh mesh(80);
  append_compact_body(make_box(Vec3(0, 0, 0), Vec3(3, 2, 1), FaceStyle::Polygons), mesh, 0, 0);
  // One placeholder per face tells the outcomes apart: a face that was left alone still has one
  // triangle, while a retriangulated rectangle has two.
  for (kest_Face& f : mesh.m_faces) f.triangles = {{9, 9, 9}};

  // Before the combined mesh is ready nothing happens.
  mesh.m_current_state = 2;
  EXPECT_TRUE(mesh.retriangulate_faces().empty());
  for (const kest_Face& f : mesh.m_faces) EXPECT_EQ(f.triangles.size(), 1u);

  mesh.m_current_state = 3;
  TriangulationLog log;
  EXPECT_TRUE(mesh.retriangulate_faces().empty());
  EXPECT_TRUE(log.lines.empty());
  double area = 0.0;
  for (const kest_Face& f : mesh.m_faces) {
    ASSERT_EQ(f.triangles.size(), 2u) << f.id;
    const TriangleCheck check = check_triangles(mesh, f.triangles, f.normal);
    EXPECT_GT(check.smallest_area, 0.0) << f.id;
    area += check.area;
  }
  // The surface of the 3 by 2 by 1 box: 2 * (6 + 3 + 2) = 22.
  EXPECT_NEAR(area, 2 * (3 * 2 + 3 * 1 + 2 * 1), 1e-12);
}

// Enough faces to be shared out: every face ends as triangulating it alone gives, and the
// failures are reported in face order.
TEST(TriangulationEntry, RetriangulationOfManyFacesMatchesOneFaceAfterAnother) {
  std::vector<PolygonFace> faces;
  for (int i = 0; i < 900; ++i) {
    // Every seventh face, starting at 3, is made to fail. The others are squares with sides 1 to 5
    // and a hole spanning 0.25 to 0.75 from the corner, which fits inside even the smallest.
    PolygonFace f = i % 7 == 3 ? clockwise_square()
                               : polygon_from_loops({square_loop(2.0 * i, 0, 1 + i % 5),
                                                     square_loop(2.0 * i + 0.25, 0.25, 0.5, true)});
    // The part number equals the face index, which lets the log check below build the expected
    // text from the index alone.
    f.part = i;
    faces.push_back(f);
  }
  KestMesh mesh = make_polygon_mesh(faces);
  std::vector<std::vector<kest_Triangle>> expected;
  std::vector<int> failed;
  // Must come before the run on the whole mesh, which overwrites the stored triangles. For a
  // failing face the expectation is what is stored now, since a failure must not change it.
  for (int i = 0; i < static_cast<int>(faces.size()); ++i) {
    std::vector<kest_Triangle> triangles;
    if (mesh.triangulate_compact_face(i, triangles) == 0) {
      expected.push_back(triangles);
    } else {
      expected.push_back(mesh.m_faces[static_cast<std::size_t>(i)].triangles);
      failed.push_back(i);
    }
  }
  ASSERT_FALSE(failed.empty());
  TriangulationLog log;
  EXPECT_EQ(mesh.retriangulate_faces(), failed);
  for (std::size_t i = 0; i < faces.size(); ++i) EXPECT_EQ(mesh.m_faces[i].triangles, expected[i]) << i;
  ASSERT_EQ(log.lines.size(), failed.size());
  for (std::size_t k = 0; k < failed.size(); ++k) {
    // The space at the end keeps the number whole: without it, "part 3" would also be found in a
    // line about part 31.
    const std::wstring face = L"face " + std::to_wstring(mesh.m_faces[static_cast<std::size_t>(failed[k])].id) +
                              L" of part " + std::to_wstring(failed[k]) + L" ";
    EXPECT_NE(log.lines[k].find(face), std::wstring::npos) << k;
  }
}

// A model's faces with holes come together at its end (a plate after its boxes), some failing:
// taken before the others on any number of threads, every face still ends as triangulating it
// alone gives, and the failures come back in face order.
TEST(TriangulationEntry, FacesWithHolesAtTheEndEndAsOneFaceAfterAnother) {
  std::vector<PolygonFace> faces;
  // Twelve hundred faces without holes come first, so the costlier holed ones have the indices
  // from 1200 on.
  for (int i = 0; i < 1200; ++i) {
    PolygonFace f = polygon_from_loops({square_loop(2.0 * i, 0, 1 + i % 3)});
    f.part = i;
    faces.push_back(f);
  }
  for (int i = 0; i < 30; ++i) {
    std::vector<std::vector<Vec3>> loops = {square_loop(0, 10.0 * i, 9)};
    // The holes start 0.7 apart in x and are 0.25 wide, so none touch. The last ends at 0.5 + 7.7
    // + 0.25 = 8.45, inside the plate's side of 9.
    for (int h = 0; h < 12; ++h)
      loops.push_back(square_loop(0.5 + 0.7 * h, 10.0 * i + 0.5 + 0.3 * (h % 4), 0.25, true));
    // Plates 4, 13 and 22 are replaced by failing squares, which become faces 1204, 1213 and 1222.
    PolygonFace f = i % 9 == 4 ? clockwise_square() : polygon_from_loops(loops);
    f.part = 1200 + i;
    faces.push_back(f);
  }
  KestMesh mesh = make_polygon_mesh(faces);
  std::vector<std::vector<kest_Triangle>> expected;
  std::vector<int> failed;
  triangulate_one_by_one(mesh, faces.size(), expected, failed);
  ASSERT_FALSE(failed.empty());
  // These checks keep the setup meaningful: the failures lie in the last group, and face 1201
  // really has holes. With 52 corners and 12 holes it should give 52 + 24 - 2 = 74 triangles, well
  // above the 40 asked for.
  ASSERT_GE(failed.front(), 1200);
  ASSERT_TRUE(mesh.m_faces[1201].has_inner_loops());
  ASSERT_GT(expected[1201].size(), 40u);
  for (const std::size_t threads : {1u, 2u, 3u, 4u, 7u}) {
    SCOPED_TRACE(threads);
    // Resets every face, so that a correct result has to come from this run and not from the one
    // with the previous thread count.
    for (kest_Face& f : mesh.m_faces) f.triangles = {{9, 9, 9}};
    // A null flag means the run cannot be cancelled, so the optional must hold a value. The
    // failures come back as data instead of being logged.
    const auto run = mesh.retriangulate_faces_unreported(nullptr, threads);
    ASSERT_TRUE(run.has_value());
    std::vector<int> failed_run;
    for (const KestMesh::FailedTriangulation& f : *run) failed_run.push_back(f.face);
    EXPECT_EQ(failed_run, failed);
    for (std::size_t i = 0; i < faces.size(); ++i) {
      // A failing face keeps the placeholder set above rather than the triangles recorded in
      // expected, so it is left out of the comparison.
      if (std::find(failed.begin(), failed.end(), static_cast<int>(i)) != failed.end()) continue;
      ASSERT_EQ(mesh.m_faces[i].triangles, expected[i]) << i;
    }
  }
}

TEST(TriangulationEntry, FailedRetriangulationKeepsTheStoredTrianglesAndIsReported) {
  PolygonFace good = polygon_from_loops({square_loop(0, 0, 1)});
  PolygonFace stored = clockwise_square();
  stored.part = 3;
  PolygonFace empty = clockwise_square();
  empty.part = 4;
  KestMesh mesh = make_polygon_mesh({good, stored, empty});
  // Arbitrary but recognisable triangles for a face that will fail. Face 2 fails with nothing
  // stored, so the two together show that a failure neither removes triangles nor invents any.
  const std::vector<kest_Triangle> kept = {{4, 5, 6}, {4, 6, 7}};
  mesh.m_faces[1].triangles = kept;

  TriangulationLog log;
  // The returned values are face indices, while the log lines below also give the part, set to 3
  // and 4 so that the two numbers cannot be confused.
  EXPECT_EQ(mesh.retriangulate_faces(), (std::vector<int>{1, 2}));
  EXPECT_EQ(mesh.m_faces[0].triangles.size(), 2u);
  EXPECT_EQ(mesh.m_faces[1].triangles, kept);
  EXPECT_TRUE(mesh.m_faces[2].triangles.empty());
  ASSERT_EQ(log.lines.size(), 2u);
  EXPECT_EQ(log.lines[0],
            L" WARNING! Triangulation of face 1 of part 3 failed (result 1), its stored "
            L"triangles are kept!\n");
  EXPECT_EQ(log.lines[1],
            L" WARNING! Triangulation of face 2 of part 4 failed (result 1), its stored "
            L"triangles are kept!\n");
}

TEST(TriangulationEntry, PartMeshFacesOfABox) {
  DequeMesh mesh;
  build_deque_mesh(make_box(Vec3(0, 0, 0), Vec3(3, 2, 1), FaceStyle::Polygons), mesh);
  double area = 0.0;
  for (const DequeFace& face : mesh.m_faces) {
    SCOPED_TRACE(face.id);
    // Starts with a placeholder, so the count of two below also proves that the list is replaced
    // and not appended to.
    std::vector<kest_Triangle> triangles = {{9, 9, 9}};
    ASSERT_EQ(face.triangulate(triangles, 1), 0);
    ASSERT_EQ(triangles.size(), 2u);
    const TriangleCheck check = check_triangles(mesh, triangles, face.normal);
    EXPECT_TRUE(check.ids_valid);
    EXPECT_GT(check.smallest_area, 0.0);
    area += check.area;
  }
  EXPECT_NEAR(area, 2 * (3 * 2 + 3 * 1 + 2 * 1), 1e-12);
}

TEST(TriangulationEntry, PartMeshFaceWithHolesAndBrokenFaces) {
  // The same flat face as in the compact mesh test, here through the part mesh: the count of 14
  // and the area of 84.14 hold for both representations.
  const PolygonFace holed = transformed(
      polygon_from_loops({square_loop(0, 0, 10), square_loop(1.5, 1.2, 2.5, true),
                          square_loop(5.4, 4.7, 3.1, true)}),
      KestMath::rotation_matrix_degrees(Vec3(2, -1, 1).normalized(), 64.0), Vec3(3, 3, 3));
  DequeMesh mesh;
  const DequeFace* face = add_polygon_face(holed, mesh);
  std::vector<kest_Triangle> triangles;
  ASSERT_EQ(face->triangulate(triangles, 0), 0);
  EXPECT_EQ(triangles.size(), 14u);
  const TriangleCheck check = check_triangles(mesh, triangles, holed.normal);
  EXPECT_TRUE(check.ids_valid);
  EXPECT_NEAR(check.area, polygon_area(holed), 1e-9 * polygon_area(holed));
  EXPECT_GT(check.smallest_area, 1e-6);

  // An outer loop of one half-edge, and a face without a loop, cannot be loaded.
  PolygonFace one_edge;
  one_edge.points = {{0, 0, 0}};
  one_edge.outer = {0};
  DequeFace* single = add_polygon_face(one_edge, mesh);
  // Filled again so that the check after the call shows that a face that cannot be loaded also
  // leaves an empty list.
  triangles = {{1, 2, 3}};
  EXPECT_EQ(single->triangulate(triangles, 1), 2);
  EXPECT_TRUE(triangles.empty());
  const DequeFace empty_face;
  EXPECT_EQ(empty_face.triangulate(triangles, 1), 2);
}

TEST(TriangulationEntry, PartMeshWarningAfterTwoFailedAttempts) {
  struct Case {
    std::string what;
    PolygonFace face;
    // Only a positive value lets the warning through: 1 and 2 do, while 0 and -1 silence it. The
    // result and the triangles do not depend on it.
    int warning_switch;
    int result;
    std::vector<std::wstring> lines;
  };
  // The number that follows this text is that of the failed attempts, not of all attempts: success
  // at the third attempt reads "2 iterations". A single failure stays silent, and so does a face
  // whose attempts all fail, which is told by the result alone.
  const std::wstring head = L" WARNING! Triangulation of face 1 of part 3 required ";
  const Case cases[] = {
      {"first attempt", polygon_from_loops({square_loop(0, 0, 1)}), 1, 0, {}},
      {"second attempt", corner_on_closing_edge(), 1, 0, {}},
      {"third attempt", spiked_triangle(), 1, 0, {head + L"2 iterations!\n"}},
      {"third attempt, warnings off", spiked_triangle(), 0, 0, {}},
      {"third attempt, negative switch", spiked_triangle(), -1, 0, {}},
      {"fourth attempt", touching_hole(), 2, 0, {head + L"3 iterations!\n"}},
      {"every attempt fails", clockwise_square(), 1, 1, {}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    DequeMesh mesh;
    // Takes id 0, so that the face under test gets id 1 and the expected text can tell the face id
    // from the part number 3.
    add_polygon_face(polygon_from_loops({square_loop(5, 5, 1)}), mesh);  // face 0
    PolygonFace face = c.face;
    face.part = 3;
    const DequeFace* f = add_polygon_face(face, mesh);
    ASSERT_EQ(f->id, 1);
    TriangulationLog log;
    std::vector<kest_Triangle> triangles;
    EXPECT_EQ(f->triangulate(triangles, c.warning_switch), c.result);
    EXPECT_EQ(log.lines, c.lines);
    EXPECT_EQ(triangles.empty(), c.result != 0);
  }
}

TEST(TriangulationEntry, PolygonOfPoints) {
  const KestMath::Matrix3x3 tilt =
      KestMath::rotation_matrix_degrees(Vec3(1, 1, 0).normalized(), 40);
  // The normal is only rotated, whereas the points are also shifted: an offset moves positions but
  // not directions.
  const Vec3 tilted_normal = tilt * Vec3(0, 0, 1);
  // Six corners without holes give 6 - 2 = 4 triangles. The area is 3 * 1 for the foot plus 1 *
  // 1.5 for the upright, 4.5 in all, and the rotation and shift preserve it.
  std::vector<Vec3> l_shape = {{0, 0, 0}, {3, 0, 0},   {3, 1, 0},
                               {1, 1, 0}, {1, 2.5, 0}, {0, 2.5, 0}};
  for (Vec3& p : l_shape) p = tilt * p + Vec3(1, 2, 3);
  struct Case {
    std::string what;
    std::vector<Vec3> points;
    Vec3 normal;
    int result;
    std::size_t triangles;
    double area;
  };
  const Case cases[] = {
      {"counter-clockwise triangle", {{0, 0, 0}, {1, 0, 0}, {0, 1, 0}}, {0, 0, 1}, 0, 1, 0.5},
      {"clockwise triangle", {{0, 0, 0}, {0, 1, 0}, {1, 0, 0}}, {0, 0, 1}, 1, 0, 0.0},
      {"tilted L shape", l_shape, tilted_normal, 0, 4, 4.5},
      {"two points", {{0, 0, 0}, {1, 0, 0}}, {0, 0, 1}, 2, 0, 0.0},
      {"no points", {}, {0, 0, 1}, 2, 0, 0.0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    std::vector<kest_Triangle> triangles = {{7, 7, 7}};
    EXPECT_EQ(triangulate_polygon(c.points, c.normal, triangles), c.result);
    ASSERT_EQ(triangles.size(), c.triangles);
    double area = 0.0;
    for (const kest_Triangle& t : triangles) {
      // The ids index the caller's list of points. They are checked with an ASSERT because the
      // lines below use them as subscripts.
      for (int id : t) ASSERT_TRUE(id >= 0 && static_cast<std::size_t>(id) < c.points.size());
      const Vec3& a = c.points[static_cast<std::size_t>(t[0])];
      const Vec3& b = c.points[static_cast<std::size_t>(t[1])];
      const Vec3& d = c.points[static_cast<std::size_t>(t[2])];
      // Half the cross product measured along the normal is a signed area: positive only if the
      // triangle runs counter-clockwise seen from the normal's side. Adding signed parts and
      // requiring each to be positive rules out flipped triangles.
      const double part = 0.5 * Vec3::dot(Vec3::cross(b - a, d - a), c.normal);
      EXPECT_GT(part, 0.0);
      area += part;
    }
    EXPECT_NEAR(area, c.area, 1e-9);
  }
  // The triangle keeps its corner order.
  std::vector<kest_Triangle> triangles;
  ASSERT_EQ(triangulate_polygon({{0, 0, 0}, {1, 0, 0}, {0, 1, 0}}, Vec3(0, 0, 1), triangles), 0);
  kest_Triangle t = triangles.at(0);
  // Brings the smallest id to the front without changing the cyclic order. {1, 2, 0} becomes {0,
  // 1, 2} and passes, whereas the flipped {0, 2, 1} stays as it is and fails.
  std::rotate(t.begin(), std::min_element(t.begin(), t.end()), t.end());
  EXPECT_EQ(t, (kest_Triangle{0, 1, 2}));
}

// Faces of different sizes, holes and failures, one triangulator per thread: a cancel seen
// before the first run of faces stops with nothing returned and nothing logged; run again,
// the faces end as triangulating each alone gives, and the failures come back in face order
// for the log lines of a whole run.
TEST(TriangulationEntry, RetriangulationStoppedByACancelEndsAsOneRunWhenRunAgain) {
  std::vector<PolygonFace> faces;
  for (int i = 0; i < 700; ++i) {
    // The failing case is tested first, so face 12 fails although it is also divisible by 3. Of
    // the 700 faces 140 fail; the rest are plain squares or squares with two holes.
    PolygonFace f = i % 5 == 2   ? clockwise_square()
                    : i % 3 == 0 ? polygon_from_loops({square_loop(2.0 * i, 0, 1 + i % 4)})
                                 : polygon_from_loops({square_loop(2.0 * i, 0, 1.5),
                                                       square_loop(2.0 * i + 0.25, 0.25, 0.5, true),
                                                       square_loop(2.0 * i + 0.9, 0.9, 0.25, true)});
    f.part = i;
    faces.push_back(f);
  }
  KestMesh mesh = make_polygon_mesh(faces);
  std::vector<std::vector<kest_Triangle>> expected;
  std::vector<int> failed;
  triangulate_one_by_one(mesh, faces.size(), expected, failed);
  ASSERT_FALSE(failed.empty());
  TriangulationLog log;
  // Set before the call, so the outcome does not depend on how far the threads get before they
  // notice it.
  const std::atomic<bool> cancelled{true};
  EXPECT_FALSE(mesh.retriangulate_faces_unreported(&cancelled).has_value());
  EXPECT_TRUE(log.lines.empty());
  const std::atomic<bool> going{false};
  const auto again = mesh.retriangulate_faces_unreported(&going);
  ASSERT_TRUE(again.has_value());
  std::vector<int> failed_again;
  for (const KestMesh::FailedTriangulation& f : *again) {
    failed_again.push_back(f.face);
    EXPECT_EQ(f.result, 1) << f.face;  // every attempt failed
  }
  EXPECT_EQ(failed_again, failed);
  EXPECT_TRUE(log.lines.empty());
  // Logging is a separate step that takes the failures of a finished run. It writes one line for
  // each and returns the face indices, as the combined call does.
  EXPECT_EQ(mesh.report_failed_triangulations(*again), failed);
  EXPECT_EQ(log.lines.size(), failed.size());
  // Failing faces are compared too: their stored triangles have not been touched since expected
  // was recorded, and neither run may have changed them.
  for (std::size_t i = 0; i < faces.size(); ++i) EXPECT_EQ(mesh.m_faces[i].triangles, expected[i]) << i;
  // Any number of threads ends alike.
  for (const std::size_t threads : {1u, 2u, 3u}) {
    SCOPED_TRACE(threads);
    // Unlike above, the failing faces now lose their stored triangles, so the loop below has to
    // skip them.
    for (kest_Face& f : mesh.m_faces) f.triangles.clear();
    const auto run = mesh.retriangulate_faces_unreported(nullptr, threads);
    ASSERT_TRUE(run.has_value());
    ASSERT_EQ(run->size(), failed.size());
    for (std::size_t k = 0; k < failed.size(); ++k) EXPECT_EQ((*run)[k].face, failed[k]);
    for (std::size_t i = 0; i < faces.size(); ++i) {
      if (std::find(failed.begin(), failed.end(), static_cast<int>(i)) != failed.end()) continue;
      EXPECT_EQ(mesh.m_faces[i].triangles, expected[i]) << i;
    }
  }
}

// A short loop's first attempt taken on its own: where it is taken, the face gets the
// triangles and the result of the triangulator's attempts; it is taken for the usual faces
// and left to the triangulator where a diagonal, a retry or a failure comes in.
TEST(TriangulationEntry, SmallFacesGetTheTrianglesOfTheTriangulator) {
  const KestMath::Matrix3x3 tilted =
      KestMath::multiply3x3(KestMath::rotation_matrix_degrees(Vec3(1.0, 2.0, 0.5), 37.0),
                            KestMath::rotation_matrix_degrees(Vec3(0.0, 0.0, 1.0), 21.0));
  const KestMath::Matrix3x3 upright = KestMath::rotation_matrix_degrees(Vec3(1.0, 0.0, 0.0), 90.0);
  PolygonFace open_loop = polygon_from_loops({square_loop(0, 0, 1)});
  PolygonFace one_edge;
  one_edge.points = {{0, 0, 0}};
  one_edge.outer = {0};
  const double nan = std::numeric_limits<double>::quiet_NaN();
  struct Case {
    std::string what;
    PolygonFace face;
    // Whether the shortcut accepts the face. Declining is not an error, as the full triangulator
    // then handles the face; accepting is a promise that the first attempt would succeed with
    // exactly the same triangles.
    bool taken;
  };
  // The octagon and the nine-corner loop mark the size limit. The ninth corner, (5, 5), merely
  // lies on the edge from (6, 4) to (4, 6), and a corner on an edge is accepted in a shorter loop,
  // so it is the count that rules this loop out.
  const Case cases[] = {
      {"square", polygon_from_loops({square_loop(0, 0, 1)}), true},
      {"square on a tilted plane", transformed(polygon_from_loops({square_loop(0, 0, 1)}), tilted,
                                               Vec3(3, -2, 7)), true},
      {"square standing upright", transformed(polygon_from_loops({square_loop(0, 0, 2)}), upright), true},
      {"triangle", polygon_from_loops({{{0, 0, 0}, {3, 0, 0}, {1, 2, 0}}}), true},
      {"level triangle top", polygon_from_loops({{{0, 0, 0}, {3, 1, 0}, {1, 1, 0}}}), true},
      {"convex octagon", polygon_from_loops({{{2, 0, 0}, {4, 0, 0}, {6, 2, 0}, {6, 4, 0},
                                              {4, 6, 0}, {2, 6, 0}, {0, 4, 0}, {0, 2, 0}}}), true},
      {"nine corners", polygon_from_loops({{{2, 0, 0}, {4, 0, 0}, {6, 2, 0}, {6, 4, 0}, {5, 5, 0},
                                            {4, 6, 0}, {2, 6, 0}, {0, 4, 0}, {0, 2, 0}}}), false},
      {"corner on an edge", polygon_from_loops({{{0, 0, 0}, {1, 0, 0}, {2, 0, 0}, {2, 2, 0},
                                                 {0, 2, 0}}}), true},
      {"repeated corner", polygon_from_loops({{{0, 0, 0}, {2, 0, 0}, {2, 0, 0}, {2, 2, 0},
                                               {0, 2, 0}}}), true},
      // The sweep runs along the first edge: these start upwards, so that it runs down y.
      {"reflex corner on a side", polygon_from_loops({{{4, 0, 0}, {4, 4, 0}, {0, 4, 0}, {2, 2, 0},
                                                       {0, 0, 0}}}), true},
      {"reflex corner from below (split)",
       polygon_from_loops({{{4, 0, 0}, {4, 4, 0}, {0, 4, 0}, {0, 0, 0}, {2, 2, 0}}}), false},
      {"reflex corner from above (merge)",
       polygon_from_loops({{{4, 0, 0}, {4, 4, 0}, {2, 2, 0}, {0, 4, 0}, {0, 0, 0}}}), false},
      {"clockwise square", clockwise_square(), false},
      {"spiked triangle (third attempt)", spiked_triangle(), false},
      {"corner on the closing edge (second attempt)", corner_on_closing_edge(), false},
      {"one-edge loop", one_edge, false},
      {"a NaN corner", polygon_from_loops({{{0, 0, 0}, {1, 0, 0}, {1, nan, 0}, {0, 1, 0}}}), false},
      {"square with a hole", polygon_from_loops({square_loop(0, 0, 4), square_loop(1, 1, 1, true)}), false},
      {"open loop", open_loop, false},
      // Its first edge runs along (1, 1, 0) and every corner has x > 0 > y: with the normal
      // set below the frame's first row is (inf, -inf, 0), which gives every corner the plane
      // x inf, the turned frame NaN.
      {"infinite normal", polygon_from_loops({{{2, -4, 0}, {3, -3, 0}, {1, -2, 0}}}), false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    KestMesh mesh = make_polygon_mesh({c.face});
    // These two faces are broken after the mesh is built, and they are found by the text of the
    // case. Renaming a case without changing the condition here would leave its face intact.
    if (c.what == "open loop") mesh.m_halfedges[2].next = nullptr;
    if (c.what == "infinite normal")
      mesh.m_faces[0].normal = Vec3(0.0, 0.0, std::numeric_limits<double>::infinity());
    std::vector<kest_Triangle> full = {{9, 9, 9}};
    const int result = mesh.triangulate_compact_face(0, full);
    std::vector<kest_Triangle> small = {{7, 7, 7}};
    EXPECT_EQ(triangulate_small_compact_face(mesh, 0, small), c.taken);
    // For a declined face only the refusal is checked, since the full triangulator may still
    // succeed at a later angle or fail altogether.
    if (!c.taken) continue;
    EXPECT_EQ(result, 0);
    EXPECT_EQ(small, full);
  }
  std::vector<kest_Triangle> none;
  // The mesh has only face 0, so index 1 must be declined.
  EXPECT_FALSE(triangulate_small_compact_face(make_polygon_mesh({polygon_from_loops({square_loop(0, 0, 1)})}), 1, none));
}

// Random short loops on random planes, their coordinates on a coarse grid so that corners
// share heights and lie on edges: every one taken on its own ends as the triangulator ends
// it, and a mesh of them retriangulated on several threads gets for every face what
// triangulating it alone gives.
TEST(TriangulationEntry, RandomSmallFacesEndAsTheTriangulatorEndsThem) {
  std::mt19937 random(139);
  std::uniform_real_distribution<double> unit(0.0, 1.0);
  // The upper bound is one more than the constant, so that some loops are too long for the
  // shortcut.
  std::uniform_int_distribution<int> corners(3, static_cast<int>(kSmallFaceCorners) + 1);
  std::vector<PolygonFace> faces;
  for (int i = 0; i < 6000; ++i) {
    const int n = corners(random);
    const double step = i % 3 == 0 ? 0.5 : 1e-3;  // coarse: ties; fine: general positions
    std::vector<double> angles;
    for (int k = 0; k < n; ++k) angles.push_back(unit(random) * 6.283185307179586);
    // Sorted angles make the corners go round the origin counter-clockwise, whatever their radii
    // between 1 and 4.
    std::sort(angles.begin(), angles.end());
    std::vector<Vec3> loop;
    for (double a : angles) {
      const double r = 1.0 + 3.0 * unit(random);
      // Rounds to the nearest multiple of the step. With 0.5, a coordinate of 1.37 becomes
      // round(2.74) * 0.5 = 1.5, so neighbouring corners often share a height or even coincide.
      loop.push_back(Vec3(std::round(r * std::cos(a) / step) * step,
                          std::round(r * std::sin(a) / step) * step, 0.0));
    }
    if (i % 11 == 5) std::reverse(loop.begin(), loop.end());  // clockwise
    PolygonFace f = polygon_from_loops({loop});
    if (i % 2 == 1) {
      const KestMath::Matrix3x3 turn = KestMath::rotation_matrix_degrees(
          Vec3(unit(random) - 0.5, unit(random) - 0.5, unit(random) - 0.5), 360.0 * unit(random));
      f = transformed(f, turn, Vec3(10.0 * unit(random), -5.0, 2.0));
    }
    f.part = i;
    faces.push_back(f);
  }
  KestMesh mesh = make_polygon_mesh(faces);
  std::vector<std::vector<kest_Triangle>> expected;
  std::vector<int> failed;
  std::size_t taken = 0, declined_successes = 0;
  for (int i = 0; i < static_cast<int>(faces.size()); ++i) {
    std::vector<kest_Triangle> full;
    const int result = mesh.triangulate_compact_face(i, full);
    if (result != 0) failed.push_back(i);
    // Successes store the new triangles, failures those the mesh already holds, so the list has
    // one entry for each face and can be indexed by it.
    expected.push_back(result == 0 ? full : mesh.m_faces[static_cast<std::size_t>(i)].triangles);
    std::vector<kest_Triangle> small;
    if (triangulate_small_compact_face(mesh, i, small)) {
      ++taken;
      EXPECT_EQ(result, 0) << i;
      EXPECT_EQ(small, full) << i;
    } else if (result == 0) {
      // Counts faces the shortcut left alone although the triangulator managed them. They are
      // legitimate, and the check after the loop requires enough of them to exercise that path.
      ++declined_successes;
    }
  }
  // Both ways are well used: many faces are taken, and diagonals and retries occur.
  EXPECT_GT(taken, faces.size() / 3);
  EXPECT_GT(declined_successes, 100u);
  EXPECT_FALSE(failed.empty());
  for (std::size_t threads : {1, 4}) {
    SCOPED_TRACE(threads);
    // Works on a copy, so each thread count starts from the same stored triangles and the run
    // cannot change the mesh used for the next one.
    KestMesh again = mesh;
    TriangulationLog log;
    const auto unreported = again.retriangulate_faces_unreported(nullptr, threads);
    ASSERT_TRUE(unreported.has_value());
    std::vector<int> failed_again;
    for (const auto& f : *unreported) failed_again.push_back(f.face);
    EXPECT_EQ(failed_again, failed);
    for (std::size_t i = 0; i < faces.size(); ++i) {
      if (std::find(failed.begin(), failed.end(), static_cast<int>(i)) != failed.end()) continue;
      EXPECT_EQ(again.m_faces[i].triangles, expected[i]) << i;
    }
  }
}

// Holed faces on coarse grids, whose status edges often lie equally far to the left of a
// corner: the triangles and results of all of them, folded into one number, are those the
// triangulator has always given (its status scan taking the lowest edge id of the nearest).
TEST(TriangulationEntry, HoledFacesWithEquallyNearEdgesKeepTheirTriangles) {
  // The constant at the end depends on the seed and on every draw after it. Adding, removing or
  // reordering a draw changes the later faces and with them the expected number.
  std::mt19937 random(1391);
  std::uniform_int_distribution<int> cells(1, 4), jitter(0, 2);
  std::uniform_real_distribution<double> unit(0.0, 1.0);
  std::vector<PolygonFace> faces;
  for (int i = 0; i < 300; ++i) {
    const int columns = cells(random), rows = cells(random);
    // The side leaves room for every hole. A hole in column c starts at 4c + 1 to 4c + 2 and is 1
    // to 2 wide, so it ends by 4c + 4, at least 1 before the next can start. With one column the
    // holes end by 4 in a square of side 6.
    std::vector<std::vector<Vec3>> loops{square_loop(0, 0, 4.0 * std::max(columns, rows) + 2)};
    for (int c = 0; c < columns; ++c)
      for (int r = 0; r < rows; ++r)
        loops.push_back(square_loop(1 + 4 * c + 0.5 * jitter(random), 1 + 4 * r + 0.5 * jitter(random),
                                    1 + 0.5 * jitter(random), true));
    // Some holes twice over, or touching the next: edges on edges, equally near a corner.
    if (i % 5 == 0) loops.push_back(loops[1]);
    // Starts a hole of side 1 at the second corner of the first hole, so that the two loops meet
    // there.
    if (i % 7 == 0 && loops.size() > 2) loops.push_back(square_loop(loops[1][1].x, loops[1][1].y, 1, true));
    PolygonFace f = polygon_from_loops(loops);
    // Faces with i % 3 == 0 stay in their plane, those with 1 turn by 90 degrees and the rest by a
    // random angle. Only the last kind draws a fourth number here.
    if (i % 3 != 0) {
      const KestMath::Matrix3x3 turn = KestMath::rotation_matrix_degrees(
          Vec3(unit(random) - 0.5, unit(random) - 0.5, unit(random) - 0.5), i % 3 == 1 ? 90.0 : 360.0 * unit(random));
      f = transformed(f, turn);
    }
    faces.push_back(f);
  }
  const KestMesh mesh = make_polygon_mesh(faces);
  std::uint64_t fold = 1469598103934665603ull;
  // Each value is XORed in and the whole multiplied, so order matters: swapping two triangles, or
  // two corners of one, gives another number. Unsigned arithmetic wraps modulo 2^64, which makes
  // the overflow well defined.
  const auto mix = [&fold](std::int64_t v) { fold = (fold ^ static_cast<std::uint64_t>(v)) * 1099511628211ull; };
  int succeeded = 0;
  for (int i = 0; i < static_cast<int>(faces.size()); ++i) {
    std::vector<kest_Triangle> triangles;
    const int result = mesh.triangulate_compact_face(i, triangles);
    succeeded += result == 0;
    // The result and the count go in before the ids, so a triangle that moved from one face to the
    // next would not go unnoticed, and failing faces contribute too.
    mix(result);
    mix(static_cast<std::int64_t>(triangles.size()));
    for (const kest_Triangle& t : triangles)
      for (int id : t) mix(id);
  }
  // Guards against a fold made up mainly of failures: more than 200 of the 300 faces must succeed.
  EXPECT_GT(succeeded, 200);
  EXPECT_EQ(fold, 9725612823453108463ull) << fold;
}

}  // namespace
