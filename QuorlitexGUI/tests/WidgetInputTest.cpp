/*
 * Sends Qt mouse, wheel, focus and leave events to a shown Widget, or calls its pick methods
 * directly, and checks what reaches the selection, the camera and the tools. The scene is two flat
 * quads that carry known face numbers, so a pixel position stands for a known face and part. The
 * picking fixture supplies the selection, the undo steps and env, whose tool flags decide who gets
 * a click and whose call list records who did. SetUp has to show the widget, create the quads in
 * its GL context and draw one frame before a test can rely on pixel positions.
 */
#include <gtest/gtest.h>

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QFocusEvent>
#include <QMouseEvent>
#include <QWheelEvent>

#include <limits>

#include "QuorlitexGUI/src/Standalone/GUI/log/StandaloneLog.h"
#include "QuorlitexGUI/src/Standalone/GUI/widget/SceneObjectRenderer.h"
#include "QuorlitexGUI/src/Standalone/GUI/widget/Widget.h"
#include "QuorlitexGUI/tests/GuiHarness.h"
#include "QuorlitexGUI/tests/PickingFixture.h"

namespace quorlitex {
namespace {

// Runs the event loop until GL is initialized and the resize has arrived, for at most about ten
// seconds. The width must match the resize in SetUp. The condition is evaluated once more at the
// end, so a timeout returns false.
bool shown(Widget& widget) {
  QElapsedTimer timer;
  timer.start();
  auto done = [&] { return widget.GetGlVersion() != 0 && widget.GetWidth() == 1001; };
  while (!done() && timer.elapsed() < 10000)
    QCoreApplication::processEvents(QEventLoop::AllEvents, 20);
  return done();
}

// Two quads in the plane z = 0: face 6 (part 1) on the left, face 8 (part 2) on the right.
class TwoFaceRenderer : public SceneObjectRenderer {
 public:
  // Creates GL buffers, so the widget's context must be current when this runs.
  explicit TwoFaceRenderer(QOpenGLExtraFunctions* f) : f(f) {
    using F3 = VertexArrayObject::Float3;
    quads.Initialize(f);
    quads.AddVec3Attribute(0, {F3{-0.9f, -0.5f, 0}, F3{-0.1f, -0.5f, 0}, F3{-0.9f, 0.5f, 0},
                               F3{-0.1f, -0.5f, 0}, F3{-0.1f, 0.5f, 0}, F3{-0.9f, 0.5f, 0},
                               F3{0.1f, -0.5f, 0}, F3{0.9f, -0.5f, 0}, F3{0.1f, 0.5f, 0},
                               F3{0.9f, -0.5f, 0}, F3{0.9f, 0.5f, 0}, F3{0.1f, 0.5f, 0}},
                           GL_STATIC_DRAW);
    quads.AddVec3Attribute(1, std::vector<F3>(12, F3{0, 0, 1}), GL_STATIC_DRAW);
    quads.AddVec3Attribute(3, std::vector<F3>(12, F3{1, 0, 0}), GL_STATIC_DRAW);
    // One number per vertex, in the order of the positions: vertices 0 to 5 form the left quad and
    // get 6, vertices 6 to 11 form the right quad and get 8.
    std::vector<std::int32_t> faces(12, 6);
    std::fill(faces.begin() + 6, faces.end(), 8);
    quads.AddIntAttribute(4, faces, GL_STATIC_DRAW);
  }
  bool IsReady() const override { return true; }
  // A handle index of 0 or more applies to both quads, since they share one draw call; the default
  // -1 leaves the program's own value alone.
  void Draw(QOpenGLShaderProgram& program, int) override {
    // A tool's handle drawn with its own picking index.
    if (handle_index >= 0) program.setUniformValue("picking_index", handle_index);
    f->glBindVertexArray(quads.GetName());
    f->glDrawArrays(GL_TRIANGLES, 0, 12);
    f->glBindVertexArray(0);
  }
  void DrawPolygonOutlines(QOpenGLShaderProgram&) override {}
  QOpenGLExtraFunctions* f;
  VertexArrayObject quads;
  int handle_index = -1;
};

// Test base that joins the picking fixture with a real widget. The renderer is owned here, while
// the harness holds a plain pointer to it that is valid only between SetUp and TearDown.
class WidgetInputTest : public ::testing::Test, public testing::PickingFixture {
 protected:
  void SetUp() override {
    KestUtil::set_logger(std::make_unique<StandaloneLog>(
        std::set<KestUtil::Logger::Severity>{KestUtil::Logger::Warning},
        std::set<std::wstring>{L"Quorlitex"}));
    h.store->setValue("Options/Version", 3016);
    // With odd sizes the view has a true centre pixel, (500, 300), which the positions in the
    // tests are measured from.
    widget.resize(1001, 601);
    widget.show();
    ASSERT_TRUE(shown(widget));
    widget.makeCurrent();
    renderer = std::make_unique<TwoFaceRenderer>(widget.context()->extraFunctions());
    widget.doneCurrent();
    h.renderer = renderer.get();
    KestMath::BoundingBox box;
    box.extend({-1, -1, -1});
    box.extend({1, 1, 1});
    // The camera stands at z = 3 and looks straight down at the plane z = 0, so the quads appear
    // undistorted and symmetric about the centre pixel.
    widget.GetCamera().RestoreFromModel(
        box, {Vec3{0, 0, 3}, Vec3{0, 0, -1}, Vec3{1, 0, 0}, Vec3{0, 1, 0}});
    widget.SetPicking(&picking);
    widget.grabFramebuffer();  // one frame sets the camera matrices
  }
  void TearDown() override {
    // The harness lets go of the renderer first, so that no later frame can draw it. The buffers
    // are then released while their context is current, which needs the widget still alive.
    h.renderer = nullptr;
    widget.makeCurrent();
    renderer->quads.release();
    widget.doneCurrent();
    KestUtil::set_logger(nullptr);
  }
  // Delivers the event synchronously, so results can be checked right after the call. As in Qt,
  // button is the one that changed and buttons are those still held afterwards: a move passes
  // NoButton with the held set, and a release passes an empty set.
  void mouse(QEvent::Type type, QPoint at, Qt::MouseButton button, Qt::MouseButtons buttons,
             Qt::KeyboardModifiers modifiers = Qt::NoModifier) {
    QMouseEvent e(type, QPointF(at), widget.mapToGlobal(QPointF(at)), button, buttons, modifiers);
    QCoreApplication::sendEvent(&widget, &e);
  }
  void click(QPoint at, Qt::KeyboardModifiers modifiers = Qt::NoModifier) {
    mouse(QEvent::MouseButtonPress, at, Qt::LeftButton, Qt::LeftButton, modifiers);
    mouse(QEvent::MouseButtonRelease, at, Qt::LeftButton, Qt::NoButton, modifiers);
  }
  // Passes delta as the angle delta with an empty pixel delta, and returns whether the widget
  // accepted the event.
  bool wheel(QPoint delta, Qt::KeyboardModifiers modifiers) {
    QWheelEvent e(QPointF(500, 300), widget.mapToGlobal(QPointF(500, 300)), QPoint(), delta,
                  Qt::NoButton, modifiers, Qt::NoScrollPhase, false);
    QCoreApplication::sendEvent(&widget, &e);
    return e.isAccepted();
  }

