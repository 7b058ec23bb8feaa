// The scene object buffers of the 3D view: BuildBuffers and AssignColors against the triangle
// and component counts, the highlight of a net over thousands of surfaces, and the frame time of
// the 3D view at render quality 0, 1 and 2 with and without a transparent part.
//
// Ceilings: the buffer builds against memcpy of the bytes they upload (16-byte vertices, the
// face ids and the 4-byte colours; copied in the same run), the colour pass against memcpy of
// its colour bytes, the highlight and a frame against one frame at 60 Hz (the frame includes the
// read-back of the grabbed image). Needs OpenGL: run through cmake/run-headless.sh.
#include <benchmark/benchmark.h>

#include <QApplication>
#include <QElapsedTimer>
#include <chrono>
#include <cstring>
#include <limits>
#include <memory>
#include <vector>

#include "bench/MemcpyCeiling.h"
#include "KestGeometry/tests/support/TestMeshes.h"
#include "QuorlitexCore/src/Session/ActiveSession.h"
#include "QuorlitexCore/src/Session/Session.h"
#include "QuorlitexGUI/src/Standalone/GUI/widget/SceneObjectRenderer.h"
#include "QuorlitexGUI/src/Standalone/GUI/widget/Widget.h"
#include "QuorlitexGUI/tests/GuiHarness.h"
#include "electrics/src/Domains/Domain.h"

using namespace quorlitex;

namespace {

constexpr double kFrameCeilingMs = 1000.0 / 60.0;

testing::HarnessBase* harness = nullptr;
Widget* view = nullptr;

// `components` cylinders of about triangles / components triangles each, one placement each,
// in a row along x.
std::unique_ptr<QuorlitexCore::ActiveSession> make_model(int triangles, int components) {
  auto session = QuorlitexCore::create_session();
  KestGeometry::KestMesh& mesh = session->m_model;
  const int segments = std::max(3, triangles / components / 4);
  const auto body = KestGeometryTest::make_cylinder(0.4, 1.0, segments);
  for (int c = 0; c < components; ++c) {
    KestMath::Matrix4x4 placement;
    placement(0, 3) = c;
    const int part = KestGeometryTest::add_test_part(mesh, body, "cylinder", placement);
    mesh.m_parts[std::size_t(part)].tag = c % 2 == 0 ? -1 : 0;
    auto& component = mesh.m_components.back();
    for (std::size_t s = 0; s < mesh.m_parts[std::size_t(part)].mesh.m_surfaces.size(); ++s) {
      component.surface_ids.push_back(int(mesh.m_global_surfaces.size()));
      mesh.m_global_surfaces.emplace_back(c, int(s));
    }
  }
  mesh.set_current_state(2);
  auto& visibility = session->m_session_view.get_visibility_state();
  visibility.components.resize(std::size_t(components));
  for (int c = 0; c < components; ++c) visibility.components[std::size_t(c)].index = c;
  return std::make_unique<QuorlitexCore::ActiveSession>(std::move(session), nullptr);
}

struct Scene {
  Scene(int triangles, int components) : active(make_model(triangles, components)) {
    SceneObjectRenderer::Hooks hooks;
    hooks.session = active.get();
    hooks.make_current = [] { view->makeCurrent(); };
    hooks.color_mode = [] { return view->GetColorMode(); };
    hooks.selection = [this] { return std::make_pair(5, &selection); };
    renderer.SetHooks(hooks);
    view->makeCurrent();
    renderer.InitializeFunctions();
  }
  ~Scene() {
    view->makeCurrent();
    renderer.ReleaseBuffers();
    harness->renderer = nullptr;
  }
  // Bytes the build uploads: the interleaved vertices and face ids per slot, the colours per
  // object.
  std::size_t uploaded_bytes() const {
    std::size_t vertices = 0;
    for (const auto& vao : renderer.TriangleArrays()) vertices += vao.GetVertexCount();
    return vertices * (16 + 4 + 4);
  }

