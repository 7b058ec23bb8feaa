/*
 * Tests the OpenGL view widget: the size, line width and frame rate arithmetic as plain calls, the
 * rest on a real widget, mostly by grabbing its frames and comparing pixels. A test steers the
 * widget through the harness h, which holds the renderer, the options, the busy state and the
 * titles, and reads back messages from it. Frames come in two ways: grabFramebuffer draws one at
 * once, while frames of the widget's timer need wait_for to run the event loop. Renderers hold GL
 * objects, so they are made and released with the widget's context current, and h.renderer is
 * cleared before they go.
 */
#include <gtest/gtest.h>

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QImage>
#include <QImageReader>
#include <QLineEdit>
#include <QTemporaryDir>
#include <QTest>
#include <QTimer>

#include <cmath>
#include <functional>
#include <memory>

#include "QuorlitexGUI/src/Standalone/GUI/log/StandaloneLog.h"
#include "QuorlitexGUI/src/Standalone/GUI/widget/SceneObjectRenderer.h"
#include "QuorlitexGUI/src/Standalone/GUI/widget/PathRenderTarget.h"
#include "QuorlitexGUI/src/Standalone/GUI/widget/ScenePass.h"

#include <optional>
#include "QuorlitexGUI/src/Standalone/GUI/widget/SleepWatcher.h"
#include "QuorlitexGUI/src/Standalone/GUI/widget/Widget.h"
#include "QuorlitexGUI/tests/GuiHarness.h"

namespace quorlitex {
namespace {

using testing::HarnessBase;

// Runs the event loop until done holds or ms have passed. A condition that is never true turns it
// into a plain delay during which timers and paints still run.
bool wait_for(const std::function<bool()>& done, int ms = 10000) {
  QElapsedTimer timer;
  timer.start();
  while (!done() && timer.elapsed() < ms) QCoreApplication::processEvents(QEventLoop::AllEvents, 20);
  // Asked once more, so a condition met in the last round of events still counts after the time is
  // up. For this reason done must have no side effects.
  return done();
}

// Quality 0 halves with truncation, 1001 x 601 to 500 x 300, and 2 doubles. A screenshot keeps the
// given size whatever the quality, but the line width factor still follows the quality. The
// unknown quality 7 behaves as 1.
TEST(WidgetSizeTest, RenderSizeAndLineWidthByQuality) {
  struct Case {
    int quality;
    bool screenshot;
    std::pair<int, int> size;
    float factor;
  } cases[] = {{0, false, {500, 300}, 0.5f}, {1, false, {1001, 601}, 1.0f},
               {2, false, {2002, 1202}, 2.0f}, {0, true, {1001, 601}, 0.5f},
               {2, true, {1001, 601}, 2.0f}, {7, false, {1001, 601}, 1.0f}};
  for (const Case& c : cases) {
    EXPECT_EQ(Widget::RenderSize(c.quality, c.screenshot, 1001, 601), c.size) << c.quality;
    EXPECT_FLOAT_EQ(Widget::LineWidthFactor(c.quality), c.factor);
  }
  EXPECT_TRUE(Widget::DefaultFormat().testOption(QSurfaceFormat::DeprecatedFunctions));
}

// A tick answers 0 while its window is shorter than 1000 ms, then the frames of the window. With
// ticks at 400, 400 and 1000 the third answers 3 and starts a new window at 1000, so 1500 answers
// 0 and 2000 answers 2.
TEST(FrameRateTest, WindowsOfAtLeastOneSecond) {
  struct Case {
    std::vector<long long> ticks;  // after a start at 0
    std::vector<int> rates;        // result of each tick
  } cases[] = {
      {{500, 1000}, {0, 2}},
      {{3000, 3999, 4000}, {1, 0, 2}},  // one slow frame, then the window restarts at 0
      {{999}, {0}},
      {{400, 400, 1000, 1500, 2000}, {0, 0, 3, 0, 2}},
  };
  for (const Case& c : cases) {
    FrameRateCounter counter(0);
    for (std::size_t i = 0; i < c.ticks.size(); ++i)
      EXPECT_EQ(counter.Tick(c.ticks[i]), c.rates[i]) << i;
  }
}

// Outside a screenshot the quality scales the width 3 by 0.5, 1 or 2, and 9 counts as the highest
// quality. In a screenshot the scale replaces the quality: 3 * 4 = 12 even at quality 0.
TEST(WidgetModeTest, LineWidthByQualityOrScreenshotScale) {
  struct Case {
    bool screenshot;
    double scale;
    int quality;
    double expected;
  } cases[] = {{false, 1, 0, 1.5}, {false, 1, 1, 3}, {false, 1, 2, 6}, {false, 1, 9, 6},
               {true, 4, 0, 12}};
  for (const Case& c : cases)
    EXPECT_DOUBLE_EQ(Widget::ScaledLineWidth(3, c.screenshot, c.scale, c.quality), c.expected);
}

// A renderer of one quad in the plane z = 0, from (-0.5, -0.5) to (0.5, 0.5), in one colour.
class QuadRenderer : public SceneObjectRenderer {
 public:
  // Uploads the vertex data at once, so the context that f belongs to must be current here.
  explicit QuadRenderer(QOpenGLExtraFunctions* f) : f(f) {
    using F3 = VertexArrayObject::Float3;
    quad.Initialize(f);
    // The corners are in triangle strip order, lower pair and then upper pair; Draw relies on this
    // to cover the square with four vertices.
    quad.AddVec3Attribute(0, {F3{-0.5f, -0.5f, 0}, F3{0.5f, -0.5f, 0}, F3{-0.5f, 0.5f, 0},
                              F3{0.5f, 0.5f, 0}}, GL_STATIC_DRAW);
    // The vector (0, 0, 1) points at the camera, which the tests place at z = 3.
    quad.AddVec3Attribute(1, std::vector<F3>(4, F3{0, 0, 1}), GL_STATIC_DRAW);
    // Pure red, so a test can tell the quad from the white background by comparing red with green
    // and blue.
    quad.AddVec3Attribute(3, std::vector<F3>(4, F3{1, 0, 0}), GL_STATIC_DRAW);
    quad.AddIntAttribute(4, std::vector<std::int32_t>(4, 77), GL_STATIC_DRAW);
  }
  // Ready from the start: the scene counts as present as soon as a test stores the renderer in
  // h.renderer.
  bool IsReady() const override { return true; }
  bool HasTransparentObjects() const override { return transparent; }
  void Draw(QOpenGLShaderProgram&, int filter) override {
    // The quad is opaque (filter 0) or transparent (filter 2); filter 3 is everything.
    if ((filter == 0 && transparent) || (filter == 2 && !transparent)) return;
    // Counted after the filter, so a pass that skips the quad leaves the number unchanged. One
    // frame may add more than one.
    ++draws;
    f->glBindVertexArray(quad.GetName());
    f->glDrawArrays(GL_TRIANGLE_STRIP, 0, 4);
    f->glBindVertexArray(0);
  }
  void DrawPolygonOutlines(QOpenGLShaderProgram&) override {}
  // Borrowed from the widget's context, which must outlive this renderer.
  QOpenGLExtraFunctions* f;
  // Must be released with the context current before the renderer is destroyed; each test or
  // TearDown does so by hand.
  VertexArrayObject quad;
  int draws = 0;
  // Read by HasTransparentObjects and by Draw, so one switch between two frames changes both the
  // answer to the widget and the pass in which the quad appears.
  bool transparent = false;
};

// The quad drawn with a "virtual_net_state" of its own, as the tools draw their geometry.
class StateQuadRenderer : public QuadRenderer {
 public:
  using QuadRenderer::QuadRenderer;
  // The uniform is set before the base class draws, because a draw call uses the values the
  // program holds at that moment. It is set even when the filter then skips the quad.
  void Draw(QOpenGLShaderProgram& program, int filter) override {
    program.setUniformValue("virtual_net_state", state);
    QuadRenderer::Draw(program, filter);
  }
  int state = 0;
};

// Fixture with a logger, a harness and a widget that is not shown yet. Tests that need GL call
// show first; those of plain setters and getters work on the hidden widget.
class WidgetTest : public ::testing::Test {
 protected:
  void SetUp() override {
    log = new StandaloneLog({KestUtil::Logger::Info, KestUtil::Logger::Warning},
                            {L"Quorlitex"});
    // Ownership passes to the logging library here; log stays as a plain pointer for asking about
    // GL errors until TearDown replaces the logger.
    KestUtil::set_logger(std::unique_ptr<KestUtil::Logger>(log));
    h.store->setValue("Options/Version", 3016);
    // Quality 0 is why the tests expect a render size of 500 x 300 for a view of 1001 x 601.
    h.store->setValue("Options/RenderQuality", 0);
  }
  void TearDown() override {
    if (quad) {
      // Cleared first, so that no frame can reach the quad while it is being released.
      h.renderer = nullptr;
      widget.makeCurrent();
      // Deleting GL objects needs their context, hence the release between makeCurrent and
      // doneCurrent and while the widget still exists.
      quad->quad.release();
      widget.doneCurrent();
      quad.reset();
    }
    KestUtil::set_logger(nullptr);
  }

