/*
 * Checks how the 3D view draws a scene graph, reads entity ids back around the pointer, and turns
 * mouse input into hover events, picks and selection rectangles. Plain tests call static helpers
 * or a single pass with fixed numbers, while PathRenderingTest shows a real widget over a scene
 * with one quad. There a pointer move chooses the area to read, the next grabFramebuffer() draws
 * and fills the read-back, and later pointer events look up their entity in it. Tests therefore
 * move, draw and only then check. Code that touches GL outside a frame needs the widget's context
 * current.
 */
#include <gtest/gtest.h>

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QImage>
#include <QMouseEvent>

#include <algorithm>
#include <cmath>
#include <functional>
#include <optional>

#include "KestRendering/src/scene/SceneGraph.h"
#include "QuorlitexGUI/src/Standalone/GUI/log/StandaloneLog.h"
#include "QuorlitexGUI/src/Standalone/GUI/widget/PathRenderTarget.h"
#include "QuorlitexGUI/src/Standalone/GUI/widget/SceneObjectRenderer.h"
#include "QuorlitexGUI/src/Standalone/GUI/meshes/VertexArrayObject.h"
#include "QuorlitexGUI/src/Standalone/GUI/widget/Widget.h"
#include "KestRendering/src/gl/RenderState.h"
#include "QuorlitexGUI/src/Standalone/GUI/widget/GlewSupport.h"
#include "QuorlitexGUI/tests/GlContext.h"
#include "QuorlitexGUI/tests/GuiHarness.h"
#include "foundation/math/RigidTransform.h"

