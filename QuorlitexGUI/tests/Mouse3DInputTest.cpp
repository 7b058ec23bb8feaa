// The 3D mouse input through a report source of the test's own: report decoding, button
// tables, motion timing and the hand-over to the camera.
#include <gtest/gtest.h>

#include <QPointer>
#include <QWidget>

#include <algorithm>
#include <cmath>

#include "QuorlitexGUI/src/Standalone/GUI/mouse3d/Mouse3DInput.h"
#include "QuorlitexGUI/src/Standalone/GUI/camera/Camera.h"

namespace quorlitex {
namespace {

constexpr Mouse3DDeviceInfo kSpaceMouse{0x046D, 0xC625};
constexpr Mouse3DDeviceInfo kOther{0x256F, 0xC635};

std::vector<std::uint8_t> report(std::uint8_t id, std::initializer_list<int> values) {
  std::vector<std::uint8_t> bytes{id};
  for (int v : values) {
    const auto u = static_cast<std::uint16_t>(static_cast<std::int16_t>(v));
    bytes.push_back(static_cast<std::uint8_t>(u & 0xFF));
    bytes.push_back(static_cast<std::uint8_t>(u >> 8));
  }
  return bytes;
}

std::vector<std::uint8_t> buttons(std::uint32_t mask) {
  return {3, std::uint8_t(mask), std::uint8_t(mask >> 8), std::uint8_t(mask >> 16), std::uint8_t(mask >> 24)};
}

// Delivers what the test hands it, as the input service would.
class ScriptedSource : public Mouse3DReportSource {
 public:
  bool Start(Mouse3DInput& target) override {
    input = &target;
    return true;
  }
  void Deliver(const std::vector<Mouse3DReport>& reports) { input->HandleReports(reports); }
  Mouse3DInput* input = nullptr;
};

struct Recorder {
  explicit Recorder(Mouse3DInput& input) {
    QObject::connect(&input, &Mouse3DInput::OnMove3d, [this](std::vector<double>& m) { motions.push_back(m); });
    QObject::connect(&input, &Mouse3DInput::On3dMouseKeyDown, [this](int k) { keys.push_back(k); });
    QObject::connect(&input, &Mouse3DInput::On3dMouseKeyUp, [this](int k) { keys.push_back(-k); });
  }
  std::vector<std::vector<double>> motions;
  std::vector<int> keys;  // negative: key up
};

class Mouse3DInputTest : public ::testing::Test {
 protected:
  Mouse3DInputTest() : recorder(input) {
    input.SetClock([this] { return tick; });
    input.SetActiveWindowTest([this] { return active; });
    auto owned = std::make_unique<ScriptedSource>();
    source = owned.get();
    EXPECT_TRUE(input.SetSource(std::move(owned)));
  }
  void deliver(Mouse3DDevice device, Mouse3DDeviceInfo info, std::vector<std::uint8_t> bytes) {
    source->Deliver({Mouse3DReport{device, info, std::move(bytes)}});
  }

