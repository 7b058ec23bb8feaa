#include <gtest/gtest.h>

#include <cmath>
#include <memory>
#include <string>
#include <vector>

#include "KestGeometry/src/Core/KestMesh.h"
#include "KestGeometry/src/DequeMesh/MonotoneTriangulator.h"
#include "KestGeometry/tests/support/TestMeshes.h"
#include "KestGeometry/tests/support/TestMeshesTriangulation.h"
#include "foundation/logging/Logger.h"

namespace {

using namespace KestGeometry;
using namespace KestGeometryTest;

// Installs a logger that records the Debug lines of the "TriangulationWarnings" channel only;
// the previous state (no logger) comes back afterwards.
class TriangulationLog {
 public:
  TriangulationLog() {
    auto logger = std::make_unique<Recorder>(lines);
    KestUtil::set_logger(std::move(logger));
  }
  ~TriangulationLog() { KestUtil::set_logger(nullptr); }
  std::vector<std::wstring> lines;

 private:
  class Recorder final : public KestUtil::Logger {
   public:
    explicit Recorder(std::vector<std::wstring>& out)
        : Logger({Debug, Info, Warning}, {L"TriangulationWarnings"}), m_out(out) {}
    void write_trace(const std::wstring&) override {}
    void write_debug(const std::wstring& message, bool line_break) override {
      m_out.push_back(message + (line_break ? L"\n" : L""));
    }
    void write_info(const std::wstring& message) override { m_out.push_back(L"info:" + message); }
    void write_warning(const std::wstring& message) override {
      m_out.push_back(L"warning:" + message);
    }
    void write_message(const std::wstring&) override {}
    void write_error(const std::wstring&) override {}

   private:
    std::vector<std::wstring>& m_out;
  };
};

// Square [0, 4]^2 with a triangular hole touching its corner: the sweep fails at the first
// three angles and succeeds at the fourth.
PolygonFace touching_hole() {
  PolygonFace f;
  f.points = {{0, 0, 0}, {4, 0, 0}, {4, 4, 0}, {0, 4, 0}, {2, 1, 0}, {1, 2, 0}};
  f.outer = {0, 1, 2, 3};
  f.holes = {{0, 5, 4}};
  return f;
}

PolygonFace clockwise_square() { return polygon_from_loops({square_loop(0, 0, 1, true)}); }

TEST(TriangulationEntry, CompactFaceResults) {
  PolygonFace one_edge;
  one_edge.points = {{0, 0, 0}};
  one_edge.outer = {0};
  struct Case {
    std::string what;
    PolygonFace face;
    int index;
    int result;
    std::size_t triangles;
  };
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
    ASSERT_EQ(triangles.size(), c.triangles);
    if (c.result == 0) {
      const TriangleCheck check = check_triangles(mesh, triangles, c.face.normal);
      EXPECT_TRUE(check.ids_valid);
      EXPECT_NEAR(check.area, polygon_area(c.face), 1e-9);
    }
  }
}

TEST(TriangulationEntry, RetriesTurnTheFaceByRepeatedSteps) {
  const PolygonFace face = touching_hole();
  const KestMesh mesh = make_polygon_mesh({face});
  double angle = 0.0;
  int first_success = -1;
  for (int k = 0; k <= 10 && first_success < 0; ++k, angle += 11.11111) {
    MonotoneTriangulator t;
    t.load_compact_face(mesh, 0, angle);
    if (t.partition_monotone() == 0) first_success = k;
  }
  ASSERT_EQ(first_success, 3);

  // The entry point's triangles are those of the triangulator at that angle.
  MonotoneTriangulator t;
  t.load_compact_face(mesh, 0, 11.11111 + 11.11111 + 11.11111);
  ASSERT_EQ(t.partition_monotone(), 0);
  std::vector<kest_Triangle> expected;
  t.triangulate_pieces(expected);
  std::vector<kest_Triangle> triangles;
  EXPECT_EQ(mesh.triangulate_compact_face(0, triangles), 0);
  EXPECT_EQ(triangles, expected);

  int failed_attempts = -1;
  const int result = triangulate_in_attempts(
      [&mesh](MonotoneTriangulator& tri, double a) { tri.load_compact_face(mesh, 0, a); },
      triangles, failed_attempts);
  EXPECT_EQ(result, 0);
  EXPECT_EQ(failed_attempts, 3);

  const KestMesh hopeless = make_polygon_mesh({clockwise_square()});
  int loads = 0;
  double expected_angle = 0.0;
  EXPECT_EQ(triangulate_in_attempts(
                [&](MonotoneTriangulator& tri, double a) {
                  EXPECT_EQ(a, expected_angle);  // summed step by step
                  expected_angle += 11.11111;
                  ++loads;
                  tri.load_compact_face(hopeless, 0, a);
                },
                triangles, failed_attempts),
            1);
  EXPECT_EQ(loads, 11);
  EXPECT_EQ(failed_attempts, 11);
  EXPECT_TRUE(triangles.empty());
}

TEST(TriangulationEntry, RotatedSquareWithTwoHolesIsCoveredCounterClockwise) {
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
    EXPECT_NEAR(check.area, polygon_area(face), 1e-9 * polygon_area(face));
    EXPECT_GT(check.smallest_area, 1e-6);
  }
}

TEST(TriangulationEntry, RetriangulationReplacesTheTrianglesOfEveryFace) {
  KestMesh mesh(80);
  append_compact_body(make_box(Vec3(0, 0, 0), Vec3(3, 2, 1), FaceStyle::Polygons), mesh, 0, 0);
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
  EXPECT_NEAR(area, 2 * (3 * 2 + 3 * 1 + 2 * 1), 1e-12);
}

TEST(TriangulationEntry, FailedRetriangulationKeepsTheStoredTrianglesAndIsReported) {
  PolygonFace good = polygon_from_loops({square_loop(0, 0, 1)});
  PolygonFace stored = clockwise_square();
  stored.part = 3;
  PolygonFace empty = clockwise_square();
  empty.part = 4;
  KestMesh mesh = make_polygon_mesh({good, stored, empty});
  const std::vector<kest_Triangle> kept = {{4, 5, 6}, {4, 6, 7}};
  mesh.m_faces[1].triangles = kept;

  TriangulationLog log;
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

}  // namespace
