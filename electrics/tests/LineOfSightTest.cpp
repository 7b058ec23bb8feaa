// Line of sight between conductor elements: zero length, connections sliding over a common
// face, the direction tests at edges, vertices and face borders, connections between
// separate bodies with and without a wall, virtual-net points, and the adjacency of path
// ends.

#include <gtest/gtest.h>
#include <omp.h>

#include <cmath>
#include <limits>
#include <set>
#include <stdexcept>
#include <vector>

#include "KestGeometry/src/Core/KestMesh.h"
#include "KestGeometry/tests/support/CompactFixtures.h"
#include "KestGeometry/tests/support/GridCube.h"
#include "KestGeometry/tests/support/RepairFixtures.h"
#include "electrics/src/Clearance/LineOfSight.h"
#include "electrics/src/Primitives/PathSegment.h"
#include "electrics/src/RayScene/MeshRayScene.h"
#include "electrics/src/VirtualNets/ElectricNetVirtualNet.h"
#include "electrics/tests/ClearanceFixtures.h"

using namespace KestElectrics;
using KestGeometry::kest_Face;
using KestGeometry::kest_Halfedge;
using KestGeometry::kest_Vertex;
using KestGeometry::Vec3;
using KestGeometryTest::FaceStyle;
using KestGeometryTest::make_box;

namespace {

bool same(const Vec3& a, const Vec3& b) { return (a - b).length() < 1e-9; }

// Boxes of quad faces as parts 0, 1, ... of one mesh, with the ray scene and the tests.
struct Scene {
  KestGeometry::KestMesh mesh;
  MeshRayScene scene;
  std::unique_ptr<LineOfSight> sight;

  explicit Scene(const std::vector<std::pair<Vec3, Vec3>>& boxes) : Scene(make(boxes)) {}
  explicit Scene(KestGeometry::KestMesh model) : mesh(std::move(model)) {
    scene.build(mesh, true);
    sight = std::make_unique<LineOfSight>(mesh, scene);
  }
  static KestGeometry::KestMesh make(const std::vector<std::pair<Vec3, Vec3>>& boxes) {
    std::vector<KestGeometryTest::TestSolid> solids;
    for (const auto& [lo, hi] : boxes) solids.push_back(make_box(lo, hi, FaceStyle::Polygons));
    return KestGeometryTest::make_compact_mesh(solids);
  }
  const kest_Face& face(int part, const Vec3& normal) const {
    for (const auto& f : mesh.m_faces)
      if (f.part == part && Vec3::dot(f.normal, normal) > 0.999) return f;
    throw std::logic_error("no such face");
  }
  const kest_Halfedge& edge(const Vec3& a, const Vec3& b) const {
    for (const auto& h : mesh.m_halfedges)
      if (same(h.origin->position, a) && same(h.twin->origin->position, b)) return h;
    throw std::logic_error("no such edge");
  }
  const kest_Vertex& vertex(const Vec3& p, int part = 0) const {
    for (const auto& v : mesh.m_vertices)
      if (same(v.position, p) && v.halfedge->face->part == part) return v;
    throw std::logic_error("no such vertex");
  }
};

const std::pair<Vec3, Vec3> kPlate{{0, 0, 0}, {10, 10, 1}};
const std::pair<Vec3, Vec3> kCubeA{{0, 0, 0}, {1, 1, 1}};
const std::pair<Vec3, Vec3> kCubeB{{3, 0, 0}, {4, 1, 1}};
const std::pair<Vec3, Vec3> kWall{{1.8, -1, -1}, {2.2, 2, 2}};

// An L-shaped block of height 1 over the outline (0,0) (2,0) (2,1) (1,1) (1,2) (0,2): one
// concave edge, up its inner corner.
KestGeometry::KestMesh l_shaped_block() {
  const std::vector<Vec3> outline{{0, 0, 0}, {2, 0, 0}, {2, 1, 0}, {1, 1, 0}, {1, 2, 0}, {0, 2, 0}};
  std::vector<Vec3> points = outline;
  for (const Vec3& p : outline) points.push_back(p + Vec3(0, 0, 1));
  std::vector<std::vector<int>> loops{{5, 4, 3, 2, 1, 0}, {6, 7, 8, 9, 10, 11}};
  for (int i = 0; i < 6; ++i) loops.push_back({i, (i + 1) % 6, 6 + (i + 1) % 6, 6 + i});
  return KestGeometryTest::make_compact_mesh({KestGeometryTest::make_loop_solid(points, loops)});
}

}  // namespace

TEST(LineOfSight, PointsCloserThanTheToleranceAreNeverBlocked) {
  Scene s({kPlate});
  const kest_Face& top = s.face(0, {0, 0, 1});
  const kest_Face& bottom = s.face(0, {0, 0, -1});
  // Both points inside the plate.
  EXPECT_FALSE(s.sight->blocked_face_face(top, Vec3(5, 5, 0.5), bottom, Vec3(5, 5, 0.500005)));
  EXPECT_TRUE(s.sight->blocked_face_face(top, Vec3(5, 5, 1), bottom, Vec3(5, 5, 0)));
}

TEST(LineOfSight, SlidingOverACommonFace) {
  struct Case {
    const char* what;
    std::vector<std::pair<Vec3, Vec3>> boxes;
    bool blocked;
  };
  const std::vector<Case> cases = {
      {"free air above the face", {kPlate}, false},
      {"a body lying on the face between them", {kPlate, {{4, 4, 1}, {6, 6, 2}}}, true},
      {"a body beside the connection", {kPlate, {{7, 1, 1}, {9, 3, 2}}}, false},
  };
  for (const Case& c : cases) {
    Scene s(c.boxes);
    const kest_Halfedge& front = s.edge({0, 0, 1}, {10, 0, 1});
    const kest_Halfedge& back = s.edge({10, 10, 1}, {0, 10, 1});
    EXPECT_EQ(s.sight->blocked_edge_edge(front, {5, 0, 1}, back, {5, 10, 1}), c.blocked) << c.what;
    const kest_Face& top = s.face(0, {0, 0, 1});
    EXPECT_EQ(s.sight->blocked_edge_face(front, {5, 0, 1}, top, {5, 8, 1}), c.blocked) << c.what;
    const kest_Vertex& corner = s.vertex({0, 0, 1});
    EXPECT_EQ(s.sight->blocked_vertex_face(corner, top, {8, 8, 1}), c.blocked) << c.what;
  }
}

