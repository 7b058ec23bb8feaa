// Latency of the 3D view's picks against the triangle count: the picking pass into the
// RGBA32F id buffer, the read-back (one pixel, the 21 x 21 hover window, a whole-view
// rectangle) and the selection change with its undo step. Ceiling: one frame at 60 Hz, the
// time a pick may take before the view stutters. Needs OpenGL: run through
// cmake/run-headless.sh.
#include <benchmark/benchmark.h>

#include <QOpenGLContext>
#include <QOpenGLExtraFunctions>
#include <QOpenGLShaderProgram>

#include <cstdio>
#include <memory>
#include <vector>

#include "KestRendering/headless/HeadlessGl.h"
#include "QuorlitexCore/src/Session/ActiveSession.h"
#include "QuorlitexCore/src/Session/OptionsAccess.h"
#include "QuorlitexCore/src/Session/Session.h"
#include "QuorlitexGUI/src/Standalone/GUI/picking/Picking.h"
#include "QuorlitexGUI/src/Standalone/GUI/widget/FrameBufferObject.h"
#include "QuorlitexGUI/src/Standalone/GUI/widget/PickingBuffer.h"
#include "QuorlitexGUI/src/Standalone/GUI/widget/ShaderSource.h"
#include "QuorlitexGUI/src/Standalone/GUI/meshes/VertexArrayObject.h"
#include "QuorlitexGUI/src/Standalone/Tools/Undo.h"

using namespace quorlitex;

namespace {

constexpr int kWidth = 1280;
constexpr int kHeight = 800;
constexpr double kCeilingMs = 1000.0 / 60.0;

// Adds and overrides nothing, so an ActiveSession built with it runs on the base class's own
// behaviour for options.
class NoOptions final : public QuorlitexCore::OptionsAccess {};

// Quads covering the view in a grid; quad q is global surface q of one component.
struct PickScene {
  // Needs a current OpenGL context, since the function table comes from it and the mesh, render
  // targets and shaders are created in it.
  explicit PickScene(int triangles) {
    f = QOpenGLContext::currentContext()->extraFunctions();
    const int quads = std::max(1, triangles / 2);
    // The smallest square grid that holds all quads. For 10000 triangles there are 5000 quads and
    // side becomes 71 (70 * 70 = 4900 is too few, 71 * 71 = 5041 is enough), which leaves 41 cells
    // empty at the end of the last row.
    int side = 1;
    while (side * side < quads) ++side;
    using F3 = VertexArrayObject::Float3;
    std::vector<F3> positions;
    std::vector<std::int32_t> faces;
    positions.reserve(static_cast<std::size_t>(quads) * 6);
    for (int q = 0; q < quads; ++q) {
      // Corners are laid out directly in the -1 to 1 range of clip space, which is why RenderPass
      // can set identity matrices.
      const float x0 = -1.0f + 2.0f * static_cast<float>(q % side) / side;
      const float y0 = -1.0f + 2.0f * static_cast<float>(q / side) / side;
      const float s = 2.0f / side;
      positions.insert(positions.end(), {F3{x0, y0, 0}, F3{x0 + s, y0, 0}, F3{x0, y0 + s, 0},
                                         F3{x0 + s, y0, 0}, F3{x0 + s, y0 + s, 0},
                                         F3{x0, y0 + s, 0}});
      // The draw uses no index buffer, so each of the quad's six vertices carries its surface
      // number.
      faces.insert(faces.end(), 6, q);
    }
    vertices = static_cast<int>(positions.size());
    mesh.Initialize(f);
    mesh.AddVec3Attribute(0, positions, GL_STATIC_DRAW);
    mesh.AddIntAttribute(4, faces, GL_STATIC_DRAW);
    // Two colour textures, because the picks read back from both index 0 and index 1.
    fbo.AddColorTexture(GL_RGBA32F, GL_RGBA, GL_FLOAT);
    fbo.AddColorTexture(GL_RGBA32F, GL_RGBA, GL_FLOAT);
    fbo.SetDepthTexture(GL_DEPTH_COMPONENT32F, GL_DEPTH_COMPONENT, GL_FLOAT);
    fbo.Create();
    add_shader_resource(program, QOpenGLShader::Vertex, ":/Shader/pickingVertex.glsl");
    add_shader_resource(program, QOpenGLShader::Fragment, ":/Shader/pickingFragment.glsl");
    // Attribute locations take effect only at the next link, so they are bound before it; 0 and 4
    // must match the attributes given to the mesh above.
    program.bindAttributeLocation("in_Position", 0);
    program.bindAttributeLocation("in_Face", 4);
    program.link();

    auto s = QuorlitexCore::create_session();
    auto& model = s->m_model;
    model.m_parts.resize(1);
    model.m_parts[0].component_indices = {0};
    model.m_components.resize(1);
    model.m_components[0].part_index = 0;
    // Entry q of m_global_surfaces is surface q of component 0, so the number stored in the
    // vertices is also the index into this list.
    for (int q = 0; q < quads; ++q) {
      model.m_components[0].surface_ids.push_back(q);
      model.m_global_surfaces.emplace_back(0, q);
    }
    session = std::make_unique<QuorlitexCore::ActiveSession>(std::move(s),
                                                             std::make_unique<NoOptions>());
    undo = std::make_shared<UndoManager>([](bool, bool) {});
    picking = std::make_unique<Picking>(nullptr, undo, session.get());
    picking->SetMode(SelectionMode::Surface);
  }
  ~PickScene() { mesh.release(); }

