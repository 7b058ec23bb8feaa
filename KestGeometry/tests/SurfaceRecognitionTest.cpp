// Recognition of cylinders among the free-form surfaces of a part mesh.

#include <gtest/gtest.h>

#include <cmath>
#include <functional>
#include <string>
#include <vector>

#include "KestGeometry/src/NewRepairing/SurfaceRecognition.h"
#include "KestGeometry/tests/support/MeshChecks.h"
#include "KestGeometry/tests/support/SurfaceFixtures.h"
#include "foundation/math/Geometry.h"

namespace {

using namespace KestGeometry;
using namespace KestGeometryTest;
using KestMath::Vec2d;

const double kPi = 3.141592653589793;
const Vec3 kZ(0, 0, 1);

// Spaces n points evenly from `from` to `to` with both ends included, so n must be at least 2:
// with n = 1 the division by n - 1 is 0 / 0 and the point becomes NaN.
std::vector<Vec2d> circle_points(double cx, double cy, double r, double from, double to, int n) {
  std::vector<Vec2d> points;
  for (int i = 0; i < n; ++i) {
    const double a = from + (to - from) * i / (n - 1);
    points.emplace_back(cx + r * std::cos(a), cy + r * std::sin(a));
  }
  return points;
}

TEST(SurfaceRecognitionFit, CircleThroughPlanePoints) {
  struct Case {
    std::string name;
    std::vector<Vec2d> points;
    bool ok;
    double cx, cy, r;
  };
  // The full circle ends at 11/12 of a turn, so its 12 points lie 30 degrees apart and the first
  // is not repeated. Collinear points and fewer than three points determine no circle and must
  // report ok = false.
  const std::vector<Case> cases = {
      {"half circle away from the origin", circle_points(3, -2, 5, 0, kPi, 13), true, 3, -2, 5},
      {"full circle", circle_points(0, 0, 1, 0, 2 * kPi * 11 / 12, 12), true, 0, 0, 1},
      {"three points", circle_points(-1, 4, 0.5, 0.3, 2.0, 3), true, -1, 4, 0.5},
      {"short arc", circle_points(10, 10, 20, 1.0, 1.3, 9), true, 10, 10, 20},
      {"points on a line", {Vec2d(0, 0), Vec2d(1, 1), Vec2d(2, 2), Vec2d(5, 5)}, false, 0, 0, 0},
      {"two points", {Vec2d(0, 0), Vec2d(1, 0)}, false, 0, 0, 0},
      {"one point", {Vec2d(1, 2)}, false, 0, 0, 0},
      {"no points", {}, false, 0, 0, 0},
  };
  for (const Case& t : cases) {
    SCOPED_TRACE(t.name);
    const CircleFit2D fit = fit_circle_2d(t.points);
    EXPECT_EQ(fit.ok, t.ok);
    // A failed fit is checked for ok alone; the zeros in those rows are fillers, not expected
    // values.
    if (!t.ok) continue;
    EXPECT_NEAR(fit.cx, t.cx, 1e-9);
    EXPECT_NEAR(fit.cy, t.cy, 1e-9);
    EXPECT_NEAR(fit.radius, t.r, 1e-9);
  }
}

TEST(SurfaceRecognitionFit, LeastSquaresCircleOfNoisyPoints) {
  // Points alternately 0.01 outside and inside the unit circle: the fit stays centred.
  std::vector<Vec2d> points;
  for (int i = 0; i < 16; ++i) {
    const double a = 2 * kPi * i / 16;
    // The eight even points and the eight odd points are each evenly spaced round the circle, so
    // their offsets cancel and the centre stays at (2, 0). The radius need not be exactly 1:
    // averaging squared radii gives (1.0201 + 0.9801) / 2 = 1.0001, a radius of about 1.00005,
    // hence the looser 1e-3 below.
    const double r = i % 2 ? 0.99 : 1.01;
    points.emplace_back(2 + r * std::cos(a), r * std::sin(a));
  }
  const CircleFit2D fit = fit_circle_2d(points);
  ASSERT_TRUE(fit.ok);
  EXPECT_NEAR(fit.cx, 2.0, 1e-12);
  EXPECT_NEAR(fit.cy, 0.0, 1e-12);
  EXPECT_NEAR(fit.radius, 1.0, 1e-3);
}

TEST(SurfaceRecognitionFit, PlaneBasisFollowsTheMainSpread) {
  const Vec3 axis = Vec3(1, 2, 2).normalized();    // unit: (1, 2, 2) / 3
  const Vec3 along = Vec3(2, -1, 0).normalized();  // across the axis
  // The dot product of (1, 2, 2) and (2, -1, 0) is 2 - 2 + 0 = 0, so axis, along and side are
  // mutually perpendicular unit vectors.
  const Vec3 side = Vec3::cross(axis, along);
  const Vec3 centroid(1, 1, 1);
  // Spread 3 along `along`, 1 along `side`; offsets along the axis do not count.
  std::vector<Vec3> points;
  for (int i = 0; i < 8; ++i) {
    const double a = 2 * kPi * i / 8;
    // The axial offsets cycle through 0, 7 and 14, more than the spread of 3 across the axis. A
    // basis that did not remove the axial part first would be pulled towards the axis.
    points.push_back(centroid + along * (3 * std::cos(a)) + side * std::sin(a) +
                     axis * (i % 3 * 7.0));
  }
  const auto [u, v] = plane_basis_for_axis(points, centroid, axis);
  EXPECT_NEAR(u.length(), 1.0, 1e-12);
  EXPECT_NEAR(v.length(), 1.0, 1e-12);
  EXPECT_NEAR(Vec3::dot(u, axis), 0.0, 1e-12);
  EXPECT_NEAR(Vec3::dot(v, axis), 0.0, 1e-12);
  // The sign of u is free, since a direction of spread has no preferred end, so the absolute value
  // is compared. Once u is chosen, v must be axis x u, which makes (u, v, axis) right-handed.
  EXPECT_NEAR(std::fabs(Vec3::dot(u, along)), 1.0, 1e-9);
  EXPECT_NEAR((Vec3::cross(axis, u) - v).length(), 0.0, 1e-12);
}

TEST(SurfaceRecognitionFit, CylinderCircleOfTiltedRings) {
  const Vec3 axis = Vec3(0, 1, 1).normalized();
  const auto [e1, e2] = KestMath::perpendicular_pair(axis);
  const Vec3 base(4, -3, 2);
  std::vector<Vec3> points;
  for (int level = 0; level < 3; ++level) {
    for (int i = 0; i <= 6; ++i) {
      // Seven points per level, 15 degrees apart, on three levels 2.5 apart: the circle has to
      // come from an arc, not from a full ring.
      const double a = kPi / 2 * i / 6;  // a quarter turn
      points.push_back(base + axis * (2.5 * level) + e1 * (1.5 * std::cos(a)) +
                       e2 * (1.5 * std::sin(a)));
    }
  }
  const CircleFit3D fit = fit_cylinder_circle(points, axis);
  ASSERT_TRUE(fit.ok);
  EXPECT_NEAR(fit.radius, 1.5, 1e-9);
  // The centre may lie anywhere along the axis, so its distance from the axis line is checked and
  // not its distance from base.
  EXPECT_NEAR(KestMath::point_line_distance(base, axis, fit.centre), 0.0, 1e-9);

  // Points along one line across the axis have no circle; neither has an empty list.
  std::vector<Vec3> line;
  // Seen along the axis the alternating offsets of 0 and 1 vanish and the five points fall on one
  // straight line in direction e1.
  for (int i = 0; i < 5; ++i) line.push_back(base + e1 * i + axis * (i % 2));
  EXPECT_FALSE(fit_cylinder_circle(line, axis).ok);
  EXPECT_FALSE(fit_cylinder_circle({}, axis).ok);
}

TEST(SurfaceRecognitionFit, CandidateAcceptance) {
  CylinderCandidate candidate;
  candidate.origin = Vec3(0, 0, 0);
  candidate.axis = kZ;
  candidate.radius = 5.0;
  // `count` points on the cylinder, the first of them moved outward by `offset`.
  auto points = [](int count, double offset) {
    std::vector<Vec3> result;
    for (int i = 0; i < count; ++i) {
      const double a = 0.1 * i;
      // Point 0 lies at angle 0, so the offset moves it straight along x and its distance from the
      // cylinder is exactly `offset`; the others stay at distance 0 up to rounding.
      const double r = 5.0 + (i == 0 ? offset : 0.0);
      result.emplace_back(r * std::cos(a), r * std::sin(a), i);
    }
    return result;
  };
  struct Case {
    std::string name;
    std::vector<Vec3> points;
    bool expected;
  };
  // Largest and mean distance both matter. With one point off, the mean is offset / count: 2e-5
  // over 10 points is 2e-6 and is refused, while over 40 points it is 5e-7 and passes. A largest
  // distance of 9e-6 passes even with a mean of 4.5e-6.
  const std::vector<Case> cases = {
      {"all on the cylinder", points(10, 0.0), true},
      {"largest 9e-6, mean 4.5e-6", points(2, 9e-6), true},
      {"largest 2e-5, mean 2e-6", points(10, 2e-5), false},
      {"largest 2e-5, mean 5e-7", points(40, 2e-5), true},
      {"largest 1.1e-5, mean 5.5e-6", points(2, 1.1e-5), false},
  };
  for (const Case& t : cases) {
    SCOPED_TRACE(t.name);
    EXPECT_EQ(candidate_fits_points(candidate, t.points), t.expected);
  }
  CylinderCandidate broken = candidate;
  // A NaN axis makes the distances NaN, and comparisons with NaN are false. The acceptance test
  // must therefore not take "no distance was too large" as success.
  broken.axis = Vec3(std::nan(""), 0, 0);
  EXPECT_FALSE(candidate_fits_points(broken, points(10, 0.0)));
}

TEST(SurfaceRecognitionFit, SurfacePointsInFaceOrderOncePerVertex) {
  // Three facets, six triangles: faces 0 (b0 b1 t1), 1 (b0 t1 t0), 2 (b1 b2 t2), 3 (b1 t2 t1),
  // 4 (b2 b3 t3), 5 (b2 t3 t2); bottom i is vertex i, top i vertex 4 + i.
  DequeMesh mesh;
  build_deque_mesh(make_half_cylinder(5.0, 2.0, 3), mesh);
  BrepSurfaceData& mantle = mesh.m_surfaces[kSegmentMantle];
  auto position = [&](int v) { return mesh.m_vertices[static_cast<std::size_t>(v)].position; };
  // Face 0 contributes vertices 0, 1 and 5, face 1 adds only 4, face 2 adds 2 and 6, and face 4
  // adds 3 and 7. Faces 3 and 5 bring nothing new.
  const std::vector<Vec3> expected = {position(0), position(1), position(5), position(4),
                                      position(2), position(6), position(3), position(7)};
  EXPECT_EQ(collect_surface_points(mantle, mesh), expected);

  // A face id that names no face is skipped; a distinct vertex at a known position counts.
  mantle.faces.insert(5000);
  DequeVertex* copy = mesh.add_vertex(position(2).x, position(2).y, position(2).z);
  // Vertex 2 is still listed through face 2. The copy is first met in face 5, the last valid face,
  // so its position is expected a second time at the end: duplicates are told apart by vertex, not
  // by coordinates.
  mesh.m_faces[5].first->origin = copy;  // face 5 starts at b2
  std::vector<Vec3> with_copy = expected;
  with_copy.push_back(position(2));
  EXPECT_EQ(collect_surface_points(mantle, mesh), with_copy);
}

// A mesh of a half cylinder of radius 5 around the z axis (24 facets, triangles) whose mantle
// is one free-form surface, changed by `change` before fitting.
struct FitCase {
  std::string name;
  // May be empty, in which case the mesh is fitted as built.
  std::function<void(DequeMesh&)> change;
  bool accepted;
};

TEST(SurfaceRecognitionFit, FitCylinderToSurface) {
  // The kind is filtered first: planes and spheres are refused, while torus and unset records are
  // fitted like free-form ones. A twin without a face refuses the whole surface, whereas a missing
  // twin is tolerated. The last two rows scale a corner about the origin, which lies on the axis,
  // so it moves radially by 1e-3 or 9e-6, either side of the tolerance.
  const std::vector<FitCase> cases = {
      {"free-form mantle", nullptr, true},
      {"torus kind is fitted too", [](DequeMesh& m) { m.m_surfaces[kSegmentMantle].type = Torus; },
       true},
      {"unset kind is fitted too", [](DequeMesh& m) { m.m_surfaces[kSegmentMantle].type = Unset; },
       true},
      {"plane kind is not fitted", [](DequeMesh& m) { m.m_surfaces[kSegmentMantle].type = Plane; },
       false},
      {"sphere kind is not fitted",
       [](DequeMesh& m) { m.m_surfaces[kSegmentMantle].type = Sphere; }, false},
      {"flat faces",
       [](DequeMesh& m) {
         // With equal normals each fold has a dot product of 1, so no pair of neighbours yields an
         // axis direction although the corners still lie on the cylinder.
         for (int f : m.m_surfaces[kSegmentMantle].faces) {
           m.m_faces[static_cast<std::size_t>(f)].normal = Vec3(0, 1, 0);
         }
       },
       false},
      {"an edge whose twin has no face",
       [](DequeMesh& m) { m.m_faces[30].first->twin->face = nullptr; }, false},
      {"an open edge is fine", [](DequeMesh& m) { m.m_faces[30].first->twin = nullptr; }, true},
      {"a face that is not a triangle",
       [](DequeMesh& m) {
         // Face 7 gets a fourth corner: a half-edge from its third corner to a new vertex.
         DequeFace& f = m.m_faces[7];
         // The half-edge before the first one starts at the third corner. The new half-edge goes
         // between the two, and next and prev must be changed on both sides so that the loop
         // closes with four corners in either direction.
         DequeHalfedge* last = f.first->prev;
         DequeHalfedge* extra = m.add_halfedge();
         extra->origin = m.add_vertex(0, 5, 1);
         extra->face = &f;
         extra->prev = last;
         extra->next = f.first;
         last->next = extra;
         f.first->prev = extra;
       },
       false},
      {"a face id naming no face",
       [](DequeMesh& m) { m.m_surfaces[kSegmentMantle].faces.insert(4000); }, false},
      {"a corner 1e-3 off the cylinder",
       [](DequeMesh& m) { m.m_vertices[10].position *= (5.001 / 5.0); }, false},
      {"a corner 9e-6 off the cylinder",
       [](DequeMesh& m) { m.m_vertices[10].position *= (5.000009 / 5.0); }, true},
  };
  for (const FitCase& t : cases) {
    SCOPED_TRACE(t.name);
    DequeMesh mesh;
    build_deque_mesh(make_half_cylinder(5.0, 4.0, 24), mesh);
    // Calling an empty std::function throws, so rows without a change must skip the call.
    if (t.change) t.change(mesh);
    const CylinderCandidate c = fit_cylinder_to_surface(mesh.m_surfaces[kSegmentMantle], mesh);
    EXPECT_EQ(c.accepted, t.accepted);
    if (!c.accepted) continue;
    EXPECT_EQ(c.type, Cylinder);
    EXPECT_NEAR(c.radius, 5.0, 1e-5);
    // The axis may point either way along z, and the origin may sit at any height on it, so only
    // the direction up to sign and the x and y of the origin are checked.
    EXPECT_NEAR(std::fabs(Vec3::dot(c.axis, kZ)), 1.0, 1e-12);
    EXPECT_NEAR(std::hypot(c.origin.x, c.origin.y), 0.0, 1e-5);
    EXPECT_EQ(c.second_radius, 0.0);
    EXPECT_TRUE(c.reversed);
  }
}

TEST(SurfaceRecognitionFit, FoldsFlatterThan0_9999GiveNoAxis) {
  // Neighbouring facets 0.75 degrees apart meet at a normal dot product above 0.9999;
  // 0.85 degrees apart below it.
  struct Case {
    double facet_degrees;
    bool accepted;
  };
  for (const Case& t : {Case{0.75, false}, Case{0.85, true}}) {
    SCOPED_TRACE(t.facet_degrees);
    DequeMesh mesh;
    // Twenty facets of 0.75 degrees sweep 15 degrees, with a fold dot product of cos(0.75) =
    // 0.999914; at 0.85 degrees the sweep is 17 degrees and the dot product 0.999890. The
    // threshold of 0.9999 lies between them.
    build_deque_mesh(make_cylinder_segment(5.0, 4.0, 20, 20 * t.facet_degrees * kPi / 180), mesh);
    const CylinderCandidate c = fit_cylinder_to_surface(mesh.m_surfaces[kSegmentMantle], mesh);
    EXPECT_EQ(c.accepted, t.accepted);
    if (c.accepted) {
      EXPECT_NEAR(c.radius, 5.0, 1e-6);
    }
  }
}

TEST(SurfaceRecognitionFit, OrientationFollowsTheFaces) {
  // Faces pointing away from the axis: the material is inside. With every normal turned round
  // the folds stay the same and only the orientation changes.
  DequeMesh mesh;
  build_deque_mesh(make_half_cylinder(5.0, 4.0, 24), mesh);
  const BrepSurfaceData& mantle = mesh.m_surfaces[kSegmentMantle];
  const CylinderCandidate outward = fit_cylinder_to_surface(mantle, mesh);
  EXPECT_TRUE(outward.accepted);
  EXPECT_TRUE(outward.reversed);
  // Only the stored normals change; corner positions and loop order stay. The differing result
  // below shows that the orientation is read from these normals. The mantle reference remains
  // valid for the second fit.
  for (int f : mantle.faces) {
    Vec3& n = mesh.m_faces[static_cast<std::size_t>(f)].normal;
    n = -n;
  }
  const CylinderCandidate inward = fit_cylinder_to_surface(mantle, mesh);
  EXPECT_TRUE(inward.accepted);
  EXPECT_FALSE(inward.reversed);
}

TEST(SurfaceRecognition, HalfCylinderBecomesACylinderWithAFrame) {
  DequeMesh mesh;
  build_deque_mesh(make_half_cylinder(5.0, 4.0, 24), mesh);
  // A copy, because recognition rewrites the record in place and the fields outside the geometry
  // are compared with it afterwards.
  const BrepSurfaceData before = mesh.m_surfaces[kSegmentMantle];
  ASSERT_EQ(before.type, Freeform);
  // 24 facets of two triangles each.
  ASSERT_EQ(before.faces.size(), 48u);
  // Copies the surfaces in front of the mantle, which must come through recognition unchanged.
  const std::deque<BrepSurfaceData> planes(mesh.m_surfaces.begin(),
                                           mesh.m_surfaces.begin() + kSegmentMantle);

  mesh.recognize_analytic_surfaces();

  const BrepSurfaceData& mantle = mesh.m_surfaces[kSegmentMantle];
  EXPECT_EQ(mantle.type, Cylinder);
  EXPECT_NEAR(mantle.radius, 5.0, 1e-9);
  EXPECT_NEAR(mantle.axis.length(), 1.0, 1e-12);
  EXPECT_NEAR(std::fabs(mantle.axis.z), 1.0, 1e-12);
  EXPECT_NEAR(KestMath::point_line_distance(Vec3(0, 0, 0), kZ, mantle.origin), 0.0, 1e-9);
  EXPECT_EQ(mantle.second_radius, 0.0);
  EXPECT_TRUE(mantle.reversed);
  // Only the geometry block changes.
  EXPECT_EQ(mantle.faces, before.faces);
  EXPECT_EQ(mantle.index, before.index);
  EXPECT_EQ(mantle.attribute, before.attribute);
  EXPECT_EQ(mantle.local_index, before.local_index);
  EXPECT_EQ(mantle.reference, before.reference);
  for (int s = 0; s < kSegmentMantle; ++s) {
    EXPECT_TRUE(mesh.m_surfaces[static_cast<std::size_t>(s)].equals_exact(
        planes[static_cast<std::size_t>(s)]));
  }
  // Every corner of the mantle lies on the recognised cylinder.
  for (const Vec3& p : collect_surface_points(mantle, mesh)) {
    EXPECT_NEAR(distance_to_surface(p, mantle), 0.0, 1e-9);
  }
  // The cylinder has its frame, and it is the only one.
  ASSERT_EQ(mesh.m_surface_frames.size(), 1u);
  const auto frame = mesh.m_surface_frames.find(kSegmentMantle);
  ASSERT_NE(frame, mesh.m_surface_frames.end());
  // The frame refers to the record inside the mesh, not to a copy, so the addresses must be equal.
  EXPECT_EQ(frame->second.surface, &mantle);
  EXPECT_EQ(frame->second.axis, mantle.axis);
  EXPECT_EQ(frame->second.status(), 0);
  EXPECT_EQ(describe(check_deque_mesh(mesh, {.require_twins = true, .check_surfaces = false})), "");
}

TEST(SurfaceRecognition, TiltedAndMovedCylindersInOneMesh) {
  // A half cylinder and a third of a cylinder, turned and moved apart, in one mesh.
  const KestMath::Matrix3x3 turn_a =
      KestMath::rotation_matrix_degrees(Vec3(-1, 1, 0).normalized(), 90);
  const KestMath::Matrix3x3 turn_b =
      KestMath::rotation_matrix_degrees(Vec3(3, 1, 2).normalized(), 40);
  // The expected axes are the z axis under the same turns as the solids. A quarter turn about (-1,
  // 1, 0) lays the first axis into the xy plane; the second ends up oblique to the coordinate
  // axes.
  const Vec3 axis_a = turn_a * kZ;
  const Vec3 axis_b = turn_b * kZ;
  const TestSolid a = rotated(make_half_cylinder(2.0, 6.0, 12), turn_a, Vec3(10, 0, 0));
  const TestSolid b =
      rotated(make_cylinder_segment(0.75, 1.0, 8, 2 * kPi / 3), turn_b, Vec3(-4, 7, 1));
  DequeMesh mesh;
  build_deque_mesh(joined(a, b), mesh);
  // The surfaces of the second solid follow the four of the first, so its mantle index is shifted
  // by 4.
  const int mantle_b = 4 + kSegmentMantle;
  mesh.recognize_analytic_surfaces();

  struct Expect {
    int surface;
    Vec3 axis;
    Vec3 axis_point;
    double radius;
  };
  for (const Expect& e : {Expect{kSegmentMantle, axis_a, Vec3(10, 0, 0), 2.0},
                          Expect{mantle_b, axis_b, Vec3(-4, 7, 1), 0.75}}) {
    SCOPED_TRACE(e.surface);
    const BrepSurfaceData& s = mesh.m_surfaces[static_cast<std::size_t>(e.surface)];
    ASSERT_EQ(s.type, Cylinder);
    EXPECT_NEAR(std::fabs(Vec3::dot(s.axis, e.axis)), 1.0, 1e-12);
    EXPECT_NEAR(s.radius, e.radius, 1e-9);
    // The shift given to each solid carries its original axis point, the origin, to axis_point;
    // the fitted origin may lie anywhere on the line through it.
    EXPECT_NEAR(KestMath::point_line_distance(e.axis_point, e.axis, s.origin), 0.0, 1e-9);
    EXPECT_TRUE(s.reversed);
    EXPECT_EQ(mesh.m_surface_frames.count(e.surface), 1u);
  }
}

TEST(SurfaceRecognition, SurfacesLeftFreeForm) {
  struct Case {
    std::string name;
    TestSolid body;
    std::function<void(DequeMesh&)> change;
  };
  // The first row stays free-form although its corners lie exactly on a cylinder: two facets give
  // only four triangles. The last row moves a corner by 0.01, far beyond the tolerance of about
  // 1e-5 seen in the fitting tests.
  const std::vector<Case> cases = {
      {"four triangles on a cylinder", make_half_cylinder(5.0, 4.0, 2), nullptr},
      {"quad facets", make_half_cylinder(5.0, 4.0, 24, FaceStyle::Polygons), nullptr},
      {"flat faces", make_half_cylinder(5.0, 4.0, 24),
       [](DequeMesh& m) {
         for (int f : m.m_surfaces[kSegmentMantle].faces) {
           m.m_faces[static_cast<std::size_t>(f)].normal = Vec3(0, 1, 0);
         }
       }},
      {"a corner off the cylinder", make_half_cylinder(5.0, 4.0, 24),
       [](DequeMesh& m) { m.m_vertices[10].position *= (5.01 / 5.0); }},
  };
  for (const Case& t : cases) {
    SCOPED_TRACE(t.name);
    DequeMesh mesh;
    build_deque_mesh(t.body, mesh);
    if (t.change) t.change(mesh);
    // Taken after the change, so that only what recognition itself alters would show up as a
    // difference.
    const std::deque<BrepSurfaceData> before = mesh.m_surfaces;
    mesh.recognize_analytic_surfaces();
    // Fatal on mismatch, because the loop below indexes both containers by the old size.
    ASSERT_EQ(mesh.m_surfaces.size(), before.size());
    for (std::size_t s = 0; s < before.size(); ++s) {
      EXPECT_EQ(mesh.m_surfaces[s].type, before[s].type);
      EXPECT_TRUE(mesh.m_surfaces[s].equals_exact(before[s]));
    }
    EXPECT_TRUE(mesh.m_surface_frames.empty());
  }
}

TEST(SurfaceRecognition, OnlyFreeFormSurfacesAreRecognised) {
  // A cylinder record with wrong geometry and a torus record on exact cylinder faces are
  // left as they are.
  for (SurfaceType kind : {Cylinder, Torus}) {
    SCOPED_TRACE(kind);
    DequeMesh mesh;
    build_deque_mesh(make_half_cylinder(5.0, 4.0, 24, FaceStyle::Triangles, kind), mesh);
    BrepSurfaceData& mantle = mesh.m_surfaces[kSegmentMantle];
    // The faces lie at radius 5, so a refit of this surface would replace the 3.0 and be noticed.
    mantle.radius = 3.0;
    const BrepSurfaceData before = mantle;
    // The fitting function on its own accepts a torus record, so the restriction to free-form
    // surfaces has to be applied here, before fitting.
    mesh.recognize_analytic_surfaces();
    EXPECT_EQ(mantle.type, kind);
    EXPECT_TRUE(mantle.equals_exact(before));
    // Even the record already marked as a cylinder gets no frame, since this call adds frames for
    // the surfaces it recognises.
    EXPECT_TRUE(mesh.m_surface_frames.empty());
  }
}

}  // namespace
