// The pre-processing of one part as the viewer's open runs it: the session cylinder of
// bench_gui_load (one strip-capped cylinder part of 10^4, 10^5 and 10^6 triangles, written to a
// session file and read back as the open reads it) copied into a working mesh,
// cleaned, checked against its surfaces and prepared for combination. Every step is timed on
// its own (counters in ms per preparation, warm: the working mesh is prepared once before the
// timed loop):
//   copy         release_editing_data and assign_copy
//   spikes, classify, slivers, profiles   the clean-up and surface checks before preparation
//   orphans      delete_orphan_faces
//   collapse     both collapse_short_edges passes
//   cylinders    prepare_cylinder_surfaces
//   two_edge     the two-edge face clean-up
//   consolidate  internal_consolidation (1, 1)
//   validate     the consolidation's closing validation, run again on the prepared mesh
// "before_consolidation" is the sum of the steps before the consolidation; "ratio" is that sum
// over the ceiling, one memcpy of the part mesh's vertex, half-edge and face records (1 = as
// fast as copying the mesh once).
//
// The steps are called one by one as the pre-processing calls them; before timing, the
// result is checked against preprocess_parts itself. Digests of the working mesh before the
// consolidation and of the prepared mesh (counts, ids, links, positions, normals, surface
// records, deleted sets, outgoing lists, frames) are printed, so that a change can be checked to give the
// same meshes bit for bit. BENCH_PREPARATION_DIGEST_ONLY=1 prints the digests of every size and
// exits (=100000: of that size only; for a profile of preprocess_parts on one size).

#include <benchmark/benchmark.h>
#include <unistd.h>

#include <chrono>
#include <cinttypes>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <deque>
#include <filesystem>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "KestGeometry/src/Core/CombinedMeshBuild.h"
#include "KestGeometry/src/Core/KestMesh.h"
#include "KestGeometry/src/DequeMesh/Building/CombinationPreparation.h"
#include "KestGeometry/src/DequeMesh/DequeMesh.h"
#include "KestGeometry/tests/support/StripCappedCylinder.h"
#include "KestGeometry/tests/support/TestMeshes.h"
#include "QuorlitexCore/src/IO/SessionFile.h"
#include "QuorlitexCore/src/Session/Session.h"
#include "QuorlitexGUI/tests/SceneFixtures.h"
#include "bench/MemcpyCeiling.h"
#include "foundation/progress/ProgressObserver.h"

namespace {

using namespace KestGeometry;
using Clock = std::chrono::steady_clock;

// FNV-1a over the bytes of every value added.
class Digest {
 public:
  template <class T>
  void add(const T& value) {
    unsigned char bytes[sizeof(T)];
    std::memcpy(bytes, &value, sizeof(T));
    for (unsigned char b : bytes) m_hash = (m_hash ^ b) * 0x100000001b3ULL;
  }
  void add(const Vec3& p) {
    add(p.x);
    add(p.y);
    add(p.z);
  }
  template <class Ids>
  void add_ids(const Ids& ids) {
    add(static_cast<std::uint64_t>(ids.size()));
    for (const int id : ids) add(id);
  }
  std::uint64_t value() const { return m_hash; }

