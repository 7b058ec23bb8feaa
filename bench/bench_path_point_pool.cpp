// Path-point pool: allocation rate (fresh slots and reuse from the free list) and the memory a
// small job keeps resident. The pool is built and warmed outside the timed region, so the
// timed iterations measure the allocator, not first-touch page faults. Before the benchmarks
// run, a small job (20000 points) is measured in this process and its peak resident growth is
// printed against a ceiling of 64 MiB (a pool that initialised a whole block at once would
// show about 512 MiB).

#include <benchmark/benchmark.h>
#include <unistd.h>

#include <cstdio>
#include <cstring>
#include <vector>

#include "electrics/src/Creepage/Points/PathPointPool.h"

namespace {

using KestElectrics::PathPoint;
using KestElectrics::PathPointPool;
using KestElectrics::SurfacePoint;

constexpr double kAllocationCeilingNs = 20.0;  // per point
constexpr double kSmallRunCeilingMiB = 64.0;
constexpr int kSmallRunPoints = 20000;

// "VmHWM" (peak) or "VmRSS" (current) of /proc/self/status, in KiB.
long status_kib(const char* field) {
  std::FILE* f = std::fopen("/proc/self/status", "r");
  if (f == nullptr) return -1;
  char line[256];
  long value = -1;
  const std::size_t n = std::strlen(field);
  while (std::fgets(line, sizeof line, f) != nullptr) {
    if (std::strncmp(line, field, n) == 0 && line[n] == ':') {
      std::sscanf(line + n + 1, "%ld", &value);
      break;
    }
  }
  std::fclose(f);
  return value;
}

void report_small_run() {
  const long rss_before = status_kib("VmRSS");
  long rss_during = 0;
  {
    PathPointPool pool;
    const PathPoint* link = nullptr;
    for (int i = 0; i < kSmallRunPoints; ++i) {
      link = pool.make_linked({{double(i), 0.0, 0.0}, KestElectrics::EncodedPrimitive(i)}, link);
    }
    benchmark::DoNotOptimize(link);
    rss_during = status_kib("VmRSS");
  }
  const double growth_mib = double(rss_during - rss_before) / 1024.0;
  std::printf("small run (%d points): resident growth %.2f MiB, peak resident %.2f MiB; "
              "ceiling %.0f MiB, ratio %.3f\n",
              kSmallRunPoints, growth_mib, double(status_kib("VmHWM")) / 1024.0, kSmallRunCeilingMiB,
              growth_mib / kSmallRunCeilingMiB);
}

// Fresh slots: `range(0)` points per iteration, the pool reset between iterations.
void BM_AllocateFresh(benchmark::State& state) {
  const auto n = static_cast<int>(state.range(0));
  PathPointPool pool;
  for (int i = 0; i < n; ++i) pool.make_root({});  // touch the pages once
  pool.reset();
  for (auto _ : state) {
    const PathPoint* link = nullptr;
    for (int i = 0; i < n; ++i) link = pool.make_linked({{double(i), 0, 0}, 0}, link);
    benchmark::DoNotOptimize(link);
    state.PauseTiming();
    pool.reset();
    state.ResumeTiming();
  }
  state.SetItemsProcessed(state.iterations() * n);
  state.counters["ns_per_point"] =
      benchmark::Counter(double(state.iterations()) * n, benchmark::Counter::kIsRate |
                                                            benchmark::Counter::kInvert);
  state.counters["ceiling_ns"] = kAllocationCeilingNs;
  // Elapsed time / (points x ceiling): below 1 is within the ceiling.
  state.counters["ratio_to_ceiling"] =
      benchmark::Counter(double(state.iterations()) * n * kAllocationCeilingNs * 1e-9,
                         benchmark::Counter::kIsRate | benchmark::Counter::kInvert);
}

// Reuse: every slot of the first `range(0)` is released and handed out again.
void BM_AllocateReuse(benchmark::State& state) {
  const auto n = static_cast<int>(state.range(0));
  PathPointPool pool;
  std::vector<std::uint32_t> all(static_cast<std::size_t>(n));
  for (int i = 0; i < n; ++i) {
    pool.make_root({});
    all[std::size_t(i)] = std::uint32_t(i);
  }
  for (auto _ : state) {
    state.PauseTiming();
    pool.release(all);
    state.ResumeTiming();
    const PathPoint* link = nullptr;
    for (int i = 0; i < n; ++i) link = pool.make_linked({{double(i), 0, 0}, 0}, link);
    benchmark::DoNotOptimize(link);
  }
  state.SetItemsProcessed(state.iterations() * n);
  state.counters["ns_per_point"] =
      benchmark::Counter(double(state.iterations()) * n, benchmark::Counter::kIsRate |
                                                            benchmark::Counter::kInvert);
  state.counters["ceiling_ns"] = kAllocationCeilingNs;
  // Elapsed time / (points x ceiling): below 1 is within the ceiling.
  state.counters["ratio_to_ceiling"] =
      benchmark::Counter(double(state.iterations()) * n * kAllocationCeilingNs * 1e-9,
                         benchmark::Counter::kIsRate | benchmark::Counter::kInvert);
}

BENCHMARK(BM_AllocateFresh)->Arg(1 << 16)->Arg(1 << 20)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_AllocateReuse)->Arg(1 << 16)->Arg(1 << 20)->Unit(benchmark::kMicrosecond);

}  // namespace

int main(int argc, char** argv) {
  report_small_run();
  benchmark::Initialize(&argc, argv);
  if (benchmark::ReportUnrecognizedArguments(argc, argv)) return 1;
  benchmark::RunSpecifiedBenchmarks();
  benchmark::Shutdown();
  return 0;
}