TEST(LineOfSight, DirectionTestsAtEdgesVerticesAndFaceBorders) {
  Scene s({kCubeA});
  const kest_Halfedge& topFront = s.edge({0, 0, 1}, {1, 0, 1});  // top (+z) and front (-y)
  const kest_Vertex& corner = s.vertex({1, 1, 1});
  const kest_Face& top = s.face(0, {0, 0, 1});
  struct Case {
    const char* what;
    Vec3 d;
    bool entersAtEdge, entersAtCorner;
  };
  const double r = 1.0 / std::sqrt(2.0);
  const double q = 1.0 / std::sqrt(3.0);
  const std::vector<Case> cases = {
      {"up and forward", {0, -r, r}, false, false},
      {"below both faces of the edge, out past the corner", {0, r, -r}, true, false},
      {"along the mean outward normal", {q, q, q}, false, false},
      {"into the solid", {-q, -q, -q}, false, true},
      {"down and back", {0, q, -q * 0.5}, true, false},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(s.sight->enters_body_at_edge(topFront, c.d), c.entersAtEdge) << c.what;
    EXPECT_EQ(s.sight->enters_body_at_vertex(corner, c.d), c.entersAtCorner) << c.what;
  }

  // Leaving the top face across its front edge (y = 0): a direction towards -y.
  struct Leave {
    const char* what;
    Vec3 d;
    bool leaves;
  };
  const std::vector<Leave> acrossEdge = {
      {"into the face", {0, 1, 0}, false},
      {"out across the edge", {0, -1, 0}, true},
      {"along the edge", {1, 0, 0}, false},
  };
  for (const Leave& c : acrossEdge) {
    EXPECT_EQ(s.sight->leaves_face_across_edge(topFront, c.d, top), c.leaves) << c.what;
  }
  // At the convex corner (1, 1, 1) leaving across either of its two edges counts.
  const std::vector<Leave> atCorner = {
      {"into the face", {-r, -r, 0}, false},
      {"out across both edges", {r, r, 0}, true},
      {"out across one edge", {1, 0, 0}, true},
      {"along one edge", {-1, 0, 0}, false},
  };
  for (const Leave& c : atCorner) {
    EXPECT_EQ(s.sight->leaves_face_at_corner(corner, c.d, top), c.leaves) << c.what;
  }
}

TEST(LineOfSight, CommonFacesInIndexOrder) {
  Scene s({kCubeA});
  const kest_Halfedge& topFront = s.edge({0, 0, 1}, {1, 0, 1});
  const kest_Halfedge& topBack = s.edge({1, 1, 1}, {0, 1, 1});
  const kest_Vertex& v = s.vertex({1, 0, 1});
  const kest_Vertex& w = s.vertex({1, 1, 0});
  const int top = s.face(0, {0, 0, 1}).id;
  const int front = s.face(0, {0, -1, 0}).id;
  const int right = s.face(0, {1, 0, 0}).id;
  std::set<int> out;
  s.sight->common_faces_of_edges(out, topFront, topBack);
  EXPECT_EQ(out, std::set<int>{top});
  out.clear();
  s.sight->common_faces_of_vertex_and_edge(out, v, topFront);
  EXPECT_EQ(out, (std::set<int>{top, front}));
  out.clear();
  s.sight->common_faces_of_vertices(out, v, w);
  EXPECT_EQ(out, std::set<int>{right});
}

// Every pair of cube edges (the same edge and its twin included): the faces both edges touch,
// a partnered face only from its lower-id side, ascending. The top face's partner has a lower
// id (left out), the front face's a higher one (kept).
TEST(LineOfSight, CommonFacesOfEveryEdgePair) {
  Scene s({kCubeA});
  kest_Face& top = s.mesh.m_faces[std::size_t(s.face(0, {0, 0, 1}).id)];
  kest_Face& front = s.mesh.m_faces[std::size_t(s.face(0, {0, -1, 0}).id)];
  top.partner = top.id == 0 ? -2 : top.id - 1;
  front.partner = front.id + 100;
  const auto faces = [](const kest_Halfedge& h) {
    return std::set<int>{h.face->id, h.twin->face->id};
  };
  int shared = 0;
  for (const kest_Halfedge& a : s.mesh.m_halfedges) {
    for (const kest_Halfedge& b : s.mesh.m_halfedges) {
      std::set<int> expected;
      for (const int id : faces(b)) {
        const kest_Face& f = s.mesh.m_faces[std::size_t(id)];
        if ((f.partner == -1 || f.id < f.partner) && faces(a).count(id) != 0) expected.insert(id);
      }
      std::set<int> out;
      s.sight->common_faces_of_edges(out, a, b);
      EXPECT_EQ(out, expected) << a.id << " " << b.id;
      shared += int(expected.size());
    }
  }
  EXPECT_GT(shared, 0);
}

// The apex of a pyramid over a 40-gon touches more faces than the common-face lists keep
// inline: the lists of the apex with itself, with a side edge and with a base corner still
// hold each common face once, ascending.
TEST(LineOfSight, CommonFacesOfAVertexWithManyFaces) {
  constexpr int kSides = 40;
  std::vector<Vec3> points{Vec3(0, 0, 1)};
  for (int i = 0; i < kSides; ++i) {
    const double a = 2.0 * M_PI * i / kSides;
    points.emplace_back(std::cos(a), std::sin(a), 0.0);
  }
  std::vector<std::vector<int>> loops;
  std::vector<int> base;
  for (int i = 0; i < kSides; ++i) {
    loops.push_back({0, 1 + i, 1 + (i + 1) % kSides});
    base.push_back(kSides - i);
  }
  loops.push_back(base);
  Scene s(KestGeometryTest::make_compact_mesh({KestGeometryTest::make_loop_solid(points, loops)}));
  const kest_Vertex* apex = nullptr;
  for (const auto& v : s.mesh.m_vertices)
    if (same(v.position, points[0])) apex = &v;
  ASSERT_NE(apex, nullptr);
  std::set<int> sides;
  for (const auto& f : s.mesh.m_faces)
    if (f.normal.z > 0.0) sides.insert(f.id);
  ASSERT_EQ(sides.size(), std::size_t(kSides));

  std::set<int> out;
  s.sight->common_faces_of_vertices(out, *apex, *apex);
  EXPECT_EQ(out, sides);
  const kest_Halfedge& side = s.edge(points[0], points[1]);
  out.clear();
  s.sight->common_faces_of_vertex_and_edge(out, *apex, side);
  EXPECT_EQ(out, (std::set<int>{side.face->id, side.twin->face->id}));
  out.clear();
  s.sight->common_faces_of_vertices(out, *apex, s.vertex(points[3]));
  EXPECT_EQ(out.size(), 2u);
  for (const int id : out) EXPECT_EQ(sides.count(id), 1u);
}

TEST(LineOfSight, ConnectionsBetweenBodies) {
  struct Case {
    const char* what;
    std::vector<std::pair<Vec3, Vec3>> boxes;
    bool blocked;
  };
  const std::vector<Case> cases = {
      {"facing faces in free air", {kCubeA, kCubeB}, false},
      {"an insulating wall between", {kCubeA, kCubeB, kWall}, true},
  };
  for (const Case& c : cases) {
    Scene s(c.boxes);
    const kest_Face& fa = s.face(0, {1, 0, 0});
    const kest_Face& fb = s.face(1, {-1, 0, 0});
    EXPECT_EQ(s.sight->blocked_face_face(fa, {1, 0.5, 0.5}, fb, {3, 0.5, 0.5}), c.blocked) << c.what;
    const kest_Halfedge& ea = s.edge({1, 0, 1}, {1, 1, 1});
    EXPECT_EQ(s.sight->blocked_edge_face(ea, {1, 0.5, 1}, fb, {3, 0.5, 0.5}), c.blocked) << c.what;
    const kest_Halfedge& eb = s.edge({3, 1, 1}, {3, 0, 1});
    EXPECT_EQ(s.sight->blocked_edge_edge(ea, {1, 0.5, 1}, eb, {3, 0.5, 1}), c.blocked) << c.what;
    EXPECT_EQ(s.sight->blocked_vertex_face(s.vertex({1, 1, 1}), fb, {3, 0.9, 0.9}), c.blocked)
        << c.what;
  }
  // A face turned away from the other point blocks.
  Scene s({kCubeA, kCubeB});
  EXPECT_TRUE(s.sight->blocked_face_face(s.face(0, {-1, 0, 0}), {0, 0.5, 0.5}, s.face(1, {-1, 0, 0}),
                                         {3, 0.5, 0.5}));
  // Through cube A from its left face to B.
  EXPECT_TRUE(s.sight->blocked_edge_face(s.edge({0, 1, 1}, {0, 0, 1}), {0, 0.5, 1},
                                         s.face(1, {-1, 0, 0}), {3, 0.5, 0.5}));
}

