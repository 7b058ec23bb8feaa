// Reading an old session file (format 55, stored state 3) whose compact mesh holds 10^6
// triangle faces on a vertex grid, each with its stored half-edge and twin indices. The
// reader runs over the whole file from the page cache; the counters give its throughput and
// its ratio to one memcpy of the file's bytes (the ceiling: the reader does at least one pass
// over every byte).

#include <benchmark/benchmark.h>

#include <unistd.h>

#include <chrono>
#include <cstdint>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <string>

#include "MemcpyCeiling.h"
#include "QuorlitexCore/src/IO/LegacySessionReader.h"

using namespace QuorlitexCore;

namespace {

template <class T>
void bench_legacy_put(std::string& out, T v) {
  char raw[sizeof(T)];
  std::memcpy(raw, &v, sizeof(T));
  out.append(raw, sizeof(T));
}

// A grid of n x n cells, two triangles each (n = 708: 1,002,528 faces).
std::string bench_legacy_file(int n) {
  std::string out;
  const int vertices = (n + 1) * (n + 1);
  const int faces = 2 * n * n;
  out.reserve(static_cast<std::size_t>(faces) * 100 + static_cast<std::size_t>(vertices) * 26);
  out += "QXS3.5";
  bench_legacy_put<std::int32_t>(out, 55);
  bench_legacy_put<std::uint8_t>(out, 0);
  bench_legacy_put<std::int32_t>(out, 55);  // data version
  bench_legacy_put<std::int32_t>(out, 3);   // stored state
  bench_legacy_put<std::int32_t>(out, 5);
  out += "Bench";
  bench_legacy_put<std::int32_t>(out, 0);  // meta-data block
  bench_legacy_put<std::int32_t>(out, 0);  // documentation block
  bench_legacy_put<std::int32_t>(out, faces);
  bench_legacy_put<std::int32_t>(out, 3 * faces);
  bench_legacy_put<std::int32_t>(out, vertices);
  for (double d : {0.0, double(n), 0.0, double(n), 0.0, 0.0}) bench_legacy_put(out, d);
  int h = 0;
  auto vid = [n](int x, int y) { return y * (n + 1) + x; };
  for (int y = 0; y < n; ++y) {
    for (int x = 0; x < n; ++x) {
      const int tri[2][3] = {{vid(x, y), vid(x + 1, y), vid(x + 1, y + 1)},
                             {vid(x, y), vid(x + 1, y + 1), vid(x, y + 1)}};
      for (const auto& t : tri) {
        for (double d : {0.0, 0.0, 1.0}) bench_legacy_put(out, d);
        for (int k = 0; k < 6; ++k) bench_legacy_put<std::int32_t>(out, k == 5 ? -1 : 0);
        bench_legacy_put<std::int32_t>(out, 0);  // skipped (from 14 on)
        bench_legacy_put<std::int32_t>(out, 0);  // sixth member
        bench_legacy_put<std::int32_t>(out, 0);  // skipped
        bench_legacy_put<std::int32_t>(out, 3);
        for (int k = 0; k < 3; ++k) {
          bench_legacy_put<std::int32_t>(out, t[k]);
          bench_legacy_put<std::int32_t>(out, h);
          bench_legacy_put<std::int32_t>(out, h);  // open edges: their own twins
          ++h;
        }
        bench_legacy_put<std::uint16_t>(out, 0);
      }
    }
  }
  bench_legacy_put<std::int32_t>(out, 0);  // related half-edges
  for (int y = 0; y <= n; ++y)
    for (int x = 0; x <= n; ++x) {
      for (double d : {double(x), double(y), 0.0}) bench_legacy_put(out, d);
      bench_legacy_put<std::uint8_t>(out, 0);
    }
  bench_legacy_put<std::int32_t>(out, 0);  // related vertices
  bench_legacy_put<std::int32_t>(out, 0);  // surfaces
  bench_legacy_put<std::int32_t>(out, 0);  // parts
  bench_legacy_put<std::int32_t>(out, 0);  // components
  bench_legacy_put<std::int32_t>(out, 0);  // assemblies
  // The mesh data section: no pairs, sets, old records, snapshots, board data, a frame,
  // no visibility records and no special edges.
  for (int i = 0; i < 6; ++i) bench_legacy_put<std::int32_t>(out, 0);
  bench_legacy_put<std::uint32_t>(out, 0);  // snapshots
  for (int i = 0; i < 3; ++i) bench_legacy_put<std::int32_t>(out, 0);
  bench_legacy_put<std::uint32_t>(out, 0);  // layers
  bench_legacy_put<std::uint8_t>(out, 1);
  for (int i = 0; i < 12; ++i) bench_legacy_put(out, 1.0);
  bench_legacy_put<std::int32_t>(out, 0);  // visibility records
  bench_legacy_put<std::int32_t>(out, 0);  // special edges
  // No conductive elements, pair distances or pair sets; current domain 0.
  bench_legacy_put<std::int32_t>(out, 0);
  for (int i = 0; i < 3; ++i) bench_legacy_put<std::uint64_t>(out, 0);
  bench_legacy_put<std::int32_t>(out, 0);
  bench_legacy_put<std::int32_t>(out, 0);  // no domains besides the global one
  // Old computation settings, then no configurations for the global domain.
  bench_legacy_put(out, 0.0);
  for (int i = 0; i < 3; ++i) bench_legacy_put<std::int32_t>(out, 0);
  bench_legacy_put(out, 0.0);
  for (int i = 0; i < 2; ++i) bench_legacy_put<std::int32_t>(out, 0);
  bench_legacy_put<std::int32_t>(out, 0);
  return out;
}

void BM_LegacyCompactMeshRatio(benchmark::State& state) {
  const std::string bytes = bench_legacy_file(708);
  const auto path = std::filesystem::temp_directory_path() /
                    ("bench_legacy_ratio_" + std::to_string(::getpid()) + ".qxs");
  {
    std::ofstream out(path, std::ios::binary);
    out.write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
  }
  double read_seconds = 0.0;
  for (auto _ : state) {
    IO::QXS2_Session target(create_session());
    const auto t0 = std::chrono::steady_clock::now();
    std::ifstream in(path, std::ios::binary);
    int stored_state = 0, version = 0;
    const int result = IO::read_from_session_file(
        in, target, nullptr, stored_state, version, [](const std::string&, int) { return false; });
    read_seconds += std::chrono::duration<double>(std::chrono::steady_clock::now() - t0).count();
    benchmark::DoNotOptimize(result);
    if (result != IO::kLegacyReadSuccess || target.session->m_model.m_faces.size() != 2u * 708u * 708u)
      state.SkipWithError(("the file was not read: " + std::to_string(result)).c_str());
  }
  std::filesystem::remove(path);
  const double per_run = read_seconds / static_cast<double>(state.iterations());
  state.counters["MB_per_s"] = static_cast<double>(bytes.size()) / per_run / 1e6;
  state.counters["vs_memcpy"] = memcpy_seconds(bytes.size()) / per_run;
}

}  // namespace

BENCHMARK(BM_LegacyCompactMeshRatio)->Unit(benchmark::kMillisecond)->Iterations(3);
BENCHMARK_MAIN();
