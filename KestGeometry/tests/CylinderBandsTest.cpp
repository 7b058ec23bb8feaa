// Regrouping the faces of cylinder surfaces into bands joined across generator edges.

#include <gtest/gtest.h>

#include <functional>
#include <map>
#include <set>
#include <string>
#include <vector>

#include "KestGeometry/src/DequeMesh/DequeMesh.h"
#include "KestGeometry/tests/support/CylinderBandFixtures.h"
#include "KestGeometry/tests/support/KernelFixtures.h"
#include "KestGeometry/tests/support/MeshChecks.h"
#include "KestGeometry/tests/support/SurfaceFixtures.h"
#include "KestGeometry/tests/support/TestMeshes.h"

namespace {

using namespace KestGeometry;
using namespace KestGeometryTest;

// Ring of quads of one gap between two flat rings: faces 0 .. n-1 on the mantle, then the
// bottom cap (n) and the top cap (n + 1).
void build_ring(DequeMesh& mesh, int segments, const BuildOptions& options = {}) {
  build_deque_mesh(make_ring_cylinder(1.0, flat_rings({0.0, 2.0}, segments), segments), mesh,
                   options);
}

// The generator half-edge of a ring quad on its left side (ring 1 down to ring 0) and on its
// right side (ring 0 up to ring 1).
DequeHalfedge& left_generator(DequeMesh& mesh, int quad) { return *loop_edge(mesh, quad, 3); }
DequeHalfedge& right_generator(DequeMesh& mesh, int quad) { return *loop_edge(mesh, quad, 1); }

void clear_edge_flags(DequeHalfedge& h) {
  h.generator = false;
  if (h.twin != nullptr) h.twin->generator = false;
}

TEST(CylinderBands, RingOfQuadsKeepsItsSurface) {
  for (const int segments : {3, 6}) {
    DequeMesh mesh;
    build_ring(mesh, segments);
    const std::size_t surfaces = mesh.m_surfaces.size();
    RecordingContext context;
    // The plane and an index that names no surface are passed over.
    EXPECT_EQ(mesh.regroup_cylinder_faces({kRingBottom, kRingMantle, 99}, &context), 0);
    EXPECT_EQ(mesh.m_surfaces.size(), surfaces);
    std::set<int> mantle;
    for (int i = 0; i < segments; ++i) mantle.insert(i);
    EXPECT_EQ(mesh.m_surfaces[kRingMantle].faces, mantle);
    EXPECT_TRUE(context.splits.empty());
    EXPECT_EQ(context.done, std::vector<int>{kRingMantle});
    EXPECT_TRUE(check_deque_mesh(mesh).empty()) << describe(check_deque_mesh(mesh));
  }
}

// Layouts of one ring of six quads (faces 0..5, caps 6 and 7) after an edit, and where the
// faces end.
TEST(CylinderBands, BandsAndMisfits) {
  struct Case {
    std::string name;
    std::function<void(DequeMesh&)> edit;
    // Per mantle face: the surface it ends on.
    std::vector<int> surfaces;
    std::set<int> free_form;  // surfaces that must be free-form
    std::vector<std::pair<int, int>> splits;
  };
  const Case cases[] = {
      {"misfits part the ring into two strips",
       [](DequeMesh& m) {
         // Faces 1 and 4 get four generators: both rims are flagged too.
         for (int f : {1, 4}) {
           loop_edge(m, f, 0)->generator = true;
           loop_edge(m, f, 2)->generator = true;
         }
       },
       // Misfits get 3 and 4 in ascending face order; the strip of face 2 gets the copy 5.
       {2, 3, 5, 5, 4, 2},
       {3, 4},
       {{5, 2}}},
      {"a partnered face is a band of its own",
       [](DequeMesh& m) { face(m, 2).partner = 6; },
       {2, 2, 3, 2, 2, 2},
       {},
       {{3, 2}}},
      {"partners on one surface do not part",
       [](DequeMesh& m) {
         face(m, 2).partner = 6;
         face(m, 3).partner = 6;
       },
       {2, 2, 3, 3, 2, 2},
       {},
       {{3, 2}}},
      {"partners on different surfaces part",
       [](DequeMesh& m) {
         face(m, 2).partner = 6;
         face(m, 3).partner = 7;
       },
       {2, 2, 3, 4, 2, 2},
       {},
       {{3, 2}, {4, 2}}},
      // Face 5 (four generators) cuts the ring open: the strip of faces 0 to 4 must grow
      // through face 2 after its generators were put right.
      {"three generators in a strip",
       [](DequeMesh& m) {
         loop_edge(m, 5, 0)->generator = true;
         loop_edge(m, 5, 2)->generator = true;
         loop_edge(m, 2, 0)->generator = true;
       },
       {2, 2, 2, 2, 2, 3},
       {3},
       {}},
      {"one generator opposite an axial edge in a strip",
       [](DequeMesh& m) {
         loop_edge(m, 5, 0)->generator = true;
         loop_edge(m, 5, 2)->generator = true;
         right_generator(m, 2).generator = false;
       },
       {2, 2, 2, 2, 2, 3},
       {3},
       {}},
      {"three generators in a quad",
       [](DequeMesh& m) {
         loop_edge(m, 2, 0)->generator = true;  // the bottom rim
         loop_edge(m, 2, 0)->twin->generator = true;
       },
       {2, 2, 2, 2, 2, 2},
       {},
       {}},
  };
  for (const Case& c : cases) {
    DequeMesh mesh;
    build_ring(mesh, 6);
    c.edit(mesh);
    RecordingContext context;
    EXPECT_EQ(mesh.regroup_cylinder_faces({kRingMantle}, &context), 0) << c.name;
    for (int i = 0; i < 6; ++i) {
      const int s = face(mesh, i).surface;
      EXPECT_EQ(s, c.surfaces[static_cast<std::size_t>(i)]) << c.name << " face " << i;
      if (s < 0 || s >= static_cast<int>(mesh.m_surfaces.size())) continue;
      const BrepSurfaceData& surface = mesh.m_surfaces[static_cast<std::size_t>(s)];
      EXPECT_EQ(surface.faces.count(i), 1u) << c.name << " face " << i;
      EXPECT_EQ(surface.type, c.free_form.count(s) ? Freeform : Cylinder) << c.name << " " << i;
      EXPECT_EQ(face(mesh, i).surface_type, surface.type) << c.name << " face " << i;
    }
    EXPECT_EQ(context.splits, c.splits) << c.name;
    EXPECT_EQ(context.done, std::vector<int>{kRingMantle}) << c.name;
    for (const auto& [copy, from] : c.splits) {
      EXPECT_TRUE(mesh.find_surface_frame(copy)) << c.name << " copy " << copy;
      EXPECT_EQ(mesh.m_surfaces[static_cast<std::size_t>(copy)].radius, 1.0) << c.name;
    }
    EXPECT_TRUE(check_deque_mesh(mesh).empty()) << c.name << describe(check_deque_mesh(mesh));
  }
}

TEST(CylinderBands, ThreeGeneratorsLoseTheLeastAxial) {
  DequeMesh mesh;
  build_ring(mesh, 6);
  DequeHalfedge& rim = *loop_edge(mesh, 2, 0);
  rim.generator = true;
  rim.twin->generator = true;
  ASSERT_EQ(mesh.regroup_cylinder_faces({kRingMantle}, nullptr), 0);
  EXPECT_FALSE(rim.generator);
  EXPECT_TRUE(rim.twin->generator);  // only the face's own half-edge loses the flag
  EXPECT_TRUE(left_generator(mesh, 2).generator);
  EXPECT_TRUE(right_generator(mesh, 2).generator);
  EXPECT_EQ(face(mesh, 2).generator_edge_count(), 2);
}

TEST(CylinderBands, LoneGeneratorOppositeAnAxialEdge) {
  // The edge between faces 2 and 3 lost its flags on both sides: both faces keep one
  // generator opposite an axial edge, which the axial-edge step flags again.
  DequeMesh mesh;
  build_ring(mesh, 6);
  clear_edge_flags(right_generator(mesh, 2));
  ASSERT_EQ(mesh.regroup_cylinder_faces({kRingMantle}, nullptr), 0);
  EXPECT_TRUE(right_generator(mesh, 2).generator);
  EXPECT_EQ(mesh.m_surfaces.size(), 3u);
  for (int i = 0; i < 6; ++i) EXPECT_EQ(face(mesh, i).surface, kRingMantle) << i;
}

TEST(CylinderBands, TriangleWithoutGeneratorsGoesFreeForm) {
  // Four segments; the last one is cut into two triangles, the first of which loses its
  // generator (the quad across keeps its side of the edge).
  const int n = 4;
  std::vector<std::vector<int>> mantle = ring_quads(1, n);
  mantle.pop_back();
  mantle.push_back({ring_vertex(0, 3, n), ring_vertex(0, 0, n), ring_vertex(1, 0, n)});
  mantle.push_back({ring_vertex(0, 3, n), ring_vertex(1, 0, n), ring_vertex(1, 3, n)});
  DequeMesh mesh;
  build_deque_mesh(make_ring_cylinder(1.0, flat_rings({0.0, 1.0}, n), n, mantle), mesh);
  DequeHalfedge* generator = find_edge(mesh, ring_vertex(0, 0, n), ring_vertex(1, 0, n));
  ASSERT_NE(generator, nullptr);
  ASSERT_EQ(generator->face->id, 3);
  generator->generator = false;

  ASSERT_EQ(mesh.regroup_cylinder_faces({kRingMantle}, nullptr), 0);
  const int own = face(mesh, 3).surface;
  ASSERT_EQ(own, 3);
  EXPECT_EQ(mesh.m_surfaces[3].type, Freeform);
  EXPECT_EQ(mesh.m_surfaces[3].faces, std::set<int>{3});
  EXPECT_EQ(face(mesh, 3).surface_type, Freeform);
  // The other triangle (one generator) and the quads stay in one band.
  EXPECT_EQ(mesh.m_surfaces[kRingMantle].faces, (std::set<int>{0, 1, 2, 4}));
  EXPECT_TRUE(check_deque_mesh(mesh).empty()) << describe(check_deque_mesh(mesh));
}

TEST(CylinderBands, ZeroLengthEdgeIsRemovedAndTheFaceStaysInItsBand) {
  const TestSolid body = make_ring_with_zero_length_edge();
  DequeMesh mesh;
  build_deque_mesh(body, mesh);
  ASSERT_TRUE(check_deque_mesh(mesh).empty()) << describe(check_deque_mesh(mesh));

  ASSERT_EQ(mesh.regroup_cylinder_faces({kRingMantle}, nullptr), 0);
  EXPECT_EQ(face(mesh, 0).loop_length(), 4);
  EXPECT_EQ(face(mesh, 0).generator_edge_count(), 2);
  EXPECT_EQ(mesh.m_surfaces[kRingMantle].faces, (std::set<int>{0, 1, 2, 3}));
  EXPECT_EQ(mesh.m_surfaces.size(), 3u);
  EXPECT_TRUE(check_deque_mesh(mesh).empty()) << describe(check_deque_mesh(mesh));
}

TEST(CylinderBands, RemovedEdgeEndLeavesItsPartnerGroup) {
  // Vertex 8, the far end of the zero-length edge, has a partner on a touching body.
  DequeMesh mesh;
  build_deque_mesh(make_ring_with_zero_length_edge(), mesh);
  const Vec3 at = vertex(mesh, 8).position;
  DequeVertex* partner = mesh.add_vertex(at.x, at.y, at.z);
  vertex(mesh, 8).partners = {partner->id};
  partner->partners = {8};

  ASSERT_EQ(mesh.regroup_cylinder_faces({kRingMantle}, nullptr), 0);
  EXPECT_TRUE(mesh.is_vertex_id_deleted(8));
  EXPECT_EQ(partner->partners.count(8), 0u);
  EXPECT_TRUE(check_deque_mesh(mesh).empty()) << describe(check_deque_mesh(mesh));
}

// A ring of four quads with a sliver face 4 of two half-edges between faces 0 and 1 along
// their common generator.
void build_ring_with_sliver(DequeMesh& mesh) {
  const int n = 4;
  std::vector<std::vector<int>> mantle = ring_quads(1, n);
  mantle.push_back({ring_vertex(1, 1, n), ring_vertex(0, 1, n)});
  LoopSolid body = to_loop_solid(make_ring_cylinder(1.0, flat_rings({0.0, 1.0}, n), n, mantle));
  body.twins = {{0, 1, 4, 0}, {1, 3, 4, 1}};
  build_loop_mesh(body, mesh);
}

TEST(CylinderBands, TwoEdgeFaceIsDropped) {
  // A sliver face of two half-edges between faces 0 and 1 along their common generator.
  DequeMesh mesh;
  build_ring_with_sliver(mesh);
  ASSERT_EQ(face(mesh, 4).loop_length(), 2);

  ASSERT_EQ(mesh.regroup_cylinder_faces({kRingMantle}, nullptr), 0);
  EXPECT_TRUE(mesh.is_face_id_deleted(4));
  EXPECT_EQ(right_generator(mesh, 0).twin, &left_generator(mesh, 1));
  EXPECT_EQ(mesh.m_surfaces[kRingMantle].faces, (std::set<int>{0, 1, 2, 3}));
  EXPECT_TRUE(check_deque_mesh(mesh).empty()) << describe(check_deque_mesh(mesh));
}

TEST(CylinderBands, TwoEdgeFaceThatCannotBeDroppedIsAMisfit) {
  // The sliver of the test above with a hole listed: it cannot be dropped, and must not be
  // left on the surface's index outside its face set.
  DequeMesh mesh;
  build_ring_with_sliver(mesh);
  face(mesh, 4).inner_loops.push_back(loop_edge(mesh, 2, 0));

  ASSERT_EQ(mesh.regroup_cylinder_faces({kRingMantle}, nullptr), 0);
  EXPECT_FALSE(mesh.is_face_id_deleted(4));
  EXPECT_EQ(face(mesh, 4).surface, 3);
  EXPECT_EQ(face(mesh, 4).surface_type, Freeform);
  EXPECT_EQ(mesh.m_surfaces[3].faces, std::set<int>{4});
  EXPECT_EQ(mesh.m_surfaces[kRingMantle].faces, (std::set<int>{0, 1, 2, 3}));
}

TEST(CylinderBands, FaceWhoseLoopDoesNotCloseIsAMisfit) {
  DequeMesh mesh;
  build_ring(mesh, 6);
  loop_edge(mesh, 2, 2)->next = nullptr;  // face 2's loop breaks off after its top rim
  ASSERT_EQ(mesh.regroup_cylinder_faces({kRingMantle}, nullptr), 0);
  EXPECT_EQ(face(mesh, 2).surface, 3);
  EXPECT_EQ(face(mesh, 2).surface_type, Freeform);
  EXPECT_EQ(mesh.m_surfaces[3].type, Freeform);
  EXPECT_EQ(mesh.m_surfaces[3].faces, std::set<int>{2});
  // The rest of the ring is one strip on the surface itself.
  EXPECT_EQ(mesh.m_surfaces[kRingMantle].faces, (std::set<int>{0, 1, 3, 4, 5}));
  EXPECT_EQ(mesh.m_surfaces.size(), 4u);
}

TEST(CylinderBands, FaceWithoutGeneratorsStopsThePass) {
  // Two rings of quads side by side: the first cylinder's face 1 has no generator left.
  DequeMesh mesh;
  const TestSolid ring = make_ring_cylinder(1.0, flat_rings({0.0, 1.0}, 4), 4);
  build_deque_mesh(joined(ring, ring.translated(Vec3(5, 0, 0))), mesh, {7, 0, 0, true});
  const int second = kRingMantle + 3;
  ASSERT_EQ(mesh.m_surfaces[static_cast<std::size_t>(second)].type, Cylinder);
  left_generator(mesh, 1).generator = false;
  right_generator(mesh, 1).generator = false;
  face(mesh, 0).part = 41;  // the first face of the surface names the result
  const std::set<int> second_faces = mesh.m_surfaces[static_cast<std::size_t>(second)].faces;
  RecordingContext context;

  EXPECT_EQ(mesh.regroup_cylinder_faces({kRingMantle, second}, &context), 42);
  EXPECT_EQ(mesh.m_demoted_cylinders, std::set<int>{kRingMantle});
  EXPECT_EQ(mesh.m_surfaces[static_cast<std::size_t>(second)].faces, second_faces);
  EXPECT_TRUE(context.done.empty());
  EXPECT_TRUE(context.splits.empty());
}

// A failure names the part of the surface's smallest face id; a result of 0 would read as
// success, and a face id outside the mesh names nothing.
TEST(CylinderBands, FailureCodes) {
  struct Case {
    std::string name;
    std::function<void(DequeMesh&)> edit;
    int expected;
  };
  const Case cases[] = {
      {"part id of the first face", [](DequeMesh& m) { face(m, 0).part = 41; }, 42},
      {"part id -1 still fails", [](DequeMesh& m) { face(m, 0).part = -1; }, -1},
      {"ids outside the mesh are passed over",
       [](DequeMesh& m) {
         face(m, 0).part = 41;
         m.m_surfaces[kRingMantle].faces.insert({-5, 99});
       },
       42},
      {"a deleted first face still names the result",
       [](DequeMesh& m) {
         face(m, 0).part = 6;
         m.remove_face(&face(m, 0));
         m.m_surfaces[kRingMantle].faces.insert(0);  // still listed
       },
       7},
      {"a deleted face without generators is passed over",
       [](DequeMesh& m) {
         m.remove_face(&face(m, 1));
         m.m_surfaces[kRingMantle].faces.insert(1);  // still listed
       },
       0},
  };
  for (const Case& c : cases) {
    DequeMesh mesh;
    build_ring(mesh, 4);
    // Face 1 keeps no generator of its own: a quad without generators.
    left_generator(mesh, 1).generator = false;
    right_generator(mesh, 1).generator = false;
    c.edit(mesh);
    EXPECT_EQ(mesh.regroup_cylinder_faces({kRingMantle}, nullptr), c.expected) << c.name;
    EXPECT_EQ(mesh.m_demoted_cylinders.count(kRingMantle), c.expected != 0 ? 1u : 0u) << c.name;
  }
}

// Two gaps of four segments (rings at 0, 1, 2). Face 0 lower segment 3, face 1 (A) lower
// segment 0, face 2 a hexagon over both gaps of segment 1 whose generators are its two left
// half-edges, face 3 upper segment 0 (above A), faces 4..6 misfits (every edge flagged) on
// lower segment 2 and upper segments 2 and 3.
TEST(CylinderBands, FurtherBandsDoNotTakeFacesBesideThem) {
  const int n = 4;
  auto v = [n](int ring, int i) { return ring_vertex(ring, i, n); };
  const std::vector<std::vector<int>> mantle = {
      {v(0, 3), v(0, 0), v(1, 0), v(1, 3)},
      {v(0, 0), v(0, 1), v(1, 1), v(1, 0)},
      {v(0, 1), v(0, 2), v(1, 2), v(2, 2), v(2, 1), v(1, 1)},
      {v(1, 0), v(1, 1), v(2, 1), v(2, 0)},
      {v(0, 2), v(0, 3), v(1, 3), v(1, 2)},
      {v(1, 2), v(1, 3), v(2, 3), v(2, 2)},
      {v(1, 3), v(1, 0), v(2, 0), v(2, 3)},
  };
  struct Case {
    std::string name;
    bool partnered;  // face 0 has a partner: a band of its own
    std::vector<int> surfaces;  // per mantle face
    std::vector<std::pair<int, int>> splits;
  };
  const Case cases[] = {
      // The first band grows through the hexagon into the face above A.
      {"first band", false, {2, 2, 2, 2, 3, 4, 5}, {}},
      // A further band stops before the face above A: that face lies beside the band
      // already, and becomes a band of its own.
      {"further band", true, {2, 6, 6, 7, 3, 4, 5}, {{6, 2}, {7, 2}}},
  };
  for (const Case& c : cases) {
    DequeMesh mesh;
    build_deque_mesh(make_ring_cylinder(1.0, flat_rings({0.0, 1.0, 2.0}, n), n, mantle), mesh);
    for (const auto& [from, to] : {std::pair{v(0, 2), v(1, 2)}, std::pair{v(1, 2), v(2, 2)}}) {
      DequeHalfedge* right = find_edge(mesh, from, to);
      ASSERT_NE(right, nullptr);
      ASSERT_EQ(right->face->id, 2);
      right->generator = false;
    }
    for (int f = 4; f <= 6; ++f) {
      for (int k = 0; k < 4; ++k) loop_edge(mesh, f, k)->generator = true;
    }
    if (c.partnered) face(mesh, 0).partner = 8;
    RecordingContext context;
    ASSERT_EQ(mesh.regroup_cylinder_faces({kRingMantle}, &context), 0) << c.name;
    for (int f = 0; f < 7; ++f) {
      const int s = face(mesh, f).surface;
      EXPECT_EQ(s, c.surfaces[static_cast<std::size_t>(f)]) << c.name << " face " << f;
      ASSERT_TRUE(s >= 0 && s < static_cast<int>(mesh.m_surfaces.size())) << c.name;
      EXPECT_EQ(mesh.m_surfaces[static_cast<std::size_t>(s)].faces.count(f), 1u)
          << c.name << " face " << f;
    }
    EXPECT_EQ(context.splits, c.splits) << c.name;
    EXPECT_TRUE(check_deque_mesh(mesh).empty()) << c.name << describe(check_deque_mesh(mesh));
  }
}

}  // namespace