TEST(LineOfSight, VirtualNetPoints) {
  Scene s({kCubeA, kCubeB});
  const kest_Face& fa = s.face(0, {1, 0, 0});
  const kest_Face& fb = s.face(1, {-1, 0, 0});
  const auto point_net = [&](double offset) {
    ElectricNetVirtualNet n;
    n.type = VirtualNetType::Point;
    n.face = fb.id;
    n.origin = Vec3(3, 0.5, 0.5);
    n.direction = Vec3(-1, 0, 0);
    n.offset = offset;
    return n;
  };
  struct Case {
    const char* what;
    double offset;
    Vec3 from;  // on A's right face
    bool blocked;
  };
  const std::vector<Case> cases = {
      // On B's face: tested as a face point, so a grazing connection along B's face blocks.
      {"on the face, facing", 0.005, {1, 0.5, 0.5}, false},
      {"free point, facing", 0.02, {1, 0.5, 0.5}, false},
  };
  for (const Case& c : cases) {
    const ElectricNetVirtualNet n = point_net(c.offset);
    EXPECT_EQ(s.sight->blocked_face_virtual_net(fa, c.from, n, n.origin), c.blocked) << c.what;
    EXPECT_EQ(s.sight->blocked_virtual_net_face(n, n.origin, fa, c.from), c.blocked) << c.what;
  }
  // A point on B's face seen from B's own face runs along the face: sliding test, free.
  // As a free point 0.02 off the face it is seen from behind the face only through B.
  const ElectricNetVirtualNet onFace = point_net(0.005);
  const ElectricNetVirtualNet offFace = point_net(0.02);
  const kest_Face& bTop = s.face(1, {0, 0, 1});
  EXPECT_TRUE(s.sight->blocked_face_virtual_net(bTop, {3.5, 0.5, 1}, onFace, {3, 0.5, 0.5}));
  EXPECT_TRUE(s.sight->blocked_face_virtual_net(bTop, {3.5, 0.5, 1}, offFace, {3, 0.5, 0.5}));
  // A direction into the face is blocked by the face itself.
  const kest_Face& aTop = s.face(0, {0, 0, 1});
  EXPECT_TRUE(s.sight->blocked_face_virtual_net(aTop, {0.5, 0.5, 1}, offFace, {0.5, 0.5, 0.2}));
  // Two free points with a wall between.
  Scene walled({kCubeA, kCubeB, kWall});
  ElectricNetVirtualNet m = point_net(0.5);
  ElectricNetVirtualNet k = point_net(0.5);
  EXPECT_TRUE(walled.sight->blocked_virtual_net_virtual_net(m, {1.2, 0.5, 0.5}, k, {2.8, 0.5, 0.5}));
  EXPECT_FALSE(s.sight->blocked_virtual_net_virtual_net(m, {1.2, 0.5, 0.5}, k, {2.8, 0.5, 0.5}));
}

TEST(LineOfSight, PrimitivesTouch) {
  Scene s({kCubeA, kCubeB});
  const VirtualNetRanges nets;
  const kest_Halfedge& e = s.edge({1, 0, 1}, {1, 1, 1});
  const int va = s.vertex({1, 1, 1}).id;
  const int vb = s.vertex({3, 0, 0}, 1).id;
  struct Case {
    const char* what;
    EncodedPrimitive a, b;
    bool touch;
  };
  const std::vector<Case> cases = {
      {"equal ids", edge_primitive(s.mesh, e.id), edge_primitive(s.mesh, e.id), false},
      {"edge and its end vertex", edge_primitive(s.mesh, e.id), vertex_primitive(s.mesh, va), true},
      {"vertices of different parts", vertex_primitive(s.mesh, va), vertex_primitive(s.mesh, vb), false},
      {"edge and its face", edge_primitive(s.mesh, e.id), face_primitive(s.mesh, e.face->id), true},
      {"invalid end", kInvalidPrimitive, vertex_primitive(s.mesh, va), false},
  };
  for (const Case& c : cases) {
    PathSegment seg;
    seg.start_primitive = c.a;
    seg.end_primitive = c.b;
    EXPECT_EQ(primitives_touch(s.mesh, nets, seg), c.touch) << c.what;
  }
}

TEST(LineOfSight, PointNetOnItsFaceIsAFacePoint) {
  Scene s({kCubeA});
  const kest_Face& top = s.face(0, {0, 0, 1});
  const kest_Halfedge& front = s.edge({0, 0, 1}, {1, 0, 1});
  const kest_Vertex& corner = s.vertex({0, 0, 1});
  struct Case {
    const char* what;
    double offset;
    bool blocked;
  };
  // The same point on the top face: as a face point the connection slides over the face;
  // as a free point it leaves the edge (the corner) below both faces' tolerance.
  const std::vector<Case> cases = {
      {"offset 0.005: on the face", 0.005, false},
      {"offset 0.02: a free point", 0.02, true},
  };
  for (const Case& c : cases) {
    ElectricNetVirtualNet n;
    n.type = VirtualNetType::Point;
    n.face = top.id;
    n.origin = Vec3(0.5, 0.5, 1.0);
    n.direction = Vec3(0, 0, 1);
    n.offset = c.offset;
    const Vec3 pn(0.5, 0.5, 1.0);
    EXPECT_EQ(s.sight->blocked_edge_virtual_net(front, {0.5, 0, 1}, n, pn), c.blocked) << c.what;
    EXPECT_EQ(s.sight->blocked_virtual_net_edge(n, pn, front, {0.5, 0, 1}), c.blocked) << c.what;
    EXPECT_EQ(s.sight->blocked_vertex_virtual_net(corner, n, pn), c.blocked) << c.what;
    EXPECT_EQ(s.sight->blocked_virtual_net_vertex(n, pn, corner), c.blocked) << c.what;
  }
}


TEST(LineOfSight, ConcaveEdgeEntersAlongEitherFace) {
  Scene s(KestGeometryTest::make_compact_mesh({ClearanceTest::l_prism()}));
  const kest_Halfedge& notch = s.edge({1, 0, 1}, {1, 1, 1});
  ASSERT_FALSE(edge_is_convex_or_flat(notch));
  struct Case {
    const char* what;
    Vec3 d;
    bool enters;
  };
  const double r = 1.0 / std::sqrt(2.0);
  const std::vector<Case> cases = {
      {"out into the notch", {r, 0, r}, false},
      {"along the lower arm's top", {1, 0, 0}, true},
      {"along the upper arm's side", {0, 0, 1}, true},
      {"into the body", {-r, 0, -r}, true},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(s.sight->enters_body_at_edge(notch, c.d), c.enters) << c.what;
    EXPECT_EQ(s.sight->enters_body_at_edge(*notch.twin, c.d), c.enters) << c.what;
  }
}

