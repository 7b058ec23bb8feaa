// N conductive unit boxes 0.5 apart in a square grid on one insulating plate (CTI 600), each
// right and each rear neighbour pair required at 1.0 for clearance and creepage, through the
// product's own road: the combined mesh build (contact detection and imprints included, as
// "Apply Meta Data" runs it), "Apply Meta Data", the nets applied with the
// default configuration, and the computation controller (clearance alone with 1 and 4 threads,
// creepage alone with 1 thread). N = 10, 100, 1,000 and 4,000.
//
// Every step runs once per N (set up outside the timed region; the larger sizes take long),
// clearance and its ceiling in several rounds (seven below 4,000 boxes, three at 4,000; the
// median round counts); each prints its time and the peak memory it added (the process's
// high-water mark reset before the step). After the runs a table gives, per step, the growth
// per doubling between consecutive sizes and from 100 to 4,000 boxes, the combined mesh's peak
// bytes per triangle, clearance's speed-up from 1 to 4 threads and its ratio to the ceiling: the
// exact minimum distances of the same pairs on the same triangles with FCL (OBBRSS hierarchy
// per net, build included), when FCL was found at configure time. The ceiling runs as a step of
// its own and once more right after each single-thread clearance round, outside its timing; the
// second ratio compares rounds taken side by side.
//
// On a virtual machine whose processors are shared with other guests, one processor can run
// the same code 1.7 times slower than another for seconds at a time, and a thread lands on
// either: such a machine only ever adds time. The table therefore also gives the speed-up and
// the ratios of the fastest rounds of each step, the code's own speed on an undisturbed
// processor, beside those of the median rounds.
//
// The heap keeps glibc's defaults: every thread has an arena of its own, as in the program,
// and freed memory may go back to the system, so that each step's peak counts the memory it
// needs itself rather than pages an earlier step left behind.
//
// With QUORLITEX_ROAD_SESSIONS naming a folder, the session computed by the clearance runs of
// four threads is saved there as "road_<N>.qxs3" for the viewer load bench.
//
// The machine's load average is printed with the results: thread speed-ups measured on a
// shared machine are only as good as the processors the run got. On such a machine run it
// with OMP_WAIT_POLICY=passive.

#include <benchmark/benchmark.h>
#include <omp.h>
#include <sys/resource.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <map>
#include <memory>
#include <string>
#include <utility>
#include <vector>

#include "QuorlitexCore/src/Computation/ComputationController.h"
#include "QuorlitexCore/src/Computation/ComputationRequest.h"
#include "QuorlitexCore/src/Config/ConfigController.h"
#include "QuorlitexCore/src/IO/ResultsBlock.h"
#include "QuorlitexCore/src/IO/SessionFile.h"
#include "QuorlitexCore/src/Meta/MetaController.h"
#include "QuorlitexCore/src/View/VisibilityStates.h"
#include "QuorlitexCore/tests/CombinedSessionFixture.h"
#include "QuorlitexCore/tests/QuietObserver.h"
#include "bench/PeakMemory.h"
#include "electrics/src/Configurations/Config.h"
#include "electrics/src/Domains/Domain.h"
#include "electrics/src/Requirements/Context.h"
#include "foundation/logging/Logger.h"

#ifdef QUORLITEX_BENCH_FCL
#include <fcl/fcl.h>
#endif

