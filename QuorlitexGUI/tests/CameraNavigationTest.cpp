#include <gtest/gtest.h>

#include <cmath>
#include <vector>

#include "QuorlitexGUI/src/Standalone/GUI/camera/Camera.h"

namespace quorlitex {
namespace {

// A camera on the z axis 5 units from the centre of a cube of half size 1, looking at it,
// with a clock, modifiers and frame rate of the test's own.
class CameraNavigationTest : public ::testing::Test {
 protected:
  void SetUp() override {
    KestMath::BoundingBox box;
    box.extend({-1, -1, -1});
    box.extend({1, 1, 1});
    camera.RestoreFromModel(box, {Vec3{0, 0, 5}, Vec3{0, 0, -1}, Vec3{1, 0, 0}, Vec3{0, 1, 0}});
    camera.SetInputs({[this] { return now; }, [this] { return modifiers; },
                      [this] { return ready; }, [this] { return active; },
                      [this] { return fps; }});
    R = camera.GetSceneRadius();
  }
  Vec3 Moved() const { return camera.GetPosition() - start; }

  Camera camera;
  long long now = 1'000'000;
  Qt::KeyboardModifiers modifiers = Qt::NoModifier;
  bool ready = true;
  bool active = true;
  double fps = 50;
  double R = 0;
  const Vec3 start{0, 0, 5};
};

TEST_F(CameraNavigationTest, OneWheelNotchMovesTheEyeAlongTheCursorRay) {
  struct Case {
    double x, y;
  };
  for (const Case& c : std::vector<Case>{{50, 50}, {0, 0}, {100, 37}}) {
    SetUp();
    camera.Zoom(120 / 30, c.x, c.y, 101, 101);
    const Vec3 move = Moved();
    EXPECT_NEAR(move.length(), 0.064 * R, 1e-9);
    // Backwards along the ray through the cursor (y counts downwards).
    const double mx = (2 * c.x + 1 - 101) / 101, my = (2 * c.y + 1 - 101) / 101;
    const double t = std::tan(22.5 * M_PI / 180);
    const Vec3 ray = Vec3{t * mx, -t * my, -1}.normalized();
    EXPECT_NEAR(Vec3::dot(move.normalized(), ray), -1.0, 1e-9);
  }
  // Towards the user it comes closer; only CAD mode zooms.
  SetUp();
  camera.Zoom(-4, 50, 50, 101, 101);
  EXPECT_NEAR(Moved().z, -0.064 * R, 1e-9);
  for (int mode : {Camera::Free, Camera::Touchpad}) {
    SetUp();
    camera.SetCameraMode(mode);
    camera.Zoom(4, 50, 50, 101, 101);
    EXPECT_EQ(Moved().length(), 0.0);
  }
}

TEST_F(CameraNavigationTest, OrthographicWheelKeepsThePointUnderTheCursor) {
  camera.SetProjectionMode(1);
  camera.Update();
  const double width = 201, height = 101;
  camera.SetAspectRatio(width / height);
  camera.Update();
  // A point of the plane z = 0 under the cursor stays under it.
  const double x = 150, y = 20;
  auto under_cursor = [&] {
    const Vec3 origin = camera.GetRayOrigin(x + 0.5, y + 0.5, width + 1, height + 1);
    return Vec3{origin.x, origin.y, 0};
  };
  const Vec3 before = under_cursor();
  const double h_before = camera.GetOrthographicFrustum().top;
  camera.Zoom(-4, x, y, width, height);
  camera.Update();
  const Vec3 after = under_cursor();
  // The view shrank; the point moved by a hair at most (the sphere entry point
  // shifts a little with the sideways move).
  EXPECT_LT(camera.GetOrthographicFrustum().top, 0.99 * h_before);
  EXPECT_NEAR(before.x, after.x, 1e-4);
  EXPECT_NEAR(before.y, after.y, 1e-4);
}

TEST_F(CameraNavigationTest, SpeedLevelsMacroModeAndAnimationScaleMotion) {
  struct Case {
    int level;
    bool macro;
    int kind;
    double factor;
  };
  const std::vector<Case> cases = {
      {5, false, 0, 1.0},   {4, false, 0, 0.4},   {3, false, 0, 0.1},   {2, false, 0, 0.04},
      {1, false, 0, 0.01},  {1, false, 1, 0.3},   {2, false, 1, 0.45},  {3, false, 2, 0.6},
      {4, false, 1, 0.8},   {5, true, 0, 0.3},    {5, true, 1, 0.3},    {5, true, 2, 1.0},
      {1, true, 0, 0.003},  {1, true, 2, 0.3}};
  for (const auto& c : cases) {
    camera.SetSpeedLevel(c.level);
    camera.SetMacroMode(c.macro);
    EXPECT_NEAR(camera.ScaleMotion(10.0, c.kind), 10.0 * c.factor, 1e-12)
        << c.level << c.macro << c.kind;
  }
  camera.SetSpeedLevel(5);
  camera.SetMacroMode(false);
  camera.SetAnimation(true, 0);
  EXPECT_EQ(camera.ScaleMotion(1.0, 0), 0.0);
  camera.SetAnimation(false, now - 199);
  EXPECT_EQ(camera.ScaleMotion(1.0, 0), 0.0);
  camera.SetAnimation(false, now - 200);
  EXPECT_EQ(camera.ScaleMotion(1.0, 0), 1.0);
}

TEST_F(CameraNavigationTest, ModifierFactors) {
  struct Case {
    Qt::KeyboardModifiers held;
    double factor;
  };
  const std::vector<Case> cases = {{Qt::NoModifier, 1.0},
                                   {Qt::AltModifier | Qt::ControlModifier, 0.1},
                                   {Qt::AltModifier, 2.5},
                                   {Qt::ControlModifier, 0.3},
                                   {Qt::ShiftModifier, 1.0}};
  for (const auto& c : cases) {
    modifiers = c.held;
    EXPECT_NEAR(camera.ScaleMotionWithModifiers(2.0, 1), 2.0 * c.factor, 1e-12);
  }
}

TEST_F(CameraNavigationTest, ChangeSpeedStopsAtItsEnds) {
  EXPECT_EQ(camera.ChangeSpeed(true), 5);
  for (int expected : {4, 3, 2, 1, 1}) EXPECT_EQ(camera.ChangeSpeed(false), expected);
  EXPECT_EQ(camera.ChangeSpeed(true), 2);
}

TEST_F(CameraNavigationTest, KeyFadeFactor) {
  struct Case {
    long long age;
    double factor;
  };
  for (const Case& c : std::vector<Case>{{0, 0.0}, {-5, 0.0}, {1, 0.201}, {400, 0.6},
                                         {799, 0.999}, {800, 1.0}, {5000, 1.0}})
    EXPECT_NEAR(camera.GetKeyFadeFactor(now - c.age), c.factor, 1e-12) << c.age;
}

TEST_F(CameraNavigationTest, CadPanDependsOnTheSceneRadiusOnly) {
  modifiers = Qt::ShiftModifier;
  camera.BeginDrag(100, 100, {}, false);
  EXPECT_TRUE(camera.MouseDrag(90, 104));  // 10 px left, 4 px down
  const Vec3 m = Moved();
  EXPECT_NEAR(m.x, 10 * 0.0005 * R, 1e-12);
  EXPECT_NEAR(m.y, 4 * 0.0005 * R, 1e-12);
  EXPECT_NEAR(m.z, 0.0, 1e-12);
}

TEST_F(CameraNavigationTest, CadOrbitTurnsAboutThePickedPivot) {
  const Vec3 pivot{0.5, 0, 0};
  camera.BeginDrag(100, 100, pivot, true);
  EXPECT_EQ(camera.GetDragPivot(), pivot);
  const double distance = (camera.GetPosition() - pivot).length();
  EXPECT_TRUE(camera.MouseDrag(50, 100));  // 50 px: 10 degrees about up
  EXPECT_NEAR((camera.GetPosition() - pivot).length(), distance, 1e-5);
  EXPECT_NEAR(std::acos(Vec3::dot(camera.GetDirection(), Vec3{0, 0, -1})) * 180 / M_PI, 10.0, 1e-3);
  EXPECT_NEAR(Vec3::dot(camera.GetDirection(), camera.GetUp()), 0.0, 1e-6);
  EXPECT_NEAR(Vec3::dot(camera.GetDirection(), camera.GetRight()), 0.0, 1e-6);
  // Without a picked point the scene centre is the pivot.
  camera.BeginDrag(0, 0, {7, 7, 7}, false);
  EXPECT_EQ(camera.GetDragPivot(), (Vec3{0, 0, 0}));
}

TEST_F(CameraNavigationTest, FreeModeLooksAroundTheEye) {
  camera.SetCameraMode(Camera::Free);
  camera.SetMacroMode(true);  // does not slow the look-around
  camera.BeginDrag(0, 0, {}, false);
  EXPECT_TRUE(camera.MouseDrag(-100, 0));
  EXPECT_EQ(Moved().length(), 0.0);
  EXPECT_NEAR(std::acos(Vec3::dot(camera.GetDirection(), Vec3{0, 0, -1})), 0.15, 1e-9);
}

TEST_F(CameraNavigationTest, TouchpadDragsByModifiers) {
  camera.SetCameraMode(Camera::Touchpad);
  camera.StopMotion();
  // The first move after StopMotion only records the position.
  modifiers = Qt::ShiftModifier;
  EXPECT_TRUE(camera.MouseDrag(100, 100));
  EXPECT_EQ(Moved().length(), 0.0);
  struct Case {
    Qt::KeyboardModifiers held;
    bool used, moves;
  };
  const std::vector<Case> cases = {{Qt::ShiftModifier | Qt::ControlModifier, false, false},
                                   {Qt::ShiftModifier | Qt::AltModifier, false, false},
                                   {Qt::ControlModifier | Qt::AltModifier, false, false},
                                   {Qt::NoModifier, false, false},
                                   {Qt::ShiftModifier, true, true},
                                   {Qt::ControlModifier, true, true},
                                   {Qt::AltModifier, true, true}};
  for (const auto& c : cases) {
    const Vec3 before = camera.GetPosition();
    modifiers = c.held;
    EXPECT_EQ(camera.MouseDrag(100, 110), c.used) << c.held.toInt();
    EXPECT_EQ((camera.GetPosition() - before).length() > 0, c.moves) << c.held.toInt();
    camera.MouseDrag(100, 100);  // back to the start without a modifier: nothing moves
  }
  // Dollying ignores the modifier factors: 0.0015 R per pixel.
  modifiers = Qt::ControlModifier;
  const Vec3 before = camera.GetPosition();
  camera.MouseDrag(100, 90);
  EXPECT_NEAR((camera.GetPosition() - before).length(), 10 * 0.0015 * R, 1e-9);
}

TEST_F(CameraNavigationTest, KeysFlyOnlyInFreeModeAndFadeIn) {
  camera.OnKeyPress('W');
  camera.OnKeyPress('X');  // not a motion key
  EXPECT_TRUE(camera.IsKeyHeld(0));
  now += 1000;
  camera.Update();  // CAD mode: remembered, not moving
  EXPECT_EQ(Moved().length(), 0.0);
  camera.SetCameraMode(Camera::Free);
  camera.Update();
  EXPECT_NEAR(Moved().z, -0.85 * R / fps, 1e-9);
  // A fresh key starts at 20 percent.
  SetUp();
  camera.SetCameraMode(Camera::Free);
  camera.OnKeyPress('D');
  now += 1;
  camera.Update();
  EXPECT_NEAR(Moved().x, 0.201 * 0.85 * R / fps, 1e-9);
  // Nothing is held while the scene is not shown; an inactive window stops the flight.
  SetUp();
  camera.StopMotion();
  camera.SetCameraMode(Camera::Free);
  ready = false;
  camera.OnKeyPress('W');
  EXPECT_FALSE(camera.IsKeyHeld(0));
  ready = true;
  camera.StopMotion();
  camera.OnKeyPress('W');
  now += 900;
  active = false;
  camera.Update();
  EXPECT_FALSE(camera.IsKeyHeld(0));
  EXPECT_EQ(Moved().length(), 0.0);
}

TEST_F(CameraNavigationTest, RollNeedsExactlyOneOfRAndF) {
  camera.SetCameraMode(Camera::Free);
  camera.OnKeyPress('R');
  now += 500;
  camera.OnKeyPress('F');
  now += 1000;
  camera.Update();
  EXPECT_EQ(camera.GetUp(), (Vec3{0, 1, 0}));
  camera.OnKeyRelease('R');
  camera.Update();  // F rolls with the fade of its own press time (1000 ms: full)
  const double angle = std::atan2(-camera.GetUp().x, camera.GetUp().y);
  EXPECT_NEAR(std::fabs(angle), 1.8 / fps, 1e-9);
}

TEST_F(CameraNavigationTest, ThreeDMouseBlocksOnlyTheWheelForOneSecond) {
  camera.Handle3dMouseMove({0, 0, 0, 0, 0, 0});
  now += 999;
  camera.Zoom(4, 50, 50, 101, 101);
  EXPECT_EQ(Moved().length(), 0.0);
  modifiers = Qt::ShiftModifier;
  camera.BeginDrag(0, 0, {}, false);
  EXPECT_TRUE(camera.MouseDrag(-10, 0));
  EXPECT_GT(Moved().length(), 0.0);
  const Vec3 after_pan = camera.GetPosition();
  modifiers = Qt::NoModifier;
  now += 1;
  camera.Zoom(4, 50, 50, 101, 101);
  EXPECT_GT((camera.GetPosition() - after_pan).length(), 0.0);
  // A translation along the device's y moves along the view direction in CAD mode.
  const Vec3 before = camera.GetPosition();
  camera.Handle3dMouseMove({0, 0.01, 0, 0, 0, 0});
  EXPECT_NEAR((camera.GetPosition() - before).z, -0.012 * R, 1e-6);  // float orbit step
}

TEST_F(CameraNavigationTest, MovesLeavingTheSceneSphereAreRefused) {
  // Far out along the view, the next step backwards would leave the sphere.
  for (int i = 0; i < 400; ++i) camera.Zoom(40, 50, 50, 101, 101);
  EXPECT_LT((camera.GetPosition() - Vec3{0, 0, 0}).length(), camera.GetFarDistance() / 2);
}

}  // namespace
}  // namespace quorlitex
