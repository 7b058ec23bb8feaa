// Conductive element pair distances: unit cubes in a square grid 0.5 apart (10 to 1,000
// elements) and a finely meshed plate under a box 0.5 above it. The grid build, the whole
// computation with its stages (grids, candidates, measurement regions, finalisation) and the
// ECAD merger's net grouping (its second stage) are timed apart; the ceiling is the same
// computation on one thread, and every run prints its speed-up over it.

#include <benchmark/benchmark.h>
#include <omp.h>

#include <chrono>
#include <cmath>
#include <map>
#include <memory>
#include <vector>

#include "KestECAD/src/Board/EdaMeshData.h"
#include "KestGeometry/src/Core/KestMesh.h"
#include "KestGeometry/tests/support/CompactFixtures.h"
#include "QuorlitexCore/src/Meta/EcadElementMerger.h"
#include "QuorlitexCore/src/Meta/PairDistances.h"
#include "QuorlitexCore/src/Meta/PrimitiveGrid.h"
#include "electrics/src/RayScene/MeshRayScene.h"
#include "QuorlitexCore/tests/QuietObserver.h"
#include "foundation/progress/ProgressObserver.h"

namespace {

using KestGeometry::Vec3;

// One element per component, the element index written into its faces.
struct Model {
  explicit Model(std::vector<KestGeometryTest::TestSolid> solids)
      : mesh(KestGeometryTest::make_compact_mesh(solids)) {
    mesh.reset_part_index_lists();
    // The component number of a face is used directly as an element index below, so it must lie in
    // [0, number of components).
    elements.resize(mesh.m_components.size());
    for (KestGeometry::kest_Face& f : mesh.m_faces) {
      f.partner_key = f.component;
      elements[static_cast<std::size_t>(f.component)].faces().insert(f.id);
      elements[static_cast<std::size_t>(f.component)].add_global_brep(f.surface);
    }
    parts.assign(mesh.m_parts.size(), true);
    scene.build(mesh, true);
    // One empty record per element keeps the merger's records in step with the elements vector.
    for (std::size_t i = 0; i < elements.size(); ++i) merger.add_element_record({});
  }
  // Each call builds a new computation over the same model. The stage times are copied out because
  // the computation ends with the call; the next run overwrites them.
  QuorlitexCore::Meta::PairDistanceMap run() {
    QuorlitexCore::Meta::PairDistanceComputation computation(mesh, scene, observer, elements, parts,
                                                             parts, merger);
    QuorlitexCore::Meta::PairDistanceMap map = computation.run();
    stages = computation.stage_seconds();
    return map;
  }