namespace {

using KestGeometry::Vec3;
using KestGeometryTest::FaceStyle;
using QuorlitexCore::Session;

constexpr double kPitch = 1.5;  // unit boxes, gaps 0.5
constexpr double kRequired = 1.0;

int columns(int n) { return static_cast<int>(std::ceil(std::sqrt(double(n)) - 1e-9)); }

std::vector<QuorlitexCoreTest::TestPart> road_parts(int n) {
  const int cols = columns(n);
  const int rows = (n + cols - 1) / cols;
  QuorlitexCoreTest::TestPart plate{
      KestGeometryTest::make_box(Vec3(0, 0, -1), Vec3(cols * kPitch + 0.5, rows * kPitch + 0.5, 0),
                                 FaceStyle::Polygons),
      600};
  QuorlitexCoreTest::TestPart box{KestGeometryTest::make_cube(1.0, FaceStyle::Polygons), 0};
  box.offsets.clear();
  for (int i = 0; i < n; ++i)
    box.offsets.emplace_back(0.5 + kPitch * (i % cols), 0.5 + kPitch * (i / cols), 0);
  return {plate, box};
}

// --- memory ---
double peak_added_mb(long before_kb) {
  return std::max(0L, status_kb("VmHWM") - before_kb) / 1024.0;
}

// User and system time of every thread of the process.
double cpu_seconds() {
  rusage u{};
  getrusage(RUSAGE_SELF, &u);
  return double(u.ru_utime.tv_sec + u.ru_stime.tv_sec) +
         1e-6 * double(u.ru_utime.tv_usec + u.ru_stime.tv_usec);
}

// With QUORLITEX_BENCH_TIMING set, the engines' timing channels go to stderr.
class StderrLogger final : public KestUtil::Logger {
 public:
  StderrLogger()
      : Logger({Debug}, {L"ClearanceTiming", L"ClearanceMemory"}) {}
  void write_trace(const std::wstring&) override {}
  void write_debug(const std::wstring& m, bool) override { std::fprintf(stderr, "%ls\n", m.c_str()); }
  void write_info(const std::wstring&) override {}
  void write_warning(const std::wstring&) override {}
  void write_message(const std::wstring&) override {}
  void write_error(const std::wstring&) override {}
};

double seconds_since(std::chrono::steady_clock::time_point t0) {
  return std::chrono::duration<double>(std::chrono::steady_clock::now() - t0).count();
}

// --- the road: one session per size, carried from step to step ---
struct Road {
  std::unique_ptr<Session> session;
  std::unique_ptr<QuorlitexCore::Meta::MetaController> meta;
  std::vector<std::pair<int, int>> pairs;  // net indices of the required neighbour pairs
  bool ready = false;
};

std::map<int, Road>& roads() {
  static std::map<int, Road> r;
  return r;
}

// The grid cell of every net, from the lowest corner of its faces.
std::vector<std::pair<int, int>> neighbour_pairs(const Session& session, int n) {
  const KestGeometry::KestMesh& mesh = session.m_model;
  const auto& nets = session.get_domains().front().electric_nets_const().nets();
  const int cols = columns(n);
  std::map<std::pair<int, int>, int> at;
  for (std::size_t k = 0; k < nets.size(); ++k) {
    double x = 1e300, y = 1e300;
    for (const int f : nets[k].KestFaces()) {
      const KestGeometry::kest_Halfedge* start = mesh.m_faces[std::size_t(f)].halfedge;
      const KestGeometry::kest_Halfedge* h = start;
      do {
        x = std::min(x, h->origin->position.x);
        y = std::min(y, h->origin->position.y);
        h = h->next;
      } while (h != nullptr && h != start);
    }
    at[{int(std::lround((x - 0.5) / kPitch)), int(std::lround((y - 0.5) / kPitch))}] = int(k);
  }
  std::vector<std::pair<int, int>> out;
  for (const auto& [cell, k] : at) {
    for (const auto& next : {std::pair{cell.first + 1, cell.second}, std::pair{cell.first, cell.second + 1}}) {
      if (next.first >= cols) continue;
      const auto it = at.find(next);
      if (it != at.end()) out.emplace_back(std::min(k, it->second), std::max(k, it->second));
    }
  }
  std::sort(out.begin(), out.end());
  return out;
}

// Meta data applied (timed by the caller), then nets, configuration and requirements.
void finish_road(Road& road, int n) {
  Session& session = *road.session;
  auto& nets = session.current_domain().electric_nets().nets();
  for (auto& net : nets) {
    net.set_kind_potential();
    net.set_rated_voltage_raw(23000);
  }
  road.meta->apply_nets(session);
  QuorlitexCore::make_config_controller()->create_default_configurations(session);
  KestElectrics::Config& config = session.current_domain().configs().front();
  KestElectrics::Context& context = config.contexts().front();
  road.pairs = neighbour_pairs(session, n);
  for (const auto& [a, b] : road.pairs) {
    context.set_value(1, a, b, kRequired);
    context.set_value(3, a, b, kRequired);
  }
  road.ready = true;
}

Road& road_after_meta(int n) {
  Road& road = roads()[n];
  if (road.ready) return road;
  road.session = QuorlitexCore::create_session();
  QuorlitexCoreTest::add_test_parts(road.session->m_model, road_parts(n));
  road.session->reset_domains();
  QuorlitexCore::refresh_visibility_state(*road.session);
  road.meta = QuorlitexCore::Meta::make_meta_controller([](Session&) {},
                                                         [](auto&, KestUtil::ProgressObserver&) {});
  road.meta->auto_save_signal.connect(
      [](QuorlitexCore::IO::AutoSaveType) { return KestUtil::ScopeGuard(nullptr); });
  QuorlitexCoreTest::QuietObserver observer;
  if (road.meta->meta_apply(*road.session, observer) != KestUtil::FinishState::Ok)
    throw std::runtime_error("meta apply failed");
  finish_road(road, n);
  return road;
}

// --- results gathered for the closing table ---
// The ceiling's rounds taken right after each single-thread clearance round.
const std::string kBesideCeiling = "BVH distance beside clearance";

struct Figure {
  double seconds = 0.0;
  double peak_mb = 0.0;
  double cpu = 0.0;  // process CPU seconds over the step
};
std::map<std::string, std::map<int, Figure>>& figures() {
  static std::map<std::string, std::map<int, Figure>> f;
  return f;
}
// The fastest round of each step and size.
std::map<std::string, std::map<int, Figure>>& fastest() {
  static std::map<std::string, std::map<int, Figure>> f;
  return f;
}
std::map<int, double>& triangles() {
  static std::map<int, double> t;
  return t;
}

// A step run in several rounds keeps its median round (time and CPU of that round) and the
// largest peak of all rounds, and its fastest round.
void keep_round(const std::string& step, int n, const Figure& round) {
  static std::map<std::string, std::map<int, std::vector<Figure>>> rounds;
  std::vector<Figure>& all = rounds[step][n];
  all.push_back(round);
  std::vector<Figure> sorted = all;
  std::sort(sorted.begin(), sorted.end(), [](const Figure& a, const Figure& b) { return a.seconds < b.seconds; });
  Figure median = sorted[(sorted.size() - 1) / 2];
  for (const Figure& f : all) median.peak_mb = std::max(median.peak_mb, f.peak_mb);
  figures()[step][n] = median;
  fastest()[step][n] = sorted.front();
}

// With QUORLITEX_BENCH_ROUND_TIMES set, every round's time and CPU go to stderr in order.
void record(benchmark::State& state, const std::string& step, int n, double s, double mb,
            double cpu) {
  if (std::getenv("QUORLITEX_BENCH_ROUND_TIMES") != nullptr)
    std::fprintf(stderr, "round %s %d: %.4f s (CPU %.4f s)\n", step.c_str(), n, s, cpu);
  keep_round(step, n, {s, mb, cpu});
  state.SetIterationTime(s);
  state.counters["peak_mb"] = mb;
  state.counters["cpu_s"] = cpu;
}

// The compact mesh (vertices, half-edges, faces and their loop lists) as a 64-bit FNV-1a
// digest on stderr, for comparing two builds' imprinted meshes outside the timing.
void print_mesh_digest(const KestGeometry::KestMesh& mesh, const char* step, int n) {
  std::uint64_t h = 0xcbf29ce484222325ull;
  auto add = [&h](const void* data, std::size_t size) {
    const auto* bytes = static_cast<const unsigned char*>(data);
    for (std::size_t i = 0; i < size; ++i) h = (h ^ bytes[i]) * 0x100000001b3ull;
  };
  auto add_int = [&add](int v) { add(&v, sizeof v); };
  auto add_vec = [&add](const Vec3& v) {
    const double d[3] = {v.x, v.y, v.z};
    add(d, sizeof d);
  };
  auto id_of = [](const auto* p) { return p != nullptr ? p->id : -1; };
  for (const auto& v : mesh.m_vertices) {
    add_vec(v.position);
    add_int(id_of(v.halfedge));
  }
  for (const auto& e : mesh.m_halfedges) {
    for (const int k : {id_of(e.origin), id_of(e.twin), id_of(e.next), id_of(e.prev), id_of(e.face),
                        int(e.flag), e.edge_fan})
      add_int(k);
  }
  for (const auto& f : mesh.m_faces) {
    for (const int k : {id_of(f.halfedge), f.surface, f.attribute, f.component, f.part, int(f.type),
                        f.partner, int(f.flag)})
      add_int(k);
    add_vec(f.normal);
  }
  for (const auto* map : {&mesh.m_related_halfedges, &mesh.m_related_halfedges_2}) {
    for (const auto& [key, list] : *map) {
      add_int(key);
      for (const auto* e : list) add_int(id_of(e));
    }
  }
  std::fprintf(stderr, "mesh digest %s %d: %zu vertices, %zu half-edges, %zu faces, %016llx\n", step,
               n, mesh.m_vertices.size(), mesh.m_halfedges.size(), mesh.m_faces.size(),
               (unsigned long long)h);
}

bool digests_wanted() { return std::getenv("QUORLITEX_BENCH_RESULTS_DIGEST") != nullptr; }

void BM_CombinedMesh(benchmark::State& state) {
  const int n = int(state.range(0));
  for (auto _ : state) {
    std::unique_ptr<Session> session = QuorlitexCore::create_session();
    QuorlitexCoreTest::add_test_parts(session->m_model, road_parts(n));
    const long before = reset_peak();
    const double c0 = cpu_seconds();
    const auto t0 = std::chrono::steady_clock::now();
    const int built = session->m_model.build_combined_mesh(nullptr, true);
    const double s = seconds_since(t0);
    const double cpu = cpu_seconds() - c0;
    const double mb = peak_added_mb(before);
    if (built != 0) {
      state.SkipWithError("combined mesh build failed");
      return;
    }
    std::size_t count = 0;
    std::vector<KestGeometry::kest_Triangle> t;
    for (std::size_t f = 0; f < session->m_model.m_faces.size(); ++f) {
      if (session->m_model.triangulate_compact_face(int(f), t) == 0) count += t.size();
    }
    triangles()[n] = double(count);
    if (digests_wanted()) print_mesh_digest(session->m_model, "combined mesh", n);
    record(state, "combined mesh", n, s, mb, cpu);
    state.counters["triangles"] = double(count);
    state.counters["peak_bytes_per_triangle"] = mb * 1048576.0 / double(std::max<std::size_t>(count, 1));
  }
}

void BM_MetaApply(benchmark::State& state) {
  const int n = int(state.range(0));
  for (auto _ : state) {
    roads().erase(n);
    Road& road = roads()[n];
    road.session = QuorlitexCore::create_session();
    QuorlitexCoreTest::add_test_parts(road.session->m_model, road_parts(n));
    road.session->reset_domains();
    QuorlitexCore::refresh_visibility_state(*road.session);
    road.meta = QuorlitexCore::Meta::make_meta_controller([](Session&) {},
                                                           [](auto&, KestUtil::ProgressObserver&) {});
    road.meta->auto_save_signal.connect(
        [](QuorlitexCore::IO::AutoSaveType) { return KestUtil::ScopeGuard(nullptr); });
    QuorlitexCoreTest::QuietObserver observer;
    const long before = reset_peak();
    const double c0 = cpu_seconds();
    const auto t0 = std::chrono::steady_clock::now();
    const KestUtil::FinishState result = road.meta->meta_apply(*road.session, observer);
    const double s = seconds_since(t0);
    const double cpu = cpu_seconds() - c0;
    const double mb = peak_added_mb(before);
    if (result != KestUtil::FinishState::Ok) {
      state.SkipWithError("meta apply failed");
      return;
    }
    if (digests_wanted()) print_mesh_digest(road.session->m_model, "meta apply", n);
    finish_road(road, n);
    record(state, "meta apply", n, s, mb, cpu);
    state.counters["nets"] = double(road.session->current_domain().electric_nets().nets().size());
    state.counters["pairs"] = double(road.pairs.size());
  }
}

// The stored form of the results (every path's entities, points and distances) as a
// 64-bit FNV-1a digest on stderr, for comparing two builds' results outside the timing.
void print_results_digest(const QuorlitexCore::ComputationResults& results, const std::string& step,
                          int n) {
  QuorlitexCore::IO::VectorOutputStream out;
  QuorlitexCore::IO::BlockOutputArchive archive(out, KestUtil::never_cancel,
                                                QuorlitexCore::kSessionFormatVersion);
  QuorlitexCore::IO::write_computation_results(results, archive);
  std::uint64_t h = 0xcbf29ce484222325ull;
  for (const char c : out.bytes) h = (h ^ std::uint8_t(c)) * 0x100000001b3ull;
  std::fprintf(stderr, "results digest %s %d: %zu paths, %zu bytes, %016llx\n", step.c_str(), n,
               results.paths.size(), out.bytes.size(), (unsigned long long)h);
}

#ifdef QUORLITEX_BENCH_FCL
Figure ceiling_round(int n, double& checksum);
#endif

// One computation of the road's session with one engine; the previous results removed.
void compute(benchmark::State& state, const std::string& step, int kind, std::uint32_t threads) {
  const int n = int(state.range(0));
  Road& road = road_after_meta(n);
  Session& session = *road.session;
  QuorlitexCore::ComputationControllerImpl controller;
  controller.apply_options(QuorlitexCore::ComputationSettings{threads, 0.4, 0.4, false});
  // The program's options dialog sets the OpenMP count as it applies the cores; the
  // controller alone only restores it after a run.
  omp_set_num_threads(int(threads));
  controller.auto_save_signal.connect(
      [](QuorlitexCore::IO::AutoSaveType) { return KestUtil::ScopeGuard(nullptr); });
  session.current_domain().configs().front().set_computation_options(KestElectrics::ComputationOptions{
      KestElectrics::ComputationOptions::AllSources, std::nullopt, kind});
  // With QUORLITEX_BENCH_REBUILD_SCENE set, every round builds the combined-mesh scene anew
  // instead of keeping the last round's.
  const bool rebuild_scene = std::getenv("QUORLITEX_BENCH_REBUILD_SCENE") != nullptr;
  for (auto _ : state) {
    controller.remove_all_results(session);
    if (rebuild_scene) session.m_computation_scene.release();
    const QuorlitexCore::ComputationRequest request = QuorlitexCore::build_computation_request(session);
    QuorlitexCoreTest::QuietObserver observer;
    const long before = reset_peak();
    rusage u0{};
    getrusage(RUSAGE_SELF, &u0);
    const double c0 = cpu_seconds();
    const auto t0 = std::chrono::steady_clock::now();
    controller.compute(session, observer, nullptr, request);
    const double s = seconds_since(t0);
    const double cpu = cpu_seconds() - c0;
    if (std::getenv("QUORLITEX_BENCH_ROUND_TIMES") != nullptr) {
      rusage u1{};
      getrusage(RUSAGE_SELF, &u1);
      std::fprintf(stderr, "round %s %d: system %.4f s, %ld page faults, %ld context switches\n", step.c_str(), n,
                   double(u1.ru_stime.tv_sec - u0.ru_stime.tv_sec) + 1e-6 * double(u1.ru_stime.tv_usec - u0.ru_stime.tv_usec),
                   u1.ru_minflt - u0.ru_minflt, (u1.ru_nvcsw - u0.ru_nvcsw) + (u1.ru_nivcsw - u0.ru_nivcsw));
    }
    const double mb = peak_added_mb(before);
    if (observer.finish_state() != KestUtil::FinishState::Ok) {
      state.SkipWithError("computation failed");
      return;
    }
    const QuorlitexCore::ComputationResults* results =
        QuorlitexCore::get_current_computation_results(session);
    record(state, step, n, s, mb, cpu);
#ifdef QUORLITEX_BENCH_FCL
    // The ceiling's round right after the engine's, outside its timing: a machine whose speed
    // drifts over minutes moves both of a pair alike.
    if (kind == KestElectrics::ComputationOptions::Clearance && threads == 1) {
      double checksum = 0.0;
      keep_round(kBesideCeiling, n, ceiling_round(n, checksum));
    }
#endif
    if (results != nullptr && std::getenv("QUORLITEX_BENCH_RESULTS_DIGEST") != nullptr) {
      print_results_digest(*results, step, n);
    }
    state.counters["requests"] =
        double(request.clearance_requests.size() + request.creepage_requests.size());
    state.counters["paths"] = results != nullptr ? double(results->paths.size()) : 0.0;
  }
  // The computed session for the viewer's open (bench_gui_load), with the results of the last
  // round of four threads.
  const char* folder = std::getenv("QUORLITEX_ROAD_SESSIONS");
  if (folder != nullptr && kind == KestElectrics::ComputationOptions::Clearance && threads == 4) {
    const std::string path = std::string(folder) + "/road_" + std::to_string(n) + ".qxs3";
    QuorlitexCore::IO::save_qxs3({path}, session);
    std::fprintf(stderr, "saved %s\n", path.c_str());
  }
}

void BM_Clearance1(benchmark::State& state) {
  compute(state, "clearance", KestElectrics::ComputationOptions::Clearance, 1);
}
void BM_Clearance4(benchmark::State& state) {
  compute(state, "clearance 4 threads", KestElectrics::ComputationOptions::Clearance, 4);
}
void BM_Creepage(benchmark::State& state) {
  compute(state, "creepage", KestElectrics::ComputationOptions::Creepage, 1);
}

#ifdef QUORLITEX_BENCH_FCL
// The ceiling: the same pairs' exact minimum distances on the same triangles, one OBBRSS
// hierarchy per net, its build included. The triangles are gathered once per size, outside
// the timing, as the engine gets its mesh ready-made.
struct CeilingInput {
  std::vector<std::vector<fcl::Vector3d>> points;
  std::vector<std::vector<fcl::Triangle>> tris;
};

const CeilingInput& ceiling_input(int n) {
  static std::map<int, CeilingInput> inputs;
  const auto found = inputs.find(n);
  if (found != inputs.end()) return found->second;
  Road& road = road_after_meta(n);
  const KestGeometry::KestMesh& mesh = road.session->m_model;
  const auto& nets = road.session->get_domains().front().electric_nets_const().nets();
  CeilingInput& in = inputs[n];
  in.points.resize(nets.size());
  in.tris.resize(nets.size());
  std::vector<KestGeometry::kest_Triangle> t;
  for (std::size_t k = 0; k < nets.size(); ++k) {
    std::map<int, int> local;
    for (const int f : nets[k].KestFaces()) {
      if (mesh.triangulate_compact_face(f, t) != 0) continue;
      for (const auto& tri : t) {
        int ids[3];
        for (int c = 0; c < 3; ++c) {
          const auto [it, fresh] = local.emplace(tri[std::size_t(c)], int(in.points[k].size()));
          if (fresh) {
            const Vec3& p = mesh.m_vertices[std::size_t(tri[std::size_t(c)])].position;
            in.points[k].emplace_back(p.x, p.y, p.z);
          }
          ids[c] = it->second;
        }
        in.tris[k].emplace_back(ids[0], ids[1], ids[2]);
      }
    }
  }
  return in;
}

// One round of the ceiling: wall and CPU seconds; the distances' sum into `checksum`.
Figure ceiling_round(int n, double& checksum) {
  const CeilingInput& in = ceiling_input(n);
  const Road& road = road_after_meta(n);
  const double c0 = cpu_seconds();
  const auto t0 = std::chrono::steady_clock::now();
  std::vector<std::shared_ptr<fcl::CollisionGeometryd>> models(in.points.size());
  for (std::size_t k = 0; k < in.points.size(); ++k) {
    auto model = std::make_shared<fcl::BVHModel<fcl::OBBRSSd>>();
    model->beginModel();
    model->addSubModel(in.points[k], in.tris[k]);
    model->endModel();
    models[k] = model;
  }
  checksum = 0.0;
  for (const auto& [a, b] : road.pairs) {
    fcl::CollisionObjectd oa(models[std::size_t(a)]), ob(models[std::size_t(b)]);
    fcl::DistanceRequestd request;
    fcl::DistanceResultd result;
    fcl::distance(&oa, &ob, request, result);
    checksum += result.min_distance;
  }
  const double s = seconds_since(t0);
  return {s, 0.0, cpu_seconds() - c0};
}

void BM_BvhCeiling(benchmark::State& state) {
  const int n = int(state.range(0));
  const Road& road = road_after_meta(n);
  ceiling_input(n);
  double checksum = 0.0;
  for (auto _ : state) {
    const Figure f = ceiling_round(n, checksum);
    record(state, "BVH distance", n, f.seconds, 0.0, f.cpu);
  }
  state.counters["mean_distance"] = road.pairs.empty() ? 0.0 : checksum / double(road.pairs.size());
}
#endif

void sizes(benchmark::internal::Benchmark* b) {
  for (const int n : {10, 100, 1000, 4000}) b->Arg(n);
  b->Iterations(1)->UseManualTime()->Unit(benchmark::kMillisecond);
}
// The clearance runs and their ceiling, short enough to repeat: the median of seven rounds
// (three at 4,000 boxes), so that disturbed rounds on a shared machine do not make the ratio.
void rounds(benchmark::internal::Benchmark* b) {
  for (const int n : {10, 100, 1000}) b->Arg(n);
  b->Iterations(7)->UseManualTime()->Unit(benchmark::kMillisecond);
}
void large_rounds(benchmark::internal::Benchmark* b) {
  b->Arg(4000)->Iterations(3)->UseManualTime()->Unit(benchmark::kMillisecond);
}

BENCHMARK(BM_CombinedMesh)->Apply(sizes);
BENCHMARK(BM_MetaApply)->Apply(sizes);
BENCHMARK(BM_Clearance1)->Apply(rounds);
BENCHMARK(BM_Clearance1)->Apply(large_rounds);
BENCHMARK(BM_Clearance4)->Apply(rounds);
BENCHMARK(BM_Clearance4)->Apply(large_rounds);
BENCHMARK(BM_Creepage)->Apply(sizes);
#ifdef QUORLITEX_BENCH_FCL
BENCHMARK(BM_BvhCeiling)->Apply(rounds);
BENCHMARK(BM_BvhCeiling)->Apply(large_rounds);
#endif

double growth(const Figure& a, int na, const Figure& b, int nb) {
  if (a.seconds <= 0.0 || b.seconds <= 0.0) return 0.0;
  return std::pow(b.seconds / a.seconds, 1.0 / std::log2(double(nb) / double(na)));
}

void print_table() {
  double load[3] = {0, 0, 0};
  getloadavg(load, 3);
  std::printf("\nload average while running: %.2f %.2f %.2f on %ld processors\n", load[0], load[1],
              load[2], sysconf(_SC_NPROCESSORS_ONLN));
  for (const auto& [step, by_n] : figures()) {
    std::printf("%s:\n", step.c_str());
    const Figure* previous = nullptr;
    int previous_n = 0;
    for (const auto& [n, f] : by_n) {
      std::printf("  %5d boxes: %10.3f s (CPU %8.3f s), peak %8.1f MB", n, f.seconds, f.cpu, f.peak_mb);
      const Figure& best = fastest()[step][n];
      if (best.seconds != f.seconds) std::printf(", fastest round %.3f s", best.seconds);
      if (previous != nullptr)
        std::printf(", growth x %.2f per doubling from %d (CPU x %.2f)",
                    growth(*previous, previous_n, f, n), previous_n,
                    growth({previous->cpu}, previous_n, {f.cpu}, n));
      if (step == "combined mesh" && triangles().count(n) != 0 && triangles()[n] > 0)
        std::printf(", %.0f bytes peak per triangle", f.peak_mb * 1048576.0 / triangles()[n]);
      std::printf("\n");
      previous = &f;
      previous_n = n;
    }
    if (by_n.count(100) != 0 && by_n.count(4000) != 0)
      std::printf("  growth x %.2f per doubling from 100 to 4000 (CPU x %.2f; ceiling 2.3)\n",
                  growth(by_n.at(100), 100, by_n.at(4000), 4000),
                  growth({by_n.at(100).cpu}, 100, {by_n.at(4000).cpu}, 4000));
  }
  // Speed-up and ceiling ratios of one kind of round: the median rounds or the fastest.
  const auto ratios = [](const std::map<std::string, std::map<int, Figure>>& f, const char* kind) {
    if (f.count("clearance") == 0) return;
    for (const auto& [n, one] : f.at("clearance")) {
      if (f.count("clearance 4 threads") != 0 && f.at("clearance 4 threads").count(n) != 0) {
        const double four = f.at("clearance 4 threads").at(n).seconds;
        std::printf("clearance %5d boxes, %s rounds: speed-up x %.2f from 1 to 4 threads (wanted 2.5)\n", n,
                    kind, four > 0 ? one.seconds / four : 0.0);
      }
      for (const auto& [ceilingStep, how] : {std::pair<std::string, const char*>{"BVH distance", ""},
                                             {kBesideCeiling, " timed beside each round"}}) {
        if (f.count(ceilingStep) == 0 || f.at(ceilingStep).count(n) == 0) continue;
        const Figure& ceiling = f.at(ceilingStep).at(n);
        std::printf("clearance %5d boxes, %s rounds: %.1f x the BVH distance ceiling%s (CPU %.1f x; wanted 10)\n",
                    n, kind, ceiling.seconds > 0 ? one.seconds / ceiling.seconds : 0.0, how,
                    ceiling.cpu > 0 ? one.cpu / ceiling.cpu : 0.0);
      }
    }
  };
  ratios(figures(), "median");
  ratios(fastest(), "fastest");
#ifndef QUORLITEX_BENCH_FCL
  std::printf("FCL not found at configure time: no BVH ceiling\n");
#endif
}

}  // namespace

