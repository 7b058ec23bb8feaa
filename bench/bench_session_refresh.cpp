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
//
// BM_OpenRoadSession opens the computed road sessions of bench_road_thousand_parts (saved with
// QUORLITEX_ROAD_SESSIONS naming the folder read here) as bench_gui_load's core open does,
// without the viewer: the previous session closed, then the read and the refresh, each timed
// ("read_ms", "refresh_ms", medians of the rounds; the faces are triangulated beside the read,
// "refresh_ms" waits for what is left of that), and the pages each touched for the first time
// ("read_faults", "refresh_faults"). Each round also opens the session with every block parsed
// in turn (readers that are not the program's own functions), alternately before and after the
// open measured: "in_turn_open_ms" and "in_turn_vs_lz4" (same load, same process).
// "open_thread_ms" is the reading thread's own processor time over the open (median), which a
// loaded machine blurs less than the open's wall time. The heap
// keeps freed memory and the helper threads start first, as in the program's main. Ceiling: raw LZ4 decompression of the
// session's block bytes, one round right after each open (the same load); "open_vs_lz4" gives
// the rounds' median over the opens' median (1 = as fast), "_best" the fastest over the fastest.

#include <benchmark/benchmark.h>
#include <sys/resource.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <ctime>
#include <cstdlib>
#include <filesystem>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "KestGeometry/tests/support/StripCappedCylinder.h"
#include "KestGeometry/tests/support/TestMeshes.h"
#include "QuorlitexCore/src/IO/IOControllerImpl.h"
#include "QuorlitexCore/src/IO/SessionFile.h"
#include "QuorlitexCore/src/Session/Session.h"
#include "QuorlitexGUI/tests/SceneFixtures.h"
#include "bench/SessionLz4Ceiling.h"
#include "foundation/memory/HeapSettings.h"
#include "foundation/progress/ProgressObserver.h"
#include "foundation/threads/HelperThreads.h"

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

// Page faults the process took so far (each a page touched for the first time).
double minor_faults() {
  rusage usage{};
  getrusage(RUSAGE_SELF, &usage);
  return static_cast<double>(usage.ru_minflt);
}

// The processor time of this thread, in seconds.
double thread_seconds() {
  timespec t{};
  clock_gettime(CLOCK_THREAD_CPUTIME_ID, &t);
  return static_cast<double>(t.tv_sec) + 1e-9 * static_cast<double>(t.tv_nsec);
}

double median(std::vector<double> values) {
  std::sort(values.begin(), values.end());
  const std::size_t n = values.size();
  return n == 0 ? 0 : n % 2 == 1 ? values[n / 2] : (values[n / 2 - 1] + values[n / 2]) / 2;
}

void BM_OpenRoadSession(benchmark::State& state) {
  const char* folder = std::getenv("QUORLITEX_ROAD_SESSIONS");
  const std::filesystem::path path = std::filesystem::path(folder ? folder : "") /
                                     ("road_" + std::to_string(state.range(0)) + ".qxs3");
  if (folder == nullptr || !std::filesystem::exists(path)) {
    state.SkipWithError("no road session: run bench_road_thousand_parts with QUORLITEX_ROAD_SESSIONS");
    return;
  }
  QuorlitexCore::SessionFactoryImpl factory;
  KestUtil::ProgressObserver::CancelState cancel;
  std::unique_ptr<QuorlitexCore::Session> session;
  for (int warm = 0; warm < 2; ++warm) {
    session.reset();
    session = QuorlitexCore::IO::load_qxs3({path}, factory, cancel);
    if (session) QuorlitexCore::IO::refresh_loaded_session(*session, cancel);
  }
  // The same open with every block parsed in turn (no reader is the program's own function),
  // alternately before and after the open measured, for the gain of the blocks parsed beside.
  QuorlitexCore::IO::SessionBlockReaders in_turn = QuorlitexCore::IO::session_block_readers();
  for (auto& reader : in_turn)
    reader = [own = reader](QuorlitexCore::Session& s, QuorlitexCore::IO::BlockInputArchive& a) { own(s, a); };
  const auto open_in_turn = [&] {
    session.reset();
    QuorlitexCore::IO::FacesTriangulatedAhead ahead(cancel);
    const auto start = Clock::now();
    session = QuorlitexCore::IO::load_qxs3({path}, factory, cancel, in_turn, &ahead);
    if (session) QuorlitexCore::IO::refresh_loaded_session(*session, cancel, nullptr, &ahead);
    return since(start);
  };
  std::vector<double> reads, refreshes, opens, read_faults, refresh_faults, in_turn_opens,
      open_thread, lz4_rounds;
  std::optional<SessionLz4Ceiling> ceiling;
  bool in_turn_first = true;
  for (auto _ : state) {
    if (in_turn_first) in_turn_opens.push_back(open_in_turn());
    session.reset();
    const double faults_before = minor_faults();
    // As open_session: the faces triangulated while the later blocks are parsed.
    QuorlitexCore::IO::FacesTriangulatedAhead ahead(cancel);
    const double thread_before = thread_seconds();
    auto start = Clock::now();
    session = QuorlitexCore::IO::load_qxs3({path}, factory, cancel,
                                           QuorlitexCore::IO::session_block_readers(), &ahead);
    const double read = since(start);
    const double faults_read = minor_faults();
    read_faults.push_back(faults_read - faults_before);
    if (!session) {
      state.SkipWithError("load failed");
      return;
    }
    start = Clock::now();
    QuorlitexCore::IO::refresh_loaded_session(*session, cancel, nullptr, &ahead);
    const double refresh = since(start);
    open_thread.push_back(thread_seconds() - thread_before);
    refresh_faults.push_back(minor_faults() - faults_read);
    state.SetIterationTime(read + refresh);
    reads.push_back(read);
    refreshes.push_back(refresh);
    opens.push_back(read + refresh);
    // A round of the ceiling under the load this open saw.
    if (!ceiling) ceiling.emplace(*session);
    lz4_rounds.push_back(ceiling->unpack_once());
    if (!in_turn_first) in_turn_opens.push_back(open_in_turn());
    in_turn_first = !in_turn_first;
  }
  const double lz4 = median(lz4_rounds);
  state.counters["read_ms"] = median(reads) * 1e3;
  state.counters["read_faults"] = median(read_faults);
  state.counters["refresh_faults"] = median(refresh_faults);
  state.counters["refresh_ms"] = median(refreshes) * 1e3;
  state.counters["open_session_ms"] = median(opens) * 1e3;
  state.counters["open_thread_ms"] = median(open_thread) * 1e3;
  state.counters["lz4_ms"] = lz4 * 1e3;
  state.counters["open_vs_lz4"] = lz4 / median(opens);
  state.counters["open_vs_lz4_best"] = *std::min_element(lz4_rounds.begin(), lz4_rounds.end()) /
                                       *std::min_element(opens.begin(), opens.end());
  state.counters["in_turn_open_ms"] = median(in_turn_opens) * 1e3;
  state.counters["in_turn_vs_lz4"] = lz4 / median(in_turn_opens);
}
BENCHMARK(BM_OpenRoadSession)
    ->Arg(1000)->Arg(4000)->UseManualTime()->Unit(benchmark::kMillisecond)->Iterations(15);

}  // namespace

int main(int argc, char** argv) {
  KestUtil::keep_freed_memory_for_reuse();  // as the program's main
  KestUtil::start_helper_threads();
  benchmark::Initialize(&argc, argv);
  benchmark::RunSpecifiedBenchmarks();
  return 0;
}
