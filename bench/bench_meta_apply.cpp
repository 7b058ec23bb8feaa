// "Apply Meta Data" over 10 to 1,000 conductive unit boxes 0.5 apart standing on insulating
// plates (one plate per 100 boxes). BM_ConductiveElementData times the element data alone
// (elements, pair distances, storing with the nets) over a combined mesh built once outside
// the timing; BM_MetaApply times the whole operation from state 2, combined mesh build
// included, and reports the peak resident memory. The ceiling is one memcpy of the combined
// mesh's face records; every run prints its ratio to it.

#include <benchmark/benchmark.h>
#include <sys/resource.h>

#include <chrono>
#include <cmath>
#include <map>
#include <memory>
#include <vector>

#include "QuorlitexCore/src/Meta/ConductiveElementBuild.h"
#include "QuorlitexCore/src/Meta/MetaController.h"
#include "QuorlitexCore/src/View/VisibilityStates.h"
#include "QuorlitexCore/tests/CombinedSessionFixture.h"
#include "bench/MemcpyCeiling.h"
#include "QuorlitexCore/tests/QuietObserver.h"
#include "foundation/progress/ProgressObserver.h"

namespace {

using KestGeometry::Vec3;
using KestGeometryTest::FaceStyle;

constexpr int kBoxesPerPlate = 100;
constexpr int kRow = 10;  // boxes per row on a plate
constexpr double kPitch = 1.5;
constexpr double kPlateSide = kRow * kPitch + 1.0;

// Plates side by side along x, each of CTI 600 carrying up to 100 boxes of one conductive part.
std::vector<QuorlitexCoreTest::TestPart> boxes_on_plates_parts(int count) {
  const int plates = (count + kBoxesPerPlate - 1) / kBoxesPerPlate;
  QuorlitexCoreTest::TestPart plate{
      KestGeometryTest::make_box(Vec3(0, 0, -1), Vec3(kPlateSide, kPlateSide, 0),
                                 FaceStyle::Polygons),
      600};
  plate.offsets.clear();
  QuorlitexCoreTest::TestPart box{KestGeometryTest::make_cube(1.0, FaceStyle::Polygons), 0};
  box.offsets.clear();
  for (int p = 0; p < plates; ++p) plate.offsets.emplace_back((kPlateSide + 2.0) * p, 0, 0);
  for (int i = 0; i < count; ++i) {
    const int p = i / kBoxesPerPlate;
    const int k = i % kBoxesPerPlate;
    box.offsets.emplace_back((kPlateSide + 2.0) * p + 0.5 + kPitch * (k % kRow),
                             0.5 + kPitch * (k / kRow), 0);
  }
  return {plate, box};
}

std::unique_ptr<QuorlitexCore::Session> boxes_on_plates(int count) {
  return QuorlitexCoreTest::combined_session(boxes_on_plates_parts(count));
}

QuorlitexCore::Session& cached(int count) {
  static std::map<int, std::unique_ptr<QuorlitexCore::Session>> sessions;
  auto& s = sessions[count];
  if (!s) s = boxes_on_plates(count);
  return *s;
}

void BM_ConductiveElementData(benchmark::State& state) {
  const int count = static_cast<int>(state.range(0));
  QuorlitexCore::Session& session = cached(count);
  const double ceiling =
      memcpy_seconds(session.m_model.m_faces.size() * sizeof(KestGeometry::kest_Face));
  {
    QuorlitexCoreTest::QuietObserver warm;
    QuorlitexCore::Meta::build_conductive_element_data(session, nullptr, warm);
  }
  double total = 0.0;
  for (auto _ : state) {
    QuorlitexCoreTest::QuietObserver observer;
    const auto t0 = std::chrono::steady_clock::now();
    benchmark::DoNotOptimize(
        QuorlitexCore::Meta::build_conductive_element_data(session, nullptr, observer));
    const double s = std::chrono::duration<double>(std::chrono::steady_clock::now() - t0).count();
    state.SetIterationTime(s);
    total += s;
  }
  const double runs = static_cast<double>(state.iterations());
  state.counters["elements"] =
      static_cast<double>(session.m_conductive_element_data.elements.size());
  state.counters["pairs"] =
      static_cast<double>(session.m_conductive_element_data.pair_distances.size());
  state.counters["faces"] = static_cast<double>(session.m_model.m_faces.size());
  state.counters["ratio_to_memcpy_of_faces"] = total / runs / ceiling;
}
BENCHMARK(BM_ConductiveElementData)
    ->Arg(10)
    ->Arg(100)
    ->Arg(500)
    ->UseManualTime()
    ->Unit(benchmark::kMillisecond);
// The largest size runs once to keep the run short.
BENCHMARK(BM_ConductiveElementData)
    ->Arg(1000)
    ->Iterations(1)
    ->UseManualTime()
    ->Unit(benchmark::kMillisecond);

double peak_resident_megabytes() {
  rusage usage{};
  getrusage(RUSAGE_SELF, &usage);
  return static_cast<double>(usage.ru_maxrss) / 1024.0;
}

// The whole operation from state 2; the previous run's meta data discarded between runs.
void BM_MetaApply(benchmark::State& state) {
  const int count = static_cast<int>(state.range(0));
  std::unique_ptr<QuorlitexCore::Session> session = QuorlitexCore::create_session();
  QuorlitexCoreTest::add_test_parts(session->m_model, boxes_on_plates_parts(count));
  session->reset_domains();
  QuorlitexCore::refresh_visibility_state(*session);
  auto controller = QuorlitexCore::Meta::make_meta_controller(
      [](QuorlitexCore::Session&) {}, [](auto&, KestUtil::ProgressObserver&) {});
  controller->auto_save_signal.connect(
      [](QuorlitexCore::IO::AutoSaveType) { return KestUtil::ScopeGuard(nullptr); });
  const auto run = [&] {
    controller->discard_meta_data(*session);
    QuorlitexCoreTest::QuietObserver observer;
    const auto t0 = std::chrono::steady_clock::now();
    const KestUtil::FinishState result = controller->meta_apply(*session, observer);
    const double s = std::chrono::duration<double>(std::chrono::steady_clock::now() - t0).count();
    if (result != KestUtil::FinishState::Ok) state.SkipWithError("meta apply failed");
    return s;
  };
  run();  // warm
  const double ceiling =
      memcpy_seconds(session->m_model.m_faces.size() * sizeof(KestGeometry::kest_Face));
  double total = 0.0;
  for (auto _ : state) {
    const double s = run();
    state.SetIterationTime(s);
    total += s;
  }
  const double runs = static_cast<double>(state.iterations());
  state.counters["elements"] =
      static_cast<double>(session->m_conductive_element_data.elements.size());
  state.counters["faces"] = static_cast<double>(session->m_model.m_faces.size());
  state.counters["peak_rss_mb"] = peak_resident_megabytes();
  state.counters["ratio_to_memcpy_of_faces"] = total / runs / ceiling;
}
BENCHMARK(BM_MetaApply)
    ->Arg(10)
    ->Arg(100)
    ->Arg(500)
    ->UseManualTime()
    ->Unit(benchmark::kMillisecond);
// The largest size runs once to keep the run short.
BENCHMARK(BM_MetaApply)
    ->Arg(1000)
    ->Iterations(1)
    ->UseManualTime()
    ->Unit(benchmark::kMillisecond);

}  // namespace

BENCHMARK_MAIN();