// One untimed computation of each engine on the smallest road: the first run of a process
// pays for loading and first touches that no size should carry.
void warm_up() {
  Road& road = road_after_meta(10);
  for (const int kind : {KestElectrics::ComputationOptions::Clearance,
                         KestElectrics::ComputationOptions::Creepage}) {
    QuorlitexCore::ComputationControllerImpl controller;
    controller.apply_options(QuorlitexCore::ComputationSettings{1, 0.4, 0.4, false});
    omp_set_num_threads(1);
    controller.auto_save_signal.connect(
        [](QuorlitexCore::IO::AutoSaveType) { return KestUtil::ScopeGuard(nullptr); });
    road.session->current_domain().configs().front().set_computation_options(
        KestElectrics::ComputationOptions{KestElectrics::ComputationOptions::AllSources, std::nullopt, kind});
    controller.remove_all_results(*road.session);
    QuorlitexCoreTest::QuietObserver observer;
    controller.compute(*road.session, observer, nullptr,
                       QuorlitexCore::build_computation_request(*road.session));
    controller.remove_all_results(*road.session);
  }
}

int main(int argc, char** argv) {
  benchmark::Initialize(&argc, argv);
  if (benchmark::ReportUnrecognizedArguments(argc, argv)) return 1;
  if (std::getenv("QUORLITEX_BENCH_TIMING") != nullptr) KestUtil::set_logger(std::make_unique<StderrLogger>());
  warm_up();
  benchmark::RunSpecifiedBenchmarks();
  print_table();
  benchmark::Shutdown();
  return 0;
}