  testing::HarnessBase h;
  Widget widget;
  std::unique_ptr<TwoFaceRenderer> renderer;
  // About 242 pixels make one unit in the plane z = 0, so 379 = 500 - 121 lies at x = -0.5 and 621
  // at x = 0.5, the middles of the quads. The background point is outside both.
  const QPoint left{379, 300}, right{621, 300}, background{40, 40};
};

TEST_F(WidgetInputTest, ClicksSelectThePartUnderTheCursorInsideUndoSteps) {
  click(left);
  EXPECT_EQ(picking.GetSelected(), std::set<int>{1});
  click(right, Qt::ControlModifier);
  EXPECT_EQ(picking.GetSelected(), (std::set<int>{1, 2}));
  click(background);  // face and virtual net -1: the selection empties
  EXPECT_TRUE(picking.GetSelected().empty());
  // Each click makes its own step, so a single Undo brings back the two parts that the background
  // click cleared.
  EXPECT_EQ(Steps(), 3u);
  undo->Undo();
  EXPECT_EQ(picking.GetSelected(), (std::set<int>{1, 2}));
  EXPECT_GE(env.positioning_updates, 3);
}

TEST_F(WidgetInputTest, CtrlDragCarriesTheStrokeAcrossMoves) {
  mouse(QEvent::MouseButtonPress, left, Qt::LeftButton, Qt::LeftButton, Qt::ControlModifier);
  EXPECT_TRUE(widget.IsLeftDown());
  // The drag state is 1 while a stroke adds, 2 while it removes and 0 when there is none. The part
  // under the press decides: the left one was not selected yet, so this stroke adds.
  EXPECT_EQ(widget.GetDragPickState(), 1);
  mouse(QEvent::MouseMove, right, Qt::NoButton, Qt::LeftButton, Qt::ControlModifier);
  EXPECT_EQ(picking.GetSelected(), (std::set<int>{1, 2}));
  mouse(QEvent::MouseButtonRelease, right, Qt::LeftButton, Qt::NoButton, Qt::ControlModifier);
  EXPECT_FALSE(widget.IsLeftDown());
  // A stroke that starts on a selected part removes.
  mouse(QEvent::MouseButtonPress, right, Qt::LeftButton, Qt::LeftButton, Qt::ControlModifier);
  EXPECT_EQ(widget.GetDragPickState(), 2);
  mouse(QEvent::MouseMove, left, Qt::NoButton, Qt::LeftButton, Qt::ControlModifier);
  EXPECT_TRUE(picking.GetSelected().empty());
  // Ends the stroke without a release event; the button flag and the drag state must both be
  // cleared, or the next move would go on picking.
  widget.ResetHoverState();
  EXPECT_FALSE(widget.IsLeftDown());
  EXPECT_EQ(widget.GetDragPickState(), 0);
}

TEST_F(WidgetInputTest, RectanglesAddEveryFaceInOneStep) {
  picking.GetItems() = {0};
  // Dragged from bottom right to top left, so the corners arrive in reverse order. The area
  // reaches into both quads, and the seeded item 0 shows whether the old selection is replaced.
  mouse(QEvent::MouseButtonPress, {700, 400}, Qt::LeftButton, Qt::LeftButton, Qt::ShiftModifier);
  mouse(QEvent::MouseMove, {300, 200}, Qt::NoButton, Qt::LeftButton, Qt::ShiftModifier);
  mouse(QEvent::MouseButtonRelease, {300, 200}, Qt::LeftButton, Qt::NoButton, Qt::ShiftModifier);
  EXPECT_EQ(picking.GetSelected(), (std::set<int>{1, 2}));  // replaced
  EXPECT_EQ(Steps(), 1u);
  // With Ctrl the rectangle adds; one around the left quad only.
  picking.GetItems() = {0};
  mouse(QEvent::MouseButtonPress, {300, 200}, Qt::LeftButton, Qt::LeftButton, Qt::ShiftModifier);
  mouse(QEvent::MouseMove, {420, 400}, Qt::NoButton, Qt::LeftButton, Qt::ShiftModifier);
  // Ctrl is held only at the release, so it is the modifiers of that event that choose between
  // adding and replacing.
  mouse(QEvent::MouseButtonRelease, {420, 400}, Qt::LeftButton, Qt::NoButton,
        Qt::ShiftModifier | Qt::ControlModifier);
  EXPECT_EQ(picking.GetSelected(), (std::set<int>{0, 1}));
  // A tool that blocks rectangles makes the Shift press an ordinary click.
  env.tools.distance_active = true;
  // No rectangle may start here although Shift is held, because the distance tool is active.
  mouse(QEvent::MouseButtonPress, right, Qt::LeftButton, Qt::LeftButton, Qt::ShiftModifier);
  EXPECT_FALSE(widget.IsSelectionRectangleActive());
}

// Where a case switches on two competing tools, the expected call shows which comes first. A tool
// placed earlier must keep the later one from being called.
TEST_F(WidgetInputTest, ActiveToolsTakeTheClickInTheirOrder) {
  using T = ToolStates;
  struct Case {
    std::vector<bool T::*> active;
    // What the positioning tool answers to a click: -1 declines and passes it on, another value
    // takes it. With 3 the pick returns 3 and the virtual net tool is not asked; with -1 that tool
    // is called and its 5 is returned.
    int positioning_result;
    int result;
    std::vector<std::string> calls;
    // True where no tool took the click, so it fell through and selected part 1.
    bool selects;
  };
  const std::vector<Case> cases = {
      {{}, -1, 0, {}, true},
      {{&T::merge_dialog_open, &T::pcb_selecting_ground}, -1, 0, {}, false},
      {{&T::distance_active, &T::distance_surface_or_edge, &T::pcb_selecting_ground}, -1, 0,
       {"hover"}, false},
      {{&T::distance_active, &T::pcb_selecting_ground}, -1, 0, {}, false},
      {{&T::cutting_plane_locked, &T::pcb_selecting_ground}, -1, 0, {}, false},
      {{&T::pcb_selecting_ground, &T::domain_active}, -1, 0, {"pcb 6"}, false},
      {{&T::domain_active, &T::positioning_active}, -1, 7, {"domain 0"}, false},
      {{&T::positioning_active, &T::virtual_net_active}, 3, 3, {"positioning 0"}, false},
      {{&T::positioning_active, &T::virtual_net_active}, -1, 5,
       {"positioning 0", "virtual net 6"}, false},
      {{&T::positioning_active}, -1, 0, {"positioning 0"}, true}};
  for (const auto& c : cases) {
    // Tools, recorded calls and selection are reset for each case, so nothing carries over from
    // the one before.
    env.tools = T{};
    for (auto flag : c.active) env.tools.*flag = true;
    env.positioning_result = c.positioning_result;
    env.calls.clear();
    picking.ClearSets();
    EXPECT_EQ(widget.Pick(left.x(), left.y(), false, 0), c.result);
    EXPECT_EQ(env.calls, c.calls);
    EXPECT_EQ(picking.IsSelected(SelectionMode::Part, 1), c.selects);
  }
  // Off the view nothing is picked.
  env.tools = T{};
  EXPECT_EQ(widget.Pick(-1, 5, false, 1), 0);
  // The view is 1001 pixels wide, so 1000 is the last column and 1001 is just outside.
  EXPECT_EQ(widget.Pick(1001, 5, false, 1), 0);
}

TEST_F(WidgetInputTest, HoverPicksTheNearestFaceInItsWindow) {
  env.tools.distance_surface_or_edge = true;
  // 6 pixels right of the left quad's edge (x = -0.1 lies near pixel 476).
  widget.HoverPick(482, 300, false);
  // The cursor is over the background, yet the search around it finds the left quad. The reported
  // position is that of the hit near x = -0.1, not of the cursor.
  EXPECT_EQ(env.hover.face, 6);
  EXPECT_EQ(env.hover.faces, std::set<int>{6});
  EXPECT_NEAR(env.hover.position.x, -0.1, 0.02);
  EXPECT_NEAR(env.hover.position.z, 0.0, 1e-4);
  EXPECT_FALSE(env.hover.click);
  // On the quad the pixel under the cursor wins.
  widget.HoverPick(left.x(), left.y(), true);
  EXPECT_EQ(env.hover.face, 6);
  EXPECT_NEAR(env.hover.position.x, -0.5, 0.01);
  EXPECT_TRUE(env.hover.click);
  // A miss hands on -1 and the largest doubles.
  widget.HoverPick(background.x(), background.y(), false);
  EXPECT_EQ(env.hover.face, -1);
  // A caller must look at the face before using the position, since after a miss the coordinates
  // are no real point.
  EXPECT_EQ(env.hover.position.x, std::numeric_limits<double>::max());
  // Nobody waiting: no pick at all.
  env.tools = ToolStates{};
  env.calls.clear();
  widget.HoverPick(left.x(), left.y(), false);
  // Without a tool that wants hover data the environment must not be called, not even with a miss.
  EXPECT_TRUE(env.calls.empty());
}

TEST_F(WidgetInputTest, WorldPositionsUnderTheCursor) {
  Vec3 p;
  bool found = false;
  widget.PickWorldPosition(left.x(), left.y(), p, found);
  EXPECT_TRUE(found);
  EXPECT_NEAR(p.x, -0.5, 0.01);
  EXPECT_NEAR(p.y, 0.0, 0.01);
  widget.PickWorldPosition(background.x(), background.y(), p, found);
  EXPECT_FALSE(found);
  widget.PickWorldPosition(2000, 10, p, found);
  EXPECT_FALSE(found);
  // The quads end near pixels 476 and 524, so the centre pixel 500 hits nothing and the result is
  // 0.
  EXPECT_EQ(widget.PickCenterPoint(p), 0);  // the gap between the quads
  // A middle press in CAD mode orbits about the picked point.
  mouse(QEvent::MouseButtonPress, right, Qt::MiddleButton, Qt::MiddleButton);
  EXPECT_TRUE(widget.IsMiddleDrag());
  // The pivot is the picked point on the right quad, x = 0.5, and not the centre of the model at x
  // = 0.
  EXPECT_NEAR(widget.GetCamera().GetDragPivot().x, 0.5, 0.01);
  mouse(QEvent::MouseButtonRelease, right, Qt::MiddleButton, Qt::NoButton);
  EXPECT_FALSE(widget.IsMiddleDrag());
}

TEST_F(WidgetInputTest, WheelStepsAndSpeedButtons) {
  const Vec3 start = widget.GetCamera().GetPosition();
  // One step takes 30 units of delta: 29 gives 0 steps and 120 gives 4. A zero-step turn is still
  // accepted and reported, whereas a delta of zero is left unaccepted.
  EXPECT_TRUE(wheel({0, 29}, Qt::NoModifier));  // 0 steps, still handled
  EXPECT_EQ(widget.GetCamera().GetPosition(), start);
  EXPECT_EQ(env.calls, std::vector<std::string>{"wheel 0"});
  EXPECT_FALSE(wheel({0, 0}, Qt::NoModifier));
  // With Alt the wheel arrives as a horizontal delta: 4 steps.
  EXPECT_TRUE(wheel({120, 0}, Qt::AltModifier));
  EXPECT_EQ(env.calls.back(), "wheel 4");
  EXPECT_GT((widget.GetCamera().GetPosition() - start).length(), 0.0);
  mouse(QEvent::MouseButtonPress, left, Qt::BackButton, Qt::BackButton);
  EXPECT_EQ(env.calls.back(), "speed 4");
  mouse(QEvent::MouseButtonPress, left, Qt::ForwardButton, Qt::ForwardButton);
  EXPECT_EQ(env.calls.back(), "speed 5");
  mouse(QEvent::MouseButtonPress, left, Qt::RightButton, Qt::RightButton);
  EXPECT_EQ(env.calls.back(), "context menu");
}

}  // namespace
}  // namespace quorlitex

