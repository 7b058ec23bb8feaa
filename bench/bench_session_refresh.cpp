// The core's open of a session: reading the file, then the refresh that every opened session
// goes through (part index lists, nets on the mesh, the part pre-processing, the visibility
// states). Sessions of one cylinder part of about 10^4, 10^5 and 10^6 triangles, written as
// bench_gui_load writes them (caps cut into strips, facets as wide at every size, so the
// pre-processing accepts the part; a run whose part is refused stops with an error).
//
// Ceiling: the core's own reading of the same file (load_qxs3) alone. "refresh_ms" is the
// refresh of the loaded session, "read_ms" the reading; "to_read" gives the refresh's time
// over the reading's (1 = as long as reading the file). CPU seconds of the process are given
// beside the wall clock ("refresh_cpu_ms"), since other work may share the machine.

#include <benchmark/benchmark.h>
#include <sys/resource.h>
#include <unistd.h>

#include <chrono>
#include <filesystem>
#include <memory>
#include <string>

#include "KestGeometry/tests/support/StripCappedCylinder.h"
#include "KestGeometry/tests/support/TestMeshes.h"
#include "QuorlitexCore/src/IO/IOControllerImpl.h"
#include "QuorlitexCore/src/IO/SessionFile.h"
#include "QuorlitexCore/src/Session/Session.h"
#include "QuorlitexGUI/tests/SceneFixtures.h"
#include "foundation/progress/ProgressObserver.h"

namespace {

using Clock = std::chrono::steady_clock;

double since(Clock::time_point start) {
  return std::chrono::duration<double>(Clock::now() - start).count();
}

double cpu_seconds() {
  rusage usage{};
  getrusage(RUSAGE_SELF, &usage);
  return static_cast<double>(usage.ru_utime.tv_sec + usage.ru_stime.tv_sec) +
         static_cast<double>(usage.ru_utime.tv_usec + usage.ru_stime.tv_usec) * 1e-6;
}

// The file beside the process's other temporary files, removed at the end.
struct RefreshSessionFile {
  std::filesystem::path path;
  ~RefreshSessionFile() {
    std::error_code ignored;
    std::filesystem::remove(path, ignored);
  }
};

void write_refresh_session(const RefreshSessionFile& file, int triangles) {
  auto session = QuorlitexCore::create_session();
  session->reset_domains();
  quorlitex::testing::add_scene_part(
      session->m_model, KestGeometryTest::make_session_cylinder(triangles), "cylinder",
      -1, {quorlitex::testing::translation(0, 0, 0)});
  quorlitex::testing::finish_scene_mesh(session->m_model, {});
  for (KestGeometry::KestComponent& component : session->m_model.m_components)
    component.surface_ids.clear();
  session->m_model.recompute_bounding_box();
  QuorlitexCore::IO::save_qxs3({file.path}, *session);
}

void BM_OpenAndRefresh(benchmark::State& state) {
  const RefreshSessionFile file{std::filesystem::temp_directory_path() /
                                ("bench_session_refresh_" + std::to_string(getpid()) + "_" +
                                 std::to_string(state.range(0)) + ".qxs3")};
  write_refresh_session(file, static_cast<int>(state.range(0)));
  QuorlitexCore::SessionFactoryImpl factory;
  KestUtil::ProgressObserver::CancelState cancel;
  double read = 0, refresh = 0, refresh_cpu = 0;
  for (auto _ : state) {
    auto start = Clock::now();
    std::unique_ptr<QuorlitexCore::Session> session =
        QuorlitexCore::IO::load_qxs3({file.path}, factory, cancel);
    read += since(start);
    if (!session) {
      state.SkipWithError("load failed");
      return;
    }
    QuorlitexCore::IO::repair_session_indices(*session);
    const double cpu = cpu_seconds();
    start = Clock::now();
    QuorlitexCore::IO::refresh_loaded_session(*session, cancel);
    const double t = since(start);
    refresh_cpu += cpu_seconds() - cpu;
    refresh += t;
    state.SetIterationTime(t);
    if (session->m_model.IsPartInvalid(0)) {
      state.SkipWithError("the part was refused by the pre-processing");
      return;
    }
    benchmark::DoNotOptimize(session.get());
  }
  const double n = static_cast<double>(state.iterations());
  state.counters["read_ms"] = read / n * 1e3;
  state.counters["refresh_ms"] = refresh / n * 1e3;
  state.counters["refresh_cpu_ms"] = refresh_cpu / n * 1e3;
  state.counters["to_read"] = refresh / read;
}
BENCHMARK(BM_OpenAndRefresh)
    ->Arg(10000)->Arg(100000)->Arg(1000000)
    ->UseManualTime()->Unit(benchmark::kMillisecond)->Iterations(1);

}  // namespace

BENCHMARK_MAIN();