  std::unique_ptr<QuorlitexCore::ActiveSession> active;
  SceneObjectRenderer renderer;
  std::set<int> selection{0};
};

void ratio_to(benchmark::State& state, double ceiling_seconds) {
  state.counters["ratio_to_ceiling"] =
      benchmark::Counter(static_cast<double>(state.iterations()) * ceiling_seconds,
                         benchmark::Counter::kIsRate | benchmark::Counter::kInvert);
}

void BM_BuildBuffers(benchmark::State& state) {
  Scene scene(int(state.range(0)), int(state.range(1)));
  scene.renderer.BuildBuffers();  // warm: first touch of the GL and host memory
  const std::size_t bytes = scene.uploaded_bytes();
  for (auto _ : state) {
    scene.renderer.ReleaseBuffers();
    scene.renderer.BuildBuffers();
    view->context()->functions()->glFinish();
  }
  state.counters["triangles"] = double(bytes / 24 / 3);
  ratio_to(state, memcpy_seconds(bytes, 5));
}

void BM_AssignColors(benchmark::State& state) {
  Scene scene(int(state.range(0)), int(state.range(1)));
  scene.renderer.BuildBuffers();
  const std::size_t bytes = scene.uploaded_bytes() / 6;  // 4 of the 24 bytes per vertex
  for (auto _ : state) {
    scene.renderer.AssignColors();
    view->context()->functions()->glFinish();
  }
  ratio_to(state, memcpy_seconds(bytes, 5));
}

// A net over every surface of `components` small cylinders (three surfaces each) selected in
// mode Electric Net: pick codes per surface and the highlight records with their index lists.
void BM_UpdateHighlight(benchmark::State& state) {
  const int components = int(state.range(0));
  Scene scene(components * 64, components);
  {
    auto session = scene.active->write();
    auto& nets = session->current_domain().electric_nets().nets();
    nets.emplace_back(KestElectrics::ConductiveElementList{});
    for (int b = 0; b < int(session->m_model.m_global_surfaces.size()); ++b)
      nets[0].add_global_brep(b);
  }
  scene.renderer.BuildBuffers();
  const QuorlitexCore::Session& session = scene.active->read();
  const auto& nets = session.current_domain().electric_nets_const().nets();
  const std::set<int> selected{0}, none;
  for (auto _ : state) {
    scene.renderer.UpdateSelectionHighlight(5, selected, none, none, nets, session, 1);
    view->context()->functions()->glFinish();
  }
  state.counters["surfaces"] = double(session.m_model.m_global_surfaces.size());
  ratio_to(state, kFrameCeilingMs * 1e-3);
}

// Frame of 10^5 triangles in 10 parts; range(0) the render quality, range(1) a transparent part.
void BM_Frame(benchmark::State& state) {
  Scene scene(100000, 10);
  {
    auto session = scene.active->write();
    session->m_session_view.get_visibility_state().components[0].transparent = state.range(1) != 0;
  }
  harness->opts->editedValues().RenderQuality = int(state.range(0));
  harness->opts->apply();
  view->UpdateLineWidths();
  scene.renderer.BuildBuffers();
  harness->renderer = &scene.renderer;
  KestMath::BoundingBox box;
  box.extend({-0.5, -0.5, 0});
  box.extend({10, 0.5, 1});
  KestGeometry::KestMesh::Frame unset;
  unset.fill(KestMath::Vec3d(std::numeric_limits<double>::max(), 0, 0));
  view->GetCamera().RestoreFromModel(box, unset);
  benchmark::DoNotOptimize(view->grabFramebuffer());  // warm
  for (auto _ : state) benchmark::DoNotOptimize(view->grabFramebuffer());
  state.counters["path"] = view->GetLastFramePath();
  ratio_to(state, kFrameCeilingMs * 1e-3);
}

BENCHMARK(BM_BuildBuffers)
    ->Args({10000, 1})
    ->Args({100000, 1})
    ->Args({1000000, 1})
    ->Args({100000, 10})
    ->Args({100000, 100})
    ->UseRealTime()
    ->Unit(benchmark::kMillisecond);
BENCHMARK(BM_AssignColors)
    ->Args({10000, 1})
    ->Args({100000, 1})
    ->Args({1000000, 1})
    ->Args({100000, 100})
    ->UseRealTime()
    ->Unit(benchmark::kMillisecond);
BENCHMARK(BM_UpdateHighlight)
    ->Arg(100)
    ->Arg(1000)
    ->Arg(5000)
    ->UseRealTime()
    ->Unit(benchmark::kMillisecond);
BENCHMARK(BM_Frame)->ArgsProduct({{0, 1, 2}, {0, 1}})->UseRealTime()->Unit(benchmark::kMillisecond);

}  // namespace

int main(int argc, char** argv) {
  QApplication app(argc, argv);
  testing::HarnessBase h;
  h.store->setValue("Options/Version", 3016);
  harness = &h;
  Widget widget;
  view = &widget;
  widget.resize(1001, 601);
  widget.show();
  QElapsedTimer timer;
  timer.start();
  while (widget.GetGlVersion() == 0 && timer.elapsed() < 10000)
    QCoreApplication::processEvents(QEventLoop::AllEvents, 20);
  if (widget.GetGlVersion() == 0) {
    std::fprintf(stderr, "The 3D view got no OpenGL context.\n");
    return 2;
  }
  benchmark::Initialize(&argc, argv);
  if (benchmark::ReportUnrecognizedArguments(argc, argv)) return 1;
  benchmark::RunSpecifiedBenchmarks();
  benchmark::Shutdown();
  return 0;
}