namespace quorlitex {
namespace {

// Only handles 4 and 5 open the rotation menu, and only while positioning is active; otherwise the
// ordinary context menu appears. A locked cutting plane suppresses both menus.
TEST_F(WidgetInputTest, RightClickOnARotationHandleOpensItsMenu) {
  struct Case {
    bool positioning;
    int handle;
    bool locked;
    std::vector<std::string> calls;
  };
  const std::vector<Case> cases = {{false, 5, false, {"context menu"}},
                                   {true, 5, false, {"rotation menu 5"}},
                                   {true, 4, false, {"rotation menu 4"}},
                                   {true, 3, false, {"context menu"}},
                                   {true, -1, false, {"context menu"}},
                                   {true, 6, true, {}}};
  for (const auto& c : cases) {
    env.tools = ToolStates{};
    env.tools.positioning_active = c.positioning;
    env.tools.cutting_plane_locked = c.locked;
    // The index is drawn over the quads, so a press on the left one picks the handle instead of a
    // face.
    renderer->handle_index = c.handle;
    env.calls.clear();
    mouse(QEvent::MouseButtonPress, left, Qt::RightButton, Qt::RightButton);
    EXPECT_EQ(env.calls, c.calls) << c.handle;
  }
}

}  // namespace
}  // namespace quorlitex

