// The shared builders must produce sound meshes, and the invariant checks must notice the
// faults they are meant to catch.

#include <gtest/gtest.h>

#include <functional>
#include <map>
#include <set>

#include "KestGeometry/tests/support/MeshChecks.h"
#include "KestGeometry/tests/support/TestMeshes.h"

namespace {

using namespace KestGeometry;
using namespace KestGeometryTest;

// A built body with the vertex and face counts its mesh must have.
struct Shape {
  const char* name;
  TestSolid body;
  std::size_t vertices;
  std::size_t faces;
};

// A cap with 12 corners splits into 10 triangles and each of the 12 mantle facets into 2, which
// gives 2 * 10 + 24 = 44 faces. In the Polygons style each cap and facet stays one face, so 14
// remain.
std::vector<Shape> shapes() {
  return {
      {"cube", make_cube(2.0), 8, 12},
      {"cube, sides", make_cube(2.0, FaceStyle::Polygons), 8, 6},
      {"box", make_box(Vec3(-1, -2, -3), Vec3(4, 5, 6)), 8, 12},
      {"tetrahedron", make_tetrahedron(), 4, 4},
      {"plate", make_plate(Vec3(1, 1, 0), 10, 5, 0.5), 8, 12},
      {"cylinder", make_cylinder(2.0, 5.0, 12), 24, 2 * 10 + 24},
      {"cylinder, facets", make_cylinder(2.0, 5.0, 12, FaceStyle::Polygons), 24, 2 + 12},
  };
}

TEST(TestSupport, BuiltPartMeshesAreClosedAndConsistent) {
  for (const Shape& shape : shapes()) {
    SCOPED_TRACE(shape.name);
    DequeMesh mesh;
    build_deque_mesh(shape.body, mesh);
    EXPECT_EQ(describe(check_deque_mesh(mesh)), "");
    EXPECT_EQ(mesh.m_vertices.size(), shape.vertices);
    EXPECT_EQ(mesh.m_faces.size(), shape.faces);
    // A closed surface of genus 0: V - E + F = 2.
    const long edges = static_cast<long>(mesh.m_halfedges.size()) / 2;
    // For the triangulated cylinder this is 24 - 66 + 44 = 2, with 44 * 3 / 2 = 66 edges. The
    // counts are cast to long because V - E is negative.
    EXPECT_EQ(
        static_cast<long>(mesh.m_vertices.size()) - edges + static_cast<long>(mesh.m_faces.size()),
        2);
    EXPECT_EQ(mesh.m_state, 0);
    EXPECT_TRUE(mesh.m_initialized);
    std::size_t outgoing = 0;
    // Each half-edge is filed under one origin vertex, so a missing or doubly filed id would
    // change the sum.
    for (const std::set<int>& ids : mesh.m_vertex_outgoing) outgoing += ids.size();
    EXPECT_EQ(outgoing, mesh.m_halfedges.size());
    for (const DequeFace& f : mesh.m_faces) {
      EXPECT_NEAR(f.normal.length(), 1.0, 1e-12);
    }
  }
}

TEST(TestSupport, CylinderMantleLiesOnOneCylinderSurface) {
  for (FaceStyle style : {FaceStyle::Triangles, FaceStyle::Polygons}) {
    DequeMesh mesh;
    build_deque_mesh(make_cylinder(2.0, 5.0, 8, style), mesh);
    ASSERT_EQ(mesh.m_surfaces.size(), 3u);
    // The two caps take surfaces 0 and 1, so the mantle comes third.
    const BrepSurfaceData& mantle = mesh.m_surfaces[2];
    EXPECT_EQ(mantle.type, Cylinder);
    EXPECT_EQ(mantle.radius, 2.0);
    int generators = 0;
    for (const DequeHalfedge& h : mesh.m_halfedges) {
      if (h.generator) {
        ++generators;
        EXPECT_EQ(h.face->surface_type, Cylinder);
      }
    }
    // 8 vertical edges times 2 half-edges, in both styles. The diagonals of the triangulated
    // facets must therefore not be marked as generators.
    EXPECT_EQ(generators, 16);  // each vertical edge seen from both neighbouring facets
    for (int f : mantle.faces) {
      const DequeFace& face = mesh.m_faces[static_cast<std::size_t>(f)];
      const Vec3 c = face.first->origin->position;
      // The cylinder stands on the z axis, so a corner's x and y give its radial direction. It is
      // 22.5 degrees from the facet's normal, so an outward normal gives about 2 * cos(22.5) =
      // 1.85 and an inward one the negative.
      EXPECT_GT(Vec3::dot(face.normal, Vec3(c.x, c.y, 0)), 0.0);  // outward
    }
  }
}

TEST(TestSupport, SolidBodyKeepsTrianglesAndSurfaces) {
  const TestSolid cube = make_cube(1.0, FaceStyle::Polygons);
  // Even from six polygon sides the body gets 12 triangles, while the surfaces stay one per side
  // with their position as id.
  const SolidBody body = to_solid_body(cube, 3, 5);
  EXPECT_EQ(body.id, 3);
  EXPECT_EQ(body.tag, 5);
  EXPECT_EQ(body.vertices.size(), 8u);
  EXPECT_EQ(body.triangles.size(), 12u);
  ASSERT_EQ(body.surfaces.size(), 6u);
  for (std::size_t j = 0; j < body.surfaces.size(); ++j) {
    EXPECT_EQ(body.surfaces[j].id, static_cast<int>(j));
    EXPECT_EQ(body.surfaces[j].type, Plane);
  }
}

TEST(TestSupport, SinglePartHoldsItsBodies) {
  const SinglePart part = to_single_part("pair", {make_cube(), make_tetrahedron()}, 4);
  EXPECT_EQ(part.name, "pair");
  EXPECT_EQ(part.tag, 4);
  ASSERT_EQ(part.bodies.size(), 2u);
  EXPECT_EQ(part.bodies[1].id, 1);
  EXPECT_EQ(part.bodies[1].triangles.size(), 4u);
}

TEST(TestSupport, AssemblyPlacesItsParts) {
  KestMath::Transformation up;
  // One element set away from the default is enough to notice a placement that loses its
  // transformation.
  up[11] = 2.0;
  // Placements name their part, and the parts are listed in another order than they are placed:
  // base resolves to index 1 and pin to 0. Both pins refer to the same part.
  const CAD_Assembly a =
      to_assembly("rig",
                  {to_single_part("pin", {make_cylinder(1.0, 2.0, 6)}),
                   to_single_part("base", {make_plate(Vec3(0, 0, 0), 4, 4, 1)})},
                  {{"base", {}, {}}, {"pin", up, Vec3(0, 0, 1)}, {"pin", {}, {}}});
  EXPECT_EQ(a.name, "rig");
  ASSERT_EQ(a.components.size(), 3u);
  EXPECT_EQ(a.components[0].part_index, 1);
  EXPECT_EQ(a.components[1].part_index, 0);
  EXPECT_EQ(a.components[1].transformation, up);
  EXPECT_EQ(a.components[1].aux_vector, Vec3(0, 0, 1));
  ASSERT_EQ(a.nodes.size(), 1u);
  EXPECT_EQ(a.nodes[0].name, "rig");
  EXPECT_EQ(a.nodes[0].children,
            (std::vector<std::pair<int, bool>>{{0, false}, {1, false}, {2, false}}));
}

TEST(TestSupport, CompactBodiesAppendWithTwinsAndPartners) {
  KestMesh mesh(80);
  EXPECT_EQ(append_compact_body(make_plate(Vec3(0, 0, 0), 2, 2, 1), mesh, 0, 0), 0);
  // The result is the index of the body's first face, 12 after the first plate's triangles. Its
  // surfaces likewise start at 6, after the first plate's six.
  EXPECT_EQ(append_compact_body(make_plate(Vec3(0, 0, 1), 2, 2, 1), mesh, 1, 1), 12);
  EXPECT_EQ(describe(check_compact_mesh(mesh)), "");
  EXPECT_EQ(mesh.m_surfaces.size(), 12u);
  EXPECT_EQ(mesh.m_faces[12].surface, 6);
  EXPECT_EQ(pair_coincident_faces(mesh), 2);  // the two triangles of the contact square
  // Checked again because pairing writes partner links, which must be mutual.
  EXPECT_EQ(describe(check_compact_mesh(mesh)), "");
}

// Each fault damages one thing in a fresh cube, and the report must contain the phrase for it.
TEST(TestSupport, PartMeshCheckNamesEachFault) {
  struct Fault {
    const char* name;
    std::function<void(DequeMesh&)> apply;
    const char* expected;
  };
  const Fault faults[] = {
      {"twin not mutual", [](DequeMesh& m) { m.m_halfedges[0].twin = &m.m_halfedges[5]; },
       "is not mutual"},
      {"missing twin", [](DequeMesh& m) { m.m_halfedges[0].twin = nullptr; }, "no twin"},
      {"next/prev", [](DequeMesh& m) { m.m_halfedges[0].next->prev = &m.m_halfedges[7]; },
       "next's prev"},
      {"deleted twin",
       [](DequeMesh& m) { m.m_deleted_halfedges.insert(m.m_halfedges[0].twin->id); }, "is deleted"},
      {"face pointer", [](DequeMesh& m) { m.m_halfedges[1].face = &m.m_faces[3]; },
       "names another face"},
      {"open loop", [](DequeMesh& m) { m.m_halfedges[2].next = nullptr; }, "next or prev missing"},
      {"surface list", [](DequeMesh& m) { m.m_surfaces[0].faces.clear(); }, "not listed"},
      {"surface type", [](DequeMesh& m) { m.m_faces[0].surface_type = Cylinder; }, "type differs"},
      {"foreign pointer",
       [](DequeMesh& m) {
         // Static because the mesh keeps the pointer after the lambda returns and the check
         // follows it later.
         static DequeVertex stranger(Vec3(), 0);
         m.m_halfedges[0].origin = &stranger;
       },
       "outside the mesh"},
      {"partners", [](DequeMesh& m) { m.m_vertices[0].partners.insert(1); }, "not mutual"},
      {"outgoing", [](DequeMesh& m) { m.m_vertices[0].halfedge = m.m_vertices[0].halfedge->next; },
       "starts elsewhere"},
  };
  for (const Fault& fault : faults) {
    SCOPED_TRACE(fault.name);
    DequeMesh mesh;
    build_deque_mesh(make_cube(), mesh);
    fault.apply(mesh);
    const std::string report = describe(check_deque_mesh(mesh));
    // Looks for a part of the text, since one broken link can trip several checks and add further
    // messages.
    EXPECT_NE(report.find(fault.expected), std::string::npos) << report;
  }
}

// The same scheme for the compact mesh, with its own links: partners, edge fans, inner loop flags
// and the related half-edge map.
TEST(TestSupport, CompactMeshCheckNamesEachFault) {
  struct Fault {
    const char* name;
    std::function<void(KestMesh&)> apply;
    const char* expected;
  };
  const Fault faults[] = {
      {"twin", [](KestMesh& m) { m.m_halfedges[0].twin = &m.m_halfedges[4]; }, "not mutual"},
      {"loop", [](KestMesh& m) { m.m_halfedges[3].next = &m.m_halfedges[3]; }, "not inverse"},
      {"partner", [](KestMesh& m) { m.m_faces[0].partner = 5; }, "not mutual"},
      {"fan", [](KestMesh& m) { m.m_halfedges[0].edge_fan = 0; }, "not a member"},
      {"inner loops", [](KestMesh& m) { m.m_faces[0].flag = 1; }, "flagged without"},
      {"foreign map entry",
       [](KestMesh& m) {
         // Static for the same reason as the vertex above. Its id 0 is a valid index, so only the
         // address shows that it is foreign.
         static kest_Halfedge stranger;
         stranger.id = 0;
         m.m_related_halfedges[0].push_back(&stranger);
       },
       "entry outside"},
  };
  for (const Fault& fault : faults) {
    SCOPED_TRACE(fault.name);
    // A new mesh for each fault keeps the damage of one row out of the next.
    KestMesh mesh(80);
    append_compact_body(make_cube(), mesh, 0, 0);
    fault.apply(mesh);
    const std::string report = describe(check_compact_mesh(mesh));
    EXPECT_NE(report.find(fault.expected), std::string::npos) << report;
  }
}

}  // namespace
