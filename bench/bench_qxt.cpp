// Export and import of a qxt assembly of 100 parts with 10,000 triangles each, beside the
// ceiling of plain fwrite and fread of the same file's bytes. The ratio counters are the
// fraction of the ceiling's speed reached (1 = as fast as the plain transfer). ExportQXT
// syncs its file before giving it its name: vs_fwrite_fsync compares it with a plain write
// that syncs too.
//
// Warm figures: the allocator keeps freed memory (no trimming, blocks up to 32 MiB from the
// heap), so that repeated runs measure the code and not the first touch of fresh pages.

#include <benchmark/benchmark.h>
#include <malloc.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <filesystem>
#include <string>
#include <vector>

#include "KestGeometry/src/Core/CadAssembly.h"
#include "KestGeometry/src/Core/QxtFile.h"

namespace {

namespace fs = std::filesystem;
using namespace KestGeometry;

// A strip of quads per body: (columns + 1) x (rows + 1) vertices, 2 triangles a quad, four
// plane surfaces.
SinglePart make_part(int index, int rows, int columns) {
  SinglePart part;
  part.name = "part " + std::to_string(index);
  part.tag = index;
  part.attributes.push_back({L"Material", L"PA66 GF30"});
  SolidBody& body = part.bodies.emplace_back();
  body.id = index;
  body.name = "body " + std::to_string(index);
  for (int s = 0; s < 4; ++s) {
    Surface& surface = body.surfaces.emplace_back();
    surface.id = s;
    surface.type = Plane;
    surface.axis = Vec3(0.0, 0.0, 1.0);
    surface.origin = Vec3(0.0, 0.0, s);
  }
  for (int r = 0; r <= rows; ++r)
    for (int c = 0; c <= columns; ++c) body.vertices.emplace_back(c * 0.1, r * 0.1, index);
  const auto at = [columns](int r, int c) { return r * (columns + 1) + c; };
  for (int r = 0; r < rows; ++r) {
    for (int c = 0; c < columns; ++c) {
      const int s = (r * 4) / rows;
      body.triangles.push_back({{at(r, c), at(r, c + 1), at(r + 1, c + 1)}, s});
      body.triangles.push_back({{at(r, c), at(r + 1, c + 1), at(r + 1, c)}, s});
    }
  }
  return part;
}

CAD_Assembly make_assembly() {
  CAD_Assembly assembly;
  assembly.name = "benchmark assembly";
  assembly.info = "100 parts";
  AssemblyNode& root = assembly.nodes.emplace_back();
  root.name = "root";
  for (int p = 0; p < 100; ++p) {
    assembly.parts.push_back(make_part(p, 50, 100));  // 10,000 triangles
    CAD_Component& component = assembly.components.emplace_back();
    component.part_name = assembly.parts.back().name;
    root.children.emplace_back(p, false);
  }
  return assembly;
}

const CAD_Assembly& assembly() {
  static const CAD_Assembly a = make_assembly();
  return a;
}

fs::path bench_folder() {
  static const fs::path folder = [] {
    fs::path f = fs::temp_directory_path() / ("qxt-bench-" + std::to_string(::getpid()));
    fs::create_directories(f);
    return f;
  }();
  return folder;
}

// The bytes ExportQXT writes for the assembly, from a file it made.
const std::vector<char>& file_bytes() {
  static const std::vector<char> bytes = [] {
    const fs::path path = bench_folder() / "reference.qxt";
    fs::remove(path);
    ExportQXT(assembly(), path);
    std::vector<char> b(fs::file_size(path));
    std::FILE* f = std::fopen(path.c_str(), "rb");
    if (std::fread(b.data(), 1, b.size(), f) != b.size()) std::abort();
    std::fclose(f);
    return b;
  }();
  return bytes;
}

// Best time of plain transfers of the file's bytes, measured outside the timed loops.
double plain_write_seconds(bool sync) {
  const std::vector<char>& bytes = file_bytes();
  const fs::path path = bench_folder() / "plain.qxt";
  double best = 1e9;
  for (int run = 0; run < 10; ++run) {
    fs::remove(path);
    const auto start = std::chrono::steady_clock::now();
    std::FILE* f = std::fopen(path.c_str(), "wb");
    std::fwrite(bytes.data(), 1, bytes.size(), f);
    std::fflush(f);
    if (sync) ::fsync(::fileno(f));
    std::fclose(f);
    best = std::min(
        best, std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count());
  }
  fs::remove(path);
  return best;
}

double plain_read_seconds() {
  const std::vector<char>& bytes = file_bytes();
  const fs::path path = bench_folder() / "reference.qxt";
  std::vector<char> target(bytes.size());
  double best = 1e9;
  for (int run = 0; run < 10; ++run) {
    const auto start = std::chrono::steady_clock::now();
    std::FILE* f = std::fopen(path.c_str(), "rb");
    if (std::fread(target.data(), 1, target.size(), f) != target.size()) std::abort();
    std::fclose(f);
    best = std::min(
        best, std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count());
  }
  return best;
}

void BM_ExportQxt(benchmark::State& state) {
  const CAD_Assembly& a = assembly();
  const std::size_t size = file_bytes().size();
  const fs::path path = bench_folder() / "export.qxt";
  fs::remove(path);
  double seconds = 0;
  for (auto _ : state) {
    const auto start = std::chrono::steady_clock::now();
    ExportQXT(a, path);
    seconds += std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
    state.PauseTiming();
    fs::remove(path);
    state.ResumeTiming();
  }
  state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * size));
  const double per_file = seconds / static_cast<double>(state.iterations());
  // Fraction of the ceiling's speed: ceiling time / our time for the same file. ExportQXT
  // syncs its file, so the ceiling with fsync is the like-for-like one.
  state.counters["vs_fwrite"] = plain_write_seconds(false) / per_file;
  state.counters["vs_fwrite_fsync"] = plain_write_seconds(true) / per_file;
}
BENCHMARK(BM_ExportQxt)->Unit(benchmark::kMillisecond)->MinTime(2.0)->UseRealTime();

void BM_ImportQxt(benchmark::State& state) {
  const std::size_t size = file_bytes().size();
  const fs::path path = bench_folder() / "reference.qxt";
  double seconds = 0;
  for (auto _ : state) {
    const auto start = std::chrono::steady_clock::now();
    CAD_Assembly a = ImportQXT(path);
    seconds += std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
    benchmark::DoNotOptimize(a.parts.data());
  }
  state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * size));
  state.counters["vs_fread"] =
      plain_read_seconds() / (seconds / static_cast<double>(state.iterations()));
}
BENCHMARK(BM_ImportQxt)->Unit(benchmark::kMillisecond)->MinTime(2.0)->UseRealTime();

}  // namespace

int main(int argc, char** argv) {
  mallopt(M_TRIM_THRESHOLD, 2147483647);
  mallopt(M_MMAP_THRESHOLD, 32 << 20);
  benchmark::Initialize(&argc, argv);
  benchmark::RunSpecifiedBenchmarks();
  benchmark::Shutdown();
  std::error_code ec;
  fs::remove_all(bench_folder(), ec);
  return 0;
}
