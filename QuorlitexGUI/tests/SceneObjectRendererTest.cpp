#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstring>
#include <functional>
#include <set>

#include "QuorlitexGUI/src/Standalone/GUI/widget/SceneMeshWalks.h"
#include "QuorlitexGUI/src/Standalone/GUI/widget/SceneObjectRenderer.h"
#include "QuorlitexGUI/tests/GlContext.h"
#include "QuorlitexGUI/tests/GuiHarness.h"
#include "QuorlitexGUI/tests/SceneFixtures.h"
#include "KestGeometry/tests/support/StripCappedCylinder.h"
#include "electrics/src/Domains/Domain.h"
#include "foundation/math/Color.h"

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
  const auto data =
      BuildColorVertexData({Rgb{1.0f, 0.5f, 0.0f}, Rgb{0.72f, 1.2f, -0.1f}}, {127, 0});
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

// The cube slot (36 vertices) is filled again after the larger cylinder slot: each upload holds
// its own records and face ids only, and a rebuild uploads the same bytes.
TEST_F(SceneRendererTest, RebuildsUploadTheSameRecordsPerSlot) {
  auto snapshot = [&] {
    std::vector<std::vector<std::uint8_t>> all;
    // Attribute 0 names the records' buffer, attribute 4 the face ids'.
    for (const auto& vao : renderer.TriangleArrays())
      for (const int attribute : {0, 4})
        all.push_back(renderer.ReadBuffer(vao.GetBuffers().at(attribute).name));
    return all;
  };
  renderer.BuildBuffers();
  const auto first = snapshot();
  ASSERT_EQ(first.size(), 4u);  // records and face ids of two slots
  EXPECT_EQ(first[0].size(), 16u * 36);
  EXPECT_EQ(first[1].size(), 4u * 36);
  EXPECT_EQ(first[2].size(), 16u * 3 * (32 + 2 * 14));
  renderer.Rebuild();
  EXPECT_EQ(snapshot(), first);
  EXPECT_EQ(colors(0).size(), 4u * 36);
}

