// The preparation panels: the parts panel's rebuild with 5,000 parts (every tenth with surface
// rows of its own) against a 100 ms panel refresh, and the finish hook of "Apply Meta Data"
// (the scene buffers released and built again for the combined mesh) over 1,000 boxes on
// plates, each a part with vertices of its own, against memcpy of the vertex data it uploads. The second needs OpenGL: run through
// cmake/run-headless.sh.
#include <benchmark/benchmark.h>

#include <QApplication>
#include <QElapsedTimer>
#include <QMainWindow>
#include <QStandardItemModel>

#include <cmath>
#include <cstdio>
#include <memory>
#include <string>
#include <vector>

#include "KestGeometry/src/Core/KestMesh.h"
#include "KestGeometry/src/Core/KestPart.h"
#include "QuorlitexCore/src/Session/ActiveSession.h"
#include "QuorlitexCore/src/Session/OptionsAccess.h"
#include "QuorlitexCore/src/Session/Session.h"
#include "QuorlitexCore/tests/CombinedSessionFixture.h"
#include "QuorlitexGUI/src/Standalone/GUI/preparation/UiParts.h"
#include "QuorlitexGUI/src/Standalone/GUI/qt/QtResources.h"
#include "QuorlitexGUI/src/Standalone/GUI/widget/SceneObjectRenderer.h"
#include "QuorlitexGUI/src/Standalone/GUI/widget/Widget.h"
#include "QuorlitexGUI/src/Standalone/GUI/controls/CustomWidgets.h"
#include "QuorlitexGUI/src/Standalone/Tools/Undo.h"
#include "QuorlitexGUI/tests/GuiHarness.h"
#include "bench/MemcpyCeiling.h"
#include "ui_Window.h"

using namespace quorlitex;