// The faces, polygons and edge shapes the tests read from lists made once answer as the walks
// over the mesh: on a box standing on a plate whose corners at (3, 3, 1) are copies of each
// other, for every vertex (its copy's faces and polygon included) and every half-edge, and
// for a vertex outside the mesh's list.
TEST(LineOfSight, KeptListsAnswerAsTheMeshWalks) {
  KestGeometry::KestMesh model = KestGeometryTest::compact_box_on_plate();
  kest_Vertex* corners[2] = {nullptr, nullptr};
  for (kest_Vertex& v : model.m_vertices) {
    if (!same(v.position, Vec3(3, 3, 1))) continue;
    corners[v.halfedge->face->part == 0 ? 0 : 1] = &v;
  }
  ASSERT_NE(corners[0], nullptr);
  ASSERT_NE(corners[1], nullptr);
  for (int k = 0; k < 2; ++k) {
    corners[k]->flag = 1;
    model.m_related_vertices[corners[k]->id] = {corners[1 - k]};
  }
  Scene s(std::move(model));
  const KestGeometry::KestMesh& mesh = s.mesh;

  // The faces around a vertex and its copies, ascending, a partnered face from its lower id.
  const auto walked = [&](const kest_Vertex& v) {
    std::set<int> ids;
    v.for_each_adjacent_face(mesh, [&](const kest_Face& f) { ids.insert(f.id); });
    return ids;
  };
  const auto partnered = [&](const std::set<int>& a, const std::set<int>& b) {
    std::set<int> out;
    for (const int id : b) {
      const kest_Face& f = mesh.m_faces[std::size_t(id)];
      if (a.count(id) != 0 && (f.partner == -1 || f.id < f.partner)) out.insert(id);
    }
    return out;
  };
  // Directions over the sphere, with the axis directions exactly.
  std::vector<Vec3> directions;
  for (int i = 0; i <= 12; ++i) {
    for (int j = 0; j < 24; ++j) {
      const double theta = M_PI * i / 12.0;
      const double phi = 2.0 * M_PI * j / 24.0;
      directions.emplace_back(std::sin(theta) * std::cos(phi), std::sin(theta) * std::sin(phi), std::cos(theta));
    }
  }
  const kest_Vertex& far = s.vertex(Vec3(10, 10, 1));
  int shared = 0;
  int entering = 0;
  for (const kest_Vertex& v : mesh.m_vertices) {
    std::set<int> out;
    s.sight->common_faces_of_vertices(out, v, far);
    EXPECT_EQ(out, partnered(walked(v), walked(far))) << "vertex " << v.id;
    out.clear();
    s.sight->common_faces_of_vertices(out, v, v);
    EXPECT_EQ(out, partnered(walked(v), walked(v))) << "vertex " << v.id;
    const KestElectrics::FacePolygon own(v);
    std::vector<KestElectrics::FacePolygon> copies;
    if (v.has_related_vertices()) {
      for (const kest_Vertex* w : mesh.m_related_vertices.at(v.id)) copies.emplace_back(*w);
    }
    for (const Vec3& d : directions) {
      bool expected = own.contains_direction(d, 0.001) != KestElectrics::FacePolygon::kInFront;
      for (const auto& p : copies) expected = expected || p.contains_direction(d, 0.001) != KestElectrics::FacePolygon::kInFront;
      EXPECT_EQ(s.sight->enters_body_at_vertex(v, d), expected) << "vertex " << v.id;
      entering += expected ? 1 : 0;
    }
    shared += int(out.size());
  }
  EXPECT_GT(shared, 0);
  EXPECT_GT(entering, 0);

  // A corner and its copy offer each other's faces.
  std::set<int> out;
  s.sight->common_faces_of_vertices(out, *corners[0], s.vertex(Vec3(3, 3, 4), 1));
  EXPECT_FALSE(out.empty());
  // A vertex outside the mesh's list is walked as before.
  const kest_Vertex outside = mesh.m_vertices[std::size_t(corners[1]->id)];
  out.clear();
  s.sight->common_faces_of_vertices(out, outside, s.vertex(Vec3(3, 3, 4), 1));
  std::set<int> inside;
  s.sight->common_faces_of_vertices(inside, *corners[1], s.vertex(Vec3(3, 3, 4), 1));
  EXPECT_EQ(out, inside);
  for (const Vec3& d : directions)
    EXPECT_EQ(s.sight->enters_body_at_vertex(outside, d), s.sight->enters_body_at_vertex(*corners[1], d));

  // Each half-edge and its fan's members with their shapes as edge_is_convex_or_flat gives
  // them, into their two faces: on the box and plate, and on an L-shaped block with a
  // concave edge.
  const auto checkEdges = [&](const Scene& scene) {
    int concave = 0;
    const auto enters = [&](const kest_Halfedge& h, const Vec3& d) {
      if (h.face == nullptr || h.twin == nullptr || h.twin->face == nullptr) return false;
      const bool convex = KestElectrics::edge_is_convex_or_flat(h);
      const double ta = Vec3::dot(h.face->normal, d);
      const double tb = Vec3::dot(h.twin->face->normal, d);
      return convex ? (ta < 0.00175 && tb < 0.00175) : (ta < 0.00175 || tb < 0.00175);
    };
    for (const kest_Halfedge& h : scene.mesh.m_halfedges) {
      if (h.face != nullptr && h.twin != nullptr && h.twin->face != nullptr &&
          !KestElectrics::edge_is_convex_or_flat(h))
        ++concave;
      for (const Vec3& d : directions) {
        bool expected = enters(h, d);
        if (h.edge_fan >= 0) {
          for (const kest_Halfedge* g : *scene.mesh.edge_fan(h.edge_fan))
            expected = expected || (g != nullptr && enters(*g, d));
        }
        EXPECT_EQ(scene.sight->enters_body_at_edge(h, d), expected) << "half-edge " << h.id;
      }
    }
    return concave;
  };
  checkEdges(s);
  const Scene block(l_shaped_block());
  EXPECT_EQ(checkEdges(block), 2);  // the two half-edges up the inner corner
}

