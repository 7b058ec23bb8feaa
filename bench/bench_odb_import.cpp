// The whole ODB++ import of the user interface on a generated 4-layer 100 x 80 mm job: about
// 2,000 pads and traces on the signal layers, nets over them, vias, a top solder mask and placed
// resistors. The dialogs are answered at once. The ceiling is the reader's `load_odb_job` of
// the same job alone (parse and preparation); `vs_load_odb_job` is the import's time over
// that (how much the board loader and the finalization add). Also reported: the resident
// peak after the first import (`peak_rss_MiB`) and its growth over the import
// (`peak_rss_growth_MiB`). Setup and the first (cold) import stay outside the timed
// iterations.

#include <benchmark/benchmark.h>

#include <sys/resource.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <memory>
#include <optional>
#include <string>

#include "KestECAD/src/Board/OdbLoaderResult.h"
#include "KestECAD/src/OdbImport/OdbImportDialogs.h"
#include "KestECAD/src/OdbImport/OdbJobLoader.h"
#include "QuorlitexCore/src/Session/OptionsAccess.h"
#include "QuorlitexGUI/src/Standalone/GUI/odbimport/ODBImporterImpl.h"
#include "foundation/logging/Logger.h"
#include "foundation/progress/ProgressObserver.h"
#include "foundation/text/TextUtils.h"
#include "bench/OdbImportStandIns.h"

namespace fs = std::filesystem;