  // The picking pass as the view runs it: clear, draw, finish.
  void RenderPass() {
    // The caller must keep the context current; the framebuffer stays bound afterwards.
    fbo.Bind();
    f->glViewport(0, 0, kWidth, kHeight);
    f->glClearColor(1, 1, 1, 1);
    f->glClear(GL_COLOR_BUFFER_BIT | GL_DEPTH_BUFFER_BIT);
    f->glEnable(GL_DEPTH_TEST);
    program.bind();
    program.setUniformValue("model", QMatrix4x4());
    program.setUniformValue("view", QMatrix4x4());
    program.setUniformValue("proj", QMatrix4x4());
    program.setUniformValue("globalBrepOffset", 0);
    program.setUniformValue("virtual_net_index", -1);
    program.setUniformValue("picking_index", 0);
    program.setUniformValue("stencilUse", 0);
    f->glBindVertexArray(mesh.GetName());
    f->glDrawArrays(GL_TRIANGLES, 0, vertices);
    f->glBindVertexArray(0);
    program.release();
    // Waits for the GPU, so that the drawing is charged to the pass and not to whichever read
    // comes next.
    f->glFinish();
  }
  // The click of the view after its pass: both texels, then the selection inside an undo step.
  int Click(int x, int y, bool additive, int stroke) {
    // View rows count from the top and OpenGL rows from the bottom: y = 400 in a view 800 high is
    // row 399.
    const int row = kHeight - 1 - y;
    const PickedIds ids = DecodePickedTexel(ReadPickingPixels(*f, 1, x, row, 1, 1).data());
    // The value is not needed here; the read is kept so that its cost counts.
    benchmark::DoNotOptimize(ReadPickingPixels(*f, 0, x, row, 1, 1));
    UndoOperation* step = picking->CreateUndoSelection();
    const int result = picking->Select(ids.face, ids.virtual_net, additive, stroke);
    picking->FinishUndoSelection(step);
    return result;
  }

