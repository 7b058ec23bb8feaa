#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <map>
#include <set>

#include "KestGeometry/src/DequeMesh/DequeMesh.h"
#include "KestGeometry/tests/support/TestMeshes.h"

namespace {

using namespace KestGeometry;
using namespace KestGeometryTest;

constexpr double kLargest = std::numeric_limits<double>::max();

AnalyticalSurfaceData cylinder(const Vec3& origin, const Vec3& axis, double radius,
                               bool reversed) {
  AnalyticalSurfaceData s;
  s.type = Cylinder;
  s.origin = origin;
  s.axis = axis;
  s.radius = radius;
  s.reversed = reversed;
  return s;
}

void expect_vec(const Vec3& got, const Vec3& want, const char* what) {
  EXPECT_NEAR(got.x, want.x, 1e-12) << what;
  EXPECT_NEAR(got.y, want.y, 1e-12) << what;
  EXPECT_NEAR(got.z, want.z, 1e-12) << what;
}

TEST(LineCylinderIntersection, CrossingsByEdgeKindAndDistance) {
  // Unit cylinder round the z axis.
  const AnalyticalSurfaceData outward = cylinder({0, 0, 0}, {0, 0, 1}, 1.0, true);
  const AnalyticalSurfaceData inward = cylinder({0, 0, 0}, {0, 0, 1}, 1.0, false);
  const Vec3 x{1, 0, 0};
  struct Case {
    const char* name;
    const AnalyticalSurfaceData* S;
    Vec3 P, d;
    bool convex;
    Vec3 R;
    double m;
    bool accepted;
    Vec3 point;  // R afterwards
  };
  const Case cases[] = {
      {"convex, outward normals: far crossing", &outward, {-5, 0, 0}, x, true, {1, 0.5, 0}, 1.0,
       true, {1, 0, 0}},
      {"concave, outward normals: near crossing", &outward, {-5, 0, 0}, x, false, {-1, 0.5, 0},
       1.0, true, {-1, 0, 0}},
      {"convex, inward normals: near crossing", &inward, {-5, 0, 0}, x, true, {-1, 0.5, 0}, 1.0,
       true, {-1, 0, 0}},
      {"too far from R", &outward, {-5, 0, 0}, x, true, {1, 2, 0}, 1.5, false, {1, 2, 0}},
      {"exactly the maximum distance away", &outward, {-5, 0, 0}, x, true, {1, 2, 0}, 2.0, false,
       {1, 2, 0}},
      {"slanted line", &outward, {-5, 0, 3}, Vec3(1, 0, 1).normalized(), true, {1, 0, 9}, 1.0,
       true, {1, 0, 9}},
      {"tangent line, near", &outward, {-5, 1, 2}, x, true, {0.5, 1, 2}, 1.0, true, {0, 1, 2}},
      {"tangent line, too far", &outward, {-5, 1, 2}, x, true, {3, 1, 2}, 1.0, false, {3, 1, 2}},
      {"missing line", &outward, {-5, 2, 0}, x, true, {0, 2, 0}, 10.0, false, {0, 2, 0}},
      {"along the axis", &outward, {1, 0, -5}, {0, 0, 1}, true, {1, 0, 0}, 10.0, false, {1, 0, 0}},
  };
  for (const Case& c : cases) {
    Vec3 R = c.R;
    EXPECT_EQ(intersect_line_with_cylinder(c.P, c.d, c.convex, *c.S, R, c.m), c.accepted)
        << c.name;
    expect_vec(R, c.point, c.name);
  }
}

// The corner (1, 1, 1) of the unit cube, its faces x = 1 and y = 1 turned into cylinder faces.
struct Corner {
  DequeMesh mesh;
  DequeVertex* V = nullptr;
  int sx = -1, sy = -1, sz = -1;  // surfaces of the faces x = 1, y = 1, z = 1

  explicit Corner(const AnalyticalSurfaceData& on_x, const AnalyticalSurfaceData& on_y) {
    build_deque_mesh(make_box({0, 0, 0}, {1, 1, 1}, FaceStyle::Polygons), mesh);
    for (DequeVertex& v : mesh.m_vertices)
      if (v.position.x == 1 && v.position.y == 1 && v.position.z == 1) V = &v;
    for (DequeFace& f : mesh.m_faces) {
      if (f.normal.x > 0.5) sx = f.surface;
      if (f.normal.y > 0.5) sy = f.surface;
      if (f.normal.z > 0.5) sz = f.surface;
    }
    set(sx, on_x);
    set(sy, on_y);
  }