// The box-wide answers of the sight parts hold for each pair of points they cover: on an
// L-shaped block (a concave edge in its inner corner) and a box standing on a plate (edges
// with fans), from every edge's box toward small boxes all around, above and just off the
// faces' planes. The boxes closer than the zero length are never answered.
TEST(LineOfSight, BoxWideAnswersHoldForEveryPointPair) {
  const Scene block(l_shaped_block());
  const Scene stack(KestGeometryTest::compact_box_on_plate());

  struct Case {
    const Scene* scene;
    std::vector<double> xs, ys, zs;  // the target boxes' low corners
    double size;
  };
  const std::vector<double> heights{-1.5, -0.3, -0.01, 0.0, 0.002, 0.3, 0.999, 1.0, 1.004, 1.3, 2.5};
  const std::vector<Case> cases{
      {&block, {-1.5, -0.2, 0.4, 0.9, 1.02, 1.5, 2.5}, {-1.5, -0.2, 0.4, 0.9, 1.02, 1.5, 2.5}, heights, 0.2},
      {&block, {-0.5, 0.999, 1.001, 3.0}, {-0.5, 0.999, 1.001, 3.0}, heights, 0.001},
      // Less than the front margin above the top, but steeper than it seen from nearby.
      {&block, {0.4, 1.5}, {0.3, 0.6}, {1.0008}, 0.0001},
      {&stack, {-2.0, 1.0, 2.9, 4.0, 6.1, 11.0}, {-2.0, 1.0, 2.9, 4.0, 6.1, 11.0}, {-1.0, 0.5, 0.999, 1.002, 2.0, 4.5}, 0.5},
  };
  int answered = 0, apart = 0, pairs = 0;
  for (const Case& c : cases) {
    const KestGeometry::KestMesh& mesh = c.scene->mesh;
    const LineOfSight& sight = *c.scene->sight;
    for (const kest_Halfedge& a : mesh.m_halfedges) {
      const Vec3& p0 = a.origin->position;
      const Vec3& p1 = a.twin->origin->position;
      const Vec3 from_low(std::min(p0.x, p1.x), std::min(p0.y, p1.y), std::min(p0.z, p1.z));
      const Vec3 from_high(std::max(p0.x, p1.x), std::max(p0.y, p1.y), std::max(p0.z, p1.z));
      for (const double x : c.xs) {
        for (const double y : c.ys) {
          for (const double z : c.zs) {
            const Vec3 to_low(x, y, z);
            const Vec3 to_high = to_low + Vec3(c.size, c.size, c.size);
            if (!sight.enters_body_at_edge_toward(a, from_low, from_high, to_low, to_high)) continue;
            ++answered;
            for (int i = 0; i <= 4; ++i) {
              const Vec3 p = p0 + (p1 - p0) * (i / 4.0);
              for (int k = 0; k < 27; ++k) {
                const Vec3 f((k % 3) / 2.0, (k / 3 % 3) / 2.0, (k / 9) / 2.0);
                const Vec3 q = to_low + Vec3(f.x * c.size, f.y * c.size, f.z * c.size);
                const Vec3 d = q - p;
                ASSERT_GE(d.length(), 1e-5);
                EXPECT_TRUE(sight.enters_body_at_edge(a, d / d.length()))
                    << "half-edge " << a.id << " toward (" << q.x << ", " << q.y << ", " << q.z << ")";
              }
            }
          }
        }
      }
      // Apart edges share no face in the tests' common-face lists.
      for (const kest_Halfedge& b : mesh.m_halfedges) {
        ++pairs;
        if (!sight.edge_apart_from(a, b)) continue;
        ++apart;
        std::set<int> out;
        sight.common_faces_of_edges(out, a, b);
        sight.common_faces_of_vertex_and_edge(out, *b.origin, a);
        sight.common_faces_of_vertex_and_edge(out, *b.twin->origin, a);
        EXPECT_TRUE(out.empty()) << "half-edges " << a.id << " and " << b.id;
      }
      EXPECT_FALSE(sight.edge_apart_from(a, a));
      EXPECT_FALSE(sight.edge_apart_from(a, *a.twin));
    }
  }
  EXPECT_GT(answered, 500);
  EXPECT_GT(apart, pairs / 4);

  // Closer than the zero length, or overlapping: no answer.
  const kest_Halfedge& top = block.edge(Vec3(0, 0, 1), Vec3(2, 0, 1));
  EXPECT_TRUE(block.sight->enters_body_at_edge_toward(top, Vec3(0, 0, 1), Vec3(2, 0, 1), Vec3(0.5, 0.5, -1.0),
                                                      Vec3(0.6, 0.6, -0.9)));
  EXPECT_FALSE(block.sight->enters_body_at_edge_toward(top, Vec3(0, 0, 1), Vec3(2, 0, 1), Vec3(0.5, 1e-6, 0.99999),
                                                       Vec3(0.6, 2e-6, 0.999995)));
  EXPECT_FALSE(block.sight->enters_body_at_edge_toward(top, Vec3(0, 0, 1), Vec3(2, 0, 1), Vec3(0.5, -0.5, 0.5),
                                                       Vec3(0.6, 0.5, 0.6)));
}

// The box-wide answer at an edge reads both of its faces: at the L-shaped block's concave
// edge a box behind either face is blind, at a convex edge only a box behind both is; each
// from both half-edges, so that either face comes first.
TEST(LineOfSight, BoxWideAnswersAtAnEdgeReadBothFaces) {
  const Scene block(l_shaped_block());
  struct Case {
    const char* what;
    Vec3 edgeLow, edgeHigh;  // the vertical edge
    double x0, x1, y0, y1;   // the target box, z from 0.4 to 0.6
    bool blind;
  };
  const std::vector<Case> cases{
      {"concave, behind the x = 1 face only", {1, 1, 0}, {1, 1, 1}, -1.0, -0.5, 1.5, 2.0, true},
      {"concave, behind the y = 1 face only", {1, 1, 0}, {1, 1, 1}, 1.5, 2.0, -1.0, -0.5, true},
      {"concave, behind both", {1, 1, 0}, {1, 1, 1}, -1.0, -0.5, -1.0, -0.5, true},
      {"concave, out into the notch", {1, 1, 0}, {1, 1, 1}, 1.5, 2.0, 1.5, 2.0, false},
      {"convex, behind the y = 0 face only", {2, 0, 0}, {2, 0, 1}, 3.0, 3.5, 0.5, 1.0, false},
      {"convex, behind the x = 2 face only", {2, 0, 0}, {2, 0, 1}, 0.5, 1.0, -1.5, -1.0, false},
      {"convex, behind both", {2, 0, 0}, {2, 0, 1}, 0.5, 1.0, 0.3, 0.6, true},
      {"convex, in front of both", {2, 0, 0}, {2, 0, 1}, 3.0, 3.5, -1.0, -0.5, false},
  };
  for (const Case& c : cases) {
    const kest_Halfedge& up = block.edge(c.edgeLow, c.edgeHigh);
    ASSERT_EQ(edge_is_convex_or_flat(up), c.edgeLow.x == 2.0) << c.what;
    const Vec3 to_low(c.x0, c.y0, 0.4), to_high(c.x1, c.y1, 0.6);
    for (const kest_Halfedge* a : {&up, static_cast<const kest_Halfedge*>(up.twin)}) {
      EXPECT_EQ(block.sight->enters_body_at_edge_toward(*a, c.edgeLow, c.edgeHigh, to_low, to_high), c.blind)
          << c.what << (a == &up ? ", upward" : ", downward");
    }
  }
}

