// Archive throughput through the in-memory block streams: 10 million doubles and 1 million
// vertex-like records (36 bytes encoded, written field by field), written and read.
//
// Ceilings, measured outside the timed loop on the same encoded bytes and warm buffers:
// memcpy of the bytes, and LZ4 (level 1) compressing them (beside writing) or
// decompressing them (beside reading). The counters give the fraction of each ceiling's
// speed that the archive reaches (1 = as fast).

#include <benchmark/benchmark.h>
#include <lz4.h>

#include <algorithm>
#include <array>
#include <atomic>
#include <chrono>
#include <cstdint>
#include <cstring>
#include <vector>

#include "foundation/serialization/Serializer.h"

namespace {

struct Vertex {
  std::array<double, 3> position{};
  int part = 0;
  int surface = 0;
  std::uint32_t flags = 0;
};

}  // namespace

template <>
struct KestUtil::TypeName<Vertex> : NamedAs<"struct Vertex"> {};
template <>
struct KestUtil::MinEncodedSize<Vertex> : std::integral_constant<std::size_t, 36> {};

template <class Archive>
struct KestUtil::Serializer<Vertex, Archive> {
  template <class V>
  void operator()(V& v, Archive& archive) const {
    serialize_fields(v, archive, v.position, v.part, v.surface, v.flags);
  }
};

namespace {

using Reader = KestUtil::Archive<KestUtil::ArrayInputStream>;
using Writer = KestUtil::Archive<QuorlitexCore::IO::VectorOutputStream>;

std::vector<double> make_doubles() {
  std::vector<double> values(10'000'000);
  for (std::size_t i = 0; i < values.size(); ++i) values[i] = 0.5 * static_cast<double>(i);
  return values;
}

std::vector<Vertex> make_vertices() {
  std::vector<Vertex> values(1'000'000);
  for (std::size_t i = 0; i < values.size(); ++i) {
    const double d = static_cast<double>(i);
    values[i] = {{d, d + 0.25, -d},
                 static_cast<int>(i % 97),
                 static_cast<int>(i % 1013),
                 static_cast<std::uint32_t>(i)};
  }
  return values;
}

template <class T>
std::vector<char> encode(const T& values) {
  QuorlitexCore::IO::VectorOutputStream out;
  Writer writer(out, KestUtil::never_cancel);
  KestUtil::serialize(values, writer);
  return std::move(out.bytes);
}

double seconds_since(std::chrono::steady_clock::time_point start) {
  return std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
}

// Best of repeated runs of f, after one run that warms the buffers.
template <class F>
double best_seconds(F&& f) {
  f();
  double best = 1e9;
  for (int run = 0; run < 10; ++run) {
    const auto start = std::chrono::steady_clock::now();
    f();
    best = std::min(best, seconds_since(start));
  }
  return best;
}

struct Ceilings {
  double memcpy_seconds = 0, lz4_compress_seconds = 0, lz4_decompress_seconds = 0;
};

Ceilings measure_ceilings(const std::vector<char>& bytes) {
  Ceilings c;
  std::vector<char> copy(bytes.size());
  c.memcpy_seconds = best_seconds([&] {
    std::memcpy(copy.data(), bytes.data(), bytes.size());
    benchmark::DoNotOptimize(copy.data());
  });
  const int size = static_cast<int>(bytes.size());
  std::vector<char> packed(static_cast<std::size_t>(LZ4_compressBound(size)));
  int packed_size = 0;
  c.lz4_compress_seconds = best_seconds([&] {
    packed_size =
        LZ4_compress_default(bytes.data(), packed.data(), size, static_cast<int>(packed.size()));
  });
  c.lz4_decompress_seconds = best_seconds([&] {
    if (LZ4_decompress_safe(packed.data(), copy.data(), packed_size, size) != size) std::abort();
  });
  return c;
}

void report(benchmark::State& state, double seconds, std::size_t bytes, const Ceilings& c,
            bool writing) {
  const double per_run = seconds / static_cast<double>(state.iterations());
  state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * bytes));
  state.counters["vs_memcpy"] = c.memcpy_seconds / per_run;
  state.counters[writing ? "vs_lz4_compress" : "vs_lz4_decompress"] =
      (writing ? c.lz4_compress_seconds : c.lz4_decompress_seconds) / per_run;
}

// Argument 0: a fresh buffer or container per run, as a block writer or reader has (this
// includes allocating and first touching the memory). Argument 1: buffers reused between
// runs, which shows the cost of the encoding itself (the warm figure).
template <class T>
void write_values(benchmark::State& state, const T& values) {
  const bool reuse = state.range(0) != 0;
  QuorlitexCore::IO::VectorOutputStream kept;
  kept.bytes = encode(values);
  const Ceilings ceilings = measure_ceilings(kept.bytes);
  std::size_t bytes = 0;
  double seconds = 0;
  for (auto _ : state) {
    const auto start = std::chrono::steady_clock::now();
    QuorlitexCore::IO::VectorOutputStream fresh;
    QuorlitexCore::IO::VectorOutputStream& out = reuse ? kept : fresh;
    out.bytes.clear();
    Writer writer(out, KestUtil::never_cancel);  // as the session saver
    KestUtil::serialize(values, writer);
    bytes = out.bytes.size();
    benchmark::DoNotOptimize(out.bytes.data());
    seconds += seconds_since(start);
  }
  report(state, seconds, bytes, ceilings, true);
}

template <class T>
void read_values(benchmark::State& state, const std::vector<char>& bytes) {
  const bool reuse = state.range(0) != 0;
  const Ceilings ceilings = measure_ceilings(bytes);
  std::atomic<bool> cancelled{false};
  T kept;
  if (reuse) {
    KestUtil::ArrayInputStream in(bytes.data(), bytes.size());
    Reader reader(in, KestUtil::never_cancel);
    KestUtil::serialize(kept, reader);
  }
  double seconds = 0;
  for (auto _ : state) {
    const auto start = std::chrono::steady_clock::now();
    KestUtil::ArrayInputStream in(bytes.data(), bytes.size());
    Reader reader(in, KestUtil::cancel_poll(cancelled));  // as the session loader
    T fresh;
    T& values = reuse ? kept : fresh;
    KestUtil::serialize(values, reader);
    benchmark::DoNotOptimize(values.data());
    seconds += seconds_since(start);
  }
  report(state, seconds, bytes.size(), ceilings, false);
}

void BM_WriteDoubles(benchmark::State& state) { write_values(state, make_doubles()); }
void BM_ReadDoubles(benchmark::State& state) {
  read_values<std::vector<double>>(state, encode(make_doubles()));
}
void BM_WriteVertices(benchmark::State& state) { write_values(state, make_vertices()); }
void BM_ReadVertices(benchmark::State& state) {
  read_values<std::vector<Vertex>>(state, encode(make_vertices()));
}

BENCHMARK(BM_WriteDoubles)->Arg(0)->Arg(1)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_ReadDoubles)->Arg(0)->Arg(1)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_WriteVertices)->Arg(0)->Arg(1)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_ReadVertices)->Arg(0)->Arg(1)->Unit(benchmark::kMillisecond);

}  // namespace

BENCHMARK_MAIN();
