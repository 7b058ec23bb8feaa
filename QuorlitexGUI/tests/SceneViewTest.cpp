// The scene renderer in the 3D view: a loaded session drawn, and selection changes through
// the picking object reaching the pick buffers, the highlight records and the frame.

#include <gtest/gtest.h>

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QImage>
#include <QMouseEvent>
#include <limits>

#include "QuorlitexGUI/src/Standalone/GUI/log/StandaloneLog.h"
#include "QuorlitexGUI/src/Standalone/GUI/picking/Picking.h"
#include "QuorlitexGUI/src/Standalone/GUI/widget/SceneObjectRenderer.h"
#include "QuorlitexGUI/src/Standalone/GUI/widget/Widget.h"
#include "QuorlitexGUI/src/Standalone/Tools/Undo.h"
#include "QuorlitexGUI/tests/GuiHarness.h"
#include "QuorlitexGUI/tests/PickingFixture.h"
#include "QuorlitexGUI/tests/SceneFixtures.h"

namespace quorlitex {
namespace {

using S = SelectionMode;

// Hands the picking object's view updates to the renderer, as the application controller does.
class RendererEnvironment : public testing::RecordingEnvironment {
 public:
  // Only binds the references, so the renderer, session and widget must outlive this object. The
  // fixture ensures that by declaring them before env.
  RendererEnvironment(SceneObjectRenderer& r, const QuorlitexCore::ActiveSession& s, Widget& w)
      : renderer(r), session(s), widget(w) {}
  bool RendererReady() const override { return renderer.IsReady(); }
  bool UsesFaceIds() const override { return renderer.UsesFaceIds(); }
  // Counts the call in the inherited highlights counter, then forwards the selection together with
  // the current domain's nets and the widget's colour mode. Picking supplies only the mode and the
  // id sets; the rest is read at call time, so a changed session or colour mode takes effect with
  // the next highlight.
  void ApplySelectionHighlight(SelectionMode mode, const std::set<int>& items,
                               const std::set<int>& sources,
                               const std::set<int>& targets) override {
    ++highlights;
    const QuorlitexCore::Session& s = session.read();
    renderer.UpdateSelectionHighlight(static_cast<int>(mode), items, sources, targets,
                                      s.current_domain().electric_nets_const().nets(), s,
                                      widget.GetColorMode());
  }

  SceneObjectRenderer& renderer;
  const QuorlitexCore::ActiveSession& session;
  Widget& widget;
};

// Wires a real widget, renderer, session and picking object together without the application
// controller. Each test starts with a GL context, built scene buffers and a camera fitted to the
// three parts.
class SceneViewTest : public ::testing::Test {
 protected:
  // Members are constructed in declaration order, whatever the order of this list: active must
  // exist before env dereferences it, and env, undo and active before picking receives them.
  SceneViewTest()
      : active(testing::make_cubes_and_cylinder()),
        env(renderer, *active, widget),
        undo(std::make_shared<UndoManager>([](bool, bool) {})),
        picking(&env, undo, active.get()) {}