namespace quorlitex {
namespace {

using KestRendering::MouseEventData;
using KestRendering::SceneGraph;

TEST(AllowedInteractionGroupsTest, FirstMatchingRuleDecides) {
  // The order of the rules shows in the fourth flag. Alone it gives group 5, but in "plane editing
  // wins" and "scene editing" it is set too and group 5 is missing, so those rules are tried
  // first. The same two cases differ only in the second flag, which changes {1, 2, 6} into {1, 2,
  // 3}.
  struct Case {
    const char* name;
    InteractionState state;
    std::set<std::uint8_t> groups;
  } cases[] = {
      {"nothing active", {}, {0, 1, 2, 3}},
      {"distance tool", {false, false, false, true, 0}, {1, 2, 3, 5}},
      {"plane editing wins", {true, true, true, true, 5}, {1, 2, 3}},
      {"scene editing", {true, false, true, true, 5}, {1, 2, 6}},
      {"plane and net mode", {true, false, false, false, 5}, {0, 1, 2, 3, 4, 6}},
      {"other selection mode", {false, false, false, false, 4}, {0, 1, 2, 3}},
  };
  for (const Case& c : cases) EXPECT_EQ(AllowedInteractionGroups(c.state), c.groups) << c.name;
}

TEST(RenderCameraTest, TransformsAndMatricesAreConsistentInverses) {
  Camera camera;
  KestMath::BoundingBox box;
  box.extend({-1, -2, -1});
  box.extend({3, 1, 2});
  const Vec3 direction = Vec3{-0.2, -0.5, -0.7}.normalized();
  // The oblique direction keeps this cross product away from zero; a view straight along z would
  // leave no right vector to normalize. It also makes swapped axes or signs visible, which an
  // axis-aligned view could hide.
  const Vec3 right = Vec3::cross(direction, Vec3{0, 0, 1}).normalized();
  const Vec3 up = Vec3::cross(right, direction);
  camera.RestoreFromModel(box, {Vec3{2, 5, 7}, direction, right, up});
  camera.Update();
  const KestRendering::CameraData data = MakeRenderCamera(camera);
  // The camera-to-world translation is the eye.
  const Vec3 eye = camera.GetPosition();
  // The tolerance grows with the coordinate, so the rounding of a distant eye does not fail the
  // test.
  for (int i = 0; i < 3; ++i)
    EXPECT_NEAR(data.camera.translation[i], eye[i], 1e-9 * (1 + std::abs(eye[i]))) << i;
  // The rigid view equals the camera's view matrix.
  const KestMath::Matrix4x4 view = KestMath::rigid_transform_to_matrix(data.view);
  const KestMath::Matrix4x4 expected = camera.GetViewMatrix();
  for (int i = 0; i < 16; ++i) EXPECT_NEAR(view[i], expected[i], 1e-9) << i;
  // Composition of view and camera is the identity.
  const KestMath::RigidTransform id =
      KestMath::compose_rigid_transforms(data.camera, data.view);
  for (int i = 0; i < 3; ++i) EXPECT_NEAR(id.translation[i], 0.0, 1e-9);
  auto expect_identity = [](const KestMath::Matrix4x4& m) {
    // In a 4x4 matrix stored as 16 values the diagonal sits at 0, 5, 10 and 15, the multiples of
    // 5, whether rows or columns come first.
    for (int i = 0; i < 16; ++i) EXPECT_NEAR(m[i], i % 5 == 0 ? 1.0 : 0.0, 1e-9) << i;
  };
  expect_identity(data.projection * data.inverse_projection);
  expect_identity(data.view_projection * data.inverse_view_projection);
}

// A scene graph with one interactable that counts the hover and pick calls it gets.
struct CountingScene {
  // The handlers capture this and the picking info points at the image member, so the object must
  // stay where it was built and not be copied or moved. Both handlers return false, which leaves
  // the event unconsumed.
  CountingScene() {
    KestRendering::EntityHandle e = graph.create_entity("item");
    KestRendering::Interactable i;
    i.enabled = true;
    i.on_hover = [this](std::optional<KestRendering::PickResult>, const MouseEventData&,
                        const void*) {
      ++hovers;
      return false;
    };
    i.on_pick = [this](std::optional<KestRendering::PickInfo>, bool, bool) {
      ++picks;
      return false;
    };
    e.add_interactable(std::move(i));
    image.width = image.height = 1;
    // A single texel stands for the whole window and holds no entity, so the counted calls do not
    // depend on a hit.
    image.texels = {kNoEntityTexel};
    info = {{0, 0, 1, 1}, 1, 1, &image};
  }
  SceneGraph graph{"View3DScene"};
  KestRendering::UIntImage image;
  KestRendering::PickingImage info;
  int hovers = 0;
  int picks = 0;
};

TEST(SceneGraphPassTest, OneActivePointerEventAndOneClickPerFrameButEveryRelease) {
  testing::GlContext gl;
  ASSERT_TRUE(gl.ok);
  ASSERT_TRUE(InitializeGlew());
  CountingScene s;
  SceneGraphPass pass;
  const std::set<std::uint8_t> groups{0, 1, 2, 3};
  const KestRendering::NormalizedRect window{0, 0, 1, 1};
  MouseEventData move, press, release, shift_move;
  press.kind = 1;
  press.button = 1;
  press.buttons = 1;
  release.kind = 2;
  release.button = 1;
  shift_move.modifiers = 1;
  // Before the first frame nothing reaches the scene.
  EXPECT_FALSE(pass.HandleHover(move, groups, window, s.info, s.graph));
  EXPECT_FALSE(pass.HandleClick(groups, window, 0, false, s.info, s.graph));
  EXPECT_EQ(s.hovers, 0);
  EXPECT_EQ(s.picks, 0);

  Camera camera;
  camera.Update();
  KestRendering::RenderState state;
  // The hover counts are running totals. After a frame, plain moves all pass (1, 2), and the first
  // press passes (3) and uses up the frame's active event, so the next press and move stay at 3.
  // The release still passes (4), the second click's press does not, and its release does (5). A
  // move with a modifier counts as active as well: it passes after a new frame (6) and blocks the
  // press that follows.
  struct Step {
    const char* name;
    bool frame;  // a frame is drawn first
    const MouseEventData* event;
    int hovers;
  } steps[] = {
      {"move", true, &move, 1},
      {"second move", false, &move, 2},
      {"press", false, &press, 3},
      {"second press", false, &press, 3},
      {"move after the press", false, &move, 3},
      // The release that ends a drag is never held back; a second click's press is.
      {"release", false, &release, 4},
      {"press of a second click", false, &press, 4},
      {"its release", false, &release, 5},
      {"shift move after a frame", true, &shift_move, 6},
      {"press after it", false, &press, 6},
      {"press after the next frame", true, &press, 7},
  };
  for (const Step& step : steps) {
    SCOPED_TRACE(step.name);
    // Without a shader manager a frame only makes the render camera and clears the flags.
    if (step.frame) pass.Draw(camera, s.graph, state);
    pass.HandleHover(*step.event, groups, window, s.info, s.graph);
    EXPECT_EQ(s.hovers, step.hovers);
  }
  // Clicks are limited separately from hover events: the last step's press has used up this
  // frame's active event, yet the first click still passes. The second is dropped although its
  // arguments differ, which leaves one pick.
  pass.HandleClick(groups, window, 0, false, s.info, s.graph);
  pass.HandleClick(groups, window, 1, true, s.info, s.graph);
  EXPECT_EQ(s.picks, 1);
}


// Runs the event loop until the condition holds or the time is up. A timeout gives false instead
// of failing, so callers wrap the call in ASSERT_TRUE.
bool wait_until(const std::function<bool()>& done, int ms = 10000) {
  QElapsedTimer timer;
  timer.start();
  while (!done() && timer.elapsed() < ms) QCoreApplication::processEvents(QEventLoop::AllEvents, 20);
  // Asked once more, so a condition that came true in the last round of events still counts.
  return done();
}

// The session has its buffers but no parts.
class EmptyRenderer : public SceneObjectRenderer {
 public:
  bool IsReady() const override { return true; }
  // Draws nothing, so any colour found in a frame comes from the scene graph or from the view
  // itself.
  void Draw(QOpenGLShaderProgram&, int) override {}
  void DrawPolygonOutlines(QOpenGLShaderProgram&) override {}
};

// A shown view over a scene graph holding one pickable blue quad from (-0.5, -0.5) to
// (0.5, 0.5) in the plane z = 0, seen from (0, 0, 3).
class PathRenderingTest : public ::testing::Test {
 protected:
  void SetUp() override {
    // The global logger slot owns this object; the raw pointer is kept only for asking about GL
    // errors and must not be used after TearDown.
    log = new StandaloneLog({KestUtil::Logger::Error, KestUtil::Logger::Warning}, {L"Quorlitex"});
    KestUtil::set_logger(std::unique_ptr<KestUtil::Logger>(log));
    h.store->setValue("Options/Version", 3016);
    h.store->setValue("Options/RenderQuality", 0);
    KestRendering::EntityHandle e = graph.create_entity("quad");
    KestRendering::RenderGeometry g;
    g.positions = {{-0.5f, -0.5f, 0, 1}, {0.5f, -0.5f, 0, 1}, {0.5f, 0.5f, 0, 1}, {-0.5f, 0.5f, 0, 1}};
    g.normals.assign(4, {0, 0, 1, 0});
    // Two triangles that share the diagonal from corner 0 to corner 2. The mesh gets one colour
    // for each of them.
    g.indices = {0, 1, 2, 0, 2, 3};
    g.part_ends = {2};
    e.add_render_geometry(std::move(g));
    KestRendering::MeshRenderComponent<0> mesh;
    const KestMath::Vec3f blue{0.1f, 0.2f, 0.9f};
    mesh.triangle_colors = {blue, blue};
    mesh.two_sided = true;
    mesh.backface_color = blue;
    e.add_mesh_render_component(std::move(mesh));
    KestRendering::Interactable i;
    i.enabled = true;
    i.on_hover = [this](std::optional<KestRendering::PickResult> r, const MouseEventData& m,
                        const void*) {
      // Calls without a hit are recorded too, as kNoEntity, so a test can tell "called with
      // nothing under the pointer" from "not called". Each call also adds to events, so the last
      // entries of both lists belong to the same event.
      hovered.push_back(r ? r->entity_id : KestRendering::kNoEntity);
      events.push_back(m);
      return consume;
    };
    i.on_pick = [this](std::optional<KestRendering::PickInfo> p, bool take_all, bool keep) {
      if (p) picked.push_back({p->entity_id, take_all, keep});
      return false;
    };
    e.add_interactable(std::move(i));
    quadId = e.id;
    h.graph = &graph;
    h.renderer = &renderer;

    // The odd size puts a pixel exactly in the middle: positions are divided by the size minus
    // one, so (500, 300) becomes 500 / 1000 and 300 / 600, both 0.5.
    widget.resize(1001, 601);
    widget.show();
    // The tests need a live GL context and the final size. A failed ASSERT in SetUp keeps the test
    // body from running.
    ASSERT_TRUE(wait_until([&] { return widget.GetGlVersion() != 0 && widget.GetWidth() == 1001; }));
    KestMath::BoundingBox box;
    box.extend({-1, -1, -1});
    box.extend({1, 1, 1});
    // Looks straight down the z axis at the quad, which fills the middle of the view and leaves
    // the corners as background.
    widget.GetCamera().RestoreFromModel(
        box, {Vec3{0, 0, 3}, Vec3{0, 0, -1}, Vec3{1, 0, 0}, Vec3{0, 1, 0}});
  }
  // The harness is declared before the graph and the renderer and so outlives them; its pointers
  // to them are cleared before they go away.
  void TearDown() override {
    h.graph = nullptr;
    h.renderer = nullptr;
    KestUtil::set_logger(nullptr);
  }
  void move_mouse(QPoint at) { mouse(QEvent::MouseMove, at, Qt::NoButton, Qt::NoButton, Qt::NoModifier); }
  void mouse(QEvent::Type type, QPoint at, Qt::MouseButton button, Qt::MouseButtons buttons,
             Qt::KeyboardModifiers modifiers) {
    // sendEvent() delivers the event at once instead of queueing it, so its effects can be checked
    // as soon as this returns.
    QMouseEvent e(type, QPointF(at), widget.mapToGlobal(QPointF(at)), button, buttons, modifiers);
    QCoreApplication::sendEvent(&widget, &e);
  }
  // The id of the read-back pixel at the fraction (fx, fy) of the view (y from the top).
  std::uint32_t read_id_at(double fx, double fy) {
    const PathRenderTarget& t = widget.GetPathRenderTarget();
    const auto& rect = t.GetReadRectangle();
    const auto& image = t.GetReadback();
    if (image.width == 0 || image.height == 0) return 0;
    // The view fraction is first made relative to the rectangle read. With x = 0.25, width 0.5 and
    // 200 columns, fx = 0.5 gives (0.25 / 0.5) * 200 = column 100. Clamping keeps the far edge,
    // which would give column 200, inside the image.
    const int col = std::clamp(static_cast<int>((fx - rect.x) / rect.width * image.width), 0,
                               image.width - 1);
    // Rows from the bottom.
    const int row = std::clamp(static_cast<int>((1.0 - (fy - rect.y) / rect.height) * image.height),
                               0, image.height - 1);
    // Texels lie row by row from the bottom, so a point at the top edge belongs to the last row.
    return image.texels.at(static_cast<std::size_t>(row * image.width + col))[0];
  }