  // Shows the view at an odd size, so that halving it also checks the truncation. It waits for two
  // things that arrive through events: the GL version, set once the context is initialised, and
  // the new width.
  void show() {
    widget.resize(1001, 601);
    widget.show();
    ASSERT_TRUE(wait_for([&] { return widget.GetGlVersion() != 0 && widget.GetWidth() == 1001; }));
  }
  // A ready scene of one quad in the middle of the shown view, released with the test.
  QuadRenderer& show_quad() {
    // The constructor of QuadRenderer uploads buffers, which needs the widget's context.
    widget.makeCurrent();
    quad = std::make_unique<QuadRenderer>(widget.context()->extraFunctions());
    widget.doneCurrent();
    KestMath::BoundingBox box;
    box.extend({-1, -1, -1});
    box.extend({1, 1, 1});
    // The camera stands at z = 3 and looks along -z with x to the right and y up, so it faces the
    // quad and the quad covers the centre of the picture.
    widget.GetCamera().RestoreFromModel(
        box, {Vec3{0, 0, 3}, Vec3{0, 0, -1}, Vec3{1, 0, 0}, Vec3{0, 1, 0}});
    // The harness gets a plain pointer; the fixture keeps the ownership and TearDown clears the
    // pointer again.
    h.renderer = quad.get();
    return *quad;
  }
  // Searches all messages gathered so far. A test that asks about a single step clears h.output
  // before that step.
  bool has_output(const QString& text) {
    for (const auto& o : h.output)
      if (o.text.contains(text)) return true;
    return false;
  }