namespace {

constexpr int kParts = 5000;
constexpr int kBoxes = 1000;
Widget* view = nullptr;

void ratio_to(benchmark::State& state, double ceiling_seconds) {
  state.counters["ratio_to_ceiling"] =
      benchmark::Counter(static_cast<double>(state.iterations()) * ceiling_seconds,
                         benchmark::Counter::kIsRate | benchmark::Counter::kInvert);
}

// Parts of six surfaces each, one component each; every tenth part has two surfaces with CTI
// values of their own, every fifth a CTI.
std::unique_ptr<QuorlitexCore::ActiveSession> many_parts() {
  auto session = QuorlitexCore::create_session();
  KestGeometry::KestMesh& mesh = session->m_model;
  mesh.m_assemblies.resize(1);
  for (int p = 0; p < kParts; ++p) {
    KestGeometry::KestPart& part = mesh.m_parts.emplace_back();
    part.id = p;
    part.name = "Part " + std::to_string(p);
    part.tag = p % 5 == 0 ? 175 : -1;
    part.attributes.push_back({L"Material", L"PA6"});
    for (int k = 0; k < 6; ++k) {
      KestGeometry::BrepSurfaceData& s = part.mesh.m_surfaces.emplace_back();
      s.type = k < 4 ? KestGeometry::Plane : KestGeometry::Cylinder;
      s.attribute = p % 10 == 0 && k >= 4 ? 400 : -1;
    }
    KestGeometry::KestComponent& component = mesh.m_components.emplace_back();
    component.part_index = p;
    part.component_indices.push_back(p);
    for (int k = 0; k < 6; ++k) {
      component.surface_ids.push_back(int(mesh.m_global_surfaces.size()));
      mesh.m_global_surfaces.emplace_back(p, k);
    }
  }
  mesh.set_current_state(2);
  return std::make_unique<QuorlitexCore::ActiveSession>(std::move(session),
                                                        std::make_unique<QuorlitexCore::OptionsAccess>());
}

void BM_PartsPanelRefresh(benchmark::State& state) {
  auto active = many_parts();
  auto resources = make_qt_resources();
  auto undo = std::make_shared<UndoManager>([](bool, bool) {});
  QMainWindow window;
  Ui::Window form;
  form.setupUi(&window);
  UiParts panel(form, undo, *active);
  UiParts::Hooks hooks;
  hooks.resources = resources.get();
  panel.SetHooks(hooks);
  panel.initialize();
  window.resize(1200, 900);
  window.show();
  panel.UpdateFromSession();  // warm
  QApplication::processEvents();
  if (panel.Model()->rowCount() != kParts) state.SkipWithError("wrong row count");
  for (auto _ : state) {
    panel.refresh();
    QApplication::processEvents();
  }
  ratio_to(state, 0.1);
}
BENCHMARK(BM_PartsPanelRefresh)->UseRealTime()->Unit(benchmark::kMillisecond);

// Boxes on plates of CTI 600, one plate per 100 boxes, each box and each plate a part of its
// own (as an assembly import gives them), combined as "Apply Meta Data" leaves them; the hook
// then rebuilds the buffers of every part.
std::vector<QuorlitexCoreTest::TestPart> boxes_on_plates(int count) {
  using KestGeometry::Vec3;
  constexpr int kPerPlate = 100;
  constexpr double kPitch = 1.5;
  const int row = 10;
  const double side = row * kPitch + 1.0;
  std::vector<QuorlitexCoreTest::TestPart> parts;
  for (int p = 0; p < (count + kPerPlate - 1) / kPerPlate; ++p) {
    const double x = (side + 2.0) * p;
    parts.push_back({KestGeometryTest::make_box(Vec3(x, 0, -1), Vec3(x + side, side, 0),
                                                KestGeometryTest::FaceStyle::Polygons),
                     600});
  }
  for (int i = 0; i < count; ++i) {
    const int p = i / kPerPlate, k = i % kPerPlate;
    QuorlitexCoreTest::TestPart box{KestGeometryTest::make_cube(1.0, KestGeometryTest::FaceStyle::Polygons), 0};
    box.offsets = {Vec3((side + 2.0) * p + 0.5 + kPitch * (k % row), 0.5 + kPitch * (k / row), 0)};
    parts.push_back(std::move(box));
  }
  return parts;
}

void BM_MetaApplyFinishHook(benchmark::State& state) {
  QuorlitexCore::ActiveSession active(QuorlitexCoreTest::combined_session(boxes_on_plates(kBoxes)),
                                      std::make_unique<QuorlitexCore::OptionsAccess>());
  SceneObjectRenderer renderer;
  SceneObjectRenderer::Hooks hooks;
  hooks.session = &active;
  hooks.make_current = [] { view->makeCurrent(); };
  hooks.color_mode = [] { return view->GetColorMode(); };
  renderer.SetHooks(hooks);
  view->makeCurrent();
  renderer.InitializeFunctions();
  renderer.BuildBuffers();  // warm
  // Every component draws a slot of its own: the vertices uploaded are those of all slots.
  std::size_t vertices = 0;
  for (const auto& vao : renderer.TriangleArrays()) vertices += vao.GetVertexCount();
  if (renderer.TriangleArrays().size() != active.read().m_model.m_components.size())
    state.SkipWithError("components share a slot");
  for (auto _ : state) {
    view->makeCurrent();
    renderer.ReleaseBuffers();
    renderer.BuildBuffers();
    view->context()->functions()->glFinish();
  }
  state.counters["slots"] = double(renderer.TriangleArrays().size());
  state.counters["vertices"] = double(vertices);
  // Interleaved position and packed normal (16 bytes) and the face id (4 bytes) per vertex.
  ratio_to(state, memcpy_seconds(vertices * 20, 5));
  view->makeCurrent();
  renderer.ReleaseBuffers();
}
BENCHMARK(BM_MetaApplyFinishHook)->UseRealTime()->Unit(benchmark::kMillisecond);

}  // namespace

int main(int argc, char** argv) {
  QApplication app(argc, argv);
  testing::HarnessBase h;
  h.store->setValue("Options/Version", 3016);
  Widget widget;
  view = &widget;
  widget.resize(801, 601);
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
