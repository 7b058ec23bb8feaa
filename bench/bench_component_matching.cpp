// The board import's component matching over a components folder of 5,000 generated .qxe files:
// the scan (file names, headers and attributes) followed by matching 5,000 footprint and part
// name entries. The ceiling is reading the 5,000 headers alone (the same header-only reads the
// scan makes, without listing, maps or matching); `vs_headers` is the scan and match time over
// theirs. Ceiling: 2.0. The files are written once outside the timed runs.

#include <benchmark/benchmark.h>

#include <unistd.h>

#include <QApplication>
#include <QSettings>
#include <QWidget>

#include <chrono>
#include <cstdio>
#include <filesystem>
#include <memory>
#include <string>
#include <vector>

#include "KestECAD/src/Board/PrecomputedComponent.h"
#include "KestGeometry/tests/support/TestMeshes.h"
#include "QuorlitexGUI/src/Standalone/GUI/odbimport/OdbNameMatchingQt.h"
#include "QuorlitexGUI/src/Standalone/GUI/options/Options.h"
#include "QuorlitexGUI/src/Standalone/GUI/qt/QtFactory.h"
#include "QuorlitexGUI/src/Standalone/GUI/qt/QtMemoryChecker.h"
#include "QuorlitexGUI/src/Standalone/GUI/qt/QtResources.h"
#include "foundation/fileformats/FileReplace.h"
#include "foundation/text/QtText.h"
#include "foundation/text/TextUtils.h"

namespace fs = std::filesystem;

namespace {

constexpr int match_bench_files = 5000;
constexpr double match_bench_ceiling = 2.0;

// 5,000 files "PKG_<i>_<variant>" of one tetrahedron with two attributes each, one of them
// shared by two files (so dropped as ambiguous).
struct MatchBenchFolder {
  fs::path path = fs::temp_directory_path() / ("bench_component_matching_" + std::to_string(::getpid()));
  MatchBenchFolder() {
    fs::create_directories(path);
    KestGeometry::KestMesh mesh(80);
    KestGeometryTest::add_test_part(mesh, KestGeometryTest::make_tetrahedron(), "body");
    quorlitex::PrecomputedComponentExport data;
    data.source_name = L"model.step";
    data.up_axis = 2;
    data.default_cti = 100;
    for (int i = 0; i < match_bench_files; ++i) {
      const std::wstring name = L"PKG_" + std::to_wstring(i) + L"_" + std::to_wstring(i % 7);
      data.component_name = name;
      data.attributes = {L"PART" + std::to_wstring(i), L"FAMILY" + std::to_wstring(i / 2)};
      const auto bytes = quorlitex::encode_precomputed_component(mesh, {0}, data, 5);
      if (!bytes || !KestUtil::write_file_replacing(path / (KestUtil::wide_to_utf8(name) + ".qxe"), *bytes))
        std::abort();
    }
  }
  ~MatchBenchFolder() {
    std::error_code ec;
    fs::remove_all(path, ec);
  }
};

const MatchBenchFolder& match_bench_folder() {
  static const MatchBenchFolder folder;
  return folder;
}

// Entries found by every kind of rule: a stripped file name, an attribute, a file name with
// its suffix, and names found by nothing.
std::vector<KestECAD::ComponentMatching> match_bench_entries() {
  std::vector<KestECAD::ComponentMatching> entries;
  for (int i = 0; i < match_bench_files; ++i) {
    switch (i % 4) {
      case 0: entries.push_back({L"PKG_" + std::to_wstring(i) + L"_" + std::to_wstring(i % 7), L"X", L""}); break;
      case 1: entries.push_back({L"SOMETHING", L"PART" + std::to_wstring(i), L""}); break;
      case 2: entries.push_back({L"PKG_" + std::to_wstring(i) + L"_" + std::to_wstring(i % 7) + L"_TOP", L"", L""}); break;
      default: entries.push_back({L"NONE" + std::to_wstring(i), L"NOPART", L""}); break;
    }
  }
  return entries;
}

double seconds_since(std::chrono::steady_clock::time_point t0) {
  return std::chrono::duration<double>(std::chrono::steady_clock::now() - t0).count();
}

// The ceiling: every file's header read on its own.
double match_bench_header_seconds(const std::vector<std::wstring>& paths) {
  const auto t0 = std::chrono::steady_clock::now();
  for (const std::wstring& path : paths) {
    quorlitex::PrecomputedComponentInfo info;
    if (!quorlitex::read_precomputed_component_info(path, info)) std::abort();
    benchmark::DoNotOptimize(info.attributes.data());
  }
  return seconds_since(t0);
}

void BM_ScanAndMatchComponentFiles(benchmark::State& state) {
  const MatchBenchFolder& folder = match_bench_folder();
  std::vector<std::wstring> paths;
  for (const auto& entry : fs::directory_iterator(folder.path)) paths.push_back(KestUtil::from_path(entry.path()));

  QWidget window;
  auto resources = quorlitex::make_qt_resources();
  quorlitex::QtMemoryCheckerDebug checker;
  quorlitex::QtFactory factory(&window, *resources, checker);
  quorlitex::Options options;
  options.setAssetComponentsDirectory(KestUtil::to_qstring(KestUtil::from_path(folder.path)));
  QSettings settings(QString::fromStdString((folder.path / "settings.ini").string()), QSettings::IniFormat);
  std::vector<KestECAD::ComponentMatching> entries;
  quorlitex::OdbNameMatchingQt matching(options, factory, *resources, settings, L"^(.+).(?:stp|step)$", &entries);

  // Warm the page cache and the allocator once outside the timed runs.
  matching.scan_component_files();
  match_bench_header_seconds(paths);
  double scan_seconds = 0.0, header_seconds = 0.0;
  std::size_t matched = 0;
  for (auto _ : state) {
    state.PauseTiming();
    entries = match_bench_entries();
    state.ResumeTiming();
    const auto t0 = std::chrono::steady_clock::now();
    matching.scan_component_files();
    matching.match_all();
    scan_seconds += seconds_since(t0);
    state.PauseTiming();
    header_seconds += match_bench_header_seconds(paths);
    matched = 0;
    for (const KestECAD::ComponentMatching& e : entries) matched += e.component_file.empty() ? 0 : 1;
    state.ResumeTiming();
  }
  if (matching.component_files().size() != static_cast<std::size_t>(match_bench_files) ||
      matched != static_cast<std::size_t>(match_bench_files) / 4 * 3)
    state.SkipWithError("unexpected scan or match result");
  const double ratio = header_seconds > 0.0 ? scan_seconds / header_seconds : 0.0;
  state.counters["files"] = match_bench_files;
  state.counters["matched"] = static_cast<double>(matched);
  state.counters["vs_headers"] = ratio;
  state.counters["ceiling"] = match_bench_ceiling;
  std::printf("scan and match: %.2f times reading the headers alone (ceiling %.1f)\n", ratio,
              match_bench_ceiling);
}

}  // namespace

BENCHMARK(BM_ScanAndMatchComponentFiles)->Unit(benchmark::kMillisecond)->Iterations(5);

int main(int argc, char** argv) {
  // No window is shown: the widgets need an application, not a display.
  if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM")) qputenv("QT_QPA_PLATFORM", "offscreen");
  QApplication app(argc, argv);
  benchmark::Initialize(&argc, argv);
  benchmark::RunSpecifiedBenchmarks();
  benchmark::Shutdown();
  return 0;
}
