// The ray-query scene against Embree's own single-ray loop: scene build (compact and exact)
// and intersect / occluded throughput over 1..N OpenMP threads, for growing triangle counts.
// Meshes and rays are made once outside the timed region and every measurement is preceded by
// an untimed warm pass. The query benchmarks time the scene's queries and, in the same
// iteration, a plain rtcIntersect1 / rtcOccluded1 loop over the same scene and rays; they print
// both rates and their ratio (scene / Embree; the scene should keep at least 0.5).

#include <benchmark/benchmark.h>
#include <embree3/rtcore.h>
#include <omp.h>

#include <chrono>
#include <cmath>
#include <cstddef>
#include <limits>
#include <map>
#include <memory>
#include <random>
#include <vector>

#include "KestGeometry/src/Core/KestMesh.h"
#include "KestGeometry/src/Core/PartSourceMesh.h"
#include "electrics/src/RayScene/MeshRayScene.h"

namespace {

using KestElectrics::MeshRayScene;
using KestGeometry::KestMesh;
using KestGeometry::Vec3;

// Measures how much MeshRayScene costs on top of raw Embree calls, for queries and for builds. A
// generated sphere grid is turned into either a compact or an exact KestMesh and cached by size
// and kind. The query benchmarks hand a pair of passes to compare, which runs both over one fixed
// ray set and over the Embree scene that MeshRayScene itself exposes, so geometry and rays are
// shared. The build benchmarks reuse the same cache but time only the build call.
constexpr double kPi = 3.141592653589793;
constexpr int kRayCount = 1 << 17;

// A sphere of radius 10 with about `triangles` triangles, as (points, vertex triples).
struct SphereGrid {
  std::vector<Vec3> points;
  std::vector<std::array<int, 3>> triangles;
};

SphereGrid make_sphere(long triangles) {
  // The grid has 2 * rings * segments = 4 * rings^2 triangles, hence the square root of a quarter:
  // 1024 gives 16 rings, 32 segments and 1024 triangles. The lower bound of 4 rings means that no
  // request yields fewer than 64.
  const int rings = std::max(4, static_cast<int>(std::sqrt(static_cast<double>(triangles) / 4.0)));
  const int segments = 2 * rings;
  SphereGrid g;
  // Runs to rings inclusive, because the last row of quads needs a closing row of points. The
  // first and last rows collapse onto the poles, so one triangle of each quad there has
  // practically no area but still counts.
  for (int i = 0; i <= rings; ++i) {
    const double theta = kPi * i / rings;
    for (int j = 0; j < segments; ++j) {
      const double phi = 2.0 * kPi * j / segments;
      g.points.emplace_back(10.0 * std::sin(theta) * std::cos(phi),
                            10.0 * std::sin(theta) * std::sin(phi), 10.0 * std::cos(theta));
    }
  }
  // The modulo closes the seam: with 32 segments, column 32 is column 0 again. Rows are not
  // wrapped, so i may be at most rings.
  const auto at = [&](int i, int j) { return i * segments + (j % segments); };
  for (int i = 0; i < rings; ++i) {
    for (int j = 0; j < segments; ++j) {
      g.triangles.push_back({at(i, j), at(i + 1, j), at(i + 1, j + 1)});
      g.triangles.push_back({at(i, j), at(i + 1, j + 1), at(i, j + 1)});
    }
  }
  return g;
}

// Compact mesh, state 3, no parts: one face per triangle.
std::unique_ptr<KestMesh> make_compact(const SphereGrid& g) {
  auto mesh = std::make_unique<KestMesh>(80);
  mesh->m_vertices.resize(g.points.size());
  for (std::size_t i = 0; i < g.points.size(); ++i) {
    // Ids equal the array positions, which lets the grid's vertex triples be used below without
    // translation.
    mesh->m_vertices[i].id = static_cast<int>(i);
    mesh->m_vertices[i].position = g.points[i];
  }
  mesh->m_faces.resize(g.triangles.size());
  for (std::size_t k = 0; k < g.triangles.size(); ++k) {
    mesh->m_faces[k].id = static_cast<int>(k);
    mesh->m_faces[k].triangles.push_back(g.triangles[k]);
  }
  mesh->set_current_state(3);
  return mesh;
}

// One initialised part (its editable mesh built from the triangles) placed by one component.
std::unique_ptr<KestMesh> make_exact(const SphereGrid& g) {
  KestGeometry::PartSourceMesh source;
  KestGeometry::AnalyticalSurfaceData surface;
  // A single surface takes all the triangles; every triangle below names it by index 0.
  surface.type = KestGeometry::Freeform;
  surface.index = 0;
  source.surfaces.push_back(surface);
  source.points = g.points;
  for (const auto& t : g.triangles) {
    KestGeometry::SourceTriangle s;
    s.vertices = t;
    s.part = 0;
    s.surface = 0;
    s.type = KestGeometry::Freeform;
    const Vec3& p = g.points[static_cast<std::size_t>(t[0])];
    // The normal follows the vertex order of the triple, so it turns over if the winding in
    // make_sphere changes.
    s.normal = Vec3::cross(g.points[static_cast<std::size_t>(t[1])] - p,
                           g.points[static_cast<std::size_t>(t[2])] - p)
                   .normalized();
    // Must come before the push_back: the current size is the index this triangle is about to get.
    // The link is kept both ways, from surface to triangle here and from triangle to surface
    // above.
    source.surfaces[0].faces.insert(static_cast<int>(source.triangles.size()));
    source.triangles.push_back(s);
  }
  auto mesh = std::make_unique<KestMesh>(80);
  KestGeometry::KestPart& part = mesh->m_parts.emplace_back();
  part.id = 0;
  part.initialized = true;
  part.mesh.initialize_from_body(source, part.doctor, -1);
  // Part and component refer to each other by index 0, so both sides have to be kept in step.
  part.component_indices.push_back(0);
  KestGeometry::KestComponent& component = mesh->m_components.emplace_back();
  component.part_index = 0;
  // Sized from the part's surfaces, so it has to follow initialize_from_body, which sets up the
  // part's mesh.
  component.surface_ids.assign(part.mesh.m_surfaces.size() + 1, 0);
  mesh->set_current_state(2);
  return mesh;
}

// Meshes are kept across runs of one size (the library calls a benchmark several times).
const KestMesh& cached_mesh(long triangles, bool compact) {
  static std::map<std::pair<long, bool>, std::unique_ptr<KestMesh>> cache;
  // The lookup inserts an empty slot on a miss; the grid is generated only then and dropped once
  // the mesh is made.
  auto& slot = cache[{triangles, compact}];
  if (!slot) {
    const SphereGrid g = make_sphere(triangles);
    slot = compact ? make_compact(g) : make_exact(g);
  }
  return *slot;
}

// Rays from a shell of radius 30 towards points within radius 12: most hit the sphere.
// `length` is the distance to the aim point (so about half the segments are occluded).
struct Rays {
  std::vector<Vec3> origin;
  std::vector<Vec3> direction;  // unit
  std::vector<double> length;
};

const Rays& rays() {
  static const Rays r = [] {
    Rays out;
    // The fixed seed gives the same rays in every run, so figures of different runs stay
    // comparable.
    std::mt19937_64 random(12345);
    std::uniform_real_distribution<double> u(-1.0, 1.0);
    // Draws points in a cube and keeps those inside the unit ball, because normalising the cube's
    // corners too would favour diagonal directions. The lower bound of 0.1 keeps the division away
    // from tiny lengths.
    const auto unit = [&] {
      for (;;) {
        const Vec3 v(u(random), u(random), u(random));
        const double l = v.length();
        if (l > 0.1 && l <= 1.0) return v / l;
      }
    };
    for (int i = 0; i < kRayCount; ++i) {
      const Vec3 o = 30.0 * unit();
      // The target's distance from the centre is uniform in 0 to 12. About five in six lie below
      // the sphere's radius of 10, and the segment to such a target has to cross the surface.
      const Vec3 target = (12.0 * std::fabs(u(random))) * unit();
      // Origins lie at 30 and targets within 12, so the length is between 18 and 42 and the
      // division below cannot meet zero.
      const Vec3 d = target - o;
      out.origin.push_back(o);
      out.direction.push_back(d / d.length());
      out.length.push_back(d.length());
    }
    return out;
  }();
  return r;
}

// Callers pass an uninitialised RTCRayHit, so every input the query reads has to be set here. The
// full mask lets the ray meet geometry of any mask, and the invalid ids stand for a miss until
// Embree overwrites them.
void fill(RTCRayHit& r, const Vec3& o, const Vec3& d, float tnear, float tfar) {
  r.ray.org_x = static_cast<float>(o.x);
  r.ray.org_y = static_cast<float>(o.y);
  r.ray.org_z = static_cast<float>(o.z);
  r.ray.dir_x = static_cast<float>(d.x);
  r.ray.dir_y = static_cast<float>(d.y);
  r.ray.dir_z = static_cast<float>(d.z);
  r.ray.tnear = tnear;
  r.ray.tfar = tfar;
  r.ray.time = 0.0f;
  r.ray.mask = 0xFFFFFFFFu;
  r.ray.id = 0;
  r.ray.flags = 0;
  r.hit.geomID = RTC_INVALID_GEOMETRY_ID;
  r.hit.primID = RTC_INVALID_GEOMETRY_ID;
  r.hit.instID[0] = RTC_INVALID_GEOMETRY_ID;
}

// Returns the number of rays that hit, summed over the threads by the reduction; compare checks it
// against the Embree pass. Both use the same static schedule, so the rays are split in the same
// way.
long scene_intersect_pass(const MeshRayScene& scene, int threads) {
  const Rays& r = rays();
  long hits = 0;
#pragma omp parallel for num_threads(threads) schedule(static) reduction(+ : hits)
  for (int i = 0; i < kRayCount; ++i) {
    const auto hit = scene.intersect(r.origin[static_cast<std::size_t>(i)],
                                     r.direction[static_cast<std::size_t>(i)], 0.0f,
                                     std::numeric_limits<float>::max());
    hits += hit ? 1 : 0;
  }
  return hits;
}

long embree_intersect_pass(RTCScene scene, int threads) {
  const Rays& r = rays();
  long hits = 0;
#pragma omp parallel for num_threads(threads) schedule(static) reduction(+ : hits)
  for (int i = 0; i < kRayCount; ++i) {
    RTCRayHit h;
    fill(h, r.origin[static_cast<std::size_t>(i)], r.direction[static_cast<std::size_t>(i)], 0.0f,
         std::numeric_limits<float>::max());
    // Made anew for every ray, so its setup is part of the Embree time.
    RTCIntersectContext context;
    rtcInitIntersectContext(&context);
    rtcIntersect1(scene, &context, &h);
    hits += h.hit.geomID != RTC_INVALID_GEOMETRY_ID ? 1 : 0;
  }
  return hits;
}

long scene_occluded_pass(const MeshRayScene& scene, int threads) {
  const Rays& r = rays();
  long blocked = 0;
#pragma omp parallel for num_threads(threads) schedule(static) reduction(+ : blocked)
  for (int i = 0; i < kRayCount; ++i) {
    const std::size_t k = static_cast<std::size_t>(i);
    blocked += scene.occluded(r.origin[k], r.direction[k], r.length[k], 0.01) ? 1 : 0;
  }
  return blocked;
}

long embree_occluded_pass(RTCScene scene, int threads) {
  const Rays& r = rays();
  long blocked = 0;
#pragma omp parallel for num_threads(threads) schedule(static) reduction(+ : blocked)
  for (int i = 0; i < kRayCount; ++i) {
    const std::size_t k = static_cast<std::size_t>(i);
    RTCRayHit h;
    // Trims 0.01 from both ends of the segment: a length of 25 searches from 0.01 to 24.99. With
    // lengths of at least 18 the interval is never empty.
    fill(h, r.origin[k], r.direction[k], 0.01f, static_cast<float>(r.length[k] - 0.01));
    RTCIntersectContext context;
    rtcInitIntersectContext(&context);
    rtcOccluded1(scene, &context, &h.ray);
    // Embree reports a blocked ray by setting tfar to minus infinity and otherwise leaves it as
    // passed in, here a positive number, so any very negative threshold tells them apart.
    blocked += h.ray.tfar < -1e10f ? 1 : 0;
  }
  return blocked;
}

// Scene and Embree passes alternate in order; the scene's time is the benchmark's time.
template <class ScenePass, class EmbreePass>
void compare(benchmark::State& state, ScenePass scene_pass, EmbreePass embree_pass) {
  const KestMesh& mesh = cached_mesh(state.range(0), true);
  const int threads = static_cast<int>(state.range(1));
  MeshRayScene scene;
  scene.build(mesh, true);
  // Borrowed from scene, which must stay alive and must not be rebuilt while the passes use it.
  const RTCScene native = scene.native_scene();
  // Creates the static ray set now, so that its cost cannot fall into a measured pass.
  rays();
  benchmark::DoNotOptimize(scene_pass(scene, threads));  // warm passes
  benchmark::DoNotOptimize(embree_pass(native, threads));
  double scene_seconds = 0.0;
  double embree_seconds = 0.0;
  long answers_differ = 0;
  bool scene_first = true;
  using Clock = std::chrono::steady_clock;
  for (auto _ : state) {
    long a = 0;
    long b = 0;
    double ts = 0.0;
    double te = 0.0;
    for (int k = 0; k < 2; ++k) {
      const auto t0 = Clock::now();
      // Picks the pass for this turn: with scene_first true, k = 0 runs the scene and k = 1
      // Embree; with false the order is swapped. Alternating spreads the advantage of running
      // second, on warm caches, over both sides.
      if ((k == 0) == scene_first) {
        a = scene_pass(scene, threads);
        ts = std::chrono::duration<double>(Clock::now() - t0).count();
      } else {
        b = embree_pass(native, threads);
        te = std::chrono::duration<double>(Clock::now() - t0).count();
      }
    }
    scene_first = !scene_first;
    // Compares the totals of one iteration, not single rays, so the counter is the number of
    // iterations whose totals disagreed.
    answers_differ += a != b ? 1 : 0;
    scene_seconds += ts;
    embree_seconds += te;
    // The benchmarks are registered with manual time, so this value alone is what the library
    // reports; the Embree pass adds to the run's duration but not to the result.
    state.SetIterationTime(ts);
  }
  const double rays_total =
      static_cast<double>(kRayCount) * static_cast<double>(state.iterations());
  state.counters["triangles"] = static_cast<double>(scene.triangle_map().size());
  state.counters["scene_Mrays/s"] = rays_total / scene_seconds / 1e6;
  state.counters["embree_Mrays/s"] = rays_total / embree_seconds / 1e6;
  // Both sides trace the same number of rays, so the inverse quotient of the times equals the
  // quotient of the rates: 0.5 means the scene took twice as long.
  state.counters["ratio"] = embree_seconds / scene_seconds;
  state.counters["answers_differ"] = static_cast<double>(answers_differ);
}

void BM_Intersect(benchmark::State& state) {
  compare(state, scene_intersect_pass, embree_intersect_pass);
}

void BM_Occluded(benchmark::State& state) {
  compare(state, scene_occluded_pass, embree_occluded_pass);
}

// Doubles the thread count up to the number of processors and adds that number itself when it is
// no power of two, which the bit test detects: 12 processors give 1, 2, 4, 8 and 12, while 8 give
// 1, 2, 4 and 8 without a duplicate.
void query_args(benchmark::internal::Benchmark* b) {
  const int processors = omp_get_num_procs();
  for (long triangles : {1L << 10, 1L << 14, 1L << 18, 1L << 20}) {
    for (int t = 1; t <= processors; t *= 2) b->Args({triangles, t});
    if ((processors & (processors - 1)) != 0) b->Args({triangles, processors});
  }
}

BENCHMARK(BM_Intersect)->Apply(query_args)->UseManualTime()->Unit(benchmark::kMillisecond);
BENCHMARK(BM_Occluded)->Apply(query_args)->UseManualTime()->Unit(benchmark::kMillisecond);

// Build of the scene alone; releasing the previous one is not timed.
void build_benchmark(benchmark::State& state, bool compact) {
  const KestMesh& mesh = cached_mesh(state.range(0), compact);
  MeshRayScene scene;
  scene.build(mesh, compact);  // warm
  for (auto _ : state) {
    state.PauseTiming();
    scene.release();
    state.ResumeTiming();
    scene.build(mesh, compact);
  }
  state.counters["triangles"] = static_cast<double>(scene.triangle_map().size());
  // Taken from the scene after the build, so the output shows which kind of mesh it really used,
  // not which was asked for.
  state.counters["compact"] = scene.uses_compact_mesh() ? 1.0 : 0.0;
  state.SetItemsProcessed(state.iterations() * static_cast<long>(scene.triangle_map().size()));
}

void BM_BuildCompact(benchmark::State& state) { build_benchmark(state, true); }
void BM_BuildExact(benchmark::State& state) { build_benchmark(state, false); }

// Between its two ends the range takes powers of 16, so the sizes are 1024, 4096, 65536 and
// 1048576, not the same set as for the queries.
BENCHMARK(BM_BuildCompact)
    ->RangeMultiplier(16)
    ->Range(1 << 10, 1 << 20)
    ->Unit(benchmark::kMillisecond);
BENCHMARK(BM_BuildExact)
    ->RangeMultiplier(16)
    ->Range(1 << 10, 1 << 20)
    ->Unit(benchmark::kMillisecond);

}  // namespace

BENCHMARK_MAIN();
