// The clearance engine's conductor-pair pre-computation (conductor nodes and pair table,
// voxel entry, overlaps, visible distances) against the number of conductors and against the
// triangle count of two conductors. Models, scene and engine are made outside the timed
// region, and one untimed pass warms every run. Each run prints its time per unit and the
// ratio to the ceiling named here: 2 ms per conductor pair within reach, 20 us per triangle.

#include <benchmark/benchmark.h>
#include <omp.h>

#include <cmath>
#include <limits>
#include <memory>
#include <set>
#include <vector>

#include "KestGeometry/src/Core/KestMesh.h"
#include "KestGeometry/tests/support/CompactFixtures.h"
#include "electrics/src/Clearance/ClearanceImpl.h"
#include "electrics/src/Domains/Domain.h"
#include "electrics/src/RayScene/MeshRayScene.h"
#include "electrics/tests/support/ClearanceNetsModel.h"
#include "electrics/tests/support/SilentObserver.h"
#include "foundation/progress/ProgressObserver.h"

namespace {

using namespace KestElectrics;
using KestGeometry::Vec3;

constexpr double kPairCeilingSeconds = 2e-3;
constexpr double kTriangleCeilingSeconds = 20e-6;

class PairEngine : public ClearanceImpl {
 public:
  using ClearanceImpl::ClearanceImpl;
  void prepare(const std::vector<ComputationRequest>& requests) {
    reset();
    config->set_requests(requests);
    results->begin(requests);
    sources = config->source_entities();
    severalSources = sources.size() > 1;
    m_graph.currentSource = severalSources ? -1 : int(*sources.begin());
  }
  void pairs() {
    maximumDistance = computeMaximumDistance();
    initializeConductorNodes(false);
    KestMath::BoundingBox box;
    for (const auto& v : mesh.m_vertices) box.extend(v.position);
    voxels.reset();
    voxels.initialize(box, 20);
    voxels.initializeConductors(m_graph.ConductorNodes, conductorsToPrecompute);
    precomputeConductorToConductorOverlaps();
    precomputeConductorToConductorDistances();
  }
  std::size_t activePairs() const {
    std::size_t n = 0;
    for (const auto& r : m_graph.ConductorPrecomputations) n += r.distance != kLargestDistance;
    return n;
  }
};

// Every solid a conductor of its own net; each pair requests limit 3.
struct Model : KestElectricsTest::ClearanceNetsModel<PairEngine> {
  std::vector<ComputationRequest> requests;
  std::size_t triangles = 0;

  explicit Model(const std::vector<KestGeometryTest::TestSolid>& solids)
      : ClearanceNetsModel(KestGeometryTest::make_compact_mesh(solids)) {
    const int n = int(solids.size());
    std::vector<std::vector<int>> faces(static_cast<std::size_t>(n));
    for (const auto& f : mesh.m_faces) {
      faces[std::size_t(f.part)].push_back(f.id);
      triangles += f.triangles.size();
    }
    elements.reserve(std::size_t(n));
    for (int i = 0; i < n; ++i) add_net(i, faces[std::size_t(i)], Potential);
    finish();
    make_engine();
    const double inf = std::numeric_limits<double>::infinity();
    for (int i = 0; i < n; ++i)
      for (int j = i + 1; j < n; ++j) requests.push_back({{i, j}, inf, 3.0, 0.0, 3.0});
  }
  void run() {
    engine->prepare(requests);
    engine->pairs();
  }
};

// n unit cubes of triangles on a square lattice with gaps of 1.5.
std::unique_ptr<Model> cubes(int n) {
  std::vector<KestGeometryTest::TestSolid> solids;
  const int side = int(std::ceil(std::sqrt(double(n))));
  for (int k = 0; k < n; ++k) {
    const Vec3 lo(2.5 * (k % side), 2.5 * (k / side), 0.0);
    solids.push_back(KestGeometryTest::make_box(lo, lo + Vec3(1, 1, 1)));
  }
  return std::make_unique<Model>(solids);
}

// Two faceted pins of radius 1 standing 1 apart.
std::unique_ptr<Model> pins(int segments) {
  KestGeometryTest::TestSolid a = KestGeometryTest::make_cylinder(1.0, 2.0, segments);
  KestGeometryTest::TestSolid b = a;
  const Vec3 shift(3.0, 0.0, 0.0);
  for (auto& p : b.points) p = p + shift;
  for (auto& surface : b.surfaces) surface.origin = surface.origin + shift;
  return std::make_unique<Model>(std::vector<KestGeometryTest::TestSolid>{a, b});
}

void report(benchmark::State& state, double units, double ceiling) {
  state.counters["units"] = units;
  state.counters["s_per_unit"] =
      benchmark::Counter(units, benchmark::Counter::kIsIterationInvariantRate |
                                    benchmark::Counter::kInvert);
  state.counters["ratio_to_ceiling"] =
      benchmark::Counter(units * ceiling, benchmark::Counter::kIsIterationInvariantRate |
                                              benchmark::Counter::kInvert);
}

void BM_PairsByConductorCount(benchmark::State& state) {
  const std::unique_ptr<Model> model = cubes(int(state.range(0)));
  model->run();  // warm
  const double pairs = double(model->engine->activePairs());
  for (auto _ : state) {
    model->run();
    benchmark::ClobberMemory();
  }
  report(state, pairs, kPairCeilingSeconds);
}

void BM_PairsByTriangleCount(benchmark::State& state) {
  const std::unique_ptr<Model> model = pins(int(state.range(0)));
  model->run();  // warm
  const double triangles = double(model->triangles);
  for (auto _ : state) {
    model->run();
    benchmark::ClobberMemory();
  }
  report(state, triangles, kTriangleCeilingSeconds);
}

BENCHMARK(BM_PairsByConductorCount)->Arg(4)->Arg(16)->Arg(36)->Arg(64)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_PairsByTriangleCount)->Arg(16)->Arg(32)->Arg(64)->Arg(128)->Unit(benchmark::kMillisecond);

}  // namespace

BENCHMARK_MAIN();
