/*
 * Checks yes/no direction tests on a unit cube whose top is conductive, so that the answers follow
 * from axis-aligned geometry. The fixture supplies the mesh and a ray scene, and its parts are
 * looked up by coordinates. Edge and vertex tests ask whether a direction may pass there, some
 * directly and some through a CreepageState built on the same mesh, while ray tests ask which face
 * is hit first. The closing cases need little more than plain vectors and a hand-filled cylinder.
 */
#include <gtest/gtest.h>

#include <cmath>
#include <map>
#include <memory>
#include <vector>

#include "KestGeometry/src/Core/KestMesh.h"
#include "KestGeometry/tests/support/CompactFixtures.h"
#include "KestGeometry/tests/support/TestMeshes.h"
#include "electrics/src/Creepage/Engine/CreepageState.h"
#include "electrics/src/Creepage/Graph/CreepageEdge.h"
#include "electrics/src/Creepage/Graph/CreepageFace.h"
#include "electrics/src/Creepage/Graph/CreepageVertex.h"
#include "electrics/src/Creepage/Graph/DirectionPredicates.h"
#include "electrics/src/RayScene/MeshRayScene.h"
#include "electrics/tests/support/CompactLookup.h"

namespace {

using namespace KestElectrics;
using ElectricsTest::face_with;
using ElectricsTest::halfedge_between;
using ElectricsTest::vertex_at;
using KestGeometry::KestMesh;

const std::map<int, int> kNoElectricEdges;
// About 0.7071, not one half: two such components make a unit diagonal.
const double kHalf = std::sqrt(0.5);

// Unit cube, one face per side, the top conductive.
struct Cube {
  KestMesh mesh = KestGeometryTest::make_compact_mesh(
      {KestGeometryTest::make_cube(1.0, KestGeometryTest::FaceStyle::Polygons)});
  MeshRayScene scene;
  int top = -1, bottom = -1, front = -1, left = -1;

  Cube() {
    // Must run before the write to the top face below, which it would otherwise undo. That write
    // relies on a face's id being its index in m_faces.
    for (auto& f : mesh.m_faces) f.attribute = 1;
    top = face_with(mesh, Vec3(0, 0, 1), Vec3(1, 0, 1), Vec3(1, 1, 1)).id;
    bottom = face_with(mesh, Vec3(0, 0, 0), Vec3(1, 0, 0), Vec3(1, 1, 0)).id;
    front = face_with(mesh, Vec3(0, 0, 0), Vec3(1, 0, 0), Vec3(1, 0, 1)).id;
    left = face_with(mesh, Vec3(0, 0, 0), Vec3(0, 1, 0), Vec3(0, 1, 1)).id;
    mesh.m_faces[static_cast<std::size_t>(top)].attribute = 0;
    scene.build(mesh, true);
  }
};

// The convex edge between the top (normal +z) and the front (normal -y), along +x on the top.
TEST(DirectionPredicates, DirectionsPassingAConvexEdge) {
  Cube fx;
  const CreepageEdge e(fx.mesh, halfedge_between(fx.mesh, Vec3(0, 0, 1), Vec3(1, 0, 1)).id, 0.4,
                       kNoElectricEdges);
  // The twin halfedge joins the same two points but belongs to the front; the rows below are meant
  // for the side on the top.
  ASSERT_EQ(e.half_edge()->face->id, fx.top);
  struct Case {
    const char* name;
    Vec3 v;
    bool passes;
  };
  // In the rows that pass, v has a +y or a -z component, so from the edge it leans into at least
  // one of the two faces. (0, -1, 0) has neither and fails, although it is square to the edge.
  const Case cases[] = {
      {"out over the top, down past the front", {0, -kHalf, -kHalf}, true},
      {"back over the top", {0, kHalf, kHalf}, true},
      {"down the front face", {0, 0, -1}, true},
      {"in the top plane, out over the edge", {0, -1, 0}, false},
      {"along the edge", {1, 0, 0}, false},
      {"into the cube", {0, kHalf, -kHalf}, true},
      {"up and out", {0, -kHalf, kHalf}, false},
  };
  CreepageState state(fx.mesh, FactorClasses{}, 0.4);
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(e.passes_direction(c.v), c.passes);
    EXPECT_EQ(state.edge_passes_direction(e, c.v), c.passes);
  }
  SCOPED_TRACE("pairs");
  const CreepageEdge& twin = state.edge(e.half_edge()->twin->id);
  EXPECT_FALSE(state.edges_pass_pair(e, twin, Vec3(0, 0, -1), Vec3(0, 0, 1)));  // opposed
}

