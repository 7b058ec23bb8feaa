// The OFF reader: accepted lines, format errors with their line numbers, normals.

#include <gtest/gtest.h>

#include <QTemporaryDir>

#include <fstream>

#include "QuorlitexGUI/src/Standalone/GUI/meshes/MeshLoader.h"
#include "QuorlitexGUI/tests/RecordingLogger.h"

namespace quorlitex {
namespace {

using Vec3 = KestMath::Vec3Prototype<double>;

// Holds what one run of the reader leaves behind: its result, the three output arrays and the
// messages it logged.
struct Parsed {
  bool ok = false;
  std::vector<Vec3> vertices, normals;
  std::vector<std::array<int, 3>> triangles;
  std::vector<std::wstring> log;
};

class OffReaderTest : public ::testing::Test {
 protected:
  // Writes the text in binary mode, so "\r\n" and a missing final newline reach the reader
  // unchanged. The temporary stream is closed at the end of its statement, so the file is complete
  // before ParseOffFile opens it. The logger lives only for this call, which keeps the messages of
  // one parse apart from those of the next.
  Parsed parse(const std::string& text) {
    const QString path = dir.filePath("mesh.off");
    std::ofstream(path.toStdString(), std::ios::binary) << text;
    testing::ScopedRecordingLogger logger({L"Quorlitex"});
    Parsed p;
    p.ok = ParseOffFile(path, p.vertices, p.normals, p.triangles);
    p.log = logger->texts();
    return p;
  }
  QTemporaryDir dir;
};

constexpr const char* kQuad = "0 0 0\n1 0 0\n1 1 0\n0 1 0\n";

std::wstring line_error(int line) { return L"Error parsing .off file (line " + std::to_wstring(line) + L")."; }

TEST_F(OffReaderTest, FormatErrorsNameTheirLine) {
  struct Case {
    const char* what;
    std::string text;
    int line;  // 0: accepted
  };
  const std::vector<Case> cases = {
      {"blank after OFF", "OFF \n0 0 0\n", 1},
      {"four letters ending in OFF", "NOFF\n0 0 0\n", 0},
      {"short header", "FF\n0 0 0\n", 1},
      {"empty file", "", 1},
      {"trailing blank after the counts", "OFF\n4 2 0 \n", 2},
      {"two counts", "OFF\n4 2\n", 2},
      {"negative vertex count", "OFF\n-1 0 0\n", 2},
      {"negative face count", "OFF\n0 -2 0\n", 2},
      {"missing vertex line", "OFF\n4 0 0\n0 0 0\n1 0 0\n", 5},
      {"comment line as vertex", "OFF\n1 0 0\n# x\n", 3},
      {"face index beyond the vertices", std::string("OFF\n4 1 0\n") + kQuad + "3 0 1 4\n", 7},
      {"negative face index", std::string("OFF\n4 1 0\n") + kQuad + "4 0 1 2 -1\n", 7},
      {"triangle lacks an index", std::string("OFF\n4 1 0\n") + kQuad + "3 0 1\n", 7},
      {"face without a count", std::string("OFF\n4 1 0\n") + kQuad + "x\n", 7},
      {"bad face after a skipped polygon",
       std::string("OFF\n4 2 0\n") + kQuad + "64 0 1 2 3\n3 0 1\n", 8},
      {"file ends early in the faces", std::string("OFF\n4 3 0\n") + kQuad + "3 0 1 2\n", 8},
  };
  for (const auto& c : cases) {
    const Parsed p = parse(c.text);
    EXPECT_EQ(p.ok, c.line == 0) << c.what;
    if (c.line != 0) {
      // Exactly one message per failure. The assertion also guards the access to log[0] below,
      // which needs an entry.
      ASSERT_EQ(p.log.size(), 1u) << c.what;
      EXPECT_EQ(p.log[0], line_error(c.line)) << c.what;
    }
  }
}

TEST_F(OffReaderTest, VerticesFacesAndNormals) {
  // Trailing text after the coordinates and after the indices is ignored.
  const Parsed p = parse("OFF\r\n4 3 0\r\n0 0 0 \r\n1 0 0 7 8 9\r\n1 1 0\r\n0 1 0\r\n4 0 1 2 3\r\n"
                         "64 0 1 2 3\r\n3 0 1 2 extra\r\n");
  ASSERT_TRUE(p.ok);
  EXPECT_EQ(p.vertices[1], Vec3(1, 0, 0));
  // The quad 0 1 2 3 is split as a fan from its first corner into 0 1 2 and 0 2 3. The line
  // starting with 64 adds nothing, and the last face adds 0 1 2 again.
  const std::vector<std::array<int, 3>> expected = {{0, 1, 2}, {0, 2, 3}, {0, 1, 2}};
  EXPECT_EQ(p.triangles, expected);
  ASSERT_EQ(p.normals.size(), 4u);
  for (const auto& n : p.normals) EXPECT_EQ(n, Vec3(0, 0, 1));

  // Zero counts are a valid mesh: the reader succeeds with empty arrays.
  const Parsed empty = parse("OFF\n0 0 0\n");
  EXPECT_TRUE(empty.ok);
  EXPECT_TRUE(empty.vertices.empty() && empty.normals.empty() && empty.triangles.empty());

  // A vertex of no triangle keeps a zero normal instead of a NaN.
  const Parsed lonely = parse(std::string("OFF\n5 1 0\n") + kQuad + "5 5 5\n3 0 1 2\n");
  ASSERT_TRUE(lonely.ok);
  EXPECT_EQ(lonely.normals[4], Vec3(0, 0, 0));
}

TEST_F(OffReaderTest, MissingFileIsReported) {
  // This test needs its own logger, because parse() always writes a file first and so cannot show
  // the case of a missing one.
  testing::ScopedRecordingLogger logger({L"Quorlitex"});
  std::vector<Vec3> v, n;
  std::vector<std::array<int, 3>> t;
  EXPECT_FALSE(ParseOffFile(":/Resources/none.off", v, n, t));
  EXPECT_EQ(logger->texts(), std::vector<std::wstring>{L"Could not open ':/Resources/none.off'."});
}

// The shipped resources: counts, normals and outward winding.
TEST(ManipulatorResources, ShapesAndCounts) {
  struct Case {
    const char* path;
    std::size_t vertices, triangles;
    Vec3 (*outward)(const Vec3&);  // a direction away from the inside at a point
  };
  const std::vector<Case> cases = {
      {":/Resources/sphere.off", 10242, 20480, [](const Vec3& p) { return p; }},
      {":/Resources/plane.off", 4, 2, [](const Vec3&) { return Vec3(0, 1, 0); }},
      {":/Resources/position.off", 256, 384, [](const Vec3& p) { return Vec3(p.x, 0, p.z); }},
      {":/Resources/rotation.off", 2048, 4096,
       [](const Vec3& p) {
         // Treats the shape as a ring around the x axis whose tube is centred on the circle of
         // radius 1. Subtracting the nearest point of that circle gives the direction out of the
         // tube: for (0.1, 1.2, 0), r is 1.2 and the result is (0.1, 0.2, 0).
         const double r = std::hypot(p.y, p.z);
         return Vec3(p.x, p.y - p.y / r, p.z - p.z / r);
       }},
      {":/Resources/cylinder.off", 512, 512, [](const Vec3& p) { return Vec3(p.x, 0, p.z); }},
      {":/Resources/arrow.off", 192, 256, [](const Vec3& p) { return Vec3(p.x, p.y < 1e-9 ? -1 : 0, p.z); }},
  };
  for (const auto& c : cases) {
    std::vector<Vec3> v, n;
    std::vector<std::array<int, 3>> t;
    ASSERT_TRUE(ParseOffFile(c.path, v, n, t)) << c.path;
    EXPECT_EQ(v.size(), c.vertices) << c.path;
    EXPECT_EQ(t.size(), c.triangles) << c.path;
    int inward = 0;
    for (const auto& tri : t) {
      const Vec3 a = v[tri[0]], b = v[tri[1]], d = v[tri[2]];
      // The direction of this cross product follows the order of the corners, so it shows the
      // winding. It stays unnormalised because only the sign of the product with the outward
      // direction counts.
      const Vec3 nn = Vec3::cross(b - a, d - a);
      const Vec3 centre((a.x + b.x + d.x) / 3, (a.y + b.y + d.y) / 3, (a.z + b.z + d.z) / 3);
      const Vec3 o = c.outward(centre);
      // A face at right angles to the outward direction gives zero and passes, such as a cap with
      // normal (0, 1, 0) where outward has no y part. The small negative limit keeps rounding from
      // counting as inward.
      if (nn.x * o.x + nn.y * o.y + nn.z * o.z < -1e-12) ++inward;
    }
    EXPECT_EQ(inward, 0) << c.path;
    // This also fails for a vertex that no triangle uses, since its normal stays zero.
    for (const auto& normal : n) EXPECT_NEAR(normal.length(), 1.0, 1e-9) << c.path;
  }
  // The plane's corners all get the normal (0, 1, 0).
  std::vector<Vec3> v, n;
  std::vector<std::array<int, 3>> t;
  ASSERT_TRUE(ParseOffFile(":/Resources/plane.off", v, n, t));
  for (const auto& normal : n) EXPECT_EQ(normal, Vec3(0, 1, 0));
}

}  // namespace
}  // namespace quorlitex
