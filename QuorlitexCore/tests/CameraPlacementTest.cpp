// Camera placements for the Global and Local views of a path.

#include <gtest/gtest.h>

#include <cmath>

#include "KestGeometry/tests/support/CompactFixtures.h"
#include "QuorlitexCore/src/Session/Session.h"
#include "QuorlitexCore/src/View/CameraPlacement.h"
#include "QuorlitexCore/tests/BoardPathFixture.h"

using namespace QuorlitexCore;
using KestGeometry::Vec3;

namespace {

constexpr double kPi = 3.14159265358979323846;

// Records the projection conversions; moves the eye by 1 along the direction for 0 -> 1.
class FakeCamera final : public LegacyCameraAccess {
 public:
  double get_field_of_view() const override { return 45.0; }
  double get_aspect_ratio() const override { return 1.0; }
  double get_view_size() const override { return 1.0; }
  double get_scene_extent() const override { return 100.0; }
  Vec3 get_pivot() const override { return {}; }
  void look_at(const Vec3&) override {}
  void set_camera_state(const Vec3&, const Vec3&, const Vec3&, const Vec3&) override {}
  CameraState get_camera_state() const override { return {}; }
  KestMath::Matrix4x4 get_view_projection() const override { return {}; }
  void convert_position_for_projection(Vec3& p, const Vec3& d, const Vec3&, double, int from, int to) const override {
    ++conversions;
    if (from != to) p = p + d;
  }
  mutable int conversions = 0;
};

// One board plate of the given edge (part 0, an ECAD board part), 1 mm thick at z = 0.
struct BoardFixture {
  std::unique_ptr<Session> session = create_session();
  int top = -1;
  explicit BoardFixture(double edge) {
    session->m_model = KestGeometryTest::make_compact_mesh(
        {KestGeometryTest::make_plate(Vec3(0, 0, 0), edge, edge, 1, KestGeometryTest::FaceStyle::Polygons)});
    session->m_model.m_parts[0].type = KestGeometry::KestPartType::Ecad;
    session->m_model.m_frame = {Vec3(1, 2, 3), Vec3(0, 0, -1), Vec3(1, 0, 0), Vec3(0, 1, 0)};
    session->reset_domains();
    top = QuorlitexCoreTest::face_of(session->m_model, 0, {0, 0, 1});
  }
  PathResult path(PathContext context, const Vec3& a, const Vec3& b) {
    PathResult p;
    p.details.context = context;
    const auto face = KestElectrics::face_primitive(session->m_model, top);
    p.path.segments = {KestElectrics::PathSegment(a, b, face, face)};
    return p;
  }
};

double eye(double radius) { return 0.9 * radius / std::sin(22.5 * kPi / 180.0); }

TEST(CameraPlacement, BoardPathsLookAlongTheBoardNormal) {
  struct Case {
    double board;
    double radius;  // 20 is the board limit; a small board uses half its diagonal
  };
  const Case cases[] = {{100.0, 20.0}, {10.0, std::sqrt(50.0 + 0.25)}};
  for (const auto& c : cases) {
    BoardFixture f(c.board);
    const double m = c.board / 2;
    const PathResult p = f.path(kPathInner, {m - 1, m, 1}, {m + 1, m, 1});
    const PathCameraPlacement local = local_placement(p, *f.session, 45.0);
    EXPECT_FALSE(local.occluded);
    EXPECT_EQ(local.direction, Vec3(0, 0, -1));
    EXPECT_EQ(local.right, Vec3(1, 0, 0));
    EXPECT_EQ(local.up, Vec3(0, 1, 0));
    EXPECT_NEAR(local.position.x, m, 1e-12);
    EXPECT_NEAR(local.position.z - 1.0, eye(c.radius), 1e-9) << c.board;
    const PathCameraPlacement global = global_placement(p, *f.session, 45.0);
    EXPECT_NEAR(global.position.z - 0.5, eye(std::sqrt(2 * m * m + 0.25)), 1e-9);
  }
  // An Outer path whose end faces carry no top-layer label is seen from below: along +z, right -x.
  BoardFixture f(100.0);
  const PathCameraPlacement below = local_placement(f.path(kPathOuter, {49, 50, 1}, {51, 50, 1}), *f.session, 45.0);
  EXPECT_EQ(below.direction, Vec3(0, 0, 1));
  EXPECT_EQ(below.right, Vec3(-1, 0, 0));
  EXPECT_EQ(below.up, Vec3(0, 1, 0));
  EXPECT_NEAR((below.position - Vec3(50, 50, 1)).length(), 47.0, 0.05);
}

// Clearance paths get the stored session camera for Global, and so does a board path whose
// first segment touches no face, or a path without segments.
TEST(CameraPlacement, StoredSessionCameraAsGlobalViewAndFallback) {
  BoardFixture f(10.0);
  FakeCamera camera;
  PathResult clearance = f.path(kPathClearance, {1, 1, 1}, {2, 1, 1});
  const PathCameraPlacement g = place_camera_global(camera, 1, clearance, *f.session);
  EXPECT_TRUE(g.occluded);
  EXPECT_EQ(g.position, Vec3(1, 2, 2));  // converted: moved by the direction
  EXPECT_EQ(g.direction, Vec3(0, 0, -1));
  EXPECT_EQ(g.up, Vec3(0, 1, 0));
  EXPECT_EQ(g.right, Vec3(1, 0, 0));
  EXPECT_EQ(camera.conversions, 1);
  EXPECT_EQ(place_camera_global(camera, 0, clearance, *f.session).position, Vec3(1, 2, 3));

  PathResult no_face = f.path(kPathInner, {1, 1, 1}, {2, 1, 1});
  no_face.path.segments[0].start_primitive = KestElectrics::invalid_primitive();
  PathResult no_segments = f.path(kPathOuter, {1, 1, 1}, {2, 1, 1});
  no_segments.path.segments.clear();
  for (const PathResult* p : {&no_face, &no_segments}) {
    for (const auto& placement : {global_placement(*p, *f.session, 45.0), local_placement(*p, *f.session, 45.0)}) {
      EXPECT_TRUE(placement.occluded);
      EXPECT_EQ(placement.position, Vec3(1, 2, 3));
    }
  }
  PathResult creepage = no_segments;
  creepage.details.context = kPathCreepage;
  EXPECT_TRUE(free_placement(creepage, *f.session, 45.0).occluded);
}

TEST(CameraPlacement, SamplePointsOnePer2Millimetres) {
  using KestElectrics::PathSegment;
  // A single segment of length 5: start, 1/3, 2/3, end.
  const auto single = placement_sample_points({PathSegment(Vec3(0, 0, 0), Vec3(5, 0, 0))});
  ASSERT_EQ(single.size(), 4u);
  EXPECT_NEAR(single[1].x, 5.0 / 3.0, 1e-12);
  EXPECT_NEAR(single[2].x, 10.0 / 3.0, 1e-12);
  // Consecutive segments meeting within 0.1 share their point; a gap adds the next start.
  EXPECT_EQ(placement_sample_points({PathSegment(Vec3(0, 0, 0), Vec3(1, 0, 0)), PathSegment(Vec3(1, 0.05, 0), Vec3(1, 1, 0))}).size(), 3u);
  EXPECT_EQ(placement_sample_points({PathSegment(Vec3(0, 0, 0), Vec3(1, 0, 0)), PathSegment(Vec3(1, 0.5, 0), Vec3(1, 1, 0))}).size(), 4u);
}

// A creepage path on a plate, seen from above: open, or hidden under a lid.
TEST(CameraPlacement, FreePlacementOcclusionByTheModel) {
  for (const bool lid : {false, true}) {
    BoardFixture f(10.0);
    if (lid) {
      f.session->m_model = KestGeometryTest::make_compact_mesh(
          {KestGeometryTest::make_plate(Vec3(0, 0, 0), 10, 10, 1, KestGeometryTest::FaceStyle::Polygons),
           KestGeometryTest::make_plate(Vec3(0, 0, 3), 10, 10, 1, KestGeometryTest::FaceStyle::Polygons)});
      f.top = QuorlitexCoreTest::face_of(f.session->m_model, 0, {0, 0, 1});
    }
    f.session->m_ray_scene.build(f.session->m_model, true);
    const PathCameraPlacement p = free_placement(f.path(kPathCreepage, {2, 5, 1}, {7, 5, 1}), *f.session, 45.0);
    EXPECT_EQ(p.occluded, lid);
    EXPECT_GT(p.position.z, 4.0);
  }
}

TEST(CameraPlacement, FreePlacementFacesTheSurfaceAndSeesAnOpenPath) {
  BoardFixture f(10.0);
  // A creepage path on the board's top: the eye stands above it, nothing in between.
  const PathResult p = f.path(kPathCreepage, {2, 5, 1}, {7, 5, 1});
  const PathCameraPlacement free = free_placement(p, *f.session, 45.0);
  EXPECT_FALSE(free.occluded);
  EXPECT_GT(free.position.z, 1.0);
  EXPECT_NEAR(free.direction.length(), 1.0, 1e-12);
  EXPECT_NEAR(Vec3::dot(free.up, free.direction), 0.0, 1e-12);
  EXPECT_NEAR(Vec3::dot(free.right, free.direction), 0.0, 1e-12);
  // Local of a creepage path is the free placement.
  EXPECT_EQ(local_placement(p, *f.session, 45.0).position, free.position);
}

}  // namespace