// The box-wide answer at a vertex holds for each pair of points it covers: on the L-shaped
// block (saddle corners at its concave edge), the box standing on a plate (corners with
// copies and partnered faces) and a faceted cylinder (many triangles around a cap's centre),
// from every vertex and from small boxes around it toward boxes all around and just off the
// faces' planes; and a plate with a slot, whose corners at the slot have the plate around more
// than half their directions, toward boxes below and beside it. Apart vertices share no face in
// the tests' common-face lists.
TEST(LineOfSight, VertexBoxWideAnswersHoldForEveryPointPair) {
  const Scene block(l_shaped_block());
  const Scene stack(KestGeometryTest::compact_box_on_plate(FaceStyle::Polygons));
  const Scene cylinder(KestGeometryTest::compact_faceted_cylinder(12));
  const Scene slotted(KestGeometryTest::make_compact_mesh(std::vector<KestGeometryTest::HoledTestSolid>{
      KestGeometryTest::make_slotted_plate(Vec3(0, 0, 0), 1, 1, 0.1, Vec3(0.3, 0.3, 0), Vec3(0.7, 0.7, 0))}));

  struct Case {
    const Scene* scene;
    std::vector<double> xs, ys, zs;  // the target boxes' low corners
    double size;
    double spread;  // the source box around the vertex: 0 for the vertex alone
  };
  const std::vector<double> heights{-1.5, -0.3, -0.01, 0.0, 0.002, 0.3, 0.999, 1.0, 1.004, 1.3, 2.5};
  const std::vector<Case> cases{
      {&block, {-1.5, -0.2, 0.4, 0.9, 1.02, 1.5, 2.5}, {-1.5, -0.2, 0.4, 0.9, 1.02, 1.5, 2.5}, heights, 0.2, 0.0},
      {&block, {-0.5, 0.999, 1.001, 3.0}, {-0.5, 0.999, 1.001, 3.0}, heights, 0.001, 0.0},
      {&block, {-1.5, 0.4, 1.5, 2.5}, {-1.5, 0.4, 1.5, 2.5}, heights, 0.2, 0.01},
      // Less than the margins below the top, but steeper than them seen from nearby.
      {&block, {0.4, 1.5, 2.0005}, {0.3, 0.6, -0.0005}, {0.9992, 0.99999}, 0.0001, 0.0},
      {&stack, {-2.0, 1.0, 2.9, 4.0, 6.1, 11.0}, {-2.0, 1.0, 2.9, 4.0, 6.1, 11.0}, {-1.0, 0.5, 0.999, 1.002, 2.0, 4.5}, 0.5, 0.0},
      {&cylinder, {-12.0, -6.0, -1.0, 0.5, 4.0, 9.0}, {-12.0, -6.0, -1.0, 0.5, 4.0, 9.0}, {-4.0, -0.01, 0.5, 5.0, 9.999, 10.01, 14.0}, 1.0, 0.0},
      {&slotted, {-1.0, -0.2, 0.35, 0.45, 0.9, 1.5}, {-1.0, -0.2, 0.35, 0.45, 0.9, 1.5}, {-1.0, -0.4, -0.05, 0.3, 0.8}, 0.2, 0.0},
  };
  int answered = 0, apart = 0, pairs = 0, slotCorners = 0;
  for (const Case& c : cases) {
    const KestGeometry::KestMesh& mesh = c.scene->mesh;
    const LineOfSight& sight = *c.scene->sight;
    int caseAnswered = 0;
    for (const kest_Vertex& v : mesh.m_vertices) {
      const Vec3& pv = v.position;
      const Vec3 spread(c.spread, c.spread, c.spread);
      const Vec3 from_low = pv - spread, from_high = pv + spread;
      for (const double x : c.xs) {
        for (const double y : c.ys) {
          for (const double z : c.zs) {
            const Vec3 to_low(x, y, z);
            const Vec3 to_high = to_low + Vec3(c.size, c.size, c.size);
            const bool blind = c.spread == 0.0 ? sight.vertex_blind_toward(v, *v.halfedge, to_low, to_high)
                                               : sight.enters_body_at_vertex_toward(v, from_low, from_high, to_low, to_high);
            if (c.spread == 0.0) {
              EXPECT_EQ(blind, sight.enters_body_at_vertex_toward(v, pv, pv, to_low, to_high) &&
                                   sight.vertex_apart_from(v, *v.halfedge));
              if (!sight.enters_body_at_vertex_toward(v, pv, pv, to_low, to_high)) continue;
            } else if (!blind) {
              continue;
            }
            ++answered;
            ++caseAnswered;
            const auto atSlot = [](double u) { return std::fabs(u - 0.3) < 1e-9 || std::fabs(u - 0.7) < 1e-9; };
            if (c.scene == &slotted && atSlot(pv.x) && atSlot(pv.y)) ++slotCorners;
            for (int i = 0; i < 27; ++i) {
              const Vec3 s((i % 3) - 1.0, (i / 3 % 3) - 1.0, (i / 9) - 1.0);
              const Vec3 p = pv + c.spread * s;
              for (int k = 0; k < 64; ++k) {
                const Vec3 f((k % 4) / 3.0, (k / 4 % 4) / 3.0, (k / 16) / 3.0);
                const Vec3 q = to_low + Vec3(f.x * c.size, f.y * c.size, f.z * c.size);
                const Vec3 d = q - p;
                ASSERT_GE(d.length(), 1e-5);
                EXPECT_TRUE(sight.enters_body_at_vertex(v, d / d.length()))
                    << "vertex " << v.id << " at (" << pv.x << ", " << pv.y << ", " << pv.z << ") toward (" << q.x
                    << ", " << q.y << ", " << q.z << ")";
              }
              if (c.spread == 0.0) break;
            }
          }
        }
      }
      // Apart from an edge: no common face with it or with its ends.
      for (const kest_Halfedge& b : mesh.m_halfedges) {
        ++pairs;
        if (!sight.vertex_apart_from(v, b)) continue;
        ++apart;
        std::set<int> out;
        sight.common_faces_of_vertex_and_edge(out, v, b);
        sight.common_faces_of_vertices(out, v, *b.origin);
        sight.common_faces_of_vertices(out, v, *b.twin->origin);
        EXPECT_TRUE(out.empty()) << "vertex " << v.id << " and half-edge " << b.id;
      }
      EXPECT_FALSE(sight.vertex_apart_from(v, *v.halfedge));
    }
    EXPECT_GT(caseAnswered, 0) << "case " << (&c - cases.data());
  }
  EXPECT_GT(answered, 1000);
  EXPECT_GT(apart, pairs / 4);
  EXPECT_GT(slotCorners, 20) << "boxes seen into the plate from the slot's corners";

  // Closer than the zero length, or overlapping: no answer.
  const kest_Vertex& corner = block.vertex(Vec3(0, 0, 1));
  EXPECT_TRUE(block.sight->enters_body_at_vertex_toward(corner, Vec3(0, 0, 1), Vec3(0, 0, 1), Vec3(0.5, 0.5, -1.0),
                                                        Vec3(0.6, 0.6, -0.9)));
  EXPECT_FALSE(block.sight->enters_body_at_vertex_toward(corner, Vec3(0, 0, 1), Vec3(0, 0, 1), Vec3(1e-6, 1e-6, 0.99999),
                                                         Vec3(2e-6, 2e-6, 0.999995)));
  EXPECT_FALSE(block.sight->enters_body_at_vertex_toward(corner, Vec3(0, 0, 1), Vec3(0, 0, 1), Vec3(-0.5, -0.5, 0.5),
                                                         Vec3(0.5, 0.5, 0.6)));
  const double nan = std::numeric_limits<double>::quiet_NaN();
  EXPECT_FALSE(block.sight->enters_body_at_vertex_toward(corner, Vec3(0, 0, 1), Vec3(0, 0, 1), Vec3(0.5, 0.5, nan),
                                                         Vec3(0.6, 0.6, -0.9)));
}

