// The face-pair imprint on two boxes touching face to face.

#include <gtest/gtest.h>

#include <cmath>

#include "KestGeometry/src/BodyContact/FacePairImprint.h"
#include "KestGeometry/src/BodyContact/SeamStitching.h"
#include "KestGeometry/tests/support/ContactFixtures.h"
#include "KestGeometry/tests/support/MeshChecks.h"

namespace {

using namespace KestGeometry;
using namespace KestGeometryTest;

constexpr int kBigTop = 1;       // top face of the 2 x 2 x 1 box
constexpr int kSmallBottom = 6;  // bottom face of the box on top

struct TwoBoxes {
  DequeMesh mesh;
  std::set<int> rejected;

  TwoBoxes(const Vec3& low, const Vec3& high, int small_attribute = 100) {
    build_contact_mesh({{make_polygon_box(Vec3(-1, -1, 0), Vec3(1, 1, 1)), 100},
                        {make_polygon_box(low, high), small_attribute}},
                       mesh);
  }
  FacePairAnswer imprint(bool sheet, LoopCrossingCache* cache = nullptr) {
    SeamEdgeSet seams(mesh);
    return imprint_face_pair(face(mesh, kBigTop), face(mesh, kSmallBottom), sheet, mesh, seams,
                             rejected, cache);
  }
  std::vector<int> live_faces_on_plane(double z, double nz) {
    std::vector<int> ids;
    for (DequeFace& f : mesh.m_faces) {
      if (mesh.is_face_deleted(&f) || f.first == nullptr) continue;
      if (std::fabs(f.first->origin->position.z - z) < 1e-9 && f.normal.z * nz > 0.9) {
        ids.push_back(f.id);
      }
    }
    return ids;
  }
};

double total_area(TwoBoxes& t, const std::vector<int>& ids) {
  double area = 0.0;
  for (int id : ids) area += face_area_xy(face(t.mesh, id));
  return area;
}

// An insulating contact keeps a sheet: the partner faces cover exactly the overlap, the big
// top face keeps the rest, and both bodies stay closed.
struct SheetCase {
  const char* name;
  Vec3 low;
  Vec3 high;
  double overlap;    // area of the contact region
  double remaining;  // area of the big top face around it
};

class SheetImprint : public ::testing::TestWithParam<SheetCase> {};

TEST_P(SheetImprint, PartnerFacesCoverTheOverlap) {
  const SheetCase& c = GetParam();
  TwoBoxes t(c.low, c.high);
  const FacePairAnswer answer = t.imprint(true);
  EXPECT_TRUE(answer.ok);
  EXPECT_TRUE(answer.touching);
  EXPECT_EQ(describe(check_deque_mesh(t.mesh)), "");

  const std::vector<int> up = t.live_faces_on_plane(1.0, 1.0);
  const std::vector<int> down = t.live_faces_on_plane(1.0, -1.0);
  double partnered_up = 0.0;
  double free_up = 0.0;
  for (int id : up) {
    DequeFace& f = face(t.mesh, id);
    const double a = face_area_xy(f);
    if (f.partner >= 0) {
      partnered_up += a;
      ASSERT_FALSE(t.mesh.is_face_id_deleted(f.partner));
      EXPECT_EQ(face(t.mesh, f.partner).partner, id);
      EXPECT_NEAR(face_area_xy(face(t.mesh, f.partner)), a, 1e-9);
    } else {
      free_up += a;
    }
  }
  EXPECT_NEAR(partnered_up, c.overlap, 1e-9);
  EXPECT_NEAR(free_up, c.remaining, 1e-9);
  double partnered_down = 0.0;
  for (int id : down) {
    if (face(t.mesh, id).partner >= 0) partnered_down += face_area_xy(face(t.mesh, id));
  }
  EXPECT_NEAR(partnered_down, c.overlap, 1e-9);
}

INSTANTIATE_TEST_SUITE_P(
    Boxes, SheetImprint,
    ::testing::Values(SheetCase{"centred", Vec3(-0.5, -0.5, 1), Vec3(0.5, 0.5, 2), 1.0, 3.0},
                      SheetCase{"half_over_edge", Vec3(0.5, -0.5, 1), Vec3(1.5, 0.5, 2), 0.5, 3.5},
                      SheetCase{"corner_overlap", Vec3(0.5, 0.5, 1), Vec3(1.5, 1.5, 2), 0.25, 3.75},
                      SheetCase{"full_overlap", Vec3(-1, -1, 1), Vec3(1, 1, 2), 4.0, 0.0}),
    [](const auto& info) { return std::string(info.param.name); });

TEST(FacePairImprint, CentredBoxGetsHoleAndPartnerFace) {
  TwoBoxes t(Vec3(-0.5, -0.5, 1), Vec3(0.5, 0.5, 2));
  const FacePairAnswer answer = t.imprint(true);
  ASSERT_TRUE(answer.ok);
  EXPECT_TRUE(answer.touching);
  DequeFace& big = face(t.mesh, kBigTop);
  ASSERT_EQ(big.inner_loops.size(), 1u);
  EXPECT_NEAR(face_area_xy(big), 3.0, 1e-9);
  DequeFace& small = face(t.mesh, kSmallBottom);
  ASSERT_GE(small.partner, 0);
  DequeFace& sheet = face(t.mesh, small.partner);
  EXPECT_EQ(sheet.partner, kSmallBottom);
  EXPECT_NEAR(face_area_xy(sheet), 1.0, 1e-9);
  EXPECT_GT(sheet.normal.z, 0.9);
}

TEST(FacePairImprint, ConductorOnTopJoinsOneClosedShell) {
  TwoBoxes t(Vec3(-0.5, -0.5, 1), Vec3(0.5, 0.5, 2), 0);
  const FacePairAnswer answer = t.imprint(false);
  ASSERT_TRUE(answer.ok);
  EXPECT_TRUE(answer.touching);
  EXPECT_TRUE(t.mesh.is_face_id_deleted(kSmallBottom));
  DequeFace& big = face(t.mesh, kBigTop);
  ASSERT_EQ(big.inner_loops.size(), 1u);
  EXPECT_NEAR(face_area_xy(big), 3.0, 1e-9);
  // The hole's edges are twinned with the small box's walls.
  const DequeHalfedge* h = big.inner_loops.front();
  for (int i = 0; i < 4; ++i, h = h->next) {
    ASSERT_NE(h->twin, nullptr);
    EXPECT_EQ(h->twin->face->component, 1);
  }
  EXPECT_EQ(describe(check_deque_mesh(t.mesh)), "");
}

// A conductor on top is glued: the contact region leaves both faces and the bodies join.
struct GlueCase {
  const char* name;
  Vec3 low;
  Vec3 high;
  double up;    // area left facing up on the contact plane (the big top face)
  double down;  // area left facing down (the small bottom face)
};

class GluedImprint : public ::testing::TestWithParam<GlueCase> {};

TEST_P(GluedImprint, BodiesJoinAlongTheOverlap) {
  const GlueCase& c = GetParam();
  TwoBoxes t(c.low, c.high, 0);
  const FacePairAnswer answer = t.imprint(false);
  ASSERT_TRUE(answer.ok);
  EXPECT_TRUE(answer.touching);
  EXPECT_EQ(describe(check_deque_mesh(t.mesh)), "");
  EXPECT_NEAR(total_area(t, t.live_faces_on_plane(1.0, 1.0)), c.up, 1e-9);
  EXPECT_NEAR(total_area(t, t.live_faces_on_plane(1.0, -1.0)), c.down, 1e-9);
  for (const DequeFace& f : t.mesh.m_faces) {
    if (!t.mesh.is_face_deleted(&f)) EXPECT_LT(f.partner, 0);
  }
}

INSTANTIATE_TEST_SUITE_P(
    Boxes, GluedImprint,
    ::testing::Values(GlueCase{"centred", Vec3(-0.5, -0.5, 1), Vec3(0.5, 0.5, 2), 3.0, 0.0},
                      GlueCase{"half_over_edge", Vec3(0.5, -0.5, 1), Vec3(1.5, 0.5, 2), 3.5, 0.5},
                      GlueCase{"full_overlap", Vec3(-1, -1, 1), Vec3(1, 1, 2), 0.0, 0.0}),
    [](const auto& info) { return std::string(info.param.name); });

TEST(FacePairImprint, TouchingAlongAnEdgeOnlyKeepsBothFaces) {
  TwoBoxes t(Vec3(1, -0.5, 1), Vec3(2, 0.5, 2));
  const FacePairAnswer answer = t.imprint(true);
  ASSERT_TRUE(answer.ok);
  EXPECT_EQ(describe(check_deque_mesh(t.mesh)), "");
  EXPECT_NEAR(total_area(t, t.live_faces_on_plane(1.0, 1.0)), 4.0, 1e-9);
  EXPECT_NEAR(total_area(t, t.live_faces_on_plane(1.0, -1.0)), 1.0, 1e-9);
  // The shared edge leaves stars (touching) but no region to pair.
  EXPECT_TRUE(answer.touching);
  for (int id : t.live_faces_on_plane(1.0, 1.0)) EXPECT_LT(face(t.mesh, id).partner, 0) << id;
  for (int id : t.live_faces_on_plane(1.0, -1.0)) EXPECT_LT(face(t.mesh, id).partner, 0) << id;
}

TEST(FacePairImprint, FaceWhoseLoopCrossesItselfIsRejected) {
  TwoBoxes t(Vec3(-0.5, -0.5, 1), Vec3(0.5, 0.5, 2));
  // Swap two corners of the small bottom face: its outer loop becomes a bow tie.
  DequeHalfedge* h = face(t.mesh, kSmallBottom).first;
  std::swap(h->origin->position, h->next->origin->position);
  const FacePairAnswer answer = t.imprint(true);
  EXPECT_TRUE(answer.ok);
  EXPECT_FALSE(answer.touching);
  EXPECT_EQ(t.rejected, (std::set<int>{kSmallBottom}));
  EXPECT_FALSE(t.imprint(true).touching);
}

TEST(FacePairImprint, BrokenVertexRingEndsThePairWithConflict) {
  // A ring of a corner of the small bottom face that never comes back to its start.
  TwoBoxes t(Vec3(-0.5, -0.5, 1), Vec3(0.5, 0.5, 2));
  DequeVertex* corner = face(t.mesh, kSmallBottom).first->origin;
  DequeHalfedge* a = corner->halfedge;
  DequeHalfedge* b = a->prev->twin;
  DequeHalfedge* c = b->prev->twin;
  ASSERT_EQ(c->prev->twin, a);
  c->prev->twin = b;
  EXPECT_EQ(has_edge_leaving_plane(face(t.mesh, kBigTop), face(t.mesh, kSmallBottom), t.mesh), -1);
  const FacePairAnswer answer = t.imprint(true);
  EXPECT_FALSE(answer.ok);
}

TEST(FacePairImprint, OpenLoopMakesPlaneDeviationFail) {
  TwoBoxes t(Vec3(-0.5, -0.5, 1), Vec3(0.5, 0.5, 2));
  DequeFace& small = face(t.mesh, kSmallBottom);
  AnalyticalSurfaceData plane;
  plane.type = Plane;
  plane.origin = Vec3(0, 0, 1);
  plane.axis = Vec3(0, 0, 1);
  EXPECT_EQ(plane_deviation(small, t.mesh, plane), 0.0);
  small.first->next->next->next = small.first->next;  // the loop cycles without its start
  EXPECT_LT(plane_deviation(small, t.mesh, plane), 0.0);
}

TEST(FacePairImprint, VerticesOffThePlaneAreMovedOntoIt) {
  // The small bottom face lies 0.002 below the big top face in one corner: the deviation
  // is measured against the common plane and the movable corner is pulled onto it.
  TwoBoxes t(Vec3(-0.5, -0.5, 1), Vec3(0.5, 0.5, 2));
  AnalyticalSurfaceData plane;
  plane.type = Plane;
  plane.origin = Vec3(0, 0, 1);
  plane.axis = Vec3(0, 0, 1);
  DequeVertex* corner = face(t.mesh, kSmallBottom).first->origin;
  corner->position.z = 0.998;
  EXPECT_EQ(plane_deviation(face(t.mesh, kSmallBottom), t.mesh, plane), 0.0);
  EXPECT_NEAR(corner->position.z, 1.0, 1e-12);
  EXPECT_TRUE(t.imprint(true).touching);
}

// Pairs that must not be imprinted, or that only touch along an edge.
struct NoContactCase {
  const char* name;
  Vec3 low;
  Vec3 high;
  bool touching;
  bool proceeds;  // passes the box test and gives both faces the common plane
};

class NoOverlap : public ::testing::TestWithParam<NoContactCase> {};

TEST_P(NoOverlap, AnswersOkWithoutArea) {
  const NoContactCase& c = GetParam();
  for (const bool cached : {false, true}) {
    SCOPED_TRACE(cached ? "with a crossing cache" : "without a cache");
    TwoBoxes t(c.low, c.high);
    LoopCrossingCache cache;
    const std::size_t faces_before = t.mesh.m_faces.size();
    const Vec3 origin_before =
        t.mesh.m_surfaces[static_cast<std::size_t>(face(t.mesh, kBigTop).surface)].origin;
    const FacePairAnswer answer = t.imprint(true, cached ? &cache : nullptr);
    const Vec3 origin_after =
        t.mesh.m_surfaces[static_cast<std::size_t>(face(t.mesh, kBigTop).surface)].origin;
    EXPECT_EQ(origin_after != origin_before, c.proceeds);
    // A pair found apart before the imprint still counts as an imprint made with the cache.
    if (cached) EXPECT_EQ(cache.calls, 1u);
    EXPECT_TRUE(answer.ok);
    EXPECT_EQ(answer.touching, c.touching);
    EXPECT_LT(face(t.mesh, kBigTop).partner, 0);
    EXPECT_LT(face(t.mesh, kSmallBottom).partner, 0);
    EXPECT_EQ(t.mesh.m_faces.size(), faces_before);
    EXPECT_NEAR(face_area_xy(face(t.mesh, kBigTop)), 4.0, 1e-9);
    EXPECT_EQ(describe(check_deque_mesh(t.mesh)), "");
  }
}

// Faces in the plane nearer than 0.01 (just inside the outer-loop boxes widened by it) go
// through the imprint; further apart they are left as they are.
INSTANTIATE_TEST_SUITE_P(
    Boxes, NoOverlap,
    ::testing::Values(
        NoContactCase{"gap_0_02", Vec3(1.02, -0.5, 1), Vec3(2, 0.5, 2), false, false},
        NoContactCase{"gap_0_005", Vec3(1.005, -0.5, 1), Vec3(2, 0.5, 2), false, true},
        NoContactCase{"gap_0_0099_in_x", Vec3(1.0099, -0.5, 1), Vec3(2, 0.5, 2), false, true},
        NoContactCase{"gap_0_0101_in_x", Vec3(1.0101, -0.5, 1), Vec3(2, 0.5, 2), false, false},
        NoContactCase{"gap_0_0099_below_in_y", Vec3(-0.5, -2, 1), Vec3(0.5, -1.0099, 2), false,
                      true},
        NoContactCase{"gap_0_0099_at_corner", Vec3(1.0099, 1.0099, 1), Vec3(2, 2, 2), false, true},
        NoContactCase{"gap_0_0099_at_corner_lifted", Vec3(1.0099, 1.0099, 1.0004), Vec3(2, 2, 2),
                      false, true}),
    [](const auto& info) { return std::string(info.param.name); });

TEST(FacePairImprint, CornersNearerThanTheSnapDistanceAreSnapped) {
  // The small box's corner lies d off the big box's corner (1, 1, 1) (vertex 7) in x and y.
  // Corners of several surfaces snap within 0.00199999998: the big face's corner moves onto
  // the small face's (the grid lies on the smaller face).
  struct Case {
    double d;
    bool snapped;
  };
  for (const Case c : {Case{0.001, true}, Case{0.003, false}}) {
    TwoBoxes t(Vec3(c.d, c.d, 1), Vec3(1 + c.d, 1 + c.d, 2));
    const FacePairAnswer answer = t.imprint(true);
    ASSERT_TRUE(answer.ok) << c.d;
    EXPECT_TRUE(answer.touching);
    EXPECT_EQ(describe(check_deque_mesh(t.mesh)), "");
    const Vec3 corner = vertex(t.mesh, 7).position;
    EXPECT_EQ(corner == Vec3(1 + c.d, 1 + c.d, 1), c.snapped) << c.d;
    double up = 0.0;
    double down = 0.0;
    for (int id : t.live_faces_on_plane(1.0, 1.0)) {
      if (face(t.mesh, id).partner >= 0) up += face_area_xy(face(t.mesh, id));
    }
    for (int id : t.live_faces_on_plane(1.0, -1.0)) {
      if (face(t.mesh, id).partner >= 0) down += face_area_xy(face(t.mesh, id));
    }
    EXPECT_NEAR(up, down, 1e-12);
    // Unsnapped the contact is the square [d, 1]^2; snapped, the big face's corner reaches
    // the small one's and the contact grows by two slivers.
    if (c.snapped) {
      EXPECT_GT(up, (1 - c.d) * (1 - c.d) + 1e-4);
      EXPECT_LT(up, 1.0);
    } else {
      EXPECT_NEAR(up, (1 - c.d) * (1 - c.d), 1e-9);
    }
  }
}

TEST(FacePairImprint, FacesTooFarApartInPlaneAreRejectedUntouched) {
  TwoBoxes t(Vec3(1.02, -0.5, 1), Vec3(2, 0.5, 2));
  const Vec3 corner = t.mesh.m_vertices[0].position;
  const FacePairAnswer answer = t.imprint(false);
  EXPECT_TRUE(answer.ok);
  EXPECT_FALSE(answer.touching);
  EXPECT_EQ(t.mesh.m_vertices[0].position, corner);
  EXPECT_TRUE(t.mesh.m_deleted_faces.empty());
}

}  // namespace
