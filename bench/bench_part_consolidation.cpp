// The last step of a part's pre-processing on the session cylinder of bench_gui_load (caps cut
// into strips, facets as wide at every size), about 10^4, 10^5 and 10^6 triangles: the part is
// written to a session file and read back as the viewer's open reads it, copied into a working
// mesh and taken through the steps before the combination preparation outside the timing.
//
// Timed: the combination preparation step by step ("orphans_ms", "short_edges_ms",
// "cylinders_ms", "two_edge_ms"), the consolidation that ends it ("consolidation_ms") and,
// inside that, the closing validation run again on the result ("validate_ms"). "total_ms" is
// the whole preparation, "cpu_ms" its CPU time.
//
// "digest" identifies the prepared mesh (element counts, ids, links, positions, normals, the
// sets of every element, the surfaces and their frames): it must not change with the code.
// Each run also checks that the steps timed here give the mesh prepare_for_combination gives.
//
// Warm figures: the allocator keeps freed memory, so repeated rounds measure the code and not
// the first touch of fresh pages (the first round of each size is not counted).

#include <benchmark/benchmark.h>
#include <malloc.h>
#include <sys/resource.h>
#include <unistd.h>

#include <chrono>
#include <cinttypes>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <memory>
#include <string>

#include "KestGeometry/src/DequeMesh/Building/CombinationPreparation.h"
#include "KestGeometry/src/DequeMesh/DequeMesh.h"
#include "KestGeometry/tests/support/StripCappedCylinder.h"
#include "KestGeometry/tests/support/TestMeshes.h"
#include "QuorlitexCore/src/IO/SessionFile.h"
#include "QuorlitexCore/src/Session/Session.h"
#include "QuorlitexGUI/tests/SceneFixtures.h"
#include "foundation/progress/ProgressObserver.h"

