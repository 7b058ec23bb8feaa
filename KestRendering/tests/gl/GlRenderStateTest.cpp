/*
 * Checks how RenderState turns state records into OpenGL calls, and how pending OpenGL errors are
 * reported. RenderState remembers the records it sent and skips equal ones, so the tests change
 * OpenGL directly behind its back and look whether that change survives the next call. Further
 * tests cover the conversion of enumerations to OpenGL constants and the text of error messages.
 * The assertions read the state back from the current context, so leftover errors or bindings can
 * affect later checks.
 */
#include <GL/glew.h>
#include <gtest/gtest.h>

#include <array>

#include "KestRendering/src/gl/GLResources.h"
#include "KestRendering/src/gl/RenderState.h"
#include "KestRendering/tests/gl/GlTestSupport.h"

using namespace KestRendering;

namespace {

// Starts from 0 because glGetIntegerv leaves the variable untouched when the query fails.
GLint get_int(GLenum name) {
  GLint v = 0;
  glGetIntegerv(name, &v);
  return v;
}

}  // namespace

TEST(GlRenderState, OnlyChangedRecordsReachOpenGL) {
  RenderState state;
  EXPECT_EQ(get_int(GL_BLEND), GL_FALSE);

  // Viewport: a second identical call sends nothing (the direct change stays).
  state.set_viewport({1, 2, 30, 40});
  // Bypasses the cache on purpose: if {0, 0, 5, 5} is still there afterwards, the repeated record
  // was not sent.
  glViewport(0, 0, 5, 5);
  state.set_viewport({1, 2, 30, 40});
  std::array<GLint, 4> vp{};
  glGetIntegerv(GL_VIEWPORT, vp.data());
  EXPECT_EQ(vp, (std::array<GLint, 4>{0, 0, 5, 5}));
  // A single changed field is enough to send the whole record again.
  state.set_viewport({1, 2, 31, 40});
  glGetIntegerv(GL_VIEWPORT, vp.data());
  EXPECT_EQ(vp, (std::array<GLint, 4>{1, 2, 31, 40}));

  // Depth test off sends no depth function; switching it on sends it.
  glDepthFunc(GL_GREATER);
  DepthStencilState ds;
  ds.depth_func = CompareFunction::LessEqual;
  ds.stencil_ref = 1;  // differs from the cache, so it is applied
  // The record is applied because of the stencil reference, yet GL_GREATER must survive since the
  // depth test is still off.
  state.set_depth_stencil_state(ds);
  EXPECT_EQ(get_int(GL_DEPTH_FUNC), GL_GREATER);
  // Only the switch changes here, and the depth function that was held back must now arrive with
  // it.
  ds.depth_test = true;
  state.set_depth_stencil_state(ds);
  EXPECT_EQ(get_int(GL_DEPTH_FUNC), GL_LEQUAL);
  EXPECT_EQ(get_int(GL_DEPTH_TEST), GL_TRUE);

  // Culling mode only while culling is on.
  RasterState r;
  r.cull_face = true;
  r.cull_mode = FaceSelection::Front;
  state.set_raster_state(r);
  EXPECT_EQ(get_int(GL_CULL_FACE_MODE), GL_FRONT);
  glCullFace(GL_BACK);
  state.set_raster_state(r);  // unchanged record: nothing sent
  EXPECT_EQ(get_int(GL_CULL_FACE_MODE), GL_BACK);
  EXPECT_EQ(glGetError(), static_cast<GLenum>(GL_NO_ERROR));
}

TEST(GlRenderState, BlendTargetsAndTheConstantColour) {
  struct Case {
    BlendFactor factor_on_buffer_1;
    bool sets_constant;
  };
  // The constant factor sits on the second target only, so every target has to be looked at, not
  // just the first.
  for (const Case c : {Case{BlendFactor::ConstantAlpha, true}, Case{BlendFactor::SrcAlpha, false}}) {
    RenderState state;
    // A marker value: it stays at 0.5 when no factor needs the constant colour and becomes 0.1
    // when one does.
    glBlendColor(0.5f, 0.5f, 0.5f, 0.5f);
    BlendState b;
    b.constant_color = {0.1f, 0.2f, 0.3f, 0.4f};
    b.targets.push_back({0, BlendEquation::Add, BlendFactor::SrcAlpha, BlendFactor::SrcAlpha,
                         BlendFactor::OneMinusSrcAlpha, BlendFactor::OneMinusSrcAlpha});
    b.targets.push_back({1, BlendEquation::Max, c.factor_on_buffer_1, BlendFactor::One,
                         BlendFactor::Zero, BlendFactor::Zero});
    // Blending is switched per draw buffer: 0 and 1 are listed and turned on, while buffer 2 is
    // not listed and must be off.
    state.set_blend_state(b);
    std::array<GLfloat, 4> color{};
    glGetFloatv(GL_BLEND_COLOR, color.data());
    EXPECT_FLOAT_EQ(color[0], c.sets_constant ? 0.1f : 0.5f);
    GLboolean on = GL_FALSE;
    glGetBooleani_v(GL_BLEND, 1, &on);
    EXPECT_TRUE(on);
    glGetBooleani_v(GL_BLEND, 2, &on);
    EXPECT_FALSE(on);
    GLint equation = 0;
    glGetIntegeri_v(GL_BLEND_EQUATION_RGB, 1, &equation);
    EXPECT_EQ(equation, GL_MAX);

    state.set_blend_state(BlendState{});  // no targets: blending off everywhere
    glGetBooleani_v(GL_BLEND, 0, &on);
    EXPECT_FALSE(on);
  }
  EXPECT_EQ(glGetError(), static_cast<GLenum>(GL_NO_ERROR));
}

