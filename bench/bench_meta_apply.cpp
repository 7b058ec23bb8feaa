// "Apply Meta Data" over 10 to 1,000 conductive unit boxes 0.5 apart standing on insulating
// plates (one plate per 100 boxes; BM_MetaApplyOnePlate: 100 to 4,000 boxes on one plate). BM_ConductiveElementData times the element data alone
// (elements, pair distances, storing with the nets) over a combined mesh built once outside
// the timing; BM_MetaApply times the whole operation from state 2, combined mesh build
// included, and reports the peak resident memory. The ceiling is one memcpy of the combined
// mesh's face records; every run prints its ratio to it.

#include <benchmark/benchmark.h>
#include <sys/resource.h>

#include <chrono>
#include <cmath>
#include <cstdlib>
#include <fstream>
#include <iterator>
#include <map>
#include <string>
#include <memory>
#include <vector>

#include "QuorlitexCore/src/IO/SessionFile.h"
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
constexpr double kPitch = 1.5;

// Plates side by side along x, each of CTI 600 carrying up to `per_plate` boxes of one
// conductive part in rows of the square root of `per_plate` (rounded up).
std::vector<QuorlitexCoreTest::TestPart> boxes_on_plates_parts(int count,
                                                               int per_plate = kBoxesPerPlate) {
  const int row = static_cast<int>(std::ceil(std::sqrt(static_cast<double>(per_plate))));
  const double plate_side = row * kPitch + 1.0;
  const int plates = (count + per_plate - 1) / per_plate;
  QuorlitexCoreTest::TestPart plate{
      KestGeometryTest::make_box(Vec3(0, 0, -1), Vec3(plate_side, plate_side, 0),
                                 FaceStyle::Polygons),
      600};
  plate.offsets.clear();
  QuorlitexCoreTest::TestPart box{KestGeometryTest::make_cube(1.0, FaceStyle::Polygons), 0};
  box.offsets.clear();
  for (int p = 0; p < plates; ++p) plate.offsets.emplace_back((plate_side + 2.0) * p, 0, 0);
  for (int i = 0; i < count; ++i) {
    const int p = i / per_plate;
    const int k = i % per_plate;
    box.offsets.emplace_back((plate_side + 2.0) * p + 0.5 + kPitch * (k % row),
                             0.5 + kPitch * (k / row), 0);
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

// With QUORLITEX_META_APPLY_DUMP naming a folder, the uncompressed blocks of the session after
// the first run go to "<folder>/<model>_<count>.blocks", for comparing two builds' results.
void dump_session_blocks(const QuorlitexCore::Session& session, const std::string& model,
                         int count) {
  const char* folder = std::getenv("QUORLITEX_META_APPLY_DUMP");
  if (folder == nullptr || *folder == '\0') return;
  std::string name = model;
  for (char& c : name) {
    if (c == ' ') c = '_';
  }
  std::ofstream out(std::string(folder) + "/" + name + "_" + std::to_string(count) + ".blocks",
                    std::ios::binary);
  for (int i = 0; i < QuorlitexCore::IO::kSessionBlockCount; ++i) {
    QuorlitexCore::IO::VectorOutputStream stream;
    QuorlitexCore::IO::BlockOutputArchive archive(stream, KestUtil::never_cancel,
                                                  QuorlitexCore::kSessionFormatVersion);
    QuorlitexCore::IO::session_block_writers()[i](session, archive);
    out.write(stream.bytes.data(), static_cast<std::streamsize>(stream.bytes.size()));
  }
}

// The whole operation from state 2; the previous run's meta data discarded between runs.
// Seconds per run by model and size, for the growth figure.
std::map<std::string, std::map<long, double>> g_seconds;

void run_meta_apply(benchmark::State& state, const std::string& model, int per_plate) {
  const int count = static_cast<int>(state.range(0));
  std::unique_ptr<QuorlitexCore::Session> session = QuorlitexCore::create_session();
  QuorlitexCoreTest::add_test_parts(session->m_model, boxes_on_plates_parts(count, per_plate));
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
  dump_session_blocks(*session, model, count);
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
  // Growth per doubling against the next smaller size of the same model.
  auto& times = g_seconds[model];
  times[count] = total / runs;
  if (const auto lower = times.lower_bound(count);
      lower != times.begin() && std::prev(lower)->second > 0.0) {
    const auto& [smaller, smaller_seconds] = *std::prev(lower);
    state.counters["growth_per_doubling"] =
        std::pow(total / runs / smaller_seconds,
                 1.0 / std::log2(static_cast<double>(count) / static_cast<double>(smaller)));
  }
}

void BM_MetaApply(benchmark::State& state) { run_meta_apply(state, "plates", kBoxesPerPlate); }

// Every box on one plate: the plate's top face carries one imprint per box.
void BM_MetaApplyOnePlate(benchmark::State& state) {
  run_meta_apply(state, "one plate", static_cast<int>(state.range(0)));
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
BENCHMARK(BM_MetaApplyOnePlate)
    ->Arg(100)
    ->Arg(500)
    ->UseManualTime()
    ->Unit(benchmark::kMillisecond);
BENCHMARK(BM_MetaApplyOnePlate)
    ->Arg(1000)
    ->Arg(2000)
    ->Arg(4000)
    ->Iterations(1)
    ->UseManualTime()
    ->Unit(benchmark::kMillisecond);

}  // namespace

BENCHMARK_MAIN();