  void set(int s, const AnalyticalSurfaceData& record) {
    BrepSurfaceData& target = mesh.m_surfaces[s];
    target.type = record.type;
    target.origin = record.origin;
    target.axis = record.axis;
    target.radius = record.radius;
    target.reversed = record.reversed;
    for (DequeFace& f : mesh.m_faces)
      if (f.surface == s) f.surface_type = record.type;
  }
};

TEST(VertexPlacementError, CandidatesAndBorders) {
  const AnalyticalSurfaceData a = cylinder({0, 1, 0}, {0, 0, 1}, 1.2, true);
  Corner c(a, a);
  ASSERT_NE(c.V, nullptr);
  std::set<int> candidates;
  std::map<int, const DequeHalfedge*> border;
  c.mesh.cylinders_around_vertex(*c.V->halfedge, c.sz, {1, 0, 0}, candidates, border);
  EXPECT_EQ(candidates, (std::set<int>{c.sx, c.sy}));
  ASSERT_EQ(border.size(), 2u);
  for (const auto& [s, h] : border) {
    // One side of the border half-edge is the key surface, the other s.
    const int here = h->face->surface;
    const int there = h->twin->face->surface;
    EXPECT_TRUE((here == c.sz && there == s) || (here == s && there == c.sz)) << s;
    EXPECT_EQ(h->origin, c.V);
  }
  // Moving along x = 1 (on y = 1 as key): the cylinder on x = 1 is the only candidate left
  // once its axis runs along the direction.
  candidates.clear();
  border.clear();
  c.mesh.cylinders_around_vertex(*c.V->halfedge, c.sy, {0, 0, 1}, candidates, border);
  EXPECT_TRUE(candidates.empty());
  EXPECT_EQ(border.size(), 2u);  // x = 1 and z = 1 meet y = 1 at V
}

TEST(VertexPlacementError, ErrorsOfTheLineOnTheTopFace) {
  const Vec3 z{0, 0, 1};
  // The cylinder through V round the z axis, and one of radius 1.2 round x = 0, y = 1.
  const AnalyticalSurfaceData through = cylinder({0, 0, 0}, z, std::sqrt(2.0), true);
  const AnalyticalSurfaceData wide = cylinder({0, 1, 0}, z, 1.2, true);
  const AnalyticalSurfaceData through_in = cylinder({0, 0, 0}, z, std::sqrt(2.0), false);
  const AnalyticalSurfaceData wide_in = cylinder({0, 1, 0}, z, 1.2, false);
  const AnalyticalSurfaceData along_x = cylinder({0, 0, 0}, {1, 0, 0}, 1.0, true);
  const AnalyticalSurfaceData at_limit = cylinder({0, 0, 0}, {0.75, std::sqrt(1 - 0.5625), 0},
                                                  1.0, true);
  AnalyticalSurfaceData plane;
  plane.type = Plane;
  plane.origin = {1, 0, 0};
  plane.axis = {1, 0, 0};
  // From the wide cylinder the line meets it at (1.2, 1, 1), sqrt(2.44) from the z axis.
  const double best = std::sqrt(2.44) - std::sqrt(2.0);
  struct Case {
    const char* name;
    AnalyticalSurfaceData on_x, on_y;
    Vec3 P, d;
    double error;
    Vec3 d_after;
  };
  const Case cases[] = {
      {"two candidates, best of both", wide, through, {0, 1, 1}, {1, 0, 0}, best, {1, 0, 0}},
      {"direction turned towards V", wide, through, {2, 1, 1}, {1, 0, 0}, kLargest, {-1, 0, 0}},
      {"normals towards the axes: crossings too far", wide_in, through_in, {0, 1, 1}, {1, 0, 0},
       kLargest, {1, 0, 0}},
      {"one candidate along the direction", along_x, through, {2, 1, 1}, {1, 0, 0}, 0.0,
       {1, 0, 0}},
      {"axis at |dot| 0.75 is no candidate", at_limit, through, {2, 1, 1}, {1, 0, 0}, 0.0,
       {1, 0, 0}},
      {"a plane is no candidate", plane, wide, {2, 1, 1}, {1, 0, 0}, 0.0, {1, 0, 0}},
  };
  for (const Case& c : cases) {
    Corner corner(c.on_x, c.on_y);
    ASSERT_NE(corner.V, nullptr);
    Vec3 d = c.d;
    const double e = corner.mesh.vertex_placement_error(*corner.V, corner.sz, c.P, d);
    if (c.error == kLargest) {
      EXPECT_EQ(e, kLargest) << c.name;
    } else {
      EXPECT_NEAR(e, c.error, 1e-12) << c.name;
    }
    expect_vec(d, c.d_after, c.name);
  }
}

TEST(VertexPlacementError, OtherSurfaceDistancesTakeTheLargest) {
  // Three candidates: the faces x = 1 and y = 1 on cylinders and the key on z = 1; the
  // error of a placement is its largest distance from the other candidates.
  const Vec3 z{0, 0, 1};
  const AnalyticalSurfaceData through = cylinder({0, 0, 0}, z, std::sqrt(2.0), true);
  const AnalyticalSurfaceData wide = cylinder({0, 1, 0}, z, 1.2, true);
  Corner c(wide, through);
  std::set<int> candidates{c.sx, c.sy};
  std::map<int, const DequeHalfedge*> border;
  std::set<int> found;
  c.mesh.cylinders_around_vertex(*c.V->halfedge, c.sz, {1, 0, 0}, found, border);
  // Only the cylinder through V has a border: its own crossing is V, 0.2 off the wide one.
  std::map<int, const DequeHalfedge*> only_through{{c.sy, border.at(c.sy)}};
  EXPECT_NEAR(c.mesh.best_intersection_error(candidates, only_through, c.V->position, {0, 1, 1},
                                             {1, 0, 0}),
              0.2, 1e-12);
  // A candidate plane x = 0.5 adds its distance 0.5 from V.
  const int extra = static_cast<int>(c.mesh.m_surfaces.size());
  BrepSurfaceData& plane = c.mesh.m_surfaces.emplace_back();
  plane.type = Plane;
  plane.origin = {0.5, 0, 0};
  plane.axis = {1, 0, 0};
  candidates.insert(extra);
  EXPECT_NEAR(c.mesh.best_intersection_error(candidates, only_through, c.V->position, {0, 1, 1},
                                             {1, 0, 0}),
              0.5, 1e-12);
  // No border half-edge at all: nothing works.
  EXPECT_EQ(c.mesh.best_intersection_error(candidates, {}, c.V->position, {0, 1, 1}, {1, 0, 0}),
            kLargest);
  EXPECT_EQ(c.mesh.best_intersection_error(candidates, {{c.sy, nullptr}}, c.V->position,
                                           {0, 1, 1}, {1, 0, 0}),
            kLargest);
  // A candidate of any other kind is no distance away, however its fields read; an index
  // past the surfaces is passed over.
  BrepSurfaceData& ball = c.mesh.m_surfaces[extra];
  ball.type = Sphere;
  ball.radius = 30.0;
  candidates.insert(static_cast<int>(c.mesh.m_surfaces.size()) + 5);
  EXPECT_NEAR(c.mesh.best_intersection_error(candidates, only_through, c.V->position, {0, 1, 1},
                                             {1, 0, 0}),
              0.2, 1e-12);
}

TEST(VertexPlacementError, GuardsAroundTheVertex) {
  const Vec3 z{0, 0, 1};
  const AnalyticalSurfaceData through = cylinder({0, 0, 0}, z, std::sqrt(2.0), true);
  const AnalyticalSurfaceData wide = cylinder({0, 1, 0}, z, 1.2, true);
  const double best = std::sqrt(2.44) - std::sqrt(2.0);
  {
    // A vertex without a half-edge has no neighbours: zero, direction untouched.
    DequeVertex lone;
    lone.position = {5, 5, 5};
    Corner c(wide, through);
    Vec3 d{-1, 0, 0};
    EXPECT_EQ(c.mesh.vertex_placement_error(lone, c.sz, {0, 0, 0}, d), 0.0);
    expect_vec(d, {-1, 0, 0}, "lone vertex");
  }
  {
    // A cylinder face whose surface index lies past the surfaces is no candidate: one
    // candidate left gives zero.
    Corner c(wide, through);
    const int past = static_cast<int>(c.mesh.m_surfaces.size()) + 3;
    for (DequeFace& f : c.mesh.m_faces)
      if (f.surface == c.sx) f.surface = past;
    std::set<int> candidates;
    std::map<int, const DequeHalfedge*> border;
    c.mesh.cylinders_around_vertex(*c.V->halfedge, c.sz, {1, 0, 0}, candidates, border);
    EXPECT_EQ(candidates, (std::set<int>{c.sy}));
    Vec3 d{1, 0, 0};
    EXPECT_EQ(c.mesh.vertex_placement_error(*c.V, c.sz, {0, 1, 1}, d), 0.0);
  }
  {
    // Starting the ring from any outgoing half-edge finds the same answer.
    Corner c(wide, through);
    const DequeHalfedge* start = c.V->halfedge;
    const DequeHalfedge* h = start;
    int seen = 0;
    do {
      c.V->halfedge = const_cast<DequeHalfedge*>(h);
      Vec3 d{1, 0, 0};
      EXPECT_NEAR(c.mesh.vertex_placement_error(*c.V, c.sz, {0, 1, 1}, d), best, 1e-12) << seen;
      h = h->prev->twin;
    } while (h != start && ++seen < 10);
    EXPECT_EQ(seen, 2);
  }
}

}  // namespace