namespace {

using namespace bench_odb;

constexpr int kImportNets = 40;
constexpr int kImportPerLayer = 500;  // pads and traces per signal layer
constexpr int kImportVias = 100;
constexpr int kImportResistors = 20;
const char* const kImportSignals[] = {"l1", "l2", "l3", "l4"};

void import_write(const fs::path& root, const std::string& relative, const std::string& text) {
  const fs::path target = root.string() + relative;
  fs::create_directories(target.parent_path());
  std::ofstream out(target, std::ios::binary);
  out.write(text.data(), static_cast<std::streamsize>(text.size()));
}

std::string import_layer(int row, const char* type, const char* name) {
  return "LAYER {\nROW=" + std::to_string(row) + "\nCONTEXT=BOARD\nTYPE=" + type + "\nNAME=" + name +
         "\nPOLARITY=POSITIVE\n}\n";
}

// A grid of pads and short traces over the board, 4 mm apart, clear of the vias' column.
std::string import_signal_features() {
  std::string out = "UNITS=MM\n$0 r200\n$1 rect600x600\n";
  char line[128];
  for (int i = 0; i < kImportPerLayer; ++i) {
    const double x = 2.0 + (i % 25) * 3.8, y = 2.0 + (i / 25) * 3.8;
    if (i % 2 == 0)
      std::snprintf(line, sizeof line, "P %.3f %.3f 1 P 0 0\n", x, y);
    else
      std::snprintf(line, sizeof line, "L %.3f %.3f %.3f %.3f 0 P 0\n", x - 0.8, y, x + 0.8, y);
    out += line;
  }
  return out;
}

void import_write_job(const fs::path& root) {
  import_write(root, "/misc/info", "ODB_VERSION_MAJOR=8\nODB_VERSION_MINOR=1\nJOB_NAME=bench\nUNITS=MM\n");
  import_write(root, "/misc/attrlist", "UNITS=MM\n.board_thickness=1.6\n");
  std::string matrix = "STEP {\nCOL=1\nNAME=pcb\n}\n";
  matrix += import_layer(1, "COMPONENT", "comp_+_top") + import_layer(2, "SOLDER_MASK", "smt");
  for (int k = 0; k < 4; ++k) matrix += import_layer(3 + k, "SIGNAL", kImportSignals[k]);
  matrix += "LAYER {\nROW=7\nCONTEXT=BOARD\nTYPE=DRILL\nNAME=drill\nPOLARITY=POSITIVE\nSTART_NAME=l1\nEND_NAME=l4\n}\n";
  import_write(root, "/matrix/matrix", matrix);
  import_write(root, "/steps/pcb/stephdr", "UNITS=MM\nX_ORIGIN=0\nY_ORIGIN=0\n");
  import_write(root, "/steps/pcb/profile",
               "UNITS=MM\nS P 0\nOB 0 0 I\nOS 0 80\nOS 100 80\nOS 100 0\nOS 0 0\nOE\nSE\n");

  // Nets: every feature of every signal layer in turn, the vias shared out.
  std::string eda = "HDR bench\nUNITS=MM\nLYR comp_+_top smt l1 l2 l3 l4 drill\n";
  for (int n = 0; n < kImportNets; ++n) {
    eda += "NET N" + std::to_string(n) + "\nSNT TRC\n";
    for (int k = 0; k < 4; ++k)
      for (int f = n; f < kImportPerLayer; f += kImportNets)
        eda += "FID C " + std::to_string(2 + k) + " " + std::to_string(f) + "\n";
    eda += "SNT VIA\n";
    for (int v = n; v < kImportVias; v += kImportNets) eda += "FID H 6 " + std::to_string(v) + "\n";
  }
  eda += "PKG RES0603 1 -1 -0.5 1 0.5\nRC -1 -0.5 2 1\n"
         "PIN 1 S -0.5 0 0 E S\nRC -0.8 -0.3 0.6 0.6\n"
         "PIN 2 S 0.5 0 0 E S\nRC 0.2 -0.3 0.6 0.6\n";
  import_write(root, "/steps/pcb/eda/data", eda);

  const std::string signal = import_signal_features();
  for (const char* name : kImportSignals)
    import_write(root, std::string("/steps/pcb/layers/") + name + "/features", signal);
  // The mask opening encloses the pad under it: the builder refuses an opening edge across copper.
  for (const char* name : {"smt"})
    import_write(root, std::string("/steps/pcb/layers/") + name + "/features", "UNITS=MM\n$0 rect700x700\nP 2 2 0 P 0 0\n");
  std::string drills = "UNITS=MM\n$0 r300\n";
  char line[96];
  for (int v = 0; v < kImportVias; ++v) {
    std::snprintf(line, sizeof line, "P %.3f %.3f 0 P 0 0\n", 3.9 + (v % 25) * 3.8, 3.9 + (v / 25) * 15.2);
    drills += line;
  }
  import_write(root, "/steps/pcb/layers/drill/features", drills);
  import_write(root, "/steps/pcb/layers/drill/tools",
               "UNITS=MM\nTHICKNESS=0\nUSER_PARAMS=\nTOOLS {\nNUM=1\nTYPE=PLATED\nTYPE2=STANDARD\n"
               "MIN_TOL=0\nMAX_TOL=0\nBIT=\nFINISH_SIZE=300\nDRILL_SIZE=300\n}\n");
  std::string components = "UNITS=MM\nID=1\n";
  for (int r = 0; r < kImportResistors; ++r) {
    std::snprintf(line, sizeof line, "CMP 0 %.3f 70 0 N R%d RES_10K\n", 5.0 + r * 4.5, r + 1);
    components += line;
  }
  import_write(root, "/steps/pcb/layers/comp_+_top/components", components);
  import_write(root, "/steps/pcb/layers/comp_+_top/attrlist", "UNITS=MM\n");
}

long peak_rss_kib() {
  rusage usage{};
  getrusage(RUSAGE_SELF, &usage);
  return usage.ru_maxrss;
}

double load_seconds(const std::wstring& root) {
  NoUnzipper unzipper;
  const auto t0 = std::chrono::steady_clock::now();
  KestECAD::PreparedOdbJob prepared = KestECAD::load_odb_job(
      root, [](KestECAD::OdbImportOptions&) { return std::optional<std::uint32_t>(0); }, &TakeAll::take_all,
      KestECAD::make_odb_unzipper(unzipper), false);
  benchmark::DoNotOptimize(prepared);
  return std::chrono::duration<double>(std::chrono::steady_clock::now() - t0).count();
}

void BM_OdbImport(benchmark::State& state) {
  KestUtil::set_logger(std::make_unique<StderrLogger>(std::set<KestUtil::Logger::Severity>{KestUtil::Logger::Warning, KestUtil::Logger::Error},
                                                       std::set<std::wstring>{L"Quorlitex", L"KestECAD"}));
  const fs::path root = fs::temp_directory_path() / ("bench_odb_import_" + std::to_string(::getpid()));
  fs::remove_all(root);
  import_write_job(root);
  const std::wstring job = KestUtil::from_path(root);
  quorlitex::ODBImporterImpl importer(std::make_unique<TakeAll>(), std::make_shared<NoBoxes>());
  const QuorlitexCore::OptionsAccess options;
  NoUnzipper unzipper;
  long ticks = 0;

  const long rss_before = peak_rss_kib();
  {
    InPlaceObserver observer;  // the cold run: page faults, not the code
    const KestECAD::OdbLoaderResult result = importer.import(job, options, ticks, unzipper, observer);
    if (!result.is_complete()) {
      const std::string why = "the generated job did not import (see the warnings above): " + KestUtil::wide_to_utf8(result.job.error);
      state.SkipWithError(why.c_str());
      fs::remove_all(root);
      return;
    }
  }
  const long rss_after = peak_rss_kib();
  load_seconds(job);

  double import_total = 0.0, load_total = 0.0;
  for (auto _ : state) {
    InPlaceObserver observer;
    const auto t0 = std::chrono::steady_clock::now();
    KestECAD::OdbLoaderResult result = importer.import(job, options, ticks, unzipper, observer);
    import_total += std::chrono::duration<double>(std::chrono::steady_clock::now() - t0).count();
    benchmark::DoNotOptimize(result);
    state.PauseTiming();
    load_total += load_seconds(job);
    state.ResumeTiming();
  }
  fs::remove_all(root);
  state.counters["features"] = 4.0 * kImportPerLayer;
  state.counters["peak_rss_MiB"] = static_cast<double>(rss_after) / 1024.0;
  state.counters["peak_rss_growth_MiB"] = static_cast<double>(rss_after - rss_before) / 1024.0;
  state.counters["vs_load_odb_job"] = load_total > 0 ? import_total / load_total : 0.0;
  std::printf("import / load_odb_job of the same job: %.2f\n", load_total > 0 ? import_total / load_total : 0.0);
}

}  // namespace

BENCHMARK(BM_OdbImport)->Unit(benchmark::kMillisecond)->Iterations(3);
BENCHMARK_MAIN();