  std::uint32_t tick = 1000;
  bool active = true;
  Mouse3DInput input;
  Recorder recorder;
  ScriptedSource* source = nullptr;
};

TEST_F(Mouse3DInputTest, ReportsAndWhenTheyEmit) {
  const double k = Mouse3DInput::kScale * 10;  // the first emission uses dt = 10
  // A 7-byte translation waits for its rotation report, which emits both.
  deliver(7, kSpaceMouse, report(1, {100, -200, 300}));
  EXPECT_TRUE(recorder.motions.empty());
  deliver(7, kSpaceMouse, report(2, {1, 2, -3}));
  ASSERT_EQ(recorder.motions.size(), 1u);
  const std::vector<double> expected{100 * k, -200 * k, 300 * k, 1 * k, 2 * k, -3 * k};
  for (int i = 0; i < 6; ++i) EXPECT_DOUBLE_EQ(recorder.motions[0][i], expected[i]) << i;
  // A 13-byte report 1 emits at once.
  tick += 20;
  deliver(7, kSpaceMouse, report(1, {10, 0, 0, 0, 0, 5}));
  ASSERT_EQ(recorder.motions.size(), 2u);
  EXPECT_DOUBLE_EQ(recorder.motions[1][0], 10 * Mouse3DInput::kScale * 20);
  EXPECT_DOUBLE_EQ(recorder.motions[1][5], 5 * Mouse3DInput::kScale * 20);
  // Other vendors, other report ids and short reports are ignored.
  deliver(8, {0x1234, 0xC625}, report(1, {1, 1, 1, 1, 1, 1}));
  deliver(7, kSpaceMouse, report(9, {1, 1, 1}));
  deliver(7, kSpaceMouse, {2, 1});
  EXPECT_EQ(recorder.motions.size(), 2u);
  EXPECT_EQ(input.device_states().count(8), 0u);
}

TEST_F(Mouse3DInputTest, TimeStepOfEachEmission) {
  struct Case {
    std::uint32_t advance;  // ms since the previous emission
    double dt;
  } const cases[] = {{0, 10}, {0, 1}, {30, 30}, {500, 500}, {501, 10}, {1, 1}};
  bool first = true;
  for (const Case& c : cases) {
    tick += c.advance;
    deliver(1, kOther, report(1, {1000, 0, 0, 0, 0, 0}));
    ASSERT_FALSE(recorder.motions.empty());
    EXPECT_DOUBLE_EQ(recorder.motions.back()[0], 1000 * Mouse3DInput::kScale * c.dt)
        << (first ? "first" : "") << c.advance;
    first = false;
  }
  EXPECT_EQ(input.last_emit(), tick);
}

// A device at rest emits one all-zero motion and is forgotten; so is one that stops reporting
// for five passes; losing the active window zeroes every device.
TEST_F(Mouse3DInputTest, RestTimeoutAndFocusLoss) {
  deliver(1, kOther, report(1, {5, 5, 5, 5, 5, 5}));
  deliver(1, kOther, report(1, {0, 0, 0, 0, 0, 0}));
  ASSERT_EQ(recorder.motions.size(), 2u);
  EXPECT_EQ(recorder.motions[1], std::vector<double>(6, 0.0));
  EXPECT_TRUE(input.device_states().empty());
  EXPECT_EQ(input.last_emit(), 0u);

  // Device 2 keeps moving while device 3 falls silent: after five passes 3 emits zero.
  deliver(3, kOther, report(1, {7, 0, 0, 0, 0, 0}));
  for (int pass = 0; pass < 5; ++pass) deliver(2, kOther, report(1, {1, 0, 0, 0, 0, 0}));
  EXPECT_EQ(input.device_states().count(3), 0u);
  EXPECT_EQ(std::count(recorder.motions.begin(), recorder.motions.end(), std::vector<double>(6, 0.0)), 2);
  EXPECT_EQ(input.device_states().count(2), 1u);

  active = false;
  recorder.motions.clear();
  deliver(2, kOther, report(1, {9, 9, 9, 9, 9, 9}));
  ASSERT_EQ(recorder.motions.size(), 1u);
  EXPECT_EQ(recorder.motions[0], std::vector<double>(6, 0.0));
  EXPECT_TRUE(input.device_states().empty());
}

TEST_F(Mouse3DInputTest, ButtonTables) {
  struct Case {
    Mouse3DDeviceInfo info;
    int button;
    int key;  // 0: nothing emitted
  } const cases[] = {{kSpaceMouse, 1, 13}, {kSpaceMouse, 2, 14}, {kSpaceMouse, 20, 27}, {kSpaceMouse, 21, 0},
                     {kSpaceMouse, 32, 0}, {{0x046D, 0xC627}, 1, 13}, {{0x046D, 0xC627}, 15, 27},
                     {{0x046D, 0xC627}, 16, 0}, {kOther, 5, 5},   {kOther, 32, 32}};
  for (const Case& c : cases) {
    recorder.keys.clear();
    const std::uint32_t bit = 1u << (c.button - 1);
    deliver(4, c.info, buttons(bit));
    deliver(4, c.info, buttons(0));
    if (c.key)
      EXPECT_EQ(recorder.keys, (std::vector<int>{c.key, -c.key})) << c.button;
    else
      EXPECT_TRUE(recorder.keys.empty()) << c.button;
    EXPECT_EQ(input.button_masks().count(4), 0u);
  }
  // One report releasing button 3 and pressing button 2: up and down in button order.
  recorder.keys.clear();
  deliver(4, kOther, buttons(0b100));
  EXPECT_EQ(input.button_masks().at(4), 0b100u);
  deliver(4, kOther, buttons(0b010));
  EXPECT_EQ(recorder.keys, (std::vector<int>{3, 2, -3}));
  deliver(4, kOther, buttons(0));
  EXPECT_TRUE(input.button_masks().empty());
  EXPECT_TRUE(recorder.motions.empty());
}

// Decoded input (spacenavd's events) enters after the byte decoding.
TEST_F(Mouse3DInputTest, DecodedMotionAndButtons) {
  EXPECT_TRUE(input.SetMotion(11, {1, 2, 3, 4, 5, 6}));
  input.EmitPendingMotion();
  ASSERT_EQ(recorder.motions.size(), 1u);
  EXPECT_DOUBLE_EQ(recorder.motions[0][5], 6 * Mouse3DInput::kScale * 10);
  input.SetButtons(11, kSpaceMouse, 1);
  EXPECT_EQ(recorder.keys, (std::vector<int>{13}));
}

// The camera makes the input, parented as asked; a second one replaces the first and the
// motion reaches the camera's navigation.
TEST(Mouse3DCameraTest, CameraOwnsOneInput) {
  QWidget window;
  Camera camera;
  auto owned = std::make_unique<ScriptedSource>();
  ScriptedSource* source = owned.get();
  Mouse3DInput* first = camera.CreateMouse3DInput(&window, std::move(owned));
  ASSERT_NE(first, nullptr);
  EXPECT_EQ(first->parent(), &window);
  EXPECT_EQ(source->input, first);
  QPointer<Mouse3DInput> guard(first);
  Mouse3DInput* second = camera.CreateMouse3DInput(&window, std::make_unique<ScriptedSource>());
  EXPECT_TRUE(guard.isNull());
  EXPECT_EQ(camera.GetMouse3DInput(), second);
  // Without a scene the camera ignores the motion; the hand-over itself must not fail.
  second->SetMotion(1, {100, 0, 0, 0, 0, 0});
  second->EmitPendingMotion();
}

}  // namespace
}  // namespace quorlitex