namespace quorlitex {
namespace {

// The model's pixels carry no virtual net: a face without a net selects none, not net 0.
TEST_F(WidgetInputTest, ModelPixelsCarryNoVirtualNet) {
  env.face_ids = true;  // compact face 8 has no net, face 6 has net 0
  picking.SetMode(SelectionMode::ElectricNet);
  // Starts with a net selected, so that an empty result proves the click cleared it and did not
  // merely add nothing.
  picking.GetItems() = {2};
  click(right);
  EXPECT_TRUE(picking.GetSelected().empty());
  click(left);
  // Net 0 is a real net that can be selected, so "no net" needs a value of its own and cannot be
  // tested as zero.
  EXPECT_EQ(picking.GetSelected(), std::set<int>{0});
}

}  // namespace
}  // namespace quorlitex

namespace quorlitex {
namespace {

TEST_F(WidgetInputTest, FocusLossAndLeavingStopTheCamera) {
  Camera& camera = widget.GetCamera();
  camera.OnKeyPress('W');
  // Index 0 is the slot that the 'W' press set. The key goes straight to the camera and no release
  // is ever sent, so only the focus or leave handling can clear it.
  ASSERT_TRUE(camera.IsKeyHeld(0));
  QFocusEvent out(QEvent::FocusOut, Qt::OtherFocusReason);
  QCoreApplication::sendEvent(&widget, &out);
  EXPECT_FALSE(camera.IsKeyHeld(0));
  // Leaving the view stops the keys only in Touchpad mode, where the next move starts afresh.
  camera.OnKeyPress('W');
  QEvent leave(QEvent::Leave);
  QCoreApplication::sendEvent(&widget, &leave);
  EXPECT_TRUE(camera.IsKeyHeld(0));
  camera.SetCameraMode(Camera::Touchpad);
  QCoreApplication::sendEvent(&widget, &leave);
  EXPECT_FALSE(camera.IsKeyHeld(0));
  const Vec3 before = camera.GetPosition();
  mouse(QEvent::MouseMove, {500, 300}, Qt::NoButton, Qt::NoButton, Qt::ShiftModifier);
  // Had the cursor position from before the leave been kept, this move would count as a jump and
  // shift the camera.
  EXPECT_EQ(camera.GetPosition(), before);
}

}  // namespace
}  // namespace quorlitex
