// Body contact detection over a stack of 10, 100 and 1,000 insulating boxes, each standing on
// the one below (one touching face pair per neighbour), and over 16, 64 and 256 insulating
// pins each in the bore of its own block (one cylinder pair each). Reports the time per
// touching pair and the growth of that time per doubling of the count; the ceiling is memcpy
// of the combined mesh's element bytes (visiting every element once), printed as `ratio` =
// detection time / memcpy time. Also the contact pair table of 250, 1,000 and 4,000 rivets,
// each with a washer under its head: time per rivet, growth per doubling and `ratio` to the
// same memcpy ceiling.

#include <benchmark/benchmark.h>

#include <algorithm>
#include <chrono>
#include <cmath>
#include <map>
#include <string>
#include <utility>
#include <vector>

#include "bench/MemcpyCeiling.h"
#include "KestGeometry/src/BodyContact/BodyContact.h"
#include "KestGeometry/src/Core/KestMesh.h"
#include "KestGeometry/tests/support/ContactFixtures.h"
#include "KestGeometry/tests/support/CylinderPairFixtures.h"

namespace {

using namespace KestGeometry;
using namespace KestGeometryTest;

// Seconds per pair by benchmark and count, for the growth figure.
std::map<std::pair<std::string, int>, double> g_per_pair;

// Times detection on copies of `model` with `pairs` touching pairs; `touching(components)`
// checks the result.
template <class Check>
void time_detection(benchmark::State& state, const std::string& name, const DequeMesh& model,
                    int components, int pairs, int growth_step, Check&& check) {
  KestMesh session(80);
  session.m_components.resize(static_cast<std::size_t>(components));
  const std::size_t element_bytes = model.m_vertices.size() * sizeof(DequeVertex) +
                                    model.m_halfedges.size() * sizeof(DequeHalfedge) +
                                    model.m_faces.size() * sizeof(DequeFace);
  double seconds = 0.0;
  bool done = true;
  for (auto _ : state) {
    state.PauseTiming();
    DequeMesh mesh(model);
    std::vector<KestComponent> found(static_cast<std::size_t>(components));
    const ContactPairTable table(mesh, session);
    state.ResumeTiming();
    const auto t0 = std::chrono::steady_clock::now();
    const int rc = detect_body_contacts(nullptr, mesh, table, {}, &found);
    seconds += std::chrono::duration<double>(std::chrono::steady_clock::now() - t0).count();
    state.PauseTiming();
    done = done && rc == 0 && check(mesh, found);
    state.ResumeTiming();
  }
  if (!done) state.SkipWithError("the contacts were not imprinted");
  const double per_call = seconds / static_cast<double>(state.iterations());
  const double per_pair = per_call / pairs;
  g_per_pair[{name, pairs}] = per_pair;
  state.counters["us_per_pair"] = per_pair * 1e6;
  // Counts grow by `growth_step` from one argument to the next.
  const auto lower = g_per_pair.find({name, pairs / growth_step});
  if (lower != g_per_pair.end() && lower->second > 0.0) {
    state.counters["growth_per_doubling"] =
        std::pow(per_pair / lower->second, 1.0 / std::log2(static_cast<double>(growth_step)));
  }
  state.counters["ratio"] = per_call / memcpy_seconds(element_bytes, 20);
}

void BM_DetectStackedBoxes(benchmark::State& state) {
  const int n = static_cast<int>(state.range(0));
  std::vector<ContactBody> bodies;
  for (int i = 0; i < n; ++i) {
    // Each box a little smaller than the one below, so that every contact leaves a rim.
    const double half = 1.0 - 0.0002 * i;
    bodies.push_back({make_polygon_box(Vec3(-half, -half, i), Vec3(half, half, i + 1)), 100});
  }
  DequeMesh model;
  build_contact_mesh(bodies, model);
  time_detection(state, "boxes", model, n, n - 1, 10,
                 [](const DequeMesh&, const std::vector<KestComponent>& found) {
                   return found.back().related_components.size() == 1;
                 });
}

LoopSolid shifted(LoopSolid body, const Vec3& by) {
  for (Vec3& p : body.points) p = p + by;
  for (AnalyticalSurfaceData& s : body.surfaces) s.origin = s.origin + by;
  return body;
}

void BM_DetectPinsInBores(benchmark::State& state) {
  const int n = static_cast<int>(state.range(0));
  const LoopSolid pin = make_pin(16, 1.0, 0.0, 10.0);
  const LoopSolid block = make_bored_block(16, 1.0, 2.0, 8.0);
  std::vector<ContactBody> bodies;
  for (int i = 0; i < n; ++i) {
    // Blocks 6 wide on a grid of 7, so that no two blocks touch.
    const Vec3 at(7.0 * (i % 16), 7.0 * (i / 16), 0.0);
    bodies.push_back({shifted(pin, at), 100});
    bodies.push_back({shifted(block, at), 100});
  }
  DequeMesh model;
  build_contact_mesh(bodies, model);
  time_detection(state, "pins", model, 2 * n, n, 4,
                 [](const DequeMesh& mesh, const std::vector<KestComponent>&) {
                   return std::any_of(mesh.m_faces.begin(), mesh.m_faces.end(),
                                      [](const DequeFace& f) { return f.partner >= 0; });
                 });
}

// Rivets (octagonal prisms whose walls are one cylinder each) on a grid, each with a washer.
void BM_RivetTable(benchmark::State& state) {
  const int n = static_cast<int>(state.range(0));
  const int columns = static_cast<int>(std::ceil(std::sqrt(double(n))));
  std::vector<ContactBody> bodies;
  std::vector<Vec3> centres;
  for (int i = 0; i < n; ++i) {
    const Vec3 c(4.0 * (i % columns), 4.0 * (i / columns), 0.0);
    centres.push_back(c);
    bodies.push_back({make_polygon_prism(8, 1.0, c.x, c.y, 0, 2), 100});
  }
  for (const Vec3& c : centres) {
    bodies.push_back({make_polygon_box(c + Vec3(-0.5, -0.5, -0.5), c + Vec3(0.5, 0.5, 0)), 100});
  }
  DequeMesh model;
  const std::vector<int> first = build_contact_mesh(bodies, model);
  KestMesh session(80);
  session.m_parts.resize(2);
  session.m_parts[0].type = KestPartType::Rivet;
  session.m_components.resize(bodies.size());
  for (std::size_t i = 0; i < bodies.size(); ++i) {
    session.m_components[i].part_index = i < centres.size() ? 0 : 1;
  }
  for (std::size_t i = 0; i < centres.size(); ++i) {
    for (int id = first[i] + 2; id < first[i] + 10; ++id) {
      DequeFace& f = model.m_faces[static_cast<std::size_t>(id)];
      f.surface_type = Cylinder;
      BrepSurfaceData& s = model.m_surfaces[static_cast<std::size_t>(f.surface)];
      s.type = Cylinder;
      s.origin = centres[i];
      s.axis = Vec3(0, 0, 1);
      s.radius = 1.0;
    }
  }
  { const ContactPairTable warm(model, session); }  // timed runs start warm
  std::size_t covered = 0;
  double seconds = 0.0;
  for (auto _ : state) {
    const auto t0 = std::chrono::steady_clock::now();
    const ContactPairTable table(model, session);
    seconds += std::chrono::duration<double>(std::chrono::steady_clock::now() - t0).count();
    covered = table.rivet_head_surfaces.size();
  }
  // Both ends of every rivet and the top of every washer (its bottom lies beyond the rivet).
  if (covered != 3 * centres.size()) state.SkipWithError("rivet head surfaces missed");
  const double per_call = seconds / static_cast<double>(state.iterations());
  const double per_rivet = per_call / n;
  g_per_pair[{"rivets", n}] = per_rivet;
  state.counters["us_per_rivet"] = per_rivet * 1e6;
  const auto lower = g_per_pair.find({"rivets", n / 4});
  if (lower != g_per_pair.end() && lower->second > 0.0) {
    state.counters["growth_per_doubling"] = std::pow(per_call / (lower->second * (n / 4)), 0.5);
  }
  const std::size_t element_bytes = model.m_vertices.size() * sizeof(DequeVertex) +
                                    model.m_halfedges.size() * sizeof(DequeHalfedge) +
                                    model.m_faces.size() * sizeof(DequeFace);
  state.counters["ratio"] = per_call / memcpy_seconds(element_bytes, 20);
}

BENCHMARK(BM_DetectStackedBoxes)->Arg(10)->Arg(100)->Arg(1000)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_DetectPinsInBores)->Arg(16)->Arg(64)->Arg(256)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_RivetTable)->Arg(250)->Arg(1000)->Arg(4000)->Unit(benchmark::kMillisecond);

}  // namespace

BENCHMARK_MAIN();