TEST(DirectionPredicates, EdgeEndsAndSquareCrossings) {
  Cube fx;
  const CreepageEdge e(fx.mesh, halfedge_between(fx.mesh, Vec3(0, 0, 1), Vec3(1, 0, 1)).id, 0.4,
                       kNoElectricEdges);
  // Both ends must lie strictly behind the point along the direction. From (0, 2, 1) along +y they
  // are at -2; from (0.5, 0, 1) along +x they are at -0.5 and 0.5; from (0, 0, 1) along +y both
  // are at 0.
  EXPECT_TRUE(edge_ends_behind(Vec3(0, 2, 1), Vec3(0, 1, 0), e));
  EXPECT_FALSE(edge_ends_behind(Vec3(0.5, 0, 1), Vec3(1, 0, 0), e));  // one end ahead
  EXPECT_FALSE(edge_ends_behind(Vec3(0, 0, 1), Vec3(0, 1, 0), e));    // on the plane: not behind
  // The top is conductive (inward normal +y): v . (0, 1, 0) must reach x, and v must cross
  // the edge nearly square.
  EXPECT_TRUE(edge_crossing_is_square(e, Vec3(0, -1, 0), -1.5));
  EXPECT_FALSE(edge_crossing_is_square(e, Vec3(0, -1, 0), -0.5));
  EXPECT_TRUE(edge_crossing_is_square(e, Vec3(0, 1, 0), 0.5));
  // Here v . (0, 1, 0) = -0.7071 does reach -1.5, so the slant alone refuses it.
  EXPECT_FALSE(edge_crossing_is_square(e, Vec3(kHalf, -kHalf, 0), -1.5));
}

