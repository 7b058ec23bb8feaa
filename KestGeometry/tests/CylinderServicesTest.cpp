// Surface loci, the split observer, generator edge resolution and axial edges of cylinder
// faces.

#include <gtest/gtest.h>

#include <cmath>
#include <optional>
#include <string>
#include <vector>

#include "KestGeometry/src/BodyContact/CylinderServices.h"
#include "KestGeometry/src/DequeMesh/DequeMesh.h"
#include "KestGeometry/tests/support/MeshChecks.h"
#include "KestGeometry/tests/support/SurfaceFixtures.h"

namespace {

using namespace KestGeometry;
using namespace KestGeometryTest;

const Vec3 kX(1, 0, 0);
const Vec3 kY(0, 1, 0);
const Vec3 kZ(0, 0, 1);

// A tolerance of 0.0 turns this into an exact comparison, which later tests use to show that a
// point was not touched at all.
void expect_near(const Vec3& a, const Vec3& b, double tol = 1e-9) {
  EXPECT_NEAR(a.x, b.x, tol);
  EXPECT_NEAR(a.y, b.y, tol);
  EXPECT_NEAR(a.z, b.z, tol);
}

// ---------------------------------------------------------------------------------------
// One intersection step

struct StepCase {
  std::string name;
  SurfaceLocus locus;
  AnalyticalSurfaceData surface;
  // Expected return value of the in-place step. It is independent of the resulting kind: an
  // already empty locus reports true, while parallel planes 0.001 apart report false and still
  // come back as a plane.
  bool reported;
  int kind;
  // Compared for every kind, kEmpty included, so emptying a locus must leave its old point in
  // place.
  Vec3 point;
  // Planes are compared up to sign too. Rows that reach the comparison need a unit vector here,
  // since the absolute dot product must be 1 within 1e-12.
  Vec3 direction;  // checked up to sign for lines; ignored for points
};

// Rows come in pairs on either side of a limit. A distance of 0.9e-5 from a plane or mantle is
// accepted and 2e-5 is not. A direction with a dot product of 0.0005 against the normal counts as
// parallel, so the line from z = 3 is emptied although it would reach z = 1 after a parameter of
// 4000.
std::vector<StepCase> step_cases() {
  const AnalyticalSurfaceData floor = plane_record(Vec3(0, 0, 1), kZ);  // z = 1
  const AnalyticalSurfaceData wall = plane_record(Vec3(2, 0, 0), kX);   // x = 2
  const AnalyticalSurfaceData shaft = cylinder_record(Vec3(0, 0, 0), kZ, 2.0);
  // Cylinder hits are chosen by distance from the line's point. From (1.5, 0, 3) along x the
  // mantle is hit at x = 2, 0.5 away, and at x = -2, 3.5 away, so (2, 0, 3) wins. From (9, 0, 3)
  // along (-0.8, 0, 0.6) the nearer hit needs 7 / 0.8 = 8.75, more than the radius 2, and the step
  // fails.
  return {
      {"line in plane stays a line", SurfaceLocus::line(Vec3(0, 0, 1), kX), floor, true,
       SurfaceLocus::kLine, Vec3(0, 0, 1), kX},
      {"line parallel just inside tolerance", SurfaceLocus::line(Vec3(0, 0, 1 + 0.9e-5), kX),
       floor, true, SurfaceLocus::kLine, Vec3(0, 0, 1 + 0.9e-5), kX},
      {"line parallel off plane empties", SurfaceLocus::line(Vec3(0, 0, 1 + 2e-5), kX), floor,
       false, SurfaceLocus::kEmpty, Vec3(0, 0, 1 + 2e-5), kX},
      {"line nearly parallel (dot below 0.001) counts as parallel",
       SurfaceLocus::line(Vec3(0, 0, 3), Vec3(std::sqrt(1 - 0.0005 * 0.0005), 0, 0.0005)), floor,
       false, SurfaceLocus::kEmpty, Vec3(0, 0, 3), Vec3()},
      {"line crossing plane becomes its hit", SurfaceLocus::line(Vec3(5, 5, 7), kZ), floor, true,
       SurfaceLocus::kPoint, Vec3(5, 5, 1), Vec3()},
      {"point on plane survives", SurfaceLocus::single_point(Vec3(3, 4, 1 + 1e-6)), floor, true,
       SurfaceLocus::kPoint, Vec3(3, 4, 1 + 1e-6), Vec3()},
      {"point on cylinder survives", SurfaceLocus::single_point(Vec3(2 + 0.9e-5, 0, 4)), shaft,
       true, SurfaceLocus::kPoint, Vec3(2 + 0.9e-5, 0, 4), Vec3()},
      {"point off cylinder empties", SurfaceLocus::single_point(Vec3(2 + 2e-5, 0, 4)), shaft,
       false, SurfaceLocus::kEmpty, Vec3(2 + 2e-5, 0, 4), Vec3()},
      {"crossing planes give their common line", SurfaceLocus::plane(Vec3(7, 3, 1), kZ), wall,
       true, SurfaceLocus::kLine, Vec3(2, 3, 1), kY},
      {"coincident parallel planes keep the plane", SurfaceLocus::plane(Vec3(9, 9, 1), -kZ),
       floor, true, SurfaceLocus::kPlane, Vec3(9, 9, 1), -kZ},
      {"distant parallel planes fail but keep the plane", SurfaceLocus::plane(Vec3(0, 0, 1.001), kZ),
       floor, false, SurfaceLocus::kPlane, Vec3(0, 0, 1.001), kZ},
      {"plane with a cylinder is left alone", SurfaceLocus::plane(Vec3(1, 1, 1), kZ), shaft, true,
       SurfaceLocus::kPlane, Vec3(1, 1, 1), kZ},
      {"generator line on the mantle stays", SurfaceLocus::line(Vec3(0, 2, 5), kZ), shaft, true,
       SurfaceLocus::kLine, Vec3(0, 2, 5), kZ},
      {"axial line off the mantle empties", SurfaceLocus::line(Vec3(0, 2.1, 5), kZ), shaft, false,
       SurfaceLocus::kEmpty, Vec3(0, 2.1, 5), kZ},
      {"line through the cylinder takes the hit nearest its point",
       SurfaceLocus::line(Vec3(1.5, 0, 3), kX), shaft, true, SurfaceLocus::kPoint,
       Vec3(2, 0, 3), Vec3()},
      {"hit farther than the radius from the point, oblique line fails",
       SurfaceLocus::line(Vec3(9, 0, 3), Vec3(-0.8, 0, 0.6)), shaft, false,
       SurfaceLocus::kEmpty, Vec3(9, 0, 3), Vec3()},
      {"tangent line with its point on the mantle stays", SurfaceLocus::line(Vec3(0, 2, 1), kX),
       shaft, true, SurfaceLocus::kLine, Vec3(0, 2, 1), kX},
      {"tangent line with its point off the mantle empties",
       SurfaceLocus::line(Vec3(1, 2, 1), kX), shaft, false, SurfaceLocus::kEmpty, Vec3(1, 2, 1),
       kX},
      {"perpendicular line missing the cylinder empties", SurfaceLocus::line(Vec3(0, 3, 1), kX),
       shaft, false, SurfaceLocus::kEmpty, Vec3(0, 3, 1), kX},
      {"other surface kinds keep the locus", SurfaceLocus::line(Vec3(0, 3, 1), kX),
       curved_record(Sphere, Vec3(), kZ, 1.0, false), true, SurfaceLocus::kLine, Vec3(0, 3, 1),
       kX},
      {"an empty locus stays empty", SurfaceLocus{SurfaceLocus::kEmpty, Vec3(0, 0, 7), kX}, floor,
       true, SurfaceLocus::kEmpty, Vec3(0, 0, 7), kX},
  };
}

TEST(SurfaceLocus, OneStepPerKindAndSurface) {
  for (const StepCase& c : step_cases()) {
    SCOPED_TRACE(c.name);
    // The step overwrites its argument, so it works on a copy; the single-step entry below has to
    // start from the untouched c.locus.
    SurfaceLocus locus = c.locus;
    EXPECT_EQ(intersect_locus_in_place(locus, c.surface), c.reported);
    EXPECT_EQ(locus.kind, c.kind);
    expect_near(locus.point, c.point);
    // The sign is left free because a common line of two planes may come out pointing either way.
    // Points and empty loci carry no direction worth comparing.
    if (c.kind == SurfaceLocus::kLine || c.kind == SurfaceLocus::kPlane) {
      EXPECT_NEAR(std::fabs(Vec3::dot(locus.direction, c.direction)), 1.0, 1e-12);
    }
    // The single-step entry agrees with the in-place step.
    const SurfaceLocus once = intersect_locus_with_surface(c.locus, c.surface);
    EXPECT_EQ(once.kind, locus.kind);
    // Zero tolerance: both entries must produce the same numbers, not merely close ones.
    expect_near(once.point, locus.point, 0.0);
  }
}

// The normals (1, 1, 0) and (0, 1, 1), once normalized, have a dot product of 0.5, so the planes
// are neither parallel nor perpendicular. An intersection that only works for axis-aligned planes
// would fail here.
TEST(SurfaceLocus, CrossingPlanesLineLiesOnBoth) {
  const AnalyticalSurfaceData a = plane_record(Vec3(1, 2, 3), Vec3(1, 1, 0).normalized());
  SurfaceLocus locus = SurfaceLocus::plane(Vec3(-4, 0, 2), Vec3(0, 1, 1).normalized());
  ASSERT_TRUE(intersect_locus_in_place(locus, a));
  ASSERT_EQ(locus.kind, SurfaceLocus::kLine);
  // Two distinct points in both planes already fix the common line; the third, at t = 0, is the
  // returned point itself.
  for (double t : {-3.0, 0.0, 5.0}) {
    const Vec3 p = locus.point + locus.direction * t;
    EXPECT_NEAR(distance_to_surface(p, a), 0.0, 1e-9);
    // The starting plane exists only as a locus, not as a surface record, so its equation is
    // evaluated by hand.
    EXPECT_NEAR(Vec3::dot(p - Vec3(-4, 0, 2), Vec3(0, 1, 1).normalized()), 0.0, 1e-9);
  }
  // The cross product of these unit normals has length sqrt(3) / 2, about 0.866, so a unit
  // direction is only reached by normalizing it.
  EXPECT_NEAR(locus.direction.length(), 1.0, 1e-12);
}

// ---------------------------------------------------------------------------------------
// Lists of surfaces

TEST(SurfaceLocus, ListNarrowsInOrderAndStopsAtTheFirstFailure) {
  const AnalyticalSurfaceData floor = plane_record(Vec3(0, 0, 1), kZ);
  const AnalyticalSurfaceData far_floor = plane_record(Vec3(0, 0, 2), kZ);
  const AnalyticalSurfaceData wall = plane_record(Vec3(2, 0, 0), kX);
  const AnalyticalSurfaceData side = plane_record(Vec3(0, 3, 0), kY);
  const AnalyticalSurfaceData shaft = cylinder_record(Vec3(0, 0, 0), kZ, 2.0);
  struct Case {
    std::string name;
    SurfaceLocus start;
    // Pointers to the records above, applied from left to right. Null entries are allowed and have
    // no effect on the result.
    std::vector<const AnalyticalSurfaceData*> list;
    int kind;
    Vec3 point;
  };
  // In the first row the plane z = 1 meets x = 2 in the line through (2, 5, 1) along y, and y = 3
  // then cuts that line at (2, 3, 1). In the second row the planes z = 1 and z = 2 fail; had the
  // list gone on to the wall, the result would be a line, so kPlane proves that it stopped.
  const std::vector<Case> cases = {
      {"three planes meet in a point", SurfaceLocus::plane(Vec3(5, 5, 1), kZ),
       {&wall, &side}, SurfaceLocus::kPoint, Vec3(2, 3, 1)},
      {"parallel planes apart stop the list without emptying",
       SurfaceLocus::plane(Vec3(5, 5, 1), kZ), {&far_floor, &wall}, SurfaceLocus::kPlane,
       Vec3(5, 5, 1)},
      {"coincident parallel plane lets the list go on", SurfaceLocus::plane(Vec3(5, 5, 1), kZ),
       {&floor, &wall}, SurfaceLocus::kLine, Vec3(2, 5, 1)},
      {"generator line meets the cap", SurfaceLocus::line(Vec3(0, 2, 7), kZ), {&floor, &shaft},
       SurfaceLocus::kPoint, Vec3(0, 2, 1)},
      {"a failed step ends the list", SurfaceLocus::line(Vec3(0, 2.5, 7), kZ),
       {&shaft, &floor}, SurfaceLocus::kEmpty, Vec3(0, 2.5, 7)},
      {"null entries are skipped", SurfaceLocus::line(Vec3(0, 2, 7), kZ),
       {nullptr, &floor, nullptr}, SurfaceLocus::kPoint, Vec3(0, 2, 1)},
      {"empty list keeps the locus", SurfaceLocus::line(Vec3(0, 2, 7), kZ), {},
       SurfaceLocus::kLine, Vec3(0, 2, 7)},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const SurfaceLocus result = intersect_locus_with_surfaces(c.start, c.list);
    EXPECT_EQ(result.kind, c.kind);
    expect_near(result.point, c.point);
  }
}

// The kernel's names: a rim vertex snapped onto two cylinders, a generatrix point refined onto
// the surfaces around an edge.
TEST(SurfaceLocus, KernelEntryPointsNarrowLikeTheLocusOperations) {
  const AnalyticalSurfaceData along_x = cylinder_record(Vec3(), kX, 1.0);
  const AnalyticalSurfaceData along_z = cylinder_record(Vec3(), kZ, 1.0);
  // A point of the x cylinder; the generator line of that cylinder through it meets the z
  // cylinder at x = +-0.8; the hit nearer the point is taken.
  const SurfaceLocus rim = intersect_surface_with_cylinder(
      SurfaceLocus{Cylinder, Vec3(0.1, 0.6, 0.8), kX}, along_z);
  // The starting point (0.1, 0.6, 0.8) is 0.7 from the hit at x = 0.8 and 0.9 from the one at x =
  // -0.8.
  ASSERT_EQ(rim.kind, SurfaceLocus::kPoint);
  expect_near(rim.point, Vec3(0.8, 0.6, 0.8));
  // The point moved only along a generator of the x cylinder, so it must still lie on that
  // cylinder as well as on the z cylinder.
  EXPECT_NEAR(distance_to_surface(rim.point, along_x), 0.0, 1e-12);
  // A plane record is left as it is.
  const SurfaceLocus flat =
      intersect_surface_with_cylinder(SurfaceLocus{Plane, Vec3(3, 0, 0), kX}, along_z);
  EXPECT_EQ(flat.kind, SurfaceLocus::kPlane);
  expect_near(flat.point, Vec3(3, 0, 0), 0.0);

  const AnalyticalSurfaceData cap = plane_record(Vec3(0, 0, 4), kZ);
  const SurfaceLocus refined =
      refine_point_on_surfaces(SurfaceLocus::line(Vec3(0, 1, 0.5), kZ), {&along_z, &cap});
  // The line at (0, 1) is a generator of the radius 1 cylinder and passes the first surface
  // unchanged; the cap at z = 4 then cuts it down to a point.
  ASSERT_EQ(refined.kind, SurfaceLocus::kPoint);
  expect_near(refined.point, Vec3(0, 1, 4));
}

// The offset is the unsigned gap to the mantle, while the unit vector points outwards from the
// axis on either side of it. With the axis through (1, 1) and radius 2, (4, 1, 7) is 3 from the
// axis and gives 1, and (1, 0.5, -3) is 0.5 from it and gives 1.5.
TEST(SurfaceLocus, RadialOffsetAndClosestPoint) {
  const AnalyticalSurfaceData shaft = cylinder_record(Vec3(1, 1, 0), kZ, 2.0);
  struct Case {
    Vec3 p;
    Vec3 unit;
    double offset;
  };
  for (const Case& c : std::vector<Case>{{Vec3(4, 1, 7), kX, 1.0},
                                         {Vec3(1, 0.5, -3), -kY, 1.5},
                                         {Vec3(1, 3, 2), kY, 0.0},
                                         {Vec3(1, 1, 5), Vec3(), 2.0}}) {
    // The last row lies on the axis, where no radial direction exists: the unit vector comes back
    // as zero and the offset is the full radius, 2. Callers that use the direction must allow for
    // this.
    const auto [unit, offset] = radial_offset(c.p, shaft);
    expect_near(unit, c.unit);
    EXPECT_NEAR(offset, c.offset, 1e-12);
  }
  // The foot of (3, 4, 1) on the line through (0, 0, 1) along x is (3, 0, 1), leaving a distance
  // of 4 along y.
  const auto [distance, q] = closest_point_on_line(Vec3(0, 0, 1), kX, Vec3(3, 4, 1));
  EXPECT_NEAR(distance, 4.0, 1e-12);
  expect_near(q, Vec3(3, 0, 1));
}

// ---------------------------------------------------------------------------------------
// Split observer

struct RecordingContext : ContactSurfaceContext {
  std::vector<std::pair<int, int>> siblings;  // (new surface index, existing id)
  std::vector<int> refreshed;
  // Stores only the indices, which is enough to tell which surface was passed as the new one and
  // which id as the existing one.
  void add_sibling_surface(const AnalyticalSurfaceData& surface, int existing_id) override {
    siblings.emplace_back(surface.index, existing_id);
  }
  void refresh_surface(const AnalyticalSurfaceData& surface) override {
    refreshed.push_back(surface.index);
  }
};

TEST(ContactSurfaceContext, KernelNotesReachTheTableOperations) {
  RecordingContext table;
  // The notes are sent through the base class, so they reach the recorder only if they are
  // forwarded to the two overridden operations.
  ContactSurfaceContext& context = table;
  AnalyticalSurfaceData old_surface = cylinder_record(Vec3(), kZ, 1.0);
  old_surface.index = 4;
  // Differs from the old surface in nothing but its index, so the recorded pair (9, 4) can only
  // come out right if the index is taken from the new record.
  AnalyticalSurfaceData new_surface = old_surface;
  new_surface.index = 9;
  context.note_surface_split(new_surface, 4);
  context.note_surface_done(old_surface);
  EXPECT_EQ(table.siblings, (std::vector<std::pair<int, int>>{{9, 4}}));
  EXPECT_EQ(table.refreshed, std::vector<int>{4});
}

// ---------------------------------------------------------------------------------------
// Generator edges on a faceted cylinder: radius 5, height 10, 16 quads on surface 2, caps on
// planes 0 (z = 0) and 1 (z = 10).

constexpr double kRadius = 5.0;
constexpr double kHeight = 10.0;
// Neighbouring ring vertices are 360 / 16 = 22.5 degrees apart, about 1.96 of arc at radius 5.
// That is far above the 1e-5 of arc the resolution tests demand of a generator.
constexpr int kSegments = 16;

// Owns its mesh, and the finders below return pointers into that mesh, so they are valid only
// while the fixture lives. Tests build a new one per case because the operations under test change
// positions, flags and surface assignments.
struct CylinderMesh {
  DequeMesh mesh;
  CylinderMesh() { build_deque_mesh(make_cylinder(kRadius, kHeight, kSegments, FaceStyle::Polygons), mesh); }

