// Merging the faces of each cylinder surface into strips between generator edges: which
// neighbours join a region, which edges go, and the frame status of a surface that grew.

#include <gtest/gtest.h>

#include <cmath>
#include <functional>
#include <set>
#include <string>
#include <vector>

#include "KestGeometry/src/Core/KestMesh.h"
#include "KestGeometry/src/DequeMesh/DequeMesh.h"
#include "KestGeometry/tests/support/CylinderBandFixtures.h"
#include "KestGeometry/tests/support/MeshChecks.h"
#include "KestGeometry/tests/support/TestMeshes.h"

namespace {

using namespace KestGeometry;
using namespace KestGeometryTest;

constexpr double kTwoPi = 6.283185307179586;

// make_cylinder (radius 1, height 2) whose mantle quads are spread over `groups` surfaces that
// are equal copies of the mantle record: quad i lies on surface 2 + group_of(i). The surfaces
// after the mantle are numbered on.
TestSolid split_mantle(int segments, const std::function<int(int)>& group_of, int groups,
                       FaceStyle style) {
  TestSolid body = make_cylinder(1.0, 2.0, segments, FaceStyle::Polygons);
  const AnalyticalSurfaceData mantle = body.surfaces[2];
  for (int g = 1; g < groups; ++g) body.surfaces.push_back(mantle);
  number_surfaces(body);
  for (int i = 0; i < segments; ++i) {
    body.faces[static_cast<std::size_t>(2 + i)].surface = 2 + group_of(i);
  }
  return style == FaceStyle::Triangles ? body.triangulated() : body;
}

// Eight facets, every face a triangle, in four quarters: quad i on surface 2 + i / 2. Face
// ids: bottom cap 0..5, top cap 6..11, then two triangles per quad (quarter q: 12 + 4q ..
// 15 + 4q).
void build_quartered_cylinder(DequeMesh& mesh) {
  build_deque_mesh(split_mantle(8, [](int i) { return i / 2; }, 4, FaceStyle::Triangles), mesh,
                   BuildOptions{.state = 2});
}

std::vector<int> live_faces_on(const DequeMesh& mesh, int surface) {
  std::vector<int> ids;
  for (const int id : mesh.m_surfaces.at(static_cast<std::size_t>(surface)).faces) {
    if (!mesh.is_face_id_deleted(id)) ids.push_back(id);
  }
  return ids;
}

void expect_sound(const DequeMesh& mesh) {
  EXPECT_EQ(mesh.validate(), 0);
  EXPECT_EQ(describe(check_deque_mesh(mesh)), "");
}

// Every live face of the surface is a strip of four edges, two of them generators.
void expect_strips(DequeMesh& mesh, int surface) {
  for (const int id : live_faces_on(mesh, surface)) {
    const DequeFace& f = face(mesh, id);
    EXPECT_EQ(f.loop_length(), 4) << "face " << id;
    EXPECT_EQ(f.generator_edge_count(), 2) << "face " << id;
    EXPECT_EQ(f.surface, surface) << "face " << id;
  }
}

TEST(CylinderRegionMerging, QuarterCylindersMergeUnlessSeparated) {
  // The variation is applied to the second quarter (surface 3, faces 16..19).
  struct Case {
    std::string name;
    std::function<void(DequeMesh&)> vary;
    std::size_t strips_on_first;     // quads left on surface 2
    std::size_t faces_on_second;     // faces left on surface 3
    std::size_t strips_on_second;    // of which quads
  };
  auto on_second = [](const std::function<void(DequeFace&)>& change) {
    return [change](DequeMesh& mesh) {
      for (int id = 16; id < 20; ++id) change(face(mesh, id));
    };
  };
  const std::vector<Case> cases = {
      {"equal quarters", [](DequeMesh&) {}, 8, 0, 0},
      {"partner faces", on_second([](DequeFace& f) { f.partner = 0; }), 6, 4, 0},
      {"other component", on_second([](DequeFace& f) { f.component = 1; }), 6, 2, 2},
      {"other attribute", on_second([](DequeFace& f) { f.attribute = 5; }), 6, 2, 2},
      {"other radius", [](DequeMesh& mesh) { mesh.m_surfaces[3].radius = 1.5; }, 6, 2, 2},
      {"other orientation",
       [](DequeMesh& mesh) { mesh.m_surfaces[3].reversed = !mesh.m_surfaces[3].reversed; }, 6,
       2, 2},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    DequeMesh mesh;
    build_quartered_cylinder(mesh);
    ASSERT_EQ(mesh.validate(), 0);
    c.vary(mesh);

    ASSERT_TRUE(mesh.merge_cylinder_regions());
    expect_sound(mesh);
    EXPECT_EQ(live_faces_on(mesh, 2).size(), c.strips_on_first);
    expect_strips(mesh, 2);
    const std::vector<int> second = live_faces_on(mesh, 3);
    EXPECT_EQ(second.size(), c.faces_on_second);
    std::size_t quads = 0;
    for (const int id : second) quads += face(mesh, id).loop_length() == 4;
    EXPECT_EQ(quads, c.strips_on_second);
    for (const int s : {4, 5}) {
      EXPECT_TRUE(mesh.m_surfaces[static_cast<std::size_t>(s)].faces.empty());
    }
    // Faces keep their surface's face set and their own index in step.
    for (int s = 2; s < 6; ++s) {
      for (const int id : live_faces_on(mesh, s)) {
      EXPECT_EQ(face(mesh, id).surface, s);
    }
    }
  }
}

TEST(CylinderRegionMerging, PartnerFaceNeitherJoinsNorSpreads) {
  // One mantle surface of 16 triangles (faces 12..27, quad i = faces 12 + 2i, 13 + 2i).
  struct Case {
    std::string name;
    int partnered;
    std::size_t quads;
    std::size_t triangles;
  };
  const std::vector<Case> cases = {
      // The start face takes nobody in: nothing merges, every face stays listed.
      {"start face", 12, 0, 16},
      // The region goes round the mantle; only the partner and its quad neighbour stay.
      {"neighbour of the start face", 13, 7, 2},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    DequeMesh mesh;
    build_deque_mesh(split_mantle(8, [](int) { return 0; }, 1, FaceStyle::Triangles), mesh,
                     BuildOptions{.state = 2});
    face(mesh, c.partnered).partner = 3;
    ASSERT_TRUE(mesh.merge_cylinder_regions());
    expect_sound(mesh);
    EXPECT_FALSE(mesh.is_face_id_deleted(c.partnered));
    EXPECT_EQ(face(mesh, c.partnered).loop_length(), 3);
    std::size_t quads = 0;
    std::size_t triangles = 0;
    for (const int id : live_faces_on(mesh, 2)) {
      quads += face(mesh, id).loop_length() == 4;
      triangles += face(mesh, id).loop_length() == 3;
    }
    EXPECT_EQ(quads, c.quads);
    EXPECT_EQ(triangles, c.triangles);
  }
}

// One gap of four quads between flat rings at 0 and 2, except that the first segment is cut
// into two faces A and B along the path v00 - Y - Z - v11 through two vertices inside the
// segment; with `straight_middle` Y and Z lie on one generator line, so that Y - Z is a
// generator edge. A lists its loop from `a_start` (0..4 into v00, v01, v11, Z, Y); faces:
// A = 0, B = 1, the other segments 2..4, bottom cap 5, top cap 6. Y is vertex 8, Z vertex 9.
TestSolid split_segment(int a_start, bool straight_middle) {
  const int n = 4;
  TestSolid body = make_ring_cylinder(1.0, flat_rings({0.0, 2.0}, n), n);
  const int y = static_cast<int>(body.points.size());
  const int z = y + 1;
  const double angle_y = straight_middle ? kTwoPi / 8 : kTwoPi / 12;
  const double angle_z = straight_middle ? kTwoPi / 8 : kTwoPi / 6;
  body.points.emplace_back(std::cos(angle_y), std::sin(angle_y), 2.0 / 3);
  body.points.emplace_back(std::cos(angle_z), std::sin(angle_z), 4.0 / 3);
  auto v = [n](int ring, int i) { return ring_vertex(ring, i, n); };
  const std::vector<int> a = {v(0, 0), v(0, 1), v(1, 1), z, y};
  std::vector<int> a_loop;
  for (int k = 0; k < 5; ++k) a_loop.push_back(a[static_cast<std::size_t>((a_start + k) % 5)]);
  std::vector<TestFace> faces = {{a_loop, kRingMantle},
                                 {{v(0, 0), y, z, v(1, 1), v(1, 0)}, kRingMantle}};
  for (std::size_t f = 1; f < body.faces.size(); ++f) faces.push_back(body.faces[f]);
  body.faces = faces;
  return body;
}

TEST(CylinderRegionMerging, InnerPathLeavesNoDanglingChain) {
  // Depending on where A's loop starts, the path edges go in another order. Without a
  // generator on the path, an end edge removed first leaves the other two hanging into the
  // merged face, the middle edge first leaves two spikes. With the middle a generator (never
  // removed as such), the second end edge leaves it as a chain that runs back and forth
  // after (or before) that edge in the loop. Either way the merged face is the plain quad.
  for (const bool straight_middle : {false, true}) {
    for (int a_start = 0; a_start < 5; ++a_start) {
      SCOPED_TRACE(std::string(straight_middle ? "generator" : "slanted") + " middle, A from " +
                   std::to_string(a_start));
      DequeMesh mesh;
      build_deque_mesh(split_segment(a_start, straight_middle), mesh, BuildOptions{.state = 2});
      ASSERT_EQ(mesh.validate(), 0);

      ASSERT_TRUE(mesh.merge_cylinder_regions());
      expect_sound(mesh);
      EXPECT_TRUE(mesh.is_vertex_id_deleted(8));
      EXPECT_TRUE(mesh.is_vertex_id_deleted(9));
      EXPECT_EQ(live_faces_on(mesh, kRingMantle).size(), 4u);
      expect_strips(mesh, kRingMantle);
      ASSERT_FALSE(mesh.is_face_id_deleted(0));
      EXPECT_EQ(loop_ids(face(mesh, 0).first), (std::vector<int>{0, 1, 5, 4}));
    }
  }
}

TEST(CylinderRegionMerging, TwoBandsJoinAcrossTheirRing) {
  DequeMesh mesh;
  build_deque_mesh(make_ring_cylinder(1.0, flat_rings({0.0, 1.0, 2.0}, 4), 4), mesh,
                   BuildOptions{.state = 2});
  ASSERT_TRUE(mesh.merge_cylinder_regions());
  expect_sound(mesh);
  // One strip per segment from ring 0 to ring 2; the middle ring's vertices went with the
  // ring edges or were dissolved as collinear.
  EXPECT_EQ(live_faces_on(mesh, kRingMantle).size(), 4u);
  for (const int id : live_faces_on(mesh, kRingMantle)) {
    const DequeFace& f = face(mesh, id);
    EXPECT_EQ(f.generator_edge_count(), 2) << id;
    double height = 0.0;
    const DequeHalfedge* h = f.first;
    do {
      if (h->generator) height = std::max(height, h->length());
      h = h->next;
    } while (h != f.first);
    EXPECT_NEAR(height, 2.0, 1e-12) << id;
  }
}

// Two gaps of four quads between flat rings at 0, 1 and 2 in which ring vertex (1, 1) has a
// copy x at the same place: the lower faces of segments 0 and 1 hold a zero-length edge
// between the two, the upper faces use x.
TestSolid ring_with_inner_zero_edge() {
  const int n = 4;
  auto v = [n](int ring, int i) { return ring_vertex(ring, i, n); };
  std::vector<std::vector<int>> mantle = ring_quads(2, n);
  const int x = 3 * n;
  mantle[0] = {v(0, 0), v(0, 1), v(1, 1), x, v(1, 0)};
  mantle[1] = {v(0, 1), v(0, 2), v(1, 2), x, v(1, 1)};
  mantle[4] = {v(1, 0), x, v(2, 1), v(2, 0)};
  mantle[5] = {x, v(1, 2), v(2, 2), v(2, 1)};
  TestSolid body = make_ring_cylinder(1.0, flat_rings({0.0, 1.0, 2.0}, n), n, mantle);
  body.points.push_back(body.points[static_cast<std::size_t>(v(1, 1))]);
  return body;
}

TEST(CylinderRegionMerging, ZeroLengthInnerEdgeIsCollapsed) {
  DequeMesh mesh;
  build_deque_mesh(ring_with_inner_zero_edge(), mesh, BuildOptions{.state = 2});
  ASSERT_EQ(mesh.validate(), 0);
  ASSERT_TRUE(mesh.merge_cylinder_regions());
  expect_sound(mesh);
  EXPECT_TRUE(mesh.is_vertex_id_deleted(5) || mesh.is_vertex_id_deleted(12));
  for (std::size_t i = 0; i < mesh.m_halfedges.size(); ++i) {
    const DequeHalfedge& h = mesh.m_halfedges[i];
    if (!mesh.is_halfedge_deleted(&h)) {
      EXPECT_GE(h.length(), 1e-10) << i;
    }
  }
  EXPECT_EQ(live_faces_on(mesh, kRingMantle).size(), 4u);
  expect_strips(mesh, kRingMantle);
}

TEST(CylinderRegionMerging, FrameOfAGrownSurfaceIsReleased) {
  // 128 facets; `first` quads on surface 2, the rest on an equal surface 3. Surface 2's
  // frame (status 2) drops to 0 only when the surface grew more than a hundredfold and no
  // generator of it borders another surface.
  struct Case {
    std::string name;
    int first;
    int partner_quad;  // a quad on surface 3 that keeps a partner face, -1 none
    int status;
  };
  const std::vector<Case> cases = {
      {"grown 128-fold", 1, -1, 0},
      {"grown 64-fold", 2, -1, 2},
      {"generator borders a partner face", 1, 64, 2},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    DequeMesh mesh;
    build_deque_mesh(split_mantle(128, [&](int i) { return i < c.first ? 0 : 1; }, 2,
                                  FaceStyle::Polygons),
                     mesh, BuildOptions{.state = 2});
    ASSERT_TRUE(mesh.add_surface_frame_marked(2));
    if (c.partner_quad >= 0) face(mesh, 2 + c.partner_quad).partner = 0;
    ASSERT_TRUE(mesh.merge_cylinder_regions());
    expect_sound(mesh);
    EXPECT_EQ(mesh.m_surface_frames.at(2).status(), c.status);
    EXPECT_EQ(live_faces_on(mesh, 2).size(), c.partner_quad >= 0 ? 127u : 128u);
  }
}

TEST(CylinderRegionMerging, MergedStripsConvertIntoTheCompactMesh) {
  DequeMesh mesh;
  build_quartered_cylinder(mesh);
  ASSERT_TRUE(mesh.merge_cylinder_regions());
  KestMesh target(80);
  target.m_components.emplace_back();
  ASSERT_EQ(mesh.convert_into_compact_mesh(target), 0);
  EXPECT_EQ(describe(check_compact_mesh(target)), "");
  // Two caps of six triangles and eight strips, each cut into two triangles.
  ASSERT_EQ(target.m_faces.size(), 20u);
  EXPECT_EQ(target.m_surfaces[2].faces.size(), 8u);
  for (const int id : target.m_surfaces[2].faces) {
    EXPECT_EQ(target.m_faces[static_cast<std::size_t>(id)].triangles.size(), 2u) << id;
    EXPECT_EQ(target.m_faces[static_cast<std::size_t>(id)].type, Cylinder) << id;
  }
  for (int s = 3; s < 6; ++s) EXPECT_TRUE(target.m_surfaces[static_cast<std::size_t>(s)].faces.empty());
  EXPECT_EQ(target.m_halfedges.size(), 2u * 6 * 3 + 8u * 4);
  EXPECT_EQ(target.m_vertices.size(), 16u);
}

TEST(CylinderRegionMerging, BrokenLoopFailsTheRegionWalk) {
  DequeMesh mesh;
  build_quartered_cylinder(mesh);
  // A loop that never comes back to its start.
  DequeFace& f = face(mesh, 13);
  f.first->next->next->next = f.first->next;
  EXPECT_FALSE(mesh.merge_cylinder_regions());
}

TEST(CylinderRegionMerging, SelfTwinnedLoops) {
  DequeMesh mesh;
  std::vector<Vec3> points = {Vec3(0, 0, 0), Vec3(1, 0, 0), Vec3(2, 0, 0)};
  for (const Vec3& p : points) mesh.add_vertex(p.x, p.y, p.z);
  // Chain 0 -> 1 -> 2 -> 1 -> 0 as one loop: every twin in the loop.
  std::vector<DequeHalfedge*> chain;
  for (int i = 0; i < 4; ++i) chain.push_back(mesh.add_halfedge());
  const int origins[4] = {0, 1, 2, 1};
  for (int i = 0; i < 4; ++i) {
    chain[static_cast<std::size_t>(i)]->origin = &vertex(mesh, origins[i]);
    DequeHalfedge::link_next(*chain[static_cast<std::size_t>(i)], *chain[static_cast<std::size_t>((i + 1) % 4)]);
  }
  DequeHalfedge::link_twin(*chain[0], *chain[3]);
  DequeHalfedge::link_twin(*chain[1], *chain[2]);
  EXPECT_TRUE(chain[0]->loop_is_self_twinned());
  EXPECT_TRUE(chain[2]->loop_is_self_twinned());

  // A triangle whose twins lie outside it, one without a twin, and one that does not close.
  DequeMesh box;
  build_quartered_cylinder(box);
  EXPECT_FALSE(face(box, 0).first->loop_is_self_twinned());
  chain[1]->twin = nullptr;
  EXPECT_FALSE(chain[0]->loop_is_self_twinned());
  DequeHalfedge::link_twin(*chain[1], *chain[2]);
  chain[3]->next = chain[1];
  EXPECT_FALSE(chain[0]->loop_is_self_twinned());
}

}  // namespace
