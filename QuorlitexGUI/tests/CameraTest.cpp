/*
 * Checks the camera's geometry against values worked out by hand: ray hits on the scene sphere,
 * the limits on moves, both projections and the switch between them, and the view taken from a
 * model box or a session. The tests put a Camera into a known state, call Update before reading
 * matrices, and compare its getters with the expected numbers. Eyes sit mainly on the z axis
 * looking down -z, so a distance along the chord of the sphere is a plain difference of z values.
 * Without a model the sphere has radius 500 about the origin, which many of the expected positions
 * rest on.
 */
#include <gtest/gtest.h>

#include <cmath>
#include <limits>

#include "QuorlitexCore/src/Session/ActiveSession.h"
#include "QuorlitexCore/src/Session/Session.h"
#include "QuorlitexGUI/src/Standalone/GUI/camera/Camera.h"

namespace quorlitex {
namespace {

// A finite value, so a test for NaN or infinity on single components lets it through, while the
// length of a vector made of it overflows.
constexpr double kMax = std::numeric_limits<double>::max();
// Tangent of half the 45 degree field of view: the half height of the view per unit of distance,
// about 207.1 at 500.
const double kTan = std::tan(22.5 * M_PI / 180.0);

void expect_near(const Vec3& a, const Vec3& b, double tol = 1e-9) {
  EXPECT_NEAR(a.x, b.x, tol);
  EXPECT_NEAR(a.y, b.y, tol);
  EXPECT_NEAR(a.z, b.z, tol);
}

// Looks at all 16 floats in storage order; one NaN or infinity is enough to fail.
bool finite(const QMatrix4x4& m) {
  for (int i = 0; i < 16; ++i)
    if (!std::isfinite(m.constData()[i])) return false;
  return true;
}

// A half size of 0 gives a box holding one point, which is not the same as a box that was never
// extended.
KestMath::BoundingBox cube(double half, Vec3 c = {0, 0, 0}) {
  KestMath::BoundingBox b;
  b.extend({c.x - half, c.y - half, c.z - half});
  b.extend({c.x + half, c.y + half, c.z + half});
  return b;
}

// A Frame lists right before up, whereas the states passed to SetState below list up before right.
KestGeometry::KestMesh::Frame view_from(Vec3 position) {
  return {position, Vec3{0, 0, -1}, Vec3{1, 0, 0}, Vec3{0, 1, 0}};
}

TEST(SceneSphereTest, IntersectionsOfRaysWithTheSphere) {
  struct Case {
    Vec3 direction, origin;
    double t_near, t_far;
  } cases[] = {
      {{0, 0, -1}, {0, 0, 0}, -5, 5},      // from the centre
      {{0, 0, -1}, {0, 0, 10}, 5, 15},     // from outside, towards
      {{0, 0, 1}, {0, 0, 10}, -15, -5},    // from outside, away
      {{1, 0, 0}, {0, 6, 0}, 0, 0},        // misses: both -b
      {{1, 0, 0}, {-2, 6, 0}, 2, 2},
  };
  for (const Case& c : cases) {
    // The last argument is the diameter: from the centre the hits lie 5 away on either side. A ray
    // that misses yields the parameter of its point closest to the centre twice, so the origin
    // (-2, 6, 0) looking along x gives 2 and 2.
    const auto [n, f] = IntersectSceneSphere(c.direction, c.origin, {0, 0, 0}, 10);
    EXPECT_NEAR(n, c.t_near, 1e-12);
    EXPECT_NEAR(f, c.t_far, 1e-12);
  }
}

// The scene extent of 1000 is the diameter. A move must end strictly inside the sphere: 499 is
// accepted, exactly 500 is not.
TEST(CameraTest, BeforeAnySessionTheSphereHasRadius500) {
  Camera camera;
  EXPECT_DOUBLE_EQ(camera.GetSceneExtent(), 1000);
  EXPECT_DOUBLE_EQ(camera.GetViewSize(), 1);
  expect_near(camera.GetPivot(), {0, 0, 0});
  EXPECT_DOUBLE_EQ(Camera::GetFieldOfView(), 45);
  struct Case {
    Vec3 to;
    bool moves;
  } cases[] = {{{0, 0, 499}, true}, {{0, 0, 500}, false}, {{0, 600, 0}, false}};
  for (const Case& c : cases) {
    Camera cam;
    EXPECT_EQ(cam.MoveTo(c.to), c.moves);
  }
  // Outside the sphere, a move that comes closer stands, one that goes farther does not.
  camera.SetState({{0, 0, 700}, {0, 0, -1}, {0, 1, 0}, {1, 0, 0}});
  // 650 is still outside the radius of 500 but nearer than 700, so it stands; 660 is then farther
  // than 650 and is refused.
  EXPECT_TRUE(camera.MoveTo({0, 0, 650}));
  EXPECT_FALSE(camera.MoveTo({0, 0, 660}));
  // Update pulls an eye left outside back onto the sphere, here from 650 to 500.
  camera.Update();
  EXPECT_NEAR(camera.GetPosition().z, 500, 1e-9);
}

TEST(CameraTest, MacroModeScalesThePerspectiveOnly) {
  Camera camera;
  camera.Update();
  const QMatrix4x4 normal = camera.GetProj();
  camera.SetMacroMode(true);
  EXPECT_DOUBLE_EQ(camera.GetSceneExtent(), 100);
  EXPECT_DOUBLE_EQ(camera.GetViewSize(), 0.1);
  camera.Update();
  QMatrix4x4 expected;
  expected.perspective(45.0f, 1.0f, 0.1f, 100.0f);
  EXPECT_EQ(camera.GetProj(), expected);
  QMatrix4x4 wire;
  // Both planes lie 0.0001 farther out than in the face projection, so a point at the same
  // distance gets a slightly smaller depth. The matrices are compared exactly, hence the float
  // literals.
  wire.perspective(45.0f, 1.0f, 0.1001f, 100.0001f);
  EXPECT_EQ(camera.GetProjWireframe(), wire);
  EXPECT_NE(camera.GetProj(), normal);

  camera.SetProjectionMode(1);
  camera.Update();
  // Taken while macro mode is on, to be compared with the matrix after it is off: the orthographic
  // projection must not depend on the mode.
  const QMatrix4x4 ortho_macro = camera.GetProj();
  camera.SetMacroMode(false);
  camera.Update();
  EXPECT_EQ(camera.GetProj(), ortho_macro);
}

TEST(CameraTest, ProjectionSwitches) {
  struct Case {
    const char* name;
    Vec3 position;
    Vec3 orthographic;  // position after switching to orthographic
    bool round_trip;    // back to perspective returns the position
  } cases[] = {
      // Behind the centre looking at it: forward by its distance from the sphere entry.
      {"behind", {0, 0, 100}, {0, 0, -300}, true},
      // Looking away from the centre: 0.999 of the far chord end.
      {"away", {0, 0, -100}, {0, 0, -100 - 0.999 * 400}, false},
  };
  // From z = 100 the sphere entry at 500 is 400 behind, so the eye goes 400 forward to -300, and
  // back again on return. From z = -100 the entry is 600 behind; going that far would end at -700,
  // outside the sphere, so the eye stops at -499.6 and its old distance is lost.
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    Camera camera;
    camera.SetState({c.position, {0, 0, -1}, {0, 1, 0}, {1, 0, 0}});
    camera.SetProjectionMode(0);  // the current kind: nothing moves
    expect_near(camera.GetPosition(), c.position);
    camera.SetProjectionMode(1);
    expect_near(camera.GetPosition(), c.orthographic, 1e-9);
    camera.SetProjectionMode(0);
    if (c.round_trip) expect_near(camera.GetPosition(), c.position, 1e-9);
  }
}

// The half height falls linearly from about 207.1 at the sphere entry to 1 at the far end; halfway
// it is their mean, about 104.05. The 1e-9 offsets keep the eye just inside the sphere.
TEST(CameraTest, OrthographicHalfHeightAlongTheChord) {
  struct Case {
    double z;
    double half_height;
  } cases[] = {{500 - 1e-9, kTan * 500}, {-500 + 1e-9, 1.0}, {0, kTan * 250 + 0.5}};
  for (const Case& c : cases) {
    Camera camera;
    // Set before the state, since switching the projection moves the eye along the chord.
    camera.SetProjectionMode(1);
    camera.SetState({{0, 0, c.z}, {0, 0, -1}, {0, 1, 0}, {1, 0, 0}});
    const Camera::Frustum o = camera.GetOrthographicFrustum();
    EXPECT_NEAR(o.top, c.half_height, 1e-6) << c.z;
    EXPECT_NEAR(o.eye.z, 500, 1e-6);
  }
}

TEST(CameraTest, RestoreFromTheModel) {
  const double r3 = std::sqrt(3.0);
  Camera camera;
  // Switched on first so that the check below shows the restore turning it off.
  camera.SetMacroMode(true);
  camera.RestoreFromModel(cube(1), view_from({0, 0, 5}));
  // The radius is half the diagonal of the box, about 1.732, which puts the near plane at 0.0121
  // and the far plane at 13.86.
  EXPECT_NEAR(camera.GetSceneRadius(), r3, 1e-12);
  EXPECT_NEAR(camera.GetNearDistance(), 0.007 * r3, 1e-12);
  EXPECT_NEAR(camera.GetFarDistance(), 8 * r3, 1e-12);
  EXPECT_FALSE(camera.IsMacroMode());
  expect_near(camera.GetPosition(), {0, 0, 5});
}

TEST(CameraTest, UnsetViewOrEmptyBoxGivesAFiniteViewOfTheBox) {
  const KestGeometry::KestMesh::Frame unset = {Vec3{kMax, kMax, kMax}, Vec3{kMax, kMax, kMax},
                                               Vec3{kMax, kMax, kMax}, Vec3{kMax, kMax, kMax}};
  const KestGeometry::KestMesh::Frame nan = {Vec3{NAN, 0, 0}, Vec3{0, 0, -1}, Vec3{1, 0, 0},
                                             Vec3{0, 1, 0}};
  // The position is usable, but the zero vectors cannot be normalized to give an orientation.
  const KestGeometry::KestMesh::Frame zero = {Vec3{0, 0, 5}, Vec3{0, 0, 0}, Vec3{0, 0, 0},
                                              Vec3{0, 0, 0}};
  struct Case {
    const char* name;
    KestMath::BoundingBox box;
    KestGeometry::KestMesh::Frame view;
    Vec3 centre;
  } cases[] = {
      {"unset view", cube(2, {10, 0, 0}), unset, {10, 0, 0}},
      {"nan view", cube(2), nan, {0, 0, 0}},
      {"zero vectors", cube(2), zero, {0, 0, 0}},
      {"empty box", KestMath::BoundingBox{}, view_from({0, 0, 5}), {0, 0, 0}},
      {"point box", cube(0, {1, 1, 1}), unset, {1, 1, 1}},
  };
  for (int projection : {0, 1}) {
    for (const Case& c : cases) {
      SCOPED_TRACE(std::string(c.name) + (projection ? " ortho" : " persp"));
      Camera camera;
      camera.SetProjectionMode(projection);
      camera.RestoreFromModel(c.box, c.view);
      camera.SetAspectRatio(1.5);
      camera.Update();
      expect_near(camera.GetPivot(), c.centre);
      EXPECT_TRUE(std::isfinite(camera.GetPosition().length()));
      EXPECT_GT(camera.GetFarDistance(), 0);
      // Half the far distance is the radius of the sphere the eye must stay in, four times the
      // scene radius.
      EXPECT_LE((camera.GetPosition() - c.centre).length(), camera.GetFarDistance() / 2 + 1e-9);
      EXPECT_TRUE(finite(camera.GetViewProjection()));
      // The centre is in front of the eye.
      EXPECT_GT(Vec3::dot(c.centre - camera.GetPosition(), camera.GetDirection()), 0);
      // Direction, up and right must also agree in handedness, or the picture would be mirrored.
      expect_near(Vec3::cross(camera.GetDirection(), camera.GetUp()), camera.GetRight(), 1e-9);
    }
  }
}

TEST(CameraTest, DoubleMatricesMatchTheShaderMatrices) {
  Camera camera;
  camera.RestoreFromModel(cube(1), view_from({0.5, 0.25, 4}));
  camera.SetAspectRatio(1.6);
  for (int projection : {0, 1}) {
    camera.SetProjectionMode(projection);
    camera.Update();
    const QMatrix4x4 qvp = camera.GetViewProjection();
    const KestMath::Matrix4x4 vp = camera.GetProjectionMatrix() * camera.GetViewMatrix();
    for (int r = 0; r < 4; ++r)
      for (int c = 0; c < 4; ++c)
        EXPECT_NEAR(vp(r, c), qvp(r, c), 1e-4 * (1 + std::fabs(vp(r, c)))) << projection;
  }
}

TEST(CameraTest, RayOriginsAndEyePoints) {
  Camera camera;
  camera.SetState({{0, 0, 100}, {0, 0, -1}, {0, 1, 0}, {1, 0, 0}});
  expect_near(camera.GetRayOrigin(0, 0, 101, 101), {0, 0, 100});
  expect_near(camera.GetEyePointFor({3, 4, 5}), {0, 0, 100});
  camera.SetProjectionMode(1);
  // Set again because the switch to orthographic has just moved the eye.
  camera.SetState({{0, 0, 100}, {0, 0, -1}, {0, 1, 0}, {1, 0, 0}});
  const Camera::Frustum o = camera.GetOrthographicFrustum();
  expect_near(camera.GetRayOrigin(50, 50, 101, 101), o.eye, 1e-9);
  // Of 101 positions, 50 is the middle and 0 the edge, so the first pixel starts a full half
  // height to the left and above. The aspect ratio is still 1, so top serves for both axes.
  expect_near(camera.GetRayOrigin(0, 0, 101, 101), o.eye + Vec3{-o.top, o.top, 0}, 1e-9);
  // Parallel rays have no common eye: the point keeps its x and y and moves along the view
  // direction to the eye plane.
  expect_near(camera.GetEyePointFor({3, 4, 5}), {3, 4, o.eye.z}, 1e-9);
}

}  // namespace
}  // namespace quorlitex

namespace quorlitex {
namespace {

class NoOptions final : public QuorlitexCore::OptionsAccess {};

TEST(CameraSessionTest, RestoreFromSessionReadsTheModelBoxAndView) {
  auto session = std::make_unique<QuorlitexCore::Session>(3016, QuorlitexCore::ProductVersion{});
  KestGeometry::KestMesh& model = session->m_model;
  model.bounding_box_mutable() = cube(1);
  model.m_frame = view_from({0, 0, 3});
  // The model has to be filled before this line, which gives the session away and leaves the local
  // pointer null.
  QuorlitexCore::ActiveSession active(std::move(session), std::make_unique<NoOptions>());
  Camera camera;
  camera.RestoreFromSession(active);
  const double r3 = std::sqrt(3.0);
  EXPECT_NEAR(camera.GetNearDistance(), 0.007 * r3, 1e-12);
  EXPECT_NEAR(camera.GetFarDistance(), 8 * r3, 1e-12);
  expect_near(camera.GetPosition(), {0, 0, 3});
}

}  // namespace
}  // namespace quorlitex