  KestGeometry::KestMesh mesh;
  KestElectrics::MeshRayScene scene;
  std::vector<KestElectrics::ConductiveElement> elements;
  std::vector<bool> parts;
  KestECAD::EdaMeshData eda;
  QuorlitexCoreTest::QuietObserver observer;
  // Declared after mesh, eda, observer and elements because it is constructed from them, and
  // members are constructed in declaration order.
  QuorlitexCore::Meta::EcadElementMerger merger{mesh, eda, observer, elements};
  QuorlitexCore::Meta::PairDistanceStageSeconds stages;
};

// Fills rows of ceil(sqrt(count)) cubes at a pitch of 1.5, which leaves gaps of 0.5 between unit
// cubes. For count 10 the side is 4, the rows hold 4, 4 and 2 cubes, and cube 5 starts at (1.5,
// 1.5, 0).
std::vector<KestGeometryTest::TestSolid> cube_grid(int count) {
  const int side = static_cast<int>(std::ceil(std::sqrt(static_cast<double>(count))));
  std::vector<KestGeometryTest::TestSolid> solids;
  for (int i = 0; i < count; ++i) {
    const Vec3 low(1.5 * (i % side), 1.5 * (i / side), 0.0);
    solids.push_back(KestGeometryTest::make_box(low, low + Vec3(1, 1, 1)));
  }
  return solids;
}

// Plate [0, n]^2 x [0, 1] with unit-square grids of triangles on top and bottom (about
// 4 n^2 faces), and a box over its middle 0.5 above the top.
std::vector<KestGeometryTest::TestSolid> fine_plate_and_box(int n) {
  KestGeometryTest::TestSolid plate;
  const auto plane = [](const Vec3& origin, const Vec3& normal) {
    KestGeometry::AnalyticalSurfaceData s;
    s.type = KestGeometry::Plane;
    s.origin = origin;
    s.axis = normal;
    return s;
  };
  // The order is fixed by the surface numbers 0 to 5 given to the faces below: top, bottom, y = 0,
  // x = n, y = n, x = 0. Each normal points out of the plate.
  plate.surfaces = {plane(Vec3(0, 0, 1), Vec3(0, 0, 1)), plane(Vec3(0, 0, 0), Vec3(0, 0, -1)),
                    plane(Vec3(0, 0, 0), Vec3(0, -1, 0)), plane(Vec3(n, 0, 0), Vec3(1, 0, 0)),
                    plane(Vec3(0, n, 0), Vec3(0, 1, 0)), plane(Vec3(0, 0, 0), Vec3(-1, 0, 0))};
  const int row = n + 1;
  for (int z = 0; z < 2; ++z) {
    for (int y = 0; y <= n; ++y) {
      for (int x = 0; x <= n; ++x) plate.points.emplace_back(x, y, z);
    }
  }
  // Index of a lattice point, matching the z, y, x order in which the points were added. With n =
  // 158 a row has 159 points, so the top layer starts at 159 * 159 = 25,281.
  const auto at = [&](int x, int y, int z) { return z * row * row + y * row + x; };
  for (int y = 0; y < n; ++y) {
    for (int x = 0; x < n; ++x) {
      // Top triangles run counter-clockwise seen from above and bottom ones the other way round,
      // so both wind outward like their surface normals.
      plate.faces.push_back({{at(x, y, 1), at(x + 1, y, 1), at(x + 1, y + 1, 1)}, 0});
      plate.faces.push_back({{at(x, y, 1), at(x + 1, y + 1, 1), at(x, y + 1, 1)}, 0});
      plate.faces.push_back({{at(x, y, 0), at(x + 1, y + 1, 0), at(x + 1, y, 0)}, 1});
      plate.faces.push_back({{at(x, y, 0), at(x, y + 1, 0), at(x + 1, y + 1, 0)}, 1});
    }
  }
  // The side walls are one quad per unit step and reuse the lattice points of the top and bottom
  // rims, so the plate closes without duplicate vertices.
  for (int i = 0; i < n; ++i) {
    plate.faces.push_back({{at(i, 0, 0), at(i + 1, 0, 0), at(i + 1, 0, 1), at(i, 0, 1)}, 2});
    plate.faces.push_back({{at(n, i, 0), at(n, i + 1, 0), at(n, i + 1, 1), at(n, i, 1)}, 3});
    plate.faces.push_back({{at(i + 1, n, 0), at(i, n, 0), at(i, n, 1), at(i + 1, n, 1)}, 4});
    plate.faces.push_back({{at(0, i + 1, 0), at(0, i, 0), at(0, i, 1), at(0, i + 1, 1)}, 5});
  }
  // The box is 4 by 4 and starts at z = 1.5, 0.5 above the top at z = 1. For n = 158 it covers 77
  // to 81 in x and y; it stays within the plate's outline only for n of at least 4.
  const double mid = n / 2.0;
  return {plate, KestGeometryTest::make_box(Vec3(mid - 2, mid - 2, 1.5), Vec3(mid + 2, mid + 2, 2.5))};
}

// Only the key identifies a model: a second call with the same key returns the first model
// whatever make is. Cube grids therefore use positive keys and plates negative ones. Models live
// until the program ends, so repeated calls of a benchmark skip the set-up.
Model& cached(int key, std::vector<KestGeometryTest::TestSolid> (*make)(int)) {
  static std::map<int, std::unique_ptr<Model>> models;
  auto& m = models[key];
  if (!m) m = std::make_unique<Model>(make(key));
  return *m;
}

// Seconds of one single-thread run, measured once per model.
double single_thread_seconds(int key, Model& model) {
  // Kept across calls so that every thread count of a model is compared with the same
  // single-thread figure.
  static std::map<int, double> seconds;
  const auto it = seconds.find(key);
  if (it != seconds.end()) return it->second;
  // The OpenMP thread count is process-wide, so it is saved here and put back after the
  // measurement.
  const int before = omp_get_max_threads();
  omp_set_num_threads(1);
  model.run();  // warm
  const auto t0 = std::chrono::steady_clock::now();
  benchmark::DoNotOptimize(model.run());
  const double s = std::chrono::duration<double>(std::chrono::steady_clock::now() - t0).count();
  omp_set_num_threads(before);
  return seconds[key] = s;
}

void run_computation(benchmark::State& state, int key, Model& model) {
  // Taken before the thread count is set for this run, since the first call for a model switches
  // to one thread and back.
  const double one = single_thread_seconds(key, model);
  const int before = omp_get_max_threads();
  omp_set_num_threads(static_cast<int>(state.range(1)));
  model.run();  // warm
  double total = 0.0;
  QuorlitexCore::Meta::PairDistanceStageSeconds stages;
  for (auto _ : state) {
    const auto t0 = std::chrono::steady_clock::now();
    benchmark::DoNotOptimize(model.run());
    const double s = std::chrono::duration<double>(std::chrono::steady_clock::now() - t0).count();
    // The benchmarks using this function are registered with UseManualTime, so this is the time
    // they report.
    state.SetIterationTime(s);
    total += s;
    // The model holds the stages of its latest run only, so they are added up after each iteration
    // and averaged below.
    stages.grids += model.stages.grids;
    stages.candidates += model.stages.candidates;
    stages.measurement += model.stages.measurement;
    stages.finalisation += model.stages.finalisation;
  }
  omp_set_num_threads(before);
  const double runs = static_cast<double>(state.iterations());
  // Single-thread time over mean time per run: 0.8 s against 5 runs totalling 1.0 s gives 0.8 /
  // 0.2 = 4.
  state.counters["speedup_vs_1_thread"] = one / (total / runs);
  state.counters["grids_ms"] = 1e3 * stages.grids / runs;
  state.counters["candidates_ms"] = 1e3 * stages.candidates / runs;
  state.counters["regions_ms"] = 1e3 * stages.measurement / runs;
  state.counters["finalisation_ms"] = 1e3 * stages.finalisation / runs;
  state.counters["elements"] = static_cast<double>(model.elements.size());
}

void BM_CubeGrid(benchmark::State& state) {
  const int count = static_cast<int>(state.range(0));
  run_computation(state, count, cached(count, cube_grid));
}
// Three sizes times four thread counts make twelve runs; the second argument reaches
// run_computation as range(1).
BENCHMARK(BM_CubeGrid)
    ->ArgsProduct({{10, 100, 1000}, {1, 2, 4, 8}})
    ->UseManualTime()
    ->Unit(benchmark::kMillisecond);

void BM_FinePlate(benchmark::State& state) {
  const int n = static_cast<int>(state.range(0));
  // The negated key keeps plates apart from cube grids in the cache. The lambda turns it back, so
  // key -158 builds the plate with n = 158; it captures nothing and so converts to the function
  // pointer that cached takes.
  Model& model = cached(-n, [](int k) { return fine_plate_and_box(-k); });
  state.counters["faces"] = static_cast<double>(model.mesh.m_faces.size());
  run_computation(state, -n, model);
}
BENCHMARK(BM_FinePlate)->ArgsProduct({{158}, {1, 2, 4, 8}})->UseManualTime()->Unit(benchmark::kMillisecond);

// Both grids alone (single thread by design).
void BM_GridBuild(benchmark::State& state) {
  const int count = static_cast<int>(state.range(0));
  Model& model = cached(count, cube_grid);
  for (auto _ : state) {
    // Both grids are constructed inside the loop, so each iteration times construction and build
    // from scratch.
    QuorlitexCore::Meta::PrimitiveGrid all(model.mesh, model.scene, model.elements);
    QuorlitexCore::Meta::PrimitiveGrid planar(model.mesh, model.scene, model.elements);
    all.build(true);
    planar.build(false);
    benchmark::DoNotOptimize(all.is_built());
  }
}
BENCHMARK(BM_GridBuild)->Arg(100)->Arg(1000)->Unit(benchmark::kMillisecond);

// Merger run over one net per cube with all six surfaces as features (about 10^4 features);
// the net grouping (stage 2) with its scan for the element of each feature dominates and is
// timed alone; the whole run is reported beside it.
void BM_MergerNets(benchmark::State& state) {
  const int count = static_cast<int>(state.range(0));
  Model& model = cached(count, cube_grid);
  // The cached model outlives this call, so the part type set here for the merger is set to
  // Default again after the loop.
  for (KestGeometry::KestPart& p : model.mesh.m_parts) p.type = KestGeometry::KestPartType::Ecad;
  KestECAD::EdaMeshData eda;
  for (int c = 0; c < count; ++c) {
    KestECAD::ComponentSurfaceSet features;
    // A feature is a pair of component and surface number within it, 0 to 5 for a cube. The 1,700
    // cubes registered below give 10,200 features.
    for (int l = 0; l < 6; ++l) features.emplace(c, l);
    eda.nets.emplace_back(L"N" + std::to_wstring(c), -1, std::move(features));
  }
  state.counters["features"] = 6.0 * count;
  double whole = 0.0;
  for (auto _ : state) {
    state.PauseTiming();
    // A fresh copy per iteration lets each merger start from the same elements, and leaves those
    // of the cached model alone. The records are added again because the merger is new too.
    std::vector<KestElectrics::ConductiveElement> elements = model.elements;
    QuorlitexCore::Meta::EcadElementMerger merger(model.mesh, eda, model.observer, elements);
    for (std::size_t i = 0; i < elements.size(); ++i) merger.add_element_record({});
    state.ResumeTiming();
    merger.run({});
    benchmark::DoNotOptimize(elements.size());
    // Index 1 is the second stage, the net grouping; this is the reported time, while the loop
    // below sums all stages for whole_run_ms.
    state.SetIterationTime(merger.stage_seconds()[1]);
    for (double s : merger.stage_seconds()) whole += s;
  }
  state.counters["whole_run_ms"] = 1e3 * whole / static_cast<double>(state.iterations());
  for (KestGeometry::KestPart& p : model.mesh.m_parts) p.type = KestGeometry::KestPartType::Default;
}
// No other benchmark here uses 1,700 cubes, so this one builds its own model, with 42 cubes to a
// row.
BENCHMARK(BM_MergerNets)->Arg(1700)->UseManualTime()->Unit(benchmark::kMillisecond);

}  // namespace

BENCHMARK_MAIN();