  testing::HarnessBase h;
  StandaloneLog* log = nullptr;
  SceneGraph graph{"View3DScene"};
  EmptyRenderer renderer;
  std::uint32_t quadId = 0;
  std::vector<std::uint32_t> hovered;
  std::vector<MouseEventData> events;
  struct Pick {
    std::uint32_t id;
    bool take_all, keep;
  };
  std::vector<Pick> picked;
  bool consume = false;
  // Declared last and so destroyed first, while the graph, the renderer and the harness it draws
  // from still exist.
  Widget widget;
};

TEST_F(PathRenderingTest, SceneQuadIsDrawnOverTheModelAndItsIdReadAtThePointer) {
  ASSERT_TRUE(widget.GetPathRenderTarget().IsInitialized());
  move_mouse({500, 300});
  const QImage frame = widget.grabFramebuffer();
  const QColor centre = frame.pixelColor(frame.width() / 2, frame.height() / 2);
  // Compared by a margin rather than an exact colour, since shading may change the shown values.
  EXPECT_GT(centre.blue(), centre.red() + 60) << centre.name().toStdString();
  EXPECT_GT(centre.blue(), centre.green() + 60) << centre.name().toStdString();
  for (QPoint corner : {QPoint(2, 2), QPoint(frame.width() - 3, frame.height() - 3)})
    EXPECT_EQ(frame.pixelColor(corner), QColor(Qt::white));
  EXPECT_EQ(read_id_at(0.5, 0.5), quadId);
  // Near a corner the pointer's read-back holds no entity there.
  move_mouse({3, 3});
  widget.grabFramebuffer();
  // The square around x = 3 would begin 250 pixels to its left, at -247, and is cut off at the
  // view's edge.
  EXPECT_EQ(widget.GetPathRenderTarget().GetReadRectangle().x, 0.0);
  EXPECT_EQ(read_id_at(0.004, 0.006), kNoEntityTexel[0]);
  // Without a scene graph nothing of it is drawn.
  h.graph = nullptr;
  const QImage plain = widget.grabFramebuffer();
  EXPECT_EQ(plain.pixelColor(plain.width() / 2, plain.height() / 2), QColor(Qt::white));
  EXPECT_FALSE(log->gl_error_was_reported());
}

TEST_F(PathRenderingTest, ReadRectanglesAreClampedIntoTheView) {
  widget.grabFramebuffer();
  struct Case {
    double x, y, w, h;
    double cx, cy, cw, ch;
  } cases[] = {
      {0.25, 0.25, 0.5, 0.5, 0.25, 0.25, 0.5, 0.5},
      {1.2, 0.5, 0.3, 0.7, 1.0, 0.5, 0.0, 0.5},
      {-0.1, -2.0, 0.4, 0.2, 0.0, 0.0, 0.4, 0.2},
      {0.9, 0.8, 0.5, 0.5, 0.9, 0.8, 0.1, 0.2},
  };
  // The reads below run outside a frame, so the context has to be made current by hand.
  widget.makeCurrent();
  PathRenderTarget& target = widget.GetPathRenderTarget();
  // The start is clamped first, then the size is cut to what is left. A start of 1.2 becomes 1.0
  // and leaves width 0; 0.9 with width 0.5 leaves 0.1. A negative start moves to 0 without losing
  // size: -0.1 with width 0.4 still reads 0.4.
  for (const Case& c : cases) {
    target.ReadEntityIds(c.x, c.y, c.w, c.h);
    const auto& r = target.GetReadRectangle();
    EXPECT_DOUBLE_EQ(r.x, c.cx) << c.x;
    EXPECT_DOUBLE_EQ(r.y, c.cy) << c.y;
    // A tolerance is needed because 1 - 0.9 is not exactly 0.1 in floating point.
    EXPECT_NEAR(r.width, c.cw, 1e-12) << c.x;
    EXPECT_NEAR(r.height, c.ch, 1e-12) << c.y;
    const auto info = target.GetTargetInfo();
    // The target has half the view's size, rounded down: 1001 / 2 = 500 and 601 / 2 = 300. It
    // stays the same whichever rectangle was read.
    EXPECT_EQ(info.width, 500u);
    EXPECT_EQ(info.height, 300u);
    EXPECT_EQ(info.image, &target.GetReadback());
  }
  widget.doneCurrent();
}

TEST_F(PathRenderingTest, ResizeFillsTheReadbackWithNoEntity) {
  move_mouse({500, 300});
  widget.grabFramebuffer();
  // Makes sure the read-back really holds the quad first; otherwise finding no entity after the
  // resize would prove nothing.
  ASSERT_EQ(read_id_at(0.5, 0.5), quadId);
  widget.makeCurrent();
  widget.GetPathRenderTarget().Resize(400, 200);
  widget.doneCurrent();
  const auto& image = widget.GetPathRenderTarget().GetReadback();
  EXPECT_EQ(image.width, 400);
  EXPECT_EQ(image.height, 200);
  // The read-back now covers the whole target rather than the pointer's square, and no id from the
  // old size may remain in it.
  ASSERT_EQ(image.texels.size(), 400u * 200u);
  for (const auto& t : image.texels) ASSERT_EQ(t, kNoEntityTexel);
  // A view resize brings the target to the new render size.
  widget.resize(801, 401);
  ASSERT_TRUE(wait_until([&] { return widget.GetWidth() == 801; }));
  // Again half the view, rounded down: 801 / 2 = 400, and 401 / 2 = 200 for the height.
  EXPECT_EQ(widget.GetPathRenderTarget().GetTargetInfo().width, 400u);
  EXPECT_EQ(widget.GetPathRenderTarget().GetTargetInfo().height, 200u);
  // The next frame reads the quad again at the new size.
  move_mouse({400, 200});
  widget.grabFramebuffer();
  EXPECT_EQ(read_id_at(0.5, 0.5), quadId);
}

TEST_F(PathRenderingTest, SuspendAndResumeRebuildTheTarget) {
  // SetGLState() only records a request. The update() after it schedules the repaint, and the wait
  // lasts until the state has moved on. Restoring goes the same way, and the quad's id must be
  // readable again at the end.
  widget.SetGLState(Widget::GLState::ReleaseRequested);
  widget.update();
  ASSERT_TRUE(wait_until([&] { return widget.GetGLState() == Widget::GLState::Released; }));
  EXPECT_FALSE(widget.GetPathRenderTarget().IsInitialized());
  EXPECT_FALSE(widget.GetSceneGraphPass().HasShaderManager());
  widget.SetGLState(Widget::GLState::RestoreRequested);
  widget.update();
  ASSERT_TRUE(wait_until([&] { return widget.GetGLState() == Widget::GLState::Ready; }));
  EXPECT_TRUE(widget.GetPathRenderTarget().IsInitialized());
  move_mouse({500, 300});
  widget.grabFramebuffer();
  EXPECT_EQ(read_id_at(0.5, 0.5), quadId);
}

TEST(SelectionRegionTest, MarginOnTheEndSideAndDrawThreshold) {
  struct Case {
    const char* name;
    QPoint start, end;
    int margin;
    std::array<double, 4> region;  // in pixels: x, y (over W - 1, H - 1), width, height
    bool drawn;
  } cases[] = {
      {"left to right", {100, 50}, {300, 150}, 0, {100, 50, 201, 101}, true},
      {"right to left with margin", {300, 150}, {100, 50}, 250, {-150, -200, 451, 351}, true},
      {"left to right with margin", {100, 50}, {300, 150}, 250, {100, 50, 451, 351}, true},
      {"ten by ten", {10, 10}, {20, 20}, 0, {10, 10, 11, 11}, false},
      {"eleven by one", {10, 10}, {21, 11}, 0, {10, 10, 12, 2}, true},
  };
  const int w = 1001, h = 601;
  // Both end pixels count, so 100 to 300 is 201 wide. The margin goes to the side where the drag
  // ends: left to right keeps the start at 100 and widens to 201 + 250 = 451, while right to left
  // moves the start to 100 - 250 = -150 with the same width. The region is not clamped to the
  // view. One side longer than 10 pixels is enough to draw, so 11 by 1 is drawn and 10 by 10 is
  // not.
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const auto r = Widget::SelectionRegion(c.start, c.end, c.margin, w, h);
    EXPECT_DOUBLE_EQ(r[0], c.region[0] / (w - 1));
    EXPECT_DOUBLE_EQ(r[1], c.region[1] / (h - 1));
    EXPECT_DOUBLE_EQ(r[2], c.region[2] / w);
    EXPECT_DOUBLE_EQ(r[3], c.region[3] / h);
    EXPECT_EQ(Widget::IsRectangleDrawn(c.start, c.end), c.drawn);
  }
  // The pointer's read-back square: 501 pixels around the pointer.
  const auto p = Widget::PointerReadRectangle({500, 300}, 1.0, w, h);
  // The square starts 250 pixels before the pointer: 500 - 250 = 250 and 300 - 250 = 50. Positions
  // are divided by the size minus one, extents by the full size.
  EXPECT_DOUBLE_EQ(p[0], 250.0 / 1000);
  EXPECT_DOUBLE_EQ(p[1], 50.0 / 600);
  EXPECT_DOUBLE_EQ(p[2], 501.0 / 1001);
  EXPECT_DOUBLE_EQ(p[3], 501.0 / 601);
}

TEST_F(PathRenderingTest, SelectionRectangleEdgesAreDrawnOnTop) {
  // Without the quad the view is plain white, so any other colour comes from the rectangle.
  h.graph = nullptr;
  // Looks at a 5 by 5 block, so the check does not depend on the exact pixel row or column the
  // line falls on.
  auto non_white_near = [](const QImage& image, QPoint p) {
    int n = 0;
    for (int dy = -2; dy <= 2; ++dy)
      for (int dx = -2; dx <= 2; ++dx) n += image.pixelColor(p + QPoint(dx, dy)) != QColor(Qt::white);
    return n;
  };
  struct Case {
    const char* name;
    QPoint start, end;
    bool drawn;
  } cases[] = {{"large", {100, 100}, {300, 200}, true},
               {"right to left", {300, 200}, {100, 100}, true},
               {"ten pixels", {100, 100}, {110, 110}, false}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    widget.SetSelectionRectangle(c.start, c.end);
    const QImage frame = widget.grabFramebuffer();
    // The middle of the upper edge; taking the smaller y makes it right for a drag in either
    // direction.
    const QPoint top((c.start.x() + c.end.x()) / 2, std::min(c.start.y(), c.end.y()));
    const QPoint left(std::min(c.start.x(), c.end.x()), (c.start.y() + c.end.y()) / 2);
    EXPECT_EQ(non_white_near(frame, top) > 0, c.drawn);
    EXPECT_EQ(non_white_near(frame, left) > 0, c.drawn);
    // Inside stays white; the edge colour is a mid grey.
    EXPECT_EQ(frame.pixelColor((c.start + c.end) / 2), QColor(Qt::white));
    if (c.drawn) {
      int darkest = 255;
      // Takes the darkest pixel across the line, because pixels beside it are still white.
      for (int dy = -2; dy <= 2; ++dy) darkest = std::min(darkest, frame.pixelColor(top + QPoint(0, dy)).value());
      EXPECT_GT(darkest, 80);
      EXPECT_LT(darkest, 220);
    }
  }
  widget.ClearSelectionRectangle();
  const QImage cleared = widget.grabFramebuffer();
  EXPECT_EQ(non_white_near(cleared, {200, 100}), 0);
  EXPECT_FALSE(log->gl_error_was_reported());
}

// A red quad from (-0.5, -0.5) to (0.5, 0.5) in the plane z = 0 that may be highlighted.
class HighlightedQuadRenderer : public SceneObjectRenderer {
 public:
  // Creates GL buffers, so the context must be current. The corners are in triangle strip order:
  // lower left, lower right, upper left, upper right. The shared diagonal therefore runs from
  // lower right to upper left.
  explicit HighlightedQuadRenderer(QOpenGLExtraFunctions* f) : f(f) {
    using F3 = VertexArrayObject::Float3;
    quad.Initialize(f);
    quad.AddVec3Attribute(0, {F3{-0.5f, -0.5f, 0}, F3{0.5f, -0.5f, 0}, F3{-0.5f, 0.5f, 0},
                              F3{0.5f, 0.5f, 0}}, GL_STATIC_DRAW);
    quad.AddVec3Attribute(1, std::vector<F3>(4, F3{0, 0, 1}), GL_STATIC_DRAW);
    quad.AddVec3Attribute(3, std::vector<F3>(4, F3{1, 0, 0}), GL_STATIC_DRAW);
    quad.AddIntAttribute(4, std::vector<std::int32_t>(4, 7), GL_STATIC_DRAW);
  }
  bool IsReady() const override { return true; }
  bool HasHighlightedObjects() const override { return highlighted; }
  void Draw(QOpenGLShaderProgram&, int filter) override {
    if (filter != 2) draw();
  }
  void DrawPolygonOutlines(QOpenGLShaderProgram&) override {}
  void DrawHighlighted(QOpenGLShaderProgram&, int stage) override {
    // The stage is used as an index into two counters, so it has to be 0 or 1.
    ++stages[stage];
    draw();
  }
  void draw() {
    f->glBindVertexArray(quad.GetName());
    f->glDrawArrays(GL_TRIANGLE_STRIP, 0, 4);
    // Unbinding keeps later GL calls from changing this quad's vertex array by accident.
    f->glBindVertexArray(0);
  }
  QOpenGLExtraFunctions* f;
  VertexArrayObject quad;
  bool highlighted = false;
  int stages[2] = {0, 0};
};

TEST_F(PathRenderingTest, HighlightedObjectsGetADarkOutline) {
  h.graph = nullptr;
  widget.makeCurrent();
  HighlightedQuadRenderer quad(widget.context()->extraFunctions());
  widget.doneCurrent();
  h.renderer = &quad;
  // Dark grey pixels along the middle row (the quad's left and right edges cross it).
  auto outline_pixels = [](const QImage& image) {
    int n = 0;
    const int y = image.height() / 2;
    for (int x = 0; x < image.width(); ++x) {
      const QColor c = image.pixelColor(x, y);
      // White fails the brightness limits, and the red quad fails the limit on the difference
      // between red and blue, so only dark grey outline pixels are counted.
      n += c.red() < 150 && c.green() < 150 && c.blue() < 150 && std::abs(c.red() - c.blue()) < 30;
    }
    return n;
  };
  struct Case {
    const char* name;
    bool highlighted, enabled;
    bool outline;
  } cases[] = {{"not highlighted", false, true, false},
               {"highlighted", true, true, true},
               {"highlight switched off", true, false, false}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    quad.highlighted = c.highlighted;
    widget.SetHighlightEnabled(c.enabled);
    const QImage frame = widget.grabFramebuffer();
    EXPECT_EQ(outline_pixels(frame) > 0, c.outline) << outline_pixels(frame);
    // The quad's inside, off its diagonal edge, keeps its colour.
    const QColor centre = frame.pixelColor(frame.width() / 2 + 20, frame.height() / 2 - 20);
    EXPECT_GT(centre.red(), centre.blue() + 60) << centre.name().toStdString();
  }
  EXPECT_GT(quad.stages[0], 0);
  // Each outline needs both stages, so the two counters must agree over all three cases.
  EXPECT_EQ(quad.stages[0], quad.stages[1]);
  EXPECT_FALSE(log->gl_error_was_reported());
  // The local renderer is about to go out of scope, so the view gets the fixture's renderer back
  // first. The quad's GL objects are then released with the context current.
  h.renderer = &renderer;
  widget.makeCurrent();
  quad.quad.release();
  widget.doneCurrent();
}

TEST(SceneMouseEventTest, PositionModifiersAndButtons) {
  struct Case {
    Qt::KeyboardModifiers modifiers;
    std::uint8_t bits;
  } cases[] = {{Qt::NoModifier, 0},
               {Qt::ShiftModifier, 1},
               {Qt::ControlModifier, 2},
               {Qt::AltModifier, 4},
               {Qt::ShiftModifier | Qt::ControlModifier, 0}};
  // The pixel ratio of 2 is applied before dividing: 250.5 * 2 / 1000 = 0.501 and 100 * 2 / 600 =
  // 1/3. Modifier bits are not combined: Shift with Control gives 0, not 3. Held buttons are
  // combined, so left and right together give 3.
  for (const Case& c : cases) {
    const MouseEventData e = Widget::SceneMouseEvent({250.5, 100}, 2.0, 1001, 601, 1, c.modifiers,
                                                     Qt::LeftButton, Qt::LeftButton | Qt::RightButton);
    EXPECT_DOUBLE_EQ(e.x, 501.0 / 1000);
    EXPECT_DOUBLE_EQ(e.y, 200.0 / 600);
    EXPECT_EQ(e.kind, 1);
    EXPECT_EQ(e.modifiers, c.bits);
    EXPECT_EQ(e.button, 1);
    EXPECT_EQ(e.buttons, 3);
  }
  const auto w = Widget::PickWindow({500, 300}, 1.0, 1001, 601);
  // The pick window is 21 pixels wide and centred on the pointer, so it starts at 500 - 10 = 490
  // and 300 - 10 = 290.
  EXPECT_DOUBLE_EQ(w[0], 490.0 / 1000);
  EXPECT_DOUBLE_EQ(w[1], 290.0 / 600);
  EXPECT_DOUBLE_EQ(w[2], 21.0 / 1001);
  EXPECT_DOUBLE_EQ(w[3], 21.0 / 601);
}

TEST_F(PathRenderingTest, PointerEventsReachTheQuadUnderThePointer) {
  move_mouse({500, 300});
  widget.grabFramebuffer();
  // Drops what the first move recorded, when no ids around the pointer had been read yet.
  hovered.clear();
  // Over the quad it is told it lies under the pointer; over the corner it is told nothing.
  move_mouse({500, 300});
  ASSERT_FALSE(hovered.empty());
  EXPECT_EQ(hovered.back(), quadId);
  EXPECT_NEAR(events.back().x, 0.5, 0.01);
  move_mouse({480, 150});
  // Reads around (480, 150), so the square begins at x = 480 - 250 = 230. The next move to (3, 3)
  // lies outside it and finds no entity.
  widget.grabFramebuffer();
  move_mouse({3, 3});
  ASSERT_FALSE(hovered.empty());
  EXPECT_EQ(hovered.back(), KestRendering::kNoEntity);
  // A consumed press does not start a rectangle.
  consume = true;
  // Starts a new frame so that the press is not held back by the limit of one active event per
  // frame.
  widget.grabFramebuffer();
  mouse(QEvent::MouseButtonPress, {100, 100}, Qt::LeftButton, Qt::LeftButton, Qt::ShiftModifier);
  EXPECT_FALSE(widget.IsSelectionRectangleActive());
  EXPECT_EQ(events.back().kind, 1);
  EXPECT_EQ(events.back().modifiers, 1);
}

TEST_F(PathRenderingTest, ShiftDragDrawsTheRectangleUntilRelease) {
  // With no scene graph nothing can consume the press, so Shift alone decides whether a rectangle
  // starts.
  h.graph = nullptr;
  mouse(QEvent::MouseButtonPress, {100, 100}, Qt::LeftButton, Qt::LeftButton, Qt::ShiftModifier);
  ASSERT_TRUE(widget.IsSelectionRectangleActive());
  mouse(QEvent::MouseMove, {300, 200}, Qt::NoButton, Qt::LeftButton, Qt::ShiftModifier);
  const QImage dragging = widget.grabFramebuffer();
  // Column 200 is halfway between 100 and 300, so it crosses the upper edge at y = 100 away from
  // the corners.
  auto edge_drawn = [](const QImage& image) {
    for (int y = 98; y <= 102; ++y)
      if (image.pixelColor(200, y) != QColor(Qt::white)) return true;
    return false;
  };
  EXPECT_TRUE(edge_drawn(dragging));
  const auto region = widget.GetSelectionRegion(0);
  EXPECT_DOUBLE_EQ(region[2], 201.0 / 1001);
  // On a release the button is named as the cause but is no longer among those held, hence
  // NoButton for the held set.
  mouse(QEvent::MouseButtonRelease, {300, 200}, Qt::LeftButton, Qt::NoButton, Qt::ShiftModifier);
  EXPECT_FALSE(widget.IsSelectionRectangleActive());
  const QImage after = widget.grabFramebuffer();
  EXPECT_FALSE(edge_drawn(after));
  // A press without Shift starts none.
  mouse(QEvent::MouseButtonPress, {100, 100}, Qt::LeftButton, Qt::LeftButton, Qt::NoModifier);
  EXPECT_FALSE(widget.IsSelectionRectangleActive());
}

}  // namespace
}  // namespace quorlitex