  // The order of these members matters: the widget is made after the harness and destroyed before
  // it, so the harness is there for the widget's whole life.
  HarnessBase h;
  // Not owned; valid from SetUp until the logger is replaced.
  StandaloneLog* log = nullptr;
  Widget widget;
  std::unique_ptr<QuadRenderer> quad;
};

TEST_F(WidgetTest, ShownViewHasItsBuffersAtTheRenderSizeAndDrawsWhite) {
  show();
  // The version is coded as ten times the major number plus the minor one, so 45 is OpenGL 4.5.
  // The driver's own text is printed on failure.
  EXPECT_EQ(widget.GetGlVersion(), 45)
      << reinterpret_cast<const char*>(widget.context()->functions()->glGetString(GL_VERSION));
  EXPECT_TRUE(h.fatal.empty());
  EXPECT_EQ(widget.GetFramesPerSecond(), 60);
  EXPECT_EQ(widget.GetRenderWidth(), 500);
  EXPECT_EQ(widget.GetRenderHeight(), 300);
  // The picking buffer has the size of the view itself, 1001, not the halved render size.
  EXPECT_EQ(widget.GetFrameBuffer(Widget::Picking)->GetWidth(), 1001);
  for (auto kind : {Widget::HighlightDepth, Widget::Main, Widget::GBuffer, Widget::Opaque,
                    Widget::Accumulation}) {
    ASSERT_NE(widget.GetFrameBuffer(kind), nullptr) << kind;
    EXPECT_EQ(widget.GetFrameBuffer(kind)->GetWidth(), 500) << kind;
    EXPECT_EQ(widget.GetFrameBuffer(kind)->GetHeight(), 300) << kind;
  }
  // Both buffers use one depth texture, so the transparent pass can be tested against the depth
  // the opaque pass left behind.
  EXPECT_EQ(widget.GetFrameBuffer(Widget::Accumulation)->GetDepthTexture(),
            widget.GetFrameBuffer(Widget::Opaque)->GetDepthTexture());
  // The lambda joins the messages only when the check fails, since GoogleTest evaluates the
  // streamed text just then.
  EXPECT_FALSE(has_output("could not be compiled")) << [&] {
    std::string all;
    for (const auto& o : h.output) all += o.text.toStdString();
    return all;
  }();
  for (int kind = 0; kind < Widget::ProgramCount; ++kind)
    EXPECT_TRUE(widget.GetProgram(Widget::ProgramKind(kind)).isLinked()) << kind;
  EXPECT_EQ(widget.GetScreenQuad().GetVertexCount(), 4u);
  EXPECT_EQ(widget.GetCoordinateAxes().GetVertexCount(), 6u);

  const QImage frame = widget.grabFramebuffer();
  ASSERT_FALSE(frame.isNull());
  // Every seventh pixel in both directions is enough to notice anything drawn of some size and
  // keeps the test quick. The assertion stops at the first pixel that differs.
  for (int y = 0; y < frame.height(); y += 7)
    for (int x = 0; x < frame.width(); x += 7)
      ASSERT_EQ(frame.pixelColor(x, y), QColor(Qt::white)) << x << "," << y;
  EXPECT_FALSE(log->gl_error_was_reported());
}

TEST_F(WidgetTest, RenderQualityChangeResizesTheBuffersAndLineWidths) {
  show();
  // Collects each pair of widths the widget signals, so the test can check both the values and how
  // often they are sent.
  std::vector<std::pair<float, float>> widths;
  widget.lineWidthChanged.connect([&](float a, float b) { widths.emplace_back(a, b); });
  h.opts->editedValues().RenderQuality = 2;
  h.opts->apply();
  widget.UpdateLineWidths();
  EXPECT_EQ(widget.GetRenderWidth(), 2002);
  EXPECT_EQ(widget.GetRenderHeight(), 1202);
  // The frame buffer reports the new size at once, without a frame in between. Its textures follow
  // later, as the next test shows through their allocation counts.
  EXPECT_EQ(widget.GetFrameBuffer(Widget::Main)->GetWidth(), 2002);
  EXPECT_EQ(widget.GetFrameBuffer(Widget::Picking)->GetWidth(), 1001);
  ASSERT_EQ(widths.size(), 1u);
  // Quality 2 doubles the base widths 5 and 2.
  EXPECT_EQ(widths[0], std::make_pair(10.0f, 4.0f));
}

TEST_F(WidgetTest, ResizesBetweenFramesMakeTheBuffersOnce) {
  show();
  show_quad();
  (void)widget.grabFramebuffer();
  // The references are kept over all the resizes: the widget remakes the storage inside the same
  // texture objects, and their counters show how often.
  Texture& colour = widget.GetFrameBuffer(Widget::Main)->GetColorTexture(0);
  Texture& picking = widget.GetFrameBuffer(Widget::Picking)->GetColorTexture(0);
  // Counts are compared with a value taken after a drawn frame, because showing the view has
  // already allocated something.
  const int colour_before = colour.GetAllocationCount();
  const int picking_before = picking.GetAllocationCount();
  ASSERT_EQ(colour.GetWidth(), 500);
  // Each quality change resizes the view at once (as a window being laid out does).
  for (int quality : {2, 1, 0, 1}) {
    // Four changes that end at quality 1. If each one allocated, the count would rise by four; it
    // has to rise by one, and only with the next frame.
    h.opts->editedValues().RenderQuality = quality;
    h.opts->apply();
    widget.UpdateLineWidths();
  }
  // The render size follows the options at once while the texture still has the old 500, which
  // shows that the allocation is put off until drawing.
  EXPECT_EQ(widget.GetRenderWidth(), 1001);
  EXPECT_EQ(colour.GetAllocationCount(), colour_before);
  EXPECT_EQ(colour.GetWidth(), 500);
  const QImage frame = widget.grabFramebuffer();
  EXPECT_EQ(colour.GetAllocationCount(), colour_before + 1);
  EXPECT_EQ(colour.GetWidth(), 1001);
  EXPECT_EQ(colour.GetHeight(), 601);
  // The path rendering target is resized by the same frame, so it cannot lag behind the colour
  // buffer.
  EXPECT_EQ(widget.GetPathRenderTarget().GetTargetInfo().width, 1001u);
  ASSERT_EQ(frame.size(), QSize(1001, 601));
  // The last pixel of the larger picture: it would not be white if the frame had kept content or a
  // size from before.
  EXPECT_EQ(frame.pixelColor(1000, 600), QColor(Qt::white));
  // A frame without a resize makes nothing again; the picking buffer kept the device size, so
  // it was never made again.
  (void)widget.grabFramebuffer();
  EXPECT_EQ(colour.GetAllocationCount(), colour_before + 1);
  EXPECT_EQ(picking.GetWidth(), 1001);
  EXPECT_EQ(picking.GetAllocationCount(), picking_before);
  EXPECT_FALSE(log->gl_error_was_reported());
}

// A load relayouts the window while the view only clears (its busy frame, or no scene between
// the reset and the end of the load): the view is drawn at each size, but the buffers are made
// once, at the first frame that draws a scene.
TEST_F(WidgetTest, ResizesWhileTheViewOnlyClearsMakeTheBuffersOnceAfter) {
  show();
  QuadRenderer& scene = show_quad();
  // Two independent reasons to draw nothing but the background, alone and together; busy hides
  // even a scene that is there.
  struct Case {
    const char* frames;
    bool busy;
    bool scene;
  } cases[] = {{"busy", true, true}, {"without a scene", false, false}, {"busy without a scene", true, false}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.frames);
    // Each case starts from the same state, a drawn scene at 1001 x 601, because the case before
    // left the buffers at 901 x 501.
    h.busy = false;
    h.renderer = &scene;
    widget.resize(1001, 601);
    (void)widget.grabFramebuffer();
    Texture& colour = widget.GetFrameBuffer(Widget::Main)->GetColorTexture(0);
    Texture& picking = widget.GetFrameBuffer(Widget::Picking)->GetColorTexture(0);
    const int colour_before = colour.GetAllocationCount();
    const int picking_before = picking.GetAllocationCount();
    ASSERT_EQ(colour.GetWidth(), 500);
    // Puts the view into the state of the case, in which a frame is just cleared to white.
    const auto only_clear = [&] {
      h.busy = c.busy;
      h.renderer = c.scene ? &scene : nullptr;
    };
    const auto draw_scene = [&] {
      h.busy = false;
      h.renderer = &scene;
    };
    only_clear();
    const long long frames_before = widget.GetFramesDrawn();
    // Each size is really drawn, which the size and the white centre of the grabbed picture prove,
    // and yet none of them may touch the buffers.
    for (QSize size : {QSize(801, 601), QSize(1201, 601), QSize(901, 501)}) {
      widget.resize(size);
      const QImage cleared = widget.grabFramebuffer();
      ASSERT_EQ(cleared.size(), size);
      EXPECT_EQ(cleared.pixelColor(size.width() / 2, size.height() / 2), QColor(Qt::white));
    }
    // At least three, since a resize may bring frames of its own besides the three grabs.
    EXPECT_GE(widget.GetFramesDrawn(), frames_before + 3);
    EXPECT_EQ(colour.GetAllocationCount(), colour_before);
    EXPECT_EQ(colour.GetWidth(), 500);
    EXPECT_EQ(picking.GetAllocationCount(), picking_before);
    EXPECT_EQ(picking.GetWidth(), 1001);

    draw_scene();
    const int draws = scene.draws;
    const QImage frame = widget.grabFramebuffer();
    ASSERT_EQ(frame.size(), QSize(901, 501));
    // Greater rather than one more, because a frame may draw the quad in several passes.
    EXPECT_GT(scene.draws, draws);
    EXPECT_EQ(colour.GetAllocationCount(), colour_before + 1);
    // Quality 0 halves 901 x 501 to 450 x 250. The sizes 801 and 1201 in between never reached the
    // buffers.
    EXPECT_EQ(colour.GetWidth(), 450);
    EXPECT_EQ(colour.GetHeight(), 250);
    EXPECT_EQ(picking.GetAllocationCount(), picking_before + 1);
    EXPECT_EQ(picking.GetWidth(), 901);
    EXPECT_EQ(picking.GetHeight(), 501);
    EXPECT_EQ(widget.GetPathRenderTarget().GetTargetInfo().width, 450u);
    EXPECT_EQ(frame.pixelColor(900, 500), QColor(Qt::white));
    // Back to a size the buffers already have: nothing is made.
    only_clear();
    // Away and back without a scene frame between: at the next one the wanted size equals the
    // existing one, so the counts stay.
    widget.resize(1001, 601);
    widget.resize(901, 501);
    draw_scene();
    (void)widget.grabFramebuffer();
    EXPECT_EQ(colour.GetAllocationCount(), colour_before + 1);
    EXPECT_EQ(picking.GetAllocationCount(), picking_before + 1);
  }
  EXPECT_FALSE(log->gl_error_was_reported());
}

TEST_F(WidgetTest, SuspendReleasesAndResumeRebuilds) {
  show();
  // Each request is made twice, so asking for a release when released, or for a rebuild when
  // ready, must end in the same state.
  struct Step {
    Widget::GLState request;
    Widget::GLState after;
    bool buffers;
  } steps[] = {{Widget::GLState::ReleaseRequested, Widget::GLState::Released, false},
               {Widget::GLState::ReleaseRequested, Widget::GLState::Released, false},
               {Widget::GLState::RestoreRequested, Widget::GLState::Ready, true},
               {Widget::GLState::RestoreRequested, Widget::GLState::Ready, true}};
  for (const Step& s : steps) {
    // Cleared for each step, so the message about resuming can only come from this step.
    h.output.clear();
    // This only records the request; a frame carries it out, so an update has to follow before the
    // state can reach Released or Ready.
    widget.SetGLState(s.request);
    widget.update();
    ASSERT_TRUE(wait_for([&] { return widget.GetGLState() == s.after; }));
    // Released means that no frame buffer exists and the getter answers null, so callers must
    // check it while the program sleeps.
    EXPECT_EQ(widget.GetFrameBuffer(Widget::Main) != nullptr, s.buffers);
    EXPECT_EQ(has_output("Resumed from sleep."), s.after == Widget::GLState::Ready);
  }
  EXPECT_EQ(widget.GetFrameBuffer(Widget::Main)->GetWidth(), 500);
  EXPECT_FALSE(log->gl_error_was_reported());
}

TEST_F(WidgetTest, SleepSignalRequestsReleaseAndRebuild) {
  show();
  struct Step {
    bool sleeping;
    Widget::GLState after;
  } steps[] = {{true, Widget::GLState::Released}, {false, Widget::GLState::Ready}};
  for (const Step& s : steps) {
    // Unlike the test before, nothing here asks for a frame, so the signal alone has to lead to
    // the release and the rebuild.
    widget.GetSleepWatcher().PrepareForSleep(s.sleeping);
    ASSERT_TRUE(wait_for([&] { return widget.GetGLState() == s.after; })) << s.sleeping;
  }
  EXPECT_NE(widget.GetFrameBuffer(Widget::Main), nullptr);
}

TEST_F(WidgetTest, ReadyRendererShowsTheQuadInTheCentreAndWhiteCorners) {
  show();
  widget.makeCurrent();
  // A local renderer, which TearDown does not know; the test therefore releases it itself at its
  // end.
  QuadRenderer renderer(widget.context()->extraFunctions());
  widget.doneCurrent();
  KestMath::BoundingBox box;
  box.extend({-1, -1, -1});
  box.extend({1, 1, 1});
  widget.GetCamera().RestoreFromModel(
      box, {Vec3{0, 0, 3}, Vec3{0, 0, -1}, Vec3{1, 0, 0}, Vec3{0, 1, 0}});
  h.renderer = &renderer;
  const QImage frame = widget.grabFramebuffer();
  ASSERT_GT(renderer.draws, 0);
  const QColor centre = frame.pixelColor(frame.width() / 2, frame.height() / 2);
  // The margin of 60 accepts any shading of the red quad but not white or grey, whose channels are
  // equal.
  EXPECT_GT(centre.red(), centre.green() + 60) << centre.name().toStdString();
  EXPECT_GT(centre.red(), centre.blue() + 60) << centre.name().toStdString();
  for (QPoint corner : {QPoint(2, 2), QPoint(frame.width() - 3, frame.height() - 3)})
    EXPECT_EQ(frame.pixelColor(corner), QColor(Qt::white));
  // Colour mode "None" draws no parts.
  widget.SetColorMode("None");
  const QImage empty = widget.grabFramebuffer();
  EXPECT_EQ(empty.pixelColor(empty.width() / 2, empty.height() / 2), QColor(Qt::white));
  // While a long operation runs the frame is plain.
  widget.SetColorMode("Default");
  h.busy = true;
  const QImage busy = widget.grabFramebuffer();
  EXPECT_EQ(busy.pixelColor(busy.width() / 2, busy.height() / 2), QColor(Qt::white));
  h.busy = false;
  EXPECT_FALSE(log->gl_error_was_reported());
  // The renderer dies with this function while the widget lives on in the fixture, so the pointer
  // is cleared before the quad is released.
  h.renderer = nullptr;
  widget.makeCurrent();
  renderer.quad.release();
  widget.doneCurrent();
}

TEST_F(WidgetTest, LongOperationDrawsItsPlainFrameOnceUntilItEnds) {
  show();
  // The timer draws a changed view.
  const long long idle = widget.GetFramesDrawn();
  widget.SetDisplayFlag(true);
  ASSERT_TRUE(wait_for([&] { return widget.GetFramesDrawn() > idle; }));

  // Taken before the switch to busy, so the wait below sees the one plain frame that the change
  // itself causes.
  const long long before_busy = widget.GetFramesDrawn();
  h.busy = true;
  ASSERT_TRUE(wait_for([&] { return widget.GetFramesDrawn() > before_busy; }));
  const long long plain = widget.GetFramesDrawn();
  // About twenty timer ticks: none of them draws the same plain frame again.
  wait_for([] { return false; }, 320);
  // A tick comes about every 16 ms, so 320 ms cover twenty of them.
  EXPECT_EQ(widget.GetFramesDrawn(), plain);
  // A request of its own (a resize, a changed view) is still drawn.
  widget.update();
  // Exactly one more frame: the request is drawn, and it does not start the timer drawing again.
  ASSERT_TRUE(wait_for([&] { return widget.GetFramesDrawn() == plain + 1; }));
  const QImage busy = widget.grabFramebuffer();
  EXPECT_EQ(busy.pixelColor(busy.width() / 2, busy.height() / 2), QColor(Qt::white));

  // Once the operation ends the timer draws the view again.
  h.busy = false;
  const long long after = widget.GetFramesDrawn();
  ASSERT_TRUE(wait_for([&] { return widget.GetFramesDrawn() > after; }));
  EXPECT_FALSE(log->gl_error_was_reported());
}

// The timer draws a frame only when something shown may differ from the last one; in
// screenshot mode on every tick.
// Counts the timer events it receives.
class TimerEvents : public QObject {
 public:
  int events = 0;

