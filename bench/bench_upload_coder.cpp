// The text form of upload packages: a 100 MB archive rewritten in the coder's Base64
// alphabet, against the ceiling of one memcpy of the same 100 MB. The counter x_memcpy is
// the coder's time divided by the memcpy's (how many copies one encoding costs).

#include <benchmark/benchmark.h>

#include <chrono>
#include <cstdint>
#include <cstdio>
#include <random>
#include <string>

#include "MemcpyCeiling.h"
#include "foundation/deployment/FileTextCoder.h"

namespace {

constexpr std::size_t archive_bytes = 100u << 20;

const std::string& archive() {
  static const std::string bytes = [] {
    std::string b(archive_bytes, '\0');
    std::mt19937_64 random(7);
    for (std::size_t i = 0; i + 8 <= b.size(); i += 8) {
      const std::uint64_t v = random();
      for (int k = 0; k < 8; ++k) b[i + k] = static_cast<char>(v >> (8 * k));
    }
    return b;
  }();
  return bytes;
}

void BM_EncodeArchive(benchmark::State& state) {
  const std::string& bytes = archive();
  std::string text;
  QuorlitexDeployment::encode_bytes_into(bytes, text);  // warm the output
  double seconds = 0;
  for (auto _ : state) {
    const auto start = std::chrono::steady_clock::now();
    QuorlitexDeployment::encode_bytes_into(bytes, text);
    seconds += std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
    benchmark::DoNotOptimize(text.data());
  }
  state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * bytes.size()));
  const double per_archive = seconds / static_cast<double>(state.iterations());
  const double ceiling = memcpy_seconds(archive_bytes);
  state.counters["x_memcpy"] = per_archive / ceiling;
  std::printf("encode 100 MB: %.1f ms, memcpy %.1f ms, ratio %.2f\n", per_archive * 1e3, ceiling * 1e3,
              per_archive / ceiling);
}
BENCHMARK(BM_EncodeArchive)->Unit(benchmark::kMillisecond)->MinTime(2.0)->UseRealTime();

}  // namespace

BENCHMARK_MAIN();
