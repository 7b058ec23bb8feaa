/*
 * Builds test input in two forms: source triangles that index shared points and carry a surface
 * number, and loop solids whose faces list point indices in order. part_source converts a whole
 * test solid, inside_out reverses an existing source, and triangle_source assembles one directly.
 * The solid builders add points before faces, because loops and plane normals read points by
 * position. A face names its surface by position too, so a new surface is numbered with the slot
 * it will occupy.
 */
#include "KestGeometry/tests/support/PartMeshFixtures.h"
#include "KestGeometry/tests/support/TestMeshes.h"

#include <cmath>
#include <cstddef>
#include <stdexcept>
#include <utility>

namespace KestGeometryTest {

using namespace KestGeometry;

namespace {


AnalyticalSurfaceData numbered(AnalyticalSurfaceData s, int index) {
  s.index = index;
  s.local_index = index;
  return s;
}

// A face on a new plane through its first point with the loop's normal.
void add_own_plane_face(LoopSolid& body, const std::vector<int>& loop) {
  // The plane normal comes from the whole loop, but its position from the first point only, so the
  // loop must not be empty and its points must already be in the body.
  AnalyticalSurfaceData s;
  s.set_plane(body.points.at(static_cast<std::size_t>(loop.at(0))),
              newell_normal(body.points, loop));
  const int index = static_cast<int>(body.surfaces.size());
  body.surfaces.push_back(numbered(s, index));
  body.faces.push_back({loop, {}, index});
}

}  // namespace

PartSourceMesh part_source(const TestSolid& body, int part) {
  PartSourceMesh source;
  if (!convert_body_to_part_source(to_solid_body(body), part, -1, source)) {
    throw std::invalid_argument("the test body cannot be converted");
  }
  return source;
}

PartSourceMesh inside_out(PartSourceMesh source) {
  for (SourceTriangle& t : source.triangles) {
    // Swapping the last two corners turns (0, 1, 2) into (0, 2, 1), which reverses the winding but
    // keeps the first corner. The normal is negated with it so that both still agree.
    std::swap(t.vertices[1], t.vertices[2]);
    t.normal = -t.normal;
  }
  for (AnalyticalSurfaceData& s : source.surfaces) s.flip_orientation();
  return source;
}

PartSourceMesh triangle_source(const std::vector<Vec3>& points,
                               const std::vector<std::array<int, 3>>& triangles) {
  PartSourceMesh source;
  source.points = points;
  AnalyticalSurfaceData plane;
  // The surface always faces +z, whatever the triangles do. A triangle wound clockwise seen from
  // above still gets its own normal, -z, and so disagrees with its surface.
  plane.set_plane(Vec3(0, 0, 0), Vec3(0, 0, 1));
  source.surfaces.push_back(numbered(plane, 0));
  for (const std::array<int, 3>& corners : triangles) {
    SourceTriangle t;
    t.vertices = corners;
    t.part = 0;
    t.surface = 0;
    t.type = Plane;
    t.normal = newell_normal(points, {corners[0], corners[1], corners[2]});
    // The size before the push is the position the new triangle will take.
    source.surfaces[0].faces.insert(static_cast<int>(source.triangles.size()));
    source.triangles.push_back(t);
  }
  return source;
}

std::vector<int> open_halfedges(const DequeMesh& mesh) {
  std::vector<int> ids;
  for (const DequeHalfedge& h : mesh.m_halfedges) {
    // Deleted half-edges are not filtered out, so one with a null twin is listed too.
    if (h.twin == nullptr) ids.push_back(h.id);
  }
  return ids;
}

LoopSolid make_bipyramid(double radius, double height, const std::vector<double>& angles,
                         const std::vector<int>& second_surface) {
  LoopSolid body;
  body.name = "bipyramid";
  body.points = {Vec3(0, 0, height), Vec3(0, 0, -height)};
  for (double angle : angles) {
    body.points.emplace_back(radius * std::cos(angle), radius * std::sin(angle), 0.0);
  }
  AnalyticalSurfaceData freeform;
  freeform.type = Freeform;
  body.surfaces = {numbered(freeform, 0), numbered(freeform, 1)};
  const int n = static_cast<int>(angles.size());
  // The remainder closes the ring: with four angles, ring(4) is vertex 2 again.
  auto ring = [n](int i) { return 2 + (i % n); };
  for (int i = 0; i < n; ++i) {
    bool second = false;
    for (int s : second_surface) second = second || s == i;
    body.faces.push_back({{0, ring(i), ring(i + 1)}, {}, second ? 1 : 0});
  }
  // Top triangles cross the equator from ring i to ring i + 1 and these go back, so each equator
  // edge is used once in either direction.
  for (int i = 0; i < n; ++i) body.faces.push_back({{1, ring(i + 1), ring(i)}, {}, 0});
  return body;
}

LoopSolid make_split_edge_box() {
  LoopSolid body = to_loop_solid(make_box(Vec3(0, 0, 0), Vec3(4, 1, 1), FaceStyle::Polygons));
  body.name = "box with split front edges";
  // With z in the outer loop, the points after the eight corners become 8, 9, 10 at the bottom and
  // 11, 12, 13 at the top.
  for (double z : {0.0, 1.0}) {
    for (double x : {1.0, 2.0, 3.0}) body.points.emplace_back(x, 0.0, z);
  }
  // Only the two faces meeting at a split edge need new loops. This one runs 1, 10, 9, 8, 0 while
  // the front face runs 0, 8, 9, 10, 1, so every piece still has its opposite.
  body.faces[0].loop = {0, 2, 3, 1, 10, 9, 8};
  body.faces[1].loop = {4, 11, 12, 13, 5, 7, 6};
  body.faces[2].loop = {8, 9, 10, 1, 5, 13, 12, 11, 4, 0};
  return body;
}

LoopSolid make_box_with_two_edge_vertices(double size) {
  LoopSolid body =
      to_loop_solid(make_box(Vec3(0, 0, 0), Vec3(size, size, size), FaceStyle::Polygons));
  body.name = "box with two edge vertices";
  body.points.emplace_back(size / 3, 0, 0);
  body.points.emplace_back(2 * size / 3, 0, 0);
  body.faces[0].loop = {0, 2, 3, 1, 9, 8};
  body.faces[2].loop = {0, 8, 9, 1, 5, 4};
  return body;
}

LoopSolid make_faceted_strip(int count, double length, const std::vector<double>& widths,
                             double bend_degrees) {
  LoopSolid body;
  body.name = "faceted strip";
  const double bend = bend_degrees * 3.141592653589793 / 180.0;
  // Cross-section in the x-z plane: a polyline turning by `bend` at every joint.
  double x = 0.0;
  double z = 0.0;
  for (int k = 0; k <= count; ++k) {
    body.points.emplace_back(x, 0.0, z);
    body.points.emplace_back(x, length, z);
    // The last joint has points but no rectangle after it, so widths needs just count entries; a
    // shorter list throws.
    if (k == count) break;
    const double w = widths.at(static_cast<std::size_t>(k));
    x += w * std::cos(bend * k);
    z += w * std::sin(bend * k);
  }
  for (int i = 0; i < count; ++i) {
    const int a = 2 * i;        // (joint i, y = 0)
    const int d = 2 * i + 1;    // (joint i, y = length)
    const int b = 2 * (i + 1);  // (joint i + 1, y = 0)
    const int c = 2 * (i + 1) + 1;
    // The loop starts with d to a on joint i. Rectangle i - 1 runs the same edge from a to d, as
    // its b and c are this a and d.
    add_own_plane_face(body, {d, a, b, c});
  }
  return body;
}

}  // namespace KestGeometryTest