 private:
  std::uint64_t m_hash = 0xcbf29ce484222325ULL;
};

template <class E>
int id_of(const E* e) {
  return e != nullptr ? e->id : -1;
}

std::uint64_t mesh_digest(const DequeMesh& m) {
  Digest d;
  d.add(static_cast<std::uint64_t>(m.m_vertices.size()));
  d.add(static_cast<std::uint64_t>(m.m_halfedges.size()));
  d.add(static_cast<std::uint64_t>(m.m_faces.size()));
  d.add(static_cast<std::uint64_t>(m.m_surfaces.size()));
  for (const DequeVertex& v : m.m_vertices) {
    d.add(v.id);
    d.add(v.position);
    d.add(id_of(v.halfedge));
    d.add_ids(v.partners);
  }
  d.add(static_cast<std::uint64_t>(m.m_vertex_outgoing.size()));
  for (const auto& outgoing : m.m_vertex_outgoing) d.add_ids(outgoing);
  for (const DequeHalfedge& h : m.m_halfedges) {
    d.add(h.id);
    d.add(h.generator);
    d.add(id_of(h.origin));
    d.add(id_of(h.twin));
    d.add(id_of(h.next));
    d.add(id_of(h.prev));
    d.add(id_of(h.face));
    d.add_ids(h.related);
  }
  for (const DequeFace& f : m.m_faces) {
    d.add(f.id);
    d.add(id_of(f.first));
    d.add(static_cast<std::uint64_t>(f.inner_loops.size()));
    for (const DequeHalfedge* h : f.inner_loops) d.add(id_of(h));
    d.add(f.normal);
    d.add(f.surface);
    d.add(f.attribute);
    d.add(f.component);
    d.add(f.part);
    d.add(f.surface_type);
    d.add(f.partner);
  }
  for (const BrepSurfaceData& s : m.m_surfaces) {
    d.add(static_cast<int>(s.type));
    d.add(s.origin);
    d.add(s.axis);
    d.add(s.radius);
    d.add(s.second_radius);
    d.add(s.reversed);
    d.add_ids(s.faces);
    d.add(s.index);
    d.add(s.attribute);
    d.add(s.component);
    d.add(s.part);
    d.add(s.local_index);
    d.add(s.net);
    d.add(s.reference);
    d.add_ids(s.source_ids);
  }
  d.add_ids(m.m_deleted_vertices);
  d.add_ids(m.m_deleted_halfedges);
  d.add_ids(m.m_deleted_faces);
  d.add_ids(m.m_demoted_cylinders);
  d.add(static_cast<std::uint64_t>(m.m_surface_frames.size()));
  for (const auto& [index, frame] : m.m_surface_frames) {
    d.add(index);
    d.add(frame.status());
    d.add(frame.surface != nullptr ? frame.surface->index : -1);
    d.add(frame.x_axis);
    d.add(frame.y_axis);
    d.add(frame.axis);
    d.add(frame.origin);
    for (std::size_t r = 0; r < 4; ++r)
      for (std::size_t c = 0; c < 4; ++c) d.add(frame.transform(r, c));
    for (std::size_t r = 0; r < 3; ++r)
      for (std::size_t c = 0; c < 3; ++c) d.add(frame.m_rotation(r, c));
    d.add_ids(frame.snapped);
  }
  d.add(static_cast<std::uint64_t>(m.m_special_electric_edges.size()));
  for (const SpecialElectricEdge& e : m.m_special_electric_edges) {
    d.add(e.halfedge_id);
    d.add(e.component_index);
    d.add(e.surface_tag);
  }
  d.add(m.m_state);
  d.add(m.m_initialized);
  return d.value();
}

// The session file of bench_gui_load, removed at the end.
struct SessionCylinderFile {
  std::filesystem::path path;
  explicit SessionCylinderFile(int triangles)
      : path(std::filesystem::temp_directory_path() /
             ("bench_cylinder_preparation_" + std::to_string(getpid()) + "_" +
              std::to_string(triangles) + ".qxs3")) {
    auto session = QuorlitexCore::create_session();
    session->reset_domains();
    quorlitex::testing::add_scene_part(
        session->m_model, KestGeometryTest::make_session_cylinder(triangles), "cylinder", -1,
        {quorlitex::testing::translation(0, 0, 0)});
    quorlitex::testing::finish_scene_mesh(session->m_model, {});
    for (KestComponent& component : session->m_model.m_components) component.surface_ids.clear();
    session->m_model.recompute_bounding_box();
    QuorlitexCore::IO::save_qxs3({path}, *session);
  }
  ~SessionCylinderFile() {
    std::error_code ignored;
    std::filesystem::remove(path, ignored);
  }
  // The session as the open reads it, before its refresh.
  std::unique_ptr<QuorlitexCore::Session> read() const {
    QuorlitexCore::SessionFactoryImpl factory;
    KestUtil::ProgressObserver::CancelState cancel;
    return QuorlitexCore::IO::load_qxs3({path}, factory, cancel);
  }
};

enum Step { Copy, Spikes, Classify, Slivers, Profiles, Orphans, Collapse, Cylinders, TwoEdge,
            Consolidate, Validate, StepCount };
const char* const kStepNames[StepCount] = {"copy",   "spikes",    "classify", "slivers",
                                           "profiles", "orphans", "collapse", "cylinders",
                                           "two_edge", "consolidate", "validate"};

struct Prepared {
  int rc = 0;
  bool profiles_ok = true;
  std::uint64_t before_consolidation = 0;  // digest, when asked for
};

// One round of the part pre-processing, step by step; `seconds` accumulates per step.
Prepared prepare(const KestPart& part, DequeMesh& working, double* seconds, bool digest) {
  Prepared out;
  auto t = Clock::now();
  auto lap = [&](Step s) {
    const auto now = Clock::now();
    seconds[s] += std::chrono::duration<double>(now - t).count();
    t = now;
  };
  working.release_editing_data();
  DequeMesh::assign_copy(part.mesh, working);
  lap(Copy);
  working.remove_dangling_spikes();
  lap(Spikes);
  working.classify_face_surfaces();
  lap(Classify);
  working.remove_sliver_faces();
  lap(Slivers);
  out.profiles_ok = working.validate_faces_against_surfaces();
  lap(Profiles);
  if (!out.profiles_ok) return out;
  // prepare_for_combination, step by step.
  working.delete_orphan_faces();
  lap(Orphans);
  bool collapsed = working.collapse_short_edges();
  lap(Collapse);
  if (!collapsed) {
    out.rc = -1;
    return out;
  }
  out.rc = prepare_cylinder_surfaces(working);
  lap(Cylinders);
  if (out.rc != 0) return out;
  collapsed = working.collapse_short_edges();
  lap(Collapse);
  if (!collapsed) {
    out.rc = -1;
    return out;
  }
  if (working.m_deleted_halfedges.empty() && working.m_deleted_faces.empty() &&
      !working.m_deleted_vertices.empty()) {
    return out;
  }
  remove_two_edge_faces(working);
  lap(TwoEdge);
  if (digest) {
    out.before_consolidation = mesh_digest(working);
    t = Clock::now();
  }
  out.rc = working.internal_consolidation(1, 1) != 0 ? -1 : 0;
  lap(Consolidate);
  if (out.rc != 0) return out;
  // The closing validation of the consolidation, run again on its result.
  benchmark::DoNotOptimize(working.validate());
  lap(Validate);
  return out;
}

struct Model {
  std::unique_ptr<QuorlitexCore::Session> session;
  std::uint64_t before_consolidation = 0;
  std::uint64_t prepared = 0;
  bool same_as_preprocessing = false;
  bool accepted = false;
};

// The model of a size, checked once against preprocess_parts.
Model& model(int triangles) {
  static std::map<int, Model> models;
  auto [it, fresh] = models.try_emplace(triangles);
  Model& m = it->second;
  if (!fresh) return m;
  const SessionCylinderFile file(triangles);
  m.session = file.read();
  if (!m.session || m.session->m_model.m_parts.size() != 1) return m;
  double ignored[StepCount] = {};
  DequeMesh working;
  const Prepared p = prepare(m.session->m_model.m_parts[0], working, ignored, true);
  m.before_consolidation = p.before_consolidation;
  m.prepared = mesh_digest(working);
  m.accepted = p.profiles_ok && p.rc == 0 && !working.m_faces.empty();
  const std::unique_ptr<QuorlitexCore::Session> road = file.read();
  const std::optional<std::deque<DequeMesh>> parts = preprocess_parts(road->m_model, nullptr);
  m.same_as_preprocessing = parts.has_value() && parts->size() == 1 &&
                            mesh_digest(parts->front()) == m.prepared &&
                            !road->m_model.IsPartInvalid(0);
  std::printf("session cylinder %d triangles: digest before consolidation %016" PRIx64
              ", prepared %016" PRIx64 "%s\n",
              triangles, m.before_consolidation, m.prepared,
              m.same_as_preprocessing ? "" : " (differs from preprocess_parts)");
  std::fflush(stdout);
  return m;
}

void BM_PrepareSessionCylinder(benchmark::State& state) {
  const int triangles = static_cast<int>(state.range(0));
  Model& m = model(triangles);
  if (!m.accepted || !m.same_as_preprocessing) {
    state.SkipWithError("the part was refused or the steps differ from preprocess_parts");
    return;
  }
  const KestPart& part = m.session->m_model.m_parts[0];
  DequeMesh working;
  double warm[StepCount] = {};
  prepare(part, working, warm, false);
  double seconds[StepCount] = {};
  for (auto _ : state) {
    const Prepared p = prepare(part, working, seconds, false);
    benchmark::DoNotOptimize(p.rc);
  }
  const double n = static_cast<double>(state.iterations());
  double before = 0.0;
  for (int s = 0; s < StepCount; ++s) {
    state.counters[kStepNames[s]] = seconds[s] / n * 1e3;
    if (s != Consolidate && s != Validate) before += seconds[s] / n;
  }
  state.counters["before_consolidation"] = before * 1e3;
  const std::size_t bytes = part.mesh.m_vertices.size() * sizeof(DequeVertex) +
                            part.mesh.m_halfedges.size() * sizeof(DequeHalfedge) +
                            part.mesh.m_faces.size() * sizeof(DequeFace);
  state.counters["ratio"] = before / memcpy_seconds(bytes, 5);
}

BENCHMARK(BM_PrepareSessionCylinder)->Arg(10000)->Iterations(20)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_PrepareSessionCylinder)->Arg(100000)->Iterations(5)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_PrepareSessionCylinder)->Arg(1000000)->Iterations(2)->Unit(benchmark::kMillisecond);

}  // namespace

int main(int argc, char** argv) {
  if (const char* only = std::getenv("BENCH_PREPARATION_DIGEST_ONLY"); only != nullptr) {
    std::vector<int> sizes{10000, 100000, 1000000};
    if (std::atoi(only) > 1) sizes = {std::atoi(only)};
    bool same = true;
    for (const int triangles : sizes) {
      const Model& m = model(triangles);
      same = same && m.accepted && m.same_as_preprocessing;
    }
    return same ? 0 : 1;
  }
  benchmark::Initialize(&argc, argv);
  if (benchmark::ReportUnrecognizedArguments(argc, argv)) return 1;
  benchmark::RunSpecifiedBenchmarks();
  benchmark::Shutdown();
  return 0;
}