TEST(GlRenderState, EnumerationValuesOutsideTheirRangeSendZero) {
  struct Case {
    std::uint32_t got, expected;
  };
  // The out-of-range inputs 42, 8, 3 and -1 must all give 0 rather than read past a table.
  // GL_POINTS is itself 0 in OpenGL, so the primitive case follows the same rule.
  const Case cases[] = {
      {gl_primitive_mode(ShaderProgramPrimitivType::LineStripAdjacency), GL_LINE_STRIP_ADJACENCY},
      {gl_primitive_mode(static_cast<ShaderProgramPrimitivType>(42)), GL_POINTS},
      {gl_compare_function(CompareFunction::NotEqual), GL_NOTEQUAL},
      {gl_compare_function(static_cast<CompareFunction>(8)), 0},
      {gl_stencil_operation(StencilOperation::DecrementWrap), GL_DECR_WRAP},
      {gl_face(FaceSelection::FrontAndBack), GL_FRONT_AND_BACK},
      {gl_face(static_cast<FaceSelection>(3)), 0},
      {gl_blend_factor(BlendFactor::OneMinusSrc1Alpha), GL_ONE_MINUS_SRC1_ALPHA},
      {gl_blend_factor(static_cast<BlendFactor>(-1)), 0},
      {gl_blend_equation(BlendEquation::ReverseSubtract), GL_FUNC_REVERSE_SUBTRACT},
  };
  for (const Case& c : cases) EXPECT_EQ(c.got, c.expected);
}

TEST(GlErrors, PendingErrorAndIncompleteFrameBufferGiveTwoMessages) {
  // Collects what is logged during this test, so the log can be compared with the text on standard
  // output.
  GlTest::ScopedRecorder recorder;
  auto incomplete = make_gl_frame_buffer();
  incomplete->bind(FrameBufferTarget::Draw);
  glBindBuffer(0x1234, 1);  // leaves GL_INVALID_ENUM
  glUseProgram(0xFFFFFF);   // would leave GL_INVALID_VALUE; only the first error is read
  // Clears everything left by the two calls above. Without this loop an older error would be
  // reported instead of the GL_INVALID_OPERATION provoked next.
  while (glGetError() != GL_NO_ERROR) {
  }
  glBindVertexArray(0xFFFFF);  // a name never made: GL_INVALID_OPERATION
  // Binds the frame buffer without attachments for drawing and reading, so the status check finds
  // it incomplete.
  glBindFramebuffer(GL_FRAMEBUFFER, incomplete->id());
  const std::string out = GlTest::captured_stdout([] { check_gl_errors(); });
  // Must come before the last check of this test, which expects the default frame buffer to be
  // bound.
  incomplete->unbind();

  const auto first = out.find("GL_INVALID_OPERATION");
  const auto second = out.find("GL_FRAMEBUFFER_INCOMPLETE_MISSING_ATTACHMENT");
  ASSERT_NE(first, std::string::npos) << out;
  ASSERT_NE(second, std::string::npos) << out;
  // The OpenGL error is reported before the frame buffer status.
  EXPECT_LT(first, second);
  EXPECT_EQ(GlTest::count_of(out, "file: "), 2u);
  // The message names the file that called check_gl_errors, which here is this test.
  EXPECT_NE(out.find("GlRenderStateTest.cpp ("), std::string::npos) << out;
  EXPECT_NE(out.find("`: GL_INVALID_OPERATION\n"), std::string::npos) << out;
  ASSERT_EQ(recorder.log->errors.size(), 2u);
  EXPECT_NE(recorder.log->errors[0].find(L"GL_INVALID_OPERATION"), std::wstring::npos);

  // Nothing pending, default frame buffer of the offscreen surface: no message at all.
  EXPECT_EQ(GlTest::captured_stdout([] { check_gl_errors(); }), "");
}

TEST(GlErrors, TextsOfErrorsAndStatuses) {
  struct Case {
    std::string got, expected;
  };
  // GL_STACK_OVERFLOW is a real OpenGL error without a text of its own, so it shares the fallback
  // with unknown values. A status of 0 is what glCheckFramebufferStatus returns when the call
  // itself fails.
  const Case cases[] = {
      {gl_error_text(GL_INVALID_ENUM), "GL_INVALID_ENUM"},
      {gl_error_text(GL_INVALID_FRAMEBUFFER_OPERATION), "GL_INVALID_FRAMEBUFFER_OPERATION"},
      {gl_error_text(GL_OUT_OF_MEMORY), "GL_OUT_OF_MEMORY"},
      {gl_error_text(GL_STACK_OVERFLOW), "undefined error"},
      {gl_framebuffer_status_text(GL_FRAMEBUFFER_INCOMPLETE_LAYER_TARGETS),
       "GL_FRAMEBUFFER_INCOMPLETE_LAYER_TARGETS"},
      {gl_framebuffer_status_text(GL_FRAMEBUFFER_UNDEFINED), "GL_FRAMEBUFFER_UNDEFINED"},
      {gl_framebuffer_status_text(0), "undefined error"},
  };
  for (const Case& c : cases) EXPECT_EQ(c.got, c.expected);
}
