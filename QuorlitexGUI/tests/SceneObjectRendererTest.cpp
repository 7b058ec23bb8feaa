#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstring>

#include "QuorlitexGUI/src/Standalone/GUI/widget/SceneObjectRenderer.h"
#include "QuorlitexGUI/tests/GlContext.h"
#include "QuorlitexGUI/tests/GuiHarness.h"
#include "QuorlitexGUI/tests/SceneFixtures.h"

namespace quorlitex {
namespace {

using testing::HarnessBase;

TEST(PackNormalTest, TenBitComponentsAndUnitW) {
  struct Case {
    float x, y, z;
    std::uint32_t packed;
  } cases[] = {
      {1, 0, 0, 511u | (1u << 30)},
      {-1, 0, 0, 513u | (1u << 30)},  // -511 in ten bits
      {0, 1, 0, (511u << 10) | (1u << 30)},
      {0, 0, -1, (513u << 20) | (1u << 30)},
      {0.5f, -0.5f, 0.0f, 255u | (769u << 10) | (1u << 30)},  // 255.5 and -255.5 truncated
      {0, 0, 0, 1u << 30},
  };
  for (const Case& c : cases) EXPECT_EQ(PackNormal(c.x, c.y, c.z), c.packed) << c.x << c.y << c.z;
}

TEST(ColorVertexDataTest, BytesTruncatedAndMaterialsCopied) {
  const auto data = BuildColorVertexData({Rgb{1.0f, 0.5f, 0.0f}, Rgb{0.72f, 1.2f, -0.1f}},
                                         {127, 0});
  ASSERT_EQ(data.vertices.size(), 2u);
  EXPECT_EQ(data.vertices[0].r, 255);
  EXPECT_EQ(data.vertices[0].g, 127);
  EXPECT_EQ(data.vertices[0].b, 0);
  EXPECT_EQ(data.vertices[0].material, 127);
  EXPECT_EQ(data.vertices[1].r, 183);
  EXPECT_EQ(data.vertices[1].g, 306 & 0xFF);  // no clamping: low 8 bits
  EXPECT_EQ(data.vertices[1].b, 0xE7);        // -25 as a byte
  EXPECT_EQ(data.vertices[1].material, 0);
  ASSERT_EQ(data.layouts.size(), 2u);
  EXPECT_EQ(data.layouts[1].stride, 4);
  EXPECT_EQ(data.layouts[1].offset, 3);
  EXPECT_TRUE(data.formats[0].normalized);
  EXPECT_FALSE(data.formats[1].floating);
  for (const char* text : {"Ray Tracing", "None", "Brep Sense"})
    EXPECT_NE(ColorModeFromText(text), 1) << text;
  EXPECT_EQ(ColorModeFromText("Neighbor"), 18);
  EXPECT_EQ(ColorModeFromText("neighbor"), 1);
}

class SceneRendererTest : public ::testing::Test {
 protected:
  void SetUp() override {
    ASSERT_TRUE(gl.ok);
    active = testing::make_cubes_and_cylinder();
    SceneObjectRenderer::Hooks hooks;
    hooks.session = active.get();
    hooks.color_mode = [this] { return colorMode; };
    hooks.highlight_enabled = [this] { return highlight; };
    hooks.selection = [this] { return std::make_pair(mode, &items); };
    hooks.update_view = [this] { ++views; };
    renderer.SetHooks(hooks);
    renderer.InitializeFunctions();
  }

  KestGeometry::KestMesh& mesh() { return active->write()->m_model; }
  std::vector<std::uint8_t> colors(int object) {
    return renderer.ReadBuffer(renderer.ColorBuffers()[std::size_t(object)]);
  }
  unsigned vertices(int object) {
    return renderer.TriangleArrays()[std::size_t(renderer.Objects()[std::size_t(object)].mesh_slot)]
        .GetVertexCount();
  }
  std::vector<std::uint8_t> rgba(int object, std::size_t vertex) {
    const auto c = colors(object);
    return {c.begin() + std::ptrdiff_t(4 * vertex), c.begin() + std::ptrdiff_t(4 * vertex + 4)};
  }
  void select(int m, std::set<int> ids) {
    mode = m;
    items = std::move(ids);
    renderer.UpdateHighlight();
  }

  HarnessBase h;
  testing::GlContext gl;
  std::unique_ptr<QuorlitexCore::ActiveSession> active;
  SceneObjectRenderer renderer;
  int colorMode = 1;
  bool highlight = true;
  int mode = 2;
  std::set<int> items;
  int views = 0;
};

TEST_F(SceneRendererTest, TwoCubesAndACylinderGiveTwoSlotsWithColoursPerVertex) {
  renderer.BuildBuffers();
  ASSERT_TRUE(renderer.IsReady());
  EXPECT_FALSE(renderer.UsesFaceIds());
  EXPECT_EQ(renderer.TriangleArrays().size(), 2u);
  EXPECT_EQ(renderer.EdgeArrays().size(), 2u);
  ASSERT_EQ(renderer.Objects().size(), 3u);
  EXPECT_EQ(views, 1);  // the colour assignment ends with the view update
  // 6 quads; 16 mantle quads and two 16-gon caps.
  EXPECT_EQ(renderer.TriangleArrays()[0].GetVertexCount(), 36u);
  EXPECT_EQ(renderer.TriangleArrays()[1].GetVertexCount(), 3u * (32 + 2 * 14));
  const std::vector<std::uint8_t> cube{255, 105, 105, 127}, cylinder{200, 200, 200, 0};
  for (int c = 0; c < 3; ++c) {
    EXPECT_EQ(renderer.Objects()[std::size_t(c)].mesh_slot, c < 2 ? 0 : 1);
    EXPECT_EQ(colors(c).size(), 4u * vertices(c)) << c;
    EXPECT_EQ(rgba(c, 0), c < 2 ? cube : cylinder) << c;
    EXPECT_EQ(rgba(c, vertices(c) - 1), c < 2 ? cube : cylinder) << c;
  }
  EXPECT_EQ(renderer.Objects()[1].brep_offset, 6);
  EXPECT_EQ(renderer.Objects()[2].brep_offset, 12);
  EXPECT_EQ(renderer.Objects()[1].ModelMatrix()(0, 3), 2.0);
}

TEST_F(SceneRendererTest, FullCylinderEdgesHoldItsTwoSilhouettes) {
  renderer.BuildBuffers();
  // Cube: 12 edges between surfaces, once per direction.
  EXPECT_EQ(renderer.EdgeArrays()[0].GetVertexCount(), 2u * 24);
  // Cylinder: 32 rim edges once per direction and two silhouettes once each.
  EXPECT_EQ(renderer.EdgeArrays()[1].GetVertexCount(), 2u * (64 + 2));
  const auto bytes = renderer.ReadBuffer(renderer.EdgeArrays()[1].GetBuffers().at(0).name);
  std::vector<float> p(bytes.size() / 4);
  std::memcpy(p.data(), bytes.data(), bytes.size());
  std::vector<double> xs;
  for (std::size_t i = 0; i + 5 < p.size(); i += 6) {
    if (p[i + 2] == p[i + 5]) continue;  // rim edge
    EXPECT_FLOAT_EQ(p[i], p[i + 3]);
    EXPECT_FLOAT_EQ(p[i + 1], p[i + 4]);
    xs.push_back(p[i]);
  }
  ASSERT_EQ(xs.size(), 2u);
  std::sort(xs.begin(), xs.end());
  EXPECT_NEAR(xs[0], -0.5, 1e-12);
  EXPECT_NEAR(xs[1], 0.5, 1e-12);
}

}  // namespace
}  // namespace quorlitex