 protected:
  void timerEvent(QTimerEvent*) override { ++events; }
};

TEST_F(WidgetTest, StillViewIsNotDrawnAgainAndAChangedOneIs) {
  show();
  QTimer program_timer;
  // Tells whether the view has come to rest: true at the first 320 ms without a frame, false after
  // twenty such rounds that all had one.
  const auto settled = [&] {
    // Until about twenty ticks pass without a frame.
    for (int round = 0; round < 20; ++round) {
      const long long before = widget.GetFramesDrawn();
      wait_for([] { return false; }, 320);
      if (widget.GetFramesDrawn() == before) return true;
    }
    return false;
  };
  ASSERT_TRUE(settled());
  widget.makeCurrent();
  QuadRenderer renderer(widget.context()->extraFunctions());
  widget.doneCurrent();
  struct Case {
    const char* name;
    std::function<void()> change;
  };
  // The cases build on one another and nothing is undone: transparency can be noticed only because
  // the case before it set the scene, and that scene is seen only because of the first case's
  // camera.
  const Case cases[] = {
      {"camera moved onto the quad",
       [&] {
         KestMath::BoundingBox box;
         box.extend({-1, -1, -1});
         box.extend({1, 1, 1});
         widget.GetCamera().RestoreFromModel(box, {Vec3{0, 0, 3}, Vec3{0, 0, -1}, Vec3{1, 0, 0}, Vec3{0, 1, 0}});
       }},
      {"axes shown", [&] { widget.SetDisplayFlag(true); }},
      {"wireframe", [&] { widget.SetWireframeMode("Triangles"); }},
      {"selection rectangle", [&] { widget.SetSelectionRectangle({10, 10}, {200, 150}); }},
      {"mode title", [&] { h.titles = {"Macro Mode"}; }},
      {"scene ready", [&] { h.renderer = &renderer; }},
      {"scene gained transparency", [&] { renderer.transparent = true; }},
      {"a pointer event", [&] { QTest::mouseMove(&widget, QPoint(300, 200)); }},
      {"a queued call", [&] { QMetaObject::invokeMethod(&widget, [] {}, Qt::QueuedConnection); }},
      {"a single-shot timer", [&] { QTimer::singleShot(10, [] {}); }},
      {"a timer of the program's",
       [&] {
         program_timer.setSingleShot(true);
         program_timer.start(10);
       }},
      {"resized", [&] { widget.resize(900, 601); }},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // Read while the view is at rest, so any later frame comes from the change.
    const long long before = widget.GetFramesDrawn();
    c.change();
    EXPECT_TRUE(wait_for([&] { return widget.GetFramesDrawn() > before; }, 3000));
    // A change may cause several frames, but the view has to become still again, which also
    // prepares the next case.
    EXPECT_TRUE(settled());
  }
  const QImage frame = widget.grabFramebuffer();
  // The white view has become one with a quad in the middle, so the frames were drawn with the
  // changed state and not merely counted.
  EXPECT_NE(frame.pixelColor(frame.width() / 2, frame.height() / 2), QColor(Qt::white));

  // Qt's own timers on other objects leave the still view undrawn: a plain object's timer (as the
  // pixmap cache's clean-up) and a focused line edit's caret in another window.
  {
    QLineEdit edit;
    edit.show();
    edit.activateWindow();
    edit.setFocus();
    // Opening and activating the other window may itself redraw the view, so the count is taken
    // after that has died down.
    ASSERT_TRUE(settled());
    TimerEvents plain;
    plain.startTimer(15);
    const long long before = widget.GetFramesDrawn();
    wait_for([] { return false; }, 1500);
    // Guards the next check: at 15 ms a tick some hundred events are due in 1500 ms, and an
    // unchanged frame count means nothing if the timer never ran.
    EXPECT_GT(plain.events, 10);
    EXPECT_EQ(widget.GetFramesDrawn(), before);
  }

  // Screenshot mode draws on every tick, with nothing changed (frames take their time under a
  // loaded software renderer).
  const Widget::ScreenshotView saved = widget.PrepareScreenshot(1.0);
  const long long before = widget.GetFramesDrawn();
  EXPECT_TRUE(wait_for([&] { return widget.GetFramesDrawn() >= before + 5; }, 10000));
  widget.FinishScreenshot(saved);
  // After the screenshot the view has to stop drawing on every tick.
  EXPECT_TRUE(settled());
  EXPECT_FALSE(log->gl_error_was_reported());
  h.renderer = nullptr;
  widget.makeCurrent();
  renderer.quad.release();
  widget.doneCurrent();
}

// A scene pass that fails in one of its steps.
class FailingScenePass : public ScenePass {
 public:
  // The step that throws; Working throws in none.
  enum Step { Working, FailInitialize, FailDraw };
  FailingScenePass(Step step, bool optional_access) : step(step), optional_access(optional_access) {}
  void Initialize(int, int) override {
    // Counted before the failure, as in Draw, so a call that throws is counted too.
    ++initializes;
    if (step == FailInitialize) fail();
  }
  void Draw(const Camera&, int, int) override {
    ++draws;
    if (step == FailDraw) fail();
  }
  // Throws one of two types, bad_optional_access or runtime_error. They have only std::exception
  // as a common base, so the widget has to handle more than runtime errors.
  void fail() {
    if (optional_access) {
      std::optional<int> none;
      (void)none.value();
    }
    throw std::runtime_error("Path rendering could not be initialized.");
  }
  Step step;
  bool optional_access;
  int initializes = 0, draws = 0;
};

// The widget must survive an exception from the pass, report it once, never call the pass again
// and go on drawing the model.
TEST(WidgetScenePassTest, FailingSceneIsLoggedOnceAndSwitchedOff) {
  struct Case {
    const char* name;
    FailingScenePass::Step step;
    bool optional_access;
    bool enabled;
  } cases[] = {{"working", FailingScenePass::Working, false, true},
               {"initialise", FailingScenePass::FailInitialize, false, false},
               {"draw", FailingScenePass::FailDraw, false, false},
               {"draw optional", FailingScenePass::FailDraw, true, false}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // A harness for each case, declared outside the inner block so that it and the pass outlive
    // the widget that uses them.
    HarnessBase h;
    h.store->setValue("Options/Version", 3016);
    FailingScenePass pass(c.step, c.optional_access);
    h.pass = &pass;
    StandaloneLog* log = new StandaloneLog({KestUtil::Logger::Error}, {L"Quorlitex"});
    KestUtil::set_logger(std::unique_ptr<KestUtil::Logger>(log));
    {
      Widget widget;
      widget.resize(200, 150);
      widget.show();
      ASSERT_TRUE(wait_for([&] { return widget.GetGlVersion() != 0; }));
      widget.makeCurrent();
      QuadRenderer renderer(widget.context()->extraFunctions());
      widget.doneCurrent();
      KestMath::BoundingBox box;
      box.extend({-1, -1, -1});
      box.extend({1, 1, 1});
      widget.GetCamera().RestoreFromModel(
          box, {Vec3{0, 0, 3}, Vec3{0, 0, -1}, Vec3{1, 0, 0}, Vec3{0, 1, 0}});
      h.renderer = &renderer;
      // Three frames: a pass that failed in the first must not be tried in the other two.
      for (int i = 0; i < 3; ++i) widget.grabFramebuffer();
      EXPECT_EQ(widget.IsScenePassEnabled(), c.enabled);
      int reports = 0;
      for (const auto& o : h.output) reports += o.text.contains("switched off") ? 1 : 0;
      EXPECT_EQ(reports, c.enabled ? 0 : 1);
      // Three draws when working, one when drawing fails, none when initialising fails. This is
      // checked before the next grab, which would add a draw to the working pass.
      EXPECT_EQ(pass.draws, c.step == FailingScenePass::FailInitialize ? 0 : (c.enabled ? 3 : 1));
      // The model is still drawn.
      const QImage frame = widget.grabFramebuffer();
      EXPECT_NE(frame.pixelColor(frame.width() / 2, frame.height() / 2), QColor(Qt::white));
      widget.makeCurrent();
      renderer.quad.release();
      widget.doneCurrent();
      h.renderer = nullptr;
    }
    KestUtil::set_logger(nullptr);
  }
}

TEST_F(WidgetTest, TransparencyChoosesTheFramePath) {
  show();
  widget.makeCurrent();
  QuadRenderer renderer(widget.context()->extraFunctions());
  widget.doneCurrent();
  KestMath::BoundingBox box;
  box.extend({-1, -1, -1});
  box.extend({1, 1, 1});
  widget.GetCamera().RestoreFromModel(
      box, {Vec3{0, 0, 3}, Vec3{0, 0, -1}, Vec3{1, 0, 0}, Vec3{0, 1, 0}});
  h.renderer = &renderer;
  struct Case {
    const char* name;
    // What the scene contains, which transparency option is set, and whether transparent parts are
    // left out of the next frame.
    bool transparent, improved, suppress;
    // The expected path: 1 is the single opaque pass, 2 blends, 3 is order-independent.
    int path;
    bool drawn;
  } cases[] = {
      {"opaque", false, true, false, 1, true},
      {"order-independent", true, true, false, 3, true},
      {"alpha-blended", true, false, false, 2, true},
      {"suppressed for one frame", true, false, true, 1, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    renderer.transparent = c.transparent;
    h.opts->editedValues().UsabilityImprovedTransparency = c.improved;
    h.opts->apply();
    // Acts on the next frame only: that frame takes the opaque path and, as the quad is
    // transparent, shows just white.
    if (c.suppress) widget.SetTransparency(1.0);
    const QImage frame = widget.grabFramebuffer();
    EXPECT_EQ(widget.GetLastFramePath(), c.path);
    const QColor centre = frame.pixelColor(frame.width() / 2, frame.height() / 2);
    if (c.drawn) {
      // A smaller margin than for the opaque quad elsewhere, since white shines through the red
      // and brings the channels closer.
      EXPECT_GT(centre.red(), centre.green() + 20) << centre.name().toStdString();
      // A transparent quad must let some of the white behind it through, which raises the green
      // channel.
      if (c.transparent) EXPECT_GT(centre.green(), 20) << centre.name().toStdString();
    } else {
      EXPECT_EQ(centre, QColor(Qt::white));
    }
    for (QPoint corner : {QPoint(2, 2), QPoint(frame.width() - 3, frame.height() - 3)})
      EXPECT_EQ(frame.pixelColor(corner), QColor(Qt::white));
  }
  // The frame after a suppressed one draws the transparent quad again.
  widget.grabFramebuffer();
  // The options of the last case still apply, transparent without the improved mode, so the path
  // goes back from 1 to 2.
  EXPECT_EQ(widget.GetLastFramePath(), 2);
  EXPECT_FALSE(log->gl_error_was_reported());
  h.renderer = nullptr;
  widget.makeCurrent();
  renderer.quad.release();
  widget.doneCurrent();
}

// Every colour state of the display programs, on the red quad facing the camera with specular
// light off. The opaque single pass shows g = gamma(ambient + d c); the order-independent path
// shows the transparent quad over white, 1 - k (1 - g) with 3 ambient. State 0 keeps the red
// vertex colour: its green channel gives k, its red one the diffuse factor d of the others.
TEST_F(WidgetTest, ColourStatesTakeTheirOptionColours) {
  show();
  widget.makeCurrent();
  StateQuadRenderer renderer(widget.context()->extraFunctions());
  widget.doneCurrent();
  KestMath::BoundingBox box;
  box.extend({-1, -1, -1});
  box.extend({1, 1, 1});
  widget.GetCamera().RestoreFromModel(
      box, {Vec3{0, 0, 3}, Vec3{0, 0, -1}, Vec3{1, 0, 0}, Vec3{0, 1, 0}});
  h.renderer = &renderer;
  h.opts->editedValues().Shading = 0;
  h.opts->editedValues().UsabilityImprovedTransparency = true;
  h.opts->apply();
  // Taken from the options rather than written here, so the test holds for whatever default
  // colours they have.
  const QVector3D ambient = h.opts->getColorVector("ColorAmbient");
  const double g = h.opts->appliedValues().GammaCorrection;
  const std::pair<int, const char*> states[] = {{1, "ColorSample"}, {2, "ColorPicked"},
                                                {3, "ColorHelper"}, {4, "ColorSource"},
                                                {5, "ColorDistance"}, {6, "ColorTarget"}};
  for (const bool transparent : {false, true}) {
    SCOPED_TRACE(transparent ? "order-independent" : "single pass");
    renderer.transparent = transparent;
    const double lift = transparent ? 3.0 : 1.0;  // the accumulation pass triples the ambient
    // Draws one frame in the given state and returns the centre colour in the range 0 to 1. It
    // also checks the path, since the formulas differ between the two.
    auto centre = [&](int state) {
      renderer.state = state;
      const QImage frame = widget.grabFramebuffer();
      EXPECT_EQ(widget.GetLastFramePath(), transparent ? 3 : 1);
      const QColor c = frame.pixelColor(frame.width() / 2, frame.height() / 2);
      return QVector3D(c.redF(), c.greenF(), c.blueF());
    };
    const QVector3D own = centre(0);
    // Red has no green part, so the green channel shows ambient light alone and the blend formula
    // can be solved for k. If green shows 0.6 and the ambient term after gamma is 0.2, k is 0.4 /
    // 0.8 = 0.5.
    const double k =
        transparent ? (1 - own.y()) / (1 - std::pow(lift * ambient.y(), 1 / g)) : 1.0;
    // A k near 0 would divide by almost nothing below and hide the colours under test; 1.01 leaves
    // room for rounding.
    ASSERT_GT(k, 0.1);
    ASSERT_LT(k, 1.01);
    // Undoes the blend and the gamma for the red channel. With k = 0.5, g = 2, a red of 0.9 and an
    // ambient term of 0.14: 1 - 0.1 / 0.5 = 0.8, squared 0.64, so d = 0.5.
    const double d = std::pow(1 - (1 - own.x()) / k, g) - lift * ambient.x();
    ASSERT_GT(d, 0.2);
    ASSERT_LT(d, 1.0);
    // The forward formula with the measured k and d. The light is limited to 1 before gamma, as a
    // bright option colour plus ambient light may exceed it.
    auto expected = [&](const QVector3D& color, int i) {
      return 1 - k * (1 - std::pow(std::min(1.0, lift * ambient[i] + d * color[i]), 1 / g));
    };
    // Blue took no part in finding k and d, so it tests the model itself before the other colours
    // rely on it. The tolerance 0.015 is just under four steps of 255.
    EXPECT_NEAR(own.z(), expected({1, 0, 0}, 2), 0.015);
    for (const auto& [state, key] : states) {
      const QVector3D color = h.opts->getColorVector(key);
      const QVector3D seen = centre(state);
      for (int i = 0; i < 3; ++i)
        EXPECT_NEAR(seen[i], expected(color, i), 0.015) << state << " " << key << " " << i;
    }
  }
  EXPECT_FALSE(log->gl_error_was_reported());
  h.renderer = nullptr;
  widget.makeCurrent();
  renderer.quad.release();
  widget.doneCurrent();
}

TEST_F(WidgetTest, ModeTitlesAreWrittenTopLeftInOrder) {
  show();
  widget.makeCurrent();
  QuadRenderer renderer(widget.context()->extraFunctions());
  widget.doneCurrent();
  h.renderer = &renderer;
  // Counts pixels whose brightest channel is below 128. A strongly red pixel has a high value and
  // does not count, so what is found is dark text.
  auto dark_pixels = [](const QImage& image, QRect area) {
    int n = 0;
    for (int y = area.top(); y <= area.bottom(); ++y)
      for (int x = area.left(); x <= area.right(); ++x) n += image.pixelColor(x, y).value() < 128;
    return n;
  };
  // The places of the first and second title line, rows 16 to 43 and 52 to 79, which do not
  // overlap.
  const QRect first(18, 16, 200, 28), second(18, 52, 200, 28);
  struct Case {
    bool macro;
    QStringList others;
    QStringList titles;
    bool first_dark, second_dark;
  } cases[] = {
      {false, {}, {}, false, false},
      {true, {}, {"Macro Mode"}, true, false},
      {true, {"Measure Distance"}, {"Macro Mode", "Measure Distance"}, true, true},
      {false, {"Measure Distance"}, {"Measure Distance"}, true, false},
  };
  for (const Case& c : cases) {
    // The macro title comes from the camera and goes first; the others come from the harness.
    // Without macro mode the other title moves up into the first line.
    widget.GetCamera().SetMacroMode(c.macro);
    h.titles = c.others;
    EXPECT_EQ(widget.ModeTitles(), c.titles);
    const QImage frame = widget.grabFramebuffer();
    // More than ten dark pixels mean text, so a few stray ones do not count as a title.
    EXPECT_EQ(dark_pixels(frame, first) > 10, c.first_dark) << c.titles.join(",").toStdString();
    EXPECT_EQ(dark_pixels(frame, second) > 10, c.second_dark) << c.titles.join(",").toStdString();
  }
  h.renderer = nullptr;
  widget.makeCurrent();
  renderer.quad.release();
  widget.doneCurrent();
}

TEST_F(WidgetTest, DisplaySelectorTexts) {
  struct Case {
    const char* text;
    // Texts are matched exactly, so the lower case ray tracing and an empty text both fall back to
    // 1, the mode of Default.
    int color;
  } colors[] = {{"None", 0}, {"Default", 1}, {"Color", 2}, {"Brep Normal", 7},
                {"Part Material", 13}, {"Ray Tracing", 20}, {"ray tracing", 1}, {"", 1}};
  for (const Case& c : colors) {
    widget.SetColorMode(c.text);
    EXPECT_EQ(widget.GetColorMode(), c.color) << c.text;
  }
  struct WireCase {
    const char* text;
    int mode;
    bool logged;
  } wires[] = {{"Polygons", 2, false}, {"Triangles", 3, false}, {"None", 0, false},
               {"Edges", 0, true}};
  for (const WireCase& c : wires) {
    h.output.clear();
    // Starts each case from mode 2, so an unknown text must actually reset the mode to 0 and not
    // just leave it alone.
    widget.SetWireframeMode("Polygons");
    widget.SetWireframeMode(c.text);
    EXPECT_EQ(widget.GetWireframeMode(), c.mode) << c.text;
    EXPECT_EQ(has_output(QString("Undefined ") + c.text), c.logged) << c.text;
  }
}

TEST_F(WidgetTest, VersionChecks) {
  show();
  struct Case {
    bool strict;
    int code;
    const char* fatal;
    const char* warning;
    // The version the widget holds afterwards. The first case replaces the 45 from show by 33;
    // failed strict checks and the lenient ones leave that 33, so the order of the cases matters.
    int stored;
  } cases[] = {
      {true, 33, nullptr, nullptr, 33},
      {true, 0, "At least OpenGL 3.0 required, but only OpenGL 0.0 supported.", nullptr, 33},
      {true, 21, "only OpenGL 2.1 supported", nullptr, 33},
      {false, 33, nullptr, "at least OpenGL 4.0 is required, but only OpenGL 3.3 supported.<br />", 33},
      {false, 45, nullptr, nullptr, 33},
  };
  for (const Case& c : cases) {
    h.fatal.clear();
    h.output.clear();
    widget.CheckOpenGLVersion(c.strict, c.code);
    EXPECT_EQ(widget.GetGlVersion(), c.stored);
    if (c.fatal) {
      // One message for each failed strict check. The harness records it instead of ending the
      // program, so the loop can go on.
      ASSERT_EQ(h.fatal.size(), 1u);
      EXPECT_TRUE(h.fatal[0].contains(c.fatal)) << h.fatal[0].toStdString();
    } else {
      EXPECT_TRUE(h.fatal.empty());
    }
    // The warning belongs to the lenient check: 33 is below 4.0 and brings it, 45 does not, and
    // the strict check never gives it.
    EXPECT_EQ(has_output("4.0 is required"), c.warning != nullptr);
    if (c.warning) EXPECT_TRUE(has_output(c.warning));
  }
}

// Scale 0.5 at 640 x 360: the view renders 320 x 180 device pixels in screenshot mode, the
// saved picture is 640 x 360 and shows the model; afterwards size, minimum height, render
// size and line widths are those of before.
TEST_F(WidgetTest, ScreenshotBracketRendersAtTheScaleAndSavesTheRequestedSize) {
  show();
  widget.makeCurrent();
  QuadRenderer renderer(widget.context()->extraFunctions());
  widget.doneCurrent();
  KestMath::BoundingBox box;
  box.extend({-1, -1, -1});
  box.extend({1, 1, 1});
  widget.GetCamera().RestoreFromModel(box, {Vec3{0, 0, 3}, Vec3{0, 0, -1}, Vec3{1, 0, 0}, Vec3{0, 1, 0}});
  h.renderer = &renderer;
  std::vector<std::pair<float, float>> widths;
  KestEventSystem::Slot<void(float, float)> widths_slot([&](float a, float b) { widths.push_back({a, b}); });
  widget.lineWidthChanged.connect(widths_slot);
  QTemporaryDir dir;
  struct Case {
    double scale;
    std::pair<int, int> size;
    bool crop;
    std::pair<int, int> render;
  } cases[] = {{0.5, {640, 360}, false, {320, 180}}, {1.0, {300, 200}, true, {300, 200}}};
  for (const Case& c : cases) {
    widths.clear();
    // The scale is part of the name, so the second case cannot pass by reading the picture of the
    // first.
    const QString path = dir.filePath(QString("shot_%1.png").arg(c.scale));
    // Opens the bracket; the returned view holds what FinishScreenshot needs to restore, so each
    // one must be handed back.
    const Widget::ScreenshotView saved = widget.PrepareScreenshot(c.scale);
    EXPECT_EQ(saved.width, 1001);
    EXPECT_EQ(saved.height, 601);
    EXPECT_EQ(saved.minimum_height, 400);
    // Without lifting the minimum of 400 the view could not shrink to the 360 or 200 rows of these
    // cases.
    EXPECT_EQ(widget.minimumHeight(), 0);
    ASSERT_TRUE(widget.GrabFramebufferImage(path, c.crop, c.size, c.scale)) << c.scale;
    EXPECT_TRUE(widget.IsScreenshotMode());
    // The requested size times the scale: 640 * 0.5 = 320, independent of render quality 0.
    EXPECT_EQ(widget.GetRenderWidth(), c.render.first) << c.scale;
    EXPECT_EQ(widget.GetRenderHeight(), c.render.second) << c.scale;
    widget.FinishScreenshot(saved);
    EXPECT_FALSE(widget.IsScreenshotMode());
    EXPECT_EQ(widget.minimumHeight(), 400);
    EXPECT_EQ(widget.GetRenderWidth(), 500);  // render quality 0 again
    // One signal on entering the bracket and one on leaving it.
    ASSERT_EQ(widths.size(), 2u);
    EXPECT_FLOAT_EQ(widths[0].first, 5 * c.scale);
    EXPECT_FLOAT_EQ(widths[0].second, 2 * c.scale);
    EXPECT_FLOAT_EQ(widths[1].first, 2.5f);  // quality 0 halves the widths
    const QImage image(path);
    // The file has the requested size even where the view rendered half of it, so the picture was
    // scaled up before saving.
    ASSERT_EQ(image.size(), QSize(c.size.first, c.size.second)) << c.scale;
    const QColor centre = image.pixelColor(image.width() / 2, image.height() / 2);
    EXPECT_GT(centre.red(), centre.green() + 60) << centre.name().toStdString();
    EXPECT_EQ(image.pixelColor(1, 1), QColor(Qt::white));
  }
  // A path that cannot be written answers false and still leaves the bracket.
  EXPECT_FALSE(widget.GrabScreenshot(dir.filePath("missing/shot.png"), false, {64, 36}, 1.0));
  // The failed grab must restore the mode and the minimum height by itself, as this call has no
  // Prepare and Finish around it.
  EXPECT_FALSE(widget.IsScreenshotMode());
  EXPECT_EQ(widget.minimumHeight(), 400);
  // The documentation's slot runs the same grab.
  const Widget::ScreenshotView saved = widget.PrepareScreenshot(1.0);
  EXPECT_TRUE(widget.screenshotSlot.callback(dir.filePath("slot.png"), false, {80, 40}, 1.0));
  widget.FinishScreenshot(saved);
  // Reads the size from the file's header without decoding the picture.
  EXPECT_EQ(QImageReader(dir.filePath("slot.png")).size(), QSize(80, 40));
  h.renderer = nullptr;
  widget.makeCurrent();
  renderer.quad.release();
  widget.doneCurrent();
}

TEST_F(WidgetTest, HoverColourFollowsTheOptions) {
  // The connection is made here by hand; apply then reaches the widget directly, so the colour is
  // checked without running the event loop or showing the view.
  h.opts->valuesApplied.connect(widget.optionsSlot);
  h.opts->editedValues().ColorLegend[3].color[0] = 0.5f;  // ColorHovered
  h.opts->apply();
  const auto& c = widget.GetHoverColor();
  EXPECT_FLOAT_EQ(c[0], 0.5f);
  EXPECT_FLOAT_EQ(c[1], 1.0f);
  EXPECT_FLOAT_EQ(c[3], 2.0f);
}

}  // namespace
}  // namespace quorlitex