// A box that every connection from a vertex or an edge point to it runs into the body at the
// source, and that no face of the source's reaches, holds only edges whose every test answers
// blocked: from every vertex and edge midpoint to every edge (its own box and a wider one),
// at points along it and at both ends. Where the direction alone would pass a box that meets
// the source's faces, a connection sliding over a common face can be open: the faces' boxes
// keep such boxes.
TEST(LineOfSight, BlindBoxesHoldOnlyBlockedConnections) {
  const Scene block(l_shaped_block());
  const Scene stack(KestGeometryTest::compact_box_on_plate(FaceStyle::Polygons));
  const Scene bodies({kCubeA, kCubeB, kWall});
  int blind = 0, keptByFaces = 0, openKept = 0;
  for (const Scene* scene : {&block, &stack, &bodies}) {
    const KestGeometry::KestMesh& mesh = scene->mesh;
    const LineOfSight& sight = *scene->sight;
    std::vector<std::pair<Vec3, Vec3>> faces;
    // Sources: every vertex, then every edge at its midpoint.
    const std::size_t vertices = mesh.m_vertices.size();
    for (std::size_t s = 0; s < vertices + mesh.m_halfedges.size(); ++s) {
      const kest_Vertex* v = s < vertices ? &mesh.m_vertices[s] : nullptr;
      const kest_Halfedge* a = v == nullptr ? &mesh.m_halfedges[s - vertices] : nullptr;
      const Vec3 p = v != nullptr ? v->position : point_on_edge(*a, 0.5);
      ASSERT_TRUE(v != nullptr ? sight.ring_face_boxes(*v, faces) : sight.edge_face_boxes(*a, faces));
      EXPECT_FALSE(faces.empty());
      const auto test = [&](const kest_Halfedge& b, const Vec3& q, bool end) {
        if (end) return v != nullptr ? sight.blocked_vertex_vertex(*v, *b.origin) : sight.blocked_edge_vertex(*a, p, *b.origin);
        return v != nullptr ? sight.blocked_vertex_edge(*v, b, q) : sight.blocked_edge_edge(*a, p, b, q);
      };
      for (const kest_Halfedge& b : mesh.m_halfedges) {
        const Vec3& b0 = b.origin->position;
        const Vec3& b1 = b.twin->origin->position;
        const Vec3 low(std::min(b0.x, b1.x), std::min(b0.y, b1.y), std::min(b0.z, b1.z));
        const Vec3 high(std::max(b0.x, b1.x), std::max(b0.y, b1.y), std::max(b0.z, b1.z));
        for (const double grow : {0.0, 0.25}) {
          const Vec3 lo = low - Vec3(grow, grow, grow), hi = high + Vec3(grow, grow, grow);
          const bool answer = v != nullptr ? sight.vertex_blind_toward_box(*v, faces, lo, hi)
                                           : sight.edge_blind_toward_box(*a, p, faces, lo, hi);
          const bool directions = v != nullptr ? sight.enters_body_at_vertex_toward(*v, p, p, lo, hi)
                                               : sight.enters_body_at_edge_toward(*a, p, p, lo, hi);
          if (answer) {
            EXPECT_TRUE(directions);
            ++blind;
          } else if (directions) {
            ++keptByFaces;
          } else {
            continue;
          }
          for (int i = 0; i <= 4; ++i) {
            const Vec3 q = i == 4 ? b0 : point_on_edge(b, 0.125 + 0.25 * i);
            const bool blocked = test(b, q, i == 4);
            if (answer) {
              EXPECT_TRUE(blocked) << "source " << s << " toward half-edge " << b.id << " at " << i;
            } else if (!blocked) {
              ++openKept;
            }
          }
        }
      }
    }
  }
  EXPECT_GT(blind, 1000);
  EXPECT_GT(keptByFaces, 100);
  EXPECT_GT(openKept, 10) << "open connections the direction alone would have passed over";
}

// Two vertices with the second outside the box of every face around the first (its ring face
// boxes) share no face: the test that skips the common faces answers as the full one, for
// every such pair of a box on a plate (partnered faces, copied corners), an L-shaped block,
// a slotted plate with a pin through the slot, and plate, cube and wall. The pairs left to
// the full test include ones that slide over a common face.
TEST(LineOfSight, VertexPairsWithoutCommonFacesAnswerAsTheFullTest) {
  struct Case {
    const char* what;
    KestGeometry::KestMesh (*make)();
  };
  const std::vector<Case> cases = {
      {"box on a plate", [] { return KestGeometryTest::compact_box_on_plate(FaceStyle::Polygons); }},
      {"box on a plate, triangles", [] { return KestGeometryTest::compact_box_on_plate(FaceStyle::Triangles); }},
      {"L-shaped block", l_shaped_block},
      {"slotted plate and pin",
       [] {
         return KestGeometryTest::make_compact_mesh(std::vector<KestGeometryTest::HoledTestSolid>{
             KestGeometryTest::make_slotted_plate(Vec3(0, 0, 0), 1, 1, 0.1, Vec3(0.3, 0.3, 0), Vec3(0.7, 0.7, 0),
                                                  FaceStyle::Triangles),
             KestGeometryTest::HoledTestSolid(make_box({0.4, 0.4, -0.3}, {0.6, 0.6, 0.4}, FaceStyle::Triangles))});
       }},
      {"plate, cube and wall", [] { return Scene::make({kPlate, kCubeA, kCubeB, kWall}); }},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    const Scene scene(c.make());
    const KestGeometry::KestMesh& mesh = scene.mesh;
    const LineOfSight& sight = *scene.sight;
    std::vector<std::pair<Vec3, Vec3>> ring;
    int apart = 0, blocked = 0, open = 0, sliding = 0;
    for (const kest_Vertex& v : mesh.m_vertices) {
      ASSERT_TRUE(sight.ring_face_boxes(v, ring));
      for (const kest_Vertex& w : mesh.m_vertices) {
        const Vec3& q = w.position;
        bool outside = true;
        for (const auto& [lo, hi] : ring) {
          outside = outside && (q.x < lo.x || q.x > hi.x || q.y < lo.y || q.y > hi.y || q.z < lo.z || q.z > hi.z);
        }
        const bool full = sight.blocked_vertex_vertex(v, w);
        if (!outside) {
          std::set<int> common;
          sight.common_faces_of_vertices(common, v, w);
          if (!common.empty() && !full && (v.position - q).length() > 1e-3) ++sliding;
          continue;
        }
        ++apart;
        EXPECT_EQ(sight.blocked_vertex_vertex_apart(v, w), full) << "vertices " << v.id << " and " << w.id;
        ++(full ? blocked : open);
      }
    }
    EXPECT_GT(apart, 20);
    EXPECT_GT(blocked, 0);
    EXPECT_GT(open, 0);
    EXPECT_GT(sliding, 0);
  }
}

