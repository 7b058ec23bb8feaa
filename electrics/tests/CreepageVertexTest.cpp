/*
 * Checks how the faces around one mesh vertex are laid out as a ring of sectors, using small
 * solids whose corner angles can be worked out by hand. A vertex is built from a mesh, a vertex id
 * and a map from half-edge ids to the nets of electric edges; the tests therefore edit attributes,
 * contacts and related vertices first and construct afterwards. The angle sum sorts the corners: 3
 * pi / 2 at a cube corner is a cone apex, 2 pi on a flat contact corner is neither kind, 5 pi / 2
 * at a reflex corner is a saddle.
 */
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <map>
#include <numbers>
#include <string>
#include <vector>

#include "KestGeometry/src/Core/KestMesh.h"
#include "KestGeometry/tests/support/CompactFixtures.h"
#include "KestGeometry/tests/support/TestMeshes.h"
#include "electrics/src/Creepage/Graph/CreepageVertex.h"
#include "electrics/tests/support/CompactLookup.h"

namespace {

using namespace KestElectrics;
using namespace KestGeometry;
using ElectricsTest::halfedge_between;
using ElectricsTest::vertex_at;

constexpr double kPi = std::numbers::pi;

// Takes the mesh by value, so a freshly made one can be passed in and handed back. Tests that need
// conductors set them on the result.
KestMesh insulating(KestMesh mesh) {
  for (kest_Face& f : mesh.m_faces) {
    f.attribute = 1;
    f.partner_key = -1;
  }
  return mesh;
}

// With one polygon per side, each corner has exactly three faces and three sectors. Triangles
// would split some of the right angles and change the counts expected below.
KestMesh polygon_cube() {
  return insulating(KestGeometryTest::make_compact_mesh(
      {KestGeometryTest::make_cube(1.0, KestGeometryTest::FaceStyle::Polygons)}));
}

TEST(CreepageVertex, CubeCornerHasThreeRightSectors) {
  const KestMesh mesh = polygon_cube();
  const CreepageVertex v(mesh, vertex_at(mesh, Vec3(0, 0, 0)).id, {});
  const VertexRing ring = v.primary_ring();
  ASSERT_EQ(ring.sectors.size(), 3u);
  for (std::size_t i = 0; i < 3; ++i) {
    EXPECT_NEAR(ring.sectors[i].angle, kPi / 2, 1e-12);
    // Start angles add up the sectors before them: 0, pi / 2 and pi, with the third sector ending
    // at the total of 3 pi / 2.
    EXPECT_NEAR(ring.sectors[i].start_angle, i * kPi / 2, 1e-12);
    EXPECT_EQ(ring.sectors[i].half_edge->origin->id, v.vertex()->id);
  }
  // The primary ring carries no volume number; the rings over other bodies carry that of their
  // body.
  EXPECT_EQ(ring.volume, -1);
  EXPECT_NEAR(v.total_angle(), 3 * kPi / 2, 1e-12);
  EXPECT_NEAR(ring.total_angle, v.total_angle(), 1e-15);
  EXPECT_NEAR(v.free_angle(), 3 * kPi / 2, 1e-12);
  EXPECT_EQ(v.free_directions().size(), 3u);
  EXPECT_TRUE(v.is_convex());
  EXPECT_TRUE(v.is_cone_apex());
  EXPECT_TRUE(v.is_free_cone_apex());
  EXPECT_FALSE(v.is_turning_vertex());
  EXPECT_FALSE(v.all_faces_conductive());
  EXPECT_FALSE(v.touches_conductor());
  EXPECT_FALSE(v.single_surface());  // three planes meet
  EXPECT_FALSE(v.plane_cylinder_seam());
  EXPECT_TRUE(v.volume_rings().empty());
  EXPECT_TRUE(v.adjacent_nets().empty());
  // Only directions into the free half-spaces of all three faces' sectors... the free
  // directions are the three axes: a direction with a negative axis component is outside.
  EXPECT_TRUE(v.direction_in_free_sectors(Vec3(1, 1, 1).normalized()));
  EXPECT_FALSE(v.direction_in_free_sectors(Vec3(-1, 1, 1).normalized()));
  // The largest double stands for a vertex that no path has reached yet.
  EXPECT_EQ(v.arrival_distance(), std::numeric_limits<double>::max());
}

TEST(CreepageVertex, ConductorsAndElectricEdgesAroundTheVertex) {
  struct Case {
    const char* name;
    // The first faces in visiting order stay insulating and the rest get net 5. With 1, the loop
    // below starts at i = 1 and converts the second and third face.
    int insulating_faces;  // how many of the corner's faces stay insulating
    bool electric;
    std::vector<int> nets;
    bool all_conductive;
    bool touches;
  };
  for (const Case& c : std::vector<Case>{
           {"insulating", 3, false, {}, false, false},
           {"all conductive", 0, false, {5}, true, true},
           {"one insulating face", 1, false, {5}, false, true},
           {"electric edge on insulators", 3, true, {8}, false, true},
       }) {
    KestMesh mesh = polygon_cube();
    const kest_Vertex& corner = vertex_at(mesh, Vec3(0, 0, 0));
    std::vector<int> faces;
    corner.for_each_adjacent_face(mesh, [&](const kest_Face& f) { faces.push_back(f.id); });
    for (std::size_t i = static_cast<std::size_t>(c.insulating_faces); i < faces.size(); ++i) {
      mesh.m_faces[static_cast<std::size_t>(faces[i])].attribute = 0;
      mesh.m_faces[static_cast<std::size_t>(faces[i])].partner_key = 5;
    }
    std::map<int, int> electric;
    // The key is a half-edge id and the value its net. The faces keep attribute 1, so here contact
    // with a conductor can come from the edge alone.
    if (c.electric) electric[corner.halfedge->id] = 8;
    const CreepageVertex v(mesh, corner.id, electric);
    // Net 5 is expected once even when three faces carry it.
    EXPECT_EQ(v.adjacent_nets(), c.nets) << c.name;
    EXPECT_EQ(v.all_faces_conductive(), c.all_conductive) << c.name;
    EXPECT_EQ(v.touches_conductor(), c.touches) << c.name;
    if (c.touches) {
      EXPECT_EQ(v.conductor_vertex(), &corner) << c.name;
    }
    EXPECT_EQ(v.is_turning_vertex(), false) << c.name;
  }
}

TEST(CreepageVertex, ContactCornerIsFlatWithARingOverTheOtherBody) {
  KestMesh mesh =
      insulating(KestGeometryTest::compact_box_on_plate(KestGeometryTest::FaceStyle::Polygons));
  for (kest_Face& f : mesh.m_faces) {
    if (f.part == 1) {
      f.attribute = 0;  // the box conducts
      f.partner_key = 4;
    }
  }
  {
    // Without coincident vertices the flat corner is neither a cone apex nor a saddle.
    const CreepageVertex alone(mesh, vertex_at(mesh, Vec3(3, 3, 1), 0).id, {});
    // A cone apex has less than a full turn around it and a saddle more; exactly 2 pi is neither.
    EXPECT_NEAR(alone.total_angle(), 2 * kPi, 1e-12);
    EXPECT_FALSE(alone.is_cone_apex());
    EXPECT_FALSE(alone.is_turning_vertex());
  }
  // The box's corner touches the plate's: coincident vertices.
  kest_Vertex& corner =
      mesh.m_vertices[static_cast<std::size_t>(vertex_at(mesh, Vec3(3, 3, 1), 0).id)];
  kest_Vertex& box_corner =
      mesh.m_vertices[static_cast<std::size_t>(vertex_at(mesh, Vec3(3, 3, 1), 1).id)];
  corner.flag = 1;
  // The entry links the plate's corner to the box's. The vertex built after it, unlike `alone`,
  // also gets a ring over the box and sees the box's net 4.
  mesh.m_related_vertices[corner.id] = {&box_corner};
  const CreepageVertex v(mesh, corner.id, {});
  EXPECT_NEAR(v.total_angle(), 2 * kPi, 1e-12);
  EXPECT_FALSE(v.is_cone_apex());
  EXPECT_FALSE(v.single_surface());
  EXPECT_EQ(v.adjacent_nets(), std::vector<int>{4});
  ASSERT_NE(v.conductor_vertex(), nullptr);
  EXPECT_NE(v.conductor_vertex()->id, corner.id);  // met on the box's own vertex
  ASSERT_EQ(v.volume_rings().size(), 1u);
  const auto& [volume, ring] = *v.volume_rings().begin();
  EXPECT_EQ(volume, ring.volume);
  // The ring is filed under the other body's component, not under that of the plate the vertex
  // belongs to.
  EXPECT_NE(volume, corner.halfedge->face->component);
  EXPECT_FALSE(ring.sectors.empty());
  EXPECT_GE(ring.start_half_edge, 0);
  // The contact faces are not free: less than the whole plane is.
  EXPECT_LT(v.free_angle(), v.total_angle() + ring.total_angle);
}

// When every face around the vertex is in contact with the other body, the search for a free
// start never ends by itself: it gives up after the step cap, without a ring, keeping the sums
// of the primary walk.
TEST(CreepageVertex, RingSearchGivesUpAtTheStepCap) {
  KestMesh mesh =
      insulating(KestGeometryTest::compact_box_on_plate(KestGeometryTest::FaceStyle::Polygons));
  kest_Vertex& corner =
      mesh.m_vertices[static_cast<std::size_t>(vertex_at(mesh, Vec3(3, 3, 1), 0).id)];
  kest_Vertex& box_corner =
      mesh.m_vertices[static_cast<std::size_t>(vertex_at(mesh, Vec3(3, 3, 1), 1).id)];
  corner.flag = 1;
  mesh.m_related_vertices[corner.id] = {&box_corner};
  const int box_face = box_corner.halfedge->face->id;
  std::vector<int> faces;
  corner.for_each_adjacent_face(mesh, [&](const kest_Face& f) {
    if (f.part == 0) faces.push_back(f.id);
  });
  for (const int f : faces) {
    // The faces around the plate's corner all become contact faces, so the search for a free face
    // to start from can find none.
    mesh.m_faces[static_cast<std::size_t>(f)].partner = box_face;
    mesh.m_faces[static_cast<std::size_t>(f)].attribute = 0;
    // Even face ids get net 9 and odd ones net 8, so the nets come in mixed order and with
    // repeats: faces 4, 5, 6 would give 9, 8, 9, to be reported as 8, 9.
    mesh.m_faces[static_cast<std::size_t>(f)].partner_key = 9 - f % 2;
  }
  const CreepageVertex v(mesh, corner.id, {});
  EXPECT_TRUE(v.volume_rings().empty());
  EXPECT_TRUE(v.free_directions().empty());
  // Without free directions there is nothing to test against, so even a direction straight down
  // into the plate is accepted.
  EXPECT_TRUE(v.direction_in_free_sectors(Vec3(0, 0, -1)));
  EXPECT_NEAR(v.total_angle(), 2 * kPi, 1e-12);
  EXPECT_EQ(v.free_angle(), 0.0);
  EXPECT_FALSE(v.single_surface());
  // The nets are still sorted and unique although construction ended early.
  std::vector<int> expected;
  for (const int f : faces) expected.push_back(9 - f % 2);
  std::sort(expected.begin(), expected.end());
  expected.erase(std::unique(expected.begin(), expected.end()), expected.end());
  EXPECT_EQ(v.adjacent_nets(), expected);
}

TEST(VertexRing, SectorAtAngleReducesAndPicksTheSector) {
  const KestMesh mesh = polygon_cube();
  const CreepageVertex v(mesh, vertex_at(mesh, Vec3(0, 0, 0)).id, {});
  const VertexRing ring = v.primary_ring();
  const double total = ring.total_angle;
  struct Case {
    const char* name;
    double x;
    std::size_t sector;
    // Angle left over inside the sector found. The sectors start at 0, pi / 2 and pi of a total of
    // 4.712: -0.5 becomes 4.212, which is 1.071 past pi in sector 2. Exactly pi / 2 still belongs
    // to sector 0, with the whole sector as the remainder.
    double within;
  };
  for (const Case& c : std::vector<Case>{
           {"zero", 0.0, 0, 0.0},
           {"inside the first", 0.25, 0, 0.25},
           {"exactly a start angle takes the previous sector", ring.sectors[1].start_angle, 0,
            ring.sectors[1].start_angle},
           {"just past a start angle", ring.sectors[1].start_angle + 1e-9, 1, 1e-9},
           {"negative wraps", -0.5, 2, total - 0.5 - ring.sectors[2].start_angle},
           {"beyond the total wraps", total + 0.25, 0, 0.25},
           {"many turns", 1000 * total + 0.25, 0, 0.25},
       }) {
    const auto [face, within] = ring.sector_at_angle(c.x);
    EXPECT_EQ(face, ring.sectors[c.sector].half_edge->face) << c.name;
    EXPECT_NEAR(within, c.within, 1e-9) << c.name;
  }
  VertexRing empty;
  EXPECT_EQ(empty.sector_at_angle(1.0).first, nullptr);
  VertexRing flat = ring;
  flat.total_angle = 0.0;  // no reduction on a ring without angle (and no endless loop)
  // Unreduced, 7.0 lies past the last start angle pi, so the last sector is taken. Reducing by the
  // old total would give 2.288 and the middle sector instead.
  EXPECT_EQ(flat.sector_at_angle(7.0).first, ring.sectors[2].half_edge->face);
}

TEST(VertexRing, LookupsByHalfEdgeAndTheirFailureMessage) {
  const KestMesh mesh = polygon_cube();
  const CreepageVertex v(mesh, vertex_at(mesh, Vec3(0, 0, 0)).id, {});
  const VertexRing ring = v.primary_ring();
  const RingSector& second = ring.sectors[1];
  EXPECT_DOUBLE_EQ(ring.start_angle_of_edge(*second.half_edge), second.start_angle);
  // Start and sector angle can be asked for with either half-edge of the pair. `angle_from_edge`
  // takes only the one leaving the vertex, so the twin is one of the failing calls below.
  EXPECT_DOUBLE_EQ(ring.start_angle_of_edge(*second.half_edge->twin), second.start_angle);
  EXPECT_DOUBLE_EQ(ring.sector_angle_of_edge(*second.half_edge->twin), second.angle);
  EXPECT_DOUBLE_EQ(ring.angle_from_edge(*second.half_edge, 0.125), second.start_angle + 0.125);

  // This edge runs along the far side of the cube and does not touch the ring's corner at the
  // origin.
  const kest_Halfedge& away = halfedge_between(mesh, Vec3(1, 1, 1), Vec3(0, 1, 1));
  struct Case {
    const char* name;
    double result;
  };
  testing::internal::CaptureStdout();
  // The calls must come after the capture starts. A braced list is evaluated from left to right,
  // so the message for `away` from the first call is the first one printed.
  const std::vector<Case> cases{
      {"start angle", ring.start_angle_of_edge(away)},
      {"angle from edge", ring.angle_from_edge(*second.half_edge->twin, 1.0)},
      {"sector angle", ring.sector_angle_of_edge(away)}};
  const std::string out = testing::internal::GetCapturedStdout();
  for (const Case& c : cases) EXPECT_EQ(c.result, -1.0) << c.name;
  const std::string expected = " ERROR! Could not find edge " + std::to_string(away.id) +
                               " in the ring of vertex " + std::to_string(away.origin->id) + "\n";
  EXPECT_EQ(out.substr(0, expected.size()), expected);
  // One line for each failed call; only the first is compared word for word above.
  EXPECT_EQ(std::count(out.begin(), out.end(), '\n'), 3);
}

// Hand-made corner: h from the origin along x, k from the origin in direction `next`.
TEST(RingSectorAngle, CornerAnglesByTheSectorRule) {
  struct Case {
    const char* name;
    Vec3 next;
    // Angle from h to k, counter-clockwise about the face normal +z. The angle between the two
    // directions alone ends at pi, so the side has to be taken into account: for (-1, -1, 0) it is
    // 135 degrees, but k lies on the far side, which gives 360 - 135 = 225.
    double angle;
  };
  for (const Case& c : std::vector<Case>{
           {"same direction", Vec3(1, 0, 0), 0.0},
           {"opposite", Vec3(-1, 0, 0), kPi},
           {"quarter into the face", Vec3(0, 1, 0), kPi / 2},
           {"quarter against the face", Vec3(0, -1, 0), 3 * kPi / 2},
           {"reflex corner", Vec3(-1, -1, 0), 2 * kPi - 3 * kPi / 4},
       }) {
    kest_Vertex a, b, e;
    a.position = Vec3(0, 0, 0);
    b.position = Vec3(1, 0, 0);
    e.position = c.next;
    kest_Face face;
    face.normal = Vec3(0, 0, 1);
    kest_Halfedge h, h_end, k, k_end;
    h.origin = &a;
    // h_end and k_end exist only for their origins, from which the directions of h and k are read.
    h.next = &h_end;
    h.face = &face;
    h_end.origin = &b;
    k.origin = &a;
    k.next = &k_end;
    k.face = &face;
    k_end.origin = &e;
    EXPECT_NEAR(ring_sector_angle(h, k), c.angle, 1e-12) << c.name;
  }
}

// An L-shaped prism (L from (0,0) over (2,0), (2,1), (1,1), (1,2) to (0,2), z from 0 to 1):
// the top end of its reflex edge at (1, 1, 1) is a saddle of total angle 5 pi / 2.
KestMesh l_prism() {
  using KestGeometryTest::TestSolid;
  TestSolid body;
  body.name = "L";
  const std::vector<std::pair<double, double>> outline{{0, 0}, {2, 0}, {2, 1},
                                                       {1, 1}, {1, 2}, {0, 2}};
  const int n = static_cast<int>(outline.size());
  for (int z = 0; z < 2; ++z) {
    // Points 0 to 5 form the bottom and 6 to 11 the top, so n + i lies straight above i; the loops
    // below depend on this order.
    for (const auto& [x, y] : outline) body.points.emplace_back(x, y, z);
  }
  const auto add = [&](std::vector<int> loop, const Vec3& normal) {
    // The surface index is taken before the surface is appended, so it is the index that surface
    // is about to get. Swapping the two statements would shift it by one.
    body.faces.push_back({loop, static_cast<int>(body.surfaces.size())});
    body.surfaces.push_back(
        KestGeometryTest::plane_through(body.points[static_cast<std::size_t>(loop[0])], normal));
  };
  std::vector<int> bottom, top;
  // Backwards, because the outline runs counter-clockwise seen from above, and a loop has to run
  // counter-clockwise seen from outside, which for the bottom is from below.
  for (int i = n - 1; i >= 0; --i) bottom.push_back(i);
  for (int i = 0; i < n; ++i) top.push_back(n + i);
  add(bottom, Vec3(0, 0, -1));
  add(top, Vec3(0, 0, 1));
  for (int i = 0; i < n; ++i) {
    const int j = (i + 1) % n;
    const Vec3 d =
        body.points[static_cast<std::size_t>(j)] - body.points[static_cast<std::size_t>(i)];
    // Turning d to the right points out of a counter-clockwise outline: the side from (0, 0) to
    // (2, 0) has d = (2, 0) and gets the normal (0, -1, 0).
    add({i, j, n + j, n + i}, Vec3(d.y, -d.x, 0).normalized());
  }
  KestGeometryTest::number_surfaces(body);
  return insulating(KestGeometryTest::make_compact_mesh({body}));
}

TEST(CreepageVertex, SaddlePassageAtAReflexCorner) {
  const KestMesh mesh = l_prism();
  const CreepageVertex v(mesh, vertex_at(mesh, Vec3(1, 1, 1)).id, {});
  // The top contributes 3 pi / 2 at the notch and the two walls pi / 2 each.
  EXPECT_NEAR(v.total_angle(), 5 * kPi / 2, 1e-12);
  EXPECT_TRUE(v.is_turning_vertex());
  EXPECT_FALSE(v.is_cone_apex());
  const VertexRing ring = v.primary_ring();
  const kest_Halfedge& along_top = halfedge_between(mesh, Vec3(1, 1, 1), Vec3(1, 2, 1));
  struct Case {
    const char* name;
    Vec3 from;
    bool valid;
    // In the valid cases the excess is the top's 270 degrees less the angles between the ray back
    // to `from` and the corner's two top edges: 270 - 45 - 90 = 135 from the side wall, and 270 -
    // 54.7 - 54.7 = 160.5 across the notch. The exit angle is counted from the edge towards (1, 2,
    // 1), 90 and 54.7 degrees further on.
    double excess, exit_angle;
  };
  for (const Case& c : std::vector<Case>{
           {"up the side wall onto the top", Vec3(1.5, 1, 0.5), true, 3 * kPi / 4,
            ring.start_angle_of_edge(along_top) + kPi / 2},
           {"straight over the top: no excess", Vec3(1.5, 0.5, 1), false, 0.0, 0.0},
           {"from inside the body", Vec3(0.5, 0.5, 0.5), false, 0.0, 0.0},
           {"across the notch onto the top", Vec3(1.5, 1.5, 0.5), true,
            2 * std::acos(-1 / std::sqrt(3.0)) - kPi / 2,
            ring.start_angle_of_edge(along_top) + kPi - std::acos(-1 / std::sqrt(3.0))},
       }) {
    const Vec3 direction = (v.position() - c.from).normalized();
    const SaddlePassage passage = v.saddle_passage(c.from, direction);
    EXPECT_EQ(passage.valid, c.valid) << c.name;
    // Excess and exit angle are compared for valid passages only; the zeros in the other cases are
    // fillers.
    if (!c.valid) continue;
    EXPECT_NEAR(passage.excess, c.excess, 1e-12) << c.name;
    EXPECT_NEAR(passage.exit_angle, c.exit_angle, 1e-12) << c.name;
  }
}

TEST(CreepageVertex, ResetForgetsArrivalAndMemo) {
  const KestMesh mesh = polygon_cube();
  CreepageVertex v(mesh, vertex_at(mesh, Vec3(0, 0, 0)).id, {});
  v.record_arrival(2.0, 0.5);
  // Puts one entry into the memo, so that finding it empty after the reset shows something was
  // dropped.
  v.memo().insert(v.memo().lookup(3), 0);
  EXPECT_EQ(v.arrival_distance(), 2.0);
  EXPECT_EQ(v.arrival_offset(), 0.5);
  v.reset();
  EXPECT_EQ(v.arrival_distance(), std::numeric_limits<double>::max());
  EXPECT_EQ(v.arrival_offset(), std::numeric_limits<double>::max());
  EXPECT_TRUE(v.memo().empty());
}

TEST(CreepageVertex, ConvexEdgeOnFace) {
  const KestMesh mesh = polygon_cube();
  const kest_Vertex& corner = vertex_at(mesh, Vec3(0, 0, 0));
  const CreepageVertex v(mesh, corner.id, {});
  EXPECT_TRUE(v.has_convex_edge_on_face(corner.halfedge->face->id));
  // The top face does not reach the corner.
  const kest_Face& top =
      ElectricsTest::face_with(mesh, Vec3(0, 0, 1), Vec3(1, 0, 1), Vec3(1, 1, 1));
  // A cube has only convex edges, so the refusal here can come only from the top face lying away
  // from the corner.
  EXPECT_FALSE(v.has_convex_edge_on_face(top.id));
}

}  // namespace
