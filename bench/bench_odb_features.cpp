// Reading a generated ODB++ layer features file of 1,000,000 lines (pads, lines, arcs and
// surfaces with attribute suffixes) through the features interpreter. Counters: lines per
// second, the growth of the resident peak during the first read (`peak_rss_mb`), and the
// ratio of a plain split of the same bytes into lines (the ceiling: every byte must be
// looked at once) to the interpreter's time (`vs_line_split`).

#include <benchmark/benchmark.h>

#include <sys/resource.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <string>

#include "KestECAD/src/OdbImport/Parser/FeatureInterpreter.h"
#include "foundation/text/TextUtils.h"

using namespace KestECAD;

namespace {

// A features text is generated in memory, written once into a temporary job directory, and then
// read again in each iteration, first by the interpreter and then by a bare line loop. The two
// readings are timed with their own clocks, and the counters are made from those sums, not from
// the library's time, which covers both. The number of features read is checked against the number
// generated, so the generator and the check must change together.
constexpr int bench_odb_lines = 1000000;

std::string bench_odb_features_text() {
  std::string out = "UNITS=MM\nID=1\nF 0\n$0 r10\n$1 rect20x10\n@0 .smd\n&0 top\n";
  // The count starts at the 7 header lines above, and the loop stops 6 short of the total to leave
  // room for the closing surface. That makes 999,987 single-line features plus one surface.
  int lines = 7;
  char buf[160];
  for (int i = 0; lines < bench_odb_lines - 6; ++i) {
    // Features lie on a grid 1000 wide with a 0.5 step: i = 1234 gives x = 117 and y = 0.5, and
    // 1234 % 4 = 2 makes it an arc.
    const double x = (i % 1000) * 0.5, y = (i / 1000) * 0.5;
    switch (i % 4) {
      case 0:
        std::snprintf(buf, sizeof buf, "P %.3f %.3f 0 P 0 0;0,1=2\n", x, y);
        break;
      case 1:
        std::snprintf(buf, sizeof buf, "L %.3f %.3f %.3f %.3f 1 P 0;0;ID=%d\n", x, y, x + 1, y, i);
        break;
      case 2:
        std::snprintf(buf, sizeof buf, "A %.3f %.3f %.3f %.3f %.3f %.3f 0 N 0 Y\n", x, y, x + 1, y,
                      x + 0.5, y);
        break;
      default:
        std::snprintf(buf, sizeof buf, "P %.3f %.3f -1 1 0.5 P 0 8 30\n", x, y);
        break;
    }
    out += buf;
    ++lines;
  }
  out += "S P 0\nOB 0 0 I\nOS 1 0\nOS 0 0\nOE\nSE\n";
  return out;
}

// The value is a high-water mark that never falls, so only its growth between two calls says
// anything about one step. Linux gives it in KiB.
long bench_odb_peak_rss_kb() {
  rusage usage{};
  getrusage(RUSAGE_SELF, &usage);
  return usage.ru_maxrss;
}

double bench_odb_line_split_seconds(const std::filesystem::path& path) {
  const auto t0 = std::chrono::steady_clock::now();
  std::ifstream in(path, std::ios::binary);
  std::string line;
  // getline drops the newline, so 1 is added per line and the sum comes to the file's size.
  std::size_t count = 0;
  while (std::getline(in, line)) count += line.size() + 1;
  benchmark::DoNotOptimize(count);
  return std::chrono::duration<double>(std::chrono::steady_clock::now() - t0).count();
}

void BM_OdbFeaturesFile(benchmark::State& state) {
  const std::string text = bench_odb_features_text();
  const auto root = std::filesystem::temp_directory_path() /
                    ("bench_odb_job_" + std::to_string(::getpid()));
  // The leading slash is why the path is joined as a string: the path operator / would discard the
  // root in front of an absolute path.
  const std::string relative = "/steps/pcb/layers/top/features";
  std::filesystem::create_directories(root.string() + "/steps/pcb/layers/top");
  {
    // The block closes the stream, so the whole file is written out before the first read.
    std::ofstream out(root.string() + relative, std::ios::binary);
    out.write(text.data(), static_cast<std::streamsize>(text.size()));
  }
  OdbJob result;
  result.path = KestUtil::from_path(root);
  double read_seconds = 0.0, split_seconds = 0.0;
  long peak_growth_kb = -1;
  for (auto _ : state) {
    const long rss_before = bench_odb_peak_rss_kb();
    Features target;
    const auto t0 = std::chrono::steady_clock::now();
    FeatureInterpreter interpreter(&target, FeatureInterpreter::FeaturesFile, &result,
                                   KestUtil::utf8_to_wide(relative),
                                   std::make_unique<LineRecordParser>(0, std::make_shared<PassThroughOdbUnzipper>()));
    interpreter.interpret();
    read_seconds += std::chrono::duration<double>(std::chrono::steady_clock::now() - t0).count();
    // The start value of -1 marks that nothing was measured yet. Only the first read counts, since
    // later ones can reuse its memory without raising the peak.
    if (peak_growth_kb < 0) peak_growth_kb = bench_odb_peak_rss_kb() - rss_before;
    // Total lines less 7 header and 6 surface lines, plus 1 for the surface itself: 999,988
    // features.
    if (target.features.size() != static_cast<std::size_t>(bench_odb_lines - 7 - 6 + 1))
      state.SkipWithError("the features were not all read");
    benchmark::DoNotOptimize(target);
    split_seconds += bench_odb_line_split_seconds(root.string() + relative);
  }
  std::filesystem::remove_all(root);
  const double per_run = read_seconds / static_cast<double>(state.iterations());
  state.counters["lines_per_s"] = bench_odb_lines / per_run;
  state.counters["peak_rss_mb"] = static_cast<double>(peak_growth_kb) / 1024.0;
  // Both sums cover the same iterations, so no division by their number is needed. A split of 0.1
  // s against a read of 0.5 s gives 0.2.
  state.counters["vs_line_split"] = split_seconds / read_seconds;
}

}  // namespace

BENCHMARK(BM_OdbFeaturesFile)->Unit(benchmark::kMillisecond)->Iterations(3);
BENCHMARK_MAIN();
