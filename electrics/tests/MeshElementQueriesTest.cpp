#include <gtest/gtest.h>

#include <algorithm>

#include <cmath>
#include <limits>
#include <optional>
#include <vector>

#include "KestGeometry/src/Core/KestMesh.h"
#include "KestGeometry/tests/support/CompactFixtures.h"
#include "electrics/src/Primitives/MeshElementQueries.h"
#include "electrics/src/RayScene/MeshRayScene.h"
#include "electrics/tests/support/CompactLookup.h"

namespace {

using namespace KestElectrics;
using namespace KestGeometry;
using ElectricsTest::face_with;
using ElectricsTest::halfedge_between;
using ElectricsTest::vertex_at;

// Plate [0, 10]^2 x [0, 1] (part 0) with the box [3, 6]^2 x [1, 4] (part 1) on it: the
// contact outline edges have fans of four half-edges. The box's corner (3, 3, 1) is made a
// related vertex of the plate's corner there, both ways.
class BoxOnPlate : public ::testing::Test {
 protected:
  BoxOnPlate() : mesh(KestGeometryTest::compact_box_on_plate()) {}

  void relate_corner() {
    kest_Vertex& box = vertex(box_corner());
    kest_Vertex& plate = vertex(plate_corner());
    box.flag = 1;
    plate.flag = 1;
    mesh.m_related_vertices[box.id] = {&plate};
    mesh.m_related_vertices[plate.id] = {&box};
  }

  kest_Vertex& vertex(const kest_Vertex& v) { return mesh.m_vertices[static_cast<std::size_t>(v.id)]; }
  kest_Face& face(const kest_Face& f) { return mesh.m_faces[static_cast<std::size_t>(f.id)]; }

  const kest_Vertex& box_corner() const { return vertex_at(mesh, Vec3(3, 3, 1), 1); }
  const kest_Vertex& plate_corner() const { return vertex_at(mesh, Vec3(3, 3, 1), 0); }
  // The box's bottom front edge, on its front side: a fan edge.
  const kest_Halfedge& box_front_bottom() const {
    return halfedge_between(mesh, Vec3(3, 3, 1), Vec3(6, 3, 1), 1);
  }
  // The plate's contact face holding (3, 3, 1), (6, 3, 1) and (6, 6, 1).
  const kest_Face& contact_face() const {
    return face_with(mesh, Vec3(3, 3, 1), Vec3(6, 3, 1), Vec3(6, 6, 1), 0);
  }
  // The plate's top face in front of the contact face.
  const kest_Face& plate_front_top() const {
    return face_with(mesh, Vec3(0, 0, 1), Vec3(6, 3, 1), Vec3(3, 3, 1), 0);
  }
  const kest_Face& box_top() const {
    return face_with(mesh, Vec3(3, 3, 4), Vec3(6, 3, 4), Vec3(6, 6, 4), 1);
  }

