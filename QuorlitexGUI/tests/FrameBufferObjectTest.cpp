/*
 * Checks FrameBufferObject and Texture by asking the GL driver what state they left behind. The
 * fixture owns a context per test, and a failed context stops the test before its body runs. The
 * tests build buffers with different attachments, share one depth texture between two buffers, and
 * follow a texture unit through bind and unbind.
 */
#include <gtest/gtest.h>

#include "QuorlitexGUI/src/Standalone/GUI/widget/FrameBufferObject.h"
#include "QuorlitexGUI/tests/GlContext.h"

namespace quorlitex {
namespace {

class FrameBufferTest : public ::testing::Test {
 protected:
  void SetUp() override { ASSERT_TRUE(gl.ok); }

  GLenum status(FrameBufferObject& fbo) {
    fbo.Bind();
    const GLenum s = f->glCheckFramebufferStatus(GL_FRAMEBUFFER);
    fbo.Release();
    return s;
  }
  // Reads the size of mip level 0 from the driver and leaves no 2D texture bound on the active
  // unit.
  std::pair<int, int> size_of(Texture& t) {
    GLint w = 0, h = 0;
    f->glBindTexture(GL_TEXTURE_2D, t.GetId());
    f->glGetTexLevelParameteriv(GL_TEXTURE_2D, 0, GL_TEXTURE_WIDTH, &w);
    f->glGetTexLevelParameteriv(GL_TEXTURE_2D, 0, GL_TEXTURE_HEIGHT, &h);
    f->glBindTexture(GL_TEXTURE_2D, 0);
    return {w, h};
  }

  testing::GlContext gl;
  // Must stay declared after gl, because members are initialised in declaration order and this one
  // calls into gl.
  QOpenGLExtraFunctions* f = gl.functions();
};

TEST_F(FrameBufferTest, ColourAndDepthLayoutsAreComplete) {
  struct Case {
    const char* name;
    int colours;
    bool depth;
    GLint first_draw_buffer;
  } cases[] = {{"depth only", 0, true, GL_NONE},
               {"one colour", 1, true, GL_COLOR_ATTACHMENT0},
               {"two colours", 2, true, GL_COLOR_ATTACHMENT0},
               {"colour without depth", 1, false, GL_COLOR_ATTACHMENT0}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    FrameBufferObject fbo(64, 32);
    for (int i = 0; i < c.colours; ++i) fbo.AddColorTexture(GL_RGBA32F, GL_RGBA, GL_FLOAT);
    if (c.depth) fbo.SetDepthTexture(GL_DEPTH_COMPONENT32F, GL_DEPTH_COMPONENT, GL_FLOAT);
    fbo.Create();
    EXPECT_EQ(status(fbo), GLenum(GL_FRAMEBUFFER_COMPLETE));
    fbo.Bind();
    // Starts at -1 so that a query which writes nothing cannot pass for GL_NONE, which is 0.
    GLint draw = -1;
    f->glGetIntegerv(GL_DRAW_BUFFER0, &draw);
    fbo.Release();
    EXPECT_EQ(draw, c.first_draw_buffer);
    EXPECT_EQ(f->glGetError(), GLenum(GL_NO_ERROR));
    // The count is the first index past the end: with two colours, 0 and 1 exist and 2 must throw.
    EXPECT_THROW(fbo.GetColorTexture(static_cast<unsigned>(c.colours)), std::out_of_range);
  }
}

TEST_F(FrameBufferTest, SharedDepthTextureOutlivesTheFirstBufferAndFollowsResizes) {
  // Made outside the inner block so that it survives first, which ends with the block.
  auto second = std::make_unique<FrameBufferObject>(16, 16);
  GLuint depth = 0;
  {
    FrameBufferObject first(16, 16);
    first.AddColorTexture(GL_RGBA32F, GL_RGBA, GL_FLOAT);
    first.SetDepthTexture(GL_DEPTH_COMPONENT32F, GL_DEPTH_COMPONENT, GL_FLOAT);
    first.Create();
    depth = first.GetDepthTexture()->GetId();
    second->AddColorTexture(GL_RGBA32F, GL_RGBA, GL_FLOAT);
    second->AddColorTexture(GL_RGBA32F, GL_RGBA, GL_FLOAT);
    second->ShareDepthTexture(first.GetSharedDepthTexture());
    second->Create();
    first.Resize(40, 30);
    second->Resize(40, 30);
  }
  EXPECT_TRUE(f->glIsTexture(depth));
  EXPECT_EQ(size_of(*second->GetDepthTexture()), std::make_pair(40, 30));
  EXPECT_EQ(size_of(second->GetColorTexture(1)), std::make_pair(40, 30));
  EXPECT_EQ(status(*second), GLenum(GL_FRAMEBUFFER_COMPLETE));
  second.reset();
  // The second buffer was the last owner, so the texture goes with it.
  EXPECT_FALSE(f->glIsTexture(depth));
}

TEST_F(FrameBufferTest, UnbindActivatesTheUnitOfTheLastBind) {
  Texture texture(4, 4, GL_RGBA32F, GL_RGBA, GL_FLOAT);
  texture.BindToUnit(3);
  // Moves the active unit away from 3, so Unbind has to switch back by itself for the checks below
  // to hold.
  f->glActiveTexture(GL_TEXTURE0);
  texture.Unbind();
  GLint active = 0, bound = -1;
  f->glGetIntegerv(GL_ACTIVE_TEXTURE, &active);
  f->glGetIntegerv(GL_TEXTURE_BINDING_2D, &bound);
  EXPECT_EQ(active, GL_TEXTURE3);
  EXPECT_EQ(bound, 0);
  f->glActiveTexture(GL_TEXTURE0);
}

}  // namespace
}  // namespace quorlitex