  QOpenGLExtraFunctions* f = nullptr;
  VertexArrayObject mesh;
  int vertices = 0;
  FrameBufferObject fbo{kWidth, kHeight};
  QOpenGLShaderProgram program;
  // Picking gets a raw pointer to the session. Members are destroyed in reverse order, so
  // declaring picking last makes it go first.
  std::unique_ptr<QuorlitexCore::ActiveSession> session;
  std::shared_ptr<UndoManager> undo;
  std::unique_ptr<Picking> picking;
};

// A rate divides by the elapsed time and the inversion turns that over, giving time / (iterations
// * ceiling). For 100 iterations in 0.5 s: 100 * 0.01667 = 1.667, over 0.5 s is 3.33, inverted
// 0.3, which is 5 ms against 16.67 ms.
void report_ratio(benchmark::State& state) {
  state.counters["ceiling_ms"] = kCeilingMs;
  // Mean iteration time / ceiling: below 1 answers within a frame.
  state.counters["ratio_to_ceiling"] = benchmark::Counter(
      static_cast<double>(state.iterations()) * kCeilingMs * 1e-3,
      benchmark::Counter::kIsRate | benchmark::Counter::kInvert);
}

void BM_ClickPick(benchmark::State& state) {
  PickScene scene(static_cast<int>(state.range(0)));
  scene.RenderPass();  // warm: program, buffers
  int stroke = 0;
  int x = 0;
  for (auto _ : state) {
    scene.RenderPass();
    // 97 shares no factor with 1280, so x visits all 1280 columns before one repeats.
    x = (x + 97) % kWidth;  // a new part of the grid each time: the selection changes
    // The result of one click is passed to the next as its stroke.
    stroke = scene.Click(x, kHeight / 2, true, stroke);
  }
  // The destructor releases only the mesh explicitly, so the framebuffer is released here while
  // the context still exists.
  scene.fbo.Release();
  report_ratio(state);
}

void BM_HoverPick(benchmark::State& state) {
  PickScene scene(static_cast<int>(state.range(0)));
  scene.RenderPass();
  for (auto _ : state) {
    scene.RenderPass();
    // Radius 10 gives 10 + 1 + 10 = 21 pixels a side; at the centre of the view no edge cuts the
    // window.
    const auto w = ClampedWindow(kWidth / 2, kHeight / 2, 10, kWidth, kHeight);
    const HoverHit hit = NearestHit(ReadPickingPixels(*scene.f, 1, w[0], w[1], w[2], w[3]), w[0],
                                    w[1], w[2], w[3], kWidth / 2, kHeight / 2);
    benchmark::DoNotOptimize(ReadPickingPixels(*scene.f, 0, hit.x, hit.row, 1, 1));
  }
  scene.fbo.Release();
  report_ratio(state);
}

void BM_RectanglePick(benchmark::State& state) {
  PickScene scene(static_cast<int>(state.range(0)));
  scene.RenderPass();
  for (auto _ : state) {
    scene.RenderPass();
    // Reads 1280 * 800 = 1,024,000 texels.
    const auto ids = ReadPickingPixels(*scene.f, 1, 0, 0, kWidth, kHeight);
    UndoOperation* step = scene.picking->CreateUndoSelection();
    // Clearing inside the undo step makes each iteration rebuild the selection from empty, so the
    // work stays the same from round to round.
    scene.picking->ClearSelection();
    for (const auto& [face, net] : DistinctRectanglePicks(ids)) scene.picking->AddToSelection(face, net);
    scene.picking->FinishUndoSelection(step);
  }
  scene.fbo.Release();
  report_ratio(state);
}

// Wall time is used because waiting for the GPU may take little processor time; it also becomes
// the time base of the ratio counter.
BENCHMARK(BM_ClickPick)->Arg(10000)->Arg(100000)->Arg(1000000)->UseRealTime()->Unit(benchmark::kMillisecond);
BENCHMARK(BM_HoverPick)->Arg(10000)->Arg(1000000)->UseRealTime()->Unit(benchmark::kMillisecond);
BENCHMARK(BM_RectanglePick)->Arg(10000)->Arg(1000000)->UseRealTime()->Unit(benchmark::kMillisecond);

}  // namespace

int main(int argc, char** argv) {
  // Must come before the benchmarks run and outlive them, as each PickScene uses the current
  // context. Without one the program ends with code 2, while an unknown argument gives 1.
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
