// Planar overfolding repair of a face and the doctor's compact-face passes.

#include <gtest/gtest.h>

#include <cctype>
#include <cmath>
#include <string>
#include <vector>

#include "KestGeometry/src/DequeMesh/DequeMesh.h"
#include "KestGeometry/src/Repairing/MeshDoctor.h"
#include "KestGeometry/src/Repairing/PlanarOverfolding.h"
#include "KestGeometry/tests/support/KernelFixtures.h"
#include "KestGeometry/tests/support/TestMeshes.h"

namespace {

using namespace KestGeometry;
using namespace KestGeometryTest;
using KestMath::Vec2d;

// GoogleTest accepts only letters, digits and underscores in parameterized test names, so
// "triangle untouched" becomes "triangle_untouched". Case names must still differ after this
// replacement, because duplicate names are rejected.
std::string test_name(std::string n) {
  for (char& ch : n) {
    // The cast matters because std::isalnum is undefined for negative values, which a plain char
    // can hold.
    if (!std::isalnum(static_cast<unsigned char>(ch))) ch = '_';
  }
  return n;
}

// Prism of height 1 over `outline` (counter-clockwise): bottom ring i, top ring n + i. Face 0
// is the top (plane z = 1), face 1 the bottom, then one wall per outline edge, each on its
// own plane.
TestSolid make_prism(const std::vector<Vec2d>& outline) {
  TestSolid body;
  const int n = static_cast<int>(outline.size());
  for (const Vec2d& p : outline) body.points.emplace_back(p.x, p.y, 0.0);
  for (const Vec2d& p : outline) body.points.emplace_back(p.x, p.y, 1.0);
  std::vector<int> top;
  std::vector<int> bottom;
  for (int i = 0; i < n; ++i) {
    top.push_back(n + i);
    // The bottom ring runs backwards so that the face looks down: for n = 3 the top is 3, 4, 5 and
    // the bottom 2, 1, 0.
    bottom.push_back(n - 1 - i);
  }
  body.faces.push_back({top, 0});
  body.faces.push_back({bottom, 1});
  body.surfaces.push_back(plane_through(Vec3(0, 0, 1), Vec3(0, 0, 1)));
  body.surfaces.push_back(plane_through(Vec3(0, 0, 0), Vec3(0, 0, -1)));
  for (int i = 0; i < n; ++i) {
    const int j = (i + 1) % n;
    // The wall runs i to j along the bottom and n + j to n + i along the top, opposite to the way
    // the bottom and top faces run there, so that the half-edges pair up as twins.
    const std::vector<int> wall{i, j, n + j, n + i};
    body.faces.push_back({wall, 2 + i});
    body.surfaces.push_back(plane_through(body.points[static_cast<std::size_t>(i)],
                                          newell_normal(body.points, wall)));
  }
  number_surfaces(body);
  return body;
}

// Scans all half-edges and keeps the last match, or nullptr if there is none. The result is
// unambiguous only if the face passes through the vertex once. Half-edges without a face are
// skipped.
DequeHalfedge* leaving(DequeMesh& mesh, int face, int vertex) {
  DequeHalfedge* found = nullptr;
  for (DequeHalfedge& h : mesh.m_halfedges) {
    if (h.face != nullptr && h.face->id == face && h.origin->id == vertex) found = &h;
  }
  return found;
}

// Finds a vertex by position, so it has to be called before the repair moves anything; the id it
// returns then serves as an index into m_vertices. Gives -1 if no vertex lies within 1e-12.
int vertex_at(const DequeMesh& mesh, const Vec3& p) {
  for (const DequeVertex& v : mesh.m_vertices) {
    if ((v.position - p).length() < 1e-12) return v.id;
  }
  return -1;
}

// ---------------------------------------------------------------------------------------
// Outer-loop corners

struct OuterCase {
  std::string name;
  std::vector<Vec2d> outline;
  Vec2d corner;       // the corner watched (top ring)
  // Takes precedence over `gone`: when this is set, the test checks only the new position and does
  // not look at a collapsed vertex.
  bool moves;         // moved across the left side x = 0, 0.0099999999 past it along its ray
  Vec2d gone;         // a top vertex collapsed away, or (99, 99) for none
  bool delete_face;   // the top face is marked deleted first
};

class OuterCorners : public ::testing::TestWithParam<OuterCase> {};

// Everything the expectations rest on (ids, corner frame, old positions) is read before the repair
// runs. Afterwards one of three outcomes is checked: the corner moved, a vertex was collapsed
// away, or every vertex stayed where it was.
TEST_P(OuterCorners, Cases) {
  const OuterCase& c = GetParam();
  DequeMesh mesh;
  build_deque_mesh(make_prism(c.outline), mesh);
  if (c.delete_face) mesh.m_deleted_faces.insert(0);
  const int corner = vertex_at(mesh, Vec3(c.corner.x, c.corner.y, 1));
  ASSERT_GE(corner, 0);
  const int gone = vertex_at(mesh, Vec3(c.gone.x, c.gone.y, 1));
  DequeHalfedge* p = leaving(mesh, 0, corner);
  ASSERT_NE(p, nullptr);
  // The frame depends on the corner as it stands, so it is taken before the repair; the expected
  // position is measured along this old y axis.
  const CornerFrame frame = corner_frame(*p, mesh.m_faces[0].normal);
  const Vec3 before = mesh.m_vertices[static_cast<std::size_t>(corner)].position;
  std::vector<Vec3> positions;
  for (const DequeVertex& v : mesh.m_vertices) positions.push_back(v.position);

  // The deleted face and the untouched outlines must report kOverfoldDone as well, so the result
  // alone does not tell whether anything moved.
  EXPECT_EQ(remove_face_overfoldings(mesh, mesh.m_faces[0]), kOverfoldDone);

  const Vec3 after = mesh.m_vertices[static_cast<std::size_t>(corner)].position;
  if (c.moves) {
    // Along the ray to the side x = 0, then 0.0099999999 beyond it.
    const double d = -before.x / frame.y_axis.x;
    // d solves before.x + d * y_axis.x = 0. For the poked corner at x = -0.2, d * y_axis.x is 0.2,
    // so the corner ends at x = 0.0099999999 * y_axis.x.
    const Vec3 expected = before + frame.y_axis * (d + 0.0099999999);
    EXPECT_NEAR(after.x, expected.x, 1e-12);
    EXPECT_NEAR(after.y, expected.y, 1e-12);
    EXPECT_NEAR(after.z, 1.0, 1e-12);
    // The formula alone would also be met by a ray pointing towards negative x, which would leave
    // the corner outside; this pins the side it lands on.
    EXPECT_GT(after.x, 0.0);
  } else if (gone >= 0) {
    EXPECT_TRUE(mesh.is_vertex_id_deleted(gone));
  } else {
    // Covers both rings, not just the watched corner, so a repair that shifted a neighbour would
    // show up too.
    for (std::size_t i = 0; i < positions.size(); ++i) {
      EXPECT_EQ(mesh.m_vertices[i].position, positions[i]) << "vertex " << i;
    }
  }
  // The deleted-face case only enters face 0 in m_deleted_faces and leaves its half-edges in
  // place, so the mesh is not validated there.
  if (!c.delete_face) {
    EXPECT_EQ(mesh.validate(), 0);
  }
}

// Far from all the outlines, so vertex_at answers -1 and the test takes the branch for unchanged
// positions.
const Vec2d kNone(99, 99);
// A notch whose reflex corner has been pushed out past the left side of the face.
const std::vector<Vec2d> kPoked{{0, 0}, {3, 0}, {3, 1}, {-0.2, -0.1}, {1, 3}, {0, 3}};

// In the collapse case the extra vertex lies 0.0009 from the poked corner on the way to (1, 3):
// that edge is (1.2, 3.1), about 3.324 long, which gives the direction (0.361, 0.933). The outline
// keeps its shape and gains only a very short edge.
INSTANTIATE_TEST_SUITE_P(
    Cases, OuterCorners,
    ::testing::Values(
        OuterCase{"triangle untouched", {{0, 0}, {2, 0}, {0, 2}}, {2, 0}, false, kNone, false},
        OuterCase{"deleted face untouched", kPoked, {-0.2, -0.1}, false, kNone, true},
        // The notch corner (1, 1) is reflex; its ray leaves the face (no crossing).
        OuterCase{"reflex corner of a plain notch untouched",
                  {{0, 0}, {3, 0}, {3, 1}, {1, 1}, {1, 3}, {0, 3}}, {1, 1}, false, kNone, false},
        OuterCase{"convex corners untouched", {{0, 0}, {3, 0}, {3, 3}, {0, 3}}, {3, 3}, false,
                  kNone, false},
        OuterCase{"poked reflex corner moved past the crossed side", kPoked, {-0.2, -0.1}, true,
                  kNone, false},
        OuterCase{"short edge at a poked corner collapsed",
                  {{0, 0}, {3, 0}, {3, 1}, {-0.2, -0.1}, {-0.2 + 0.0009 * 0.361, -0.1 + 0.0009 * 0.933},
                   {1, 3}, {0, 3}},
                  {-0.2, -0.1}, false, {-0.2 + 0.0009 * 0.361, -0.1 + 0.0009 * 0.933}, false}),
    [](const auto& info) { return test_name(info.param.name); });

// ---------------------------------------------------------------------------------------
// Hole corners

struct HoleCase {
  std::string name;
  double x;    // of the hole corner (x, 2); the plate's left side is x = 0
  bool moves;  // moved across the left side
};

class HoleCorners : public ::testing::TestWithParam<HoleCase> {};

// The same crossing of x = 0 as for outer corners, but the corner belongs to a triangular hole in
// the plate, so the repair has to test hole corners against the outer loop.
TEST_P(HoleCorners, Cases) {
  const HoleCase& c = GetParam();
  DequeMesh mesh;
  build_loop_mesh(make_holed_plate({{1, 1}, {3, 1}, {c.x, 2}}), mesh);
  const int corner = vertex_at(mesh, Vec3(c.x, 2, 1));
  ASSERT_GE(corner, 0);
  DequeHalfedge* p = leaving(mesh, 0, corner);
  ASSERT_NE(p, nullptr);
  // Makes sure that the watched corner really is on the hole; otherwise the case would only repeat
  // the outer-loop test.
  ASSERT_TRUE(p->is_on_inner_loop());
  const CornerFrame frame = corner_frame(*p, mesh.m_faces[0].normal);
  const Vec3 before = mesh.m_vertices[static_cast<std::size_t>(corner)].position;

  EXPECT_EQ(remove_face_overfoldings(mesh, mesh.m_faces[0]), kOverfoldDone);

  const Vec3 after = mesh.m_vertices[static_cast<std::size_t>(corner)].position;
  if (c.moves) {
    // With x = -0.05, d * y_axis.x is 0.05, which brings the corner onto the side before the extra
    // 0.0099999999 is added.
    const double d = -before.x / frame.y_axis.x;
    const Vec3 expected = before + frame.y_axis * (d + 0.0099999999);
    EXPECT_NEAR(after.x, expected.x, 1e-12);
    EXPECT_NEAR(after.y, expected.y, 1e-12);
    EXPECT_GT(after.x, 0.0);
  } else {
    EXPECT_EQ(after, before);
  }
  EXPECT_EQ(mesh.validate(), 0);
}

INSTANTIATE_TEST_SUITE_P(Cases, HoleCorners,
                         ::testing::Values(HoleCase{"hole corner inside stays", 0.05, false},
                                           HoleCase{"hole corner outside moved across", -0.05,
                                                    true}),
                         [](const auto& info) { return test_name(info.param.name); });

// ---------------------------------------------------------------------------------------
// The doctor's passes

TEST(PlanarOverfoldingPass, FacesWithTwoHolesAreSkipped) {
  for (const bool second_hole : {false, true}) {
    SCOPED_TRACE(second_hole ? "two inner loops" : "one inner loop");
    DequeMesh mesh;
    build_loop_mesh(make_holed_plate({{1, 1}, {3, 1}, {-0.05, 2}}), mesh);
    // Listing the same loop twice raises the count to two without changing the geometry, so any
    // difference between the two runs comes from the number of inner loops.
    if (second_hole) mesh.m_faces[0].inner_loops.push_back(mesh.m_faces[0].inner_loops[0]);
    MeshDoctor doctor;
    doctor.set_mesh(&mesh);
    const int corner = vertex_at(mesh, Vec3(-0.05, 2, 1));

    // The pass returns 0 whether it repairs the face or skips it, so the corner's x has to tell
    // the two apart.
    EXPECT_EQ(doctor.remove_planar_overfoldings(), 0);

    const double x = mesh.m_vertices[static_cast<std::size_t>(corner)].position.x;
    if (second_hole) {
      EXPECT_EQ(x, -0.05);
    } else {
      EXPECT_GT(x, 0.0);
    }
  }
}

// A face that asks to be examined again forever ends the pass with -1 once it has asked as
// often as the mesh has half-edges.
TEST(PlanarOverfoldingPass, RepeatsAreBounded) {
  struct Case {
    std::vector<int> answers;  // then 1 forever
    int expected;
    int calls;
  };
  // A 1 asks for another round and any other answer listed here ends the loop and is returned
  // unchanged, including negative ones: {1, 1, 0} takes three calls and gives 0. The empty list
  // asks forever, so the limit of 12 calls ends it with kOverfoldFailed.
  const std::vector<Case> cases{{{0}, 0, 1},
                                {{1, 1, 0}, 0, 3},
                                {{1, -1}, -1, 2},
                                {{1, kOverfoldRegionBase - 7}, kOverfoldRegionBase - 7, 2},
                                {{}, kOverfoldFailed, 12}};
  for (const Case& c : cases) {
    int calls = 0;
    const int result = repeat_until_settled(
        [&] {
          // The post-increment both counts the call and picks its answer, so the first call reads
          // answers[0].
          const std::size_t i = static_cast<std::size_t>(calls++);
          return i < c.answers.size() ? c.answers[i] : kOverfoldFragmented;
        },
        12);
    EXPECT_EQ(result, c.expected);
    EXPECT_EQ(calls, c.calls);
  }
}

TEST(CompactFacePasses, FacesWhoseFirstHalfedgeWentAreRemoved) {
  DequeMesh mesh;
  build_deque_mesh(make_cube(1.0, FaceStyle::Polygons), mesh);
  MeshDoctor doctor;
  doctor.set_mesh(&mesh);
  mesh.m_deleted_halfedges.insert(mesh.m_faces[0].first->id);
  // Face 2 is already deleted (its surface still lists it): it is left alone.
  mesh.m_deleted_halfedges.insert(mesh.m_faces[2].first->id);
  mesh.m_deleted_faces.insert(2);
  // The surface indices are read before the pass, so the checks below do not depend on what it
  // leaves in the face records.
  const int surface0 = mesh.m_faces[0].surface;
  const int surface2 = mesh.m_faces[2].surface;

  doctor.remove_faces_with_deleted_edges();

  EXPECT_TRUE(mesh.is_face_id_deleted(0));
  EXPECT_EQ(mesh.m_surfaces[static_cast<std::size_t>(surface0)].faces.count(0), 0u);
  // Face 2 is still listed by its surface, which shows that the pass skipped it; removing it would
  // have taken it off the list, as happened with face 0.
  EXPECT_EQ(mesh.m_surfaces[static_cast<std::size_t>(surface2)].faces.count(2), 1u);
  for (int f : {1, 3, 4, 5}) EXPECT_FALSE(mesh.is_face_id_deleted(f)) << f;
}

TEST(CompactFacePasses, PlaneCylinderConnectionsOfAPlainCylinderNeedNothing) {
  DequeMesh mesh;
  build_deque_mesh(make_cylinder(5.0, 10.0, 32, FaceStyle::Polygons), mesh);
  MeshDoctor doctor;
  doctor.set_mesh(&mesh);
  // Added half-edges show in the size and removed ones in m_deleted_halfedges, so both are checked
  // to prove that the pass changed nothing.
  const std::size_t halfedges = mesh.m_halfedges.size();

  EXPECT_TRUE(doctor.correct_all_plane_cylinder_connections(true));

  EXPECT_EQ(mesh.m_halfedges.size(), halfedges);
  EXPECT_TRUE(mesh.m_deleted_halfedges.empty());
  EXPECT_EQ(mesh.validate(), 0);
}

}  // namespace