  const BrepSurfaceData& mantle() const { return mesh.m_surfaces[2]; }
  // The mantle half-edge from the bottom ring vertex at angle index k upwards.
  DequeHalfedge* upward_generator(int k) {
    const Vec3 foot = ring_point(k, 0.0);
    for (DequeHalfedge& h : mesh.m_halfedges) {
      if (h.face == nullptr || h.face->surface_type != Cylinder) continue;
      if ((h.origin->position - foot).length() < 1e-9 &&
          h.target_vertex()->position.z > kHeight - 1e-9) {
        return &h;
      }
    }
    return nullptr;
  }
  // The mantle half-edge along the top rim leaving the vertex at angle index k.
  DequeHalfedge* top_rim_edge(int k) {
    const Vec3 start = ring_point(k, kHeight);
    for (DequeHalfedge& h : mesh.m_halfedges) {
      if (h.face == nullptr || h.face->surface_type != Cylinder) continue;
      if ((h.origin->position - start).length() < 1e-9 &&
          std::fabs(h.target_vertex()->position.z - kHeight) < 1e-9) {
        return &h;
      }
    }
    return nullptr;
  }
  // The turn is an extra angle in radians, so it displaces the point along the rim by turn times
  // 5: 0.0002 gives 0.001 of arc.
  static Vec3 ring_point(int k, double z, double turn = 0.0) {
    const double a = 6.283185307179586 * k / kSegments + turn;
    return Vec3(kRadius * std::cos(a), kRadius * std::sin(a), z);
  }
  // Arc length between the ends as seen along the axis, without sign; a true generator gives 0
  // whatever its height. Using atan2 of the cross and dot products keeps tiny angles accurate,
  // where acos near 1 would lose the digits that the 1e-5 limit depends on.
  double arc(const DequeHalfedge& h) const {
    const Vec3 a = radial_offset(h.origin->position, mantle()).first;
    const Vec3 b = radial_offset(h.target_vertex()->position, mantle()).first;
    return std::atan2(Vec3::cross(a, b).length(), Vec3::dot(a, b)) * kRadius;
  }
};

// Later tests set or clear flags on the assumption that generators start flagged and rim edges do
// not, so that starting state is pinned down here.
TEST(CylinderEdgeResolution, FixtureHasFlaggedGenerators) {
  CylinderMesh c;
  EXPECT_EQ(describe(check_deque_mesh(c.mesh)), "");
  for (int k = 0; k < kSegments; ++k) {
    DequeHalfedge* g = c.upward_generator(k);
    ASSERT_NE(g, nullptr);
    EXPECT_TRUE(g->generator);
    ASSERT_NE(c.top_rim_edge(k), nullptr);
    EXPECT_FALSE(c.top_rim_edge(k)->generator);
  }
}

TEST(CylinderEdgeResolution, ResolvesOrGivesUpPerEdge) {
  enum class Setup { None, TurnTop, ClearFlag, FlagRim, OnCap, Deleted, Null };
  struct Case {
    std::string name;
    Setup setup;
    // Whether the edge may stay as it is after the call. It is separate from ok: the flagged rim
    // edge is refused with ok true, while deleted and null edges return false for both.
    bool kept;
    bool ok;
    // Expected flag on the half-edge itself. A refused rim edge keeps its flag, and so does a
    // deleted one, since neither is rewritten.
    bool flag_after;
  };
  const std::vector<Case> cases = {
      {"consistent generator", Setup::None, true, true, true},
      {"top end turned off the generator line slides back", Setup::TurnTop, true, true, true},
      {"unflagged edge without arc gets the flag", Setup::ClearFlag, true, true, true},
      {"flagged rim edge cannot be straightened", Setup::FlagRim, false, true, true},
      {"edge of a cap face is consistent", Setup::OnCap, true, true, false},
      {"deleted edge is not examined", Setup::Deleted, false, false, true},
      {"missing edge is not examined", Setup::Null, false, false, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    CylinderMesh cyl;
    DequeHalfedge* h = cyl.upward_generator(3);
    ASSERT_NE(h, nullptr);
    // Taken before the switch, because some setups point h at another edge or at null.
    DequeVertex* top = h->target_vertex();
    switch (c.setup) {
      case Setup::None:
        break;
      case Setup::TurnTop:
        // The turn of 0.0002 times radius 5 is 0.001 of arc, a hundred times the 1e-5 limit, so
        // the edge really needs straightening.
        top->position = CylinderMesh::ring_point(3, kHeight, 0.0002);  // 0.001 of arc
        ASSERT_GT(cyl.arc(*h), 1e-5);
        break;
      case Setup::ClearFlag:
        h->generator = false;
        break;
      case Setup::FlagRim:
        h = cyl.top_rim_edge(3);
        // The rim edge spans 22.5 degrees, so no small slide can make it a generator.
        h->generator = true;
        break;
      case Setup::OnCap:
        h = cyl.top_rim_edge(3)->twin;
        break;
      case Setup::Deleted:
        // Deletion is only recorded by id in the mesh; the half-edge object stays readable, which
        // is why its flag can still be checked afterwards.
        cyl.mesh.m_deleted_halfedges.insert(h->id);
        break;
      case Setup::Null:
        h = nullptr;
        break;
    }
    // Snapshot taken after the setup, so the later comparison sees only what the call itself
    // moved.
    std::vector<Vec3> before;
    for (const DequeVertex& v : cyl.mesh.m_vertices) before.push_back(v.position);

    const CylinderEdgeResolution r = resolve_cylinder_edge(h, cyl.mesh, 0);
    EXPECT_EQ(r.kept, c.kept);
    EXPECT_EQ(r.ok, c.ok);
    if (h == nullptr) continue;
    EXPECT_EQ(h->generator, c.flag_after);
    if (c.setup == Setup::TurnTop) {
      // Being axial again is not enough: the top vertex must return to its old place on the rim,
      // which means the slide went along the cap and left the foot where it was.
      EXPECT_LE(cyl.arc(*h), 1e-5);
      expect_near(top->position, CylinderMesh::ring_point(3, kHeight), 1e-9);
      EXPECT_EQ(describe(check_deque_mesh(cyl.mesh)), "");
    } else {
      // Nothing moves when nothing had to be straightened.
      for (std::size_t i = 0; i < before.size(); ++i) {
        expect_near(cyl.mesh.m_vertices[i].position, before[i], 0.0);
      }
    }
  }
}

TEST(CylinderEdgeResolution, AxialEdgeOppositeAGeneratorGetsTheFlag) {
  enum class Setup { Cleared, TurnedAndCleared, Flagged, RimEdge, CapEdge, Null };
  struct Case {
    std::string name;
    Setup setup;
    // Expected return code: 1 when the edge was turned into a generator, 0 when a mantle edge was
    // left alone, -1 when the edge is null or lies on a plane face.
    int result;
    bool flag_after;
    bool twin_flag_after;
  };
  const std::vector<Case> cases = {
      {"axial edge without flag", Setup::Cleared, 1, true, true},
      {"slightly turned axial edge is straightened", Setup::TurnedAndCleared, 1, true, true},
      {"already a generator", Setup::Flagged, 0, true, true},
      {"rim edge is not axial", Setup::RimEdge, 0, false, false},
      {"edge of a plane face", Setup::CapEdge, -1, false, false},
      {"missing edge", Setup::Null, -1, false, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    CylinderMesh cyl;
    DequeHalfedge* h = cyl.upward_generator(5);
    ASSERT_NE(h, nullptr);
    switch (c.setup) {
      case Setup::Cleared:
        // Both halves are cleared, so a result of 1 with both flags set shows that the operation
        // marks the twin as well.
        h->generator = h->twin->generator = false;
        break;
      case Setup::TurnedAndCleared:
        h->generator = h->twin->generator = false;
        // Turned the opposite way from the resolution test above, again by 0.001 of arc, so
        // straightening must work in both directions.
        h->target_vertex()->position = CylinderMesh::ring_point(5, kHeight, -0.0002);
        break;
      case Setup::Flagged:
        break;
      case Setup::RimEdge:
        h = cyl.top_rim_edge(5);
        break;
      case Setup::CapEdge:
        h = cyl.top_rim_edge(5)->twin;
        break;
      case Setup::Null:
        h = nullptr;
        break;
    }
    EXPECT_EQ(cyl.mesh.process_axial_edge(h), c.result);
    if (h == nullptr) continue;
    EXPECT_EQ(h->generator, c.flag_after);
    EXPECT_EQ(h->twin->generator, c.twin_flag_after);
    // Only a result of 1 promises an axial edge; a rim edge returns 0 and still has its full arc.
    if (c.result == 1) {
      EXPECT_LE(cyl.arc(*h), 1e-5);
    }
  }
}

// ---------------------------------------------------------------------------------------
// Sliding boundary vertices

DequeVertex& top_vertex(CylinderMesh& c, int k) {
  // Relies on the vertex order of the built mesh: the 16 bottom vertices come first, then the top
  // ring in the same angular order. Adding kSegments before the modulo lets k = -1 wrap to 15
  // instead of giving a negative index.
  return c.mesh.m_vertices[static_cast<std::size_t>(kSegments + (k + kSegments) % kSegments)];
}

TEST(BoundarySliding, SlideDirectionFollowsAStraightBorderUnlessItIsAxial) {
  struct Case {
    std::string name;
    int segments;
    double lift;  // the rim's neighbours of the vertex raised and lowered by this much
    bool along_border;
  };
  // The rim bends by one segment angle at each vertex: 22.5 degrees with 16 segments, which still
  // counts as straight, and 45 with 8, which does not. The last row is rejected for another
  // reason: a lift of 100 over a chord of about 1.95 leaves the border only about 1 degree from
  // the axis.
  const std::vector<Case> cases = {
      {"fine rim runs straight through", 16, 0.0, true},
      {"inclined straight border", 16, 0.5, true},
      {"coarse rim bends too much", 8, 0.5, false},
      {"border nearly along the axis", 16, 100.0, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    DequeMesh mesh;
    build_deque_mesh(make_cylinder(kRadius, kHeight, c.segments, FaceStyle::Polygons), mesh);
    // Separate from top_vertex because the segment count varies by row; it does not wrap, and
    // indices 2 to 4 fit both counts.
    auto top = [&](int k) -> DequeVertex& {
      return mesh.m_vertices[static_cast<std::size_t>(c.segments + k)];
    };
    top(4).position.z += c.lift;
    top(2).position.z -= c.lift;
    const DequeVertex& v = top(3);
    const Vec3 slide = boundary_slide_direction(v, mesh.m_surfaces[2]);
    const Vec3 radial = radial_offset(v.position, mesh.m_surfaces[2]).first;
    // The circumferential direction at v, expected as the fallback whenever the border cannot be
    // followed.
    const Vec3 tangent = Vec3::cross(kZ, radial);
    if (c.along_border) {
      const Vec3 d1 = (top(4).position - v.position).normalized();
      const Vec3 d2 = (top(2).position - v.position).normalized();
      // d1 and d2 lead away from v to opposite sides, so their difference averages the two border
      // directions. The sign is left free here, whereas the fallback tangent is compared with its
      // sign.
      EXPECT_NEAR(std::fabs(Vec3::dot(slide, (d1 - d2).normalized())), 1.0, 1e-12);
    } else {
      expect_near(slide, tangent, 1e-12);
    }
  }
}

// The expected points lie in the plane through the start that contains d and the radial direction
// there, x. For d along (0, 1, 1) that plane is z = 3 + y, which at y = 5 gives (0, 5, 8). The
// height 7 of the given line point plays no part. An axial d makes the plane parallel to the
// generator, and a zero d defines no plane, so neither has a target.
TEST(BoundarySliding, SlideTargetOnTheGeneratorLine) {
  const AnalyticalSurfaceData shaft = cylinder_record(Vec3(), kZ, 5.0);
  struct Case {
    std::string name;
    Vec3 d;
    bool found;
    Vec3 point;
  };
  const std::vector<Case> cases = {
      {"tangent slide meets the level of the start", kY, true, Vec3(0, 5, 3)},
      {"inclined slide meets the inclined plane", Vec3(0, 1, 1).normalized(), true,
       Vec3(0, 5, 8)},
      {"zero direction", Vec3(), false, Vec3()},
      {"axial direction", kZ, false, Vec3()},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const std::optional<Vec3> p = slide_target_on_line(Vec3(5, 0, 3), c.d, Vec3(0, 5, 7), shaft);
    ASSERT_EQ(p.has_value(), c.found);
    if (c.found) expect_near(*p, c.point);
  }
}

TEST(BoundarySliding, AdjacentSurfacesAndTheirTolerances) {
  CylinderMesh c;
  DequeVertex& v = top_vertex(c, 3);
  // Planes precede curved surfaces in the result, whatever the order of the faces around the
  // vertex. Narrowing a list depends on order, so this is part of the contract.
  const std::vector<const AnalyticalSurfaceData*> around =
      adjacent_surfaces_planes_first(c.mesh, v);
  ASSERT_EQ(around.size(), 2u);
  EXPECT_EQ(around[0]->index, 1);  // the top cap
  EXPECT_EQ(around[1]->index, 2);  // the mantle
  const Vec3 outward = radial_offset(v.position, c.mantle()).first;
  struct Case {
    std::string name;
    Vec3 offset;
    bool leaves;
  };
  // Each offset leaves only one of the two surfaces, so a row tests a single tolerance. The cap's
  // limit falls between 0.0014 and 0.0015, far looser than the 1e-5 of the mantle.
  const std::vector<Case> cases = {
      {"in place", Vec3(), false},
      {"above the cap within its tolerance", kZ * 0.0014, false},
      {"above the cap beyond its tolerance", kZ * 0.0015, true},
      {"off the mantle within 1e-5", outward * 0.9e-5, false},
      {"off the mantle beyond 1e-5", outward * 2e-5, true},
  };
  for (const Case& k : cases) {
    SCOPED_TRACE(k.name);
    // The candidate position is passed separately and v stays put; its own position only serves to
    // build the candidate.
    EXPECT_EQ(leaves_adjacent_surfaces(c.mesh, v, v.position + k.offset), k.leaves);
  }
}

TEST(BoundarySliding, BoundaryTargetIsTheGeneratorPointOnTheCap) {
  CylinderMesh c;
  DequeVertex& v = top_vertex(c, 3);
  // The foot of the generator two ring steps away from v. The target must take its angle from this
  // point and its height from the cap.
  const Vec3 foot = CylinderMesh::ring_point(5, 0.0);
  const std::optional<Vec3> target = boundary_vertex_target(c.mesh, v, foot, c.mantle());
  ASSERT_TRUE(target.has_value());
  expect_near(*target, CylinderMesh::ring_point(5, kHeight));
  // Nothing was moved.
  expect_near(v.position, CylinderMesh::ring_point(3, kHeight), 0.0);
}

TEST(BoundarySliding, EdgeEndsProjectOntoThePlaneAcross) {
  enum class End { Far, Origin };
  struct Case {
    std::string name;
    End end;
    // Direction of the allowed movement. With d = (0.6, 0, 0.8) the lift of 0.0004 is undone by a
    // step of 0.0005, which also shifts x by 0.0003. A component of only 0.2 along the cap normal
    // is refused, since the step would be mostly sideways.
    Vec3 d;
    bool partner_face;
    bool moved;
  };
  const std::vector<Case> cases = {
      {"far end along the cap normal", End::Far, kZ, false, true},
      {"origin along an inclined direction", End::Origin, Vec3(0.6, 0, 0.8), false, true},
      {"direction almost in the plane", End::Far, Vec3(std::sqrt(1 - 0.04), 0, 0.2), false, false},
      {"vertex beside a partner face", End::Far, kZ, true, false},
  };
  for (const Case& k : cases) {
    SCOPED_TRACE(k.name);
    CylinderMesh c;
    DequeVertex& v = top_vertex(c, 3);
    // A mantle rim edge whose twin lies on the top cap, ending or starting at v.
    DequeHalfedge* h = nullptr;
    for (DequeHalfedge& e : c.mesh.m_halfedges) {
      if (e.face == nullptr || e.face->surface_type != Cylinder || e.twin == nullptr ||
          e.twin->face->surface != 1) {
        continue;
      }
      // Each mantle rim edge runs one way, so exactly one ends at v and exactly one starts there;
      // the requested end decides which is used.
      if ((k.end == End::Far ? e.target_vertex() : e.origin) == &v) h = &e;
    }
    ASSERT_NE(h, nullptr);
    if (k.partner_face) h->face->partner = 0;
    // Lifts v off the cap so that there is something to project; the untouched copy is taken only
    // afterwards.
    v.position = v.position + kZ * 0.0004;
    const Vec3 before = v.position;
    const bool moved = k.end == End::Far ? project_far_end_on_plane(c.mesh, *h, k.d)
                                         : project_origin_on_plane(c.mesh, *h, k.d);
    EXPECT_EQ(moved, k.moved);
    if (k.moved) {
      EXPECT_NEAR(v.position.z, kHeight, 1e-12);
      // Along d.
      const Vec3 step = v.position - before;
      // A zero cross product means the step is parallel to d. The height check alone would also
      // accept a plain vertical drop in the inclined row.
      EXPECT_NEAR(Vec3::cross(step, k.d).length(), 0.0, 1e-12);
    } else {
      expect_near(v.position, before, 0.0);
    }
  }
}

// ---------------------------------------------------------------------------------------
// Seam points

// The mantle half-edge from a to b.
DequeHalfedge* mantle_edge(CylinderMesh& c, const DequeVertex& a, const DequeVertex& b) {
  for (DequeHalfedge& h : c.mesh.m_halfedges) {
    if (h.origin == &a && h.target_vertex() == &b && h.face->surface_type == Cylinder) return &h;
  }
  return nullptr;
}

DequeVertex& bottom_vertex(CylinderMesh& c, int k) {
  return c.mesh.m_vertices[static_cast<std::size_t>((k + kSegments) % kSegments)];
}

TEST(SeamPoints, PointBetweenARimEdgeAndAGenerator) {
  const double a3 = 6.283185307179586 * 3 / kSegments;
  const Vec3 radial(std::cos(a3), std::sin(a3), 0);
  struct Case {
    std::string name;
    Vec3 X;
    Vec3 expected;
  };
  // The first point sits 0.2 above the corner and drops along the axis onto the cap; the second is
  // 0.001 outside the mantle and has to satisfy both surfaces at once. The third is turned 0.05
  // radians past index 3, away from index 4, so it lies outside the rim edge and comes back
  // unchanged.
  const std::vector<Case> cases = {
      {"above the corner: the line along the axis meets the cap",
       CylinderMesh::ring_point(3, kHeight + 0.2), CylinderMesh::ring_point(3, kHeight)},
      {"off the mantle: the projection converges onto the corner",
       CylinderMesh::ring_point(3, kHeight) + radial * 0.001, CylinderMesh::ring_point(3, kHeight)},
      {"beyond the rim edge's end: the given point",
       CylinderMesh::ring_point(3, kHeight - 1.0, -0.05),
       CylinderMesh::ring_point(3, kHeight - 1.0, -0.05)},
  };
  for (const Case& k : cases) {
    SCOPED_TRACE(k.name);
    CylinderMesh c;
    // The rim edge ends at top vertex 3, where the generator begins, so the corner shared by both
    // is the expected seam point.
    const DequeHalfedge* rim = mantle_edge(c, top_vertex(c, 4), top_vertex(c, 3));
    const DequeHalfedge* generator = mantle_edge(c, top_vertex(c, 3), bottom_vertex(c, 3));
    ASSERT_NE(rim, nullptr);
    ASSERT_NE(generator, nullptr);
    EXPECT_EQ(rim->twin->face->surface, 1);
    expect_near(seam_point_between(*rim, *generator, k.X, c.mesh), k.expected, 1e-9);
  }
  // Projected onto the mantle first: a point inside the cylinder ends on the corner too.
  CylinderMesh c;
  const DequeHalfedge* rim = mantle_edge(c, top_vertex(c, 4), top_vertex(c, 3));
  const DequeHalfedge* generator = mantle_edge(c, top_vertex(c, 3), bottom_vertex(c, 3));
  // Starts 0.3 inside the mantle, much farther off than the 0.001 used in the table above.
  expect_near(seam_point_from_projection(*rim, *generator,
                                         CylinderMesh::ring_point(3, kHeight) - radial * 0.3, c.mesh),
              CylinderMesh::ring_point(3, kHeight), 1e-9);
  // The edge covers the angles from index 4 down to index 3. A turn of -0.05 at index 3 leaves
  // that range, +0.05 goes back into it, and the end point itself counts as inside.
  EXPECT_TRUE(point_outside_edge_span(CylinderMesh::ring_point(3, kHeight, -0.05), *rim));
  EXPECT_FALSE(point_outside_edge_span(CylinderMesh::ring_point(3, kHeight, 0.05), *rim));
  EXPECT_FALSE(point_outside_edge_span(CylinderMesh::ring_point(3, kHeight), *rim));
}

TEST(SeamPoints, ProjectionOntoTheSeamOfOneEdge) {
  const double a4 = 6.283185307179586 * 4 / kSegments;
  const Vec3 radial4(std::cos(a4), std::sin(a4), 0);
  const Vec3 tangent4 = Vec3::cross(kZ, radial4);
  // From 0.06 outside the foot of a generator, the line inclined 0.6 inwards and 0.8 along
  // the rim meets the mantle about 0.101 away.
  const Vec3 outside = CylinderMesh::ring_point(4, 0.0) + radial4 * 0.06;
  // Unit direction, so the line parameter is a distance. With t along it, (5.06 - 0.6t)^2 +
  // (0.8t)^2 = 25 has its smaller root at t of about 0.101.
  const Vec3 inclined = radial4 * -0.6 + tangent4 * 0.8;
  enum class Setup { None, OpposedNeighbour };
  struct Case {
    std::string name;
    Setup setup;
    bool generator;  // e is the generator at ring index 4, else the top rim edge 3 -> 2
    // The value -1 matches no surface of the mesh, so the direction is treated as foreign rather
    // than as belonging to a face beside the edge.
    int s_index;     // index of the record giving the direction (2: the mantle's own)
    Vec3 X;
    Vec3 direction;
    bool found;
    Vec3 expected;
  };
  const Vec3 above = CylinderMesh::ring_point(3, kHeight + 0.3);
  // The last two rows use the same point and direction and differ only in the surface across the
  // generator. A hit about 0.101 away is accepted when both sides share the mantle record and
  // refused when the other side's axis is reversed.
  const std::vector<Case> cases = {
      {"point on every surface stays", Setup::None, false, 2, CylinderMesh::ring_point(3, kHeight), kZ,
       true, CylinderMesh::ring_point(3, kHeight)},
      {"point above the rim drops onto the cap", Setup::None, false, 2, above, kZ, true,
       CylinderMesh::ring_point(3, kHeight)},
      {"line parallel to the cap above it finds nothing", Setup::None, false, 2, above, kX, false,
       Vec3()},
      {"same-axis neighbours accept a far point", Setup::None, true, -1, outside, inclined, true,
       Vec3()},
      {"opposed coaxial neighbours reject a far point", Setup::OpposedNeighbour, true, -1, outside,
       inclined, false, Vec3()},
  };
  for (const Case& k : cases) {
    SCOPED_TRACE(k.name);
    CylinderMesh c;
    DequeHalfedge* e = k.generator ? mantle_edge(c, bottom_vertex(c, 4), top_vertex(c, 4))
                                   : mantle_edge(c, top_vertex(c, 3), top_vertex(c, 2));
    ASSERT_NE(e, nullptr);
    if (k.setup == Setup::OpposedNeighbour) {
      BrepSurfaceData bore = c.mantle();
      const int index = c.mesh.add_surface_copy(bore);
      // Only the axis is reversed, so the new surface has the same axis line and radius as the
      // mantle. Assigning it to the face across the generator leaves the face of e itself on
      // surface 2.
      c.mesh.m_surfaces[static_cast<std::size_t>(index)].axis = kZ * -1.0;
      e->twin->face->surface = index;
    }
    // A plane record serves merely as a carrier for the direction; its position at the origin has
    // no bearing on the expected points.
    AnalyticalSurfaceData direction = plane_record(Vec3(), k.direction.normalized());
    direction.index = k.s_index;
    const std::optional<Vec3> p = project_onto_seam(*e, k.X, direction, c.mesh);
    ASSERT_EQ(p.has_value(), k.found);
    if (!k.found) continue;
    // The generator row has no exact expected point in the table. It is checked by lying on the
    // mantle at a distance between 0.1 and 0.11 from X, which brackets the computed 0.101.
    if (k.generator) {
      EXPECT_NEAR(distance_to_surface(*p, c.mantle()), 0.0, 1e-9);
      EXPECT_GT((*p - k.X).length(), 0.1);
      EXPECT_LT((*p - k.X).length(), 0.11);
    } else {
      expect_near(*p, k.expected, 1e-9);
    }
  }
}

TEST(SeamPoints, SeamPointAlongAnEdgeStartsFromTheSlideTarget) {
  CylinderMesh c;
  const DequeHalfedge* rim = mantle_edge(c, top_vertex(c, 3), top_vertex(c, 2));
  ASSERT_NE(rim, nullptr);
  // The generator line through the chord's middle at the foot: the slide target is the
  // chord's middle at the top, on the cap already.
  const Vec3 middle = (CylinderMesh::ring_point(3, 0.0) + CylinderMesh::ring_point(2, 0.0)) * 0.5;
  const std::optional<Vec3> p = seam_point_along_edge(*rim, middle, c.mantle(), c.mesh);
  ASSERT_TRUE(p.has_value());
  expect_near(*p, Vec3(middle.x, middle.y, kHeight), 1e-9);
  // A slide along the axis has no target.
  const AnalyticalSurfaceData sideways = cylinder_record(Vec3(), rim->direction(), 5.0);
  EXPECT_FALSE(seam_point_along_edge(*rim, middle, sideways, c.mesh).has_value());
}

}  // namespace
