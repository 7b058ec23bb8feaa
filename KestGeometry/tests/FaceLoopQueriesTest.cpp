#include <gtest/gtest.h>

#include <cmath>
#include <vector>

#include "KestGeometry/src/DequeMesh/DequeMesh.h"
#include "KestGeometry/src/DequeMesh/Elements/FaceLoopQueries.h"
#include "KestGeometry/tests/support/MeshChecks.h"
#include "KestGeometry/tests/support/PartitionFixtures.h"

namespace {

using namespace KestGeometry;
using namespace KestGeometryTest;

constexpr DequeCheckOptions kNoTwins{false, true};

void expect_near(const Vec3& a, const Vec3& b, const char* what) {
  EXPECT_NEAR(a.x, b.x, 1e-12) << what;
  EXPECT_NEAR(a.y, b.y, 1e-12) << what;
  EXPECT_NEAR(a.z, b.z, 1e-12) << what;
}

Vec3 row(const KestMath::Matrix4x4& m, std::size_t r) { return {m(r, 0), m(r, 1), m(r, 2)}; }
Vec3 translation(const KestMath::Matrix4x4& m) { return {m(0, 3), m(1, 3), m(2, 3)}; }

AnalyticalSurfaceData surface(SurfaceType type, const Vec3& origin, const Vec3& axis) {
  AnalyticalSurfaceData s;
  s.type = type;
  s.origin = origin;
  s.axis = axis;
  s.radius = 3.0;
  return s;
}

TEST(FaceLoopFrames, RowsAndTranslation) {
  const Vec3 s = Vec3(1, 1, 0).normalized();
  struct Case {
    const char* name;
    KestMath::Matrix4x4 frame;
    Vec3 r0, r1, r2, t;
  };
  const Case cases[] = {
      {"plane with normal z",
       PlaneFrame(surface(Plane, {1, 2, 3}, {0, 0, 1})),
       {0, 1, 0},
       {1, 0, 0},
       {0, 0, 1},
       {-1, -2, -3}},
      // |n.x| > 0.9 takes the y axis for the cross product.
      {"plane with normal x",
       PlaneFrame(surface(Plane, {0, 0, 0}, {1, 0, 0})),
       {0, 0, 1},
       {0, 1, 0},
       {1, 0, 0},
       {0, 0, 0}},
      {"plane with normal -x",
       PlaneFrame(surface(Plane, {0, 5, 0}, {-1, 0, 0})),
       {0, 0, -1},
       {0, 1, 0},
       {-1, 0, 0},
       {0, -5, 0}},
      {"plane with a diagonal normal",
       PlaneFrame(surface(Plane, {0, 0, 0}, s)),
       {0, 0, -1},
       {s.x, -s.y, 0},
       s,
       {0, 0, 0}},
      {"cylinder angle frame",
       CylinderAngleFrame(surface(Cylinder, {1, 2, 0}, {0, 0, 1}), {1, 5, 7}),
       {1, 0, 0},
       {0, -1, 0},
       {0, 0, 1},
       {-1, -2, 0}},
      {"cylinder radial frame",
       CylinderRadialFrame(surface(Cylinder, {1, 2, 0}, {0, 0, 1}), {4, 2, 9}),
       {1, 0, 0},
       {0, -1, 0},
       {0, 0, 1},
       {-1, -2, 0}},
      {"cylinder radial frame off the origin plane",
       CylinderRadialFrame(surface(Cylinder, {0, 0, 0}, {1, 0, 0}), {-20, 0, -2}),
       {0, 0, -1},
       {0, -1, 0},
       {1, 0, 0},
       {0, 0, 0}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    expect_near(row(c.frame, 0), c.r0, "row 0");
    expect_near(row(c.frame, 1), c.r1, "row 1");
    expect_near(row(c.frame, 2), c.r2, "row 2");
    expect_near(translation(c.frame), c.t, "translation");
    EXPECT_EQ(c.frame(3, 3), 1.0);
    EXPECT_EQ(c.frame(3, 0), 0.0);
  }
}

// A pentagon whose right corner (12, 5) lies on the line y = 5 through its middle.
struct Pentagon {
  DequeMesh mesh;
  DequeHalfedge* first = nullptr;
  Pentagon() {
    build_holed_mesh(make_flat_face({{0, 0}, {10, 0}, {12, 5}, {10, 10}, {0, 10}},
                                    {{{3, 3}, {3, 4}, {4, 4}, {4, 3}}}),
                     mesh);
    first = mesh.m_faces[0].first;
  }
};

TEST(FaceLoopPointInLoop, OneFrame) {
  Pentagon p;
  const Vec3 x(1, 0, 0);
  const Vec3 y(0, 1, 0);
  struct Case {
    const char* name;
    Vec3 point;
    int expected;
  };
  const Case cases[] = {
      {"inside", {5, 5, 0}, 1},
      {"inside near the slanted side", {11, 5, 0}, 1},
      {"outside above", {5, 15, 0}, -1},
      {"outside below: the edge above runs in +x", {5, -1, 0}, -1},
      {"outside on the right", {11.5, 8, 0}, -1},
      {"at a vertex", {12, 5, 0}, 0},
      {"within 1e-5 of a vertex", {10, 10 - 5e-6, 0}, 0},
      {"the ray passes through a vertex", {0, -5, 0}, -2},
      {"the ray passes through the bottom right corner", {10, -5, 0}, -2},
      {"off the plane: the height does not count", {5, 5, 40}, 1},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(locate_point_in_loop_2d(*p.first, c.point, x, y), c.expected);
  }
  // The hole runs clockwise: a point inside it is outside that loop's material.
  EXPECT_EQ(locate_point_in_loop_2d(*p.mesh.m_faces[0].inner_loops[0], {3.5, 3.5, 0}, x, y), -1);
}

// In the face plane the rays run along the first half-edge; a ray through a vertex is
// retried in frames turned by 2.2 degrees.
TEST(FaceLoopPointInLoop, FacePlaneWithRetries) {
  Pentagon p;
  const Vec3 e = p.first->direction();  // +x
  const Vec3 n = p.mesh.m_faces[0].normal;
  ASSERT_EQ(locate_point_in_loop_2d(*p.first, {5, 5, 0}, Vec3::cross(e, n), e), -2);
  struct Case {
    const char* name;
    Vec3 point;
    int expected;
  };
  const Case cases[] = {
      {"ray through the corner (12, 5): decided after turning", {5, 5, 0}, 1},
      {"inside", {6, 2, 0}, 1},
      {"outside on the right", {15, 5, 0}, -1},
      {"outside on the left: the left side comes before the corner", {-3, 5, 0}, -1},
      {"at a vertex", {0, 10, 0}, 0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(p.first->locate_point_in_loop(c.point), c.expected);
  }
}

// A comb of `teeth` teeth pointing up (vertical and slanted sides), with a square hole in
// its back: many edges, so that the locator files them into several cells.
HoledSolid make_comb(int teeth) {
  std::vector<Vec2d> outer{{0, 0}, {2.0 * teeth, 0}};
  for (int t = teeth - 1; t >= 0; --t) {
    outer.push_back({2.0 * t + 2, 6 + 0.5 * (t % 3)});
    outer.push_back({2.0 * t + 1, 6});
    outer.push_back({2.0 * t + 1, 2});
    outer.push_back({2.0 * t + (t % 2 == 0 ? 0.5 : 0.0), 2});
  }
  return make_flat_face(outer, {{{3, 0.5}, {3, 1.5}, {4, 1.5}, {4, 0.5}}});
}

// Many points against one loop give the one-point query's answers: inside, outside, at and
// near vertices, on edges, on rays through vertices (turned frames), and for loops the
// locator leaves to the one-point query.
TEST(FaceLoopPointInLoop, LocatorAnswersAsTheOnePointQuery) {
  struct Case {
    const char* name;
    HoledSolid solid;
    bool hole;  // the first hole's loop instead of the outer loop
    bool broken;
  };
  const std::vector<Case> cases = {
      {"pentagon", make_flat_face({{0, 0}, {10, 0}, {12, 5}, {10, 10}, {0, 10}}), false, false},
      {"comb of 12 teeth", make_comb(12), false, false},
      {"comb's hole", make_comb(12), true, false},
      {"comb of 40 teeth", make_comb(40), false, false},
      {"broken comb", make_comb(12), false, true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    DequeMesh mesh;
    build_holed_mesh(c.solid, mesh);
    DequeHalfedge* first =
        c.hole ? mesh.m_faces[0].inner_loops[0] : mesh.m_faces[0].first->next->next;
    if (c.broken) first->prev->next = first->next;
    std::vector<Vec3> points;
    // A loop that runs round without closing costs a capped walk per point: a few points.
    const double step = c.broken ? 20.0 : 0.25;
    for (double x = -2.0; x <= 82.0; x += step) {
      for (double y = -1.0; y <= 8.0; y += step) points.push_back({x + 0.01, y + 0.003, 0});
    }
    for (const Vec3& v : c.broken ? std::vector<Vec3>{} : c.solid.points) {
      for (const Vec3& d : {Vec3(0, 0, 0), Vec3(5e-6, 0, 0), Vec3(0, -9e-6, 0), Vec3(2e-5, 0, 0),
                            Vec3(0, 0.5, 0), Vec3(0, -0.5, 0), Vec3(0.3, 0, 0)}) {
        points.push_back(v + d);
      }
    }
    LoopPointLocator locator(*first);
    int inside = 0;
    for (const Vec3& p : points) {
      const int expected = first->locate_point_in_loop(p);
      ASSERT_EQ(locator.locate(p), expected) << p.x << ", " << p.y;
      inside += expected == 1 ? 1 : 0;
    }
    EXPECT_GT(inside, c.broken ? -1 : 0);
  }
}

// A loop that does not close leaves the answer undecided without turning the frame.
TEST(FaceLoopPointInLoop, BrokenLoopsAreNotDecided) {
  Pentagon p;
  DequeHalfedge* last = p.first->prev;
  last->next = nullptr;
  EXPECT_EQ(locate_point_in_loop_2d(*p.first, {5, 5, 0}, {1, 0, 0}, {0, 1, 0}), -2);
  EXPECT_EQ(p.first->locate_point_in_loop({5, 5, 0}), -2);
  // A loop that runs round without coming back to its start.
  last->next = p.first->next;
  EXPECT_EQ(locate_point_in_loop_2d(*p.first, {5, 5, 0}, {1, 0, 0}, {0, 1, 0}), -2);
  EXPECT_EQ(p.first->locate_point_in_loop({5, 5, 0}), -2);  // one capped walk, not 1001
  EXPECT_FALSE(loop_contains_halfedge_id(-7, *p.first));
  last->next = p.first;
  // Without a face there is no plane to test in.
  DequeFace* face = p.first->face;
  p.first->face = nullptr;
  EXPECT_EQ(p.first->locate_point_in_loop({5, 5, 0}), -2);
  p.first->face = face;
  EXPECT_EQ(describe(check_deque_mesh(p.mesh, kNoTwins)), "");
}

TEST(FaceLoopMembership, LoopContainsHalfedgeId) {
  Pentagon p;
  const DequeHalfedge* hole = p.mesh.m_faces[0].inner_loops[0];
  for (const DequeHalfedge& h : p.mesh.m_halfedges) {
    const bool on_outer = h.face == p.first->face && h.id < hole->id;
    EXPECT_EQ(loop_contains_halfedge_id(h.id, *p.first), on_outer) << h.id;
    EXPECT_EQ(loop_contains_halfedge_id(h.id, *hole), !on_outer) << h.id;
  }
  EXPECT_FALSE(loop_contains_halfedge_id(-1, *p.first));
}

// The triangle (0, 0), (4, 0), (0, 4), entered at its edge along x.
TEST(FaceLoopTriangle, EdgeOfPoint) {
  DequeMesh mesh;
  build_holed_mesh(make_flat_face({{0, 0}, {4, 0}, {0, 4}}), mesh);
  const DequeHalfedge& h = *mesh.m_faces[0].first;
  struct Case {
    const char* name;
    Vec3 point;
    int expected;
  };
  const Case cases[] = {
      {"beyond the previous edge", {-1, 2, 0}, 1},
      {"just inside the previous edge", {0.0005, 2, 0}, 1},
      {"beyond the next edge", {3, 3, 0}, 2},
      {"just inside the next edge", {1.9996, 1.9996, 0}, 2},
      {"inside, projecting onto the next edge", {1, 1, 0}, -1},
      {"beyond the previous edge but past its end", {-1, 6, 0}, -1},
      {"beyond this edge only", {2, -1, 0}, -1},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(h.triangle_edge_of_point(c.point), c.expected);
  }

  DequeMesh quad;
  build_holed_mesh(make_flat_face({{0, 0}, {4, 0}, {4, 4}, {0, 4}}), quad);
  EXPECT_EQ(quad.m_faces[0].first->triangle_edge_of_point({-1, 2, 0}), -1);

  DequeMesh flat;  // collinear corners give no normal
  build_holed_mesh(make_flat_face({{0, 0}, {4, 0}, {8, 0}}), flat);
  EXPECT_EQ(flat.m_faces[0].first->triangle_edge_of_point({4, 1, 0}), -1);
}

// A square (0, 0) - (10, 10) with a square hole (4, 4) - (6, 6).
struct SquareWithHole {
  DequeMesh mesh;
  DequeFace* face = nullptr;
  DequeHalfedge* bottom = nullptr;    // (0, 0) -> (10, 0)
  DequeHalfedge* top = nullptr;       // (10, 10) -> (0, 10)
  DequeHalfedge* hole_top = nullptr;  // (4, 6) -> (6, 6)
  SquareWithHole() {
    build_holed_mesh(
        make_flat_face({{0, 0}, {10, 0}, {10, 10}, {0, 10}}, {{{4, 4}, {4, 6}, {6, 6}, {6, 4}}}),
        mesh);
    face = &mesh.m_faces[0];
    bottom = face->first;
    top = bottom->next->next;
    hole_top = face->inner_loops[0]->next;
  }
};

TEST(FaceLoopAcross, OppositeEdgeAcrossFace) {
  SquareWithHole s;
  struct Case {
    const char* name;
    const DequeHalfedge* from;
    Vec3 point;
    const DequeHalfedge* expected;
  };
  const Case cases[] = {
      {"beyond the opposite edge", s.bottom, {3, 12, 0}, s.top},
      {"on the opposite edge", s.bottom, {3, 10.0005, 0}, s.top},
      {"inside the face", s.bottom, {3, 0.5, 0}, nullptr},
      {"outside beyond the half-edge itself", s.bottom, {3, -1, 0}, nullptr},
      // From a hole the walk round the hole finds nothing ahead and the outer loop is
      // searched.
      {"from a hole, beyond the outer loop", s.hole_top, {5, 12, 0}, s.top},
      {"from a hole, inside the face", s.hole_top, {5, 8, 0}, nullptr},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(c.from->opposite_edge_across_face(c.point), c.expected);
  }
}

TEST(FaceLoopAcross, CrossedEdgeWalk) {
  SquareWithHole s;
  const Vec3 m(0, 1, 0);
  bool passed = false;
  // The line x = 3 through (3, 0.5): the bottom edge is behind the foot (3, 0) only when
  // the walk looks ahead from a foot above it.
  EXPECT_EQ(
      s.bottom->next->find_crossed_edge(s.bottom, {3, 0.5, 0}, {3, 0, 0}, m, s.bottom->id, passed),
      s.top);
  EXPECT_FALSE(passed);
  // The walk ends where it started; it passes the watched id on the way back.
  EXPECT_EQ(s.bottom->next->find_crossed_edge(s.bottom, {30, 0.5, 0}, {30, 0, 0}, m, s.bottom->id,
                                              passed),
            nullptr);
  EXPECT_TRUE(passed);
  // A start with the watched id sets the flag at once.
  EXPECT_EQ(s.top->find_crossed_edge(s.top->next, {30, 0.5, 0}, {30, 0, 0}, m, s.top->id, passed),
            nullptr);
  EXPECT_TRUE(passed);
  // A half-edge lying on the line counts as crossed.
  EXPECT_EQ(s.bottom->next->find_crossed_edge(s.bottom, {10, 0.5, 0}, {10, 0, 0}, m, -1, passed),
            s.bottom->next);
}

TEST(FaceLoopPartners, NearestPartnerHalfedge) {
  HoledSolid two = make_flat_face({{0, 0}, {10, 0}, {10, 10}, {0, 10}});
  HoledSolid mirrored = make_flat_face({{0, 0}, {0, 10}, {10, 10}, {10, 0}});
  append_solid(two, mirrored);
  DequeMesh mesh;
  build_holed_mesh(two, mesh);
  const DequeHalfedge& h = *mesh.m_faces[0].first;       // (0, 0) -> (10, 0)
  EXPECT_EQ(mesh.nearest_partner_halfedge(h), nullptr);  // no partner yet
  EXPECT_EQ(relate_coincident_faces(mesh, 0, 1), 4);
  const DequeHalfedge* p = mesh.nearest_partner_halfedge(h);
  ASSERT_NE(p, nullptr);
  EXPECT_EQ(p->face, &mesh.m_faces[1]);
  EXPECT_EQ(p->origin->position, Vec3(10, 0, 0));
  EXPECT_EQ(h.related.count(p->id), 1u);
  mesh.m_faces[0].partner = 2;  // names no face
  EXPECT_EQ(mesh.nearest_partner_halfedge(h), nullptr);
  mesh.m_faces[0].partner = -1;
  EXPECT_EQ(mesh.nearest_partner_halfedge(h), nullptr);
}

}  // namespace