// The compact vertex lists (face ids with the partner rule, the vertex check made once) give
// every test the answer of the plain ones, on a table of meshes: a box on an imprinted plate
// (partnered faces) with copied corners and one copied vertex whose own faces are all
// partnered, an L-shaped block (a concave edge, a saddle corner), plate, cube and wall, a thin
// wall, and a faceted cylinder. Every vertex against every vertex, every edge (inside and at
// its ends) and every face.
TEST(LineOfSight, CompactVertexListsAnswerAsThePlainOnes) {
  struct Case {
    const char* what;
    KestGeometry::KestMesh (*make)();
  };
  const auto copied = []() {
    KestGeometry::KestMesh model = KestGeometryTest::compact_box_on_plate();
    std::vector<kest_Vertex*> corners;
    for (kest_Vertex& v : model.m_vertices)
      if (same(v.position, Vec3(3, 3, 1))) corners.push_back(&v);
    for (std::size_t k = 0; k < corners.size(); ++k) {
      corners[k]->flag = 1;
      model.m_related_vertices[corners[k]->id] = {corners[(k + 1) % corners.size()]};
    }
    // The box's top corner, with the plate's bottom corner as its copy and every face around
    // it partnered: the vertex check blocks it, where it would see the plate's far corners.
    kest_Vertex* far = nullptr;
    kest_Vertex* other = nullptr;
    for (kest_Vertex& v : model.m_vertices) {
      if (same(v.position, Vec3(6, 6, 4))) far = &v;
      if (same(v.position, Vec3(0, 0, 0))) other = &v;
    }
    if (far != nullptr && other != nullptr) {
      far->flag = 1;
      model.m_related_vertices[far->id] = {other};
      const int last = int(model.m_faces.size()) - 1;
      far->for_each_adjacent_face(model, [&](const kest_Face& f) {
        if (f.partner == -1) model.m_faces[std::size_t(f.id)].partner = f.id == last ? 0 : last;
      });
    }
    return model;
  };
  const std::vector<Case> cases = {
      {"box on a plate, copied corners", +copied},
      {"L-shaped block", +[] { return l_shaped_block(); }},
      {"plate, cube and wall", +[] { return Scene::make({kPlate, {{4, 4, 1}, {6, 6, 2}}, kWall}); }},
      {"thin wall", +[] { return Scene::make({{{0, 0, 0}, {10, 0.05, 3}}, kCubeB}); }},
      {"faceted cylinder", +[] { return KestGeometryTest::compact_faceted_cylinder(12); }},
  };
  for (const Case& c : cases) {
    const KestGeometry::KestMesh mesh = c.make();
    MeshRayScene scene;
    scene.build(mesh, true);
    const LineOfSight compact(mesh, scene);
    const LineOfSight plain(mesh, scene, LineOfSight::VertexLists::Plain);
    int blocked = 0, free = 0, mismatches = 0;
    const auto same_answer = [&](bool a, bool b) {
      mismatches += a != b ? 1 : 0;
      (a ? blocked : free) += 1;
    };
    for (const kest_Vertex& v : mesh.m_vertices) {
      for (const kest_Vertex& w : mesh.m_vertices)
        same_answer(compact.blocked_vertex_vertex(v, w), plain.blocked_vertex_vertex(v, w));
      for (const kest_Halfedge& h : mesh.m_halfedges) {
        if (h.origin == nullptr || h.twin == nullptr || h.twin->origin == nullptr) continue;
        const Vec3 a = h.origin->position, b = h.twin->origin->position;
        for (const double t : {0.0, 0.3, 1.0}) {
          const Vec3 p = a + t * (b - a);
          same_answer(compact.blocked_vertex_edge(v, h, p), plain.blocked_vertex_edge(v, h, p));
          same_answer(compact.blocked_edge_vertex(h, p, v), plain.blocked_edge_vertex(h, p, v));
        }
        EXPECT_EQ(compact.vertex_apart_from(v, h), plain.vertex_apart_from(v, h)) << c.what;
      }
      for (const kest_Face& f : mesh.m_faces) {
        if (f.halfedge == nullptr || f.halfedge->origin == nullptr) continue;
        const Vec3 p = f.halfedge->origin->position;
        same_answer(compact.blocked_vertex_face(v, f, p), plain.blocked_vertex_face(v, f, p));
      }
      std::set<int> a, b;
      compact.common_faces_of_vertices(a, v, mesh.m_vertices.back());
      plain.common_faces_of_vertices(b, v, mesh.m_vertices.back());
      EXPECT_EQ(a, b) << c.what;
    }
    EXPECT_EQ(mismatches, 0) << c.what;
    EXPECT_GT(blocked, 0) << c.what;
    EXPECT_GT(free, 0) << c.what;
  }
}

// The compact lists of a mesh large enough to be made side by side answer alike with one
// thread and with four.
TEST(LineOfSight, CompactVertexListsAlikeOnOneAndFourThreads) {
  const KestGeometry::KestMesh mesh = KestGeometryTest::compact_faceted_cylinder(2200);
  ASSERT_GE(mesh.m_vertices.size(), 4096u);
  MeshRayScene scene;
  scene.build(mesh, true);
  const int threads = omp_get_max_threads();
  omp_set_num_threads(1);
  const LineOfSight one(mesh, scene);
  omp_set_num_threads(4);
  const LineOfSight four(mesh, scene);
  const LineOfSight plain(mesh, scene, LineOfSight::VertexLists::Plain);
  omp_set_num_threads(threads);
  int mismatches = 0, blocked = 0;
  for (std::size_t i = 0; i < mesh.m_vertices.size(); i += 7) {
    const kest_Vertex& v = mesh.m_vertices[i];
    for (std::size_t j = 0; j < mesh.m_vertices.size(); j += 97) {
      const kest_Vertex& w = mesh.m_vertices[j];
      const bool answer = plain.blocked_vertex_vertex(v, w);
      mismatches += one.blocked_vertex_vertex(v, w) != answer || four.blocked_vertex_vertex(v, w) != answer;
      blocked += answer ? 1 : 0;
    }
  }
  EXPECT_EQ(mismatches, 0);
  EXPECT_GT(blocked, 0);
}

// Tables built alone on the calling thread for their first chunks (as while the ray scene is
// still being built) and then by a team answer as tables built in one go on one thread.
TEST(LineOfSight, TablesBuiltAloneFirstAnswerAsBuiltInOneGo) {
  KestGeometry::KestMesh mesh = KestGeometryTest::make_compact_mesh(
      {KestGeometryTest::make_grid_cube(30), make_box({12, 0, 0}, {13, 1, 1}, FaceStyle::Polygons)});
  ASSERT_GE(mesh.m_vertices.size(), 4096u);
  MeshRayScene scene;
  scene.build(mesh, true);
  const int before = omp_get_max_threads();
  for (const int alone : {0, 3, 1000}) {
    SCOPED_TRACE(std::to_string(alone) + " chunks alone");
    omp_set_num_threads(1);
    LineOfSight plain(mesh, scene);
    omp_set_num_threads(4);
    int asked = 0;
    LineOfSight shared(mesh, scene, LineOfSight::VertexLists::Compact, [&] { return asked++ < alone; });
    omp_set_num_threads(before);
    EXPECT_GT(asked, 0);
    // Vertex pairs on the cube and across to the box: the same sight answers.
    const std::size_t n = mesh.m_vertices.size();
    int differ = 0, blocked = 0;
    for (std::size_t i = 0; i < n; i += 37) {
      for (std::size_t j = i + 11; j < n; j += 997) {
        const kest_Vertex& v = mesh.m_vertices[i];
        const kest_Vertex& w = mesh.m_vertices[j];
        const bool a = plain.blocked_vertex_vertex(v, w);
        if (a != shared.blocked_vertex_vertex(v, w)) ++differ;
        if (a) ++blocked;
      }
    }
    EXPECT_EQ(differ, 0);
    EXPECT_GT(blocked, 0);
    const std::vector<FacePolygon> p = plain.take_polygons();
    const std::vector<FacePolygon> q = shared.take_polygons();
    ASSERT_EQ(p.size(), q.size());
    for (std::size_t i = 0; i < p.size(); ++i) {
      ASSERT_EQ(p[i].corners().size(), q[i].corners().size()) << "vertex " << i;
      EXPECT_EQ(p[i].axis(), q[i].axis()) << "vertex " << i;
      for (std::size_t k = 0; k < p[i].corners().size(); ++k) {
        EXPECT_EQ(p[i].corners()[k], q[i].corners()[k]) << "vertex " << i;
        EXPECT_EQ(p[i].sectors()[k].inner, q[i].sectors()[k].inner) << "vertex " << i;
      }
    }
  }
}
