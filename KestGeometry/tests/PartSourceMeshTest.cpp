/*
 * Checks convert_body_to_part_source, which turns a SolidBody of indexed triangles and surface
 * records into a PartSourceMesh. Each test builds a small solid, changes a few fields of the body,
 * converts it and compares the resulting points, triangles and surfaces with the input. The two
 * integers passed after the body come back as the part and the tag of the triangles. Triangles and
 * surfaces refer to each other by index, so several tests check the link from both ends. The later
 * tests cover surfaces without a usable normal, bodies that are refused and triangles without
 * area.
 */
#include <gtest/gtest.h>

#include <functional>

#include "KestGeometry/src/Core/CadAssembly.h"
#include "KestGeometry/src/Core/PartSourceMesh.h"
#include "KestGeometry/tests/support/TestMeshes.h"

namespace {

using namespace KestGeometry;
using namespace KestGeometryTest;

TEST(PartSourceMesh, ConvertsEveryTriangleOfACube) {
  SolidBody body = to_solid_body(make_cube(2.0, FaceStyle::Polygons));
  for (std::size_t j = 0; j < body.surfaces.size(); ++j) {
    // Every surface gets its own id and vector, so a record filled from the wrong surface would
    // show up below.
    body.surfaces[j].source_id = 100 + static_cast<int>(j);
    body.surfaces[j].aux_vector = Vec3(1, 2, static_cast<double>(j));
  }
  PartSourceMesh out;
  ASSERT_TRUE(convert_body_to_part_source(body, 4, 9, out));

  EXPECT_EQ(out.points, body.vertices);
  // Six square sides, each split into two triangles.
  ASSERT_EQ(out.triangles.size(), 12u);
  ASSERT_EQ(out.surfaces.size(), 6u);
  for (std::size_t j = 0; j < out.surfaces.size(); ++j) {
    const AnalyticalSurfaceData& r = out.surfaces[j];
    EXPECT_EQ(r.index, static_cast<int>(j));
    EXPECT_EQ(r.type, Plane);
    EXPECT_EQ(r.axis, body.surfaces[j].axis);
    EXPECT_EQ(r.source_ids, std::set<int>{100 + static_cast<int>(j)});
    EXPECT_EQ(r.reference, body.surfaces[j].aux_vector);
    EXPECT_EQ(r.component, -1);
    EXPECT_EQ(r.attribute, -1);  // surface tags are negative: inherited
    EXPECT_EQ(r.faces.size(), 2u);
  }
  for (std::size_t i = 0; i < out.triangles.size(); ++i) {
    const SourceTriangle& t = out.triangles[i];
    EXPECT_EQ(t.vertices, body.triangles[i].vertices);
    // A side of the cube measures 2 x 2 = 4, and each of its two triangles covers half of that.
    EXPECT_DOUBLE_EQ(t.area, 2.0);
    EXPECT_EQ(t.tag, 9);
    EXPECT_EQ(t.reserved, -1);
    EXPECT_EQ(t.zero, 0);
    EXPECT_EQ(t.part, 4);
    EXPECT_EQ(t.surface, body.triangles[i].surface);
    EXPECT_EQ(t.type, Plane);
    EXPECT_EQ(t.normal, out.surfaces[static_cast<std::size_t>(t.surface)].axis);
    // The link must hold both ways: the triangle names its surface, and that surface lists the
    // triangle's index.
    EXPECT_EQ(out.surfaces[static_cast<std::size_t>(t.surface)].faces.count(static_cast<int>(i)),
              1u);
  }
}

TEST(PartSourceMesh, SurfaceTagsOverrideThePartTag) {
  SolidBody body = to_solid_body(make_tetrahedron());
  // Zero is a real tag that replaces the part's tag; a negative one leaves the part's tag in
  // force.
  body.surfaces[1].tag = 0;
  body.surfaces[2].tag = 7;
  PartSourceMesh out;
  ASSERT_TRUE(convert_body_to_part_source(body, 0, 3, out));
  EXPECT_EQ(out.surfaces[0].attribute, -1);
  EXPECT_EQ(out.surfaces[1].attribute, 0);
  EXPECT_EQ(out.surfaces[2].attribute, 7);
  for (const SourceTriangle& t : out.triangles) {
    // Indexed by surface: 0 and 3 have no tag of their own and fall back to the part tag 3, while
    // 1 and 2 use their 0 and 7.
    const int expected[] = {3, 0, 7, 3};
    EXPECT_EQ(t.tag, expected[t.surface]);
  }
}

TEST(PartSourceMesh, TrianglesFollowTheSurfaceIdNotThePosition) {
  SolidBody body = to_solid_body(make_tetrahedron());
  // Surface record ids are a permutation of the positions.
  for (std::size_t j = 0; j < body.surfaces.size(); ++j)
    body.surfaces[j].id = 3 - static_cast<int>(j);
  PartSourceMesh out;
  ASSERT_TRUE(convert_body_to_part_source(body, 0, -1, out));
  for (std::size_t i = 0; i < out.triangles.size(); ++i) {
    // A triangle stored with surface 0 uses the record at position 0, whose id is 3, so it must
    // come out on surface 3.
    const int id = 3 - body.triangles[i].surface;
    EXPECT_EQ(out.triangles[i].surface, id);
    EXPECT_EQ(out.surfaces[static_cast<std::size_t>(id)].faces, std::set<int>{static_cast<int>(i)});
  }
}

TEST(PartSourceMesh, CurvedTrianglesKeepTheirOwnNormal) {
  const SolidBody body = to_solid_body(make_cylinder(2.0, 1.0, 8));
  PartSourceMesh out;
  ASSERT_TRUE(convert_body_to_part_source(body, 0, -1, out));
  EXPECT_EQ(out.surfaces[2].type, Cylinder);
  EXPECT_TRUE(out.surfaces[2].reversed);
  EXPECT_EQ(out.surfaces[2].radius, 2.0);
  for (const SourceTriangle& t : out.triangles) {
    // The caps are planes and share their surface's axis, so only the mantle is checked here.
    if (t.type != Cylinder) continue;
    EXPECT_NEAR(t.normal.length(), 1.0, 1e-12);
    EXPECT_NEAR(t.normal.z, 0.0, 1e-12);
    const Vec3& p = out.points[static_cast<std::size_t>(t.vertices[0])];
    // The vector from the z axis to a corner points outwards, so a positive product means the
    // normal does too, even though the surface is marked reversed.
    EXPECT_GT(Vec3::dot(t.normal, Vec3(p.x, p.y, 0)), 0.0);
  }
}

TEST(PartSourceMesh, PlaneWithoutNormalTakesTheMeanOfItsTriangles) {
  SolidBody body = to_solid_body(make_box(Vec3(0, 0, 0), Vec3(2, 1, 1)));
  body.surfaces[1].axis = Vec3(0, 0, 0.05);  // the top, stored without a usable normal
  // A point far off the top, so the check below can tell a replaced origin from a kept one.
  body.surfaces[1].origin = Vec3(9, 9, 9);
  PartSourceMesh out;
  ASSERT_TRUE(convert_body_to_part_source(body, 0, -1, out));
  const AnalyticalSurfaceData& top = out.surfaces[1];
  EXPECT_NEAR((top.axis - Vec3(0, 0, 1)).length(), 0.0, 1e-12);
  // The set is ordered, so its first entry is the lowest triangle index; the second corner of that
  // triangle becomes the new origin.
  const int lowest = *top.faces.begin();
  const SourceTriangle& first = out.triangles[static_cast<std::size_t>(lowest)];
  EXPECT_EQ(top.origin, out.points[static_cast<std::size_t>(first.vertices[1])]);
  for (int f : top.faces) EXPECT_EQ(out.triangles[static_cast<std::size_t>(f)].normal, top.axis);
}

TEST(PartSourceMesh, BodyWithoutTrianglesKeepsItsSurfaces) {
  SolidBody body = to_solid_body(make_tetrahedron());
  body.triangles.clear();
  body.surfaces[0].axis = Vec3();  // degenerate, but without triangles it stays as it is
  PartSourceMesh out;
  ASSERT_TRUE(convert_body_to_part_source(body, 0, -1, out));
  EXPECT_EQ(out.surfaces.size(), 4u);
  EXPECT_TRUE(out.triangles.empty());
  EXPECT_EQ(out.surfaces[0].axis, Vec3());
}

TEST(PartSourceMesh, RejectsBrokenBodies) {
  struct Case {
    const char* name;
    std::function<void(SolidBody&)> spoil;
    // Conversion stops at the first bad triangle, and those before it stay in the output: spoiling
    // triangle 2 leaves triangles 0 and 1.
    std::size_t triangles_kept;
  };
  // A tetrahedron has four vertices and four surfaces, so index 4 is the first one out of range.
  const Case cases[] = {
      {"triangle surface beyond the surfaces", [](SolidBody& b) { b.triangles[2].surface = 4; }, 2},
      {"negative triangle surface", [](SolidBody& b) { b.triangles[1].surface = -1; }, 1},
      {"surface id beyond the records", [](SolidBody& b) { b.surfaces[0].id = 4; }, 0},
      {"vertex index beyond the vertices", [](SolidBody& b) { b.triangles[3].vertices[2] = 4; }, 3},
      {"negative vertex index", [](SolidBody& b) { b.triangles[0].vertices[0] = -2; }, 0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    SolidBody body = to_solid_body(make_tetrahedron());
    c.spoil(body);
    PartSourceMesh out;
    EXPECT_FALSE(convert_body_to_part_source(body, 0, -1, out));
    EXPECT_EQ(out.triangles.size(), c.triangles_kept);
  }

  SolidBody empty = to_solid_body(make_tetrahedron());
  empty.surfaces.clear();
  PartSourceMesh out;
  // A body without surfaces is refused before the output is touched: the name survives and no
  // points are copied.
  out.name = "kept";
  EXPECT_FALSE(convert_body_to_part_source(empty, 0, -1, out));
  EXPECT_TRUE(out.points.empty());
  EXPECT_EQ(out.name, "kept");
}

TEST(PartSourceMesh, DegenerateTriangleGetsNoDirection) {
  SolidBody body = to_solid_body(make_cylinder(1.0, 1.0, 6));
  // Collapse one mantle triangle onto a line.
  for (BodyTriangle& t : body.triangles) {
    if (body.surfaces[static_cast<std::size_t>(t.surface)].type == Cylinder) {
      // Two equal corners give a zero cross product, and dividing that by its length would yield
      // NaN.
      t.vertices[2] = t.vertices[1];
      break;
    }
  }
  PartSourceMesh out;
  ASSERT_TRUE(convert_body_to_part_source(body, 0, -1, out));
  for (const SourceTriangle& t : out.triangles) {
    EXPECT_TRUE(std::isfinite(t.normal.x) && std::isfinite(t.normal.y) &&
                std::isfinite(t.normal.z));
  }

  // A plane without a usable normal whose triangles give no direction either keeps its axis.
  SolidBody flat = to_solid_body(make_box(Vec3(0, 0, 0), Vec3(2, 1, 1)));
  flat.surfaces[1].axis = Vec3(0, 0, 0.05);
  for (BodyTriangle& t : flat.triangles) {
    // Both triangles of the top collapse, which leaves nothing to take a mean from.
    if (t.surface == 1) t.vertices[2] = t.vertices[0];
  }
  PartSourceMesh flat_out;
  ASSERT_TRUE(convert_body_to_part_source(flat, 0, -1, flat_out));
  EXPECT_EQ(flat_out.surfaces[1].axis, Vec3(0, 0, 0.05));
  for (int f : flat_out.surfaces[1].faces) {
    // The triangles take over the stored axis as it is, with its length of 0.05.
    EXPECT_EQ(flat_out.triangles[static_cast<std::size_t>(f)].normal, Vec3(0, 0, 0.05));
  }
}

}  // namespace
