/*
 * Checks how a deque mesh is prepared before it is combined with others, and the strip-capped
 * cylinder body that some of these checks rely on. A table drives the first part: each row fills
 * an empty mesh, runs either the whole preparation or the cylinder step alone, compares the
 * returned code and then inspects the same mesh. Rows share nothing but the builder functions, so
 * their order does not matter. The two plain tests first establish that the strip-capped body is
 * closed and has small corners, then compare it with a fan-capped one at a large segment count.
 */
#include <gtest/gtest.h>

#include <functional>
#include <map>
#include <set>
#include <utility>
#include <string>

#include "KestGeometry/src/DequeMesh/Building/CombinationPreparation.h"
#include "KestGeometry/src/DequeMesh/DequeMesh.h"
#include "KestGeometry/tests/support/CollapseFixtures.h"
#include "KestGeometry/tests/support/HalfedgeFixtures.h"
#include "KestGeometry/tests/support/MeshChecks.h"
#include "KestGeometry/tests/support/StripCappedCylinder.h"
#include "KestGeometry/tests/support/TestMeshes.h"

namespace {

using namespace KestGeometry;
using namespace KestGeometryTest;

// One table row. `build` and `run` may change the mesh, while `check` gets it as const and can
// only look at the outcome.
struct PreparationCase {
  std::string name;
  std::function<void(DequeMesh&)> build;
  std::function<int(DequeMesh&)> run;
  int expected;
  std::function<void(const DequeMesh&)> check;
};

class CombinationPreparation : public ::testing::TestWithParam<PreparationCase> {};

// The result is compared with EXPECT, so `check` still runs after a wrong code and reports the
// state of the mesh as well.
TEST_P(CombinationPreparation, ResultAndMesh) {
  const PreparationCase& c = GetParam();
  DequeMesh mesh;
  c.build(mesh);
  EXPECT_EQ(c.run(mesh), c.expected);
  c.check(mesh);
}

// Both steps are defined above the table on purpose: objects of one source file are initialised in
// order, and the rows copy these functions while the table is being built.
const std::function<int(DequeMesh&)> kWhole = [](DequeMesh& m) {
  return prepare_for_combination(m);
};
const std::function<int(DequeMesh&)> kCylinders = [](DequeMesh& m) {
  return prepare_cylinder_surfaces(m);
};

void polygon_cube(DequeMesh& mesh) {
  build_deque_mesh(make_cube(1.0, FaceStyle::Polygons), mesh, {0, 0, 2, true});
}

// Cylinder with quadrilateral mantle faces on surface 2.
void polygon_cylinder(DequeMesh& mesh) {
  build_deque_mesh(make_cylinder(1.0, 2.0, 8, FaceStyle::Polygons), mesh, {0, 0, 2, true});
}

const PreparationCase kCases[] = {
    {"ClosedCubeIsConsolidatedWhole", polygon_cube, kWhole, 0,
     [](const DequeMesh& m) {
       EXPECT_EQ(m.m_faces.size(), 6u);
       // Six quadrilaterals with four half-edges each give 24; the eight corners are shared
       // between them.
       EXPECT_EQ(m.m_halfedges.size(), 24u);
       EXPECT_EQ(m.m_vertices.size(), 8u);
       EXPECT_EQ(describe(check_deque_mesh(m)), "");
     }},
    // Only a deleted vertex: done before the two-edge pass and the consolidation, which
    // would have dropped it.
    {"OnlyDeletedVerticesSkipConsolidation",
     [](DequeMesh& m) {
       polygon_cube(m);
       // The cube's vertices take the indices 0 to 7, so the added one sits at index 8, the number
       // then entered as deleted.
       m.m_vertices.emplace_back(Vec3(5, 5, 5), 8);
       m.m_deleted_vertices.insert(8);
     },
     kWhole, 0,
     [](const DequeMesh& m) {
       EXPECT_EQ(m.m_vertices.size(), 9u);
       EXPECT_EQ(m.m_deleted_vertices.count(8), 1u);
     }},
    {"OrphanFaceIsDropped",
     [](DequeMesh& m) {
       polygon_cube(m);
       // Faces 0 to 5 belong to the cube. Face 6 names surface 0 but gets no half-edge, which is
       // what makes it an orphan.
       DequeFace& f = m.m_faces.emplace_back();
       f.id = 6;
       f.surface = 0;
       f.surface_type = m.m_faces[0].surface_type;
     },
     kWhole, 0,
     [](const DequeMesh& m) {
       EXPECT_EQ(m.m_faces.size(), 6u);
       EXPECT_TRUE(m.m_deleted_faces.empty());
       EXPECT_EQ(describe(check_deque_mesh(m)), "");
     }},
    // The lens face between two triangles goes; the triangles' edges become twins.
    {"TwoEdgeFaceGoesAndItsTwinsJoin", [](DequeMesh& m) { make_lens_tetrahedron(m); }, kWhole, 0,
     [](const DequeMesh& m) {
       EXPECT_EQ(m.m_faces.size(), 4u);
       // Four triangles with three half-edges each; a surviving lens face would add two more.
       EXPECT_EQ(m.m_halfedges.size(), 12u);
       for (const DequeHalfedge& h : m.m_halfedges) {
         // ASSERT rather than EXPECT, because the next two lines go through the twin.
         ASSERT_NE(h.twin, nullptr);
         EXPECT_EQ(h.twin->twin, &h);
         EXPECT_EQ(h.twin->origin, h.next->origin);
       }
     }},
    {"ListedCylinderIsFreeFormWithoutFrame",
     [](DequeMesh& m) {
       polygon_cylinder(m);
       m.m_demoted_cylinders.insert(2);
     },
     kCylinders, 0,
     [](const DequeMesh& m) {
       EXPECT_EQ(m.m_surfaces[2].type, Freeform);
       EXPECT_EQ(m.m_surface_frames.count(2), 0u);
       // The kind is stored on the surface and again on each of its faces, so a change of the
       // surface alone would not be enough.
       for (const int id : m.m_surfaces[2].faces) {
         EXPECT_EQ(m.m_faces[static_cast<std::size_t>(id)].surface_type, Freeform);
       }
     }},
    {"CylinderKeepsItsKindAndGetsAFrame", polygon_cylinder, kCylinders, 0,
     [](const DequeMesh& m) {
       EXPECT_EQ(m.m_surfaces[2].type, Cylinder);
       EXPECT_EQ(m.m_surface_frames.count(2), 1u);
       EXPECT_TRUE(m.m_demoted_cylinders.empty());
     }},
};

// The row's name becomes part of the test's name, so it has to be unique and made of letters and
// digits.
INSTANTIATE_TEST_SUITE_P(Cases, CombinationPreparation, ::testing::ValuesIn(kCases),
                         [](const auto& info) { return info.param.name; });

// Strip caps: the same points and triangle count as the fan-capped cylinder, a closed body
// with outward triangles, and no corner with more than six edges.
TEST(StripCappedCylinder, ClosedOutwardAndSmallCorners) {
  // Covers the smallest caps, a single triangle and a single quadrilateral, then odd and even
  // counts and one large ring.
  for (const int segments : {3, 4, 5, 12, 1001}) {
    SCOPED_TRACE(segments);
    const TestSolid fans = make_cylinder(1.0, 2.0, segments);
    const TestSolid strips = make_strip_capped_cylinder(1.0, 2.0, segments);
    EXPECT_EQ(strips.triangle_count(), fans.triangle_count());
    ASSERT_EQ(strips.points.size(), fans.points.size());
    // Counts each edge by direction. In a closed, consistently turned body a-b occurs once and b-a
    // occurs once; a gap lacks the reverse, and a flipped triangle repeats a direction.
    std::map<std::pair<int, int>, int> directed;
    std::map<int, std::set<int>> neighbours;
    for (const TestFace& f : strips.faces) {
      ASSERT_EQ(f.loop.size(), 3u);
      for (std::size_t i = 0; i < 3; ++i) {
        const int a = f.loop[i], b = f.loop[(i + 1) % 3];
        ++directed[{a, b}];
        neighbours[a].insert(b);
        neighbours[b].insert(a);
      }
      const Vec3 n = newell_normal(strips.points, f.loop);
      if (f.surface == 0) EXPECT_LT(n.z, -0.999);
      if (f.surface == 1) EXPECT_GT(n.z, 0.999);
    }
    for (const auto& [edge, count] : directed) {
      EXPECT_EQ(count, 1) << edge.first << "-" << edge.second;
      EXPECT_EQ(directed.count({edge.second, edge.first}), 1u) << edge.first << "-" << edge.second;
    }
    // On a closed triangle surface the number of distinct neighbours of a corner equals the number
    // of edges meeting there.
    for (const auto& [v, around] : neighbours) EXPECT_LE(around.size(), 6u) << v;
  }
}

// A fan cap of more segments than a ring walk may take has a corner the consolidation refuses;
// the strip-capped cylinder of the same size is prepared whole.
TEST(StripCappedCylinder, PreparedWholeWhereTheFanCornerIsRefused) {
  // Both bodies have 10010 segments and differ only in their caps. At radius 2 a facet is about 2
  // * 3.1416 * 2 / 10010 = 0.00126 long, twice what radius 1 would give.
  struct Case {
    const char* name;
    TestSolid body;
    int expected;
  };
  // Radius 2: the facets stay longer than the short-edge limit.
  const Case cases[] = {{"fans", make_cylinder(2.0, 2.0, 10010), -1},
                        {"strips", make_strip_capped_cylinder(2.0, 2.0, 10010), 0}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    DequeMesh mesh;
    build_deque_mesh(c.body, mesh, {0, 0, 2, true});
    EXPECT_EQ(prepare_for_combination(mesh), c.expected);
    // After a refusal only the code is checked; nothing is expected of the mesh that was left
    // behind.
    if (c.expected == 0) {
      EXPECT_EQ(mesh.m_faces.size(), c.body.faces.size());
      EXPECT_EQ(describe(check_deque_mesh(mesh)), "");
    }
  }
}

}  // namespace
