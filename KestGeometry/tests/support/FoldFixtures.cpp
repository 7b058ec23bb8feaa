/*
 * Turns triangles or whole solids into a part source in which triangles and surfaces refer to each
 * other by index. Solids are triangulated, their equal points merged and their surfaces
 * renumbered, and the result goes through the same triangle builder as hand-written lists. Wedge
 * fans use this to put many faces on one edge: the wedges share only points, so the merge is what
 * joins them. A fin is appended afterwards and needs the ids of the merged points.
 */
#include "KestGeometry/tests/support/FoldFixtures.h"

#include <algorithm>
#include <cmath>
#include <cstddef>

namespace KestGeometryTest {

using namespace KestGeometry;

PartSourceMesh fold_source(const std::vector<Vec3>& points,
                           const std::vector<FoldTriangle>& triangles,
                           const std::set<int>& free_form) {
  PartSourceMesh source;
  source.points = points;
  for (const FoldTriangle& t : triangles) {
    const std::size_t s = static_cast<std::size_t>(t.surface);
    const Vec3 normal = newell_normal(points, {t.corners[0], t.corners[1], t.corners[2]});
    if (source.surfaces.size() <= s) source.surfaces.resize(s + 1);
    AnalyticalSurfaceData& surface = source.surfaces[s];
    // The first triangle on a surface settles its type and plane; later ones only join it and copy
    // the type, so a triangle off that plane keeps its own normal.
    if (surface.type == Unset) {
      if (free_form.count(t.surface) != 0) {
        surface.type = Freeform;
      } else {
        surface.set_plane(points[static_cast<std::size_t>(t.corners[0])], normal);
      }
    }
    // The size before the push_back below is the index this triangle is about to get.
    surface.faces.insert(static_cast<int>(source.triangles.size()));
    SourceTriangle triangle;
    triangle.vertices = t.corners;
    triangle.part = 0;
    triangle.surface = t.surface;
    triangle.type = surface.type;
    triangle.normal = normal;
    source.triangles.push_back(triangle);
  }
  // Numbering runs over the whole list so that skipped numbers are covered too: triangles on
  // surfaces 0 and 2 also leave a surface 1, without faces.
  for (std::size_t i = 0; i < source.surfaces.size(); ++i) {
    source.surfaces[i].index = static_cast<int>(i);
    source.surfaces[i].local_index = static_cast<int>(i);
    source.surfaces[i].part = 0;
  }
  return source;
}

PartSourceMesh glued_source(const std::vector<TestSolid>& bodies) {
  std::vector<Vec3> points;
  std::vector<FoldTriangle> triangles;
  int surface_base = 0;
  for (const TestSolid& body : bodies) {
    const TestSolid triangulated = body.triangulated();
    std::vector<int> index;
    for (const Vec3& p : triangulated.points) {
      int found = -1;
      for (std::size_t i = 0; i < points.size(); ++i) {
        // Points merge only when they compare equal, so bodies meant to be glued must compute
        // their shared points the same way.
        if (points[i] == p) found = static_cast<int>(i);
      }
      if (found < 0) {
        found = static_cast<int>(points.size());
        points.push_back(p);
      }
      index.push_back(found);
    }
    int surfaces = 0;
    for (const TestFace& f : triangulated.faces) {
      triangles.push_back(
          {{index[static_cast<std::size_t>(f.loop[0])], index[static_cast<std::size_t>(f.loop[1])],
            index[static_cast<std::size_t>(f.loop[2])]},
           surface_base + f.surface});
      // The highest index in use plus one is the room this body takes: with five planes per wedge,
      // faces 0 to 4 of the second wedge move to surfaces 5 to 9.
      surfaces = std::max(surfaces, f.surface + 1);
    }
    surface_base += surfaces;
  }
  return fold_source(points, triangles);
}

TestSolid make_wedge(double a, double b) {
  const double pi = 3.14159265358979323846;
  const double ra = a * pi / 180.0;
  const double rb = b * pi / 180.0;
  TestSolid body;
  body.name = "wedge";
  // Corners 0 to 2 lie at z = 0 and 3 to 5 above them, so edge 0-3 is the shared one. The loops
  // below face outward only if b exceeds a by less than 180 degrees.
  const Vec3 base[3] = {Vec3(0, 0, 0), Vec3(std::cos(ra), std::sin(ra), 0),
                        Vec3(std::cos(rb), std::sin(rb), 0)};
  for (int z = 0; z < 2; ++z) {
    for (const Vec3& p : base) body.points.push_back(Vec3(p.x, p.y, static_cast<double>(z)));
  }
  // Bottom, top, then the three sides; counter-clockwise seen from outside.
  const std::vector<std::vector<int>> loops = {
      {0, 2, 1}, {3, 4, 5}, {0, 1, 4, 3}, {1, 2, 5, 4}, {2, 0, 3, 5}};
  for (const std::vector<int>& loop : loops) {
    body.faces.push_back({loop, static_cast<int>(body.surfaces.size())});
    body.surfaces.push_back(plane_through(body.points[static_cast<std::size_t>(loop[0])],
                                          newell_normal(body.points, loop)));
  }
  number_surfaces(body);
  return body;
}

void add_fin(PartSourceMesh& source, int a, int b, const Vec3& apex) {
  // The apex goes in first because the normal is computed from the stored points.
  source.points.push_back(apex);
  const int c = static_cast<int>(source.points.size()) - 1;
  SourceTriangle t;
  t.vertices = {a, b, c};
  t.part = 0;
  t.type = Plane;
  t.normal = newell_normal(source.points, {a, b, c});
  t.surface = static_cast<int>(source.surfaces.size());
  AnalyticalSurfaceData s;
  s.set_plane(apex, t.normal);
  s.index = t.surface;
  s.local_index = t.surface;
  s.part = 0;
  s.faces.insert(static_cast<int>(source.triangles.size()));
  source.surfaces.push_back(s);
  source.triangles.push_back(t);
}

int point_index(const PartSourceMesh& source, const Vec3& p) {
  for (std::size_t i = 0; i < source.points.size(); ++i) {
    if (source.points[i] == p) return static_cast<int>(i);
  }
  return -1;
}

PartSourceMesh wedge_fan(const std::vector<double>& starts, bool fin) {
  std::vector<TestSolid> wedges;
  for (double a : starts) wedges.push_back(make_wedge(a, a + 60.0));
  PartSourceMesh source = glued_source(wedges);
  if (fin) {
    // Each wedge brings two side faces to the axis edge, so three wedges and the fin make seven.
    // The apex lies at about 149 degrees, so it falls inside a wedge that starts between about 89
    // and 149.
    add_fin(source, point_index(source, {0, 0, 0}), point_index(source, {0, 0, 1}),
            {-0.5, 0.3, 0.5});
  }
  return source;
}

}  // namespace KestGeometryTest