  void SetUp() override {
    // The unique_ptr passed to set_logger takes ownership. The raw pointer is kept so that tests
    // can ask for reported GL errors, and is meant for use only while this logger is installed.
    log = new StandaloneLog({KestUtil::Logger::Warning}, {L"Quorlitex"});
    KestUtil::set_logger(std::unique_ptr<KestUtil::Logger>(log));
    h.store->setValue("Options/Version", 3016);
    h.renderer = &renderer;
    SceneObjectRenderer::Hooks hooks;
    hooks.session = active.get();
    hooks.make_current = [this] { widget.makeCurrent(); };
    hooks.color_mode = [this] { return widget.GetColorMode(); };
    hooks.highlight_enabled = [this] { return widget.IsHighlightEnabled(); };
    hooks.update_view = [this] { picking.UpdateView(); };
    // Passes the address of the picking object's own set rather than a copy, so the renderer sees
    // the selection as it stands when the hook is called.
    hooks.selection = [this] {
      return std::make_pair(static_cast<int>(picking.GetMode()), &picking.GetSelected());
    };
    renderer.SetHooks(hooks);
    widget.resize(1001, 601);
    widget.show();
    QElapsedTimer timer;
    timer.start();
    // The GL version stays 0 until the shown widget has initialised its context, which needs the
    // event loop to run. The ten-second limit turns a missing context into a failure instead of a
    // hang.
    while (widget.GetGlVersion() == 0 && timer.elapsed() < 10000)
      QCoreApplication::processEvents(QEventLoop::AllEvents, 20);
    // A fatal failure in SetUp makes GoogleTest skip the test body, so no test runs without a
    // context.
    ASSERT_NE(widget.GetGlVersion(), 0);
    // Resolving GL functions and creating buffers both act on the current context, so this has to
    // come first.
    widget.makeCurrent();
    renderer.InitializeFunctions();
    renderer.BuildBuffers();
    // The box spans x from 0 to 5 and so encloses the centres at x = 0.5, 2.5 and 4.5 that the
    // tests sample.
    KestMath::BoundingBox box;
    box.extend({0, 0, 0});
    box.extend({5, 1, 1});
    KestGeometry::KestMesh::Frame unset;
    unset.fill(KestMath::Vec3d(std::numeric_limits<double>::max(), 0, 0));
    widget.GetCamera().RestoreFromModel(box, unset);
  }
  // GL buffers can only be deleted with their context current, hence makeCurrent before
  // ReleaseBuffers. The harness pointer is cleared first because h is declared before renderer and
  // is therefore destroyed after it.
  void TearDown() override {
    h.renderer = nullptr;
    widget.makeCurrent();
    renderer.ReleaseBuffers();
    KestUtil::set_logger(nullptr);
  }

  // The frame's colour at the projection of a world point: the mean of the pixels around it
  // that are not on a drawn edge (an isometric view puts a cube's centre on its front corner).
  QColor at(const QImage& frame, const QVector3D& point) {
    // Uses the camera's present matrices, so the frame passed in should have been drawn with the
    // same camera.
    const QVector3D ndc = widget.GetCamera().GetViewProjection().map(point);
    // Maps -1..1 to pixels and flips y, since image rows run downwards. In a 1001 by 601 frame,
    // (0, 0) lands on pixel (500, 300).
    const int x = static_cast<int>((ndc.x() + 1) / 2 * frame.width());
    const int y = static_cast<int>((1 - ndc.y()) / 2 * frame.height());
    int r = 0, g = 0, b = 0, n = 0;
    // Samples a 9 by 9 grid at a spacing of two pixels, so the point needs a margin of 8 pixels
    // inside the image.
    for (int dy = -8; dy <= 8; dy += 2) {
      for (int dx = -8; dx <= 8; dx += 2) {
        const QColor c = frame.pixelColor(x + dx, y + dy);
        // value() is the largest of the three channels, so this drops dark edge pixels but keeps
        // the white background. A result of exactly white means that no sample kept was tinted: a
        // single one pulls the truncated mean below 255.
        if (c.value() < 140) continue;
        r += c.red(), g += c.green(), b += c.blue(), ++n;
      }
    }
    // If all samples were dark, the centre pixel stands in and the division by zero is avoided.
    return n ? QColor(r / n, g / n, b / n) : frame.pixelColor(x, y);
  }

