// The core's access to the options and to the 3D view's camera, and the animated moves.

#include <gtest/gtest.h>

#include <QTemporaryDir>

#include "QuorlitexGUI/src/Standalone/GUI/application/AccessAdapters.h"
#include "foundation/text/QtText.h"
#include "QuorlitexGUI/src/Standalone/GUI/widget/CameraMoves.h"
#include "QuorlitexGUI/tests/GuiHarness.h"

namespace quorlitex {
namespace {

using testing::HarnessBase;

TEST(ViolationCompareImpl, FollowsTheOptionAtEveryComparison) {
  HarnessBase h;
  OptionsAccessImpl access(&h.options());
  const auto compare = access.create_violation_compare();
  struct Case {
    double offset;  // length - required
    bool equal_on, equal_off;
  };
  const Case cases[] = {{0.0, true, false},      {0.00005, true, false}, {-0.00005, true, false},
                        {-0.0002, true, true},   {0.0002, false, false}};
  for (const auto& c : cases) {
    access.set_violation_equal(true);
    EXPECT_EQ(compare->compare(10.0 + c.offset, 10.0), c.equal_on) << c.offset;
    EXPECT_DOUBLE_EQ(access.get_violation_tolerance(), 0.0001);
    access.set_violation_equal(false);  // the comparator made before the change follows it
    EXPECT_EQ(compare->compare(10.0 + c.offset, 10.0), c.equal_off) << c.offset;
    EXPECT_DOUBLE_EQ(access.get_violation_tolerance(), -0.0001);
  }
}

TEST(OptionsAccessImpl, ColoursAndUserName) {
  HarnessBase h;
  OptionsAccessImpl access(&h.options());
  EXPECT_EQ(access.get_color(L"NoSuchColour"), KestUtil::Color(0.4f, 0.4f, 0.4f, 1.0f));
  EXPECT_EQ(access.get_clearance_color(), h.options().getColor("ColorClearance"));
  EXPECT_EQ(access.get_outer_color(), h.options().getColor("ColorOuter"));
  EXPECT_EQ(access.get_user_name(), h.options().getUsername().toStdWString());
}

// The operations that wait on later tools: the applied body-name option, the reserved pair,
// the ODB++ stack-up flag and the asset-components folder.
TEST(OptionsAccessImpl, ImportOptionsSpareOperationsAndAssetFolder) {
  HarnessBase h;
  OptionsAccessImpl access(&h.options());
  for (const bool value : {true, false}) {
    access.set_import_prefer_body_names(value);
    EXPECT_EQ(access.prefer_body_names(), value);
  }
  access.spare_action();
  EXPECT_FALSE(access.spare_query());
  EXPECT_FALSE(access.get_odb_stackup_flag());
  QTemporaryDir folder;
  h.options().setAssetComponentsDirectory(folder.path());
  const std::wstring directory = access.get_asset_components_directory();
  EXPECT_EQ(directory, KestUtil::from_qstring(folder.path() + "/"));
  // The core's default (no options behind it) has no folder.
  EXPECT_TRUE(QuorlitexCore::OptionsAccess().get_asset_components_directory().empty());
}

TEST(CameraAccessImpl, LookAtDistanceViewProjectionAndState) {
  HarnessBase h;
  Camera camera;
  std::vector<std::pair<Vec3, Vec3>> moves;
  CameraAccessImpl access([&]() -> Camera& { return camera; },
                          [&](const Vec3& eye, const Vec3& target) { moves.push_back({eye, target}); });
  for (double goto_distance : {2.0, 10.0}) {
    h.options().editedValues().UsabilityGoto = goto_distance;
    h.options().apply();
    access.look_at({1, 2, 3});
  }
  ASSERT_EQ(moves.size(), 2u);
  // View size 1, direction -z: the eye stands 3, then 10 units before the point.
  EXPECT_EQ(moves[0].first, Vec3(1, 2, 6));
  EXPECT_EQ(moves[1].first, Vec3(1, 2, 13));
  EXPECT_EQ(moves[1].second, Vec3(1, 2, 3));

  EXPECT_EQ(access.get_view_projection().elements(), KestMath::Matrix4x4::identity().elements());
  EXPECT_EQ(access.get_field_of_view(), 45.0);
  access.set_camera_state({1, 1, 1}, {0, 0, 1}, {0, 1, 0}, {-1, 0, 0});
  const QuorlitexCore::CameraState s = access.get_camera_state();
  EXPECT_EQ(s.position, Vec3(1, 1, 1));
  EXPECT_EQ(s.right, Vec3(-1, 0, 0));
  Vec3 p(0, 0, 5);
  access.convert_position_for_projection(p, {0, 0, -1}, {0, 0, 0}, 10.0, 1, 1);
  EXPECT_EQ(p, Vec3(0, 0, 5));
}

TEST(CameraMoves, SnapDirectionAndSlerp) {
  const double r = 1.0 / std::sqrt(2.0);
  const Vec3 snapped = SnapDirection({0.6, 0, -0.8}, true);
  EXPECT_NEAR(snapped.x, r, 1e-15);
  EXPECT_EQ(snapped.y, 0.0);
  EXPECT_NEAR(snapped.z, -r, 1e-15);
  EXPECT_EQ(SnapDirection({0.6, 0, -0.8}, false), Vec3(0, 0, -1));
  // Exactly between +x and +y: the earlier candidate.
  EXPECT_EQ(SnapDirection({1, 1, 0}, false), Vec3(1, 0, 0));
  const Vec3 half = Slerp({1, 0, 0}, {0, 1, 0}, 0.5);
  EXPECT_NEAR(half.x, r, 1e-12);
  EXPECT_NEAR(half.y, r, 1e-12);
  EXPECT_EQ(Slerp({1, 0, 0}, {0, 1, 0}, 2.0).y, 1.0);
}

TEST(CameraMoves, FitBoxAndLookAtEndExactlyAfterAnEasedLoop) {
  Camera camera;
  CameraMoveHost host;
  int frames = 0;
  std::vector<double> distances;
  host.frames_per_second = [] { return 60.0; };
  host.repaint = [&] {
    ++frames;
    distances.push_back(camera.GetPosition().length());
  };
  // A cube of edge 2 at the origin, looking along -z from the default camera.
  AnimateFitBox(camera, host, {-1, 1, -1, 1, -1, 1});
  const double d = 0.8 * std::sqrt(3.0) / std::sin(22.5 * 3.14159265358979323846 / 180.0);
  EXPECT_NEAR(camera.GetPosition().z, d, 1e-12);
  EXPECT_NEAR(d, 3.62, 0.01);
  EXPECT_GT(frames, 10);
  EXPECT_LT(frames, 70);
  // Ease-out: the steps only shrink.
  for (std::size_t i = 2; i < distances.size(); ++i)
    EXPECT_GE(distances[i - 1] - distances[i - 2] + 1e-12, distances[i] - distances[i - 1]);

  // Looking at the current position still runs the loop.
  frames = 0;
  AnimateLookAt(camera, host, camera.GetPosition(), {0, 0, 0});
  EXPECT_GT(frames, 0);
}

TEST(CameraMoves, AlignWithoutEyeMoveStoresTheAxesAtOnce) {
  Camera camera;
  // Looking along -z already but rolled: the eye does not move, the roll is snapped away.
  const double r = 1.0 / std::sqrt(2.0);
  camera.SetState({{0, 0, 5}, {0, 0, -1}, {r, r, 0}, {r, -r, 0}});
  CameraMoveHost host;
  int frames = 0;
  host.repaint = [&] { ++frames; };
  host.pick_center_point = [](Vec3& p) {
    p = {0, 0, 0};
    return true;
  };
  AnimateAlignToNearestAxis(camera, host);
  EXPECT_EQ(frames, 0);
  const auto s = camera.GetState();
  EXPECT_EQ(s.direction, Vec3(0, 0, -1));
  EXPECT_NEAR(s.position.z, 5.0, 1e-12);
  EXPECT_NEAR(std::abs(Vec3::dot(s.up, Vec3(0, 1, 0))) + std::abs(Vec3::dot(s.up, Vec3(1, 0, 0))), 1.0, 1e-12);
  EXPECT_NEAR(Vec3::dot(s.up, s.right), 0.0, 1e-12);
}

TEST(CameraMoves, ResetToSessionViewEndsAtTheStoredViewWithMacroModeOff) {
  Camera camera;
  camera.SetMacroMode(true);
  KestMath::BoundingBox box;
  box.extend({0, 0, 0});
  box.extend({2, 2, 2});
  const KestGeometry::KestMesh::Frame stored{Vec3(1, 1, 10), Vec3(0, 0, -1), Vec3(1, 0, 0), Vec3(0, 1, 0)};
  CameraMoveHost host;
  int frames = 0, macro_off = 0;
  host.frames_per_second = [] { return 30.0; };
  host.repaint = [&] { ++frames; };
  host.macro_mode_off = [&] { ++macro_off; };
  AnimateResetToSessionView(camera, host, box, stored);
  EXPECT_FALSE(camera.IsMacroMode());
  EXPECT_EQ(macro_off, 1);
  EXPECT_GT(frames, 0);
  const auto s = camera.GetState();
  EXPECT_EQ(s.position, Vec3(1, 1, 10));
  EXPECT_EQ(s.direction, Vec3(0, 0, -1));
  EXPECT_EQ(s.up, Vec3(0, 1, 0));
  // Already there: macro mode still goes off, no frame is drawn.
  frames = 0;
  camera.SetMacroMode(true);
  AnimateResetToSessionView(camera, host, box, stored);
  EXPECT_EQ(frames, 0);
  EXPECT_FALSE(camera.IsMacroMode());
  EXPECT_EQ(macro_off, 2);
}

}  // namespace
}  // namespace quorlitex
