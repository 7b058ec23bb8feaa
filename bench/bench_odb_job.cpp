// Loading a generated ten-layer ODB++ job (component, silk screen, solder mask, four signal
// layers of 100,000 features each, a bottom solder mask, a drill layer and the bottom
// component layer; 1,000 nets whose subnets name every signal feature) through the whole
// parse and preparation. The ceiling is reading the four signal layers' features files
// alone with the features interpreter; `vs_features_parse` is that time over the load's
// (1.0 would mean parsing and preparing cost nothing beyond the features).

#include <benchmark/benchmark.h>

#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <string>

#include "KestECAD/src/OdbImport/OdbJobLoader.h"
#include "KestECAD/src/OdbImport/Parser/FeatureInterpreter.h"
#include "foundation/text/TextUtils.h"

using namespace KestECAD;
namespace fs = std::filesystem;

namespace {

// A complete job directory is written once, and each iteration then loads it as a whole and
// afterwards reads its signal layers' features again on their own. The two times are summed side
// by side and divided at the end. The job's files refer to each other by layer name, by position
// in the layer list and by feature number, so the constants, the matrix, the net data and the
// features text have to stay in step. The directory is named after the process and removed after
// the loop, also when a load fails.
constexpr int bench_job_features = 100000;
constexpr int bench_job_nets = 1000;
const char* const bench_job_signals[] = {"l1", "l2", "l3", "l4"};

void bench_job_write(const fs::path& root, const std::string& relative, const std::string& text) {
  // Joined as strings because relative starts with a slash, and the path operator / would then
  // drop the root.
  const fs::path target = root.string() + relative;
  // Missing parent directories are made here, so the files of the job can be written in any order.
  fs::create_directories(target.parent_path());
  std::ofstream out(target, std::ios::binary);
  out.write(text.data(), static_cast<std::streamsize>(text.size()));
}

std::string bench_job_layer(int row, const char* type, const char* name) {
  return "LAYER {\nROW=" + std::to_string(row) + "\nCONTEXT=BOARD\nTYPE=" + type + "\nNAME=" + name +
         "\nPOLARITY=POSITIVE\n}\n";
}

std::string bench_job_signal_features() {
  std::string out = "UNITS=MM\n$0 r200\n$1 rect300x200\n";
  char buf[128];
  for (int i = 0; i < bench_job_features; ++i) {
    // The grid is 400 wide with a 0.1 step, so x reaches 39.9 and y reaches 24.9, inside the 40 x
    // 40 profile. Feature 401 lands at (0.1, 0.1) and, being odd, is a line that ends at x = 0.15,
    // halfway to its neighbour.
    const double x = (i % 400) * 0.1, y = (i / 400) * 0.1;
    if (i % 2 == 0)
      std::snprintf(buf, sizeof buf, "P %.3f %.3f 1 P 0 0\n", x, y);
    else
      std::snprintf(buf, sizeof buf, "L %.3f %.3f %.3f %.3f 0 P 0\n", x, y, x + 0.05, y);
    out += buf;
  }
  return out;
}

void bench_job_write_all(const fs::path& root) {
  bench_job_write(root, "/misc/info", "ODB_VERSION_MAJOR=8\nODB_VERSION_MINOR=1\nJOB_NAME=bench\nUNITS=MM\n");
  bench_job_write(root, "/misc/attrlist", "UNITS=MM\n.board_thickness=1.6\n");
  std::string matrix = "STEP {\nCOL=1\nNAME=pcb\n}\n";
  matrix += bench_job_layer(1, "COMPONENT", "comp_+_top") + bench_job_layer(2, "SILK_SCREEN", "sst") +
            bench_job_layer(3, "SOLDER_MASK", "smt");
  // The signal layers take rows 4 to 7, between the mask in row 3 and the mask in row 8. A layer
  // added above them shifts these rows and the layer numbers in the net data.
  for (int k = 0; k < 4; ++k) matrix += bench_job_layer(4 + k, "SIGNAL", bench_job_signals[k]);
  matrix += bench_job_layer(8, "SOLDER_MASK", "smb") + bench_job_layer(9, "DRILL", "drill") +
            bench_job_layer(10, "COMPONENT", "comp_+_bot");
  bench_job_write(root, "/matrix/matrix", matrix);
  bench_job_write(root, "/steps/pcb/stephdr", "UNITS=MM\nX_ORIGIN=0\nY_ORIGIN=0\n");
  bench_job_write(root, "/steps/pcb/profile", "UNITS=MM\nS P 0\nOB 0 0 I\nOS 0 40\nOS 40 40\nOS 40 0\nOS 0 0\nOE\nSE\n");

  // The LYR line fixes the layer numbers that the FID records use, counted from 0: comp_+_top is 0
  // and l1 is 3, hence the 3 + k below. The order is that of the matrix rows.
  std::string eda = "HDR bench\nUNITS=MM\nLYR comp_+_top sst smt l1 l2 l3 l4 smb drill comp_+_bot\n";
  // This is 100 features per net, so net 7 names features 700 to 799 on each of the four layers,
  // 400 records in all. The feature count must be a multiple of the net count, or the last
  // features would belong to no net.
  const int per_net = bench_job_features / bench_job_nets;
  for (int n = 0; n < bench_job_nets; ++n) {
    eda += "NET N" + std::to_string(n) + "\nSNT TRC\n";
    for (int k = 0; k < 4; ++k)
      for (int f = n * per_net; f < (n + 1) * per_net; ++f)
        eda += "FID C " + std::to_string(3 + k) + " " + std::to_string(f) + "\n";
  }
  bench_job_write(root, "/steps/pcb/eda/data", eda);

  // The four signal layers share one text, so it is built only once and the same feature numbers
  // are valid on each of them.
  const std::string signal = bench_job_signal_features();
  for (const char* name : bench_job_signals)
    bench_job_write(root, std::string("/steps/pcb/layers/") + name + "/features", signal);
  for (const char* name : {"sst", "smt", "smb"})
    bench_job_write(root, std::string("/steps/pcb/layers/") + name + "/features", "UNITS=MM\n$0 r300\nP 1 1 0 P 0 0\n");
  bench_job_write(root, "/steps/pcb/layers/drill/features", "UNITS=MM\n$0 r300\nP 1 1 0 P 0 0\n");
  bench_job_write(root, "/steps/pcb/layers/drill/tools", "UNITS=MM\n");
  for (const char* name : {"comp_+_top", "comp_+_bot"})
    bench_job_write(root, std::string("/steps/pcb/layers/") + name + "/components", "UNITS=MM\n");
}

double bench_job_features_seconds(const fs::path& root) {
  // The interpreter gets a job with nothing but its path set, so no matrix or net data is parsed
  // within this time.
  OdbJob job;
  job.path = KestUtil::from_path(root);
  const auto t0 = std::chrono::steady_clock::now();
  for (const char* name : bench_job_signals) {
    // Each layer is read into a new target, so no features pile up from one layer to the next.
    Features target;
    FeatureInterpreter(&target, FeatureInterpreter::FeaturesFile, &job,
                       L"/steps/pcb/layers/" + KestUtil::utf8_to_wide(name) + L"/features",
                       std::make_unique<LineRecordParser>(0, std::make_shared<PassThroughOdbUnzipper>()))
        .interpret();
    benchmark::DoNotOptimize(target);
  }
  return std::chrono::duration<double>(std::chrono::steady_clock::now() - t0).count();
}

class BenchNoUnzipper final : public KestUtil::Unzipper {
 public:
  // The generated files are all plain text, so there is nothing to unpack and each request is
  // answered with no result.
  std::optional<fs::path> unzip(const fs::path&) override { return std::nullopt; }
};

void BM_OdbJobLoad(benchmark::State& state) {
  const fs::path root = fs::temp_directory_path() / ("bench_odb_whole_job_" + std::to_string(::getpid()));
  // Clears what an earlier process with the same id may have left, so that only files written now
  // are loaded.
  fs::remove_all(root);
  bench_job_write_all(root);
  BenchNoUnzipper unzipper;
  double load_seconds = 0.0, features_seconds = 0.0;
  for (auto _ : state) {
    const auto t0 = std::chrono::steady_clock::now();
    // Both callbacks answer at once, so the measured time holds no waiting for a choice.
    PreparedOdbJob prepared = load_odb_job(
        KestUtil::from_path(root), [](OdbImportOptions&) { return std::optional<std::uint32_t>(0); },
        [](OdbImportOptions&) { return true; }, make_odb_unzipper(unzipper), false);
    load_seconds += std::chrono::duration<double>(std::chrono::steady_clock::now() - t0).count();
    // Completeness is tested first, because eda_mesh_data is dereferenced only when the load
    // succeeded.
    if (!prepared.is_complete() || prepared.eda_mesh_data->nets.size() != static_cast<std::size_t>(bench_job_nets)) {
      state.SkipWithError(("the job did not load: " + KestUtil::wide_to_utf8(prepared.job.error)).c_str());
      // SkipWithError does not leave the loop by itself. Breaking instead of returning still
      // reaches the removal of the directory.
      break;
    }
    benchmark::DoNotOptimize(prepared);
    // The ceiling is measured once per load, so the two sums cover equally many runs and can be
    // divided directly.
    features_seconds += bench_job_features_seconds(root);
  }
  fs::remove_all(root);
  state.counters["features"] = 4.0 * bench_job_features;
  // Higher is better: 0.6 s for the features against 1.5 s for the load gives 0.4. The test keeps
  // a zero load time out of the division.
  state.counters["vs_features_parse"] = load_seconds > 0 ? features_seconds / load_seconds : 0.0;
}

}  // namespace

BENCHMARK(BM_OdbJobLoad)->Unit(benchmark::kMillisecond)->Iterations(3);
BENCHMARK_MAIN();
