// A frame of the viewer's 3D view with three active cutting planes against the same frame
// without planes, on a session of 27 cubes (3 x 3 x 3). Each iteration draws and reads one
// frame (grabFramebuffer). Ceiling: a 60 Hz frame (16.7 ms); "vs_60hz" is the frame time
// over it (below 1 fits), "vs_no_planes" the time with planes over the time without.
// Run under cmake/run-headless.sh (OpenGL under Xvfb).
#include <benchmark/benchmark.h>

#include <QApplication>
#include <QCoreApplication>
#include <QElapsedTimer>
#include <QTemporaryDir>

#include <chrono>
#include <memory>
#include <string>

#include "QuorlitexCore/src/IO/SessionFile.h"
#include "QuorlitexCore/src/Session/ActiveSession.h"
#include "QuorlitexCore/src/Session/Session.h"
#include "QuorlitexCore/src/View/CuttingPlaneController.h"
#include "QuorlitexCore/src/View/ViewFraming.h"
#include "QuorlitexCore/src/View/View3DController.h"
#include "QuorlitexGUI/src/Standalone/GUI/application/Application.h"
#include "QuorlitexGUI/src/Standalone/GUI/log/StandaloneLog.h"
#include "QuorlitexGUI/src/Standalone/GUI/application/Startup.h"
#include "QuorlitexGUI/src/Standalone/GUI/widget/Widget.h"
#include "QuorlitexGUI/tests/SceneFixtures.h"
#include "bench/BenchViewer.h"
#include "ui_Window.h"

namespace {

using BenchClock = std::chrono::steady_clock;
constexpr double kSixtyHertzFrame = 1.0 / 60.0;

QString write_cubes(const QTemporaryDir& dir) {
  auto session = QuorlitexCore::create_session();
  session->reset_domains();
  std::vector<KestMath::Matrix4x4> places;
  for (int i = 0; i < 27; ++i)
    places.push_back(quorlitex::testing::translation(2.0 * (i % 3), 2.0 * (i / 3 % 3), 2.0 * (i / 9)));
  quorlitex::testing::add_scene_part(session->m_model,
                                     KestGeometryTest::make_cube(1.0, KestGeometryTest::FaceStyle::Polygons), "cube",
                                     -1, places);
  quorlitex::testing::finish_scene_mesh(session->m_model, {});
  for (KestGeometry::KestComponent& component : session->m_model.m_components) component.surface_ids.clear();
  session->m_model.recompute_bounding_box();
  const QString path = dir.filePath("cubes.qxs3");
  QuorlitexCore::IO::save_qxs3({path.toStdString()}, *session);
  return path;
}

// Removes every plane, then adds `count` planes across x, y and z through the model's middle.
void set_planes(quorlitex::Application& app, int count) {
  QuorlitexCore::CuttingPlaneControllerAccess& planes = *app.cutting_plane_controller().access();
  while (planes.get_cutting_plane_count() > 0) {
    planes.activate_plane(0);
    planes.delete_active_plane();
  }
  const KestElectrics::CuttingAxis axes[] = {KestElectrics::PlusX, KestElectrics::PlusY, KestElectrics::PlusZ};
  for (int i = 0; i < count; ++i) planes.add_axis_plane(axes[i]);
  QuorlitexCore::CuttingPlaneSnapshot s = planes.plane_snapshot();
  for (auto& p : s.planes) p.position = -0.5;
  s.active_plane.reset();
  const QuorlitexCore::WritableSession w = app.session().write();
  QuorlitexCore::set_cutting_plane_state(*w, s);
}

void BM_FrameWithCuttingPlanes(benchmark::State& state) {
  quorlitex::Application& app = bench_viewer();
  static QTemporaryDir dir;
  static const QString path = write_cubes(dir);
  static bool loaded = app.do_reset_and_import(path);
  if (!loaded) {
    state.SkipWithError("load failed");
    return;
  }
  quorlitex::Widget& view = *app.ui()->openGLWidget;
  const auto frames = [&](int planes, int n) {
    set_planes(app, planes);
    view.grabFramebuffer();  // warm
    const auto start = BenchClock::now();
    for (int i = 0; i < n; ++i) view.grabFramebuffer();
    return std::chrono::duration<double>(BenchClock::now() - start).count() / n;
  };
  const int planes = int(state.range(0));
  const double without = frames(0, 5);
  double total = 0;
  for (auto _ : state) {
    const double t = frames(planes, 1);
    total += t;
    state.SetIterationTime(t);
  }
  const double frame = total / double(state.iterations());
  state.counters["frame_ms"] = frame * 1e3;
  state.counters["no_planes_ms"] = without * 1e3;
  state.counters["vs_no_planes"] = frame / without;
  state.counters["vs_60hz"] = frame / kSixtyHertzFrame;
}
BENCHMARK(BM_FrameWithCuttingPlanes)->Arg(3)->Arg(0)->UseManualTime()->Unit(benchmark::kMillisecond)->Iterations(20);

}  // namespace

int main(int argc, char** argv) {
  QApplication app(argc, argv);
  benchmark::Initialize(&argc, argv);
  benchmark::RunSpecifiedBenchmarks();
  quorlitex::Base::destroy_instance();
  return 0;
}
