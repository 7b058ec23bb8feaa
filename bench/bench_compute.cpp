// The computation controller's whole run (clearance on its own thread, creepage on the caller,
// storing) on boards with growing numbers of patches, every two patches a requested pair, with
// 1 and with N "PerformanceCores" (N = the processor count). Board, session and request are
// built outside the timed region and the scene is kept built. After the benchmarks the
// speed-up from 1 to N cores is printed with its ratio to the ceiling, linear scaling (N).
// On a machine shared with other loads run it with OMP_WAIT_POLICY=passive: spinning OpenMP
// threads that lose their processor stretch every parallel loop of the clearance engine.

#include <benchmark/benchmark.h>
#include <omp.h>

#include <cstdio>
#include <map>
#include <memory>

#include "QuorlitexCore/src/Computation/ComputationController.h"
#include "QuorlitexCore/tests/QuietObserver.h"
#include "QuorlitexCore/tests/SessionBoardFixture.h"

namespace {

using namespace QuorlitexCore;

using Observer = QuorlitexCoreTest::QuietObserver;

// n patches of 2 x 4 mm in cells of 6 mm along x.
KestElectricsTest::BoardSpec board(int n) {
  KestElectricsTest::BoardSpec s;
  s.width = 6.0 * n;
  s.depth = 10.0;
  for (int k = 0; k < n; ++k) s.patches.push_back({6.0 * k + 1.0, 6.0 * k + 3.0, 3.0, 7.0});
  return s;
}

void BM_Compute(benchmark::State& state) {
  const int n = static_cast<int>(state.range(0));
  const auto cores = static_cast<std::uint32_t>(state.range(1));
  QuorlitexCoreTest::SessionBoard b(board(n), 8.0, true);
  Session& session = *b.session;
  session.m_ray_scene.build(session.m_model, true);
  const ComputationRequest request = build_computation_request(session);
  ComputationControllerImpl controller;
  controller.apply_options(ComputationSettings{cores, 0.4, 0.4, false});
  controller.auto_save_signal.connect(
      [](IO::AutoSaveType) { return KestUtil::ScopeGuard(nullptr); });
  std::size_t paths = 0;
  for (auto _ : state) {
    Observer observer;
    controller.compute(session, observer, nullptr, request);
    if (observer.finish_state() != KestUtil::FinishState::Ok)
      state.SkipWithError("computation failed");
    const ComputationResults* results = session.find_computation_results(request.key);
    paths = results ? results->paths.size() : 0;
  }
  state.counters["patches"] = n;
  state.counters["cores"] = cores;
  state.counters["paths"] = static_cast<double>(paths);
}

void arguments(benchmark::internal::Benchmark* b) {
  const int processors = omp_get_num_procs();
  for (const int n : {2, 4, 8, 16}) {
    b->Args({n, 1});
    if (processors > 1) b->Args({n, processors});
  }
}

BENCHMARK(BM_Compute)->Apply(arguments)->Unit(benchmark::kMillisecond)->UseRealTime();

// Console output plus, per board, the speed-up from 1 to N cores and its ratio to N.
class SpeedUpReporter : public benchmark::ConsoleReporter {
 public:
  void ReportRuns(const std::vector<Run>& runs) override {
    ConsoleReporter::ReportRuns(runs);
    for (const Run& r : runs) {
      if (r.run_type != Run::RT_Iteration || r.iterations == 0 || r.error_occurred) continue;
      const auto n = static_cast<int>(r.counters.at("patches"));
      const auto cores = static_cast<int>(r.counters.at("cores"));
      m_times[n][cores] = r.GetAdjustedRealTime();
    }
  }
  void Finalize() override {
    ConsoleReporter::Finalize();
    for (const auto& [n, by_cores] : m_times) {
      const auto one = by_cores.find(1);
      if (one == by_cores.end() || by_cores.size() < 2) continue;
      const auto& [cores, t] = *by_cores.rbegin();
      const double speed_up = t > 0.0 ? one->second / t : 0.0;
      std::printf(
          "%d patches: speed-up x %.2f from 1 to %d cores, %.2f of the ceiling (linear scaling)\n",
          n, speed_up, cores, speed_up / cores);
    }
  }

 private:
  std::map<int, std::map<int, double>> m_times;
};

}  // namespace

int main(int argc, char** argv) {
  benchmark::Initialize(&argc, argv);
  if (benchmark::ReportUnrecognizedArguments(argc, argv)) return 1;
  SpeedUpReporter reporter;
  benchmark::RunSpecifiedBenchmarks(&reporter);
  benchmark::Shutdown();
  return 0;
}