namespace {

using Clock = std::chrono::steady_clock;
using KestGeometry::DequeFace;
using KestGeometry::DequeHalfedge;
using KestGeometry::DequeMesh;
using KestGeometry::DequeVertex;

double since(Clock::time_point start) {
  return std::chrono::duration<double>(Clock::now() - start).count();
}

double cpu_seconds() {
  rusage usage{};
  getrusage(RUSAGE_SELF, &usage);
  return static_cast<double>(usage.ru_utime.tv_sec + usage.ru_stime.tv_sec) +
         static_cast<double>(usage.ru_utime.tv_usec + usage.ru_stime.tv_usec) * 1e-6;
}

// FNV-1a over the bytes of the values fed in.
struct Digest {
  std::uint64_t value = 1469598103934665603ull;
  void bytes(const void* data, std::size_t n) {
    const auto* p = static_cast<const unsigned char*>(data);
    for (std::size_t i = 0; i < n; ++i) {
      value ^= p[i];
      value *= 1099511628211ull;
    }
  }
  void add(std::int64_t v) { bytes(&v, sizeof v); }
  void add(double v) { bytes(&v, sizeof v); }
  void add(const KestGeometry::Vec3& v) {
    add(v.x);
    add(v.y);
    add(v.z);
  }
  template <class Range>
  void add_ids(const Range& ids) {
    add(static_cast<std::int64_t>(ids.size()));
    for (int id : ids) add(static_cast<std::int64_t>(id));
  }
};

std::int64_t id_of(const DequeHalfedge* h) { return h != nullptr ? h->id : -1; }
std::int64_t id_of(const DequeVertex* v) { return v != nullptr ? v->id : -1; }
std::int64_t id_of(const DequeFace* f) { return f != nullptr ? f->id : -1; }

std::uint64_t digest_of(const DequeMesh& mesh) {
  Digest d;
  d.add(static_cast<std::int64_t>(mesh.m_vertices.size()));
  d.add(static_cast<std::int64_t>(mesh.m_halfedges.size()));
  d.add(static_cast<std::int64_t>(mesh.m_faces.size()));
  d.add(static_cast<std::int64_t>(mesh.m_surfaces.size()));
  d.add_ids(mesh.m_deleted_vertices);
  d.add_ids(mesh.m_deleted_halfedges);
  d.add_ids(mesh.m_deleted_faces);
  for (const DequeVertex& v : mesh.m_vertices) {
    d.add(static_cast<std::int64_t>(v.id));
    d.add(static_cast<std::int64_t>(v.mark));
    d.add(v.position);
    d.add_ids(v.partners);
    d.add(id_of(v.halfedge));
    d.add(v.u);
    d.add(v.v);
  }
  for (const DequeHalfedge& h : mesh.m_halfedges) {
    d.add(static_cast<std::int64_t>(h.id));
    d.add(static_cast<std::int64_t>(h.generator));
    d.add(id_of(h.origin));
    d.add(id_of(h.twin));
    d.add(id_of(h.next));
    d.add(id_of(h.prev));
    d.add(id_of(h.face));
    d.add_ids(h.related);
  }
  for (const DequeFace& f : mesh.m_faces) {
    d.add(static_cast<std::int64_t>(f.id));
    d.add(id_of(f.first));
    d.add(static_cast<std::int64_t>(f.inner_loops.size()));
    for (const DequeHalfedge* h : f.inner_loops) d.add(id_of(h));
    d.add(f.normal);
    d.add(static_cast<std::int64_t>(f.surface));
    d.add(static_cast<std::int64_t>(f.attribute));
    d.add(static_cast<std::int64_t>(f.component));
    d.add(static_cast<std::int64_t>(f.part));
    d.add(static_cast<std::int64_t>(f.surface_type));
    d.add(static_cast<std::int64_t>(f.partner));
  }
  for (const KestGeometry::BrepSurfaceData& s : mesh.m_surfaces) {
    d.add(static_cast<std::int64_t>(s.type));
    d.add(s.origin);
    d.add(s.axis);
    d.add(s.radius);
    d.add(s.second_radius);
    d.add(static_cast<std::int64_t>(s.reversed));
    d.add_ids(s.faces);
    d.add(static_cast<std::int64_t>(s.index));
    d.add(static_cast<std::int64_t>(s.attribute));
    d.add(static_cast<std::int64_t>(s.component));
    d.add(static_cast<std::int64_t>(s.part));
    d.add(static_cast<std::int64_t>(s.local_index));
    d.add(static_cast<std::int64_t>(s.net));
    d.add(s.reference);
    d.add_ids(s.source_ids);
  }
  for (const auto& [index, frame] : mesh.m_surface_frames) {
    d.add(static_cast<std::int64_t>(index));
    d.add(static_cast<std::int64_t>(frame.surface != nullptr ? frame.surface->index : -1));
    d.add(static_cast<std::int64_t>(frame.mesh == &mesh));
    d.add(frame.x_axis);
    d.add(frame.y_axis);
    d.add(frame.axis);
    d.add(frame.origin);
    d.add_ids(frame.snapped);
    d.add(static_cast<std::int64_t>(frame.m_status));
  }
  d.add(static_cast<std::int64_t>(mesh.m_vertex_outgoing.size()));
  for (const auto& outgoing : mesh.m_vertex_outgoing) d.add_ids(outgoing);
  for (const KestGeometry::SpecialElectricEdge& e : mesh.m_special_electric_edges) {
    d.add(static_cast<std::int64_t>(e.halfedge_id));
    d.add(static_cast<std::int64_t>(e.component_index));
    d.add(static_cast<std::int64_t>(e.surface_tag));
  }
  d.add_ids(mesh.m_demoted_cylinders);
  d.add(static_cast<std::int64_t>(mesh.m_state));
  d.add(static_cast<std::int64_t>(mesh.m_initialized));
  return d.value;
}

// The part's mesh as the open reads it: the session written and read back.
std::unique_ptr<QuorlitexCore::Session> loaded_cylinder_session(int triangles) {
  const std::filesystem::path path =
      std::filesystem::temp_directory_path() /
      ("bench_part_consolidation_" + std::to_string(getpid()) + "_" + std::to_string(triangles) +
       ".qxs3");
  {
    auto session = QuorlitexCore::create_session();
    session->reset_domains();
    quorlitex::testing::add_scene_part(
        session->m_model, KestGeometryTest::make_session_cylinder(triangles), "cylinder", -1,
        {quorlitex::testing::translation(0, 0, 0)});
    quorlitex::testing::finish_scene_mesh(session->m_model, {});
    for (KestGeometry::KestComponent& component : session->m_model.m_components)
      component.surface_ids.clear();
    session->m_model.recompute_bounding_box();
    QuorlitexCore::IO::save_qxs3({path}, *session);
  }
  QuorlitexCore::SessionFactoryImpl factory;
  KestUtil::ProgressObserver::CancelState cancel;
  auto session = QuorlitexCore::IO::load_qxs3({path}, factory, cancel);
  std::error_code ignored;
  std::filesystem::remove(path, ignored);
  return session;
}

// The pre-processing steps before the combination preparation; false when the faces fail
// their surfaces.
bool copy_for_preparation(const DequeMesh& part_mesh, DequeMesh& working) {
  working.release_editing_data();
  DequeMesh::assign_copy(part_mesh, working);
  working.remove_dangling_spikes();
  working.classify_face_surfaces();
  working.remove_sliver_faces();
  return working.validate_faces_against_surfaces();
}

struct StepTimes {
  double orphans = 0, short_edges = 0, cylinders = 0, two_edge = 0, consolidation = 0,
         validate = 0, total = 0, cpu = 0;
};

// prepare_for_combination one step at a time; its result code.
int prepare_in_steps(DequeMesh& mesh, StepTimes& t) {
  const double cpu = cpu_seconds();
  const auto begin = Clock::now();
  auto start = begin;
  auto lap = [&](double& into) {
    const auto now = Clock::now();
    into += std::chrono::duration<double>(now - start).count();
    start = now;
  };
  int rc = 0;
  mesh.delete_orphan_faces();
  lap(t.orphans);
  bool ok = mesh.collapse_short_edges();
  lap(t.short_edges);
  if (ok) {
    rc = KestGeometry::prepare_cylinder_surfaces(mesh);
    lap(t.cylinders);
  } else {
    rc = -1;
  }
  if (rc == 0) {
    ok = mesh.collapse_short_edges();
    lap(t.short_edges);
    if (!ok) rc = -1;
  }
  const bool consolidate = rc == 0 && !(mesh.m_deleted_halfedges.empty() &&
                                        mesh.m_deleted_faces.empty() &&
                                        !mesh.m_deleted_vertices.empty());
  if (consolidate) {
    for (DequeFace& f : mesh.m_faces) {
      if (mesh.is_face_deleted(&f)) continue;
      DequeHalfedge* p = f.first;
      if (p == nullptr || p->next == nullptr || p->next->next != p) continue;
      DequeHalfedge* n = p->next;
      mesh.remove_face(&f);
      mesh.remove_halfedge(p);
      mesh.remove_halfedge(n);
      DequeHalfedge* a = p->twin;
      DequeHalfedge* b = n->twin;
      if (a != nullptr) a->twin = b;
      if (b != nullptr) b->twin = a;
    }
    lap(t.two_edge);
    rc = mesh.internal_consolidation(1, 1) != 0 ? -1 : 0;
    lap(t.consolidation);
  }
  t.total += since(begin);
  t.cpu += cpu_seconds() - cpu;
  if (consolidate) {
    benchmark::DoNotOptimize(mesh.validate());
    lap(t.validate);
  }
  return rc;
}

void BM_PartConsolidation(benchmark::State& state) {
  // Freed memory stays with the process: later rounds reuse the pages of the first.
  mallopt(M_TRIM_THRESHOLD, 2147483647);
  mallopt(M_MMAP_THRESHOLD, 33554432);
  const int triangles = static_cast<int>(state.range(0));
  auto session = loaded_cylinder_session(triangles);
  if (!session || session->m_model.m_parts.empty()) {
    state.SkipWithError("the session did not load");
    return;
  }
  const DequeMesh& part_mesh = session->m_model.m_parts[0].mesh;

  // The reference: the preparation in one call.
  std::uint64_t reference = 0;
  {
    DequeMesh working;
    if (!copy_for_preparation(part_mesh, working)) {
      state.SkipWithError("the part's faces fail their surfaces");
      return;
    }
    const int rc = KestGeometry::prepare_for_combination(working);
    if (rc != 0 || working.m_faces.empty()) {
      state.SkipWithError("the part was refused by the preparation");
      return;
    }
    reference = digest_of(working);
  }

  StepTimes times;
  std::uint64_t digest = 0;
  bool warm = false;
  for (auto _ : state) {
    DequeMesh working;
    copy_for_preparation(part_mesh, working);
    StepTimes round;
    const int rc = prepare_in_steps(working, round);
    if (rc != 0) {
      state.SkipWithError("the stepwise preparation failed");
      return;
    }
    digest = digest_of(working);
    state.SetIterationTime(round.total);
    if (!warm) {
      warm = true;
      continue;
    }
    times.orphans += round.orphans;
    times.short_edges += round.short_edges;
    times.cylinders += round.cylinders;
    times.two_edge += round.two_edge;
    times.consolidation += round.consolidation;
    times.validate += round.validate;
    times.total += round.total;
    times.cpu += round.cpu;
  }
  if (digest != reference) {
    state.SkipWithError("the stepwise preparation gives another mesh");
    return;
  }
  const double n = static_cast<double>(state.iterations() > 1 ? state.iterations() - 1 : 1);
  state.counters["orphans_ms"] = times.orphans / n * 1e3;
  state.counters["short_edges_ms"] = times.short_edges / n * 1e3;
  state.counters["cylinders_ms"] = times.cylinders / n * 1e3;
  state.counters["two_edge_ms"] = times.two_edge / n * 1e3;
  state.counters["consolidation_ms"] = times.consolidation / n * 1e3;
  state.counters["validate_ms"] = times.validate / n * 1e3;
  state.counters["total_ms"] = times.total / n * 1e3;
  state.counters["cpu_ms"] = times.cpu / n * 1e3;
  std::printf("triangles %d digest %016" PRIx64 "\n", triangles, digest);
}
BENCHMARK(BM_PartConsolidation)
    ->Arg(10000)->Arg(100000)->Arg(1000000)->Iterations(4)
    ->UseManualTime()->Unit(benchmark::kMillisecond);

}  // namespace

BENCHMARK_MAIN();
