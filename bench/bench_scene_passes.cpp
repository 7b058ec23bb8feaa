// Frame time of the scene passes against entity and triangle counts, and the hover query of a
// 21 x 21 square. Needs an OpenGL context: run through cmake/run-headless.sh.
#include <GL/glew.h>
#include <benchmark/benchmark.h>

#include <cstdio>
#include <memory>
#include <optional>

#include "KestRendering/headless/HeadlessGl.h"
#include "KestRendering/src/gl/GLResources.h"
#include "KestRendering/src/gl/RenderState.h"
#include "KestRendering/src/passes/SceneRenderer.h"
#include "KestRendering/src/picking/Picking.h"
#include "KestRendering/src/scene/SceneGraph.h"

using namespace KestRendering;

namespace {

// Draws a generated grid of meshes into an off-screen target and measures either the whole frame
// or the hover query that reads the picking attachment back. Each benchmark builds its own target,
// scene and shader manager, draws one untimed frame, then loops and reports its mean time against
// a ceiling. The GL context made in main has to exist before any of this, since the target creates
// its textures on construction. Target size and viewport share the two constants here, and the
// hover query is computed from them too.
constexpr int kWidth = 1280;
constexpr int kHeight = 800;
constexpr double kFrameCeilingMs = 1000.0 / 60.0;  // one frame at 60 Hz
constexpr double kHoverCeilingMs = 1.0;

// The attachment order matters: colour goes first and picking second, which is why the clear and
// the read-back below address attachment 1. The member initialisers already make GL calls, so a
// context must be current.
struct Target {
  std::shared_ptr<Texture> color = make_gl_texture_2d(kWidth, kHeight, TextureFormat::RGBA32F);
  std::shared_ptr<Texture> picking = make_gl_texture_2d(kWidth, kHeight, TextureFormat::RGBA32UI);
  std::shared_ptr<Texture> depth = make_gl_texture_2d(kWidth, kHeight, TextureFormat::Depth32F);
  std::unique_ptr<FrameBuffer> frame = make_gl_frame_buffer();
  Target() {
    frame->resize(kWidth, kHeight);
    frame->attach_color_texture(color);
    frame->attach_color_texture(picking);
    frame->set_depth_texture(depth);
    frame->check_complete();
  }
};

// A grid of `entities` pickable meshes holding `triangles` triangles in all, in a camera that
// sees the unit square.
void build_scene(SceneGraph& graph, int entities, int triangles) {
  // Integer division drops the remainder, and the lower bound of 1 means that more entities than
  // triangles gives more triangles than asked for. With 10000 triangles, 1000 entities get 10
  // each.
  const int per_entity = std::max(1, triangles / entities);
  // Ends as the smallest square grid that holds all entities: 100 gives 10, while 1000 gives 32
  // and leaves 24 of the 1024 cells empty.
  int side = 1;
  while (side * side < entities) ++side;
  for (int e = 0; e < entities; ++e) {
    EntityHandle h = graph.create_entity("mesh");
    RenderGeometry g;
    const float x0 = -1.0f + 2.0f * static_cast<float>(e % side) / side;
    // e / side is an integer division and yields the row. With side 32, entity 35 sits in column
    // 3, row 1, so its corner is (-0.8125, -0.9375).
    const float y0 = -1.0f + 2.0f * static_cast<float>(e / side) / side;
    // The triangles stand side by side across the cell, each as tall as the cell: with side 32 and
    // 10 triangles a step is 0.00625.
    const float step = 2.0f / side / static_cast<float>(per_entity);
    for (int t = 0; t < per_entity; ++t) {
      const float x = x0 + step * static_cast<float>(t);
      // Must be read before the insert below, as it is the index of this triangle's first vertex.
      // Triangles share no vertices.
      const auto base = static_cast<std::uint32_t>(g.positions.size());
      g.positions.insert(g.positions.end(), {{x, y0, 0, 1}, {x + step, y0, 0, 1}, {x, y0 + 2.0f / side, 0, 1}});
      g.normals.insert(g.normals.end(), 3, {0, 0, -1, 0});
      g.indices.insert(g.indices.end(), {base, base + 1, base + 2});
    }
    g.part_ends = {static_cast<std::uint64_t>(per_entity)};
    h.add_render_geometry(std::move(g));
    MeshRenderComponent<0> mesh;
    mesh.triangle_colors.assign(static_cast<std::size_t>(per_entity), {0.5f, 0.5f, 0.5f});
    h.add_mesh_render_component(std::move(mesh));
    Interactable i;
    i.enabled = true;
    // Both handlers do no work, so the hover time is that of the query itself.
    i.on_hover = [](std::optional<PickResult>, const MouseEventData&, const void*) { return false; };
    i.on_pick = [](std::optional<PickInfo>, bool, bool) { return false; };
    h.add_interactable(std::move(i));
  }
}

void draw_frame(Target& target, SceneGraph& graph, ShaderManager& shaders) {
  // The picking texture holds unsigned integers, hence the integer clear, with every bit set.
  target.frame->clear_color_uint(1, {0xFFFFFFFFu, 0xFFFFFFFFu, 0xFFFFFFFFu, 0xFFFFFFFFu});
  target.frame->clear_depth_float(1.0f);
  target.frame->bind(FrameBufferTarget::ReadDraw);
  RenderState state;
  state.set_viewport({0, 0, kWidth, kHeight});
  const CameraData camera{};
  draw_mesh_components<RenderPass::Main>(camera, graph, {0, 0, -5}, state, RenderVisibility::All,
                                         shaders);
  draw_line_components<RenderPass::Main>(camera, graph, state, shaders);
  draw_point_components<RenderPass::Main>(camera, graph, state, shaders);
  draw_circular_highlight_components(camera, graph, state, shaders);
  target.frame->unbind();
  // Waits until the GPU has finished; without it the loop would time little more than the issuing
  // of commands.
  glFinish();
}

// The counter is iterations times ceiling in seconds, divided by elapsed time and then inverted.
// 100 frames in 0.8 s are 8 ms each, or 0.48 of a 16.67 ms ceiling.
void report_ratio(benchmark::State& state, double ceiling_ms) {
  state.counters["ceiling_ms"] = ceiling_ms;
  // Mean iteration time / ceiling: below 1 is within the ceiling.
  state.counters["ratio_to_ceiling"] = benchmark::Counter(
      static_cast<double>(state.iterations()) * ceiling_ms * 1e-3,
      benchmark::Counter::kIsRate | benchmark::Counter::kInvert);
}

void BM_FramePerEntityCount(benchmark::State& state) {
  Target target;
  SceneGraph graph("bench");
  // The triangle total stays at 10000, so a change in time comes from the number of entities.
  build_scene(graph, static_cast<int>(state.range(0)), 10000);
  auto shaders = make_gl_shader_manager();
  draw_frame(target, graph, *shaders);  // warm: programs, vertex arrays, colour textures
  for (auto _ : state) draw_frame(target, graph, *shaders);
  report_ratio(state, kFrameCeilingMs);
}

void BM_FramePerTriangleCount(benchmark::State& state) {
  Target target;
  SceneGraph graph("bench");
  // One entity holds all triangles, which leaves out the cost per entity.
  build_scene(graph, 1, static_cast<int>(state.range(0)));
  auto shaders = make_gl_shader_manager();
  draw_frame(target, graph, *shaders);
  for (auto _ : state) draw_frame(target, graph, *shaders);
  report_ratio(state, kFrameCeilingMs);
}

void BM_Hover21x21(benchmark::State& state) {
  Target target;
  SceneGraph graph("bench");
  build_scene(graph, static_cast<int>(state.range(0)), 10000);
  auto shaders = make_gl_shader_manager();
  // Fills the picking attachment once; the loop only reads it back and draws nothing.
  draw_frame(target, graph, *shaders);
  // Starts at pixel (630, 390) and spans 21 pixels each way, so it is centred on (640, 400). The
  // position is scaled by size minus one, the extent by the full size.
  const NormalizedRect query{(kWidth / 2 - 10.0) / (kWidth - 1), (kHeight / 2 - 10.0) / (kHeight - 1),
                             21.0 / kWidth, 21.0 / kHeight};
  UIntImage image;
  for (auto _ : state) {
    target.frame->read_pixels(1, image, query);
    target.frame->unbind();
    const PickingImage picking{query, kWidth, kHeight, &image};
    benchmark::DoNotOptimize(update_mouse_hover({}, nullptr, {0}, query, picking, graph));
  }
  report_ratio(state, kHoverCeilingMs);
}

BENCHMARK(BM_FramePerEntityCount)->Arg(1)->Arg(100)->Arg(1000)->Arg(10000)->UseRealTime()->Unit(benchmark::kMillisecond);
BENCHMARK(BM_FramePerTriangleCount)->Arg(10000)->Arg(100000)->Arg(1000000)->UseRealTime()->Unit(benchmark::kMillisecond);
BENCHMARK(BM_Hover21x21)->Arg(1)->Arg(10000)->Unit(benchmark::kMicrosecond);

}  // namespace

int main(int argc, char** argv) {
  // Comes first and lives until main returns, so each benchmark frees its GL objects while the
  // context still exists. Exit code 2 means no context, 1 an unknown argument.
  QuorlitexTesting::HeadlessGl gl(argc, argv);
  if (!gl.error().empty()) {
    std::fprintf(stderr, "%s\n", gl.error().c_str());
    return 2;
  }
  benchmark::Initialize(&argc, argv);
  if (benchmark::ReportUnrecognizedArguments(argc, argv)) return 1;
  benchmark::RunSpecifiedBenchmarks();
  benchmark::Shutdown();
  return 0;
}
