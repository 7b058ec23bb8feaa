// The batch table of the ECAD component manager over many large component sources: every
// source has a version 5 component file, so each refresh needs the MD5 of every source.
//
// Sources: QUORLITEX_BENCH_SOURCES (default 200) files of QUORLITEX_BENCH_SOURCE_MB (default
// 50) MB each, hard links of one file so that the folder costs the disk one source only.
//
// Ceiling: reading the same bytes (every source in blocks of 8192 bytes, nothing computed),
// measured outside the timed loop on the same warm page cache. "vs_read" is the fraction of
// the ceiling's speed that a refresh with all digests computed reaches; a second refresh
// with the remembered digests (size and modification time unchanged) is timed on its own.
//
// Run under cmake/run-headless.sh (the manager is a dialog of the program).

#include <benchmark/benchmark.h>

#include <QApplication>
#include <QDir>
#include <QFile>
#include <QTemporaryDir>
#include <QWidget>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <memory>
#include <string>

#include <unistd.h>

#include "KestECAD/src/Board/PrecomputedComponent.h"
#include "KestGeometry/src/Core/KestMesh.h"
#include "KestGeometry/tests/support/TestMeshes.h"
#include "QuorlitexGUI/src/Standalone/GUI/components/PcbComponentManager.h"
#include "QuorlitexGUI/src/Standalone/GUI/qt/FileDialog.h"
#include "QuorlitexGUI/src/Standalone/GUI/qt/QtResources.h"
#include "QuorlitexGUI/tests/GuiHarness.h"
#include "foundation/text/QtText.h"

namespace {

int env_int(const char* name, int fallback) {
  const char* v = std::getenv(name);
  return v && std::atoi(v) > 0 ? std::atoi(v) : fallback;
}

double seconds_since(std::chrono::steady_clock::time_point start) {
  return std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
}

struct Folder {
  Folder() {
    sources = env_int("QUORLITEX_BENCH_SOURCES", 200);
    megabytes = env_int("QUORLITEX_BENCH_SOURCE_MB", 50);
    harness.opts->initializeDirectories();
    source = harness.data.path() + "/sources/";
    target = harness.data.path() + "/components/";
    QDir().mkpath(source);
    QDir().mkpath(target);
    harness.opts->setAssetSourceDirectory(source);
    harness.opts->setAssetComponentsDirectory(target);
    const QString first = source + "s0.qxs3";
    {
      QFile f(first);
      f.open(QIODevice::WriteOnly);
      QByteArray block(1 << 20, '\0');
      for (int i = 0; i < block.size(); ++i) block[i] = static_cast<char>((i * 131) & 0xFF);
      for (int i = 0; i < megabytes; ++i) f.write(block);
    }
    // Hard links: one inode, its digest for every source.
    for (int i = 1; i < sources; ++i) {
      const QString path = source + QString("s%1.qxs3").arg(i);
      if (::link(first.toUtf8().constData(), path.toUtf8().constData()) != 0) QFile::copy(first, path);
    }
    const std::string digest = quorlitex::file_md5_hex(first);
    KestGeometry::KestMesh mesh(80);
    KestGeometryTest::add_test_part(mesh, KestGeometryTest::make_cube(1.0), "body");
    for (int i = 0; i < sources; ++i) {
      quorlitex::PrecomputedComponentExport data;
      data.component_name = KestUtil::from_qstring(QString("S%1").arg(i));
      data.source_name = KestUtil::from_qstring(QString("s%1.qxs3").arg(i));
      data.source_digest = digest;
      const auto bytes = quorlitex::encode_precomputed_component(mesh, {0}, data, 5);
      QFile f(target + QString("S%1.qxe").arg(i));
      f.open(QIODevice::WriteOnly);
      f.write(bytes->data(), static_cast<qint64>(bytes->size()));
    }
    resources = quorlitex::make_qt_resources();
    files = std::make_unique<quorlitex::FileDialog>(&window, *harness.store, harness.data.path());
    manager = std::make_unique<quorlitex::PcbComponentManager>(&window, *files, harness, *resources);
    manager->initialize();
  }
  // Seconds to read every source once (the ceiling).
  double read_all() const {
    const auto start = std::chrono::steady_clock::now();
    char block[8192];
    for (int i = 0; i < sources; ++i) {
      QFile f(source + QString("s%1.qxs3").arg(i));
      f.open(QIODevice::ReadOnly);
      while (f.read(block, sizeof block) > 0) {
      }
    }
    return seconds_since(start);
  }
  // Seconds of one refresh until every status is known.
  double refresh() {
    const auto start = std::chrono::steady_clock::now();
    manager->refresh_batch_table();
    while (manager->digests_pending()) QCoreApplication::processEvents(QEventLoop::AllEvents, 5);
    QCoreApplication::processEvents();
    return seconds_since(start);
  }

  int sources = 0, megabytes = 0;
  quorlitex::testing::HarnessBase harness;
  QWidget window;
  QString source, target;
  std::unique_ptr<quorlitex::QtResources> resources;
  std::unique_ptr<quorlitex::FileDialog> files;
  std::unique_ptr<quorlitex::PcbComponentManager> manager;
};

Folder* folder = nullptr;
double ceiling = 0, computed = 0, reused = 0;

void BM_RefreshComputingDigests(benchmark::State& state) {
  ceiling = folder->read_all();  // warms the page cache as well
  ceiling = folder->read_all();
  double total = 0;
  for (auto _ : state) {
    folder->manager->digests().clear();
    total += folder->refresh();
  }
  computed = total / static_cast<double>(state.iterations());
  state.counters["vs_read"] = ceiling / computed;
}
BENCHMARK(BM_RefreshComputingDigests)->Iterations(2)->UseRealTime()->Unit(benchmark::kMillisecond);

void BM_RefreshReusingDigests(benchmark::State& state) {
  folder->refresh();
  double total = 0;
  for (auto _ : state) total += folder->refresh();
  reused = total / static_cast<double>(state.iterations());
  state.counters["vs_read"] = ceiling / reused;
}
BENCHMARK(BM_RefreshReusingDigests)->Iterations(5)->UseRealTime()->Unit(benchmark::kMillisecond);

}  // namespace

int main(int argc, char** argv) {
  QApplication app(argc, argv);
  quorlitex::register_gui_resources();
  Folder f;
  folder = &f;
  benchmark::Initialize(&argc, argv);
  benchmark::RunSpecifiedBenchmarks();
  benchmark::Shutdown();
  std::printf("batch table refresh over %d sources of %d MB vs reading the same bytes (%.3f s): "
              "%.3f of the ceiling's speed with digests computed, %.1f with digests reused\n",
              f.sources, f.megabytes, ceiling, computed > 0 ? ceiling / computed : 0.0,
              reused > 0 ? ceiling / reused : 0.0);
  folder = nullptr;
  return 0;
}
