#include <gtest/gtest.h>

#include <QOpenGLShaderProgram>

#include <cstdint>
#include <vector>

#include "QuorlitexGUI/src/Standalone/GUI/widget/FrameBufferObject.h"
#include "QuorlitexGUI/src/Standalone/GUI/widget/PickingBuffer.h"
#include "QuorlitexGUI/src/Standalone/GUI/widget/ShaderSource.h"
#include "QuorlitexGUI/src/Standalone/GUI/meshes/VertexArrayObject.h"
#include "QuorlitexGUI/tests/GlContext.h"

namespace quorlitex {
namespace {

// The view's picking program writes ids as int bits into RGBA32F; small ids are denormal
// floats and -1 is a NaN pattern, so every one must come back bit for bit.
TEST(PickingBufferTest, IdsSurviveTheFloatTexturesOfThePickingPass) {
  testing::GlContext gl;
  ASSERT_TRUE(gl.ok);
  auto* f = gl.functions();
  QOpenGLShaderProgram program;
  ASSERT_TRUE(add_shader_resource(program, QOpenGLShader::Vertex, ":/Shader/pickingVertex.glsl"));
  ASSERT_TRUE(
      add_shader_resource(program, QOpenGLShader::Fragment, ":/Shader/pickingFragment.glsl"));
  program.bindAttributeLocation("in_Position", 0);
  program.bindAttributeLocation("in_Face", 4);
  ASSERT_TRUE(program.link()) << program.log().toStdString();

  const std::vector<int> ids = {0, 1, 1 << 20, 1 << 23, -1, 12345678, 2};
  const int n = static_cast<int>(ids.size());
  const int width = 8 * n, height = 8;
  FrameBufferObject fbo(width, height);
  fbo.AddColorTexture(GL_RGBA32F, GL_RGBA, GL_FLOAT);
  fbo.AddColorTexture(GL_RGBA32F, GL_RGBA, GL_FLOAT);
  fbo.SetDepthTexture(GL_DEPTH_COMPONENT32F, GL_DEPTH_COMPONENT, GL_FLOAT);
  fbo.Create();
  fbo.Bind();
  f->glViewport(0, 0, width, height);
  f->glClearColor(1, 1, 1, 1);
  f->glClear(GL_COLOR_BUFFER_BIT | GL_DEPTH_BUFFER_BIT);
  ASSERT_TRUE(program.bind());
  program.setUniformValue("model", QMatrix4x4());
  program.setUniformValue("view", QMatrix4x4());
  program.setUniformValue("proj", QMatrix4x4());
  program.setUniformValue("globalBrepOffset", 0);
  program.setUniformValue("stencilUse", 0);
  for (int i = 0; i < n; ++i) {
    // Column i of the view.
    using F3 = VertexArrayObject::Float3;
    const float x0 = -1.0f + 2.0f * i / n, x1 = -1.0f + 2.0f * (i + 1) / n;
    VertexArrayObject quad;
    quad.Initialize(f);
    quad.AddVec3Attribute(0, {F3{x0, -1, 0}, F3{x1, -1, 0}, F3{x0, 1, 0}, F3{x1, 1, 0}},
                          GL_STATIC_DRAW);
    quad.AddIntAttribute(4, std::vector<std::int32_t>(4, ids[i]), GL_STATIC_DRAW);
    program.setUniformValue("virtual_net_index", ids[i]);
    program.setUniformValue("picking_index", ids[n - 1 - i]);
    f->glBindVertexArray(quad.GetName());
    f->glDrawArrays(GL_TRIANGLE_STRIP, 0, 4);
    f->glBindVertexArray(0);
  }
  program.release();
  f->glFinish();
  const std::vector<float> texels = ReadPickingPixels(*f, 1, 0, 4, width, 1);
  const std::vector<float> positions = ReadPickingPixels(*f, 0, 4, 4, 1, 1);
  fbo.Release();
  ASSERT_EQ(texels.size(), static_cast<std::size_t>(width * 4));
  for (int i = 0; i < n; ++i) {
    const PickedIds p = DecodePickedTexel(&texels[static_cast<std::size_t>((8 * i + 4) * 4)]);
    EXPECT_EQ(p.face, ids[i]);
    EXPECT_EQ(p.virtual_net, ids[i]);
    EXPECT_EQ(p.picking_index, ids[n - 1 - i]);
    EXPECT_EQ(p.path, -1);  // 1.0 in the model's pass
  }
  EXPECT_EQ(positions[3], 1.0f);  // front-facing
  EXPECT_EQ(f->glGetError(), GLenum(GL_NO_ERROR));
}

TEST(PickingBufferTest, ClearValueAndBitsDecode) {
  EXPECT_EQ(DecodePickedId(1.0f), -1);
  for (int id : {0, 1, -1, 1 << 20, 1 << 23, 1065353215, 1065353217})
    EXPECT_EQ(DecodePickedId(EncodePickedId(id)), id);
}

// A window of texels (face ids; 1.0 none) as the read-back gives it, rows from the bottom.
std::vector<float> window(const std::vector<std::vector<int>>& rows_bottom_up) {
  std::vector<float> texels;
  for (const auto& row : rows_bottom_up)
    for (int id : row) texels.insert(texels.end(), {id == -1 ? 1.0f : EncodePickedId(id), 1, 1, 1});
  return texels;
}

TEST(PickingBufferTest, HoverTakesTheNearestHitAndCollectsEveryFace) {
  // 5 x 3 window at (10, 20); cursor at (12, 21), the centre, which is empty.
  const auto texels = window({{-1, 4, -1, -1, 9},   // row 20
                              {7, -1, -1, -1, 5},   // row 21
                              {-1, -1, 3, -1, -1}}); // row 22
  const HoverHit hit = NearestHit(texels, 10, 20, 5, 3, 12, 21);
  EXPECT_EQ(hit.faces, (std::set<int>{3, 4, 5, 7, 9}));
  // Distance 1: face 3 at (12, 22); nothing else is as near.
  EXPECT_EQ(hit.face, 3);
  EXPECT_EQ(hit.x, 12);
  EXPECT_EQ(hit.row, 22);
  // Ties go to the first in reading order (lowest row first, then left to right).
  const HoverHit tie = NearestHit(window({{-1, 4, -1}, {6, -1, 8}, {-1, 2, -1}}), 0, 0, 3, 3, 1, 1);
  EXPECT_EQ(tie.face, 4);
  const HoverHit miss = NearestHit(window({{-1, -1}}), 0, 0, 2, 1, 0, 0);
  EXPECT_EQ(miss.face, -1);
  EXPECT_TRUE(miss.faces.empty());
  EXPECT_EQ(miss.x, -1);
}

TEST(PickingBufferTest, WindowsAreClampedAtTheViewEdges) {
  struct Case {
    int x, row;
    std::array<int, 4> window;
  };
  const Case cases[] = {{50, 50, {40, 40, 21, 21}},
                        {0, 0, {0, 0, 11, 11}},
                        {3, 95, {0, 85, 14, 15}},
                        {199, 50, {189, 40, 11, 21}}};
  for (const auto& c : cases) EXPECT_EQ(ClampedWindow(c.x, c.row, 10, 200, 100), c.window);
}

TEST(PickingBufferTest, RectangleAddsEachIdOnce) {
  auto texel = [](int f, int v, int p) {
    auto e = [](int id) { return id == -1 ? 1.0f : EncodePickedId(id); };
    return std::vector<float>{e(f), e(v), 1.0f, e(p)};
  };
  std::vector<float> ids;
  for (const auto& t : {texel(5, -1, -1), texel(5, -1, -1), texel(-1, -1, -1), texel(6, 2, -1),
                        texel(7, 2, -1), texel(-1, 3, -1), texel(-1, -1, 9), texel(8, -1, 9)})
    ids.insert(ids.end(), t.begin(), t.end());
  // (7, 2) is skipped for its net seen before, though face 7 is new (and recorded); the path
  // pixel adds (-1, -1); (8, 9) repeats its path.
  const std::vector<std::pair<int, int>> expected = {{5, -1}, {6, 2}, {-1, 3}, {-1, -1}};
  EXPECT_EQ(DistinctRectanglePicks(ids), expected);
}

}  // namespace
}  // namespace quorlitex