// A rebuild writes over the buffers a slot already has when its records keep their size, with
// the new records; a slot whose size changed gets storage of the new size, and one left without
// triangles keeps no buffer.
TEST_F(SceneRendererTest, RebuildsWriteOverKeptBuffersOnlyWhileTheSizeStays) {
  const auto names = [&](std::size_t slot) {
    const auto& buffers = renderer.TriangleArrays()[slot].GetBuffers();
    return std::make_pair(buffers.at(0).name, buffers.at(4).name);
  };
  const auto records = [&](std::size_t slot) {
    return renderer.ReadBuffer(renderer.TriangleArrays()[slot].GetBuffers().at(0).name);
  };
  const auto first_z = [&](std::size_t slot) {
    float z = 0;
    std::memcpy(&z, records(slot).data() + 8, 4);
    return z;
  };
  renderer.BuildBuffers();
  const auto cube = names(0);
  const auto cylinder = names(1);
  const float z = first_z(1);
  for (auto& v : mesh().m_parts[1].mesh.m_vertices) v.position.z += 2;
  renderer.Rebuild();
  EXPECT_EQ(names(0), cube);
  EXPECT_EQ(names(1), cylinder);
  EXPECT_FLOAT_EQ(first_z(1), z + 2);

  KestGeometry::DequeMesh& box = mesh().m_parts[0].mesh;
  box.m_deleted_faces.insert(0);  // one quad fewer
  renderer.Rebuild();
  EXPECT_EQ(renderer.TriangleArrays()[0].GetVertexCount(), 30u);
  EXPECT_EQ(records(0).size(), 16u * 30);
  EXPECT_EQ(renderer.ReadBuffer(names(0).second).size(), 4u * 30);
  EXPECT_EQ(names(1), cylinder);

  for (std::size_t f = 0; f < box.m_faces.size(); ++f) box.m_deleted_faces.insert(int(f));
  renderer.Rebuild();
  EXPECT_EQ(renderer.TriangleArrays()[0].GetVertexCount(), 0u);
  EXPECT_FALSE(renderer.TriangleArrays()[0].HasBuffers());
  EXPECT_EQ(renderer.TriangleArrays()[1].GetVertexCount(), 3u * (32 + 2 * 14));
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

// The edge ends are gathered for all slots at once and uploaded slot by slot: each slot's buffer
// holds its own part's edges only (the cube's lie at z 0 or 1), and a rebuild uploads the same
// bytes.
TEST_F(SceneRendererTest, EdgeSlotsHoldTheirOwnEdgesAndRebuildTheSame) {
  const auto snapshot = [&] {
    std::vector<std::vector<std::uint8_t>> all;
    for (const auto& vao : renderer.EdgeArrays())
      all.push_back(renderer.ReadBuffer(vao.GetBuffers().at(0).name));
    return all;
  };
  renderer.BuildBuffers();
  const auto first = snapshot();
  ASSERT_EQ(first.size(), 2u);
  EXPECT_EQ(first[0].size(), 12u * 2 * 24);
  EXPECT_EQ(first[1].size(), 12u * 2 * (64 + 2));
  std::vector<float> cube(first[0].size() / 4);
  std::memcpy(cube.data(), first[0].data(), first[0].size());
  for (std::size_t i = 2; i < cube.size(); i += 3)
    EXPECT_TRUE(cube[i] == 0.0f || cube[i] == 1.0f) << i;
  renderer.Rebuild();
  EXPECT_EQ(snapshot(), first);
}

using Bytes = std::vector<std::uint8_t>;

TEST_F(SceneRendererTest, ColourModesByMaterialSurfaceAndPart) {
  struct Case {
    const char* what;
    int mode;
    std::function<void(KestGeometry::KestMesh&)> edit;
    Bytes cube, cylinder;  // first vertex of component 0 and of component 2
  } cases[] = {
      {"default", 1, nullptr, {255, 105, 105, 127}, {200, 200, 200, 0}},
      {"invalid part",
       1,
       [](auto& m) { m.m_invalid_parts.insert(1); },
       {255, 105, 105, 127},
       {255, 0, 0, 0}},
      {"insulating part",
       1,
       [](auto& m) { m.m_parts[0].tag = 100; },
       {105, 105, 255, 127},
       {200, 200, 200, 0}},
      {"surface overrides part",
       1,
       [](auto& m) { m.m_parts[0].mesh.m_surfaces[0].attribute = 0; },
       {200, 200, 200, 0},
       {200, 200, 200, 0}},
      {"no colours: the component's", 2, nullptr, {0, 0, 0, 127}, {0, 0, 0, 0}},
      {"surface type", 3, nullptr, {153, 0, 0, 127}, {153, 0, 0, 0}},
      {"material", 4, nullptr, {255, 105, 105, 127}, {255, 255, 105, 0}},
      {"material CTI 100",
       4,
       [](auto& m) { m.m_parts[0].tag = 100; },
       {183, 183, 183, 127},
       {255, 255, 105, 0}},
      {"surface material without fallback",
       12,
       nullptr,
       {255, 105, 105, 127},
       {255, 105, 105, 127}},
      {"part material", 13, nullptr, {255, 105, 105, 127}, {255, 255, 105, 0}},
      {"neighbour", 18, nullptr, {105, 105, 255, 127}, {105, 105, 255, 0}},
      {"none", 0, nullptr, {102, 102, 102, 127}, {102, 102, 102, 0}},
      {"ray tracing", 20, nullptr, {102, 102, 102, 127}, {102, 102, 102, 0}},
  };
  for (const Case& c : cases) {
    active = testing::make_cubes_and_cylinder();
    renderer.GetHooks().session = active.get();
    if (c.edit) c.edit(mesh());
    colorMode = c.mode;
    renderer.Rebuild();
    EXPECT_EQ(rgba(0, 0), c.cube) << c.what;
    EXPECT_EQ(rgba(2, 0), c.cylinder) << c.what;
    EXPECT_EQ(colors(1).size(), 4u * 36) << c.what;
  }
}

TEST_F(SceneRendererTest, IndexColourModesCountFacesAndTriangles) {
  renderer.BuildBuffers();
  auto expect_index = [&](int object, std::size_t vertex, int index) {
    const KestUtil::Color c = KestUtil::Color::from_index(index, 0.3f, 0.8f);
    const Bytes expected{std::uint8_t(int(c.r * 255)), std::uint8_t(int(c.g * 255)),
                         std::uint8_t(int(c.b * 255))};
    const Bytes got = rgba(object, vertex);
    EXPECT_EQ(Bytes(got.begin(), got.begin() + 3), expected) << object << " " << vertex;
  };
  colorMode = 5;  // running face counter: six faces per cube
  renderer.AssignColors();
  expect_index(0, 6, 1);
  expect_index(1, 0, 6);
  colorMode = 19;  // running triangle counter
  renderer.AssignColors();
  expect_index(0, 3, 1);
  expect_index(1, 0, 12);
  colorMode = 8;  // global surface id
  renderer.AssignColors();
  expect_index(1, 6, 7);
  colorMode = 15;  // part index
  renderer.AssignColors();
  expect_index(2, 0, 1);
}

// A part of tens of thousands of faces is coloured in chunks side by side: every vertex gets
// its own face's colour, the running face and triangle counters go on across the chunks and
// into the second component, and each colour buffer covers exactly the slot's vertices.
TEST_F(SceneRendererTest, LargePartColouredInChunksAsFaceByFace) {
  auto session = QuorlitexCore::create_session();
  testing::add_scene_part(session->m_model, KestGeometryTest::make_session_cylinder(80000), "strips",
                          -1, {testing::translation(0, 0, 0), testing::translation(5, 0, 0)});
  testing::finish_scene_mesh(session->m_model, {});
  active = std::make_unique<QuorlitexCore::ActiveSession>(std::move(session), nullptr);
  renderer.GetHooks().session = active.get();
  renderer.Rebuild();
  ASSERT_TRUE(renderer.IsReady());
  const std::vector<int>& counts = renderer.FaceTriangleCounts()[0];
  ASSERT_GT(counts.size(), 2u * 8192);
  const int faces = static_cast<int>(counts.size());
  auto index_bytes = [](int index) {
    const KestUtil::Color c = KestUtil::Color::from_index(index, 0.3f, 0.8f);
    return Bytes{std::uint8_t(int(c.r * 255)), std::uint8_t(int(c.g * 255)),
                 std::uint8_t(int(c.b * 255)), 127};
  };
  struct Case {
    const char* what;
    int mode;
    // The expected record of object o, face f, triangle t of the face; `first` is the
    // object's running triangle count before the face.
    std::function<Bytes(int o, int f, int first, int t)> expected;
  } cases[] = {
      {"default", 1, [](int, int, int, int) { return Bytes{255, 105, 105, 127}; }},
      {"face counter", 5,
       [&](int o, int f, int, int) { return index_bytes(o * faces + f); }},
      {"triangle counter", 19,
       [&](int o, int, int first, int t) {
         return index_bytes(o * static_cast<int>(renderer.TriangleArrays()[0].GetVertexCount() / 3) +
                            first + t);
       }},
  };
  for (const Case& c : cases) {
    colorMode = c.mode;
    renderer.AssignColors();
    for (int o = 0; o < 2; ++o) {
      const Bytes all = colors(o);
      ASSERT_EQ(all.size(), 4u * vertices(o)) << c.what;
      std::size_t vertex = 0;
      int first = 0, wrong = 0;
      for (int f = 0; f < faces; ++f) {
        for (int t = 0; t < counts[std::size_t(f)]; ++t) {
          const Bytes want = c.expected(o, f, first, t);
          for (int k = 0; k < 3; ++k, ++vertex) {
            if (!std::equal(want.begin(), want.end(), all.begin() + std::ptrdiff_t(4 * vertex)) &&
                wrong++ == 0)
              ADD_FAILURE() << c.what << ": object " << o << ", face " << f << ", triangle " << t;
          }
        }
        first += counts[std::size_t(f)];
      }
      EXPECT_EQ(wrong, 0) << c.what << ", object " << o;
      EXPECT_EQ(4 * vertex, all.size()) << c.what;
    }
  }
  // A reload (the buffers released by the reset before it) keeps the objects' colour buffers
  // and writes the same records over them; a colouring in another mode writes over them again.
  const std::vector<GLuint> names = renderer.ColorBuffers();
  const Bytes before = colors(1);
  renderer.ReleaseBuffers();
  EXPECT_FALSE(renderer.IsReady());
  EXPECT_TRUE(renderer.ColorBuffers().empty());
  renderer.BuildBuffers();
  EXPECT_EQ(renderer.ColorBuffers(), names);
  EXPECT_EQ(colors(1), before);
  colorMode = 1;
  renderer.AssignColors();
  const Bytes plain = colors(0);
  ASSERT_EQ(plain.size(), 4u * vertices(0));
  EXPECT_EQ(std::count(plain.begin(), plain.end(), std::uint8_t{105}), std::ptrdiff_t(2 * vertices(0)));
  // Releasing the context's buffers lets the colour buffers go too: the next build makes new
  // ones.
  renderer.ReleaseGL();
  EXPECT_TRUE(renderer.ColorBuffers().empty());
  renderer.BuildBuffers();
  EXPECT_EQ(renderer.ColorBuffers().size(), names.size());
  EXPECT_EQ(colors(0), plain);
}

// A face whose triangulation fails when the colours are assigned keeps its drawn triangles in
// the face colour, so the colour buffer still covers every vertex.
TEST_F(SceneRendererTest, NormalModeWithAFailingFaceCoversEveryVertex) {
  renderer.BuildBuffers();
  auto& part = mesh().m_parts[0].mesh;
  KestGeometry::DequeVertex* origin = part.m_faces[0].first->origin;
  const KestMath::Vec3d normal = part.m_faces[0].normal;
  part.m_faces[0].first->origin = nullptr;
  colorMode = 7;
  renderer.AssignColors();
  part.m_faces[0].first->origin = origin;
  for (int c = 0; c < 2; ++c) {
    ASSERT_EQ(colors(c).size(), 4u * 36) << c;
    auto byte = [](double v) { return std::uint8_t(int(float((v + 1) / 2) * 255.0f)); };
    const Bytes expected{byte(normal.x), byte(normal.y), byte(normal.z), 127};
    for (std::size_t v = 0; v < 6; ++v) EXPECT_EQ(rgba(c, v), expected) << v;
  }
  EXPECT_EQ(renderer.FaceTriangleCounts()[0][0], 2);
}

TEST_F(SceneRendererTest, ColoursForSelectionOnlyInTheirModeOrAllElsewhere) {
  renderer.BuildBuffers();
  // The part's CTI changes; the panel reports component 0 only.
  struct Case {
    int current, requested;
    Bytes object0, object1;
  } cases[] = {
      {2, 1, {0, 0, 0, 127}, {0, 0, 0, 127}},              // another default mode: nothing
      {1, 1, {105, 105, 255, 127}, {255, 105, 105, 127}},  // only the listed object
      {4, 1, {183, 183, 183, 127}, {183, 183, 183, 127}},  // an analysis mode: everything
  };
  for (const Case& c : cases) {
    // Coloured before the edit (an analysis mode shows the default-mode colours first).
    mesh().m_parts[0].tag = -1;
    colorMode = c.current == 4 ? 2 : c.current;
    renderer.AssignColors();
    mesh().m_parts[0].tag = 100;
    colorMode = c.current;
    const int before = views;
    renderer.AssignColorsForSelection(c.requested, {0});
    EXPECT_EQ(rgba(0, 0), c.object0) << c.current;
    EXPECT_EQ(rgba(1, 0), c.object1) << c.current;
    EXPECT_EQ(views - before, c.current == 2 ? 0 : 1) << c.current;
  }
  const int before = views;
  renderer.AssignColorsForSelection(1, {});
  EXPECT_EQ(views, before);
}

TEST_F(SceneRendererTest, PickBuffersBySurfaceWholeObjectAndUnchangedStates) {
  renderer.BuildBuffers();
  // Local surface 1 of component 0, and ids that name nothing.
  renderer.UpdatePickBuffers({}, {{1, 1}, {999, 2}, {-5, 2}}, active->read().m_model);
  Bytes expected(36, 0);
  std::fill(expected.begin() + 6, expected.begin() + 12, 1);
  EXPECT_EQ(renderer.ReadBuffer(renderer.PickBuffers()[0]), expected);
  EXPECT_TRUE(renderer.HasPickBuffer()[0]);
  EXPECT_FALSE(renderer.HasPickBuffer()[1]);
  EXPECT_EQ(renderer.Objects()[0].pick_state, 1);
  EXPECT_EQ(renderer.Objects()[1].pick_state, 0);

  const HighlightMap whole{{0, 1}, {1, 1}};
  renderer.UpdatePickBuffers(whole, {{1, 3}}, active->read().m_model);  // the object code wins
  EXPECT_EQ(renderer.ReadBuffer(renderer.PickBuffers()[0]), Bytes(36, 1));
  EXPECT_EQ(renderer.ReadBuffer(renderer.PickBuffers()[1]), Bytes(36, 1));
  const int skipped = renderer.SkippedPickUploads();
  renderer.UpdatePickBuffers(whole, {}, active->read().m_model);
  EXPECT_EQ(renderer.SkippedPickUploads() - skipped, 3);  // nothing uploaded

  renderer.UpdatePickBuffers({}, {}, active->read().m_model);
  EXPECT_FALSE(renderer.HasPickBuffer()[0]);
  EXPECT_TRUE(renderer.ReadBuffer(renderer.PickBuffers()[0]).empty());
}

TEST_F(SceneRendererTest, HighlightRecordsBySelectionMode) {
  renderer.BuildBuffers();
  struct Record {
    int object;
    bool whole;
    std::size_t triangles, edges;
  };
  std::vector<unsigned> side_indices;
  for (unsigned i = 6; i < 12; ++i) side_indices.push_back(i);
  struct Case {
    const char* what;
    int mode;
    std::set<int> items;
    std::vector<Record> records;
  } cases[] = {
      {"part placed twice", 2, {0}, {{0, true, 0, 0}, {1, true, 0, 0}}},
      {"component", 3, {2}, {{2, true, 0, 0}}},
      // One side: its two triangles and its four edges from either side.
      {"surface of component 0", 4, {1}, {{0, false, 6, 16}}},
      {"same surface on component 1", 4, {7}, {{1, false, 6, 16}}},
      {"every surface one by one", 4, {0, 1, 2, 3, 4, 5}, {{0, true, 0, 0}}},
      // The mantle: 32 triangles, 32 rim edges from either side and both silhouettes.
      {"cylinder mantle", 4, {14}, {{2, false, 96, 2 * 66}}},
      {"surface naming nothing", 4, {999}, {}},
      {"net mode without nets", 5, {0}, {}},
  };
  for (const Case& c : cases) {
    select(c.mode, c.items);
    const auto& records = renderer.Highlights();
    ASSERT_EQ(records.size(), c.records.size()) << c.what;
    for (std::size_t i = 0; i < records.size(); ++i) {
      EXPECT_EQ(records[i].object, c.records[i].object) << c.what;
      EXPECT_EQ(records[i].entire_object, c.records[i].whole) << c.what;
      EXPECT_EQ(records[i].triangle_indices.size(), c.records[i].triangles) << c.what;
      EXPECT_EQ(records[i].edge_indices.size(), c.records[i].edges) << c.what;
      EXPECT_TRUE(records[i].faces.empty() && records[i].edges.empty()) << c.what;
    }
  }
  select(4, {1});
  EXPECT_EQ(renderer.Highlights()[0].triangle_indices,
            std::vector<std::uint32_t>(side_indices.begin(), side_indices.end()));
  highlight = false;
  select(2, {0});
  EXPECT_FALSE(renderer.HasHighlight());
  EXPECT_TRUE(renderer.Highlights().empty());
}

TEST_F(SceneRendererTest, NoHighlightOrColoursWhileNotBuilt) {
  select(2, {0});  // before any build: the records would read slots that do not exist
  EXPECT_FALSE(renderer.HasHighlight());
  EXPECT_TRUE(renderer.Highlights().empty());
  renderer.AssignColors();
  EXPECT_EQ(views, 0);
  renderer.ReleaseBuffers();
  renderer.BuildBuffers();
  select(2, {0});
  EXPECT_TRUE(renderer.HasHighlight());
  renderer.ReleaseBuffers();
  renderer.ReleaseBuffers();
  EXPECT_FALSE(renderer.IsReady());
  EXPECT_FALSE(renderer.HasHighlight());
  EXPECT_TRUE(renderer.ColorBuffers().empty());
  select(2, {0});
  EXPECT_FALSE(renderer.HasHighlight());
}

TEST_F(SceneRendererTest, MeshWithoutComponentsStaysEmpty) {
  active = std::make_unique<QuorlitexCore::ActiveSession>(QuorlitexCore::create_session(), nullptr);
  renderer.GetHooks().session = active.get();
  renderer.BuildBuffers();
  EXPECT_FALSE(renderer.IsReady());
  EXPECT_TRUE(renderer.Objects().empty());
}

// A component that names no part and that no part lists gets no slot: it is skipped by every
// pass instead of being read through an index that names nothing.
TEST_F(SceneRendererTest, ComponentWithoutAPartIsSkipped) {
  {
    KestGeometry::KestMesh& m = mesh();
    KestGeometry::KestComponent& stray = m.m_components.emplace_back();
    stray.part_index = 99;
    stray.surface_ids = {int(m.m_global_surfaces.size())};
    m.m_global_surfaces.emplace_back(3, 0);
  }
  renderer.BuildBuffers();
  ASSERT_TRUE(renderer.IsReady());
  EXPECT_EQ(renderer.Objects()[3].mesh_slot, -1);
  EXPECT_TRUE(colors(3).empty());
  renderer.UpdatePickBuffers({{3, 1}}, {{15, 1}}, active->read().m_model);
  EXPECT_FALSE(renderer.HasPickBuffer()[3]);
  select(4, {15});
  EXPECT_EQ(renderer.Highlights().size(), 1u);
  colorMode = 7;
  renderer.AssignColors();
  EXPECT_EQ(colors(0).size(), 4u * 36);
}

TEST_F(SceneRendererTest, DisplayByMeshStateAndTheComputationalCheckBox) {
  struct Case {
    int state;
    bool check;
    bool face_ids;
    std::size_t slots;
  } cases[] = {{2, false, false, 2}, {2, true, false, 2}, {3, false, false, 2}, {3, true, true, 3}};
  for (const Case& c : cases) {
    mesh().set_current_state(c.state);
    renderer.GetHooks().computational_check = [&] { return c.check; };
    renderer.Rebuild();
    EXPECT_EQ(renderer.UsesFaceIds(), c.face_ids) << c.state << c.check;
    EXPECT_EQ(renderer.TriangleArrays().size(), c.slots) << c.state << c.check;
  }
}

// One unit cube as combined-mesh faces of a part whose mesh was never set up.
TEST_F(SceneRendererTest, ComputationalDisplayUsesFaceIdsAndIdentityPlacements) {
  auto session = QuorlitexCore::create_session();
  KestGeometry::KestMesh& m = session->m_model;
  KestGeometry::KestPart& part = m.m_parts.emplace_back();
  part.id = 0;
  part.tag = 0;
  part.component_indices = {0};
  KestGeometry::KestComponent& component = m.m_components.emplace_back();
  component.part_index = 0;
  component.transformation = testing::translation(5, 0, 0);
  const int first = KestGeometryTest::append_compact_body(
      KestGeometryTest::make_cube(1.0, KestGeometryTest::FaceStyle::Polygons), m, 0, 0);
  for (int f = first; f < int(m.m_faces.size()); ++f) {
    m.m_faces[std::size_t(f)].attribute = 0;
    component.related_ids.insert(f);
  }
  active = std::make_unique<QuorlitexCore::ActiveSession>(std::move(session), nullptr);
  renderer.GetHooks().session = active.get();
  renderer.BuildBuffers();
  ASSERT_TRUE(renderer.IsReady());
  EXPECT_TRUE(renderer.UsesFaceIds());
  EXPECT_EQ(renderer.Objects()[0].brep_offset, 0);
  EXPECT_EQ(renderer.Objects()[0].ModelMatrix(), KestMath::Matrix4x4());
  EXPECT_EQ(renderer.TriangleArrays()[0].GetVertexCount(), 36u);
  EXPECT_EQ(renderer.EdgeArrays()[0].GetVertexCount(), 2u * 24);
  EXPECT_EQ(rgba(0, 0), (Bytes{200, 200, 200, 0}));
  renderer.UpdatePickBuffersByFace({}, {{first + 2, 1}, {12345, 1}}, active->read().m_model);
  Bytes expected(36, 0);
  std::fill(expected.begin() + 12, expected.begin() + 18, 1);
  EXPECT_EQ(renderer.ReadBuffer(renderer.PickBuffers()[0]), expected);
  select(4, {2});
  ASSERT_EQ(renderer.Highlights().size(), 1u);
  EXPECT_EQ(renderer.Highlights()[0].triangle_indices.size(), 6u);
  EXPECT_EQ(renderer.Highlights()[0].edge_indices.size(), 16u);
}

// A flat square pyramid: base on a plane, four nearly horizontal sides; side 3 on its own
// plane when `plane_side`, the others on one free-form surface.
KestGeometryTest::TestSolid flat_pyramid(bool plane_side) {
  using KestGeometry::Vec3;
  KestGeometryTest::TestSolid body;
  body.points = {Vec3(0, 0, 0), Vec3(1, 0, 0), Vec3(1, 1, 0), Vec3(0, 1, 0), Vec3(0.5, 0.5, 0.01)};
  body.surfaces.push_back(KestGeometryTest::plane_through(Vec3(0, 0, 0), Vec3(0, 0, -1)));
  KestGeometry::AnalyticalSurfaceData free;
  free.type = KestGeometry::Freeform;
  body.surfaces.push_back(free);
  body.surfaces.push_back(KestGeometryTest::plane_through(
      Vec3(0, 1, 0), KestGeometryTest::newell_normal(body.points, {3, 0, 4})));
  KestGeometryTest::number_surfaces(body);
  body.faces = {{{0, 3, 2, 1}, 0},
                {{0, 1, 4}, 1},
                {{1, 2, 4}, 1},
                {{2, 3, 4}, 1},
                {{3, 0, 4}, plane_side ? 2 : 1}};
  return body;
}

// A named change made to a part mesh before a comparison.
struct MeshChange {
  const char* what;
  std::function<void(KestGeometry::DequeMesh&)> change;
};

// The 32-bit words of float records, for comparisons that tell -0 from +0.
template <class Record>
std::vector<std::uint32_t> record_bits(const std::vector<Record>& v) {
  static_assert(sizeof(Record) % sizeof(std::uint32_t) == 0);
  std::vector<std::uint32_t> out(v.size() * (sizeof(Record) / sizeof(std::uint32_t)));
  if (!v.empty()) std::memcpy(out.data(), v.data(), out.size() * sizeof(std::uint32_t));
  return out;
}

// Parts for the chunked walks: polygon and triangle faces, and a strip-capped cylinder with
// thousands of faces.
void add_chunk_test_parts(KestGeometry::KestMesh& mesh) {
  using KestGeometryTest::FaceStyle;
  const auto at = testing::translation(0, 0, 0);
  testing::add_scene_part(mesh, KestGeometryTest::make_cube(1.0, FaceStyle::Polygons), "cube", -1, {at});
  testing::add_scene_part(mesh, KestGeometryTest::make_cylinder(0.5, 1.0, 16, FaceStyle::Polygons),
                          "cylinder", -1, {at});
  testing::add_scene_part(mesh, KestGeometryTest::make_cylinder(0.3, 2.0, 24, FaceStyle::Triangles),
                          "triangles", -1, {at});
  testing::add_scene_part(mesh, KestGeometryTest::make_session_cylinder(1200), "strips", -1, {at});
}

// The flat-table test of part feature edges answers as the plain one for every half-edge of
// the cube and the cylinder, also for deleted, twinless, unlinked half-edges and faces whose
// surface is another one or none.
TEST(PartFeatureEdgesTest, AnswersAsThePlainTestForEveryHalfedge) {
  using KestGeometry::DequeMesh;
  const MeshChange cases[] = {
      {"as built", [](DequeMesh&) {}},
      {"deleted half-edges", [](DequeMesh& m) {
         m.m_deleted_halfedges.insert(0);
         m.m_deleted_halfedges.insert(int(m.m_halfedges.size()) - 1);
       }},
      {"a twin removed", [](DequeMesh& m) { m.m_halfedges[3].twin = nullptr; }},
      {"an unlinked end", [](DequeMesh& m) { m.m_halfedges[5].next = nullptr; }},
      {"a face on no surface", [](DequeMesh& m) { m.m_faces[0].surface = 1000; }},
      {"a face on the first surface", [](DequeMesh& m) { m.m_faces[m.m_faces.size() - 1].surface = 0; }},
  };
  for (const MeshChange& c : cases) {
    auto active = testing::make_cubes_and_cylinder();
    for (KestGeometry::KestPart& part : active->write()->m_model.m_parts) {
      DequeMesh& mesh = part.mesh;
      c.change(mesh);
      const std::set<int> keep = scene::SilhouetteKeepSet(mesh);
      const scene::PartFeatureEdges feature(mesh);
      int drawn = 0;
      for (const KestGeometry::DequeHalfedge& h : mesh.m_halfedges) {
        const bool plain = scene::IsPartFeatureEdge(mesh, h, keep);
        EXPECT_EQ(feature(h), plain) << c.what << ", half-edge " << h.id;
        drawn += plain;
      }
      EXPECT_GT(drawn, 0) << c.what;
    }
  }
}

// The edge ends gathered in chunks side by side equal those of one plain pass over the
// half-edges, for every chunk count: parts with several cylinders (polygon and triangle
// faces, a strip-capped one with thousands of faces), also with deleted half-edges and a
// cylinder face whose axis edge leaves its surface.
TEST(PartFeatureEdgesTest, ChunkedEdgeEndsEqualTheSinglePass) {
  using KestGeometry::DequeMesh;
  const MeshChange cases[] = {
      {"as built", [](DequeMesh&) {}},
      {"deleted half-edges", [](DequeMesh& m) {
         m.m_deleted_halfedges.insert(1);
         m.m_deleted_halfedges.insert(int(m.m_halfedges.size()) / 2);
       }},
      {"a face moved to the first surface", [](DequeMesh& m) { m.m_faces[m.m_faces.size() - 1].surface = 0; }},
  };
  for (const MeshChange& c : cases) {
    auto session = QuorlitexCore::create_session();
    KestGeometry::KestMesh& mesh = session->m_model;
    add_chunk_test_parts(mesh);
    for (std::size_t p = 0; p < mesh.m_parts.size(); ++p) {
      DequeMesh& part = mesh.m_parts[p].mesh;
      c.change(part);
      const std::set<int> keep = scene::SilhouetteKeepSet(part);
      std::vector<VertexArrayObject::Float3> plain;
      for (const KestGeometry::DequeHalfedge& h : part.m_halfedges) {
        if (!scene::IsPartFeatureEdge(part, h, keep)) continue;
        for (const auto* v : {h.origin, h.target_vertex()})
          plain.push_back({float(v->position.x), float(v->position.y), float(v->position.z)});
      }
      ASSERT_FALSE(plain.empty()) << c.what << ", part " << p;
      for (std::size_t chunks : {1, 2, 3, 7, 64}) {
        const std::string where = std::string(c.what) + ", part " + std::to_string(p) +
                                  ", chunks " + std::to_string(chunks);
        // Surfaces walked whole by one chunk, and every surface's face set cut into ranges.
        for (const std::size_t split_faces : {std::size_t{0}, std::size_t{1}, std::size_t{40}})
          EXPECT_EQ(scene::SilhouetteKeepList(part, chunks, split_faces),
                    std::vector<int>(keep.begin(), keep.end()))
              << where << ", split above " << split_faces;
        std::vector<VertexArrayObject::Float3> chunked{{9, 9, 9}};  // appended after
        scene::AppendPartEdgeEnds(part, chunks, chunked);
        ASSERT_EQ(chunked.size(), plain.size() + 1) << where;
        chunked.erase(chunked.begin());
        EXPECT_EQ(record_bits(chunked), record_bits(plain)) << where;
      }
    }
  }
}

// The triangle records built in chunks of faces side by side equal those of one pass, for
// every chunk count, shading and smoothness: polygon faces (quads, n-gon caps), triangle faces
// and a strip-capped cylinder with thousands of faces, also with deleted faces and a cylinder
// face on no surface. The records are appended after what the lists held.
TEST(PartTrianglesTest, ChunkedRecordsEqualTheSinglePass) {
  using KestGeometry::DequeMesh;
  const MeshChange cases[] = {
      {"as built", [](DequeMesh&) {}},
      {"deleted faces", [](DequeMesh& m) {
         m.m_deleted_faces.insert(0);
         m.m_deleted_faces.insert(int(m.m_faces.size()) / 2);
         m.m_deleted_faces.insert(int(m.m_faces.size()) - 1);
       }},
      {"a face on no surface", [](DequeMesh& m) { m.m_faces[m.m_faces.size() / 3].surface = 1000; }},
  };
  const PositionNormalVertex before{-0.0f, 1.0f, 2.0f, 7u};
  for (const MeshChange& c : cases) {
    auto session = QuorlitexCore::create_session();
    KestGeometry::KestMesh& mesh = session->m_model;
    add_chunk_test_parts(mesh);
    for (std::size_t p = 0; p < mesh.m_parts.size(); ++p) {
      DequeMesh& part = mesh.m_parts[p].mesh;
      c.change(part);
      for (const int shading : {0, 1}) {
        for (const bool smooth : {true, false}) {
          std::vector<PositionNormalVertex> plain{before};
          std::vector<std::int32_t> plain_ids{-5};
          std::vector<int> plain_counts{9, 9};
          AppendPartTriangles(part, shading, smooth, 1, plain, plain_ids, plain_counts);
          ASSERT_GT(plain.size(), 1u) << c.what << ", part " << p;
          ASSERT_EQ(plain_counts.size(), part.m_faces.size());
          for (std::size_t chunks : {2, 3, 7, 64}) {
            const std::string where = std::string(c.what) + ", part " + std::to_string(p) +
                                      ", shading " + std::to_string(shading) + (smooth ? ", smooth" : "") +
                                      ", chunks " + std::to_string(chunks);
            std::vector<PositionNormalVertex> chunked{before};
            std::vector<std::int32_t> ids{-5};
            std::vector<int> counts{9, 9};
            AppendPartTriangles(part, shading, smooth, chunks, chunked, ids, counts);
            EXPECT_EQ(record_bits(chunked), record_bits(plain)) << where;
            EXPECT_EQ(ids, plain_ids) << where;
            EXPECT_EQ(counts, plain_counts) << where;
          }
        }
      }
    }
  }
}

TEST(VertexNormalTest, PlaneNeighbourSameSurfaceSumAndOpenBoundary) {
  using KestMath::Vec3d;
  struct Case {
    const char* what;
    bool plane_side, twins;
    int shading;
    std::function<Vec3d(const KestGeometry::DequeMesh&)> expected;
  } cases[] = {
      {"a nearly parallel plane around the vertex gives its normal", true, true, 1,
       [](const auto& m) { return m.m_faces[4].normal; }},
      {"the sum over the faces of the same surface", false, true, 1,
       [](const auto& m) {
         Vec3d sum;
         for (int f = 1; f < 5; ++f) sum = sum + m.m_faces[std::size_t(f)].normal;
         return sum.normalized();
       }},
      {"an open boundary gives the face's own normal", false, false, 1,
       [](const auto& m) { return m.m_faces[1].normal; }},
      {"flat shading gives the face's own normal", true, true, 0,
       [](const auto& m) { return m.m_faces[1].normal; }},
  };
  for (const Case& c : cases) {
    KestGeometry::DequeMesh mesh;
    KestGeometryTest::BuildOptions options;
    options.twins = c.twins;
    KestGeometryTest::build_deque_mesh(flat_pyramid(c.plane_side), mesh, options);
    const Vec3d n = ComputeVertexNormal(mesh, mesh.m_vertices[4], mesh.m_faces[1], c.shading);
    const Vec3d e = c.expected(mesh);
    EXPECT_EQ(n.x, e.x) << c.what;
    EXPECT_EQ(n.y, e.y) << c.what;
    EXPECT_EQ(n.z, e.z) << c.what;
  }
}

// The packed normal of vertex v of slot 1 (the cylinder) and its position.
struct SlotVertex {
  KestMath::Vec3d position;
  std::uint32_t normal;
};

TEST_F(SceneRendererTest, VertexNormalsByShadingAndPartValidity) {
  using KestMath::Vec3d;
  auto read_slot = [&](std::size_t v) {
    const auto bytes = renderer.ReadBuffer(renderer.TriangleArrays()[1].GetBuffers().at(0).name);
    float p[3];
    std::uint32_t n;
    std::memcpy(p, bytes.data() + 16 * v, 12);
    std::memcpy(&n, bytes.data() + 16 * v + 12, 4);
    return SlotVertex{Vec3d(p[0], p[1], p[2]), n};
  };
  auto pack = [](const Vec3d& n) { return PackNormal(float(n.x), float(n.y), float(n.z)); };
  const std::size_t mantle = 3 * 2 * 14;  // after the two caps
  struct Case {
    const char* what;
    int shading;
    bool invalid;
  } cases[] = {{"flat: the triangle's normal", 0, false},
               {"phong: the cylinder's radial direction", 1, false},
               {"phong on an invalid part: the face's normal", 1, true}};
  for (const Case& c : cases) {
    h.opts->editedValues().Shading = c.shading;
    h.opts->apply();
    mesh().m_invalid_parts.clear();
    if (c.invalid) mesh().m_invalid_parts.insert(1);
    renderer.Rebuild();
    const SlotVertex a = read_slot(mantle), b = read_slot(mantle + 1), d = read_slot(mantle + 2);
    const Vec3d flat = Vec3d::cross(b.position - a.position, d.position - a.position).normalized();
    const Vec3d radial = Vec3d(a.position.x, a.position.y, 0).normalized();
    const Vec3d face = active->read().m_model.m_parts[1].mesh.m_faces[2].normal;
    const Vec3d expected = c.shading == 0 ? flat : c.invalid ? face : radial;
    EXPECT_EQ(a.normal, pack(expected)) << c.what;
    if (c.shading == 0) EXPECT_EQ(d.normal, pack(flat)) << c.what;
  }
}

// A part large enough to be walked in chunks side by side (thousands of faces and half-edges):
// its triangle records, face ids and edge ends are written straight into the slot's buffers and
// equal one plain pass, for both shadings. A rebuild writes over the same buffers, moved
// vertices come out moved, and a part that shrank gets storage of its new size.
TEST_F(SceneRendererTest, LargePartBuffersHoldThePlainPassesRecords) {
  testing::add_scene_part(mesh(), KestGeometryTest::make_session_cylinder(60000), "strips", -1,
                          {testing::translation(0, 0, 0)});
  const std::size_t slot = mesh().m_parts.size() - 1;
  ASSERT_GE(mesh().m_parts[slot].mesh.m_faces.size(), 2u * 8192);
  ASSERT_GE(mesh().m_parts[slot].mesh.m_halfedges.size(), 4u * 16384);
  const auto bytes_of = [](const auto& v) {
    std::vector<std::uint8_t> out(v.size() * sizeof(v[0]));
    if (!v.empty()) std::memcpy(out.data(), v.data(), out.size());
    return out;
  };
  struct Buffers {
    std::vector<std::uint8_t> records, ids, ends;
    bool operator==(const Buffers&) const = default;
  };
  const auto plain = [&](int shading) {
    const KestGeometry::DequeMesh& part = mesh().m_parts[slot].mesh;
    const bool smooth = !mesh().IsPartInvalid(int(slot)) && !mesh().IsSheetPart(int(slot));
    std::vector<PositionNormalVertex> records;
    std::vector<std::int32_t> ids;
    std::vector<int> counts;
    AppendPartTriangles(part, shading, smooth, 1, records, ids, counts);
    std::vector<VertexArrayObject::Float3> ends;
    scene::AppendPartEdgeEnds(part, 1, ends);
    return Buffers{bytes_of(records), bytes_of(ids), bytes_of(ends)};
  };
  const auto uploaded = [&] {
    const auto& triangles = renderer.TriangleArrays()[slot].GetBuffers();
    return Buffers{renderer.ReadBuffer(triangles.at(0).name), renderer.ReadBuffer(triangles.at(4).name),
                   renderer.ReadBuffer(renderer.EdgeArrays()[slot].GetBuffers().at(0).name)};
  };
  const auto names = [&] {
    return std::make_pair(renderer.TriangleArrays()[slot].GetBuffers().at(0).name,
                          renderer.EdgeArrays()[slot].GetBuffers().at(0).name);
  };
  for (const int shading : {0, 1}) {
    h.opts->editedValues().Shading = shading;
    h.opts->apply();
    renderer.Rebuild();
    ASSERT_TRUE(renderer.IsReady());
    const Buffers expected = plain(shading);
    ASSERT_FALSE(expected.ends.empty());
    EXPECT_TRUE(uploaded() == expected) << "shading " << shading;
    EXPECT_EQ(renderer.TriangleArrays()[slot].GetVertexCount(), expected.records.size() / 16);
    EXPECT_EQ(renderer.EdgeArrays()[slot].GetVertexCount(), expected.ends.size() / 12);
  }
  const auto kept = names();
  for (auto& v : mesh().m_parts[slot].mesh.m_vertices) v.position.z += 3;
  renderer.Rebuild();
  EXPECT_EQ(names(), kept);
  EXPECT_TRUE(uploaded() == plain(1)) << "moved";

  KestGeometry::DequeMesh& part = mesh().m_parts[slot].mesh;
  for (std::size_t f = 0; f < part.m_faces.size(); f += 2) part.m_deleted_faces.insert(int(f));
  for (std::size_t e = 0; e < part.m_halfedges.size(); e += 3) part.m_deleted_halfedges.insert(int(e));
  renderer.Rebuild();
  const Buffers fewer = plain(1);
  EXPECT_TRUE(uploaded() == fewer) << "fewer faces and half-edges";
  EXPECT_EQ(renderer.TriangleArrays()[slot].GetVertexCount(), fewer.records.size() / 16);
  EXPECT_EQ(renderer.EdgeArrays()[slot].GetVertexCount(), fewer.ends.size() / 12);
}

// Net 0 holds the cylinder's surfaces, net 1 the second side of cube 0.
TEST_F(SceneRendererTest, NetCodesByPageAndColourMode) {
  {
    auto session = active->write();
    session->reset_domains();
    auto& nets = session->current_domain().electric_nets().nets();
    nets.emplace_back(KestElectrics::ConductiveElementList{});
    nets.emplace_back(KestElectrics::ConductiveElementList{});
    for (int b : {12, 13, 14}) nets[0].add_global_brep(b);
    nets[1].add_global_brep(1);
  }
  renderer.BuildBuffers();
  Bytes side(36, 0);
  std::fill(side.begin() + 6, side.begin() + 12, 12);  // a source net, not selected
  struct Case {
    const char* what;
    int page, color_mode;
    Bytes cube0;
    bool cylinder_selected;
  } cases[] = {
      {"nets page", 1, 1, side, true},
      {"analysis mode colours show no source", 1, 4, {}, true},
      {"debug page: no net list", 4, 1, {}, false},
  };
  for (const Case& c : cases) {
    const QuorlitexCore::Session& session = active->read();
    renderer.UpdateSelectionHighlightForPage(5, {0}, {1}, {}, session, c.page, c.color_mode);
    EXPECT_EQ(renderer.ReadBuffer(renderer.PickBuffers()[0]), c.cube0) << c.what;
    const Bytes cylinder = renderer.ReadBuffer(renderer.PickBuffers()[2]);
    EXPECT_EQ(cylinder, c.cylinder_selected ? Bytes(180, 1) : Bytes{}) << c.what;
  }
  EXPECT_EQ(SceneObjectRenderer::PageNets(active->read(), 4), nullptr);
  ASSERT_NE(SceneObjectRenderer::PageNets(active->read(), 0), nullptr);
  EXPECT_EQ(SceneObjectRenderer::PageNets(active->read(), 0)->size(), 2u);
}

}  // namespace
}  // namespace quorlitex
