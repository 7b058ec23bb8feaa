// Archive throughput through the in-memory block streams: 10 million doubles and 1 million
// vertex-like records, written and read.

#include <benchmark/benchmark.h>

#include <array>
#include <atomic>
#include <cstdint>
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

// Argument 0: a fresh buffer or container per run, as a block writer or reader has (this
// includes allocating and first touching the memory). Argument 1: buffers reused between
// runs, which shows the cost of the encoding itself.
template <class T>
void write_values(benchmark::State& state, const T& values) {
  const bool reuse = state.range(0) != 0;
  QuorlitexCore::IO::VectorOutputStream kept;
  if (reuse) kept.bytes = encode(values);
  std::size_t bytes = 0;
  for (auto _ : state) {
    QuorlitexCore::IO::VectorOutputStream fresh;
    QuorlitexCore::IO::VectorOutputStream& out = reuse ? kept : fresh;
    out.bytes.clear();
    Writer writer(out, KestUtil::never_cancel);  // as the session saver
    KestUtil::serialize(values, writer);
    bytes = out.bytes.size();
    benchmark::DoNotOptimize(out.bytes.data());
  }
  state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * bytes));
}

template <class T>
void read_values(benchmark::State& state, const std::vector<char>& bytes) {
  const bool reuse = state.range(0) != 0;
  std::atomic<bool> cancelled{false};
  T kept;
  if (reuse) {
    KestUtil::ArrayInputStream in(bytes.data(), bytes.size());
    Reader reader(in, KestUtil::never_cancel);
    KestUtil::serialize(kept, reader);
  }
  for (auto _ : state) {
    KestUtil::ArrayInputStream in(bytes.data(), bytes.size());
    Reader reader(in, KestUtil::cancel_poll(cancelled));  // as the session loader
    T fresh;
    T& values = reuse ? kept : fresh;
    KestUtil::serialize(values, reader);
    benchmark::DoNotOptimize(values.data());
  }
  state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * bytes.size()));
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