  KestMesh mesh;
};

TEST_F(BoxOnPlate, CommonFaceOfEdges) {
  const kest_Halfedge& fan_edge = box_front_bottom();
  // A contact-face edge that does not touch the box's edge.
  const kest_Halfedge& contact_side = halfedge_between(mesh, Vec3(6, 3, 1), Vec3(6, 6, 1), 0);
  EXPECT_EQ(common_face_of_edges(mesh, fan_edge, contact_side), &contact_face());
  // Both edges have fans: the first face at q that is also at p wins, here the box's bottom.
  const kest_Face& box_bottom = face_with(mesh, Vec3(3, 3, 1), Vec3(6, 6, 1), Vec3(6, 3, 1), 1);
  EXPECT_EQ(common_face_of_edges(mesh, contact_side, fan_edge), &box_bottom);
  // Neither edge has a fan and they share no face.
  const kest_Halfedge& top = halfedge_between(mesh, Vec3(3, 3, 4), Vec3(6, 3, 4), 1);
  const kest_Halfedge& plate_side = halfedge_between(mesh, Vec3(10, 0, 1), Vec3(0, 0, 1), 0);
  EXPECT_EQ(common_face_of_edges(mesh, top, plate_side), nullptr);
  // The fan edge's own face decides before any set is built.
  const kest_Halfedge& riser = halfedge_between(mesh, Vec3(6, 3, 1), Vec3(6, 3, 4), 1);
  EXPECT_EQ(common_face_of_edges(mesh, fan_edge, riser), fan_edge.face);
  EXPECT_EQ(common_face_of_edges(mesh, fan_edge, top), nullptr);
  const kest_Halfedge& far_side = halfedge_between(mesh, Vec3(6, 6, 4), Vec3(3, 6, 4), 1);
  EXPECT_EQ(common_face_of_edges(mesh, fan_edge, far_side), nullptr);
}

TEST(CommonFaceOfEdges, EdgesOfOneTriangleAndThroughTheTwin) {
  const KestMesh cube = KestGeometryTest::compact_box();
  const kest_Face& bottom = face_with(cube, Vec3(0, 0, 0), Vec3(1, 1, 0), Vec3(1, 0, 0));
  const kest_Halfedge& first = *bottom.halfedge;
  EXPECT_EQ(common_face_of_edges(cube, first, *first.next), &bottom);
  // q's twin lies on p's face.
  EXPECT_EQ(common_face_of_edges(cube, first, *first.next->twin), &bottom);
  // p's twin face is q's face.
  EXPECT_EQ(common_face_of_edges(cube, *first.twin, *first.next), &bottom);
  const kest_Halfedge& top_edge = halfedge_between(cube, Vec3(0, 0, 1), Vec3(1, 0, 1));
  EXPECT_EQ(common_face_of_edges(cube, first, top_edge), nullptr);
}

TEST_F(BoxOnPlate, CommonFaceOfFaceAndEdge) {
  const kest_Halfedge& fan_edge = box_front_bottom();
  EXPECT_EQ(common_face_of_face_and_edge(mesh, contact_face(), fan_edge), &contact_face());
  EXPECT_EQ(common_face_of_face_and_edge(mesh, plate_front_top(), fan_edge), &plate_front_top());
  EXPECT_EQ(common_face_of_edge_and_face(mesh, fan_edge, plate_front_top()), &plate_front_top());
  EXPECT_EQ(common_face_of_face_and_edge(mesh, box_top(), fan_edge), nullptr);
}

TEST_F(BoxOnPlate, CommonFacesAroundVertexGroups) {
  // The plate's edge from its corner (0, 0, 1) to the contact corner.
  const kest_Halfedge& plate_edge = halfedge_between(mesh, Vec3(0, 0, 1), Vec3(3, 3, 1), 0);
  const kest_Face& plate_left_top = face_with(mesh, Vec3(0, 10, 1), Vec3(0, 0, 1), Vec3(3, 3, 1), 0);
  const kest_Vertex& plate_outer = vertex_at(mesh, Vec3(0, 0, 1), 0);

  // Without related vertices the box corner touches nothing of the plate.
  EXPECT_EQ(common_face_of_vertex_and_edge(mesh, box_corner(), plate_edge), nullptr);
  EXPECT_EQ(common_face_of_face_and_vertex(mesh, plate_left_top, box_corner()), nullptr);
  EXPECT_EQ(common_face_of_vertices(mesh, box_corner(), plate_outer), nullptr);

  relate_corner();
  const kest_Face* found = common_face_of_vertex_and_edge(mesh, box_corner(), plate_edge);
  ASSERT_NE(found, nullptr);
  EXPECT_TRUE(found == &plate_left_top || found == &plate_front_top());
  EXPECT_EQ(common_face_of_edge_and_vertex(mesh, plate_edge, box_corner()), found);
  EXPECT_EQ(common_face_of_face_and_vertex(mesh, plate_left_top, box_corner()), &plate_left_top);
  EXPECT_EQ(common_face_of_vertex_and_face(mesh, box_corner(), plate_left_top), &plate_left_top);
  const kest_Face* shared = common_face_of_vertices(mesh, box_corner(), plate_outer);
  ASSERT_NE(shared, nullptr);
  EXPECT_TRUE(shared == &plate_left_top || shared == &plate_front_top());
  // The box's top lies around none of the group's vertices.
  EXPECT_EQ(common_face_of_face_and_vertex(mesh, box_top(), plate_corner()), nullptr);
}

TEST_F(BoxOnPlate, VertexAndFanEdgeShareTheContactFace) {
  // (6, 6, 1) of the plate is on the contact face, which is at the box's edge only through
  // the edge fan.
  const kest_Vertex& far_corner = vertex_at(mesh, Vec3(6, 6, 1), 0);
  EXPECT_EQ(common_face_of_vertex_and_edge(mesh, far_corner, box_front_bottom()), &contact_face());
}

TEST(PointOnEdge, InterpolatesFromOriginToTwinOrigin) {
  const KestMesh cube = KestGeometryTest::compact_box();
  const kest_Halfedge& h = halfedge_between(cube, Vec3(0, 0, 0), Vec3(1, 0, 0));
  const Vec3 p = point_on_edge(h, 0.25);
  EXPECT_DOUBLE_EQ(p.x, 0.25);
  EXPECT_DOUBLE_EQ(p.y, 0.0);
  EXPECT_DOUBLE_EQ(p.z, 0.0);
  const Vec3 beyond = point_on_edge(h, 2.0);
  EXPECT_DOUBLE_EQ(beyond.x, 2.0);
}

// Two faces on the edge (0,0,0)-(1,0,0): F on the +y side with normal nF, G with normal nG.
struct Dihedral {
  kest_Vertex a, b;
  kest_Face f, g;
  kest_Halfedge h, h_next, twin;