  // The declaration order carries meaning: it fixes construction, and in reverse destruction, so
  // picking goes before the env, undo and session it was given.
  testing::HarnessBase h;
  StandaloneLog* log = nullptr;
  Widget widget;
  SceneObjectRenderer renderer;
  std::unique_ptr<QuorlitexCore::ActiveSession> active;
  RendererEnvironment env;
  std::shared_ptr<UndoManager> undo;
  Picking picking;
};

const QVector3D kCube0(0.5f, 0.5f, 0.5f), kCube1(2.5f, 0.5f, 0.5f), kCylinder(4.5f, 0.5f, 0.5f);

// Green has to lead both other channels by more than 30: (100, 131, 100) passes, (100, 130, 100)
// does not, and neither do white or grey.
bool green_dominant(const QColor& c) {
  return c.green() > c.red() + 30 && c.green() > c.blue() + 30;
}

TEST_F(SceneViewTest, LoadedSessionIsDrawnAtThePartsCentres) {
  const QImage frame = widget.grabFramebuffer();
  ASSERT_FALSE(frame.isNull());
  for (const QVector3D& centre : {kCube0, kCube1, kCylinder}) {
    const QColor c = at(frame, centre);
    EXPECT_NE(c, QColor(Qt::white)) << centre.x();
    EXPECT_FALSE(green_dominant(c)) << centre.x();
  }
  // Unassigned cubes are reddish, the conductive cylinder grey.
  EXPECT_GT(at(frame, kCube0).red(), at(frame, kCube0).blue() + 40);
  const QColor cylinder = at(frame, kCylinder);
  // Grey has nearly equal channels; the tolerance of 20 leaves room for shading.
  EXPECT_LT(std::abs(cylinder.red() - cylinder.blue()), 20);
  EXPECT_FALSE(log->gl_error_was_reported());
}

TEST_F(SceneViewTest, PartSelectionMarksBothCubesWithOneUndoStep) {
  // Part 0 consists of components 0 and 1, so one id has to mark two objects. Policy 0 records an
  // undo step.
  picking.SetSelection(S::Part, {0}, 0);
  EXPECT_EQ(undo->GetHistory().UndoSize(), 1u);
  widget.makeCurrent();
  for (int c = 0; c < 3; ++c) {
    // A cube's buffer holds one byte per vertex: 12 triangles of 3 vertices give 36. The cylinder
    // is outside the part, and its buffer reads back empty.
    const auto bytes = renderer.ReadBuffer(renderer.PickBuffers()[std::size_t(c)]);
    if (c < 2)
      EXPECT_EQ(bytes, std::vector<std::uint8_t>(36, 1)) << c;
    else
      EXPECT_TRUE(bytes.empty());
  }
  ASSERT_EQ(renderer.Highlights().size(), 2u);
  for (const auto& record : renderer.Highlights()) EXPECT_TRUE(record.entire_object);
  QImage frame = widget.grabFramebuffer();
  EXPECT_TRUE(green_dominant(at(frame, kCube0)));
  EXPECT_TRUE(green_dominant(at(frame, kCube1)));
  EXPECT_FALSE(green_dominant(at(frame, kCylinder)));

  // The same selection again leaves no step; undo brings the empty selection back.
  picking.SetSelection(S::Part, {0}, 0);
  EXPECT_EQ(undo->GetHistory().UndoSize(), 1u);
  undo->Undo();
  EXPECT_TRUE(picking.GetSelected().empty());
  EXPECT_FALSE(renderer.HasHighlight());
  frame = widget.grabFramebuffer();
  EXPECT_FALSE(green_dominant(at(frame, kCube0)));
  // Cube 1 is drawn right after cube 0 with the same vertex array, without a pick buffer.
  picking.SetSelection(S::Component, {0}, 3);
  frame = widget.grabFramebuffer();
  EXPECT_TRUE(green_dominant(at(frame, kCube0)));
  // Pick state left bound from cube 0 would turn this cube green as well.
  EXPECT_FALSE(green_dominant(at(frame, kCube1)));
  EXPECT_FALSE(log->gl_error_was_reported());
}

TEST_F(SceneViewTest, SurfaceSelectionOutlinesOnlyItsSurface) {
  picking.SetSelection(S::Surface, {1}, 3);
  EXPECT_EQ(undo->GetHistory().UndoSize(), 0u);  // policy 3 records nothing
  // Fatal on purpose, because the next line indexes the first record.
  ASSERT_EQ(renderer.Highlights().size(), 1u);
  EXPECT_FALSE(renderer.Highlights()[0].entire_object);
  widget.makeCurrent();
  std::vector<std::uint8_t> expected(36, 0);
  // Each cube face has two triangles, so 6 vertices. Surface 1 therefore owns bytes 6 to 11 and
  // the other 30 stay 0.
  std::fill(expected.begin() + 6, expected.begin() + 12, 1);
  EXPECT_EQ(renderer.ReadBuffer(renderer.PickBuffers()[0]), expected);
  // Drawn with its index lists from element buffers.
  const QImage frame = widget.grabFramebuffer();
  EXPECT_NE(at(frame, kCube0), QColor(Qt::white));
  // GL reserves buffer name 0 for "no buffer", so a non-zero name shows that one was created.
  EXPECT_NE(renderer.Highlights()[0].triangle_buffer, 0u);
  EXPECT_FALSE(log->gl_error_was_reported());
}

TEST_F(SceneViewTest, UndefinedPartsFilterAndVisibilityChooseWhatIsDrawn) {
  bool filter = false;
  // Captures filter by reference, so setting the variable in the loop below switches the renderer
  // without replacing the hook.
  renderer.GetHooks().hide_assigned_parts = [&] { return filter; };
  // Sets both flags on each call, so no case inherits them from the one before. The write handle
  // ends with the lambda, before the next frame reads the session.
  auto set_visibility = [&](bool cube0_visible, bool cylinder_transparent) {
    auto session = active->write();
    auto& components = session->m_session_view.get_visibility_state().components;
    components.resize(3);
    for (int c = 0; c < 3; ++c) components[std::size_t(c)].index = c;
    components[0].visible = cube0_visible;
    components[2].transparent = cylinder_transparent;
  };
  auto white = [](const QColor& c) { return c == QColor(Qt::white); };
  struct Case {
    const char* what;
    bool filter, cube0_visible, cylinder_transparent;
    bool cube0_drawn, cylinder_drawn;
  } cases[] = {
      {"everything visible", false, true, false, true, true},
      {"a hidden component", false, false, false, false, true},
      {"a transparent component", false, true, true, true, true},
      // The filter shows the unassigned parts whatever their visibility, and only those.
      {"filter: hidden but unassigned", true, false, false, true, false},
  };
  for (const Case& c : cases) {
    filter = c.filter;
    set_visibility(c.cube0_visible, c.cylinder_transparent);
    EXPECT_EQ(renderer.HasTransparentObjects(), c.cylinder_transparent) << c.what;
    const QImage frame = widget.grabFramebuffer();
    EXPECT_EQ(!white(at(frame, kCube0)), c.cube0_drawn) << c.what;
    EXPECT_EQ(!white(at(frame, kCylinder)), c.cylinder_drawn) << c.what;
    // Cube 1 is both visible and unassigned, so it has to appear with the filter on or off.
    EXPECT_FALSE(white(at(frame, kCube1))) << c.what;
  }
  EXPECT_FALSE(log->gl_error_was_reported());
}

TEST_F(SceneViewTest, StencilComponentUniformAfterEachPass) {
  renderer.GetHooks().is_stencil_component = [](int c) { return c == 2; };
  // Gives DrawHighlight below something to draw, on the very component the hook reports as
  // stencil.
  picking.SetSelection(S::Component, {2}, 3);
  widget.makeCurrent();
  QOpenGLShaderProgram& program = widget.GetProgram(Widget::Gl3DisplayProgram);
  ASSERT_TRUE(program.bind());
  // Reads the value back from the program object. It starts at -1, so a failed query cannot pass
  // for 0 or 1.
  auto stencil = [&] {
    GLint value = -1;
    widget.context()->functions()->glGetUniformiv(
        program.programId(), program.uniformLocation("stencilComponent"), &value);
    return value;
  };
  renderer.DrawSurfaces(program, 3);
  EXPECT_EQ(stencil(), 0);
  EXPECT_EQ(renderer.LastSurfaceDraws(), std::make_pair(2, 3));  // the cubes share one binding
  {
    auto session = active->write();
    auto& components = session->m_session_view.get_visibility_state().components;
    components.resize(3);
    components[1].transparent = true;
  }
  int drawn = 0;
  // With cube 1 transparent, the objects are split between these two passes. One missed or drawn
  // twice would move the sum away from 3.
  for (int mode : {0, 2}) {
    renderer.DrawSurfaces(program, mode);
    drawn += renderer.LastSurfaceDraws().second;
  }
  EXPECT_EQ(drawn, 3);
  renderer.DrawEdges(program);
  // The last object is component 2, the stencil one. The 1 left here also makes the next check
  // meaningful: 0 can only come from DrawHighlight resetting it.
  EXPECT_EQ(stencil(), 1);  // the last object drawn keeps its value
  renderer.DrawHighlight(program, false);
  EXPECT_EQ(stencil(), 0);
  program.release();
  EXPECT_FALSE(log->gl_error_was_reported());
}

// A click on a cube's centre picks its global surface through the object's B-rep offset.
TEST_F(SceneViewTest, ClicksOnTheSecondCubeSelectItsComponentInUndoSteps) {
  widget.SetPicking(&picking);
  picking.SetSelectionMode(S::Component, false);
  QImage frame = widget.grabFramebuffer();  // the camera matrices of the drawn frame
  const QVector3D ndc = widget.GetCamera().GetViewProjection().map(kCube1);
  // Mouse positions are in widget coordinates, so this scales by the widget's size, whereas at()
  // scales by the frame's pixel size.
  const QPoint centre(int((ndc.x() + 1) / 2 * widget.width()),
                      int((1 - ndc.y()) / 2 * widget.height()));
  auto click = [&](Qt::KeyboardModifiers modifiers) {
    for (auto type : {QEvent::MouseButtonPress, QEvent::MouseButtonRelease}) {
      // The buttons argument is the state after the event: left held for the press, none for the
      // release. sendEvent delivers synchronously, so the selection can be checked as soon as
      // click returns.
      QMouseEvent e(type, QPointF(centre), widget.mapToGlobal(QPointF(centre)), Qt::LeftButton,
                    type == QEvent::MouseButtonPress ? Qt::LeftButton : Qt::NoButton, modifiers);
      QCoreApplication::sendEvent(&widget, &e);
    }
  };
  click(Qt::NoModifier);
  EXPECT_EQ(picking.GetSelected(), std::set<int>{1});
  EXPECT_EQ(undo->GetHistory().UndoSize(), 1u);
  frame = widget.grabFramebuffer();
  EXPECT_TRUE(green_dominant(at(frame, kCube1)));
  EXPECT_FALSE(green_dominant(at(frame, kCube0)));
  // Control toggles the component already selected, which empties the selection and records a
  // second step. The undo below reverts that step alone and brings component 1 back.
  click(Qt::ControlModifier);
  EXPECT_TRUE(picking.GetSelected().empty());
  EXPECT_EQ(undo->GetHistory().UndoSize(), 2u);
  frame = widget.grabFramebuffer();
  EXPECT_FALSE(green_dominant(at(frame, kCube1)));
  undo->Undo();
  EXPECT_EQ(picking.GetSelected(), std::set<int>{1});
  frame = widget.grabFramebuffer();
  EXPECT_TRUE(green_dominant(at(frame, kCube1)));
  EXPECT_FALSE(log->gl_error_was_reported());
}

// A suspend releases the scene buffers with the view's resources; the resume builds them
// again and the parts are drawn as before.
TEST_F(SceneViewTest, SuspendAndResumeRebuildTheSceneBuffers) {
  // Pairs each request with the readiness it should lead to; the release has to finish before the
  // restore is asked for.
  for (auto [request, ready] : {std::pair{Widget::GLState::ReleaseRequested, false},
                                std::pair{Widget::GLState::RestoreRequested, true}}) {
    widget.SetGLState(request);
    widget.update();
    QElapsedTimer timer;
    timer.start();
    // The request is carried out while events are processed, so the loop pumps them until
    // readiness flips or ten seconds pass. The check after it reports a timeout.
    while (renderer.IsReady() != ready && timer.elapsed() < 10000)
      QCoreApplication::processEvents(QEventLoop::AllEvents, 20);
    EXPECT_EQ(renderer.IsReady(), ready);
  }
  const QImage frame = widget.grabFramebuffer();
  EXPECT_NE(at(frame, kCube0), QColor(Qt::white));
  // One colour buffer for each of the three objects shows the rebuild neither lost nor duplicated
  // entries.
  EXPECT_EQ(renderer.ColorBuffers().size(), 3u);
}

}  // namespace
}  // namespace quorlitex
