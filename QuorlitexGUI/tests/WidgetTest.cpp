#include <gtest/gtest.h>

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QImage>

#include "QuorlitexGUI/src/Standalone/GUI/StandaloneLog.h"
#include "QuorlitexGUI/src/Standalone/GUI/widget/SleepWatcher.h"
#include "QuorlitexGUI/src/Standalone/GUI/widget/Widget.h"
#include "QuorlitexGUI/tests/GuiHarness.h"

namespace quorlitex {
namespace {

using testing::HarnessBase;

bool wait_for(const std::function<bool()>& done, int ms = 10000) {
  QElapsedTimer timer;
  timer.start();
  while (!done() && timer.elapsed() < ms) QCoreApplication::processEvents(QEventLoop::AllEvents, 20);
  return done();
}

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

class WidgetTest : public ::testing::Test {
 protected:
  void SetUp() override {
    log = new StandaloneLog({KestUtil::Logger::Info, KestUtil::Logger::Warning},
                            {L"Quorlitex"});
    KestUtil::set_logger(std::unique_ptr<KestUtil::Logger>(log));
    h.store->setValue("Options/Version", 3016);
    h.store->setValue("Options/RenderQuality", 0);
  }
  void TearDown() override { KestUtil::set_logger(nullptr); }

  void show() {
    widget.resize(1001, 601);
    widget.show();
    ASSERT_TRUE(wait_for([&] { return widget.GetGlVersion() != 0 && widget.GetWidth() == 1001; }));
  }
  bool has_output(const QString& text) {
    for (const auto& o : h.output)
      if (o.text.contains(text)) return true;
    return false;
  }

  HarnessBase h;
  StandaloneLog* log = nullptr;
  Widget widget;
};

TEST_F(WidgetTest, ShownViewHasItsBuffersAtTheRenderSizeAndDrawsWhite) {
  show();
  EXPECT_EQ(widget.GetGlVersion(), 45)
      << reinterpret_cast<const char*>(widget.context()->functions()->glGetString(GL_VERSION));
  EXPECT_TRUE(h.fatal.empty());
  EXPECT_EQ(widget.GetFramesPerSecond(), 60);
  EXPECT_EQ(widget.GetRenderWidth(), 500);
  EXPECT_EQ(widget.GetRenderHeight(), 300);
  EXPECT_EQ(widget.GetFrameBuffer(Widget::Picking)->GetWidth(), 1001);
  for (auto kind : {Widget::HighlightDepth, Widget::Main, Widget::GBuffer, Widget::Opaque,
                    Widget::Accumulation}) {
    ASSERT_NE(widget.GetFrameBuffer(kind), nullptr) << kind;
    EXPECT_EQ(widget.GetFrameBuffer(kind)->GetWidth(), 500) << kind;
    EXPECT_EQ(widget.GetFrameBuffer(kind)->GetHeight(), 300) << kind;
  }
  EXPECT_EQ(widget.GetFrameBuffer(Widget::Accumulation)->GetDepthTexture(),
            widget.GetFrameBuffer(Widget::Opaque)->GetDepthTexture());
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
  for (int y = 0; y < frame.height(); y += 7)
    for (int x = 0; x < frame.width(); x += 7)
      ASSERT_EQ(frame.pixelColor(x, y), QColor(Qt::white)) << x << "," << y;
  EXPECT_FALSE(log->gl_error_was_reported());
}

TEST_F(WidgetTest, RenderQualityChangeResizesTheBuffersAndLineWidths) {
  show();
  std::vector<std::pair<float, float>> widths;
  widget.lineWidthChanged.connect([&](float a, float b) { widths.emplace_back(a, b); });
  h.opts->editedValues().RenderQuality = 2;
  h.opts->apply();
  widget.UpdateLineWidths();
  EXPECT_EQ(widget.GetRenderWidth(), 2002);
  EXPECT_EQ(widget.GetRenderHeight(), 1202);
  EXPECT_EQ(widget.GetFrameBuffer(Widget::Main)->GetWidth(), 2002);
  EXPECT_EQ(widget.GetFrameBuffer(Widget::Picking)->GetWidth(), 1001);
  ASSERT_EQ(widths.size(), 1u);
  EXPECT_EQ(widths[0], std::make_pair(10.0f, 4.0f));
}

TEST_F(WidgetTest, SuspendReleasesAndResumeRebuilds) {
  show();
  struct Step {
    Widget::GLState request;
    Widget::GLState after;
    bool buffers;
  } steps[] = {{Widget::GLState::ReleaseRequested, Widget::GLState::Released, false},
               {Widget::GLState::ReleaseRequested, Widget::GLState::Released, false},
               {Widget::GLState::RestoreRequested, Widget::GLState::Ready, true},
               {Widget::GLState::RestoreRequested, Widget::GLState::Ready, true}};
  for (const Step& s : steps) {
    h.output.clear();
    widget.SetGLState(s.request);
    widget.update();
    ASSERT_TRUE(wait_for([&] { return widget.GetGLState() == s.after; }));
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
    widget.GetSleepWatcher().PrepareForSleep(s.sleeping);
    ASSERT_TRUE(wait_for([&] { return widget.GetGLState() == s.after; })) << s.sleeping;
  }
  EXPECT_NE(widget.GetFrameBuffer(Widget::Main), nullptr);
}

TEST_F(WidgetTest, VersionChecks) {
  show();
  struct Case {
    bool strict;
    int code;
    const char* fatal;
    const char* warning;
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
      ASSERT_EQ(h.fatal.size(), 1u);
      EXPECT_TRUE(h.fatal[0].contains(c.fatal)) << h.fatal[0].toStdString();
    } else {
      EXPECT_TRUE(h.fatal.empty());
    }
    EXPECT_EQ(has_output("4.0 is required"), c.warning != nullptr);
    if (c.warning) EXPECT_TRUE(has_output(c.warning));
  }
}

TEST_F(WidgetTest, HoverColourFollowsTheOptions) {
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