  Dihedral(const Vec3& nf, const Vec3& ng, const Vec3& end = Vec3(1, 0, 0)) {
    a.position = Vec3(0, 0, 0);
    b.position = end;
    f.normal = nf;
    g.normal = ng;
    h.origin = &a;
    h.next = &h_next;
    h.face = &f;
    h.twin = &twin;
    h_next.origin = &b;
    twin.origin = &b;
    twin.face = &g;
    twin.twin = &h;
  }
};

TEST(EdgeIsConvexOrFlat, Dihedrals) {
  const double s = 0.005;
  const double c = std::sqrt(1.0 - s * s);
  struct Case {
    const char* name;
    Vec3 nf, ng;
    Vec3 end;
    bool expected;
  };
  const std::vector<Case> cases = {
      {"outer edge", Vec3(0, 0, 1), Vec3(0, -1, 0), Vec3(1, 0, 0), true},
      {"flat", Vec3(0, 0, 1), Vec3(0, 0, 1), Vec3(1, 0, 0), true},
      {"inner edge of a step", Vec3(0, 0, 1), Vec3(0, 1, 0), Vec3(1, 0, 0), false},
      {"nearly flat", Vec3(0, 0, 1), Vec3(0, s, c), Vec3(1, 0, 0), true},
      {"folded back", Vec3(0, 0, 1), Vec3(0, s, -c), Vec3(1, 0, 0), false},
      {"just past nearly flat", Vec3(0, 0, 1), Vec3(0, 0.011, 0.99994), Vec3(1, 0, 0), false},
      {"zero length", Vec3(0, 0, 1), Vec3(0, -1, 0), Vec3(0, 0, 0), false},
      {"shorter than 1e-5", Vec3(0, 0, 1), Vec3(0, -1, 0), Vec3(9e-6, 0, 0), false},
      {"normal along the edge", Vec3(1, 0, 0), Vec3(0, -1, 0), Vec3(1, 0, 0), false},
  };
  for (const Case& k : cases) {
    const Dihedral d(k.nf, k.ng, k.end);
    EXPECT_EQ(edge_is_convex_or_flat(d.h), k.expected) << k.name;
  }
  Dihedral open(Vec3(0, 0, 1), Vec3(0, -1, 0));
  open.h.twin = nullptr;
  EXPECT_FALSE(edge_is_convex_or_flat(open.h)) << "open border";
  EXPECT_DOUBLE_EQ(point_on_edge(open.h, 0.5).x, 0.5) << "open border";
}

TEST(EdgeIsConvexOrFlat, CubeEdgesAndDiagonals) {
  const KestMesh cube = KestGeometryTest::compact_box();
  int convex = 0;
  for (const kest_Halfedge& h : cube.m_halfedges) {
    const bool diagonal = std::fabs(std::fabs(Vec3::dot(h.face->normal, h.twin->face->normal)) - 1.0) < 1e-12;
    EXPECT_TRUE(edge_is_convex_or_flat(h)) << "half-edge " << h.id << (diagonal ? " (diagonal)" : "");
    convex += !diagonal;
  }
  EXPECT_EQ(convex, 24);
}

TEST_F(BoxOnPlate, NetAtFaceWithAndWithoutPartner) {
  kest_Face& contact = face(contact_face());
  kest_Face& partner = mesh.m_faces[static_cast<std::size_t>(contact.partner)];
  kest_Face& lonely = face(plate_front_top());
  ASSERT_EQ(lonely.partner, -1);
  struct Case {
    int own, other, preferred, expected;
  };
  const std::vector<Case> cases = {
      {7, 5, 7, 7},     // own net preferred
      {-1, 5, 7, 5},    // partner's net when the face has none
      {3, 5, 5, 5},     // partner carries the preferred net
      {3, 5, 7, 3},     // own net before the partner's
      {-1, -1, 7, -1},  // neither has a net
  };
  for (const Case& c : cases) {
    contact.partner_key = c.own;
    partner.partner_key = c.other;
    EXPECT_EQ(net_at_face(mesh, contact, c.preferred), c.expected)
        << c.own << " " << c.other << " " << c.preferred;
  }
  lonely.partner_key = 4;
  EXPECT_EQ(net_at_face(mesh, lonely, 7), 4);
  EXPECT_EQ(net_at_face(mesh, lonely, 4), 4);
}

TEST_F(BoxOnPlate, NetAtFanEdge) {
  const kest_Halfedge& h = box_front_bottom();
  kest_Face& side = *h.face;               // box front side
  kest_Face& bottom = *h.twin->face;       // box bottom
  kest_Face& front = face(plate_front_top());
  kest_Face& contact = face(contact_face());
  struct Case {
    const char* name;
    int side, bottom, front, contact, preferred, expected;
  };
  const std::vector<Case> cases = {
      {"preferred on a fan face", 1, -1, 2, -1, 2, 2},
      {"preferred on the edge's face", 1, 6, 2, 3, 1, 1},
      {"running result: last pair's twin net", 1, -1, 2, -1, 9, 1},
      {"fan face's net kept when later pairs have none", -1, -1, 2, -1, 9, 2},
      {"no net anywhere", -1, -1, -1, -1, 9, -1},
  };
  for (const Case& c : cases) {
    side.partner_key = c.side;
    bottom.partner_key = c.bottom;
    front.partner_key = c.front;
    contact.partner_key = c.contact;
    EXPECT_EQ(net_at_edge(mesh, h, c.preferred), c.expected) << c.name;
  }
}

TEST(NetAtEdge, WithoutFanTheTwinFacesNetComesFirst) {
  KestMesh cube = KestGeometryTest::compact_box();
  kest_Halfedge& h = cube.m_halfedges[0];
  h.face->partner_key = 3;
  h.twin->face->partner_key = 8;
  EXPECT_EQ(net_at_edge(cube, h, 1), 8);
  EXPECT_EQ(net_at_edge(cube, h, 3), 3);
  h.twin->face->partner_key = -1;
  EXPECT_EQ(net_at_edge(cube, h, 1), 3);
}

TEST_F(BoxOnPlate, NetAtVertexWalksTheVertexGroup) {
  const kest_Face& plate_left_top = face_with(mesh, Vec3(0, 10, 1), Vec3(0, 0, 1), Vec3(3, 3, 1), 0);
  face(plate_left_top).partner_key = 4;
  face(box_top()).partner_key = 6;
  EXPECT_EQ(net_at_vertex(mesh, box_corner(), 4), -1);
  EXPECT_EQ(net_at_vertex(mesh, plate_corner(), 4), 4);
  EXPECT_EQ(net_at_vertex(mesh, plate_corner(), 9), 4);
  relate_corner();
  EXPECT_EQ(net_at_vertex(mesh, box_corner(), 4), 4);
  EXPECT_EQ(net_at_vertex(mesh, box_corner(), 9), 4);
}

// --- segment inside a body ---

FirstHitCast triangle_caster(const KestMesh& mesh) {
  return [&mesh](const Vec3& origin, const Vec3& direction) {
    return ElectricsTest::cast_over_triangles(mesh, origin, direction);
  };
}

TEST(SegmentInsideBody, CubesByRayCasting) {
  const KestMesh boxes = KestGeometryTest::compact_two_boxes_apart();
  const FirstHitCast cast = triangle_caster(boxes);
  struct Case {
    const char* name;
    Vec3 a, b;
    bool expected;
  };
  const std::vector<Case> cases = {
      {"inside, short", Vec3(0.2, 0.5, 0.5), Vec3(0.8, 0.5, 0.5), true},
      {"inside, skew", Vec3(0.2, 0.3, 0.4), Vec3(0.7, 0.6, 0.5), true},
      {"outside", Vec3(1.5, 0.5, 0.5), Vec3(2.5, 0.5, 0.5), false},
      {"shorter than 1e-5", Vec3(0.5, 0.5, 0.5), Vec3(0.5, 0.5, 0.500009), false},
      // Long: the points 0.1 inside the ends lie in the two cubes.
      {"long, ends inside", Vec3(0.5, 0.5, 0.5), Vec3(3.5, 0.5, 0.5), true},
      // Below a length of 1 only the midpoint counts.
      {"short, only the start inside", Vec3(0.95, 0.5, 0.5), Vec3(1.9, 0.5, 0.5), false},
      {"long, both ends outside", Vec3(1.2, 0.5, 0.5), Vec3(2.8, 0.5, 0.5), false},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(segment_inside_body(boxes, cast, c.a, c.b), c.expected) << c.name;
  }
  // The same answers from the scene's own rays, cast without the function wrapper.
  MeshRayScene scene;
  scene.build(boxes, true);
  ASSERT_TRUE(scene.is_valid());
  for (const Case& c : cases) {
    EXPECT_EQ(segment_inside_body(boxes, scene, c.a, c.b), c.expected) << "scene: " << c.name;
  }
}

// The scene's own test casts its rays in another order and stops once the answer is known:
// its answers are those of the same rays cast one after another through the function wrapper,
// for segments all over and around a box on a plate (partnered faces beneath it) and two cubes
// whose facing sides are partnered (rays from the gap hit one or both from behind).
TEST(SegmentInsideBody, SceneAnswersAsTheRaysInTurn) {
  KestMesh apart = KestGeometryTest::compact_two_boxes_apart();
  std::vector<int> facing;
  for (const kest_Face& f : apart.m_faces) {
    const double x = apart.m_vertices[std::size_t(f.triangles.front()[0])].position.x;
    if ((f.normal.x > 0.99 && x == 1.0) || (f.normal.x < -0.99 && x == 3.0)) facing.push_back(f.id);
  }
  ASSERT_EQ(facing.size(), 4u);  // two triangles each
  for (std::size_t i = 0; i < facing.size(); ++i) {
    apart.m_faces[std::size_t(facing[i])].partner = facing[(i + 2) % facing.size()];
  }
  const std::vector<Vec3> steps = {Vec3(0.6, 0, 0),    Vec3(0, 0.7, 0),    Vec3(0, 0, 0.8),
                                   Vec3(2.5, 0.5, 0),  Vec3(-1.5, 2, 0.5), Vec3(0.3, -0.4, -1.7),
                                   Vec3(4, 3, 2),      Vec3(0.2, 0.2, 0.2), Vec3(0, 1.5, 0)};
  const KestMesh plate = KestGeometryTest::compact_box_on_plate(KestGeometryTest::FaceStyle::Triangles);
  for (const KestMesh* mesh : std::vector<const KestMesh*>{&plate, &apart}) {
    MeshRayScene scene;
    scene.build(*mesh, true);
    ASSERT_TRUE(scene.is_valid());
    const FirstHitCast cast = [&scene](const Vec3& origin, const Vec3& direction) -> std::optional<int> {
      const std::optional<RayHit> hit =
          scene.intersect(origin, direction, 0.0f, std::numeric_limits<float>::infinity());
      if (!hit) return std::nullopt;
      return hit->face;
    };
    int inside = 0, outside = 0;
    for (double x = -0.5; x <= 10.5; x += 0.55) {
      for (double y = -0.5; y <= 10.5; y += 0.65) {
        for (double z = -0.5; z <= 4.5; z += 0.7) {
          for (const Vec3& step : steps) {
            const Vec3 a(x, y, z);
            const bool expected = segment_inside_body(*mesh, cast, a, a + step);
            EXPECT_EQ(segment_inside_body(*mesh, scene, a, a + step), expected)
                << x << " " << y << " " << z << " + " << step.x << " " << step.y << " " << step.z;
            (expected ? inside : outside) += 1;
          }
        }
      }
    }
    EXPECT_GT(inside, 100);
    EXPECT_GT(outside, 100);
  }
}

// Faces: 0 has a partner, 1 lies on a sphere, 2 is a plane facing the rays, 3 a plane facing
// away from +z rays.
KestMesh hit_kinds_mesh() {
  KestMesh mesh(80);
  mesh.m_faces.resize(4);
  for (int i = 0; i < 4; ++i) mesh.m_faces[static_cast<std::size_t>(i)].id = i;
  mesh.m_faces[0].partner = 3;
  mesh.m_faces[0].type = Plane;
  mesh.m_faces[1].type = Sphere;
  mesh.m_faces[2].type = Plane;
  for (auto& f : mesh.m_faces) f.normal = Vec3(0, 0, 0);
  return mesh;
}

TEST(SegmentInsideBody, CountsBackAndUncertainHits) {
  const KestMesh mesh = hit_kinds_mesh();
  constexpr int kBack = 0, kUncertain = 1, kFront = 2, kNone = -1;
  struct Case {
    const char* name;
    std::vector<int> hits;  // per cast in order: 4 primary, then 4 diagonal when cast
    bool expected;
    std::size_t casts;
  };
  const std::vector<Case> cases = {
      {"two back hits", {kBack, kNone, kBack, kNone}, true, 4},
      {"one back hit", {kBack, kFront, kNone, kFront}, false, 4},
      {"one back, two uncertain, diagonals back twice",
       {kBack, kUncertain, kUncertain, kNone, kNone, kBack, kFront, kBack}, true, 8},
      {"one back, two uncertain, diagonals back once",
       {kBack, kUncertain, kUncertain, kNone, kBack, kUncertain, kUncertain, kNone}, false, 8},
      {"uncertain hits alone", {kUncertain, kUncertain, kUncertain, kUncertain}, false, 4},
      // Three rays without a back or uncertain hit: the fourth cannot change the answer.
      {"open on three sides", {kNone, kFront, kNone, kBack}, false, 3},
      {"one uncertain in three", {kUncertain, kNone, kFront, kBack}, false, 3},
  };
  for (const Case& c : cases) {
    std::size_t calls = 0;
    const FirstHitCast cast = [&](const Vec3&, const Vec3&) -> std::optional<int> {
      const int hit = calls < c.hits.size() ? c.hits[calls] : kNone;
      ++calls;
      if (hit == kNone) return std::nullopt;
      return hit;
    };
    EXPECT_EQ(segment_inside_body(mesh, cast, Vec3(0, 0, 0), Vec3(0.5, 0, 0)), c.expected) << c.name;
    EXPECT_EQ(calls, c.casts) << c.name;
  }
}

TEST(SegmentInsideBody, TurnedRaysOfEverySampleRunAlongTheDiagonals) {
  // A segment of length 2 along x has three samples; each meets one back and two uncertain
  // hits and turns. Only the last sample's turned rays meet back faces, on the two diagonals
  // with a rising z. Every turned ray runs along one of the four diagonals of the primary
  // directions (+z, -y, -z, +y), normalized.
  const KestMesh mesh = hit_kinds_mesh();
  constexpr int kBack = 0, kUncertain = 1;
  const std::vector<Vec3> diagonals = {Vec3(0, -1, 1).normalized(), Vec3(0, -1, -1).normalized(),
                                       Vec3(0, 1, -1).normalized(), Vec3(0, 1, 1).normalized()};
  int turned = 0;
  int strays = 0;
  const FirstHitCast cast = [&](const Vec3& origin, const Vec3& d) -> std::optional<int> {
    if (std::fabs(d.x) + std::fabs(d.y) + std::fabs(d.z) == 1.0) {
      if (d.z == 1.0) return kBack;
      if (d.y == -1.0 || d.z == -1.0) return kUncertain;
      return std::nullopt;
    }
    ++turned;
    const bool along = std::any_of(diagonals.begin(), diagonals.end(), [&](const Vec3& e) {
      return e.x == d.x && e.y == d.y && e.z == d.z;
    });
    if (!along) ++strays;
    if (origin.x > 1.5 && d.z > 0.0) return kBack;
    return std::nullopt;
  };
  EXPECT_TRUE(segment_inside_body(mesh, cast, Vec3(0, 0, 0), Vec3(2, 0, 0)));
  EXPECT_EQ(turned, 12);
  EXPECT_EQ(strays, 0);
  // Without the back faces at the last sample no sample decides.
  const FirstHitCast open = [&](const Vec3& origin, const Vec3& d) -> std::optional<int> {
    return origin.x > 1.5 && d.z > 0.0 && std::fabs(d.z) < 1.0 ? std::nullopt : cast(origin, d);
  };
  turned = 0;
  EXPECT_FALSE(segment_inside_body(mesh, open, Vec3(0, 0, 0), Vec3(2, 0, 0)));
  EXPECT_EQ(strays, 0);
}

TEST(SegmentInsideBody, HitFromBehindByNormal) {
  KestMesh mesh(80);
  mesh.m_faces.resize(1);
  mesh.m_faces[0].id = 0;
  mesh.m_faces[0].type = Plane;
  // Every ray hits face 0; it counts from behind only for rays along its normal.
  const FirstHitCast cast = [](const Vec3&, const Vec3&) { return std::optional<int>(0); };
  // Segment along x: the primary rays run along +z, -y, -z, +y.
  mesh.m_faces[0].normal = Vec3(0, 0, 1);
  EXPECT_FALSE(segment_inside_body(mesh, cast, Vec3(0, 0, 0), Vec3(0.5, 0, 0)));
  mesh.m_faces[0].normal = Vec3(0, -0.6, 0.8);
  EXPECT_TRUE(segment_inside_body(mesh, cast, Vec3(0, 0, 0), Vec3(0.5, 0, 0)));
}

}  // namespace