// Corner (0, 0, 1): its edges run +x (top / front), +y (top / left) and -z (front / left).
TEST(DirectionPredicates, VertexSectors) {
  Cube fx;
  const CreepageVertex v(fx.mesh, vertex_at(fx.mesh, Vec3(0, 0, 1)).id, kNoElectricEdges);
  struct Case {
    const char* name;
    Vec3 direction;
    bool front_clear;    // vertex_direction_clear_of_face with the front face
    bool left_clear;     // ... with the left face
    bool bottom_sector;  // vertex_sector_clear with the bottom face
  };
  // The front shares the conductive +x edge with this corner and the left shares the +y edge, so
  // each refuses the direction straight against its own. The bottom column is false wherever one
  // of the other two is. The -z edge joins two insulating faces, so running against it is allowed.
  const Case cases[] = {
      {"against the conductive +x edge", {-1, 0, 0}, false, true, false},
      {"against the conductive +y edge", {0, -1, 0}, true, false, false},
      {"along both conductive edges", {kHalf, kHalf, 0}, true, true, true},
      {"against the insulating -z edge only", {0, 0, 1}, true, true, true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(vertex_direction_clear_of_face(c.direction, fx.front, v), c.front_clear);
    EXPECT_EQ(vertex_direction_clear_of_face(c.direction, fx.left, v), c.left_clear);
    EXPECT_EQ(vertex_sector_clear(c.direction, fx.bottom, v), c.bottom_sector);
    // A face the vertex lies on refuses every sector.
    EXPECT_FALSE(vertex_sector_clear(c.direction, fx.front, v));
  }
}

TEST(DirectionPredicates, VertexAcceptsDirectionsIntoFreeSpace) {
  Cube fx;
  CreepageState state(fx.mesh, FactorClasses{}, 0.4);
  const CreepageVertex& v = state.vertex(vertex_at(fx.mesh, Vec3(0, 0, 1)).id);
  const double k = 1.0 / std::sqrt(3.0);
  EXPECT_TRUE(state.vertex_accepts_direction(v, Vec3(-k, -k, k)));  // away from the cube
  EXPECT_FALSE(state.vertex_accepts_direction(v, Vec3(k, k, -k)));  // into it
  EXPECT_FALSE(state.vertex_accepts_direction(v, Vec3(1, 0, 0)));   // along its edge
}

TEST(DirectionPredicates, RayQueries) {
  Cube fx;
  struct Case {
    const char* name;
    Vec3 p;
    Vec3 v;
    int face;
    bool leaves;
  };
  // The ray is cast against v: from z = 2 along +z there is nothing to meet, yet the first row
  // finds the top. The result is false when the first face met is the one asked about, so the
  // bottom, hidden by the top, gives true.
  const Case cases[] = {
      {"back onto the top", {0.5, 0.5, 2}, {0, 0, 1}, fx.top, false},
      {"the top is in the way of the bottom", {0.5, 0.5, 2}, {0, 0, 1}, fx.bottom, true},
      {"nothing hit", {5, 5, 5}, {0, 0, 1}, fx.top, true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(ray_leaves_past_face(fx.scene, c.face, c.p, c.v), c.leaves);
  }
  const KestGeometry::kest_Face& top = fx.mesh.m_faces[static_cast<std::size_t>(fx.top)];
  // The last argument is the distance at which the hit is expected. The top is 1 away, so 1.0
  // matches while 1.02 is already too far off.
  EXPECT_EQ(first_hit_on_face(fx.scene, fx.mesh, top, Vec3(0.5, 0.5, 2), Vec3(0.5, 0.5, 1), 1.0),
            fx.top);
  EXPECT_EQ(first_hit_on_face(fx.scene, fx.mesh, top, Vec3(0.5, 0.5, 2), Vec3(0.5, 0.5, 1), 1.02),
            -1);  // not the expected distance
  EXPECT_EQ(
      first_hit_on_face(fx.scene, fx.mesh, top, Vec3(0.5, 0.5, 1.005), Vec3(0.5, 0.5, 1), 0.005),
      -1);  // closer than 0.01
  const KestGeometry::kest_Face& bottom = fx.mesh.m_faces[static_cast<std::size_t>(fx.bottom)];
  EXPECT_EQ(first_hit_on_face(fx.scene, fx.mesh, bottom, Vec3(0.5, 0.5, 2), Vec3(0.5, 0.5, 0), 2.0),
            -1);  // the top is hit first
  EXPECT_TRUE(hit_counts_for_face(fx.mesh, fx.top, top));
  EXPECT_FALSE(hit_counts_for_face(fx.mesh, fx.bottom, top));
  // -1 is also what first_hit_on_face returns when it finds no match, and it must not count for a
  // face.
  EXPECT_FALSE(hit_counts_for_face(fx.mesh, -1, top));
}

TEST(DirectionPredicates, SmallDirectionTests) {
  Cube fx;
  const KestGeometry::kest_Face& top = fx.mesh.m_faces[static_cast<std::size_t>(fx.top)];
  EXPECT_TRUE(face_against_without_partner(Vec3(0, 0, -1), top));
  EXPECT_FALSE(face_against_without_partner(Vec3(0, 0, 1), top));
  // Square to the normal gives a dot product of 0, which does not count as against.
  EXPECT_FALSE(face_against_without_partner(Vec3(1, 0, 0), top));
  KestGeometry::kest_Face with_partner = top;
  with_partner.partner = 3;
  EXPECT_FALSE(face_against_without_partner(Vec3(0, 0, -1), with_partner));

  // In the passing triple the first vector is square to the other two, which are opposed. The
  // second triple breaks just the squareness, the third just the opposition.
  EXPECT_TRUE(sweep_direction_check(Vec3(1, 0, 0), Vec3(0, 1, 0), Vec3(0, -1, 0)));
  EXPECT_FALSE(sweep_direction_check(Vec3(1, 0, 0), Vec3(1, 0, 0), Vec3(-1, 0, 0)));
  EXPECT_FALSE(sweep_direction_check(Vec3(1, 0, 0), Vec3(0, 1, 0), Vec3(0, 1, 0)));
}

// A cylinder of radius 1 whose axis runs along x at height 3 over the top face (z = 1).
TEST(DirectionPredicates, CylinderNearerThan) {
  Cube fx;
  const CreepageFace top(fx.mesh, fx.top);
  struct Case {
    const char* name;
    Vec3 axis;
    bool flag;
    double x;
    bool nearer;
  };
  // The cylinder's lowest line is at z = 3 - 1 = 2, a gap of 1 over the face, which lies between
  // the limits 0.5 and 1.5. The last two rows keep the passing limit and change one input, so the
  // flag and the axis each refuse on their own.
  const Case cases[] = {
      {"gap 1 within 1.5", {1, 0, 0}, true, 1.5, true},
      {"gap 1 beyond 0.5", {1, 0, 0}, true, 0.5, false},
      {"flag clear", {1, 0, 0}, false, 1.5, false},
      {"axis not parallel to the face", {0, 0, 1}, true, 1.5, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    KestGeometry::BrepSurfaceData cylinder;
    cylinder.type = KestGeometry::Cylinder;
    cylinder.origin = Vec3(0, 0, 3);
    cylinder.axis = c.axis;
    cylinder.radius = 1.0;
    cylinder.reversed = c.flag;
    EXPECT_EQ(cylinder_nearer_than(cylinder, top, c.x), c.nearer);
  }
}

}  // namespace
